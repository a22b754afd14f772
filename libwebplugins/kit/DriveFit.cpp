// The rule for a drive that takes data: see DriveFit.h.

#include "libwebplugins/kit/DriveFit.h"

#include <algorithm>

#include "libctlstore/Records.h"

namespace plugins {
namespace drivefit {

namespace {

namespace pd = records::qx_pd_info;
namespace prog = records::qx_pd_progress;

// The operations whose running makes an older drive busy; a patrol read or
// a locate leaves it free to take data.
const std::uint64_t BUSY_BITS = 0x01 | 0x04 | 0x08 | 0x10 | 0x40;
// A copyback shows on both its drives, but writes only its target: the
// source stays online.
const std::uint64_t COPYBACK_BIT = 0x08;

// SCSI peripheral device type of a disk.
const std::uint64_t DIRECT_ACCESS = 0x00;

std::string cannotTakeData(std::uint16_t deviceId, const std::string& why)
{
    return "Physical drive " + std::to_string(deviceId) + " cannot take data: " + why;
}

Status refusedWith(json::Object& response, std::uint16_t deviceId, const std::string& why)
{
    const Status http = answers::schemaValidation(response);
    answers::additionalInfo(response, cannotTakeData(deviceId, why) + ".");
    return http;
}

const char* const NAMED_TWICE = "the request names it more than once";

Unfit unfinishedWhy(const Drive& drive)
{
    return drive.unfinished == Unfinished::COPY ? Unfit::COPY_UNFINISHED : Unfit::REBUILD_UNFINISHED;
}

bool holdsPart(const Verdict& verdict)
{
    return verdict.why == Unfit::REBUILD_UNFINISHED || verdict.why == Unfit::COPY_UNFINISHED;
}

// What the firmware's marks of a member's partial data say; a rebuild
// that did not finish says most, since only a rebuild ends either.
Unfinished unfinishedOf(bool rebuild, bool copy)
{
    return rebuild ? Unfinished::REBUILD : copy ? Unfinished::COPY : Unfinished::NONE;
}
std::string functionText(std::uint16_t function) { return "host function " + std::to_string(function); }

}  // namespace

Place placeLike(const Drive& member, const drivemix::Leave& leave, std::uint64_t leastBlocks)
{
    Place place;
    place.leave = leave;
    place.hasKind = true;
    place.kind = member.kind;
    place.leastBlocks = leastBlocks;
    return place;
}

Place olderPlace(const _QX_CTRL_INFO& controller, const _QX_PD_INFO& member, std::uint64_t leastBlocks)
{
    return placeLike(olderDrive(member, true), drivemix::olderLeave(controller), leastBlocks);
}

Verdict judge(const Drive& drive, const Place& place)
{
    Verdict v;
    v.function = drive.mappedTo;
    if (!drive.listed) v.why = Unfit::UNLISTED;
    else if (!drive.disk) v.why = Unfit::NOT_A_DISK;
    // A foreign drive reads as unconfigured: its own reason comes first.
    else if (drive.foreign && !place.importsForeign) v.why = Unfit::FOREIGN;
    // A running operation's drive reads as a member or a drive in
    // rebuild: that it is busy says more.
    else if (!drive.idle) v.why = Unfit::BUSY;
    // A free drive a function exposes reads as unconfigured: that the host
    // holds it says why it takes no data.
    else if (drive.mappedTo != NO_FUNCTION) v.why = Unfit::MAPPED;
    else if (!drive.unconfiguredGood) v.why = Unfit::NOT_UNCONFIGURED_GOOD;
    else if (!drive.usable) v.why = Unfit::UNUSABLE;
    else if (drive.readiedForRemoval) v.why = Unfit::READIED_FOR_REMOVAL;
    else if (drive.locked && !place.erasesLocked) v.why = Unfit::LOCKED;
    // The firmware's own word comes last: it also says no for most of the
    // facts above, whose reasons tell more. It speaks of a new
    // configuration, not of the import of the one the drive holds.
    else if (!drive.mayJoin && !(drive.foreign && place.importsForeign)) v.why = Unfit::MAY_NOT_JOIN;
    if (!v.fits()) return v;
    if (place.solidStateOnly && !drive.kind.ssd) {
        v.why = Unfit::NOT_SOLID_STATE;
        return v;
    }
    if (place.hasKind) v.mix = drivemix::mixOf(place.leave, place.kind, drive.kind);
    if (v.mix != drivemix::NONE) v.why = Unfit::KIND;
    else if (drive.blocks < place.leastBlocks) v.why = Unfit::TOO_SMALL;
    return v;
}

Verdict judgeSpare(const Drive& spare, const Place& place)
{
    Drive leaving = spare;
    leaving.unconfiguredGood = true;
    // The firmware's join bit speaks of a drive outside any configuration:
    // a spare already belongs to one, so its word is not the spare's.
    leaving.mayJoin = true;
    return judge(leaving, place);
}

Verdict judgeStateChange(const Drive& drive, bool takesData)
{
    Verdict v;
    if (drive.foreign) v.why = Unfit::FOREIGN;
    else if (!drive.idle) v.why = Unfit::BUSY;
    else if (takesData && drive.unfinished != Unfinished::NONE) v.why = unfinishedWhy(drive);
    else if (takesData && drive.readiedForRemoval) v.why = Unfit::READIED_FOR_REMOVAL;
    // Exposed or returned to its array, a locked drive gives the host data
    // no one can read.
    else if (takesData && drive.locked) v.why = Unfit::LOCKED;
    return v;
}

Verdict judgeExposure(const Drive& drive)
{
    // What the drive is comes first: a member or a spare is no drive to
    // expose, whatever writes it now, and one a function exposes already
    // is that function's.
    Verdict v;
    v.function = drive.mappedTo;
    if (drive.mappedTo != NO_FUNCTION) v.why = Unfit::MAPPED;
    else if (!drive.hostSees && !drive.unconfiguredGood) v.why = Unfit::NOT_FREE_NOR_HOSTS;
    else if (!drive.hostSees && !drive.usable) v.why = Unfit::UNUSABLE;
    else v = judgeStateChange(drive, true);
    return v;
}

bool outsideExposure(const Verdict& verdict)
{
    return verdict.why == Unfit::NOT_FREE_NOR_HOSTS || verdict.why == Unfit::UNUSABLE;
}

Verdict judgeOverwrite(const Drive& drive, bool refusesLocked)
{
    Verdict v;
    if (drive.foreign) v.why = Unfit::FOREIGN;
    else if (!drive.idle) v.why = Unfit::BUSY;
    else if (!drive.unconfiguredGood && !drive.hostSees) v.why = Unfit::NOT_FREE_NOR_HOSTS;
    else if (drive.readiedForRemoval) v.why = Unfit::READIED_FOR_REMOVAL;
    else if (refusesLocked && drive.locked) v.why = Unfit::LOCKED;
    return v;
}

Verdict judgeRebuild(const Drive& member)
{
    Verdict v;
    v.function = member.mappedTo;
    if (member.foreign) v.why = Unfit::FOREIGN;
    else if (!member.idle) v.why = Unfit::BUSY;
    else if (member.mappedTo != NO_FUNCTION) v.why = Unfit::MAPPED;
    else if (member.readiedForRemoval) v.why = Unfit::READIED_FOR_REMOVAL;
    else if (member.locked) v.why = Unfit::LOCKED;
    return v;
}

Verdict judgeStateChange(const Drive& drive, bool takesData, bool stopsOwnOperation)
{
    if (!stopsOwnOperation) return judgeStateChange(drive, takesData);
    Drive stopping = drive;
    stopping.idle = true;
    return judgeStateChange(stopping, takesData);
}

Verdict judgeStateChange(const Drive& drive, bool takesData, bool stopsOwnOperation, bool keepsHost)
{
    Verdict v = judgeStateChange(drive, takesData, stopsOwnOperation);
    if (v.fits() && !keepsHost && drive.mappedTo != NO_FUNCTION) {
        v.why = Unfit::MAPPED;
        v.function = drive.mappedTo;
    }
    return v;
}

Verdict judgeBusy(const Drive& drive)
{
    Verdict v;
    if (!drive.idle) v.why = Unfit::BUSY;
    return v;
}

std::string reason(const Verdict& verdict, const Place& place)
{
    switch (verdict.why) {
    case Unfit::NONE:
        return "it fits";
    case Unfit::UNLISTED:
        return "the controller lists no such drive";
    case Unfit::NOT_A_DISK:
        return "it is not a disk drive";
    case Unfit::FOREIGN:
        return "it holds a foreign configuration, which only its import or its clear changes";
    case Unfit::NOT_UNCONFIGURED_GOOD:
        return "it is not unconfigured and good";
    case Unfit::NOT_FREE_NOR_HOSTS:
        return "it is neither unconfigured and good nor a drive the host sees on its own: an array's member or a "
               "spare holds data of its array";
    case Unfit::BUSY:
        return "a running operation writes it";
    case Unfit::UNUSABLE:
        return "its controller marks it unusable";
    case Unfit::READIED_FOR_REMOVAL:
        return "it is readied for removal";
    case Unfit::LOCKED:
        return "it is locked";
    case Unfit::MAY_NOT_JOIN:
        return "its firmware does not let it join a configuration";
    case Unfit::NOT_SOLID_STATE:
        return "it is not a solid-state drive";
    case Unfit::KIND:
        return "it is not of the array's kind, " + drivemix::kindText(verdict.mix);
    case Unfit::TOO_SMALL:
        return "it holds fewer than the " + std::to_string(place.leastBlocks) + " blocks it must hold";
    case Unfit::REBUILD_UNFINISHED:
        return "its rebuild did not finish";
    case Unfit::COPY_UNFINISHED:
        return "its copy did not finish";
    case Unfit::MAPPED:
        return functionText(verdict.function) + " exposes it";
    }
    return "it does not fit";
}

Status refuse(json::Object& response, std::uint16_t deviceId, const Verdict& verdict, const Place& place)
{
    if (holdsPart(verdict)) {
        const Status http = answers::schemaValidation(response);
        answers::additionalInfo(response, "Physical drive " + std::to_string(deviceId) +
                                              " holds only part of its array's data: " + reason(verdict, place) + ".");
        return http;
    }
    return refusedWith(response, deviceId, reason(verdict, place));
}

Status refuseNamedTwice(json::Object& response, std::uint16_t deviceId)
{
    return refusedWith(response, deviceId, NAMED_TWICE);
}

std::string namedTwice(std::uint16_t deviceId) { return cannotTakeData(deviceId, NAMED_TWICE); }

Status refuseUnlisted(json::Object& response, std::uint16_t deviceId)
{
    Verdict v;
    v.why = Unfit::UNLISTED;
    return refuse(response, deviceId, v, Place());
}

Status refuseBusy(json::Object& response, std::uint16_t deviceId)
{
    Verdict v;
    v.why = Unfit::BUSY;
    return refuse(response, deviceId, v, Place());
}

Status refuseMapped(json::Object& response, std::uint16_t deviceId, std::uint16_t function)
{
    Verdict v;
    v.why = Unfit::MAPPED;
    v.function = function;
    return refuse(response, deviceId, v, Place());
}

Status refuseMappedVirtualDrive(json::Object& response, std::uint16_t targetId, std::uint16_t function)
{
    const Status http = answers::schemaValidation(response);
    answers::additionalInfo(response, "Virtual drive " + std::to_string(targetId) + " cannot be mapped: " +
                                          functionText(function) + " exposes it.");
    return http;
}

Status refuseUnmapped(json::Object& response, bool virtualDrive, std::uint16_t id, std::uint16_t function)
{
    const Status http = answers::schemaValidation(response);
    answers::additionalInfo(response, std::string(virtualDrive ? "Virtual drive " : "Physical drive ") +
                                          std::to_string(id) + " is not exposed by " + functionText(function) + ".");
    return http;
}

Status refuseGroup(json::Object& response, std::uint16_t deviceId, unsigned group)
{
    return refusedWith(response, deviceId,
                       "it cannot serve drive group " + std::to_string(group) + " as a dedicated spare");
}

Status refuseReconstructing(json::Object& response, const std::string& member, std::uint32_t group)
{
    return answers::memberValueNotTaken(response, member,
                                        "drive group " + std::to_string(group) + " is under reconstruction");
}

Status refuseGroupReconstructing(json::Object& response, std::uint32_t group)
{
    const Status http = answers::actionNotTaken(response);
    answers::additionalInfo(response, "Drive group " + std::to_string(group) + " is under reconstruction.");
    return http;
}

void explainForeign(json::Object& response, std::uint16_t deviceId)
{
    answers::additionalInfo(response, "Physical drive " + std::to_string(deviceId) +
                                          " holds a foreign configuration, which only its import or its clear "
                                          "changes.");
}

Drive olderDrive(const _QX_PD_INFO& info, bool listed)
{
    using records::get;
    Drive d;
    d.deviceId = std::uint16_t(get(&info, pd::deviceId));
    d.listed = listed;
    d.disk = get(&info, pd::deviceType) == DIRECT_ACCESS;
    d.unconfiguredGood = get(&info, pd::fwState) == pd::STATE_UNCONFIGURED_GOOD;
    d.hostSees = get(&info, pd::fwState) == pd::STATE_JBOD;
    const unsigned char* progress = reinterpret_cast<const unsigned char*>(&info) + pd::PROGRESS_OFFSET;
    const bool online = get(&info, pd::fwState) == pd::STATE_ONLINE;
    d.idle = (get(progress, prog::active) & BUSY_BITS & ~(online ? COPYBACK_BIT : 0)) == 0;
    d.foreign = get(&info, pd::ddfForeign) != 0;
    d.locked = get(&info, pd::locked) != 0;
    d.usable = get(&info, pd::notSupported) == 0;
    d.readiedForRemoval = get(&info, pd::disabledForRemoval) != 0;
    d.mayJoin = get(&info, pd::ineligibleForLd) == 0;
    d.kind = drivemix::olderKind(info);
    d.blocks = get(&info, pd::coercedBlocks);
    d.unfinished = unfinishedOf(get(&info, pd::rebuildUnfinished) != 0, get(&info, pd::copyUnfinished) != 0);
    return d;
}

Drive olderDrive(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info)
{
    Drive d = olderDrive(info, true);
    d.deviceId = deviceId;
    if (!d.idle || records::get(&info, pd::fwState) != pd::STATE_ONLINE) return d;
    namespace lds = records::vx_ld_of_pd;
    unsigned char onDrive[lds::SIZE] = {};
    // Logical drives that cannot be listed may be under reconstruction: the
    // drive counts as written, as a member the busy rule cannot read does.
    if (access.table().getLDsofPD(reinterpret_cast<_VX_LD_OF_PD_T*>(onDrive), access.controllerId(), deviceId,
                                  access.server(), access.session()) != 0) {
        d.idle = false;
        return d;
    }
    const std::uint64_t count = std::min<std::uint64_t>(records::get(onDrive, lds::count), lds::targetIds.width);
    const unsigned char* targets = onDrive + lds::targetIds.offset;
    d.idle = !olderReconstructs(access, std::vector<std::uint8_t>(targets, targets + count));
    return d;
}

bool olderReconstructs(ControllerAccess& access, const std::vector<std::uint8_t>& targetIds)
{
    for (std::uint8_t target : targetIds) {
        unsigned char ld[records::qx_ld_info::SIZE] = {};
        // A logical drive that cannot be read may be under reconstruction.
        if (access.table().getLogicalDriveInfo(access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                               access.server(), access.session()) != 0 ||
            records::get(ld, records::qx_ld_info::reconstructionActive) != 0)
            return true;
    }
    return false;
}

bool olderArraysReconstruct(ControllerAccess& access, const records::ConfigDataView& configuration,
                            const std::vector<std::uint16_t>& arrayRefs)
{
    namespace ldc = records::qx_ld_config;
    std::vector<std::uint8_t> targets;
    for (std::size_t i = 0; i < configuration.ldCount(); ++i) {
        const unsigned char* ld = configuration.ld(i);
        const std::uint64_t depth = std::min<std::uint64_t>(records::get(ld, ldc::spanDepth), ldc::spans.count);
        for (std::uint32_t s = 0; s < depth; ++s)
            if (std::find(arrayRefs.begin(), arrayRefs.end(),
                          std::uint16_t(records::get(ld, ldc::spans.at(s, ldc::span::arrayRef)))) != arrayRefs.end()) {
                targets.push_back(std::uint8_t(records::get(ld, ldc::targetId)));
                break;
            }
    }
    return olderReconstructs(access, targets);
}

// An array record's place that holds no drive.
const std::uint16_t NO_MEMBER = 0xFFFF;

bool olderArraysMemberBusy(ControllerAccess& access, const records::ConfigDataView& configuration,
                           const std::vector<std::uint16_t>& arrayRefs, std::uint16_t& deviceId)
{
    const records::ArrayLayout& layout = configuration.arrayLayout();
    for (std::uint16_t ref : arrayRefs) {
        const unsigned char* array = configuration.arrayWithRef(ref);
        if (array == nullptr) continue;
        const std::uint64_t count = std::min<std::uint64_t>(records::get(array, layout.driveCount), layout.drives.count);
        for (std::uint32_t k = 0; k < count; ++k) {
            const auto member = std::uint16_t(records::get(array + layout.drives.entry(k), layout.driveDeviceId));
            if (member == NO_MEMBER) continue;
            _QX_PD_INFO info = {};
            const bool read = access.table().getPhysicalDeviceInfo(access.controllerId(), member, &info,
                                                                   access.server(), access.session()) == 0;
            if (!read || !judgeBusy(olderDrive(access, member, info)).fits()) {
                deviceId = member;
                return true;
            }
        }
    }
    return false;
}

namespace {

int readOlder(ControllerAccess& access, const DriveList& list, std::uint16_t deviceId, Drive& out,
              _QX_PD_INFO* record, bool arraysRead)
{
    out = Drive();
    out.deviceId = deviceId;
    if (!list.contains(deviceId)) return 0;
    _QX_PD_INFO own = {};
    _QX_PD_INFO& info = record != nullptr ? *record : own;
    info = _QX_PD_INFO{};
    const int status =
        access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(), access.session());
    if (status != 0) return status;
    // The record's own id may be left empty by a library: the list's id stands.
    if (arraysRead) {
        out = olderDrive(access, deviceId, info);
    } else {
        out = olderDrive(info, true);
        out.deviceId = deviceId;
    }
    return 0;
}

}  // namespace

int readOlderDrive(ControllerAccess& access, const DriveList& list, std::uint16_t deviceId, Drive& out,
                   _QX_PD_INFO* record)
{
    return readOlder(access, list, deviceId, out, record, true);
}

int scanOlderDrive(ControllerAccess& access, const DriveList& list, std::uint16_t deviceId, Drive& out,
                   _QX_PD_INFO* record)
{
    return readOlder(access, list, deviceId, out, record, false);
}

Drive gen8Drive(std::uint16_t deviceId, const unsigned char* staticInfo, const unsigned char* dynamic,
                const unsigned char* capabilities, const unsigned char* allowedOps, const Gen8Unit& unit,
                bool listed, bool idle)
{
    namespace si = records::qx8_pd_static_info;
    namespace dyn = records::qx8_pd_dynamic_info;
    using records::get;
    Drive d;
    d.deviceId = deviceId;
    d.listed = listed && staticInfo != nullptr;
    if (staticInfo == nullptr) return d;
    d.disk = get(staticInfo, si::deviceType) == DIRECT_ACCESS;
    drivemix::Gen8Kind kind;
    kind.interface = unsigned(get(staticInfo, si::interfaceType));
    kind.media = unsigned(get(staticInfo, si::mediaType));
    kind.blockSize = unit.blockSize;
    d.kind = drivemix::kindOf(kind);
    const std::uint64_t state = dynamic == nullptr ? 0 : get(dynamic, dyn::state) & 0xFF;
    d.unconfiguredGood = state == dyn::STATE_UNCONFIGURED;
    d.hostSees = state == dyn::STATE_JBOD || state == dyn::STATE_ADVANCED_HOST;
    d.foreign = gen8Foreign(dynamic, capabilities);
    d.usable = dynamic == nullptr || get(dynamic, dyn::usable) != 0;
    d.readiedForRemoval = dynamic != nullptr && get(dynamic, dyn::transportReady) != 0;
    d.mayJoin = allowedOps == nullptr || get(allowedOps, records::qx8_pd_allowed_ops::joinConfiguration) != 0;
    d.idle = idle;
    d.locked = unit.locked;
    d.blocks = unit.blocks;
    if (dynamic != nullptr)
        d.unfinished = unfinishedOf(get(dynamic, dyn::rebuildUnfinished) != 0, get(dynamic, dyn::copyUnfinished) != 0);
    return d;
}

bool gen8Foreign(const unsigned char* dynamic, const unsigned char* capabilities)
{
    using records::get;
    return (dynamic != nullptr && get(dynamic, records::qx8_pd_dynamic_info::foreign) != 0) ||
           (capabilities != nullptr && get(capabilities, records::qx8_pd_capabilities::foreign) != 0);
}

}  // namespace drivefit
}  // namespace plugins
