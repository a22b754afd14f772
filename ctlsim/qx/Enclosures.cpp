// Enclosure, phy and lane commands of the older libraries: the three
// enclosure lists (enclosures, their extended records, the power of every
// slot), the enclosure status reads and SES pages, slot power, the SAS
// connectors, phys and mux modes with the phy link speed, and the PCIe
// lanes with their speed. The writes change the model and raise the events
// that mark the cached lists stale.

#include <algorithm>

#include "ctlsim/Builders.h"
#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {

using namespace records;
using namespace opcodes;

namespace {

// Codes of the events the firmware raises for these changes.
namespace change_event {
constexpr std::uint32_t PHY_CHANGED = 440, LANE_CHANGED = 648, SLOT_POWER_CHANGED = 652;
}
// Slot-power changes and NVMe recoveries are raised under the enclosure locale, phy and lane
// changes both under the SAS one.
constexpr std::uint16_t ENCLOSURE_LOCALE = 4, SAS_LOCALE = 16;
// Both the stride between entries in extendedList and the length each entry states about itself,
// so a reader that steps by the stated length lands on the next entry.
constexpr std::uint32_t EXT_ENTRY_SIZE = 32;

// An event about a phy, a lane or a slot: its id, and the slot's index.
void changeEvent(Simulator& s, Controller& c, std::uint32_t code, std::uint16_t locale, std::uint16_t id,
                 std::uint32_t second, const char* text)
{
    // The buffer starts zeroed and is passed on at its full size, so argument bytes other than the
    // id and the second word read as zero.
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    put(args, qx_evt_args::firstId, id);
    put(args, qx_evt_args::secondWord, second);
    s.raise(c, code, locale, 0, event_args::NONE, args, sizeof args, text);
}

// Sizes the slot power list; the nested loops of slotPowerList write exactly this many entries,
// one for each slot of each enclosure.
std::uint32_t slotsOf(const Controller& c)
{
    std::uint32_t n = 0;
    for (const Enclosure& e : c.enclosures) n += e.slots;
    return n;
}

using E = Of<Enclosure>;
// Each row pairs a field of the entry with the function that computes its value. In these
// functions o.t is the enclosure and o.c its controller, which driveCount needs to search the
// drives.
const FieldSource<Enclosure> EXT_ENTRY[] = {
    {qx_encl_info_ext::length, [](const E&) -> Value { return EXT_ENTRY_SIZE; }},
    {qx_encl_info_ext::deviceId, [](const E& o) -> Value { return o.t.deviceId; }},
    {qx_encl_info_ext::slotCount, [](const E& o) -> Value { return o.t.slots; }},
    {qx_encl_info_ext::powerSupplyCount, [](const E& o) -> Value { return o.t.powerSupplies; }},
    {qx_encl_info_ext::fanCount, [](const E& o) -> Value { return o.t.fans; }},
    {qx_encl_info_ext::tempSensorCount, [](const E& o) -> Value { return o.t.temperatureSensors; }},
    {qx_encl_info_ext::alarmCount, [](const E&) -> Value { return 1; }},
    {qx_encl_info_ext::type, [](const E& o) -> Value { return o.t.type; }},
    {qx_encl_info_ext::subType, [](const E& o) -> Value { return o.t.subType; }},
    {qx_encl_info_ext::position, [](const E& o) -> Value { return o.t.position; }},
    {qx_encl_info_ext::connectorIndex, [](const E& o) -> Value { return o.t.connector; }},
    {qx_encl_info_ext::driveCount,
     [](const E& o) -> Value {
         // Counted afresh from the drives for each list, so a drive that is added or stops being
         // present shows at once. Drives of another device type than 0 are left out.
         return std::uint64_t(std::count_if(o.c.drives.begin(), o.c.drives.end(), [&](const Drive& d) {
             return d.present && d.deviceType == 0 && d.enclosure == o.t.deviceId;
         }));
     }},
};

Bytes extendedList(const Controller& c)
{
    const auto n = std::uint32_t(c.enclosures.size());
    Bytes r(qx_encl_info_ext::LIST_HEADER + n * EXT_ENTRY_SIZE, 0);
    // The stated size covers the header and the entries: two enclosures give LIST_HEADER + 64. The
    // slot power list differs, its total counts the entries alone.
    put(r.data(), qx_encl_list::extTotalSize, r.size());
    put(r.data(), qx_encl_list::extCount, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t at = qx_encl_info_ext::LIST_HEADER + i * EXT_ENTRY_SIZE;
        putFields(r.data() + at, EXT_ENTRY, c, c.enclosures[i]);
        // Patches go on after the model's fields so that a patched value wins. The entry's start
        // is passed along because the buffer is the whole list, not this one entry.
        applyPatches(r.data(), r.size(), c.enclosures[i].patches, record_name::ENCL_INFO_EXT, at);
    }
    return r;
}

// One entry a slot, enclosure by enclosure. With overclaim set, the stated size grows by four
// entries while the count and the buffer stay true: 24 slots then state 28 entries' worth of bytes
// but carry 24.
Bytes slotPowerList(const Controller& c, bool overclaim)
{
    namespace power = qx_encl_slot_power;
    const std::uint32_t n = slotsOf(c);
    Bytes r(power::LIST_HEADER + n * power::ENTRY_SIZE, 0);
    put(r.data(), power::totalSize, (overclaim ? n + 4 : n) * power::ENTRY_SIZE);
    put(r.data(), power::count, n);
    // The pointer moves on in the inner loop and is not reset between enclosures, so the second
    // enclosure's slot 0 directly follows the first one's last slot.
    unsigned char* e = r.data() + power::LIST_HEADER;
    for (const Enclosure& encl : c.enclosures)
        for (std::uint32_t slot = 0; slot < encl.slots; ++slot, e += power::ENTRY_SIZE) {
            // The vector may be shorter than the slot count, since slotPower extends it only when
            // a slot is first switched. A slot beyond its end counts as powered on.
            const bool off = slot < encl.slotPoweredOff.size() && encl.slotPoweredOff[slot];
            put(e, power::entry::enclosureId, encl.deviceId);
            put(e, power::entry::slotIndex, slot);
            put(e, power::entry::poweredOff, off ? 1 : 0);
            // These three flags mirror the check in slotPower: a slot that is off accepts only
            // power-on, one that is on accepts power-off or a cycle. Change both together.
            put(e, power::entry::allowsPowerOn, off ? 1 : 0);
            put(e, power::entry::allowsPowerOff, off ? 0 : 1);
            put(e, power::entry::allowsPowerCycle, off ? 0 : 1);
        }
    return r;
}

std::uint32_t enclosureLists(const Request& r, Bytes& record)
{
    // Byte 0 of the mailbox selects one of three lists with different layouts. An unknown selector
    // is refused and leaves the record as it was.
    switch (r.mailbox[0]) {
    case 0:
        record = buildEnclosureList(*r.controller, r.overclaim);
        return 0;
    case 1:
        record = extendedList(*r.controller);
        return 0;
    case 2:
        record = slotPowerList(*r.controller, r.overclaim);
        return 0;
    default:
        return sim_status::INVALID_PARAMETER;
    }
}

const Enclosure* enclosureOfPacket(const Request& r)
{
    // The id comes from the packet's word at 8, not from the mailbox as in slotPower. The result
    // is null for an id the controller does not know, and both status reads check for that.
    return r.controller->enclosure(std::uint16_t(get(r.packet, vx_packet::word8)));
}

// Every element of the model reports OK.
constexpr std::uint8_t ELEMENT_OK = 1;
constexpr std::uint8_t FAN_SPEED_CODE = 4;      // intermediate
constexpr std::uint16_t FAN_TENS_OF_RPM = 272;  // 2720 RPM
// 1200 steps of 10 mV are 12 V, reported by every voltage sensor.
constexpr std::uint16_t TENS_OF_MILLIVOLTS = 1200;

std::uint32_t enclosureStatus(const Request& r, Bytes& record)
{
    namespace status = qx_encl_status;
    namespace element = qx_encl_element;
    const Enclosure* e = enclosureOfPacket(r);
    if (e == nullptr) return sim_status::INVALID_PARAMETER;
    record.assign(status::DEFAULT_SIZE, 0);
    // Tells the reader how many elements to skip to reach the first fan. The loop below places the
    // fans by the same number.
    put(record.data(), status::elementsBeforeFans, e->powerSupplies);
    put(record.data(), status::elementsBeforeFansCopy, 0);
    put(record.data(), status::fanCount, e->fans);
    for (std::uint32_t i = 0; i < e->fans; ++i) {
        // Fans are numbered after the power supplies: with two supplies, fan 0 is element 2 of the
        // area.
        unsigned char* fan = record.data() + status::ELEMENTS_OFFSET + (e->powerSupplies + i) * element::SIZE;
        // The record has a fixed size, so the loop ends at the first fan that would not fit whole.
        if (fan + element::SIZE > record.data() + record.size()) break;
        put(fan, element::status, ELEMENT_OK);
        // The speed is split over two fields: 272 is 0x110, so the high part is 1 and the low part
        // 0x10.
        put(fan, element::fanSpeedHigh, FAN_TENS_OF_RPM >> 8);
        put(fan, element::fanSpeedLow, FAN_TENS_OF_RPM & 0xFF);
        put(fan, element::fanSpeedCode, FAN_SPEED_CODE);
    }
    return 0;
}

std::uint32_t enclosureStatusExt(const Request& r, Bytes& record)
{
    namespace ext = qx_encl_status_ext;
    const Enclosure* e = enclosureOfPacket(r);
    if (e == nullptr) return sim_status::INVALID_PARAMETER;
    namespace element = qx_encl_element;
    record.assign(ext::DEFAULT_SIZE, 0);
    // Each element type has its own count byte, found through countOffset. The elements carry no
    // type of their own here, so a reader locates them by adding up the counts, and the loops
    // below must keep to the type order.
    record[ext::countOffset(ext::POWER_SUPPLY)] = e->powerSupplies;
    record[ext::countOffset(ext::FAN)] = e->fans;
    record[ext::countOffset(ext::TEMPERATURE_SENSOR)] = e->temperatureSensors;
    record[ext::countOffset(ext::VOLTAGE_SENSOR)] = e->voltageSensors;
    record[ext::countOffset(ext::SAS_CONNECTOR)] = std::uint8_t(e->portNames.size());
    // Elements in type order: power supplies and fans, then the sensors.
    unsigned char* at = record.data() + ext::ELEMENTS_OFFSET;
    unsigned char* const end = record.data() + record.size();
    // The write position is carried through all three loops, so each type starts where the one
    // before it stopped: two supplies and three fans put the first temperature sensor at element
    // 5.
    for (std::uint32_t i = 0; i < std::uint32_t(e->powerSupplies) + e->fans && at < end; ++i, at += element::SIZE)
        put(at, element::status, ELEMENT_OK);
    for (std::uint32_t i = 0; i < e->temperatureSensors && at < end; ++i, at += element::SIZE) {
        put(at, element::status, ELEMENT_OK);
        // SES stores a temperature with 20 added, so that values below zero fit an unsigned byte.
        // Sensor 0 stores 48 and reads as 28 degrees Celsius, sensor 1 as 29.
        put(at, ext::temperature, 20 + 28 + i);
    }
    for (std::uint32_t i = 0; i < e->voltageSensors && at < end; ++i, at += element::SIZE) {
        put(at, element::status, ELEMENT_OK);
        put(at, element::voltage, TENS_OF_MILLIVOLTS);
    }
    return 0;
}

// Mailbox: u16 enclosure id, u16 slot index, byte operation.
std::uint32_t slotPower(Simulator& s, Request& r)
{
    namespace power = qx_encl_slot_power;
    Enclosure* e = r.controller->enclosure(r.word(0));
    const std::uint16_t slot = r.word(1);
    const std::uint8_t operation = r.mailbox[4];
    // The slot is checked against the enclosure's slot count before it indexes the vector below.
    // Operations are a range of codes ending at POWER_CYCLE.
    if (e == nullptr || slot >= e->slots || operation > power::POWER_CYCLE) return sim_status::INVALID_PARAMETER;
    // Brings the vector to one flag a slot before it is indexed; flags already there keep their
    // value and added ones mean powered on.
    e->slotPoweredOff.resize(e->slots, false);
    const bool off = e->slotPoweredOff[slot];
    // Power-on needs a slot that is off, power-off and cycle need one that is on. Power-on of a
    // running slot compares true with false and is refused, as is a cycle of a slot that is off.
    if ((operation == power::POWER_ON) != off) return sim_status::POWER_STATE;
    // Only power-off leaves the slot off. A cycle stores false again, so the model looks unchanged
    // afterwards, yet the event below is still raised.
    e->slotPoweredOff[slot] = operation == power::POWER_OFF;
    changeEvent(s, *r.controller, change_event::SLOT_POWER_CHANGED, ENCLOSURE_LOCALE, e->deviceId, slot,
                "Slot device power state changed");
    return 0;
}

std::uint32_t connectors(const Request& r, Bytes& record)
{
    namespace conn = qx_sas_connectors;
    record.assign(conn::SIZE, 0);
    // Four phys share a connector, and a partly used one counts as whole: 8 phys give 2
    // connectors, 10 give 3.
    const auto n = std::uint32_t((r.controller->phys.size() + 3) / 4);
    put(record.data(), conn::count, n);
    for (std::uint32_t i = 0; i < n && i < conn::entries.count; ++i) {
        unsigned char* e = record.data() + conn::entries.entry(i);
        put(e, conn::entry::location, i < 2 ? 2 : 3);  // internal, then external
        put(e, conn::entry::muxIndex, 0xFF);
        const auto& names = r.controller->connectorNames;
        // A connector without a configured name is named by its index, so the third one becomes
        // C2.
        putValue(e, conn::entry::name, i < names.size() ? names[i] : "C" + std::to_string(i), Pad::Nul);
    }
    return 0;
}

// An entry of a list of the controller's phys or lanes, with its place.
template <class Item>
struct Numbered {
    // A reference, not a copy: the phy or lane has to outlive this wrapper. countedList keeps to
    // that by building one for a single putFields call.
    const Item& item;
    std::uint32_t index;
};
using NP = Of<Numbered<Phy>>;

// The direct-attached NVMe drive on a lane's connector, or null.
const Drive* nvmeOnLane(const Controller& c, std::uint32_t lane)
{
    // Four lanes make a connector, and a direct-attached drive's port is its connector number:
    // lanes 4 to 7 match a drive on port 1. Enclosure 0xFFFF means the drive sits in none.
    auto found = std::find_if(c.drives.begin(), c.drives.end(), [&](const Drive& d) {
        return d.present && d.interface == "NVMe" && d.enclosure == 0xFFFF && d.port == lane / 4;
    });
    // Points into the controller's drive vector, so it must not be kept across an insertion such
    // as the one in tickNvmeRecoveries.
    return found == c.drives.end() ? nullptr : &*found;
}
using NL = Of<Numbered<Lane>>;

// Connector and port number are both the phy's index divided by four, so phys 4 to 7 show 1. The
// port number is filled in for every phy but flagged valid only where something is attached, that
// is, where the attached address is not zero.
const FieldSource<Numbered<Phy>> PHY_ENTRY[] = {
    {qx_sas_phy_list::entry::sasAddress, [](const NP& o) -> Value { return o.t.item.attached; }},
    {qx_sas_phy_list::entry::connectorIndex, [](const NP& o) -> Value { return o.t.index / 4; }},
    {qx_sas_phy_list::entry::disabled, [](const NP& o) -> Value { return o.t.item.disabled ? 1 : 0; }},
    {qx_sas_phy_list::entry::sasPortNumber, [](const NP& o) -> Value { return o.t.index / 4; }},
    {qx_sas_phy_list::entry::sasPortNumberValid, [](const NP& o) -> Value { return o.t.item.attached != 0 ? 1 : 0; }},
    {qx_sas_phy_list::entry::maxLinkRate, [](const NP& o) -> Value { return o.t.item.maxRate; }},
    {qx_sas_phy_list::entry::currentLinkRate, [](const NP& o) -> Value { return o.t.item.currentRate; }},
};
// The link number is written for every lane, while linkNumberValid says whether it means anything.
// That flag and the wwid both rest on nvmeOnLane, so they agree for a given lane.
const FieldSource<Numbered<Lane>> LANE_ENTRY[] = {
    {qx_lane_connections::entry::laneNumber, [](const NL& o) -> Value { return o.t.index; }},
    {qx_lane_connections::entry::connectorIndex, [](const NL& o) -> Value { return o.t.index / 4; }},
    {qx_lane_connections::entry::speeds, [](const NL& o) -> Value { return o.t.item.speeds; }},
    {qx_lane_connections::entry::disabled, [](const NL& o) -> Value { return o.t.item.disabled ? 1 : 0; }},
    // The lanes of a connector with a direct-attached NVMe drive carry its
    // link, numbered by the connector.
    {qx_lane_connections::entry::linkNumberValid,
     [](const NL& o) -> Value { return nvmeOnLane(o.c, o.t.index) != nullptr; }},
    {qx_lane_connections::entry::wwid,
     [](const NL& o) -> Value {
         // A lane without such a drive reports 0, the same lanes whose link number is flagged
         // invalid.
         const Drive* d = nvmeOnLane(o.c, o.t.index);
         return d == nullptr ? 0 : d->sasAddress;
     }},
    {qx_lane_connections::entry::pcieLinkNumber, [](const NL& o) -> Value { return o.t.index / 4; }},
    {qx_lane_connections::entry::maxLaneSpeed, [](const NL& o) -> Value { return o.t.item.maxSpeed; }},
    {qx_lane_connections::entry::currentLaneSpeed, [](const NL& o) -> Value { return o.t.item.currentSpeed; }},
};

// A record of `size` bytes: a count at `count`, then the entries.
template <class Item, std::size_t N>
Bytes countedList(const Controller& c, const std::vector<Item>& items, std::uint32_t size, const Field& count,
                  const Table& entries, const FieldSource<Numbered<Item>> (&rows)[N])
{
    // The record keeps its full size however few items there are; unused entries stay zero.
    Bytes r(size, 0);
    // Items beyond the table's capacity are dropped, and the count is cut with them, so it matches
    // the entries written.
    const auto n = std::uint32_t(std::min<std::size_t>(items.size(), entries.count));
    put(r.data(), count, n);
    for (std::uint32_t i = 0; i < n; ++i) putFields(r.data() + entries.entry(i), rows, c, Numbered<Item>{items[i], i});
    return r;
}

std::uint32_t phyList(const Request& r, Bytes& record)
{
    namespace phys = qx_sas_phy_list;
    record = countedList(*r.controller, r.controller->phys, phys::SIZE, phys::count, phys::entries, PHY_ENTRY);
    return 0;
}

std::uint32_t muxModes(const Request&, Bytes& record)
{
    record.assign(qx_mux_modes::SIZE, 0);  // no multiplexed connector
    return 0;
}

// A rate code is one bit (1.5 to 22.5 Gb/s) or 0, the best the phy can.
bool isRateCode(std::uint8_t code) { return code == 0 || (code <= 16 && (code & (code - 1)) == 0); }

// Mailbox: byte phy, byte link-rate code.
std::uint32_t phyLinkSpeed(Simulator& s, Request& r)
{
    const std::uint8_t phy = r.mailbox[0], rate = r.mailbox[1];
    // Code 0 passes for a phy, unlike in laneSpeed. A code such as 3 fails because it has two bits
    // set.
    if (phy >= r.controller->phys.size() || !isRateCode(rate)) return sim_status::INVALID_PARAMETER;
    Phy& p = r.controller->phys[phy];
    p.maxRate = rate;
    // A phy whose current rate is 0 keeps it, and code 0 names no particular rate, so it lifts the
    // limit without touching the current one. Otherwise the new rate shows at once: code 8 sets
    // both fields to 8.
    if (p.currentRate != 0 && rate != 0) p.currentRate = rate;
    changeEvent(s, *r.controller, change_event::PHY_CHANGED, SAS_LOCALE, phy, 0, "Phy link speed changed");
    return 0;
}

std::uint32_t laneConnections(const Request& r, Bytes& record)
{
    namespace lanes = qx_lane_connections;
    record = countedList(*r.controller, r.controller->lanes, lanes::SIZE, lanes::count, lanes::entries, LANE_ENTRY);
    return 0;
}

// Mailbox: byte lane, byte speed code (1, 2, 4, 8: 2.5 to 16 GT/s), which
// becomes the lane's highest speed once the host restarts; the firmware
// says so with its "ok, reboot required" status.
std::uint32_t laneSpeed(Simulator& s, Request& r)
{
    const std::uint8_t lane = r.mailbox[0], speed = r.mailbox[1];
    // isRateCode also accepts 0 and 16, which lanes do not take, so both are ruled out here and 1,
    // 2, 4 and 8 remain.
    if (lane >= r.controller->lanes.size() || speed == 0 || !isRateCode(speed) || speed > 8)
        return sim_status::INVALID_PARAMETER;
    // Only the highest speed changes. The lane's current speed stays as it was, in keeping with
    // the restart the returned status asks for.
    r.controller->lanes[lane].maxSpeed = speed;
    changeEvent(s, *r.controller, change_event::LANE_CHANGED, SAS_LOCALE, lane, 0, "PCIe lane speed changed");
    // The change is made and its event raised by now; this status reports a success with a
    // condition, not a refusal.
    return sim_status::OK_REBOOT_REQUIRED;
}

}  // namespace

