// The alert actions: the registry makes a fresh object per request, by
// exact name; the system-log line and the mail tell an event of another
// server from one of this host, and the mail writes the event's time.

#include <syslog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/SmtpSink.h"
#include "LogLines.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/alerts/AlertLogger.h"
#include "libeventwatch/alerts/EmailNotifier.h"
#include "libeventwatch/alerts/SystemLogger.h"
#include "libsysbase/Json.h"
#include "libsysbase/KeyValueParser.h"

namespace {

using plugins::AlertLogger;

// create hands over a bare pointer that the caller owns, hence the unique_ptr around each result.
TEST(AlertActions, TheRegistryMakesAFreshObjectPerCallByExactName)
{
    std::unique_ptr<AlertLogger> first(AlertLogger::create("systemlog"));
    std::unique_ptr<AlertLogger> second(AlertLogger::create("systemlog"));
    ASSERT_NE(nullptr, dynamic_cast<plugins::SystemLogger*>(first.get()));
    std::unique_ptr<AlertLogger> mail(AlertLogger::create("email"));
    EXPECT_NE(nullptr, dynamic_cast<plugins::EmailNotifier*>(mail.get()));
    // Both objects are still alive here, so different addresses prove that they are two objects
    // and not one freed and made again at the same place.
    EXPECT_NE(first.get(), second.get());
    // An unknown name answers null instead of throwing, and a different case such as "SystemLog"
    // counts as unknown.
    for (const char* name : {"", "SystemLog", "nothing"}) EXPECT_EQ(nullptr, AlertLogger::create(name)) << name;
}

TEST(AlertActions, ALaterRegistrationUnderANameReplacesTheCreator)
{
    // The map is shared by the whole process, so the test compares sizes and does not depend on
    // how many actions are registered already.
    const std::size_t before = AlertLogger::getMap().size();
    // The first creator yields null, so the object made below can only come from the second
    // registration.
    AlertLogger::registerCreateMethod("test-only", [] { return static_cast<AlertLogger*>(nullptr); });
    AlertLogger::registerCreateMethod("test-only", &plugins::SystemLogger::create);
    std::unique_ptr<AlertLogger> made(AlertLogger::create("test-only"));
    EXPECT_NE(nullptr, made.get());
    // Two registrations under one name add a single entry.
    EXPECT_EQ(before + 1, AlertLogger::getMap().size());
    // The entry stays in the map with a null creator, and create has to answer null for it instead
    // of calling it. This also leaves the name without effect for later tests.
    AlertLogger::registerCreateMethod("test-only", nullptr);
    EXPECT_EQ(nullptr, AlertLogger::create("test-only"));
}

TEST(AlertActions, AnEmailActionThatIsNoActiveEmailActionSendsNothing)
{
    json::Object event;
    json::Reader::Read(event, R"({"properties": {"severity": "CRITICAL", "systemId": "0", "dateTime": "x"}})");
    // The three configurations fail one condition each: the type is in lower case, the action is
    // inactive, or isActive is missing altogether. EventLog reports them with 1.
    for (const char* text : {R"({"type": "email", "isActive": true})", R"({"type": "EMAIL", "isActive": false})",
                             R"({"type": "EMAIL"})"}) {
        json::Object configuration;
        json::Reader::Read(configuration, text);
        plugins::EmailNotifier notifier;
        EXPECT_EQ(1, notifier.EventLog("body", event, configuration)) << text;
    }
    json::Object empty;
    json::Reader::Read(empty, R"({"type": "EMAIL", "isActive": true, "useLegacy": true, "to": []})");
    plugins::EmailNotifier notifier;
    // An active action with an empty recipient list is no failure: there is nobody to send to, and
    // the result is 0.
    EXPECT_EQ(0, notifier.EventLog("body", event, empty));
}

}  // namespace

namespace {

// Serves for any object text; the mail tests also build their action configuration and recipient
// lists with it.
json::Object eventOf(const std::string& text)
{
    json::Object event;
    json::Reader::Read(event, text);
    return event;
}

// Builds a complete e-mail action for a local sink. legacy chooses between the two delivery paths,
// and the two recipients mean that a successful delivery makes two sessions. Tests that need
// another recipient list, host or password change the returned object.
json::Object mailAction(int port, bool legacy, const char* authentication)
{
    return eventOf(R"({"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": )" +
                   std::string(legacy ? "true" : "false") +
                   R"(, "useSSL": false, "sender": "zaltra@example.test", "host": "127.0.0.1", "protocol": "SMTP",
        "port": )" + std::to_string(port) +
                   R"(, "to": ["a@example.test", "b@example.test"], "authentication": {"type": ")" + authentication +
                   R"("}, "username": "alerts", "password": "Mail-Pass-7"})");
}

