#pragma once
// One static object per proxy class, defined in the plugin's source:
//
//   static plugins::PluginRegistration<plugins::BatchPluginProxy> registration;
//
// Its constructor offers each of the proxy's routes to the plugin manager
// with a proxy object of its own while the library loads.

#include "libsysbase/Logger.h"
#include "libwebplugins/framework/PluginManager.h"

namespace plugins {

template <typename Proxy>
class PluginRegistration {
public:
    PluginRegistration()
    {
        utils::formatted_log_t(FUNCTION_ENTRY, "PluginRegistration");
        launcher::PluginManager* manager = launcher::PluginManager::get_instance();
        Proxy* probe = new Proxy(manager);
        if (probe->getRequiredPluginManagerVersion() <= manager->getVersion()) {
            const std::size_t count = probe->getRestApis().size();
            for (std::size_t i = 0; i < count; ++i) {
                Proxy* proxy = new Proxy(manager);
                if (!manager->registerPluginProxys(probe->getRestApis()[i], proxy)) delete proxy;
            }
        } else {
            utils::formatted_log_t(WARNING,
                                   "plugin %1%-%2% could not be loaded since it requires plugin "
                                   "manager version %3%. currect plugin manager is with version "
                                   "%4%") %
                probe->getPluginName() % probe->getPluginVersion() % probe->getRequiredPluginManagerVersion() %
                manager->getVersion();
        }
        delete probe;
    }

    virtual ~PluginRegistration() { utils::formatted_log_t(FUNCTION_ENTRY, "~PluginRegistration"); }

    PluginRegistration(const PluginRegistration&) = delete;
    PluginRegistration& operator=(const PluginRegistration&) = delete;
};

}  // namespace plugins
