#pragma once
// The health of an older-generation RAID controller and of its elements
// (the whole host, a controller, a physical drive, an enclosure, the energy
// pack): a state and, when asked, the reasons with their texts and the
// operations that may help, taken from the health texts file, which is
// parsed again only when it changed. Clients ask the route, and the answers
// that carry a "health" member ask it in process.
//
// Every URI this plugin builds or requests comes from the path's server
// and controller ids and the element id it checked, under the configured
// prefix; the request's "uri" is never requested.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

namespace olderhealth {

// The text of a failed NVMe device's reason index ("Unknown Error" past
// the table).
std::string nvmeFailureReason(unsigned index);

// An energy pack's judgement from its pack type and firmware status word:
// 0 nothing to say (no "state"), 1 optimal, 2 needs attention, 3 critical.
int judgeEnergyPackStatus(unsigned packType, std::uint32_t fwStatus);

// A finding's class for a virtual drive's cache on an installation of OEM
// type 3: 0 no write-back at all, 1 write-back in effect, 2 configured
// write-back that the controller has fallen back from.
int cacheClass(std::uint8_t defaultPolicy, std::uint8_t currentPolicy);

struct Context;

}  // namespace olderhealth

class HealthStatusPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    HealthStatusPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~HealthStatusPlugin() override;

    // POST /1.0/servers/{server_id}/controllers/gen7/{controller_id}/health
    Status getHealth(const RestParams& params, const json::Object& request, json::Object& response);
};

class HealthStatusPluginProxy : public PluginProxy<HealthStatusPlugin> {
public:
    explicit HealthStatusPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
