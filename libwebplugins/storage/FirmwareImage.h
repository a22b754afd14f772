#pragma once
// What a firmware image file holds: its components (application firmware,
// package, boot code, BIOS, EFI driver, PSoC firmware) with their version
// texts, read from the image's headers without running anything of it.
// Images for the RAID controllers are a chain of component headers, each
// opening with a check word; images for the host-bus adapters are one of
// four kinds told apart by the words they open with. Every read stays
// inside the file: a header, text or structure that would reach past its
// end ends the walk it belongs to.

#include <cstddef>
#include <cstdint>
#include <string>

#include "libsysbase/Json.h"

namespace firmwareimage {

constexpr std::uint32_t fourCharacterCode(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// The words a component header may open with: the chip families and boot
// image kinds an image is built for, and the host-bus adapter image's
// magic word. The tests' image writer and the controller flash routes
// take them from here.
constexpr std::size_t CHECK_WORD_COUNT = 20;
constexpr std::uint32_t QUELLON_MAGIC = 0xEB000042;
inline constexpr std::uint32_t CHECK_WORDS[CHECK_WORD_COUNT] = {
    fourCharacterCode("ZQX1"), fourCharacterCode("ZQX2"), fourCharacterCode("ZQX3"), fourCharacterCode("ZQX4"),
    fourCharacterCode("ZQX5"), fourCharacterCode("ZQX6"), fourCharacterCode("ZQX7"), fourCharacterCode("ZQX8"),
    fourCharacterCode("ZIQ1"), fourCharacterCode("ZIQ2"), fourCharacterCode("ZIQ3"), fourCharacterCode("ZIQ4"),
    fourCharacterCode("ZBT1"), fourCharacterCode("ZBT2"), fourCharacterCode("ZBT3"), fourCharacterCode("ZBT4"),
    fourCharacterCode("ZPS1"), fourCharacterCode("ZPS2"), fourCharacterCode("ZRC1"), QUELLON_MAGIC,
};
constexpr std::uint32_t QUELLON_CBB = 0x20424243;  // "CBB "
constexpr std::uint32_t SIGNATURE_WORDS[4] = {0xEA000000, 0x5AFAA55A, 0xA55AFAA5, 0x5AA55AFA};
constexpr std::uint32_t SORVADE_FORBIDDEN_BITS = 0xA5155AFE;

bool isValidCheckWord(std::uint32_t word);

// Appends the components of the image to components: a chain of
// component headers of the controller variant iqx (0 or 1) when notQx is
// false, else one of the host-bus adapter kinds. An image that cannot be
// read or is of no known kind appends nothing.
void readHeaders(const std::string& path, json::Array& components, std::uint32_t iqx, bool notQx);
void readImage(const unsigned char* bytes, std::size_t size, json::Array& components, std::uint32_t iqx, bool notQx);

// The PCI expansion ROM images from start: the last BIOS and EFI versions
// (0xFFFF when none), true when one was found.
bool quellonEfiBiosVersion(const unsigned char* bytes, std::size_t size, std::uint32_t& bios, std::uint32_t& efi);
// The same from offset 0, the code type of the last structure examined
// (255 when none) and its version.
bool romVersion(const unsigned char* bytes, std::size_t size, std::uint8_t& codeType, std::uint32_t& version);

// "%02d.%02d.%02d.%02d" of a version's four bytes, the highest first.
std::string versionText(std::uint32_t version);

}  // namespace firmwareimage