// Compares whole lines, so extra text before or after the expected one makes it fail.
bool has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line names the server only when the event came from another one;
// the priority follows the severity under the user facility, and the
// server's own lines keep their ident after the alert.
TEST(AlertActions, TheSystemLogLineNamesAnotherServerAndTheServerKeepsItsIdent)
{
    struct Case {
        const char* severity;
        const char* server;
        int code;
        const char* text;
        int priority;
        const char* line;
    };
    // The event code is padded to three digits but never cut: 7 becomes 007 and 1234 stays 1234. A
    // systemId of "0" means this host and leaves the server name out, while an empty one counts as
    // another server and leaves an empty name before the dash. DEAD is logged at the same priority
    // as WARNING.
    const Case cases[] = {
        {"CRITICAL", "0", 7, "Drive failed one", LOG_USER | LOG_CRIT, "<DEDUREVEZ007> Drive failed one"},
        {"INFO", "0", 113, "Drive failed two", LOG_USER | LOG_INFO, "<DEDUREVEZ113> Drive failed two"},
        {"DEAD", "other-host", 8, "Drive failed three", LOG_USER | LOG_WARNING,
         "<DEDUREVEZ008> other-host - Drive failed three"},
        {"FATAL", "", 9, "Drive failed four", LOG_USER | LOG_EMERG, "<DEDUREVEZ009>  - Drive failed four"},
        {"WARNING", "other-host.example.test", 1234, "Drive failed five", LOG_USER | LOG_WARNING,
         "<DEDUREVEZ1234> other-host.example.test - Drive failed five"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The kept lines of the previous case would otherwise count towards this one's single
        // alert.
        loglines::clear();
        const json::Object event = eventOf(R"({"properties": {"typeId": )" + std::to_string(c.code) +
                                           R"(, "severity": ")" + c.severity + R"(", "systemId": ")" + c.server +
                                           R"("}})");
        json::Object configuration;
        std::unique_ptr<AlertLogger> action(AlertLogger::create("systemlog"));
        ASSERT_NE(nullptr, action.get());
        EXPECT_EQ(0, action->EventLog(c.text, event, configuration));
        ::syslog(LOG_NOTICE, "%s", "a line of the server's own");
        // Entries are told apart by ident and by text: the alert must be written under
        // ZALTRA_MONITOR, and the line logged straight after it must again be under ORVANE_ZALTRA,
        // which shows that the action put the ident back.
        std::vector<loglines::Entry> alerts, after;
        for (const loglines::Entry& e : loglines::entries()) {
            if (e.ident == "ZALTRA_MONITOR") alerts.push_back(e);
            if (e.text == "a line of the server's own") after.push_back(e);
        }
        // The ASSERT stops the test before alerts[0] is read from an empty list.
        ASSERT_EQ(1u, alerts.size());
        EXPECT_EQ(c.line, alerts[0].text);
        EXPECT_EQ(c.priority, alerts[0].priority);
        ASSERT_EQ(1u, after.size());
        EXPECT_EQ("ORVANE_ZALTRA", after[0].ident);
    }
}

// One connection per recipient, each naming only its own recipient; the
// subject names the other server the event came from.
TEST(AlertActions, TheMailOfAnotherServersEventNamesItAndGoesToEachRecipientAlone)
{
    testsupport::SmtpSink sink;
    loglines::clear();
    const json::Object event = eventOf(
        R"({"properties": {"typeId": 7, "severity": "CRITICAL", "systemId": "other-host", "dateTime": "2026-12-27T08:00:00"}})");
    // LOGIN together with useSSL false makes the notifier warn about a login without TLS, which is
    // counted at the end.
    json::Object configuration = mailAction(sink.port(), true, "LOGIN");
    plugins::EmailNotifier notifier;
    EXPECT_EQ(0, notifier.EventLog("Drive 3 failed", event, configuration));

    const auto sessions = sink.sessions();
    ASSERT_EQ(2u, sessions.size());
    const char* recipients[] = {"a@example.test", "b@example.test"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(recipients[i]);
        const std::vector<std::string>& lines = sessions[i];
        EXPECT_TRUE(has(lines, std::string("Rcpt to: ") + recipients[i]));
        EXPECT_TRUE(has(lines, std::string("To: ") + recipients[i] + ";"));
        EXPECT_TRUE(has(lines, "Subject: CRITICAL | Event occurred on: other-host"));
        EXPECT_TRUE(has(lines, "Drive 3 failed"));
        EXPECT_TRUE(has(lines, "Quit"));
        // rfind from position 0 matches only at the start of the line. The count of one shows that
        // the other recipient is not named in the same session.
        EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("Rcpt to: ", 0) == 0; }));
    }
    // One warning per connection, so two for two recipients.
    EXPECT_EQ(2, loglines::count("logging in to the mail server without TLS"));
    // The password went to the server but must not show up in any log line.
    EXPECT_EQ(0, loglines::count("Mail-Pass-7"));
}

