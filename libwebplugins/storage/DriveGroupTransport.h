#pragma once
// The last step of making a drive group transport-ready or taking that
// back: the command to the controller for the group's first logical drive
// and the answer it gives.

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
}  // namespace plugins
