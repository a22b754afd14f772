#pragma once
// What every plugin library (libctlstore, libprewarm, libpeerfind,
// libeventwatch) exports for the plugin manager, which looks the functions
// up by name after loading the library:
//
//   extern "C" unsigned int getID() { return 200; }
//   extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
//   {
//       return *plugins::BasePlugin::getRegisteredRestApis();
//   }
//
// The library's routes reach the manager through its static
// PluginRegistration objects while it loads; the map is empty.

#include <map>

#include "libfcgicmd/RestApi.h"

namespace launcher {
class GatewayManager;
}

namespace plugins {

class BasePluginProxy;

constexpr const char* GET_ID = "getID";
constexpr const char* GET_REGISTERED_REST_APIS = "getRegisteredRestApis";
// Only in the gateway library (id 500), which is not part of the system.
constexpr const char* GET_INSTANCE = "getInstance";

typedef unsigned int (*GetIDFunction)();
typedef std::map<http::RestApi, BasePluginProxy*> (*GetRegisteredRestApisFunction)();
typedef launcher::GatewayManager* (*GetGatewayManagerFunction)();

}  // namespace plugins
