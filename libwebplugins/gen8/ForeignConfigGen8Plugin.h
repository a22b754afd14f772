#pragma once
// The foreign configuration of a Gen8 controller: the scan of its foreign
// and locked drives with what can be imported and what cannot, and the
// two writes that act on every foreign configuration the controller
// holds: clear and import.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ForeignConfigGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ForeignConfigGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ForeignConfigGen8Plugin() override;

    Status scanForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    Status clearForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    Status importForeignConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
};

class ForeignConfigGen8PluginProxy : public PluginProxy<ForeignConfigGen8Plugin> {
public:
    explicit ForeignConfigGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
