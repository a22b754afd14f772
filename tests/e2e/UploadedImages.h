#pragma once
// Firmware images placed in a test server's upload folder as the upload
// route stores them: below "server/upload_files" of its home, in the
// sub-folder of the id's last character, under the id.

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace e2e {

inline std::string uploadFolder(const std::string& home) { return home + "/server/upload_files"; }

inline std::string uploadPath(const std::string& home, const std::string& id)
{
    return uploadFolder(home) + "/" + id.substr(id.size() - 1) + "/" + id;
}

inline void placeUpload(const std::string& home, const std::string& id, const std::string& bytes)
{
    ::mkdir(uploadFolder(home).c_str(), 0750);
    ::mkdir((uploadFolder(home) + "/" + id.substr(id.size() - 1)).c_str(), 0750);
    std::ofstream(uploadPath(home, id), std::ios::binary) << bytes;
}

inline bool uploadPresent(const std::string& home, const std::string& id)
{
    struct stat st;
    return ::stat(uploadPath(home, id).c_str(), &st) == 0;
}

}  // namespace e2e
