// An operation runs only where its own descriptor lets it, on the default
// topology (its clock moved by hand alone) through lighttpd: over every operation of one drive, one drive
// group and the controller of an older RAID controller, an IR controller
// and a Gen8 controller, each action the descriptor does not allow is
// refused by its POST with the simulator's model unchanged, and each it
// allows runs or is refused by the firmware for what the body lacks, never
// with a command the controller's library does not have. The descriptor is
// read again before each action, and the model started over after each
// action that changed it.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;

const std::string CONTROLLERS = "/1.0/servers/0/controllers/";

// The controller descriptors no operation list holds, below a controller.
const char* const OLDER_CONTROLLER_DESCRIPTORS[] = {
    "operations/PATROL-READ",      "operations/CONSISTENCY-CHECK", "operations/CONFIGURATION",
    "operations/LANE-SPEED",       "snapdump/operations/REPORT",   "dequeuelog/operations/REPORT",
    "pllog/operations/REPORT",     "ttylog/operations/REPORT",     "alarm/operations/STATE-CHANGE",
    "energypack/operations/LEARN", "energypack/operations/REPORT", "event/operations/REPORT",
};
const char* const GEN8_CONTROLLER_DESCRIPTORS[] = {
    "operations/CONSISTENCY-CHECK", "operations/PATROL-READ",
    "operations/SECURITY",          "operations/REPORT",
    "operations/PERSONALITY",       "operations/PINNED-CACHE",
    "operations/LINK-SPEED",        "operations/FACTORY-DEFAULTS",
    "operations/POWER-STATE",       "ttylog/operations/REPORT",
    "operations/FACTORY-REPURPOSE", "operations/FUNCTION-PROFILE",
    "operations/DFC-POWER-CONTROL", "energypack/operations/REPORT",
    "event/operations/REPORT",      "snapdump/operations/REPORT",
    "rttdump/operations/REPORT",    "configuration",
};
// The group descriptors no operation list holds, below a group.
const char* const GROUP_DESCRIPTORS[] = {"operations/CONFIGURATION", "operations/SECURITY", "operations/REPORT",
                                         "operations/MIGRATION", "operations/PROTECTION"};

