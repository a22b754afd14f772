#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FastCGIClient.h"
#include "LoginPlugins.h"
#include "TestPlugins.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Locks.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/framework/WebServer.h"
#include "tests/common/LoopbackPort.h"

namespace plugins {

class SlowPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    // Takes 1.5 s, or while `held` is set, as long as a test holds it (at
    // most 30 s), so a test can count requests that are surely in flight.
    static std::atomic<int> running;
    static std::atomic<bool> held;
    static std::atomic<int> polling;

    http::HTTPCommand::HTTPStatus_ getSlow(const RestParams&, const json::Object&, json::Object& response)
    {
        ++running;
        if (held) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (held && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        --running;
        response["slow"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // Builds (spins) until `waitFrom` is set, then waits outside itself,
    // as a library call does, until `release` is set (each at most 30 s).
    static std::atomic<int> holding;
    static std::atomic<bool> waitFrom;
    static std::atomic<bool> release;

    http::HTTPCommand::HTTPStatus_ hold(const RestParams&, const json::Object&, json::Object& response)
    {
        ++holding;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!waitFrom && !release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            const utils::OutsideWait waiting;
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        --holding;
        response["held"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // Waits as the event long poll does: on the queue's new-event
    // condition, until the queue terminates.
    http::HTTPCommand::HTTPStatus_ getPoll(const RestParams&, const json::Object&, json::Object&)
    {
        EventQ* queue = EventQ::get_instance();
        utils::Lock lock(&queue->m_Mutex, false);
        ++polling;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!queue->m_Terminate && std::chrono::steady_clock::now() < deadline)
            queue->m_NewEventCondition.timed_wait(&lock, 30);
        --polling;
        return queue->m_Terminate ? http::HTTPCommand::HTTP_CLIENT_ERROR_RESOURCE_GONE
                                  : http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

std::atomic<int> SlowPlugin::running{0};
std::atomic<bool> SlowPlugin::held{false};
std::atomic<int> SlowPlugin::polling{0};
std::atomic<int> SlowPlugin::holding{0};
std::atomic<bool> SlowPlugin::waitFrom{false};
std::atomic<bool> SlowPlugin::release{false};

const Route<SlowPlugin> SLOW_ROUTES[] = {
    {routes::GET, "/1.0/slow", routes::NO_SESSION, PLUGIN_HANDLER(SlowPlugin, getSlow)},
    {routes::GET, "/1.0/poll", routes::NO_SESSION, PLUGIN_HANDLER(SlowPlugin, getPoll)},
    {routes::GET, "/1.0/hold", routes::NO_SESSION, PLUGIN_HANDLER(SlowPlugin, hold)},
    {routes::PUT, "/1.0/hold", routes::NO_SESSION, PLUGIN_HANDLER(SlowPlugin, hold)},
};

class SlowPluginProxy : public PluginProxy<SlowPlugin> {
public:
    explicit SlowPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, SLOW_ROUTES) {}
};

}  // namespace plugins

namespace {

// The slow requests stay in their handlers for the scope, however long the
// test takes to get to them on a busy machine.
struct HeldSlowRequests {
    HeldSlowRequests() { plugins::SlowPlugin::held = true; }
    ~HeldSlowRequests() { plugins::SlowPlugin::held = false; }
    HeldSlowRequests(const HeldSlowRequests&) = delete;
    HeldSlowRequests& operator=(const HeldSlowRequests&) = delete;
};

// Waits until `count` slow requests are in their handlers (and `polls`
// long polls wait); false when they were not within 20 s.
bool slowRequestsRunning(int count, int polls = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (plugins::SlowPlugin::running < count || plugins::SlowPlugin::polling < polls) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

namespace {

TEST(WebServer, StopsWithinSecondsWhileRequestsAndALongPollAreInFlight)
{
    const testsupport::LoopbackPort port;
    const childtest::Result child = childtest::runChild("WebServerChild.DISABLED_ServesAndDrains",
                                                        {{"listening_port", std::to_string(port.number())}});
    ASSERT_FALSE(child.timedOut) << child.output;
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
    EXPECT_NE(std::string::npos,
              child.log.find("opening FCGI socket at port 127.0.0.1:" + std::to_string(port.number())));
    EXPECT_NE(std::string::npos, child.log.find("waiting for pending job to finish. pending job count 3"));
    EXPECT_NE(std::string::npos, child.log.find("Our calculated thread count is 45"));
}

TEST(WebServer, StartFailsWhenTheListeningPortIsTaken)
{
    const testsupport::LoopbackPort port;
    const childtest::Result child =
        childtest::runChild("WebServerChild.DISABLED_PortTaken", {{"listening_port", std::to_string(port.number())}});
    ASSERT_FALSE(child.timedOut) << child.output;
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

TEST(WebServerChild, DISABLED_PortTaken)
{
    CHILD_SKIP_IN_PARENT();
    const int port = std::stoi(launcher::Preferences::get_instance()->get_listening_port());
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(holder, 1));
    try {
        http::WebServer::get_instance()->start();
        ADD_FAILURE() << "start() returned";
    } catch (const utils::AppException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("Exception : FCGX_OpenSocket fails")) << e.what();
    }
    close(holder);
}

TEST(WebServerChild, DISABLED_ServesAndDrains)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<plugins::SlowPluginProxy> slow;
    const int port = std::stoi(launcher::Preferences::get_instance()->get_listening_port());
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    http::WebServer* server = http::WebServer::get_instance();

    std::promise<void> returned;
    std::future<void> stopped = returned.get_future();
    std::thread serving([&] {
        server->start();
        returned.set_value();
    });

    std::string refused;
    for (int i = 0; i < 100 && refused.empty(); ++i) {
        refused = fastcgi::request(port, "GET", prefix + "/1.0/nowhere");
        if (refused.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(0u, refused.find("Status:405\r\n")) << refused;

    std::vector<std::future<std::string>> answers;
    std::optional<HeldSlowRequests> held;
    held.emplace();
    for (int i = 0; i < 3; ++i)
        answers.push_back(
            std::async(std::launch::async, [&] { return fastcgi::request(port, "GET", prefix + "/1.0/slow"); }));
    std::future<std::string> poll =
        std::async(std::launch::async, [&] { return fastcgi::request(port, "GET", prefix + "/1.0/poll"); });
    // Stop only once all four are surely running. The long poll is
    // answered at the stop; the slow ones end once the drain has waited
    // for them.
    EXPECT_TRUE(slowRequestsRunning(3, 1));

    const auto stopAt = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_TRUE(childtest::logShows("waiting for pending job to finish. pending job count 3", std::chrono::seconds(5)));
    held.reset();
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(8)));
    const auto took = std::chrono::steady_clock::now() - stopAt;
    EXPECT_LT(took, std::chrono::seconds(5));
    serving.join();

    for (auto& answer : answers) {
        const std::string text = answer.get();
        EXPECT_EQ(0u, text.find("Status:200\r\n")) << text;
        EXPECT_NE(std::string::npos, text.find("\"slow\" : true")) << text;
    }
    EXPECT_EQ(0u, poll.get().find("Status:410\r\n"));
    // Nothing listens any more.
    EXPECT_EQ("", fastcgi::request(port, "GET", prefix + "/1.0/slow"));
}

}  // namespace

#include "FakeCommand.h"
#include "libwebplugins/framework/RESTHTTPCommandHandler.h"

namespace {

TEST(RequestHandler, GatewayInstallationWithoutGatewayLibraryAnswers400)
{
    const childtest::Result child =
        childtest::runChild("RequestHandlerChild.DISABLED_GatewayWithoutLibrary", {{"installation_type", "0"}});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
    EXPECT_EQ(2u, childtest::count(child.log,
                                   "error while processing HTTP command='/1.0/slow' "
                                   "error:File : libwebplugins/framework/RESTHTTPCommandHandler"));
    EXPECT_EQ(2u, childtest::count(child.log, "Exception : Gateway error"));
}

TEST(RequestHandlerChild, DISABLED_GatewayWithoutLibrary)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<plugins::SlowPluginProxy> slow;
    launcher::RESTHTTPCommandHandler handler;
    for (int i = 0; i < 2; ++i) {
        FakeCommand command(http::RestApi::GET, "/1.0/slow");
        handler.process(&command);
        EXPECT_EQ(400, command.getResponseStatus());
    }
}

}  // namespace

#include "AcceptFault.h"
#include "ChildExpect.h"
#include "ClientCommand.h"
#include "LoginPlugins.h"
#include "libwebplugins/framework/SessionManager.h"

namespace {

// The web server serving on a thread of the test; stop() ends it and tells
// what start() threw, if anything.
class Serving {
public:
    Serving() : m_server(http::WebServer::get_instance())
    {
        m_port = std::stoi(launcher::Preferences::get_instance()->get_listening_port());
        m_prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        m_thread = std::thread([this] {
            try {
                m_server->start();
            } catch (const std::exception& e) {
                m_failure = e.what();
            }
            m_returned.set_value();
        });
        for (int i = 0; i < 100 && get("/1.0/nowhere").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Serving()
    {
        if (m_thread.joinable()) stop();
    }

    std::string get(const std::string& path) const { return fastcgi::request(m_port, "GET", m_prefix + path); }
    std::future<std::string> getLater(const std::string& path) const
    {
        return std::async(std::launch::async, [this, path] { return get(path); });
    }
    bool returnsWithin(std::chrono::seconds limit) { return m_ended.wait_for(limit) == std::future_status::ready; }
    // Returns what start() threw, empty when it returned.
    std::string stop()
    {
        m_server->stop();
        return join();
    }
    std::string join()
    {
        m_thread.join();
        return m_failure;
    }

private:
    http::WebServer* m_server;
    int m_port = 0;
    std::string m_prefix;
    std::promise<void> m_returned;
    std::future<void> m_ended = m_returned.get_future();
    std::thread m_thread;
    std::string m_failure;
};

bool starts(const std::string& answer, const std::string& text) { return answer.rfind(text, 0) == 0; }

TEST(WebServer, AFailingAcceptLoopDrainsShutsDownAndReportsIt)
{
    const testsupport::LoopbackPort port;
    const childtest::Result child = childtest::runChild("WebServerChild.DISABLED_AcceptThrows",
                                                        {{"listening_port", std::to_string(port.number())}});
    EXPECT_CHILD_PASSED(child);
    const std::size_t failed = childtest::at(child.log, "the FCGI accept loop failed: accept failed for the test");
    ASSERT_NE(std::string::npos, failed) << child.log;
    EXPECT_NE(std::string::npos, childtest::at(child.log, "waiting for pending job to finish", failed));
    EXPECT_NE(std::string::npos, childtest::at(child.log, "deleting command handler", failed));
    EXPECT_NE(std::string::npos, childtest::at(child.log, "deleting thread pool", failed));
}

TEST(WebServerChild, DISABLED_AcceptThrows)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<plugins::SlowPluginProxy> slow;
    Serving serving;
    std::optional<HeldSlowRequests> held;
    held.emplace();
    std::future<std::string> inFlight = serving.getLater("/1.0/slow");
    // The request in flight is in its handler and the loop waits in an
    // accept begun before; the next one throws.
    ASSERT_TRUE(slowRequestsRunning(1));
    ASSERT_TRUE(acceptfault::waitUntilAccepting(20000));
    acceptfault::set(acceptfault::THROW);
    EXPECT_TRUE(starts(serving.get("/1.0/nowhere"), "Status:405\r\n"));
    // The drain waits for the request in flight, which then ends.
    EXPECT_TRUE(childtest::logShows("waiting for pending job to finish", std::chrono::seconds(10)));
    held.reset();
    ASSERT_TRUE(serving.returnsWithin(std::chrono::seconds(10)));
    EXPECT_EQ("accept failed for the test", serving.join());
    acceptfault::set(acceptfault::FORWARD);
    // The request in flight was answered before the framework went down,
    // and nothing listens any more.
    EXPECT_TRUE(starts(inFlight.get(), "Status:200\r\n"));
    EXPECT_EQ("", serving.get("/1.0/slow"));
}

TEST(WebServer, AnAcceptThatKeepsFailingBacksOffAndServesOnceItRecovers)
{
    const testsupport::LoopbackPort port;
    const childtest::Result child = childtest::runChild("WebServerChild.DISABLED_AcceptOutOfDescriptors",
                                                        {{"listening_port", std::to_string(port.number())}});
    EXPECT_CHILD_PASSED(child);
    EXPECT_NE(std::string::npos, child.log.find("accept on the FCGI socket fails with Too many open files; next accept in 1000 ms")) << child.log;
}

TEST(WebServerChild, DISABLED_AcceptOutOfDescriptors)
{
    CHILD_SKIP_IN_PARENT();
    Serving serving;
    // The loop waits in an accept begun before, which takes the next
    // request; the ones after it fail.
    ASSERT_TRUE(acceptfault::waitUntilAccepting(20000));
    acceptfault::set(acceptfault::FAIL_NO_DESCRIPTOR);
    EXPECT_TRUE(starts(serving.get("/1.0/nowhere"), "Status:405\r\n"));
    acceptfault::resetCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Pauses of 10, 20, 40 ... 1000 ms: about ten tries, not a spin.
    const int tries = acceptfault::calls();
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, 15);
    // The other loops' accepts, begun before the fault, end with the
    // socket's receive time-out (5 s) and fail from then on too: the loops
    // try one after another, a pause apart, as one loop does.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    acceptfault::resetCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_LE(acceptfault::calls(), 6) << "each loop tries on its own";
    acceptfault::set(acceptfault::FORWARD);
    EXPECT_TRUE(starts(serving.get("/1.0/nowhere"), "Status:405\r\n"));
    EXPECT_EQ("", serving.stop());
}

TEST(WebServer, RequestsBeyondTheBoundAreRefusedAtOnceWith503)
{
    const testsupport::LoopbackPort port;
    const childtest::Result child =
        childtest::runChild("WebServerChild.DISABLED_Busy",
                            {{"listening_port", std::to_string(port.number())}, {"max_concurrent_requests", "2"}});
    EXPECT_CHILD_PASSED(child);
    EXPECT_NE(std::string::npos, child.log.find("too many requests in flight (2); answering 503"));
}

TEST(WebServerChild, DISABLED_Busy)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<plugins::SlowPluginProxy> slow;
    Serving serving;
    // The start-up probe's answer came: its place is free, however long
    // its job takes to end.
    std::optional<HeldSlowRequests> holding;
    holding.emplace();
    std::vector<std::future<std::string>> held;
    for (int i = 0; i < 2; ++i) held.push_back(serving.getLater("/1.0/slow"));
    ASSERT_TRUE(slowRequestsRunning(2));
    const std::string refused = serving.get("/1.0/slow");
    EXPECT_TRUE(starts(refused, "Status:503\r\nRetry-After:5\r\n")) << refused;
    // Answered while both held requests were still running.
    for (auto& answer : held) EXPECT_EQ(std::future_status::timeout, answer.wait_for(std::chrono::seconds(0)));
    holding.reset();
    for (auto& answer : held) EXPECT_TRUE(starts(answer.get(), "Status:200\r\n"));
    // Their places were given back as their answers went out.
    EXPECT_TRUE(starts(serving.get("/1.0/slow"), "Status:200\r\n"));
}

TEST(WebServer, ShutdownWaitsForARunningScheduledJobBeforeThePluginsGo)
{
    const testsupport::LoopbackPort port;
    const childtest::Result child = childtest::runChild("WebServerChild.DISABLED_JobAtShutdown",
                                                        {{"listening_port", std::to_string(port.number())}});
    EXPECT_CHILD_PASSED(child);
    const std::size_t waiting = childtest::at(child.log, "waiting for scheduled job to finish. running job count 1");
    ASSERT_NE(std::string::npos, waiting) << child.log;
    EXPECT_LT(waiting, childtest::at(child.log, "deleting command handler"));
    // The job published its completion on a live framework.
    EXPECT_EQ(std::string::npos, child.log.find("Publish the event to EventHandlerPlugin failure")) << child.log;
}

TEST(WebServerChild, DISABLED_JobAtShutdown)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    std::string type = "HOST";
    const std::string session =
        launcher::SessionManager::get_instance()->createExternalSession("", "admin", utils::System::FULL_ACCESS, type,
                                                                        "0");
    // The queue takes published events only while a client is registered.
    plugins::EventHandlerPlugin::addUserToClientMap(http::SessionID(session));
    Serving serving;
    ClientCommand schedule(http::RestApi::POST, "/1.0/servers/0/schedule", session,
                           jsonObject("{\"requests\": [{\"uri\": \"/orvane/storage/qx/api/1.0/servers/0/widgets/slow\","
                                      " \"verb\": \"POST\", \"body\": {}}]}"));
    ASSERT_EQ(200, schedule.run());
    ASSERT_EQ(201, schedule.getResponseStatus());
    EXPECT_EQ("", serving.stop());
    // The job ran to its end: it wrote (its publication is checked in the
    // log by the parent, since the queue lets go of events once the
    // shutdown has ended the sessions).
    EXPECT_EQ(1, testplugins::Calls::of("postWidget"));
}

}  // namespace

#include "libwebplugins/framework/BackgroundJobs.h"

namespace {

TEST(BackgroundJobs, TheWaitEndsWhenTheLastJobFinishesOrTheTimeIsUp)
{
    launcher::BackgroundJobs& jobs = launcher::BackgroundJobs::get_instance();
    EXPECT_TRUE(jobs.waitForAll(std::chrono::seconds(0)));

    jobs.started();
    jobs.started();
    EXPECT_FALSE(jobs.waitForAll(std::chrono::seconds(1)));
    std::thread ending([&] {
        jobs.finished();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const launcher::BackgroundJobs::FinishedOnReturn last;
    });
    EXPECT_TRUE(jobs.waitForAll(std::chrono::seconds(20)));
    EXPECT_EQ(0u, jobs.running());
    ending.join();
}

}  // namespace

#include "libsysbase/StopBound.h"

namespace {

// What the stop's early end was told, the first time.
std::atomic<int> g_ends{0};
std::atomic<bool> g_endFailed{false};
void recordEnd(const std::string&, bool failed)
{
    if (g_ends++ == 0) g_endFailed = failed;
}

// Past the stop's bound of 1 s: a request that still builds holds the stop,
// however many other threads wait on a controller; once it waits on one
// itself, the stop ends, and a write among what it cuts makes it a failure.
void stopWithAHeldRequest(const std::string& verb)
{
    static plugins::PluginRegistration<plugins::SlowPluginProxy> slow;
    utils::stopbound::setEnd(&recordEnd);
    Serving serving;
    const int port = std::stoi(launcher::Preferences::get_instance()->get_listening_port());
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    // A thread of no request waits on a controller all along, as a
    // library's event callback may.
    std::atomic<bool> callbackDone{false};
    std::thread callback([&] {
        const utils::OutsideWait inLibrary;
        while (!callbackDone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::future<std::string> held =
        std::async(std::launch::async, [&] { return fastcgi::request(port, verb, prefix + "/1.0/hold"); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (plugins::SlowPlugin::holding < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1, plugins::SlowPlugin::holding);

    http::WebServer::get_instance()->stop();
    // Well past the bound, the request still builds: no end.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(0, g_ends);
    // It waits on a controller now: the stop ends.
    plugins::SlowPlugin::waitFrom = true;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         g_ends == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(0, g_ends);
    EXPECT_EQ(verb != "GET", g_endFailed.load());

    plugins::SlowPlugin::release = true;
    callbackDone = true;
    callback.join();
    EXPECT_EQ("", serving.join());
    EXPECT_TRUE(starts(held.get(), "Status:200\r\n"));
}

TEST(WebServerChild, DISABLED_EarlyEndUnderAHeldRead)
{
    CHILD_SKIP_IN_PARENT();
    stopWithAHeldRequest("GET");
}

TEST(WebServerChild, DISABLED_EarlyEndUnderAHeldWrite)
{
    CHILD_SKIP_IN_PARENT();
    stopWithAHeldRequest("PUT");
}

TEST(WebServer, TheStopEndsEarlyOnlyOnceItsOwnRequestsWaitOnAControllerAndACutWriteIsAFailure)
{
    for (const char* child :
         {"WebServerChild.DISABLED_EarlyEndUnderAHeldRead", "WebServerChild.DISABLED_EarlyEndUnderAHeldWrite"}) {
        SCOPED_TRACE(child);
        const testsupport::LoopbackPort port;
        const childtest::Result result = childtest::runChild(child, {{"listening_port", std::to_string(port.number())},
                                                                     {"scheduled_job_shutdown_wait", "1"}});
        EXPECT_CHILD_PASSED(result);
    }
}

}  // namespace
