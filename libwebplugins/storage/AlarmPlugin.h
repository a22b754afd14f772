#pragma once
// The audible alarm of an older-generation RAID controller: whether the
// controller has one and whether it is enabled, read anew from the
// controller information on every request, and its one operation,
// STATE-CHANGE, which enables, disables, silences or tests it.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class AlarmPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    AlarmPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~AlarmPlugin() override;

    // GET .../controllers/gen7/{controller_id}/alarm
    Status getAlarmStatus(const RestParams& params, const json::Object& request, json::Object& response);
    // GET /1.0/controller/gen7/{controller_id}/alarm: the local server's.
    Status getAlarmState(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../alarm/operations/STATE-CHANGE and .../alarm/operations
    Status getAlarmOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getAlarmOperationCollection(const RestParams& params, const json::Object& request,
                                       json::Object& response);
    // POST .../alarm/operations/STATE-CHANGE {"action": ...}
    Status setAlarmState(const RestParams& params, const json::Object& request, json::Object& response);
};

class AlarmPluginProxy : public PluginProxy<AlarmPlugin> {
public:
    explicit AlarmPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
