// Waiting event polls: the library commands their answers cost, counted in
// the simulator's trace (the command layer's breathing time after an event
// is taken once for all the polls that answer it, not once per poll), and
// several programs polling under one session: without logins the one bypass
// session, or one logged-in session.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Operations.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

class EventPolls : public e2e::LoggedInTest<EventPolls> {
public:
    static constexpr const char* NAME = "eventpolls";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_event_response_time = 20");
    }

protected:
    using Client = e2e::EventClient;

    static Client eventClient(const std::string& user, const std::string& password)
    {
        return e2e::eventLogin(*rig, user, password);
    }

    // The type ids of one poll's answer; the client follows its address.
    static std::vector<int> pollOnce(Client& c)
    {
        std::vector<int> types;
        for (const json::Object& e : e2e::pollEvents(*rig, c, 30000)) types.push_back(e2e::eventNumber(e, "typeId"));
        return types;
    }

    // The breaths the IT controller took: it refuses one of the breathing
    // time's reads (type 4, command 0), so the command layer keeps no answer
    // of it and each breath sends it again.
    static int breaths()
    {
        std::ifstream in(*folder + "/trace.txt");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("vorlexit 4/0 ", 0) == 0) ++n;
        return n;
    }

    // Waits (at most 5 s) until the trace holds at least n breaths, then
    // lets late ones come: a poll answered without a breath of its own may
    // arrive before the poll that takes it has sent its reads.
    static int breathsOnceAtLeast(int n)
    {
        for (int i = 0; i < 250 && breaths() < n; ++i) usleep(20 * 1000);
        std::this_thread::sleep_for(300ms);
        return breaths();
    }
};

TEST_F(EventPolls, TheBreathingTimeAfterAnEventIsTakenOnceForAllWaitingPolls)
{
    std::vector<Client> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(i % 2 == 0 ? eventClient("opsadmin", "Adm1n-pass") : eventClient("viewer", "V1ew-pass"));
    // Each event (two of the IT controller's drives changing state, one
    // after the other) reaches every client, and the trace then holds one
    // breath more.
    int expected = 0;
    for (const char* event : {"event 2 114 id=2", "event 2 114 id=3"}) {
        SCOPED_TRACE(event);
        std::vector<std::future<std::vector<int>>> waiting;
        for (Client& c : clients) waiting.push_back(std::async(std::launch::async, [&c] { return pollOnce(c); }));
        std::this_thread::sleep_for(300ms);
        if (expected == 0) sim("trace clear");
        ASSERT_EQ(0u, sim(event).rfind("ok", 0));
        for (auto& w : waiting) EXPECT_EQ(std::vector<int>{114}, w.get());
        ++expected;
        EXPECT_EQ(expected, breathsOnceAtLeast(expected));
    }
}

// The breathing time is the older command layer's: a Gen8 controller's
// event has no older controller of the same number breathe. Here a third
// Gen8 controller, gen8/2, stands beside the IT controller gen7/2.
class Gen8EventBreaths : public e2e::LoggedInTest<Gen8EventBreaths> {
public:
    static constexpr const char* NAME = "gen8eventbreaths";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        nlohmann::json topology = nlohmann::json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        nlohmann::json third = topology["controllers"][5];
        third["serial"] = "SIMG80003";
        third["sasAddress"] = "0x5000000000001001";
        third["pci"]["bus"] = 40;
        topology["controllers"].push_back(third);
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
        options.config.push_back("event_grouping_time_gap = 0");
    }
};

