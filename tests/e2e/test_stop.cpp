// The server's stop, through lighttpd: it ends within its one bound
// whatever a held controller keeps in its library (an event's callback,
// the re-read that ends a burst), it lets the monitor handle every event
// raised before it (those still on a controller's lane included) and send
// their mails, it writes the history even when it ends past its bound, a
// signal at any moment from the program's first entry on is a clean stop,
// and its exit status says whether it cut a write (a report's included) or
// followed a failed accept loop.

#include "../common/SmtpSink.h"
#include "Accounts.h"
#include "MailAlerts.h"
#include "ReportFolder.h"
#include "Rig.h"
#include "Stopping.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

using e2e::expectABoundedQuietStop;
using e2e::stopAndWatch;
using e2e::stopWithinBound;

class StopWithABurstOnAHeldController : public e2e::LoggedInTest<StopWithABurstOnAHeldController> {
public:
    static constexpr const char* NAME = "stopwithaheldburst";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// A burst of drive events has started the watch for its end, which reads
// the controller whole again once the burst is over; the controller then
// hangs.
TEST_F(StopWithABurstOnAHeldController, TheStopEndsWithinItsBound)
{
    for (int i = 0; i < 10; ++i) ASSERT_EQ(0u, sim("event 2 114").rfind("ok ", 0));
    ASSERT_EQ("ok", sim("settle"));
    ASSERT_EQ("ok", sim("hold 2"));
    expectABoundedQuietStop(stopAndWatch(*rig));
}

class StopWithAHeldCallback : public e2e::LoggedInTest<StopWithAHeldCallback> {
public:
    static constexpr const char* NAME = "stopwithaheldcallback";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// The library's callback of the hung controller's event waits in its
// library when the stop comes.
TEST_F(StopWithAHeldCallback, TheStopEndsWithinItsBound)
{
    ASSERT_EQ("ok", sim("hold 2"));
    ASSERT_EQ(0u, sim("event 2 114").rfind("ok ", 0));
    ASSERT_GE(waitForHeldCalls("2", 1), 1u);
    expectABoundedQuietStop(stopAndWatch(*rig));
}

// Each command of the IT controller takes a minute from the server's
// start on: the monitor's start waits on it (the boot replay, the first
// pass of the clocks), and the tests begin while it does.
class StopDuringAHeldStart : public e2e::LoggedInTest<StopDuringAHeldStart> {
public:
    static constexpr const char* NAME = "stopduringaheldstart";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        stopWithinBound(options);
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyWith(folder, 2, "latencyUs", 60e6);
        options.awaitStart = false;
    }
};

// The stop comes while the monitor's start is with the controller: it cuts
// only reads, within its bound.
TEST_F(StopDuringAHeldStart, TheStopEndsWithinItsBound)
{
    // Started once the older controllers' events are registered for,
    // before the replay of what they logged.
    ASSERT_TRUE(rig->log().waitFor("This is a startTimeSync thread", 30s));
    expectABoundedQuietStop(stopAndWatch(*rig));
}

class StopDuringABurst : public e2e::LoggedInTest<StopDuringABurst> {
public:
    static constexpr const char* NAME = "stopduringaburst";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        stopWithinBound(options);
        options.logLevel = 32;
    }
};

// Drive events keep coming when the stop comes: it does not wait for the
// burst to end, nor read the controller again for it (the next start reads
// everything afresh).
TEST_F(StopDuringABurst, TheStopEndsTheWatchForTheBurstsEndWithoutReadingTheControllerAgain)
{
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending && sim("event 2 114").rfind("ok ", 0) == 0) std::this_thread::sleep_for(20ms);
    });
    struct StopSending {
        std::atomic<bool>& sending;
        std::thread& sender;
        ~StopSending()
        {
            sending = false;
            sender.join();
        }
    } stopSending{sending, sender};
    ASSERT_TRUE(rig->log().waitFor("EvtPPl:detectEndOfMassEvents - burst on", 30s));
    const e2e::Stopped seen = stopAndWatch(*rig);
    EXPECT_EQ(0, seen.status);
    EXPECT_LT(seen.took, e2e::STOP_BOUND + 4s);
    EXPECT_TRUE(rig->log().contains("without reading its controller again"));
}

