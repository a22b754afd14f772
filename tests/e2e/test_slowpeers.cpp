// Peers of the server's FastCGI port that are slow to send their requests
// hold only themselves: a request through lighttpd is answered while four
// of them trickle theirs a byte at a time; a peer that is silent for longer
// than a read used to be given and then sends its request whole is
// answered; and a body that ends before the length its request announced
// is refused before any handler runs, whether the peer ends its input or
// falls silent. A peer that does not read its answer holds no answer slot
// and no other request, nor the stop, and is cut once its answer's
// deadline has passed; past the bound on unsent answers, where its answer
// goes out inside its slot, once it has taken nothing for a second, while
// a slow reader still receives its answer whole.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "Stopping.h"
#include "tests/libfcgicmd/FcgiPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// One connection to the FastCGI port, as the front end's would be.
class RawPeer {
public:
    // `receiveBuffer`, where not 0, is the most the peer's side holds of
    // what it has not read yet.
    explicit RawPeer(int port, int receiveBuffer = 0) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (m_fd >= 0 && receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawPeer()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Whether the first bytes of the answer have come, left unread, within
    // a minute: the answer is built and its writing has begun.
    bool answerBegun()
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        int waiting = 0;
        while (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return waiting > 0;
    }
    // The answer's text once its request has ended, or what came before the
    // server closed the connection or a minute passed; read `piece` bytes
    // at most at a time, `pause` apart.
    fcgitest::Answer answer(std::size_t piece = 65536, std::chrono::milliseconds pause = 0ms)
    {
        const timeval wait{60, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        fcgitest::Answer answer;
        std::string raw;
        std::size_t parsed = 0;
        std::vector<char> buffer(piece);
        while (!answer.ended) {
            if (pause > 0ms) std::this_thread::sleep_for(pause);
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            raw.append(buffer.data(), static_cast<std::size_t>(n));
            while (parsed + 8 <= raw.size()) {
                const unsigned char* h = reinterpret_cast<const unsigned char*>(raw.data() + parsed);
                const std::size_t length = (static_cast<std::size_t>(h[4]) << 8) | h[5];
                if (parsed + 8 + length + h[6] > raw.size()) break;
                if (h[1] == fcgitest::STDOUT) answer.stdoutText.append(raw, parsed + 8, length);
                if (h[1] == fcgitest::END_REQUEST) answer.ended = true;
                parsed += 8 + length + h[6];
            }
        }
        return answer;
    }

private:
    int m_fd;
    bool m_connected = false;
};

class SlowPeers : public e2e::LoggedInTest<SlowPeers> {
public:
    static constexpr const char* NAME = "slowpeers";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static constexpr const char* LOCATE = "/1.0/servers/0/controllers/gen7/0/physicalDevices/19/operations/LOCATE";

    // The parameters lighttpd sends, for a path below the URI prefix, in
    // the admin's session.
    static fcgitest::Params params(const std::string& method, const std::string& path, std::size_t length)
    {
        const std::string cookie = admin->substr(std::string("Cookie: ").size());
        return {{"REQUEST_METHOD", method},
                {"REQUEST_URI", rig->uriPrefix() + path},
                {"QUERY_STRING", ""},
                {"CONTENT_TYPE", "application/json"},
                {"CONTENT_LENGTH", std::to_string(length)},
                {"REMOTE_ADDR", "127.0.0.1"},
                {"HTTP_COOKIE", cookie}};
    }
    static std::string statusOf(const fcgitest::Answer& answer)
    {
        const std::string& text = answer.stdoutText;
        return text.substr(0, text.find("\r\n"));
    }
    // The trace's lines of a drive locate, started or stopped.
    static std::size_t locateCommands()
    {
        std::size_t n = 0;
        const std::string trace = e2e::readFile(*folder + "/trace.txt");
        for (const char* command : {"opcode=0x02070100", "opcode=0x02070200"})
            for (std::size_t at = trace.find(command); at != std::string::npos; at = trace.find(command, at + 1)) ++n;
        return n;
    }
};

// Each peer sends one byte of its request every 1.5 s, a request that takes
// minutes so: the GET is answered while they are still at it, and none of
// them is let go meanwhile.
TEST_F(SlowPeers, AGetThroughTheFrontEndIsAnsweredWhileFourPeersTrickleTheirRequests)
{
    const std::string framed = fcgitest::frameRequest(params("GET", "/1.0/servers/0/session", 0), "");
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<RawPeer>(rig->fcgiPort()));
        ASSERT_TRUE(peers.back()->connected());
    }
    std::mutex lock;
    std::condition_variable stopAsked;
    bool stopping = false;
    std::atomic<bool> sentAll{false};
    std::atomic<bool> refused{false};
    std::thread trickler([&] {
        for (std::size_t i = 0; i < framed.size(); ++i) {
            for (auto& peer : peers)
                if (!peer->send(framed.substr(i, 1))) refused = true;
            std::unique_lock<std::mutex> hold(lock);
            if (stopAsked.wait_for(hold, 1500ms, [&] { return stopping; })) return;
        }
        sentAll = true;
    });
    const e2e::Response r = rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/session", "", {*admin}, 60000);
    const bool stillTrickling = !sentAll;
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    stopAsked.notify_all();
    trickler.join();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(stillTrickling) << "answered only once the peers had sent their requests";
    EXPECT_FALSE(refused) << "a trickling peer was let go before its deadline";
}

