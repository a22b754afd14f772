// The Gen8 enclosures and energy pack of the simulated library: the energy
// pack's status, VPD and properties, the list of every enclosure, the
// power of the device in an enclosure slot, and what an enclosure's own
// SCSI target answers: standard inquiry data, the supported VPD pages and
// the unit serial number, and the SES configuration and status pages.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;

namespace {

constexpr std::uint32_t FIRST_REPLY = 2;
constexpr std::uint32_t DEVICE_POWER_CHANGED = 761;
// SES element types of the configuration page.
constexpr std::uint8_t SES_DEVICE_SLOT = 1, SES_POWER_SUPPLY = 2, SES_COOLING = 3, SES_TEMPERATURE = 4;
constexpr std::uint8_t SES_VOLTAGE = 0x12;
constexpr std::uint8_t ENCLOSURE_DESCRIPTOR = 36;
constexpr std::uint8_t SES_SUPPORTED_PAGES = 0x00, SES_ADDITIONAL_STATUS = 0x0A;


// The pack's kind as the Gen8 firmware codes it: 1 a supercapacitor
// module, 2 a battery, 0 none it knows.
constexpr std::uint8_t GEN8_SUPERCAP = 1, GEN8_BATTERY = 2;
std::uint8_t gen8PackType(const EnergyPack& pack)
{
    return pack.type == 6 ? GEN8_SUPERCAP : pack.type == 5 ? GEN8_BATTERY : 0;
}

void putText(unsigned char* record, const Field& field, const std::string& text)
{
    std::memcpy(record + field.offset, text.data(), std::min<std::size_t>(text.size(), field.width));
}

// The pack's type, voltage and temperature; its status bits as patched;
// a battery's readings, each marked filled in.
std::uint32_t energyPackStatus(Simulator&, Gen8Request& r)
{
    const EnergyPack& pack = r.controller->energyPack;
    if (!pack.present) return refuse(r, sim_status::WRONG_STATE);
    Bytes status = regularRecord(qx8_energy_pack_status::SIZE);
    put(status.data(), qx8_energy_pack_status::type, gen8PackType(pack));
    put(status.data(), qx8_energy_pack_status::subType, pack.subType);
    put(status.data(), qx8_energy_pack_status::voltage, pack.voltage);
    put(status.data(), qx8_energy_pack_status::temperature, pack.temperature);
    applyPatches(status.data(), status.size(), r.controller->patches, record_name::GEN8_ENERGY_PACK_STATUS);
    namespace ds = qx8_energy_pack_detailed_status;
    Bytes readings = regularRecord(ds::SIZE), filled = regularRecord(ds::SIZE);
    if (gen8PackType(pack) == GEN8_BATTERY) {
        put(readings.data(), ds::gasGauge, 0x0480);
        put(readings.data(), ds::charger, pack.chargerState);
        put(readings.data(), ds::relativeCharge, pack.charge);
        put(readings.data(), ds::remainingCapacity, pack.remainingCapacity);
        put(readings.data(), ds::fullChargeCapacity, pack.fullChargeCapacity);
        put(readings.data(), ds::current, std::uint16_t(pack.current));
        for (const Field& f : ds::FIELDS) put(filled.data(), f, 1);
    }
    reply(r, FIRST_REPLY, status);
    reply(r, FIRST_REPLY + 1, readings);
    reply(r, FIRST_REPLY + 2, filled);
    return 0;
}

// The pack's vital product data in the layout of its kind.
std::uint32_t energyPackVpd(Simulator&, Gen8Request& r)
{
    const EnergyPack& pack = r.controller->energyPack;
    if (!pack.present) return refuse(r, sim_status::WRONG_STATE);
    Bytes vpd = regularRecord(qx8_supercap_vpd::SIZE);
    unsigned char* v = vpd.data();
    // 7 March 2019.
    const std::uint16_t date = std::uint16_t(7 | 3 << 5 | 19 << 9);
    if (gen8PackType(pack) == GEN8_BATTERY) {
        namespace b = qx8_battery_vpd;
        put(v, b::type, GEN8_BATTERY);
        put(v, b::date, date);
        put(v, b::capacity, pack.designCapacity);
        put(v, b::voltage, pack.designVoltage);
        v[b::serial.offset] = std::uint8_t(pack.serial >> 8);
        v[b::serial.offset + 1] = std::uint8_t(pack.serial);
        putText(v, b::vendor, "SIM PACKS");
        putText(v, b::deviceName, "SIMBAT08");
        putText(v, b::chemistry, "LION");
        putText(v, b::moduleVersion, "1.0");
    } else {
        namespace sc = qx8_supercap_vpd;
        put(v, sc::type, gen8PackType(pack));
        putText(v, sc::pcbVersion, "A1");
        putText(v, sc::packVersion, "B2");
        v[sc::serial.offset] = std::uint8_t(pack.serial >> 8);
        v[sc::serial.offset + 1] = std::uint8_t(pack.serial);
        put(v, sc::date, date);
        put(v, sc::capacity, 6400);
        putText(v, sc::vendor, "SIM CAPS");
        putText(v, sc::chemistry, "EDLC");
        putText(v, sc::pcbAssembly, "03-25444-00");
        putText(v, sc::packAssembly, "03-25445-00");
        put(v, sc::voltage, pack.designVoltage);
        putText(v, sc::deviceName, "SIMCAP08");
        putText(v, sc::moduleVersion, "2.1");
        putText(v, sc::vendorInfo, "simulated module");
    }
    reply(r, FIRST_REPLY, vpd);
    if (r.buffers > FIRST_REPLY + 1) reply(r, FIRST_REPLY + 1, regularRecord(qx8_supercap_vpd::SIZE));
    return 0;
}

// The learn properties: automatic learning every 3725 s after a delay
// of 48 hours, every setting marked as applying.
std::uint32_t energyPackProperties(Simulator&, Gen8Request& r)
{
    if (!r.controller->energyPack.present) return refuse(r, sim_status::WRONG_STATE);
    namespace pp = qx8_energy_pack_props;
    Bytes values = regularRecord(pp::SIZE), applies = regularRecord(pp::SIZE);
    put(values.data(), pp::autoLearnMode, 0);
    put(values.data(), pp::learnDelay, 48);
    put(values.data(), pp::learnInterval, 3725);
    for (const Field& f : {pp::autoLearnMode, pp::learnDelay, pp::intervalApplies}) put(applies.data(), f, 1);
    reply(r, FIRST_REPLY, values);
    reply(r, FIRST_REPLY + 1, applies);
    for (std::uint32_t i = FIRST_REPLY + 2; i < r.buffers; ++i) reply(r, i, regularRecord(pp::SIZE));
    return 0;
}

// Slot power: the enclosure by device id (slot at 18, operation at 20) or
// by its reference (slot at 20, operation at 22).
std::uint32_t slotPower(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    const unsigned char* frame = requestFrame(r);
    if (frame == nullptr) return refuse(r, sim_status::INVALID_PARAMETER);
    const std::uint16_t byId = std::uint16_t(get(frame, vx8_request_frame::parameterWord));
    const std::uint32_t byReference = std::uint32_t(get(frame, vx8_request_frame::parameter32));
    const Enclosure* enclosure = nullptr;
    std::uint16_t slot = 0;
    std::uint8_t operation = 0;
    for (const Enclosure& e : c.enclosures)
        if (e.deviceId == byId) {
            enclosure = &e;
            slot = std::uint16_t(get(frame, u16(18, "slot")));
            operation = std::uint8_t(get(frame, u8(20, "operation")));
        }
    if (enclosure == nullptr)
        for (const Enclosure& e : c.enclosures)
            if (enclosureReference(e) == byReference) {
                enclosure = &e;
                slot = std::uint16_t(get(frame, u16(20, "slot")));
                operation = std::uint8_t(get(frame, u8(22, "operation")));
            }
    if (enclosure == nullptr || slot >= enclosure->slots || operation > 2)
        return refuse(r, sim_status::INVALID_PARAMETER);
    for (Drive& d : c.drives)
        if (d.enclosure == enclosure->deviceId && d.slot == slot && d.present) {
            d.powerState = operation == 1 ? 1 : 0;  // a power cycle ends powered on
            // The firmware's notice that a device's power changed.
            s.raise(c, DEVICE_POWER_CHANGED, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0,
                    "Device power state changed");
            return 0;
        }
    return refuse(r, sim_status::WRONG_STATE);  // an empty slot
}

std::string enclosureSerial(const Controller& c, const Enclosure& e)
{
    return "SIMENCL-" + c.serial + "-" + std::to_string(e.deviceId);
}

// The element types the enclosure's SES device reports, with their counts.
std::vector<std::array<std::uint8_t, 2>> elementTypes(const Enclosure& e)
{
    std::vector<std::array<std::uint8_t, 2>> types = {{{SES_DEVICE_SLOT, e.slots}},
                                                      {{SES_POWER_SUPPLY, e.powerSupplies}},
                                                      {{SES_COOLING, e.fans}},
                                                      {{SES_TEMPERATURE, e.temperatureSensors}}};
    if (e.voltageSensors != 0) types.push_back({{SES_VOLTAGE, e.voltageSensors}});
    return types;
}

void setPageLength(Bytes& page)
{
    const std::uint16_t length = std::uint16_t(page.size() - 4);
    page[2] = std::uint8_t(length >> 8);
    page[3] = std::uint8_t(length);
}

Bytes configurationPage(const Enclosure& e)
{
    const auto types = elementTypes(e);
    Bytes page(8 + 4 + ENCLOSURE_DESCRIPTOR + 4 * types.size(), 0);
    page[0] = 1;
    page[1] = 0;  // no secondary subenclosures
    unsigned char* descriptor = page.data() + 8;
    descriptor[2] = std::uint8_t(types.size());  // type descriptor headers
    descriptor[3] = ENCLOSURE_DESCRIPTOR;
    std::memcpy(descriptor + 12, "SIMVEND SIM-ENCL", 16);
    unsigned char* header = descriptor + 4 + ENCLOSURE_DESCRIPTOR;
    for (const auto& t : types) {
        header[0] = t[0];
        header[1] = t[1];
        header += 4;
    }
    setPageLength(page);
    return page;
}

// Every element OK, with readings: 25 C, 1500 RPM at speed code 3, 12 V.
Bytes statusPage(const Enclosure& e)
{
    const auto types = elementTypes(e);
    std::size_t elements = 0;
    for (const auto& t : types) elements += 1u + t[1];
    Bytes page(8 + 4 * elements, 0);
    page[0] = 2;
    setPageLength(page);
    unsigned char* element = page.data() + 8;
    for (const auto& t : types)
        for (std::size_t i = 0; i <= t[1]; ++i, element += 4) {
            element[0] = 1;
            if (i == 0) continue;  // the type's overall element
            if (t[0] == SES_TEMPERATURE) element[2] = 45;
            if (t[0] == SES_COOLING) {
                element[1] = 0x00;
                element[2] = 150;
                element[3] = 3;
            }
            if (t[0] == SES_VOLTAGE) {
                element[2] = 0x04;
                element[3] = 0xB0;
            }
        }
    return page;
}

Bytes supportedPages()
{
    Bytes page = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, SES_ADDITIONAL_STATUS};
    setPageLength(page);
    return page;
}

