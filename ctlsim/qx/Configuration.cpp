// Configuration commands of the older libraries: the configuration record,
// adding and clearing configuration, hot spares, foreign configurations and
// the allowed operations.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "ctlsim/Builders.h"
#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

// The parameter bits of the record, the rest being the mode and the
// controller's support.
const Field BEHAVIOR_PARAMETERS[] = {qx_auto_cfg::forceLowLatency,     qx_auto_cfg::lowLatencyWithDram,
                                     qx_auto_cfg::errorRecoveryDisabled, qx_auto_cfg::failOnErrorDisabled,
                                     qx_auto_cfg::smartMode,           qx_auto_cfg::pinnedCacheDisabled,
                                     qx_auto_cfg::multipath,           qx_auto_cfg::xcopy,
                                     qx_auto_cfg::multiInit,           qx_auto_cfg::autoSecure,
                                     qx_auto_cfg::sesManagementDisabled};

// The parameters the firmware lets each mode set: "NONE" only the SES
// management and auto-secure, "EPD" the six the single-mode form shows,
// every other mode all of them. Never destroyed, as every table a command
// reads: a caller's thread may still send while the process exits.
Bytes supportedMask(std::uint8_t mode)
{
    using namespace qx_auto_cfg;
    static const std::vector<Field>& none = *new std::vector<Field>{autoSecure, sesManagementDisabled};
    static const std::vector<Field>& epd = *new std::vector<Field>{
        sesManagementDisabled, autoSecure, lowLatencyWithDram, errorRecoveryDisabled, failOnErrorDisabled,
        pinnedCacheDisabled};
    static const std::vector<Field>& every =
        *new std::vector<Field>(std::begin(BEHAVIOR_PARAMETERS), std::end(BEHAVIOR_PARAMETERS));
    Bytes r(SIZE, 0);
    for (const Field& f : mode == 0 ? none : mode == 5 ? epd : every) put(r.data(), f, 1);
    return r;
}

// Mailbox byte 0 3: the mask of the mode in byte 4. Otherwise byte 4 names
// the mode whose parameters are read, 0 the mode in force. A write keeps
// the parameters for the mode it names (for a single-mode controller the
// one in force); a change of mode waits for the restart.
std::uint32_t behaviorMode(Simulator&, Request& r)
{
    Controller& c = *r.controller;
    const std::uint8_t mode = r.mailbox[4];
    if (r.direction == std::uint8_t(Direction::FromController)) {
        if (r.mailbox[0] == 3) {
            answer(r, supportedMask(mode));
            return 0;
        }
        Bytes record = buildAutoConfig(c);
        if (mode != 0) {
            put(record.data(), qx_auto_cfg::option, mode);
            const auto kept = c.behaviorParameters.find(mode);
            for (const Field& f : BEHAVIOR_PARAMETERS)
                put(record.data(), f, kept == c.behaviorParameters.end() ? 0 : get(kept->second.data(), f));
        }
        answer(r, record);
        return 0;
    }
    if (r.data == nullptr || r.length < qx_auto_cfg::SIZE) return sim_status::INVALID_PARAMETER;
    const Bytes current = buildAutoConfig(c);
    const bool multi = get(current.data(), qx_auto_cfg::supportMultiBehaviorMode) != 0;
    const auto wanted = std::uint16_t(get(r.data, qx_auto_cfg::option));
    if (multi && (wanted > 15 || (get(current.data(), qx_auto_cfg::supportedModeMap) & (1u << wanted)) == 0))
        return sim_status::INVALID_PARAMETER;
    const std::uint16_t target = multi ? wanted : c.behaviorMode;
    std::array<unsigned char, 16> kept = {};
    std::copy(r.data, r.data + qx_auto_cfg::SIZE, kept.begin());
    c.behaviorParameters[target] = kept;
    if (target == c.behaviorMode) return 0;
    c.behaviorMode = target;
    return sim_status::OK_REBOOT_REQUIRED;
}

bool extendedRequest(const Request& r) { return r.mailbox[0] == 2 || r.controller->extendedConfig; }

std::uint32_t config(const Request& r, Bytes& record)
{
    if (!r.controller->holdsVolumes()) return sim_status::INVALID_OPCODE;
    record = buildConfig(*r.controller, extendedRequest(r), r.overclaim);
    return 0;
}

