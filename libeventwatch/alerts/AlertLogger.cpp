// The alert action registry.

#include "libeventwatch/alerts/AlertLogger.h"

#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

// Keeps two process-wide tables keyed by action name, one giving the factory and the other the
// type of the action's configuration entry. Registration writes both, while lookups treat the
// factory table as the authority: a type counts only while its name has a callable factory. The
// name leads to an object through the first table and to a type through both.
AlertLogger::AlertLogger() { utils::formatted_log_t(EVERYTHING, "AlertLogger"); }

AlertLogger::~AlertLogger() { utils::formatted_log_t(FUNCTION_ENTRY, "~AlertLogger"); }

// The two tables are never destroyed: an event's alert actions may still
// look them up on its controller's lane while the process exits.
std::map<std::string, AlertCreator<AlertLogger*>>& AlertLogger::getMap()
{
    static auto& creators = *new std::map<std::string, AlertCreator<AlertLogger*>>;
    return creators;
}

namespace {

std::map<std::string, std::string>& entryTypes()
{
    static auto& types = *new std::map<std::string, std::string>;
    return types;
}

}  // namespace

void AlertLogger::registerCreateMethod(const std::string& name, AlertCreator<AlertLogger*> creator,
                                       const std::string& type)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerCreateMethod");
    getMap()[name] = creator;
    // A type left from an earlier registration of the name must go, or typeOf would pair it with
    // the new creator.
    if (type.empty())
        entryTypes().erase(name);
    else
        entryTypes()[name] = type;
}

AlertLogger* AlertLogger::create(const std::string& name)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    const auto& creators = getMap();
    const auto found = creators.find(name);
    // Calling an empty std::function would throw, so such an entry counts as unregistered.
    if (found == creators.end() || !found->second) return nullptr;
    return found->second();
}

bool AlertLogger::isAction(const std::string& name)
{
    const auto& creators = getMap();
    const auto found = creators.find(name);
    return found != creators.end() && found->second;
}

std::string AlertLogger::typeOf(const std::string& name)
{
    if (!isAction(name)) return std::string();
    const auto found = entryTypes().find(name);
    return found == entryTypes().end() ? std::string() : found->second;
}

bool AlertLogger::isType(const std::string& type)
{
    // Keyed by name, so finding a type means scanning.
    for (const auto& entry : entryTypes())
        if (entry.second == type && isAction(entry.first)) return true;
    return false;
}

}  // namespace plugins
