// The monitor end to end: a drive failed in the simulator reaches a
// long-polling client once, with its severity and actions, runs the
// system-log action and lands in the history file of its non-RAID
// controller; at shutdown each older controller is left a marker of its
// newest event, and at start what the controllers logged since their
// markers (or their last shutdown) is published before live events.
// Bursts are bracketed by helper events, drifted clocks are set, Gen8
// events run their actions, and the history of both generations pages,
// clears and reports.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "MailAlerts.h"
#include "ReportFolder.h"
#include "Rig.h"
#include "../common/SimControl.h"
#include "../common/SmtpSink.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::nssWrapperLibrary().empty()) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
        folder = e2e::uniqueTempDir("zaltra-e2e-monitor");
        topology = readJson(ZALTRA_SOURCE_DIR "/ctlsim/topology.json");
    }
    // Starts the server on the topology as the test changed it; markers
    // are placed in the home's monitor folder before the start.
    void start(const std::map<std::string, std::string>& markers = {})
    {
        e2e::RigOptions options;
        e2e::useFixtureAccounts(options, folder);
        options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace";
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_STATE"] = folder + "/controller-logs";
        options.config = {"max_event_response_time = 2"};
        options.config.insert(options.config.end(), extraConfig.begin(), extraConfig.end());
        options.startServer = false;
        options.awaitStart = awaitStart;
        options.extraPlugins = plugins;
        std::ofstream(folder + "/topology.json") << written(topology);
        rig.reset(new e2e::ServerRig(options));
        rig->prepareHome();
        for (const auto& m : markers) std::ofstream(logs() + m.first) << m.second;
        rig->start();
    }
    json::Object& controller(std::size_t position)
    {
        return static_cast<json::Object&>(static_cast<json::Array&>(topology["controllers"])[position]);
    }
    // Events the controller logged before the server started, from its
    // sequence base on.
    void logEvents(std::size_t position, std::uint32_t base, const std::vector<std::pair<int, const char*>>& codes)
    {
        json::Object events;
        events["seqBase"] = base;
        json::Array logged;
        int since = 10;
        for (const auto& c : codes) {
            json::Object e;
            e["code"] = c.first;
            e["class"] = 0;
            e["sinceBoot"] = since++;
            e["text"] = "logged while down";
            if (c.second != nullptr) e["mark"] = c.second;
            logged.Insert(e);
        }
        events["logged"] = logged;
        controller(position)["events"] = events;
    }
    std::string logs() const { return rig->home() + "/data/conf/monitor/logs/"; }
    // What the IT controller's marker on disk names: the history's place
    // (lastProcessedEvent) and the newest event handled (lastHandledEvent,
    // or the place where it names none apart); -1 each where it cannot be
    // read.
    std::pair<double, double> itMarker() const
    {
        json::Object marker;
        try {
            json::Reader::Read(marker, readAll(logs() + "0X5000000000000B01_LOG.JSON"));
        } catch (const std::exception&) {
            return {-1, -1};
        }
        if (!marker.Has("lastProcessedEvent")) return {-1, -1};
        const double place = number(marker, "lastProcessedEvent");
        return {place, marker.Has("lastHandledEvent") ? number(marker, "lastHandledEvent") : place};
    }
    // Waits, for at most a generous while, until the IT controller's marker
    // names `last` both as the history's place and as handled.
    bool itMarkerNames(int last) const
    {
        const std::pair<double, double> wanted{last, last};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (itMarker() != wanted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return itMarker() == wanted;
    }
    // A temperature event of the IT controller naming the drive; its
    // number, -1 where it was refused.
    int raiseTemperature(int drive)
    {
        const std::string reply = testsupport::simControl(
            folder + "/control", "event 2 155 argtype=3 id=" + std::to_string(drive) + " word=1");
        EXPECT_EQ(0u, reply.rfind("ok ", 0)) << reply;
        return reply.rfind("ok ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
    }
    // Each of the IT controller's temperature events of drives 0 to n-1
    // ran its action once, judged once the monitor has written what it
    // holds (and, for an action still on its way, within a generous wait).
    void expectEachTemperatureActionOnce(int n)
    {
        ASSERT_EQ("ok", testsupport::simControl(folder + "/control", "settle monitor"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::map<int, int> ran = e2e::temperatureActions(*rig, "0x5000000000000b01");
        while (ran.size() < std::size_t(n) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ran = e2e::temperatureActions(*rig, "0x5000000000000b01");
        }
        int missing = 0;
        for (int drive = 0; drive < n; ++drive) {
            missing += ran.count(drive) == 0;
            if (ran.count(drive) != 0) EXPECT_EQ(1, ran[drive]) << "drive " << drive << "'s event";
        }
        EXPECT_EQ(0, missing) << "events whose action never ran";
    }
    std::string call(const std::string& method, const std::string& path, const std::string& cookie,
                     e2e::Response* out = nullptr, const std::string& body = std::string())
    {
        const e2e::Response r = rig->request(method, rig->uriPrefix() + path, body, {cookie});
        if (out != nullptr) *out = r;
        return r.body;
    }
    std::string loginAs(const char* user, const char* password)
    {
        const e2e::Response r =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody(user, password));
        EXPECT_EQ(200, r.status) << r.body;
        return e2e::cookieHeader(r);
    }
    std::vector<std::string> traceWith(const std::string& text) const
    {
        std::vector<std::string> found;
        std::ifstream in(folder + "/trace");
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }
    std::size_t logLinesWith(const std::string& text) const
    {
        std::size_t n = 0;
        for (const std::string& l : rig->log().lines())
            if (l.find(text) != std::string::npos && l.find("ZALTRA_MONITOR[") != std::string::npos) ++n;
        return n;
    }
    // The monitor's lines naming the text, once there are n of them or
    // the wait for them is over.
    std::size_t logLinesOnceThere(const std::string& text, std::size_t n) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (logLinesWith(text) < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return logLinesWith(text);
    }
    static json::Object readJson(const std::string& path)
    {
        json::Object o;
        json::Reader::Read(o, readAll(path));
        return o;
    }
    static std::string written(const json::Object& o)
    {
        std::ostringstream out;
        json::Writer::Write(o, out);
        return out.str();
    }
    static double number(const json::Object& o, const char* name)
    {
        return static_cast<const json::Number&>(o[name]).Value();
    }
    static std::vector<double> sequences(const json::Array& events)
    {
        std::vector<double> out;
        for (const auto& e : events)
            out.push_back(number(static_cast<const json::Object&>(static_cast<const json::Object&>(e)["properties"]),
                                 "sequenceNumber"));
        return out;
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
    json::Object topology;
    std::vector<std::string> extraConfig;
    std::vector<std::string> plugins;
    bool awaitStart = true;
    std::unique_ptr<e2e::ServerRig> rig;
};

TEST_F(Monitor, AFailedDriveReachesTheClientTheSystemLogAndItsControllersHistory)
{
    start();
    std::string next;
    const std::string cookie = login(next);
    // Drive 2 of the IT controller, the third older controller.
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    json::Object event;
    ASSERT_EQ(1, countEvents(cookie, next, 114, 2, event));
    EXPECT_FALSE(static_cast<const json::String&>(event["severity"]).Value().empty());
    EXPECT_EQ("0x5000000000000b01", static_cast<const json::String&>(event["sasAddress"]).Value());
    const json::Array& actions = event["actions"];
    ASSERT_FALSE(actions.Empty());

    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x5000000000000b01 ", std::chrono::seconds(10)));
    bool alertIdent = false;
    for (const std::string& l : rig->log().lines())
        if (l.find("SAS_ADDR: 0x5000000000000b01 ") != std::string::npos && l.find("ZALTRA_MONITOR[") != std::string::npos)
            alertIdent = true;
    EXPECT_TRUE(alertIdent);

    // The history waits in memory for a batch; the shutdown writes it, and
    // leaves each older controller the marker of its newest event.
    EXPECT_EQ(0, rig->stopServer());
    const std::string logs = rig->home() + "/data/conf/monitor/logs/";
    json::Object history;
    json::Reader::Read(history, readAll(logs + "0x5000000000000b01_log.json"));
    const json::Array& events = static_cast<const json::Object&>(history["eventhistory"])["events"];
    ASSERT_EQ(1u, events.Size());
    const json::Object& kept = static_cast<const json::Object&>(static_cast<const json::Object&>(events[0])["properties"]);
    EXPECT_EQ(114, static_cast<int>(static_cast<const json::Number&>(kept["typeId"]).Value()));
    EXPECT_EQ(0u, static_cast<const json::String&>(kept["message"]).Value().rfind("SAS_ADDR: 0x5000000000000b01 ", 0));
    // The RAID controller keeps its own history.
    EXPECT_TRUE(readAll(logs + "0x5000000000000a01_log.json").empty());
    json::Object marker;
    json::Reader::Read(marker, readAll(logs + "0X5000000000000B01_LOG.JSON"));
    EXPECT_EQ(static_cast<const json::Number&>(kept["sequenceNumber"]).Value(),
              static_cast<const json::Number&>(marker["lastProcessedEvent"]).Value());
}

TEST_F(Monitor, EventsLoggedWhileTheServerWasDownArePublishedFromTheMarkersOnBeforeLiveOnes)
{
    // The RAID controller has no marker: from its last shutdown on. The
    // IT controller's marker names 103: from 104 on.
    logEvents(0, 5000, {{23, nullptr}, {23, "shutdown"}, {23, nullptr}, {23, nullptr}});
    logEvents(2, 100, {{23, nullptr}, {23, nullptr}, {23, nullptr}, {23, nullptr}, {23, nullptr}, {23, nullptr}});
    start({{"0X5000000000000B01_LOG.JSON", R"({"lastProcessedEvent": 103})"}});
    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x5000000000000a01 ", std::chrono::seconds(10)));
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x5000000000000b01 ", std::chrono::seconds(10)));
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logLinesWith("SAS_ADDR: 0x5000000000000b01 ") < 4 && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(3u, logLinesWith("SAS_ADDR: 0x5000000000000a01 "));

    EXPECT_EQ(0, rig->stopServer());
    json::Object history = readJson(logs() + "0x5000000000000b01_log.json");
    const json::Array& events = static_cast<const json::Object&>(history["eventhistory"])["events"];
    // The replayed events as boot events, then the live one.
    ASSERT_EQ(4u, events.Size());
    EXPECT_EQ((std::vector<double>{104, 105, 106, 107}), sequences(events));
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Object& p =
            static_cast<const json::Object&>(static_cast<const json::Object&>(events[i])["properties"]);
        EXPECT_EQ(i < 3, static_cast<const json::Boolean&>(p["isDuringBoot"]).Value()) << i;
    }
    // The next start begins after the newest event of this run.
    EXPECT_EQ(107, number(readJson(logs() + "0X5000000000000B01_LOG.JSON"), "lastProcessedEvent"));
    EXPECT_EQ(5004, number(readJson(logs() + "0X5000000000000A01_LOG.JSON"), "lastProcessedEvent"));
}

// A run that ended without its last writes: the history file holds 101
// to 106 but for 103, a late event that had waited in memory to go to its
// place, and the marker was held below it while the events up to 106 ran
// their actions. The next start gives 103 back to its place, and runs no
// action of an event handled before: only the live one's.
TEST_F(Monitor, AMarkerHeldBelowALateEventGivesItBackAndRunsNoActionTwice)
{
    logEvents(2, 100, std::vector<std::pair<int, const char*>>(6, {23, nullptr}));
    std::string held = R"({"lastProcessedEvent": 106, "eventhistory": {"events": [)";
    for (int n : {101, 102, 104, 105, 106})
        held += std::string(n == 101 ? "" : ", ") + R"({"properties": {"sequenceNumber": )" + std::to_string(n) +
                R"(, "typeId": 23, "isPersistent": true, "message": "kept"}})";
    held += "]}}";
    start({{"0x5000000000000b01_log.json", held},
           {"0X5000000000000B01_LOG.JSON", R"({"lastProcessedEvent": 102, "lastHandledEvent": 106})"}});
    const std::string line = "SAS_ADDR: 0x5000000000000b01 ";
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    EXPECT_TRUE(rig->log().waitFor(line, std::chrono::seconds(10)));
    EXPECT_EQ(0, rig->stopServer());
    EXPECT_EQ(1u, logLinesWith(line)) << "an action ran again";
    json::Object history = readJson(logs() + "0x5000000000000b01_log.json");
    EXPECT_EQ((std::vector<double>{101, 102, 103, 104, 105, 106, 107}),
              sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]));
    EXPECT_EQ(107, number(readJson(logs() + "0X5000000000000B01_LOG.JSON"), "lastProcessedEvent"));
}

