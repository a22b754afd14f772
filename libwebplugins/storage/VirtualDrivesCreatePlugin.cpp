// The creation route of older-generation virtual drives and the full
// request on new drive groups. The request is read and checked whole, its
// drives read, and its records built before the controller is asked to add
// anything; the controller then receives one configuration record holding
// every new array, virtual drive and dedicated spare of the request, or
// nothing at all.

#include "libwebplugins/storage/VirtualDrivesCreatePlugin.h"

#include <algorithm>
#include <map>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CreationMembers.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/DriveMix.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/VirtualDriveFrame.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
using namespace vdcreate;
typedef VirtualDrivesCreatePlugin::Status Status;

const Route<VirtualDrivesCreatePlugin> CREATE_ROUTES[] = {
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives", SESSION,
     PLUGIN_HANDLER(VirtualDrivesCreatePlugin, createVirtualDrives)},
};

}  // namespace

VirtualDrivesCreatePlugin::VirtualDrivesCreatePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "VirtualDrivesCreatePlugin");
}

VirtualDrivesCreatePlugin::~VirtualDrivesCreatePlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~VirtualDrivesCreatePlugin");
}

VirtualDrivesCreatePluginProxy::VirtualDrivesCreatePluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CREATE_ROUTES)
{
}

Status VirtualDrivesCreatePlugin::createVirtualDrives(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    VirtualDriveFrameSteps steps;
    steps.ownAccessCheck = true;
    steps.virtualDrive = false;
    steps.tableFirst = true;
    steps.exceptions = VirtualDriveFrameSteps::CREATION;
    return inVirtualDriveFrame(*this, params, response, steps, [&](VirtualDriveFrame& frame) -> Status {
        ControllerAccess& access = frame.access();
        Creation creation(access);
        try {
            // A member beside the entries would be dropped unbuilt.
            const std::string unread = body::unreadMember(request, {"type", "parameters"});
            if (!unread.empty()) return answers::memberNotTaken(response, unread);
            auto type = request.Find("type");
            if (type != request.End()) {
                if (type->element.type() != json::Type::String) throw body::Malformed("type");
                if (static_cast<const json::String&>(type->element).Value() == "SIMPLE") {
                    answers::success(response);
                    return createSimpleVirtualDriveRequest(creation, request, response);
                }
            }
            json::Array parameters;
            if (body::read(request, "parameters", parameters) != body::READ) throw body::Malformed("parameters");
            // A member of another type, or met where the route does not read
            // it, would be built as its default: refused before anything is read.
            for (const json::UnknownElement& entry : parameters) {
                const std::string refusedMember = creationmembers::refused(objectOf(entry), creationmembers::older());
                if (!refusedMember.empty()) return answers::memberNotTaken(response, refusedMember);
            }
            // A request is built whole or refused: an entry the route cannot
            // build beside the others is refused before anything is read.
            const std::string unbuilt = creationmembers::notBuiltBeside(parameters);
            if (!unbuilt.empty()) return answers::memberValueNotTaken(response, unbuilt);

            for (const json::UnknownElement& entry : parameters)
                if (answerMembers::array(objectOf(entry), {"virtualDrives"}).Size() == 0)
                    return answers::invalidInput(response);
            // An SSD cache is built alone (above), judged as any new group.
            if (parameters.Size() == 1 && creationmembers::buildsCache(objectOf(parameters[0])))
                return createTidewellVirtualDrive(creation, objectOf(parameters[0]), response);

            // An entry builds on a free space or on a new group; a request of
            // none builds nothing, and nothing is sent for it.
            const auto builds = [](const json::UnknownElement& element) {
                const json::Object entry = objectOf(element);
                return !answerMembers::text(entry, {"uponFreeSpace"}).empty() ||
                       !answerMembers::object(entry, {"driveGroup"}).Empty();
            };
            if (std::none_of(parameters.begin(), parameters.end(), builds)) return answers::invalidInput(response);

            unsigned char options[qx_config_allowed_ops::SIZE] = {};
            int status = access.table().getConfigurationAllowedOptions(access.controllerId(), options, access.server(),
                                                                       access.session());
            if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
            if (get(options, qx_config_allowed_ops::addConfig) == 0)
                return answers::configurationAdditionRefused(response);
            status = creation.readConfiguration();
            if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");

            // A free space is built alone (above); otherwise every entry is a new group.
            std::size_t i = 0;
            while (!builds(parameters[i])) ++i;
            const json::Object entry = objectOf(parameters[i]);
            if (!answerMembers::text(entry, {"uponFreeSpace"}).empty()) return createInFreeSpace(creation, entry, response);
            return createOnNewGroups(creation, parameters, i, response);
        } catch (const InvalidInput& refused) {
            if (refused.member.empty()) return answers::invalidInput(response);
            if (refused.otherController) return answers::memberNamesOtherControllersDrive(response, refused.member);
            if (refused.absent) return answers::memberAbsent(response, refused.member);
            return answers::memberValueNotTaken(response, refused.member);
        } catch (const DriveUnfit& unfit) {
            if (unfit.namedTwice) return drivefit::refuseNamedTwice(response, unfit.deviceId);
            return drivefit::refuse(response, unfit.deviceId, unfit.verdict, unfit.place);
        } catch (const DriveReadFailed& failed) {
            return access.commandFailed(failed.status, failed.logText);
        } catch (const NoTargetId&) {
            utils::formatted_log_t(ERROR, "Error. Maximum volume already configured");
            return answers::noTargetIdLeft(response, access.requestUri());
        }
    });
}

