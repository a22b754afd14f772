#pragma once
// The plugin of the older generation's IR3 host-bus adapters, under the
// routes with the segment "ir3": the controller information, the
// configuration service, the diagnostics and the firmware flash.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerPluginIR : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerPluginIR(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerPluginIR() override;

    // GET .../ir3/controllers/gen7/{controller_id}
    Status getControllerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../ir3/controller/gen7/{controller_id}/configurationservice
    Status getConfigurationService(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../ir3/controller/gen7/{controller_id}/diag
    Status getControllerDiagInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // POST .../ir3/controllers/gen7/{controller_id}/operations/fw-flash
    // {"parameters": {"id": upload id, "imageType": 0 fw, 1 bin, 2 fcode, 3 efi}}
    Status postFirmwareFlash(const RestParams& params, const json::Object& request, json::Object& response);
};

class ControllerPluginIRProxy : public PluginProxy<ControllerPluginIR> {
public:
    explicit ControllerPluginIRProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
