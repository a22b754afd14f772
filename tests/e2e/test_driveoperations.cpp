// The operations of an older-generation physical drive through lighttpd, on
// the default simulated topology: the drive's operation list against its
// descriptors one by one, and rebuild, clear, state changes with the
// enhanced drives, locate and removal run in the simulator and followed in
// the next descriptors and the simulator's dump; then the answers to
// sessions, ids, bodies and failed commands.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

// Controller 0 is the RAID controller. Drive 9 is a member of array 0,
// 19 is free, 30 is an enhanced drive (logical drive 7) and 18 a free
// drive that holds an operating system. Controller 1 is a software-RAID one.
const std::vector<std::string> ALL_KINDS = {"REBUILD",        "COPYBACK",     "STATE-CHANGE",   "CLEAR",
                                            "LOCATE",         "REMOVAL",      "SPARE",          "ERASE",
                                            "PATROL-READ",    "SECURITY",     "INITIALIZATION", "SANITIZE",
                                            "MARK-MISSING",   "REPLACE-MISSING"};

using e2e::firstStatus;
using e2e::listText;
using e2e::memberNames;
using e2e::textOf;
using e2e::toText;

class DriveOperations : public e2e::OlderDriveOperationTest<DriveOperations> {
public:
    static constexpr const char* NAME = "driveoperations";

protected:
    // The drive's state once it reads as expected, or the last one read.
    static std::string awaitState(int deviceId, const std::string& expected)
    {
        std::string state;
        e2e::eventually([&] { return (state = driveState(deviceId)) == expected; });
        return state;
    }
    static std::string driveState(int deviceId)
    {
        const json::Object body = e2e::bodyOf(get(DRIVES + std::to_string(deviceId)));
        const json::Object& properties = static_cast<const json::Object&>(body["value"])["properties"];
        auto state = properties.Find("state");
        if (state == properties.End()) return "<none>";
        if (state->element.type() == json::Type::String) return static_cast<const json::String&>(state->element);
        return listText(properties, "state");
    }
};

TEST_F(DriveOperations, TheListHoldsEachDescriptorAsItsOwnRouteAnswersIt)
{
    const struct {
        std::string controller;
        std::string drive;
        std::vector<std::string> types;
    } cases[] = {
        {"0", "19", ALL_KINDS},
        {"0", "9", ALL_KINDS},
        // A software-RAID controller has fewer kinds of operation.
        {"1", "0", {"REBUILD", "STATE-CHANGE", "LOCATE", "SPARE", "PATROL-READ"}},
    };
    for (const auto& c : cases) {
        const std::string drive = "/1.0/servers/0/controllers/gen7/" + c.controller + "/physicalDevices/" + c.drive;
        for (const std::string* session : {admin, viewer}) {
            const e2e::Response r = get(drive + "/operations", session);
            ASSERT_EQ(r.status, 200) << r.body;
            const json::Object list = e2e::bodyOf(r);
            EXPECT_EQ(memberNames(list), (std::vector<std::string>{"status", "count", "values"}));
            const json::Array& values = list["values"];
            EXPECT_EQ(static_cast<const json::Number&>(list["count"]).Value(), double(values.Size()));
            std::vector<std::string> types;
            for (std::size_t i = 0; i < values.Size(); ++i) {
                const json::Object& value = values[i];
                const std::string type = textOf(value["properties"], "type");
                types.push_back(type);
                EXPECT_EQ(textOf(value["self"], "uri"), rig->uriPrefix() + drive + "/operations/" + type);
                const json::Object own = e2e::bodyOf(get(drive + "/operations/" + type, session));
                EXPECT_EQ(toText(value), toText(own["value"])) << c.drive << " " << type;
                if (session == viewer) {
                    EXPECT_EQ(listText(value["properties"], "isAllowed").find('1'), std::string::npos) << type;
                }
            }
            EXPECT_EQ(types, c.types) << c.controller << "/" << c.drive;
        }
    }

    // What a free drive is offered, with the members each descriptor shows.
    const json::Object rebuild = descriptor("19", "REBUILD");
    EXPECT_EQ(memberNames(rebuild), (std::vector<std::string>{"self", "upon", "properties"}));
    EXPECT_EQ(memberNames(rebuild["properties"]),
              (std::vector<std::string>{"type", "subType", "action", "state", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired"}));
    EXPECT_EQ(textOf(rebuild["upon"], "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/physicalDevices/19");
    EXPECT_EQ(textOf(rebuild["upon"], "type"), "PHYSICAL-DEVICE");
    EXPECT_EQ(allowed(rebuild), "0,0,0,0 NOT-RUNNING");
    EXPECT_EQ(allowed(descriptor("19", "CLEAR")), "1,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(descriptor("19", "CLEAR")), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    const json::Object locate = descriptor("19", "LOCATE");
    EXPECT_EQ(allowed(locate), "1,1 NONE");
    EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(locate["parameters"])["maxLocateTimeInSec"])
                  .Value(),
              300);
    EXPECT_EQ(allowed(descriptor("19", "REMOVAL")), "1,0 NONE");
    EXPECT_EQ(allowed(descriptor("9", "REMOVAL")), "0,0 NONE") << "a member of an array stays";
    const json::Object change = descriptor("19", "STATE-CHANGE");
    EXPECT_EQ(listText(change["parameters"], "allowedState"), "UNCONFIGURED-BAD,JBOD");
    EXPECT_EQ(listText(change["properties"], "isAllowed"), "1,1");
    EXPECT_EQ(listText(descriptor("9", "STATE-CHANGE")["parameters"], "allowedState"), "FAILED,OFFLINE");
    // A read-only session is shown the states of none.
    EXPECT_EQ(memberNames(descriptor("19", "STATE-CHANGE", viewer)), (std::vector<std::string>{"self", "upon", "properties"}));
}

// The list points the request at each descriptor in turn and leaves it at
// the last one: what reads the request after the list (the answer's
// headers, the next request of a batch) still sees the list's own.
TEST_F(DriveOperations, TheListLeavesTheRequestsAfterItAsTheyWere)
{
    const std::string drive = std::string(DRIVES) + "19";
    const e2e::Response direct = get(drive + "/operations");
    ASSERT_EQ(direct.status, 200);
    const auto type = direct.headers.find("content-type");
    ASSERT_NE(type, direct.headers.end()) << direct.rawHeaders;
    EXPECT_NE(type->second.find("application/json"), std::string::npos) << direct.rawHeaders;

    const auto element = [](const std::string& path) {
        return R"({"uri": ")" + rig->uriPrefix() + path +
               R"(", "verb": "GET", "header": {"contentType": "application/json"}})";
    };
    const e2e::Response batch = post("/1.0/servers/0/batch", R"({"requests": [)" + element(drive + "/operations") +
                                                                 ", " + element(drive + "/operations/REBUILD") + ", " +
                                                                 element(drive + "/operations") + "]}");
    ASSERT_EQ(batch.status, 200) << batch.body;
    const json::Array responses = static_cast<const json::Array&>(e2e::bodyOf(batch)["responses"]);
    ASSERT_EQ(responses.Size(), 3u);
    const auto answerOf = [&](std::size_t i) -> const json::Object& {
        return static_cast<const json::Object&>(static_cast<const json::Object&>(responses[i])["response"])["body"];
    };
    const auto echoOf = [&](std::size_t i) {
        return textOf(static_cast<const json::Object&>(responses[i])["request"], "uri");
    };
    EXPECT_EQ(toText(answerOf(0)), toText(e2e::bodyOf(direct)));
    EXPECT_EQ(toText(answerOf(2)), toText(e2e::bodyOf(direct)));
    EXPECT_EQ(toText(answerOf(1)), toText(e2e::bodyOf(get(drive + "/operations/REBUILD"))));
    EXPECT_EQ(textOf(static_cast<const json::Object&>(answerOf(1)["value"])["self"], "uri"),
              rig->uriPrefix() + drive + "/operations/REBUILD");
    EXPECT_EQ(echoOf(0), rig->uriPrefix() + drive + "/operations");
    EXPECT_EQ(echoOf(1), rig->uriPrefix() + drive + "/operations/REBUILD");
    EXPECT_EQ(echoOf(2), rig->uriPrefix() + drive + "/operations");

    // A query on the list's address is not part of the descriptors' own.
    const json::Object queried = e2e::bodyOf(get(drive + "/operations?internalcall=1"));
    const json::Array& values = queried["values"];
    ASSERT_GT(values.Size(), 0u);
    for (std::size_t i = 0; i < values.Size(); ++i) {
        const json::Object& value = values[i];
        EXPECT_EQ(textOf(value["self"], "uri"),
                  rig->uriPrefix() + drive + "/operations/" + textOf(value["properties"], "type"));
    }
}

