#pragma once
// The SAS phys, SAS connectors and PCIe lanes of an older-generation
// controller, and the two speed operations on them: a phy's maximum link
// rate and a lane's speed. Every list is made of in-process reads of its
// single-element route, so that both show the same element.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class PhyConnectorsPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhyConnectorsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getControllerPhyLinkSpeed(const RestParams& params, const json::Object& request, json::Object& response);
    Status setControllerPhyLinkSpeed(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerPhys(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerPhyInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerConnectors(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerConnectorInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerConnectorSpecificPhys(const RestParams& params, const json::Object& request,
                                              json::Object& response);
    Status getControllerSpecificPhyOperations(const RestParams& params, const json::Object& request,
                                              json::Object& response);
    Status getControllerLanes(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerLane(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerLaneOperation(const RestParams& params, const json::Object& request, json::Object& response);
    Status setControllerLaneOperation(const RestParams& params, const json::Object& request, json::Object& response);
};

class PhyConnectorsPluginProxy : public PluginProxy<PhyConnectorsPlugin> {
public:
    explicit PhyConnectorsPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
