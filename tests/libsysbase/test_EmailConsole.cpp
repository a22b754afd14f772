// The e-mail settings console, driven through its standard input in a
// fresh process (the configuration, with its installation type, is read
// once per process): what it shows, what it writes to the alert
// configuration, and what it keeps in the encrypted SMTP-server file.

#include "libsysbase/Json.h"
#include "libsysbase/LWMConsole.h"
#include "libsysbase/ZaltraCrypto.h"
#include "ChildProcess.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parent and child both install this source, so the two processes work with one hardware address
// whatever the machine has, and each can read the SMTP store the other encrypted.
std::string pinnedAddress() { return "02:00:00:00:00:01"; }

// The console session itself, in the child: standard input comes from the
// file the parent names, the system log is captured where the machine
// allows it.
CHILD_SCENARIO(email_console)
{
    // The capture starts before the scenario first fetches the console, so that messages logged
    // while the console is set up are caught as well.
    child_process::SyslogCapture capture;
    std::string why;
    const bool capturing = capture.start(why);
    // Without the variable, or when the file can't be opened, fd is -1 and the child leaves with
    // status 2. It has printed no RESULT line then, so run() reports both the wrong status and an
    // unfinished console.
    const char* input = std::getenv("ZALTRA_CONSOLE_INPUT");
    const int fd = input ? ::open(input, O_RDONLY) : -1;
    if (fd < 0) return 2;
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    launcher::ZaltraCrypto::setHardwareAddressSource(&pinnedAddress);
    const bool result = launcher::LWMConsole::get_instance()->commandLineInterface();
    // The marker begins with its own newline, so run() can cut it off and keep the console's
    // output exactly, trailing newlines included.
    std::cout << "\nRESULT " << (result ? 1 : 0) << "\n";
    // Flushed first, so that the session text and its marker stand ahead of whatever the lines
    // below print.
    std::cout.flush();
    // A machine that allows no capture is not an error: the NOCAPTURE line makes run() leave
    // Session::captured false, and the password test then skips its log checks.
    if (capturing)
        capture.report();
    else
        std::printf("NOCAPTURE %s\n", why.c_str());
    return 0;
}

// Tests join this text into whole expected sessions, so every blank line and space counts. It ends
// at the prompt without a newline: the answers come from a file and are not echoed, so the next
// output follows directly.
const std::string kMenu =
    "\n\n ALERT CONFIGURATION - EMAIL SETTING\n -----------------------------------\n (1) View Settings"
    "\n (2) Edit Settings\n (3) Exit\n\n Enter the option: ";

// A SYSLOG action stands between the two e-mail ones, so the console's CONFIG 1 and CONFIG 2 are
// array elements 0 and 2. The second e-mail action has no useLegacy, sender, useSSL or "to" and is
// not asked for them; its protocol "weird" is shown as NONE.
const std::string kConfig = R"({
  "alertConfiguration" : { "version" : 2, "properties" : { "actions" : [
    { "name" : "ops", "isActive" : true, "type" : "EMAIL", "useLegacy" : false,
      "sender" : "zaltra@example.test", "host" : "mail.example.test", "port" : 587,
      "protocol" : "SMTP", "useSSL" : true, "to" : ["a@x.test", "b@x.test"],
      "authentication" : { "type" : "AUTH-LOGIN" }, "username" : "Ops", "password" : "" },
    { "name" : "log", "isActive" : true, "type" : "SYSLOG" },
    { "name" : "second", "isActive" : false, "type" : "EMAIL", "host" : "relay.test", "port" : 25,
      "protocol" : "weird", "authentication" : { "type" : "NONE" } }
  ] } } })";

// Prompts of the first e-mail action, in order, when "useLegacy" stays
// false: useLegacy, sender, host, port, protocol, useSSL, to,
// authentication. The second action asks host, port, protocol,
// authentication.
const int kSecondActionPrompts = 4;

