// The reserved-domain test of server ids.

#include "libwebplugins/ServerIds.h"

#include "libwebplugins/AuthenticationPlugin.h"

namespace plugins {

bool isLocalServerId(const std::string& serverId)
{
    return serverId.find(AuthenticationPlugin::RESERVED_DOMAIN_MARKER) != std::string::npos;
}

}  // namespace plugins
