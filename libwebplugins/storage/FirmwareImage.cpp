// The image kinds' readings. All numbers in images are little-endian; a
// read that would pass the end of the file reads nothing and ends the
// walk that asked for it.

#include "libwebplugins/storage/FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"

namespace firmwareimage {


namespace {

// A bounded view of the file.
struct Image {
    const unsigned char* bytes;
    std::size_t size;

    bool holds(std::uint64_t offset, std::uint64_t length) const { return offset <= size && length <= size - offset; }
    std::uint32_t u8(std::uint64_t at) const { return holds(at, 1) ? bytes[at] : 0; }
    std::uint32_t u16(std::uint64_t at) const { return holds(at, 2) ? bytes[at] | bytes[at + 1] << 8 : 0; }
    std::uint32_t u32(std::uint64_t at) const
    {
        return holds(at, 4) ? std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                  std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24
                            : 0;
    }
    // A NUL-ended text of at most max characters, blanks trimmed.
    std::string text(std::uint64_t at, std::size_t max) const
    {
        std::string out;
        for (std::uint64_t i = at; i < size && out.size() < max && bytes[i] != 0; ++i) out += char(bytes[i]);
        utils::StringHelper::trim(out);
        return out;
    }
};

json::Object component(const std::string& id, const std::string& build, const std::string* date,
                       const std::string& description = std::string())
{
    json::Object c;
    c["id"] = id;
    c["build"] = build;
    if (date != nullptr) c["date"] = *date;
    c["description"] = description;
    return c;
}

std::string bytesVersion(const Image& image, std::uint64_t low)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u.%02u.%02u.%02u", image.u8(low + 3), image.u8(low + 2), image.u8(low + 1),
                  image.u8(low));
    return text;
}

// The key-value block at offset: its byte length, then NUL-ended
// "KEY=value" entries. Visits each entry's key and upper-cased value until
// visit answers false.
template <typename Visit>
void walkEntries(const Image& image, std::uint64_t offset, Visit visit)
{
    if (!image.holds(offset, 4)) return;
    const std::uint64_t length = image.u32(offset);
    std::uint64_t at = offset + 4;
    std::uint64_t passed = 0;
    while (at < image.size) {
        std::uint64_t end = at;
        while (end < image.size && image.bytes[end] != 0) ++end;
        const std::string entry(reinterpret_cast<const char*>(image.bytes + at), std::size_t(end - at));
        if (entry.empty() && passed >= length) break;
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            std::string value = entry.substr(equals + 1);
            utils::StringHelper::to_upper(value);
            if (!visit(entry.substr(0, equals), value)) return;
        }
        passed += entry.size() + 1;
        at = end + 1;
        if (entry.empty() && passed >= length) break;
    }
}

void psocComponent(const Image& image, std::uint64_t block, json::Array& components)
{
    std::string partNumber;
    walkEntries(image, block, [&](const std::string& key, const std::string& value) {
        if (key == "BASE_PART_NUMBER") partNumber = value;
        if (key == "FW" && !value.empty()) {
            const std::string empty;
            const unsigned short version = static_cast<unsigned short>(std::strtoul(value.c_str(), nullptr, 10));
            components.Insert(component("PSOC", utils::Conversion::U16ToHexString(version), &empty, partNumber));
            return false;
        }
        return true;
    });
}

void readChain(const Image& image, json::Array& components, std::uint32_t iqx)
{
    const std::size_t HEADER = 48;
    std::uint64_t at = 0;
    while (image.holds(at, HEADER) && isValidCheckWord(image.u32(at))) {
        const std::string name = image.text(at + 16, 8);
        const std::uint32_t variant = image.u32(at + 44);
        utils::formatted_log_t(DEBUG, "FWPl:readFWheaders:isCtrlIQX:%1%") % iqx;
        utils::formatted_log_t(DEBUG, "FWPl:readFWheaders:flashHeader->appSpecific:%1%") % variant;
        const std::uint64_t block = at + image.u32(at + 40);
        if (name == "PBLP") {
            psocComponent(image, block, components);
        } else if (variant == iqx) {
            const std::string version = image.text(at + image.u32(at + 28), 127);
            const std::string date =
                image.text(at + image.u32(at + 32), 49) + "T" + image.text(at + image.u32(at + 36), 49);
            components.Insert(component(name, version, &date));
            if (name == "APP") {
                walkEntries(image, block, [&](const std::string& key, const std::string& value) {
                    if (key != "PACKAGE") return true;
                    components.Insert(component("PACKAGE", value, nullptr));
                    return false;
                });
            }
        }
        const std::uint32_t length = image.u32(at + 24);
        if (length == 0) break;
        at += length;
    }
}

// The PCI expansion ROM images from start; store takes each found code
// type and its version.
template <typename Store>
bool scanRoms(const Image& image, std::uint64_t start, Store store, const char* logName)
{
    bool found = false;
    std::uint64_t o = start;
    while (image.holds(o, 2) && o - start <= 0xFFFF) {
        const std::uint32_t signature = image.u16(o);
        if (signature != 0xAA55 && signature != 0xBB55) {
            o += 512;
            continue;
        }
        const std::uint64_t p = image.u16(o + 24);
        if (p + 24 >= image.size) break;
        const std::uint64_t s = o + p;
        if (!image.holds(s, 32) || image.u32(s) != fourCharacterCode("PCIR")) {
            o += 512;
            continue;
        }
        const std::uint64_t length = 512ull * image.u16(s + 16);
        if (length > image.size) break;
        const std::uint32_t revision = image.u16(s + 18);
        const std::uint32_t codeType = image.u8(s + 20);
        if (codeType == 0) {
            const std::uint32_t word = image.u16(s + (image.u8(s + 12) < 3 ? 24 : 28));
            store(0, revision << 16 | ((word & 0xFF) << 8) | (word >> 8));
            found = true;
        } else if (codeType == 3) {
            store(3, revision << 16 | image.u16(o + 26));
            found = true;
        } else {
            store(std::uint8_t(codeType), 0xFFFF);
            utils::formatted_log_t(DEBUG, logName);
        }
        if ((image.u8(s + 21) & 0x80) != 0 || length == 0) break;
        o += length;
    }
    return found;
}

