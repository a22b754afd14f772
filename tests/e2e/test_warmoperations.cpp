// The operations lists of the older controllers once warm, through
// lighttpd over the default topology, counted in the simulator's trace:
// the RAID controller's and every adapter's list sends only its live
// looks (what a virtual drive's first blocks hold, the controller's
// clock), each once, and answers as the cold list did; which drives make
// up which logical drives goes with a configuration change and stays kept
// through the progress of a running operation, as do the controller's
// patrol-read properties, profiles, lanes and SSD-cache list, each read
// again after an event that marks what it tells of; an operation started,
// a drive made a spare and a patrol-read schedule set show in the next list.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/common/SimControl.h"

namespace {

const std::string CONTROLLERS = "/1.0/servers/0/controllers/";
const std::string QX = CONTROLLERS + "gen7/0";
// The clock's read (the controller's current time).
const char* const CLOCK_READ = "opcode=0x01080101";

struct Sent {
    std::vector<std::string> others;  // anything but a live look
    int blockReads = 0;               // SCSI reads of a drive's blocks
    int clockReads = 0;
    int configurationReads = 0;  // the drives' logical drives, the logical drives' drives
};

class WarmOperations : public e2e::LoggedInTest<WarmOperations> {
public:
    static constexpr const char* NAME = "warmoperations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
        // The monitor's poll that answers an event has the command layer take
        // its breathing time for the controller, whose reads would fall into
        // the windows these tests count: the poll groups events over a gap
        // longer than any of these tests, within a time in hand longer still
        // (a gap past the time in hand would answer each event at once).
        options.config.push_back("event_grouping_time_gap = 300");
        options.config.push_back("max_event_response_time = 600");
    }

protected:
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    static e2e::Response post(const std::string& path, const std::string& body)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {*admin});
    }
    static std::string list(const std::string& controller)
    {
        const e2e::Response r = get(controller + "/operations");
        EXPECT_EQ(r.status, 200) << controller << " " << r.body.substr(0, 300);
        return r.body;
    }

    // The library commands sent since the trace was cleared, by kind.
    static Sent sent()
    {
        std::ifstream in(*folder + "/trace.txt");
        Sent out;
        for (std::string line; std::getline(in, line);) {
            if (line.find(" 6/0 ") != std::string::npos)
                ++out.blockReads;
            else if (line.find(CLOCK_READ) != std::string::npos)
                ++out.clockReads;
            else if (line.find(" 2/16 ") != std::string::npos || line.find(" 3/11 ") != std::string::npos) {
                ++out.configurationReads;
                out.others.push_back(line);
            } else
                out.others.push_back(line);
        }
        return out;
    }

    // A list read with the trace cleared before: what it sent is `lines`.
    static std::string warmList(const std::string& controller, Sent& lines)
    {
        sim("trace clear");
        const std::string body = list(controller);
        lines = sent();
        return body;
    }

    // The answer with the controller's clock, which moves, left out.
    static std::string withoutClock(const std::string& body)
    {
        static const std::regex clock("\"currentFWDateTime\" : \"[^\"]*\"");
        return std::regex_replace(body, clock, "\"currentFWDateTime\" : \"\"");
    }

    // Warm lists of the QX controller until the progress that `operation`'s
    // descriptor shows (once past 0 %) has moved from the events, or 10 s;
    // `lines` holds what the last list sent.
    static bool followsProgress(const std::string& operation, Sent& lines)
    {
        std::string first;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            usleep(300 * 1000);
            const nlohmann::json later = descriptor(warmList(QX, lines), operation);
            if (later.is_null() || !later["properties"].contains("progress")) continue;
            const std::string shown = later["properties"]["progress"].dump();
            if (first.empty())
                first = shown;
            else if (shown != first)
                return true;
        }
        return false;
    }

    // The descriptor of the list whose "self" ends in `operation` (below the
    // controller), or null.
    static nlohmann::json descriptor(const std::string& body, const std::string& operation)
    {
        const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
        if (answer.is_discarded() || !answer.contains("values")) return nullptr;
        for (const nlohmann::json& value : answer["values"]) {
            const std::string uri = value["self"].value("uri", "");
            if (uri.size() >= operation.size() &&
                uri.compare(uri.size() - operation.size(), operation.size(), operation) == 0)
                return value;
        }
        return nullptr;
    }
};

