// The IT controller plugin: its route table and handlers. The information
// answer is the host-bus adapters' shared builder (HbaInformation.h).

#include "libwebplugins/storage/ControllerPluginIT.h"

#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/storage/HbaInformation.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ControllerPluginIT::Status Status;

// No firmware flash row exists here, unlike in the IR plugin's table. The configuration service
// row also serves IR3 controllers, whose requests its handler passes on.
const Route<ControllerPluginIT> IT_CONTROLLER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/it/controllers/gen7/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPluginIT, getControllerInfo)},
    {GET, "/1.0/servers/{server_id}/it/controller/gen7/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerPluginIT, getConfigurationService)},
    {GET, "/1.0/servers/{server_id}/it/controller/gen7/{controller_id}/diag", SESSION,
     PLUGIN_HANDLER(ControllerPluginIT, getControllerDiagInfo)},
};

// Values of the top byte of a kind code, as setCtrlType shifts it out: 0x04000000 >> 24 is 4, an
// IR3. A top byte of 3 is no kind.
const std::uint32_t KIND_IR = 1, KIND_IR2 = 2, KIND_IR3 = 4;

}  // namespace

ControllerPluginIT::ControllerPluginIT(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerPluginIT");
}

ControllerPluginIT::~ControllerPluginIT() { utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerPluginIT"); }

ControllerPluginITProxy::ControllerPluginITProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, IT_CONTROLLER_ROUTES)
{
}

Status ControllerPluginIT::getControllerInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return hba::itControllerInformation(*this, params, response);
}

// Only an IR3 controller has a configuration service, on the IR route;
// every other kind (IR2 among them) has nothing to offer.
Status ControllerPluginIT::getConfigurationService(const RestParams& params, const json::Object& request,
                                                   json::Object& response)
{
    // The work runs inside a lambda, so each return below ends the lambda and its status passes
    // through exceptionsAnswered before the caller sees it.
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        // The ids are read in this order and the first one refused ends the request; the kind
        // lookup below needs both.
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        std::string kind;
        // False means the command layer could not be asked, which is a refusal. A library of no
        // known kind answers true with an empty text and takes the next line instead.
        if (!getControllerTypeStr(access.controllerId(), kind, access.server(), access.session()))
            return answers::resourceReservation(response);
        // Success with nothing added to the response, so a client sees an empty answer rather than
        // an error.
        if (kind != "IR3") return http::HTTPCommand::HTTP_SUCCESS_OK;
        utils::formatted_log_t(DEBUG, "CtrlPluginIT:getConfigService:ctroller type : %1%") % kind;
        const http::RestApi target(http::RestApi::GET,
                                   "/1.0/servers/" + access.serverId() + "/IR3/controller/gen7/" +
                                       access.controllerText() + "/configurationService",
                                   false);
        // The IR plugin fills this same response, and its status is returned unchanged.
        return static_cast<Status>(executePluginWithResponse(&target, request, response));
    });
}

Status ControllerPluginIT::getControllerDiagInfo(const RestParams& params, const json::Object& request,
                                                 json::Object& response)
{
    // The request goes along because an IR3 controller's diagnostics are finished by a further
    // request to the IR route.
    return hba::itControllerDiagnostics(*this, params, request, response);
}

bool ControllerPluginIT::getControllerTypeStr(std::uint32_t controllerId, std::string& kind, const char* server,
                                              const char* session) const
{
    return hba::controllerKindText(olderCommandTable(*this), controllerId, server, session, kind);
}

void ControllerPluginIT::setCtrlType(std::uint32_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setCtrlType");
    // Clearing first keeps at most one flag set when the method is called again. The text is not
    // cleared: 0x04000000 and then 0x03000000 leaves no flag set and the text still "IR3".
    m_isIR = m_isIR2 = m_isIR3 = false;
    switch (code >> 24) {
    case KIND_IR: m_isIR = true; m_ctrlTypeStr = "IR"; break;
    case KIND_IR2: m_isIR2 = true; m_ctrlTypeStr = "IR2"; break;
    case KIND_IR3: m_isIR3 = true; m_ctrlTypeStr = "IR3"; break;
    default: break;
    }
}

}  // namespace plugins
