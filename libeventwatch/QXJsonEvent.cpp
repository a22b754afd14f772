// The older-generation event decoder: the argument types as rows of
// {elements, parameters} over the argument layouts, the types with logic
// of their own, and the drive texts and details they share.

#include "libeventwatch/QXJsonEvent.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

namespace JC = constants::JsonConstants;
namespace L = records::qx_evt_arg_layouts;
using records::Field;

namespace {

// Server ids go into in-process paths in lower case, as routes match them.
std::string lowerCased(std::string text)
{
    // The text arrives by value, so the in-place change touches a copy and the caller's server id
    // keeps its case.
    utils::StringHelper::to_lower(text);
    return text;
}

// This spelling and the two below go into the "type" of elements for particular argument types,
// for example 44 and 45 here, 48 and 51 for the next, 39 and 40 for the virtual drive. They differ
// from the JsonConstants types that other rows use, so merging them would change the JSON of those
// events.
const char* const PHYSICAL_DEVICE_UNDERSCORE = "PHYSICAL_DEVICE";
const char* const PHYSICAL_DEVICES_TYPE = "PHYSICAL-DEVICES";
const char* const VIRTUAL_DRIVE_UNDERSCORE = "VIRTUAL_DRIVE";
// Replaces the drive's own type when the element's path points at a running operation instead of
// the drive itself.
const char* const TYPE_OPERATION = "OPERATION";
// Compared for an exact match with the generation name that getControllerGenName writes; the
// result picks the location format in getPDString.
const char* const QX_CONTROLLER = "QX";
// Session text for the controller, drive and enclosure status reads; the OEM information and
// connector reads pass SESSION_ZERO instead.
const char* const SESSION_UNKNOWN = "unknown";
const char* const SESSION_ZERO = "0";
// Serves two ends: getPDString compares a drive's device type with it, and deviceTypeCode returns
// it as a parameter value.
const std::uint8_t SCSI_ENCLOSURE_DEVICE = 13;
// An event with this locale is treated as being about an enclosure even when its device id and
// enclosure index differ.
const std::uint16_t LOCALE_ENCLOSURE = 4;
const std::uint8_t OEM_HOST_SLOT = 3;

// Sense keys (ASC × 256 + ASCQ) to the numbers of their texts: runs of
// consecutive keys with consecutive numbers.
struct SenseRun {
    // Both ends belong to the run, so a single key is written with first equal to last.
    std::uint16_t first;
    std::uint16_t last;
    // The number of the first key. In SENSE_RUNS a later key adds its distance from first: key
    // 0x0407 in {0x0405, 0x0408, 194} gives 194 + 2 = 196. In SENSE_RANGES the whole range gives
    // this number unchanged.
    std::uint16_t number;
};
// Runs split wherever the numbers stop rising by one: 0x3B01 is 127 but 0x3B02 is 126, so each has
// a row. A run may cross into the next ASC, as 0x5DFF to 0x5E04 does, where 0x5E00 gives 264. Keys
// in no row, such as 0x3801, give 0. Rows must not overlap, since the first match wins.
const SenseRun SENSE_RUNS[] = {
    {0x0000, 0x0006, 1}, {0x0011, 0x0015, 8}, {0x0016, 0x0017, 192}, {0x0100, 0x0100, 13}, {0x0200, 0x0200, 14},
    {0x0300, 0x0302, 15}, {0x0400, 0x0404, 18}, {0x0405, 0x0408, 194}, {0x0409, 0x0409, 321},
    {0x0500, 0x0500, 23}, {0x0600, 0x0600, 24}, {0x0700, 0x0700, 25}, {0x0800, 0x0802, 26}, {0x0803, 0x0803, 198},
    {0x0804, 0x0804, 322}, {0x0900, 0x0903, 29}, {0x0904, 0x0904, 199}, {0x0A00, 0x0A00, 33},
    {0x0B00, 0x0B02, 200}, {0x0C00, 0x0C02, 34}, {0x0C03, 0x0C0A, 203}, {0x1000, 0x1000, 37},
    {0x1100, 0x110C, 38}, {0x110D, 0x1111, 211}, {0x1200, 0x1200, 51}, {0x1300, 0x1300, 52}, {0x1400, 0x1404, 53},
    {0x1405, 0x1406, 216}, {0x1500, 0x1502, 58}, {0x1600, 0x1600, 61}, {0x1601, 0x1604, 218},
    {0x1700, 0x1708, 62}, {0x1709, 0x1709, 222}, {0x1800, 0x1806, 71}, {0x1807, 0x1807, 223},
    {0x1900, 0x1903, 78}, {0x1A00, 0x1A00, 82}, {0x1B00, 0x1B00, 83}, {0x1C00, 0x1C02, 84}, {0x1D00, 0x1D00, 87},
    {0x1E00, 0x1E00, 88}, {0x1F00, 0x1F00, 224}, {0x2000, 0x2000, 89}, {0x2100, 0x2101, 90}, {0x2200, 0x2200, 92},
    {0x2400, 0x2400, 93}, {0x2401, 0x2401, 323}, {0x2500, 0x2500, 94}, {0x2600, 0x2603, 95},
    {0x2604, 0x2604, 225}, {0x2605, 0x260D, 324}, {0x2700, 0x2700, 99}, {0x2701, 0x2705, 226},
    {0x2800, 0x2801, 100}, {0x2900, 0x2900, 102}, {0x2901, 0x2904, 231}, {0x2905, 0x2906, 333},
    {0x2A00, 0x2A02, 103}, {0x2A03, 0x2A03, 235}, {0x2A04, 0x2A05, 335}, {0x2B00, 0x2B00, 106},
    {0x2C00, 0x2C02, 107}, {0x2C03, 0x2C04, 236}, {0x2C05, 0x2C05, 337}, {0x2D00, 0x2D00, 110},
    {0x2E00, 0x2E05, 338}, {0x2F00, 0x2F00, 111}, {0x3000, 0x3003, 112}, {0x3004, 0x3009, 238},
    {0x3100, 0x3101, 116}, {0x3200, 0x3201, 118}, {0x3300, 0x3300, 120}, {0x3400, 0x3400, 244},
    {0x3500, 0x3504, 245}, {0x3600, 0x3600, 121}, {0x3700, 0x3700, 122}, {0x3800, 0x3800, 344},
    {0x3802, 0x3802, 345}, {0x3804, 0x3804, 346}, {0x3806, 0x3806, 347}, {0x3900, 0x3900, 123},
    {0x3A00, 0x3A00, 124}, {0x3A01, 0x3A02, 250}, {0x3A03, 0x3A04, 348}, {0x3B00, 0x3B00, 125},
    {0x3B01, 0x3B01, 127}, {0x3B02, 0x3B02, 126}, {0x3B03, 0x3B0E, 128}, {0x3B0F, 0x3B0F, 252},
    {0x3B11, 0x3B15, 253}, {0x3B16, 0x3B16, 350}, {0x3D00, 0x3D00, 140}, {0x3E00, 0x3E00, 141},
    {0x3E01, 0x3E02, 258}, {0x3E03, 0x3E04, 351}, {0x3F00, 0x3F03, 142}, {0x3F04, 0x3F11, 353},
    {0x4000, 0x4000, 146}, {0x4100, 0x4100, 148}, {0x4200, 0x4200, 149}, {0x4300, 0x4300, 150},
    {0x4400, 0x4400, 151}, {0x4500, 0x4500, 152}, {0x4600, 0x4600, 153}, {0x4700, 0x4700, 154},
    {0x4701, 0x4704, 367}, {0x4800, 0x4800, 156}, {0x4900, 0x4900, 157}, {0x4A00, 0x4A00, 155},
    {0x4B00, 0x4B00, 158}, {0x4C00, 0x4C00, 159}, {0x4E00, 0x4E00, 160}, {0x5000, 0x5002, 161},
    {0x5100, 0x5100, 164}, {0x5200, 0x5200, 165}, {0x5300, 0x5302, 166}, {0x5400, 0x5400, 169},
    {0x5500, 0x5500, 170}, {0x5501, 0x5501, 261}, {0x5502, 0x5504, 371}, {0x5700, 0x5700, 171},
    {0x5800, 0x5800, 172}, {0x5900, 0x5900, 173}, {0x5A00, 0x5A03, 174}, {0x5B00, 0x5B03, 178},
    {0x5C00, 0x5C02, 182}, {0x5D00, 0x5D00, 262}, {0x5D01, 0x5D02, 374}, {0x5D10, 0x5D1C, 376},
    {0x5D20, 0x5D2C, 389}, {0x5D30, 0x5D3C, 402}, {0x5D40, 0x5D4C, 415}, {0x5D50, 0x5D5C, 428},
    {0x5D60, 0x5D6C, 441}, {0x5DFF, 0x5E04, 263}, {0x5E41, 0x5E43, 454}, {0x5E45, 0x5E45, 457},
    {0x5E47, 0x5E47, 458}, {0x6000, 0x6000, 185}, {0x6100, 0x6102, 186}, {0x6200, 0x6200, 189},
    {0x6300, 0x6300, 190}, {0x6301, 0x6301, 269}, {0x6400, 0x6400, 191}, {0x6401, 0x6401, 270},
    {0x6500, 0x6500, 271}, {0x6600, 0x6603, 272}, {0x6700, 0x6707, 276}, {0x6708, 0x6709, 459},
    {0x6800, 0x6800, 284}, {0x6900, 0x6902, 285}, {0x6A00, 0x6A00, 288}, {0x6B00, 0x6B02, 289},
    {0x6C00, 0x6C00, 292}, {0x6D00, 0x6D00, 293}, {0x6E00, 0x6E00, 294}, {0x6F00, 0x6F05, 461},
    {0x7100, 0x7100, 296}, {0x7200, 0x7204, 297}, {0x7300, 0x7305, 302}, {0x7306, 0x7306, 467},
    {0x8000, 0x800C, 308}};
// Whole ranges that share one text.
const SenseRun SENSE_RANGES[] = {{0x4080, 0x40FF, 147}, {0x4D00, 0x4DFF, 260}, {0x7000, 0x70FF, 295}};

// The operations a drive or logical drive runs, by bit of its progress
// flags, in the order they are examined.
struct Operation {
    // Position in the progress word, counted from the lowest bit. Bit 6 is special:
    // operationSuffix takes it from a separate word.
    int bit;
    // Becomes the last segment of the operation's path.
    const char* name;
};
// Tested against the active and paused words of the logical-drive information joined together, so
// a paused operation counts as running.
const Operation LD_OPERATIONS[] = {{0, JC::TYPE_CONSISTENCY_CHECK}, {1, JC::TYPE_BG_INITIALIZATION},
                                   {2, JC::TYPE_INITIALIZATION},    {3, JC::TYPE_EXPANSION},
                                   {4, JC::TYPE_ERASE},             {5, JC::TYPE_TIDEWELL}};
// Bit 5 has no entry, so a drive with that bit alone set gets no operation suffix. Bit 6 counts
// when it is set in the active word; a paused bit 6 is ignored.
const Operation PD_OPERATIONS[] = {{0, JC::TYPE_REBUILD}, {1, JC::TYPE_PATROL_READ}, {2, JC::TYPE_CLEAR},
                                   {3, JC::TYPE_COPYBACK}, {4, JC::TYPE_ERASE},      {6, JC::TYPE_SANITIZE}};

// The element an argument type adds.
enum class Element { CONTROLLER, VIRTUAL_DRIVE, PHYSICAL_DRIVE };
struct ElementRow {
    // Picks the path in populateJson: the controller path itself, vdPath or pdPath. For CONTROLLER
    // the id below is not read.
    Element kind;
    Field id;  // target or device id
    const char* type;
};

// How one parameter is made from the argument area.
enum class Make {
    NUMBER,       // the unsigned field as a JSON number
    HEX64,        // "0x" and lower-case digits without leading zeros
    HEX16,        // "0x" and four lower-case digits
    TEXT,         // the bytes up to the first NUL, within the field
    DRIVE,        // the drive text of the reference and its extension byte
    TIME_TEXT,    // controller seconds as year-month-dayThour:minute:second
    TIME_OBJECT,  // controller seconds as {"date": {...}}
    PROPERTIES,   // logical-drive properties as an object
};
struct ParamRow {
    // Decides how populateJson reads the field and which JSON type it inserts; a new value here
    // needs a case in that switch.
    Make make;
    Field field;
    Field ext;  // DRIVE only
};

struct ArgumentRow {
    // The key that populateJson searches for. Each type may have one row, because the search stops
    // at the first match, and it must not also have a case in decodeSpecial, which that search
    // would keep from being reached.
    int type;
    std::vector<ElementRow> elements;
    // The output array carries no names, so the order here is what tells a reader of the event
    // which parameter is which.
    std::vector<ParamRow> params;
};

// Fills the slot of a field that the row's kind or make does not read: the id of a controller
// element and the extension of a parameter other than DRIVE.
constexpr Field NONE{0, 1, 0, 0, ""};
ElementRow controller() { return {Element::CONTROLLER, NONE, JC::TYPE_CONTROLLER}; }
// Rows that leave the type out get the usual virtual drive type; a few pass the underscore
// spelling.
ElementRow vd(Field id, const char* type = JC::TYPE_VIRTUALDRIVE) { return {Element::VIRTUAL_DRIVE, id, type}; }
ElementRow pd(Field id, const char* type = JC::TYPE_PHYSICALDEVICE) { return {Element::PHYSICAL_DRIVE, id, type}; }
ParamRow num(Field f) { return {Make::NUMBER, f, NONE}; }
ParamRow hex64(Field f) { return {Make::HEX64, f, NONE}; }
ParamRow hex16(Field f) { return {Make::HEX16, f, NONE}; }
ParamRow text(Field f) { return {Make::TEXT, f, NONE}; }
// Needs two fields because the box number and the flag that selects box and bay wording sit in the
// extension, apart from the drive reference.
ParamRow drive(Field f, Field ext) { return {Make::DRIVE, f, ext}; }
ParamRow timeText(Field f) { return {Make::TIME_TEXT, f, NONE}; }
ParamRow timeObject(Field f) { return {Make::TIME_OBJECT, f, NONE}; }
ParamRow props(Field f) { return {Make::PROPERTIES, f, NONE}; }

// A drive reference's device id, as the paths use it.
constexpr Field deviceIdOf(Field reference) { return records::u16(reference.offset, "deviceId"); }

// The argument types without conditions or command-table reads.
// Never destroyed: a controller's lane may still describe an event while
// the process exits.
const std::vector<ArgumentRow>& plainTypes()
{
    // Built once, on the first call; the language makes that first initialisation thread-safe.
    // Elements and parameters are ordered independently: type 13 lists the virtual drive first
    // among the elements but the drive text first among the parameters. As an example, type 4 with
    // target id 3 and block address 26 gives one virtual drive element and the parameters 3 and
    // "0x1a".
    static const std::vector<ArgumentRow>& rows = *new std::vector<ArgumentRow>{
        {0, {controller()}, {}},
        {3, {vd(L::ld_count::targetId)}, {num(L::ld_count::targetId), num(L::ld_count::count)}},
        {4, {vd(L::ld_lba::targetId)}, {num(L::ld_lba::targetId), hex64(L::ld_lba::lba)}},
        {5,
         {vd(L::ld_owner::targetId)},
         {num(L::ld_owner::targetId), num(L::ld_owner::previous), num(L::ld_owner::current)}},
        {6,
         {vd(L::ld_lba_pd_lba::targetId), pd(deviceIdOf(L::ld_lba_pd_lba::pd))},
         {num(L::ld_lba_pd_lba::targetId), hex64(L::ld_lba_pd_lba::ldLba),
          drive(L::ld_lba_pd_lba::pd, L::ld_lba_pd_lba::pdExt), hex64(L::ld_lba_pd_lba::pdLba)}},
        {8,
         {vd(L::ld_state::targetId)},
         {num(L::ld_state::targetId), num(L::ld_state::previous), num(L::ld_state::current)}},
        {9, {vd(L::ld_strip::targetId)}, {num(L::ld_strip::targetId), hex64(L::ld_strip::strip)}},
        {11,
         {pd(deviceIdOf(L::pd_err::pd))},
         {drive(L::pd_err::pd, L::pd_err::pdExt), num(L::pd_err::error), hex64(L::pd_err::value)}},
        {12, {pd(deviceIdOf(L::pd_lba::pd))}, {drive(L::pd_lba::pd, L::pd_lba::pdExt), hex64(L::pd_lba::lba)}},
        {13,
         {vd(L::pd_lba_ld::targetId), pd(deviceIdOf(L::pd_lba_ld::pd))},
         {drive(L::pd_lba_ld::pd, L::pd_lba_ld::pdExt), hex64(L::pd_lba_ld::lba), num(L::pd_lba_ld::targetId)}},
        {15,
         {pd(deviceIdOf(L::pd_state::pd))},
         {drive(L::pd_state::pd, L::pd_state::pdExt), num(L::pd_state::previous), num(L::pd_state::current)}},
        {16,
         {controller()},
         {hex16(L::pci::deviceId), hex16(L::pci::vendorId), hex16(L::pci::subDeviceId), hex16(L::pci::subVendorId)}},
        {17, {controller()}, {num(L::rate::rate)}},
        {18, {controller()}, {text(L::str::str)}},
        {19, {controller()}, {timeText(L::time::rtc), num(L::time::elapsedSeconds)}},
        {20, {controller()}, {num(L::ecc::ecar), num(L::ecc::elog), text(L::ecc::str)}},
        {21,
         {vd(L::ld_prop::targetId)},
         {num(L::ld_prop::targetId), props(L::ld_prop::before), props(L::ld_prop::after)}},
        {22, {pd(deviceIdOf(L::pd_spare::pd))}, {drive(L::pd_spare::pd, L::pd_spare::pdExt)}},
        {23,
         {pd(deviceIdOf(L::pd_index::pd))},
         {drive(L::pd_index::pd, L::pd_index::pdExt), num(L::pd_index::index)}},
        {24, {controller()}, {text(L::diag_pass::str), num(L::diag_pass::value)}},
        {25,
         {controller()},
         {text(L::diag_fail::str), num(L::diag_fail::first), num(L::diag_fail::second), num(L::diag_fail::third),
          num(L::diag_fail::fourth)}},
        {26,
         {pd(deviceIdOf(L::pd_lba_lba::pd))},
         {drive(L::pd_lba_lba::pd, L::pd_lba_lba::pdExt), hex64(L::pd_lba_lba::first),
          hex64(L::pd_lba_lba::second)}},
        {27, {controller()}, {num(L::port_phy::port), num(L::port_phy::phy)}},
        {28,
         {pd(deviceIdOf(L::pd_missing::pd))},
         {drive(L::pd_missing::pd, L::pd_missing::pdExt), num(L::pd_missing::arrayRef), num(L::pd_missing::row)}},
        {31, {controller()}, {text(L::connector::str)}},
        {32,
         {pd(deviceIdOf(L::pd_pd::first)), pd(deviceIdOf(L::pd_pd::second))},
         {drive(L::pd_pd::first, L::pd_pd::firstExt), drive(L::pd_pd::second, L::pd_pd::secondExt)}},
        {33, {pd(deviceIdOf(L::pd_fru::pd))}, {drive(L::pd_fru::pd, L::pd_fru::pdExt), text(L::pd_fru::fru)}},
        {35,
         {pd(deviceIdOf(L::pd_power_state::pd))},
         {drive(L::pd_power_state::pd, L::pd_power_state::pdExt), num(L::pd_power_state::previous),
          num(L::pd_power_state::current)}},
        {36, {controller()}, {hex64(L::generic::value)}},
        {37,
         {controller()},
         {num(L::keyinfo::keyType), drive(L::keyinfo::pd, L::keyinfo::pdExt), num(L::keyinfo::value)}},
        {38, {vd(L::ld_ld::first), vd(L::ld_ld::second)}, {num(L::ld_ld::first), num(L::ld_ld::second)}},
        {39,
         {vd(L::ld_pit::targetId, VIRTUAL_DRIVE_UNDERSCORE)},
         {num(L::ld_pit::targetId), timeObject(L::ld_pit::rtc)}},
        {40,
         {vd(L::ld_view::targetId, VIRTUAL_DRIVE_UNDERSCORE)},
         {num(L::ld_view::targetId), timeObject(L::ld_view::second), timeObject(L::ld_view::first)}},
        {43,
         {vd(L::ld_prop::targetId, VIRTUAL_DRIVE_UNDERSCORE)},
         {num(L::ld_prop::targetId), props(L::ld_prop::before), props(L::ld_prop::after)}},
        {44,
         {pd(deviceIdOf(L::pd_temp::pd), PHYSICAL_DEVICE_UNDERSCORE)},
         {drive(L::pd_temp::pd, L::pd_temp::pdExt), num(L::pd_temp::temperature)}},
        {45,
         {pd(deviceIdOf(L::pd_life::pd), PHYSICAL_DEVICE_UNDERSCORE)},
         {drive(L::pd_life::pd, L::pd_life::pdExt), num(L::pd_life::first), num(L::pd_life::second),
          num(L::pd_life::third)}},
        {46, {controller()}, {num(L::mode::mode)}},
        {47,
         {vd(L::ld_value_str::targetId, VIRTUAL_DRIVE_UNDERSCORE)},
         {num(L::ld_value_str::value), num(L::ld_value_str::targetId), text(L::ld_value_str::str)}},
        {48,
         {pd(L::pd_value_str::deviceId, PHYSICAL_DEVICES_TYPE)},
         {num(L::pd_value_str::value), num(L::pd_value_str::deviceId), text(L::pd_value_str::str)}},
        {49, {controller()}, {}},
        {50, {controller()}, {}},
        {54, {controller()}, {num(L::auto_cfg_option::option)}},
        {57,
         {pd(deviceIdOf(L::pd_error_stats::pd))},
         {drive(L::pd_error_stats::pd, L::pd_error_stats::pdExt), num(L::pd_error_stats::first),
          num(L::pd_error_stats::second), text(L::pd_error_stats::str)}},
    };
    return rows;
}

// Argument types 47 to 50 and 55 carry no name of the controller maker's.
const int ARGS_LD_VALUE_STR = 47;
const int ARGS_PD_VALUE_STR = 48;
const int ARGS_RESERVED_49 = 49;
const int ARGS_RESERVED_50 = 50;
// populateJson leaves both arrays untouched for this type and logs nothing, unlike a type above
// LAST_ARGUMENT_TYPE.
const int ARGS_RESERVED = 55;
// The highest type that is looked up; a new, higher type needs this raised as well as a row or a
// case, or it is rejected before the search.
const int LAST_ARGUMENT_TYPE = 58;
// The table in plainTypes writes 47 to 50 as plain numbers, so changing these constants alone
// moves no row.
static_assert(ARGS_LD_VALUE_STR < ARGS_PD_VALUE_STR && ARGS_RESERVED_49 < ARGS_RESERVED_50, "unnamed types");

// The parameter is the widest standard unsigned type, so a record field of up to 64 bits passes
// without loss. A negative value would come out as a huge number, so callers pass unsigned values.
std::string decimal(unsigned long long value) { return std::to_string(value); }

// The bytes of a field up to its first NUL: never past the field, which
// never reaches past the argument area.
std::string textOf(const unsigned char* area, const Field& field)
{
    const char* start = reinterpret_cast<const char*>(area + field.offset);
    // The search is limited to the field's width because a text that fills its field has no NUL to
    // stop at.
    const void* nul = std::memchr(start, 0, field.width);
    // Without a NUL the whole width is the text; a NUL in the first byte gives an empty string.
    return std::string(start, nul == nullptr ? field.width : static_cast<const char*>(nul) - start);
}

std::string timeText(const struct tm* time)
{
    // A failed conversion shows the epoch, so the parameter is still present and later ones keep
    // their positions.
    if (time == nullptr) return "1970-01-01T00:00:00";
    std::ostringstream out;
    // tm counts years from 1900 and months from 0, hence the two additions. Nothing is padded:
    // year 124, month 2, day 5 at 07:04:09 gives "2024-3-5T7:4:9".
    out << time->tm_year + 1900 << "-" << time->tm_mon + 1 << "-" << time->tm_mday << "T" << time->tm_hour << ":"
        << time->tm_min << ":" << time->tm_sec;
    return out.str();
}

// A copy of the calling thread's conversion result, so that nothing a
// later call does can change it.
bool controllerTime(std::uint32_t seconds, struct tm& out)
{
    const struct tm* converted = utils::Conversion::rtcToTimePtr(static_cast<long>(seconds));
    // On failure out is left as it was and each caller puts in its own substitute: the epoch text
    // for a text, an empty date object for an object.
    if (converted == nullptr) return false;
    out = *converted;
    return true;
}

// The percentage of a 16-bit progress value, in single precision as the
// controller's own tools compute it.
int percentOf(std::uint16_t progress)
{
    // The product is computed as int and peaks at 65535 * 100 = 6,553,500, which fits. Progress 0
    // gives 0 and 65535 gives 100, so callers can take 100 minus the result without going below
    // zero.
    const float share = static_cast<float>(progress * 100) / 65535.0f;
    return static_cast<int>(utils::Conversion::round(static_cast<double>(share)));
}

// The suffix of the one running operation; empty when none or several run.
std::string operationSuffix(const Operation* operations, std::size_t count, std::uint64_t bits,
                            std::uint64_t bit6Bits)
{
    // Collects the suffix of each set bit, but the text is used only if exactly one was found;
    // with two or more it would not be a valid path.
    std::string suffix;
    int running = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Callers with no separate rule for bit 6 pass the same word twice, as the logical-drive
        // lookup does.
        const std::uint64_t source = operations[i].bit == 6 ? bit6Bits : bits;
        if ((source >> operations[i].bit) & 1) {
            suffix += std::string("/") + JC::OPERATIONS + "/" + operations[i].name;
            ++running;
        }
    }
    // Two drive operations at once, such as bits 0 and 1, give an empty suffix, and the caller
    // then reports the drive itself rather than picking one of them.
    return running == 1 ? suffix : std::string();
}