// One SAS device-slot descriptor (EIP set) per slot.
Bytes additionalStatusPage(const Enclosure& e)
{
    constexpr std::uint8_t DESCRIPTOR = 8;
    Bytes page(8 + std::size_t(DESCRIPTOR) * e.slots, 0);
    page[0] = SES_ADDITIONAL_STATUS;
    for (std::size_t i = 0; i < e.slots; ++i) {
        unsigned char* d = page.data() + 8 + DESCRIPTOR * i;
        d[0] = 0x10 | 6;  // EIP, SAS
        d[1] = DESCRIPTOR - 2;
        d[5] = 0x00;  // device slot descriptor type
    }
    setPageLength(page);
    return page;
}


void fillEntry(const Controller& c, const Enclosure& enclosure, std::uint16_t id, unsigned char* e)
{
    put(e, u16(0, "deviceId"), enclosure.deviceId);
    put(e, u16(2, "persistentId"), id);
    e[4] = enclosure.slots;
    put(e, qx8_encl_entry::persistentId, id);
    // Its SES device, kind, place and position among the enclosures.
    put(e, qx8_encl_entry::virtualMarker, sesDevice(enclosure));
    put(e, qx8_encl_entry::type, sesDevice(enclosure) != NO_SES_DEVICE ? 2 : 0);
    const bool ubm = enclosure.subType >= 8 && enclosure.subType <= 14;
    put(e, qx8_encl_entry::subType, ubm ? qx8_encl_entry::UBM_BACKPLANE : 0);
    put(e, qx8_encl_entry::proximity, 1);
    put(e, qx8_encl_entry::position, enclosure.position);
    put(e, qx8_encl_entry::slotCount, enclosure.slots);
    put(e, qx8_encl_entry::logicalId, 0x5000000000E00000ull | std::uint64_t(c.serial.size()) << 12 | id);
    put(e, qx8_encl_entry::powerSupplyCount, enclosure.powerSupplies);
    put(e, qx8_encl_entry::fanCount, enclosure.fans);
    put(e, qx8_encl_entry::temperatureSensorCount, enclosure.temperatureSensors);
    put(e, qx8_encl_entry::alarmCount, 1);
    put(e, qx8_encl_entry::simCount, qx8_encl_entry::COUNT_UNKNOWN);
}

}  // namespace

