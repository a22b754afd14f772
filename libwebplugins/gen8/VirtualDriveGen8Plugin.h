#pragma once
// The virtual drives of a Gen8 controller: the list (native or foreign),
// one drive with its layout, size, state, policies, schedules, health and
// member drives, the drive's name and cache policies changed, its member
// drives in the Gen8 drive JSON, and the drives of one drive group. Every
// drive answer is built by fillVirtualDriveResponse, so a list entry and
// the single-drive answer always agree.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

namespace gen8 {

// A drive group as the virtual-drive answers number it: keyed by the array
// of the first span of its first logical drive, holding the arrays of that
// drive's spans (at most 32).
typedef std::map<std::uint16_t, std::vector<std::uint16_t>> DriveGroupMap;

// The texts of a logical drive's codes. The two RAID-level texts read the
// QX8_LD_PARAMETERS record; on one span an unknown primary level throws
// utils::PluginException.
std::string getLDRaidLevel(const void* parameters);
std::string getLdDisplayRaidLevel(const void* parameters);
std::string getLDState(std::uint8_t state);
std::uint8_t getReadPolicy(std::uint8_t cachePolicy);
std::string getReadPolicyStr(std::uint8_t readPolicy);
std::uint8_t getWritePolicy(std::uint8_t cachePolicy);
std::string getWritePolicyStr(std::uint8_t writePolicy);
std::string getAccessPolicyStr(std::uint8_t accessPolicy);
std::string getPowerSavingPolicy(std::uint8_t policy);
std::string getDiskCachePolicyStr(std::uint8_t policy);

}  // namespace gen8

class VirtualDriveGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDriveGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VirtualDriveGen8Plugin() override;

    Status getVirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);
    Status getVirtualDriveInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status setVirtualDriveProperties(const RestParams& params, const json::Object& request, json::Object& response);
    Status getVirtualDrivesPDsList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupVirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);

    // The drive of target id vdId as properties, modifiable properties (not
    // for a foreign drive) and uris: 0 when found, 1 when the configuration
    // holds no such drive, all ones when it holds neither an array nor a
    // logical drive. A failed read throws utils::InputException.
    std::uint32_t fillVirtualDriveResponse(json::Object& properties, json::Object& modifiable, json::Object& uris,
                                           _COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block,
                                           bool foreign, std::uint32_t vdId, const std::string& driveUri,
                                           gen8::DriveGroupMap driveGroups) const;
};

class VirtualDriveGen8PluginProxy : public PluginProxy<VirtualDriveGen8Plugin> {
public:
    explicit VirtualDriveGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
