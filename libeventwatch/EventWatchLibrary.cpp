// The monitor library as the plugin manager loads it: its id and its
// (empty) route map. Its plugins (alert configuration, event producer and
// consumer, event history of both generations) register themselves while
// it loads.

#include <map>

#include "libfcgicmd/RestApi.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginLibrary.h"

namespace {
const unsigned int EVENT_WATCH_LIBRARY_ID = 400;
}

extern "C" unsigned int getID() { return EVENT_WATCH_LIBRARY_ID; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
