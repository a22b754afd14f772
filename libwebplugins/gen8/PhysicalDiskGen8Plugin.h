#pragma once
// The physical drives of a Gen8 controller: the drive list, one drive in
// full or its fast-changing values, and the drive routes whose handlers
// come with later work. Every drive answer is the one element built by
// fillPhysicalDeviceResponse, so a list entry and the single-drive answer
// always agree.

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

// The texts of the Gen8 drive codes; the empty text for a code not listed.
std::string getDeviceType(std::uint8_t type);
std::string getMediaType(std::uint8_t media);
std::string getInterfaceType(const void* staticInfo);
std::string getLinkSpeed(std::uint8_t code);
std::string getPDPowerState(std::uint8_t state);
std::string getPDExposedBehavior(std::uint16_t stateWord);
void getNVMEDataTransferMode(std::string& text, std::uint8_t mode);
// The state shown to the user, from the state word, the first allocation
// unit's state and the drive's global and dedicated spare flags.
std::string getUpliftedPDStateText(std::uint16_t stateWord, std::uint16_t firstUnitState, bool globalSpare,
                                   bool dedicatedSpare);
std::string getPIType(std::uint8_t type);
std::string getLUNState(std::uint16_t state);
std::string getEnclosureType(std::uint8_t type);
std::string getEnclosureLocation(std::uint8_t proximity);
// Days of life left from the power-on hours and the life left in percent,
// at most 7300.
std::uint32_t calculateRemainingDays(std::uint32_t hours, std::uint8_t lifeLeft);

// The id a drive's logical unit answers by in ".../luns/{id}", from its
// allocation-unit record and its position in the drive's array: the
// logical unit number of the single-level peripheral (bus 0) and flat
// forms, a namespace's id, and for any other form 65536 plus its position
// (a number neither form reaches, so no two units share a URI). No logical
// unit number and no namespace: NO_UNIT_ID.
const std::uint64_t NO_UNIT_ID = ~std::uint64_t(0);
std::uint64_t logicalUnitId(const void* unit, std::uint32_t position);

// The "volatile" value of a request without a query: no temperature.
const std::uint8_t NO_QUERY = 255;

}  // namespace gen8

class PhysicalDiskGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhysicalDiskGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~PhysicalDiskGen8Plugin() override;

#define ZALTRA_PD8_HANDLER(name) Status name(const RestParams& params, const json::Object& request, json::Object& response);
    ZALTRA_PD8_HANDLER(getPhysicalDeviceList)
    ZALTRA_PD8_HANDLER(getPhysicalDiskInfo)
    ZALTRA_PD8_HANDLER(getPhysicalDrivesInDG)
    ZALTRA_PD8_HANDLER(getPhysicalDiskOperations)
    ZALTRA_PD8_HANDLER(getPhysicalDiskRebuildOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskRebuildOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskCopyBackOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskCopyBackOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskStateChangeOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskStateChangeOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskClearOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskClearOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskLocateOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskLocateOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskRemovalOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskRemovalOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskSpareOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskSpareOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskEraseOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskEraseOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskSecurityOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskSecurityOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskInitOp)
    ZALTRA_PD8_HANDLER(postPhysicalDiskInitOp)
    ZALTRA_PD8_HANDLER(getPhysicalDiskMarkMissingOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskMarkMissingOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskReplaceMissingOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskReplaceMissingOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskReport)
    ZALTRA_PD8_HANDLER(downloadPhysicalDiskReport)
    ZALTRA_PD8_HANDLER(getPhysicalDiskPatrolReadOperation)
    ZALTRA_PD8_HANDLER(getLunListForPD)
    ZALTRA_PD8_HANDLER(getLunInfoForPD)
    ZALTRA_PD8_HANDLER(getPhysicalDiskReprovisionOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskReprovisionOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskSanitizeOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskSanitizeOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskProtectedArrays)
    ZALTRA_PD8_HANDLER(getPhysicalDiskReprovisionWithPSIDOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskReprovisionWIthPSIDOperation)
    ZALTRA_PD8_HANDLER(getPhysicalDiskNVMeReconfigOperation)
    ZALTRA_PD8_HANDLER(postPhysicalDiskNVMeReconfigOperation)
#undef ZALTRA_PD8_HANDLER

    // The progress of the drive's background operation in progressRecord
    // (a QX8_PD_AU_PROGRESS element) as "percentage" and, when timed, the
    // start, elapsed, left and end times; *available is set when the
    // percentage was written and never cleared.
    static void getGen8PDProgress(json::Object& target, const void* progressRecord, bool* available);
    // "startDateTime" and "elapsedTime", or "estimatedTimeLeft" and
    // "estimatedEndDateTime", of a non-zero number of seconds; duration
    // receives the duration object.
    static void getProgressStartTime(json::Object& target, json::Object& duration, std::uint32_t seconds);
    static void getProgressEstimatedTime(json::Object& target, json::Object& duration, std::uint32_t seconds);
    // target["properties"] of the logical unit lunId (a namespace: its
    // namespace id) from the allocation-unit array, its validity copy and
    // the controller-function map; nothing when no unit matches.
    static void populateLunInfo(std::uint32_t reportWriteCache, std::uint8_t interfaceType, std::uint16_t driveState,
                                std::uint16_t unitBase, json::Object& target, const void* values,
                                const void* validity, const void* functionMap, std::uint64_t lunId);
    // Merges every allocation unit of array into unit (a QX8_PD_AU_INFO).
    static void lunify(void* unit, const void* array);

    // The drive whose persistent id is at byte 4 of request as properties
    // and uris; false when the drive is not to be shown (a device that is
    // neither disk nor tape, not attached to the enclosure asked for, not
    // in the state asked for) or one of its reads failed. A volatile flag of
    // NO_QUERY (a request without a query) leaves out the temperature.
    // mappedTo is the host function whose map holds the drive
    // (drivefit::NO_FUNCTION for none): such a drive is exposed to its host
    // and joins no configuration. selfType, when given, receives the
    // element type the drive's "self" names, as the single drive's answer
    // names it.
    bool fillPhysicalDeviceResponse(json::Object& properties, json::Object& uris, const std::string& uriPrefix,
                                    const std::string& selfUri, const std::string& serverId,
                                    const _COMMAND_HELPER_8_PARAMETERS* request, _COMMAND_HELPER_INFO_8* table,
                                    std::uint8_t internalCall, const std::string& state, std::uint32_t enclosureId,
                                    int volatileFlag, std::uint16_t mappedTo, const char** selfType = nullptr) const;

private:
    // The vendor, revision, product and serial number of each enclosure's
    // SES device as read in this request: the drives of a list that share
    // an enclosure share them, and the device is asked once.
    mutable std::map<std::uint32_t, std::vector<std::string>> m_enclosureIdentities;
};

class PhysicalDiskGen8PluginProxy : public PluginProxy<PhysicalDiskGen8Plugin> {
public:
    explicit PhysicalDiskGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
