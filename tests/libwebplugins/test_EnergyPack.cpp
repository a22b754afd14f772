// The energy pack's decoders and handlers against a command table of the
// test's own: one controller (3) with a pack whose records each test sets,
// one (0) without. The report's file and the routes it reaches in-process
// are proven end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/JsonPath.h"
#include "FakeCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/EnergyPack.h"
#include "libwebplugins/framework/SessionManager.h"

namespace {

using namespace records;
using plugins::EnergyPack;
using plugins::RestParams;
using namespace jsonpath;

// The pack of controller 3 as the fake slots hand it out.
struct Pack {
    _QX_BBU_STATUS status = {};
    _QX_BBU_CAPACITY_INFO capacity = {};
    _QX_BBU_DESIGN_INFO design = {};
    std::vector<std::vector<std::uint8_t>> modes;  // {id, retention, life, rating, flags}
    unsigned char props[qx_bbu_properties::SIZE] = {};
    unsigned char mfg2[qx_mfc_mfg2::SIZE] = {};
    unsigned char vpd[3][qx_bbu_vpd::SIZE] = {};
    std::uint8_t tty = 1;
    std::map<std::string, int> failing;  // slot name -> status it answers
    int learnsStarted = 0;
    int propertyWrites = 0;
    int modeListsOut = 0;

    int fails(const char* slot) const
    {
        auto found = failing.find(slot);
        return found == failing.end() ? 0 : found->second;
    }
};
Pack pack;

int listControllers(uint16_t* ids, uint8_t* count, const char*, const char*)
{
    ids[0] = 0;
    ids[1] = 3;
    *count = 2;
    return 0;
}

int controllerInfo(uint32_t id, _QX_CTRL_INFO* info, const char*, const char*)
{
    if (int s = pack.fails("getControllerInfo")) return s;
    put(info->bytes, qx_ctrl_info::energyPackPresent, id == 3 ? 1 : 0);
    return 0;
}

template <typename Record>
int copyOut(const char* slot, Record* out, const void* from, std::size_t size)
{
    if (int s = pack.fails(slot)) return s;
    std::memcpy(out, from, size);
    return 0;
}

int bbuStatus(uint32_t, _QX_BBU_STATUS* out, const char*, const char*)
{
    return copyOut("getBBUStatus", out, &pack.status, sizeof pack.status);
}
int bbuCapacity(uint32_t, _QX_BBU_CAPACITY_INFO* out, const char*, const char*)
{
    return copyOut("getBBUCapacity", out, &pack.capacity, sizeof pack.capacity);
}
int bbuDesign(uint32_t, _QX_BBU_DESIGN_INFO* out, const char*, const char*)
{
    return copyOut("getBBUDesignInfo", out, &pack.design, sizeof pack.design);
}
int bbuProps(uint32_t, void* out, const char*, const char*)
{
    return copyOut("getBBUProperties", static_cast<unsigned char*>(out), pack.props, sizeof pack.props);
}
int mfcMfg2(uint32_t, void* out, const char*, const char*)
{
    return copyOut("getMfcMfg2", static_cast<unsigned char*>(out), pack.mfg2, sizeof pack.mfg2);
}
int ttyState(uint32_t, uint8_t* out, const char*, const char*) { return copyOut("getBBUTtyState", out, &pack.tty, 1); }
int vpdPage(uint32_t, void* out, uint8_t page, uint8_t, const char*, const char*)
{
    if (int s = pack.fails(("getBBUVpdInfo" + std::to_string(page)).c_str())) return s;
    std::memcpy(out, pack.vpd[page], qx_bbu_vpd::SIZE);
    return 0;
}

// Allocated as the command layer does, also when the read then fails.
int bbuModes(uint32_t, _QX_BBU_MODE_LIST** list, const char*, const char*)
{
    unsigned char* made = static_cast<unsigned char*>(std::calloc(1, qx_bbu_mode_list::entryOffset(pack.modes.size())));
    *list = reinterpret_cast<_QX_BBU_MODE_LIST*>(made);
    ++pack.modeListsOut;
    if (int s = pack.fails("getBBUModes")) return s;
    put(made, qx_bbu_mode_list::count, pack.modes.size());
    for (std::size_t i = 0; i < pack.modes.size(); ++i)
        std::memcpy(made + qx_bbu_mode_list::entryOffset(i), pack.modes[i].data(), pack.modes[i].size());
    return 0;
}
int freeModes(void* list)
{
    if (list != nullptr) --pack.modeListsOut;
    std::free(list);
    return 0;
}
int startLearn(uint32_t, const char*, const char*)
{
    if (int s = pack.fails("startBBULearn")) return s;
    ++pack.learnsStarted;
    return 0;
}
int setProps(uint32_t, const void* in, const char*, const char*)
{
    if (int s = pack.fails("setBBUProperties")) return s;
    std::memcpy(pack.props, in, sizeof pack.props);
    ++pack.propertyWrites;
    return 0;
}
const char* errorText(int) { return "0x11004"; }

// Set by a test that has the command layer serve no table.
bool noCommandTable = false;

_COMMAND_HELPER_INFO* fakeTable(const plugins::ControllerRequest&)
{
    if (noCommandTable) return nullptr;
    static _COMMAND_HELPER_INFO table = [] {
        _COMMAND_HELPER_INFO t;
        std::memset(&t, 0, sizeof t);
        t.getControllersList = &listControllers;
        t.getControllerInfo = &controllerInfo;
        t.getBBUStatus = &bbuStatus;
        t.getBBUCapacity = &bbuCapacity;
        t.getBBUDesignInfo = &bbuDesign;
        t.getBBUProperties = &bbuProps;
        t.setBBUProperties = &setProps;
        t.startBBULearn = &startLearn;
        t.getBBUModes = &bbuModes;
        t.freeBBUModes = &freeModes;
        t.getBBUVpdInfo = &vpdPage;
        t.getBBUTtyState = &ttyState;
        t.getMfcMfg2 = &mfcMfg2;
        t.getErrorDesc = &errorText;
        return t;
    }();
    return &table;
}

class PackPlugin : public plugins::BasePlugin, public EnergyPack {
public:
    explicit PackPlugin(http::HTTPCommand* command) : BasePlugin(command, nullptr), EnergyPack(this)
    {
        useCommandTable(&fakeTable);
    }
};

std::string session(utils::System::AccessLevel_ level)
{
    return launcher::SessionManager::get_instance()->createSession("uid", level);
}

std::string text(const json::UnknownElement& element) { return json::Writer::ToString(element); }
std::vector<std::string> keys(const json::Object& object)
{
    std::vector<std::string> names;
    for (const auto& member : object) names.push_back(member.name);
    return names;
}

void setPackType(std::uint8_t type, std::uint8_t subType = 1)
{
    put(pack.status.bytes, qx_bbu_status::packType, type);
    put(pack.status.bytes, qx_bbu_status::subType, subType);
}

class EnergyPackTest : public ::testing::Test {
protected:
    typedef EnergyPack::Status Status;
    void SetUp() override
    {
        pack = Pack();
        setPackType(5);
        std::strcpy(reinterpret_cast<char*>(pack.mfg2), "FRU-123");
        std::strcpy(reinterpret_cast<char*>(pack.mfg2) + 8, "TMM-99");
        put(pack.design.bytes, qx_bbu_design::modeId, 2);
        pack.modes = {{1, 48, 3, 45, 0}, {2, 72, 5, 55, 1}};
        put(pack.capacity.bytes, qx_bbu_capacity::fullChargeCapacity, 1200);
        put(pack.capacity.bytes, qx_bbu_capacity::averageTimeToFull, 90);
        put(pack.props, qx_bbu_properties::learnPeriod, 2592000);
        put(pack.props, qx_bbu_properties::nextLearnTime, 777);
        put(pack.props, qx_bbu_properties::learnDelay, 5);
        std::memset(pack.props + 10, 0xA5, 22);
    }
    void TearDown() override { EXPECT_EQ(0, pack.modeListsOut) << "a mode list was not given back"; }

