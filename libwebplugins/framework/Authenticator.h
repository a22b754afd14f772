#pragma once
// The login does not check passwords itself: it asks the authenticator
// registered for the authentication type that the client names. Each
// authenticator class registers a creator while its library loads
// (AuthenticatorRegistration below); the map is only read afterwards.

#include <functional>
#include <map>
#include <string>

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Json.h"
#include "libsysbase/System.h"

namespace http {
class HTTPCommand;
}

namespace plugins {

// A creator with no argument; empty when it holds no function.
template <typename Result>
using CBFunctor0wRet = std::function<Result()>;

class Authenticator {
public:
    Authenticator();
    virtual ~Authenticator();

    // Fills user id, level, code and message; answers the HTTP status.
    virtual int authenticate(const json::Object& request, std::string& userId, utils::System::AccessLevel_& level,
                             int& code, std::string& message) = 0;
    virtual void authenticationInfo(json::Object& info, json::Object& status) const = 0;

    // A new authenticator of the type, owned by the caller; null for a type
    // that is not registered.
    static Authenticator* create(const std::string& type);
    static void registerCreateMethod(const std::string& type, CBFunctor0wRet<Authenticator*> creator);
    // The login information of this host: the types on offer, the locales
    // and, for a client already logged in, the session link. Answers 200.
    static int getAuthenticationInfo(http::HTTPCommand* command, json::Object& response, std::string serverId);

    static std::map<std::string, CBFunctor0wRet<Authenticator*>>& getMap();
};

template <typename T>
class AuthenticatorRegistration {
public:
    AuthenticatorRegistration()
    {
        Authenticator::registerCreateMethod(T::Type(), []() -> Authenticator* { return T::create(); });
    }
    virtual ~AuthenticatorRegistration() {}

    AuthenticatorRegistration(const AuthenticatorRegistration&) = delete;
    AuthenticatorRegistration& operator=(const AuthenticatorRegistration&) = delete;
};

// What the login information of this host and of a remote server share.
namespace loginformation {
json::Object statusEntry(int code, const std::string& description);
// uri_prefix + "/1.0/servers/" + serverId + "/session".
std::string sessionLink(const std::string& serverId);
// Installation type 1 with "bypass_authentication" set.
bool bypassMode();
bool sessionHolds(http::HTTPCommand* command, const std::string& serverId, int wantedType);
void write(http::HTTPCommand* command, json::Object& response, const json::Array& authentications,
           const json::Object& kept, const json::Array& locales, bool withLink, const std::string& serverId);

// Asks every registered authenticator of a factory map for its entry;
// those answering code 0 are listed, and the last such status is kept.
template <typename Factories>
void collect(const Factories& factories, json::Array& authentications, json::Object& kept)
{
    for (const auto& entry : factories) {
        if (!entry.second) continue;
        auto* authenticator = entry.second();
        if (authenticator == nullptr) continue;
        json::Object info;
        json::Object status;
        authenticator->authenticationInfo(info, status);
        delete authenticator;
        const double code = static_cast<json::Number&>(status[constants::JsonConstants::CODE]);
        if (static_cast<int>(code) == 0) {
            kept = status;
            authentications.Insert(info);
        }
    }
}
}  // namespace loginformation

}  // namespace plugins
