// The alert configuration through lighttpd: the shipped rules and actions
// as a logged-in user reads them, a full-access change that the next read
// and the per-event lookups of both generations answer, a read-only user's
// refusal, and an SMTP password that no file, log or client sees in clear.
// Test mails reach a loopback peer over plain SMTP, STARTTLS and SMTPS;
// the server trusts only the authority made for the suite. A server of a
// test's own starts on alert files it cannot use: a configuration that is
// no JSON and a mail password that no longer decrypts.

#include "Accounts.h"
#include "Answers.h"
#include "MailAlerts.h"
#include "Rig.h"
#include "../common/SmtpSink.h"
#include "../common/TestCa.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

// Drives a server's alert configuration over HTTP and checks the effect in the answers, in the
// files under the home's vital folder, in the log and at loopback mail peers. This first fixture
// sends its requests through call and takes answers apart with small helpers; mail tests start a
// sink, post a test mail to its port and read back the recorded sessions. The second fixture
// leaves its server stopped, so that a test can write files first, start it, then raise simulated
// events. A configuration file edited by hand while the server runs counts only after the server
// has read it again.
class Alerts : public e2e::LoggedInTest<Alerts> {
public:
    static constexpr const char* NAME = "alerts";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // Both authorities are made here because the server's options are still open: the bundle
        // path has to be in the configuration that the server is given. The second authority is
        // deliberately not added to it, which is what makes its certificates fail later.
        trusted().reset(new testsupport::TestCa(folder, "mail-trusted"));
        stranger().reset(new testsupport::TestCa(folder, "mail-stranger"));
        options.config.push_back("smtp_ca_bundle = " + trusted()->caFile());
    }
    // The authority whose certificate the server's bundle holds, and one
    // it has never heard of.
    static std::unique_ptr<testsupport::TestCa>& trusted()
    {
        // Held in a function-local static so that the static prepare and the test bodies reach the
        // same object. It is empty until prepare has run, so dereferencing it earlier would be a
        // null access.
        static std::unique_ptr<testsupport::TestCa> ca;
        return ca;
    }
    static std::unique_ptr<testsupport::TestCa>& stranger()
    {
        static std::unique_ptr<testsupport::TestCa> ca;
        return ca;
    }

protected:
    // Takes the whole Cookie header as a value, so a test picks the user by passing *viewer or
    // *admin. The path is given without the prefix, which is added here. An omitted body sends an
    // empty one.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        return rig->request(method, rig->uriPrefix() + path, body, {cookie});
    }
    // Reads the text of the first status entry. An answer of another shape raises an exception on
    // the way down, which becomes an empty string, so the comparison in the test fails with a
    // readable difference instead of ending the test.
    static std::string description(const json::Object& body)
    {
        try {
            return static_cast<const json::String&>(body["status"][0]["description"]).Value();
        } catch (const std::exception&) {
            return std::string();
        }
    }
    // Compares whole lines, not parts of them: "AUTH LOGIN" is found only if the peer recorded
    // exactly that line.
    static bool has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Searches the "actions" array in order and returns a copy of the first entry with this name.
    // With no match the result is an empty object, which also has no "password"; a check for the
    // missing password therefore means something only beside one that reads a field of the action,
    // such as "isActive".
    static json::Object actionNamed(const json::Object& properties, const std::string& name)
    {
        for (const json::UnknownElement& a : static_cast<const json::Array&>(properties["actions"])) {
            const json::Object& action = a;
            if (static_cast<const json::String&>(action["name"]).Value() == name) return action;
        }
        return json::Object();
    }

};

