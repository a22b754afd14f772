// Logical-drive commands of the older libraries: the list, information and
// progress, settings, consistency check, initialization, reconstruction,
// deletion, locate, pinned cache, SSD caching and erase.

#include <algorithm>
#include <cstring>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/qx/Parameters.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

std::uint32_t ldList(const Request& r, Bytes& record)
{
    record = buildLdList(*r.controller, r.overclaim);
    return 0;
}

const VirtualDrive* target(const Request& r)
{
    return r.word(0) > 255 ? nullptr : r.controller->virtualDrive(std::uint8_t(r.word(0)));
}

std::uint32_t ldInfo(const Request& r, Bytes& record)
{
    const VirtualDrive* v = target(r);
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildLdInfo(*r.controller, *v);
    return 0;
}

std::uint32_t ldProgress(const Request& r, Bytes& record)
{
    const VirtualDrive* v = target(r);
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildLdProgress(*v);
    return 0;
}

std::uint32_t startOp(Simulator& s, Request& r, LdOp op)
{
    return onReferencedLd(r, [&](VirtualDrive& v) -> std::uint32_t {
        if (v.operations.count(op)) return sim_status::OPERATION_RUNNING;
        if (v.state == ld_state::OFFLINE) return sim_status::LD_OFFLINE;
        if (op == LdOp::CC && v.raid == 0) return sim_status::RAID_LEVEL;
        if (op == LdOp::CC && v.state != ld_state::OPTIMAL) return sim_status::LD_NOT_OPTIMAL;
        startOperation(s, *r.controller, v, op);
        return 0;
    });
}

std::uint32_t stopOp(Simulator& s, Request& r, LdOp op)
{
    return onReferencedLd(r, [&](VirtualDrive& v) -> std::uint32_t {
        return stopOperation(s, *r.controller, v, op) ? 0 : sim_status::DEVICE_STATE;
    });
}

std::uint32_t startCC(Simulator& s, Request& r) { return startOp(s, r, LdOp::CC); }
// The check's stop, pause and resume act on a background initialisation
// as well, where no check runs.
LdOp checkOrBackground(const VirtualDrive& v)
{
    return v.operations.count(LdOp::CC) == 0 && v.operations.count(LdOp::BGI) != 0 ? LdOp::BGI : LdOp::CC;
}
std::uint32_t stopCC(Simulator& s, Request& r)
{
    return onReferencedLd(r, [&](VirtualDrive& v) -> std::uint32_t {
        return stopOperation(s, *r.controller, v, checkOrBackground(v)) ? 0 : sim_status::DEVICE_STATE;
    });
}
// Mailbox byte 4: 1 a full initialisation, 0 a fast one.
std::uint32_t startInit(Simulator& s, Request& r)
{
    const std::uint32_t status = startOp(s, r, LdOp::Init);
    if (status == 0)
        if (VirtualDrive* v = r.controller->virtualDrive(r.mailbox[0]))
            v->runningInit = r.mailbox[4] != 0 ? init_kind::FULL : init_kind::FAST;
    return status;
}
std::uint32_t stopInit(Simulator& s, Request& r) { return stopOp(s, r, LdOp::Init); }