class StopWithQueuedEvents : public e2e::LoggedInTest<StopWithQueuedEvents> {
public:
    static constexpr const char* NAME = "stopwithqueuedevents";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        stopWithinBound(options);
        // The RAID controller keeps a history too.
        options.config.push_back("monitor_log_level = 255");
    }
};

// Twenty events of each generation, all with a system-log action, raised
// and delivered just before the stop: the monitor handles every one of them
// before the stop ends.
TEST_F(StopWithQueuedEvents, EveryEventRaisedBeforeTheStopRunsItsActionAndReachesTheHistory)
{
    const std::string older = "SAS_ADDR: 0x5000000000000a01 ";
    const std::string newer = "SAS_ADDR: 0x5000000000000e01 Controller ID:0 ";
    const std::size_t olderBefore = rig->log().count({older});
    const std::size_t newerBefore = rig->log().count({newer});
    std::vector<double> sequences;
    for (int i = 0; i < 20; ++i) {
        const std::string raised = sim("event 0 23");
        ASSERT_EQ(0u, raised.rfind("ok ", 0)) << raised;
        sequences.push_back(std::stod(raised.substr(3)));
        ASSERT_EQ(0u, sim("event 5 138 id=0 locale=1 text=Created_VD_00").rfind("ok", 0));
    }
    ASSERT_EQ("ok", sim("settle"));
    expectABoundedQuietStop(stopAndWatch(*rig));

    EXPECT_EQ(olderBefore + 20, rig->log().count({older}));
    EXPECT_EQ(newerBefore + 20, rig->log().count({newer}));
    EXPECT_FALSE(rig->log().contains("has not taken events"));
    json::Object history;
    json::Reader::Read(history, e2e::readFile(rig->home() + "/data/conf/monitor/logs/0x5000000000000a01_log.json"));
    std::vector<double> held;
    for (const auto& event :
         static_cast<const json::Array&>(static_cast<const json::Object&>(history["eventhistory"])["events"])) {
        const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(event)["properties"]);
        const double sequence = static_cast<const json::Number&>(p["sequenceNumber"]).Value();
        if (sequence >= sequences.front()) held.push_back(sequence);
    }
    EXPECT_EQ(sequences, held);
}

class StopWithAHeldWrite : public e2e::LoggedInTest<StopWithAHeldWrite> {
public:
    static constexpr const char* NAME = "stopwithaheldwrite";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// A write waits in the hung controller's library: the stop ends within its
// bound, and its status says that it cut the write.
TEST_F(StopWithAHeldWrite, TheStopEndsWithinItsBoundAndFails)
{
    ASSERT_EQ("ok", sim("hold 0"));
    std::future<e2e::Response> write = std::async(std::launch::async, [] {
        return rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0",
                            R"({"operationRate": {"rebuildPercentage": 61}})", {*admin}, 60000);
    });
    ASSERT_GE(waitForHeldCalls("0", 1), 1u);
    expectABoundedQuietStop(stopAndWatch(*rig), 1);
    EXPECT_TRUE(rig->log().contains("a write or a scheduled job"));
    write.wait();
}

