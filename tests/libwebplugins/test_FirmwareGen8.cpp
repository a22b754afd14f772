// The Gen8 component version's text form and comparison, and the PSoC
// component's version text split into its build and description.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libwebplugins/gen8/FirmwareGen8Plugin.h"

namespace {

using plugins::FirmwareGen8Plugin;

// Plain numbers, so that a case fits on one row. The record holds less: the widest row uses 255
// for the generation and phase numbers and 65535 for the build and the second number.
struct Version {
    unsigned genMajor, genMinor, phaseMajor, phaseMinor, build, second;
};

_VX8_FLASH_COMPONENT_VERSION_T versionOf(const Version& v)
{
    namespace ver = records::vx8_component_version;
    _VX8_FLASH_COMPONENT_VERSION_T made;
    // The local record starts with indeterminate bytes; clearing them keeps whatever the six puts
    // do not write at a known zero.
    std::memset(made.bytes, 0, sizeof made.bytes);
    records::put(made.bytes, ver::genMajor, v.genMajor);
    records::put(made.bytes, ver::genMinor, v.genMinor);
    records::put(made.bytes, ver::phaseMajor, v.phaseMajor);
    records::put(made.bytes, ver::phaseMinor, v.phaseMinor);
    records::put(made.bytes, ver::buildNum, v.build);
    records::put(made.bytes, ver::second, v.second);
    return made;
}

TEST(FirmwareGen8, VersionTextIsGenerationPhaseBuildAndSecondNumber)
{
    const struct {
        Version version;
        const char* text;
    } cases[] = {
        {{8, 3, 1, 2, 45, 0}, "0803.0102.45-0000"},
        {{0, 0, 0, 0, 0, 0}, "0000.0000.00-0000"},
        // The widest: every field at its largest.
        {{255, 255, 255, 255, 65535, 65535}, "255255.255255.65535-65535"},
    };
    for (const auto& c : cases) {
        // The widest text has 6 + 1 + 6 + 1 + 5 + 1 + 5 = 25 characters, and its terminator makes
        // 26. Filling with 'x' exposes a formatter that leaves the terminator out, since the
        // comparison would then run on into the filler.
        char text[26];
        std::memset(text, 'x', sizeof text);
        FirmwareGen8Plugin::formatComponentVersion(versionOf(c.version), text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(FirmwareGen8, ChangeTypeComparesGenerationPhaseAndBuildInTurn)
{
    // The first field that differs decides, whatever follows: 8.4 is above 8.3 although its phase
    // and build are all 0. Builds 256 and 255 must compare as whole numbers, because the low byte
    // of 256 is 0.
    const struct {
        Version existing, requested;
        const char* change;
    } cases[] = {
        {{8, 3, 1, 2, 256, 0}, {8, 3, 1, 2, 255, 0}, "DOWNGRADE"},
        {{8, 3, 1, 2, 45, 0}, {8, 3, 1, 2, 45, 9}, "NO-CHANGE"},  // the second number takes no part
        {{8, 3, 9, 9, 999, 0}, {8, 4, 0, 0, 0, 0}, "UPGRADE"},
        {{9, 0, 0, 0, 0, 0}, {8, 9, 9, 9, 9, 0}, "DOWNGRADE"},
        {{8, 3, 1, 2, 45, 0}, {8, 3, 1, 3, 0, 0}, "UPGRADE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareGen8Plugin::getComponentChangeType(versionOf(c.existing), versionOf(c.requested)), c.change)
            << c.change;
}

TEST(FirmwareGen8, PsocVersionTextGivesBuildAndDescription)
{
    // The build runs from behind "FW:", or from the start without it, to the "_". The description
    // skips three more characters after the "_", so "_abcDesc" leaves "Desc". Without a "_" the
    // three come off what follows "FW:": "1.2.3" leaves ".3".
    const struct {
        const char* text;
        const char* build;
        const char* description;
    } cases[] = {
        {"PSOC FW:1.2.3_abcDesc", "1.2.3", "Desc"},
        {"PSOC FW:1.2.3_ab", "1.2.3", ""},  // ends before the description
        {"FW:1.2.3", "1.2.3", ".3"},        // no "_": the text less its first three characters
        {"1.2", "1.2", ""},
        {"", "", ""},
        {"PSOC 1.0_xyzBoard", "PSOC 1.0", "Board"},
    };
    for (const auto& c : cases) {
        // Fresh strings for each row, so a part that the split left unset could not pass with the
        // text of the row before.
        std::string build, description;
        FirmwareGen8Plugin::splitPsocVersion(c.text, build, description);
        EXPECT_EQ(build, c.build) << c.text;
        EXPECT_EQ(description, c.description) << c.text;
    }
}

}  // namespace
