#include "libsysbase/Conversion.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "libsysbase/LocalTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"

namespace utils {

std::string unitIndexToString[8] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB"};
std::string unitIndexToString_1000[8] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB"};

namespace {

constexpr int UNIT_COUNT = 8;

unsigned int configuredBase() { return launcher::Preferences::get_instance()->getBaseForDriveCapacityCalculation(); }

unsigned long long flagBase(unsigned short type, unsigned int configured)
{
    if (type == 10) return 1000;
    if (type == 2) return 1024;
    return configured;
}

// The names the base rule picks, or null when it leaves the unit alone.
const std::string* unitNames(bool flag, unsigned short type, unsigned int configured)
{
    if (flag) {
        const unsigned long long base = flagBase(type, configured);
        if (base == 1024) return unitIndexToString;
        if (base == 1000) return unitIndexToString_1000;
        return nullptr;
    }
    if (configured == 1024) return unitIndexToString_1000;
    if (configured == 1000) return unitIndexToString;
    return nullptr;
}

void setUnit(std::string& unit, const std::string* names, int index)
{
    if (names != nullptr && index >= 0 && index < UNIT_COUNT) unit = names[index];
}

int findUnit(const std::string* names, const std::string& unit, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        if (names[i] == unit) return i;
    }
    return -1;
}

// Integer steps: how often value can be divided by divisor while it is at
// least the divisor. A divisor below 2 would never end, so it takes none.
int countSteps(unsigned long long& value, unsigned long long divisor)
{
    int steps = 0;
    if (divisor < 2) return 0;
    while (value >= divisor) {
        value /= divisor;
        ++steps;
    }
    return steps;
}

long double divideSteps(unsigned long long bytes, unsigned long long divisor, int steps)
{
    long double value = static_cast<long double>(bytes);
    for (int i = 0; i < steps; ++i) value /= static_cast<long double>(divisor);
    return value;
}

// A byte count in the largest unit of the scale that still holds at least
// one: the value with its fraction, and the unit's name from `names`.
void scaleBytes(unsigned long long bytes, unsigned long long divisor, const std::string* names, double& value,
                std::string& unit)
{
    unsigned long long rest = bytes;
    const int steps = countSteps(rest, divisor);
    setUnit(unit, names, steps);
    value = static_cast<double>(divideSteps(bytes, divisor, steps));
}

// A double cut to an unsigned 64-bit integer; out-of-range inputs are
// clamped rather than left to undefined conversion.
unsigned long long toU64(double value)
{
    constexpr double TWO_63 = 9223372036854775808.0;
    if (!(value > 0)) return 0;
    if (value >= 2 * TWO_63) return std::numeric_limits<unsigned long long>::max();
    if (value >= TWO_63) return static_cast<unsigned long long>(value - TWO_63) + (1ULL << 63);
    return static_cast<unsigned long long>(value);
}

// Decimal display of a byte count: divide by 1000 until the number before
// the last division was at most 999,999.
void decimalDisplay(unsigned long long bytes, double& value, std::string& unit)
{
    unsigned long long rest = bytes;
    unsigned long long before;
    int steps = 0;
    do {
        before = rest;
        rest /= 1000;
        ++steps;
    } while (before > 999999ULL);
    value = static_cast<double>(divideSteps(bytes, 1000, steps));
    setUnit(unit, unitIndexToString_1000, steps);
}

// Capacities that drive makers print on these 512-byte-block drives.
struct PinnedCapacity {
    unsigned long long blocks;
    double gigabytes;
};
constexpr PinnedCapacity PINNED_CAPACITIES[] = {{71132960ULL, 36},
                                                {143374738ULL, 72},
                                                {286749488ULL, 146},
                                                {585937500ULL, 300}};

constexpr unsigned long long LARGEST_FORMULA_BYTES = 8001563222016ULL;
constexpr long long IDEMA_OFFSET_BYTES = 50020540416LL;
constexpr unsigned int IDEMA_BYTES_PER_GB = 1000194048U;

thread_local struct tm t_brokenDown;

// Local time of when, moved back by the DST offset while DST is in force.
struct tm* dstAdjusted(time_t when)
{
    return localtime::dstAdjusted(when, t_brokenDown) ? &t_brokenDown : nullptr;
}

time_t y2kLocal() { return localtime::y2kLocal(); }

const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Position(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

long Conversion::hexStringto_int(const char* text)
{
    if (text == nullptr) return 0;
    return std::strtol(text, nullptr, 0);
}

bool Conversion::is_numeric(const char* text)
{
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

bool Conversion::to_bool(std::string text) { return std::atoi(text.c_str()) != 0; }

std::string Conversion::to_string(unsigned long long value) { return std::to_string(value); }

std::string Conversion::U64ToHexString(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

std::string Conversion::U16ToHexString(unsigned short value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned int>(value));
    return text;
}

std::string Conversion::U8ArrayToHexString(const unsigned char* bytes, int count)
{
    if (bytes == nullptr || count <= 0) return "0x0";
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text = "0x";
    text.reserve(2 + 2 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0f];
    }
    return text;
}

std::string Conversion::toStringSasAddress(unsigned long long address)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", address);
    return text;
}

std::string Conversion::S8ArrayToString(char* chars, int count)
{
    if (chars == nullptr || count <= 0) return "";
    std::string text(chars, strnlen(chars, static_cast<size_t>(count)));
    StringHelper::trim(text);
    return text;
}

std::string Conversion::U8ArrayToString(unsigned char* chars, int count)
{
    std::string text = S8ArrayToString(reinterpret_cast<char*>(chars), count);
    std::string packed;
    packed.reserve(text.size());
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) packed += c;
    }
    return packed;
}