// The library path spells its commands differently from the socket path, "RCPT TO:<...>" against
// "Rcpt to: ...", and its subject also carries the event's time, so the expected lines are not
// those of the test above.
TEST(AlertActions, TheMailThroughTheMailLibraryNamesAnotherServerAndTheEventsTime)
{
    testsupport::SmtpSink sink;
    const json::Object event = eventOf(
        R"({"properties": {"typeId": 7, "severity": "CRITICAL", "systemId": "other-host", "dateTime": "2026-12-27T08:00:00"}})");
    json::Object configuration = mailAction(sink.port(), false, "NONE");
    plugins::EmailNotifier notifier;
    EXPECT_EQ(0, notifier.EventLog("Drive 3 failed", event, configuration));
    const auto sessions = sink.sessions();
    ASSERT_EQ(2u, sessions.size());
    const char* recipients[] = {"a@example.test", "b@example.test"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(recipients[i]);
        const std::vector<std::string>& lines = sessions[i];
        EXPECT_TRUE(has(lines, std::string("RCPT TO:<") + recipients[i] + ">"));
        EXPECT_TRUE(has(lines, "Subject: CRITICAL | Event occurred on: other-host on 2026-12-27T08:00:00"));
        EXPECT_TRUE(has(lines, "Drive 3 failed"));
        EXPECT_TRUE(has(lines, "Generated On: 2026-12-27T08:00:00"));
        // Authentication NONE must not start a login, although the configuration does hold a user
        // name and password.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("AUTH", 0) == 0; }));
    }
}

// A login whose password the load could not restore sends nothing on
// either path, with one Error line naming the recipients and why; a mail
// server without login needs none.
TEST(AlertActions, ALoginWithoutItsPasswordSendsNoMail)
{
    const json::Object event = eventOf(
        R"({"properties": {"typeId": 7, "severity": "CRITICAL", "systemId": "0", "dateTime": "2026-12-27T08:00:00"}})");
    // sessions is the number of connections expected: 0 for a refused login, 2 for one mail to
    // each recipient.
    const struct {
        bool legacy;
        const char* authentication;
        std::size_t sessions;
    } cases[] = {{true, "LOGIN", 0}, {false, "LOGIN", 0}, {false, "NONE", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.legacy ? "legacy " : "library ") + c.authentication);
        testsupport::SmtpSink sink;
        loglines::clear();
        json::Object configuration = mailAction(sink.port(), c.legacy, c.authentication);
        // Removes the member itself and does not just blank it, since a missing password is what
        // the notifier has to recognise.
        configuration.Erase(configuration.Find("password"));
        plugins::EmailNotifier notifier;
        EXPECT_EQ(c.sessions == 0 ? 1 : 0, notifier.EventLog("Drive 3 failed", event, configuration));
        EXPECT_EQ(c.sessions, sink.sessions().size());
        const int refused = c.sessions == 0 ? 1 : 0;
        // One line names both recipients, so the refusal comes once per mail and not once per
        // connection.
        EXPECT_EQ(refused, loglines::count(" | Error: ENotifierPl:eNoti - mail to a@example.test, b@example.test not sent"));
        EXPECT_EQ(refused, loglines::count("no password is stored for it"));
    }
}