TEST_F(DriveOperations, ARebuildRunsPausesAndEndsOnTheTicker)
{
    // The controller pauses and resumes background operations.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO protectionOperations=128"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(post(operation("9", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})").status,
              200);
    EXPECT_EQ(simDrive(9)["state"], "offline");
    EXPECT_EQ(allowed(awaitDescriptor("9", "REBUILD", [](const json::Object& v) { return allowed(v) == "1,0,0,0 NOT-RUNNING"; })),
              "1,0,0,0 NOT-RUNNING");

    ASSERT_EQ(post(operation("9", "REBUILD"), R"({"action": "START"})").status, 200);
    const json::Object running =
        awaitDescriptor("9", "REBUILD", [](const json::Object& v) { return allowed(v) == "0,1,1,0 ONGOING"; });
    ASSERT_EQ(allowed(running), "0,1,1,0 ONGOING");
    EXPECT_EQ(allowed(descriptor("9", "REBUILD", viewer)), "0,0,0,0 ONGOING");
    const double before = percentage(running);
    ASSERT_GE(before, 0);
    ASSERT_EQ(sim("tick 5"), "ok");
    const json::Object later =
        awaitDescriptor("9", "REBUILD", [&](const json::Object& v) { return percentage(v) > before; });
    EXPECT_GT(percentage(later), before);
    EXPECT_TRUE(static_cast<const json::Object&>(later["properties"])["progress"].type() == json::Type::Object);

    ASSERT_EQ(post(operation("9", "REBUILD"), R"({"action": "PAUSE"})").status, 200);
    const json::Object paused =
        awaitDescriptor("9", "REBUILD", [](const json::Object& v) { return allowed(v) == "0,1,0,1 PAUSED"; });
    EXPECT_EQ(allowed(paused), "0,1,0,1 PAUSED");
    EXPECT_EQ(memberNames(paused["properties"]).back(), "isRebootRequired") << "no progress while paused";
    ASSERT_EQ(post(operation("9", "REBUILD"), R"({"action": "RESUME"})").status, 200);
    ASSERT_EQ(sim("tick 500"), "ok");
    EXPECT_EQ(allowed(awaitDescriptor("9", "REBUILD", [](const json::Object& v) { return allowed(v) == "0,0,0,0 NOT-RUNNING"; })),
              "0,0,0,0 NOT-RUNNING");
    EXPECT_EQ(simDrive(9)["state"], "online");
    // Stopping what does not run is the controller's to refuse.
    EXPECT_EQ(post(operation("9", "REBUILD"), R"({"action": "STOP"})").status, 500);
}

