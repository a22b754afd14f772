#pragma once
// The alert actions: ways of telling the outside world about a controller
// event. Each type registers itself under its name while the library
// loads; the event consumer asks for a fresh object by the name the alert
// configuration gives, calls EventLog once and deletes it, without naming
// the concrete types.

#include <functional>
#include <map>
#include <string>

#include "libsysbase/Json.h"

namespace plugins {

template <typename Result>
using AlertCreator = std::function<Result()>;

class AlertLogger {
public:
    AlertLogger();
    virtual ~AlertLogger();

    // Runs the action for one event; 0 when it ran. configuration is the
    // action's own object from the alert configuration.
    virtual int EventLog(std::string alertText, const json::Object& event, json::Object& configuration) = 0;

    // The registry, made by its first use (whichever registration that is).
    static std::map<std::string, AlertCreator<AlertLogger*>>& getMap();
    // The last registration under a name wins.
    static void registerCreateMethod(const std::string& name, AlertCreator<AlertLogger*> creator);
    // A new object of the type registered under name (exact case), or null.
    static AlertLogger* create(const std::string& name);
    // Whether an action of that name (exact case) is registered: a rule
    // may name only such an action.
    static bool isAction(const std::string& name);
};

template <typename T>
class EventLoggerRegistration {
public:
    EventLoggerRegistration() { AlertLogger::registerCreateMethod(T::Type(), &T::create); }
    virtual ~EventLoggerRegistration() {}
};

}  // namespace plugins