// Builds the part after the page header in `body`, then puts the header in front once the length
// is known. Offsets within `body` therefore count from the end of the header. For a page it does
// not know it returns false and leaves `out` alone; the SCSI passthrough turns that into an
// invalid-parameter status.
bool buildSesPage(const Controller&, const Enclosure& e, std::uint8_t page, Bytes& out)
{
    namespace ses = ses_page;
    std::vector<unsigned char> body;
    switch (page) {
    case ses::SUPPORTED_PAGES:
        // The pages offered here are the cases of this switch; a page added to one belongs in the
        // other too.
        body = {ses::SUPPORTED_PAGES, ses::CONFIGURATION, ses::ENCLOSURE_STATUS, ses::ELEMENT_DESCRIPTOR};
        break;
    case ses::CONFIGURATION:
        body.assign(36, 0);
        body[4] = 1;  // one enclosure descriptor
        putValue(body.data(), bytes(16, 8, "vendor"), std::string("SIMVEND"), Pad::Blank);
        break;
    case ses::ENCLOSURE_STATUS:
        // Overall status, then one OK element a slot.
        body.assign(4 + 4 * std::size_t(e.slots + 1), 0);
        // Element 0 is the overall one, hence the loop up to and including the slot count: slot 0
        // is element 1. An enclosure of 24 slots gets 25 elements and a body of 104 bytes.
        for (std::size_t i = 0; i <= e.slots; ++i) body[4 + 4 * i] = 0x01;
        break;
    case ses::ELEMENT_DESCRIPTOR: {
        // The rest of the page header, an overall descriptor, one text-less
        // descriptor for every element of the types before the SAS
        // connectors, the connectors' overall descriptor, then one named
        // descriptor a connector.
        const std::size_t before = std::size_t(e.powerSupplies) + e.fans + e.temperatureSensors + e.voltageSensors;
        // With 2 supplies, 3 fans, 4 temperature and 1 voltage sensors, 10 elements come before
        // the connectors, so the first named descriptor starts at body offset 4 + 4 + 40 + 4 = 52.
        // A reader has to skip the same number to find the names.
        body.assign(4 + 4 + 4 * before + 4, 0);
        for (const std::string& name : e.portNames) {
            // The descriptor's length field is filled through its last byte alone, so a port name
            // has to stay below 256 characters.
            body.insert(body.end(), {0, 0, 0, std::uint8_t(name.size())});
            body.insert(body.end(), name.begin(), name.end());
        }
        break;
    }
    default:
        return false;
    }
    out.assign(ses::HEADER_SIZE + body.size(), 0);
    out[0] = page;
    // The length is stored high byte first and leaves the header out: a body of 300 bytes gives 1
    // and 44.
    out[2] = std::uint8_t(body.size() >> 8);
    out[3] = std::uint8_t(body.size());
    std::copy(body.begin(), body.end(), out.begin() + ses::HEADER_SIZE);
    return true;
}