    struct Answer {
        int http;
        json::Object body;
    };
    // A request as the session of the given level sends it.
    Answer call(Status (EnergyPack::*handler)(const RestParams&, const json::Object&, json::Object&),
                const std::string& controller, const std::string& body = "{}",
                utils::System::AccessLevel_ level = utils::System::FULL_ACCESS, const std::string& server = "0",
                const std::string& uri = "/1.0/servers/0/controllers/gen7/3/energypack")
    {
        FakeCommand command(http::RestApi::GET, uri, session(level));
        PackPlugin plugin(&command);
        json::Object request;
        json::Reader::Read(request, body);
        Answer answer;
        answer.http =
            (plugin.*handler)({{"{server_id}", server}, {"{controller_id}", controller}}, request, answer.body);
        return answer;
    }
    static int code(const json::Object& body, int entry = 0)
    {
        return static_cast<int>(num(body, "status." + std::to_string(entry) + ".code"));
    }
};

TEST_F(EnergyPackTest, TheStatusDecoderFollowsThePackType)
{
    struct Case {
        std::uint8_t type;
        std::uint16_t charger;
        const char* chargerStatus;  // nullptr: no key
    };
    const Case cases[] = {
        {5, 3, "FAULT"},    {5, 1, "progress"}, {5, 0, "OFF"},   {4, 0x1A2B, "0x1a2b"},
        {2, 1, "COMPLETE"}, {2, 2, "progress"}, {2, 3, nullptr}, {1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.charger));
        setPackType(c.type);
        put(pack.status.bytes, qx_bbu_status::chargerState, c.charger);
        json::Object out;
        EnergyPack::getBBUStatus(pack.status, pack.capacity, out);
        EXPECT_EQ(c.chargerStatus != nullptr, out.Has("chargerStatus"));
        if (c.chargerStatus != nullptr) {
            EXPECT_EQ(c.chargerStatus, str(out, "chargerStatus"));
        }
        EXPECT_EQ(1200, num(out, "fullChargeCapacity.value"));
        EXPECT_FALSE(out.Has("packEnergy"));
    }