TEST_F(DriveOperations, AClearRunsUntilStopped)
{
    ASSERT_EQ(post(operation("19", "CLEAR"), R"({"action": "START"})").status, 200);
    const json::Object running =
        awaitDescriptor("19", "CLEAR", [](const json::Object& v) { return allowed(v) == "0,1 ONGOING"; });
    ASSERT_EQ(allowed(running), "0,1 ONGOING");
    ASSERT_EQ(sim("tick 3"), "ok");
    const json::Object later =
        awaitDescriptor("19", "CLEAR", [](const json::Object& v) { return percentage(v) > 0; });
    EXPECT_GT(percentage(later), 0);
    const json::Object& progress = static_cast<const json::Object&>(later["properties"])["progress"];
    EXPECT_EQ(memberNames(progress), (std::vector<std::string>{"startDateTime", "elapsedTime", "percentage",
                                                                "estimatedTimeLeft", "estimatedEndDateTime"}));
    EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(progress["elapsedTime"])["day"]).Value(), 0);
    ASSERT_EQ(post(operation("19", "CLEAR"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(allowed(awaitDescriptor("19", "CLEAR", [](const json::Object& v) { return allowed(v) == "1,0 NOT-RUNNING"; })),
              "1,0 NOT-RUNNING");
    EXPECT_TRUE(simDrive(19)["operations"].empty());
}

TEST_F(DriveOperations, StateChangesMoveDrivesAndEnhancedDrivesComeAndGo)
{
    // Unconfigured good to JBOD and back; a JBOD that holds a system goes
    // back only when the caller agrees to lose it.
    ASSERT_EQ(post(operation("19", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})").status, 200);
    EXPECT_EQ(simDrive(19)["state"], "jbod");
    ASSERT_EQ(post(operation("19", "STATE-CHANGE"),
                   R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})").status,
              200);
    EXPECT_EQ(simDrive(19)["state"], "unconfigured");

    ASSERT_EQ(post(operation("18", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})").status, 200);
    const json::Object jbod = awaitDescriptor(
        "18", "STATE-CHANGE", [](const json::Object& v) { return listText(v["parameters"], "allowedState") == "UNCONFIGURED-GOOD"; });
    EXPECT_TRUE(static_cast<const json::Boolean&>(static_cast<const json::Object&>(jbod["parameters"])["isDestructive"]).Value());
    expectAnswer(operation("18", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})",
                 400, 5051);
    expectAnswer(operation("18", "STATE-CHANGE"),
                 R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD", "isDestructive": "yes"}})", 400,
                 5051);
    EXPECT_EQ(simDrive(18)["state"], "jbod");
    expectAnswer(operation("18", "STATE-CHANGE"),
                 R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD", "isDestructive": true}})", 200, 0);
    EXPECT_EQ(simDrive(18)["state"], "unconfigured");

    // A drive whose system test cannot be made counts as holding one; one
    // without a disk label holds none.
    ASSERT_EQ(post(operation("19", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})").status, 200);
    ASSERT_EQ(sim("patch 0 pd 19 _QX_PD_INFO userDataBlockSize=8192"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    expectAnswer(operation("19", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})",
                 400, 5051);
    EXPECT_EQ(simDrive(19)["state"], "jbod");
    ASSERT_EQ(sim("patch 0 pd 19 clear"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    expectAnswer(operation("19", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})",
                 200, 0);
    EXPECT_EQ(simDrive(19)["state"], "unconfigured");

    // The enhanced drive is released as its descriptor offers it, by a
    // controller that makes enhanced drives: its logical drive goes.
    const char* const release = R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})";
    expectAnswer(operation("30", "STATE-CHANGE"), release, 400, 69637);
    ASSERT_EQ(sim("patch 0 ctrl _QX_CONFIG_ALLOWED_OPS makeEPD=1"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    expectAnswer(operation("30", "STATE-CHANGE"), release, 200, 0);
    EXPECT_EQ(simDrive(30)["state"], "unconfigured");
    const nlohmann::json released = nlohmann::json::parse(sim("dump"))["controllers"][0];
    ASSERT_FALSE(released["virtualDrives"].empty());
    for (const nlohmann::json& v : released["virtualDrives"])
        EXPECT_NE(v["targetId"], 7) << "the enhanced drive's logical drive is gone";

    // With the controller able to make enhanced drives, "JBOD" makes one.
    expectAnswer(operation("19", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})", 200, 0);
    EXPECT_EQ(simDrive(19)["state"], "online");
    EXPECT_TRUE(simDrive(19)["enhanced"].get<bool>());

    // Unknown states, other actions and bodies without a state send nothing.
    const struct {
        const char* body;
        long status;
        long long code;
    } refused[] = {
        {R"({"action": "START", "parameters": {"state": "SPARE"}})", 400, 69637},
        {R"({"action": "START", "parameters": {"state": "online"}})", 400, 69637},
        {R"({"action": "STOP", "parameters": {"state": "ONLINE"}})", 400, 69633},
        {R"({"action": "START"})", 400, 69633},
        {R"({"action": "START", "parameters": {"state": 24}})", 400, 69633},
        {R"({"parameters": {"state": "ONLINE"}})", 400, 69633},
    };
    for (const auto& c : refused) expectAnswer(operation("23", "STATE-CHANGE"), c.body, c.status, c.code);
    EXPECT_EQ(simDrive(23)["state"], "unconfigured");
}

TEST_F(DriveOperations, LocateAndRemovalShowInTheSimulatorAndTheNextDescriptor)
{
    ASSERT_EQ(post(operation("19", "LOCATE"), R"({"action": "START", "parameters": {"locateTimeInSec": 30.9}})").status,
              200);
    EXPECT_TRUE(simDrive(19)["locate"].get<bool>());
    ASSERT_EQ(post(operation("19", "LOCATE"), R"({"action": "STOP"})").status, 200);
    EXPECT_FALSE(simDrive(19)["locate"].get<bool>());
    // A duration the command cannot carry is refused, not cut.
    for (const char* seconds : {"70000", "-1"})
        expectAnswer(operation("19", "LOCATE"),
                     std::string(R"({"action": "START", "parameters": {"locateTimeInSec": )") + seconds + "}}", 400,
                     69637);
    EXPECT_FALSE(simDrive(19)["locate"].get<bool>());

    ASSERT_EQ(post(operation("19", "REMOVAL"), R"({"action": "PREPARE"})").status, 200);
    EXPECT_TRUE(simDrive(19)["removalPrepared"].get<bool>());
    EXPECT_EQ(allowed(awaitDescriptor("19", "REMOVAL", [](const json::Object& v) { return allowed(v) == "0,1 NONE"; })),
              "0,1 NONE");
    ASSERT_EQ(post(operation("19", "REMOVAL"), R"({"action": "UNDO"})").status, 200);
    EXPECT_FALSE(simDrive(19)["removalPrepared"].get<bool>());
    // A second undo is not offered, and refused before it is sent.
    const e2e::Response again = post(operation("19", "REMOVAL"), R"({"action": "UNDO"})");
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(again)).code, 69637);
}

TEST_F(DriveOperations, ADriveBecomesAGlobalOrDedicatedSpareAndStopsBeingOne)
{
    const json::Object offered = descriptor("23", "SPARE");
    ASSERT_EQ(allowed(offered), "1,0 NONE");
    const json::Object& parameters = offered["parameters"];
    EXPECT_EQ(listText(parameters, "allowedSpareType").rfind("GLOBAL-HOT-SPARE", 0), 0u);
    EXPECT_EQ(allowed(descriptor("23", "SPARE", viewer)), "0,0 NONE");

    expectAnswer(operation("23", "SPARE"),
                 R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", 200, 0);
    EXPECT_EQ(awaitState(23, "GLOBAL-HOT-SPARE"), "GLOBAL-HOT-SPARE");
    const json::Object global = awaitDescriptor("23", "SPARE", [](const json::Object& v) { return allowed(v) == "0,1 NONE"; });
    EXPECT_EQ(listText(global["parameters"], "allowedSpareType"), "GLOBAL-HOT-SPARE");
    expectAnswer(operation("23", "SPARE"),
                 R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", 200, 0);
    EXPECT_EQ(awaitState(23, "UNCONFIGURED-GOOD"), "UNCONFIGURED-GOOD");
    // The boolean form does the same.
    EXPECT_EQ(put("/1.0/controller/gen7/0/physicaldevice/23", R"({"hotSpare": true})").status, 200);
    EXPECT_EQ(awaitState(23, "GLOBAL-HOT-SPARE"), "GLOBAL-HOT-SPARE");
    EXPECT_EQ(put("/1.0/controller/gen7/0/physicaldevice/23", R"({"hotSpare": false})").status, 200);
    EXPECT_EQ(awaitState(23, "UNCONFIGURED-GOOD"), "UNCONFIGURED-GOOD");

    // Dedicated to the first group offered: a drive of the members' make is
    // as large as the groups count their members.
    const json::Object again = awaitDescriptor("23", "SPARE", [](const json::Object& v) { return allowed(v) == "1,0 NONE"; });
    const std::string groups = listText(again["parameters"], "driveGroups");
    ASSERT_NE(groups, "<none>") << "the topology offers drive groups to a free drive";
    const std::string group = groups.substr(0, groups.find(','));
    expectAnswer(operation("23", "SPARE"),
                 R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" + group +
                     R"("]}})",
                 200, 0);
    EXPECT_EQ(awaitState(23, "DEDICATED-HOT-SPARE"), "DEDICATED-HOT-SPARE");
    EXPECT_EQ(listText(awaitDescriptor("23", "SPARE", [](const json::Object& v) { return allowed(v) == "0,1 NONE"; })["parameters"],
                       "allowedSpareType"),
              "DEDICATED-HOT-SPARE");
    expectAnswer(operation("23", "SPARE"),
                 R"({"action": "REMOVE", "parameters": {"spareType": "DEDICATED-HOT-SPARE"}})", 200, 0);

    // Drive groups named by anything but this controller's URI send nothing.
    const std::string other = group.substr(0, group.find("/gen7/0/")) + "/gen7/1/" + group.substr(group.find("/gen7/0/") + 8);
    const struct {
        std::string body;
        long status;
        long long code;
    } refused[] = {
        {R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": []}})", 400, 69637},
        {R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" + other + R"("]}})",
         400, 69637},
        {R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" + group +
             R"(x"]}})",
         400, 69637},
        {R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [7]}})", 400, 69637},
        {R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE"}})", 400, 69633},
        {R"({"action": "CREATE", "parameters": {"spareType": "SPARE"}})", 400, 69637},
        {R"({"action": "REMOVE"})", 400, 69633},
        {R"({"action": "create", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", 400, 69633},
    };
    for (const auto& c : refused) expectAnswer(operation("23", "SPARE"), c.body, c.status, c.code);
    EXPECT_EQ(awaitState(23, "UNCONFIGURED-GOOD"), "UNCONFIGURED-GOOD");
}

