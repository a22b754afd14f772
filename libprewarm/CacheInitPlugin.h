#pragma once
// The cache warm-up: while the server starts, every controller is read
// once, through the other plugins' list routes as a client would and
// through the older command table directly, so that the command layer's
// cache holds the controllers' data before the first client asks.

#include <memory>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {

class CacheInitPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    CacheInitPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~CacheInitPlugin() override;

    // The walk through the routes, after the command-table walk; answers
    // the controller list's status.
    Status startCache() const;
    // The command-table walk of every older controller.
    Status initializeCache(const RestParams& params, const json::Object& request, json::Object& response);

    void getControllerList(const _COMMAND_HELPER_INFO* table) const;
    void getControllerInfo(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;
    void getLogicalDrivesList(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;
    void getLogicalDriveInfo(unsigned int controllerId, unsigned char targetId, const _COMMAND_HELPER_INFO* table) const;
    void getPhysicalDevicesList(unsigned int controllerId, const _COMMAND_HELPER_INFO* table,
                                unsigned short* foreignCount) const;
    void getConfigurationData(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;
    void getForeignConfig(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;
    void getEnclosureList(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;
    void getEnclosureListExt(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;
    void getBBUInfo(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const;

private:
    // The texts every command-table call of the walk ends with.
    std::string m_serverId;
    std::string m_session;
};

class CacheInitPluginProxy : public PluginProxy<CacheInitPlugin> {
public:
    explicit CacheInitPluginProxy(const launcher::PluginManager* manager);

    int getPluginType() const override { return 0; }
    std::string getPluginVersion() const override { return "1.00.00"; }
    int getPluginID() const override { return 0; }
    PluginLoadOrder_ getPluginLoadOrder() const override { return CACHE_INIT_LOAD_ORDER; }
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override;
    void shutdown() override;

private:
    // The plugin manager's own command the start-up walk runs on; kept as
    // long as the plugin object that holds it.
    std::unique_ptr<http::HTTPCommand> m_command;
    std::unique_ptr<CacheInitPlugin> m_startupPlugin;
};

}  // namespace plugins
