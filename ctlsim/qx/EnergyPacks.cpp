// Energy-pack commands of the older libraries: the pack's status, capacity,
// design data, modes, VPD pages and learn schedule, and the learn cycle,
// the schedule write and sleep, which change the model and raise the
// events a controller raises for them. A learn cycle runs for a few ticks
// of the clock and then schedules the next one by the learn period.
//
// What a pack shows depends on its type as the firmware defines them:
// 6 a supercapacitor module (pack energy and capacitance, no capacity
// record, no mode list), 5 a battery (capacity, modes, charger state) and
// 7 a pack the controller misses (status only).

#include <algorithm>
#include <cstring>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/Patches.h"
#include "libctlstore/Records.h"

namespace ctlsim {

using namespace records;
using namespace opcodes;

namespace {

// Codes of the energy-pack events the firmware raises.
namespace pack_event {
constexpr std::uint32_t SLEEPING = 152, LEARN_STARTED = 153, LEARN_COMPLETED = 154, PROPERTIES_CHANGED = 306;
}
constexpr std::uint16_t PACK_LOCALE = 8;
// Counted in calls of tickEnergyPack, not in seconds: startLearn sets the counter to 0 and the
// cycle completes on the third call after it.
constexpr std::uint32_t LEARN_TICKS = 3;
// 28 days in seconds, 2419200. tickEnergyPack adds the period to the model's clock, so both must
// stay in the same unit.
constexpr std::uint32_t DEFAULT_LEARN_PERIOD = 28 * 24 * 3600;

void packEvent(Simulator& s, Controller& c, std::uint32_t code, const std::string& text)
{
    s.raise(c, code, PACK_LOCALE, 0, event_args::NONE, nullptr, 0, text);
}

// A flag of the firmware status word, which the model keeps on its own.
void setFlag(std::uint32_t& word, const Field& flag, bool on)
{
    // Uses the field's bitLow alone and ignores its place in the record, so it suits one-bit flags
    // only: a flag with bitLow 5 sets or clears 0x20 and leaves the other bits alone.
    word = on ? word | (1u << flag.bitLow) : word & ~(1u << flag.bitLow);
}

// The properties live only as record bytes, so the learn schedule is read from the same bytes that
// a host writes and reads back.
std::uint32_t property(const EnergyPack& p, const Field& f) { return std::uint32_t(get(p.properties.data(), f)); }
void setProperty(EnergyPack& p, const Field& f, std::uint32_t v) { put(p.properties.data(), f, v); }

}  // namespace

// Gives a pack the type-dependent state. Mode list, status word and properties start afresh, so
// nothing of a former type remains in them. Voltage, current and charger state are set for type 5
// alone; other types keep the values the pack already holds, as do the serial number, charge and
// learn state.
void shapeEnergyPack(EnergyPack& pack, std::uint8_t type, std::uint8_t subType)
{
    pack.type = type;
    pack.subType = subType;
    pack.modes.clear();
    pack.modeId = 0;
    pack.fwStatus = 0;
    if (type == 5) {
        pack.voltage = 8100;
        pack.current = -12;
        pack.chargerState = 0;
        pack.designVoltage = 8100;
        pack.modes = {{1, 48, 3, 45, false}, {2, 24, 5, 55, true}};
        // The active mode refers to an id in the list above. Packs of other types keep mode 0 with
        // an empty list.
        pack.modeId = 1;
    } else if (type == 7) {
        setFlag(pack.fwStatus, qx_bbu_status::packMissing, true);
    }
    // Must come before the two setProperty calls, or it would wipe the period. It also leaves
    // nextLearnTime at 0 until a learn cycle completes or a host writes the properties.
    pack.properties.fill(0);
    // A supercapacitor learns on its own; a battery on the firmware's schedule.
    setProperty(pack, qx_bbu_properties::learnPeriod, DEFAULT_LEARN_PERIOD);
    // Mode 0 is the one value for which tickEnergyPack sets a next learn time.
    setProperty(pack, qx_bbu_properties::learnMode, 0);
}

namespace qx {

namespace {

// Returns the controller's own pack, not a copy, so the write commands change the model through
// it. Null means no pack is present, and callers must test for that first.
EnergyPack* packOf(const Request& r) { return r.controller->energyPack.present ? &r.controller->energyPack : nullptr; }

using P = Of<EnergyPack>;

// Rows shared by all pack types. The current is signed and is narrowed to its 16-bit pattern
// first: -12 becomes 0xFFF4. learnActive is taken from the learning flag, so starting or ending a
// cycle needs no change to the stored status word.
const FieldSource<EnergyPack> STATUS[] = {
    {qx_bbu_status::packType, [](const P& o) -> Value { return o.t.type; }},
    {qx_bbu_status::subType, [](const P& o) -> Value { return o.t.subType; }},
    {qx_bbu_status::voltage, [](const P& o) -> Value { return o.t.voltage; }},
    {qx_bbu_status::current, [](const P& o) -> Value { return std::uint16_t(o.t.current); }},
    {qx_bbu_status::temperature, [](const P& o) -> Value { return o.t.temperature; }},
    {qx_bbu_status::fwStatus, [](const P& o) -> Value { return o.t.fwStatus; }},
    {qx_bbu_status::learnActive, [](const P& o) -> Value { return o.t.learning ? 1 : 0; }},
};
// The pack energy is split over two fields: 300 (0x012C) gives 0x2C in the low one and 0x01 in the
// high one. Both rows are needed for a reader to rebuild it.
const FieldSource<EnergyPack> SUPERCAP_DETAIL[] = {
    {qx_bbu_status::supercap::packEnergyLow, [](const P& o) -> Value { return o.t.packEnergy & 0xFF; }},
    {qx_bbu_status::supercap::capacitance, [](const P& o) -> Value { return o.t.capacitance; }},
    {qx_bbu_status::supercap::remainingReserveSpace, [](const P& o) -> Value { return o.t.remainingReserve; }},
    {qx_bbu_status::supercap::packEnergyHigh, [](const P& o) -> Value { return o.t.packEnergy >> 8; }},
};
const FieldSource<EnergyPack> BATTERY_DETAIL[] = {
    {qx_bbu_status::gasGaugeStatus, [](const P&) -> Value { return 0x00C0; }},
    {qx_bbu_status::chargerState, [](const P& o) -> Value { return o.t.chargerState; }},
};
// Both states of charge come from one model value, and the times are constants that do not follow
// it. Completed learn cycles count as charge cycles: cycleCount 10 with learnCount 2 reports 12.
const FieldSource<EnergyPack> CAPACITY[] = {
    {qx_bbu_capacity::relativeStateOfCharge, [](const P& o) -> Value { return o.t.charge; }},
    {qx_bbu_capacity::absoluteStateOfCharge, [](const P& o) -> Value { return o.t.charge; }},
    {qx_bbu_capacity::remainingCapacity, [](const P& o) -> Value { return o.t.remainingCapacity; }},
    {qx_bbu_capacity::fullChargeCapacity, [](const P& o) -> Value { return o.t.fullChargeCapacity; }},
    {qx_bbu_capacity::runTimeToEmpty, [](const P&) -> Value { return 600; }},
    {qx_bbu_capacity::averageTimeToEmpty, [](const P&) -> Value { return 540; }},
    {qx_bbu_capacity::averageTimeToFull, [](const P&) -> Value { return 30; }},
    {qx_bbu_capacity::cycleCount, [](const P& o) -> Value { return o.t.cycleCount + o.t.learnCount; }},
    {qx_bbu_capacity::maxError, [](const P&) -> Value { return 2; }},
};
// The fixed date, 7 March 2024, is the one vpd packs into a single word, so change both together.
// For a supercapacitor the design capacity is its pack energy.
const FieldSource<EnergyPack> DESIGN[] = {
    {qx_bbu_design::manufactureDay, [](const P&) -> Value { return 7; }},
    {qx_bbu_design::manufactureMonth, [](const P&) -> Value { return 3; }},
    {qx_bbu_design::manufactureYear, [](const P&) -> Value { return 2024; }},
    {qx_bbu_design::designCapacity,
     [](const P& o) -> Value { return o.t.type == 6 ? o.t.packEnergy : o.t.designCapacity; }},
    {qx_bbu_design::designVoltage, [](const P& o) -> Value { return o.t.designVoltage; }},
    {qx_bbu_design::serialNumber, [](const P& o) -> Value { return o.t.serial; }},
    {qx_bbu_design::vendor, [](const P&) -> Value { return std::string("SIMPACK"); }},
    {qx_bbu_design::deviceName, [](const P& o) -> Value { return std::string(o.t.type == 6 ? "SIMCAP" : "SIMBAT"); }},
    {qx_bbu_design::chemistry, [](const P& o) -> Value { return std::string(o.t.type == 6 ? "EDLC" : "LION"); }},
    {qx_bbu_design::modeId, [](const P& o) -> Value { return o.t.modeId; }},
    {qx_bbu_design::transparentLearn, [](const P& o) -> Value { return o.t.type == 6 ? 1 : 0; }},
    {qx_bbu_design::moduleVersion, [](const P&) -> Value { return std::string("1.0.7"); }},
};

// Answers for type 7 too, unlike the capacity, design and property reads, because the packMissing
// flag reaches the host through this record. A type 7 pack gets the battery detail rows.
std::uint32_t energyPackStatus(const Request& r, Bytes& record)
{
    const EnergyPack* p = packOf(r);
    if (p == nullptr) return sim_status::NO_SUCH_DEVICE;
    record.assign(qx_bbu_status::SIZE, 0);
    putFields(record.data(), STATUS, *r.controller, *p);
    if (p->type == 6)
        putFields(record.data(), SUPERCAP_DETAIL, *r.controller, *p);
    else
        putFields(record.data(), BATTERY_DETAIL, *r.controller, *p);
    // Patches go in last, over the finished record; applied earlier, the field rows could
    // overwrite them.
    applyPatches(record.data(), record.size(), r.controller->patches, record_name::BBU_STATUS);
    return 0;
}

// A flat record of the pack, for the pack types that have it.
template <std::size_t N>
std::uint32_t packRecord(const Request& r, Bytes& record, std::uint32_t size, const FieldSource<EnergyPack> (&rows)[N],
                         bool (*has)(std::uint8_t type))
{
    // The null test must come first, since has reads the type through the pointer. An absent pack
    // and a type without the record give the same status.
    const EnergyPack* p = packOf(r);
    if (p == nullptr || !has(p->type)) return sim_status::NO_SUCH_DEVICE;
    // Zeroed at full size first, so fields without a row read as 0.
    record.assign(size, 0);
    putFields(record.data(), rows, *r.controller, *p);
    return 0;
}

// Supercapacitors and missing packs have no capacity record.
std::uint32_t capacity(const Request& r, Bytes& record)
{
    return packRecord(r, record, qx_bbu_capacity::SIZE, CAPACITY, [](std::uint8_t t) { return t != 6 && t != 7; });
}

std::uint32_t design(const Request& r, Bytes& record)
{
    return packRecord(r, record, qx_bbu_design::SIZE, DESIGN, [](std::uint8_t t) { return t != 7; });
}

std::uint32_t properties(const Request& r, Bytes& record)
{
    const EnergyPack* p = packOf(r);
    if (p == nullptr || p->type == 7) return sim_status::NO_SUCH_DEVICE;
    // Hands out the stored bytes whole, including fields the model never interprets, so a host
    // reads back what setProperties accepted, apart from nextLearnTime, which a completed cycle
    // rewrites.
    record.assign(p->properties.begin(), p->properties.end());
    return 0;
}

std::uint32_t modes(const Request& r, Bytes& record)
{
    namespace list = qx_bbu_mode_list;
    const EnergyPack* p = packOf(r);
    if (p == nullptr) return sim_status::NO_SUCH_DEVICE;
    const auto n = std::uint32_t(p->modes.size());
    // The offset of entry n is also the length of a record with n entries. A pack without modes
    // therefore succeeds with just the header and a count of 0.
    record.assign(list::entryOffset(n), 0);
    // With overclaim set, a battery's two modes are announced as 6 while the record still ends
    // after two entries, so a reader has to bound its loop by the length as well.
    put(record.data(), list::count, r.overclaim ? n + 4 : n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char* e = record.data() + list::entryOffset(i);
        const PackMode& m = p->modes[i];
        put(e, list::entry::id, m.id);
        put(e, list::entry::retentionHours, m.retentionHours);
        put(e, list::entry::serviceLifeInYears, m.serviceLifeInYears);
        put(e, list::entry::temperatureRating, m.temperatureRating);
        put(e, list::entry::flags, m.transparentLearn ? 1 : 0);
    }
    return 0;
}

// Pages 1 and 2 belong to supercapacitors, page 0 to batteries; the
// second selector must be 0.
std::uint32_t vpd(const Request& r, Bytes& record)
{
    const EnergyPack* p = packOf(r);
    if (p == nullptr) return sim_status::NO_SUCH_DEVICE;
    const std::uint8_t page = r.mailbox[0];
    // Page 1 is known for type 6 but refused for type 5, and page 0 the other way round. Type 7
    // has no known page, so it gets INVALID_PARAMETER here rather than NO_SUCH_DEVICE.
    const bool known = r.mailbox[1] == 0 && (p->type == 6 ? page == 1 || page == 2 : p->type == 5 && page == 0);
    if (!known) return sim_status::INVALID_PARAMETER;
    record.assign(qx_bbu_vpd::SIZE, 0);
    unsigned char* b = record.data();
    putValue(b, qx_bbu_vpd::pcbVersion, std::string(page == 2 ? "B2" : "A1"), Pad::Nul);
    putValue(b, qx_bbu_vpd::packVersion, std::string(page == 2 ? "03" : "02"), Pad::Nul);
    // Adding the page gives a supercapacitor's two pages different serial numbers. The sum is cut
    // to 16 bits, so 0xFFFF on page 1 becomes 0.
    put(b, qx_bbu_vpd::serialNumber, std::uint16_t(p->serial + page));
    // Packed as years since 1980, month and day: 44, 3 and 7 make 0x5867, the date in the design
    // record.
    put(b, qx_bbu_vpd::manufactureDate, (44u << 9) | (3u << 5) | 7u);
    // One digit is enough because the check above lets through pages 0 to 2 only.
    putValue(b, qx_bbu_vpd::pcbAssembly, std::string("PCB-") + char('0' + page), Pad::Nul);
    putValue(b, qx_bbu_vpd::packAssembly, std::string("PACK-") + char('0' + page), Pad::Nul);
    return 0;
}

std::uint32_t ttyState(const Request& r, Bytes& record)
{
    // Fills the whole record with the one state byte. The pack's presence is not checked, so this
    // read succeeds without a pack.
    record.assign(bbu_records::TTY_STATE, r.controller->energyPack.ttyState);
    return 0;
}

std::uint32_t startLearn(Simulator& s, Request& r)
{
    EnergyPack* p = packOf(r);
    if (p == nullptr || p->type == 7) return sim_status::NO_SUCH_DEVICE;
    if (p->learning) return sim_status::OPERATION_RUNNING;
    if (p->sleeping) return sim_status::DEVICE_STATE;
    p->learning = true;
    // A completed cycle leaves the counter at 3; without this reset the next one would end on its
    // first tick.
    p->learnTicks = 0;
    setFlag(p->fwStatus, qx_bbu_status::learnRequested, false);
    packEvent(s, *r.controller, pack_event::LEARN_STARTED, "Energy pack learn cycle started");
    return 0;
}

std::uint32_t setProperties(Simulator& s, Request& r)
{
    EnergyPack* p = packOf(r);
    if (p == nullptr || p->type == 7) return sim_status::NO_SUCH_DEVICE;
    // Longer buffers are accepted, but only the first SIZE bytes are used. All checks come before
    // the copy, so a refused write leaves the old properties in place and raises no event.
    if (r.data == nullptr || r.length < qx_bbu_properties::SIZE) return sim_status::INVALID_PARAMETER;
    const std::uint32_t mode = std::uint32_t(get(r.data, qx_bbu_properties::learnMode));
    if (mode > 2) return sim_status::INVALID_PARAMETER;
    // Replaces every property, nextLearnTime included. During a learn cycle the new period and
    // mode already count, as tickEnergyPack reads them when the cycle ends.
    std::memcpy(p->properties.data(), r.data, qx_bbu_properties::SIZE);
    packEvent(s, *r.controller, pack_event::PROPERTIES_CHANGED, "Energy pack properties changed");
    return 0;
}

// The library's one command for a learn cycle (no data) and for setting
// the properties (32 bytes).
std::uint32_t learnOrSetProperties(Simulator& s, Request& r)
{
    // Only a length of exactly 0 starts a cycle. A short buffer, say 16 bytes, goes to
    // setProperties and is refused there.
    return r.length == 0 ? startLearn(s, r) : setProperties(s, r);
}

std::uint32_t sleep(Simulator& s, Request& r)
{
    EnergyPack* p = packOf(r);
    if (p == nullptr || p->type == 7) return sim_status::NO_SUCH_DEVICE;
    // Together with the sleeping test in startLearn, this keeps a pack from learning and sleeping
    // at once. A pack already asleep is accepted again and raises the event again.
    if (p->learning) return sim_status::OPERATION_RUNNING;
    p->sleeping = true;
    setFlag(p->fwStatus, qx_bbu_status::chargeActive, false);
    packEvent(s, *r.controller, pack_event::SLEEPING, "Energy pack put to sleep");
    return 0;
}

}  // namespace

const std::vector<CommandRow>& energyPackCommands()
{
    // Built on the first call and deliberately never freed, so references to the table stay valid
    // even while static objects are destroyed at exit.
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_BBU_STATUS, energyPackStatus).as(lib::BBU_STATUS),
        read(GET_BBU_CAPACITY, capacity).as(lib::BBU_CAPACITY).sized(48),
        read(GET_BBU_DESIGN_INFO, design).as(lib::BBU_DESIGN),
        write(START_BBU_LEARN, startLearn),
        read(GET_BBU_PROPS, properties).as(lib::BBU_PROPS),
        writeData(SET_BBU_PROPS, setProperties),
        write(SET_BBU_SLEEP, sleep).as(lib::BBU_SLEEP),
        read(GET_BBU_MODES, modes).varies(),
        read(GET_BBU_VPD_INFO, vpd),
        read(GET_BBU_TTY_STATE, ttyState),
        libraryWrite(lib::BBU_LEARN_OR_SET_PROPS, learnOrSetProperties),
    };
    return rows;
}

}  // namespace qx

void tickEnergyPack(Simulator& s, Model& m, Controller& c)
{
    EnergyPack& p = c.energyPack;
    // The order matters: the counter advances only for a present, learning pack. From 0, the first
    // two ticks make it 1 and 2 and return; the third makes it 3 and completes the cycle.
    if (!p.present || !p.learning || ++p.learnTicks < LEARN_TICKS) return;
    p.learning = false;
    ++p.learnCount;
    const std::uint32_t period = property(p, qx_bbu_properties::learnPeriod);
    const bool scheduled = property(p, qx_bbu_properties::learnMode) == 0 && period != 0;
    // A time base of 1000, a clock of 50 and the default period give 2420250. When the mode is not
    // 0 or the period is 0, a 0 is stored, which clears any earlier time.
    setProperty(p, qx_bbu_properties::nextLearnTime, scheduled ? m.timeBase + m.clock + period : 0);
    packEvent(s, c, pack_event::LEARN_COMPLETED, "Energy pack learn cycle completed");
}

}  // namespace ctlsim
