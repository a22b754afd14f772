// The alert configuration as its routes see it: the per-event action
// tables the load builds, the per-event lookup, the reads that keep the
// SMTP password from clients, and the updates with their credential store.

#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../libwebplugins/FakeCommand.h"
#include "LogLines.h"
#include "TestHome.h"
#include "libeventwatch/alerts/AlertConfigurationPlugin.h"
#include "libsysbase/Json.h"
#include "libsysbase/System.h"
#include "libsysbase/ZaltraCrypto.h"
#include "libwebplugins/framework/SessionManager.h"

namespace {

using plugins::AlertConfigurationPlugin;

// SetUp gives this to ZaltraCrypto as the hardware address, so the result does not depend on the
// machine the tests run on.
std::string pinnedAddress() { return "02:00:00:00:00:01"; }

// The stored file most tests start from. Code 10 is listed twice, first as 10.7; the action "off"
// is inactive; host and user name have capitals so that matching can be tested without regard to
// case; and the password is blank, as the server writes it. The "events" list beside "properties"
// is separate from the rules: it is the one the severity list is read from.
const char* const CONFIG = R"({"alertConfiguration": {"properties": {
  "global": [
    {"severity": "INFO", "actions": ["systemlog"]},
    {"severity": "CRITICAL", "actions": ["email", "systemlog", "off"]}
  ],
  "events": {
    "gen7": [
      {"typeId": 10.7, "severity": "WARNING", "actions": ["systemlog"]},
      {"typeId": 10, "severity": "FATAL", "actions": ["email"]},
      {"typeId": 11, "severity": "CRITICAL", "actions": ["global", "email"]},
      {"typeId": 12, "severity": "DEAD", "actions": ["global"]},
      {"typeId": 13, "severity": "CRITICAL", "actions": ["off", "email"]}
    ],
    "gen8": [{"typeId": 300, "severity": "FAULT", "actions": ["systemlog"]}]
  },
  "actions": [
    {"name": "systemlog", "isActive": true, "type": "SYSTEMLOG"},
    {"name": "off", "isActive": false, "type": "SYSTEMLOG"},
    {"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true, "useSSL": false,
     "sender": "z@example.test", "host": "Mail.Example.Test", "protocol": "SMTP", "port": 25,
     "to": ["a@example.test"], "authentication": {"type": "LOGIN"}, "username": "Alerts",
     "password": ""}
  ]},
  "events": {"gen7": [{"code": 10, "severity": 1}]}}})";

// The shipped default of these tests: one listed event, one rule.
const char* const SHIPPED = R"({"alertConfiguration": {"properties": {
  "global": [{"severity": "CRITICAL", "actions": ["systemlog"]}],
  "events": {"gen7": [{"typeId": 20, "severity": "FATAL", "actions": ["systemlog"]}], "gen8": []},
  "actions": [{"name": "systemlog", "isActive": true, "type": "SYSTEMLOG"}]},
  "events": {"gen7": [{"code": 20, "severity": 3}, {"code": 21, "severity": 2}]}}})";

json::Object parse(const std::string& text)
{
    json::Object object;
    json::Reader::Read(object, text);
    return object;
}

// A file that cannot be opened reads as an empty string, so an empty result alone does not show
// that the file exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path.c_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Finds the action by name, since updates may change the list. The returned reference points into
// the argument, which must therefore stay alive.
const json::Object& emailOf(const json::Object& properties)
{
    for (const json::UnknownElement& a : static_cast<const json::Array&>(properties["actions"])) {
        const json::Object& action = a;
        if (static_cast<const json::String&>(action["name"]).Value() == "email") return action;
    }
    // Static, because a reference to it leaves the function. Without an e-mail action the caller
    // gets an empty object it can still query.
    static const json::Object none;
    return none;
}

class AlertConfiguration : public ::testing::Test {
protected:
    // Files are written first, then the keys are made, and the cache is cleared last, so the first
    // plugin a test makes loads the files written here.
    void SetUp() override
    {
        testhome::write("bin/key.store", "");
        testhome::write("bin/value.store", "");
        testhome::write("vital/smtpServer", "");
        testhome::write("vital/config-current.json", CONFIG);
        testhome::write("data/conf/monitor/config-default.json", SHIPPED);
        // A copy set aside in an earlier test would be taken for one of this test's, so both names
        // are removed.
        for (const char* aside : {"vital/config-current.json.unreadable", "vital/config-current.json.unreadable.1"})
            testhome::write(aside, nullptr);
        // Installed before generateKeys, so that the keys and whatever is encrypted later are made
        // with the same address.
        launcher::ZaltraCrypto::setHardwareAddressSource(&pinnedAddress);
        launcher::ZaltraCrypto::get_instance()->generateKeys();
        // The cache is a static member shared by all plugin objects; empty, it makes the next
        // plugin read the file.
        AlertConfigurationPlugin::m_alertConfiguration.Clear();
        // Two sessions with different rights: updates are sent with the first, and the second
        // shows that read access is not enough.
        fullSession = launcher::SessionManager::get_instance()->createSession("admin", utils::System::FULL_ACCESS);
        readSession = launcher::SessionManager::get_instance()->createSession("viewer", utils::System::READ_ONLY);
    }
    // Sessions, address source and cache belong to the process and not to the fixture, so they are
    // undone here or the next test would inherit them.
    void TearDown() override
    {
        launcher::SessionManager::get_instance()->deleteSession(http::SessionID(fullSession));
        launcher::SessionManager::get_instance()->deleteSession(http::SessionID(readSession));
        launcher::ZaltraCrypto::setHardwareAddressSource(nullptr);
        AlertConfigurationPlugin::m_alertConfiguration.Clear();
    }

