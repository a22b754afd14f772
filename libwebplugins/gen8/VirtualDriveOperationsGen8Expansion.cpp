// The expansion of a Gen8 virtual drive into the free space of its group
// or onto drives added to it, and the MODIFY descriptor that an expansion
// while it runs holds back. A drive is added only where the data rule lets
// it join the group (kit/DriveFit.h): the descriptor offers the drives the
// controller lists for the group that the rule accepts, and the request
// refuses any other by name before anything is sent. A growth of either
// kind grows the whole array, so only a drive alone in its array grows; an
// array that grows already (for any of its logical drives) is not grown
// again.

#include "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/gen8/VirtualDriveOperationsGen8Kit.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace vdops8;

namespace {

namespace ldp = qx8_ld_parameters;
namespace grp = qx8_config::array_element;

// The RAID level of a drive with 17 and qualifier 1 read as 23.
std::uint8_t levelOf(const void* parameters)
{
    const std::uint8_t p = std::uint8_t(get(parameters, ldp::primaryRaidLevel));
    return p == 17 && get(parameters, ldp::raidLevelQualifier) == 1 ? 23 : p;
}

// How many drives a drive group of the drive's level may have, by the
// controller's limits; 0 for a level it names no limit for.
std::uint32_t driveLimit(const void* controller, std::uint8_t level)
{
    namespace si = qx8_ctrl_static_info;
    const Field* limit = level == 0    ? &si::pdsForRaid0
                         : level == 5  ? &si::pdsForRaid5
                         : level == 6  ? &si::pdsForRaid6
                         : level == 10 ? &si::pdLimitsRaid10
                         : level == 50 ? &si::pdsForRaid50
                         : level == 60 ? &si::pdsForRaid60
                                       : nullptr;
    return limit == nullptr ? 0 : std::uint32_t(get(controller, *limit) >> 4);
}
// The drives that may still be added: 0 when the group holds its limit,
// its level's or that of the drives of one array.
std::uint32_t addableDrives(const void* controller, const void* parameters)
{
    const std::uint32_t limit = driveLimit(controller, levelOf(parameters));
    const std::uint32_t held = std::uint32_t(get(parameters, ldp::numDrives));
    return creationrules::wideningRoom(ControllerGen8RaidPlugin::maxLimit(controller), held, limit > held ? limit - held : 0);
}

double dataFactor(std::uint8_t level, std::uint32_t n)
{
    switch (level) {
    case 0: case 23: return n;
    case 1: case 10: case 17: case 18: return n / 2;
    case 5: case 50: return n >= 1 ? n - 1 : 0;
    case 6: case 60: return n >= 2 ? n - 2 : 0;
    default: return 1;
    }
}

Status stateRefusal(json::Object& response)
{
    answers::setStatus(response, 0x11004,
                       "Current state of the target element does not support the operation. Element Details : "
                       "logicalDrive\\Operation : OCE");
    return SERVER_ERROR;
}

// The expansion's refusal of a free space it cannot grow into.
Status freeSpaceRefusal(json::Object& response)
{
    return answers::invalidId(response, SERVER_ERROR,
                              "Operation is either not allowed or not supported. Operation Details :  EXPANSION");
}

const std::uint16_t NO_ARRAY = 0xFFFF;
// The query of the drives the controller would add to an array.
const std::uint8_t ADDABLE_DRIVES = 22;
const int NONE_OF_THE_KIND = 134;

// The array the drive grows on (that of its span), the logical drives
// with a span on it, and whether one of them grows now: an array grows by
// one expansion at a time, whichever of its drives started it.
struct Growth {
    std::uint16_t arrayRef = NO_ARRAY;
    std::vector<std::uint32_t> targets;
    bool growing = false;

