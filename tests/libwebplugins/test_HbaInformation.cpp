// The host-bus adapters' record-driven answers: the device interfaces, the
// oldest download version and the IR diagnostics' controller record, each
// from a record set up by the test.

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/HbaInformation.h"

namespace {

namespace ci = records::qx_ctrl_info;
using plugins::hba::deviceInterfaces;
using plugins::hba::irControllerRecord;
using plugins::hba::minDownloadVersionText;

// Gives the writer's exact text, with its line breaks and tabs, so expected values must spell
// these out. A text element keeps its quotes, and empty containers come out as {} and [].
std::string written(const json::UnknownElement& e)
{
    std::ostringstream out;
    json::Writer::Write(e, out);
    return out.str();
}

// Keeps the order of the members, which lets a test check the first and the last one.
std::vector<std::string> namesOf(const json::Object& o)
{
    std::vector<std::string> names;
    for (auto it = o.Begin(); it != o.End(); ++it) names.push_back(it->name);
    return names;
}

// The cast is not checked, so the named member must exist and be a number.
double numberOf(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }

// Global because fakeDriverVersion is called through a plain function pointer and can't capture a
// test's state. It outlives a test, so SetUp puts it back to false.
bool driverVersionFails = false;
// Stands in for the driver call: 0 means success, and 4 is a failure that leaves the output
// untouched.
int fakeDriverVersion(std::uint32_t, void* out, const char*, const char*)
{
    if (driverVersionFails) return 4;
    // The text starts 60 bytes into the output, so the caller's buffer needs room for at least 69
    // bytes. The blanks around and inside it are there to be removed: the record must show 07.710.
    std::memcpy(static_cast<unsigned char*>(out) + 60, " 07.7 10 ", 9);
    return 0;
}

// Copies the characters without a terminator and does not check the room, so the text must fit its
// field. In a zeroed record the bytes after it end the text.
void putText(_QX_CTRL_INFO& info, std::uint32_t offset, const char* text)
{
    std::memcpy(info.bytes + offset, text, std::strlen(text));
}

TEST(HbaDeviceInterfaces, TheHighestInterfaceBitNamesTypeAndSpeedAndPcieTakesTheLaneSpeed)
{
    // Rows with several bits show that the highest one wins: 0x12 has bits 4 and 1 and bit 4 gives
    // SAS at 6.0Gb, and 0xA0 has bits 7 and 5 and bit 7 gives 22.5Gb. With no bit set the
    // generation names the type and the speed is empty, hence the bare slash in "GEN1/".
    const struct {
        unsigned bits, generation;
        const char* expected;  // type/maxLinkSpeed
    } cases[] = {
        {0x00, 0, "GEN1/"},     {0x00, 1, "GEN2/"},      {0x01, 0, "SPI/spi"},
        {0x12, 0, "SAS/6.0Gb"}, {0x4C, 0, "SATA/6.0Gb"}, {0xA0, 0, "SAS/22.5Gb"},
    };
    for (const auto& c : cases) {
        _QX_CTRL_INFO info = {};
        records::put(&info, ci::deviceInterface, c.bits);
        records::put(&info, ci::deviceInterfaceType, c.generation);
        const json::Array list = deviceInterfaces(info, nullptr);
        ASSERT_EQ(list.Size(), 1u) << c.bits;
        const json::Object& entry = list[0];
        EXPECT_EQ(static_cast<const json::String&>(entry["type"]).Value() + "/" +
                      static_cast<const json::String&>(entry["maxLinkSpeed"]).Value(),
                  c.expected)
            << c.bits;
    }

    namespace lc = records::qx_lane_connections;
    // With PCIe supported the lane record decides alone: the interface bits are 0 here, yet no
    // GEN1 entry appears while the lanes are missing or fewer than two.
    _QX_CTRL_INFO pcie = {};
    records::put(&pcie, ci::supportPCIe, 1);
    unsigned char lanes[lc::SIZE] = {};
    EXPECT_EQ(deviceInterfaces(pcie, nullptr).Size(), 0u) << "lanes not read";
    records::put(lanes, lc::count, 1);
    EXPECT_EQ(deviceInterfaces(pcie, lanes).Size(), 0u) << "one lane is no PCIe interface";
    records::put(lanes, lc::count, 4);
    // Only the first lane gets a speed, and its value 4 is shown as 8GT; the other three lanes
    // stay zero.
    records::put(lanes, lc::entries.at(0, lc::entry::speeds), 4);
    EXPECT_EQ(written(deviceInterfaces(pcie, lanes)),
              "[\n\t{\n\t\t\"type\" : \"PCIe\",\n\t\t\"maxLinkSpeed\" : \"8GT\"\n\t}\n]");
}

TEST(HbaDownloadVersion, OnlyTheGateWithAValueGivesTheFourBytes)
{
    // The highest byte comes first, so 0x01020304 reads 1.2.3.4. A value of 0 gives an empty text
    // even with the gate set, not 0.0.0.0.
    const struct {
        unsigned gate;
        std::uint32_t value;
        const char* expected;
    } cases[] = {{1, 0x01020304, "1.2.3.4"}, {0, 0x01020304, ""}, {1, 0, ""}, {1, 0xFFFFFFFF, "255.255.255.255"}};
    for (const auto& c : cases) {
        _QX_CTRL_INFO info = {};
        records::put(&info, ci::supportFwDowngradeGate, c.gate);
        records::put(&info, ci::minDownloadVersion, c.value);
        EXPECT_EQ(minDownloadVersionText(info, "CtrlPlIR"), c.expected) << c.value;
    }
}

// Each test gets a new fixture and so starts from a zeroed record. It changes info and calls
// render() again to see the effect, because the answer is built anew each time.
class HbaControllerRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        driverVersionFails = false;
        // The only entry of the table that is filled; the rest stay zero, so these tests rely on
        // the record being built without them.
        table.getDriverVersion = fakeDriverVersion;
    }
    json::Object render() { return irControllerRecord(info, table, 0, "0", "session"); }

    _COMMAND_HELPER_INFO table = {};
    _QX_CTRL_INFO info = {};
};