TEST_F(Gen8EventBreaths, AGen8ControllersEventHasNoOlderControllerOfItsNumberBreathe)
{
    const std::vector<std::string> breath = {"Fn Entry: updateCachedDataInBreathingTime"};
    e2e::EventClient client = e2e::eventLogin(*rig, "opsadmin", "Adm1n-pass");
    const std::size_t before = rig->log().count(breath);
    ASSERT_EQ(0u, sim("event 7 14").rfind("ok", 0));
    // The poll that brings gen8/2's event names the hub's number past it.
    bool arrived = false;
    for (int polls = 0; polls < 20 && !arrived; ++polls)
        for (const json::Object& e : e2e::pollEvents(*rig, client, 30000))
            arrived = arrived || e2e::controllerOf(e) == "gen8/2";
    ASSERT_TRUE(arrived);
    const std::size_t slash = client.next.rfind('/');
    ASSERT_NE(slash, std::string::npos);
    const long past = std::stol(client.next.substr(slash + 1));
    // The server's own monitor has been answered that far (its next poll
    // asks past it), and so has asked for whatever breath it takes.
    const std::string next = "EventCPl:PopEvts - Next event subscription ";
    const auto monitorPast = [&] {
        for (const std::string& line : rig->log().lines()) {
            const std::size_t at = line.find(next);
            if (at == std::string::npos) continue;
            const std::size_t number = line.find_last_of('/');
            if (number != std::string::npos && number > at && std::atol(line.c_str() + number + 1) >= past)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(e2e::eventually(monitorPast));
    // The IT controller's own event: its one breath (on the lane a breath
    // for gen7/2 would have taken before it), and no other.
    ASSERT_EQ(0u, sim("event 2 114 id=2").rfind("ok", 0));
    ASSERT_TRUE(rig->log().waitForMore(breath, before, 30s, [] { return true; }));
    // Late breaths are let come, as above: one taken for the Gen8 event
    // would run first on that lane, so the grace can only miss a fault,
    // never fail a sound server.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(before + 1, rig->log().count(breath));
}

// The indexes of the test plugin's events in one poll's answer, and the
// next poll's address.
struct Answer {
    std::vector<int> indexes;
    std::size_t events = 0;  // every event of the answer, indexed or not
    std::string location;
};

Answer pollAt(e2e::ServerRig& rig, const std::string& path, const std::string& cookie)
{
    const e2e::Response r =
        rig.request("GET", path, "", cookie.empty() ? std::vector<std::string>{} : std::vector<std::string>{cookie},
                    30000);
    EXPECT_EQ(200, r.status) << r.body;
    Answer a;
    auto location = r.headers.find("location");
    if (location != r.headers.end()) a.location = location->second;
    const json::Object body = e2e::bodyOf(r);
    if (!body.Has("values")) return a;
    for (const auto& v : static_cast<const json::Array&>(body["values"])) {
        const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
        ++a.events;
        if (p.Has("index")) a.indexes.push_back(static_cast<int>(static_cast<const json::Number&>(p["index"])));
    }
    return a;
}

// Follows the answers from the path until n published events came or an
// answer brought no event at all (one with only the simulated controllers'
// events goes on); the next poll's path in `next`.
std::vector<int> receiveFrom(e2e::ServerRig& rig, std::string path, std::size_t n, std::string& next,
                             const std::string& cookie)
{
    std::vector<int> all;
    while (all.size() < n) {
        const Answer a = pollAt(rig, path, cookie);
        if (a.location.empty()) break;
        path = a.location;
        all.insert(all.end(), a.indexes.begin(), a.indexes.end());
        if (a.events == 0) break;
    }
    next = path;
    return all;
}

// Publishes n events of the test plugin, indexed from 0.
int publish(e2e::ServerRig& rig, int n)
{
    const std::string events = "{\"count\": " + std::to_string(n) +
                               ", \"event\": {\"self\": {\"uri\": \"/e\"}, \"properties\": {\"typeId\": 20014, "
                               "\"systemId\": \"0\"}, \"uris\": {}}}";
    return rig.request("PUT", rig.uriPrefix() + "/1.0/e2e/events", events).status;
}

std::vector<int> indexesUpTo(int n)
{
    std::vector<int> all;
    for (int i = 0; i < n; ++i) all.push_back(i);
    return all;
}

// Without logins, every program polls under the one bypass session.
class BypassEventPolls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        e2e::RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
        options.config = {"bypass_authentication = true", "event_grouping_time_gap = 0", "max_event_response_time = 2"};
        rig = new e2e::ServerRig(options);
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }

    static Answer poll(const std::string& path) { return pollAt(*rig, path, ""); }
    static std::vector<int> receive(const std::string& path, std::size_t n, std::string& next)
    {
        return receiveFrom(*rig, path, n, next, "");
    }

    static e2e::ServerRig* rig;
};

e2e::ServerRig* BypassEventPolls::rig = nullptr;

TEST_F(BypassEventPolls, ASlowerProgramStillGetsTheEventsAQuickerOneHasMovedPast)
{
    // An idle poll names the newest event so far: both programs start there.
    const std::string start = poll(rig->uriPrefix() + "/1.0/servers/0/eventMonitoring/2147483647").location;
    ASSERT_FALSE(start.empty());
    std::string quickNext;
    auto quick = std::async(std::launch::async, [&] { return receive(start, 3, quickNext); });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(200, publish(*rig, 3));
    ASSERT_EQ((std::vector<int>{0, 1, 2}), quick.get());
    // The monitor takes them too; then the quicker program's next poll
    // moves the session's mark past them while the slower one is away.
    std::this_thread::sleep_for(500ms);
    auto quickAgain = std::async(std::launch::async, [&] { return poll(quickNext); });
    std::this_thread::sleep_for(300ms);
    std::string slowNext;
    EXPECT_EQ((std::vector<int>{0, 1, 2}), receive(start, 3, slowNext));
    EXPECT_EQ(quickNext, slowNext);
    EXPECT_TRUE(quickAgain.get().indexes.empty());
}