TEST_F(Alerts, TheShippedConfigurationIsReadWithoutPasswordAndDefaultOnRequest)
{
    // The plain read and the DEFAULT read must agree here, so this test expects a configuration
    // whose mail action is still inactive and needs to run before one that turns it on.
    for (const char* query : {"", "?alertConfig=DEFAULT"}) {
        const e2e::Response r = call("GET", std::string("/1.0/servers/0/alertConfiguration") + query, *viewer);
        ASSERT_EQ(200, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(0, firstCode(body));
        const json::Object& properties = body["value"]["properties"];
        EXPECT_EQ(7u, static_cast<const json::Array&>(properties["global"]).Size());
        const json::Object email = actionNamed(properties, "email");
        EXPECT_FALSE(static_cast<const json::Boolean&>(email["isActive"]).Value());
        EXPECT_FALSE(email.Has("password"));
        EXPECT_TRUE(static_cast<const json::Boolean&>(actionNamed(properties, "systemlog")["isActive"]).Value());
        EXPECT_EQ("ALERT-CONFIGURATION", static_cast<const json::String&>(body["value"]["self"]["type"]).Value());
    }
}

TEST_F(Alerts, AFullAccessChangeIsWhatTheNextReadAndTheLookupsAnswer)
{
    const std::string secret = "Sm7p-Secret-42";
    // The rule names the mail action first and the system log second. The lookups below expect
    // that order back, with EMAIL as delivery entry 0.
    const std::string body =
        R"({"global": [{"severity": "INFO", "actions": ["email", "systemlog"]}],
            "actions": [{"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true, "useSSL": false,
              "sender": "zaltra@example.test", "host": "mail.example.test", "protocol": "SMTP", "port": 2525,
              "to": ["ops@example.test"], "authentication": {"type": "LOGIN"}, "username": "alerts",
              "password": ")" + secret + R"("}]})";

    // The read-only user sends the very body that the administrator sends next, so the 403 can
    // only come from the user's rights and not from something wrong in the content.
    const e2e::Response refused = call("PUT", "/1.0/servers/0/alertConfiguration", *viewer, body);
    EXPECT_EQ(403, refused.status);
    EXPECT_EQ(5059, firstCode(e2e::bodyOf(refused)));
    // Taken directly before the accepted update, so the difference found afterwards is the work of
    // that one request.
    const std::string before = e2e::readFile(rig->home() + "/vital/config-current.json");

    const e2e::Response done = call("PUT", "/1.0/servers/0/alertConfiguration", *admin, body);
    ASSERT_EQ(200, done.status) << done.body;
    EXPECT_NE(before, e2e::readFile(rig->home() + "/vital/config-current.json"));

    const json::Object read = e2e::bodyOf(call("GET", "/1.0/servers/0/alertConfiguration", *viewer));
    const json::Object email = actionNamed(read["value"]["properties"], "email");
    EXPECT_TRUE(static_cast<const json::Boolean&>(email["isActive"]).Value());
    EXPECT_FALSE(email.Has("password"));
    const e2e::Response action = call("GET", "/1.0/servers/0/alerts/actionConfig/email", *admin);
    ASSERT_EQ(200, action.status);
    // Searches the raw answer for the word itself, so even an empty or masked password field would
    // fail here.
    EXPECT_EQ(std::string::npos, action.body.find("password"));

    // INFO of the older generation (code 0) and of the newer (code 2) now
    // mail and log; a listed event keeps its own rule.
    for (const char* path : {"/1.0/alerts/7/event/999/severity/0", "/1.0/alerts/8/event/999/severity/2"}) {
        // Event 999 stands for one without an entry of its own, so the lookup falls back to the
        // rule of its severity. Both paths must arrive at the INFO rule just saved, although one
        // generation counts it as 0 and the other as 2.
        const json::Object found = e2e::bodyOf(call("GET", path, *viewer));
        EXPECT_EQ("INFO", static_cast<const json::String&>(found["severity"]).Value()) << path;
        const json::Array& delivery = found["alertDelivery"];
        ASSERT_EQ(2u, delivery.Size()) << path;
        EXPECT_EQ("EMAIL", static_cast<const json::String&>(delivery[0]["type"]).Value());
    }
    const json::Object listed = e2e::bodyOf(call("GET", "/1.0/alerts/8/event/282/severity/6", *viewer));
    EXPECT_EQ("INFO", static_cast<const json::String&>(listed["severity"]).Value());

    // The password has been accepted by now, so these searches cover the places it could have been
    // written to: the configuration, the mail server file, the log and the server's own output.
    for (const std::string& file : {std::string("/vital/config-current.json"), std::string("/vital/smtpServer")})
        EXPECT_EQ(std::string::npos, e2e::readFile(rig->home() + file).find(secret)) << file;
    EXPECT_FALSE(rig->log().contains(secret));
    EXPECT_EQ(std::string::npos, rig->serverOutput().find(secret));
}