// The bodies that ask an action with what it needs to run, by the
// operation's type and the action; any other action is asked bare.
const std::map<std::pair<std::string, std::string>, std::string> BODIES = {
    {{"ERASE", "START"}, R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
    {{"PATROL-READ", "SCHEDULE"}, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})"},
    {{"DELETE", "START"}, R"({"action": "START", "parameters": {"purgeCache": false}})"},
    {{"EXPANSION", "START"}, R"({"action": "START", "parameters": {"newSize": {"storage": {"value": 1, "unit": "GiB"}}}})"},
    {{"SPARE", "CREATE"}, R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"},
};

// The operation types whose POST lets a drive take data, by the kit's
// table of write routes: the last segment of each such operation's path.
std::set<std::string> operationsThatTakeData()
{
    std::set<std::string> types;
    for (const plugins::writeroutes::WriteRoute& row : plugins::writeroutes::WRITE_ROUTES) {
        const std::string path = row.path;
        const std::size_t at = path.rfind("/operations/");
        if (row.takes != plugins::writeroutes::Takes::NOTHING && at != std::string::npos)
            types.insert(path.substr(at + 12));
    }
    return types;
}

// One controller's walk: its path below /controllers/, one drive and one
// group, and the preparation the model needs first (a group of the
// drive), also after each start over. A walk of one element (a virtual
// drive in a running state, a free drive) reads neither the controller's
// descriptors nor a group's, and its element's state is made by the
// writes of "running", each a path below the controller and its body.
struct Walk {
    const char* controller;
    const char* drive;                // or nullptr
    const char* group;                // or nullptr
    const char* groupOfDrive;         // a creation body, or nullptr
    std::vector<std::string> events;  // what tells the command layer the model started over
    const char* virtualDrive = nullptr;
    std::vector<std::pair<std::string, std::string>> running = {};
    bool controllerOwn = true;
    // What the walk finds at least: descriptors, refusals and actions run.
    std::size_t leastFound = 20, leastRefused = 10, leastOffered = 6;
};

class DescriptorRules : public e2e::LoggedInTest<DescriptorRules> {
public:
    static constexpr const char* NAME = "descriptorrules";
    // A walk takes minutes on a busy machine: what runs (gen8/1's
    // expansion, what a walk starts) stays where it is meanwhile.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyOnAManualClock(folder);
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"}, 120000);
    }
    static json read(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        const json answer = r.status == 200 ? json::parse(r.body, nullptr, false) : json::object();
        return answer.is_object() ? answer : json::object();
    }
    // The model as the topology has it, the command layer told so, and
    // the walk's preparation made again.
    static void startOver(const Walk& w)
    {
        ASSERT_EQ(sim("reset"), "ok");
        for (const std::string& event : w.events) sim(event);
        sim("settle");
        EXPECT_EQ(call("POST", CONTROLLERS + w.controller + "/operations/refresh", "{}").status, 200);
        if (w.groupOfDrive != nullptr) {
            const e2e::Response made = call("POST", CONTROLLERS + w.controller + "/virtualdrives", w.groupOfDrive);
            ASSERT_EQ(made.status, 201) << made.body;
        }
        for (const auto& write : w.running) {
            const e2e::Response r = call("POST", CONTROLLERS + w.controller + "/" + write.first, write.second);
            ASSERT_EQ(r.status, 200) << write.first << " " << r.body;
        }
    }

    // Where each descriptor of the walk is read, by the address its POST
    // goes to ("self", without the prefix): its own address, or the one it
    // was found at where that is another.
    static std::map<std::string, std::string> descriptors(const Walk& w)
    {
        const std::string c = CONTROLLERS + w.controller;
        std::map<std::string, std::string> found;
        const auto take = [&](const json& d, const std::string& at) {
            if (!d.is_object() || !d.contains("self") || !d.value("properties", json::object()).contains("isAllowed"))
                return;
            const std::string self = d["self"].value("uri", "").substr(rig->uriPrefix().size());
            found.emplace(self, at.empty() ? self : at);
        };
        if (w.controllerOwn) {
            // The controller's own operations: the list holds its drives' too.
            const std::regex own("^" + c + "/([A-Za-z]+/)?operations/[^/]+$", std::regex::icase);
            for (const json& d : read(c + "/operations").value("values", json::array()))
                if (d.contains("self") &&
                    std::regex_match(d["self"].value("uri", "").substr(rig->uriPrefix().size()), own))
                    take(d, "");
            const bool gen8 = std::string(w.controller).rfind("gen8", 0) == 0;
            std::vector<std::string> tails;
            for (const char* tail : GEN8_CONTROLLER_DESCRIPTORS)
                if (gen8) tails.push_back(tail);
            for (const char* tail : OLDER_CONTROLLER_DESCRIPTORS)
                if (!gen8) tails.push_back(tail);
            for (const std::string& tail : tails) take(read(c + "/" + tail).value("value", json()), c + "/" + tail);
        }
        if (w.drive != nullptr) {
            const std::string drive = c + "/physicalDevices/" + w.drive;
            for (const json& d : read(drive + "/operations").value("values", json::array())) take(d, "");
            take(read(drive + "/operations/REPORT").value("value", json()), drive + "/operations/REPORT");
        }
        if (w.group != nullptr) {
            const std::string group = c + "/drivegroups/" + w.group;
            for (const json& d : read(group + "/operations").value("values", json::array())) take(d, "");
            for (const char* tail : GROUP_DESCRIPTORS)
                take(read(group + "/" + tail).value("value", json()), group + "/" + tail);
        }
        if (w.virtualDrive != nullptr) {
            const std::string vd = c + "/virtualdrives/" + w.virtualDrive;
            for (const json& d : read(vd + "/operations").value("values", json::array())) take(d, "");
            take(read(vd + "/operations/REPORT").value("value", json()), vd + "/operations/REPORT");
        }
        return found;
    }

    // Whether an answer holds the refusal of a command the library does
    // not have.
    static bool missingCommand(const std::string& body)
    {
        return body.find("The requested command is not supported at this time.") != std::string::npos;
    }

    // Whether the descriptor is one of an operation that a PUT of its
    // element runs, not a POST on its own address. (VIEW is the
    // descriptor's own answer, no POST either.)
    static bool changedByPut(const std::string& self)
    {
        return self.size() >= 18 && self.compare(self.size() - 18, 18, "/operations/MODIFY") == 0;
    }

    // Whether the descriptor is one of an action that runs at another
    // address than its own: an older controller's LINK-SPEED is set on
    // each phy, a firmware flash is an upload to the controller's
    // "fw-flash".
    static bool runElsewhere(const std::string& self)
    {
        static const std::regex elsewhere("^.*/controllers/gen7/[0-9]+/operations/(LINK-SPEED|FW-FLASH)$");
        return std::regex_match(self, elsewhere);
    }

    // Whether an answer holds the firmware's refusal of a command sent.
    static bool firmwareRefusal(const std::string& body)
    {
        return missingCommand(body) ||
               body.find("The specified device is in a state that doesn't support the requested command.") !=
                   std::string::npos;
    }

    // The simulator's number of a controller ("gen7/2" 2, "gen8/1" 6).
    static int simulated(const std::string& controller)
    {
        const std::size_t slash = controller.find('/');
        const int n = std::stoi(controller.substr(slash + 1));
        return controller.rfind("gen8", 0) == 0 ? 5 + n : n;
    }

    // The drives a descriptor offers to take data (a copy's target, an
    // expansion's or a migration's drives), by the device ids of their
    // addresses anywhere in its parameters.
    static void offeredDrives(const json& value, std::set<int>& ids)
    {
        static const std::regex drive("^.*/controllers/gen[78]/[0-9]+/physical[Dd]evices/([0-9]+)$");
        std::smatch m;
        if (value.is_string()) {
            const std::string text = value;
            if (std::regex_match(text, m, drive)) ids.insert(std::stoi(m[1]));
        } else if (value.is_structured()) {
            for (const json& v : value) offeredDrives(v, ids);
        }
    }

    // What keeps a drive from taking data, "" when nothing does: in the
    // simulator's model it must be present, unconfigured and idle, in no
    // array, spare or foreign configuration and not locked; by its own read
    // a disk, and of the kind of the drives of the element the descriptor
    // is upon.
    static std::string unfitness(const Walk& w, const json& dump, int id, const std::string& upon)
    {
        const json& c = dump["controllers"][simulated(w.controller)];
        const json* drive = nullptr;
        for (const json& d : c["drives"])
            if (d.value("deviceId", -1) == id) drive = &d;
        if (drive == nullptr) return "not in the model";
        if (!drive->value("present", false)) return "not present";
        if (drive->value("state", "") != "unconfigured") return "state " + drive->value("state", "");
        if (drive->value("foreign", false)) return "foreign";
        if (drive->value("security", "") == "locked") return "locked";
        if (!drive->value("operations", json::object()).empty()) return "busy";
        for (const json& a : c["arrays"])
            for (const json& m : a.value("drives", json::array()))
                if (m == id) return "a member";
        for (const json& s : c["spares"])
            if (s.value("deviceId", -1) == id) return "a spare";
        const std::string base = CONTROLLERS + w.controller + "/physicalDevices/";
        const json type = read(base + std::to_string(id))["value"]["properties"]["type"];
        if (!type.is_object()) return "no drive its controller lists";
        if (type.value("scsi", "") != "DISK") return "no disk: " + type.dump();
        // The kind of the element's drives: the drive itself, or the first
        // drive of a group or a virtual drive.
        json members = json::array();
        if (upon.find("/physicalDevices/") != std::string::npos || upon.find("/physicaldevices/") != std::string::npos) {
            members.push_back(json{{"uri", upon}});
        } else {
            members = read(upon.substr(rig->uriPrefix().size()) + "/physicalDevices").value("values", json::array());
        }
        for (const json& m : members) {
            const std::string uri = m.is_object() ? m.value("uri", m.value("self", json::object()).value("uri", ""))
                                                  : std::string();
            if (uri.empty()) continue;
            const json kind = read(uri.substr(rig->uriPrefix().size()))["value"]["properties"]["type"];
            if (!kind.is_object()) continue;
            if (kind.value("interface", "") != type.value("interface", "") ||
                kind.value("media", "") != type.value("media", ""))
                return "of another kind than " + uri + ": " + type.dump();
            break;
        }
        return "";
    }

    // Every drive each descriptor of the walk offers to take data may take it.
    static void offeredDrivesFit(const Walk& w, const std::map<std::string, std::string>& found)
    {
        const json dump = json::parse(sim("dump"));
        for (const auto& entry : found) {
            const json value = read(entry.second)["value"];
            // A drive some other operation lists (a power state's, say)
            // takes no data by it: the operations that put data on a drive
            // are those the kit's write-route table says take one.
            static const std::set<std::string> TAKE_DATA = operationsThatTakeData();
            if (TAKE_DATA.count(value.value("properties", json::object()).value("type", "")) == 0) continue;
            std::set<int> ids;
            offeredDrives(value.value("parameters", json::object()), ids);
            const std::string upon = value.value("upon", json::object()).value("uri", "");
            for (int id : ids) {
                const std::string why = unfitness(w, dump, id, upon);
                EXPECT_EQ(why, "") << entry.first << " offers drive " << id;
            }
        }
    }

    // Every device id the controller's model holds, listed or not, and an
    // id it does not hold: one whose GET answers no drive answers its
    // operation list as its GET does; each descriptor of one the GET
    // answers refuses every action it does not allow, before anything is
    // sent and with the model unchanged.
    static void walkDevices(const std::string& controller)
    {
        const json dump = json::parse(sim("dump"));
        std::vector<int> ids = {200};
        for (const json& d : dump["controllers"][simulated(controller)]["drives"]) ids.push_back(d["deviceId"]);
        const std::string base = CONTROLLERS + controller + "/physicalDevices/";
        for (int id : ids) {
            const std::string drive = base + std::to_string(id);
            SCOPED_TRACE(drive);
            const e2e::Response got = call("GET", drive);
            const e2e::Response list = call("GET", drive + "/operations");
            if (got.status != 200) {
                EXPECT_EQ(list.status, got.status) << list.body.substr(0, 300);
                EXPECT_EQ(e2e::firstCode(list), e2e::firstCode(got)) << list.body.substr(0, 300);
                continue;
            }
            const json before = model();
            const json answer = json::parse(list.body, nullptr, false);
            for (const json& d : answer.is_object() ? answer.value("values", json::array()) : json::array()) {
                const json& actions = d["properties"]["action"];
                const json& flags = d["properties"]["isAllowed"];
                const std::string self = d["self"].value("uri", "").substr(rig->uriPrefix().size());
                for (std::size_t i = 0; i < actions.size(); ++i) {
                    // One action with a choice of targets is allowed where any is.
                    bool allowed = false;
                    if (flags.size() == actions.size()) allowed = flags[i] == true;
                    else
                        for (const json& f : flags) allowed = allowed || f == true;
                    if (allowed) continue;
                    const std::string action = actions[i];
                    const auto body = BODIES.find({d["properties"].value("type", ""), action});
                    const e2e::Response r =
                        call("POST", self, body != BODIES.end() ? body->second : R"({"action": ")" + action + "\"}");
                    EXPECT_GE(r.status, 400) << self << " " << action << " not allowed, but run: " << r.body.substr(0, 300);
                    EXPECT_FALSE(firmwareRefusal(r.body)) << self << " " << action << " not allowed, but sent";
                }
            }
            for (const std::string& c : changedSince(before)) ADD_FAILURE() << "not allowed, but changed " << c;
        }
    }

    static void walk(const Walk& w)
    {
        startOver(w);
        const std::map<std::string, std::string> found = descriptors(w);
        offeredDrivesFit(w, found);
        // A drive, a group and the controller each give some.
        EXPECT_GT(found.size(), w.leastFound);
        std::size_t refused = 0, offered = 0;
        for (const auto& entry : found) {
            const std::string& self = entry.first;
            const json first = read(entry.second)["value"];
            const json& actions = first["properties"]["action"];
            for (std::size_t i = 0; i < actions.size(); ++i) {
                const std::string action = actions[i];
                SCOPED_TRACE(self + " " + action);
                // An operation of one action with a choice of targets (the
                // states of a drive, a controller's personalities) allows
                // it where it allows any of them.
                const json flags = read(entry.second)["value"]["properties"]["isAllowed"];
                bool allowed = false;
                if (flags.size() == actions.size()) {
                    allowed = flags[i] == true;
                } else if (actions.size() == 1) {
                    for (const json& f : flags) allowed = allowed || f == true;
                } else {
                    ADD_FAILURE() << "no isAllowed for each action: " << flags.dump();
                    continue;
                }
                const auto body = BODIES.find({first["properties"].value("type", ""), action});
                const json before = model();
                const e2e::Response r =
                    call("POST", self, body != BODIES.end() ? body->second : R"({"action": ")" + action + "\"}");
                const std::vector<std::string> changed = changedSince(before);
                // Every action a descriptor lists is a word its POST
                // takes, allowed now or not; an operation changed by a PUT
                // of its element has no POST.
                if (!changedByPut(self) && action != "VIEW") {
                    EXPECT_EQ(r.body.find(R"(The member \"action\" holds a value the route does not take.)"),
                              std::string::npos)
                        << r.status << " " << r.body;
                }
                if (allowed) {
                    ++offered;
                    EXPECT_FALSE(r.status >= 500 && missingCommand(r.body)) << r.status << " " << r.body;
                    // An action offered is one a route on the
                    // descriptor's address runs.
                    if (!changedByPut(self) && !runElsewhere(self) && action != "VIEW") {
                        EXPECT_NE(r.status, 404) << "offered, but no route: " << r.body.substr(0, 300);
                        EXPECT_NE(r.status, 405) << "offered, but no route: " << r.body.substr(0, 300);
                    }
                } else {
                    ++refused;
                    EXPECT_GE(r.status, 400) << "not allowed, but run: " << r.body.substr(0, 300);
                    // Refused with the descriptor's reason before anything
                    // is sent, not by the firmware.
                    EXPECT_FALSE(firmwareRefusal(r.body)) << "not allowed, but sent: " << r.body.substr(0, 300);
                    for (const std::string& c : changed) ADD_FAILURE() << "not allowed, but changed " << c;
                }
                if (!changed.empty()) startOver(w);
            }
        }
        EXPECT_GT(refused, w.leastRefused);
        EXPECT_GE(offered, w.leastOffered);
    }
};

