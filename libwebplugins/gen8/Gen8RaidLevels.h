#pragma once
// The RAID levels a Gen8 controller may offer, in the order its
// configuration service lists them: the level's id and text, the bits of
// the controller's level word that offer it, its facts, and the level its
// logical drives' records carry. The service lists what a controller
// offers from this table, and a creation takes only a level it offers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plugins {
namespace gen8 {

enum Spanning { NOT_SPANNED, SPANS_00, SPANS_10, SPANS_50, SPANS_60 };

struct RaidLevel {
    std::uint8_t raidId;
    const char* raidLevel;
    std::uint16_t supportBits;  // offered when any is set; 0: always
    bool isConfigurable, isCarveable, isSpanned, evenOnly;
    Spanning spanning;
    // Spans of mirrors, parity or stripes carry the level of one span.
    std::uint8_t recordLevel;
    // The bits the controller's information reads as the level's support
    // (RAID 10 has gates of its own there).
    std::uint16_t informationBits;
};

// In the order of the service's answer; R6 comes before R1E.
extern const RaidLevel RAID_LEVELS[10];

// The most drives of one RAID 10 span: a wider group is built in several
// spans of mirrors.
const std::uint16_t MOST_R10_SPAN_DRIVES = 32;

// Whether the controller's level word (its static information's
// "raidLevels") offers the level.
bool offers(const RaidLevel& level, std::uint16_t supported);
// The level of a text the controller offers, exactly as the service names
// it, by either reading of the level word; nullptr for any other text
// ("RAID1", "one", "", "2") and for a level the controller lacks.
const RaidLevel* offeredLevel(const std::string& text, std::uint16_t supported);
// Whether `spans` spans of drivesPerSpan drives each build the level, as
// the configuration service offers it and as its drives read it back: a
// level of one span in one; a RAID 10 in spans of mirrors, or in one span
// of four drives at least, which the controller mirrors whole, of at most
// MOST_R10_SPAN_DRIVES drives each; RAID 00, 50
// and 60 in two spans at least, each of the drives their base level takes
// (one, three, the fewest of the controller's RAID 6); never more spans
// than the controller's static information builds. Any other layout the
// firmware builds as another level (one span of a RAID 10 of two drives is
// a mirror).
bool spansFit(const RaidLevel& level, const unsigned char* staticInfo, std::size_t spans, std::uint16_t drivesPerSpan);

}  // namespace gen8
}  // namespace plugins
