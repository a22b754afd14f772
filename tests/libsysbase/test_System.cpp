#include <gtest/gtest.h>
#include <locale.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommaLocale.h"
#include "TempHome.h"
#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libsysbase/System.h"

namespace {

using utils::System;

// --- Host-user authentication ----------------------------------------------
//
// The accounts exist only in fixture files that the NSS wrapper serves to a
// child process; the host's own databases are never read or changed.

const char* const kPasswd =
    "opsadmin:x:1001:0:Operator:/home/opsadmin:/bin/sh\n"
    "viewer:x:1002:100:Viewer:/home/viewer:/bin/sh\n"
    "lockeduser:x:1003:0:Locked:/home/lockeduser:/bin/sh\n"
    "emptyhash:x:1004:100:Empty:/home/emptyhash:/bin/sh\n";

const char* const kGroup =
    "root:x:0:\n"
    "users:x:100:opsadmin\n";

// Hashes made once with `openssl passwd -6`: opsadmin "Adm1n-pass", viewer
// and ghost "V1ew-pass", lockeduser "L0cked-pass" behind a lock marker.
// ghost has a shadow entry but no password entry.
const char* const kShadow =
    "opsadmin:$6$fixture8162$S0YAEqsVdRAxtIchDacDwEfkq999XXj/ISKuKwQrpZ5DkWYSSvI/"
    "G4iTXBDFrqYOsAEW.34QzkYMsfae/HA.R/:19000:0:99999:7:::\n"
    "viewer:$6$fixture11173$oYgeS99US2tYvY8iJJs7VreXe0JY5Wy4qzEr5qyos3m3LzVnp2HBTVHu8WjknuC1a5deXfU4"
    "ZTBmd5/ZJQnUD1:19000:0:99999:7:::\n"
    "ghost:$6$fixture11173$oYgeS99US2tYvY8iJJs7VreXe0JY5Wy4qzEr5qyos3m3LzVnp2HBTVHu8WjknuC1a5deXfU4"
    "ZTBmd5/ZJQnUD1:19000:0:99999:7:::\n"
    "lockeduser:!$6$fixture21903$hLVG4eAR2yqVlFDkLHI2scr4ghhMilCbZ4EtL80QeexzoAfnyKJw41FjxkiUvphzod4"
    "dZLCPNIsP1W/aMVEZr0:19000:0:99999:7:::\n"
    "emptyhash::19000:0:99999:7:::\n";

std::string nssWrapperLibrary()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib64/libnss_wrapper.so",
                             "/usr/lib/libnss_wrapper.so"}) {
        if (access(path, R_OK) == 0) return path;
    }
    return "";
}

// A sanitizer runtime must stay first among the preloaded libraries.
std::string preloadWith(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libasan.so") != std::string::npos)
            return "LD_PRELOAD=" + line.substr(slash) + ":" + library;
    }
    return "LD_PRELOAD=" + library;
}

// Reads "user<TAB>password" lines from ../cases and answers one AUTH line
// for each: result, level, code, message.
CHILD_SCENARIO(system_authenticate)
{
    // Keeps the operations' log lines off the console; not needed otherwise.
    child_process::SyslogCapture capture;
    std::string why;
    capture.start(why);

    std::ifstream cases("../cases");
    std::string line;
    while (std::getline(cases, line)) {
        std::size_t tab = line.find('\t');
        std::string user = line.substr(0, tab);
        std::string password = line.substr(tab + 1);
        std::string untouched = "untouched";
        System::AccessLevel_ level = static_cast<System::AccessLevel_>(0);
        int code = -1;
        std::string message;
        bool ok = System::get_instance()->authenticate(user, password, untouched, level, code, message);
        std::printf("AUTH %d %d %d %s|%s\n", ok ? 1 : 0, static_cast<int>(level), code, message.c_str(),
                    untouched.c_str());
    }
    return 0;
}

