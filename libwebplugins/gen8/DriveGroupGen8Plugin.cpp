// The Gen8 array scan. The controller's configuration arrives as twelve
// lists; the logical drives are grouped by the first array each spans (the
// logical drives sharing it form one drive group, whose arrays are those of
// the first of them), and each group is written with its logical drives and
// one span per array, oldest array first. Hot spares and the foreign
// drives that may or may not be imported come beside the groups.
//
// Nothing is cached: every request reads the controller afresh, so a
// caller in process always sees the configuration as it is now.

#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/DriveFit8.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/SlotCall.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
// Handlers in this file return this HTTP status; the outcome of the controller's own commands
// travels separately, in the status member of the JSON answer. The two can differ: a failed
// foreign scan is answered with HTTP 200 and the failure in the body.
typedef DriveGroupGen8Plugin::Status Status;
namespace cfg = qx8_config;

namespace {

using namespace routes;

// The arrayhelper route is the scan that the group, free space and configuration service handlers
// read in process. Its path is spelled out again in gen8::arrayScanPath() and in
// getDriveGroupsInfoArray(), so a change to the path here has to be made in both of those places
// too.
const Route<DriveGroupGen8Plugin> DRIVE_GROUP_GEN8_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/arrayhelper", SESSION,
     PLUGIN_HANDLER(DriveGroupGen8Plugin, scanAllArrays)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups", SESSION | KEPT,
     PLUGIN_HANDLER(DriveGroupGen8Plugin, getDriveGroupsInfoArray)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}", SESSION,
     PLUGIN_HANDLER(DriveGroupGen8Plugin, getDriveGroupsInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}/spares", SESSION,
     PLUGIN_HANDLER(DriveGroupGen8Plugin, getDrivesGroupsSparePdList)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/driveGroups/{drivegroup_id}/configurationservice",
     SESSION, PLUGIN_HANDLER(DriveGroupGen8Plugin, getDGConfigurationService)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}/freespaces",
     SESSION, PLUGIN_HANDLER(DriveGroupGen8Plugin, getDriveGroupFreeSpacesList)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}/freespaces/"
     "{freespace_id}",
     SESSION, PLUGIN_HANDLER(DriveGroupGen8Plugin, getDriveGroupFreeSpace)},
};

// Marks an absent id of more than one kind: a drive map element whose drive is missing, a span
// element whose array carries no logical drive, and a drive place with no enclosure. Missing
// drives are also written into the scan's JSON with this number, and getDriveGroupsInfo()
// recognises them by it.
const std::uint16_t NO_DRIVE = 0xFFFF;
// Compared with the state the scan copies from a logical drive's parameters record. It decides
// whether a group's health is asked for and whether the configuration service allows a new
// configuration.
const std::uint8_t LD_OPTIMAL = 3;
// Compared with the operation field of a logical drive's progress record; with this value alone
// the expansion's drive list is read.
const std::uint8_t RECONSTRUCTION_RUNNING = 4;

// 1 where the query asks for the foreign configuration's groups.
std::uint8_t foreignSelection(const http::HTTPCommand* command)
{
    return foreignAsked(command) ? 1 : 0;
}

// Upper bound on the arrays groupsOf() collects for one logical drive. A further matching span is
// logged and ends the walk for that logical drive, which keeps the arrays gathered so far.
const std::size_t MOST_SPANS = 32;

// One object per controller command: block() goes to a function of the access table, and result(n)
// then gives the nth record the command filled in, which may be null. Code below tests such a
// pointer before reading fields, or wraps it in a List, which takes null as empty.
typedef gen8::SlotCall Call;

// A configuration list: the count at 2, the element size at 6, elements
// from 8. An element too small for a field reads as absent.
struct List {
    // Borrowed from a Call's result, neither copied nor freed here. Null makes count() and
    // stride() 0, so a loop bounded by count() does nothing for a list the controller did not
    // return.
    const unsigned char* bytes = nullptr;
    std::uint32_t count() const { return bytes ? std::uint32_t(get(bytes, vx8_array_header::count)) : 0; }
    std::uint32_t stride() const { return bytes ? std::uint32_t(get(bytes, vx8_array_header::elementSize)) : 0; }
    // Does no bounds check, so i must stay below count(), and a null list must not be indexed. The
    // step is the size the list itself states: with elements of 16 bytes, element 2 begins at byte
    // 8 + 2 x 16 = 40.
    const unsigned char* at(std::uint32_t i) const { return bytes + vx8_array_header::SIZE + stride() * i; }
};

// What one drive read tells the scan.
struct DriveRead {
    // False after a failed read or when a needed record is absent; the other fields then hold only
    // their defaults, so callers test this one first.
    bool read = false;
    bool foreign = false;
    bool locked = false;  // security-locked by its configuration and its security state
    bool present = false;  // the record the read names is filled in
    bool dedicatedSpare = false;
    // This and interfaceType keep -1 when the validity record says the field is not filled in. The
    // JSON writers then leave the member out instead of reporting a type the controller did not
    // give.
    int mediaType = -1;  // -1: not filled in
    int interfaceType = -1;
    int slot = -1;
};

// Reads one drive's records and reduces them to the few facts the scan needs. It writes nothing to
// the response, so a drive that cannot be read is simply skipped by the caller and does not fail
// the request.
DriveRead readDrive(ControllerAccess8& access, std::uint16_t deviceId)
{
    DriveRead d;
    Call call(access, deviceId);
    const int status = access.table().getGen8PhysicalDriveInfo(call.block());
    // 1 is a read that answered with part of the records; both count.
    if (status != 0 && status != 1) return d;
    const unsigned char* info = call.result(0);
    const unsigned char* capabilities = call.result(1);
    const unsigned char* dynamic = call.result(2);
    const unsigned char* infoValid = call.result(5);
    const unsigned char* dynamicValid = call.result(6);
    // Only these two records are indispensable. The capabilities and the two validity records are
    // optional, and each use of them below tests for null.
    if (info == nullptr || dynamic == nullptr) return d;
    d.read = true;
    // Either record is enough to call the drive foreign. The scan's locality, the spans' foreign
    // flags and the filter in getDriveGroupsInfoArray() all rest on this.
    d.foreign = (capabilities != nullptr && get(capabilities, qx8_pd_capabilities::foreign) != 0) ||
                get(dynamic, qx8_pd_dynamic_info::foreign) != 0;
    // The flag counts only if the validity copy, where there is one, says it is filled in. That
    // copy has the same layout as the record, so the same field descriptor reads both.
    d.locked = get(dynamic, qx8_pd_dynamic_info::authLockedOut) != 0 &&
               (dynamicValid == nullptr || get(dynamicValid, qx8_pd_dynamic_info::authLockedOut) != 0);
    // The validity copy's reference field tells whether the record names a drive. Without a
    // validity copy the drive counts as present; callers listing spares drop a drive that is not.
    d.present = dynamicValid == nullptr || get(dynamicValid, qx8_pd_dynamic_info::reference) != 0;
    d.dedicatedSpare = false;
    // A missing validity record means that each field is taken as filled in. With one, a zero in
    // the field's own place leaves the default of -1 standing.
    const auto filled = [&](const Field& f) { return infoValid == nullptr || get(infoValid, f) != 0; };
    if (filled(qx8_pd_static_info::mediaType)) d.mediaType = int(get(info, qx8_pd_static_info::mediaType));
    if (filled(qx8_pd_static_info::interfaceType))
        d.interfaceType = int(get(info, qx8_pd_static_info::interfaceType));
    if (filled(qx8_pd_static_info::slotPopulated)) d.slot = int(get(info, qx8_pd_static_info::slot));
    return d;
}

// The failure a call's own error data records, as status element 0.
void callFailed(json::Object& response, Call& call, int status, const char* logText)
{
    // logText needs one %1% for the status. The failure is written into the answer's status only:
    // the HTTP status stays the caller's choice, and scanAllArrays() returns 500 after some
    // failures and 200 after others.
    utils::formatted_log_t(ERROR, logText) % status;
    const ErrorHandler::Report report = ErrorHandler::failureReport(call.block(), status);
    answers::setStatus(response, report.code, report.text);
}

// The RAID level of a logical drive from its primary level and its spans:
// several spans over a mirror read as 10, over parity as 50 or 60.
std::string raidLevelText(unsigned primary, unsigned spans)
{
    // The striped form is chosen first: primary 5 gives "50" over two or more spans and "5" over
    // one. An unlisted level gives an empty text here, while with a single span it throws below.
    if (spans >= 2) {
        switch (primary) {
        case 0:
            return "00";
        case 1:
        case 17:
            return "10";
        case 5:
            return "50";
        case 6:
            return "60";
        default:
            return "";
        }
    }
    // Level 17 has no case here because raidLevelOf() settles it for a single span before calling.
    // A level reaching the default ends the whole scan: the exception is caught in scanAllArrays()
    // and becomes the answer's status.
    switch (primary) {
    case 0:
    case 1:
    case 5:
    case 6:
        return std::to_string(primary);
    case 10:
        return "10";
    case 23:
        return "1-EC";
    default:
        throw utils::PluginException("libwebplugins/gen8/DriveGroupGen8Plugin", __LINE__,
                                     "unsupported RAID level " + std::to_string(primary), 1);
    }
}

}  // namespace

// Maps the first array of each logical drive to all the arrays that logical drive spans, in the
// order of the span list. Take spans (array 0, target 5), (array 1, target 5), (array 0, target
// 6): target 5 gives 0 -> {0, 1}; target 6 gives {0} under the same key, which insert() does not
// replace, so both share one group. Pass null for withoutLogicalDrives to skip collecting the
// arrays that no logical drive uses.
sparegroups::GroupArrays DriveGroupGen8Plugin::groupsOf(const void* logicalDrivesList, const void* parametersList,
                                                        const void* spansList,
                                                        std::vector<std::uint16_t>* withoutLogicalDrives)
{
    List logicalDrives, parameters, spans;
    logicalDrives.bytes = static_cast<const unsigned char*>(logicalDrivesList);
    parameters.bytes = static_cast<const unsigned char*>(parametersList);
    spans.bytes = static_cast<const unsigned char*>(spansList);
    sparegroups::GroupArrays groups;
    // Entry k of one list belongs to entry k of the other, so the shorter list limits the walk and
    // neither is read past its end.
    const std::uint32_t walked = std::min(logicalDrives.count(), parameters.count());
    for (std::uint32_t k = 0; k < walked; ++k) {
        const std::uint16_t target = std::uint16_t(get(parameters.at(k), qx8_ld_parameters::targetId));
        std::vector<std::uint16_t> refs;
        for (std::uint32_t i = 0; i < spans.count(); ++i) {
            const unsigned char* e = spans.at(i);
            const std::uint16_t ref = std::uint16_t(get(e, cfg::span_element::arrayId));
            const std::uint16_t spanTarget = std::uint16_t(get(e, cfg::span_element::targetId));
            // The whole span list is walked again for each logical drive, so an array without one
            // comes by on every pass. The search keeps it from being recorded more than once.
            if (spanTarget == NO_DRIVE) {
                if (withoutLogicalDrives != nullptr &&
                    std::find(withoutLogicalDrives->begin(), withoutLogicalDrives->end(), ref) ==
                        withoutLogicalDrives->end())
                    withoutLogicalDrives->push_back(ref);
            } else if (spanTarget == target) {
                if (refs.size() == MOST_SPANS) {
                    utils::formatted_log_t(CRITICAL, "ERROR");
                    break;
                }
                refs.push_back(ref);
            }
        }
        // A logical drive that no span names makes no group, which also keeps front() from being
        // called on an empty vector.
        if (!refs.empty()) groups.insert(std::make_pair(refs.front(), refs));
    }
    return groups;
}

