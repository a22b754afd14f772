// The record builders of an older-generation virtual-drive creation. Sizes
// are checked as they are computed: a size of no blocks, one that would
// overflow, or one that reaches past the drives or the chosen hole refuses
// the request rather than being cut or wrapped.

#include "libwebplugins/storage/VirtualDriveRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/CreationMembers.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveMix.h"
#include "libwebplugins/storage/DriveGroupsPlugin.h"

namespace plugins {
namespace vdcreate {

namespace {

using namespace records;
namespace ldc = records::qx_ld_config;
namespace ci = records::qx_ctrl_info;
namespace mfc = records::qx_mfc_defaults;

// Together with the next limit this bounds a new group at 8 * 32 = 256 drives.
const std::size_t MAX_SPANS = 8;
const unsigned MAX_SPAN_DRIVES = 32;
// The most arrays one spare record may list; fillSpares refuses a longer list before it reads a
// drive.
const std::size_t MAX_SPARE_ARRAYS = 16;
// Sizes beyond this many blocks are no drive's: refused before any
// arithmetic can wrap them.
const std::uint64_t MAX_BLOCKS = std::uint64_t(1) << 56;

// A policy text converted by the controller's tables; a text no table
// knows is refused by the member that holds it.
std::uint8_t converted(ConfigurationUtility& texts, void (ConfigurationUtility::*convert)(unsigned char&, std::string&),
                       std::string text, const std::string& member, unsigned char start = 0)
{
    // The start value is what remains where a conversion leaves the code alone. The text comes in
    // by value because the converters take a reference they may write to.
    unsigned char code = start;
    try {
        (texts.*convert)(code, text);
    } catch (const std::out_of_range&) {
        throw InvalidInput{member};
    }
    return code;
}

std::string virtualDriveMember(std::size_t i, const char* member)
{
    // Index 2 and "name" give "virtualDrives[2].name", the member a refusal points at.
    return "virtualDrives[" + std::to_string(i) + "]." + member;
}

// A policy of virtual drive i: the text asked, which the service's
// settings must allow, or their default where none is asked.
std::string policyText(const json::Object& setting, const json::Object& settings, const char* member, std::size_t i)
{
    // Only a text the request gives is held against the settings; the default goes out as the
    // settings state it.
    const std::string asked = answerMembers::text(setting, {member});
    if (asked.empty()) return creationrules::defaultOf(settings, member);
    if (!creationrules::allows(settings, member, asked))
        throw InvalidInput{virtualDriveMember(i, (std::string("setting.") + member).c_str())};
    return asked;
}

// A setting the request gives for virtual drive i (under `member` of its
// entry), which the service's settings must allow; none given is no matter.
void judgeOffered(const json::Object& settings, const char* setting, const std::string& asked,
                  const std::string& member)
{
    if (!asked.empty() && !creationrules::allows(settings, setting, asked)) throw InvalidInput{member};
}

// Whether the controller unmaps a new logical drive's freed blocks.
bool unmapAllowed(const _QX_CTRL_INFO& info)
{
    // The controller must have the ability and must not have it switched off. The second field
    // counts from the stored properties inside the controller's record, hence the added offset.
    return get(&info, ci::supportScsiUnmap) != 0 &&
           get(reinterpret_cast<const unsigned char*>(&info) + ci::STORED_PROPERTIES,
               qx_ctrl_prop::scsiUnmapDisabled) == 0;
}

}  // namespace

json::Object objectOf(const json::UnknownElement& element)
{
    // An element of another type reads as an object without members, so whatever is looked up in
    // it counts as absent.
    return element.type() == json::Type::Object ? static_cast<const json::Object&>(element) : json::Object();
}

// The match is exact, and on false both results keep their old values. "0" and "00" share level 0
// and differ only in the spanned flag, so a caller of the shorter overload cannot tell them apart.
bool raidLevelOf(const std::string& text, unsigned& level, bool& spanned)
{
    static const struct {
        const char* text;
        unsigned level;
        bool spanned;
    } LEVELS[] = {{"0", 0, false},  {"00", 0, true},   {"1", 1, false},     {"5", 5, false},  {"6", 6, false},
                  {"10", 10, true}, {"1E", 17, false}, {"1-EC", 23, false}, {"50", 50, true}, {"60", 60, true}};
    for (const auto& row : LEVELS)
        if (text == row.text) {
            level = row.level;
            spanned = row.spanned;
            return true;
        }
    return false;
}

bool raidLevelOf(const std::string& text, unsigned& level)
{
    bool spanned = false;
    return raidLevelOf(text, level, spanned);
}

// The record states the level inside one span and leaves the spanning to its span count: RAID 60
// over two spans is level 6 with a span depth of 2. Level 23 shares 17 with 1E, and
// fillLogicalDrives keeps them apart by the qualifier.
unsigned recordLevel(unsigned level)
{
    switch (level) {
    case 10:
        return 1;
    case 50:
        return 5;
    case 60:
        return 6;
    case 23:
        return 17;
    default:
        return level;
    }
}

namespace {

// The fewest and most drives the controller's word for the level gives;
// false for a level the rules do not know.
bool driveLimits(unsigned level, const _QX_CTRL_INFO& info, unsigned drives, const std::string& kind, unsigned spans,
                 unsigned& fewest, unsigned& most)
{
    // The controller's words by level: fewest in bits 0-3, most in 4-15.
    enum { R0, R1, R5, R1E, R6, R10, R50, R60, R1E_RLQ0, R1E0_RLQ0 };
    // Each word packs both limits: 0x0203 means at least 3 drives and at most 0x20 = 32.
    const auto word = [&](unsigned entry) {
        return unsigned(get(&info, ci::raidLevelDrives.at(entry, u16(0, "drives"))));
    };
    fewest = 0;
    most = 0;
    // This has to come before the switch, whose cases 1 and 10 would otherwise give these mirrors
    // other limits. A level 1 of four drives is thus held to the 1E minimum, not to that of a
    // plain mirror.
    if ((level == 1 && drives > 2) || (kind == "IR3" && level == 10)) {
        fewest = word(R1E) & 0xF;
        most = word(R1E0_RLQ0) >> 4;
    } else {
        switch (level) {
        case 0:
            // The RAID 0 word speaks of one span while the count judged is that of the whole
            // group. A word of 0x0201 over two spans gives 2 to 64 drives; the products are kept
            // to 16 bits.
            fewest = (word(R0) & 0xF) * spans & 0xFFFF;
            most = (word(R0) >> 4) * spans & 0xFFFF;
            break;
        case 1:
            fewest = word(R1) & 0xF;
            most = word(R1) >> 4;
            break;
        case 5:
            fewest = word(R5) & 0xF;
            most = word(R5) >> 4;
            break;
        case 6:
            fewest = word(R6) & 0xF;
            most = word(R6) >> 4;
            break;
        case 10:
            fewest = word(R10) & 0xF;
            most = word(R1E0_RLQ0) >> 4;
            break;
        case 17:
        case 23:
            fewest = word(R1E) & 0xF;
            most = word(R1E0_RLQ0) >> 4;
            break;
        case 50:
            fewest = word(R50) & 0xF;
            most = word(R50) >> 4;
            break;
        case 60:
            fewest = word(R60) & 0xF;
            most = word(R60) >> 4;
            break;
        default:
            // Both limits are still 0 here, and the callers take the false as a level not allowed.
            return false;
        }
    }
    return true;
}

}  // namespace

bool driveCountAllowed(unsigned level, const _QX_CTRL_INFO& info, unsigned drives, const std::string& kind,
                       unsigned spans)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "processRaidLevel");
    unsigned fewest = 0, most = 0;
    if (!driveLimits(level, info, drives, kind, spans, fewest, most)) return false;
    // No drives at all is refused even where the controller's minimum is 0.
    return drives != 0 && drives >= fewest && drives <= most;
}

