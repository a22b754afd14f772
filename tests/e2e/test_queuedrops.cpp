// What the event queue drops when it is full, through lighttpd: a drop of
// the monitor's own events past its hold is given back to the older
// controller's history from the controller's log, what cannot be given
// back is named once (also of bursts that come while the start-up replays
// read the logs, and, as soon as the start is over, of one that came
// before the server answered), and a session that has an answer it has
// not yet followed is not told of drops it did not have.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"
#include "../common/SimControl.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

// gen7/1, the software-RAID controller, whose history the server keeps.
const char* const OLDER_SAS = "0x5000000000000002";

std::vector<std::string> driveEvents(int count)
{
    std::vector<std::string> lines;
    for (int id = 0; id < count; ++id)
        lines.push_back("event 1 155 argtype=3 id=" + std::to_string(id) + " word=1");
    return lines;
}

// A queue of two events: the monitor's hold is eight.
class MonitorHold : public e2e::LoggedInTest<MonitorHold> {
public:
    static constexpr const char* NAME = "monitorhold";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.logLevel = 16;
        options.config.push_back("event_queue_size_threshold = 2");
        options.config.push_back("max_events_download_count = 3500");
    }
};

// 1,900 events from four senders: far more than the monitor takes within
// its hold of eight, and fewer than the controller's log keeps (its newest
// 2,000), however late a mend reads it on a busy machine. Whatever the
// queue drops of them the history gets back from the controller's log: it
// holds all of them, once each and in order.
TEST_F(MonitorHold, TheHistoryHoldsEveryEventTheQueueDroppedFromTheMonitor)
{
    const int raised = 1900;
    const std::vector<int> sequences = e2e::raiseFromSenders(*folder + "/control", driveEvents(raised), 4);
    ASSERT_EQ(std::count(sequences.begin(), sequences.end(), -1), 0) << "the simulator refused events";
    const int first = *std::min_element(sequences.begin(), sequences.end());
    const int last = *std::max_element(sequences.begin(), sequences.end());
    ASSERT_EQ(last - first + 1, raised);
    ASSERT_EQ(sim("settle monitor"), "ok");
    ASSERT_TRUE(e2e::waitForHistory(*rig, *viewer, "gen7/1", last, 90s)) << "the last event did not reach the history";
    ASSERT_EQ(0, rig->stopServer());

    std::vector<int> wanted;
    for (int s = first; s <= last; ++s) wanted.push_back(s);
    std::vector<int> held = e2e::historyFileNumbers(*rig, OLDER_SAS);
    held.erase(std::remove_if(held.begin(), held.end(), [first](int s) { return s < first; }), held.end());
    EXPECT_EQ(held, wanted);
    if (held != wanted) {
        std::string missing, extra;
        for (int s : wanted)
            if (std::count(held.begin(), held.end(), s) == 0) missing += " " + std::to_string(s);
        for (std::size_t k = 1; k < held.size(); ++k)
            if (held[k] <= held[k - 1]) extra += " " + std::to_string(held[k]) + "@" + std::to_string(k);
        ADD_FAILURE() << "missing:" << missing.substr(0, 600) << "\nout of order:" << extra.substr(0, 600);
    }
    if (held != wanted)
        for (const std::string& line : rig->log().lines())
            if (line.find("has not polled") != std::string::npos ||
                line.find("the monitor had not received") != std::string::npos ||
                line.find("go back to its history") != std::string::npos || line.find("dropped past") != std::string::npos ||
                line.find("no longer in the controller's log") != std::string::npos ||
                line.find("Critical") != std::string::npos || line.find("began again") != std::string::npos ||
                line.find("EventCPl:gap") != std::string::npos)
                ADD_FAILURE() << line;
    // Each run of drops is said once, when the monitor is told of it.
    if (rig->log().contains("a session of user '(the server's own)' has not polled")) {
        EXPECT_TRUE(rig->log().contains("events the monitor had not received"));
    }
}

