#pragma once
// The server-wide controller routes: the list of the host's controllers of
// both generations, built from the front door's answer for each, and the
// table of the older generation's SAS addresses, the one way other plugins
// name such a controller in file names and texts. The server report, its
// diagnostic counterpart and the older generation's schema corpus are
// here too.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllersPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllersPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllersPlugin() override;

    Status getControllerList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerListSasAddress(const RestParams& params, const json::Object& request, json::Object& response);
    // The server diagnostic route names no server and refuses; the server
    // report's descriptor and the report itself; the older generation's
    // schema corpus.
    Status getServerDiagReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getServerReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postServerReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getServerCorpus(const RestParams& params, const json::Object& request, json::Object& response);
};

class ControllersPluginProxy : public PluginProxy<ControllersPlugin> {
public:
    explicit ControllersPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
