// The front door's configuration view, clearing and certificate slots
// against a command table of the test's own: controller 3 with the drives,
// logical drives, configuration record and certificate pages each test
// sets. The routes the view and the slot list reach in-process, and the
// paths through the simulated controller, are proven end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../common/JsonPath.h"
#include "FakeCommand.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/storage/CertificateSlots.h"
#include "libwebplugins/storage/ControllerConfiguration.h"

namespace {

using namespace records;
using plugins::CertificateSlots;
using plugins::ControllerConfiguration;
using plugins::RestParams;
using namespace jsonpath;

// One logical drive as the fakes report it, filled by position in the tests. {0, 3, 15, false,
// true} is target 0 in state 3, hidden from the host, not enhanced, and holding an operating
// system.
struct LogicalDrive {
    std::uint8_t targetId;
    std::uint8_t state;   // 0 offline
    std::uint8_t access;  // 15 hidden
    bool epd;
    bool holdsOs;
};

// Controller 3 as the fake slots hand it out.
struct Controller {
    // Bit 3 of the second value means locked and bit 4 foreign, as the view's test builds them.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> drives;  // device id, security bits
    std::vector<LogicalDrive> lds;
    std::vector<unsigned char> config;  // the configuration record slot 165 hands out
    std::set<std::uint16_t> drivesWithOs;
    // Per-drive slots are keyed with the id appended: "getPhysicalDeviceInfo10" fails the read of
    // drive 10 alone, while "getLogicalDriveList" has no id.
    std::map<std::string, int> failing;  // slot name (with its id) -> status it answers
    std::vector<int> osTested;           // target ids isOSDrive was asked, in order
    std::vector<int> drivesTested;       // device ids isPDHasOS was asked
    // Counted before the failure lookup, so a read that fails is included.
    int ldInfoReads = 0;
    int clears = 0;
    // Records handed out and not yet freed. It must be back at 0 when a test ends.
    int configsOut = 0;
    int listsOut = 0;
    std::uint8_t securityFlags = 0;
    unsigned char page50[spdm_page50::SIZE] = {};
    // The address carries the group in its second-lowest byte and the slot in its lowest, so
    // 0x10000102 is group 1, slot 2. An address with no entry is answered with status 170, which
    // the slot item shows as an empty slot.
    std::map<std::uint32_t, std::pair<int, std::uint8_t>> slotPages;  // address -> status, state byte
    std::vector<std::uint32_t> pagesAsked;