bool isEnclosureTarget(const Controller& c, std::uint16_t target)
{
    for (const Enclosure& e : c.enclosures)
        if (e.deviceId == target || (sesDevice(e) == target && target != NO_SES_DEVICE)) return true;
    return false;
}

// The SCSI requests an enclosure's target answers, by their CDB.
std::uint32_t enclosureScsi(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, 0, &length);
    if (request == nullptr || length < vx8_scsi_request::SIZE || r.buffers < 2) return sim_status::INVALID_PARAMETER;
    const std::uint16_t target = std::uint16_t(get(request, vx8_scsi_request::targetId));
    const Enclosure* e = nullptr;
    for (const Enclosure& candidate : c.enclosures)
        if (candidate.deviceId == target || (sesDevice(candidate) == target && target != NO_SES_DEVICE))
            e = &candidate;
    if (e == nullptr) return sim_status::INVALID_PARAMETER;
    const unsigned char* cdb = request + vx8_scsi_request::cdb.offset;
    const std::uint32_t allocation = cdb[0] == 0x12 ? cdb[4] : std::uint32_t(cdb[3] << 8 | cdb[4]);
    Bytes answer;
    if (cdb[0] == 0x12 && (cdb[1] & 1) == 0) {
        answer.assign(248, 0);
        answer[0] = 0x0D;  // enclosure services device
        answer[4] = 243;
        std::memcpy(answer.data() + 8, "SIMVEND SIM-ENCL        0001", 28);
    } else if (cdb[0] == 0x12 && cdb[2] == 0x00) {
        answer = {0x0D, 0x00, 0x00, 2, 0x00, 0x80};
    } else if (cdb[0] == 0x12 && cdb[2] == 0x80) {
        const std::string serial = enclosureSerial(c, *e);
        answer.assign(4 + serial.size(), 0);
        answer[1] = 0x80;
        answer[3] = std::uint8_t(serial.size());
        std::memcpy(answer.data() + 4, serial.data(), serial.size());
    } else if (cdb[0] == 0x1C && cdb[2] == 1) {
        answer = configurationPage(*e);
    } else if (cdb[0] == 0x1C && cdb[2] == 2) {
        answer = statusPage(*e);
    } else if (cdb[0] == 0x1C && cdb[2] == SES_SUPPORTED_PAGES) {
        answer = supportedPages();
    } else if (cdb[0] == 0x1C && cdb[2] == SES_ADDITIONAL_STATUS) {
        answer = additionalStatusPage(*e);
    } else {
        return sim_status::INVALID_PARAMETER;
    }
    if (answer.size() > allocation) answer.resize(allocation);
    reply(r, 1, answer);
    return 0;
}

