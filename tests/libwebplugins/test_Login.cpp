// Logins, logouts, session and login information, through the dispatcher
// as a client's requests reach them. Host accounts exist only in fixture
// files that the NSS wrapper serves to a child process; the host's own
// databases are never read or changed.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "ChildExpect.h"
#include "ChildProcess.h"
#include "ClientCommand.h"
#include "LoginPlugins.h"
#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/SessionID.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/Authenticator.h"
#include "libwebplugins/framework/HostAuthenticator.h"
#include "libwebplugins/framework/RemoteAuthenticator.h"
#include "libwebplugins/framework/SessionManager.h"

namespace {

using http::RestApi;
using launcher::SessionManager;

// opsadmin "Adm1n-pass" (primary group 0), viewer "V1ew-pass" (group 100,
// "users"), outsider "V1ew-pass" (only group "staff"). Hashes made with
// `openssl passwd -6`.
const char* const kPasswd =
    "opsadmin:x:1001:0:Operator:/home/opsadmin:/bin/sh\n"
    "viewer:x:1002:100:Viewer:/home/viewer:/bin/sh\n"
    "outsider:x:1005:1005:Outsider:/home/outsider:/bin/sh\n";
const char* const kGroup =
    "root:x:0:\n"
    "users:x:100:\n"
    "staff:x:1005:\n"
    "zadmins:x:2000:viewer\n"
    "zviewers:x:2001:opsadmin\n";
const char* const kShadow =
    "opsadmin:$6$fixture8162$S0YAEqsVdRAxtIchDacDwEfkq999XXj/ISKuKwQrpZ5DkWYSSvI/"
    "G4iTXBDFrqYOsAEW.34QzkYMsfae/HA.R/:19000:0:99999:7:::\n"
    "viewer:$6$fixture11173$oYgeS99US2tYvY8iJJs7VreXe0JY5Wy4qzEr5qyos3m3LzVnp2HBTVHu8WjknuC1a5deXfU4"
    "ZTBmd5/ZJQnUD1:19000:0:99999:7:::\n"
    "outsider:$6$fixture11173$oYgeS99US2tYvY8iJJs7VreXe0JY5Wy4qzEr5qyos3m3LzVnp2HBTVHu8WjknuC1a5deXfU4"
    "ZTBmd5/ZJQnUD1:19000:0:99999:7:::\n";

const char* const kWrongPassword = "Wr0ng-but-distinct";

std::string nssWrapperLibrary()
{
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib64/libnss_wrapper.so", "/usr/lib/libnss_wrapper.so"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

// A sanitizer runtime must stay first among the preloaded libraries.
std::string preloadWith(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libasan.so") != std::string::npos)
            return line.substr(slash) + ":" + library;
    }
    return library;
}

// Runs a child test with the fixture accounts. The variables are set only
// around the fork, for the child to inherit.
childtest::Result runWithAccounts(const std::string& test, const std::map<std::string, std::string>& settings,
                                  int timeoutSeconds = 60)
{
    namespace fs = boost::filesystem;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("zaltra-nss-%%%%-%%%%");
    fs::create_directories(folder);
    const auto write = [&folder](const char* name, const char* text) {
        std::ofstream((folder / name).string()) << text;
        return (folder / name).string();
    };
    const std::map<std::string, std::string> variables = {
        {"LD_PRELOAD", preloadWith(nssWrapperLibrary())},
        {"NSS_WRAPPER_PASSWD", write("passwd", kPasswd)},
        {"NSS_WRAPPER_GROUP", write("group", kGroup)},
        {"NSS_WRAPPER_SHADOW", write("shadow", kShadow)},
    };
    for (const auto& variable : variables) setenv(variable.first.c_str(), variable.second.c_str(), 1);
    childtest::Result result = childtest::runChild(test, settings, {}, timeoutSeconds);
    for (const auto& variable : variables) unsetenv(variable.first.c_str());
    boost::system::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}

#define SKIP_WITHOUT_NSS_WRAPPER()                                                         \
    do {                                                                                   \
        if (nssWrapperLibrary().empty())                                                   \
            GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed"; \
    } while (0)

// ---------------------------------------------------------------- helpers

const std::string kPrefix = "/orvane/storage/qx/api";

json::Object loginBody(const std::string& user, const std::string& password, const std::string& type = "HOST")
{
    json::Object body;
    json::Object authentication;
    authentication["type"] = type;
    body["authentication"] = authentication;
    body["username"] = user;
    body["password"] = password;
    return body;
}

std::string cookieId(const std::string& setCookie)
{
    const std::string start = "SESSIONID=";
    if (setCookie.compare(0, start.size(), start) != 0) return std::string();
    return setCookie.substr(start.size(), setCookie.find(';') - start.size());
}

struct Login {
    int dispatched;
    int status;
    std::string answer;
    std::vector<std::string> cookies;
    std::string session;  // from the Set-Cookie text, when there is one
};

Login login(const json::Object& body, const std::string& server = "0", const std::string& cookie = "",
            const std::string& query = "")
{
    ClientCommand command(RestApi::POST, "/1.0/servers/" + server + "/login", cookie, query);
    command.setRequestBody(body);
    Login result;
    result.dispatched = command.run();
    result.status = command.getResponseStatus();
    result.answer = command.answerText();
    result.cookies = command.setCookies();
    if (!result.cookies.empty()) result.session = cookieId(result.cookies.front());
    return result;
}

std::string statusOnly(int code, const std::string& description)
{
    return json::Writer::ToString(jsonObject("{\"status\": [{\"code\": " + std::to_string(code) +
                                             ", \"description\": \"" + description + "\"}]}"));
}

std::string loginAnswer(const std::string& server, const std::string& user, const std::string& level,
                        const std::string& uris = "{}")
{
    return json::Writer::ToString(
        jsonObject("{\"status\": [{\"code\": 0, \"description\": \"success\"}], \"value\": {"
                   "\"self\": {\"uri\": \"" +
                   kPrefix + "/1.0/servers/" + server +
                   "/session\", "
                   "\"type\": \"SESSION\"}, "
                   "\"properties\": {\"username\": \"" +
                   user +
                   "\", \"authentication\": {\"type\": "
                   "\"HOST\", \"info\": {}}, \"accessLevel\": \"" +
                   level +
                   "\", \"isFirstTimeLogin\": true}, "
                   "\"uris\": " +
                   uris + "}}"));
}

std::string sessionCookieText(const std::string& id)
{
    return "SESSIONID=" + id + "; Path=/;HttpOnly; SameSite=Strict";
}

int widget(RestApi::RestVerb_ verb, const std::string& session, const std::string& server = "0")
{
    ClientCommand command(verb, "/1.0/servers/" + server + "/widgets/1", session);
    const int dispatched = command.run();
    return dispatched == 200 ? static_cast<int>(command.getResponseStatus()) : dispatched;
}

int sessionRoute(const std::string& session, std::string* answer = nullptr, const std::string& server = "0")
{
    ClientCommand command(RestApi::GET, "/1.0/servers/" + server + "/session", session);
    const int dispatched = command.run();
    if (answer != nullptr) *answer = command.answerText();
    return dispatched == 200 ? static_cast<int>(command.getResponseStatus()) : dispatched;
}

// Discovery as the login reads it: "Local-A" served by this host's agent,
// "r1" reached through an indirect agent.
class DiscoveryStandInPlugin : public plugins::BasePlugin {
public:
    using plugins::BasePlugin::BasePlugin;
    plugins::Status servers(const plugins::RestParams&, const json::Object&, json::Object& response)
    {
        testplugins::Calls::record("discovery");
        response = jsonObject(
            "{\"status\": [{\"code\": 0, \"description\": \"success\"}], \"count\": 2, "
            "\"values\": [{\"properties\": {\"displayId\": \"Local-A\", \"os\": {\"network\": "
            "{\"nics\": [{\"ipv4\": \"192.0.2.10\"}]}}, \"agents\": [{\"name\": \"own\", "
            "\"id\": 1}]}}, {\"properties\": {\"displayId\": \"r1\", \"os\": {\"network\": "
            "{\"nics\": [{\"ipv4\": \"192.0.2.11\"}]}}, \"agents\": [{\"name\": \"indirect\", "
            "\"id\": 31}]}}]}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

const plugins::Route<DiscoveryStandInPlugin> DISCOVERY_ROUTES[] = {
    {plugins::routes::GET, "/1.0/servers", plugins::routes::NO_SESSION,
     PLUGIN_HANDLER(DiscoveryStandInPlugin, servers)},
};

class DiscoveryStandInPluginProxy : public plugins::PluginProxy<DiscoveryStandInPlugin> {
public:
    explicit DiscoveryStandInPluginProxy(const launcher::PluginManager* manager)
        : PluginProxy(manager, DISCOVERY_ROUTES)
    {
    }
};

// A remote authenticator that accepts every login and remembers the
// address it was given.
class AcceptingRemoteAuthenticator : public plugins::RemoteAuthenticator {
public:
    int authenticate(const json::Object&, std::string& userId, utils::System::AccessLevel_& level, int& code,
                     std::string& message, std::string address) override
    {
        lastAddress() = address;
        userId = "remote-id";
        level = utils::System::FULL_ACCESS;
        code = 0;
        message = "Success";
        return 200;
    }
    void authenticationInfo(json::Object& info, json::Object& status) const override
    {
        info["type"] = "HOST";
        status["code"] = 0;
        status["description"] = "success";
    }
    static std::string& lastAddress()
    {
        static std::string address;
        return address;
    }
};

// The command layer's remote-server slots, as the remote login calls them.
struct RemoteServerCalls {
    static std::vector<_INDIRECT_SERVER_PARAMETERS>& loads()
    {
        static std::vector<_INDIRECT_SERVER_PARAMETERS> calls;
        return calls;
    }
    static std::vector<_INDIRECT_SERVER_PARAMETERS>& unloads()
    {
        static std::vector<_INDIRECT_SERVER_PARAMETERS> calls;
        return calls;
    }
    static int& loadResult()
    {
        static int result = 0;
        return result;
    }
    static int load(_INDIRECT_SERVER_PARAMETERS* block)
    {
        loads().push_back(*block);
        return loadResult();
    }
    static int unload(_INDIRECT_SERVER_PARAMETERS* block)
    {
        unloads().push_back(*block);
        return 0;
    }
};

const char* const kFakeCommandLayer = ZALTRA_BINARY_DIR "/tests/fakes/libfake_ctlstore_entry_points.so";

// Loads the binder tests' stand-in of the command layer as library 100 and
// puts the remote-server slots into its table; false when it is not built.
bool installCommandLayer()
{
    void* library = dlopen(kFakeCommandLayer, RTLD_NOW);
    if (library == nullptr) return false;
    auto table = reinterpret_cast<_COMMAND_HELPER_INFO* (*)()>(dlsym(library, "getHelperInstance"));
    if (table == nullptr || table() == nullptr) return false;
    table()->loadServer = &RemoteServerCalls::load;
    table()->unLoadServer = &RemoteServerCalls::unload;
    launcher::PluginManager::get_instance()->addLibPtrToList(100, library);
    return true;
}

// ------------------------------------------------------------ parent tests

TEST(LoginProtocol, HostLoginsSessionsAccessAndLogout)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child = runWithAccounts("LoginChild.DISABLED_HostLogins", {{"max_user_count", "5"}});
    EXPECT_CHILD_PASSED(child);
    // Neither good nor bad passwords reach the log; the user names do.
    for (const char* secret : {"Adm1n-pass", "V1ew-pass", kWrongPassword})
        EXPECT_EQ(std::string::npos, child.log.find(secret)) << secret;
    EXPECT_NE(std::string::npos, child.log.find("HostAuth:authenticate:type 'HOST' Username 'opsadmin'"));
    EXPECT_NE(std::string::npos, child.log.find("AuthenticationPl:login:eventSubscription response parsing Exception"));
}

TEST(LoginProtocol, ParallelLoginsNeverPassTheUserLimit)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child = runWithAccounts("LoginChild.DISABLED_ParallelLogins", {{"max_user_count", "3"}});
    EXPECT_CHILD_PASSED(child);
}

TEST(LoginProtocol, FailedLoginsAnswerAfterTheDelayAndNeverCrash)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child = runWithAccounts("LoginChild.DISABLED_FailedLogins", {});
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(std::string::npos, child.log.find(kWrongPassword));
    EXPECT_EQ(std::string::npos, child.log.find("Adm1n-pass"));
}

TEST(LoginProtocol, EventMonitoringAddressComesFromTheEventHandler)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child = runWithAccounts("LoginChild.DISABLED_EventMonitoring", {});
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(std::string::npos, child.log.find("AuthenticationPl:notifyAddUserToEventHandler:internal error while "
                                                "notifying add user to eventhandler"));
}

TEST(LoginProtocol, ConfiguredAccessGroupsDecideTheAccessLevel)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child =
        runWithAccounts("LoginChild.DISABLED_ConfiguredGroups",
                        {{"full_access_groups", "zadmins"}, {"readonly_access_groups", "nobody-group, zviewers"}});
    EXPECT_CHILD_PASSED(child);
}