    // A slot that is not listed answers 0, which is success, so a test names just the calls it
    // wants to fail.
    int fails(const std::string& slot) const
    {
        auto found = failing.find(slot);
        return found == failing.end() ? 0 : found->second;
    }
};
// Global because the table's slots are plain function pointers with no place for a context
// argument. SetUp replaces it before each test, and some tests replace it again between cases.
Controller ctrl;

int listControllers(uint16_t* ids, uint8_t* count, const char*, const char*)
{
    ids[0] = 3;
    *count = 1;
    return 0;
}
int controllerInfo(uint32_t, _QX_CTRL_INFO*, const char*, const char*) { return ctrl.fails("getControllerInfo"); }

// The offset of the entry one past the last is also the size of the whole list, so it serves for
// both the allocation and the totalSize field. A failure returns before anything is allocated,
// leaving listsOut balanced without a free.
int driveList(uint32_t, void** list, const char*, const char*)
{
    if (int s = ctrl.fails("getPhysicalDevicesList")) return s;
    unsigned char* made = static_cast<unsigned char*>(std::calloc(1, qx_pd_list::entryOffset(ctrl.drives.size())));
    put(made, qx_pd_list::totalSize, qx_pd_list::entryOffset(ctrl.drives.size()));
    put(made, qx_pd_list::count, ctrl.drives.size());
    for (std::size_t i = 0; i < ctrl.drives.size(); ++i)
        put(made + qx_pd_list::entryOffset(i), qx_pd_list::entry::deviceId, ctrl.drives[i].first);
    *list = made;
    ++ctrl.listsOut;
    return 0;
}
// A null list is accepted and not counted, so freeing nothing cannot hide a list that is still
// out.
int freeDriveList(void* list)
{
    if (list != nullptr) --ctrl.listsOut;
    std::free(list);
    return 0;
}
// An id that is not among the drives succeeds and leaves the output as the caller passed it.
int driveInfo(uint32_t, uint16_t id, _QX_PD_INFO* out, const char*, const char*)
{
    if (int s = ctrl.fails("getPhysicalDeviceInfo" + std::to_string(id))) return s;
    for (const auto& d : ctrl.drives)
        if (d.first == id) put(out, qx_pd_info::security, d.second);
    return 0;
}

int ldList(uint32_t, _QX_LD_LIST* out, const char*, const char*)
{
    if (int s = ctrl.fails("getLogicalDriveList")) return s;
    put(out, qx_ld_list::count, ctrl.lds.size());
    for (std::size_t i = 0; i < ctrl.lds.size(); ++i)
        put(out, qx_ld_list::entries.at(std::uint32_t(i), qx_ld_list::entry::targetId), ctrl.lds[i].targetId);
    return 0;
}
// Fills in the three properties the fake knows: state, access policy and the enhanced-drive mark.
// The rest of the caller's structure is not touched.
int ldInfo(uint32_t, uint8_t targetId, _QX_LD_INFO* out, const char*, const char*)
{
    ++ctrl.ldInfoReads;
    if (int s = ctrl.fails("getLogicalDriveInfo" + std::to_string(targetId))) return s;
    for (const LogicalDrive& ld : ctrl.lds) {
        if (ld.targetId != targetId) continue;
        put(out, qx_ld_config::state, ld.state);
        put(out, ld_properties::accessPolicy, ld.access);
        put(out, qx_ld_config::isEPD, ld.epd ? 1 : 0);
    }
    return 0;
}
// The target id is recorded whatever the answer, so osTested shows both the order of the tests and
// where the loop over logical drives stopped.
int isOsDrive(uint32_t, uint16_t targetId, void*, bool* out, const char*, const char*)
{
    ctrl.osTested.push_back(targetId);
    for (const LogicalDrive& ld : ctrl.lds)
        if (ld.targetId == targetId) *out = ld.holdsOs;
    return 0;
}
int driveHasOs(uint32_t, uint16_t deviceId, bool* out, const char*, const char*)
{
    ctrl.drivesTested.push_back(deviceId);
    *out = ctrl.drivesWithOs.count(deviceId) != 0;
    return 0;
}
// The record is allocated and counted before the failure status is looked up, so a failing call
// still hands out a buffer and the caller has to free it. An empty record still gets one byte,
// which keeps the pointer non-null.
int configurationData(uint32_t, _QX_CONFIG_DATA** out, const char*, const char*)
{
    unsigned char* made = static_cast<unsigned char*>(std::malloc(ctrl.config.empty() ? 1 : ctrl.config.size()));
    if (!ctrl.config.empty()) std::memcpy(made, ctrl.config.data(), ctrl.config.size());
    *out = reinterpret_cast<_QX_CONFIG_DATA*>(made);
    ++ctrl.configsOut;
    return ctrl.fails("getConfigurationData");
}
int freeConfiguration(void* record)
{
    if (record != nullptr) --ctrl.configsOut;
    std::free(record);
    return 0;
}
// The count is raised after the failure check, so clears stays 0 when the clear itself is made to
// fail.
int clearAll(uint32_t, uint8_t what, const char*, const char*)
{
    if (int s = ctrl.fails("clearConfiguration")) return s;
    EXPECT_EQ(what, 1);
    ++ctrl.clears;
    return 0;
}

int securityProtocol(uint32_t, uint8_t* flags, const char*, const char*)
{
    if (int s = ctrl.fails("getSecurityProtocol")) return s;
    *flags = ctrl.securityFlags;
    return 0;
}
int extendedPage(uint32_t, void* out, uint32_t length, uint8_t page, const char*, const char*)
{
    EXPECT_EQ(length, spdm_page50::SIZE) << "nothing past page 50's 176 bytes is read";
    EXPECT_EQ(page, spdm_page50::PAGE_NUMBER);
    if (int s = ctrl.fails("getExtenedManPage")) return s;
    std::memcpy(out, ctrl.page50, spdm_page50::SIZE);
    return 0;
}
// One buffer is both request and answer: the header fields are checked first, then the state byte
// is written into the same bytes. The address is recorded before the lookup, so pages that do not
// exist also appear in pagesAsked.
int configPage(uint32_t, void* request, uint32_t length, const char*, const char*)
{
    EXPECT_EQ(length, certificate_page::SIZE);
    unsigned char* bytes = static_cast<unsigned char*>(request);
    EXPECT_EQ(get(bytes, ext_mfg_page_request::action), 6u);
    EXPECT_EQ(get(bytes, ext_mfg_page_request::extPageLength), 1066u);
    EXPECT_EQ(get(bytes, ext_mfg_page_request::extPageType), 31u);
    EXPECT_EQ(get(bytes, ext_mfg_page_request::pageNumber), 0u);
    EXPECT_EQ(get(bytes, ext_mfg_page_request::pageType), 15u);
    const std::uint32_t address = std::uint32_t(get(bytes, ext_mfg_page_request::pageAddress));
    ctrl.pagesAsked.push_back(address);
    auto found = ctrl.slotPages.find(address);
    if (found == ctrl.slotPages.end()) return 170;
    // The state is written even when the entry's status is a failure, so a test can pair a state
    // with an error.
    put(bytes, certificate_page::state, found->second.second);
    return found->second.first;
}
// The failure tests expect this text as a number in the second status entry: 0x11004, or 69636.
const char* errorText(int) { return "0x11004"; }

// Built once, on the first call, and shared by the tests. It holds no state of its own, since the
// fakes read ctrl at each call, so replacing ctrl is enough to change the answers.
_COMMAND_HELPER_INFO& theTable()
{
    static _COMMAND_HELPER_INFO table = [] {
        _COMMAND_HELPER_INFO t;
        // Slots not assigned below stay null, so code under test that starts to use another
        // command needs a fake for it here.
        std::memset(&t, 0, sizeof t);
        t.getControllersList = &listControllers;
        t.getControllerInfo = &controllerInfo;
        t.getPhysicalDevicesList = &driveList;
        t.freePhysicalDevicesListMem = &freeDriveList;
        t.getPhysicalDeviceInfo = &driveInfo;
        t.getLogicalDriveList = &ldList;
        t.getLogicalDriveInfo = &ldInfo;
        t.isOSDrive = &isOsDrive;
        t.isPDHasOS = &driveHasOs;
        t.getConfigurationData = &configurationData;
        t.freeConfigurationDataMem = &freeConfiguration;
        t.clearConfiguration = &clearAll;
        t.getSecurityProtocol = &securityProtocol;
        t.getExtenedManPage = &extendedPage;
        t.getConfigPage = &configPage;
        t.getErrorDesc = &errorText;
        return t;
    }();
    return table;
}
// The same table is returned for any request, so the server id in a request has no influence on
// which fakes are reached.
_COMMAND_HELPER_INFO* fakeTable(const plugins::ControllerRequest&) { return &theTable(); }

// A client's request with a query string.
class QueryCommand : public FakeCommand {
public:
    QueryCommand(http::RestApi::RestVerb_ verb, const std::string& path, const std::string& session,
                 std::map<std::string, std::string> query)
        : FakeCommand(verb, path, session), m_query(std::move(query))
    {
        // The pairs are joined in the map's order, by name, and without escaping: {a: 1, b: 2}
        // becomes "a=1&b=2". Values containing "&" or "=" would make the text differ from what
        // getQueryValue returns.
        for (const auto& q : m_query) m_text += (m_text.empty() ? "" : "&") + q.first + "=" + q.second;
    }
    const std::string& getQuery() const override { return m_text; }
    // A missing name gives an empty string, the same as a name with an empty value, so a test
    // cannot tell the two apart through this call.
    std::string& getQueryValue(const std::string& name, std::string& value) const override
    {
        auto found = m_query.find(name);
        value = found == m_query.end() ? std::string() : found->second;
        return value;
    }

private:
    std::map<std::string, std::string> m_query;
    std::string m_text;
};

// Joins the two handler groups on one plugin, so a handler of either can be called on the same
// object. BasePlugin is listed first and is therefore constructed before both groups receive the
// pointer to it.
class GroupsPlugin : public plugins::BasePlugin, public ControllerConfiguration, public CertificateSlots {
public:
    explicit GroupsPlugin(http::HTTPCommand* command)
        : BasePlugin(command, nullptr), ControllerConfiguration(this), CertificateSlots(this)
    {
        // The fake table has to be installed before a handler runs. Doing it in the constructor
        // covers each handler that goes through call().
        ControllerConfiguration::useCommandTable(&fakeTable);
        CertificateSlots::useCommandTable(&fakeTable);
    }
};

// The cast is not checked, so the path must lead to a boolean.
bool flag(const json::Object& root, const std::string& path)
{
    return static_cast<const json::Boolean&>(at(root, path)).Value();
}

std::string session(utils::System::AccessLevel_ level)
{
    return launcher::SessionManager::get_instance()->createSession("uid", level);
}

// A configuration record of arrays {ref, drive ids} and logical drives
// {target id, span depth, first span's array}, in the legacy layout.
struct ArraySpec {
    std::uint16_t ref;
    // The value 0xFFFF stands for an empty place in the array, as in {0xFFFF, 20}, where drive 20
    // sits in the second place.
    std::vector<std::uint16_t> drives;
};
struct LdSpec {
    std::uint8_t targetId;
    // A depth of 0 describes a logical drive without spans, although configRecord still writes
    // arrayRef into its first span.
    std::uint8_t depth;
    std::uint16_t arrayRef;
};
// Arrays and then logical drives follow one another without gaps, and one pointer walks over both.
// For {{5, {0xFFFF, 20}}} and {{2, 1, 5}}, target 2 leads through its first span to array 5, and
// from there past the empty place to drive 20. An array's drives must fit its fixed-size entry,
// since the loop does not check this.
std::vector<unsigned char> configRecord(const std::vector<ArraySpec>& arrays, const std::vector<LdSpec>& lds)
{
    const std::size_t total =
        qx_config_data::HEADER_SIZE + arrays.size() * qx_array::SIZE + lds.size() * qx_ld_config::SIZE;
    std::vector<unsigned char> r(total, 0);
    put(r.data(), qx_config_data::totalSize, total);
    put(r.data(), qx_config_data::arrayCount, arrays.size());
    put(r.data(), qx_config_data::arraySize, qx_array::SIZE);
    put(r.data(), qx_config_data::ldCount, lds.size());
    unsigned char* at = r.data() + qx_config_data::ARRAYS_OFFSET;
    for (const ArraySpec& a : arrays) {
        put(at, qx_array::arrayRef, a.ref);
        put(at, qx_array::driveCount, a.drives.size());
        for (std::size_t j = 0; j < a.drives.size(); ++j)
            put(at, qx_array::drives.at(std::uint32_t(j), qx_array::drive::deviceId), a.drives[j]);
        at += qx_array::SIZE;
    }
    for (const LdSpec& l : lds) {
        put(at, qx_ld_config::targetId, l.targetId);
        put(at, qx_ld_config::spanDepth, l.depth);
        // Just the first span is filled. A depth above 1 would leave the further spans with array
        // reference 0.
        put(at, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), l.arrayRef);
        at += qx_ld_config::SIZE;
    }
    return r;
}

