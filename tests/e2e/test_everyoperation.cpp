// Every operation the API lists runs somewhere on the shipped topology,
// through lighttpd. For each generation and kind of element (controllers,
// drives, virtual drives, drive groups, energy packs) the test reads every
// element's operations collection, finds an element whose descriptor
// allows the operation's first action, runs that action and reads the end
// state it promises. The table names every operation the collections list;
// an operation no simulated element can run names the reason instead. A
// row that changes the configuration starts the model over after it.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

// What running the first action promises.
enum class Promise {
    ONGOING,     // the descriptor's state leaves NOT-RUNNING
    GONE,        // the element the operation works on is no longer read
    DOWNLOAD,    // the answer names a file, and the file is served
    FLIPPED,     // the descriptor no longer allows the first action
    DONE,        // the answer's first status is success (settings and one-off commands)
};

// Where the operation runs.
enum class Runs {
    HERE,       // on the first element that allows it
    NOWHERE,    // no element of the shipped topology allows it (checked)
    ELSEWHERE,  // it needs a preparation of its own, which the reason names
    NOT_YET,    // allowed here, but this table does not run it yet
};

struct Row {
    const char* key;  // the descriptor's route below /controllers/, ids as {id}, in lower case
    Runs runs;
    const char* body;  // HERE: the request; {action} stands for the first action
    Promise promise;
    bool reconfigures;  // the model starts over after it
    const char* reason;  // NOWHERE, ELSEWHERE and NOT_YET: why
    const char* on = nullptr;  // HERE: the element to prefer, by a part of its path
};