// What run() brings back from one child. When no RESULT line was found, console stays empty and
// result keeps -1, which the scenario does not print, so a test's check for 0 or 1 fails too.
struct Session {
    std::string console;  // everything the console printed
    int result = -1;
    // False when no private system log could be set up; an empty logLines proves nothing then.
    bool captured = false;
    std::vector<std::string> logLines;
};

// Gives each test a home of its own with a starting configuration and generated keys. Files the
// console is to find must be written before run(), because the child process reads them itself.
class EmailConsoleTest : public ::testing::Test {
protected:
    EmailConsoleTest()
    {
        // With this type the console opens its menu; the first test overwrites the file with type
        // 0 to see it refused.
        home.write("data/conf/Zaltra.conf", "installation_type = 129\nlog_level = 255\nlog_cache_mode = 0\n");
        home.write("bin/key.store", "");
        home.write("bin/value.store", "");
        home.write("bin/smtpServer", "");
        // The starting configuration lies here, while the console's saved one is read from
        // vital/config-current.json by savedConfig().
        home.write("data/conf/monitor/config-current.json", kConfig);
        // The source has to be in place before generateKeys(), so that the crypto object works
        // under the pinned address here as it does in the child.
        launcher::ZaltraCrypto::setHardwareAddressSource(&pinnedAddress);
        launcher::ZaltraCrypto::get_instance()->generateKeys();
    }
    // The source is a setting of the process, not of the fixture, so without this call it would
    // outlast the test.
    ~EmailConsoleTest() override { launcher::ZaltraCrypto::setHardwareAddressSource(nullptr); }

    // Plays one whole session: input holds the typed lines, and the child learns the file's name
    // from its environment. A wrong exit status is noted without stopping, so that the output can
    // still be examined.
    Session run(const std::string& input)
    {
        const std::string inputFile = home.write("console-input", input);
        child_process::Result r =
            child_process::run("email_console", {"ZALTRA_CONSOLE_INPUT=" + inputFile}, std::chrono::seconds(20));
        Session s;
        EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
        // Searching from the end finds the marker printed after the console returned, even if the
        // console's own text held the same word.
        const std::size_t end = r.out.rfind("\nRESULT ");
        if (end == std::string::npos) {
            ADD_FAILURE() << "the console did not finish:\n" << r.out << r.err;
            return s;
        }
        s.console = r.out.substr(0, end);
        // "\nRESULT " is 8 characters long, so end + 8 is where the digit stands: "\nRESULT 1"
        // gives 1.
        s.result = std::atoi(r.out.c_str() + end + 8);
        s.captured = child_process::tagged(r.out, "NOCAPTURE").empty();
        for (const child_process::SyslogLine& line : child_process::syslogLines(r)) s.logLines.push_back(line.text);
        return s;
    }

    // Parses what the console wrote; a syntax error leaves as an exception and fails the test.
    json::Object savedConfig()
    {
        json::Object object;
        json::Reader::Read(object, home.read("vital/config-current.json"));
        return object;
    }

    // The index counts every action, SYSLOG included: 0 is "ops", 2 is "second". The reference
    // points into config, which must outlive it. Indexing it for an absent member adds that
    // member, so absence has to be asked with Has().
    json::Object& action(json::Object& config, int index)
    {
        json::Array& actions = config["alertConfiguration"]["properties"]["actions"];
        return actions[static_cast<std::size_t>(index)];
    }

    // Puts an encrypted store in place before the session. A fatal assertion here ends only this
    // helper, not the test that called it.
    void storeSmtp(const std::string& text)
    {
        std::string plain = text;
        std::string path = home.path("vital/smtpServer");
        int length = 0;
        ASSERT_GT(launcher::ZaltraCrypto::get_instance()->encrypt_str_to_file(plain, length, path), 0);
    }

