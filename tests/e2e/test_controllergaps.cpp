// An older controller held past its event lane's most, through lighttpd:
// the gap is logged once, the controller is read whole once it answers
// (a drive that failed without an event meanwhile shows so), its later
// events reach the poll, and the events the lane dropped go back to the
// controller's history from its own log, in order, kept across a restart.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "MailAlerts.h"
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/SmtpSink.h"
#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

// The lane's most, as the server has it.
const int LANE_CAP = 1000;

template <typename Suite>
class GapTest : public e2e::LoggedInTest<Suite> {
protected:
    using Base = e2e::LoggedInTest<Suite>;

    // Raises the event; its sequence number.
    static int raise(const std::string& line)
    {
        const std::string answer = Base::sim(line);
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << line << ": " << answer;
        return answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1;
    }

    // gen7/2 held, with an event waiting in it (a drive event reads its
    // controller); released when it goes.
    struct HeldWithAnEvent {
        HeldWithAnEvent()
        {
            if (Base::sim("hold 2") != "ok") return;
            first = raise("event 2 114 id=2");
            held = first >= 0 && Base::waitForHeldCalls("2", 1) >= 1;
        }
        ~HeldWithAnEvent() { Base::sim("release 2"); }
        HeldWithAnEvent(const HeldWithAnEvent&) = delete;
        HeldWithAnEvent& operator=(const HeldWithAnEvent&) = delete;
        // The waiting event's number.
        int first = -1;
        bool held = false;
    };

    // The gap lines the controller's event lane wrote.
    static std::size_t gapLines(const std::string& lane)
    {
        return Base::rig->log().count({"Lanes: " + lane + " holds " + std::to_string(LANE_CAP) + " pieces of work, its most"});
    }
};

class HeldPastTheCap : public GapTest<HeldPastTheCap> {
public:
    static constexpr const char* NAME = "heldpastthecap";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // The shipped level: the gap's line is there.
        options.logLevel = 16;
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_event_response_time = 2");
    }
};

// 1,100 events behind a held gen7/2 (its drive events read it, so its lane
// waits with the first), whose drive 3 fails silently during the hold: one
// gap line; once released, the controller is read whole (the drive shows
// failed), the events after the gap reach the poll, and none of the
// dropped ones does.
TEST_F(HeldPastTheCap, TheGapIsLoggedOnceTheControllerReadWholeAndLaterEventsReachThePoll)
{
    const auto driveState = [&] {
        const e2e::Response r =
            rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/2/physicalDevices/3", "",
                         {*viewer}, 30000);
        EXPECT_EQ(200, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        return jsonpath::str(body, "value.properties.state");
    };
    const std::string before = driveState();
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const std::size_t gaps = gapLines("7/0/2");

    const HeldWithAnEvent hold;
    ASSERT_TRUE(hold.held) << "the first event did not reach the held controller";
    ASSERT_EQ(sim("pd 2 3 fail silent"), "ok");
    int newest = -1;
    for (int i = 0; i < LANE_CAP + 100; ++i) newest = raise("event 2 251");
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(gapLines("7/0/2"), gaps + 1) << "the gap was not logged once";
    ASSERT_EQ(sim("release 2"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(gapLines("7/0/2"), gaps + 1) << "the gap was not logged once";
    EXPECT_NE(driveState(), before) << "the controller was not read whole after its gap";

    const e2e::RaisedEvent after{"gen7/2", raise("event 2 251")};
    e2e::EventArrivals came;
    e2e::pollUntilCame(*rig, client, {after}, came, 120s);
    EXPECT_EQ(came.count(after), 1u) << "the event after the gap did not reach the poll";
    EXPECT_EQ(came.count(e2e::RaisedEvent{"gen7/2", newest}), 0u) << "a dropped event reached the poll";
}

// A client's answers carry the group event for a burst only past a number
// of events no answer here reaches.
class DropsTold : public GapTest<DropsTold> {
public:
    static constexpr const char* NAME = "dropstold";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_event_response_time = 2");
        options.config.push_back("max_events_client_handle = 100000");
    }

protected:
    // The group event's place in each answer of `client` up to the first
    // that holds no event at all (-1: none in it), answer by answer.
    static std::vector<int> groupPlaces(e2e::EventClient& client)
    {
        std::vector<int> places;
        for (;;) {
            const std::vector<json::Object> events = e2e::pollEvents(*rig, client, 30000);
            if (events.empty()) return places;
            int place = -1;
            for (std::size_t k = 0; k < events.size(); ++k)
                if (e2e::eventNumber(events[k], "typeId") == 20001) place = int(k);
            places.push_back(place);
        }
    }
};

// gen7/2 held past its lane's cap while a session polls: the session's
// next answer carries the group event (the lane dropped events it never
// gets), once; before the drop no answer of it did.
TEST_F(DropsTold, TheNextPollAfterALaneDroppedEventsCarriesTheGroupEventOnce)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    for (int i = 0; i < 5; ++i) raise("event 0 23");
    ASSERT_EQ(sim("settle"), "ok");
    for (int place : groupPlaces(client)) EXPECT_EQ(place, -1) << "a group event before any drop";

    const std::size_t gaps = gapLines("7/0/2");
    {
        const HeldWithAnEvent hold;
        ASSERT_TRUE(hold.held) << "the first event did not reach the held controller";
        for (int i = 0; i < LANE_CAP + 100; ++i) raise("event 2 251");
        ASSERT_EQ(sim("settle"), "ok");
        ASSERT_EQ(gapLines("7/0/2"), gaps + 1) << "the lane dropped nothing";
    }
    ASSERT_EQ(sim("settle"), "ok");
    const std::vector<int> places = groupPlaces(client);
    ASSERT_FALSE(places.empty()) << "no answer after the drop";
    EXPECT_NE(places.front(), -1) << "the first answer after the drop has no group event";
    for (std::size_t k = 1; k < places.size(); ++k) EXPECT_EQ(places[k], -1) << "answer " << k << " again";
}