    // A request's own plugin object, as the framework makes one.
    std::unique_ptr<AlertConfigurationPlugin> plugin(const std::string& session = std::string(),
                                                     bool fromClient = true)
    {
        // The plugin gets only a raw pointer to its command, so the fixture keeps the commands
        // until the test ends. They are held by pointer, which lets the vector grow without moving
        // a command already in use.
        commands.emplace_back(new FakeCommand(http::RestApi::GET, "/1.0/servers/0/alertconfiguration", session));
        commands.back()->setClientOriginated(fromClient);
        return std::unique_ptr<AlertConfigurationPlugin>(new AlertConfigurationPlugin(commands.back().get(), nullptr));
    }

    json::Object lookup(const std::string& gen, const std::string& code, const std::string& severity, int& status)
    {
        json::Object response;
        // Generation, code and severity go in as text, just as they would arrive in the path, so
        // the conversion of odd values is tested as well.
        status = plugin()->getAlertConfigurationByEventId(
            {{"{gen}", gen}, {"{event_code}", code}, {"{severity_code}", severity}}, json::Object(), response);
        return response;
    }

    int update(const std::string& body, json::Object& response, const std::string& session)
    {
        // Every update uses a plugin object of its own, so what a later read shows must have come
        // through the shared cache or the file.
        return plugin(session)->updateAlertConfiguration({{"{server_id}", "0"}}, parse(body), response);
    }

    // The e-mail action of the cache and the one the server's own request
    // reads.
    json::Object cachedEmail() { return emailOf(AlertConfigurationPlugin::m_alertConfiguration["alertConfiguration"]["properties"]); }
    json::Object ownEmail()
    {
        // Passing false marks the request as the server's own, which is the kind that is given the
        // password.
        json::Object answer;
        EXPECT_EQ(200, plugin(std::string(), false)
                           ->getActionsConfig({{"{server_id}", "0"}, {"{action_name}", "email"}}, json::Object(), answer));
        return answer["configuration"];
    }

    std::string storedText()
    {
        // The store has to be decrypted to look inside, because the password does not appear in
        // the raw file.
        std::string path = testhome::path("vital/smtpServer");
        std::string text;
        launcher::ZaltraCrypto::get_instance()->decrypt_file_to_str(path, text);
        return text;
    }

    std::string fullSession;
    std::string readSession;
    std::vector<std::unique_ptr<FakeCommand>> commands;
};

std::vector<std::string> listOf(const AlertConfigurationPlugin::EventActionTable& table, int code)
{
    const auto found = table.find(code);
    // The marker keeps a code without a row apart from a row whose list is empty. In a row that
    // exists, the severity comes first and the action names follow.
    if (found == table.end()) return {"<absent>"};
    return std::vector<std::string>(found->second.begin(), found->second.end());
}

TEST_F(AlertConfiguration, TablesExpandGlobalKeepOnlyActiveActionsAndTheFirstEntryOfACode)
{
    // The plugin is kept in a variable because gen7 below refers to a table inside it.
    const auto p = plugin();
    const auto& gen7 = p->gen7Table();
    EXPECT_EQ((std::vector<std::string>{"WARNING", "systemlog"}), listOf(gen7, 10));  // 10.7 is 10, first wins
    // "global" is replaced in place by the CRITICAL rule's email, systemlog and off; off is
    // inactive and drops out, and the entry's own email follows. Duplicates are kept, so email
    // stands there twice.
    EXPECT_EQ((std::vector<std::string>{"CRITICAL", "email", "systemlog", "email"}), listOf(gen7, 11));
    // No global rule exists for DEAD, so "global" expands to nothing and only the severity
    // remains.
    EXPECT_EQ((std::vector<std::string>{"DEAD"}), listOf(gen7, 12));
    EXPECT_EQ((std::vector<std::string>{"CRITICAL", "email"}), listOf(gen7, 13));
    EXPECT_EQ((std::vector<std::string>{"FAULT", "systemlog"}), listOf(p->gen8Table(), 300));
}

TEST_F(AlertConfiguration, AnEmailActionWithAPasswordButNoUserNameStillLetsTheTablesBeBuilt)
{
    std::string text = CONFIG;
    // The searched text must match CONFIG exactly. If it did not, find would give npos and replace
    // would throw, so a changed CONFIG cannot make this test pass unnoticed.
    text.replace(text.find("\"username\": \"Alerts\","), std::string("\"username\": \"Alerts\",").size(), "");
    testhome::write("vital/config-current.json", text.c_str());
    const auto p = plugin();
    EXPECT_EQ((std::vector<std::string>{"CRITICAL", "email"}), listOf(p->gen7Table(), 13));
}

