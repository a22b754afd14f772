// The controller list and the small lists of the host-bus adapters, asked
// for again through lighttpd over the default topology: no library command
// goes out while nothing changed, the same bytes come back while the clock
// shows the same second, the clock's next second shows in the next answer,
// and an event, a write and a schedule change show in the next list.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

using namespace jsonpath;

namespace {

const std::string CONTROLLERS = "/1.0/servers/0/controllers";
// The simulator's IT controller and first Gen8 controller.
const std::string IT = CONTROLLERS + "/gen7/2";
const std::string GEN8 = CONTROLLERS + "/gen8/0";
const char* const GEN8_AT = "5";

class KeptControllerList : public e2e::LoggedInTest<KeptControllerList> {
public:
    static constexpr const char* NAME = "keptcontrollerlist";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    static std::string list(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return r.body;
    }

    // The library commands sent since the trace was cleared.
    static std::vector<std::string> sent()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The Gen8 controller's entry of a controller list.
    static json::Object gen8Entry(const std::string& body)
    {
        e2e::Response r;
        r.body = body;
        const json::Object answer = e2e::bodyOf(r);
        for (std::size_t i = 0; i < size(answer, "values"); ++i) {
            const std::string at = "values." + std::to_string(i);
            if (str(answer, at + ".self.uri").find("/gen8/0") != std::string::npos)
                return static_cast<const json::Object&>(jsonpath::at(answer, at));
        }
        return json::Object();
    }
    // The host's time as the controller list shows it.
    static std::string shownTime(const std::string& body)
    {
        return str(gen8Entry(body), "properties.currentFWDateTime");
    }

    // The controller list read until `shows` holds for the Gen8 entry;
    // false when it did not within 10 s.
    static bool listShows(const std::function<bool(const json::Object&)>& shows)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const e2e::Response r = get(CONTROLLERS);
            if (r.status == 200 && shows(gen8Entry(r.body))) return true;
            usleep(50 * 1000);
        }
        return false;
    }
};

TEST_F(KeptControllerList, AWarmListSendsNoLibraryCommandAndRepeatsItselfWithinTheSecondItShows)
{
    // The shipped controllers' running operations report on their own, and
    // every event has the lists after it built again and some records read
    // again: the events wait from before the warm lists until the last
    // list was read, so that nothing but the lists themselves may send.
    const HeldEvents events;
    ASSERT_TRUE(events.held);

    // The controller list's own commands are the command-layer suite's.
    const std::string groups = IT + "/driveGroups";
    list(groups);
    list(groups);
    sim("trace clear");
    list(groups);
    list(groups);
    EXPECT_EQ(sent(), std::vector<std::string>{});
    // The IT controller has no virtual drives: its list is empty, and asked
    // again it sends nothing.
    get(IT + "/virtualDrives");
    sim("trace clear");
    const e2e::Response empty = get(IT + "/virtualDrives");
    EXPECT_EQ(empty.status, 200) << empty.body;
    EXPECT_EQ(sent(), std::vector<std::string>{});

    // Two lists built while the host's clock read one second are the same
    // bytes, whichever of their entries and members show the clock; a turn
    // of the second while the pair was asked for has it asked again.
    bool paired = false;
    for (int attempt = 0; attempt < 20 && !paired; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string first = list(CONTROLLERS);
        const std::string second = list(CONTROLLERS);
        if (std::time(nullptr) != before) continue;
        ASSERT_FALSE(shownTime(first).empty());
        paired = true;
        EXPECT_EQ(second, first);
    }
    EXPECT_TRUE(paired);
}

TEST_F(KeptControllerList, TheNextSecondOfTheClockShowsInTheNextList)
{
    list(CONTROLLERS);
    const std::string kept = list(CONTROLLERS);
    const std::string shown = shownTime(kept);
    ASSERT_FALSE(shown.empty());
    // More than a second later the clock reads another second, whatever
    // the machine's load.
    usleep(1100 * 1000);
    const std::string later = list(CONTROLLERS);
    EXPECT_NE(shownTime(later), shown);
    EXPECT_NE(later, kept);
}

TEST_F(KeptControllerList, AnEventAWriteAndAScheduleChangeShowInTheNextList)
{
    const auto pinned = [](const json::Object& entry) {
        return static_cast<const json::Boolean&>(at(entry, "properties.adapterStatus.isCacheIsPinned")).Value();
    };
    list(CONTROLLERS);
    ASSERT_FALSE(pinned(gen8Entry(list(CONTROLLERS))));
    // The controller's record read again once its event came.
    ASSERT_EQ(sim(std::string("patch ") + GEN8_AT + " ctrl QX8_CTRL_DYNAMIC_INFO cachePinned=1"), "ok");
    ASSERT_EQ(sim(std::string("event ") + GEN8_AT + " 14").rfind("ok", 0), 0u);
    EXPECT_TRUE(listShows([&](const json::Object& e) { return pinned(e); }));
    sim(std::string("patch ") + GEN8_AT + " ctrl clear");
    ASSERT_EQ(sim(std::string("event ") + GEN8_AT + " 14").rfind("ok", 0), 0u);
    EXPECT_TRUE(listShows([&](const json::Object& e) { return !pinned(e); }));

    // The patrol read's schedule, written through the server: the list
    // that follows the write's answer shows it, whichever way it went.
    const auto mode = [](const json::Object& entry) { return str(entry, "properties.schedule.patrolRead.mode"); };
    list(CONTROLLERS);
    const std::string was = mode(gen8Entry(list(CONTROLLERS)));
    ASSERT_FALSE(was.empty());
    const std::string next = was == "ENABLED" ? "disabled" : "enabled";
    const e2e::Response r =
        rig->request("POST", rig->uriPrefix() + GEN8 + "/operations/PATROL-READ",
                     R"({"action": "SCHEDULE", "parameters": {"mode": ")" + next + R"("}})", {*admin});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(mode(gen8Entry(list(CONTROLLERS))), was);
}

}  // namespace
