// Event delivery through lighttpd: clients log in with event monitoring,
// long-poll the address each answer names, and receive the events that the
// test plugin publishes in-process, in order and each once. Most tests let
// bursts settle at once; the settling tests keep the shipped gap of 1 s.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

const int kQueueLimit = 40;

// Bursts settle at once and a poll without events ends after 2 s.
struct QuickPolls {
    static std::vector<std::string> config()
    {
        return {"max_user_count = 20", "event_grouping_time_gap = 0", "max_event_response_time = 2",
                "session_timeout = 3", "event_queue_size_threshold = " + std::to_string(kQueueLimit)};
    }
};

// The shipped settling gap of 1 s; a poll has 4 s for its first event and
// its settling.
struct SettlingPolls {
    static std::vector<std::string> config()
    {
        return {"max_user_count = 20", "event_grouping_time_gap = 1", "max_event_response_time = 4"};
    }
};

template <typename Settings>
class EventClients : public e2e::AccountsTest<EventClients<Settings>> {
public:
    static std::vector<std::string> config() { return Settings::config(); }

protected:
    using Base = e2e::AccountsTest<EventClients<Settings>>;

    struct Client {
        std::string cookie;
        std::string session;
        std::string next;  // the next poll's path, prefix included
    };

    static Client login(const std::string& user, const std::string& password)
    {
        const e2e::Response r =
            Base::rig->request("POST", Base::rig->uriPrefix() + "/1.0/servers/0/login",
                               e2e::loginBody(user, password, ", \"isEventMonitoringEnabled\": true"));
        EXPECT_EQ(200, r.status) << r.body;
        Client c;
        c.cookie = e2e::cookieHeader(r);
        c.session = c.cookie.substr(std::string("Cookie: SESSIONID=").size());
        const json::Object value = static_cast<const json::Object&>(e2e::bodyOf(r)["value"]);
        const json::Object uris = static_cast<const json::Object&>(value["uris"]);
        c.next = static_cast<const json::String&>(uris["eventMonitoring"]).Value();
        return c;
    }

    static void logout(const Client& c)
    {
        EXPECT_EQ(200,
                  Base::rig->request("DELETE", Base::rig->uriPrefix() + "/1.0/servers/0/login", "", {c.cookie}).status);
    }

    // One long poll; follows nothing.
    static e2e::Response poll(const Client& c, const std::string& path = std::string())
    {
        return Base::rig->request("GET", path.empty() ? c.next : path, "", {c.cookie});
    }

    // Publishes count copies of an event of the type; copies carry their
    // index.
    static long publish(int count, int typeId = 20014, const std::string& systemId = "0",
                        const std::string& extra = std::string(), long timeoutMs = 20000)
    {
        const std::string body =
            "{\"count\": " + std::to_string(count) +
            ", \"event\": {\"self\": {\"uri\": \"/e\"}, \"properties\": {\"typeId\": " + std::to_string(typeId) +
            ", \"systemId\": \"" + systemId + "\"" + extra + "}, \"uris\": {}}}";
        return Base::rig->request("PUT", Base::rig->uriPrefix() + "/1.0/e2e/events", body, {}, timeoutMs).status;
    }

    struct Received {
        long status = 0;
        std::vector<int> indexes;
        std::vector<json::Object> properties;
        std::string location;
    };

    static Received read(const e2e::Response& r)
    {
        Received got;
        got.status = r.status;
        auto at = r.headers.find("location");
        if (at != r.headers.end()) got.location = at->second;
        const json::Object body = e2e::bodyOf(r);
        if (!body.Has("values")) return got;
        for (const auto& v : static_cast<const json::Array&>(body["values"])) {
            const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
            got.properties.push_back(p);
            if (p.Has("index")) got.indexes.push_back(static_cast<int>(static_cast<const json::Number&>(p["index"])));
        }
        return got;
    }

    // Polls, following each answer's address, until n published events
    // came or a poll came back without any event while nothing more is
    // coming (as stillComing, when given, says). An answer that holds only
    // what the simulated controllers raised meanwhile ends nothing.
    static std::vector<int> receive(Client& c, std::size_t n, const std::function<bool()>& stillComing = nullptr)
    {
        std::vector<int> all;
        while (all.size() < n) {
            const Received got = read(poll(c));
            EXPECT_EQ(200, got.status);
            if (got.status != 200 || got.location.empty()) break;
            c.next = got.location;
            all.insert(all.end(), got.indexes.begin(), got.indexes.end());
            if (got.properties.empty() && !(stillComing && stillComing())) break;
        }
        return all;
    }

