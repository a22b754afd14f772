// A stream of controller events that never settles, on the shipped event
// settings: a drive event every half second for fifteen seconds while a
// client long-polls. The polls answer while the stream runs, each with
// events, and together they carry every event once and in order; the queue
// never overflows. The links of delivered events lead to their elements,
// and a server used as a new user would (logins, list reads, a drive
// failure, the shipped Gen8 expansion's progress, the shipped mail action
// without a login) logs no failure.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

class EventStream : public e2e::LoggedInTest<EventStream> {
public:
    static constexpr const char* NAME = "eventstream";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    using Client = e2e::EventClient;

    static Client eventClient() { return e2e::eventLogin(*rig, "viewer", "V1ew-pass"); }
    static std::vector<json::Object> pollEvents(Client& c) { return e2e::pollEvents(*rig, c); }

    // The sequence numbers of the stream's events in one poll's answer (the
    // drive state changes of the first controller).
    static std::vector<long> pollOnce(Client& c, int code)
    {
        std::vector<long> numbers;
        for (const json::Object& e : pollEvents(c))
            if (e2e::eventNumber(e, "typeId") == code && e2e::eventNumber(e, "controllerId") == 0)
                numbers.push_back(e2e::eventNumber(e, "sequenceNumber"));
        return numbers;
    }
};

TEST_F(EventStream, APollDuringAStreamThatNeverSettlesAnswersItsEventsWhileTheStreamRuns)
{
    const int code = 114;  // a drive's state change
    Client c = eventClient();
    std::atomic<bool> streaming{true};
    std::atomic<int> raised{0};
    auto sender = std::async(std::launch::async, [&] {
        std::vector<long> numbers;
        for (int i = 0; i < 30; ++i) {
            const std::string reply = sim("event 0 " + std::to_string(code) + " id=2");
            if (reply.rfind("ok ", 0) == 0) numbers.push_back(std::stol(reply.substr(3)));
            ++raised;
            std::this_thread::sleep_for(500ms);
        }
        streaming = false;
        return numbers;
    });
    // The first poll starts while events are already coming.
    while (raised < 3) std::this_thread::sleep_for(20ms);

    std::vector<long> received;
    int answersDuringTheStream = 0;
    int emptyDuringTheStream = 0;
    while (streaming) {
        const std::vector<long> got = pollOnce(c, code);
        if (!streaming) {
            received.insert(received.end(), got.begin(), got.end());
            break;
        }
        ++answersDuringTheStream;
        if (got.empty()) ++emptyDuringTheStream;
        received.insert(received.end(), got.begin(), got.end());
    }
    const std::vector<long> sent = sender.get();
    ASSERT_EQ(30u, sent.size());
    // Once the stream ends, what is left comes in the next answers.
    for (int i = 0; i < 5 && (received.empty() || received.back() < sent.back()); ++i) {
        const std::vector<long> got = pollOnce(c, code);
        received.insert(received.end(), got.begin(), got.end());
    }

    // The 15 s of the stream hold several answers (one within 3 s of each
    // poll's first new event), none of them empty.
    EXPECT_GE(answersDuringTheStream, 3);
    EXPECT_EQ(0, emptyDuringTheStream);
    // Every event from the first one after the poll started, once, in order.
    ASSERT_FALSE(received.empty());
    std::vector<long> expected;
    for (long n : sent)
        if (n >= received.front()) expected.push_back(n);
    EXPECT_EQ(expected, received);
    EXPECT_LE(received.front(), sent[4]);
    for (const std::string& line : rig->log().lines())
        EXPECT_EQ(std::string::npos, line.find("event-queue is full")) << line;
}

// The links of delivered events name this host by its hardware address; a
// session that logged in to server "0" follows each of them.
TEST_F(EventStream, ASessionOfServerZeroFollowsEveryLinkOfADeliveredEvent)
{
    Client c = eventClient();
    ASSERT_EQ("ok", sim("pd 0 9 fail"));
    ASSERT_EQ(0u, sim("event 2 114 id=2").rfind("ok", 0));
    std::vector<json::Object> events;
    bool drive = false, it = false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!(drive && it) && std::chrono::steady_clock::now() < until) {
        for (const json::Object& e : pollEvents(c)) {
            const int type = e2e::eventNumber(e, "typeId");
            const int controller = e2e::eventNumber(e, "controllerId");
            if (type > 20000) continue;
            drive = drive || (type == 114 && controller == 0);
            it = it || (type == 114 && controller == 2);
            events.push_back(e);
        }
    }
    ASSERT_TRUE(drive && it) << events.size() << " events came";
    std::size_t followed = 0;
    for (const json::Object& e : events) {
        std::vector<std::string> links = {
            static_cast<const json::String&>(static_cast<const json::Object&>(e["self"])["uri"]).Value()};
        const json::Object& p = static_cast<const json::Object&>(e["properties"]);
        if (p.Has("affectedElements"))
            for (const auto& element : static_cast<const json::Array&>(p["affectedElements"]))
                links.push_back(
                    static_cast<const json::String&>(static_cast<const json::Object&>(element)["uri"]).Value());
        for (const std::string& link : links) {
            const e2e::Response r = rig->request("GET", link, "", {c.cookie});
            EXPECT_EQ(200, r.status) << link << " " << r.body;
            ++followed;
        }
    }
    EXPECT_GE(followed, 4u);
    ASSERT_EQ("ok", sim("pd 0 9 state=online silent"));
}

