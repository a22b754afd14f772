// Event builders on several threads at once, while the text tables are
// unloaded and loaded again: each event keeps its own times and texts,
// and no table goes while a builder reads it (run under a thread
// sanitizer to see the last).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../libsysbase/TimeZone.h"
#include "EventFixtures.h"
#include "TestHome.h"
#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/MonitorGen8JsonEvent.h"
#include "libeventwatch/MonitorJsonEvent.h"

using fixtures::Gen7Record;
using fixtures::Gen8Event;
using plugins::AlertSpecification;

namespace {

TEST(EventConcurrency, BuildersOnManyThreadsKeepTheirOwnTimesWhileTablesComeAndGo)
{
    testing_zone::TimeZone zone("UTC0");
    testhome::write("data/conf/languages/en-US/qx_events_spec.ini", "1 = At {1}\n");
    testhome::write("data/conf/monitor/eventcode.ini", "1 = TIME\n");
    AlertSpecification* tables = AlertSpecification::get_instance();

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            tables->loadAlertParamLoc();
            tables->loadEventSpecification();
            tables->loadEventCode();
            tables->unloadAlertSpecification();
        }
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> builders;
    for (int t = 0; t < 6; ++t)
        builders.emplace_back([t, &wrong] {
            for (int i = 0; i < 150; ++i) {
                const int hour = (t * 7 + i) % 24;
                Gen7Record record(19, 1);
                record.u32(0, static_cast<std::uint32_t>(hour) * 3600).u32(4, t);
                records::put(record.record.bytes, records::qx_evt_detail::timeStamp, hour * 60);
                _VX_EVENT_DETAIL_T event{};
                std::memcpy(event.bytes + records::vx_event_detail::DETAIL_OFFSET, record.record.bytes, 256);
                json::Object properties;
                plugins::MonitorJsonEvent::get_instance()->getMonitorJsonEvent(event, false, properties, nullptr, {},
                                                                               "srv", true);
                const std::string when = "2000-1-1T" + std::to_string(hour) + ":0:0";
                const std::string at = "2000-1-1T0:" + std::to_string(hour) + ":0";
                const json::Array& parameters = properties["parameters"];
                if (static_cast<const json::String&>(parameters[0]).Value() != when ||
                    static_cast<const json::String&>(properties["dateTime"]).Value() != at)
                    ++wrong;
                const std::string message = static_cast<const json::String&>(properties["message"]).Value();
                if (message != "At " + when && message != "1") ++wrong;

                Gen8Event gen8(57);
                gen8.u64(0, static_cast<std::uint64_t>(hour) * 3600);
                json::Object newer;
                plugins::MonitorGen8JsonEvent::get_instance()->getMonitorGen8JsonEvent(
                    0, gen8.wrapper(), false, newer, nullptr, {}, "srv", true);
                const json::Array& times = newer["parameters"];
                if (static_cast<const json::String&>(times[1]).Value() != "1970-1-1T" + std::to_string(hour) + ":0:0")
                    ++wrong;
            }
        });
    for (std::thread& builder : builders) builder.join();
    stop = true;
    churn.join();
    tables->unloadAlertSpecification();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