// The lines to the simulator's control socket over one connection, as
// fast as it takes them; the number each "ok <n>" answer gives (-1 for
// another answer), in the lines' order.
std::vector<int> sendAtOnce(const std::string& control, const std::vector<std::string>& lines)
{
    std::vector<int> numbers;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return numbers;
    }
    std::thread writer([fd, &lines] {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        for (std::size_t at = 0; at < all.size();) {
            const ssize_t n = send(fd, all.data() + at, all.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += std::size_t(n);
        }
    });
    std::string answers;
    char buffer[4096];
    std::size_t at = 0;
    while (numbers.size() < lines.size()) {
        const std::size_t end = answers.find('\n', at);
        if (end == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            answers.append(buffer, std::size_t(n));
            continue;
        }
        const std::string answer = answers.substr(at, end - at);
        numbers.push_back(answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1);
        at = end + 1;
    }
    writer.join();
    close(fd);
    return numbers;
}

// The numbers the server's Warnings name as events of the controller of
// that SAS address that its history lacks: those a gap dropped and did not
// give back, those no longer in the controller's log, those of numbers
// that began again. Each number as often as it is named.
std::map<int, int> namedAsLacking(const std::vector<std::string>& lines, const std::string& sas)
{
    const std::regex notGiven("the events ([0-9]+) to ([0-9]+) of " + sas + " that .* not given back");
    const std::regex noLonger("([0-9]+) of the events ([0-9]+) to ([0-9]+) of " + sas + " are no longer");
    std::map<int, int> named;
    std::smatch m;
    for (const std::string& line : lines) {
        if (line.find("Warning") == std::string::npos) continue;
        int from = 0, to = -1;
        if (std::regex_search(line, m, notGiven)) {
            from = std::stoi(m[1]);
            to = std::stoi(m[2]);
        } else if (std::regex_search(line, m, noLonger)) {
            from = std::stoi(m[2]);
            to = std::stoi(m[3]);
            EXPECT_EQ(std::stoi(m[1]), to - from + 1) << "not one run: " << line;
        }
        for (int n = from; n <= to; ++n) ++named[n];
    }
    return named;
}

const struct BurstController {
    const char* at;
    const char* named;
    const char* sas;
} BURST_CONTROLLERS[] = {{"1", "gen7/1", OLDER_SAS}, {"2", "gen7/2", "0x5000000000000b01"}};

// Raises `raised` events on each of gen7/1 and gen7/2 at once, each
// controller's from a sender of its own; the numbers each was given.
std::array<std::vector<int>, 2> raiseOnBoth(const std::string& control, int raised)
{
    std::array<std::vector<int>, 2> numbers;
    std::vector<std::thread> senders;
    for (int k = 0; k < 2; ++k)
        senders.emplace_back([&, k] {
            std::vector<std::string> lines;
            for (int id = 0; id < raised; ++id)
                lines.push_back(std::string("event ") + BURST_CONTROLLERS[k].at + " 155 argtype=3 id=" +
                                std::to_string(id) + " word=1");
            numbers[k] = sendAtOnce(control, lines);
        });
    for (std::thread& sender : senders) sender.join();
    return numbers;
}

// Each event first..last of the older controller of that SAS address is
// in its history file or named as lacking by a Warning of the log's lines,
// never both and never twice.
void expectHeldOrNamedOnce(const e2e::ServerRig& rig, const std::vector<std::string>& lines, const std::string& sas,
                           int first, int last)
{
    std::map<int, int> told = namedAsLacking(lines, sas);
    for (int n : e2e::historyFileNumbers(rig, sas))
        if (n >= first) ++told[n];
    std::string twice, never;
    for (int n = first; n <= last; ++n) {
        if (told[n] > 1) twice += " " + std::to_string(n);
        if (told[n] == 0) never += " " + std::to_string(n);
    }
    std::string warnings;
    for (const std::string& line : lines)
        if (line.find("Warning") != std::string::npos && line.find(sas) != std::string::npos)
            warnings += "\n  " + line;
    EXPECT_EQ(twice, "") << "held and named, or named twice; the Warnings that name the controller:" << warnings;
    EXPECT_EQ(never, "") << "neither held nor named; the Warnings that name the controller:" << warnings;
    std::size_t counted = 0;
    for (const auto& n : told) counted += n.first >= first && n.first <= last ? std::size_t(n.second) : 0;
    EXPECT_EQ(counted, std::size_t(last - first + 1));
}

