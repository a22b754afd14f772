// Many sessions long-polling through bursts faster than the event queue's
// threshold allows for, through lighttpd: each session gets every event of
// every burst once, no poll answers anything but 200 and no poll finds the
// queue it waited on emptied under it.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

// More than the queue's threshold (2,048) of gen7/1's drive events per
// burst, from four senders.
const int BURST = 2100;
const int SENDERS = 4;
const int SESSIONS = 10;
const int ROUNDS = 5;

class ManyPollers : public e2e::LoggedInTest<ManyPollers> {
public:
    static constexpr const char* NAME = "manypollers";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.logLevel = 16;
        options.config.push_back("max_events_download_count = 3500");
        options.config.push_back("max_user_count = 32");
    }
};

// One polling session: what came of gen7/1, and every answer that was not
// 200 before the bursts were over.
struct Poller {
    e2e::EventClient client;
    std::mutex mutex;
    std::map<int, int> came;
    std::vector<std::string> refusals;
    int cameOf(int sequence)
    {
        std::lock_guard<std::mutex> guard(mutex);
        const auto at = came.find(sequence);
        return at == came.end() ? 0 : at->second;
    }
};

TEST_F(ManyPollers, TenSessionsPollingThroughBurstsEachGetEveryEventOnce)
{
    std::vector<Poller> pollers(SESSIONS);
    for (Poller& poller : pollers) poller.client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (Poller& poller : pollers)
        threads.emplace_back([&] {
            const auto until = std::chrono::steady_clock::now() + 100s;
            while (!done && std::chrono::steady_clock::now() < until) {
                const e2e::Response r = rig->request("GET", poller.client.next, "", {poller.client.cookie}, 70000);
                const auto location = r.headers.find("location");
                if (location != r.headers.end()) poller.client.next = location->second;
                std::lock_guard<std::mutex> guard(poller.mutex);
                // What the stop at the end cuts is no refusal.
                if (done) break;
                if (r.status != 200) {
                    poller.refusals.push_back(std::to_string(r.status) + " " + r.body);
                    continue;
                }
                const json::Object body = e2e::bodyOf(r);
                if (!body.Has("values")) continue;
                for (const auto& v : static_cast<const json::Array&>(body["values"])) {
                    const json::Object& e = static_cast<const json::Object&>(v);
                    if (e2e::controllerOf(e) == "gen7/1") ++poller.came[e2e::eventNumber(e, "sequenceNumber")];
                }
            }
        });

    std::vector<int> raised;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<std::string> lines;
        for (int id = 0; id < BURST; ++id)
            lines.push_back("event 1 155 argtype=3 id=" + std::to_string(id) + " word=1");
        const std::vector<int> sequences = e2e::raiseFromSenders(*folder + "/control", lines, SENDERS);
        ASSERT_EQ(std::count(sequences.begin(), sequences.end(), -1), 0) << "the simulator refused events";
        raised.insert(raised.end(), sequences.begin(), sequences.end());
        // The next burst begins once every session has the newest of this
        // one, or none will.
        const int newest = *std::max_element(sequences.begin(), sequences.end());
        for (Poller& poller : pollers)
            for (const auto until = std::chrono::steady_clock::now() + 15s;
                 poller.cameOf(newest) == 0 && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(20ms);
    }
    // The monitor handles each event (history, alert actions) more slowly
    // than the senders raise them; the stop waits for that, within its own
    // bound, and a busy machine can take that whole bound. So the stop comes
    // once the monitor has caught up: it has written what it holds, and its
    // history holds the newest event.
    const int newest = *std::max_element(raised.begin(), raised.end());
    EXPECT_EQ(sim("settle monitor"), "ok");
    EXPECT_TRUE(e2e::waitForHistory(*rig, pollers.front().client.cookie, "gen7/1", newest, 180s))
        << "the monitor did not reach the newest event";
    done = true;
    // Every poll that still waits ends at the stop.
    const int stopped = rig->stopServer();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, stopped);

    // What a busy machine made the controller's event lane drop past its
    // cap never reached the queue: no session gets it.
    const long droppedByTheLane = e2e::droppedPastTheCap(*rig, "7/0/1", "Lanes");
    for (std::size_t k = 0; k < pollers.size(); ++k) {
        Poller& poller = pollers[k];
        std::size_t missing = 0, doubled = 0;
        for (int sequence : raised) {
            const int times = poller.cameOf(sequence);
            missing += times == 0;
            doubled += times > 1;
        }
        EXPECT_EQ(long(missing), droppedByTheLane) << "session " << k << " missed events of " << raised.size();
        EXPECT_EQ(doubled, 0u) << "session " << k << " got events more than once";
        for (const std::string& refusal : poller.refusals) ADD_FAILURE() << "session " << k << ": " << refusal;
    }
    EXPECT_FALSE(rig->log().contains("lost event from event-queue"));
    EXPECT_FALSE(rig->log().contains("has not polled for them")) << "a polling session's events were dropped";
}

}  // namespace
