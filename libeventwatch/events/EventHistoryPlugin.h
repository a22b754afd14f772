#pragma once
// The event history of the older controllers: a controller's history page
// by page (from its history file, or from its own event log when it keeps
// its events itself), one event of its log, the clearing of log and file,
// and the report of its newest events as a download.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class EventHistoryPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    using BasePlugin::BasePlugin;

    Status getEventHistory(const RestParams& params, const json::Object& request, json::Object& response);
    Status clearEventHistory(const RestParams& params, const json::Object& request, json::Object& response);
    Status getEvent(const RestParams& params, const json::Object& request, json::Object& response);
    Status getEventReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postEventReport(const RestParams& params, const json::Object& request, json::Object& response);

    Status readEventsFromMonitorLog(const RestParams& params, const json::Object& request, json::Object& response,
                                    bool download);
    Status readEventsFromFirmware(const RestParams& params, const json::Object& request, json::Object& response,
                                  const std::string& sasAddress, bool download);

private:
    // One record of the controller's log (of that SAS address) as an event
    // entry; false when its alert lookup fails.
    bool eventEntry(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const unsigned char* record,
                    const std::string& server, const std::string& sas, json::Object& entry);
};

class EventHistoryPluginProxy : public PluginProxy<EventHistoryPlugin> {
public:
    explicit EventHistoryPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
