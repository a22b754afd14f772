#pragma once
// New virtual drives on a Gen8 controller: on new drive groups built of the
// drives a request lists (one group, or several at once, each with its
// dedicated spares), or in a free space of an existing drive group. Every
// request is checked in full and its records built before anything is sent,
// so a refusal leaves the controller's configuration as it was; the whole
// addition then goes to the controller in one call.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {

class VirtualDrivesCreateGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDrivesCreateGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VirtualDrivesCreateGen8Plugin() override;

    Status createGen8VirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);

    // The share of a virtual drive of `size` blocks that each drive of a
    // span holds, at the mapped RAID level (0, 1, 5, 6, 17, 23).
    static void processSizeForRaidLevel(std::uint64_t& size, std::uint8_t raidLevel, std::uint16_t drivesPerSpan);
    // At least one full stripe row: the size in KB against the stripe
    // times the data drives of the level.
    static bool isGreaterThanMinVdSize(std::uint64_t sizeInKB, std::uint16_t driveCount, std::uint8_t raidLevel,
                                       std::uint16_t stripeSizeInKB, std::uint8_t spanDepth);
};

class VirtualDrivesCreateGen8PluginProxy : public PluginProxy<VirtualDrivesCreateGen8Plugin> {
public:
    explicit VirtualDrivesCreateGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