class StopWithAReportOnAHeldController : public e2e::LoggedInTest<StopWithAReportOnAHeldController> {
public:
    static constexpr const char* NAME = "stopwithaheldreport";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// The zip server report asks every controller for its logs side by side;
// when the stop comes, it has collected every other controller's, and its
// ask of the hung controller waits in that library: the stop ends within
// its bound, and since the report writes its archive, with the status of
// a cut write.
TEST_F(StopWithAReportOnAHeldController, TheStopEndsWithinItsBoundAndFails)
{
    // The controller list answers from what the server read before.
    ASSERT_EQ(200, rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers", "", {*admin}, 30000).status);
    ASSERT_EQ("ok", sim("hold 2"));
    std::future<e2e::Response> report = std::async(std::launch::async, [] {
        return rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/operations/REPORT?zipFiles=1&includetty=1",
                            e2e::REPORT_BODY, {*admin}, 120000);
    });
    ASSERT_GE(waitForHeldCalls("2", 1), 1u);
    // The last ask of each other controller: its snapdump, or the TTY log
    // of one that has none to give.
    for (const char* last :
         {"gen7/0/snapDump", "gen7/1/snapDump", "gen7/3/ttylog", "gen7/4/ttylog", "gen8/0/snapDump", "gen8/1/snapDump"})
        ASSERT_TRUE(rig->log().waitFor(std::string("Time taken by plugin POST /1.0/servers/0/controllers/") + last +
                                           "/operations/REPORT",
                                       60s))
            << last;
    const e2e::Stopped seen = stopAndWatch(*rig);
    expectABoundedQuietStop(seen, 1);
    EXPECT_LT(seen.took, e2e::STOP_BOUND + 1s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(seen.took).count() << " ms";
    EXPECT_TRUE(rig->log().contains("a write or a scheduled job"));
    report.wait();
}

class StopAfterAFailedAcceptLoop : public e2e::LoggedInTest<StopAfterAFailedAcceptLoop> {
public:
    static constexpr const char* NAME = "stopafterafailedaccept";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        stopWithinBound(options);
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        options.env["ZALTRA_TEST_ACCEPT_FAULT"] = folder + "/accept-fault";
        options.preload.push_back(ZALTRA_E2E_ACCEPT_FAULT);
    }
};

// The accept loop fails while a list's read of a hung controller runs on:
// the server ends within the stop's bound, and with a failure.
TEST_F(StopAfterAFailedAcceptLoop, TheServerEndsWithinTheBoundAndFails)
{
    ASSERT_EQ("ok", sim("hold 2"));
    ASSERT_TRUE(e2e::listLeavingARead(*rig, *viewer));
    // The list's bound may pass before its read of gen7/2 has reached the
    // library (on a busy machine): the read is waited for there.
    ASSERT_GE(waitForHeldCalls("2", 1), 1u);
    std::ofstream(*folder + "/accept-fault") << "fail\n";
    // Taken by the accept that waits already; the next one fails.
    rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/session", "", {*viewer}, 30000);
    ASSERT_TRUE(rig->log().waitFor("the FCGI accept loop failed: accept failed for the test", 10s));
    expectABoundedQuietStop(stopAndWatch(*rig, false), 1);
}

// The sequence numbers at or after `first` that the older controller's
// history file holds, in its order.
std::vector<double> historySequences(const std::string& home, const std::string& sas, double first)
{
    json::Object history;
    json::Reader::Read(history, e2e::readFile(home + "/data/conf/monitor/logs/" + sas + "_log.json"));
    std::vector<double> held;
    for (const auto& event :
         static_cast<const json::Array&>(static_cast<const json::Object&>(history["eventhistory"])["events"])) {
        const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(event)["properties"]);
        const double sequence = static_cast<const json::Number&>(p["sequenceNumber"]).Value();
        if (sequence >= first) held.push_back(sequence);
    }
    return held;
}

struct HeldLaneCase {
    const char* name;
    const char* at;      // the simulator's position of the held controller
    const char* event;   // the event raised on it, three times
    const char* action;  // its system-log action's line
    const char* sas;     // its history file's controller, "" for none
};

