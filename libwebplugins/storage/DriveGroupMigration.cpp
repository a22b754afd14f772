// Reconstructing a drive group: to another RAID level, or at its own level
// with drives added or removed. The descriptor offers the target levels
// with their drive-count bounds (the firmware's rules below, as a table per
// source level, held to the drive counts the controller's configuration
// service lists for each level) and the unconfigured drives that may join
// the group; the request names the target level and every drive the group
// shall hold, and sends one reconstruction command for the group's one
// logical drive.

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"
#include "libwebplugins/storage/DriveOperations.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;
using records::get;
namespace ci = records::qx_ctrl_info;
namespace pd = records::qx_pd_info;
namespace ldi = records::qx_ld_info;
namespace rc = records::qx_reconstruction;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const std::uint64_t MISSING_DRIVE = 0xFFFF;
const unsigned UNCONFIGURED_GOOD = 0;

// ---- the targets a source level may be taken to ----

enum class Rule { GENERAL, MIRROR };
// Where a row's drive counts come from.
enum class Data { ALL, ALL_BUT_REDUNDANCY };
enum class Bound { MIN0, MIN5_LESS_1, MIN6_LESS_2, DATA, NONE };
enum class Max { MAX0, MAX1E, MAX5, MAX6 };

struct TargetRow {
    unsigned source;     // 0, 1 (17 reads as 1), 5, 6
    const char* target;  // "0", "1", "5", "6"
    bool gated;          // needs at least one candidate drive
    Rule rule;
    Bound tm;
    unsigned tp;  // redundancy drives of the target
    Max tM;
};

// The redundancy drives of each source follow from its level (Algorithms
// of the rules); the rows are in the order the targets are offered.
const TargetRow TARGETS[] = {
    {0, "0", true, Rule::GENERAL, Bound::MIN0, 0, Max::MAX0},
    {0, "1", true, Rule::MIRROR, Bound::NONE, 0, Max::MAX1E},
    {0, "5", true, Rule::GENERAL, Bound::MIN5_LESS_1, 1, Max::MAX5},
    {0, "6", true, Rule::GENERAL, Bound::MIN6_LESS_2, 2, Max::MAX6},
    {1, "0", false, Rule::GENERAL, Bound::MIN0, 0, Max::MAX0},
    {1, "1", false, Rule::GENERAL, Bound::DATA, 0, Max::MAX1E},
    {1, "5", false, Rule::GENERAL, Bound::MIN5_LESS_1, 1, Max::MAX5},
    {1, "6", false, Rule::GENERAL, Bound::MIN6_LESS_2, 2, Max::MAX6},
    {5, "0", false, Rule::GENERAL, Bound::MIN0, 0, Max::MAX0},
    {5, "1", true, Rule::MIRROR, Bound::NONE, 0, Max::MAX1E},
    {5, "5", true, Rule::GENERAL, Bound::MIN5_LESS_1, 1, Max::MAX5},
    {5, "6", true, Rule::GENERAL, Bound::MIN6_LESS_2, 2, Max::MAX6},
    {6, "0", false, Rule::GENERAL, Bound::MIN0, 0, Max::MAX0},
    {6, "1", false, Rule::MIRROR, Bound::NONE, 0, Max::MAX1E},
    {6, "5", false, Rule::GENERAL, Bound::MIN5_LESS_1, 1, Max::MAX5},
    {6, "6", true, Rule::GENERAL, Bound::MIN6_LESS_2, 2, Max::MAX6},
};

// The drive-count word of a level: the fewest drives in the low 4 bits,
// the most in the 12 above them.
unsigned minDrives(const _QX_CTRL_INFO& ctrl, std::uint32_t level)
{
    return unsigned(get(&ctrl, ci::raidLevelDrives.at(level, records::u16(0, "drives"))) & 0xF);
}
unsigned maxDrives(const _QX_CTRL_INFO& ctrl, std::uint32_t level)
{
    return unsigned(get(&ctrl, ci::raidLevelDrives.at(level, records::u16(0, "drives"))) >> 4);
}
// Word indexes of the levels in the record.
const std::uint32_t WORD_RAID0 = 0, WORD_RAID5 = 2, WORD_RAID1E = 3, WORD_RAID6 = 4;

