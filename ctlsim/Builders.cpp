// Builds the firmware records from the model: one table of {field,
// accessor} rows per flat record, walked by putFields.

#include "ctlsim/Builders.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"

namespace ctlsim {

using namespace records;

void putValue(unsigned char* record, const Field& field, const Value& value, Pad pad)
{
    if (!value.isText) {
        put(record, field, value.number);
        return;
    }
    if (pad == Pad::Blank) {
        std::memset(record + field.offset, ' ', field.width);
        std::memcpy(record + field.offset, value.text.data(), std::min<std::size_t>(value.text.size(), field.width));
        return;
    }
    // Texts stay NUL-terminated inside their field.
    std::memcpy(record + field.offset, value.text.data(), std::min<std::size_t>(value.text.size(), field.width - 1));
}

void applyPatches(unsigned char* bytes, std::size_t size, const Patches& patches, const std::string& record,
                  std::uint32_t base)
{
    auto it = patches.find(record);
    if (it == patches.end()) return;
    for (const PatchedField& p : it->second) {
        const Field field{base + p.offset, p.width, p.bitLow, p.bitCount, p.field.c_str()};
        if (!fits(field, size)) continue;
        if (p.isText) {
            std::memset(bytes + field.offset, 0, field.width);
            std::memcpy(bytes + field.offset, p.text.data(), std::min<std::size_t>(p.text.size(), field.width));
        } else {
            put(bytes, field, p.number);
        }
    }
}

namespace {

std::uint8_t enclosureIndex(const Controller& c, std::uint16_t enclosure)
{
    for (std::size_t i = 0; i < c.enclosures.size(); ++i)
        if (c.enclosures[i].deviceId == enclosure) return static_cast<std::uint8_t>(i);
    return 0xFF;
}

std::uint32_t word(const Progress& p) { return (p.progress & 0xFFFF) | (std::uint32_t(p.elapsed & 0xFFFF) << 16); }

// Writes a progress block (active byte, words, paused byte) at `block`.
template <typename Op>
void putProgress(Bytes& record, std::uint32_t block, std::uint32_t pausedOffset,
                 const std::map<Op, Progress>& operations)
{
    std::uint8_t active = 0;
    std::uint8_t paused = 0;
    for (const auto& op : operations) {
        const ProgressPlace place = progressPlace(op.first);
        active |= place.bit;
        if (op.second.paused) paused |= place.bit;
        put(record.data(), u32(block + place.word, "word"), word(op.second));
    }
    record[block] = active;
    record[block + pausedOffset] = paused;
}

bool isMember(const Controller& c, std::uint16_t deviceId)
{
    for (const Array& a : c.arrays)
        if (std::find(a.drives.begin(), a.drives.end(), deviceId) != a.drives.end()) return true;
    return false;
}

const Spare* spareOf(const Controller& c, std::uint16_t deviceId)
{
    for (const Spare& s : c.spares)
        if (s.deviceId == deviceId) return &s;
    return nullptr;
}

// A drive of an array that an enhanced logical drive spans.
bool isEnhancedDrive(const Controller& c, std::uint16_t deviceId)
{
    for (const VirtualDrive& v : c.virtualDrives) {
        if (!v.epd) continue;
        for (const Array& a : c.arrays)
            if (std::find(v.arrays.begin(), v.arrays.end(), a.ref) != v.arrays.end() &&
                std::find(a.drives.begin(), a.drives.end(), deviceId) != a.drives.end())
                return true;
    }
    return false;
}

// The drive a running copyback pairs with this one: the source of a
// destination, the destination of a source; 65535 none.
std::uint16_t copybackPartner(const Controller& c, const Drive& d)
{
    if (d.operations.count(PdOp::Copyback) != 0 && d.copybackSource != 0xFFFF) return d.copybackSource;
    for (const Drive& other : c.drives)
        if (other.operations.count(PdOp::Copyback) != 0 && other.copybackSource == d.deviceId) return other.deviceId;
    return 0xFFFF;
}

// The operations the firmware allows on a drive now, as the commands of
// the model accept them: a state change the model makes, an operation that
// may start or is running (paused or not), the spare, missing and removal
// commands, locating, and securing a JBOD drive. A controller offers only
// what its library runs: the IT and IR libraries have no command to make a
// spare, fill a missing row, copy back, pause a rebuild, erase, sanitize or
// secure a drive.
std::uint64_t allowedDriveOperations(const Controller& c, const Drive& d)
{
    using namespace qx_pd_allowed_ops;
    using namespace pd_state;
    const bool member = isMember(c, d.deviceId);
    const bool spare = spareOf(c, d.deviceId) != nullptr;
    // A drive that holds a foreign configuration is changed only by its
    // import or its clear.
    const bool free = d.state == UNCONFIGURED_GOOD && !member && !spare && !d.foreign;
    // What puts data on a drive takes only one the firmware lets take it.
    const bool takesData = dataFit(c, d, nullptr, 0) == DataFit::FITS;
    // A copyback shows on its source as on its destination.
    const Drive* copy = &d;
    const std::uint16_t partner = copybackPartner(c, d);
    if (d.operations.count(PdOp::Copyback) == 0 && partner != 0xFFFF)
        for (const Drive& other : c.drives)
            if (other.deviceId == partner) copy = &other;
    auto running = [&](PdOp op) {
        return (op == PdOp::Copyback ? copy : &d)->operations.count(op) != 0;
    };
    auto paused = [&](PdOp op) {
        return running(op) && (op == PdOp::Copyback ? copy : &d)->operations.at(op).paused;
    };
    bool missingRows = false;
    for (const Drive& other : c.drives) missingRows = missingRows || other.missing;
    const bool raidLibrary = c.kind == Kind::QX || c.kind == Kind::SWR;
    // A state change the state command takes.
    const auto changes = [&](std::uint16_t to) { return mayChangeState(c, d, to); };
    const struct {
        Field op;
        bool allowed;
        bool everyLibrary;  // the IT and IR libraries run it too
    } ALLOWED[] = {
        {makeOnline, member && changes(ONLINE), true},
        {makeOffline, changes(OFFLINE), true},
        {makeFailed, changes(FAILED), true},
        {makeBad, free && changes(UNCONFIGURED_BAD), true},
        {makeUnconfigured, !member && changes(UNCONFIGURED_GOOD), true},
        {makeSpare, takesData, false},
        {removeSpare, spare, true},
        {replaceMissing, takesData && missingRows, false},
        {markMissing, member && d.state != ONLINE && !d.missing, true},
        {startRebuild, member && (d.state == OFFLINE || d.state == FAILED) && !running(PdOp::Rebuild), true},
        {stopRebuild, running(PdOp::Rebuild), true},
        {locate, true, true},
        {pdClear, free && !running(PdOp::Clear), true},
        {startCopyBack, member && d.state == ONLINE && !running(PdOp::Copyback), false},
        {stopCopyBack, running(PdOp::Copyback), false},
        {makeSystem, free && changes(JBOD), true},
        {suspendRebuild, running(PdOp::Rebuild) && !paused(PdOp::Rebuild), false},
        {resumeRebuild, paused(PdOp::Rebuild), false},
        {suspendCopyback, running(PdOp::Copyback) && !paused(PdOp::Copyback), false},
        {resumeCopyback, paused(PdOp::Copyback), false},
        {startSecureEraseNonSED, free && !running(PdOp::Erase), false},
        {stopSecureEraseNonSED, running(PdOp::Erase), false},
        {sMARTSupported, d.smart, true},
        {prepareForRemoval, !member && !d.removalPrepared, true},
        {secureAllowed, d.state == JBOD && d.security == Drive::Security::Capable, false},
        {sanitize, free && !running(PdOp::Sanitize) && !running(PdOp::Erase), false},
    };
    std::uint64_t word = 0;
    for (const auto& row : ALLOWED)
        if (row.allowed && (row.everyLibrary || raidLibrary)) word |= std::uint64_t(1) << row.op.bitLow;
    return word;
}

// What the model does not keep per controller.
const unsigned SIMULATED_HOST_PORTS = 8;
const unsigned SIMULATED_TEMPERATURE = 47;

using C = Of<Controller>;
using D = Of<Drive>;
using E = Of<Enclosure>;

const FieldSource<Controller> CTRL_INFO[] = {
    {qx_ctrl_info::vendorId, [](const C& o) -> Value { return o.c.vendorId; }},
    {qx_ctrl_info::deviceId, [](const C& o) -> Value { return o.c.deviceId; }},
    {qx_ctrl_info::subVendorId, [](const C& o) -> Value { return o.c.subVendorId; }},
    {qx_ctrl_info::subDeviceId, [](const C& o) -> Value { return o.c.subDeviceId; }},
    // Two characters without a NUL.
    {qx_ctrl_info::revision,
     [](const C& o) -> Value {
         const std::string& t = o.c.chipRevision;
         return std::uint64_t(t.size() > 0 ? std::uint8_t(t[0]) : 0) |
                std::uint64_t(t.size() > 1 ? std::uint8_t(t[1]) : 0) << 8;
     }},
    // A PCIe 4 controller on a PCIe 3 link, with SAS 12G and SATA 6G ports.
    {qx_ctrl_info::hostInterface, [](const C&) -> Value { return 0x02; }},
    {qx_ctrl_info::maxLinkSpeed, [](const C&) -> Value { return 4; }},
    {qx_ctrl_info::pciLinkSpeed, [](const C&) -> Value { return 3; }},
    {qx_ctrl_info::deviceInterface, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 0x76 : 0x16; }},
    // A RAID controller of the QX library changes personality and profile
    // and has the extended manufacturing VPD regions.
    {qx_ctrl_info::supportPersonalityChange, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportProfileChange, [](const C& o) -> Value { return o.c.profiles.empty() ? 0 : 1; }},
    {qx_ctrl_info::supportExtMfgVPD, [](const C& o) -> Value { return o.c.vpdSerials.size() > 1 ? 1 : 0; }},
    // It keeps snapshot dumps and extended properties, spins drives down at
    // shutdown, polls NVMe temperatures and gates downgrades below 7.14.
    {qx_ctrl_info::supportSnapDump, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::snapDumpOnDemand, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::snapDumpClear, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::snapDumpEnabled, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportExtProperties, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportPdSpindownAtShutdown, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportNvmeThermalPoll, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportDualFWImage, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    // It hands out its PL and dequeue logs.
    {qx_ctrl_info::supportPLLog, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportDequeueLog, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportFwDowngradeGate, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::minDownloadVersion, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 5140 : 0; }},
    // A RAID controller dedicates hot spares to drive groups.
    {qx_ctrl_info::dedicatedHotSpares, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::keyAssigned, [](const C& o) -> Value { return o.c.securityKey.set ? 1 : 0; }},
    {qx_ctrl_info::cacheIsPinned, [](const C& o) -> Value { return o.c.pinnedCache ? 1 : 0; }},
    {qx_ctrl_info::keyBinding, [](const C& o) -> Value { return o.c.securityKey.set ? 1 : 0; }},
    {qx_ctrl_info::hostPortCount, [](const C& o) -> Value { return o.c.sasAddress != 0 ? SIMULATED_HOST_PORTS : 0; }},
    {qx_ctrl_info::sasAddress, [](const C& o) -> Value { return o.c.sasAddress; }},
    {qx_ctrl_info::maxLdsPerArray, [](const C& o) -> Value { return o.c.maxLdsPerArray; }},
    // The drive mixes a drive group may hold, as its configuration writes
    // take them (driveMix).
    {qx_ctrl_info::groupIgnoresMedia, [](const C& o) -> Value { return o.c.ssdHddMix; }},
    {qx_ctrl_info::groupIgnoresInterface, [](const C& o) -> Value { return o.c.sasSataMix; }},
    {qx_ctrl_info::allowSSDMixInLD, [](const C& o) -> Value { return o.c.sasSataMix; }},
    // A RAID controller places up to 16 logical drives on one array.
    {qx_ctrl_info::maxLdsPerDriveGroup, [](const C& o) -> Value { return o.c.raidCapable() ? 16 : 0; }},
    // Drives per span a RAID controller takes for each level, fewest in the
    // low four bits: 0 on 1 to 32, 1 on two, 5 and 1E on 3 to 32, 6 on 4 to
    // 32, 10 on 2 to 32, 50 on 3 to 32, 60 on 4 to 32.
    {qx_ctrl_info::raidLevelDrives.at(0, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.holdsVolumes() ? 1 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(1, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.holdsVolumes() ? 2 | 2 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(2, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 3 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(3, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.holdsVolumes() ? 3 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(4, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 4 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(5, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 2 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(6, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 3 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(7, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 4 | 32 << 4 : 0; }},
    // The mirrored-stripe layouts (1E, RAID 1 over more than two drives,
    // RAID 10) take at most 32 drives in all.
    {qx_ctrl_info::raidLevelDrives.at(8, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 2 | 32 << 4 : 0; }},
    {qx_ctrl_info::raidLevelDrives.at(9, u16(0, "drives")),
     [](const C& o) -> Value { return o.c.raidCapable() ? 2 | 32 << 4 : 0; }},
    {qx_ctrl_info::productName, [](const C& o) -> Value { return o.c.product; }},
    {qx_ctrl_info::serialNumber, [](const C& o) -> Value { return o.c.serial; }},
    {qx_ctrl_info::energyPackPresent, [](const C& o) -> Value { return o.c.energyPack.present; }},
    {qx_ctrl_info::alarmPresent, [](const C& o) -> Value { return o.c.kind == Kind::QX && o.c.alarmHardware; }},
    {qx_ctrl_info::transportReady,
     [](const C& o) -> Value { return o.c.kind == Kind::QX ? o.c.maxTransportableVds : 0; }},
    // A RAID controller of the QX library has cache memory and a
    // temperature sensor; the others report neither.
    {qx_ctrl_info::memoryPresent, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::tempSensorPresent, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::temperature, [](const C& o) -> Value { return o.c.kind == Kind::QX ? SIMULATED_TEMPERATURE : 0; }},
    {qx_ctrl_info::alarmEnable, [](const C& o) -> Value { return o.c.alarmEnabled; }},
    {qx_ctrl_info::packageVersion, [](const C& o) -> Value { return o.c.package; }},
    {qx_ctrl_info::ctrlInfoExtSupported, [](const C& o) -> Value { return o.c.extendedConfig; }},
    {qx_ctrl_info::qxConfigExt2Supported, [](const C& o) -> Value { return o.c.extendedConfig; }},
    // Port numbers of a wider controller no longer fit a nibble per path.
    {qx_ctrl_info::supportMoreThan8Phys, [](const C& o) -> Value { return o.c.phys.size() > 8; }},
    {qx_ctrl_info::supportMoreThan16Phys, [](const C& o) -> Value { return o.c.phys.size() > 16; }},
    {qx_ctrl_info::supportExtEnclDrvCount, [](const C& o) -> Value { return o.c.extendedEnclosures; }},
    {qx_ctrl_info::supportMultipath, [](const C& o) -> Value { return o.c.multipath; }},
    {qx_ctrl_info::supportNVMeRepair,
     [](const C& o) -> Value {
         return std::any_of(o.c.enclosures.begin(), o.c.enclosures.end(),
                            [](const Enclosure& e) { return !e.failedNvme.empty(); });
     }},
    // A RAID controller of the QX library sets its phys' and lanes' speeds;
    // the IT and IR libraries take no speed change, so their firmware says
    // none. Every controller with phys shows what they run at.
    {qx_ctrl_info::supportSetLinkSpeed, [](const C& o) -> Value { return o.c.kind == Kind::QX && !o.c.phys.empty(); }},
    // A RAID controller of the QX library switches the power of its
    // enclosures' slots.
    {qx_ctrl_info::supportDfcPowerControl,
     [](const C& o) -> Value { return o.c.kind == Kind::QX && !o.c.enclosures.empty(); }},
    {qx_ctrl_info::currentPhySpeedValid, [](const C& o) -> Value { return !o.c.phys.empty(); }},
    {qx_ctrl_info::currentLaneSpeedValid, [](const C& o) -> Value { return !o.c.lanes.empty(); }},
    {qx_ctrl_info::nvmeLaneWidths,
     [](const C& o) -> Value {
         return std::any_of(o.c.drives.begin(), o.c.drives.end(), [](const Drive& d) { return d.interface == "NVMe"; });
     }},
    // A RAID controller of the QX library keeps a reconstruction rate and
    // extended schedule records.
    {qx_ctrl_info::supportReconRate, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportMaxExtLDs, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    // A QX controller hides drives and takes SCSI UNMAP; the software RAID
    // does neither.
    {qx_ctrl_info::supportHideVD, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    {qx_ctrl_info::supportScsiUnmap, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 1 : 0; }},
    // A controller with an SSD-cache drive caches and names the drives it caches.
    {qx_ctrl_info::supportSSCAssociation,
     [](const C& o) -> Value {
         return std::any_of(o.c.virtualDrives.begin(), o.c.virtualDrives.end(),
                            [](const VirtualDrive& v) { return v.ssdCache; });
     }},
    {qx_ctrl_info::currentTidewellSize,
     [](const C& o) -> Value {
         return std::any_of(o.c.virtualDrives.begin(), o.c.virtualDrives.end(),
                            [](const VirtualDrive& v) { return v.ssdCache; })
                    ? 256
                    : 0;
     }},
    // What a QX controller lets a new virtual drive be: every RAID level,
    // the SSD-cache levels 0, 1, 1E and 5, up to 8 spans, 64 arrays, 240
    // drives, 16 spares of each kind, 64 KB to 1 MB stripes, a chosen write
    // and I/O policy, and an SSD cache of 512 GB in 4 GB of cache memory.
    // An IR3 controller makes RAID 0, 1 and 1E volumes of up to 32 drives
    // in two arrays.
    {qx_ctrl_info::raidLevels,
     [](const C& o) -> Value { return o.c.kind == Kind::QX ? 0xFF : o.c.kind == Kind::IR3 ? 0x0B : 0; }},
    {qx_ctrl_info::raidLevels2, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 0xE0 : 0; }},
    {qx_ctrl_info::maxSpans, [](const C& o) -> Value { return o.c.spanLimit(); }},
    // Every controller that builds arrays takes up to 32 drives in one, as
    // its level words say.
    {qx_ctrl_info::maxPdsPerArray, [](const C& o) -> Value { return o.c.drivesPerArrayLimit(); }},
    {qx_ctrl_info::maxArrays, [](const C& o) -> Value { return o.c.arrayLimit(); }},
    {qx_ctrl_info::maxPds, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 240 : o.c.kind == Kind::IR3 ? 32 : 0; }},
    {qx_ctrl_info::maxDedicatedHotSpares, [](const C& o) -> Value { return o.c.spareLimit(); }},
    {qx_ctrl_info::maxGlobalHotSpares, [](const C& o) -> Value { return o.c.spareLimit(); }},
    {qx_ctrl_info::stripeSizeMin, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 7 : 0; }},
    {qx_ctrl_info::stripeSizeMax, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 11 : 0; }},
    // Write and I/O policies, and reconstruction.
    {qx_ctrl_info::ldOperations0, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 0x26 : 0; }},
    {qx_ctrl_info::memorySize, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 4096 : 0; }},
    {qx_ctrl_info::maxTidewellSize, [](const C& o) -> Value { return o.c.kind == Kind::QX ? 512 : 0; }},
};

const FieldSource<Controller> MFC_DEFAULTS[] = {
    {qx_mfc_defaults::sasAddress, [](const C& o) -> Value { return o.c.sasAddress; }},
    {qx_mfc_defaults::driveActivityLed, [](const C&) -> Value { return 1; }},
    // 64 KB stripes.
    {qx_mfc_defaults::stripeSize, [](const C&) -> Value { return 7; }},
};

const FieldSource<Controller> PCI_INFO[] = {
    {qx_pci_info::bus, [](const C& o) -> Value { return o.c.pciBus; }},
    {qx_pci_info::device, [](const C& o) -> Value { return o.c.pciDevice; }},
    {qx_pci_info::function, [](const C& o) -> Value { return o.c.pciFunction; }},
};

const FieldSource<Controller> EVENT_SEQUENCE_INFO[] = {
    {qx_evt_seq_info::newest, [](const C& o) -> Value { return o.c.newestSequence(); }},
    {qx_evt_seq_info::oldest, [](const C& o) -> Value { return o.c.firstSequence; }},
    {qx_evt_seq_info::lastClear, [](const C& o) -> Value { return o.c.lastClear; }},
    {qx_evt_seq_info::lastShutdown, [](const C& o) -> Value { return o.c.lastShutdown; }},
    {qx_evt_seq_info::lastBoot, [](const C& o) -> Value { return o.c.lastBoot; }},
};

// The drive kind code: 5 NVMe, 3 SATA, 2 SAS.
std::uint64_t interfaceCode(const Drive& d) { return d.interface == "NVMe" ? 5 : d.interface == "SATA" ? 3 : 2; }

// The enclosure a device stands for (an enclosure or backplane device
// named by its enclosure's id), or null.
const Enclosure* enclosureDevice(const Controller& c, const Drive& d)
{
    return d.deviceType == 13 || d.deviceType == 31 ? c.enclosure(d.deviceId) : nullptr;
}

// The connectors a device's paths go through: an enclosure device's
// cabling, the enclosure's for a drive with two paths; 0xFF none.
std::uint64_t connectorIndex(const Controller& c, const Drive& d, unsigned path)
{
    const Enclosure* e = enclosureDevice(c, d);
    if (e == nullptr && d.paths == 2) e = c.enclosure(d.enclosure);
    if (e == nullptr) return 0xFF;
    return path == 0 ? e->connector : e->partnerConnector;
}

// The port of each path, a nibble each; a direct-attached drive's port.
std::uint64_t connectedPorts(const Controller& c, const Drive& d)
{
    const Enclosure* e = c.enclosure(d.enclosure);
    if (e == nullptr) return d.port;
    const unsigned second = d.paths == 2 && e->partnerConnector != 0xFF ? e->partnerConnector : 0;
    return (e->connector & 0x0F) | (second & 0x0F) << 4;
}

static std::uint64_t ownSecurityWord(const Drive& d);

std::uint64_t securityWord(const Drive& d)
{
    constexpr std::uint64_t FOREIGN_KEY = 0x10;
    return ownSecurityWord(d) | (d.foreignKey ? FOREIGN_KEY : 0);
}

static std::uint64_t ownSecurityWord(const Drive& d)
{
    constexpr std::uint64_t CAPABLE = 0x01, ENABLED = 0x02, SECURED = 0x04, LOCKED = 0x08, OPAL = 2 << 6;
    switch (d.security) {
    case Drive::Security::None:
        return 0;
    case Drive::Security::Capable:
        return CAPABLE | OPAL;
    case Drive::Security::Enabled:
        return CAPABLE | ENABLED | SECURED | OPAL;
    case Drive::Security::Locked:
        return CAPABLE | ENABLED | SECURED | LOCKED | OPAL;
    }
    return 0;
}

// The physical block is the logical one times two to this power.
std::uint64_t emulationShift(const Drive& d)
{
    std::uint64_t shift = 0;
    while (d.blockSize != 0 && (std::uint32_t(d.blockSize) << (shift + 1)) <= d.physicalBlockSize) ++shift;
    return shift;
}

const FieldSource<Drive> PD_INFO[] = {
    {qx_pd_info::deviceId, [](const D& o) -> Value { return o.t.deviceId; }},
    {qx_pd_info::sequenceNumber, [](const D& o) -> Value { return o.t.sequence; }},
    {qx_pd_info::vendorId, [](const D& o) -> Value { return o.t.vendor; }, Pad::Blank},
    {qx_pd_info::productId, [](const D& o) -> Value { return o.t.product; }, Pad::Blank},
    {qx_pd_info::productRevLevel, [](const D& o) -> Value { return o.t.revision; }, Pad::Blank},
    {qx_pd_info::serialNumber, [](const D& o) -> Value { return o.t.serial; }, Pad::Blank},
    {qx_pd_info::deviceType, [](const D& o) -> Value { return o.t.deviceType; }},
    {qx_pd_info::mediaErrorCount, [](const D& o) -> Value { return o.t.mediaErrors; }},
    {qx_pd_info::otherErrorCount, [](const D& o) -> Value { return o.t.otherErrors; }},
    {qx_pd_info::predictiveFailCount, [](const D& o) -> Value { return o.t.predictiveFailures; }},
    {qx_pd_info::fwState, [](const D& o) -> Value { return o.t.state; }},
    {qx_pd_info::ddfInVD, [](const D& o) -> Value { return isMember(o.c, o.t.deviceId); }},
    {qx_pd_info::ddfGlobalSpare,
     [](const D& o) -> Value {
         const Spare* s = spareOf(o.c, o.t.deviceId);
         return s != nullptr && !s->dedicated;
     }},
    {qx_pd_info::ddfSpare,
     [](const D& o) -> Value {
         const Spare* s = spareOf(o.c, o.t.deviceId);
         return s != nullptr && s->dedicated;
     }},
    {qx_pd_info::ddfForeign, [](const D& o) -> Value { return o.t.foreign; }},
    {qx_pd_info::ddfInterface, [](const D& o) -> Value { return interfaceCode(o.t); }},
    {qx_pd_info::pathCount, [](const D& o) -> Value { return o.t.paths; }},
    {qx_pd_info::pathStatus, [](const D& o) -> Value { return o.t.paths == 2 ? 0x03 : 0; }},
    {qx_pd_info::connectedPortNumber, [](const D& o) -> Value { return connectedPorts(o.c, o.t); }},
    // Past 16 phys a port number needs a byte of its own per path.
    {qx_pd_info::portNumber0, [](const D& o) -> Value { return connectedPorts(o.c, o.t) & 0x0F; }},
    {qx_pd_info::portNumber1, [](const D& o) -> Value { return connectedPorts(o.c, o.t) >> 4 & 0x0F; }},
    {qx_pd_info::connectorIndex0, [](const D& o) -> Value { return connectorIndex(o.c, o.t, 0); }},
    {qx_pd_info::connectorIndex1, [](const D& o) -> Value { return connectorIndex(o.c, o.t, 1); }},
    {qx_pd_info::sasAddress0, [](const D& o) -> Value { return o.t.sasAddress; }},
    {qx_pd_info::sasAddress1, [](const D& o) -> Value { return o.t.paths == 2 ? o.t.sasAddress + 0x100000000ULL : 0; }},
    {qx_pd_info::rawBlocks, [](const D& o) -> Value { return o.t.blocks; }},
    {qx_pd_info::nonCoercedBlocks, [](const D& o) -> Value { return o.t.blocks; }},
    {qx_pd_info::coercedBlocks, [](const D& o) -> Value { return o.t.coercedBlocks(); }},
    {qx_pd_info::enclDeviceId, [](const D& o) -> Value { return o.t.enclosure; }},
    {qx_pd_info::enclIndex, [](const D& o) -> Value { return enclosureIndex(o.c, o.t.enclosure); }},
    {qx_pd_info::slotNumber, [](const D& o) -> Value { return o.t.slot; }},
    {qx_pd_info::powerState, [](const D& o) -> Value { return o.t.powerState; }},
    {qx_pd_info::temperature, [](const D& o) -> Value { return o.t.temperature; }},
    {qx_pd_info::userDataBlockSize, [](const D& o) -> Value { return o.t.blockSize; }},
    {qx_pd_info::mediaType, [](const D& o) -> Value { return o.t.media == "SSD" ? 1 : 0; }},
    {qx_pd_info::tapeInterface, [](const D& o) -> Value { return o.t.deviceType == 1 ? interfaceCode(o.t) : 0; }},
    // An enclosure names its partner, a drive with a second path the
    // enclosure behind that path; a single path is 0xFFFF.
    {qx_pd_info::enclPartnerDeviceId,
     [](const D& o) -> Value {
         if (const Enclosure* e = enclosureDevice(o.c, o.t)) return e->partner;
         if (o.t.paths != 2) return 0xFFFF;
         const Enclosure* behind = o.c.enclosure(o.t.enclosure);
         return behind != nullptr && behind->partner != 0xFFFF ? behind->partner : o.t.enclosure;
     }},
    {qx_pd_info::enclPosition,
     [](const D& o) -> Value {
         const Enclosure* e = enclosureDevice(o.c, o.t);
         return e != nullptr ? e->position : 0;
     }},
    // The controller uses 512- and 4096-byte blocks only.
    {qx_pd_info::notSupported, [](const D& o) -> Value { return o.t.blockSize != 512 && o.t.blockSize != 4096; }},
    {qx_pd_info::emulatedBlockSize, [](const D& o) -> Value { return emulationShift(o.t); }},
    {qx_pd_info::security, [](const D& o) -> Value { return securityWord(o.t); }},
    {qx_pd_info::smartSupported, [](const D& o) -> Value { return o.t.smart; }},
    {qx_pd_info::ssdWearGauge, [](const D& o) -> Value { return o.t.wearGauge; }},
    {qx_pd_info::ssdPercentUsed, [](const D& o) -> Value { return o.t.percentUsed; }},
    {qx_pd_info::ssdLifeRemainingInDays, [](const D& o) -> Value { return o.t.daysLeft; }},
    {qx_pd_info::laneWidths, [](const D& o) -> Value { return o.t.interface == "NVMe" ? 0x33 : 0; }},
    {qx_pd_info::allowedOps, [](const D& o) -> Value { return allowedDriveOperations(o.c, o.t); }},
    {qx_pd_info::isEPD, [](const D& o) -> Value { return isEnhancedDrive(o.c, o.t.deviceId); }},
    {qx_pd_info::disabledForRemoval, [](const D& o) -> Value { return o.t.removalPrepared; }},
    {qx_pd_info::copybackPartnerDeviceId, [](const D& o) -> Value { return copybackPartner(o.c, o.t); }},
    {qx_pd_info::rebuildUnfinished, [](const D& o) -> Value { return o.t.rebuildUnfinished; }},
};

const FieldSource<Drive> PD_LIST_ENTRY[] = {
    {qx_pd_list::entry::deviceId, [](const D& o) -> Value { return o.t.deviceId; }},
    {qx_pd_list::entry::enclDeviceId, [](const D& o) -> Value { return o.t.enclosure; }},
    {qx_pd_list::entry::enclConnectorIndex, [](const D& o) -> Value { return o.t.slot; }},
    {qx_pd_list::entry::deviceType, [](const D& o) -> Value { return o.t.deviceType; }},
    {qx_pd_list::entry::sasAddress, [](const D& o) -> Value { return o.t.sasAddress; }},
};

std::uint64_t drivesIn(const Controller& c, const Enclosure& e)
{
    std::uint64_t n = 0;
    for (const Drive& d : c.drives)
        if (d.present && d.enclosure == e.deviceId) ++n;
    return n;
}

const FieldSource<Enclosure> ENCLOSURE_ENTRY[] = {
    {qx_encl_list::entry::deviceId, [](const E& o) -> Value { return o.t.deviceId; }},
    {qx_encl_list::entry::slotCount, [](const E& o) -> Value { return o.t.slots; }},
    {qx_encl_list::entry::powerSupplyCount, [](const E& o) -> Value { return o.t.powerSupplies; }},
    {qx_encl_list::entry::fanCount, [](const E& o) -> Value { return o.t.fans; }},
    {qx_encl_list::entry::tempSensorCount, [](const E& o) -> Value { return o.t.temperatureSensors; }},
    {qx_encl_list::entry::type, [](const E& o) -> Value { return o.t.type; }},
    {qx_encl_list::entry::position, [](const E& o) -> Value { return o.t.position; }},
    {qx_encl_list::entry::connectorIndex, [](const E& o) -> Value { return o.t.connector; }},
    {qx_encl_list::entry::physicalDiskCount, [](const E& o) -> Value { return drivesIn(o.c, o.t); }},
};

}  // namespace

ProgressPlace progressPlace(PdOp op)
{
    switch (op) {
    case PdOp::Rebuild:
        return {0x01, 4};
    case PdOp::Patrol:
        return {0x02, 8};
    case PdOp::Clear:
        return {0x04, 12};
    case PdOp::Copyback:
        return {0x08, 4};
    case PdOp::Erase:
        return {0x10, 12};
    case PdOp::Sanitize:
        return {0x40, 12};
    }
    return {0, 4};
}

ProgressPlace progressPlace(LdOp op)
{
    switch (op) {
    case LdOp::CC:
        return {0x01, 4};
    case LdOp::BGI:
        return {0x02, 8};
    case LdOp::Init:
        return {0x04, 12};
    case LdOp::Recon:
        return {0x08, 16};
    case LdOp::Erase:
        return {0x10, 4};
    }
    return {0, 4};
}

void putDriveReference(unsigned char* args, const Controller& c, const Drive& d)
{
    put(args, qx_evt_args::firstId, d.deviceId);
    put(args, qx_evt_args::byteId, enclosureIndex(c, d.enclosure));
    put(args, qx_evt_args::slotId, d.slot);
}

std::vector<ImageComponent> imageComponents(const Controller& c, bool waiting)
{
    if (waiting) return c.pendingPackage.empty() ? std::vector<ImageComponent>() : std::vector<ImageComponent>{{"APP", c.pendingPackage}};
    return {{"APP", c.package}, {"BIOS", "7.10.00.0"}, {"NVDATA", "5.0000.01"}};
}

void putImageComponent(unsigned char* entry, const ImageComponent& component)
{
    putValue(entry, qx_flash_component::name, component.name, Pad::Nul);
    putValue(entry, qx_flash_component::version, component.version, Pad::Nul);
    putValue(entry, qx_flash_component::buildDate, std::string("2026-01-01"), Pad::Nul);
    putValue(entry, qx_flash_component::buildTime, std::string("00:00:00"), Pad::Nul);
}

namespace {

// An overclaiming record says it holds this many entries more than it has room for.
const std::uint32_t OVERCLAIMED_ENTRIES = 4;

void putComponents(unsigned char* record, const Field& count, const Table& table,
                   const std::vector<ImageComponent>& components, bool overclaim)
{
    const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(components.size()), table.count);
    for (std::uint32_t i = 0; i < n; ++i) putImageComponent(record + table.entry(i), components[i]);
    put(record, count, overclaim ? table.count + OVERCLAIMED_ENTRIES : n);
}

}  // namespace

Bytes buildControllerInfo(const Controller& c, bool overclaim)
{
    Bytes r(qx_ctrl_info::SIZE, 0);
    // The stored settings the record carries are the properties record's first bytes.
    std::memcpy(r.data() + qx_ctrl_info::STORED_PROPERTIES, c.properties.data(), qx_ctrl_prop::SIZE);
    putFields(r.data(), CTRL_INFO, c, c);
    putComponents(r.data(), qx_ctrl_info::activeComponentCount, qx_ctrl_info::activeComponents,
                  imageComponents(c, false), overclaim);
    putComponents(r.data(), qx_ctrl_info::pendingComponentCount, qx_ctrl_info::pendingComponents,
                  imageComponents(c, true), overclaim);
    applyPatches(r.data(), r.size(), c.patches, record_name::CTRL_INFO);
    return r;
}

// Boot from the first virtual drive, every device exposed.
Bytes buildBiosData(const Controller& c)
{
    Bytes r(qx_bios_data::SIZE, 0);
    put(r.data(), qx_bios_data::bootDeviceId, c.virtualDrives.empty() ? 0 : c.virtualDrives.front().targetId);
    put(r.data(), qx_bios_data::ekmStatus, c.kind == Kind::QX ? 2 : 0);
    put(r.data(), qx_bios_data::autoSelectBootDevice, 1);
    applyPatches(r.data(), r.size(), c.patches, record_name::BIOS_DATA);
    return r;
}

Bytes buildControllerProperties(const Controller& c, bool extended)
{
    Bytes r(extended ? qx_ctrl_prop::EXT_SIZE : qx_ctrl_prop::SIZE, 0);
    std::memcpy(r.data(), c.properties.data(), r.size());
    put(r.data(), qx_ctrl_prop::alarmEnable, c.alarmEnabled ? 1 : 0);
    applyPatches(r.data(), r.size(), c.patches, record_name::CTRL_PROP);
    return r;
}

Bytes buildMfcDefaults(const Controller& c)
{
    Bytes r(qx_mfc_defaults::SIZE, 0);
    putFields(r.data(), MFC_DEFAULTS, c, c);
    applyPatches(r.data(), r.size(), c.patches, record_name::MFC_DEFAULTS);
    return r;
}

Bytes buildMfcMfg(const Controller& c)
{
    Bytes r(qx_ctrl_mfc_mfg::SIZE, 0);
    put(r.data(), qx_ctrl_mfc_mfg::mfgDate, c.mfgDate);
    put(r.data(), qx_ctrl_mfc_mfg::reworkDate, c.reworkDate);
    applyPatches(r.data(), r.size(), c.patches, record_name::MFC_MFG);
    return r;
}

Bytes buildVpdRegion(const std::string& serial)
{
    // The identifier, a read-only resource holding the serial as "S1" and
    // the checksum, and the end tag.
    static const char IDENTIFIER[] = "SIM VPD";
    Bytes r(qx_vpd_region::SIZE, 0);
    std::size_t at = 0;
    const std::size_t idLength = sizeof IDENTIFIER - 1;
    r[at++] = 0x82;
    r[at++] = static_cast<unsigned char>(idLength);
    r[at++] = 0;
    std::memcpy(&r[at], IDENTIFIER, idLength);
    at += idLength;
    const std::size_t resource = 3 + serial.size() + 4;
    r[at++] = 0x90;
    r[at++] = static_cast<unsigned char>(resource);
    r[at++] = 0;
    r[at++] = 'S';
    r[at++] = '1';
    r[at++] = static_cast<unsigned char>(serial.size());
    std::memcpy(&r[at], serial.data(), serial.size());
    at += serial.size();
    r[at++] = 'R';
    r[at++] = 'V';
    r[at++] = 1;
    r[at++] = 0;
    r[at] = 0x78;
    return r;
}

Bytes buildPersonality(const Controller& c)
{
    Bytes r(qx_personality::SIZE, 0);
    put(r.data(), qx_personality::currentMode, c.personality);
    put(r.data(), qx_personality::pendingMode, c.pendingPersonality);
    for (std::size_t i = 0; i < c.personalityTargets.size() && i < qx_personality::modeEntries.count; ++i) {
        put(r.data(), qx_personality::modeEntries.at(std::uint32_t(i), qx_personality::mode_entry::entryMode),
            c.personalityTargets[i].first);
        put(r.data(), qx_personality::modeEntries.at(std::uint32_t(i), qx_personality::mode_entry::targetBitmap),
            c.personalityTargets[i].second);
    }
    applyPatches(r.data(), r.size(), c.patches, record_name::PERSONALITY);
    return r;
}

Bytes buildAutoConfig(const Controller& c)
{
    Bytes r(qx_auto_cfg::SIZE, 0);
    put(r.data(), qx_auto_cfg::option, c.behaviorMode);
    const auto kept = c.behaviorParameters.find(c.behaviorMode);
    if (kept != c.behaviorParameters.end())
        for (std::uint32_t i : {8u, 9u, 12u}) r[i] = kept->second[i];
    applyPatches(r.data(), r.size(), c.patches, record_name::AUTO_CFG);
    return r;
}

Bytes buildProfileList(const Controller& c, bool overclaim)
{
    namespace pl = qx_profile_list;
    const std::uint32_t n = static_cast<std::uint32_t>(c.profiles.size());
    Bytes r(pl::entryOffset(n), 0);
    put(r.data(), pl::currentProfileId, c.currentProfile);
    put(r.data(), pl::pendingProfileId, c.pendingProfile);
    put(r.data(), pl::profileSize, pl::PROFILE_SIZE);
    put(r.data(), pl::profileCount, overclaim ? n + 4 : n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char* e = r.data() + pl::entryOffset(i);
        const Controller::Profile& p = c.profiles[i];
        put(e, pl::entry::profileId, p.id);
        put(e, pl::entry::maxPhysicalDevices, p.maxDrives);
        put(e, pl::entry::maxVirtualDrives, p.maxVirtualDrives);
        put(e, pl::entry::maxSataDevices, p.maxSata);
        put(e, pl::entry::maxPcieDevices, p.maxPcie);
        put(e, pl::entry::flags, p.flags);
    }
    applyPatches(r.data(), r.size(), c.patches, record_name::PROFILE_LIST);
    return r;
}

Bytes buildPciOemInfo(const Controller& c)
{
    Bytes r(qx_pci_oem_info::SIZE, 0);
    put(r.data(), qx_pci_oem_info::oemType, c.oemType);
    put(r.data(), qx_pci_oem_info::subOemId, c.subOemId);
    applyPatches(r.data(), r.size(), c.patches, record_name::PCI_OEM_INFO);
    return r;
}

Bytes buildPciInfo(const Controller& c)
{
    Bytes r(qx_pci_info::SIZE, 0);
    putFields(r.data(), PCI_INFO, c, c);
    return r;
}

Bytes buildPdList(const Controller& c, bool overclaim)
{
    std::vector<const Drive*> present;
    for (const Drive& d : c.drives)
        if (d.present) present.push_back(&d);
    const std::uint32_t n = static_cast<std::uint32_t>(present.size());
    Bytes r(qx_pd_list::entryOffset(n), 0);
    put(r.data(), qx_pd_list::totalSize, r.size());
    put(r.data(), qx_pd_list::count, overclaim ? n + 1000 : n);
    for (std::uint32_t i = 0; i < n; ++i) {
        putFields(r.data() + qx_pd_list::entryOffset(i), PD_LIST_ENTRY, c, *present[i]);
    }
    return r;
}

Bytes buildPdInfo(const Controller& c, const Drive& d)
{
    Bytes r(qx_pd_info::SIZE, 0);
    putFields(r.data(), PD_INFO, c, d);
    putProgress(r, qx_pd_info::PROGRESS_OFFSET, qx_pd_progress::paused.offset, d.operations);
    applyPatches(r.data(), r.size(), d.patches, record_name::PD_INFO);
    return r;
}

Bytes buildPdProgress(const Drive& d)
{
    Bytes r(qx_pd_progress::SIZE, 0);
    putProgress(r, 0, qx_pd_progress::paused.offset, d.operations);
    applyPatches(r.data(), r.size(), d.patches, record_name::PD_PROGRESS);
    return r;
}

Bytes buildLdList(const Controller& c, bool overclaim)
{
    Bytes r(qx_ld_list::SIZE, 0);
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(c.virtualDrives.size(), qx_ld_list::MAX_LDS));
    put(r.data(), qx_ld_list::count, overclaim ? qx_ld_list::MAX_LDS + 44 : n);
    for (std::uint32_t i = 0; i < n; ++i)
        put(r.data(), qx_ld_list::entries.at(i, qx_ld_list::entry::targetId), c.virtualDrives[i].targetId);
    return r;
}

