// The older controller's operations: the one route table of every handler
// group (schedules, modes, slot power, logs, reports, certificate slots,
// security and caches live in files of their own), and the configuration,
// refresh and link and lane speed descriptors. Every handler opens the
// controller the same way (write access first for a POST, then the server
// id, the command table and the controller id) and then reads or writes
// the controller's records through the older command table.

#include "libwebplugins/storage/ControllerOperationsPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/FreeDrives.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerConfiguration.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"

namespace plugins {

// Binds each method and URL of the older controller's operations to a member function, and answers
// the configuration, refresh, link speed and lane speed routes. A handler opens a
// ControllerAccess, returns its refusal at the first step that fails, and otherwise fills
// response. The GET and POST of CONFIGURATION both go through readConfigurationFacts, readLdList
// and clearAndPurge, in that order, so the POST accepts what the descriptor offers. PURGE then
// runs as a controller command, while CLEAR is handed to the configuration's own DELETE route.
const char* const ControllerOperationsPlugin::CONTROLLER = "CONTROLLER";

namespace {

using namespace routes;
using namespace records;
typedef ControllerOperationsPlugin::Status Status;
typedef ControllerOperationsPlugin P;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status UNPROCESSABLE = static_cast<Status>(422);

// Drive states and media the background tasks look at.
const std::uint16_t NO_DRIVE = 0xFFFF;
const std::uint64_t TRANSPORT_READY = 0x0E;

// This is a macro because the table joins it to the literal that follows, which works only between
// string literals. It is undefined again right after the table.
#define G7 "/1.0/servers/{server_id}/controllers/gen7/{controller_id}"

// The report writes pass at every access level, as every report route does.
const Route<P> CONTROLLER_OPERATIONS_ROUTES[] = {
    {GET, G7 "/operations/PATROL-READ", SESSION, PLUGIN_HANDLER(P, getControllerPatrolReadOperations)},
    {GET, G7 "/operations/CONSISTENCY-CHECK", SESSION, PLUGIN_HANDLER(P, getControllerConsistencyCheckOperations)},
    {GET, G7 "/operations/CONFIGURATION", SESSION, PLUGIN_HANDLER(P, getControllerConfigurationOperations)},
    {POST, G7 "/operations/CONFIGURATION", SESSION, PLUGIN_HANDLER(P, postControllerConfigurationOperations),
     "CLEAR PURGE"},
    {GET, G7 "/operations/LINK-SPEED", SESSION, PLUGIN_HANDLER(P, getControllerLinkSpeedOperations)},
    {GET, G7 "/operations/PROGRESS", SESSION, PLUGIN_HANDLER(P, getControllerLevelProgress)},
    {POST, G7 "/operations/PATROL-READ", SESSION, PLUGIN_HANDLER(P, postControllerPatrolReadOperations),
     "START STOP PAUSE RESUME SCHEDULE"},
    {GET, G7 "/ttylog/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getTTYLOGReportInfo)},
    {POST, G7 "/ttylog/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postTTYLOGReport), "DOWNLOAD"},
    {DELETE, G7 "/ttylog", SESSION, PLUGIN_HANDLER(P, deleteTTYLOGReport)},
    {GET, G7 "/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getControllerReportInfo)},
    {POST, G7 "/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postControllerReport), "DOWNLOAD"},
    {POST, G7 "/operations/CONSISTENCY-CHECK", SESSION, PLUGIN_HANDLER(P, postControllerConsistencyCheckOperations),
     "SCHEDULE"},
    {GET, G7 "/operations/SECURITY", SESSION, PLUGIN_HANDLER(P, getControllerSecurityOperations)},
    {POST, G7 "/operations/SECURITY", SESSION, PLUGIN_HANDLER(P, postControllerSecurityOperations),
     "ENABLE DISABLE CHANGE UNLOCK"},
    {GET, G7 "/operations/TIDEWELL", SESSION, PLUGIN_HANDLER(P, getControllerTidewellCachingOperations)},
    {POST, G7 "/operations/TIDEWELL", SESSION, PLUGIN_HANDLER(P, postControllerTidewellCachingOperations), "ASSIGN"},
    {GET, G7 "/operations/PINNED-CACHE", SESSION, PLUGIN_HANDLER(P, getPinnedCacheInfo)},
    {POST, G7 "/operations/PINNED-CACHE", SESSION, PLUGIN_HANDLER(P, postPinnedCache), "DISCARD"},
    {GET, G7 "/operations/PERSONALITY", SESSION, PLUGIN_HANDLER(P, getcontrollerPersonalityInfo)},
    {POST, G7 "/operations/PERSONALITY", SESSION, PLUGIN_HANDLER(P, postcontrollerPersonalityInfo), "CHANGE"},
    {GET, G7 "/operations/BEHAVIOR", SESSION, PLUGIN_HANDLER(P, getcontrollerBehaviorParams)},
    {POST, G7 "/operations/BEHAVIOR", SESSION, PLUGIN_HANDLER(P, postcontrollerBehaviorParams), "CHANGE"},
    {GET, G7 "/operations/PROFILE", SESSION, PLUGIN_HANDLER(P, getcontrollerProfileInfo)},
    {POST, G7 "/operations/PROFILE", SESSION, PLUGIN_HANDLER(P, postcontrollerProfileInfo), "CHANGE"},
    {GET, G7 "/operations/LANE-SPEED", SESSION, PLUGIN_HANDLER(P, getcontrollerLaneSpeed)},
    {GET, G7 "/snapdump/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getSnapDumpReportInfo)},
    {POST, G7 "/snapdump/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postSnapDumpReport),
     rules::SNAPDUMP_ACTIONS},
    {GET, G7 "/dequeuelog/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getDEQUEUELOGReportInfo)},
    {POST, G7 "/dequeuelog/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postDEQUEUELOGReport),
     "DOWNLOAD"},
    {GET, G7 "/pllog/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getPLLOGReportInfo)},
    {POST, G7 "/pllog/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postPLLOGReport), "DOWNLOAD"},
    {GET, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations", SESSION, PLUGIN_HANDLER(P, getSlotOperations)},
    {GET, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/MANAGE", SESSION, PLUGIN_HANDLER(P, getSlotManageInfo)},
    {POST, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/MANAGE", SESSION,
     PLUGIN_HANDLER(P, postSlotManageInfo), "INVALIDATE EXPORT-CSR EXPORT-CERT"},
    {POST, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT", SESSION,
     PLUGIN_HANDLER(P, postImportCertEndPoint)},
    {GET, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT-CERT", SESSION,
     PLUGIN_HANDLER(P, getImportCert)},
    {POST, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT-CERT", SESSION,
     PLUGIN_HANDLER(P, postImportCert), "IMPORT"},
    {GET, G7 "/operations/refresh", SESSION, PLUGIN_HANDLER(P, getControllerRefresh)},
    {POST, G7 "/operations/refresh", SESSION, PLUGIN_HANDLER(P, postControllerRefresh)},
    {GET, G7 "/operations/FACTORY-REPURPOSE", SESSION, PLUGIN_HANDLER(P, getControllerFactoryRepurpose)},
    {POST, G7 "/operations/FACTORY-REPURPOSE", SESSION, PLUGIN_HANDLER(P, postControllerFactoryRepurpose), "CHANGE"},
    {GET, G7 "/operations/DFC-POWER-CONTROL", SESSION, PLUGIN_HANDLER(P, getDfcDevPowerControl)},
    {POST, G7 "/operations/DFC-POWER-CONTROL", SESSION, PLUGIN_HANDLER(P, postDfcDevPowerControl),
     "POWER-ON POWER-OFF POWER-CYCLE"},
    {GET, G7 "/operations/DFC-POWER-CONTROL/info", SESSION, PLUGIN_HANDLER(P, getDfcDevPowerInfo)},
};

#undef G7

using operations::invalidParameter;
using operations::isSWRController;
using operations::ldCount;
using operations::ldTargetId;
using operations::readLdInfo;
using operations::readLdList;
using operations::openRefusingBadIdsAsInvalid;
using operations::openForWrite;
using operations::operationSteps;
using operations::readController;

}  // namespace

ControllerOperationsPlugin::ControllerOperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerOperationsPlugin");
}

ControllerOperationsPlugin::~ControllerOperationsPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerOperationsPlugin");
}

// The proxy adds nothing of its own to the table. A new operation needs a row in
// CONTROLLER_OPERATIONS_ROUTES and the member function that the row names. The table has static
// storage, so it stays valid for as long as a proxy refers to it.
ControllerOperationsPluginProxy::ControllerOperationsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CONTROLLER_OPERATIONS_ROUTES)
{
}

namespace {

// ---------------------------------------------------------------------------
// Configuration.

const unsigned DEFAULT_CONFIGURABLE_PDS = 16;
const std::uint64_t NO_ARRAY = 255;

// The configured drives of the physical-drive list, which bound what a
// new configuration may add.
unsigned configuredDrives(const json::Object& answer)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutConfiguredDrives");
    unsigned configured = 0;
    for (const json::UnknownElement& element : answerMembers::array(answer, {"values"})) {
        // Elements that are not objects are passed over, so one odd entry does not end the count.
        if (!element.is<json::Object>()) continue;
        const json::Object& properties = answerMembers::object(element, {"properties"});
        // Drives not marked usable are left out before their state is looked at.
        if (!answerMembers::flag(properties, {"isUsable"})) continue;
        const std::string state = answerMembers::text(properties, {"state"});
        const std::string exposedAs = answerMembers::text(properties, {"exposedAs"});
        // An EPD drive is not counted in any state, while a JBOD drive is left out only when it is
        // ONLINE. So ONLINE with JBOD adds nothing, OFFLINE with JBOD adds one, and FAILED with
        // EPD adds nothing. States outside the five named here add nothing either.
        if ((state == "DEDICATED-HOT-SPARE" || state == "GLOBAL-HOT-SPARE" || state == "ONLINE" ||
             state == "OFFLINE" || state == "FAILED") &&
            exposedAs != "EPD" && !(state == "ONLINE" && exposedAs == "JBOD"))
            ++configured;
    }
    return configured;
}

// The SSD-cache logical drives of slot 138, given back with slot 140 once,
// whether or not the read succeeded.
struct SsdCacheList {
    // A reference, kept because the destructor needs the same table to release the list. The
    // object must not outlive that table.
    _COMMAND_HELPER_INFO& table;
    // Stays null unless the read sets it. This object releases the list, so it must not be copied:
    // two copies would release the same list twice.
    _QX_LD_TARGETID_LIST* list = nullptr;
    int status = 0;

    SsdCacheList(ControllerAccess& access) : table(access.table())
    {
        // The constructor reports no failure itself. The status is kept, and holds() consults it.
        status = table.getSSCDLDs(access.controllerId(), &list, access.server(), access.session());
    }
    ~SsdCacheList() { table.freeSSCDLDsMem(list); }
    bool holds(std::uint8_t targetId) const
    {
        // A failed read counts as an empty list, so no drive is then taken to be under the SSD
        // cache.
        if (status != 0 || list == nullptr) return false;
        const std::uint64_t count = get(list, qx_ld_targetid_list::count);
        const std::uint64_t size = get(list, qx_ld_targetid_list::totalSize);
        // The loop is bounded by the stated count and also by the record's total size, at one byte
        // per id. With a count of 10 and a total size only 4 bytes past the start of the ids, four
        // ids are compared and nothing beyond the record is read.
        for (std::uint64_t i = 0; i < count && qx_ld_targetid_list::TARGET_IDS_OFFSET + i < size; ++i)
            if (at(list, qx_ld_targetid_list::TARGET_IDS_OFFSET)[i] == targetId) return true;
        return false;
    }
};

// The drive groups of a configuration: one per first-span array
// reference, numbered by ascending reference.
std::vector<std::uint64_t> driveGroupsOf(const ConfigDataView& view)
{
    // The set both drops repeats and sorts. References 5, 2 and 5 become 2 and 5, and a group's
    // number is its position in that result: 2 is group 0 and 5 is group 1.
    std::set<std::uint64_t> firstSpans;
    // Only span 0 is looked at, so a logical drive with several spans contributes one group, that
    // of its first array.
    for (std::size_t l = 0; l < view.ldCount(); ++l)
        firstSpans.insert(get(view.ld(l), qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef)));
    return std::vector<std::uint64_t>(firstSpans.begin(), firstSpans.end());
}

json::Object allowedElement(const std::string& uri, const char* type)
{
    json::Object element;
    element["element"] = elementLink(uri, type);
    return element;
}

// The controller's information and its configuration's allowed operations,
// which the descriptor of CONFIGURATION and its POST read first; false with
// the failed slot's report in refusal.
struct ConfigurationFacts {
    _QX_CTRL_INFO info = {};
    unsigned char allowedOps[qx_config_allowed_ops::SIZE] = {};
};
// The controller record is read first, and the allowed operations are not asked for when that
// fails. On false, facts may therefore be filled only in part and must not be used. The two log
// texts differ, so the log shows which read failed.
bool readConfigurationFacts(ControllerAccess& access, ConfigurationFacts& facts, Status& refusal)
{
    int status = readController(access, facts.info);
    if (status != 0) {
        refusal = access.commandFailed(status, "CtrlOpersPl:ctrlConfigOper:getCtrlInfo:nRetVal:  %1% ");
        return false;
    }
    status = access.table().getConfigurationAllowedOptions(access.controllerId(), facts.allowedOps, access.server(),
                                                           access.session());
    if (status != 0) {
        refusal = access.commandFailed(status, "CtrlOpersPl:ctrlConfigOper:getConfigAllowedOptions:nRetVal:  %1% ");
        return false;
    }
    return true;
}

// Whether the configuration may be cleared and purged: as the
// controller's allowed operations say, but where a virtual drive is under
// the SSD cache (then it is purged, never cleared); and neither while a
// virtual drive holds the host's system, whatever its state, or cannot be
// read to show it holds none. CLEAR's route and PURGE's each refuse that
// drive, as they ask no confirmation.
struct ClearAndPurge {
    bool clear = false;
    bool purge = false;
    // Kept apart from the two flags rather than folded into them. The POST needs to know what the
    // controller would allow without the held drive, so that it can give that drive as the reason.
    ControllerConfiguration::HeldSystem held = ControllerConfiguration::HeldSystem::NONE;

    rules::Actions rule(bool softwareRaid) const
    {
        // A held system withdraws both actions at once. With clear true, purge false and a held
        // virtual drive, the rule is asked with false and false.
        const bool free = held == ControllerConfiguration::HeldSystem::NONE;
        return rules::olderConfiguration(clear && free, purge && free, softwareRaid);
    }
};
// The list must already have been read successfully, because both the cache test and the search
// for a held system go through its entries.
ClearAndPurge clearAndPurge(ControllerAccess& access, const _QX_CTRL_INFO& info, const unsigned char* allowedOps,
                            const _QX_LD_LIST& list)
{
    ClearAndPurge flags;
    flags.clear = get(allowedOps, qx_config_allowed_ops::clearConfig) != 0;
    flags.purge = get(allowedOps, qx_config_allowed_ops::purgeConfig) != 0;
    // The list of cache drives is requested only from a controller that reports support for the
    // association. Elsewhere the allowed operations stand as read.
    if (get(&info, qx_ctrl_info::supportSSCAssociation) != 0) {
        // Lives until the end of this block, which is where the list is given back.
        const SsdCacheList cache(access);
        bool cached = false;
        // Stops at the first cached drive, since one is enough to change both flags.
        for (std::uint32_t i = 0; i < ldCount(list) && !cached; ++i) cached = cache.holds(ldTargetId(list, i));
        if (cached) {
            // This overrides the allowed operations in both directions: purge becomes true even if
            // the controller's byte for it was zero, and clear becomes false even if its byte was
            // set.
            flags.purge = true;
            flags.clear = false;
        }
    }
    // Must follow the cache step, which can switch purge on. When both flags are false there is
    // nothing to withhold, so the search is skipped and held stays NONE. A search that fails is
    // recorded as VIRTUAL_DRIVE, which blocks both actions instead of offering them on missing
    // knowledge.
    if ((flags.clear || flags.purge) &&
        ControllerConfiguration::findHeldSystem(access, list, flags.held) != 0)
        flags.held = ControllerConfiguration::HeldSystem::VIRTUAL_DRIVE;
    return flags;
}

}  // namespace

Status ControllerOperationsPlugin::getControllerConfigurationOperations(const RestParams& params,
                                                                        const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // The comparison is exact. The TIDEWELL variant gets its own self address and subType, and
        // its answer lists no allowed elements.
        const bool tidewell = queryText(getHTTPCommand(), "subtype") == "TIDEWELL";
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        ConfigurationFacts facts;
        Status refusal = OK;
        if (!readConfigurationFacts(access, facts, refusal)) return refusal;
        const _QX_CTRL_INFO& info = facts.info;
        const unsigned char* allowedOps = facts.allowedOps;
        // This address goes into the links of the answer. The in-process calls use
        // uris::controllerPath instead.
        const std::string controllerUri = uris::controller(access.serverId(), access.controllerText());
        OperationDescriptor configuration(access.requestUri() + (tidewell ? "?subType=TIDEWELL" : ""), controllerUri,
                                          CONTROLLER, "CONFIGURATION");
        if (tidewell) configuration.subType = "TIDEWELL";
        const bool softwareRaid = isSWRController(access);

        json::Object drives;
        // The drives come from the physical-device route, called within the process. They are
        // needed only for the count of configured drives, yet a failure here ends the whole
        // request with the general failure answer.
        if (inprocess::get(*this, uris::controllerPath(access.serverId(), access.controllerText()) +
                                      "/physicalDevices?internalCall=1",
                           drives, true) != OK)
            return answers::failure(response);

        // A configuration is added to only with drives that may take data
        // by the kit's rule, as the creation that adds it judges them (an
        // SSD cache on solid-state drives); a drive list that cannot be
        // read offers nothing to add to.
        bool add = false;
        // The free drives are looked up only if the controller allows adding at all. From here on
        // add can only be taken away: the checks below set it to false and none sets it back.
        if (get(allowedOps, qx_config_allowed_ops::addConfig) != 0) {
            std::vector<drivefit::Drive> free;
            freedrives::olderFree(access, free);
            const bool solidState =
                std::any_of(free.begin(), free.end(), [](const drivefit::Drive& d) { return d.kind.ssd; });
            const bool room = !tidewell || (get(&info, qx_ctrl_info::maxTidewellSize) >
                                                get(&info, qx_ctrl_info::currentTidewellSize) &&
                                            solidState);
            add = room && !free.empty();
        }

        _QX_LD_LIST list;
        int status = readLdList(access, list);
        // Without the list neither the held system nor the cached drives can be judged, so the
        // request ends here rather than offering CLEAR or PURGE unchecked.
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl:getCtrlConfigOper:getLDList:nRetVal:  %1% ");

        std::uint64_t limit = get(&info, qx_ctrl_info::maxConfigurablePds);
        // A zero in the record is replaced by 16. Left as it is, a controller with no configured
        // drives would match the limit at once, 0 against 0, and adding would be ruled out.
        if (limit == 0) limit = DEFAULT_CONFIGURABLE_PDS;
        const unsigned configured = configuredDrives(drives);
        if (configured == limit) {
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlConfigOper:max configurable pd limit reached");
            add = false;
        } else {
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlConfigOper:max configurable pd limit is not reached: "
                                          "configuredPDcout %1%") %
                configured;
        }

        const ClearAndPurge flags = clearAndPurge(access, info, allowedOps, list);
        if (get(&info, qx_ctrl_info::ldPresentCount) == get(&info, qx_ctrl_info::maxLdsPerArray)) add = false;

        json::Object parameters;
        // All checks on add must be finished before this point, because it decides whether the
        // parameters are filled. The current configuration is read only when it is needed to list
        // the drive groups.
        if (add && !tidewell) {
            // The view may be used only after readCurrent has succeeded, which is why the status
            // is tested before driveGroupsOf.
            ConfigurationBuffer config(access.table());
            status = config.readCurrent(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:getCtrlConfigOper:getConfigData:nRetVal:  %1% ");
            json::Array elements;
            // The controller itself comes first, followed by one element for each existing drive
            // group. With first-span references 2 and 5 the list holds the controller, group 0 and
            // group 1.
            elements.Insert(allowedElement(controllerUri, "CONTROLLER"));
            const std::vector<std::uint64_t> groups = driveGroupsOf(config.view());
            for (std::size_t g = 0; g < groups.size(); ++g)
                elements.Insert(allowedElement(uris::driveGroupBelow(controllerUri, std::uint32_t(g)), "DRIVE-GROUP"));
            parameters["allowedElement"] = elements;
        }
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlConfigOper:qxConfigAllowedOps.disallowForceClearConfig:%1%") %
            flags.purge;
        // The actions come from the clear and purge flags alone. That adding is possible shows
        // only through the allowed elements under "parameters".
        configuration.actions = flags.rule(softwareRaid);
        json::Object descriptor = configuration.value({"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                                       "isRebootRequired", "state"});
        // "parameters" stands between "upon" and "properties".
        json::Object ordered;
        ordered["self"] = descriptor["self"];
        ordered["upon"] = descriptor["upon"];
        // The member is left out altogether, not sent empty, when no elements were gathered.
        if (parameters.Has("allowedElement")) ordered["parameters"] = parameters;
        ordered["properties"] = descriptor["properties"];
        answers::success(response);
        response["value"] = ordered;
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerConfigurationOperations(const RestParams& params,
                                                                         const json::Object& request,
                                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        // The steps are taken one by one to fix which refusal wins: a bad server id comes before
        // missing permission, and missing permission before a bad controller id. openForWrite
        // would test the permission first, so it cannot replace these lines without changing the
        // answers.
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.readControllerId()) return access.refusal();
        if (!access.open(operationSteps())) return access.refusal();
        // The body is looked at only after the controller has been opened, so a refusal over the
        // ids or the permission does not depend on the action sent.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        // CLEAR and PURGE as the descriptor offers them.
        ConfigurationFacts facts;
        Status refusal = OK;
        // The facts are read afresh for the POST. The state may have changed since a client
        // fetched the descriptor, so what was offered then is not relied on.
        if (!readConfigurationFacts(access, facts, refusal)) return refusal;
        _QX_LD_LIST list;
        int status = readLdList(access, list);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postCtrlConfigOper:getLDList:nRetValue:  %1% ");
        const ClearAndPurge flags = clearAndPurge(access, facts.info, facts.allowedOps, list);
        const bool softwareRaid = isSWRController(access);
        // This is the same rule the descriptor is built from, with the same inputs, so an action
        // shown there as not allowed is refused here too.
        if (!rules::allows(flags.rule(softwareRaid), action)) {
            // Where the controller would take it, the drive that holds a
            // system (or cannot be read to show it holds none) is why.
            const bool held = flags.held != ControllerConfiguration::HeldSystem::NONE;
            // The rule is asked again without the held system. If it now allows the action, the
            // held drive was the only obstacle and is named in the answer. For example, CLEAR with
            // clear true and a held virtual drive fails the first test; if it passes this one,
            // refuseHeldSystem answers. An action the controller would refuse anyway gets the
            // general answer below.
            if (held && rules::allows(rules::olderConfiguration(flags.clear, flags.purge, softwareRaid), action))
                return ControllerConfiguration::refuseHeldSystem(response, flags.held);
            return answers::actionNotTaken(response);
        }

        // The configuration's own DELETE route does the clearing, with its own checks, and its
        // status and response are returned as they are.
        if (action == "CLEAR") {
            const http::RestApi route(http::RestApi::DELETE,
                                      uris::controllerPath(access.serverId(), access.controllerText()) +
                                          "/configuration",
                                      false);
            return executePlugin(&route, request, response);
        }
        // Any action other than CLEAR that the rule let through arrives here, so a new action
        // needs its own branch above this call or it would clear the configuration.
        status = access.table().clearConfiguration(access.controllerId(), 1, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postCtrlConfigOper:clearConfig:nRetValue:  %1% ");
        return answers::success(response);
    });
}


Status ControllerOperationsPlugin::getControllerRefresh(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps = operationSteps();
        // Here the controller id is read before the command table is looked for, unlike in the
        // POST below. When both would fail, the descriptor therefore reports the id.
        steps.tableBeforeId = false;
        if (!access.open(steps)) return access.refusal();
        // The element is the request's own URI up to the operation.
        const std::string uri = access.requestUri();
        // For ".../gen7/3/operations/refresh" the element is ".../gen7/3". If the text does not
        // occur, find returns npos and substr keeps the whole address.
        OperationDescriptor refresh(uri, uri.substr(0, uri.find("/operations/refresh")), CONTROLLER, "REFRESH");
        // The action is offered without reading any controller record, so this descriptor needs no
        // command to succeed once access is open.
        refresh.actions = {{"REFRESH", true}};
        answers::success(response);
        response["value"] = refresh.value(
            {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerRefresh(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        // A nonzero status gives the general operation-failed answer. Unlike the handlers that use
        // commandFailed, this one does not pass the status on.
        if (access.table().updateCompleteControllerNode(access.controllerId(), access.server(), access.session()) !=
            0)
            return answers::operationFailed(response);
        return answers::success(response);
    });
}

Status ControllerOperationsPlugin::getControllerLinkSpeedOperations(const RestParams& params, const json::Object&,
                                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // A lower access level does not refuse this GET. It only makes the action appear as not
        // allowed further down.
        const bool full = fullAccess(*this);
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        // Zeroed here because readController does not clear the record itself.
        _QX_CTRL_INFO info = {};
        const int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::getCtrlLinkSpeedOper:getCtrlInfo:nRetVal:  %1% ");
        // The speeds are set phy by phy; the controller only says whether
        // they may be.
        OperationDescriptor link(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                 "PHY", "LINK-SPEED");
        // Both conditions must hold: a session without full access sees false even on a controller
        // that supports setting the speed, and so does a full-access session on one that does not.
        link.actions = {{"SET", full && get(&info, qx_ctrl_info::supportSetLinkSpeed) != 0}};
        answers::success(response);
        response["value"] = link.value({"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired", "state"});
        return OK;
    });
}

Status ControllerOperationsPlugin::getcontrollerLaneSpeed(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    // This handler catches only InputException itself; an exception of another type leaves the
    // method and is left to the caller.
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        // Uses the frame that answers an unreadable controller id as an invalid id, so this
        // route's refusal differs from that of LINK-SPEED for the same address.
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        const int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getctrlLaneSpeed:getCtrlInfo:nRetValue:  %1% ");
        OperationDescriptor lane(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                 CONTROLLER, "LANE-SPEED");
        lane.actions = {{"SET", get(&info, qx_ctrl_info::supportPCIe) != 0}};
        // The descriptor is held in a local value because its properties are still changed before
        // it goes into the response.
        json::Object value = lane.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "state"});
        // The lane-speed descriptor has never carried "isRebootRequired".
        json::Object& properties = value["properties"];
        properties.Erase(properties.Find("isRebootRequired"));
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

}  // namespace plugins
