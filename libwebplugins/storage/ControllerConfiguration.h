#pragma once
// The front door's routes over an older controller's whole configuration:
// the configuration view (locked drive counts beside the controller's
// drive groups, virtual drives and spares, as their own routes list them)
// and the clearing of the configuration, which refuses to clear while a
// logical drive holds an operating system (hidden or offline too) unless
// the client forces it.

#include <cstdint>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {

class ControllerConfiguration {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // The plugin the handlers answer for; it outlives this part of it.
    explicit ControllerConfiguration(const BasePlugin* plugin);

    // GET .../controllers/gen7/{controller_id}/configuration
    Status getConfiguration(const RestParams& params, const json::Object& request, json::Object& response);
    // DELETE .../controllers/gen7/{controller_id}/configuration[?force=N]
    Status clearConfiguration(const RestParams& params, const json::Object& request, json::Object& response);

    // What keeps the whole configuration from being cleared or purged
    // without force: the first listed logical drive that holds the host's
    // system, whatever its state or access policy (systemdrive::
    // holdsSystem), or an enhanced drive whose own drive holds one. The
    // status of a logical drive's information that cannot be read, which
    // cannot be shown to hold none; 0 otherwise, with `held` set.
    enum class HeldSystem { NONE, VIRTUAL_DRIVE, ENHANCED_DRIVE };
    static int findHeldSystem(ControllerAccess& access, const _QX_LD_LIST& list, HeldSystem& held);
    // The refusal of a held system, 400: 5051 for an enhanced drive, 69637
    // for any other logical drive.
    static Status refuseHeldSystem(json::Object& response, HeldSystem held);

    // The device id of the first present drive behind a logical drive (its
    // first span's array), or -1 when the configuration cannot be read or
    // names none.
    static int getLDCorrespondingPDID(std::uint32_t controllerId, std::uint8_t targetId, _COMMAND_HELPER_INFO& table,
                                      const std::string& serverId, const std::string& session);

    // The "force" query value: decimal digits only, their low 8 bits;
    // anything else, and its absence, is 0.
    static std::uint8_t forceValue(const std::string& text);

protected:
    // Tests serve the handlers from a command table of their own.
    void useCommandTable(ControllerAccess::TableSource source) { m_tableSource = source; }

private:
    const BasePlugin& m_plugin;
    ControllerAccess::TableSource m_tableSource;
};

}  // namespace plugins
