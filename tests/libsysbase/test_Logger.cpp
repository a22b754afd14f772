// The logger is seen from outside: each case runs in a fresh process (the
// back end starts once per process, reading its settings from the home it
// runs in) whose system log is captured, and checks the lines that arrive.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <boost/format.hpp>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempHome.h"
#include "libsysbase/Logger.h"

namespace {

using child_process::SyslogLine;

// Gives the calling thread's id the way the logger prints it at the head of a line: the low 32
// bits of pthread_self() in lower-case hex without leading zeros. Eight digits and the terminator
// fit easily in the 16 bytes.
std::string threadId()
{
    char id[16];
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned int>(pthread_self()));
    return id;
}

// Runs a scenario in the current TempHome and skips the test when the
// machine cannot give the child a private system log.
#define RUN_LOGGER_CHILD(result, name)                                            \
    child_process::Result result = child_process::run(name);                      \
    if (result.exitStatus == child_process::kUnavailable)                         \
        GTEST_SKIP() << "no private system log for the child: "                   \
                     << child_process::tagged(result.out, "UNAVAILABLE").front(); \
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err

// --- Level filtering --------------------------------------------------------

CHILD_SCENARIO(logger_default_level)
{
    // The capture has to be running before the first logMsg, because that call starts the back
    // end.
    START_CAPTURE(capture);
    // The two return codes tell the outcomes apart: 0 for a message that the level filters out, 2
    // for one that passes it.
    int dropped = logMsg(EVERYTHING, "everything %d", 1);
    int written = logMsg(FUNCTION_ENTRY, "entry %d", 2);
    std::printf("RC %d %d\nLEVEL %d\nTID %s\n", dropped, written, getLogLevel(), threadId().c_str());
    capture.report();
    return 0;
}

TEST(LoggerLevels, DefaultLevelLetsFunctionEntryThroughAndDropsEverything)
{
    testing_home::TempHome home;
    // The file exists but sets no log_level, so the built-in level of 64 applies and the reader
    // has no missing file to warn about. That is why exactly one line can be expected below.
    home.write("data/conf/Zaltra.conf", "log_cache_mode = 0\n");
    RUN_LOGGER_CHILD(result, "logger_default_level");
    EXPECT_EQ(child_process::tagged(result.out, "RC"), std::vector<std::string>{"0 2"});
    EXPECT_EQ(child_process::tagged(result.out, "LEVEL"), std::vector<std::string>{"64"});
    const std::string tid = child_process::tagged(result.out, "TID").front();

    std::vector<SyslogLine> lines = child_process::syslogLines(result);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, tid + " | Fn Entry: entry 2");
    EXPECT_EQ(lines[0].ident, "ORVANE_ZALTRA");
    // The syslog priority is facility plus severity, here 8 + 3 = 11. A function entry line goes
    // out with error severity too, so the logger's own level shows only in the tag.
    EXPECT_EQ(lines[0].priority, 8 /* LOG_USER */ + 3 /* LOG_ERR */);
}

CHILD_SCENARIO(logger_levels)
{
    START_CAPTURE(capture);
    // Besides the levels that have a tag, the list holds 0 and 3, which have none, and the
    // extremes 255 and -1.
    for (int level : {0, 1, 2, 3, 4, 8, 16, 32, 64, 255, -1})
        std::printf("RC %d %d\n", level, logMsg(level, "level %d", level));
    capture.report();
    return 0;
}

