// Session ids and cookies: what the server reads from HTTP_COOKIE and the
// Set-Cookie texts it writes.

#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/SessionCookie.h"
#include "libfcgicmd/SessionID.h"
#include "libfcgicmd/TimedCookie.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"

#include <gtest/gtest.h>

#include "../common/SelfProcess.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using http::Cookie;
using http::SessionCookie;
using http::SessionID;
using http::TimedCookie;

namespace {

// Checks how session ids are normalised, how cookie texts are parsed and which Set-Cookie texts
// are written from them. Parsing goes through static create() factories that return a raw pointer,
// null for a text that is no session cookie, so the tests take ownership in a unique_ptr. Outside
// the HTTPS case the expected texts carry no Secure attribute and so need a process that is not
// configured for HTTPS. The HTTPS case starts this same test program again as a child with a
// configuration of its own.
const char* const kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A cookie text of a single part is filed in the session id map under the machine's MAC address in
// lower case, so the expected key must be computed at run time.
std::string lowerMac()
{
    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);
    return mac;
}

}  // namespace

TEST(SessionIDTest, SameUuidTextInAnyFormIsTheSameId)
{
    // The id is compared by its normalised form: upper case, surrounding braces and left-out
    // hyphens all lead back to the lower-case text with hyphens.
    const SessionID canonical{std::string(kUuid)};
    EXPECT_EQ(std::string(canonical), kUuid);
    EXPECT_TRUE(canonical == SessionID(std::string("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    EXPECT_TRUE(canonical == SessionID(std::string("{0f8fad5b-d9cb-469f-a165-70867728950e}")));
    EXPECT_TRUE(canonical == SessionID(std::string("0f8fad5bd9cb469fa16570867728950e")));
    // An id must not sort before an equal one, or ordered containers keyed by ids would treat
    // equal ids as different.
    EXPECT_FALSE(canonical < SessionID(std::string(kUuid)));
}

TEST(SessionIDTest, NewIdsDifferAndJunkMatchesNoGeneratedId)
{
    const SessionID a;
    const SessionID b;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(std::string(a).size(), 36u);
    EXPECT_TRUE(a < b || b < a);
    // Text that is no UUID does not throw but becomes the one INVALID_ID. The last entry is a UUID
    // short of its final digit, 35 characters instead of 36, so near misses count as junk too.
    for (const char* junk : {"", "abc", "SESSIONID=1", "0f8fad5b-d9cb-469f-a165-70867728950"}) {
        EXPECT_EQ(std::string(SessionID(std::string(junk))), SessionID::INVALID_ID) << junk;
    }
}

TEST(CookieParse, SessionCookieTexts)
{
    struct Case {
        const char* text;
        const char* name;
        const char* value;
        const char* path;
        const char* serverId;
    };
    // With several session parts the last one names the cookie, so "SESSIONID=a;SESSIONID_s1=b"
    // gives value b and server id s1. The server id is what follows "SESSIONID_" in the name, and
    // "0" without such a suffix; an underscore in the value does not matter. "Path" counts only
    // when spelled exactly: both " Path " with blanks and "Pathname" leave the default "/".
    const std::vector<Case> cases = {
        {"SESSIONID=abc", "SESSIONID", "abc", "/", "0"},
        {"SESSIONID=a;SESSIONID_s1=b", "SESSIONID_s1", "b", "/", "s1"},
        {" SESSIONID = abc ; Path = /x", "SESSIONID", "abc", "/", "0"},
        {"SESSIONID=abc;Path=/x", "SESSIONID", "abc", "/x", "0"},
        {"SESSIONID=abc;Pathname=/x", "SESSIONID", "abc", "/", "0"},
        {"SESSIONID_7=v", "SESSIONID_7", "v", "/", "7"},
        {"SESSIONID=abc_def", "SESSIONID", "abc_def", "/", "0"},
        {"SESSIONIDX=1", "SESSIONIDX", "1", "/", "0"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Cookie> cookie(Cookie::create(c.text));
        ASSERT_NE(cookie, nullptr) << c.text;
        EXPECT_EQ(cookie->get_type(), Cookie::SESSION_COOKIE);
        EXPECT_EQ(cookie->get_name(), c.name) << c.text;
        EXPECT_EQ(cookie->get_value(), c.value) << c.text;
        EXPECT_EQ(cookie->get_path(), c.path) << c.text;
        EXPECT_EQ(cookie->get_serverId(), c.serverId) << c.text;
    }
}

TEST(CookieParse, TextsThatAreNoSessionCookie)
{
    // A part must be exactly one name and one value, so a second "=" or none at all rejects the
    // text. The name must begin with SESSIONID, which rules out "xSESSIONID" and a leading NUL
    // byte. That byte is built separately because a literal converted from const char* would end
    // at it.
    const std::vector<std::string> rejected = {
        "",
        "theme=dark",
        "SESSIONID=a=b",
        "=SESSIONID",
        "SESSIONID",
        ";;;;",
        "Path=/",
        "xSESSIONID=1",
        std::string(1, '\0') + "SESSIONID=1",
        std::string(70000, ';'),
        "\xff\xfe=SESSIONID\x01",
    };
    for (const std::string& text : rejected) {
        EXPECT_EQ(Cookie::create(text), nullptr) << text.substr(0, 40);
    }
}

TEST(CookieParse, SessionIdMapOfSingleAndMultiPartTexts)
{
    std::unique_ptr<SessionCookie> single(SessionCookie::create(std::string("SESSIONID=abc")));
    ASSERT_NE(single, nullptr);
    // For a single part the map holds the whole text, name included, rather than the bare value.
    // Its key is no server id, which is why the lookup for "0" finds nothing.
    EXPECT_EQ(single->getSessionIDMap(), (std::map<std::string, std::string>{{lowerMac(), "SESSIONID=abc"}}));
    EXPECT_EQ(single->getSessionId("0"), "");

    std::unique_ptr<SessionCookie> multi(
        SessionCookie::create(std::string("SESSIONID=a;SESSIONID_s1=b; SESSIONID_9= c")));
    ASSERT_NE(multi, nullptr);
    // With several parts the entries are keyed by cookie name and the plain SESSIONID part is left
    // out. The blank before SESSIONID_9 is trimmed from the name, but the blank before c stays in
    // the value.
    EXPECT_EQ(multi->getSessionIDMap(),
              (std::map<std::string, std::string>{{"SESSIONID_s1", "b"}, {"SESSIONID_9", " c"}}));
    EXPECT_EQ(multi->getSessionId("s1"), "b");
    EXPECT_EQ(multi->getSessionId("9"), " c");
    EXPECT_EQ(multi->getSessionId("2"), "");
    EXPECT_EQ(multi->get_serverId(), "9");

    // "Path" does not count as the lower-case "path".
    std::unique_ptr<SessionCookie> withPath(SessionCookie::create(std::string("SESSIONID=abc;Path=/")));
    EXPECT_EQ(withPath->getSessionIDMap().size(), 1u);
    std::unique_ptr<SessionCookie> lowerPath(SessionCookie::create(std::string("SESSIONID=abc;path=/")));
    EXPECT_TRUE(lowerPath->getSessionIDMap().empty());
}

TEST(CookieParse, SessionIdIsTheNormalisedValue)
{
    std::unique_ptr<SessionCookie> cookie(
        SessionCookie::create(std::string("SESSIONID=0F8FAD5B-D9CB-469F-A165-70867728950E")));
    ASSERT_NE(cookie, nullptr);
    EXPECT_TRUE(cookie->getSessionId() == SessionID(std::string(kUuid)));
    std::unique_ptr<SessionCookie> junk(SessionCookie::create(std::string("SESSIONID=junk")));
    // A value that is no UUID still yields an id object, so callers have to compare with
    // INVALID_ID instead of expecting a failure.
    EXPECT_EQ(std::string(junk->getSessionId()), SessionID::INVALID_ID);
}

TEST(CookieWrite, SetCookieTexts)
{
    SessionCookie session(SessionID(std::string(kUuid)), Cookie::getCookieDefaultPath());
    // There is a blank after the first semicolon but none before HttpOnly; the text is compared
    // byte for byte.
    EXPECT_EQ(std::string(session), std::string("SESSIONID=") + kUuid + "; Path=/;HttpOnly; SameSite=Strict");

    SessionCookie fresh;
    EXPECT_EQ(fresh.get_name(), "SESSIONID");
    EXPECT_EQ(fresh.get_value(), std::string(fresh.getSessionId()));
    EXPECT_EQ(fresh.get_path(), "/");

    // The fraction ".20" is accepted when the time is read and dropped when it is written, so the
    // text ends in 23:59:59 UTC.
    TimedCookie logout("SESSIONID=0;Path=/;Expires=1969-Dec-31 23:59:59.20");
    ASSERT_NE(logout.get_expiration_time(), nullptr);
    EXPECT_EQ(logout.get_type(), Cookie::TIMED_COOKIE);
    EXPECT_EQ(std::string(logout),
              "SESSIONID=0; Path=/;HttpOnly; SameSite=Strict; Expires=" + logout.get_expiration_time()->to_string());
    EXPECT_EQ(logout.get_expiration_time()->to_string(), "1969-Dec-31 23:59:59 UTC");

    // A cookie whose name is not a session name turns into an empty text, even though its Expires
    // part is well formed.
    TimedCookie unnamed("theme=dark;Expires=1969-Dec-31 23:59:59");
    EXPECT_EQ(std::string(unnamed), "");

    TimedCookie noExpiry("SESSIONID", "1", "/");
    EXPECT_EQ(std::string(noExpiry), "SESSIONID=1; Path=/;HttpOnly; SameSite=Strict");
    EXPECT_EQ(noExpiry.get_expiration_time(), nullptr);
}

TEST(CookieWrite, ExpiresAttributeForms)
{
    // A repeated Expires overwrites the earlier one, so the 2001 time is the one kept.
    TimedCookie twice("SESSIONID=0;Expires=1969-Dec-31 23:59:59;Expires=2001-Jan-02 03:04:05");
    ASSERT_NE(twice.get_expiration_time(), nullptr);
    EXPECT_EQ(twice.get_expiration_time()->to_string(), "2001-Jan-02 03:04:05 UTC");

    // "Expires=a=b" is not a single name and value, and ExpiresX is another name, so no time is
    // set at all.
    TimedCookie odd("SESSIONID=0;Expires=a=b;ExpiresX=1");
    EXPECT_EQ(odd.get_expiration_time(), nullptr);

    TimedCookie bare("SESSIONID=0;Expires");
    EXPECT_NE(bare.get_expiration_time(), nullptr);
}

// The protocol setting is read once per process, so the HTTPS case runs in
// a process of its own started in a home whose configuration asks for it.
TEST(CookieWrite, UnderHttpsEveryCookieEndsWithSecure)
{
    // The variable marks the child process. Without this branch and its return the child would
    // start a further child, and so on.
    if (std::getenv("ZALTRA_COOKIE_HTTPS_CHILD") != nullptr) {
        SessionCookie session(SessionID(std::string(kUuid)), "/");
        EXPECT_EQ(std::string(session),
                  std::string("SESSIONID=") + kUuid + "; Path=/;HttpOnly; SameSite=Strict; Secure");
        TimedCookie logout("SESSIONID=0;Path=/;Expires=1969-Dec-31 23:59:59.20");
        EXPECT_EQ(std::string(logout),
                  "SESSIONID=0; Path=/;HttpOnly; SameSite=Strict; Secure; Expires=1969-Dec-31 23:59:59 UTC");
        return;
    }

    namespace fs = std::filesystem;
    // This has to be a writable array, because mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/zaltra-cookie-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home(pattern);
    fs::create_directories(home / "bin");
    fs::create_directories(home / "data" / "conf");
    fs::create_directories(home / "logs");
    // The temporary stream closes at the end of the statement, so the setting is on disk before
    // the child starts.
    std::ofstream(home / "data" / "conf" / "Zaltra.conf") << "protocol_type = 1\n";

    self_process::Launch launch;
    // The filter repeats this test's own name and must be renamed with it, since a filter that
    // matches nothing would run none of the checks in the child.
    launch.arguments = {"--gtest_filter=CookieWrite.UnderHttpsEveryCookieEndsWithSecure"};
    launch.environment = {"ZALTRA_COOKIE_HTTPS_CHILD=1"};
    launch.directory = (home / "bin").string();
    launch.mergeOutput = true;
    const self_process::Outcome child = self_process::run(launch);
    // The folder is removed before the assertions, because a failing ASSERT leaves the function at
    // once and would leave the folder behind.
    fs::remove_all(home);
    ASSERT_FALSE(child.timedOut) << child.out;
    EXPECT_EQ(child.exitStatus, 0) << "the HTTPS process found other texts\n" << child.out;
}

TEST(CookieRegistry, FactoriesAreRegisteredAtTheirTypes)
{
    EXPECT_EQ(SessionCookie::Type(), 0);
    EXPECT_EQ(TimedCookie::Type(), 6);
    // Registering again replaces the entry and never disturbs create().
    Cookie::registerCreateMethod(Cookie::TIMED_COOKIE,
                                 [](const std::string& text) -> Cookie* { return TimedCookie::create(text); });
    Cookie::registerCreateMethod(static_cast<Cookie::CookieType_>(42), nullptr);
    std::unique_ptr<Cookie> cookie(Cookie::create("SESSIONID=x"));
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(cookie->get_type(), Cookie::SESSION_COOKIE);
}
