#pragma once
// The free drives of an older controller: those that may take data now, by
// the kit's one rule (drivefit), with no place yet to judge them beside.
// Every list or count of free drives an answer shows comes from here, so
// that what the configuration services list, what the CONFIGURATION
// descriptor offers to add to and the "configurable" drive counts agree
// with what a creation takes:
//
//   std::vector<drivefit::Drive> free;
//   if (freedrives::olderFree(access, free) == 0 && !free.empty()) offerAdd();
//
//   if (freedrives::takesData(info)) ++configurable;     // a record already read

#include <cstdint>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"

namespace plugins {
namespace freedrives {

// Whether a drive the controller lists, as its information record gives
// it, may take data.
bool takesData(const _QX_PD_INFO& info);

// The controller's drives that may take data, in its list's order: 0 with
// them in `out`, else the status of the read that failed (the list, or a
// listed disk's information), with `out` empty.
int olderFree(ControllerAccess& access, std::vector<drivefit::Drive>& out);

// What a caller logs a failed read of keepDrivesThatTakeData with.
struct ReadTexts {
    const char* list;
    const char* drive;
};

// Leaves out of an answer of the controller's physical drives ("values",
// each drive's "properties" with "state" and "deviceId") every
// unconfigured-good drive the rule keeps from taking data (one readied for
// removal, locked, ineligible, busy, unusable), so that a service made of
// the answer lists no drive a creation refuses; every other drive stays,
// for the counts of configured drives. 0, else the failing read's status,
// with the text for it in `failed`.
int keepDrivesThatTakeData(ControllerAccess& access, json::Object& drives, const ReadTexts& texts,
                           const char*& failed);

}  // namespace freedrives
}  // namespace plugins
