/*
 * Wraps file-system calls for sizes, copies, removal, permissions, path resolving and directory
 * listings, and writes JSON reports. Calls made without an error_code let the library's exception
 * through, while those made with one turn a failure into a plain result. writeJSONFile picks a
 * directory, has writeObject fill the file and measures it with getFileSize. The listings add to
 * the caller's set and share isFileEntry, so an entry counts as a directory or as a file, never
 * both.
 */
#include "libsysbase/FileHelper.h"

#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libsysbase/System.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace utils {

namespace {

bool writeObject(const json::Object& object, const std::string& path)
{
    // Opening truncates, so an earlier report at this path is gone before Write runs, and a second
    // try starts from an empty file.
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    json::Writer::Write(object, out);
    out.close();
    return true;
}

// Entries that are not directories, links followed: a link whose target is
// missing counts as a file.
bool isFileEntry(const fs::directory_entry& entry)
{
    // With an error code, is_directory answers false instead of throwing, so an entry whose status
    // cannot be read counts as a file and does not end the listing.
    boost::system::error_code error;
    return !fs::is_directory(entry.path(), error);
}

}  // namespace

int FileHelper::getFileSize(std::string& path)
{
    formatted_log_t(EVERYTHING, "getFileSize");
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg answers -1 when the stream has failed.
    if (size < 0) return 0;
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

bool FileHelper::isFileEmpty(std::ifstream& in)
{
    formatted_log_t(EVERYTHING, "isFileEmpty");
    // Judges from the current read position: a file already read to its end also answers true.
    // peek takes nothing, so the caller can read on from the same place.
    return in.peek() == std::ifstream::traits_type::eof();
}

void FileHelper::removeFile(std::string& path)
{
    formatted_log_t(EVERYTHING, "removeFile");
    fs::remove(path);
}

void FileHelper::removeFilesInPath(std::string& directory)
{
    // The iterator below would throw on a missing directory.
    if (!fs::exists(directory)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        // Takes sub-directories with all their content; of a symbolic link only the link goes, not
        // its target.
        fs::remove_all(entry.path());
    }
}

void FileHelper::copyFile(std::string& source, std::string& destination)
{
    formatted_log_t(EVERYTHING, "copyFile");
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing);
}

bool FileHelper::createDirectory(std::string path)
{
    formatted_log_t(EVERYTHING, "createDirectory");
    // Also false when the directory was already there, whose mode then stays as it is.
    if (!fs::create_directories(path)) return false;
    boost::system::error_code error;
    // Set explicitly because the mode at creation is subject to the process's umask. Only the last
    // directory of the path gets it, not parents made along the way. On failure the directory
    // remains although the answer is false.
    fs::permissions(path, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe, error);
    return !error;
}

int FileHelper::applyZaltraFilePermission(std::string path)
{
    struct stat status;
    // chmod would report a missing path as an error; this test lets it end as 0.
    if (::stat(path.c_str(), &status) != 0) return 0;
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR | S_IRGRP) != 0) return errno;
    return 0;
}

void FileHelper::getLastModifiedTime(std::string& path, std::int64_t& time)
{
    time = static_cast<std::int64_t>(fs::last_write_time(path));
}

// canonical resolves links and needs an existing path; when it throws, path keeps its old value.
void FileHelper::convertFsPath(std::string& path) { path = fs::canonical(path).string(); }

void FileHelper::convertFsPath(std::string& path, std::string baseDirectory)
{
    formatted_log_t(DEBUG, "FileHelper:convertFSP - FILE Helper path = %1% basepath %2%") % path % baseDirectory;
    // The base matters for relative paths only: "../a" with base "/b/c" becomes "/b/a" when no
    // links are involved.
    path = fs::canonical(path, baseDirectory).string();
}

void FileHelper::writeJSONFile(json::Object object, std::string fileName, std::string defaultDirectory,
                               std::string subDirectory, int& size)
{
    formatted_log_t(EVERYTHING, "writeJSONFile");
    std::string home;
    // A failure is only logged; whether home is empty decides the directory below.
    if (System::get_instance()->getZaltraHomePath(home) != 0) {
        formatted_log_t(ERROR, "FileHelper:writeJSON - Invalid Zaltra Home Path");
    }
    std::string directory;
    if (!home.empty()) {
        formatted_log_t(DEBUG, "FileHelper:writeJSON - using standared location %1%") % home;
        // The parts are joined as they are, so the arguments must bring their own slashes: "/h",
        // "/log/" and "a.json" give "/h/log/a.json".
        directory = home + subDirectory;
    } else {
        formatted_log_t(DEBUG, "FileHelper:writeJSON - using defalut location %1%") % defaultDirectory;
        directory = defaultDirectory;
    }

    std::string path = directory + fileName;
    try {
        // Only an exception leads to the second try; a file that cannot be opened makes
        // writeObject return false and goes straight on to the size.
        writeObject(object, path);
    } catch (...) {
        formatted_log_t(CRITICAL, "FileHelper:writeJSON - Standared log file may not generated.");
        try {
            writeObject(object, path);
        } catch (...) {
            // The size of 0 below is the report to the caller.
        }
    }
    size = getFileSize(path);
}

DirectorySearch::~DirectorySearch() = default;

void DirectorySearch::getDirNames(std::string& directory, std::set<std::string>& names)
{
    if (!fs::exists(directory)) {
        formatted_log_t(WARNING, "DirSeacrch:getDirName - No Directories to load at directory %1%") % directory;
        return;
    }
    // "/a" and "/a/" both give "/a/b", so the set does not hold one directory under two spellings.
    const std::string prefix = (!directory.empty() && directory.back() == '/') ? directory : directory + "/";
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (!isFileEntry(entry)) names.insert(prefix + entry.path().filename().string());
    }
}

FileSearch::~FileSearch() = default;

void FileSearch::getFileNames(std::string& directory, std::set<std::string>& names)
{
    if (!fs::exists(directory)) {
        formatted_log_t(WARNING, "FileSearch:getFilesByName - No files to load at directory %1%") % directory;
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (isFileEntry(entry)) names.insert(entry.path().filename().string());
    }
}

void getFileNames(std::string& directory, std::set<std::string>& names, std::string extension)
{
    if (!fs::exists(directory)) {
        formatted_log_t(WARNING, "FileSearch:getFilesByExt - No files to load at directory %1%") % directory;
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (!isFileEntry(entry)) continue;
        const std::string name = entry.path().filename().string();
        const std::string::size_type dot = name.rfind('.');
        // The dot is part of the extension: "a.tar.gz" has ".gz", so asking for "gz" finds
        // nothing. An empty extension picks the names without a dot.
        const std::string nameExtension = dot == std::string::npos ? std::string() : name.substr(dot);
        if (nameExtension == extension) names.insert(name);
    }
}

}  // namespace utils