namespace qx {

namespace {

// The NVMe devices of the enclosures' slots that failed their
// initialisation, in enclosure order, after the list's header; an empty
// list when there are none.
std::uint32_t failedNvmeList(const Request& r, Bytes& record)
{
    namespace nv = qx_failed_nvme_list;
    // Gathered first because the record's size depends on the total over all enclosures. The
    // pointers refer into the model and serve only within this call.
    std::vector<std::pair<const Enclosure*, const Enclosure::FailedNvme*>> devices;
    for (const Enclosure& e : r.controller->enclosures)
        for (const Enclosure::FailedNvme& f : e.failedNvme) devices.push_back({&e, &f});
    const auto n = std::uint32_t(std::min<std::size_t>(devices.size(), nv::devices.count));
    // The offset where entry n would begin is also the end of the last entry, which gives the size
    // needed. Short and empty lists are padded with zeros up to FIRST_READ.
    record.assign(std::max<std::uint32_t>(nv::FIRST_READ, nv::devices.entry(n)), 0);
    // States the used part and not the padded length; an empty list states 4.
    put(record.data(), nv::totalSize, n == 0 ? 4 : nv::devices.entry(n));
    put(record.data(), nv::count, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char* device = record.data() + nv::devices.entry(i);
        put(device, nv::device::enclDeviceId, devices[i].first->deviceId);
        put(device, nv::device::slotNumber, devices[i].second->slot);
        // These are the model's live flags, so a device under recovery shows its running bit here
        // until the recovery is stopped or completes.
        put(device, nv::device::flags, devices[i].second->flags);
        put(device, nv::device::reason, devices[i].second->reason);
        put(device, nv::device::connectorIndex, devices[i].second->connector);
    }
    return 0;
}

// The firmware's answers to a recovery it cannot run.
namespace nvme_repair {
constexpr std::uint32_t FAILED = 161, IN_PROGRESS = 162, NOT_IN_PROGRESS = 163;
}
// Ticks a started recovery takes before the device comes up.
constexpr std::uint32_t RECOVERY_TICKS = 3;

// An event about a failed device's recovery, naming its slot as text.
void recoveryEvent(Simulator& s, Controller& c, std::uint32_t code, const Enclosure& e, const Enclosure::FailedNvme& f,
                   const char* what)
{
    namespace text = qx_evt_arg_layouts::str;
    const std::string slot = "enclosure " + std::to_string(e.deviceId) + " slot " + std::to_string(f.slot);
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    // Copies at most one character less than the field holds. As the buffer is zeroed, even a
    // shortened text ends in a NUL.
    std::copy_n(slot.begin(), std::min<std::size_t>(slot.size(), text::str.width - 1), args + text::str.offset);
    s.raise(c, code, ENCLOSURE_LOCALE, 0, event_args::TEXT, args, sizeof args,
            std::string("NVMe recovery ") + what + " in " + slot);
}

// The device a recovery brought back: a free NVMe drive in its slot.
Drive recoveredDrive(Controller& c, const Enclosure& e, const Enclosure::FailedNvme& f)
{
    Drive d;
    d.deviceId = f.deviceId;
    // 0xFFFF stands for no id of its own, and the drive then takes the lowest one not in use: with
    // 0, 1 and 3 taken it becomes 2.
    if (d.deviceId == 0xFFFF)
        for (d.deviceId = 0; c.drive(d.deviceId) != nullptr;) ++d.deviceId;
    d.enclosure = e.deviceId;
    d.slot = std::uint8_t(f.slot);
    d.media = "SSD";
    d.interface = "NVMe";
    d.product = "SIM-SSD";
    d.blocks = f.blocks;
    // Made from the place alone, so enclosure 32, slot 5 gives SIMNV32S5 each time a device is
    // recovered there.
    d.serial = "SIMNV" + std::to_string(e.deviceId) + "S" + std::to_string(f.slot);
    // Derived from the device id, so it has to come after the id has been settled above.
    d.sasAddress = driveSasAddress(d.deviceId);
    offerEraseMethods(d);
    return d;
}

// Mailbox byte 0: start (1) or stop (3); the data names the device by its
// enclosure and slot. Only a listed device that can be brought back is
// recovered, once at a time; it comes up when its recovery has run.
std::uint32_t recoverNvme(Simulator& s, Request& r)
{
    namespace failed = qx_failed_nvme_list;
    // The length is checked before any field of the data is read.
    if (r.data == nullptr || r.length < pd_records::NVME_RECOVERY) return sim_status::INVALID_PARAMETER;
    const std::uint8_t action = r.mailbox[0];
    if (action != failed::START_RECOVERY && action != failed::STOP_RECOVERY) return sim_status::INVALID_PARAMETER;
    Enclosure* e = r.controller->enclosure(std::uint16_t(get(r.data, failed::device::enclDeviceId)));
    const auto slot = std::uint16_t(get(r.data, failed::device::slotNumber));
    Enclosure::FailedNvme* f = nullptr;
    if (e != nullptr)
        for (Enclosure::FailedNvme& listed : e->failedNvme)
            if (listed.slot == slot) f = &listed;
    // Covers an unknown enclosure as well as a slot that is not on the enclosure's list of failed
    // devices.
    if (f == nullptr) return sim_status::NO_SUCH_DEVICE;
    const bool running = (f->flags & Enclosure::FailedNvme::RUNNING) != 0;
    if (action == failed::STOP_RECOVERY) {
        if (!running) return nvme_repair::NOT_IN_PROGRESS;
        // Only the running bit is cleared. The device stays listed with its other flags, so its
        // recovery can be started again.
        f->flags &= std::uint8_t(~Enclosure::FailedNvme::RUNNING);
        f->recoveryTicks = 0;
        recoveryEvent(s, *r.controller, event_code::NVME_RECOVERY_STOPPED, *e, *f, "stopped");
        return 0;
    }
    // Tested before the running state, so a device that cannot be recovered gets FAILED in answer
    // to any start.
    if ((f->flags & Enclosure::FailedNvme::POSSIBLE) == 0) return nvme_repair::FAILED;
    if (running) return nvme_repair::IN_PROGRESS;
    // Starting only marks the device; tickNvmeRecoveries looks for this bit and does the rest. The
    // counter restarts at 0, so a recovery that was stopped halfway runs its full time again.
    f->flags |= Enclosure::FailedNvme::RUNNING;
    f->recoveryTicks = 0;
    recoveryEvent(s, *r.controller, event_code::NVME_RECOVERY_STARTED, *e, *f, "started");
    return 0;
}

}  // namespace

const std::vector<CommandRow>& enclosureCommands()
{
    // Built on the first call and never destroyed, so the returned reference stays valid until the
    // program ends, even while other static objects are being torn down. A row ties a command to
    // the handler that answers it; the one enclosure list row serves all three lists through its
    // selector.
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_SAS_PHY_LIST, phyList).alsoIr(),
        read(GET_SAS_MUX_MODE_LIST, muxModes),
        read(GET_SAS_CONNECTORS, connectors).alsoIr().sized(168),
        read(SAS_CATALOGUED_0400).alsoIr(),
        write(SET_CTRL_PHY_LINK_SPEED, phyLinkSpeed),
        read(GET_ENCL_LIST, enclosureLists).as(lib::CTRL_ENCL_LISTS, param::selector).varies(),
        write(SET_ENCL_SLOT_POWER, slotPower),
        read(GET_LANE_CONNECTIONS, laneConnections).alsoIr(),
        read(GET_LINK_CONFIG),
        write(SET_LANE_SPEED, laneSpeed),
        read(GET_FAILED_NVME_LIST, failedNvmeList).varies(),
        writeData(RECOVER_FAILED_NVME_DRIVE, recoverNvme),
        libraryRead(lib::ENCL_STATUS, enclosureStatus),
        libraryRead(lib::ENCL_EXT_STATUS, enclosureStatusExt),
    };
    return rows;
}

}  // namespace qx