// A rule names one of the seven severities: any other name is refused and
// changes nothing; a known one that no rule of the file has is dropped,
// and the update answers success.
TEST_F(Alerts, ARuleOfASeverityThatDoesNotExistIsRefused)
{
    const std::string file = rig->home() + "/vital/config-current.json";
    const std::string mail = R"("actions": [{"name": "systemlog", "isActive": true, "type": "SYSTEMLOG"}])";
    // Severity names are matched exactly. "info" differs from a known name only in case and
    // "CRITICAL " only by a trailing space, and both must be refused like the invented "LOUD" and
    // the empty name.
    const struct {
        const char* severity;
        bool withActions;  // the full update, else the rules alone
    } unknown[] = {{"LOUD", false}, {"LOUD", true}, {"info", false}, {"", false}, {"CRITICAL ", true}};
    for (const auto& c : unknown) {
        SCOPED_TRACE(std::string(c.severity) + (c.withActions ? " with actions" : ""));
        const std::string before = e2e::readFile(file);
        // Builds the request by hand. For the last row it gives a "global" array with the severity
        // "CRITICAL " followed by the "actions" array; for a row with false the object ends after
        // "global".
        const std::string body = std::string(R"({"global": [{"severity": ")") + c.severity +
                                 R"(", "actions": ["email"]}])" + (c.withActions ? ", " + mail : "") + "}";
        const e2e::Response r = call("PUT", "/1.0/servers/0/alertConfiguration", *admin, body);
        EXPECT_EQ(400, r.status) << r.body;
        EXPECT_EQ(5002, firstCode(e2e::bodyOf(r)));
        // The file is compared byte for byte with its state before this round, so a partial save
        // of the valid actions beside the bad rule would show up as well.
        EXPECT_EQ(before, e2e::readFile(file));
    }

    // The file without its FAULT rule, read again by the severity list.
    const std::string shipped = e2e::readFile(file);
    // The second JSON library is used because the document has to be changed and written out
    // again. What is called shipped here is the file as it stands at this point, including
    // whatever earlier updates saved.
    nlohmann::json edited = nlohmann::json::parse(shipped);
    nlohmann::json& rules = edited["alertConfiguration"]["properties"]["global"];
    // remove_if only moves the rules to keep to the front and returns the new end; erase then cuts
    // off the rest. Without the erase the array would keep its old length with leftover entries at
    // the end.
    rules.erase(std::remove_if(rules.begin(), rules.end(), [](const nlohmann::json& r) { return r["severity"] == "FAULT"; }),
                rules.end());
    e2e::writeFile(file, edited.dump());
    // This request makes the server read the edited file. Without it the update below would be
    // judged against the rules read before, where FAULT still exists, and would change something.
    ASSERT_EQ(200, call("GET", "/1.0/loadSeverityList", *viewer).status);
    const e2e::Response kept = call("PUT", "/1.0/servers/0/alertConfiguration", *admin,
                                    R"({"global": [{"severity": "FAULT", "actions": ["email"]}]})");
    EXPECT_EQ(200, kept.status) << kept.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(kept)));
    // Compares against the exact text written above, so the dropped rule must neither be added nor
    // cause the file to be saved in another layout.
    EXPECT_EQ(edited.dump(), e2e::readFile(file));
    // Puts the earlier content back and has the server read it once more, so that file and server
    // agree again for the tests that follow.
    e2e::writeFile(file, shipped);
    ASSERT_EQ(200, call("GET", "/1.0/loadSeverityList", *viewer).status);
}

// A rule names alert actions that run: a name no action has (a typo, or the
// "global" that only an event's own entry names) would silence every event
// of its severity, so the update is refused whole and changes nothing, the
// actions that came with it included.
TEST_F(Alerts, ARuleNamingAnActionThatDoesNotExistIsRefused)
{
    const std::string file = rig->home() + "/vital/config-current.json";
    // Switches the system log off, the opposite of its current state. If the server applied the
    // actions before it refused the rule, the last check of this test would find the system log
    // inactive.
    const std::string active =
        R"(, "actions": [{"name": "systemlog", "isActive": false, "type": "SYSTEMLOG"}])";
    // The second row pairs a valid name with an unknown one, so one bad name is enough to refuse
    // the list. "Email" shows that action names are matched with their case, as the existing
    // action is called "email".
    const struct {
        const char* actions;
        bool withActions;  // the full update, else the rules alone
    } refused[] = {{R"(["nosuchaction"])", false},
                   {R"(["email", "nosuchaction"])", false},
                   {R"(["global"])", false},
                   {R"(["Email"])", false},
                   {R"(["nosuchaction"])", true}};
    // Read once before the loop, unlike in the severity test, because none of the rounds may
    // change the file; a change made by one round would make the later ones fail too.
    const std::string before = e2e::readFile(file);
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.actions) + (c.withActions ? " with actions" : ""));
        const std::string body = std::string(R"({"global": [{"severity": "CRITICAL", "actions": )") + c.actions +
                                 "}]" + (c.withActions ? active : "") + "}";
        const e2e::Response r = call("PUT", "/1.0/servers/0/alertConfiguration", *admin, body);
        EXPECT_EQ(400, r.status) << r.body;
        EXPECT_EQ(5002, firstCode(e2e::bodyOf(r)));
        EXPECT_EQ(before, e2e::readFile(file));
    }
    const json::Object read = e2e::bodyOf(call("GET", "/1.0/servers/0/alertConfiguration", *viewer));
    const json::Array& rules = read["value"]["properties"]["global"];
    for (const json::UnknownElement& rule : rules)
        if (static_cast<const json::String&>(rule["severity"]).Value() == "CRITICAL") {
            // The comparison includes the order: the rule must still list the system log before
            // the mail action.
            EXPECT_EQ(e2e::texts(rule["actions"]), (std::vector<std::string>{"systemlog", "email"}));
        }
    EXPECT_TRUE(static_cast<const json::Boolean&>(actionNamed(read["value"]["properties"], "systemlog")["isActive"]).Value());
}