// Both delivery paths write the event's calendar time with two-digit
// fields; a time counted from the reboot, or a text that is no calendar
// time, goes as it came.
TEST(AlertActions, TheMailWritesTheEventsTimeWithTwoDigitFields)
{
    struct Case {
        const char* dateTime;
        const char* written;
    };
    // Only the first row is rewritten: month, day, minute and second each gain a zero. The last
    // three come close to the calendar form but miss it, by lacking the seconds, by a negative
    // second or by a space in place of the T, and must stay as they are.
    const Case cases[] = {
        {"2026-1-7T20:3:5", "2026-01-07T20:03:05"},
        {"2026-12-27T08:00:00", "2026-12-27T08:00:00"},
        {"05 seconds from Reboot", "05 seconds from Reboot"},
        {"2026-1-7T20:3", "2026-1-7T20:3"},
        {"2026-1-7T20:3:-5", "2026-1-7T20:3:-5"},
        {"2026-1-7 20:3:5", "2026-1-7 20:3:5"},
    };
    for (const bool legacy : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(legacy ? "socket " : "library ") + c.dateTime);
            testsupport::SmtpSink sink;
            const json::Object event = eventOf(R"({"properties": {"severity": "INFO", "systemId": "other-host",
                "dateTime": ")" + std::string(c.dateTime) + R"("}})");
            json::Object configuration = mailAction(sink.port(), legacy, "NONE");
            // A single recipient keeps it to one session, the one read below.
            configuration["to"] = eventOf(R"({"to": ["a@example.test"]})")["to"];
            plugins::EmailNotifier notifier;
            EXPECT_EQ(0, notifier.EventLog("Drive 3 failed", event, configuration));
            const auto sessions = sink.sessions();
            ASSERT_EQ(1u, sessions.size());
            const std::vector<std::string>& lines = sessions[0];
            // The socket path's label is the text table's, the library's a
            // fixed English one.
            const std::string label =
                legacy ? plugins::tableText(plugins::AlertSpecification::get_instance()->getAlertParamsLocaData(),
                                            "GENERATED_ON")
                       : "Generated On";
            const std::string trailer = label + ": " + c.written;
            EXPECT_TRUE(has(lines, trailer)) << trailer;
        }
    }
}

}  // namespace

namespace {

// A key the shipped English table lacks would reach a mail as the key.
TEST(AlertActions, TheShippedEnglishTableHasATextForEveryLabelOfTheMails)
{
    // The macro is joined to the literal at compile time, so it must expand to a string literal.
    // The table is read from the source tree and not from the test home, because the shipped file
    // is what is under test.
    const utils::KeyValueParser table(ZALTRA_SOURCE_DIR "/resources/home/data/conf/languages/en-US/alertparam.ini", "=");
    for (const char* key : {"Event occurred on", "GENERATED_ON", "EVENT_CODE", "SEVERITY", "SYSTEM_DETAILS",
                            "SERVER_IP", "OS_NAME", "DRIVER_NAME", "DRIVER_VERSION", "IMAGE_DETAILS", "ID", "BUILD",
                            "FW_VERSION", "BIOS_VERSION", "PACKAGE_VERSION"}) {
        // Declared inside the loop, so a key that is not found cannot pass with the text of the
        // key before it.
        std::string text;
        EXPECT_TRUE(table.find_config_key_value(key, text)) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
}

}  // namespace

namespace {

TEST(AlertActions, BothMailPathsReachAPeerAtAnIPv6Address)
{
    for (const bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "socket" : "library");
        testsupport::SmtpSink sink(testsupport::SmtpSink::Mode::PLAIN, nullptr, true);
        // Leaves the whole test, not just this round, and marks it skipped instead of failed on a
        // host without IPv6.
        if (!sink.listening()) GTEST_SKIP() << "the host has no IPv6 loopback";
        const json::Object event = eventOf(
            R"({"properties": {"severity": "INFO", "systemId": "other-host", "dateTime": "2026-12-27T08:00:00"}})");
        json::Object configuration = mailAction(sink.port(), legacy, "NONE");
        // The address is given bare, without brackets, and both paths have to accept it in that
        // form.
        configuration["host"] = json::String("::1");
        configuration["to"] = eventOf(R"({"to": ["a@example.test"]})")["to"];
        plugins::EmailNotifier notifier;
        EXPECT_EQ(0, notifier.EventLog("Drive 3 failed", event, configuration));
        const auto sessions = sink.sessions();
        ASSERT_EQ(1u, sessions.size());
        EXPECT_TRUE(has(sessions[0], "Drive 3 failed"));
    }
}

}  // namespace