// Once every raised event has reached the histories and the server has
// stopped: each event of either controller is in its history or named as
// lacking by a Warning, never both and never twice.
void expectEachHeldOrNamed(e2e::ServerRig& rig, const std::string& control, const std::string& viewer,
                           const std::array<std::vector<int>, 2>& numbers, int raised)
{
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(numbers[k].size(), std::size_t(raised)) << BURST_CONTROLLERS[k].named;
        ASSERT_EQ(numbers[k].back() - numbers[k].front() + 1, raised) << BURST_CONTROLLERS[k].named;
    }
    ASSERT_EQ(testsupport::simControl(control, "settle monitor"), "ok");
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(e2e::waitForHistory(rig, viewer, BURST_CONTROLLERS[k].named, numbers[k].back(), 300s))
            << "the last event of " << BURST_CONTROLLERS[k].named << " did not reach its history";
    ASSERT_EQ(0, rig.stopServer());

    const std::vector<std::string> lines = rig.log().lines();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(BURST_CONTROLLERS[k].named);
        expectHeldOrNamedOnce(rig, lines, BURST_CONTROLLERS[k].sas, numbers[k].front(), numbers[k].back());
    }
}

// The monitor's hold of eight on a server of its own, beside a session
// that asks for events and never polls.
class TwoBursts : public e2e::LoggedInTest<TwoBursts> {
public:
    static constexpr const char* NAME = "twobursts";
    static void prepare(e2e::RigOptions& options, const std::string& folder) { MonitorHold::prepare(options, folder); }
};

// 3,000 events from each of gen7/1 and gen7/2 at once, far more than the
// monitor takes within its hold and more than the controllers' logs keep
// (their newest 2,000): whatever of them the history lacks, a Warning
// names, and names no event the history holds.
TEST_F(TwoBursts, EveryEventOfEachControllerIsInItsHistoryOrNamedAsLacking)
{
    const e2e::EventClient idle = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_FALSE(idle.cookie.empty());
    const int raised = 3000;
    expectEachHeldOrNamed(*rig, *folder + "/control", *viewer, raiseOnBoth(*folder + "/control", raised), raised);
}

// The same hold, on a server whose gen7/1 and gen7/2 take five seconds
// for each command from the start on: their start-up replays wait on them.
class BurstsDuringTheReplay : public e2e::LoggedInTest<BurstsDuringTheReplay> {
public:
    static constexpr const char* NAME = "burstsduringthereplay";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        MonitorHold::prepare(options, folder);
        json::Object shipped;
        json::Reader::Read(shipped, e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        json::Array& all = shipped["controllers"];
        for (int at : {1, 2}) static_cast<json::Object&>(all[at])["latencyUs"] = json::Number(5e6);
        std::ostringstream out;
        json::Writer::Write(shipped, out);
        e2e::writeFile(folder + "/topology.json", out.str());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.awaitStart = false;
    }
};

// The replays go on, a command each 20 ms, as the 3,000 events of each
// controller come, so that the logs turn over between the replays'
// pieces: every event is in its controller's history or named as
// lacking, and none is both.
TEST_F(BurstsDuringTheReplay, EveryEventOfEachControllerIsInItsHistoryOrNamedAsLacking)
{
    ASSERT_TRUE(rig->log().waitFor("This is a startTimeSync thread", 60s));
    const int raised = 3000;
    std::array<std::vector<int>, 2> numbers;
    std::thread burst([&] { numbers = raiseOnBoth(*folder + "/control", raised); });
    for (const char* at : {"1", "2"}) EXPECT_EQ(sim(std::string("latency 20000 ") + at), "ok");
    burst.join();
    for (const char* at : {"1", "2"}) EXPECT_EQ(sim(std::string("latency 0 ") + at), "ok");
    expectEachHeldOrNamed(*rig, *folder + "/control", *viewer, numbers, raised);
}

// The monitor's hold of eight on a server of the test's own, whose gen7/1
// answers each command after five seconds from the start on (its
// registration and its start-up replay wait on it), and whose last run
// handled its events up to 1000, the newest it had logged.
class BurstAtTheStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::nssWrapperLibrary().empty()) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
        folder = e2e::uniqueTempDir("zaltra-e2e-burstatthestart");
        e2e::RigOptions options;
        e2e::useFixtureAccounts(options, folder);
        options.env["ZALTRA_SIM_CONTROL"] = control();
        MonitorHold::prepare(options, folder);
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyWith(folder, 1, "latencyUs", 5e6);
        options.awaitStart = false;
        options.startServer = false;
        rig.reset(new e2e::ServerRig(options));
        rig->prepareHome();
        e2e::writeFile(rig->home() + "/data/conf/monitor/logs/0X5000000000000002_LOG.JSON",
                       R"({"lastProcessedEvent": 1000})");
    }
    void TearDown() override
    {
        rig.reset();
        if (!folder.empty()) e2e::removeTree(folder);
    }
    std::string control() const { return folder + "/control"; }

    std::string folder;
    std::unique_ptr<e2e::ServerRig> rig;
};