bool levelSupported(const _QX_CTRL_INFO& ctrl, const char* target)
{
    switch (target[0]) {
    case '0': return get(&ctrl, ci::supportRaid0) != 0;
    case '1': return get(&ctrl, ci::supportRaid1) != 0;
    case '5': return get(&ctrl, ci::supportRaid5) != 0;
    default: return get(&ctrl, ci::supportRaid6) != 0;
    }
}

// The 16-bit wrap of the rules' inputs: a minimum of 0 less one is 65535.
std::int32_t wrap16(std::int32_t v) { return std::int32_t(std::uint16_t(v)); }

struct Bounds {
    std::int32_t minAdd = 0, maxAdd = 0, maxRemove = 0;
};

bool generalRule(std::int32_t d, std::int32_t p, std::int32_t tm, std::int32_t tp, std::int32_t tM, std::int32_t n,
                 std::int32_t u, std::int32_t arms, Bounds& b)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "checkAndMigrateToRx");
    b.minAdd = d + p < arms ? std::max(0, tm - d) + std::max(0, tp - p) : 0;
    b.maxAdd = std::max(0, tM - n);
    const std::int32_t extra = std::max(0, p - tp);
    b.maxRemove = n - extra < tm + tp ? 0 : extra;
    if (b.maxRemove > 0) return true;
    return b.maxAdd == 0 ? b.minAdd > 0 : u > 0 && b.minAdd <= u;
}

bool mirrorRule(std::int32_t d, std::int32_t p, std::int32_t tM, std::int32_t n, std::int32_t u, std::int32_t arms,
                Bounds& b)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "checkAndMigrateToR1x");
    b.minAdd = n < arms ? wrap16(d - p) : 0;
    if (b.minAdd + n > arms) {
        b.minAdd = 0;
        b.maxAdd = 0;
    } else {
        b.maxAdd = std::max(0, tM - n);
    }
    b.maxRemove = std::max(0, p - d);
    if (b.maxRemove == 0) return b.maxAdd == 0 ? b.minAdd > 0 : u > 0 && b.minAdd <= u;
    return b.minAdd > 0 || b.maxAdd > 0;
}

json::Object bounds(std::int32_t min, std::int32_t max)
{
    json::Object o;
    o["min"] = double(std::uint16_t(min));
    o["max"] = double(std::uint16_t(max));
    return o;
}

}  // namespace

json::Array DriveGroupOperationPlugin::migrateRaidLevelCriteria(unsigned sourceLevel,
                                                               const std::vector<std::uint64_t>& deviceIds,
                                                               unsigned candidates, const _QX_CTRL_INFO& ctrl)
{
    const auto u = std::int32_t(std::uint16_t(candidates));
    json::Array targets;
    const auto n = std::int32_t(std::count_if(deviceIds.begin(), deviceIds.end(),
                                              [](std::uint64_t id) { return id != MISSING_DRIVE; }));
    const unsigned source = sourceLevel == 17 ? 1 : sourceLevel;
    std::int32_t p = 0;
    if (source == 1) p = sourceLevel == 17 && n > 1 ? std::int32_t(std::uint8_t(n / 2)) : 1;
    if (source == 5) p = 1;
    if (source == 6) p = 2;
    const std::int32_t d = wrap16(n - p);
    const auto arms = std::int32_t(get(&ctrl, ci::maxPdsPerArray));
    for (const TargetRow& row : TARGETS) {
        if (row.source != source || !levelSupported(ctrl, row.target)) continue;
        if (row.gated && u == 0) continue;
        std::int32_t tm = 0;
        switch (row.tm) {
        case Bound::MIN0: tm = std::int32_t(minDrives(ctrl, WORD_RAID0)); break;
        case Bound::MIN5_LESS_1: tm = wrap16(std::int32_t(minDrives(ctrl, WORD_RAID5)) - 1); break;
        case Bound::MIN6_LESS_2: tm = wrap16(std::int32_t(minDrives(ctrl, WORD_RAID6)) - 2); break;
        case Bound::DATA: tm = d; break;
        case Bound::NONE: break;
        }
        const std::int32_t tp = row.tm == Bound::DATA ? p : std::int32_t(row.tp);
        std::int32_t tM = 0;
        switch (row.tM) {
        case Max::MAX0: tM = std::int32_t(maxDrives(ctrl, WORD_RAID0)); break;
        case Max::MAX1E: tM = std::int32_t(maxDrives(ctrl, WORD_RAID1E)); break;
        case Max::MAX5: tM = std::int32_t(maxDrives(ctrl, WORD_RAID5)); break;
        case Max::MAX6: tM = std::int32_t(maxDrives(ctrl, WORD_RAID6)); break;
        }
        Bounds b;
        const bool offered = row.rule == Rule::MIRROR ? mirrorRule(d, p, tM, n, u, arms, b)
                                                      : generalRule(d, p, tm, tp, tM, n, u, arms, b);
        if (!offered) continue;
        // Growing a mirror by one drive needs odd mirrors.
        if (source == 1 && row.target[0] == '1' &&
            !(u >= 2 || (u == 1 && get(&ctrl, ci::supportOddEveninRAID1E) != 0)))
            continue;
        json::Object entry;
        entry["addPhysicalDevices"] = bounds(b.minAdd, b.maxAdd);
        entry["removePhysicalDevices"] = bounds(0, b.maxRemove);
        entry["raidLevel"] = row.target;
        targets.Insert(entry);
    }
    return targets;
}

