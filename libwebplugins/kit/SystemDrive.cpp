#include "libwebplugins/kit/SystemDrive.h"

#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"

namespace plugins {
namespace systemdrive {

namespace {

bool verdict(int status, bool flag, std::uint32_t controller, const char* element, std::uint32_t id)
{
    if (status != 0 && status != LAYER_NO_DISK_LABEL)
        utils::formatted_log_t(WARNING,
                               "The system test of controller %1%'s %2% %3% failed (%4%): it counts as "
                               "holding the host's system") %
            controller % element % id % status;
    return osFound(status, flag);
}

// The firmware's state of a drive the host sees on its own.
const std::uint16_t JBOD_STATE = 64;

// The Gen8 test of the device the block's second id names.
int askGen8(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, bool& flag)
{
    if (table.isOSDevice == nullptr) return LAYER_NO_ENTRY;
    std::uint8_t found = 0;
    const int status = table.isOSDevice(&block, &found);
    flag = found != 0;
    return status;
}

}  // namespace

bool osFound(int status, bool flag)
{
    if (status == 0) return flag;
    return status != LAYER_NO_DISK_LABEL;
}

bool holdsSystem(ControllerAccess& access, std::uint8_t target)
{
    _COMMAND_HELPER_INFO& table = access.table();
    bool flag = false;
    const int status = table.isOSDrive == nullptr
                           ? LAYER_NO_ENTRY
                           : table.isOSDrive(access.controllerId(), target, nullptr, &flag, access.server(),
                                             access.session());
    return verdict(status, flag, access.controllerId(), "virtual drive", target);
}

bool holdsSystem(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block)
{
    bool flag = false;
    const int status = askGen8(table, block, flag);
    return verdict(status, flag, block.controllerId, "virtual drive", block.secondId);
}

bool driveHoldsSystem(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info, std::uint8_t carried)
{
    namespace pd = records::qx_pd_info;
    bool found = false;
    if (records::get(&info, pd::isEPD) != 0) {
        if (carried == NO_VIRTUAL_DRIVE) {
            utils::formatted_log_t(WARNING,
                                   "Controller %1%'s exposed drive %2% names no virtual drive: it counts as "
                                   "holding the host's system") %
                access.controllerId() % deviceId;
            return true;
        }
        found = holdsSystem(access, carried);
    }
    if (!found && records::get(&info, pd::fwState) == JBOD_STATE) {
        _COMMAND_HELPER_INFO& table = access.table();
        bool flag = false;
        const int status = table.isPDHasOS == nullptr ? LAYER_NO_ENTRY
                                                      : table.isPDHasOS(access.controllerId(), deviceId, &flag,
                                                                        access.server(), access.session());
        found = verdict(status, flag, access.controllerId(), "drive", deviceId);
    }
    return found;
}

bool driveHoldsSystem(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t driveId,
                      bool hosted)
{
    if (!hosted) return false;
    block.secondId = driveId;
    bool flag = false;
    const int status = askGen8(table, block, flag);
    return verdict(status, flag, block.controllerId, "drive", driveId);
}

}  // namespace systemdrive
}  // namespace plugins