    // The SMTP-server file's entries as {username, host, port, password}.
    std::vector<std::vector<std::string>> storedEntries()
    {
        std::string path = home.path("vital/smtpServer");
        std::string text;
        // A negative count is reported as a failure; zero, or an empty text, stands for a store
        // without entries and gives an empty list.
        const int read = launcher::ZaltraCrypto::get_instance()->decrypt_file_to_str(path, text);
        EXPECT_GE(read, 0);
        std::vector<std::vector<std::string>> entries;
        if (read <= 0 || text.empty()) return entries;
        json::Object stored;
        json::Reader::Read(stored, text);
        // Lookups go through const references because those throw on an absent member, while
        // writable ones would add a null.
        const json::Object& constStored = stored;
        for (const json::UnknownElement& e : constStored["values"].CastTo<json::Array>()) {
            const json::Object& o = e;
            // The port becomes text, 587 turning into "587", so that an entry compares as one row
            // of strings.
            entries.push_back({o["username"].CastTo<json::String>().Value(), o["host"].CastTo<json::String>().Value(),
                               json::Writer::FormatNumber(o["port"].CastTo<json::Number>().Value()),
                               o["password"].CastTo<json::String>().Value()});
        }
        return entries;
    }

    // Each newline is an empty answer, which keeps the current value: enters(4) walks through the
    // prompts of the second e-mail action.
    static std::string enters(int count) { return std::string(static_cast<std::size_t>(count), '\n'); }

    testing_home::TempHome home;
};

TEST_F(EmailConsoleTest, OtherInstallationTypesAreRefusedWithoutAMenu)
{
    home.write("data/conf/Zaltra.conf", "installation_type = 0\n");
    const Session s = run("1\n");
    // No menu is expected, so the refusal comes before the "1" could count as a choice.
    EXPECT_EQ("\n\n Current installation type will not support the console option. Exiting! \n\n", s.console);
    EXPECT_EQ(0, s.result);
}

// The end of input counts as an invalid choice, so a console whose input runs dry ends instead of
// asking again. An invalid choice still returns 1, unlike a refused installation type or a
// configuration that can't be loaded.
TEST_F(EmailConsoleTest, TheMenuEndsOnExitOnAnInvalidChoiceAndAtTheEndOfInput)
{
    struct Case {
        const char* input;
        std::string output;
    };
    const std::string invalid = "\n\n Invalid option selected. Exiting! \n\n";
    const Case cases[] = {
        {"3\n", kMenu},
        {"7\n", kMenu + invalid},
        {"x\n", kMenu + invalid},
        {"", kMenu + invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Session s = run(c.input);
        EXPECT_EQ(c.output, s.console);
        EXPECT_EQ(1, s.result);
    }
}

TEST_F(EmailConsoleTest, ViewShowsEachEmailActionAndNeverAPassword)
{
    // The entry has the first action's user, host and port, so there is a real password that the
    // view could show by mistake; "Password of Ops" must stand in its place.
    storeSmtp(R"({"values" : [ {"type" : "EMAIL", "username" : "Ops", "host" : "mail.example.test",
                               "port" : 587, "password" : "stored-secret"} ]})");
    const Session s = run("1\n3\n");
    // Numbering counts e-mail actions only, which makes the third action CONFIG 2. isActive
    // appears as 1 or 0, useLegacy and useSSL as TRUE or FALSE, and members an action lacks get no
    // line.
    const std::string view =
        "\n\n CONFIG: 1\n __________"
        "\n\n\t name: ops\n\t isActive: 1\n\t type: EMAIL\n\t useLegacy: FALSE\n\t sender: zaltra@example.test"
        "\n\t host: mail.example.test\n\t port: 587\n\t protocol: SMTP\n\t useSSL: TRUE"
        "\n\t to: \n\t\t a@x.test\n\t\t b@x.test"
        "\n\t authentication: \n\t\t type: AUTH-LOGIN\n\t\t username: Ops\n\t\t password: Password of Ops"
        "\n\n CONFIG: 2\n __________"
        "\n\n\t name: second\n\t isActive: 0\n\t type: EMAIL\n\t host: relay.test\n\t port: 25"
        "\n\t protocol: NONE\n\t authentication: \n\t\t type: NONE";
    EXPECT_EQ(kMenu + view + kMenu, s.console);
    EXPECT_EQ(std::string::npos, s.console.find("stored-secret"));
}

