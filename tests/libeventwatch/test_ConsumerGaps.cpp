// The monitor's mend of a gap in an older controller's events, run through
// the consumer's lanes on a command layer whose event log answers from the
// test: which of the controller's logged events the mend reads back for
// the history, after a controller's numbers began again, after a lane
// that dropped events past its cap, and for a gap that reaches below the
// newest event the history holds.

#include <dlfcn.h>
#include <gtest/gtest.h>


#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../common/SelfProcess.h"
#include "../libwebplugins/FakeCommand.h"
#include "LogLines.h"
#include "libctlstore/CommandHelper.h"
#include "libctlstore/records/Events.h"
#include "libctlstore/records/Field.h"
#include "libeventwatch/events/EventConsumerPlugin.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Json.h"
#include "libsysbase/Lanes.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/PluginManager.h"

using plugins::EventConsumerPlugin;
using plugins::EventHandlerPlugin;
namespace JC = constants::JsonConstants;

namespace {

// What the mends asked of the controller's log (first number, count), and
// a hold that keeps the first read waiting until the test lets it go.
struct LogReads {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    bool holdFirst = false;
    bool holding = false;
    // Where not negative, the log holds every event from this number on
    // and answers each read with as many as asked from the first it holds
    // at or past the number asked.
    long long logFirst = -1;
};
LogReads& reads()
{
    static LogReads r;
    return r;
}

// The log answers each read with the last event it asked for alone (which
// the monitor, without alert tables here, does not keep): the mend reads
// on after it, so the reads together are the numbers the mend asked for.
int eventList(uint32_t, uint32_t start, uint32_t, uint32_t count, void** list, const char*, const char*)
{
    LogReads& r = reads();
    std::unique_lock<std::mutex> lock(r.lock);
    r.asked.emplace_back(start, count);
    if (r.holdFirst) {
        r.holdFirst = false;
        r.holding = true;
        r.changed.notify_all();
        r.changed.wait(lock, [&r] { return !r.holding; });
    }
    if (r.logFirst >= 0) {
        const std::uint64_t from = std::max<std::uint64_t>(start, std::uint64_t(r.logFirst));
        const std::uint32_t n = count;
        auto* bytes = static_cast<unsigned char*>(
            std::calloc(1, records::qx_evt_list::HEADER_SIZE + records::qx_evt_detail::SIZE * (n + 1)));
        records::put(bytes, records::qx_evt_list::count, n);
        for (std::uint32_t i = 0; i < n; ++i)
            records::put(bytes + records::qx_evt_list::HEADER_SIZE + records::qx_evt_detail::SIZE * i,
                         records::qx_evt_detail::sequenceNumber, from + i);
        *list = bytes;
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(
        std::calloc(1, records::qx_evt_list::HEADER_SIZE + records::qx_evt_detail::SIZE));
    if (count > 0) {
        records::put(bytes, records::qx_evt_list::count, 1);
        records::put(bytes + records::qx_evt_list::HEADER_SIZE, records::qx_evt_detail::sequenceNumber,
                     std::uint64_t(start) + count - 1);
    }
    *list = bytes;
    return 0;
}

int freeList(void* list)
{
    std::free(list);
    return 0;
}

class ConsumerGaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* library = dlopen(ZALTRA_BINARY_DIR "/tests/fakes/libfake_ctlstore_entry_points.so", RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        auto table = reinterpret_cast<_COMMAND_HELPER_INFO* (*)()>(dlsym(library, "getHelperInstance"));
        ASSERT_NE(table, nullptr);
        m_table = table();
        m_before = *m_table;
        m_table->getEventList = &eventList;
        m_table->freeEventListMem = &freeList;
        launcher::PluginManager::get_instance()->addLibPtrToList(100, library);
        std::lock_guard<std::mutex> lock(reads().lock);
        reads().asked.clear();
        reads().logFirst = -1;
    }
    void TearDown() override
    {
        EventConsumerPlugin::waitForHandling(nullptr);
        if (m_table != nullptr) *m_table = m_before;
    }

    // An older controller's event as the poll hands it on; `gapEnd` marks
    // the newest of what was dropped before the monitor took it, and
    // `first`, where not negative, the first that was. No severity: the
    // event itself goes nowhere, only its number counts.
    static json::Object event(const std::string& sas, long long sequence, bool gapEnd = false, long long first = -1)
    {
        json::Object properties;
        properties["_generation_"] = "7";
        properties["systemId"] = "0";
        properties["controllerId"] = 0;
        properties["sequenceNumber"] = sequence;
        properties["sasAddress"] = sas;
        properties[EventHandlerPlugin::CONTROLLER_KIND] = "QXH";
        if (gapEnd) properties[EventHandlerPlugin::GAP_END] = true;
        if (first >= 0) properties[EventHandlerPlugin::GAP_FIRST] = first;
        json::Object e;
        e["properties"] = properties;
        return e;
    }

    // The same event as a start's replay reads it back from the log.
    static json::Object readBack(const std::string& sas, long long sequence)
    {
        json::Object e = event(sas, sequence);
        static_cast<json::Object&>(e["properties"])[JC::IS_DURING_BOOT] = true;
        return e;
    }

    void hand(const json::Object& e) { m_consumer.handToLane(e); }
    // Hands on a gap's end whose mend holds the lane in the controller's
    // log until letTheLaneGo(): what is handed on meanwhile waits behind it.
    void holdTheLaneOn(const json::Object& gapEnd)
    {
        {
            std::lock_guard<std::mutex> lock(reads().lock);
            reads().holdFirst = true;
        }
        hand(gapEnd);
        std::unique_lock<std::mutex> lock(reads().lock);
        reads().changed.wait(lock, [] { return reads().holding; });
    }
    static void letTheLaneGo()
    {
        std::lock_guard<std::mutex> lock(reads().lock);
        reads().holding = false;
        reads().changed.notify_all();
    }

    // The numbers the mends asked of the log, as runs of first and last.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> asked()
    {
        EventConsumerPlugin::waitForHandling(nullptr);
        std::lock_guard<std::mutex> lock(reads().lock);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        for (const auto& read : reads().asked) {
            const std::uint32_t last = read.first + read.second - 1;
            if (!runs.empty() && runs.back().second + 1 == read.first)
                runs.back().second = last;
            else
                runs.emplace_back(read.first, last);
        }
        return runs;
    }

    FakeCommand m_command{http::RestApi::GET, "/1.0/consumer"};
    EventConsumerPlugin m_consumer{&m_command, nullptr};
    _COMMAND_HELPER_INFO* m_table = nullptr;
    _COMMAND_HELPER_INFO m_before{};
};

// The controller's numbers began again, and the lane dropped its first new
// events: the gap's end, below the numbers before it, is the first thing
// the monitor sees. The history gets back the new numbers from the first.
TEST_F(ConsumerGaps, AGapEndBelowTheOldNumbersReadsBackTheNewNumbersFromTheFirst)
{
    const std::string sas = "5000000000000c01";
    for (long long n = 498; n <= 500; ++n) hand(event(sas, n));
    ASSERT_TRUE(asked().empty());
    hand(event(sas, 30, true));
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 30}}), asked());
    // A later gap after the new numbers reads on after them.
    for (long long n = 31; n <= 33; ++n) hand(event(sas, n));
    hand(event(sas, 40, true));
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 30}, {34, 40}}), asked());
}