// Silent for longer than the 5 s a read of the port was once given: the
// request that comes then is answered, not dropped.
TEST_F(SlowPeers, APeerSilentForSixSecondsThatThenSendsItsRequestIsAnswered)
{
    RawPeer peer(rig->fcgiPort());
    ASSERT_TRUE(peer.connected());
    std::this_thread::sleep_for(6s);
    ASSERT_TRUE(peer.send(fcgitest::frameRequest(params("GET", "/1.0/servers/0/session", 0), "")));
    const fcgitest::Answer answer = peer.answer();
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(statusOf(answer), "Status:200") << answer.stdoutText;
}

// A LOCATE START whose body ends 16 bytes short of its CONTENT_LENGTH, once
// with the end of the input after it and once with the peer silent after
// it (then its deadline ends the read): both are refused naming the body,
// and neither reaches the controller. The same body whole starts the
// locate.
TEST_F(SlowPeers, ABodyShorterThanItsLengthIsRefusedAndReachesNoHandler)
{
    const std::string body = R"({"action": "START", "parameters": {"locateTimeInSec": 30}})";
    const std::string announced = std::to_string(body.size() + 16);
    const std::string refusal = "The body ended after " + std::to_string(body.size()) + " of the " + announced +
                                " bytes its request announced (CONTENT_LENGTH).";
    const nlohmann::json before = model()[0];
    const std::size_t locatesBefore = locateCommands();

    std::string silent;
    fcgitest::appendRecord(silent, fcgitest::BEGIN_REQUEST, std::string("\0\1\0\0\0\0\0\0", 8));
    std::string pairs;
    for (const auto& p : params("POST", LOCATE, body.size() + 16)) {
        fcgitest::appendLength(pairs, p.first.size());
        fcgitest::appendLength(pairs, p.second.size());
        pairs += p.first + p.second;
    }
    fcgitest::appendRecord(silent, fcgitest::PARAMS, pairs);
    fcgitest::appendRecord(silent, fcgitest::PARAMS, std::string());
    fcgitest::appendRecord(silent, fcgitest::STDIN, body);
    const struct {
        const char* name;
        std::string framed;
    } cases[] = {
        {"input ended", fcgitest::frameRequest(params("POST", LOCATE, body.size() + 16), body)},
        {"peer silent", silent},
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const auto& c : cases) {
        peers.push_back(std::make_unique<RawPeer>(rig->fcgiPort()));
        ASSERT_TRUE(peers.back()->connected());
        ASSERT_TRUE(peers.back()->send(c.framed));
    }
    for (std::size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fcgitest::Answer answer = peers[i]->answer();
        EXPECT_TRUE(answer.ended);
        EXPECT_EQ(statusOf(answer), "Status:400") << answer.stdoutText;
        EXPECT_NE(answer.stdoutText.find("69633"), std::string::npos) << answer.stdoutText;
        EXPECT_NE(answer.stdoutText.find(refusal), std::string::npos) << answer.stdoutText;
    }
    EXPECT_EQ(locateCommands(), locatesBefore);
    EXPECT_EQ(changedIn(0, before), std::vector<std::string>{});

    RawPeer whole(rig->fcgiPort());
    ASSERT_TRUE(whole.connected());
    ASSERT_TRUE(whole.send(fcgitest::frameRequest(params("POST", LOCATE, body.size()), body)));
    EXPECT_EQ(statusOf(whole.answer()), "Status:200");
    EXPECT_EQ(locateCommands(), locatesBefore + 1);
    const std::vector<std::string> changed = changedIn(0, before);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0].find("locate"), std::string::npos) << changed[0];
    EXPECT_EQ(rig->request("POST", rig->uriPrefix() + LOCATE, R"({"action": "STOP"})", {*admin}).status, 200);
}