// A maximum of 0 is taken as the controller not offering the level. The drive count is not judged
// here, but it still matters: for level 1 it chooses which words are read.
bool levelOffered(unsigned level, const _QX_CTRL_INFO& info, unsigned drives, const std::string& kind, unsigned spans)
{
    unsigned fewest = 0, most = 0;
    return driveLimits(level, info, drives, kind, spans, fewest, most) && most != 0;
}

// Judges one span on its own, where driveCountAllowed judges the drives against the limits of the
// whole level. A level without spans has nothing to check here.
bool spansHoldBaseLevel(unsigned level, bool spanned, unsigned drivesPerSpan, const _QX_CTRL_INFO& info)
{
    if (!spanned) return true;
    // The words of the base levels: fewest in bits 0-3, most above.
    enum { R0 = 0, R5 = 2, R6 = 4 };
    // The entry numbers must stay the same as those in driveLimits, because both index the same
    // table of words.
    unsigned entry = 0;
    switch (level) {
    case 10:
        // A span of a RAID 10 is a mirror, so its drives must pair up: 2 or 4 pass, 3 does not. No
        // word of the controller is asked.
        return drivesPerSpan >= 2 && drivesPerSpan % 2 == 0;
    case 0:
        entry = R0;
        break;
    case 50:
        entry = R5;
        break;
    case 60:
        entry = R6;
        break;
    default:
        return false;
    }
    const unsigned word = unsigned(get(&info, ci::raidLevelDrives.at(entry, u16(0, "drives"))));
    // With a RAID 5 word of 0x0203, each span of a RAID 50 needs 3 to 32 drives. The floor of 1
    // keeps an empty span out even if the word's minimum is 0.
    return drivesPerSpan >= std::max(1u, word & 0xF) && drivesPerSpan <= (word >> 4);
}

// Turns the usable size of a virtual drive into the blocks each member must give, as if there were
// one span; fillLogicalDrives divides by the spans afterwards. Level 5 on four drives turns 3000
// blocks into 1000 each. The divisions round down.
std::uint64_t perDriveShare(std::uint64_t blocks, unsigned level, unsigned drives, const std::string& kind)
{
    if (drives == 0) return 0;
    if ((level == 1 && drives > 2) || (kind == "IR3" && level == 10)) {
        // Half of the drives hold data and half hold copies: 3000 blocks on six drives take 3000 /
        // 6 * 2 = 1000 from each. An odd count goes on to the switch.
        if (drives % 2 == 0) return blocks / drives * 2;
    }
    switch (level) {
    case 0:
    case 23:
        return blocks / drives;
    case 5:
    case 50:
        // One drive has no room beside its parity; the test also keeps the divisor from being
        // zero. Levels 6 and 60 do the same for two drives of parity.
        return drives > 1 ? blocks / (drives - 1) : 0;
    case 6:
    case 60:
        return drives > 2 ? blocks / (drives - 2) : 0;
    case 17:
        return blocks / drives * 2;
    default:
        // What is left here is a plain mirror, where each drive holds all of the blocks.
        return blocks;
    }
}

// The size must hold at least one stripe on each data drive of a span, so the caller passes the
// size of one span. RAID 5 on four drives with 1024 KB stripes needs 3 * 1024 = 3072 KB.
bool holdsStripeRow(std::uint64_t sizeKB, unsigned drives, unsigned level, unsigned stripeKB)
{
    unsigned data = drives;
    switch (level) {
    case 1:
        data = drives % 2 == 0 ? drives / 2 : drives;
        break;
    case 5:
    case 50:
        data = drives > 0 ? drives - 1 : 0;
        break;
    case 6:
    case 60:
        data = drives > 1 ? drives - 2 : 0;
        break;
    case 17:
        data = drives / 2;
        break;
    default:
        break;
    }
    // Widened before multiplying, so that a large stripe and drive count cannot wrap in 32 bits.
    return std::uint64_t(stripeKB) * data <= sizeKB;
}

// Goes the other way from perDriveShare: from the raw blocks of all drives to the blocks left for
// data. 4000 raw blocks on four drives at level 6 leave 4000 / 4 * 2 = 2000.
std::uint64_t usableShare(std::uint64_t blocks, unsigned level, unsigned drives)
{
    if (drives == 0) return 0;
    switch (level) {
    case 5:
    case 50:
        return blocks / drives * (drives - 1);
    case 6:
    case 60:
        return drives > 2 ? blocks / drives * (drives - 2) : 0;
    case 1:
    case 17:
        return blocks / 2;
    default:
        return blocks;
    }
}

// Must succeed before readFreeIds and fillNewArrays, which work on the configuration it leaves in
// config.
int Creation::readConfiguration()
{
    return config.readCurrent(access.controllerId(), access.server(), access.session());
}

