#pragma once
// The SAS phys, connectors and PCIe lanes of a Gen8 controller, with what
// is attached to each, and the link- and lane-speed changes.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

// A SAS phy or a PCIe lane, as the handlers they share see it.
struct Gen8LinkKind;

class PhyConnectorsGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhyConnectorsGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~PhyConnectorsGen8Plugin() override;

#define ZALTRA_PHY8_HANDLER(name) \
    Status name(const RestParams& params, const json::Object& request, json::Object& response);
    ZALTRA_PHY8_HANDLER(getControllerConnectors)
    ZALTRA_PHY8_HANDLER(getControllerConnectorInfo)
    ZALTRA_PHY8_HANDLER(getControllerConnectorSpecificPhys)
    // The routes of a phy and of a lane: one handler per role, over the
    // row of the element's kind.
    template <const Gen8LinkKind& Kind>
    ZALTRA_PHY8_HANDLER(linkList)
    template <const Gen8LinkKind& Kind>
    ZALTRA_PHY8_HANDLER(oneLink)
    template <const Gen8LinkKind& Kind>
    ZALTRA_PHY8_HANDLER(linkOperations)
    template <const Gen8LinkKind& Kind>
    ZALTRA_PHY8_HANDLER(speedDescriptor)
    template <const Gen8LinkKind& Kind>
    ZALTRA_PHY8_HANDLER(changeSpeed)
#undef ZALTRA_PHY8_HANDLER
};

class PhyConnectorsGen8PluginProxy : public PluginProxy<PhyConnectorsGen8Plugin> {
public:
    explicit PhyConnectorsGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
