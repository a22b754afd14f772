// The Gen8 event decoder: the argument types as rows of {elements,
// parameters}, the few with logic of their own, and the location texts of
// drive, allocation-unit and enclosure arguments.

#include "libeventwatch/QX8JsonEvent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "libctlstore/Records.h"
#include "libeventwatch/QXJsonEvent.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

namespace JC = constants::JsonConstants;
namespace L = records::qx8_evt_arg_layouts;
using records::Field;
using records::u16;
using records::u32;
using records::u64;
using records::u8;

namespace {

// The "type" of a LUN element; LUNS below is the path segment that lunPath puts between the
// drive's id and the unit's number.
const char* const TYPE_LUN = "LUN";
const char* const LUNS = "LUNS";
// getPDString compares the whole 16-bit locale with this value and does not test a bit: 4 matches,
// while 6, which also has that bit set, does not.
const std::uint16_t LOCALE_ENCLOSURE = 4;

// What an affected element points at. The kind decides in decode which path is built and which
// "type" goes with it.
enum class Element { CONTROLLER, LOGICAL_DRIVE, DRIVE, LUN, ENCLOSURE };
// One affected element of an argument type. A row carries an offset and no width, because decode
// picks the width and the inner fields from the kind.
struct ElementRow {
    Element kind;
    std::uint32_t at;  // the id's field (logical drive, drive, enclosure) or the unit piece (LUN)
};

// How one parameter is produced from the area. Each value has its own case in decode's inner
// switch, so a new one needs a case there or the row inserts nothing and later parameters move up
// by one.
enum class Make {
    NUMBER,     // the unsigned field as a JSON number
    DECIMAL,    // the unsigned field as a decimal text
    HEX64,      // "0x" and lower-case digits
    HEX16,      // "0x" and four lower-case digits
    HEX_BYTES,  // "0x" and two upper-case digits a byte
    CHARS,      // the bytes up to a NUL, white space removed
    TEXT,       // the bytes up to the first NUL, within the field and the area
    DRIVE,      // drive text of the piece at the field's offset
    UNIT,       // allocation-unit text
    ENCLOSURE,  // enclosure text
    PROPERTIES, // logical-drive properties object
};
// One parameter of an argument type. For DRIVE, UNIT, ENCLOSURE and PROPERTIES decode uses just
// the field's offset, as the start of a piece with its own inner layout; the other makes use the
// width as well.
struct ParamRow {
    Make make;
    Field field;
};

// One argument type that needs no logic of its own. Elements and parameters are inserted in the
// order given here, so reordering a list changes the position at which a reader finds each value.
struct ArgumentRow {
    int type;
    std::vector<ElementRow> elements;
    std::vector<ParamRow> params;
};

// These short builders keep the table below readable. The offset defaults to 0, the start of the
// area, and is given where a piece sits further in, as the second drive of type 47 does at 48.
ElementRow controller() { return {Element::CONTROLLER, 0}; }
ElementRow ld() { return {Element::LOGICAL_DRIVE, 0}; }
ElementRow pd(std::uint32_t at = 0) { return {Element::DRIVE, at}; }
ElementRow lun(std::uint32_t at = 0) { return {Element::LUN, at}; }
ElementRow encl(std::uint32_t at = 0) { return {Element::ENCLOSURE, at}; }
ParamRow num(Field f) { return {Make::NUMBER, f}; }
ParamRow hex64(Field f) { return {Make::HEX64, f}; }
ParamRow hex16(Field f) { return {Make::HEX16, f}; }
ParamRow text(Field f) { return {Make::TEXT, f}; }
ParamRow drive(std::uint32_t at = 0) { return {Make::DRIVE, L::drive(at)}; }
ParamRow unit(std::uint32_t at = 0) { return {Make::UNIT, L::unit(at)}; }
ParamRow enclText(std::uint32_t at = 0) { return {Make::ENCLOSURE, L::enclosure(at)}; }
ParamRow ldNumber() { return num(L::ldId); }

// Never destroyed: a controller's lane may still describe an event while
// the process exits.
const std::vector<ArgumentRow>& plainTypes()
{
    // The parameter order is not always the layout order: type 47 lists the drives at 0 and 48 as
    // elements but writes the text of the one at 48 first, and type 55 puts the drive text between
    // its two bytes. Type 18 gives the logical drive's id as text where the other logical-drive
    // rows give a number. Types 2, 23, 35, 37, 43, 52 and 57 are absent because decode's switch
    // handles them; a row added here for one of them would win over its case.
    static const std::vector<ArgumentRow>& rows = *new std::vector<ArgumentRow>{
        {0, {controller()}, {}},
        {1, {controller()}, {hex64(u64(0, "value"))}},
        {3, {controller()}, {text(L::str::text)}},
        {4, {controller()}, {{Make::HEX_BYTES, L::bytes4::values}}},
        {16,
         {controller()},
         {hex16(L::pci::deviceId), hex16(L::pci::vendorId), hex16(L::pci::subDeviceId), hex16(L::pci::subVendorId),
          {Make::CHARS, L::pci::chars}, num(L::pci::value)}},
        {17, {controller()}, {num(u16(2, "value"))}},
        {18, {ld()}, {{Make::DECIMAL, L::ldId}}},
        {19, {ld()}, {ldNumber(), hex64(u64(16, "value"))}},
        {20, {ld()}, {ldNumber(), num(u64(16, "value"))}},
        {21, {ld()}, {ldNumber(), hex64(u64(16, "value"))}},
        {22,
         {ld(), pd(L::ld_pd_au::unit.offset)},
         {ldNumber(), hex64(L::ld_pd_au::first), unit(L::ld_pd_au::unit.offset), hex64(L::ld_pd_au::second),
          num(L::ld_pd_au::byte)}},
        {24, {ld()}, {ldNumber(), num(u8(16, "value")), text(L::text(17))}},
        {25, {ld()}, {ldNumber(), {Make::PROPERTIES, L::properties(16)}, {Make::PROPERTIES, L::properties(32)}}},
        {26,
         {ld()},
         {ldNumber(), num(u8(16, "byte0")), num(u8(17, "byte1")), num(u8(18, "byte2")), num(u8(19, "byte3"))}},
        {27, {ld()}, {ldNumber(), text(L::text(16)), text(L::text(32))}},
        {28, {ld()}, {ldNumber(), num(u8(16, "byte0")), num(u8(17, "byte1"))}},
        {29, {pd()}, {drive()}},
        {30, {pd(), lun()}, {unit()}},
        {31, {encl()}, {enclText()}},
        {32, {pd()}, {drive(), num(u16(48, "value0")), num(u16(50, "value1"))}},
        {33, {pd()}, {drive(), num(u32(56, "value")), hex64(u64(48, "value"))}},
        {34, {pd(), lun()}, {unit(), num(u32(64, "value")), hex64(u64(56, "value"))}},
        {36, {pd(), lun()}, {unit(), hex64(u64(56, "value"))}},
        {38, {pd()}, {drive(), num(u16(48, "value0")), num(u16(50, "value1"))}},
        {39, {pd(), lun()}, {unit(), num(u16(58, "value0")), num(u16(60, "value1"))}},
        {40,
         {controller()},
         {hex16(L::pci::deviceId), hex16(L::pci::vendorId), hex16(L::pci::subDeviceId), hex16(L::pci::subVendorId),
          {Make::CHARS, L::pci::chars}}},
        {41, {controller()}, {num(u8(0, "byte0")), num(u8(1, "byte1"))}},
        {42, {pd()}, {drive()}},
        {44, {pd()}, {drive(), num(u16(48, "value"))}},
        {45, {controller()}, {num(u16(0, "value0")), num(u16(2, "value1"))}},
        {46, {pd()}, {drive(), num(u16(50, "value0")), num(u16(52, "value1"))}},
        {47, {pd(0), pd(48)}, {drive(48), drive(0)}},
        {48, {pd()}, {drive(), text(L::text(48))}},
        {49, {pd()}, {drive(), num(u8(48, "byte0")), num(u8(49, "byte1")), num(u8(50, "byte2"))}},
        {50, {pd(), lun()}, {unit(), num(u8(56, "byte")), text(L::text(57))}},
        {51,
         {controller()},
         {text(L::str_bytes::text), num(u8(16, "byte0")), num(u8(17, "byte1")), num(u8(19, "byte3"))}},
        {53, {controller()}, {text(L::text(4)), num(u32(0, "value"))}},
        {54,
         {controller()},
         {text(L::text(12)), num(u32(0, "value0")), num(u32(4, "value1")), num(u8(8, "byte0")), num(u8(9, "byte1"))}},
        {55, {pd()}, {num(u8(48, "byte0")), drive(), num(u8(49, "byte1"))}},
        {56, {controller()}, {num(u8(0, "byte0")), num(u8(1, "byte1"))}},
        {59, {pd()}, {drive(), num(u32(48, "value"))}},
        {60, {pd()}, {drive(), num(u16(48, "value0")), num(u16(50, "value1"))}},
        {61, {controller()}, {num(u8(0, "byte0")), num(u8(1, "byte1"))}},
        {62, {controller()}, {num(u8(0, "byte"))}},
        {63, {controller()}, {num(u16(0, "value"))}},
        {64, {encl(0), encl(32)}, {enclText(0), enclText(32)}},
        {71, {encl()}, {enclText(), num(u8(32, "byte"))}},
    };
    return rows;
}

// The operations of progress events by kind: logical drives' and drives'.
const char* const LD_OPERATION_KINDS[] = {nullptr,
                                          JC::TYPE_CONSISTENCY_CHECK,
                                          JC::TYPE_BG_INITIALIZATION,
                                          JC::TYPE_INITIALIZATION,
                                          JC::TYPE_EXPANSION,
                                          JC::TYPE_ERASE};
// The index is the kind number read from the event, for this table and the one above. Slot 0 is
// null and must never reach a path, so callers test for kind >= 1 as well as for the table's end.
const char* const PD_OPERATION_KINDS[] = {nullptr,        JC::TYPE_REBUILD, JC::TYPE_PATROL_READ, JC::TYPE_CLEAR,
                                          JC::TYPE_COPYBACK, JC::TYPE_ERASE,   JC::TYPE_SANITIZE};

// Used for ids in paths and texts, so that they appear as plain digits without padding.
std::string decimal(unsigned long long value) { return std::to_string(value); }

// Scales a 16-bit progress to whole percent, with 65535 as the full value: 65535 gives 6553500 /
// 65535 = 100, and 16384 gives about 25.0004, which becomes 25. The product stays below 2^24, so
// the float holds it exactly before the division.
int percentOf(std::uint16_t progress)
{
    const float share = static_cast<float>(static_cast<int>(progress) * 100) / 65535.0f;
    return static_cast<int>(utils::Conversion::round(static_cast<double>(share)));
}

// Extrapolates the time left from the time spent. At 25 percent after 100 seconds it is (100 / 25)
// * 75 = 300. The division comes first and is a whole-number one, so 130 seconds at 40 percent
// gives 3 * 60 = 180. At 0 percent there is nothing to divide by, and the elapsed time is taken as
// the cost of one percent: 10 seconds gives 1000.
std::int32_t remainingSeconds(int percent, std::int32_t elapsed)
{
    return percent > 0 ? (elapsed / percent) * (100 - percent) : (100 - percent) * elapsed;
}

// Every byte carries a space on both sides, so neighbours are two spaces apart: 0x12 and 0x00 give
// " 0x12  0x00 ". A count of 0 gives an empty text.
std::string byteDump(const unsigned char* bytes, std::uint32_t count)
{
    std::string text;
    // One piece is six characters and a NUL, which fits in eight.
    char piece[8];
    for (std::uint32_t i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, " 0x%.2x ", bytes[i]);
        text += piece;
    }
    return text;
}

