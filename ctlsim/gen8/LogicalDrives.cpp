// The logical-drive commands of the simulated Gen8 library: the
// information with its span and drive lists, properties, progress of the
// running operations, allowed operations, expansion, and the operations
// named by a logical drive's reference (delete, consistency check,
// initialisation, background-initialisation stop, erase, securing,
// suspend and resume), locate by target id and the pinned-cache
// discard. Operations run on the model's ticker, which raises their Gen8
// events. A drive's properties are kept as they were last written; what
// the firmware allows on a drive follows its state and running operations.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "ctlsim/Patches.h"
#include "ctlsim/Changes.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "ctlsim/gen8/LogicalDriveRecords.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

// Data begins at this descriptor for replies and for client records alike. Further records take
// the following indexes, so the six answers of info fill descriptors 2 to 7.
constexpr std::uint32_t FIRST_REPLY = 2;
// Counts the 8-byte header too. A drive keeps only the 32 bytes after it, so an offset in the
// record is 8 more than the same offset in the kept copy.
constexpr std::uint16_t PROPERTIES_SIZE = 40;
constexpr std::uint16_t PROGRESS_SIZE = 24;
constexpr std::uint16_t SPAN_SIZE = 8;
constexpr std::uint16_t MEMBER_SIZE = 24;
constexpr std::uint32_t SIZED_RECORD = 244;  // reported size; the record with its header is 256 bytes
constexpr std::uint8_t DEFAULT_CACHE_POLICY = 5;  // read-ahead, write-back, direct I/O
constexpr std::uint8_t RAID_MIRROR_OVER_ALL = 17;
constexpr std::uint32_t EVT_LD_PROPERTIES = 305, EVT_LD_DELETED = 349, EVT_LD_SECURED = 473, EVT_LD_SUSPENDED = 517,
                        EVT_LD_RESUMED = 518;

// The header comes from regularRecord and the body from writeLdProperties, whose copy of a kept
// record starts at byte 8 and so leaves the header standing.
Bytes properties(const Controller& c, const VirtualDrive& v)
{
    Bytes record = regularRecord(PROPERTIES_SIZE);
    writeLdProperties(record.data(), c, v);
    return record;
}

// Which properties a client may change: the name, the cache and
// power-saving policies, background initialisation and both unmap kinds.
Bytes modifiableProperties()
{
    Bytes record = regularRecord(PROPERTIES_SIZE);
    // The record is a mask here, not values: one nonzero byte at the start of the name stands for
    // the whole name.
    put(record.data(), u8(qx8_ld_properties::name.offset, "name[0]"), 1);
    put(record.data(), qx8_ld_properties::cachePolicy, 0xFF);
    put(record.data(), qx8_ld_properties::diskCachePolicy, 0xFF);
    put(record.data(), qx8_ld_properties::powerSavingPolicy, 0xFF);
    put(record.data(), qx8_ld_properties::unmapEnabled, 1);
    put(record.data(), qx8_ld_properties::wsUnmapEnabled, 1);
    return record;
}

// Looks through the controller's own arrays before the foreign ones, so an own array wins where
// both hold the reference. Returns null when neither does, which callers must expect.
const Array* arrayOf(const Controller& c, std::uint16_t ref)
{
    for (const Array& a : c.arrays)
        if (a.ref == ref) return &a;
    for (const ForeignConfig& f : c.foreign)
        for (const Array& a : f.arrays)
            if (a.ref == ref) return &a;
    return nullptr;
}

// The drives whose properties were written: they read what the model keeps.
std::map<const Controller*, std::set<std::uint16_t>>& written() { return sideState<std::set<std::uint16_t>>(); }

// Decides by address, not by target id, since a foreign drive may carry the same id as one of the
// controller's own. The reference must therefore be to the element in the vector: a copy of a
// native drive counts as foreign.
bool isNative(const Controller& c, const VirtualDrive& v)
{
    return &v >= c.virtualDrives.data() && &v < c.virtualDrives.data() + c.virtualDrives.size();
}

// Runs `act` on the drive whose full reference matches. `act` answers with a firmware status, 0
// meaning success. The handler itself returns 0 either way, because refuse puts the failure into
// the request's packet.
template <class Act>
std::uint32_t onLd(Gen8Request& r, std::uint32_t reference, Act act)
{
    VirtualDrive* v = ldByReference(*r.controller, reference);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    // deleteLd erases the drive inside `act`, so `v` must not be used after this call.
    const std::uint16_t status = act(*v);
    return status == 0 ? 0 : refuse(r, status);
}

