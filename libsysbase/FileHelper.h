#pragma once
// File-system helpers. Failures other than the ones each operation documents
// leave as boost::filesystem::filesystem_error, which names the operation
// and the path.

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace json {
class Object;
}

namespace utils {

class FileHelper {
public:
    // Size in bytes; 0 when the file cannot be opened. Sizes beyond the int
    // range are reported as the largest int.
    static int getFileSize(std::string& path);
    static bool isFileEmpty(std::ifstream& in);
    // Removes a file or an empty directory; a missing path is no error.
    static void removeFile(std::string& path);
    // Empties a directory and keeps it; a missing directory is no error.
    static void removeFilesInPath(std::string& directory);
    // Replaces an existing destination.
    static void copyFile(std::string& source, std::string& destination);
    // Creates the directory with its missing parents and mode 0755. False
    // when it already existed or its mode could not be set.
    static bool createDirectory(std::string path);
    // Mode 0640 for files holding stored data; 0 when done or the path is
    // missing, else the system's error number.
    static int applyZaltraFilePermission(std::string path);
    // Seconds since 1970-01-01 UTC.
    static void getLastModifiedTime(std::string& path, std::int64_t& time);
    // Canonical absolute form; relative paths start from the working
    // directory, or from the base directory.
    static void convertFsPath(std::string& path);
    static void convertFsPath(std::string& path, std::string baseDirectory);
    // Writes a report file below the home directory (home + subDirectory +
    // fileName), or below defaultDirectory when there is no home. size is
    // that of the written file, 0 when nothing could be written.
    static void writeJSONFile(json::Object object, std::string fileName, std::string defaultDirectory,
                              std::string subDirectory, int& size);
};

class DirectorySearch {
public:
    DirectorySearch() = default;
    virtual ~DirectorySearch();
    // Adds the full path of every sub-directory; never clears the set.
    void getDirNames(std::string& directory, std::set<std::string>& names);
};

class FileSearch {
public:
    FileSearch() = default;
    virtual ~FileSearch();
    // Adds the name of every entry that is not a directory; never clears
    // the set.
    void getFileNames(std::string& directory, std::set<std::string>& names);
};

// As FileSearch::getFileNames, limited to names whose extension (from the
// last "." on) equals extension exactly.
void getFileNames(std::string& directory, std::set<std::string>& names, std::string extension);

}  // namespace utils