// The lane at its cap drops a gap's end (2120) and then a live event below
// it (2111): the mend reads back up to the gap's end.
TEST_F(ConsumerGaps, ACappedLaneReadsBackUpToTheHighestNumberItDropped)
{
    const std::string sas = "5000000000000c02";
    // The first piece, a gap's mend, holds the lane in the controller's log.
    holdTheLaneOn(event(sas, 1000, true));
    // The lane fills to its cap; what comes then is dropped.
    for (long long n = 1001; n < 1000 + static_cast<long long>(utils::CONTROLLER_EVENT_CAP); ++n) hand(event(sas, n));
    hand(event(sas, 2120, true));
    hand(event(sas, 2111));
    letTheLaneGo();
    // The first mend: the newest of the history's capacity up to 1000;
    // the held events reached 1999, and the drop's mend reads on from there.
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{701, 1000}, {2000, 2120}}), asked())
        << "the mend stopped at the lower drop";
}

// An older controller's events up to 3 came as raised and those up to 10
// went to the history alone (as a replay or a mend gives them) when gaps
// that name their first event come, as the queue's drops of the monitor's
// events do: each reads back what lies above the history's newest, and a
// Warning names the events of the gap at or below it, which do not go
// back, whether that newest lies within the gap or past its end. A gap
// that does not name its first begins after what came before it: one whose
// end the history holds reads nothing and says nothing.
TEST_F(ConsumerGaps, AGapReachingBelowTheHistorysNewestSaysInAWarningWhatItDoesNotGiveBack)
{
    const std::string sas = "5000000000000c03";
    for (long long n = 1; n <= 10; ++n) {
        json::Object e = event(sas, n);
        if (n > 3) static_cast<json::Object&>(e["properties"])[EventHandlerPlugin::HISTORY_ONLY] = true;
        hand(e);
    }
    EventConsumerPlugin::waitForHandling(nullptr);
    const std::string unsaid = "that a gap dropped are not given back";
    const struct {
        const char* what;
        long long first, last;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
        std::string warning;
    } cases[] = {
        {"a gap wholly below the history's newest", 5, 8, {}, "the events 5 to 8 of " + sas},
        {"a gap across the history's newest", 9, 15, {{11, 15}}, "the events 9 to 10 of " + sas},
        // The mend above took the history to 15.
        {"a gap past the history's newest", 16, 18, {{16, 18}}, ""},
        {"a gap that does not name its first", -1, 12, {}, ""},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(reads().lock);
            reads().asked.clear();
        }
        loglines::clear();
        hand(event(sas, c.last, true, c.first));
        EXPECT_EQ(c.reads, asked()) << c.what;
        std::vector<std::string> said;
        for (const std::string& line : loglines::taken())
            if (line.find(unsaid) != std::string::npos) said.push_back(line);
        if (c.warning.empty()) {
            EXPECT_TRUE(said.empty()) << c.what << ": " << (said.empty() ? "" : said[0]);
            continue;
        }
        ASSERT_EQ(1u, said.size()) << c.what;
        EXPECT_NE(std::string::npos, said[0].find(" | Warning: ")) << c.what << ": " << said[0];
        EXPECT_NE(std::string::npos, said[0].find(c.warning)) << c.what << ": " << said[0];
    }
}