namespace {

// Carries what one scan shares between the JSON writers: the access object, the links' base path,
// the unit base and the configuration lists. The lists point into the configuration Call of
// scanAllArrays(), so a Scan must not be used after that call is released or gone.
struct Scan {
    ControllerAccess8& access;
    std::string controllerPath;  // with the prefix, up to the controller id
    // Starts at 2 and is set to 10 when the controller's static information says it shows sizes in
    // base 10. It must be settled before the first size is written, or one answer would mix both
    // units.
    unsigned short unitBase;     // 10: units of 1000, 2: of 1024
    List arrays, driveMap, logicalDrives, properties, parameters, spans, spares, spareMap;
    // Set only after the foreign configuration was really read, not merely asked for; writeGroup()
    // uses it to choose where a logical drive's extent comes from.
    bool foreign = false;  // the lists are a foreign configuration's

    std::string driveUri(std::uint32_t id) const { return uris::driveBelow(controllerPath, id); }
};

// A block count as {"value", "unit", blocks key}: the blocks key names
// the block size the count is in.
json::Object sizeObject(unsigned short unitBase, std::uint64_t blocks, unsigned blockSize, bool bytesAsKB = false)
{
    // A block size of 0, meaning none was read, is converted as 512. The key follows the same
    // rule: 4096 gives "4096blocks" and other values give "512blocks". The count is written as a
    // double, exact up to 2^53 blocks.
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, unitBase, blocks, value, unit,
                                                                     blockSize == 0 ? 512 : blockSize, false);
    if (bytesAsKB && unit == "BYTES") unit = "KB";
    json::Object size;
    size["value"] = value;
    size["unit"] = unit;
    size[blockSize == 4096 ? "4096blocks" : "512blocks"] = double(blocks);
    return size;
}

// What a drive's allocation-unit read tells: its block size, its size in
// blocks and whether it is locked, each only where the populated copy
// says the field is filled in.
struct LunRead {
    // True once the command was answered, even when its records are absent; the other fields then
    // stay at zero or false.
    bool read = false;
    unsigned blockSize = 0;
    std::uint64_t blocks = 0;
    bool locked = false;
};

// Reads the size, block size and lock state of a drive from its first allocation unit. Statuses up
// to 2 count as answered; above that the drive is logged and its caller leaves it out of the
// listing.
LunRead readLuns(ControllerAccess8& access, std::uint16_t deviceId)
{
    namespace au = qx8_pd_au_info;
    LunRead l;
    Call call(access, deviceId);
    const int status = access.table().getGen8PhysicalDriveLunsInfo(call.block());
    if (status > 2) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::getLDDriveJSON::getGen8PhysicalDriveLunsInfo:nRetValue: %1% ") % status;
        return l;
    }
    // Set before the null test on purpose of order: a drive whose command succeeded without
    // records still appears in its span, with size and block size 0, instead of vanishing from it.
    l.read = true;
    const unsigned char* units = call.result(1);
    const unsigned char* filled = call.result(6);
    if (units == nullptr || filled == nullptr) return l;
    // The filled copy is laid out like the units record, so the same offset reaches the matching
    // entry in both. Only the first entry is looked at, whatever number of units the drive has.
    const unsigned char* first = units + au::FIRST;
    const unsigned char* firstFilled = filled + au::FIRST;
    if (get(firstFilled, au::entry::blockSize) != 0) l.blockSize = unsigned(get(first, au::entry::blockSize));
    if (get(firstFilled, au::entry::coercedSize) != 0) l.blocks = get(first, au::entry::coercedSize);
    // The lock flag belongs to the record as a whole, not to the first entry, and is read from the
    // record's start in both copies.
    l.locked = get(units, au::lunLocked) != 0 && get(filled, au::lunLocked) != 0;
    return l;
}

std::string placeText(std::uint32_t value, std::uint32_t unknown)
{
    // The marker for unknown differs by field: slots pass 255 and enclosures pass 0xFFFF. Slot 255
    // therefore reads "UNKNOWN" and slot 7 reads "7".
    return value == unknown ? std::string("UNKNOWN") : std::to_string(value);
}

// Enclosure and slot come from the configuration's drive map element, while type and size come
// from the drive's own reads. The map still knows the place when a drive is gone, so
// missingDrive() can fill the same members.
json::Object driveObject(Scan& s, std::uint16_t id, const DriveRead& d, const LunRead& l, const unsigned char* place)
{
    const std::uint32_t enclosure = std::uint32_t(get(place, cfg::drive_map_element::enclosureId));
    json::Object drive;
    drive["deviceId"] = id;
    drive["sizeInBlocks"] = double(l.blocks);
    if (d.mediaType >= 0) drive["mediaType"] = d.mediaType;
    if (d.interfaceType >= 0) drive["interfaceType"] = d.interfaceType;
    drive["blockSize"] = l.blockSize;
    drive["slot"] = placeText(std::uint32_t(get(place, cfg::drive_map_element::slotNumber)), 255);
    drive["enclDeviceId"] = enclosure;
    drive["displayId"] = placeText(enclosure, NO_DRIVE);
    drive["uri"] = s.driveUri(id);
    drive["dedicatedSpare"] = false;
    return drive;
}

// Stands in for a member the array has lost, so the span still shows its place. It carries the
// same members as a present drive; the device id 0xFFFF is what tells the two apart for
// getDriveGroupsInfo().
json::Object missingDrive(Scan& s, const unsigned char* place)
{
    const std::uint32_t enclosure = std::uint32_t(get(place, cfg::drive_map_element::enclosureId));
    json::Object drive;
    drive["uri"] = s.driveUri(NO_DRIVE);
    drive["deviceId"] = NO_DRIVE;
    drive["sizeInBlocks"] = 0;
    drive["mediaType"] = 0;
    drive["interfaceType"] = 0;
    drive["blockSize"] = 0;
    // Without an enclosure the place it was in cannot be named.
    drive["slot"] = enclosure == NO_DRIVE ? std::string("UNKNOWN")
                                          : std::to_string(std::uint32_t(get(place, cfg::drive_map_element::slotNumber)));
    drive["enclDeviceId"] = enclosure;
    drive["displayId"] = placeText(enclosure, NO_DRIVE);
    drive["dedicatedSpare"] = false;
    return drive;
}

// Capability and policy share the codes but not the word for code 4, so the caller passes it:
// "T10SUPPORT" for the capability and "T10" for the policies.
const char* powerSavingText(std::uint32_t code, const char* t10)
{
    return code == 2 ? "DEFAULT" : code == 4 ? t10 : "NONE";
}

// The RAID level of a logical drive's parameters: one span reads its
// primary level (17 as 10 over more than two drives, 17 with qualifier 1
// as 1-EC); several spans read the striped form of it.
std::string raidLevelOf(const unsigned char* p)
{
    // The order of the tests matters for 17 on one span: qualifier 1 wins whatever the drive
    // count. With qualifier 0, four drives read "10" and two drives read "1"; two drives with
    // another qualifier read "UNKNOWN". None of these reach raidLevelText(), which would throw for
    // 17 with a single span.
    const unsigned primary = unsigned(get(p, qx8_ld_parameters::primaryRaidLevel));
    const unsigned qualifier = unsigned(get(p, qx8_ld_parameters::raidLevelQualifier));
    const unsigned spans = unsigned(get(p, qx8_ld_parameters::spanDepth));
    if (spans < 2) {
        if (primary == 17 && qualifier == 1) return "1-EC";
        if (primary == 17) return get(p, qx8_ld_parameters::numDrives) > 2 ? "10" : qualifier == 0 ? "1" : "UNKNOWN";
    }
    return raidLevelText(primary, spans);
}

// A group's capacity from the array sizes, at its RAID level; a level the
// array sizing does not know (1-EC) is sized as its drives give it.
std::uint64_t groupTotal(std::uint64_t arraySum, unsigned drivesPerSpan, unsigned char level)
{
    // All bits set is the sizing function's sign for a level it does not know. The fallback
    // computes in double, so very large block counts may lose their lowest digits there.
    const std::uint64_t total = utils::Conversion::calculateArraySizeInBlocks(arraySum, std::uint16_t(drivesPerSpan), level);
    if (total != ~0ULL) return total;
    return std::uint64_t(utils::Conversion::processSizeForRaidLevel(double(arraySum), level, std::uint16_t(drivesPerSpan)));
}

// The parameters record of the configuration's logical drive of a target
// id; null when the lists hold none.
const unsigned char* parametersOf(const Scan& s, std::uint16_t target)
{
    // Bounded by both lists, as in groupsOf(), so a parameters record without a logical drive
    // beside it is not found. The pointer leads into the scan's lists and lives only as long as
    // they do.
    const std::uint32_t walked = std::min(s.logicalDrives.count(), s.parameters.count());
    for (std::uint32_t k = 0; k < walked; ++k)
        if (get(s.parameters.at(k), qx8_ld_parameters::targetId) == target) return s.parameters.at(k);
    return nullptr;
}

