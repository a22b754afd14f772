// The Gen8 configuration commands of the simulated library: the
// configuration as twelve lists, adding arrays and logical drives from the
// six lists a caller sends, clearing the configuration, spares made and
// removed, the span list, the foreign configurations (scanned, read,
// imported, cleared) and the auto-configuration and auto-assign
// properties, which the controller keeps as it was last given them; a
// controller with functions also runs an auto-assign policy once.
// Every change raises the Gen8 event a controller raises for it.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>

#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "ctlsim/gen8/LogicalDriveRecords.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;
namespace cfg = qx8_config;

namespace {

constexpr std::uint32_t FIRST_REPLY = 2;
constexpr std::uint32_t NO_DRIVE = 0xFFFF;
// What reading a foreign configuration that lacks some of its drives answers.
constexpr std::uint16_t INCOMPLETE_FOREIGN_CONFIGURATION = 128;
constexpr std::uint16_t EVT_SPARE_CREATED = 345, EVT_SPARE_REMOVED = 346, EVT_FOREIGN_IMPORTED = 411,
                        EVT_FOREIGN_CLEARED = 412, EVT_AUTO_ASSIGN_POLICY = 732;

// What a controller keeps of the property writes.
struct Kept {
    Bytes autoConfig = Bytes(24, 0);
    Bytes autoAssign = Bytes(16, 0);
};
std::map<const Controller*, Kept>& kept() { return sideState<Kept>(); }

unsigned char* element(Bytes& l, std::uint16_t elementSize, std::size_t i)
{
    return l.data() + vx8_array_header::SIZE + elementSize * i;
}

const Drive* driveById(const Controller& c, std::uint16_t deviceId)
{
    for (const Drive& d : c.drives)
        if (d.deviceId == deviceId) return &d;
    return nullptr;
}
Drive* driveByPersistentId(Controller& c, std::uint16_t id)
{
    for (Drive& d : c.drives)
        if (d.persistentId == id && d.present) return &d;
    return nullptr;
}
const Array* arrayByRef(const std::vector<Array>& arrays, std::uint16_t ref)
{
    for (const Array& a : arrays)
        if (a.ref == ref) return &a;
    return nullptr;
}

// The eight configuration lists of a set of arrays, logical drives and spares.
std::vector<Bytes> configurationLists(const Controller& c, const std::vector<Array>& arrays,
                                      const std::vector<VirtualDrive>& vds, const std::vector<Spare>& spares)
{
    std::vector<Bytes> lists;
    Bytes a = arrayList(cfg::array_element::SIZE, std::uint16_t(arrays.size()));
    std::size_t members = 0;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        put(element(a, cfg::array_element::SIZE, i), cfg::array_element::persistentId, arrays[i].persistentId);
        put(element(a, cfg::array_element::SIZE, i), cfg::array_element::driveCount, arrays[i].drives.size());
        unsigned char* group = element(a, cfg::array_element::SIZE, i);
        put(group, cfg::array_element::arrId, arrays[i].persistentId);
        put(group, cfg::array_element::blockSize, 512);
        put(group, cfg::array_element::sizeInBlocks, c.perDriveBlocks(arrays[i]));
        members += arrays[i].drives.size();
    }
    lists.push_back(a);
    Bytes map = arrayList(cfg::drive_map_element::SIZE, std::uint16_t(members));
    std::size_t at = 0;
    for (const Array& ar : arrays)
        for (std::uint16_t id : ar.drives) {
            unsigned char* e = element(map, cfg::drive_map_element::SIZE, at++);
            // A member marked missing leaves its place empty.
            const Drive* d = driveById(c, id);
            if (d != nullptr && d->missing) d = nullptr;
            put(e, cfg::drive_map_element::arrayId, ar.persistentId);
            put(e, cfg::drive_map_element::driveId, d ? d->persistentId : 0xFFFF);
            // An empty place reads as drive 0xFFFF in the reference's low half too.
            put(e, cfg::drive_map_element::driveReference, d ? gen8Reference(*d) : NO_DRIVE);
            put(e, cfg::drive_map_element::enclosureId, d ? d->enclosure : 0xFFFF);
            put(e, cfg::drive_map_element::slotNumber, d ? d->slot : 255);
        }
    lists.push_back(map);
    Bytes lds = arrayList(cfg::ld_element::SIZE, std::uint16_t(vds.size()));
    std::size_t spans = 0;
    for (std::size_t i = 0; i < vds.size(); ++i) {
        unsigned char* e = element(lds, cfg::ld_element::SIZE, i);
        // The drive has one id, its target id, in both places.
        put(e, cfg::ld_element::persistentId, vds[i].targetId);
        put(e, cfg::ld_element::targetId, vds[i].targetId);
        put(e, cfg::ld_element::raidLevel, primaryRaidLevel(vds[i].raid));
        put(e, cfg::ld_element::state, vds[i].state);
        put(e, cfg::ld_element::spanCount, vds[i].arrays.size());
        put(e, cfg::ld_element::reference, gen8Reference(vds[i]));
        writeLdInfo(e, c, vds[i]);
        spans += vds[i].arrays.size();
    }
    lists.push_back(lds);
    Bytes properties = arrayList(qx8_ld_properties::SIZE, std::uint16_t(vds.size()));
    for (std::size_t i = 0; i < vds.size(); ++i)
        writeLdProperties(element(properties, qx8_ld_properties::SIZE, i), c, vds[i]);
    lists.push_back(properties);
    Bytes parameters = arrayList(qx8_ld_parameters::SIZE, std::uint16_t(vds.size()));
    for (std::size_t i = 0; i < vds.size(); ++i)
        writeLdParameters(element(parameters, qx8_ld_parameters::SIZE, i), c, vds[i]);
    lists.push_back(parameters);
    Bytes span = arrayList(cfg::span_element::SIZE, std::uint16_t(spans));
    at = 0;
    for (const VirtualDrive& v : vds)
        for (std::uint16_t ref : v.arrays) {
            unsigned char* e = element(span, cfg::span_element::SIZE, at++);
            const Array* ar = arrayByRef(arrays, ref);
            put(e, cfg::span_element::targetId, v.targetId);
            put(e, cfg::span_element::arrayId, ar ? ar->persistentId : 0xFFFF);
        }
    lists.push_back(span);
    Bytes sp = arrayList(cfg::spare_element::SIZE, std::uint16_t(spares.size()));
    std::size_t served = 0;
    for (std::size_t i = 0; i < spares.size(); ++i) {
        unsigned char* e = element(sp, cfg::spare_element::SIZE, i);
        const Drive* d = driveById(c, spares[i].deviceId);
        put(e, cfg::spare_element::driveId, d ? d->persistentId : 0xFFFF);
        put(e, cfg::spare_element::dedicated, spares[i].dedicated);
        put(e, cfg::spare_element::driveReference, d ? gen8Reference(*d) : 0);
        served += spares[i].arrays.size();
    }
    lists.push_back(sp);
    Bytes sm = arrayList(cfg::spare_array_element::SIZE, std::uint16_t(served));
    at = 0;
    for (const Spare& s : spares)
        for (std::uint16_t ref : s.arrays) {
            unsigned char* e = element(sm, cfg::spare_array_element::SIZE, at++);
            const Drive* d = driveById(c, s.deviceId);
            const Array* ar = arrayByRef(arrays, ref);
            put(e, cfg::spare_array_element::driveId, d ? d->persistentId : 0xFFFF);
            put(e, cfg::spare_array_element::arrayId, ar ? ar->persistentId : 0xFFFF);
        }
    lists.push_back(sm);
    return lists;
}

