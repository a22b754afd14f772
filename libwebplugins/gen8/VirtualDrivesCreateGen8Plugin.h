#pragma once
// New virtual drives on a Gen8 controller: on new drive groups built of the
// drives a request lists (one group, or several at once, each with its
// dedicated spares), or in a free space of an existing drive group. Every
// request is checked in full and its records built before anything is sent,
// so a refusal leaves the controller's configuration as it was; the whole
// addition then goes to the controller in one call.

#include <cstdint>
#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {
namespace gen8 {
class ControllerAccess8;
}

class VirtualDrivesCreateGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDrivesCreateGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VirtualDrivesCreateGen8Plugin() override;

    Status createGen8VirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);
    // A request of a number of groups of so many drives of one class of
    // the controller's configuration service, each with one virtual drive
    // and, when asked, a dedicated spare: built as a full request and
    // created by it.
    Status invokeSimpleConfigAddRequest(const RestParams& params, gen8::ControllerAccess8& access,
                                        const json::Object& request, json::Object& response);

    // The full request of a simple one: `groups` one-span groups of
    // `perGroup` drives each, taken in the listed order, each with one
    // virtual drive of the size asked for and the service's default
    // settings, and when asked a dedicated spare; the spares, the largest
    // drives, are chosen first. An InputException when the drives run out.
    static json::Object formAdvanceVdCreateRequest(const json::Object& level, const json::Object& settings,
                                                   std::vector<json::Object> drives, unsigned groups,
                                                   unsigned perGroup, const json::Object& size, bool spares);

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
