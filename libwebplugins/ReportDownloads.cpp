// The offers of report files for download, kept in memory: a file the
// server did not offer in this run is never served.

#include "libwebplugins/ReportDownloads.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>

#include "libsysbase/System.h"

namespace plugins {
namespace downloads {

namespace {

std::mutex& offersLock()
{
    static std::mutex lock;
    return lock;
}

std::set<std::string>& offers()
{
    static std::set<std::string> names;
    return names;
}

}  // namespace

std::string reportFolder()
{
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    return home.empty() ? "../report/" : home + "/report/";
}

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool offer(const std::string& name)
{
    if (!isPlainName(name)) return false;
    std::lock_guard<std::mutex> guard(offersLock());
    offers().insert(name);
    return true;
}

bool writeOffered(const std::string& name, const std::string& content)
{
    if (!isPlainName(name)) return false;
    {
        std::ofstream out(reportFolder() + name, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) return false;
    }
    return offer(name);
}

bool take(const std::string& name, std::string& path)
{
    if (!isPlainName(name)) return false;
    {
        std::lock_guard<std::mutex> guard(offersLock());
        if (offers().erase(name) == 0) return false;
    }
    // Not followed through a link: the offer is of the file the server wrote.
    struct stat status;
    const std::string file = reportFolder() + name;
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    path = file;
    return true;
}

}  // namespace downloads
}  // namespace plugins