// The Warnings of a gap's mend, by a text they hold.
std::vector<std::string> warningsWith(const std::string& text)
{
    std::vector<std::string> said;
    for (const std::string& line : loglines::taken())
        if (line.find(text) != std::string::npos && line.find(" | Warning: ") != std::string::npos)
            said.push_back(line);
    return said;
}

// A controller's log holds its events from 1001 on, and a gap ends at 1100
// (the mend reads back the history's most, from 801). A history that holds
// none of the controller's events had none below 1001 to lose, but for the
// numbers from the first the gap names, which were events; one that holds
// events up to 500 lost those its log no longer holds.
TEST_F(ConsumerGaps, AGapNamesAsLostOnlyEventsThatWereBelowTheLogsFirst)
{
    const std::string lost = "are no longer in the controller's log";
    const struct {
        const char* what;
        std::string sas;
        long long heldBefore;  // the history's newest before the gap, or -1
        long long gapFirst;    // the first number the gap names, or -1
        std::string warning;
    } cases[] = {
        {"an empty history", "5000000000000c04", -1, -1, ""},
        {"a history holding earlier events", "5000000000000c05", 500, -1, "200 of the events 801 to 1000"},
        {"an empty history and a gap from 950", "5000000000000c07", -1, 950, "51 of the events 950 to 1000"},
    };
    {
        std::lock_guard<std::mutex> lock(reads().lock);
        reads().logFirst = 1001;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.heldBefore >= 0) hand(event(c.sas, c.heldBefore));
        EventConsumerPlugin::waitForHandling(nullptr);
        loglines::clear();
        hand(event(c.sas, 1100, true, c.gapFirst));
        EventConsumerPlugin::waitForHandling(nullptr);
        const std::vector<std::string> said = warningsWith(lost);
        if (c.warning.empty()) {
            EXPECT_TRUE(said.empty()) << said[0];
            continue;
        }
        ASSERT_EQ(1u, said.size());
        EXPECT_NE(std::string::npos, said[0].find(c.warning + " of " + c.sas)) << said[0];
    }
}

// The controller's lane dropped the events 4 to 10 and its mend gave them
// back; then the monitor's queue tells a gap over the same events, naming
// its first. Nothing of it is lost: only what came before the lane's mend
// (2 and 3, which went as raised) is named in a Warning.
TEST_F(ConsumerGaps, AGapOverEventsALanesMendGaveBackNamesNoneOfThem)
{
    const std::string sas = "5000000000000c06";
    const std::string unsaid = "that a gap dropped are not given back";
    for (long long n = 1; n <= 3; ++n) hand(event(sas, n));
    hand(event(sas, 10, true));
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 10}}), asked());
    const struct {
        const char* what;
        long long first;
        std::string warning;
    } cases[] = {
        {"the mend's own events", 4, ""},
        {"events before the mend as well", 2, "the events 2 to 3 of " + sas},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loglines::clear();
        hand(event(sas, 10, true, c.first));
        EventConsumerPlugin::waitForHandling(nullptr);
        const std::vector<std::string> said = warningsWith(unsaid);
        if (c.warning.empty()) {
            EXPECT_TRUE(said.empty()) << said[0];
            continue;
        }
        ASSERT_EQ(1u, said.size());
        EXPECT_NE(std::string::npos, said[0].find(c.warning)) << said[0];
    }
}

