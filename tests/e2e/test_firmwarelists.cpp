// Firmware lists that claim more than their buffers hold, or elements
// shorter than their records, over the list routes of both generations:
// each route answers as for a failed read (an error status with its
// "status" array) or with the whole elements that fit, and the server
// goes on serving. (Run under the address sanitizer, a read past a buffer
// fails the run.)

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

const char* const GEN8_ROUTES[] = {
    "/1.0/servers/0/controllers/gen8/1",
    "/1.0/servers/0/controllers/gen8/1/physicalDevices",
    "/1.0/servers/0/controllers/gen8/1/virtualDrives",
    "/1.0/servers/0/controllers/gen8/1/drivegroups",
    "/1.0/servers/0/controllers/gen8/1/enclosures",
    "/1.0/servers/0/controllers/gen8/1/phys",
    "/1.0/servers/0/controllers/gen8/1/operations",
    "/1.0/servers/0/controllers/gen8/1/physicalDevices/0/operations",
    "/1.0/servers/0/controllers/gen8/1/spares",
    "/1.0/servers/0/controllers/gen8/1/connectors",
    "/1.0/servers/0/controllers/gen8/1/lanes",
    "/1.0/servers/0/controllers/gen8/1/enclosures/0/slots",
    "/1.0/servers/0/controllers/gen8/1/drivegroups/0/freespaces",
    "/1.0/servers/0/controllers/gen8/1/drivegroups/0/spares",
    "/1.0/servers/0/controllers/gen8/1/virtualDrives/0/physicalDevices",
    "/1.0/servers/0/controllers/gen8/1/physicalfunctions",
    "/1.0/servers/0/controllers/gen8/1/configuration",
};

const char* const OLDER_ROUTES[] = {
    "/1.0/servers/0/controllers/gen7/0",
    "/1.0/servers/0/controllers/gen7/0/physicalDevices",
    "/1.0/servers/0/controllers/gen7/0/virtualDrives",
    "/1.0/servers/0/controllers/gen7/0/driveGroups",
    "/1.0/servers/0/controllers/gen7/0/enclosures",
    "/1.0/servers/0/controllers/gen7/0/operations",
    "/1.0/servers/0/controllers/gen7/0/configurationservice",
    "/1.0/servers/0/controllers/gen7/0/spares",
    "/1.0/servers/0/controllers/gen7/0/freespaces",
    "/1.0/servers/0/controllers/gen7/0/drivegroups/0/freespaces",
    "/1.0/servers/0/controllers/gen7/0/drivegroups/0/physicaldevices",
    "/1.0/servers/0/controllers/gen7/0/drivegroups/0/virtualdrives",
    "/1.0/servers/0/controllers/gen7/0/enclosures/0/physicaldevices",
    "/1.0/servers/0/controllers/gen7/0/virtualdrives/0/physicalDevices",
    "/1.0/servers/0/controllers/gen7/0/configuration",
};

// An answer a client can take: a success, or a refusal that says why (a
// list whose own read failed refuses with its empty list alone).
void expectSoundAnswer(const e2e::Response& r, const std::string& what)
{
    ASSERT_TRUE(r.status == 200 || (r.status >= 400 && r.status < 600)) << what << " " << r.status;
    ASSERT_FALSE(r.body.empty()) << what;
    if (r.status == 200) return;
    const json::Object body = e2e::bodyOf(r);
    const bool emptyList = !body.Has("status") && body.Has("values") &&
                           body["values"].type() == json::Type::Array &&
                           static_cast<const json::Array&>(body["values"]).Size() == 0;
    if (!emptyList) {
        EXPECT_GT(e2e::firstStatus(body).code, 0) << what << " " << r.body;
    }
}

// The server still answers its controller list.
void expectServing(const e2e::Response& list)
{
    EXPECT_EQ(list.status, 200) << list.body;
}

class FirmwareLists : public e2e::LoggedInTest<FirmwareLists> {
public:
    static constexpr const char* NAME = "firmwarelists";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("controller_discover_interval = 0");
    }

protected:
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    void TearDown() override
    {
        if (rig != nullptr) sim("clear");
    }
    // Each Gen8 read of `opcodes` in both shapes (counting past its buffer,
    // then with elements half as long), with every route asked in turn;
    // `after(opcode, shape)` checks more before the controller is cleared.
    template <std::size_t N, std::size_t M, typename After>
    static void overclaimGen8(const char* const (&opcodes)[N], const char* const (&routes)[M], After after)
    {
        for (const char* shape : {"", " short"}) {
            for (const char* opcode : opcodes) {
                // An event first, so that no answer kept from before stands in for the library's.
                ASSERT_EQ(sim("event 6 652").rfind("ok", 0), 0u);
                ASSERT_EQ(sim("settle"), "ok");
                ASSERT_EQ(sim(std::string("overclaim vorlex8 6 ") + opcode + shape), "ok");
                for (const char* route : routes)
                    expectSoundAnswer(get(route), std::string(route) + " with " + opcode + shape);
                after(std::string(opcode), std::string(shape));
                ASSERT_EQ(sim("clear"), "ok");
            }
        }
    }
};