TEST_F(DriveOperations, AnEraseOfAJbodHoldingASystemOrNotKnownToHoldNoneNeedsConsent)
{
    // Drive 18 carries a partition table; drive 19 none, but a block size
    // the system test cannot read.
    for (const char* id : {"18", "19"})
        ASSERT_EQ(post(operation(id, "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})").status,
                  200)
            << id;
    ASSERT_EQ(sim("patch 0 pd 19 _QX_PD_INFO userDataBlockSize=8192"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    for (const char* id : {"18", "19"}) {
        expectAnswer(operation(id, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "NORMAL"}})", 400, 5051);
        expectAnswer(operation(id, "ERASE"),
                     R"({"action": "START", "parameters": {"eraseType": "NORMAL", "isDestructive": "true"}})", 400, 5051);
        EXPECT_EQ(allowed(descriptor(id, "ERASE")).substr(4), "NOT-RUNNING") << id;
    }
    ASSERT_EQ(sim("patch 0 pd 19 clear"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    // With consent the request passes the guard and goes to the controller,
    // which answers for itself.
    const e2e::Response consented =
        post(operation("18", "ERASE"), R"({"action": "START", "parameters": {"eraseType": "NORMAL", "isDestructive": true}})");
    EXPECT_NE(firstStatus(e2e::bodyOf(consented)).code, 5051) << consented.body;
    for (const char* id : {"18", "19"})
        post(operation(id, "STATE-CHANGE"),
             R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD", "isDestructive": true}})");
}

TEST_F(DriveOperations, AnEraseRunsUntilStoppedAndMissingDrivesLeaveTheirRow)
{
    const json::Object offered = descriptor("19", "ERASE");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(listText(offered["parameters"], "eraseType"), "SIMPLE,NORMAL,THOROUGH");
    EXPECT_EQ(allowed(offered), "1,0 NOT-RUNNING");
    expectAnswer(operation("19", "ERASE"), R"({"action": "START", "parameters": {"eraseType": "secure"}})", 400, 69637);
    expectAnswer(operation("19", "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SECURE"}})", 400, 69637);
    expectAnswer(operation("19", "ERASE"), R"({"action": "START"})", 400, 69633);
    ASSERT_EQ(post(operation("19", "ERASE"), R"({"action": "START", "parameters": {"eraseType": "NORMAL"}})").status, 200);
    ASSERT_EQ(allowed(awaitDescriptor("19", "ERASE", [](const json::Object& v) { return allowed(v) == "0,1 ONGOING"; })),
              "0,1 ONGOING");
    ASSERT_EQ(sim("tick 3"), "ok");
    EXPECT_GT(percentage(awaitDescriptor("19", "ERASE", [](const json::Object& v) { return percentage(v) > 0; })), 0);
    ASSERT_EQ(post(operation("19", "ERASE"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(allowed(awaitDescriptor("19", "ERASE", [](const json::Object& v) { return allowed(v) == "1,0 NOT-RUNNING"; })),
              "1,0 NOT-RUNNING");

    // An online member may not be marked missing; once offline it may, and
    // its row of the drive group reads 65535.
    EXPECT_EQ(allowed(descriptor("9", "MARK-MISSING")), "0 NONE");
    expectAnswer(operation("9", "MARK-MISSING"), R"({"action": "SET"})", 400, 69637);
    ASSERT_EQ(post(operation("9", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})").status,
              200);
    EXPECT_EQ(allowed(awaitDescriptor("9", "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; })),
              "1 NONE");
    EXPECT_EQ(allowed(descriptor("9", "MARK-MISSING", viewer)), "0 NONE");
    expectAnswer(operation("9", "MARK-MISSING"), R"({"action": "set"})", 400, 69633);
    expectAnswer(operation("9", "MARK-MISSING"), R"({"action": "SET"})", 200, 0);
    EXPECT_TRUE(simDrive(9)["missing"].get<bool>());
    // The group lists the drives that are there.
    double listed = 0;
    e2e::eventually([&] {
        listed = static_cast<const json::Number&>(
                     e2e::bodyOf(get("/1.0/servers/0/controllers/gen7/0/drivegroups/0/physicaldevices"))["count"])
                     .Value();
        return listed == 3;
    });
    EXPECT_EQ(listed, 3);

    // A free drive as large as the members fills the row the missing drive left.
    const json::Object replace = awaitDescriptor(
        "23", "REPLACE-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    ASSERT_EQ(allowed(replace), "1 NONE");
    const json::Array& elements = static_cast<const json::Object&>(replace["parameters"])["allowedElement"];
    ASSERT_EQ(elements.Size(), 1u);
    const std::string group =
        textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(elements[0])["element"]), "uri");
    EXPECT_EQ(group, rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/drivegroups/0");
    EXPECT_EQ(allowed(descriptor("23", "REPLACE-MISSING", viewer)), "0 NONE");
    const std::string other = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/1/drivegroups/0";
    const struct {
        std::string body;
        long status;
        long long code;
    } refused[] = {
        {R"({"action": "SET", "parameters": {"element": {"uri": ")" + group + R"("}, "physicalDevicePositions": 0}})",
         400, 69637},
        {R"({"action": "SET", "parameters": {"element": {"uri": ")" + group + R"("}, "physicalDevicePositions": 9}})",
         400, 69637},
        {R"({"action": "SET", "parameters": {"element": {"uri": ")" + other + R"("}, "physicalDevicePositions": 1}})",
         400, 69637},
        {R"({"action": "SET", "parameters": {"element": {"uri": ")" + group + R"("}, "physicalDevicePositions": "1"}})",
         400, 69633},
        {R"({"action": "SET", "parameters": {"physicalDevicePositions": 1}})", 400, 69633},
        {R"({"action": "set", "parameters": {"element": {"uri": ")" + group + R"("}, "physicalDevicePositions": 1}})",
         400, 69633},
    };
    for (const auto& c : refused) expectAnswer(operation("23", "REPLACE-MISSING"), c.body, c.status, c.code);
    expectAnswer(operation("23", "REPLACE-MISSING"),
                 R"({"action": "SET", "parameters": {"element": {"uri": ")" + group +
                     R"("}, "physicalDevicePositions": 1.9}})",
                 200, 0);
    const nlohmann::json arrays = nlohmann::json::parse(sim("dump"))["controllers"][0]["arrays"];
    EXPECT_EQ(arrays[0]["drives"], nlohmann::json::parse("[8, 23, 10, 11]")) << arrays[0];
    EXPECT_EQ(simDrive(23)["state"], "offline") << "waiting for its rebuild";
}

TEST_F(DriveOperations, ASanitizeOfAnOfferedKindRunsToItsEndAndBadRequestsStartNone)
{
    // Without the controller's sanitize nothing is offered or started: the
    // request is refused as every action offered false is.
    const json::Object none = descriptor("19", "SANITIZE");
    EXPECT_EQ(memberNames(none), (std::vector<std::string>{"self", "upon", "properties"}));
    EXPECT_EQ(allowed(none), "0,0 NOT-RUNNING");
    expectAnswer(operation("19", "SANITIZE"), R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE"}})",
                 400, 69637);

    // The extended form with a drive taking crypto erase and overwrite.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO pdOperations.supportSanitizeExt=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 19 _QX_PD_INFO properties.sanitizeType=3"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const json::Object offered = awaitDescriptor("19", "SANITIZE", [](const json::Object& v) {
        return allowed(v) == "1,0 NOT-RUNNING";
    });
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(nlohmann::ordered_json::parse(toText(offered["parameters"])).dump(),
              R"({"sanitizeType":["CRYPTO-ERASE","OVERWRITE"],"isUnInterrupted":[false,true],"overWriteCount":[255,1],)"
              R"("invert":[false,true],"isDestructive":false})");
    EXPECT_EQ(allowed(descriptor("19", "SANITIZE", viewer)), "0,0 NOT-RUNNING");

    // Words, kinds and counts the descriptor does not offer start nothing;
    // STOP, which it lists but never allows, is refused by that rule.
    const struct {
        std::string body;
        long status;
        long long code;
    } refused[] = {
        {R"({"action": "STOP", "parameters": {"sanitizeType": "OVERWRITE"}})", 400, 69637},
        {R"({"action": "start", "parameters": {"sanitizeType": "OVERWRITE"}})", 400, 69633},
        {R"({"action": "START", "parameters": {"sanitizeType": "SHRED", "AUSE": false}})", 400, 69637},
        {R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "AUSE": false, "overWriteCount": 257, "invert": false}})",
         400, 69637},
        {R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "AUSE": false, "overWriteCount": 0, "invert": false}})",
         400, 69637},
        {R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "AUSE": false, "overWriteCount": 2.5, "invert": false}})",
         400, 69637},
        {R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "AUSE": false, "overWriteCount": "3", "invert": false}})",
         400, 69633},
        {R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE"}})", 400, 69633},
        {R"({"action": "START"})", 400, 69633},
        {R"({"parameters": {"sanitizeType": "OVERWRITE"}})", 400, 69633},
    };
    for (const auto& c : refused) expectAnswer(operation("19", "SANITIZE"), c.body, c.status, c.code);
    EXPECT_EQ(post(operation("19", "SANITIZE"), R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE"}})", viewer)
                  .status,
              403);
    EXPECT_EQ(allowed(descriptor("19", "SANITIZE")), "1,0 NOT-RUNNING");

    expectAnswer(operation("19", "SANITIZE"),
                 R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "AUSE": false, "overWriteCount": 3, "invert": true}})",
                 200, 0);
    ASSERT_EQ(allowed(awaitDescriptor("19", "SANITIZE", [](const json::Object& v) { return allowed(v) == "0,0 ONGOING"; })),
              "0,0 ONGOING");
    ASSERT_EQ(sim("tick 3"), "ok");
    EXPECT_GT(percentage(awaitDescriptor("19", "SANITIZE", [](const json::Object& v) { return percentage(v) > 0; })), 0);
    // It runs to its end: the default model moves one percent a tick. Each
    // tick raises a progress event and the server handles them one by one,
    // which on a loaded machine outlasts a wait for the descriptor alone:
    // the last of them has landed before the descriptor is asked (each
    // settle waits up to 30 seconds).
    ASSERT_EQ(sim("tick 110"), "ok");
    bool settled = false;
    for (int i = 0; i < 2 && !settled; ++i) settled = sim("settle") == "ok";
    ASSERT_TRUE(settled) << "the progress events are still in flight";
    EXPECT_EQ(allowed(awaitDescriptor("19", "SANITIZE", [](const json::Object& v) {
                  return allowed(v) == "1,0 NOT-RUNNING";
              })),
              "1,0 NOT-RUNNING");
}

