// The QX controller plugin's classification of a controller by its
// information record, its reading of serial texts out of a
// vital-product-data area, and the routines of its information answer
// that stand on their own: dates, limits, the download gate, the cluster id
// and the configuration summary.

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/storage/ControllerPluginQX.h"

namespace {

using plugins::ControllerPluginQX;
using plugins::DriveRecords;
namespace ci = records::qx_ctrl_info;

// Builds a zeroed record with just the product name and the given one-bit fields set. The copy
// takes the name's own length without a check, so a name must fit productName's width; a shorter
// one is ended by the zeros already there.
_QX_CTRL_INFO infoWith(const std::string& product, std::vector<records::Field> setBits)
{
    _QX_CTRL_INFO info = {};
    std::memcpy(info.bytes + ci::productName.offset, product.data(), product.size());
    for (const records::Field& bit : setBits) records::put(&info, bit, 1);
    return info;
}

// The table pins precedence as well as results. Memory is asked before the product name, so
// "Vorlex HostMirror 5" with memoryPresent is "QX" and without it "SWR". The name must match
// exactly: a trailing space or another case falls through to "iQX".
TEST(ControllerPluginQX, SubKindIsTheFirstRuleThatHolds)
{
    const struct {
        const char* product;
        std::vector<records::Field> bits;
        const char* kind;
    } cases[] = {
        {"SIM-QX Z100-16i", {ci::ssmPresent, ci::memoryPresent}, "NQX"},
        {"SIM-QX Z100-16i", {ci::supportSwiftlaneWB, ci::memoryPresent}, "RPT"},
        {"SIM-QX Z100-16i", {ci::memoryPresent}, "QX"},
        {"Vorlex HostMirror 5", {ci::memoryPresent}, "QX"},
        {"Vorlex HostMirror 5", {}, "SWR"},
        {"Vorlex HostMirror 5 ", {}, "iQX"},
        {"vorlex hostmirror 5", {}, "iQX"},
        {"SIM-QX Z100-16i", {}, "iQX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControllerPluginQX::controllerSubKind(infoWith(c.product, c.bits)), c.kind) << c.product;
}

TEST(ControllerPluginQX, SoftwareRaidNameFillingTheWholeFieldIsReadWithinIt)
{
    // A product name without a NUL in its 80 bytes is not read past them.
    _QX_CTRL_INFO info = {};
    std::memset(info.bytes + ci::productName.offset, 'A', ci::productName.width);
    // The byte just after the field is made non-NUL as well, so only the field's width can end the
    // text there.
    std::memcpy(info.bytes + ci::productName.offset + ci::productName.width, "x", 1);
    EXPECT_FALSE(ControllerPluginQX::isSWRController(info));
}

// A vital-product-data area put together field by field.
struct Area {
    // Bytes that no call has written stay zero, which is how an untouched Area serves as the "not
    // programmed" case.
    unsigned char bytes[ControllerPluginQX::VPD_AREA_SIZE] = {};
    // Index of the next byte to write. Nothing compares it with VPD_AREA_SIZE, so a layout has to
    // be kept shorter than the area.
    std::size_t at = 0;

    // Each value is cut to one byte. Like the other builders it returns the area itself, so calls
    // chain in the order of the bytes.
    Area& raw(std::initializer_list<int> values)
    {
        for (int v : values) bytes[at++] = static_cast<unsigned char>(v);
        return *this;
    }
    // Writes the tag byte and then the length, low byte first: 300 becomes 0x2C 0x01. The length
    // is only declared, never compared with what follows, which lets a case claim more or less
    // than it holds.
    Area& tag(int tag, std::size_t length) { return raw({tag, int(length & 0xFF), int(length >> 8)}); }
    Area& text(const std::string& t)
    {
        for (char c : t) bytes[at++] = static_cast<unsigned char>(c);
        return *this;
    }
    // Writes the name, a one-byte length and the value, so "S1" with a six-character value takes 2
    // + 1 + 6 = 9 bytes. A value must stay under 256 characters, or the length byte no longer
    // matches it.
    Area& keyword(const std::string& name, const std::string& value)
    {
        text(name);
        raw({int(value.size())});
        return text(value);
    }
};

// The fixed layout: identifier, read-only resource with V0 to V7, RV, end tag.
Area fixedLayout(const char* v = "V")
{
    Area a;
    // The read-only resource is given length 0 although keywords follow. Mode 0 still reads them,
    // while the generic walk of these same bytes is expected to fail without texts.
    a.tag(0x82, 4).text("CTRL").tag(0x90, 0);
    // Only V2 and V3 carry the texts that the cases expect; the other keywords hold "x", so a
    // reading that took a wrong keyword would show. The leading space of " SER 2" is part of the
    // expected result in mode 0.
    for (int k = 0; k < 8; ++k) a.keyword(std::string(v) + char('0' + k), k == 2 ? " SER 2" : k == 3 ? "SN3" : "x");
    return a.text("RV").raw({1, 0}).raw({0x79});
}

// The generic layout: identifier, a read-only resource holding S1 and S2.
Area genericLayout()
{
    Area a;
    a.tag(0x82, 2).text("ID");
    // Each term is a keyword's three bytes of name and length plus its value: 9 + 7 + 4 = 20.
    // Change a value in the next line and its term has to change too.
    const std::size_t body = (3 + 6) + (3 + 4) + (3 + 1);
    // The blanks and the tab inside the values are there to be dropped: the generic walk gives
    // "ABC" and "XYZ", unlike mode 0, which keeps its leading space.
    a.tag(0x90, body).keyword("S1", " A B\tC").keyword("S2", "XY Z").keyword("RV", "\x01");
    return a.raw({0x78});
}

// Copies the texts into plain strings so that a whole list, with its order and length, is compared
// in one expectation.
std::vector<std::string> textsOf(const json::Array& serials)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < serials.Size(); ++i) out.push_back(static_cast<const json::String&>(serials[i]));
    return out;
}

TEST(ControllerPluginQX, VpdAreasGiveTheirSerialTexts)
{
    Area zeros;
    Area lower = fixedLayout("v");
    Area v0ThenV2;
    // V2 follows V0 directly, with V1 left out, so the fixed order breaks at the second keyword,
    // before any text is gathered.
    v0ThenV2.tag(0x82, 0).tag(0x90, 0).keyword("V0", "a").keyword("V2", "b");
    Area noEndTag = fixedLayout();
    // After building, at is one past the last byte written, so at - 1 is the end tag. All that
    // comes before it stays valid.
    noEndTag.bytes[noEndTag.at - 1] = 0x78;
    Area tooLong;
    tooLong.tag(0x82, 300);
    Area resourcePastEnd;
    // The resource declares 1000 bytes but holds one keyword. The generic walk is still expected
    // to give "Q" and to report no failure.
    resourcePastEnd.tag(0x82, 0).tag(0x90, 1000).keyword("S1", "Q");

    const struct {
        const char* name;
        // Some rows bind this reference to a temporary such as fixedLayout(). Brace initialisation
        // of the aggregate extends the temporary's life to that of the array; a constructor taking
        // the reference would not, and the loop would read a dead object.
        const Area& area;
        int mode;
        bool failed;
        // Texts can be expected even where failed is true: with a wrong end tag, both serials have
        // been added by the time the failure is found, and they stay in the array.
        std::vector<std::string> texts;
    } cases[] = {
        {"fixed layout", fixedLayout(), 0, false, {" SER 2", "SN3"}},
        {"fixed layout, lower-case keywords", lower, 0, false, {" SER 2", "SN3"}},
        {"fixed layout, keyword out of order", v0ThenV2, 0, true, {}},
        {"fixed layout, wrong end tag", noEndTag, 0, true, {" SER 2", "SN3"}},
        {"fixed layout, identifier past the area", tooLong, 0, true, {}},
        {"fixed layout, not programmed", zeros, 0, true, {}},
        {"generic walk", genericLayout(), 1, false, {"ABC", "XYZ"}},
        {"generic walk, mode 2", genericLayout(), 2, false, {"ABC", "XYZ"}},
        {"generic walk, not programmed", zeros, 1, true, {}},
        {"generic walk, resource past the area", resourcePastEnd, 1, false, {"Q"}},
        {"generic walk of the fixed layout", fixedLayout(), 1, true, {}},
        {"unknown mode", genericLayout(), 3, false, {}},
    };
    for (const auto& c : cases) {
        json::Array serials;
        // Starts as true so that the check below shows that the call leaves it true, in failing
        // cases as well.
        bool flag = true;
        EXPECT_EQ(ControllerPluginQX::getFormattedData(c.area.bytes, c.mode, &flag, serials), c.failed) << c.name;
        EXPECT_EQ(textsOf(serials), c.texts) << c.name;
        EXPECT_TRUE(flag) << c.name;
    }
}

}  // namespace

