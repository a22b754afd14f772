#include "libsysbase/Compression.h"

#include "libsysbase/Conversion.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"

#include <minizip/zip.h>

#include <cstdint>
#include <ctime>
#include <fstream>

namespace utils {

const std::string clientRootDir = "/report/";

Compression::Compression() { formatted_log_t(EVERYTHING, "Compression"); }

Compression::Compression(std::string& name) : m_zipFileName(name + ".zip")
{
    formatted_log_t(EVERYTHING, "Compression");
}

Compression::~Compression()
{
    try {
        formatted_log_t(FUNCTION_ENTRY, "~Compression");
    } catch (...) {
    }
}

void Compression::openZipFile() {}

void Compression::insertFileToZip(std::string& path)
{
    formatted_log_t(EVERYTHING, "insertFileToZip");
    m_files.emplace_back(path, entryName(path));
}

void Compression::insertFileToZip(const std::string& path, const std::string& entry)
{
    formatted_log_t(EVERYTHING, "insertFileToZip");
    m_files.emplace_back(path, entry);
}

std::string Compression::entryName(const std::string& path)
{
    const std::size_t marker = path.find(clientRootDir);
    if (marker == std::string::npos) return path;
    return path.substr(marker + clientRootDir.size());
}

unsigned long Compression::dosDateTime(long long modificationTime)
{
    const struct tm* local = Conversion::rtcToTimePtr1970(static_cast<unsigned long long>(modificationTime));
    // Times the zip format cannot express (no broken-down form, or before
    // 1980) get its earliest date, 1980-01-01 00:00:00.
    if (local == nullptr || local->tm_year < 80) return (1UL * 32 + 1) << 16;
    const unsigned long date = static_cast<unsigned long>(local->tm_year + 1900 - 1980) * 512 +
                               static_cast<unsigned long>(local->tm_mon + 1) * 32 +
                               static_cast<unsigned long>(local->tm_mday);
    const unsigned long time = static_cast<unsigned long>(local->tm_hour) * 2048 +
                               static_cast<unsigned long>(local->tm_min) * 32 +
                               static_cast<unsigned long>(local->tm_sec) / 2;
    return ((date & 0xFFFFUL) << 16) | (time & 0xFFFFUL);
}

int Compression::writeToZipFile()
{
    formatted_log_t(FUNCTION_ENTRY, "writeToZipFile");
    zipFile zip = zipOpen(m_zipFileName.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return 1;

    bool ok = true;
    for (const auto& file : m_files) {
        std::string path = file.first;
        std::ifstream in(path, std::ios::in | std::ios::binary);
        formatted_log_t(DEBUG, "Compress:write2Zip - Zipping : %1%") % path;
        if (!in.is_open()) {
            formatted_log_t(DEBUG, "Compress:write2Zip - Error: Failed while file open : %1%") % path;
            ok = false;
            continue;
        }
        in.seekg(0, std::ios::end);
        const long long size = static_cast<long long>(in.tellg());
        formatted_log_t(DEBUG, "Compress:write2Zip - size calculated");
        if (size <= 0 || size > MAX_FILE_SIZE) {
            formatted_log_t(ERROR, "Compression:writeToZipFile - Invalid file size: %1%") % size;
            continue;
        }
        std::string content(static_cast<std::size_t>(size), '\0');
        in.seekg(0, std::ios::beg);
        if (!in.read(&content[0], static_cast<std::streamsize>(size))) {
            ok = false;
            continue;
        }
        in.close();

        std::int64_t modified = 0;
        try {
            FileHelper::getLastModifiedTime(path, modified);
        } catch (const std::exception&) {
            modified = 0;
        }
        zip_fileinfo info{};
        info.dosDate = dosDateTime(modified);
        info.internal_fa = 0;
        info.external_fa = 0;

        const std::string& name = file.second;
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK) {
            ok = false;
            continue;
        }
        if (zipWriteInFileInZip(zip, content.data(), static_cast<unsigned int>(content.size())) != ZIP_OK) {
            ok = false;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
    }

    if (zipClose(zip, nullptr) != ZIP_OK) return 1;
    return ok ? 0 : 2;
}

}  // namespace utils
