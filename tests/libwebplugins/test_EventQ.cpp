#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EventHubState.h"
#include "libfcgicmd/SessionID.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libwebplugins/framework/PluginManager.h"

using plugins::EventHandlerPlugin;
using plugins::EventQ;
using plugins::TovrinEvent;
namespace JC = constants::JsonConstants;

namespace {

class EventQueue : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() { clearEventHub(); }

    static json::Object event(int typeId)
    {
        json::Object object;
        object["typeId"] = typeId;
        return object;
    }

    static void publish(int count)
    {
        for (int i = 0; i < count; ++i) EventQ::get_instance()->addEvent(event(20000 + i));
    }

    static std::vector<std::uint64_t> queuedNumbers()
    {
        EventQ* queue = EventQ::get_instance();
        utils::Lock lock(&queue->m_Mutex, false);
        std::vector<std::uint64_t> numbers;
        for (TovrinEvent* queued : queue->m_Events) numbers.push_back(queued->getEventSequenceNumber());
        return numbers;
    }

    static void setMark(const http::SessionID& client, unsigned long mark)
    {
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        EventHandlerPlugin::m_ClientProcessedEvents()[client] = mark;
    }

    static unsigned long markOf(const http::SessionID& client)
    {
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        return EventHandlerPlugin::m_ClientProcessedEvents().at(client);
    }
};

TEST_F(EventQueue, WithoutClientsEventsAreNotQueuedAndUseNoSequenceNumber)
{
    const std::uint64_t before = TovrinEvent::getLastEventSequenceNumber();
    publish(3);
    EXPECT_TRUE(queuedNumbers().empty());
    EXPECT_EQ(before, TovrinEvent::getLastEventSequenceNumber());

    EventHandlerPlugin::addUserToClientMap(http::SessionID());
    publish(1);
    EXPECT_EQ(std::vector<std::uint64_t>{before + 1}, queuedNumbers());
}

TEST_F(EventQueue, QueuedEventWrapsThePublishedObjectAsItsOnlyMember)
{
    EventHandlerPlugin::addUserToClientMap(http::SessionID());
    EventQ::get_instance()->addEvent(event(20011));

    EventQ* queue = EventQ::get_instance();
    utils::Lock lock(&queue->m_Mutex, false);
    ASSERT_EQ(1u, queue->m_Events.size());
    json::Object stored = *queue->m_Events.front();
    ASSERT_EQ(1u, stored.Size());
    EXPECT_EQ(event(20011), static_cast<json::Object&>(stored["event"]));
}

TEST_F(EventQueue, FullQueueDropsItsOldestEventAndKeepsTheThreshold)
{
    const unsigned int threshold = 2048;  // the built-in "event_queue_size_threshold"
    EventHandlerPlugin::addUserToClientMap(http::SessionID());
    publish(threshold);
    const std::vector<std::uint64_t> full = queuedNumbers();
    ASSERT_EQ(threshold, full.size());

    publish(1);
    const std::vector<std::uint64_t> after = queuedNumbers();
    ASSERT_EQ(threshold, after.size());
    EXPECT_EQ(full[1], after.front());
    EXPECT_EQ(full.back() + 1, after.back());
}

// The monitor misses nothing of a burst: an event it has not taken stays,
// the queue growing past the threshold meanwhile, while a client that
// stopped polling still loses the oldest, once the monitor has taken them;
// for a monitor that no longer polls the queue holds four thresholds at
// most.
TEST_F(EventQueue, TheMonitorsUntakenEventsStayPastTheThresholdUpToItsHold)
{
    const unsigned int threshold = 2048;  // the built-in "event_queue_size_threshold"
    const http::SessionID monitor = launcher::PluginManager::get_instance()->getSpecialSessionID();
    const http::SessionID idle("a client that stopped polling");
    ASSERT_NE(monitor, idle);
    EventHandlerPlugin::addUserToClientMap(monitor);
    EventHandlerPlugin::addUserToClientMap(idle);
    EventHandlerPlugin::monitorPolls = true;
    const std::uint64_t before = TovrinEvent::getLastEventSequenceNumber();

    publish(threshold + 100);
    std::vector<std::uint64_t> queued = queuedNumbers();
    ASSERT_EQ(threshold + 100, queued.size());
    EXPECT_EQ(before + 1, queued.front());

    // The monitor takes them: what the queue held past the threshold goes,
    // the oldest first, and then one for each new event as before.
    setMark(monitor, before + threshold + 100);
    EventQ::get_instance()->cleanup();
    queued = queuedNumbers();
    ASSERT_EQ(threshold, queued.size());
    EXPECT_EQ(before + 101, queued.front());
    publish(1);
    queued = queuedNumbers();
    ASSERT_EQ(threshold, queued.size());
    EXPECT_EQ(before + 102, queued.front());
    EXPECT_EQ(before + threshold + 101, queued.back());

    // The monitor takes no more.
    publish(EventQ::MONITOR_HOLD_FACTOR * threshold);
    queued = queuedNumbers();
    ASSERT_EQ(EventQ::MONITOR_HOLD_FACTOR * threshold, queued.size());
    EXPECT_EQ(before + threshold + 101 + EventQ::MONITOR_HOLD_FACTOR * threshold, queued.back());
}

