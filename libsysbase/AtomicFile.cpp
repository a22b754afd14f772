#include "libsysbase/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace utils {

mode_t currentMode(const std::string& path, mode_t fallback)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}

namespace {

bool writeReplacement(const std::string& path, const std::string& content, mode_t mode, std::string* temporary,
                      bool flush)
{
    std::string name = path + ".tmp-XXXXXX";
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    const int fd = mkstemp(templ.data());
    if (fd < 0) return false;
    name.assign(templ.data());
    bool ok = fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && flush && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && temporary == nullptr && std::rename(name.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(name.c_str());
        return false;
    }
    if (temporary != nullptr) *temporary = name;
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string* temporary)
{
    return writeReplacement(path, content, mode, temporary, true);
}

bool replaceFile(const std::string& path, const std::string& content, mode_t mode)
{
    return writeReplacement(path, content, mode, nullptr, false);
}

void removeTemporaryLeftovers(const std::string& path, bool everyName)
{
    static const std::string MARK = ".tmp-";
    const std::size_t slash = path.rfind('/');
    const std::string folder = everyName ? path : (slash == std::string::npos ? "." : path.substr(0, slash));
    const std::string stem = everyName ? std::string() : path.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < stem.size() + MARK.size() + 6 || name.compare(0, stem.size(), stem) != 0) continue;
        const std::size_t mark = name.size() - 6 - MARK.size();
        if (name.compare(mark, MARK.size(), MARK) != 0 || (!everyName && mark != stem.size())) continue;
        if (everyName && mark == 0) continue;
        leftovers.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& file : leftovers) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
    }
}

bool setAsideUnreadable(const std::string& path, std::string& aside)
{
    aside.clear();
    const auto taken = [](const std::string& name) {
        struct stat st {};
        return ::lstat(name.c_str(), &st) == 0;
    };
    // What is no file of ours (a folder in its place) is left alone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    aside = path + ".unreadable";
    for (int n = 1; taken(aside) && n < 1000; ++n) aside = path + ".unreadable." + std::to_string(n);
    return !taken(aside) && std::rename(path.c_str(), aside.c_str()) == 0;
}

}  // namespace utils