TEST_F(AlertConfiguration, LookupAnswersSeverityAndActiveDeliveries)
{
    struct Case {
        const char* gen;
        const char* code;
        const char* severity;
        const char* wantSeverity;
        std::vector<std::string> wantNames;
    };
    // The severity number depends on the generation: 2 is CRITICAL for gen7 but INFO for gen8, and
    // 0 is INFO for gen7 but PROGRESS for gen8. An unknown generation still answers 200, with an
    // empty severity and no deliveries. 4294967309 is 2^32 + 13; cut to 32 bits it would hit the
    // listed code 13 and lose systemlog from the answer.
    const Case cases[] = {
        {"7", "13", "0", "CRITICAL", {"email"}},              // listed: its own severity, whatever the code says
        {"7", "99", "2", "CRITICAL", {"email", "systemlog"}},  // global rule, "off" dropped
        {"7", "99", "0", "INFO", {"systemlog"}},
        {"7", "99", "3", "FATAL", {}},                        // no rule for the severity
        {"7", "99", "-1", "PROGRESS", {}},
        {"7", "99", "18446744073709551615", "PROGRESS", {}},  // -1 as the producer sends it
        {"7", "99", "99999999999999999999999999", "PROGRESS", {}},  // past 64 bits: held, not wrapped
        {"7", "99", "2junk", "CRITICAL", {"email", "systemlog"}},
        {"8", "99", "2", "INFO", {"systemlog"}},
        {"8", "99", "0", "PROGRESS", {}},
        {"8", "99", "6", "FAULT", {}},
        {"8", "300", "2", "FAULT", {"systemlog"}},
        {"9", "99", "2", "", {}},
        {"7", "abc", "2", "CRITICAL", {"email", "systemlog"}},  // code 0, not listed
        {"7", "4294967309", "2", "CRITICAL", {"email", "systemlog"}},  // not cut to 13
    };
    for (const Case& c : cases) {
        int status = 0;
        const json::Object answer = lookup(c.gen, c.code, c.severity, status);
        SCOPED_TRACE(std::string(c.gen) + "/" + c.code + "/" + c.severity);
        ASSERT_EQ(200, status);
        // A "status" member belongs to error answers, so a successful lookup must not carry one.
        EXPECT_FALSE(answer.Has("status"));
        EXPECT_EQ(c.wantSeverity, static_cast<const json::String&>(answer["severity"]).Value());
        std::vector<std::string> names;
        for (const json::UnknownElement& d : static_cast<const json::Array&>(answer["alertDelivery"]))
            names.push_back(static_cast<const json::String&>(static_cast<const json::Object&>(d)["name"]).Value());
        // The comparison covers the order too, which is that of the rule's action list.
        EXPECT_EQ(c.wantNames, names);
    }
}

// No file with such a rule is in force (the load sets it aside), but the
// lookup does not take the cache on trust.
TEST_F(AlertConfiguration, LookupReachingARuleThatIsNoObjectFails)
{
    // Fills the cache from the good file first. The lookup below then finds a filled cache and
    // works on the altered one instead of loading the file again.
    plugin();
    std::string text = CONFIG;
    // The string goes in ahead of the real rules, so a search through the list meets it before it
    // can find the matching rule.
    text.replace(text.find("\"global\": ["), std::string("\"global\": [").size(), "\"global\": [\"junk\",");
    AlertConfigurationPlugin::m_alertConfiguration = parse(text);
    int status = 0;
    const json::Object answer = lookup("7", "99", "2", status);
    EXPECT_EQ(400, status);
    EXPECT_EQ(9099, static_cast<const json::Number&>(answer["status"][0]["code"]).Value());
}