// One answer slot: a peer that asks for an answer larger than what the
// sockets between hold, and reads none of it, has its connection cut once
// the answer's deadline (30 s from the answer's start) has passed; a
// request meanwhile is answered.
class UnreadAnswers : public e2e::LoggedInTest<UnreadAnswers> {
public:
    static constexpr const char* NAME = "unreadanswers";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("max_answers_built_at_once = 1");
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
    }
};

TEST_F(UnreadAnswers, APeerThatReadsNoneOfItsAnswerIsCutAtTheDeadlineAndTheSlotGoesToTheNext)
{
    // 16 MB: more than the server's send buffer (at most 4 MB) and the
    // peer's small receive buffer hold.
    const fcgitest::Params filler = {{"REQUEST_METHOD", "GET"},
                                     {"REQUEST_URI", rig->uriPrefix() + "/1.0/e2e/filler/16384"},
                                     {"QUERY_STRING", ""},
                                     {"CONTENT_LENGTH", "0"},
                                     {"REMOTE_ADDR", "127.0.0.1"}};
    RawPeer silent(rig->fcgiPort(), 4096);
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(silent.send(fcgitest::frameRequest(filler, "")));
    ASSERT_TRUE(rig->log().waitFor("e2e: a filler of 16384 KB is answered", 60s)) << "the answer was never built";

    const auto asked = std::chrono::steady_clock::now();
    const e2e::Response next = rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/session", "", {*admin}, 90000);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(next.status, 200) << next.body;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(waited).count(), 45)
        << "the unread answer held the slot past its deadline";
    EXPECT_TRUE(rig->log().waitFor("did not take its answer within 30 s", 60s)) << "the unread answer was not cut";
    EXPECT_FALSE(silent.answer().ended) << "the unread answer went out whole past its deadline";
}

// Peers of the FastCGI port that each send a batch of 100 reads of a drive
// list (an answer of megabytes, far more than the sockets between hold) and
// read none of their answers. Once every peer's answer has begun to come
// (every one built, its writing waiting on its peer), a request through
// the front end is answered while the peers are still connected: each of
// them then reads its answer whole, which a peer that the answer's deadline
// had cut could not.
class UnreadBatches : public ::testing::Test {
protected:
    static constexpr int SOME_PEERS = 2;
    static constexpr int MANY_PEERS = 20;