TEST_F(DriveOperations, SecurityAndPatrolReadShowWhatTheControllerAllows)
{
    // A free drive that encrypts itself is secured once it is a JBOD.
    EXPECT_EQ(allowed(descriptor("19", "SECURITY")), "0 NONE");
    const json::Object patrol = descriptor("19", "PATROL-READ");
    EXPECT_EQ(allowed(patrol), "0,0,0,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(patrol["properties"]),
              (std::vector<std::string>{"type", "subType", "action", "state", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired"}));
    expectAnswer(operation("19", "SECURITY"), R"({"action": "enable"})", 400, 69633);
    // The controller refuses to secure a drive that is no JBOD.
    EXPECT_EQ(post(operation("19", "SECURITY"), R"({"action": "ENABLE"})").status, 500);
}

TEST_F(DriveOperations, ACopybackCopiesToATargetTheModelOffers)
{
    // Every free drive of the members' make is as large as the array counts
    // its members, and is offered.
    auto targetsOf = [](const json::Object& descriptorValue) {
        std::vector<std::string> ids;
        const json::Array& targets = static_cast<const json::Object&>(descriptorValue["parameters"])["allowedElement"];
        for (const json::UnknownElement& t : targets) {
            const std::string uri =
                textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(t)["element"]), "uri");
            ids.push_back(uri.substr(uri.rfind('/') + 1));
        }
        return ids;
    };
    const json::Object offered =
        awaitDescriptor("8", "COPYBACK", [](const json::Object& v) { return allowed(v) == "1,0,0,0 NOT-RUNNING"; });
    ASSERT_EQ(allowed(offered), "1,0,0,0 NOT-RUNNING");
    const std::vector<std::string> candidates = targetsOf(offered);
    ASSERT_NE(std::find(candidates.begin(), candidates.end(), "23"), candidates.end()) << candidates.size();

    // One block short of the members is too small: nothing is offered.
    for (const std::string& id : candidates)
        ASSERT_EQ(sim("patch 0 pd " + id + " _QX_PD_INFO coercedBlocks=1953523711"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(allowed(awaitDescriptor("8", "COPYBACK",
                                      [](const json::Object& v) { return allowed(v) == "0,0,0,0 NOT-RUNNING"; })),
              "0,0,0,0 NOT-RUNNING");
    for (const std::string& id : candidates) ASSERT_EQ(sim("patch 0 pd " + id + " clear"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(targetsOf(awaitDescriptor("8", "COPYBACK",
                                        [&](const json::Object& v) { return targetsOf(v) == candidates; })),
              candidates);
    const std::string target = rig->uriPrefix() + DRIVES + "23";
    EXPECT_EQ(allowed(descriptor("8", "COPYBACK", viewer)), "0,0,0,0 NOT-RUNNING");

    // A destination named by anything but this controller's drive route
    // sends nothing, nor one the rule for drives that take data refuses
    // (9, a member of a group), which is named.
    ASSERT_EQ(std::find(candidates.begin(), candidates.end(), "9"), candidates.end());
    for (const std::string& uri : {rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/1/physicalDevices/23",
                                   target + "x", rig->uriPrefix() + DRIVES + "65559"})
        expectAnswer(operation("8", "COPYBACK"),
                     R"({"action": "START", "parameters": {"element": {"uri": ")" + uri + R"("}}})", 400, 69637);
    const e2e::Response member = post(operation("8", "COPYBACK"), R"({"action": "START", "parameters": {"element": {"uri": ")" +
                                                                      rig->uriPrefix() + DRIVES + R"(9"}}})");
    EXPECT_EQ(member.status, 400) << member.body;
    EXPECT_NE(firstStatus(e2e::bodyOf(member)).description.find("Physical drive 9 cannot take data"), std::string::npos)
        << member.body;
    expectAnswer(operation("8", "COPYBACK"), R"({"action": "START"})", 400, 69633);
    expectAnswer(operation("8", "COPYBACK"), R"({"action": "Start"})", 400, 69633);
    EXPECT_EQ(simDrive(23)["state"], "unconfigured");

    expectAnswer(operation("8", "COPYBACK"),
                 R"({"action": "START", "parameters": {"element": {"uri": ")" + target + R"("}}})", 200, 0);
    const json::Object running =
        awaitDescriptor("8", "COPYBACK", [](const json::Object& v) { return allowed(v) == "0,1,1,0 ONGOING"; });
    ASSERT_EQ(allowed(running), "0,1,1,0 ONGOING");
    EXPECT_EQ(textOf(running["parameters"], "copybackPartner"), target);
    EXPECT_GE(percentage(running), 0) << "a running copyback shows its progress";
    ASSERT_EQ(post(operation("8", "COPYBACK"), R"({"action": "PAUSE"})").status, 200);
    EXPECT_EQ(allowed(awaitDescriptor("8", "COPYBACK", [](const json::Object& v) { return allowed(v) == "0,1,0,1 PAUSED"; })),
              "0,1,0,1 PAUSED");
    ASSERT_EQ(post(operation("8", "COPYBACK"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(simDrive(23)["state"], "unconfigured");
    EXPECT_TRUE(simDrive(23)["operations"].empty());
}

// A copy's progress is kept on the drive it writes; its source showed a
// copy begun anew at each read, stuck at its first percent.
TEST_F(DriveOperations, ACopybacksSourceShowsTheCopyItsTargetRuns)
{
    const std::string target = rig->uriPrefix() + DRIVES + "13";
    expectAnswer(operation("8", "COPYBACK"),
                 R"({"action": "START", "parameters": {"element": {"uri": ")" + target + R"("}}})", 200, 0);
    // The time the copy began, as a descriptor tells it: its start less
    // its elapsed time is one instant, read by the server's clock in
    // whole seconds.
    const auto begun = [](const json::Object& v) {
        const json::Object& progress = static_cast<const json::Object&>(v["properties"])["progress"];
        return textOf(progress, "startDateTime");
    };
    std::vector<std::string> starts;
    double last = 0;
    for (int read = 0; read < 3; ++read) {
        // Each read waits for the simulator's clock to move the copy on.
        const double before = percentage(awaitDescriptor("13", "COPYBACK", [](const json::Object&) { return true; }));
        const json::Object source =
            awaitDescriptor("8", "COPYBACK", [&](const json::Object& v) { return percentage(v) > std::max(last, before); });
        const double after = percentage(descriptor("13", "COPYBACK"));
        const double shown = percentage(source);
        ASSERT_GT(shown, last) << "read " << read << ": the source's copy does not move on";
        // The very copy its target shows, read between two of its reads.
        EXPECT_GE(shown, before) << read;
        EXPECT_LE(shown, after) << read;
        EXPECT_EQ(allowed(source), "0,1,1,0 ONGOING");
        starts.push_back(begun(source));
        last = shown;
    }
    // The clock of the simulator and the server's own each count whole
    // seconds from instants of their own: a start read a second apart may
    // differ by that second, never more.
    const auto seconds = [](const std::string& text) {
        std::tm t{};
        std::istringstream in(text);
        in >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S");
        EXPECT_FALSE(in.fail()) << text;
        return std::mktime(&t);
    };
    for (const std::string& start : starts) EXPECT_LE(std::abs(std::difftime(seconds(start), seconds(starts[0]))), 1.0)
        << start << " against " << starts[0];
    ASSERT_EQ(post(operation("8", "COPYBACK"), R"({"action": "STOP"})").status, 200);
}

TEST_F(DriveOperations, OnlyAnEnhancedDriveIsInitialisedAndErasedAsItsLogicalDrive)
{
    const json::Object plain = descriptor("19", "INITIALIZATION");
    EXPECT_EQ(allowed(plain), "0,0,0,0,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(plain["properties"]),
              (std::vector<std::string>{"type", "action", "subType", "isProgressAvailable", "state", "isAllowed",
                                        "isRebootRequired"}));
    expectAnswer(operation("19", "INITIALIZATION"), R"({"action": "START"})", 500, 69637);
    EXPECT_EQ(allowed(descriptor("30", "INITIALIZATION", viewer)), "0,0,0,0,0 NOT-RUNNING");
    // The enhanced drive's logical drive answers for it through the drive's
    // routes alone: a start through the drive runs its logical drive's
    // initialisation, which the controller then refuses to start again.
    // The target's own routes answer as its GET does, not found.
    const std::string own = "/1.0/servers/0/controllers/gen7/0/virtualDrives/7/operations/INITIALIZATION";
    const e2e::Response forwarded = get(operation("30", "INITIALIZATION"));
    EXPECT_EQ(forwarded.status, 200) << forwarded.body;
    EXPECT_EQ(get(own).status, 400);
    const e2e::Response started = post(operation("30", "INITIALIZATION"), R"({"action": "START"})");
    EXPECT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(post(operation("30", "INITIALIZATION"), R"({"action": "START"})").status, 500);
    EXPECT_EQ(post(own, R"({"action": "STOP"})").status, 400);
    EXPECT_EQ(post(operation("30", "INITIALIZATION"), R"({"action": "STOP"})").status, 200);
    // Its erase is its logical drive's in the same way.
    EXPECT_EQ(get(operation("30", "ERASE")).status, 200);
    EXPECT_EQ(get("/1.0/servers/0/controllers/gen7/0/virtualDrives/7/operations/ERASE").status, 400);
    const e2e::Response bad = post("/1.0/servers/0/controllers/gen7/0/physicalDevices/1a/operations/INITIALIZATION",
                                   R"({"action": "START"})");
    EXPECT_EQ(bad.status, 404);
    EXPECT_EQ(firstStatus(e2e::bodyOf(bad)).code, 69633);
    EXPECT_EQ(get("/1.0/servers/0/controllers/gen7/0/physicalDevices/1a/operations/INITIALIZATION").status, 404);
}

// An enhanced drive's erase is its logical drive's: what that one's
// allowed operations refuse, the drive's descriptor does not offer and its
// request sends nothing for.
TEST_F(DriveOperations, AnEnhancedDriveIsErasedOnlyAsItsLogicalDriveAllows)
{
    const std::string start = R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})";
    // The controller erases no logical drive that stands for one drive.
    EXPECT_EQ(allowed(descriptor("30", "ERASE")), "0,0 NOT-RUNNING");
    for (const std::string& body : {start, std::string(R"({"action": "STOP"})")}) {
        const nlohmann::json before = model();
        expectAnswer(operation("30", "ERASE"), body, 500, 69636);
        EXPECT_EQ(changedSince(before), std::vector<std::string>()) << body;
    }
    // Where its logical drive may be erased, the drive is.
    ASSERT_EQ(sim("patch 0 ld 7 _QX_LD_INFO allowedOps2=32"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const json::Object offered =
        awaitDescriptor("30", "ERASE", [](const json::Object& v) { return allowed(v) == "1,0 NOT-RUNNING"; });
    // It takes the kinds its descriptor offers, and no other: the secure
    // kind of a logical drive is not one of them.
    ASSERT_EQ(listText(offered["parameters"], "eraseType"), "SIMPLE,NORMAL,THOROUGH");
    const nlohmann::json before = model();
    // A kind of another type is named as well, rather than failing on the read.
    for (const char* kind : {R"("SECURE")", "2"}) {
        const e2e::Response refused =
            post(operation("30", "ERASE"), std::string(R"({"action": "START", "parameters": {"eraseType": )") + kind +
                                               R"(, "isDestructive": true}})");
        EXPECT_EQ(refused.status, 400) << kind << " " << refused.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(refused)).code, 69633) << kind << " " << refused.body;
        EXPECT_NE(refused.body.find("parameters.eraseType"), std::string::npos) << kind << " " << refused.body;
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>()) << "a refused erase changed the simulator";
    expectAnswer(operation("30", "ERASE"), start, 200, 0);
    const nlohmann::json erased = nlohmann::json::parse(sim("dump"))["controllers"][0];
    bool found = false;
    for (const nlohmann::json& v : erased["virtualDrives"])
        if (v["targetId"] == 7) {
            found = true;
            EXPECT_TRUE(v["operations"].contains("erase")) << v.dump();
        }
    EXPECT_TRUE(found) << "the enhanced drive's logical drive is listed";
}

TEST_F(DriveOperations, SessionsIdsBodiesAndFailedCommandsGetTheirAnswers)
{
    // A read-only session may look but not act; nothing reaches the drive.
    for (const std::string& name : ALL_KINDS) {
        if (name != "PATROL-READ") {
            EXPECT_EQ(post(operation("19", name.c_str()), R"({"action": "START"})", viewer).status, 403) << name;
        }
    }
    EXPECT_EQ(put("/1.0/controller/gen7/0/physicaldevice/23", R"({"hotSpare": true})", viewer).status, 403);
    EXPECT_EQ(driveState(23), "UNCONFIGURED-GOOD");
    EXPECT_FALSE(simDrive(19)["locate"].get<bool>());

    const struct {
        std::string path;
        long status;
        long long code;
    } ids[] = {
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/1a/operations", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/-1/operations/REBUILD", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/65544/operations/LOCATE", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/7a/physicalDevices/19/operations/CLEAR", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/1a/operations/SANITIZE", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/x/physicalDevices/19/operations/SANITIZE", 404, 69633},
    };
    for (const auto& c : ids) {
        const e2e::Response r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, c.code) << c.path;
    }
    for (const char* path : {"/1.0/servers/0/controllers/gen7/0/physicalDevices/1a/operations/SANITIZE",
                             "/1.0/servers/0/controllers/gen7/x/physicalDevices/19/operations/SANITIZE"})
        expectAnswer(path, R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE"}})", 404, 69633);
    // 65544 is drive 8 cut to 16 bits: refused, never sent.
    expectAnswer("/1.0/servers/0/controllers/gen7/0/physicalDevices/65555/operations/LOCATE", R"({"action": "START"})",
                 404, 69633);
    EXPECT_FALSE(simDrive(19)["locate"].get<bool>());

    const struct {
        const char* name;
        const char* body;
        long status;
        long long code;
    } bodies[] = {
        {"REBUILD", R"({"action": "start"})", 400, 69633},
        {"REBUILD", R"({})", 400, 69633},
        {"CLEAR", R"({"action": "PAUSE"})", 400, 69633},
        {"CLEAR", R"({"action": 1})", 400, 69633},
        {"LOCATE", R"({"action": "BLINK"})", 400, 69633},
        {"LOCATE", R"({"action": "START", "parameters": []})", 400, 69633},
        {"REMOVAL", R"({"action": "prepare"})", 400, 69633},
        {"REMOVAL", R"({"parameters": {}})", 400, 69633},
    };
    for (const auto& c : bodies) expectAnswer(operation("19", c.name), c.body, c.status, c.code);

    // A drive read the controller refuses is answered with its status.
    ASSERT_EQ(sim("fail * 0 0x02020000 status=0x0C"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    e2e::Response failed;
    e2e::eventually([&] {
        failed = get(operation("19", "REBUILD"));
        return failed.status != 200;
    });
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(failed)).code, 12);
    for (const std::string& kind : ALL_KINDS) EXPECT_EQ(get(operation("19", kind.c_str())).status, 500) << kind;
    const e2e::Response list = get(std::string(DRIVES) + "19/operations");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(static_cast<const json::Number&>(e2e::bodyOf(list)["count"]).Value(), 0) << list.body;
}