std::string leadingDigits(const std::string& text)
{
    // Stops at the first character that is not a digit: "12:3" gives "12", and a text that starts
    // with a letter gives an empty string, which the caller must handle before converting.
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(0, end);
}

// Reads a whole number the way atoi does: leading blanks, a sign, digits.
int leadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

std::string inquiryText(const unsigned char* area, const Field& field)
{
    // Takes the full width with any NULs inside it, unlike textOf, and then edits this copy, so
    // the event record stays unchanged.
    std::string text(reinterpret_cast<const char*>(area + field.offset), field.width);
    utils::StringHelper::replacePrintableChar(text, " ");
    return text;
}

std::string capacityText(const unsigned char* area)
{
    // The flag changes the unit and leaves the amount alone: amount 4 reads "4 TB" with the flag
    // set and "4 GB" without it.
    return decimal(records::get(area, L::pd_inquiry::amount)) +
           (records::get(area, L::pd_inquiry::terabytes) ? " TB" : " GB");
}

// Reads exactly count bytes with no bound of its own, so the caller must first limit the count to
// the field. A count of zero gives an empty text.
std::string byteDump(const unsigned char* bytes, std::uint32_t count)
{
    std::string text;
    // One piece is six characters, such as " 0x1a ", plus the NUL. The blanks at both ends leave
    // two between neighbouring bytes.
    char piece[8];
    for (std::uint32_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, " 0x%.2x ", bytes[i]);
        text += piece;
    }
    return text;
}

}  // namespace

