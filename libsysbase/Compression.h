#pragma once
// Packs report files into one deflated zip archive. Entry names are
// relative to the report folder (everything up to and including the first
// "/report/" of a path is dropped), or given with the file.

#include <string>
#include <utility>
#include <vector>

namespace utils {

extern const std::string clientRootDir;

class Compression {
public:
    Compression();
    // The archive is written to name + ".zip".
    explicit Compression(std::string& name);
    ~Compression();

    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;

    void openZipFile();
    void insertFileToZip(std::string& path);
    // The file at path, archived under entry.
    void insertFileToZip(const std::string& path, const std::string& entry);
    // 0 when every listed file was handled, 1 when the archive could not be
    // created or closed, 2 when it was written but a file failed. Empty and
    // oversized files are left out without counting as failures.
    int writeToZipFile();

    // Largest file that is archived; each file is read whole into memory.
    static constexpr long long MAX_FILE_SIZE = 104857600;

    // The entry name of a path and the MS-DOS date (upper 16 bits) and time
    // (lower 16 bits) of a modification time, as written into the archive.
    static std::string entryName(const std::string& path);
    static unsigned long dosDateTime(long long modificationTime);

private:
    std::string m_zipFileName;
    std::vector<std::pair<std::string, std::string>> m_files;  // path, entry name
};

}  // namespace utils
