#pragma once
// Turns one Gen8 controller event into the event properties object, with
// the differences of that generation: the controller's own description
// text as the message, a millisecond time stamp, its locale table and
// originator, no description-form flag.

#include <cstdint>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"

namespace plugins {

class MonitorGen8JsonEvent {
public:
    static MonitorGen8JsonEvent* get_instance();
    virtual ~MonitorGen8JsonEvent();

    void getMonitorGen8JsonEvent(std::uint32_t controllerId, const _ZALTRA_GEN8_EVENT& event, bool duringBoot,
                                 json::Object& properties, const _COMMAND_HELPER_INFO_8* commands,
                                 json::Object alertSettings, const char* serverId, bool rawParameters);

    MonitorGen8JsonEvent(const MonitorGen8JsonEvent&) = delete;
    MonitorGen8JsonEvent& operator=(const MonitorGen8JsonEvent&) = delete;

private:
    MonitorGen8JsonEvent();
};

}  // namespace plugins