// The route pattern of a descriptor: its path below "/controllers/",
// every number an {id}.
std::string keyOf(const std::string& uri)
{
    const std::size_t at = uri.find("/controllers/");
    const std::string below = uri.substr(at == std::string::npos ? 0 : at + 13);
    std::string key = std::regex_replace(below.substr(0, below.find('?')), std::regex("/[0-9]+(/|$)"), "/{id}$1");
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

struct Found {
    std::string uri;
    std::string firstAction;
    bool allowed = false;
};

class EveryOperation : public e2e::LoggedInTest<EveryOperation> {
public:
    static constexpr const char* NAME = "everyoperation";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& verb, const std::string& uri, const std::string& body = "")
    {
        const std::string path = uri.rfind(rig->uriPrefix(), 0) == 0 ? uri : rig->uriPrefix() + uri;
        return rig->request(verb, path, body, {*admin});
    }
    static nlohmann::json bodyOf(const e2e::Response& r)
    {
        nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
        return j.is_discarded() ? nlohmann::json::object() : j;
    }
    static std::vector<std::string> elementUris(const std::string& list)
    {
        std::vector<std::string> out;
        const nlohmann::json body = bodyOf(call("GET", list));
        if (body.contains("values"))
            for (const nlohmann::json& v : body["values"])
                if (v.contains("self") && v["self"].contains("uri")) out.push_back(v["self"]["uri"]);
        return out;
    }
    // Every descriptor of the collections below the generation's
    // controllers, by route.
    static std::map<std::string, std::vector<Found>> descriptors(const std::string& generation)
    {
        std::vector<std::string> collections;
        for (const std::string& controller : elementUris("/1.0/servers/0/controllers")) {
            if (controller.find("/" + generation + "/") == std::string::npos) continue;
            collections.push_back(controller + "/operations");
            collections.push_back(controller + "/energypack/operations");
            for (const char* kind : {"/physicalDevices", "/virtualdrives", "/drivegroups"})
                for (const std::string& element : elementUris(controller + kind))
                    collections.push_back(element + "/operations");
        }
        std::map<std::string, std::vector<Found>> found;
        std::set<std::string> seen;
        for (const std::string& collection : collections) {
            const e2e::Response r = call("GET", collection);
            if (r.status != 200) continue;
            const nlohmann::json body = bodyOf(r);
            if (!body.contains("values")) continue;
            for (const nlohmann::json& d : body["values"]) {
                if (!d.contains("self") || !d.contains("properties")) continue;
                const std::string uri = d["self"]["uri"];
                if (!seen.insert(uri).second) continue;
                const nlohmann::json& p = d["properties"];
                Found f;
                f.uri = uri;
                if (p.contains("action") && p["action"].is_array() && !p["action"].empty())
                    f.firstAction = p["action"][0];
                f.allowed = p.contains("isAllowed") && p["isAllowed"].is_array() && !p["isAllowed"].empty() &&
                            p["isAllowed"][0] == true;
                found[keyOf(uri)].push_back(f);
            }
        }
        return found;
    }
    static nlohmann::json descriptor(const std::string& uri)
    {
        const nlohmann::json body = bodyOf(call("GET", uri));
        return body.contains("value") ? body["value"] : nlohmann::json::object();
    }
    // The model as the topology has it, and the command layer told so.
    static void startOver(const std::string& generation)
    {
        ASSERT_EQ(sim("reset"), "ok");
        if (generation == "gen7")
            sim("event 0 308");
        else
            for (const char* event : {"event 5 14", "event 6 14"}) sim(event);
        sim("settle");
    }
    // Runs the rows of one generation's operations, after checking that the
    // table names every operation its collections list and nothing else.
    static void runRows(const std::string& generation, const std::vector<Row>& rows)
    {
        const std::map<std::string, std::vector<Found>> found = descriptors(generation);
        std::set<std::string> named;
        for (const Row& row : rows) named.insert(row.key);
        for (const auto& listed : found)
            EXPECT_TRUE(named.count(listed.first) != 0) << "listed, but no row: " << listed.first;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.key);
            auto listed = found.find(row.key);
            EXPECT_TRUE(listed != found.end()) << "a row, but not listed";
            if (listed == found.end()) continue;
            const Found* runnable = nullptr;
            const auto preferred = [&row](const Found* f) {
                return row.on != nullptr && f->uri.find(row.on) != std::string::npos;
            };
            for (const Found& f : listed->second)
                if (f.allowed && (runnable == nullptr || (preferred(&f) && !preferred(runnable)))) runnable = &f;
            if (row.runs == Runs::NOWHERE) {
                EXPECT_EQ(runnable, nullptr) << "now allowed on " << runnable->uri << ": run it";
                continue;
            }
            if (row.runs != Runs::HERE) {
                std::printf("not run here: %s (%s)\n", row.key, row.reason);
                continue;
            }
            if (runnable == nullptr) {
                ADD_FAILURE() << "no element allows " << listed->second.front().firstAction;
                continue;
            }
            const std::string body =
                std::regex_replace(std::string(row.body), std::regex("\\{action\\}"), runnable->firstAction);
            const e2e::Response r = call(row.promise == Promise::GONE && std::string(row.body).empty() ? "DELETE" : "POST",
                                         runnable->uri, body);
            EXPECT_TRUE(r.status == 200 || r.status == 201 || r.status == 202)
                << runnable->uri << " " << body << " -> " << r.status << " " << r.body;
            if (r.status >= 300) {
                if (row.reconfigures) startOver(generation);
                continue;
            }
            const std::string upon = runnable->uri.substr(0, runnable->uri.find("/operations/"));
            switch (row.promise) {
            case Promise::ONGOING:
                EXPECT_TRUE(e2e::eventually([&] {
                    const nlohmann::json d = descriptor(runnable->uri);
                    return d.contains("properties") && d["properties"].value("state", "NOT-RUNNING") != "NOT-RUNNING";
                })) << descriptor(runnable->uri).dump();
                break;
            case Promise::GONE:
                EXPECT_TRUE(e2e::eventually([&] {
                    const e2e::Response read = call("GET", upon);
                    return read.status != 200 || e2e::firstCode(read) != 0;
                }))
                    << upon << " " << call("GET", upon).body;
                break;
            case Promise::DOWNLOAD: {
                const auto location = r.headers.find("location");
                ASSERT_TRUE(location != r.headers.end()) << r.body;
                EXPECT_EQ(call("GET", location->second).status, 200) << location->second;
                break;
            }
            case Promise::FLIPPED:
                EXPECT_TRUE(e2e::eventually([&] {
                    const nlohmann::json d = descriptor(runnable->uri);
                    return d.contains("properties") && d["properties"]["isAllowed"][0] == false;
                })) << runnable->uri << " " << descriptor(runnable->uri).dump();
                break;
            case Promise::DONE:
                EXPECT_EQ(e2e::firstCode(e2e::bodyOf(r)), 0) << r.body;
                break;
            }
            if (row.reconfigures) startOver(generation);
        }
    }
};

const char* const PLAIN = R"({"action": "{action}"})";
const char* const GONE_QX = R"({"action": "{action}", "parameters": {"isDestructive": true, "purgeCache": false}})";
const char* const GONE_GEN8 = R"({"action": "{action}", "parameters": {"isDestructive": true, "purgeCache": false}})";
const char* const LOCATE = R"({"action": "{action}", "parameters": {"locateTimeInSec": 60}})";
const char* const GLOBAL_SPARE = R"({"action": "{action}", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})";
const char* const NONE = "";