// What one decoding works with: the record, its argument area, the paths.
struct QXJsonEvent::Decoding {
    // populateJson fills this struct by position, so the fields must keep the order of that
    // initialiser.
    unsigned int controllerId;
    // A reference to the caller's record, not a copy; a Decoding must not outlive the populateJson
    // call that made it.
    const _QX_EVT_DETAIL& event;
    // Points into the bytes of event, at the start of the arguments. The layout fields count their
    // offsets from here, not from the start of the record.
    const unsigned char* area;
    // May be null, and so may single entries; both are tested before a command is called.
    const _COMMAND_HELPER_INFO* commands;
    std::string serverId;
    // The start of the element URIs. It carries the configured URI prefix and the server id as
    // given, whereas the in-process paths further down have no prefix and a lower-cased id.
    std::string controllerPath;
    std::uint16_t locale;
    // Refines some types: it decides whether type 10 gets a device-type parameter and which media
    // value type 51 shows.
    std::uint32_t code;

    std::string vdPath(unsigned long long targetId) const
    {
        return controllerPath + "/" + JC::VIRTUAL_DRIVES + "/" + decimal(targetId);
    }
    // Takes text rather than a number because a JBOD's id comes back from an in-process request as
    // a string.
    std::string pdPath(const std::string& deviceId) const
    {
        return controllerPath + "/" + JC::PHYSICAL_DEVICES + "/" + deviceId;
    }
    // For fields of the argument area only. The locale, code and argument type lie outside it and
    // are read from event.bytes.
    std::uint64_t get(const Field& field) const { return records::get(area, field); }
};

