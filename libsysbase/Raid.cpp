/*
 * Translates RAID levels between texts, the system's numbering and the firmware's level with its
 * qualifier. Both ways of setting a level end in m_raidLevel: the constructor searches one table
 * by text, while setRaidLevel maps firmware values. The two text getters each search a table of
 * their own by number through the shared textOf, so a text read in need not come out the same.
 */
#include "libsysbase/Raid.h"

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"

#include <cstddef>

namespace utils {

namespace {

struct LevelText {
    const char* text;
    unsigned char level;
};

// Walked in this order; the first exact match wins.
constexpr LevelText TEXT_TO_LEVEL[] = {
    {"0", 0}, {"1E", 17}, {"1-EC", 23}, {"1E_RLQ)", 18}, {"1", 1},   {"5", 5},
    {"6", 6}, {"00", 0},  {"10", 10},   {"50", 50},      {"60", 60},
};

// Not the inverse of the table above: 17 and 18 both read "1", so Raid("1E") holds 17 and
// getRaidLevelStr() gives "1".
constexpr LevelText LEVEL_TO_TEXT[] = {
    {"0", 0}, {"1", 1}, {"1", 17}, {"1", 18}, {"5", 5}, {"6", 6}, {"10", 10}, {"1-EC", 23}, {"50", 50}, {"60", 60},
};

constexpr LevelText GEN8_LEVEL_TO_TEXT[] = {
    {"0", 0}, {"1", 1}, {"10", 17}, {"10", 18}, {"5", 5}, {"6", 6}, {"10", 10}, {"1-EC", 23}, {"50", 50}, {"60", 60},
};

template <std::size_t N>
std::string textOf(const LevelText (&table)[N], unsigned char level)
{
    for (const LevelText& row : table)
        if (row.level == level) return row.text;
    // Every level the constructor or setRaidLevel can store has a row in both tables, so a new
    // level needs a row in each or it ends here.
    return "UNKNOWN";
}

}  // namespace

Raid::Raid(std::string text) : m_raidLevel(0)
{
    for (const LevelText& row : TEXT_TO_LEVEL) {
        if (text == row.text) {
            m_raidLevel = row.level;
            return;
        }
    }
}

unsigned char Raid::getRaidLevel() const { return m_raidLevel; }

std::string Raid::getRaidLevelStr() const { return textOf(LEVEL_TO_TEXT, m_raidLevel); }

std::string Raid::getGen8VdDisplayRaidLevelStr() const { return textOf(GEN8_LEVEL_TO_TEXT, m_raidLevel); }

bool Raid::isSpan() const { return false; }

void Raid::setRaidLevel(unsigned char firmwareLevel, unsigned char qualifier)
{
    // Firmware numbers 10, 50 and 60 are not among the cases and throw; those levels are stored
    // only through the constructor.
    switch (firmwareLevel) {
    case 0:
    case 1:
    case 5:
    case 6:
    case 23:
        m_raidLevel = firmwareLevel;
        return;
    case 17:
        // Qualifier 0 is the striped-mirror variant; qualifiers above 1
        // describe nothing this system shows, so the level stays.
        if (qualifier == 0)
            m_raidLevel = 18;
        else if (qualifier == 1)
            m_raidLevel = 17;
        return;
    default:
        break;
    }
    formatted_log_t(DEBUG, "Raid:setRaidL - Unsupported or invalid Raidlevel %1%") %
        static_cast<unsigned int>(firmwareLevel);
    throw PluginException(ZSRC, __LINE__,
                          "Raid:setRaidL - Unsupported or invalid Raidlevel = " +
                              std::to_string(static_cast<unsigned int>(firmwareLevel)),
                          1);
}

}  // namespace utils
