// Events beside a held or slow controller, through lighttpd: the
// events of the other controllers, of both generations, reach the poll as
// soon as they come while the held controller's own event still waits in
// its library, and that event follows once it answers. A read that the
// controller refuses (the PCI OEM record of a host-bus adapter) is sent
// once, not at every event of it, and again once the controller has
// changed.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

class HeldControllerEvents : public e2e::LoggedInTest<HeldControllerEvents> {
public:
    static constexpr const char* NAME = "heldcontrollerevents";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
        options.config.push_back("event_grouping_time_gap = 0");
        options.config.push_back("max_event_response_time = 2");
    }

protected:
    using Raised = e2e::RaisedEvent;
    using Arrivals = e2e::EventArrivals;
    static Raised raise(const std::string& at, const std::string& named, const std::string& code)
    {
        return e2e::raiseEvent(*folder + "/control", at, named, code);
    }
    static void poll(e2e::EventClient& client, const std::vector<Raised>& wanted, Arrivals& came,
                     std::chrono::seconds limit)
    {
        e2e::pollUntilCame(*rig, client, wanted, came, limit);
    }

    // The PCI OEM record reads the trace shows for a library's controller.
    static int oemReads(const std::string& library)
    {
        std::ifstream in(*folder + "/trace.txt");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(library + " ", 0) == 0 && line.find("opcode=0x010e0400") != std::string::npos) ++n;
        return n;
    }
};

struct HeldCase {
    const char* name;
    const char* at;    // the simulator's position of the held or slow controller
    const char* slow;  // the control line that makes it so
    const char* undo;  // and the one that lets it go
    const char* own;   // the controller as events name it
    bool held;         // whether its calls wait until the undo
    // Its event: one for whose handling the server reads the controller
    // again, whatever it kept of it (an older controller's reset; a Gen8
    // controller's start in safe mode, for which the command layer first
    // has the library refresh what it keeps).
    const char* code;
    const char* gen8At;     // the Gen8 controller whose events pass meanwhile
    const char* gen8Named;  // as events name it
};

TEST_F(HeldControllerEvents, OtherControllersEventsReachThePollWhileOneControllersEventWaitsInItsLibrary)
{
    const HeldCase cases[] = {
        {"the IT controller held", "2", "hold 2", "release 2", "gen7/2", true, "452", "5", "gen8/0"},
        {"the software-RAID controller held", "1", "hold 1", "release 1", "gen7/1", true, "452", "5", "gen8/0"},
        {"the IR controller held", "3", "hold 3", "release 3", "gen7/3", true, "452", "5", "gen8/0"},
        {"the IT controller at 2 s a command", "2", "latency 2000000 2", "latency 0 2", "gen7/2", false, "452", "5",
         "gen8/0"},
        {"the first Gen8 controller held", "5", "hold 5", "release 5", "gen8/0", true, "56", "6", "gen8/1"},
    };
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        struct Undo {
            const char* line;
            ~Undo() { sim(line); }
        } undo{c.undo};
        ASSERT_EQ(sim(c.slow), "ok");
        const Raised own = raise(c.at, c.own, c.code);
        if (c.held) {
            ASSERT_GE(waitForHeldCalls(c.at, 1), 1u) << "the held controller's event did not reach its library";
        }
        // The QX controller and a Gen8 controller.
        const auto raised = std::chrono::steady_clock::now();
        const std::vector<Raised> others = {raise("0", "gen7/0", "251"), raise(c.gen8At, c.gen8Named, "251")};
        Arrivals came;
        poll(client, others, came, 20s);
        e2e::expectCameWithin(came, others, raised, 2s);
        // The held controller's own event is not lost.
        ASSERT_EQ(sim(c.undo), "ok");
        poll(client, {own}, came, 60s);
        EXPECT_EQ(came.count(own), 1u) << c.own << "'s event did not come after it answered";
    }
}

// The PCI OEM record, which every event of an older controller reads to
// label it and which the host-bus adapters' libraries do not take: its
// refusal is sent once and kept across the controller's events until one
// that changes the controller (a reset), which sends it once again.
TEST_F(HeldControllerEvents, ARefusedReadIsSentOnceUntilTheControllerChanges)
{
    struct Adapter {
        const char* at;
        const char* named;
        const char* library;
    };
    const Adapter adapters[] = {{"2", "gen7/2", "vorlexit"}, {"3", "gen7/3", "vorlexir-3"}};
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    for (const Adapter& a : adapters) {
        SCOPED_TRACE(a.named);
        // Once an event has reached the poll, its reads are in the trace.
        const auto handled = [&](const char* code) {
            const Raised r = raise(a.at, a.named, code);
            Arrivals came;
            poll(client, {r}, came, 20s);
            return came.count(r) == 1;
        };
        const int before = oemReads(a.library);
        ASSERT_TRUE(handled("452"));
        EXPECT_EQ(oemReads(a.library), before + 1) << "the reset's event did not read the record once";
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(handled("251"));
        EXPECT_EQ(oemReads(a.library), before + 1) << "the refusal was sent again for events that change nothing";
        ASSERT_TRUE(handled("452"));
        EXPECT_EQ(oemReads(a.library), before + 2) << "the reset's event did not read the record once more";
        ASSERT_TRUE(handled("251"));
        EXPECT_EQ(oemReads(a.library), before + 2);
    }
}

// Every controller read goes to its library, so that the held controller's
// cache is cold.
class HeldColdControllerEvents : public e2e::LoggedInTest<HeldColdControllerEvents> {
public:
    static constexpr const char* NAME = "heldcoldcontrollerevents";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["ZALTRA_CACHE_BYPASS"] = "1";
        options.config.push_back("max_event_response_time = 2");
    }
};

// The monitor names an older controller's history and alert actions by
// its SAS address, which it reads of that controller alone: an event of
// the IT controller reaches its history and runs its system-log action
// while the IR controller is held with nothing of it kept, and the
// controller's history answers meanwhile.
TEST_F(HeldColdControllerEvents, AnotherControllersEventReachesItsHistoryAndActions)
{
    const std::string action = "SAS_ADDR: 0x5000000000000b01 ";
    ASSERT_EQ(sim("hold 3"), "ok");
    struct Release {
        ~Release() { sim("release 3"); }
    } release;
    const std::size_t before = rig->log().count({action});
    const std::string raised = sim("event 2 23");
    ASSERT_EQ(raised.rfind("ok ", 0), 0u) << raised;
    const int sequence = std::stoi(raised.substr(3));
    EXPECT_TRUE(rig->log().waitForCount(action, before + 1, 10s)) << "the system-log action did not run";

    const e2e::Response history = rig->request(
        "GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/2/eventhistory", "", {*viewer}, 10000);
    ASSERT_EQ(history.status, 200) << history.body;
    const json::Object body = e2e::bodyOf(history);
    bool held = false;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(body["values"]))
        held = held || e2e::eventNumber(static_cast<const json::Object&>(e), "sequenceNumber") == sequence;
    EXPECT_TRUE(held) << "the history does not hold event " << sequence << ": " << history.body;
}

}  // namespace
