#pragma once
// The alert actions: ways of telling the outside world about a controller
// event. Each type registers itself under its name while the library
// loads, with the type its entry of the alert configuration carries; the
// event consumer asks for a fresh object by the name the alert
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
    // The last registration under a name wins, its type included (none:
    // the name's entry may be of any type the registry knows).
    static void registerCreateMethod(const std::string& name, AlertCreator<AlertLogger*> creator,
                                     const std::string& type = std::string());
    // A new object of the type registered under name (exact case), or null.
    static AlertLogger* create(const std::string& name);
    // Whether an action of that name (exact case) is registered: a rule
    // may name only such an action.
    static bool isAction(const std::string& name);
    // The type the entry of a registered action carries ("EMAIL"), empty
    // for a name registered without one or not at all.
    static std::string typeOf(const std::string& name);
    // Whether some registered action carries that type (exact case): the
    // consumer runs an entry of any other type as nothing at all.
    static bool isType(const std::string& type);
};

template <typename T>
class EventLoggerRegistration {
public:
    EventLoggerRegistration() { AlertLogger::registerCreateMethod(T::Type(), &T::create, T::EntryType()); }
    virtual ~EventLoggerRegistration() {}
};

}  // namespace plugins