class FrontDoorGroups : public ::testing::Test {
protected:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    void SetUp() override { ctrl = Controller(); }
    // Checks that what the fakes handed out since ctrl was last replaced has been freed, whichever
    // path the handler took, failures included.
    void TearDown() override
    {
        EXPECT_EQ(ctrl.listsOut, 0) << "a drive list was not given back";
        EXPECT_EQ(ctrl.configsOut, 0) << "a configuration record was not given back";
    }

    struct Answer {
        int http;
        json::Object body;
    };
    // Runs one handler directly, without routing: the ids come from params, while uri is just the
    // text the request reports. The command is declared before the plugin that points to it, so it
    // is destroyed after it. Each call opens a new session with the given access level.
    template <typename Group>
    Answer call(Status (Group::*handler)(const RestParams&, const json::Object&, json::Object&), RestParams params,
                const std::string& uri, std::map<std::string, std::string> query = {},
                utils::System::AccessLevel_ level = utils::System::FULL_ACCESS)
    {
        QueryCommand command(http::RestApi::GET, uri, session(level), std::move(query));
        GroupsPlugin plugin(&command);
        Answer answer;
        answer.http = (plugin.*handler)(params, json::Object(), answer.body);
        return answer;
    }
    // The path names controller 3 whatever id is passed. The handler is given the id through
    // params, which is how a test hands it a malformed one.
    Answer clear(std::map<std::string, std::string> query = {}, const std::string& controller = "3",
                 utils::System::AccessLevel_ level = utils::System::FULL_ACCESS)
    {
        return call(&ControllerConfiguration::clearConfiguration,
                    {{"{server_id}", "0"}, {"{controller_id}", controller}},
                    "/1.0/servers/0/controllers/gen7/3/configuration", std::move(query), level);
    }
    // The group and slot texts go into the path unchanged, so "01" stays "01" there and in links
    // built from it.
    Answer slot(const std::string& group, const std::string& slotId, const std::string& controller = "3",
                const std::string& server = "0")
    {
        return call(
            &CertificateSlots::getSlotsItem,
            {{"{server_id}", server}, {"{controller_id}", controller}, {"{group_id}", group}, {"{slot_id}", slotId}},
            "/api/1.0/servers/0/controllers/gen7/3/slotgroups/" + group + "/slots/" + slotId);
    }
    // Entry 0 is the plugin's own code. After a failed command, entry 1 carries the code read from
    // the command's error text.
    static int code(const json::Object& body, int entry = 0)
    {
        return static_cast<int>(num(body, "status." + std::to_string(entry) + ".code"));
    }
};