// The request follows as data; the mailbox names the logical drive. The
// drives it adds join the drive's one array at once, online: the
// reconstruction writes them from its start, as it does the members. The
// drives it removes leave the array when it completes, and the level
// changes then too; a drive named that is not free to add, or not the
// array's to remove, refuses it whole.
std::uint32_t startReconstruction(Simulator& s, Request& r)
{
    namespace rc = qx_reconstruction;
    if (r.data == nullptr || r.length < rc::SIZE) return sim_status::INVALID_PARAMETER;
    const unsigned char* record = r.data;
    return onReferencedLd(r, [&](VirtualDrive& v) -> std::uint32_t {
        if (v.operations.count(LdOp::Recon)) return sim_status::OPERATION_RUNNING;
        if (v.state == ld_state::OFFLINE) return sim_status::LD_OFFLINE;
        if (v.arrays.size() != 1) return sim_status::RAID_LEVEL;
        Controller& c = *r.controller;
        Array* array = c.array(v.arrays[0]);
        const unsigned operation = unsigned(get(record, rc::operation));
        const unsigned level = unsigned(get(record, rc::newRaidLevel));
        const unsigned count = unsigned(get(record, rc::pdCount));
        if (array == nullptr || operation > 2 || count > rc::pdRefs.count ||
            (level != 0 && level != 1 && level != 5 && level != 6))
            return sim_status::INVALID_PARAMETER;
        std::vector<std::uint16_t> named;
        for (unsigned i = 0; i < count; ++i) {
            const auto id = std::uint16_t(get(record, rc::pdRefs.at(i, rc::pd_ref::deviceId)));
            const Drive* d = c.drive(id);
            if (d == nullptr || d->sequence != get(record, rc::pdRefs.at(i, rc::pd_ref::seqNum)))
                return sim_status::INVALID_PARAMETER;
            const bool member = std::find(array->drives.begin(), array->drives.end(), id) != array->drives.end();
            if (operation == 1 && !member) {
                if (dataFit(c, *d, nullptr, 0) != DataFit::FITS) return sim_status::DEVICE_STATE;
                // A drive added takes data beside each member: of its kind, as large.
                for (std::uint16_t held : array->drives)
                    if (const Drive* m = c.drive(held))
                        if (dataFit(c, *d, m, c.perDriveBlocks(*array)) != DataFit::FITS)
                            return sim_status::INVALID_CONFIGURATION;
            }
            if (operation == 2 && !member) return sim_status::INVALID_PARAMETER;
            if (!member || operation == 2) named.push_back(id);
        }
        if (operation == 1 && named.empty()) return sim_status::INVALID_PARAMETER;
        if (operation == 2 && (named.empty() || named.size() >= array->drives.size()))
            return sim_status::INVALID_PARAMETER;
        if (operation == 1)
            for (std::uint16_t id : named) {
                array->drives.push_back(id);
                if (Drive* d = c.drive(id)) setDriveState(s, c, *d, pd_state::ONLINE, false);
            }
        if (operation == 2) v.removing = named;
        // Without drives to add or remove, a share of the free space grows
        // the drive at its own level.
        v.growPercent = operation == 0 ? unsigned(get(record, rc::percent)) : 0;
        v.reconstructionLevel = v.growPercent != 0 ? -1 : int(level);
        startOperation(s, c, v, LdOp::Recon);
        return 0;
    });
}

std::uint32_t pauseCC(Simulator& s, Request& r)
{
    return onReferencedLd(r, [&](VirtualDrive& v) { return pauseOperation(s, r, v, checkOrBackground(v)); });
}

std::uint32_t deleteLd(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    deleteVirtualDrive(s, *r.controller, std::size_t(v - r.controller->virtualDrives.data()));
    return 0;
}

// --- settings and flags ------------------------------------------------------

// Events the settings commands raise: the drive's properties changed, and
// the set of drives the SSD cache serves changed.
constexpr std::uint32_t LD_PROPERTIES_CHANGED = 54, SSD_CACHE_CHANGED = 443;

std::uint32_t changeLd(Simulator& s, Request& r, void (*change)(VirtualDrive&, const Request&))
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    change(*v, r);
    ldEvent(s, *r.controller, *v, LD_PROPERTIES_CHANGED, event_args::LD, 0, 0, 0,
            "Properties changed on " + vdName(*v));
    return 0;
}

// A change of the drive's SCSI UNMAP setting is taken and applies at the
// next reboot, as the firmware says with its status.
constexpr std::uint32_t REBOOT_REQUIRED = 116;
// The drive is hidden while other drives of its group stay visible. A
// request flagged as part of hiding the whole group (mailbox byte 4) is
// not told so.
constexpr std::uint32_t GROUP_NOT_ALL_HIDDEN = 120;