// Three events wait on their controller's lane behind the first, whose
// handling is held in the library, when the stop comes; the controller
// answers a second later, within the bound: all three reach the hub before
// the monitor's last take, run their system-log action and reach the
// controller's history.
TEST(StopWithEventsOnAHeldLane, TheEventsAreHandledOnceTheControllerAnswersWithinTheBound)
{
    const HeldLaneCase cases[] = {
        {"gen8/0", "5", "event 5 56", "SAS_ADDR: 0x5000000000000e01 Controller ID:0 ", ""},
        {"gen7/0", "0", "event 0 23", "SAS_ADDR: 0x5000000000000a01 ", "0x5000000000000a01"},
    };
    for (const HeldLaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = e2e::uniqueTempDir("zaltra-e2e-stopheldlane");
        {
            e2e::RigOptions options;
            stopWithinBound(options);
            options.config.push_back("monitor_log_level = 255");
            options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
            e2e::ServerRig rig(options);
            const auto sim = [&folder](const std::string& line) {
                return testsupport::simControl(folder + "/control", line);
            };
            const std::size_t before = rig.log().count({c.action});
            ASSERT_EQ("ok", sim(std::string("hold ") + c.at));
            std::vector<double> raised;
            for (int i = 0; i < 3; ++i) {
                const std::string answer = sim(c.event);
                ASSERT_EQ(0u, answer.rfind("ok ", 0)) << answer;
                raised.push_back(std::stod(answer.substr(3)));
            }
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (sim(std::string("held ") + c.at) == "0" && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            ASSERT_NE("0", sim(std::string("held ") + c.at));
            ASSERT_EQ("ok", sim("settle"));
            std::thread releaser([&] {
                std::this_thread::sleep_for(1s);
                sim(std::string("release ") + c.at);
            });
            const e2e::Stopped seen = stopAndWatch(rig);
            releaser.join();
            expectABoundedQuietStop(seen);
            // It ended once the lane had run, not at the deadline.
            EXPECT_LT(seen.took, e2e::STOP_BOUND);
            EXPECT_EQ(before + 3, rig.log().count({c.action}));
            if (*c.sas != '\0') {
                EXPECT_EQ(raised, historySequences(rig.home(), c.sas, raised.front()));
            }
        }
        e2e::removeTree(folder);
    }
}

class StopWithQueuedMails : public e2e::LoggedInTest<StopWithQueuedMails> {
public:
    static constexpr const char* NAME = "stopwithqueuedmails";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// Five events whose action is a mail, then the stop at once: every mail
// reaches the mail server before the server ends.
TEST_F(StopWithQueuedMails, EveryMailOfTheEventsRaisedBeforeTheStopIsSent)
{
    testsupport::SmtpSink sink;
    const std::string body = e2e::mailAlertConfiguration(sink.port(), false);
    const e2e::Response configured =
        rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/alertConfiguration", body, {*admin});
    ASSERT_EQ(200, configured.status) << configured.body;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0u, sim("event 0 23").rfind("ok ", 0));
    ASSERT_EQ("ok", sim("settle"));
    expectABoundedQuietStop(stopAndWatch(*rig));

    std::size_t mails = 0;
    for (const auto& session : sink.sessions())
        mails += std::any_of(session.begin(), session.end(),
                             [](const std::string& line) { return line.rfind("Event Code: 23", 0) == 0; });
    EXPECT_EQ(5u, mails);
    EXPECT_FALSE(rig->log().contains("dropped at the stop"));
}

class StopRightAfterAGen8Burst : public e2e::LoggedInTest<StopRightAfterAGen8Burst> {
public:
    static constexpr const char* NAME = "stopafteragen8burst";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// Twenty-five events of gen8/0, each with a mail, that the Gen8 library
// has logged and delivers only once the stop has been signalled: every one
// is mailed before the server ends. Three times, on the same home.
TEST_F(StopRightAfterAGen8Burst, EveryEventTheGen8LibraryLoggedBeforeTheStopIsMailed)
{
    testsupport::SmtpSink sink;
    const std::string body = e2e::mailAlertConfiguration(sink.port(), false);
    const e2e::Response configured =
        rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/alertConfiguration", body, {*admin});
    ASSERT_EQ(200, configured.status) << configured.body;
    for (int trial = 0; trial < 3; ++trial) {
        if (trial > 0) rig->restartServer();
        const std::string tag = "k8stop" + std::to_string(trial) + "n";
        ASSERT_EQ("ok", sim("events hold"));
        for (int i = 0; i < 25; ++i)
            ASSERT_EQ(0u, sim("event 5 251 text=" + tag + std::to_string(i)).rfind("ok ", 0));
        kill(rig->server().pid(), SIGTERM);
        ASSERT_EQ("ok", sim("events release"));
        expectABoundedQuietStop(stopAndWatch(*rig, false));
        std::size_t mails = 0;
        for (const auto& session : sink.sessions())
            mails += std::any_of(session.begin(), session.end(),
                                 [&tag](const std::string& line) { return line.find(tag) != std::string::npos; });
        EXPECT_EQ(25u, mails) << "trial " << trial;
    }
    EXPECT_FALSE(rig->log().contains("not yet delivered"));
}

class StopPastItsBoundWithAHeldRead : public e2e::LoggedInTest<StopPastItsBoundWithAHeldRead> {
public:
    static constexpr const char* NAME = "stoppastitsbound";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        stopWithinBound(options);
        // The RAID controller keeps a history too.
        options.config.push_back("monitor_log_level = 255");
    }
};

// The monitor has handled three events, whose history entries are still in
// memory, when a read of a held controller keeps the stop past its bound:
// the program ends without the plugins' own stop, and still writes the
// history and the marker of the last event handled first.
TEST_F(StopPastItsBoundWithAHeldRead, TheHistoryAndItsMarkerAreWrittenBeforeTheProgramEnds)
{
    const std::string action = "SAS_ADDR: 0x5000000000000a01 ";
    const std::size_t before = rig->log().count({action});
    std::vector<double> raised;
    for (int i = 0; i < 3; ++i) {
        const std::string answer = sim("event 0 23");
        ASSERT_EQ(0u, answer.rfind("ok ", 0)) << answer;
        raised.push_back(std::stod(answer.substr(3)));
    }
    ASSERT_TRUE(rig->log().waitForCount(action, before + 3, 10s));
    ASSERT_EQ(sim("hold 2"), "ok");
    ASSERT_TRUE(e2e::listLeavingARead(*rig, *viewer));
    ASSERT_GE(waitForHeldCalls("2", 1), 1u);

    expectABoundedQuietStop(stopAndWatch(*rig));
    EXPECT_TRUE(rig->log().contains("still waiting for a controller at shutdown"));
    EXPECT_EQ(raised, historySequences(rig->home(), "0x5000000000000a01", raised.front()));
    json::Object marker;
    json::Reader::Read(marker, e2e::readFile(rig->home() + "/data/conf/monitor/logs/0X5000000000000A01_LOG.JSON"));
    EXPECT_EQ(raised.back(), static_cast<const json::Number&>(marker["lastProcessedEvent"]).Value());
}

class CleanStop : public e2e::LoggedInTest<CleanStop> {
public:
    static constexpr const char* NAME = "cleanstop";
    static void prepare(e2e::RigOptions& options, const std::string&) { stopWithinBound(options); }
};

// A stop that cuts nothing, after events of both generations: its log says
// no failure.
TEST_F(CleanStop, TheStopWritesNoErrorOrCriticalLine)
{
    for (const char* event : {"event 0 23", "event 5 138 id=0 locale=1 text=Created_VD_00"})
        ASSERT_EQ(0u, sim(event).rfind("ok", 0));
    ASSERT_EQ("ok", sim("settle"));
    const std::size_t before = rig->log().lines().size();
    expectABoundedQuietStop(stopAndWatch(*rig));
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
        EXPECT_EQ(std::string::npos, lines[i].find(" | Error: ")) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find(" | Critical: ")) << lines[i];
    }
}