// Nothing is padded with zeros, so minute 5 shows as "5" and not "05"; a consumer can't rely on a
// fixed width. tm counts years from 1900 and months from 0, hence the two additions.
std::string gen8TimeText(const struct tm& time)
{
    return std::to_string(time.tm_year + 1900) + "-" + std::to_string(time.tm_mon + 1) + "-" +
           std::to_string(time.tm_mday) + "T" + std::to_string(time.tm_hour) + ":" + std::to_string(time.tm_min) +
           ":" + std::to_string(time.tm_sec);
}

// Appends one {uri, type} object. It does not look for duplicates, so an event whose two pieces
// name the same device lists it twice.
void addElement(json::Array& elements, const std::string& uri, const char* type)
{
    json::Object element;
    element[JC::URI] = uri;
    element[JC::TYPE] = type;
    elements.Insert(element);
}

}  // namespace

// The area copy and what the paths are made of.
struct QX8JsonEvent::Decoding {
    // A private copy of fixed size. populateJson value-initialises the struct, so bytes the event
    // did not deliver are zero, and the fixed offsets of the rows read zeros there instead of the
    // caller's memory.
    unsigned char area[records::qx8_evt_arg_block::AREA_ROOM];
    std::uint32_t length;  // bytes of the area the event delivered
    // Needed later for getPDString, which words a drive argument differently for one locale.
    std::uint16_t locale;
    std::string controllerPath;