// The _QX_LD_CONFIG of one logical drive; its spans start where the
// drives before it on the same arrays end.
std::uint64_t ldStartOnArray(const std::vector<VirtualDrive>& vds, const VirtualDrive& vd, std::uint16_t ref)
{
    if (vd.explicitStart) return vd.startBlock;
    std::uint64_t start = vd.gapBefore;
    for (const VirtualDrive& before : vds) {
        if (&before == &vd) break;
        if (!before.explicitStart && std::find(before.arrays.begin(), before.arrays.end(), ref) != before.arrays.end())
            start += before.gapBefore + before.blocksPerDrive;
    }
    return start;
}

static void putLdConfig(unsigned char* out, const std::vector<VirtualDrive>& vds, const VirtualDrive& vd,
                        const std::vector<Array>& arrays)
{
    using namespace qx_ld_config;
    put(out, targetId, vd.targetId);
    put(out, sequenceNumber, vd.sequence);
    std::memcpy(out + name.offset, vd.name.data(), std::min<std::size_t>(vd.name.size(), name.width - 1));
    put(out, qx_ld_config::primaryRaidLevel, ctlsim::primaryRaidLevel(vd.raid));
    put(out, stripeSize, vd.stripe);
    unsigned perSpan = 0;
    for (const Array& a : arrays)
        if (!vd.arrays.empty() && a.ref == vd.arrays.front()) perSpan = unsigned(a.drives.size());
    put(out, numDrives, perSpan);
    put(out, spanDepth, vd.arrays.size());
    put(out, state, vd.state);
    put(out, lastInitialization, vd.lastInit);
    put(out, consistent, vd.consistent ? 1 : 0);
    put(out, isEPD, vd.epd ? 1 : 0);
    put(out, ssdCacheType, vd.ssdCache ? 1 : 0);
    put(out, encryptionType, vd.encryption);
    put(out, piType, vd.protection ? vd.piType : 0);
    // The settings the drive was given after its name: cache, access and
    // disk-cache policies, flags and power saving.
    std::copy(vd.properties.begin() + configuredCachePolicy.offset, vd.properties.end(),
              out + configuredCachePolicy.offset);
    const unsigned TRANSPORT_READY = 14;
    const unsigned HIDDEN = 15;
    if (vd.transportReady)
        put(out, accessPolicy, TRANSPORT_READY);
    else if (vd.hidden)
        put(out, accessPolicy, HIDDEN);
    for (std::size_t s = 0; s < vd.arrays.size() && s < spans.count; ++s) {
        put(out, spans.at(std::uint32_t(s), span::startBlock), ldStartOnArray(vds, vd, vd.arrays[s]));
        put(out, spans.at(std::uint32_t(s), span::numBlocks), vd.blocksPerDrive);
        put(out, spans.at(std::uint32_t(s), span::arrayRef), vd.arrays[s]);
    }
}