namespace {

// The low five bits are the day, the next four the month and the top seven the year. 0x2E4C gives
// 12, 2 and 23. The year is written after a literal "20" with at least two digits, so 100 reads
// "20100" and not "2100". Month and day are not checked for range, as 0x0000 and 0xFFFF show.
TEST(ControllerPluginQX, PackedDatesReadDayMonthAndYearPast2000)
{
    const struct {
        std::uint16_t packed;
        const char* text;
    } cases[] = {
        {0x2E4C, "2023-02-12T00:00:00Z"},
        {0xC84C, "20100-02-12T00:00:00Z"},
        {0x0000, "2000-00-00T00:00:00Z"},
        {0xFFFF, "20127-15-31T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(ControllerPluginQX::packedDate(c.packed), c.text) << c.packed;
}

}  // namespace

namespace {

// Gives the names in the order the object iterates them, so comparing the list also pins the order
// of the members in an answer.
std::vector<std::string> namesOf(const json::Object& o)
{
    std::vector<std::string> names;
    for (auto it = o.Begin(); it != o.End(); ++it) names.push_back(it->name);
    return names;
}

// The cast is unchecked: the member must exist and be a number, otherwise the behaviour is
// undefined instead of a failed expectation.
double numberOf(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }

TEST(ControllerPluginQX, MaximumLimitsComeFromTheRecordAndTheBehaviourMode)
{
    json::Object zero;
    // With a record of zeros, whatever is not zero afterwards cannot have come from the record: 64
    // drives per enclosure, 32 enclosures and the unit "GB".
    ControllerPluginQX::populateMaxLimit(zero, 255, _QX_CTRL_INFO{});
    EXPECT_EQ(namesOf(zero),
              (std::vector<std::string>{"physicalDevice", "physicalDevicesPerEnclosure", "physicalDevicesPerArray",
                                        "globalHotSpare", "dedicatedHotSpare", "array", "virtualDrive",
                                        "spansPerVirtualDrive", "enclosure", "dedicatedHotSpareAssignment",
                                        "virtualDrivePerDriveGroup", "clusterNodes", "tidewellSize",
                                        "configurablePhysicalDevice", "jbod", "epd", "transportableVirtualDrive"}));
    EXPECT_EQ(numberOf(zero, "physicalDevicesPerEnclosure"), 64);
    EXPECT_EQ(numberOf(zero, "enclosure"), 32);
    EXPECT_EQ(numberOf(zero["tidewellSize"], "value"), 0);
    EXPECT_EQ(static_cast<const json::String&>(static_cast<const json::Object&>(zero["tidewellSize"])["unit"]).Value(),
              "GB");

    // Mode 255 follows the supportJBOD bit, while modes 5 and 6 choose epd or jbod whatever that
    // bit says, and mode 2 gives neither. The assignment limit is 16 for 1 spare as for 500, and 0
    // only when the record allows none.
    const struct {
        std::uint8_t mode;
        bool jbodSupported;
        std::uint16_t dedicatedSpares;
        double jbod, epd, assignment;
    } cases[] = {
        {255, false, 1, 0, 0, 16}, {255, true, 500, 40, 0, 16}, {5, true, 0, 0, 40, 0},
        {6, false, 0, 40, 0, 0},   {2, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        _QX_CTRL_INFO info = {};
        // The 40 expected for jbod and epd is this number; maxPds is set to a different one, 240,
        // so that the two cannot be confused.
        records::put(&info, ci::maxLdsPerArray, 40);
        records::put(&info, ci::supportJBOD, c.jbodSupported ? 1 : 0);
        records::put(&info, ci::maxDedicatedHotSpares, c.dedicatedSpares);
        records::put(&info, ci::maxPds, 240);
        json::Object limits;
        // Filling the limits must add to the object it is given: a member already there has to
        // survive and stay first.
        limits["kept"] = "before";
        ControllerPluginQX::populateMaxLimit(limits, c.mode, info);
        EXPECT_EQ(namesOf(limits).front(), "kept");
        EXPECT_EQ(numberOf(limits, "physicalDevice"), 240);
        EXPECT_EQ(numberOf(limits, "jbod"), c.jbod) << int(c.mode);
        EXPECT_EQ(numberOf(limits, "epd"), c.epd) << int(c.mode);
        EXPECT_EQ(numberOf(limits, "dedicatedHotSpareAssignment"), c.assignment) << c.dedicatedSpares;
    }
}

TEST(ControllerPluginQX, DownloadGateAndClusterIdTexts)
{
    // The expected texts fit thousands plus 2, a dot, then the remainder divided by 10: 5140 gives
    // 5 + 2 and 140 / 10, hence "7.14". The minor part is not padded, so 1000 reads "3.0".
    EXPECT_EQ(ControllerPluginQX::minimumDownloadVersion(5140), "7.14");
    EXPECT_EQ(ControllerPluginQX::minimumDownloadVersion(999), "2.99");
    EXPECT_EQ(ControllerPluginQX::minimumDownloadVersion(1000), "3.0");
    // The 0xFF byte is left out of the text instead of being written as "ff". The other 15 bytes
    // give 30 digits: "0a1b" and 26 zeros.
    unsigned char id[16] = {0x0A, 0xFF, 0x1B};
    EXPECT_EQ(ControllerPluginQX::clusterIdText(id), "0a1b" + std::string(26, '0'));
}

// One object serves a whole list: every member is set again for each entry.
TEST(ControllerPluginQX, ImageComponentItemsAndAlgorithmNames)
{
    namespace fc = records::qx_flash_component;
    unsigned char entry[fc::SIZE] = {};
    // The texts are copied without their NUL; the zero-filled entry supplies the bytes after them.
    std::memcpy(entry + fc::version.offset, "7.10", 4);
    std::memcpy(entry + fc::buildDate.offset, "2026-03-04", 10);
    std::memcpy(entry + fc::buildTime.offset, "05:06:07", 8);
    json::Object item;
    item["extra"] = "kept";
    std::string id = "BIOS";
    // Build date and time are two fields in the entry but one member in the answer, joined with
    // "T" and closed with "Z". The last argument comes out as resetRequired.
    ControllerPluginQX::fillImageComponetItem(id, *reinterpret_cast<const _QX_FLASH_COMP_INFO*>(entry), item, true);
    std::ostringstream out;
    json::Writer::Write(item, out);
    EXPECT_EQ(out.str(), "{\n\t\"extra\" : \"kept\",\n\t\"id\" : \"BIOS\",\n\t\"build\" : \"7.10\",\n\t"
                         "\"date\" : \"2026-03-04T05:06:07Z\",\n\t\"description\" : \"\",\n\t"
                         "\"resetRequired\" : true\n}");

    // A code is matched as a whole value, not as a set of bits: 3 is "Unknown" although 1 has
    // names. The two tables also differ in extent, since 64 and 128 name an asymmetric algorithm
    // but no hash.
    const struct {
        unsigned code;
        const char* asymmetric;
        const char* hash;
    } cases[] = {{1, "TPM_ALG_RSASSA_2048", "TPM_ALG_SHA_256"}, {3, "Unknown", "Unknown"},
                 {32, "TPM_ALG_RSASSA_4096", "TPM_ALG_SHA3_512"}, {64, "TPM_ALG_RSAPSS_4096", "Unknown"},
                 {128, "TPM_ALG_ECDSA_ECC_NIST_P384", "Unknown"}, {0, "Unknown", "Unknown"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ControllerPluginQX::getAsymmetricAlgorithmName(std::uint8_t(c.code)), c.asymmetric) << c.code;
        EXPECT_EQ(ControllerPluginQX::getHashAlgorithmName(std::uint8_t(c.code)), c.hash) << c.code;
    }
}

}  // namespace

namespace {

// A command table of drives: {device id, list device type, state, blocks,
// block size, flags}; a drive marked unreadable fails its information read.
struct FakeDrive {
    std::uint16_t id;
    // Zero marks a disk in these tests; an entry with another type, such as 0x0D, is expected to
    // be left out of the summary.
    unsigned char listType;
    std::uint16_t state;
    // Counted in blocks of blockSize bytes, so drives with different block sizes cannot be added
    // up without scaling.
    std::uint64_t blocks;
    std::uint16_t blockSize;
    bool foreign, epd, unreadable;
};
// Global because the command table holds plain function pointers, which can carry no state of
// their own. A test fills it before asking anything and must not count on what an earlier test
// left.
std::vector<FakeDrive> fakeDrives;
// How often the list and the drives' information were asked.
unsigned fakeListReads = 0, fakeInfoReads = 0;

// Sets only the tidewell size and leaves the rest of the record as the caller passed it. The 100
// comes back in the summary as 100 GB.
int fakeControllerInfo(uint32_t, _QX_CTRL_INFO* out, const char*, const char*)
{
    records::put(out, ci::currentTidewellSize, 100);
    return 0;
}
// Allocates the list and hands it to the caller, who has to give it back through
// freePhysicalDevicesListMem. Unreadable drives are listed too; they fail only when their
// information is asked.
int fakeDriveList(uint32_t, void** list, const char*, const char*)
{
    namespace pl = records::qx_pd_list;
    ++fakeListReads;
    const std::uint32_t n = std::uint32_t(fakeDrives.size());
    *list = std::calloc(1, pl::entryOffset(n));
    // The offset of entry n, one past the last, is also the size of the header and n entries
    // together. With no drives it is the header alone.
    records::put(*list, pl::totalSize, pl::entryOffset(n));
    records::put(*list, pl::count, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char* e = static_cast<unsigned char*>(*list) + pl::entryOffset(i);
        records::put(e, pl::entry::deviceId, fakeDrives[i].id);
        records::put(e, pl::entry::deviceType, fakeDrives[i].listType);
    }
    return 0;
}
// Has to be std::free, since fakeDriveList allocates with std::calloc.
int fakeFreeList(void* list)
{
    std::free(list);
    return 0;
}
int fakeDriveInfo(uint32_t, uint16_t id, _QX_PD_INFO* out, const char*, const char*)
{
    namespace pd = records::qx_pd_info;
    // Counted before the lookup, so a read that fails is counted like one that succeeds.
    ++fakeInfoReads;
    for (const FakeDrive& d : fakeDrives) {
        if (d.id != id) continue;
        // The record is left untouched on failure, so a caller that ignored the status would see
        // an empty record in state 0, just like an unconfigured drive.
        if (d.unreadable) return 0x0C;
        records::put(out, pd::fwState, d.state);
        records::put(out, pd::coercedBlocks, d.blocks);
        records::put(out, pd::userDataBlockSize, d.blockSize);
        records::put(out, pd::ddfForeign, d.foreign ? 1 : 0);
        records::put(out, pd::isEPD, d.epd ? 1 : 0);
        return 0;
    }
    return 0x0C;
}

// Expected sizes go through the same conversion as the answers, so the tests check which blocks
// were counted and not how a size is rounded. Zero is given "KB" here whatever unit the conversion
// chose.
json::Object sizeOf(std::uint64_t blocks)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, blocks, value, unit);
    json::Object size;
    size["value"] = value;
    size["unit"] = value > 0 ? unit : std::string("KB");
    return size;
}

std::string written(const json::UnknownElement& e)
{
    std::ostringstream out;
    json::Writer::Write(e, out);
    return out.str();
}

TEST(ControllerPluginQX, ConfigurationSummaryCountsReadableDrivesOnly)
{
    const std::uint64_t GIB = 2097152;  // blocks of 512 bytes
    // Five drives count towards the total: 8 to 12. Drives 8 and 9 are used, which leaves 5 - 2 =
    // 3 GIB free. Drive 9 has GIB / 8 blocks of eight times the size, so it adds as much as the
    // others. Drive 11 is in the same state as 12 but counts only as foreign.
    fakeDrives = {
        {8, 0, 24, GIB, 512, false, false, false},           // online: used
        {9, 0, 24, GIB / 8, 4096, false, false, false},      // online, 4096-byte blocks: used, counted 8 times over
        {10, 0, 24, GIB, 512, false, true, false},           // online EPD drive: not used
        {11, 0, 0, GIB, 512, true, false, false},            // foreign unconfigured: foreign only
        {12, 0, 0, GIB, 512, false, false, false},           // unconfigured good
        {13, 0, 0, GIB, 512, false, false, true},            // unreadable: left out
        {252, 0x0D, 0, GIB, 512, false, false, false},       // not a disk
    };
    // The remaining entries stay null, so the summary can be made with these four functions alone.
    _COMMAND_HELPER_INFO table = {};
    table.getControllerInfo = fakeControllerInfo;
    table.getPhysicalDevicesList = fakeDriveList;
    table.freePhysicalDevicesListMem = fakeFreeList;
    table.getPhysicalDeviceInfo = fakeDriveInfo;

    json::Object summary;
    ASSERT_EQ(ControllerPluginQX::getConfigurationInfo(summary, &table, "uri", 0, "0", "session"), 0);
    EXPECT_EQ(namesOf(summary), (std::vector<std::string>{"storage", "foreignPDCount", "unconfiguredPhysicalDiskCount"}));
    const json::Object& storage = summary["storage"];
    EXPECT_EQ(namesOf(storage), (std::vector<std::string>{"total", "usable", "used", "tidewell", "free"}));
    EXPECT_EQ(written(storage["total"]), written(sizeOf(5 * GIB)));
    EXPECT_EQ(written(storage["used"]), written(sizeOf(2 * GIB)));
    EXPECT_EQ(written(storage["free"]), written(sizeOf(3 * GIB)));
    EXPECT_EQ(written(storage["usable"]), written(storage["free"]));
    EXPECT_EQ(written(storage["tidewell"]), "{\n\t\"value\" : 100,\n\t\"unit\" : \"GB\"\n}");
    EXPECT_EQ(numberOf(summary, "foreignPDCount"), 1);
    EXPECT_EQ(numberOf(summary, "unconfiguredPhysicalDiskCount"), 1);

    // Without drives every size is 0 KB.
    fakeDrives.clear();
    json::Object empty;
    ASSERT_EQ(ControllerPluginQX::getConfigurationInfo(empty, &table, "uri", 0, "0", "session"), 0);
    EXPECT_EQ(written(static_cast<const json::Object&>(empty["storage"])["used"]),
              "{\n\t\"value\" : 0,\n\t\"unit\" : \"KB\"\n}");
}

// The parts of one answer that walk the same drives read the list and each
// drive once between them, and a drive that could not be read stays
// unreadable for all of them rather than being read as an empty record.
TEST(ControllerPluginQX, OneAnswerReadsTheDriveListAndEachDriveOnce)
{
    const std::uint64_t GIB = 2097152;
    fakeDrives = {
        {8, 0, 24, GIB, 512, false, false, false},
        {9, 0, 0, GIB, 512, false, false, false},
        {13, 0, 0, GIB, 512, false, false, true},
    };
    _COMMAND_HELPER_INFO table = {};
    table.getControllerInfo = fakeControllerInfo;
    table.getPhysicalDevicesList = fakeDriveList;
    table.freePhysicalDevicesListMem = fakeFreeList;
    table.getPhysicalDeviceInfo = fakeDriveInfo;
    // The counters are shared by all tests here and keep their values from one to the next, so
    // they are cleared before the records under test are made.
    fakeListReads = fakeInfoReads = 0;

    DriveRecords drives(table, 0, "0", "session");
    json::Object first, second;
    ASSERT_EQ(ControllerPluginQX::getConfigurationInfo(first, drives), 0);
    ASSERT_EQ(ControllerPluginQX::getConfigurationInfo(second, drives), 0);
    EXPECT_EQ(written(first), written(second));
    EXPECT_EQ(numberOf(second, "unconfiguredPhysicalDiskCount"), 1);
    EXPECT_EQ(fakeListReads, 1u);
    // Three reads cover drives 8, 9 and the failing 13; the second summary adds none.
    EXPECT_EQ(fakeInfoReads, 3u);

    _QX_PD_INFO record = {};
    // The failure status is kept along with the records: the answer is still 0x0C, and the counter
    // further down shows that the drive was not asked again.
    EXPECT_EQ(drives.readDrive(13, record), 0x0C);
    EXPECT_EQ(drives.readDrive(8, record), 0);
    EXPECT_EQ(records::get(&record, records::qx_pd_info::fwState), 24u);
    EXPECT_EQ(fakeInfoReads, 3u);

    // Another answer reads them again.
    DriveRecords later(table, 0, "0", "session");
    json::Object third;
    ASSERT_EQ(ControllerPluginQX::getConfigurationInfo(third, later), 0);
    // The kept records belong to one DriveRecords object, so a new one starts empty: the list goes
    // from 1 read to 2 and the drives from 3 to 6.
    EXPECT_EQ(fakeListReads, 2u);
    EXPECT_EQ(fakeInfoReads, 6u);
}

// A record handed out stays where it is, and stays its drive's, while the
// answer reads many more drives in any order; each is read once.
unsigned idReads = 0;
// Writes the id into the record even when it returns a failure, so each record can be told apart
// later. Ids divisible by 7 fail, 0 among them.
int driveNamedById(std::uint32_t, std::uint16_t deviceId, _QX_PD_INFO* out, const char*, const char*)
{
    ++idReads;
    records::put(out, records::qx_pd_info::deviceId, deviceId);
    return deviceId % 7 == 0 ? 0x0C : 0;
}

TEST(ControllerPluginQX, KeptDriveRecordsStayInPlaceWhileMoreAreRead)
{
    _COMMAND_HELPER_INFO table = {};
    table.getPhysicalDeviceInfo = driveNamedById;
    idReads = 0;
    DriveRecords drives(table, 0, "0", "session");
    int status = -1;
    // Held as a reference across all the reads below. If the store moved its records as it grew,
    // this would dangle.
    const _QX_PD_INFO& first = drives.drive(500, status);
    EXPECT_EQ(status, 0);
    std::vector<const _QX_PD_INFO*> held;
    // Descending ids, with others put in between by the next loop, make sure that neither
    // insertion order nor sorting by id may move a record.
    for (int id = 300; id >= 0; id -= 3) held.push_back(&drives.drive(std::uint16_t(id), status));
    for (int id = 1; id < 300; id += 3) drives.drive(std::uint16_t(id), status);
    // One for 500, 101 for the multiples of 3 from 300 to 0, and 100 for 1, 4 and so on to 298.
    // The three sets do not overlap, so 202 reads mean one per drive.
    EXPECT_EQ(idReads, 1u + 101u + 100u);
    EXPECT_EQ(records::get(&first, records::qx_pd_info::deviceId), 500u);
    for (int id = 300, i = 0; id >= 0; id -= 3, ++i) {
        EXPECT_EQ(&drives.drive(std::uint16_t(id), status), held[std::size_t(i)]) << id;
        EXPECT_EQ(records::get(held[std::size_t(i)], records::qx_pd_info::deviceId), std::uint64_t(id));
        // The status was set by the drive() call two lines up, which reads nothing anew, so the
        // kept failure has to be reported each time.
        EXPECT_EQ(status, id % 7 == 0 ? 0x0C : 0) << id;
    }
    EXPECT_EQ(idReads, 202u);
}

// Records lent to the requests made inside an answer are found only by a
// request for the same controller through the same table, server and
// session, and only until the answer takes them back.
TEST(ControllerPluginQX, LentDriveRecordsServeOnlyTheirOwnControllerWhileLent)
{
    _COMMAND_HELPER_INFO table = {};
    // Equal in content to the first table, so finding nothing through it below shows that tables
    // are told apart by identity, not by what they hold.
    _COMMAND_HELPER_INFO otherTable = {};
    const std::string session = "session";
    DriveRecords outer(table, 0, "0", "session");
    EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", "session"), nullptr);
    {
        // The lending lasts as long as this object. It is declared after the records it lends and
        // so is destroyed before them, which keeps find() from returning records that are gone.
        const plugins::LentDriveRecords lentOuter(outer);
        // The same texts held elsewhere still name the same session.
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", session.c_str()), &outer);
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 1, "0", "session"), nullptr);
        EXPECT_EQ(plugins::LentDriveRecords::find(otherTable, 0, "0", "session"), nullptr);
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "1", "session"), nullptr);
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", "another"), nullptr);
        // A request without a session matches nothing, even while records are lent.
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", nullptr), nullptr);
        {
            DriveRecords inner(table, 1, "0", "session");
            const plugins::LentDriveRecords lentInner(inner);
            EXPECT_EQ(plugins::LentDriveRecords::find(table, 1, "0", "session"), &inner);
            // An inner lending does not hide the outer one: both are found, each by its own
            // controller number.
            EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", "session"), &outer);
        }
        // Leaving the inner block takes back the inner records alone; the outer ones must still be
        // found.
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 1, "0", "session"), nullptr);
        EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", "session"), &outer);
    }
    EXPECT_EQ(plugins::LentDriveRecords::find(table, 0, "0", "session"), nullptr);
}

}  // namespace
