// The controller front door: its route table, the kind lookup, the
// forwarding handlers, and the controller's operations list.

#include "libwebplugins/storage/ControllerPlugin.h"

#include <chrono>
#include <cstring>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/SameLooks.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ControllerPlugin::Status Status;

const Route<ControllerPlugin> CONTROLLER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getControllerInfo)},
    {DELETE, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/configuration", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, clearConfiguration)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getConfigurationService)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/diag", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getControllerDiagInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/diagnostic", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getControllerDiagInDetail)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations/fw-flash", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, postFirmwareFlash)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getControllerOperations)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/configuration", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getConfiguration)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/slotgroups/{group_id}/slots", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getSlots)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/slotgroups/{group_id}/slots/{slot_id}", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getSlotsItem)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getControllerGen8Info)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerPlugin, getTarkonConfigService)},
};

const int NO_COMMAND_LAYER = 5054;

// The answer when the kind lookup fails: without the command layer the
// controller cannot be classified; a failing slot is a client's 400 with
// the command failure's status.
Status kindUnknown(int status, const std::string& kindText, const std::string& requestUri, json::Object& response)
{
    if (status == NO_COMMAND_LAYER) return answers::resourceReservation(response);
    answers::commandFailure(response, static_cast<unsigned int>(utils::Conversion::hexStringto_int(kindText.c_str())),
                            status, requestUri);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// The query a forwarded information request carries: header wins over
// volatile.
std::string forwardedQuery(const http::HTTPCommand* command)
{
    if (queryNumber(command, "header") == 1) return "?header=1";
    if (queryNumber(command, "volatile") == 1) return "?volatile=1";
    return std::string();
}

}  // namespace

ControllerPlugin::ControllerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy), ControllerConfiguration(this), CertificateSlots(this)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerPlugin");
}

ControllerPlugin::~ControllerPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerPlugin"); }

ControllerPluginProxy::ControllerPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CONTROLLER_ROUTES)
{
}

// ------------------------------------------------------------ diagnostic file

namespace {

// A list's items as their own routes answer them, in list order; each item
// is asked below the list's path by the id the list gives it, whatever the
// answers' statuses.
json::Array itemAnswers(const BasePlugin& plugin, const std::string& listPath)
{
    json::Object list;
    inprocess::get(plugin, listPath, list);
    json::Array items;
    for (const json::UnknownElement& element : answerMembers::array(list, {"values"})) {
        json::Object item;
        inprocess::get(plugin, listPath + "/" + answerMembers::text(element, {"properties", "displayId"}), item);
        items.Insert(item);
    }
    return items;
}

}  // namespace

// One file of what the controller's own routes answer, named by the SAS
// address its diagnostic answer gives.
Status ControllerPlugin::getControllerDiagInDetail(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    ControllerAccess ids(*this, params, response);
    if (!ids.readServerId() || !ids.readControllerId()) return ids.refusal();
    const std::string path = uris::controllerPath(ids.serverId(), ids.controllerText());

    json::Object diagnostic;
    inprocess::get(*this, path + "/diag", diagnostic);
    json::Object drives;
    inprocess::get(*this, uris::drivesBelow(path), drives);
    json::Object file;
    file["controller"] = diagnostic;
    json::Array driveLists;
    driveLists.Insert(drives);
    file["physicalDisks"] = driveLists;
    file["logicalDrives"] = itemAnswers(*this, uris::virtualDrivesBelow(path, uris::Casing::LOWER));
    file["driveGroups"] = itemAnswers(*this, uris::driveGroupsBelow(path, uris::Casing::LOWER));
    file["enclosures"] = itemAnswers(*this, path + "/enclosures");
    json::Object pack;
    inprocess::get(*this, path + "/energypack", pack);
    file["energypack"] = pack;

    std::string name = answerMembers::text(diagnostic, {"sasAddress"}) + ".json";
    utils::StringHelper::to_lower(name);
    std::string content;
    json::Writer::Append(file, content);
    downloads::ReportAnswer offered(ids.serverId(), name, ids.requestUri(),
                                    uris::controller(ids.serverId(), ids.controllerText()));
    offered.member = "diagnostic";
    offered.selfType = "DIAGNOSTIC";
    // A file that is not there to fetch is a failure, not a location.
    if (content.empty() || !downloads::offerReport(*getHTTPCommand(), offered, content, response)) {
        utils::formatted_log_t(ERROR, "CtrlPlugin:getCtrlDiagInDetail:diagnostic file not written:%1%") % name;
        return answers::failure(response);
    }
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// ------------------------------------------------------------ firmware flash

Status ControllerPlugin::postFirmwareFlash(const RestParams& params, const json::Object& request,
                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // The path's ids before the access level, and the access level
        // before the command layer is asked anything.
        ControllerAccess ids(*this, params, response);
        if (!ids.readServerId(http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND) || !ids.readControllerId())
            return ids.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        std::string kind;
        int status = 0;
        if (!getControllerTypeStr(ids.controllerId(), kind, ids.serverId(), ids.session(), status))
            return kindUnknown(status, kind, ids.requestUri(), response);
        // Every kind but QX flashes through the IR route.
        const std::string kindSegment = kind == "QX" ? "QX" : "IR3";
        const http::RestApi target(http::RestApi::POST,
                                   "/1.0/servers/" + ids.serverId() + "/" + kindSegment + "/controllers/gen7/" +
                                       ids.controllerText() + "/operations/FW-FLASH",
                                   false);
        return static_cast<Status>(executePluginWithResponse(&target, request, response));
    });
}