TEST_F(FrontDoorGroups, TheViewCountsLockedDrivesAndLockedForeignOnesAmongThem)
{
    const std::uint16_t LOCKED = 1 << 3, FOREIGN = 1 << 4;
    // Drives 8, 10 and 12 have the locked bit, which gives 3, and of these 10 and 12 are also
    // foreign, which gives 2. Drive 9 is foreign without being locked and counts in neither. Drive
    // 11 has bits 0 to 2 set, which must not matter, and neither must the extra bit 0 of drive 12.
    ctrl.drives = {{8, LOCKED}, {9, FOREIGN}, {10, LOCKED | FOREIGN}, {11, 0x07}, {12, LOCKED | FOREIGN | 0x01}};
    const Answer a = call(&ControllerConfiguration::getConfiguration, {{"{server_id}", "0"}, {"{controller_id}", "3"}},
                          "/api/1.0/servers/0/controllers/gen7/3/configuration?x=1");
    ASSERT_EQ(a.http, 200) << json::Writer::ToString(a.body);
    EXPECT_EQ(num(a.body, "value.properties.lockedPhysicalDeviceCount"), 3);
    EXPECT_EQ(num(a.body, "value.properties.lockedForeignPhysicalDeviceCount"), 2);
    EXPECT_EQ(str(a.body, "value.self.uri"), "/api/1.0/servers/0/controllers/gen7/3/configuration?x=1");
    EXPECT_EQ(str(a.body, "value.self.type"), "CONFIGURATION");

    // A drive that cannot be read ends the view without counts.
    ctrl.failing["getPhysicalDeviceInfo10"] = 0x0C;
    const Answer failed =
        call(&ControllerConfiguration::getConfiguration, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, "/c");
    EXPECT_EQ(failed.http, 500);
    EXPECT_FALSE(failed.body.Has("value"));

    // Bad ids: an empty server 400, a controller id that is no 32-bit number 404.
    const struct {
        const char* server;
        const char* controller;
        int http;
    } refused[] = {{"", "3", 400}, {"0", "2a", 404}, {"0", "4294967296", 404}, {"0", "", 404}};
    // The value 4294967296 is 2 to the power 32, one more than 32 bits hold. The HTTP status
    // differs between the two kinds of bad id, but the code in the body is the same.
    for (const auto& r : refused) {
        const Answer b = call(&ControllerConfiguration::getConfiguration,
                              {{"{server_id}", r.server}, {"{controller_id}", r.controller}}, "/c");
        EXPECT_EQ(b.http, r.http) << r.server << "/" << r.controller;
        EXPECT_EQ(code(b.body), 69633);
        EXPECT_FALSE(b.body.Has("value"));
    }
}