// Finds the drive by the 16-bit target id at frame byte 16. The commands that go through onLd with
// the frame read a 32-bit reference at the same place instead.
VirtualDrive* named(Gen8Request& r) { return ldById(*r.controller, frameWord(r, 16)); }

// Returns a status rather than refusing by itself, so that the callers can hand it on to onLd.
// Nothing on the drive changes unless 0 is returned.
std::uint16_t startOp(Simulator& s, Controller& c, VirtualDrive& v, LdOp op)
{
    // The operations are keyed by kind, so a second start of a running kind is refused instead of
    // resetting its progress.
    if (v.operations.count(op) || v.state == ld_state::OFFLINE) return fw::WRONG_STATE;
    // A consistency check compares redundant data, which RAID 0 has none of, and needs the drive
    // optimal.
    if (op == LdOp::CC && (v.state != ld_state::OPTIMAL || v.raid == 0)) return fw::WRONG_STATE;
    startOperation(s, c, v, op);
    return 0;
}

// The operation is a template argument, so each instantiation is a plain function with the
// signature that the command table takes.
template <LdOp Op>
std::uint32_t start(Simulator& s, Gen8Request& r)
{
    return onLd(r, frameLong(r, 16), [&](VirtualDrive& v) { return startOp(s, *r.controller, v, Op); });
}
// Byte 20: 1 a full initialisation, 0 a fast one.
std::uint32_t startInit(Simulator& s, Gen8Request& r)
{
    return onLd(r, frameLong(r, 16), [&](VirtualDrive& v) -> std::uint16_t {
        const std::uint16_t status = startOp(s, *r.controller, v, LdOp::Init);
        // The kind is recorded only once the start has succeeded. A refused request thus leaves
        // the kind of an initialisation already running as it was.
        if (status == 0) v.runningInit = frameByte(r, 20) != 0 ? init_kind::FULL : init_kind::FAST;
        return status;
    });
}
template <LdOp Op>
std::uint32_t stop(Simulator& s, Gen8Request& r)
{
    return onLd(r, frameLong(r, 16), [&](VirtualDrive& v) -> std::uint16_t {
        // operationNotRunning fills in the extended status and the target id, then returns the
        // main status, which onLd sets once more.
        return stopOperation(s, *r.controller, v, Op) ? 0 : operationNotRunning(r, v);
    });
}

// A record of `size` bytes in descriptor 2 naming the logical drive by
// reference at byte 8.
template <LdOp Op, std::uint32_t Size>
std::uint32_t startByRecord(Simulator& s, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    // The length is checked before the reference is read at byte 8. For an erase the record must
    // have at least 24 bytes.
    if (record == nullptr || length < Size) return refuse(r, fw::INVALID_PARAMETER);
    return onLd(r, std::uint32_t(get(record, u32(8, "ref"))),
                [&](VirtualDrive& v) { return startOp(s, *r.controller, v, Op); });
}