    // Does not consult length: a field beyond the delivered bytes yields what the zeroed area
    // holds. Code that must tell "absent" from 0 has to compare with length itself, as text()
    // does.
    std::uint64_t get(const Field& field) const { return records::get(area, field); }
    // For pieces whose inner fields count from the piece's own start, such as the second enclosure
    // of type 64 at offset 32.
    const unsigned char* at(std::uint32_t offset) const { return area + offset; }
    // The bytes of a field up to its first NUL, never past the delivered area.
    std::string text(const Field& field) const
    {
        // Must come before the subtraction below, which is unsigned and would wrap to a huge room
        // if the field began past the end.
        if (field.offset >= length) return std::string();
        // With 100 bytes delivered, a field at 48 that is 80 wide is cut to 52.
        const std::uint32_t room = std::min(field.width, length - field.offset);
        const char* start = reinterpret_cast<const char*>(area + field.offset);
        // A text that fills its room has no NUL; the whole room is then the text, which is why the
        // length is passed to the string explicitly.
        const void* nul = std::memchr(start, 0, room);
        return std::string(start, nul == nullptr ? room : static_cast<const char*>(nul) - start);
    }
    // The drive's address below the controller. Operations and LUNs append their own segments to
    // it, so a change of form here moves those paths too.
    std::string pdPath(std::uint64_t deviceId) const
    {
        return controllerPath + "/" + JC::PHYSICAL_DEVICES + "/" + decimal(deviceId);
    }
    std::string ldPath(std::uint64_t ldId) const
    {
        return controllerPath + "/" + JC::VIRTUAL_DRIVES + "/" + decimal(ldId);
    }
    // A LUN hangs below its drive: both the device id and the unit number come from the
    // allocation-unit piece at the given offset, giving a path that ends like ".../12/" + LUNS +
    // "/1".
    std::string lunPath(std::uint32_t unitOffset) const
    {
        return pdPath(records::get(at(unitOffset), records::qx8_evt_arg_pd_au::deviceId)) + "/" + LUNS + "/" +
               decimal(records::get(at(unitOffset), records::qx8_evt_arg_pd_au::lun));
    }
};