class HistoryPastTheCap : public GapTest<HistoryPastTheCap> {
public:
    static constexpr const char* NAME = "historypastthecap";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The controllers' logs outlast a restart, as a controller's do.
        options.env["ZALTRA_SIM_STATE"] = folder + "/controller-logs";
        options.logLevel = 16;
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_events_download_count = 2000");
    }

protected:
    // The sequence numbers from `from` on gen7/2's history file holds (the
    // start replays what the controller logged before), oldest first.
    static std::vector<int> historyFile(int from)
    {
        std::vector<int> got = e2e::historyFileNumbers(*rig, "0x5000000000000b01");
        got.erase(std::remove_if(got.begin(), got.end(), [from](int s) { return s < from; }), got.end());
        return got;
    }
    static bool historyAnswersWith(int sequence) { return e2e::historyAnswersWith(*rig, *viewer, "gen7/2", sequence); }
};

// gen7/2 keeps its history in the server's file: its 1,012 events, of which
// its lane dropped the newest ones while it was held, and 50 more raised
// as it answers again, are all there once each, in order, once one more
// event has come, and still after a restart.
TEST_F(HistoryPastTheCap, TheEventsTheLaneDroppedReachTheHistoryAndStayAfterARestart)
{
    const HeldWithAnEvent hold;
    ASSERT_TRUE(hold.held) << "the first event did not reach the held controller";
    const int first = hold.first;
    for (int i = 0; i < LANE_CAP + 10; ++i) raise("event 2 155 argtype=3 id=" + std::to_string(i) + " word=1");
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(gapLines("7/0/2"), 1u);
    ASSERT_EQ(sim("release 2"), "ok");
    // Events that come while the lane runs what it held: taken while the
    // gap is open, they run after its mend, and the history holds each once.
    for (int i = 0; i < 50; ++i) raise("event 2 155 argtype=3 id=" + std::to_string(LANE_CAP + 10 + i) + " word=1");
    ASSERT_EQ(sim("settle"), "ok");
    const int last = raise("event 2 23");
    ASSERT_EQ(last, first + LANE_CAP + 61);
    ASSERT_EQ(sim("settle monitor"), "ok");
    ASSERT_TRUE(historyAnswersWith(last)) << "the last event did not reach the history";

    std::vector<int> wanted;
    for (int s = first; s <= last; ++s) wanted.push_back(s);
    ASSERT_EQ(0, rig->stopServer());
    EXPECT_EQ(historyFile(first), wanted);
    rig->restartServer();
    ASSERT_EQ(0, rig->stopServer());
    EXPECT_EQ(historyFile(first), wanted) << "after a restart";
}

// The events the simulated controller's log keeps: its newest.
const int CONTROLLER_LOG = 2000;

// A history that holds more than the controller's log keeps.
class HistoryPastTheLog : public GapTest<HistoryPastTheLog> {
public:
    static constexpr const char* NAME = "historypastthelog";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.logLevel = 16;
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_events_download_count = 4000");
    }
};