namespace {

// ---- the drives that may join a drive group ----

struct GroupFacts {
    std::uint64_t size = 0;
    unsigned encryptionType = 0;
    unsigned dataProtection = 0;
    bool unmap = false;
    std::vector<std::uint16_t> members;  // present participating drives
};

unsigned fdeKind(const _QX_PD_INFO& drive)
{
    const unsigned kind = unsigned((get(&drive, pd::security) >> 6) & 0x7);
    return kind == 1 || kind == 2 ? kind : 0;
}

// False when a drive of the group cannot be read: the scan ends there.
bool encryptionFits(ControllerAccess& access, const GroupFacts& g, const _QX_CTRL_INFO& ctrl,
                    const _QX_PD_INFO& drive, bool& fits)
{
    const std::uint64_t security = get(&drive, pd::security);
    fits = true;
    if (g.encryptionType == 2) fits = (security & 0x4) != 0;
    if (g.encryptionType != 1) return true;
    fits = false;
    if (get(&drive, pd::fdeCapable) == 0) return true;
    bool considered = false;
    bool rejected = false;
    for (std::uint16_t id : g.members) {
        _QX_PD_INFO member = {};
        if (access.table().getPhysicalDeviceInfo(access.controllerId(), id, &member, access.server(),
                                                 access.session()) != 0)
            return false;
        if (get(&member, pd::fdeCapable) == 0) continue;
        considered = true;
        if (fdeKind(member) != fdeKind(drive) && get(&ctrl, ci::supportFDETypeMix) == 0) rejected = true;
    }
    fits = considered && !rejected;
    return true;
}

// The places beside the group's present members the kit's rule judges a
// drive that joins it by; false when a member cannot be read.
bool placesOf(ControllerAccess& access, const GroupFacts& g, const _QX_CTRL_INFO& ctrl,
              std::vector<drivefit::Place>& places)
{
    places.clear();
    for (std::uint16_t id : g.members) {
        _QX_PD_INFO member = {};
        if (access.table().getPhysicalDeviceInfo(access.controllerId(), id, &member, access.server(),
                                                 access.session()) != 0)
            return false;
        places.push_back(drivefit::olderPlace(ctrl, member, g.size));
    }
    return true;
}

// The drives that may join the group, in the list's order: those the
// kit's rule lets take data beside each member, that the group's
// encryption, protection and unmap take.
std::vector<std::uint16_t> candidateDrives(ControllerAccess& access, const GroupFacts& g, const _QX_CTRL_INFO& ctrl)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterUnconfiguredPDs");
    std::vector<std::uint16_t> candidates;
    std::vector<drivefit::Place> places;
    DriveList drives(access.table());
    if (!placesOf(access, g, ctrl, places) || drives.read(access.controllerId(), access.server(), access.session()) != 0)
        return candidates;
    bool stop = false;
    drives.forEachDisk([&](std::uint16_t id) {
        if (stop) return;
        _QX_PD_INFO drive = {};
        drivefit::Drive joining;
        if (drivefit::scanOlderDrive(access, drives, id, joining, &drive) != 0) {
            stop = true;
            return;
        }
        for (const drivefit::Place& place : places)
            if (!drivefit::judge(joining, place).fits()) return;
        bool fits = false;
        if (!encryptionFits(access, g, ctrl, drive, fits)) {
            stop = true;
            return;
        }
        if (!fits) return;
        if (g.dataProtection != 0 && get(&drive, pd::piEligible) == 0) return;
        if (g.unmap && get(&drive, pd::unmapCapableForLDs) == 0) return;
        candidates.push_back(id);
    });
    return candidates;
}

