// The controller alarm's routes. The alarm's state is never kept: each
// request reads the controller information and takes the alarm hardware
// bit and the alarm-enable byte from it; a change goes to the command
// table's alarm commands, and the next request reads the record anew.

#include "libwebplugins/storage/AlarmPlugin.h"

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

using namespace routes;
typedef AlarmPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

const Route<AlarmPlugin> ALARM_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/alarm", SESSION,
     PLUGIN_HANDLER(AlarmPlugin, getAlarmStatus)},
    {GET, "/1.0/controller/gen7/{controller_id}/alarm", SESSION, PLUGIN_HANDLER(AlarmPlugin, getAlarmState)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/alarm/operations/STATE-CHANGE", SESSION,
     PLUGIN_HANDLER(AlarmPlugin, getAlarmOperations)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/alarm/operations/STATE-CHANGE", SESSION,
     PLUGIN_HANDLER(AlarmPlugin, setAlarmState), "ENABLE DISABLE SILENCE TEST"},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/alarm/operations", SESSION,
     PLUGIN_HANDLER(AlarmPlugin, getAlarmOperationCollection)},
};

const unsigned int ALARM_STATE_CONFLICT_CODE = 0x11004;  // 69636
const char* const ALARM_MISSING = "Requested element not found in the stack. Element Details : alarm";

enum class Alarm { ABSENT, DISABLED, ENABLED };

// The preamble every route takes: ids, the command table, and the
// controller information, from which the alarm's state is read.
struct AlarmRead {
    ControllerAccess access;
    Alarm alarm = Alarm::ABSENT;

    AlarmRead(const BasePlugin& plugin, const RestParams& params, json::Object& response)
        : access(plugin, params, response)
    {
    }

    bool open(bool tableFirst, const char* logText)
    {
        OpenSteps steps;
        steps.listed = false;
        steps.tableBeforeId = tableFirst;
        if (!access.open(steps)) return false;
        _QX_CTRL_INFO info = {};
        const int status =
            access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
        if (status != 0) {
            m_failed = access.commandFailed(status, logText);
            return false;
        }
        if (records::get(&info, records::qx_ctrl_info::alarmPresent) == 0)
            alarm = Alarm::ABSENT;
        else
            alarm = records::get(&info, records::qx_ctrl_info::alarmEnable) != 0 ? Alarm::ENABLED : Alarm::DISABLED;
        return true;
    }
    Status refusal() const { return m_failed != OK ? m_failed : access.refusal(); }

    const char* stateText() const { return alarm == Alarm::ENABLED ? "ENABLED" : "DISABLED"; }
    std::string controllerUri() const { return uris::controller(access.serverId(), access.controllerText()); }

    json::Object descriptor(const std::string& self) const
    {
        OperationDescriptor d{self, controllerUri() + "/alarm", "ALARM", "STATE-CHANGE"};
        const bool present = alarm != Alarm::ABSENT;
        d.actions = {{"ENABLE", alarm == Alarm::DISABLED},
                     {"DISABLE", alarm == Alarm::ENABLED},
                     {"SILENCE", present},
                     {"TEST", present}};
        return d.value({"type", "subType", "state", "action", "isRebootRequired", "isProgressAvailable", "isAllowed"});
    }

private:
    Status m_failed = OK;
};

}  // namespace

AlarmPlugin::AlarmPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "AlarmPlugin");
}

AlarmPlugin::~AlarmPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~AlarmPlugin"); }

AlarmPluginProxy::AlarmPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, ALARM_ROUTES) {}

Status AlarmPlugin::getAlarmStatus(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAlarmStatus");
    return answers::failureOnException(response, "AlarmPl:getAlarmStatus", [&]() -> Status {
        AlarmRead read(*this, params, response);
        if (!read.open(false, "AlarmPl:getAlarmStatus:getCtrlInfo:nRetValue:  %1% ")) return read.refusal();
        if (read.alarm == Alarm::ABSENT) {
            answers::setStatus(response, answers::ELEMENT_NOT_FOUND_CODE, ALARM_MISSING);
            return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        }
        const std::string self = read.access.requestUri();
        answers::success(response);
        json::Object value;
        value["self"] = elementLink(self, "ALARM");
        value["properties"]["isAvailable"] = true;
        value["properties"]["state"] = read.stateText();
        value["uris"]["controller"] = read.controllerUri();
        value["uris"]["operations"] = self + "/operations";
        response["value"] = value;
        return OK;
    });
}

