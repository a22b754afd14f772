#pragma once
// The discovery plugin: the list of the servers this server manages, with
// the local server marked as the pivot (the login's local-server check
// reads it), and the registration of the local server with the monitor
// that watches its information for changes once a caller starts it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ServerDiscoveryPluginProxy;

class ServerDiscoveryPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // For a request.
    ServerDiscoveryPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    // The start-up object, on the plugin manager's own command: the list's
    // and the monitor's in-process requests go through it, under the
    // monitor's session, never a caller's.
    ServerDiscoveryPlugin(const launcher::PluginManager* manager, const ServerDiscoveryPluginProxy* proxy,
                          http::HTTPCommand* command);
    ~ServerDiscoveryPlugin() override;

    Status getDiscoveredServers(const RestParams& params, const json::Object& request, json::Object& response);
    // The routes that discovery leaves unbound: 404 with the body as it is.
    Status notBound(const RestParams& params, const json::Object& request, json::Object& response);

    // Builds the local-server record and its registration line and starts
    // the monitor; a second call starts no second monitor.
    void registerServiceDiscovery(bool unused);
    void deRegisterServiceDiscovery();
    void updateSLPRegistration(std::string url, bool local, std::string attributes);
    std::string getSlpRegistrationUrl() const;
    // Ends the monitor and waits for it: before the start-up object and the
    // stored record go away.
    static void stopMonitor();

    // text with every occurrence of find replaced, never searching an
    // inserted replacement again; find must not be empty.
    std::string ReplaceAll(std::string text, const std::string& find, const std::string& replacement) const;
    std::string convertJSONObjcetToString(json::Object object) const;
    // The compact text a server object is registered and compared by:
    // written, then every tab and space removed.
    std::string textForm(const json::Object& object) const;

    // The local server's information as last read, and its text form.
    static json::Object localJSONObject();
    static std::string localJsonString();
    static bool onlyLocalRegistration();

    static ServerDiscoveryPlugin* m_ptrThis;
    static const launcher::PluginManager* m_pPluginManager;

private:
    // One round of the monitor; false when the information was not read.
    bool checkLocalServer() const;
    static void monitorLoop();
    // Reads the local server's information and stores the record.
    void storeLocalRecord(const json::Object& answer, const std::string& serverAddress) const;
    bool isPivot(const json::Object& entry, const std::string& localId) const;
};

class ServerDiscoveryPluginProxy : public PluginProxy<ServerDiscoveryPlugin> {
public:
    explicit ServerDiscoveryPluginProxy(const launcher::PluginManager* manager);
    ~ServerDiscoveryPluginProxy() override;

    int getPluginType() const override { return 2; }
    std::string getPluginVersion() const override { return "1.00.00"; }
    int getPluginID() const override { return 2; }
    PluginLoadOrder_ getPluginLoadOrder() const override;
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override;
    void shutdown() override;

private:
    std::unique_ptr<http::HTTPCommand> m_command;
    std::unique_ptr<ServerDiscoveryPlugin> m_startupPlugin;
};

}  // namespace plugins