std::uint32_t modifySettings(Simulator& s, Request& r)
{
    if (r.data == nullptr || r.length < ld_properties::SIZE) return sim_status::INVALID_PARAMETER;
    std::uint32_t status = 0;
    const VirtualDrive* before = referencedLd(r, status);
    if (before == nullptr) return status;
    const bool unmapChanged =
        get(before->properties.data(), qx_ld_config::scsiUnmapEnabled) != get(r.data, qx_ld_config::scsiUnmapEnabled);
    status = changeLd(s, r, [](VirtualDrive& v, const Request& q) {
        std::copy(q.data, q.data + ld_properties::SIZE, v.properties.begin());
        const char* name = reinterpret_cast<const char*>(q.data + ld_properties::name.offset);
        v.name.assign(name, ::strnlen(name, ld_properties::name.width));
    });
    return status == 0 && unmapChanged ? REBOOT_REQUIRED : status;
}
std::uint32_t hide(Simulator& s, Request& r)
{
    std::uint32_t status = changeLd(s, r, [](VirtualDrive& v, const Request&) { v.hidden = true; });
    if (status != 0) return status;
    VirtualDrive* v = referencedLd(r, status);
    const bool othersVisible = std::any_of(r.controller->virtualDrives.begin(), r.controller->virtualDrives.end(),
                                           [&](const VirtualDrive& o) {
                                               return o.targetId != v->targetId && !o.hidden && !o.arrays.empty() &&
                                                      !v->arrays.empty() && o.arrays[0] == v->arrays[0];
                                           });
    return othersVisible && r.mailbox[4] == 0 ? GROUP_NOT_ALL_HIDDEN : 0;
}
std::uint32_t unhide(Simulator& s, Request& r)
{
    return changeLd(s, r, [](VirtualDrive& v, const Request&) { v.hidden = false; });
}
// A change the firmware makes to every logical drive of the named one's
// drive group, as the group's drives move together: each logical drive
// sharing an array with it.
// A change that `whileRestriped` refuses is not made while a
// reconstruction runs on one of them.
std::uint32_t changeGroupOf(Simulator& s, Request& r, void (*change)(VirtualDrive&, const Request&),
                            bool whileRestriped = true)
{
    std::uint32_t status = 0;
    VirtualDrive* named = referencedLd(r, status);
    if (named == nullptr) return status;
    const std::vector<std::uint16_t> arrays = named->arrays;
    const auto inGroup = [&](const VirtualDrive& v) {
        return std::any_of(v.arrays.begin(), v.arrays.end(), [&](std::uint16_t a) {
            return std::find(arrays.begin(), arrays.end(), a) != arrays.end();
        });
    };
    if (!whileRestriped)
        for (const VirtualDrive& v : r.controller->virtualDrives)
            if (inGroup(v) && v.operations.count(LdOp::Recon) != 0) return sim_status::OPERATION_RUNNING;
    for (VirtualDrive& v : r.controller->virtualDrives) {
        if (!inGroup(v)) continue;
        change(v, r);
        ldEvent(s, *r.controller, v, LD_PROPERTIES_CHANGED, event_args::LD, 0, 0, 0,
                "Properties changed on " + vdName(v));
    }
    return 0;
}
std::uint32_t setTransportReady(Simulator& s, Request& r)
{
    // Mailbox byte 4: which dedicated spares go along (0 all, 1 none, 2
    // those of this group alone). A group whose arrays a reconstruction
    // restripes is not readied to be pulled.
    return changeGroupOf(
        s, r,
        [](VirtualDrive& v, const Request& q) {
            v.transportReady = true;
            v.transportSpareMode = q.mailbox[4];
        },
        false);
}
std::uint32_t clearTransportReady(Simulator& s, Request& r)
{
    return changeGroupOf(s, r, [](VirtualDrive& v, const Request&) {
        v.transportReady = false;
        v.transportSpareMode = -1;
    });
}
std::uint32_t disableProtection(Simulator& s, Request& r)
{
    return changeLd(s, r, [](VirtualDrive& v, const Request&) { v.protection = false; });
}
std::uint32_t acknowledge(Simulator&, Request& r)
{
    std::uint32_t status = 0;
    return referencedLd(r, status) == nullptr ? status : 0;
}
// Securing a drive group turns on the security of the drives of the
// logical drive's arrays that can encrypt; the others stay as they are.
std::uint32_t secureDriveGroup(Simulator& s, Request& r)
{
    std::uint32_t status = 0;
    const VirtualDrive* v = referencedLd(r, status);
    if (v == nullptr) return status;
    Controller& c = *r.controller;
    std::vector<Drive*> drives;
    for (std::uint16_t ref : v->arrays)
        if (const Array* a = c.array(ref))
            for (std::uint16_t id : a->drives)
                if (Drive* d = c.drive(id)) drives.push_back(d);
    for (Drive* d : drives) {
        if (d->security != Drive::Security::Capable) continue;
        d->security = Drive::Security::Enabled;
        pdEvent(s, c, *d, event_code::PD_STATE, event_args::PD_STATE, d->state, d->state, 0,
                "Security enabled on " + pdName(*d));
    }
    return 0;
}
// Blocked access: the target id in byte 0 and the sequence number in word 1.
std::uint32_t removeBlockedAccess(Simulator& s, Request& r) { return acknowledge(s, r); }

