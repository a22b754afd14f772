// A burst of events faster than the event queue's threshold allows for,
// through lighttpd: the server's own monitor loses none of it (the
// controller's history holds every event once, in order, and each event's
// action runs once or is dropped by a lane's cap), a session that polls
// throughout gets every event once, and the texts of a Gen8 batch and a
// control byte in a text reach the poll whole, in answers a strict JSON
// parser takes.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

// More than the queue's threshold (2,048) of gen7/1's drive events, from
// four senders each a millisecond after its last, the event of drive id i
// the i-th.
const int BURST = 2100;
const int SENDERS = 4;
// gen7/1, the software-RAID controller, whose history the server keeps.
const char* const OLDER_SAS = "0x5000000000000002";
// gen8/1 at its topology position.
const char* const GEN8_AT = "6";

class EventFlood : public e2e::LoggedInTest<EventFlood> {
public:
    static constexpr const char* NAME = "eventflood";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // The shipped level: Warnings and Errors are in the log.
        options.logLevel = 16;
        options.config.push_back("max_events_download_count = 2500");
    }

protected:
    // Raises the burst; each event's sequence number, by its drive id.
    static std::vector<int> burst()
    {
        std::vector<std::string> lines;
        for (int id = 0; id < BURST; ++id)
            lines.push_back("event 1 155 argtype=3 id=" + std::to_string(id) + " word=1");
        return e2e::raiseFromSenders(*folder + "/control", lines, SENDERS);
    }

    static int raise(const std::string& line)
    {
        const std::string answer = sim(line);
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << line << ": " << answer;
        return answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1;
    }
};

// No client logged in for events: the monitor alone takes the burst. Its
// history holds the 2,100 events once each and in order, the queue drops
// nothing of the monitor's, and each event's action ran once or the event
// was dropped by a lane's cap (its action is then not run).
TEST_F(EventFlood, TheMonitorKeepsEveryEventOfABurstAboveTheQueuesThreshold)
{
    const std::vector<int> sequences = burst();
    ASSERT_EQ(std::count(sequences.begin(), sequences.end(), -1), 0) << "the simulator refused events";
    const int first = *std::min_element(sequences.begin(), sequences.end());
    const int last = *std::max_element(sequences.begin(), sequences.end());
    ASSERT_EQ(last - first + 1, BURST);
    // The monitor has written what the burst brought it once the wait for
    // it answers: the history holds the last event at once.
    ASSERT_EQ(sim("settle monitor"), "ok");
    ASSERT_TRUE(e2e::historyAnswersWith(*rig, *viewer, "gen7/1", last)) << "the last event is not in the history";
    ASSERT_EQ(0, rig->stopServer());

    std::vector<int> wanted;
    for (int s = first; s <= last; ++s) wanted.push_back(s);
    std::vector<int> held = e2e::historyFileNumbers(*rig, OLDER_SAS);
    held.erase(std::remove_if(held.begin(), held.end(), [first](int s) { return s < first; }), held.end());
    EXPECT_EQ(held, wanted);
    EXPECT_FALSE(rig->log().contains("(the server's own)")) << "the queue dropped the monitor's events";

    const std::map<int, int> ran = e2e::temperatureActions(*rig, OLDER_SAS);
    int once = 0;
    for (const auto& [drive, times] : ran) {
        EXPECT_EQ(times, 1) << "drive " << drive << "'s event ran its action " << times << " times";
        once += drive >= 0 && drive < BURST && times == 1;
    }
    EXPECT_GE(once + e2e::droppedPastTheCap(*rig, "7/0/1"), BURST)
        << "events whose action neither ran nor was dropped by a lane's cap";
}

