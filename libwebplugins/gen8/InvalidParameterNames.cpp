// The name of the value a DCMD rejected as an invalid parameter. The
// firmware reports an offset and a location byte: bit 0 says whether the
// offset counts bits or bytes, bits 1 to 7 name the place (mailbox byte c
// for c below 32, data buffer c - 32 above). Each DCMD that can be refused
// this way has a mapper that names the field at that place from the
// firmware structure's field map, or describes the rejected mailbox value;
// every mapper appends exactly one text.
//
// A flag byte's bits are named by their masks. A name whose mask holds
// several bits (a multi-bit field) is given when the reported bit lies in
// its mask and no single-bit name matches it. The offsets 9 to 11 of a
// buffer's first field map fall inside the 4-byte reference at 8; they are
// named by the reference's own field that holds them.

#include <algorithm>

#include "libctlstore/Opcodes.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/FirmwareFailuresParser.h"

namespace plugins {

using records::get;
using namespace failure_words;
namespace place = records::vx8_status_block::invalid_parameter;

namespace {

typedef __OFFSET_VARNAME_MAPS Row;

const Row ArrayHeaderMap[] = {
    {0, "Info"}, {2, "AvailableNumberOfElements"}, {4, "NumberOfArrayElements"}, {6, "SizeOfEachElementInBytes"},
    {0, ""}};
const Row SizeHeaderMap[] = {{0, "Info"}, {2, "Reserved"}, {4, "AvailableSizeInBytes"}, {0, ""}};
const Row PdRefMap[] = {{0, "PersistentId"}, {2, "SeqNum"}, {0, ""}};
const Row RefMap[] = {{0, "Reserved"}, {2, "SeqNum"}, {0, ""}};
const Row IndexRefMap[] = {{0, "Index"}, {2, "Reserved"}, {0, ""}};
const Row RefListMap[] = {{0, "ArrayHeader"}, {8, "RefArray"}, {0, ""}};
const Row SpareListMap[] = {{0, "ArrayHeader"}, {8, "SpareMapArray"}, {0, ""}};
const Row SpareRecordMap[] = {{8, "PdRef"}, {12, "SpareType"}, {14, "Pad"}, {0, ""}};
const Row BitmapMap[] = {{0, "NumberOfValidBits"}, {2, "Pad"}, {4, "W"}, {0, ""}};
const Row KeyStringMap[] = {{0, "Length"}, {2, "KeyString"}, {0, ""}};
const Row LockKeyMap[] = {{0, "LockKeyBinding"}, {1, "IsPortable"}, {2, "Pad"}, {8, "Key"}, {0, ""}};
const Row ArrayRecordMap[] = {
    {8, "Ref"}, {12, "StripSize"}, {13, "State"}, {14, "UserDataBlockSize"}, {16, "SizeInBlocksPerAu"}, {0, ""}};
const Row ArrayPdRecordMap[] = {{0, "ArrayRef"}, {4, "PdRef"},   {8, "EnclPersistentId"}, {10, "Slot"},
                                {12, "PdState"}, {14, "Pad"},    {0, ""}};
const Row SpanRecordMap[] = {{0, "Header"},           {8, "Ref"},   {12, "Pad"}, {13, "PositionInArray"},
                             {14, "UserDataBlockSize"}, {16, "SizeInBlocks"}, {0, ""}};
const Row LdPropertiesMap[] = {{0, "Header"},      {8, "Ref"},              {12, "Name"},  {28, "CachePolicy"},
                               {29, "DiskCachePolicy"}, {30, "PsPolicy"}, {31, "NoBGI"}, {32, "Pad"},
                               {0, ""}};
const Row LdParametersMap[] = {
    {0, "Header"},         {8, "Ref"},           {12, "PRL"},          {13, "RLQ"},
    {14, "SRL"},           {15, "StripSize"},    {16, "StartBlock"},   {24, "NumBlocks"},
    {32, "NumDrivesPerSpan"}, {34, "SpanDepth"}, {35, "State"},        {36, "EncryptionType"},
    {37, "PowerSavingOptions"}, {38, "PiType"},  {39, "CurrentCachePolicy"}, {40, "CurrentPSPolicy"},
    {44, "Status"},        {48, "Characteristics"}, {68, "Reserved"},  {0, ""}};
const Row CtrlPropertiesMap[] = {
    {0, "Header"},
    {8, "Ref"},
    {12, "Flags"},
    {26, "SmartPollIntervalInternal"},
    {24, "SmartPollIntervalExternal"},
    {28, "RebuildRate"},
    {29, "PatrolReadRate"},
    {30, "BgiRate"},
    {31, "CcRate"},
    {32, "OceRate"},
    {33, "CoercionMode"},
    {34, "EccBucketLeakRate"},
    {36, "EccBucketSize"},
    {37, "rebuildOperatingMode"},
    {38, "SpinDownTimeInMinutes"},
    {40, "SpinupDriveCount"},
    {41, "SpinupDelay"},
    {42, "SpinupEnclDriveCount"},
    {43, "SpinupEnclDelay"},
    {44, "StripSize"},
    {45, "DiskCachePolicy"},
    {46, "CachePolicy"},
    {47, "CacheBypassIOSize"},
    {48, "CacheBypassMode"},
    {49, "Pad"},
    {60, "StripSize"},
    {61, "DiskCachePolicy"},
    {62, "CachePolicy"},
    {63, "CacheBypassIOSize"},
    {64, "CacheBypassMode"},
    {65, "Pad"},
    {76, "StripSize"},
    {77, "DiskCachePolicy"},
    {78, "CachePolicy"},
    {79, "CacheBypassIOSize"},
    {80, "CacheBypassMode"},
    {81, "Pad"},
    {92, "PdDegradedMedia"},
    {93, "BootMode"},
    {94, "Name"},
    {0, ""}};
const Row PatrolReadPropertiesMap[] = {{0, "Header"}, {8, "Ref"},       {12, "OpMode"},   {13, "Options"},
                                       {14, "MaxPD"}, {16, "NextExec"}, {24, "ExecFreq"}, {28, "ClearFreq"},
                                       {0, ""}};
const Row CcSchedulePropertiesMap[] = {{0, "Header"}, {8, "Ref"},       {12, "OpMode"},   {13, "Pad"},
                                       {14, "MaxLD"}, {16, "NextExec"}, {24, "ExecFreq"}, {28, "ClearFreq"},
                                       {0, ""}};
const Row OceMap[] = {{0, "Header"}, {8, "Ref"}, {13, "PercentExpansion"}, {14, "Pad"}, {0, ""}};
const Row AutoCfgMap[] = {
    {0, "Header"}, {8, "Ref"}, {12, "PrimaryAutoCfgOption"}, {16, "SecondaryAutoCfgOption"}, {0, ""}};
const Row AutoCfgImmMap[] = {{0, "Header"}, {8, "Ref"}, {12, "ImmediateAutoCfgOption"}, {0, ""}};

// Names by value or by bit mask.
struct Named {
    std::uint32_t value;
    const char* name;
};

const Named DriveStateNames[] = {
    {1, "PD state unconfigured good"}, {2, "PD state unconfigured bad"}, {3, "PD state hot spare"},
    {4, "PD state offline"},           {5, "PD state failed"},           {0x0100, "PD state depopulation"},
    {0x1000, "PD state rebuild"},      {0x2000, "PD state online"},      {0x4000, "PD state copyback"},
};
const Named QueryTypeNames[] = {
    {0x40, "Query type list"}, {0x41, "Query type state"}, {0x42, "Query type expose to host"},
    {0x43, "Query type pinned"}};
const Named SpareFlagNames[] = {{1, "IsDedicated"}, {2, "IsEnclAffinity"}};
const Named ControllerFlagNames[] = {
    {0x1, "Auto Rebuild"},
    {0x2, "Missing energy-pack or missing hardware"},
    {0x4, "For expose enclosure devices"},
    {0x8, "For tracking of bad PDs across reboot for raid PDs"},
    {0x10, "For tracking of bad adv-host PDs across reboot"},
    {0x20, "For abort CC on detecting an inconsistency"},
    {0x40, "CopyBack"},
    {0x80, "SMARTer on HDD "},
    {0x100, "SMARTer on SSD"},
    {0x200, "For correct media errors during patrol read"},
    {0x400, "For native command queuing for PD(s)"},
    {0x800, "For SSD Patrol Read"},
    {0x1000, "For spin down unconfigured PD(s)"},
    {0x2000, "For automatic online controller resets"},
    {0x4000, "For all online controller resets"},
    {0x8000, "For allow controller to boot with pinned cache"},
    {0x10000, "For spin down hot spares"},
    {0x20000, "For PD activity LED to toggled for LOCATE"},
    {0x40000, "For use global spares for Emergency"},
    {0x80000, "For use unconfigured good PD(s) for Emergency"},
    {0x100000, "For Use Emergency spares for SMARTer"},
    {0x200000, "For fail a PD that's reached SMART failure threshold"},
    {0x400000, "For AdvHostPDs management"},
    {0x800000, "For SES VPD association type in multiPath configuration"},
    {0x1000000, "For SCSI Unmap"},
    {0x2000000, "For SCSI WRITE_SAME with UNMAP bit set"},
};
const Named DegradedMediaNames[] = {{0x4, "For corrective action based on SMARTer"},
                                    {48, "For PD degraded media threshold error"},
                                    {3, "For PD degraded media detection type"}};
const Named LdPropertyFlagNames[] = {
    {0x1, "UnmapEnabled"}, {0x2, "WsUnmapEnabled"}, {0x4, "AtomicWriteT10Enabled"},
    {36, "CacheBypassIOSize"}, {1920, "CacheBypassMode"}};
// The multi-bit fields of a header's "Info".
const Named HeaderInfoNames[] = {{7, "Type"}, {56, "Status"}};

template <std::size_t N>
const char* valueName(const Named (&names)[N], std::uint32_t value)
{
    for (const Named& n : names)
        if (n.value == value) return n.name;
    return nullptr;
}

// The name of bit `bit` of a flag field: its single-bit name, else the
// multi-bit field that holds it.
template <std::size_t N>
const char* bitName(const Named (&names)[N], std::uint32_t bit)
{
    if (bit >= 32) return nullptr;
    const std::uint32_t mask = 1u << bit;
    if (const char* single = valueName(names, mask)) return single;
    for (const Named& n : names)
        if ((n.value & (n.value - 1)) != 0 && (n.value & mask) != 0) return n.name;
    return nullptr;
}

bool isEnd(const Row& row) { return row.offset == 0 && row.name[0] == '\0'; }

// The offset of the row that holds byte x of a map (the last row at or
// below it), or false when no row lies at or below x.
bool holdingRow(const Row* map, std::uint32_t x, std::uint32_t& offset)
{
    bool found = false;
    for (const Row* row = map; !isEnd(*row); ++row)
        if (row->offset <= x && (!found || row->offset > offset)) {
            offset = row->offset;
            found = true;
        }
    return found;
}

// What the invalid-parameter detail names.
struct Place {
    std::uint32_t offset;   // o
    bool bits;              // the offset counts bits
    std::uint32_t code;     // c: mailbox byte c, or buffer c - 32
    const unsigned char* frame;