// An expansion grows the drive at once, then runs for its progress: added
// drives (each once, each one that may take data beside the group's
// members) join the drive's group, or the drive takes its share of the
// group's free space.
std::uint32_t startExpansion(Simulator& s, Gen8Request& r)
{
    namespace oce = qx8_ld_oce_params;
    Controller& c = *r.controller;
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    if (record == nullptr || length < oce::SIZE) return refuse(r, fw::INVALID_PARAMETER);
    VirtualDrive* v = ldByReference(c, std::uint32_t(get(record, oce::ldRef)));
    // Only a drive on exactly one array can grow; a spanned drive is refused as a bad parameter,
    // not as a wrong state.
    if (v == nullptr || v->arrays.size() != 1) return refuse(r, fw::INVALID_PARAMETER);
    Array* group = nullptr;
    // Only the controller's own arrays are searched, since the group found here is modified below.
    for (Array& a : c.arrays)
        if (a.ref == v->arrays[0]) group = &a;
    // An array grows by one expansion at a time.
    if (group == nullptr || !v->operations.empty() || arrayReconstructing(c, group->ref)) return refuse(r, fw::WRONG_STATE);
    // The value 1 chooses growth by added drives; with any other value the drive grows into free
    // space and the second descriptor is not read.
    if (get(record, oce::addDrives) == 1) {
        std::uint32_t listLength = 0;
        const unsigned char* list = bufferOf(r, FIRST_REPLY + 1, &listLength);
        const std::uint16_t count = list ? std::uint16_t(get(list, vx8_array_header::count)) : 0;
        // The list must hold its header and 4 bytes for each entry, so a count of 3 needs 12 bytes
        // after the header. The test comes before any entry is read.
        if (list == nullptr || count == 0 || vx8_array_header::SIZE + 4u * count > listLength)
            return refuse(r, fw::INVALID_PARAMETER);
        std::vector<Drive*> added;
        for (std::uint16_t i = 0; i < count; ++i) {
            const unsigned char* entry = list + vx8_array_header::SIZE + 4 * i;
            // The entry's device id field is looked up as a persistent id, while the group's
            // member list below holds the model's own deviceId.
            Drive* d = driveById(c, std::uint16_t(get(entry, qx8_pd_ref::deviceId)));
            if (d == nullptr || std::find(added.begin(), added.end(), d) != added.end())
                return refuse(r, fw::INVALID_PARAMETER);
            // Each candidate is measured against the group as it stands, before any of the new
            // drives has joined. refuseUnfit has already written the status, so the handler just
            // returns.
            const Fit fit = fitBeside(c, *d, group);
            if (fit.why != Unfit::NONE) {
                refuseUnfit(r, *d, fit);
                return 0;
            }
            added.push_back(d);
        }
        // Joining waits until the whole list has passed. If the third drive is unfit, the first
        // two have not been touched and the group is unchanged.
        for (Drive* d : added) {
            group->drives.push_back(d->deviceId);
            d->state = pd_state::ONLINE;
        }
    } else {
        // Zero in `smallest` means that no member has been found yet. The smallest member bounds
        // what the array can take from each drive.
        std::uint64_t smallest = 0, used = 0;
        for (std::uint16_t id : group->drives)
            if (const Drive* d = c.drive(id)) smallest = smallest == 0 ? d->blocks : std::min(smallest, d->blocks);
        // Sums what every logical drive on this group uses per drive, the expanding one included.
        for (const VirtualDrive& o : c.virtualDrives)
            for (std::uint16_t ref : o.arrays)
                if (ref == group->ref) used += o.blocksPerDrive;
        // The comparison keeps the unsigned subtraction from wrapping when the group is already
        // full.
        const std::uint64_t free = smallest > used ? smallest - used : 0;
        // With members of 1000 and 800 blocks and 300 used, 500 are free; at 50 percent the drive
        // gains 250 blocks on each member.
        v->blocksPerDrive += free * get(record, oce::percent) / 100;
    }
    // The size or the membership is already final here. The operation supplies the running
    // progress, and while it lasts the idle check above refuses another expansion of this drive.
    startOperation(s, c, *v, LdOp::Recon);
    return 0;
}

// Answers with six records whose meaning lies in their order: information, properties, parameters,
// spans, member drives and a sized record.
std::uint32_t info(Simulator&, Gen8Request& r)
{
    Controller& c = *r.controller;
    const VirtualDrive* v = named(r);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    Bytes first(qx8_ld_info::SIZE, 0);
    // The first word holds the reference in this reply. writeLdInfo leaves that word to its
    // caller, and its patches are applied afterwards.
    put(first.data(), qx8_ld_info::reference, gen8Reference(*v));
    writeLdInfo(first.data(), c, *v);
    Bytes parameters = regularRecord(qx8_ld_parameters::SIZE);
    writeLdParameters(parameters.data(), c, *v);
    Bytes spans = arrayList(c, op::GET_LD_INFO, std::uint16_t(v->arrays.size()), SPAN_SIZE);
    std::vector<std::uint16_t> members;
    for (std::size_t i = 0; i < v->arrays.size(); ++i) {
        const Array* a = c.array(v->arrays[i]);
        // An array that is not found leaves its zeroed element in place, so the later spans keep
        // their positions. Its drives are missing from the member list.
        if (a == nullptr) continue;
        put(element(spans, SPAN_SIZE, std::uint16_t(i)), u32(0, "arrayRef"), gen8Reference(*a));
        for (std::uint16_t id : a->drives)
            if (const Drive* d = c.drive(id)) members.push_back(d->persistentId);
    }
    // Opcode 0 is passed so that padding requested for GET_LD_INFO lengthens the span list and not
    // this one.
    Bytes drives = arrayList(c, 0, std::uint16_t(members.size()), MEMBER_SIZE);
    for (std::size_t i = 0; i < members.size(); ++i)
        put(element(drives, MEMBER_SIZE, std::uint16_t(i)), u16(0, "pid"), members[i]);
    Bytes sized = regularRecord(256);
    // regularRecord has written 256 as the size, so the reported size has to be put over it.
    put(sized.data(), vx8_array_header::recordSize, SIZED_RECORD);
    const Bytes answers[] = {first, properties(c, *v), parameters, spans, drives, sized};
    for (std::uint32_t i = 0; i < 6; ++i) reply(r, FIRST_REPLY + i, answers[i]);
    return 0;
}

