#pragma once
// The operations of an older-generation controller under
// ".../controllers/gen7/{controller_id}/operations/": consistency-check
// and patrol-read schedules and control, controller-level progress,
// configuration clear and purge, refresh of the command layer's cache,
// and the routes of the controller's logs, reports, slots and security,
// all from one route table.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerOperationsPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerOperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerOperationsPlugin() override;

    // The "type" of the element an operation runs on.
    static const char* const CONTROLLER;

    // .../operations/PATROL-READ
    Status getControllerPatrolReadOperations(const RestParams& params, const json::Object& request,
                                             json::Object& response);
    Status postControllerPatrolReadOperations(const RestParams& params, const json::Object& request,
                                              json::Object& response);
    // .../operations/CONSISTENCY-CHECK
    Status getControllerConsistencyCheckOperations(const RestParams& params, const json::Object& request,
                                                   json::Object& response);
    Status postControllerConsistencyCheckOperations(const RestParams& params, const json::Object& request,
                                                    json::Object& response);
    // .../operations/CONFIGURATION
    Status getControllerConfigurationOperations(const RestParams& params, const json::Object& request,
                                                json::Object& response);
    Status postControllerConfigurationOperations(const RestParams& params, const json::Object& request,
                                                 json::Object& response);
    // .../operations/LINK-SPEED and LANE-SPEED
    Status getControllerLinkSpeedOperations(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status getcontrollerLaneSpeed(const RestParams& params, const json::Object& request, json::Object& response);
    // .../operations/PROGRESS
    Status getControllerLevelProgress(const RestParams& params, const json::Object& request, json::Object& response);
    // .../operations/PERSONALITY, BEHAVIOR and PROFILE
    Status getcontrollerPersonalityInfo(const RestParams& params, const json::Object& request,
                                        json::Object& response);
    Status postcontrollerPersonalityInfo(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status getcontrollerBehaviorParams(const RestParams& params, const json::Object& request, json::Object& response);
    Status postcontrollerBehaviorParams(const RestParams& params, const json::Object& request,
                                        json::Object& response);
    Status getcontrollerProfileInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postcontrollerProfileInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // .../operations/refresh
    Status getControllerRefresh(const RestParams& params, const json::Object& request, json::Object& response);
    Status postControllerRefresh(const RestParams& params, const json::Object& request, json::Object& response);
    // .../operations/FACTORY-REPURPOSE
    Status getControllerFactoryRepurpose(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status postControllerFactoryRepurpose(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    // .../operations/DFC-POWER-CONTROL and its "info"
    Status getDfcDevPowerControl(const RestParams& params, const json::Object& request, json::Object& response);
    Status postDfcDevPowerControl(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDfcDevPowerInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // The controller's logs, reports, caches, slots and security.
    Status getTTYLOGReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postTTYLOGReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status deleteTTYLOGReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postControllerReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerSecurityOperations(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    Status postControllerSecurityOperations(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status getControllerTidewellCachingOperations(const RestParams& params, const json::Object& request,
                                                  json::Object& response);
    Status postControllerTidewellCachingOperations(const RestParams& params, const json::Object& request,
                                                   json::Object& response);
    Status getPinnedCacheInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postPinnedCache(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSnapDumpReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postSnapDumpReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDEQUEUELOGReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postDEQUEUELOGReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPLLOGReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postPLLOGReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSlotOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSlotManageInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postSlotManageInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postImportCertEndPoint(const RestParams& params, const json::Object& request, json::Object& response);
    Status getImportCert(const RestParams& params, const json::Object& request, json::Object& response);
    Status postImportCert(const RestParams& params, const json::Object& request, json::Object& response);
    // The custom serial numbers of the controller's VPD regions with a
    // report archive of them; bound to no route.
    Status postControllerVPDReport(const RestParams& params, const json::Object& request, json::Object& response);
};

class ControllerOperationsPluginProxy : public PluginProxy<ControllerOperationsPlugin> {
public:
    explicit ControllerOperationsPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