// A start's replay read 21 to 30 back from the log ahead of the live
// events 11 to 20 its controller's lane held, of which the history took 11
// to 15; the monitor's queue dropped the rest. The gap's Warning names
// only those it dropped: none the history holds, live or read back.
TEST_F(ConsumerGaps, AGapBelowWhatTheReplayReadBackNamesOnlyTheLiveEventsItDropped)
{
    const std::string sas = "5000000000000c08";
    for (long long n = 21; n <= 30; ++n) hand(readBack(sas, n));
    for (long long n = 11; n <= 15; ++n) hand(event(sas, n));
    EventConsumerPlugin::waitForHandling(nullptr);
    loglines::clear();
    hand(event(sas, 30, true, 11));
    EventConsumerPlugin::waitForHandling(nullptr);
    const std::vector<std::string> said = warningsWith("that a gap dropped are not given back");
    ASSERT_EQ(1u, said.size());
    EXPECT_NE(std::string::npos, said[0].find("the events 16 to 20 of " + sas)) << said[0];
}

// The history holds a start's replay up to 3000 when the live events from
// 1001 on that the controller's lane held behind it come, and the
// monitor's lane, held in a gap's mend, drops ten of them at its cap. Their
// mend cannot give them back (they lie below the history's newest): its
// Warning names them, and none the lane took.
TEST_F(ConsumerGaps, WhatTheMonitorsLaneDroppedBelowTheHistorysNewestIsNamed)
{
    const std::string sas = "5000000000000c09";
    hand(readBack(sas, 3000));
    EventConsumerPlugin::waitForHandling(nullptr);
    holdTheLaneOn(event(sas, 3001, true));
    const long long cap = static_cast<long long>(utils::CONTROLLER_EVENT_CAP);
    for (long long n = 1001; n < 1000 + cap + 10; ++n) hand(event(sas, n));
    loglines::clear();
    letTheLaneGo();
    EventConsumerPlugin::waitForHandling(nullptr);
    const std::vector<std::string> said = warningsWith("that a gap dropped are not given back");
    ASSERT_EQ(1u, said.size());
    EXPECT_NE(std::string::npos,
              said[0].find("the events " + std::to_string(1000 + cap) + " to " + std::to_string(1009 + cap) + " of " +
                           sas))
        << said[0];
}

// The history took every other live event from 1001 to 1199 after a
// start's replay had read 1300 back (the queue dropped those between): a
// gap from 1001 names each one it dropped, and none it kept, however many
// runs the kept ones make.
TEST_F(ConsumerGaps, AGapBelowManyRunsOfLateEventsNamesNoneTheHistoryKept)
{
    const std::string sas = "5000000000000c0a";
    hand(readBack(sas, 1300));
    for (long long n = 1001; n < 1200; n += 2) hand(event(sas, n));
    EventConsumerPlugin::waitForHandling(nullptr);
    loglines::clear();
    hand(event(sas, 1300, true, 1001));
    EventConsumerPlugin::waitForHandling(nullptr);
    const std::vector<std::string> said = warningsWith("that a gap dropped are not given back");
    ASSERT_EQ(100u, said.size()) << (said.empty() ? "" : said[0]);
    for (std::size_t k = 0; k < 99; ++k) {
        const std::string n = std::to_string(1002 + 2 * k);
        EXPECT_NE(std::string::npos, said[k].find("the events " + n + " to " + n + " of " + sas)) << said[k];
    }
    EXPECT_NE(std::string::npos, said[99].find("the events 1200 to 1299 of " + sas)) << said[99];
}

// The queue's gap names the runs it dropped (16 to 20) beside its first
// (11): the live events 11 to 15 its controller's lane still holds behind
// a start's replay (which read 21 to 30 back) are not named.
TEST_F(ConsumerGaps, AGapFromTheQueueNamesOnlyTheNumbersItDropped)
{
    const std::string sas = "5000000000000c0b";
    for (long long n = 21; n <= 30; ++n) hand(readBack(sas, n));
    EventConsumerPlugin::waitForHandling(nullptr);
    loglines::clear();
    json::Object end = event(sas, 30, true, 11);
    json::Array runs, run;
    run.Insert(json::Number(16));
    run.Insert(json::Number(20));
    runs.Insert(run);
    static_cast<json::Object&>(end["properties"])[EventHandlerPlugin::GAP_RUNS] = runs;
    hand(end);
    EventConsumerPlugin::waitForHandling(nullptr);
    const std::vector<std::string> said = warningsWith("that a gap dropped are not given back");
    ASSERT_EQ(1u, said.size());
    EXPECT_NE(std::string::npos, said[0].find("the events 16 to 20 of " + sas)) << said[0];
}

