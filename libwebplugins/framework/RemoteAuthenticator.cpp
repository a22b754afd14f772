/*
 * Finds and creates authenticators for remote servers through two static tables, and answers the
 * login information of such a server. One table leads from login type and authentication type to a
 * kind, the other from a kind to its creator, so create needs an entry in both before it can
 * return an object.
 */
#include "libwebplugins/framework/RemoteAuthenticator.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/framework/SessionManager.h"

namespace plugins {

namespace JC = constants::JsonConstants;

RemoteAuthenticator::RemoteAuthenticator() { utils::formatted_log_t(EVERYTHING, "RemoteAuthenticator"); }

RemoteAuthenticator::~RemoteAuthenticator() { utils::formatted_log_t(FUNCTION_ENTRY, "~RemoteAuthenticator"); }

// The map is local to the function, so it is constructed at the first call, even when that call
// comes from the constructor of a static object in another source file.
std::map<std::string, CBFunctor0wRet<RemoteAuthenticator*>>& RemoteAuthenticator::getMap()
{
    utils::formatted_log_t(EVERYTHING, "getMap");
    static std::map<std::string, CBFunctor0wRet<RemoteAuthenticator*>> creators;
    return creators;
}

std::map<int, std::map<std::string, std::string>>& RemoteAuthenticator::getLoginTypeMap()
{
    utils::formatted_log_t(EVERYTHING, "getLoginTypeMap");
    static std::map<int, std::map<std::string, std::string>> kinds;
    return kinds;
}

// With login type 3 mapping "A" to "K" and a creator stored under "K", create("A", 3) calls that
// creator, while create("A", 4) finds no kind and answers null. An entry whose functor is unset is
// passed over, not called.
RemoteAuthenticator* RemoteAuthenticator::create(const std::string& type, int loginType)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    std::string kind;
    const auto& loginTypes = getLoginTypeMap();
    auto byLogin = loginTypes.find(loginType);
    if (byLogin != loginTypes.end()) {
        auto byType = byLogin->second.find(type);
        if (byType != byLogin->second.end()) kind = byType->second;
    }
    for (const auto& entry : getMap())
        if (entry.first == kind && entry.second) return entry.second();
    return nullptr;
}

void RemoteAuthenticator::registerCreateMethod(const std::string& kind, CBFunctor0wRet<RemoteAuthenticator*> creator)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerCreateMethod");
    try {
        // A second creator for the same kind replaces the first, unlike the insert used for login
        // types.
        getMap()[kind] = creator;
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "RemoteAuth:registerCreateMethod:Exception generated");
    }
}

void RemoteAuthenticator::registerRemoteLoginMethod(int loginType, std::map<std::string, std::string>& kinds)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerRemoteLoginMethod");
    try {
        getLoginTypeMap().insert(std::make_pair(loginType, kinds));
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "RemoteAuth:registerRemoteLoginMethod:Exception generated");
    }
}

int RemoteAuthenticator::getAuthenticationInfo(http::HTTPCommand* command, json::Object& response, std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAuthenticationInfo");
    json::Array authentications;
    json::Object kept;
    loginformation::collect(getMap(), authentications, kept);
    json::Array locales;
    locales.Insert(json::UnknownElement(JC::DEFAULT_LOCALE));
    // The link depends on whether the caller's session holds this server as an indirect agent
    // session.
    const bool withLink = loginformation::sessionHolds(command, serverId, launcher::INDIRECT_AGENT_SESSION);
    loginformation::write(command, response, authentications, kept, locales, withLink, serverId);
    return 200;
}

}  // namespace plugins