TEST(SystemAuthenticate, HostAccountsThroughTheShadowDatabase)
{
    const std::string wrapper = nssWrapperLibrary();
    if (wrapper.empty()) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";

    const std::string failure = "Logon failure: unknown user name or bad password";
    struct Case {
        const char* user;
        const char* password;
        std::string expected;  // result level code message|third argument
    };
    const std::vector<Case> cases = {
        {"opsadmin", "Adm1n-pass", "1 2 0 Success|untouched"},
        {"viewer", "V1ew-pass", "1 1 0 Success|untouched"},
        {"opsadmin", "Adm1n-pass ", "0 0 65537 " + failure + "|untouched"},
        {"opsadmin", "V1ew-pass", "0 0 65537 " + failure + "|untouched"},
        {"viewer", "", "0 0 65537 " + failure + "|untouched"},
        {"Opsadmin", "Adm1n-pass", "0 0 65537 " + failure + "|untouched"},
        {"nobody-here", "Adm1n-pass", "0 0 65537 " + failure + "|untouched"},
        {"ghost", "V1ew-pass", "0 0 65537 " + failure + "|untouched"},
        {"lockeduser", "L0cked-pass", "0 0 65537 " + failure + "|untouched"},
        {"emptyhash", "", "0 0 65537 " + failure + "|untouched"},
    };

    testing_home::TempHome home;
    std::string caseText;
    for (const Case& c : cases) caseText += std::string(c.user) + "\t" + c.password + "\n";
    home.write("cases", caseText);
    const std::string passwd = home.write("passwd", kPasswd);
    const std::string group = home.write("group", kGroup);
    const std::string shadow = home.write("shadow", kShadow);

    child_process::Result result =
        child_process::run("system_authenticate", {preloadWith(wrapper), "NSS_WRAPPER_PASSWD=" + passwd,
                                                   "NSS_WRAPPER_GROUP=" + group, "NSS_WRAPPER_SHADOW=" + shadow});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    std::vector<std::string> answers = child_process::tagged(result.out, "AUTH");
    ASSERT_EQ(answers.size(), cases.size()) << result.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].user) + " / \"" + cases[i].password + "\"");
        EXPECT_EQ(answers[i], cases[i].expected);
    }
}

TEST(SystemAuthenticate, OtherFormsAlwaysRefuse)
{
    System* system = System::get_instance();
    std::string text = "kept";
    System::AccessLevel_ level = System::READ_ONLY;
    int code = 7;
    std::string message = "kept";
    EXPECT_FALSE(system->authenticate("root", "x", "domain", text, level, code, message));
    EXPECT_FALSE(system->authenticate("root", "x", "a", "b", 1UL, 2U, 3, text, level, code, message));
    EXPECT_EQ(level, System::READ_ONLY);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(message, "kept");
    EXPECT_EQ(text, "kept");
}

// --- Alert lines to the system log --------------------------------------------

CHILD_SCENARIO(system_alerts)
{
    START_CAPTURE(capture);
    struct Alert {
        int code;
        int severity;
    };
    for (const Alert& alert :
         {Alert{5, 2}, Alert{5, 7}, Alert{1234, 0}, Alert{-1, 1}, Alert{5, 3}, Alert{5, 4}, Alert{5, -1}}) {
        System::get_instance()->doSystemLog("disk failed", alert.code, alert.severity, 99);
    }
    capture.report();
    return 0;
}

TEST(SystemLogAlerts, PriorityFromSeverityAndCodeOfAtLeastThreeDigits)
{
    testing_home::TempHome home;
    child_process::Result result = child_process::run("system_alerts");
    if (result.exitStatus == child_process::kUnavailable)
        GTEST_SKIP() << child_process::tagged(result.out, "UNAVAILABLE").front();
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;

    std::vector<std::string> alerts;
    for (const child_process::SyslogLine& line : child_process::syslogLines(result)) {
        if (line.ident == "ZALTRA_MONITOR")
            alerts.push_back(std::to_string(line.priority - 8 /* LOG_USER */) + " " + line.text);
    }
    EXPECT_EQ(alerts, (std::vector<std::string>{
                          "2 <DEDUREVEZ005> disk failed",
                          "4 <DEDUREVEZ005> disk failed",
                          "6 <DEDUREVEZ1234> disk failed",
                          "4 <DEDUREVEZ4294967295> disk failed",
                          "0 <DEDUREVEZ005> disk failed",
                          "0 <DEDUREVEZ005> disk failed",
                          "4 <DEDUREVEZ005> disk failed",
                      }));
}

// --- Paths ------------------------------------------------------------------

TEST(SystemPaths, HomeIsTheParentOfTheWorkingDirectory)
{
    testing_home::TempHome home;
    std::string out = "x";
    EXPECT_EQ(System::get_instance()->getZaltraHomePath(out), 0);
    EXPECT_EQ(out, "..");
    EXPECT_EQ(System::get_instance()->getZaltraWebServerHomePath(out), 0);
    EXPECT_EQ(out, home.path("bin") + "/../server/");
}

