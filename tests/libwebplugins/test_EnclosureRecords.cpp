// What the enclosure routes read out of an older controller's enclosure
// records, over records of a test's own: element status with codes,
// readings and counts that overrun their record, the extended list's
// walk, and connector names joined in numeric order.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/EnclosureRecords.h"

using namespace plugins;
using namespace records;

namespace {

// The records the fake commands hand out. The command table holds plain function pointers, which
// can carry no state, so tests and fakes meet in these variables.
std::vector<unsigned char> gExtStatus, gBasicStatus, gExtList;
// What each status command returns. Anything but 0 also leaves the caller's buffer untouched, as a
// failed read would.
int gExtStatusResult = 0, gBasicStatusResult = 0;
int gFreed = 0;

// Copies the entire record, so the caller's buffer needs room for at least DEFAULT_SIZE bytes.
int extStatus(uint32_t, uint16_t, void* out, const char*, const char*, uint32_t)
{
    if (gExtStatusResult == 0) std::memcpy(out, gExtStatus.data(), gExtStatus.size());
    return gExtStatusResult;
}
int basicStatus(uint32_t, uint16_t, void* out, const char*, const char*, uint32_t)
{
    if (gBasicStatusResult == 0) std::memcpy(out, gBasicStatus.data(), gBasicStatus.size());
    return gBasicStatusResult;
}
// Hands over a fresh allocation that the caller must give back through freeExtList. gExtList has
// to be filled first, since the fixture does not set it.
int extList(uint32_t, void** list, const char*, const char*)
{
    *list = std::malloc(gExtList.size());
    std::memcpy(*list, gExtList.data(), gExtList.size());
    return 0;
}
// Counts the calls, so that a test can tell a list returned once from one leaked or returned
// twice.
int freeExtList(void* list)
{
    std::free(list);
    ++gFreed;
    return 0;
}

_COMMAND_HELPER_INFO& table()
{
    // Zeroing the table leaves null in each slot not set here, so code that starts to use another
    // command needs a fake for it first.
    static _COMMAND_HELPER_INFO t = [] {
        _COMMAND_HELPER_INFO t;
        std::memset(&t, 0, sizeof t);
        t.getEnclosureStatusExt = &extStatus;
        t.getEnclosureStatus = &basicStatus;
        t.getEnclosureListExt = &extList;
        t.freeEnclosureListExtMem = &freeExtList;
        return t;
    }();
    return t;
}

using jsonpath::compact;

// Starts each test with zeroed status records of full size and with commands that succeed, so that
// no test sees what an earlier one left in them.
class EnclosureRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        gExtStatus.assign(qx_encl_status_ext::DEFAULT_SIZE, 0);
        gBasicStatus.assign(qx_encl_status::DEFAULT_SIZE, 0);
        gExtStatusResult = gBasicStatusResult = 0;
        gFreed = 0;
    }
    // Element k of the extended record, with the counts of the types
    // before it set by the test.
    unsigned char* extElement(std::size_t index)
    {
        // The index runs over the elements of all types together, in type order. It therefore
        // depends on the counts set for the types before.
        return gExtStatus.data() + qx_encl_status_ext::ELEMENTS_OFFSET + index * qx_encl_element::SIZE;
    }
};

