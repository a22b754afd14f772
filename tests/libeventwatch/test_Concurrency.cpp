// Event builders on several threads at once, while the text tables are
// unloaded and loaded again: each event keeps its own times and texts,
// and no table goes while a builder reads it (run under a thread
// sanitizer to see the last).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>

#include "../common/SelfProcess.h"
#include "../libsysbase/TimeZone.h"
#include "EventFixtures.h"
#include "TestHome.h"
#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/MonitorGen8JsonEvent.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libeventwatch/events/EventProducerPlugin.h"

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

// Runs in the child, with a burst starting at the third grouped event and
// ending after a gap of two seconds. Library A's callback starts a second
// burst while the first one's detector still runs, so it waits for that
// detector; meanwhile library B's callback starts a third burst and stores
// its own detector. When A goes on it must not replace B's detector.
TEST(BurstGroupingChild, ABurstStartedWhileAnotherLibraryWaitsForTheEarlierDetectorKeepsTheProcess)
{
    static _COMMAND_HELPER_INFO table = [] {
        _COMMAND_HELPER_INFO t{};
        t.updateFrequentUsedData = [](uint32_t, struct _QX_EVT_DETAIL*, const char*, const char*) { return 0; };
        t.updateCompleteControllerNode = [](uint32_t, const char*, const char*) { return 0; };
        return t;
    }();
    _QX_EVT_DETAIL record{};
    records::put(record.bytes, records::qx_evt_detail::code, 114);
    auto group = [&](std::uint32_t controller) {
        plugins::EventProducerPlugin::groupEvent("srv", controller, &record, &table);
    };
    auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    group(1);  // the first of controller 1
    group(2);  // the first of controller 2
    group(2);  // the third: the first burst's detector starts
    for (int i = 0; i < 8; ++i) {
        pause(300);
        group(2);
    }
    group(1);  // three seconds after its first: the counts start again
    std::thread a([&] {
        for (int i = 0; i < 3; ++i) group(2);  // the third joins the running detector
    });
    pause(400);
    std::thread b([&] {
        for (int i = 0; i < 3; ++i) group(2);  // the third stores a detector of its own
    });
    b.join();
    a.join();
    plugins::EventProducerPlugin::joinEndDetector();
    SUCCEED();
}

// Runs the child suite `suite` in a process of its own, from a home whose
// configuration starts a burst at the third grouped event and ends it after
// a gap of a second.
void runBurstChild(const std::string& suite)
{
    namespace fs = boost::filesystem;
    const fs::path home = fs::temp_directory_path() / fs::unique_path("zaltra-bursts-%%%%-%%%%");
    fs::create_directories(home / "bin");
    fs::create_directories(home / "data/conf");
    std::ofstream((home / "data/conf/Zaltra.conf").string())
        << "grp_evt_threshhold = 1\ngrp_evt_sleep_itr = 1\npd_evt_cnt_start_grp = 3\n";
    self_process::Launch launch;
    launch.arguments = {"--gtest_filter=" + suite + ".*"};
    launch.directory = (home / "bin").string();
    launch.mergeOutput = true;
    launch.limit = std::chrono::seconds(60);
    const self_process::Outcome child = self_process::run(launch);
    fs::remove_all(home);
    ASSERT_FALSE(child.timedOut) << child.out;
    EXPECT_EQ(0, child.exitStatus) << child.out;
    EXPECT_NE(std::string::npos, child.out.find("[  PASSED  ] 1 test")) << child.out;
}

TEST(BurstGrouping, ABurstStartedWhileAnotherLibraryWaitsForTheEarlierDetectorKeepsTheProcess)
{
    runBurstChild("BurstGroupingChild");
}

// Runs in the child, with a burst starting at the third grouped event and
// ending after a gap of a second. Controller 1 bursts, then controller 2
// at once; controller 1 is then held, so that the re-read that ends its
// burst waits. Controller 2's burst still ends: it is read whole again
// while controller 1 is held.
std::atomic<bool> gFirstHeld{false};
std::atomic<int> gSecondWholeReads{0};

TEST(BurstEndChild, AControllerHeldInItsBurstsEndHoldsUpNoOtherControllersEnd)
{
    static _COMMAND_HELPER_INFO table = [] {
        _COMMAND_HELPER_INFO t{};
        t.updateFrequentUsedData = [](uint32_t, struct _QX_EVT_DETAIL*, const char*, const char*) { return 0; };
        t.updateCompleteControllerNode = [](uint32_t controller, const char*, const char*) {
            if (controller == 2) ++gSecondWholeReads;
            while (controller == 1 && gFirstHeld) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 0;
        };
        return t;
    }();
    _QX_EVT_DETAIL record{};
    records::put(record.bytes, records::qx_evt_detail::code, 114);
    const auto group = [&](std::uint32_t controller) {
        plugins::EventProducerPlugin::groupEvent("srv", controller, &record, &table);
    };
    for (int i = 0; i < 3; ++i) group(1);  // the third starts controller 1's burst
    for (int i = 0; i < 3; ++i) group(2);  // past the start count: controller 2's burst
    const int atItsStart = gSecondWholeReads.load();
    gFirstHeld = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (gSecondWholeReads.load() == atItsStart && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(gSecondWholeReads.load(), atItsStart) << "controller 2 was not read again while controller 1 was held";
    gFirstHeld = false;
    plugins::EventProducerPlugin::joinEndDetector();
}

TEST(BurstGrouping, AControllerHeldInItsBurstsEndHoldsUpNoOtherControllersEnd)
{
    runBurstChild("BurstEndChild");
}

}  // namespace