// ------------------------------------------------------------ kind

bool ControllerPlugin::getControllerTypeStr(std::uint32_t controllerId, std::string& kind, const std::string& serverId,
                                            const std::string& session, int& status) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTypeStr");
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) {
        status = NO_COMMAND_LAYER;
        return false;
    }
    // The whole id goes to the command layer, which knows no controller
    // above 16 bits: a larger id is never taken for another controller.
    char name[5] = {};
    status = table->getControllerGenName(controllerId, name, serverId.c_str(), session.c_str());
    if (status == 0) {
        _QX_CTRL_INFO info = {};
        status = table->getControllerInfo(controllerId, &info, serverId.c_str(), session.c_str());
        if (status == 0) {
            name[sizeof name - 1] = '\0';
            if (records::get(&info, records::qx_ctrl_info::maxLdsPerArray) != 0) {
                kind = name;
            } else {
                kind = "IT";
                utils::formatted_log_t(DEBUG, "CtrlPlugin:getCtrlDiagInfo:controller type111 = %1%") % kind;
            }
            utils::formatted_log_t(DEBUG, "CtrlPlugin:getCtrlDiagInfo:controller type = %1%") % kind;
            utils::formatted_log_t(DEBUG, "CtrlPlugin:getCtrlDiagInfo:controller type = %1%") % kind;
            return true;
        }
    }
    const char* text = table->getErrorDesc(status);
    kind = text == nullptr ? std::string() : text;
    return false;
}

bool ControllerPlugin::isSWRController(std::uint32_t controllerId, const std::string& serverId,
                                       const std::string& session) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isSWRController");
    return isSoftwareRaidController(*this, controllerId, serverId, session);
}

// ------------------------------------------------------------ forwarding

Status ControllerPlugin::forwardByKind(Forward what, const RestParams& params, const json::Object& request,
                                       json::Object& response)
{
    // The ids only: the kind lookup below finds the command table itself,
    // and answers its absence in its own way.
    ControllerAccess ids(*this, params, response);
    if (!ids.readServerId() || !ids.readControllerId()) return ids.refusal();

    const std::string query = what == INFORMATION ? forwardedQuery(getHTTPCommand()) : std::string();
    std::string kind;
    int status = 0;
    if (!getControllerTypeStr(ids.controllerId(), kind, ids.serverId(), ids.session(), status))
        return kindUnknown(status, kind, ids.requestUri(), response);

    const std::string kindSegment = kind == "QX" ? "QX" : "IT";
    const std::string path =
        what == INFORMATION
            ? "/1.0/servers/" + ids.serverId() + "/" + kindSegment + "/controllers/gen7/" + ids.controllerText() + query
            : "/1.0/servers/" + ids.serverId() + "/" + kindSegment + "/controller/gen7/" + ids.controllerText() +
                  "/configurationService";
    const http::RestApi target(http::RestApi::GET, path, true);
    // The kind plugin's answer is the answer: moved, not copied.
    if (what == INFORMATION) return static_cast<Status>(executePluginMoving(&target, nullptr, response));
    return static_cast<Status>(executePluginWithResponse(&target, request, response));
}