TEST_F(Alerts, TheSeverityListReloadsTheFile)
{
    const e2e::Response r = call("GET", "/1.0/loadSeverityList", *viewer);
    ASSERT_EQ(200, r.status) << r.body;
    // The parsed answer is a temporary that lives to the end of this statement, long enough for
    // Size to be taken from the array inside it.
    EXPECT_EQ(3u, static_cast<const json::Array&>(e2e::bodyOf(r)["events"]).Size());
}

TEST_F(Alerts, TestMailsReachThePeerOncePerRecipientAndRefusalsAreAnswered)
{
    // The recipients are pasted into the JSON array as they are, so the caller supplies the quotes
    // and commas. An empty string gives "to": [], a list without recipients.
    const auto body = [](int port, const std::string& host, const std::string& to) {
        return R"({"subType": "NONE", "action": "EMAIL", "parameters": {"actions": [{"name": "email", "type": "EMAIL",
            "isActive": true, "useLegacy": true, "useSSL": false, "sender": "zaltra@example.test", "host": ")" +
               host + R"(", "protocol": "SMTP", "port": )" + std::to_string(port) + R"(, "to": [)" + to +
               R"(], "authentication": {"type": "NONE"}}]}})";
    };
    const e2e::Response offer = call("GET", "/1.0/servers/0/alertConfiguration/operations/test", *viewer);
    ASSERT_EQ(200, offer.status) << offer.body;
    const json::Object offered = e2e::bodyOf(offer);
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/alertConfiguration",
              static_cast<const json::String&>(offered["value"]["upon"]["uri"]).Value());

    // The peer runs inside the test process on a port it picks itself, which is why the port is
    // passed into the body instead of being fixed.
    testsupport::SmtpSink sink;
    const std::string path = "/1.0/servers/0/alertConfiguration/operations/test";
    const e2e::Response sent = call("POST", path, *admin, body(sink.port(), "127.0.0.1", R"("a@example.test", "b@example.test")"));
    ASSERT_EQ(200, sent.status) << sent.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(sent))) << sent.body;
    const auto sessions = sink.sessions();
    // Two recipients must give two connections, one mail on each, in the order of the list: the
    // second session is expected to carry the second recipient.
    ASSERT_EQ(2u, sessions.size());
    EXPECT_NE(sessions[0].end(), std::find(sessions[0].begin(), sessions[0].end(), "Test Email Successfully Sent"));
    // The direct sender writes the command with a space and without angle brackets. The mail
    // library path, tested further down, writes RCPT TO:<...>, so the two expectations cannot be
    // swapped.
    EXPECT_NE(sessions[1].end(), std::find(sessions[1].begin(), sessions[1].end(), "Rcpt to: b@example.test"));

    testsupport::SmtpSink refusing;
    // The key is the bare command, so any recipient is refused at this peer. The library test uses
    // a key with the full command to refuse just one address.
    refusing.replies["RCPT"] = "550 no";
    const json::Object failed =
        e2e::bodyOf(call("POST", path, *admin, body(refusing.port(), "127.0.0.1", R"("a@example.test")")));
    EXPECT_EQ(9100, firstCode(failed));
    EXPECT_EQ("Failed: a@example.test", static_cast<const json::String&>(failed["status"][0]["description"]).Value());

    // Names under .invalid are reserved never to resolve, so no connection is made although the
    // port belongs to a listening peer. The answer then has a general text without recipients,
    // unlike the refusal above.
    const json::Object unknown =
        e2e::bodyOf(call("POST", path, *admin, body(sink.port(), "no-such-host.invalid", R"("a@example.test")")));
    EXPECT_EQ(9100, firstCode(unknown));
    EXPECT_EQ("Test Email Failed", static_cast<const json::String&>(unknown["status"][0]["description"]).Value());

    // A server on IPv6 only.
    testsupport::SmtpSink six(testsupport::SmtpSink::Mode::PLAIN, nullptr, true);
    // A machine without IPv6 cannot open this peer; the block is then passed over instead of
    // failing the test.
    if (six.listening()) {
        const e2e::Response r = call("POST", path, *admin, body(six.port(), "::1", R"("a@example.test")"));
        EXPECT_EQ(0, firstCode(e2e::bodyOf(r))) << r.body;
        EXPECT_EQ(1u, six.sessions().size());
    }

    const e2e::Response readOnly = call("POST", path, *viewer, body(sink.port(), "127.0.0.1", R"("a@example.test")"));
    EXPECT_EQ(403, readOnly.status);
    EXPECT_EQ(5059, firstCode(e2e::bodyOf(readOnly)));
    EXPECT_FALSE(e2e::bodyOf(readOnly).Has("uri"));
    // Two recipient lists that must be refused before mail is sent. In the raw string \r\n stays
    // as backslash escapes, which the server's JSON parser turns into a real line break; passed on
    // to the peer, the text after it would become a command of its own.
    for (const std::string& to : {std::string(), std::string(R"("a@example.test\r\nRCPT TO:b@example.test")")}) {
        const e2e::Response bad = call("POST", path, *admin, body(sink.port(), "127.0.0.1", to));
        EXPECT_EQ(400, bad.status) << to;
        EXPECT_EQ(5002, firstCode(e2e::bodyOf(bad))) << to;
    }
    // Still the two sessions of the first mail: neither the read-only user's request nor the two
    // bad lists opened a connection to this peer.
    EXPECT_EQ(2u, sink.sessions().size());
}

