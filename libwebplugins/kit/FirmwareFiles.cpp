#include "libwebplugins/kit/FirmwareFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "libsysbase/DateTime.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

namespace plugins {

namespace {

bool canonical(const std::string& path, std::string& out)
{
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return false;
    out = resolved;
    return true;
}

}  // namespace

namespace firmware {

std::string folder()
{
    const std::string value = launcher::Preferences::get_instance()->get_firmware_file_loc();
    if (value != "/server/upload_files" && value != "/data/upload_files") return value;
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    return (home.empty() ? std::string("..") : home) + value;
}

bool boundaryOf(const std::string& contentType, std::string& boundary)
{
    const std::string marker = "boundary=";
    const std::size_t at = contentType.find(marker);
    if (at == std::string::npos) return false;
    const std::size_t from = at + marker.size();
    const std::size_t end = contentType.find(';', from);
    boundary = contentType.substr(from, end == std::string::npos ? std::string::npos : end - from);
    utils::StringHelper::trim(boundary);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return true;
}

bool storedImageId(const std::string& storedPath, const std::string& firmwareFolder, std::string& fileId)
{
    std::string file, root;
    if (!canonical(storedPath, file) || !canonical(firmwareFolder, root)) return false;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::string prefix = root == "/" ? "/" : root + "/";
    // root/D/name with a single digit D and a name of its own.
    if (file.size() < prefix.size() + 3 || file.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = file.substr(prefix.size());
    if (rest[0] < '0' || rest[0] > '9' || rest[1] != '/') return false;
    const std::string name = rest.substr(2);
    if (name.empty() || name.find('/') != std::string::npos) return false;
    fileId = rest.substr(0, 1) + name;
    return true;
}

std::string imagePath(const std::string& imageId)
{
    if (imageId.empty()) return std::string();
    return folder() + "/" + imageId.substr(imageId.size() - 1) + "/" + imageId;
}

const char* const UPLOAD_TEMPORARY_PREFIX = ".upload-";

void imageNames(const std::string& directory, std::set<std::string>& names)
{
    std::string folder = directory;
    utils::FileSearch().getFileNames(folder, names);
    for (auto at = names.begin(); at != names.end();)
        at = at->compare(0, std::strlen(UPLOAD_TEMPORARY_PREFIX), UPLOAD_TEMPORARY_PREFIX) == 0 ? names.erase(at)
                                                                                                  : std::next(at);
}

json::Array availableFiles(const std::function<void(const std::string& path, json::Array& components)>& components)
{
    const std::string root = folder();
    long y2k = 0;
    utils::DateTime::getY2kTime(&y2k);
    std::int64_t newest = 0;
    std::vector<json::Object> files;
    for (int n = 0; n <= 9; ++n) {
        const std::string directory = root + "/" + std::to_string(n);
        std::set<std::string> names;
        imageNames(directory, names);
        for (const std::string& name : names) {
            std::string path = directory + "/" + name;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            std::int64_t modified = 0;
            utils::FileHelper::getLastModifiedTime(path, modified);
            const std::int64_t since2000 = modified - y2k;
            json::Object entry;
            entry["id"] = name;
            entry["name"] = name;
            entry["time"] = utils::DateTime::getRFC3339Time(long(since2000));
            json::Array found;
            components(path, found);
            if (found.Size() != 0) entry["imageComponents"] = found;
            if (since2000 > newest) {
                files.insert(files.begin(), entry);
                newest = since2000;
            } else {
                files.push_back(entry);
            }
        }
    }
    json::Array available;
    for (const json::Object& f : files) available.Insert(f);
    return available;
}

void removeStaleUploads()
{
    const std::string root = folder();
    for (int n = 0; n <= 9; ++n) {
        const std::string directory = root + "/" + std::to_string(n);
        std::set<std::string> all;
        std::string listed = directory;
        utils::FileSearch().getFileNames(listed, all);
        for (const std::string& name : all)
            if (name.compare(0, std::strlen(UPLOAD_TEMPORARY_PREFIX), UPLOAD_TEMPORARY_PREFIX) == 0)
                ::unlink((directory + "/" + name).c_str());
    }
}

std::FILE* openImage(const std::string& path, struct stat& read)
{
    // One open file is checked and read: the name may be replaced between
    // a look at it and an open of it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &read) != 0 || !S_ISREG(read.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

bool removeIfStillRead(const std::string& path, const struct stat& read)
{
    struct stat now;
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != read.st_dev || now.st_ino != read.st_ino) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace firmware

}  // namespace plugins