TEST_F(AlertConfiguration, ReadsShowNoPasswordToClientsAndAddStrictSsl)
{
    json::Object response;
    // The password enters through a client's update, and the rest of the test follows it to each
    // place it may or may not appear in.
    ASSERT_EQ(200, update(R"({"actions": [{"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true,
        "useSSL": false, "sender": "z@example.test", "host": "mail.example.test", "protocol": "SMTP",
        "port": 25, "to": ["a@example.test"], "authentication": {"type": "LOGIN"},
        "username": "alerts", "password": "s3cret-Pass"}]})",
                          response, fullSession));

    // The cache has it from the update itself, the file a blank.
    EXPECT_EQ("s3cret-Pass", static_cast<const json::String&>(cachedEmail()["password"]).Value());
    // Neither the file nor the configuration answer holds it.
    EXPECT_EQ(std::string::npos, readFile(testhome::path("vital/config-current.json")).find("s3cret-Pass"));
    EXPECT_EQ(std::string::npos, readFile(testhome::path("vital/smtpServer")).find("s3cret-Pass"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(testhome::path("vital/smtpServer").c_str(), &info));
    // The mask removes the file type bits; what is left must allow reading and writing to the
    // owner alone.
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    json::Object answer;
    ASSERT_EQ(200, plugin(fullSession)->getAlertConfiguration({{"{server_id}", "0"}}, json::Object(), answer));
    const json::Object& email = emailOf(answer["value"]["properties"]);
    EXPECT_FALSE(email.Has("password"));
    std::vector<std::string> order;
    // The member names are collected in order, because strictSSL has to follow useSSL directly.
    // The update did not send it, so the read itself adds it.
    for (const json::Object::Member& m : email) order.push_back(m.name);
    const auto ssl = std::find(order.begin(), order.end(), "useSSL");
    // The two ASSERTs come before the dereference: the first makes ssl + 1 a valid position, the
    // second makes sure that it is not the end.
    ASSERT_NE(order.end(), ssl);
    ASSERT_NE(order.end(), ssl + 1);
    EXPECT_EQ("strictSSL", *(ssl + 1));
    EXPECT_EQ("/orvane/storage/qx/api/1.0/servers/0",
              static_cast<const json::String&>(answer["value"]["uris"]["systemdetail"]).Value());

    // The action route: the server's own request gets it (restored from the
    // store by the load), a client's request and any clone of one do not.
    json::Object own;
    ASSERT_EQ(200, plugin(std::string(), false)
                       ->getActionsConfig({{"{server_id}", "0"}, {"{action_name}", "email"}}, json::Object(), own));
    EXPECT_EQ("s3cret-Pass", static_cast<const json::String&>(own["configuration"]["password"]).Value());
    for (bool cloned : {false, true}) {
        auto p = plugin(fullSession);
        // back() is the command made by the plugin call just above, so no other plugin may be
        // created in between.
        commands.back()->setCloned(cloned);
        json::Object client;
        ASSERT_EQ(200, p->getActionsConfig({{"{server_id}", "0"}, {"{action_name}", "email"}}, json::Object(), client));
        EXPECT_FALSE(static_cast<const json::Object&>(client["configuration"]).Has("password"));
    }
    json::Object missing;
    // Action names are matched with their case, so "Email" is not found and answers 410; an empty
    // server id is a bad request and answers 400.
    EXPECT_EQ(410, plugin()->getActionsConfig({{"{server_id}", "0"}, {"{action_name}", "Email"}}, json::Object(), missing));
    EXPECT_EQ(400, plugin()->getActionsConfig({{"{server_id}", ""}, {"{action_name}", "email"}}, json::Object(), missing));
}

TEST_F(AlertConfiguration, StoredCredentialsMatchByServerIgnoringCaseAndWholePort)
{
    struct Case {
        const char* stored;
        const char* want;
    };
    // CONFIG asks for user Alerts on Mail.Example.Test, port 25, with LOGIN. The first entry
    // differs only in case and in a port of 25.9, which counts as 25, so its password is taken.
    // The second fails on port 26, the third because its authentication is NONE.
    const Case cases[] = {
        {R"({"type":"EMAIL","authentication":{"type":"LOGIN"},"username":"ALERTS","host":"mail.example.test","port":25.9,"password":"p1"})",
         "p1"},
        {R"({"type":"EMAIL","authentication":{"type":"LOGIN"},"username":"alerts","host":"mail.example.test","port":26,"password":"p2"})",
         ""},
        {R"({"type":"EMAIL","authentication":{"type":"NONE"},"username":"alerts","host":"mail.example.test","port":25,"password":"p3"})",
         ""},
    };
    for (const Case& c : cases) {
        std::string text = std::string("{\"values\": [") + c.stored + "]}";
        std::string path = testhome::path("vital/smtpServer");
        int length = 0;
        // A result above zero means that the store was written; without that the case would test
        // nothing.
        ASSERT_GT(launcher::ZaltraCrypto::get_instance()->encrypt_str_to_file(text, length, path), 0);
        // The store is consulted when the configuration is loaded, so the cache must be emptied
        // after the store has been rewritten.
        AlertConfigurationPlugin::m_alertConfiguration.Clear();
        plugin();
        const json::Object email = cachedEmail();
        // An empty want stands for a password member that is missing, not for one with an empty
        // value.
        if (*c.want == '\0')
            EXPECT_FALSE(email.Has("password")) << c.stored;
        else
            EXPECT_EQ(c.want, static_cast<const json::String&>(email["password"]).Value()) << c.stored;
    }
}