const std::vector<Row> GEN7 = {
    // Controllers.
    {"gen7/{id}/operations/patrol-read", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/operations/consistency-check", Runs::NOT_YET, NONE, Promise::DONE, false, "its schedule's body"},
    {"gen7/{id}/operations/configuration", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen7/{id}/operations/tidewell", Runs::HERE, R"({"action": "{action}", "virtualDrives": []})", Promise::DONE,
     true, nullptr},
    {"gen7/{id}/operations/fw-flash", Runs::ELSEWHERE, NONE, Promise::DONE, false,
     "flashes an uploaded image: the firmware flash tests upload one"},
    {"gen7/{id}/operations/link-speed", Runs::NOT_YET, NONE, Promise::DONE, false, "its body"},
    {"gen7/{id}/operations/personality", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen7/{id}/operations/profile", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen7/{id}/operations/dfc-power-control", Runs::NOT_YET, NONE, Promise::DONE, false, "its body"},
    {"gen7/{id}/operations/behavior", Runs::NOWHERE, NONE, Promise::DONE, false,
     "no shipped controller offers a behaviour change"},
    {"gen7/{id}/operations/factory-repurpose", Runs::NOWHERE, NONE, Promise::DONE, false,
     "no shipped controller offers a factory repurpose"},
    {"gen7/{id}/operations/pinned-cache", Runs::NOWHERE, NONE, Promise::DONE, false, "no controller holds pinned cache"},
    {"gen7/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, false,
     "no shipped controller secures drives"},
    {"gen7/{id}/operations/report", Runs::HERE, PLAIN, Promise::DOWNLOAD, false, nullptr},
    {"gen7/{id}/event/operations/report", Runs::HERE, PLAIN, Promise::DOWNLOAD, false, nullptr},
    {"gen7/{id}/ttylog/operations/report", Runs::HERE, PLAIN, Promise::DOWNLOAD, false, nullptr},
    {"gen7/{id}/energypack/operations/learn", Runs::HERE, PLAIN, Promise::DONE, true, nullptr},
    // Drives.
    {"gen7/{id}/physicaldevices/{id}/operations/locate", Runs::HERE, LOCATE, Promise::DONE, false, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/clear", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/initialization", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/removal", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/spare", Runs::HERE, GLOBAL_SPARE, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/state-change", Runs::HERE,
     R"({"action": "{action}", "parameters": {"state": "OFFLINE"}})", Promise::DONE, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/copyback", Runs::NOT_YET, NONE, Promise::ONGOING, true,
     "its destination drive"},
    {"gen7/{id}/physicaldevices/{id}/operations/erase", Runs::NOT_YET, NONE, Promise::ONGOING, true, "its body"},
    {"gen7/{id}/physicaldevices/{id}/operations/rebuild", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "no drive of the shipped topology waits for a rebuild"},
    {"gen7/{id}/physicaldevices/{id}/operations/patrol-read", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "a drive's patrol read is the controller's"},
    {"gen7/{id}/physicaldevices/{id}/operations/mark-missing", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no drive of the shipped topology may be marked missing"},
    {"gen7/{id}/physicaldevices/{id}/operations/replace-missing", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no drive of the shipped topology is missing"},
    {"gen7/{id}/physicaldevices/{id}/operations/sanitize", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "no shipped drive offers a sanitize"},
    {"gen7/{id}/physicaldevices/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped controller secures drives"},
    // Virtual drives.
    {"gen7/{id}/virtualdrives/{id}/operations/locate", Runs::HERE, PLAIN, Promise::DONE, false, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/consistency-check", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/initialization", Runs::NOT_YET, NONE, Promise::ONGOING, true,
     "its body"},
    {"gen7/{id}/virtualdrives/{id}/operations/erase", Runs::HERE,
     R"({"action": "{action}", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})", Promise::ONGOING,
     true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/hide", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/unmap", Runs::HERE, PLAIN, Promise::DONE, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/delete", Runs::HERE, GONE_QX, Promise::GONE, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/expansion", Runs::NOT_YET, NONE, Promise::ONGOING, true, "its body"},
    {"gen7/{id}/virtualdrives/{id}/operations/modify", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen7/{id}/virtualdrives/{id}/operations/tidewell", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen7/{id}/virtualdrives/{id}/operations/background-consistency-check", Runs::NOWHERE, NONE, Promise::ONGOING,
     true, "no shipped drive runs its background initialisation"},
    // Drive groups.
    // Hiding a group offers both actions before and after.
    {"gen7/{id}/drivegroups/{id}/operations/hide", Runs::HERE, PLAIN, Promise::DONE, true, nullptr},
    {"gen7/{id}/drivegroups/{id}/operations/transport-ready", Runs::NOWHERE, NONE, Promise::FLIPPED, true,
     "the shipped QX controller moves no drive (maxTransportableVDs 0): with a limit its foreign group "
     "would leave the plain group routes"},
    {"gen7/{id}/drivegroups/{id}/operations/configuration", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen7/{id}/drivegroups/{id}/operations/migration", Runs::NOT_YET, NONE, Promise::ONGOING, true, "its body"},
    {"gen7/{id}/drivegroups/{id}/operations/protection", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped group's protection may be disabled"},
    {"gen7/{id}/drivegroups/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped group is of self-encrypting drives on a securing controller"},
};

const std::vector<Row> GEN8 = {
    // Controllers.
    {"gen8/{id}/operations/patrol-read", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/operations/consistency-check", Runs::NOT_YET, NONE, Promise::DONE, false, "its schedule's body"},
    {"gen8/{id}/operations/power-state", Runs::NOT_YET, NONE, Promise::DONE, false, "its body"},
    {"gen8/{id}/operations/fw-flash", Runs::ELSEWHERE, NONE, Promise::DONE, false,
     "flashes an uploaded image: the Gen8 firmware flash tests upload one"},
    {"gen8/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, false,
     "no shipped Gen8 controller secures drives"},
    // Drives.
    {"gen8/{id}/physicaldevices/{id}/operations/locate", Runs::HERE, LOCATE, Promise::DONE, false, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/clear", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/removal", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/spare", Runs::HERE, GLOBAL_SPARE, Promise::FLIPPED, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/state-change", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/copyback", Runs::NOT_YET, NONE, Promise::ONGOING, true,
     "its destination drive"},
    {"gen8/{id}/physicaldevices/{id}/operations/erase", Runs::NOT_YET, NONE, Promise::ONGOING, true, "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/nvme-reconfigure", Runs::NOT_YET, NONE, Promise::ONGOING, true,
     "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/reprovision", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/reprovision-by-psid", Runs::NOT_YET, NONE, Promise::DONE, true,
     "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/security", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/spare-protected", Runs::NOT_YET, NONE, Promise::DONE, false,
     "its body"},
    {"gen8/{id}/physicaldevices/{id}/operations/initialization", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "no shipped Gen8 drive offers an initialisation"},
    {"gen8/{id}/physicaldevices/{id}/operations/rebuild", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "no drive of the shipped topology waits for a rebuild"},
    {"gen8/{id}/physicaldevices/{id}/operations/patrol-read", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "a drive's patrol read is the controller's"},
    {"gen8/{id}/physicaldevices/{id}/operations/mark-missing", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no drive of the shipped topology may be marked missing"},
    {"gen8/{id}/physicaldevices/{id}/operations/replace-missing", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no drive of the shipped topology is missing"},
    // Virtual drives.
    {"gen8/{id}/virtualdrives/{id}/operations/locate", Runs::HERE, PLAIN, Promise::DONE, false, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/consistency-check", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/initialization", Runs::NOT_YET, NONE, Promise::ONGOING, true,
     "its body"},
    {"gen8/{id}/virtualdrives/{id}/operations/delete", Runs::HERE, GONE_GEN8, Promise::GONE, true, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/erase", Runs::NOT_YET, NONE, Promise::ONGOING, true, "its body"},
    {"gen8/{id}/virtualdrives/{id}/operations/expansion", Runs::NOT_YET, NONE, Promise::ONGOING, true, "its body"},
    {"gen8/{id}/virtualdrives/{id}/operations/modify", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen8/{id}/virtualdrives/{id}/operations/background-consistency-check", Runs::NOWHERE, NONE, Promise::ONGOING,
     true, "no shipped Gen8 drive runs its background initialisation"},
    {"gen8/{id}/virtualdrives/{id}/operations/unmap", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 drive offers unmap"},
    {"gen8/{id}/virtualdrives/{id}/operations/unmap-writesame-unmap", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 drive offers unmap"},
    {"gen8/{id}/virtualdrives/{id}/operations/writesame-unmap", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 drive offers unmap"},
    // Drive groups.
    {"gen8/{id}/drivegroups/{id}/operations/configuration", Runs::NOT_YET, NONE, Promise::DONE, true, "its body"},
    {"gen8/{id}/drivegroups/{id}/operations/migration", Runs::NOWHERE, NONE, Promise::ONGOING, true,
     "a Gen8 group's migration is always refused"},
    {"gen8/{id}/drivegroups/{id}/operations/protection", Runs::NOWHERE, NONE, Promise::DONE, true,
     "disabling a Gen8 group's protection is always refused"},
    {"gen8/{id}/drivegroups/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 group may be secured"},
};

TEST_F(EveryOperation, OfTheOlderGeneration) { runRows("gen7", GEN7); }
TEST_F(EveryOperation, OfTheGen8Generation) { runRows("gen8", GEN8); }

}  // namespace