std::uint32_t configuration(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::vector<Bytes> lists = configurationLists(c, c.arrays, c.virtualDrives, c.spares);
    for (std::size_t i = lists.size(); i < 12; ++i) lists.push_back(arrayList(cfg::ELEMENT_SIZES[i], 0));
    for (std::size_t i = 0; i < lists.size(); ++i) reply(r, FIRST_REPLY + std::uint32_t(i), lists[i]);
    return 0;
}

// A request list sent to the controller: its elements, never past the descriptor.
struct SentList {
    const unsigned char* data = nullptr;
    std::uint32_t count = 0;
    std::uint32_t size = 0;
    const unsigned char* at(std::uint32_t i) const { return data + vx8_array_header::SIZE + size * i; }
};
bool sentList(const Gen8Request& r, std::uint32_t index, std::uint16_t elementSize, SentList& out)
{
    std::uint32_t length = 0;
    const unsigned char* data = bufferOf(r, index, &length);
    if (data == nullptr || length < vx8_array_header::SIZE) return false;
    out.data = data;
    out.size = elementSize;
    out.count = std::uint32_t(get(data, vx8_array_header::count));
    return get(data, vx8_array_header::elementSize) == elementSize &&
           vx8_array_header::SIZE + std::uint64_t(out.count) * elementSize <= length;
}

// A creation's logical drive that names no target id takes the lowest one
// neither the controller nor the drives created with it hold; so does an
// imported drive. ANY_TARGET back: none is free.
constexpr std::uint8_t ANY_TARGET = 0xFF;
std::uint8_t lowestFreeTarget(const Controller& c, const std::vector<VirtualDrive>& adding)
{
    for (unsigned t = 0; t < ANY_TARGET; ++t) {
        const bool taken =
            std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(), [t](const VirtualDrive& v) { return v.targetId == t; }) ||
            std::any_of(adding.begin(), adding.end(), [t](const VirtualDrive& v) { return v.targetId == t; });
        if (!taken) return std::uint8_t(t);
    }
    return ANY_TARGET;
}

// The most logical drives the controller holds: a topology that gives it
// no limit leaves the one of the target ids.
std::size_t logicalDriveLimit(const Controller& c)
{
    return c.gen8MaxLds == 0 ? ANY_TARGET : std::min<std::size_t>(c.gen8MaxLds, ANY_TARGET);
}

std::uint16_t nextArrayRef(const Controller& c)
{
    std::uint16_t ref = 0;
    for (const Array& a : c.arrays) ref = std::max<std::uint16_t>(ref, std::uint16_t(a.ref + 1));
    return ref;
}

// An array of the lists: by its id at 0, or at 8 where a management
// application puts it (the other word is then 0).
std::uint16_t sentArrayId(const unsigned char* e)
{
    const std::uint16_t id = std::uint16_t(get(e, cfg::array_element::persistentId));
    return id != 0 ? id : std::uint16_t(get(e, cfg::array_element::arrId));
}
// A drive of the map: by its reference at 4, or by its id at 2 when the
// reference is left out.
std::uint16_t sentDriveId(const unsigned char* e)
{
    const std::uint32_t reference = std::uint32_t(get(e, cfg::drive_map_element::driveReference));
    return reference != 0 ? std::uint16_t(reference & 0xFFFF) : std::uint16_t(get(e, cfg::drive_map_element::driveId));
}

// The RAID level a logical drive's parameters describe: a level of
// several spans stripes its spans; 17 mirrors the pairs of one span.
bool raidOfParameters(unsigned primary, unsigned spans, unsigned& raid)
{
    if (primary != 0 && primary != 1 && primary != 5 && primary != 6 && primary != 17) return false;
    if (spans > 1) raid = primary == 0 ? 0 : primary == 17 ? 10 : primary * 10;
    else raid = primary == 17 ? 10 : primary;
    return true;
}