// A burst of 40 temperature events, each running its system-log action,
// smaller than the history's batch, and a kill once the marker on disk
// names the last of them, as handled and as the history's place (its
// write puts the waiting batch in the file): the next start runs none of
// their actions again, and the history holds each once.
TEST_F(Monitor, AKillOnceTheMarkerNamesABurstHandledRunsNoActionOfItAgain)
{
    extraConfig = {"max_events_retrieve_count = 1000"};
    start();
    const std::string sas = "0x5000000000000b01";
    const auto raise = [this](int drive) { return raiseTemperature(drive); };
    // Until the action of each drive's event has run.
    const auto ranForEach = [&](const std::vector<int>& drives) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::map<int, int> ran = e2e::temperatureActions(*rig, sas);
            if (std::all_of(drives.begin(), drives.end(), [&ran](int d) { return ran.count(d) != 0; })) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    std::vector<int> drives, numbers;
    for (int drive = 0; drive < 40; ++drive) {
        drives.push_back(drive);
        numbers.push_back(raise(drive));
    }
    ASSERT_TRUE(ranForEach(drives)) << "the burst's actions did not run";
    ASSERT_TRUE(itMarkerNames(numbers.back()))
        << "the marker names " << itMarker().first << " as the history's place and " << itMarker().second
        << " as handled, not the burst's last event " << numbers.back();
    rig->server().stop(SIGKILL, std::chrono::seconds(10));
    rig->restartServer();
    // The controller's next event comes after the start's replay.
    numbers.push_back(raise(99));
    ASSERT_TRUE(ranForEach({99})) << "the event after the start did not run its action";
    for (const auto& [drive, times] : e2e::temperatureActions(*rig, sas))
        EXPECT_EQ(1, times) << "drive " << drive << "'s event ran its action " << times << " times";
    ASSERT_EQ(0, rig->stopServer());
    std::vector<int> held;
    for (int n : e2e::historyFileNumbers(*rig, sas))
        if (n >= numbers.front()) held.push_back(n);
    EXPECT_EQ(numbers, held) << "the kill lost an event of the history or gave one twice";
}

// A hundred events that the IT controller's library has logged and
// delivers only as the stop begins: the stop handles every one (none is
// left to the next start's replay, which would run the actions of its
// newest alone), so each action runs once.
TEST_F(Monitor, EveryOlderEventLoggedBeforeAStopRunsItsActionOnce)
{
    start();
    ASSERT_EQ("ok", testsupport::simControl(folder + "/control", "events hold"));
    for (int drive = 0; drive < 100; ++drive) ASSERT_GE(raiseTemperature(drive), 0);
    // The stop begins before the library delivers any of them.
    kill(rig->server().pid(), SIGTERM);
    ASSERT_EQ("ok", testsupport::simControl(folder + "/control", "events release"));
    EXPECT_EQ(0, rig->stopServer());
    EXPECT_FALSE(rig->log().contains("cut the older events the library had logged"));
    rig->restartServer();
    expectEachTemperatureActionOnce(100);
}

// The IT controller starts slowly; a hundred of its events raised as soon
// as the server answers, before its start-up has registered it, run their
// actions as live events do, each once: the replay's cap is for what was
// raised while the server was down.
TEST_F(Monitor, OlderEventsRaisedWhileTheServerStartsRunTheirActionsOnce)
{
    controller(2)["latencyUs"] = 100000;
    awaitStart = false;
    start();
    for (int drive = 0; drive < 100; ++drive) ASSERT_GE(raiseTemperature(drive), 0);
    ASSERT_TRUE(rig->log().waitFor("EvtPPl:registerForEvents - start-up done", std::chrono::seconds(60)));
    expectEachTemperatureActionOnce(100);
    EXPECT_FALSE(rig->log().contains("given to the history without their actions"));
}

// After a burst of 500, at the history's shipped batch, the marker names
// the last event, as handled and as the history's place, within a second
// of that event's action (and a margin): a kill then runs again only the
// actions of the last second. The time the test first sees the last
// action is no earlier than the action, and the marker's write time is its
// file's own, so a slow test process only shortens the lag it judges.
TEST_F(Monitor, AfterABurstTheMarkerNamesTheLastEventHandledWithinASecondOfItsAction)
{
    start();
    const std::string sas = "0x5000000000000b01";
    int last = -1;
    // Raised while held, the burst reaches the server at once.
    ASSERT_EQ("ok", testsupport::simControl(folder + "/control", "events hold"));
    for (int drive = 0; drive < 500; ++drive) ASSERT_GE(last = raiseTemperature(drive), 0);
    ASSERT_EQ("ok", testsupport::simControl(folder + "/control", "events release"));
    std::chrono::system_clock::time_point actionSeen;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        if (e2e::temperatureActions(*rig, sas).count(499) != 0) {
            actionSeen = std::chrono::system_clock::now();
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the burst's last action did not run";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(itMarkerNames(last)) << "the marker names " << itMarker().first << " as the history's place and "
                                     << itMarker().second << " as handled, not the burst's last event " << last;
    const std::string path = logs() + "0X5000000000000B01_LOG.JSON";
    struct stat written {};
    ASSERT_EQ(0, ::stat(path.c_str(), &written));
    const auto writtenAt = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(written.st_mtim.tv_sec) + std::chrono::nanoseconds(written.st_mtim.tv_nsec)));
    EXPECT_LT(writtenAt - actionSeen, std::chrono::milliseconds(1200))
        << std::chrono::duration_cast<std::chrono::milliseconds>(writtenAt - actionSeen).count()
        << " ms from the last action to the marker naming it";
    // The history's file holds the burst whole as the marker says.
    const std::vector<int> held = e2e::historyFileNumbers(*rig, sas);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(last, held.back());
}

// A marker older than the oldest event the controller still holds: the
// controller lists from its oldest held event, and each is replayed once.
TEST_F(Monitor, AMarkerBelowTheOldestHeldEventReplaysEachHeldEventOnce)
{
    logEvents(2, 100, std::vector<std::pair<int, const char*>>(6, {23, nullptr}));
    start({{"0X5000000000000B01_LOG.JSON", R"({"lastProcessedEvent": 95})"}});
    const std::string line = "SAS_ADDR: 0x5000000000000b01 ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (logLinesWith(line) < 6 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A live event comes after every replayed one.
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    while (logLinesWith(line) < 7 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, rig->stopServer());
    json::Object history = readJson(logs() + "0x5000000000000b01_log.json");
    const std::vector<double> got = sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]);
    EXPECT_EQ((std::vector<double>{101, 102, 103, 104, 105, 106, 107}), got);
}