std::uint32_t clearConfig(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    if (!c.raidCapable()) return sim_status::INVALID_OPCODE;
    c.virtualDrives.clear();
    c.spares.clear();
    std::vector<std::uint16_t> drives;
    for (const Array& a : c.arrays) drives.insert(drives.end(), a.drives.begin(), a.drives.end());
    c.arrays.clear();
    for (Drive& d : c.drives)
        if (d.state == pd_state::HOT_SPARE || std::find(drives.begin(), drives.end(), d.deviceId) != drives.end()) {
            d.operations.clear();
            setDriveState(s, c, d, pd_state::UNCONFIGURED_GOOD, false);
        }
    ctrlEvent(s, c, event_code::CONFIG_CLEARED, "Configuration cleared");
    return 0;
}

// Nothing is added past what the controller may hold, by the limits its
// information reports: the status of the first limit passed, else 0.
std::uint32_t pastLimits(const Controller& c, std::size_t arrays, std::size_t vds, const std::vector<Spare>& spares)
{
    if (c.maxLdsPerArray != 0 && c.virtualDrives.size() + vds > c.maxLdsPerArray) return sim_status::NO_ROOM_FOR_LDS;
    if (c.arrayLimit() != 0 && c.arrays.size() + arrays > c.arrayLimit()) return sim_status::NO_ROOM_FOR_ARRAYS;
    for (const bool dedicated : {false, true}) {
        const auto ofKind = [dedicated](const Spare& sp) { return sp.dedicated == dedicated; };
        if (!spares.empty() && c.spareLimit() != 0 &&
            std::size_t(std::count_if(c.spares.begin(), c.spares.end(), ofKind) +
                        std::count_if(spares.begin(), spares.end(), ofKind)) > c.spareLimit())
            return sim_status::NO_ROOM_FOR_SPARES;
    }
    return 0;
}