// The group's entry as the migration reads it: one logical drive named
// first, the last span's drives. A group without either names nothing to
// reconstruct.
struct GroupEntry {
    std::uint8_t targetId = 0;
    std::vector<std::string> driveUris;
    std::vector<std::uint64_t> deviceIds;
    const json::UnknownElement* lastSpan = nullptr;
};

bool readEntry(const json::UnknownElement& group, GroupEntry& entry)
{
    const json::Array& logical = answerMembers::array(group, {"logicalDriveInfo"});
    const json::Array& spans = answerMembers::array(group, {"span"});
    std::uint64_t target = 0;
    if (logical.Empty() || spans.Empty() || !answerMembers::wholeNumber(logical[0], {"targetId"}, 255, target))
        return false;
    entry.targetId = std::uint8_t(target);
    entry.lastSpan = &spans[spans.Size() - 1];
    for (const json::UnknownElement& drive : answerMembers::array(*entry.lastSpan, {"participatingDrives"})) {
        entry.driveUris.push_back(answerMembers::text(drive, {"uri"}));
        std::uint64_t id = MISSING_DRIVE;
        if (!answerMembers::wholeNumber(drive, {"deviceId"}, MISSING_DRIVE, id)) id = MISSING_DRIVE;
        entry.deviceIds.push_back(id);
    }
    return true;
}

Status groupRefused(json::Object& response) { return answers::invalidId(response, NOT_FOUND); }

// What a drive joining the group must match, from the scan's entry and the
// group's logical drive.
GroupFacts factsOf(const GroupEntry& entry, const json::UnknownElement& group, const _QX_LD_INFO& ld)
{
    GroupFacts g;
    g.size = std::uint64_t(std::max(0.0, answerMembers::number(*entry.lastSpan, {"size"})));
    g.encryptionType = unsigned(answerMembers::number(group, {"encryptionType"}));
    g.dataProtection = unsigned(answerMembers::number(group, {"dataProtection"}));
    g.unmap = get(&ld, records::qx_ld_config::scsiUnmapEnabled) != 0;
    for (const json::UnknownElement& drive : answerMembers::array(*entry.lastSpan, {"participatingDrives"})) {
        std::uint64_t id = 0;
        if (!answerMembers::wholeNumber(drive, {"deviceId"}, MISSING_DRIVE - 1, id)) continue;
        g.members.push_back(std::uint16_t(id));
    }
    return g;
}

std::string driveUri(const ControllerAccess& access, std::uint16_t id)
{
    return uris::driveBelow(uris::controller(access.serverId(), access.controllerText()), id, uris::Casing::LOWER);
}

// Whether some source level is reconstructed to the level.
bool reconstructedTo(const std::string& level)
{
    return std::any_of(std::begin(TARGETS), std::end(TARGETS),
                       [&](const TargetRow& row) { return level == row.target; });
}

// The level a group shows: the mirror of half its drives is a RAID 1.
unsigned shownLevel(const _QX_LD_INFO& ld)
{
    const auto level = unsigned(get(&ld, records::qx_ld_config::primaryRaidLevel));
    return level == 17 ? 1 : level;
}

// Whether the group of `drives` drives afterwards is one the controller's
// configuration service lists at the level: one span, within the level's
// fewest and most drives, even where the level says so.
bool levelTakes(const json::Array& levels, const std::string& level, std::size_t drives)
{
    return creationrules::judge(levels, level, {unsigned(drives)}) == creationrules::Refusal::NONE;
}

std::uint16_t boundOf(const json::Object& target, const char* bounds, const char* end)
{
    return std::uint16_t(answerMembers::number(target, {bounds, end}));
}