TEST(SystemPaths, ConfigurationUnderVitalWinsWhenAnyEntryIsThere)
{
    testing_home::TempHome home;
    std::string out;
    EXPECT_EQ(System::get_instance()->getZaltraConfigurationPath(out), 0);
    EXPECT_EQ(out, "../data/conf/Zaltra.conf");  // whether or not it exists

    boost::filesystem::create_directory(home.path("vital/Zaltra.conf"));
    EXPECT_EQ(System::get_instance()->getZaltraConfigurationPath(out), 0);
    EXPECT_EQ(out, "../vital/Zaltra.conf");
}

// --- Host facts and libraries -------------------------------------------------

TEST(SystemFacts, AnswersFromTheHost)
{
    System* system = System::get_instance();
    struct utsname host;
    ASSERT_EQ(uname(&host), 0);
    std::string out;
    EXPECT_EQ(system->getOsName(out), 1);
    EXPECT_EQ(out, host.sysname);
    EXPECT_EQ(system->getOsFullName(out), 1);
    EXPECT_EQ(out, std::string(host.sysname) + " " + host.release);
    EXPECT_EQ(system->getOsArch(out), 1);
    EXPECT_EQ(out, "x64");
    char name[256] = "";
    gethostname(name, sizeof name);
    EXPECT_EQ(system->getHostName(out), 1);
    EXPECT_EQ(out, name);
    EXPECT_EQ(system->getCpuCoresCount(), sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(system->getFSPathSeparator(out), "/");
    EXPECT_TRUE(system->iSUserNameCaseSensitive());
    EXPECT_EQ(system->getOSCodeName(out), 1);
    EXPECT_LE(out.size(), 31u);
}

// The environment's locale, named as setlocale names it, while the
// process keeps the one it had.
TEST(SystemFacts, LocaleNameIsTheEnvironmentsAndTheProcessLocaleStays)
{
    if (!comma_locale::available()) GTEST_SKIP() << "no comma-decimal locale could be compiled (package locales)";
    const struct {
        const char* lcAll;
        const char* lcNumeric;
        const char* lang;
    } cases[] = {
        {comma_locale::name(), nullptr, "C"},
        {nullptr, comma_locale::name(), "C"},
        {nullptr, nullptr, comma_locale::name()},
        {nullptr, nullptr, nullptr},
    };
    const auto put = [](const char* name, const char* value) {
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcNumeric ? c.lcNumeric : "-") + " " +
                     (c.lang ? c.lang : "-"));
        for (const char* other : {"LC_CTYPE", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",
                                  "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
            unsetenv(other);
        put("LC_ALL", c.lcAll);
        put("LC_NUMERIC", c.lcNumeric);
        put("LANG", c.lang);
        ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
        std::string name;
        EXPECT_EQ(System::get_instance()->getLocaleName(name), 1);
        EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");
        const char* switched = setlocale(LC_ALL, "");
        ASSERT_NE(switched, nullptr);
        EXPECT_EQ(name, switched);
        setlocale(LC_ALL, "C");
    }
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    unsetenv("LANG");
    // A locale that cannot be loaded: no name, as setlocale would fail.
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    std::string kept = "kept";
    EXPECT_EQ(System::get_instance()->getLocaleName(kept), 0);
    EXPECT_EQ(kept, "kept");
    unsetenv("LC_ALL");
}

TEST(SystemFacts, MemoryIsRoundedToWholeGibibytes)
{
    const long double gib = 1073741824.0L;
    struct Case {
        long double bytes;
        unsigned long long expected;
    };
    for (const Case& c : {Case{15.5L * gib, 16}, Case{15.4L * gib, 15}, Case{0.49L * gib, 0}, Case{0.5L * gib, 1},
                          Case{64.0L * gib, 64}}) {
        SCOPED_TRACE(static_cast<double>(c.bytes / gib));
        EXPECT_EQ(utils::LinuxSystem::roundToGiB(c.bytes), c.expected);
    }
}

TEST(SystemLibraries, LoadAndLookUpGiveNullOnFailure)
{
    System* system = System::get_instance();
    std::string path = "libm.so.6";
    void* library = system->getLibraryHandler(path);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(system->getLibraryProcessAddress(library, "cos"), nullptr);
    EXPECT_EQ(system->getLibraryProcessAddress(library, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(system->unLoadLibrary(library), 0);
    std::string missing = "/nonexistent/libnothing.so";
    EXPECT_EQ(system->getLibraryHandler(missing), nullptr);

    utils::LibraryHandler* handler = utils::LibraryHandler::get_instance();
    void* direct = handler->loadLibrary(path);
    ASSERT_NE(direct, nullptr);
    EXPECT_NE(handler->getProcessAddress(direct, "cos"), nullptr);
    EXPECT_EQ(handler->loadLibrary(missing), nullptr);
}

// --- OS error table -----------------------------------------------------------

TEST(SystemOSErrors, FirstFiveElementsGetTheTable)
{
    const std::vector<std::pair<int, std::string>> table = {
        {11, "Try again"}, {14, "Bad address"}, {16, "Device or resource busy"}, {61, "No data available"}, {0, ""}};

    json::Array empty;
    System::get_instance()->getOSErrorMessage(empty);
    ASSERT_EQ(empty.Size(), 5u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const json::Object& element = static_cast<const json::UnknownElement&>(empty[i]);
        ASSERT_EQ(element.Size(), 2u);
        EXPECT_EQ(element.Begin()->name, "enumValue");
        EXPECT_EQ(static_cast<double>(static_cast<const json::Number&>(element["enumValue"])), table[i].first);
        EXPECT_EQ(static_cast<std::string>(static_cast<const json::String&>(element["description"])), table[i].second);
    }

    json::Array seven;
    for (int i = 0; i < 7; ++i) {
        json::Object element;
        element["kept"] = json::Number(i);
        seven.Insert(element);
    }
    System::get_instance()->getOSErrorMessage(seven);
    ASSERT_EQ(seven.Size(), 7u);
    const json::Object& first = static_cast<const json::UnknownElement&>(seven[0]);
    EXPECT_EQ(first.Size(), 3u);  // the earlier member stays beside the two
    const json::Object& last = static_cast<const json::UnknownElement&>(seven[6]);
    EXPECT_EQ(last.Size(), 1u);
}

// --- Address operations -----------------------------------------------------

CHILD_SCENARIO(system_private_filter)
{
    child_process::SyslogCapture capture;
    std::string why;
    capture.start(why);
    const std::vector<std::vector<std::string>> inputs = {
        {"10.0.0.5", "169.254.1.1", "192.0.2.7"},
        {"100.1.1.1"},
        {"10.1.1.1", "10.1.1.1"},
        {},
    };
    for (std::vector<std::string> input : inputs) {
        std::vector<std::string> kept =
            System::get_instance()->filterPrivateIPs(input.data(), static_cast<int>(input.size()));
        std::string joined;
        for (const std::string& address : kept) joined += (joined.empty() ? "" : ",") + address;
        std::printf("KEPT %s\n", joined.c_str());
    }
    return 0;
}

TEST(SystemAddresses, PrivateRangesCompareFirstOctetsExactly)
{
    struct Case {
        const char* ranges;
        std::vector<std::string> expected;
    };
    for (const Case& c :
         {Case{"10,169", {"192.0.2.7", "100.1.1.1", "127.0.0.1", "127.0.0.1"}},
          Case{"10, 169", {"169.254.1.1,192.0.2.7", "100.1.1.1", "127.0.0.1", "127.0.0.1"}},
          Case{"", {"10.0.0.5,169.254.1.1,192.0.2.7", "100.1.1.1", "10.1.1.1,10.1.1.1", "127.0.0.1"}}}) {
        SCOPED_TRACE(c.ranges);
        testing_home::TempHome home;
        home.write("data/conf/Zaltra.conf", std::string("private_ip_range = ") + c.ranges + "\n");
        child_process::Result result = child_process::run("system_private_filter");
        ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
        EXPECT_EQ(child_process::tagged(result.out, "KEPT"), c.expected);
    }
}

TEST(SystemAddresses, SyntaxTests)
{
    System* system = System::get_instance();
    EXPECT_TRUE(system->isIPv4Address("192.0.2.7"));
    EXPECT_FALSE(system->isIPv4Address("1.2.3"));
    EXPECT_FALSE(system->isIPv4Address("192.0.2.7 "));
    EXPECT_TRUE(system->isIPv6Address("::1"));
    EXPECT_TRUE(system->isIPv6Address("fe80::1"));
    EXPECT_FALSE(system->isIPv6Address("192.0.2.7"));
    EXPECT_EQ(system->getIPAddrs(nullptr), "");
}

}  // namespace
