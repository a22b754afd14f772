// The speed of an older controller's phy or lane is offered and set only
// where its firmware sets one, through lighttpd on the shipped topology:
// the IT and IR controllers (gen7/2 to gen7/4), whose libraries take no
// speed change, offer none and send none; the RAID controller gen7/0
// offers both.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string CONTROLLERS = "/1.0/servers/0/controllers/gen7/";

class PortSpeedOffers : public e2e::LoggedInTest<PortSpeedOffers> {
public:
    static constexpr const char* NAME = "portspeedoffers";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }
    static json bodyOf(const e2e::Response& r)
    {
        const json body = json::parse(r.body, nullptr, false);
        return body.is_discarded() ? json::object() : body;
    }
    // "isAllowed" of a phy's descriptor, and of a lane's (the one entry
    // of its list).
    static json phyOffer(const std::string& controller)
    {
        const e2e::Response r = call("GET", CONTROLLERS + controller + "/phys/0/operations/LINK-SPEED");
        EXPECT_EQ(r.status, 200) << r.body;
        return bodyOf(r)["value"]["properties"]["isAllowed"];
    }
    static json laneOffer(const std::string& controller)
    {
        const e2e::Response r = call("GET", CONTROLLERS + controller + "/lanes/0/operations/LANE-SPEED");
        EXPECT_EQ(r.status, 200) << r.body;
        return bodyOf(r)["values"][0]["properties"]["isAllowed"];
    }
    // The lines of the trace that sent something that may write.
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }
};

TEST_F(PortSpeedOffers, ControllersWhoseFirmwareSetsNoSpeedOfferNoneAndSendNone)
{
    const struct {
        const char* path;
        const char* body;
    } changes[] = {
        {"/phys/0/operations/LINK-SPEED", R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})"},
        {"/lanes/0/operations/LANE-SPEED", R"({"action": "SET", "parameters": {"maxLaneSpeed": "8GT"}})"},
    };
    for (const char* controller : {"2", "3", "4"}) {
        SCOPED_TRACE(std::string("gen7/") + controller);
        EXPECT_EQ(phyOffer(controller), json::array({false}));
        EXPECT_EQ(laneOffer(controller), json::array({false}));
        const json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        for (const auto& c : changes) {
            const e2e::Response r = call("POST", CONTROLLERS + controller + c.path, c.body);
            EXPECT_EQ(r.status, 400) << c.path << " " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69637) << c.path << " " << r.body;
        }
        for (const std::string& line : writesSent()) ADD_FAILURE() << "sent: " << line;
        ASSERT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedSince(before)) ADD_FAILURE() << "changed: " << at;
    }
    EXPECT_EQ(phyOffer("0"), json::array({true}));
    EXPECT_EQ(laneOffer("0"), json::array({true}));
}

}  // namespace