// What writes cut short by an earlier end of the process left beside the
// history, marker and alert files is gone after a start; other files stay.
TEST_F(Monitor, TemporariesLeftBesideTheHistoryMarkerAndAlertFilesAreRemovedAtStart)
{
    const std::vector<std::string> leftovers = {"0x5000000000000b01_log.json.tmp-a1B2c3",
                                                "0X5000000000000B01_LOG.JSON.tmp-Zz9_x0",
                                                "../../../../vital/config-current.json.tmp-q7W8e9"};
    const std::vector<std::string> kept = {"notes.txt", "0x5000000000000b01_log.json.tmp-short",
                                           "../../../../vital/other.json.tmp-q7W8e9"};
    std::map<std::string, std::string> files;
    for (const auto& name : leftovers) files[name] = "{";
    for (const auto& name : kept) files[name] = "{";
    start(files);
    // Up and answering: the start is over.
    loginAs("viewer", "V1ew-pass");
    for (const auto& name : leftovers) EXPECT_FALSE(std::ifstream(logs() + name).is_open()) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::ifstream(logs() + name).is_open()) << name;
}

// The simulated controllers keep their logs across a restart, as firmware
// does, so the history kept under the home stays in order.
TEST_F(Monitor, AfterARestartTheControllersKeepTheirLogsAndTheHistoryStaysInOrder)
{
    logEvents(2, 100, std::vector<std::pair<int, const char*>>(3, {23, nullptr}));
    start();
    const std::string line = "SAS_ADDR: 0x5000000000000b01 ";
    const auto waitForLines = [&](std::size_t n) { return logLinesOnceThere(line, n); };
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    ASSERT_EQ(4u, waitForLines(4));
    ASSERT_EQ(0, rig->stopServer());
    rig->restartServer();
    // Nothing is replayed (every event was handled); the live one is
    // numbered on.
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 3 fail"), "ok");
    ASSERT_EQ(5u, waitForLines(5));
    ASSERT_EQ(0, rig->stopServer());
    json::Object history = readJson(logs() + "0x5000000000000b01_log.json");
    const std::vector<double> got = sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]);
    EXPECT_EQ((std::vector<double>{101, 102, 103, 104, 105}), got);
}

// A stored text with a byte that is no UTF-8 and a raw control byte, as
// an earlier build wrote a device's text: the history file is still read,
// and two more batches keep every event it held.
TEST_F(Monitor, AHistoryFileWithBytesOfNoUtf8SequenceKeepsEveryEventThroughTwoMoreBatches)
{
    const std::string name = "0x5000000000000b01_log.json";
    start({{name, std::string(R"({"lastProcessedEvent": 2, "eventhistory": {"events": [)") +
                      R"({"properties": {"sequenceNumber": 1, "typeId": 23, "message": "caf)" "\xe9\x01" R"("}},)" +
                      R"({"properties": {"sequenceNumber": 2, "typeId": 23, "message": "plain"}}]}})"}});
    const std::string line = "SAS_ADDR: 0x5000000000000b01 ";
    const auto waitForLines = [&](std::size_t n) { return logLinesOnceThere(line, n); };
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    ASSERT_LE(1u, waitForLines(1));
    ASSERT_EQ(0, rig->stopServer());
    rig->restartServer();
    const std::size_t before = logLinesWith(line);
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 3 fail"), "ok");
    ASSERT_LE(before + 1, waitForLines(before + 1));
    ASSERT_EQ(0, rig->stopServer());
    // The file is strict JSON again, and holds the stored events first.
    json::Object history = readJson(logs() + name);
    const json::Array& events = static_cast<const json::Object&>(history["eventhistory"])["events"];
    const std::vector<double> got = sequences(events);
    ASSERT_LE(4u, got.size());
    EXPECT_EQ((std::vector<double>{1, 2}), std::vector<double>(got.begin(), got.begin() + 2));
    const json::Object& first = static_cast<const json::Object&>(static_cast<const json::Object&>(events[0])["properties"]);
    EXPECT_EQ("caf\xc3\xa9\x01", static_cast<const json::String&>(first["message"]).Value());
}

// A history file the server cannot read is set aside under another name,
// with an Error line naming both, and never written over.
TEST_F(Monitor, AnUnreadableHistoryFileIsSetAsideNotWrittenOver)
{
    const std::string name = "0x5000000000000b01_log.json";
    start({{name, "{ not json"}});
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x5000000000000b01 ", std::chrono::seconds(10)));
    ASSERT_EQ(0, rig->stopServer());
    EXPECT_EQ("{ not json", readAll(logs() + name + ".unreadable"));
    json::Object history = readJson(logs() + name);
    EXPECT_LE(1u, sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]).size());
    bool named = false;
    for (const std::string& l : rig->log().lines())
        named = named || (l.find(name + " cannot be read") != std::string::npos &&
                          l.find(name + ".unreadable") != std::string::npos);
    EXPECT_TRUE(named);
}

// The same file, read before any event reaches its history: the first
// read of it names it in an Error line and sets it aside then, and the
// history answers empty.
TEST_F(Monitor, AnUnreadableHistoryFileIsNamedAtErrorAndSetAsideOnItsFirstRead)
{
    const std::string name = "0x5000000000000b01_log.json";
    start({{name, "{ not json"}});
    ASSERT_NE(0, ::access((logs() + name + ".unreadable").c_str(), F_OK)) << "set aside before it was read";
    const std::string session = loginAs("viewer", "V1ew-pass");
    e2e::Response answer;
    call("GET", "/1.0/servers/0/controllers/gen7/2/eventhistory", session, &answer);
    EXPECT_EQ(200, answer.status) << answer.body;
    EXPECT_EQ(0, e2e::bodyOf(answer)["count"].is<json::Number>()
                     ? static_cast<const json::Number&>(e2e::bodyOf(answer)["count"]).Value()
                     : -1)
        << answer.body;
    EXPECT_EQ("{ not json", readAll(logs() + name + ".unreadable"));
    bool named = false;
    for (const std::string& l : rig->log().lines())
        named = named || (l.find(" | Error: ") != std::string::npos && l.find(name + " cannot be read") != std::string::npos &&
                          l.find(name + ".unreadable") != std::string::npos);
    EXPECT_TRUE(named) << "no Error line names the file";
}

// Ten older controllers keep a history and send events while the server
// stops, or is killed; after the next start each controller's history
// holds every number the controller gave, once.
class MonitorRestart : public Monitor {
protected:
    void SetUp() override
    {
        Monitor::SetUp();
        if (IsSkipped()) return;
        json::Array& list = topology["controllers"];
        const json::Object it = controller(2);
        for (int i = 1; i <= 6; ++i) {
            json::Object copy = it;
            copy.Erase(copy.Find("alsoListedBy"));
            copy["libId"] = "0x0500000" + std::to_string(i);
            copy["serial"] = "SIMIT010" + std::to_string(i);
            copy["sasAddress"] = "0x50000000000010" + std::to_string(i) + "1";
            json::Object pci;
            pci["bus"] = 20 + i;
            pci["device"] = 0;
            pci["function"] = 0;
            copy["pci"] = pci;
            list.Insert(copy);
        }
        for (std::size_t position : {0u, 2u, 3u, 4u}) older.push_back(position);
        for (std::size_t i = 0; i < 6; ++i) older.push_back(list.Size() - 6 + i);
        for (std::size_t position : older) {
            logEvents(position, 100 * std::uint32_t(position + 1), {{23, nullptr}});
            std::string sas = static_cast<const json::String&>(controller(position)["sasAddress"]).Value();
            sases.push_back(sas);
        }
        // The shipped replay and batch sizes: a burst leaves more pending
        // events than a start hands to clients, and a kill loses the batch
        // the history still held in memory.
        extraConfig = {"monitor_log_level = 255"};
    }
    // The newest event of the controller's history file, once a read of its
    // history has written what the history still held in memory.
    double newestHeld(const std::string& sas)
    {
        if (session.empty()) {
            session = loginAs("opsadmin", "Adm1n-pass");
            e2e::Response r;
            const json::Object table = e2e::bodyOf((call("GET", "/1.0/servers/0/sasAddresses", session, &r), r));
            for (const auto& c : static_cast<const json::Array&>(table["controllers"])) {
                const json::Object& row = c;
                idOf[lowered(static_cast<const json::String&>(row["sasAddress"]).Value())] =
                    std::to_string(static_cast<long>(number(row, "ctrlId")));
            }
        }
        call("GET", "/1.0/servers/0/controllers/gen7/" + idOf[lowered(sas)] + "/eventhistory", session);
        json::Object history = readJson(historyOf(sas));
        if (!history.Has("eventhistory")) return -1;
        const std::vector<double> held = sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]);
        return held.empty() ? -1 : held.back();
    }
    std::string historyOf(const std::string& sas) const
    {
        std::string name = sas + "_log.json";
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return logs() + name;
    }
    // `each` events to every controller; waits until every history holds
    // the last of them, whose numbers it answers (none when the simulator
    // refused one).
    std::vector<double> sendAndWaitUntilHeld(int each)
    {
        std::vector<double> last;
        for (std::size_t position : older) {
            std::string reply;
            for (int i = 0; i < each; ++i)
                reply = testsupport::simControl(folder + "/control", "event " + std::to_string(position) + " 23");
            if (reply.rfind("ok ", 0) != 0) return {};
            last.push_back(std::stod(reply.substr(3)));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::size_t i = 0; i < older.size(); ++i)
            while (newestHeld(sases[i]) < last[i] && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return last;
    }
    // Events to every controller, round after round, until the server is
    // gone; the stop comes once `before` rounds went out.
    void burstThen(const std::function<void()>& stop, int before)
    {
        // First a few events each that reach the histories, then the burst.
        sendAndWaitUntilHeld(3);
        std::atomic<int> rounds{0};
        std::thread sender([&] {
            for (int r = 0; r < 60; ++r) {
                for (std::size_t position : older)
                    if (testsupport::simControl(folder + "/control", "event " + std::to_string(position) + " 23")
                            .rfind("ok", 0) != 0)
                        return;
                ++rounds;
            }
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (rounds < before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop();
        sender.join();
    }
    // After the start: one more event each, handled, then a stop; every
    // history then runs from the first number to the newest, once each.
    static std::string lowered(std::string text)
    {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    void expectEveryEventOnce()
    {
        rig->restartServer();
        session.clear();
        const std::vector<double> last = sendAndWaitUntilHeld(1);
        ASSERT_EQ(older.size(), last.size());
        ASSERT_EQ(0, rig->stopServer());
        for (std::size_t i = 0; i < older.size(); ++i) {
            json::Object history = readJson(historyOf(sases[i]));
            const std::vector<double> got =
                sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]);
            std::vector<double> expected;
            for (double n = 100 * double(older[i] + 1) + 1; n <= last[i]; ++n) expected.push_back(n);
            EXPECT_EQ(expected, got) << sases[i];
        }
    }
    static json::Object readJson(const std::string& path)
    {
        json::Object o;
        try {
            json::Reader::Read(o, readAll(path));
        } catch (const std::exception&) {
        }
        return o;
    }

    std::vector<std::size_t> older;
    std::vector<std::string> sases;
    std::string session;
    std::map<std::string, std::string> idOf;  // by lower-case SAS address
};

TEST_F(MonitorRestart, AStopWhileTenControllersSendEventsThenAStartGivesEachEventToTheHistoryOnce)
{
    start();
    burstThen([this] { EXPECT_EQ(0, rig->stopServer()); }, 5);
    expectEveryEventOnce();
}

TEST_F(MonitorRestart, AKillMidBurstThenAStartReplaysNoEventTheHistoryHoldsAndLosesNone)
{
    start();
    burstThen([this] { rig->server().stop(SIGKILL, std::chrono::seconds(10)); }, 5);
    expectEveryEventOnce();
}

// On the shipped settings a start hands clients the newest 30 pending
// events; the history file of a host-bus adapter still gets every one of a
// burst of 150 that nobody had handled when the server was killed, and
// again when it was stopped.
TEST_F(MonitorRestart, ABurstOf150PendingEventsReachesTheHistoryWholeAfterAKillAndAfterAStop)
{
    extraConfig.clear();
    start();
    const std::string sas = "0x5000000000000b01";
    const auto control = [this](const std::string& line) { return testsupport::simControl(folder + "/control", line); };
    double first = -1, last = -1;
    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "kill" : "stop");
        // Raised and logged by the controller, delivered to no one.
        ASSERT_EQ("ok", control("events hold"));
        for (int i = 0; i < 150; ++i) {
            const std::string reply = control("event 2 23");
            ASSERT_EQ(0u, reply.rfind("ok ", 0)) << reply;
            last = std::stod(reply.substr(3));
            if (first < 0) first = last;
        }
        if (kill)
            rig->server().stop(SIGKILL, std::chrono::seconds(10));
        else
            ASSERT_EQ(0, rig->stopServer());
        rig->restartServer();
        session.clear();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (newestHeld(sas) < last && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(0, rig->stopServer());
    json::Object history = readJson(historyOf(sas));
    const std::vector<double> got = sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]);
    std::vector<double> burst;
    for (double n : got)
        if (n >= first) burst.push_back(n);
    std::vector<double> expected;
    for (double n = first; n <= last; ++n) expected.push_back(n);
    EXPECT_EQ(expected, burst);
}

