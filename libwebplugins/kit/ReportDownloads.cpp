// The offers of report files for download, kept in memory: a file the
// server did not offer in this run is never served. Also the answer that
// every report route gives once its file is offered.

#include "libwebplugins/kit/ReportDownloads.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "libsysbase/Conversion.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {
namespace downloads {

namespace {

std::mutex& offersLock()
{
    static std::mutex lock;
    return lock;
}

// One run still owed a download: its file in the report folder, the
// token its download address carries, and the access level of the
// session that made it.
struct Owed {
    std::string file;
    std::string run;
    int level;
};

// An offer still open: the runs it owes one download each, oldest first.
// The newest lies under the report's name; an older run's file was moved
// aside to a private name when a newer one took the name, so that each
// run's download serves that run's content.
struct Offer {
    std::string file;        // the report's name
    std::deque<Owed> owed;   // oldest first
};

// Offers by the name the download route sees: the request path reaches it
// lower-cased, so a report named with capitals is found by its lower-case
// form. Never destroyed: a report job may still offer its file while the
// process exits.
std::map<std::string, Offer>& offers()
{
    static auto& names = *new std::map<std::string, Offer>;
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

// Whether an offer still owes this file (one offered twice by other means).
bool stillOwed(const Offer& open, const std::string& file)
{
    return std::find_if(open.owed.begin(), open.owed.end(), [&](const Owed& o) { return o.file == file; }) !=
           open.owed.end();
}

// The run's place among the offer's, or the end when it owes none.
std::deque<Owed>::iterator runIn(Offer& open, const std::string& run)
{
    return std::find_if(open.owed.begin(), open.owed.end(), [&](const Owed& o) { return o.run == run; });
}

// Before a new file takes name: the run still owed under it keeps its file
// under a private name. False when it could not be moved; the caller
// holds the offers' lock.
bool setAsideLocked(const std::string& name)
{
    auto found = offers().find(routeName(name));
    if (found == offers().end() || found->second.owed.empty() || found->second.owed.back().file != name) return true;
    const std::string aside = privateName(routeName(name), "offered");
    if (std::rename((reportFolder() + name).c_str(), (reportFolder() + aside).c_str()) != 0) return false;
    // Every offer that owed the file under the name (one written in place
    // and offered twice) owes it under its new name.
    for (Owed& owed : found->second.owed)
        if (owed.file == name) owed.file = aside;
    return true;
}

// A token no other run of the offer has. Drawn at random, so that an
// address kept from an earlier run of the server names no run of this
// one; lower-case hexadecimal digits, which the route passes as they are.
std::string newRunLocked(Offer& open)
{
    static std::mt19937_64 draw(std::random_device{}());
    static const char DIGITS[] = "0123456789abcdef";
    std::string run;
    do {
        std::uint64_t bits = draw();
        run.assign(16, '0');
        for (char& digit : run) {
            digit = DIGITS[bits & 0xF];
            bits >>= 4;
        }
    } while (runIn(open, run) != open.owed.end());
    return run;
}

// The runs of one name left unfetched that stay on offer: a client that
// repeats a report without fetching it would otherwise fill the report
// folder, one file a run.
const std::size_t UNFETCHED_RUNS = 10;

// One more offer of the file now under name, the oldest run withdrawn with
// its file past UNFETCHED_RUNS; the caller holds the offers' lock and has
// checked offerableLocked.
void addOfferLocked(const std::string& name, std::string* run, int level)
{
    Offer& open = offers()[routeName(name)];
    open.file = name;
    const std::string token = newRunLocked(open);
    open.owed.push_back(Owed{name, token, level});
    if (run != nullptr) *run = token;
    while (open.owed.size() > UNFETCHED_RUNS) {
        const std::string oldest = open.owed.front().file;
        open.owed.pop_front();
        if (!stillOwed(open, oldest)) std::remove((reportFolder() + oldest).c_str());
    }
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

const char* const RUN_QUERY = "run";

bool offer(const std::string& name, std::string* run)
{
    if (!isPlainName(name)) return false;
    std::lock_guard<std::mutex> guard(offersLock());
    if (!offerableLocked(name)) return false;
    // Written in place by its writer: an earlier offer of the name, if
    // any, now serves this file too.
    addOfferLocked(name, run, servedSessionLevel());
    return true;
}

std::string temporaryPath(const std::string& name) { return reportFolder() + privateName(name, "writing"); }

bool offerWritten(const std::string& temporary, const std::string& name, std::string* run)
{
    // The file takes its name and its offer in one step: a download between
    // the two would take the new file for an older offer and leave the new
    // offer without a file.
    const int level = servedSessionLevel();
    std::lock_guard<std::mutex> guard(offersLock());
    if (!isPlainName(name) || !offerableLocked(name) || !setAsideLocked(name) ||
        std::rename(temporary.c_str(), (reportFolder() + name).c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    addOfferLocked(name, run, level);
    return true;
}

bool writeOffered(const std::string& name, const std::string& content, std::string* run)
{
    if (!isOfferableName(name)) return false;
    const std::string temporary = temporaryPath(name);
    if (!writeFile(temporary, content)) {
        std::remove(temporary.c_str());
        return false;
    }
    return offerWritten(temporary, name, run);
}

bool withdraw(const std::string& name, const std::string& run)
{
    if (!isPlainName(name)) return false;
    std::lock_guard<std::mutex> guard(offersLock());
    auto found = offers().find(routeName(name));
    if (found == offers().end() || found->second.owed.empty()) return false;
    // Without a run, the file under the name is the newest run's: the one
    // just packed.
    Offer& open = found->second;
    const auto owed = run.empty() ? std::prev(open.owed.end()) : runIn(open, run);
    if (owed == open.owed.end()) return false;
    const std::string file = owed->file;
    open.owed.erase(owed);
    if (!stillOwed(open, file)) std::remove((reportFolder() + file).c_str());
    if (open.owed.empty()) offers().erase(found);
    return true;
}

bool take(const std::string& name, std::string& path) { return take(name, std::string(), path); }

bool take(const std::string& name, const std::string& run, std::string& path)
{
    return fetch(name, run, path) == Taken::SERVED;
}

Taken fetch(const std::string& name, const std::string& run, std::string& path)
{
    if (!isPlainName(name)) return Taken::NOT_OFFERED;
    const std::string folder = reportFolder();
    const int level = servedSessionLevel();
    const auto mayHave = [level](const Owed& o) { return o.level <= level; };
    std::lock_guard<std::mutex> guard(offersLock());
    auto found = offers().find(routeName(name));
    if (found == offers().end() || found->second.owed.empty()) return Taken::NOT_OFFERED;
    // A download that names no run is served the oldest run still owed
    // that the session may have; another's stays owed to it.
    Offer& open = found->second;
    const auto owed = run.empty() ? std::find_if(open.owed.begin(), open.owed.end(), mayHave) : runIn(open, run);
    if (run.empty() && owed == open.owed.end()) return Taken::NOT_ALLOWED;
    if (owed == open.owed.end()) return Taken::NOT_OFFERED;
    if (!mayHave(*owed)) return Taken::NOT_ALLOWED;
    const std::string file = folder + owed->file;
    open.owed.erase(owed);
    const bool shared = stillOwed(open, file.substr(folder.size()));
    if (open.owed.empty()) offers().erase(found);
    // Not followed through a link: the offer is of the file the server wrote.
    struct stat status;
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return Taken::NOT_OFFERED;
    // The download removes what it serves, so it is served under a name of
    // its own: a file no other offer owes is moved there, away from its
    // name, so that a report written under the name meanwhile is not what
    // gets removed; one another offer still owes stays (a link, or a copy
    // where the folder takes no links).
    const std::string served = folder + privateName(routeName(name), "download");
    const bool placed = !shared ? std::rename(file.c_str(), served.c_str()) == 0
                                : ::link(file.c_str(), served.c_str()) == 0 || copyFile(file, served);
    if (!placed) return Taken::NOT_OFFERED;
    path = served;
    return Taken::SERVED;
}

void removeUnoffered()
{
    const std::string folder = reportFolder();
    std::lock_guard<std::mutex> guard(offersLock());
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> left, runs;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat status;
        if (name == "." || name == ".." || ::lstat((folder + name).c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            if (isRunFolderName(name)) runs.push_back(name);
            continue;
        }
        bool owed = false;
        for (const auto& open : offers()) owed = owed || stillOwed(open.second, name);
        if (!owed) left.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : left) std::remove((folder + name).c_str());
    for (const std::string& name : runs) removeRunFolder(folder + name);
}

std::string forRun(const std::string& address, const std::string& run)
{
    return run.empty() ? address : address + "?" + RUN_QUERY + "=" + run;
}

bool fromAddress(const std::string& location, const std::string& address, std::string& name, std::string& run)
{
    if (location.compare(0, address.size(), address) != 0) return false;
    name = location.substr(address.size());
    run.clear();
    const std::size_t query = name.find('?');
    if (query != std::string::npos) {
        const std::string member = std::string(RUN_QUERY) + "=";
        if (name.compare(query + 1, member.size(), member) == 0) run = name.substr(query + 1 + member.size());
        name.erase(query);
    }
    return isPlainName(name);
}

bool offerReport(http::HTTPCommand& command, const ReportAnswer& report, const std::string& content,
                 json::Object& response)
{
    std::string run;
    if (!writeOffered(report.name, content, &run)) return false;
    const std::string location = forRun(uris::download(report.server, report.name), run);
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

}  // namespace downloads
}  // namespace plugins