std::uint32_t readProperties(Simulator&, Gen8Request& r)
{
    const VirtualDrive* v = named(r);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    const Bytes current = properties(*r.controller, *v);
    // The second record names what the drive supports; this controller's
    // drives support what may be changed.
    Bytes modifiable = modifiableProperties();
    // The mask has its own patch name, apart from the current values. Patching before the answers
    // are gathered makes the second and third records agree.
    applyPatches(modifiable.data(), modifiable.size(), v->patches, record_name::GEN8_LD_PROPERTIES_MODIFIABLE);
    const Bytes answers[] = {current, modifiable, modifiable};
    // Answers only as many records as the request has descriptors for: with four descriptors,
    // indexes 2 and 3 are filled and the third record is left out.
    for (std::uint32_t i = 0; i < 3 && FIRST_REPLY + i < r.buffers; ++i) reply(r, FIRST_REPLY + i, answers[i]);
    return 0;
}

std::uint32_t writeProperties(Simulator& s, Gen8Request& r)
{
    VirtualDrive* v = named(r);
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    // keepLdProperties copies up to byte 39 of the record without knowing its length, so a short
    // buffer has to be refused here.
    if (v == nullptr || record == nullptr || length < PROPERTIES_SIZE) return refuse(r, fw::INVALID_PARAMETER);
    keepLdProperties(*r.controller, *v, record);
    logicalDriveEvent(s, *r.controller, EVT_LD_PROPERTIES, v->targetId, vdName(*v) + " properties changed");
    return 0;
}

// With `only` null it covers all native drives, otherwise just that one, matched by address. A
// drive with two running operations yields two elements.
Bytes progressList(const Controller& c, std::uint32_t opcode, const VirtualDrive* only)
{
    // The elements are counted in a first pass because the list is allocated at its full size.
    // Both passes must select the same drives, or `i` would run past the end.
    std::uint16_t n = 0;
    for (const VirtualDrive& v : c.virtualDrives)
        if (only == nullptr || &v == only) n += std::uint16_t(v.operations.size());
    Bytes list = arrayList(c, opcode, n, PROGRESS_SIZE);
    std::uint16_t i = 0;
    for (const VirtualDrive& v : c.virtualDrives) {
        if (only != nullptr && &v != only) continue;
        for (const auto& running : v.operations) {
            // The places the cache's progress write-through keeps, in every element.
            unsigned char* e = element(list, PROGRESS_SIZE, i++) - vx8_array_header::SIZE;
            // `e` points one header length before the element, so the offsets here count as if a
            // header stood in front of each element.
            put(e, u16(8, "targetId"), v.targetId);
            // The wire value is the enumerator plus one, so the first kind reads as 1 and not as
            // 0.
            put(e, vx8_ld_progress::operation, static_cast<unsigned>(running.first) + 1);
            // Bit 0 is set for each listed operation and bit 2 is added while it is paused, so the
            // field reads 1 when running and 5 when paused.
            put(e, vx8_ld_progress::lowFlags, running.second.paused ? 4 | 1 : 1);
            put(e, vx8_ld_progress::progress, running.second.progress);
            put(e, vx8_ld_progress::elapsed, running.second.elapsed);
        }
    }
    return list;
}

// A drive with nothing running is answered with a list of count 0, unless padded, and not with a
// refusal.
std::uint32_t progressOne(Simulator&, Gen8Request& r)
{
    const VirtualDrive* v = named(r);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    reply(r, FIRST_REPLY, progressList(*r.controller, op::GET_LD_PROGRESS, v));
    return 0;
}

std::uint32_t progressAll(Simulator&, Gen8Request& r)
{
    reply(r, FIRST_REPLY, progressList(*r.controller, op::GET_LD_PROGRESS_ARRAY, nullptr));
    return 0;
}

// A logical drive not yet secured whose drives can all hold a key.
bool securable(const Controller& c, const VirtualDrive& v)
{
    if (v.secured) return false;
    for (std::uint16_t ref : v.arrays)
        if (const Array* a = arrayOf(c, ref))
            for (std::uint16_t id : a->drives)
                for (const Drive& d : c.drives)
                    if (d.deviceId == id && d.security == Drive::Security::None) return false;
    // Arrays and members that are not found are passed over, so only a drive known to lack
    // security support stands in the way.
    return true;
}