Status ControllerPlugin::getControllerInfo(const RestParams& params, const json::Object& request,
                                           json::Object& response)
{
    return forwardByKind(INFORMATION, params, request, response);
}

Status ControllerPlugin::getConfigurationService(const RestParams& params, const json::Object& request,
                                                 json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurationService");
    return answers::exceptionsAnswered(
        response, [&] { return forwardByKind(CONFIGURATION_SERVICE, params, request, response); });
}

// The kind plugin builds its dump on the members written here; its
// answer and status are the answer.
Status ControllerPlugin::getControllerDiagInfo(const RestParams& params, const json::Object& request,
                                               json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerDiagInfo");
    if (olderCommandTable(*this) == nullptr) return answers::repositoryNotInitialized(response);
    ControllerAccess access(*this, params, response);
    if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
    _QX_CTRL_INFO info = {};
    int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlugin:getCtrlDiagInfo:getCtrlInfo:nRetValue:  %1% ");
    const std::string uri = getHTTPCommand()->getRequestURI();
    response["uri"] = uri;
    std::string kind;
    if (!getControllerTypeStr(access.controllerId(), kind, access.serverId(), access.session(), status))
        return kindUnknown(status, kind, access.requestUri(), response);
    response["uri"] = uri;
    response["ctrlType"] = kind;
    const bool qx = kind == "QX";
    if (!qx) {
        response["ctrlType"] = records::get(&info, records::qx_ctrl_info::maxLdsPerArray) == 2 ? "IR" : "IT";
        response["subType"] = kind;
    }
    const http::RestApi target(http::RestApi::GET,
                               "/1.0/servers/" + access.serverId() + (qx ? "/QX" : "/IT") + "/controller/gen7/" +
                                   access.controllerText() + "/diag",
                               true);
    return static_cast<Status>(executePluginWithResponse(&target, request, response));
}

Status ControllerPlugin::getControllerGen8Info(const RestParams& params, const json::Object&, json::Object& response)
{
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
    const http::RestApi target(http::RestApi::GET,
                               "/1.0/servers/" + access.serverId() + "/QX/controllers/gen8/" +
                                   access.controllerText() + forwardedQuery(getHTTPCommand()),
                               true);
    return static_cast<Status>(executePluginMoving(&target, nullptr, response));
}

Status ControllerPlugin::getTarkonConfigService(const RestParams& params, const json::Object& request,
                                                json::Object& response)
{
    utils::formatted_log_t(DEBUG, "ControllerPlugin:configurationService");
    return answers::exceptionsAnswered(response, [&] {
        ControllerAccess ids(*this, params, response);
        if (!ids.readServerId() || !ids.readControllerId()) return ids.refusal();
        const http::RestApi target(http::RestApi::GET,
                                   "/1.0/servers/" + ids.serverId() + "/QX/controller/gen8/" + ids.controllerText() +
                                       "/configurationService",
                                   true);
        return static_cast<Status>(executePluginWithResponse(&target, request, response));
    });
}

// ------------------------------------------------------------ operations list

