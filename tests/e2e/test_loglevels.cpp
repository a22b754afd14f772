// What the shipped log level keeps of work that did not fail, over the
// default simulated topology: the start's reads of what a controller does
// not have (a clock, a supercapacitor's gauge) log no Error line; the events of a host-bus adapter, whose
// library has no PCI OEM record to label them by, log no Error line and no
// Warning per event, nor does its virtual-drive list, which is empty; reads
// that succeed log no Error line; and a page of either generation's event
// history logs nothing at Warning.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using namespace std::chrono_literals;

// gen7/2, the host-bus adapter, at its topology position.
const char* const ADAPTER_AT = "2";
const int BURST = 200;

class LogLevels : public e2e::LoggedInTest<LogLevels> {
public:
    static constexpr const char* NAME = "loglevels";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // The shipped level: Warnings and Errors are in the log.
        options.logLevel = 16;
    }

protected:
    // The lines logged at the level ("Error", "Warning") since `from`.
    static std::vector<std::string> linesAt(const char* level, std::size_t from)
    {
        const std::string mark = std::string(" | ") + level + ": ";
        std::vector<std::string> found;
        const std::vector<std::string> lines = rig->log().lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(mark) != std::string::npos) found.push_back(lines[i]);
        return found;
    }
    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
};

// The start reads every older controller's clock (the host-bus adapter, the
// integrated RAID and the software RAID keep none) and warms the cache with
// each energy pack's gauge (a supercapacitor has none): nothing failed, so
// the start logs no Error line.
TEST_F(LogLevels, AStartLogsNoErrorLineForReadsAControllerDoesNotHave)
{
    // The clock pass ends with its wait for the next one.
    ASSERT_TRUE(rig->log().waitFor("EvtPPl:TimeSync - Wait Time = 60", 60s)) << "the clock pass did not end";
    const std::vector<std::string> errors = linesAt("Error", 0);
    EXPECT_TRUE(errors.empty()) << joined(errors);
}

// The temperature events of a host-bus adapter: their code has a text in
// the event templates but in no other table, and the event's own text
// stands for the missing one without a Warning per event.
TEST_F(LogLevels, TheEventsOfAHostBusAdapterLogNoErrorLineAndNoWarningPerEvent)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "opsadmin", "Adm1n-pass");
    const std::size_t before = rig->log().lines().size();
    std::vector<std::string> lines;
    for (int id = 0; id < BURST; ++id)
        lines.push_back(std::string("event ") + ADAPTER_AT + " 155 argtype=3 id=" + std::to_string(id % 4) + " word=1");
    const std::vector<int> sequences = e2e::raiseFromSenders(*folder + "/control", lines, 4);
    std::vector<e2e::RaisedEvent> wanted;
    for (int sequence : sequences) {
        ASSERT_NE(sequence, -1) << "the simulator refused an event";
        wanted.push_back({"gen7/2", sequence});
    }
    // Each event was described (its controller's label read) before it
    // came to the poll.
    e2e::EventArrivals came;
    e2e::pollUntilCame(*rig, client, wanted, came, 120s);
    for (const e2e::RaisedEvent& w : wanted) ASSERT_TRUE(came.count(w)) << "event " << w.sequence << " never came";

    const std::vector<std::string> errors = linesAt("Error", before);
    EXPECT_TRUE(errors.empty()) << errors.size() << " Error lines for " << BURST << " events:\n" << joined(errors);
    const std::vector<std::string> warnings = linesAt("Warning", before);
    EXPECT_TRUE(warnings.empty()) << warnings.size() << " Warning lines for " << BURST << " events, the first:\n"
                                  << (warnings.empty() ? std::string() : warnings[0]);
}

// Reads that succeed, each answered 200, log no Error line: the API's root,
// an older controller's drive lists, and a Gen8 controller's foreign
// virtual drive and drive, which have no expansion to read.
TEST_F(LogLevels, ReadsThatSucceedLogNoErrorLine)
{
    const std::string servers = rig->uriPrefix() + "/1.0/servers/0/controllers/";
    const struct {
        const char* what;
        std::string path;
    } reads[] = {
        {"the API's root", rig->uriPrefix() + "/1.0/"},
        {"an older controller's drive list", servers + "gen7/1/physicalDevices"},
        {"an older controller's device list", rig->uriPrefix() + "/1.0/controller/gen7/1/physicaldevices"},
        {"a Gen8 foreign virtual drive", servers + "gen8/1/virtualdrives/5?foreign=1"},
        {"a Gen8 foreign drive", servers + "gen8/1/physicalDevices/11?foreign=1"},
    };
    for (const auto& read : reads) {
        const std::size_t before = rig->log().lines().size();
        const e2e::Response r = rig->request("GET", read.path, "", {*admin}, 30000);
        EXPECT_EQ(r.status, 200) << read.what << ": " << r.body;
        const std::vector<std::string> errors = linesAt("Error", before);
        EXPECT_TRUE(errors.empty()) << read.what << ":\n" << joined(errors);
    }
}

TEST_F(LogLevels, AHostBusAdaptersVirtualDriveListIsEmptyAndNoFailure)
{
    const std::size_t before = rig->log().lines().size();
    const e2e::Response r = rig->request(
        "GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/" + ADAPTER_AT + "/virtualDrives", "", {*admin});
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(e2e::firstCode(body), 0);
    EXPECT_EQ(json::Writer::ToString(body["values"]), "[]");
    EXPECT_EQ(static_cast<double>(static_cast<const json::Number&>(body["count"])), 0);
    const std::vector<std::string> errors = linesAt("Error", before);
    EXPECT_TRUE(errors.empty()) << joined(errors);
}

TEST_F(LogLevels, AnEventHistoryPageLogsNothingAtWarningOnEitherGeneration)
{
    for (const char* controller : {"gen7/1", "gen8/0"}) {
        const std::size_t before = rig->log().lines().size();
        const e2e::Response page = rig->request(
            "GET", rig->uriPrefix() + "/1.0/servers/0/controllers/" + controller + "/eventhistory", "", {*admin});
        ASSERT_EQ(page.status, 200) << controller << ": " << page.body;
        const std::vector<std::string> warnings = linesAt("Warning", before);
        EXPECT_TRUE(warnings.empty()) << controller << ":\n" << joined(warnings);
    }
}

}  // namespace