// The numbers the Warnings of the gaps' mends named as not given back, one
// entry for each time a number was named.
std::multiset<long long> namedAsNotGivenBack()
{
    static const std::regex run("the events ([0-9]+) to ([0-9]+) of ");
    std::multiset<long long> named;
    for (const std::string& line : warningsWith("that a gap dropped are not given back")) {
        std::smatch m;
        if (!std::regex_search(line, m, run)) continue;
        for (long long n = std::stoll(m[1]); n <= std::stoll(m[2]); ++n) named.insert(n);
    }
    return named;
}

class ConsumerGapsChild : public ConsumerGaps {};

// The history holds a start's replay up to 3000 when the monitor's lane,
// held in a gap's mend and full of late live events, drops a gap end from
// the queue that names the runs it dropped, 1501 to 1631 and 1635 to 2500:
// the live 1632 to 1634 between them come once the lane runs again. A
// second gap end from the queue names 2400 to 2500 again (their read-back
// copies, which the queue dropped too). Each dropped number is named once,
// and none that came.
TEST_F(ConsumerGapsChild, AQueueGapEndAFullLaneDroppedNamesItsRunsOnceAndNoneThatCame)
{
    ASSERT_EQ(3000u, launcher::Preferences::get_instance()->get_max_events_downloadable());
    const std::string sas = "5000000000000c0c";
    hand(readBack(sas, 3000));
    EventConsumerPlugin::waitForHandling(nullptr);
    holdTheLaneOn(event(sas, 3001, true));
    const long long cap = static_cast<long long>(utils::CONTROLLER_EVENT_CAP);
    for (long long n = 101; n < 100 + cap; ++n) hand(event(sas, n));
    const auto queueGapEnd = [&](long long first, const std::vector<std::pair<long long, long long>>& dropped) {
        json::Object end = event(sas, dropped.back().second, true, first);
        json::Array runs;
        for (const auto& d : dropped) {
            json::Array run;
            run.Insert(json::Number(static_cast<double>(d.first)));
            run.Insert(json::Number(static_cast<double>(d.second)));
            runs.Insert(run);
        }
        static_cast<json::Object&>(end["properties"])[EventHandlerPlugin::GAP_RUNS] = runs;
        return end;
    };
    loglines::clear();
    hand(queueGapEnd(1501, {{1501, 1631}, {1635, 2500}}));
    letTheLaneGo();
    EventConsumerPlugin::waitForHandling(nullptr);
    for (long long n = 1632; n <= 1634; ++n) hand(event(sas, n));
    hand(queueGapEnd(2400, {{2400, 2500}}));
    EventConsumerPlugin::waitForHandling(nullptr);

    const std::multiset<long long> named = namedAsNotGivenBack();
    for (long long n = 1632; n <= 1634; ++n) EXPECT_EQ(0u, named.count(n)) << n << " came, and was named";
    std::vector<long long> twice;
    for (long long n : named)
        if (named.count(n) > 1 && (twice.empty() || twice.back() != n)) twice.push_back(n);
    EXPECT_TRUE(twice.empty()) << twice.size() << " numbers named more than once, from " << twice.front();
    for (long long n = 1501; n <= 2500; ++n) {
        if (n >= 1632 && n <= 1634) continue;
        ASSERT_EQ(1u, named.count(n)) << n << " was dropped";
    }
}

TEST(ConsumerGapsWide, AQueueGapEndAFullLaneDroppedNamesItsRunsOnceAndNoneThatCame)
{
    // The child reads its settings from the folder it starts in, before
    // its own home is made: histories of 3,000 events, so that a gap's
    // Warning may reach a thousand numbers back.
    const self_process::Outcome child = self_process::runInOwnHome(
        "zaltra-wide-history", "ConsumerGapsChild.*", [](const std::string&) { return "max_events_download_count = 3000\n"; });
    ASSERT_FALSE(child.timedOut) << child.out;
    EXPECT_EQ(0, child.exitStatus) << child.out;
    EXPECT_NE(std::string::npos, child.out.find("[  PASSED  ] 1 test")) << child.out;
}

}  // namespace
