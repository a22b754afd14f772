// What the event queue drops when it is full, through lighttpd: a drop of
// the monitor's own events past its hold is given back to the older
// controller's history from the controller's log, and a session that has
// an answer it has not yet followed is not told of drops it did not have.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <string>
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