// An id is free when neither the controller's own list nor the configuration read earlier has it.
// Both are asked because either may hold an id that the other lacks.
std::vector<unsigned> freeTargetIds(ControllerAccess& access, const ConfigurationBuffer& config)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getFreeTargetIDs");
    // One flag for each value of a byte, so an id taken from the list cannot index past the end.
    std::vector<bool> inUse(256, false);
    _QX_LD_TARGETID_LIST* list = nullptr;
    const int status =
        access.table().getLDQueryList(access.controllerId(), 2, 0, &list, access.server(), access.session());
    if (status == 0 && list != nullptr) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(list);
        const std::uint64_t size = get(bytes, qx_ld_targetid_list::totalSize);
        const std::uint64_t count = get(bytes, qx_ld_targetid_list::count);
        // Held to the count and to the record's total size, so that a count larger than the list
        // does not read beyond it.
        for (std::uint64_t i = 0; i < count && qx_ld_targetid_list::TARGET_IDS_OFFSET + i < size; ++i)
            inUse[bytes[qx_ld_targetid_list::TARGET_IDS_OFFSET + i]] = true;
    } else {
        // A list that cannot be read does not stop the creation; the configuration alone then
        // decides which ids are free.
        utils::formatted_log_t(WARNING, "getLDQueryList:nRetValue:%1%") % status;
    }
    access.table().freeLDQueryListMem(list);
    std::vector<unsigned> free;
    // The reserved id is sorted out before it is used as an index.
    for (unsigned id : DriveGroupsPlugin::freeIds(config.data(), config.length(), true))
        if (id != records::NO_TARGET_ID && !inUse[id]) free.push_back(id);
    return free;
}

// The value is a code, not a size: it is the power of two of 512-byte blocks, so 7 means 128
// blocks or 64 KB. An asked code outside 1 to 24 gives way to the controller's default, and a
// default outside that range, or none given, to 7.
int controllerStripe(int asked, const _QX_MFC_DEFAULTS* defaults)
{
    if (asked > 0 && asked <= 24) return asked;
    const int own = defaults == nullptr ? 0 : int(get(defaults, mfc::stripeSize));
    return own > 0 && own <= 24 ? own : 7;
}

int readDrive(ControllerAccess& access, std::uint16_t deviceId, Member& member)
{
    _QX_PD_INFO record = {};
    const int status = access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &record, access.server(),
                                                            access.session());
    // Nothing has been written to member yet, so after a failed read it keeps what it held.
    if (status != 0) return status;
    member.deviceId = deviceId;
    member.sequence = std::uint16_t(get(&record, qx_pd_info::sequenceNumber));
    member.coerced = get(&record, qx_pd_info::coercedBlocks);
    member.blockSize = unsigned(get(&record, qx_pd_info::userDataBlockSize));
    // The drive's ability is not enough: the flag that its firmware is not supported for security
    // rules it out.
    member.encrypts = get(&record, qx_pd_info::fdeCapable) != 0 && get(&record, qx_pd_info::securityFwUnsupported) == 0;
    member.protects = get(&record, qx_pd_info::piEligible) != 0;
    member.foreign = get(&record, qx_pd_info::ddfForeign) != 0;
    return 0;
}

// Works on the configuration already read, so readConfiguration comes first. The last argument of
// freeIds chooses between target ids, as in freeTargetIds, and the array ids wanted here.
void Creation::readFreeIds()
{
    freeTargets = freeTargetIds(access, config);
    freeArrays = DriveGroupsPlugin::freeIds(config.data(), config.length(), false);
}

bool Creation::readKind()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTypeStr");
    char text[5] = {};
    const int status = access.table().getControllerGenName(std::uint16_t(access.controllerId()), text, access.server(),
                                                           access.session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "%1%") % status;
        // Clears what an earlier call may have left. Users of the kind test kindKnown beside it,
        // so with an unreadable kind encryption and unmapping are refused when asked for, not
        // assumed.
        kind.clear();
        kindKnown = false;
        return false;
    }
    // The length is bounded because a name that fills all five characters would have no
    // terminator.
    kind.assign(text, strnlen(text, sizeof text));
    utils::formatted_log_t(DEBUG, "controller type = %1%") % kind;
    kindKnown = true;
    return true;
}

// The id leaves the list at once, so the virtual drives of one request get different ids. An id
// taken for a drive that is refused later is not put back.
unsigned Creation::takeTarget()
{
    if (freeTargets.empty()) throw NoTargetId();
    const unsigned id = freeTargets.front();
    freeTargets.erase(freeTargets.begin());
    utils::formatted_log_t(DEBUG, " LD target ID is %1%") % id;
    return id;
}

std::uint16_t Creation::deviceOf(const std::string& uri, const std::string& member) const
{
    std::uint16_t id = 0;
    if (DriveGroupsPlugin::deviceIdOfUri(uri, access.serverId(), access.controllerId(), id)) return id;
    // A drive that belongs to another controller is refused with the member that named it; any
    // other address that gives no device id here is refused without one.
    if (namesAnotherController(uri, access.serverId(), false, access.controllerId(), ELEMENT_DRIVE))
        throw InvalidInput{member, false, true};
    throw InvalidInput();
}

int Creation::readDrive(std::uint16_t deviceId, Member& member)
{
    // Qualified because the bare name would find this method and not the function of the
    // namespace.
    return vdcreate::readDrive(access, deviceId, member);
}

void Creation::readDefaults(_QX_MFC_DEFAULTS& defaults)
{
    defaults = _QX_MFC_DEFAULTS{};
    const int status =
        access.table().getMfcDefaults(access.controllerId(), &defaults, access.server(), access.session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "%1%") % status;
        // Thrown rather than returned, so that no record is filled from the zeroed defaults.
        throw utils::PluginException(ZSRC, __LINE__, "getMfcDefaults failed", 1);
    }
}