std::string Conversion::replaceString(std::string& text, std::string search, std::string replacement)
{
    const size_t at = text.find(search);
    if (at != std::string::npos) text.replace(at, search.size(), replacement);
    return text;
}

void Conversion::encrypt(const std::string& in, std::string& out) { out = in; }

void Conversion::decrypt(const std::string& in, std::string& out) { out = in; }

bool Conversion::pathBelowPrefix(const std::string& uri, std::string& path)
{
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    if (uri.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    const bool boundary = uri.size() == prefix.size() || uri[prefix.size()] == '/' || uri[prefix.size()] == '?' ||
                          (!prefix.empty() && prefix.back() == '/');
    if (!boundary) return false;
    path = uri.substr(prefix.size());
    return true;
}

std::string Conversion::trimPrefixURI(std::string uri)
{
    std::string path;
    return pathBelowPrefix(uri, path) ? path : std::string();
}

void Conversion::encodeblock(unsigned char* in, unsigned char* out, int count)
{
    out[0] = BASE64_ALPHABET[in[0] >> 2];
    out[1] = BASE64_ALPHABET[((in[0] & 0x03) << 4) | (count > 1 ? (in[1] >> 4) : 0)];
    out[2] = count > 1 ? BASE64_ALPHABET[((in[1] & 0x0f) << 2) | (count > 2 ? (in[2] >> 6) : 0)] : '=';
    out[3] = count > 2 ? BASE64_ALPHABET[in[2] & 0x3f] : '=';
}

void Conversion::decodeblock(unsigned char* in, unsigned char* out)
{
    out[0] = static_cast<unsigned char>((in[0] << 2) | (in[1] >> 4));
    out[1] = static_cast<unsigned char>((in[1] << 4) | (in[2] >> 2));
    out[2] = static_cast<unsigned char>(((in[2] << 6) & 0xc0) | in[3]);
}

std::string Conversion::encodeStringtoBase64(const std::string& bytes)
{
    formatted_log_t(FUNCTION_ENTRY, "encodeStringtoBase64");
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        unsigned char in[3] = {0, 0, 0};
        unsigned char out[4];
        const int count = static_cast<int>(std::min<size_t>(3, bytes.size() - at));
        std::memcpy(in, bytes.data() + at, static_cast<size_t>(count));
        encodeblock(in, out, count);
        text.append(reinterpret_cast<char*>(out), 4);
    }
    return text;
}

