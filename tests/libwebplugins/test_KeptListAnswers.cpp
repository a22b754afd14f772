// Kept list answers through the plugin manager: a route with the KEPT fact
// is answered from the store while nothing moved, and built again after
// any change, for another session or access level, another query, or when
// its build read something live; a failed answer and the server's own
// in-process requests are never kept.

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "FakeCommand.h"
#include "TestPlugins.h"
#include "libsysbase/AnswerInputs.h"
#include "libwebplugins/framework/KeptListAnswers.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/framework/SessionManager.h"

namespace plugins {

// What the kept route's next build does besides counting itself.
struct ListBuild {
    static int& status()
    {
        static int s = 200;
        return s;
    }
    static bool& readsLive()
    {
        static bool live = false;
        return live;
    }
    static bool& showsClock()
    {
        static bool shows = false;
        return shows;
    }
};

class ListsPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;
    typedef http::HTTPCommand::HTTPStatus_ Status;

    Status getList(const RestParams& params, const json::Object&, json::Object& response)
    {
        testplugins::Calls::record("getList");
        if (ListBuild::readsLive()) utils::AnswerInputs::liveRead();
        if (ListBuild::showsClock()) response["at"] = static_cast<double>(utils::AnswerInputs::now());
        response["list"] = params.at("{list_id}");
        return Status(ListBuild::status());
    }
    Status getPlain(const RestParams&, const json::Object&, json::Object& response)
    {
        testplugins::Calls::record("getPlain");
        response["plain"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status postList(const RestParams&, const json::Object&, json::Object&)
    {
        testplugins::Calls::record("postList");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

namespace {
using namespace routes;
const Route<ListsPlugin> LISTS_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/lists/{list_id}", SESSION | KEPT, PLUGIN_HANDLER(ListsPlugin, getList)},
    {POST, "/1.0/servers/{server_id}/lists/{list_id}", SESSION, PLUGIN_HANDLER(ListsPlugin, postList)},
    {GET, "/1.0/servers/{server_id}/plain", SESSION, PLUGIN_HANDLER(ListsPlugin, getPlain)},
};
}  // namespace

class ListsPluginProxy : public PluginProxy<ListsPlugin> {
public:
    explicit ListsPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, LISTS_ROUTES) {}
};

}  // namespace plugins

namespace {

using http::RestApi;
using launcher::PluginManager;

// A client's command whose answer can be made whole and replayed, as the
// FastCGI command's can: the bytes are the status and the body.
class ReplayableCommand : public FakeCommand {
public:
    using FakeCommand::FakeCommand;
    std::shared_ptr<const std::string> keepableAnswer() override
    {
        if (!m_answer) {
            std::string text = std::to_string(int(getResponseStatus())) + " ";
            json::Writer::Append(getResponseBody(), text);
            m_answer = std::make_shared<const std::string>(text);
        }
        return m_answer;
    }
    void replayAnswer(std::shared_ptr<const std::string> answer) override
    {
        m_answer = std::move(answer);
        m_replayed = true;
    }
    bool replayed() const { return m_replayed; }
    const std::string& sent() { return *keepableAnswer(); }

private:
    std::shared_ptr<const std::string> m_answer;
    bool m_replayed = false;
};

class KeptListAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        static plugins::PluginRegistration<testplugins::CheckAuthenticationProxy> authentication;
        static plugins::PluginRegistration<plugins::ListsPluginProxy> lists;
        testplugins::Calls::clear();
        plugins::ListBuild::status() = 200;
        plugins::ListBuild::readsLive() = false;
        plugins::ListBuild::showsClock() = false;
        // Nothing kept by an earlier test is valid any more.
        utils::AnswerInputs::changed();
        std::string type = "HOST";
        launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
        m_full = sessions->createExternalSession("k1", "admin", utils::System::FULL_ACCESS, type, "0");
        m_otherFull = sessions->createExternalSession("k2", "second", utils::System::FULL_ACCESS, type, "0");
        m_readOnly = sessions->createExternalSession("k3", "reader", utils::System::READ_ONLY, type, "0");
    }
    void TearDown() override
    {
        launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
        for (const std::string& id : {m_full, m_otherFull, m_readOnly}) sessions->deleteSession(http::SessionID(id));
    }

    // GET of the path for the session: whether it was replayed, and its bytes.
    std::pair<bool, std::string> get(const std::string& path, const std::string& session)
    {
        ReplayableCommand command(RestApi::GET, path, session);
        EXPECT_EQ(200, PluginManager::get_instance()->execute(&command));
        return {command.replayed(), command.sent()};
    }
    int builds() const { return testplugins::Calls::of("getList"); }

    std::string m_full, m_otherFull, m_readOnly;
};

const std::string LIST = "/1.0/servers/0/lists/7";

TEST_F(KeptListAnswers, ASecondIdenticalRequestIsTheFirstAnswerReplayed)
{
    PluginManager* manager = PluginManager::get_instance();
    const FakeCommand probe(RestApi::GET, LIST, m_full);
    const plugins::RestApiStatistics* statistics = manager->getApiList().find(*probe.getRestApi())->second;
    const std::uint64_t calls = statistics->getCallCount();
    const auto first = get(LIST, m_full);
    const auto second = get(LIST, m_full);
    EXPECT_FALSE(first.first);
    EXPECT_TRUE(second.first);
    EXPECT_EQ(second.second, first.second);
    EXPECT_EQ(builds(), 1);
    // A replay is a call of the route all the same.
    EXPECT_EQ(statistics->getCallCount(), calls + 2);
    // A route without the fact is built every time.
    get("/1.0/servers/0/plain", m_full);
    EXPECT_FALSE(get("/1.0/servers/0/plain", m_full).first);
    EXPECT_EQ(testplugins::Calls::of("getPlain"), 2);
}

