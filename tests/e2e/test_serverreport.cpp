// The server report through lighttpd on the default simulated topology:
// its descriptor, the JSON file, the archive of both generations' logs and
// dumps with the corpora and the server's own logs, who may write it, and
// what it leaves in the report folder; and the dashboard summary.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::names;

// Checks a running server's answers against other routes of the same server, the files in its
// report folder and the contents of the archives it hands out. The report tests post to REPORT,
// take the announced location from the answer, fetch it once, and either parse the bytes as JSON
// or unpack them with archiveEntries. The summary tests only read: they rebuild the expected
// grouping from the controller list and compare it member by member. The tests of a fixture share
// one static rig, so a test that injects failures or changes the alert configuration sets things
// back before it ends.
const std::string REPORT = "/1.0/servers/0/operations/REPORT";
// The files of the home's log folder: only those whose first line is the
// server log's marker, in any case, are the server's own.
struct LogFile {
    // Used twice: as the file name under the home's logs folder when the fixture writes it, and
    // behind "logs/zaltra/" when the archive is searched for it.
    const char* name;
    // Compared byte for byte with the archived copy, so the line endings matter as well.
    const char* content;
    // Tested in both directions: true means the archive must hold the file, false that it must
    // not.
    bool own;
};
// The first two rows vary the marker's case and the line ending. The third lacks only the blank
// after the colon, and the fourth has the whole marker but on its second line, so each of these
// two breaks one condition alone.
const LogFile LOG_FILES[] = {
    {"zaltra_server.log", "vIZiva logging start: \nfirst line\n", true},
    {"zaltra_windows.log", "VizIVA Logging Start: \r\nsecond line\r\n", true},
    {"without_blank.log", "VizIVA Logging Start:\nthird line\n", false},
    {"second_line.log", "another program\nVizIVA Logging Start: \n", false},
};

bool exists(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a dangling symbolic link still counts as existing. Every
    // failure of the call reads as absence, not just a missing file.
    return ::lstat(path.c_str(), &status) == 0;
}

// The entries of a zip archive by name, with their contents; empty when
// the bytes are not an archive.
std::map<std::string, std::string> archiveEntries(const std::string& bytes, const std::string& scratch)
{
    std::map<std::string, std::string> entries;
    // minizip opens the archive by path here, so the downloaded bytes have to go to disk first.
    e2e::writeFile(scratch, bytes);
    unzFile zip = unzOpen64(scratch.c_str());
    if (zip == nullptr) return entries;
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // Sized from the uncompressed length in the archive's directory, so that a single read
        // call can take in the whole entry.
        std::string content(static_cast<std::size_t>(info.uncompressed_size), '\0');
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        // An entry of length zero skips the read. The result 0 then equals the content's size, so
        // the entry is still recorded, with an empty string.
        const int read = content.empty() ? 0 : unzReadCurrentFile(zip, &content[0], unsigned(content.size()));
        unzCloseCurrentFile(zip);
        // A short or failed read ends the walk but keeps the entries gathered so far. Callers see
        // a damaged archive as missing names, not as an error.
        if (read != static_cast<int>(content.size())) break;
        // Should a name occur twice in the archive, the later entry replaces the earlier one.
        entries[name] = content;
    }
    unzClose(zip);
    std::remove(scratch.c_str());
    return entries;
}