// A session that polls throughout the burst gets every one of its events
// once: its polls answer as the queue fills, before the threshold drops
// any. What a busy machine can make the controller's event lane drop past
// its cap, before the events reach the queue, no session gets (the
// history gets it back from the controller's log): those alone are missing.
TEST_F(EventFlood, ASessionThatPollsThroughoutABurstGetsEveryEventOnce)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    std::map<int, int> came;
    std::atomic<bool> raised{false};
    std::atomic<int> newest{-1};
    // The burst begins once the session polls: one event first, which a
    // poll of it has answered (a busy machine may start the first poll
    // late, after the whole burst).
    std::atomic<int> highest{-1};
    std::thread poller([&] {
        const auto until = std::chrono::steady_clock::now() + 80s;
        while (std::chrono::steady_clock::now() < until) {
            for (const json::Object& e : e2e::pollEvents(*rig, client, 30000)) {
                if (e2e::controllerOf(e) != "gen7/1") continue;
                const int sequence = e2e::eventNumber(e, "sequenceNumber");
                ++came[sequence];
                highest = std::max(highest.load(), sequence);
            }
            if (raised && newest >= 0 && came.count(newest)) return;
        }
    });
    const int opening = raise("event 1 155 argtype=3 id=0 word=1");
    if (!e2e::eventually([&] { return highest >= opening; })) {
        poller.join();
        FAIL() << "the session's polls did not answer the first event";
    }
    const std::vector<int> sequences = burst();
    newest = *std::max_element(sequences.begin(), sequences.end());
    raised = true;
    poller.join();

    ASSERT_EQ(std::count(sequences.begin(), sequences.end(), -1), 0) << "the simulator refused events";
    std::size_t missing = 0;
    for (int sequence : sequences) {
        const auto at = came.find(sequence);
        if (at == came.end()) {
            ++missing;
            continue;
        }
        EXPECT_EQ(at->second, 1) << "event " << sequence << " came " << at->second << " times";
    }
    // The lane logs its drop once it runs again, before the newest event.
    const auto droppedByTheLane = [&] { return e2e::droppedPastTheCap(*rig, "7/0/1", "Lanes"); };
    EXPECT_TRUE(e2e::eventually([&] { return droppedByTheLane() == long(missing); }))
        << missing << " of " << BURST << " events did not come; the lane dropped " << droppedByTheLane();
    EXPECT_FALSE(rig->log().contains("has not polled for them")) << "the polling session's events were dropped";
}

// Polls that answer the bodies as they come, each parsed with a strict
// JSON parser, until the event of that number came.
std::vector<nlohmann::json> strictPollsUntil(e2e::ServerRig& rig, e2e::EventClient& client, int sequence)
{
    std::vector<nlohmann::json> bodies;
    bool came = false;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !came && std::chrono::steady_clock::now() < until;) {
        const e2e::Response r = rig.request("GET", client.next, "", {client.cookie}, 30000);
        EXPECT_EQ(200, r.status) << r.body;
        const auto location = r.headers.find("location");
        if (location != r.headers.end()) client.next = location->second;
        try {
            bodies.push_back(nlohmann::json::parse(r.body));
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << "an answer is not JSON (" << e.what() << "): " << r.body;
            return bodies;
        }
        for (const nlohmann::json& value : bodies.back().value("values", nlohmann::json::array()))
            came = came || value["properties"].value("sequenceNumber", -1) == sequence;
    }
    EXPECT_TRUE(came) << "event " << sequence << " did not come";
    return bodies;
}

// Events of gen8/1: three, then a batch that carries the second and the
// third again before a fourth (a controller's catch-up), then one whose
// text holds a control byte. Every answer is JSON a strict parser takes,
// and each entry reads its own text as raised, in both its members.
TEST_F(EventFlood, AGen8BatchAndAControlByteReachThePollWholeInJsonAStrictParserTakes)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    std::map<int, std::string> texts;
    std::vector<int> numbers;
    for (const char* text : {"tg50000", "tg50001", "tg50002"}) {
        numbers.push_back(raise(std::string("event ") + GEN8_AT + " 251 text=" + text));
        texts[numbers.back()] = text;
    }
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(sim(std::string("gen8 ") + GEN8_AT + " catchup " + std::to_string(numbers[1]) + "," +
                  std::to_string(numbers[2])),
              "ok");
    texts[raise(std::string("event ") + GEN8_AT + " 251 text=tg50003")] = "tg50003";
    const std::string control = std::string("tg56000\x01") + "x";
    const int last = raise(std::string("event ") + GEN8_AT + " 251 text=" + control);
    texts[last] = control;

    std::map<int, int> entries;
    for (const nlohmann::json& body : strictPollsUntil(*rig, client, last))
        for (const nlohmann::json& value : body.value("values", nlohmann::json::array())) {
            const nlohmann::json& properties = value["properties"];
            const auto text = texts.find(properties.value("sequenceNumber", -1));
            if (value["uris"].value("controller", "").find("/controllers/gen8/1") == std::string::npos ||
                text == texts.end())
                continue;
            ++entries[text->first];
            EXPECT_EQ(properties.value("messageFormat", ""), text->second) << value.dump();
            EXPECT_EQ(properties.value("message", ""), "Controller ID: 1 " + text->second) << value.dump();
        }
    // The batch's entries handed again came only as they were first.
    EXPECT_EQ(entries[numbers[1]], 1);
    EXPECT_EQ(entries[numbers[2]], 1);
    EXPECT_EQ(entries[last], 1);
}

}  // namespace