// An older controller's events run past the hold of a monitor that takes
// no more: the end handed on for what the queue dropped of it reaches the
// furthest number a drop stands for (a lane's gap end its own) and carries
// the lowest first, where every drop tells it (a lane's gap end by its own
// first). A number below the reach counts as the controller's numbers
// beginning again only where no dropped gap end stands for it: the end
// then is the new numbers'.
TEST_F(EventQueue, AGapDroppedFromTheMonitorReachesItsFurthestNumberFromItsLowestFirst)
{
    const http::SessionID monitor = launcher::PluginManager::get_instance()->getSpecialSessionID();
    const std::size_t hold = EventQ::MONITOR_HOLD_FACTOR * 2048;  // the built-in "event_queue_size_threshold"
    struct Drop {
        long long number;
        bool gapEnd;
        long long gapFirst;  // a gap end's first, or -1 for none
        bool readBack = false;  // read back from the log by a start's replay
    };
    const auto older = [](const Drop& drop) {
        json::Object properties;
        properties["_generation_"] = "7";
        properties["systemId"] = "0";
        properties["controllerId"] = 1;
        properties["sequenceNumber"] = drop.number;
        properties["sasAddress"] = "5000000000000002";
        properties[EventHandlerPlugin::CONTROLLER_KIND] = "QXH";
        if (drop.gapEnd) properties[EventHandlerPlugin::GAP_END] = true;
        if (drop.gapFirst >= 0) properties[EventHandlerPlugin::GAP_FIRST] = drop.gapFirst;
        if (drop.readBack) properties[JC::IS_DURING_BOOT] = true;
        json::Object published;
        published["properties"] = properties;
        return published;
    };
    const auto events = [](long long from, long long to) {
        std::vector<Drop> drops;
        for (long long n = from; n <= to; ++n) drops.push_back({n, false, -1});
        return drops;
    };
    const auto readBack = [&events](long long from, long long to) {
        std::vector<Drop> drops = events(from, to);
        for (Drop& drop : drops) drop.readBack = true;
        return drops;
    };
    const auto with = [](std::vector<Drop> drops, const std::vector<Drop>& more) {
        drops.insert(drops.end(), more.begin(), more.end());
        return drops;
    };
    const struct {
        const char* what;
        std::vector<Drop> dropped;
        long long reach;
        long long first;  // -1: the end names none
        std::vector<std::pair<long long, long long>> runs;  // the numbers the drops stand for
    } cases[] = {
        {"events as raised", events(100, 109), 109, 100, {{100, 109}}},
        {"a lane's gap end among them", with(with(events(100, 102), {{103, true, 50}}), events(104, 109)), 109, 50,
         {{50, 109}}},
        {"a lane's gap end that names no first", with(with(events(100, 102), {{103, true, -1}}), events(104, 109)),
         109, -1, {{100, 109}}},
        {"events below a lane's gap end that stands for them", with({{4000, true, 2043}}, events(2043, 2050)), 4000,
         2043, {{2043, 4000}}},
        {"numbers that began again", with(events(100, 105), events(3, 6)), 6, 3, {{3, 6}}},
        // A start's replay read its window from the log ahead of the live
        // events its controller's lane held, which lie below it.
        {"live events below what the replay read back", with(readBack(2657, 2703), events(1001, 1010)), 2703, 1001,
         {{1001, 1010}, {2657, 2703}}},
        {"numbers that began again after what the replay read back",
         with(with(readBack(2657, 2703), events(2704, 2710)), events(3, 6)), 6, 3, {{3, 6}}},
    };
    // The same before the monitor's first poll, when the queue holds
    // nothing past the threshold for it: what it drops is the monitor's.
    for (const bool polls : {true, false})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (polls ? "" : ", before the monitor's first poll"));
        reset();
        EventHandlerPlugin::addUserToClientMap(monitor);
        EventHandlerPlugin::monitorPolls = polls;
        EventQ* queue = EventQ::get_instance();
        std::vector<std::shared_ptr<const json::Object>> ends;
        {
            utils::Lock lock(&queue->m_Mutex, false);
            queue->takeMonitorGaps(ends);
        }
        // The drops are the oldest, followed by as many events as the hold.
        for (const Drop& drop : c.dropped) queue->addEvent(older(drop));
        publish(int(hold));
        ends.clear();
        {
            utils::Lock lock(&queue->m_Mutex, false);
            queue->takeMonitorGaps(ends);
        }
        ASSERT_EQ(1u, ends.size());
        json::Object end = *ends[0];
        json::Object& properties = static_cast<json::Object&>(static_cast<json::Object&>(end["event"])["properties"]);
        EXPECT_EQ(double(c.reach), static_cast<const json::Number&>(properties["sequenceNumber"]).Value());
        EXPECT_TRUE(properties.Has(EventHandlerPlugin::GAP_END));
        std::vector<std::pair<long long, long long>> runs;
        for (const json::UnknownElement& run : static_cast<const json::Array&>(properties[EventHandlerPlugin::GAP_RUNS])) {
            const json::Array& ends = run;
            runs.emplace_back(static_cast<long long>(static_cast<const json::Number&>(ends[0]).Value()),
                              static_cast<long long>(static_cast<const json::Number&>(ends[1]).Value()));
        }
        EXPECT_EQ(c.runs, runs);
        if (c.first < 0) {
            EXPECT_FALSE(properties.Has(EventHandlerPlugin::GAP_FIRST));
            continue;
        }
        ASSERT_TRUE(properties.Has(EventHandlerPlugin::GAP_FIRST));
        EXPECT_EQ(double(c.first), static_cast<const json::Number&>(properties[EventHandlerPlugin::GAP_FIRST]).Value());
    }
}