// A target the firmware's rules offer, held to what the service lists for
// its level: of the drive counts the group reaches by the firmware's
// bounds (as many, more by drives added, of which `candidates` may join,
// or fewer by drives removed), those the level takes and that change the
// group, with no more drives named than one command holds nor more than
// one array takes by the controller's limits. Its bounds become those of
// the counts kept; false where none is.
bool keptToLevel(json::Object& target, const json::Array& allLevels, const json::Object& maxLimit, bool sameLevel,
                 std::size_t n, std::size_t candidates)
{
    const std::string level = answerMembers::text(target, {"raidLevel"});
    const std::size_t minAdd = boundOf(target, "addPhysicalDevices", "min");
    const std::size_t maxAdd = creationrules::wideningRoom(
        maxLimit, unsigned(n),
        unsigned(std::min<std::size_t>(boundOf(target, "addPhysicalDevices", "max"), rc::pdRefs.count)));
    const std::size_t maxRemove =
        std::min<std::size_t>(boundOf(target, "removePhysicalDevices", "max"), rc::pdRefs.count);
    // Every count is judged by the level's one entry, looked up once.
    const std::vector<bool> takes = creationrules::oneSpanCounts(allLevels, level, unsigned(n + maxAdd));
    bool reachable = false;
    const bool unchangedCount = minAdd == 0 && !sameLevel && n <= rc::pdRefs.count && takes[n];
    std::size_t fewestAdded = 0, mostAdded = 0, fewestRemoved = 0, mostRemoved = 0;
    for (std::size_t a = std::max<std::size_t>(1, minAdd); a <= maxAdd; ++a) {
        if (!takes[n + a]) continue;
        if (fewestAdded == 0) fewestAdded = a;
        mostAdded = a;
        reachable = reachable || a <= candidates;
    }
    for (std::size_t r = 1; minAdd == 0 && r <= maxRemove && r < n; ++r) {
        if (!takes[n - r]) continue;
        if (fewestRemoved == 0) fewestRemoved = r;
        mostRemoved = r;
    }
    reachable = reachable || unchangedCount || mostRemoved > 0;
    if (!reachable) return false;
    const bool withoutAdding = unchangedCount || mostRemoved > 0;
    const bool withoutRemoving = unchangedCount || mostAdded > 0;
    target["addPhysicalDevices"] = bounds(withoutAdding ? 0 : std::int32_t(fewestAdded), std::int32_t(mostAdded));
    target["removePhysicalDevices"] =
        bounds(withoutRemoving ? 0 : std::int32_t(fewestRemoved), std::int32_t(mostRemoved));
    return true;
}

// What the descriptor offers and the request is held to: the target
// levels with their drive-count bounds, the service's levels that hold
// them, the drives that may join (a running reconstruction offers the
// group's own), and the rule of START.
struct MigrationOffer {
    json::Array targets;
    std::shared_ptr<const json::Array> levels = std::make_shared<const json::Array>();
    std::vector<std::uint16_t> joining;
    rules::Actions rule;
};

MigrationOffer offerOf(ControllerAccess& access, const GroupEntry& entry, const json::UnknownElement& group,
                       const _QX_CTRL_INFO& ctrl, const _QX_LD_INFO& ld)
{
    MigrationOffer offer;
    rules::MigrationFacts facts;
    facts.controllerReconstructs = get(&ctrl, ci::supportReconstruction) != 0;
    facts.oneVirtualDrive = answerMembers::array(group, {"logicalDriveInfo"}).Size() == 1;
    facts.singleSpan = get(&ld, records::qx_ld_config::spanDepth) == 1;
    facts.mayStart = get(&ld, ldi::mayStartReconstruction) != 0;
    facts.reconstructing = get(&ld, ldi::reconstructionActive) != 0;
    if (facts.mayStart && !facts.reconstructing && facts.singleSpan) {
        offer.joining = candidateDrives(access, factsOf(entry, group, ld), ctrl);
        // The targets are levels of one span.
        offer.levels = olderservice::levelsShared("QX", ctrl, 0);
        const json::Object maxLimit = olderservice::maxLimit("QX", ctrl);
        const std::size_t n = std::size_t(std::count_if(entry.deviceIds.begin(), entry.deviceIds.end(),
                                                        [](std::uint64_t id) { return id != MISSING_DRIVE; }));
        for (const json::UnknownElement& e : DriveGroupOperationPlugin::migrateRaidLevelCriteria(
                 unsigned(get(&ld, records::qx_ld_config::primaryRaidLevel)), entry.deviceIds,
                 unsigned(offer.joining.size()), ctrl)) {
            json::Object target = e;
            const bool sameLevel = answerMembers::text(target, {"raidLevel"}) == std::to_string(shownLevel(ld));
            if (keptToLevel(target, *offer.levels, maxLimit, sameLevel, n, offer.joining.size()))
                offer.targets.Insert(target);
        }
    }
    facts.targetOffered = !offer.targets.Empty();
    offer.rule = rules::olderMigration(facts);
    return offer;
}