// 3,000 events on gen7/1 as the server starts, before it answers: its log
// keeps the newest 2,000 by the time the replay reads it, and they come as
// raised or not (as the start's steps and the burst meet). Once the monitor
// has written what they brought, with no other event of the controller
// since, each of them is in the history or named by a Warning, once.
TEST_F(BurstAtTheStart, EachRunTheReplayCouldNotReadIsNamedOnceAsSoonAsTheStartIsOver)
{
    rig->start();
    ASSERT_EQ(testsupport::simControl(control(), "held 1"), "0") << "the simulator did not start";
    std::vector<std::string> lines;
    for (int id = 0; id < 3000; ++id) lines.push_back("event 1 155 argtype=3 id=" + std::to_string(id) + " word=1");
    const std::vector<int> numbers = sendAtOnce(control(), lines);
    ASSERT_EQ(numbers.size(), lines.size());
    ASSERT_EQ(numbers.front(), 1001);
    ASSERT_EQ(numbers.back(), 4000);
    ASSERT_EQ(testsupport::simControl(control(), "latency 0 1"), "ok");
    const e2e::Response login =
        rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody("viewer", "V1ew-pass"));
    ASSERT_EQ(200, login.status) << login.body;
    ASSERT_TRUE(e2e::waitForHistory(*rig, e2e::cookieHeader(login), "gen7/1", numbers.back(), 300s));
    ASSERT_EQ(testsupport::simControl(control(), "settle monitor"), "ok");
    expectHeldOrNamedOnce(*rig, rig->log().lines(), OLDER_SAS, numbers.front(), numbers.back());
}

// A queue of sixteen events, whose polls answer at eight.
class SessionDrops : public e2e::LoggedInTest<SessionDrops> {
public:
    static constexpr const char* NAME = "sessiondrops";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.logLevel = 16;
        options.config.push_back("event_queue_size_threshold = 16");
    }
};

// A session that stops polling right after an answer has every event of
// it: the full queue that drops them later tells of no drop, and the next
// poll, which follows the answer, brings exactly what came after it,
// without a group event.
TEST_F(SessionDrops, EventsOfAnAnswerNotYetFollowedAreNoDrop)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    std::vector<int> answered;
    std::thread poller([&] {
        for (const json::Object& e : e2e::pollEvents(*rig, client, 60000))
            if (e2e::controllerOf(e) == "gen7/1") answered.push_back(e2e::eventNumber(e, "sequenceNumber"));
    });
    // The poll answers once half the queue's sixteen wait.
    const std::vector<int> before = e2e::raiseFromSenders(*folder + "/control", driveEvents(12), 1);
    poller.join();
    ASSERT_GE(answered.size(), 8u);
    ASSERT_EQ(sim("settle"), "ok");
    const int firstAfter = answered.back() + 1;

    // Ten more: the queue, which still holds what the session was
    // answered, drops the oldest of it.
    const std::vector<int> after = e2e::raiseFromSenders(*folder + "/control", driveEvents(10), 1);
    ASSERT_EQ(sim("settle monitor"), "ok");
    ASSERT_TRUE(e2e::waitForHistory(*rig, *viewer, "gen7/1", after.back(), 30s));

    std::vector<int> next;
    bool group = false;
    for (const json::Object& e : e2e::pollEvents(*rig, client, 60000)) {
        if (e2e::eventNumber(e, "typeId") == 20001) group = true;
        if (e2e::controllerOf(e) == "gen7/1") next.push_back(e2e::eventNumber(e, "sequenceNumber"));
    }
    std::vector<int> wanted;
    for (int s = firstAfter; s <= after.back(); ++s) wanted.push_back(s);
    EXPECT_EQ(next, wanted);
    EXPECT_FALSE(group) << "the next poll has a group event";
    for (const std::string& line : rig->log().lines())
        EXPECT_EQ(line.find("user 'viewer'"), std::string::npos) << line;
}

}  // namespace
