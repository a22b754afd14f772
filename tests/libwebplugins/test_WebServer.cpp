#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FastCGIClient.h"
#include "TestPlugins.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Locks.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/EventQ.h"
#include "libwebplugins/PluginRegistration.h"
#include "libwebplugins/PluginRoutes.h"
#include "libwebplugins/WebServer.h"

namespace plugins {

class SlowPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    http::HTTPCommand::HTTPStatus_ getSlow(const RestParams&, const json::Object&,
                                           json::Object& response)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response["slow"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // Waits as the event long poll does: on the queue's new-event
    // condition, until the queue terminates.
    http::HTTPCommand::HTTPStatus_ getPoll(const RestParams&, const json::Object&, json::Object&)
    {
        EventQ* queue = EventQ::get_instance();
        utils::Lock lock(&queue->m_Mutex, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!queue->m_Terminate && std::chrono::steady_clock::now() < deadline)
            queue->m_NewEventCondition.timed_wait(&lock, 30);
        return queue->m_Terminate ? http::HTTPCommand::HTTP_CLIENT_ERROR_RESOURCE_GONE
                                  : http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

const Route<SlowPlugin> SLOW_ROUTES[] = {
    {routes::GET, "/1.0/slow", routes::NO_SESSION, PLUGIN_HANDLER(SlowPlugin, getSlow)},
    {routes::GET, "/1.0/poll", routes::NO_SESSION, PLUGIN_HANDLER(SlowPlugin, getPoll)},
};

class SlowPluginProxy : public PluginProxy<SlowPlugin> {
public:
    explicit SlowPluginProxy(const launcher::PluginManager* manager)
        : PluginProxy(manager, SLOW_ROUTES)
    {
    }
};

}  // namespace plugins

namespace {

TEST(WebServer, StopsWithinSecondsWhileRequestsAndALongPollAreInFlight)
{
    const int port = fastcgi::freeLoopbackPort();
    const childtest::Result child = childtest::runChild(
        "WebServerChild.DISABLED_ServesAndDrains", {{"listening_port", std::to_string(port)}});
    ASSERT_FALSE(child.timedOut) << child.output;
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
    EXPECT_NE(std::string::npos,
              child.log.find("opening FCGI socket at port 127.0.0.1:" + std::to_string(port)));
    EXPECT_NE(std::string::npos, child.log.find("waiting for pending job to finish. pending job count 4"));
    EXPECT_NE(std::string::npos, child.log.find("Our calculated thread count is 45"));
}

TEST(WebServer, StartFailsWhenTheListeningPortIsTaken)
{
    const int port = fastcgi::freeLoopbackPort();
    const childtest::Result child = childtest::runChild(
        "WebServerChild.DISABLED_PortTaken", {{"listening_port", std::to_string(port)}});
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
        EXPECT_NE(std::string::npos, std::string(e.what()).find("Exception : FCGX_OpenSocket fails"))
            << e.what();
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
    for (int i = 0; i < 3; ++i)
        answers.push_back(std::async(std::launch::async, [&] {
            return fastcgi::request(port, "GET", prefix + "/1.0/slow");
        }));
    std::future<std::string> poll = std::async(std::launch::async, [&] {
        return fastcgi::request(port, "GET", prefix + "/1.0/poll");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto stopAt = std::chrono::steady_clock::now();
    server->stop();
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
#include "libwebplugins/RESTHTTPCommandHandler.h"

namespace {

TEST(RequestHandler, GatewayInstallationWithoutGatewayLibraryAnswers400)
{
    const childtest::Result child = childtest::runChild(
        "RequestHandlerChild.DISABLED_GatewayWithoutLibrary", {{"installation_type", "0"}});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
    EXPECT_EQ(2u, childtest::count(child.log, "error while processing HTTP command='/1.0/slow' "
                                              "error:File : libwebplugins/RESTHTTPCommandHandler"));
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