TEST_F(FirmwareLists, Gen8ListsPastTheirBuffersOrOfShortElementsAreNeverReadBeyondThem)
{
    for (const char* route : GEN8_ROUTES) ASSERT_EQ(get(route).status, 200) << route;
    // The query-list bitmaps, the configuration, enclosure, phy, progress
    // and personality arrays and the drive records' arrays.
    const char* const opcodes[] = {"0x00010000", "0x04010000", "0x05010000", "0x08010000", "0x02060200",
                                   "0x03080200", "0x010A0100", "0x02010000"};
    overclaimGen8(opcodes, GEN8_ROUTES, [](const std::string& opcode, const std::string& shape) {
        if (opcode == "0x00010000" && shape.empty()) {
            EXPECT_EQ(get(GEN8_ROUTES[1]).status, 500) << "a drive bitmap past its words is a failed read";
        }
    });
    expectServing(get("/1.0/servers/0/controllers"));
}

TEST_F(FirmwareLists, Gen8DriveAndVirtualDriveArraysPastTheirBuffersAreReadOnlyWithinThem)
{
    // The drive information (its paths), the drive's allocation units, the
    // enclosure and slot maps, the configuration, and the erase kinds and
    // expansion of a virtual drive: each read by the routes that walk it.
    const char* const opcodes[] = {"0x02010000", "0x02020000", "0x05010000",
                                   "0x04010000", "0x03100100", "0x03070200"};
    const char* const routes[] = {
        "/1.0/servers/0/controllers/gen8/1/physicalDevices/0",
        "/1.0/servers/0/controllers/gen8/1/physicalDevices/0/luns",
        "/1.0/servers/0/controllers/gen8/1/physicalDevices/0/luns/0",
        "/1.0/servers/0/controllers/gen8/1/virtualdrives/0/operations/ERASE",
        "/1.0/servers/0/controllers/gen8/1/virtualdrives/0/operations/EXPANSION",
        "/1.0/servers/0/controllers/gen8/1/drivegroups/0/physicaldevices",
    };
    for (const char* route : routes) ASSERT_NE(get(route).status, 404) << route;
    overclaimGen8(opcodes, routes, [](const std::string&, const std::string&) {});
    expectServing(get("/1.0/servers/0/controllers"));
}

TEST_F(FirmwareLists, AGen8VirtualDriveProgressListPastItsBufferIsAFailedRead)
{
    // A running check makes the descriptor read the first progress entry;
    // a list counting past its buffer, or of entries shorter than the
    // progress record, is answered as the failed read of that list.
    const std::string check = "/1.0/servers/0/controllers/gen8/1/virtualdrives/0/operations/CONSISTENCY-CHECK";
    const e2e::Response started = rig->request("POST", rig->uriPrefix() + check, R"({"action": "START"})", {*admin});
    ASSERT_EQ(started.status, 200) << started.body;
    const auto showsProgress = [&] {
        sim("tick 1");
        const json::Object body = e2e::bodyOf(get(check));
        return body.Has("value") && static_cast<const json::Object&>(body["value"]).Has("properties") &&
               static_cast<const json::Object&>(static_cast<const json::Object&>(body["value"])["properties"])
                   .Has("progress");
    };
    ASSERT_TRUE(e2e::eventually(showsProgress)) << get(check).body;
    // An event on the drive, so that its list is read again.
    for (const char* shape : {"", " short"}) {
        ASSERT_EQ(sim("event 6 288 id=0").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
        ASSERT_EQ(sim(std::string("overclaim vorlex8 6 0x03080100") + shape), "ok");
        const e2e::Response r = get(check);
        EXPECT_EQ(r.status, 500) << shape << " " << r.body;
        EXPECT_GT(e2e::firstStatus(e2e::bodyOf(r)).code, 0) << shape << " " << r.body;
        ASSERT_EQ(sim("clear"), "ok");
    }
    ASSERT_EQ(sim("event 6 288 id=0").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_TRUE(e2e::eventually(showsProgress)) << get(check).body;
    rig->request("POST", rig->uriPrefix() + check, R"({"action": "STOP"})", {*admin});
}

TEST_F(FirmwareLists, OlderListsThatCountMoreThanTheyCarryAreAnsweredWithinThem)
{
    for (const char* route : OLDER_ROUTES) ASSERT_EQ(get(route).status, 200) << route;
    // The drive, virtual-drive and enclosure lists, the configuration and
    // the profile list.
    for (const char* what : {"1/4", "1/13", "1/5", "4/0", "0x011C0300"}) {
        ASSERT_EQ(sim("event 0 652").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
        ASSERT_EQ(sim(std::string("overclaim * 0 ") + what), "ok");
        for (const char* route : OLDER_ROUTES) expectSoundAnswer(get(route), std::string(route) + " with " + what);
        ASSERT_EQ(sim("clear"), "ok");
    }
    expectServing(get("/1.0/servers/0/controllers"));
}

}  // namespace
