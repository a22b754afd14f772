// A slow or held controller delays its own events only, through lighttpd,
// from the start to the stop: at the start, the other controllers' events
// of both generations reach the poll while its boot replay waits on it; in
// the monitor, the others' system-log actions, mails and file-kept
// histories are not held behind its events; and a burst's end, which
// reads it whole again, holds up no other controller's burst, nor the end
// of another controller's burst that overlapped it.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "MailAlerts.h"
#include "Rig.h"
#include "Stopping.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../common/SmtpSink.h"
#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The system-log lines of the shipped controllers' events.
const char* const GEN7_0_LINE = "SAS_ADDR: 0x5000000000000a01 ";
const char* const GEN8_0_LINE = "SAS_ADDR: 0x5000000000000e01 Controller ID:0 ";

long long millisecondsSince(Clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

using Raised = e2e::RaisedEvent;

template <typename Suite>
class LaneTest : public e2e::LoggedInTest<Suite> {
protected:
    using Base = e2e::LoggedInTest<Suite>;

    static Raised raise(const std::string& at, const std::string& named, const std::string& code)
    {
        return e2e::raiseEvent(*Base::folder + "/control", at, named, code);
    }

    // Polls until every wanted event has come or `limit` has passed; when
    // each came.
    static e2e::EventArrivals poll(e2e::EventClient& client, const std::vector<Raised>& wanted,
                                   std::chrono::seconds limit)
    {
        e2e::EventArrivals came;
        e2e::pollUntilCame(*Base::rig, client, wanted, came, limit, [](const json::Object& e) {
            // What the producer names for the monitor alone.
            EXPECT_FALSE(static_cast<const json::Object&>(e["properties"]).Has("_controllerKind_"));
        });
        return came;
    }

    // Whether the controller's history holds the event.
    static bool historyHolds(const std::string& controller, int sequence)
    {
        const e2e::Response r = Base::rig->request(
            "GET", Base::rig->uriPrefix() + "/1.0/servers/0/controllers/" + controller + "/eventhistory", "",
            {*Base::viewer}, 10000);
        if (r.status != 200) return false;
        const json::Object body = e2e::bodyOf(r);
        if (!body.Has("values")) return false;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(body["values"])) {
            const json::Object& event = e;
            if (e2e::eventNumber(event, "sequenceNumber") != sequence) continue;
            EXPECT_FALSE(static_cast<const json::Object&>(event["properties"]).Has("_controllerKind_"));
            return true;
        }
        return false;
    }
};

// Each command of the IT controller takes a minute from the server's
// start on, so its boot replay waits on it for minutes.
class HeldStartEvents : public LaneTest<HeldStartEvents> {
public:
    static constexpr const char* NAME = "heldstartevents";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::stopWithinBound(options);
        options.config.push_back("event_grouping_time_gap = 0");
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyWith(folder, 2, "latencyUs", 60e6);
        options.awaitStart = false;
    }
};

TEST_F(HeldStartEvents, OtherControllersEventsOfBothGenerationsReachThePollWhileOneControllersReplayWaits)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_TRUE(rig->log().waitFor("This is a startTimeSync thread", 30s));
    const auto started = Clock::now();
    const std::vector<Raised> raised = {raise("0", "gen7/0", "23"), raise("5", "gen8/0", "251")};
    e2e::expectCameWithin(poll(client, raised, 10s), raised, started, 2s);
}

// A burst of drive events on the IT controller marks it whole for reading
// again; the controller is then held, with the re-read that ends its
// burst and its events' history step waiting on it.
class HeldMonitorEvents : public LaneTest<HeldMonitorEvents> {
public:
    static constexpr const char* NAME = "heldmonitorevents";
    static void prepare(e2e::RigOptions& options, const std::string&) { e2e::stopWithinBound(options); }
};