    static int clients()
    {
        const json::Object body =
            e2e::bodyOf(Base::rig->request("GET", Base::rig->uriPrefix() + "/1.0/e2e/eventclients"));
        return static_cast<int>(static_cast<const json::Number&>(body["clients"]));
    }

    static std::vector<int> upTo(int n)
    {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(i);
        return v;
    }
};

// A queue that holds a burst of a thousand events whole.
struct BurstPolls {
    static std::vector<std::string> config()
    {
        return {"max_user_count = 20", "event_grouping_time_gap = 0", "max_event_response_time = 3"};
    }
};

// A burst settles only after 20 s without a newer event: a poll that came
// for it waits that long in its pause.
struct LongPausePolls {
    static std::vector<std::string> config()
    {
        return {"max_user_count = 20", "event_grouping_time_gap = 20", "max_event_response_time = 40"};
    }
};

using EventDelivery = EventClients<QuickPolls>;
using EventSettling = EventClients<SettlingPolls>;
using EventBurst = EventClients<BurstPolls>;
using EventPause = EventClients<LongPausePolls>;

TEST_F(EventDelivery, AWaitingPollGetsWhatIsPublishedOnceAndInOrder)
{
    Client c = login("opsadmin", "Adm1n-pass");
    ASSERT_EQ(0u, c.next.find(rig->uriPrefix() + "/1.0/servers/0/eventMonitoring/")) << c.next;

    auto waiting = std::async(std::launch::async, [&c] { return read(poll(c)); });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(200, publish(5));
    const Received first = waiting.get();
    ASSERT_EQ(200, first.status);
    c.next = first.location;
    std::vector<int> all = first.indexes;
    const std::vector<int> rest = receive(c, 5 - all.size());
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(upTo(5), all);

    // Nothing new: the poll ends after the response time and points at
    // the same place, not back at what was delivered. A poll that a
    // simulated controller's event answers meanwhile moves the place on.
    Received idle;
    std::chrono::steady_clock::time_point start;
    for (int i = 0; i < 3; ++i) {
        start = std::chrono::steady_clock::now();
        idle = read(poll(c));
        if (idle.properties.empty() || !idle.indexes.empty() || idle.location.empty()) break;
        c.next = idle.location;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_EQ(200, idle.status);
    EXPECT_TRUE(idle.properties.empty());
    EXPECT_EQ(c.next, idle.location);

    for (const std::string& line : rig->log().lines()) EXPECT_EQ(std::string::npos, line.find(c.session)) << line;
    logout(c);
}

TEST_F(EventDelivery, EveryClientGetsEveryEventAndASlowOneHoldsNoOtherBack)
{
    Client quick = login("opsadmin", "Adm1n-pass");
    Client slow = login("viewer", "V1ew-pass");
    ASSERT_EQ(200, publish(3));
    EXPECT_EQ(upTo(3), receive(quick, 3));
    ASSERT_EQ(200, publish(2));
    std::vector<int> more = receive(quick, 2);
    EXPECT_EQ((std::vector<int>{0, 1}), more);

    std::vector<int> late = receive(slow, 5);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1}), late);
    logout(quick);
    logout(slow);
}