// Advances every running recovery by one tick and turns those that are due into drives. It removes
// entries from the failed lists and appends to the controller's drives, so callers must not hold
// pointers or references into either across the call.
void tickNvmeRecoveries(Simulator& s, Controller& c)
{
    for (Enclosure& e : c.enclosures)
        for (std::size_t i = 0; i < e.failedNvme.size();) {
            Enclosure::FailedNvme& f = e.failedNvme[i];
            // The counter moves only for running devices, because the first test cuts the second
            // one short. Starting from 0 it reaches 1 and 2 on the first two ticks, and on the
            // third it is no longer below RECOVERY_TICKS.
            if ((f.flags & Enclosure::FailedNvme::RUNNING) == 0 || ++f.recoveryTicks < qx::RECOVERY_TICKS) {
                ++i;
                continue;
            }
            // Recovered: the device leaves the list and starts as a free drive.
            const Drive d = qx::recoveredDrive(c, e, f);
            // Both the new drive and this event read from `f`, so they have to come before the
            // erase, which ends that reference.
            qx::recoveryEvent(s, c, event_code::NVME_RECOVERY_DONE, e, f, "complete");
            // The next device moves into position i, which is why the index is not advanced on
            // this path; advancing it would skip that device for this tick.
            e.failedNvme.erase(e.failedNvme.begin() + std::ptrdiff_t(i));
            c.drives.push_back(d);
            // Refers to the drive as stored in the controller, not to the local copy, so the event
            // concerns the model's own record.
            pdEvent(s, c, c.drives.back(), event_code::PD_INSERTED, event_args::PD, 0, 0, 0,
                    "Inserted " + pdName(c.drives.back()));
        }
}

}  // namespace ctlsim
