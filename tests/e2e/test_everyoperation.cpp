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

// The shipped topology's older controllers, before its Gen8 ones in the
// simulator's model.
const std::size_t OLDER_CONTROLLERS = 5;

// What running the first action promises.
enum class Promise {
    ONGOING,     // the descriptor's state leaves NOT-RUNNING
    GONE,        // the element the operation works on is no longer read
    DOWNLOAD,    // the answer names a file, and the file is served
    FLIPPED,     // the descriptor no longer allows the first action
    DONE,        // the answer's first status is success (rows that do not run here)
    SHOWS,       // a read shows the value the row names
    LOCATED,     // the simulated controller locates the element: no read shows a locate
};

// Where the operation runs.
enum class Runs {
    HERE,       // on the first element that allows it
    NOWHERE,    // no element of the shipped topology allows it (checked)
    ELSEWHERE,  // it needs a preparation of its own, which the reason names
};

// What a SHOWS row reads after the action: the path, the member by its
// JSON pointer and the value it holds, as JSON text; "+1" is one more
// than the member held before the action.
struct Shows {
    const char* path = nullptr;
    const char* pointer = nullptr;
    const char* value = nullptr;
};

// In a row's body, path and value: {action} the first action, {upon} the
// element the operation works on, {controller} its controller, {R} the
// controllers' list, {d:POINTER} a member of the descriptor and
// {e:POINTER} one of the element as it reads, {e:PATH#POINTER} one of what
// the path below the element reads (texts without their quotes).
struct Row {
    const char* key;  // the descriptor's route below /controllers/, ids as {id}, in lower case
    Runs runs;
    const char* body;  // HERE: the request
    Promise promise;
    bool reconfigures;  // the model starts over after it
    const char* reason;  // NOWHERE and ELSEWHERE: why
    const char* on = nullptr;  // HERE: the element to prefer, by a part of its path
    // HERE: the method and path that run the action, where they are not a
    // POST to the descriptor: the route a descriptor stands for
    const char* at = nullptr;
    Shows shows = {};
    // HERE: the simulator change that gives the action something to show,
    // or the element the capability to run it
    const char* prepare = nullptr;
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
    // gen8/0 mixes hard disks and solid-state drives: its free solid-state
    // drive 5 may then take a copy of its hard-disk array. gen8/1 has a free
    // hard disk (22) of the kind of virtual drive 4's array, which that
    // drive, alone in its array, may grow onto.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        nlohmann::json topology = nlohmann::json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["controllers"][e2e::FIRST_GEN8_PLACE][e2e::MEDIA_MIX] = true;
        topology["controllers"][e2e::FIRST_GEN8_PLACE + 1]["drives"].push_back(
            {{"deviceId", 22}, {"media", "HDD"}, {"interface", "SAS"}, {"blocks", 3907029168ull},
             {"serial", "SIMG82PD22"}, {"state", "unconfigured"}});
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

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
    // The member a read of the path holds at the pointer; null when there
    // is none.
    static nlohmann::json memberOf(const std::string& path, const char* pointer)
    {
        const nlohmann::json body = bodyOf(call("GET", path));
        const nlohmann::json::json_pointer at(pointer);
        return body.contains(at) ? body[at] : nlohmann::json();
    }
    // A row's text with its placeholders filled in for one descriptor.
    struct Filled {
        const Found& found;
        std::string upon;
        std::string operator()(const char* text) const
        {
            std::string out = text == nullptr ? "" : text;
            const std::string controller = std::regex_replace(upon, std::regex("(/controllers/gen[0-9]+/[0-9]+).*"), "$1");
            const std::string list = controller.substr(0, controller.rfind("/gen"));
            const std::vector<std::pair<std::string, std::function<std::string()>>> words = {
                {"{action}", [&] { return found.firstAction; }},
                {"{upon}", [&] { return upon; }},
                {"{controller}", [&] { return controller; }},
                {"{R}", [&] { return list; }},
            };
            for (const auto& word : words)
                for (std::size_t at = out.find(word.first); at != std::string::npos; at = out.find(word.first))
                    out.replace(at, word.first.size(), word.second());
            for (const char* kind : {"{d:", "{e:"}) {
                for (std::size_t at = out.find(kind); at != std::string::npos; at = out.find(kind)) {
                    const std::size_t end = out.find('}', at);
                    const std::string named = out.substr(at + 3, end - at - 3);
                    const std::size_t hash = named.find('#');
                    const std::string below = hash == std::string::npos ? "" : named.substr(0, hash);
                    const std::string pointer = hash == std::string::npos ? named : named.substr(hash + 1);
                    const nlohmann::json member = kind[1] == 'd' ? memberOf(found.uri, ("/value" + pointer).c_str())
                                                                 : memberOf(upon + below, pointer.c_str());
                    out.replace(at, end + 1 - at, member.is_string() ? member.get<std::string>() : member.dump());
                }
            }
            return out;
        }
    };
    // Whether the simulated controller has the locate of the drive or
    // virtual drive on; null when the model holds no such element. The
    // model lists the older controllers first, the Gen8 ones after them.
    static nlohmann::json locatedInModel(const std::string& upon)
    {
        std::smatch m;
        static const std::regex element("/controllers/gen(7|8)/([0-9]+)/(physicalDevices|virtualdrives)/([0-9]+)$",
                                        std::regex::icase);
        if (!std::regex_search(upon, m, element)) return nullptr;
        const nlohmann::json model = nlohmann::json::parse(sim("state"), nullptr, false);
        const std::size_t controller = std::stoul(m[2]) + (m[1] == "8" ? OLDER_CONTROLLERS : 0);
        if (model.is_discarded() || !model.contains("controllers") || controller >= model["controllers"].size())
            return nullptr;
        const bool drive = std::tolower(static_cast<unsigned char>(m[3].str()[0])) == 'p';
        const unsigned id = static_cast<unsigned>(std::stoul(m[4]));
        for (const nlohmann::json& e : model["controllers"][controller][drive ? "drives" : "virtualDrives"])
            if (e.value(drive ? "deviceId" : "targetId", ~0u) == id) return e.value("locate", false);
        return nullptr;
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
            std::vector<Found> candidates = listed->second;
            if (row.runs == Runs::HERE && row.prepare != nullptr) {
                // The change may allow what the topology does not: the
                // descriptors are read again after it.
                EXPECT_EQ(sim(row.prepare), "ok") << row.prepare;
                sim("settle");
                for (const std::string& c : elementUris("/1.0/servers/0/controllers"))
                    if (c.find("/" + generation + "/") != std::string::npos) {
                        EXPECT_EQ(call("POST", c + "/operations/refresh", "{}").status, 200) << c;
                    }
                for (Found& f : candidates) {
                    const nlohmann::json d = descriptor(f.uri);
                    const nlohmann::json::json_pointer first("/properties/isAllowed/0");
                    f.allowed = d.contains(first) && d[first] == true;
                }
            }
            const Found* runnable = nullptr;
            const auto preferred = [&row](const Found* f) {
                return row.on != nullptr && f->uri.find(row.on) != std::string::npos;
            };
            for (const Found& f : candidates)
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
                if (row.prepare != nullptr) startOver(generation);
                continue;
            }
            const std::string upon = runnable->uri.substr(0, runnable->uri.find("/operations/"));
            const Filled fill{*runnable, upon};
            const std::string body = fill(row.body);
            std::string verb = "POST", target = runnable->uri;
            if (row.at != nullptr) {
                const std::string at = fill(row.at);
                const std::size_t space = at.find(' ');
                verb = at.substr(0, space);
                target = space == std::string::npos ? runnable->uri : at.substr(space + 1);
            }
            nlohmann::json before;
            if (row.promise == Promise::SHOWS) before = memberOf(fill(row.shows.path), row.shows.pointer);
            const e2e::Response r = verb == "GET" ? call(verb, target) : call(verb, target, body);
            EXPECT_TRUE(r.status == 200 || r.status == 201 || r.status == 202)
                << verb << " " << target << " " << body << " -> " << r.status << " " << r.body;
            if (r.status >= 300) {
                if (row.reconfigures) startOver(generation);
                continue;
            }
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
                ADD_FAILURE() << "a row that runs reads back the state it leaves";
                break;
            case Promise::LOCATED:
                EXPECT_EQ(e2e::firstCode(e2e::bodyOf(r)), 0) << r.body;
                EXPECT_EQ(locatedInModel(upon), true) << upon;
                break;
            case Promise::SHOWS: {
                const std::string path = fill(row.shows.path);
                const nlohmann::json wanted = std::string(row.shows.value) == "+1"
                                                  ? nlohmann::json(before.is_number() ? before.get<double>() + 1 : -1)
                                                  : nlohmann::json::parse(fill(row.shows.value));
                // What a change shows was not there before it.
                if (verb != "GET") {
                    EXPECT_NE(before, wanted) << path << " " << row.shows.pointer;
                }
                EXPECT_TRUE(e2e::eventually([&] { return memberOf(path, row.shows.pointer) == wanted; }))
                    << path << " " << row.shows.pointer << ": " << memberOf(path, row.shows.pointer).dump()
                    << ", not " << wanted.dump() << " after " << r.body;
                break;
            }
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
const char* const DESTRUCTIVE = R"({"action": "{action}", "parameters": {"isDestructive": true}})";
const char* const COPYBACK =
    R"({"action": "{action}", "parameters": {"element": {"uri": "{d:/parameters/allowedElement/0/element/uri}"}}})";
const char* const RENAME = R"({"name": "renamed"})";
const char* const NONE = "";

const std::vector<Row> GEN7 = {
    // Controllers.
    {"gen7/{id}/operations/patrol-read", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    // An enabled schedule runs as many checks as the controller can.
    {"gen7/{id}/operations/consistency-check", Runs::HERE,
     R"({"action": "{action}", "parameters": {"mode": "AUTO", "maxConcurrency": 2, "interval": "DAILY"}})",
     Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{upon}/operations/CONSISTENCY-CHECK", "/value/parameters/maxConcurrency", "16"}},
    // A controller's configuration offers its clearing (the creation
    // routes add to it): no virtual drive is left.
    {"gen7/{id}/operations/configuration", Runs::HERE, PLAIN, Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{controller}/virtualdrives", "/count", "0"}},
    // The shipped controller caches one virtual drive; none are cached after.
    {"gen7/{id}/operations/tidewell", Runs::HERE, R"({"action": "{action}", "virtualDrives": []})", Promise::SHOWS,
     true, nullptr, nullptr, nullptr, {"{upon}/operations/TIDEWELL", "/value/parameters/virtualDrives", "[]"}},
    {"gen7/{id}/operations/fw-flash", Runs::ELSEWHERE, NONE, Promise::DONE, false,
     "flashes an uploaded image: the firmware flash tests upload one"},
    // The controller's link speed is set phy by phy.
    {"gen7/{id}/operations/link-speed", Runs::HERE, R"({"action": "{action}", "parameters": {"maxLinkSpeed": "6.0Gb"}})",
     Promise::SHOWS, true, nullptr, nullptr, "POST {upon}/phys/0/operations/LINK-SPEED",
     {"{upon}/phys/0", "/value/properties/maxLinkSpeed", R"("6.0Gb")"}},
    // The new personality is the controller's after a restart: until then
    // it is the pending request.
    {"gen7/{id}/operations/personality", Runs::HERE, R"({"action": "{action}", "parameters": {"mode": "JBOD"}})",
     Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{upon}/operations/PERSONALITY", "/value/parameters/pendingRequest", R"("JBOD")"}},
    {"gen7/{id}/operations/profile", Runs::HERE, R"({"action": "{action}", "parameters": {"id": 2}})", Promise::SHOWS,
     true, nullptr, nullptr, nullptr, {"{upon}/operations/PROFILE", "/value/parameters/pendingRequest", "2"}},
    {"gen7/{id}/operations/dfc-power-control", Runs::HERE,
     R"({"action": "POWER-OFF", "enclosureId": {e:/operations/DFC-POWER-CONTROL/info#/values/3/enclosureId}, "slotIndex": 3})", Promise::SHOWS, true, nullptr,
     nullptr, nullptr, {"{upon}/operations/DFC-POWER-CONTROL/info", "/values/3/currentState", R"("OFF")"}},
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
    {"gen7/{id}/energypack/operations/learn", Runs::HERE, PLAIN, Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{upon}", "/value/properties/status/detail/isLearnCycleActive", "true"}},
    // Drives.
    {"gen7/{id}/physicaldevices/{id}/operations/locate", Runs::HERE, LOCATE, Promise::LOCATED, false, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/clear", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/initialization", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/removal", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/spare", Runs::HERE, GLOBAL_SPARE, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/state-change", Runs::HERE,
     R"({"action": "{action}", "parameters": {"state": "OFFLINE"}})", Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{upon}", "/value/properties/state", R"("OFFLINE")"}},
    {"gen7/{id}/physicaldevices/{id}/operations/copyback", Runs::HERE, COPYBACK, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/physicaldevices/{id}/operations/erase", Runs::HERE,
     R"({"action": "{action}", "parameters": {"eraseType": "SIMPLE"}})", Promise::ONGOING, true, nullptr},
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
    {"gen7/{id}/virtualdrives/{id}/operations/locate", Runs::HERE, PLAIN, Promise::LOCATED, false, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/consistency-check", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/initialization", Runs::HERE, DESTRUCTIVE, Promise::ONGOING, true,
     nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/erase", Runs::HERE,
     R"({"action": "{action}", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})", Promise::ONGOING,
     true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/hide", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/unmap", Runs::HERE, PLAIN, Promise::SHOWS, true, nullptr, nullptr,
     nullptr, {"{upon}", "/value/properties/current/scsiUnmap", R"("ENABLED")"}},
    {"gen7/{id}/virtualdrives/{id}/operations/delete", Runs::HERE, GONE_QX, Promise::GONE, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/expansion", Runs::HERE,
     R"({"action": "{action}", "parameters": {"newSize": {"storage": {"512blocks": {d:/parameters/newSize/storage/512blocks}}}}})",
     Promise::ONGOING, true, nullptr},
    // Modifying a drive is writing its settings.
    {"gen7/{id}/virtualdrives/{id}/operations/modify", Runs::HERE, RENAME, Promise::SHOWS, true, nullptr, nullptr,
     "PUT {upon}", {"{upon}", "/value/properties/name", R"("renamed")"}},
    {"gen7/{id}/virtualdrives/{id}/operations/tidewell", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen7/{id}/virtualdrives/{id}/operations/background-consistency-check", Runs::NOWHERE, NONE, Promise::ONGOING,
     true, "no shipped drive runs its background initialisation"},
    // Drive groups.
    // Hiding a group offers both actions before and after; its drives are
    // hidden from the host.
    {"gen7/{id}/drivegroups/{id}/operations/hide", Runs::HERE, PLAIN, Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{e:/virtualDrives#/values/0/self/uri}", "/value/properties/current/accessPolicy", R"("HIDDEN")"}},
    // The shipped QX controller may mark drive groups transport ready.
    {"gen7/{id}/drivegroups/{id}/operations/transport-ready", Runs::HERE,
     R"({"action": "{action}", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})", Promise::SHOWS, true,
     nullptr, nullptr, nullptr, {"{upon}", "/value/properties/isTransportReady", "true"}},
    // Adding to a group is a new drive in its free space.
    {"gen7/{id}/drivegroups/{id}/operations/configuration", Runs::NOWHERE, NONE, Promise::DONE, true,
     "a group is added to by the creation request: its configuration offers nothing"},
    {"gen7/{id}/drivegroups/{id}/operations/migration", Runs::HERE,
     R"({"action": "{action}", "parameters": {"raidLevel": "5", "physicalDevices": ["{e:/value/properties/physicalDevices/0}", "{e:/value/properties/physicalDevices/1}", "{d:/parameters/physicalDevices/0}"]}})",
     Promise::ONGOING, true, nullptr, "driveGroups/2"},
    {"gen7/{id}/drivegroups/{id}/operations/protection", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped group's protection may be disabled"},
    {"gen7/{id}/drivegroups/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped group is of self-encrypting drives on a securing controller"},
};

const std::vector<Row> GEN8 = {
    // Controllers.
    {"gen8/{id}/operations/patrol-read", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    // An enabled schedule shows its interval.
    {"gen8/{id}/operations/consistency-check", Runs::HERE,
     R"({"action": "{action}", "parameters": {"mode": "ENABLED", "interval": "DAILY"}})", Promise::SHOWS, true,
     nullptr, nullptr, nullptr, {"{upon}/operations/CONSISTENCY-CHECK", "/value/parameters/intervalFrequency", "0"}},
    // A drive the power saving spun down spins up.
    {"gen8/{id}/operations/power-state", Runs::HERE,
     R"({"action": "{action}", "parameters": {"physicalDevices": ["{controller}/physicalDevices/4"]}})",
     Promise::SHOWS, true, nullptr, "gen8/0", nullptr,
     {"{upon}/operations/POWER-STATE", "/value/parameters/spunUpDrives/0", R"("{controller}/physicalDevices/4")"}, "pd 5 4 power=1"},
    {"gen8/{id}/operations/fw-flash", Runs::ELSEWHERE, NONE, Promise::DONE, false,
     "flashes an uploaded image: the Gen8 firmware flash tests upload one"},
    {"gen8/{id}/operations/security", Runs::NOWHERE, NONE, Promise::DONE, false,
     "no shipped Gen8 controller secures drives"},
    // Drives.
    {"gen8/{id}/physicaldevices/{id}/operations/locate", Runs::HERE, LOCATE, Promise::LOCATED, false, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/clear", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/removal", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/spare", Runs::HERE, GLOBAL_SPARE, Promise::FLIPPED, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/state-change", Runs::HERE,
     R"({"action": "{action}", "parameters": {"state": "OFFLINE"}})", Promise::SHOWS, true, nullptr, nullptr, nullptr,
     {"{upon}", "/value/properties/state", R"("OFFLINE")"}},
    {"gen8/{id}/physicaldevices/{id}/operations/copyback", Runs::HERE, COPYBACK, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/erase", Runs::HERE,
     R"({"action": "{action}", "parameters": {"eraseType": "SIMPLE"}})", Promise::ONGOING, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/nvme-reconfigure", Runs::HERE,
     R"({"action": "{action}", "parameters": {"reconfigOptions": [{"configuration": "NVME_512_PI_8", "ns": 1}]}})",
     Promise::ONGOING, true, nullptr},
    {"gen8/{id}/physicaldevices/{id}/operations/reprovision", Runs::HERE, DESTRUCTIVE, Promise::SHOWS, true, nullptr,
     nullptr, nullptr, {"{upon}", "/value/properties/security/isSecured", "false"}},
    // The simulated drives' PSID is "PSID" and the serial number; drive 10
    // of the second controller is secured.
    {"gen8/{id}/physicaldevices/{id}/operations/reprovision-by-psid", Runs::HERE,
     R"({"action": "{action}", "parameters": {"isDestructive": true, "verification": "PSID{e:/value/properties/serialNumber}"}})",
     Promise::SHOWS, true, nullptr, "gen8/1/physicalDevices/10", nullptr,
     {"{upon}", "/value/properties/security/isSecured", "false"}},
    {"gen8/{id}/physicaldevices/{id}/operations/security", Runs::HERE, PLAIN, Promise::FLIPPED, true, nullptr},
    // Viewing the groups a spare protects is reading its descriptor.
    {"gen8/{id}/physicaldevices/{id}/operations/spare-protected", Runs::HERE, NONE, Promise::SHOWS, false, nullptr,
     nullptr, "GET", {"{upon}/operations/SPARE-PROTECTED", "/value/parameters/driveGroups/0", R"("{controller}/driveGroups/0")"}},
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
    {"gen8/{id}/virtualdrives/{id}/operations/locate", Runs::HERE, PLAIN, Promise::LOCATED, false, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/consistency-check", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/initialization", Runs::HERE, PLAIN, Promise::ONGOING, true, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/delete", Runs::HERE, GONE_GEN8, Promise::GONE, true, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/erase", Runs::HERE,
     R"({"action": "{action}", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})", Promise::ONGOING, true,
     nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/expansion", Runs::HERE,
     R"({"action": "{action}", "parameters": {"addPhysicalDevices": {"physicalDevices": ["{d:/parameters/addPhysicalDevices/physicalDevices/0}"]}}})",
     Promise::ONGOING, true, nullptr},
    {"gen8/{id}/virtualdrives/{id}/operations/modify", Runs::HERE, RENAME, Promise::SHOWS, true, nullptr, nullptr,
     "PUT {upon}", {"{upon}", "/value/properties/name", R"("renamed")"}},
    {"gen8/{id}/virtualdrives/{id}/operations/background-consistency-check", Runs::NOWHERE, NONE, Promise::ONGOING,
     true, "no shipped Gen8 drive runs its background initialisation"},
    {"gen8/{id}/virtualdrives/{id}/operations/unmap", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 drive offers unmap"},
    {"gen8/{id}/virtualdrives/{id}/operations/unmap-writesame-unmap", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 drive offers unmap"},
    {"gen8/{id}/virtualdrives/{id}/operations/writesame-unmap", Runs::NOWHERE, NONE, Promise::DONE, true,
     "no shipped Gen8 drive offers unmap"},
    // Drive groups.
    {"gen8/{id}/drivegroups/{id}/operations/configuration", Runs::NOWHERE, NONE, Promise::DONE, true,
     "a group is added to by the creation request: its configuration offers nothing"},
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
