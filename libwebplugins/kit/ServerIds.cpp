// The tests of server ids against this host's own names.

#include "libwebplugins/kit/ServerIds.h"

#include <strings.h>

#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/core/AuthenticationPlugin.h"

namespace plugins {

bool isMarkedRemoteId(const std::string& serverId)
{
    return serverId.find(AuthenticationPlugin::RESERVED_DOMAIN_MARKER) != std::string::npos;
}

bool isThisHostId(const std::string& serverId)
{
    if (serverId == "0") return true;
    if (serverId.empty() || isMarkedRemoteId(serverId)) return false;
    const utils::System* system = utils::System::get_instance();
    // A host without a hardware address reports "0", which is no name of its.
    const std::string mac = system->getMACAddress();
    if (mac != "0" && !mac.empty() && ::strcasecmp(serverId.c_str(), mac.c_str()) == 0) return true;
    std::string name;
    return system->getHostName(name) != 0 && !name.empty() && ::strcasecmp(serverId.c_str(), name.c_str()) == 0;
}

std::string serverKey(const std::string& serverId) { return isThisHostId(serverId) ? "0" : serverId; }

std::string serverKeyedPath(const std::string& path)
{
    // Routes are matched on the lowercased path, so every spelling of one
    // route is one key; the query is read as it is written.
    const std::size_t queryAt = path.find('?');
    std::string keyed = path.substr(0, queryAt);
    utils::StringHelper::to_lower(keyed);
    const std::string query = queryAt == std::string::npos ? std::string() : path.substr(queryAt);
    // Never destroyed, as every table a request reads: its thread may still
    // run while the process exits.
    static const std::string& SERVERS = *new std::string("/servers/");
    const std::size_t at = keyed.find(SERVERS);
    if (at == std::string::npos) return keyed + query;
    const std::size_t from = at + SERVERS.size();
    const std::size_t end = keyed.find('/', from);
    const std::size_t length = end == std::string::npos ? std::string::npos : end - from;
    return keyed.substr(0, from) + serverKey(keyed.substr(from, length)) +
           (end == std::string::npos ? std::string() : keyed.substr(end)) + query;
}

}  // namespace plugins