std::string Conversion::decodeStringtoBase64(const std::string& text)
{
    formatted_log_t(FUNCTION_ENTRY, "decodeStringtoBase64");
    std::string bytes;
    unsigned char group[4];
    int filled = 0;
    for (unsigned char c : text) {
        const int position = base64Position(c);
        if (position < 0) break;
        group[filled++] = static_cast<unsigned char>(position);
        if (filled == 4) {
            unsigned char out[3];
            decodeblock(group, out);
            bytes.append(reinterpret_cast<char*>(out), 3);
            filled = 0;
        }
    }
    if (filled > 0) {
        for (int i = filled; i < 4; ++i) group[i] = 0;
        unsigned char out[3];
        decodeblock(group, out);
        bytes.append(reinterpret_cast<char*>(out), static_cast<size_t>(filled - 1));
    }
    return bytes;
}

struct tm* Conversion::rtcToTimePtr(long seconds) { return dstAdjusted(y2kLocal() + seconds); }

struct tm* Conversion::rtcToTimePtr1970(unsigned long long seconds)
{
    if (seconds > static_cast<unsigned long long>(std::numeric_limits<time_t>::max())) {
        return nullptr;
    }
    return localtime::toLocal(static_cast<time_t>(seconds), t_brokenDown) ? &t_brokenDown : nullptr;
}

void getY2kTime(long* out)
{
    if (out != nullptr) *out = static_cast<long>(y2kLocal());
}

struct tm* getDstAdjustedLocalTime(long* when)
{
    if (when == nullptr) return nullptr;
    return dstAdjusted(static_cast<time_t>(*when));
}

std::string Conversion::convertANSIDateToZaltraDate(std::string& date, std::string& time, std::string& month)
{
    auto dropQuotes = [](std::string& text) {
        std::string kept;
        for (char c : text) {
            if (c != '"') kept += c;
        }
        text = kept;
    };
    dropQuotes(date);
    dropQuotes(time);

    const std::string year = date.size() > 7 ? date.substr(7) : "";
    std::string day;
    if (date.size() > 3) {
        for (char c : date.substr(3, 4)) {
            if (c != ' ') day += c;
        }
    }
    if (day.size() == 1) day = "0" + day;
    return year + "-" + month + "-" + day + "T" + time;
}

void Conversion::convertSizeInBlocksToSuitableUnits(bool flag, unsigned short type, unsigned long long blocks,
                                                    double& value, std::string& unit)
{
    const unsigned int configured = configuredBase();
    scaleBytes(blocks << 9, flag ? flagBase(type, configured) : 1024, unitNames(flag, type, configured), value, unit);
}

void Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(bool flag, unsigned short type,
                                                               unsigned long long blocks, double& value,
                                                               std::string& unit, unsigned int blockSize,
                                                               bool decimalCapacity)
{
    const unsigned int configured = configuredBase();
    if (!flag && blockSize == 0) blockSize = 512;

    if (!flag && decimalCapacity && configured == 1000) {
        if (blockSize == 512) {
            if (blocks == 0) {
                value = 0;
                unit = unitIndexToString_1000[0];
                return;
            }
            for (const PinnedCapacity& pinned : PINNED_CAPACITIES) {
                if (pinned.blocks == blocks) {
                    value = pinned.gigabytes;
                    unit = unitIndexToString_1000[3];
                    return;
                }
            }
        }
        const unsigned long long bytes = static_cast<unsigned long long>(blockSize) * blocks;
        const unsigned long long offsetBlocks =
            static_cast<unsigned long long>(IDEMA_OFFSET_BYTES / static_cast<long long>(blockSize));
        const unsigned int blocksPerGB = IDEMA_BYTES_PER_GB / blockSize;
        // The makers' formula holds from 50 GB up; below that (and for block
        // sizes too large for it) the plain decimal value is shown instead.
        if (bytes > LARGEST_FORMULA_BYTES) {
            decimalDisplay(bytes, value, unit);
            return;
        }
        if (blocks < offsetBlocks || blocksPerGB == 0) {
            scaleBytes(bytes, 1000, unitIndexToString_1000, value, unit);
            return;
        }
        const unsigned long long gigabytes = (blocks - offsetBlocks) / blocksPerGB + 50;
        double shown = static_cast<double>(gigabytes);
        int index = 3;
        while (shown >= 1000 && index < UNIT_COUNT - 1) {
            shown /= 1000;
            ++index;
        }
        value = shown;
        unit = unitIndexToString_1000[index];
        return;
    }

    scaleBytes(static_cast<unsigned long long>(blockSize) * blocks, flag ? flagBase(type, configured) : 1024,
               unitNames(flag, type, configured), value, unit);
}

void Conversion::convertSizeInBlocksToDisplayUnits(bool flag, unsigned short type, unsigned long long blocks,
                                                   unsigned long long& value, std::string& unit)
{
    const unsigned int configured = configuredBase();
    unsigned long long rest = blocks << 9;
    const int steps = countSteps(rest, flag ? flagBase(type, configured) : 1024);
    setUnit(unit, unitNames(flag, type, configured), steps);
    value = rest;
}

void Conversion::convertSizeFromBytes(bool flag, unsigned short type, unsigned short bytes, unsigned short& value,
                                      std::string& unit)
{
    const unsigned int configured = configuredBase();
    unsigned long long rest = bytes;
    const int steps = countSteps(rest, flag ? flagBase(type, configured) : 1024);
    setUnit(unit, unitNames(flag, type, configured), steps);
    value = static_cast<unsigned short>(rest);
}

void Conversion::convertSizeFromBytes(unsigned long long bytes, unsigned short& value, std::string& unit)
{
    unsigned long long rest = bytes;
    const int steps = countSteps(rest, 1024);
    unit = unitIndexToString_1000[steps];
    value = static_cast<unsigned short>(rest);
}

void Conversion::convertStripeSize(unsigned short sizeInKB, unsigned short& value, std::string& unit, bool binaryNames,
                                   unsigned short)
{
    unsigned long long rest = sizeInKB;
    const int index = 1 + countSteps(rest, 1024);
    unit = (binaryNames ? unitIndexToString : unitIndexToString_1000)[index];
    value = static_cast<unsigned short>(rest);
}

void Conversion::convertSizeInMB(bool flag, unsigned short type, double size, std::string unit, double& megabytes)
{
    const std::string* names = unitNames(flag, type, configuredBase());
    if (names == nullptr) return;
    const int index = findUnit(names, unit, 0, UNIT_COUNT - 1);
    if (index < 0) return;

    // Fixed binary shifts whatever the base, with the widths the callers
    // have always seen: up to TB in 32 bits, above that in 64.
    const unsigned long long whole = toU64(size);
    const unsigned int low = static_cast<unsigned int>(whole);
    unsigned long long mb = 0;
    switch (index) {
    case 0:
        mb = low >> 20;
        break;
    case 1:
        mb = low >> 10;
        break;
    case 2:
        mb = low;
        break;
    case 3:
        mb = static_cast<unsigned int>(low << 10);
        break;
    case 4:
        mb = static_cast<unsigned int>(low << 20);
        break;
    case 5:
        mb = static_cast<unsigned long long>(low) << 30;
        break;
    case 6:
        mb = whole << 40;
        break;
    default:
        mb = whole << 50;
        break;
    }
    megabytes = static_cast<double>(mb);
}

