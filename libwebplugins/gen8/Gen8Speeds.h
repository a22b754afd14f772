#pragma once
// The Gen8 speed codes and their texts, in one table per kind: the SAS
// link speeds of phys (and of the controller), and the PCIe speeds of
// lanes. Reading and writing go through the same rows, so a text a client
// may send is always one the answers show.

#include <cstdint>
#include <string>
#include <vector>

namespace plugins {
namespace gen8 {
namespace speeds {

// A phy's link speed code as read: 0 "UNKNOWN", 1 "6.0Gb", 2 "12.0Gb",
// 4 "22.5Gb", any other "MAX".
std::string linkSpeedText(std::uint8_t code);
// The code a link-speed change sends for a text: "MAX" 0, "6.0Gb" 1,
// "12.0Gb" 2, "22.5Gb" 4; false for any other text (letter case counts).
bool linkSpeedCode(const std::string& text, std::uint8_t& code);
// The texts of the bits of an accepted-speeds mask: bit 0 "6.0Gb", bit 1
// "12.0Gb", bit 2 "22.5Gb", in that order.
std::vector<std::string> acceptedLinkSpeeds(std::uint8_t mask);

// A lane's speed code as the lane list shows it, "MAX" for a code not
// listed: 0 "UNKNOWN", 1 "2.5GT", 2 "5GT", 4 "8GT", 8 "16GT", 16 "32GT";
// as a maximum the same with "/s".
std::string laneSpeedText(std::uint8_t code);
std::string maxLaneSpeedText(std::uint8_t code);
// The code a lane-speed change sends: "maxLaneSpeed" 0 (the lane's best),
// "2.5GT" 1, "5GT" 2, "8GT" 4, "16GT" 8, "32GT" 16; false for any other.
bool laneSpeedCode(const std::string& text, std::uint8_t& code);
// The texts of a lane's supported-speeds mask: "UNKNOWN" alone for 0,
// else the texts of bits 0 to 4 in order.
std::vector<std::string> supportedLaneSpeeds(std::uint16_t mask);

}  // namespace speeds
}  // namespace gen8
}  // namespace plugins