// A login through an indirect agent hands that server's boot events on
// in-process: what its older controllers logged since their markers
// reaches the event clients again, as boot events of the server named,
// without the controller's SAS address.
TEST_F(Monitor, TheIndirectAgentHandOffRepublishesTheServersEventsSinceTheirMarkers)
{
    logEvents(2, 100, {{23, nullptr}, {23, nullptr}, {23, nullptr}, {23, nullptr}, {23, nullptr}, {23, nullptr}});
    plugins.push_back(ZALTRA_E2E_PLUGIN);
    start({{"0X5000000000000B01_LOG.JSON", R"({"lastProcessedEvent": 103})"}});
    std::string next;
    const std::string cookie = login(next);

    const auto handOff = [this](const std::string& body) {
        return rig->request("POST", rig->uriPrefix() + "/1.0/e2e/indirectagentbootevents", body);
    };
    e2e::Response r = handOff(R"({"systemId": "0"})");
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(r))) << r.body;

    std::vector<double> replayed;
    const auto poll = [&]() {
        const e2e::Response polled = rig->request("GET", next, "", {cookie});
        EXPECT_EQ(200, polled.status) << polled.body;
        auto at = polled.headers.find("location");
        if (at != polled.headers.end()) next = at->second;
        const json::Object body = e2e::bodyOf(polled);
        if (!body.Has("values")) return;
        for (const auto& v : static_cast<const json::Array&>(body["values"])) {
            const json::Object& event = static_cast<const json::Object&>(v);
            const json::Object& p = static_cast<const json::Object&>(event["properties"]);
            if (number(p, "typeId") != 23 || number(p, "controllerId") != 2 || p.Has("sasAddress")) continue;
            replayed.push_back(number(p, "sequenceNumber"));
            EXPECT_TRUE(static_cast<const json::Boolean&>(p["isDuringBoot"]).Value());
            EXPECT_EQ("0", static_cast<const json::String&>(p["systemId"]).Value());
            EXPECT_NE(std::string::npos,
                      static_cast<const json::String&>(static_cast<const json::Object&>(event["self"])["uri"])
                          .Value()
                          .find("/controllers/gen7/"));
        }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (replayed.size() < 3 && std::chrono::steady_clock::now() < until) poll();
    poll();  // and nothing twice
    EXPECT_EQ((std::vector<double>{104, 105, 106}), replayed);

    // A server whose controllers cannot be listed has nothing to replay,
    // and the hand-off still succeeds.
    r = handOff(R"({"systemId": "other-host"})");
    EXPECT_EQ(200, r.status) << r.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(r))) << r.body;
    EXPECT_TRUE(rig->log().waitFor("AlertCfgPl:handleBootEvts - Not able to get the controllerList",
                                   std::chrono::seconds(10)));

    // The hand-off's refusals: an empty server id, and a body without one.
    r = handOff(R"({"systemId": ""})");
    EXPECT_EQ(400, r.status) << r.body;
    EXPECT_EQ(5002, firstCode(e2e::bodyOf(r))) << r.body;
    r = handOff(R"({"server": "0"})");
    EXPECT_NE(200, r.status) << r.body;
}

TEST_F(Monitor, ABurstIsBracketedByTheGroupingHelperEvents)
{
    start();
    std::string next;
    const std::string cookie = login(next);
    const std::size_t traceBefore = traceWith("").size();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(testsupport::simControl(folder + "/control", "event 2 114").rfind("ok", 0), 0u);
    std::vector<int> helpers;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && helpers.size() < 2) {
        const e2e::Response r = rig->request("GET", next, "", {cookie});
        if (r.status != 200) break;
        auto at = r.headers.find("location");
        if (at != r.headers.end()) next = at->second;
        const json::Object body = e2e::bodyOf(r);
        if (!body.Has("values")) continue;
        for (const auto& v : static_cast<const json::Array&>(body["values"])) {
            const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
            const int type = static_cast<int>(number(p, "typeId"));
            if (type == 20012 || type == 20013) helpers.push_back(type);
        }
    }
    EXPECT_EQ((std::vector<int>{20012, 20013}), helpers);
    // The controller is refreshed whole once for the burst, at the event
    // that starts it, and once more when it ends; the events after the
    // start refresh nothing. A refresh shows as its rescan of foreign
    // configurations, which the single drive events here do not send. The
    // library reads events ahead of the callbacks, so only counts are fixed.
    // The PCI OEM record that labels each event is refused by this
    // controller's library: the refusal is kept across its drive events and
    // goes with the refresh at the start, so the first event and the one
    // that starts the burst read it.
    const std::vector<std::string> trace = traceWith("");
    ASSERT_GE(trace.size(), traceBefore);
    int reads = 0, refreshes = 0;
    for (std::size_t i = traceBefore; i < trace.size(); ++i) {
        if (trace[i].find("opcode=0x010e0400") != std::string::npos) ++reads;
        if (trace[i].find(" 4/3 ctrl=") != std::string::npos && trace[i].find("len=196") != std::string::npos)
            ++refreshes;
    }
    EXPECT_EQ(2, reads);
    EXPECT_EQ(2, refreshes);
}

// Discovery passes come a minute apart at the shortest, so this waits for
// one pass after the controller came back.
TEST_F(Monitor, AGen8ControllerAddedWhileTheServerRunsIsAnnounced)
{
    extraConfig = {"controller_discover_interval = 1"};
    start();
    std::string next;
    const std::string cookie = login(next);
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    ASSERT_TRUE(rig->log().waitFor("EvtPPl:startDiscoverGen8Ctrl - Wait Time = 1", std::chrono::seconds(60)));
    const auto refreshRequired = [&]() {
        e2e::Response r;
        call("GET", "/1.0/servers/0/gen8/refresh", admin, &r);
        EXPECT_EQ(200, r.status) << r.body;
        const json::Object value = static_cast<const json::Object&>(e2e::bodyOf(r)["value"]);
        return static_cast<const json::Boolean&>(
                   static_cast<const json::Object&>(value["properties"])["isRefreshRequired"])
            .Value();
    };
    // The server takes in the controller's leaving at once, so that its
    // return is a change the next pass sees.
    ASSERT_EQ(testsupport::simControl(folder + "/control", "gen8 6 remove"), "ok");
    EXPECT_TRUE(refreshRequired());
    ASSERT_TRUE(rig->log().waitFor("ctrlsGen8Pl: ControllerCount mismatch. Existing:2; Updated:1",
                                   std::chrono::seconds(20)));
    EXPECT_FALSE(refreshRequired());
    ASSERT_EQ(testsupport::simControl(folder + "/control", "gen8 6 insert"), "ok");

    int announced = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < until && announced == 0) {
        const e2e::Response r = rig->request("GET", next, "", {cookie});
        if (r.status != 200) break;
        auto at = r.headers.find("location");
        if (at != r.headers.end()) next = at->second;
        const json::Object body = e2e::bodyOf(r);
        if (!body.Has("values")) continue;
        for (const auto& v : static_cast<const json::Array&>(body["values"])) {
            const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
            if (static_cast<int>(number(p, "typeId")) != 20014) continue;
            ++announced;
            EXPECT_EQ("ControllerList updated, Client refresh required",
                      static_cast<const json::String&>(p["message"]).Value());
        }
    }
    EXPECT_EQ(1, announced);
    // The pass took the controller in: a client's refresh finds nothing new.
    EXPECT_FALSE(refreshRequired());
}

