#pragma once
// The foreign configurations of an older-generation controller: drive
// groups, virtual drives and spares found on drives that another
// controller configured. A scan tells what an import of all of them would
// bring; import and clear act on all of them; small routes count them,
// check the import preview and list their spares. The handlers of each
// family live in files of their own, bound from the one route table.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerAccess;

class ForeignConfigPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ForeignConfigPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ForeignConfigPlugin() override;

    // GET .../controllers/gen7/{controller_id}/foreignconfiguration
    Status scanForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../controller/gen7/{controller_id}/foreignconfiguration
    Status getForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    // DELETE and POST .../controllers/gen7/{controller_id}/foreignconfiguration
    Status clearForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    Status importForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    // GET .../controller/gen7/{controller_id}/foreignconfigcount,
    // readconfigafterimport and foreignsparedisks
    Status foreignConfigCount(const RestParams& params, const json::Object& request, json::Object& response);
    Status readConfigAfterImport(const RestParams& params, const json::Object& request, json::Object& response);
    Status foreignSpareDisks(const RestParams& params, const json::Object& request, json::Object& response);

    // The stock opening of every route here: the server (69633, 400), the
    // controller id (69633, 404) and the command table (5054, 500).
    static bool openController(ControllerAccess& access);
};

class ForeignConfigPluginProxy : public PluginProxy<ForeignConfigPlugin> {
public:
    explicit ForeignConfigPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