std::uint32_t locate(Request& r, bool on)
{
    VirtualDrive* v = r.word(0) > 255 ? nullptr : r.controller->virtualDrive(std::uint8_t(r.word(0)));
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    v->locate = on;
    return 0;
}
std::uint32_t startLocate(Simulator&, Request& r) { return locate(r, true); }
std::uint32_t stopLocate(Simulator&, Request& r) { return locate(r, false); }

// Mailbox byte 4 is the erase type (0 to 3, or 0x80 for an erase without
// a pattern), byte 7 asks for the drive to be deleted once erased.
std::uint32_t startErase(Simulator& s, Request& r)
{
    const std::uint8_t type = r.mailbox[4];
    if (type > 3 && type != 0x80) return sim_status::INVALID_PARAMETER;
    const std::uint32_t status = startOp(s, r, LdOp::Erase);
    std::uint32_t found = 0;
    if (status == 0)
        if (VirtualDrive* v = referencedLd(r, found)) v->deleteWhenErased = type != 0x80 && r.mailbox[7] != 0;
    return status;
}
std::uint32_t stopErase(Simulator& s, Request& r)
{
    // A stopped erase leaves the drive.
    std::uint32_t found = 0;
    if (VirtualDrive* v = referencedLd(r, found)) v->deleteWhenErased = false;
    return stopOp(s, r, LdOp::Erase);
}

// Formatting names no drive: the controller formats its logical drives.
std::uint32_t formatLds(Simulator&, Request& r)
{
    return r.controller->virtualDrives.empty() ? sim_status::NO_SUCH_DEVICE : 0;
}

// Target 255 discards the cache of every logical drive.
std::uint32_t discardPinned(Simulator&, Request& r)
{
    if (r.mailbox[0] != 255) return r.controller->virtualDrive(r.mailbox[0]) == nullptr ? sim_status::INVALID_PARAMETER : 0;
    if (!r.controller->pinnedCache) return sim_status::DEVICE_STATE;
    r.controller->pinnedCache = false;
    return 0;
}

std::uint32_t ldProperties(const Request& r, Bytes& record)
{
    const VirtualDrive* v = target(r);
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    record.assign(ld_properties::SIZE, 0);
    std::copy(v->properties.begin() + ld_properties::AFTER_REFERENCE, v->properties.end(),
              record.begin() + ld_properties::AFTER_REFERENCE);
    put(record.data(), ld_properties::targetId, v->targetId);
    put(record.data(), ld_properties::sequenceNumber, v->sequence);
    std::memset(record.data() + ld_properties::name.offset, 0, ld_properties::name.width);
    std::memcpy(record.data() + ld_properties::name.offset, v->name.data(),
                std::min<std::size_t>(v->name.size(), ld_properties::name.width));
    return 0;
}

// --- target-id lists -----------------------------------------------------------