TEST(LoginProtocol, IdleSessionsTimeOutAndSessionsInUseDoNot)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child = runWithAccounts("LoginChild.DISABLED_SessionTimeout", {{"session_timeout", "2"}});
    EXPECT_CHILD_PASSED(child);
}

TEST(LoginProtocol, DiscoveryDecidesWhichServersThisHostServes)
{
    SKIP_WITHOUT_NSS_WRAPPER();
    const childtest::Result child = runWithAccounts("LoginChild.DISABLED_Discovery", {});
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(std::string::npos, child.log.find("Adm1n-pass"));
    EXPECT_EQ(std::string::npos, child.log.find("Rem0te-pass"));
    EXPECT_NE(std::string::npos, child.log.find("AuthenticationPl:login:Zaltra boot events not handled for indirect "
                                                "agent r1 "));
}

TEST(LoginInformation, ListsTheHostTypeAndTheLanguageFolders)
{
    const childtest::Result child = childtest::runChild("LoginChild.DISABLED_LoginInformation", {});
    EXPECT_CHILD_PASSED(child);
    EXPECT_NE(std::string::npos, child.log.find("Authenticator:getAuthenticationInfo:Cannot find files at path"));
}

TEST(LoginProtocol, BypassModeSessionAnswer)
{
    const childtest::Result child =
        childtest::runChild("LoginChild.DISABLED_Bypass",
                            {{"installation_type", "1"}, {"bypass_authentication", "true"}});
    EXPECT_CHILD_PASSED(child);
}

