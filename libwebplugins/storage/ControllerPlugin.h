#pragma once
// The front door of the generic per-controller routes. A client (and the
// controller list) addresses an older-generation controller under
// /1.0/servers/{server_id}/controllers/gen7/{controller_id} and a newer one
// under .../gen8/{controller_id} without knowing its kind; the front door
// looks the kind up in the command layer and forwards the request
// in-process to the plugin that serves that kind: the QX plugins for RAID
// controllers, the IT plugin for every other kind. The caller gets the
// kind plugin's answer and status unchanged.
//
// It also answers the controller's operations list, gathered from the
// routes that serve each operation, forwards firmware flashing by kind,
// and serves the configuration and certificate-slot routes of
// ControllerConfiguration and CertificateSlots.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/storage/CertificateSlots.h"
#include "libwebplugins/storage/ControllerConfiguration.h"

namespace plugins {

// The configuration and certificate-slot routes are the groups' handlers.
class ControllerPlugin : public BasePlugin, public ControllerConfiguration, public CertificateSlots {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerPlugin() override;

    Status getControllerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getConfigurationService(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerGen8Info(const RestParams& params, const json::Object& request, json::Object& response);
    Status getTarkonConfigService(const RestParams& params, const json::Object& request, json::Object& response);
    // POST .../operations/fw-flash: the body goes unchanged to the flash
    // route of the controller's kind, whose answer is the answer.
    Status postFirmwareFlash(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../diag: forwarded to the diagnostic route of the controller's
    // kind. GET .../diagnostic: one file of the controller's diag, drive,
    // virtual-drive, drive-group, enclosure and energy-pack answers,
    // offered for download under its SAS address.
    Status getControllerDiagInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerDiagInDetail(const RestParams& params, const json::Object& request, json::Object& response);

    // The controller kind: "QX", "IT", "IR2", "IR3", "SWR" or "" (the
    // command library's kind), "IT" for a controller without virtual
    // drives. False when it cannot be told: status is 5054 without the
    // command layer (kind unchanged), else the failing slot's status with
    // kind set to its status-code text.
    bool getControllerTypeStr(std::uint32_t controllerId, std::string& kind, const std::string& serverId,
                              const std::string& session, int& status) const;
    // True when the controller's product name is a software-RAID product;
    // false also when its information cannot be read.
    bool isSWRController(std::uint32_t controllerId, const std::string& serverId, const std::string& session) const;

private:
    enum Forward { INFORMATION, CONFIGURATION_SERVICE };
    Status forwardByKind(Forward what, const RestParams& params, const json::Object& request, json::Object& response);
};

class ControllerPluginProxy : public PluginProxy<ControllerPlugin> {
public:
    explicit ControllerPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
