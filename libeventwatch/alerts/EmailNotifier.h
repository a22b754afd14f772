#pragma once
// The "email" alert action: one mail per recipient of the e-mail action,
// with the event's severity and server in the subject and the alert text
// as the body.

#include <string>

#include "libeventwatch/alerts/AlertLogger.h"

namespace plugins {

class EmailNotifier : public AlertLogger {
public:
    EmailNotifier();
    ~EmailNotifier() override;

    // 1 when the configuration is no usable e-mail action, else 0 whatever
    // became of the single mails.
    int EventLog(std::string alertText, const json::Object& event, json::Object& configuration) override;

    static std::string Type();
    // The "type" of the action's entry in the alert configuration.
    static std::string EntryType() { return "EMAIL"; }
    static AlertLogger* create();
};

}  // namespace plugins
