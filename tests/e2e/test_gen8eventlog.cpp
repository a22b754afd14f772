// The Gen8 controllers' own event logs read back through the history route
// as their events came live: the same type, time, affected elements and
// message, the message being the controller's own text, which names the
// element, its states and an operation's progress. Every controller's
// history reads without a failure in the log, and the simulator's control
// socket tells its commands.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

class Gen8EventLog : public e2e::LoggedInTest<Gen8EventLog> {
public:
    static constexpr const char* NAME = "gen8eventlog";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static const json::Object& properties(const json::Object& event)
    {
        return static_cast<const json::Object&>(event["properties"]);
    }
    static std::string text(const json::Object& p, const char* name)
    {
        return p.Has(name) && p[name].type() == json::Type::String ? static_cast<const json::String&>(p[name]).Value()
                                                                   : std::string("<none>");
    }
    // The member as text; element links name their server by the id the
    // read was asked with (live events by the host's own), which is left out.
    static std::string written(const json::Object& p, const char* name)
    {
        static const std::regex server("/servers/[^/]*/");
        return p.Has(name) ? std::regex_replace(json::Writer::ToString(p[name]), server, "/servers/*/")
                           : std::string("<none>");
    }
    static bool ofGen8Controller0(const json::Object& event)
    {
        const std::string self = static_cast<const json::String&>(
                                     static_cast<const json::Object&>(event["self"])["uri"])
                                     .Value();
        return self.find("/controllers/gen8/0/events/") != std::string::npos;
    }
    // How many of the log's lines hold the text.
    static std::size_t linesWith(const std::string& text)
    {
        const std::vector<std::string> lines = rig->log().lines();
        return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
};

TEST_F(Gen8EventLog, AnEventReadFromTheHistoryIsTheEventThatCameLiveWithTheControllersText)
{
    const std::string server = rig->uriPrefix() + "/1.0/servers/0";
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    // A check that reports its progress, and a drive's failure.
    const std::string check = server + "/controllers/gen8/0/virtualdrives/0/operations/CONSISTENCY-CHECK";
    ASSERT_EQ(200, rig->request("POST", check, "{\"action\": \"START\"}", {*admin}).status);
    ASSERT_EQ("ok", sim("pd 5 3 fail"));

    std::map<long, json::Object> live;  // the events of gen8/0, by sequence number
    long stateChange = -1, progress = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((stateChange < 0 || progress < 0) && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : e2e::pollEvents(*rig, client)) {
            if (!ofGen8Controller0(e) || e2e::eventNumber(e, "typeId") > 20000) continue;
            const long sequence = e2e::eventNumber(e, "sequenceNumber");
            live[sequence] = e;
            const std::string message = text(properties(e), "message");
            if (message.find("State change on PD 03") != std::string::npos) stateChange = sequence;
            if (message.find("Consistency check progress on VD 00") != std::string::npos) progress = sequence;
        }
    ASSERT_GE(stateChange, 0) << "no state change of the drive came";
    ASSERT_GE(progress, 0) << "no progress of the check came";
    // A shorter text after the longer ones.
    EXPECT_EQ(200, rig->request("POST", check, "{\"action\": \"STOP\"}", {*admin}).status);
    long stopped = -1;
    const auto stopping = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stopped < 0 && std::chrono::steady_clock::now() < stopping)
        for (const json::Object& e : e2e::pollEvents(*rig, client)) {
            if (!ofGen8Controller0(e) || e2e::eventNumber(e, "typeId") > 20000) continue;
            const long sequence = e2e::eventNumber(e, "sequenceNumber");
            live[sequence] = e;
            if (text(properties(e), "message").find("Consistency check stopped on VD 00") != std::string::npos)
                stopped = sequence;
        }
    ASSERT_GE(stopped, 0) << "the check's stop did not come";
    EXPECT_EQ("Controller ID: 0 Consistency check stopped on VD 00", text(properties(live[stopped]), "message"));

    // The controller's texts: the element and its states, the progress
    // with its percentage and the time left.
    const std::string failed = text(properties(live[stateChange]), "message");
    EXPECT_NE(std::string::npos, failed.find("from Online to Failed")) << failed;
    const std::string checking = text(properties(live[progress]), "message");
    EXPECT_NE(std::string::npos, checking.find("% (elapsed ")) << checking;
    EXPECT_NE(std::string::npos, checking.find(" left)")) << checking;