// Drive 13 is free, group 0 holds the system drive.
TEST_F(DescriptorRules, AnOlderRaidControllerRunsOnlyWhatItsDescriptorsAllow)
{
    walk({"gen7/0", "13", "0", nullptr, {"event 0 308"}});
}

// The IR library has no patrol read and no erase: the descriptors offer
// neither.
TEST_F(DescriptorRules, AnIrControllerOffersOnlyWhatItsLibraryRuns)
{
    walk({"gen7/3", "4", "0", nullptr, {"event 3 308"}});
}

// A group of one secure-capable drive on a controller that secures none:
// its SECURITY is not allowed, and its POST is refused.
TEST_F(DescriptorRules, AGen8ControllerRunsOnlyWhatItsDescriptorsAllow)
{
    const std::string solo = R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" +
                             rig->uriPrefix() + CONTROLLERS +
                             R"(gen8/0/physicalDevices/5"], "spanDrives": [1]}, "virtualDrives": [{"name": "solo", )"
                             R"("size": {"storage": {"value": 10, "unit": "GiB"}}}]}]})";
    walk({"gen8/0", "5", "1", solo.c_str(), {"event 5 14"}});
    // The group the walk looked at is the drive's own.
    const json group = read(CONTROLLERS + "gen8/0/drivegroups/1/operations/SECURITY");
    EXPECT_EQ(group["value"]["properties"]["isAllowed"], json::array({false})) << group.dump();
}