namespace {

// Which controllers a row of an operations list is asked for.
enum Condition : unsigned { ANY = 0, QX_ONLY = 1, NOT_SWR = 2 };

enum Source { DESCRIPTOR, LOG_REPORT, EVENT_REPORT, DRIVE_LISTS, VIRTUAL_DRIVE_LISTS };

// One request of a list mode: where it goes, for which controllers, and
// the line that logs its time (its %1%), if any.
struct OperationRow {
    Source source;
    const char* name;
    unsigned condition;
    const char* timing;
};

#define TIMED(what) "#### CtrlPlugin:getCtrlOpers:Time taken for " what ":  = %1% ms"
const char* const DRIVE_PART_TIMING = TIMED("PhysicalDiskOperation");
const char* const RETURNING_PINNED_CACHE = "#### CtrlPlugin:getCtrlOpers:returning PINNED-CACHE";

// Mode 0, the full list.
const OperationRow FULL_LIST[] = {
    {DESCRIPTOR, "PATROL-READ", QX_ONLY, TIMED("TYPE_PATROL_READ")},
    {DESCRIPTOR, "configuration", ANY, TIMED("CONFIGURATION")},
    {DESCRIPTOR, "PINNED-CACHE", ANY, TIMED("PINNED-CACHE")},
    {DESCRIPTOR, "configuration?subtype=TIDEWELL", NOT_SWR, TIMED("CONFIGURATION?subType=TIDEWELL")},
    {DESCRIPTOR, "FW-FLASH", NOT_SWR, TIMED("FW_FLASH")},
    {DESCRIPTOR, "CONSISTENCY-CHECK", NOT_SWR | QX_ONLY, TIMED("TYPE_CONSISTENCY_CHECK")},
    {DESCRIPTOR, "LINK-SPEED", NOT_SWR, TIMED("TYPE_LINK_SPEED")},
    {DESCRIPTOR, "security", NOT_SWR, TIMED("CONTROLLER_SECURITY")},
    {DESCRIPTOR, "TIDEWELL", ANY, TIMED("TYPE_TIDEWELL")},
    {LOG_REPORT, "ttylog", NOT_SWR, nullptr},
    {DESCRIPTOR, "REPORT", ANY, nullptr},
    {EVENT_REPORT, nullptr, ANY, nullptr},
    {DESCRIPTOR, "PERSONALITY", ANY, TIMED("TYPE_PERSONALITY")},
    {DESCRIPTOR, "BEHAVIOR", ANY, TIMED("TYPE_BEHAVIOR")},
    {DESCRIPTOR, "PROFILE", ANY, TIMED("TYPE_PROFILE")},
    {DRIVE_LISTS, nullptr, ANY, DRIVE_PART_TIMING},
    {VIRTUAL_DRIVE_LISTS, nullptr, ANY, nullptr},
    {DESCRIPTOR, "FACTORY-REPURPOSE", ANY, TIMED("TYPE_FACTORY_REPURPOSE")},
    {DESCRIPTOR, "DFC-POWER-CONTROL", ANY, TIMED("DFC_POWER_CONTROL")},
};

const OperationRow MODE_1[] = {
    {DESCRIPTOR, "PATROL-READ", QX_ONLY, nullptr},
    {DESCRIPTOR, "configuration", ANY, nullptr},
    {DESCRIPTOR, "configuration?subtype=TIDEWELL", NOT_SWR, nullptr},
    {DESCRIPTOR, "FW-FLASH", NOT_SWR, nullptr},
    {DESCRIPTOR, "CONSISTENCY-CHECK", QX_ONLY, nullptr},
    {DESCRIPTOR, "LINK-SPEED", NOT_SWR, nullptr},
    {DESCRIPTOR, "security", ANY, nullptr},
    {DESCRIPTOR, "PINNED-CACHE", ANY, RETURNING_PINNED_CACHE},
    {DESCRIPTOR, "TIDEWELL", ANY, nullptr},
    {LOG_REPORT, "ttylog", NOT_SWR, nullptr},
    {DESCRIPTOR, "REPORT", ANY, nullptr},
    {EVENT_REPORT, nullptr, ANY, nullptr},
    {DESCRIPTOR, "PROFILE", ANY, TIMED("TYPE_PROFILE")},
    {DESCRIPTOR, "PERSONALITY", ANY, nullptr},
    {DESCRIPTOR, "BEHAVIOR", ANY, nullptr},
    {DESCRIPTOR, "LANE-SPEED", ANY, nullptr},
    {DESCRIPTOR, "FACTORY-REPURPOSE", ANY, TIMED("TYPE_FACTORY_REPURPOSE")},
    {DESCRIPTOR, "DFC-POWER-CONTROL", ANY, TIMED("DFC_POWER_CONTROL")},
};

const OperationRow MODE_3[] = {
    {DESCRIPTOR, "configuration", ANY, nullptr},
    {DESCRIPTOR, "configuration?subtype=TIDEWELL", NOT_SWR, nullptr},
    {DESCRIPTOR, "TIDEWELL", ANY, nullptr},
};

const OperationRow MODE_4[] = {
    {DESCRIPTOR, "PATROL-READ", QX_ONLY, nullptr},
    {DESCRIPTOR, "CONSISTENCY-CHECK", QX_ONLY, nullptr},
    {DESCRIPTOR, "LINK-SPEED", NOT_SWR, nullptr},
    {LOG_REPORT, "snapDump", NOT_SWR, nullptr},
    {DESCRIPTOR, "security", ANY, nullptr},
    {DESCRIPTOR, "PINNED-CACHE", ANY, RETURNING_PINNED_CACHE},
    {LOG_REPORT, "ttylog", NOT_SWR, nullptr},
    {DESCRIPTOR, "REPORT", ANY, nullptr},
    {EVENT_REPORT, nullptr, ANY, nullptr},
    {DESCRIPTOR, "LANE-SPEED", ANY, nullptr},
    {DESCRIPTOR, "FW-FLASH", NOT_SWR, TIMED("get FW_FLASH")},
    {DESCRIPTOR, "PROFILE", ANY, TIMED("TYPE_PROFILE")},
    {DESCRIPTOR, "PERSONALITY", ANY, TIMED("TYPE_PERSONALITY")},
    {DESCRIPTOR, "BEHAVIOR", ANY, "#### Time taken for TYPE_BEHAVIOR:  = %1% ms"},
    {DESCRIPTOR, "FACTORY-REPURPOSE", ANY, TIMED("TYPE_FACTORY_REPURPOSE")},
    {DESCRIPTOR, "DFC-POWER-CONTROL", ANY, TIMED("DFC_POWER_CONTROL")},
};

const OperationRow MODE_5[] = {
    {DESCRIPTOR, "PROFILE", ANY, TIMED("TYPE_PROFILE")},
    {DESCRIPTOR, "PERSONALITY", ANY, TIMED("TYPE_PERSONALITY")},
    {DESCRIPTOR, "BEHAVIOR", ANY, TIMED("TYPE_BEHAVIOR")},
};

const OperationRow MODE_6[] = {
    {EVENT_REPORT, nullptr, ANY, TIMED("TYPE_EVENT_REPORT")},
};

// Mode 2 asks the drive and virtual-drive operations that run or are
// paused, then these two controller operations when a drive patrol read
// or a virtual-drive consistency check was among them.
const OperationRow PATROL_READ_IN_PROGRESS = {DESCRIPTOR, "PATROL-READ", QX_ONLY, TIMED("TYPE_PATROL_READ")};
const OperationRow CONSISTENCY_CHECK_IN_PROGRESS = {DESCRIPTOR, "CONSISTENCY-CHECK", NOT_SWR | QX_ONLY,
                                                    TIMED("TYPE_CONSISTENCY_CHECK")};
#undef TIMED

// A bit of the running or paused operations of a drive or virtual drive,
// in the order their descriptors are asked.
struct OperationBit {
    unsigned bit;
    const char* name;
    bool runningOnly;
};

const OperationBit DRIVE_OPERATIONS[] = {
    {0x01, "REBUILD", false},  {0x02, "PATROL-READ", false}, {0x04, "CLEAR", false},
    {0x08, "COPYBACK", false}, {0x10, "ERASE", false},       {0x40, "SANITIZE", true},
};
const unsigned DRIVE_PATROL_READ_BIT = 0x02;

const OperationBit VIRTUAL_DRIVE_OPERATIONS[] = {
    {0x01, "CONSISTENCY-CHECK", false},
    {0x02, "BACKGROUND-CONSISTENCY-CHECK", false},
    {0x04, "INITIALIZATION", false},
    {0x08, "EXPANSION", false},
    {0x10, "ERASE", false},
    {0x20, "TIDEWELL", false},
};
const unsigned VIRTUAL_DRIVE_CONSISTENCY_CHECK_BIT = 0x01;

struct ListMode {
    const OperationRow* rows;
    std::size_t count;
};

template <std::size_t N>
constexpr ListMode mode(const OperationRow (&rows)[N])
{
    return {rows, N};
}

// By "queryparam": 0 (and anything but 1 to 6) the full list; 2 is built
// from the operations in progress.
const ListMode LIST_MODES[] = {mode(FULL_LIST), mode(MODE_1), {nullptr, 0}, mode(MODE_3),
                               mode(MODE_4),    mode(MODE_5), mode(MODE_6)};
const int IN_PROGRESS_MODE = 2;

typedef std::chrono::steady_clock Clock;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void logTiming(const char* line, Clock::time_point start)
{
    if (line == nullptr) return;
    if (std::strstr(line, "%1%") == nullptr)
        utils::formatted_log_t(DEBUG, line);
    else
        utils::formatted_log_t(DEBUG, line) % millisecondsSince(start);
}

bool isEmptyObject(const json::UnknownElement& element)
{
    return !element.is<json::Object>() || static_cast<const json::Object&>(element).Size() == 0;
}

// An element as the list answers it: an object, "parameters" and
// "properties"."progress" only when they are non-empty objects, and
// "properties" always an object.
json::Object finished(const json::UnknownElement& element)
{
    json::Object out;
    if (element.is<json::Object>()) out = static_cast<const json::Object&>(element);
    auto parameters = out.Find("parameters");
    if (parameters != out.End() && isEmptyObject(parameters->element)) out.Erase(parameters);
    json::Object& properties = out["properties"];
    auto progress = properties.Find("progress");
    if (progress != properties.End() && isEmptyObject(progress->element)) properties.Erase(progress);
    return out;
}

// The state of one operations-list request.
class OperationsList {
public:
    OperationsList(const ControllerPlugin& plugin, ControllerAccess& access, const std::string& requestText, bool isQX,
                   bool isSWR)
        : m_plugin(plugin), m_access(access), m_isQX(isQX), m_isSWR(isSWR)
    {
        m_operationsPath = utils::Conversion::trimPrefixURI(requestText);
        std::string lower = requestText;
        utils::StringHelper::to_lower(lower);
        m_lowerControllerPath = utils::Conversion::trimPrefixURI(lower.substr(0, lower.find("/operations")));
        m_drivesPath = uris::controllerPath(access.serverId(), access.controllerText());
    }

