#include "libwebplugins/kit/SystemDrive.h"

#include "libctlstore/LayerStatus.h"
#include "libsysbase/Logger.h"

namespace plugins {
namespace systemdrive {

namespace {

bool verdict(int status, bool flag, std::uint32_t controller, std::uint32_t target)
{
    if (status != 0 && status != LAYER_NO_DISK_LABEL)
        utils::formatted_log_t(WARNING,
                               "The system test of controller %1%'s virtual drive %2% failed (%3%): it counts as "
                               "holding the host's system") %
            controller % target % status;
    return osFound(status, flag);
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
    return verdict(status, flag, access.controllerId(), target);
}

bool holdsSystem(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block)
{
    std::uint8_t flag = 0;
    const int status = table.isOSDevice == nullptr ? LAYER_NO_ENTRY : table.isOSDevice(&block, &flag);
    return verdict(status, flag != 0, block.controllerId, block.secondId);
}

}  // namespace systemdrive
}  // namespace plugins
