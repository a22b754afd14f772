#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FakeCommand.h"
#include "TestPlugins.h"
#include "libsysbase/Locks.h"
#include "libsysbase/System.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/SessionManager.h"

namespace {

using http::RestApi;
using http::SessionID;
using launcher::SessionManager;

std::string login(const std::string& server = "0", utils::System::AccessLevel_ level = utils::System::FULL_ACCESS)
{
    std::string type = "HOST";
    return SessionManager::get_instance()->createExternalSession("uid", "user", level, type, server);
}

TEST(Sessions, DeletingASessionTwiceAnswers200Then401)
{
    SessionManager* sessions = SessionManager::get_instance();
    const SessionID id(login());
    EXPECT_EQ(200, sessions->deleteSession(id));
    EXPECT_EQ(401, sessions->deleteSession(id));
    EXPECT_EQ(410, sessions->verifySession(id, ""));
}

TEST(Sessions, ServerCheckAppliesOnlyWithAServerId)
{
    SessionManager* sessions = SessionManager::get_instance();
    const SessionID id(login("s1"));
    EXPECT_EQ(200, sessions->verifySession(id, ""));
    EXPECT_EQ(200, sessions->verifySession(id, "s1"));
    EXPECT_EQ(410, sessions->verifySession(id, "s2"));
    EXPECT_EQ(410, sessions->verifySession(id, "S1"));
    sessions->deleteSession(id);
}

// This host is one server under each of its names: a session that logged
// in under one of them serves requests that name it by any other, so that
// the links of answers and events can be followed; other servers stay
// apart from it.
TEST(Sessions, ThisHostIsOneServerUnderEachOfItsNames)
{
    SessionManager* sessions = SessionManager::get_instance();
    std::vector<std::string> names = {"0"};
    const std::string mac = utils::System::get_instance()->getMACAddress();
    if (!mac.empty() && mac != "0") {
        names.push_back(mac);
        std::string lower = mac;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(lower);
    }
    std::string host;
    if (utils::System::get_instance()->getHostName(host) != 0 && !host.empty()) names.push_back(host);
    for (const std::string& logged : names) {
        const SessionID id(login(logged));
        for (const std::string& asked : names) EXPECT_EQ(200, sessions->verifySession(id, asked)) << logged << " " << asked;
        EXPECT_EQ(410, sessions->verifySession(id, "s1")) << logged;
        sessions->deleteSession(id);
    }
    const SessionID other(login("s1"));
    for (const std::string& asked : names) EXPECT_EQ(410, sessions->verifySession(other, asked)) << asked;
    sessions->deleteSession(other);
}

// The request path's one-step read answers what the separate reads answer,
// for a live session, on its server or another, and once it is gone.
TEST(Sessions, OneStepCheckAgreesWithTheSeparateReads)
{
    SessionManager* sessions = SessionManager::get_instance();
    const SessionID id(login("s1", utils::System::READ_ONLY));
    for (bool live : {true, false}) {
        if (!live) sessions->deleteSession(id);
        for (const std::string server : {"s1", "s2", "S1", ""}) {
            SCOPED_TRACE(std::string(live ? "live, " : "gone, ") + "server '" + server + "'");
            const launcher::SessionCheck check = sessions->check(id, &server);
            EXPECT_EQ(sessions->verifySession(id, ""), check.anyServer);
            EXPECT_EQ(sessions->verifySession(id, server), check.onServer);
            EXPECT_EQ(sessions->getSessionType(id), check.type);
            EXPECT_EQ(sessions->getUserId(id), check.userId);
            EXPECT_EQ(sessions->getAccessLevel(id), check.accessLevel);
        }
        const launcher::SessionCheck check = sessions->check(id, nullptr);
        EXPECT_EQ(live ? 200 : 410, check.anyServer);
        EXPECT_EQ(live ? "uid" : "", check.userId);
        EXPECT_EQ(live ? utils::System::READ_ONLY : 0, static_cast<int>(check.accessLevel));
        EXPECT_EQ(live ? launcher::EXTERNAL_SESSION : launcher::INTERNAL_SESSION, check.type);
    }
}

TEST(Sessions, UnknownSessionsGiveTheDefaults)
{
    SessionManager* sessions = SessionManager::get_instance();
    const SessionID unknown;
    EXPECT_EQ(0, static_cast<int>(sessions->getAccessLevel(unknown)));
    EXPECT_EQ("", sessions->getUserId(unknown));
    EXPECT_EQ("", sessions->getUserNameByServerID(unknown, "0"));
    EXPECT_EQ("Malformed json - authentication type not specified", sessions->getAuthType(unknown));
    EXPECT_EQ(launcher::INTERNAL_SESSION, sessions->getSessionType(unknown));
    EXPECT_FALSE(sessions->removeServerFromSession(unknown, "0", false));
    EXPECT_EQ(36u, sessions->getParentSessionID(unknown).size());
}

TEST(Sessions, EachKindOfLoginRecordsItsUserServerAndCounts)
{
    SessionManager* sessions = SessionManager::get_instance();
    std::string type = "LDAP";
    const utils::System::AccessLevel_ level = utils::System::READ_ONLY;
    const SessionID unknownParent;
    const struct {
        const char* kind;
        std::string id;
        const char* userName;
        launcher::SessionType_ sessionType;
        int sessionCount;
        int indirectCount;
    } cases[] = {
        {"external", sessions->createExternalSession("u1", "ext", level, type, "s1"), "ext", launcher::EXTERNAL_SESSION,
         1, 0},
        {"indirect", sessions->createIndirectAgentSession("u1", "ind", level, type, "s1"), "",
         launcher::INDIRECT_AGENT_SESSION, 0, 1},
        {"indirect, parent unknown",
         sessions->createIndirectAgentSession("u1", "orphan", level, type, unknownParent, "s1"), "",
         launcher::INDIRECT_AGENT_SESSION, 1, 1},
    };
    for (const auto& c : cases) {
        const SessionID id(c.id);
        EXPECT_EQ("u1", sessions->getUserId(id)) << c.kind;
        EXPECT_EQ(c.userName, sessions->getUserName(id)) << c.kind;
        EXPECT_EQ(level, sessions->getAccessLevel(id)) << c.kind;
        EXPECT_EQ("LDAP", sessions->getAuthType(id)) << c.kind;
        EXPECT_EQ(c.sessionType, sessions->getSessionType(id)) << c.kind;
        EXPECT_EQ(c.sessionCount, sessions->getSessionCount(id)) << c.kind;
        EXPECT_EQ(c.indirectCount, sessions->getInDirectSessionCount(id)) << c.kind;
        EXPECT_EQ(200, sessions->verifySession(id, "s1")) << c.kind;
        EXPECT_NE("", sessions->getUserNameByServerID(id, "s1")) << c.kind;
    }

    // A login over an agent's session turns it into an external one for a
    // further server and keeps its agent count.
    const SessionID agent(cases[1].id);
    std::string external = "USER";
    ASSERT_TRUE(
        sessions->updateIndirectSessionDetails("u2", "direct", utils::System::FULL_ACCESS, external, agent, "s2"));
    EXPECT_EQ("u2", sessions->getUserId(agent));
    EXPECT_EQ("direct", sessions->getUserName(agent));
    EXPECT_EQ(utils::System::FULL_ACCESS, sessions->getAccessLevel(agent));
    EXPECT_EQ("USER", sessions->getAuthType(agent));
    EXPECT_EQ(launcher::EXTERNAL_SESSION, sessions->getSessionType(agent));
    EXPECT_EQ(1, sessions->getSessionCount(agent));
    EXPECT_EQ(1, sessions->getInDirectSessionCount(agent));
    EXPECT_EQ("ind", sessions->getUserNameByServerID(agent, "s1"));
    EXPECT_EQ("direct", sessions->getUserNameByServerID(agent, "s2"));

    for (const auto& c : cases) sessions->deleteSession(SessionID(c.id));
}

// A login on the cookie of an indirect session turns it into an external
// one: its place of the user limit passes to the session at once, so the
// login is never counted twice while it answers.
TEST(Sessions, AnIndirectSessionTurnedExternalTakesOverItsLoginsPlace)
{
    SessionManager* sessions = SessionManager::get_instance();
    std::string type = "HOST";
    const SessionID indirect(
        sessions->createIndirectAgentSession("uid", "user", utils::System::FULL_ACCESS, type, "remote"));
    {
        const launcher::UserPlace place(1);
        ASSERT_TRUE(place.taken());
        ASSERT_TRUE(
            sessions->updateIndirectSessionDetails("uid", "user", utils::System::FULL_ACCESS, type, indirect, "0"));
        EXPECT_EQ(1, sessions->getExternalSessionCount());
        // One session, one place: a second login finds one place of two free.
        const launcher::UserPlace second(2);
        EXPECT_TRUE(second.taken());
    }
    const launcher::UserPlace after(2);
    EXPECT_TRUE(after.taken());
    EXPECT_EQ(1, after.sessionsBefore());
    sessions->deleteSession(indirect);
}

TEST(Sessions, RemovingAServerHeldTwiceRemovesOnlyTheFirst)
{
    SessionManager* sessions = SessionManager::get_instance();
    std::string type = "HOST";
    const SessionID id(sessions->createIndirectAgentSession("agent", "first", utils::System::READ_ONLY, type, "s7"));
    const std::string parent = id;
    sessions->createIndirectAgentSession("agent", "second", utils::System::READ_ONLY, type, parent, "s7");
    EXPECT_EQ(2, sessions->getInDirectSessionCount(id));
    EXPECT_EQ(launcher::INDIRECT_AGENT_SESSION, sessions->getSessionType(id));

    EXPECT_TRUE(sessions->removeServerFromSession(id, "s7", true));
    EXPECT_EQ(200, sessions->verifySession(id, "s7"));
    EXPECT_EQ("second", sessions->getUserNameByServerID(id, "s7"));
    EXPECT_EQ(1, sessions->getInDirectSessionCount(id));
    EXPECT_TRUE(sessions->removeServerFromSession(id, "s7", true));
    EXPECT_EQ(410, sessions->verifySession(id, "s7"));
    EXPECT_FALSE(sessions->removeServerFromSession(id, "s7", true));
    sessions->deleteSession(id);
}

TEST(Sessions, RequestBookkeepingCountsCallsOnTheCookiesSession)
{
    SessionManager* sessions = SessionManager::get_instance();
    const std::string id = login();
    FakeCommand command(RestApi::GET, "/1.0/servers/0/anything", id);
    {
        launcher::SessionUpdate guard(&command);
        guard.update(true);
        launcher::SessionUpdate nested(&command);
        nested.update(true);
    }
    // Both guards ended their marks; a logout during the request (session
    // gone before the exit) only logs.
    launcher::SessionUpdate guard(&command);
    guard.update(true);
    EXPECT_EQ(200, sessions->deleteSession(SessionID(id)));
}

// ---------------------------------------------------------------------------
// Time-outs, with "session_timeout" 2 in a home of their own.

void runTimeoutChild(const std::string& test)
{
    const childtest::Result child = childtest::runChild("SessionTimeoutsChild." + test, {{"session_timeout", "2"}});
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

TEST(SessionTimeouts, IdleTimeCountsFromTheLastRequestsExit)
{
    runTimeoutChild("DISABLED_IdleTimeCountsFromTheLastRequestsExit");
}

TEST(SessionTimeouts, CleanupRemovesExpiredSessionsAndTellsTheEventHandler)
{
    runTimeoutChild("DISABLED_CleanupRemovesExpiredSessionsAndTellsTheEventHandler");
}

TEST(SessionTimeoutsChild, DISABLED_IdleTimeCountsFromTheLastRequestsExit)
{
    CHILD_SKIP_IN_PARENT();
    SessionManager* sessions = SessionManager::get_instance();
    const SessionID idle(login());
    const SessionID busy(login());
    FakeCommand request(RestApi::GET, "/1.0/servers/0/anything", busy);

    EXPECT_EQ(200, sessions->verifySession(idle, ""));
    {
        launcher::SessionUpdate running(&request);
        running.update(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        EXPECT_EQ(410, sessions->verifySession(idle, ""));
        EXPECT_EQ(200, sessions->verifySession(busy, ""));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(200, sessions->verifySession(busy, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(410, sessions->verifySession(busy, ""));
}

TEST(SessionTimeoutsChild, DISABLED_CleanupRemovesExpiredSessionsAndTellsTheEventHandler)
{
    CHILD_SKIP_IN_PARENT();
    SessionManager* sessions = SessionManager::get_instance();
    const auto isClient = [](const SessionID& id) {
        utils::Lock lock(&plugins::EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        return plugins::EventHandlerPlugin::m_ClientProcessedEvents().count(id) == 1;
    };
    const int before = sessions->getSessionCount();
    const SessionID first(login());
    const SessionID second(login());
    plugins::EventHandlerPlugin::addUserToClientMap(first);
    plugins::EventHandlerPlugin::addUserToClientMap(second);
    EXPECT_EQ(before + 2, sessions->getSessionCount());

    // Passes run every "session_timeout" seconds; within two passes after
    // expiry both sessions are gone, and so are their event clients (the
    // notifications follow the removal, outside the session mutex).
    for (int i = 0; i < 70 && (isClient(first) || isClient(second)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(before, sessions->getSessionCount());
    EXPECT_FALSE(isClient(first));
    EXPECT_FALSE(isClient(second));
    EXPECT_EQ(401, sessions->deleteSession(first));

    const SessionID left(login());
    plugins::EventHandlerPlugin::addUserToClientMap(left);
    sessions->shutdown();
    EXPECT_EQ(0, sessions->getSessionCount());
    EXPECT_FALSE(isClient(left));
    sessions->shutdown();
}

}  // namespace