// The answers are worked out from the drive's state at each request, and should be kept in step
// with the checks in the handlers that start, stop and secure.
std::uint32_t allowedOps(Simulator&, Gen8Request& r)
{
    namespace a = qx8_ld_allowed_ops;
    const VirtualDrive* v = named(r);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    const bool idle = v->operations.empty();
    const bool online = v->state != ld_state::OFFLINE;
    auto running = [&](LdOp op) { return v->operations.count(op) != 0; };
    // The `running` test has to come first, as `at` throws for an operation that is not in the
    // map.
    auto paused = [&](LdOp op) { return running(op) && v->operations.at(op).paused; };
    Bytes record = regularRecord(a::SIZE);
    unsigned char* p = record.data();
    put(p, a::ldRef, gen8Reference(*v));
    put(p, a::startFastInit, idle && online);
    put(p, a::startFullInit, idle && online);
    put(p, a::stopInit, running(LdOp::Init));
    // Suspend and resume exclude each other: a running initialisation offers suspend, a paused one
    // offers resume, and with none running both are 0.
    put(p, a::suspendFullInit, running(LdOp::Init) && !paused(LdOp::Init));
    put(p, a::resumeFullInit, paused(LdOp::Init));
    put(p, a::startCC, idle && v->state == ld_state::OPTIMAL && v->raid != 0);
    put(p, a::stopCC, running(LdOp::CC));
    put(p, a::suspendCC, running(LdOp::CC) && !paused(LdOp::CC));
    put(p, a::resumeCC, paused(LdOp::CC));
    put(p, a::deleteLd, idle);
    put(p, a::startErase, idle && online);
    put(p, a::stopErase, running(LdOp::Erase));
    // Either unmap kind may be switched on while it is off.
    unsigned char props[PROPERTIES_SIZE] = {};
    // Reads through the same function as the properties command, so a value written by a client
    // shows here at once.
    writeLdProperties(props, *r.controller, *v);
    put(p, a::enableUnmap, get(props, qx8_ld_properties::unmapEnabled) == 0);
    put(p, a::enableWsUnmap, get(props, qx8_ld_properties::wsUnmapEnabled) == 0);
    put(p, a::locate, 1);
    put(p, a::secure, securable(*r.controller, *v));
    const bool growable =
        idle && v->state == ld_state::OPTIMAL && v->arrays.size() == 1 && !arrayReconstructing(*r.controller, v->arrays[0]);
    // Both ways of growing are offered under one condition, which follows the checks of
    // startExpansion: an idle drive on a single array that is not being rebuilt by another
    // expansion.
    put(p, a::startOceFreeSpace, growable);
    put(p, a::startOceAddDrives, growable);
    put(p, a::stopBGI, running(LdOp::BGI));
    put(p, a::suspendBGI, running(LdOp::BGI) && !paused(LdOp::BGI));
    put(p, a::resumeBGI, paused(LdOp::BGI));
    // Patches come last, so they override what was computed from the state.
    applyPatches(record.data(), record.size(), v->patches, record_name::GEN8_LD_ALLOWED_OPS);
    reply(r, FIRST_REPLY, record);
    return 0;
}

// The drives a running expansion adds, one entry each, beginning with the
// drive's persistent id.
std::uint32_t expansionInfo(Simulator&, Gen8Request& r)
{
    const VirtualDrive* v = named(r);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    constexpr std::uint16_t ENTRY_SIZE = 12;
    std::vector<std::uint16_t> adding;
    // Without a running expansion the list is empty, and the request still succeeds.
    if (v->operations.count(LdOp::Recon) != 0)
        for (std::uint16_t id : v->adding)
            if (const Drive* d = r.controller->drive(id)) adding.push_back(d->persistentId);
    Bytes list = arrayList(*r.controller, op::GET_LD_OCE_INFO, std::uint16_t(adding.size()), ENTRY_SIZE);
    for (std::size_t i = 0; i < adding.size(); ++i)
        put(element(list, ENTRY_SIZE, std::uint16_t(i)), u16(0, "pid"), adding[i]);
    // The first record carries nothing beyond its header; the entries are in the list of the next
    // descriptor.
    reply(r, FIRST_REPLY, regularRecord(16));
    reply(r, FIRST_REPLY + 1, list);
    return 0;
}

