#pragma once
// The hot spares of a Gen8 controller: the list, each entry the answer of
// the one-spare route, and one spare with its kind, its locality, the
// arrays a dedicated spare serves and its drive's own answer.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class SparesGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    SparesGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~SparesGen8Plugin() override;

    // Read from the foreign configuration while the controller reports
    // foreign drives, else from its own.
    Status getSparesList(const RestParams& params, const json::Object& request, json::Object& response);
    // Read from the foreign configuration when the query names "foreign"
    // with any value, else from the controller's own.
    Status getSparesInfo(const RestParams& params, const json::Object& request, json::Object& response);
};

class SparesGen8PluginProxy : public PluginProxy<SparesGen8Plugin> {
public:
    explicit SparesGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
