// The events of a drive group's migration as a long-polling client
// receives them, on a controller of its own whose clock runs only when the
// test ticks it: a RAID 1 of two drives with one free drive beside it.

#include "Accounts.h"
#include "EventClients.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

const char* const MIGRATION_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "MG0", "sasAddress": "0x50000000000d0e00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9]}],
   "virtualDrives": [{"targetId": 3, "raid": 1, "arrays": [0], "blocksPerDrive": 300000, "name": "plain"}]}
]})";

class MigrationEvents : public e2e::LoggedInTest<MigrationEvents> {
public:
    static constexpr const char* NAME = "migrationevents";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", MIGRATION_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.config = {"event_grouping_time_gap = 0", "max_event_response_time = 2"};
    }
};

// The migration's end changes the virtual drive's layout, which the
// controller tells as a state change of the drive: its message names the
// state the drive had while it was reconstructed and the one it has now.
TEST_F(MigrationEvents, TheEndOfAMigrationNamesTheVirtualDrivesTwoStates)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "opsadmin", "Adm1n-pass");
    const std::string controller = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0";
    const std::string drives = controller + "/physicaldevices/";
    const std::string body = R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [")" +
                             drives + "8\", \"" + drives + "9\", \"" + drives + "10\"]}}";
    const e2e::Response started =
        rig->request("POST", controller + "/drivegroups/0/operations/MIGRATION", body, {client.cookie});
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_EQ(sim("tick 500"), "ok");
    std::vector<std::string> messages;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (messages.empty() && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : e2e::pollEvents(*rig, client, 10000))
            if (e2e::eventNumber(e, "typeId") == 81) messages.push_back(jsonpath::str(e, "properties.message"));
    // Each state's text ends in "; ", as in every state change's message.
    EXPECT_EQ(messages,
              std::vector<std::string>{"Controller 0: State change on VD 3 from Optimal;  to Optimal; "});
}

}  // namespace