TEST_F(AlertConfiguration, UpdatesChangeRulesAndActionsAndTheNextLookup)
{
    // A rule of a severity no event has is refused, with the rest of its
    // body.
    json::Object refused;
    // The INFO rule in this body is valid. It is refused together with the NOPE rule, so a body
    // takes effect as a whole or not at all.
    EXPECT_EQ(400, update(R"({"global": [{"severity": "INFO", "actions": ["email"]},
                                         {"severity": "NOPE", "actions": []}]})",
                          refused, fullSession));
    json::Object response;
    ASSERT_EQ(200, update(R"({"global": [{"severity": "INFO", "actions": ["email"]}]})", response, fullSession));
    EXPECT_EQ("/1.0/servers/0/alertconfiguration", static_cast<const json::String&>(response["uri"]["self"]).Value());
    int status = 0;
    // Before the update severity 0 of gen7 led to systemlog through the INFO rule; now the same
    // lookup must give email alone.
    json::Object answer = lookup("7", "99", "0", status);
    ASSERT_EQ(1u, static_cast<const json::Array&>(answer["alertDelivery"]).Size());
    EXPECT_EQ("email", static_cast<const json::String&>(answer["alertDelivery"][0]["name"]).Value());

    // A new action is appended, the named one replaced, the others kept;
    // an e-mail action without login empties the store.
    json::Object r2;
    ASSERT_EQ(200, update(R"({"actions": [{"name": "systemlog", "isActive": false, "type": "SYSTEMLOG"},
                                          {"name": "extra", "isActive": true, "type": "SYSTEMLOG"}]})",
                          r2, fullSession));
    const json::Object file = parse(readFile(testhome::path("vital/config-current.json")));
    const json::Array& actions = file["alertConfiguration"]["properties"]["actions"];
    // CONFIG had three actions. systemlog is replaced at index 0, off and email stay where they
    // were, and extra goes to the end at index 3, which makes four.
    ASSERT_EQ(4u, actions.Size());
    EXPECT_FALSE(static_cast<const json::Boolean&>(actions[0]["isActive"]).Value());
    EXPECT_EQ("extra", static_cast<const json::String&>(actions[3]["name"]).Value());
    // The update rewrites the file without mentioning this list, which must survive because the
    // severity list is read from it.
    EXPECT_TRUE(static_cast<const json::Object&>(file["alertConfiguration"]).Has("events"));
}

TEST_F(AlertConfiguration, BadBodiesAreRefusedAndChangeNothing)
{
    // An e-mail action without protocol, port and recipients. The rows add these, so each of them
    // can leave out or spoil one.
    const std::string email = R"("name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true,
        "useSSL": false, "sender": "z@example.test", "host": "mail.example.test", "authentication": {"type": "NONE"})";
    struct Case {
        std::string body;
        int http;
        int code;
    };
    // A member of another type, or a number past its width, is the
    // client's mistake: refused naming it, as a missing one is.
    const Case cases[] = {
        {"{}", 400, 5002},
        {R"({"other": 1})", 400, 5002},
        {R"({"global": {}})", 400, 5002},
        {R"({"global": []})", 400, 5002},
        {R"({"global": [{"severity": "INFO"}]})", 400, 5002},
        {R"({"actions": {}})", 400, 5002},
        {R"({"actions": []})", 400, 5002},
        {R"({"actions": [{"name": "x", "type": "SYSTEMLOG"}]})", 400, 5002},
        {R"({"actions": [{"name": "x", "isActive": "yes", "type": "SYSTEMLOG"}]})", 400, 5002},
        {R"({"actions": [{)" + email + R"(, "port": 25, "to": []}]})", 400, 5002},  // no protocol
        {R"({"actions": [{)" + email + R"(, "protocol": "SMTP", "port": "25", "to": []}]})", 400, 5002},
        {R"({"actions": [{)" + email + R"(, "protocol": "SMTP", "port": 123456, "to": []}]})", 400, 5002},
        {R"({"actions": [{)" + email + R"(, "protocol": "SMTP", "port": 25, "to": ["a@x.test\r\nRCPT TO:<b@y.test>"]}]})",
         400, 5002},
        {R"({"actions": [{)" + email + R"(, "protocol": "SMTP", "port": 25, "to": ["<a@x.test>"]}]})", 400, 5002},
        {R"({"global": [], "actions": [{"name": "x", "isActive": true, "type": "S"}]})", 400, 5002},
        {R"({"global": [{"severity": "INFO", "actions": []}], "actions": [{)" + email +
             R"(, "protocol": "SMTP", "port": 25, "to": [], "authentication": {"type": "LOGIN"}, "username": "u"}]})",
         400, 5002},  // login without password
    };
    // Taken before the first request, so the comparison at the end covers loading as well as all
    // the refused updates.
    const std::string before = readFile(testhome::path("vital/config-current.json"));
    for (const Case& c : cases) {
        json::Object response;
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.http, update(c.body, response, fullSession));
        EXPECT_EQ(c.code, static_cast<const json::Number&>(response["status"][0]["code"]).Value());
    }
    json::Object response;
    // The body is valid, so the refusal can only be due to the session's read-only rights.
    EXPECT_EQ(403, update(R"({"global": [{"severity": "INFO", "actions": []}]})", response, readSession));
    EXPECT_EQ(5059, static_cast<const json::Number&>(response["status"][0]["code"]).Value());
    EXPECT_EQ(before, readFile(testhome::path("vital/config-current.json")));
}

