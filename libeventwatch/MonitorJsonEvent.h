#pragma once
// Turns one older-generation controller event into the event properties
// object that the monitor publishes, stores and alerts on: the record's
// header, the decoder's parameters and affected elements, the message from
// the event's template, the controller's label and the alert settings the
// caller passes.

#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"

namespace plugins {

class MonitorJsonEvent {
public:
    static MonitorJsonEvent* get_instance();
    virtual ~MonitorJsonEvent();

    // duringBoot: read at boot or from the event log. rawParameters: the
    // decoder's own list as "parameters", else the display texts.
    void getMonitorJsonEvent(const _VX_EVENT_DETAIL_T& event, bool duringBoot, json::Object& properties,
                             const _COMMAND_HELPER_INFO* commands, json::Object alertSettings, const char* serverId,
                             bool rawParameters);

    MonitorJsonEvent(const MonitorJsonEvent&) = delete;
    MonitorJsonEvent& operator=(const MonitorJsonEvent&) = delete;

private:
    MonitorJsonEvent();
};

// The element kinds of an event's locale bits, as "locale" lists them:
// the older generation's table and Gen8's, side by side.
json::Array gen7LocaleKinds(unsigned int locale);
json::Array gen8LocaleKinds(unsigned int locale);

// "severity" and "actions" from the alert settings of an event.
void setAlertMembers(json::Object& properties, json::Object& alertSettings);

}  // namespace plugins