    // Only an unreadable pack reports the missing pack and the cable.
    setPackType(7);
    put(pack.status.bytes, qx_bbu_status::current, 0xFFFF);
    put(pack.status.bytes, qx_bbu_status::fwStatus, (1u << 19) | (1u << 6));
    put(pack.status.bytes, qx_bbu_status::gasGaugeStatus, 0xBEEF);
    json::Object unreadable;
    EnergyPack::getBBUStatus(pack.status, _QX_BBU_CAPACITY_INFO{}, unreadable);
    EXPECT_EQ((std::vector<std::string>{"temperature", "voltage", "current", "detail", "gasGuageStatus",
                                        "fullChargeCapacity", "relativeStateOfCharge", "remainingCapacity"}),
              keys(unreadable));
    EXPECT_EQ(-1, num(unreadable, "current.value"));
    EXPECT_EQ("0xbeef", str(unreadable, "gasGuageStatus"));
    const json::Object& detail = object(unreadable, "detail");
    const std::vector<std::string> detailKeys = keys(detail);
    EXPECT_EQ((std::vector<std::string>{"packMissing", "batteryCableFault", "isVoltageLow"}),
              std::vector<std::string>(detailKeys.begin(), detailKeys.begin() + 3));
    EXPECT_EQ("true", text(at(detail, "batteryCableFault")));
    EXPECT_EQ("true", text(at(detail, "isLearnCycleActive")));
    EXPECT_EQ("false", text(at(detail, "packMissing")));
    EXPECT_EQ(0, num(unreadable, "fullChargeCapacity.value"));

    // The supercapacitor module's own detail area.
    setPackType(6);
    put(pack.status.bytes, qx_bbu_status::supercap::packEnergyLow, 0x34);
    put(pack.status.bytes, qx_bbu_status::supercap::packEnergyHigh, 0x12);
    for (std::uint8_t capacitance : {150, 100}) {
        put(pack.status.bytes, qx_bbu_status::supercap::capacitance, capacitance);
        json::Object supercap;
        EnergyPack::getBBUStatus(pack.status, pack.capacity, supercap);
        EXPECT_EQ(4660, num(supercap, "packEnergy.value"));
        EXPECT_EQ("Joules", str(supercap, "packEnergy.unit"));
        EXPECT_EQ(100, num(supercap, "capacitance.value"));
        EXPECT_FALSE(supercap.Has("fullChargeCapacity"));
        EXPECT_FALSE(object(supercap, "detail").Has("packMissing"));
    }
}

