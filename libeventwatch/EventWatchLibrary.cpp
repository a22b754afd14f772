// The event description library as the plugin manager loads it: its id
// and its (empty) route map. The monitor's event producer and consumer
// join it later; until then it serves the event builders to its callers.

#include <map>

#include "libfcgicmd/RestApi.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginLibrary.h"

namespace {
const unsigned int EVENT_WATCH_LIBRARY_ID = 400;
}

extern "C" unsigned int getID() { return EVENT_WATCH_LIBRARY_ID; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
