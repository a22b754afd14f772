#include "libwebplugins/kit/ConfigurationUtility.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/StringHelper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plugins {

namespace keys = constants::JsonConstants;

namespace {

constexpr unsigned char NO_CODE = 255;
constexpr unsigned short TAKEN = 0xFFFF;
constexpr const char* IR_KIND = "IR";
constexpr const char* FORCED_WRITE_BACK = "FORCED-WRITE-BACK";

struct Pair {
    unsigned char code;
    const char* text;
};

struct TableRows {
    ConfigurationUtility::StringMap ConfigurationUtility::*map;
    std::vector<Pair> full;
    std::vector<Pair> ir;
};

// Offered in this order; a pair whose code or text a table already holds
// is not kept (read policy 12 "READ-AHEAD" thus stays out). Never
// destroyed: a request's thread may still read it while the process exits.
const std::vector<TableRows>& tables()
{
    static const std::vector<TableRows>& rows = *new std::vector<TableRows>{
        {&ConfigurationUtility::m_initMap, {{0, "NONE"}, {1, "FAST"}, {2, "FULL"}}, {{0, "NONE"}}},
        {&ConfigurationUtility::m_protectionMap, {{0, "NONE"}, {2, "TYPE2"}}, {{0, "NONE"}, {2, "TYPE2"}}},
        {&ConfigurationUtility::m_encryptionMap, {{0, "NONE"}, {1, "FDE"}}, {{0, "NONE"}}},
        {&ConfigurationUtility::m_readPolicyMap,
         {{0, "NO-READ-AHEAD"}, {4, "READ-AHEAD"}, {12, "READ-AHEAD"}},
         {{0, "NO-READ-AHEAD"}}},
        {&ConfigurationUtility::m_writePolicyMap,
         {{0, "WRITE-THRU"}, {1, "WRITE-BACK"}, {3, "FORCED-WRITE-BACK"}, {17, "FORCED-WRITE-BACK "}},
         {{0, "WRITE-THRU"}}},
        {&ConfigurationUtility::m_ioCachePolicyMap, {{0, "DIRECT-IO"}, {96, "CACHED-IO"}}, {{0, "DIRECT-IO"}}},
        {&ConfigurationUtility::m_diskCachePolicyMap,
         {{0, "UNCHANGED"}, {1, "ENABLED"}, {2, "DISABLED"}},
         {{2, "DISABLED"}}},
        {&ConfigurationUtility::m_accessPolicyMap,
         {{0, "READ-WRITE"}, {2, "READ-ONLY"}, {3, "BLOCKED"}, {15, "HIDDEN"}},
         {{0, "READ-WRITE"}}},
        {&ConfigurationUtility::m_clusterAccessMap, {{0, "SHARED"}, {1, "EXCLUSIVE"}}, {}},
        {&ConfigurationUtility::m_emulationMap,
         {{0, "DEFAULT"}, {1, "DISABLED"}, {2, "ENABLED"}, {3, "FORCED-4K"}},
         {}},
        {&ConfigurationUtility::m_powerSavingPolicyMap,
         {{0, "DEFAULT"}, {1, "AUTO"}, {2, "MAX"}, {4, "NO-CACHE"}, {8, "T10"}, {255, "NONE"}},
         {}},
        {&ConfigurationUtility::m_scsiUnmapMap, {{0, "ENABLED"}, {1, "DISABLED"}}, {}},
        {&ConfigurationUtility::m_writeSameUnmapMap, {{0, "ENABLED"}, {1, "DISABLED"}}, {}},
    };
    return rows;
}

unsigned char codeOf(const ConfigurationUtility::StringMap& map, const std::string& text) { return map.right.at(text); }

std::string textOf(const ConfigurationUtility::StringMap& map, unsigned char code) { return map.left.at(code); }

// Text to code where the empty text stands for a fixed code.
void toCode(const ConfigurationUtility::StringMap& map, unsigned char whenEmpty, unsigned char& code,
            const std::string& text)
{
    code = text.empty() ? whenEmpty : codeOf(map, text);
}

// One span-matrix rule: drive counts from `start` in steps of `step`, span
// depths 2 to 8 admitted by `admits`. The firmware takes no span of more
// than 32 drives, whatever the level.
template <typename Rule>
void populateMatrix(unsigned short maxDrives, unsigned int start, unsigned int step, Rule admits, json::Object& result,
                    bool (*skip)(unsigned int))
{
    constexpr unsigned int MIN_DEPTH = 2;
    constexpr unsigned int MAX_DEPTH = 8;
    constexpr unsigned int MAX_DRIVES_PER_SPAN = 32;
    json::Array allowed;
    json::Array depthsPerCount;
    for (unsigned int n = start; n <= maxDrives; n += step) {
        if (skip != nullptr && skip(n)) continue;
        json::Array depths;
        for (unsigned int d = MIN_DEPTH; d <= MAX_DEPTH; ++d)
            if (n / d <= MAX_DRIVES_PER_SPAN && admits(n, d)) depths.Insert(json::Number(d));
        if (depths.Empty()) continue;
        allowed.Insert(json::Number(n));
        depthsPerCount.Insert(depths);
    }
    result[keys::ALLOWD_PD_COUNT] = allowed;
    result[keys::SPAN_DEPTH_PER_PD_COUNT] = depthsPerCount;
}

bool oddPrime(unsigned int n)
{
    if (n % 2 == 0) return false;
    for (unsigned long long d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}

}  // namespace

ConfigurationUtility::ConfigurationUtility(std::string controllerKind)
    : m_initDefault(0),
      m_protectionDefault(0),
      m_encryptionDefault(0),
      m_readPolicyDefault(0),
      m_writePolicyDefault(0),
      m_ioCachePolicyDefault(0),
      m_diskCachePolicyDefault(2),
      m_accessPolicyDefault(0),
      m_scsiUnmapDefault(0),
      m_writeSameUnmapDefault(0)
{
    const bool reduced = controllerKind == IR_KIND;
    for (const TableRows& table : tables()) {
        StringMap& map = this->*table.map;
        for (const Pair& pair : reduced ? table.ir : table.full)
            map.insert(StringMap::value_type(pair.code, pair.text));
    }
}

ConfigurationUtility::~ConfigurationUtility() = default;

void ConfigurationUtility::convertInitStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_initMap, m_initDefault, code, text);
}