std::uint32_t addConfig(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    // An IR controller makes volumes too, of the mirrored and striped levels only.
    if (!c.holdsVolumes()) return sim_status::INVALID_OPCODE;
    if (r.data == nullptr || r.length < qx_config_data::HEADER_SIZE) return sim_status::INVALID_PARAMETER;
    const ConfigDataView view(r.data, r.length);
    if (!view.valid() || view.arrayCount() != get(r.data, qx_config_data::arrayCount) ||
        view.ldCount() != get(r.data, qx_config_data::ldCount))
        return sim_status::INVALID_PARAMETER;
    const ArrayLayout& layout = view.arrayLayout();
    std::vector<Array> arrays;
    for (std::size_t i = 0; i < view.arrayCount(); ++i) {
        const unsigned char* a = view.array(i);
        Array array;
        array.ref = std::uint16_t(get(a, layout.arrayRef));
        // No new array wider than the controller builds one.
        if (c.array(array.ref) == nullptr && c.drivesPerArrayLimit() != 0 &&
            get(a, layout.driveCount) > c.drivesPerArrayLimit())
            return sim_status::ARRAY_TOO_WIDE;
        const std::size_t n = std::min<std::size_t>(get(a, layout.driveCount), layout.drives.count);
        for (std::size_t k = 0; k < n; ++k) {
            const auto id = std::uint16_t(get(a + layout.drives.entry(std::uint32_t(k)), layout.driveDeviceId));
            const Drive* d = c.drive(id);
            if (d == nullptr || !d->present) return sim_status::INVALID_PARAMETER;
            // A new array claims no more of a drive than the drive holds.
            if (c.array(array.ref) == nullptr && get(a, layout.perDriveSize) > c.arrayBlocks(*d))
                return sim_status::INVALID_PARAMETER;
            array.drives.push_back(id);
        }
        if (array.drives.empty()) return sim_status::INVALID_PARAMETER;
        arrays.push_back(array);
    }
    // What the record asks that the controller cannot hold (drives in use or
    // of kinds it does not mix, a target id or an extent taken) is refused
    // as an invalid configuration.
    // Arrays already configured may be named again; new ones need free drives.
    std::vector<Array> added;
    for (const Array& a : arrays) {
        if (const Array* existing = c.array(a.ref)) {
            if (existing->drives != a.drives) return sim_status::INVALID_CONFIGURATION;
            if (arrayReconstructing(c, a.ref)) return sim_status::OPERATION_RUNNING;
            continue;
        }
        // Only drives that may take data, of the first one's kind (a drive
        // that carries a foreign configuration is not free: its arrays are
        // still on it, to be imported or cleared first).
        for (std::uint16_t id : a.drives)
            if (dataFit(c, *c.drive(id), c.drive(a.drives.front()), 0) != DataFit::FITS)
                return sim_status::INVALID_CONFIGURATION;
        added.push_back(a);
    }
    std::vector<VirtualDrive> vds;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* l = view.ld(i);
        using namespace qx_ld_config;
        VirtualDrive v;
        v.targetId = std::uint8_t(get(l, targetId));
        // The firmware takes a target id that is free or none (0xFF, it then
        // picks the lowest free one); an id in use is refused, never renumbered.
        if (v.targetId != 0xFF &&
            (c.virtualDrive(v.targetId) != nullptr ||
             std::any_of(vds.begin(), vds.end(), [&](const VirtualDrive& o) { return o.targetId == v.targetId; })))
            return sim_status::INVALID_CONFIGURATION;
        if (v.targetId == 0xFF)
            for (v.targetId = 0;
                 c.virtualDrive(v.targetId) != nullptr ||
                 std::any_of(vds.begin(), vds.end(), [&](const VirtualDrive& o) { return o.targetId == v.targetId; });)
                ++v.targetId;
        const unsigned prl = unsigned(get(l, qx_ld_config::primaryRaidLevel));
        const unsigned depth = unsigned(get(l, spanDepth));
        if (c.spanLimit() != 0 && depth > c.spanLimit()) return sim_status::TOO_MANY_SPANS;
        if (depth == 0 || depth > spans.count) return sim_status::INVALID_PARAMETER;
        // 17 mirrors pairs of one span's drives, as a span of 10 does.
        v.raid = depth > 1 && (prl == 1 || prl == 5 || prl == 6) ? prl * 10 : prl == 17 ? 10 : prl;
        if (prl != 0 && prl != 1 && prl != 5 && prl != 6 && prl != 17) return sim_status::INVALID_PARAMETER;
        if (!c.raidCapable() && (prl == 5 || prl == 6)) return sim_status::INVALID_PARAMETER;
        v.stripe = std::uint8_t(get(l, stripeSize));
        v.ssdCache = get(l, ssdCacheType) != 0;
        // An SSD cache is made of solid-state drives alone.
        if (v.ssdCache)
            for (unsigned sp = 0; sp < depth; ++sp) {
                const auto ref = std::uint16_t(get(l, spans.at(sp, span::arrayRef)));
                for (const Array& a : arrays)
                    if (a.ref == ref)
                        for (std::uint16_t id : a.drives)
                            if (c.drive(id)->media != "SSD") return sim_status::INVALID_CONFIGURATION;
            }
        v.encryption = std::uint8_t(get(l, encryptionType));
        v.piType = std::uint8_t(get(l, piType));
        for (unsigned sp = 0; sp < depth; ++sp) {
            const auto ref = std::uint16_t(get(l, spans.at(sp, span::arrayRef)));
            if (std::none_of(arrays.begin(), arrays.end(), [&](const Array& a) { return a.ref == ref; }))
                return sim_status::INVALID_PARAMETER;
            v.arrays.push_back(ref);
            v.blocksPerDrive = get(l, spans.at(sp, span::numBlocks));
            // A drive placed on an array that already holds drives lies
            // where it was put, and must not overlap them; every extent
            // stays inside the array's size on each drive.
            const std::uint64_t start = get(l, spans.at(sp, span::startBlock));
            const Array& onto = *std::find_if(arrays.begin(), arrays.end(), [&](const Array& a) { return a.ref == ref; });
            const std::uint64_t room = c.perDriveBlocks(onto);
            if (v.blocksPerDrive == 0 || v.blocksPerDrive > room) return sim_status::INVALID_PARAMETER;
            if (c.array(ref) == nullptr) {
                std::uint64_t placed = v.blocksPerDrive;
                for (const VirtualDrive& other : vds)
                    if (std::find(other.arrays.begin(), other.arrays.end(), ref) != other.arrays.end())
                        placed += other.blocksPerDrive;
                if (placed > room) return sim_status::INVALID_PARAMETER;
            } else {
                if (start > room - v.blocksPerDrive) return sim_status::INVALID_PARAMETER;
                v.explicitStart = true;
                v.startBlock = start;
                for (const VirtualDrive& other : c.virtualDrives) {
                    if (std::find(other.arrays.begin(), other.arrays.end(), ref) == other.arrays.end()) continue;
                    const std::uint64_t at = ldStartOnArray(c.virtualDrives, other, ref);
                    if (start < at + other.blocksPerDrive && at < start + v.blocksPerDrive)
                        return sim_status::INVALID_CONFIGURATION;
                }
                for (const VirtualDrive& other : vds) {
                    if (!other.explicitStart || std::find(other.arrays.begin(), other.arrays.end(), ref) == other.arrays.end())
                        continue;
                    if (start < other.startBlock + other.blocksPerDrive && other.startBlock < start + v.blocksPerDrive)
                        return sim_status::INVALID_CONFIGURATION;
                }
            }
        }
        char name[17] = {};
        std::memcpy(name, l + qx_ld_config::name.offset, 16);
        v.name = name;
        // The policies the drive is created with, as its settings record holds them.
        std::copy(l + configuredCachePolicy.offset, l + ld_properties::SIZE,
                  v.properties.begin() + configuredCachePolicy.offset);
        // An initialisation the record asks for starts with the drive.
        const auto init = std::uint8_t(get(l, qx_ld_config::lastInitialization));
        v.runningInit = init == init_kind::FAST || init == init_kind::FULL ? init : init_kind::NONE;
        vds.push_back(v);
    }
    // Spares named with the new items serve arrays of the record; their
    // drives must be free and named by their present sequence number.
    std::vector<Spare> spares;
    for (std::size_t i = 0; i < view.spareCount(); ++i) {
        const unsigned char* sp = view.spare(i);
        const Drive* d = c.drive(std::uint16_t(get(sp, qx_spare::deviceId)));
        if (d == nullptr || !d->present) return sim_status::INVALID_PARAMETER;
        if (d->sequence != get(sp, qx_spare::sequenceNumber) || dataFit(c, *d, nullptr, 0) != DataFit::FITS ||
            std::any_of(added.begin(), added.end(),
                        [&](const Array& a) {
                            return std::find(a.drives.begin(), a.drives.end(), d->deviceId) != a.drives.end();
                        }) ||
            std::any_of(spares.begin(), spares.end(), [&](const Spare& o) { return o.deviceId == d->deviceId; }))
            return sim_status::INVALID_CONFIGURATION;
        Spare spare;
        spare.deviceId = d->deviceId;
        spare.dedicated = get(sp, qx_spare::dedicated) != 0;
        const std::size_t n = std::min<std::size_t>(get(sp, qx_spare::arrayCount), qx_spare::arrayRefs.count);
        for (std::size_t k = 0; k < n; ++k) {
            const auto ref = std::uint16_t(get(sp, qx_spare::arrayRefs.at(std::uint32_t(k), qx_spare::arrayRef)));
            if (std::none_of(arrays.begin(), arrays.end(), [&](const Array& a) { return a.ref == ref; }))
                return sim_status::INVALID_PARAMETER;
            spare.arrays.push_back(ref);
        }
        if (spare.dedicated && spare.arrays.empty()) return sim_status::INVALID_PARAMETER;
        // A dedicated spare takes a member's place in each array it serves.
        for (std::uint16_t ref : spare.arrays) {
            const Array& served = *std::find_if(arrays.begin(), arrays.end(), [&](const Array& a) { return a.ref == ref; });
            for (std::uint16_t id : served.drives)
                if (dataFit(c, *d, c.drive(id), c.perDriveBlocks(served)) != DataFit::FITS)
                    return sim_status::INVALID_CONFIGURATION;
        }
        spares.push_back(spare);
    }
    if (const std::uint32_t past = pastLimits(c, added.size(), vds.size(), spares)) return past;
    for (const Array& a : added) {
        c.arrays.push_back(a);
        for (std::uint16_t id : a.drives) setDriveState(s, c, *c.drive(id), pd_state::ONLINE, false);
    }
    for (const Spare& spare : spares) {
        c.spares.push_back(spare);
        Drive& d = *c.drive(spare.deviceId);
        setDriveState(s, c, d, pd_state::HOT_SPARE, false);
        pdEvent(s, c, d, event_code::SPARE_CREATED, event_args::PD, 0, 0, 0, "Hot spare created on " + pdName(d));
    }
    for (VirtualDrive& v : vds) {
        v.state = computeLdState(c, v);
        c.virtualDrives.push_back(v);
        ldEvent(s, c, v, event_code::LD_CREATED, event_args::LD, 0, 0, 0, "Created " + vdName(v));
        if (v.runningInit != init_kind::NONE) startOperation(s, c, c.virtualDrives.back(), LdOp::Init);
    }
    return 0;
}