// A character that is not a digit, including a sign or a space, makes the value 0. Digits count
// modulo 256: 256 gives 0 and 257 gives 1. Long texts follow the same rule: a power of ten with
// eight or more zeros is a multiple of 256, so the long row of nines leaves 255.
TEST_F(FrontDoorGroups, ForceIsItsDigitsLowEightBits)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"1", 1},
                 {"", 0},
                 {"yes", 0},
                 {"256", 0},
                 {"257", 1},
                 {"-1", 0},
                 {"1x", 0},
                 {" 1", 0},
                 {"000000000000000000000000001", 1},
                 {"99999999999999999999999999", 255}};
    for (const auto& c : cases) EXPECT_EQ(ControllerConfiguration::forceValue(c.text), c.value) << c.text;
}

TEST_F(FrontDoorGroups, ClearingIsGuardedByTheOperatingSystemTestsWhateverTheDrivesState)
{
    // Hidden from the host or offline, a drive still holds its system; an
    // enhanced drive (target 2, over drive 20) is tested as a logical drive
    // and through its drive. Target 4, behind, is never reached.
    const struct {
        const char* what;
        LogicalDrive ld;
        std::set<std::uint16_t> drivesWithOs;
        // The code tells which test found the system: 69637 for the logical drive itself, 5051 for
        // the physical drive under an enhanced one. When the logical drive holds one, 69637 is
        // answered even though drive 20 has been asked as well.
        int code;
        std::vector<int> drivesTested;
    } blocked[] = {
        {"offline", {0, 0, 3, false, true}, {}, 69637, {}},
        {"hidden", {0, 3, 15, false, true}, {}, 69637, {}},
        {"online", {0, 3, 0, false, true}, {}, 69637, {}},
        {"an enhanced drive whose drive holds one", {2, 3, 0, true, false}, {20}, 5051, {20}},
        {"an enhanced drive that holds one", {2, 3, 0, true, true}, {}, 69637, {20}},
    };
    for (const auto& c : blocked) {
        SCOPED_TRACE(c.what);
        ctrl = Controller();
        // Target 4 holds a system too, so a loop that went on after the first blocking drive would
        // show up in osTested.
        ctrl.lds = {c.ld, {4, 3, 0, false, true}};
        ctrl.config = configRecord({{5, {0xFFFF, 20}}}, {{2, 1, 5}});
        ctrl.drivesWithOs = c.drivesWithOs;
        // A force of 256 has the low eight bits 0, so this request is not forced and the tests
        // still apply.
        const Answer a = clear({{"force", "256"}});
        EXPECT_EQ(a.http, 400);
        EXPECT_EQ(code(a.body), c.code);
        EXPECT_EQ(ctrl.drivesTested, c.drivesTested);
        EXPECT_EQ(std::count(ctrl.osTested.begin(), ctrl.osTested.end(), 4), 0);
        EXPECT_EQ(ctrl.clears, 0);
        if (c.code == 5051) {
            EXPECT_EQ(str(a.body, "status.0.description"),
                      "The configuration contains atleast one OS drive. Configuration cannot be cleared");
        }
    }

    // Forced: cleared without reading a logical drive.
    ctrl = Controller();
    // Offline, hidden and holding a system: without force this drive would block the clearing.
    ctrl.lds = {{0, 0, 15, false, true}};
    Answer a = clear({{"force", "1"}});
    EXPECT_EQ(a.http, 200);
    EXPECT_EQ(ctrl.ldInfoReads, 0);
    EXPECT_EQ(ctrl.clears, 1);
    EXPECT_EQ(a.body.Size(), 1u) << "the answer is its status";

    // No logical drive holds an OS, or there is none: cleared, each tested.
    ctrl = Controller();
    // None of these is enhanced, so each is tested as a logical drive and the configuration record
    // is not needed.
    ctrl.lds = {{0, 0, 3, false, false}, {1, 3, 15, false, false}, {3, 3, 0, false, false}};
    EXPECT_EQ(clear().http, 200);
    EXPECT_EQ(ctrl.osTested, std::vector<int>({0, 1, 3}));
    ctrl = Controller();
    // "yes" counts as 0, so this clearing is not forced. It succeeds because there is no logical
    // drive to test.
    EXPECT_EQ(clear({{"force", "yes"}}).http, 200);
    EXPECT_EQ(ctrl.clears, 1);
}