// Each second for eight seconds the RAID controller, the software-RAID
// controller and a Gen8 controller raise an event: each one's system-log
// action runs, and the software-RAID controller's file-kept history holds
// each event, while the IT controller's burst waits on it; a stop in that
// state still runs the Gen8 controller's actions.
TEST_F(HeldMonitorEvents, OtherControllersActionsAndHistoriesRunDuringTheHoldAndAtTheStop)
{
    for (int i = 0; i < 9; ++i) raise("2", "gen7/2", "114 id=2");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(sim("hold 2"), "ok");
    struct Release {
        ~Release() { sim("release 2"); }
    } release;
    const std::size_t older = rig->log().count({GEN7_0_LINE});
    const std::size_t newer = rig->log().count({GEN8_0_LINE});
    // The burst's events reach the monitor after the grouping gap (1 s),
    // once the controller is held. The hub answers an event 1 to 2 s after
    // it came (the gap, on a clock of whole seconds), and a busy disk (each
    // event's marker is written through to it) adds seconds more: each
    // wait goes on as long as a loaded machine may take. The hold lasts to
    // the test's end, so an action or a history step that waited for the
    // held controller would not come at all.
    const auto within = 30s;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("second " + std::to_string(i));
        const auto raisedAt = Clock::now();
        raise("0", "gen7/0", "155 argtype=3 id=700" + std::to_string(i) + " word=1");
        raise("5", "gen8/0", "251 text=z" + std::to_string(i));
        const Raised mirrored = raise("1", "gen7/1", "23");
        EXPECT_TRUE(rig->log().waitForCount(GEN7_0_LINE, older + i + 1, within))
            << "the RAID controller's action did not run within " << millisecondsSince(raisedAt) << " ms";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(within - (Clock::now() - raisedAt));
        EXPECT_TRUE(rig->log().waitForCount(GEN8_0_LINE, newer + i + 1, left))
            << "the Gen8 controller's action did not run within " << millisecondsSince(raisedAt) << " ms";
        bool held = historyHolds("gen7/1", mirrored.sequence);
        while (!held && Clock::now() - raisedAt < within) {
            std::this_thread::sleep_for(50ms);
            held = historyHolds("gen7/1", mirrored.sequence);
        }
        EXPECT_TRUE(held) << "gen7/1's history does not hold event " << mirrored.sequence << " after "
                          << millisecondsSince(raisedAt) << " ms";
        std::this_thread::sleep_for(std::chrono::seconds(1) - std::min<Clock::duration>(Clock::now() - raisedAt, 1s));
    }
    ASSERT_EQ(rig->log().count({GEN7_0_LINE}), older + 8);

    const std::size_t beforeStop = rig->log().count({GEN8_0_LINE});
    for (int i = 0; i < 6; ++i) raise("5", "gen8/0", "251 text=s" + std::to_string(i));
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Stopped seen = e2e::stopAndWatch(*rig);
    EXPECT_EQ(seen.status, 0);
    EXPECT_LT(seen.took, e2e::STOP_BOUND + 4s);
    EXPECT_EQ(rig->log().count({GEN8_0_LINE}), beforeStop + 6) << "the Gen8 actions did not all run at the stop";
}

// Every event's actions are a system-log line and a mail.
class SlowMailEvents : public LaneTest<SlowMailEvents> {
public:
    static constexpr const char* NAME = "slowmailevents";
    static void prepare(e2e::RigOptions& options, const std::string&) {}
};