// All decoding happens during construction. Once it returns, the affected elements and parameters
// are filled as far as the event allowed, and there is no second step to call.
QX8JsonEvent::QX8JsonEvent(unsigned int controllerId, const _ZALTRA_GEN8_EVENT& event,
                           const _COMMAND_HELPER_INFO_8* commands, const char* serverId)
{
    utils::formatted_log_t(EVERYTHING, "QX8JsonEvent");
    populateJson(controllerId, event, commands, serverId);
}

QX8JsonEvent::~QX8JsonEvent() { utils::formatted_log_t(FUNCTION_ENTRY, "~QX8JsonEvent"); }

// Copies the argument area, builds the controller's path and hands both to decode. Whatever is
// thrown on the way is logged and goes no further, so the constructor still completes; elements or
// parameters inserted before the failure stay, and the lists may be shorter than the type
// promises.
void QX8JsonEvent::populateJson(unsigned int controllerId, const _ZALTRA_GEN8_EVENT& event,
                                const _COMMAND_HELPER_INFO_8* commands, const char* serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateJson");
    try {
        // The record supplies the argument type and the locale, so nothing can be decoded without
        // it. The throw lands in the handler below and leaves both lists untouched.
        if (event.record == nullptr) throw std::invalid_argument("no event record");
        Decoding d{};
        // Missing arguments are not an error: the area stays zero and length 0, and decode still
        // runs. Numbers then come out as 0 and TEXT parameters as empty texts.
        if (event.arguments != nullptr) {
            namespace B = records::qx8_evt_arg_block;
            // This length includes the bytes in front of the area. A value of AREA_OFFSET + 20
            // therefore means 20 area bytes, and one at or below AREA_OFFSET means none; without
            // that test the unsigned difference would wrap. The cap at AREA_ROOM keeps the copy
            // inside the destination.
            const std::uint64_t length = records::get(event.arguments, B::length);
            d.length = length > B::AREA_OFFSET ? static_cast<std::uint32_t>(
                                                     std::min<std::uint64_t>(length - B::AREA_OFFSET, B::AREA_ROOM))
                                               : 0;
            std::memcpy(d.area, event.arguments + B::AREA_OFFSET, d.length);
        }
        d.locale = static_cast<std::uint16_t>(records::get(event.record, records::qx8_evt_record::locale));
        // The base of every uri in the result. A null server id becomes an empty segment, because
        // a std::string must not be built from a null pointer.
        d.controllerPath = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/" + JC::SERVERS + "/" +
                           (serverId == nullptr ? std::string() : std::string(serverId)) + "/" + JC::CONTROLLERS +
                           "/" + JC::CONTROLLER_GEN8 + "/" + decimal(controllerId);
        decode(d, static_cast<int>(records::get(event.record, records::qx8_evt_record::argType)));
    } catch (...) {
        utils::formatted_log_t(CRITICAL, "QX8JSONEVT:PopulateJSON - Exception during make json");
    }
}

