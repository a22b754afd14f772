#pragma once
// The virtual drives of an older-generation RAID controller: one drive
// read and changed, its member drives and the drives tied to it by SSD
// caching, the controller's two lists and a drive group's list, and the
// older logical-drive routes (detail, rename, deletion). Every list and
// other plugin that shows a virtual drive gets the same JSON from here.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class LogicalDrivePlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    LogicalDrivePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~LogicalDrivePlugin() override;

    Status getLogicalDriveInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getLogicalDrivePhysicalDevices(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status getLogicalDriveInfoInDetail(const RestParams& params, const json::Object& request, json::Object& response);
    Status setKavrixDriveProperties(const RestParams& params, const json::Object& request, json::Object& response);
    Status deleteLogicalDrive(const RestParams& params, const json::Object& request, json::Object& response);
    Status updateLogicalDriveInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getAssociatedLogicalDriveInfo(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status getLogicalDrives_optimized(const RestParams& params, const json::Object& request, json::Object& response);
    Status getLogicalDrives_ex(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupVirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);

    // Firmware codes of a virtual drive as the JSON shows them.
    static std::string getLDState(std::uint8_t state);
    static std::uint16_t getReadPolicy(std::uint16_t cachePolicy);
    static std::string getReadPolicyStr(std::uint16_t readPolicy);
    static std::uint16_t getWritePolicy(std::uint16_t cachePolicy);
    static std::string getWritePolicyStr(std::uint16_t writePolicy);
    static std::uint16_t getIOPolicy(std::uint16_t cachePolicy);
    static std::string getIOPolicyStr(std::uint16_t ioPolicy);
    static std::string getDiskCachePolicyStr(std::uint16_t policy);
    static std::string getPowerSavingPolicy(std::uint16_t policy);
    static std::string getAccessPolicyStr(std::uint16_t policy);
    static std::string getPIType(std::uint16_t type);
    static std::string getEmulationStr(std::uint16_t emulationDisabled);
    // The RAID level text of one span from its primary level, qualifier
    // and span depth; "IR3" controllers' 1E drives are settled by the caller.
    static std::string raidLevelText(std::uint8_t primary, std::uint8_t qualifier, std::uint8_t spanDepth,
                                     std::uint8_t cacheType);
    // The drive's capacity in 512-byte blocks from its span sizes.
    static std::uint64_t capacityBlocks(const void* ldConfig);
};

class LogicalDrivePluginProxy : public PluginProxy<LogicalDrivePlugin> {
public:
    explicit LogicalDrivePluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