    static e2e::RigOptions options(const std::vector<std::string>& config)
    {
        e2e::RigOptions made;
        made.config = {"bypass_authentication = true"};
        // Two thousand lists' debug lines would take longer than the lists.
        made.logLevel = 16;
        made.config.insert(made.config.end(), config.begin(), config.end());
        return made;
    }
    // Connects `count` peers, each with a small receive buffer, sends each
    // the batch and waits until every answer has begun to come.
    static ::testing::AssertionResult unreadBatches(e2e::ServerRig& rig, int count,
                                                    std::vector<std::unique_ptr<RawPeer>>& peers)
    {
        const ::testing::AssertionResult sent = sendBatches(rig, count, peers);
        if (!sent) return sent;
        for (std::size_t i = 0; i < peers.size(); ++i)
            if (!peers[i]->answerBegun())
                return ::testing::AssertionFailure() << "the answer of peer " << i << " did not begin";
        return ::testing::AssertionSuccess();
    }
    // Connects `count` more peers, each with a receive buffer of
    // `receiveBuffer` bytes, and sends each the batch.
    static ::testing::AssertionResult sendBatches(e2e::ServerRig& rig, int count,
                                                  std::vector<std::unique_ptr<RawPeer>>& peers,
                                                  int receiveBuffer = 4096)
    {
        const std::string list = rig.uriPrefix() + "/1.0/servers/0/controllers/gen7/0/physicalDevices";
        std::string body = "{\"requests\": [";
        for (int i = 0; i < 100; ++i)
            body += std::string(i == 0 ? "" : ", ") + "{\"uri\": \"" + list +
                    "\", \"verb\": \"GET\", \"header\": {\"contentType\": \"application/json\"}}";
        body += "]}";
        const fcgitest::Params params = {{"REQUEST_METHOD", "POST"},
                                         {"REQUEST_URI", rig.uriPrefix() + "/1.0/servers/0/batch"},
                                         {"QUERY_STRING", ""},
                                         {"CONTENT_TYPE", "application/json"},
                                         {"CONTENT_LENGTH", std::to_string(body.size())},
                                         {"REMOTE_ADDR", "127.0.0.1"}};
        const std::string framed = fcgitest::frameRequest(params, body);
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawPeer>(rig.fcgiPort(), receiveBuffer));
            if (!peers.back()->connected() || !peers.back()->send(framed))
                return ::testing::AssertionFailure() << "peer " << i << " could not send its batch";
        }
        return ::testing::AssertionSuccess();
    }

    // Two answers built at once, and 16 MB of answers sent outside their
    // slots: a batch's answer of megabytes that a peer leaves unread fills
    // most of it, and the next ones are sent inside their slots.
    static std::vector<std::string> pastTheBound()
    {
        return {"max_answers_built_at_once = 2", "max_unsent_answers_mb = 16"};
    }
    static constexpr const char* INSIDE_THE_SLOTS = "are sent inside their answer slots";
    static constexpr const char* SLOT_CUT = "answers past the bound on unsent answers hold answer slots: ";
    // The connections the lines of such cuts tell of, all told.
    static int slotCutsTold(e2e::ServerRig& rig)
    {
        int told = 0;
        for (const std::string& line : rig.log().lines()) {
            const std::size_t at = line.find(SLOT_CUT);
            if (at != std::string::npos) told += std::atoi(line.c_str() + at + std::string(SLOT_CUT).size());
        }
        return told;
    }
};

TEST_F(UnreadBatches, PeersThatReadNoneOfTheirAnswersHoldNoOtherRequest)
{
    const struct {
        const char* name;
        std::vector<std::string> config;
        int peers;
    } cases[] = {
        {"two answers built at once", {"max_answers_built_at_once = 2"}, SOME_PEERS},
        {"the shipped bound", {}, MANY_PEERS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ServerRig rig(options(c.config));
        std::vector<std::unique_ptr<RawPeer>> peers;
        ASSERT_TRUE(unreadBatches(rig, c.peers, peers));
        const e2e::Response session =
            rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/session", "", {}, 60000);
        EXPECT_EQ(session.status, 200) << session.body;
        // Read side by side: the last of them still well before its deadline.
        std::vector<std::future<fcgitest::Answer>> answers;
        for (auto& peer : peers)
            answers.push_back(std::async(std::launch::async, [&peer] { return peer->answer(); }));
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const fcgitest::Answer answer = answers[i].get();
            EXPECT_TRUE(answer.ended) << "peer " << i << " was cut before the request was answered, after "
                                      << answer.stdoutText.size() << " bytes";
            EXPECT_EQ(answer.stdoutText.substr(0, answer.stdoutText.find("\r\n")), "Status:200") << "peer " << i;
        }
    }
}

// The stop does not wait for answers that their peers do not read.
TEST_F(UnreadBatches, AStopBesideTwentyPeersThatReadNoneOfTheirAnswersEndsWithinItsBound)
{
    e2e::RigOptions made = options({});
    e2e::stopWithinBound(made);
    e2e::ServerRig rig(made);
    std::vector<std::unique_ptr<RawPeer>> peers;
    ASSERT_TRUE(unreadBatches(rig, MANY_PEERS, peers));
    e2e::expectABoundedQuietStop(e2e::stopAndWatch(rig));
}