// While gen7/2 is held its lane drops more events than the controller's log
// keeps: the mend gives back what the log still holds, and one Warning
// names the oldest of the gap, which the log no longer held and the
// history lacks.
TEST_F(HistoryPastTheLog, AGapOlderThanTheControllersLogIsNamedInAWarning)
{
    const HeldWithAnEvent hold;
    ASSERT_TRUE(hold.held) << "the first event did not reach the held controller";
    const int first = hold.first;
    int last = first;
    for (int i = 0; i < LANE_CAP + CONTROLLER_LOG + 100; ++i)
        last = raise("event 2 155 argtype=3 id=" + std::to_string(i) + " word=1");
    ASSERT_EQ(last, first + LANE_CAP + CONTROLLER_LOG + 100);
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(sim("release 2"), "ok");
    ASSERT_EQ(sim("settle monitor"), "ok");
    ASSERT_TRUE(e2e::waitForHistory(*rig, *viewer, "gen7/2", last, 90s)) << "the last event did not reach the history";
    ASSERT_EQ(0, rig->stopServer());

    // The history holds what the lane ran before the gap and what the log
    // still held of it: one run of numbers missing just before the log's
    // oldest.
    const int oldestKept = last - CONTROLLER_LOG + 1;
    std::vector<int> held = e2e::historyFileNumbers(*rig, "0x5000000000000b01");
    held.erase(std::remove_if(held.begin(), held.end(), [first](int s) { return s < first; }), held.end());
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front(), first);
    EXPECT_EQ(held.back(), last);
    EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
    int missing = 0;
    for (std::size_t k = 1; k < held.size(); ++k)
        if (held[k] != held[k - 1] + 1) {
            ++missing;
            EXPECT_EQ(held[k], oldestKept) << "a run of the history is missing before " << held[k];
        }
    EXPECT_EQ(missing, 1) << "the history does not lack one run of events";
    std::vector<std::string> warnings;
    for (const std::string& line : rig->log().lines())
        if (line.find("no longer in the controller's log") != std::string::npos) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 1u) << "the events the log no longer held were not named once";
    EXPECT_NE(warnings[0].find("Warning: EventCPl:gap - "), std::string::npos) << warnings[0];
    unsigned count = 0, from = 0, to = 0;
    const std::size_t at = warnings[0].find(" - ");
    ASSERT_EQ(std::sscanf(warnings[0].c_str() + at, " - %u of the events %u to %u of 0x5000000000000b01", &count, &from,
                          &to),
              3)
        << warnings[0];
    EXPECT_EQ(int(to), oldestKept - 1) << warnings[0];
    EXPECT_EQ(count, to - from + 1) << warnings[0];
    // It names what the history lacks.
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [&](int s) { return s >= int(from) && s <= int(to); }), 0);
    EXPECT_EQ(std::count(held.begin(), held.end(), int(from) - 1), 1) << warnings[0];
}

