// The DCMD reads of the simulated Gen8 library (library command 0x0202):
// the controller's static and dynamic records with their populated copies,
// the controller properties, the query lists (bitmaps of persistent ids,
// a logical drive's being its target id),
// the enclosure list with an enclosure's reference, a drive's records (its
// slot, capabilities, state, path and populated copies) and allocation
// units, and the other cached answers as zero records with valid headers.
// The simulated firmware fills in every field it reports, so each
// populated copy has all its bits set. A request names its object by its
// id at byte 16 of the request frame (a logical drive by its target id).

#include <algorithm>
#include <cstring>

#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;

namespace {

constexpr std::uint32_t FIRST_REPLY = 2;  // descriptors 0 and 1 carry the request
constexpr std::uint16_t FW_INVALID_PARAMETER = 0x03;

std::uint16_t objectId(const Gen8Request& r)
{
    const unsigned char* frame = requestFrame(r);
    return frame ? std::uint16_t(get(frame, vx8_request_frame::parameterWord)) : 0;
}

// Zero records for every reply buffer: the answer of an opcode the
// simulator knows but models no fields of.
void zeroReplies(const Gen8Request& r)
{
    for (std::uint32_t i = FIRST_REPLY; i < r.buffers; ++i)
        if (answerBuffer(r, i)) reply(r, i, Bytes());
}

// The populated copy of a record: the simulated firmware fills in every
// field it reports.
Bytes everythingPopulated(std::size_t size) { return Bytes(size, 0xFF); }

// The controller's static information: its identity from the model; a
// controller with cache memory has the memory bit and its sizes. The
// limit on virtual drives stays 0 unless patched, as the health of a
// foreign configuration depends on it.
Bytes staticInformation(const Controller& c)
{
    namespace si = qx8_ctrl_static_info;
    Bytes info(si::SIZE, 0);
    unsigned char* p = info.data();
    put(p, si::reference, controllerReference(c));
    put(p, si::vendorId, c.vendorId);
    put(p, si::deviceId, c.deviceId);
    put(p, si::subVendorId, c.subVendorId);
    put(p, si::subDeviceId, c.subDeviceId);
    put(p, si::busNumber, c.pciBus & 0xFF);
    put(p, si::pciDevice, c.pciDevice & 0x1F);
    put(p, si::pciFunction, c.pciFunction & 0x07);
    put(p, si::hostMaxLinkSpeed, 8);       // 16GT/s
    put(p, si::sasLinkSpeed, 0x03);        // 6 and 12 Gb/s SAS, 6 Gb/s SATA
    put(p, si::pciLinkSpeed, 0x0C);        // 8 and 16 GT/s PCIe drives
    put(p, si::sasAddress, c.sasAddress);
    put(p, si::energyPackPresent, c.energyPack.present ? 1 : 0);
    put(p, si::nvramPresent, 1);
    put(p, si::flashPresent, 1);
    put(p, si::memoryPresent, c.cacheMemoryMb != 0 ? 1 : 0);
    put(p, si::rocSensorPresent, 1);
    put(p, si::ctrlSensorPresent, 1);
    put(p, si::nvramSize, 128);
    put(p, si::memorySize, c.cacheMemoryMb);
    put(p, si::flashSize, 16);
    put(p, si::cacheMemorySize, c.cacheMemoryMb);
    put(p, si::ddfSize, 512);
    put(p, si::supportPersonalityFull, 1);
    put(p, si::supportHostInfo, 1);
    put(p, si::supportSnapDump, 1);
    put(p, si::supportPatrolRead, 1);
    put(p, si::supportSsdPatrolRead, 1);
    put(p, si::supportEnergyPack, c.energyPack.present ? 1 : 0);
    put(p, si::supportPSoCInfo, 1);
    put(p, si::maxPhysicalDevices, 240);
    put(p, si::maxArrays, c.arrayLimit());
    put(p, si::maxLds, c.gen8MaxLds);
    // The limit of consistency checks that run at once.
    put(p, si::maxNonSingleDriveR0Lds, 16);
    put(p, si::sizesInBase10, c.decimalSizes ? 1 : 0);
    put(p, si::maxPdsPerArray, c.drivesPerArrayLimit());
    put(p, si::maxSpansPerVd, c.spanLimit());
    put(p, si::maxDedicatedHotSpares, c.spareLimit());
    put(p, si::maxGlobalHotSpares, c.spareLimit());
    put(p, si::maxVdsPerArray, 16);
    put(p, si::maxDedicatedHotSpareAssignments, 8);
    put(p, si::maxHostDrives, 240);
    put(p, si::maxConfigurablePds, 240);
    put(p, si::naming, c.gen8Naming);
    put(p, si::subOemId, c.subOemId);
    // The drive operations word first: the slot-power bit shares its bytes.
    put(p, si::pdOperations,
        si::PD_SSD_WEAR_GAUGE | si::PD_MANUAL_POWER_STATE | si::PD_NVME_RECONFIGURE | si::flagsOf(si::supportPDSecureErase));
    put(p, si::supportMultiFunction, c.multifunction ? 1 : 0);
    // The controller with functions is also the one that can be repurposed.
    put(p, si::supportFactoryRepurpose, c.multifunction ? 1 : 0);
    put(p, si::supportFunctionProfile, c.multifunction ? 1 : 0);
    put(p, si::supportDfcPowerControl, c.multifunction ? 1 : 0);
    put(p, si::supportAutoAssign, c.multifunction ? 1 : 0);
    put(p, si::supportGuardane, c.securityCapable ? 1 : 0);
    std::memcpy(p + si::serialNumber.offset, c.serial.data(), std::min<std::size_t>(c.serial.size(), si::serialNumber.width));
    // What the diagnostics dump shows beyond the rest: a PCIe RAID
    // controller of eight lanes offering RAID 0, 1, 5, 6, 10, 50 and 60.
    put(p, si::pciClassBase, 0x01);
    put(p, si::pciClassSub, 0x04);
    put(p, si::hostInterfaceIsPcie, 1);
    put(p, si::hostMaxPortWidth, 8);
    put(p, si::maxPersistentId, 1023);
    put(p, si::keyIdLength, 255);
    put(p, si::maxLockKeyLength, 32);
    put(p, si::maxSecretKeyLength, 32);
    put(p, si::maxEscrowKeys, 4);
    put(p, si::maxDataTransferSize, 1u << 20);
    put(p, si::maxConcurrentCmds, 1024);
    put(p, si::ddrWidth, 1);
    put(p, si::partitionsInDdf, 1);
    put(p, si::raidLevels, 0x00F7);
    auto drives = [](unsigned fewest, unsigned most) { return fewest | (most << 4); };
    const auto level = [&](unsigned raid) { return drives(driveLimits(raid).fewest, driveLimits(raid).most); };
    put(p, si::pdsForRaid0, level(0));
    put(p, si::pdsForRaid1, level(1));
    put(p, si::pdsForRaid5, level(5));
    put(p, si::pdsForRaid6, level(6));
    put(p, si::pdsForRaid50, drives(6, 32));
    put(p, si::pdsForRaid60, drives(8, 32));
    put(p, si::pdsForRaid10Low, drives(4, 32));
    put(p, si::pdsForRaid10, drives(4, 32));
    put(p, si::stripeSizesHdd, 0x0E);
    put(p, si::stripeSizesSsd, 0x0E);
    put(p, si::stripeSizesNvme, 0x0E);
    // SAS, SATA and NVMe drives, and the mixes a drive group may hold.
    put(p, si::pdSupport180, 0x07);
    put(p, si::sasSataMixAllowed, c.sasSataMix ? 1 : 0);
    put(p, si::ssdHddMixAllowed, c.ssdHddMix ? 1 : 0);
    // Logical-drive operations pause and resume.
    put(p, si::supportSuspendResumeBGops, 1);
    put(p, si::pdLimitsRaid10, drives(4, 32));
    applyPatches(p, info.size(), c.patches, record_name::GEN8_CTRL_STATIC_INFO);
    return info;
}

std::uint32_t controllerInfo(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    const Bytes info = staticInformation(c);
    Bytes dynamic(qx8_ctrl_dynamic_info::SIZE, 0);
    std::uint16_t present = 0;
    for (const VirtualDrive& v : c.virtualDrives)
        if (!v.hidden) ++present;
    put(dynamic.data(), qx8_ctrl_dynamic_info::presentVdCount, present);
    put(dynamic.data(), qx8_ctrl_dynamic_info::rocTemperature, 55);
    put(dynamic.data(), qx8_ctrl_dynamic_info::ctrlTemperature, 48);
    put(dynamic.data(), qx8_ctrl_dynamic_info::hostNegotiatedLinkSpeed, 4);  // 8GT/s
    put(dynamic.data(), qx8_ctrl_dynamic_info::negotiatedPortWidth, 8);
    put(dynamic.data(), qx8_ctrl_dynamic_info::presentPdCount, c.drives.size());
    put(dynamic.data(), qx8_ctrl_dynamic_info::presentDiskCount, c.drives.size());
    put(dynamic.data(), qx8_ctrl_dynamic_info::configuredArrayCount, c.arrays.size());
    namespace di = qx8_ctrl_dynamic_info;
    const KeyFacts key = keyFacts(c);
    const bool lockedDrives = std::any_of(c.drives.begin(), c.drives.end(), [](const Drive& d) {
        return d.present && d.security == Drive::Security::Locked;
    });
    put(dynamic.data(), di::lockKeyAssigned, key.assigned ? 1 : 0);
    put(dynamic.data(), di::lockKeyBinding, key.binding);
    // With a key of its own, locked drives are ones the key may open.
    put(dynamic.data(), di::lockKeyFailed, key.assigned && lockedDrives ? 1 : 0);
    put(dynamic.data(), di::escrowKeyCount, key.escrowKeys);
    put(dynamic.data(), di::cachePinned, extrasOf(c).pinnedCache.empty() ? 0 : 1);
    applyPatches(dynamic.data(), dynamic.size(), c.patches, record_name::GEN8_CTRL_DYNAMIC_INFO);
    Bytes psoc(qx8_psoc_info::SIZE, 0);
    put(psoc.data(), qx8_psoc_info::fwMajor, 1);
    put(psoc.data(), qx8_psoc_info::fwMinor, 2);
    put(psoc.data(), qx8_psoc_info::hwMajor, 2);
    put(psoc.data(), qx8_psoc_info::hwMinor, 0);
    std::memcpy(psoc.data() + qx8_psoc_info::partNumber.offset, "SIM-PSOC-0001", 13);
    applyPatches(psoc.data(), psoc.size(), c.patches, record_name::GEN8_PSOC_INFO);
    zeroReplies(r);
    reply(r, FIRST_REPLY, info);
    reply(r, FIRST_REPLY + 1, dynamic);
    if (c.multifunction) reply(r, FIRST_REPLY + 2, controllerConnectors(c));
    reply(r, FIRST_REPLY + 4, everythingPopulated(qx8_ctrl_static_info::SIZE));
    reply(r, FIRST_REPLY + 5, everythingPopulated(qx8_ctrl_dynamic_info::SIZE));
    reply(r, FIRST_REPLY + 6, psoc);
    reply(r, FIRST_REPLY + 7, everythingPopulated(qx8_psoc_info::SIZE));
    return 0;
}

std::uint32_t controllerProperties(Simulator&, Gen8Request& r)
{
    zeroReplies(r);
    Bytes properties(r.controller->properties.begin(), r.controller->properties.end());
    if (properties.size() < qx8_ctrl_properties::SIZE) properties.resize(qx8_ctrl_properties::SIZE, 0);
    applyPatches(properties.data(), properties.size(), r.controller->patches, record_name::GEN8_CTRL_PROPERTIES);
    reply(r, FIRST_REPLY, properties);
    // Every property is filled in and may be changed; the factory values
    // are the ones the controller started with.
    Bytes populated = everythingPopulated(qx8_ctrl_properties::SIZE);
    applyPatches(populated.data(), populated.size(), r.controller->patches,
                 record_name::GEN8_CTRL_PROPERTIES_POPULATED);
    reply(r, FIRST_REPLY + 1, populated);
    Bytes modifiable = everythingPopulated(qx8_ctrl_properties::SIZE);
    applyPatches(modifiable.data(), modifiable.size(), r.controller->patches,
                 record_name::GEN8_CTRL_PROPERTIES_MODIFIABLE);
    reply(r, FIRST_REPLY + 2, modifiable);
    const Bytes& factory = factoryProperties(*r.controller);
    Bytes defaults(factory.begin(), factory.end());
    defaults.resize(qx8_ctrl_properties::SIZE, 0);
    applyPatches(defaults.data(), defaults.size(), r.controller->patches, record_name::GEN8_CTRL_PROPERTIES_DEFAULTS);
    reply(r, FIRST_REPLY + 3, defaults);
    return 0;
}

Bytes bitmapOf(const std::vector<std::uint16_t>& ids, std::uint16_t validBits)
{
    Bytes bitmap(qx8_bitmap::WORDS + 4 * qx8_bitmap::words(validBits), 0);
    put(bitmap.data(), qx8_bitmap::validBits, validBits);
    for (std::uint16_t id : ids)
        if (id < validBits) bitmap[qx8_bitmap::WORDS + id / 8] |= std::uint8_t(1u << (id % 8));
    return bitmap;
}

// A drive's state as the Gen8 firmware names it: 1 unconfigured,
// 2 configured in an array, 3 spare, 6 unusable.
std::uint32_t gen8DriveState(const Controller& c, const Drive& d)
{
    if (d.state == pd_state::UNCONFIGURED_BAD || d.state == pd_state::FAILED) return 6;
    for (const Spare& spare : c.spares)
        if (spare.deviceId == d.deviceId) return 3;
    if (d.state == pd_state::UNCONFIGURED_GOOD) return 1;
    return 2;
}

// The query types of the query list, each answered as a bitmap of ids
// chosen from the model (drives' persistent ids, logical drives' target
// ids); the 32-bit qualifier at frame byte
// 20 narrows some. Types 0 to 2 are the compatibility check's: 0 whether
// query lists are answered at all, 1 and 2 the features the firmware
// cannot serve (errors) or serves in part (warnings), none on the model.
struct QueryType {
    std::uint8_t type;
    std::vector<std::uint16_t> (*select)(const Controller& c, std::uint32_t qualifier);
};

std::vector<std::uint16_t> presentDrives(const Controller& c, bool (*keep)(const Controller&, const Drive&, std::uint32_t),
                                         std::uint32_t qualifier)
{
    std::vector<std::uint16_t> ids;
    for (const Drive& d : c.drives)
        if (d.present && keep(c, d, qualifier)) ids.push_back(d.persistentId);
    return ids;
}

std::vector<std::uint16_t> logicalDrives(const Controller& c)
{
    std::vector<std::uint16_t> ids;
    for (const VirtualDrive& v : c.virtualDrives)
        if (!v.hidden) ids.push_back(v.targetId);
    return ids;
}

const QueryType QUERY_TYPES[] = {
    {0, [](const Controller& c, std::uint32_t) {
         return presentDrives(c, [](const Controller&, const Drive&, std::uint32_t) { return true; }, 0);
     }},
    // A feature bit above the two the warnings leave out.
    {1, [](const Controller& c, std::uint32_t) {
         return extrasOf(c).compatibility == "error" ? std::vector<std::uint16_t>{2} : std::vector<std::uint16_t>();
     }},
    {2, [](const Controller& c, std::uint32_t) {
         return extrasOf(c).compatibility == "warning" ? std::vector<std::uint16_t>{2} : std::vector<std::uint16_t>();
     }},
    // Every drive; with a state value, the drives in that state.
    {16, [](const Controller& c, std::uint32_t state) {
         return presentDrives(
             c, [](const Controller& c, const Drive& d, std::uint32_t s) { return s == 0 || gen8DriveState(c, d) == s; },
             state);
     }},
    {17, [](const Controller& c, std::uint32_t state) {
         return presentDrives(
             c, [](const Controller& c, const Drive& d, std::uint32_t s) { return gen8DriveState(c, d) == s; }, state);
     }},
    // Drives exposed to the host (of a controller function, for 31): none
    // is, as every modelled drive is unconfigured, configured or a spare.
    {18, [](const Controller&, std::uint32_t) { return std::vector<std::uint16_t>(); }},
    {31, [](const Controller&, std::uint32_t) { return std::vector<std::uint16_t>(); }},
    // Drives that wait for a controller function.
    {30, [](const Controller& c, std::uint32_t) { return waitingForFunction(c, false); }},
    // Drives an automatic-configuration mode may be applied to once: the
    // unconfigured ones that carry no foreign configuration.
    {25, [](const Controller& c, std::uint32_t) {
         return presentDrives(
             c, [](const Controller& c, const Drive& d, std::uint32_t) { return gen8DriveState(c, d) == 1 && !d.foreign; },
             0);
     }},
    // Drives that may join the array the qualifier names (its persistent
    // id): added by an expansion, copied to from a member, or put in a
    // missing member's place. Those that may take data beside its members.
    {22, [](const Controller& c, std::uint32_t arrayId) {
         const auto array = std::find_if(c.arrays.begin(), c.arrays.end(),
                                         [&](const Array& a) { return a.persistentId == arrayId; });
         if (array == c.arrays.end()) return std::vector<std::uint16_t>();
         std::vector<std::uint16_t> ids;
         for (const Drive& d : c.drives)
             if (fitBeside(c, d, &*array).why == Unfit::NONE) ids.push_back(d.persistentId);
         return ids;
     }},
    // Spun-up drives (qualifier 0) or spun-down ones (1).
    {27, [](const Controller& c, std::uint32_t down) {
         return presentDrives(
             c, [](const Controller&, const Drive& d, std::uint32_t want) { return (d.powerState != 0) == (want != 0); },
             down);
     }},
    // Every logical drive (64), those exposed to the host (66; 70 of a
    // controller function): every one that is not hidden.
    {64, [](const Controller& c, std::uint32_t) { return logicalDrives(c); }},
    {66, [](const Controller& c, std::uint32_t) { return logicalDrives(c); }},
    {70, [](const Controller& c, std::uint32_t) { return logicalDrives(c); }},
    // Logical drives holding pinned cache.
    {67, [](const Controller& c, std::uint32_t) {
         const std::set<std::uint16_t>& pinned = extrasOf(c).pinnedCache;
         return std::vector<std::uint16_t>(pinned.begin(), pinned.end());
     }},
    // Logical drives that wait for a controller function, by their auto-assign ids.
    {69, [](const Controller& c, std::uint32_t) {
         std::vector<std::uint16_t> ids = waitingForFunction(c, true);
         for (std::uint16_t& id : ids) id = std::uint16_t(id + AUTO_ASSIGN_LD_BASE);
         return ids;
     }},
    // The arrays the spare named by the qualifier (its persistent id)
    // protects: those it serves that it may take a lost member's place in;
    // for a drive that may become a spare, every array it may join.
    {128, [](const Controller& c, std::uint32_t spareId) {
         std::vector<std::uint16_t> ids;
         const Drive* drive = nullptr;
         for (const Drive& d : c.drives)
             if (d.persistentId == spareId) drive = &d;
         if (drive == nullptr) return ids;
         const bool spare = std::any_of(c.spares.begin(), c.spares.end(),
                                        [&](const Spare& s) { return s.deviceId == drive->deviceId; });
         if (!spare)
             for (const Array& a : c.arrays)
                 if (!a.drives.empty() && fitBeside(c, *drive, &a).why == Unfit::NONE) ids.push_back(a.persistentId);
         for (const Spare& spare : c.spares) {
             if (spare.deviceId != drive->deviceId) continue;
             for (const Array& a : c.arrays)
                 if ((!spare.dedicated ||
                      std::find(spare.arrays.begin(), spare.arrays.end(), a.ref) != spare.arrays.end()) &&
                     standsInFor(c, *drive, a))
                     ids.push_back(a.persistentId);
         }
         return ids;
     }},
};

std::uint32_t queryList(Simulator&, Gen8Request& r)
{
    const unsigned char* frame = requestFrame(r);
    const std::uint8_t type = frame ? std::uint8_t(get(frame, vx8_request_frame::parameterByte)) : 0xFF;
    const std::uint32_t qualifier = frame ? std::uint32_t(get(frame, vx8_request_frame::parameter20)) : 0;
    // A firmware the application cannot work with answers no query list.
    if (type == 0 && extrasOf(*r.controller).compatibility == "incompatible") {
        setFirmwareStatus(r, FW_INVALID_PARAMETER);
        return 0;
    }
    for (const QueryType& q : QUERY_TYPES) {
        if (q.type != type) continue;
        const std::vector<std::uint16_t> ids = q.select(*r.controller, qualifier);
        std::uint16_t valid = 0;
        for (std::uint16_t id : ids) valid = std::max<std::uint16_t>(valid, std::uint16_t(id + 1));
        reply(r, FIRST_REPLY, bitmapOf(ids, valid));
        return 0;
    }
    setFirmwareStatus(r, FW_INVALID_PARAMETER);
    return 0;
}

std::uint32_t enclosureInfo(Simulator& s, Gen8Request& r)
{
    const std::uint16_t id = objectId(r);
    if (id == 0xFFFF) return enclosureLists(s, r);
    zeroReplies(r);
    constexpr std::uint32_t REFERENCE_REPLY = 8;
    for (const Enclosure& e : r.controller->enclosures) {
        if (e.deviceId != id && e.persistentId != id) continue;
        Bytes reference(qx8_encl_reference::SIZE, 0);
        put(reference.data(), qx8_encl_reference::count, 1);
        put(reference.data(), qx8_encl_reference::reference, enclosureReference(e));
        reply(r, REFERENCE_REPLY, reference);
        return 0;
    }
    return 0;
}

// The model keeps one set of drive states for every kind; a Gen8 drive
// reports what it is to the configuration in its state word and how it
// fares in its allocation units' state.
std::uint16_t gen8StateWord(const Controller& c, const Drive& d)
{
    namespace dy = qx8_pd_dynamic_info;
    using namespace pd_state;
    if (d.state == JBOD) return dy::STATE_JBOD;
    const bool spare = std::any_of(c.spares.begin(), c.spares.end(),
                                   [&](const Spare& s) { return s.deviceId == d.deviceId; });
    if (d.state == HOT_SPARE || spare) return dy::STATE_SPARE;
    if (d.state == UNCONFIGURED_GOOD || d.state == UNCONFIGURED_BAD) return dy::STATE_UNCONFIGURED;
    return dy::STATE_CONFIGURED;
}

std::uint16_t gen8UnitState(const Drive& d)
{
    using namespace pd_state;
    constexpr std::uint16_t GOOD = 3, BAD = 4, REBUILDING = 5, REPLACING = 6, OFFLINE_UNIT = 7, FAILED_UNIT = 8,
                            ONLINE_UNIT = 9;
    switch (d.state) {
    case UNCONFIGURED_BAD:
        return BAD;
    case OFFLINE:
        return OFFLINE_UNIT;
    case FAILED:
        return FAILED_UNIT;
    case REBUILD:
        return REBUILDING;
    case ONLINE:
        return ONLINE_UNIT;
    case COPYBACK:
        return REPLACING;
    default:
        return GOOD;
    }
}

// The spare flags of the drive's capability record.
void spareFlags(const Controller& c, const Drive& d, unsigned char* capabilities)
{
    for (const Spare& s : c.spares)
        if (s.deviceId == d.deviceId)
            put(capabilities, s.dedicated ? qx8_pd_capabilities::unmapR0 : qx8_pd_capabilities::unmapSingleR0, 1);
}

const Enclosure* enclosureOf(const Controller& c, const Drive& d)
{
    for (const Enclosure& e : c.enclosures)
        if (e.deviceId == d.enclosure) return &e;
    return nullptr;
}

// What the drive's static record says of its kind, media and interface.
void fillDriveStatic(const Drive& d, unsigned char* info)
{
    namespace pd = qx8_pd_static_info;
    const bool ssd = d.media == "SSD";
    const std::uint8_t interfaceType =
        d.interface == "SATA" ? pd::INTERFACE_SATA : d.interface == "NVMe" ? pd::INTERFACE_NVME : pd::INTERFACE_SAS;
    put(info, pd::deviceType, d.deviceType);
    put(info, pd::mediaType, ssd ? pd::MEDIA_SSD : pd::MEDIA_ROTATIONAL);
    put(info, pd::interfaceType, interfaceType);
    put(info, pd::deviceMaxSpeed, interfaceType == pd::INTERFACE_NVME ? 131 : interfaceType == pd::INTERFACE_SATA ? 3 : 4);
    put(info, pd::rotationRate, ssd ? 1 : 7200);
    put(info, pd::nvmeTransferMode, interfaceType == pd::INTERFACE_NVME ? 2 : 0);
    // A self-encrypting drive: capable and supported, of the OPAL kind.
    const bool encrypting = d.security != Drive::Security::None;
    put(info, pd::securityCapable, encrypting ? 1 : 0);
    put(info, pd::securitySupported, encrypting ? 1 : 0);
    put(info, pd::securityType, encrypting ? 2 : 0);
}

// The drive's changing values: power, temperature, wear.
void fillDriveDynamic(const Drive& d, unsigned char* dynamic)
{
    namespace pd = qx8_pd_dynamic_info;
    put(dynamic, pd::powerState, d.powerState);
    put(dynamic, pd::temperature, d.temperature);
    put(dynamic, pd::lunCount, 1);
    put(dynamic, pd::ssdPowerOnHours, d.wearGauge ? 8760 : 0xFFFFFFFFu);
    put(dynamic, pd::ssdPercentUsed, d.wearGauge ? d.percentUsed : 255);
}

// The drive's paths: through its enclosure, or direct. A drive with two
// paths reaches its enclosure through its second port as well, on the
// enclosure's partner connector when it has one. A path names its
// controller connector when the controller lists its connectors.
Bytes pathInfo(const Controller& c, const Drive& d)
{
    namespace path = qx8_pd_path_info;
    const std::uint8_t count = d.paths == 2 ? 2 : 1;
    Bytes paths(path::SIZE, 0);
    put(paths.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
    put(paths.data(), path::count, count);
    put(paths.data(), vx8_array_header::countCopy, count);
    put(paths.data(), path::entrySize, path::entry::SIZE);
    const Enclosure* e = enclosureOf(c, d);
    for (std::uint8_t i = 0; i < count; ++i) {
        unsigned char* entry = paths.data() + path::FIRST + path::entry::SIZE * i;
        put(entry, path::entry::valid, 1);
        put(entry, path::entry::throughEnclosure, e != nullptr ? 1 + i : 0);
        const bool secondPath = e != nullptr && i == 1 && multipath(*e);
        put(entry, path::entry::enclosure, e == nullptr ? 0xFFFF : secondPath ? secondPathId(*e) : e->persistentId);
        put(entry, path::entry::sasAddress, d.sasAddress + i);
        put(entry, path::entry::linkSpeed, d.interface == "SATA" ? 3 : 4);
        std::uint8_t connector = path::entry::NO_CONNECTOR;
        if (e != nullptr && c.multifunction)
            connector = i == 1 && e->partnerConnector != 0xFF ? e->partnerConnector : e->connector;
        put(entry, path::entry::connector, connector);
        put(entry, path::entry::linkWidth, 1);
    }
    applyPatches(paths.data(), paths.size(), d.patches, record_name::GEN8_PD_PATH_INFO, path::FIRST);
    return paths;
}

std::uint32_t driveInfo(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    const std::uint16_t id = objectId(r);
    // An enclosure's SES device has a path of its own and nothing else.
    for (const Enclosure& e : c.enclosures) {
        if (sesDevice(e) != id || id == NO_SES_DEVICE) continue;
        zeroReplies(r);
        namespace path = qx8_pd_path_info;
        Bytes paths(path::SIZE, 0);
        put(paths.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
        put(paths.data(), path::count, 1);
        put(paths.data(), vx8_array_header::countCopy, 1);
        put(paths.data(), path::entrySize, path::entry::SIZE);
        put(paths.data() + path::FIRST, path::entry::valid, 1);
        put(paths.data() + path::FIRST, path::entry::enclosure, e.persistentId);
        put(paths.data() + path::FIRST, path::entry::sasAddress, 0x50000000000E1000ull + e.persistentId);
        put(paths.data() + path::FIRST, path::entry::connector, e.connector);
        reply(r, FIRST_REPLY + 4, paths);
        return 0;
    }
    for (const Drive& d : c.drives) {
        if (d.persistentId != id || !d.present) continue;
        zeroReplies(r);
        Bytes dynamic(qx8_pd_dynamic_info::SIZE, 0);
        put(dynamic.data(), qx8_pd_dynamic_info::reference, gen8Reference(d));
        put(dynamic.data(), qx8_pd_dynamic_info::jbodReference, gen8Reference(d));
        put(dynamic.data(), qx8_pd_dynamic_info::state, gen8StateWord(c, d));
        put(dynamic.data(), qx8_pd_dynamic_info::usable, failedDrive(d) ? 0 : 1);
        put(dynamic.data(), qx8_pd_dynamic_info::foreign, d.foreign ? 1 : 0);
        // A drive prepared for removal reports itself ready for it.
        put(dynamic.data(), qx8_pd_dynamic_info::transportReady, d.removalPrepared ? 1 : 0);
        put(dynamic.data(), qx8_pd_dynamic_info::rebuildUnfinished, d.rebuildUnfinished ? 1 : 0);
        fillDriveDynamic(d, dynamic.data());
        // An unusable NVMe device is one that failed its initialisation,
        // and the firmware can try to recover it.
        if (failedNvme(c, d)) {
            put(dynamic.data(), qx8_pd_dynamic_info::initFail, 1);
            put(dynamic.data(), qx8_pd_dynamic_info::recoverPossible, 1);
            put(dynamic.data(), qx8_pd_dynamic_info::recoverInProgress, d.recovering ? 1 : 0);
        }
        applyPatches(dynamic.data(), dynamic.size(), d.patches, record_name::GEN8_PD_DYNAMIC_INFO);
        Bytes info(qx8_pd_static_info::SIZE, 0);
        std::copy(dynamic.begin(), dynamic.begin() + 4, info.begin());
        put(info.data(), qx8_pd_static_info::slot, d.slot);
        put(info.data(), qx8_pd_static_info::driveReference, gen8Reference(d));
        fillDriveStatic(d, info.data());
        applyPatches(info.data(), info.size(), d.patches, record_name::GEN8_PD_STATIC_INFO);
        Bytes capabilities(qx8_pd_capabilities::SIZE, 0);
        put(capabilities.data(), qx8_pd_capabilities::foreign, d.foreign ? 1 : 0);
        spareFlags(c, d, capabilities.data());
        applyPatches(capabilities.data(), capabilities.size(), d.patches, record_name::GEN8_PD_CAPABILITIES);
        reply(r, FIRST_REPLY, info);
        reply(r, FIRST_REPLY + 1, capabilities);
        reply(r, FIRST_REPLY + 2, dynamic);
        reply(r, FIRST_REPLY + 4, pathInfo(c, d));
        Bytes staticValid = everythingPopulated(qx8_pd_static_info::SIZE);
        applyPatches(staticValid.data(), staticValid.size(), d.patches, record_name::GEN8_PD_STATIC_VALID);
        Bytes dynamicValid = everythingPopulated(qx8_pd_dynamic_info::SIZE);
        applyPatches(dynamicValid.data(), dynamicValid.size(), d.patches, record_name::GEN8_PD_DYNAMIC_VALID);
        reply(r, FIRST_REPLY + 5, staticValid);
        reply(r, FIRST_REPLY + 6, dynamicValid);
        return 0;
    }
    setFirmwareStatus(r, FW_INVALID_PARAMETER);
    return 0;
}

// The drive's standard INQUIRY data, texts padded with spaces.
Bytes inquiry(const Drive& d)
{
    namespace iq = qx8_pd_inquiry;
    Bytes record(iq::SIZE, 0);
    put(record.data(), iq::length, iq::SIZE - iq::DATA);
    const auto text = [&](const Field& field, const std::string& value) {
        for (std::uint32_t i = 0; i < field.width; ++i)
            record[field.offset + i] = i < value.size() ? static_cast<unsigned char>(value[i]) : ' ';
    };
    text(iq::vendor, d.vendor);
    text(iq::product, d.product);
    text(iq::revision, d.firmware);
    text(iq::serial, d.serial);
    return record;
}

// A SATA drive's IDENTIFY DEVICE data (texts swapped in their words) or
// an NVMe drive's Identify Controller data; none for a SAS drive.
Bytes identify(const Drive& d)
{
    const bool sata = d.interface == "SATA";
    if (!sata && d.interface != "NVMe") return Bytes();
    Bytes record(qx8_ata_identify::SIZE, 0);
    put(record.data(), qx8_ata_identify::length, qx8_ata_identify::SIZE - qx8_ata_identify::DATA);
    const auto text = [&](const Field& field, const std::string& value) {
        for (std::uint32_t i = 0; i < field.width; ++i) {
            const std::uint32_t at = sata ? i ^ 1 : i;
            record[field.offset + at] = i < value.size() ? static_cast<unsigned char>(value[i]) : ' ';
        }
    };
    if (sata) {
        text(qx8_ata_identify::serial, d.serial);
        text(qx8_ata_identify::firmware, d.firmware);
        text(qx8_ata_identify::model, d.product);
    } else {
        text(qx8_nvme_identify::serial, d.serial);
        text(qx8_nvme_identify::model, d.product);
        text(qx8_nvme_identify::firmware, d.firmware);
    }
    return record;
}

// The LUN information: the list of the drive's own reference (a patched
// count of 0 leaves it empty), then the allocation units of the drive, one
// by default (the array's patched count asks for more, up
// to four), all in the drive's state (gen8UnitState) unless the
// first unit is patched; with the INQUIRY data and the units' populated copy.
std::uint32_t lunsInfo(Simulator&, Gen8Request& r)
{
    namespace au = qx8_pd_au_info;
    constexpr std::uint16_t MOST_UNITS = 4;
    const std::uint16_t id = objectId(r);
    for (const Drive& d : r.controller->drives) {
        if (d.persistentId != id || !d.present) continue;
        zeroReplies(r);
        Bytes own(au::sizeFor(1), 0);
        put(own.data(), au::count, 1);
        // The first unit's lock bit is also the array's: a locked drive sets it here.
        put(own.data(), au::lunLocked, d.security == Drive::Security::Locked ? 1 : 0);
        applyPatches(own.data(), own.size(), d.patches, record_name::GEN8_PD_AU_INFO_ARRAY);
        std::uint16_t units = std::uint16_t(get(own.data(), au::count) & 0xFFFF);
        units = std::min<std::uint16_t>(std::max<std::uint16_t>(units, 1), MOST_UNITS);
        // An NVMe drive's units are its namespaces, which have no logical
        // unit number; a SCSI drive's units are numbered from 0.
        const bool namespaces = !d.namespaces.empty();
        if (namespaces) units = std::uint16_t(d.namespaces.size());
        Bytes array = arrayList(au::entry::SIZE, units);
        // The drive a copyback pairs this one with: its source, or the
        // drive it copies to.
        std::uint16_t partner = 0xFFFF;
        for (const Drive& o : r.controller->drives) {
            if (d.operations.count(PdOp::Copyback) && o.deviceId == d.copybackSource) partner = o.persistentId;
            if (o.operations.count(PdOp::Copyback) && o.copybackSource == d.deviceId && &o != &d) partner = o.persistentId;
        }
        for (std::uint16_t i = 0; i < units; ++i) {
            unsigned char* unit = element(array, au::entry::SIZE, i);
            put(unit, au::entry::lun, namespaces ? ~std::uint64_t(0) : std::uint64_t(i) << 8);
            put(unit, au::entry::namespaceId, namespaces ? d.namespaces[i].id : 0);
            put(unit, au::entry::state, gen8UnitState(d));
            put(unit, au::entry::copybackPartner, partner);
            put(unit, au::entry::mediaErrors, d.mediaErrors);
            put(unit, au::entry::otherErrors, d.otherErrors);
            put(unit, au::entry::predictiveFailures, d.predictiveFailures);
            put(unit, au::entry::blockSize, d.blockSize);
            const std::uint64_t blocks = namespaces ? d.namespaces[i].blocks : d.blocks;
            put(unit, au::entry::rawSize, blocks);
            put(unit, au::entry::coercedSize, blocks);
            put(unit, au::entry::secured,
                d.security == Drive::Security::Enabled || d.security == Drive::Security::Locked ? 1 : 0);
            put(unit, au::entry::locked, d.security == Drive::Security::Locked ? 1 : 0);
        }
        applyPatches(array.data(), array.size(), d.patches, record_name::GEN8_PD_AU_INFO, au::FIRST);
        put(array.data(), au::lunLocked, get(own.data(), au::lunLocked));
        put(array.data(), au::lunLockBlocked, get(own.data(), au::lunLockBlocked));
        // Every field of every unit is filled in.
        Bytes populated = array;
        std::fill(populated.begin() + au::FIRST, populated.end(), 0xFF);
        Bytes lunList = arrayList(qx8_pd_lun_list::ELEMENT_SIZE, 1);
        put(lunList.data(), qx8_pd_lun_list::firstReference, gen8Reference(d));
        applyPatches(lunList.data(), lunList.size(), d.patches, record_name::GEN8_PD_LUN_LIST);
        if (get(lunList.data(), vx8_array_header::count) == 0) lunList.resize(vx8_array_header::SIZE);
        reply(r, FIRST_REPLY, lunList);
        reply(r, FIRST_REPLY + 1, array);
        reply(r, FIRST_REPLY + 3, inquiry(d));
        const Bytes identity = identify(d);
        if (!identity.empty()) reply(r, FIRST_REPLY + 4, identity);
        reply(r, FIRST_REPLY + 6, populated);
        return 0;
    }
    setFirmwareStatus(r, FW_INVALID_PARAMETER);
    return 0;
}

// The erase and sanitize methods the drive offers, in its own order.
std::uint32_t eraseInfo(Simulator&, Gen8Request& r)
{
    namespace ei = qx8_pd_erase_info;
    const Drive* d = nullptr;
    for (const Drive& candidate : r.controller->drives)
        if (candidate.persistentId == objectId(r) && candidate.present) d = &candidate;
    if (d == nullptr) {
        setFirmwareStatus(r, FW_INVALID_PARAMETER);
        return 0;
    }
    zeroReplies(r);
    Bytes list = arrayList(ei::entry::SIZE, std::uint16_t(d->eraseMethods.size()));
    for (std::size_t i = 0; i < d->eraseMethods.size(); ++i) {
        const EraseMethod& m = d->eraseMethods[i];
        unsigned char* e = element(list, ei::entry::SIZE, std::uint16_t(i));
        put(e, vx8_array_header::kind, vx8_array_header::REGULAR);
        put(e, vx8_array_header::recordSize, ei::entry::SIZE);
        put(e, ei::entry::method, m.method);
        put(e, ei::entry::flag13, m.flag13);
        put(e, ei::entry::flag14, m.flag14);
        put(e, ei::entry::uninterrupted, m.uninterrupted);
        put(e, ei::entry::passCount, m.passCount);
        put(e, ei::entry::invert, m.invert ? 1 : 0);
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

}  // namespace

bool failedNvme(const Controller& c, const Drive& d) { return d.interface == "NVMe" && gen8DriveState(c, d) == 6; }

std::string controlCompatibility(Controller& c, const std::vector<std::string>& words)
{
    static const char* const ANSWERS[] = {"ok", "warning", "error", "incompatible"};
    if (words.size() != 4 || words[2] != "compatibility")
        return "error usage: gen8 <controller> compatibility ok|warning|error|incompatible";
    for (const char* answer : ANSWERS)
        if (words[3] == answer) {
            extrasOf(c).compatibility = answer;
            return "ok";
        }
    return "error compatibility answers are ok, warning, error and incompatible";
}

const std::vector<Gen8Row>& dcmdCommands()
{
    constexpr std::uint16_t DCMD = opcodes::gen8::lib::DCMD;
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_QUERY_LIST, false, queryList},
        {DCMD, op::GET_CTRL_INFO, false, controllerInfo},
        {DCMD, op::GET_CTRL_PROPS, false, controllerProperties},
        {DCMD, op::GET_ENCL_INFO, false, enclosureInfo},
        {DCMD, op::GET_PD_INFO, false, driveInfo},
        {DCMD, op::GET_PD_LUNS_INFO, false, lunsInfo},
        {DCMD, op::GET_PD_ERASE_INFO, false, eraseInfo},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