std::uint32_t makeSpare(Simulator& s, Request& r)
{
    if (r.data == nullptr || r.length < qx_spare::SIZE) return sim_status::INVALID_PARAMETER;
    Controller& c = *r.controller;
    Drive* d = presentDrive(r, std::uint16_t(get(r.data, qx_spare::deviceId)));
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    if (d->sequence != get(r.data, qx_spare::sequenceNumber)) return sim_status::NO_SUCH_DEVICE;
    // A drive that may not take data is no spare (one that holds a foreign
    // configuration among them).
    if (dataFit(c, *d, nullptr, 0) != DataFit::FITS) return sim_status::DEVICE_STATE;
    Spare spare;
    spare.deviceId = d->deviceId;
    spare.dedicated = get(r.data, qx_spare::dedicated) != 0;
    const std::size_t n = std::min<std::size_t>(get(r.data, qx_spare::arrayCount), qx_spare::arrayRefs.count);
    for (std::size_t k = 0; k < n; ++k) {
        const auto ref = std::uint16_t(get(r.data, u16(qx_spare::arrayRefs.entry(std::uint32_t(k)), "ref")));
        const Array* served = c.array(ref);
        if (served == nullptr) return sim_status::INVALID_PARAMETER;
        // A dedicated spare takes a member's place: of its kind, as large.
        for (std::uint16_t id : served->drives)
            if (const Drive* member = c.drive(id))
                if (dataFit(c, *d, member, c.perDriveBlocks(*served)) != DataFit::FITS)
                    return sim_status::INVALID_CONFIGURATION;
        spare.arrays.push_back(ref);
    }
    if (spare.dedicated && spare.arrays.empty()) return sim_status::INVALID_PARAMETER;
    if (c.spareLimit() != 0 && std::size_t(std::count_if(c.spares.begin(), c.spares.end(), [&](const Spare& sp) {
                                   return sp.dedicated == spare.dedicated;
                               })) >= c.spareLimit())
        return sim_status::NO_ROOM_FOR_SPARES;
    c.spares.push_back(spare);
    setDriveState(s, c, *d, pd_state::HOT_SPARE, false);
    pdEvent(s, c, *d, event_code::SPARE_CREATED, event_args::PD, 0, 0, 0, "Hot spare created on " + pdName(*d));
    return 0;
}