// A flood past the queue's threshold before the client polls: the queue
// keeps at least the threshold's count of the newest events, and more while
// the monitor has not yet taken them (up to four times the threshold), so
// how much of the flood's start is left depends on the monitor's pace. The
// client gets the newest, in order and each once, up to the flood's last;
// what the queue dropped of it first, the log tells with its count when the
// client polls again or its session ends.
TEST_F(EventDelivery, AFloodBeyondTheQueueLimitKeepsTheNewestInOrder)
{
    Client c = login("opsadmin", "Adm1n-pass");
    const int flood = kQueueLimit + 15;
    const std::size_t before = rig->log().lines().size();
    ASSERT_EQ(200, publish(flood));
    std::vector<int> got;
    // The simulated controllers' events among the flood's, which took
    // their room in the queue.
    std::size_t others = 0;
    while (got.empty() || got.back() != flood - 1) {
        const Received r = read(poll(c));
        ASSERT_EQ(200, r.status);
        if (r.location.empty()) break;
        c.next = r.location;
        if (r.properties.empty()) break;
        for (const json::Object& p : r.properties) {
            if (p.Has("index"))
                got.push_back(static_cast<int>(static_cast<const json::Number&>(p["index"])));
            else if (!got.empty() && !(p.Has("typeId") &&
                                       static_cast<int>(static_cast<const json::Number&>(p["typeId"])) == 20001))
                ++others;
        }
    }
    ASSERT_FALSE(got.empty());
    std::vector<int> newest;
    for (int i = got.front(); i < flood; ++i) newest.push_back(i);
    EXPECT_EQ(newest, got);
    EXPECT_GE(got.size() + others, static_cast<std::size_t>(kQueueLimit)) << others << " other events";
    logout(c);

    // The drops before the client's first event are told, with their count.
    const std::string session = "a session of user 'opsadmin' ";
    const std::string dropped = ": the full event queue dropped ";
    std::size_t told = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        told = 0;
        const std::vector<std::string> lines = rig->log().lines();
        for (std::size_t i = before; i < lines.size(); ++i) {
            const std::size_t at = lines[i].find(dropped);
            if (lines[i].find(session) != std::string::npos && at != std::string::npos)
                told += std::stoul(lines[i].substr(at + dropped.size()));
        }
        if (told >= static_cast<std::size_t>(got.front()) || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(told, static_cast<std::size_t>(got.front())) << "events dropped before the client's first";
}

TEST_F(EventDelivery, ClientsSeeTheirServersAndLocalisedTexts)
{
    Client c = login("opsadmin", "Adm1n-pass");
    ASSERT_EQ(200, publish(1, 114, "0",
                           ", \"EPD\": 0, \"controllerId\": 2, \"slotNumber\": 2, \"argType\": 15, "
                           "\"message\": \"raw\", \"parameters\": [\"Drive 7\", 24, 17]"));
    ASSERT_EQ(200, publish(1, 114, "another-server"));
    ASSERT_EQ(200, publish(1, 4242, "0", ", \"EPD\": 0, \"argType\": 2, \"parameters\": [\"x\"]"));

    std::vector<json::Object> got;
    while (got.size() < 2) {
        const Received r = read(poll(c));
        ASSERT_EQ(200, r.status);
        c.next = r.location;
        if (r.properties.empty()) break;
        // Only what was published here: the simulated controllers' events
        // carry no index.
        std::copy_if(r.properties.begin(), r.properties.end(), std::back_inserter(got),
                     [](const json::Object& p) { return p.Has("index"); });
    }
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("Controller 2: State change on PD Drive 7 from Online to Failed",
              static_cast<const json::String&>(got[0]["message"]).Value());
    EXPECT_EQ("[\n\t\"2\",\n\t\"DRIVE 7\",\n\t\"ONLINE\",\n\t\"FAILED\"\n]",
              json::Writer::ToString(got[0]["parameters"]));
    EXPECT_FALSE(got[0].Has("EPD"));
    // A type without a template shows its id.
    EXPECT_EQ("4242", static_cast<const json::String&>(got[1]["message"]).Value());
    logout(c);
}

TEST_F(EventDelivery, PollAddressesOfEveryShapeNeverLoseOrRepeatAnEvent)
{
    Client c = login("opsadmin", "Adm1n-pass");
    const std::string base = rig->uriPrefix() + "/1.0/servers/0/eventMonitoring/";
    // Ids beyond the newest event wait for the next event and deliver it:
    // events are published until the poll answers (one published before
    // it began is older than its id), and it answers only those published
    // for it, the first it waited for first.
    int tag = 0;
    for (const char* id : {"99999999999", "2147483647", "18446744073709551615"}) {
        SCOPED_TRACE(id);
        const int first = tag;
        auto waiting = std::async(std::launch::async, [&] { return read(poll(c, base + id)); });
        const auto until = std::chrono::steady_clock::now() + 30s;
        do {
            ASSERT_EQ(200, publish(1, 20014, "0", ", \"n\": " + std::to_string(tag++)));
        } while (waiting.wait_for(300ms) != std::future_status::ready && std::chrono::steady_clock::now() < until);
        const Received r = waiting.get();
        EXPECT_EQ(200, r.status);
        std::vector<int> tags;
        for (const json::Object& p : r.properties)
            if (p.Has("n")) tags.push_back(static_cast<int>(static_cast<const json::Number&>(p["n"])));
        ASSERT_FALSE(tags.empty());
        EXPECT_GE(tags.front(), first);
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
        EXPECT_LT(tags.back(), tag);
        c.next = r.location;
    }
    // Not a number, a negative one or one beyond 64 bits counts as 0:
    // whatever is still queued, nothing lost.
    for (const char* id : {"abc", "-1", "18446744073709551616"}) {
        SCOPED_TRACE(id);
        const Received zero = read(poll(c, base + id));
        EXPECT_EQ(200, zero.status);
        EXPECT_FALSE(zero.location.empty());
    }
    logout(c);
}

TEST_F(EventDelivery, ClientsCannotReachTheInProcessRoutesEvenInABatch)
{
    Client c = login("opsadmin", "Adm1n-pass");
    const std::string prefix = rig->uriPrefix();
    const std::string event = "{\"event\": {\"properties\": {\"typeId\": 20014, \"systemId\": \"0\", \"index\": 77}}}";
    EXPECT_EQ(400, rig->request("PUT", prefix + "/1.0/event_", event, {c.cookie}).status);
    EXPECT_EQ(400,
              rig->request("POST", prefix + "/1.0/user_", "{\"sessionid\": \"" + c.session + "\"}", {c.cookie}).status);
    EXPECT_EQ(400, rig->request("DELETE", prefix + "/1.0/user_", "", {c.cookie}).status);
    const e2e::Response batch = rig->request("POST", prefix + "/1.0/servers/0/batch",
                                             "{\"requests\": [{\"uri\": \"" + prefix +
                                                 "/1.0/event_\", \"verb\": \"PUT\", \"header\": "
                                                 "{\"contentType\": \"application/json\"}, \"body\": " +
                                                 event + "}]}",
                                             {c.cookie});
    EXPECT_EQ(200, batch.status);
    // Bodies that are not events are refused by the event route itself.
    EXPECT_EQ(400, rig->request("PUT", prefix + "/1.0/e2e/events", "{\"event\": [1, 2]}").status);

    const Received r = read(poll(c));
    EXPECT_TRUE(r.indexes.empty());
    logout(c);
}

TEST_F(EventDelivery, ScheduledJobsPublishTheirCreationAndCompletion)
{
    Client c = login("opsadmin", "Adm1n-pass");
    const std::string prefix = rig->uriPrefix();
    const e2e::Response scheduled = rig->request("POST", prefix + "/1.0/servers/0/schedule",
                                                 "{\"requests\": [{\"uri\": \"" + prefix +
                                                     "/1.0/e2e/servers/0/items/a/parts/b\", \"verb\": "
                                                     "\"GET\", \"header\": {\"contentType\": \"application/json\"}}]}",
                                                 {c.cookie});
    ASSERT_EQ(201, scheduled.status) << scheduled.body;
    std::vector<int> types;
    for (int i = 0; i < 3 && types.size() < 2; ++i) {
        const Received r = read(poll(c));
        ASSERT_EQ(200, r.status);
        c.next = r.location;
        for (const json::Object& p : r.properties)
            types.push_back(static_cast<int>(static_cast<const json::Number&>(p["typeId"])));
    }
    std::sort(types.begin(), types.end());
    EXPECT_EQ((std::vector<int>{20010, 20011}), types);
    logout(c);
}

TEST_F(EventDelivery, LogoutAndExpiryRemoveTheClient)
{
    const int before = clients();
    Client leaving = login("opsadmin", "Adm1n-pass");
    Client idle = login("viewer", "V1ew-pass");
    EXPECT_EQ(before + 2, clients());

    logout(leaving);
    EXPECT_EQ(before + 1, clients());
    EXPECT_EQ(410, poll(leaving).status);

    // The clean-up passes every "session_timeout" seconds.
    for (int i = 0; i < 100 && clients() > before; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(before, clients());
    EXPECT_EQ(410, poll(idle).status);
}

// Events well under a second apart are one burst: the poll waits until the
// newest is a second old and answers the three together. A loaded machine
// may hold a publication back past the second (or the three past the two
// seconds after which a stream that never settles is answered): the
// publications' own times tell whether the three could be one burst, and
// the answers then carry them together; otherwise in order, each once.
TEST_F(EventSettling, ABurstSettlesIntoOneAnswer)
{
    Client c = login("opsadmin", "Adm1n-pass");
    auto waiting = std::async(std::launch::async, [&c] { return read(poll(c)); });
    // From the start of one publication to the answer of the next: at
    // least the gap between the two events.
    std::vector<std::chrono::steady_clock::time_point> sent, answered;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(std::chrono::steady_clock::now());
        ASSERT_EQ(200, publish(1, 20014, "0", ", \"n\": " + std::to_string(i)));
        answered.push_back(std::chrono::steady_clock::now());
        if (i < 2) std::this_thread::sleep_for(100ms);
    }
    std::string gaps;
    bool oneBurst = answered[2] - sent[0] < 1900ms;
    for (int i = 1; i < 3; ++i) {
        const auto gap = answered[i] - sent[i - 1];
        oneBurst = oneBurst && gap < 900ms;
        gaps += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()) + " ms ";
    }
    // Each answer's share of the burst; an answer that holds only what a
    // simulated controller raised meanwhile has none.
    std::vector<std::size_t> parts;
    std::vector<int> all;
    Received r = waiting.get();
    for (int polls = 0; polls < 6; ++polls) {
        EXPECT_EQ(200, r.status);
        if (r.status != 200 || r.location.empty()) break;
        c.next = r.location;
        std::size_t ours = 0;
        for (const json::Object& p : r.properties) {
            if (p.Has("n")) {
                all.push_back(static_cast<int>(static_cast<const json::Number&>(p["n"])));
                ++ours;
            } else if (all.empty()) {
                // An older event of a simulated controller that waits with
                // the burst is answered at its own time.
                oneBurst = false;
            }
        }
        if (ours != 0) parts.push_back(ours);
        if (all.size() >= 3) break;
        r = read(poll(c));
    }
    EXPECT_EQ(upTo(3), all) << "gaps between the publications at most " << gaps;
    if (oneBurst) {
        EXPECT_EQ(std::vector<std::size_t>{3}, parts) << "gaps between the publications at most " << gaps;
    }
    logout(c);
}