    // The first other logical drive of the array, ALONE when the drive is
    // alone in it: a growth of the array would change that drive too.
    static const std::uint32_t ALONE = 0xFFFFFFFF;
    std::uint32_t sharedWith(std::uint32_t vdId) const
    {
        for (std::uint32_t t : targets)
            if (t != vdId) return t;
        return ALONE;
    }
};

bool growthOf(DriveRequest& r, Growth& g, Status& failed)
{
    std::vector<std::uint32_t>& targets = g.targets;
    {
        gen8::SlotCall configuration(r.access);
        const int status = r.table().getGen8ConfigurationData(configuration.block());
        if (status != 0) {
            failed = configuration.failed(status, "VDOpsG8Plg:expansion:config:%1%");
            return false;
        }
        const ListView spans = gen8List(configuration.result(5), qx8_config::span_element::SIZE);
        for (std::uint32_t s = 0; s < spans.size(); ++s)
            if (get(spans[s], qx8_config::span_element::targetId) == r.vdId)
                g.arrayRef = std::uint16_t(get(spans[s], qx8_config::span_element::arrayId));
        for (std::uint32_t s = 0; s < spans.size(); ++s) {
            const std::uint32_t target = std::uint32_t(get(spans[s], qx8_config::span_element::targetId));
            if (g.arrayRef != NO_ARRAY && get(spans[s], qx8_config::span_element::arrayId) == g.arrayRef &&
                std::find(targets.begin(), targets.end(), target) == targets.end())
                targets.push_back(target);
        }
    }
    for (std::uint32_t target : targets) {
        gen8::SlotCall progress(r.access, target);
        const int status = r.table().getGen8LogicalDriveProgress(progress.block());
        if (status != 0) {
            failed = progress.failed(status, "VDOpsG8Plg:expansion:LD Progress Get failed:%1%");
            return false;
        }
        if (gen8ProgressNames(progress.result(0), lop::EXPANSION)) g.growing = true;
    }
    return true;
}

// The drives the controller lists for adding to the array that the data
// rule lets join it, lowest first; the place they join beside its members.
bool joiningDrives(DriveRequest& r, gen8::DriveFit& fit, std::uint16_t arrayRef, drivefit::Place& place,
                   std::vector<std::uint32_t>& offered, Status& failed)
{
    std::vector<std::uint32_t> listed;
    {
        gen8::SlotCall list(r.access);
        int status = r.table().getGen8PhysicalDrivesList(list.block(), ADDABLE_DRIVES, arrayRef);
        if (status == NONE_OF_THE_KIND) status = 0;
        if (status != 0) {
            failed = list.failed(status, "VDOpsG8Plg:getGen8VirtualDriveExpansion:drive list:%1%");
            return false;
        }
        listed = list.ids();
    }
    if (!fit.arrayPlace(arrayRef, place) || !fit.fitting(listed, place, offered)) {
        failed = fit.failure();
        return false;
    }
    return true;
}

}  // namespace

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveExpansion(const RestParams& params, const json::Object&,
                                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveExpansion");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        const bool decimal = get(r.controller, qx8_ctrl_static_info::sizesInBase10) != 0;
        const int read = r.table().getGen8ConfigurationData(&r.block());
        if (read != 0) return r.access.commandFailed(read, "VDOpsG8Plg:getGen8VirtualDriveExpansion:config:%1%");
        const void* groups = r.block().results[0];
        const void* lds = r.block().results[2];
        const void* parameters = r.block().results[4];
        const void* spans = r.block().results[5];

        std::uint16_t arrayRef = 0xFFFF;
        const unsigned char* own = nullptr;
        std::uint64_t used = 0;
        const ListView ldList = gen8List(lds, 0);
        const ListView parameterList = gen8List(parameters, reach({ldp::targetId, ldp::numBlocks}));
        const ListView spanList = gen8List(spans, qx8_config::span_element::SIZE);
        const ListView groupList = gen8List(groups, reach({grp::arrId, grp::sizeInBlocks, grp::blockSize}));
        for (std::uint32_t i = 0; i < gen8Present(ldList) && i < gen8Present(parameterList); ++i) {
            const unsigned char* p = parameterList[i];
            if (get(p, ldp::targetId) != r.vdId) continue;
            for (std::uint32_t s = 0; s < spanList.size(); ++s) {
                const unsigned char* span = spanList[s];
                if (get(span, qx8_config::span_element::targetId) != get(p, ldp::targetId)) continue;
                arrayRef = std::uint16_t(get(span, qx8_config::span_element::arrayId));
                own = p;
                used += get(p, ldp::numBlocks);
            }
        }
        std::uint64_t groupSize = 0;
        std::uint16_t blockSize = 0;
        for (std::uint32_t g = 0; g < groupList.size(); ++g) {
            const unsigned char* group = groupList[g];
            if (get(group, grp::arrId) != arrayRef) continue;
            groupSize = get(group, grp::sizeInBlocks);
            blockSize = std::uint16_t(get(group, grp::blockSize));
            break;
        }

        json::Object parameterObject;
        std::uint64_t free = 0;
        const bool addMode = r.bit(ops::startOceAddDrives);
        Growth growth;
        Status failed = OK;
        if (!growthOf(r, growth, failed)) return failed;
        bool anyAddable = false;
        if (addMode) {
            gen8::DriveFit fit(r.access, static_cast<const unsigned char*>(r.controller));
            drivefit::Place place;
            std::vector<std::uint32_t> joining;
            if (growth.arrayRef != NO_ARRAY && !joiningDrives(r, fit, growth.arrayRef, place, joining, failed))
                return failed;
            json::Array drives;
            for (std::uint32_t id : joining)
                drives.Insert(json::String(
                    uris::driveBelow(launcher::Preferences::get_instance()->get_uri_prefix() + r.access.controllerPath(), id)));
            anyAddable = !joining.empty();
            json::Object add;
            add["maxDisks"] = double(own != nullptr ? addableDrives(r.controller, own) : 0);
            add["physicalDevices"] = drives;
            parameterObject["addPhysicalDevices"] = add;
        } else {
            free = groupSize > used ? groupSize - used : 0;
            static const char* const DECIMAL[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
            static const char* const BINARY[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB"};
            const double divisor = decimal ? 1000 : 1024;
            double value = double(free) * blockSize;
            unsigned k = 0;
            while (value >= divisor && k < 7) {
                value /= divisor;
                ++k;
            }
            if (own != nullptr) value *= dataFactor(levelOf(own), std::uint32_t(get(own, ldp::numDrives)));
            if (k == 1) value = 0;
            json::Object storage;
            storage["value"] = value;
            storage["unit"] = decimal ? DECIMAL[k] : BINARY[k];
            storage[blockSize == 4096 ? "4096blocks" : "512blocks"] = double(free);
            json::Object size;
            size["storage"] = storage;
            parameterObject["newSize"] = size;
        }
        const bool spanOne = own != nullptr && get(own, ldp::spanDepth) == 1;
        // A drive grows only alone in its array; drives are added only
        // where one may join and the level takes more; no array grows
        // twice at once.
        rules::Gen8ExpansionFacts facts;
        facts.alone = growth.sharedWith(r.vdId) == Growth::ALONE;
        facts.growing = growth.growing;
        facts.addsDrives = addMode;
        facts.roomForDrives = own != nullptr && addableDrives(r.controller, own) > 0;
        facts.driveMayJoin = anyAddable;
        facts.intoFreeSpace = r.bit(ops::startOceFreeSpace);
        facts.roomToGrow = free > 255 && spanOne;
        const bool allowed = fullAccess(*this) && rules::allows(rules::gen8Expansion(facts), "START");

        OperationDescriptor d = driveDescriptor(r, "EXPANSION");
        d.actions = {{"START", allowed}};
        d.progressAvailable = r.running() == lop::EXPANSION;
        writeProgress(d, r, lop::EXPANSION);
        d.state = r.running() == lop::EXPANSION ? "ONGOING" : "NOT-RUNNING";
        if (allowed) {
            d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
            d.parameters = parameterObject;
        }
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "progress",
                                 "isAllowed", "state"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveExpansion(const RestParams& params,
                                                                       const json::Object& request,
                                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveExpansion");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        const bool decimal = get(r.controller, qx8_ctrl_static_info::sizesInBase10) != 0;
        if (r.table().getGen8LogicalDriveInfo(&r.block()) != 0 || r.block().results[0] == nullptr ||
            r.block().results[2] == nullptr)
            return answers::invalidUriParameter(response);
        const void* info = r.block().results[0];
        const void* own = r.block().results[2];
        const std::uint32_t ldRef = std::uint32_t(get(info, qx8_ld_info::mapReference));
        if (!gen8::referenceNames(ldRef, r.vdId)) return r.access.commandFailed(1, "VDOpsG8Plg:oce:info of another drive:%1%");
        // START, the one action the descriptor lists and the route takes,
        // of one kind: added drives or the free space.
        json::Object parameters;
        if (body::read(request, "parameters", parameters) != body::READ) return answers::invalidUriParameter(response);
        if (parameters.Has("addPhysicalDevices") && parameters.Has("newSize"))
            return answers::memberValueNotTaken(response, "parameters.newSize",
                                                "an expansion adds drives or grows into the free space, not both");
        unsigned char record[qx8_ld_oce_params::SIZE] = {};
        put(record, qx8_ld_oce_params::ldRef, ldRef);
        Growth growth;
        Status failed = OK;
        if (!growthOf(r, growth, failed)) return failed;
        if (growth.growing) return stateRefusal(response);
        // Either kind grows the whole array, so only a drive alone in it.
        const std::uint32_t other = growth.sharedWith(r.vdId);
        if (other != Growth::ALONE) return answers::growthChangesAnotherDrive(response, other);

        if (r.bit(ops::startOceAddDrives)) {
            // Refused where the descriptor does not allow it.
            if (growth.arrayRef == NO_ARRAY) return answers::invalidUriParameter(response);
            gen8::DriveFit fit(r.access, static_cast<const unsigned char*>(r.controller));
            drivefit::Place place;
            std::vector<std::uint32_t> joining;
            if (!joiningDrives(r, fit, growth.arrayRef, place, joining, failed)) return failed;
            // The drives as the descriptor offers them, or as a plain list.
            json::Object offered;
            json::Array named;
            const bool underAdd = body::read(parameters, "addPhysicalDevices", offered) == body::READ;
            if (underAdd)
                body::read(offered, "physicalDevices", named);
            else
                body::read(parameters, "physicalDevices", named);
            const char* const namedMember =
                underAdd ? "parameters.addPhysicalDevices.physicalDevices" : "parameters.physicalDevices";
            // Only this controller's drives, named by their URIs with
            // numeric ids; each once, and each one the data rule lets join
            // the array and the controller lists for it, before anything
            // is sent.
            std::vector<std::uint32_t> ids;
            for (std::size_t i = 0; i < named.Size(); ++i) {
                ElementRef ref{};
                if (named[i].type() != json::Type::String ||
                    !parseGen8ElementUri(static_cast<const json::String&>(named[i]).Value(), r.access.serverId(),
                                         r.access.controllerId(), ELEMENT_DRIVE, ref)) {
                    if (named[i].type() == json::Type::String &&
                        namesAnotherController(static_cast<const json::String&>(named[i]).Value(),
                                               r.access.serverId(), true, r.access.controllerId(), ELEMENT_DRIVE))
                        return answers::memberNamesOtherControllersDrive(response, namedMember);
                    return answers::invalidUriParameter(response);
                }
                ids.push_back(ref.id);
            }
            drivefit::Claims claims;
            for (std::uint32_t id : ids) {
                if (!claims.claim(std::uint16_t(id))) return drivefit::refuseNamedTwice(response, std::uint16_t(id));
                drivefit::Drive drive;
                if (!fit.read(std::uint16_t(id), drive)) return fit.failure();
                const drivefit::Verdict verdict = drivefit::judge(drive, place);
                if (!verdict.fits()) return drivefit::refuse(response, std::uint16_t(id), verdict, place);
                if (std::find(joining.begin(), joining.end(), id) == joining.end())
                    return answers::invalidUriParameter(response);
            }
            // No array wider than the limits let one be.
            const creationrules::LimitPassed wider = creationrules::passedWidening(
                ControllerGen8RaidPlugin::maxLimit(r.controller), unsigned(get(own, ldp::numDrives)), unsigned(named.Size()));
            if (wider.passed()) return answers::limitPassed(response, wider.limit, wider.why);
            // Each drive named may join; the descriptor's rule, then as
            // many drives as the level takes more.
            rules::Gen8ExpansionFacts facts;
            facts.alone = true;
            facts.addsDrives = true;
            facts.roomForDrives = addableDrives(r.controller, own) > 0;
            facts.driveMayJoin = !joining.empty();
            if (!rules::allows(rules::gen8Expansion(facts), "START")) return answers::notAllowedFor(response, "EXPANSION");
            if (named.Size() == 0 || named.Size() > addableDrives(r.controller, own) ||
                named.Size() > qx8_pd_ref::MOST)
                return answers::invalidUriParameter(response);
            std::vector<unsigned char> list(vx8_array_header::SIZE + qx8_pd_ref::ENTRY_SIZE * named.Size(), 0);
            put(list.data(), vx8_array_header::count, named.Size());
            put(list.data(), vx8_array_header::countCopy, named.Size());
            put(list.data(), vx8_array_header::elementSize, qx8_pd_ref::ENTRY_SIZE);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const std::uint32_t id = ids[i];
                r.block().secondId = id;
                const int status = r.table().getGen8PhysicalDriveInfo(&r.block());
                if ((status != 0 && status != 1) || r.block().results[0] == nullptr)
                    return r.access.commandFailed(status == 0 ? 1 : status, "VDOpsG8Plg:oce:drive info:%1%");
                unsigned char* entry = list.data() + vx8_array_header::SIZE + qx8_pd_ref::ENTRY_SIZE * i;
                put(entry, qx8_pd_ref::deviceId, id);
                put(entry, qx8_pd_ref::seqNum,
                    std::uint16_t(get(r.block().results[0], qx8_pd_static_info::driveReference) >> 16));
            }
            r.block().secondId = r.vdId;
            put(record, qx8_ld_oce_params::addDrives, 1);
            r.block().results[0] = record;
            r.block().results[1] = list.data();
            const int status = r.table().startGen8LogicalDriveOCE(&r.block());
            r.block().results[0] = r.block().results[1] = nullptr;
            if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg:oce:start:%1%");
            return answers::success(response);
        }
        if (!r.bit(ops::startOceFreeSpace)) return unknownAction(response, "START");

        // Free space: the drive's group as the array scan shows it.
        json::Object scan;
        inprocess::get(*this, r.access.controllerPath() + "/arrayhelper", scan, true);
        json::Array groups;
        body::read(scan, "driveGroup", groups);
        const json::Object* group = nullptr;
        for (const json::UnknownElement& g : groups) {
            if (g.type() != json::Type::Object) continue;
            json::Array lds;
            body::read(static_cast<const json::Object&>(g), "logicalDriveInfo", lds);
            double target = -1;
            if (lds.Size() == 0 || lds[0].type() != json::Type::Object ||
                body::read(static_cast<const json::Object&>(lds[0]), "targetId", target) != body::READ)
                continue;
            if (target >= 0 && std::uint16_t(target) == r.vdId) {
                group = &static_cast<const json::Object&>(g);
                break;
            }
        }
        double blockSize = 0, freeBlocks = 0;
        if (group != nullptr) {
            json::Array spanList;
            body::read(*group, "span", spanList);
            if (spanList.Size() != 0 && spanList[0].type() == json::Type::Object)
                body::read(static_cast<const json::Object&>(spanList[0]), "blockSize", blockSize);
            json::Object storage, freeSpace;
            body::read(*group, "storage", storage);
            body::read(storage, "free", freeSpace);
            body::read(freeSpace, blockSize == 4096 ? "4096blocks" : "512blocks", freeBlocks);
        }
        const std::uint64_t free = freeBlocks > 0 ? std::uint64_t(freeBlocks) : 0;
        rules::Gen8ExpansionFacts facts;
        facts.alone = true;
        facts.intoFreeSpace = true;
        facts.roomToGrow = free > 255 && get(own, ldp::spanDepth) == 1;
        if (!rules::allows(rules::gen8Expansion(facts), "START")) return freeSpaceRefusal(response);
        json::Object newSize, storage;
        if (body::read(parameters, "newSize", newSize) != body::READ ||
            body::read(newSize, "storage", storage) != body::READ)
            return answers::invalidUriParameter(response);
        double requested = 0;
        if (storage.Find("value") != storage.End()) {
            double amount = 0;
            std::string unit;
            body::read(storage, "value", amount);
            body::read(storage, "unit", unit);
            static const char* const DECIMAL[] = {"KB", "MB", "GB", "TB", "PB"};
            static const char* const BINARY[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
            double factor = 1;
            for (int k = 0; k < 5; ++k) {
                factor *= decimal ? 1000 : 1024;
                if (unit == (decimal ? DECIMAL[k] : BINARY[k])) requested = amount * factor / (blockSize == 4096 ? 4096 : 512);
            }
        } else if (storage.Find("4096blocks") != storage.End()) {
            body::read(storage, blockSize == 4096 ? "4096blocks" : "512blocks", requested);
        } else {
            return answers::invalidUriParameter(response);
        }
        // No whole block (a unit of the other base, 0, a negative size or
        // no number at all) names no share of the free space: sent, it
        // would start an expansion of 0 percent. More than the whole free
        // space names none either.
        if (!(requested >= 1)) return answers::invalidUriParameter(response);
        const double percent = std::floor(requested) * 100.0 / double(free);
        if (percent > 100) return answers::invalidUriParameter(response);
        std::uint32_t whole = std::uint32_t(percent);
        if (std::uint64_t(percent * 10) % 10 > 4) ++whole;
        put(record, qx8_ld_oce_params::percent, whole);
        r.block().results[0] = record;
        const int status = r.table().startGen8LogicalDriveOCE(&r.block());
        r.block().results[0] = nullptr;
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg:oce:start:%1%");
        return answers::success(response);
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveModifyOp(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveModifyOp");
    return onDrive(*this, params, response, {PROGRESS}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "MODIFY");
        const bool modifiable = fullAccess(*this) && r.running() != lop::EXPANSION;
        d.actions = {{"ENABLE", modifiable}, {"DISABLE", !modifiable}};
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isAllowed", "isRebootRequired", "state", "isProgressAvailable"});
    });
}

}  // namespace plugins