// Looks for the type in the table first and falls back to the switch for types whose output
// depends on the values they carry. For a table row the elements go in before the parameters.
void QX8JsonEvent::decode(Decoding& d, int argType)
{
    for (const ArgumentRow& row : plainTypes()) {
        if (row.type != argType) continue;
        for (const ElementRow& element : row.elements) {
            switch (element.kind) {
            case Element::CONTROLLER:
                addElement(m_affectedElements, d.controllerPath, JC::TYPE_CONTROLLER);
                break;
            case Element::LOGICAL_DRIVE:
                // The logical-drive id is read as 16 bits at the row's offset, and so is the
                // drive's id in the next case.
                addElement(m_affectedElements, d.ldPath(d.get(u16(element.at, "ldId"))), JC::TYPE_VIRTUALDRIVE);
                break;
            case Element::DRIVE:
                addElement(m_affectedElements, d.pdPath(d.get(u16(element.at, "deviceId"))), JC::TYPE_PHYSICALDEVICE);
                break;
            case Element::LUN:
                addElement(m_affectedElements, d.lunPath(element.at), TYPE_LUN);
                break;
            case Element::ENCLOSURE:
                // The row's offset marks the enclosure piece, and the id's place inside it comes
                // from the piece's layout. Type 64 uses this twice, at 0 and at 32.
                addElement(m_affectedElements,
                           d.controllerPath + "/" + JC::ENCLOSURES + "/" +
                               decimal(records::get(d.at(element.at), records::qx8_evt_arg_encl::deviceId)),
                           JC::TYPE_ENCLOSURE);
                break;
            }
        }
        for (const ParamRow& param : row.params) {
            const Field& f = param.field;
            switch (param.make) {
            case Make::NUMBER:
                // JSON numbers are doubles here, exact for whole values up to 2^53. Rows that want
                // the full 64 bits readable use HEX64 text.
                m_parameters.Insert(static_cast<double>(d.get(f)));
                break;
            case Make::DECIMAL:
                m_parameters.Insert(decimal(d.get(f)));
                break;
            case Make::HEX64:
                m_parameters.Insert(utils::Conversion::U64ToHexString(d.get(f)));
                break;
            case Make::HEX16:
                m_parameters.Insert(utils::Conversion::U16ToHexString(static_cast<unsigned short>(d.get(f))));
                break;
            case Make::HEX_BYTES:
                // The width is the number of bytes shown, whether or not the event delivered them
                // all; the rest show as zeros.
                m_parameters.Insert(utils::Conversion::U8ArrayToHexString(d.at(f.offset), static_cast<int>(f.width)));
                break;
            case Make::CHARS: {
                unsigned char chars[8] = {};
                std::memcpy(chars, d.at(f.offset), std::min<std::uint32_t>(f.width, sizeof chars));
                m_parameters.Insert(utils::Conversion::U8ArrayToString(chars, static_cast<int>(f.width)));
                break;
            }
            case Make::TEXT:
                // The one make in this switch that respects the delivered length, so a truncated
                // event gives a shorter or empty text.
                m_parameters.Insert(d.text(f));
                break;
            case Make::DRIVE:
                // Drive texts depend on the event's locale; unit and enclosure texts below are
                // built from their piece alone.
                m_parameters.Insert(getPDString(d.at(f.offset), d.locale));
                break;
            case Make::UNIT:
                m_parameters.Insert(getAUString(d.at(f.offset)));
                break;
            case Make::ENCLOSURE:
                m_parameters.Insert(getEnclString(d.at(f.offset)));
                break;
            case Make::PROPERTIES: {
                // One object per row entry. Type 25 has two, from the blocks at 16 and 32, and
                // they stay separate parameters.
                json::Object object;
                to_json(d.at(f.offset), object);
                m_parameters.Insert(object);
                break;
            }
            }
        }
        // A type has one row, so the search ends here and the switch below is not reached.
        return;
    }

    switch (argType) {
    case 2: {
        // The expansion of the persistent-id list slot: every set bit of
        // ceil(count / 32) words, the last word's surplus bits included,
        // within the delivered area.
        addElement(m_affectedElements, d.controllerPath, JC::TYPE_CONTROLLER);
        const std::uint32_t count = static_cast<std::uint32_t>(d.get(L::bitmap::bitCount));
        // Rounds up to whole 32-bit words: 40 bits give (40 + 31) / 32 = 2 words, or 8 bytes.
        std::uint32_t bytes = (count + 31) / 32 * 4;
        // Compares before subtracting because both are unsigned; an area that ends before the
        // words leaves no room and the list stays empty.
        const std::uint32_t room = d.length > L::bitmap::WORDS ? d.length - L::bitmap::WORDS : 0;
        if (bytes > room) bytes = room;
        std::string shown;
        // Walks bytes in memory order and bits from the lowest up, so bit 3 of byte 1 is number 8
        // * 1 + 3 = 11. The numbers therefore come out ascending.
        for (std::uint32_t i = 0; i < bytes; ++i)
            for (int bit = 0; bit < 8; ++bit)
                if ((d.area[L::bitmap::WORDS + i] >> bit) & 1) {
                    if (!shown.empty()) shown += ",";
                    shown += decimal(8 * i + bit);
                }
        // Inserted even when no bit is set, as an empty text, so that the parameter count stays at
        // one.
        m_parameters.Insert(shown);
        return;
    }
    case 23: {
        namespace A = L::ld_prog;
        const std::uint64_t ldId = d.get(L::ldId);
        const std::uint32_t kind = static_cast<std::uint32_t>(d.get(A::operation));
        const int percent = percentOf(static_cast<std::uint16_t>(d.get(A::progress)));
        // The field is taken as signed seconds to match remainingSeconds, whose arithmetic is
        // signed.
        const std::int32_t elapsed = static_cast<std::int32_t>(d.get(A::elapsed));
        // Counts the null slot too, so the table's 6 entries admit kinds 1 to 5.
        const std::size_t kinds = sizeof LD_OPERATION_KINDS / sizeof *LD_OPERATION_KINDS;
        // A kind from the table names the running operation as the affected element. Any other
        // kind, 0 included, falls back to the logical drive itself, so one element is listed
        // either way.
        if (kind >= 1 && kind < kinds)
            addElement(m_affectedElements,
                       d.ldPath(ldId) + "/" + JC::OPERATIONS + "/" + LD_OPERATION_KINDS[kind], JC::OPERATION);
        else
            addElement(m_affectedElements, d.ldPath(ldId), JC::TYPE_VIRTUALDRIVE);
        m_parameters.Insert(static_cast<double>(ldId));
        // The raw kind is passed on even when the table has no name for it.
        m_parameters.Insert(static_cast<double>(kind));
        m_parameters.Insert(static_cast<double>(percent));
        m_parameters.Insert(static_cast<double>(remainingSeconds(percent, elapsed)));
        return;
    }
    case 35: {
        // Read up front because it decides whether a third parameter exists.
        const std::uint64_t address = d.get(u64(48, "value"));
        addElement(m_affectedElements, d.pdPath(d.get(records::qx8_evt_arg_pd::deviceId)), JC::TYPE_PHYSICALDEVICE);
        m_parameters.Insert(getPDString(d.at(0), d.locale));
        m_parameters.Insert(static_cast<double>(d.get(u8(56, "value"))));
        // An address of 0 is left out, so this type has two or three parameters and a reader must
        // not expect a fixed count.
        if (address != 0) m_parameters.Insert(utils::Conversion::U64ToHexString(address));
        return;
    }
    case 37: {
        namespace A = L::pd_au_prog;
        const std::uint64_t deviceId = d.get(records::qx8_evt_arg_pd_au::deviceId);
        // Unlike type 23, the kind selects just the element here and is not among the parameters.
        const std::uint32_t kind = static_cast<std::uint32_t>(d.get(A::operation));
        const int percent = percentOf(static_cast<std::uint16_t>(d.get(A::progress)));
        const std::int32_t elapsed = static_cast<std::int32_t>(d.get(A::elapsed));
        const std::size_t kinds = sizeof PD_OPERATION_KINDS / sizeof *PD_OPERATION_KINDS;
        // Kinds 1 to 6 name an operation of the drive; others list the drive itself.
        if (kind >= 1 && kind < kinds)
            addElement(m_affectedElements,
                       d.pdPath(deviceId) + "/" + JC::OPERATIONS + "/" + PD_OPERATION_KINDS[kind], JC::OPERATION);
        else
            addElement(m_affectedElements, d.pdPath(deviceId), JC::TYPE_PHYSICALDEVICE);
        // Listed second in both cases. The unit piece starts the area, so offset 0 serves the LUN
        // path here and the unit text below.
        addElement(m_affectedElements, d.lunPath(0), TYPE_LUN);
        m_parameters.Insert(getAUString(d.at(0)));
        m_parameters.Insert(static_cast<double>(percent));
        m_parameters.Insert(static_cast<double>(remainingSeconds(percent, elapsed)));
        return;
    }
    case 43: {
        namespace A = L::encl_bytes;
        addElement(m_affectedElements,
                   d.controllerPath + "/" + JC::ENCLOSURES + "/" +
                       decimal(d.get(records::qx8_evt_arg_encl::deviceId)),
                   JC::TYPE_ENCLOSURE);
        m_parameters.Insert(getEnclString(d.at(0)));
        // The count comes from the event and is cut to what was delivered: a count of 20 with 12
        // bytes behind it lists 12.
        std::uint32_t count = static_cast<std::uint32_t>(d.get(A::count));
        const std::uint32_t room = d.length > A::BYTES ? d.length - A::BYTES : 0;
        if (count > room) count = room;
        json::Array values;
        for (std::uint32_t i = 0; i < count; ++i) values.Insert(static_cast<double>(d.area[A::BYTES + i]));
        // The bytes form one array parameter, which is present but empty when there are none, so
        // the parameter count stays at two.
        m_parameters.Insert(values);
        return;
    }
    case 52: {
        namespace A = L::cdb_sense;
        addElement(m_affectedElements, d.pdPath(d.get(records::qx8_evt_arg_pd::deviceId)), JC::TYPE_PHYSICALDEVICE);
        m_parameters.Insert(getPDString(d.at(0), d.locale));
        const std::uint32_t length = static_cast<std::uint32_t>(d.get(A::cdbLength));
        // The length in the event may exceed the field, so the dump stops at the field's width.
        // Each byte is written by byteDump in lower-case hex.
        const std::string dump = byteDump(d.at(A::cdb.offset), std::min(length, A::cdb.width));
        m_parameters.Insert(dump);
        // The sense data that follows has no settled layout; the dump
        // stands in for it.
        m_parameters.Insert(dump);
        return;
    }
    case 57: {
        addElement(m_affectedElements, d.controllerPath, JC::TYPE_CONTROLLER);
        // The result may be null, so it is tested before use; both branches insert two parameters,
        // an object and then a text.
        const struct tm* converted = utils::Conversion::rtcToTimePtr1970(d.get(L::time::seconds));
        json::Object object;
        if (converted != nullptr) {
            // The object and the text are both made from this copy, so they show the same moment
            // whatever happens to the memory behind the pointer.
            const struct tm time = *converted;
            to_json(&time, object);
            m_parameters.Insert(object);
            m_parameters.Insert(gen8TimeText(time));
        } else {
            // An empty date keeps the parameters' count and kinds.
            object[JC::DATE] = json::Object();
            m_parameters.Insert(object);
            m_parameters.Insert(JC::STRING_UNKNOWN);
        }
        return;
    }
    default:
        // An unlisted type adds no element and no parameter. It is logged but not thrown, so the
        // event itself still goes on with empty lists.
        utils::formatted_log_t(ERROR, "QX8JSONEVT:PopulateJSON - Invalid event argument type");
        return;
    }
}

