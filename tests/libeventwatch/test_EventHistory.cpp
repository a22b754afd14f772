// The boot-replay window of a controller, the clock decision of the time
// sync, the alert lookup's severity segment, and the event history file:
// its batches, its capacity, its pages and its clear.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "LogLines.h"
#include "TestHome.h"
#include "libeventwatch/events/BootEventReplay.h"
#include "libeventwatch/events/EventProducerPlugin.h"
#include "libeventwatch/events/EventsFile.h"
#include "libsysbase/Json.h"
#include "libsysbase/Preferences.h"

namespace {

using plugins::EventsFile;
using plugins::bootreplay::Sequences;
using plugins::bootreplay::Window;

TEST(BootReplayWindow, RunsFromTheFirstUnpublishedEventToTheNewestCutToTheLimit)
{
    const struct {
        const char* name;
        long long marker;
        Sequences s;  // newest, oldest, clear, shutdown, boot
        int option;
        std::uint32_t start, count;
    } cases[] = {
        {"after the marker", 100, {120, 1, 0, 0, 0}, 0, 101, 20},
        {"the newest 30 after the marker", 100, {200, 1, 0, 0, 0}, 0, 171, 30},
        {"the shutdown event itself", -1, {150, 1, 0, 150, 0}, 0, 150, 1},
        {"the newest 30 from the shutdown", -1, {190, 1, 0, 150, 0}, 0, 161, 30},
        {"from the clear", -1, {60, 1, 40, 10, 20}, 1, 40, 21},
        {"from the boot", -1, {60, 1, 10, 5, 55}, 2, 55, 6},
        {"no start configured", -1, {60, 1, 10, 5, 55}, 3, 0, 0},
        {"never below the clear", 10, {60, 1, 50, 0, 0}, 0, 50, 11},
        {"nothing after the marker", 60, {60, 1, 0, 0, 0}, 0, 61, 0},
        // A log that restarted below the marker has none.
        {"a newest below the marker", 900, {8, 1, 0, 5, 0}, 0, 5, 4},
    };
    for (const auto& c : cases) {
        const Window w = plugins::bootreplay::window(c.marker, c.s, c.option, 30);
        EXPECT_EQ(c.count, w.count) << c.name;
        if (c.count != 0) {
            EXPECT_EQ(c.start, w.start) << c.name;
        }
    }
}

// A live event that the controller raised while its replay ran, and that
// the replay published, is dropped; one it did not publish, later ones and
// other controllers' pass, and once one beyond the replay has passed, so
// do the controller's numbers that begin again.
TEST(BootReplayLiveFilter, DropsALiveEventTheReplayPublishedUntilOneBeyondItPasses)
{
    plugins::bootreplay::Replayed replayed;
    replayed.note(2, 103);
    replayed.note(2, 105);
    replayed.note(2, 104);  // a replay's order never goes back
    replayed.note(4, 0);
    for (long long out : {-1LL, 0x100000000LL}) {
        replayed.note(out, 50);
        replayed.note(7, out);
    }
    const struct {
        std::uint32_t controller, sequence;
        bool dropped;
    } cases[] = {
        {2, 103, true},
        {2, 104, false},
        {2, 105, true},
        {2, 106, false},
        {2, 1, false},
        {2, 105, false},
        {4, 0, true},
        {4, 1, false},
        {3, 1, false},
        {7, 0, false},
        {0, 50, false},
        {0xFFFFFFFFu, 50, false},
        {7, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.dropped, replayed.covers(c.controller, c.sequence)) << c.controller << " " << c.sequence;
}

// The numbers the replay skipped (the log turned over between its pieces)
// that came neither as raised nor in a dropped run of the lane, named once
// each, run by run, at Warning.
std::vector<std::string> skippedNamed()
{
    std::vector<std::string> named;
    for (const loglines::Entry& e : loglines::entries())
        if (e.text.find("the replay at start could not publish them") != std::string::npos) {
            EXPECT_NE(e.text.find("Warning: "), std::string::npos) << e.text;
            named.push_back(e.text.substr(e.text.find(" - ") + 3, e.text.find(" are no longer") - e.text.find(" - ") - 3));
        }
    return named;
}

// The replay published 100 to 150, skipped 151 to 170 and published 171 to
// 200; the server took live events from 160 on. Those it published are
// dropped, a skipped one that comes is handled, and the skipped numbers
// below the first live one are named; a dropped run of the lane names what
// it reaches of the rest (up to where its mend begins), and an event past
// the replay what is left.
TEST(BootReplayLiveFilter, ASkippedRunIsNamedWhereNoLiveEventBringsIt)
{
    const char* const sas = "0x5000000000000002";
    loglines::clear();
    plugins::bootreplay::Replayed replayed;
    for (long long s = 100; s <= 150; ++s) replayed.note(1, s);
    replayed.skipped(1, sas, 151, 170);
    for (long long s = 171; s <= 200; ++s) replayed.note(1, s);
    replayed.skipped(3, "0x5000000000000003", 10, 12);

    EXPECT_FALSE(replayed.covers(1, 160));
    EXPECT_EQ(skippedNamed(), (std::vector<std::string>{"9 of the events 151 to 159 of " + std::string(sas)}));
    EXPECT_FALSE(replayed.covers(1, 161));
    replayed.gapEnds(1, -1, 165);
    EXPECT_FALSE(replayed.covers(1, 168));
    EXPECT_TRUE(replayed.covers(1, 171));
    EXPECT_TRUE(replayed.covers(1, 200));
    EXPECT_EQ(skippedNamed(), (std::vector<std::string>{"9 of the events 151 to 159 of " + std::string(sas),
                                                        "4 of the events 162 to 165 of " + std::string(sas),
                                                        "2 of the events 166 to 167 of " + std::string(sas),
                                                        "2 of the events 169 to 170 of " + std::string(sas)}));
    EXPECT_FALSE(replayed.covers(1, 201));
    EXPECT_FALSE(replayed.covers(1, 150));

    // Another controller's skipped run waits for its own events.
    EXPECT_EQ(skippedNamed().size(), 4u);
    EXPECT_FALSE(replayed.covers(3, 13));
    EXPECT_EQ(skippedNamed().back(), "3 of the events 10 to 12 of 0x5000000000000003");

    // A dropped run that names where it begins leaves what it reaches to
    // its mend: only the skipped numbers before it are named.
    replayed.skipped(5, "0x5000000000000005", 10, 30);
    replayed.gapEnds(5, 20, 40);
    EXPECT_EQ(skippedNamed().back(), "10 of the events 10 to 19 of 0x5000000000000005");
    EXPECT_FALSE(replayed.covers(5, 41));
    EXPECT_EQ(skippedNamed().size(), 6u);
}

// The replay of a controller published 100 to 150, skipped 151 to 170 and
// published 171 to 200 when its start is over. The skipped numbers below
// the one its events come from as raised are named at once; the rest wait
// for those events (a live 171 names what did not come before it), and
// all wait where that number is not known. A start past which no event of
// the window comes as raised leaves nothing to drop as replayed.
TEST(BootReplayLiveFilter, AtTheStartsEndTheSkippedNumbersNoLiveEventBringsAreNamed)
{
    const struct {
        const char* sas;
        long long comesFrom;
        std::vector<std::string> atTheEnd, afterALiveEvent;
        bool dropped;  // the live 171, as replayed
    } cases[] = {
        {"0x50000000000000e1", -1, {}, {"20 of the events 151 to 170 of 0x50000000000000e1"}, true},
        {"0x50000000000000e2", 140, {}, {"20 of the events 151 to 170 of 0x50000000000000e2"}, true},
        {"0x50000000000000e3", 160, {"9 of the events 151 to 159 of 0x50000000000000e3"},
         {"11 of the events 160 to 170 of 0x50000000000000e3"}, true},
        {"0x50000000000000e4", 201, {"20 of the events 151 to 170 of 0x50000000000000e4"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sas);
        plugins::bootreplay::Replayed replayed;
        for (long long s = 100; s <= 150; ++s) replayed.note(1, s);
        replayed.skipped(1, c.sas, 151, 170);
        for (long long s = 171; s <= 200; ++s) replayed.note(1, s);
        loglines::clear();
        replayed.startEnds(1, c.comesFrom);
        EXPECT_EQ(skippedNamed(), c.atTheEnd);
        loglines::clear();
        EXPECT_EQ(c.dropped, replayed.covers(1, 171));
        EXPECT_EQ(skippedNamed(), c.afterALiveEvent);
    }
}

TEST(ClockSync, AClockIsSetWhenItsDateOrHourDiffersOrItIsMoreThan90SecondsAway)
{
    std::tm host{};
    host.tm_year = 2026 - 1900;
    host.tm_mon = 11;
    host.tm_mday = 27;
    host.tm_hour = 11;
    host.tm_min = 30;
    host.tm_sec = 0;
    const struct {
        const char* name;
        int year, month, day, hour, min, second;
        bool set;
    } cases[] = {
        {"in step", 2026, 12, 27, 11, 30, 0, false},
        {"45 seconds behind", 2026, 12, 27, 11, 29, 15, false},
        {"90 seconds ahead", 2026, 12, 27, 11, 31, 30, false},
        {"91 seconds ahead", 2026, 12, 27, 11, 31, 31, true},
        {"another hour", 2026, 12, 27, 10, 30, 0, true},
        {"another year only", 2025, 12, 27, 11, 30, 0, true},
        {"another day", 2026, 12, 26, 11, 30, 0, true},
    };
    for (const auto& c : cases) {
        json::Object clock;
        clock["year"] = c.year;
        clock["month"] = c.month;
        clock["day"] = c.day;
        clock["hour"] = c.hour;
        clock["min"] = c.min;
        clock["second"] = c.second;
        EXPECT_EQ(c.set, plugins::EventProducerPlugin::clockNeedsSetting(clock, host)) << c.name;
    }
}

TEST(AlertLookup, TheSeveritySegmentIsTheClassSignExtendedAndUnsigned)
{
    EXPECT_EQ("0", plugins::EventProducerPlugin::severitySegment(0));
    EXPECT_EQ("4", plugins::EventProducerPlugin::severitySegment(4));
    EXPECT_EQ("18446744073709551615", plugins::EventProducerPlugin::severitySegment(-1));
    EXPECT_EQ("18446744073709551488", plugins::EventProducerPlugin::severitySegment(-128));
}

class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        boost::filesystem::create_directories(launcher::Preferences::get_instance()->get_monitorlog_filepath());
        clearAll();
    }
    void TearDown() override { clearAll(); }
    void clearAll()
    {
        history().clearEvents(SAS);
        boost::system::error_code ignored;
        boost::filesystem::remove(EventsFile::pathOf(EventsFile::fileName(SAS)), ignored);
    }
    static EventsFile& history() { return *EventsFile::get_instance(); }
    static json::Object event(int sequence, bool persistent = true)
    {
        json::Object properties;
        properties["sequenceNumber"] = sequence;
        properties["isPersistent"] = persistent;
        json::Object e;
        e["properties"] = properties;
        return e;
    }
    static void write(int from, int to, bool persistent = true)
    {
        for (int i = from; i <= to; ++i) history().writeEvent(event(i, persistent), SAS);
    }
    static std::vector<int> sequences(const json::Array& events)
    {
        std::vector<int> out;
        for (const auto& e : events)
            out.push_back(static_cast<int>(static_cast<const json::Number&>(
                static_cast<const json::Object&>(static_cast<const json::Object&>(e)["properties"])["sequenceNumber"])
                                               .Value()));
        return out;
    }
    static json::Object file()
    {
        json::Object o;
        std::ifstream in(EventsFile::pathOf(EventsFile::fileName(SAS)).c_str());
        if (in.is_open()) json::Reader::Read(o, in);
        return o;
    }
    static const char* const SAS;
};
const char* const HistoryFile::SAS = "0x50000000000000A1";

TEST_F(HistoryFile, EventsWaitInMemoryUntilABatchOrAReadAndEveryNameReachesOneFile)
{
    EXPECT_EQ(-1, history().setLogFileName("0x50000000000000a1_LOG.json"));
    write(1, 29);
    EXPECT_EQ(0, history().setLogFileName("0X50000000000000A1_log.json"));
    EXPECT_FALSE(boost::filesystem::exists(EventsFile::pathOf(EventsFile::fileName(SAS))));
    // The path is lower case, whatever the name's case.
    EXPECT_EQ(EventsFile::pathOf("0x50000000000000a1_log.json"), EventsFile::pathOf(EventsFile::fileName(SAS)));
    json::Array newest;
    history().readEvent(SAS, newest);
    ASSERT_EQ(29u, newest.Size());
    EXPECT_EQ(29, sequences(newest).front());
    EXPECT_EQ(1, sequences(newest).back());
    // The 30th event of a batch writes it.
    write(30, 59);
    const json::Object written = file();
    EXPECT_EQ(59u, static_cast<const json::Array&>(static_cast<const json::Object&>(written["eventhistory"])["events"])
                       .Size());
    EXPECT_EQ(59, static_cast<const json::Number&>(written["lastProcessedEvent"]).Value());
}

TEST_F(HistoryFile, PagesRunNewestFirstAndTheFileKeepsTheNewestOfItsCapacity)
{
    write(1, 45);
    json::Array page;
    int total = 0;
    ASSERT_EQ(0, history().readEvent(SAS, total, 0, page, false));
    EXPECT_EQ(45, total);
    EXPECT_EQ(30u, page.Size());
    EXPECT_EQ(45, sequences(page).front());
    page = json::Array();
    ASSERT_EQ(0, history().readEvent(SAS, total, 30, page, false));
    EXPECT_EQ((std::vector<int>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), sequences(page));
    page = json::Array();
    EXPECT_EQ(0, history().readEvent(SAS, total, 45, page, false));
    EXPECT_TRUE(page.Empty());
    EXPECT_EQ(-1, history().readEvent(SAS, total, 46, page, false));
    EXPECT_EQ(-1, history().readEvent(SAS, total, -1, page, false));

    write(46, 330);
    page = json::Array();
    ASSERT_EQ(0, history().readEvent(SAS, total, 0, page, true));
    EXPECT_EQ(300, total);
    EXPECT_EQ(330, sequences(page).front());
    EXPECT_EQ(31, sequences(page).back());
}

// Events written in place go to their number's place, once, whether what
// they come after is in the file already or still waits in memory; they
// do not cross a place where the numbers began again.
TEST_F(HistoryFile, AnEventWrittenInPlaceStandsAtItsNumberAmongTheCurrentNumbers)
{
    history().writeEvent(event(99), SAS, true);  // the first the history takes
    write(100, 104);
    history().flushEventCache();  // in the file
    write(1, 3);                  // the numbers began again
    write(10, 12);
    for (int n : {11, 5, 2, 50, 7})
        history().writeEvent(event(n), SAS, true);
    json::Array all;
    int total = 0;
    ASSERT_EQ(0, history().readEvent(SAS, total, 0, all, true));
    EXPECT_EQ((std::vector<int>{50, 12, 11, 10, 7, 5, 3, 2, 1, 104, 103, 102, 101, 100, 99}), sequences(all));
    // One below every number since they began again stands first among them.
    history().writeEvent(event(0), SAS, true);
    all = json::Array();
    ASSERT_EQ(0, history().readEvent(SAS, total, 0, all, true));
    EXPECT_EQ(0, sequences(all)[9]);
    EXPECT_EQ(104, sequences(all)[10]);
}

// A late event waits in memory to go to its place below events the file
// holds, while later ones wait after them: the lowest of the numbers
// cached is its, until their batch is in the file.
TEST_F(HistoryFile, ALateEventWaitingForItsPlaceIsTheFirstCachedBelowTheLaterOnes)
{
    write(100, 104);
    history().flushEventCache();
    write(105, 107);
    EXPECT_EQ(105, history().firstCachedSequence(SAS));
    history().writeEvent(event(50), SAS, true);
    EXPECT_EQ(50, history().firstCachedSequence(SAS));
    history().flushEventCache();
    EXPECT_EQ(-1, history().firstCachedSequence(SAS));
}

TEST_F(HistoryFile, ABatchWithoutPersistentEventsMarksNothingAndAClearKeepsTheMark)
{
    write(1, 30);
    write(31, 60, false);
    EXPECT_EQ(0, static_cast<const json::Number&>(file()["lastProcessedEvent"]).Value());
    write(61, 90);
    write(91, 95);
    history().clearEvents(SAS);
    const json::Object cleared = file();
    EXPECT_EQ(90, static_cast<const json::Number&>(cleared["lastProcessedEvent"]).Value());
    EXPECT_TRUE(static_cast<const json::Array&>(static_cast<const json::Object&>(cleared["eventhistory"])["events"])
                    .Empty());
    // The cached events went with the clear.
    json::Array newest;
    history().readEvent(SAS, newest);
    EXPECT_TRUE(newest.Empty());
}

TEST_F(HistoryFile, AFileThatDoesNotParseIsSetAsideNotWrittenOverAndTheNextBatchBeginsANewOne)
{
    const std::string path = EventsFile::pathOf(EventsFile::fileName(SAS));
    boost::system::error_code ignored;
    boost::filesystem::remove(path + ".unreadable", ignored);
    std::ofstream(path.c_str()) << "{ not json";
    write(1, 30);
    EXPECT_EQ((std::vector<int>{1, 30}),
              (std::vector<int>{sequences(static_cast<const json::Object&>(file()["eventhistory"])["events"]).front(),
                                sequences(static_cast<const json::Object&>(file()["eventhistory"])["events"]).back()}));
    std::ifstream aside((path + ".unreadable").c_str());
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{ not json");
    boost::filesystem::remove(path + ".unreadable", ignored);
}

TEST_F(HistoryFile, AFileWithRawBytesAnEarlierBuildWroteKeepsItsEvents)
{
    // A stored text with a control byte and a byte that is no UTF-8.
    std::ofstream(EventsFile::pathOf(EventsFile::fileName(SAS)).c_str())
        << "{\"lastProcessedEvent\": 2, \"eventhistory\": {\"events\": [{\"properties\": {\"sequenceNumber\": 1, "
           "\"description\": \"caf\xe9\x01\"}}, {\"properties\": {\"sequenceNumber\": 2}}]}}";
    write(3, 30);
    history().flushEventCache();
    const json::Object written = file();
    const json::Array& events = static_cast<const json::Object&>(written["eventhistory"])["events"];
    EXPECT_EQ(sequences(events).front(), 1);
    EXPECT_EQ(sequences(events).back(), 30);
    EXPECT_EQ(sequences(events).size(), 30u);
}

// One record of what was named lost, whoever names it (a gap's mend, the
// start's replay): each number is named once, none the history holds in
// its file or its memory, and once the controller's numbers began again
// those of the new numbering are named afresh, where the history does not
// hold them.
TEST_F(HistoryFile, ALostNumberIsNamedOnceWhoeverNamesItAndNoneTheHistoryHolds)
{
    plugins::bootreplay::forgetNamed(SAS);
    write(1, 40);  // 1 to 30 in the file, the rest in memory
    std::vector<std::pair<long long, long long>> named;
    const auto name = [&named](long long first, long long last) {
        plugins::bootreplay::nameLost(SAS, first, last, [&named](long long from, long long to) { named.emplace_back(from, to); });
    };
    loglines::clear();
    name(20, 50);
    plugins::bootreplay::Replayed replayed;
    replayed.skipped(7, SAS, 45, 60);
    replayed.startEnds(7, 100);
    name(55, 70);
    EXPECT_EQ(named, (std::vector<std::pair<long long, long long>>{{41, 50}, {61, 70}}));
    EXPECT_EQ(skippedNamed(), (std::vector<std::string>{"10 of the events 51 to 60 of " + std::string(SAS)}));

    // The numbers began again at 5.
    history().writeEvent(event(5), SAS);
    history().writeEvent(event(6), SAS);
    plugins::bootreplay::forgetNamed(SAS);
    named.clear();
    name(1, 10);
    EXPECT_EQ(named, (std::vector<std::pair<long long, long long>>{{1, 4}, {7, 10}}));
}

TEST_F(HistoryFile, ABatchThatCouldNotBeWrittenIsWrittenByTheNextEventAndTheCacheStaysWithinTheFilesCapacity)
{
    // A folder where the file belongs makes every write fail.
    const std::string path = EventsFile::pathOf(EventsFile::fileName(SAS));
    boost::filesystem::create_directories(path);
    write(1, 400);
    EXPECT_TRUE(boost::filesystem::is_directory(path));
    boost::filesystem::remove(path);
    write(401, 401);
    const json::Object written = file();
    const json::Array& events = static_cast<const json::Object&>(written["eventhistory"])["events"];
    ASSERT_EQ(300u, events.Size());
    EXPECT_EQ(102, sequences(events).front());
    EXPECT_EQ(401, sequences(events).back());
}

}  // namespace