TEST_F(Monitor, AClockOutOfStepIsSetAndOnesInStepAreNot)
{
    controller(0)["clockOffset"] = 3600;
    extraConfig = {"controller_time_sync_interval = 1"};
    const auto hostDate = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return std::string(text);
    };
    const std::string dayBefore = hostDate();
    start();
    // The first pass ran before the rig handed over.
    EXPECT_EQ(1u, traceWith("opcode=0x01080102").size());
    EXPECT_GE(traceWith("opcode=0x01080101").size(), 2u);
    // The set clock reads back as the host's date, the calendar year whole.
    const std::string viewer = loginAs("viewer", "V1ew-pass");
    e2e::Response info;
    call("GET", "/1.0/servers/0/qx/controllers/gen7/0?volatile=1", viewer, &info);
    ASSERT_EQ(200, info.status) << info.body;
    const json::Object body = e2e::bodyOf(info);
    const json::Object& properties =
        static_cast<const json::Object&>(static_cast<const json::Object&>(body["value"])["properties"]);
    const std::string clock = static_cast<const json::String&>(properties["currentFWDateTime"]).Value();
    const std::string dayAfter = hostDate();
    EXPECT_TRUE(clock.rfind(dayBefore + "T", 0) == 0 || clock.rfind(dayAfter + "T", 0) == 0) << clock;
    // The next pass finds the controller in step and leaves it alone.
    const auto passes = [&] {
        std::size_t n = 0;
        for (const std::string& l : rig->log().lines())
            if (l.find("EvtPPl:TimeSync - Wait Time = 1") != std::string::npos) ++n;
        return n;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (passes() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_GE(passes(), 2u);
    EXPECT_EQ(1u, traceWith("opcode=0x01080102").size());
    // The clock routes are the server's own.
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    e2e::Response r;
    call("GET", "/1.0/servers/0/controllers/gen7/0/getTime", admin, &r);
    EXPECT_EQ(400, r.status) << r.body;
    call("POST", "/1.0/servers/0/controllers/gen7/0/setTime", admin, &r, "{}");
    EXPECT_EQ(400, r.status) << r.body;
}

TEST_F(Monitor, TheRaidControllersHistoryPagesItsOwnLogAndClearsIt)
{
    std::vector<std::pair<int, const char*>> forty(40, {23, nullptr});
    logEvents(0, 5000, forty);
    start();
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    const std::string viewer = loginAs("viewer", "V1ew-pass");
    const std::string history = "/1.0/servers/0/controllers/gen7/0/eventhistory";
    e2e::Response r;
    json::Object page = e2e::bodyOf((call("GET", history, viewer, &r), r));
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_EQ(30, number(page, "count"));
    const std::vector<double> newest = sequences(page["values"]);
    ASSERT_EQ(30u, newest.size());
    EXPECT_EQ(5040, newest.front());
    EXPECT_EQ(5011, newest.back());
    const std::string base = rig->uriPrefix() + history;
    // "last" is the newest page, 5011 to 5040.
    EXPECT_EQ(r.headers["link"], rig->uriPrefix() + history + ";rel=\"current\"," + base +
                                     "?offset=5041&limit=30;rel=\"next\"," + base +
                                     "?offset=4981&limit=30;rel=\"prev\"," + base +
                                     "?offset=5001&limit=30;rel=\"first\"," + base + "?offset=5011&limit=30;rel=\"last\"");
    page = e2e::bodyOf((call("GET", history + "?offset=5001&limit=10", viewer, &r), r));
    EXPECT_EQ((std::vector<double>{5010, 5009, 5008, 5007, 5006, 5005, 5004, 5003, 5002, 5001}),
              sequences(page["values"]));

    const struct {
        std::string path;
        int status;
        long long code;
    } refused[] = {
        {history + "?offset=abc&limit=1", 404, 5003},
        {history + "?offset=-1&limit=1", 404, 5003},
        {history + "?offset=4294967296&limit=1", 404, 5003},
        {"/1.0/servers/0/controllers/gen7/abc/eventhistory", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/4294967296/eventhistory", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/events/5041", 400, 69634},
        // Gone from the log, which would answer from its oldest held event.
        {"/1.0/servers/0/controllers/gen7/0/events/4000", 400, 69634},
        {"/1.0/servers/0/controllers/gen7/0/events/x1", 404, 69633},
    };
    for (const auto& c : refused) {
        const json::Object body = e2e::bodyOf((call("GET", c.path, viewer, &r), r));
        EXPECT_EQ(c.status, r.status) << c.path << " " << r.body;
        EXPECT_EQ(c.code, firstCode(body)) << c.path;
    }
    call("GET", "/1.0/servers/0/controllers/gen7/9/eventhistory", viewer, &r);
    EXPECT_EQ(404, r.status);
    const json::Object one = e2e::bodyOf((call("GET", "/1.0/servers/0/controllers/gen7/0/events/5040", viewer, &r), r));
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_EQ(5040, number(static_cast<const json::Object&>(static_cast<const json::Object&>(one["value"])["properties"]),
                           "sequenceNumber"));

    call("DELETE", history, viewer, &r);
    EXPECT_EQ(403, r.status);
    EXPECT_EQ(5059, firstCode(e2e::bodyOf(r))) << r.body;
    EXPECT_EQ(30, number(e2e::bodyOf((call("GET", history, viewer, &r), r)), "count"));
    call("DELETE", history, admin, &r);
    EXPECT_EQ(200, r.status) << r.body;
    EXPECT_EQ(0, number(e2e::bodyOf((call("GET", history, viewer, &r), r)), "count"));
}

TEST_F(Monitor, AnyUserReportsAControllersEventsNewestFirstAsADownload)
{
    std::vector<std::pair<int, const char*>> logged(40, {23, nullptr});
    logEvents(0, 5000, logged);
    start();
    const std::string viewer = loginAs("viewer", "V1ew-pass");
    const std::string report = "/1.0/servers/0/controllers/gen7/0/event/operations/REPORT";
    e2e::Response r;
    const json::Object descriptor = e2e::bodyOf((call("GET", report, viewer, &r), r));
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object& value = descriptor["value"];
    EXPECT_EQ("REPORT", static_cast<const json::String&>(static_cast<const json::Object&>(value["properties"])["type"]).Value());
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0",
              static_cast<const json::String&>(static_cast<const json::Object&>(value["upon"])["uri"]).Value());

    call("POST", report, viewer, &r, e2e::REPORT_BODY);
    ASSERT_EQ(200, r.status) << r.body;
    const std::string location = r.headers["location"];
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/json_0x5000000000000a01_event.log", e2e::withoutRun(location));
    // The body names the address that serves the file, as the header does.
    const json::Object answer = e2e::bodyOf(r);
    const json::Object& answerValue = answer["value"];
    const std::string bodyLocation =
        static_cast<const json::String&>(static_cast<const json::Object&>(answerValue["properties"])["location"]).Value();
    EXPECT_EQ(location, bodyLocation);
    const e2e::Response file = rig->request("GET", bodyLocation, "", {viewer});
    ASSERT_EQ(200, file.status) << file.body;
    json::Object content;
    json::Reader::Read(content, file.body);
    const json::Array& events = content["events"];
    ASSERT_EQ(40u, events.Size());
    EXPECT_EQ(5040, number(static_cast<const json::Object&>(events[0]), "sequenceNumber"));
    EXPECT_EQ(5001, number(static_cast<const json::Object&>(events[39]), "sequenceNumber"));
    EXPECT_EQ(23, number(static_cast<const json::Object&>(events[0]), "eventId"));
}

TEST_F(Monitor, AnEventReportThatCannotBeWrittenIsAFailureInBothGenerations)
{
    start();
    const std::string viewer = loginAs("viewer", "V1ew-pass");
    const std::string folder = rig->home() + "/report";
    const std::string aside = rig->home() + "/report-aside";
    for (const char* generation : {"gen7", "gen8"}) {
        const std::string report = std::string("/1.0/servers/0/controllers/") + generation + "/0/event/operations/REPORT";
        ASSERT_EQ(0, std::rename(folder.c_str(), aside.c_str()));
        e2e::Response r;
        call("POST", report, viewer, &r, e2e::REPORT_BODY);
        ASSERT_EQ(0, std::rename(aside.c_str(), folder.c_str()));
        EXPECT_EQ(500, r.status) << generation << " " << r.body;
        EXPECT_EQ(1, firstCode(e2e::bodyOf(r))) << generation << " " << r.body;
        EXPECT_TRUE(r.headers.count("location") == 0 || r.headers.at("location").empty()) << generation;
        // With the folder back, the same request offers the report.
        call("POST", report, viewer, &r, e2e::REPORT_BODY);
        EXPECT_EQ(200, r.status) << generation << " " << r.body;
        EXPECT_FALSE(r.headers["location"].empty()) << generation;
    }
}