    bool mailbox(std::uint32_t byte) const { return code == byte; }
    bool buffer(std::uint32_t n) const { return code == 32 + n; }
    std::uint8_t mailboxByte0() const { return frame == nullptr ? 0 : frame[16]; }
    std::uint16_t mailboxWord4() const { return frame == nullptr ? 0 : std::uint16_t(frame[20] | (frame[21] << 8)); }
};

Place placeOf(const __ERROR_PARAMS* error)
{
    const std::uint32_t location = std::uint32_t(get(error->status, place::location));
    return {std::uint32_t(get(error->status, place::offset)), (location & 1) != 0, location >> 1,
            FirmwareFailuresParser::dcmdFrame(error)};
}

// The element count that the command layer recorded for a data buffer.
std::uint32_t elementCount(const __ERROR_PARAMS* error, std::uint32_t word)
{
    return std::uint32_t(error->requestWords[word] & 0xFFFFFFFF);
}

void finish(json::Array& texts, const std::string& description, const char* prefix = "Invalid parameter: ")
{
    append(texts, description.empty() ? std::string("Invalid parameter") : prefix + description);
}

}  // namespace

// ------------------------------------------------------------ shared steps

void FirmwareFailuresParser::GetUnitLocationString(__ERROR_PARAMS* error, std::uint32_t& index, std::string& unit,
                                                   std::string& location)
{
    const std::uint32_t byte = std::uint32_t(get(error->status, place::location));
    unit = (byte & 1) != 0 ? "bit(s)" : "byte(s)";
    index = byte >> 1;
    if (byte > 63) {
        location = "buffer";
        index -= 32;
    } else {
        location = "mbox";
    }
}

bool FirmwareFailuresParser::GetElementDescription(const __OFFSET_VARNAME_MAPS* map, std::uint32_t offset,
                                                   std::string& text)
{
    const Row* row = map;
    for (; !isEnd(*row); ++row) {
        if (row->offset == offset) {
            if (text.size() > 1) text += "; ";
            text += row->name;
            return true;
        }
    }
    if (row != map && text.find("; not found") == std::string::npos) {
        if (text.size() > 1) text += "; ";
        text += "not found";
    }
    return false;
}

void FirmwareFailuresParser::GetNearestOffset(__ERROR_PARAMS* error, const __OFFSET_VARNAME_MAPS* map,
                                              std::uint32_t offset, std::uint32_t& nearest, std::uint16_t& bitOffset)
{
    if ((get(error->status, place::location) & 1) == 0) {
        nearest = offset;
        bitOffset = 0;
        return;
    }
    nearest = 0;
    // No row lies above the map's last offset, so the search starts there
    // at most: a wild offset from the firmware costs no more than a small one.
    std::uint32_t highest = 0;
    for (const Row* row = map; !isEnd(*row); ++row) highest = std::max(highest, row->offset);
    for (std::uint32_t n = std::min(offset / 8, highest); n >= 1; --n) {
        std::string scratch;
        if (GetElementDescription(map, n, scratch)) {
            nearest = n;
            break;
        }
    }
    bitOffset = std::uint16_t(offset - 8 * nearest);
}

void FirmwareFailuresParser::GetElementNameForHeader(__ERROR_PARAMS* error, const __OFFSET_VARNAME_MAPS* map,
                                                     std::string& text)
{
    std::string name;
    std::uint32_t nearest = 0;
    std::uint16_t bit = 0;
    GetNearestOffset(error, map, std::uint32_t(get(error->status, place::offset)), nearest, bit);
    GetElementDescription(map, nearest, name);
    // The reported bit of a header's first field names its part of it.
    if (name == "Info" && placeOf(error).bits)
        if (const char* part = bitName(HeaderInfoNames, bit)) name += part;
    text += name;
}

// ------------------------------------------------------------ the mappers

namespace {

// The mappers' common steps over the text being built.
struct Description {
    FirmwareFailuresParser& parser;
    __ERROR_PARAMS* error;
    Place at;
    std::string text;