// Events every 0.5 s never settle: a poll is still answered once its
// oldest new event has waited the gap and a second more, with events, while
// the stream runs; the answers together hold every event once, in order.
TEST_F(EventSettling, EventsThatNeverSettleAreAnsweredWhileTheyComeAndNoneIsLost)
{
    Client c = login("opsadmin", "Adm1n-pass");
    std::atomic<bool> publishing{true};
    auto publisher = std::async(std::launch::async, [&publishing] {
        int published = 0;
        for (; published < 12; ++published) {
            publish(1, 20014, "0", ", \"n\": " + std::to_string(published));
            std::this_thread::sleep_for(500ms);
        }
        publishing = false;
        return published;
    });
    std::vector<int> got;
    int answersWhilePublishing = 0;
    int emptyWhilePublishing = 0;
    const auto take = [&](const Received& r) {
        EXPECT_EQ(200, r.status);
        if (!r.location.empty()) c.next = r.location;
        for (const json::Object& p : r.properties)
            if (p.Has("n")) got.push_back(static_cast<int>(static_cast<const json::Number&>(p["n"])));
        return r.properties.empty();
    };
    while (publishing) {
        const Received r = read(poll(c));
        const bool during = publishing;
        const bool empty = take(r);
        if (!during) break;
        ++answersWhilePublishing;
        if (empty) ++emptyWhilePublishing;
    }
    const int published = publisher.get();
    for (int i = 0; i < 3 && static_cast<int>(got.size()) < published; ++i) take(read(poll(c)));
    EXPECT_GE(answersWhilePublishing, 2);
    EXPECT_EQ(0, emptyWhilePublishing);
    EXPECT_EQ(upTo(published), got);
    logout(c);
}

