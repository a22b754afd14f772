// Parsing of a controller's VPD regions for their custom serial numbers.

#include "libwebplugins/storage/VpdRegions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace plugins {
namespace vpd {

namespace {

const unsigned char IDENTIFIER = 0x82;
const unsigned char READ_ONLY = 0x90;
const unsigned char LARGE_RESOURCE = 0x80;
const unsigned char END_OF_WALK = 0x78;
const unsigned char END_OF_LAYOUT = 0x79;
const unsigned KEYWORDS = 8;

// Low byte first: bytes 0x10 0x01 give 272. Both bytes are read unchecked, so callers first make
// sure that the three-byte tag header lies inside the region.
std::size_t length16(const unsigned char* at) { return std::size_t(at[0]) | std::size_t(at[1]) << 8; }

// The value's text up to its first NUL.
std::string textOf(const unsigned char* value, std::size_t length)
{
    // A value without a NUL is taken at its full length, since the data need not be terminated.
    const void* nul = std::memchr(value, 0, length);
    return std::string(reinterpret_cast<const char*>(value),
                       nul == nullptr ? length : std::size_t(static_cast<const unsigned char*>(nul) - value));
}

std::string withoutBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

}  // namespace

bool parseFixedLayout(const unsigned char* region, std::size_t length, std::vector<std::string>& serials)
{
    std::size_t p = 0;
    if (p + 3 > length || region[p] != IDENTIFIER) return false;
    const std::size_t identifier = length16(region + p + 1);
    if (p + 3 + identifier > length) return false;
    p += 3 + identifier;
    if (p + 3 > length || region[p] != READ_ONLY) return false;
    p += 3;
    for (unsigned k = 0; k < KEYWORDS; ++k) {
        // The keywords must be V0 to V7 in exactly this order; the letter may be of either case,
        // and one out of place ends the parse.
        if (p + 3 > length || std::toupper(region[p]) != 'V' || region[p + 1] != '0' + k) return false;
        const std::size_t value = region[p + 2];
        if (p + 3 + value > length) return false;
        // These values keep their blanks, unlike those from parseKeywords.
        if (k == 2 || k == 3) serials.push_back(textOf(region + p + 3, value));
        p += 3 + value;
    }
    // The RV entry is stepped over as four bytes, and the end tag must follow directly.
    if (p + 4 > length || std::toupper(region[p]) != 'R' || std::toupper(region[p + 1]) != 'V') return false;
    p += 4;
    return p < length && region[p] == END_OF_LAYOUT;
}

bool parseResources(const unsigned char* region, std::size_t length, std::vector<std::string>& serials)
{
    if (length < 3 || region[0] != IDENTIFIER) return false;
    std::size_t p = 3 + std::min<std::size_t>(length16(region + 1), 256);
    while (p < length) {
        // A tag of 0x80 or below ends the walk, and only 0x78 ends it as parsed.
        if (region[p] <= LARGE_RESOURCE) return region[p] == END_OF_WALK;
        if (p + 3 > length) return false;
        const std::size_t resource = length16(region + p + 1);
        if (p + 3 + resource > length) return false;
        // A malformed keyword entry inside the resource does not fail the walk, as nothing is
        // returned here.
        parseKeywords(region + p + 3, resource, serials);
        p += 3 + resource;
    }
    // Running out of region without an end tag also counts as parsed.
    return true;
}

void parseKeywords(const unsigned char* data, std::size_t length, std::vector<std::string>& serials)
{
    for (std::size_t b = 0; b + 2 < length;) {
        const std::size_t value = data[b + 2];
        // An entry that overruns the resource drops itself and whatever follows; serials already
        // appended stay.
        if (b + 3 + value > length) return;
        if (data[b] == 'S' && (data[b + 1] == '1' || data[b + 1] == '2'))
            serials.push_back(withoutBlanks(textOf(data + b + 3, value)));
        // Three header bytes plus the value: an S1 of length 4 at offset 0 puts the next entry at
        // 7.
        b += 3 + value;
    }
}

}  // namespace vpd
}  // namespace plugins