Status AlarmPlugin::getAlarmState(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAlarmState");
    return answers::failureOnException(response, "AlarmPl:getAlarmState", [&]() -> Status {
        // The route names no server: the controller is the local server's.
        AlarmRead read(*this, params, response);
        if (!read.open(false, "AlarmPl:getAlarmState:getCtrlInfo:nRetValue:  %1% ")) return read.refusal();
        if (read.alarm == Alarm::ABSENT) {
            answers::setStatus(response, answers::ELEMENT_NOT_FOUND_CODE, ALARM_MISSING);
            return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        }
        response["alarm"]["available"] = true;
        response["alarm"]["state"] = read.stateText();
        response["uri"]["self"] = read.access.requestUri();
        response["uri"]["controller"] = read.controllerUri();
        response["uri"]["root"] = launcher::Preferences::get_instance()->get_uri_prefix() + "/";
        return OK;
    });
}

Status AlarmPlugin::getAlarmOperations(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAlarmOperations");
    return answers::failureOnException(response, "AlarmPl:getAlarmOperations", [&]() -> Status {
        AlarmRead read(*this, params, response);
        if (!read.open(true, "AlarmPl:getAlarmOperations:getCtrlInfo:nRetValue:  %1% ")) return read.refusal();
        answers::success(response);
        response["value"] = read.descriptor(read.access.requestUri());
        return OK;
    });
}

Status AlarmPlugin::getAlarmOperationCollection(const RestParams& params, const json::Object&,
                                                json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAlarmOperationCollection");
    return answers::failureOnException(response, "AlarmPl:getAlarmOperationCollection", [&]() -> Status {
        AlarmRead read(*this, params, response);
        if (!read.open(true, "AlarmPl:getAlarmOperationCollection:getCtrlInfo:nRetValue:  %1% ")) return read.refusal();
        answers::success(response);
        json::Array values;
        values.Insert(read.descriptor(uris::withoutQuery(read.access.requestUri()) + "/STATE-CHANGE"));
        response["values"] = values;
        response["count"] = 1;
        return OK;
    });
}

Status AlarmPlugin::setAlarmState(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setAlarmState");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    AlarmRead read(*this, params, response);
    if (!read.open(false, "AlarmPl:setAlarmState:getCtrlInfo:nRetValue:  %1% ")) return read.refusal();
    if (read.alarm == Alarm::ABSENT) {
        answers::setStatus(response, answers::ELEMENT_NOT_FOUND_CODE, ALARM_MISSING);
        return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    }
    const std::string action = static_cast<const json::String&>(request["action"]).Value();
    _COMMAND_HELPER_INFO& t = read.access.table();
    const auto conflict = [&]() {
        answers::setStatus(response, ALARM_STATE_CONFLICT_CODE, ALARM_MISSING);
        return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    };
    int status = 0;
    const char* logText = "AlarmPl:setAlarmState:disableAlarm/silenceAlarm/testAlarm:nRetValue:  %1% ";
    const std::uint32_t id = read.access.controllerId();
    if (action == "ENABLE") {
        if (read.alarm == Alarm::ENABLED) return conflict();
        logText = "AlarmPl:setAlarmState:enableAlarm:nRetValue:  %1% ";
        status = t.enableAlarm(id, read.access.server(), read.access.session());
    } else if (action == "DISABLE") {
        if (read.alarm == Alarm::DISABLED) return conflict();
        status = t.disableAlarm(id, read.access.server(), read.access.session());
    } else if (action == "SILENCE") {
        status = t.silenceAlarm(id, read.access.server(), read.access.session());
    } else {
        // TEST, the last word the route takes.
        status = t.testAlarm(id, read.access.server(), read.access.session());
    }
    if (status != 0) return read.access.commandFailed(status, logText);
    return answers::success(response);
}

}  // namespace plugins
