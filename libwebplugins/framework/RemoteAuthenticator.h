#pragma once
// Logins on other servers reached through an indirect agent. The family is
// keyed by authentication type and login type (the server's agent id); no
// kind of it is registered in this system, so create() answers null and the
// login information of a remote server offers no authentication type.

#include <functional>
#include <map>
#include <string>

#include "libsysbase/Json.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/Authenticator.h"

namespace http {
class HTTPCommand;
}

namespace plugins {

class RemoteAuthenticator {
public:
    RemoteAuthenticator();
    virtual ~RemoteAuthenticator();

    // address is the remote server's, as discovery named it.
    virtual int authenticate(const json::Object& request, std::string& userId, utils::System::AccessLevel_& level,
                             int& code, std::string& message, std::string address) = 0;
    virtual void authenticationInfo(json::Object& info, json::Object& status) const = 0;

    static RemoteAuthenticator* create(const std::string& type, int loginType);
    static void registerCreateMethod(const std::string& kind, CBFunctor0wRet<RemoteAuthenticator*> creator);
    // An existing entry for the login type is kept.
    static void registerRemoteLoginMethod(int loginType, std::map<std::string, std::string>& kinds);
    static int getAuthenticationInfo(http::HTTPCommand* command, json::Object& response, std::string serverId);

    static std::map<std::string, CBFunctor0wRet<RemoteAuthenticator*>>& getMap();
    static std::map<int, std::map<std::string, std::string>>& getLoginTypeMap();
};

}  // namespace plugins