// A controller of its own for drive security and the secure erase: a
// self-encrypting JBOD, an enhanced drive over one array, and three free
// drives, one for each way the secure erase can go.
const char* const SECURITY_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "SSE0", "sasAddress": "0x50000000000d1a00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 10, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "jbod", "security": "capable"},
     {"deviceId": 11, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online", "security": "capable"},
     {"deviceId": 12, "enclosure": 252, "slot": 2, "blocks": 1000000},
     {"deviceId": 13, "enclosure": 252, "slot": 3, "blocks": 1000000},
     {"deviceId": 14, "enclosure": 252, "slot": 4, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [11]}],
   "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0], "name": "enhanced", "epd": true}]}
]})";

class SecureDrives : public e2e::DriveOperationTest<SecureDrives> {
public:
    static constexpr const char* NAME = "securedrives";
    static constexpr const char* DRIVES = "/1.0/servers/0/controllers/gen7/0/physicalDevices/";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", SECURITY_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static std::size_t sent(const std::string& opcode)
    {
        std::size_t n = 0;
        std::istringstream trace(e2e::readFile(*folder + "/trace.txt"));
        for (std::string line; std::getline(trace, line);)
            if (line.find("opcode=" + opcode) != std::string::npos) ++n;
        return n;
    }
    static void refresh()
    {
        ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
    }
};