// The arrays (with their drives) and logical drives (with their spans) of
// the six lists. New arrays take present, unconfigured drives that are
// not foreign; an array already configured is named with exactly its own
// drives, and takes only new logical drives in its free blocks. Logical
// drives come either by target and RAID level alone (the whole of their
// arrays shared out) or with their parameters in full: layout, place on
// each drive, stripe, and the properties they start with.
std::uint32_t addConfiguration(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    SentList lists[cfg::LISTS_SENT];
    for (std::uint32_t i = 0; i < cfg::LISTS_SENT; ++i)
        if (!sentList(r, FIRST_REPLY + i, cfg::ELEMENT_SIZES[i], lists[i]))
            return refuse(r, sim_status::INVALID_PARAMETER);
    std::vector<Array> arrays;       // the new ones
    std::vector<std::uint16_t> kept;  // refs of configured arrays named again
    std::map<std::uint16_t, std::vector<std::uint16_t>> named;  // array id: drives the map gives it
    std::vector<std::uint16_t> order;
    std::uint16_t ref = nextArrayRef(c);
    for (std::uint32_t i = 0; i < lists[0].count; ++i) {
        const std::uint16_t id = sentArrayId(lists[0].at(i));
        if (named.count(id)) return refuse(r, sim_status::WRONG_STATE);
        named[id];
        order.push_back(id);
    }
    for (std::uint32_t i = 0; i < lists[1].count; ++i) {
        const std::uint16_t arrayId = std::uint16_t(get(lists[1].at(i), cfg::drive_map_element::arrayId));
        Drive* d = driveByPersistentId(c, sentDriveId(lists[1].at(i)));
        auto a = named.find(arrayId);
        if (d == nullptr || a == named.end()) return refuse(r, sim_status::INVALID_PARAMETER);
        a->second.push_back(d->deviceId);
    }
    std::vector<std::uint16_t> used;
    for (std::uint16_t id : order) {
        const std::vector<std::uint16_t>& drives = named[id];
        if (drives.empty()) return refuse(r, sim_status::INVALID_PARAMETER);
        auto existing = std::find_if(c.arrays.begin(), c.arrays.end(), [&](const Array& o) { return o.persistentId == id; });
        if (existing != c.arrays.end()) {
            if (drives != existing->drives || arrayReconstructing(c, existing->ref)) return refuse(r, sim_status::WRONG_STATE);
            kept.push_back(existing->ref);
            continue;
        }
        Array a;
        a.persistentId = id;
        a.ref = ref++;
        const Drive& first = *c.drive(drives.front());
        for (std::uint16_t deviceId : drives) {
            const Drive& d = *c.drive(deviceId);
            if (std::find(used.begin(), used.end(), deviceId) != used.end())
                return refuseDrive(r, d, fw::EXT_PD_WRONG_STATE);
            const Fit fit = fitBeside(c, d, nullptr);
            if (fit.why != Unfit::NONE) {
                refuseUnfit(r, d, fit);
                return 0;
            }
            const DriveMix mix = driveMix(c, first, d);
            if (mix != DriveMix::NONE) return refuseMix(r, first, d, mix);
            used.push_back(deviceId);
        }
        if (c.drivesPerArrayLimit() != 0 && drives.size() > c.drivesPerArrayLimit())
            return refuseLimit(r, fw::LIMIT_DRIVES_PER_ARRAY, drives.size(), c.drivesPerArrayLimit());
        a.drives = drives;
        arrays.push_back(a);
    }
    if (c.arrayLimit() != 0 && c.arrays.size() + arrays.size() > c.arrayLimit())
        return refuseLimit(r, fw::LIMIT_ARRAYS, c.arrays.size() + arrays.size(), c.arrayLimit());
    const auto arrayRefOf = [&](std::uint16_t id, const Array*& found) {
        found = nullptr;
        for (const Array& a : arrays)
            if (a.persistentId == id) found = &a;
        for (const Array& a : c.arrays)
            if (a.persistentId == id && std::find(kept.begin(), kept.end(), a.ref) != kept.end()) found = &a;
        return found != nullptr;
    };

    std::vector<VirtualDrive> vds;
    std::vector<bool> full;
    if (lists[3].count != lists[2].count || lists[4].count != lists[2].count)
        return refuse(r, sim_status::INVALID_PARAMETER);
    for (std::uint32_t i = 0; i < lists[2].count; ++i) {
        VirtualDrive v;
        const unsigned char* parameters = lists[4].at(i);
        const bool complete = get(parameters, qx8_ld_parameters::numDrives) != 0;
        if (complete) {
            const std::uint16_t target = std::uint16_t(get(parameters, qx8_ld_parameters::targetId));
            if (target > 0xFF) return refuse(r, sim_status::INVALID_PARAMETER);
            v.targetId = std::uint8_t(target);
            if (!raidOfParameters(unsigned(get(parameters, qx8_ld_parameters::primaryRaidLevel)),
                                  unsigned(get(parameters, qx8_ld_parameters::spanDepth)), v.raid))
                return refuse(r, sim_status::INVALID_PARAMETER);
            v.stripe = std::uint8_t(get(parameters, qx8_ld_parameters::stripeSize));
            v.blocksPerDrive = get(parameters, qx8_ld_parameters::numBlocks);
            v.startBlock = get(parameters, qx8_ld_parameters::startBlock);
            v.explicitStart = true;
            // A drive created encrypted is secured with its drives' keys.
            v.secured = get(parameters, qx8_ld_parameters::encryptionType) != 0;
            // An initialisation the record asks for starts with the drive.
            const auto init = std::uint8_t(get(parameters, qx8_ld_parameters::lastInitType));
            v.runningInit = init == init_kind::FAST || init == init_kind::FULL ? init : init_kind::NONE;
            char name[17] = {};
            std::memcpy(name, lists[3].at(i) + qx8_ld_properties::name.offset, 15);
            v.name = name;
            if (v.blocksPerDrive == 0) return refuse(r, sim_status::INVALID_PARAMETER);
        } else {
            v.targetId = std::uint8_t(get(lists[2].at(i), cfg::ld_element::targetId));
            v.raid = std::uint8_t(get(lists[2].at(i), cfg::ld_element::raidLevel));
            if (v.raid != 0 && v.raid != 1 && v.raid != 5 && v.raid != 6) return refuse(r, sim_status::INVALID_PARAMETER);
        }
        // One drive of a request may leave its target id to the firmware
        // (its spans name it so too); it takes the lowest free one below.
        if ((v.targetId != ANY_TARGET && c.virtualDrive(v.targetId) != nullptr) ||
            std::any_of(vds.begin(), vds.end(), [&](const VirtualDrive& o) { return o.targetId == v.targetId; }))
            return refuse(r, sim_status::INVALID_PARAMETER);
        vds.push_back(v);
        full.push_back(complete);
    }
    for (std::uint32_t i = 0; i < lists[5].count; ++i) {
        const std::uint16_t target = std::uint16_t(get(lists[5].at(i), cfg::span_element::targetId));
        const std::uint16_t arrayId = std::uint16_t(get(lists[5].at(i), cfg::span_element::arrayId));
        auto v = std::find_if(vds.begin(), vds.end(), [&](const VirtualDrive& o) { return o.targetId == target; });
        const Array* a = nullptr;
        if (v == vds.end() || !arrayRefOf(arrayId, a)) return refuse(r, sim_status::INVALID_PARAMETER);
        v->arrays.push_back(a->ref);
    }
    // No more logical drives than the controller holds, nor more spans of
    // one than it lays out.
    if (c.virtualDrives.size() + vds.size() > logicalDriveLimit(c))
        return refuseLimit(r, fw::LIMIT_LOGICAL_DRIVES, c.virtualDrives.size() + vds.size(), logicalDriveLimit(c));
    for (const VirtualDrive& v : vds)
        if (c.spanLimit() != 0 && v.arrays.size() > c.spanLimit())
            return refuseLimit(r, fw::LIMIT_SPANS, v.arrays.size(), c.spanLimit());
    for (VirtualDrive& v : vds)
        if (v.targetId == ANY_TARGET) {
            v.targetId = lowestFreeTarget(c, vds);
            if (v.targetId == ANY_TARGET) return refuse(r, sim_status::INVALID_PARAMETER);
        }
    const auto arrayByRefAny = [&](std::uint16_t aref) -> const Array* {
        for (const Array& a : arrays)
            if (a.ref == aref) return &a;
        return arrayByRef(c.arrays, aref);
    };
    for (std::size_t i = 0; i < vds.size(); ++i) {
        VirtualDrive& v = vds[i];
        if (v.arrays.empty()) return refuse(r, sim_status::INVALID_PARAMETER);
        if (v.arrays.size() == 1 && v.raid <= 6) {
            const std::size_t count = arrayByRefAny(v.arrays[0])->drives.size();
            if (count < driveLimits(v.raid).fewest || count > driveLimits(v.raid).most) {
                refuse(r, fw::LD_UNSUPPORTED, fw::EXT_LD_WRONG_RAID_LEVEL);
                put(r.packet + vx8_packet::STATUS_BLOCK, vx8_status_block::dcmd::half26, v.targetId);
                return 0;
            }
        }
        std::uint64_t smallest = UINT64_MAX;
        for (std::uint16_t aref : v.arrays)
            for (std::uint16_t id : arrayByRefAny(aref)->drives) smallest = std::min(smallest, c.drive(id)->blocks);
        if (!full[i]) {
            // Only new arrays are shared out whole.
            for (std::uint16_t aref : v.arrays)
                if (std::find(kept.begin(), kept.end(), aref) != kept.end()) return refuse(r, sim_status::INVALID_PARAMETER);
            v.blocksPerDrive = smallest;
            continue;
        }
        const unsigned char* parameters = lists[4].at(std::uint32_t(i));
        const std::uint64_t drivesPerSpan = get(parameters, qx8_ld_parameters::numDrives);
        if (get(parameters, qx8_ld_parameters::spanDepth) != v.arrays.size()) return refuse(r, sim_status::INVALID_PARAMETER);
        for (std::uint16_t aref : v.arrays)
            if (arrayByRefAny(aref)->drives.size() != drivesPerSpan) return refuse(r, sim_status::INVALID_PARAMETER);
        if (v.startBlock > smallest || v.blocksPerDrive > smallest - v.startBlock) return refuse(r, sim_status::INVALID_PARAMETER);
        // It must not overlap what the arrays already hold, nor another new one.
        for (std::uint16_t aref : v.arrays) {
            for (const VirtualDrive& other : c.virtualDrives) {
                if (std::find(other.arrays.begin(), other.arrays.end(), aref) == other.arrays.end()) continue;
                const std::uint64_t at = ldStartOnArray(c.virtualDrives, other, aref);
                if (v.startBlock < at + other.blocksPerDrive && at < v.startBlock + v.blocksPerDrive)
                    return refuse(r, sim_status::WRONG_STATE);
            }
            for (std::size_t j = 0; j < i; ++j) {
                const VirtualDrive& other = vds[j];
                if (std::find(other.arrays.begin(), other.arrays.end(), aref) == other.arrays.end()) continue;
                if (v.startBlock < other.startBlock + other.blocksPerDrive && other.startBlock < v.startBlock + v.blocksPerDrive)
                    return refuse(r, sim_status::WRONG_STATE);
            }
        }
    }
    c.arrays.insert(c.arrays.end(), arrays.begin(), arrays.end());
    for (const Array& a : arrays)
        for (std::uint16_t id : a.drives) setDriveState(s, c, *c.drive(id), pd_state::ONLINE, false);
    for (std::size_t i = 0; i < vds.size(); ++i) {
        VirtualDrive& v = vds[i];
        v.state = computeLdState(c, v);
        forgetEarlierHolder(c, v);
        c.virtualDrives.push_back(v);
        if (full[i]) keepLdProperties(c, c.virtualDrives.back(), lists[3].at(std::uint32_t(i)));
        ldEvent(s, c, c.virtualDrives.back(), event_code::LD_CREATED, event_args::LD, 0, 0, 0, "Created " + vdName(v));
        if (full[i] && v.runningInit != init_kind::NONE) startOperation(s, c, c.virtualDrives.back(), LdOp::Init);
    }
    return 0;
}