TEST(AccessGroups, FullAccessBeforeReadOnlyAndNothingOutsideBoth)
{
    using plugins::HostAuthenticator;
    struct Case {
        std::vector<std::string> groups;
        const char* full;
        const char* readOnly;
        int level;
    };
    const Case cases[] = {
        {{"root"}, "root", "users", 2},  {{"users"}, "root", "users", 1}, {{"users", "root"}, "root", "users", 2},
        {{"staff"}, "root", "users", 0}, {{}, "root", "users", 0},        {{"ops"}, " admins , ops ", "users", 2},
        {{"Root"}, "root", "users", 0},  {{"users"}, "root", "", 0},      {{"wheel"}, "", "wheel,users", 1},
    };
    for (const Case& c : cases) {
        std::string groups;
        for (const std::string& g : c.groups) groups += g + " ";
        EXPECT_EQ(c.level, static_cast<int>(HostAuthenticator::levelFromGroups(c.groups, c.full, c.readOnly)))
            << groups << "| " << c.full << " | " << c.readOnly;
    }
}

TEST(Authenticators, FactoriesKnowOnlyTheHostType)
{
    std::unique_ptr<plugins::Authenticator> host(plugins::Authenticator::create("HOST"));
    EXPECT_NE(nullptr, host.get());
    EXPECT_EQ(nullptr, plugins::Authenticator::create("host"));
    EXPECT_EQ(nullptr, plugins::Authenticator::create("LDAP"));
    EXPECT_EQ(nullptr, plugins::RemoteAuthenticator::create("HOST", 31));
    EXPECT_EQ(nullptr, plugins::RemoteAuthenticator::create("HOST", -1));

    json::Object info, status;
    host->authenticationInfo(info, status);
    EXPECT_EQ("{\n\t\"type\" : \"HOST\",\n\t\"info\" : {\n\t\t\"isUsernameCaseSensitive\" : true\n\t}\n}",
              json::Writer::ToString(info));
    EXPECT_EQ(statusOnly(0, "success"),
              json::Writer::ToString(jsonObject("{\"status\": [" + json::Writer::ToString(status) + "]}")));
}