// The enclosure list (the enclosure-information opcode naming every
// enclosure): one 40-byte element per enclosure in the first list, and
// one more for the second path of a multipath enclosure.
std::uint32_t enclosureLists(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::size_t paths = c.enclosures.size();
    for (const Enclosure& e : c.enclosures) paths += multipath(e);
    Bytes enclosures = arrayList(40, std::uint16_t(paths));
    std::size_t second = c.enclosures.size();
    for (std::size_t i = 0; i < c.enclosures.size(); ++i) {
        const Enclosure& enclosure = c.enclosures[i];
        unsigned char* e = enclosures.data() + 8 + 40 * i;
        fillEntry(c, enclosure, enclosure.persistentId, e);
        applyPatches(enclosures.data(), enclosures.size(), enclosure.patches, record_name::GEN8_ENCL_ENTRY,
                     std::uint32_t(e - enclosures.data()));
        if (multipath(enclosure)) fillEntry(c, enclosure, secondPathId(enclosure), enclosures.data() + 8 + 40 * second++);
    }
    const std::uint16_t sizes[] = {40, 8, 8, 8, 80, 8};
    if (!c.multifunction) {
        reply(r, FIRST_REPLY, enclosures);
        for (std::uint32_t i = 1; i < 6; ++i) reply(r, FIRST_REPLY + i, arrayList(sizes[i], 0));
        return 0;
    }
    // The controller that switches slot power also maps its slots: every
    // slot of every enclosure, and the occupied ones as switchable.
    std::size_t slots = 0, occupied = 0, multipaths = 0;
    for (const Enclosure& e : c.enclosures) {
        put(enclosures.data() + 8 + 40 * (&e - c.enclosures.data()), qx8_encl_entry::slotCount, e.slots);
        slots += e.slots;
        multipaths += multipath(e);
    }
    for (const Drive& d : c.drives) occupied += d.present && d.enclosure != 0xFFFF;
    Bytes map = arrayList(qx8_encl_slot_map::SIZE, std::uint16_t(slots));
    put(map.data(), qx8_encl_slot_map::bufferStatus, qx8_encl_slot_map::COMPLETE);
    Bytes partners = arrayList(qx8_encl_partner::SIZE, std::uint16_t(multipaths));
    Bytes connectors = arrayList(qx8_encl_connectors::SIZE, std::uint16_t(paths));
    Bytes oem = arrayList(qx8_encl_oem_info::SIZE, c.enclosures.empty() ? 0 : 1);
    Bytes power = arrayList(qx8_encl_slot_power::SIZE, std::uint16_t(occupied));
    std::size_t slot = 0, switchable = 0, group = 0;
    second = c.enclosures.size();
    for (std::size_t i = 0; i < c.enclosures.size(); ++i) {
        const Enclosure& e = c.enclosures[i];
        unsigned char* link = connectors.data() + 8 + qx8_encl_connectors::SIZE * i;
        put(link, qx8_encl_connectors::enclosureId, e.persistentId);
        put(link, qx8_encl_connectors::count, 1);
        link[qx8_encl_connectors::FIRST_INDEX] = e.connector;
        if (multipath(e)) {
            unsigned char* path = connectors.data() + 8 + qx8_encl_connectors::SIZE * second++;
            put(path, qx8_encl_connectors::enclosureId, secondPathId(e));
            put(path, qx8_encl_connectors::count, 1);
            path[qx8_encl_connectors::FIRST_INDEX] = e.partnerConnector;
            unsigned char* entry = partners.data() + 8 + qx8_encl_partner::SIZE * group++;
            put(entry, qx8_encl_partner::count, 2);
            put(entry, u16(qx8_encl_partner::FIRST_ID, "id0"), e.persistentId);
            put(entry, u16(qx8_encl_partner::FIRST_ID + 2, "id1"), secondPathId(e));
        }
        for (std::uint8_t s = 0; s < e.slots; ++s, ++slot) {
            unsigned char* m = map.data() + 8 + qx8_encl_slot_map::SIZE * slot;
            put(m, qx8_encl_slot_map::enclosureId, e.persistentId);
            put(m, qx8_encl_slot_map::slotIndex, s);
            put(m, qx8_encl_slot_map::deviceId, qx8_encl_slot_map::EMPTY);
            for (const Drive& d : c.drives) {
                if (!d.present || d.enclosure != e.deviceId || d.slot != s) continue;
                put(m, qx8_encl_slot_map::deviceId, d.persistentId);
                if (d.powerState == 1) put(m, qx8_encl_slot_map::dfcStatus, qx8_encl_slot_map::POWERED_OFF);
                unsigned char* p = power.data() + 8 + qx8_encl_slot_power::SIZE * switchable++;
                put(p, qx8_encl_slot_power::enclosureId, e.persistentId);
                put(p, qx8_encl_slot_power::slotIndex, s);
                put(p, qx8_encl_slot_power::powerOn, 1);
                put(p, qx8_encl_slot_power::powerOff, 1);
                put(p, qx8_encl_slot_power::powerCycle, 1);
            }
        }
    }
    if (!c.enclosures.empty()) {
        // The first enclosure carries a box number and a name of its own.
        put(oem.data() + 8, qx8_encl_oem_info::boxNumberCapable, 1);
        put(oem.data() + 8, qx8_encl_oem_info::oemFlags,
            get(oem.data() + 8, qx8_encl_oem_info::oemFlags) | qx8_encl_oem_info::NAME_VALID);
        put(oem.data() + 8, qx8_encl_oem_info::enclosureId, c.enclosures[0].persistentId);
        put(oem.data() + 8, qx8_encl_oem_info::boxNumber, 3);
        std::memcpy(oem.data() + 8 + qx8_encl_oem_info::name.offset, "SIM-BOX", 8);
    }
    reply(r, FIRST_REPLY, enclosures);
    reply(r, FIRST_REPLY + 1, map);
    reply(r, FIRST_REPLY + 2, partners);
    reply(r, FIRST_REPLY + 3, connectors);
    reply(r, FIRST_REPLY + 4, oem);
    reply(r, FIRST_REPLY + 5, power);
    return 0;
}

