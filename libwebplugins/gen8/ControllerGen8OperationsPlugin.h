/*
 * Declares one plugin class of HTTP request handlers, together with the proxy class built on the
 * plugin framework's template for it. Each handler reads the route parameters and a request body
 * it cannot modify, writes its answer into the caller's response object and returns an HTTP
 * status. The class adds no data members of its own, so a handler works from its arguments and
 * from what it inherits, not from something an earlier handler stored here. Beside the handlers
 * stand two static functions that translate auto-assign policies between code and name, and one
 * const check on a function number.
 */
#pragma once
// Operations on a newer-generation controller and its PCIe physical
// functions: a function's properties (name, enabled state, first device)
// and the drives and virtual drives it exposes, its reporting order, and
// the controller's function profile, auto-assign policy, factory
// repurpose and the power of devices in enclosure slots.
//
// Every write names only elements the request named, after checking each
// against what the controller lists: an id or a device URI that is not a
// number in range, or not offered, is refused before any command.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

// Handler names are not uniform: Gen8 and gen8, Controller and controller are mixed, so a search
// by name has to ignore case. Reads and writes often come in pairs, but not always: the activation
// status has only a read here, and the configuration operations only a write.
class ControllerGen8OperationsPlugin : public BasePlugin {
public:
    // The name is nested in the class, so it is not yet in scope where an out-of-class definition
    // writes its return type, ahead of the class qualifier. A source file that defines handlers
    // needs a Status of its own at namespace scope, or the qualified name.
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ControllerGen8OperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    // The parameter list is the same for every handler down to the power info read. Only the
    // response is non-const, so whatever a handler has to tell the caller beyond the status goes
    // through it.
    Status postGen8ControllerConfigurationOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerConsistencyCheckOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8ControllerConsistencyCheckOperations(const RestParams& params, const json::Object& request, json::Object& response);
    // A caller without full access is not refused here: the answer then carries the state NONE and
    // no parameters. A controller without patrol read is likewise described rather than answered
    // as an error.
    Status getGen8ControllerPatrolReadOperations(const RestParams& params, const json::Object& request, json::Object& response);
    // The body's action must be one that the controller's present state permits. This is worked
    // out again on each call, so an action shown by an earlier read can be refused if the state
    // has changed since. START, STOP, PAUSE and RESUME use no parameters; another permitted name
    // is handled as a schedule change and needs them.
    Status postGen8ControllerPatrolReadOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerSecurityOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8ControllerSecurityOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ControllerReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8ControllerReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8controllerPersonalityInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8controllerPersonalityInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8PinnedCacheInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8PinnedCache(const RestParams& params, const json::Object& request, json::Object& response);
    Status getgen8SnapDumpReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postgen8SnapDumpReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8AutoConfigProperties(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8AutoConfigProperties(const RestParams& params, const json::Object& request, json::Object& response);
    Status getgen8RTTDumpReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postgen8RTTDumpReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ForeignConfigurationOperations(const RestParams& params, const json::Object& request, json::Object& response);
    // The write that belongs to this read is not the next declaration; it comes further down,
    // after the activation status.
    Status getgen8controllerLinkSpeed(const RestParams& params, const json::Object& request, json::Object& response);
    Status getgen8controllerLaneSpeed(const RestParams& params, const json::Object& request, json::Object& response);
    Status getgen8controllerFactoryDefaults(const RestParams& params, const json::Object& request, json::Object& response);
    Status postgen8controllerFactoryDefaults(const RestParams& params, const json::Object& request, json::Object& response);
    Status getgen8ControllerRefresh(const RestParams& params, const json::Object& request, json::Object& response);
    Status postgen8ControllerRefresh(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8controllerActivationStatus(const RestParams& params, const json::Object& request, json::Object& response);
    Status postgen8controllerLinkSpeed(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8controllerPDsPowerState(const RestParams& params, const json::Object& request, json::Object& response);
    Status postgen8controllerPDsPowerState(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8ReportingOrderProperties(const RestParams& params, const json::Object& request, json::Object& response);
    Status getTTYLOGReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postTTYLOGReport(const RestParams& params, const json::Object& request, json::Object& response);

    Status getgen8ControllerFactoryRepurpose(const RestParams& params, const json::Object& request,
                                             json::Object& response);
    Status postgen8ControllerFactoryRepurpose(const RestParams& params, const json::Object& request,
                                              json::Object& response);
    Status getGen8ControllerFunctionProperties(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    // The one write handler whose name starts with set instead of post.
    Status setGen8ControllerFunctionProperties(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    Status getGen8ControllerFunctionDeviceMap(const RestParams& params, const json::Object& request,
                                              json::Object& response);
    Status postGen8ControllerFunctionDeviceMap(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    Status getGen8ControllerFunctionProfile(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status postGen8ControllerFunctionProfile(const RestParams& params, const json::Object& request,
                                             json::Object& response);
    Status getGen8ControllerPhysicalFunctionReport(const RestParams& params, const json::Object& request,
                                                   json::Object& response);
    Status downloadGen8ControllerPhysicalFunctionReport(const RestParams& params, const json::Object& request,
                                                        json::Object& response);
    Status getGen8AutoAssignProperties(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8AutoAssignProperties(const RestParams& params, const json::Object& request, json::Object& response);
    // Not the same handler as getGen8ReportingOrderProperties above; the names differ only in
    // PhysFunc, so they are easy to swap by mistake.
    Status getGen8PhysFuncReportingOrderProperties(const RestParams& params, const json::Object& request,
                                                   json::Object& response);
    Status getGen8DfcDevPowerControl(const RestParams& params, const json::Object& request, json::Object& response);
    Status postGen8DfcDevPowerControl(const RestParams& params, const json::Object& request, json::Object& response);
    Status getGen8DfcDevPowerInfo(const RestParams& params, const json::Object& request, json::Object& response);

    // The auto-assign policy names by code ("NONE" for an unknown code),
    // and the code of a name written exactly so (0xFFFF for any other).
    static std::string getAutoAssignOption(unsigned int code);
    // The two directions fail differently: an unknown code becomes a readable text, an unknown
    // name becomes 65535, the highest value of the return type. That value looks like a code to
    // the compiler, so a caller has to compare with 0xFFFF before it uses the result. Because the
    // match is exact, a name in another letter case also gives 0xFFFF.
    static std::uint16_t getSupportedAutoAssignValue(const std::string& name);

    // Whether the controller has a function of that number; false also
    // when the command layer cannot be reached.
    bool isValidPhysicalFunction(std::uint32_t controllerId, std::uint16_t function, const char* serverId,
                                 const char* sessionId) const;
};

// Ties the plugin class to the framework through the template argument and declares nothing beyond
// its constructor.
class ControllerGen8OperationsPluginProxy : public PluginProxy<ControllerGen8OperationsPlugin> {
public:
    // Marked explicit so that a plain manager pointer is never turned into a proxy by an implicit
    // conversion.
    explicit ControllerGen8OperationsPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