void ConfigurationUtility::convertProtectionStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_protectionMap, m_protectionDefault, code, text);
}

void ConfigurationUtility::convertEncryptionStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_encryptionMap, m_encryptionDefault, code, text);
}

void ConfigurationUtility::convertReadPolicyStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_readPolicyMap, NO_CODE, code, text);
}

void ConfigurationUtility::convertWritePolicyStringToNumber(unsigned char& code, std::string& text, bool exact)
{
    if (text.empty()) {
        code = NO_CODE;
        return;
    }
    std::string key = text;
    if (!exact && utils::StringHelper::compare_ignore_case(text, FORCED_WRITE_BACK)) key += " ";
    code = codeOf(m_writePolicyMap, key);
}

void ConfigurationUtility::convertIOCachePolicyStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_ioCachePolicyMap, NO_CODE, code, text);
}

void ConfigurationUtility::convertDiskCachePolicyStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_diskCachePolicyMap, NO_CODE, code, text);
}

void ConfigurationUtility::convertAccessPolicyStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_accessPolicyMap, m_accessPolicyDefault, code, text);
}

void ConfigurationUtility::convertClusterAccessStringToNumber(unsigned char& code, std::string& text)
{
    code = codeOf(m_clusterAccessMap, text);
}

void ConfigurationUtility::convertPowerSavingPolicyStringToNumber(unsigned char& code, std::string& text)
{
    toCode(m_powerSavingPolicyMap, NO_CODE, code, text);
}

void ConfigurationUtility::convertEmulationStringToNumber(unsigned char& code, std::string& text)
{
    code = codeOf(m_emulationMap, text);
}

void ConfigurationUtility::convertScsiUnmapSettingStringTONumber(unsigned char& code, std::string& text)
{
    toCode(m_scsiUnmapMap, m_scsiUnmapDefault, code, text);
}

void ConfigurationUtility::convertWriteSameUnmapSettingStringTONumber(unsigned char& code, std::string& text)
{
    toCode(m_writeSameUnmapMap, m_writeSameUnmapDefault, code, text);
}

void ConfigurationUtility::convertNumberToInitString(unsigned char code, std::string& text)
{
    text = textOf(m_initMap, code);
}

void ConfigurationUtility::convertNumberToProtectionString(unsigned char code, std::string& text)
{
    text = textOf(m_protectionMap, code);
}