TEST_F(HbaControllerRecord, AZeroRecordGivesZerosEmptyTextsAndTheFixedShapes)
{
    const json::Object r = render();
    EXPECT_EQ(written(r["pci"]["vendorId"]), "\"0x0000\"");
    EXPECT_EQ(written(r["hostInterface"]["portAddr"]), "\"0x0\"");
    EXPECT_EQ(written(r["imageComponent"]), "{}");
    EXPECT_EQ(written(r["deviceInterfacePortAddr2"]), "[]");
    // Two entries while disableLeastLatencyMode is 0; a later test sets it and expects one.
    EXPECT_EQ(r["ctrlProp"]["perfTunerValues"].CastTo<json::Array>().Size(), 2u);
    EXPECT_EQ(numberOf(r["pdsForRaidLevels"], "minPdRaidLevel_00"), 0);
    EXPECT_EQ(numberOf(r["pdsForRaidLevels"], "maxPdRaidLevel_00"), 0);
    EXPECT_FALSE(r.Has("expanderFwVersion"));
    EXPECT_EQ(written(r["driverVersion"]), "\"07.710\"") << "white space removed";
    EXPECT_EQ(written(r["hwPresent"]["tPM"]), "0") << "flags are numbers";
    const std::vector<std::string> names = namesOf(r);
    EXPECT_EQ(names.front(), "pci");
    EXPECT_EQ(names.back(), "iov");

    // A failed driver call leaves the member out instead of giving an empty text.
    driverVersionFails = true;
    EXPECT_FALSE(render().Has("driverVersion"));
}

TEST_F(HbaControllerRecord, RaidZeroZeroLimitsFollowTheSpansAndTheDriveMaximum)
{
    // The word packs both limits of a span: the low four bits give 2 drives at least, the bits
    // above give 15 at most. RAID 00 needs two spans, so its minimum is 2 * 2 = 4; eight spans of
    // 15 make 120, which maxPds then cuts to 100 in the first row but not in the second.
    records::put(&info, ci::raidLevelDrives.at(0, records::u16(0, "drives")), 0x00F2);
    records::put(&info, ci::maxSpans, 8);
    const struct {
        unsigned maxPds;
        double expectedMax;
    } cases[] = {{100, 100}, {200, 120}};
    for (const auto& c : cases) {
        records::put(&info, ci::maxPds, c.maxPds);
        // Copied rather than bound by reference, since the object render() returns is gone after
        // this statement.
        const json::Object levels = render()["pdsForRaidLevels"];
        EXPECT_EQ(numberOf(levels, "minPdRaidLevel_00"), 4);
        EXPECT_EQ(numberOf(levels, "maxPdRaidLevel_00"), c.expectedMax);
    }
    // The limits set above are still in the record, so it is this bit alone that removes the RAID
    // 00 members.
    records::put(&info, ci::raidLevels2, 0x02);
    EXPECT_FALSE(render()["pdsForRaidLevels"].CastTo<json::Object>().Has("minPdRaidLevel_00"));
}