// Several programs polling under one logged-in session that asked for
// events at its login: the session's mark is where its latest poll stands.
class SharedSessionEventPolls : public e2e::LoggedInTest<SharedSessionEventPolls> {
public:
    static constexpr const char* NAME = "sharedeventpolls";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_event_response_time = 2");
    }

protected:
    // The poll address of a session answer ("uris"."eventMonitoring").
    static std::string pollAddress(const e2e::Response& r)
    {
        EXPECT_EQ(200, r.status) << r.body;
        const json::Object value = static_cast<const json::Object&>(e2e::bodyOf(r)["value"]);
        const json::Object uris = static_cast<const json::Object&>(value["uris"]);
        return uris.Has("eventMonitoring") ? static_cast<const json::String&>(uris["eventMonitoring"]).Value()
                                           : std::string();
    }
    // A new session that asked for events at its login: its cookie header,
    // and its first poll address in `start`.
    static std::string eventSession(std::string& start)
    {
        const e2e::Response login =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login",
                         e2e::loginBody("opsadmin", "Adm1n-pass", ", \"isEventMonitoringEnabled\": true"));
        start = pollAddress(login);
        return e2e::cookieHeader(login);
    }
};

TEST_F(SharedSessionEventPolls, ASlowerProgramGetsEveryEventOfABurstOnceWhileTheQuickerOnesPollOn)
{
    std::string start;
    const std::string cookie = eventSession(start);
    ASSERT_FALSE(start.empty());

    // Three programs wait from the session's first address, as long polls
    // do, and each takes a first event.
    const int programs = 3;
    std::vector<std::string> next(programs);
    std::vector<std::future<std::vector<int>>> waiting;
    for (int i = 0; i < programs; ++i)
        waiting.push_back(
            std::async(std::launch::async, [&, i] { return receiveFrom(*rig, start, 1, next[i], cookie); }));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(200, publish(*rig, 1));
    for (auto& w : waiting) ASSERT_EQ(std::vector<int>{0}, w.get());

    // The last one is away while a burst comes: the quicker ones take it
    // all, the monitor too, and their next polls move the session's mark
    // past it.
    const int burst = 40;
    waiting.clear();
    for (int i = 0; i + 1 < programs; ++i)
        waiting.push_back(
            std::async(std::launch::async, [&, i] { return receiveFrom(*rig, next[i], burst, next[i], cookie); }));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(200, publish(*rig, burst));
    for (auto& w : waiting) EXPECT_EQ(indexesUpTo(burst), w.get());
    std::this_thread::sleep_for(500ms);
    std::vector<std::future<Answer>> onward;
    for (int i = 0; i + 1 < programs; ++i)
        onward.push_back(std::async(std::launch::async, [&, i] { return pollAt(*rig, next[i], cookie); }));
    std::this_thread::sleep_for(300ms);

    std::string slowNext;
    EXPECT_EQ(indexesUpTo(burst), receiveFrom(*rig, next[programs - 1], burst, slowNext, cookie));
    EXPECT_EQ(next[0], slowNext);
    for (auto& o : onward) EXPECT_TRUE(o.get().indexes.empty());
}

TEST_F(SharedSessionEventPolls, AProgramJoiningASessionGetsWhatCameAfterTheAddressItWasGiven)
{
    std::string start;
    const std::string cookie = eventSession(start);
    ASSERT_FALSE(start.empty());
    std::string first;
    auto waiting = std::async(std::launch::async, [&] { return receiveFrom(*rig, start, 1, first, cookie); });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(200, publish(*rig, 1));
    ASSERT_EQ(std::vector<int>{0}, waiting.get());
    // The first program waits again; a second one asks the session for its
    // address, and before it polls, the first takes three events and polls
    // on past them once the monitor has them too.
    auto onward = std::async(std::launch::async, [&] { return receiveFrom(*rig, first, 3, first, cookie); });
    std::this_thread::sleep_for(300ms);
    const std::string joined =
        pollAddress(rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/session", "", {cookie}));
    ASSERT_FALSE(joined.empty());
    ASSERT_EQ(200, publish(*rig, 3));
    ASSERT_EQ((std::vector<int>{0, 1, 2}), onward.get());
    std::this_thread::sleep_for(500ms);
    auto past = std::async(std::launch::async, [&] { return pollAt(*rig, first, cookie); });
    std::this_thread::sleep_for(300ms);

    std::string next;
    EXPECT_EQ((std::vector<int>{0, 1, 2}), receiveFrom(*rig, joined, 3, next, cookie));
    EXPECT_EQ(first, next);
    EXPECT_TRUE(past.get().indexes.empty());
}

}  // namespace
