// The IR controller plugin: its route table and handlers. The information
// answer is the host-bus adapters' shared builder (HbaInformation.h).

#include "libwebplugins/storage/ControllerPluginIR.h"

#include "libsysbase/Logger.h"
#include "libwebplugins/storage/HbaInformation.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ControllerPluginIR::Status Status;

// The information and flash rows sit under "controllers", the configuration service and
// diagnostics rows under "controller". The configuration service row is the one the IT plugin
// forwards an IR3 controller's request to, so a change of its path has to be made in
// ControllerPluginIT::getConfigurationService too.
const Route<ControllerPluginIR> IR_CONTROLLER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/ir3/controllers/gen7/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPluginIR, getControllerInfo)},
    {GET, "/1.0/servers/{server_id}/ir3/controller/gen7/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerPluginIR, getConfigurationService)},
    {GET, "/1.0/servers/{server_id}/ir3/controller/gen7/{controller_id}/diag", SESSION,
     PLUGIN_HANDLER(ControllerPluginIR, getControllerDiagInfo)},
    {POST, "/1.0/servers/{server_id}/ir3/controllers/gen7/{controller_id}/operations/fw-flash", SESSION,
     PLUGIN_HANDLER(ControllerPluginIR, postFirmwareFlash)},
};

}  // namespace

ControllerPluginIR::ControllerPluginIR(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerPluginIR");
}

ControllerPluginIR::~ControllerPluginIR() { utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerPluginIR"); }

// The proxy receives the whole table, so a new handler needs a row there and no change here.
ControllerPluginIRProxy::ControllerPluginIRProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, IR_CONTROLLER_ROUTES)
{
}

Status ControllerPluginIR::getControllerInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    // The plugin passes itself along, because the builder shared with the IT plugin works on
    // behalf of whichever plugin calls it.
    return hba::irControllerInformation(*this, params, response);
}

}  // namespace plugins

namespace plugins {

ControllerPluginIR::Status ControllerPluginIR::getControllerDiagInfo(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    // The body is dropped here, while the IT plugin hands its own to the shared diagnostics: an
    // IR3 answer is finished on this route and not forwarded further.
    return hba::irControllerDiagnostics(*this, params, response);
}

}  // namespace plugins