// Judges the request's text alone, without asking the controller. The result has its spans counted
// but still empty; readNewGroup puts the device ids in. The checks below build on each other, so
// their order matters as well as which member a refusal names.
GroupRequest readNewGroupLayout(const json::Object& entry)
{
    GroupRequest group;
    group.driveGroup = answerMembers::object(entry, {"driveGroup"});
    group.virtualDrives = answerMembers::array(entry, {"virtualDrives"});
    group.spares = answerMembers::array(entry, {"spares"});
    const json::Array drives = answerMembers::array(group.driveGroup, {"physicalDevices"});
    const json::Array sizes = answerMembers::array(group.driveGroup, {"spanDrives"});
    std::vector<std::string> uris;
    for (const json::UnknownElement& d : drives) {
        // readNewGroup casts these elements without a test of its own and relies on this one.
        if (d.type() != json::Type::String) throw body::Malformed("physicalDevices");
        uris.push_back(static_cast<const json::String&>(d).Value());
    }
    std::vector<double> spanSizes;
    for (const json::UnknownElement& n : sizes) {
        if (n.type() != json::Type::Number) throw body::Malformed("spanDrives");
        // Fractions are dropped before the checks, so 2.9 counts as 2 and 0.5 as 0, which is
        // refused below.
        spanSizes.push_back(std::trunc(static_cast<const json::Number&>(n).Value()));
    }
    // A level text names the level asked for or is refused: no other level
    // is built in its place.
    if (!raidLevelOf(answerMembers::text(group.driveGroup, {"raidLevel"}), group.level, group.spanned))
        throw InvalidInput{"driveGroup.raidLevel"};
    // The second value tells a member that was left out from one that was given but is empty.
    if (uris.empty())
        throw InvalidInput{"driveGroup.physicalDevices", !group.driveGroup.Has("physicalDevices")};
    if (spanSizes.empty() || spanSizes.size() > MAX_SPANS)
        throw InvalidInput{"driveGroup.spanDrives", !group.driveGroup.Has("spanDrives")};
    // A level of one span is built of one, a spanned level of two at
    // least: the firmware reads any other layout as another level (a
    // mirror in two spans of one drive is a stripe of two, a RAID 10 of
    // one span a mirror).
    if (group.spanned != (spanSizes.size() > 1)) throw InvalidInput{"driveGroup.spanDrives"};
    // Every span as large as the first, together naming every drive once.
    const double first = spanSizes.front();
    // Written as a negated range so that a NaN is refused as well, since no comparison with it
    // holds.
    for (double n : spanSizes)
        if (!(n >= 1 && n <= MAX_SPAN_DRIVES) || n != first) throw InvalidInput{"driveGroup.spanDrives"};
    // Two spans of 3 need exactly six addresses. readNewGroup depends on this equality when it
    // deals the drives out to the spans.
    if (first * spanSizes.size() != uris.size()) throw InvalidInput{"driveGroup.spanDrives"};
    group.drivesPerSpan = unsigned(first);
    const unsigned d = group.drivesPerSpan;
    // A mirror over an odd count above two has no record level, and parity
    // needs drives beside its own.
    const bool fits = !((group.level == 1 || group.level == 10) && d > 2 && d % 2 != 0) &&
                      !(group.level == 10 && d < 2) && !((group.level == 5 || group.level == 50) && d < 2) &&
                      !((group.level == 6 || group.level == 60) && d < 3) &&
                      !((group.level == 17 || group.level == 23) && d < 2);
    // This is the arithmetic of the levels, not the controller's limits: RAID 6 with 2 drives in a
    // span is refused here, while RAID 50 with 2 passes.
    if (!fits) throw InvalidInput{"driveGroup.spanDrives"};
    group.spans.assign(spanSizes.size(), {});
    return group;
}

// The caller hands the same taken list to each group of a request, so a drive named twice is
// refused whether it is in one group or in two.
GroupRequest readNewGroup(const Creation& creation, const json::Object& entry, std::vector<std::uint16_t>& taken)
{
    GroupRequest group = readNewGroupLayout(entry);
    // The layout read took only texts for the drives.
    const json::Array drives = answerMembers::array(group.driveGroup, {"physicalDevices"});
    std::size_t i = 0;
    for (const json::UnknownElement& uri : drives) {
        const std::uint16_t id = creation.deviceOf(static_cast<const json::String&>(uri).Value());
        if (std::find(taken.begin(), taken.end(), id) != taken.end()) throw InvalidInput{"driveGroup.physicalDevices"};
        taken.push_back(id);
        // Drives fill the spans in the order given: with 3 in a span, positions 0 to 2 go to the
        // first and 3 to 5 to the second. The layout checks keep the index within the spans.
        group.spans[i++ / group.drivesPerSpan].push_back(id);
    }
    return group;
}

// Throws at the first drive that cannot be read or does not fit, and writes nothing. It runs in
// two passes, members first and spares after, so that a spare is also compared with the members of
// groups that come later in the request.
void judgeNewGroups(Creation& creation, const std::vector<json::Object>& entries)
{
    ControllerAccess& access = creation.access;
    DriveList list(access.table());
    _QX_CTRL_INFO info = {};
    int status = list.read(access.controllerId(), access.server(), access.session());
    if (status != 0) throw DriveReadFailed{status, "VDCreate:judgeNewGroups:getPDList:nRetValue:%1%"};
    status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) throw DriveReadFailed{status, "VDCreate:judgeNewGroups:getCtrlInfo:nRetValue:%1%"};
    const drivemix::Leave leave = drivemix::olderLeave(info);
    // Without a member name each element is itself the address; with one, the address is that
    // member of each object. Elements of another shape are passed over.
    const auto uris = [](const json::Array& named, const char* member) {
        std::vector<std::string> texts;
        for (const json::UnknownElement& e : named) {
            const json::UnknownElement* text = &e;
            if (member != nullptr) {
                if (e.type() != json::Type::Object) continue;
                auto found = static_cast<const json::Object&>(e).Find(member);
                if (found == static_cast<const json::Object&>(e).End()) continue;
                text = &found->element;
            }
            // Members of another type are the records' to refuse.
            if (text->type() == json::Type::String) texts.push_back(static_cast<const json::String&>(*text).Value());
        }
        return texts;
    };
    // The place goes out with the refusal, so that the answer can tell what the drive was measured
    // against.
    const auto judged = [&](std::uint16_t id, const drivefit::Place& place, drivefit::Drive& drive) {
        const int read = drivefit::readOlderDrive(access, list, id, drive);
        if (read != 0) throw DriveReadFailed{read, "VDCreate:judgeNewGroups:getPDInfo:nRetValue:%1%"};
        const drivefit::Verdict verdict = drivefit::judge(drive, place);
        if (!verdict.fits()) throw DriveUnfit{id, verdict, place, false};
    };

    // An SSD cache, its spares too, is of solid-state drives alone.
    const auto placeIn = [&](std::size_t g, drivefit::Place place) {
        place.solidStateOnly = creationmembers::buildsCache(entries[g]);
        return place;
    };
    drivefit::Claims claims;
    std::vector<std::vector<drivefit::Drive>> groups;
    for (std::size_t g = 0; g < entries.size(); ++g) {
        groups.emplace_back();
        for (const std::string& uri :
             uris(answerMembers::array(answerMembers::object(entries[g], {"driveGroup"}), {"physicalDevices"}),
                  nullptr)) {
            const std::uint16_t id = creation.deviceOf(uri);
            // The claims run across all entries, so a member named a second time is refused even
            // in another group.
            if (!claims.claim(id)) throw DriveUnfit{id, drivefit::Verdict(), drivefit::Place(), true};
            // The group's first drive sets its kind.
            const drivefit::Place place = placeIn(
                g, groups.back().empty() ? drivefit::Place() : drivefit::placeLike(groups.back().front(), leave, 0));
            drivefit::Drive drive;
            judged(id, place, drive);
            groups.back().push_back(drive);
        }
    }
    for (std::size_t g = 0; g < entries.size(); ++g) {
        std::uint64_t smallest = 0;
        // Zero stands for no member seen yet. Members of 1000, 900 and 950 blocks leave 900, the
        // size a spare is measured by.
        for (const drivefit::Drive& member : groups[g])
            smallest = smallest == 0 ? member.blocks : std::min(smallest, member.blocks);
        // Starts anew for each entry: one spare may serve several groups, but may not be named
        // twice in one, nor be a member of any.
        std::set<std::uint16_t> inEntry;
        for (const std::string& uri : uris(answerMembers::array(entries[g], {"spares"}), "physicalDevice")) {
            const std::uint16_t id = creation.deviceOf(uri, "spares[].physicalDevice");
            if (claims.named(id) || !inEntry.insert(id).second)
                throw DriveUnfit{id, drivefit::Verdict(), drivefit::Place(), true};
            drivefit::Drive drive;
            // With no members to compare with, the spare is judged on its own, apart from the
            // cache's demand for solid-state drives.
            if (groups[g].empty()) {
                judged(id, placeIn(g, drivefit::Place()), drive);
                continue;
            }
            // The spare may have to stand in for any member, so it must fit beside each of them
            // and not just the first.
            for (const drivefit::Drive& member : groups[g])
                judged(id, placeIn(g, drivefit::placeLike(member, leave, smallest)), drive);
        }
    }
}