// With log_level = 8, the levels 0 to 8 are written and return 2, while 16 and above return 0. The
// value -1 is dropped as well, although as a signed number it is below the bound.
TEST(LoggerLevels, ConfiguredLevelIsAnUpperBoundWithOneTagPerLevel)
{
    testing_home::TempHome home;
    home.write("data/conf/Zaltra.conf", "log_level = 8\n");
    RUN_LOGGER_CHILD(result, "logger_levels");

    struct Case {
        int level;
        int rc;
        const char* tag;  // null: not written
    };
    // An empty tag means that the line is written with the text straight after the thread id, as
    // in "1a2blevel 3". A null tag means that no line may arrive at all.
    const Case cases[] = {
        {0, 2, ""},           {1, 2, " | Perf      : "}, {2, 2, " | Critical: "}, {3, 2, ""},
        {4, 2, " | Error: "}, {8, 2, " | Warning: "},    {16, 0, nullptr},        {32, 0, nullptr},
        {64, 0, nullptr},     {255, 0, nullptr},         {-1, 0, nullptr},
    };
    std::vector<std::string> rcs = child_process::tagged(result.out, "RC");
    std::vector<SyslogLine> lines = child_process::syslogLines(result);
    std::map<std::string, std::string> written;
    // Splits a line into thread id, tag and level number. The id group stops by itself even when
    // there is no tag, because neither a space nor the "l" of "level" is a hex digit.
    std::regex shape("([0-9a-f]+)(.*)level (-?[0-9]+)");
    for (const SyslogLine& line : lines) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line.text, parts, shape)) << line.text;
        written[parts[3]] = parts[2];
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Each RC entry is compared as a whole "level rc" pair, such as "8 2" or "16 0", so a
        // right code under the wrong level does not count.
        EXPECT_NE(std::find(rcs.begin(), rcs.end(), std::to_string(c.level) + " " + std::to_string(c.rc)), rcs.end());
        auto it = written.find(std::to_string(c.level));
        if (c.tag == nullptr) {
            EXPECT_EQ(it, written.end());
        } else {
            // This must stop the test when the level is absent, since the next line dereferences
            // the iterator.
            ASSERT_NE(it, written.end());
            EXPECT_EQ(it->second, c.tag);
        }
    }
}

// --- Statements ---------------------------------------------------------------

struct Probe {
    // Counts how often a Probe has been streamed, which shows whether a statement rendered its
    // arguments or skipped them.
    static int formatted;
};
int Probe::formatted = 0;

std::ostream& operator<<(std::ostream& out, const Probe&)
{
    ++Probe::formatted;
    return out << "probe";
}

// Each case logs one statement and reports the text of every line it wrote.
CHILD_SCENARIO(logger_statements)
{
    START_CAPTURE(capture);
    // Drains what has arrived since the previous report and prints it under the given case name,
    // so it has to follow each statement directly or lines would be credited to the next case.
    // Escaping keeps a text that contains a newline on one output line for the parent to split.
    auto report = [&](const char* name) {
        for (const std::string& datagram : capture.drain()) {
            std::printf("CASE %s %s\n", name, child_process::escape(child_process::parseSyslog(datagram).text).c_str());
        }
    };
    std::printf("TID %s\n", threadId().c_str());

    // The statement is a temporary that ends at the semicolon, so its line must be out before
    // report() drains the capture.
    utils::formatted_log_t(INFO, "Class:method - port %1% user %2%") % 9000 % std::string("admin");
    report("plain");
    // The value looks like a printf format on purpose: it has to come out unchanged, with neither
    // the conversions nor the doubled percent sign interpreted on the way to the log.
    utils::formatted_log_t(INFO, "%1%") % "%d%% of %s";
    report("percent_first");
    utils::formatted_log_t(WARNING, "Rebuild:progress - %1% done") % "50%";
    report("percent_value");
    // One argument is supplied for two placeholders. Two lines result, both at the statement's own
    // level: the text of Boost's exception, then a line with an empty message.
    utils::formatted_log_t(ERROR, "Class:method - %1% and %2%") % 1;
    report("too_few");
    utils::formatted_log_t(INFO, "only %1%") % 1 % 2;
    report("too_many");
    // Of the 600 characters 511 arrive, and the newline that normally ends a statement is cut off
    // with the rest. The thread id and the tag are not counted in the 511.
    utils::formatted_log_t(INFO, "%1%") % std::string(600, 'x');
    report("long");
    // Level 3 passes the bound of 16 but has no tag, so the text follows the thread id without a
    // separator.
    utils::formatted_log_t(static_cast<log_level_t>(3), "three %1%") % 3;
    report("level3");
    utils::formatted_log_t(INFO, L"wide text");
    report("wide");
    // The counter is printed after this statement and again after the written one below. The
    // expected values 0 and 1 show that only the written statement streamed its Probe.
    utils::formatted_log_t(FUNCTION_ENTRY, "filtered %1% %2%") % Probe() % 5;
    report("filtered");
    std::printf("FORMATTED %d\n", Probe::formatted);
    utils::formatted_log_t(INFO, "kept %1%") % Probe();
    report("kept");
    std::printf("FORMATTED %d\n", Probe::formatted);

    std::string otherId;
    // otherId is written by the new thread and read only after join(), which orders the two
    // accesses. The logged line must carry this thread's id, not the main thread's.
    std::thread other([&] {
        otherId = threadId();
        utils::formatted_log_t(INFO, "from another thread");
    });
    other.join();
    std::printf("OTHER %s\n", otherId.c_str());
    report("thread");
    return 0;
}

