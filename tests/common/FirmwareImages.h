#pragma once
// Synthetic firmware images of every kind the image reader knows, for the
// tests: a component chain (application, package and companion-chip
// blocks), the host-bus adapter kinds (a signature header, the two IT
// kinds, one of them with a checksum), PCI expansion ROM images, and the
// simulated Gen8 library's image container. Each builder answers the
// file's bytes; the check words and layouts are the readers' own.

#include <cstdint>
#include <string>
#include <vector>

#include "ctlsim/gen8/ImageContainer.h"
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

// A Gen8 component version: generation, phase, build and the second number.
struct Gen8Version {
    std::uint8_t genMajor = 0, genMinor = 0, phaseMajor = 0, phaseMinor = 0;
    std::uint16_t build = 0, second = 0;
};

inline void putVersion(std::string& b, std::size_t at, const Gen8Version& v)
{
    namespace ver = records::vx8_component_version;
    if (b.size() < at + ver::SIZE) b.resize(at + ver::SIZE, '\0');
    put16(b, at + ver::buildNum.offset, v.build);
    put16(b, at + ver::second.offset, v.second);
    b[at + ver::phaseMinor.offset] = char(v.phaseMinor);
    b[at + ver::phaseMajor.offset] = char(v.phaseMajor);
    b[at + ver::genMinor.offset] = char(v.genMinor);
    b[at + ver::genMajor.offset] = char(v.genMajor);
}

// One component of a Gen8 image, as the library's image details give it.
struct Gen8Component {
    std::string name;  // "APP", "PBLP", "BIOS", ...
    std::string build;
    Gen8Version version;
    std::string date;
    std::string time;
    std::uint8_t security[4] = {0, 0, 0, 0};  // bytes 244 to 247 of the entry
};

// What the simulated controller answers for the image: its reply flags
// after the download and after the activation (bit 0 compatible, bits 1
// to 3 the activation status, bit 4 key update pending, bit 5 offline
// update only).
struct Gen8Replies {
    std::uint8_t download = 0;
    std::uint8_t activation = 0;
};

// The container: the head with the package (when package is not empty)
// and the reply flags, then a 256-byte entry per component.
inline std::string gen8Image(const std::vector<Gen8Component>& components, const Gen8Replies& replies,
                             const std::string& package = std::string(), const Gen8Version& packageVersion = {})
{
    namespace ic = ctlsim::gen8::image_container;
    namespace entry = records::vx8_image_component;
    std::string b(ic::HEAD, '\0');
    put32(b, ic::magic.offset, ic::MAGIC);
    put16(b, ic::components.offset, std::uint32_t(components.size()));
    b[ic::downloadFlags.offset] = char(replies.download);
    b[ic::activationFlags.offset] = char(replies.activation);
    if (!package.empty()) {
        put32(b, ic::packageValid.offset, 1);
        putText(b, ic::packageText.offset, package.substr(0, ic::packageText.width - 1));
        putVersion(b, ic::packageVersion.offset, packageVersion);
    }
    for (const Gen8Component& c : components) {
        std::string e(ic::ENTRY, '\0');
        putText(e, entry::name.offset, c.name.substr(0, entry::name.width - 1));
        putVersion(e, entry::version.offset, c.version);
        putText(e, entry::buildDate.offset, c.date.substr(0, entry::buildDate.width - 1));
        putText(e, entry::buildTime.offset, c.time.substr(0, entry::buildTime.width - 1));
        putText(e, entry::versionText.offset, c.build.substr(0, entry::versionText.width - 1));
        for (int i = 0; i < 4; ++i) e[entry::securityVersion.offset + i] = char(c.security[i]);
        e.resize(ic::ENTRY);
        b += e;
    }
    b.resize(ic::HEAD + ic::ENTRY * components.size());
    return b;
}

}  // namespace testimages