// The stop ends the queue before the drain: polls that wait are answered
// at once, without events, and do not hold the stop.
TEST_F(EventSettling, AStopAnswersWaitingPollsWithinASecond)
{
    Client c = login("opsadmin", "Adm1n-pass");
    Client d = login("viewer", "V1ew-pass");
    struct Timed {
        Received got;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<std::future<Timed>> waiting;
    // The polls' own time is 4 s: one answered sooner after it was sent
    // was answered by the stop.
    const std::string waits = "start of event-subscription wait";
    const std::size_t waitsBefore = rig->log().count({waits});
    // Each poll's start names its mark, as the monitor's do theirs.
    std::map<std::string, std::size_t> starts;
    for (const Client* client : {&c, &d})
        ++starts["EventHandlerPl:getEvent:eventindex:'" + client->next.substr(client->next.rfind('/') + 1) + "'"];
    for (auto& start : starts) start.second += rig->log().count({start.first});
    const auto sent = std::chrono::steady_clock::now();
    for (Client* client : {&c, &d})
        waiting.push_back(std::async(std::launch::async, [client] {
            Timed t;
            t.got = read(poll(*client));
            t.at = std::chrono::steady_clock::now();
            return t;
        }));
    for (const auto& start : starts)
        ASSERT_TRUE(rig->log().waitForCount(start.first, start.second, 30s)) << "the polls did not begin";
    ASSERT_TRUE(rig->log().waitForCount(waits, waitsBefore + 2, 30s)) << "the polls did not begin to wait";
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(0, rig->stopServer(20s));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_LT(stopped - begin, 10s);
    for (auto& w : waiting) {
        const Timed t = w.get();
        EXPECT_EQ(200, t.got.status);
        EXPECT_TRUE(t.got.properties.empty());
        if (begin - sent < 3s) {
            EXPECT_LT(t.at - sent, 4s) << "the poll was answered at its own time, not by the stop";
        }
    }
}

// A thousand events published at once while ten clients wait: each client
// gets every one of them, once and in order, over as many polls as it takes.
TEST_F(EventBurst, TenWaitingPollsEachGetEveryEventOfAThousandOnce)
{
    const int events = 1000;
    std::vector<Client> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(login(i % 2 == 0 ? "opsadmin" : "viewer", i % 2 == 0 ? "Adm1n-pass" : "V1ew-pass"));
    // A poll's three seconds may pass without an event while a loaded
    // machine holds the publication back: until it has answered, an empty
    // answer ends no client's polling.
    std::atomic<bool> publishing{true};
    const auto stillComing = [&publishing] { return publishing.load(); };
    std::vector<std::future<std::vector<int>>> waiting;
    for (Client& c : clients)
        waiting.push_back(
            std::async(std::launch::async, [&c, events, stillComing] { return receive(c, events, stillComing); }));
    std::this_thread::sleep_for(300ms);
    // The publication answers once every event is queued: on a loaded
    // machine that takes longer than a plain request is given.
    const long published = publish(events, 20014, "0", std::string(), 120000);
    publishing = false;
    ASSERT_EQ(200, published);
    const std::vector<int> all = upTo(events);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> got = waiting[i].get();
        const auto differs = std::mismatch(got.begin(), got.end(), all.begin(), all.end()).first;
        EXPECT_EQ(all, got) << got.size() << " events received; the first out of place at "
                            << (differs - got.begin());
    }
    for (const Client& c : clients) logout(c);
}