TEST(LoggerStatements, RenderAsWrittenWithThreadIdAndTag)
{
    testing_home::TempHome home;
    home.write("data/conf/Zaltra.conf", "log_level = 16\n");
    RUN_LOGGER_CHILD(result, "logger_statements");
    const std::string tid = child_process::tagged(result.out, "TID").front();
    const std::string other = child_process::tagged(result.out, "OTHER").front();
    // If both ids were equal, the "thread" case could not show which thread's id the line carries.
    ASSERT_NE(tid, other);

    std::map<std::string, std::vector<std::string>> lines;
    for (const std::string& entry : child_process::tagged(result.out, "CASE")) {
        // Case names contain no space, so the first space ends the name and everything after it is
        // the escaped line, including its own spaces.
        std::size_t space = entry.find(' ');
        lines[entry.substr(0, space)].push_back(child_process::unescape(entry.substr(space + 1)));
    }
    // The wording is taken from Boost itself, so the expectation follows the installed library.
    const std::string tooFew = boost::io::too_few_args(1, 2).what();
    const std::map<std::string, std::vector<std::string>> expected = {
        {"plain", {tid + " | Info: Class:method - port 9000 user admin\n"}},
        {"percent_first", {tid + " | Info: %d%% of %s\n"}},
        {"percent_value", {tid + " | Warning: Rebuild:progress - 50% done\n"}},
        {"too_few", {tid + " | Error: " + tooFew + "\n", tid + " | Error: \n"}},
        {"too_many", {tid + " | Info: only 1\n"}},
        {"long", {tid + " | Info: " + std::string(511, 'x')}},
        {"level3", {tid + "three 3\n"}},
        {"wide", {tid + " | Info: wide text\n"}},
        {"kept", {tid + " | Info: kept probe\n"}},
        {"thread", {other + " | Info: from another thread\n"}},
    };
    // Comparing the whole maps also covers the "filtered" case: it has no entry in the expected
    // map, so a line written for it would make the maps differ. Within a case the order of the
    // lines counts, which matters for "too_few".
    EXPECT_EQ(lines, expected);
    // A statement that its level filters out never formats its arguments.
    EXPECT_EQ(child_process::tagged(result.out, "FORMATTED"), (std::vector<std::string>{"0", "1"}));
    // The surplus argument is reported on the error stream.
    EXPECT_NE(result.err.find(boost::io::too_many_args(1, 1).what()), std::string::npos) << result.err;
}

CHILD_SCENARIO(logger_malformed_pattern)
{
    START_CAPTURE(capture);
    // With log_level = 16, ERROR (4) is written and DEBUG (32) is filtered, so the same pattern is
    // tried once on each path. Its placeholder lacks the closing percent sign.
    for (log_level_t level : {ERROR, DEBUG}) {
        try {
            utils::formatted_log_t(level, "broken %1");
            std::printf("THROWN %d no\n", level);
        } catch (const boost::io::bad_format_string&) {
            std::printf("THROWN %d yes\n", level);
        }
    }
    capture.report();
    return 0;
}

// The pattern is parsed only for a statement that will be written, so a
// filtered statement cannot fail.
TEST(LoggerStatements, MalformedPatternThrowsFromTheConstructorWhenWritten)
{
    testing_home::TempHome home;
    home.write("data/conf/Zaltra.conf", "log_level = 16\n");
    RUN_LOGGER_CHILD(result, "logger_malformed_pattern");
    EXPECT_EQ(child_process::tagged(result.out, "THROWN"), (std::vector<std::string>{"4 yes", "32 no"}));
    // The constructor throws before a complete object exists, so no destructor runs and nothing is
    // sent for the ERROR statement.
    EXPECT_TRUE(child_process::syslogLines(result).empty());
}

// Runs in the test process itself and not in a child, so the level is put back to 255 at the end;
// other tests in this process would otherwise see 16.
TEST(LoggerStatements, FrontEndLevelIsOnlyStored)
{
    EXPECT_EQ(utils::formatted_log_t::get_log_level(), 255);
    utils::formatted_log_t::set_log_level(16);
    EXPECT_EQ(utils::formatted_log_t::get_log_level(), 16);
    utils::formatted_log_t::set_log_level(255);
}

// --- Start-up ---------------------------------------------------------------

CHILD_SCENARIO(logger_startup_messages)
{
    START_CAPTURE(capture);
    logMsg(INFO, "first");
    capture.report();
    return 0;
}