// The controller's connectors by index and name, as the enclosures name
// the connector they hang from.
Bytes controllerConnectors(const Controller& c)
{
    std::vector<std::uint8_t> indexes;
    for (const Enclosure& e : c.enclosures)
        for (std::uint8_t connector : {e.connector, e.partnerConnector})
            if (connector != 0xFF && std::find(indexes.begin(), indexes.end(), connector) == indexes.end())
                indexes.push_back(connector);
    Bytes list = arrayList(qx8_ctrl_connector::SIZE, std::uint16_t(indexes.size()));
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        unsigned char* e = list.data() + 8 + qx8_ctrl_connector::SIZE * i;
        put(e, qx8_ctrl_connector::index, indexes[i]);
        const std::string name = "C" + std::to_string(indexes[i]) + "I";
        std::memcpy(e + qx8_ctrl_connector::NAME, name.c_str(), name.size() + 1);
        put(e, qx8_ctrl_connector::routeIndex, indexes[i]);
    }
    return list;
}

const std::vector<Gen8Row>& enclosureCommands()
{
    constexpr std::uint16_t DCMD = opcodes::gen8::lib::DCMD;
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_ENERGY_PACK_STATUS, false, energyPackStatus},
        {DCMD, op::GET_ENERGY_PACK_VPD_INFO, false, energyPackVpd},
        {DCMD, op::GET_ENERGY_PACK_PROPS, false, energyPackProperties},
        {DCMD, op::SET_ENCL_SLOT_POWER, false, slotPower},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