// One group's logical drives, capacity, free spaces and spans (into
// spanList). arraysOldestFirst holds the group's arrays; the first of
// them names the group. False when no logical drive of the group is found
// (nothing is written then).
bool writeGroup(Scan& s, json::Object& group, json::Array& spanList, const std::vector<std::uint16_t>& arraysOldestFirst)
{
    // The group's logical drives are those with a span on this first array. Since groupsOf() keys
    // groups by it, looking at the other arrays would only find the same logical drives again.
    const std::uint16_t first = arraysOldestFirst.front();
    std::vector<std::uint16_t> targets;
    for (std::uint32_t i = 0; i < s.spans.count(); ++i)
        if (get(s.spans.at(i), cfg::span_element::arrayId) == first)
            targets.push_back(std::uint16_t(get(s.spans.at(i), cfg::span_element::targetId)));

    // Three lists are indexed by the same k below, so the shortest bounds the walk.
    const std::uint32_t walked = std::min({s.logicalDrives.count(), s.parameters.count(), s.properties.count()});
    json::Array logicalDriveInfo;
    std::uint64_t configured = 0;
    unsigned ldBlockSize = 512;
    // These end up at the last logical drive found. The group's level, target id, drive counts and
    // policies are taken from it: a group listing targets 5 and then 6 reports targetId 6. They
    // also show afterwards whether a logical drive was found at all.
    const unsigned char* lastParameters = nullptr;
    const unsigned char* lastProperties = nullptr;
    std::string level;
    json::Array arrayRefs;
    for (std::uint16_t ref : arraysOldestFirst) arrayRefs.Insert(json::Number(ref));
    for (std::uint16_t target : targets)
        for (std::uint32_t k = 0; k < walked; ++k) {
            const unsigned char* p = s.parameters.at(k);
            if (get(p, qx8_ld_parameters::targetId) != target) continue;
            const unsigned char* info = s.logicalDrives.at(k);
            lastParameters = p;
            lastProperties = s.properties.at(k);
            level = raidLevelOf(p);
            json::Object ld;
            const std::uint64_t blocks = get(info, qx8_ld_info::sizeInBlocks);
            ldBlockSize = unsigned(get(info, qx8_ld_info::blockSize));
            configured += blocks;
            const json::Object size = sizeObject(s.unitBase, blocks, ldBlockSize);
            // The record's name field is 16 bytes and need not end in a zero. The seventeenth byte
            // of this zeroed buffer ends the text even when all 16 are used.
            char name[17] = {};
            std::memcpy(name, lastProperties + qx8_ld_properties::name.offset, 16);
            ld["name"] = std::string(name);
            ld["size"] = size["value"];
            ld["unit"] = size["unit"];
            ld["targetId"] = target;
            ld["state"] = double(get(p, qx8_ld_parameters::state));
            ld["accessPolicy"] = double(get(p, qx8_ld_parameters::accessPolicy));
            ld["stripeSize"] = double(get(p, qx8_ld_parameters::stripeSize));
            // Each logical drive gets the list of the whole group's arrays, prepared once before
            // the loop, in the order the spans are written.
            ld["arrayRef"] = arrayRefs;
            ld["uri"] = uris::virtualDriveBelow(s.controllerPath, target);
            logicalDriveInfo.Insert(ld);
            break;
        }
    if (lastParameters == nullptr) return false;

    // std::atoi would read "1-EC" as 1 and size the group as a plain mirror, so that text is
    // mapped back to 23 by hand. The other texts convert directly: "50" gives 50 and "00" gives 0.
    const unsigned char levelNumber = level == "1-EC" ? 23 : (unsigned char)std::atoi(level.c_str());
    const unsigned drivesPerSpan = unsigned(get(lastParameters, qx8_ld_parameters::numDrives));
    const unsigned spanDepth = unsigned(get(lastParameters, qx8_ld_parameters::spanDepth));
    group["raidLevel"] = level;
    group["targetId"] = double(get(lastParameters, qx8_ld_parameters::targetId));
    json::Array options;
    options.Insert(json::String(powerSavingText(unsigned(get(lastParameters, qx8_ld_parameters::powerSavingCapability)), "T10SUPPORT")));
    group["powerSavingOptions"] = options;
    group["type"] = "NORMAL";
    const auto policy = [](std::uint32_t code) {
        json::Object o;
        json::Array texts;
        texts.Insert(json::String(powerSavingText(code, "T10")));
        o["powerSavingPolicy"] = texts;
        return o;
    };
    group["current"] = policy(unsigned(get(lastParameters, qx8_ld_parameters::currentPowerSavingPolicy)));
    group["setting"] = policy(unsigned(get(lastProperties, qx8_ld_properties::powerSavingPolicy)));
    group["diskCachePolicy"] = double(get(lastProperties, qx8_ld_properties::diskCachePolicy));
    group["dataProtection"] = double(get(lastParameters, qx8_ld_parameters::piType));
    group["encryptionType"] = double(get(lastParameters, qx8_ld_parameters::encryptionType));
    group["isTransportReady"] = false;
    group["logicalDriveInfo"] = logicalDriveInfo;
    // Counts places, not drives found: 3 drives per span over 2 spans gives 6 even when one is
    // missing. getDGConfigurationService() relies on that when it asks whether all drives are
    // solid-state.
    group["physicalDriveCount"] = double(drivesPerSpan * spanDepth);

    // The group's extents: where each logical drive starts and how far it
    // runs on the group's arrays, in the order they lie.
    std::uint64_t arraySum = 0;
    // Keyed by start, so iteration runs in the order of position. A logical drive over two arrays
    // is met once per array with the same start, and insert() keeps a single entry for it.
    std::map<std::uint64_t, std::uint64_t> extents;
    for (std::uint16_t ref : arraysOldestFirst) {
        for (std::uint32_t i = 0; i < s.arrays.count(); ++i)
            if (get(s.arrays.at(i), cfg::array_element::persistentId) == ref) {
                // Sums the raw size of each of the group's arrays once; the RAID level is applied
                // to the sum afterwards, by groupTotal().
                arraySum += get(s.arrays.at(i), cfg::array_element::sizeInBlocks);
                break;
            }
        for (std::uint32_t i = 0; i < s.spans.count(); ++i) {
            if (get(s.spans.at(i), cfg::span_element::arrayId) != ref) continue;
            const std::uint16_t target = std::uint16_t(get(s.spans.at(i), cfg::span_element::targetId));
            std::uint64_t start = 0, count = 0;
            // The record counts blocks on one span, so both figures are multiplied by the depth to
            // match arraySum, which covers all spans. With depth 2, start block 500 and 1000
            // blocks, the extent starts at 1000 and runs for 2000.
            const auto place = [&](const unsigned char* p) {
                const std::uint64_t depth = get(p, qx8_ld_parameters::spanDepth);
                start = depth * get(p, qx8_ld_parameters::startBlock);
                count = depth * get(p, qx8_ld_parameters::numBlocks);
                utils::formatted_log_t(DEBUG, "getLdStartBlkAndNumBlk:: LdId=%1% startBlk=%2% numBlk=%3%\n") % target %
                    start % count;
            };
            if (s.foreign) {
                // A foreign logical drive is none of the controller's own
                // until it is imported: the controller answers no read of
                // it, and the foreign configuration's own parameters tell
                // where it lies.
                const unsigned char* p = parametersOf(s, target);
                if (p != nullptr)
                    place(p);
                else
                    utils::formatted_log_t(ERROR,
                                           "DriveGroupGen8Plugin::getLdStartBlkAndNumBlk:: no parameters of LD %1%\n") %
                        target;
            } else {
                // The controller's own logical drive is read anew here and its parameters are
                // taken from that answer, not from the configuration list. This costs one command
                // for each span element of the group's arrays.
                Call info(s.access, target);
                const int status = s.access.table().getGen8LogicalDriveInfo(info.block());
                if (status == 0 && info.result(2) != nullptr)
                    place(info.result(2));
                else
                    utils::formatted_log_t(ERROR, "DriveGroupGen8Plugin::getLdStartBlkAndNumBlk:: LD info failed\n");
            }
            extents.insert(std::make_pair(start, count));
        }
    }
    const std::uint64_t total = groupTotal(arraySum, drivesPerSpan, levelNumber);

    bool foreign = false;
    unsigned blockSize = 0;
    for (std::uint16_t ref : arraysOldestFirst) {
        json::Object span;
        json::Array drives;
        // Each span reports only its own drives' locked counts, foreign flag and block size.
        std::uint32_t locked = 0, lockedForeign = 0;
        bool spanForeign = false;
        unsigned spanBlockSize = 0;
        std::uint32_t sequence = 0;
        for (std::uint32_t i = 0; i < s.arrays.count(); ++i)
            if (get(s.arrays.at(i), cfg::array_element::persistentId) == ref)
                sequence = std::uint32_t(get(s.arrays.at(i), cfg::array_element::seqNum));
        std::uint64_t spanSize = 0;
        for (std::uint32_t i = 0; i < s.arrays.count(); ++i)
            if (get(s.arrays.at(i), cfg::array_element::persistentId) == ref) {
                spanSize = get(s.arrays.at(i), cfg::array_element::sizeInBlocks);
                break;
            }
        for (std::uint32_t i = 0; i < s.driveMap.count(); ++i) {
            const unsigned char* e = s.driveMap.at(i);
            if (get(e, cfg::drive_map_element::arrayId) != ref) continue;
            const std::uint16_t id = std::uint16_t(get(e, cfg::drive_map_element::driveId));
            // A missing member gets a placeholder without any drive being read, since its id names
            // none. A member that has an id but cannot be read is left out altogether.
            if (id == NO_DRIVE) {
                drives.Insert(missingDrive(s, e));
                continue;
            }
            const DriveRead d = readDrive(s.access, id);
            if (!d.read) continue;
            const LunRead l = readLuns(s.access, id);
            if (!l.read) continue;
            // The last drive read in the array decides the span's block size.
            spanBlockSize = l.blockSize;
            if (d.foreign) spanForeign = true;
            // The conditional picks the counter to raise, so a locked drive is counted either as
            // foreign or as the controller's own, not as both.
            if (l.locked) (d.foreign ? lockedForeign : locked) += 1;
            drives.Insert(driveObject(s, id, d, l, e));
        }
        // An array with nothing to list leaves the block size of the array before it standing. If
        // the result is 0 at the end, the sizes below take 512 instead.
        if (!drives.Empty() || spanBlockSize != 0) blockSize = spanBlockSize;
        // One foreign drive in one span makes the whole group's locality FOREIGN, and
        // lookUpDriveGroup() filters on that for foreign requests.
        foreign = foreign || spanForeign;
        utils::formatted_log_t(DEBUG, "SEQNO: Sequence number %1% for array ref %2% ") % sequence % ref;
        span["arrayRef"] = ref;
        span["sequenceNumber"] = sequence;
        span["participatingDrives"] = drives;
        span["size"] = double(spanSize);
        span["lockedPhysicalDeviceCount"] = locked;
        span["lockedForeignPhysicalDeviceCount"] = lockedForeign;
        span["foreign"] = spanForeign;
        span["blockSize"] = spanBlockSize;
        json::Array spanSpares;
        // The spare map pairs an array with a drive dedicated to it, so a spare serving two arrays
        // of the group is listed under both spans. A spare whose record names no drive is skipped.
        for (std::uint32_t i = 0; i < s.spareMap.count(); ++i) {
            const unsigned char* e = s.spareMap.at(i);
            if (get(e, cfg::spare_array_element::arrayId) != ref) continue;
            const std::uint16_t id = std::uint16_t(get(e, cfg::spare_array_element::driveId));
            const DriveRead d = readDrive(s.access, id);
            if (!d.read || !d.present) continue;
            const LunRead l = readLuns(s.access, id);
            if (!l.read) continue;
            json::Object spare;
            spare["deviceId"] = id;
            spare["sizeInBlocks"] = double(l.blocks);
            if (d.mediaType >= 0) spare["mediaType"] = d.mediaType;
            if (d.interfaceType >= 0) spare["interfaceType"] = d.interfaceType;
            spare["uri"] = s.controllerPath + "/spares/" + std::to_string(id);
            spanSpares.Insert(spare);
        }
        span["spares"] = spanSpares;
        spanList.Insert(span);
    }

    // Free spaces: the gaps between the extents, and what is left after the
    // last one. A free space's start is counted on each drive of a span:
    // the extents count every span's blocks, whatever the drives' block
    // size, so a 4K group's start is divided by the span depth too (taken
    // whole, a second span would place it past the first one's drives).
    const std::uint64_t depth = spanDepth == 0 ? 1 : spanDepth;
    // The group's sizes are expressed in the drives' block size, with 512 where none was learned.
    const unsigned sizeBlock = blockSize == 0 ? 512 : blockSize;
    // Turns a position over all spans into one on a single drive. With depth 2, an extent ending
    // at block 4000 leaves free space starting at 2000 on each drive.
    const auto onDrives = [&](std::uint64_t end) { return end / depth; };
    // atRaidLevel says whether the figure is still in raw array blocks. Gaps between extents are,
    // so their value is converted to usable capacity; the remainder after the last extent comes
    // from two groupTotal() results and is usable capacity already, so converting it again would
    // apply the RAID level twice.
    const auto freeSpace = [&](std::uint64_t blocks, std::uint64_t startBlock, bool atRaidLevel) {
        json::Object size = sizeObject(s.unitBase, blocks, sizeBlock);
        if (atRaidLevel) {
            const double value = static_cast<const json::Number&>(size["value"]).Value();
            size["value"] = utils::Conversion::processSizeForRaidLevel(value, levelNumber, std::uint16_t(drivesPerSpan));
        }
        json::Object sized;
        sized["free"] = size;
        json::Object space;
        space["size"] = sized;
        space["startBlock"] = double(startBlock);
        return space;
    };
    json::Array freeSpaces;
    if (!extents.empty()) {
        // Space in front of the first logical drive starts at block 0, so no division by the depth
        // is needed.
        if (extents.begin()->first != 0) freeSpaces.Insert(freeSpace(extents.begin()->first, 0, true));
        for (auto e = extents.begin(); e != extents.end(); ++e) {
            const std::uint64_t end = e->first + e->second;
            auto next = std::next(e);
            if (next != extents.end()) {
                // Extents that touch leave no gap. With depth 2 and extents 0..2000 and
                // 3000..4000, this writes a gap of 1000 blocks starting at 2000 / 2 = 1000 on each
                // drive.
                if (next->first > end) freeSpaces.Insert(freeSpace(next->first - end, onDrives(end), true));
                continue;
            }
            // The end of the last extent is raw like arraySum, so it goes through the same
            // conversion as total before the two are compared. The test also keeps the unsigned
            // subtraction from wrapping.
            const std::uint64_t used = groupTotal(end, drivesPerSpan, levelNumber);
            if (used < total) freeSpaces.Insert(freeSpace(total - used, onDrives(end), false));
        }
    }
    group["freeSpaceCount"] = double(freeSpaces.Size());
    group["freeSpaces"] = freeSpaces;
    group["locality"] = foreign ? "FOREIGN" : "NATIVE";

    // Configured is the logical drives' blocks, counted in the drives' blocks.
    if (blockSize == 512 || blockSize == 0) configured *= (ldBlockSize == 0 ? 512 : ldBlockSize) / 512;
    // By now configured is in the drives' blocks: 1000 logical blocks of 4096 on drives of 512
    // have become 8000. total and configured can then be subtracted and shown with one block size.
    json::Object storage;
    storage["storage"] = sizeObject(s.unitBase, total, sizeBlock);
    storage["configured"] = sizeObject(s.unitBase, configured, sizeBlock);
    // Clamped to 0, because the unsigned difference would wrap to a huge size if the logical
    // drives' blocks exceeded the computed total.
    storage["free"] = sizeObject(s.unitBase, configured < total ? total - configured : 0, sizeBlock, true);
    group["storage"] = storage;
    group["span"] = spanList;
    return true;
}

}  // namespace