namespace {

namespace Loc = records::qx8_evt_location;

// The drive part of a location text: box and bay, or position and slot.
std::string driveLocation(const unsigned char* location, std::uint64_t deviceId)
{
    const std::string device = decimal(deviceId);
    // The location says which of two forms applies. With box and bay it reads like "-,Box=1,Bay=4
    // (DeviceId: 12) ", and the enclosure's id is not shown.
    if (records::get(location, Loc::boxAndBay))
        return "-,Box=" + decimal(records::get(location, Loc::box)) + ",Bay=" +
               decimal(records::get(location, Loc::slot)) + " (DeviceId: " + device + ") ";
    // Otherwise it reads like "-:2:5 (EnclosureId: 30; DeviceId: 12) ", position before slot. Both
    // forms end in a space, which belongs to the text.
    return "-:" + decimal(records::get(location, Loc::position)) + ":" + decimal(records::get(location, Loc::slot)) +
           " (EnclosureId: " + decimal(records::get(location, Loc::enclosureDeviceId)) + "; DeviceId: " + device +
           ") ";
}

std::string enclosureLocation(const unsigned char* location)
{
    // The box form starts with a space and carries no id, as in " -,Box=3 "; the other form reads
    // like "-:2 (DeviceId: 30) ". The id shown is the enclosure's, taken from the location.
    if (records::get(location, Loc::boxAndBay)) return " -,Box=" + decimal(records::get(location, Loc::box)) + " ";
    return "-:" + decimal(records::get(location, Loc::position)) +
           " (DeviceId: " + decimal(records::get(location, Loc::enclosureDeviceId)) + ") ";
}

}  // namespace