TEST_F(EnergyPackTest, DesignAndVpdPagesDecodeTheirFields)
{
    put(pack.design.bytes, qx_bbu_design::manufactureYear, 2013);
    put(pack.design.bytes, qx_bbu_design::manufactureMonth, 7);
    put(pack.design.bytes, qx_bbu_design::manufactureDay, 15);
    put(pack.design.bytes, qx_bbu_design::serialNumber, 42);
    std::memcpy(pack.design.bytes + qx_bbu_design::vendor.offset, " AC ME  \0xx", 11);
    std::memset(pack.design.bytes + qx_bbu_design::chemistry.offset, ' ', 5);
    unsigned char* modes = static_cast<unsigned char*>(std::calloc(1, qx_bbu_mode_list::entryOffset(3)));
    put(modes, qx_bbu_mode_list::count, 3);
    const std::uint8_t entries[3][5] = {{2, 10, 1, 40, 0}, {4, 20, 2, 50, 0}, {2, 30, 3, 60, 1}};
    for (int i = 0; i < 3; ++i) std::memcpy(modes + qx_bbu_mode_list::entryOffset(i), entries[i], 5);
    const _QX_BBU_MODE_LIST* list = reinterpret_cast<_QX_BBU_MODE_LIST*>(modes);

    json::Object design;
    EnergyPack::getBBUDesignInfo(pack.design, list, 5, design);
    EXPECT_EQ((std::vector<std::string>{"vendor", "deviceName", "serial", "moduleVersion", "chemistry", "mode",
                                        "capacity", "voltage", "mfgDate"}),
              keys(design));
    EXPECT_EQ("ACME", str(design, "vendor"));
    EXPECT_EQ("", str(design, "chemistry"));
    EXPECT_EQ("42", str(design, "serial"));
    EXPECT_EQ("2013-7-15T00:00:00", str(design, "mfgDate"));
    EXPECT_EQ("mAh", str(design, "capacity.unit"));
    // A later matching entry overwrites an earlier one.
    EXPECT_EQ(30, num(design, "mode.retentionHours"));
    EXPECT_EQ(60, num(design, "mode.temperatureRating.value"));
    EXPECT_EQ("true", text(at(design, "mode.isAutoLearnTransparent")));

    put(pack.design.bytes, qx_bbu_design::modeId, 9);
    json::Object unmatched;
    EnergyPack::getBBUDesignInfo(pack.design, list, 5, unmatched);
    EXPECT_EQ("{}", text(at(unmatched, "mode")));
    put(pack.design.bytes, qx_bbu_design::modeId, 0);
    json::Object none;
    EnergyPack::getBBUDesignInfo(pack.design, list, 5, none);
    EXPECT_FALSE(none.Has("mode"));
    put(pack.design.bytes, qx_bbu_design::transparentLearn, 1);
    json::Object supercap;
    EnergyPack::getBBUDesignInfo(pack.design, nullptr, 6, supercap);
    EXPECT_EQ("true", text(at(supercap, "mode.isAutoLearnTransparent")));
    EXPECT_EQ("Joules", str(supercap, "capacity.unit"));
    std::free(modes);

    struct Page {
        int number;
        unsigned char pcb[2];
        const char* pcbVersion;
        const char* serial;
    };
    const Page pages[] = {
        {1, {'1', '2'}, "\"0x12\"", "00042"},
        {1, {0x41, ' '}, "\"0x11fff0\"", "00042"},
        {2, {'1', '2'}, "\"12\"", "00042"},
        {0, {'1', '2'}, "12849", "10752"},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.number);
        unsigned char page[qx_bbu_vpd::SIZE] = {};
        std::memcpy(page + qx_bbu_vpd::pcbVersion.offset, p.pcb, 2);
        page[qx_bbu_vpd::serialNumber.offset] = 0x00;
        page[qx_bbu_vpd::serialNumber.offset + 1] = 0x2A;
        put(page, qx_bbu_vpd::manufactureDate, 0x3AEF);
        std::memcpy(page + qx_bbu_vpd::packAssembly.offset, "PA 7", 4);
        const json::Object entry = EnergyPack::vpdPage(page, p.number);
        EXPECT_EQ((std::vector<std::string>{"type", "pcbVersion", "pcbAssm", "packVersion", "packAssm", "serial",
                                            "mfgDate"}),
                  keys(entry));
        EXPECT_EQ(p.pcbVersion, text(at(entry, "pcbVersion")));
        EXPECT_EQ(p.serial, str(entry, "serial"));
        EXPECT_EQ("2009-7-15T00:00:00", str(entry, "mfgDate"));
        EXPECT_EQ("PA7", str(entry, "packAssm"));
    }
}

TEST_F(EnergyPackTest, LearnInformationShowsTheScheduleAsTheModeAllows)
{
    struct Case {
        std::uint8_t packType, mode;
        std::uint32_t next;
        const char* shownMode;  // nullptr: no key
        bool showsNext;
    };
    const Case cases[] = {
        {5, 0, 777, "AUTO", true},  {5, 1, 777, "DISABLED", false}, {5, 2, 777, "MANUAL", true},
        {5, 3, 777, nullptr, true}, {5, 0, 0, "AUTO", false},       {6, 2, 777, "AUTO", true},
        {6, 1, 777, "AUTO", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.packType) + "/" + std::to_string(c.mode));
        put(pack.props, qx_bbu_properties::learnMode, c.mode);
        put(pack.props, qx_bbu_properties::nextLearnTime, c.next);
        const json::Object learn = EnergyPack::learnInfo(pack.props, c.packType);
        EXPECT_EQ(c.shownMode != nullptr, learn.Has("mode"));
        if (c.shownMode != nullptr) {
            EXPECT_EQ(c.shownMode, str(learn, "mode"));
        }
        EXPECT_EQ(c.showsNext, learn.Has("nextLearnDateTime"));
        EXPECT_EQ(
            "{\n\t\"year\" : 0,\n\t\"month\" : 0,\n\t\"day\" : 30,\n\t\"hour\" : 0,\n\t\"minute\" : 0,\n\t\"second\" : "
            "0\n}",
            text(at(learn, "interval")));
        EXPECT_EQ(5, num(learn, "delayInHours"));
    }
}