// Every drive group of an older RAID controller and of a Gen8 one, the SSD
// cache's and the system drive's among them: each of its operations runs
// only as its descriptor allows.
TEST_F(DescriptorRules, EveryDriveGroupRunsOnlyWhatItsDescriptorsAllow)
{
    const struct {
        const char* controller;
        const char* event;
    } controllers[] = {{"gen7/0", "event 0 308"}, {"gen8/1", "event 6 14"}};
    for (const auto& c : controllers) {
        std::vector<std::string> groups;
        for (const json& g : read(CONTROLLERS + c.controller + "/drivegroups").value("values", json::array())) {
            const std::string uri = g.is_object() ? g.value("uri", g.value("self", json::object()).value("uri", ""))
                                                  : std::string();
            // A foreign group is reached by its own link, not walked here.
            if (!uri.empty() && uri.find('?') == std::string::npos) groups.push_back(uri.substr(uri.rfind('/') + 1));
        }
        EXPECT_GE(groups.size(), 3u) << c.controller;
        for (const std::string& group : groups) {
            SCOPED_TRACE(std::string(c.controller) + " group " + group);
            Walk w{c.controller, nullptr, group.c_str(), nullptr, {c.event}};
            w.controllerOwn = false;
            w.leastFound = 2;
            w.leastRefused = 0;
            w.leastOffered = 0;
            walk(w);
        }
    }
}