class ServerReport : public e2e::LoggedInTest<ServerReport> {
public:
    static constexpr const char* NAME = "serverreport";
    // Leaves the options as they come, so these tests run on the rig's default configuration.
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    void SetUp() override
    {
        e2e::LoggedInTest<ServerReport>::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so this one still
        // goes on. Without the check the writes below would go through a null rig.
        if (rig == nullptr) return;
        // One of the server's own logs, a file of another program beside
        // it, and a command library's debug file.
        for (const LogFile& log : LOG_FILES) e2e::writeFile(rig->home() + "/logs/" + log.name, log.content);
        e2e::writeFile(rig->home() + "/bin/vorlexdebug.txt", "debug line\n");
        // The empty counterpart of the file above: the archive test expects the debug file with
        // content to be packed and this one to be left out.
        e2e::writeFile(rig->home() + "/bin/vorlex8debug.txt", "");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie)
    {
        // The path starts after the server's URI prefix. A full URI taken from an answer must have
        // that prefix cut off before it is passed in.
        return e2e::reportCall(*rig, method, path, cookie);
    }
    static json::Object answer(const std::string& path)
    {
        const e2e::Response r = call("GET", path, *admin);
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. After another status the caller goes on with whatever the body
        // holds.
        EXPECT_EQ(200, r.status) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
    static std::string report(const std::string& name) { return rig->home() + "/report/" + name; }

    // The archive an archive-mode report announced, fetched once.
    static std::map<std::string, std::string> fetchArchive(const e2e::Response& r)
    {
        // An announced address answers one download only, so call this once for each report and
        // keep the returned map for all further checks.
        const std::string bytes = e2e::fetchLocationOnce(*rig, r, *admin);
        return archiveEntries(bytes, *folder + "/fetched.zip");
    }
};

TEST_F(ServerReport, TheDescriptorOffersTheReportToFullAccessOnly)
{
    const json::Object descriptor = answer(REPORT);
    EXPECT_EQ(0, firstCode(descriptor));
    EXPECT_EQ(rig->uriPrefix() + REPORT, str(descriptor, "value.self.uri"));
    EXPECT_EQ("OPERATION", str(descriptor, "value.self.type"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0", str(descriptor, "value.upon.uri"));
    EXPECT_EQ("SYSTEM", str(descriptor, "value.upon.type"));
    EXPECT_EQ("REPORT", str(descriptor, "value.properties.type"));
    EXPECT_EQ("[\"DOWNLOAD\"]", compact(at(descriptor, "value.properties.action")));
    EXPECT_EQ("[true]", compact(at(descriptor, "value.properties.isAllowed")));
    EXPECT_EQ("[false]", compact(at(descriptor, "value.properties.isRebootRequired")));
    // A read-only session may still read the descriptor. The difference shows in isAllowed, not in
    // the status.
    const e2e::Response viewed = call("GET", REPORT, *viewer);
    ASSERT_EQ(200, viewed.status);
    EXPECT_EQ("[false]", compact(at(e2e::bodyOf(viewed), "value.properties.isAllowed")));

    // The server's operations list holds the upload's descriptor and this one.
    const json::Object list = answer("/1.0/servers/0/operations");
    // Fatal, because the element at index 1 is read below. A further operation on the server
    // changes this count and may move the report's position.
    ASSERT_EQ(2u, size(list, "values"));
    EXPECT_EQ(2, num(list, "count"));
    // Compares the whole object, so the list entry and the descriptor's own route must stay
    // identical in every member.
    EXPECT_EQ(descriptor, object(list, "values.1"));
}

TEST_F(ServerReport, AReadOnlySessionIsRefusedAndNothingIsWritten)
{
    // Taken before the refused calls and compared afterwards, so files that earlier tests left in
    // the folder do not disturb the check.
    const std::vector<std::string> before = e2e::reportFiles(*rig);
    // One query for each way in: the plain JSON report, an archive asked for by one of its items,
    // and an archive asked for by zipFiles alone.
    for (const char* query : {"", "?includetty=1", "?zipFiles=1"}) {
        const e2e::Response r = call("POST", REPORT + query, *viewer);
        EXPECT_EQ(403, r.status) << query << " " << r.body;
        EXPECT_EQ(5059, firstCode(e2e::bodyOf(r))) << query;
        // A refusal must not announce a download either, since a client could otherwise follow the
        // address.
        EXPECT_EQ(0u, r.headers.count("location")) << query;
    }
    EXPECT_EQ(before, e2e::reportFiles(*rig));
}

TEST_F(ServerReport, TheJsonFileHoldsEveryControllersListsAndTheAlerts)
{
    // Flags that are no numbers, or other numbers than 1, ask for nothing;
    // members the report does not read are not looked at.
    for (const char* query :
         {"", "?includetty=abc&zipFiles=x&name=../../etc/passwd", "?includetty=2&includepllog=-1"}) {
        SCOPED_TRACE(query);
        const e2e::Response r = call("POST", REPORT + query, *admin);
        ASSERT_EQ(200, r.status) << r.body;
        // The JSON form gives its address in the location header alone. The archive form repeats
        // it in the body.
        EXPECT_TRUE(e2e::bodyOf(r).Empty()) << r.body;
        EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/json_serverreport.log",
                  e2e::withoutRun(r.headers.at("location")));
        // Nothing of the run's own scratch stays behind.
        EXPECT_FALSE(exists(report("logs"))) << query;
        const std::string bytes = e2e::fetchLocationOnce(*rig, r, *admin);
        json::Object file;
        json::Reader::Read(file, bytes);
        ASSERT_FALSE(file.Empty());
        // The names are compared as a vector, so the order of the members is checked along with
        // their presence.
        EXPECT_EQ((std::vector<std::string>{"system", "controllers", "alerts"}), names(file));
        EXPECT_EQ("SYSTEM", str(file, "system.value.self.type"));
        const json::Object list = answer("/1.0/servers/0/controllers");
        // Fatal, so that the loop's index is valid in both lists. The file is expected to keep the
        // controllers in the order of the list route.
        ASSERT_EQ(size(list, "values"), size(file, "controllers"));
        std::set<std::string> generations;
        for (std::size_t i = 0; i < size(file, "controllers"); ++i) {
            const std::string entry = "controllers." + std::to_string(i);
            const std::string self = str(file, entry + ".controller.self.uri");
            EXPECT_EQ(str(list, "values." + std::to_string(i) + ".self.uri"), self);
            // Whatever does not carry "/gen8/" in its address counts as gen7, so a third
            // generation would be filed there unnoticed.
            generations.insert(self.find("/gen8/") != std::string::npos ? "gen8" : "gen7");
            // The self address is a full URI: cutting the prefix leaves for instance
            // "/1.0/servers/0/controllers/gen7/0", to which "/physicalDevices" is added. The
            // file's disks must equal what that route answers.
            EXPECT_EQ(answer(self.substr(rig->uriPrefix().size()) + "/physicalDevices"),
                      object(file, entry + ".physicalDisks"))
                << self;
            // Only the presence of the enclosures is checked. Their content is not compared with a
            // route.
            EXPECT_TRUE(object(file, entry).Has("enclosures")) << self;
        }
        // The loop alone would also pass if a whole generation were absent from both the list and
        // the file. This check makes sure that each was seen.
        EXPECT_EQ((std::set<std::string>{"gen7", "gen8"}), generations);
        // The alert configuration as its route answers it, every action
        // included.
        EXPECT_EQ(answer("/1.0/servers/0/alertConfiguration"), object(file, "alerts"));
    }
}

// The e-mail action goes into the report with its settings and its login
// name, never with its password.
TEST_F(ServerReport, TheJsonFileHoldsTheEmailActionWithoutItsPassword)
{
    const std::string secret = "Rep0rt-Secret-9";
    // The login text is spliced in as raw JSON behind the action's last comma. It must therefore
    // be one or more complete members without a comma at the end.
    const auto configure = [&](const std::string& login) {
        return rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/alertConfiguration",
                            R"({"actions": [{"name": "email", "isActive": false, "type": "EMAIL", "useLegacy": true,
                                "useSSL": false, "sender": "zaltra@example.test", "host": "mail.example.test",
                                "protocol": "SMTP", "port": 2525, "to": ["ops@example.test"], )" +
                                login + "}]}",
                            {*admin, "Content-Type: application/json"});
    };
    const e2e::Response put =
        configure(R"("authentication": {"type": "LOGIN"}, "username": "alerts", "password": ")" + secret + "\"");
    ASSERT_EQ(200, put.status) << put.body;
    const e2e::Response r = call("POST", REPORT, *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const std::string bytes = e2e::fetchLocationOnce(*rig, r, *admin);
    // Searches the raw bytes before any parsing, so the password is noticed wherever it turns up,
    // not only in the action's own member.
    EXPECT_EQ(std::string::npos, bytes.find(secret));
    json::Object file;
    json::Reader::Read(file, bytes);
    // Set once an e-mail action is met. Without it the test would pass on a report that holds no
    // such action, since the loop would check nothing.
    bool found = false;
    for (std::size_t i = 0; i < size(file, "alerts.value.properties.actions"); ++i) {
        const std::string action = "alerts.value.properties.actions." + std::to_string(i);
        if (str(file, action + ".type") != "EMAIL") continue;
        found = true;
        EXPECT_EQ("email", str(file, action + ".name"));
        EXPECT_EQ("mail.example.test", str(file, action + ".host"));
        EXPECT_EQ("alerts", str(file, action + ".username"));
        EXPECT_EQ("LOGIN", str(file, action + ".authentication.type"));
        EXPECT_FALSE(object(file, action).Has("password"));
    }
    EXPECT_TRUE(found) << compact(at(file, "alerts"));
    // Sends the action once more without a login, because the alert configuration belongs to the
    // server that the following tests use too.
    ASSERT_EQ(200, configure(R"("authentication": {"type": "NONE"})").status);
}