TEST_F(Monitor, TheMonitorsSessionOutlivesTheSessionTimeOut)
{
    extraConfig = {"session_timeout = 2"};
    start();
    // Longer than the time-out and its clean-up pass.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x5000000000000b01 ", std::chrono::seconds(10)));
}

TEST_F(Monitor, AGen8ControllersHistoryPagesItsOwnLogClearsItAndReports)
{
    std::vector<std::pair<int, const char*>> logged(35, {23, nullptr});
    logEvents(5, 7000, logged);
    start();
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    const std::string viewer = loginAs("viewer", "V1ew-pass");
    const std::string history = "/1.0/servers/0/controllers/gen8/0/eventhistory";
    e2e::Response r;
    json::Object page = e2e::bodyOf((call("GET", history, viewer, &r), r));
    ASSERT_EQ(200, r.status) << r.body;
    const std::vector<double> newest = sequences(page["values"]);
    ASSERT_EQ(30u, newest.size()) << r.body;
    EXPECT_EQ(7035, newest.front());
    // The message carries the event's description, from the reply's
    // descriptions area.
    const std::string message = static_cast<const json::String&>(
        static_cast<const json::Object&>(static_cast<const json::Object&>(page["values"][0])["properties"])["message"])
                                    .Value();
    EXPECT_NE(std::string::npos, message.find("logged while down")) << message;
    EXPECT_EQ(7006, newest.back());
    EXPECT_NE(std::string::npos, r.headers["link"].find(";rel=\"current\"")) << r.headers["link"];
    for (const char* bad : {"?offset=x&limit=1", "?offset=1&limit=99999999999"}) {
        call("GET", history + bad, viewer, &r);
        EXPECT_EQ(404, r.status) << bad;
    }
    call("GET", "/1.0/servers/0/controllers/gen8/abc/eventhistory", viewer, &r);
    EXPECT_EQ(404, r.status);

    const std::string report = "/1.0/servers/0/controllers/gen8/0/event/operations/REPORT";
    call("POST", report, viewer, &r, e2e::REPORT_BODY);
    ASSERT_EQ(200, r.status) << r.body;
    const std::string location = r.headers["location"];
    const json::Object answer = e2e::bodyOf(r);
    EXPECT_EQ(location, static_cast<const json::String&>(
                            static_cast<const json::Object&>(static_cast<const json::Object&>(answer["value"])["properties"])["location"])
                            .Value());
    const e2e::Response file = rig->request("GET", location, "", {viewer});
    ASSERT_EQ(200, file.status) << file.body;
    json::Object content;
    json::Reader::Read(content, file.body);
    const json::Array& events = content["events"];
    ASSERT_EQ(35u, events.Size());
    EXPECT_EQ(7035, number(static_cast<const json::Object&>(events[0]), "sequenceNumber"));

    call("DELETE", history, viewer, &r);
    EXPECT_EQ(403, r.status);
    EXPECT_EQ(5059, firstCode(e2e::bodyOf(r))) << r.body;
    call("DELETE", history, admin, &r);
    EXPECT_EQ(200, r.status) << r.body;
    page = e2e::bodyOf((call("GET", history, viewer, &r), r));
    EXPECT_EQ(0, number(page, "count")) << r.body;
}

// A reply whose entries cannot be walked (an entry size below the record,
// or one reaching past its area) counts as missing events: the read ends.
TEST_F(Monitor, AGen8HistoryReplyWithAnEntrySizeThatCannotBeWalkedEndsTheReadWithoutThoseEvents)
{
    std::vector<std::pair<int, const char*>> logged(5, {23, nullptr});
    logEvents(5, 7000, logged);
    start();
    const std::string viewer = loginAs("viewer", "V1ew-pass");
    const std::string history = "/1.0/servers/0/controllers/gen8/0/eventhistory";
    for (const char* size : {"8", "60000"}) {
        ASSERT_EQ(testsupport::simControl(folder + "/control",
                                          std::string("patch 5 ctrl QX8_EVENT_LOG elementSize=") + size),
                  "ok");
        e2e::Response r;
        const json::Object page = e2e::bodyOf((call("GET", history, viewer, &r), r));
        ASSERT_EQ(200, r.status) << size << " " << r.body;
        EXPECT_EQ(0, number(page, "count")) << size;
    }
    ASSERT_EQ(testsupport::simControl(folder + "/control", "patch 5 ctrl clear"), "ok");
    e2e::Response r;
    const json::Object page = e2e::bodyOf((call("GET", history, viewer, &r), r));
    EXPECT_EQ(5, number(page, "count")) << r.body;
}

// The pages of a controller's own log as a client walks them, on both
// generations: "last" is the newest page, "first" the oldest, "prev" from
// the newest page leads back through every event once, another
// controller's reads move none of the links, and a page past the newest
// (where the newest page's "next" leads) is empty and logs no failure.
class MonitorHistoryPages : public Monitor {
protected:
    struct Held {
        const char* name;
        std::size_t position;
        std::uint32_t base;
    };
    // The relations of a Link header and their addresses.
    static std::map<std::string, std::string> relations(const std::string& header)
    {
        std::map<std::string, std::string> out;
        std::stringstream entries(header);
        for (std::string entry; std::getline(entries, entry, ',');) {
            const std::size_t at = entry.find(";rel=\"");
            if (at != std::string::npos) out[entry.substr(at + 6, entry.size() - at - 7)] = entry.substr(0, at);
        }
        return out;
    }
    std::vector<double> page(const std::string& address, const std::string& cookie, e2e::Response& r)
    {
        r = rig->request("GET", address, "", {cookie});
        const json::Object body = e2e::bodyOf(r);
        return r.status == 200 && body.Has("values") ? sequences(body["values"]) : std::vector<double>();
    }

    void walk(std::size_t events)
    {
        // The older log from its first number on: a page before its
        // thirtieth event has no "prev" of a full page below it.
        const Held held[] = {{"gen7/0", 0, 0}, {"gen8/0", 5, 7000}};
        const std::vector<std::pair<int, const char*>> logged(events, {23, nullptr});
        for (const Held& h : held) logEvents(h.position, h.base, logged);
        logEvents(6, 20000, std::vector<std::pair<int, const char*>>(45, {23, nullptr}));
        start();
        const std::string viewer = loginAs("viewer", "V1ew-pass");
        const std::string server = rig->uriPrefix() + "/1.0/servers/0/controllers/";
        const double pageSize = 30;
        for (const Held& h : held) {
            SCOPED_TRACE(std::string(h.name) + " holding " + std::to_string(events));
            const double oldest = h.base + 1, newest = h.base + double(events);
            const std::string history = server + h.name + "/eventhistory";
            e2e::Response r;
            std::vector<double> got = page(history, viewer, r);
            ASSERT_EQ(200, r.status) << r.body;
            ASSERT_FALSE(got.empty()) << r.body;
            EXPECT_EQ(newest, got.front());
            std::map<std::string, std::string> links = relations(r.headers["link"]);
            const std::map<std::string, std::string> newestLinks = links;
            ASSERT_EQ(1u, links.count("last")) << r.headers["link"];
            ASSERT_EQ(1u, links.count("first")) << r.headers["link"];

            got = page(links["last"], viewer, r);
            ASSERT_FALSE(got.empty()) << links["last"] << " " << r.body;
            EXPECT_EQ(newest, got.front()) << links["last"];
            EXPECT_EQ(std::min<double>(pageSize, double(events)), double(got.size())) << links["last"];
            got = page(links["first"], viewer, r);
            ASSERT_FALSE(got.empty()) << links["first"] << " " << r.body;
            EXPECT_EQ(oldest, got.back()) << links["first"];
            EXPECT_EQ(std::min<double>(pageSize, double(events)), double(got.size())) << links["first"];

            // Back from the newest page: every event once, each page ending
            // where the one after it starts.
            std::vector<double> walked = page(history, viewer, r);
            links = relations(r.headers["link"]);
            for (std::size_t pages = 1; links.count("prev") != 0 && pages <= events / 30 + 2; ++pages) {
                const std::vector<double> before = page(links["prev"], viewer, r);
                ASSERT_FALSE(before.empty()) << links["prev"] << " " << r.body;
                EXPECT_EQ(walked.back() - 1, before.front()) << links["prev"];
                walked.insert(walked.end(), before.begin(), before.end());
                links = relations(r.headers["link"]);
            }
            std::vector<double> every;
            for (double n = newest; n >= oldest; --n) every.push_back(n);
            EXPECT_EQ(every, walked);

            // A page of the middle keeps its links while another Gen8
            // controller's history is read.
            const std::string middle =
                history + "?offset=" + std::to_string(h.base + (events + 1) / 2) + "&limit=30";
            page(middle, viewer, r);
            ASSERT_EQ(200, r.status) << r.body;
            const std::string middleLinks = r.headers["link"];
            page(server + "gen8/1/eventhistory", viewer, r);
            ASSERT_EQ(200, r.status) << r.body;
            page(middle, viewer, r);
            EXPECT_EQ(middleLinks, r.headers["link"]);

            // Past the newest: where "next" of the newest page leads, and the
            // number after the newest.
            const std::size_t lines = rig->log().lines().size();
            std::vector<std::string> past = {history + "?offset=" + std::to_string(h.base + events + 1) + "&limit=30"};
            if (newestLinks.count("next") != 0) past.push_back(newestLinks.at("next"));
            for (const std::string& address : past) {
                got = page(address, viewer, r);
                EXPECT_EQ(200, r.status) << address << " " << r.body;
                EXPECT_TRUE(got.empty()) << address << " " << r.body;
            }
            // A Gen8 read's own line lands after every line of the reads
            // before it.
            const std::string mark = "Controller id: 1, startSeqNum";
            const std::size_t marks = rig->log().count({mark});
            ASSERT_EQ(200, rig->request("GET", server + "gen8/1/eventhistory", "", {viewer}).status);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (rig->log().count({mark}) == marks && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_GT(rig->log().count({mark}), marks) << "the read's line did not come";
            const std::vector<std::string> written = rig->log().lines();
            for (std::size_t i = lines; i < written.size(); ++i) {
                EXPECT_EQ(std::string::npos, written[i].find(" | Error: ")) << written[i];
                EXPECT_EQ(std::string::npos, written[i].find(" | Critical: ")) << written[i];
            }
        }
    }
};

TEST_F(MonitorHistoryPages, AShortHistory) { walk(7); }

// As many as the controller's log holds.
TEST_F(MonitorHistoryPages, AFullHistory) { walk(2000); }

// A history read about drives gone since (a logical drive deleted, a
// drive pulled): the events that name them are answered as before, and
// reading them is no failure.
TEST_F(MonitorHistoryPages, AWalkOverEventsOfDrivesGoneSinceWritesNoErrorLine)
{
    start();
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    const std::string control = folder + "/control";
    // Progress of an operation on drive 3 of gen7/0, then its deletion.
    std::vector<double> injected;
    for (const char* progress : {"1919", "6666", "b3b3"}) {
        const std::string answer =
            testsupport::simControl(control, std::string("event 0 65 argtype=7 id=3 arg=4:") + progress);
        ASSERT_EQ(0u, answer.find("ok ")) << answer;
        injected.push_back(std::stod(answer.substr(3)));
    }
    // A patrol read's progress on free drive 13, then its removal.
    const std::string answer = testsupport::simControl(control, "event 0 94 argtype=14 id=13 arg=4:3333");
    ASSERT_EQ(0u, answer.find("ok ")) << answer;
    injected.push_back(std::stod(answer.substr(3)));
    ASSERT_EQ("ok", testsupport::simControl(control, "pd 0 13 remove"));
    const std::string drive = "/1.0/servers/0/controllers/gen7/0/virtualdrives/3";
    e2e::Response r;
    call("POST", drive + "/operations/DELETE", admin, &r,
         R"({"action": "START", "parameters": {"purgeCache": false}})");
    ASSERT_EQ(200, r.status) << r.body;
    ASSERT_EQ("ok", testsupport::simControl(control, "settle"));
    ASSERT_EQ(69634, firstCode(e2e::bodyOf((call("GET", drive, admin, &r), r)))) << r.body;

    const std::size_t before = rig->log().lines().size();
    std::string address = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/eventhistory";
    std::size_t progress = 0, pages = 0;
    for (; !address.empty() && pages < 100; ++pages) {
        r = rig->request("GET", address, "", {admin});
        ASSERT_EQ(200, r.status) << address << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        if (body.Has("values"))
            for (const auto& v : static_cast<const json::Array&>(body["values"])) {
                const json::Object& p =
                    static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
                if (std::count(injected.begin(), injected.end(), number(p, "sequenceNumber")) != 0) ++progress;
            }
        const std::map<std::string, std::string> links = relations(r.headers["link"]);
        address = links.count("prev") != 0 ? links.at("prev") : std::string();
    }
    EXPECT_TRUE(address.empty()) << "the walk did not reach the oldest event in " << pages << " pages";
    EXPECT_EQ(4u, progress);
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
        EXPECT_EQ(std::string::npos, lines[i].find(" | Error: ")) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find(" | Critical: ")) << lines[i];
    }
}

