#pragma once
// The authentication plugin: the request check that the dispatcher runs for
// every client request whose route requires a session. Its proxy is the one
// of plugin type 1, by which the plugin manager recognises it.

#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/SessionID.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class AuthenticationPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    AuthenticationPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~AuthenticationPlugin() override;

    // The handlers of the plugin's routes.
    Status loginInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status login(const RestParams& params, const json::Object& request, json::Object& response);
    Status logout(const RestParams& params, const json::Object& request, json::Object& response);
    Status sessionInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // Whether this host serves the server id (as "0" or as a server that
    // discovery lists with agent id 0 or 1). A discovery failure counts as
    // this host. On a match, the server's agent id and address are set.
    bool isLocalServer(const RestParams& params, const json::Object& request, json::Object& response,
                       const std::string& serverId, int* agentId, std::string& address) const;
    void notifyAddUserToEventHandler(const http::SessionID& session, std::string& serverId) const;
    void notifyDeleteUserToEventHandler() const;

    // The access-level text of login and session answers.
    static std::string accessLevelText(int level);

    // 200 lets the request proceed: 401 without a session cookie, 410 for a
    // session that is gone or not logged in to the server in the path.
    http::HTTPCommand::HTTPStatus_ authenticate() const;
    int verifyCommandAccess(const std::string& userId, utils::System::AccessLevel_ level) const;

    // A server id holding this text names no server of this host's own.
    static const char* const RESERVED_DOMAIN_MARKER;

private:
    Status hostLogin(const json::Object& request, json::Object& response, const std::string& serverId,
                     std::string authType, const std::string& userName, int query);
    Status remoteLogin(const json::Object& request, json::Object& response, const std::string& serverId,
                       std::string authType, const std::string& userName, const std::string& password, int query,
                       int agentId, const std::string& address);
    Status loginAnswer(const json::Object& request, json::Object& response, std::string serverId,
                       const std::string& userName, int level, http::SessionID session, const std::string& childText);
    // Unloads a server reached through an indirect agent; false (with the
    // answer written) when the command layer is missing.
    bool indirectAgentLogout(json::Object& response, const std::string& serverId, const http::SessionID& session);
};

class AuthenticationPluginProxy : public PluginProxy<AuthenticationPlugin> {
public:
    explicit AuthenticationPluginProxy(const launcher::PluginManager* manager);
    int getPluginType() const override;
};

}  // namespace plugins