TEST_F(ServerReport, TheServerOperationsReportOfTheSameFileIsOfferedBesideIt)
{
    // Both write the server's JSON report under one name: each is one
    // download at an address of its own, neither refuses the other.
    const e2e::Response ours = call("POST", REPORT, *admin);
    // Posted before either report is fetched, so that both downloads are on offer at the same
    // moment.
    const e2e::Response theirs = call("POST", "/1.0/servers/0/server/operations/REPORT", *admin);
    ASSERT_EQ(200, ours.status) << ours.body;
    ASSERT_EQ(200, theirs.status) << theirs.body;
    // The addresses differ only in the part that withoutRun takes out. What is left, including the
    // file name, is the same.
    EXPECT_EQ(e2e::withoutRun(ours.headers.at("location")), e2e::withoutRun(theirs.headers.at("location")));
    // The newer report is fetched first. The older one must therefore outlast both the making of
    // the second report and its download.
    for (const e2e::Response* r : {&theirs, &ours}) {
        const std::string download = r->headers.at("location").substr(rig->uriPrefix().size());
        EXPECT_EQ(200, call("GET", download, *admin).status) << download;
        // The first fetch uses the address up, so asking again is refused.
        EXPECT_EQ(400, call("GET", download, *admin).status) << download;
    }
    // The address without its run part names no download, even right after both reports were made.
    EXPECT_EQ(400, call("GET", e2e::withoutRun(ours.headers.at("location").substr(rig->uriPrefix().size())), *admin)
                       .status);
}

