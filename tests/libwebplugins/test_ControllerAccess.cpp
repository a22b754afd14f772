// The controller preamble of both generations against command tables of
// the test's own: strict ids, the missing command layer, an unknown
// controller and the command-failure report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeCommand.h"
#include "libwebplugins/kit/Answers.h"
#include "libctlstore/Records.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

namespace {

using plugins::ControllerAccess;
using plugins::RestParams;
using plugins::gen8::ControllerAccess8;

// The controllers both fake tables list, and what their slots saw.
struct FakeLayer {
    // Both list slots return this status. Nonzero makes them leave before they write ids or a
    // count, so one assignment turns a listing into a command failure for either generation.
    static int listStatus;
    // Written by the older slot alone: the Gen8 slot is not handed a server or session, so the
    // Gen8 checks read those from the parameter block instead.
    static std::string seenServer, seenSession;
};
int FakeLayer::listStatus = 0;
std::string FakeLayer::seenServer, FakeLayer::seenSession;

// Lists controllers 0 and 3. Having 0 in the list matters: an id wrongly wrapped to zero would be
// found there, and the strict-id cases would catch it.
int listOlder(uint16_t* ids, uint8_t* count, const char* server, const char* session)
{
    // Copied into strings before the status check, so a failing call is recorded too and the
    // values outlive the caller's pointers.
    FakeLayer::seenServer = server;
    FakeLayer::seenSession = session;
    if (FakeLayer::listStatus != 0) return FakeLayer::listStatus;
    ids[0] = 0;
    ids[1] = 3;
    *count = 2;
    return 0;
}

// The command layer maps status 12 to product code 0x11004.
const char* olderErrorText(int status) { return status == 12 ? "0x11004" : "0x1100F"; }

// Lists controller 7, which the older table lacks, just as 3 is missing here. A test can thus tell
// which generation's list was consulted by the id that opens.
int listGen8(void*, uint16_t* ids, uint8_t* count)
{
    if (FakeLayer::listStatus != 0) return FakeLayer::listStatus;
    ids[0] = 7;
    *count = 1;
    return 0;
}

// The same text for any status, with no product code in it, unlike the older table's hexadecimal
// strings.
const char* gen8ErrorText(int) { return "Error"; }

// Clears a whole table of slots, so a slot that no fake assigns is null and not a stray address.
// Table has to be a plain C struct, since memset writes over its bytes.
template <typename Table>
Table zeroed()
{
    Table table;
    std::memset(&table, 0, sizeof table);
    return table;
}

// Hands out one static table per process. Two slots are set again on each call, while slots that
// elements::table adds stay set for later callers.
_COMMAND_HELPER_INFO* olderTable(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO table = zeroed<_COMMAND_HELPER_INFO>();
    table.getControllersList = &listOlder;
    table.getErrorDesc = &olderErrorText;
    return &table;
}

// The Gen8 counterpart of olderTable, with the same sharing: one static table, to which
// gen8lists::table adds its own slots.
_COMMAND_HELPER_INFO_8* gen8Table(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO_8 table = zeroed<_COMMAND_HELPER_INFO_8>();
    table.getGen8ControllersList = &listGen8;
    table.getGen8ErrorDesc = &gen8ErrorText;
    return &table;
}

// A provider that yields null plays the part of a command layer that is not there; the preamble
// must answer 5054 and not call through the pointer.
_COMMAND_HELPER_INFO* noOlderTable(const plugins::ControllerRequest&) { return nullptr; }
_COMMAND_HELPER_INFO_8* noGen8Table(const plugins::ControllerRequest&) { return nullptr; }

// Adds nothing beyond the inherited constructors; it gives the preamble a plugin from which to
// take the request's path and session.
struct Handler : plugins::BasePlugin {
    using plugins::BasePlugin::BasePlugin;
};

// Reads the code of the first status entry. Call it after a refusal: it indexes entry 0 without
// checking that there is one.
int firstCode(json::Object& response)
{
    json::Array& status = response["status"];
    json::Object& entry = status[0];
    return static_cast<int>(static_cast<json::Number&>(entry["code"]).Value());
}

class ControllerAccessTest : public ::testing::Test {
protected:
    // listStatus is static, and some tests end with it at 12. Without this reset the next test's
    // listing would fail.
    void SetUp() override { FakeLayer::listStatus = 0; }
    // This path turns up in the "Operation Details" text and this session in the slots. The ids
    // under test come from each test's RestParams, not from this path.
    FakeCommand command{http::RestApi::GET, "/1.0/servers/0/controllers/gen7/3",
                        "3f1c2a9e-0000-4000-8000-000000000001"};
    // Holds the address of command, so it is declared after it: members are built in order and
    // destroyed in reverse.
    Handler plugin{&command, nullptr};
};

TEST_F(ControllerAccessTest, IdsAreReadStrictlyAndTheControllerMustBeListed)
{
    struct Case {
        const char* server;
        const char* controller;
        int http;  // 200 when open() passes
        int code;  // the status entry's code otherwise
    };
    // Code 69633 means the text could not be read as an id, 69634 that it was read but is not
    // listed. 4294967296 and 4294967299 would wrap in 32 bits to 0 and 3, both listed. 65539 does
    // fit 32 bits but equals 3 in the low 16, so the comparison with the list must not narrow it.
    const Case older[] = {
        {"0", "3", 200, 0},
        {"", "3", 400, 69633},
        {"0", "", 404, 69633},
        {"0", "7a", 404, 69633},
        {"0", "-1", 404, 69633},
        {"0", "+3", 404, 69633},
        {"0", " 3", 404, 69633},
        {"0", "4294967296", 404, 69633},
        {"0", "4294967299", 404, 69633},
        {"0", "65539", 404, 69634},  // not cut to the 16 bits of slot 0's ids
        {"0", "1", 404, 69634},
        {"0", "003", 200, 0},
    };
    for (const Case& c : older) {
        SCOPED_TRACE(std::string(c.server) + "/" + c.controller);
        // A new response for each row, because a passing row must find no status at all, not even
        // one left by an earlier refusal.
        json::Object response;
        ControllerAccess access(plugin, {{"{server_id}", c.server}, {"{controller_id}", c.controller}}, response,
                                &olderTable);
        EXPECT_EQ(c.http == 200, access.open());
        if (c.http == 200) {
            // Both passing rows, "3" and "003", mean controller 3: leading zeros are accepted and
            // the number is decimal.
            EXPECT_EQ(3u, access.controllerId());
            EXPECT_FALSE(response.Has("status"));
        } else {
            EXPECT_EQ(c.http, access.refusal());
            EXPECT_EQ(c.code, firstCode(response));
        }
    }
    // The slots get the path's server and the request's session.
    EXPECT_EQ("0", FakeLayer::seenServer);
    // The values come from the last row that reached the list slot, "003" on server "0".
    EXPECT_EQ("3f1c2a9e-0000-4000-8000-000000000001", FakeLayer::seenSession);

    json::Object response;
    // The Gen8 slots receive a parameter block, so here the controller id, server and session are
    // checked in the block itself.
    ControllerAccess8 gen8(plugin, {{"{server_id}", "0"}, {"{controller_id}", "7"}}, response, &gen8Table);
    ASSERT_TRUE(gen8.open());
    EXPECT_EQ(7u, gen8.parameters().controllerId);
    EXPECT_STREQ("0", gen8.parameters().serverId);
    EXPECT_STREQ("3f1c2a9e-0000-4000-8000-000000000001", gen8.parameters().session);
    // Id 3 is good for the older table but absent from the Gen8 list. The response can be reused
    // since the successful open before it is expected to leave no status.
    ControllerAccess8 unknown(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &gen8Table);
    EXPECT_FALSE(unknown.open());
    EXPECT_EQ(404, unknown.refusal());
    EXPECT_EQ(69634, firstCode(response));
}

// The layer can be missing in two ways: the given provider returns null, or no provider is given
// and the default finds no library loaded. Each generation is tried both ways and must give the
// same code and text.
TEST_F(ControllerAccessTest, AMissingCommandLayerAnswers5054)
{
    const RestParams params = {{"{server_id}", "0"}, {"{controller_id}", "3"}};
    struct Case {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. It lets one loop
        // drive two unrelated access classes through open() or openServer().
        bool (*open)(const Handler&, const RestParams&, json::Object&);
    };
    const Case cases[] = {
        {"older, no table", [](const Handler& p, const RestParams& r,
                               json::Object& o) { return ControllerAccess(p, r, o, &noOlderTable).open(); }},
        {"older, no library loaded",
         [](const Handler& p, const RestParams& r, json::Object& o) { return ControllerAccess(p, r, o).openServer(); }},
        {"Gen8, no table", [](const Handler& p, const RestParams& r,
                              json::Object& o) { return ControllerAccess8(p, r, o, &noGen8Table).open(); }},
        {"Gen8, no library loaded", [](const Handler& p, const RestParams& r,
                                       json::Object& o) { return ControllerAccess8(p, r, o).openServer(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object response;
        EXPECT_FALSE(c.open(plugin, params, response));
        EXPECT_EQ(5054, firstCode(response));
        json::Array& status = response["status"];
        json::Object& entry = status[0];
        EXPECT_EQ("Repository Not Initialized",
                  static_cast<std::string>(static_cast<json::String&>(entry["description"])));
    }
}

// Follows a failure from the slot to the response. The older table yields two entries, the raw
// status and then the product code taken from its error text; the Gen8 table's first entry carries
// the raw status.
TEST_F(ControllerAccessTest, ACommandFailureReportsTheSlotsStatusAndItsProductCode)
{
    json::Object response;
    ControllerAccess access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &olderTable);
    ASSERT_TRUE(access.open());
    EXPECT_EQ(500, access.commandFailed(12, "CtrlPlugin:getCtrlInfo:getCtrlInfo:nRetValue:  %1% "));
    json::Array& status = response["status"];
    // The size is asserted before the entries are taken, as the second one exists only if the
    // error text gave a product code.
    ASSERT_EQ(2u, status.Size());
    json::Object& lower = status[0];
    json::Object& product = status[1];
    EXPECT_EQ(12, static_cast<int>(static_cast<json::Number&>(lower["code"]).Value()));
    EXPECT_EQ("The requested command cannot be completed, as the specified device does not exist.",
              static_cast<std::string>(static_cast<json::String&>(lower["description"])));
    // The fake's text "0x11004" has to arrive as a number, 69636 in decimal.
    EXPECT_EQ(0x11004, static_cast<int>(static_cast<json::Number&>(product["code"]).Value()));
    // A position of 0 means the description starts with this text; whatever follows the path is
    // left unchecked.
    EXPECT_EQ(0u, static_cast<std::string>(static_cast<json::String&>(product["description"]))
                      .find("Current state of the target element does not support the operation."
                            "\n Operation Details : /1.0/servers/0/controllers/gen7/3"));

    // A failing controller list is reported the same way.
    FakeLayer::listStatus = 12;
    // A separate response, because the first one already holds the two entries of the earlier
    // failure.
    json::Object listed;
    ControllerAccess failing(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, listed, &olderTable);
    // Controller 3 would be listed, but the list call fails first, so open() reports the command
    // status 12 and not a missing controller.
    EXPECT_FALSE(failing.open());
    EXPECT_EQ(500, failing.refusal());
    EXPECT_EQ(12, firstCode(listed));

    json::Object gen8Response;
    // There is no controller id in these parameters: openServer() stops short of the controller
    // and needs none.
    ControllerAccess8 gen8(plugin, {{"{server_id}", "0"}}, gen8Response, &gen8Table);
    ASSERT_TRUE(gen8.openServer());
    // Nothing has been recorded in the parameter block here, so the reported code is the status
    // passed in.
    EXPECT_EQ(500, gen8.commandFailed(0x2001, "CtrlGen8Pl:getCtrlInfo:nRetValue:%1%"));
    EXPECT_EQ(0x2001, firstCode(gen8Response));

    // A Gen8 failure is reported from what its parameter block records: a
    // DCMD status without a row of its own.
    json::Object recorded;
    ControllerAccess8 failed(plugin, {{"{server_id}", "0"}}, recorded, &gen8Table);
    ASSERT_TRUE(failed.openServer());
    // The block has to be filled between openServer() and commandFailed(), since the report is
    // built from what it holds at the moment of the call.
    failed.parameters().statusCopy[8] = 3;
    failed.parameters().statusCopy[32] = 22;
    EXPECT_EQ(500, failed.commandFailed(22, "CtrlGen8Pl:getCtrlInfo:nRetValue:%1%"));
    EXPECT_EQ(22, firstCode(recorded));
    json::Array& reported = recorded["status"];
    json::Object& failure = reported[0];
    EXPECT_EQ("Failed with dcmd status: 22", static_cast<json::String&>(failure["description"]).Value());
}

// Runs each answer function on its own. Every one must write a single status entry, return the
// HTTP status that goes with it and leave the rest of the response alone.
TEST(Answers, EachWritesOneStatusEntryAndItsHttpStatus)
{
    namespace answers = plugins::answers;
    struct Case {
        const char* name;
        int (*answer)(json::Object&);
        int http;
        int code;
        const char* description;
    };
    // The explicit int return type gives all the lambdas one signature, whatever the answer
    // functions themselves return. In the last row the element path is the operation path cut
    // before "/operations/": "/1.0/x/operations/Y" gives "/1.0/x".
    const Case cases[] = {
        {"success", [](json::Object& o) -> int { return answers::success(o); }, 200, 0, "success"},
        {"failure", [](json::Object& o) -> int { return answers::failure(o); }, 500, 1, "failure"},
        {"schema validation", [](json::Object& o) -> int { return answers::schemaValidation(o); }, 400, 69633,
         "Schema validation error"},
        {"repository", [](json::Object& o) -> int { return answers::repositoryNotInitialized(o); }, 500, 5054,
         "Repository Not Initialized"},
        {"permission", [](json::Object& o) -> int { return answers::insufficientPermission(o); }, 403, 5059,
         "User does not posses sufficient permission to perform this Operation."},
        {"invalid id", [](json::Object& o) -> int { return answers::invalidId(o); }, 400, 69637, "failure"},
        {"not found", [](json::Object& o) -> int { return answers::notFound(o, "/1.0/x/operations/Y"); }, 404, 69634,
         "Requested element not found in the stack.\n Operation Details : /1.0/x/operations/Y\n "
         "Element Details : /1.0/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object response;
        // A member unrelated to the status, there to show that an answer adds to the response and
        // does not replace it.
        response["kept"] = true;
        EXPECT_EQ(c.http, c.answer(response));
        json::Array& status = response["status"];
        ASSERT_EQ(1u, status.Size());
        EXPECT_EQ(c.code, firstCode(response));
        json::Object& entry = status[0];
        EXPECT_EQ(c.description, static_cast<std::string>(static_cast<json::String&>(entry["description"])));
        EXPECT_TRUE(response.Has("kept"));
    }
}

}  // namespace

// ------------------------------------------------------------ element ids

namespace elements {

// The older table's drive and virtual-drive lists: drives 5 and 8 (and an
// enclosure, device 0x1f), virtual drives 0 and 2. The counts say whether
// a list was asked for at all, and the frees whether every list came back.
struct Lists {
    // Static counters that run on from test to test; each test that checks them sets them to zero
    // first.
    static int driveLists, driveFrees, virtualDriveLists;
};
int Lists::driveLists = 0, Lists::driveFrees = 0, Lists::virtualDriveLists = 0;

// Builds a list of variable length on the heap and passes its ownership to the caller, who must
// return it through freeDriveList. The counters pair up the two calls.
int driveList(uint32_t, void** list, const char*, const char*)
{
    ++Lists::driveLists;
    namespace pd = records::qx_pd_list;
    // The offset of entry 3, one past the last of entries 0 to 2, is also the size of the whole
    // list.
    const std::uint32_t size = pd::entryOffset(3);
    // Zeroed memory leaves the fields that are not set below at 0. It must come from the C
    // allocator, as freeDriveList uses free.
    unsigned char* bytes = static_cast<unsigned char*>(std::calloc(1, size));
    records::put(bytes, pd::totalSize, size);
    records::put(bytes, pd::count, 3);
    // The enclosure, 0x1f or 31, sits between the two disks, so a walk that stopped at the first
    // non-disk would never reach drive 8.
    const std::uint16_t devices[] = {5, 0x1f, 8};
    for (std::uint32_t i = 0; i < 3; ++i) {
        records::put(bytes + pd::entryOffset(i), pd::entry::deviceId, devices[i]);
        records::put(bytes + pd::entryOffset(i), pd::entry::deviceType, devices[i] == 0x1f ? 0x0d : 0);
    }
    *list = bytes;
    return 0;
}

int freeDriveList(void* list)
{
    ++Lists::driveFrees;
    std::free(list);
    return 0;
}

// Fills a buffer the caller owns, so unlike the drive list there is nothing to give back. Just the
// count and the two target ids are written.
int virtualDriveList(uint32_t, _QX_LD_LIST* list, const char*, const char*)
{
    ++Lists::virtualDriveLists;
    namespace ld = records::qx_ld_list;
    records::put(list, ld::count, 2);
    records::put(list, ld::entries.at(0, ld::entry::targetId), 0);
    records::put(list, ld::entries.at(1, ld::entry::targetId), 2);
    return 0;
}

// Every listed target is a virtual drive of its own.
int virtualDriveInfo(uint32_t, uint8_t, _QX_LD_INFO* out, const char*, const char*)
{
    std::memset(out, 0, sizeof *out);
    return 0;
}

// Adds the element slots to the table olderTable shares out, so open() still sees controllers 0
// and 3 and the list calls work after it.
_COMMAND_HELPER_INFO* table(const plugins::ControllerRequest& request)
{
    _COMMAND_HELPER_INFO* t = olderTable(request);
    t->getPhysicalDevicesList = &driveList;
    t->freePhysicalDevicesListMem = &freeDriveList;
    t->getLogicalDriveList = &virtualDriveList;
    t->getLogicalDriveInfo = &virtualDriveInfo;
    return t;
}

}  // namespace elements

// Separates the two refusals by whether the list was fetched: a text that does not fit its kind is
// refused before any call, while a readable id costs one list call and is refused if absent.
TEST_F(ControllerAccessTest, ElementIdsAreReadAtTheirKindsWidthAndMustBeListed)
{
    using elements::Lists;
    struct Case {
        bool drive;  // else a virtual drive
        const char* id;
        int code;  // 0 when the element opens
        bool asked;  // whether its list was asked for
        int http = 404;  // the refusal's status
    };
    // Values past the width are picked to wrap onto listed ids: 258 would become virtual drive 2
    // in 8 bits, 65544 drive 8 in 16 bits. "-0" is refused for its sign although 0 is listed.
    // 65535 and 255 are the largest that fit, so they do reach the list.
    const Case cases[] = {
        {true, "8", 0, true},
        {true, "0008", 0, true},
        {true, "65535", 69634, true},
        {true, "65536", 69633, false},  // not drive 0
        {true, "65544", 69633, false},  // not drive 8
        {true, "-8", 69633, false},
        {true, "+8", 69633, false},
        {true, " 8", 69633, false},
        {true, "8 ", 69633, false},
        {true, "", 69633, false},
        {true, "0x8", 69633, false},
        {true, "6", 69634, true},
        {true, "31", 69634, true, 400},  // listed, but an enclosure's device: no drive, as its GET answers
        {false, "2", 0, true},
        {false, "002", 0, true},
        {false, "255", 69634, true},
        {false, "256", 69633, false},  // not virtual drive 0
        {false, "258", 69633, false},
        {false, "-0", 69633, false},
        {false, "", 69633, false},
        {false, "1", 69634, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drive ? "drive " : "virtual drive ") + "'" + c.id + "'");
        Lists::driveLists = Lists::driveFrees = Lists::virtualDriveLists = 0;
        const char* name = c.drive ? "{physical_device_id}" : "{virtualdrive_id}";
        json::Object response;
        ControllerAccess access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}, {name, c.id}}, response,
                                &elements::table);
        // The element lookups need the table and the controller id that open() settles, so the row
        // ends here if it fails.
        ASSERT_TRUE(access.open());
        std::uint16_t device = 0;
        std::uint8_t target = 0;
        // The two calls take outputs of different widths, 16 bits for a drive and 8 for a virtual
        // drive, hence the two variables.
        const bool opened = c.drive ? access.openDrive(name, device) : access.openVirtualDrive(name, target);
        EXPECT_EQ(c.code == 0, opened);
        if (!opened) {
            EXPECT_EQ(c.http, access.refusal());
            EXPECT_EQ(c.code, firstCode(response));
        } else {
            // stoul reads decimal too, so "0008" is expected to give 8. The casts bring both
            // widths to one type for the conditional.
            EXPECT_EQ(std::stoul(c.id), c.drive ? unsigned(device) : unsigned(target));
        }
        EXPECT_EQ(c.asked ? 1 : 0, c.drive ? Lists::driveLists : Lists::virtualDriveLists);
        // Holds for refused rows as well: a drive that is not found must not keep the list.
        EXPECT_EQ(Lists::driveLists, Lists::driveFrees);
    }

    // A route that answers a bad id with 400 says so.
    json::Object response;
    // 70000 is above 65535, so it is refused by width. The status passed to openDrive replaces the
    // 404 of the rows above, while the code stays 69633.
    ControllerAccess access(plugin,
                            {{"{server_id}", "0"}, {"{controller_id}", "3"}, {"{physical_device_id}", "70000"}},
                            response, &elements::table);
    ASSERT_TRUE(access.open());
    std::uint16_t device = 0;
    EXPECT_FALSE(access.openDrive("{physical_device_id}", device, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST));
    EXPECT_EQ(400, access.refusal());
    EXPECT_EQ(69633, firstCode(response));
}