// Every drive offers the simple, normal and thorough erases, the normal
// one also without interruption, and the secure one.
std::uint32_t eraseInfo(Simulator&, Gen8Request& r)
{
    namespace e = qx8_ld_erase_info;
    if (named(r) == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    struct Kind {
        std::uint8_t type, option1, uninterrupted;
    };
    // Each row becomes one element, and both the count and the loop take their length from this
    // table. Type 1 has two rows that differ only in the last flag.
    const Kind KINDS[] = {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {32, 0, 1}};
    Bytes list = arrayList(e::ENTRY_SIZE, std::uint16_t(sizeof KINDS / sizeof KINDS[0]));
    for (std::uint16_t i = 0; i < sizeof KINDS / sizeof KINDS[0]; ++i) {
        unsigned char* entry = element(list, e::ENTRY_SIZE, i);
        put(entry, e::eraseType, KINDS[i].type);
        put(entry, e::eraseOption1, KINDS[i].option1);
        put(entry, e::isUnInterrupted, KINDS[i].uninterrupted);
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

std::uint32_t deleteLd(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    return onLd(r, frameLong(r, 16), [&](VirtualDrive& v) -> std::uint16_t {
        // A drive with any operation, even a paused one, cannot be deleted, which matches the
        // deleteLd flag of allowedOps.
        if (!v.operations.empty()) return fw::WRONG_STATE;
        // The target id and the name are copied because the event is raised after the erase, when
        // `v` no longer refers to this drive.
        const std::uint8_t target = v.targetId;
        const std::string name = vdName(v);
        // What is kept under the target id must go while `v` is still valid; otherwise a later
        // drive with this id would find it.
        forgetLdProperties(c, v);
        leaveFunctions(c, target);
        // The position comes from the element's address. The erase moves the later drives down, so
        // pointers to them or to this one no longer hold.
        c.virtualDrives.erase(c.virtualDrives.begin() + (&v - c.virtualDrives.data()));
        logicalDriveEvent(s, c, EVT_LD_DELETED, target, "Deleted " + name);
        // An array goes with its last logical drive.
        releaseUnusedArrays(s, c);
        return 0;
    });
}

std::uint32_t locate(Gen8Request& r, bool on)
{
    VirtualDrive* v = named(r);
    if (v == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    // Only sets the flag: no state is checked and no event is raised, and repeating the request
    // changes nothing.
    v->locate = on;
    return 0;
}
std::uint32_t startLocate(Simulator&, Gen8Request& r) { return locate(r, true); }
std::uint32_t stopLocate(Simulator&, Gen8Request& r) { return locate(r, false); }

std::uint32_t secure(Simulator& s, Gen8Request& r)
{
    return onLd(r, frameLong(r, 16), [&](VirtualDrive& v) -> std::uint16_t {
        // What its allowed operations refuse, the firmware refuses too.
        if (!securable(*r.controller, v)) return fw::WRONG_STATE;
        // From here on securable is false, so a second request is refused, and the parameters
        // record reads encryption type 1.
        v.secured = true;
        logicalDriveEvent(s, *r.controller, EVT_LD_SECURED, v.targetId, vdName(v) + " secured");
        return 0;
    });
}

std::uint32_t suspendResume(Simulator& s, Gen8Request& r, bool suspend)
{
    return onLd(r, frameLong(r, 16), [&](VirtualDrive& v) -> std::uint16_t {
        if (v.operations.empty()) return fw::WRONG_STATE;
        // All of the drive's running operations are paused or resumed together. Suspending a drive
        // that is already suspended succeeds and raises the event again.
        for (auto& running : v.operations) running.second.paused = suspend;
        logicalDriveEvent(s, *r.controller, suspend ? EVT_LD_SUSPENDED : EVT_LD_RESUMED, v.targetId,
                    vdName(v) + (suspend ? " operations suspended" : " operations resumed"));
        return 0;
    });
}
std::uint32_t suspend(Simulator& s, Gen8Request& r) { return suspendResume(s, r, true); }
std::uint32_t resume(Simulator& s, Gen8Request& r) { return suspendResume(s, r, false); }

}  // namespace

std::string controlPinnedCache(Controller& c, const std::string& target)
{
    char* end = nullptr;
    const unsigned long id = std::strtoul(target.c_str(), &end, 10);
    // An empty string would parse as 0 and so name drive 0, hence its own test. The range is
    // checked before the cast, since 65536 would otherwise become 0.
    if (target.empty() || *end != '\0' || id > 0xFFFF || ldById(c, std::uint16_t(id)) == nullptr)
        return "error unknown logical drive";
    extrasOf(c).pinnedCache.insert(std::uint16_t(id));
    return "ok";
}

namespace {

// The pinned cache of the listed logical drives (target ids) is dropped.
std::uint32_t discardPinnedCache(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* list = bufferOf(r, FIRST_REPLY, &length);
    if (list == nullptr || length < vx8_array_header::SIZE) return refuse(r, fw::INVALID_PARAMETER);
    const std::uint16_t count = std::uint16_t(get(list, vx8_array_header::count));
    // The count comes from the client, so the length it implies is compared with the buffer before
    // any entry is read.
    if (vx8_array_header::SIZE + 4u * count > length) return refuse(r, fw::INVALID_PARAMETER);
    std::set<std::uint16_t>& pinned = extrasOf(*r.controller).pinnedCache;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The first pass only checks that every drive exists, so one unknown id refuses the
        // request before any cache has been dropped.
        const std::uint16_t target = std::uint16_t(get(list + vx8_array_header::SIZE + 4u * i, u16(0, "targetId")));
        if (ldById(*r.controller, target) == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    }
    // Erasing an id that is not in the set does nothing, so drives without a pinned cache and
    // repeated ids are accepted.
    for (std::uint16_t i = 0; i < count; ++i)
        pinned.erase(std::uint16_t(get(list + vx8_array_header::SIZE + 4u * i, u16(0, "targetId"))));
    return 0;
}

}  // namespace

void keepLdProperties(const Controller& c, VirtualDrive& v, const unsigned char* record)
{
    // The client's header is not kept. Byte 8 of the record becomes byte 0 of the kept copy.
    std::memcpy(v.properties.data(), record + 8, PROPERTIES_SIZE - 8);
    // The last byte of the name is forced to zero, so the kept name ends within its field even if
    // the client filled it. The 8 taken off turns the record offset into one of the kept copy.
    v.properties[qx8_ld_properties::name.end() - 1 - 8] = 0;
    // This mark makes writeLdProperties use the kept bytes; without it the drive would go on
    // reading its defaults.
    written()[&c].insert(v.targetId);
}

// Removes only the mark. The bytes in the drive stay but are not read again until the next write.
void forgetLdProperties(const Controller& c, const VirtualDrive& v) { written()[&c].erase(v.targetId); }

void forgetEarlierHolder(const Controller& c, const VirtualDrive& v)
{
    // These three stores go by target id and not by drive, so they could outlast a drive that went
    // by another way than deleteLd.
    forgetLdProperties(c, v);
    extrasOf(c).pinnedCache.erase(v.targetId);
    leaveFunctions(c, v.targetId);
}

void writeLdProperties(unsigned char* record, const Controller& c, const VirtualDrive& v)
{
    // Uses `find`, so that merely reading the properties does not add an entry for the controller.
    const auto kept = written().find(&c);
    if (isNative(c, v) && kept != written().end() && kept->second.count(v.targetId)) {
        std::memcpy(record + 8, v.properties.data(), PROPERTIES_SIZE - 8);
        return;
    }
    // Never written (or foreign, not this controller's to change): its name and the defaults.
    std::memcpy(record + qx8_ld_properties::name.offset, v.name.data(),
                std::min<std::size_t>(v.name.size(), qx8_ld_properties::NAME_LENGTH));
    // Fields not set here keep the zeros of the caller's buffer, so both unmap kinds read as off
    // by default.
    put(record, qx8_ld_properties::cachePolicy, DEFAULT_CACHE_POLICY);
}

void writeLdInfo(unsigned char* record, const Controller& c, const VirtualDrive& v)
{
    put(record, qx8_ld_info::mapReference, gen8Reference(v));
    put(record, qx8_ld_info::blockSize, 512);
    // The size is taken from the record that buildLdInfo makes, so the two records agree on it.
    put(record, qx8_ld_info::sizeInBlocks, get(buildLdInfo(c, v).data(), qx_ld_info::blocks));
    applyPatches(record, qx8_ld_info::SIZE, v.patches, record_name::GEN8_LD_INFO);
}

void writeLdParameters(unsigned char* record, const Controller& c, const VirtualDrive& v)
{
    namespace p = qx8_ld_parameters;
    const bool spanned = v.arrays.size() > 1;
    std::uint8_t level = primaryRaidLevel(v.raid);
    // A RAID 10 on one drive group is a mirror over all of its drives.
    if (v.raid == 10 && !spanned) level = RAID_MIRROR_OVER_ALL;
    // arrayOf also searches the foreign configurations, so a foreign drive gets its number of
    // drives here as well.
    const Array* first = v.arrays.empty() ? nullptr : arrayOf(c, v.arrays[0]);
    unsigned char props[PROPERTIES_SIZE] = {};
    // The policies in force are read from the properties, so a write by SET_LD_PROPS appears in
    // this record too.
    writeLdProperties(props, c, v);
    put(record, p::targetId, v.targetId);
    put(record, p::state, v.state);
    put(record, p::primaryRaidLevel, level);
    put(record, p::stripeSize, v.stripe);
    // Drives of the configuration follow one another on their arrays unless placed.
    const bool configured = !c.virtualDrives.empty() && &v >= &c.virtualDrives.front() && &v <= &c.virtualDrives.back();
    // A drive placed explicitly, a foreign one or one without arrays reports its stored start. For
    // the others it is derived from the drives sharing the first array. The empty test also guards
    // the access to `arrays[0]`.
    put(record, p::startBlock,
        v.explicitStart || !configured || v.arrays.empty() ? v.startBlock : ldStartOnArray(c.virtualDrives, v, v.arrays[0]));
    put(record, p::numBlocks, v.blocksPerDrive);
    // Counts the drives of the first span only, beside the number of spans: two arrays of four
    // drives read as 4 drives and depth 2.
    put(record, p::numDrives, first ? first->drives.size() : 0);
    put(record, p::spanDepth, v.arrays.size());
    put(record, p::currentCachePolicy, get(props, qx8_ld_properties::cachePolicy));
    put(record, p::currentPowerSavingPolicy, get(props, qx8_ld_properties::powerSavingPolicy));
    put(record, p::consistent, v.raid != 0);
    put(record, p::lastInitType, v.lastInit);
    put(record, p::scsiUnmapEnabled, get(props, qx8_ld_properties::unmapEnabled));
    put(record, p::scsiWsUnmapEnabled, get(props, qx8_ld_properties::wsUnmapEnabled));
    put(record, p::encryptionType, v.secured ? 1 : 0);
    put(record, p::piType, v.piType);
    applyPatches(record, p::SIZE, v.patches, record_name::GEN8_LD_PARAMETERS);
}

// Raises the same event as a write of the properties, for changes that do not come through
// writeProperties.
void ldParametersChanged(Simulator& s, Controller& c, const VirtualDrive& v)
{
    logicalDriveEvent(s, c, EVT_LD_PROPERTIES, v.targetId, vdName(v) + " properties changed");
}

const std::vector<Gen8Row>& logicalDriveCommands()
{
    constexpr std::uint16_t DCMD = lib::DCMD;
    // The table is allocated once and not destroyed, so references to it stay valid even while
    // static objects are torn down at exit.
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_LD_INFO, false, info},
        {DCMD, op::GET_LD_PROPS, false, readProperties},
        {DCMD, op::SET_LD_PROPS, false, writeProperties},
        {DCMD, op::GET_LD_PROGRESS, false, progressOne},
        {DCMD, op::GET_LD_PROGRESS_ARRAY, false, progressAll},
        {DCMD, op::GET_LD_ALLOWED_OPS, false, allowedOps},
        {DCMD, op::GET_LD_OCE_INFO, false, expansionInfo},
        {DCMD, op::START_LD_OCE, false, startExpansion},
        {DCMD, op::DELETE_LD, false, deleteLd},
        {DCMD, op::START_LD_LOCATE, false, startLocate},
        {DCMD, op::STOP_LD_LOCATE, false, stopLocate},
        {DCMD, op::START_LD_CONSISTENCY_CHECK, false, start<LdOp::CC>},
        {DCMD, op::STOP_LD_CONSISTENCY_CHECK, false, stop<LdOp::CC>},
        {DCMD, op::START_LD_INIT, false, startInit},
        {DCMD, op::STOP_LD_INIT, false, stop<LdOp::Init>},
        {DCMD, op::STOP_LD_BG_INIT, false, stop<LdOp::BGI>},
        {DCMD, op::GET_LD_ERASE_INFO, false, eraseInfo},
        {DCMD, op::START_LD_ERASE, false, startByRecord<LdOp::Erase, 24>},
        {DCMD, op::STOP_LD_ERASE, false, stop<LdOp::Erase>},
        {DCMD, op::SECURE_LD, false, secure},
        {DCMD, op::DISCARD_PINNED_CACHE, false, discardPinnedCache},
        {DCMD, op::SUSPEND_LD_OPS, false, suspend},
        {DCMD, op::RESUME_LD_OPS, false, resume},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
