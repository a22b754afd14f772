#pragma once
// The information answer of the older generation's host-bus adapters, one
// builder for the IT and the IR routes. The two routes agree on most of the
// answer; where they differ, the difference is a member of HbaAnswerKind
// and the two kinds are written side by side in HbaInformation.cpp, so a
// reader sees at one glance what the IR answer does otherwise.

#include <cstdint>
#include <map>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

namespace plugins {

struct HbaAnswerKind;
class DriveRecords;

namespace hba {

typedef http::HTTPCommand::HTTPStatus_ Status;

// The answer of GET .../it/controllers/gen7/{controller_id}.
Status itControllerInformation(const BasePlugin& plugin, const RestParams& params, json::Object& response);
// The answer of GET .../ir3/controllers/gen7/{controller_id}.
Status irControllerInformation(const BasePlugin& plugin, const RestParams& params, json::Object& response);

// The IT storage summary: "storage" {"total", "usable", "used", "tidewell",
// "free"}, "foreignPDCount", "unconfiguredPhysicalDiskCount" from the
// command layer's drive list and records. 0, or 500 with "status" written
// into target after the keys written so far.
int itStorageSummary(json::Object& target, _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                     const char* server, const char* session);
// The IR storage summary: "storage" {"total", "usable", "used", "cache",
// "free"} and the two counts, over the drives the physical-device route
// lists. 0, the list's status, or 500 when a drive cannot be read; target
// is untouched on a failure.
int irStorageSummary(const BasePlugin& plugin, json::Object& target, _COMMAND_HELPER_INFO& table,
                     std::uint32_t controllerId, const std::string& serverId, const char* session);

// The IT enclosure and backplane count of the controller whose records
// drives reads: "enclosureCount" and "backPlaneCount" into target; 200, or
// the failing status with nothing written (nothing either where the
// controller's drive list would not answer).
int itEnclosureAndBackplaneCount(json::Object& target, DriveRecords& drives);
// The IR count, from the physical-device and enclosure routes:
// "physicalDiskCount", "enclosureCount" and "backPlaneCount" copied from
// their answers (null when absent); the drive list's status.
int irEnclosureAndBackplaneCount(const BasePlugin& plugin, json::Object& target, const std::string& selfUri,
                                 const std::string& controllerText, const std::string& serverId);

// The kind text of the library that serves the controller ("IR3", "IT",
// ""); false, with kind untouched, when it cannot be asked.
bool controllerKindText(_COMMAND_HELPER_INFO* table, std::uint32_t controllerId, const char* server,
                        const char* session, std::string& kind);

// "deviceInterfaces" of an information record: the SAS/SATA entry named
// by the highest set interface bit with that bit's speed, or, on a
// controller with PCIe lanes, the PCIe entry with the first lane's speed
// (lanes null: the record could not be read).
json::Array deviceInterfaces(const _QX_CTRL_INFO& info, const unsigned char* lanes);

// "minDownloadVersion" as the four bytes of the field from the most
// significant down; empty when the gate bit is clear or the field is 0.
std::string minDownloadVersionText(const _QX_CTRL_INFO& info, const char* logPrefix);

// The IR diagnostics' "ctrlInfo": every field of the information record,
// with the driver version read through the table.
json::Object irControllerRecord(const _QX_CTRL_INFO& info, _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                const char* server, const char* session);

// How an IR3 RAID level lays out a sub-disk group: RAID 0 stripes, RAID 1
// mirrors two drives, RAID 1E takes odd and RAID 10 even drive counts.
enum class IrLayoutRule { STRIPE, MIRROR, MIRRORS_ODD, MIRRORS_EVEN };
// The option list of such a level over `total` drives of at least
// `smallest` blocks: up to two virtual drives, the drive counts each may
// take and the sizes. A minimum or a total of 0 throws PluginException.
json::Array irOptionList(IrLayoutRule rule, unsigned long total, double smallest, std::uint8_t minimum);
// The RAID levels an IR3 controller's configuration service lists, the
// span layouts of its RAID 10 bounded by `freeDrives`, with the fewest
// drives of each level it offers to configure; and the one settings object
// it lists. What a creation on the controller builds.
json::Array irRaidLevels(const _QX_CTRL_INFO& info, std::uint16_t freeDrives,
                         std::map<std::uint8_t, std::uint8_t>* minimum = nullptr);
json::Object irSettings();
// The "maxLimit" an IR3 controller's configuration service lists: what a
// creation on the controller may not pass.
json::Object irMaxLimit(const _QX_CTRL_INFO& info);

// The diagnostics answers of GET .../it/controller/gen7/{controller_id}/diag
// and .../ir3/controller/gen7/{controller_id}/diag. Both build on the
// members a forwarding caller wrote into response already.
Status itControllerDiagnostics(const BasePlugin& plugin, const RestParams& params, const json::Object& request,
                               json::Object& response);
Status irControllerDiagnostics(const BasePlugin& plugin, const RestParams& params, json::Object& response);

}  // namespace hba
}  // namespace plugins