TEST_F(Alerts, TestMailsThroughTheMailLibraryReachThePeerOnEveryPath)
{
    const std::string secret = "Tls-Mail-Secret-5";
    // Differs from the builder in the previous test in that useLegacy is false, which selects the
    // library path, and in that a login with a password is always included.
    const auto body = [&secret](int port, const std::string& protocol, bool useSSL, const std::string& to,
                                const std::string& host = "127.0.0.1") {
        return R"({"subType": "NONE", "action": "EMAIL", "parameters": {"actions": [{"name": "email", "type": "EMAIL",
            "isActive": true, "useLegacy": false, "useSSL": )" +
               std::string(useSSL ? "true" : "false") + R"(, "sender": "zaltra@example.test", "host": ")" + host +
               R"(", "protocol": ")" + protocol + R"(", "port": )" + std::to_string(port) + R"(, "to": [)" + to +
               R"(], "authentication": {"type": "LOGIN"}, "username": "alerts", "password": ")" + secret +
               R"("}]}})";
    };
    const std::string path = "/1.0/servers/0/alertConfiguration/operations/test";
    const std::string both = R"("a@example.test", "b@example.test")";
    struct Path {
        const char* name;
        testsupport::SmtpSink::Mode mode;
        const char* protocol;
        bool useSSL;
    };
    // TLS is chosen by two fields together. SMTP with useSSL starts in clear and upgrades by
    // STARTTLS; SMTPS is encrypted from the first byte, so useSSL stays false there.
    const Path paths[] = {
        {"plain", testsupport::SmtpSink::Mode::PLAIN, "SMTP", false},
        {"STARTTLS", testsupport::SmtpSink::Mode::STARTTLS, "SMTP", true},
        {"SMTPS", testsupport::SmtpSink::Mode::SMTPS, "SMTPS", false},
    };
    std::vector<std::string> answers;
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        // A fresh peer for each path keeps the session count at exactly two. The certificate comes
        // from the authority in the server's bundle, so the two TLS paths are expected to verify.
        testsupport::SmtpSink sink(p.mode, trusted()->serverContext());
        const e2e::Response sent = call("POST", path, *admin, body(sink.port(), p.protocol, p.useSSL, both));
        ASSERT_EQ(200, sent.status) << sent.body;
        EXPECT_EQ(0, firstCode(e2e::bodyOf(sent))) << sent.body;
        answers.push_back(sent.body);
        const auto sessions = sink.sessions();
        ASSERT_EQ(2u, sessions.size());
        const char* recipients[] = {"a@example.test", "b@example.test"};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::vector<std::string>& lines = sessions[i];
            EXPECT_TRUE(has(lines, std::string("RCPT TO:<") + recipients[i] + ">"));
            // The To header is checked apart from the RCPT command: one is part of the mail, the
            // other of the delivery. Each session names just its own recipient, and the count
            // below rules out a second RCPT in the same session.
            EXPECT_TRUE(has(lines, std::string("To: <") + recipients[i] + ">"));
            EXPECT_TRUE(has(lines, "Test Email Successfully Sent"));
            EXPECT_TRUE(has(lines, "AUTH LOGIN"));
            // rfind with position 0 can match only at the start of the line, so this counts
            // commands and not mail text that happens to contain the same words.
            EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("RCPT TO:", 0) == 0; }));
            // Compares two truth values, so it works both ways: the command must appear on the
            // STARTTLS path and must be absent on the other two.
            EXPECT_EQ(p.mode == testsupport::SmtpSink::Mode::STARTTLS, has(lines, "STARTTLS"));
        }
    }
    // Of the three paths above only the plain one logs in unencrypted, so this line belongs to it.
    // The wait allows for the log being written after the answer.
    EXPECT_TRUE(rig->log().waitFor("HttpClient:sendMail - logging in to the mail server without TLS",
                                   std::chrono::seconds(5)));

    // Refused, partly refused, not trusted, not resolvable: the answer
    // carries libcurl's code (9100 when nothing was tried) and names the
    // recipients.
    testsupport::SmtpSink refusing(testsupport::SmtpSink::Mode::STARTTLS, trusted()->serverContext());
    refusing.replies["RCPT TO:<a@example.test>"] = "550 no such user";
    const json::Object partly = e2e::bodyOf(call("POST", path, *admin, body(refusing.port(), "SMTP", true, both)));
    // The exact code is not fixed, only that it is neither success nor 9100. The same value is
    // then required when the refused recipient is the only one, so a partial failure reports the
    // code of the recipient that failed.
    const long long refusedCode = firstCode(partly);
    EXPECT_NE(0, refusedCode);
    EXPECT_NE(9100, refusedCode);
    // Failed recipients come first and the delivered ones follow after a bar, so one refused
    // address does not stop the mail to the other.
    EXPECT_EQ("Failed: a@example.test | Sent: b@example.test", description(partly));
    const json::Object refused =
        e2e::bodyOf(call("POST", path, *admin, body(refusing.port(), "SMTP", true, R"("a@example.test")")));
    EXPECT_EQ(refusedCode, firstCode(refused));
    EXPECT_EQ("Failed: a@example.test", description(refused));

    // Both ways into TLS are tried, since the certificate is checked at different moments: after a
    // clear greeting with STARTTLS, before any SMTP command with SMTPS.
    for (const auto mode : {testsupport::SmtpSink::Mode::STARTTLS, testsupport::SmtpSink::Mode::SMTPS}) {
        testsupport::SmtpSink impostor(mode, stranger()->serverContext());
        const bool smtps = mode == testsupport::SmtpSink::Mode::SMTPS;
        const json::Object untrusted = e2e::bodyOf(
            call("POST", path, *admin, body(impostor.port(), smtps ? "SMTPS" : "SMTP", !smtps, R"("a@example.test")")));
        EXPECT_EQ(60, firstCode(untrusted)) << "libcurl's certificate failure";
        EXPECT_EQ("Failed: a@example.test", description(untrusted));
        // Before the certificate is checked a STARTTLS session may hold a greeting and the upgrade
        // request, but no login and no sender. Otherwise the password would go to a peer whose
        // identity was not confirmed.
        for (const std::vector<std::string>& lines : impostor.sessions()) {
            EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("AUTH", 0) == 0 || l.rfind("MAIL", 0) == 0; }));
        }
    }
    testsupport::SmtpSink six(testsupport::SmtpSink::Mode::PLAIN, nullptr, true);
    if (six.listening()) {
        const e2e::Response r = call("POST", path, *admin, body(six.port(), "SMTP", false, R"("a@example.test")", "::1"));
        EXPECT_EQ(0, firstCode(e2e::bodyOf(r))) << "over IPv6 " << r.body;
        EXPECT_EQ(1u, six.sessions().size());
    }
    // The host does not resolve, so port 1 is never contacted and needs no peer behind it.
    const json::Object unknown =
        e2e::bodyOf(call("POST", path, *admin, body(1, "SMTPS", false, R"("a@example.test")", "no-such-host.invalid")));
    EXPECT_EQ(9100, firstCode(unknown));
    EXPECT_EQ("Test Email Failed", description(unknown));

    for (const std::string& answer : answers) EXPECT_EQ(std::string::npos, answer.find(secret));
    EXPECT_FALSE(rig->log().contains(secret));
    EXPECT_EQ(std::string::npos, rig->serverOutput().find(secret));
}