// The library forms name the drive in the packet; the dedicated form adds
// a count byte and up to 16 array references as its data.
std::uint32_t spareFromPacket(Simulator& s, Request& r, bool dedicated)
{
    unsigned char spare[qx_spare::SIZE] = {};
    put(spare, qx_spare::deviceId, get(r.packet, vx_packet::word8));
    put(spare, qx_spare::sequenceNumber, get(r.packet, vx_packet::word10));
    if (dedicated) {
        if (r.data == nullptr || r.length < 33) return sim_status::INVALID_PARAMETER;
        put(spare, qx_spare::dedicated, 1);
        const unsigned n = std::min<unsigned>(r.data[0], 16);
        put(spare, qx_spare::arrayCount, n);
        std::memcpy(spare + qx_spare::arrayRefs.offset, r.data + 1, 2 * n);
    }
    r.data = spare;
    r.length = sizeof spare;
    return makeSpare(s, r);
}
std::uint32_t globalSpare(Simulator& s, Request& r) { return spareFromPacket(s, r, false); }
std::uint32_t dedicatedSpare(Simulator& s, Request& r) { return spareFromPacket(s, r, true); }

std::uint32_t convertToEnhanced(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    // The host is given the drive as a JBOD drive would be.
    if (d->enhanced || !mayChangeState(*r.controller, *d, pd_state::JBOD)) return sim_status::DEVICE_STATE;
    // The drive becomes an array of its own under a one-drive logical drive
    // that the host sees; deleting that logical drive frees it again. Both
    // count against the controller's limits.
    Controller& c = *r.controller;
    if (c.maxLdsPerArray != 0 && c.virtualDrives.size() >= c.maxLdsPerArray) return sim_status::NO_ROOM_FOR_LDS;
    if (c.arrayLimit() != 0 && c.arrays.size() >= c.arrayLimit()) return sim_status::NO_ROOM_FOR_ARRAYS;
    Array array;
    while (c.array(array.ref) != nullptr) ++array.ref;
    array.drives = {d->deviceId};
    VirtualDrive v;
    while (c.virtualDrive(v.targetId) != nullptr) ++v.targetId;
    v.arrays = {array.ref};
    v.epd = true;
    v.blocksPerDrive = d->coercedBlocks();
    c.arrays.push_back(array);
    d->enhanced = true;
    setDriveState(s, c, *d, pd_state::ONLINE, false);
    v.state = computeLdState(c, v);
    c.virtualDrives.push_back(v);
    ldEvent(s, c, v, event_code::LD_CREATED, event_args::LD, 0, 0, 0, "Created " + vdName(v));
    return 0;
}