// Words a drive argument. The piece may describe an enclosure instead of a drive, in which case
// bay and slot are left out.
std::string QX8JsonEvent::getPDString(const unsigned char* drive, unsigned short locale)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDString");
    const unsigned char* location = drive + records::qx8_evt_arg_pd::LOCATION;
    const std::uint64_t deviceId = records::get(drive, records::qx8_evt_arg_pd::deviceId);
    // A device whose id equals that of its enclosure is the enclosure itself. The locale gives the
    // same result even when the two ids differ.
    if (deviceId == records::get(location, Loc::enclosureDeviceId) || locale == LOCALE_ENCLOSURE)
        return enclosureLocation(location);
    return driveLocation(location, deviceId);
}

// Puts the unit number in front of a drive location, for example "LUN: 1; -:2:5 (EnclosureId: 30;
// DeviceId: 12) ". There is no enclosure wording here, and the location starts at this layout's
// own offset, so a unit piece can't be passed to getPDString.
std::string QX8JsonEvent::getAUString(const unsigned char* unit)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAUString");
    namespace U = records::qx8_evt_arg_pd_au;
    return "LUN: " + decimal(records::get(unit, U::lun)) + "; " +
           driveLocation(unit + U::LOCATION, records::get(unit, U::deviceId));
}

std::string QX8JsonEvent::getEnclString(const unsigned char* enclosure)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEnclString");
    // The piece's own device id is not used for the text; decode reads it for the element's path.
    return enclosureLocation(enclosure + records::qx8_evt_arg_encl::LOCATION);
}