DriveGroupGen8Plugin::DriveGroupGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "DriveGroupGen8Plugin");
}

DriveGroupGen8Plugin::~DriveGroupGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupGen8Plugin"); }

// Handing the table to the base class is what ties the URLs to the handlers of this plugin.
DriveGroupGen8PluginProxy::DriveGroupGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, DRIVE_GROUP_GEN8_ROUTES)
{
}

std::string DriveGroupGen8Plugin::getNonImportableReasonMessage(std::uint32_t code)
{
    // Indexed directly by the reason code, so the order of the texts is part of their meaning.
    // Code 6 gives "Configuration is incomplete"; 9 and above are past the table and give "-".
    static const char* const TEXTS[] = {"Unknown",
                                        "Internal errors",
                                        "Incompatible DDF parameter(s)",
                                        "Invalid RAID parameters are detected",
                                        "Incompatible RAID parameter(s) are detected",
                                        "Configuration limit exceeded",
                                        "Configuration is incomplete",
                                        "Secure ID credential is not compatible",
                                        "Foreign import of OCE Physical Drive is not allowed."};
    return code < sizeof TEXTS / sizeof TEXTS[0] ? TEXTS[code] : "-";
}

// Builds the answer the other drive group handlers work from. It reads the unit base, then the
// foreign drive count, then one configuration, foreign or the controller's own; from that it
// writes groups, spares and import lists. The order is binding: the foreign scan precedes the
// foreign read, and the lists must be set before groups are written.
Status DriveGroupGen8Plugin::scanAllArrays(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess8 access(*this, params, response);
    // The server id is checked before the controller id, so a request with both wrong is answered
    // for the server.
    if (!access.readServerId()) return access.refusal();
    // The scan's own answer to a controller id that is no number.
    if (!utils::Conversion::is_numeric(pathParameter(params, "{controller_id}").c_str()))
        return answers::noSuchDevice(response);
    // A controller the library does not list is refused before any read of it.
    if (!access.open()) return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    const bool foreignListed = foreignAsked(getHTTPCommand());
    // Success is written first and stands unless something below fails; callFailed() and the
    // exception handler then put the failure in its place.
    answers::success(response);
    const std::string prefix = uris::prefix();
    // The members are set by position, so reordering the fields of Scan changes what this line
    // fills in. The eight empty lists are pointed at the configuration once it is read, and
    // foreign keeps its default of false.
    Scan s{access, prefix + access.controllerPath(), 2, {}, {}, {}, {}, {}, {}, {}, {}};

    try {
        {
            Call info(access);
            const int status = table.getGen8ControllerInfo(info.block());
            if (status != 0) {
                callFailed(response, info, status, "DriveGroupGen8Plugin::scanAllArrays::ctrlInfo:%1%");
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            }
            if (info.result(0) != nullptr && get(info.result(0), qx8_ctrl_static_info::sizesInBase10) != 0)
                s.unitBase = 10;
        }

        // Foreign drives decide whether a foreign scan is worth asking for.
        const std::uint32_t foreignCount = gen8::foreignDriveCount(access);
        utils::formatted_log_t(DEBUG, "DriveGroupGen8Plugin::scanAllArrays::Foreign pd count %1%") % foreignCount;

        // Declared outside the branches because both the foreign and the native read use it, and
        // because the lists of the scan point into its results until the answer is complete.
        Call configuration(access);
        std::vector<std::uint16_t> unlockedForeign, lockedForeign;
        bool foreignRead = false;
        // Both conditions are needed: without foreign drives there is nothing to scan, and without
        // the query's wish the controller's own configuration is shown even when foreign drives
        // are there.
        if (foreignCount != 0 && foreignListed) {
            Call found(access);
            const int scanned = table.scanGen8ForeignConfigration(found.block());
            // Status 2 is accepted beside 0. Any other status ends the request with HTTP 200 and
            // the failure in the body, before groups or spares are written.
            if (scanned != 0 && scanned != 2) {
                callFailed(response, found, scanned, "DriveGroupGen8Plugin::scanAllArrays::Scan Foreign config data failed.  %1%");
                return http::HTTPCommand::HTTP_SUCCESS_OK;
            }
            // The stride test keeps a list whose elements are too small for a two-byte id from
            // being read at all; a null list counts as empty. The ids are copied because the call
            // that owns these lists ends with this block.
            const auto copy = [](const unsigned char* l, std::vector<std::uint16_t>& out) {
                const List list{l};
                for (std::uint32_t i = 0; i < list.count() && list.stride() >= 2; ++i)
                    out.push_back(std::uint16_t(get(list.at(i), u16(0, "deviceId"))));
            };
            copy(found.result(0), unlockedForeign);
            copy(found.result(1), lockedForeign);
            // Goes into the outer call, not the one used for the scan, so its lists stay readable
            // for the rest of the method.
            const int read = table.readGen8ForeignConfigrationData(configuration.block());
            foreignRead = read == 0;
            if (!foreignRead) {
                // An incomplete foreign configuration still answers success, with the
                // reason beside it; the controller's own configuration is scanned.
                callFailed(response, configuration, read,
                           "DriveGroupGen8Plugin::scanAllArrays::Read Foreign config data failed. "
                           "falling back to getting native config.  %1%");
                // Frees the slot call for the native read that follows in the same object. It must
                // come after callFailed(), which still reads this call's error data.
                configuration.release();
                // For this status the answer lists two entries, code 0 first and the recorded
                // failure second, so a reader of the first entry sees success. Another failing
                // status leaves the failure as written by callFailed(), though the native
                // configuration is scanned all the same.
                if (read == 128) {
                    json::Array status = response["status"];
                    json::Array both;
                    json::Object ok;
                    ok["code"] = 0;
                    ok["description"] = "success";
                    both.Insert(ok);
                    both.Insert(status[0]);
                    response["status"] = both;
                }
            }
        }
        // Reached when no foreign configuration was wanted, when there were no foreign drives, or
        // when reading one failed. If this read fails too there is nothing to show, and the
        // request ends with 500.
        if (!foreignRead) {
            const int read = table.getGen8ConfigurationData(configuration.block());
            if (read != 0) {
                callFailed(response, configuration, read, "DriveGroupGen8Plugin::scanAllArrays::Read config data failed...%1%");
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            }
        }
        // The result numbers are the command's fixed places, the same for a foreign and a native
        // read, so the code after this point does not care which one ran.
        s.arrays.bytes = configuration.result(0);
        s.driveMap.bytes = configuration.result(1);
        s.logicalDrives.bytes = configuration.result(2);
        s.properties.bytes = configuration.result(3);
        s.parameters.bytes = configuration.result(4);
        s.spans.bytes = configuration.result(5);
        s.spares.bytes = configuration.result(6);
        s.spareMap.bytes = configuration.result(7);
        s.foreign = foreignRead;

        // The groups, by the first array of the logical drive that made each;
        // arrays without a logical drive are remembered for the import lists.
        std::vector<std::uint16_t> withoutLogicalDrives;
        const sparegroups::GroupArrays groups =
            groupsOf(configuration.result(2), configuration.result(4), configuration.result(5), &withoutLogicalDrives);

        json::Array driveGroups;
        // Groups are numbered by their position in the map and not by a stored id: groups whose
        // first arrays are 2 and 7 become 0 and 1. Removing the first would turn the second into
        // 0, so a group number is only good for the configuration it was read from.
        unsigned index = 0;
        for (const auto& entry : groups) {
            json::Object group;
            group["name"] = double(index & 0xFF);
            json::Array spans;
            // The map's value holds the group's arrays with the naming one first, which
            // writeGroup() expects; it is not empty, as groupsOf() stores no empty list.
            writeGroup(s, group, spans, entry.second);
            group["displayValue"] = std::to_string(index & 0xFF);
            // The actual locked counts are on the spans; the group's own members are fixed at 0.
            group["lockedPhysicalDeviceCount"] = 0;
            group["lockedForeignPhysicalDeviceCount"] = 0;
            group["span"] = spans;
            driveGroups.Insert(group);
            ++index;
        }

        json::Array spares;
        unsigned globalCount = 0, dedicatedCount = 0;
        for (std::uint32_t i = 0; i < s.spares.count(); ++i) {
            const unsigned char* e = s.spares.at(i);
            const bool dedicated = get(e, cfg::spare_element::dedicated) != 0;
            // Counted before the drive is read, so the logged totals include spares that are then
            // left out of the list because they cannot be read or name no drive.
            ++(dedicated ? dedicatedCount : globalCount);
            const std::uint16_t id = std::uint16_t(get(e, cfg::spare_element::driveId));
            const DriveRead d = readDrive(access, id);
            if (!d.read || !d.present) continue;
            json::Object spare;
            spare["deviceId"] = id;
            spare["locality"] = d.foreign ? "FOREIGN" : "NATIVE";
            spare["isDedicated"] = dedicated;
            if (d.mediaType >= 0) spare["mediaType"] = d.mediaType;
            if (d.interfaceType >= 0) spare["interfaceType"] = d.interfaceType;
            spare["uri"] = s.controllerPath + "/spares/" + std::to_string(id);
            spares.Insert(spare);
        }
        utils::formatted_log_t(DEBUG, "ghscount = %1% dhscount = %2% ") % globalCount % dedicatedCount;
        response["spares"] = spares;

        // The import-state record of a foreign read lists the drives that
        // cannot be imported, with their reasons, when its three validity
        // bits are set; without it the arrays without logical drives stand
        // for them.
        const unsigned char* importState = foreignRead ? configuration.result(11) : nullptr;
        const unsigned char* reasons = foreignRead ? configuration.result(12) : nullptr;
        // The mask 0x38 takes bits 3, 4 and 5, and all three must be set: a first byte of 0x78
        // passes and 0x30 does not. The null test comes first because a native read leaves
        // importState null.
        const bool bitmapCase = importState != nullptr && (importState[0] & 0x38) == 0x38;
        std::vector<std::uint32_t> nonImportable;
        if (bitmapCase) nonImportable = gen8::persistentIds(table, importState + 8);
        json::Array nonLocked, authLocked, importable;
        if (bitmapCase) {
            for (std::uint32_t id : nonImportable) {
                if (id == NO_DRIVE) continue;
                json::Object entry;
                entry["uri"] = s.driveUri(id);
                // Reasons are 32-bit values indexed by drive id after an 8-byte header, so drive 3
                // has its reason at byte 8 + 4 x 3 = 20. Without the reasons record the code is 0,
                // which reads "Unknown".
                const std::uint32_t code = reasons != nullptr ? std::uint32_t(get(reasons, u32(8 + 4 * (id & 0xFFFF), "reason"))) : 0;
                entry["reason"] = getNonImportableReasonMessage(code);
                nonLocked.Insert(entry);
            }
            // A foreign drive that is not locked is importable unless the record names it. With
            // unlocked drives 4, 5 and 6 and 5 named in the record, the list is 4 and 6.
            for (std::uint16_t id : unlockedForeign)
                if (std::find(nonImportable.begin(), nonImportable.end(), id) == nonImportable.end())
                    importable.Insert(json::Number(id));
        } else {
            // No reason codes are at hand in this branch, so the entries carry only the drive's
            // link. Missing places have no drive to link to and are skipped.
            for (std::uint16_t ref : withoutLogicalDrives)
                for (std::uint32_t i = 0; i < s.driveMap.count(); ++i) {
                    const unsigned char* e = s.driveMap.at(i);
                    const std::uint16_t id = std::uint16_t(get(e, cfg::drive_map_element::driveId));
                    if (get(e, cfg::drive_map_element::arrayId) != ref || id == NO_DRIVE) continue;
                    json::Object entry;
                    entry["uri"] = s.driveUri(id);
                    nonLocked.Insert(entry);
                }
            for (std::uint32_t i = 0; i < s.driveMap.count(); ++i) {
                const std::uint16_t id = std::uint16_t(get(s.driveMap.at(i), cfg::drive_map_element::driveId));
                if (id != NO_DRIVE) importable.Insert(json::Number(id));
            }
        }
        // Stays empty unless a foreign scan ran. Being in the scan's locked list is not enough:
        // the drive is read again, and it is listed only if its own security state says it is
        // locked out.
        for (std::uint16_t id : lockedForeign) {
            const DriveRead d = readDrive(access, id);
            if (!d.read || !d.locked) continue;
            json::Object entry;
            entry["uri"] = s.driveUri(id);
            authLocked.Insert(entry);
        }
        response["ImportablePDIDs"] = importable;
        json::Object notImportable;
        notImportable["nonLocked"] = nonLocked;
        notImportable["authLocked"] = authLocked;
        response["nonImportable"] = notImportable;
        response["driveGroup"] = driveGroups;
        json::Object uri;
        uri["self"] = access.requestUri();
        uri["root"] = prefix + "/1.0/summary";
        response["uri"] = uri;
        utils::formatted_log_t(DEBUG, "DriveGroupGen8Plugin::scanAllArrays::end");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    } catch (const utils::PluginException& e) {
        // What was written before stays; the failure takes the status.
        utils::formatted_log_t(ERROR, e.what());
        // writeGroup() can bring an exception here, for example for a RAID level raidLevelText()
        // does not know. The groups are stored in the response only at the end, so such an answer
        // has no driveGroup member, although the HTTP status is 200.
        answers::pluginException(response, e);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
}

namespace gen8 {

std::string arrayScanPath(const ControllerAccess8& access)
{
    // Carries the request's foreign choice into the in-process scan. Without it a foreign request
    // would look for its group among the controller's own.
    return uris::foreignLink(access.controllerPath() + "/arrayhelper", foreignAsked(access.plugin().getHTTPCommand()));
}

// Finds the group in a scan already read and returns a pointer into that scan, so the scan must
// outlive it. On null the refusal is already written, and the caller just returns
// access.refusal(). The parsed number only checks the id's form: the search compares the text with
// displayValue.
const json::Object* lookUpDriveGroup(ControllerAccess8& access, const json::Object& scan, const std::string& groupText)
{
    std::uint32_t number = 0;
    if (!parseElementId(groupText, idwidth::GEN8_DRIVE_GROUP, number)) {
        access.refuseAnswered(
            answers::schemaValidation(access.response(), http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND));
        return nullptr;
    }
    const bool foreign = foreignAsked(access.plugin().getHTTPCommand());
    for (const json::UnknownElement& e : answerMembers::array(scan, {"driveGroup"})) {
        if (!e.is<json::Object>()) continue;
        const json::Object& entry = answerMembers::object(e, {});
        if (answerMembers::text(entry, {"displayValue"}) != groupText) continue;
        // When the foreign configuration could not be read, the scan holds the controller's own
        // groups instead. This test keeps a foreign request from being answered with one of those
        // under the same number.
        if (foreign && answerMembers::text(entry, {"locality"}) != "FOREIGN") continue;
        return &entry;
    }
    access.refuseAnswered(answers::invalidDriveGroupId(access.response()));
    return nullptr;
}

// Collects the target ids of the group's logical drives from the scan and lets DriveFit read their
// progress. A progress that cannot be read counts as a running expansion, so on failure callers
// hide free space and do not offer it.
bool underReconstruction(ControllerAccess8& access, const json::Object& group)
{
    std::vector<std::uint16_t> targets;
    for (const json::UnknownElement& ld : answerMembers::array(group, {"logicalDriveInfo"})) {
        const double target = answerMembers::number(answerMembers::object(ld, {}), {"targetId"});
        // The number comes from JSON as a double; the range is checked first because converting a
        // value outside 16 bits would not give a usable target id.
        if (target >= 0 && target < 65536) targets.push_back(std::uint16_t(target));
    }
    DriveFit fit(access);
    return fit.reconstructs(targets);
}

// Lets another request refuse an unknown group with the answer the group's own GET would give. The
// refusal goes into response and its HTTP status into refusal, which stays untouched when the
// group is found. The scan lives only inside the block, so the group itself is not handed out.
bool groupFoundAsItsGet(const BasePlugin& plugin, const RestParams& params, json::Object& response, Status& refusal)
{
    ControllerAccess8 access(plugin, params, response);
    bool found = access.open();
    if (found) {
        const inprocess::Reading scan(plugin, arrayScanPath(access), true);
        found = lookUpDriveGroup(access, scan.answer(), pathParameter(params, "{drivegroup_id}")) != nullptr;
    }
    if (!found) refusal = access.refusal();
    return found;
}

}  // namespace gen8

// Answers one group from a fresh in-process scan, then adds what the scan does not hold: health,
// the drives a running expansion brings, and the links. The id's form is checked before the scan,
// so a malformed id costs no scan.
Status DriveGroupGen8Plugin::getDriveGroupsInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    const std::string groupId = pathParameter(params, "{drivegroup_id}");
    std::uint32_t groupNumber = 0;
    if (!parseElementId(groupId, idwidth::GEN8_DRIVE_GROUP, groupNumber))
        return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    const std::uint8_t selection = foreignSelection(getHTTPCommand());
    const std::string controllerPath = access.controllerPath();

    try {
        const inprocess::Reading scan(*this, gen8::arrayScanPath(access), true);
        const json::Object* taken = gen8::lookUpDriveGroup(access, scan.answer(), groupId);
        if (taken == nullptr) return access.refusal();
        // A copy, so the rest of the method works on its own object and not on the pointer into
        // the scan.
        const json::Object group = *taken;
        const bool foreign = selection == 1 && answerMembers::text(group, {"locality"}) == "FOREIGN";

        json::Array countsInSpan, drives, missing;
        // countsInSpan gets one number per span, while participating is the sum over all spans.
        // Both include missing members, because the scan lists a placeholder for each.
        std::uint16_t participating = 0;
        for (const json::UnknownElement& spanElement : answerMembers::array(group, {"span"})) {
            const json::Array& members = answerMembers::array(answerMembers::object(spanElement, {}), {"participatingDrives"});
            participating = std::uint16_t(participating + members.Size());
            countsInSpan.Insert(json::Number(double(members.Size())));
            for (const json::UnknownElement& m : members) {
                const json::Object& drive = answerMembers::object(m, {});
                if (std::uint32_t(answerMembers::number(drive, {"deviceId"})) == NO_DRIVE) {
                    // The empty text keeps the missing drive's position in the list, so entries
                    // still line up with countsInSpan. Its slot and enclosure are given separately
                    // in missingPhysicalDevices.
                    drives.Insert(json::String(""));
                    json::Object gap;
                    gap["slot"] = answerMembers::copy(drive, {"slot"});
                    gap["enclDeviceId"] = answerMembers::copy(drive, {"enclDeviceId"});
                    gap["displayId"] = answerMembers::copy(drive, {"displayId"});
                    missing.Insert(gap);
                } else {
                    drives.Insert(json::String(answerMembers::text(drive, {"uri"})));
                }
            }
        }
        const std::string prefix = uris::prefix();
        const std::string self = uris::foreignLink(uris::driveGroupBelow(prefix + controllerPath, groupId), foreign);
        utils::formatted_log_t(DEBUG, "displayPiType:%1%") % answerMembers::number(group, {"dataProtection"});

        json::Object properties;
        properties["displayId"] = answerMembers::text(group, {"displayValue"});
        properties["raidLevel"] = answerMembers::text(group, {"raidLevel"});
        properties["displayRaidLevel"] = answerMembers::text(group, {"raidLevel"});
        properties["locality"] = answerMembers::text(group, {"locality"});
        properties["size"] = answerMembers::copy(group, {"storage"});

        // The health route is asked only for a group with a virtual drive
        // that is not optimal, and at most once.
        const json::Array& logicalDrives = answerMembers::array(group, {"logicalDriveInfo"});
        json::Object optimal;
        optimal["state"] = "OPTIMAL";
        // Starts as optimal, so a group without logical drives, or one whose spans list no member,
        // is reported optimal without the health route being asked.
        json::UnknownElement health = optimal;
        for (const json::UnknownElement& ld : logicalDrives) {
            if ((std::uint32_t(answerMembers::number(answerMembers::object(ld, {}), {"state"})) & 0xFF) == LD_OPTIMAL) continue;
            if (participating != 0) {
                json::Object more;
                more["displayId"] = double(groupNumber);
                health = inprocess::gen8ControllerHealth(*this, access.serverId(), access.controllerText(), self,
                                                         "DRIVE-GROUP", more);
            }
            // The first logical drive that is not optimal settles the question for the whole
            // group; further ones would only repeat the same request.
            break;
        }
        properties["health"] = health;
        properties["virtualDriveCount"] = double(logicalDrives.Size());

        // A running expansion adds the drives it brings to the group's count.
        std::uint16_t expansionDrives = 0;
        if (!foreign && answerMembers::text(group, {"locality"}) != "FOREIGN") {
            // The first logical drive stands for the group here, and target 0 is asked when it
            // lists none.
            const std::uint16_t target =
                logicalDrives.Size() == 0 ? 0 : std::uint16_t(answerMembers::number(answerMembers::object(logicalDrives[0], {}), {"targetId"}));
            Call progress(access, target);
            const int status = access.table().getGen8LogicalDriveProgress(progress.block());
            if (status != 0) {
                // Drops what was written before, so the answer holds the failure alone.
                response = json::Object();
                callFailed(response, progress, status, "DriveGroupGen8Plugin::getDriveGroupsInfo:: LD Progress Get failed %1%");
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            }
            const unsigned char* record = progress.result(0);
            if (record != nullptr && get(record, vx8_ld_progress::operation) == RECONSTRUCTION_RUNNING) {
                // Only a running reconstruction makes this read worthwhile. Unlike the progress
                // read above, a failure here is just logged and the expansion's drives count as 0.
                Call oce(access, target);
                const int oceStatus = access.table().getGen8LogicalDriveOceInfo(oce.block());
                if (oceStatus != 0)
                    utils::formatted_log_t(ERROR, "DriveGroupGen8Plugin::getDriveGroupsInfo::getGen8LogicalDriveOceInfo:nRetValue: %1% ") % oceStatus;
                else if (oce.result(1) != nullptr)
                    expansionDrives = std::uint16_t(get(oce.result(1), vx8_array_header::count));
            }
        }
        // Six drives in the group and two being added read as 8, and physicalDeviceCountInOCE then
        // gives the 2. The drive list itself holds only the members the scan found, so it can be
        // shorter than this count.
        properties["physicalDeviceCount"] =
            double(std::uint16_t(std::uint32_t(answerMembers::number(group, {"physicalDriveCount"})) + expansionDrives));
        const json::Array& spans = answerMembers::array(group, {"span"});
        // Only the first span's spares are counted; adding up all spans would count a spare that
        // serves several arrays more than once.
        properties["dedicatedHotSpareCount"] =
            double(spans.Size() == 0 ? 0 : answerMembers::array(answerMembers::object(spans[0], {}), {"spares"}).Size());
        properties["physicalDeviceCountInSpan"] = countsInSpan;
        if (expansionDrives != 0) properties["physicalDeviceCountInOCE"] = double(expansionDrives);
        // A group under reconstruction lists none of its free spaces.
        const double freeSpaces = answerMembers::number(group, {"freeSpaceCount"});
        // The tests run from cheap to costly: the progress is read only for a group of the
        // controller's own that has free space to hide.
        properties["freeSpaceCount"] = freeSpaces > 0 && !foreign && gen8::underReconstruction(access, group) ? 0.0 : freeSpaces;
        const double encryption = answerMembers::number(group, {"encryptionType"});
        properties["encryption"] = encryption != 0 && (std::uint32_t(encryption) & 0xFF) == 1 ? "FDE" : "NONE";
        properties["type"] = answerMembers::text(group, {"type"});
        properties["powerSavingOptions"] = answerMembers::copy(group, {"powerSavingOptions"});
        properties["setting"] = answerMembers::copy(group, {"setting"});
        properties["current"] = answerMembers::copy(group, {"current"});
        properties["powerSavingPolicyMismatchReason"] = "UNKNOWN";
        // The type is tested before the cast, so a member that is absent or not a boolean reads as
        // false.
        auto ready = group.Find("isTransportReady");
        properties["isTransportReady"] = ready != group.End() && ready->element.type() == json::Type::Boolean &&
                                         static_cast<const json::Boolean&>(ready->element).Value();
        properties["physicalDevices"] = drives;
        if (missing.Size() != 0) properties["missingPhysicalDevices"] = missing;

        // The links hang off the request's own path, without its query.
        std::string base = access.requestUri();
        // Without this a link built from a request with "?foreign=1" would carry its last segment
        // behind the query. foreignLink() takes the foreign choice again for each link that needs
        // it.
        const std::size_t query = base.find('?');
        if (query != std::string::npos) base.erase(query);
        // A foreign group's links reach it in the foreign configuration. It
        // is worked on only through its import: until then it has no free
        // space or configuration service of its own, and lists no operation.
        json::Object uris;
        if (!foreign) uris["freeSpaces"] = base + "/freeSpaces";
        uris["controllers"] = uris::controllers(access.serverId());
        uris["physicalDevices"] = uris::foreignLink(base + "/physicalDevices", foreign);
        uris["virtualDrives"] = uris::foreignLink(base + "/virtualDrives", foreign);
        uris["spares"] = uris::foreignLink(base + "/spares", foreign);
        uris["operations"] = uris::foreignLink(base + "/operations", foreign);
        if (!foreign) uris["configurationService"] = base + "/configurationService";
        json::Object selfLink;
        selfLink["uri"] = self;
        selfLink["type"] = "DRIVE-GROUP";
        json::Object value;
        value["self"] = selfLink;
        value["uris"] = uris;
        value["properties"] = properties;
        response["value"] = value;
        return answers::success(response);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(ERROR, e.what());
        answers::pluginException(response, e);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
}

// Lists the groups by asking each group's own route in process, so an entry here equals the value
// that route gives. The groups come from one shared scan and are then filtered by the locality of
// their drives.
Status DriveGroupGen8Plugin::getDriveGroupsInfoArray(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        const bool foreign = foreignSelection(getHTTPCommand()) == 1;
        const std::string controllerPath =
            access.controllerPath();
        // Every group's own route reads this same scan: it runs once.
        const inprocess::SharedAnswer scan(*this, controllerPath + "/arrayhelper" + (foreign ? "?foreign=1" : ""),
                                           true);
        response["values"] = json::Array();
        json::Array& values = response["values"];
        for (const json::UnknownElement& e : answerMembers::array(scan.answer(), {"driveGroup"})) {
            json::Object answer;
            const std::string path = uris::foreignLink(
                uris::driveGroupBelow(controllerPath, answerMembers::text(answerMembers::object(e, {}), {"displayValue"})),
                foreign);
            // A group whose own request fails is left out of the list and does not fail the whole
            // answer.
            if (inprocess::get(*this, path, answer, true) != http::HTTPCommand::HTTP_SUCCESS_OK) continue;
            const json::Object& value = answerMembers::object(answer["value"], {});
            auto found = value.Find("properties");
            const json::Object& properties = found == value.End() ? value : answerMembers::object(found->element, {});
            const json::Array& drives = answerMembers::array(properties, {"physicalDevices"});
            // This count includes the drives of a running expansion and can exceed the list, so
            // the loop is bounded by the list's size as well.
            const std::uint32_t count = std::uint32_t(answerMembers::number(properties, {"physicalDeviceCount"}));
            // A group is listed when one of its drives is of the locality asked for;
            // an empty place (a missing drive) names no drive.
            for (std::uint32_t i = 0; i < count && i < drives.Size(); ++i) {
                if (drives[i].type() != json::Type::String) continue;
                ElementRef drive{};
                // The empty text that stands for a missing drive does not parse as a drive link,
                // so it is skipped here.
                if (!parseGen8ElementUri(static_cast<const json::String&>(drives[i]).Value(), access.serverId(),
                                         access.controllerId(), ELEMENT_DRIVE, drive))
                    continue;
                const DriveRead d = readDrive(access, std::uint16_t(drive.id));
                // Drives are read from the controller one at a time until one has the wanted
                // locality. The break after the insert then saves the remaining reads and keeps
                // the group from being listed twice.
                if (!d.read || d.foreign != foreign) continue;
                values.Insert(value);
                break;
            }
        }
        const double listed = double(values.Size());
        answers::success(response);
        response["count"] = listed;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

namespace {

// Group g's free space i is numbered g x 1024 + i: unique while no group
// has more than 1024 of them.
std::uint32_t freeSpaceId(std::uint32_t group, std::uint32_t index) { return group * 1024 + index; }

// The free-space objects of the scan's group named by the path, in the
// order the scan lists them. False when the scan has no such group.
bool freeSpacesOf(DriveGroupGen8Plugin& plugin, ControllerAccess8& access, const std::string& groupText,
                  std::uint32_t groupNumber, std::vector<std::pair<std::uint32_t, json::Object>>& out)
{
    // scan is local, and group points into it. What leaves this function is therefore copied into
    // out, each object paired with its id so that a caller can search without parsing the JSON.
    const std::string controllerPath = access.controllerPath();
    json::Object scan;
    inprocess::get(plugin, gen8::arrayScanPath(access), scan, true);
    const json::Object* group = gen8::lookUpDriveGroup(access, scan, groupText);
    if (group == nullptr) return false;
    // A foreign group has none of its own until it is imported.
    if (foreignSelection(plugin.getHTTPCommand()) != 0)
        return access.refuseAnswered(
            answers::notFound(access.response(), access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST));
    const std::string prefix = uris::prefix();
    const std::string groupUri = uris::driveGroupBelow(prefix + controllerPath, groupText);
    const json::Array& spaces = answerMembers::array(*group, {"freeSpaces"});
    const std::uint32_t count = std::uint32_t(answerMembers::number(*group, {"freeSpaceCount"}));
    // Returns true with nothing added: a group under reconstruction is a valid group whose list is
    // empty, not a refusal. With a count of 0 the progress need not be read.
    if (count != 0 && gen8::underReconstruction(access, *group)) return true;
    for (std::uint32_t i = 0; i < count && i < spaces.Size(); ++i) {
        // Group 2 with index 3 gives 2 x 1024 + 3 = 2051. The index follows the position on the
        // arrays, so an id may name another space once logical drives are added or removed.
        const std::uint32_t id = freeSpaceId(groupNumber & 0xFFFF, i);
        json::Object self;
        self["uri"] = uris::freeSpaceBelow(groupUri, id);
        self["type"] = "FREE-SPACE";
        json::Object properties;
        properties["raidLevel"] = answerMembers::copy(*group, {"raidLevel"});
        properties["displayRaidLevel"] = answerMembers::copy(*group, {"displayRaidLevel"});
        properties["displayId"] = std::to_string(id);
        properties["size"] = answerMembers::copy(spaces[i], {"size"});
        properties["encryption"] = answerMembers::copy(*group, {"encryptionType"});
        properties["type"] = answerMembers::copy(*group, {"type"});
        properties["protection"] = answerMembers::copy(*group, {"dataProtection"});
        properties["diskCachePolicy"] = answerMembers::copy(*group, {"diskCachePolicy"});
        properties["powerSavingOptions"] = answerMembers::copy(*group, {"powerSavingOptions"});
        properties["setting"] = answerMembers::copy(*group, {"setting"});
        properties["current"] = answerMembers::copy(*group, {"current"});
        properties["powerSavingPolicyMismatchReason"] = "UNKNOWN";
        json::Object uris;
        uris["driveGroup"] = groupUri;
        uris["controller"] = prefix + controllerPath;
        json::Object space;
        space["self"] = self;
        space["properties"] = properties;
        space["uris"] = uris;
        out.push_back(std::make_pair(id, space));
    }
    return true;
}

}  // namespace

// Lists the group's free spaces as freeSpacesOf() builds them. A false from it means the refusal
// is already in the response; an empty list is a success with count 0.
Status DriveGroupGen8Plugin::getDriveGroupFreeSpacesList(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupFreeSpacesList");
    ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    const std::string groupText = pathParameter(params, "{drivegroup_id}");
    std::uint32_t groupNumber = 0;
    if (!parseElementId(groupText, idwidth::GEN8_DRIVE_GROUP, groupNumber))
        return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    try {
        std::vector<std::pair<std::uint32_t, json::Object>> spaces;
        if (!freeSpacesOf(*this, access, groupText, groupNumber, spaces)) return access.refusal();
        json::Array values;
        for (const auto& space : spaces) values.Insert(space.second);
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    } catch (const utils::PluginException& e) {
        return answers::pluginException(response, e);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    }
}

// Rebuilds the group's whole list and picks one entry by id, so a single space and the list cannot
// disagree about ids or content.
Status DriveGroupGen8Plugin::getDriveGroupFreeSpace(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupFreeSpace");
    ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    const std::string groupText = pathParameter(params, "{drivegroup_id}");
    std::uint32_t groupNumber = 0;
    if (!parseElementId(groupText, idwidth::GEN8_DRIVE_GROUP, groupNumber))
        return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    const Status notFound = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    try {
        std::vector<std::pair<std::uint32_t, json::Object>> spaces;
        if (!freeSpacesOf(*this, access, groupText, groupNumber, spaces)) return access.refusal();
        // An id that is no number names no free space.
        std::uint32_t wanted = 0;
        const std::string spaceText = pathParameter(params, "{freespace_id}");
        // Comparing the number written back with the text admits one spelling per id: "2051" is
        // found, while "02051" is not, even if it parses to the same number.
        if (parseElementId(spaceText, idwidth::FREE_SPACE, wanted) && std::to_string(wanted) == spaceText)
            for (const auto& space : spaces)
                if (space.first == wanted) {
                    response["value"] = space.second;
                    return answers::success(response);
                }
        return answers::notFound(response, access.requestUri(), notFound);
    } catch (const utils::PluginException& e) {
        return answers::pluginException(response, e);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    }
}

namespace {

// {"default": ..., "allowed": [...]} of one setting, the texts by number.
json::Object choice(const json::UnknownElement& standing, const std::vector<std::string>& allowed)
{
    // The standing value is taken as a JSON element and not as text, because one setting below
    // passes an array for it.
    json::Object o;
    o["default"] = standing;
    json::Array list;
    for (const std::string& text : allowed) list.Insert(json::String(text));
    o["allowed"] = list;
    return o;
}

json::Object stripeObject(ConfigurationUtility& utility, unsigned char code)
{
    // The code is the controller's number for a stripe size; the utility turns it into the size
    // and its unit.
    unsigned short size = 0;
    std::string unit;
    utility.convertNumberToStripSize(code, size, unit, true, 2);
    json::Object o;
    o["value"] = double(size);
    o["unit"] = unit;
    return o;
}

// Looks up just the codes given, in their order, and returns one text for each. A call with a
// single code therefore has exactly one entry, which the callers below read with [0].
template <typename Convert>
std::vector<std::string> texts(Convert convert, std::initializer_list<unsigned> codes)
{
    std::vector<std::string> out;
    for (unsigned code : codes) {
        std::string text;
        convert((unsigned char)code, text);
        out.push_back(text);
    }
    return out;
}
// Asks for codes 0 to count - 1, so it suits settings whose codes run without a gap from 0, with
// the count taken from the utility's own table.
template <typename Convert>
std::vector<std::string> textsUpTo(Convert convert, unsigned count)
{
    std::vector<std::string> out;
    for (unsigned code = 0; code < count; ++code) {
        std::string text;
        convert((unsigned char)code, text);
        out.push_back(text);
    }
    return out;
}

}  // namespace

// Tells what a new virtual drive in this group's free space may look like. It combines the
// controller's limits and allowed operations, the configuration's spares and target ids, the
// scan's group, and the answers of the group and free space routes. A failing read ends the
// request with that read's failure, except the auto-assign read at the end.
Status DriveGroupGen8Plugin::getDGConfigurationService(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDGConfigurationService");
    if (pathParameter(params, "{server_id}").empty()) return answers::invalidUriParameter(response);
    ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    const std::string groupText = pathParameter(params, "{drivegroup_id}");
    std::uint32_t groupNumber = 0;
    if (!parseElementId(groupText, idwidth::GEN8_DRIVE_GROUP, groupNumber))
        return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    // A foreign group has no configuration service until it is imported.
    if (foreignSelection(getHTTPCommand()) != 0)
        return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    namespace si = qx8_ctrl_static_info;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _COMMAND_HELPER_INFO_8& table = access.table();
        Call info(access);
        int status = table.getGen8ControllerInfo(info.block());
        // A command that succeeds without its record is treated as failed. The status is then
        // passed on as 1, since 0 would report a success.
        if (status != 0 || info.result(0) == nullptr)
            return access.commandFailed(status == 0 ? 1 : status, "DriveGroupGen8Plugin::getDGConfigurationService:: CtrlIngo get failed\n%1%");
        const unsigned char* s = info.result(0);
        Call allowedOps(access);
        status = table.getGen8ConfigAllowedOps(allowedOps.block());
        if (status != 0 || allowedOps.result(0) == nullptr)
            return access.commandFailed(status == 0 ? 1 : status, "CtrlGen8RaidPl::getGen8Config::getGen8ConfigAllopwedOps: failed:nRetValue:%1%");
        Call configuration(access);
        status = table.getGen8ConfigurationData(configuration.block());
        if (status != 0) {
            utils::formatted_log_t(ERROR, "DriveGroupGen8Plugin::getDGConfigurationService::Read config data failed...");
            // Turned into the answer by exceptionsAnswered(), which runs this whole lambda.
            throw utils::InputException("libwebplugins/gen8/DriveGroupGen8Plugin", __LINE__, "getGen8ConfigurationData failed");
        }
        const List spares{configuration.result(6)};
        const List parameters{configuration.result(4)};
        unsigned globalSpares = 0, dedicatedSpares = 0;
        for (std::uint32_t i = 0; i < spares.count(); ++i)
            ++(get(spares.at(i), cfg::spare_element::dedicated) != 0 ? dedicatedSpares : globalSpares);
        utils::formatted_log_t(DEBUG, "ghscount = %1% dhscount = %2% ") % globalSpares % dedicatedSpares;
        const std::uint32_t maxLds = std::uint32_t(get(s, si::maxLds));
        // One flag per target id the controller can have; ids at or above the limit are ignored to
        // stay inside the vector. With a limit of 4 and targets 0 and 2 in use, the available ids
        // are 1 and 3.
        std::vector<bool> used(maxLds, false);
        for (std::uint32_t i = 0; i < parameters.count(); ++i) {
            const std::uint32_t target = std::uint32_t(get(parameters.at(i), qx8_ld_parameters::targetId));
            if (target < maxLds) used[target] = true;
        }
        json::Array targets;
        for (std::uint32_t id = 0; id < maxLds; ++id)
            if (!used[id]) targets.Insert(json::Number(id));

        const std::string controllerPath = access.controllerPath();
        json::Object scan;
        inprocess::get(*this, gen8::arrayScanPath(access), scan, true);
        const json::Object* group = gen8::lookUpDriveGroup(access, scan, groupText);
        if (group == nullptr) return access.refusal();
        const json::Array& logicalDrives = answerMembers::array(*group, {"logicalDriveInfo"});
        // The conditional yields a temporary object in both cases, and binding it to a const
        // reference keeps it alive to the end of the lambda. With no logical drives the fields are
        // read from an empty object.
        const json::Object& firstLd = logicalDrives.Size() == 0 ? json::Object() : answerMembers::object(logicalDrives[0], {});
        const unsigned char stripe = (unsigned char)(std::uint32_t(answerMembers::number(firstLd, {"stripeSize"})) & 0xFF);
        // Only the first logical drive's state is looked at, and a new configuration is allowed
        // only if it is optimal and the controller permits adding one.
        const bool optimal = (std::uint32_t(answerMembers::number(firstLd, {"state"})) & 0xFFFF) == LD_OPTIMAL;
        const double groupDrives = answerMembers::number(*group, {"physicalDriveCount"});

        // A first version with empty members goes into the response here. The free spaces are
        // written into it as soon as they are read, and the finished limits, levels and settings
        // replace the empty members at the end.
        json::Object properties;
        properties["maxLimit"] = json::Object();
        properties["configured"] = json::Object();
        properties["isConfigurationAllowed"] = optimal && get(allowedOps.result(0), qx8_config_allowed_ops::addConfig) != 0;
        properties["raidLevels"] = json::Array();
        properties["availableTargetIds"] = targets;
        json::Object value;
        value["properties"] = properties;
        response["value"] = value;

        json::Object limits;
        limits["physicalDevice"] = double(get(s, si::maxPhysicalDevices));
        // This limit and those for enclosures and cluster nodes are fixed numbers; the others come
        // from the controller's static information.
        limits["physicalDevicesPerEnclosure"] = 64;
        limits["physicalDevicesPerArray"] = double(get(s, si::maxPdsPerArray));
        limits["globalHotSpare"] = double(get(s, si::maxGlobalHotSpares));
        limits["dedicatedHotSpare"] = double(get(s, si::maxDedicatedHotSpares));
        limits["array"] = double(get(s, si::maxArrays));
        limits["virtualDrive"] = double(maxLds);
        limits["enclosure"] = 32;
        limits["clusterNodes"] = 0;
        limits["spansPerVirtualDrive"] = double(get(s, si::maxSpansPerVd));
        limits["dedicatedHotSpareAssignment"] = double(get(s, si::maxDedicatedHotSpares));
        limits["virtualDrivePerDriveGroup"] = double(get(s, si::maxVdsPerArray));
        limits["configurablePhysicalDevice"] = double(get(s, si::maxPhysicalDevices));
        json::Object tidewell;
        tidewell["value"] = 0;
        tidewell["unit"] = "GB";
        limits["tidewellSize"] = tidewell;
        json::Object configured;
        configured["dedicatedHotSpare"] = double(dedicatedSpares);
        configured["virtualDrive"] = double(logicalDrives.Size());
        configured["physicalDevices"] = groupDrives;
        json::Object configurable;
        // The spare count is the whole controller's, since the limit is per controller, while the
        // virtual drives on the next line are this group's own against the limit per array.
        configurable["dedicatedHotSpare"] = double(get(s, si::maxDedicatedHotSpares)) - dedicatedSpares;
        configurable["virtualDrive"] = double(get(s, si::maxVdsPerArray)) - double(logicalDrives.Size());

        json::Object groupAnswer;
        const Status groupStatus = inprocess::get(*this, uris::driveGroupBelow(controllerPath, groupText), groupAnswer, true);
        // A failure of the inner request is passed on with its own answer and status, so the
        // caller sees the cause and not an empty configuration service.
        if (groupStatus != http::HTTPCommand::HTTP_SUCCESS_OK) return inprocess::failedWith(response, groupAnswer, groupStatus);
        const json::Object& groupProperties = answerMembers::object(answerMembers::object(groupAnswer["value"], {})["properties"], {});
        json::Object level;
        level["raidId"] = 0;
        level["raidLevel"] = answerMembers::text(groupProperties, {"raidLevel"});
        level["displayRaidLevel"] = answerMembers::text(groupProperties, {"displayRaidLevel"});
        level["type"] = "NORMAL";
        level["isConfigurable"] = true;
        level["isCarveable"] = true;
        level["isSpanned"] = false;
        json::Array levels;
        levels.Insert(level);

        json::Object spacesAnswer;
        const Status spacesStatus =
            inprocess::get(*this, uris::driveGroupBelow(controllerPath, groupText) + "/freeSpaces", spacesAnswer, true);
        if (spacesStatus != http::HTTPCommand::HTTP_SUCCESS_OK)
            return inprocess::failedWith(response, spacesAnswer, spacesStatus);
        // Refers into spacesAnswer and is used again further down to pair each free space with a
        // setting, so spacesAnswer has to stay alive until then.
        const json::Array& freeSpaces = answerMembers::array(spacesAnswer, {"values"});
        static_cast<json::Object&>(static_cast<json::Object&>(response["value"])["properties"])["freeSpaces"] = freeSpaces;

        Call props(access);
        status = table.getGen8ControllerProp(props.block());
        if (status != 0 || props.result(0) == nullptr)
            return access.commandFailed(status == 0 ? 1 : status, "DGGen8Pl::getDGConfigService:getGen8CtrlProp failed:nRetValue:%1%");
        // Both are bit masks: defaults holds the policies in force and supported those the
        // controller offers. Bit 0x04 belongs to the read policy and bits 0x03 to the write
        // policy.
        const unsigned defaults = unsigned(get(props.result(0), qx8_ctrl_properties::defaultCachePolicy));
        const unsigned supported = unsigned(get(s, si::ldCachePolicySupport));

        ConfigurationUtility utility("QX");
        using std::placeholders::_1;
        using std::placeholders::_2;
        // Wraps a member function of the utility so that texts() and textsUpTo() can call it like
        // a plain function. The utility is held by reference, so the wrappers must not outlive it;
        // the function pointer is copied because f ends with the outer call.
        const auto call = [&utility](void (ConfigurationUtility::*f)(unsigned char, std::string&)) {
            return [&utility, f](unsigned char code, std::string& text) { (utility.*f)(code, text); };
        };
        json::Object setting;
        setting["settingId"] = 1;
        {
            json::Array allowed;
            const unsigned options = unsigned(get(s, si::stripeSizesHdd));
            const unsigned alternative = unsigned(get(s, si::stripeSizesNvme));
            // With bit 0 of the first mask clear, only the stripe size the group already has is
            // allowed. Otherwise bits 1 to 3 of either mask offer codes 7 to 9: masks 0x03 and
            // 0x08 give bits 1 and 3, hence codes 7 and 9.
            if ((options & 1) == 0) {
                allowed.Insert(stripeObject(utility, stripe));
            } else {
                for (unsigned bit = 1; bit <= 3; ++bit)
                    if (((options | alternative) >> bit) & 1) allowed.Insert(stripeObject(utility, (unsigned char)(6 + bit)));
            }
            utils::formatted_log_t(DEBUG, "allowedStripeSizes = %1%") % allowed.Size();
            json::Object o;
            o["default"] = stripeObject(utility, stripe);
            o["allowed"] = allowed;
            setting["stripeSize"] = o;
        }
        // Guards against an empty list, for which the default is an empty text.
        const auto first = [](const std::vector<std::string>& list) { return json::String(list.empty() ? "" : list[0]); };
        const std::vector<std::string> init = textsUpTo(call(&ConfigurationUtility::convertNumberToInitString), utility.getInitStringMapLength());
        setting["initialization"] = choice(first(init), init);
        const std::vector<std::string> encryption =
            textsUpTo(call(&ConfigurationUtility::convertNumberToEncryptionString), utility.getEncryptionStringMapLength());
        setting["encryption"] = choice(first(encryption), encryption);
        const std::vector<std::string> protection = texts(call(&ConfigurationUtility::convertNumberToProtectionString), {0, 2});
        setting["protection"] = choice(first(protection), protection);
        {
            const unsigned standing = defaults & 0x04;
            // Code 0 is always offered. If the policy can be selected, 4 joins it when supported;
            // if not, only a standing policy other than 0 does. Selectable with supported 0x04
            // gives 0 and 4; fixed with a standing 0 gives 0 alone.
            std::vector<unsigned> codes{0};
            if (get(s, si::readPolicySelectable) != 0) {
                if (supported & 0x04) codes.push_back(4);
            } else if (standing != 0) {
                codes.push_back(standing);
            }
            std::vector<std::string> allowed;
            for (unsigned code : codes) allowed.push_back(texts(call(&ConfigurationUtility::convertNumberToReadPolicyString), {code})[0]);
            setting["readPolicy"] = choice(json::String(texts(call(&ConfigurationUtility::convertNumberToReadPolicyString), {standing})[0]), allowed);
        }
        {
            const unsigned standing = defaults & 0x03;
            std::vector<unsigned> codes{0};
            if (get(s, si::writePolicySelectable) != 0) {
                // Code 3 is offered when either of the two bits is set, code 1 only for bit 0x01.
                // A mask of 0x02 therefore gives 0 and 3, and 0x01 gives 0, 3 and 1.
                if (supported & 0x03) codes.push_back(3);
                if (supported & 0x01) codes.push_back(1);
            } else if (standing != 0) {
                codes.push_back(standing);
            }
            std::vector<std::string> allowed;
            for (unsigned code : codes) allowed.push_back(texts(call(&ConfigurationUtility::convertNumberToWritePolicyString), {code})[0]);
            setting["writePolicy"] = choice(json::String(texts(call(&ConfigurationUtility::convertNumberToWritePolicyString), {standing})[0]), allowed);
        }
        {
            // A group of solid-state drives alone keeps their own cache
            // setting unless the controller lets it be chosen.
            unsigned solidState = 0;
            for (const json::UnknownElement& span : answerMembers::array(*group, {"span"}))
                for (const json::UnknownElement& d : answerMembers::array(answerMembers::object(span, {}), {"participatingDrives"}))
                    if (answerMembers::number(answerMembers::object(d, {}), {"mediaType"}) == 2) ++solidState;
            const std::vector<std::string> all =
                textsUpTo(call(&ConfigurationUtility::convertNumberToDiskCachePolicyString), utility.getDiskCachePolicyStringMapLength());
            // Compares drives found with places in the group. A missing member is listed with
            // media type 0, so a group of six with one lost counts five and is not treated as
            // solid-state only. Then, and when the setting is selectable, all policies are offered
            // with code 2 as the default.
            if (double(solidState) == groupDrives && get(s, si::ssdDiskCacheSelectable) == 0) {
                const std::vector<std::string> unchanged = texts(call(&ConfigurationUtility::convertNumberToDiskCachePolicyString), {0});
                setting["diskCachePolicy"] = choice(first(unchanged), unchanged);
            } else {
                setting["diskCachePolicy"] =
                    choice(json::String(texts(call(&ConfigurationUtility::convertNumberToDiskCachePolicyString), {2})[0]), all);
            }
        }
        const std::vector<std::string> access8 = texts(call(&ConfigurationUtility::convertNumberToAccessPolicyString), {0, 2});
        setting["accessPolicy"] = choice(first(access8), access8);
        const std::vector<std::string> cluster =
            textsUpTo(call(&ConfigurationUtility::convertNumberToClusterAccessString), utility.getClusterAccessStringMapLength());
        setting["clusterAccess"] = choice(first(cluster), cluster);
        const std::vector<std::string> emulation =
            textsUpTo(call(&ConfigurationUtility::convertNumberToEmulationString), utility.getEmulationStringMapLength());
        setting["emulation"] = choice(first(emulation), emulation);
        const std::vector<std::string> saving = texts(call(&ConfigurationUtility::convertNumberToPowerSavingPolicyString), {0});
        // The default is wrapped in an array for this setting, the same form the group's own
        // powerSavingPolicy has in the scan.
        json::Array savingDefault;
        savingDefault.Insert(first(saving));
        setting["powerSavingPolicy"] = choice(savingDefault, saving);
        json::Array settings;
        settings.Insert(setting);

        json::Array allowedConfiguration;
        // Each free space is tied to the one RAID level (raidId 0) and the one setting (settingId
        // 1) written above. The numbers must stay equal to those, or a client could not resolve
        // the reference.
        for (const json::UnknownElement& space : freeSpaces) {
            json::Object entry;
            entry["raidId"] = 0;
            entry["freeSpaceDisplayId"] = answerMembers::text(answerMembers::object(answerMembers::object(space, {})["properties"], {}), {"displayId"});
            entry["settingId"] = 1;
            allowedConfiguration.Insert(entry);
        }

        // Becomes true only if the controller supports the option, the read succeeds, and the
        // option is both filled in and modifiable. In other cases, a failed read included, it
        // stays false and the request goes on.
        bool ignoreAutoAssign = false;
        if (get(s, si::supportAutoAssign) != 0) {
            Call assign(access);
            namespace rd = qx8_auto_assign::read;
            if (table.getGen8AutoAssignProperties(assign.block()) == 0 && assign.result(rd::POPULATED) != nullptr &&
                assign.result(rd::MODIFIABLE) != nullptr && assign.result(rd::CURRENT) != nullptr &&
                get(assign.result(rd::POPULATED), qx8_auto_assign::option) != 0 &&
                get(assign.result(rd::MODIFIABLE), qx8_auto_assign::option) != 0)
                ignoreAutoAssign = get(assign.result(rd::CURRENT), qx8_auto_assign::option) != 0;
            utils::formatted_log_t(DEBUG, "DGG8Plg::getDGConfigurationService: isAutoAssignSupported=%1%") % ignoreAutoAssign;
        }

        // Fetched again from the response, because the properties object built earlier was copied
        // into it; writing to that local object now would not reach the answer.
        json::Object& out = static_cast<json::Object&>(static_cast<json::Object&>(response["value"])["properties"]);
        out["ignoreAutoAssignPolicy"] = ignoreAutoAssign;
        out["maxLimit"] = limits;
        out["configured"] = configured;
        out["configurable"] = configurable;
        out["raidLevels"] = levels;
        out["settings"] = settings;
        // A group without free space leaves this member out instead of giving an empty list.
        if (allowedConfiguration.Size() != 0) out["allowedConfiguration"] = allowedConfiguration;
        json::Object self;
        self["uri"] = uris::driveGroupBelow(controllerPath, groupText) + "/configurationService";
        self["type"] = "CONFIGURATION-SERVICE";
        json::Object& v = response["value"];
        v["self"] = self;
        v["uris"] = json::Object();
        return answers::success(response);
    });
}

}  // namespace plugins
