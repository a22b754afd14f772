#pragma once
// The "systemlog" alert action: one line in the host's system log per
// event, at a priority that follows the event's severity; an event of
// another server carries that server's id.

#include <string>

#include "libeventwatch/alerts/AlertLogger.h"

namespace plugins {

class SystemLogger : public AlertLogger {
public:
    SystemLogger();
    ~SystemLogger() override;

    int EventLog(std::string alertText, const json::Object& event, json::Object& configuration) override;

    static std::string Type();
    // The "type" of the action's entry in the alert configuration.
    static std::string EntryType() { return "SYSTEMLOG"; }
    static AlertLogger* create();
};

}  // namespace plugins
