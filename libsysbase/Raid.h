#pragma once
// A RAID level in the system's own numbering, with its REST texts and its
// mapping from the firmware's primary level and qualifier.
//
// Levels in use: 0, 1, 5, 6, 10, 17 (1E), 18 (1E with qualifier 0),
// 23 ("1-EC"), 50 and 60.

#include <string>

namespace utils {

class Raid {
public:
    // Exact, case-sensitive match against the level texts; anything else
    // is level 0.
    explicit Raid(std::string text);

    unsigned char getRaidLevel() const;
    std::string getRaidLevelStr() const;
    // Newer-generation virtual drives show 1E and 10 alike as "10".
    std::string getGen8VdDisplayRaidLevelStr() const;
    bool isSpan() const;

    // Throws utils::PluginException (status 1) for a firmware level it does
    // not know; the level then stays as it was.
    void setRaidLevel(unsigned char firmwareLevel, unsigned char qualifier);

private:
    unsigned char m_raidLevel;
};

}  // namespace utils