// The offered target of the level, or null.
// The offered target whose level is the text asked, letter for letter: a
// level is a name ("00" is no RAID 0), not a number to read.
const json::UnknownElement* targetOf(const json::Array& targets, const std::string& level)
{
    for (const json::UnknownElement& target : targets)
        if (answerMembers::text(target, {"raidLevel"}) == level) return &target;
    return nullptr;
}

bool within(const json::UnknownElement& target, const char* bounds, std::size_t count)
{
    return double(count) >= answerMembers::number(target, {bounds, "min"}) &&
           double(count) <= answerMembers::number(target, {bounds, "max"});
}

const char* const DRIVES_MEMBER = "parameters.physicalDevices";

}  // namespace

Status DriveGroupOperationPlugin::getDriveGroupMigrationOperation(const RestParams& params,
                                                                  const json::Object& request,
                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupId = 0;
        bool named = false;
        Status refusal = OK;
        if (!readPathIds(access, params, groupId, named, refusal)) return refusal;
        if (!access.openServer()) return access.refusal();
        std::string kind;
        if (access.controllerKind(kind) && kind != "QX") {
            answers::resourceReservation(response);
            return SERVER_ERROR;
        }
        json::Object ownScan;
        const json::Object& scan = arrayScan(access, ownScan);
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        GroupEntry entry;
        if (group == nullptr || !readEntry(*group, entry)) return groupRefused(response);

        _QX_CTRL_INFO ctrl = {};
        int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:getDGMigrationOper:getCtrlInfo:nRetValue:  %1% ");
        _QX_LD_INFO ld = {};
        access.table().getLogicalDriveInfo(access.controllerId(), entry.targetId, &ld, access.server(),
                                           access.session());
        const bool reconstructing = get(&ld, ldi::reconstructionActive) != 0;
        const bool mayStart = get(&ld, ldi::mayStartReconstruction) != 0;

        const MigrationOffer offer = offerOf(access, entry, *group, ctrl, ld);
        const json::Array& targets = offer.targets;
        json::Array candidates;
        if (mayStart && reconstructing) {
            for (const std::string& uri : entry.driveUris) candidates.Insert(json::String(uri));
        } else {
            for (std::uint16_t id : offer.joining) candidates.Insert(json::String(driveUri(access, id)));
        }
        const bool allowed = fullAccess(*this) && rules::allows(offer.rule, "START");

        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "MIGRATION"), "DRIVE-GROUP",
                              "MIGRATION");
        d.actions = {{"START", allowed}};
        d.progressAvailable = reconstructing;
        d.state = reconstructing ? "ONGOING" : "NOT-RUNNING";
        if (reconstructing) {
            const std::uint64_t word = get(&ld, records::u32(ldi::PROGRESS_OFFSET + records::qx_ld_progress::recon.offset,
                                                             "progInfo.recon"));
            json::Object progress;
            writeDriveProgress(progress, get(&ld, ldi::progressRecon) != 0, word,
                               unsigned(get(&ctrl, ci::progressTimeFromElapsed)));
            // Shown even when empty: the reconstruction runs.
            d.progress = progress;
        }
        d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        if (!targets.Empty()) d.parameters["migrations"] = targets;
        d.parameters["physicalDevices"] = candidates;
        answers::success(response);
        json::Object value = d.value();
        json::Object& shown = value["properties"];
        if (reconstructing && !shown.Has("progress")) shown["progress"] = json::Object();
        response["value"] = value;
        return OK;
    });
}