// An entry the consumer would run as nothing (a type no action has, or a
// known action under another type), or a recipient no mail reaches: the
// answer names the member, and neither the file nor the cache changes.
TEST_F(AlertConfiguration, AnActionThatWouldStopItsAlertsIsRefusedByItsMember)
{
    // Builds an action that is valid apart from the recipients passed in, so a refusal must come
    // from them.
    const auto mail = [](const std::string& to) {
        return R"({"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true, "useSSL": false,
            "sender": "z@example.test", "host": "mail.example.test", "protocol": "SMTP", "port": 25,
            "to": [)" + to + R"(], "authentication": {"type": "NONE"}})";
    };
    // member is the path the answer has to name, counted from 0: when the first action is good and
    // the second wrong it is actions[1].type, and for the second recipient actions[0].to[1].
    const struct {
        std::string actions;
        const char* member;
    } cases[] = {
        {R"({"name": "email", "isActive": true, "type": "SYSLOG"})", "actions[0].type"},
        {R"({"name": "email", "isActive": true, "type": "SYSTEMLOG"})", "actions[0].type"},
        {R"({"name": "systemlog", "isActive": true, "type": "SYSTEMLOG"}, {"name": "systemlog", "isActive": true,
            "type": "EMAIL"})", "actions[1].type"},
        {R"({"name": "pager", "isActive": true, "type": "PAGER"})", "actions[0].type"},
        {R"({"name": "extra", "isActive": true, "type": "systemlog"})", "actions[0].type"},
        {mail(R"("a@example.test", "not an address")"), "actions[0].to[1]"},
        {mail(R"("@example.test")"), "actions[0].to[0]"},
        {mail(R"("ops@")"), "actions[0].to[0]"},
        {mail(R"("ops@one@example.test")"), "actions[0].to[0]"},
        {mail(R"("ops @example.test")"), "actions[0].to[0]"},
    };
    // Loads the file into the cache before it is copied. SetUp left the cache empty, and the first
    // update would fill it, so the comparison at the end would fail without this.
    plugin();
    const json::Object cached = AlertConfigurationPlugin::m_alertConfiguration;
    const std::string before = readFile(testhome::path("vital/config-current.json"));
    for (const auto& c : cases)
        for (const char* global : {"", R"("global": [{"severity": "INFO", "actions": ["email"]}], )"}) {
            // Each case runs a second time with a valid global rule in the same body. If rules
            // were applied before the actions are checked, the file or cache comparison below
            // would show it.
            SCOPED_TRACE(c.actions + (*global ? " with rules" : ""));
            json::Object response;
            EXPECT_EQ(400, update("{" + std::string(global) + R"("actions": [)" + c.actions + "]}", response,
                                  fullSession));
            EXPECT_EQ(5002, static_cast<const json::Number&>(response["status"][0]["code"]).Value());
            const std::string text = static_cast<const json::String&>(response["status"][0]["description"]).Value();
            EXPECT_NE(std::string::npos, text.find(c.member)) << text;
        }
    EXPECT_EQ(before, readFile(testhome::path("vital/config-current.json")));
    EXPECT_EQ(cached, AlertConfigurationPlugin::m_alertConfiguration);

    json::Object response;
    // The check must not be too strict either: dots, a plus sign and an address in brackets after
    // the @ are accepted.
    ASSERT_EQ(200, update(R"({"actions": [)" + mail(R"("ops@example.test", "o.p+s@[127.0.0.1]")") + "]}", response,
                          fullSession));
}

TEST_F(AlertConfiguration, AStoreThatCannotBeWrittenLeavesCacheAndFileAsTheyWere)
{
    // The cache is filled before the copy is taken, so the comparison below checks a loaded
    // configuration and not an empty one.
    plugin();
    const json::Object cached = AlertConfigurationPlugin::m_alertConfiguration;
    const std::string before = readFile(testhome::path("vital/config-current.json"));
    // A folder in the store's place: the replacement cannot be renamed in.
    testhome::write("vital/smtpServer", nullptr);
    // The file was removed first because a folder cannot be created over it. The subfolder x keeps
    // the folder from being empty, so a file cannot be renamed over it.
    boost::filesystem::create_directories(testhome::path("vital/smtpServer/x"));
    json::Object response;
    // The checks from here on are EXPECTs, so the test still reaches the removal of the folder
    // when one fails.
    EXPECT_EQ(500, update(R"({"actions": [{"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true,
        "useSSL": false, "sender": "z@example.test", "host": "mail.example.test", "protocol": "SMTP",
        "port": 25, "to": [], "authentication": {"type": "LOGIN"}, "username": "u", "password": "pw"}]})",
                          response, fullSession));
    EXPECT_EQ(9099, static_cast<const json::Number&>(response["status"][0]["code"]).Value());
    EXPECT_EQ(before, readFile(testhome::path("vital/config-current.json")));
    EXPECT_EQ(cached, AlertConfigurationPlugin::m_alertConfiguration);
    // The next SetUp writes a file under this name, which it could not do while the folder is
    // there.
    boost::filesystem::remove_all(testhome::path("vital/smtpServer"));
}

