/*
 * Exercises the OAL wrappers around host services such as commands, environment variables, time,
 * shared libraries, threads and semaphores. Results are compared either with fixed values or with
 * what the system itself reports through uname, gethostname or the release file. Buffers and
 * status variables are often filled beforehand, so that a refused call can be shown to leave its
 * output alone. The tests run inside the test process, and those that depend on the time zone set
 * one first.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "TempHome.h"
#include "TimeZone.h"
#include "libsysbase/OAL.h"

namespace {

using testing_zone::TimeZone;

TEST(OALSystemOutput, RunsOnlyTheListedCommandsExactly)
{
    testing_home::TempHome home;
    const std::string marker = home.path("ran");
    // A command has to match a listed one in full: an extra space, a missing argument or an
    // appended command is enough for refusal. The entries with "touch" would leave the marker file
    // behind if a shell ever ran them.
    const std::vector<std::string> refused = {
        "hostnamectl ",    " hostnamectl",    "uname -a", "lsb_release", "cat /etc/os-release; touch " + marker,
        "touch " + marker, "cat /etc/passwd", ""};
    for (const std::string& command : refused) {
        SCOPED_TRACE(command);
        char buffer[1024] = "untouched";
        EXPECT_EQ(GetSystemOutput(command.c_str(), buffer), OAL_FAILURE);
        EXPECT_STREQ(buffer, "untouched");
    }
    char buffer[1024];
    EXPECT_EQ(GetSystemOutput(nullptr, buffer), OAL_FAILURE);
    EXPECT_FALSE(boost::filesystem::exists(marker));
}

TEST(OALSystemOutput, KeepsPrintableBytesOfTheFirstLineWithoutQuotes)
{
    std::ifstream release("/etc/os-release");
    std::string first;
    if (!std::getline(release, first)) GTEST_SKIP() << "no /etc/os-release on this host";
    std::string expected;
    for (unsigned char c : first) {
        // Builds the expected text separately from the call under test: bytes from 0x20 to 0x7F
        // stay, double quotes go. A line NAME="X" becomes NAME=X.
        if (c >= 0x20 && c <= 0x7F && c != '"') expected += static_cast<char>(c);
    }
    char buffer[1024];
    ASSERT_EQ(GetSystemOutput("cat /etc/os-release", buffer), OAL_SUCCESS);
    EXPECT_EQ(std::string(buffer), expected);
}

TEST(OALEnvironment, CopiesSetVariablesAndReportsMissingOnes)
{
    // The buffer is larger than the 1024 bytes the call fills at most, so the 2000-character value
    // below can show where the copy stops: 1023 characters and the terminator.
    char buffer[1100] = "untouched";
    // Removes a value that the process may have inherited, which would turn the expected failure
    // into a success.
    unsetenv("ZALTRA_OAL_UNSET");
    EXPECT_EQ(OALGetenv("ZALTRA_OAL_UNSET", 0, buffer), OAL_FAILURE);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(OALGetenv(nullptr, 0, buffer), OAL_MISSING_ARGUMENT);
    EXPECT_EQ(OALGetenv("PATH", 0, nullptr), OAL_MISSING_ARGUMENT);

    setenv("ZALTRA_OAL_SET", "value", 1);
    EXPECT_EQ(OALGetenv("ZALTRA_OAL_SET", 0, buffer), OAL_SUCCESS);
    EXPECT_STREQ(buffer, "value");

    setenv("ZALTRA_OAL_SET", std::string(2000, 'v').c_str(), 1);
    EXPECT_EQ(OALGetenv("ZALTRA_OAL_SET", 0, buffer), OAL_SUCCESS);
    EXPECT_EQ(std::string(buffer), std::string(1023, 'v'));
    unsetenv("ZALTRA_OAL_SET");
}

TEST(OALTime, TimeZoneIsMinutesEastOfUtc)
{
    struct Case {
        const char* zone;
        const char* expected;
    };
    // POSIX zone strings count hours west of UTC as positive, so the sign flips: IST-5:30 is 5 *
    // 60 + 30 = 330 minutes east, and XXT1 is 60 minutes west. The number is padded to three
    // digits.
    for (const Case& c :
         {Case{"UTC0", "+000"}, Case{"IST-5:30", "+330"}, Case{"XXT1", "-060"}, Case{"NPT-5:45", "+345"}}) {
        SCOPED_TRACE(c.zone);
        TimeZone zone(c.zone);
        char buffer[16] = "";
        ASSERT_EQ(OALGetTimeZone(buffer), OAL_SUCCESS);
        EXPECT_STREQ(buffer, c.expected);
    }
    EXPECT_EQ(OALGetTimeZone(nullptr), OAL_FAILURE);
}

TEST(OALTime, FormattedTimeNeedsRoomForTwentyFiveBytes)
{
    TimeZone zone("UTC0");
    const unsigned long long ms = 1700000000123ULL;  // 2023-11-14 22:13:20 UTC
    char buffer[64];
    // The text needs only 19 characters and a terminator, but the call demands 25 bytes whatever
    // the length. A time of 0 is refused as well.
    EXPECT_EQ(OALGetFormatedTime(ms, buffer, 24), OAL_FAILURE);
    EXPECT_EQ(OALGetFormatedTime(ms, buffer, 25), OAL_SUCCESS);
    EXPECT_STREQ(buffer, "11/14/2023 22:13:20");
    EXPECT_EQ(OALGetFormatedTime(0, buffer, sizeof buffer), OAL_FAILURE);
    EXPECT_EQ(OALGetFormatedTime(ms, nullptr, sizeof buffer), OAL_FAILURE);
}

TEST(OALTime, BrokenDownTimeIsLimitedToTheYears1970To3000)
{
    TimeZone zone("UTC0");
    struct tm out;
    ASSERT_EQ(OALGetTimeInTM(1700000000000ULL, &out), OAL_SUCCESS);
    // struct tm counts years from 1900 and months from zero, so 123 is 2023 and 10 is November.
    EXPECT_EQ(out.tm_year, 123);
    EXPECT_EQ(out.tm_mon, 10);
    EXPECT_EQ(out.tm_mday, 14);
    // 3001-01-01T00:00:00Z
    EXPECT_EQ(OALGetTimeInTM(32535216000000ULL, &out), OAL_FAILURE);
    EXPECT_EQ(OALGetTimeInTM(1700000000000ULL, nullptr), OAL_FAILURE);
}

TEST(OALTime, SystemTimeRecordFollowsLocalTime)
{
    TimeZone zone("UTC0");
    OAL_SYSTEM_TIME record;
    // Filling the record with 0x7f first makes the check on the reserved field meaningful: it can
    // be 0 only if the call wrote it.
    std::memset(&record, 0x7f, sizeof record);
    time_t before = std::time(nullptr);
    ASSERT_EQ(OALGetSystemTime(&record), 0);
    struct tm now;
    gmtime_r(&before, &now);
    EXPECT_EQ(record.reserved, 0);
    // The record keeps the conventions of struct tm: years since 1900 and months from zero.
    EXPECT_EQ(record.year, now.tm_year);
    EXPECT_EQ(record.month, now.tm_mon);
    EXPECT_EQ(record.dayOfWeek, now.tm_wday);
}

TEST(OALTime, MilliSleepWaitsSecondsAndMicroseconds)
{
    auto start = std::chrono::steady_clock::now();
    // 1200 ms is one second plus 200000 microseconds. The lower bound shows that the remainder is
    // not dropped, the upper one that it is not rounded up to another second.
    EXPECT_EQ(OALMilliSleep(1200), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1200));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST(OALLibraries, LoadAndLookUpReportTheirStatus)
{
    unsigned int status = 12345;
    EXPECT_EQ(OALLoadLibrary(nullptr, &status), nullptr);
    // A null name is turned away before the status is touched, unlike a failed load, which sets
    // it.
    EXPECT_EQ(status, 12345u);

    EXPECT_EQ(OALLoadLibrary("/nonexistent/libnothing.so", &status), nullptr);
    EXPECT_EQ(status, OAL_LIBRARY_NOT_LOADED);
    // Only the first 255 characters of a path count.
    std::string longPath = "libm.so.6" + std::string(300, 'x');
    EXPECT_EQ(OALLoadLibrary(longPath.c_str(), &status), nullptr);

    void* library = OALLoadLibrary("libm.so.6", &status);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(status, OAL_SUCCESS);

    status = 12345;
    EXPECT_NE(OALGetFuncAddress(library, "cos", &status), nullptr);
    EXPECT_EQ(status, OAL_SUCCESS);
    EXPECT_EQ(OALGetFuncAddress(library, "no_such_symbol_here", &status), nullptr);
    EXPECT_EQ(status, OAL_FAILURE);
    // The lookup before this one set the status to OAL_FAILURE, so it is reset to show that a null
    // library leaves it alone.
    status = 12345;
    EXPECT_EQ(OALGetFuncAddress(nullptr, "cos", &status), nullptr);
    EXPECT_EQ(status, 12345u);

    EXPECT_EQ(OALUnloadLibrary(&library), OAL_SUCCESS);
    EXPECT_EQ(OALUnloadLibrary(nullptr), OAL_FAILURE);
}

TEST(OALProductVersion, FourthLineOfTheFileInTheWorkingDirectory)
{
    testing_home::TempHome home;
    char buffer[80] = "untouched";
    // No version file exists yet, so the call fails and keeps the buffer.
    EXPECT_EQ(OALGetProductVersion(buffer, sizeof buffer), OAL_FAILURE);
    EXPECT_STREQ(buffer, "untouched");

    home.write("bin/testfileName.txt", "one\ntwo\nthree\n7.12.0\nfive\n");
    EXPECT_EQ(OALGetProductVersion(buffer, sizeof buffer), OAL_SUCCESS);
    EXPECT_STREQ(buffer, "7.12.0");

    home.write("bin/testfileName.txt", "one\ntwo\n");
    EXPECT_EQ(OALGetProductVersion(buffer, sizeof buffer), OAL_SUCCESS);
    // With fewer than four lines the last one read is returned, and the call still succeeds.
    EXPECT_STREQ(buffer, "two");
    EXPECT_EQ(OALGetProductVersion(nullptr, 10), OAL_FAILURE);
}

TEST(OALHostFacts, ArchitectureNameAndCodeName)
{
    struct utsname host;
    ASSERT_EQ(uname(&host), 0);
    char buffer[256];
    // A size of 9 is refused even for a short name such as x86_64, which needs only 7 bytes with
    // its terminator.
    EXPECT_EQ(OALGetHostArchitecture(buffer, 9), OAL_BUFFER_TOO_SMALL);
    ASSERT_EQ(OALGetHostArchitecture(buffer, sizeof buffer), OAL_SUCCESS);
    EXPECT_STREQ(buffer, host.machine);

    char name[256], release[256];
    ASSERT_EQ(OALGetOSInfo(name, sizeof name, release, sizeof release), OAL_SUCCESS);
    EXPECT_STREQ(name, host.sysname);
    EXPECT_STREQ(release, host.release);
    // Unlike the architecture call, this one shortens the name to fit: 3 bytes hold two characters
    // and the terminator, so Linux becomes "Li".
    ASSERT_EQ(OALGetOSInfo(name, 3, release, sizeof release), OAL_SUCCESS);
    EXPECT_EQ(std::string(name), std::string(host.sysname).substr(0, 2));

    char generic[256];
    ASSERT_EQ(OALGetGenericOSInfo(generic), OAL_SUCCESS);
    // Only the start and the closing parenthesis are compared; the part after the machine name is
    // left open.
    std::string expectedStart = std::string(host.sysname) + " " + host.release + " (" + host.machine + " ";
    EXPECT_EQ(std::string(generic).compare(0, expectedStart.size(), expectedStart), 0) << generic;
    EXPECT_EQ(std::string(generic).back(), ')');

    // This host's release file names its code name on a line of its own.
    std::ifstream osRelease("/etc/os-release");
    std::string line, expected;
    // The prefix must stand at the start of the line, and 17 is its length. If no such line
    // exists, the check below is skipped.
    while (std::getline(osRelease, line))
        if (line.rfind("VERSION_CODENAME=", 0) == 0) expected = line.substr(17);
    if (!expected.empty()) {
        char code[32] = "";
        EXPECT_EQ(OALGetOSCodeName(code, sizeof code), OAL_SUCCESS);
        EXPECT_EQ(std::string(code), expected.substr(0, 31));
    }
}

TEST(OALHostFacts, CodeNameIsTheReleasesCodeNameElseItsDisplayName)
{
    const std::string path = testing::TempDir() + "zaltra-os-release";
    // The code name wins wherever it stands, but an empty one falls back to the display name.
    // Quotes of either kind are removed, escaped quotes are restored, and a long name is cut to 31
    // characters. When neither key is present, the buffer stays as it was.
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\n", "bookworm"},
        {"PRETTY_NAME=\"Some Linux 3.1\"\nID=some\n", "Some Linux 3.1"},
        {"VERSION_CODENAME=\nPRETTY_NAME='Quoted Once'\n", "Quoted Once"},
        {"VERSION_CODENAME=\"noble\"\nPRETTY_NAME=\"Ignored\"", "noble"},
        {"PRETTY_NAME=\"Escaped \\\"name\\\"\"\n", "Escaped \"name\""},
        {"PRETTY_NAME=\"A display name far longer than thirty-one characters\"\n",
         "A display name far longer than "},
        {"NAME=\"No Names\"\nID=none\n", "untouched"},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the semicolon, so the text is on disk before the call
        // reads it. Opening it also discards the previous case's text.
        std::ofstream(path) << c.file;
        char code[32] = "untouched";
        EXPECT_EQ(OALGetOSCodeNameFrom(path.c_str(), code, sizeof code), OAL_SUCCESS);
        EXPECT_STREQ(code, c.expected) << c.file;
    }
    std::remove(path.c_str());
    char code[32] = "untouched";
    // A missing file counts as success too, with the buffer unchanged.
    EXPECT_EQ(OALGetOSCodeNameFrom(path.c_str(), code, sizeof code), OAL_SUCCESS);
    EXPECT_STREQ(code, "untouched");
}

TEST(OALHostFacts, AddressesOfTheConfiguredInterfaces)
{
    OAL_HOST_IP_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(OALGetHostIPInfo(&info), OAL_SUCCESS);
    ASSERT_GE(info.count, 1);  // the loop-back at least
    bool loopback = false;
    // Looks through all entries, as the position of the loop-back address is not fixed.
    for (int i = 0; i < info.count; ++i) loopback |= std::strcmp(info.address[i], "127.0.0.1") == 0;
    EXPECT_TRUE(loopback);
}

TEST(OALProcess, IdsAndHostName)
{
    EXPECT_EQ(OALGetProcessId(), static_cast<int>(getpid()));
    unsigned long id = 0;
    OALGetCurrentThreadId(&id);
    EXPECT_EQ(id, static_cast<unsigned long>(pthread_self()));
    char name[256] = "";
    char expected[256] = "";
    gethostname(expected, sizeof expected);
    EXPECT_EQ(OALGetHostName(name, sizeof name), 0);
    EXPECT_STREQ(name, expected);
}

// Atomic because the created thread adds to it while the test thread reads it.
std::atomic<int> g_threadRuns{0};

void* countRun(void* argument)
{
    g_threadRuns += *static_cast<int*>(argument);
    return nullptr;
}

TEST(OALThreads, CreatedThreadRunsAndIsJoined)
{
    int increment = 3;
    void* thread = OALCreateThread(&countRun, &increment);
    ASSERT_NE(thread, nullptr);
    // Waiting first is required: the thread reads increment from this stack frame, and the total
    // is final only once it has ended. The caller then frees the handle, and waiting on null is
    // accepted.
    OALWaitForThreadTerminate(thread);
    EXPECT_EQ(g_threadRuns.load(), 3);
    std::free(thread);
    OALWaitForThreadTerminate(nullptr);
}

TEST(OALSemaphores, CountAsInitialised)
{
    void* semaphore = nullptr;
    ASSERT_EQ(initSemaphore(&semaphore, 0, 1), 0);
    ASSERT_NE(semaphore, nullptr);
    // The count starts at 1, so this wait returns at once. The second wait needs the post in
    // between; without it the test would block.
    EXPECT_EQ(waitSemaphore(semaphore), 0);
    EXPECT_EQ(postSemaphore(semaphore), 0);
    EXPECT_EQ(waitSemaphore(semaphore), 0);
    uninitSemaphore(semaphore);
}

}  // namespace
