// The library mail path against a loopback peer in each of its modes, with
// an authority made for the run: which settings give clear SMTP, STARTTLS
// or TLS from the first byte, the lines a transaction sends, credentials
// only with the login flag, and the failures (refusals, silence, an
// untrusted certificate, a peer without STARTTLS) that leave libcurl's code.
//
// The settings are read once per process, before any test runs, so the
// TLS cases run in a child process started where a configuration file
// names the bundle; the child's authority writes its certificate there.

#include <curl/curl.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>


#include "../common/SelfProcess.h"
#include "../common/SmtpSink.h"
#include "../common/TestCa.h"
#include "LogLines.h"
#include "libeventwatch/alerts/HttpClient.h"
#include "libeventwatch/alerts/SendSSLMail.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Preferences.h"

namespace {

using Sink = testsupport::SmtpSink;
using Lines = std::vector<std::string>;

// The return value of one delivery with its two output arguments, kept together so a test can
// check all three after a single call.
struct Outcome {
    int result;
    int code;
    std::string text;
};

// The defaults describe a clear SMTP delivery without credentials; a test changes just the fields
// its case is about.
struct Settings {
    std::string protocol = "SMTP";
    bool useSSL = false;
    bool strictSSL = false;
    bool login = false;
    std::string body = "Drive 3 failed";
};

// Runs one delivery against the sink's loopback port. The sink must already be listening, so
// callers construct it first.
Outcome deliver(Sink& sink, const Settings& s, const std::list<std::string>& to = {"ops@example.test"})
{
    plugins::SendSSLMail mail;
    // 9100 is no libcurl code and "unchanged" no libcurl text, so a test can tell outputs that
    // were never written from a written 0 or an empty string.
    Outcome out{0, 9100, "unchanged"};
    // Four flags are passed by position: a literal true, then login, useSSL and strictSSL. All are
    // bool, so a swapped pair would still compile and quietly test another mode.
    out.result = mail.DeliverMail("127.0.0.1", to, s.body, "zaltra@example.test", "CRITICAL | Event occurred on: host",
                                  "2026-12-27T08:00:00", "alerts", "Mail-Pass-7", s.protocol, sink.port(), true,
                                  s.login, s.useSSL, s.strictSSL, out.code, out.text);
    return out;
}

// Matches a whole line, so "DATA" is not found inside a longer line.
bool has(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with start 0 can match only at the beginning of the line, which makes it a prefix test
// that does not scan the rest.
bool hasPrefix(const Lines& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Runs in the child: the bundle the settings name is the trusted
// authority's certificate; the stranger's is written beside it and named
// nowhere.
class SendSSLMailChild : public ::testing::Test {
protected:
    // Runs once before the fixture's first test. The certificates have to be on disk before a
    // delivery loads the bundle.
    static void SetUpTestSuite()
    {
        const std::string bundle = launcher::Preferences::get_instance()->get_smtp_ca_bundle();
        // Without the setting both pointers stay null, and SetUp then stops the test with a
        // message before its body can use them.
        if (bundle.empty()) return;
        // Cuts at the last slash: "/tmp/x/mail-trusted-ca.pem" gives "/tmp/x".
        const std::string folder = bundle.substr(0, bundle.rfind('/'));
        trusted = new testsupport::TestCa(folder, "mail-trusted");
        stranger = new testsupport::TestCa(folder, "mail-stranger");
    }
    // Also runs after an early return from the setup, where deleting the null pointers does
    // nothing.
    static void TearDownTestSuite()
    {
        delete trusted;
        delete stranger;
        trusted = stranger = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, trusted) << "no smtp_ca_bundle setting";
        // The authority's file must be the very path the settings name. Otherwise deliveries would
        // fail on trust and the cases would say nothing about the mode under test.
        ASSERT_EQ(trusted->caFile(), launcher::Preferences::get_instance()->get_smtp_ca_bundle());
    }

    // Owned by the suite and shared by its tests, so the certificates are made once rather than
    // for each test.
    static testsupport::TestCa* trusted;
    static testsupport::TestCa* stranger;
};

testsupport::TestCa* SendSSLMailChild::trusted = nullptr;
testsupport::TestCa* SendSSLMailChild::stranger = nullptr;

TEST(SendSSLMail, TheTlsPathsHoldInAProcessThatTrustsTheTestAuthority)
{
    const self_process::Outcome child =
        self_process::runInOwnHome("zaltra-mail-tls", "SendSSLMailChild.*", [](const std::string& home) {
            return "smtp_ca_bundle = " + home + "/mail-trusted-ca.pem\n";
        });
    ASSERT_FALSE(child.timedOut) << child.out;
    EXPECT_EQ(0, child.exitStatus) << child.out;
    // A filter that matches nothing also exits with 0, so the count proves the tests ran. It has
    // to change whenever a test is added to or removed from the SendSSLMailChild fixture.
    EXPECT_NE(std::string::npos, child.out.find("[  PASSED  ] 4 tests")) << child.out;
}

TEST(SendSSLMail, AClearTransactionSendsTheMessageWithItsHeadersAndTrailer)
{
    Sink sink;
    Settings s;
    // Mixes a bare LF, a CR LF and a last line without a break, and starts one line with a dot, so
    // one message covers line ending conversion, dot stuffing and the break needed before the
    // trailer.
    s.body = "Drive 3 failed\n.hidden line\r\nlast line";
    const Outcome out = deliver(sink, s);
    ASSERT_EQ(0, out.result) << out.code << " " << out.text;
    // A delivery without failure leaves both outputs as the caller set them; success is told by
    // the result alone.
    EXPECT_EQ(9100, out.code);
    EXPECT_EQ("unchanged", out.text);
    const auto sessions = sink.sessions();
    ASSERT_EQ(1u, sessions.size());
    const Lines& lines = sessions[0];
    ASSERT_FALSE(lines.empty());
    // Only the verb is checked, since the name after EHLO is the client's choice.
    EXPECT_EQ(0u, lines[0].rfind("EHLO ", 0)) << lines[0];
    const auto mail =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("MAIL FROM:", 0) == 0; });
    ASSERT_NE(lines.end(), mail);
    // The comparison starts at MAIL FROM and ends at the lone dot, so the greeting exchange before
    // it and whatever follows the message do not matter.
    const Lines rest(mail, lines.end());
    // Every line break of the body is CR LF on the wire, and a line that
    // begins with "." is stuffed.
    const Lines want = {"MAIL FROM:<zaltra@example.test>",
                        "RCPT TO:<ops@example.test>",
                        "DATA",
                        "To: <ops@example.test>",
                        "From: <zaltra@example.test>",
                        "Subject: CRITICAL | Event occurred on: host on 2026-12-27T08:00:00",
                        "",
                        "Drive 3 failed",
                        "..hidden line",
                        "last line",
                        "Generated On: 2026-12-27T08:00:00",
                        "."};
    // The peer has answered the message's end once the call returns.
    EXPECT_EQ(want, Lines(rest.begin(), rest.begin() + std::min(rest.size(), want.size())));
    EXPECT_FALSE(hasPrefix(lines, "AUTH"));
    EXPECT_FALSE(hasPrefix(lines, "STARTTLS"));
}

