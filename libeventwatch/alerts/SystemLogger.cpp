// The "systemlog" alert action.

#include "libeventwatch/alerts/SystemLogger.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

// The severity numbers the system-log service maps to priorities.
int severityNumber(const std::string& severity)
{
    if (severity == "INFO") return 0;
    if (severity == "WARNING") return 1;
    if (severity == "CRITICAL") return 2;
    if (severity == "FATAL") return 3;
    return -1;
}

const EventLoggerRegistration<SystemLogger> registration;

}  // namespace

SystemLogger::SystemLogger() { utils::formatted_log_t(EVERYTHING, "SystemLogger"); }

SystemLogger::~SystemLogger() { utils::formatted_log_t(FUNCTION_ENTRY, "~SystemLogger"); }

std::string SystemLogger::Type() { return JC::PERFORM_SYSLOG; }

AlertLogger* SystemLogger::create()
{
    utils::formatted_log_t(EVERYTHING, "create");
    return new SystemLogger;
}

int SystemLogger::EventLog(std::string alertText, const json::Object& event, json::Object&)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "SysLogger:EvtLog");
    const json::Object& properties = event["properties"];
    const int code = static_cast<int>(static_cast<const json::Number&>(properties["typeId"]).Value());
    try {
        const std::string severity = static_cast<const json::String&>(properties["severity"]).Value();
        const std::string serverId = static_cast<const json::String&>(properties["systemId"]).Value();
        const std::string message = isThisHostId(serverId) ? alertText : serverId + " - " + alertText;
        const int result = utils::System::get_instance()->doSystemLog(message, code, severityNumber(severity), 0);
        utils::formatted_log_t(DEBUG, "SysLogger:EvtLog  ReturnValue: %1%; eventCode: %2%") % result % code;
        return result;
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, "SysLogger:EvtLog - Exception during syslog the event %1%") % code;
        return 0;
    }
}

}  // namespace plugins