std::uint32_t clearConfiguration(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    std::vector<std::uint16_t> members;
    for (const Array& a : c.arrays) members.insert(members.end(), a.drives.begin(), a.drives.end());
    for (const VirtualDrive& v : c.virtualDrives) members.insert(members.end(), v.adding.begin(), v.adding.end());
    for (const Spare& sp : c.spares) members.push_back(sp.deviceId);
    for (const VirtualDrive& v : c.virtualDrives) {
        forgetLdProperties(c, v);
        leaveFunctions(c, v.targetId);
    }
    c.virtualDrives.clear();
    c.arrays.clear();
    c.spares.clear();
    for (std::uint16_t id : members)
        if (Drive* d = c.drive(id)) setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
    ctrlEvent(s, c, event_code::CONFIG_CLEARED, "Configuration cleared");
    return 0;
}

void spareEvent(Simulator& s, Controller& c, const Drive& d, std::uint16_t code, const std::string& text)
{
    driveEvent(s, c, code, d, text + " " + pdName(d));
}

std::uint32_t assignSpare(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    if (record == nullptr || length < qx8_spare_record::SIZE ||
        get(record, vx8_array_header::recordSize) != qx8_spare_record::SIZE)
        return refuse(r, sim_status::INVALID_PARAMETER);
    Drive* d = driveByPersistentId(c, std::uint16_t(get(record, qx8_spare_record::driveId)));
    if (d == nullptr) return refuse(r, sim_status::INVALID_PARAMETER);
    // A spare takes data as a member would: a drive that holds a foreign
    // configuration, or is locked, is no spare; a dedicated one serves
    // only arrays of its kind that it holds enough blocks for.
    const Fit fit = fitBeside(c, *d, nullptr);
    if (fit.why != Unfit::NONE) {
        refuseUnfit(r, *d, fit);
        return 0;
    }
    Spare spare;
    spare.deviceId = d->deviceId;
    SentList served;
    if (r.buffers > FIRST_REPLY + 1) {
        if (!sentList(r, FIRST_REPLY + 1, cfg::spare_array_element::SIZE, served))
            return refuse(r, sim_status::INVALID_PARAMETER);
        for (std::uint32_t i = 0; i < served.count; ++i) {
            const std::uint16_t arrayId = std::uint16_t(get(served.at(i), cfg::spare_array_element::arrayId));
            auto a = std::find_if(c.arrays.begin(), c.arrays.end(),
                                  [&](const Array& o) { return o.persistentId == arrayId; });
            if (a == c.arrays.end()) return refuse(r, sim_status::INVALID_PARAMETER);
            const Fit serving = fitBeside(c, *d, &*a);
            if (serving.why != Unfit::NONE) {
                refuseUnfit(r, *d, serving);
                return 0;
            }
            spare.arrays.push_back(a->ref);
        }
    }
    spare.dedicated = !spare.arrays.empty() || get(record, qx8_spare_record::dedicated) != 0;
    if (spare.dedicated && spare.arrays.empty()) return refuse(r, sim_status::INVALID_PARAMETER);
    const std::size_t ofKind = std::size_t(std::count_if(c.spares.begin(), c.spares.end(), [&](const Spare& o) {
        return o.dedicated == spare.dedicated;
    }));
    if (c.spareLimit() != 0 && ofKind >= c.spareLimit())
        return refuseLimit(r, spare.dedicated ? fw::LIMIT_DEDICATED_SPARES : fw::LIMIT_SPARES, ofKind + 1,
                           c.spareLimit());
    c.spares.push_back(spare);
    setDriveState(s, c, *d, pd_state::HOT_SPARE, false);
    spareEvent(s, c, *d, EVT_SPARE_CREATED, "Hot spare created on");
    return 0;
}

