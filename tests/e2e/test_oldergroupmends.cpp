// The older RAID controller of the default topology through lighttpd: the
// simple creation request builds only on the disk group it names, a
// request that builds nothing is refused before the controller is asked,
// every virtual drive links to the drive group the array scan puts it in,
// a group an import would bring is no group of the operations, the
// descriptors read their own scan whatever a body carries, and securing
// answers success only for what the descriptor allows.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;
using nlohmann::json;

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";

json parsed(const e2e::Response& r) { return json::parse(r.body, nullptr, false); }

// The drive ids of the model's arrays, and its virtual drives' target ids.
struct Configuration {
    std::set<unsigned> targets;
    std::vector<std::set<unsigned>> arrays;
};

class OlderGroups : public e2e::LoggedInTest<OlderGroups> {
public:
    static constexpr const char* NAME = "oldergroups";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    void TearDown() override
    {
        if (rig != nullptr) {
            EXPECT_EQ(sim("clear"), "ok");
        }
    }
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string& session = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body,
                            {session.empty() ? *admin : session, "Content-Type: application/json"});
    }
    static json model() { return json::parse(sim("state"))["controllers"][0]; }
    static Configuration configuration()
    {
        Configuration c;
        const json m = model();
        for (const json& v : m["virtualDrives"]) c.targets.insert(v["targetId"].get<unsigned>());
        for (const json& a : m["arrays"]) c.arrays.push_back(a["drives"].get<std::set<unsigned>>());
        return c;
    }
    // How many configuration additions the controller was sent.
    static std::size_t additionsSent()
    {
        std::istringstream in(e2e::readFile(*folder + "/trace.txt"));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("opcode=0x04020000") != std::string::npos;
        return n;
    }
    static std::string drive(unsigned id)
    {
        return rig->uriPrefix() + CONTROLLER + "/physicaldevices/" + std::to_string(id);
    }
};

std::string simple(const std::string& groupId, const std::string& perGroup = "1", const std::string& count = "1")
{
    return R"({"type": "SIMPLE", "parameters": [{"groupId": )" + groupId +
           R"(, "raidId": 0, "physicalDevicePerDriveGroup": )" + perGroup + R"(, "virtualDriveCount": )" + count +
           R"(, "size": {"value": 1, "unit": "GB"}}]})";
}

TEST_F(OlderGroups, TheSimpleRequestBuildsOnlyOnTheDiskGroupItNames)
{
    const json service = parsed(call("GET", CONTROLLER + "/configurationService"));
    const json& groups = service["value"]["properties"]["diskGroups"];
    ASSERT_TRUE(groups.is_array()) << service.dump();
    // A group id past 255 whose low byte is another group's, that one with
    // drives of its own: cut to 8 bits it would name the other group.
    std::map<unsigned, std::set<std::string>> pools;
    for (const json& g : groups) {
        std::set<std::string>& pool = pools[g["groupId"].get<unsigned>()];
        for (const json& d : g["physicalDevices"]) pool.insert(d["self"]["uri"]);
    }
    unsigned chosen = 0;
    for (const auto& high : pools)
        for (const auto& low : pools)
            if (chosen == 0 && high.first > 255 && low.first != high.first && (low.first & 0xFF) == (high.first & 0xFF) &&
                !low.second.empty() && high.second.size() < low.second.size())
                chosen = high.first;
    ASSERT_NE(chosen, 0u) << "no two groups of the service share a low byte: " << groups.dump();

    const Configuration before = configuration();
    const std::size_t sent = additionsSent();
    const e2e::Response made = call("POST", CONTROLLER + "/virtualdrives", simple(std::to_string(chosen)));
    const Configuration after = configuration();
    // Whatever was built lies on the named group's drives alone.
    for (const std::set<unsigned>& array : after.arrays) {
        bool old = false;
        for (const std::set<unsigned>& was : before.arrays) old = old || was == array;
        if (old) continue;
        for (unsigned id : array)
            EXPECT_EQ(pools[chosen].count(drive(id)), 1u) << "drive " << id << " is not of group " << chosen;
    }
    if (pools[chosen].empty()) {
        EXPECT_NE(made.status, 201) << made.body;
        EXPECT_EQ(after.targets, before.targets);
        EXPECT_EQ(additionsSent(), sent);
    }

    // Ids that are no whole number, and counts past 255, are refused, not cut.
    const struct {
        const char* name;
        std::string body;
    } refused[] = {
        {"fractional group id", simple("2.5")},
        {"negative group id", simple("-254")},
        {"group id as text", simple("\"2\"")},
        {"drives per group past 255", simple("2", "257")},
        {"groups past 255", simple("2", "1", "256")},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", CONTROLLER + "/virtualdrives", c.body);
        EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
        EXPECT_EQ(firstCode(r), 2) << c.name << " " << r.body;
    }
    EXPECT_EQ(configuration().targets, before.targets);
    EXPECT_EQ(additionsSent(), sent);
}