// A virtual drive in a running state: each operation the state holds back
// is refused, the running one's own actions only as its state allows.
// Drive 5 is erased, drive 1 initialised, drive 3 checked.
TEST_F(DescriptorRules, AnOlderVirtualDriveInARunningStateRunsOnlyWhatItsDescriptorsAllow)
{
    const struct {
        const char* virtualDrive;
        const char* path;
        const char* body;
    } states[] = {
        {"5", "virtualdrives/5/operations/ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"1", "virtualdrives/1/operations/INITIALIZATION",
         R"({"action": "START", "parameters": {"isDestructive": true}})"},
        {"3", "virtualdrives/3/operations/CONSISTENCY-CHECK", R"({"action": "START"})"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.path);
        Walk w{"gen7/0", nullptr, nullptr, nullptr, {"event 0 308"}};
        w.virtualDrive = state.virtualDrive;
        w.running = {{state.path, state.body}};
        w.controllerOwn = false;
        w.leastFound = 8;
        w.leastRefused = 5;
        w.leastOffered = 1;
        walk(w);
    }
}

// A member of a mirror of hard disks and a RAID 6 of them beside solid-state,
// NVMe, locked and foreign drives, a tape and an enclosure device: their
// copy targets and expansion drives are only free disks of their kind.
TEST_F(DescriptorRules, AGen8DriveAndVirtualDriveOfferOnlyDrivesThatMayTakeData)
{
    Walk w{"gen8/1", "13", nullptr, nullptr, {"event 6 14"}};
    w.virtualDrive = "4";
    w.controllerOwn = false;
    w.leastFound = 8;
    w.leastRefused = 3;
    w.leastOffered = 1;
    walk(w);
}