// The configuration reader warns about the missing file while the logger
// is starting and holds its semaphore; that message must neither deadlock
// the start nor start the logger twice, and it arrives after the start.
TEST(LoggerStartup, MessageLoggedWhileStartingIsWrittenOnceAfterwards)
{
    testing_home::TempHome home;  // no configuration file at all
    RUN_LOGGER_CHILD(result, "logger_startup_messages");
    std::vector<SyslogLine> lines = child_process::syslogLines(result);
    int warnings = 0;
    for (const SyslogLine& line : lines) {
        if (line.text.find(" | Warning: KVP:readCfg - Cann't open config file") != std::string::npos) ++warnings;
    }
    // Zero would mean that the message was lost during the start, two that the start ran twice.
    EXPECT_EQ(warnings, 1);
    ASSERT_FALSE(lines.empty());
    // The reader's warning comes ahead of the message that caused the start, so "first" has to be
    // the last line.
    EXPECT_NE(lines.back().text.find(" | Info: first"), std::string::npos);
}

CHILD_SCENARIO(logger_one_line)
{
    START_CAPTURE(capture);
    std::printf("RC %d\n", logMsg(CRITICAL, "one line"));
    capture.report();
    return 0;
}

// Returns the file names as a set, since directory iteration has no fixed order and the tests
// compare whole contents.
std::set<std::string> vitalFiles(const testing_home::TempHome& home)
{
    std::set<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(home.path("vital")))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(LoggerStartup, OversizedLogFileIsArchivedByTheFirstLine)
{
    testing_home::TempHome home;
    const std::string log = home.write("vital/zaltra.txt", "");
    // 26 MiB is above the limit. The next test shows that a file of exactly 25 MiB is still kept.
    const off_t size = 26L * 1024 * 1024;
    ASSERT_EQ(truncate(log.c_str(), size), 0);  // sparse: no real disk use

    RUN_LOGGER_CHILD(result, "logger_one_line");
    EXPECT_EQ(child_process::tagged(result.out, "RC"), std::vector<std::string>{"2"});

    std::set<std::string> names = vitalFiles(home);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(names.count("zaltra.txt"), 1u);
    // The new file stays empty even though a message was logged: the text goes to the system log
    // and not into this file.
    EXPECT_EQ(boost::filesystem::file_size(log), 0u);
    names.erase("zaltra.txt");
    const std::string archive = *names.begin();
    EXPECT_TRUE(std::regex_match(archive, std::regex(R"(zaltra\.txt_\d{4}_\d{6}\.txt)"))) << archive;
    // The archive has the full old size, so the contents were kept under the new name and not cut.
    EXPECT_EQ(boost::filesystem::file_size(home.path("vital/" + archive)), static_cast<std::uintmax_t>(size));
}

TEST(LoggerStartup, FileOfTheLimitSizeIsKept)
{
    testing_home::TempHome home;
    const std::string log = home.write("vital/zaltra.txt", "");
    ASSERT_EQ(truncate(log.c_str(), 25L * 1024 * 1024), 0);
    RUN_LOGGER_CHILD(result, "logger_one_line");
    EXPECT_EQ(vitalFiles(home), std::set<std::string>{"zaltra.txt"});
}

// Four archives and the live file make five log files, one more than the start leaves in place.
// Only the oldest goes; notes.txt neither counts toward the limit nor gets deleted.
TEST(LoggerStartup, ExcessLogFilesLoseTheOldestOnly)
{
    testing_home::TempHome home;
    // Status-change times cannot be set, only waited for: the oldest file
    // is made a second before the rest.
    home.write("vital/zaltra.txt_0101_010101.txt", "oldest");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const char* name :
         {"zaltra.txt_0201_010101.txt", "zaltra.txt_0301_010101.txt", "zaltra.txt_0401_010101.txt", "zaltra.txt"})
        home.write(std::string("vital/") + name, "kept");
    home.write("vital/notes.txt", "not a log file");

    RUN_LOGGER_CHILD(result, "logger_one_line");
    EXPECT_EQ(vitalFiles(home), (std::set<std::string>{"zaltra.txt_0201_010101.txt", "zaltra.txt_0301_010101.txt",
                                                       "zaltra.txt_0401_010101.txt", "zaltra.txt", "notes.txt"}));
}