// The history kept in the monitor's own file, as both generations answer it
// from there: 35 replayed events page newest first with the file's links, a
// read past them or with a bad query is refused, a controller without a
// file answers 9098, the report holds all of them, and only full access
// clears it.
class MonitorFileHistory : public Monitor {
protected:
    // Polls until the page holds `newest` first, so that every replayed
    // event is filed.
    json::Object waitForNewest(const std::string& history, const std::string& cookie, double newest, e2e::Response& r)
    {
        json::Object page;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            page = e2e::bodyOf((call("GET", history, cookie, &r), r));
            if (r.status == 200 && page.Has("values") && !sequences(page["values"]).empty() &&
                sequences(page["values"]).front() == newest)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < until);
        return page;
    }
    // A Gen8 clear empties the controller's own log only.
    void expectFileHistory(const std::string& controller, double base, const std::string& withoutFile,
                           bool clearEmptiesTheFile = true)
    {
        SCOPED_TRACE(controller);
        const std::string admin = loginAs("opsadmin", "Adm1n-pass");
        const std::string viewer = loginAs("viewer", "V1ew-pass");
        const std::string history = controller + "/eventhistory";
        const std::string link = rig->uriPrefix() + history;
        e2e::Response r;
        json::Object page = waitForNewest(history, viewer, base + 35, r);
        ASSERT_EQ(200, r.status) << r.body;
        EXPECT_EQ(30, number(page, "count"));
        std::vector<double> expected;
        for (double n = base + 35; n > base + 5; --n) expected.push_back(n);
        EXPECT_EQ(expected, sequences(page["values"]));
        EXPECT_EQ(link + ";rel=\"current\"," + link + "?offset=30&limit=30;rel=\"prev\"," + link +
                      "?offset=5&limit=30;rel=\"first\"," + link + "?offset=0&limit=30;rel=\"last\"",
                  r.headers["link"]);
        // The page that reaches the oldest event; its limit is only checked.
        page = e2e::bodyOf((call("GET", history + "?offset=30&limit=1", viewer, &r), r));
        ASSERT_EQ(200, r.status) << r.body;
        EXPECT_EQ((std::vector<double>{base + 5, base + 4, base + 3, base + 2, base + 1}), sequences(page["values"]));
        EXPECT_EQ(link + "?offset=30&limit=1;rel=\"current\"," + link + "?offset=0&limit=30;rel=\"next\"," + link +
                      "?offset=5&limit=30;rel=\"first\"," + link + "?offset=0&limit=30;rel=\"last\"",
                  r.headers["link"]);

        const struct {
            std::string path;
            int status;
            long long code;
        } refused[] = {
            {history + "?offset=10&limit=x", 404, 69633},
            {history + "?offset=36&limit=30", 500, 69633},
            {withoutFile + "/eventhistory", 200, 9098},
        };
        for (const auto& c : refused) {
            const json::Object body = e2e::bodyOf((call("GET", c.path, viewer, &r), r));
            EXPECT_EQ(c.status, r.status) << c.path << " " << r.body;
            EXPECT_EQ(c.code, firstCode(body)) << c.path << " " << r.body;
        }

        call("POST", controller + "/event/operations/REPORT", viewer, &r, e2e::REPORT_BODY);
        ASSERT_EQ(200, r.status) << r.body;
        const e2e::Response file = rig->request("GET", r.headers["location"], "", {viewer});
        ASSERT_EQ(200, file.status) << file.body;
        json::Object content;
        json::Reader::Read(content, file.body);
        const json::Array& events = content["events"];
        ASSERT_EQ(35u, events.Size());
        EXPECT_EQ(base + 35, number(static_cast<const json::Object&>(events[0]), "sequenceNumber"));
        EXPECT_EQ(base + 1, number(static_cast<const json::Object&>(events[34]), "sequenceNumber"));

        call("DELETE", history, viewer, &r);
        EXPECT_EQ(403, r.status);
        EXPECT_EQ(5059, firstCode(e2e::bodyOf(r))) << r.body;
        EXPECT_EQ(30, number(e2e::bodyOf((call("GET", history, viewer, &r), r)), "count")) << r.body;
        call("DELETE", history, admin, &r);
        EXPECT_EQ(200, r.status) << r.body;
        page = e2e::bodyOf((call("GET", history, viewer, &r), r));
        EXPECT_EQ(200, r.status) << r.body;
        EXPECT_EQ(clearEmptiesTheFile ? 0 : 30, number(page, "count")) << r.body;
    }
};

TEST_F(MonitorFileHistory, AtLevelOneAHostBusAdapterReadsItsFileAndTheRaidControllerItsLog)
{
    logEvents(0, 5000, std::vector<std::pair<int, const char*>>(3, {23, nullptr}));
    logEvents(2, 300, std::vector<std::pair<int, const char*>>(35, {23, nullptr}));
    extraConfig = {"monitor_log_level = 1"};
    start();
    expectFileHistory("/1.0/servers/0/controllers/gen7/2", 300, "/1.0/servers/0/controllers/gen7/3");
    // The RAID controller's history at this level is its own log's.
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    e2e::Response r;
    const json::Object page = e2e::bodyOf((call("GET", "/1.0/servers/0/controllers/gen7/0/eventhistory", admin, &r), r));
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_EQ((std::vector<double>{5003, 5002, 5001}), sequences(page["values"]));
}

// Newer-generation events are never filed: at this level a Gen8 route reads
// the file of the listed controller with its id, here the RAID
// controller's, filled from its log at start and, after its clear, from
// live events.
TEST_F(MonitorFileHistory, AtLevel255BothGenerationsReadTheFile)
{
    logEvents(0, 5000, std::vector<std::pair<int, const char*>>(35, {23, nullptr}));
    extraConfig = {"monitor_log_level = 255"};
    start();
    expectFileHistory("/1.0/servers/0/controllers/gen7/0", 5000, "/1.0/servers/0/controllers/gen7/3");
    std::string first;
    for (int i = 0; i < 35; ++i) {
        const std::string reply = testsupport::simControl(folder + "/control", "event 0 23");
        ASSERT_EQ(0u, reply.rfind("ok ", 0)) << reply;
        if (i == 0) first = reply.substr(3);
    }
    expectFileHistory("/1.0/servers/0/controllers/gen8/0", std::stod(first) - 1, "/1.0/servers/0/controllers/gen8/1",
                      false);
}