// The counts fix where each element lies: device slots at 0 and 1, the power supply at 2,
// temperature sensors at 3 to 5, voltage sensors at 6 and 7. Changing one count moves every
// element behind it.
TEST_F(EnclosureRecords, ElementReadingsAndStatusCodesAreDecoded)
{
    namespace ext = qx_encl_status_ext;
    namespace element = qx_encl_element;
    gExtStatus[ext::countOffset(1)] = 2;  // two device slots come first
    gExtStatus[ext::countOffset(ext::POWER_SUPPLY)] = 1;
    gExtStatus[ext::countOffset(ext::TEMPERATURE_SENSOR)] = 3;
    gExtStatus[ext::countOffset(ext::VOLTAGE_SENSOR)] = 2;
    // 9 is a status without a text, so the supply must read "UNKNOWN".
    put(extElement(2), element::status, 9);  // the power supply
    // The byte is offset by 20 so that it can hold readings below zero: 45 is 25 degrees and 15 is
    // -5. With status 5 the same 45 is not taken as a reading, and 65535 is shown instead.
    const struct {
        unsigned status;
        unsigned byte;
        const char* expected;
    } temperatures[] = {{1, 45, "25"}, {2, 15, "-5"}, {5, 45, "65535"}};
    for (std::size_t i = 0; i < 3; ++i) {
        put(extElement(3 + i), element::status, temperatures[i].status);
        put(extElement(3 + i), element::temperature, temperatures[i].byte);
    }
    // Types 5 to 17 hold nothing: the voltage sensors follow at once.
    put(extElement(6), element::voltage, 1200);
    // The voltage is a signed 16-bit number that is multiplied by ten: 1200 becomes 12000, and -5,
    // stored as 0xFFFB, must become -50 and not a large positive value.
    put(extElement(7), element::voltage, std::uint16_t(-5));
    put(extElement(7), element::status, 0x10006);  // the low 16 bits name the status
    put(gBasicStatus.data(), qx_encl_status::elementsBeforeFans, 1);
    put(gBasicStatus.data(), qx_encl_status::elementsBeforeFansCopy, 1);
    put(gBasicStatus.data(), qx_encl_status::fanCount, 1);
    // With both counts above set to 1, the fan is expected at element 2.
    unsigned char* fan = gBasicStatus.data() + qx_encl_status::ELEMENTS_OFFSET + 2 * element::SIZE;
    fan[1] = 0x05;
    fan[2] = 0x10;
    fan[3] = 0x0F;  // only the low three bits are the code
    put(fan, element::status, 3);

    const json::Object status = enclosureElementStatus(table(), 0, 20, "0", "s");
    EXPECT_EQ(compact(status["powerSupply"]), "[{\"status\" : \"UNKNOWN\"}]");
    const json::Array& t = status["tempSensor"];
    // An assertion that ends the test, since the loop below would otherwise index sensors that are
    // not there.
    ASSERT_EQ(t.Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(compact(json::Object(t[i])["temperature"]["value"]), temperatures[i].expected) << i;
    EXPECT_EQ(compact(json::Object(t[1])["status"]), "\"CRITICAL\"");
    const json::Array& v = status["voltageSensors"];
    ASSERT_EQ(v.Size(), 2u);
    EXPECT_EQ(compact(json::Object(v[0])["voltage"]["value"]), "12000");
    EXPECT_EQ(compact(json::Object(v[1])["voltage"]["value"]), "-50");
    EXPECT_EQ(compact(json::Object(v[1])["status"]), "\"UNKNOWN\"");
    EXPECT_EQ(compact(status["fan"]),
              "[{\"status\" : \"WARNING\",\"speedCode\" : \"HIGHEST-SPEED\",\"speed\" : {\"value\" : 2720,\"unit\" : "
              "\"RPM\"}}]");
}

// Counts come from the enclosure and may claim more than the record can hold. They must be cut to
// the record, and a failure of one status read must not lose what the other one gave.
TEST_F(EnclosureRecords, CountsBeyondTheRecordsAreCutAndEachReadFailsAlone)
{
    namespace ext = qx_encl_status_ext;
    for (unsigned t = 1; t <= 4; ++t) gExtStatus[ext::countOffset(t)] = 255;  // 1020 elements, 495 fit
    // The largest 32-bit value: adding to it in 32 bits would wrap round to a small index and make
    // unrelated bytes look like fans.
    put(gBasicStatus.data(), qx_encl_status::elementsBeforeFans, 0xFFFFFFFFu);
    put(gBasicStatus.data(), qx_encl_status::fanCount, 1000);
    json::Object status = enclosureElementStatus(table(), 0, 20, "0", "s");
    // Power supplies stand behind 255 device slots: those past the record are not read.
    EXPECT_EQ(static_cast<const json::Array&>(status["powerSupply"]).Size(), 240u);
    // Two types of 255 elements already end at 510, past the 495 that fit, so the temperature
    // sensors start beyond the record.
    EXPECT_EQ(static_cast<const json::Array&>(status["tempSensor"]).Size(), 0u);
    EXPECT_EQ(static_cast<const json::Array&>(status["fan"]).Size(), 0u);

    put(gBasicStatus.data(), qx_encl_status::elementsBeforeFans, 0);
    put(gBasicStatus.data(), qx_encl_status::fanCount, 1000);
    // Only the extended read fails from here on. The fans come from the basic record and are still
    // listed, cut from 1000 to the 252 it has room for, while the extended record's members are
    // absent rather than empty.
    gExtStatusResult = 4;
    status = enclosureElementStatus(table(), 0, 20, "0", "s");
    EXPECT_EQ(static_cast<const json::Array&>(status["fan"]).Size(), 252u);
    EXPECT_FALSE(status.Has("powerSupply"));
    EXPECT_FALSE(status.Has("voltageSensors"));

    // The controller's virtual enclosure has no element records.
    gExtStatusResult = 0;
    // The basic record still claims 1000 fans and both commands would succeed, so the empty arrays
    // follow from the id 252 alone.
    status = enclosureElementStatus(table(), 0, 252, "0", "s");
    EXPECT_EQ(compact(status), "{\"tempSensor\" : [],\"fan\" : []}");
}

// Entries vary in length, and each one's length leads to the next. A length that cannot be
// followed has to end the walk, keeping the entries read so far.
TEST_F(EnclosureRecords, TheExtendedListEndsAtAnEntryThatCannotBeRead)
{
    namespace x = qx_encl_info_ext;
    const struct {
        std::vector<std::uint32_t> lengths;  // of each entry; the list is as long as they add up
        std::uint32_t count;
        std::size_t read;
    } cases[] = {
        {{32, 32, 32}, 3, 3},
        {{32, 0, 32}, 3, 1},         // a length of 0 would never move on
        {{32, 32}, 5, 2},            // more entries counted than the list holds
        {{32, 4000}, 2, 1},          // an entry reaching past the list
        {{32, 20}, 2, 1},            // too short for the fields read
    };
    for (const auto& c : cases) {
        std::uint32_t size = x::LIST_HEADER;
        // An entry with a length of 0 or 4000 still gets 32 bytes of room. For {32, 4000} the list
        // is its header plus 64 bytes, while the second entry claims to reach far beyond that.
        for (std::uint32_t l : c.lengths) size += l == 4000 ? 32 : (l == 0 ? 32 : l);
        gExtList.assign(size, 0);
        put(gExtList.data(), qx_encl_list::extTotalSize, size);
        put(gExtList.data(), qx_encl_list::extCount, c.count);
        std::uint32_t at = x::LIST_HEADER;
        std::uint16_t id = 1;
        for (std::uint32_t l : c.lengths) {
            put(gExtList.data() + at, x::length, l);
            put(gExtList.data() + at, x::deviceId, id++);
            // Moves on by the room given, not by the length written, so that the entries after a
            // bad one are well formed and only the walk's own check can stop it.
            at += l == 4000 || l == 0 ? 32 : l;
        }
        gFreed = 0;
        // The true asks for the extended list, the only list command this table provides.
        const EnclosureListRead read = readEnclosureList(table(), 0, true, "0", "s");
        // A list cut short is no error: the status stays that of the command.
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.entries.size(), c.read) << c.count;
        // Exactly one release is expected in every case, including those where the walk stops
        // early.
        EXPECT_EQ(gFreed, 1) << "the list goes back to the command layer";
    }
}