// The boot-event hand-off of indirect-agent logins is the server's own:
// a client does not reach it.
TEST_F(Alerts, TheIndirectAgentBootEventRouteRefusesClients)
{
    for (const char* body : {R"({"systemId": "0"})", R"({"systemId": ""})"}) {
        // The administrator is used on purpose: not even full access opens this route. The checks
        // leave the refusing status open but exclude success and an internal error, for a filled
        // and an empty system id.
        const e2e::Response r = call("POST", "/1.0/handleIndirectAgentBootEvents", *admin, body);
        EXPECT_NE(200, r.status) << body;
        EXPECT_NE(500, r.status) << body;
    }
}

// A server of the test's own, started once the test has laid its files in
// the home.
class AlertFilesAtStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before folder and rig are set. TearDown still runs, which is why
        // it copes with an empty rig and tests the folder name before removing anything.
        if (e2e::nssWrapperLibrary().empty()) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
        folder = e2e::uniqueTempDir("zaltra-e2e-alertfiles");
        e2e::RigOptions options;
        e2e::useFixtureAccounts(options, folder);
        // The same path is used by sim below; if the two differed, the commands of the tests would
        // not reach this server's simulator.
        options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
        // prepareHome lays out the home without starting the server, which gives a test the chance
        // to write its own files before it calls start.
        options.startServer = false;
        rig.reset(new e2e::ServerRig(options));
        rig->prepareHome();
    }
    void TearDown() override
    {
        // The server has to go first, since its account files and the control path lie in the
        // folder that is removed next.
        rig.reset();
        if (!folder.empty()) e2e::removeTree(folder);
    }
    std::string login(const std::string& user, const std::string& password)
    {
        const e2e::Response r =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody(user, password));
        EXPECT_EQ(200, r.status) << r.body;
        return e2e::cookieHeader(r);
    }
    e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                       const std::string& body = std::string())
    {
        return rig->request(method, rig->uriPrefix() + path, body, {cookie});
    }
    std::string sim(const std::string& line) { return testsupport::simControl(folder + "/control", line); }
    std::string vital(const std::string& name) const { return rig->home() + "/vital/" + name; }
    // The lines logged at Error that hold the text.
    std::vector<std::string> errorsWith(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const std::string& line : rig->log().lines())
            if (line.find(" | Error: ") != std::string::npos && line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    // A critical event (class 2) of the IT controller under a code the
    // shipped rules do not list; its system-log line once it is there.
    std::string raiseCriticalEvent(int code)
    {
        const std::string reply = sim("event 2 " + std::to_string(code) + " class=2");
        EXPECT_EQ(0u, reply.rfind("ok", 0)) << reply;
        const std::string mark = "<DEDUREVEZ" + std::to_string(code) + "> SAS_ADDR: 0x5000000000000b01 ";
        if (!rig->log().waitFor(mark, std::chrono::seconds(20))) return std::string();
        for (const std::string& line : rig->log().lines())
            if (line.find(mark) != std::string::npos) return line;
        return std::string();
    }
    // Counts sessions and not lines: a session that holds the line twice still adds one.
    static std::size_t sessionsWith(const testsupport::SmtpSink& sink, const std::string& line)
    {
        std::size_t n = 0;
        for (const std::vector<std::string>& lines : sink.sessions())
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) ++n;
        return n;
    }

    std::string folder;
    std::unique_ptr<e2e::ServerRig> rig;
};