std::uint32_t removeSpare(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    if (d == nullptr) return status;
    Controller& c = *r.controller;
    if (c.spare(d->deviceId) == nullptr) return sim_status::DEVICE_STATE;
    c.spares.erase(std::remove_if(c.spares.begin(), c.spares.end(),
                                  [&](const Spare& sp) { return sp.deviceId == d->deviceId; }),
                   c.spares.end());
    setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
    pdEvent(s, c, *d, event_code::SPARE_REMOVED, event_args::PD, 0, 0, 0, "Hot spare removed from " + pdName(*d));
    return 0;
}

std::uint32_t foreignScan(const Request& r, Bytes& record)
{
    record = buildForeignScan(*r.controller);
    return 0;
}

// The configuration that importing foreign configuration `index` (0xFF:
// all of them) would give; mailbox byte 1 = 2 asks for the extended layout.
std::uint32_t configAfterImport(const Request& r, Bytes& record)
{
    const Controller& c = *r.controller;
    if (!c.raidCapable()) return sim_status::INVALID_OPCODE;
    const unsigned index = r.mailbox[0];
    if (index != 0xFF && index >= c.foreign.size()) return sim_status::INVALID_PARAMETER;
    std::vector<Array> arrays = c.arrays;
    std::vector<VirtualDrive> vds = c.virtualDrives;
    std::vector<Spare> spares = c.spares;
    // The foreign elements keep their numbers where the controller's own
    // do not hold them: an array whose reference is taken shows under a
    // free one (as the import gives it), and so does a logical drive whose
    // target id a native one holds, never as that native drive.
    std::uint16_t nextRef = 0;
    for (const Array& a : c.arrays) nextRef = std::max<std::uint16_t>(nextRef, std::uint16_t(a.ref + 1));
    for (const ForeignConfig& f : c.foreign)
        for (const Array& a : f.arrays) nextRef = std::max<std::uint16_t>(nextRef, std::uint16_t(a.ref + 1));
    for (std::size_t i = 0; i < c.foreign.size(); ++i)
        if (index == 0xFF || index == i) {
            std::map<std::uint16_t, std::uint16_t> refs;
            for (Array a : c.foreign[i].arrays) {
                const std::uint16_t given = a.ref;
                if (std::any_of(arrays.begin(), arrays.end(), [&](const Array& o) { return o.ref == a.ref; }))
                    a.ref = nextRef++;
                refs[given] = a.ref;
                arrays.push_back(a);
            }
            for (VirtualDrive v : c.foreign[i].virtualDrives) {
                const auto held = [&](unsigned t) {
                    const auto holds = [t](const VirtualDrive& o) { return o.targetId == t; };
                    bool foreignHolds = false;
                    for (const ForeignConfig& f : c.foreign)
                        foreignHolds = foreignHolds || std::any_of(f.virtualDrives.begin(), f.virtualDrives.end(), holds);
                    return std::any_of(vds.begin(), vds.end(), holds) || foreignHolds;
                };
                if (v.targetId != NO_TARGET_ID &&
                    std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(),
                                [&](const VirtualDrive& o) { return o.targetId == v.targetId; })) {
                    unsigned t = 0;
                    while (t < NO_TARGET_ID && held(t)) ++t;
                    v.targetId = std::uint8_t(t);
                }
                for (std::uint16_t& ref : v.arrays)
                    if (refs.count(ref) != 0) ref = refs[ref];
                vds.push_back(v);
            }
            for (Spare spare : c.foreign[i].spares) {
                for (std::uint16_t& ref : spare.arrays)
                    if (refs.count(ref) != 0) ref = refs[ref];
                spares.push_back(spare);
            }
        }
    record = buildConfig(c, arrays, vds, spares, c.extendedConfig || r.mailbox[1] == 2, r.overclaim);
    return 0;
}