TEST(LoggerStartup, ArchivingAtTheCountLimitDeletesTheOldestArchive)
{
    testing_home::TempHome home;
    home.write("vital/zaltra.txt_0101_010101.txt", "oldest");
    // The pause of 1100 ms gives the first file an earlier status-change time even where times are
    // kept in whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    home.write("vital/zaltra.txt_0201_010101.txt", "kept");
    home.write("vital/zaltra.txt_0301_010101.txt", "kept");
    const std::string log = home.write("vital/zaltra.txt", "");
    ASSERT_EQ(truncate(log.c_str(), 26L * 1024 * 1024), 0);

    RUN_LOGGER_CHILD(result, "logger_one_line");
    std::set<std::string> names = vitalFiles(home);
    // Three archives and the live file already make four. Archiving adds a fifth, so the oldest
    // archive is deleted, leaving two old archives, the new one and an empty live file.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names.count("zaltra.txt_0101_010101.txt"), 0u);
    EXPECT_EQ(names.count("zaltra.txt_0201_010101.txt"), 1u);
    EXPECT_EQ(names.count("zaltra.txt_0301_010101.txt"), 1u);
    EXPECT_EQ(boost::filesystem::file_size(log), 0u);
}

CHILD_SCENARIO(logger_no_log_folder)
{
    START_CAPTURE(capture);
    // The folder is missing, so this start fails and the message is lost. Once the folder exists,
    // the second logMsg starts the logger again.
    int first = logMsg(CRITICAL, "dropped");
    int enabled = logLevelEnabled(CRITICAL);
    boost::filesystem::create_directories("../vital");
    int second = logMsg(CRITICAL, "written");
    std::printf("RC %d %d %d\n", first, enabled, second);
    capture.report();
    return 0;
}

TEST(LoggerStartup, WithoutLogFileMessagesAreDroppedUntilItCanBeOpened)
{
    testing_home::TempHome home;
    boost::filesystem::remove_all(home.path("vital"));
    RUN_LOGGER_CHILD(result, "logger_no_log_folder");
    // The dropped message still returns 2, so the code says that the level let it through and not
    // that it was written. logLevelEnabled gives 0 as long as the start has not succeeded.
    EXPECT_EQ(child_process::tagged(result.out, "RC"), std::vector<std::string>{"2 0 2"});
    std::vector<SyslogLine> lines = child_process::syslogLines(result);
    ASSERT_FALSE(lines.empty());
    for (const SyslogLine& line : lines) EXPECT_EQ(line.text.find("dropped"), std::string::npos);
    EXPECT_NE(lines.back().text.find(" | Critical: written"), std::string::npos);
}

CHILD_SCENARIO(logger_filtered_without_log_folder)
{
    START_CAPTURE(capture);
    int first = logMsg(CRITICAL, "dropped");
    boost::filesystem::create_directories("../vital");
    int filtered = logMsg(DEBUG, "filtered");
    int enabled = logLevelEnabled(DEBUG);
    // Has to be checked before the second CRITICAL message, which opens the file. The expected "0
    // 1" shows that neither DEBUG call created it, although the folder was already there.
    const bool opened = boost::filesystem::exists("../vital/zaltra.txt");
    int second = logMsg(CRITICAL, "written");
    std::printf("RC %d %d %d %d\nOPENED %d %d\n", first, filtered, enabled, second, opened ? 1 : 0,
                boost::filesystem::exists("../vital/zaltra.txt") ? 1 : 0);
    capture.report();
    return 0;
}

// A statement above the level read by a failed start does not start the
// logger again (which would make it wait on the others): only one that
// passes the level does.
TEST(LoggerStartup, WithoutLogFileStatementsAboveTheLevelDoNotRetryTheStart)
{
    testing_home::TempHome home;
    // The bound of 4 lets CRITICAL through and stops DEBUG. It is read during the failed start and
    // stays in force afterwards.
    home.write("data/conf/Zaltra.conf", "log_level = 4\n");
    boost::filesystem::remove_all(home.path("vital"));
    RUN_LOGGER_CHILD(result, "logger_filtered_without_log_folder");
    EXPECT_EQ(child_process::tagged(result.out, "RC"), std::vector<std::string>{"2 0 0 2"});
    EXPECT_EQ(child_process::tagged(result.out, "OPENED"), std::vector<std::string>{"0 1"});
    std::vector<SyslogLine> lines = child_process::syslogLines(result);
    ASSERT_FALSE(lines.empty());
    for (const SyslogLine& line : lines) {
        EXPECT_EQ(line.text.find("dropped"), std::string::npos);
        EXPECT_EQ(line.text.find("filtered"), std::string::npos);
    }
    EXPECT_NE(lines.back().text.find(" | Critical: written"), std::string::npos);
}

}  // namespace