// Uses what fillNewArrays found out about the drives, so that has to run first. It refuses
// settings that fillLogicalDrives would otherwise record as not set.
void checkGroupSettings(const Creation& creation, const json::Object& driveGroup, const GroupDrives& drives,
                        const _QX_CTRL_INFO& info)
{
    // An empty value matches none of FDE, ENABLED and TYPE2, so a member left out asks for
    // nothing.
    const auto chosen = [&](const char* key, std::initializer_list<const char*> taken) {
        std::string value;
        if (body::readOneOf(driveGroup, key, taken, value) == body::WRONG_TYPE)
            throw InvalidInput{std::string("driveGroup.") + key};
        return value;
    };
    const bool qx = creation.kindKnown && creation.kind == "QX";
    // A RAID controller encrypts with the key it holds, on drives that all encrypt.
    const bool keyed = get(&info, ci::keyAssigned) != 0 && get(&info, ci::keyNotRetrieved) == 0;
    // Encryption needs all of it: a kind that was read as "QX", a key that is assigned and was
    // retrieved, and drives that all encrypt.
    if (chosen("encryption", {"NONE", "FDE"}) == "FDE" && !(qx && keyed && drives.encrypt))
        throw InvalidInput{"driveGroup.encryption"};
    if (chosen("scsiUnmap", {"ENABLED", "DISABLED"}) == "ENABLED" && !(creation.kindKnown && unmapAllowed(info)))
        throw InvalidInput{"driveGroup.scsiUnmap"};
    if (chosen("protection", {"NONE", "TYPE2"}) == "TYPE2" && !drives.protect)
        throw InvalidInput{"driveGroup.protection"};
    // What the newer generation's creation builds and these records have
    // no place for is taken only as what is built anyway.
    chosen("writeSameUnmap", {"DISABLED"});
    chosen("CryptographicErase", {"DISABLED"});
    // Giving either flag as false is accepted; true is refused.
    for (const char* flag : {"disableCoolOffPeriod", "ignoreAutoAssignPolicy"}) {
        bool set = false;
        if (body::read(driveGroup, flag, set) == body::WRONG_TYPE || set)
            throw InvalidInput{std::string("driveGroup.") + flag};
    }
}

// The ids come back in the order of the request. Here taken holds the drives that no spare may be.
std::vector<std::uint16_t> readSpares(const Creation& creation, const json::Array& spares,
                                      const std::vector<std::uint16_t>& taken)
{
    std::vector<std::uint16_t> ids;
    for (const json::UnknownElement& s : spares) {
        if (s.type() != json::Type::Object) throw body::Malformed("spares");
        // A spare of a new group is dedicated to it: another type is refused,
        // not built as a dedicated one.
        std::string type;
        if (body::readOneOf(static_cast<const json::Object&>(s), "spareType", {"DEDICATED-HOT-SPARE"}, type) ==
            body::WRONG_TYPE)
            throw InvalidInput{"spares[" + std::to_string(ids.size()) + "].spareType"};
        // A spare that names no drive is refused, never read as drive 0.
        const std::string uri = answerMembers::text(static_cast<const json::Object&>(s), {"physicalDevice"});
        if (uri.empty()) throw InvalidInput();
        // The number of ids so far is also this entry's index, because each entry before it either
        // added one id or ended the read.
        const std::uint16_t id = creation.deviceOf(uri, "spares[" + std::to_string(ids.size()) + "].physicalDevice");
        if (std::find(taken.begin(), taken.end(), id) != taken.end() ||
            std::find(ids.begin(), ids.end(), id) != ids.end())
            throw InvalidInput();
        ids.push_back(id);
    }
    return ids;
}

// Builds one array record for each span and gathers what the later steps need from the drives. It
// needs a configuration already read for its layout, a ref for each span and no empty span. A
// status other than 0 is the first failed drive read, and the arrays are then only partly filled.
int fillNewArrays(Creation& creation, const GroupRequest& group, const std::vector<unsigned>& refs,
                  std::vector<unsigned char>& arrays, unsigned& blockSize, std::uint64_t& groupCapacity,
                  GroupDrives& drives)
{
    drives = GroupDrives();
    const ArrayLayout& layout = creation.config.view().arrayLayout();
    // The two array formats place these fields differently, and the layout does not carry the
    // sequence and state fields, so they are chosen by the record size.
    const bool legacy = layout.size == qx_array::SIZE;
    utils::formatted_log_t(FUNCTION_ENTRY, legacy ? "populateNewArray" : "populateNewArrayExt");
    const Field seq = legacy ? qx_array::drive::seqNum : qx_array_ext::drive::seqNum;
    const Field state = legacy ? qx_array::drive::fwState : qx_array_ext::drive::fwState;
    arrays.assign(group.spans.size() * layout.size, 0);
    std::uint64_t smallest = UINT64_MAX;
    for (std::size_t n = 0; n < group.spans.size(); ++n) {
        unsigned char* a = arrays.data() + n * layout.size;
        put(a, layout.arrayRef, refs.at(n));
        for (std::size_t k = 0; k < group.spans[n].size(); ++k) {
            Member m;
            const int status = creation.readDrive(group.spans[n][k], m);
            if (status != 0) return status;
            unsigned char* place = a + layout.drives.entry(std::uint32_t(k));
            put(place, layout.driveDeviceId, m.deviceId);
            put(place, seq, m.sequence);
            put(place, state, 24);
            blockSize = m.blockSize;
            smallest = std::min(smallest, m.coerced);
            // One drive without the ability takes it from the whole group.
            drives.encrypt = drives.encrypt && m.encrypts;
            drives.protect = drives.protect && m.protects;
        }
        put(a, layout.driveCount, group.spans[n].size());
    }
    // Without any drive the capacity is nothing, not the starting maximum.
    if (smallest == UINT64_MAX) smallest = 0;
    // Every span offers the capacity of the smallest.
    groupCapacity = UINT64_MAX;
    // The smallest drive is sought over all spans: if one of four drives has 900 blocks and the
    // others 1000, two spans of two offer 1800 each.
    for (std::size_t n = 0; n < group.spans.size(); ++n)
        groupCapacity = std::min(groupCapacity, smallest * group.spans[n].size());
    // Back to the part of one drive: 1800 over two drives is 900, so larger drives are used only
    // up to the smallest. An empty span would divide by zero.
    for (std::size_t n = 0; n < group.spans.size(); ++n)
        put(arrays.data() + n * layout.size, layout.perDriveSize, groupCapacity / group.spans[n].size());
    return 0;
}