TEST_F(SecureDrives, SecurityIsEnabledOnAJbodAndOnAnEnhancedDriveEachByItsOwnCommand)
{
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"), "ok");
    ASSERT_EQ(sim("patch 0 ctrl _QX_CONFIG_ALLOWED_OPS makeEPD=1"), "ok");
    // The enhanced drive's logical drive may be secured.
    ASSERT_EQ(sim("patch 0 ld 0 _QX_LD_INFO allowedOps0=64"), "ok");
    refresh();
    const std::size_t jbods = sent("0x020c0500"), groups = sent("0x030c0000");
    expectAnswer(operation("10", "SECURITY"), R"({"action": "ENABLE"})", 200, 0);
    EXPECT_EQ(sent("0x020c0500"), jbods + 1);
    // The enhanced drive is secured through its logical drive.
    const e2e::Response enhanced = post(operation("11", "SECURITY"), R"({"action": "ENABLE"})");
    EXPECT_EQ(sent("0x020c0500"), jbods + 1) << enhanced.body;
    EXPECT_EQ(sent("0x030c0000"), groups + 1) << enhanced.body;
    expectAnswer(operation("10", "SECURITY"), R"({"action": "DISABLE"})", 400, 69633);
}

TEST_F(SecureDrives, TheSecureEraseTakesTheWayTheDriveAndControllerOffer)
{
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1 pdOperations.supportCryptoErase=1"), "ok");
    // Free drive 12 erases itself cryptographically; JBOD 10, which the
    // firmware's own erase does not take, is locked by a foreign key and
    // recovered; free drive 13 can do neither.
    ASSERT_EQ(sim("patch 0 pd 12 _QX_PD_INFO properties.cryptoErase=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 10 _QX_PD_INFO security.locked=1 security.foreign=1"), "ok");
    refresh();
    const struct {
        const char* drive;
        const char* opcode;
    } ways[] = {{"12", "0x020f0100"}, {"10", "0x020c0100"}};
    for (const auto& w : ways) {
        const std::size_t before = sent(w.opcode);
        const e2e::Response r =
            post(operation(w.drive, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SECURE"}})");
        EXPECT_EQ(sent(w.opcode), before + 1) << w.drive << " " << r.body;
    }
    const std::size_t erases = sent("0x020f0100");
    expectAnswer(operation("13", "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SECURE"}})", 400, 69637);
    EXPECT_EQ(sent("0x020f0100"), erases);
}