// The file stays on disk for its owner, nothing writes over it, and the
// alerts run as shipped until a client changes them.
TEST_F(AlertFilesAtStart, AConfigurationThatIsNoJsonIsSetAsideAndTheDefaultIsInForce)
{
    // Valid JSON up to the point where it breaks off, as a file cut short while being written
    // would look. It must be in place before start, since the test is about what the server does
    // on reading it at startup.
    const std::string broken = R"({"alertConfiguration": {"properties": {"global": [)";
    e2e::writeFile(vital("config-current.json"), broken);
    rig->start();
    const std::string viewer = login("viewer", "V1ew-pass");

    const e2e::Response current = call("GET", "/1.0/servers/0/alertConfiguration", viewer);
    ASSERT_EQ(200, current.status) << current.body;
    const e2e::Response shipped = call("GET", "/1.0/servers/0/alertConfiguration?alertConfig=DEFAULT", viewer);
    ASSERT_EQ(200, shipped.status) << shipped.body;
    const json::Object body = e2e::bodyOf(current);
    const json::Object& properties = body["value"]["properties"];
    ASSERT_TRUE(properties.Has("global")) << current.body;
    EXPECT_EQ(7u, static_cast<const json::Array&>(properties["global"]).Size()) << current.body;
    const json::Object defaultBody = e2e::bodyOf(shipped);
    // Compares the whole property trees, so the configuration in force must equal the default in
    // full and not just have the same number of rules.
    EXPECT_EQ(static_cast<const json::Object&>(defaultBody["value"]["properties"]), properties);

    EXPECT_EQ(broken, e2e::readFile(vital("config-current.json.unreadable")));
    const std::vector<std::string> errors = errorsWith("vital/config-current.json");
    // One error must name both the original file and the place it was moved to. The same count is
    // checked again after an event, which shows that raising alerts does not report the file anew.
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("vital/config-current.json.unreadable")) << errors[0];

    // At the user facility's critical priority.
    EXPECT_EQ(0u, raiseCriticalEvent(114).rfind("<10>ZALTRA_MONITOR[", 0));
    EXPECT_EQ(1u, errorsWith("vital/config-current.json").size());
}