void readAdapterImage(const Image& image, json::Array& components)
{
    const std::uint32_t w0 = image.u32(0), w1 = image.u32(4), w2 = image.u32(8), w3 = image.u32(12);
    const std::string noDate = "T";
    if (w0 == QUELLON_MAGIC) {
        if (image.u32(16) == QUELLON_CBB) {
            const std::string version = bytesVersion(image, 84);
            utils::formatted_log_t(DEBUG, "FWPl:readFWheaders: Quellon IT FW version: %1%") % version;
            const std::string date = image.text(std::uint64_t(image.u32(32)) + 8, 10) + "T" +
                                     image.text(std::uint64_t(image.u32(36)) + 8, 8);
            components.Insert(component("FW", version, &date));
            return;
        }
        std::uint32_t bios = 0xFFFF, efi = 0xFFFF;
        if (!quellonEfiBiosVersion(image.bytes, image.size, bios, efi)) return;
        const bool hasBios = bios != 0 && bios != 0xFFFF, hasEfi = efi != 0 && efi != 0xFFFF;
        components.Insert(component(hasBios ? "BIOS" : "", hasBios ? versionText(bios) : "", &noDate));
        components.Insert(component(hasEfi ? "EFI" : "", hasEfi ? versionText(efi) : "", &noDate));
        return;
    }
    if (w0 == SIGNATURE_WORDS[0] && w1 == SIGNATURE_WORDS[1] && w2 == SIGNATURE_WORDS[2] && w3 == SIGNATURE_WORDS[3]) {
        components.Insert(component("FW", bytesVersion(image, 20), &noDate));
        return;
    }
    const bool signaturePair = w0 == SIGNATURE_WORDS[0] && w1 == SIGNATURE_WORDS[1];
    if ((w1 & SORVADE_FORBIDDEN_BITS) == 0 && !signaturePair && image.holds(0, 48)) {
        const std::uint64_t h = image.u32(44);
        if (!image.holds(h, 126)) {
            utils::formatted_log_t(DEBUG, "FWPl:corrupt file detected :exit. ImageSize %1% nEndBuffSize %2% ") % h %
                image.size;
            return;
        }
        if ((image.u32(h + 4) & SORVADE_FORBIDDEN_BITS) != 0) return;
        std::uint32_t sum = 0;
        for (std::uint64_t at = 0; at + 4 <= image.size; at += 4) sum += image.u32(at);
        if (sum != 0) {
            utils::formatted_log_t(ERROR, "FWPl:readFWheaders:Not valid checksum of IT controller\n");
            return;
        }
        if (((image.u16(h + 34) >> 8) & 0xF) == 7) {
            utils::formatted_log_t(ERROR, "FWPl:readFWheaders:IT FW flashing unsupported\n");
            return;
        }
        const std::string date = image.text(h + 116, 10) + "T" + image.text(h + 107, 8);
        components.Insert(component("FW", bytesVersion(image, h + 20), &date));
        return;
    }
    std::uint8_t codeType = 255;
    std::uint32_t version = 0xFFFF;
    if (!romVersion(image.bytes, image.size, codeType, version)) return;
    const bool known = codeType == 0 || codeType == 3;
    components.Insert(component(codeType == 0 ? "BIOS" : codeType == 3 ? "EFI" : "", known ? versionText(version) : "",
                                &noDate));
}

}  // namespace

bool isValidCheckWord(std::uint32_t word)
{
    return std::find(std::begin(CHECK_WORDS), std::end(CHECK_WORDS), word) != std::end(CHECK_WORDS);
}

std::string versionText(std::uint32_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2u.%.2u.%.2u.%.2u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return text;
}

bool quellonEfiBiosVersion(const unsigned char* bytes, std::size_t size, std::uint32_t& bios, std::uint32_t& efi)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getQuellonITEfiBiosVersion");
    bios = efi = 0xFFFF;
    return scanRoms(
        Image{bytes, size}, 256,
        [&](std::uint8_t type, std::uint32_t version) {
            if (type == 0) bios = version;
            if (type == 3) efi = version;
        },
        "FWPl:getQuellonITEfiBiosVersion:No component found");
}

bool romVersion(const unsigned char* bytes, std::size_t size, std::uint8_t& codeType, std::uint32_t& version)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getIREfiOrBIOSVersion");
    codeType = 255;
    version = 0xFFFF;
    return scanRoms(
        Image{bytes, size}, 0,
        [&](std::uint8_t type, std::uint32_t v) {
            codeType = type;
            if (type == 0 || type == 3) version = v;
        },
        "FWPl:getIREfiOrBIOSVersion:No component found");
}

void readImage(const unsigned char* bytes, std::size_t size, json::Array& components, std::uint32_t iqx, bool notQx)
{
    const Image image{bytes, size};
    if (notQx)
        readAdapterImage(image, components);
    else
        readChain(image, components, iqx);
}

void readHeaders(const std::string& path, json::Array& components, std::uint32_t iqx, bool notQx)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "readFWheaders");
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        utils::formatted_log_t(ERROR, "FWPl:readFWheaders:reading failed %1%") % path;
        return;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        readImage(bytes.data(), bytes.size(), components, iqx, notQx);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "FWPl:readFWheaders:%1%") % e.what();
    }
}

}  // namespace firmwareimage