TEST_F(OlderGroups, ARequestThatBuildsNothingIsRefusedBeforeTheControllerIsAsked)
{
    const Configuration before = configuration();
    EXPECT_EQ(sim("trace clear"), "ok");
    for (const std::string& body :
         {std::string(R"({"parameters": [{"virtualDrives": [{"name": "nothing"}]}]})"),
          std::string(R"({"parameters": [{"driveGroup": {}, "virtualDrives": [{"name": "empty"}]}]})"),
          std::string(R"({"parameters": []})")}) {
        const e2e::Response r = call("POST", CONTROLLER + "/virtualdrives", body);
        EXPECT_EQ(r.status, 400) << body << " " << r.body;
        EXPECT_EQ(firstCode(r), 2) << body << " " << r.body;
    }
    // A group's members beside its place are no group: refused by the
    // first of them, which no route reads there.
    const e2e::Response beside =
        call("POST", CONTROLLER + "/virtualdrives",
             R"({"parameters": [{"raidLevel": "1", "physicalDevices": [")" + drive(13) + R"(", ")" + drive(23) +
                 R"("], "virtualDrives": [{"name": "nc-r1"}]}]})");
    EXPECT_EQ(beside.status, 400) << beside.body;
    EXPECT_EQ(firstCode(beside), 69633) << beside.body;
    // No addition went out.
    const std::string trace = e2e::readFile(*folder + "/trace.txt");
    EXPECT_EQ(trace.find("opcode=0x04020000"), std::string::npos) << trace;
    EXPECT_EQ(configuration().targets, before.targets);
}

// The scan's groups: their number and their drives' ids, native ones only.
std::map<std::string, std::set<unsigned>> scannedGroups(const json& scan)
{
    std::map<std::string, std::set<unsigned>> groups;
    for (const json& g : scan["driveGroup"]) {
        if (g.value("locality", "") == "FOREIGN") continue;
        std::set<unsigned>& drives = groups[g["displayValue"].get<std::string>()];
        for (const json& span : g["span"])
            for (const json& d : span["participatingDrives"]) drives.insert(d["deviceId"].get<unsigned>());
    }
    return groups;
}

