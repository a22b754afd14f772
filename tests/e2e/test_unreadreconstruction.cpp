// A reconstruction the drive rule cannot read out counts as one that runs,
// as a drive it cannot read counts as busy, through lighttpd on the
// shipped topology on a held clock: while gen7/0 answers no read of a
// logical drive, or gen8/1 none of a logical drive's progress, a member of
// one of their groups is not taken offline, and nothing is sent.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

class UnreadReconstruction : public e2e::LoggedInTest<UnreadReconstruction> {
public:
    static constexpr const char* NAME = "unreadreconstruction";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyOnAManualClock(folder);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }
};

TEST_F(UnreadReconstruction, AMemberOfAGroupWhoseReconstructionCannotBeReadIsNotTakenOffline)
{
    const struct {
        const char* name;
        const char* failure;  // the read the controller answers no more
        std::string drive;    // a member, online
        long long code;       // the refusal's
    } cases[] = {
        // The descriptor judged afresh offers the state false.
        {"an older logical drive's information", "fail * 0 0x03020000 status=12",
         "/1.0/servers/0/controllers/gen7/0/physicalDevices/20", 69637},
        {"a Gen8 logical drive's progress", "fail vorlex8 6 0x03080100 status=12",
         "/1.0/servers/0/controllers/gen8/1/physicalDevices/17", 69633},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json before = model();
        ASSERT_EQ(sim(c.failure), "ok");
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = rig->request("POST", rig->uriPrefix() + c.drive + "/operations/STATE-CHANGE",
                                             R"({"action": "START", "parameters": {"state": "OFFLINE"}})",
                                             {*admin, "Content-Type: application/json"});
        const std::vector<std::string> sent = e2e::writesIn(e2e::readFile(*folder + "/trace.txt"));
        ASSERT_EQ(sim("clear"), "ok");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstCode(r), c.code) << r.body;
        if (c.code == 69633)
            EXPECT_NE(e2e::firstDescription(r).find("cannot take data: a running operation writes it"),
                      std::string::npos)
                << r.body;
        EXPECT_EQ(sent, std::vector<std::string>{});
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    }
}

}  // namespace