// A burst that reaches the start count again while the end detector of
// the one before still watches (another controller's drive event after a
// gap began the counts anew): the detector watches it too, and the events
// of every controller go on coming; the burst's end follows once it is
// quiet.
TEST_F(EventStream, ABurstStartingWhileTheLastDetectorStillWatchesHoldsNoEventBack)
{
    Client c = eventClient();
    const auto raise = [](const std::string& line) {
        const std::string reply = sim(line);
        EXPECT_EQ(0u, reply.rfind("ok ", 0)) << line << ": " << reply;
        return reply.rfind("ok ", 0) == 0 ? std::stol(reply.substr(3)) : -1L;
    };
    raise("event 3 114 id=2");
    for (int i = 0; i < 9; ++i) raise("event 2 114 id=2");
    // The burst goes on while the other controller's gap passes the
    // threshold (3 s).
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(1s);
        raise("event 2 114 id=2");
    }
    raise("event 3 114 id=2");
    for (int i = 0; i < 9; ++i) raise("event 2 114 id=2");
    const long last = raise("event 4 114 id=2");

    std::vector<int> helpers;
    bool lastCame = false, ended = false;
    const auto until = std::chrono::steady_clock::now() + 40s;
    while (!(lastCame && ended) && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : pollEvents(c)) {
            const int type = e2e::eventNumber(e, "typeId");
            if (type == 20012 || type == 20013) {
                helpers.push_back(type);
                ended = ended || (lastCame && type == 20013);
            }
            if (type == 114 && e2e::eventNumber(e, "controllerId") == 4 &&
                e2e::eventNumber(e, "sequenceNumber") == last) {
                lastCame = true;
                // Nothing ended the first burst while it went on.
                EXPECT_EQ(std::count(helpers.begin(), helpers.end(), 20013), 0) << "an end came first";
            }
        }
    EXPECT_TRUE(lastCame) << "the last controller's event did not come";
    EXPECT_TRUE(ended) << "the burst's end did not follow";
}


class QuietLog : public e2e::LoggedInTest<QuietLog> {
public:
    static constexpr const char* NAME = "quietlog";
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

TEST_F(QuietLog, LoginsListReadsADriveEventAndAGen8ProgressLogNoErrorOrCriticalLine)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const std::string server = "/1.0/servers/0";
    for (const std::string& list :
         {std::string("/controllers"), std::string("/controllers/gen7/0/physicalDevices"),
          std::string("/controllers/gen7/0/virtualdrives"), std::string("/controllers/gen7/0/drivegroups"),
          std::string("/controllers/gen7/0/enclosures"), std::string("/controllers/gen7/0/spares"),
          std::string("/controllers/gen7/2/physicalDevices"), std::string("/controllers/gen8/0/drivegroups"),
          std::string("/controllers/gen8/0/spares")})
        for (const std::string* session : {admin, viewer})
            EXPECT_EQ(200, rig->request("GET", rig->uriPrefix() + server + list, "", {*session}).status) << list;

    ASSERT_EQ("ok", sim("pd 0 9 fail"));
    bool delivered = false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!delivered && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : e2e::pollEvents(*rig, client))
            delivered = delivered || e2e::eventNumber(e, "typeId") == 114;
    ASSERT_TRUE(delivered);
    // The shipped expansion of gen8/1 reports its progress every ten
    // seconds.
    json::Object progress;
    const auto expansion = std::chrono::steady_clock::now() + 30s;
    while (progress.Empty() && std::chrono::steady_clock::now() < expansion)
        for (const json::Object& e : e2e::pollEvents(*rig, client))
            if (e2e::eventNumber(e, "typeId") == 8501 && e2e::eventNumber(e, "controllerId") == 1)
                progress = static_cast<const json::Object&>(e["properties"]);
    ASSERT_FALSE(progress.Empty()) << "no progress of the Gen8 expansion came";
    // The controller's own text, which tells the progress.
    const std::string message = static_cast<const json::String&>(progress["message"]).Value();
    EXPECT_EQ(0u, message.rfind("Controller ID: 1 Reconstruction progress on VD 03 is ", 0)) << message;
    // The monitor's alert actions for the event have run by the time the
    // system log shows it.
    EXPECT_TRUE(rig->log().waitFor("State change on PD", std::chrono::seconds(10)));
    // A controller that refuses a command (a non-zero status in the line)
    // did fail it: the host-bus adapters keep no clock and no arrays, and
    // those lines keep their level.
    const std::regex refused("(rval=|nRetValue: *)[1-9][0-9]*");
    for (const std::string& line : rig->log().lines()) {
        if (std::regex_search(line, refused)) continue;
        EXPECT_EQ(std::string::npos, line.find(" | Error: ")) << line;
        EXPECT_EQ(std::string::npos, line.find(" | Critical: ")) << line;
    }
    ASSERT_EQ("ok", sim("pd 0 9 state=online silent"));
}

}  // namespace
