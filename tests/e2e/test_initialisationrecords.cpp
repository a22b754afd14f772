// What a finished initialisation leaves in a virtual drive's answer, on
// both generations, through lighttpd: the kind of the last one
// ("lastInitializeState") and, on the older generation, whether the
// drive's redundancy is consistent. The clock is the test's, so each
// initialisation ends when the test has ticked it through.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

const char* const TOPOLOGY = R"({"clock": "manual", "progressPerTick": 16384, "controllers": [
  {"kind": "QX", "product": "SIM-QX INIT", "serial": "INIT0", "sasAddress": "0x50000000000e0a00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "enclosures": [{"id": 252, "slots": 4}],
   "drives": [{"deviceId": 8, "enclosure": 252, "slot": 0, "state": "online"},
              {"deviceId": 9, "enclosure": 252, "slot": 1, "state": "online"}],
   "arrays": [{"ref": 0, "drives": [8, 9]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"}]},
  {"kind": "GEN8", "product": "SIM-GEN8 INIT", "serial": "INIT8", "sasAddress": "0x50000000000e0b00",
   "pci": {"bus": 4, "device": 0, "function": 0}, "gen8MaxLds": 64, "enclosures": [{"id": 2, "slots": 4}],
   "drives": [{"deviceId": 0, "enclosure": 2, "slot": 0, "state": "online"},
              {"deviceId": 1, "enclosure": 2, "slot": 1, "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"}]}
]})";

class InitialisationRecords : public e2e::LoggedInTest<InitialisationRecords> {
public:
    static constexpr const char* NAME = "initialisationrecords";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    // The answer once it shows what holds, within a generous bound.
    static json::Object await(const std::string& path, const std::function<bool(const json::Object&)>& holds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        json::Object answer = e2e::bodyOf(call("GET", path));
        while (!holds(answer) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            answer = e2e::bodyOf(call("GET", path));
        }
        return answer;
    }
};

TEST_F(InitialisationRecords, AFinishedInitialisationIsTheDrivesLastOneOnBothGenerations)
{
    const struct {
        const char* controller;
        bool consistency;  // the answer says whether the redundancy is consistent
    } controllers[] = {{"/1.0/servers/0/controllers/gen7/0", true}, {"/1.0/servers/0/controllers/gen8/0", false}};
    // A full initialisation makes the redundancy consistent; a fast one
    // writes only the drive's start, so nothing is known of it after.
    const struct {
        const char* action;
        const char* last;
        bool consistent;
    } runs[] = {{"START", "FULL", true}, {"FAST", "FAST", false}};
    for (const auto& c : controllers) {
        SCOPED_TRACE(c.controller);
        const std::string drive = std::string(c.controller) + "/virtualdrives/0";
        const json::Object fresh = e2e::bodyOf(call("GET", drive));
        EXPECT_EQ("NONE", str(fresh, "value.properties.lastInitializeState"));
        if (c.consistency) {
            EXPECT_EQ("false", compact(at(fresh, "value.properties.isConsistent")));
        }
        for (const auto& run : runs) {
            SCOPED_TRACE(run.action);
            const e2e::Response started = call("POST", drive + "/operations/INITIALIZATION",
                                               std::string(R"({"action": ")") + run.action + R"("})");
            ASSERT_EQ(200, started.status) << started.body;
            ASSERT_EQ("ok", sim("tick 5"));
            // Its end, as the descriptor tells it, and then the drive.
            const std::string descriptor = drive + "/operations/INITIALIZATION";
            EXPECT_EQ("NOT-RUNNING", str(await(descriptor,
                                               [](const json::Object& a) {
                                                   return str(a, "value.properties.state") == "NOT-RUNNING";
                                               }),
                                         "value.properties.state"));
            const json::Object done = await(drive, [&](const json::Object& a) {
                return str(a, "value.properties.lastInitializeState") == run.last;
            });
            EXPECT_EQ(run.last, str(done, "value.properties.lastInitializeState"));
            if (c.consistency) {
                EXPECT_EQ(run.consistent ? "true" : "false", compact(at(done, "value.properties.isConsistent")));
            }
        }
    }
}

}  // namespace