// A controller of its own whose foreign configuration numbers its array
// as the native one is numbered: native group 0 mirrors drives 10 and 11,
// the scan's group 1 is the foreign array on drive 13 (renumbered as an
// import would number it), and drive 12 is free.
const char* const FOREIGN_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "RPL0", "sasAddress": "0x50000000000d1b00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 10, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 2, "blocks": 1000000},
     {"deviceId": 13, "enclosure": 252, "slot": 3, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [10, 11]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"}],
   "foreign": [{"arrays": [{"ref": 0, "drives": [13]}],
                "virtualDrives": [{"targetId": 255, "raid": 0, "arrays": [0], "name": "visitor"}]}]}
]})";

class ForeignGroups : public e2e::DriveOperationTest<ForeignGroups> {
public:
    static constexpr const char* NAME = "foreigngroups";
    static constexpr const char* DRIVES = "/1.0/servers/0/controllers/gen7/0/physicalDevices/";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", FOREIGN_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

// A missing row is filled in a group the descriptor offers, never in one an
// import would bring, whatever its array's number.
TEST_F(ForeignGroups, AMissingRowIsFilledOnlyInAGroupTheDescriptorOffers)
{
    ASSERT_EQ(post(operation("11", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})").status,
              200);
    awaitDescriptor("11", "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    expectAnswer(operation("11", "MARK-MISSING"), R"({"action": "SET"})", 200, 0);
    const json::Object offered =
        awaitDescriptor("12", "REPLACE-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    ASSERT_EQ(allowed(offered), "1 NONE");
    const std::string groups = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/drivegroups/";
    const json::Array& elements = static_cast<const json::Object&>(offered["parameters"])["allowedElement"];
    ASSERT_EQ(elements.Size(), 1u);
    EXPECT_EQ(textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(elements[0])["element"]), "uri"),
              groups + "0");

    const auto body = [&](const char* group) {
        return R"({"action": "SET", "parameters": {"element": {"uri": ")" + groups + group +
               R"("}, "physicalDevicePositions": 1}})";
    };
    const nlohmann::json before = model();
    expectAnswer(operation("12", "REPLACE-MISSING"), body("1"), 400, 69637);
    EXPECT_EQ(changedSince(before), std::vector<std::string>()) << "the foreign group's row was filled";
    expectAnswer(operation("12", "REPLACE-MISSING"), body("0"), 200, 0);
    const nlohmann::json arrays = nlohmann::json::parse(sim("dump"))["controllers"][0]["arrays"];
    EXPECT_EQ(arrays[0]["drives"], nlohmann::json::parse("[10, 12]")) << arrays[0];
}

}  // namespace
