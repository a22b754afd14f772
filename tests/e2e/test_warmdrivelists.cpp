// The older generation's lists once warm, counted in the simulator's trace:
// the drive, virtual-drive and enclosure lists (and the Gen8 enclosure
// list) answer without a library command, what a drive tells of itself is
// read again only after that drive's event, and a list built from what was
// kept is byte for byte the one read from the drives.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/SimControl.h"

namespace {

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
const std::string DRIVES = CONTROLLER + "/physicalDevices";

class WarmDriveLists : public e2e::LoggedInTest<WarmDriveLists> {
public:
    static constexpr const char* NAME = "warmdrivelists";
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

    // The pass-through commands (SCSI requests and DCMD frames) sent to
    // the first QX controller, the IT controller or the first Gen8
    // controller since the trace was cleared; the other lines are the
    // server's own background reads.
    static std::vector<std::string> passThrough()
    {
        std::ifstream in(*folder + "/trace.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if ((line.rfind("vorlex 6/", 0) == 0 && line.find("ctrl=0x00000000") != std::string::npos) ||
                line.rfind("vorlexit 6/", 0) == 0 || line.rfind("vorlex8 0x200 ctrl=0 ", 0) == 0 ||
                line.rfind("vorlex8 0x202 ctrl=0 ", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> scsiOf(const std::vector<std::string>& lines)
    {
        std::vector<std::string> scsi;
        for (const std::string& line : lines)
            if (line.find(" 6/0 ") != std::string::npos) scsi.push_back(line);
        return scsi;
    }
    static std::string targetOf(const std::string& line)
    {
        const std::size_t at = line.find(" target=");
        return at == std::string::npos ? "" : line.substr(at + 8, line.find(' ', at + 8) - at - 8);
    }

    // A drive's reference as a mailbox starts: its id, low byte first.
    static std::string mailboxOf(unsigned id)
    {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%02x%02x", id & 0xFF, (id >> 8) & 0xFF);
        return hex;
    }

    // After an event injected with `line` has landed (its cache marks and
    // whatever its controller's lane does for it): the next drive list,
    // its pass-through lines in `lines`; false when it read no drive again.
    static bool listAfterEvent(const std::string& line, std::string& body, std::vector<std::string>& lines)
    {
        EXPECT_EQ(sim(line).rfind("ok", 0), 0u) << line;
        EXPECT_EQ(sim("settle"), "ok");
        sim("trace clear");
        const e2e::Response r = get(DRIVES);
        EXPECT_EQ(r.status, 200) << r.body;
        lines = passThrough();
        body = r.body;
        return !scsiOf(lines).empty();
    }
};

TEST_F(WarmDriveLists, WarmOlderListsSendNoLibraryCommand)
{
    for (const std::string& path : {DRIVES, CONTROLLER + "/virtualDrives", CONTROLLER + "/enclosures",
                                   std::string("/1.0/servers/0/controllers/gen7/2/physicalDevices"),
                                   std::string("/1.0/servers/0/controllers/gen8/0/enclosures")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(get(path).status, 200);
        const e2e::Response warm = get(path);
        sim("trace clear");
        const e2e::Response again = get(path);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, warm.body);
        EXPECT_EQ(passThrough(), std::vector<std::string>{});
    }
}

TEST_F(WarmDriveLists, OneDrivesEventHasOnlyThatDriveReadAgain)
{
    const struct {
        const char* event;
        unsigned drive;
    } cases[] = {
        {"event 0 114 id=9", 9},    // a state change
        {"event 0 288 id=10", 10},  // a change of the drive's record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_EQ(get(DRIVES).status, 200);
        std::string body;
        std::vector<std::string> lines;
        ASSERT_TRUE(listAfterEvent(c.event, body, lines));
        for (const std::string& line : scsiOf(lines)) EXPECT_EQ(targetOf(line), std::to_string(c.drive)) << line;
        // The drive's record is read again too, and no other drive's.
        for (const std::string& line : lines) {
            if (line.find("opcode=0x02020000") != std::string::npos) {
                EXPECT_NE(line.find("mbox=" + mailboxOf(c.drive)), std::string::npos) << line;
            }
        }
        sim("trace clear");
        EXPECT_EQ(get(DRIVES).body, body);
        EXPECT_EQ(passThrough(), std::vector<std::string>{});
    }
}

TEST_F(WarmDriveLists, AListFromKeptAnswersIsTheListReadFromTheDrives)
{
    ASSERT_EQ(get(DRIVES).status, 200);
    // A configuration change has every drive read again.
    std::string live;
    std::vector<std::string> lines;
    ASSERT_TRUE(listAfterEvent("event 0 308", live, lines));
    sim("trace clear");
    const e2e::Response kept = get(DRIVES);
    EXPECT_TRUE(scsiOf(passThrough()).empty());
    EXPECT_EQ(kept.body, live);
}

}  // namespace
