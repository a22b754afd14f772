#pragma once
// Serves every request of a Gateway installation ("installation_type" 0).
// The object comes from the C function "getInstance" of the library that
// the plugin manager records under id 500; no library of this system
// supplies it. "getInstance" must answer the same object on every call.

#include "libfcgicmd/HTTPCommand.h"

namespace launcher {

class GatewayManager {
public:
    virtual http::HTTPCommand::HTTPStatus_ process(http::HTTPCommand* command) = 0;
    virtual ~GatewayManager() {}
};

}  // namespace launcher