// A Gen8 controller answers each command in 2 s while its controller-wide
// event's mail gathers its details (many commands): an older controller's
// next event is in the system log while that mail still waits.
TEST_F(SlowMailEvents, AnotherControllersActionRunsWhileAMailGathersItsDetails)
{
    testsupport::SmtpSink sink;
    const std::string body = e2e::mailAlertConfiguration(sink.port(), true);
    const e2e::Response r =
        rig->request("PUT", rig->uriPrefix() + "/1.0/servers/0/alertConfiguration", body, {*admin}, 20000);
    ASSERT_EQ(200, r.status) << r.body;

    ASSERT_EQ(sim("latency 2000000 5"), "ok");
    struct Undo {
        ~Undo() { sim("latency 0 5"); }
    } undo;
    const std::size_t newer = rig->log().count({GEN8_0_LINE});
    raise("5", "gen8/0", "56");
    // The system-log action runs first; the mail's details come next.
    ASSERT_TRUE(rig->log().waitForCount(GEN8_0_LINE, newer + 1, 120s));
    const std::size_t older = rig->log().count({GEN7_0_LINE});
    const auto raisedAt = Clock::now();
    raise("0", "gen7/0", "23");
    ASSERT_TRUE(rig->log().waitForCount(GEN7_0_LINE, older + 1, 60s))
        << "the RAID controller's action did not run in " << millisecondsSince(raisedAt) << " ms";
    // Its mail names the Gen8 controller's address.
    bool mailed = false;
    for (const std::vector<std::string>& session : sink.sessions())
        for (const std::string& line : session) mailed = mailed || line.find("0x5000000000000e01") != std::string::npos;
    EXPECT_FALSE(mailed) << "the RAID controller's action waited for the Gen8 controller's mail ("
                         << millisecondsSince(raisedAt) << " ms)";
}

// A burst of drive events on the IT controller has ended, and its watch
// reads it whole again while it is slow or held; then the RAID controller
// bursts, and its next event reaches the poll within the hub's grouping
// gap (0 s here) and a second of its wait's rounding.
template <typename Suite>
class SlowBurstEnd : public LaneTest<Suite> {
public:
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.logLevel = 32;
        options.config.push_back("event_grouping_time_gap = 0");
    }

protected:
    using Base = LaneTest<Suite>;
    static void check(const char* slow, const char* undo)
    {
        const std::size_t ended = Base::rig->log().count({"EvtPPl:detectEndOfMassEvents - burst ended"});
        for (int i = 0; i < 9; ++i) Base::raise("2", "gen7/2", "114 id=2");
        ASSERT_EQ(Base::sim("settle"), "ok");
        ASSERT_EQ(Base::sim(slow), "ok");
        struct Undo {
            const char* line;
            ~Undo() { Base::sim(line); }
        } undone{undo};
        ASSERT_TRUE(Base::rig->log().waitForCount("EvtPPl:detectEndOfMassEvents - burst ended", ended + 1, 30s));
        e2e::EventClient client = e2e::eventLogin(*Base::rig, "viewer", "V1ew-pass");
        for (int i = 0; i < 9; ++i) Base::raise("0", "gen7/0", "114 id=8");
        const auto raisedAt = Clock::now();
        const Raised last = Base::raise("0", "gen7/0", "251");
        e2e::expectCameWithin(Base::poll(client, {last}, 30s), {last}, raisedAt, 2s);
    }
};

class HeldBurstEnd : public SlowBurstEnd<HeldBurstEnd> {
public:
    static constexpr const char* NAME = "heldburstend";
};

TEST_F(HeldBurstEnd, AnotherControllersBurstIsNotHeldBehindIt) { check("hold 2", "release 2"); }

class SlowBurstEndAt2s : public SlowBurstEnd<SlowBurstEndAt2s> {
public:
    static constexpr const char* NAME = "slowburstend";
};

TEST_F(SlowBurstEndAt2s, AnotherControllersBurstIsNotHeldBehindIt) { check("latency 2000000 2", "latency 0 2"); }

// The IT controller bursts, and the RAID controller at once after it; the
// IT controller is then held, with the re-read that ends its burst waiting
// on it. The grouping gap is wider than shipped (10 s), so that the hold
// comes well before either burst ends on a busy machine, and the end is
// looked for each second; the hub answers at once.
class HeldOverlappingBursts : public LaneTest<HeldOverlappingBursts> {
public:
    static constexpr const char* NAME = "heldoverlappingbursts";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("grp_evt_threshhold = 10");
        options.config.push_back("grp_evt_sleep_itr = 1");
        options.config.push_back("event_grouping_time_gap = 0");
    }