namespace {

void addElement(json::Array& elements, const std::string& uri, const char* type)
{
    // Elements are appended without a check for duplicates, so a type 32 event that names the same
    // drive twice lists it twice.
    json::Object element;
    element[JC::URI] = uri;
    element[JC::TYPE] = type;
    elements.Insert(element);
}

}  // namespace

QXJsonEvent::QXJsonEvent(unsigned int controllerId, const _QX_EVT_DETAIL& event,
                         const _COMMAND_HELPER_INFO* commands, const char* serverId)
{
    utils::formatted_log_t(EVERYTHING, "QXJsonEvent");
    // The decoding happens entirely here, so m_parameters and m_affectedElements are filled when
    // construction ends.
    populateJson(controllerId, event, commands, serverId);
}

QXJsonEvent::~QXJsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "~QXJsonEvent"); }

// Appends to the two arrays and does not clear them, so a second call on the same object adds its
// results after the first. Types with a table row are handled here; the others go on to
// decodeSpecial.
void QXJsonEvent::populateJson(unsigned int controllerId, const _QX_EVT_DETAIL& event,
                               const _COMMAND_HELPER_INFO* commands, const char* serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateJson");
    // A null server id becomes an empty string, because building std::string from a null pointer
    // is undefined. The controller path starts empty and is set in the next step, since it needs
    // the stored server id.
    Decoding d{controllerId,
               event,
               event.bytes + records::qx_evt_detail::ARGS_OFFSET,
               commands,
               serverId == nullptr ? std::string() : std::string(serverId),
               std::string(),
               static_cast<std::uint16_t>(records::get(event.bytes, records::qx_evt_detail::locale)),
               static_cast<std::uint32_t>(records::get(event.bytes, records::qx_evt_detail::code))};
    d.controllerPath = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/" + JC::SERVERS + "/" +
                       d.serverId + "/" + JC::CONTROLLERS + "/" + JC::CONTROLLER_GEN7 + "/" + decimal(controllerId);
    const int argType = static_cast<int>(records::get(event.bytes, records::qx_evt_detail::argType));

    if (argType == ARGS_RESERVED) return;
    // Both arrays stay as they are for a type out of range; the log entry is the only trace.
    if (argType > LAST_ARGUMENT_TYPE) {
        utils::formatted_log_t(ERROR, "Invalid event argument type");
        return;
    }
    // A linear search. A type without a row falls out of the loop and reaches decodeSpecial.
    for (const ArgumentRow& row : plainTypes()) {
        if (row.type != argType) continue;
        for (const ElementRow& element : row.elements) {
            switch (element.kind) {
            case Element::CONTROLLER:
                addElement(m_affectedElements, d.controllerPath, element.type);
                break;
            case Element::VIRTUAL_DRIVE:
                addElement(m_affectedElements, d.vdPath(d.get(element.id)), element.type);
                break;
            case Element::PHYSICAL_DRIVE:
                addElement(m_affectedElements, d.pdPath(decimal(d.get(element.id))), element.type);
                break;
            }
        }
        for (const ParamRow& param : row.params) {
            switch (param.make) {
            case Make::NUMBER:
                // JSON numbers are held as double, which is exact for whole numbers up to 2 to the
                // power of 53. The table sends block addresses through HEX64 as text instead.
                m_parameters.Insert(static_cast<double>(d.get(param.field)));
                break;
            case Make::HEX64:
                m_parameters.Insert(utils::Conversion::U64ToHexString(d.get(param.field)));
                break;
            case Make::HEX16:
                m_parameters.Insert(
                    utils::Conversion::U16ToHexString(static_cast<unsigned short>(d.get(param.field))));
                break;
            case Make::TEXT:
                m_parameters.Insert(textOf(d.area, param.field));
                break;
            case Make::DRIVE:
                // Unlike the other makes, this one sends commands to the controller and may send
                // in-process requests, so rows with a drive cost more. If the first reads fail the
                // text is " - ", and the parameter still takes its place.
                m_parameters.Insert(getPDString(static_cast<int>(controllerId), d.area + param.field.offset,
                                                d.area + param.ext.offset, commands, d.locale, d.serverId));
                break;
            case Make::TIME_TEXT: {
                struct tm time = {};
                const bool converted = controllerTime(static_cast<std::uint32_t>(d.get(param.field)), time);
                // The null pointer makes timeText return the epoch text instead of formatting the
                // zeroed struct, whose day would be 0.
                m_parameters.Insert(timeText(converted ? &time : nullptr));
                break;
            }
            case Make::TIME_OBJECT: {
                struct tm time = {};
                json::Object object;
                // If the conversion fails, the date member is still present as an empty object, so
                // a reader finds the same key in both cases.
                if (controllerTime(static_cast<std::uint32_t>(d.get(param.field)), time))
                    to_json(&time, object);
                else
                    object[JC::DATE] = json::Object();
                m_parameters.Insert(object);
                break;
            }
            case Make::PROPERTIES: {
                json::Object object;
                // The properties are a block inside the area, and to_json counts its offsets from
                // the start of that block.
                to_json(d.area + param.field.offset, object);
                m_parameters.Insert(object);
                break;
            }
            }
        }
        // Needed so that a finished type does not go on to decodeSpecial, whose default case would
        // log it as invalid.
        return;
    }
    decodeSpecial(d, argType);
}

