// The report-file writers of both controller-operation plugins, over the
// download offers: content is put together in memory (lists, images and
// documents are bounded by what the controller hands back) and placed in
// one step; binary files are filled at a temporary path and renamed.

#include "libwebplugins/kit/DiagnosticFileWriters.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "libsysbase/OutsideWait.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libsysbase/Thread.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

namespace {

const char* const HOME_FAILED = "Invalid Tovrin Home Path";
const char* const NOT_WRITTEN = "Standared log file may not generated.";
const mode_t STORED_DATA_MODE = S_IRUSR | S_IWUSR | S_IRGRP;

unsigned int clippedSize(unsigned long long size)
{
    return size > std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                           : static_cast<unsigned int>(size);
}

bool writeWhole(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return !out.fail();
}

}  // namespace

void pauseAfterDump(int seconds)
{
    if (seconds <= 0) return;
    const utils::OutsideWait waiting;
    utils::Thread::sleep(seconds);
}

const DiagnosticFileWriter& DiagnosticFileWriter::older()
{
    static const DiagnosticFileWriter writer(Facts{
        "CtrlOpersPl:writeServerDiag(records,filename,filesize):",
        "CtrlOpersPl:writeServerDiag(logs,datasize,filename,filesize):",
        "CtrlOpersPl::writeServerDiag(resp,filename,filesize):",
        "CtrlOpersPl:createBinaryFile:",
        true,
        true,
        0,
        0,
        ERROR,
    });
    return writer;
}

const DiagnosticFileWriter& DiagnosticFileWriter::gen8()
{
    static const DiagnosticFileWriter writer(Facts{
        "CtrlG8Ops:writeServerDiag(records,filename,filesize):",
        "CtrlG8Ops:writeServerDiag(logs,datasize,filename,filesize):",
        "CtrlG8Ops::writeServerDiag::",
        "CtrlG8Ops::createBinaryFile:",
        false,
        false,
        5,
        5,
        DEBUG,
    });
    return writer;
}

std::string DiagnosticFileWriter::reportName(std::string filename, bool lowerCase, const char* prefix) const
{
    std::string home;
    if (utils::System::get_instance()->getZaltraHomePath(home) != 0)
        utils::formatted_log_t(ERROR, "%1%%2%") % prefix % HOME_FAILED;
    utils::formatted_log_t(DEBUG, "%1%report folder %2%") % prefix % downloads::reportFolder();
    if (lowerCase) utils::StringHelper::to_lower(filename);
    return filename;
}

bool DiagnosticFileWriter::place(const std::string& name, const std::string& content, bool storedDataMode,
                                 const char* prefix, log_level_t failureLevel, unsigned int& filesize,
                                 std::string* run) const
{
    filesize = 0;
    bool placed = false;
    if (downloads::isOfferableName(name)) {
        const std::string temporary = downloads::temporaryPath(name);
        if (writeWhole(temporary, content) && (!storedDataMode || ::chmod(temporary.c_str(), STORED_DATA_MODE) == 0))
            placed = downloads::offerWritten(temporary, name, run);
        else
            std::remove(temporary.c_str());
    }
    if (placed)
        filesize = clippedSize(content.size());
    else
        utils::formatted_log_t(failureLevel, "%1%%2% %3%") % prefix % NOT_WRITTEN % name;
    return placed;
}

bool DiagnosticFileWriter::writeServerDiag(const std::vector<std::string>& records, std::string filename,
                                           unsigned int& filesize, std::string* run) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "writeServerDiag");
    const std::string name = reportName(std::move(filename), true, m_facts.listPrefix);
    std::string content;
    for (const std::string& record : records) content.append(record.c_str(), std::strlen(record.c_str()));
    return place(name, content, false, m_facts.listPrefix, ERROR, filesize, run);
}

bool DiagnosticFileWriter::writeServerDiag(const char* logs, std::size_t datasize, std::string filename,
                                           unsigned int& filesize, std::string* run) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "writeServerDiag");
    const std::string name = reportName(std::move(filename), true, m_facts.rawPrefix);
    if (logs == nullptr && datasize != 0) {
        filesize = 0;
        utils::formatted_log_t(ERROR, "%1%%2% %3%") % m_facts.rawPrefix % NOT_WRITTEN % name;
        return false;
    }
    const std::string content = datasize == 0 ? std::string() : std::string(logs, datasize);
    return place(name, content, false, m_facts.rawPrefix, ERROR, filesize, run);
}

bool DiagnosticFileWriter::writeServerDiag(const json::Object& resp, std::string filename,
                                           unsigned int& filesize, std::string* run) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "writeServerDiag");
    const std::string name = reportName(std::move(filename), m_facts.lowerCasesJsonAndBinary, m_facts.jsonPrefix);
    std::string content;
    json::Writer::Append(resp, content);
    const bool placed =
        place(name, content, m_facts.storedDataMode, m_facts.jsonPrefix, m_facts.jsonFailureLevel, filesize, run);
    pauseAfterDump(m_facts.pauseAfterJson);
    return placed;
}

bool DiagnosticFileWriter::createBinaryFile(std::string filename, BinaryReportFile& file) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createBinaryFile");
    file.discard();
    file.m_name = reportName(std::move(filename), m_facts.lowerCasesJsonAndBinary, m_facts.binaryPrefix);
    file.m_storedDataMode = m_facts.storedDataMode;
    if (downloads::isOfferableName(file.m_name)) {
        file.m_temporary = downloads::temporaryPath(file.m_name);
        file.m_stream.open(file.m_temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    }
    if (file.isOpen()) return true;
    utils::formatted_log_t(ERROR, "%1%%2% %3%") % m_facts.binaryPrefix % NOT_WRITTEN % file.m_name;
    file.discard();
    pauseAfterDump(m_facts.pauseAfterBinaryFailure);
    return false;
}

BinaryReportFile::~BinaryReportFile() { discard(); }

void BinaryReportFile::discard()
{
    if (m_stream.is_open()) m_stream.close();
    m_stream.clear();
    if (!m_temporary.empty()) std::remove(m_temporary.c_str());
    m_temporary.clear();
    m_run.clear();
}

bool BinaryReportFile::offer(unsigned int& filesize)
{
    filesize = 0;
    if (!m_stream.is_open() || m_temporary.empty()) return false;
    m_stream.close();
    struct stat status;
    const bool whole = !m_stream.fail() && ::stat(m_temporary.c_str(), &status) == 0 &&
                       (!m_storedDataMode || ::chmod(m_temporary.c_str(), STORED_DATA_MODE) == 0);
    if (!whole || !downloads::offerWritten(m_temporary, m_name, &m_run)) {
        discard();
        return false;
    }
    m_temporary.clear();
    filesize = clippedSize(static_cast<unsigned long long>(status.st_size));
    return true;
}

}  // namespace plugins