// The lowest target id no logical drive of the controller holds, nor one
// of those being added; NO_TARGET_ID (the "no target id" value) when none
// is free.
std::uint8_t lowestFreeTarget(const Controller& c, const std::vector<VirtualDrive>& adding)
{
    for (unsigned t = 0; t < NO_TARGET_ID; ++t) {
        const auto holds = [t](const VirtualDrive& v) { return v.targetId == t; };
        if (std::none_of(c.virtualDrives.begin(), c.virtualDrives.end(), holds) &&
            std::none_of(adding.begin(), adding.end(), holds))
            return std::uint8_t(t);
    }
    return NO_TARGET_ID;
}

// The imported configurations become the controller's own under ids it
// has not given out, as the firmware numbers what it adopts: each logical
// drive takes the lowest free target id (a foreign drive has none yet, or
// the one its old controller gave it), each array a free reference where
// its own is taken, and the logical drives and spares follow their arrays.
std::uint32_t importForeign(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    const unsigned index = r.mailbox[0];
    if (c.foreign.empty() || (index != 0xFF && index >= c.foreign.size())) return sim_status::INVALID_PARAMETER;
    std::vector<ForeignConfig> taken;
    for (std::size_t i = 0; i < c.foreign.size(); ++i)
        if (index == 0xFF || index == i) taken.push_back(c.foreign[i]);
    // A drive that a native array holds, or that is a native spare, is
    // that array's or spare's: a foreign array naming it is not imported,
    // nor anything of its configuration.
    for (const ForeignConfig& f : taken)
        for (const Array& a : f.arrays)
            for (std::uint16_t id : a.drives) {
                for (const Array& native : c.arrays)
                    if (std::find(native.drives.begin(), native.drives.end(), id) != native.drives.end())
                        return sim_status::INVALID_CONFIGURATION;
                if (c.spare(id) != nullptr) return sim_status::INVALID_CONFIGURATION;
            }
    for (const ForeignConfig& f : taken)
        for (const Spare& spare : f.spares)
            if (c.spare(spare.deviceId) != nullptr || isArrayMember(c, spare.deviceId))
                return sim_status::INVALID_CONFIGURATION;
    std::vector<Array> arrays;
    std::vector<VirtualDrive> vds;
    std::vector<Spare> spares;
    std::uint16_t nextRef = 0;
    for (const Array& a : c.arrays) nextRef = std::max<std::uint16_t>(nextRef, std::uint16_t(a.ref + 1));
    for (const ForeignConfig& f : taken)
        for (const Array& a : f.arrays) nextRef = std::max<std::uint16_t>(nextRef, std::uint16_t(a.ref + 1));
    for (const ForeignConfig& f : taken) {
        std::map<std::uint16_t, std::uint16_t> refs;
        for (const Array& given : f.arrays) {
            Array a = given;
            if (c.array(a.ref) != nullptr ||
                std::any_of(arrays.begin(), arrays.end(), [&](const Array& o) { return o.ref == a.ref; }))
                a.ref = nextRef++;
            refs[given.ref] = a.ref;
            arrays.push_back(a);
        }
        const auto renumbered = [&refs](std::vector<std::uint16_t>& onto) {
            for (std::uint16_t& ref : onto)
                if (refs.count(ref) != 0) ref = refs[ref];
        };
        for (VirtualDrive v : f.virtualDrives) {
            // No room for another logical drive: the import is refused whole.
            v.targetId = lowestFreeTarget(c, vds);
            if (v.targetId == NO_TARGET_ID) return sim_status::NO_ROOM_FOR_LDS;
            renumbered(v.arrays);
            vds.push_back(v);
        }
        for (Spare spare : f.spares) {
            renumbered(spare.arrays);
            spares.push_back(spare);
        }
    }
    if (const std::uint32_t past = pastLimits(c, arrays.size(), vds.size(), spares)) return past;
    for (const Array& a : arrays) {
        c.arrays.push_back(a);
        for (std::uint16_t id : a.drives)
            if (Drive* d = c.drive(id)) {
                d->foreign = false;
                setDriveState(s, c, *d, pd_state::ONLINE, false);
            }
    }
    for (const VirtualDrive& v : vds) c.virtualDrives.push_back(v);
    for (const Spare& spare : spares) {
        c.spares.push_back(spare);
        if (Drive* d = c.drive(spare.deviceId)) {
            d->foreign = false;
            setDriveState(s, c, *d, pd_state::HOT_SPARE, false);
        }
    }
    // Each imported logical drive is created on this controller.
    for (VirtualDrive& v : c.virtualDrives) v.state = computeLdState(c, v);
    for (const VirtualDrive& v : vds)
        ldEvent(s, c, *c.virtualDrive(v.targetId), event_code::LD_CREATED, event_args::LD, 0, 0, 0,
                "Created " + vdName(v));
    if (index == 0xFF)
        c.foreign.clear();
    else
        c.foreign.erase(c.foreign.begin() + index);
    ctrlEvent(s, c, event_code::FOREIGN_IMPORTED, "Foreign configuration imported");
    return 0;
}

