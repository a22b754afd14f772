#pragma once
// Synthetic firmware images of every kind the image reader knows, for the
// tests: a component chain (application, package and companion-chip
// blocks), the host-bus adapter kinds (a signature header, the two IT
// kinds, one of them with a checksum), and PCI expansion ROM images. Each
// builder answers the file's bytes; the check words are the reader's own.

#include <cstdint>
#include <string>
#include <vector>

#include "libwebplugins/storage/FirmwareImage.h"

namespace testimages {

inline void put32(std::string& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
inline void put16(std::string& b, std::size_t at, std::uint32_t v)
{
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
inline void putText(std::string& b, std::size_t at, const std::string& text)
{
    if (b.size() < at + text.size() + 1) b.resize(at + text.size() + 1, '\0');
    b.replace(at, text.size(), text);
    b[at + text.size()] = '\0';
}

// One component header of a chain and what it points at.
struct Component {
    std::string name;
    std::string version;
    std::string date;
    std::string time;
    std::uint32_t variant = 0;                     // 1: the entry-level controller's
    std::vector<std::string> entries;              // "KEY=value"
    std::uint32_t checkWord = firmwareimage::CHECK_WORDS[0];
};

// The headers back to back, each with its texts and key-value block.
inline std::string componentChain(const std::vector<Component>& components)
{
    std::string image;
    for (const Component& c : components) {
        std::string h(48, '\0');
        put32(h, 0, c.checkWord);
        putText(h, 16, c.name.substr(0, 7));
        h.resize(48);
        std::size_t at = 48;
        put32(h, 28, std::uint32_t(at));
        putText(h, at, c.version);
        at = h.size();
        put32(h, 32, std::uint32_t(at));
        putText(h, at, c.date);
        at = h.size();
        put32(h, 36, std::uint32_t(at));
        putText(h, at, c.time);
        at = h.size();
        put32(h, 40, std::uint32_t(at));
        std::string block;
        for (const std::string& e : c.entries) block += e + '\0';
        put32(h, at, std::uint32_t(block.size()));
        h += block;
        h += std::string(16, '\0');  // the component's own data
        put32(h, 44, c.variant);
        put32(h, 24, std::uint32_t(h.size()));
        image += h;
    }
    return image;
}

// An IR3 or IT image that opens with the signature header.
inline std::string signatureImage(std::uint8_t major, std::uint8_t minor, std::uint8_t patch, std::uint8_t build)
{
    std::string b(64, '\0');
    for (int i = 0; i < 4; ++i) put32(b, 4 * i, firmwareimage::SIGNATURE_WORDS[i]);
    b[20] = char(build);
    b[21] = char(patch);
    b[22] = char(minor);
    b[23] = char(major);
    return b;
}

// A Quellon IT image with its "CBB" header.
inline std::string quellonImage(std::uint32_t version, const std::string& date, const std::string& time)
{
    std::string b(128, '\0');
    put32(b, 0, firmwareimage::QUELLON_MAGIC);
    put32(b, 16, firmwareimage::QUELLON_CBB);
    put32(b, 84, version);
    put32(b, 32, 96);
    putText(b, 104, date.substr(0, 10));
    put32(b, 36, 112);
    putText(b, 120, time.substr(0, 8));
    b.resize(136, '\0');
    return b;
}

// A Sorvade IT image: the second header at the image size, the version at
// its offset 20, the 32-bit words of the file summing to 0 unless
// checksumValid is false.
inline std::string sorvadeImage(std::uint32_t version, bool checksumValid, bool flashable = true)
{
    const std::uint32_t size = 256;
    std::string b(size + 128, '\0');
    put32(b, 44, size);
    put32(b, size + 20, version);
    put16(b, size + 34, flashable ? 0 : 0x0700);
    putText(b, size + 107, "12:34:56");
    putText(b, size + 116, "2026-12-01");
    b.resize(size + 128, '\0');
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= b.size(); at += 4)
        sum += std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
    // The word at 48 evens the sum out.
    put32(b, 48, checksumValid ? 0u - sum : 1u - sum);
    return b;
}

// One PCI expansion ROM image: code type 0 (BIOS) or 3 (EFI), the
// revision level and the low word of its version.
struct Rom {
    std::uint8_t codeType;
    std::uint16_t revision;
    std::uint16_t low;
};

// The ROM images back to back from start (the bytes before it zero), the
// last one marked so.
inline std::string romImages(const std::vector<Rom>& roms, std::size_t start = 0, std::uint32_t firstWord = 0)
{
    std::string b(start, '\0');
    if (start >= 4) put32(b, 0, firstWord);
    for (std::size_t i = 0; i < roms.size(); ++i) {
        const Rom& r = roms[i];
        std::string rom(512, '\0');
        put16(rom, 0, 0xAA55);
        // The size byte and the start of the entry code.
        rom[2] = 1;
        put32(rom, 4, 0xCB00E9E9);
        put16(rom, 24, 64);
        // EFI keeps its version's low word in the ROM header.
        put16(rom, 26, r.low);
        put32(rom, 64, firmwareimage::fourCharacterCode("PCIR"));
        rom[64 + 12] = 3;
        put16(rom, 64 + 16, 1);
        put16(rom, 64 + 18, r.revision);
        rom[64 + 20] = char(r.codeType);
        rom[64 + 21] = char(i + 1 == roms.size() ? 0x80 : 0);
        // BIOS keeps it byte-swapped in the data structure.
        put16(rom, 64 + 28, std::uint16_t((r.low >> 8) | (r.low << 8)));
        rom.resize(512);
        b += rom;
    }
    return b;
}

}  // namespace testimages
