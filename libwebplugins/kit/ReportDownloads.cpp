// The offers of report files for download, kept in memory: a file the
// server did not offer in this run is never served. Also the answer that
// every report route gives once its file is offered.

#include "libwebplugins/kit/ReportDownloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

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

// An offer still open: how many downloads it owes, and the file's name.
struct Offer {
    unsigned count = 0;
    std::string file;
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
    return found == offers().end() || found->second.count == 0 || found->second.file == name;
}

// One more offer of name; the caller holds the offers' lock and has
// checked offerableLocked.
void addOfferLocked(const std::string& name)
{
    Offer& open = offers()[routeName(name)];
    open.file = name;
    ++open.count;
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
    if (!isPlainName(name) || !offerableLocked(name) ||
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
    if (found == offers().end()) return false;
    const std::string file = reportFolder() + found->second.file;
    if (--found->second.count == 0) {
        offers().erase(found);
        std::remove(file.c_str());
    }
    return true;
}

bool take(const std::string& name, std::string& path)
{
    if (!isPlainName(name)) return false;
    const std::string folder = reportFolder();
    std::lock_guard<std::mutex> guard(offersLock());
    auto found = offers().find(routeName(name));
    if (found == offers().end()) return false;
    const std::string file = folder + found->second.file;
    const bool last = --found->second.count == 0;
    if (last) offers().erase(found);
    // Not followed through a link: the offer is of the file the server wrote.
    struct stat status;
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The download removes what it serves, so it is served under a name of
    // its own: the last offer takes the file away from its name, so that a
    // report written under the name meanwhile is not what gets removed;
    // any other leaves the file for the offers still open (a link, or a
    // copy where the folder takes no links).
    const std::string served = folder + privateName(routeName(name), "download");
    const bool placed = last ? std::rename(file.c_str(), served.c_str()) == 0
                             : ::link(file.c_str(), served.c_str()) == 0 || copyFile(file, served);
    if (!placed) return false;
    path = served;
    return true;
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