// Tests the parser directly, with no table involved. For each kind the largest text is 2^bits - 1
// and the one beyond is 2^bits, such as 255 and 256 for 8 bits.
TEST(ElementIds, EachKindIsRefusedBeyondTheWidthItsSlotsTake)
{
    namespace w = plugins::idwidth;
    struct Case {
        const char* kind;
        unsigned bits;
        const char* largest;
        const char* beyond;
    };
    const Case cases[] = {
        {"controller", w::CONTROLLER, "4294967295", "4294967296"},
        {"drive", w::DEVICE, "65535", "65536"},
        {"virtual drive", w::TARGET, "255", "256"},
        {"enclosure", w::ENCLOSURE, "65535", "65536"},
        {"slot", w::SLOT, "65535", "65536"},
        {"phy", w::PHY, "255", "256"},
        {"lane", w::LANE, "255", "256"},
        {"connector", w::CONNECTOR, "255", "256"},
        {"drive group", w::DRIVE_GROUP, "65535", "65536"},
        {"physical function", w::PHYSICAL_FUNCTION, "4294967295", "4294967296"},
        {"Gen8 drive", w::GEN8_DEVICE, "65535", "65536"},
        {"Gen8 logical drive", w::GEN8_TARGET, "65535", "65536"},
        {"Gen8 enclosure", w::GEN8_ENCLOSURE, "65535", "65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::uint32_t id = 12345;
        ASSERT_TRUE(plugins::parseElementId(c.largest, c.bits, id));
        EXPECT_EQ(std::stoull(c.largest), id);
        // Twelve zeros in front make up to 22 characters, which shows that the limit is on the
        // value and not on the length of the text.
        ASSERT_TRUE(plugins::parseElementId(std::string("000000000000") + c.largest, c.bits, id));
        EXPECT_EQ(std::stoull(c.largest), id);
        // Set again because the accepted texts above overwrote it; 12345 is a marker that no
        // refused text may change.
        id = 12345;
        // The twenty nines exceed even 64 bits, so a parser that let its sum overflow could accept
        // them. The rest are signs, blanks and trailing characters that strtoul-like parsing would
        // let through.
        for (const std::string& bad : {std::string(c.beyond), std::string(c.beyond) + "0", std::string("99999999999999999999"),
                                       std::string(""), std::string("-1"), std::string("+1"), std::string(" 1"),
                                       std::string("1 "), std::string("1a"), std::string("1.0")})
            EXPECT_FALSE(plugins::parseElementId(bad, c.bits, id)) << "'" << bad << "'";
        EXPECT_EQ(12345u, id) << "a refused text leaves the id as it was";
    }
}

// A missing server id and an empty one are different things: without the key the server is "0",
// while a key with empty text is refused with 400.
TEST_F(ControllerAccessTest, RoutesWithoutAServerIdServeTheLocalServer)
{
    json::Object response;
    ControllerAccess access(plugin, {{"{controller_id}", "3"}}, response, &olderTable);
    ASSERT_TRUE(access.open());
    EXPECT_EQ("0", access.serverId());
    EXPECT_EQ("0", FakeLayer::seenServer);
    // An empty server id of a route that has the segment stays refused.
    ControllerAccess empty(plugin, {{"{server_id}", ""}, {"{controller_id}", "3"}}, response, &olderTable);
    EXPECT_FALSE(empty.open());
    EXPECT_EQ(400, empty.refusal());
}

// Runs one preamble under different OpenSteps. The steps decide which failure is reported first
// when several apply, and which status or refusal a bad id gets.
TEST_F(ControllerAccessTest, RoutesChooseTheOrderAndTheAnswersOfThePreamble)
{
    struct Case {
        const char* name;
        const char* server;
        const char* controller;
        // False selects the provider that returns null, so a row can combine a missing table with
        // a bad id.
        bool table;
        plugins::OpenSteps steps;
        int http, code;
    };
    plugins::OpenSteps tableFirst;
    // With both faults present the order shows: the table first gives 500 and 5054, the default
    // order gives 404 and 69633.
    tableFirst.tableBeforeId = true;
    // Starts as a copy of tableFirst, so this variant also looks up the table before it reads the
    // id.
    plugins::OpenSteps badIdIs400 = tableFirst;
    badIdIs400.badController = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    plugins::OpenSteps emptyServerIs404;
    emptyServerIs404.badServer = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    plugins::OpenSteps unlisted;
    // With listed off, a list that can be read still refuses controller 9 as not found. The
    // difference is in a list that fails, which no longer stops open().
    unlisted.listed = false;
    // Routes that answer a bad id with a refusal of their own.
    plugins::OpenSteps ownRefusals = unlisted;
    // Each callback writes its own status entry and returns the HTTP status that refusal() then
    // gives: 5002 with 400 for the server, 12 with 404 for the controller id.
    ownRefusals.serverRefusal = [](json::Object& r) { return plugins::answers::invalidUriParameter(r); };
    ownRefusals.controllerRefusal = [](json::Object& r) { return plugins::answers::noSuchDevice(r); };
    const Case cases[] = {
        {"a server refused as the route answers it", "", "3", true, ownRefusals, 400, 5002},
        {"an id refused as the route answers it", "0", "x", true, ownRefusals, 404, 12},
        {"ids the route takes", "0", "3", true, ownRefusals, 200, 0},
        {"a controller not listed is not found, whatever the route answers a bad id", "0", "9", true, ownRefusals,
         404, 69634},
        {"id before the table", "0", "x", false, plugins::OpenSteps(), 404, 69633},
        {"table before the id", "0", "x", false, tableFirst, 500, 5054},
        {"table first, a bad id", "0", "x", true, tableFirst, 404, 69633},
        {"a bad id answered 400", "0", "x", true, badIdIs400, 400, 69633},
        {"an empty server answered 404", "", "3", true, emptyServerIs404, 404, 69633},
        {"a listed controller without the list's own check", "0", "3", true, unlisted, 200, 0},
        {"a controller not listed, without the list's own check", "0", "9", true, unlisted, 404, 69634},
        {"the list checked", "0", "9", true, plugins::OpenSteps(), 404, 69634},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object response;
        ControllerAccess access(plugin, {{"{server_id}", c.server}, {"{controller_id}", c.controller}}, response,
                                c.table ? &olderTable : &noOlderTable);
        EXPECT_EQ(c.http == 200, access.open(c.steps));
        if (c.http != 200) {
            EXPECT_EQ(c.http, access.refusal());
            EXPECT_EQ(c.code, firstCode(response));
        }
        // Checked on refused rows too, even where the server was turned down before the controller
        // was looked at.
        EXPECT_EQ(c.controller, access.controllerText()) << "the id as the client wrote it";
    }
    // A list that fails tells nothing of the controller: a route that does
    // not need it goes on, and its own slots answer.
    FakeLayer::listStatus = 12;
    json::Object response;
    ControllerAccess failing(plugin, {{"{server_id}", "0"}, {"{controller_id}", "9"}}, response, &olderTable);
    // Controller 9 is not in the list, yet open() passes, because the failed list cannot prove it
    // absent.
    EXPECT_TRUE(failing.open(unlisted));
}

// The list belongs to the DriveList object, so an exception out of the visitor must still return
// it to freeDriveList while the stack unwinds.
TEST_F(ControllerAccessTest, TheDriveListIsGivenBackWhenItsWalkThrows)
{
    using elements::Lists;
    Lists::driveLists = Lists::driveFrees = 0;
    json::Object response;
    ControllerAccess access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &elements::table);
    ASSERT_TRUE(access.open());
    std::vector<unsigned> disks;
    // The DriveList is local to this block: by the time the exception is caught its destructor has
    // run, and the counters below can be compared.
    EXPECT_THROW(
        {
            plugins::DriveList drives(access.table());
            ASSERT_EQ(0, drives.read(access.controllerId(), access.server(), access.session()));
            drives.forEachDisk([&](std::uint16_t id) {
                disks.push_back(id);
                // Drive 8 is the last entry, so the visitor has already taken 5 and has passed
                // over the enclosure when it throws.
                if (id == 8) throw std::runtime_error("visitor failed");
            });
        },
        std::runtime_error);
    EXPECT_EQ((std::vector<unsigned>{5, 8}), disks) << "disks only, in list order";
    EXPECT_EQ(1, Lists::driveLists);
    EXPECT_EQ(1, Lists::driveFrees);
}

