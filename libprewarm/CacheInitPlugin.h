#pragma once
// The cache warm-up: while the server starts, every controller is read
// once, through the other plugins' list routes as a client would and
// through the older command table directly, so that the command layer's
// cache holds the controllers' data before the first client asks.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

// Where the start-up walk is, shared between the walk's own thread, the
// watch that stops it at its budget and the shutdown: each read names
// itself first, and once the walk is told to stop, no read begins.
class WarmUpProgress {
public:
    // False, and nothing begins, once the walk is stopped.
    bool begin(const std::string& step);
    void finish();
    void stop();
    // True when the walk finished within the time.
    bool waitFor(std::chrono::milliseconds time);
    // True when the walk finished or was stopped within the time.
    bool waitForEndOrStop(std::chrono::milliseconds time);
    std::string current() const;

private:
    mutable std::mutex m_guard;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_stopped = false;
    std::string m_step;
};

class CacheInitPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    CacheInitPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~CacheInitPlugin() override;

    // The walk through the routes, after the command-table walk; answers
    // the controller list's status.
    Status startCache();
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
    // The start-up walk reports its steps here; a walk asked for by a
    // route reports nowhere and is never stopped.
    void setProgress(WarmUpProgress* progress) { m_progress = progress; }

private:
    bool proceed(const std::string& step) const { return m_progress == nullptr || m_progress->begin(step); }

    // The texts every command-table call of the walk ends with.
    std::string m_serverId;
    std::string m_session;
    WarmUpProgress* m_progress = nullptr;
};

class CacheInitPluginProxy : public PluginProxy<CacheInitPlugin> {
public:
    explicit CacheInitPluginProxy(const launcher::PluginManager* manager);
    // A proxy that was started and not shut down still ends its walk.
    ~CacheInitPluginProxy() override;

    int getPluginType() const override { return 0; }
    std::string getPluginVersion() const override { return "1.00.00"; }
    int getPluginID() const override { return 0; }
    PluginLoadOrder_ getPluginLoadOrder() const override { return CACHE_INIT_LOAD_ORDER; }
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override;
    void shutdown() override;

private:
    // The start-up walk runs on a thread of its own, which owns it, while
    // the server already serves: the first clients are answered from the
    // controllers themselves until the walk has read them. A watch stops
    // the walk at its budget; a walk held up by a controller that does not
    // answer ends when that controller does.
    struct Walk {
        // The plugin manager's own command the walk runs on; kept as long
        // as the plugin object that holds it.
        std::unique_ptr<http::HTTPCommand> command;
        std::unique_ptr<CacheInitPlugin> plugin;
        WarmUpProgress progress;
    };
    std::shared_ptr<Walk> m_walk;
    std::thread m_walker;
    std::thread m_watch;
};

}  // namespace plugins
