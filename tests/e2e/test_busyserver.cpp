// A server that builds one answer at a time: every request of a crowd is
// answered in its turn, handlers that run requests of their own inside
// theirs (batches, lists) do not wait on themselves, and long polls waiting
// for events keep nobody waiting; nor do peers of its FastCGI port that
// send nothing of their requests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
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

// Six peers of the FastCGI port connect and send nothing of their
// requests, or half a record's header, more of them than the server has
// accept loops: a request through the front end is answered all the same,
// and the server lets each silent peer go once its request's deadline has
// passed.
TEST(SilentPeers, ARequestIsAnsweredWhilePeersOfTheFastCgiPortSendNothing)
{
    e2e::RigOptions options;
    options.config = {"bypass_authentication = true"};
    e2e::ServerRig rig(options);
    std::vector<int> peers;
    for (int i = 0; i < 6; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        peers.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(rig.fcgiPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        // A record's header begins: version 1, type 1 (a request's start).
        const unsigned char half[] = {1, 1, 0, 1};
        if (i % 2 == 1) ASSERT_EQ(::send(fd, half, sizeof half, 0), ssize_t(sizeof half));
    }
    const e2e::Response r = rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/controllers", "", {}, 60000);
    EXPECT_EQ(r.status, 200) << r.body;
    for (int fd : peers) {
        const timeval wait{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "a silent peer was kept: " << n << " "
                                                              << std::strerror(errno);
        ::close(fd);
    }
}

}  // namespace
