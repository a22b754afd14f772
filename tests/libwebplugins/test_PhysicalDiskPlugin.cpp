// The decoders of the older drive record and the connector-name pairing
// of the physical-disk plugin: the texts clients read, code by code.

#include <string>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"

namespace {

using plugins::PhysicalDiskPlugin;
namespace pd = records::qx_pd_info;

_QX_PD_INFO driveWith(std::initializer_list<std::pair<records::Field, std::uint64_t>> fields)
{
    _QX_PD_INFO info = {};
    for (const auto& f : fields) records::put(&info, f.first, f.second);
    return info;
}

TEST(PhysicalDiskDecoders, StateOfEachFirmwareState)
{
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
        EXPECT_EQ(PhysicalDiskPlugin::isPDShileded(info), c.state == 128 || c.state == 130 || c.state == 144);
    }
    // A global-spare bit alone does not make a dedicated spare.
    EXPECT_EQ(PhysicalDiskPlugin::getPDState(driveWith({{pd::fwState, 2}, {pd::ddfGlobalSpare, 1}})),
              "GLOBAL-HOT-SPARE");
}

TEST(PhysicalDiskDecoders, CodeTables)
{
    const struct {
        unsigned short code;
        const char* speed;
    } speeds[] = {{0, "UNKNOWN"}, {1, "1.5Gb"},   {4, "12Gb"},   {5, "22.5Gb"}, {6, ""},
                  {127, ""},      {128, "2.5GT"}, {132, "32GT"}, {133, ""}};
    for (const auto& c : speeds) EXPECT_EQ(PhysicalDiskPlugin::getLinkSpeed(c.code), c.speed) << c.code;
    const char* widths[] = {"UNKNOWN", "1", "2", "4", "8", "UNKNOWN"};
    for (unsigned char code = 0; code < 6; ++code) EXPECT_EQ(PhysicalDiskPlugin::getLaneWidth(code), widths[code]);
    const char* protection[] = {"NONE", "TYPE-1", "TYPE2", "TYPE-3", "NONE", "NONE", "NONE", "NONE"};
    for (unsigned type = 0; type < 8; ++type)
        EXPECT_EQ(PhysicalDiskPlugin::getPIType(driveWith({{pd::piType, type}})), protection[type]);
    const struct {
        std::uint64_t media;
        const char* text;
    } media[] = {{0, "ROTATIONAL"}, {1, "SSD"}, {2, "SSMFLASH"}, {3, "UNKNOWN"}, {200, "UNKNOWN"}};
    for (const auto& c : media)
        EXPECT_EQ(PhysicalDiskPlugin::getMediaType(driveWith({{pd::mediaType, c.media}})), c.text);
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
    PhysicalDiskPlugin::getPDSecurityInfo(flags, driveWith({{pd::security, 0x0209}}));
    std::string order;
    for (auto it = flags.Begin(); it != flags.End(); ++it) order += it->name + " ";
    EXPECT_EQ(order, "fdeCapable fdeEnabled isSupported secured locked foreign needsEKM ");
    EXPECT_TRUE(static_cast<const json::Boolean&>(flags["fdeCapable"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(flags["locked"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(flags["isSupported"]).Value());

    json::Object bbm;
    PhysicalDiskPlugin::getPDBbmError(bbm, driveWith({{pd::bbmError, 7}}));
    EXPECT_EQ(static_cast<const json::Number&>(bbm["bbmErrCountSupported"]).Value(), 1);
    EXPECT_EQ(static_cast<const json::Number&>(bbm["bbmErrCount"]).Value(), 3);
}

TEST(PhysicalDiskConnectors, NamesPairLowerFirstAndStayBounded)
{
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

    const struct {
        const char* name;
        int result, first, second;
    } splits[] = {{"Port 0-3", 0, 0, 3}, {"0-0", 1, -1, -1}, {"C1", 1, -1, -1},
                  {"1-2x", 1, -1, -1},   {"", 1, -1, -1},    {"a12b34", 0, 12, 34}};
    for (const auto& c : splits) {
        SCOPED_TRACE(c.name);
        int first = 0, second = 0;
        EXPECT_EQ(PhysicalDiskPlugin::splitConnectorName(c.name, first, second), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

}  // namespace