std::uint32_t clearForeign(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    const unsigned index = r.mailbox[0];
    if (c.foreign.empty() || (index != 0xFF && index >= c.foreign.size())) return sim_status::INVALID_PARAMETER;
    for (std::size_t i = 0; i < c.foreign.size(); ++i) {
        if (index != 0xFF && index != i) continue;
        for (const Array& a : c.foreign[i].arrays)
            for (std::uint16_t id : a.drives)
                if (Drive* d = c.drive(id)) d->foreign = false;
        for (const Spare& spare : c.foreign[i].spares)
            if (Drive* d = c.drive(spare.deviceId)) d->foreign = false;
    }
    if (index == 0xFF)
        c.foreign.clear();
    else
        c.foreign.erase(c.foreign.begin() + index);
    ctrlEvent(s, c, event_code::FOREIGN_CLEARED, "Foreign configuration cleared");
    return 0;
}

// Both changes are allowed unless a test patches them away; a controller
// that holds no volumes takes no additions, and one whose library cannot
// clear (the IT and IR libraries take no clear as the command layer sends
// it) offers no clear.
std::uint32_t allowedConfigurationOptions(const Request& r, Bytes& record)
{
    record.assign(qx_config_allowed_ops::SIZE, 0);
    const Kind kind = r.controller->kind;
    put(record.data(), qx_config_allowed_ops::addConfig, r.controller->holdsVolumes() ? 1 : 0);
    put(record.data(), qx_config_allowed_ops::clearConfig, kind == Kind::QX || kind == Kind::SWR ? 1 : 0);
    applyPatches(record.data(), record.size(), r.controller->patches, record_name::CONFIG_ALLOWED_OPS);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& configurationCommands()
{
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_CONFIG_DATA, config).as(lib::CONFIG_READ, param::extendedFlag).varies(),
        writeData(ADD_CONFIG_DATA, addConfig).as(lib::CONFIG_ADD),
        write(CLEAR_CONFIG, clearConfig).as(lib::CONFIG_CLEAR),
        writeData(MAKE_HOT_SPARE, makeSpare),
        write(REMOVE_HOT_SPARE, removeSpare).as(lib::PD_REMOVE_SPARE, param::driveRef),
        read(SCAN_FOREIGN_CONFIG, foreignScan).as(lib::CONFIG_FOREIGN_SCAN),
        read(CONFIG_CATALOGUED_0602),
        read(READ_CONFIG_AFTER_IMPORT, configAfterImport).as(lib::CONFIG_AFTER_IMPORT, param::foreignIndexExtended).varies(),
        write(IMPORT_FOREIGN_CONFIG, importForeign).as(lib::CONFIG_FOREIGN_IMPORT, param::foreignIndex),
        write(CLEAR_FOREIGN_CONFIG, clearForeign).as(lib::CONFIG_FOREIGN_CLEAR, param::foreignIndex),
        read(GET_CONFIG_ALLOWED_OPTIONS, allowedConfigurationOptions).as(lib::CONFIG_ALLOWED_OPS),
        readWrite(CTRL_BEHAVIOR_MODE, behaviorMode),  // read, or set the behaviour mode
        write(CONVERT_PD_TO_EPD, convertToEnhanced),
        libraryWrite(lib::PD_MAKE_GLOBAL_SPARE, globalSpare),
        libraryWrite(lib::PD_MAKE_DEDICATED_SPARE, dedicatedSpare),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