class StopWithABackgroundReadGoingOn : public e2e::LoggedInTest<StopWithABackgroundReadGoingOn> {
public:
    static constexpr const char* NAME = "stopwithabackgroundread";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        stopWithinBound(options);
    }
};

// A list answered without a slow controller, whose read of it goes on in
// the background, one slow command after another, past the stop's bound:
// the stop cuts only a read, and ends as a success.
TEST_F(StopWithABackgroundReadGoingOn, TheStopEndsWithinItsBoundAndSucceeds)
{
    ASSERT_EQ(sim("latency 70000 2"), "ok");
    ASSERT_TRUE(e2e::listLeavingARead(*rig, *viewer));
    expectABoundedQuietStop(stopAndWatch(*rig));
    EXPECT_FALSE(rig->log().contains("scheduled job(s) still running"));
}

// The names of what a file's atomic write leaves behind when it is cut:
// "name.tmp-XXXXXX", "name.XXXXXX", "name.tmp".
bool isTemporary(const std::string& name)
{
    if (name.find(".tmp") != std::string::npos) return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 7) return false;
    const std::string before = name.substr(0, dot);
    return before.size() > 5 && (before.compare(before.size() - 5, 5, ".json") == 0 ||
                                 before.compare(before.size() - 5, 5, ".conf") == 0);
}