    void run(const OperationRow* rows, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) runRow(rows[i]);
    }

    void runInProgress()
    {
        const Clock::time_point start = Clock::now();
        forEachDisk([this](std::uint16_t deviceId) {
            _QX_PD_INFO info = {};
            if (m_access.table().getPhysicalDeviceInfo(m_access.controllerId(), deviceId, &info, m_access.server(),
                                                       m_access.session()) != 0)
                return;
            const unsigned running = unsigned(records::get(&info, records::qx_pd_info::progressActive));
            const unsigned paused = unsigned(records::get(&info, records::qx_pd_info::progressPaused));
            if ((running | paused) & DRIVE_PATROL_READ_BIT) m_drivePatrolRead = true;
            askInProgress(DRIVE_OPERATIONS, running, paused, uris::driveBelow(m_drivesPath, deviceId));
        });
        logTiming(DRIVE_PART_TIMING, start);
        forEachVirtualDrive(ERROR, [this](std::uint8_t targetId) {
            _QX_LD_INFO info = {};
            if (m_access.table().getLogicalDriveInfo(m_access.controllerId(), targetId, &info, m_access.server(),
                                                     m_access.session()) != 0)
                return;
            const unsigned running = unsigned(records::get(&info, records::qx_ld_info::progressActive));
            const unsigned paused = unsigned(records::get(&info, records::qx_ld_info::progressPaused));
            if ((running | paused) & VIRTUAL_DRIVE_CONSISTENCY_CHECK_BIT) m_virtualDriveCheck = true;
            askInProgress(VIRTUAL_DRIVE_OPERATIONS, running, paused, uris::virtualDriveBelow(m_drivesPath, targetId));
        });
        if (m_drivePatrolRead) runRow(PATROL_READ_IN_PROGRESS);
        if (m_virtualDriveCheck) runRow(CONSISTENCY_CHECK_IN_PROGRESS);
    }