namespace gen8lists {

// Drives 1 and 40 of the Gen8 controller; no logical drive at all.
int frees = 0, driveQueries = 0;
// The type of the latest drive query. It is not reset between rows, so it says something only
// after a row that made a query.
std::uint8_t queryType = 0;

// Builds the drive list as a bitmap behind a 4-byte count of valid bits, and leaves it in
// results[0] for the caller to release.
int drives(_COMMAND_HELPER_8_PARAMETERS* block, uint8_t type, uint32_t)
{
    ++driveQueries;
    queryType = type;
    // 12 bytes are the 4 of the count and 8 for the 64 bits.
    unsigned char* bitmap = static_cast<unsigned char*>(std::calloc(1, 12));
    records::put(bitmap, records::qx8_bitmap::validBits, 64);
    // Drive n is bit n % 8 of byte 4 + n / 8: drive 1 is bit 1 of byte 4, and drive 40 is bit 0 of
    // byte 9.
    bitmap[4 + 1 / 8] |= 1 << (1 % 8);
    bitmap[4 + 40 / 8] |= 1 << (40 % 8);
    block->results[0] = bitmap;
    return 0;
}

// Fails with 134 and leaves no list. The lookup has to take that as having no logical drives, so
// id 0 is answered as not found and not as a failed command.
int noLogicalDrives(_COMMAND_HELPER_8_PARAMETERS*, uint8_t, uint32_t) { return 134; }

int release(void* pointer)
{
    ++frees;
    std::free(pointer);
    return 0;
}

// Adds the list and release slots to the shared Gen8 table, keeping the controller list that
// open() needs.
_COMMAND_HELPER_INFO_8* table(const plugins::ControllerRequest& request)
{
    _COMMAND_HELPER_INFO_8* t = gen8Table(request);
    t->getGen8PhysicalDrivesList = &drives;
    t->getGen8LogicalDriveList = &noLogicalDrives;
    t->freeGen8HelperMem = &release;
    return t;
}

}  // namespace gen8lists

