// The older generation's phy and lane speed tables.

#include "libwebplugins/storage/LinkSpeeds.h"

namespace plugins {
namespace gen7speed {

// Translates between the speed texts and the firmware's codes for link rates and lanes, and lists
// the speeds to offer. Each table serves both directions, so a new row changes what is shown as
// well as what is accepted. The codes double as bits, which is how a lane's map is matched against
// its table.
const Speed LINK_SPEEDS[6] = {{"MAX", 0},   {"1.5Gb", 1},  {"3.0Gb", 2},
                              {"6.0Gb", 4}, {"12.0Gb", 8}, {"22.5Gb", 16}};
const Speed LANE_SPEEDS[4] = {{"2.5GT", 1}, {"5GT", 2}, {"8GT", 4}, {"16GT", 8}};

namespace {

const unsigned UNKNOWN_RATE = 255;

// On a miss code keeps its old value, so a caller must look at the result first.
template <std::size_t N>
bool codeOf(const Speed (&table)[N], const std::string& text, std::uint8_t& code)
{
    for (const Speed& s : table)
        if (text == s.text) {
            code = s.code;
            return true;
        }
    return false;
}

// Interface flags of the controller information, by the rate they bring.
namespace interface_bit {
const unsigned SAS_3G = 1u << 1, SATA_1_5G = 1u << 2, SATA_3G = 1u << 3, SAS_6G = 1u << 4, SAS_12G = 1u << 5,
               SATA_6G = 1u << 6, SAS_22_5G = 1u << 7;
}

}  // namespace

std::string linkRateText(unsigned code, bool unknownAllowed)
{
    if (unknownAllowed && code == UNKNOWN_RATE) return "UNKNOWN";
    // Only a whole code matches: 4 gives "6.0Gb", while 0 or a mix such as 6 ends as "MAX".
    for (const Speed& s : LINK_SPEEDS)
        if (s.code != 0 && s.code == code) return s.text;
    return "MAX";
}

bool linkSpeedCode(const std::string& text, std::uint8_t& code) { return codeOf(LINK_SPEEDS, text, code); }

std::vector<const char*> offeredLinkSpeeds(unsigned flags)
{
    using namespace interface_bit;
    std::vector<const char*> offered;
    // Tested from the fastest rate down, so flags holding both SAS_12G and SAS_6G get the 12G
    // list.
    if (flags & SAS_22_5G)
        offered = {"3.0Gb", "6.0Gb", "12.0Gb", "22.5Gb"};
    else if (flags & SAS_12G)
        offered = {"3.0Gb", "6.0Gb", "12.0Gb"};
    else if (flags & (SAS_6G | SATA_6G))
        offered = {"1.5Gb", "3.0Gb", "6.0Gb"};
    else if (flags & (SAS_3G | SATA_3G))
        offered = {"1.5Gb", "3.0Gb"};
    else if (flags & SATA_1_5G)
        offered = {"1.5Gb"};
    offered.push_back("MAX");
    return offered;
}

bool laneSpeedText(unsigned code, std::string& text)
{
    if (code == 0) {
        text = "UNKNOWN";
        return true;
    }
    for (const Speed& s : LANE_SPEEDS)
        if (s.code == code) {
            text = s.text;
            return true;
        }
    return false;
}

bool laneSpeedCode(const std::string& text, std::uint8_t& code) { return codeOf(LANE_SPEEDS, text, code); }

std::vector<const char*> offeredLaneSpeeds(unsigned speedMap)
{
    std::vector<const char*> offered;
    // A map of 7 holds the bits 1, 2 and 4 and offers 2.5GT, 5GT and 8GT.
    for (const Speed& s : LANE_SPEEDS)
        if (speedMap & s.code) offered.push_back(s.text);
    return offered;
}

}  // namespace gen7speed
}  // namespace plugins