TEST_F(KeptListAnswers, EveryChangeOfAnInputHasTheNextRequestBuiltAgain)
{
    const struct {
        const char* name;
        void (*change)(const std::string& session);
    } cases[] = {
        {"a change announced by the command layer", [](const std::string&) { utils::AnswerInputs::changed(); }},
        {"a request other than a GET",
         [](const std::string& session) {
             FakeCommand write(RestApi::POST, LIST, session);
             EXPECT_EQ(200, PluginManager::get_instance()->execute(&write));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testplugins::Calls::clear();
        get(LIST, m_full);
        ASSERT_TRUE(get(LIST, m_full).first);
        c.change(m_full);
        EXPECT_FALSE(get(LIST, m_full).first);
        EXPECT_TRUE(get(LIST, m_full).first);
    }
    // A command sent to a library or the clock read elsewhere leaves what
    // is kept as it was.
    utils::AnswerInputs::liveRead();
    utils::AnswerInputs::now();
    EXPECT_TRUE(get(LIST, m_full).first);
}

TEST_F(KeptListAnswers, AnswersNoLongerValidAreDroppedByTheNextKeep)
{
    plugins::KeptListAnswers& store = plugins::KeptListAnswers::instance();
    get(LIST, m_full);
    get("/1.0/servers/0/lists/8", m_full);
    EXPECT_EQ(store.size(), 2u);
    utils::AnswerInputs::changed();
    const auto rebuilt = get(LIST, m_full);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.bytes(), plugins::KeptListAnswers::keyOf(FakeCommand(RestApi::GET, LIST, m_full), 0).size() +
                                 rebuilt.second.size());
}

TEST_F(KeptListAnswers, AKeptAnswerHoldsItsBytesWithoutTheRoomItGrewInto)
{
    plugins::KeptListAnswers& store = plugins::KeptListAnswers::instance();
    const std::string bytes = "Status: 200\r\n\r\n{\"list\": 7}";
    std::string grown;
    grown.reserve(1 << 20);
    grown = bytes;
    store.keep("grown", plugins::KeptListAnswers::startBuild(), std::make_shared<const std::string>(std::move(grown)));
    const auto kept = store.find("grown");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, bytes);
    EXPECT_LT(kept->capacity(), 2 * bytes.size());
}

TEST_F(KeptListAnswers, EachSessionAccessLevelAndRequestHasItsOwnAnswer)
{
    get(LIST, m_full);
    const struct {
        const char* name;
        std::string path;
        const std::string& session;
    } others[] = {
        {"another session of the same access", LIST, m_otherFull},
        {"a read-only session", LIST, m_readOnly},
        {"another list", "/1.0/servers/0/lists/8", m_full},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_FALSE(get(other.path, other.session).first);
        EXPECT_TRUE(get(other.path, other.session).first);
    }
    EXPECT_TRUE(get(LIST, m_full).first);
    EXPECT_EQ(builds(), 4);
}

TEST_F(KeptListAnswers, AnAnswerThatFailedReadSomethingLiveOrCameInProcessIsNotKept)
{
    const struct {
        const char* name;
        int status;
        bool live;
    } cases[] = {
        {"a failed answer", 500, false},
        {"a build that sent a library command", 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testplugins::Calls::clear();
        plugins::ListBuild::status() = c.status;
        plugins::ListBuild::readsLive() = c.live;
        for (int i = 0; i < 2; ++i) {
            ReplayableCommand command(RestApi::GET, LIST, m_full);
            EXPECT_EQ(200, PluginManager::get_instance()->execute(&command));
            EXPECT_FALSE(command.replayed());
            EXPECT_EQ(c.status, command.getResponseStatus());
        }
        EXPECT_EQ(builds(), 2);
    }
    plugins::ListBuild::status() = 200;
    plugins::ListBuild::readsLive() = false;
    testplugins::Calls::clear();

    // The server's own request for the list is built each time.
    get(LIST, m_full);
    ReplayableCommand client(RestApi::GET, LIST, m_full);
    const RestApi route(RestApi::GET, LIST, true);
    std::unique_ptr<http::HTTPCommand> clone(client.clone(&route));
    EXPECT_EQ(200, PluginManager::get_instance()->execute(clone.get()));
    EXPECT_EQ(builds(), 2);
}

TEST_F(KeptListAnswers, AnAnswerThatShowsTheClockIsReplayedOnlyWithinTheSecondItWasBuiltIn)
{
    plugins::ListBuild::showsClock() = true;
    // A pair of requests that the clock's second does not part; a turn of
    // the second between them has the pair tried again.
    bool paired = false;
    std::string kept;
    for (int attempt = 0; attempt < 5 && !paired; ++attempt) {
        utils::AnswerInputs::changed();
        const std::time_t before = utils::AnswerInputs::clockSecond();
        const auto built = get(LIST, m_full);
        const auto again = get(LIST, m_full);
        if (utils::AnswerInputs::clockSecond() != before) continue;
        paired = true;
        EXPECT_FALSE(built.first);
        EXPECT_TRUE(again.first);
        EXPECT_EQ(again.second, built.second);
        kept = built.second;
    }
    ASSERT_TRUE(paired);

    // Once the clock reads another second, the answer is built again and
    // shows it.
    const std::time_t second = utils::AnswerInputs::clockSecond();
    while (utils::AnswerInputs::clockSecond() == second) usleep(20 * 1000);
    const int before = builds();
    const auto later = get(LIST, m_full);
    EXPECT_FALSE(later.first);
    EXPECT_EQ(builds(), before + 1);
    EXPECT_NE(later.second, kept);
}

}  // namespace