protected:
    // What a client's polls brought of two bursts: the last events of both
    // not yet come, and when each burst end (20013) that followed them came.
    struct BurstEnds {
        std::vector<Raised> lastToCome;
        std::vector<Clock::time_point> ends;
    };

    // Both bursts, one after the other, each landed before the next; when
    // the last had landed.
    static Clock::time_point burst(BurstEnds& seen)
    {
        for (const auto& b : {std::make_pair("2", "114 id=2"), std::make_pair("0", "114 id=8")}) {
            Raised last{};
            for (int i = 0; i < 12; ++i) last = raise(b.first, std::string("gen7/") + b.first, b.second);
            seen.lastToCome.push_back(last);
            EXPECT_EQ(sim("settle"), "ok");
        }
        return Clock::now();
    }

    // Polls until `ends` burst ends have come after both bursts' last
    // events, or `limit` has passed.
    static void pollForEnds(e2e::EventClient& client, BurstEnds& seen, std::size_t ends, std::chrono::seconds limit)
    {
        for (const auto until = Clock::now() + limit; seen.ends.size() < ends && Clock::now() < until;) {
            const std::vector<json::Object> events = e2e::pollEvents(*rig, client);
            const auto now = Clock::now();
            for (const json::Object& e : events) {
                const Raised came{e2e::controllerOf(e), e2e::eventNumber(e, "sequenceNumber")};
                auto& last = seen.lastToCome;
                last.erase(std::remove_if(last.begin(), last.end(),
                                          [&came](const Raised& r) {
                                              return std::tie(r.controller, r.sequence) ==
                                                     std::tie(came.controller, came.sequence);
                                          }),
                           last.end());
                if (last.empty() && e2e::eventNumber(e, "typeId") == 20013) seen.ends.push_back(now);
            }
        }
    }
};

// The RAID controller's burst end comes while the IT controller is still
// held, about as long after its events as with nothing held (the same
// bursts again, once the IT controller is let go); the IT controller's own
// end follows its release.
TEST_F(HeldOverlappingBursts, TheOtherControllersBurstEndsWhileOneIsHeldInItsBurstsEnd)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    BurstEnds held;
    const auto heldFrom = burst(held);
    ASSERT_EQ(sim("hold 2"), "ok");
    struct Release {
        bool released = false;
        void operator()()
        {
            if (!released) sim("release 2");
            released = true;
        }
        ~Release() { (*this)(); }
    } release;
    pollForEnds(client, held, 1, 60s);
    ASSERT_EQ(held.ends.size(), 1u) << "the RAID controller's burst end did not come while the IT controller was "
                                       "held (or the IT controller's came too)";
    // The IT controller's end waits in its re-read.
    bool waiting = false;
    for (const auto until = Clock::now() + 30s; !waiting && Clock::now() < until;) {
        waiting = sim("held 2") != "0";
        if (!waiting) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(waiting) << "nothing waits in the IT controller's hold";
    release();
    pollForEnds(client, held, 2, 60s);
    ASSERT_EQ(held.ends.size(), 2u) << "the IT controller's burst end did not follow its release";

    BurstEnds free;
    const auto freeFrom = burst(free);
    pollForEnds(client, free, 2, 60s);
    ASSERT_EQ(free.ends.size(), 2u) << "the bursts' ends did not come with nothing held";
    const auto tookHeld = std::chrono::duration_cast<std::chrono::milliseconds>(held.ends[0] - heldFrom);
    const auto tookFree = std::chrono::duration_cast<std::chrono::milliseconds>(free.ends[0] - freeFrom);
    EXPECT_LT(tookHeld, tookFree + 3s) << "the end came " << tookHeld.count() << " ms after the bursts with one held, "
                                       << tookFree.count() << " ms with none";
}

}  // namespace