TEST_F(EnergyPackTest, InformationHoldsTheMembersOfEachPackType)
{
    struct Case {
        std::uint8_t type;
        std::vector<std::string> members;
        std::size_t vpdEntries;
        bool learnFilled;
    };
    const std::vector<std::string> gauged = {"type",      "subType",      "FRU",           "designInfo",
                                             "vpd",       "health",       "supportTtylog", "status",
                                             "learnInfo", "capacityInfo", "supportedModes"};
    const Case cases[] = {
        {5, gauged, 1, true},
        {1, gauged, 0, true},
        {6,
         {"type", "subType", "FRU", "tmmFRU", "designInfo", "vpd", "health", "supportTtylog", "status", "learnInfo"},
         2,
         true},
        {7, {"type", "subType", "FRU", "vpd", "health", "supportTtylog", "status", "learnInfo"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        setPackType(c.type);
        const Answer answer = call(&EnergyPack::getEnergyPackInfo, "3");
        ASSERT_EQ(200, answer.http) << text(answer.body);
        EXPECT_EQ(0, code(answer.body));
        EXPECT_EQ((std::vector<std::string>{"self", "properties", "uris"}), keys(object(answer.body, "value")));
        const json::Object& properties = object(answer.body, "value.properties");
        EXPECT_EQ(c.members, keys(properties));
        EXPECT_EQ(c.vpdEntries, static_cast<const json::Array&>(at(properties, "vpd")).Size());
        EXPECT_EQ(c.learnFilled, !object(properties, "learnInfo").Empty());
        EXPECT_EQ("FRU-123", str(properties, "FRU"));
        if (c.type == 6) {
            EXPECT_EQ("TMM-99", str(properties, "tmmFRU"));
        }
        if (c.type == 7) {
            EXPECT_EQ(0, num(properties, "status.fullChargeCapacity.value"));
        }
    }
    const Answer last = call(&EnergyPack::getEnergyPackInfo, "3");
    EXPECT_EQ("/1.0/servers/0/controllers/gen7/3/energypack/operations/LEARN", str(last.body, "value.uris.operations"));
    EXPECT_EQ("/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/3", str(last.body, "value.uris.controller"));
}

TEST_F(EnergyPackTest, FailedReadsAfterTheStatusLeaveTheirMembersOut)
{
    pack.failing = {{"getBBUCapacity", 3}, {"getMfcMfg2", 3}, {"getBBUTtyState", 3}, {"getBBUVpdInfo0", 3}};
    const Answer answer = call(&EnergyPack::getEnergyPackInfo, "3");
    ASSERT_EQ(200, answer.http);
    const json::Object& properties = object(answer.body, "value.properties");
    EXPECT_FALSE(properties.Has("status"));
    EXPECT_FALSE(properties.Has("FRU"));
    EXPECT_FALSE(properties.Has("supportTtylog"));
    EXPECT_EQ("[]", text(at(properties, "vpd")));
    EXPECT_EQ(0, num(properties, "capacityInfo.fullChargeCapacity.value"));
    EXPECT_EQ(0, num(properties, "capacityInfo.averageTimeToFull.minute"));
    // The success entry first; the failure's product code stays behind it.
    EXPECT_EQ(0, code(answer.body));
    EXPECT_EQ(0x11004, code(answer.body, 1));

    // A failed mode read drops the design and the supported modes, and the
    // list it allocated is given back all the same.
    pack.failing = {{"getBBUModes", 3}};
    const Answer noModes = call(&EnergyPack::getEnergyPackInfo, "3");
    EXPECT_FALSE(object(noModes.body, "value.properties").Has("designInfo"));
    EXPECT_FALSE(object(noModes.body, "value.properties").Has("supportedModes"));

    pack.failing = {};
    pack.modes.clear();
    EXPECT_EQ("[]", text(at(call(&EnergyPack::getEnergyPackInfo, "3").body, "value.properties.supportedModes")));

    pack.failing = {{"getBBUStatus", 3}};
    const Answer noStatus = call(&EnergyPack::getEnergyPackInfo, "3");
    EXPECT_EQ(500, noStatus.http);
    EXPECT_EQ((std::vector<std::string>{"status"}), keys(noStatus.body));
}

TEST_F(EnergyPackTest, EveryRouteRefusesBadIdsAndAControllerWithoutAPack)
{
    typedef Status (EnergyPack::*Handler)(const RestParams&, const json::Object&, json::Object&);
    struct Case {
        const char* name;
        Handler handler;
        int badIdHttp, noPackHttp, noPackCode;
    };
    const Case cases[] = {
        {"info", &EnergyPack::getEnergyPackInfo, 404, 400, 69634},
        {"operations", &EnergyPack::getEnergyPackOperations, 400, 400, 69634},
        {"run operation", &EnergyPack::setEnergyPackOperations, 404, 400, 69634},
        {"learn", &EnergyPack::getEnergyPackOperationLearn, 404, 404, 4},
        {"run learn", &EnergyPack::setEnergyPackOperationLearn, 404, 400, 69634},
        {"report", &EnergyPack::getEnergyPackReport, 404, 400, 69634},
        {"write report", &EnergyPack::downloadEnergyPackReport, 404, 400, 69634},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* id : {"12a", "", "-3", "4294967299"}) {
            const Answer bad = call(c.handler, id);
            EXPECT_EQ(c.badIdHttp, bad.http) << id;
            EXPECT_EQ(69633, code(bad.body)) << id;
        }
        EXPECT_EQ(400, call(c.handler, "12a", "{}", utils::System::FULL_ACCESS, "").http);
        const Answer unlisted = call(c.handler, "7");
        EXPECT_EQ(404, unlisted.http);
        EXPECT_EQ(69634, code(unlisted.body));
        const Answer noPack = call(c.handler, "0", "{\"action\": \"START\"}");
        EXPECT_EQ(c.noPackHttp, noPack.http);
        EXPECT_EQ(c.noPackCode, code(noPack.body));
        EXPECT_EQ(0, pack.learnsStarted);
    }
}

TEST_F(EnergyPackTest, EachRouteLooksForTheCommandTableWhereItsPreambleDoes)
{
    typedef Status (EnergyPack::*Handler)(const RestParams&, const json::Object&, json::Object&);
    struct Case {
        const char* name;
        Handler handler;
        int http, code;  // for a bad id without a command table
    };
    const Case cases[] = {
        {"info: the id first", &EnergyPack::getEnergyPackInfo, 404, 69633},
        {"operations", &EnergyPack::getEnergyPackOperations, 500, 5054},
        {"run operation", &EnergyPack::setEnergyPackOperations, 500, 5054},
        {"learn", &EnergyPack::getEnergyPackOperationLearn, 500, 5054},
        {"run learn", &EnergyPack::setEnergyPackOperationLearn, 500, 5054},
        {"report: the id first", &EnergyPack::getEnergyPackReport, 404, 69633},
        {"write report", &EnergyPack::downloadEnergyPackReport, 500, 5054},
    };
    noCommandTable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = call(c.handler, "12a");
        EXPECT_EQ(c.http, answer.http);
        EXPECT_EQ(c.code, code(answer.body));
    }
    noCommandTable = false;
}