static std::uint64_t ldBlocks(const std::vector<Array>& arrays, const VirtualDrive& vd)
{
    std::uint64_t total = 0;
    for (std::uint16_t ref : vd.arrays)
        for (const Array& a : arrays)
            if (a.ref == ref)
                total += vd.raid == 17 ? vd.blocksPerDrive * a.drives.size() / 2  // half of every drive, odd counts too
                                       : vd.blocksPerDrive * dataDrivesPerSpan(vd.raid, unsigned(a.drives.size()));
    return total;
}

// What the drive's state lets a client change now: hiding while it is
// visible, unhiding while hidden, transport-ready one way or the other,
// protection while the drive carries it, securing while unencrypted on a
// controller that secures, a reconstruction while none runs.
static void putLdAccessAndAllowedOps(const Controller& c, const VirtualDrive& vd, unsigned char* r)
{
    const bool raid = c.kind == Kind::QX && !vd.epd && !vd.ssdCache;
    const bool reconstructing = vd.operations.count(LdOp::Recon) != 0;
    put(r, qx_ld_info::mayHide, raid && !vd.hidden ? 1 : 0);
    put(r, qx_ld_info::mayUnhide, raid && vd.hidden ? 1 : 0);
    put(r, qx_ld_info::mayStartTransportReady, raid && !vd.transportReady && !vd.hidden ? 1 : 0);
    put(r, qx_ld_info::mayClearTransportReady, raid && vd.transportReady ? 1 : 0);
    put(r, qx_ld_info::mayDisableProtection, raid && vd.protection && vd.piType != 0 ? 1 : 0);
    put(r, qx_ld_info::mayStartReconstruction, raid && !reconstructing ? 1 : 0);
    put(r, qx_ld_info::reconstructionActive, reconstructing ? 1 : 0);
    // The background operations a drive takes follow what runs on it: one
    // initialisation or check at a time, an erase only while none runs, a
    // stop only for what runs; a check only of a redundant drive whose
    // redundancy is whole; a drive is deleted, an SSD cache and an IR
    // controller's volume too, while nothing but a check runs on it.
    const auto runs = [&](LdOp op) { return vd.operations.count(op) != 0; };
    const bool busy = runs(LdOp::CC) || runs(LdOp::Init) || runs(LdOp::Recon) || runs(LdOp::Erase);
    const bool managed = c.kind == Kind::QX || c.kind == Kind::SWR;
    const bool operable = managed && !vd.ssdCache;
    const bool redundant = vd.raid != 0 && !vd.epd;
    put(r, qx_ld_info::mayStartFgi, operable && !busy && vd.state != ld_state::OFFLINE ? 1 : 0);
    put(r, qx_ld_info::mayStartCc, operable && redundant && !busy && vd.state == ld_state::OPTIMAL ? 1 : 0);
    put(r, qx_ld_info::mayStopCc, runs(LdOp::CC) ? 1 : 0);
    put(r, qx_ld_info::ccPauseShown, operable ? 1 : 0);
    put(r, qx_ld_info::mayDelete, c.holdsVolumes() && !runs(LdOp::Recon) && !runs(LdOp::Init) ? 1 : 0);
    put(r, qx_ld_info::mayStartErase, raid && !busy ? 1 : 0);
    put(r, qx_ld_info::mayStopErase, runs(LdOp::Erase) ? 1 : 0);
    put(r, qx_ld_info::scsiUnmapSupported, raid && !reconstructing ? 1 : 0);
}