std::vector<std::string> temporaryFilesIn(const std::string& folder)
{
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* entry = readdir(dir))
        if (isTemporary(entry->d_name)) found.push_back(entry->d_name);
    closedir(dir);
    return found;
}

// A SIGTERM soon after the server began, while it still writes its files
// and starts its plugins: the server stops as at any other time, with no
// file half written.
TEST(StopSoonAfterTheStart, ASignalWhileTheServerStartsIsACleanStop)
{
    for (const int ms : {0, 20, 100}) {
        SCOPED_TRACE(std::to_string(ms) + " ms after main's first log line");
        const std::string folder = e2e::uniqueTempDir("zaltra-e2e-stopsoon");
        {
            e2e::RigOptions options;
            stopWithinBound(options);
            options.logLevel = 64;
            options.startServer = false;
            options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
            e2e::ServerRig rig(options);
            rig.prepareHome();
            rig.server().start({rig.home() + "/bin/Zaltra"}, rig.home() + "/bin", rig.serverEnvironment(),
                               folder + "/server-output.log", true);
            // Libraries log as they load, before main runs.
            ASSERT_TRUE(rig.log().waitFor("Fn Entry: main", 20s));
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            kill(rig.server().pid(), SIGTERM);
            EXPECT_EQ(0, rig.server().wait(30s)) << e2e::readFile(folder + "/server-output.log");
            EXPECT_EQ(std::vector<std::string>(), temporaryFilesIn(rig.home() + "/vital"));
        }
        e2e::removeTree(folder);
    }
}

// The process's blocked signals include SIGTERM: the program's first entry
// has run.
bool blocksTheStopSignal(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

std::string executableOf(pid_t pid)
{
    char path[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string();
}

// A SIGTERM before main runs: one that a library's initialiser sends while
// the libraries start, and one sent as soon as the process runs the
// program (its executable is the program, whose first entry has run).
// Either is a clean stop, with no file half written.
TEST(StopSoonAfterTheStart, ASignalBeforeMainIsACleanStop)
{
    struct Case {
        const char* what;
        bool fromAnInitialiser;
    };
    const Case cases[] = {{"from a library's initialiser", true}, {"as soon as the program runs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = e2e::uniqueTempDir("zaltra-e2e-stopbeforemain");
        {
            e2e::RigOptions options;
            stopWithinBound(options);
            options.logLevel = 64;
            options.startServer = false;
            options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
            if (c.fromAnInitialiser) options.preload.push_back(ZALTRA_E2E_SIGNAL_AT_LOAD);
            e2e::ServerRig rig(options);
            rig.prepareHome();
            char* resolved = realpath((rig.home() + "/bin/Zaltra").c_str(), nullptr);
            ASSERT_NE(nullptr, resolved);
            const std::string program = resolved;
            std::free(resolved);
            rig.server().start({rig.home() + "/bin/Zaltra"}, rig.home() + "/bin", rig.serverEnvironment(),
                               folder + "/server-output.log", true);
            if (!c.fromAnInitialiser) {
                const pid_t pid = rig.server().pid();
                const auto until = std::chrono::steady_clock::now() + 20s;
                bool runs = false;
                while (!runs && std::chrono::steady_clock::now() < until)
                    runs = executableOf(pid) == program && blocksTheStopSignal(pid);
                ASSERT_TRUE(runs) << "the program did not start";
                kill(pid, SIGTERM);
            }
            EXPECT_EQ(0, rig.server().wait(30s)) << e2e::readFile(folder + "/server-output.log");
            EXPECT_EQ(std::vector<std::string>(), temporaryFilesIn(rig.home() + "/vital"));
        }
        e2e::removeTree(folder);
    }
}

}  // namespace
