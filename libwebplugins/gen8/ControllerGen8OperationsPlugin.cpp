// The Gen8 controller operations plugin: its one route table, and the
// check of a physical function's number. The handlers live in files of
// their own, one per family of operations.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {

using namespace routes;
const Route<ControllerGen8OperationsPlugin> OPERATIONS_GEN8_ROUTES[] = {
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/CONFIGURATION", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerConfigurationOperations), "CLEAR PURGE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/CONSISTENCY-CHECK", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerConsistencyCheckOperations)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/CONSISTENCY-CHECK", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerConsistencyCheckOperations), "SCHEDULE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PATROL-READ", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerPatrolReadOperations)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PATROL-READ", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerPatrolReadOperations),
     "START STOP PAUSE RESUME SCHEDULE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/SECURITY", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerSecurityOperations)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/SECURITY", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerSecurityOperations),
     "ENABLE DISABLE CHANGE UNLOCK CLEAR-ESCROW SIDOwnership"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerReportInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerReport), "DOWNLOAD"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PERSONALITY", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8controllerPersonalityInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PERSONALITY", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8controllerPersonalityInfo), "CHANGE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PINNED-CACHE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8PinnedCacheInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PINNED-CACHE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8PinnedCache), "DISCARD"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/snapdump/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8SnapDumpReportInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/snapdump/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8SnapDumpReportInfo), rules::SNAPDUMP_ACTIONS},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/BEHAVIOR", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8AutoConfigProperties)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/BEHAVIOR", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8AutoConfigProperties), "CHANGE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/rttdump/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8RTTDumpReportInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/rttdump/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8RTTDumpReportInfo), "DOWNLOAD"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/foreignop", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ForeignConfigurationOperations)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/LINK-SPEED", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8controllerLinkSpeed)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/LANE-SPEED", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8controllerLaneSpeed)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FACTORY-DEFAULTS", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8controllerFactoryDefaults)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FACTORY-DEFAULTS", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8controllerFactoryDefaults), "SET"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/refresh", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8ControllerRefresh)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/refresh", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8ControllerRefresh)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/ACTIVATION-STATUS", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8controllerActivationStatus)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/LINK-SPEED", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8controllerLinkSpeed), "SET"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/POWER-STATE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8controllerPDsPowerState)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/POWER-STATE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8controllerPDsPowerState), "SPIN-UP SPIN-DOWN"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/REPORTING-ORDER", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ReportingOrderProperties)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/ttylog/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getTTYLOGReportInfo)},
    // The controller's console is for full access only: its descriptor
    // offers it to no other session.
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/ttylog/operations/REPORT", SESSION | FULL_ACCESS,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postTTYLOGReport), "DOWNLOAD"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FACTORY-REPURPOSE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8ControllerFactoryRepurpose)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FACTORY-REPURPOSE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8ControllerFactoryRepurpose), "CHANGE"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "MODIFY",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerFunctionProperties)},
    {PUT, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, setGen8ControllerFunctionProperties)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "DEVICE-MAP",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerFunctionDeviceMap)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "DEVICE-MAP",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerFunctionDeviceMap), "ASSIGN REMOVE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FUNCTION-PROFILE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerFunctionProfile)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FUNCTION-PROFILE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerFunctionProfile), "CHANGE"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "REPORT",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerPhysicalFunctionReport)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "REPORT",
     SESSION | ANY_LEVEL, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, downloadGen8ControllerPhysicalFunctionReport),
     "DOWNLOAD"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/AUTO-ASSIGN", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8AutoAssignProperties)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/AUTO-ASSIGN", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8AutoAssignProperties), "CHANGE"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "REPORTING-ORDER",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8PhysFuncReportingOrderProperties)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/DFC-POWER-CONTROL", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8DfcDevPowerControl)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/DFC-POWER-CONTROL", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8DfcDevPowerControl), "POWER-ON POWER-OFF POWER-CYCLE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/DFC-POWER-CONTROL/info", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8DfcDevPowerInfo)},
};

}  // namespace

ControllerGen8OperationsPlugin::ControllerGen8OperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

ControllerGen8OperationsPluginProxy::ControllerGen8OperationsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, OPERATIONS_GEN8_ROUTES)
{
}

bool ControllerGen8OperationsPlugin::isValidPhysicalFunction(std::uint32_t controllerId, std::uint16_t function,
                                                             const char* serverId, const char* sessionId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isValidPhysicalFunction");
    void* library = commandLayerLibrary(*this);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    _COMMAND_HELPER_INFO_8* table =
        library == nullptr || binder == nullptr ? nullptr : binder->getGen8CommandHelperInstance(library);
    if (table == nullptr) return false;
    _COMMAND_HELPER_8_PARAMETERS block;
    gen8::fillBlock(block, controllerId, serverId, sessionId);
    utils::formatted_log_t(DEBUG, "CtrlGen8Pl::isValidPhysicalFunction:: phyciaclFunction:%1%") % function;
    return findFunction(*table, block, function).found;
}

}  // namespace plugins
