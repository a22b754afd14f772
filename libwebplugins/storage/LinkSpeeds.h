#pragma once
// The speed texts of the older generation's SAS phys and PCIe lanes and
// the codes the firmware stores and takes for them, as two tables side by
// side: what the phy and lane routes show, what their speed operations
// offer and send, and what the controller's own answer reports.

#include <cstdint>
#include <string>
#include <vector>

namespace plugins {
namespace gen7speed {

struct Speed {
    const char* text;
    std::uint8_t code;
};

// SAS link rates: "MAX" (0, the controller's best) and one bit per rate.
extern const Speed LINK_SPEEDS[6];
// PCIe lane speeds, one bit each; the bit also offers the speed in a
// lane's speed map.
extern const Speed LANE_SPEEDS[4];

// The text of a phy's link-rate code: the rate, "UNKNOWN" for 255 where
// the record can say so (the current rate), else "MAX".
std::string linkRateText(unsigned code, bool unknownAllowed);
// The code of a link-speed text, compared exactly; false for any other.
bool linkSpeedCode(const std::string& text, std::uint8_t& code);
// The rates a phy may be set to on a controller with these interface
// flags (the first rule that matches decides), "MAX" last.
std::vector<const char*> offeredLinkSpeeds(unsigned deviceInterface);

// The text of a lane-speed code: "UNKNOWN" for 0, the speed for a code of
// the table, and false (no member) for any other code.
bool laneSpeedText(unsigned code, std::string& text);
// The code of a lane-speed text, compared exactly; false for any other.
bool laneSpeedCode(const std::string& text, std::uint8_t& code);
// The speeds a lane's speed map offers, in table order.
std::vector<const char*> offeredLaneSpeeds(unsigned speedMap);

}  // namespace gen7speed
}  // namespace plugins