Status VirtualDrivesCreatePlugin::createOnNewGroups(Creation& creation, const json::Array& parameters,
                                                    std::size_t chosen, json::Object& response)
{
    ControllerAccess& access = creation.access;
    // With several entries every one is a new group; its refusals answer
    // with the general code.
    const bool several = parameters.Size() > 1;
    // The layout each entry asks for (its level and spans) comes first,
    // each entry on its own; then every drive of every entry by the kit's
    // rule, against each other, before any entry is built.
    std::vector<json::Object> entries;
    for (std::size_t i = several ? 0 : chosen; i < (several ? parameters.Size() : chosen + 1); ++i) {
        entries.push_back(objectOf(parameters[i]));
        readNewGroupLayout(entries.back());
    }
    judgeNewGroups(creation, entries);
    creation.readFreeIds();
    creation.readKind();
    const ArrayLayout& layout = creation.config.view().arrayLayout();
    const bool legacy = layout.size == qx_array::SIZE;
    // What the controller's configuration service lists is what a new
    // group may be built as, by the service's own rules: its levels here,
    // the settings of each group's drives below.
    _QX_CTRL_INFO controller = {};
    const int infoRead =
        access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session());
    if (infoRead != 0) return access.commandFailed(infoRead, "nRetValue:  %1% ");
    const json::Array serviceLevels = olderservice::levels(creation.kind, controller);

    std::vector<std::uint16_t> members;
    std::map<std::uint16_t, std::vector<unsigned>> spares;
    std::vector<unsigned char> arrays, lds;
    std::vector<std::vector<std::uint16_t>> newGroups;
    std::size_t arrayCount = 0, ldCount = 0, nextRef = 0;
    for (std::size_t i = several ? 0 : chosen; i < (several ? parameters.Size() : chosen + 1); ++i) {
        const GroupRequest group = readNewGroup(creation, objectOf(parameters[i]), members);
        if (creation.freeTargets.empty()) {
            utils::formatted_log_t(ERROR, "Error. Maximum volume already configured");
            return several ? answers::invalidInput(response) : answers::maximumVolumesConfigured(response);
        }
        _QX_CTRL_INFO info = {};
        int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
        const unsigned driveCount = unsigned(group.spans.size() * group.drivesPerSpan);
        const unsigned spanCount = unsigned(group.spans.size());
        // An IR controller's RAID 10 has no drive-count word of its own:
        // the limits its configuration service lists decide it (below).
        const bool serviceLimitsOnly = creation.kind == "IR3" && group.level == 10;
        if (creation.kindKnown && !serviceLimitsOnly &&
            !driveCountAllowed(group.level, info, driveCount, creation.kind, spanCount)) {
            // A level the controller lacks is no matter of how many drives.
            if (!levelOffered(group.level, info, driveCount, creation.kind, spanCount))
                return answers::memberValueNotTaken(response, "driveGroup.raidLevel");
            return answers::insufficientDrivesForLevel(response, several ? 2 : answers::INVALID_URI_PARAMETER_CODE);
        }
        if (!spansHoldBaseLevel(group.level, group.spanned, group.drivesPerSpan, info))
            throw InvalidInput{"driveGroup.spanDrives"};
        std::vector<unsigned> spanSizes;
        for (const auto& span : group.spans) spanSizes.push_back(unsigned(span.size()));
        const creationrules::Refusal refusal =
            creationrules::judge(serviceLevels, answerMembers::text(group.driveGroup, {"raidLevel"}), spanSizes);
        if (refusal != creationrules::Refusal::NONE) throw InvalidInput{creationrules::memberOf(refusal)};
        if (creation.freeArrays.size() - nextRef < group.spans.size()) {
            if (several) return answers::noArrayReferenceLeft(response, 2);
            throw utils::PluginException(ZSRC, __LINE__, "Error. Maximum number array is already configured", 1);
        }
        const std::vector<unsigned> refs(creation.freeArrays.begin() + nextRef,
                                         creation.freeArrays.begin() + nextRef + group.spans.size());
        nextRef += group.spans.size();

        if (creation.kindKnown && creation.kind == "QX") {
            // A drive named as spare of several groups serves the arrays of
            // all of them, the latest group's first.
            for (std::uint16_t id : readSpares(creation, group.spares, members)) {
                std::vector<unsigned>& served = spares[id];
                served.insert(served.begin(), refs.begin(), refs.end());
            }
        } else if (group.spares.Size() != 0) {
            // Another kind's group has no dedicated spare: asked for, it is
            // refused rather than left out (as its drives' cluster access is
            // where their records are filled).
            throw InvalidInput{"spares"};
        }

        std::vector<unsigned char> groupArrays, groupLds;
        unsigned blockSize = 0;
        std::uint64_t capacity = 0;
        GroupDrives drives;
        status = fillNewArrays(creation, group, refs, groupArrays, blockSize, capacity, drives);
        if (status != 0) {
            if (legacy) return answers::memberDriveUnreadable(response);
            throw utils::PluginException(ZSRC, __LINE__, "Error. Problem getting Pd Info", 1);
        }
        checkGroupSettings(creation, group.driveGroup, drives, info);
        Placement placement;
        placement.end = capacity / group.drivesPerSpan;
        placement.blockSize = blockSize;
        // The policies and stripes the service offers a group of these drives.
        json::Object settings;
        status = olderservice::settings(access, creation.kind, controller, drivemix::drivesOf(group.spans), settings);
        if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
        fillLogicalDrives(creation, group.virtualDrives, group.driveGroup, group.level, group.drivesPerSpan, refs,
                          placement, Inherited(), info, settings, groupLds);
        arrays.insert(arrays.end(), groupArrays.begin(), groupArrays.end());
        lds.insert(lds.end(), groupLds.begin(), groupLds.end());
        arrayCount += group.spans.size();
        ldCount += group.virtualDrives.Size();
        newGroups.push_back(drivemix::drivesOf(group.spans));
    }
    // A spare is no member of any group of the request.
    for (const auto& spare : spares)
        if (std::find(members.begin(), members.end(), spare.first) != members.end()) throw InvalidInput();
    std::vector<unsigned char> spareRecords;
    if (fillSpares(creation, spares, spareRecords) != 0) {
        if (several) return answers::spareDriveUnreadable(response);
        throw utils::PluginException(ZSRC, __LINE__, "Error fethcing Spare PD information ", 1);
    }
    if (!several) utils::formatted_log_t(PERF, " nArrayCount %1% ") % arrayCount;
    return commit(creation, controller,
                  configurationRecord(layout, arrayCount, arrays, ldCount, lds, spares.size(), spareRecords), response,
                  newGroups);
}

Status VirtualDrivesCreatePlugin::commit(Creation& creation, const _QX_CTRL_INFO& info,
                                         const std::vector<unsigned char>& record, json::Object& response,
                                         const std::vector<std::vector<std::uint16_t>>& newGroups)
{
    ControllerAccess& access = creation.access;
    const creationrules::LimitPassed passed =
        creationrules::passedLimit(olderservice::maxLimit(creation.kind, info), olderservice::held(creation.config),
                                   olderservice::added(creation.config.view(), record));
    if (passed.passed()) {
        creation.config.release();
        return answers::limitPassed(response, passed.limit, passed.why);
    }
    const int status = access.table().addConfigurationData(access.controllerId(),
                                                           reinterpret_cast<const _QX_CONFIG_DATA*>(record.data()),
                                                           access.server(), access.session());
    creation.config.release();
    if (status != 0) return drivemix::configurationRefused(access, status, "nRetValue:  %1% ", newGroups);
    return answers::success(response, http::HTTPCommand::HTTP_SUCCESS_CREATED);
}

}  // namespace plugins