TEST_F(AlertConfiguration, ContentThatNoLongerDecryptsDoesNotBlockASave)
{
    testhome::write("vital/smtpServer", "not what the store wrote");
    json::Object response;
    ASSERT_EQ(200, update(R"({"actions": [{"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true,
        "useSSL": false, "sender": "z@example.test", "host": "mail.example.test", "protocol": "SMTP",
        "port": 25, "to": [], "authentication": {"type": "LOGIN"}, "username": "u", "password": "pw2"}]})",
                          response, fullSession));
    // The old content is given up and the store is written anew, so it decrypts again and holds
    // the new password.
    EXPECT_NE(std::string::npos, storedText().find("pw2"));
}

TEST_F(AlertConfiguration, TheSeverityListReloadsTheFileAndRefusesAnEntryOfTheWrongType)
{
    plugin();
    json::Object answer;
    ASSERT_EQ(200, plugin()->loadAlertSeverityFromFileToJson({}, json::Object(), answer));
    // CONFIG lists one such event, with severity 1; the shipped default lists two, so the size
    // tells which file was used.
    ASSERT_EQ(1u, static_cast<const json::Array&>(answer["events"]).Size());
    EXPECT_EQ(1, static_cast<const json::Number&>(answer["events"][0]["severity"]).Value());

    std::string text = CONFIG;
    // Turns the number 1 into the string "1", leaving valid JSON with a member of the wrong type.
    text.replace(text.find("\"severity\": 1}"), std::string("\"severity\": 1}").size(), "\"severity\": \"1\"}");
    testhome::write("vital/config-current.json", text.c_str());
    json::Object failed;
    // The cache still holds the good list at this point, so the exception shows that the file is
    // read again for each request.
    EXPECT_ANY_THROW(plugin()->loadAlertSeverityFromFileToJson({}, json::Object(), failed));
    testhome::write("vital/config-current.json", R"({"alertConfiguration": {"properties": {}}})");
    EXPECT_ANY_THROW(plugin()->loadAlertSeverityFromFileToJson({}, json::Object(), failed));
    // The call failed, yet the cache now mirrors the file without "events": the reload replaces
    // the cache before the list is looked up.
    EXPECT_FALSE(static_cast<const json::Object&>(AlertConfigurationPlugin::m_alertConfiguration["alertConfiguration"])
                     .Has("events"));

    // A file that is no JSON is set aside, and the list is the default's.
    testhome::write("vital/config-current.json", "{\"alertConfiguration\": [");
    json::Object shipped;
    ASSERT_EQ(200, plugin()->loadAlertSeverityFromFileToJson({}, json::Object(), shipped));
    EXPECT_EQ(2u, static_cast<const json::Array&>(shipped["events"]).Size());
    EXPECT_EQ("{\"alertConfiguration\": [", readFile(testhome::path("vital/config-current.json.unreadable")));
}

// Whatever keeps the load from running a stored file, the file is kept
// aside under a name of its own, one Error line names it, and the shipped
// default is in force and in the file's place; the next requests set
// nothing more aside.
TEST_F(AlertConfiguration, AStoredFileTheLoadCannotRunIsSetAsideAndTheDefaultIsInForce)
{
    // The rows move from text that is no JSON, through JSON of the wrong shape, to files whose
    // rules cannot be turned into tables: one without a typeId, one with a number as action name,
    // and one whose "global" leads to a rule that is no object.
    const char* const unreadable[] = {
        "{\"alertConfiguration\": {\"properties\": {\"global\": [",
        "",
        "[1, 2]",
        R"({"alertConfiguration": {"global": []}})",
        R"({"alertConfiguration": {"properties": []}})",
        R"({"alertConfiguration": {"properties": {"events": {"gen7": [{"severity": "INFO", "actions": []}]}}}})",
        R"({"alertConfiguration": {"properties": {"events": {"gen8": [{"typeId": 1, "severity": "INFO", "actions": [7]}]}}}})",
        R"({"alertConfiguration": {"properties": {"global": ["junk"],
            "events": {"gen7": [{"typeId": 1, "severity": "INFO", "actions": ["global"]}]}}}})",
    };
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        // Frees the name for this row. The copy of the row before would otherwise still occupy it.
        testhome::write("vital/config-current.json.unreadable", nullptr);
        testhome::write("vital/config-current.json", text);
        AlertConfigurationPlugin::m_alertConfiguration.Clear();
        loglines::clear();
        const auto p = plugin();
        // Code 20 is listed in SHIPPED and not in CONFIG, so finding it proves that the default is
        // in force.
        EXPECT_EQ((std::vector<std::string>{"FATAL", "systemlog"}), listOf(p->gen7Table(), 20));
        EXPECT_EQ(text, readFile(testhome::path("vital/config-current.json.unreadable")));
        // Parsed before comparing, so the file may be laid out differently from the literal as
        // long as its content is the same.
        EXPECT_EQ(parse(SHIPPED), parse(readFile(testhome::path("vital/config-current.json"))));
        // A second request, made before the log is read: it must neither add another Error line
        // nor set a second file aside.
        plugin();
        const std::vector<std::string> lines = loglines::taken();
        const auto errors = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find(" | Error: ") != std::string::npos && l.find("config-current.json.unreadable") != std::string::npos;
        });
        EXPECT_EQ(1, errors);
        EXPECT_FALSE(boost::filesystem::exists(testhome::path("vital/config-current.json.unreadable.1")));
    }
}