TEST_F(EnergyPackTest, TheOperationListAllowsWhatTheCallerAndThePackPermit)
{
    struct Case {
        utils::System::AccessLevel_ level;
        std::uint8_t type, transparent;
        const char* allowed;
    };
    const Case cases[] = {
        {utils::System::READ_ONLY, 5, 0, "[false,false,false]"},
        {utils::System::FULL_ACCESS, 5, 1, "[true,false,true]"},
        {utils::System::FULL_ACCESS, 6, 0, "[true,false,true]"},
        {utils::System::FULL_ACCESS, 6, 1, "[true,false,false]"},
    };
    for (const Case& c : cases) {
        setPackType(c.type);
        put(pack.design.bytes, qx_bbu_design::transparentLearn, c.transparent);
        const Answer answer = call(&EnergyPack::getEnergyPackOperations, "3", "{}", c.level, "0",
                                   "/1.0/servers/0/controllers/gen7/3/energypack/Operations");
        ASSERT_EQ(200, answer.http);
        EXPECT_EQ((std::vector<std::string>{"status", "values", "count"}), keys(answer.body));
        EXPECT_EQ((std::vector<std::string>{"type", "subType", "action", "isProgressAvailable", "state", "isAllowed",
                                            "isRebootRequired"}),
                  keys(at(answer.body, "values.0.properties")));
        EXPECT_EQ(c.allowed, compact(at(answer.body, "values.0.properties.isAllowed")));
        EXPECT_EQ("/1.0/servers/0/controllers/gen7/3/energypack/Operations/LEARN",
                  str(answer.body, "values.0.self.uri"));
        EXPECT_EQ("/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/3/energypack",
                  str(answer.body, "values.0.upon.uri"));
    }
}

