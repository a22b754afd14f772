#pragma once
// A newer-generation controller as a whole: its information and
// configuration service forwarded to the Gen8 QX routes (the front door
// registers both paths first and keeps them), its operation list gathered
// from the operation routes of the controller and its elements, the
// re-reading of the server's Gen8 controller list, the server's Gen8
// schema corpus, and the controller's PCIe physical functions with their
// operation lists.

#include <cstdint>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

namespace gen8 {

// The serial-number text of a QX8_CTRL_FUNC_INFO record: up to its first
// NUL, unprintable characters as blanks, "N/A" when empty.
std::string getControllerFuncSerialNum(const void* function);

// The supervisor's function id from the two function arrays of
// getGen8ControllerFunctionsInfoAll; 0xFFFF when there is none (an array
// missing, the second empty or not leading with a supervisor).
std::uint16_t getControllerSupervisorFunction(const void* functions, const void* second);

// What the operation lists do to every gathered descriptor: a non-object
// becomes {}, an empty or non-object "parameters" goes, "properties"
// becomes an object, and an empty or non-object "properties"."progress"
// goes.
void tidyDescriptors(json::Array& list);

}  // namespace gen8

class ControllersGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllersGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getGen8ControllesInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllersOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerConfigService(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status getGen8ServerCorpus(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ServerRefresh(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerPhysicalFunctionsList(const RestParams& params, const json::Object& request,
                                                  json::Object& response);
    Status getGen8ControllerPhysicalFunctionsInfo(const RestParams& params, const json::Object& request,
                                                  json::Object& response);
    Status getGen8ControllerPhysicalFunctionOperations(const RestParams& params, const json::Object& request,
                                                       json::Object& response);
};

class ControllersGen8PluginProxy : public PluginProxy<ControllersGen8Plugin> {
public:
    explicit ControllersGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