TEST_F(SendSSLMailChild, TheProtocolAndTheTlsFlagsChooseTheWireMode)
{
    struct Case {
        const char* protocol;
        bool useSSL;
        bool strictSSL;
        Sink::Mode mode;
    };
    const Case cases[] = {
        {"SMTP", true, false, Sink::Mode::STARTTLS},
        {"SMTP", false, true, Sink::Mode::STARTTLS},  // the strict flag alone makes STARTTLS mandatory
        {"SMTP", true, true, Sink::Mode::STARTTLS},
        {"smtps", false, false, Sink::Mode::SMTPS},  // any case, whatever the flags
        {"SMTPS", true, true, Sink::Mode::SMTPS},
        {"SMTPS", false, false, Sink::Mode::SMTPS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " useSSL=" + std::to_string(c.useSSL) +
                     " strictSSL=" + std::to_string(c.strictSSL));
        // The peer speaks only the mode of the case, so a client that picked another one could not
        // complete the transaction.
        Sink sink(c.mode, trusted->serverContext());
        Settings s;
        s.protocol = c.protocol;
        s.useSSL = c.useSSL;
        s.strictSSL = c.strictSSL;
        const Outcome out = deliver(sink, s);
        EXPECT_EQ(0, out.result) << out.code << " " << out.text;
        const auto sessions = sink.sessions();
        ASSERT_EQ(1u, sessions.size());
        const Lines& lines = sessions[0];
        EXPECT_TRUE(has(lines, "RCPT TO:<ops@example.test>"));
        EXPECT_TRUE(has(lines, "Drive 3 failed"));
        if (c.mode == Sink::Mode::STARTTLS) {
            // The message goes only after the handshake.
            const auto tls = std::find(lines.begin(), lines.end(), "STARTTLS");
            ASSERT_NE(lines.end(), tls);
            // Compares positions in the session: with EHLO, STARTTLS, EHLO, MAIL, RCPT, DATA the
            // indexes are 1 and 5.
            EXPECT_LT(tls - lines.begin(), std::find(lines.begin(), lines.end(), "DATA") - lines.begin());
        } else {
            EXPECT_FALSE(has(lines, "STARTTLS"));
        }
    }
}

