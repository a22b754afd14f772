#pragma once
// The array scan of an older-generation controller, shared by every
// storage plugin that needs its drive groups: one in-process route builds
// a document of the controller's drive groups (their logical drives,
// spans, member drives, dedicated spares and storage figures) and keeps it
// per server and controller, rebuilding it only when the command layer's
// update counters of the configuration have moved. A second verb of the
// same route drops a server's documents; logout sends it.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class DriveGroupHelper : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    DriveGroupHelper(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~DriveGroupHelper() override;

    Status scanAllArrays(const RestParams& params, const json::Object& request, json::Object& response);
    Status clearCachedArrays(const RestParams& params, const json::Object& request, json::Object& response);

    // The cache, one entry per lower-cased server id and controller: the
    // document and the two counters read before it was built. Each call
    // is atomic with respect to the others.
    static bool isDcmdUpdated(const std::string& serverId, std::uint32_t counter, std::uint32_t controllerId);
    static bool isDcmdUpdatedForForeign(const std::string& serverId, std::uint32_t counter,
                                        std::uint32_t controllerId);
    // A copy of the stored document, or an empty object.
    static json::Object getArrayHelperJson(const std::string& serverId, std::uint32_t controllerId);
    static void setArrayHelperJson(const std::string& serverId, std::uint32_t controllerId,
                                   const json::Object& document, std::uint32_t counter,
                                   std::uint32_t foreignCounter);
    // Drops the document and the configuration counter of the key.
    static void forgetArrayHelperJson(const std::string& serverId, std::uint32_t controllerId);
};

class DriveGroupHelperProxy : public PluginProxy<DriveGroupHelper> {
public:
    explicit DriveGroupHelperProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