// Writes one record for each entry, laid out one after another between the placement's start and
// end, with the same extent in each span. A refusal throws in the middle of the work: out is then
// partly filled and the target ids are already taken.
void fillLogicalDrives(Creation& creation, const json::Array& virtualDrives, const json::Object& driveGroup,
                       unsigned groupLevel, unsigned drivesPerSpan, const std::vector<unsigned>& refs,
                       const Placement& placement, const Inherited& inherited, const _QX_CTRL_INFO& info,
                       const json::Object& settings, std::vector<unsigned char>& out)
{
    _QX_MFC_DEFAULTS defaults;
    creation.readDefaults(defaults);
    ConfigurationUtility texts("QX");
    const std::size_t spans = refs.size();
    const unsigned blockSize = placement.blockSize;
    // How many 512-byte blocks make one block of these drives: 8 for 4096-byte blocks, 1 for 512
    // or an unknown size.
    const std::uint64_t blocksPerBlock = blockSize != 0 && blockSize != 512 ? blockSize / 512 : 1;

    unsigned short maxStripeKB = 0;
    std::string maxStripeUnit;
    texts.convertStripeNumToSizeInKb(std::uint8_t(get(&info, ci::stripeSizeMax)), maxStripeKB, maxStripeUnit, false);

    const unsigned level = recordLevel(groupLevel);
    // Marks a 1-EC, which recordLevel has just turned into 17 like a 1E.
    const unsigned qualifier = groupLevel == 23 ? 1 : 0;
    const bool qx = creation.kindKnown && creation.kind == "QX";

    out.assign(virtualDrives.Size() * ldc::SIZE, 0);
    // offset is the next free block on each member drive; carry collects the blocks lost to stripe
    // rounding.
    std::uint64_t offset = placement.start, carry = 0;
    for (std::size_t i = 0; i < virtualDrives.Size(); ++i) {
        const bool last = i + 1 == virtualDrives.Size();
        const json::Object v = objectOf(virtualDrives[i]);
        const json::Object setting = answerMembers::object(v, {"setting"});
        unsigned char* r = out.data() + i * ldc::SIZE;

        const std::string name = answerMembers::text(v, {"name"});
        // The length must be checked before the copy below, which would otherwise run into the
        // fields behind the name. The rest of the name stays zero.
        if (name.size() > MAX_NAME) throw InvalidInput{virtualDriveMember(i, "name")};
        put(r, ldc::targetId, creation.takeTarget());
        std::memcpy(r + ldc::name.offset, name.data(), name.size());

        const json::Object storage = answerMembers::object(v, {"size", "storage"});
        const double value = answerMembers::number(storage, {"value"});
        std::string unit = answerMembers::text(storage, {"unit"});
        // A NaN, an infinity, zero or a negative size must not reach the conversions to whole
        // blocks.
        if (!std::isfinite(value) || value <= 0) throw InvalidInput{virtualDriveMember(i, "size.storage.value")};
        unsigned long long sizeKB = 0, blocks = 0, oneUnit = 0;
        // A unit the conversion does not know gives no blocks, whatever the value.
        utils::Conversion::convertSizeToBlocks(false, 0, oneUnit, 1024, unit, static_cast<unsigned short>(blockSize));
        if (oneUnit == 0) throw InvalidInput{virtualDriveMember(i, "size.storage.unit")};
        utils::Conversion::convertSizeToBlocks(false, 0, blocks, value, unit, static_cast<unsigned short>(blockSize));
        // The conversion to KB rewrites its unit.
        std::string kbUnit = unit;
        utils::Conversion::convertSizeToKB(value, sizeKB, kbUnit, false, 2);
        if (blocks == 0 || blocks >= MAX_BLOCKS || sizeKB >= MAX_BLOCKS)
            throw InvalidInput{virtualDriveMember(i, "size.storage.value")};

        utils::formatted_log_t(DEBUG,
                               "Pre-less than min size requirment nSizeInKB:%1% nDrivesCount:%2% nRaidLevel:%3% "
                               "stripeSizeInKB:%4%") %
            (sizeKB / spans) % drivesPerSpan % level % maxStripeKB;
        // Measured with the largest stripe the controller has, not with the one asked for. Two
        // spans of three drives at RAID 5 with a 1024 KB maximum need 2048 KB in each span, so
        // 4096 KB in all.
        if (!holdsStripeRow(sizeKB / spans, drivesPerSpan, level, maxStripeKB)) {
            utils::formatted_log_t(DEBUG,
                                   "less than min size requirment nSizeInKB:%1% nDrivesCount:%2% nRaidLevel:%3% "
                                   "stripeSizeInKB:%4%") %
                sizeKB % drivesPerSpan % level % maxStripeKB;
            throw InvalidInput{virtualDriveMember(i, "size.storage.value")};
        }
        // For RAID 50 in two spans of three drives, 4000 blocks become 4000 / 2 = 2000 and then
        // 1000 on each drive.
        std::uint64_t share = perDriveShare(blocks, level, drivesPerSpan, creation.kind) / spans;

        // A stripe left out takes the default; one the service does not
        // allow, or a size without its unit, is refused, not built as the
        // default.
        const creationrules::Stripe stripe =
            creationrules::stripeAsked(answerMembers::object(v, {"stripeSize"}), settings, false);
        if (stripe.refused != nullptr) throw InvalidInput{virtualDriveMember(i, stripe.refused)};
        // Only a "QX" controller lends its own default stripe; other kinds fall back to the fixed
        // code.
        const int stripeCode = controllerStripe(stripe.code, qx ? &defaults : nullptr);
        put(r, ldc::stripeSize, stripeCode);
        // Code 7 is 128 blocks of 512 bytes, or 16 blocks on a drive with 4096-byte blocks. A
        // stripe smaller than one block counts as one, so the remainders below never divide by
        // zero.
        std::uint64_t stripeBlocks = (std::uint64_t(1) << stripeCode) / blocksPerBlock;
        if (stripeBlocks == 0) stripeBlocks = 1;

        // Each drive but the last gives up its part of a stripe; the last
        // takes them back, within the room left.
        carry += share % stripeBlocks;
        const std::uint64_t asked = share;
        if (last) {
            share += carry;
            carry = 0;
        }
        // What the request itself asks for must fit, so it is tested without the carried blocks.
        // Testing the offset first keeps the subtraction from wrapping.
        if (offset >= placement.end || asked > placement.end - offset) throw InvalidInput{virtualDriveMember(i, "size.storage.value")};
        share -= share % stripeBlocks;
        // Carried blocks that find no room are dropped without a refusal, and the rest is rounded
        // down to whole stripes again.
        if (offset + share > placement.end) {
            share = placement.end - offset;
            share -= share % stripeBlocks;
        }
        // A size below one stripe has been rounded away to nothing by now.
        if (share == 0) throw InvalidInput{virtualDriveMember(i, "size.storage.value")};
        for (std::size_t s = 0; s < spans; ++s) {
            put(r, ldc::spans.at(std::uint32_t(s), ldc::span::startBlock), offset);
            put(r, ldc::spans.at(std::uint32_t(s), ldc::span::numBlocks), share);
            put(r, ldc::spans.at(std::uint32_t(s), ldc::span::arrayRef), refs[s]);
        }
        offset += share;

        // A mirror of more than two drives is recorded as 17, so a RAID 10 with four drives in
        // each span has 17 as its primary level.
        const unsigned primary = drivesPerSpan > 2 && level == 1 ? 17 : level;
        put(r, ldc::primaryRaidLevel, primary);
        put(r, ldc::raidLevelQualifier, primary == 5 || primary == 6 ? 3 : qualifier);

        // A drive put into an existing group takes over that group's encryption and protection;
        // the request's group settings are not looked at for them.
        if (inherited.fromGroup) {
            put(r, ldc::encryptionType, inherited.encrypted ? 1 : 0);
            put(r, ldc::piType, inherited.protectedType2 ? 8 : 0);
        } else {
            if (qx) put(r, ldc::encryptionType, answerMembers::text(driveGroup, {"encryption"}) == "FDE" ? 1 : 0);
            if (creation.kindKnown) {
                const std::string unmap = answerMembers::text(driveGroup, {"scsiUnmap"});
                utils::formatted_log_t(WARNING, "unmap setting recieved from client %1%") % unmap;
                put(r, ldc::scsiUnmapEnabled, unmapAllowed(info) && unmap == "ENABLED" ? 1 : 0);
            }
            if (driveGroup.Find("protection") != driveGroup.End())
                put(r, ldc::piType, answerMembers::text(driveGroup, {"protection"}) == "TYPE2" ? 8 : 0);
        }

        // A virtual drive's own disk-cache policy, else the group's.
        std::uint8_t diskCache;
        const std::string own = answerMembers::text(setting, {"diskCachePolicy"});
        judgeOffered(settings, "diskCachePolicy", own, virtualDriveMember(i, "setting.diskCachePolicy"));
        // The group's policy is judged even when the drive brings its own, but not for an existing
        // group, whose policy is inherited as it stands.
        if (!inherited.fromGroup)
            judgeOffered(settings, "diskCachePolicy", answerMembers::text(driveGroup, {"diskCachePolicy"}),
                         "driveGroup.diskCachePolicy");
        if (!own.empty())
            diskCache = converted(texts, &ConfigurationUtility::convertDiskCachePolicyStringToNumber, own,
                                  virtualDriveMember(i, "setting.diskCachePolicy"));
        else if (inherited.fromGroup)
            diskCache = inherited.diskCachePolicy;
        else
            diskCache = converted(texts, &ConfigurationUtility::convertDiskCachePolicyStringToNumber,
                                  answerMembers::text(driveGroup, {"diskCachePolicy"}), "driveGroup.diskCachePolicy");
        put(r, ldc::diskCachePolicy, diskCache > 2 ? 0 : diskCache);

        std::uint8_t accessCode = converted(texts, &ConfigurationUtility::convertAccessPolicyStringToNumber,
                                            policyText(setting, settings, "accessPolicy", i),
                                            virtualDriveMember(i, "setting.accessPolicy"));
        // Any other code is recorded as 0 and not passed on to the controller.
        if (accessCode != 0 && accessCode != 2 && accessCode != 3 && accessCode != 15) accessCode = 0;
        put(r, ldc::accessPolicy, accessCode);
        // A power-saving policy asked is the drive's; none leaves the default.
        const std::string saving = answerMembers::text(setting, {"powerSavingPolicy"});
        judgeOffered(settings, "powerSavingPolicy", saving, virtualDriveMember(i, "setting.powerSavingPolicy"));
        // The drive is built with the default emulation: another is refused.
        judgeOffered(settings, "emulation", answerMembers::text(setting, {"emulation"}),
                     virtualDriveMember(i, "setting.emulation"));
        if (!saving.empty())
            put(r, ldc::powerSavingSetting,
                converted(texts, &ConfigurationUtility::convertPowerSavingPolicyStringToNumber, saving,
                          virtualDriveMember(i, "setting.powerSavingPolicy")));

        std::uint8_t read = converted(texts, &ConfigurationUtility::convertReadPolicyStringToNumber,
                                      policyText(setting, settings, "readPolicy", i),
                                      virtualDriveMember(i, "setting.readPolicy"));
        // A read code outside the three known ones gives way to the controller's default; the
        // write and I/O codes below are treated the same way.
        if (read != 0 && read != 4 && read != 12) read = std::uint8_t(get(&defaults, mfc::readAhead));
        std::string writeText = policyText(setting, settings, "writePolicy", i);
        unsigned char write = 0;
        // Has its own try because this converter takes a third argument and so does not match the
        // pointer that converted expects.
        try {
            texts.convertWritePolicyStringToNumber(write, writeText, false);
        } catch (const std::out_of_range&) {
            throw InvalidInput{virtualDriveMember(i, "setting.writePolicy")};
        }
        // Where the controller's defaults force write-back, a plain 1 becomes 17.
        if (write == 1 && get(&defaults, mfc::forceWriteBack) == 1)
            write = 17;
        else if (write != 0 && write != 1 && write != 17)
            write = std::uint8_t(get(&defaults, mfc::writeBack));
        std::uint8_t io = converted(texts, &ConfigurationUtility::convertIOCachePolicyStringToNumber,
                                    policyText(setting, settings, "ioCachePolicy", i),
                                    virtualDriveMember(i, "setting.ioCachePolicy"));
        if (io != 0 && io != 96) io = std::uint8_t(get(&defaults, mfc::cachedIo));
        // The three codes use different bits of one byte: read 12, write 17 and I/O 96 combine to
        // 125.
        put(r, ldc::configuredCachePolicy, std::uint8_t(read | write | io));

        // The drive's own member comes before the one in its setting, and a refusal by the
        // settings names the place the text was found in. The cluster access below is sought in
        // the same way.
        std::string init = answerMembers::text(v, {"initialization"});
        const bool initInSetting = init.empty();
        if (initInSetting) init = answerMembers::text(setting, {"initialization"});
        judgeOffered(settings, "initialization", init,
                     virtualDriveMember(i, initInSetting ? "setting.initialization" : "initialization"));
        const std::uint8_t initCode =
            converted(texts, &ConfigurationUtility::convertInitStringToNumber, init, virtualDriveMember(i, "initialization"));
        // Codes other than 1 and 2 are recorded as 0.
        put(r, ldc::lastInitialization, initCode == 1 || initCode == 2 ? initCode : 0);

        std::string cluster = answerMembers::text(v, {"clusterAccess"});
        const bool clusterInSetting = cluster.empty();
        if (clusterInSetting) cluster = answerMembers::text(setting, {"clusterAccess"});
        // Only a RAID controller's drive has a cluster access: on any other
        // kind it is refused rather than left out.
        if (!qx && !cluster.empty())
            throw InvalidInput{virtualDriveMember(i, clusterInSetting ? "setting.clusterAccess" : "clusterAccess")};
        judgeOffered(settings, "clusterAccess", cluster,
                     virtualDriveMember(i, clusterInSetting ? "setting.clusterAccess" : "clusterAccess"));
        // Nothing asked leaves the field at zero; otherwise just the lowest bit of the code is
        // recorded.
        if (!cluster.empty())
            put(r, ldc::exclusiveAccess,
                converted(texts, &ConfigurationUtility::convertClusterAccessStringToNumber, cluster,
                          virtualDriveMember(i, "clusterAccess"), 255) &
                    1);

        // A background initialization runs unless the request turns it off.
        bool backgroundInit = true;
        if (body::read(v, "enableBGI", backgroundInit) == body::WRONG_TYPE)
            throw InvalidInput{virtualDriveMember(i, "enableBGI")};
        // The field says disabled, so the request's flag goes in inverted.
        put(r, ldc::bgiDisabled, backgroundInit ? 0 : 1);

        put(r, ldc::state, 3);
        // Together with the base level this is what makes a drive a RAID 10, 50 or 60.
        put(r, ldc::spanDepth, spans);
        // Counts the drives of one span, not those of the whole group.
        put(r, ldc::numDrives, drivesPerSpan & 0xFF);
    }
}