// Four peers that read nothing of their batches' answers, past the bound:
// those whose answers go out inside their slots are cut once they have
// taken nothing for a second, each cut told once, and a request through
// the front end is answered well before the answers' deadline (30 s)
// would have let the slots go.
TEST_F(UnreadBatches, PastTheUnsentBoundPeersThatTakeNothingAreCutAndHoldNoSlot)
{
    e2e::ServerRig rig(options(pastTheBound()));
    std::vector<std::unique_ptr<RawPeer>> peers;
    ASSERT_TRUE(sendBatches(rig, 4, peers));
    ASSERT_TRUE(rig.log().waitFor(INSIDE_THE_SLOTS, 120s)) << "no answer went past the bound";
    const auto asked = std::chrono::steady_clock::now();
    const e2e::Response session = rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/session", "", {}, 90000);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(session.status, 200) << session.body;
    // A cut comes a second after the peer took its last byte; the
    // deadline, 30 s after the answer's start.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(waited).count(), 15)
        << "unread answers held the slots";

    std::vector<std::future<fcgitest::Answer>> answers;
    for (auto& peer : peers) answers.push_back(std::async(std::launch::async, [&peer] { return peer->answer(); }));
    int cut = 0;
    for (auto& answer : answers)
        if (!answer.get().ended) ++cut;
    EXPECT_GE(cut, 1);
    // Told once each: the line may come after the peer has seen its cut.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (slotCutsTold(rig) < cut && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(slotCutsTold(rig), cut);
    EXPECT_FALSE(rig.log().contains("did not take its answer within 30 s"));
}

// Past the bound, a peer that reads its answer slowly, 32 KB at most every
// 20 ms (the server's writes then wait for seconds at a time, its socket's
// queue going down meanwhile), keeps it inside its slot and receives it
// whole.
TEST_F(UnreadBatches, PastTheUnsentBoundAPeerThatReadsSlowlyReceivesItsWholeAnswer)
{
    e2e::ServerRig rig(options(pastTheBound()));
    std::vector<std::unique_ptr<RawPeer>> peers;
    ASSERT_TRUE(unreadBatches(rig, 1, peers));
    ASSERT_TRUE(sendBatches(rig, 1, peers, 65536));
    const fcgitest::Answer answer = peers.back()->answer(32768, 20ms);
    EXPECT_TRUE(answer.ended) << "cut after " << answer.stdoutText.size() << " bytes";
    EXPECT_EQ(answer.stdoutText.substr(0, answer.stdoutText.find("\r\n")), "Status:200");
    EXPECT_TRUE(rig.log().contains(INSIDE_THE_SLOTS)) << "the answer was not past the bound";
    EXPECT_EQ(slotCutsTold(rig), 0);
}

// Past the bound on the bytes of answers waiting for their peers (1 MB
// here), an answer of 2 MB is sent inside its answer slot, named in a
// Warning line, and still goes out whole.
TEST(UnsentAnswers, AnAnswerPastTheirBoundIsSentInsideItsSlotAndWhole)
{
    e2e::RigOptions options;
    options.config = {"max_unsent_answers_mb = 1"};
    options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
    e2e::ServerRig rig(options);
    const fcgitest::Params filler = {{"REQUEST_METHOD", "GET"},
                                     {"REQUEST_URI", rig.uriPrefix() + "/1.0/e2e/filler/2048"},
                                     {"QUERY_STRING", ""},
                                     {"CONTENT_LENGTH", "0"},
                                     {"REMOTE_ADDR", "127.0.0.1"}};
    RawPeer peer(rig.fcgiPort(), 4096);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(fcgitest::frameRequest(filler, "")));
    EXPECT_TRUE(rig.log().waitFor("/1.0/e2e/filler/2048' (", 60s)) << "the answer past the bound was not named";
    const fcgitest::Answer answer = peer.answer();
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(answer.stdoutText.substr(0, answer.stdoutText.find("\r\n")), "Status:200");
    EXPECT_GT(answer.stdoutText.size(), 2u * 1024 * 1024);
}

}  // namespace