TEST_F(WarmOperations, AWarmListSendsOnlyItsLiveLooksEachOnceAndAnswersAsTheColdOne)
{
    const struct {
        const char* controller;
        int maxBlockReads;  // one look at each drive that may hold a system
        bool clock;         // the schedules' descriptors show the clock
    } cases[] = {
        // Nine virtual drives (one of them the enhanced drive 7), the GPT
        // drive's look reading its header and entries too.
        {"gen7/0", 11, true}, {"gen7/1", 1, false},  // the software-RAID controller's one drive
        {"gen7/2", 1, false},                        // the IT adapter's JBOD drive
        {"gen7/3", 1, false},                        // the IR3 adapter's one drive
        {"gen7/4", 0, false},
    };
    // The shipped controllers' running operations report on their own, and
    // an event has some reads sent again: the events wait while the lists
    // are read, so that nothing but the lists themselves may send.
    const HeldEvents events;
    ASSERT_TRUE(events.held);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        const std::string controller = CONTROLLERS + c.controller;
        const std::string cold = list(controller);
        Sent lines;
        const std::string warm = warmList(controller, lines);
        EXPECT_EQ(lines.others, std::vector<std::string>{});
        EXPECT_LE(lines.blockReads, c.maxBlockReads);
        EXPECT_EQ(lines.clockReads, c.clock ? 1 : 0);
        EXPECT_EQ(withoutClock(warm), withoutClock(cold));
    }
}

