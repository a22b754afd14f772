// The event hub's in-process routes and the answers of its long poll, run
// on the hub's plugin directly: what each route refuses, how marks and the
// first poll address come about, and how an answer is selected, filtered,
// flagged and shaped. The long poll's own steps (its wait, its ids, the
// shutdown) run in a child process with settings of their own; settling
// is shown end to end.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ChildExpect.h"
#include "ChildProcess.h"
#include "EventHubState.h"
#include "FakeCommand.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/SessionManager.h"

namespace plugins {

// Lets a test number events where a long-running server numbers them.
class EventNumbering {
public:
    static void continueAfter(std::uint64_t number)
    {
        utils::Lock lock(&TovrinEvent::m_LastEventSequenceNumberMutex(), false);
        TovrinEvent::m_LastEventSequenceNumber = number;
    }
};

}  // namespace plugins

using http::RestApi;
using plugins::EventHandlerPlugin;
using plugins::EventQ;
using plugins::TovrinEvent;

namespace {

const std::string kPrefix = "/orvane/storage/qx/api";

class EventHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        m_proxy = new plugins::EventHandlerPluginProxy(launcher::PluginManager::get_instance());
        std::string type = "HOST";
        m_session =
            launcher::SessionManager::get_instance()->createExternalSession("u", "u", utils::System::FULL_ACCESS, type,
                                                                            "0");
        EventHandlerPlugin::addUserToClientMap(http::SessionID(m_session));
    }
    void TearDown() override
    {
        reset();
        launcher::SessionManager::get_instance()->deleteSession(http::SessionID(m_session));
        delete m_proxy;
    }

    static void reset() { clearEventHub(); }

    // A controller event as the producer publishes it.
    static json::Object event(int typeId, const std::string& systemId = "0", bool boot = false)
    {
        json::Object properties;
        properties["typeId"] = typeId;
        properties["controllerId"] = 3;
        properties["systemId"] = systemId;
        properties["argType"] = 18;
        properties["slotNumber"] = 3;
        properties["EPD"] = 1;
        properties["message"] = "as described";
        properties["isUseForUpdate"] = false;
        properties["isDuringBoot"] = boot;
        properties["parameters"] = json::Array();
        json::Object self;
        self["uri"] = "/e/" + std::to_string(typeId);
        json::Object body;
        body["self"] = self;
        body["properties"] = properties;
        body["uris"] = json::Object();
        return body;
    }

    // Publishes and answers the sequence number given.
    static unsigned long publish(const json::Object& e)
    {
        EventQ::get_instance()->addEvent(e);
        return TovrinEvent::getLastEventSequenceNumber();
    }

    struct Answer {
        int status;
        json::Object body;
        std::string location;
    };

    Answer send(unsigned long start, unsigned long end, const std::string& server, std::string session = std::string())
    {
        if (session.empty()) session = m_session;
        FakeCommand command(RestApi::GET, "/1.0/servers/" + server + "/eventmonitoring/0", session);
        EventHandlerPlugin hub(&command, m_proxy);
        Answer a;
        const utils::DateTime now;
        a.status = hub.sendEvents(now, start, end, json::Object(), a.body, server);
        a.location = command.responseHeader("Location");
        return a;
    }

    // Runs one in-process (or, with cloned false, client) request.
    Answer route(RestApi::RestVerb_ verb, const std::string& path, const std::string& body, bool cloned = true,
                 const std::string& session = std::string())
    {
        FakeCommand command(verb, path, session);
        command.setCloned(cloned);
        json::Object request;
        if (!body.empty()) json::Reader::Read(request, body);
        EventHandlerPlugin hub(&command, m_proxy);
        Answer a;
        a.status = m_proxy->serve(hub, *command.getRestApi(), request, a.body);
        return a;
    }

    static std::vector<int> types(const json::Object& body)
    {
        std::vector<int> found;
        for (const auto& v : static_cast<const json::Array&>(body["values"]))
            found.push_back(static_cast<int>(static_cast<const json::Number&>(
                static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"])["typeId"])));
        return found;
    }
    static std::vector<bool> flags(const json::Object& body)
    {
        std::vector<bool> found;
        for (const auto& v : static_cast<const json::Array&>(body["values"]))
            found.push_back(static_cast<const json::Boolean&>(
                static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"])["isUseForUpdate"]));
        return found;
    }
    static int count(const json::Object& body)
    {
        return static_cast<int>(static_cast<const json::Number&>(body["count"]).Value());
    }

    struct Polled {
        int status;
        json::Object body;
        std::string location;
        std::chrono::milliseconds took;
    };

    // One long poll of the fixture's session, as the route calls it.
    Polled poll(const std::string& eventId, const std::string& server = "0")
    {
        FakeCommand command(RestApi::GET, "/1.0/servers/" + server + "/eventmonitoring/" + eventId, m_session);
        EventHandlerPlugin hub(&command, m_proxy);
        Polled p;
        const auto start = std::chrono::steady_clock::now();
        p.status = hub.getEvent({{"{server_id}", server}, {"{event_id}", eventId}}, json::Object(), p.body);
        p.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        p.location = command.responseHeader("Location");
        return p;
    }

    // Answers with events need the command layer: the binder tests' stand-in
    // serves as it.
    static bool installCommandLayer()
    {
        void* library = dlopen(ZALTRA_BINARY_DIR "/tests/fakes/libfake_ctlstore_entry_points.so", RTLD_NOW);
        if (library == nullptr) return false;
        launcher::PluginManager::get_instance()->addLibPtrToList(100, library);
        return true;
    }

    static std::string pollLocation(unsigned long mark)
    {
        return kPrefix + "/1.0/servers/0/eventMonitoring/" + std::to_string(mark);
    }

    plugins::EventHandlerPluginProxy* m_proxy = nullptr;
    std::string m_session;
};

// Halves of the tests that need settings of their own, run by their parent
// in a child process.
class EventHubChild : public EventHub {};

TEST_F(EventHub, InProcessRoutesRefuseClientsAndMalformedBodies)
{
    const struct {
        const char* name;
        RestApi::RestVerb_ verb;
        const char* path;
        std::string body;
        bool cloned;
        int status;
    } cases[] = {
        {"publish from a client", RestApi::PUT, "/1.0/event_", "{\"event\": {}}", false, 400},
        {"event an array", RestApi::PUT, "/1.0/event_", "{\"event\": []}", true, 400},
        {"event a text", RestApi::PUT, "/1.0/event_", "{\"event\": \"x\"}", true, 400},
        {"no event", RestApi::PUT, "/1.0/event_", "{\"other\": {}}", true, 400},
        {"event", RestApi::PUT, "/1.0/event_", "{\"event\": {\"typeId\": 1}}", true, 200},
        {"register from a client", RestApi::POST, "/1.0/user_", "{\"sessionid\": \"a\"}", false, 400},
        {"session id a number", RestApi::POST, "/1.0/user_", "{\"sessionid\": 5}", true, 400},
        {"address from a client", RestApi::GET, "/1.0/nexteventsubscriptionuri_",
         "{\"sessionid\": \"a\", \"systemId\": \"0\"}", false, 400},
        {"address without server", RestApi::GET, "/1.0/nexteventsubscriptionuri_", "{\"sessionid\": \"a\"}", true, 400},
        {"unregister without cookie", RestApi::DELETE, "/1.0/user_", "", true, 400},
        {"history", RestApi::GET, "/1.0/controller/gen7/4/eventhistory", "", false, 404},
    };
    for (const auto& c : cases) {
        const Answer a = route(c.verb, c.path, c.body, c.cloned);
        EXPECT_EQ(c.status, a.status) << c.name;
        EXPECT_TRUE(a.body.Empty()) << c.name;
    }
}

TEST_F(EventHub, RegistrationKeepsTheFirstMarkAndTheAddressNamesIt)
{
    const std::string other = "6f1c1e7a-0000-4000-8000-000000000001";
    const std::string ask = "{\"sessionid\": \"" + other + "\", \"systemId\": \"AbC\"}";
    EXPECT_EQ(404, route(RestApi::GET, "/1.0/nexteventsubscriptionuri_", ask).status);

    publish(event(1));
    const unsigned long newest = publish(event(2));
    EXPECT_EQ(200, route(RestApi::POST, "/1.0/user_", "{\"sessionid\": \"" + other + "\"}").status);
    publish(event(3));
    EXPECT_EQ(200, route(RestApi::POST, "/1.0/user_", "{\"sessionid\": \"" + other + "\"}").status);

    const Answer a = route(RestApi::GET, "/1.0/nexteventsubscriptionuri_", ask);
    EXPECT_EQ(200, a.status);
    EXPECT_EQ(kPrefix + "/1.0/servers/AbC/eventMonitoring/" + std::to_string(newest),
              static_cast<const json::String&>(a.body["lastProcessedEvent"]).Value());

    // A server id that looks like the placeholder is written as it is.
    const Answer odd = route(RestApi::GET, "/1.0/nexteventsubscriptionuri_",
                             "{\"sessionid\": \"" + other + "\", \"systemId\": \"{server_id}\"}");
    EXPECT_EQ(kPrefix + "/1.0/servers/{server_id}/eventMonitoring/" + std::to_string(newest),
              static_cast<const json::String&>(odd.body["lastProcessedEvent"]).Value());

    EXPECT_EQ(200, route(RestApi::DELETE, "/1.0/user_", "", true, other).status);
    EXPECT_EQ(404, route(RestApi::DELETE, "/1.0/user_", "", true, other).status);
}

TEST_F(EventHub, AnAnswerCarriesTheRangeOfItsServerWithoutTheInternalMembers)
{
    const unsigned long first = publish(event(10, "0"));
    publish(event(11, "srv-a"));
    publish(event(12, "SRV-A"));
    publish(event(13, "srv-b"));
    publish(event(20010, "0"));
    const unsigned long last = publish(event(14, "srv-a"));

    const struct {
        const char* server;
        unsigned long start;
        std::vector<int> types;
    } cases[] = {
        {"srv-a", first, {10, 11, 12, 20010, 14}},
        {"SRV-b", first, {10, 13, 20010}},
        {"srv-a", first + 2, {12, 20010, 14}},
    };
    // The monitor's own session sees every server.
    const std::string monitor = launcher::PluginManager::get_instance()->getSpecialSessionID();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        const Answer a = send(c.start, last, c.server, monitor);
        EXPECT_EQ(200, a.status);
        EXPECT_EQ(c.types, types(a.body));
        EXPECT_EQ(static_cast<int>(c.types.size()), count(a.body));
        EXPECT_EQ(kPrefix + "/1.0/servers/" + c.server + "/eventMonitoring/" + std::to_string(last), a.location);
    }

    const Answer a = send(first, first, "srv-a");
    const json::Object& value = static_cast<const json::Array&>(a.body["values"])[0];
    std::vector<std::string> members;
    for (const auto& m : value) members.push_back(m.name);
    EXPECT_EQ((std::vector<std::string>{"self", "properties", "uris"}), members);
    const json::Object& properties = value["properties"];
    for (const char* gone : {"argType", "slotNumber", "EPD"}) EXPECT_FALSE(properties.Has(gone)) << gone;
    // Messages in the description form stay; the parameters show the
    // controller.
    EXPECT_EQ("as described", static_cast<const json::String&>(properties["message"]).Value());
    EXPECT_EQ("[\n\t\"3\"\n]", json::Writer::ToString(properties["parameters"]));
}

TEST_F(EventHub, PollingEveryServerShowsOnlyTheServersOfTheSession)
{
    const unsigned long first = publish(event(10, "0"));
    publish(event(11, "elsewhere"));
    const unsigned long last = publish(event(12, "0"));
    EXPECT_EQ((std::vector<int>{10, 12}), types(send(first, last, "0").body));
}

TEST(EventHubVisibility, SessionsSeeTheirServersWhateverTheCaseAndTheLocalServerUnderEitherId)
{
    const childtest::Result child = childtest::runChild("EventHubChild.DISABLED_Visibility", {});
    EXPECT_CHILD_PASSED(child);
    // Events of other servers are expected: dropping them is no error.
    EXPECT_EQ(std::string::npos, child.log.find("Invalid session id sent for the requested server")) << child.log;
}

TEST_F(EventHubChild, DISABLED_Visibility)
{
    CHILD_SKIP_IN_PARENT();
    std::string host;
    utils::System::get_instance()->getHostName(host);
    ASSERT_FALSE(host.empty());
    std::string upperHost = host;
    for (char& ch : upperHost) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    const unsigned long first = publish(event(1, "0"));
    publish(event(2, "host1"));
    publish(event(3, "HOST1"));
    publish(event(4, upperHost));
    const unsigned long last = publish(event(5, "elsewhere"));

    std::string type = "HOST";
    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    const std::string named = sessions->createExternalSession("u", "u", utils::System::FULL_ACCESS, type, "Host1");
    const struct {
        const char* name;
        std::string session;
        std::string polled;
        std::vector<int> types;
    } cases[] = {
        {"logged in to Host1, every server", named, "0", {1, 2, 3}},
        {"logged in to Host1, polling host1", named, "host1", {1, 2, 3}},
        {"the local server, every server", m_session, "0", {1, 4}},
        {"the local server, by its host name", m_session, host, {1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.types, types(send(first, last, c.polled, c.session).body));
    }
    sessions->deleteSession(http::SessionID(named));
}

TEST_F(EventHub, BurstsAreFlaggedForRefreshAndSummarisedByAGroupEvent)
{
    const unsigned int burst = launcher::Preferences::get_instance()->get_max_events_client_handle();
    const struct {
        const char* name;
        unsigned int events;
        bool lastDuringBoot;
        int count;
        bool grouped;
    } cases[] = {
        {"below the limit", burst - 1, false, static_cast<int>(burst) - 1, false},
        {"at the limit", burst, false, static_cast<int>(burst) + 1, true},
        {"last during boot", burst, true, static_cast<int>(burst), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        EventHandlerPlugin::addUserToClientMap(http::SessionID(m_session));
        unsigned long first = 0;
        unsigned long last = 0;
        for (unsigned int i = 0; i < c.events; ++i) {
            // Type 46 is always flagged; 47 only by its producer.
            json::Object e = event(i % 2 == 0 ? 46 : 47, "0", c.lastDuringBoot && i + 1 == c.events);
            static_cast<json::Object&>(e["properties"])["isUseForUpdate"] = true;
            last = publish(e);
            if (first == 0) first = last;
        }
        const Answer a = send(first, last, "0");
        EXPECT_EQ(c.count, count(a.body));
        const std::vector<int> t = types(a.body);
        const std::vector<bool> f = flags(a.body);
        EXPECT_EQ(c.grouped, !t.empty() && t.back() == 20001);
        for (std::size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(t[i] == 46 || t[i] == 20001 || (t[i] == 47 && c.events < burst), f[i]) << i;
    }

    json::Object group;
    EventHandlerPlugin::getGroupEvent(20001, 255, json::Array(), group, "0");
    const json::Object& body = group["event"];
    EXPECT_EQ(kPrefix + "/1.0/servers/0/controllers/gen8/255/events/20001",
              static_cast<const json::String&>(static_cast<const json::Object&>(body["self"])["uri"]).Value());
    EXPECT_EQ(kPrefix + "/1.0/servers/0/controllers/gen8/255",
              static_cast<const json::String&>(static_cast<const json::Object&>(body["uris"])["controller"]).Value());
}

TEST_F(EventHub, AGroupingFlagsOnlyJobAndHelperEventsUntilItEnds)
{
    const unsigned long a = publish(event(20013));
    const unsigned long b = publish(event(20012));
    const unsigned long c = publish(event(46));
    const unsigned long d = publish(event(20014));
    EXPECT_EQ((std::vector<bool>{true, true, false, true}), flags(send(a, d, "0").body));
    EXPECT_TRUE(EventHandlerPlugin::bGroupEvtInitiated);
    EXPECT_EQ((std::vector<bool>{false}), flags(send(c, c, "0").body));
    (void)b;

    const unsigned long e = publish(event(20012));
    const unsigned long f = publish(event(20013));
    EXPECT_EQ((std::vector<bool>{true, true}), flags(send(e, f, "0").body));
    EXPECT_FALSE(EventHandlerPlugin::bGroupEvtInitiated);
}

TEST_F(EventHub, APollNeedsACookieAndAServer)
{
    FakeCommand anonymous(RestApi::GET, "/1.0/servers/0/eventmonitoring/0");
    EventHandlerPlugin hub(&anonymous, m_proxy);
    json::Object response;
    EXPECT_EQ(400, hub.getEvent({{"{server_id}", "0"}, {"{event_id}", "0"}}, json::Object(), response));
    EXPECT_TRUE(response.Empty());

    FakeCommand client(RestApi::GET, "/1.0/servers/0/eventmonitoring/0", m_session);
    EventHandlerPlugin polled(&client, m_proxy);
    EXPECT_EQ(400, polled.getEvent({{"{server_id}", ""}, {"{event_id}", "0"}}, json::Object(), response));
    EXPECT_NE(std::string::npos, json::Writer::ToString(response).find("Schema validation error"));
}

// Polls answer at once here ("event_grouping_time_gap" 0) and wait at
// most 4 s for a first event.
const std::map<std::string, std::string> kPollSettings = {{"max_event_response_time", "4"},
                                                          {"event_grouping_time_gap", "0"}};

TEST(EventHubPolls, ShutdownEndsWaitingAndLatePollsAtOnceAndWakeUpsWithoutEventsWaitOn)
{
    const childtest::Result child = childtest::runChild("EventHubChild.DISABLED_Shutdown", kPollSettings);
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(std::string::npos, child.log.find("lost event")) << child.log;
}

TEST_F(EventHubChild, DISABLED_Shutdown)
{
    CHILD_SKIP_IN_PARENT();
    ASSERT_TRUE(installCommandLayer());
    EventQ* queue = EventQ::get_instance();
    const std::string newest = std::to_string(publish(event(46)));

    // A wake-up without a new event (as the condition may give) waits on;
    // the event published after it is answered.
    auto waiting = std::async(std::launch::async, [&] { return poll(newest); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    queue->m_NewEventCondition.notifyAll();
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(500)));
    const unsigned long next = publish(event(47));
    const Polled woken = waiting.get();
    EXPECT_EQ(200, woken.status);
    EXPECT_EQ((std::vector<int>{47}), types(woken.body));
    EXPECT_EQ(pollLocation(next), woken.location);

    // The queue's shutdown ends a waiting poll, and a poll that comes to its
    // wait afterwards does not wait at all: both without events.
    waiting = std::async(std::launch::async, [&] { return poll(std::to_string(next)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    queue->shutdown();
    for (const Polled& p : {waiting.get(), poll(std::to_string(next))}) {
        EXPECT_EQ(200, p.status);
        EXPECT_EQ(0, count(p.body));
        EXPECT_EQ(pollLocation(next), p.location);
        EXPECT_LT(p.took, std::chrono::seconds(1));
    }

    // The hub's shutdown wakes a waiting poll, which has nothing to answer.
    queue->m_Terminate = false;
    waiting = std::async(std::launch::async, [&] { return poll(std::to_string(next)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_proxy->shutdown();
    for (const Polled& p : {waiting.get(), poll(std::to_string(next))}) {
        EXPECT_EQ(410, p.status);
        EXPECT_LT(p.took, std::chrono::seconds(1));
    }
}

// A poll that waits for a burst to settle answers once half the queue's
// threshold waits beyond its mark, long before the grouping gap; below
// that it waits for the gap.
TEST(EventHubPolls, APausingPollAnswersOnceHalfTheQueuesThresholdWaitsBeyondItsMark)
{
    const childtest::Result child =
        childtest::runChild("EventHubChild.DISABLED_FillingQueue", {{"max_event_response_time", "300"},
                                                                    {"event_grouping_time_gap", "120"},
                                                                    {"event_queue_size_threshold", "8"}});
    EXPECT_CHILD_PASSED(child);
}

TEST_F(EventHubChild, DISABLED_FillingQueue)
{
    CHILD_SKIP_IN_PARENT();
    ASSERT_TRUE(installCommandLayer());
    const unsigned long mark = publish(event(1));
    auto waiting = std::async(std::launch::async, [&] { return poll(std::to_string(mark)); });
    for (int type : {2, 3, 4}) publish(event(type));
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(500)))
        << "three events, below half the threshold, did not wait for the gap";
    const unsigned long last = publish(event(5));
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(60)))
        << "the fourth event did not end the pause";
    const Polled p = waiting.get();
    EXPECT_EQ(200, p.status);
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), types(p.body));
    EXPECT_EQ(pollLocation(last), p.location);
}

TEST(EventHubPolls, IdsAreUnsigned64BitMarks)
{
    const childtest::Result child = childtest::runChild("EventHubChild.DISABLED_Ids", kPollSettings);
    EXPECT_CHILD_PASSED(child);
}

TEST_F(EventHubChild, DISABLED_Ids)
{
    CHILD_SKIP_IN_PARENT();
    ASSERT_TRUE(installCommandLayer());
    // Numbers past 2^31, where a server that runs long enough gets to.
    plugins::EventNumbering::continueAfter(2147483646ul);
    const unsigned long a = publish(event(1));
    const unsigned long b = publish(event(2));
    const unsigned long c = publish(event(3));
    ASSERT_EQ(2147483649ul, c);

    const struct {
        const char* id;
        std::vector<int> types;
    } cases[] = {
        // Not a number, negative or beyond 64 bits: everything still queued.
        {"abc", {1, 2, 3}},
        {"-1", {1, 2, 3}},
        {"-2147483648", {1, 2, 3}},
        {"18446744073709551616", {1, 2, 3}},
        {"99999999999999999999999", {1, 2, 3}},
        // Each poll acknowledges its mark, so the queue drops what it names.
        {"2147483647", {2, 3}},
        {"2147483648", {3}},
        {" +2147483648", {3}},
        {"2147483648xyz", {3}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        const Polled p = poll(k.id);
        EXPECT_EQ(200, p.status);
        EXPECT_EQ(k.types, types(p.body));
        EXPECT_EQ(pollLocation(c), p.location);
    }
    // The newest mark itself, or one beyond every event made, waits for the
    // next event and answers it.
    for (const std::string& id : {std::to_string(c), std::string("18446744073709551615")}) {
        SCOPED_TRACE(id);
        auto waiting = std::async(std::launch::async, [&] { return poll(id); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const unsigned long next = publish(event(9));
        const Polled p = waiting.get();
        EXPECT_EQ((std::vector<int>{9}), types(p.body));
        EXPECT_EQ(pollLocation(next), p.location);
    }
    EXPECT_EQ(a + 1, b);
}

TEST(EventHubPolls, BypassModeDeliversTheEventsAroundTheOldSentinel)
{
    std::map<std::string, std::string> settings = kPollSettings;
    settings["bypass_authentication"] = "true";
    const childtest::Result child = childtest::runChild("EventHubChild.DISABLED_BypassMarks", settings);
    EXPECT_CHILD_PASSED(child);
}

TEST_F(EventHubChild, DISABLED_BypassMarks)
{
    CHILD_SKIP_IN_PARENT();
    ASSERT_TRUE(installCommandLayer());
    for (const unsigned long mark : {65533ul, 65534ul, 65535ul}) {
        SCOPED_TRACE(mark);
        reset();
        EventHandlerPlugin::addUserToClientMap(http::SessionID(m_session));
        plugins::EventNumbering::continueAfter(mark);
        const unsigned long next = publish(event(46));
        const Polled p = poll(std::to_string(mark));
        EXPECT_EQ(200, p.status);
        EXPECT_EQ((std::vector<int>{46}), types(p.body));
        EXPECT_EQ(pollLocation(next), p.location);
    }
}

TEST(EventHubPolls, ASessionPolledBehindItsMarkKeepsYoungEventsForTheProgramBehind)
{
    const childtest::Result child = childtest::runChild("EventHubChild.DISABLED_BehindTheMark", kPollSettings);
    EXPECT_CHILD_PASSED(child);
}

TEST_F(EventHubChild, DISABLED_BehindTheMark)
{
    CHILD_SKIP_IN_PARENT();
    ASSERT_TRUE(installCommandLayer());
    const unsigned long a = publish(event(1));
    const unsigned long b = publish(event(2));
    publish(event(3));
    // One program alone: each poll acknowledges its mark, so the queue
    // drops what it names.
    EXPECT_EQ((std::vector<int>{3}), types(poll(std::to_string(b)).body));
    // A second program behind it under the same session misses what the
    // first had received, but from then on the queue keeps young events.
    EXPECT_EQ((std::vector<int>{3}), types(poll(std::to_string(a)).body));
    const unsigned long d = publish(event(4));
    publish(event(5));
    EXPECT_EQ((std::vector<int>{5}), types(poll(std::to_string(d)).body));
    EXPECT_EQ((std::vector<int>{4, 5}), types(poll(std::to_string(d - 1)).body));
}

// Two programs under one session: the faster one's poll comes, and cleans
// up behind its mark, while the slower one's poll, woken by a burst, still
// waits for the queue's lock. The queue keeps what the slower poll has not
// yet answered, and that poll answers it.
TEST(EventHubPolls, APollUnderWayKeepsItsEventsWhenAFasterPollOfItsSessionCleansUp)
{
    const childtest::Result child =
        childtest::runChild("EventHubChild.DISABLED_PollUnderWay", {{"max_event_response_time", "300"},
                                                                    {"event_grouping_time_gap", "120"},
                                                                    {"event_queue_size_threshold", "8"},
                                                                    {"bypass_authentication", "true"}});
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(std::string::npos, child.log.find("lost event")) << child.log;
}

TEST_F(EventHubChild, DISABLED_PollUnderWay)
{
    CHILD_SKIP_IN_PARENT();
    ASSERT_TRUE(installCommandLayer());
    EventQ* queue = EventQ::get_instance();
    const unsigned long mark = publish(event(1));
    auto slower = std::async(std::launch::async, [&] { return poll(std::to_string(mark)); });
    // Logged under the queue's lock, which the poll then gives up to wait.
    ASSERT_TRUE(childtest::logShows("start of event-subscription wait", std::chrono::seconds(60)));
    unsigned long last = 0;
    Polled faster;
    {
        // The slower poll, woken, does not get the lock meanwhile.
        utils::Lock busy(&queue->m_Mutex, false);
        for (int type = 2; type <= 9; ++type) last = publish(event(type));
        // The faster program had the first four; its poll answers the rest
        // at once (half the threshold waits beyond its mark).
        faster = poll(std::to_string(mark + 4));
    }
    EXPECT_EQ(200, faster.status);
    EXPECT_EQ((std::vector<int>{6, 7, 8, 9}), types(faster.body));
    EXPECT_EQ(pollLocation(last), faster.location);

    const Polled s = slower.get();
    EXPECT_EQ(200, s.status);
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}), types(s.body));
    EXPECT_EQ(pollLocation(last), s.location);
}

}  // namespace
