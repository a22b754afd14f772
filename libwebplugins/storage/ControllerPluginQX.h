#pragma once
// The plugin of the older generation's RAID controllers (kind "QX"): the
// controller information and diagnostics, and the controller's
// configuration service, clock, cacheable logical drives, firmware flash
// and property update. The front door (ControllerPlugin) forwards a QX
// controller's generic routes here.
//
// Besides its handlers the plugin classifies the controller from its
// information record (software RAID, the sub-kind answered as "subType")
// and reads serial-number texts out of a vital-product-data area.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/storage/EnergyPack.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerAccess;
class DriveRecords;

// The controller's energy-pack routes are EnergyPack's handlers.
class ControllerPluginQX : public BasePlugin, public EnergyPack {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerPluginQX(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ControllerPluginQX() override;

    Status getControllerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    // Served by the configuration-service and controller-operation work,
    // and by the diagnostics dump; until then they answer 404.
    Status getConfigurationService(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerTime(const RestParams& params, const json::Object& request, json::Object& response);
    Status setControllerTime(const RestParams& params, const json::Object& request, json::Object& response);
    Status getControllerDiagInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getManageCacheInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status enableCaching(const RestParams& params, const json::Object& request, json::Object& response);
    Status postFirmwareFlash(const RestParams& params, const json::Object& request, json::Object& response);
    Status updateControllerProp(const RestParams& params, const json::Object& request, json::Object& response);

    // True when the record's product name is exactly one of the
    // software-RAID products.
    static bool isSWRController(const _QX_CTRL_INFO& info);
    // The sub-kind: "NQX", "RPT", "QX", "SWR" or "iQX", by the first rule
    // that holds.
    static std::string controllerSubKind(const _QX_CTRL_INFO& info);
    void setCtrlType(const _QX_CTRL_INFO& info) { m_ctrlType = controllerSubKind(info); }
    const std::string& ctrlType() const { return m_ctrlType; }

    // Parses a 256-byte vital-product-data area in mode 0 (the fixed
    // layout, "V2" and "V3" values collected), 1 or 2 (the generic walk,
    // "S1" and "S2" values collected) and appends the texts found to
    // serials. Answers false when the area was read to its end, true when
    // it cannot be parsed (texts found before the fault stay); any other
    // mode does nothing and answers false. The flag is neither read nor
    // written.
    static bool getFormattedData(const unsigned char* area, int mode, bool* flag, json::Array& serials);
    // Walks the keyword fields of one large resource of `length` bytes.
    static void VpdParseResTag(std::uint16_t length, const unsigned char* data, json::Array& serials);
    // Copies count bytes and ends the copy with a zero byte.
    static void VpdParseStrCpy(unsigned char* destination, const unsigned char* source, std::uint16_t count);

    // The area's size, and the room for one keyword value.
    static const std::size_t VPD_AREA_SIZE = 256;
    static const std::size_t VPD_VALUE_ROOM = 260;

    // The drives' capacity in total, used and free, the SSD cache's size
    // and the foreign and unconfigured drive counts, as members "storage",
    // "foreignPDCount" and "unconfiguredPhysicalDiskCount" of target.
    // Answers 0, or the drive list's status with target untouched; a drive
    // whose information cannot be read is left out.
    static int getConfigurationInfo(json::Object& target, const _COMMAND_HELPER_INFO* table, std::string uri,
                                    std::uint32_t controllerId, const char* server, const char* session);
    // The same from the drive records an answer has read so far.
    static int getConfigurationInfo(json::Object& target, DriveRecords& drives);
    // The same with the controller's information record read already.
    static int getConfigurationInfo(json::Object& target, DriveRecords& drives, const _QX_CTRL_INFO& info);

    // The capacity of every drive of the controller, and of its online
    // drives only, as a value and unit name for display, added up from the
    // drive routes below controllerUri (a URI with the configured prefix in
    // front). Answers the drive list's status; total and unit are written
    // only when it is 200. A drive that cannot be read, or whose answer
    // lacks its size (or, online only, its firmware state), is left out.
    int getTotalStorageInfo(double& total, std::string& unit, std::string controllerUri) const;
    int getConfigStorageInfo(double& total, std::string& unit, std::string controllerUri) const;

    // The controller's configuration limits into target; the behaviour
    // mode (5 EPD, 6 EPD pass-through, 255 none known) decides the JBOD
    // and EPD limits. Members already in target keep their places.
    static void populateMaxLimit(json::Object& target, std::uint8_t behaviorMode, const _QX_CTRL_INFO& info);

    // A packed manufacturing date as "20yy-mm-ddT00:00:00Z" (day in bits 0
    // to 4, month in 5 to 8, the year past 2000 in 9 to 15).
    static std::string packedDate(std::uint16_t packed);
    // The oldest version a firmware download may go back to, "major.minor".
    static std::string minimumDownloadVersion(std::uint32_t encoded);
    // The cluster id's 16 bytes as text: two hexadecimal digits a byte,
    // nothing for a byte of 0xFF.
    static std::string clusterIdText(const unsigned char* id);
    // One backup image component: id, version, date and time, an empty
    // description and whether a reset is needed; every member is set, so one
    // object serves a whole list.
    static void fillImageComponetItem(std::string& id, const _QX_FLASH_COMP_INFO& entry, json::Object& item,
                                      bool resetRequired);
    // The names of the certificate algorithms' bit codes; "Unknown" for any other code.
    static std::string getAsymmetricAlgorithmName(std::uint8_t code);
    static std::string getHashAlgorithmName(std::uint8_t code);

private:
    // The sections of the information answer after its header, in the
    // answer's order. Each reads what it shows; the personality answers
    // the behaviour mode read (-1 without one) for the counts that follow.
    void writeSerialsAndDates(ControllerAccess& access, const _QX_CTRL_INFO& info, json::Object& properties);
    int writePersonalityAndProfile(ControllerAccess& access, const _QX_CTRL_INFO& info, json::Object& properties);
    // oem: the controller's PCI OEM record as this answer read it, or
    // nullptr when it could not be read.
    void writePciAndInterfaces(ControllerAccess& access, const _QX_CTRL_INFO& info, const unsigned char* oem,
                               json::Object& properties);
    // False when the virtual-drive list or the drive-group count could not
    // be read, which ends the answer (500, its status written).
    bool writeDeviceCounts(ControllerAccess& access, DriveRecords& drives, const _QX_CTRL_INFO& info, int behaviorMode,
                           json::Object& properties, Status& ended);
    // The enclosures and backplanes of the controller whose information
    // record the answer read; a failed read ends the count early with its
    // status.
    int getEnclosureAndBackplaneCount(ControllerAccess& access, DriveRecords& drives, const _QX_CTRL_INFO& info,
                                      std::uint16_t& enclosures, std::uint16_t& backplanes);
    // Adds the disks listed in the enclosure to count; answers the list read's status.
    static int getPhysicalDeviceCountinEnclosure(DriveRecords& drives, std::uint16_t enclosure, std::uint32_t& count);
    // The drive groups by state; answers the configuration read's status.
    static int getControllersDriveGroupCount(ControllerAccess& access, DriveRecords& drives, double& total,
                                             double& optimal, double& degraded, double& offline);
    // The limits, the hardware, sizes and adapter status, and, when asked
    // for with a query, the temperatures.
    void writeHardwareAndStatus(ControllerAccess& access, DriveRecords& drives, const _QX_CTRL_INFO& info,
                                int behaviorMode, bool temperatures, json::Object& properties);
    // False when the snapshot-dump read failed, which ends the answer (500,
    // its status written).
    // The image components, the boot region and the driver version; false
    // (with `ended` set) when the controller properties cannot be read.
    bool writeImageComponents(ControllerAccess& access, const _QX_CTRL_INFO& info, _QX_CTRL_PROP& controllerProperties,
                              json::Object& properties, Status& ended);
    static void writeSettingsAndPowerSaving(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults,
                                            json::Object& properties);
    void writeBootAndSchedules(ControllerAccess& access, const _QX_CTRL_INFO& info,
                               const _QX_CTRL_PROP& controllerProperties, json::Object& properties);
    static void writeLinks(const std::string& serverId, const std::string& controllerText, bool softwareRaid,
                           json::Object& uriList);
    // The VPD regions that could be read and parsed, each with the serial
    // texts of those before it.
    json::Array readVpdRegions(ControllerAccess& access, const _QX_CTRL_INFO& info);
    void writeDiagInterfaces(ControllerAccess& access, const _QX_CTRL_INFO& info, json::Object& dumped);
    void writeDiagComponentsAndCounts(ControllerAccess& access, const _QX_CTRL_INFO& info, json::Object& dumped);
    static void writeDiagCapabilities(const _QX_CTRL_INFO& info, json::Object& dumped);
    static void writeDiagProperties(const _QX_CTRL_INFO& info, json::Object& dumped);
    void writeDiagLimitsAndFeatures(ControllerAccess& access, const _QX_CTRL_INFO& info, json::Object& dumped);
    bool writeSupportAndSecurity(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                 const _QX_MFC_DEFAULTS& defaults, json::Object& properties, Status& ended);

    // The short answer of "volatile=1": the controller's clock and
    // temperatures.
    Status answerTimeAndTemperature(const _QX_CTRL_INFO& info, _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                    const std::string& serverId, const std::string& session, json::Object& response);

    std::string m_ctrlType;
};

class ControllerPluginQXProxy : public PluginProxy<ControllerPluginQX> {
public:
    explicit ControllerPluginQXProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