Bytes buildLdInfo(const Controller& c, const VirtualDrive& vd)
{
    Bytes r(qx_ld_info::SIZE, 0);
    putLdConfig(r.data(), c.virtualDrives, vd, c.arrays);
    put(r.data(), qx_ld_info::blocks, ldBlocks(c.arrays, vd));
    // A controller with an SSD cache may cache its other drives, but for
    // the drives that stand for one physical drive.
    const bool hasCache = std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(),
                                      [](const VirtualDrive& v) { return v.ssdCache; });
    put(r.data(), qx_ld_info::sscCacheable, c.kind == Kind::QX && hasCache && !vd.ssdCache && !vd.epd ? 1 : 0);
    putProgress(r, qx_ld_info::PROGRESS_OFFSET, qx_ld_progress::paused.offset, vd.operations);
    // A logical drive's paused operation is paused, not running.
    r[qx_ld_info::PROGRESS_OFFSET] &= std::uint8_t(~r[qx_ld_info::PROGRESS_OFFSET + qx_ld_progress::paused.offset]);
    putLdAccessAndAllowedOps(c, vd, r.data());
    applyPatches(r.data(), r.size(), vd.patches, record_name::LD_CONFIG);
    applyPatches(r.data(), r.size(), vd.patches, record_name::LD_INFO);
    return r;
}