TEST_F(EventQueue, CleanupDropsWhatEveryClientHasReceived)
{
    struct Case {
        const char* name;
        unsigned long firstMark, secondMark;  // relative to the number before the 1st event
        std::uint64_t expectedFront;          // 0: queue empty afterwards
    };
    // The queue holds events 5 to 30 before each clean-up.
    const Case cases[] = {
        {"marks 10 and 25 drop 5 to 10", 10, 25, 11},
        {"marks 3 and 25 drop nothing", 3, 25, 5},
        {"marks both at the newest drop all", 30, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const http::SessionID first, second;
        EventHandlerPlugin::addUserToClientMap(first);
        EventHandlerPlugin::addUserToClientMap(second);
        const std::uint64_t base = TovrinEvent::getLastEventSequenceNumber();
        publish(30);
        setMark(first, base + 4);
        setMark(second, base + 4);
        EventQ::get_instance()->cleanup();
        ASSERT_EQ(base + 5, queuedNumbers().front());

        setMark(first, base + c.firstMark);
        setMark(second, base + c.secondMark);
        EventQ::get_instance()->cleanup();
        const std::vector<std::uint64_t> left = queuedNumbers();
        if (c.expectedFront == 0) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_FALSE(left.empty());
            EXPECT_EQ(base + c.expectedFront, left.front());
            EXPECT_EQ(base + 30, left.back());
        }
    }
}

TEST_F(EventQueue, CleanupWithoutClientsEmptiesTheQueue)
{
    const http::SessionID client;
    EventHandlerPlugin::addUserToClientMap(client);
    publish(100);
    {
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        EventHandlerPlugin::m_ClientProcessedEvents().clear();
    }
    EventQ::get_instance()->cleanup();
    EXPECT_TRUE(queuedNumbers().empty());
}

TEST_F(EventQueue, NewClientStartsAfterTheNewestQueuedEventAndKeepsItsMark)
{
    const http::SessionID early, late;
    EventHandlerPlugin::addUserToClientMap(early);
    EXPECT_EQ(0u, markOf(early));

    publish(5);
    EventHandlerPlugin::addUserToClientMap(late);
    EXPECT_EQ(queuedNumbers().back(), markOf(late));

    publish(2);
    EventHandlerPlugin::addUserToClientMap(late);
    EventHandlerPlugin::addUserToClientMap(early);
    EXPECT_EQ(queuedNumbers().back() - 2, markOf(late));
    EXPECT_EQ(0u, markOf(early));
    EXPECT_EQ(2, EventHandlerPlugin::getClientCount());
    EXPECT_EQ(0u, EventHandlerPlugin::getMaxProcessedEventId());
}

TEST_F(EventQueue, ShutdownSetsTheTerminateFlagAndWakesWaiters)
{
    EventQ* queue = EventQ::get_instance();
    bool woken = false;
    std::thread waiter([&] {
        utils::Lock lock(&queue->m_Mutex, false);
        while (!queue->m_Terminate) {
            if (!queue->m_NewEventCondition.timed_wait(&lock, 10)) break;
        }
        woken = queue->m_Terminate;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue->shutdown();
    waiter.join();
    EXPECT_TRUE(woken);
    utils::Lock lock(&queue->m_Mutex, false);
    queue->m_Terminate = false;
}

}  // namespace
