// A server that builds one answer at a time: every request of a crowd is
// answered in its turn, handlers that run requests of their own inside
// theirs (batches, lists) do not wait on themselves, and long polls waiting
// for events keep nobody waiting.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "Rig.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(BusyServer, WithOneAnswerBuiltAtATimeACrowdIsAnsweredWhileLongPollsWait)
{
    e2e::RigOptions options;
    options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
    // A poll that kept its place would keep everybody else waiting for far
    // longer than their requests are given.
    options.config = {"max_answers_built_at_once = 1", "bypass_authentication = true",
                      "max_event_response_time = 100", "event_grouping_time_gap = 0"};
    e2e::ServerRig rig(options);
    const std::string prefix = rig.uriPrefix();
    constexpr long GIVEN_MS = 60000;

    std::vector<std::future<e2e::Response>> polls;
    for (int i = 0; i < 2; ++i)
        polls.push_back(std::async(std::launch::async, [&] {
            return rig.request("GET", prefix + "/1.0/servers/0/eventMonitoring/2147483647", "", {}, 150000);
        }));
    ASSERT_TRUE(rig.log().waitFor("start of event-subscription wait", 20s));

    const std::string controllers = prefix + "/1.0/servers/0/controllers";
    const auto get = [](const std::string& uri) {
        return "{\"uri\": \"" + uri + "\", \"verb\": \"GET\", \"header\": {\"contentType\": \"application/json\"}}";
    };
    const std::string batch = "{\"requests\": [" + get(controllers) + ", " + get(prefix + "/1.0/e2e/ping") + ", " +
                              get(controllers) + "]}";
    struct Call {
        std::string method, path, body;
    };
    std::vector<Call> crowd;
    for (int i = 0; i < 4; ++i) {
        crowd.push_back({"GET", controllers, ""});
        crowd.push_back({"POST", prefix + "/1.0/servers/0/batch", batch});
        crowd.push_back({"PUT", prefix + "/1.0/e2e/slow/" + std::to_string(i), "{\"ms\": 100}"});
        crowd.push_back({"GET", prefix + "/1.0/servers/0/summary", ""});
    }
    std::vector<std::future<e2e::Response>> answers;
    for (const Call& call : crowd)
        answers.push_back(std::async(std::launch::async, [&rig, call] {
            return rig.request(call.method, call.path, call.body, {}, GIVEN_MS);
        }));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const e2e::Response r = answers[i].get();
        EXPECT_EQ(200, r.status) << crowd[i].method << " " << crowd[i].path << ": " << r.body;
    }
    // The batch's own requests were answered too, not only the batch.
    const e2e::Response batched = rig.request("POST", prefix + "/1.0/servers/0/batch", batch, {}, GIVEN_MS);
    ASSERT_EQ(200, batched.status) << batched.body;
    EXPECT_EQ(std::string::npos, batched.body.find("\"status\" : 5")) << batched.body;

    // The polls still wait, and end with the server.
    for (auto& poll : polls) EXPECT_EQ(std::future_status::timeout, poll.wait_for(0s));
    rig.stopServer(30s);
    for (auto& poll : polls) {
        ASSERT_EQ(std::future_status::ready, poll.wait_for(60s));
        const e2e::Response r = poll.get();
        EXPECT_TRUE(r.status == 200 || r.status == 410) << r.status << " " << r.body;
    }
}

}  // namespace
