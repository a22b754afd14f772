#pragma once
// The SAS phys, connectors and PCIe lanes of a Gen8 controller, with what
// is attached to each, and the link- and lane-speed changes.

#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {

class PhyConnectorsGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhyConnectorsGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~PhyConnectorsGen8Plugin() override;

#define ZALTRA_PHY8_HANDLER(name) \
    Status name(const RestParams& params, const json::Object& request, json::Object& response);
    ZALTRA_PHY8_HANDLER(getControllerPhyLinkSpeed)
    ZALTRA_PHY8_HANDLER(setControllerPhyLinkSpeed)
    ZALTRA_PHY8_HANDLER(getControllerPhys)
    ZALTRA_PHY8_HANDLER(getControllerPhyInfo)
    ZALTRA_PHY8_HANDLER(getControllerConnectors)
    ZALTRA_PHY8_HANDLER(getControllerConnectorInfo)
    ZALTRA_PHY8_HANDLER(getControllerConnectorSpecificPhys)
    ZALTRA_PHY8_HANDLER(getControllerSpecificPhyOperations)
    ZALTRA_PHY8_HANDLER(getControllerLanes)
    ZALTRA_PHY8_HANDLER(getControllerLane)
    ZALTRA_PHY8_HANDLER(getControllerLaneOperation)
    ZALTRA_PHY8_HANDLER(setControllerLaneOperation)
    ZALTRA_PHY8_HANDLER(getControllerSpecificLaneOperations)
#undef ZALTRA_PHY8_HANDLER
};

class PhyConnectorsGen8PluginProxy : public PluginProxy<PhyConnectorsGen8Plugin> {
public:
    explicit PhyConnectorsGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