TEST(Authenticators, EmptyUserNameIsRefusedAtOnce)
{
    plugins::HostAuthenticator host;
    std::string userId = "x";
    utils::System::AccessLevel_ level = utils::System::FULL_ACCESS;
    int code = -1;
    std::string message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(400, host.authenticate("", "anything", userId, level, code, message));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(3, code);
    EXPECT_EQ("Username is invalid", message);
    EXPECT_EQ("", userId);
    EXPECT_EQ(0, static_cast<int>(level));

    // Missing or mistyped members reach the caller as the JSON error.
    json::Object noPassword;
    noPassword["username"] = "opsadmin";
    EXPECT_THROW(host.authenticate(noPassword, userId, level, code, message), json::Exception);
    json::Object numericName = loginBody("x", "y");
    numericName["username"] = 5;
    EXPECT_THROW(host.authenticate(numericName, userId, level, code, message), json::Exception);
}

// ------------------------------------------------------------- child tests

TEST(LoginChild, DISABLED_ParallelLogins)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    // Rounds of logins that all start at once, each round against an
    // empty register: every round lets exactly the limit in.
    for (int round = 0; round < 5; ++round) {
        constexpr int kLogins = 12;
        std::vector<Login> answers(kLogins);
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int i = 0; i < kLogins; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < kLogins) std::this_thread::yield();
                answers[i] = login(loginBody(i % 2 ? "opsadmin" : "viewer", i % 2 ? "Adm1n-pass" : "V1ew-pass"));
            });
        for (std::thread& thread : threads) thread.join();
        int admitted = 0;
        for (const Login& answer : answers) {
            if (answer.status == 200) {
                ++admitted;
            } else {
                EXPECT_EQ(401, answer.status);
                EXPECT_EQ(statusOnly(2, "Maximum allowed user login reached"), answer.answer);
            }
        }
        EXPECT_EQ(3, admitted) << "round " << round;
        EXPECT_EQ(3, SessionManager::get_instance()->getExternalSessionCount()) << "round " << round;
        for (const Login& answer : answers)
            if (!answer.session.empty()) SessionManager::get_instance()->deleteSession(http::SessionID(answer.session));
    }
}

TEST(LoginChild, DISABLED_HostLogins)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    SessionManager* sessions = SessionManager::get_instance();

    // A full-access login: the answer, member by member, and the cookie.
    const Login admin = login(loginBody("opsadmin", "Adm1n-pass"));
    ASSERT_EQ(200, admin.dispatched);
    ASSERT_EQ(200, admin.status) << admin.answer;
    EXPECT_EQ(loginAnswer("0", "opsadmin", "FULLACCESS"), admin.answer);
    ASSERT_EQ(1u, admin.cookies.size());
    EXPECT_EQ(sessionCookieText(admin.session), admin.cookies[0]);
    EXPECT_EQ(200, sessions->verifySession(http::SessionID(admin.session), "0"));
    EXPECT_EQ(1, sessions->getExternalSessionCount());

    // A read-only login reads but may not write; full access may write.
    const Login viewer = login(loginBody("viewer", "V1ew-pass"));
    ASSERT_EQ(200, viewer.status) << viewer.answer;
    EXPECT_EQ(loginAnswer("0", "viewer", "READACCESS"), viewer.answer);
    EXPECT_EQ(200, widget(RestApi::GET, viewer.session));
    EXPECT_EQ(403, widget(RestApi::POST, viewer.session));
    EXPECT_EQ(200, widget(RestApi::POST, admin.session));
    EXPECT_EQ(401, widget(RestApi::GET, ""));
    EXPECT_EQ(410, widget(RestApi::GET, std::string(http::SessionID())));
    EXPECT_EQ(410, widget(RestApi::GET, admin.session, "7"));

    // The session answer.
    std::string answer;
    EXPECT_EQ(200, sessionRoute(viewer.session, &answer));
    EXPECT_EQ(json::Writer::ToString(
                  jsonObject("{\"status\": [{\"code\": 0, \"description\": \"success\"}], \"value\": {"
                             "\"self\": {\"uri\": \"/1.0/servers/0/session\", \"type\": \"SESSION\"}, "
                             "\"properties\": {\"username\": \"viewer\", \"fullname\": \"viewer\", "
                             "\"authentication\": {\"type\": \"HOST\", \"info\": {}}, \"accessLevel\": "
                             "\"READACCESS\", \"isFirstTimeLogin\": true}, \"uris\": {}}}")),
              answer);
    EXPECT_EQ(401, sessionRoute(""));
    EXPECT_EQ(410, sessionRoute(std::string(http::SessionID())));

    // Authenticate only: the success status and nothing else.
    const int before = sessions->getExternalSessionCount();
    const Login only = login(loginBody("viewer", "V1ew-pass"), "0", "", "authenticateonly=1");
    EXPECT_EQ(200, only.status);
    EXPECT_EQ(statusOnly(0, "success"), only.answer);
    EXPECT_TRUE(only.cookies.empty());
    EXPECT_EQ(before, sessions->getExternalSessionCount());
    const Login zero = login(loginBody("viewer", "V1ew-pass"), "0", "", "authenticateonly=0");
    EXPECT_EQ(200, zero.status);
    EXPECT_EQ(1u, zero.cookies.size());

    // A login that carries a live session of the same user is refused; of
    // another user it makes a second session; of a gone session, a new one.
    const Login again = login(loginBody("opsadmin", "Adm1n-pass"), "0", admin.session);
    EXPECT_EQ(401, again.status);
    EXPECT_EQ(statusOnly(1, "An user is already Logged in"), again.answer);
    EXPECT_TRUE(again.cookies.empty());
    const Login other = login(loginBody("opsadmin", "Adm1n-pass"), "0", viewer.session);
    EXPECT_EQ(200, other.status);
    EXPECT_NE(viewer.session, other.session);
    EXPECT_FALSE(other.session.empty());
    EXPECT_EQ(200, sessions->verifySession(http::SessionID(viewer.session), ""));

    // A host login that carries a session with a remote login joins that
    // session, which keeps its id.
    std::string type = "HOST";
    const std::string remoteId =
        sessions->createIndirectAgentSession("", "remoteuser", utils::System::FULL_ACCESS, type, "r1");
    const Login merged = login(loginBody("opsadmin", "Adm1n-pass"), "0", remoteId);
    EXPECT_EQ(200, merged.status);
    EXPECT_EQ(remoteId, merged.session);
    EXPECT_EQ(200, sessions->verifySession(http::SessionID(remoteId), "0"));
    EXPECT_EQ(200, sessions->verifySession(http::SessionID(remoteId), "r1"));

    // The user limit (5 here) counts every external session.
    EXPECT_EQ(5, sessions->getExternalSessionCount());
    const Login full = login(loginBody("viewer", "V1ew-pass"));
    EXPECT_EQ(401, full.status);
    EXPECT_EQ(statusOnly(2, "Maximum allowed user login reached"), full.answer);
    EXPECT_TRUE(full.cookies.empty());
    const Login fullOwn = login(loginBody("viewer", "V1ew-pass"), "0", admin.session);
    EXPECT_EQ(401, fullOwn.status);
    EXPECT_EQ(statusOnly(2, "Maximum allowed user login reached"), fullOwn.answer);

    // Logout of a session that is still logged in elsewhere keeps it and
    // its cookie.
    {
        ClientCommand logout(RestApi::DELETE, "/1.0/servers/0/login", merged.session);
        EXPECT_EQ(200, logout.run());
        EXPECT_EQ(200, logout.getResponseStatus());
        EXPECT_EQ(statusOnly(0, "success"), logout.answerText());
        EXPECT_TRUE(logout.setCookies().empty());
        EXPECT_EQ(200, sessions->verifySession(http::SessionID(remoteId), "r1"));
        EXPECT_EQ(410, sessions->verifySession(http::SessionID(remoteId), "0"));
    }

    // Logout: the expiring cookie, the session gone, later requests refused.
    ClientCommand logout(RestApi::DELETE, "/1.0/servers/0/login", viewer.session);
    EXPECT_EQ(200, logout.run());
    EXPECT_EQ(200, logout.getResponseStatus());
    EXPECT_EQ(statusOnly(0, "success"), logout.answerText());
    ASSERT_EQ(1u, logout.setCookies().size());
    EXPECT_EQ(0u, logout.setCookies()[0].find(
                      "SESSIONID=0; Path=/;HttpOnly; SameSite=Strict; Expires=1969-Dec-31 23:59:59"))
        << logout.setCookies()[0];
    EXPECT_EQ(410, sessions->verifySession(http::SessionID(viewer.session), ""));
    EXPECT_EQ(410, sessionRoute(viewer.session));
    EXPECT_EQ(410, widget(RestApi::GET, viewer.session));
    ClientCommand noCookie(RestApi::DELETE, "/1.0/servers/0/login");
    EXPECT_EQ(401, noCookie.run());
    // A read-only session may log out (the login path is exempt).
    const Login viewer2 = login(loginBody("viewer", "V1ew-pass"));
    ASSERT_EQ(200, viewer2.status);
    ClientCommand readOnlyLogout(RestApi::DELETE, "/1.0/servers/0/login", viewer2.session);
    EXPECT_EQ(200, readOnlyLogout.run());
    EXPECT_EQ(200, readOnlyLogout.getResponseStatus());
}