std::uint32_t removeSpare(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    const unsigned char* frame = requestFrame(r);
    const std::uint32_t reference = frame ? std::uint32_t(get(frame, vx8_request_frame::parameter32)) : 0;
    Drive* d = driveByPersistentId(c, std::uint16_t(reference));
    if (d == nullptr || gen8Reference(*d) != reference) return refuse(r, sim_status::INVALID_PARAMETER);
    auto spare =
        std::find_if(c.spares.begin(), c.spares.end(), [&](const Spare& o) { return o.deviceId == d->deviceId; });
    if (spare == c.spares.end()) return refuse(r, wrongDriveState(r, *d));
    c.spares.erase(spare);
    setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
    spareEvent(s, c, *d, EVT_SPARE_REMOVED, "Hot spare removed from");
    return 0;
}

// The span layout of a new RAID 10 (kind 1) or RAID 00 (kind 2) group of
// the drive count at 18: the fewest drives per span (even for RAID 10)
// that need no more spans than a logical drive may have.
std::uint32_t spanLayout(Gen8Request& r, std::uint8_t kind, std::uint16_t drives)
{
    constexpr std::uint16_t MOST_SPANS = 8;
    std::uint16_t perSpan = 0;
    for (std::uint16_t d = kind == qx8_span_layout::RAID10 ? 2 : 1; d <= 32 && perSpan == 0; d += kind == 1 ? 2 : 1)
        if (drives % d == 0 && drives / d <= MOST_SPANS && drives / d >= 2) perSpan = d;
    if (perSpan == 0) return refuse(r, sim_status::INVALID_PARAMETER);
    Bytes layout(qx8_span_layout::SIZE, 0);
    put(layout.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(layout.data(), vx8_array_header::recordSize, qx8_span_layout::SIZE);
    put(layout.data(), qx8_span_layout::drivesPerSpan, perSpan);
    reply(r, FIRST_REPLY, layout);
    return 0;
}

// The span list of one logical drive (input word at 18: its target id),
// or with a RAID kind in the parameter byte, the layout of a new group.
std::uint32_t spanList(Simulator&, Gen8Request& r)
{
    const unsigned char* frame = requestFrame(r);
    const std::uint8_t kind = frame ? std::uint8_t(get(frame, vx8_request_frame::parameterByte)) : 0;
    if (kind == qx8_span_layout::RAID10 || kind == qx8_span_layout::RAID00)
        return spanLayout(r, kind, std::uint16_t(get(frame, u16(18, "param.w[1]"))));
    const std::uint16_t target = frame ? std::uint16_t(get(frame, u16(18, "param.w[1]"))) : 0xFFFF;
    const VirtualDrive* v = target <= 255 ? r.controller->virtualDrive(std::uint8_t(target)) : nullptr;
    if (v == nullptr) return refuse(r, sim_status::INVALID_PARAMETER);
    Bytes spans = arrayList(cfg::span_element::SIZE, std::uint16_t(v->arrays.size()));
    for (std::size_t i = 0; i < v->arrays.size(); ++i) {
        const Array* a = arrayByRef(r.controller->arrays, v->arrays[i]);
        put(element(spans, cfg::span_element::SIZE, i), cfg::span_element::targetId, v->targetId);
        put(element(spans, cfg::span_element::SIZE, i), cfg::span_element::arrayId, a ? a->persistentId : 0xFFFF);
    }
    reply(r, FIRST_REPLY, spans);
    return 0;
}

std::uint32_t allowedOperations(Simulator&, Gen8Request& r)
{
    Bytes ops(16, 0);
    put(ops.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(ops.data(), vx8_array_header::recordSize, 16);
    put(ops.data(), qx8_config_allowed_ops::addConfig, 1);
    put(ops.data(), qx8_config_allowed_ops::clearConfig, r.controller->arrays.empty() ? 0 : 1);
    applyPatches(ops.data(), ops.size(), r.controller->patches, record_name::GEN8_CONFIG_ALLOWED_OPS);
    reply(r, FIRST_REPLY, ops);
    return 0;
}

constexpr std::uint16_t SCAN_INCOMPLETE = 2, SCAN_FOUND_LOCKED = 4;

// The foreign drives the scan finds: those it can read (result 0) and
// those locked by a key the controller does not hold (result 1), each
// entry a device id in its low half.
std::uint32_t scanForeign(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::vector<std::uint16_t> unlocked, locked;
    for (const Drive& d : c.drives)
        if (d.foreign && d.present) (d.security == Drive::Security::Locked ? locked : unlocked).push_back(d.persistentId);
    const auto entries = [](const std::vector<std::uint16_t>& ids) {
        Bytes found = arrayList(4, std::uint16_t(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) put(element(found, 4, i), u32(0, "deviceId"), ids[i]);
        return found;
    };
    reply(r, FIRST_REPLY, entries(unlocked));
    reply(r, FIRST_REPLY + 1, entries(locked));
    // Locked drives found: the scan says so with status 2, extended 4.
    return locked.empty() ? 0 : refuse(r, SCAN_INCOMPLETE, SCAN_FOUND_LOCKED);
}

// The import state of the foreign configurations: with drives that cannot
// be imported, its three validity bits set and a bitmap of those drives
// (bit count at 8, words from 12), and beside it each drive's reason code
// at 8 + 4 x its device id.
void importState(const Controller& c, Bytes& state, Bytes& reasons)
{
    std::map<std::uint16_t, std::uint32_t> refused;
    for (const ForeignConfig& f : c.foreign)
        for (const auto& n : f.nonImportable)
            if (const Drive* d = driveById(c, n.first)) refused[d->persistentId] = n.second;
    if (refused.empty()) return;
    const std::uint32_t bits = std::uint32_t(refused.rbegin()->first) + 1;
    const std::uint32_t words = qx8_bitmap::words(bits);
    state.assign(12 + 4 * words, 0);
    state[0] = 0x38;
    put(state.data() + 8, qx8_bitmap::validBits, bits);
    reasons.assign(8 + 4 * bits, 0);
    for (const auto& n : refused) {
        state[12 + n.first / 8] |= std::uint8_t(1u << (n.first % 8));
        put(reasons.data(), u32(8 + 4 * n.first, "reason"), n.second);
    }
}

std::uint32_t readForeign(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::vector<Array> arrays;
    std::vector<VirtualDrive> vds;
    std::vector<Spare> spares;
    for (const ForeignConfig& f : c.foreign) {
        if (f.incomplete) return refuse(r, INCOMPLETE_FOREIGN_CONFIGURATION);
        arrays.insert(arrays.end(), f.arrays.begin(), f.arrays.end());
        vds.insert(vds.end(), f.virtualDrives.begin(), f.virtualDrives.end());
        spares.insert(spares.end(), f.spares.begin(), f.spares.end());
    }
    // The foreign drives' sizes and members come from their own arrays,
    // never from a native array that shares an array's number.
    Controller foreignView = c;
    foreignView.arrays = arrays;
    foreignView.virtualDrives = vds;
    std::vector<Bytes> lists = configurationLists(foreignView, arrays, vds, spares);
    lists.push_back(arrayList(24, std::uint16_t(c.foreign.size())));
    lists.push_back(arrayList(24, 0));
    Bytes sized(vx8_array_header::SIZE, 0);
    put(sized.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(sized.data(), vx8_array_header::recordSize, vx8_array_header::SIZE);
    lists.push_back(sized);
    Bytes state = arrayList(8, 0);
    Bytes longHeader(12, 0);
    put(longHeader.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
    put(longHeader.data(), vx8_array_header::elementSize, 12);
    importState(c, state, longHeader);
    lists.push_back(state);
    lists.push_back(longHeader);
    for (std::size_t i = 0; i < lists.size(); ++i) reply(r, FIRST_REPLY + std::uint32_t(i), lists[i]);
    return 0;
}

std::uint32_t importForeign(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    if (!referenceMatches(r) || c.foreign.empty())
        return refuse(r, referenceMatches(r) ? sim_status::WRONG_STATE : sim_status::INVALID_PARAMETER);
    // The imported arrays and logical drives take ids the controller has
    // not given out, as the firmware numbers what it adopts: array
    // references and persistent ids of the arrays, the lowest free target
    // id of each logical drive (its one id), the logical drives and spares
    // following their arrays' new references. Their drives are the
    // controller's own then, members online and spares standing by.
    //
    // The import takes every foreign configuration or none: while a drive
    // that its scan and read call not importable (locked by a key the
    // controller lacks, or refused for a reason of its own) carries one,
    // it is refused naming that drive, and past the controller's logical
    // drive limit naming the limit.
    for (const ForeignConfig& f : c.foreign)
        if (f.incomplete) return refuse(r, INCOMPLETE_FOREIGN_CONFIGURATION);
    for (const Drive& d : c.drives)
        if (d.foreign && d.present && d.security == Drive::Security::Locked)
            return refuseDrive(r, d, fw::EXT_LOCKED_FOREIGN_CONFIG);
    // A foreign drive the host was given as a drive of its own is no member
    // the import may build on, nor one readied for removal or that the
    // controller marks unusable.
    for (const Drive& d : c.drives)
        if (d.foreign && d.present && (d.state == pd_state::JBOD || d.removalPrepared || failedDrive(d)))
            return refuseDrive(r, d, fw::EXT_PD_WRONG_STATE);
    for (const ForeignConfig& f : c.foreign)
        for (const auto& n : f.nonImportable)
            if (const Drive* d = driveById(c, n.first)) return refuseDrive(r, *d, fw::EXT_NO_FOREIGN_CONFIG_TO_IMPORT);
    std::size_t adopting = 0;
    for (const ForeignConfig& f : c.foreign) adopting += f.virtualDrives.size();
    if (c.virtualDrives.size() + adopting > logicalDriveLimit(c))
        return refuseLimit(r, fw::LIMIT_LOGICAL_DRIVES, c.virtualDrives.size() + adopting, logicalDriveLimit(c));
    std::uint16_t nextRef = 0, nextArray = 0;
    for (const Array& a : c.arrays) {
        nextRef = std::max<std::uint16_t>(nextRef, std::uint16_t(a.ref + 1));
        nextArray = std::max<std::uint16_t>(nextArray, std::uint16_t(a.persistentId + 1));
    }
    const auto adopt = [&](std::uint16_t id, std::uint16_t state) {
        if (Drive* d = c.drive(id)) {
            d->foreign = false;
            setDriveState(s, c, *d, state, false);
        }
    };
    for (ForeignConfig& f : c.foreign) {
        std::map<std::uint16_t, std::uint16_t> refs;
        for (Array a : f.arrays) {
            refs[a.ref] = nextRef;
            a.ref = nextRef++;
            a.persistentId = nextArray++;
            c.arrays.push_back(a);
            for (std::uint16_t id : a.drives) adopt(id, pd_state::ONLINE);
        }
        const auto renumbered = [&refs](std::vector<std::uint16_t>& arrays) {
            for (std::uint16_t& ref : arrays)
                if (refs.count(ref) != 0) ref = refs[ref];
        };
        for (VirtualDrive v : f.virtualDrives) {
            v.targetId = lowestFreeTarget(c, {});
            renumbered(v.arrays);
            forgetEarlierHolder(c, v);
            c.virtualDrives.push_back(v);
        }
        for (Spare spare : f.spares) {
            renumbered(spare.arrays);
            c.spares.push_back(spare);
            adopt(spare.deviceId, pd_state::HOT_SPARE);
        }
    }
    c.foreign.clear();
    refreshLdStates(s, c, false);
    s.raise(c, EVT_FOREIGN_IMPORTED, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0,
            "Foreign configuration imported");
    return 0;
}

std::uint32_t clearForeign(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    // The clear wipes the foreign metadata of every drive that carries
    // some, also of a drive whose configuration could not be read; a
    // locked drive keeps it until it is unlocked.
    std::vector<std::uint16_t> drives;
    for (const ForeignConfig& f : c.foreign) {
        for (const Array& a : f.arrays) drives.insert(drives.end(), a.drives.begin(), a.drives.end());
        for (const Spare& spare : f.spares) drives.push_back(spare.deviceId);
    }
    for (const Drive& d : c.drives)
        if (d.foreign && d.security != Drive::Security::Locked) drives.push_back(d.deviceId);
    for (std::uint16_t id : drives)
        if (Drive* d = c.drive(id)) {
            d->foreign = false;
            setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
        }
    c.foreign.clear();
    s.raise(c, EVT_FOREIGN_CLEARED, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0,
            "Foreign configuration cleared");
    return 0;
}

// Property reads: the record three times (current, default, limits), two
// empty lists and the record again.
void answerProperties(Gen8Request& r, const Bytes& record, std::uint16_t listElement)
{
    for (std::uint32_t i : {0u, 1u, 2u, 5u}) reply(r, FIRST_REPLY + i, record);
    reply(r, FIRST_REPLY + 3, arrayList(listElement, 0));
    reply(r, FIRST_REPLY + 4, arrayList(listElement, 0));
}

// The automatic configuration: the record as last set, both settings
// present and changeable; the primary setting offers Unconfigured Good,
// JBOD, Single Drive RAID 0 and Secure JBOD, the secondary one
// Unconfigured Good and JBOD; JBOD and Single Drive RAID 0 can be applied
// once.
Bytes supportList(std::initializer_list<std::pair<bool, std::uint32_t>> modes)
{
    namespace su = qx8_autocfg_support;
    Bytes list = arrayList(std::uint16_t(su::SIZE), std::uint16_t(modes.size()));
    std::size_t i = 0;
    for (const auto& m : modes) {
        unsigned char* e = element(list, su::SIZE, i++);
        put(e, su::secondary, m.first ? 1 : 0);
        put(e, su::option, m.second);
    }
    return list;
}

std::uint32_t autoConfigProperties(Simulator&, Gen8Request& r)
{
    Bytes record = kept()[r.controller].autoConfig;
    put(record.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(record.data(), vx8_array_header::recordSize, 24);
    Bytes present = record;
    put(present.data(), qx8_auto_config::primaryMode, 1);
    put(present.data(), qx8_auto_config::secondaryMode, 1);
    namespace su = qx8_autocfg_support;
    for (std::uint32_t i : {0u, 5u}) reply(r, FIRST_REPLY + i, record);
    reply(r, FIRST_REPLY + 1, present);
    reply(r, FIRST_REPLY + 2, present);
    reply(r, FIRST_REPLY + 3,
          supportList({{false, 1}, {false, 2}, {false, 4}, {false, 2 | su::SECURE}, {true, 1}, {true, 2}}));
    reply(r, FIRST_REPLY + 4, supportList({{false, 2}, {false, 4}}));
    return 0;
}

Bytes policyRecord(std::uint8_t policy)
{
    Bytes record(qx8_auto_assign::SIZE, 0);
    put(record.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(record.data(), vx8_array_header::recordSize, qx8_auto_assign::SIZE);
    put(record.data(), qx8_auto_assign::option, policy);
    return record;
}

Bytes policyList(std::initializer_list<std::uint8_t> policies)
{
    constexpr std::uint16_t SIZE = qx8_auto_assign::SIZE;
    Bytes list = arrayList(SIZE, std::uint16_t(policies.size()));
    std::size_t i = 0;
    for (std::uint8_t policy : policies) {
        const Bytes record = policyRecord(policy);
        std::copy(record.begin(), record.end(), element(list, SIZE, i++));
    }
    return list;
}

// A controller with functions reports its standing policy (the devices
// wait, until one is set) and lets it be changed to any of the three; it
// runs either policy that gives devices a function once. Another answers
// the record as it was last given it, and no options.
std::uint32_t autoAssignProperties(Simulator&, Gen8Request& r)
{
    Bytes record = kept()[r.controller].autoAssign;
    put(record.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(record.data(), vx8_array_header::recordSize, 16);
    if (!r.controller->multifunction) {
        answerProperties(r, record, 16);
        return 0;
    }
    namespace rd = qx8_auto_assign::read;
    reply(r, FIRST_REPLY + rd::CURRENT, record);
    reply(r, FIRST_REPLY + rd::POPULATED, policyRecord(1));
    reply(r, FIRST_REPLY + rd::MODIFIABLE, policyRecord(1));
    reply(r, FIRST_REPLY + rd::SET_OPTIONS,
          policyList({AUTO_ASSIGN_NONE, AUTO_ASSIGN_SUPERVISOR, AUTO_ASSIGN_ROUND_ROBIN}));
    reply(r, FIRST_REPLY + rd::EXECUTE_ONCE_OPTIONS, policyList({AUTO_ASSIGN_SUPERVISOR, AUTO_ASSIGN_ROUND_ROBIN}));
    reply(r, FIRST_REPLY + rd::DEFAULT, policyRecord(AUTO_ASSIGN_NONE));
    return 0;
}

// A property write keeps the record; the extended form answers the data it was sent.
std::uint32_t keepProperties(Gen8Request& r, Bytes& into)
{
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    if (record == nullptr || length < into.size() || get(record, vx8_array_header::recordSize) != into.size())
        return refuse(r, sim_status::INVALID_PARAMETER);
    into.assign(record, record + into.size());
    std::uint32_t dataLength = 0;
    const unsigned char* data = bufferOf(r, FIRST_REPLY + 1, &dataLength);
    if (r.buffers > FIRST_REPLY + 2) reply(r, FIRST_REPLY + 2, data ? Bytes(data, data + dataLength) : Bytes());
    return 0;
}

std::uint32_t setAutoConfig(Simulator&, Gen8Request& r) { return keepProperties(r, kept()[r.controller].autoConfig); }

// An execute-once write: its record (of at least `recordSize` bytes), the
// bitmap of the devices it names (a bit per id) and room for the answer,
// which repeats the bitmap's header and counts the devices acted on.
// `accepts` judges the record, `acts` each id named; a request of another
// shape, or a record refused, is refused.
template <typename Accepts, typename Acts>
std::uint32_t runOnce(Gen8Request& r, std::uint32_t recordSize, Accepts accepts, Acts acts)
{
    namespace eo = qx8_execute_once;
    std::uint32_t recordLength = 0, length = 0, answerLength = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &recordLength);
    const unsigned char* wanted = bufferOf(r, FIRST_REPLY + 1, &length);
    if (record == nullptr || recordLength < recordSize || wanted == nullptr || length < eo::size(0) ||
        bufferOf(r, FIRST_REPLY + 2, &answerLength) == nullptr || answerLength < length)
        return refuse(r, sim_status::INVALID_PARAMETER);
    const std::uint32_t bits = std::uint32_t(get(wanted + eo::BITMAP, qx8_bitmap::validBits));
    if (!accepts(record) || eo::size(bits) > length) return refuse(r, sim_status::INVALID_PARAMETER);
    const unsigned char* words = wanted + eo::BITMAP + qx8_bitmap::WORDS;
    std::uint16_t given = 0;
    for (std::uint32_t id = 0; id < bits; ++id)
        if (((words[id / 8] >> (id % 8)) & 1) != 0 && acts(id)) ++given;
    Bytes answer(wanted, wanted + length);
    std::fill(answer.begin() + eo::BITMAP, answer.end(), 0);
    put(answer.data() + eo::BITMAP, qx8_bitmap::validBits, given);
    reply(r, FIRST_REPLY + 2, answer);
    return 0;
}

// The modes an automatic configuration applies to a drive, by their option
// codes (the secure mark aside).
constexpr std::uint32_t MODE_HOST = 2, MODE_ADVANCED_HOST = 3, MODE_RAID0 = 4, MODE_RAID0_WRITE_BACK = 5;

// A single-drive RAID 0 of the drive, as the controller builds one: a new
// array of it and one logical drive over all of it.
void buildSingleDriveRaid0(Simulator& s, Controller& c, Drive& d)
{
    Array a;
    a.ref = nextArrayRef(c);
    while (std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array& o) { return o.persistentId == a.persistentId; }))
        ++a.persistentId;
    a.drives = {d.deviceId};
    c.arrays.push_back(a);
    setDriveState(s, c, d, pd_state::ONLINE, false);
    VirtualDrive v;
    v.targetId = lowestFreeTarget(c, {});
    v.raid = 0;
    v.arrays = {a.ref};
    v.blocksPerDrive = c.arrayBlocks(d);
    v.state = computeLdState(c, v);
    forgetEarlierHolder(c, v);
    c.virtualDrives.push_back(v);
    ldEvent(s, c, c.virtualDrives.back(), event_code::LD_CREATED, event_args::LD, 0, 0, 0, "Created " + vdName(v));
}

// Applies the record's primary mode once to the drives the request bitmap
// names (a bit per persistent id) that are unconfigured and good and hold
// no foreign configuration, as the list the mode is offered for holds
// them, and that no host function exposes; the standing record stays. A
// JBOD mode exposes each drive to the host, a single-drive RAID 0 mode
// builds one of each. The answer's bitmap counts the drives acted on.
std::uint32_t autoConfigOnce(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    std::uint32_t mode = 0;
    const auto accepts = [&](const unsigned char* record) {
        mode = std::uint32_t(get(record, qx8_auto_config::primaryMode)) & ~qx8_autocfg_support::SECURE;
        return mode == MODE_HOST || mode == MODE_ADVANCED_HOST || mode == MODE_RAID0 || mode == MODE_RAID0_WRITE_BACK;
    };
    const auto acts = [&](std::uint32_t id) {
        Drive* d = driveByPersistentId(c, std::uint16_t(id));
        if (d == nullptr || d->state != pd_state::UNCONFIGURED_GOOD || d->foreign || isArrayMember(c, d->deviceId) ||
            std::any_of(c.spares.begin(), c.spares.end(),
                        [&](const Spare& sp) { return sp.deviceId == d->deviceId; }) ||
            heldByFunction(c, false, d->persistentId))
            return false;
        if (mode == MODE_HOST || mode == MODE_ADVANCED_HOST)
            setDriveState(s, c, *d, pd_state::JBOD, false);
        else
            buildSingleDriveRaid0(s, c, *d);
        return true;
    };
    return runOnce(r, qx8_auto_config::SIZE, accepts, acts);
}

std::uint32_t setAutoAssign(Simulator& s, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    Controller& c = *r.controller;
    Bytes& standing = kept()[&c].autoAssign;
    if (!c.multifunction) return keepProperties(r, standing);
    const unsigned char* record = bufferOf(r, FIRST_REPLY);
    if (record != nullptr && get(record, qx8_auto_assign::option) > AUTO_ASSIGN_ROUND_ROBIN)
        return refuse(r, sim_status::INVALID_PARAMETER);
    const std::uint32_t before = std::uint32_t(get(standing.data(), qx8_auto_assign::option));
    const std::uint32_t status = keepProperties(r, standing);
    if (status == 0 && get(standing.data(), qx8_auto_assign::option) != before)
        s.raise(c, EVT_AUTO_ASSIGN_POLICY, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0,
                "Auto-assign policy changed");
    return status;
}

// Runs the record's policy once on the devices the request bitmap names
// (a bit per device, drives and logical drives in their two ranges) that
// wait for a function; the standing policy stays. The answer's bitmap counts the
// devices given a function. "UnAssigned" run once gives none.
std::uint32_t autoAssignOnce(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    if (!c.multifunction) return setAutoAssign(s, r);
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    std::uint8_t policy = 0;
    const auto accepts = [&](const unsigned char* record) {
        policy = std::uint8_t(get(record, qx8_auto_assign::option));
        return policy <= AUTO_ASSIGN_ROUND_ROBIN;
    };
    const auto acts = [&](std::uint32_t id) {
        const bool logical = id >= AUTO_ASSIGN_LD_BASE;
        return assignByPolicy(c, logical, std::uint16_t(logical ? id - AUTO_ASSIGN_LD_BASE : id), policy);
    };
    return runOnce(r, qx8_auto_assign::SIZE, accepts, acts);
}

}  // namespace

bool referenceMatches(const Gen8Request& r)
{
    const unsigned char* frame = requestFrame(r);
    return frame != nullptr && get(frame, vx8_request_frame::parameter32) == controllerReference(*r.controller);
}

const std::vector<Gen8Row>& configurationCommands()
{
    constexpr std::uint16_t DCMD = opcodes::gen8::lib::DCMD;
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_CONFIG_ALLOWED_OPS, false, allowedOperations},
        {DCMD, op::GET_CONFIG_DATA, false, configuration},
        {DCMD, op::ADD_CONFIG_DATA, false, addConfiguration},
        {DCMD, op::CLEAR_CONFIG, false, clearConfiguration},
        {DCMD, op::SCAN_FOREIGN_CONFIG, false, scanForeign},
        {DCMD, op::READ_FOREIGN_CONFIG_DATA, false, readForeign},
        {DCMD, op::IMPORT_FOREIGN_CONFIG, false, importForeign},
        {DCMD, op::CLEAR_FOREIGN_CONFIG, false, clearForeign},
        {DCMD, op::GET_AUTO_CONFIG_PROPS, false, autoConfigProperties},
        {DCMD, op::SET_AUTO_CONFIG_PROPS, false, setAutoConfig},
        {DCMD, op::SET_AUTO_CONFIG_PROPS_DEFAULT, false, autoConfigOnce},
        {DCMD, op::GET_AUTO_ASSIGN_PROPS, false, autoAssignProperties},
        {DCMD, op::SET_AUTO_ASSIGN_PROPS, false, setAutoAssign},
        {DCMD, op::SET_AUTO_ASSIGN_PROPS_DEFAULT, false, autoAssignOnce},
        {DCMD, op::ASSIGN_SPARE_DRIVE, false, assignSpare},
        {DCMD, op::REMOVE_SPARE_DRIVE, false, removeSpare},
        {DCMD, op::GET_CONFIG_SPAN_LIST, false, spanList},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
