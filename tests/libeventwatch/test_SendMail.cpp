// The socket SMTP client against a loopback peer: the dialogue and lines a
// delivery sends, and the refusals that end it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <future>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/SmtpSink.h"
#include "libeventwatch/alerts/SendMail.h"

namespace {

using plugins::SendMail;

// Returns DeliverMail's own result, 0 for a mail that was taken and 1 for one given up. The
// default body has a line that starts with a dot, so it needs stuffing.
int deliver(testsupport::SmtpSink& sink, const std::list<std::string>& to, bool login,
            const std::string& body = "Drive failed\r\n.hidden line", const std::string& user = "alerts")
{
    SendMail mail;
    return mail.DeliverMail("127.0.0.1", to, body, "zaltra@example.test", "CRITICAL | Event occurred on: host",
                            "2026-12-27T08:00:00", user, "pw-9", sink.port(), true, login);
}

TEST(SendMail, ADeliverySpeaksTheWholeDialogueAndDotStuffsTheBody)
{
    testsupport::SmtpSink sink;
    ASSERT_EQ(0, deliver(sink, {"ops@example.test"}, true));
    const auto sessions = sink.sessions();
    ASSERT_EQ(1u, sessions.size());
    // The two lines after AUTH LOGIN are the base64 forms of the user and password that deliver()
    // passes. The empty line divides headers from body, and the date follows the body as the last
    // line before the closing dot.
    const std::vector<std::string> want = {"helo you", "AUTH LOGIN", "YWxlcnRz", "cHctOQ==",
                                           "Mail from: zaltra@example.test", "Rcpt to: ops@example.test", "Data",
                                           "To: ops@example.test;", "From: zaltra@example.test",
                                           "Subject: CRITICAL | Event occurred on: host", "MIME-Version: 1.0",
                                           "Content-Type: text/plain; charset=utf-8", "", "Drive failed",
                                           "..hidden line", "GENERATED_ON: 2026-12-27T08:00:00", ".", "Quit"};
    EXPECT_EQ(want, sessions[0]);
}

// The event texts end their lines in bare line feeds: the peer must get
// each as a CR LF line, and a "." line must not end the message.
TEST(SendMail, BodyLinesReachThePeerAsCrLfLinesAndDotsAreStuffed)
{
    struct Case {
        const char* body;
        std::vector<std::string> lines;
    };
    // A line ends at LF, CR LF or a lone CR alike: the second body splits into four lines, and the
    // three that start with a dot get one more. A line feed at the very end leaves an empty last
    // line, as in the third body.
    const Case cases[] = {
        {"Event Code: 114\nSeverity: CRITICAL\n.\nDriver Name: x", {"Event Code: 114", "Severity: CRITICAL", "..", "Driver Name: x"}},
        {".\n..\r\n.a\rb", {"..", "...", "..a", "b"}},
        {"one\n\ntwo\n", {"one", "", "two", ""}},
        {".", {".."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        testsupport::SmtpSink sink;
        ASSERT_EQ(0, deliver(sink, {"ops@example.test"}, false, c.body));
        const auto sessions = sink.sessions();
        ASSERT_EQ(1u, sessions.size());
        const std::vector<std::string>& got = sessions[0];
        // The first empty line ends the headers. Blank lines of the body come after it, so the
        // search cannot stop at one of them.
        const auto blank = std::find(got.begin(), got.end(), std::string());
        ASSERT_NE(got.end(), blank);
        const auto trailer = std::find_if(got.begin(), got.end(),
                                          [](const std::string& l) { return l.rfind("GENERATED_ON: ", 0) == 0; });
        ASSERT_NE(got.end(), trailer);
        EXPECT_EQ(c.lines, std::vector<std::string>(blank + 1, trailer));
        for (const std::string& l : got) EXPECT_EQ(std::string::npos, l.find_first_of("\r\n")) << l;
        EXPECT_EQ("Quit", got.back());
    }
}

TEST(SendMail, RefusalsAndSilenceEndTheDelivery)
{
    struct Case {
        const char* step;
        const char* reply;
        const char* lastSent;
    };
    // A refusal before the message is sent is followed by Quit. A refusal of the closing dot is
    // not, so there the dot stays the last line.
    const Case cases[] = {
        {"HELO", "554 no", "Quit"},
        {"HELO", "", "Quit"},  // no answer within the wait is no acceptance
        {"AUTH", "502 no", "Quit"},
        {"AUTH-PASS", "535 no", "Quit"},
        {"MAIL", "550 no", "Quit"},
        {"RCPT", "550 no", "Quit"},
        {"DATA", "554 no", "Quit"},
        {".", "554 no", "."},
    };
    // The wait is static and so shared by all deliveries in the process. It is shortened for the
    // cases without an answer and put back to 30 at the end.
    SendMail::replyTimeoutSeconds = 1;
    for (const Case& c : cases) {
        testsupport::SmtpSink sink;
        sink.replies[c.step] = c.reply;
        SCOPED_TRACE(std::string(c.step) + " " + c.reply);
        EXPECT_EQ(1, deliver(sink, {"ops@example.test"}, true));
        const auto sessions = sink.sessions();
        ASSERT_EQ(1u, sessions.size());
        ASSERT_FALSE(sessions[0].empty());
        EXPECT_EQ(c.lastSent, sessions[0].back());
    }
    {
        testsupport::SmtpSink sink;
        sink.greeting = "554 go away";
        EXPECT_EQ(1, deliver(sink, {"ops@example.test"}, false));
        // After a refused greeting nothing is sent, not even Quit; the connection still counts as
        // a session, an empty one.
        EXPECT_TRUE(sink.sessions()[0].empty());
    }
    {
        testsupport::SmtpSink silent;
        silent.greeting = "";
        EXPECT_EQ(1, deliver(silent, {"ops@example.test"}, false));
    }
    SendMail::replyTimeoutSeconds = 30;
}

TEST(SendMail, AFirstRefusedRecipientStopsTheSecond)
{
    testsupport::SmtpSink sink;
    sink.replies["RCPT"] = "550 no";
    EXPECT_EQ(1, deliver(sink, {"a@example.test", "b@example.test"}, false));
    const auto lines = sink.sessions()[0];
    // One refused recipient gives up the whole mail: neither the second Rcpt nor Data is sent.
    EXPECT_EQ((std::vector<std::string>{"helo you", "Mail from: zaltra@example.test", "Rcpt to: a@example.test", "Quit"}),
              lines);
}

TEST(SendMail, AddressesWithLineBreaksOrBracketsAreNeverSent)
{
    testsupport::SmtpSink sink;
    for (const char* to : {"a@example.test\r\nRCPT TO:b@evil.test", "<a@example.test>", "a@example.test\n"})
        EXPECT_EQ(1, deliver(sink, {to}, false)) << to;
    // A connection alone would leave a session, so an empty list shows that the address is refused
    // before the client connects.
    EXPECT_TRUE(sink.sessions().empty());
}

}  // namespace

namespace {

// A peer whose queue of connections is full lets the connection requests
// go unanswered, as a host that has gone away does: the send wait set on
// the socket bounds the connection too, so the delivery gives up after it
// instead of the system's TCP retries of minutes.
// A loopback listener on a port of the system's choice; -1 when none.
int loopbackListener(sockaddr_in& address, int backlog)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which lets the system choose one. getsockname then
    // writes the chosen port back for the caller in network byte order, hence the ntohs in the
    // tests.
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener, backlog) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

TEST(SendMail, APeerThatNeverTakesTheConnectionEndsTheDeliveryAfterTheWait)
{
    sockaddr_in address{};
    const int listener = loopbackListener(address, 0);
    ASSERT_GE(listener, 0);
    // Fill the queue until a connection request goes unanswered.
    std::vector<int> fillers;
    bool full = false;
    while (!full && fillers.size() < 16) {
        // Non-blocking, so connect returns at once and the poll below decides: no answer within
        // 500 ms means the queue is full. Sixteen tries bound the loop if it never fills.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        fillers.push_back(s);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        pollfd wait{s, POLLOUT, 0};
        full = ::poll(&wait, 1, 500) == 0;
    }
    ASSERT_TRUE(full) << "the loopback peer took every connection";

    SendMail::replyTimeoutSeconds = 1;
    // The delivery runs in its own thread so that a hang shows as a failure: 60 seconds are
    // allowed for a wait of 1.
    auto delivery = std::async(std::launch::async, [&address] {
        SendMail mail;
        return mail.DeliverMail("127.0.0.1", {"ops@example.test"}, "body", "zaltra@example.test", "subject",
                                "2026-12-27T08:00:00", "", "", ntohs(address.sin_port), true, false);
    });
    const bool ended = delivery.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    SendMail::replyTimeoutSeconds = 30;
    // The sockets are closed before the ASSERT, which may leave the function early.
    for (const int s : fillers) ::close(s);
    ::close(listener);
    ASSERT_TRUE(ended);
    EXPECT_EQ(1, delivery.get());
}

// A peer that answers one byte a second, and one that sends without end:
// each reply has one wait in all and a cap on what is kept, so the
// delivery ends after the wait.
TEST(SendMail, APeerThatTricklesOrFloodsItsReplyEndsTheDeliveryAfterTheWait)
{
    for (const bool flood : {false, true}) {
        SCOPED_TRACE(flood ? "flood" : "trickle");
        sockaddr_in address{};
        const int listener = loopbackListener(address, 1);
        ASSERT_GE(listener, 0);
        std::atomic<bool> done{false};
        std::thread peer([&] {
            const int s = ::accept(listener, nullptr, nullptr);
            if (s < 0) return;
            // The bytes hold no line end, so the reply never becomes complete, whether it comes
            // slowly or in bulk.
            const std::string chunk(flood ? 4096 : 1, '2');
            // MSG_NOSIGNAL turns a send on a closed connection into an error that ends the loop;
            // otherwise SIGPIPE could end the test program.
            while (!done && ::send(s, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0)
                if (!flood) std::this_thread::sleep_for(std::chrono::seconds(1));
            ::close(s);
        });
        // Two seconds is longer than the one-second gap between bytes, so a wait that began anew
        // with each byte would never run out; only a single wait for the whole reply ends it.
        SendMail::replyTimeoutSeconds = 2;
        auto delivery = std::async(std::launch::async, [&address] {
            SendMail mail;
            return mail.DeliverMail("127.0.0.1", {"ops@example.test"}, "body", "zaltra@example.test", "subject",
                                    "2026-12-27T08:00:00", "", "", ntohs(address.sin_port), true, false);
        });
        const bool ended = delivery.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        done = true;
        SendMail::replyTimeoutSeconds = 30;
        ::shutdown(listener, SHUT_RDWR);
        // The join comes before the ASSERT below, since destroying a joinable std::thread
        // terminates the program. The shutdown above wakes an accept that got no connection, which
        // would otherwise block the join.
        peer.join();
        ::close(listener);
        ASSERT_TRUE(ended);
        EXPECT_EQ(1, delivery.get());
    }
}

}  // namespace