// A client that logs in with event monitoring and then stops polling: the
// shipped queue of 2,048 events overflows, which is the client's own pace
// and no failure of the server. Its overflow is two lines, not one per
// dropped event, and its next poll is told that it missed some.
TEST_F(EventBurst, AClientThatStopsPollingOverflowsTheQueueInTwoLinesAndIsToldOnItsNextPoll)
{
    Client idle = login("viewer", "V1ew-pass");
    const std::size_t before = rig->log().lines().size();
    ASSERT_EQ(200, publish(2100, 20014, "0", std::string(), 120000));
    ASSERT_TRUE(rig->log().waitFor("has not polled for them", 10s));

    const Received got = read(poll(idle));
    EXPECT_EQ(200, got.status);
    const bool helper = std::any_of(got.properties.begin(), got.properties.end(), [](const json::Object& p) {
        return p.Has("typeId") && static_cast<int>(static_cast<const json::Number&>(p["typeId"])) == 20001 &&
               static_cast<const json::String&>(p["type"]).Value() == "HELPER";
    });
    EXPECT_TRUE(helper) << got.properties.size() << " events answered";
    ASSERT_TRUE(rig->log().waitFor("polls again: the full event queue dropped", 10s));

    const std::vector<std::string> lines = rig->log().lines();
    std::vector<std::string> overflow;
    for (std::size_t i = before; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_EQ(std::string::npos, line.find("dropping event")) << line;
        EXPECT_EQ(std::string::npos, line.find(" | Critical: ")) << line;
        if (line.find("EventQ") != std::string::npos && line.find(" | Debug: ") == std::string::npos &&
            line.find(" | Fn Entry: ") == std::string::npos)
            overflow.push_back(line);
    }
    // The idle client's two lines; the server's own monitor, were it slow
    // at that moment, would add its two.
    EXPECT_LE(overflow.size(), 4u);
    const auto named = std::find_if(overflow.begin(), overflow.end(), [](const std::string& line) {
        return line.find("has not polled for them") != std::string::npos && line.find("'viewer'") != std::string::npos;
    });
    ASSERT_NE(overflow.end(), named);
    EXPECT_NE(std::string::npos, named->find(" | Warning: ")) << *named;
    EXPECT_NE(std::string::npos, named->find("(2048 events)")) << *named;
    logout(idle);
}