namespace {

// The device-type code of a drive argument: 255 unless the controller
// names its drives by host slot, then 13 for an enclosure and 0 for a disk.
double deviceTypeCode(const _COMMAND_HELPER_INFO* commands, unsigned int controllerId, const std::string& serverId,
                      bool enclosure)
{
    // Zeroed first, so the type read below is defined whatever part of the buffer the command
    // fills.
    unsigned char oem[records::qx_pci_oem_info::SIZE] = {};
    // The order of the tests matters: the pointer, then its entry, then the call. Any failure is
    // answered with 255, the same value as for a controller that does not use host slots.
    if (commands == nullptr || commands->getControllerPCIOEMInfo == nullptr ||
        commands->getControllerPCIOEMInfo(controllerId, oem, serverId.c_str(), SESSION_ZERO) != 0)
        return 255;
    if (records::get(oem, records::qx_pci_oem_info::oemType) != OEM_HOST_SLOT) return 255;
    return enclosure ? SCSI_ENCLOSURE_DEVICE : 0;
}

bool hostSlotNaming(const _COMMAND_HELPER_INFO* commands, unsigned int controllerId, const std::string& serverId)
{
    // Passing false for the enclosure makes a host-slot controller answer 0, so anything but 255
    // means host-slot naming. Each call reads the OEM information again.
    return deviceTypeCode(commands, controllerId, serverId, false) != 255;
}

}  // namespace