void Conversion::convertSizeFromMB(double megabytes, double& value, std::string& unit)
{
    int index = 2;
    while (megabytes >= 1024 && index < UNIT_COUNT - 1) {
        megabytes *= 1.0 / 1024;
        ++index;
    }
    unit = unitIndexToString_1000[index];
    value = megabytes;
}

void Conversion::convertSizeToBlocks(bool flag, unsigned short type, unsigned long long& blocks, double size,
                                     std::string unit, unsigned short blockSize)
{
    const unsigned int configured = configuredBase();
    const std::string* names = unitNames(flag, type, configured);
    if (names == nullptr) return;
    const int index = findUnit(names, unit, 1, 5);
    if (index < 0) return;

    if (blockSize == 0) blockSize = 512;
    double count;
    if (flag && flagBase(type, configured) == 1000) {
        count = size * std::pow(1000.0, index) / blockSize;
    } else if (blockSize == 512) {
        count = size * std::pow(1024.0, index - 1) * 2;
    } else {
        count = size * std::pow(1024.0, index - 1) / (blockSize / 1024);
    }
    blocks = toU64(count);
}

bool Conversion::takesSizeUnit(std::string unit)
{
    StringHelper::trim(unit);
    return findUnit(unitIndexToString_1000, unit, 0, UNIT_COUNT - 1) >= 0 ||
           findUnit(unitIndexToString, unit, 0, UNIT_COUNT - 1) >= 0;
}

void Conversion::convertSizeToKB(double size, unsigned long long& kilobytes, std::string& unit, bool flag,
                                 unsigned short type)
{
    StringHelper::trim(unit);
    int index = findUnit(unitIndexToString_1000, unit, 0, UNIT_COUNT - 1);
    if (index < 0) index = findUnit(unitIndexToString, unit, 0, UNIT_COUNT - 1);
    if (index < 0) {
        formatted_log_t(ERROR, "Conversion:size2kb - unsupported display unit'%1%' ") % unit;
        return;
    }

    const double step = (flag && type == 10) ? 1000 : 1024;
    if (index >= 2) {
        while (index > 0 && !(index == 1 && size >= step)) {
            size *= step;
            --index;
        }
    } else if (index == 0) {
        while (size >= step && index < UNIT_COUNT - 1) {
            size /= step;
            ++index;
        }
    }
    unit = (flag && type == 2 ? unitIndexToString : unitIndexToString_1000)[index];
    kilobytes = toU64(size);
}

double Conversion::processSizeForRaidLevel(double driveSize, unsigned char raidLevel, unsigned short driveCount)
{
    const int n = driveCount;
    switch (raidLevel) {
    case 0:
    case 23:
        return driveSize * n;
    case 1:
    case 10:
    case 17:
    case 18:
        return driveSize * (n / 2);
    case 5:
    case 50:
        return driveSize * (n - 1);
    case 6:
    case 60:
        return driveSize * (n - 2);
    default:
        return driveSize;
    }
}

unsigned long long Conversion::calculateArraySizeInBlocks(unsigned long long driveBlocks, unsigned short driveCount,
                                                          unsigned char raidLevel)
{
    const unsigned long long n = driveCount;
    switch (raidLevel) {
    case 0:
        return driveBlocks * n;
    case 1:
    case 17:
        return driveBlocks;
    case 5:
    case 50:
        return driveBlocks * (n - 1);
    case 6:
    case 60:
        return driveBlocks * (n - 2);
    case 10:
        return driveBlocks * (n / 2);
    default:
        formatted_log_t(ERROR, "Conversion:ArrSizeBlock - unsupported raid level '%1%' ") % static_cast<int>(raidLevel);
        return std::numeric_limits<unsigned long long>::max();
    }
}

double Conversion::round(double value)
{
    const double rounded = value > 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
    return rounded > 0 ? rounded : 0.0;
}

double Conversion::my_round(double value, double digits)
{
    const double scale = std::pow(10.0, digits);
    return round(value * scale) / scale;
}

}  // namespace utils