TEST_F(EmailConsoleTest, EnterAtEveryPromptRewritesTheSameConfigurationAndLeavesTheStoreAlone)
{
    storeSmtp(R"({"values" : []})");
    // The encrypted file is compared byte for byte: a session that keeps the authentication must
    // not touch it.
    const std::string smtpBefore = home.read("vital/smtpServer");
    // "2" opens the edit, 8 + 4 = 12 empty lines answer the prompts of both actions, and "3"
    // leaves the menu that follows. One prompt more or less would shift all later answers.
    const Session s = run("2\n" + enters(8 + kSecondActionPrompts) + "3\n");
    EXPECT_EQ(1, s.result);

    // The literal is not in the writer's layout, so the expected text is the literal read and
    // written again. It still holds the protocol "weird": keeping a value must not save the NONE
    // that is shown for it.
    json::Object original;
    json::Reader::Read(original, kConfig);
    EXPECT_EQ(json::Writer::ToString(original), home.read("vital/config-current.json"))
        << "the JSON writer's layout, values unchanged";
    EXPECT_EQ(smtpBefore, home.read("vital/smtpServer"));
    EXPECT_TRUE(s.console.size() > kMenu.size() &&
                s.console.compare(s.console.size() - kMenu.size(), kMenu.size(), kMenu) == 0)
        << "back at the menu after the edit";
    EXPECT_NE(std::string::npos, s.console.find("\n\n\t << Press Enter to continue with current one >>"));
}

TEST_F(EmailConsoleTest, ANewPasswordReplacesOnlyTheMatchingStoredEntryAndStaysOffScreenAndLog)
{
    // "OPS" at "MAIL.example.test" has to be found for the typed "ops" and the configured
    // "mail.example.test", so user and host match without regard to case. The second entry differs
    // in its host and must keep its password.
    storeSmtp(R"({"values" : [
        {"type" : "EMAIL", "authentication" : {"type" : "AUTH-LOGIN"}, "username" : "OPS",
         "host" : "MAIL.example.test", "port" : 587, "password" : "old-pw"},
        {"type" : "EMAIL", "authentication" : {"type" : "AUTH-LOGIN"}, "username" : "ops",
         "host" : "other.test", "port" : 587, "password" : "keep-me"} ]})");
    const std::string secret = "n3w-Secret";
    // Seven empty lines pass the prompts from useLegacy to "to"; "2" then picks the login, and
    // user name and password follow.
    const Session s = run("2\n" + enters(7) + "2\nops\n" + secret + "\n" + enters(kSecondActionPrompts) + "3\n");
    EXPECT_EQ(1, s.result);

    // The matching entry keeps its place and its stored spelling; only the password changes.
    const std::vector<std::vector<std::string>> expected = {
        {"OPS", "MAIL.example.test", "587", secret},
        {"ops", "other.test", "587", "keep-me"},
    };
    EXPECT_EQ(expected, storedEntries());

    json::Object config = savedConfig();
    // The configuration is plain JSON, so its password member stays empty while the user name is
    // saved as typed.
    EXPECT_EQ("", action(config, 0)["password"].ConvertTo<json::String>().Value());
    EXPECT_EQ("ops", action(config, 0)["username"].ConvertTo<json::String>().Value());
    EXPECT_EQ(std::string::npos, home.read("vital/config-current.json").find(secret));

    EXPECT_EQ(std::string::npos, s.console.find(secret)) << "the typed password is not shown";
    EXPECT_NE(std::string::npos, s.console.find("\n\t\t\t Enter User Name: \n\t\t\t Enter Password: "));
    // This comes after the file and screen checks, so a machine without capture gives up the log
    // checks alone.
    if (!s.captured) GTEST_SKIP() << "no private system log on this machine";
    // Without this, an empty log would let the loop below pass with nothing checked.
    EXPECT_FALSE(s.logLines.empty());
    for (const std::string& line : s.logLines) EXPECT_EQ(std::string::npos, line.find(secret)) << line;
}

