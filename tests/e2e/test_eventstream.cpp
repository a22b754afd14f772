// A stream of controller events that never settles, on the shipped event
// settings: a drive event every half second for fifteen seconds while a
// client long-polls. The polls answer while the stream runs, each with
// events, and together they carry every event once and in order; the queue
// never overflows. The links of delivered events lead to their elements,
// and a session's whole life, as a new user lives it, logs no failure.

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


// Two bursts that overlap, on two controllers: the second starts while the
// first one's end detector still runs, and its later events, like the
// first's, refresh nothing as they come. A drive of each fails with no
// event naming it once the bursts are under way; at each burst's end (two
// of them, one for each controller's) its controller is read whole again,
// and both failures show. The bursts'
// events alternate, so that neither controller's gap holds the other's
// events, and the gap is wider than shipped: on a busy machine the steps
// between the bursts' events still fall well inside it.
class OverlappingBursts : public e2e::LoggedInTest<OverlappingBursts> {
public:
    static constexpr const char* NAME = "overlappingbursts";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("grp_evt_threshhold = 10");
    }
};

TEST_F(OverlappingBursts, TwoOverlappingBurstsAreEachReadAgainAtTheirEnd)
{
    e2e::EventClient c = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const struct {
        const char* at;      // the controller's topology position, its id
        const char* named;   // the drive its events name
        const char* silent;  // the drive that fails without an event
    } bursts[] = {{"2", "2", "3"}, {"3", "4", "9"}};
    const auto drive = [](const char* controller, const char* id) {
        return rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/" + controller + "/physicalDevices/" + id;
    };
    const auto stateOf = [&](const char* controller, const char* id) {
        const e2e::Response r = rig->request("GET", drive(controller, id), "", {c.cookie});
        EXPECT_EQ(200, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        return static_cast<const json::String&>(
                   static_cast<const json::Object&>(static_cast<const json::Object&>(body["value"])["properties"])["state"])
            .Value();
    };
    // Each controller's events in turn; the last sequence number of each.
    long last[2] = {-1, -1};
    const auto raise = [&](int times) {
        for (int i = 0; i < times; ++i)
            for (int b = 0; b < 2; ++b) {
                const std::string reply =
                    sim(std::string("event ") + bursts[b].at + " 114 id=" + bursts[b].named);
                EXPECT_EQ(0u, reply.rfind("ok ", 0)) << reply;
                if (reply.rfind("ok ", 0) == 0) last[b] = std::stol(reply.substr(3));
            }
    };
    // The monitor publishes an event once it has grouped it: once the last
    // of both controllers has come, the cache is as the bursts left it. An
    // end that comes meanwhile is noted.
    int ends = 0;
    const auto awaitLast = [&] {
        bool came[2] = {false, false};
        const auto until = std::chrono::steady_clock::now() + 40s;
        while (!(came[0] && came[1]) && std::chrono::steady_clock::now() < until)
            for (const json::Object& e : e2e::pollEvents(*rig, c)) {
                const int type = e2e::eventNumber(e, "typeId");
                if (type == 20013) ++ends;
                for (int b = 0; b < 2; ++b)
                    came[b] = came[b] || (type == 114 && e2e::eventNumber(e, "controllerId") == std::stoi(bursts[b].at) &&
                                          e2e::eventNumber(e, "sequenceNumber") == last[b]);
            }
        return came[0] && came[1];
    };
    // Both bursts pass the start count (9) within the gap.
    raise(12);
    ASSERT_TRUE(awaitLast()) << "the bursts' events did not come";
    std::string before[2];
    for (int i = 0; i < 2; ++i) before[i] = stateOf(bursts[i].at, bursts[i].silent);
    for (const auto& b : bursts) ASSERT_EQ("ok", sim(std::string("pd ") + b.at + " " + b.silent + " fail silent"));
    // The bursts go on past the failures; the failed drives are still as
    // the cache holds them.
    raise(2);
    ASSERT_TRUE(awaitLast()) << "the bursts' later events did not come";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(before[i], stateOf(bursts[i].at, bursts[i].silent));
    EXPECT_EQ(ends, 0) << "a burst ended while it went on";

    const auto until = std::chrono::steady_clock::now() + 60s;
    while (ends < 2 && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : e2e::pollEvents(*rig, c)) ends += e2e::eventNumber(e, "typeId") == 20013;
    ASSERT_EQ(ends, 2) << "each burst's end did not come";
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(before[i], stateOf(bursts[i].at, bursts[i].silent)) << "gen7/" << bursts[i].at;
    for (const auto& b : bursts) sim(std::string("pd ") + b.at + " " + b.silent + " state=unconfigured");
    sim("settle");
}

class QuietLog : public e2e::LoggedInTest<QuietLog> {
public:
    static constexpr const char* NAME = "quietlog";
    // A session left alone expires within seconds, so that an expiry is
    // part of a session's life here.
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("session_timeout = " + std::to_string(IDLE_SECONDS));
    }
    static constexpr int IDLE_SECONDS = 5;

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        return rig->request(method, rig->uriPrefix() + "/1.0/servers/0" + path, body,
                            {cookie, "Content-Type: application/json"}, 60000);
    }
};

