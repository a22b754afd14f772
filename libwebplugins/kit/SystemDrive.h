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

}  // namespace systemdrive
}  // namespace plugins