TEST_F(OlderGroups, EveryVirtualDriveLinksToTheGroupTheScanPutsItIn)
{
    const auto check = [&](const std::string& when) {
        const json list = parsed(call("GET", CONTROLLER + "/virtualdrives"));
        ASSERT_TRUE(list["values"].is_array()) << list.dump();
        for (const json& v : list["values"]) {
            const std::string target = std::to_string(v["properties"]["targetId"].get<unsigned>());
            const json one = parsed(call("GET", CONTROLLER + "/virtualdrives/" + target));
            const json& links = one["value"]["uris"];
            if (!links.contains("driveGroup")) continue;
            const std::string link = links["driveGroup"];
            const std::string path = link.substr(rig->uriPrefix().size());
            // The group it names lists it among its virtual drives.
            const json drives = parsed(call("GET", path + "/virtualdrives"));
            bool listed = false;
            for (const json& d : drives.value("values", json::array()))
                listed = listed || d["properties"]["targetId"] == v["properties"]["targetId"];
            EXPECT_TRUE(listed) << when << ": virtual drive " << target << " links to " << link << " "
                                << drives.dump();
        }
    };
    check("default topology");

    // A new group on drives 13 and 23 is the scan's next group.
    const std::string body = R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" +
                             drive(13) + R"(", ")" + drive(23) + R"("], "spanDrives": [2]},
        "virtualDrives": [{"name": "linked", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    const Configuration before = configuration();
    const e2e::Response made = call("POST", CONTROLLER + "/virtualdrives", body);
    ASSERT_EQ(made.status, 201) << made.body;
    unsigned target = 0;
    for (unsigned t : configuration().targets)
        if (before.targets.count(t) == 0) target = t;
    const json scan = parsed(call("GET", "/1.0/servers/0/controller/gen7/0/arrayhelper"));
    std::string scanned;
    for (const auto& group : scannedGroups(scan))
        if (group.second == std::set<unsigned>{13, 23}) scanned = group.first;
    ASSERT_FALSE(scanned.empty()) << scan.dump();
    const json one = parsed(call("GET", CONTROLLER + "/virtualdrives/" + std::to_string(target)));
    const std::string link = one["value"]["uris"].value("driveGroup", "");
    EXPECT_EQ(link, rig->uriPrefix() + CONTROLLER + "/driveGroups/" + scanned);
    check("with the new group");

    EXPECT_EQ(call("DELETE", "/1.0/controller/gen7/0/logicaldrive/" + std::to_string(target)).status, 200);
}

TEST_F(OlderGroups, AGroupAnImportWouldBringIsNoGroupOfTheOperations)
{
    // The scan shows the foreign group after the native ones; the list of
    // groups does not.
    const json scan = parsed(call("GET", "/1.0/servers/0/controller/gen7/0/arrayhelper"));
    std::string foreign;
    for (const json& g : scan["driveGroup"])
        if (g.value("locality", "") == "FOREIGN") foreign = g["displayValue"];
    ASSERT_FALSE(foreign.empty()) << scan.dump();
    const json groups = parsed(call("GET", CONTROLLER + "/drivegroups"));
    for (const json& g : groups["values"]) EXPECT_NE(g["properties"]["displayId"], foreign) << g.dump();

    const std::string absent = "/drivegroups/99/operations";
    const std::string held = "/drivegroups/" + foreign + "/operations";
    const struct {
        const char* method;
        std::string tail;
        std::string body;
    } cases[] = {
        {"GET", "", ""},
        {"GET", "/CONFIGURATION", ""},
        {"GET", "/MIGRATION", ""},
        {"GET", "/PROTECTION", ""},
        {"GET", "/TRANSPORT-READY", ""},
        {"GET", "/HIDE", ""},
        {"GET", "/SECURITY", ""},
        {"GET", "/REPORT", ""},
        {"POST", "/REPORT", e2e::REPORT_BODY},
        {"POST", "/HIDE", R"({"action": "ENABLE"})"},
        {"POST", "/MIGRATION", R"({"action": "START", "parameters": {"raidLevel": "0"}})"},
        {"POST", "/PROTECTION", R"({"action": "DISABLE"})"},
    };
    for (const auto& c : cases) {
        const e2e::Response missing = call(c.method, CONTROLLER + absent + c.tail, c.body);
        const e2e::Response r = call(c.method, CONTROLLER + held + c.tail, c.body);
        EXPECT_EQ(r.status, missing.status) << c.method << " " << c.tail << " " << r.body;
        EXPECT_EQ(firstCode(r), firstCode(missing)) << c.method << " " << c.tail << " " << r.body;
        EXPECT_EQ(r.body.find("\"success\""), std::string::npos) << c.method << " " << c.tail << " " << r.body;
    }
}

// The answer of one GET sent with a body, inside a batch: lighttpd takes
// no GET body from a client, a batch's sub-request carries one.
json batchedGet(const std::string& uri, const std::string& body)
{
    return json{{"uri", uri}, {"verb", "GET"}, {"header", {{"contentType", "application/json"}}},
                {"body", json::parse(body)}};
}

TEST_F(OlderGroups, DescriptorsReadTheirOwnScanWhateverTheBodyCarries)
{
    // A body naming a group 99 with a drive of group 0.
    const std::string forged = R"({"driveGroup": [{"name": 99, "displayValue": "99", "raidLevel": "1",
        "isTransportReady": false, "allowedSetTransportReady": true, "type": "NORMAL",
        "storage": {"free": {"value": 100, "unit": "GB"}},
        "logicalDriveInfo": [{"targetId": 0, "state": 3}],
        "span": [{"participatingDrives": [{"deviceId": 8, "uri": ")" +
                               drive(8) + R"("}]}]}]})";
    for (const char* op : {"MIGRATION", "PROTECTION", "TRANSPORT-READY", "HIDE", "CONFIGURATION"}) {
        const std::string uri = rig->uriPrefix() + CONTROLLER + "/drivegroups/99/operations/" + op;
        json requests = json::array({batchedGet(uri, "{}"), batchedGet(uri, forged)});
        const e2e::Response r = call("POST", "/1.0/servers/0/batch", json{{"requests", requests}}.dump());
        ASSERT_EQ(r.status, 200) << r.body;
        const json answers = parsed(r)["responses"];
        ASSERT_EQ(answers.size(), 2u) << r.body;
        EXPECT_EQ(answers[1]["response"], answers[0]["response"]) << op;
        EXPECT_NE(answers[1]["response"]["body"]["status"][0]["code"], 0) << op << " " << answers[1].dump();
    }
    // The list hands its own scan to its descriptors: group 0's list is
    // what its descriptors answer one by one.
    const json list = parsed(call("GET", CONTROLLER + "/drivegroups/0/operations"));
    ASSERT_TRUE(list["values"].is_array()) << list.dump();
    EXPECT_GT(list["values"].size(), 1u) << list.dump();
    for (const json& d : list["values"]) {
        const std::string type = d["properties"]["type"];
        const json alone = parsed(call("GET", CONTROLLER + "/drivegroups/0/operations/" + type));
        EXPECT_EQ(d, alone["value"]) << type;
    }
}

TEST_F(OlderGroups, SecuringAGroupTheDescriptorRefusesIsRefusedAndNothingSent)
{
    for (const char* group : {"0", "1", "2"}) {
        const std::string path = CONTROLLER + "/drivegroups/" + group + "/operations/SECURITY";
        const json descriptor = parsed(call("GET", path));
        ASSERT_EQ(descriptor["value"]["properties"]["isAllowed"], json::parse("[false]")) << descriptor.dump();
        EXPECT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", path, R"({"action": "ENABLE"})");
        EXPECT_EQ(r.status, 400) << group << " " << r.body;
        EXPECT_EQ(firstCode(r), 69637) << group << " " << r.body;
        // The secure command is not sent.
        const std::string trace = e2e::readFile(*folder + "/trace.txt");
        EXPECT_EQ(trace.find("opcode=0x030c0000"), std::string::npos) << trace;
    }
}

}  // namespace