TEST_F(ControllerAccessTest, Gen8ElementsAreLookedUpInTheirQueryLists)
{
    struct Case {
        bool drive;
        const char* id;
        int code;
        // Drive queries expected. Logical-drive rows stay at 0 because noLogicalDrives does not
        // count its calls.
        int queries;
    };
    // The bitmap covers ids 0 to 63, so 64 is the first past its end and must be refused without
    // reading further. 65536 and 70000 do not fit 16 bits and are refused before any query.
    const Case cases[] = {
        {true, "40", 0, 1},     {true, "1", 0, 1},         {true, "2", 69634, 1},
        {true, "64", 69634, 1}, {true, "65536", 69633, 0}, {true, "65577", 69633, 0},  // not drive 41
        {false, "0", 69634, 0}, {false, "70000", 69633, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drive ? "drive " : "logical drive ") + c.id);
        gen8lists::frees = gen8lists::driveQueries = 0;
        const char* name = c.drive ? "{physical_device_id}" : "{logicaldrive_id}";
        json::Object response;
        ControllerAccess8 access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "7"}, {name, c.id}}, response,
                                 &gen8lists::table);
        ASSERT_TRUE(access.open());
        std::uint16_t id = 0;
        const bool opened = c.drive ? access.openDrive(name, id) : access.openLogicalDrive(name, id);
        EXPECT_EQ(c.code == 0, opened);
        if (!opened) {
            EXPECT_EQ(c.code, firstCode(response));
        }
        EXPECT_EQ(c.queries, gen8lists::driveQueries);
        EXPECT_EQ(gen8lists::driveQueries, gen8lists::frees) << "every bitmap is given back";
        // The block must not keep a pointer to the bitmap once it has been released.
        EXPECT_EQ(nullptr, access.parameters().results[0]);
        if (c.queries != 0) {
            EXPECT_EQ(16, gen8lists::queryType);
        }
    }
}

