// The Gen8 speed tables: one row per speed, its code, the text it is
// shown as and the bit that offers it.

#include "libwebplugins/gen8/Gen8Speeds.h"

namespace plugins {
namespace gen8 {
namespace speeds {

namespace {

struct Speed {
    std::uint8_t code;
    const char* text;
    std::uint16_t bit;
};

const Speed LINK[] = {{1, "6.0Gb", 0x01}, {2, "12.0Gb", 0x02}, {4, "22.5Gb", 0x04}};
const Speed LANE[] = {{1, "2.5GT", 0x01}, {2, "5GT", 0x02}, {4, "8GT", 0x04}, {8, "16GT", 0x08}, {16, "32GT", 0x10}};

template <std::size_t N>
const Speed* byCode(const Speed (&table)[N], std::uint8_t code)
{
    for (const Speed& s : table)
        if (s.code == code) return &s;
    return nullptr;
}

template <std::size_t N>
const Speed* byText(const Speed (&table)[N], const std::string& text)
{
    for (const Speed& s : table)
        if (text == s.text) return &s;
    return nullptr;
}

template <std::size_t N>
std::vector<std::string> ofMask(const Speed (&table)[N], std::uint16_t mask)
{
    std::vector<std::string> texts;
    for (const Speed& s : table)
        if (mask & s.bit) texts.push_back(s.text);
    return texts;
}

}  // namespace

std::string linkSpeedText(std::uint8_t code)
{
    if (code == 0) return "UNKNOWN";
    const Speed* s = byCode(LINK, code);
    return s != nullptr ? s->text : "MAX";
}

bool linkSpeedCode(const std::string& text, std::uint8_t& code)
{
    if (text == "MAX") {
        code = 0;
        return true;
    }
    const Speed* s = byText(LINK, text);
    if (s == nullptr) return false;
    code = s->code;
    return true;
}

std::vector<std::string> acceptedLinkSpeeds(std::uint8_t mask) { return ofMask(LINK, mask); }

std::string laneSpeedText(std::uint8_t code)
{
    if (code == 0) return "UNKNOWN";
    const Speed* s = byCode(LANE, code);
    return s != nullptr ? s->text : "MAX";
}

std::string maxLaneSpeedText(std::uint8_t code)
{
    if (code == 0) return "UNKNOWN";
    const Speed* s = byCode(LANE, code);
    return s != nullptr ? std::string(s->text) + "/s" : "MAX";
}

bool laneSpeedCode(const std::string& text, std::uint8_t& code)
{
    if (text == "maxLaneSpeed") {
        code = 0;
        return true;
    }
    const Speed* s = byText(LANE, text);
    if (s == nullptr) return false;
    code = s->code;
    return true;
}

std::vector<std::string> supportedLaneSpeeds(std::uint16_t mask)
{
    if (mask == 0) return {"UNKNOWN"};
    return ofMask(LANE, mask);
}

}  // namespace speeds
}  // namespace gen8
}  // namespace plugins