// A session logs out while its poll waits for a burst to settle: the poll
// answers at once that the session has ended, as any request of an ended
// session is answered, and nothing is logged as lost.
TEST_F(EventPause, APollWhoseSessionLogsOutInItsPauseAnswersThatTheSessionEnded)
{
    Client c = login("opsadmin", "Adm1n-pass");
    const std::string base = rig->uriPrefix() + "/1.0/servers/0/eventMonitoring/";
    ASSERT_EQ(0u, c.next.find(base)) << c.next;
    const unsigned long mark = std::stoul(c.next.substr(base.size()));
    const std::size_t before = rig->log().lines().size();
    ASSERT_EQ(200, publish(3));
    // Polled as having received the first of the three, a mark no other
    // poll has, so that its start can be told in the log.
    const std::string line = "EventHandlerPl:getEvent:eventindex:'" + std::to_string(mark + 1) + "'";
    const std::size_t polls = rig->log().count({line});
    auto waiting = std::async(std::launch::async, [&] {
        return rig->request("GET", base + std::to_string(mark + 1), "", {c.cookie}, 60000);
    });
    ASSERT_TRUE(rig->log().waitForCount(line, polls + 1, 30s)) << "the poll did not begin";
    logout(c);
    const e2e::Response r = waiting.get();
    EXPECT_EQ(410, r.status) << r.body;
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = before; i < lines.size(); ++i)
        EXPECT_EQ(std::string::npos, lines[i].find(" | Critical: ")) << lines[i];
}

// Sessions end after 10 s without a request, the queue holds 40 events,
// and polls without events wait a minute: only the sessions' own clean-up
// finds an ended one soon.
const int kSessionSeconds = 10;
class EventExpiry : public e2e::LoggedInTest<EventExpiry> {
public:
    static constexpr const char* NAME = "eventexpiry";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        for (const std::string& line :
             {std::string("event_grouping_time_gap = 0"), std::string("max_event_response_time = 60"),
              "session_timeout = " + std::to_string(kSessionSeconds),
              "event_queue_size_threshold = " + std::to_string(kQueueLimit)})
            options.config.push_back(line);
    }
};

// A client that stops polling overflows the queue, and its session then
// expires while no event comes that would have the monitor poll: the hub
// lets go of it as the session ends, with the Warning that closes its
// overflow, not at a clean-up a whole time-out later (nor only once the
// server stops).
TEST_F(EventExpiry, AnExpiredSessionsQueueIsReleasedWithItsWarningWhenItExpires)
{
    // Logged in right after a clean-up pass, once the suite's own sessions
    // have ended, so that a clean-up only every time-out would find the
    // session ended almost a time-out late.
    const std::string pass = "time to cleanup unused sessions";
    ASSERT_TRUE(rig->log().waitForCount(pass, rig->log().count({pass}) + 2, std::chrono::seconds(3 * kSessionSeconds)));
    const auto loggedIn = std::chrono::steady_clock::now();
    const e2e::EventClient idle = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const std::string closing = "a session of user 'viewer' has ended: the full event queue dropped";
    const std::size_t closed = rig->log().count({closing});
    for (int i = 0; i < kQueueLimit + 10; ++i) ASSERT_EQ(sim("event 1 251").rfind("ok ", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_TRUE(rig->log().waitFor("a session of user 'viewer' has not polled for them", 10s));
    ASSERT_EQ(sim("events hold"), "ok");
    struct Release {
        ~Release() { sim("events release"); }
    } release;
    const auto expired = loggedIn + std::chrono::seconds(kSessionSeconds);
    ASSERT_TRUE(rig->log().waitForCount(closing, closed + 1,
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                            expired + std::chrono::seconds(kSessionSeconds / 2) -
                                            std::chrono::steady_clock::now())))
        << "the expired session's overflow was not closed as it expired";
    EXPECT_EQ(410, rig->request("GET", idle.next, "", {idle.cookie}).status);
}

}  // namespace