    json::Array& values() { return m_values; }

private:
    void runRow(const OperationRow& row)
    {
        if ((row.condition & QX_ONLY) && !m_isQX) return;
        if ((row.condition & NOT_SWR) && m_isSWR) return;
        const Clock::time_point start = Clock::now();
        switch (row.source) {
        case DESCRIPTOR:
            askDescriptor(m_operationsPath + "/" + row.name);
            break;
        case LOG_REPORT:
            askDescriptor(m_lowerControllerPath + "/" + row.name + "/operations/REPORT");
            break;
        case EVENT_REPORT:
            askDescriptor(m_lowerControllerPath + "/event/operations/REPORT");
            break;
        case DRIVE_LISTS:
            forEachDisk([this](std::uint16_t id) {
                inprocess::appendValues(m_plugin, uris::driveBelow(m_drivesPath, id) + "/operations", m_values);
            });
            break;
        case VIRTUAL_DRIVE_LISTS:
            forEachVirtualDrive(DEBUG, [this](std::uint8_t id) {
                inprocess::appendValues(m_plugin, uris::virtualDriveBelow(m_drivesPath, id) + "/operations", m_values);
            });
            break;
        }
        logTiming(row.timing, start);
    }

    template <std::size_t N>
    void askInProgress(const OperationBit (&bits)[N], unsigned running, unsigned paused, const std::string& path)
    {
        for (const OperationBit& b : bits) {
            const unsigned counted = b.runningOnly ? running : (running | paused);
            if (counted & b.bit) askDescriptor(path + "/operations/" + b.name);
        }
    }

