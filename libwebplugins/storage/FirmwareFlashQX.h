#pragma once
// What the QX controller's firmware flash reads of an uploaded image before
// it sends it: whether it is a firmware image at all (a check word at one
// of the places images carry them), the application version it brings,
// and the part of it that is a companion chip's (PSoC) firmware for a
// given base part number; and the version texts shown to users.
//
// The component walks stay inside the image: a component header of size
// 0, or a header, size or text that would reach past the image's end,
// makes the image malformed, and the flash refuses it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "libctlstore/Records.h"

namespace qxflash {

// A check word at offset 0, 32, 0xFF80 or 0x1FF80 of any 128 KiB block.
bool isValidImageFile(const unsigned char* image, std::size_t length);

// The walks' answer: the chain read to its end, or broken off at a header
// that does not fit.
enum Walk { WALKED, MALFORMED };

// The version text of the last "APP" component whose variant word (zero
// or not) matches variant; version is left as it was when none does.
Walk getFWAPPVersion(const unsigned char* start, const unsigned char* end, bool variant, std::string& version);

// The "PBLP" components: whether there is one, the last one's version,
// and the one whose BASE_PART_NUMBER is partNumber: its size and its
// offset (the sizes of the PBLP components before it).
struct PsocDetails {
    bool present = false;
    std::string version;
    bool found = false;
    std::string imagePartNumber;
    std::uint32_t flashSize = 0;
    std::uint32_t fileOffset = 0;
};
Walk getFWPSocDetails(const unsigned char* start, const unsigned char* end, std::uint16_t partNumber,
                      PsocDetails& details);

// "major.minor" shown to users of an encoded version (major x 1000 + minor).
std::string marketingVersion(std::uint32_t encoded);
// The same of a firmware version text such as "24.21.0-0052" (26.2).
std::string formatVersionString(const std::string& version);
// The controller's minimum download version as shown to users, when its
// downgrade gate is on and the version is set; else empty.
std::string extractAPPVersion(const _QX_CTRL_INFO& info);

}  // namespace qxflash
