#pragma once
// Whether a virtual drive holds the host's system: the one test of every
// route that removes or overwrites a virtual drive (its DELETE, the legacy
// DELETE, its INITIALIZATION and ERASE, the controller's CLEAR and PURGE),
// on both generations. The test is made whatever the drive's state or
// access policy: a drive the host does not see now (hidden, or offline
// until its members return) still holds its system. A route whose
// descriptor asks a confirmation ("isDestructive") changes such a drive
// only with it; a route that asks none refuses it:
//
//   if (systemdrive::holdsSystem(access, target) && !confirmed)
//       return answers::osDriveDeletionUnconfirmed(response);   // nothing sent
//
// Its drive-level twin, driveHoldsSystem(), serves the routes that
// unconfigure or erase a drive the host sees: an exposed drive holds the
// system its virtual drive holds, a drive the host sees on its own (JBOD,
// a Gen8 host drive) the one on its own blocks. A descriptor's
// "isDestructive" and its POST's refusal both come from it.

#include <cstdint>

#include "libctlstore/CommandHelper.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {
namespace systemdrive {

// The verdict of a system test that answered `status` and set `flag`: the
// flag where the test was made; a disk without a label holds none; a test
// that could not be made cannot clear the drive, so it counts as holding
// one.
bool osFound(int status, bool flag);

// An older controller's virtual drive of the target id (slot 219).
bool holdsSystem(ControllerAccess& access, std::uint8_t target);

// A Gen8 controller's logical drive that the block names (its controller
// id and its second id, the target id; slot 156).
bool holdsSystem(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block);

// The target id of an older drive that carries no virtual drive.
constexpr std::uint8_t NO_VIRTUAL_DRIVE = 255;

// An older controller's drive, by its record: where it is exposed, the
// virtual drive it carries (`carried`; one that could not be found counts
// as holding the system); where it is a JBOD drive, its own blocks (slot
// 221). A drive the host does not see by itself holds none of its own:
// the virtual drives it serves are kept by their own routes.
bool driveHoldsSystem(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info,
                      std::uint8_t carried = NO_VIRTUAL_DRIVE);

// A Gen8 controller's drive of the id in a host state (HOST or
// ADVANCED_HOST, `hosted`): the block is set to name the drive, as a drive
// and not as the logical drive of that number, and asked (slot 156),
// whether or not the firmware lists units on it.
bool driveHoldsSystem(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t driveId,
                      bool hosted);

}  // namespace systemdrive
}  // namespace plugins