Bytes targetIdList(const Controller& c, bool (*chosen)(const VirtualDrive&))
{
    namespace list = qx_ld_targetid_list;
    Bytes record(list::TARGET_IDS_OFFSET, 0);
    for (const VirtualDrive& v : c.virtualDrives)
        if (chosen(v)) record.push_back(v.targetId);
    put(record.data(), list::totalSize, record.size());
    put(record.data(), list::count, record.size() - list::TARGET_IDS_OFFSET);
    return record;
}
std::uint32_t queryList(const Request& r, Bytes& record)
{
    record = targetIdList(*r.controller, [](const VirtualDrive&) { return true; });
    return 0;
}
std::uint32_t ssdCachedList(const Request& r, Bytes& record)
{
    record = targetIdList(*r.controller, [](const VirtualDrive& v) { return v.ssdCached; });
    return 0;
}
std::uint32_t setSsdCached(Simulator& s, Request& r)
{
    namespace list = qx_ld_targetid_list;
    if (r.data == nullptr || r.length < list::TARGET_IDS_OFFSET) return sim_status::INVALID_PARAMETER;
    const std::uint32_t count = std::uint32_t(get(r.data, list::count));
    if (get(r.data, list::totalSize) != r.length || count > r.length - list::TARGET_IDS_OFFSET)
        return sim_status::INVALID_PARAMETER;
    Controller& c = *r.controller;
    for (std::uint32_t i = 0; i < count; ++i)
        if (c.virtualDrive(r.data[list::TARGET_IDS_OFFSET + i]) == nullptr) return sim_status::INVALID_PARAMETER;
    // The firmware tells the change of each drive the cache now serves or
    // no longer serves, by the drive.
    for (VirtualDrive& v : c.virtualDrives) {
        const bool cached = std::find(r.data + list::TARGET_IDS_OFFSET, r.data + list::TARGET_IDS_OFFSET + count,
                                      v.targetId) != r.data + list::TARGET_IDS_OFFSET + count;
        if (cached == v.ssdCached) continue;
        v.ssdCached = cached;
        ldEvent(s, c, v, SSD_CACHE_CHANGED, event_args::LD, 0, 0, 0, "SSD cache of " + vdName(v) + " changed");
    }
    return 0;
}

// The drives of a logical drive (3/11), target id at packet byte 10.
std::uint32_t drivesOfLd(const Request& r, Bytes& record)
{
    const VirtualDrive* v = r.controller->virtualDrive(std::uint8_t(get(r.packet, vx_packet::byte10)));
    if (v == nullptr) return sim_status::INVALID_PARAMETER;
    record.assign(qx_pds_in_ld::SIZE, 0);
    std::uint32_t n = 0;
    for (std::uint16_t ref : v->arrays)
        if (const Array* a = r.controller->array(ref))
            for (std::uint16_t id : a->drives)
                if (n < qx_pds_in_ld::deviceIds.count)
                    put(record.data(), qx_pds_in_ld::deviceIds.at(n++, u16(0, "id")), id);
    for (std::uint32_t k = n; k < qx_pds_in_ld::deviceIds.count; ++k)
        put(record.data(), qx_pds_in_ld::deviceIds.at(k, u16(0, "id")), qx_pds_in_ld::EMPTY);
    put(record.data(), qx_pds_in_ld::count, n);
    return 0;
}

// Where the partition tables of the logical drives are: every drive, or
// the one at packet byte 17 when byte 16 is 1. A drive's selector is its
// target id.
std::uint32_t ldDistribution(const Request& r, Bytes& record)
{
    namespace dist = qx_ld_distribution;
    record.assign(dist::SIZE, 0);
    const bool one = get(r.packet, vx_packet::byte16) == 1;
    const auto wanted = std::uint8_t(get(r.packet, vx_packet::byte17));
    std::uint32_t n = 0;
    for (const VirtualDrive& v : r.controller->virtualDrives) {
        if ((one && v.targetId != wanted) || n >= dist::entries.count) continue;
        put(record.data(), dist::entries.at(n, dist::entry::targetId), v.targetId);
        put(record.data(), dist::entries.at(n, dist::entry::selector), v.targetId);
        ++n;
    }
    put(record.data(), dist::count, n);
    return 0;
}