TEST_F(FrontDoorGroups, AnEnhancedDriveWithoutAPresentDriveDoesNotBlock)
{
    const struct {
        const char* name;
        std::vector<ArraySpec> arrays;
        std::vector<LdSpec> lds;
    } cases[] = {
        {"no configuration entry", {{5, {20}}}, {{9, 1, 5}}},
        {"span depth 0", {{5, {20}}}, {{2, 0, 5}}},
        {"no such array", {{6, {20}}}, {{2, 1, 5}}},
        {"every place empty", {{5, {0xFFFF, 0xFFFF}}}, {{2, 1, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctrl = Controller();
        ctrl.lds = {{2, 3, 0, true, false}};
        // Both 20 and 0xFFFF are marked as holding a system, so a lookup that followed the wrong
        // array or took an empty place for a drive would block the clearing and fail the test.
        ctrl.drivesWithOs = {20, 0xFFFF};
        ctrl.config = configRecord(c.arrays, c.lds);
        EXPECT_EQ(clear().http, 200);
        EXPECT_TRUE(ctrl.drivesTested.empty());
    }
    // An unreadable configuration finds no drive either.
    ctrl = Controller();
    ctrl.lds = {{2, 3, 0, true, true}};
    ctrl.config = configRecord({{5, {20}}}, {{2, 1, 5}});
    ctrl.failing["getConfigurationData"] = 0x0C;
    // The record itself is good and would lead to drive 20, so -1 comes from the failed read
    // alone. The fake hands out a buffer despite the failure, and TearDown expects it back.
    EXPECT_EQ(ControllerConfiguration::getLDCorrespondingPDID(3, 2, theTable(), "0", "s"), -1);
}

TEST_F(FrontDoorGroups, NothingIsClearedWhenAReadFailsOrTheCallerMayNotWrite)
{
    ctrl.lds = {{0, 3, 0, false, false}, {1, 3, 0, false, false}};
    // A logical drive whose information cannot be read could hold an OS.
    ctrl.failing["getLogicalDriveInfo1"] = 0x0C;
    Answer a = clear();
    EXPECT_EQ(a.http, 500);
    EXPECT_EQ(code(a.body, 1), 0x11004);
    // Target 0 was read and tested. The read of target 1 failed before its test, and that ends the
    // request instead of skipping the drive.
    EXPECT_EQ(ctrl.osTested, std::vector<int>({0}));

    // The list is read also when forced.
    ctrl.failing = {{"getLogicalDriveList", 0x0C}};
    EXPECT_EQ(clear({{"force", "1"}}).http, 500);

    ctrl.failing = {{"clearConfiguration", 0x0C}};
    EXPECT_EQ(clear().http, 500);

    ctrl.failing.clear();
    // The id "7a" is malformed, yet the answer is 403 with 5059: the access level is judged before
    // the controller id.
    a = clear({}, "7a", utils::System::READ_ONLY);
    EXPECT_EQ(a.http, 403);
    EXPECT_EQ(code(a.body), 5059);
    EXPECT_EQ(ctrl.clears, 0);
}

// A byte with more than one bit set has no name even if each of its bits does, as with 3, which is
// 1 and 2 together. The hash names end at 32, while the asymmetric ones go on to 128.
TEST_F(FrontDoorGroups, AlgorithmNamesAreThoseOfOneBit)
{
    const struct {
        std::uint8_t value;
        const char* asymmetric;
        const char* hash;
    } cases[] = {
        {1, "TPM_ALG_RSASSA_2048", "TPM_ALG_SHA_256"},
        {2, "TPM_ALG_RSAPSS_2048", "TPM_ALG_SHA_384"},
        {4, "TPM_ALG_RSASSA_3072", "TPM_ALG_SHA_512"},
        {8, "TPM_ALG_RSAPSS_3072", "TPM_ALG_SHA3_256"},
        {16, "TPM_ALG_ECDSA_ECC_NIST_P256", "TPM_ALG_SHA3_384"},
        {32, "TPM_ALG_RSASSA_4096", "TPM_ALG_SHA3_512"},
        {64, "TPM_ALG_RSAPSS_4096", "Unknown"},
        {128, "TPM_ALG_ECDSA_ECC_NIST_P384", "Unknown"},
        {0, "Unknown", "Unknown"},
        {3, "Unknown", "Unknown"},
        {255, "Unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CertificateSlots::getAsymmetricAlgorithmName(c.value), c.asymmetric) << int(c.value);
        EXPECT_EQ(CertificateSlots::getHashAlgorithmName(c.value), c.hash) << int(c.value);
    }
}

TEST_F(FrontDoorGroups, ASlotShowsItsStateWhenTheFlagsAllowDetails)
{
    // Without bit 2 of the flags: the slot's ids only.
    Answer a = slot("1", "2");
    ASSERT_EQ(a.http, 200);
    EXPECT_EQ(compact(at(a.body, "value.properties")), "{\"displayId\" : \"2\",\"controllerId\" : 3}");
    EXPECT_FALSE(object(a.body, "value").Has("uris"));
    EXPECT_TRUE(ctrl.pagesAsked.empty());

    ctrl.securityFlags = 0x04;
    // The group number indexes the page's records directly, so group 1 uses record 1. Its value 16
    // is a single bit and has a name, while the hash value 3 is two bits and gives Unknown.
    put(ctrl.page50, spdm_page50::groups.at(1, spdm_page50::group::baseAsymAlgo), 16);
    put(ctrl.page50, spdm_page50::groups.at(1, spdm_page50::group::baseHashAlgo), 3);
    // State 5 has bits 0 and 2 set: sealed, with a certificate. State 1 has just bit 0: sealed,
    // without one.
    ctrl.slotPages[0x10000102] = {0, 5};
    ctrl.slotPages[0x10000103] = {0, 1};
    const struct {
        const char* group;
        const char* slot;
        bool empty, certificate, sealed;
        const char* asymmetric;  // nullptr: no algorithm
        const char* hash;
    } cases[] = {
        {"1", "2", false, true, true, "TPM_ALG_ECDSA_ECC_NIST_P256", "Unknown"},
        {"01", "03", false, false, true, nullptr, nullptr},
        {"1", "0", true, false, false, nullptr, nullptr},  // not yet written: 170
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.slot);
        a = slot(c.group, c.slot);
        ASSERT_EQ(a.http, 200) << json::Writer::ToString(a.body);
        const json::Object& p = object(a.body, "value.properties");
        // The display id keeps the text of the request, "03", while id is the number 3.
        EXPECT_EQ(str(p, "displayId"), c.slot);
        EXPECT_EQ(num(p, "groupId"), 1);
        EXPECT_EQ(num(p, "id"), std::atoi(c.slot));
        EXPECT_EQ(flag(p, "isEmpty"), c.empty);
        EXPECT_EQ(flag(p, "hasCertificate"), c.certificate);
        EXPECT_EQ(flag(p, "isSealed"), c.sealed);
        // An algorithm is reported just for a slot that holds a certificate.
        EXPECT_EQ(p.Has("algorithm"), c.asymmetric != nullptr);
        if (c.asymmetric != nullptr) {
            EXPECT_EQ(str(p, "algorithm.asymetric"), c.asymmetric);
            EXPECT_EQ(str(p, "algorithm.hash"), c.hash);
        }
        EXPECT_EQ(str(a.body, "value.uris.operations"),
                  std::string("/api/1.0/servers/0/controllers/gen7/3/slotgroups/") + c.group + "/slots/" + c.slot +
                      "/operations");
    }
    // One page read for each detailed slot, in request order. The read of slot 0 was answered with
    // 170 and still ended in status 200.
    EXPECT_EQ(ctrl.pagesAsked, std::vector<std::uint32_t>({0x10000102, 0x10000103, 0x10000100}));

    // Groups past page 50's eight have no algorithm record: Unknown.
    ctrl.slotPages[0x10000900] = {0, 4};
    a = slot("9", "0");
    EXPECT_EQ(str(a.body, "value.properties.algorithm.asymetric"), "Unknown");
    EXPECT_EQ(str(a.body, "value.properties.algorithm.hash"), "Unknown");

    // A failed page read keeps the value beside the failure.
    ctrl.slotPages[0x10000101] = {0x0C, 0};
    a = slot("1", "1");
    EXPECT_EQ(a.http, 500);
    EXPECT_EQ(code(a.body, 1), 0x11004);
    EXPECT_EQ(str(a.body, "value.properties.displayId"), "1");
    EXPECT_FALSE(object(a.body, "value.properties").Has("groupId"));
}

// A controller whose information or security flags cannot be read
// answers its failure on both routes, and no slot page is asked for; the
// item keeps what it had built beside the failure.
TEST_F(FrontDoorGroups, ASlotOrListOfAControllerThatCannotBeReadIsItsFailure)
{
    ctrl.securityFlags = 0x04;
    // With two slots announced, the list would have had something to show, so its missing values
    // come from the failure.
    put(ctrl.page50, spdm_page50::slotCount, 2);
    for (const char* slotName : {"getControllerInfo", "getSecurityProtocol"}) {
        SCOPED_TRACE(slotName);
        ctrl.failing = {{slotName, 0x0C}};
        const Answer item = slot("1", "2");
        EXPECT_EQ(item.http, 500);
        EXPECT_EQ(code(item.body, 1), 0x11004) << json::Writer::ToString(item.body);
        EXPECT_EQ(str(item.body, "value.properties.displayId"), "2");
        EXPECT_FALSE(object(item.body, "value.properties").Has("groupId"));

        const Answer list = call(&CertificateSlots::getSlots,
                                 {{"{server_id}", "0"}, {"{controller_id}", "3"}, {"{group_id}", "1"}}, "/s");
        EXPECT_EQ(list.http, 500);
        EXPECT_EQ(code(list.body, 1), 0x11004) << json::Writer::ToString(list.body);
        EXPECT_FALSE(list.body.Has("values"));
    }
    EXPECT_TRUE(ctrl.pagesAsked.empty());
}

TEST_F(FrontDoorGroups, SlotIdsAreRefusedUnlessTheyAreOneByteNumbers)
{
    // The flags allow details, so an id that slipped through would lead to a page read and appear
    // in pagesAsked.
    ctrl.securityFlags = 0x04;
    const struct {
        const char* controller;
        const char* group;
        const char* slot;
    } refused[] = {{"3", "1a", "0"},  {"3", "1", "x"},  {"3", "256", "0"}, {"3", "0", "256"},
                   {"3", "1", "258"}, {"3a", "1", "0"}, {"3", "", "0"},    {"3", "-1", "0"}};
    // Cut to one byte, 258 would become slot 2 and 256 would become 0, each addressing another
    // slot's page. A malformed controller id is 400 here, where the configuration view answers
    // 404.
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.controller) + "/" + r.group + "/" + r.slot);
        const Answer a = slot(r.group, r.slot, r.controller);
        EXPECT_EQ(a.http, 400);
        EXPECT_EQ(code(a.body), 69633);
    }
    EXPECT_TRUE(ctrl.pagesAsked.empty()) << "no other slot's page is read";

    // The item takes an empty server id on to the command layer; the list
    // refuses it.
    EXPECT_EQ(slot("1", "0", "3", "").http, 200);
    const Answer list =
        call(&CertificateSlots::getSlots, {{"{server_id}", ""}, {"{controller_id}", "3"}, {"{group_id}", "1"}}, "/s");
    EXPECT_EQ(list.http, 400);
    const Answer wide = call(&CertificateSlots::getSlots,
                             {{"{server_id}", "0"}, {"{controller_id}", "3"}, {"{group_id}", "256"}}, "/s");
    EXPECT_EQ(wide.http, 400);
    EXPECT_EQ(code(wide.body), 69633);
}

}  // namespace