Bytes buildLdProgress(const VirtualDrive& vd)
{
    Bytes r(qx_ld_progress::SIZE, 0);
    putProgress(r, 0, qx_ld_progress::paused.offset, vd.operations);
    r[0] &= std::uint8_t(~r[qx_ld_progress::paused.offset]);
    applyPatches(r.data(), r.size(), vd.patches, record_name::LD_PROGRESS);
    return r;
}

Bytes buildConfig(const Controller& c, bool extended, bool overclaim)
{
    return buildConfig(c, c.arrays, c.virtualDrives, c.spares, extended, overclaim);
}

Bytes buildConfig(const Controller& c, const std::vector<Array>& arrays, const std::vector<VirtualDrive>& vds,
                  const std::vector<Spare>& spares, bool extended, bool overclaim)
{
    const ArrayLayout& layout = extended ? ARRAY_EXT_LAYOUT : ARRAY_LAYOUT;
    const std::uint32_t total = qx_config_data::HEADER_SIZE + layout.size * std::uint32_t(arrays.size()) +
                                qx_ld_config::SIZE * std::uint32_t(vds.size()) +
                                qx_spare::SIZE * std::uint32_t(spares.size());
    Bytes r(total, 0);
    put(r.data(), qx_config_data::totalSize, total);
    put(r.data(), qx_config_data::arrayCount, arrays.size() + (overclaim ? 100 : 0));
    put(r.data(), qx_config_data::arraySize, layout.size);
    put(r.data(), qx_config_data::ldCount, vds.size() + (overclaim ? 100 : 0));
    put(r.data(), qx_config_data::ldSize, qx_ld_config::SIZE);
    put(r.data(), qx_config_data::spareCount, spares.size());
    put(r.data(), qx_config_data::spareSize, qx_spare::SIZE);
    std::uint32_t at = qx_config_data::ARRAYS_OFFSET;
    for (const Array& a : arrays) {
        unsigned char* out = r.data() + at;
        put(out, layout.perDriveSize, c.perDriveBlocks(a));
        put(out, layout.driveCount, a.drives.size());
        put(out, layout.arrayRef, a.ref);
        for (std::uint32_t i = 0; i < layout.drives.count; ++i) {
            const Drive* d = nullptr;
            if (i < a.drives.size())
                for (const Drive& candidate : c.drives)
                    if (candidate.deviceId == a.drives[i]) d = &candidate;
            // A drive marked missing leaves its row empty for another to fill.
            const bool there = d != nullptr && d->present && !d->missing;
            unsigned char* entry = out + layout.drives.entry(i);
            put(entry, u16(0, "deviceId"), there ? d->deviceId : 0xFFFF);
            if (!there) continue;
            put(entry, u16(2, "seqNum"), d->sequence);
            put(entry, u16(4, "fwState"), d->state);
            if (extended)
                put(entry, qx_array_ext::drive::slotNumber, d->slot);
            else
                put(entry, qx_array::drive::slotNumber, d->slot);
        }
        at += layout.size;
    }
    for (const VirtualDrive& vd : vds) {
        putLdConfig(r.data() + at, vds, vd, arrays);
        applyPatches(r.data(), r.size(), vd.patches, record_name::LD_CONFIG, at);
        at += qx_ld_config::SIZE;
    }
    for (const Spare& s : spares) {
        unsigned char* out = r.data() + at;
        put(out, qx_spare::deviceId, s.deviceId);
        for (const Drive& d : c.drives)
            if (d.deviceId == s.deviceId) put(out, qx_spare::sequenceNumber, d.sequence);
        put(out, qx_spare::dedicated, s.dedicated ? 1 : 0);
        const std::size_t n = std::min<std::size_t>(s.arrays.size(), qx_spare::arrayRefs.count);
        put(out, qx_spare::arrayCount, n);
        for (std::size_t k = 0; k < n; ++k)
            put(out, u16(qx_spare::arrayRefs.entry(std::uint32_t(k)), "arrayRef"), s.arrays[k]);
        at += qx_spare::SIZE;
    }
    return r;
}

