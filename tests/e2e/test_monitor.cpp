// The monitor end to end: a drive failed in the simulator reaches a
// long-polling client once, with its severity and actions, runs the
// system-log action and lands in the history file of its non-RAID
// controller; at shutdown each older controller is left a marker of its
// newest event.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "../common/SimControl.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::nssWrapperLibrary().empty()) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
        folder = e2e::uniqueTempDir("zaltra-e2e-monitor");
        e2e::RigOptions options;
        e2e::useFixtureAccounts(options, folder);
        options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
        options.config = {"max_event_response_time = 2"};
        rig.reset(new e2e::ServerRig(options));
    }
    void TearDown() override
    {
        rig.reset();
        if (!folder.empty()) e2e::removeTree(folder);
    }

    std::string login(std::string& next)
    {
        const e2e::Response r =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login",
                         e2e::loginBody("opsadmin", "Adm1n-pass", ", \"isEventMonitoringEnabled\": true"));
        EXPECT_EQ(200, r.status) << r.body;
        const json::Object value = static_cast<const json::Object&>(e2e::bodyOf(r)["value"]);
        next = static_cast<const json::String&>(static_cast<const json::Object&>(value["uris"])["eventMonitoring"])
                   .Value();
        return e2e::cookieHeader(r);
    }
    // Every event of the type id and controller that polls bring within ten
    // seconds.
    int countEvents(const std::string& cookie, std::string& next, double typeId, double controllerId,
                    json::Object& last)
    {
        int seen = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const e2e::Response r = rig->request("GET", next, "", {cookie});
            if (r.status != 200) break;
            auto at = r.headers.find("location");
            if (at != r.headers.end()) next = at->second;
            const json::Object body = e2e::bodyOf(r);
            if (!body.Has("values")) continue;
            for (const auto& v : static_cast<const json::Array&>(body["values"])) {
                const json::Object& p =
                    static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
                if (p.Has("typeId") && static_cast<const json::Number&>(p["typeId"]).Value() == typeId &&
                    static_cast<const json::Number&>(p["controllerId"]).Value() == controllerId) {
                    ++seen;
                    last = p;
                }
            }
            if (seen != 0) break;
        }
        return seen;
    }
    static std::string readAll(const std::string& path)
    {
        std::ifstream in(path.c_str());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder;
    std::unique_ptr<e2e::ServerRig> rig;
};

TEST_F(Monitor, AFailedDriveReachesTheClientTheSystemLogAndItsControllersHistory)
{
    std::string next;
    const std::string cookie = login(next);
    // Drive 2 of the IT controller, the third older controller.
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    json::Object event;
    ASSERT_EQ(1, countEvents(cookie, next, 114, 2, event));
    EXPECT_FALSE(static_cast<const json::String&>(event["severity"]).Value().empty());
    EXPECT_EQ("0x500605b000000b01", static_cast<const json::String&>(event["sasAddress"]).Value());
    const json::Array& actions = event["actions"];
    ASSERT_FALSE(actions.Empty());

    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x500605b000000b01 ", std::chrono::seconds(10)));
    bool alertIdent = false;
    for (const std::string& l : rig->log().lines())
        if (l.find("SAS_ADDR: 0x500605b000000b01 ") != std::string::npos && l.find("ZALTRA_MONITOR[") != std::string::npos)
            alertIdent = true;
    EXPECT_TRUE(alertIdent);

    // The history waits in memory for a batch; the shutdown writes it, and
    // leaves each older controller the marker of its newest event.
    EXPECT_EQ(0, rig->stopServer());
    const std::string logs = rig->home() + "/data/conf/monitor/logs/";
    json::Object history;
    json::Reader::Read(history, readAll(logs + "0x500605b000000b01_log.json"));
    const json::Array& events = static_cast<const json::Object&>(history["eventhistory"])["events"];
    ASSERT_EQ(1u, events.Size());
    const json::Object& kept = static_cast<const json::Object&>(static_cast<const json::Object&>(events[0])["properties"]);
    EXPECT_EQ(114, static_cast<int>(static_cast<const json::Number&>(kept["typeId"]).Value()));
    EXPECT_EQ(0u, static_cast<const json::String&>(kept["message"]).Value().rfind("SAS_ADDR: 0x500605b000000b01 ", 0));
    // The RAID controller keeps its own history.
    EXPECT_TRUE(readAll(logs + "0x500605b000000a01_log.json").empty());
    json::Object marker;
    json::Reader::Read(marker, readAll(logs + "0X500605B000000B01_LOG.JSON"));
    EXPECT_EQ(static_cast<const json::Number&>(kept["sequenceNumber"]).Value(),
              static_cast<const json::Number&>(marker["lastProcessedEvent"]).Value());
}

}  // namespace