// Handles the types that need a condition, a command read or a text of several fields. Each case
// adds its elements and then its parameters in a fixed order. The lambdas capture by reference and
// are used within this call only.
void QXJsonEvent::decodeSpecial(Decoding& d, int argType)
{
    const unsigned char* area = d.area;
    const int controllerId = static_cast<int>(d.controllerId);
    // The extension is passed separately because its place varies by type; types 51 and 53 share a
    // layout and yet read different ones.
    auto driveText = [&](const Field& reference, const Field& extension) {
        return getPDString(controllerId, area + reference.offset, area + extension.offset, d.commands, d.locale,
                           d.serverId);
    };
    auto pdElement = [&](const Field& reference, const char* type) {
        addElement(m_affectedElements, d.pdPath(decimal(d.get(deviceIdOf(reference)))), type);
    };

    // The remaining seconds of a progress event; `fallback` when the
    // controller information cannot be read.
    auto remainingSeconds = [&](int percent, std::uint32_t elapsed, std::uint32_t fallback) {
        std::vector<unsigned char> info(records::qx_ctrl_info::SIZE, 0);
        // Callers choose what a failed read means: type 7 passes 0, while type 14 passes the
        // product of the percentage left and the elapsed value.
        if (d.commands == nullptr || d.commands->getControllerInfo == nullptr ||
            d.commands->getControllerInfo(d.controllerId, reinterpret_cast<_QX_CTRL_INFO*>(info.data()),
                                          d.serverId.c_str(), SESSION_UNKNOWN) != 0)
            return fallback;
        // Stays within 0 to 100 because percentOf does, so the unsigned conversion cannot wrap.
        const std::uint32_t left = static_cast<std::uint32_t>(100 - percent);
        // Testing for zero percent here keeps the division below from a zero divisor. In this
        // branch 25 percent with an elapsed value of 50 gives 75 * 50 = 3750.
        if (records::get(info.data(), records::qx_ctrl_info::progressTimeFromElapsed) || percent == 0)
            return left * elapsed;
        // The whole-number division comes first and drops its remainder: 130 elapsed at 25 percent
        // gives 5 * 75 = 375.
        return (elapsed / static_cast<std::uint32_t>(percent)) * left;
    };
    auto ldOperation = [&](unsigned long long targetId) {
        unsigned char info[records::qx_ld_info::SIZE] = {};
        // An event read from the history may name a drive deleted since:
        // it runs no operation, and its information read, which would
        // fail, is no failure to report.
        int listStatus = 0;
        // Must come before the information read. A list that cannot be read and a drive that is
        // not in it both end in an empty suffix, so the event still names the drive itself.
        if (d.commands == nullptr || d.commands->getLogicalDriveList == nullptr ||
            !plugins::virtualDriveListed(*d.commands, d.controllerId, static_cast<std::uint8_t>(targetId),
                                         d.serverId.c_str(), SESSION_UNKNOWN, listStatus))
            return std::string();
        if (d.commands->getLogicalDriveInfo == nullptr ||
            d.commands->getLogicalDriveInfo(d.controllerId, static_cast<std::uint8_t>(targetId),
                                            reinterpret_cast<_QX_LD_INFO*>(info), d.serverId.c_str(),
                                            SESSION_UNKNOWN) != 0)
            return std::string();
        // Joining active and paused means a paused check is still linked as the drive's operation;
        // if one operation is active and another paused, two bits are set and the suffix is empty.
        const std::uint64_t bits = records::get(info, records::qx_ld_info::progressActive) |
                                   records::get(info, records::qx_ld_info::progressPausedWord);
        return operationSuffix(LD_OPERATIONS, sizeof LD_OPERATIONS / sizeof *LD_OPERATIONS, bits, bits);
    };
    auto pdOperation = [&](unsigned int deviceId) {
        unsigned char info[records::qx_pd_info::SIZE] = {};
        if (d.commands == nullptr || d.commands->getPhysicalDeviceInfo == nullptr ||
            d.commands->getPhysicalDeviceInfo(d.controllerId, static_cast<std::uint16_t>(deviceId),
                                              reinterpret_cast<_QX_PD_INFO*>(info), d.serverId.c_str(),
                                              SESSION_UNKNOWN) != 0)
            return std::string();
        const std::uint64_t active = records::get(info, records::qx_pd_info::progressActive);
        // The active word goes in a second time, alone, because bit 6 is judged without the paused
        // word.
        return operationSuffix(PD_OPERATIONS, sizeof PD_OPERATIONS / sizeof *PD_OPERATIONS,
                               active | records::get(info, records::qx_pd_info::progressPausedWord), active);
    };
    auto addWithOperation = [&](const std::string& path, const char* type, const std::string& suffix) {
        // With a suffix, both path and type change: the element then stands for the operation, not
        // for the drive.
        if (suffix.empty())
            addElement(m_affectedElements, path, type);
        else
            addElement(m_affectedElements, path + suffix, TYPE_OPERATION);
    };

    switch (argType) {
    case 1: {
        namespace A = L::cdb_sense;
        pdElement(A::pd, JC::TYPE_PHYSICALDEVICE);
        m_parameters.Insert(driveText(A::pd, A::pdExt));
        // The shift binds tighter than the or, so ASC 0x04 and ASCQ 0x07 make 0x0407, the form the
        // sense tables use as key.
        const unsigned int key = static_cast<unsigned int>(d.get(A::asc) << 8 | d.get(A::ascq));
        m_parameters.Insert(static_cast<double>(getAdditionalSenseCodeDescription(key)));
        const std::uint32_t cdbLength = static_cast<std::uint32_t>(d.get(A::cdbLength));
        const std::uint32_t senseLength = static_cast<std::uint32_t>(d.get(A::senseLength));
        // The length comes from the record and may exceed the field, so the dump stops at the
        // field's width. The sense bytes below follow the same rule.
        m_parameters.Insert(byteDump(area + A::cdb.offset, cdbLength < A::cdb.width ? cdbLength : A::cdb.width));
        m_parameters.Insert(
            byteDump(area + A::sense.offset, senseLength < A::sense.width ? senseLength : A::sense.width));
        return;
    }
    case 2: {
        namespace R = records::qx_evt_arg_ld;
        // The reference is a record within the area with offsets of its own, so its fields are
        // read through ref and not through d.get.
        const unsigned char* ref = area + L::ld::ref.offset;
        const unsigned long long targetId = records::get(ref, R::targetId);
        // For a JBOD the target id does not name a virtual drive resource here; the physical drive
        // behind it has to be looked up to build the path.
        if (records::get(ref, R::jbod))
            addElement(m_affectedElements,
                       d.pdPath(getJBODAffectedElement(static_cast<unsigned int>(targetId), d.controllerId,
                                                       d.serverId)),
                       JC::TYPE_PHYSICALDEVICE);
        else
            addElement(m_affectedElements, d.vdPath(targetId), JC::TYPE_VIRTUALDRIVE);
        // Sent as text, where type 3 sends a number, because a remote drive gets a localised note
        // after it: target 5 reads "5 - " followed by the note.
        std::string shown = decimal(targetId);
        if (records::get(ref, R::remote))
            shown += " - " + tableText(AlertSpecification::get_instance()->getAlertParamsLocaData(), "REMOTE_VD");
        m_parameters.Insert(shown);
        return;
    }
    case 7: {
        namespace A = L::ld_prog;
        const unsigned char* ref = area + L::ld::ref.offset;
        const unsigned long long targetId = d.get(A::targetId);
        const std::uint32_t elapsed = static_cast<std::uint32_t>(d.get(A::elapsed));
        const int percent = percentOf(static_cast<std::uint16_t>(d.get(A::progress)));
        // Computed before the JBOD test because both kinds of drive report the same three
        // parameters: target id, percentage and remaining seconds.
        const std::uint32_t remaining = remainingSeconds(percent, elapsed, 0);
        if (records::get(ref, records::qx_evt_arg_ld::jbod)) {
            const std::string id =
                getJBODAffectedElement(static_cast<unsigned int>(targetId), d.controllerId, d.serverId);
            // The path uses the id as returned, but the drive information command needs a number,
            // so only the digits at its start are converted. With no digits the device id is 0.
            const std::string digits = leadingDigits(id);
            const unsigned int deviceId = digits.empty() ? 0 : static_cast<unsigned int>(std::strtoul(digits.c_str(), nullptr, 10));
            addWithOperation(d.pdPath(id), JC::TYPE_PHYSICALDEVICE, pdOperation(deviceId));
        } else {
            addWithOperation(d.vdPath(targetId), JC::TYPE_VIRTUALDRIVE, ldOperation(targetId));
        }
        m_parameters.Insert(static_cast<double>(targetId));
        m_parameters.Insert(static_cast<double>(percent));
        m_parameters.Insert(static_cast<double>(remaining));
        return;
    }
    case 10: {
        namespace A = L::pd;
        namespace P = records::qx_evt_arg_pd;
        const unsigned char* ref = area + A::pd.offset;
        pdElement(A::pd, JC::TYPE_PHYSICALDEVICE);
        // For these event codes a device-type number goes in before the drive text, so the drive
        // text is the second parameter for them and the first for other codes. The codes are
        // distinct, so at most one number is added.
        static const std::uint32_t DEVICE_TYPE_CODES[] = {91, 112, 299, 300, 301, 302};
        for (std::uint32_t code : DEVICE_TYPE_CODES)
            if (code == d.code) {
                // A device whose id equals its enclosure index is the enclosure itself.
                const bool enclosure = records::get(ref, P::deviceId) == records::get(ref, P::enclosureIndex) ||
                                       d.locale == LOCALE_ENCLOSURE;
                m_parameters.Insert(deviceTypeCode(d.commands, d.controllerId, d.serverId, enclosure));
            }
        m_parameters.Insert(driveText(A::pd, A::pdExt));
        return;
    }
    case 14: {
        namespace A = L::pd_prog;
        const unsigned int deviceId = static_cast<unsigned int>(d.get(deviceIdOf(A::pd)));
        const std::uint32_t elapsed = static_cast<std::uint32_t>(d.get(A::elapsed));
        const int percent = percentOf(static_cast<std::uint16_t>(d.get(A::progress)));
        const std::uint32_t remaining =
            remainingSeconds(percent, elapsed, static_cast<std::uint32_t>(100 - percent) * elapsed);
        addWithOperation(d.pdPath(decimal(deviceId)), JC::TYPE_PHYSICALDEVICE, pdOperation(deviceId));
        m_parameters.Insert(driveText(A::pd, A::pdExt));
        m_parameters.Insert(static_cast<double>(percent));
        m_parameters.Insert(static_cast<double>(remaining));
        return;
    }
    case 29: {
        namespace A = L::pd_address;
        namespace P = records::qx_evt_arg_pd;
        // This layout holds the device id in a field of its own, so pdElement, which expects a
        // drive reference, does not fit.
        addElement(m_affectedElements, d.pdPath(decimal(d.get(A::deviceId))), JC::TYPE_PHYSICALDEVICE);
        // getPDString reads its input as a drive reference, so one is put together from this
        // layout's separate fields. The rest stays zero.
        unsigned char reference[P::SIZE] = {};
        records::put(reference, P::deviceId, d.get(A::deviceId));
        records::put(reference, P::enclosureIndex, d.get(A::enclosureIndex));
        records::put(reference, P::slotNumber, d.get(A::slotNumber));
        std::string shown =
            getPDString(controllerId, reference, area + A::pdExt.offset, d.commands, d.locale, d.serverId);
        const std::string enclosureDeviceId = decimal(d.get(A::enclosureDeviceId));
        const std::string label = "EnclosureId:";
        // Swaps the enclosure index in the text for the enclosure's device id: with index 2 and
        // device id 8, "(EnclosureId: 2; DeviceId: 9)" becomes "(EnclosureId: 8; DeviceId: 9)".
        // Texts without this label, such as box and bay forms, stay unchanged. The label must
        // match the wording in getPDString, or the swap silently stops.
        const std::size_t at = shown.find(label);
        if (at != std::string::npos) {
            // The extra 1 steps over the blank after the colon, so the replacement keeps it.
            const std::size_t from = at + label.size() + 1;
            const std::size_t end = shown.find(';', at);
            if (end != std::string::npos && end >= from) shown.replace(from, end - from, enclosureDeviceId);
        }
        m_parameters.Insert(shown);
        m_parameters.Insert(enclosureDeviceId);
        m_parameters.Insert(static_cast<double>(d.get(A::deviceType)));
        m_parameters.Insert(decimal(d.get(A::value)));
        m_parameters.Insert(utils::Conversion::U64ToHexString(d.get(A::first)) + "," +
                            utils::Conversion::U64ToHexString(d.get(A::second)));
        return;
    }
    case 30: {
        addElement(m_affectedElements, d.controllerPath, JC::TYPE_CONTROLLER);
        // A count past the room of the bitmap stops at the end of the area.
        const std::uint32_t room = L::AREA - L::bitmap::BITS;
        // Counts bytes of the bitmap, not bits.
        std::uint32_t count = static_cast<std::uint32_t>(d.get(L::bitmap::count));
        if (count > room) count = room;
        std::string shown;
        for (std::uint32_t i = 0; i < count; ++i)
            for (int bit = 0; bit < 8; ++bit)
                if ((area[L::bitmap::BITS + i] >> bit) & 1) {
                    if (!shown.empty()) shown += ",";
                    // Bits are numbered from the lowest bit of the first byte: bytes 0x05 and 0x80
                    // give "0,2,15". With no bit set, an empty text is still inserted as the one
                    // parameter.
                    shown += decimal(8 * i + bit);
                }
        m_parameters.Insert(shown);
        return;
    }
    case 34: {
        namespace A = L::pd_pathinfo;
        pdElement(A::pd, JC::TYPE_PHYSICALDEVICE);
        m_parameters.Insert(driveText(A::pd, A::pdExt));
        m_parameters.Insert(static_cast<double>(d.get(A::path)));
        // A zero address is left out, so this type has two parameters or three.
        if (d.get(A::address) != 0) m_parameters.Insert(utils::Conversion::U64ToHexString(d.get(A::address)));
        return;
    }
    case 41: {
        namespace A = L::ld_snap_prog;
        const unsigned long long targetId = d.get(A::targetId);
        addWithOperation(d.vdPath(targetId), JC::TYPE_VIRTUALDRIVE, ldOperation(targetId));
        m_parameters.Insert(static_cast<double>(targetId));
        struct tm time = {};
        json::Object object;
        if (controllerTime(static_cast<std::uint32_t>(d.get(A::rtc)), time))
            to_json(&time, object);
        else
            object[JC::DATE] = json::Object();
        m_parameters.Insert(object);
        // Not rounded to a whole number, unlike percentOf.
        const float percent = static_cast<float>(d.get(A::progress)) / 65535.0f * 100.0f;
        std::ostringstream shown;
        // The stream prints up to six significant digits, and both values share one text: progress
        // 32768 with elapsed 12 gives "50.0008, 12".
        shown << static_cast<double>(percent) << ", " << d.get(A::elapsed);
        m_parameters.Insert(shown.str());
        return;
    }
    case 51:
    case 53: {
        namespace A = L::pd_inquiry;
        namespace P = records::qx_evt_arg_pd;
        const unsigned char* ref = area + A::pd.offset;
        // Both types share the layout and the four inquiry texts. Type 51 starts with the drive
        // text and ends with a media value; type 53 puts a device-type code before the drive text
        // and has no media value. Each reads its own extension byte.
        if (argType == 51) {
            pdElement(A::pd, PHYSICAL_DEVICES_TYPE);
            m_parameters.Insert(driveText(A::pd, A::degradedExt));
        } else {
            pdElement(A::pd, JC::TYPE_PHYSICALDEVICE);
            const bool enclosure = records::get(ref, P::enclosureIndex) == records::get(ref, P::deviceId) ||
                                   d.locale == LOCALE_ENCLOSURE;
            m_parameters.Insert(deviceTypeCode(d.commands, d.controllerId, d.serverId, enclosure));
            m_parameters.Insert(driveText(A::pd, A::inquiryExt));
        }
        // Vendor, product, serial and capacity must keep this order, as the parameters are told
        // apart by position alone.
        m_parameters.Insert(inquiryText(area, A::vendor));
        m_parameters.Insert(inquiryText(area, A::product));
        m_parameters.Insert(inquiryText(area, A::serial));
        m_parameters.Insert(capacityText(area));
        if (argType == 51) {
            const std::uint32_t MEDIA_EVENT = 543;
            // The record holds two media values, and the event code decides which one is reported:
            // code 543 takes the first, any other code the second.
            m_parameters.Insert(static_cast<double>(d.get(d.code == MEDIA_EVENT ? A::mediaFirst : A::mediaSecond)));
        }
        return;
    }
    case 52: {
        namespace A = L::bbu_scap_info;
        // The affected element is the energy pack below the controller, not the controller itself.
        addElement(m_affectedElements, d.controllerPath + "/" + JC::ENERGYPACK, JC::TYPE_ENERGYPACK);
        // The unit and the comma are part of each text, so the parameters read as one list when
        // they are joined.
        m_parameters.Insert(decimal(d.get(A::capacitance)) + " mF,");
        m_parameters.Insert(decimal(d.get(A::resistance)) + " mOhm,");
        m_parameters.Insert(decimal(d.get(A::voltage)) + " mV,");
        m_parameters.Insert(decimal(d.get(A::temperature)) + " Deg,");
        // Taken from the array, so the comma rule below still holds if the layout gains or loses a
        // value.
        const std::size_t count = sizeof A::values / sizeof *A::values;
        for (std::size_t i = 0; i < count; ++i)
            m_parameters.Insert(" x" + decimal(d.get(A::values[i])) + (i + 1 < count ? "," : ""));
        return;
    }
    case 56: {
        namespace A = L::ctrl_fru_state;
        addElement(m_affectedElements, d.controllerPath, JC::TYPE_CONTROLLER);
        m_parameters.Insert(utils::Conversion::U64ToHexString(d.get(A::value)));
        // The size is shown in hexadecimal too, followed by the localised word for bytes.
        m_parameters.Insert(utils::Conversion::U64ToHexString(d.get(A::size)) + " " +
                            tableText(AlertSpecification::get_instance()->getAlertParamsLocaData(), "BYTES"));
        return;
    }
    case 58: {
        namespace A = L::enclid_slotid;
        const std::string enclosureId = decimal(d.get(A::enclosureId));
        const std::string slotId = decimal(d.get(A::slotId));
        // Added before any lookup, so the slot is reported whichever wording the parameters get.
        addElement(m_affectedElements,
                   d.controllerPath + "/" + JC::ENCLOSURES + "/" + enclosureId + "/" + JC::SLOTS + "/" + slotId,
                   JC::TYPE_SLOT);
        // True only if the command table is not null, which is why d.commands is used below
        // without another test.
        if (hostSlotNaming(d.commands, d.controllerId, d.serverId)) {
            std::string connector;
            int position = 0;
            json::Object details;
            unsigned char connectors[records::qx_sas_connectors::SIZE] = {};
            // Asks for the enclosure's details to get its box number; the connector and position
            // it returns are not shown here. If this or the connector read fails, control drops to
            // the plain ids at the end of the case.
            if (getPhysicalDeviceDetails(connector, position, true, static_cast<unsigned int>(d.get(A::enclosureId)),
                                         d.controllerId, d.serverId, details) &&
                d.commands->getSASConnectors != nullptr &&
                d.commands->getSASConnectors(d.controllerId, reinterpret_cast<_QX_SAS_CONNECTORS*>(connectors),
                                             d.serverId.c_str(), SESSION_ZERO) == 0) {
                // Eight entries have room; an index past them names no connector.
                const std::uint32_t index = static_cast<std::uint32_t>(d.get(A::connectorIndex));
                namespace C = records::qx_sas_connectors;
                // textOf works on any buffer with a matching field, here the connector table
                // rather than the argument area. The index comes from the event, so it is checked
                // before the entry is addressed.
                const std::string name =
                    index < C::entries.count ? textOf(connectors, C::entries.at(index, C::entry::name)) : "-";
                json::Object& properties = details[JC::PROPERTIES];
                json::Object& box = properties[JC::BOX_DETAILS];
                const json::UnknownElement& shownBox = box[JC::DISPLAY_ID];
                const std::string boxText =
                    shownBox.is<json::String>() ? static_cast<const json::String&>(shownBox).Value() : std::string();
                std::string shown = " " + name;
                // An absent box, a box of 0 or a text that starts with no number is left out. With
                // name "C0", box "2" and slot 5 the text is " C0,Box=2,Bay=5".
                if (leadingNumber(boxText) != 0) shown += ",Box=" + boxText;
                shown += ",Bay=" + slotId;
                m_parameters.Insert(shown);
                // The empty second parameter keeps the count at two, as in the plain form with
                // enclosure id and slot id.
                m_parameters.Insert(std::string());
                return;
            }
        }
        m_parameters.Insert(enclosureId);
        m_parameters.Insert(slotId);
        return;
    }
    default:
        // Reached by a type within range that has neither a table row nor a case, such as 42.
        utils::formatted_log_t(ERROR, "Invalid event argument type");
        return;
    }
}