    void name(const Row* map, std::uint32_t x) { FirmwareFailuresParser::GetElementDescription(map, x, text); }
    void nearest(const Row* map, std::uint32_t& n, std::uint16_t& b)
    {
        parser.GetNearestOffset(error, map, at.offset, n, b);
    }
    void header(const Row* map) { parser.GetElementNameForHeader(error, map, text); }
    void elements(const Row* map, std::uint32_t size, std::uint32_t word)
    {
        const std::uint64_t count = elementCount(error, word);
        if (at.offset < std::uint64_t(size) * count) name(map, at.offset % size);
    }
    template <std::size_t N>
    void flag(const Named (&names)[N], std::uint32_t bit)
    {
        if (const char* n = bitName(names, bit)) text += n;
    }
    // A byte of the reference at 8, named by the reference's field that
    // holds it.
    void insideReference(const Row* referenceMap, std::uint32_t n)
    {
        std::uint32_t row = 0;
        if (holdingRow(referenceMap, n - 8, row))
            name(referenceMap, row);
        else
            name(referenceMap, n - 8);
    }
    void literal(const char* words) { text += words; }
    void nearestName(const Row* map)
    {
        std::uint32_t n = 0;
        std::uint16_t b = 0;
        nearest(map, n, b);
        name(map, n);
    }
};

}  // namespace

#define DESCRIPTION Description d{*this, error, placeOf(error), std::string()}

void FirmwareFailuresParser::InvParamNameForImportForeignConfig(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    d.literal(d.at.mailbox(0) ? "SeqNum" : "Invalid parameter");
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSetDriveState(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0)) {
        d.nearestName(PdRefMap);
    } else if (d.at.mailbox(4)) {
        if (const char* state = valueName(DriveStateNames, d.at.mailboxWord4())) d.literal(state);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForLdQueryList(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0)) {
        if (const char* query = valueName(QueryTypeNames, d.at.mailboxByte0())) d.literal(query);
    } else if (d.at.mailbox(4)) {
        d.literal("Query type");
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForDeleteLd(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0))
        d.nearestName(PdRefMap);
    else if (d.at.mailbox(4))
        d.literal("Option purge the cache before deleting logical PD");
    else
        d.literal("Invalid parameter");
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSuspendResumePdOps(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0))
        d.nearestName(PdRefMap);
    else if (d.at.mailbox(4))
        d.literal("PD operation");
    else
        d.literal("Invalid parameter");
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSetCtrPersonality(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0)) {
        d.name(RefMap, 0);
    } else if (d.at.mailbox(4)) {
        const std::uint16_t personality = d.at.mailboxWord4();
        d.literal(personality == 0 ? "Personality EHBA" : personality == 2 ? "Personality RAID" : "Personality ID");
    } else if (d.at.mailbox(6)) {
        d.literal("Force personality change option");
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSpanListGet(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0))
        d.literal("Raid Level");
    else if (d.at.code >= 1 && d.at.code <= 3)
        d.literal("Total PD count");
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForCfgMakeSpare(__ERROR_PARAMS* error, json::Array& texts)
{
    utils::formatted_log_t(EVERYTHING, "FirmwareFailuresParser::InvParamNameForCfgMakeSpare Entry");
    DESCRIPTION;
    if (d.at.mailbox(0)) {
        const std::uint8_t request = d.at.mailboxByte0();
        if (request == 1)
            d.literal("Validation of the PD to be used as a spare");
        else if (request == 0)
            d.literal("Make spare");
        else
            d.text += "Wrong value " + dec(request) + " for mbox";
    } else if (d.at.buffer(1)) {
        std::uint32_t n = 0;
        std::uint16_t b = 0;
        d.nearest(SpareRecordMap, n, b);
        if (n <= 3)
            d.name(PdRefMap, n);
        else
            d.flag(SpareFlagNames, b);
    } else if (d.at.buffer(2)) {
        if (d.at.offset <= 7)
            d.header(ArrayHeaderMap);
        else
            d.elements(SpareListMap, 8, 3);
    } else {
        d.literal("Invalid parameter");
    }
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::InvParamNameForCfgMakeSpare Exit with errorMessage %1%") %
        d.text;
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForCfgAdd(__ERROR_PARAMS* error, json::Array& texts)
{
    struct BufferMap {
        const Row* map;
        std::uint32_t limit;
    };
    static const BufferMap buffers[] = {{ArrayRecordMap, 31}, {ArrayPdRecordMap, 15}, {SpanRecordMap, 23},
                                        {LdPropertiesMap, 39}, {LdParametersMap, 71}, {nullptr, 0},
                                        {SpareRecordMap, 15},  {nullptr, 0}};
    DESCRIPTION;
    if (d.at.code >= 33 && d.at.code <= 40) {
        const BufferMap& buffer = buffers[d.at.code - 33];
        if (d.at.offset <= 7)
            d.header(ArrayHeaderMap);
        else if (buffer.map != nullptr && d.at.offset <= buffer.limit)
            d.name(buffer.map, d.at.offset);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSetCtrlProp(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    std::uint32_t n = 0;
    std::uint16_t b = 0;
    d.nearest(CtrlPropertiesMap, n, b);
    if (d.at.buffer(1)) {
        if (n <= 7) {
            d.header(ArrayHeaderMap);
        } else if (n >= 9 && n <= 11) {
            d.insideReference(RefMap, n);
        } else {
            d.name(CtrlPropertiesMap, n);
            if (n == 12) d.flag(ControllerFlagNames, b);
            if (n == 92) d.flag(DegradedMediaNames, b);
        }
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSetPrProp(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    std::uint32_t n = 0;
    std::uint16_t b = 0;
    d.nearest(PatrolReadPropertiesMap, n, b);
    if (d.at.buffer(1)) {
        if (n <= 7)
            d.header(ArrayHeaderMap);
        else if (n >= 9 && n <= 11)
            d.insideReference(RefMap, n);
        else
            d.name(PatrolReadPropertiesMap, n);
    } else if (d.at.buffer(2)) {
        if (n <= 7)
            d.name(BitmapMap, n);
        else
            d.elements(BitmapMap, 4, 3);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSetCcProp(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    std::uint32_t n = 0;
    std::uint16_t b = 0;
    d.nearest(CcSchedulePropertiesMap, n, b);
    if (d.at.buffer(1)) {
        if (n <= 7)
            d.header(SizeHeaderMap);
        else if (n >= 9 && n <= 11)
            d.insideReference(RefMap, n);
        else
            d.name(CcSchedulePropertiesMap, n);
    } else if (d.at.buffer(2)) {
        if (n <= 7)
            d.name(BitmapMap, n);
        else
            d.elements(BitmapMap, 4, 3);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForSetLdProp(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    std::uint32_t n = 0;
    std::uint16_t b = 0;
    d.nearest(LdPropertiesMap, n, b);
    if (d.at.mailbox(0)) {
        d.literal("Invalid targetID");
    } else if (d.at.buffer(1)) {
        if (n <= 7) {
            d.header(SizeHeaderMap);
        } else if (n >= 9 && n <= 11) {
            d.insideReference(IndexRefMap, n);
        } else {
            d.name(LdPropertiesMap, n);
            if (n == 35) d.flag(LdPropertyFlagNames, b);
        }
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForStartOce(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    std::uint32_t n = 0;
    std::uint16_t b = 0;
    if (d.at.buffer(1)) {
        d.nearest(OceMap, n, b);
        if (n <= 7)
            d.header(ArrayHeaderMap);
        else if (n >= 9 && n <= 11)
            d.insideReference(IndexRefMap, n);
        else
            d.name(OceMap, n);
    } else if (d.at.buffer(2)) {
        d.nearest(RefListMap, n, b);
        if (n <= 7)
            d.name(ArrayHeaderMap, n);
        else
            d.elements(RefMap, 4, 3);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForClearPinnedCache(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.buffer(1)) {
        std::uint32_t n = 0;
        std::uint16_t b = 0;
        d.nearest(RefListMap, n, b);
        if (n <= 7)
            d.header(ArrayHeaderMap);
        else
            d.elements(IndexRefMap, 4, 2);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForApplyPdLockKey(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    const std::uint32_t o = d.at.offset;
    if (d.at.buffer(1)) {
        std::uint32_t n = 0;
        std::uint16_t b = 0;
        d.nearest(RefListMap, n, b);
        if (n <= 7)
            d.header(ArrayHeaderMap);
        else
            d.elements(PdRefMap, 4, 2);
    } else if (d.at.buffer(2) || d.at.buffer(3)) {
        if (o <= 7)
            d.header(SizeHeaderMap);
        else if (o >= 9 && o <= 519)
            d.name(KeyStringMap, o - 8);
        else if (o >= 521 && o <= 1039)
            d.name(LockKeyMap, o - 520);
    } else {
        d.literal("Invalid parameter");
    }
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForApplyCtrlSecretKey(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0))
        d.name(RefMap, 0);
    else if (d.at.buffer(1))
        d.header(KeyStringMap);
    else
        d.literal("Invalid parameter");
    finish(texts, d.text);
}

void FirmwareFailuresParser::InvParamNameForAutoCfgSet(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0))
        d.literal("Autoconfig Defaults");
    else if (d.at.buffer(1))
        d.header(AutoCfgMap);
    finish(texts, d.text, "Invalid parameter  ");
}

void FirmwareFailuresParser::InvParamNameForAutoCfgSetImm(__ERROR_PARAMS* error, json::Array& texts)
{
    DESCRIPTION;
    if (d.at.mailbox(0))
        d.literal("Autoconfig Defaults");
    else if (d.at.buffer(1))
        d.header(AutoCfgImmMap);
    finish(texts, d.text, "Invalid parameter  ");
}

#undef DESCRIPTION

// ------------------------------------------------------------ by opcode

FirmwareFailuresParser::NameMapper FirmwareFailuresParser::invalidParameterMapper(std::uint32_t opcode,
                                                                                  std::uint8_t mailboxByte0)
{
    struct OpcodeMapper {
        std::uint32_t opcode;
        NameMapper mapper;
    };
    typedef FirmwareFailuresParser P;
    namespace op = opcodes::gen8;
    static const OpcodeMapper mappers[] = {
        {op::SET_LD_PROPS, &P::InvParamNameForSetLdProp},
        {op::SET_CTRL_PROPS, &P::InvParamNameForSetCtrlProp},
        {op::SET_PATROL_READ_PROPS, &P::InvParamNameForSetPrProp},
        {op::SET_CC_SCHEDULE_PROPS, &P::InvParamNameForSetCcProp},
        {op::APPLY_CTRL_SECRET_KEY, &P::InvParamNameForApplyCtrlSecretKey},
        {op::SET_CTRL_PERSONALITY_INFO, &P::InvParamNameForSetCtrPersonality},
        {op::SET_PD_STATE, &P::InvParamNameForSetDriveState},
        {op::SUSPEND_PD_OPS, &P::InvParamNameForSuspendResumePdOps},
        {op::RESUME_PD_OPS, &P::InvParamNameForSuspendResumePdOps},
        {op::APPLY_PD_LOCK_KEY, &P::InvParamNameForApplyPdLockKey},
        {op::START_LD_OCE, &P::InvParamNameForStartOce},
        {op::DELETE_LD, &P::InvParamNameForDeleteLd},
        {op::DISCARD_PINNED_CACHE, &P::InvParamNameForClearPinnedCache},
        {op::ADD_CONFIG_DATA, &P::InvParamNameForCfgAdd},
        {op::ASSIGN_SPARE_DRIVE, &P::InvParamNameForCfgMakeSpare},
        {op::GET_CONFIG_SPAN_LIST, &P::InvParamNameForSpanListGet},
        {op::SET_AUTO_CONFIG_PROPS, &P::InvParamNameForAutoCfgSet},
        {op::SET_AUTO_CONFIG_PROPS_DEFAULT, &P::InvParamNameForAutoCfgSetImm},
        {op::IMPORT_FOREIGN_CONFIG, &P::InvParamNameForImportForeignConfig},
    };
    // The query-list opcode carries the query kind in mailbox byte 0.
    if (opcode == op::GET_QUERY_LIST)
        return mailboxByte0 == 0x40 ? &P::InvParamNameForLdQueryList : &P::InvParamNameForSetLdProp;
    for (const OpcodeMapper& row : mappers)
        if (row.opcode == opcode) return row.mapper;
    return nullptr;
}

}  // namespace plugins