// A logical drive's partition table: partitions wherever its disk label
// has a partition table. The command is the library's own, so the packet
// names the controller.
std::uint32_t partitionInfo(Simulator& s, Request& r)
{
    Controller* c = s.model().find(r.library, std::uint32_t(get(r.packet, vx_packet::controllerId)));
    const VirtualDrive* v = c == nullptr ? nullptr : c->virtualDrive(std::uint8_t(get(r.packet, vx_packet::byte17)));
    if (v == nullptr || r.data == nullptr) return sim_status::INVALID_PARAMETER;
    Bytes record(qx_partition_info::SIZE, 0);
    put(record.data(), qx_partition_info::partitions, v->label.empty() ? 0 : 1);
    std::memcpy(r.data, record.data(), std::min<std::size_t>(r.length, record.size()));
    return 0;
}

}  // namespace

const std::vector<CommandRow>& logicalDriveCommands()
{
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_LD_LIST, ldList).as(lib::CTRL_LD_LIST),
        read(GET_LD_QUERY_LIST, queryList).varies(),
        read(LD_CATALOGUED_0102),
        read(GET_LD_INFO, ldInfo).as(lib::LD_INFO, param::ldTargetAt10).varies(),
        read(LD_CATALOGUED_0202),
        read(GET_LD_PROPS, ldProperties),
        writeData(MODIFY_LD_SETTINGS, modifySettings).as(lib::LD_PROPS, param::ldRef),
        write(REMOVE_BLOCKED_ACCESS, removeBlockedAccess),
        write(SET_LD_HIDDEN, hide),
        write(CLEAR_LD_HIDDEN, unhide),
        write(SET_LD_TRANSPORT_READY, setTransportReady),
        write(CLEAR_LD_TRANSPORT_READY, clearTransportReady),
        write(START_LD_CONSISTENCY_CHECK, startCC).as(lib::LD_CC_START, param::ldRef),
        write(STOP_LD_CONSISTENCY_CHECK, stopCC).as(lib::LD_CC_STOP, param::ldRef),
        write(START_LD_INIT, startInit).as(lib::LD_INIT_START, param::initType),
        write(STOP_LD_INIT, stopInit).as(lib::LD_INIT_STOP, param::ldRef),
        writeData(START_LD_RECONSTRUCTION, startReconstruction),
        read(LD_CATALOGUED_0702),
        read(GET_LD_PROGRESS, ldProgress).as(lib::LD_PROGRESS, param::deviceAt8),
        write(DELETE_LD, deleteLd).as(lib::LD_DELETE, param::ldRef),
        write(START_LD_LOCATE, startLocate).as(lib::LD_LOCATE_START, param::ldLocate),
        write(STOP_LD_LOCATE, stopLocate).as(lib::LD_LOCATE_STOP, param::ldTargetAt10),
        read(LD_CATALOGUED_0B00),
        read(LD_CATALOGUED_0B01),
        write(SECURE_DRIVE_GROUP, secureDriveGroup),
        read(GET_PINNED_CACHE_LIST),
        write(DISCARD_PINNED_CACHE, discardPinned),
        read(LD_CATALOGUED_0E01),
        read(LD_CATALOGUED_0E02),
        read(LD_CATALOGUED_0F08),
        read(LD_CATALOGUED_0F09),
        read(LD_CATALOGUED_0F0A),
        read(LD_CATALOGUED_0F0B),
        read(LD_CATALOGUED_0F0C),
        read(LD_CATALOGUED_0F0E),
        writeData(SET_SSCD_LDS, setSsdCached),
        read(GET_SSCD_LDS, ssdCachedList).varies(),
        read(LD_CATALOGUED_1003),
        write(PAUSE_RESUME_LD_CONSISTENCY_CHECK, pauseCC),
        write(START_LD_ERASE, startErase),
        write(STOP_LD_ERASE, stopErase),
        write(DISABLE_LD_PROTECTION, disableProtection),
        read(LD_CATALOGUED_1501),
        read(GET_LD_ALL_VF_MAP),
        libraryRead(lib::LD_PDS, drivesOfLd),
        libraryWrite(lib::FORMAT_LD, formatLds),
        libraryRead(lib::CTRL_LD_DISTRIBUTION, ldDistribution),
        libraryReadBy(lib::PARTITION_INFO, partitionInfo).wide(),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