TEST(LoginChild, DISABLED_FailedLogins)
{
    CHILD_SKIP_IN_PARENT();
    SessionManager* sessions = SessionManager::get_instance();
    const std::string invalid = statusOnly(49, "Invalid Credentials");
    // The fixed text, then the member that was missing or of another type.
    const auto notSpecified = [](const std::string& member, bool typed) {
        return statusOnly(1, "Malformed json - authentication type not specified Additional Info: The request has "
                             "no member \\\"" + member + (typed ? "\\\" of the type the route takes." : "\\\"."));
    };

    // Malformed bodies and unknown types are answered at once.
    json::Object noUser = loginBody("opsadmin", "Adm1n-pass");
    noUser = jsonObject("{\"authentication\": {\"type\": \"HOST\"}, \"password\": \"x\"}");
    struct Quick {
        const char* name;
        json::Object body;
        const char* server;
        int status;
        std::string answer;
    };
    const std::vector<Quick> quick = {
        {"no user name", noUser, "0", 400, notSpecified("username", false)},
        {"no password", jsonObject("{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"opsadmin\"}"), "0", 400,
         notSpecified("password", false)},
        {"no authentication", jsonObject("{\"username\": \"opsadmin\", \"password\": \"x\"}"), "0", 400,
         notSpecified("authentication", false)},
        {"authentication not an object",
         jsonObject("{\"authentication\": \"HOST\", \"username\": \"opsadmin\", \"password\": \"x\"}"), "0", 400,
         notSpecified("authentication", true)},
        {"numeric type", jsonObject("{\"authentication\": {\"type\": 1}, \"username\": \"u\", \"password\": \"x\"}"),
         "0", 400, notSpecified("authentication.type", true)},
        {"password a number",
         jsonObject("{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"u\", \"password\": 12}"), "0", 400,
         notSpecified("password", true)},
        {"user name null",
         jsonObject("{\"authentication\": {\"type\": \"HOST\"}, \"username\": null, \"password\": \"x\"}"), "0", 400,
         notSpecified("username", true)},
        {"empty body", json::Object(), "0", 400, notSpecified("authentication", false)},
        {"unknown type", loginBody("opsadmin", "Adm1n-pass", "LDAP"), "0", 404,
         statusOnly(1, "Malformed json - authentication type unsupported")},
        {"empty user name", loginBody("", "Adm1n-pass"), "0", 400, statusOnly(3, "Username is invalid")},
        {"empty server id", loginBody("opsadmin", "Adm1n-pass"), "", 400, statusOnly(69637, "failure")},
    };
    for (const Quick& c : quick) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Login result = login(c.body, c.server);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(200, result.dispatched);
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.answer, result.answer);
        EXPECT_TRUE(result.cookies.empty());
    }

    // Refused accounts and passwords: each waits the delay, so they run at
    // once on threads of their own.
    std::string binaryName("op\x01\xff\xfe\x7f", 6);
    std::string nulPassword("Adm1n-pass\0tail", 15);
    std::string nulName("opsadmin\0x", 10);
    struct Slow {
        const char* name;
        json::Object body;
    };
    const std::vector<Slow> slow = {
        {"wrong password", loginBody("opsadmin", kWrongPassword)},
        {"unknown user", loginBody("nobody-here", "Adm1n-pass")},
        {"user name in other letter case", loginBody("OPSADMIN", "Adm1n-pass")},
        {"huge user name", loginBody(std::string(200000, 'a'), kWrongPassword)},
        {"binary user name", loginBody(binaryName, kWrongPassword)},
        {"password with a NUL after the right one", loginBody("opsadmin", nulPassword)},
        {"user name with a NUL after a real one", loginBody(nulName, "Adm1n-pass")},
        {"account in no access group", loginBody("outsider", "V1ew-pass")},
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<Login>> answers;
    for (const Slow& c : slow) answers.push_back(std::async(std::launch::async, [&c] { return login(c.body); }));
    for (std::size_t i = 0; i < slow.size(); ++i) {
        SCOPED_TRACE(slow[i].name);
        const Login result = answers[i].get();
        EXPECT_EQ(401, result.status);
        EXPECT_EQ(invalid, result.answer);
        EXPECT_TRUE(result.cookies.empty());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // In parallel: well short of the eight delays one after another (40 s),
    // with room for a loaded machine.
    EXPECT_GE(elapsed, std::chrono::seconds(5));
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    EXPECT_EQ(0, sessions->getExternalSessionCount());

    // A good login right after answers at once.
    const auto good = std::chrono::steady_clock::now();
    EXPECT_EQ(200, login(loginBody("opsadmin", "Adm1n-pass")).status);
    EXPECT_LT(std::chrono::steady_clock::now() - good, std::chrono::seconds(2));
}

TEST(LoginChild, DISABLED_EventMonitoring)
{
    CHILD_SKIP_IN_PARENT();
    // Without monitoring the login gives no address.
    json::Object body = loginBody("opsadmin", "Adm1n-pass");
    const Login before = login(body);
    EXPECT_EQ(200, before.status);
    EXPECT_EQ(loginAnswer("0", "opsadmin", "FULLACCESS"), before.answer);

    body["isEventMonitoringEnabled"] = true;
    body["username"] = "viewer";
    body["password"] = "V1ew-pass";
    const Login monitored = login(body);
    ASSERT_EQ(200, monitored.status);
    const std::string address = kPrefix + "/1.0/servers/0/eventMonitoring/0";
    EXPECT_EQ(loginAnswer("0", "viewer", "READACCESS", "{\"eventMonitoring\": \"" + address + "\"}"), monitored.answer);
    EXPECT_EQ(1u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().count(http::SessionID(monitored.session)));

    // The session route shows the address of a registered client only.
    std::string answer;
    EXPECT_EQ(200, sessionRoute(monitored.session, &answer));
    EXPECT_NE(std::string::npos, answer.find("\"eventMonitoring\" : \"" + address + "\"")) << answer;
    EXPECT_EQ(200, sessionRoute(before.session, &answer));
    EXPECT_NE(std::string::npos, answer.find("\"uris\" : {}")) << answer;

    // Monitoring not asked for, or asked for with a non-boolean: no client.
    body["isEventMonitoringEnabled"] = "yes";
    body["username"] = "opsadmin";
    body["password"] = "Adm1n-pass";
    const Login text = login(body);
    EXPECT_EQ(200, text.status);
    EXPECT_EQ(loginAnswer("0", "opsadmin", "FULLACCESS"), text.answer);
    EXPECT_EQ(0u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().count(http::SessionID(text.session)));

    // Logout drops the event client first.
    ClientCommand logout(RestApi::DELETE, "/1.0/servers/0/login", monitored.session);
    EXPECT_EQ(200, logout.run());
    EXPECT_EQ(0u, plugins::EventHandlerPlugin::m_ClientProcessedEvents().count(http::SessionID(monitored.session)));
    // Sessions end while the event routes still exist, as at a server's
    // shutdown.
    SessionManager::get_instance()->shutdown();
}

TEST(LoginChild, DISABLED_ConfiguredGroups)
{
    CHILD_SKIP_IN_PARENT();
    // viewer is a member of zadmins, opsadmin of zviewers; outsider of neither.
    EXPECT_EQ(loginAnswer("0", "viewer", "FULLACCESS"), login(loginBody("viewer", "V1ew-pass")).answer);
    EXPECT_EQ(loginAnswer("0", "opsadmin", "READACCESS"), login(loginBody("opsadmin", "Adm1n-pass")).answer);
    const Login outsider = login(loginBody("outsider", "V1ew-pass"));
    EXPECT_EQ(401, outsider.status);
    EXPECT_EQ(statusOnly(49, "Invalid Credentials"), outsider.answer);
}

TEST(LoginChild, DISABLED_SessionTimeout)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    const Login idle = login(loginBody("opsadmin", "Adm1n-pass"));
    const Login busy = login(loginBody("viewer", "V1ew-pass"));
    ASSERT_EQ(200, idle.status);
    ASSERT_EQ(200, busy.status);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5500);
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(200, widget(RestApi::GET, busy.session));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_EQ(410, widget(RestApi::GET, idle.session));
    EXPECT_EQ(410, SessionManager::get_instance()->verifySession(http::SessionID(idle.session), ""));
    EXPECT_EQ(200, widget(RestApi::GET, busy.session));
    EXPECT_EQ(1, SessionManager::get_instance()->getExternalSessionCount());
}

