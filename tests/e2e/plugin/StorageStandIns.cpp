// A plugin library for the end-to-end tests: routes that only the tests
// use. It has the server write a report file and offer it for download,
// runs the controller's VPD report (which no route of the server reaches)
// through the handler contract, and asks a Gen8 controller's information
// in-process as the controller list does, with a status put in first.

#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

std::string param(const RestParams& params, const char* name)
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

class StorageStandIns : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    // A Gen8 controller's information asked in-process as the controller
    // list asks it, with the controller's status put in the response first.
    Status gen8WithStatusHint(const RestParams& params, const json::Object&, json::Object& response)
    {
        json::Object answer;
        answer["status"] = param(params, "{hint}");
        const http::RestApi route(http::RestApi::GET,
                                  "/1.0/servers/0/qx/controllers/gen8/" + param(params, "{controller_id}"), true);
        const Status status = static_cast<Status>(executePluginWithResponse(&route, json::Object(), answer));
        response = answer;
        return status;
    }

    // The controller's VPD report, which no route of the server reaches,
    // run through the handler contract.
    Status vpdReport(const RestParams& params, const json::Object& request, json::Object& response)
    {
        ControllerOperationsPlugin operations(getHTTPCommand(), nullptr);
        return operations.postControllerVPDReport(params, request, response);
    }

    Status writeReport(const RestParams& params, const json::Object& request, json::Object& response)
    {
        const json::String& text = request["text"];
        // The path reaches the server lower-cased; a name with capitals
        // comes in the body.
        const std::string name =
            request.Has("name") ? static_cast<const json::String&>(request["name"]).Value() : param(params, "{name}");
        response["offered"] = downloads::writeOffered(name, text.Value());
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

namespace {

using namespace routes;
const Route<StorageStandIns> STAND_IN_ROUTES[] = {
    {PUT, "/1.0/e2e/reports/{name}", NO_SESSION, PLUGIN_HANDLER(StorageStandIns, writeReport)},
    {POST, "/1.0/e2e/vpd/servers/{server_id}/controllers/{controller_id}", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(StorageStandIns, vpdReport)},
    {GET, "/1.0/e2e/gen8/{controller_id}/status/{hint}", SESSION, PLUGIN_HANDLER(StorageStandIns, gen8WithStatusHint)},
};

}  // namespace

class StorageStandInsProxy : public PluginProxy<StorageStandIns> {
public:
    explicit StorageStandInsProxy(const launcher::PluginManager* manager) : PluginProxy(manager, STAND_IN_ROUTES) {}
    std::string getPluginName() const override { return "StorageStandIns"; }
};

static PluginRegistration<StorageStandInsProxy> standInsRegistration;

}  // namespace plugins