TEST_F(Monitor, AFailedDriveMailsItsCodeSeverityDriverAndFirmware)
{
    start();
    testsupport::SmtpSink sink;
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    const std::string body = e2e::mailAlertConfiguration(sink.port(), false);
    e2e::Response r;
    call("PUT", "/1.0/servers/0/alertConfiguration", admin, &r, body);
    ASSERT_EQ(200, r.status) << r.body;

    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    const auto starts = [](const std::vector<std::string>& lines, const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    std::vector<std::string> mail;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mail.empty() && std::chrono::steady_clock::now() < until) {
        for (const auto& session : sink.sessions())
            if (starts(session, "Event Code: 114") && starts(session, "Package Version: ")) mail = session;
        if (mail.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(mail.empty()) << "no mail of the drive's event came";
    // The text's own line breaks reach the peer as SMTP's CR LF.
    for (const std::string& l : mail) EXPECT_EQ(std::string::npos, l.find_first_of("\r\n")) << l;
    for (const char* line : {"Severity: ", "Driver Name: ", "Driver Version: ", "Image Details---",
                             "Firmware Version: ", "BIOS Version: ", "System Details---"})
        EXPECT_TRUE(starts(mail, line)) << line;
    // The trailer's label is the table's text, and a calendar time has
    // two-digit fields.
    const auto trailer = std::find_if(mail.begin(), mail.end(),
                                      [](const std::string& l) { return l.rfind("Generated On: ", 0) == 0; });
    ASSERT_NE(mail.end(), trailer);
    const std::regex written(R"(Generated On: (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d|\d+ seconds from Reboot))");
    EXPECT_TRUE(std::regex_match(*trailer, written)) << *trailer;
    EXPECT_TRUE(std::any_of(mail.begin(), mail.end(), [](const std::string& l) {
        return l.find("SAS_ADDR: 0x5000000000000b01 ") != std::string::npos;
    }));
}

// An update that would leave the e-mail action run as nothing (under
// another type, or a type no action has) or mail an address no server
// takes is refused and changes nothing: the next failure is still mailed.
TEST_F(Monitor, AnAlertUpdateThatWouldStopTheMailIsRefusedAndTheNextFailureIsMailed)
{
    start();
    testsupport::SmtpSink sink;
    const std::string admin = loginAs("opsadmin", "Adm1n-pass");
    const auto email = [&sink](const std::string& to) {
        return R"({"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true, "useSSL": false,
          "sender": "zaltra@example.test", "host": "127.0.0.1", "protocol": "SMTP", "port": )" +
               std::to_string(sink.port()) + R"(, "to": [)" + to + R"(], "authentication": {"type": "NONE"}})";
    };
    e2e::Response r;
    call("PUT", "/1.0/servers/0/alertConfiguration", admin, &r,
         R"({"global": [{"severity": "CRITICAL", "actions": ["email"]}], "actions": [)" + email(R"("ops@example.test")") +
             "]}");
    ASSERT_EQ(200, r.status) << r.body;

    const std::string file = rig->home() + "/vital/config-current.json";
    const std::string before = readAll(file);
    const struct {
        std::string action;
        const char* member;
    } refused[] = {
        {R"({"name": "email", "isActive": true, "type": "SYSLOG"})", "actions[0].type"},
        {R"({"name": "pager", "isActive": true, "type": "PAGER"})", "actions[0].type"},
        {email(R"("not an address")"), "actions[0].to[0]"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.action);
        call("PUT", "/1.0/servers/0/alertConfiguration", admin, &r, R"({"actions": [)" + c.action + "]}");
        EXPECT_EQ(400, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(5002, firstCode(body));
        EXPECT_NE(std::string::npos, r.body.find(c.member)) << r.body;
        EXPECT_EQ(before, readAll(file));
    }

    ASSERT_EQ(testsupport::simControl(folder + "/control", "pd 2 2 fail"), "ok");
    bool mailed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mailed && std::chrono::steady_clock::now() < until) {
        for (const auto& session : sink.sessions())
            for (const std::string& l : session) mailed = mailed || l.rfind("Event Code: 114", 0) == 0;
        if (!mailed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(mailed) << "no mail of the drive's event came";
}

TEST_F(Monitor, AGen8EventRunsItsActionsUnderItsControllersNames)
{
    start();
    ASSERT_EQ(testsupport::simControl(folder + "/control", "event 5 138 id=0 locale=1 text=Created_VD_00").rfind("ok", 0),
              0u);
    // The consumer names the controller after its SAS address.
    EXPECT_TRUE(rig->log().waitFor("SAS_ADDR: 0x5000000000000e01 Controller ID:0 ", std::chrono::seconds(10)));
    EXPECT_EQ(1u, logLinesWith("SAS_ADDR: 0x5000000000000e01 Controller ID:0 "));
}

// gen8/1 numbers its events again from inside the numbers it has passed
// on (its log begun anew): the new events, alike but for their texts and
// times, reach the client once each and run their actions once each.
TEST_F(Monitor, AGen8ControllerNumberingAgainInsideWhatItPassedOnHasEachNewEventPolledAndActedOnOnce)
{
    start();
    std::string next;
    const std::string cookie = login(next);
    e2e::EventClient client{cookie, next};
    const std::string control = folder + "/control";
    const auto raise = [&](const std::string& text) {
        return e2e::raiseEvent(control, "6", "gen8/1", "138 id=0 locale=1 text=" + text);
    };
    std::vector<e2e::RaisedEvent> passed;
    for (int i = 0; i < 10; ++i) passed.push_back(raise("Passed_on_" + std::to_string(i)));
    e2e::EventArrivals came;
    e2e::pollUntilCame(*rig, client, passed, came, std::chrono::seconds(30));
    for (const e2e::RaisedEvent& e : passed) ASSERT_EQ(came.count(e), 1u) << e.sequence;

    const int from = passed[3].sequence;
    ASSERT_EQ(testsupport::simControl(control, "gen8 6 renumber " + std::to_string(from)), "ok");
    std::vector<e2e::RaisedEvent> renumbered;
    for (int i = 0; i < 5; ++i) renumbered.push_back(raise("Numbered_again_" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(renumbered[size_t(i)].sequence, from + i);
    std::map<std::string, int> polled;
    const auto count = [&polled](const json::Object& e) {
        const std::string message = jsonpath::str(e, "properties.message");
        const std::size_t at = message.find("Numbered again ");
        if (e2e::controllerOf(e) == "gen8/1" && at != std::string::npos) ++polled[message.substr(at)];
    };
    came.clear();
    e2e::pollUntilCame(*rig, client, renumbered, came, std::chrono::seconds(30), count);
    // Whatever would come twice has come by the next answer.
    ASSERT_EQ(testsupport::simControl(control, "settle"), "ok");
    for (const json::Object& e : e2e::pollEvents(*rig, client, 10000)) count(e);
    for (int i = 0; i < 5; ++i) {
        const std::string text = "Numbered again " + std::to_string(i);
        EXPECT_EQ(polled[text], 1) << text;
        EXPECT_EQ(logLinesOnceThere("SAS_ADDR: 0x5000000000000f01 Controller ID:1 Controller ID: 1 " + text, 1), 1u)
            << text;
    }
    EXPECT_FALSE(rig->log().contains("a batch of events passed on already dropped"));
}

// A reset of the simulator gives its controllers fresh logs of the
// topology, numbered from its bases again; the simulator keeps them, not
// the logs from before, across a restart of the server, as firmware keeps
// what a reset made: the restart replays nothing and numbers on.
TEST_F(Monitor, ASimulatorResetIsKeptAcrossARestartAndNoEventReachesTheHistoryTwice)
{
    logEvents(2, 100, std::vector<std::pair<int, const char*>>(3, {23, nullptr}));
    start();
    const std::string control = folder + "/control";
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) lines.push_back("event 2 155 argtype=3 id=" + std::to_string(i) + " word=1");
    const std::vector<int> before = e2e::raiseFromSenders(control, lines, 1);
    ASSERT_EQ(before.front(), 104);
    ASSERT_EQ(before.back(), 115);
    ASSERT_EQ(testsupport::simControl(control, "settle"), "ok");
    ASSERT_EQ(testsupport::simControl(control, "reset"), "ok");
    lines.resize(5);
    const std::vector<int> after = e2e::raiseFromSenders(control, lines, 1);
    ASSERT_EQ(after.front(), 104);
    ASSERT_EQ(after.back(), 108);
    ASSERT_EQ(testsupport::simControl(control, "settle"), "ok");
    ASSERT_EQ(20u, logLinesOnceThere("SAS_ADDR: 0x5000000000000b01 ", 20));
    ASSERT_EQ(0, rig->stopServer());
    rig->restartServer();
    const std::string live = testsupport::simControl(control, "event 2 155 argtype=3 id=40 word=1");
    EXPECT_EQ(live, "ok 109");
    EXPECT_EQ(21u, logLinesOnceThere("SAS_ADDR: 0x5000000000000b01 ", 21));
    ASSERT_EQ(0, rig->stopServer());
    EXPECT_EQ(21u, logLinesWith("SAS_ADDR: 0x5000000000000b01 "));
    json::Object history = readJson(logs() + "0x5000000000000b01_log.json");
    std::vector<double> wanted = {101, 102, 103};
    for (int n = 104; n <= 115; ++n) wanted.push_back(n);
    for (int n = 104; n <= 109; ++n) wanted.push_back(n);
    EXPECT_EQ(wanted, sequences(static_cast<const json::Object&>(history["eventhistory"])["events"]));
}

}  // namespace
