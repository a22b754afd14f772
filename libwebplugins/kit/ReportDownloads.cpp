// The offers of report files for download, kept in memory: a file the
// server did not offer in this run is never served. Also the answer that
// every report route gives once its file is offered.

#include "libwebplugins/kit/ReportDownloads.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "libsysbase/Conversion.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {
namespace downloads {

namespace {

std::mutex& offersLock()
{
    static std::mutex lock;
    return lock;
}

// An offer still open: the files it owes one download each, oldest
// first. The newest lies under the report's name; an older run's file was
// moved aside to a private name when a newer one took the name, so that
// each run's download serves that run's content.
struct Offer {
    std::string file;                // the report's name
    std::deque<std::string> owed;    // names in the report folder, oldest first
};

// Offers by the name the download route sees: the request path reaches it
// lower-cased, so a report named with capitals is found by its lower-case
// form.
std::map<std::string, Offer>& offers()
{
    static std::map<std::string, Offer> names;
    return names;
}

std::string routeName(std::string name)
{
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

// A name of the report folder that no offer and no other writer uses:
// it starts with a dot, which no server-written report name does.
std::string privateName(const std::string& name, const char* purpose)
{
    static std::atomic<unsigned long> counter(0);
    return std::string(".") + purpose + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + "." + name;
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    return static_cast<bool>(out);
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (writeFile(to, content)) return true;
    std::remove(to.c_str());
    return false;
}

// Whether name may be offered beside the offers still open; the caller
// holds the offers' lock. Two open offers the route could not tell apart
// would serve one file for the other.
bool offerableLocked(const std::string& name)
{
    auto found = offers().find(routeName(name));
    return found == offers().end() || found->second.owed.empty() || found->second.file == name;
}

// Before a new file takes name: the run still owed under it keeps its file
// under a private name. False when it could not be moved; the caller
// holds the offers' lock.
bool setAsideLocked(const std::string& name)
{
    auto found = offers().find(routeName(name));
    if (found == offers().end() || found->second.owed.empty() || found->second.owed.back() != name) return true;
    const std::string aside = privateName(routeName(name), "offered");
    if (std::rename((reportFolder() + name).c_str(), (reportFolder() + aside).c_str()) != 0) return false;
    // Every offer that owed the file under the name (one written in place
    // and offered twice) owes it under its new name.
    std::replace(found->second.owed.begin(), found->second.owed.end(), name, aside);
    return true;
}

// One more offer of the file now under name; the caller holds the offers'
// lock and has checked offerableLocked.
void addOfferLocked(const std::string& name)
{
    Offer& open = offers()[routeName(name)];
    open.file = name;
    open.owed.push_back(name);
}

// Whether an offer still owes this file (one offered twice by other means).
bool stillOwed(const Offer& open, const std::string& file)
{
    return std::find(open.owed.begin(), open.owed.end(), file) != open.owed.end();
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

bool isOfferableName(const std::string& name)
{
    if (!isPlainName(name)) return false;
    std::lock_guard<std::mutex> guard(offersLock());
    return offerableLocked(name);
}

bool offer(const std::string& name)
{
    if (!isPlainName(name)) return false;
    std::lock_guard<std::mutex> guard(offersLock());
    if (!offerableLocked(name)) return false;
    // Written in place by its writer: an earlier offer of the name, if
    // any, now serves this file too.
    addOfferLocked(name);
    return true;
}

std::string temporaryPath(const std::string& name) { return reportFolder() + privateName(name, "writing"); }

bool offerWritten(const std::string& temporary, const std::string& name)
{
    // The file takes its name and its offer in one step: a download between
    // the two would take the new file for an older offer and leave the new
    // offer without a file.
    std::lock_guard<std::mutex> guard(offersLock());
    if (!isPlainName(name) || !offerableLocked(name) || !setAsideLocked(name) ||
        std::rename(temporary.c_str(), (reportFolder() + name).c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    addOfferLocked(name);
    return true;
}

bool writeOffered(const std::string& name, const std::string& content)
{
    if (!isOfferableName(name)) return false;
    const std::string temporary = temporaryPath(name);
    if (!writeFile(temporary, content)) {
        std::remove(temporary.c_str());
        return false;
    }
    return offerWritten(temporary, name);
}

bool withdraw(const std::string& name)
{
    if (!isPlainName(name)) return false;
    std::lock_guard<std::mutex> guard(offersLock());
    auto found = offers().find(routeName(name));
    if (found == offers().end() || found->second.owed.empty()) return false;
    // The file under the name is the newest run's: the one just packed.
    Offer& open = found->second;
    const std::string file = open.owed.back();
    open.owed.pop_back();
    if (!stillOwed(open, file)) std::remove((reportFolder() + file).c_str());
    if (open.owed.empty()) offers().erase(found);
    return true;
}

bool take(const std::string& name, std::string& path)
{
    if (!isPlainName(name)) return false;
    const std::string folder = reportFolder();
    std::lock_guard<std::mutex> guard(offersLock());
    auto found = offers().find(routeName(name));
    if (found == offers().end() || found->second.owed.empty()) return false;
    // The oldest run still owed is served first.
    Offer& open = found->second;
    const std::string file = folder + open.owed.front();
    open.owed.pop_front();
    const bool shared = stillOwed(open, file.substr(folder.size()));
    if (open.owed.empty()) offers().erase(found);
    // Not followed through a link: the offer is of the file the server wrote.
    struct stat status;
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The download removes what it serves, so it is served under a name of
    // its own: a file no other offer owes is moved there, away from its
    // name, so that a report written under the name meanwhile is not what
    // gets removed; one another offer still owes stays (a link, or a copy
    // where the folder takes no links).
    const std::string served = folder + privateName(routeName(name), "download");
    const bool placed = !shared ? std::rename(file.c_str(), served.c_str()) == 0
                                : ::link(file.c_str(), served.c_str()) == 0 || copyFile(file, served);
    if (!placed) return false;
    path = served;
    return true;
}

void removeUnoffered()
{
    const std::string folder = reportFolder();
    std::lock_guard<std::mutex> guard(offersLock());
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat status;
        if (name == "." || name == ".." || ::lstat((folder + name).c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        bool owed = false;
        for (const auto& open : offers()) owed = owed || stillOwed(open.second, name);
        if (!owed) left.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : left) std::remove((folder + name).c_str());
}

bool offerReport(http::HTTPCommand& command, const ReportAnswer& report, const std::string& content,
                 json::Object& response)
{
    if (!writeOffered(report.name, content)) return false;
    const std::string location = uris::download(report.server, report.name);
    command.setResponseHeader("Location", location);
    response["value"]["properties"]["location"] = location;
    answers::success(response);
    unsigned short shown = 0;
    std::string unit;
    utils::Conversion::convertSizeFromBytes(static_cast<unsigned long long>(content.size()), shown, unit);
    json::Object size;
    size["value"] = json::Number(shown);
    size["unit"] = unit;
    // Described inside "value" itself, beside the location.
    if (std::string(report.member) == "value") {
        json::Object& value = response["value"];
        value["properties"]["size"] = size;
        value["self"] = elementLink(report.selfUri, report.selfType);
        value["uris"]["controllers"] = report.controllersUri;
        return true;
    }
    json::Object about;
    about["self"] = elementLink(report.selfUri, report.selfType);
    about["properties"]["size"] = size;
    about["uris"]["controllers"] = report.controllersUri;
    response[report.member] = about;
    return true;
}

std::string gen8ReportControllersUri(const std::string& server, const std::string& controllerText)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/servers/" + server + "/controllers/" +
           controllerText;
}

}  // namespace downloads
}  // namespace plugins
