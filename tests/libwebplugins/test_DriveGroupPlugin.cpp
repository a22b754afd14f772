// The drive group's value texts, code by code: the tables clients read,
// and the texts of its physical drives with where their connectors are.

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/DriveGroupPlugin.h"

namespace {

using plugins::DriveGroupPlugin;

// The three lookups are independent and share the table only to save rows. A code without a text
// gives "NONE" for protection but an empty string for the other two. The protection codes are no
// plain run: 4 falls back to "NONE" while 8 gives the same text as 2.
TEST(DriveGroupTexts, EachCodeHasItsText)
{
    const struct {
        unsigned short code;
        const char* protection;
        const char* diskCache;
        const char* emulation;
    } cases[] = {
        {0, "NONE", "UNCHANGED", "DEFAULT"},
        {1, "TYPE_1", "ENABLED", "ENABLED"},
        {2, "TYPE2", "DISABLED", ""},
        {3, "TYPE_3", "", ""},
        {4, "NONE", "", ""},
        {8, "TYPE2", "", ""},
        {65535, "NONE", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(DriveGroupPlugin::getPIType(c.code), c.protection);
        EXPECT_EQ(DriveGroupPlugin::getDiskCachePolicy(c.code), c.diskCache);
        EXPECT_EQ(DriveGroupPlugin::getEmulationType(c.code), c.emulation);
    }
}

namespace pd = records::qx_pd_info;
namespace conn = records::qx_sas_connectors;

// Every field not listed stays 0, and 0 is a real value to the code under test, not "unset". A
// partner id of 0, for instance, counts as a partner, so a drive with one path has to say so with
// 0xFFFF.
_QX_PD_INFO driveWith(std::initializer_list<std::pair<records::Field, std::uint64_t>> fields)
{
    _QX_PD_INFO info = {};
    for (const auto& f : fields) records::put(&info, f.first, f.second);
    return info;
}

// The member has to hold a string: the cast to json::String is unchecked.
std::string textOf(const json::Object& o, const char* name)
{
    return static_cast<const json::String&>(o[name]).Value();
}

// Keeps the array's order, which matters for connectionStatus, where the position of a text is the
// number of its path.
std::vector<std::string> textsOf(const json::Object& o, const char* name)
{
    std::vector<std::string> texts;
    const json::Array& a = o[name];
    for (std::size_t i = 0; i < a.Size(); ++i) texts.push_back(static_cast<const json::String&>(a[i]).Value());
    return texts;
}

// The fallback differs from function to function: an empty string for states, device types and
// lane widths, "UNKNOWN" for link speeds and media types, "NONE" for protection. Clients can see
// the difference, so a shared default would break these checks.
TEST(DriveGroupDriveTexts, StatesInterfacesAndCodesWithoutATextGiveTheirFallback)
{
    // The spare's flag tells a dedicated spare; the shield states have no
    // state text of their own.
    EXPECT_EQ(DriveGroupPlugin::getPDState(driveWith({{pd::fwState, 0x02}})), "GLOBAL-HOT-SPARE");
    EXPECT_EQ(DriveGroupPlugin::getPDState(driveWith({{pd::fwState, 0x02}, {pd::ddfSpare, 1}})), "DEDICATED-HOT-SPARE");
    for (std::uint64_t state : {0x80, 0x82, 0x90}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(DriveGroupPlugin::getPDState(driveWith({{pd::fwState, state}})), "");
        EXPECT_TRUE(DriveGroupPlugin::isPDShileded(driveWith({{pd::fwState, state}})));
    }
    // The counterpart to the loop above: an ordinary state must not be taken for a shield state.
    EXPECT_FALSE(DriveGroupPlugin::isPDShileded(driveWith({{pd::fwState, 0x18}})));

    // The upper four bits choose the text. 0x1F gives 1 and so "PARALLELSCSI", 0x4F gives 4 and so
    // "FC"; the lower bits set in those rows must not matter. 0 has a text of its own, "UNKNOWN",
    // while 5 and 15 have none.
    const struct {
        std::uint64_t interfaceByte;
        const char* text;
    } interfaces[] = {{0x00, "UNKNOWN"}, {0x1F, "PARALLELSCSI"}, {0x20, "SAS"},
                      {0x31, "SATA"},    {0x4F, "FC"},           {0x50, ""},
                      {0xF0, ""}};
    for (const auto& c : interfaces) {
        SCOPED_TRACE(c.interfaceByte);
        _QX_PD_INFO info = {};
        // The whole byte is written, so that the lower half can hold bits as well.
        info.bytes[189] = static_cast<unsigned char>(c.interfaceByte);
        EXPECT_EQ(DriveGroupPlugin::getInterfaceType(info), c.text);
    }

    // 5 is the last code with a speed; 0 and 6 are the values just outside the range on either
    // side.
    EXPECT_EQ(DriveGroupPlugin::getLinkSpeed(5), "22.5Gb");
    EXPECT_EQ(DriveGroupPlugin::getLinkSpeed(6), "UNKNOWN");
    EXPECT_EQ(DriveGroupPlugin::getLinkSpeed(0), "UNKNOWN");
    EXPECT_EQ(DriveGroupPlugin::getLaneWidth(8), "8");
    EXPECT_EQ(DriveGroupPlugin::getLaneWidth(3), "");
    // This overload takes the code from the drive's record, with the same "NONE" for a code it has
    // no text for.
    EXPECT_EQ(DriveGroupPlugin::getPIType(driveWith({{pd::piType, 2}})), "TYPE2");
    EXPECT_EQ(DriveGroupPlugin::getPIType(driveWith({{pd::piType, 5}})), "NONE");
    EXPECT_EQ(DriveGroupPlugin::getMediaType(driveWith({{pd::mediaType, 3}})), "UNKNOWN");
    EXPECT_EQ(DriveGroupPlugin::getDeviceType(driveWith({{pd::deviceType, 13}})), "ENCLOSURE");
    EXPECT_EQ(DriveGroupPlugin::getDeviceType(driveWith({{pd::deviceType, 2}})), "");
    EXPECT_EQ(DriveGroupPlugin::getPDPowerState(driveWith({{pd::powerState, 0xFF}})), "TRANSITIONING");
}

// The list holds connector 0, internal (location 2), and connector 1, external (location 3). Each
// case then varies the drive's connector indexes, partner and path bits. An index of 0xFF means
// that no connector is recorded.
TEST(DriveGroupDriveTexts, ConnectorLocationReadsOnlyConnectorsTheListHolds)
{
    _QX_SAS_CONNECTORS connectors = {};
    records::put(&connectors, conn::count, 2);
    records::put(&connectors, conn::entries.at(0, conn::entry::location), 2);
    records::put(&connectors, conn::entries.at(1, conn::entry::location), 3);
    // Two bytes are copied without a terminator; the zeroed record supplies the end of the name.
    std::memcpy(connectors.bytes + conn::entries.at(0, conn::entry::name).offset, "C0", 2);
    std::memcpy(connectors.bytes + conn::entries.at(1, conn::entry::name).offset, "C1", 2);
    // The partner id of a drive with one path. With it a single connector is named, whatever else
    // the list holds.
    const std::uint64_t single = 0xFFFF;

    // The path texts follow the bits of pathStatus up to the highest one set. 0x5 is binary 101
    // and gives OK, BROKEN, OK; 0x8 gives three BROKEN and then OK. No bit set at all gives four
    // OK, which is why rows that leave pathStatus out expect them.
    const struct {
        const char* what;
        _QX_PD_INFO drive;
        const char* type;
        const char* location;
        const char* connector;
        std::vector<std::string> paths;
    } cases[] = {
        {"the second connector",
         driveWith({{pd::connectorIndex0, 1}, {pd::enclPartnerDeviceId, single}}),
         "",
         "External",
         "C1",
         {"OK", "OK", "OK", "OK"}},
        {"the alternate index",
         driveWith({{pd::connectorIndex0, 0xFF}, {pd::connectorIndex1, 0}, {pd::enclPartnerDeviceId, single}}),
         "",
         "Internal",
         "C0",
         {"OK", "OK", "OK", "OK"}},
        // No connector recorded: nothing is read past the list.
        {"none, directly attached",
         driveWith({{pd::connectorIndex0, 0xFF}, {pd::connectorIndex1, 0xFF}, {pd::enclPartnerDeviceId, single}}),
         "",
         "Unknown",
         "-",
         {"OK", "OK", "OK", "OK"}},
        {"none, behind SGPIO",
         driveWith({{pd::connectorIndex0, 0xFF}, {pd::connectorIndex1, 0xFF}, {pd::enclPartnerDeviceId, single}}),
         "SGPIO",
         "NONE",
         "-",
         {"OK", "OK", "OK", "OK"}},
        {"past the count",
         driveWith({{pd::connectorIndex0, 7}, {pd::enclPartnerDeviceId, single}}),
         "",
         "Unknown",
         "-",
         {"OK", "OK", "OK", "OK"}},
        // A second path names the first two connectors.
        {"two paths",
         driveWith({{pd::connectorIndex0, 0}, {pd::enclPartnerDeviceId, 0}, {pd::pathStatus, 0x5}}),
         "",
         "Internal",
         "C0 & C1",
         {"OK", "BROKEN", "OK"}},
        {"the fourth path alone",
         driveWith({{pd::connectorIndex0, 0}, {pd::enclPartnerDeviceId, single}, {pd::pathStatus, 0x8}}),
         "",
         "Internal",
         "C0",
         {"BROKEN", "BROKEN", "BROKEN", "OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const json::Object out = DriveGroupPlugin::getEnclosureLocation(c.drive, connectors, c.type);
        EXPECT_EQ(textOf(out, "enclosureLocation"), c.location);
        EXPECT_EQ(textOf(out, "connector"), c.connector);
        EXPECT_EQ(textsOf(out, "connectionStatus"), c.paths);
    }

    // A count past the list's room reads no connector beyond it.
    records::put(&connectors, conn::count, 1000);
    // Index 8 is below the count of 1000, so a check against the count alone would let it through.
    // The "-" shows that the list's own capacity limits the index too.
    const json::Object out =
        DriveGroupPlugin::getEnclosureLocation(driveWith({{pd::connectorIndex0, 8}, {pd::enclPartnerDeviceId, single}}),
                                               connectors, "");
    EXPECT_EQ(textOf(out, "connector"), "-");
}

}  // namespace
