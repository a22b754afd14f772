#pragma once
// The plugin of one older-generation physical drive: its information,
// support figures and report, the drive lists of a controller and of a
// drive group, and the methods every drive answer is built from (the drive JSON, the decoders of the drive record,
// identity, temperature and SMART). Other plugins read a drive's JSON through the single-drive route in-process rather
// than through these methods.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/storage/DriveOperations.h"

namespace plugins {

// The drive's operations are DriveOperations' handlers.
class PhysicalDiskPlugin : public BasePlugin, public DriveOperations {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhysicalDiskPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getPhysicalDiskInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPhysicalDeviceList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupPhysicalDevices(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPhysicalDiskSupportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPhysicalDiskReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status downloadPhysicalDiskReport(const RestParams& params, const json::Object& request, json::Object& response);

    // The drive's "properties" and "uris". Throws utils::PluginException
    // (code 1) when the controller or drive record cannot be read, or the
    // uncached record of an SSD with a wear gauge.
    void fillPhysicalDeviceResponse(json::Object& properties, json::Object& links, const std::string& uriPrefix,
                                    const std::string& driveUri, _COMMAND_HELPER_INFO& table,
                                    std::uint32_t controllerId, std::uint16_t deviceId, const std::string& serverId,
                                    const std::string& session, std::uint8_t internalCall,
                                    std::uint8_t volatileValue) const;

    // The kind text of the library serving the controller ("QX", "IT",
    // "IR2", "IR3", "SWR" or ""); false, kind unchanged, when it cannot be
    // told.
    bool getControllerTypeStr(std::uint32_t controllerId, std::string& kind, const std::string& serverId,
                              const std::string& session) const;
    // True for a software-RAID product name; false also when the
    // controller information cannot be read.
    bool isSWRController(std::uint32_t controllerId, const std::string& serverId, const std::string& session) const;

    // Decoders of the drive record; a code no row names gives the default.
    static std::string getPDState(const _QX_PD_INFO& info);
    static std::string getMediaType(const _QX_PD_INFO& info);
    static std::string getInterfaceType(const _QX_PD_INFO& info);
    static std::string getDeviceType(const _QX_PD_INFO& info);
    static std::string getLinkSpeed(unsigned short code);
    static std::string getLaneWidth(unsigned char code);
    static std::string getPIType(const _QX_PD_INFO& info);
    static std::string getPDPowerState(const _QX_PD_INFO& info);
    static bool isPDShileded(const _QX_PD_INFO& info);
    static std::string getPDExposedBehavior(const _QX_PD_INFO& info, unsigned int autoConfigOption);
    // The DDF type word's interface code and flags, and the reference
    // word's device id and sequence number, each as a number.
    static void getPDDDFType(json::Object& out, _QX_PD_DDF_TYPE type);
    static void getPDRefInformation(json::Object& out, _QX_PD_REF ref);

    // The drive's self-encryption flags, and its bad-block-management
    // error counter.
    static void getPDSecurityInfo(json::Object& out, const _QX_PD_INFO& info);
    static void getPDBbmError(json::Object& out, const _QX_PD_INFO& info);
    // The operations the firmware allows, 0 or 1 each: every one 0 unless
    // the request's session has full access, none without a session.
    void getPDAllowedOps(json::Object& out, const _QX_PD_ALLOWED_OPS& ops) const;
    // The drive's health verdict with its error entries from the health
    // specification; 200, or 400 or 500 when the entries cannot be made.
    static Status getPDHealthJson(const _QX_PD_INFO& info, json::Object& out, std::string uri);
    // The drive's property bits as numbers; "nCQ" only when ncq is 1.
    static void getPDProperties(json::Object& out, const _QX_PD_INFO& info, unsigned short ncq);
    static void getTimeStamp(json::Object& out, const _QX_TIME_STAMP& stamp);

    // Where a drive sits. getEnclosureInfo writes out["enclosure"]
    // ["properties"] and answers 0, or -1 with nothing written;
    // getEnclosureLocation writes "connector", "connectionStatus" and
    // "enclosureLocation" and never fails.
    int getEnclosureInfo(json::Object& out, std::uint32_t controllerId, std::uint16_t enclosureId,
                         const std::string& serverId, const std::string& session, _COMMAND_HELPER_INFO& table,
                         const _QX_PD_INFO& drive) const;
    void getEnclosureLocation(json::Object& out, const _QX_PD_INFO& drive, const _QX_SAS_CONNECTORS& connectors,
                              const _QX_CTRL_INFO& controller, const std::string& serverId, const std::string& session,
                              std::uint32_t controllerId, _COMMAND_HELPER_INFO& table) const;
    // The connector name of one path of the drive, with its phy or lane
    // count; empty when it cannot be told.
    static std::string getPhyCountAndName(_COMMAND_HELPER_INFO& table, std::uint8_t port, const std::string& serverId,
                                          const std::string& session, std::uint32_t controllerId,
                                          const _QX_CTRL_INFO& controller, const _QX_PD_INFO& drive, bool multipath);
    // The two numbers of a name such as "Port 0-3"; 0 when it holds
    // exactly two different ones, else 1 with both -1.
    static int splitConnectorName(const std::string& name, int& first, int& second);
    // "a & b" with the lower name first; one name alone when the other is
    // empty.
    static std::string sortConnectorName(const std::string& a, const std::string& b);
    static std::string getEnclosureType(unsigned short code);
    static std::string getEnclosureSubTye(unsigned char code);
    // "vendorId" and "enclosureModel" of an enclosure device from its
    // standard INQUIRY data (at least 32 bytes).
    static void getEnclosureData(json::Object& out, const unsigned char* inquiry);
    // The name of a connector by its index: "Internal" for 0xFFFF,
    // "Unknown" for an index the list does not hold.
    static std::string getPartnerConnectorIndex(const _QX_SAS_CONNECTORS& connectors, unsigned index);

    // "productID", "productRevLevel", "vendorId" and "info" of a device;
    // enclosureType 3 is a backplane, 255 a drive.
    static void getPDInquiryData(std::uint32_t controllerId, const std::string& serverId, const std::string& session,
                                 _COMMAND_HELPER_INFO& table, json::Object& out, const _QX_PD_INFO& info,
                                 std::uint8_t enclosureType);
    // out["serialNumber"]: the unit serial number page, "N/A" without one.
    static void getSerialNumber(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t deviceId,
                                std::uint16_t interfaceCode, json::Object& out, const std::string& serverId,
                                const std::string& session);
    // The temperature the drive reports now (uncached); 0 when it cannot
    // be read.
    static std::uint8_t getPDTemperature(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                         std::uint16_t deviceId, const std::string& serverId,
                                         const std::string& session);
    // out["smart"] on 200; out["status"] and 500 when the record cannot be
    // read.
    Status getPdSMARTInfo(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t deviceId,
                          json::Object& out, const std::string& serverId, const std::string& session) const;
    // out["smart"] from a SMART record that was read; the drive-group
    // answer shows a drive's SMART summary the same way.
    static void getSmartSummary(json::Object& out, const unsigned char (&smart)[records::qx_pd_smart::SIZE]);
    // out["smart"] from the SSD information record of controllers without
    // DCMD frames; out["status"] and 500 when it cannot be read.
    Status getWHSSDInfo(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t deviceId,
                        json::Object& out, const std::string& serverId, const std::string& session) const;

private:
    // The serial number of an enclosure device, read once per request: a
    // list's drives share a few enclosures.
    std::string enclosureSerial(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t deviceId,
                                std::uint16_t interfaceCode, const std::string& serverId,
                                const std::string& session) const;
    mutable std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> m_enclosureSerials;
};

class PhysicalDiskPluginProxy : public PluginProxy<PhysicalDiskPlugin> {
public:
    explicit PhysicalDiskPluginProxy(const launcher::PluginManager* manager);
    std::string getPluginName() const override { return "PhysicalDiskPlugin"; }
};

}  // namespace plugins