// Ranges are ordered by their numbers, even behind a word as in "Port 4 - 7", and the names
// themselves are kept as given. An empty name drops out together with the separator.
TEST_F(EnclosureRecords, ConnectorNamesJoinInNumericOrder)
{
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {{"4-7", "0-3", "0-3 & 4-7"}, {"C1", "C0", "C0 & C1"}, {"", "C1", "C1"},
                 {"C1", "", "C1"},          {"0-3", "C1", "0-3 & C1"}, {"Port 4 - 7", "0-3", "0-3 & Port 4 - 7"}};
    for (const auto& c : cases) EXPECT_EQ(sortConnectorName(c.a, c.b), c.joined) << c.a << " " << c.b;
    // The split returns 0 when it finds a range and 1 when it refuses the name.
    int first = 0, second = 0;
    EXPECT_EQ(splitConnectorName("Port 4 - 7", first, second), 0);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(second, 7);
    // Refused are a name without a range, a range from 0 to 0, text after the range and an empty
    // name. The first number still holds 4 from the call above, so -1 proves that a refusal
    // overwrites it.
    for (const char* refused : {"C0", "0-0", "0-3a", ""}) {
        EXPECT_EQ(splitConnectorName(refused, first, second), 1) << refused;
        EXPECT_EQ(first, -1);
    }
}