// Reads the controller, then the drive, and chooses a wording by three questions: whether the
// device is an enclosure, whether the controller is a QX, and whether the extension asks for box
// and bay. It returns a text in every case and reports no error to the caller.
std::string QXJsonEvent::getPDString(int controllerId, const unsigned char* drive, const unsigned char* extension,
                                     const _COMMAND_HELPER_INFO* commands, unsigned short locale,
                                     std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDString");
    namespace P = records::qx_evt_arg_pd;
    namespace X = records::qx_evt_arg_pd_ext;
    const unsigned int id = static_cast<unsigned int>(controllerId);
    const char* server = serverId.c_str();
    std::vector<unsigned char> info(records::qx_ctrl_info::SIZE, 0);
    char kind[5] = {};
    // Without the controller information and generation name no wording can be chosen, so a bare
    // dash is returned. Past this point commands is not null, but each further entry is still
    // tested before use.
    if (commands == nullptr || commands->getControllerInfo == nullptr || commands->getControllerGenName == nullptr ||
        commands->getControllerInfo(id, reinterpret_cast<_QX_CTRL_INFO*>(info.data()), server, SESSION_UNKNOWN) != 0 ||
        commands->getControllerGenName(static_cast<std::uint16_t>(id), kind, server, SESSION_UNKNOWN) != 0)
        return " - ";
    // Ends the name even if the command filled all the bytes, so the comparison below cannot run
    // past the array.
    kind[4] = 0;
    const bool qx = std::string(kind) == QX_CONTROLLER;

    const unsigned int deviceId = static_cast<unsigned int>(records::get(drive, P::deviceId));
    const unsigned int enclosureIndex = static_cast<unsigned int>(records::get(drive, P::enclosureIndex));
    const std::string slot = decimal(records::get(drive, P::slotNumber));
    const bool boxAndBay = records::get(extension, X::boxAndBay) != 0;
    const std::string box = decimal(records::get(extension, X::box));
    // Stays a dash when the details request fails, since getPhysicalDeviceDetails then leaves it
    // untouched. A successful request that lists no connector makes it empty.
    std::string connector = "-";
    int position = 0;
    json::Object element;

    // Zeroed, so after a failed read the device type is 0 and the device is handled as a disk
    // below, unless the next test takes it for an enclosure.
    unsigned char pdInfo[records::qx_pd_info::SIZE] = {};
    const bool pdRead = commands->getPhysicalDeviceInfo != nullptr &&
                        commands->getPhysicalDeviceInfo(id, static_cast<std::uint16_t>(deviceId),
                                                        reinterpret_cast<_QX_PD_INFO*>(pdInfo), server,
                                                        SESSION_UNKNOWN) == 0;
    const std::string deviceText = "(DeviceId: " + decimal(deviceId) + ") ";
    // Captures by reference, so it must be called after the details request has set the connector.
    // Connector "C0" and box 1 give " C0,Box=1 "; box 0 is left out.
    auto enclosureInBox = [&]() { return " " + connector + (box == "0" ? std::string() : ",Box=" + box) + " "; };

    // The device type is unknown after a failed read, so the ids and the locale decide whether
    // this is an enclosure.
    if (!pdRead && (deviceId == enclosureIndex || locale == LOCALE_ENCLOSURE)) {
        if (boxAndBay) {
            getPhysicalDeviceDetails(connector, position, true, enclosureIndex, id, serverId, element);
            return enclosureInBox();
        }
        // No details were requested on this path, so the connector is still the dash: device 9
        // gives "-:(DeviceId: 9) ".
        return connector + ":" + deviceText;
    }
    if (records::get(pdInfo, records::qx_pd_info::deviceType) != SCSI_ENCLOSURE_DEVICE) {
        std::string location;
        if (qx) {
            // Asks for the drive by device id; the connector and position come from the enclosure
            // nested in the answer.
            getPhysicalDeviceDetails(connector, position, false, deviceId, id, serverId, element);
            if (boxAndBay)
                location = connector + (box == "0" ? std::string() : ",Box=" + box) + ",Bay=" + slot;
            else
                location = connector + ":" + (position == -1 ? std::string("-") : std::to_string(position)) + ":" + slot;
        } else {
            location = "-:-" + slot;
        }
        if (boxAndBay) return location + " " + deviceText;
        // Device 9 in slot 4 of enclosure 2, at connector "C0" and position 1 on a QX, reads
        // "C0:1:4 (EnclosureId: 2; DeviceId: 9) ". Case 29 of decodeSpecial searches for the label
        // "EnclosureId:" and the semicolon, so a change of wording here must be made there too.
        return location + (qx ? " (EnclosureId: " : " (EnclosureIndex: ") + decimal(enclosureIndex) +
               "; DeviceId: " + decimal(deviceId) + ") ";
    }
    if (qx) {
        // The enclosure is requested by its index, not by the device id.
        getPhysicalDeviceDetails(connector, position, true, enclosureIndex, id, serverId, element);
        if (boxAndBay) return enclosureInBox();
        return connector + ":" + std::to_string(position) + " " + deviceText;
    }
    // Only the status command's result code matters; the bytes it writes are not read afterwards.
    std::vector<unsigned char> status;
    // Stays -1 if the matching command is missing, which then counts as a failed read.
    int read = -1;
    const std::uint32_t oemType = static_cast<std::uint32_t>(launcher::Preferences::get_instance()->get_installation_oem_type());
    // Selects the command, the size of its buffer and the id it takes: the device id for the
    // extended form, the enclosure index for the other. The details request below must use the
    // same id.
    const bool extended = records::get(info.data(), records::qx_ctrl_info::supportExtEnclDrvCount) != 0;
    if (extended && commands->getEnclosureStatusExt != nullptr) {
        status.assign(4096, 0);
        read = commands->getEnclosureStatusExt(id, static_cast<std::uint16_t>(deviceId), status.data(), server,
                                               SESSION_UNKNOWN, oemType);
    } else if (!extended && commands->getEnclosureStatus != nullptr) {
        status.assign(2048, 0);
        read = commands->getEnclosureStatus(id, static_cast<std::uint16_t>(enclosureIndex), status.data(), server,
                                            SESSION_UNKNOWN, oemType);
    }
    if (read == 0) {
        getPhysicalDeviceDetails(connector, position, true, extended ? deviceId : enclosureIndex, id, serverId,
                                 element);
        return connector + ":" + std::to_string(position) + " " + deviceText;
    }
    // The enclosure did not answer, so no position is given and the connector is still the dash.
    return connector + ":" + deviceText;
}