void ConfigurationUtility::convertNumberToEncryptionString(unsigned char code, std::string& text)
{
    text = textOf(m_encryptionMap, code);
}

void ConfigurationUtility::convertNumberToReadPolicyString(unsigned char code, std::string& text)
{
    text = textOf(m_readPolicyMap, code);
}

void ConfigurationUtility::convertNumberToWritePolicyString(unsigned char code, std::string& text)
{
    text = textOf(m_writePolicyMap, code);
    utils::StringHelper::trim(text);
}

void ConfigurationUtility::convertNumberToIOCachePolicyString(unsigned char code, std::string& text)
{
    text = textOf(m_ioCachePolicyMap, code);
}

void ConfigurationUtility::convertNumberToDiskCachePolicyString(unsigned char code, std::string& text)
{
    text = textOf(m_diskCachePolicyMap, code);
}

void ConfigurationUtility::convertNumberToAccessPolicyString(unsigned char code, std::string& text)
{
    text = textOf(m_accessPolicyMap, code);
}

void ConfigurationUtility::convertNumberToClusterAccessString(unsigned char code, std::string& text)
{
    text = textOf(m_clusterAccessMap, code);
}

void ConfigurationUtility::convertNumberToEmulationString(unsigned char code, std::string& text)
{
    text = textOf(m_emulationMap, code);
}

void ConfigurationUtility::convertNumberToPowerSavingPolicyString(unsigned char code, std::string& text)
{
    text = textOf(m_powerSavingPolicyMap, code);
}

void ConfigurationUtility::convertNumberToScsiUnmapSettingString(unsigned char code, std::string& text)
{
    text = textOf(m_scsiUnmapMap, code);
}

void ConfigurationUtility::convertNumberToWriteSameUnmapSettingString(unsigned char code, std::string& text)
{
    text = textOf(m_writeSameUnmapMap, code);
}

unsigned int ConfigurationUtility::getInitStringMapLength() { return m_initMap.size(); }
unsigned int ConfigurationUtility::getProtectionStringMapLength() { return m_protectionMap.size(); }
unsigned int ConfigurationUtility::getEncryptionStringMapLength() { return m_encryptionMap.size(); }
unsigned int ConfigurationUtility::getReadPolicyStringMapLength() { return m_readPolicyMap.size(); }
unsigned int ConfigurationUtility::getWritePolicyStringMapLength() { return m_writePolicyMap.size(); }
unsigned int ConfigurationUtility::getIOCachePolicyStringMapLength() { return m_ioCachePolicyMap.size(); }
unsigned int ConfigurationUtility::getDiskCachePolicyStringMapLength() { return m_diskCachePolicyMap.size(); }
unsigned int ConfigurationUtility::getAccessPolicyStringMapLength() { return m_accessPolicyMap.size(); }
unsigned int ConfigurationUtility::getClusterAccessStringMapLength() { return m_clusterAccessMap.size(); }
unsigned int ConfigurationUtility::getEmulationStringMapLength() { return m_emulationMap.size(); }
unsigned int ConfigurationUtility::getPowerSavingPolicyStringMapLength() { return m_powerSavingPolicyMap.size(); }
unsigned int ConfigurationUtility::getScsiUnmapSettingStringMapLength() { return m_scsiUnmapMap.size(); }
unsigned int ConfigurationUtility::getWriteSameUnmapSettingStringMapLength() { return m_writeSameUnmapMap.size(); }

ConfigurationUtility::StringMap ConfigurationUtility::getPowerSavingPolicyStringMap() { return m_powerSavingPolicyMap; }

void ConfigurationUtility::convertNumberToStripSize(unsigned char code, unsigned short& size, std::string& unit,
                                                    bool binaryNames, unsigned short base)
{
    // Codes past 16 leave nothing in 16 bits.
    const unsigned long long kilobytes = code < 64 ? (1ULL << code) >> 1 : 0;
    utils::Conversion::convertStripeSize(static_cast<unsigned short>(kilobytes), size, unit, binaryNames, base);
}

void ConfigurationUtility::convertStripeNumToSizeInKb(unsigned char code, unsigned short& size, std::string& unit,
                                                      bool binaryNames)
{
    convertNumberToStripSize(code, size, unit, binaryNames, 2);
    if (size == 1) size = 1024;
}