    const e2e::Response r = rig->request("GET", server + "/controllers/gen8/0/eventhistory", "", {*viewer});
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object page = e2e::bodyOf(r);
    std::size_t compared = 0;
    for (const auto& v : static_cast<const json::Array&>(page["values"])) {
        const json::Object& logged = properties(static_cast<const json::Object&>(v));
        const long sequence = long(static_cast<const json::Number&>(logged["sequenceNumber"]).Value());
        if (live.count(sequence) == 0) continue;
        SCOPED_TRACE("event " + std::to_string(sequence));
        const json::Object& came = properties(live[sequence]);
        for (const char* member : {"typeId", "type", "dateTime", "message", "affectedElements", "severity"})
            EXPECT_EQ(written(came, member), written(logged, member)) << member;
        ++compared;
    }
    EXPECT_GE(compared, 3u) << r.body;
    const json::Object& failure = properties(live[stateChange]);
    EXPECT_EQ(8830, e2e::eventNumber(live[stateChange], "typeId"));
    EXPECT_EQ("[\n\t{\n\t\t\"uri\" : \"" + rig->uriPrefix() + "/1.0/servers/*/controllers/gen8/0/physicalDevices/3\",\n\t\t\"type\" : "
              "\"PHYSICAL-DEVICE\"\n\t}\n]",
              written(failure, "affectedElements"));
    EXPECT_EQ(std::string::npos, text(failure, "dateTime").find("Reboot")) << text(failure, "dateTime");
    ASSERT_EQ("ok", sim("pd 5 3 state=online silent"));
}

// A drive's event names it by its device id, the id its element's URI
// carries: gen8/1 has a drive 15 as well as 21, which hexadecimal would
// name "15".
TEST_F(Gen8EventLog, ADrivesEventNamesItByTheIdOfItsElement)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_EQ("ok", sim("pd 6 21 fail"));
    const std::string element = "/controllers/gen8/1/physicalDevices/21\"";
    std::string message;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (message.empty() && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : e2e::pollEvents(*rig, client)) {
            const json::Object& p = properties(e);
            if (e2e::eventNumber(e, "typeId") == 8830 && written(p, "affectedElements").find(element) != std::string::npos)
                message = text(p, "message");
        }
    ASSERT_EQ("ok", sim("pd 6 21 state=unconfigured silent"));
    ASSERT_FALSE(message.empty()) << "no state change of drive 21 came";
    EXPECT_NE(std::string::npos, message.find("State change on PD 21 from ")) << message;
}

// Reading the history of every controller of the host writes no failure
// to the log.
TEST_F(Gen8EventLog, EveryControllersHistoryReadsWithoutAnErrorOrCriticalLine)
{
    ASSERT_EQ(0u, sim("event 5 114 id=2 locale=2").rfind("ok ", 0));
    ASSERT_EQ("ok", sim("settle"));
    const std::string server = rig->uriPrefix() + "/1.0/servers/0";
    const std::size_t before = rig->log().lines().size();
    for (const char* controller : {"gen7/0", "gen7/1", "gen7/2", "gen7/3", "gen7/4", "gen8/0", "gen8/1"}) {
        const e2e::Response r =
            rig->request("GET", server + "/controllers/" + controller + "/eventhistory", "", {*viewer});
        EXPECT_EQ(200, r.status) << controller << " " << r.body;
    }
    // A last read's own line lands after every line of the reads before it.
    const std::string mark = "Controller id: 1, startSeqNum";
    const std::size_t marks = linesWith(mark);
    ASSERT_EQ(200, rig->request("GET", server + "/controllers/gen8/1/eventhistory", "", {*viewer}).status);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (linesWith(mark) == marks && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(linesWith(mark), marks) << "the read's line did not come";
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
        EXPECT_EQ(std::string::npos, lines[i].find(" | Error: ")) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find(" | Critical: ")) << lines[i];
    }
}

// The control socket answers "help" with its commands, among them those a
// user tries alerts and operations with.
TEST_F(Gen8EventLog, TheSimulatorsControlSocketTellsItsCommands)
{
    const std::string help = sim("help");
    ASSERT_EQ(0u, help.rfind("ok commands: ", 0)) << help;
    for (const char* usage : {"pd <controller> <device> remove|insert|fail", "tick [N]", "event <controller> <code>"})
        EXPECT_NE(std::string::npos, help.find(usage)) << usage << " missing from " << help;
    EXPECT_NE(std::string::npos, sim("help pd").find("state=unconfigured")) << sim("help pd");
}

}  // namespace