    // Adds the answer's "value" when the route answers 200.
    void askDescriptor(const std::string& path)
    {
        json::UnknownElement value;
        if (inprocess::getValue(m_plugin, path, value) == http::HTTPCommand::HTTP_SUCCESS_OK)
            *m_values.Insert(json::UnknownElement()) = std::move(value);
    }

    // The list is given back whatever the visitor does.
    template <typename Visit>
    void forEachDisk(Visit visit)
    {
        DriveList drives(m_access.table());
        if (drives.read(m_access.controllerId(), m_access.server(), m_access.session()) != 0) return;
        utils::formatted_log_t(DEBUG, "CtrlPlugin:getCtrlOpers:pPdList->count:%1%") % drives.count();
        drives.forEachDisk(visit);
    }

    template <typename Visit>
    void forEachVirtualDrive(log_level_t failureLevel, Visit visit)
    {
        namespace ld = records::qx_ld_list;
        _QX_LD_LIST list = {};
        if (m_access.table().getLogicalDriveList(m_access.controllerId(), &list, m_access.server(),
                                                 m_access.session()) != 0) {
            utils::formatted_log_t(failureLevel,
                                   " ************* CtrlPlugin:getCtrlOpers:LDList is failed for operations");
            return;
        }
        const std::uint32_t count = std::uint32_t(records::get(&list, ld::count));
        utils::formatted_log_t(DEBUG, "CtrlPlugin:getCtrlOpers:qxLdList call is successful");
        utils::formatted_log_t(DEBUG, "CtrlPlugin:getCtrlOpers:qxLdList.ldCount:%1%") % count;
        for (std::uint32_t i = 0; i < count && i < ld::entries.count; ++i)
            visit(std::uint8_t(records::get(&list, ld::entries.at(i, ld::entry::targetId))));
    }

    const ControllerPlugin& m_plugin;
    ControllerAccess& m_access;
    bool m_isQX;
    bool m_isSWR;
    std::string m_operationsPath;
    std::string m_lowerControllerPath;
    std::string m_drivesPath;
    bool m_drivePatrolRead = false;
    bool m_virtualDriveCheck = false;
    json::Array m_values;
};

}  // namespace

Status ControllerPlugin::getControllerOperations(const RestParams& params, const json::Object&, json::Object& response)
{
    const Clock::time_point start = Clock::now();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestText = uris::withoutQuery(getHTTPCommand()->getRequestURI());
        int listMode = queryNumber(getHTTPCommand(), "queryparam");
        if (listMode < 1 || listMode > 6) listMode = 0;

        // The command table before the id, an empty server id answered 404,
        // and no check of slot 0: the kind lookup answers an unknown
        // controller.
        OpenSteps steps;
        steps.badServer = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        steps.tableBeforeId = true;
        steps.listed = false;
        ControllerAccess access(*this, params, response);
        if (!access.open(steps)) return access.refusal();

        std::string kind;
        int status = 0;
        if (!getControllerTypeStr(access.controllerId(), kind, access.serverId(), access.session(), status))
            return kindUnknown(status, kind, requestText, response);
        const bool swr = isSWRController(access.controllerId(), access.serverId(), access.session());

        // The descriptors of one drive ask alike whether it holds the host's
        // system, and the schedules the controller's clock: one look each.
        const utils::SameLooks oneLook;
        OperationsList list(*this, access, requestText, kind == "QX", swr);
        if (listMode == IN_PROGRESS_MODE)
            list.runInProgress();
        else
            list.run(LIST_MODES[listMode].rows, LIST_MODES[listMode].count);

        json::Array values;
        for (std::size_t i = 0; i < list.values().Size(); ++i) values.Insert(finished(list.values()[i]));
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        response["values"] = values;
        logTiming("#### CtrlPlugin:getCtrlOpers:Time taken for ControllerOperation:  = %1% ms", start);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