Bytes buildEnclosureList(const Controller& c, bool overclaim)
{
    using namespace qx_encl_list;
    Bytes r(SIZE, 0);
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(c.enclosures.size(), MAX_ENCLOSURES));
    put(r.data(), count, overclaim ? MAX_ENCLOSURES + 10 : n);
    for (std::uint32_t i = 0; i < MAX_ENCLOSURES; ++i) {
        if (i >= n) {
            put(r.data(), entries.at(i, entry::deviceId), 0xFFFF);
            continue;
        }
        const Enclosure& e = c.enclosures[i];
        putFields(r.data() + entries.entry(i), ENCLOSURE_ENTRY, c, e);
        applyPatches(r.data(), r.size(), e.patches, record_name::ENCL_LIST, entries.entry(i));
    }
    return r;
}

Bytes buildForeignScan(const Controller& c)
{
    Bytes r(qx_foreign_scan::SIZE, 0);
    put(r.data(), qx_foreign_scan::count, c.foreign.size());
    return r;
}

Bytes buildEventSequenceInfo(const Controller& c)
{
    Bytes r(qx_evt_seq_info::SIZE, 0);
    putFields(r.data(), EVENT_SEQUENCE_INFO, c, c);
    return r;
}

Bytes buildEventList(const Controller& c, std::uint32_t firstSequence, bool overclaim)
{
    std::vector<const std::array<std::uint8_t, 256>*> chosen;
    for (std::size_t i = 0; i < c.log.size(); ++i)
        if (c.firstSequence + i >= firstSequence) chosen.push_back(&c.log[i]);
    const std::uint32_t n = static_cast<std::uint32_t>(chosen.size());
    Bytes r(qx_evt_list::HEADER_SIZE + qx_evt_detail::SIZE * n, 0);
    put(r.data(), qx_evt_list::count, overclaim ? n + 1000 : n);
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(r.data() + qx_evt_list::HEADER_SIZE + qx_evt_detail::SIZE * i, chosen[i]->data(),
                    qx_evt_detail::SIZE);
    return r;
}

}  // namespace ctlsim