// The drive list the client names is the whole group afterwards: more
// drives than now adds the new ones, fewer removes the missing ones, as
// many changes only the level. The request runs where the descriptor
// allows START, to a level it offers, adding and removing as many drives
// as the level's bounds say; a list that names a drive twice or of
// another controller, or that both adds and removes, is refused naming
// the list, before anything is sent.
Status DriveGroupOperationPlugin::postDriveGroupMigrationOperation(const RestParams& params,
                                                                   const json::Object& request,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupId = 0;
        bool named = false;
        Status refusal = OK;
        if (!readPathIds(access, params, groupId, named, refusal)) return refusal;
        json::Object ownScan;
        const json::Object& scan = arrayScan(access, ownScan);
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        GroupEntry entry;
        if (group == nullptr || !readEntry(*group, entry)) return groupRefused(response);
        if (!access.openServer()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        std::string kind;
        if (access.controllerKind(kind) && kind != "QX") {
            answers::resourceReservation(response);
            return SERVER_ERROR;
        }
        _QX_LD_INFO ld = {};
        int status =
            access.table().getLogicalDriveInfo(access.controllerId(), entry.targetId, &ld, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:postDGMigrationOper:getLDInfo:nRetValue:  %1% ");
        _QX_CTRL_INFO ctrl = {};
        status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:postDGMigrationOper:getCtrlInfo:nRetValue:  %1% ");
        // The descriptor's rule, its levels and their bounds for the drives
        // added and removed.
        const MigrationOffer offer = offerOf(access, entry, *group, ctrl, ld);
        if (!rules::allows(offer.rule, "START"))
            return answers::invalidId(response, BAD_REQUEST,
                                      std::string(constants::JsonConstants::INVALID_ACTION) +
                                          ". Operation Details :  MIGRATION");

        // START, the one action the route takes.
        json::Object parameters;
        std::string level;
        json::Array requested;
        // A parameter the start needs is named behind the refusal's text.
        body::Result read = body::read(request, "parameters", parameters);
        const char* lacking = read != body::READ ? "parameters" : nullptr;
        if (lacking == nullptr && (read = body::read(parameters, "raidLevel", level)) != body::READ)
            lacking = "parameters.raidLevel";
        if (lacking == nullptr && (read = body::read(parameters, "physicalDevices", requested)) != body::READ)
            lacking = "parameters.physicalDevices";
        if (lacking != nullptr) {
            const Status refused = notAllowed(response);
            answers::nameMember(response, lacking, read == body::WRONG_TYPE);
            return refused;
        }
        std::uint32_t newLevel = 0;
        if (!parseElementId(level, 8, newLevel)) return answers::memberValueNotTaken(response, "parameters.raidLevel");

        // Each drive by its URI, this controller's, once: the list is the
        // whole group afterwards.
        std::map<std::uint16_t, bool> wanted;
        drivefit::Claims claims;
        for (const json::UnknownElement& item : requested) {
            ElementRef ref;
            if (item.type() != json::Type::String ||
                !parseElementUri(static_cast<const json::String&>(item).Value(), access.serverId(),
                                 access.controllerId(), ELEMENT_DRIVE, ref) ||
                ref.id > 0xFFFF) {
                if (item.type() == json::Type::String &&
                    namesAnotherController(static_cast<const json::String&>(item).Value(), access.serverId(), false,
                                           access.controllerId(), ELEMENT_DRIVE))
                    return answers::memberNamesOtherControllersDrive(response, DRIVES_MEMBER);
                return answers::memberValueNotTaken(response, DRIVES_MEMBER);
            }
            if (!claims.claim(std::uint16_t(ref.id)))
                return answers::memberValueNotTaken(response, DRIVES_MEMBER, drivefit::namedTwice(std::uint16_t(ref.id)));
            wanted[std::uint16_t(ref.id)] = true;
        }
        std::map<std::uint16_t, bool> current;
        for (std::uint64_t id : entry.deviceIds)
            if (id != MISSING_DRIVE) current[std::uint16_t(id)] = true;
        std::vector<std::uint16_t> added, removed;
        for (const auto& w : wanted)
            if (current.count(w.first) == 0) added.push_back(w.first);
        for (const auto& c : current)
            if (wanted.count(c.first) == 0) removed.push_back(c.first);
        if (!added.empty() && !removed.empty())
            return answers::memberValueNotTaken(response, DRIVES_MEMBER, "it both adds and removes drives");
        const unsigned operation = !added.empty() ? 1 : !removed.empty() ? 2 : 0;
        // A level change names every drive of the group.
        const std::vector<std::uint16_t> named_ =
            operation == 1 ? added : operation == 2 ? removed : [&] {
                std::vector<std::uint16_t> all;
                for (const auto& w : wanted) all.push_back(w.first);
                return all;
            }();
        if (operation == 0 && level == std::to_string(shownLevel(ld)))
            return answers::memberValueNotTaken(response, DRIVES_MEMBER, "it changes neither the level nor the drives");
        // Drives added past what one array may hold are refused by the limit.
        const creationrules::LimitPassed wider = creationrules::passedWidening(
            olderservice::maxLimit("QX", ctrl), unsigned(current.size()), unsigned(added.size()));
        if (wider.passed()) return answers::limitPassed(response, wider.limit, wider.why);
        // A level the controller builds that this group cannot become with
        // as many drives is a matter of the drives; any other, of the level.
        const json::UnknownElement* target = targetOf(offer.targets, level);
        const std::string& levelText = level;
        if (target == nullptr && (!reconstructedTo(levelText) ||
                                  creationrules::judge(*offer.levels, levelText, {1}) == creationrules::Refusal::LEVEL))
            return answers::memberValueNotTaken(response, "parameters.raidLevel");
        if (target == nullptr || !within(*target, "addPhysicalDevices", added.size()) ||
            !within(*target, "removePhysicalDevices", removed.size()) ||
            !levelTakes(*offer.levels, levelText, wanted.size()) || named_.empty() || named_.size() > rc::pdRefs.count)
            return answers::memberValueNotTaken(response, DRIVES_MEMBER,
                                                "it adds " + std::to_string(added.size()) + " and removes " +
                                                    std::to_string(removed.size()) + " drives, outside what RAID " +
                                                    levelText + " takes of this group");
        if (operation == 1) {
            // The drives added take data: the kit's rule names the first it
            // refuses, and only the drives the descriptor offers join.
            const GroupFacts g = factsOf(entry, *group, ld);
            std::vector<drivefit::Place> places;
            DriveList drives(access.table());
            status = drives.read(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "DGOperPl:postDGMigrationOper:getPDList:nRetValue:  %1% ");
            if (!placesOf(access, g, ctrl, places)) return notAllowed(response);
            if (places.empty()) places.push_back(drivefit::Place());
            for (std::uint16_t id : added) {
                drivefit::Drive joining;
                status = drivefit::readOlderDrive(access, drives, id, joining);
                if (status != 0)
                    return access.commandFailed(status, "DGOperPl:postDGMigrationOper:getPDInfo:nRetValue:  %1% ");
                for (const drivefit::Place& place : places) {
                    const drivefit::Verdict verdict = drivefit::judge(joining, place);
                    if (!verdict.fits()) return drivefit::refuse(response, id, verdict, place);
                }
            }
            for (std::uint16_t id : added)
                if (std::find(offer.joining.begin(), offer.joining.end(), id) == offer.joining.end())
                    return notAllowed(response);
        }

        unsigned char record[rc::SIZE] = {};
        records::put(record, rc::ldTargetId, entry.targetId);
        records::put(record, rc::ldSeqNum, get(&ld, ldi::sequenceNumber));
        records::put(record, rc::operation, operation);
        records::put(record, rc::newRaidLevel, newLevel);
        records::put(record, rc::pdCount, named_.size());
        for (std::size_t i = 0; i < named_.size(); ++i) {
            _QX_PD_INFO drive = {};
            status = access.table().getPhysicalDeviceInfo(access.controllerId(), named_[i], &drive, access.server(),
                                                          access.session());
            if (status != 0)
                return access.commandFailed(status, "DGOperPl:postDGMigrationOper:getPDInfo:nRetValue:  %1% ");
            records::put(record, rc::pdRefs.at(std::uint32_t(i), rc::pd_ref::deviceId), named_[i]);
            records::put(record, rc::pdRefs.at(std::uint32_t(i), rc::pd_ref::seqNum), get(&drive, pd::sequenceNumber));
        }
        const std::uint8_t extended = get(&ctrl, ci::supportMaxExtLDs) != 0 ? 1 : 0;
        status = access.table().performReconstruction(access.controllerId(), record, extended, access.server(),
                                                      access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:postDGMigrationOper:performRecon:nRetValue:  %1% ");
        return answers::success(response);
    });
}

}  // namespace plugins