int ConfigurationUtility::convertStripSizeToNumber(unsigned short& size, std::string& unit, unsigned short, bool flag,
                                                   unsigned short base)
{
    unsigned long long kilobytes = 0;
    utils::Conversion::convertSizeToKB(static_cast<double>(size), kilobytes, unit, flag, base);
    if (kilobytes == 0 || (kilobytes & (kilobytes - 1)) != 0) return 0;
    int code = 1;
    while (kilobytes > 1) {
        kilobytes >>= 1;
        ++code;
    }
    return code;
}

void ConfigurationUtility::getFreeTargetIds(const _QX_LD_CONFIG* configs, unsigned short count,
                                            std::vector<unsigned short>& ids, unsigned char limit)
{
    if (configs == nullptr) return;
    constexpr unsigned int NO_TARGET_ID = 255;
    long fromTop = static_cast<long>(limit) - 1;
    for (unsigned short i = 0; i < count; ++i) {
        const unsigned int targetId =
            static_cast<unsigned int>(records::get(configs[i].bytes, records::qx_ld_config::targetId));
        long slot;
        if (targetId <= limit || targetId == NO_TARGET_ID)
            slot = targetId;
        else
            slot = fromTop--;
        if (slot >= 0 && static_cast<std::size_t>(slot) < ids.size()) ids[slot] = TAKEN;
    }
}

bool ConfigurationUtility::isPrime(int n)
{
    for (long long d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}

void ConfigurationUtility::populateRaid00Matrix(unsigned short maxDrives, json::Object& result)
{
    populateMatrix(
        maxDrives, 2, 1, [](unsigned int n, unsigned int d) { return d <= n && n % d == 0; }, result, nullptr);
}

void ConfigurationUtility::populateRaid10Matrix(unsigned short maxDrives, json::Object& result)
{
    populateMatrix(
        maxDrives, 4, 2, [](unsigned int n, unsigned int d) { return n / d > 1 && (n / d) % 2 == 0 && n % d == 0; },
        result, nullptr);
}

void ConfigurationUtility::populateRaid1E0Matrix(unsigned short maxDrives, json::Object& result)
{
    populateMatrix(
        maxDrives, 8, 4, [](unsigned int n, unsigned int d) { return n / d > 3 && n % d == 0; }, result, nullptr);
}

void ConfigurationUtility::populateRaid50Matrix(unsigned short maxDrives, json::Object& result)
{
    populateMatrix(
        maxDrives, 6, 1, [](unsigned int n, unsigned int d) { return n / d > 2 && n % d == 0; }, result, oddPrime);
}

void ConfigurationUtility::populateRaid60Matrix(unsigned short maxDrives, json::Object& result)
{
    populateRaid50Matrix(maxDrives, result);
}

void ConfigurationUtility::populateRaid60Matrix(unsigned short maxDrives, json::Object& result,
                                                unsigned char minPerSpan)
{
    // At least two spans of the fewest drives a RAID 6 span takes.
    populateMatrix(
        maxDrives, std::max(2u * minPerSpan, 2u), 1,
        [minPerSpan](unsigned int n, unsigned int d) { return n / d >= minPerSpan && n % d == 0; }, result, oddPrime);
}

void ConfigurationUtility::wrapSpanMatrix(const json::Object& matrix, json::Array& result)
{
    const json::Array& allowed = matrix[keys::ALLOWD_PD_COUNT];
    const json::Array& depths = matrix[keys::SPAN_DEPTH_PER_PD_COUNT];
    for (std::size_t i = 0; i < allowed.Size(); ++i) {
        json::Object row;
        row[keys::COUNT] = allowed[i];
        row[keys::POSSIBLE_SPAN_COUNT] = i < depths.Size() ? depths[i] : json::UnknownElement(json::Array());
        result.Insert(row);
    }
}

void ConfigurationUtility::filterOutConfiguredDrives(json::Object drives, json::Array& result)
{
    json::Array& values = drives[keys::VALUE_S];
    for (const json::UnknownElement& drive : values) {
        // Read through a copy: missing members would otherwise appear in
        // the drive that goes into the answer.
        json::UnknownElement probe = drive;
        json::String& state = probe[keys::PHYSICAL_DEVICE][keys::PROPERTIES][keys::STATE];
        json::Boolean& foreign = probe[keys::PROPERTIES][keys::IS_FOREIGN];
        if (state.Value() == keys::STATE_UNCONFIGURED_GOOD && !foreign.Value()) result.Insert(drive);
    }
}

}  // namespace plugins
