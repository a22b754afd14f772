#pragma once
// The health of one element of a Gen8 controller (the controller, its
// energy pack, an enclosure, a drive group, a physical drive or a virtual
// drive): a state and, when asked, the reasons, with their texts and the
// operations that may help taken from the health texts file. The
// route is asked by clients and, in process, by the answers that carry a
// "health" member.
//
// The element's own URI ("uri") is only echoed back as an affected
// element: every URI this plugin requests or builds comes from the path's
// server and controller ids and the element id it checked.

#include <cstdint>
#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/HealthUtility.h"

namespace plugins {

namespace gen8 {

// The text of the lowest of bits 0 to 18 set in an energy pack's status
// word ("unknown error" when none is).
std::string getenergyPackFailureReason(std::uint32_t status);

// A drive's state combined with the states of its allocation units
// (QX8_PD_AU_INFO_ARRAY) and two capability bits: 7, 4 or 13, 8, 14 or
// 0xF00 name a condition; 0xF00 is added to the value when the units'
// states differ. A null array counts as one of no units.
int getUpliftedPDState(std::uint16_t state, const void* allocationUnits, std::uint8_t unmapSingle,
                       std::uint8_t unmapR0);

// The text of a drive's NVMe recovery codes (bytes 50 and 51 of
// QX8_PD_DYNAMIC_INFO); empty for a code it does not know.
std::string getNVMeRecoveryErrorString(const void* dynamicInfo);

// The enclosure persistent id of a drive's first valid path through an
// enclosure (QX8_PD_PATH_INFO_ARRAY); 0xFFFF when there is none.
std::uint16_t enclosureOfDrive(const void* paths);

struct Evaluation;

}  // namespace gen8

class HealthStatusGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    HealthStatusGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~HealthStatusGen8Plugin() override;

    Status getHealth(const RestParams& params, const json::Object& request, json::Object& response);

private:
    Status getGen8ControllerHealthStatus(gen8::Evaluation& e, std::uint8_t status);
    Status getEnergyPackHealthStatus(gen8::Evaluation& e);
    Status getGen8EnclosureDeviceHealthStatus(gen8::Evaluation& e, std::uint16_t enclosureId);
    Status getGen8DriveGroupHealthStatus(gen8::Evaluation& e, std::uint16_t driveGroupId);
    Status getGen8PhysicalDeviceHealthStatus(gen8::Evaluation& e, std::uint16_t deviceId);
    Status getGen8VirtualDriveHealthStatus(gen8::Evaluation& e, std::uint16_t virtualDriveId, bool isForeign);

    // The member drives of a virtual drive that are not optimal, from the
    // virtual drive's drive list (its "values"); state ends as the state of
    // the last of them. A list that does not answer 200 throws
    // utils::PluginException (status 1).
    void getAffectedPdsUriList(const std::string& virtualDrivePath, std::string& state,
                               std::vector<AffectedElement>& drives) const;
};

class HealthStatusGen8PluginProxy : public PluginProxy<HealthStatusGen8Plugin> {
public:
    explicit HealthStatusGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