// Both generations' open with an element id: the controller's refusals
// come first, then the id at its kind's width with the route's answer.
TEST_F(ControllerAccessTest, OpenWithAnElementIdReadsItAfterTheController)
{
    // badId is the status for an unreadable phy id alone; a refusal of the controller keeps its
    // own status whatever badId says.
    struct Case {
        bool gen8;
        const char* controller;
        const char* phy;
        http::HTTPCommand::HTTPStatus_ badId;
        int http, code;
    };
    const auto NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    const auto BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    const Case cases[] = {
        {false, "3", "255", NOT_FOUND, 200, 0},     {false, "3", "0007", NOT_FOUND, 200, 0},
        {false, "3", "256", NOT_FOUND, 404, 69633},  // not phy 0
        {false, "3", "-1", BAD_REQUEST, 400, 69633}, {false, "1", "2", NOT_FOUND, 404, 69634},
        {false, "1", "x", BAD_REQUEST, 404, 69634},  // the controller's refusal, not the id's
        {true, "7", "255", NOT_FOUND, 200, 0},      {true, "7", "", NOT_FOUND, 404, 69633},
        {true, "7", "1 ", BAD_REQUEST, 400, 69633}, {true, "3", "256", BAD_REQUEST, 404, 69634},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gen8 ? "Gen8 " : "older ") + c.controller + "/'" + c.phy + "'");
        const RestParams params = {{"{server_id}", "0"}, {"{controller_id}", c.controller}, {"{phy_id}", c.phy}};
        json::Object response;
        // Both objects are built on the same response but just one is opened per row, so a status
        // found there is from the generation under test.
        ControllerAccess older(plugin, params, response, &olderTable);
        ControllerAccess8 gen8(plugin, params, response, &gen8Table);
        std::uint32_t id = 12345;
        // The older open() takes the OpenSteps before the bad-id status; the Gen8 one has no such
        // argument here.
        const bool opened = c.gen8 ? gen8.open("{phy_id}", plugins::idwidth::PHY, id, c.badId)
                                   : older.open("{phy_id}", plugins::idwidth::PHY, id, plugins::OpenSteps(), c.badId);
        EXPECT_EQ(c.http == 200, opened);
        if (opened) {
            EXPECT_EQ(std::stoul(c.phy), id);
        } else {
            EXPECT_EQ(c.http, c.gen8 ? gen8.refusal() : older.refusal());
            EXPECT_EQ(c.code, firstCode(response));
        }
    }
}