// The keys of the installation no longer match the SMTP-server file (here
// the key store was replaced while the server was down): the mail that
// would log in is not sent, rather than sent with a blank password.
TEST_F(AlertFilesAtStart, AMailPasswordThatCannotBeDecryptedIsNotSentEmpty)
{
    const std::string secret = "Sm7p-Undecryptable-3";
    rig->start();
    // Lives in the test process, so it stays up while the server is stopped and restarted, and its
    // sessions add up over both runs.
    testsupport::SmtpSink sink;
    const std::string admin = login("opsadmin", "Adm1n-pass");
    const e2e::Response put =
        call("PUT", "/1.0/servers/0/alertConfiguration", admin, e2e::mailAlertConfiguration(sink.port(), true, secret));
    ASSERT_EQ(200, put.status) << put.body;
    // While the keys match, the mail logs in.
    ASSERT_FALSE(raiseCriticalEvent(114).empty());
    // Shows that the saved password works before the keys change; without this, a missing login
    // later could have another cause.
    ASSERT_TRUE(e2e::eventually([&] { return sessionsWith(sink, "AUTH LOGIN") == 1; }));

    ASSERT_EQ(0, rig->stopServer());
    std::string key = e2e::readFile(vital("key.store"));
    ASSERT_FALSE(key.empty());
    // Reversing keeps the length of the store but spoils its content. An empty file would come out
    // unchanged, hence the check before.
    std::reverse(key.begin(), key.end());
    e2e::writeFile(vital("key.store"), key);
    rig->restartServer();

    // Counted after the restart, so whatever the first event delivered is already included and
    // only new connections make a difference.
    const std::size_t before = sink.sessions().size();
    // The event still reaches the system log under the new code; only the mail action is held
    // back.
    ASSERT_FALSE(raiseCriticalEvent(113).empty());
    const std::string refusal = "mail to ops@example.test not sent";
    // Either the mail fails in the log or it reaches the peer.
    EXPECT_TRUE(e2e::eventually([&] { return !errorsWith(refusal).empty() || sink.sessions().size() > before; }));
    // No new connection at all, which also rules out a mail sent without a login. The login count
    // below stays at the one from before the key change.
    EXPECT_EQ(before, sink.sessions().size());
    EXPECT_EQ(1u, sessionsWith(sink, "AUTH LOGIN"));
    const std::vector<std::string> errors = errorsWith(refusal);
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("cannot be read or decrypted")) << errors[0];
    EXPECT_FALSE(rig->log().contains(secret));
}

}  // namespace
