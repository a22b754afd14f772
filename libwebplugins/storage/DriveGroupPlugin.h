#pragma once
// One drive group of an older-generation controller at a time: its
// properties, drives, virtual drives, dedicated spares and free spaces,
// and the free spaces of the whole controller. Drive groups are the
// entries of the array scan (DriveGroupHelper), numbered in its order.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerAccess;

class DriveGroupPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    DriveGroupPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~DriveGroupPlugin() override;

    // The older API's three routes answer an empty object.
    Status getDriveGroupInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupPDInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupLDInfo(const RestParams& params, const json::Object& request, json::Object& response);

    Status getDriveGroupData(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupPhysicalDevices(const RestParams& params, const json::Object& request,
                                        json::Object& response);
    Status getDriveGroupVirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupSpares(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupFreeSpaces(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupFreeSpaceData(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDGConfigurationService(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerFreeSpaces(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerFreeSpaceData(const RestParams& params, const json::Object& request, json::Object& response);

    // Value texts of the drive group's numbers.
    static std::string getPIType(unsigned short type);
    static std::string getDiskCachePolicy(unsigned short policy);
    static std::string getEmulationType(unsigned short emulation);
    // Value texts of a physical drive's record; a code without a text
    // gives the empty text unless a fallback is named.
    static std::string getDeviceType(const _QX_PD_INFO& info);
    static std::string getInterfaceType(const _QX_PD_INFO& info);  // NVMe and past FC: none
    static std::string getMediaType(const _QX_PD_INFO& info);      // fallback "UNKNOWN"
    static std::string getPDState(const _QX_PD_INFO& info);
    static std::string getPDPowerState(const _QX_PD_INFO& info);
    static bool isPDShileded(const _QX_PD_INFO& info);
    static std::string getPIType(const _QX_PD_INFO& info);  // fallback "NONE"
    static std::string getLinkSpeed(unsigned short code);   // fallback "UNKNOWN"
    static std::string getLaneWidth(unsigned char width);
    // "enclosureLocation", "connector" and "connectionStatus" of a drive
    // from its connector list; the enclosure type is "" for a directly
    // attached drive.
    static json::Object getEnclosureLocation(const _QX_PD_INFO& drive, const _QX_SAS_CONNECTORS& connectors,
                                             const std::string& enclosureType);
    // The kind text of the library serving the controller ("QX", "IT",
    // "IR2", "IR3", "SWR"); false, with kind unchanged, when the command
    // layer does not answer.
    bool getControllerTypeStr(std::uint32_t controllerId, std::string& kind, const std::string& serverId) const;

private:
    // One drive of a drive group as its physical-device answer shows it;
    // throws (code 1) when the drive record cannot be read.
    json::Object describeGroupDrive(ControllerAccess& access, std::uint16_t deviceId);
};

class DriveGroupPluginProxy : public PluginProxy<DriveGroupPlugin> {
public:
    explicit DriveGroupPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
