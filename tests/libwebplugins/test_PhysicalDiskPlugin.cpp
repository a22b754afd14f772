// The decoders of the older drive record and the connector-name pairing
// of the physical-disk plugin: the texts clients read, code by code; the
// flag groups, the health verdict, the SMART and SSD figures and the
// enclosure identity, member by member.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../libsysbase/TempHome.h"
#include "FakeCommand.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"

namespace {

using plugins::PhysicalDiskPlugin;
namespace pd = records::qx_pd_info;

// Fields not listed stay zero, so a test names just those its decoder looks at. That also makes
// zero the value under test wherever a field is left out.
_QX_PD_INFO driveWith(std::initializer_list<std::pair<records::Field, std::uint64_t>> fields)
{
    _QX_PD_INFO info = {};
    for (const auto& f : fields) records::put(&info, f.first, f.second);
    return info;
}

TEST(PhysicalDiskDecoders, StateOfEachFirmwareState)
{
    // State 2 is the one that needs a second field: the dedicated bit selects between the two
    // hot-spare texts. 0x8018 has 24, ONLINE, in its low byte and still gives an empty text, so
    // the whole state value has to be compared and not just that byte.
    const struct {
        std::uint64_t state;
        bool dedicated;
        const char* text;
    } cases[] = {
        {0, false, "UNCONFIGURED-GOOD"},
        {1, false, "UNCONFIGURED-BAD"},
        {2, false, "GLOBAL-HOT-SPARE"},
        {2, true, "DEDICATED-HOT-SPARE"},
        {4, false, "SANITIZE"},
        {16, false, "OFFLINE"},
        {17, false, "FAILED"},
        {20, false, "REBUILD"},
        {24, false, "ONLINE"},
        {32, false, "COPYBACK"},
        {64, false, "JBOD"},
        {128, false, "UNCONFIGURED-SHIELDED"},
        {130, false, "HOT-SPARE-SHIELDED"},
        {144, false, "CONFIGURED-SHIELDED"},
        {3, false, ""},
        {18, false, ""},
        {65, false, ""},
        {0x8018, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const _QX_PD_INFO info = driveWith({{pd::fwState, c.state}, {pd::ddfSpare, c.dedicated}});
        EXPECT_EQ(PhysicalDiskPlugin::getPDState(info), c.text);
        // The three shielded states are listed by value. Every other row, unknown codes included,
        // must answer false.
        EXPECT_EQ(PhysicalDiskPlugin::isPDShileded(info), c.state == 128 || c.state == 130 || c.state == 144);
    }
    // A global-spare bit alone does not make a dedicated spare.
    EXPECT_EQ(PhysicalDiskPlugin::getPDState(driveWith({{pd::fwState, 2}, {pd::ddfGlobalSpare, 1}})),
              "GLOBAL-HOT-SPARE");
}

TEST(PhysicalDiskDecoders, CodeTables)
{
    // The codes form two runs, 1 to 5 in Gb and 128 to 132 in GT. The rows sit on the edges of
    // both, so a run one entry too long or too short shows. Zero has a text of its own, and codes
    // outside the runs give an empty one.
    const struct {
        unsigned short code;
        const char* speed;
    } speeds[] = {{0, "UNKNOWN"}, {1, "1.5Gb"},   {4, "12Gb"},   {5, "22.5Gb"}, {6, ""},
                  {127, ""},      {128, "2.5GT"}, {132, "32GT"}, {133, ""}};
    for (const auto& c : speeds) EXPECT_EQ(PhysicalDiskPlugin::getLinkSpeed(c.code), c.speed) << c.code;
    // Codes 1 to 4 double the lane count each time, so code 4 means 8 lanes. Code 5 falls back to
    // the same text as code 0.
    const char* widths[] = {"UNKNOWN", "1", "2", "4", "8", "UNKNOWN"};
    for (unsigned char code = 0; code < 6; ++code) EXPECT_EQ(PhysicalDiskPlugin::getLaneWidth(code), widths[code]);
    // Clients read these texts as they are, including "TYPE2" without the dash its neighbours
    // have. Types 4 to 7 read as no protection.
    const char* protection[] = {"NONE", "TYPE-1", "TYPE2", "TYPE-3", "NONE", "NONE", "NONE", "NONE"};
    for (unsigned type = 0; type < 8; ++type)
        EXPECT_EQ(PhysicalDiskPlugin::getPIType(driveWith({{pd::piType, type}})), protection[type]);
    // Any media code above 2 reads UNKNOWN, unlike an unlisted power code below, which gives an
    // empty text. The two fallbacks must not be merged.
    const struct {
        std::uint64_t media;
        const char* text;
    } media[] = {{0, "ROTATIONAL"}, {1, "SSD"}, {2, "SSMFLASH"}, {3, "UNKNOWN"}, {200, "UNKNOWN"}};
    for (const auto& c : media)
        EXPECT_EQ(PhysicalDiskPlugin::getMediaType(driveWith({{pd::mediaType, c.media}})), c.text);
    // 255 has a text although 2 has none, so the codes cannot be treated as one continuous range.
    const struct {
        std::uint64_t power;
        const char* text;
    } power[] = {{0, "SPIN-UP"}, {1, "SPIN-DOWN"}, {2, ""}, {255, "TRANSITIONING"}};
    for (const auto& c : power)
        EXPECT_EQ(PhysicalDiskPlugin::getPDPowerState(driveWith({{pd::powerState, c.power}})), c.text);
    const char* kinds[] = {"UNKNOWN", "SAFTE", "SES", "SGPIO", "SMART-CARRIER", ""};
    for (unsigned short code = 0; code < 6; ++code) EXPECT_EQ(PhysicalDiskPlugin::getEnclosureType(code), kinds[code]);
}

TEST(PhysicalDiskDecoders, TapeNamesItsInterfaceInAByteOfItsOwn)
{
    // Both interface fields are filled with different values so that the answer shows which was
    // read. Device type 0 takes the first, 2 for SAS, and type 1, the tape, takes the second, 3
    // for SATA.
    EXPECT_EQ(PhysicalDiskPlugin::getInterfaceType(driveWith({{pd::ddfInterface, 2}, {pd::tapeInterface, 3}})), "SAS");
    EXPECT_EQ(PhysicalDiskPlugin::getInterfaceType(
                  driveWith({{pd::deviceType, 1}, {pd::ddfInterface, 2}, {pd::tapeInterface, 3}})),
              "SATA");
    EXPECT_EQ(PhysicalDiskPlugin::getInterfaceType(driveWith({{pd::ddfInterface, 5}})), "NVMe");
    EXPECT_EQ(PhysicalDiskPlugin::getInterfaceType(driveWith({{pd::ddfInterface, 7}})), "");
    const struct {
        std::uint64_t type;
        const char* text;
    } devices[] = {{0, "DISK"}, {1, "TAPE"}, {5, "CDROM"}, {13, "ENCLOSURE"}, {31, ""}};
    for (const auto& c : devices)
        EXPECT_EQ(PhysicalDiskPlugin::getDeviceType(driveWith({{pd::deviceType, c.type}})), c.text);
}

TEST(PhysicalDiskDecoders, ExposureByTheControllersAutoConfiguration)
{
    // With isEPD clear, state 64 gives JBOD and state 24 a physical device. With it set, state 24
    // gives JBOD under options 0 and 2, while for state 16 the option decides: 5 gives EPD, 6
    // JBOD, 2 a physical device and 0 an empty text.
    const struct {
        bool epd;
        std::uint64_t state;
        unsigned option;
        const char* text;
    } cases[] = {
        {false, 64, 5, "JBOD"}, {false, 24, 5, "PHYSICAL-DEVICE"}, {true, 16, 5, "EPD"},  {true, 16, 6, "JBOD"},
        {true, 24, 2, "JBOD"},  {true, 16, 2, "PHYSICAL-DEVICE"},  {true, 24, 0, "JBOD"}, {true, 16, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " option " + std::to_string(c.option));
        EXPECT_EQ(PhysicalDiskPlugin::getPDExposedBehavior(driveWith({{pd::isEPD, c.epd}, {pd::fwState, c.state}}),
                                                           c.option),
                  c.text);
    }
}

TEST(PhysicalDiskDecoders, SecurityFlagsInTheirOrder)
{
    json::Object flags;
    // 0x0209 has bits 0, 3 and 9 set. Some flags must therefore come out true and others false,
    // which an all-ones word could not show.
    PhysicalDiskPlugin::getPDSecurityInfo(flags, driveWith({{pd::security, 0x0209}}));
    std::string order;
    // The members are walked as the object holds them, so a flag added in another place changes
    // this text even if its value is right.
    for (auto it = flags.Begin(); it != flags.End(); ++it) order += it->name + " ";
    EXPECT_EQ(order, "fdeCapable fdeEnabled isSupported secured locked foreign needsEKM ");
    EXPECT_TRUE(static_cast<const json::Boolean&>(flags["fdeCapable"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(flags["locked"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(flags["isSupported"]).Value());

    json::Object bbm;
    // 7 has three bits set. One is the supported flag, and the other two read as a count of 3.
    PhysicalDiskPlugin::getPDBbmError(bbm, driveWith({{pd::bbmError, 7}}));
    EXPECT_EQ(static_cast<const json::Number&>(bbm["bbmErrCountSupported"]).Value(), 1);
    EXPECT_EQ(static_cast<const json::Number&>(bbm["bbmErrCount"]).Value(), 3);
}

TEST(PhysicalDiskConnectors, NamesPairLowerFirstAndStayBounded)
{
    // An empty name is dropped together with the separator, so no stray " & " is left. "Port 1-2"
    // and "Port 1-3" share their first number and keep the lower range in front. C1 and C0 hold no
    // pair of numbers and are still put in order.
    const struct {
        const char* a;
        const char* b;
        const char* pair;
    } cases[] = {
        {"Port 4-7", "Port 0-3", "Port 0-3 & Port 4-7"},
        {"C1", "C0", "C0 & C1"},
        {"", "C2", "C2"},
        {"C2", "", "C2"},
        {"", "", ""},
        {"Port 1-2", "Port 1-3", "Port 1-2 & Port 1-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(PhysicalDiskPlugin::sortConnectorName(c.a, c.b), c.pair);
    // Two names too long for the pair's room are cut, not written past it.
    EXPECT_EQ(PhysicalDiskPlugin::sortConnectorName(std::string(100, 'a'), std::string(100, 'b')).size(), 127u);

    // Result 0 means two numbers were found, and 1 means none, with both outputs set to -1. Text
    // has to come before the first number, and the separator need not be a dash: "a12b34" gives 12
    // and 34, while "0-0" and "1-2x" are refused.
    const struct {
        const char* name;
        int result, first, second;
    } splits[] = {{"Port 0-3", 0, 0, 3}, {"0-0", 1, -1, -1}, {"C1", 1, -1, -1},
                  {"1-2x", 1, -1, -1},   {"", 1, -1, -1},    {"a12b34", 0, 12, 34}};
    for (const auto& c : splits) {
        SCOPED_TRACE(c.name);
        // Both start at 0 so that the -1 of a refused name can only have been written by the call.
        int first = 0, second = 0;
        EXPECT_EQ(PhysicalDiskPlugin::splitConnectorName(c.name, first, second), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

// Returns the member names in the object's own order, which lets the tests compare the order as
// well as the set of names.
std::vector<std::string> keys(const json::Object& o)
{
    std::vector<std::string> names;
    for (auto it = o.Begin(); it != o.End(); ++it) names.push_back(it->name);
    return names;
}
// The cast states which JSON type the member is expected to have, here a number and in the next
// helper a string.
double num(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
std::string str(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }

// Does for any record what driveWith() does for the drive record. The record type cannot be
// deduced from the field list, so each call names it.
template <class Record>
Record recordWith(std::initializer_list<std::pair<records::Field, std::uint64_t>> fields)
{
    Record r = {};
    for (const auto& f : fields) records::put(&r, f.first, f.second);
    return r;
}

TEST(PhysicalDiskWords, DdfTypeAndReferenceWordsAsNumbers)
{
    namespace ddf = records::qx_pd_ddf_type;
    json::Object type;
    // The word is 0x5011. Its top four bits give intf 5, and the two bits set in 0x11 are
    // isForeign and forcedPDGUID.
    PhysicalDiskPlugin::getPDDDFType(type, recordWith<_QX_PD_DDF_TYPE>({{ddf::word, 0x5000 | 0x11}}));
    EXPECT_EQ(keys(type),
              (std::vector<std::string>{"intf", "isForeign", "isSpare", "isGlobalSpare", "inVD", "forcedPDGUID"}));
    const double expected[] = {5, 1, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(num(type, keys(type)[i].c_str()), expected[i]) << keys(type)[i];
    // Only the low 16 bits are the word.
    json::Object high;
    // The field is declared on the spot to cover all 32 bits, so that the upper half can be filled
    // with ones. Shifting the unmasked value right by 12 would give 0xFFFF0 for intf, where the
    // word 0x002E gives 0.
    _QX_PD_DDF_TYPE wide = recordWith<_QX_PD_DDF_TYPE>({{records::u32(0, "all"), 0xFFFF0000u | 0x2E}});
    PhysicalDiskPlugin::getPDDDFType(high, wide);
    EXPECT_EQ(num(high, "intf"), 0);
    EXPECT_EQ(num(high, "isSpare"), 1);
    EXPECT_EQ(num(high, "isGlobalSpare"), 1);
    EXPECT_EQ(num(high, "inVD"), 1);
    EXPECT_EQ(num(high, "forcedPDGUID"), 0);

    json::Object ref;
    // The two values differ so that a swap of the fields would show.
    PhysicalDiskPlugin::getPDRefInformation(ref, recordWith<_QX_PD_REF>({{records::qx_pd_ref::deviceId, 0x1234},
                                                                         {records::qx_pd_ref::sequenceNumber, 7}}));
    EXPECT_EQ(keys(ref), (std::vector<std::string>{"deviceId", "sequenceNumber"}));
    EXPECT_EQ(num(ref, "deviceId"), 0x1234);
    EXPECT_EQ(num(ref, "sequenceNumber"), 7);
}

TEST(PhysicalDiskWords, PropertiesLeaveNcqOutUnlessAskedAndStampsSplit)
{
    namespace pd = records::qx_pd_info;
    // The word is 0x0FFE, with bits 1 to 11 set. The low three bits are piType, 110 in binary or
    // 6, and the nine bits above them are flags that all read 1.
    const _QX_PD_INFO info = driveWith({{pd::properties, 0x0FFF & ~0x1u}});
    json::Object with;
    PhysicalDiskPlugin::getPDProperties(with, info, 1);
    EXPECT_EQ(keys(with),
              (std::vector<std::string>{"piType", "piFormatted", "piEligible", "nCQ", "wCE", "commissionedSpare",
                                        "emergencySpare", "ineligibleForSSCD", "ineligibleForLd", "useSSEraseType"}));
    EXPECT_EQ(num(with, "piType"), 6);
    for (const std::string& k : keys(with)) {
        if (k != "piType") {
            EXPECT_EQ(num(with, k.c_str()), 1) << k;
        }
    }
    // Only the value 1 adds nCQ. 2 leaves it out just as 0 does, so the argument cannot be tested
    // for being non-zero. The nine members left close up, and wCE moves to index 3.
    for (unsigned short flag : {0, 2}) {
        json::Object without;
        PhysicalDiskPlugin::getPDProperties(without, info, flag);
        EXPECT_FALSE(without.Has("nCQ")) << flag;
        EXPECT_EQ(keys(without).size(), 9u);
        EXPECT_EQ(keys(without)[3], "wCE");
    }
    json::Object bits;
    // A single bit between neighbours shows a flag read one position off, which the nearly full
    // word above would hide.
    PhysicalDiskPlugin::getPDProperties(bits, driveWith({{pd::properties, 1u << 10}}), 1);
    EXPECT_EQ(num(bits, "ineligibleForLd"), 1);
    EXPECT_EQ(num(bits, "ineligibleForSSCD"), 0);
    EXPECT_EQ(num(bits, "nCQ"), 0);

    namespace ts = records::qx_time_stamp;
    json::Object stamp;
    PhysicalDiskPlugin::getTimeStamp(
        stamp, recordWith<_QX_TIME_STAMP>(
                   {{ts::year, 2024}, {ts::month, 3}, {ts::day, 5}, {ts::hour, 7}, {ts::minute, 8}, {ts::second, 9}}));
    // The expected text is read and written again by the same library, so spacing and number
    // format agree, and only names, order and values can differ.
    EXPECT_EQ(json::Writer::ToString(stamp), json::Writer::ToString([] {
                  json::Object o;
                  json::Reader::Read(o, R"({"year":2024,"month":3,"day":5,"hour":7,"minute":8,"second":9})");
                  return o;
              }()));
}

TEST(PhysicalDiskEnclosure, ModelFromTheInquiryAndConnectorsByIndex)
{
    // The backplane name replaces SGPIO only when that is the whole product text; "SGPIO2" stays
    // as it is. Spaces are removed from the middle too, so "SIM ENCL 12" becomes "SIMENCL12".
    const struct {
        const char* product;
        const char* model;
    } cases[] = {{"SGPIO", "Backplane"}, {"SIM ENCL 12", "SIMENCL12"}, {"SGPIO2", "SGPIO2"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        unsigned char inquiry[36];
        // SCSI inquiry data pads its texts with spaces and has no terminators. The copies below
        // leave out the terminating NUL for that reason, and the padding stays behind a short
        // product name.
        std::memset(inquiry, ' ', sizeof inquiry);
        std::memcpy(inquiry + 8, "SIM VEND", 8);
        std::memcpy(inquiry + 16, c.product, std::strlen(c.product));
        json::Object out;
        PhysicalDiskPlugin::getEnclosureData(out, inquiry);
        EXPECT_EQ(keys(out), (std::vector<std::string>{"vendorId", "enclosureModel"}));
        EXPECT_EQ(str(out, "vendorId"), "SIMVEND");
        EXPECT_EQ(str(out, "enclosureModel"), c.model);
    }

    namespace conn = records::qx_sas_connectors;
    _QX_SAS_CONNECTORS connectors = {};
    // Three entries are filled but two are counted. Index 2 must therefore answer "Unknown"
    // although a name is stored there.
    records::put(&connectors, conn::count, 2);
    std::memcpy(connectors.bytes + conn::entries.at(0, conn::entry::name).offset, "C0", 2);
    // A name that fills its room without a terminator is read within it.
    std::memset(connectors.bytes + conn::entries.at(1, conn::entry::name).offset, 'N',
                conn::entries.at(1, conn::entry::name).width);
    std::memcpy(connectors.bytes + conn::entries.at(2, conn::entry::name).offset, "C2", 2);
    EXPECT_EQ(PhysicalDiskPlugin::getPartnerConnectorIndex(connectors, 0), "C0");
    EXPECT_EQ(PhysicalDiskPlugin::getPartnerConnectorIndex(connectors, 1),
              std::string(conn::entries.at(1, conn::entry::name).width, 'N'));
    EXPECT_EQ(PhysicalDiskPlugin::getPartnerConnectorIndex(connectors, 2), "Unknown");
    // 0xFFFF is a marker and not an index, so it has to be recognised before the range check. Its
    // neighbour 0xFFFE gets the ordinary out-of-range answer.
    EXPECT_EQ(PhysicalDiskPlugin::getPartnerConnectorIndex(connectors, 0xFFFF), "Internal");
    EXPECT_EQ(PhysicalDiskPlugin::getPartnerConnectorIndex(connectors, 0xFFFE), "Unknown");
    // A count beyond the list's room names no connector past it.
    records::put(&connectors, conn::count, 1000);
    // The index is the first one past the list's capacity. With the count at 1000, a check against
    // the count alone would let it read beyond the entries.
    EXPECT_EQ(PhysicalDiskPlugin::getPartnerConnectorIndex(connectors, conn::entries.count), "Unknown");
}

// ---- what needs a request and the command layer ----

struct Reads {
    // The fakes below are plain functions behind pointers and can carry no state of their own, so
    // what they return is kept in this one shared object. Status 0 stands for a successful read.
    int smartStatus = 0;
    int ssdStatus = 0;
    unsigned char smart[records::qx_pd_smart::SIZE] = {};
    unsigned char ssd[records::qx_ssd_info::SIZE] = {};
} reads;

// Copies the whole record even when the status reports a failure, so a plugin that ignored the
// status would go on to write figures. The output buffer must hold a full record.
int smartRead(std::uint32_t, std::uint16_t, void* out, const char*, const char*)
{
    std::memcpy(out, reads.smart, sizeof reads.smart);
    return reads.smartStatus;
}
int ssdRead(std::uint32_t, std::uint16_t, void* out, const char*, const char*)
{
    std::memcpy(out, reads.ssd, sizeof reads.ssd);
    return reads.ssdStatus;
}
// Gives the same text for any status. The plugin has to turn it into the number 0x11004, which the
// failure test looks for.
const char* errorText(int) { return "0x11004"; }

_COMMAND_HELPER_INFO fakeTable()
{
    _COMMAND_HELPER_INFO t;
    // Slots that are not filled in below stay null, so a test can only go through these three
    // calls.
    std::memset(&t, 0, sizeof t);
    t.getPdSMARTInfo = &smartRead;
    t.getSSDInfo = &ssdRead;
    t.getErrorDesc = &errorText;
    return t;
}

// Creates the session in the process-wide manager and returns its identifier, which a command then
// has to carry for the level to count.
std::string sessionOf(utils::System::AccessLevel_ level)
{
    return launcher::SessionManager::get_instance()->createSession("uid", level);
}

class PhysicalDiskReads : public ::testing::Test {
protected:
    // The replies are global and would otherwise carry over, such as the failing statuses set at
    // the end of the SSD test.
    void SetUp() override { reads = Reads(); }
    // The plugin keeps to this command's address, so the command is declared first: it is built
    // before the plugin and destroyed after it.
    FakeCommand command{http::RestApi::GET, "/1.0/servers/0/controllers/gen7/0/physicalDevices/8"};
    PhysicalDiskPlugin plugin{&command, nullptr};
    _COMMAND_HELPER_INFO table = fakeTable();
};

TEST_F(PhysicalDiskReads, SmartSummaryFromItsRecord)
{
    namespace sm = records::qx_pd_smart;
    // The flags value 1 means throttled, 4 serviceable and 5 both. For the state, a non-zero error
    // temperature wins over a warning, so 60 and 70 together read ERROR. With both at zero the
    // state is NORMAL.
    const struct {
        std::uint64_t warning, error, flags;
        const char* state;
        bool throttled, serviceable;
    } cases[] = {
        {0, 0, 0, "NORMAL", false, false},
        {60, 0, 1, "WARNING", true, false},
        {60, 70, 5, "ERROR", true, true},
        {0, 70, 4, "ERROR", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // The fixture resets the record once per test and not per row, so each row clears it here
        // before filling it.
        std::memset(reads.smart, 0, sizeof reads.smart);
        records::put(reads.smart, sm::temperatureWarning, c.warning);
        records::put(reads.smart, sm::temperatureError, c.error);
        records::put(reads.smart, sm::flags, c.flags);
        records::put(reads.smart, sm::lifeCurve, 2);
        records::put(reads.smart, sm::lifeRemaining, 93);
        records::put(reads.smart, sm::lifeWarning, 10);
        records::put(reads.smart, sm::lifeError, 5);
        json::Object out;
        ASSERT_EQ(plugin.getPdSMARTInfo(table, 0, 8, out, "0", "s"), http::HTTPCommand::HTTP_SUCCESS_OK);
        const json::Object& s = out["smart"];
        EXPECT_EQ(keys(s), (std::vector<std::string>{"isThermalThrottled", "isServiceable", "temperatureState",
                                                     "temperatureThreshold", "lifeCurve", "timeLeft"}));
        EXPECT_EQ(static_cast<const json::Boolean&>(s["isThermalThrottled"]).Value(), c.throttled);
        EXPECT_EQ(static_cast<const json::Boolean&>(s["isServiceable"]).Value(), c.serviceable);
        EXPECT_EQ(str(s, "temperatureState"), c.state);
        const json::Object& warning = static_cast<const json::Object&>(s["temperatureThreshold"])["warning"];
        // The threshold object repeats the record's figure, 60 or 0, beside a unit, so a zero
        // warning is still written.
        EXPECT_EQ(num(warning, "value"), double(c.warning));
        EXPECT_EQ(str(warning, "unit"), "C");
        // The three limits come from separate fields, remaining 93, warning 10 and error 5, and
        // are gathered under one member with a percent unit.
        const json::Object& left = s["timeLeft"];
        EXPECT_EQ(keys(left), (std::vector<std::string>{"current", "warning", "error"}));
        EXPECT_EQ(num(static_cast<const json::Object&>(left["current"]), "value"), 93);
        EXPECT_EQ(str(static_cast<const json::Object&>(left["error"]), "unit"), "%");
        EXPECT_EQ(num(static_cast<const json::Object&>(s["lifeCurve"]), "value"), 2);
    }
}

TEST_F(PhysicalDiskReads, SsdFiguresInTheirOrderAndFailedReadsAnswered500)
{
    namespace ssd = records::qx_ssd_info;
    // No two fields get the same value, so a member filled from the wrong field shows.
    records::put(reads.ssd, ssd::cage, 1);
    records::put(reads.ssd, ssd::location, 2);
    records::put(reads.ssd, ssd::temperature, 301);
    records::put(reads.ssd, ssd::flashType, 4);
    records::put(reads.ssd, ssd::lifeCurveStatus, 5);
    // 70000 does not fit in 16 bits and would come back as 4464 if it were narrowed on the way.
    records::put(reads.ssd, ssd::ssdLifeLeft, 70000);
    records::put(reads.ssd, ssd::lifeLeftWarningThreshold, 7);
    records::put(reads.ssd, ssd::lifeLeftErrorThreshold, 8);
    records::put(reads.ssd, ssd::temperatureWarningThreshold, 900);
    records::put(reads.ssd, ssd::temperatureErrorThreshold, 1000);
    json::Object out;
    ASSERT_EQ(plugin.getWHSSDInfo(table, 0, 8, out, "0", "s"), http::HTTPCommand::HTTP_SUCCESS_OK);
    const json::Object& s = out["smart"];
    // The list is in the order the members are written, which is neither alphabetical nor the
    // order in which the fields are filled above.
    const std::vector<std::pair<std::string, double>> expected = {{"lifeCurveStatus", 5},
                                                                  {"lifeLeftErrorThreshold", 8},
                                                                  {"ssdLifeLeft", 70000},
                                                                  {"temperature", 301},
                                                                  {"temperatureErrorThreshold", 1000},
                                                                  {"temperatureWarningThreshold", 900},
                                                                  {"lifeLeftWarningThreshold", 7},
                                                                  {"location", 2},
                                                                  {"flashType", 4},
                                                                  {"cage", 1}};
    // The sizes have to agree before the loop indexes both lists, so a mismatch stops the test
    // here.
    ASSERT_EQ(keys(s).size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys(s)[i], expected[i].first);
        EXPECT_EQ(num(s, expected[i].first.c_str()), expected[i].second) << expected[i].first;
    }

    // Any non-zero status will do. The records filled above stay in place, so the missing "smart"
    // member shows that the status was checked before the data was used.
    reads.ssdStatus = 4;
    reads.smartStatus = 4;
    for (bool smart : {false, true}) {
        SCOPED_TRACE(smart);
        json::Object failed;
        const auto status = smart ? plugin.getPdSMARTInfo(table, 0, 8, failed, "0", "s")
                                  : plugin.getWHSSDInfo(table, 0, 8, failed, "0", "s");
        EXPECT_EQ(status, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
        EXPECT_FALSE(failed.Has("smart"));
        ASSERT_TRUE(failed.Has("status"));
        // The command layer's code for the slot's status is among the entries.
        const json::Array& entries = failed["status"];
        bool named = false;
        // The entry is searched for because other entries may stand beside it. The code is
        // compared as a number, 0x11004 being 69636.
        for (std::size_t i = 0; i < entries.Size(); ++i) named = named || num(entries[i], "code") == 0x11004;
        EXPECT_TRUE(named);
    }
}

TEST(PhysicalDiskAllowedOps, FullAccessSeesTheBitsOthersZerosAndNoSessionNothing)
{
    // Bits 0, 11 and 26 are set and show as makeOnline, locate and sMARTSupported. The members do
    // not follow the bits exactly: locate stands at index 10, ahead of stopRebuild at 11, which
    // reads 0.
    _QX_PD_ALLOWED_OPS ops = recordWith<_QX_PD_ALLOWED_OPS>({{records::qx_pd_allowed_ops::word, 0x04000801u}});
    // A read-only session gets the same 27 members with zeros, so clients find the same shape at
    // either level. Without a session the object stays empty.
    const struct {
        const char* level;
        std::string session;
        std::size_t members;
        double makeOnline, locate, smart;
    } cases[] = {
        {"full", sessionOf(utils::System::FULL_ACCESS), 27, 1, 1, 1},
        {"read-only", sessionOf(utils::System::READ_ONLY), 27, 0, 0, 0},
        {"none", std::string(), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The fixture's command has no session, so each row builds its own command with the
        // session under test.
        FakeCommand command(http::RestApi::GET, "/1.0/servers/0/controllers/gen7/0/physicalDevices/8", c.session);
        PhysicalDiskPlugin plugin(&command, nullptr);
        json::Object out;
        plugin.getPDAllowedOps(out, ops);
        ASSERT_EQ(keys(out).size(), c.members);
        // An empty object has nothing at index 10 or at its end, so the checks below must not run
        // for it.
        if (c.members == 0) continue;
        EXPECT_EQ(keys(out)[10], "locate");
        EXPECT_EQ(keys(out)[11], "stopRebuild");
        EXPECT_EQ(keys(out).back(), "sMARTSupported");
        EXPECT_EQ(num(out, "makeOnline"), c.makeOnline);
        EXPECT_EQ(num(out, "locate"), c.locate);
        EXPECT_EQ(num(out, "stopRebuild"), 0);
        EXPECT_EQ(num(out, "sMARTSupported"), c.smart);
    }
}

class PhysicalDiskHealth : public ::testing::Test {
protected:
    // The text goes below the temporary home, so each test decides what the specification holds,
    // or that there is none.
    void writeSpec(const std::string& text) { m_home.write("data/conf/languages/en-US/healthspec.json", text); }
    testing_home::TempHome m_home;
};

TEST_F(PhysicalDiskHealth, VerdictByStateWithItsEntry)
{
    // The keys are the entry numbers the verdicts look up: state 16 takes entry 3, state 17 entry
    // 4 and state 1 entry 5. The descriptions differ so that a wrong lookup shows.
    writeSpec(R"({"3": {"description": "offline", "params": [], "recommendation": "bring it back"},
                  "4": {"description": "failed", "params": [], "recommendation": "replace it"},
                  "5": {"description": "bad", "params": [], "recommendation": "check it"}})");
    // Only state 1 fills the attention list, and 16 and 17 the critical one. States 4, 128 and 144
    // get no verdict at all, yet the call still succeeds.
    const struct {
        std::uint64_t state;
        const char* verdict;  // nullptr: none written
        std::size_t critical, attention;
        const char* description;
    } cases[] = {
        {24, "OPTIMAL", 0, 0, nullptr},     {0, "OPTIMAL", 0, 0, nullptr},     {64, "OPTIMAL", 0, 0, nullptr},
        {1, "NEED-ATTENTION", 0, 1, "bad"}, {16, "CRITICAL", 1, 0, "offline"}, {17, "CRITICAL", 1, 0, "failed"},
        {4, nullptr, 0, 0, nullptr},        {128, nullptr, 0, 0, nullptr},     {144, nullptr, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        json::Object out;
        EXPECT_EQ(PhysicalDiskPlugin::getPDHealthJson(driveWith({{records::qx_pd_info::fwState, c.state}}), out,
                                                      "/drives/8"),
                  http::HTTPCommand::HTTP_SUCCESS_OK);
        EXPECT_EQ(out.Has("state"), c.verdict != nullptr);
        if (c.verdict != nullptr) {
            EXPECT_EQ(str(out, "state"), c.verdict);
        }
        const json::Object& details = out["details"];
        // Both lists are present whatever the state is, empty if nothing is wrong, so a client can
        // read them without asking first.
        EXPECT_EQ(keys(details), (std::vector<std::string>{"critical", "needAttention"}));
        const json::Array& critical = details["critical"];
        const json::Array& attention = details["needAttention"];
        EXPECT_EQ(critical.Size(), c.critical);
        EXPECT_EQ(attention.Size(), c.attention);
        if (c.description != nullptr) {
            // A row with a description has exactly one entry, in one of the two lists, so the
            // entry is taken from whichever is filled.
            const json::Object& entry = critical.Size() > 0 ? critical[0] : attention[0];
            EXPECT_EQ(str(entry, "description"), c.description);
            const json::Object& element = static_cast<const json::Array&>(entry["affectedElements"])[0];
            // The address is the third argument passed through unchanged, so the caller decides
            // how the drive is named in the entry.
            EXPECT_EQ(str(element, "uri"), "/drives/8");
            EXPECT_EQ(str(element, "type"), "PHYSICAL-DEVICE");
        }
    }
}

TEST_F(PhysicalDiskHealth, AnUnreadableSpecificationIsAServerError)
{
    // No specification has been written yet, and state 17 needs one for its entry, so the lookup
    // fails at the file itself.
    json::Object out;
    EXPECT_EQ(PhysicalDiskPlugin::getPDHealthJson(driveWith({{records::qx_pd_info::fwState, 17}}), out, "/d"),
              http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    // The file can now be read but holds only entry 3. State 17 needs entry 4, so a missing entry
    // is answered the same way as a missing file.
    writeSpec(R"({"3": {"description": "offline", "params": [], "recommendation": "r"}})");
    json::Object missingEntry;
    EXPECT_EQ(PhysicalDiskPlugin::getPDHealthJson(driveWith({{records::qx_pd_info::fwState, 17}}), missingEntry, "/d"),
              http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    // A state that needs no entry does not need the file to hold one.
    json::Object healthy;
    EXPECT_EQ(PhysicalDiskPlugin::getPDHealthJson(driveWith({{records::qx_pd_info::fwState, 24}}), healthy, "/d"),
              http::HTTPCommand::HTTP_SUCCESS_OK);
}

}  // namespace