TEST_F(WarmOperations, AConfigurationChangeHasTheKeptConfigurationReadAgain)
{
    const std::string before = list(QX);
    Sent lines;
    // Which drives make up which logical drives is read again after the
    // configuration's event, and kept again.
    ASSERT_EQ(sim("event 0 231").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    sim("trace clear");
    const std::string after = list(QX);
    const bool readAgain = sent().configurationReads > 0;
    EXPECT_TRUE(readAgain);
    EXPECT_EQ(withoutClock(after), withoutClock(before));
    const HeldEvents events;
    ASSERT_TRUE(events.held);
    warmList(QX, lines);
    EXPECT_EQ(lines.others, std::vector<std::string>{});
}

TEST_F(WarmOperations, AnOperationStartedAndADriveMadeASpareShowInTheNextList)
{
    const std::string check = "/virtualDrives/0/operations/CONSISTENCY-CHECK";
    const std::string spare = "/physicalDevices/33/operations/SPARE";
    const std::string before = list(QX);
    list(QX);
    ASSERT_FALSE(descriptor(before, check).is_null());
    EXPECT_NE(descriptor(before, check)["properties"].value("state", ""), "ONGOING");

    // The check runs: the next list shows it ongoing, and the lists after
    // it follow its progress (shown once past 0 %) from the events.
    const e2e::Response started = post(QX + "/virtualdrives/0/operations/CONSISTENCY-CHECK", R"({"action": "START"})");
    ASSERT_EQ(started.status, 200) << started.body;
    const nlohmann::json running = descriptor(list(QX), check);
    ASSERT_FALSE(running.is_null());
    EXPECT_EQ(running["properties"].value("state", ""), "ONGOING");
    Sent lines;
    EXPECT_TRUE(followsProgress(check, lines));
    EXPECT_EQ(lines.configurationReads, 0);
    ASSERT_EQ(post(QX + "/virtualdrives/0/operations/CONSISTENCY-CHECK", R"({"action": "STOP"})").status, 200);

    // A free drive made a global spare is offered its removal next.
    const std::string withCheck = list(QX);
    const nlohmann::json free = descriptor(withCheck, spare);
    ASSERT_FALSE(free.is_null());
    const e2e::Response made = post(QX + "/physicalDevices/33/operations/SPARE",
                                    R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    ASSERT_EQ(made.status, 200) << made.body;
    const nlohmann::json spared = descriptor(list(QX), spare);
    ASSERT_FALSE(spared.is_null());
    EXPECT_NE(spared["properties"]["isAllowed"], free["properties"]["isAllowed"]) << spared.dump();
    const e2e::Response removed = post(QX + "/physicalDevices/33/operations/SPARE",
                                       R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(descriptor(list(QX), spare), free);
}

// While a check runs and its progress events arrive, the controller's reads
// that no progress changes (its patrol-read properties, profiles, lanes and
// SSD-cache list) stay kept, and the adapters' lists send nothing new; the events that mark what they tell of have
// them read again, an event without a row of the table all of them, and a
// patrol-read schedule set through the server shows in the next list.
TEST_F(WarmOperations, ARunningChecksProgressLeavesTheControllersReadsKept)
{
    const std::string check = "/virtualDrives/0/operations/CONSISTENCY-CHECK";
    const std::string patrol = "/operations/PATROL-READ";
    const char* const adapters[] = {"gen7/1", "gen7/2", "gen7/3", "gen7/4"};
    // The adapters' lists are kept before the check starts.
    for (const char* adapter : adapters) list(CONTROLLERS + adapter);
    ASSERT_EQ(post(QX + "/virtualdrives/0/operations/CONSISTENCY-CHECK", R"({"action": "START"})").status, 200);
    Sent lines;
    EXPECT_TRUE(followsProgress(check, lines));
    // A list that follows a progress event of the check sends only its live
    // looks; the check's next progress waits until it was read.
    ASSERT_EQ(sim("event 0 65").rfind("ok", 0), 0u);
    sim("settle");
    {
        const HeldEvents events;
        ASSERT_TRUE(events.held);
        warmList(QX, lines);
    }
    EXPECT_EQ(lines.others, std::vector<std::string>{});
    // The adapters' lists are not moved by another controller's progress,
    // which goes on while they are read.
    for (const char* adapter : adapters) {
        Sent adapterLines;
        warmList(CONTROLLERS + adapter, adapterLines);
        EXPECT_EQ(adapterLines.others, std::vector<std::string>{}) << adapter;
    }

    const std::string PATROL_PROPERTIES = "opcode=0x01070200", PROFILES = "opcode=0x011c0300",
                      LANES = "opcode=0x0c010000", SSD_CACHE = "opcode=0x03100200";
    const struct {
        const char* event;
        std::vector<std::string> readAgain;
    } cases[] = {
        // An SSD-cache logical drive came (the allowed configurations changed too).
        {"443", {SSD_CACHE, PROFILES}},
        {"304", {PATROL_PROPERTIES}},        // the patrol-read properties changed
        {"519", {PROFILES, SSD_CACHE}},      // the personality changed, and the configuration with it
        {"164", {PROFILES, LANES}},          // a phy changed (the controller's record too)
        {"1", {PATROL_PROPERTIES, PROFILES, LANES, SSD_CACHE}},  // no row: anything may have changed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_EQ(sim(std::string("event 0 ") + c.event).rfind("ok", 0), 0u);
        sim("settle");
        sim("trace clear");
        list(QX);
        std::string sentLines;
        for (const std::string& line : sent().others) sentLines += line + "\n";
        for (const std::string& read : {PATROL_PROPERTIES, PROFILES, LANES, SSD_CACHE}) {
            const bool expected = std::find(c.readAgain.begin(), c.readAgain.end(), read) != c.readAgain.end();
            EXPECT_EQ(sentLines.find(read) != std::string::npos, expected) << read << "\n" << sentLines;
        }
    }

    // A patrol-read mode set through the server shows in the next list,
    // while the check's progress goes on.
    const nlohmann::json allowed = descriptor(list(QX), patrol);
    ASSERT_FALSE(allowed.is_null());
    ASSERT_EQ(post(QX + patrol, R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})").status, 200);
    const nlohmann::json disabled = descriptor(list(QX), patrol);
    ASSERT_FALSE(disabled.is_null());
    EXPECT_NE(disabled["properties"]["isAllowed"], allowed["properties"]["isAllowed"]) << disabled.dump();
    ASSERT_EQ(post(QX + patrol, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})").status, 200);
    EXPECT_EQ(descriptor(list(QX), patrol)["properties"]["isAllowed"], allowed["properties"]["isAllowed"]);

    ASSERT_EQ(post(QX + "/virtualdrives/0/operations/CONSISTENCY-CHECK", R"({"action": "STOP"})").status, 200);
}

}  // namespace
