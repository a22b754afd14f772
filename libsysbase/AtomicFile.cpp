#include "libsysbase/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace utils {

mode_t currentMode(const std::string& path, mode_t fallback)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}

bool writeFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string* temporary)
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
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && temporary == nullptr && std::rename(name.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(name.c_str());
        return false;
    }
    if (temporary != nullptr) *temporary = name;
    return true;
}

}  // namespace utils