TEST_F(ServerReport, TheArchiveHoldsBothGenerationsLogsTheCorporaAndTheServersOwnLogs)
{
    const e2e::Response r =
        call("POST", REPORT + "?includetty=1&includeevents=1&includedequeue=1&includezaltralog=1&includepllog=1",
             *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const std::string location = str(body, "value.properties.location");
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/server_reports.zip", e2e::withoutRun(location));
    EXPECT_EQ(location, r.headers.at("location"));
    EXPECT_EQ(0, firstCode(body));
    EXPECT_EQ(rig->uriPrefix() + REPORT, str(body, "value.self.uri"));
    EXPECT_EQ("SERVER-REPORT", str(body, "value.self.type"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0", str(body, "value.uris.systemdetail"));
    EXPECT_GT(num(body, "value.properties.size.value"), 0);
    // The backed-up logs went into the archive and left the folder; the
    // corpus trees stay for the clients that read them through their index.
    EXPECT_FALSE(exists(report("logs")));
    // Looked at once the archive is finished. The comparison of the corpus entries below reads
    // these files again and needs them still in place.
    EXPECT_TRUE(exists(report("GEN7/orvane/storage/qx/api/1.0/servers/0/schemaList7_GET.json")));

    const std::map<std::string, std::string> entries = fetchArchive(r);
    ASSERT_FALSE(entries.empty());
    // All entry names in one text, used only in failure messages to show what the archive did
    // hold.
    std::string listing;
    for (const auto& entry : entries) listing += entry.first + "\n";
    for (const LogFile& log : LOG_FILES) {
        const auto copy = entries.find(std::string("logs/zaltra/") + log.name);
        // Fatal, because the next step reads through the iterator when the file is one of the
        // server's own. For a missing entry that would be the end of the map.
        ASSERT_EQ(log.own, copy != entries.end()) << log.name << "\n" << listing;
        if (log.own) {
            EXPECT_EQ(log.content, copy->second) << log.name;
        }
    }
    // at throws when the name is missing, and gtest reports the exception as a failure of the
    // test.
    EXPECT_EQ("debug line\n", entries.at("logs/zaltra/vorlexdebug.txt"));
    EXPECT_EQ(0u, entries.count("logs/zaltra/vorlex8debug.txt")) << listing;
    ASSERT_EQ(1u, entries.count("GEN7/orvane/storage/qx/api/1.0/servers/0/schemaList7_GET.json")) << listing;
    ASSERT_EQ(1u, entries.count("GEN8/orvane/storage/qx/api/1.0/servers/0/schemaList_GET.json")) << listing;
    EXPECT_EQ(1u, entries.count("GEN8/orvane/storage/qx/api/1.0/servers/0/controllers/gen8/0.json")) << listing;
    EXPECT_EQ(1u, entries.count("GEN7/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/0.json")) << listing;
    // Each corpus entry is the file the corpus wrote.
    for (const auto& entry : entries)
        if (entry.first.compare(0, 5, "GEN7/") == 0 || entry.first.compare(0, 5, "GEN8/") == 0) {
            // The entry name doubles as the path below the report folder, so each archived corpus
            // file is compared with its original on disk.
            EXPECT_EQ(e2e::readFile(report(entry.first)), entry.second) << entry.first;
        }
    // The controllers' own reports, of both generations: the Gen8 RTT
    // dumps, the snapdumps, and every controller's event history (the
    // older QX controller's named by its SAS address).
    std::set<std::string> suffixes;
    int snapdumps = 0;
    for (const auto& entry : entries) {
        // Names with a slash belong to the log and corpus trees. The controllers' own reports lie
        // at the archive's root.
        if (entry.first.find('/') != std::string::npos) continue;
        EXPECT_FALSE(entry.second.empty()) << entry.first;
        // Keeps the text from the last dot on: "json_0x5000000000000a01_event.log" gives ".log".
        // Every root entry is expected to have a suffix, because substr throws when rfind finds no
        // dot.
        suffixes.insert(entry.first.substr(entry.first.rfind('.')));
        snapdumps += entry.first.compare(0, 9, "snapdump_") == 0;
    }
    // The suffixes form a set, so 1 means at least one such dump, however many there are.
    EXPECT_EQ(1u, suffixes.count(".rtt")) << listing;
    EXPECT_GT(snapdumps, 0) << listing;
    EXPECT_EQ(1u, entries.count("json_0x5000000000000a01_event.log")) << listing;
    // Looks at the first character of the full entry name. That catches a dot file at the root,
    // not one deeper in a tree.
    EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [](const std::pair<const std::string, std::string>& e) {
        return e.first[0] == '.';
    })) << listing;
}

TEST_F(ServerReport, AnArchiveWithoutItemsHoldsOnlyTheCorpora)
{
    const e2e::Response r = call("POST", REPORT + "?zipFiles=1", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const std::map<std::string, std::string> entries = fetchArchive(r);
    // An empty map would let the loop below pass without a single check.
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries)
        EXPECT_TRUE(entry.first.compare(0, 5, "GEN7/") == 0 || entry.first.compare(0, 5, "GEN8/") == 0) << entry.first;
    EXPECT_FALSE(exists(report("logs")));
}

// What a controller or the server does not have is left out of the
// corpora without an Error line: an older controller's lanes name no
// operation list, the server has no read of its users nor a Gen8
// controller of its free spaces, a foreign configuration's look at the
// native groups finds none, and freeing a list never filled frees nothing.
TEST_F(ServerReport, TheCorporaZipLogsNoErrorForWhatIsNotThere)
{
    const std::vector<std::string> absent = {"dumpLanesDetails", "Repo:freeMem", "USERS response failed",
                                             "freespace response failed", "DGPl:driveGroup:not found",
                                             "Header is not initialised"};
    // Scans the whole log at each call, so the lines of the start and of earlier tests are counted
    // too. The test compares two counts and thereby judges only what its own report added. A line
    // that contains two of the texts counts twice, in both scans alike.
    const auto failures = [&absent]() {
        std::vector<std::string> found;
        for (const std::string& line : rig->log().lines())
            if (line.find("| Error") != std::string::npos || line.find("| Critical") != std::string::npos)
                for (const std::string& text : absent)
                    if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    };
    const std::size_t before = failures().size();
    const e2e::Response r = call("POST", REPORT + "?zipFiles=1", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const std::vector<std::string> after = failures();
    // The message is built only when the counts differ, so back() is not called on an empty vector
    // in the passing case where nothing was found.
    EXPECT_EQ(before, after.size()) << after.back();
    // The lanes themselves are still in the tree.
    EXPECT_TRUE(exists(report("GEN7/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/0/lanes/0.json")));
}

TEST_F(ServerReport, AFailingListEndsTheJsonReportAndLeavesNoScratch)
{
    // The older controller's drive list read fails once an event has made
    // the cached list stale.
    ASSERT_EQ("ok", sim("fail * 0 1/4 status=0x0C"));
    ASSERT_EQ("ok", sim("fail * 0 0x02010000 status=0x0C"));
    // Declared outside the loop because the answer that ended it is examined below, after the
    // simulation has been restored.
    e2e::Response r;
    // At most 50 attempts with 20 ms between them, so about one second of waiting besides the
    // requests. If every report succeeds, the status check after the loop fails.
    for (int i = 0; i < 50; ++i) {
        // Raised anew before each report, since a list that is still cached would be served
        // without the failing read.
        ASSERT_EQ(0u, sim("event 0 85").rfind("ok", 0));
        r = call("POST", REPORT, *admin);
        if (r.status != 200) break;
        // A report written before the failure showed is fetched, not left.
        e2e::fetchLocationOnce(*rig, r, *admin);
        usleep(20 * 1000);
    }
    // The failures are lifted before the answer is judged, so a failed expectation below does not
    // leave them to the next test.
    ASSERT_EQ("ok", sim("clear"));
    // One more event makes the cached list stale again, now that its read can succeed.
    ASSERT_EQ(0u, sim("event 0 85").rfind("ok", 0));
    EXPECT_EQ(500, r.status) << r.body;
    EXPECT_EQ(69634, firstCode(e2e::bodyOf(r))) << r.body;
    EXPECT_EQ(0u, r.headers.count("location"));
    EXPECT_FALSE(exists(report("logs")));
    // The reports that succeeded were fetched inside the loop, so a file found here would come
    // from the failed run.
    EXPECT_FALSE(exists(report("json_serverreport.log")));
    EXPECT_TRUE(rig->server().running());
}

}  // namespace

namespace {

// An installation of the OEM type whose archive carries the support name.
class OemServerReport : public e2e::LoggedInTest<OemServerReport> {
public:
    static constexpr const char* NAME = "oemserverreport";
    // With this setting the archive is called support_logs.zip. Under the default options the same
    // request gives server_reports.zip.
    static void prepare(e2e::RigOptions& options, const std::string&) { options.config.push_back("locale = 3"); }
};

TEST_F(OemServerReport, TheArchiveIsNamedForSupport)
{
    const e2e::Response r = e2e::reportCall(*rig, "POST", REPORT + "?zipFiles=1", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const std::string location = r.headers.at("location");
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/support_logs.zip", e2e::withoutRun(location));
    EXPECT_EQ(location, str(e2e::bodyOf(r), "value.properties.location"));
    // Only the name differs for this installation: the download must still open as an archive with
    // entries in it.
    EXPECT_FALSE(archiveEntries(e2e::fetchLocationOnce(*rig, r, *admin), *folder + "/fetched.zip").empty());
}

}  // namespace

namespace {

class ServerSummary : public e2e::LoggedInTest<ServerSummary> {
public:
    static constexpr const char* NAME = "serversummary";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static json::Object answer(const std::string& path)
    {
        // Reads as the viewer, which also shows that a read-only session is enough for the summary
        // and for every route it is compared with.
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + path, "", {*viewer});
        EXPECT_EQ(200, r.status) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
};

TEST_F(ServerSummary, ControllersAreSortedByHealthWithTheirCountsAndTheAlertBlock)
{
    const json::Object summary = answer("/1.0/servers/0/summary");
    EXPECT_EQ((std::vector<std::string>{"status", "value", "controller", "uri", "uris"}), names(summary));
    EXPECT_EQ(0, firstCode(summary));
    const std::string server = rig->uriPrefix() + "/1.0/servers/0";
    const json::Object host = answer("/1.0/servers/0");
    EXPECT_EQ(str(host, "value.properties.os.fullname"), str(summary, "value.osName"));
    EXPECT_EQ(str(host, "value.self.uri"), str(summary, "value.uri.self"));
    EXPECT_EQ(server + "/summary", str(summary, "value.uri.root"));
    EXPECT_EQ(server, str(summary, "uri.self"));
    EXPECT_EQ(server + "/alertConfiguration", str(summary, "uri.alertConfiguration"));
    EXPECT_EQ(server + "/alertConfiguration/operations/test", str(summary, "uris.operations"));
    EXPECT_EQ((std::vector<std::string>{"critical", "needAttention", "optimal"}), names(object(summary, "controller")));

    // Each category holds the list's controllers of that health, in list
    // order; a controller of another state is in none.
    const json::Object list = answer("/1.0/servers/0/controllers");
    // From the health state in the controller list to the summary's member name. A state missing
    // here makes the loop below skip the controller.
    const std::map<std::string, std::string> categories = {{"CRITICAL", "critical"},
                                                           {"NEED-ATTENTION", "needAttention"},
                                                           {"OPTIMAL", "optimal"}};
    std::map<std::string, std::vector<std::string>> expected;
    // The position of each controller in the list by its self address, so that a summary entry can
    // be traced back to its list element.
    std::map<std::string, std::size_t> listed;
    for (std::size_t i = 0; i < size(list, "values"); ++i) {
        const std::string element = "values." + std::to_string(i);
        auto category = categories.find(str(list, element + ".properties.health.state"));
        if (category == categories.end()) continue;
        expected[category->second].push_back(str(list, element + ".self.uri"));
        listed[str(list, element + ".self.uri")] = i;
    }
    const json::Object alertTest = answer("/1.0/servers/0/alertConfiguration/operations/test");
    std::size_t entries = 0, counted = 0;
    for (const auto& category : categories) {
        SCOPED_TRACE(category.second);
        const std::string in = "controller." + category.second;
        // Fatal, as the loop uses one index for both sides. A category without controllers gets an
        // empty vector from operator[], so the summary must then show it with size 0.
        ASSERT_EQ(expected[category.second].size(), size(summary, in));
        for (std::size_t i = 0; i < size(summary, in); ++i) {
            ++entries;
            const std::string entry = in + "." + std::to_string(i);
            const std::string self = expected[category.second][i];
            const std::string element = "values." + std::to_string(listed[self]);
            const json::Object& properties = object(list, element + ".properties");
            EXPECT_EQ(num(properties, "controllerId"), num(summary, entry + ".ctrlId")) << self;
            EXPECT_EQ(str(properties, "productName"), str(summary, entry + ".productName")) << self;
            EXPECT_EQ(object(properties, "health"), object(summary, entry + ".health")) << self;
            EXPECT_EQ(num(properties, "physicalDevicesCount.disk.total"),
                      num(summary, entry + ".physicalDevices.physicalDiskCount"))
                << self;
            EXPECT_EQ(num(properties, "virtualDrivesCount.total"), num(summary, entry + ".logical.logicalDriveCount"))
                << self;
            // The count of unconfigured disks appears in optimal entries only, and its presence
            // elsewhere is a failure too.
            EXPECT_EQ(category.second == "optimal", object(summary, entry).Has("unconfiguredPhysicalDiskCount"))
                << self;
            EXPECT_EQ(self, str(summary, entry + ".uri.self"));
            // A critical controller's entry carries the operations address that the list gives.
            // The other categories have the self address with "/operations" added.
            EXPECT_EQ(category.second == "critical" ? str(list, element + ".uris.operations") : self + "/operations",
                      str(summary, entry + ".uri.operations"));
            // The alert block is the alert test's descriptor.
            EXPECT_TRUE(at(summary, entry + ".alerts.0.alertConfiguration.available").type() == json::Type::Boolean);
            EXPECT_EQ(str(alertTest, "value.self.uri"), str(summary, entry + ".alerts.0.alertConfiguration.uri"));
            EXPECT_EQ(str(alertTest, "value.properties.state"),
                      str(summary, entry + ".alerts.0.alertConfiguration.state"));
            EXPECT_EQ("{}", compact(at(summary, entry + ".jobs")));
            // What follows applies to the older generation alone, so a Gen8 entry ends here.
            if (self.find("/gen8/") != std::string::npos) continue;
            // An older controller's alarm and drive groups, as their routes
            // and its configuration show them.
            const std::string path = self.substr(rig->uriPrefix().size());
            // Sent directly instead of through answer, because a controller without an alarm may
            // reply with another status. The summary must then show null.
            const e2e::Response alarm = rig->request("GET", rig->uriPrefix() + path + "/alarm", "", {*viewer});
            if (alarm.status == 200) {
                EXPECT_EQ(str(e2e::bodyOf(alarm), "value.properties.state"), str(summary, entry + ".alarm.state"));
                EXPECT_EQ(str(e2e::bodyOf(alarm), "value.self.uri"), str(summary, entry + ".alarm.uri")) << self;
            } else {
                EXPECT_EQ("null", compact(at(summary, entry + ".alarm"))) << self;
            }
            // A drive group per array that carries a virtual drive, and one
            // per SSD cache, which the drive-group list does not show.
            if (object(summary, entry + ".driveGroup").Has("driveGroupCount")) {
                const json::Object groups = answer(path + "/driveGroups");
                const json::Object drives = answer(path + "/virtualDrives");
                // Each comparison adds 0 or 1. Groups with 2, 0 and 1 virtual drives and one drive
                // of a type other than NORMAL give 1 + 0 + 1 + 1 = 3.
                double carrying = 0;
                for (std::size_t g = 0; g < size(groups, "values"); ++g)
                    carrying += num(groups, "values." + std::to_string(g) + ".properties.virtualDriveCount") > 0;
                for (std::size_t d = 0; d < size(drives, "values"); ++d)
                    carrying += str(drives, "values." + std::to_string(d) + ".properties.type") != "NORMAL";
                EXPECT_EQ(carrying, num(summary, entry + ".driveGroup.driveGroupCount")) << self;
                EXPECT_EQ("", str(summary, entry + ".driveGroup.uri")) << self;
                // Counts the controllers whose drive groups were really compared, since the block
                // is skipped when the member is absent.
                ++counted;
            }
            // Foreign configurations are counted where the controller lists
            // foreign drives.
            EXPECT_EQ(num(properties, "physicalDevicesCount.disk.foreign") > 0,
                      num(summary, entry + ".foreignConfigCount") > 0)
                << self;
        }
    }
    EXPECT_GT(entries, 1u);
    // Requires at least two such comparisons, so the conditions above cannot quietly skip the
    // drive-group check altogether.
    EXPECT_GT(counted, 1u);
}

TEST_F(ServerSummary, EntriesKeepTheirMembersInOrderAndTheRouteNeedsASession)
{
    // The additional parameter must not change the answer or make the route refuse it.
    const json::Object summary = answer("/1.0/servers/0/summary?_=123");
    // The member order of an entry outside the optimal category. Comparing vectors makes a moved
    // member fail just like a missing one.
    std::vector<std::string> entry = {"productName",
                                      "ctrlId",
                                      "ctrlType",
                                      "subType",
                                      "driverVersion",
                                      "fwVersion",
                                      "alarm",
                                      "energyPackPresent",
                                      "serialNo",
                                      "sasAddress",
                                      "busId",
                                      "deviceId",
                                      "physicalDevices",
                                      "foreignConfigCount",
                                      "isConfigAllowed",
                                      "logical",
                                      "health",
                                      "storage",
                                      "jobs",
                                      "alerts",
                                      "driveGroup",
                                      "uri"};
    ASSERT_GT(size(summary, "controller.critical"), 0u);
    EXPECT_EQ(entry, names(object(summary, "controller.critical.0")));
    // Index 18 is the place of "jobs", so the new name lands between "storage" and "jobs". A
    // member added to the list before that point shifts the number.
    entry.insert(entry.begin() + 18, "unconfiguredPhysicalDiskCount");
    ASSERT_GT(size(summary, "controller.optimal"), 0u);
    EXPECT_EQ(entry, names(object(summary, "controller.optimal.0")));
    EXPECT_EQ((std::vector<std::string>{"self", "serverReport", "diagnostic", "operations", "foreign",
                                        "foreignSpareDisks", "eventhistory", "updateFirmware"}),
              names(object(summary, "controller.optimal.0.uri")));
    // This address comes without the server's URI prefix, unlike the firmware address checked
    // next.
    EXPECT_EQ("/1.0/servers/0/server/operations/REPORT", str(summary, "controller.optimal.0.uri.serverReport"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/controllers/firmwares", str(summary, "controller.optimal.0.uri.updateFirmware"));
    // No cookie is sent here, so the summary must be refused before anything is shown.
    EXPECT_EQ(401, rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/summary").status);
}

}  // namespace