// Both generations write a calendar time alike.
void QX8JsonEvent::to_json(const struct tm* time, json::Object& out) { QXJsonEvent::to_json(time, out); }

// Writes one logical-drive properties block as an object. The pointer must be the block's start,
// since the fields count from there and not from the area.
void QX8JsonEvent::to_json(const unsigned char* properties, json::Object& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "to_json");
    namespace P = records::qx8_evt_ld_properties;
    using recordjson::number;
    // Each row pairs a JSON key with a field and the writer for its value; all of these are
    // written as numbers. A further property needs just a row.
    const recordjson::Member MEMBERS[] = {
        {JC::DEFAULT_CACHE_POLICY, P::defaultCachePolicy, number},
        {JC::DISK_CACHE_POLICY, P::diskCachePolicy, number},
        {JC::DEFAULT_PS_POLICY, P::defaultPsPolicy, number},
        {JC::NO_BGI, P::noBgi, number},
        {JC::SCSI_UNMAP, P::scsiUnmap, number},
        {JC::SCSI_WS_UNMAP, P::scsiWsUnmap, number},
        {JC::VD_PROP_ATOMIC, P::atomicWrite, number},
        {JC::VD_PROP_BYPASS_IO, P::bypassIoSize, number},
        {JC::VD_PROP_BYPASS_MODE, P::bypassMode, number}};
    recordjson::writeMembers(out, properties, P::SIZE, MEMBERS);
}

}  // namespace plugins