// The codes have gaps: type 5 and subtypes 6 and 15 give an empty text, although subtypes 7 and 14
// have names. Element status and fan speed fall back to "UNKNOWN" instead.
TEST_F(EnclosureRecords, TypeAndCodeTexts)
{
    EXPECT_EQ(enclosureTypeText(4), "SMART-CARRIER");
    EXPECT_EQ(enclosureTypeText(5), "");
    EXPECT_EQ(enclosureSubTypeText(7), "PCI-SWITCH");
    EXPECT_EQ(enclosureSubTypeText(6), "");
    EXPECT_EQ(enclosureSubTypeText(14), "NHBC");
    EXPECT_EQ(enclosureSubTypeText(15), "");
    EXPECT_STREQ(elementStatusText(8), "NO-ACCESS-ALLOWED");
    EXPECT_STREQ(elementStatusText(9), "UNKNOWN");
    EXPECT_STREQ(fanSpeedText(0), "UNKNOWN");
    EXPECT_STREQ(fanSpeedText(7), "HIGHEST-SPEED");
}

}  // namespace

namespace {

// The cabling of an enclosure over phy, lane, connector and partner
// records of a test's own: four connectors "C0" to "C3".
std::vector<unsigned char> gPhys, gLanes, gPartner;
// What reading the partner drive returns; when it is not 0, deviceInfo leaves its output
// untouched.
int gPartnerResult = 0;

// Also called directly by the fixture, so the connectors passed in and those read through the
// table are the same. Clearing the record first ends each two-letter name.
int sasConnectors(uint32_t, _QX_SAS_CONNECTORS* out, const char*, const char*)
{
    namespace c = qx_sas_connectors;
    std::memset(out, 0, c::SIZE);
    put(out, c::count, 4);
    for (unsigned i = 0; i < 4; ++i) {
        char* name = reinterpret_cast<char*>(out) + c::entries.entry(i) + c::entry::name.offset;
        name[0] = 'C';
        name[1] = char('0' + i);
        put(reinterpret_cast<unsigned char*>(out) + c::entries.entry(i), c::entry::location, 2);
    }
    return 0;
}
int phyConnections(uint32_t, void* out, const char*, const char*)
{
    std::memcpy(out, gPhys.data(), gPhys.size());
    return 0;
}
int laneConnections(uint32_t, void* out, const char*, const char*)
{
    std::memcpy(out, gLanes.data(), gLanes.size());
    return 0;
}
// Answers with the partner's record for every device id, so a test can have only one device read
// through the table. The enclosure's own record is passed in directly.
int deviceInfo(uint32_t, uint16_t, _QX_PD_INFO* out, const char*, const char*)
{
    if (gPartnerResult == 0) std::memcpy(out, gPartner.data(), gPartner.size());
    return gPartnerResult;
}

// The element tests' table with the cabling reads added.
_COMMAND_HELPER_INFO& cablingTable()
{
    static _COMMAND_HELPER_INFO t = [] {
        // A copy, so the slots added below do not show up in the table the element tests use.
        _COMMAND_HELPER_INFO t = table();
        t.getSASConnectors = &sasConnectors;
        t.getControllerPhyConnectionsInfo = &phyConnections;
        t.getLaneConnections = &laneConnections;
        t.getPhysicalDeviceInfo = &deviceInfo;
        return t;
    }();
    return t;
}

// Starts from an enclosure with id 20 on connector 0, with no second connector (0xFF) and no
// partner (0xFFFF). Tests change single fields from there.
class EnclosureCabling : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPhys.assign(qx_sas_phy_list::SIZE, 0);
        gLanes.assign(qx_lane_connections::SIZE, 0);
        gPartner.assign(qx_pd_info::SIZE, 0);
        gPartnerResult = 0;
        std::memset(&m_device, 0, sizeof m_device);
        std::memset(&m_controller, 0, sizeof m_controller);
        put(&m_device, qx_pd_info::connectorIndex0, 0);
        put(&m_device, qx_pd_info::connectorIndex1, 0xFF);
        put(&m_device, qx_pd_info::sasAddress0, 0x5000);
        put(&m_device, qx_pd_info::enclDeviceId, 20);
        put(&m_device, qx_pd_info::enclPartnerDeviceId, 0xFFFF);
        put(&m_device, qx_pd_info::slotNumber, 0);
        put(&m_controller, qx_ctrl_info::supportMoreThan8Phys, 1);
        sasConnectors(0, &m_connectors, nullptr, nullptr);
    }
    // Phys (or lanes) first to first + count - 1 on the connector, in
    // port (or link) 0.
    static void phys(unsigned first, unsigned count, unsigned connector)
    {
        namespace p = qx_sas_phy_list;
        // The count covers the entries before the first one too, since the list is read from its
        // start. Ranges therefore have to be added in rising order, or a later call would lower
        // the count.
        put(gPhys.data(), p::count, first + count);
        for (unsigned i = first; i < first + count; ++i) {
            put(gPhys.data(), p::entries.at(i, p::entry::connectorIndex), connector);
            // The port number itself stays 0; without this flag that 0 would not count as a port.
            put(gPhys.data(), p::entries.at(i, p::entry::sasPortNumberValid), 1);
        }
    }
    static void lanes(unsigned first, unsigned count, unsigned connector)
    {
        namespace l = qx_lane_connections;
        // As with the phys, a second call with a higher first lane extends the list and leaves the
        // earlier lanes in place.
        put(gLanes.data(), l::count, first + count);
        for (unsigned i = first; i < first + count; ++i) {
            put(gLanes.data(), l::entries.at(i, l::entry::connectorIndex), connector);
            put(gLanes.data(), l::entries.at(i, l::entry::linkNumberValid), 1);
        }
    }
    // Reads the records afresh on each call, so a test may alter them between two calls. The
    // defaults describe an enclosure that is not a PCIe switch, which would be subtype 7.
    json::Object cabling(unsigned type = 2, unsigned subType = 0)
    {
        return enclosureCabling(cablingTable(), 0, m_device, m_connectors, m_controller, type, subType, "0", "");
    }

    _QX_PD_INFO m_device;
    _QX_CTRL_INFO m_controller;
    _QX_SAS_CONNECTORS m_connectors;
};