// The map gives each spare drive with the refs of the arrays it protects, so a spare of several
// arrays still makes a single record. A status other than 0 is that of the first drive that could
// not be read.
int fillSpares(Creation& creation, const std::map<std::uint16_t, std::vector<unsigned>>& spares,
               std::vector<unsigned char>& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "fillQXSPAREInfo");
    // All lists are measured before the first drive is read, so that the refs written below stay
    // within their record.
    for (const auto& spare : spares)
        if (spare.second.size() > MAX_SPARE_ARRAYS) throw InvalidInput();
    out.assign(spares.size() * qx_spare::SIZE, 0);
    unsigned char* at = out.data();
    for (const auto& spare : spares) {
        Member m;
        const int status = creation.readDrive(spare.first, m);
        if (status != 0) {
            utils::formatted_log_t(DEBUG, "error in getting pd info for : %1%") % spare.first;
            return status;
        }
        put(at, qx_spare::deviceId, m.deviceId);
        put(at, qx_spare::sequenceNumber, m.sequence);
        put(at, qx_spare::dedicated, 1);
        put(at, qx_spare::arrayCount, spare.second.size());
        for (std::size_t j = 0; j < spare.second.size(); ++j)
            put(at, qx_spare::arrayRefs.at(std::uint32_t(j), qx_spare::arrayRef), spare.second[j]);
        at += qx_spare::SIZE;
    }
    return 0;
}