// The same hold past the cap, but the controller answers slowly (5 ms a
// command) once released, and 200 more events come at once right after the
// release, while its lane still runs what it held: the lane takes the few
// it has room for and drops the others into the same gap, the newest among
// them. It runs what it held, then the gap's mend, then what it
// took. The history holds every event once, in order, also after a
// restart, and each event that reached the monitor ran its action once,
// those a lane dropped none, at the restart neither.
TEST_F(HistoryPastTheCap, ASlowControllerWithMoreEventsAfterTheReleaseKeepsEachEventOnceAlsoAfterARestart)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_EQ(sim("hold 2"), "ok");
    struct Release {
        ~Release()
        {
            sim("events release");
            sim("release 2");
            sim("latency 0 2");
        }
    } release;
    const int first = raise("event 2 114 id=2");
    ASSERT_GE(waitForHeldCalls("2", 1), 1u) << "the first event did not reach the held controller";
    int drive = 0;
    std::vector<std::string> more;
    for (; drive < LANE_CAP + 10; ++drive) raise("event 2 155 argtype=3 id=" + std::to_string(drive) + " word=1");
    for (; drive < LANE_CAP + 210; ++drive)
        more.push_back("event 2 155 argtype=3 id=" + std::to_string(drive) + " word=1");
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(gapLines("7/0/2"), 1u);
    ASSERT_EQ(sim("latency 5000 2"), "ok");
    std::vector<int> raised;
    {
        // The 200 wait in the controller until the lane runs what it held.
        const HeldEvents held;
        ASSERT_TRUE(held.held);
        for (const std::string& line : more) raised.push_back(raise(line));
        ASSERT_EQ(sim("release 2"), "ok");
        e2e::EventArrivals came;
        e2e::pollUntilCame(*rig, client, {e2e::RaisedEvent{"gen7/2", first + 1}}, came, 60s);
        ASSERT_EQ(came.count(e2e::RaisedEvent{"gen7/2", first + 1}), 1u) << "the lane did not run what it held";
    }
    ASSERT_EQ(std::count(raised.begin(), raised.end(), -1), 0) << "the simulator refused events";
    const int last = *std::max_element(raised.begin(), raised.end());
    ASSERT_EQ(last, first + LANE_CAP + 210);
    ASSERT_EQ(sim("settle monitor"), "ok");
    ASSERT_TRUE(e2e::waitForHistory(*rig, *viewer, "gen7/2", last, 90s)) << "the last event did not reach the history";

    std::vector<int> wanted;
    for (int s = first; s <= last; ++s) wanted.push_back(s);
    ASSERT_EQ(0, rig->stopServer());
    EXPECT_EQ(historyFile(first), wanted);
    // The start replays what the controller logged after the marker; the
    // controller's next event comes after that replay.
    rig->restartServer();
    ASSERT_EQ(sim("latency 0 2"), "ok");
    wanted.push_back(raise("event 2 23"));
    ASSERT_TRUE(e2e::waitForHistory(*rig, login("viewer", "V1ew-pass"), "gen7/2", wanted.back(), 90s))
        << "the event after the restart did not reach the history";
    ASSERT_EQ(0, rig->stopServer());
    EXPECT_EQ(historyFile(first), wanted) << "after a restart";

    int once = 0;
    for (const auto& [id, times] : e2e::temperatureActions(*rig, "0x5000000000000b01")) {
        EXPECT_EQ(times, 1) << "drive " << id << "'s event ran its action " << times << " times";
        once += times == 1;
    }
    // A monitor slower than the controller's lane drops past its own cap
    // too, and may drop, beside drive events, the two pieces of the lane
    // that run no drive's action: the held first event and the end of the
    // lane's gap. Every drive event ran its action or was dropped.
    const long dropped = e2e::droppedPastTheCap(*rig, "7/0/2");
    EXPECT_GE(once + dropped, drive) << "an event neither ran its action nor was dropped by a lane's cap";
    EXPECT_LE(once + dropped, drive + 2) << "more was dropped than the events raised";
}

// Every event's actions are a system-log line and a mail, whose details
// the monitor reads of the event's controller.
class SlowMailPastTheCap : public GapTest<SlowMailPastTheCap> {
public:
    static constexpr const char* NAME = "slowmailpastthecap";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.logLevel = 16;
        options.config.push_back("event_grouping_time_gap = 0");
    }
};

// 2,000 events of gen8/0 while it answers each command in 2 s, the first
// one's mail gathering its details there: the monitor's lane of gen8/0
// holds no more than its most, logs one gap and counts what it dropped;
// once the controller is fast again, its next event runs its actions.
TEST_F(SlowMailPastTheCap, TheMonitorsLaneStaysWithinItsCap)
{
    testsupport::SmtpSink sink;
    const e2e::Response r = rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/alertConfiguration",
                                         e2e::mailAlertConfiguration(sink.port(), true), {*admin}, 20000);
    ASSERT_EQ(200, r.status) << r.body;
    const std::string action = "SAS_ADDR: 0x5000000000000e01 Controller ID:0 ";
    const std::string gapLine = "The monitor's lanes: 8/0/0 holds " + std::to_string(LANE_CAP) + " pieces of work";
    const std::string droppedLine = "pieces of work of 8/0/0 were dropped past its cap";
    const std::size_t gaps = rig->log().count({gapLine});

    ASSERT_EQ(sim("latency 2000000 5"), "ok");
    struct Undo {
        ~Undo() { sim("latency 0 5"); }
    } undo;
    const std::size_t actions = rig->log().count({action});
    raise("event 5 56");
    ASSERT_TRUE(rig->log().waitForCount(action, actions + 1, 60s)) << "the first event's action did not run";
    for (int i = 0; i < 2 * LANE_CAP; ++i) raise("event 5 251");
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_TRUE(rig->log().waitForCount(gapLine, gaps + 1, 120s)) << "the monitor's lane went past its cap";
    ASSERT_EQ(sim("latency 0 5"), "ok");
    EXPECT_TRUE(rig->log().waitForCount(droppedLine, 1, 120s)) << "what the gap dropped was not counted";
    EXPECT_EQ(rig->log().count({gapLine}), gaps + 1) << "the gap was not logged once";

    const std::size_t before = rig->log().count({action});
    raise("event 5 251");
    EXPECT_TRUE(rig->log().waitForMore({action}, before, 120s, [] { return true; }))
        << "the event after the gap ran no action";
}

}  // namespace