TEST_F(EnclosureCabling, EachPathBitIsAStatusAndNoBitsAreFourGoodPaths)
{
    phys(0, 4, 0);
    // The list ends at the highest of the low four bits that is set. 5 is binary 101 and gives OK,
    // BROKEN, OK. 0x12 has bits 1 and 4 set, but bit 4 is no path, so the list stops after bit 1.
    const struct {
        unsigned bits;
        const char* status;
    } cases[] = {{0, R"(["OK","OK","OK","OK"])"}, {1, R"(["OK"])"}, {5, R"(["OK","BROKEN","OK"])"},
                 {0x12, R"(["BROKEN","OK"])"}};
    for (const auto& c : cases) {
        put(&m_device, qx_pd_info::pathStatus, c.bits);
        const json::Object out = cabling();
        EXPECT_EQ(c.status, compact(out["connectionStatus"])) << c.bits;
        EXPECT_EQ(R"(["C0 x4"])", compact(out["connectors"])) << c.bits;
        EXPECT_EQ("\"INTERNAL\"", compact(out["enclosureLocation"])) << c.bits;
    }
}

TEST_F(EnclosureCabling, APcieSwitchOnTwoConnectorsNamesBothInOrder)
{
    // Connector 3 gets the lower lanes on purpose: the names must come out in the order of the
    // connectors, not of the lanes. The width is the sum over both, 2 + 2 = 4.
    lanes(0, 2, 3);
    lanes(2, 2, 1);
    EXPECT_EQ(R"(["C1 & C3 x4"])", compact(cabling(2, 7)["connectors"]));
    // Lanes of another link are not the switch's.
    put(gLanes.data(), qx_lane_connections::entries.at(3, qx_lane_connections::entry::pcieLinkNumber), 5);
    // Lane 3 now belongs to link 5 and is left out of the width. C1 is still named because lane 2
    // remains on it.
    EXPECT_EQ(R"(["C1 & C3 x3"])", compact(cabling(2, 7)["connectors"]));
}

TEST_F(EnclosureCabling, APartnerWhoseRecordCannotBeReadNamesNoPartnerConnector)
{
    phys(0, 4, 0);
    // The partner only comes into play with multipath support on the controller and a real partner
    // id on the device, so both are set here.
    put(&m_controller, qx_ctrl_info::supportMultipath, 1);
    put(&m_device, qx_pd_info::enclPartnerDeviceId, 21);
    put(gPartner.data(), qx_pd_info::connectorIndex0, 1);
    EXPECT_EQ(R"(["C0 x4 & C1 x4"])", compact(cabling()["connectors"]));
    // The partner's record still names connector 1. Its absence below shows that the record is not
    // used after a failed read, while the enclosure's own connector is still reported.
    gPartnerResult = 0x0C;
    EXPECT_EQ(R"(["C0 x4"])", compact(cabling()["connectors"]));
}

}  // namespace