TEST_F(EnergyPackTest, RunningAnOperationStartsOrSchedulesOrRefuses)
{
    const std::string schedule =
        "{\"action\": \"SCHEDULE\", \"mode\": \"AUTO\", \"interval\": {\"value\": 2, \"unit\": \"WEEK\"}, "
        "\"delay\": {\"year\": 0, \"month\": 0, \"day\": 7, \"hour\": 161, \"minute\": 0, \"second\": ";
    struct Case {
        std::string body;
        int http, code;
        int learns, writes;
    };
    const Case cases[] = {
        {"{\"action\": \"START\"}", 200, 0, 1, 0},
        {"{\"action\": \"STOP\"}", 400, 69637, 0, 0},
        // What the route reads missing or of another type: the client's error.
        {"{}", 400, 69633, 0, 0},
        {"{\"action\": 5}", 400, 69633, 0, 0},
        {schedule + "0}}", 200, 0, 0, 1},
        {schedule + "1}}", 400, 69637, 0, 0},
        {schedule + "-400}}", 400, 69637, 0, 0},
        {schedule + "\"0\"}}", 400, 69633, 0, 0},
        // "MANUAL" is what it is on the learn route: a learn cycle now, no
        // stored mode.
        {"{\"action\": \"SCHEDULE\", \"mode\": \"MANUAL\", \"interval\": {\"value\": 1, \"unit\": \"WEEK\"}, "
         "\"delay\": {\"year\": 0, \"month\": 0, \"day\": 0, \"hour\": 1, \"minute\": 0, \"second\": 0}}",
         200, 0, 1, 0},
        {"{\"action\": \"SCHEDULE\", \"mode\": \"auto\"}", 404, 69637, 0, 0},
        {"{\"action\": \"SCHEDULE\", \"mode\": \"AUTO\", \"interval\": {\"value\": 2, \"unit\": \"DAY\"}}", 400, 69637,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        pack.learnsStarted = pack.propertyWrites = 0;
        const Answer answer = call(&EnergyPack::setEnergyPackOperations, "3", c.body);
        EXPECT_EQ(c.http, answer.http);
        EXPECT_EQ(c.code, code(answer.body));
        EXPECT_EQ(c.learns, pack.learnsStarted);
        EXPECT_EQ(c.writes, pack.propertyWrites);
    }
    EXPECT_EQ(2u * 604800, get(pack.props, qx_bbu_properties::learnPeriod));
    EXPECT_EQ(168u, get(pack.props, qx_bbu_properties::learnDelay));
    EXPECT_EQ(0u, get(pack.props, qx_bbu_properties::learnMode));

    // A read-only session is refused before anything else is looked at.
    const Answer readOnly =
        call(&EnergyPack::setEnergyPackOperations, "0", "{\"action\": \"START\"}", utils::System::READ_ONLY, "");
    EXPECT_EQ(403, readOnly.http);
    EXPECT_EQ(5059, code(readOnly.body));

    // A pack whose learn cycle is transparent keeps no schedule.
    setPackType(6);
    put(pack.design.bytes, qx_bbu_design::transparentLearn, 1);
    pack.propertyWrites = 0;
    EXPECT_EQ(400, call(&EnergyPack::setEnergyPackOperations, "3", schedule + "0}}").http);
    EXPECT_EQ(0, pack.propertyWrites);
}

TEST_F(EnergyPackTest, TheLearnDescriptorFollowsThePack)
{
    put(pack.status.bytes, qx_bbu_status::fwStatus, 1u << 6);
    const Answer battery = call(&EnergyPack::getEnergyPackOperationLearn, "3");
    ASSERT_EQ(200, battery.http);
    EXPECT_EQ((std::vector<std::string>{"status", "value"}), keys(battery.body));
    EXPECT_EQ("ACTIVE", str(battery.body, "value.properties.state"));
    EXPECT_EQ((std::vector<std::string>{"self", "upon", "properties", "parameters"}), keys(at(battery.body, "value")));
    EXPECT_EQ((std::vector<std::string>{"type", "subType", "state", "action", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired"}),
              keys(at(battery.body, "value.properties")));
    EXPECT_EQ(4u, static_cast<const json::Array&>(at(battery.body, "value.properties.isRebootRequired")).Size());
    EXPECT_EQ("ALERT-ONLY", str(battery.body, "value.parameters.allowedMode.3"));
    EXPECT_EQ(168, num(battery.body, "value.parameters.maxDelayInHours"));

    setPackType(6);
    put(pack.status.bytes, qx_bbu_status::fwStatus, 0);
    put(pack.design.bytes, qx_bbu_design::transparentLearn, 1);
    const Answer supercap = call(&EnergyPack::getEnergyPackOperationLearn, "3");
    EXPECT_EQ("NOT-RUNNING", str(supercap.body, "value.properties.state"));
    EXPECT_EQ(1u, static_cast<const json::Array&>(at(supercap.body, "value.parameters.allowedMode")).Size());
    EXPECT_EQ("false", text(at(supercap.body, "value.properties.isAllowed.1")));
    const Answer readOnly = call(&EnergyPack::getEnergyPackOperationLearn, "3", "{}", utils::System::READ_ONLY);
    EXPECT_EQ("false", text(at(readOnly.body, "value.properties.isAllowed.0")));
}

TEST_F(EnergyPackTest, ALearnScheduleChangesOnlyWhatItNames)
{
    struct Case {
        std::string parameters;
        int http, code;
        std::uint32_t period, next;
        std::uint8_t delay, mode;
        int learns;
    };
    const std::uint32_t kept = 2592000;
    const Case cases[] = {
        {"{\"mode\": \"AUTO\", \"interval\": {\"value\": 2, \"unit\": \"WEEK\"}, \"delayInHours\": 24}", 200, 0,
         2 * 604800, 777, 24, 0, 0},
        {"{\"mode\": \"auto\", \"interval\": {\"value\": 1.5, \"unit\": \"WEEK\"}}", 200, 0, 907200, 777, 5, 0, 0},
        {"{\"mode\": \"AUTO\", \"delayInHours\": 168.9}", 200, 0, kept, 777, 168, 0, 0},
        {"{\"mode\": \"AUTO\", \"interval\": {\"unit\": \"DAY\"}}", 200, 0, kept, 777, 5, 0, 0},
        {"{\"mode\": \"AUTO\", \"nextLearnDateTime\": \"2000-01-02T00:00:10Z\"}", 200, 0, kept, 86410, 5, 0, 0},
        {"{\"mode\": \"disabled\", \"interval\": {\"value\": -1}}", 200, 0, kept, 777, 5, 1, 0},
        {"{\"mode\": \"Manual\"}", 200, 0, kept, 777, 5, 2, 1},
        {"{\"mode\": \"AUTO\", \"delayInHours\": 169}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"delayInHours\": -1}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"delayInHours\": \"24\"}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"interval\": {\"value\": 1, \"unit\": \"week\"}}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"interval\": {\"value\": 0, \"unit\": \"WEEK\"}}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"interval\": {\"value\": 8000, \"unit\": \"WEEK\"}}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"nextLearnDateTime\": \"1999-12-31T23:00:00\"}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"AUTO\", \"nextLearnDateTime\": \"soon\"}", 400, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": \"ALERT-ONLY\"}", 404, 5002, kept, 777, 5, 2, 0},
        {"{\"mode\": 3}", 404, 5002, kept, 777, 5, 2, 0},
        {"{\"interval\": {\"value\": 1, \"unit\": \"WEEK\"}}", 404, 5002, kept, 777, 5, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        SetUp();
        put(pack.props, qx_bbu_properties::learnMode, 2);
        const Answer answer = call(&EnergyPack::setEnergyPackOperationLearn, "3",
                                   "{\"action\": \"SCHEDULE\", \"parameters\": " + c.parameters + "}");
        EXPECT_EQ(c.http, answer.http);
        EXPECT_EQ(c.code, code(answer.body));
        EXPECT_EQ(c.period, get(pack.props, qx_bbu_properties::learnPeriod));
        EXPECT_EQ(c.next, get(pack.props, qx_bbu_properties::nextLearnTime));
        EXPECT_EQ(c.delay, get(pack.props, qx_bbu_properties::learnDelay));
        EXPECT_EQ(c.mode, get(pack.props, qx_bbu_properties::learnMode));
        EXPECT_EQ(c.learns, pack.learnsStarted);
        EXPECT_EQ(0xA5, pack.props[31]) << "the bytes the schedule does not name are written back as read";
    }

    struct Refusal {
        std::string body;
        int http, code;
    };
    const Refusal refusals[] = {
        {"{\"action\": \"STOP\"}", 400, 69637},
        {"{\"action\": \"SCHEDULE\"}", 400, 69633},
        {"{\"action\": \"SCHEDULE\", \"parameters\": []}", 400, 69633},
        {"{\"parameters\": {}}", 400, 69633},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.body);
        const Answer answer = call(&EnergyPack::setEnergyPackOperationLearn, "3", r.body);
        EXPECT_EQ(r.http, answer.http);
        EXPECT_EQ(r.code, code(answer.body));
    }

    // A supercapacitor module takes the automatic mode only, and none at
    // all while its learn cycle is transparent.
    SetUp();
    setPackType(6);
    EXPECT_EQ(404, call(&EnergyPack::setEnergyPackOperationLearn, "3",
                        "{\"action\": \"SCHEDULE\", \"parameters\": {\"mode\": \"DISABLED\"}}")
                       .http);
    put(pack.design.bytes, qx_bbu_design::transparentLearn, 1);
    const Answer transparent = call(&EnergyPack::setEnergyPackOperationLearn, "3",
                                    "{\"action\": \"SCHEDULE\", \"parameters\": {\"mode\": \"AUTO\"}}");
    EXPECT_EQ(400, transparent.http);
    EXPECT_EQ(69637, code(transparent.body));
    EXPECT_EQ(0, pack.propertyWrites);
    EXPECT_EQ(200, call(&EnergyPack::setEnergyPackOperationLearn, "3", "{\"action\": \"START\"}").http);
    EXPECT_EQ(1, pack.learnsStarted);
}

TEST_F(EnergyPackTest, APostedNextLearnTimeIsWhatTheInformationShows)
{
    const Answer posted = call(&EnergyPack::setEnergyPackOperationLearn, "3",
                               "{\"action\": \"SCHEDULE\", \"parameters\": {\"mode\": \"AUTO\", "
                               "\"nextLearnDateTime\": \"2024-07-01T22:30:05Z\"}}");
    ASSERT_EQ(200, posted.http);
    EXPECT_EQ("2024-7-1T22:30:5", str(EnergyPack::learnInfo(pack.props, 5), "nextLearnDateTime"));
}

TEST_F(EnergyPackTest, TheReportDescriptorNamesTheEnergyPack)
{
    const Answer answer =
        call(&EnergyPack::getEnergyPackReport, "3", "{}", utils::System::READ_ONLY, "0",
             "/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/3/energypack/operations/REPORT?x=1");
    ASSERT_EQ(200, answer.http);
    EXPECT_EQ("/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/3/energypack/operations/REPORT?x=1",
              str(answer.body, "value.self.uri"));
    EXPECT_EQ("/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/3/energypack", str(answer.body, "value.upon.uri"));
    EXPECT_EQ("DOWNLOAD", str(answer.body, "value.properties.action.0"));
}

}  // namespace
