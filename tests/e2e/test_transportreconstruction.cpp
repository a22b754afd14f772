// An older drive group under reconstruction is not readied for transport,
// through lighttpd on a copy of the default topology whose clock moves
// only when told: gen7/0's drive group 2 is the mirror of drives 20 and
// 21 (virtual drive 3), and free drive 23 may join it. While its migration
// restripes the arrays, the added drive among them, TRANSPORT-READY SET is
// offered false and refused naming the group, with nothing sent; once the
// migration has ended it is offered again.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";
const std::size_t OLDER_PLACE = 0;

class TransportReconstruction : public e2e::OlderDriveOperationTest<TransportReconstruction> {
public:
    static constexpr const char* NAME = "transportreconstruction";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyOnAManualClock(folder);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // The lines of the trace that sent something that may write.
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }
    static Json virtualDrive(int target)
    {
        const Json now = model();
        for (const Json& v : now[OLDER_PLACE]["virtualDrives"])
            if (v["targetId"] == target) return v;
        return Json();
    }
};

TEST_F(TransportReconstruction, AGroupWhoseMigrationRunsIsNotReadiedForTransport)
{
    const std::string transport = OLDER + "/drivegroups/2/operations/TRANSPORT-READY";
    const std::string set = R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})";
    ASSERT_EQ(read(transport)["properties"]["isAllowed"], Json::array({true, false}));

    const std::string grow = R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [")" +
                             drive(20) + R"(", ")" + drive(21) + R"(", ")" + drive(23) + R"("]}})";
    const e2e::Response started = post(OLDER + "/drivegroups/2/operations/MIGRATION", grow);
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(virtualDrive(3)["operations"].contains("recon")) << virtualDrive(3).dump();

    EXPECT_EQ(read(transport)["properties"]["isAllowed"], Json::array({false, false}));
    const Json before = model();
    ASSERT_EQ(sim("trace clear"), "ok");
    const e2e::Response refused = post(transport, set);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(e2e::firstCode(refused), 69637) << refused.body;
    EXPECT_EQ(e2e::firstDescription(refused),
              "Operation is either not allowed or not supported Additional Info: Drive group 2 is under "
              "reconstruction.");
    EXPECT_EQ(writesSent(), std::vector<std::string>{});
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    EXPECT_EQ(virtualDrive(3)["transportReady"], false);

    // The migration ends: the group, a RAID 5 now, is offered it again.
    ASSERT_EQ(sim("tick 500"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_TRUE(e2e::eventually([&] { return virtualDrive(3)["operations"].empty(); }));
    EXPECT_EQ(virtualDrive(3)["raid"], 5);
    Json offered;
    EXPECT_TRUE(e2e::eventually([&] {
        offered = read(transport)["properties"]["isAllowed"];
        return offered == Json::array({true, false});
    })) << offered.dump();
}

}  // namespace