TEST_F(HbaControllerRecord, ImagesPortsAndTunersStayWithinTheirRoom)
{
    namespace fc = records::qx_flash_component;
    // APP is padded with blanks and must still be recognised. NVDATA and EFI give no member in the
    // answer, and NVDATA must not be taken for NVDT.
    const char* const names[] = {"APP     ", "NVDATA", "EFI", "NVDT"};
    const char* const versions[] = {"1.0", "2.0", "3.0", "4.0"};
    records::put(&info, ci::activeComponentCount, 4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        putText(info, ci::activeComponents.entry(i) + fc::name.offset, names[i]);
        putText(info, ci::activeComponents.entry(i) + fc::version.offset, versions[i]);
    }
    // Nine ports claimed: the record holds eight addresses.
    records::put(&info, ci::devicePortCount, 9);
    // Index 7 is the last address the record has room for, so finding it shows that the list is
    // cut after eight entries and not earlier.
    records::put(&info, ci::devicePortAddresses.at(7, records::u64(0, "address")), 0x5000ABCull);
    records::put(&info, ci::disableLeastLatencyMode, 1);
    // The expander's version is shown only with this flag; the zeroed record has no such member.
    records::put(&info, ci::expanderPresent, 1);
    putText(info, ci::expanderFwVersion.offset, "EXP1");
    const json::Object r = render();
    EXPECT_EQ(written(r["imageComponent"]), "{\n\t\"fwVersion\" : \"1.0\",\n\t\"nvdtVersion\" : \"4.0\"\n}");
    const json::Array& ports = r["deviceInterfacePortAddr2"];
    ASSERT_EQ(ports.Size(), 8u);
    EXPECT_EQ(written(ports[7]), "{\n\t\"backendSASAddress\" : \"0x5000abc\"\n}");
    EXPECT_EQ(r["ctrlProp"]["perfTunerValues"].CastTo<json::Array>().Size(), 1u);
    EXPECT_EQ(written(r["expanderFwVersion"]), "\"EXP1\"");

    // A count past the table's room stops at the limits' offset.
    records::put(&info, ci::activeComponentCount, 0xFFFFFFFF);
    EXPECT_NO_THROW(render());
}

// The drive counts each option of a layout offers, "1:1,2,3/2:1" for one
// and two virtual drives.
std::string countsOf(const json::Array& options)
{
    std::string text;
    for (std::size_t i = 0; i < options.Size(); ++i) {
        const json::Object& option = options[i];
        if (i != 0) text += "/";
        // Goes through int because to_string of a double would give "1.000000".
        text += std::to_string(int(numberOf(option, "virtualDriveCount"))) + ":";
        // An option without drive counts still shows its number of virtual drives, with nothing
        // after the colon.
        if (!option.Has("physicalDevicePerDriveGroup")) continue;
        const json::Array& counts = option["physicalDevicePerDriveGroup"];
        for (std::size_t j = 0; j < counts.Size(); ++j)
            text += (j ? "," : "") + std::to_string(int(static_cast<const json::Number&>(counts[j]).Value()));
    }
    return text;
}

TEST(HbaLayoutOptions, EachLevelOffersItsDriveCountsForOneAndTwoVirtualDrives)
{
    using plugins::hba::IrLayoutRule;
    // Two virtual drives share the drives, so each gets half, rounded down: 9 drives leave 4 each,
    // enough for one group of 4. The MIRROR row has no second option because two pairs need 4
    // drives and there are 3.
    const struct {
        IrLayoutRule rule;
        unsigned long drives;
        unsigned minimum;
        const char* expected;
    } cases[] = {
        {IrLayoutRule::STRIPE, 5, 1, "1:1,2,3,4,5/2:1,2"},
        {IrLayoutRule::MIRROR, 3, 2, "1:2"},
        {IrLayoutRule::MIRRORS_EVEN, 9, 4, "1:4,6,8/2:4"},
        {IrLayoutRule::MIRRORS_ODD, 7, 3, "1:3,5,7/2:3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countsOf(plugins::hba::irOptionList(c.rule, c.drives, 1000, std::uint8_t(c.minimum))), c.expected)
            << c.drives;
    // RAID 10 over 9 drives of 1000 blocks: 4 drives hold 2000 blocks.
    const json::Array raid10 = plugins::hba::irOptionList(IrLayoutRule::MIRRORS_EVEN, 9, 2097152, 4);
    // The first size belongs to the first drive count, 4. A drive of 2097152 blocks of 512 bytes
    // is 1 GB, and mirroring leaves half of the four: 2 GB.
    EXPECT_EQ(written(static_cast<const json::Object&>(raid10[0])["possibleSize"][0]),
              "{\n\t\"value\" : 2,\n\t\"unit\" : \"GB\"\n}");
    // A minimum of 0 is refused even when there are drives, and so are no drives with a valid
    // minimum; neither gives an empty list.
    EXPECT_THROW(plugins::hba::irOptionList(IrLayoutRule::STRIPE, 5, 1000, 0), utils::PluginException);
    EXPECT_THROW(plugins::hba::irOptionList(IrLayoutRule::STRIPE, 0, 1000, 1), utils::PluginException);
}

}  // namespace