// Once the port goes from 587 to 2525, no stored entry matches user, host and port together. A new
// one is added at the end and the old one keeps its password.
TEST_F(EmailConsoleTest, ANewPasswordForAnotherPortIsAppended)
{
    storeSmtp(R"({"values" : [
        {"type" : "EMAIL", "authentication" : {"type" : "AUTH-LOGIN"}, "username" : "Ops",
         "host" : "mail.example.test", "port" : 587, "password" : "old-pw"} ]})");
    // Three empty lines, the port, three more, then "2" for the login; the empty line after it
    // keeps the user "Ops", and "pw2" is the password.
    run("2\n" + enters(3) + "2525\n" + enters(3) + "2\n\npw2\n" + enters(kSecondActionPrompts) + "3\n");
    const std::vector<std::vector<std::string>> expected = {
        {"Ops", "mail.example.test", "587", "old-pw"},
        {"Ops", "mail.example.test", "2525", "pw2"},
    };
    EXPECT_EQ(expected, storedEntries());
    json::Object config = savedConfig();
    EXPECT_EQ(2525, action(config, 0)["port"].ConvertTo<json::Number>().Value());
}

// The entry to remove is found by the first action's user, host and port, its "Ops" again matching
// the stored "ops". The same user at another host stays.
TEST_F(EmailConsoleTest, ChoosingNoAuthenticationRemovesOnlyThatActionsStoredPassword)
{
    storeSmtp(R"({"values" : [
        {"type" : "EMAIL", "authentication" : {"type" : "AUTH-LOGIN"}, "username" : "ops",
         "host" : "mail.example.test", "port" : 587, "password" : "old-pw"},
        {"type" : "EMAIL", "authentication" : {"type" : "AUTH-LOGIN"}, "username" : "ops",
         "host" : "other.test", "port" : 587, "password" : "keep-me"} ]})");
    run("2\n" + enters(7) + "1\n" + enters(kSecondActionPrompts) + "3\n");

    const std::vector<std::vector<std::string>> expected = {{"ops", "other.test", "587", "keep-me"}};
    EXPECT_EQ(expected, storedEntries());
    json::Object config = savedConfig();
    json::Object& first = action(config, 0);
    // Has() asks without changing anything, where indexing this writable object would add the very
    // member in question.
    EXPECT_FALSE(first.Has("username"));
    EXPECT_FALSE(first.Has("password"));
    EXPECT_EQ("NONE", first["authentication"]["type"].ConvertTo<json::String>().Value());
}

TEST_F(EmailConsoleTest, EditsOfLegacyRecipientsAndInvalidChoices)
{
    // useLegacy 1: protocol and SSL are forced off without their prompts;
    // the recipients line is split at every ";" and trimmed.
    const Session s = run("2\n1\n\n\n\na;b; ; c\n9\n" + enters(kSecondActionPrompts) + "3\n");
    json::Object config = savedConfig();
    json::Object& first = action(config, 0);
    EXPECT_TRUE(first["useLegacy"].ConvertTo<json::Boolean>().Value());
    EXPECT_EQ("NONE", first["protocol"].ConvertTo<json::String>().Value());
    EXPECT_FALSE(first["useSSL"].ConvertTo<json::Boolean>().Value());
    // "a;b; ; c" has a blank piece between its second and third separator. Trimming makes it an
    // empty text that is kept, so four recipients result, not three.
    json::Array expectedTo;
    for (const char* address : {"a", "b", "", "c"}) expectedTo.Insert(json::String(address));
    EXPECT_EQ(expectedTo, first["to"].ConvertTo<json::Array>());
    EXPECT_EQ("AUTH-LOGIN", first["authentication"]["type"].ConvertTo<json::String>().Value());
    EXPECT_NE(std::string::npos,
              s.console.find("\n\t\t\t\t Invalid option selected. Continuing with current AUTH type "));
    // Only the first action's part is searched, because the second one has no legacy switch and
    // does ask for its protocol.
    const std::string firstAction = s.console.substr(0, s.console.find("CONFIG: 2"));
    EXPECT_EQ(std::string::npos, firstAction.find("Current - protocol"));
    EXPECT_EQ(std::string::npos, firstAction.find("Current - useSSL"));
}