// A software-RAID controller pauses no check; its drive's check runs.
TEST_F(DescriptorRules, ASoftwareRaidVirtualDriveInACheckRunsOnlyWhatItsDescriptorsAllow)
{
    Walk w{"gen7/1", nullptr, nullptr, nullptr, {}};
    w.virtualDrive = "0";
    w.running = {{"virtualdrives/0/operations/CONSISTENCY-CHECK", R"({"action": "START"})"}};
    w.controllerOwn = false;
    w.leastFound = 4;
    w.leastRefused = 3;
    w.leastOffered = 1;
    walk(w);
}

// A Gen8 virtual drive while it is erased and while it is checked.
TEST_F(DescriptorRules, AGen8VirtualDriveInARunningStateRunsOnlyWhatItsDescriptorsAllow)
{
    const struct {
        const char* path;
        const char* body;
    } states[] = {
        {"virtualdrives/1/operations/ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"virtualdrives/1/operations/CONSISTENCY-CHECK", R"({"action": "START"})"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.path);
        Walk w{"gen8/0", nullptr, nullptr, nullptr, {"event 5 14"}};
        w.virtualDrive = "1";
        w.running = {{state.path, state.body}};
        w.controllerOwn = false;
        w.leastFound = 8;
        w.leastRefused = 5;
        w.leastOffered = 1;
        walk(w);
    }
}

// Every device of an older RAID controller, an IT controller and a Gen8
// controller, and an id none of them holds: the enclosure devices they list
// beside their drives are reached by no operation.
TEST_F(DescriptorRules, EveryDeviceAControllerHoldsRunsOnlyWhatItsDescriptorsAllow)
{
    for (const auto& c : {std::make_pair("gen7/0", "event 0 308"), std::make_pair("gen7/2", "event 2 308"),
                          std::make_pair("gen8/1", "event 6 14")}) {
        SCOPED_TRACE(c.first);
        startOver({c.first, nullptr, nullptr, nullptr, {c.second}});
        walkDevices(c.first);
    }
}

// Free drives of an IT and an IR controller that their libraries make no
// spare of: SPARE CREATE is not allowed, and its POST makes none.
TEST_F(DescriptorRules, AFreeDriveOfAnItOrIrControllerBecomesNoSpareItsDescriptorRefuses)
{
    const struct {
        const char* controller;
        const char* drive;
        const char* event;
    } drives[] = {{"gen7/2", "3", "event 2 308"}, {"gen7/2", "10", "event 2 308"}, {"gen7/3", "9", "event 3 308"}};
    for (const auto& d : drives) {
        SCOPED_TRACE(std::string(d.controller) + " " + d.drive);
        const std::string spare = CONTROLLERS + d.controller + "/physicalDevices/" + d.drive + "/operations/SPARE";
        Walk w{d.controller, d.drive, nullptr, nullptr, {d.event}};
        w.controllerOwn = false;
        w.leastFound = 1;
        w.leastRefused = 1;
        w.leastOffered = 0;
        walk(w);
        EXPECT_EQ(read(spare)["value"]["properties"]["isAllowed"][0], false);
    }
}

}  // namespace