// Joins the parts into one block: header, arrays, logical drives, spares, with no gaps between
// them. Each vector must hold at least its count times its record size, because the copies take
// that many bytes without looking at the vector's length.
std::vector<unsigned char> configurationRecord(const ArrayLayout& layout, std::size_t arrays,
                                               const std::vector<unsigned char>& arrayRecords, std::size_t lds,
                                               const std::vector<unsigned char>& ldRecords, std::size_t spares,
                                               const std::vector<unsigned char>& spareRecords)
{
    const std::size_t total =
        qx_config_data::HEADER_SIZE + arrays * layout.size + lds * ldc::SIZE + spares * qx_spare::SIZE;
    std::vector<unsigned char> record(total, 0);
    put(record.data(), qx_config_data::totalSize, total);
    put(record.data(), qx_config_data::arrayCount, arrays);
    // The array size depends on the layout in use, so it has to be the one the array records were
    // built with.
    put(record.data(), qx_config_data::arraySize, layout.size);
    put(record.data(), qx_config_data::ldCount, lds);
    put(record.data(), qx_config_data::ldSize, ldc::SIZE);
    put(record.data(), qx_config_data::spareCount, spares);
    put(record.data(), qx_config_data::spareSize, qx_spare::SIZE);
    // The total counts HEADER_SIZE ahead of the arrays, so this offset must not be larger, or the
    // last copy would run past the end.
    unsigned char* at = record.data() + qx_config_data::ARRAYS_OFFSET;
    at = std::copy(arrayRecords.begin(), arrayRecords.begin() + arrays * layout.size, at);
    at = std::copy(ldRecords.begin(), ldRecords.begin() + lds * ldc::SIZE, at);
    std::copy(spareRecords.begin(), spareRecords.begin() + spares * qx_spare::SIZE, at);
    return record;
}

}  // namespace vdcreate
}  // namespace plugins
