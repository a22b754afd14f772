// A packing run's own folder in the report folder, and the archive it
// packs there and offers.

#include "libwebplugins/kit/ArchiveRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "libsysbase/Compression.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {
namespace downloads {

namespace {

// A run's folder starts with a dot, which no report name does, so no
// offer and no other route's file takes its name.
const char* const RUN_FOLDER_PREFIX = ".packing.";
// Pieces get a subfolder of their own, so a member called "archive.zip" cannot clash with the
// archive written beside it.
const char* const PIECES = "pieces/";
const char* const ARCHIVE_BASE = "archive";  // the archive writer adds ".zip"

// Removes the tree at path; links in it go, not what they point to.
void removeTree(const std::string& path)
{
    // With an error_code, remove_all reports a failed removal there instead of throwing, which
    // matters because the destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A relative path of plain names: no "/" at either end, no empty, "." or
// ".." step, no NUL.
bool isMemberName(const std::string& member)
{
    // A NUL would cut the path short at c_str(), so the file made would not be the member checked.
    if (member.empty() || member.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = member.find('/', start);
        if (!isPlainName(member.substr(start, end == std::string::npos ? std::string::npos : end - start)))
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace

ArchiveRun::ArchiveRun() = default;

bool ArchiveRun::ready()
{
    // m_folder is set only once both folders exist, so non-empty means usable; after a failure it
    // stays empty and the next call tries afresh.
    if (!m_folder.empty()) return true;
    std::string folder = reportFolder() + RUN_FOLDER_PREFIX + "XXXXXX";
    // mkdtemp writes the unique ending over the X's in place, so it needs the string's own buffer.
    if (::mkdtemp(&folder[0]) == nullptr) {
        utils::formatted_log_t(ERROR, "ArchiveRun:packing folder not made in %1%") % reportFolder();
        return false;
    }
    if (::mkdir((folder + "/" + PIECES).c_str(), S_IRWXU) != 0) {
        utils::formatted_log_t(ERROR, "ArchiveRun:packing folder not made in %1%") % reportFolder();
        removeTree(folder);
        return false;
    }
    m_folder = folder + "/";
    return true;
}

ArchiveRun::~ArchiveRun()
{
    if (!m_folder.empty()) removeTree(m_folder.substr(0, m_folder.size() - 1));
}

// Lists the member before its file exists, so a caller that then fails to put the file there must
// take the name out of m_members again.
std::string ArchiveRun::place(const std::string& member)
{
    if (!ready() || !isMemberName(member)) return std::string();
    const std::string pieces = m_folder + PIECES;
    // Makes each parent in turn: for "logs/x/a.log" first "logs", then "logs/x". One already there
    // just fails with EEXIST.
    for (std::size_t slash = member.find('/'); slash != std::string::npos; slash = member.find('/', slash + 1))
        ::mkdir((pieces + member.substr(0, slash)).c_str(), S_IRWXU);
    const std::string path = pieces + member;
    // A member added again takes the place of the first.
    if (std::find(m_members.begin(), m_members.end(), member) != m_members.end())
        std::remove(path.c_str());
    else
        m_members.push_back(member);
    return path;
}

void ArchiveRun::putLast(const std::string& member)
{
    const auto found = std::find(m_members.begin(), m_members.end(), member);
    // Rotating by one keeps the others in order: moving a in a, b, c gives b, c, a. An unknown
    // member changes nothing.
    if (found != m_members.end()) std::rotate(found, found + 1, m_members.end());
}

bool ArchiveRun::takeOffer(const std::string& name, const std::string& run, const std::string& member)
{
    const std::string kept = member.empty() ? name : member;
    // Checked before the offer is taken, so that place() below cannot come back empty with the
    // file already in hand.
    if (!ready() || !isMemberName(kept)) {
        withdraw(name, run);
        return false;
    }
    std::string served;
    if (!take(name, run, served)) return false;
    const std::string path = place(kept);
    if (std::rename(served.c_str(), path.c_str()) == 0) return true;
    // The offer is already gone here, so nothing else would lead to this file.
    std::remove(served.c_str());
    m_members.erase(std::remove(m_members.begin(), m_members.end(), kept), m_members.end());
    return false;
}

bool ArchiveRun::add(const std::string& from, const std::string& member)
{
    const std::string path = place(member);
    if (path.empty()) return false;
    // A hard link needs no copying and outlives the removal of from, but cannot cross file
    // systems; then the copy below steps in.
    if (::link(from.c_str(), path.c_str()) == 0) return true;
    try {
        std::string source = from, copy = path;
        utils::FileHelper::copyFile(source, copy);
        return true;
    } catch (const std::exception&) {
        // A copy that broke off may have left part of a file.
        std::remove(path.c_str());
    }
    m_members.erase(std::remove(m_members.begin(), m_members.end(), member), m_members.end());
    return false;
}

bool ArchiveRun::pack(const std::vector<std::string>& members, const std::string& name, Unread unread, std::string* run,
                      long long* size)
{
    if (!ready()) return false;
    std::string base = m_folder + ARCHIVE_BASE;
    const std::string archive = base + ".zip";
    std::remove(archive.c_str());
    // Starts as 1, the value treated below as no archive at all.
    int written = 1;
    {
        // The block ends the writer's life before the file is measured and renamed.
        utils::Compression zip(base);
        zip.openZipFile();
        for (const std::string& member : members)
            if (std::find(m_members.begin(), m_members.end(), member) != m_members.end())
                zip.insertFileToZip(m_folder + PIECES + member, member);
        written = zip.writeToZipFile();
    }
    // 0 passes and 1 always fails; any other value passes only with UNREAD_LEFT_OUT.
    if (written == 1 || (written != 0 && unread == UNREAD_FAILS)) {
        std::remove(archive.c_str());
        return false;
    }
    struct stat status;
    // Measured before offerWritten, which renames the file away from this path.
    const long long bytes = ::stat(archive.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
    if (!offerWritten(archive, name, run)) return false;
    if (size != nullptr) *size = bytes;
    return true;
}

bool packOffers(const std::vector<std::string>& names, const std::vector<std::string>& runs, const std::string& name,
                std::string* run)
{
    ArchiveRun packing;
    bool taken = true;
    // takeOffer stands left of &&, so it runs for the remaining names even after one has failed. A
    // name without a counterpart in runs gets an empty token.
    for (std::size_t i = 0; i < names.size(); ++i)
        taken = packing.takeOffer(names[i], i < runs.size() ? runs[i] : std::string()) && taken;
    return taken && packing.pack(name, run);
}

// rfind from position 0 can match only at the start, so this is a prefix test.
bool isRunFolderName(const std::string& name) { return name.rfind(RUN_FOLDER_PREFIX, 0) == 0; }

// Does not look at the name itself; callers check it with isRunFolderName first, or any tree given
// here goes.
void removeRunFolder(const std::string& path) { removeTree(path); }

}  // namespace downloads
}  // namespace plugins
