#include "libwebplugins/framework/Authenticator.h"

#include <cstdlib>
#include <set>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/SessionCookie.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/framework/SessionManager.h"

namespace plugins {

namespace JC = constants::JsonConstants;

Authenticator::Authenticator() { utils::formatted_log_t(EVERYTHING, "Authenticator"); }

Authenticator::~Authenticator() { utils::formatted_log_t(FUNCTION_ENTRY, "~Authenticator"); }

std::map<std::string, CBFunctor0wRet<Authenticator*>>& Authenticator::getMap()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getMap");
    static std::map<std::string, CBFunctor0wRet<Authenticator*>> creators;
    return creators;
}

Authenticator* Authenticator::create(const std::string& type)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    std::map<std::string, CBFunctor0wRet<Authenticator*>>& creators = getMap();
    utils::formatted_log_t(INFO, "Authenticator:create:no of method %1% ") % creators.size();
    auto found = creators.find(type);
    if (found == creators.end() || !found->second) return nullptr;
    return found->second();
}

void Authenticator::registerCreateMethod(const std::string& type, CBFunctor0wRet<Authenticator*> creator)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerCreateMethod");
    utils::formatted_log_t(INFO, "Authenticator:registerCreateMethod:strAuthtype - %1%") % type;
    try {
        getMap()[type] = creator;
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "Authenticator:registerCreateMethod:Exception generated");
    }
    utils::formatted_log_t(INFO, "Authenticator:registerCreateMethod:strAuthtype:  %1%") % type;
}

namespace loginformation {

json::Object statusEntry(int code, const std::string& description)
{
    json::Object entry;
    entry[JC::CODE] = code;
    entry[JC::DESC] = description;
    return entry;
}

std::string sessionLink(const std::string& serverId)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/" + JC::API_VERSION_1 + "/" + JC::SERVERS + "/" +
           serverId + "/" + JC::SESSION;
}

bool bypassMode()
{
    launcher::Preferences* preferences = launcher::Preferences::get_instance();
    return preferences->getInstallationType() == 1 && preferences->get_bypass_authentication();
}

// True when the request's session cookie names a session logged in to the
// server; wantedType, when not negative, must also be the session's kind.
bool sessionHolds(http::HTTPCommand* command, const std::string& serverId, int wantedType)
{
    const http::SessionCookie* cookie = command->getSessionCookie();
    if (cookie == nullptr) return false;
    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    const http::SessionID id = cookie->getSessionId();
    if (sessions->verifySession(id, serverId) != 200) return false;
    return wantedType < 0 || static_cast<int>(sessions->getSessionType(id)) == wantedType;
}

void write(http::HTTPCommand* command, json::Object& response, const json::Array& authentications,
           const json::Object& kept, const json::Array& locales, bool withLink, const std::string& serverId)
{
    json::Array status;
    if (!authentications.Empty())
        status.Insert(kept);
    else
        status.Insert(statusEntry(std::atoi(JC::FAILURE_CODE), JC::LOGIN_NOT_SUPPORTED));

    json::Object value;
    json::Object self;
    self[JC::URI] = command->getRequestURI();
    self[JC::TYPE] = JC::TYPE_LOGIN;
    value[JC::SELF] = self;
    json::Object properties;
    properties[JC::AUTH_TYPES] = authentications;
    properties[JC::SUPPORTED_LOCALES] = locales;
    value[JC::PROPERTIES] = properties;
    json::Object uris;
    if (withLink) uris[JC::SESSION] = sessionLink(serverId);
    value[JC::URIS] = uris;

    response[JC::STATUS] = status;
    response[JC::VALUE] = value;
}

}  // namespace loginformation

int Authenticator::getAuthenticationInfo(http::HTTPCommand* command, json::Object& response, std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAuthenticationInfo");
    json::Array authentications;
    json::Object kept;
    loginformation::collect(getMap(), authentications, kept);

    std::string localePath = launcher::Preferences::get_instance()->getLocalePath();
    std::set<std::string> folders;
    utils::DirectorySearch search;
    search.getDirNames(localePath, folders);
    json::Array locales;
    if (folders.empty()) {
        utils::formatted_log_t(WARNING, "Authenticator:getAuthenticationInfo:Cannot find files at path '%1%") %
            localePath;
        locales.Insert(json::UnknownElement(JC::DEFAULT_LOCALE));
    } else {
        const std::string marker = "languages";
        for (const std::string& folder : folders) {
            const std::string::size_type at = folder.find(marker);
            const std::string::size_type from = at == std::string::npos ? 9 : at + marker.size() + 1;
            locales.Insert(json::UnknownElement(from < folder.size() ? folder.substr(from) : std::string()));
        }
    }

    const bool withLink = loginformation::bypassMode() || loginformation::sessionHolds(command, serverId, -1);
    loginformation::write(command, response, authentications, kept, locales, withLink, serverId);
    return 200;
}

}  // namespace plugins
