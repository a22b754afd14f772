#pragma once
// Drives a controller will not put into one drive group, named as the
// refusals of both generations name them: "Physical drives 5 and 9 cannot
// be used together: mixing SAS and SATA solid-state drives is not allowed".
// A Gen8 controller reports the mix in its refusal; an older controller
// only refuses the configuration, so its refusal is named from the drives.

#include <cstdint>
#include <string>
#include <vector>

#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {
namespace drivemix {

// The kinds of mixes, by the code the firmware's refusals carry.
enum Kind : unsigned { NONE = 0, HDD_SSD = 1, NVME = 2, HDD_SAS_SATA = 3, SSD_SAS_SATA = 4, BLOCK_SIZE = 7 };

// "mixing ... is not allowed" for a code; a code of no known kind shows
// its number.
std::string kindText(unsigned code);
// The sentence naming two drives and their mix.
std::string refusal(const std::string& first, const std::string& second, unsigned code);

// A drive's kind as either generation's records give it, and a
// controller's leave to mix kinds in one array: hard disks and
// solid-state drives each have their own leave to mix interfaces.
enum Interface : unsigned { OTHER_INTERFACE = 0, SAS = 1, SATA = 2, NVME_INTERFACE = 3 };
struct DriveKind {
    Interface interface = OTHER_INTERFACE;
    bool ssd = false;
    unsigned blockSize = 0;
};
struct Leave {
    bool media = false;
    bool hddInterfaces = false;
    bool ssdInterfaces = false;
};
// The mix two kinds make that the leave does not allow; NONE when it
// allows them together.
unsigned mixOf(const Leave& leave, const DriveKind& a, const DriveKind& b);

// The mix two drives of an older controller make that the controller does
// not allow in one group (by its controller information); NONE when it
// allows them together.
unsigned olderMix(const _QX_CTRL_INFO& controller, const _QX_PD_INFO& a, const _QX_PD_INFO& b);
// The kind of an older drive, and its controller's leave.
DriveKind olderKind(const _QX_PD_INFO& drive);
Leave olderLeave(const _QX_CTRL_INFO& controller);

// What a Gen8 drive's records tell of its kind, and the mix two such
// drives make under a Gen8 controller's leave to mix media and
// interfaces (its static information); NONE when it allows them together.
struct Gen8Kind {
    unsigned interface = 0;  // 1 SAS, 2 SATA, 3 NVMe
    unsigned media = 0;      // 1 rotational, 2 solid state
    unsigned blockSize = 0;
};
unsigned gen8Mix(const unsigned char* staticInfo, const Gen8Kind& a, const Gen8Kind& b);
DriveKind kindOf(const Gen8Kind& kind);
Leave gen8Leave(const unsigned char* staticInfo);

// A new group's drives, its spans' in order, as configurationRefused takes
// each group.
std::vector<std::uint16_t> drivesOf(const std::vector<std::vector<std::uint16_t>>& spans);

// The answer of an older controller's refused configuration: the command
// failure, whose first entry also names the first drive of a new group
// (each group its drives) that the controller does not allow beside the
// group's first drive, where there is one.
ControllerAccess::Status configurationRefused(ControllerAccess& access, int status, const char* logText,
                                              const std::vector<std::vector<std::uint16_t>>& newGroups);

}  // namespace drivemix
}  // namespace plugins