TEST(LoginChild, DISABLED_LoginInformation)
{
    CHILD_SKIP_IN_PARENT();
    const auto information = [](const std::string& session) {
        ClientCommand command(RestApi::GET, "/1.0/servers/0/login", session);
        EXPECT_EQ(200, command.run());
        EXPECT_EQ(200, command.getResponseStatus());
        return command.answerText();
    };
    const auto expected = [](const std::string& locales, const std::string& uris) {
        return json::Writer::ToString(
            jsonObject("{\"status\": [{\"code\": 0, \"description\": \"success\"}], \"value\": {"
                       "\"self\": {\"uri\": \"/1.0/servers/0/login\", \"type\": \"LOGIN\"}, "
                       "\"properties\": {\"authentications\": [{\"type\": \"HOST\", \"info\": "
                       "{\"isUsernameCaseSensitive\": true}}], \"supportedLocales\": " +
                       locales +
                       "}, "
                       "\"uris\": " +
                       uris + "}}"));
    };
    EXPECT_EQ(expected("[\"en-US\"]", "{}"), information(""));

    std::string localePath = launcher::Preferences::get_instance()->getLocalePath();
    boost::filesystem::create_directories(localePath + "en-US");
    boost::filesystem::create_directories(localePath + "de-DE");
    std::ofstream(localePath + "notes.txt") << "not a language\n";
    EXPECT_EQ(expected("[\"de-DE\", \"en-US\"]", "{}"), information(""));

    std::string type = "HOST";
    const std::string session =
        SessionManager::get_instance()->createExternalSession("", "someone", utils::System::READ_ONLY, type, "0");
    EXPECT_EQ(expected("[\"de-DE\", \"en-US\"]", "{\"session\": \"" + kPrefix + "/1.0/servers/0/session\"}"),
              information(session));
    EXPECT_EQ(expected("[\"de-DE\", \"en-US\"]", "{}"), information(std::string(http::SessionID())));

    // A server id that no discovery answers for counts as this host.
    ClientCommand other(RestApi::GET, "/1.0/servers/Host-9/login");
    EXPECT_EQ(200, other.run());
    EXPECT_NE(std::string::npos, other.answerText().find("\"type\" : \"HOST\"")) << other.answerText();

    // A remote server's information offers nothing.
    json::Object remote;
    ClientCommand command(RestApi::GET, "/1.0/servers/r1/login");
    EXPECT_EQ(200, plugins::RemoteAuthenticator::getAuthenticationInfo(&command, remote, "r1"));
    EXPECT_EQ(json::Writer::ToString(
                  jsonObject("{\"status\": [{\"code\": 1, \"description\": \"Login not supported\"}], "
                             "\"value\": {\"self\": {\"uri\": \"/1.0/servers/r1/login\", \"type\": \"LOGIN\"}, "
                             "\"properties\": {\"authentications\": [], \"supportedLocales\": [\"en-US\"]}, "
                             "\"uris\": {}}}")),
              json::Writer::ToString(remote));
}