// With the default unreadable as well nothing runs, and nothing is written
// over: the set-aside file stays the only copy, and later requests neither
// set more aside nor log it again.
TEST_F(AlertConfiguration, WithTheDefaultUnreadableTooNoActionRunsAndNothingIsWrittenOver)
{
    testhome::write("data/conf/monitor/config-default.json", "{\"alertConfiguration\": ");
    testhome::write("vital/config-current.json", "not json");
    loglines::clear();
    // The first request sets the file aside; the other two find neither a stored file nor a usable
    // default and must stay silent.
    for (int request = 0; request < 3; ++request) {
        const auto p = plugin();
        EXPECT_TRUE(p->gen7Table().empty());
        EXPECT_TRUE(p->gen8Table().empty());
    }
    EXPECT_EQ("not json", readFile(testhome::path("vital/config-current.json.unreadable")));
    EXPECT_FALSE(boost::filesystem::exists(testhome::path("vital/config-current.json.unreadable.1")));
    // Three requests, but one line for the file set aside and one for the default.
    EXPECT_EQ(1, loglines::count("config-current.json.unreadable"));
    EXPECT_EQ(1, loglines::count("cannot be read either"));
}

// A password the load cannot restore is left out of the cache, not kept as
// the file's blank: the server's own read of the action gets none, the
// mail can tell why, and the file written next keeps the blank, so that
// the next start tries the store again.
TEST_F(AlertConfiguration, APasswordTheStoreCannotGiveIsLeftOutAndItsReasonKept)
{
    // Writes a store that decrypts properly, so the rows using it fail on what it contains. A
    // failed ASSERT leaves only this lambda, not the test.
    const auto encrypted = [](std::string text) {
        std::string path = testhome::path("vital/smtpServer");
        int length = 0;
        ASSERT_GT(launcher::ZaltraCrypto::get_instance()->encrypt_str_to_file(text, length, path), 0);
    };
    // Each row prepares the store in its own way and names a part of the reason it must lead to.
    // The last row differs from CONFIG in the host, the user name's case being ignored.
    const struct {
        const char* what;
        std::function<void()> store;
        const char* problem;
    } cases[] = {
        {"other keys", [] { testhome::write("vital/smtpServer", "not what the store wrote"); },
         "cannot be read or decrypted"},
        {"empty", [] { testhome::write("vital/smtpServer", ""); }, "holds no password"},
        {"no list", [&] { encrypted("no list at all"); }, "decrypts to no list"},
        {"another server",
         [&] {
             encrypted(R"({"values": [{"type": "EMAIL", "authentication": {"type": "LOGIN"}, "username": "alerts",
                 "host": "other.example.test", "port": 25, "password": "p1"}]})");
         },
         "holds no password for this host, port and user name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        // The update at the end of the previous round rewrote the file, so each round starts from
        // CONFIG again.
        testhome::write("vital/config-current.json", CONFIG);
        AlertConfigurationPlugin::m_alertConfiguration.Clear();
        plugin();
        EXPECT_FALSE(cachedEmail().Has("password"));
        EXPECT_FALSE(ownEmail().Has("password"));
        const std::string problem = AlertConfigurationPlugin::passwordProblem("email");
        EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
        // The reason may end up in the log, so it must not give away the user name.
        EXPECT_EQ(std::string::npos, problem.find("Alerts")) << problem;

        json::Object response;
        // Changes only a rule, which still writes the whole file. The password missing from the
        // cache must go back as a blank and not vanish from the file.
        ASSERT_EQ(200, update(R"({"global": [{"severity": "INFO", "actions": ["email"]}]})", response, fullSession));
        const json::Object file = parse(readFile(testhome::path("vital/config-current.json")));
        EXPECT_EQ("", static_cast<const json::String&>(emailOf(file["alertConfiguration"]["properties"])["password"]).Value());
    }

    // An update of the action stores its password: the reason goes with it.
    json::Object response;
    ASSERT_EQ(200, update(R"({"actions": [{"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true,
        "useSSL": false, "sender": "z@example.test", "host": "mail.example.test", "protocol": "SMTP",
        "port": 25, "to": [], "authentication": {"type": "LOGIN"}, "username": "u", "password": "pw3"}]})",
                          response, fullSession));
    EXPECT_EQ("pw3", static_cast<const json::String&>(ownEmail()["password"]).Value());
    // After a successful store no specific reason is left for the action, and the general text is
    // returned.
    EXPECT_EQ("no password is stored for it", AlertConfigurationPlugin::passwordProblem("email"));
}

}  // namespace