// A session's whole life on the shipped topology, as a new user lives it:
// logins with and without events, the lists, a logout, a drive failure, a
// burst of drive events, the shipped Gen8 expansion's progress, the older
// controllers' event histories, every controller's health, and idle
// sessions' expiry.
TEST_F(QuietLog, ASessionsWholeLifeLogsNoErrorOrCriticalLine)
{
    // The suite's sessions may have expired before the test began.
    *admin = login("opsadmin", "Adm1n-pass");
    *viewer = login("viewer", "V1ew-pass");
    for (const std::string& list :
         {std::string("/controllers"), std::string("/controllers/gen7/0/physicalDevices"),
          std::string("/controllers/gen7/0/virtualdrives"), std::string("/controllers/gen7/0/drivegroups"),
          std::string("/controllers/gen7/0/enclosures"), std::string("/controllers/gen7/0/spares"),
          std::string("/controllers/gen7/2/physicalDevices"), std::string("/controllers/gen8/0/drivegroups"),
          std::string("/controllers/gen8/0/spares")})
        for (const std::string* session : {admin, viewer})
            EXPECT_EQ(200, call("GET", list, *session).status) << list;

    // A session that never asked for events logs out; another is left
    // until it expires.
    const std::string leaving = login("viewer", "V1ew-pass");
    EXPECT_EQ(200, call("GET", "/session", leaving).status);
    EXPECT_EQ(200, call("DELETE", "/login", leaving).status);
    const std::string idle = login("viewer", "V1ew-pass");
    EXPECT_EQ(200, call("GET", "/session", idle).status);

    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_EQ("ok", sim("pd 0 9 fail"));
    bool delivered = false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!delivered && std::chrono::steady_clock::now() < until)
        for (const json::Object& e : e2e::pollEvents(*rig, client))
            delivered = delivered || e2e::eventNumber(e, "typeId") == 114;
    ASSERT_TRUE(delivered);

    // A burst of drive events: the server reads the whole controller when
    // it starts and once it ends.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(0u, sim("event 0 114 id=2").rfind("ok ", 0));
    bool burstEnded = false;
    const auto quiet = std::chrono::steady_clock::now() + 40s;
    while (!burstEnded && std::chrono::steady_clock::now() < quiet)
        for (const json::Object& e : e2e::pollEvents(*rig, client))
            burstEnded = burstEnded || e2e::eventNumber(e, "typeId") == 20013;
    EXPECT_TRUE(burstEnded) << "the burst's end did not come";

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
    // Every controller's event history (holding the events above by
    // now), every controller's health, and the energy packs' answers and
    // health.
    const std::string health = R"({"type": "CONTROLLER", "details": true, "uri": "u"})";
    for (const char* controller : {"gen7/0", "gen7/1", "gen7/2", "gen7/3", "gen7/4", "gen8/0", "gen8/1"}) {
        const std::string at = std::string("/controllers/") + controller;
        EXPECT_EQ(200, call("GET", at + "/eventhistory", client.cookie).status) << at;
        EXPECT_EQ(200, call("POST", at + "/health", client.cookie, health).status) << at;
    }
    for (const char* controller : {"gen7/0", "gen8/0"}) {
        const std::string at = std::string("/controllers/") + controller;
        EXPECT_EQ(200, call("GET", at + "/energypack", client.cookie).status) << at;
        EXPECT_EQ(200, call("POST", at + "/health", client.cookie, R"({"type": "ENERGYPACK", "details": true, "uri": "u"})").status)
            << at;
    }
    EXPECT_EQ(200, call("GET", "/health", client.cookie).status);

    // Five sessions never asked for events and are left alone by now: the
    // suite's first two, the two that read the lists and the idle one.
    // Each expires.
    EXPECT_TRUE(rig->log().waitForCount("the timed-out session was no event client", 5,
                                        std::chrono::seconds(6 * IDLE_SECONDS)));

    // The monitor's alert actions for the event have run by the time the
    // system log shows it.
    EXPECT_TRUE(rig->log().waitFor("State change on PD", std::chrono::seconds(10)));
    // A controller that refuses a command did fail it: the host-bus
    // adapters keep no clock, and those lines keep their level.
    const std::regex refused("rval=[1-9][0-9]*|getCurrentCtrlTime:nRetValue: *[1-9][0-9]*");
    for (const std::string& line : rig->log().lines()) {
        if (std::regex_search(line, refused)) continue;
        EXPECT_EQ(std::string::npos, line.find(" | Error: ")) << line;
        EXPECT_EQ(std::string::npos, line.find(" | Critical: ")) << line;
    }
    ASSERT_EQ("ok", sim("pd 0 9 state=online silent"));
}

}  // namespace
