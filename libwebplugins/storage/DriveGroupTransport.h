#pragma once
// The last step of making a drive group transport-ready or taking that
// back: the command to the controller for the group's first logical drive
// and the answer it gives; and whether a running operation writes one of
// a group's members, which holds both readiness and security back.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {
namespace transport {

// Sends "SET" (with the spares' mode) or "CLEAR" for the logical drive ld
// and answers: success only for status 0. Any other status is the
// command's failure, whichever of its bits are set, a low half of 0 among
// them.
http::HTTPCommand::HTTPStatus_ sendChange(ControllerAccess& access, const std::string& action, _QX_LD_INFO& ld,
                                          std::uint8_t mode);

}  // namespace transport

namespace drivegroup {

// Whether a running operation (a rebuild, a copyback, a reconstruction)
// writes a member of the configuration's drive group of this number, by the
// kit's busy rule: into `busy`, with the first such member's number in
// `deviceId`. False with the failure answered and its status in `failed`
// where the configuration cannot be read: nothing is decided over a group
// whose members are unread.
bool memberBusy(ControllerAccess& access, std::uint32_t groupId, bool& busy, std::uint16_t& deviceId,
                http::HTTPCommand::HTTPStatus_& failed);

}  // namespace drivegroup
}  // namespace plugins