TEST(LoginChild, DISABLED_Discovery)
{
    CHILD_SKIP_IN_PARENT();
    plugins::registerWidgets();
    // Before discovery exists every id counts as this host.
    const Login unlistedEarly = login(loginBody("viewer", "V1ew-pass"), "Host-9");
    EXPECT_EQ(loginAnswer("Host-9", "viewer", "READACCESS"), unlistedEarly.answer);

    static plugins::PluginRegistration<DiscoveryStandInPluginProxy> discovery;
    testplugins::Calls::clear();

    // "0" never asks discovery.
    const Login local = login(loginBody("opsadmin", "Adm1n-pass"));
    EXPECT_EQ(200, local.status);
    EXPECT_EQ(0, testplugins::Calls::of("discovery"));

    // A server of this host's agent logs in like "0", under its own id.
    const Login listed = login(loginBody("opsadmin", "Adm1n-pass"), "local-a");
    EXPECT_EQ(1, testplugins::Calls::of("discovery"));
    ASSERT_EQ(200, listed.status) << listed.answer;
    EXPECT_EQ(loginAnswer("local-a", "opsadmin", "FULLACCESS"), listed.answer);
    EXPECT_EQ(200, widget(RestApi::GET, listed.session, "local-a"));
    EXPECT_EQ(410, widget(RestApi::GET, listed.session, "0"));

    // Remote and unlisted servers need a remote authenticator: none.
    const std::string unsupported = statusOnly(1, "Malformed json - authentication type unsupported");
    for (const char* server : {"r1", "unlisted"}) {
        const Login remote = login(loginBody("opsadmin", "Adm1n-pass"), server);
        EXPECT_EQ(404, remote.status) << server;
        EXPECT_EQ(unsupported, remote.answer) << server;
        EXPECT_TRUE(remote.cookies.empty()) << server;
    }
    ClientCommand information(RestApi::GET, "/1.0/servers/r1/login");
    EXPECT_EQ(200, information.run());
    EXPECT_NE(std::string::npos, information.answerText().find("Login not supported"));

    // With one registered, the remote login reaches the command layer,
    // which is missing here; the indirect session it made stays.
    plugins::RemoteAuthenticator::registerCreateMethod("accepting", []() -> plugins::RemoteAuthenticator* {
        return new AcceptingRemoteAuthenticator();
    });
    std::map<std::string, std::string> kinds = {{"HOST", "accepting"}};
    plugins::RemoteAuthenticator::registerRemoteLoginMethod(31, kinds);
    const int sessionsBefore = SessionManager::get_instance()->getSessionCount();
    const Login remote = login(loginBody("opsadmin", "Adm1n-pass"), "r1");
    EXPECT_EQ(500, remote.status);
    EXPECT_EQ(statusOnly(5054, "Repository Not Initialized"), remote.answer);
    EXPECT_EQ("r1", AcceptingRemoteAuthenticator::lastAddress());
    EXPECT_EQ(sessionsBefore + 1, SessionManager::get_instance()->getSessionCount());
    // Unlisted servers have agent id -1, for which nothing is registered.
    EXPECT_EQ(404, login(loginBody("opsadmin", "Adm1n-pass"), "unlisted").status);

    if (!installCommandLayer()) {
        ADD_FAILURE() << "the command-layer stand-in is not built: " << kFakeCommandLayer;
        return;
    }
    SessionManager* sessions = SessionManager::get_instance();

    // Without a cookie: an indirect-agent session, the server loaded with
    // the login's block, the plain session cookie.
    const std::string longName(300, 'n');
    const Login first = login(loginBody(longName, "Rem0te-pass"), "r1");
    ASSERT_EQ(200, first.status) << first.answer;
    EXPECT_EQ(loginAnswer("r1", longName, "FULLACCESS"), first.answer);
    ASSERT_EQ(1u, first.cookies.size());
    EXPECT_EQ(sessionCookieText(first.session), first.cookies[0]);
    EXPECT_EQ(launcher::INDIRECT_AGENT_SESSION, sessions->getSessionType(http::SessionID(first.session)));
    ASSERT_EQ(1u, RemoteServerCalls::loads().size());
    const _INDIRECT_SERVER_PARAMETERS& block = RemoteServerCalls::loads()[0];
    EXPECT_EQ(1, block.kind);
    EXPECT_EQ(5989, block.port);
    EXPECT_EQ(first.session, std::string(block.sessionId));
    EXPECT_EQ("r1", std::string(block.serverId));
    EXPECT_EQ("r1", std::string(block.address));
    EXPECT_EQ(std::string(255, 'n'), std::string(block.userName));
    EXPECT_EQ("Rem0te-pass", std::string(block.password, strnlen(block.password, 256)));
    EXPECT_EQ("orvane/orvaneqx13", std::string(block.providerNamespace));
    EXPECT_EQ("root/interop", std::string(block.interopNamespace));

    // Authenticate only, with a session that has a remote login: nothing
    // is loaded.
    const Login only = login(loginBody("remote", "Rem0te-pass"), "r1", first.session, "authenticateonly=1");
    EXPECT_EQ(200, only.status);
    EXPECT_EQ(statusOnly(0, "success"), only.answer);
    EXPECT_EQ(1u, RemoteServerCalls::loads().size());

    // With the host session's cookie: a child session under its own cookie.
    const Login child = login(loginBody("remote", "Rem0te-pass"), "r1", local.session);
    ASSERT_EQ(200, child.status) << child.answer;
    ASSERT_EQ(1u, child.cookies.size());
    const std::string childCookie = child.cookies[0];
    ASSERT_EQ(0u, childCookie.find("SESSIONID_r1=")) << childCookie;
    const std::string childId = childCookie.substr(13, childCookie.find(';') - 13);
    EXPECT_EQ("SESSIONID_r1=" + childId + "; Path=/;HttpOnly; SameSite=Strict", childCookie);
    EXPECT_NE(local.session, childId);
    ASSERT_EQ(2u, RemoteServerCalls::loads().size());
    EXPECT_EQ(childId, std::string(RemoteServerCalls::loads()[1].sessionId));

    // A failed load still logs in, with the plain cookie.
    RemoteServerCalls::loadResult() = 7;
    const Login unloaded = login(loginBody("remote", "Rem0te-pass"), "r1");
    EXPECT_EQ(200, unloaded.status);
    ASSERT_EQ(1u, unloaded.cookies.size());
    EXPECT_EQ(sessionCookieText(unloaded.session), unloaded.cookies[0]);

    // The indirect-agent logout unloads the server and ends the session.
    ClientCommand logout(RestApi::DELETE, "/1.0/servers/r1/login", first.session);
    EXPECT_EQ(200, logout.run());
    EXPECT_EQ(200, logout.getResponseStatus()) << logout.answerText();
    ASSERT_EQ(1u, RemoteServerCalls::unloads().size());
    const _INDIRECT_SERVER_PARAMETERS& unload = RemoteServerCalls::unloads()[0];
    EXPECT_EQ(1, unload.kind);
    EXPECT_EQ(0, unload.port);
    EXPECT_EQ(first.session, std::string(unload.sessionId));
    EXPECT_EQ("r1", std::string(unload.serverId));
    EXPECT_EQ("", std::string(unload.userName));
    EXPECT_EQ("", std::string(unload.password));
    ASSERT_EQ(1u, logout.setCookies().size());
    EXPECT_EQ(0u, logout.setCookies()[0].find("SESSIONID=0;"));
    EXPECT_EQ(410, sessions->verifySession(http::SessionID(first.session), ""));
}

TEST(LoginChild, DISABLED_Bypass)
{
    CHILD_SKIP_IN_PARENT();
    launcher::PluginManager::get_instance()->createSpecialSession();
    std::string answer;
    EXPECT_EQ(200, sessionRoute("", &answer));
    EXPECT_NE(std::string::npos, answer.find("\"username\" : \"no-login\"")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"fullname\" : \"no-login\"")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"type\" : \"USER\"")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"accessLevel\" : \"FULLACCESS\"")) << answer;
    ClientCommand information(RestApi::GET, "/1.0/servers/0/login");
    EXPECT_EQ(200, information.run());
    EXPECT_NE(std::string::npos,
              information.answerText().find("\"session\" : \"" + kPrefix + "/1.0/servers/0/session\""))
        << information.answerText();
}

}  // namespace