// strictSSL stays false in every case, so the certificate and host name checks are shown to hold
// without it.
TEST_F(SendSSLMailChild, TlsThatCannotBeHadOrTrustedSendsNothing)
{
    struct Case {
        const char* name;
        const char* protocol;
        bool useSSL;
        Sink::Mode mode;
        SSL_CTX* peer;
        CURLcode code;
    };
    const Case cases[] = {
        {"STARTTLS, untrusted", "SMTP", true, Sink::Mode::STARTTLS, stranger->serverContext(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"SMTPS, untrusted", "SMTPS", false, Sink::Mode::SMTPS, stranger->serverContext(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"STARTTLS, trusted for another host", "SMTP", true, Sink::Mode::STARTTLS, trusted->elsewhereContext(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"SMTPS, trusted for another host", "SMTPS", false, Sink::Mode::SMTPS, trusted->elsewhereContext(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"STARTTLS not offered", "SMTP", true, Sink::Mode::PLAIN, nullptr, CURLE_USE_SSL_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sink sink(c.mode, c.peer);
        Settings s;
        s.protocol = c.protocol;
        s.useSSL = c.useSSL;
        // With login on, the missing AUTH below shows that credentials were held back, not merely
        // that none were configured.
        s.login = true;
        const Outcome out = deliver(sink, s);
        EXPECT_EQ(-1, out.result);
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(curl_easy_strerror(c.code), out.text);
        // A handshake that fails early may leave no session to look at; the result and code checks
        // above still decide the case.
        for (const Lines& lines : sink.sessions()) {
            EXPECT_FALSE(hasPrefix(lines, "MAIL FROM"));
            EXPECT_FALSE(hasPrefix(lines, "AUTH"));
        }
    }
}

TEST_F(SendSSLMailChild, CredentialsGoOnlyWithTheLoginFlagAsUserNameAndPassword)
{
    // AUTH LOGIN carries the user name and the password as separate base64 lines, so each encoded
    // form is looked for as a whole line.
    const std::string user = utils::Conversion::encodeStringtoBase64("alerts");
    const std::string password = utils::Conversion::encodeStringtoBase64("Mail-Pass-7");
    for (const bool login : {true, false}) {
        SCOPED_TRACE(login ? "login" : "no login");
        // Cleared on each pass, so the counts below belong to this delivery alone.
        loglines::clear();
        Sink sink(Sink::Mode::SMTPS, trusted->serverContext());
        Settings s;
        s.protocol = "SMTPS";
        s.login = login;
        ASSERT_EQ(0, deliver(sink, s).result);
        const Lines lines = sink.sessions().at(0);
        // Comparing with the flag checks both directions: present with login, absent without it.
        EXPECT_EQ(login, has(lines, "AUTH LOGIN"));
        EXPECT_EQ(login, has(lines, user));
        EXPECT_EQ(login, has(lines, password));
        EXPECT_FALSE(hasPrefix(lines, "AUTH PLAIN"));
        for (const std::string& l : lines) EXPECT_EQ(std::string::npos, l.find("Mail-Pass-7")) << l;
        EXPECT_EQ(0, loglines::count("Mail-Pass-7"));
        // Base64 is readable by anyone, so the encoded password must stay out of the log just like
        // the clear one.
        EXPECT_EQ(0, loglines::count(password));
        EXPECT_EQ(1, loglines::count(login ? "login: the configured user name and password go with AUTH=LOGIN"
                                           : "no login: no user name or password sent"));
    }
    // A login over a clear connection still happens, with a warning.
    loglines::clear();
    Sink clear;
    Settings s;
    s.login = true;
    ASSERT_EQ(0, deliver(clear, s).result);
    EXPECT_TRUE(has(clear.sessions().at(0), password));
    EXPECT_EQ(1, loglines::count("logging in to the mail server without TLS"));
}

TEST(SendSSLMail, RefusalsAndSilenceFailTheTransaction)
{
    struct Case {
        const char* step;
        const char* reply;
    };
    const Case cases[] = {
        {"AUTH-PASS", "535 no"}, {"MAIL", "550 no"}, {"RCPT", "550 no"},
        {"DATA", "554 no"},      {".", "554 no"},    {"EHLO", ""},  // no answer within the wait
    };
    // The wait is shared by the whole process. One second keeps the silent cases short, and the
    // last line of the test puts 30 back for the tests that follow.
    http::HttpClient::replyTimeoutSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.reply);
        Sink sink;
        sink.replies[c.step] = c.reply;
        Settings s;
        // Login has to be on for the transaction to reach the password step that the first case
        // refuses.
        s.login = true;
        const Outcome out = deliver(sink, s);
        EXPECT_EQ(-1, out.result);
        EXPECT_NE(0, out.code);
        // Neither 0 nor the starting 9100 means the call wrote a failure code; which one depends
        // on the step and is left open.
        EXPECT_NE(9100, out.code);
    }
    // The greeting comes before any command, so it has its own field and not an entry in the
    // replies.
    for (const char* greeting : {"554 go away", ""}) {
        Sink sink;
        sink.greeting = greeting;
        EXPECT_EQ(-1, deliver(sink, Settings()).result) << greeting;
    }
    http::HttpClient::replyTimeoutSeconds = 30;
}

TEST(SendSSLMail, EachRecipientHasItsOwnTransactionAndOneSuccessIsEnough)
{
    Sink sink;
    // The key is the full command line, so only this recipient is refused; the key "RCPT" further
    // down refuses both.
    sink.replies["RCPT TO:<a@example.test>"] = "550 no such user";
    const Outcome out = deliver(sink, Settings(), {"a@example.test", "b@example.test"});
    EXPECT_EQ(0, out.result);
    // The failure of the first recipient stays in the outputs.
    EXPECT_NE(9100, out.code);
    EXPECT_EQ(curl_easy_strerror(static_cast<CURLcode>(out.code)), out.text);
    const auto sessions = sink.sessions();
    ASSERT_EQ(2u, sessions.size());
    EXPECT_TRUE(has(sessions[0], "RCPT TO:<a@example.test>"));
    // The refused recipient's session stops before the message is sent.
    EXPECT_FALSE(has(sessions[0], "DATA"));
    EXPECT_TRUE(has(sessions[1], "RCPT TO:<b@example.test>"));
    EXPECT_TRUE(has(sessions[1], "To: <b@example.test>"));
    EXPECT_FALSE(has(sessions[1], "RCPT TO:<a@example.test>"));

    Sink refusing;
    refusing.replies["RCPT"] = "550 no";
    const Outcome none = deliver(refusing, Settings(), {"a@example.test", "b@example.test"});
    EXPECT_EQ(-1, none.result);
    // The second recipient is still tried after the first has failed, and only the failure of both
    // gives -1.
    EXPECT_EQ(2u, refusing.sessions().size());
}

TEST_F(SendSSLMailChild, AMessageLongerThanOneReadArrivesWhole)
{
    std::string body;
    // With the final "end" the body comes to 190,893 bytes: 28 fixed characters a line plus 22,890
    // digits over the 6000 numbers.
    for (int i = 0; i < 6000; ++i) body += "line " + std::to_string(i) + " of a long alert text\r\n";
    body += "end";
    Sink sink(Sink::Mode::SMTPS, trusted->serverContext());
    Settings s;
    s.protocol = "SMTPS";
    s.body = body;
    ASSERT_EQ(0, deliver(sink, s).result);
    const Lines lines = sink.sessions().at(0);
    EXPECT_TRUE(has(lines, "line 0 of a long alert text"));
    EXPECT_TRUE(has(lines, "line 5999 of a long alert text"));
    EXPECT_TRUE(has(lines, "end"));
    // The first and last lines could arrive with a gap or a repeated block between them; the exact
    // count catches both.
    EXPECT_EQ(6000,
              std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("line ", 0) == 0; }));
}

TEST(SendSSLMail, AddressesWithLineBreaksOrBracketsAreNeverSent)
{
    Sink sink;
    // The first address would add a second recipient command, the second brings its own brackets,
    // and the third ends in a lone line break.
    for (const char* to : {"a@example.test\r\nRCPT TO:<b@evil.test>", "<a@example.test>", "a@example.test\n"}) {
        const Outcome out = deliver(sink, Settings(), {to});
        EXPECT_EQ(-1, out.result) << to;
    }
    // One sink serves all three addresses, so an empty list shows that each was turned down before
    // any session began.
    EXPECT_TRUE(sink.sessions().empty());
}

}  // namespace