TEST_F(EmailConsoleTest, EditPromptsShowTheCurrentValuesAndAnInvalidChoiceKeepsThem)
{
    // First action: useLegacy 9, protocol 2, useSSL 7; second action:
    // protocol 1.
    const Session s = run("2\n9\n\n\n\n2\n7\n\n\n\n\n1\n\n3\n");
    const char* const options = "\n\t\t\t Enter your option: ";
    const std::string prompts[] = {
        std::string("\n\n\t useLegacy: FALSE\n\t Update - useLegacy: \n\t\t\t (1) TRUE \n\t\t\t (2) FALSE ") + options +
            "\n\t\t\t\t Invalid option selected. Continuing with current legacy option",
        std::string("\n\n\t Current - protocol: SMTP\n\t Update - protocol: \n\t\t\t (1) SMTP \n\t\t\t (2) SMTPS ") +
            options,
        std::string("\n\n\t Current - useSSL: TRUE\n\t Update - useSSL: \n\t\t\t (1) TRUE \n\t\t\t (2) FALSE ") +
            options + "\n\t\t\t\t Invalid option selected. Continuing with current ssl option",
        "\n\n\t authentication: \n\t\t Current - type: AUTH-LOGIN\n\t\t Current - username: Ops"
        "\n\t\t Current - password: Password of Ops\n\t\t Update  - type: ",
        std::string("\n\n\t Current - protocol: NONE\n\t Update - protocol: \n\t\t\t (1) SMTP \n\t\t\t (2) SMTPS ") +
            options,
        "\n\n\t authentication: \n\t\t Current - type: NONE\n\t\t Update  - type: ",
    };
    // Each search starts where the last match ended, so the prompts must appear in the listed
    // order and not just somewhere in the output.
    std::size_t from = 0;
    for (const std::string& prompt : prompts) {
        const std::size_t at = s.console.find(prompt, from);
        ASSERT_NE(std::string::npos, at) << "missing or out of order:" << prompt << "\nin:" << s.console;
        from = at + prompt.size();
    }

    json::Object config = savedConfig();
    // The invalid answers 9 and 7 leave useLegacy and useSSL as they were, while the valid 2
    // between them does change the protocol.
    EXPECT_FALSE(action(config, 0)["useLegacy"].ConvertTo<json::Boolean>().Value());
    EXPECT_EQ("SMTPS", action(config, 0)["protocol"].ConvertTo<json::String>().Value());
    EXPECT_TRUE(action(config, 0)["useSSL"].ConvertTo<json::Boolean>().Value());
    EXPECT_EQ("SMTP", action(config, 2)["protocol"].ConvertTo<json::String>().Value());
}

TEST_F(EmailConsoleTest, AConfigurationThatIsNoJsonStopsTheConsoleAndIsLeftAlone)
{
    // The valid configuration from the constructor still lies under data/conf, yet the console
    // fails: once the vital copy exists it is the one loaded, with no way back to the other.
    home.write("vital/config-current.json", "{ \"alertConfiguration\" : ");
    const Session s = run("1\n");
    EXPECT_EQ(kMenu + "\n\n There is an issue with load Alert Configuration. Exiting! \n\n", s.console);
    EXPECT_EQ(0, s.result);
    EXPECT_EQ("{ \"alertConfiguration\" : ", home.read("vital/config-current.json"));
}

}  // namespace