// Fetches an enclosure or a drive through the in-process interface and extracts its first
// connector and its position. When it returns false, none of the three output arguments has been
// changed, and getPDString relies on that for its dash.
bool QXJsonEvent::getPhysicalDeviceDetails(std::string& connector, int& position, bool enclosure,
                                           unsigned int deviceId, unsigned int controllerId, std::string serverId,
                                           json::Object& element)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPhysicalDeviceDetails");
    const std::string path = std::string("/1.0/") + JC::SERVERS + "/" + lowerCased(serverId) + "/" +
                             JC::CONTROLLERS + "/" + JC::CONTROLLER_GEN7 + "/" + decimal(controllerId) + "/" +
                             (enclosure ? JC::ENCLOSURES : JC::PHYSICAL_DEVICES) + "/" + decimal(deviceId);
    json::Object body;
    if (inprocess::getUnprompted(path, body) != 200) return false;
    json::Object& value = body[JC::VALUE];
    json::Object& properties = value[JC::PROPERTIES];
    // A missing or odd member reads as empty, as the writable access makes it.
    json::Object& holder = enclosure ? properties : static_cast<json::Object&>(properties[JC::ENCLOSURE]);
    // Bound as const so that the type tests below pick the read-only access.
    const json::UnknownElement& connectors = holder[JC::CONNECTORS];
    connector.clear();
    if (connectors.is<json::Array>()) {
        // Only the first connector is used; an empty list or a first entry that is not a string
        // leaves the text empty.
        const json::Array& list = connectors;
        if (!list.Empty() && list[0].is<json::String>()) connector = static_cast<const json::String&>(list[0]).Value();
    }
    const json::UnknownElement& place = holder[JC::POSITION];
    // A missing position reads as 0, which getPDString prints as a number; a dash is printed for
    // -1.
    position = place.is<json::Number>() ? static_cast<int>(static_cast<const json::Number&>(place).Value()) : 0;
    // Hands over the whole answer, so a caller such as case 58 can read further properties without
    // a second request.
    element = value;
    return true;
}

// Finds the physical drive behind a JBOD target by asking for the drives of that virtual drive,
// with a query that marks the id as a JBOD's.
std::string QXJsonEvent::getJBODAffectedElement(unsigned int targetId, unsigned int controllerId,
                                                std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getJBODAffectedElement");
    const std::string path = std::string("/1.0/") + JC::SERVERS + "/" + lowerCased(serverId) + "/" +
                             JC::CONTROLLERS + "/" + JC::CONTROLLER_GEN7 + "/" + decimal(controllerId) + "/" +
                             JC::VIRTUAL_DRIVES + "/" + decimal(targetId) + "/" + JC::PHYSICAL_DEVICES + "?jbodid=1";
    json::Object body;
    // The id becomes a path segment, so a failed request gives "0" rather than an empty segment;
    // the last line does the same for an empty or missing display id.
    if (inprocess::getUnprompted(path, body) != 200) return "0";
    json::Object& value = body[JC::VALUE];
    const json::UnknownElement& shown = value[JC::DISPLAY_ID];
    std::string id;
    if (shown.is<json::String>()) id = static_cast<const json::String&>(shown).Value();
    return id.empty() ? "0" : id;
}

// Turns ASC and ASCQ, joined as one key, into the number of a text; the text itself is not looked
// up here. Key 0x4085 falls in a shared range and gives 147, while 0x110E is the second key of its
// run and gives 211 + 1 = 212.
unsigned int QXJsonEvent::getAdditionalSenseCodeDescription(unsigned int key)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAdditionalSenseCodeDescription");
    for (const SenseRun& range : SENSE_RANGES)
        if (key >= range.first && key <= range.last) return range.number;
    for (const SenseRun& run : SENSE_RUNS)
        if (key >= run.first && key <= run.last) return run.number + (key - run.first);
    // No listed run starts at number 0, so 0 clearly means that the key has no text.
    return 0;
}

// Reads through the pointer without a test, so time must not be null. The callers in the decoder
// call it only after controllerTime has succeeded.
void QXJsonEvent::to_json(const struct tm* time, json::Object& out)
{
    json::Object date;
    date[JC::YEAR] = time->tm_year + 1900;
    date[JC::MONTH] = time->tm_mon + 1;
    date[JC::DAY] = time->tm_mday;
    date[JC::HOUR] = time->tm_hour;
    date[JC::MINUTE] = time->tm_min;
    date[JC::SECOND] = time->tm_sec;
    // The parts sit one level down, under the date member, the same member that callers fill with
    // an empty object when the conversion fails.
    out[JC::DATE] = date;
}

void QXJsonEvent::to_json(const unsigned char* properties, json::Object& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "to_json");
    namespace P = records::qx_ld_properties;
    // The name is the one text among the properties, so it is written apart from the numeric
    // members below.
    out[JC::NAME] = textOf(properties, P::name);
    using recordjson::number;
    const recordjson::Member MEMBERS[] = {
        {JC::DEFAULT_CACHE_POLICY, P::defaultCachePolicy, number},
        {JC::ACCESS_POLICY, P::accessPolicy, number},
        {JC::DISK_CACHE_POLICY, P::diskCachePolicy, number},
        {JC::CURRENT_CACHE_POLICY, P::currentCachePolicy, number},
        {JC::NO_BGI, P::noBgi, number},
        {JC::AUTOSNAPSHOT, P::autoSnapshot, number},
        {JC::DSBL_AUTO_DEL_OLDST_PIT, P::disableAutoDeleteOldestPit, number},
        {JC::EXCL_ACCESS, P::exclusiveAccess, number},
        {JC::EML_TYPE, P::emulationType, number},
        {JC::DEFAULT_PS_POLICY, P::defaultPsPolicy, number},
        {JC::CURRENT_PS_POLICY, P::currentPsPolicy, number},
        {JC::SCSI_UNMAP, P::scsiUnmap, number}};
    // Receives the size of the properties block along with its start, as the field offsets count
    // from there and not from the argument area.
    recordjson::writeMembers(out, properties, P::SIZE, MEMBERS);
}

}  // namespace plugins
