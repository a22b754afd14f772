// The alert action registry.

#include "libeventwatch/alerts/AlertLogger.h"

#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

AlertLogger::AlertLogger() { utils::formatted_log_t(EVERYTHING, "AlertLogger"); }

AlertLogger::~AlertLogger() { utils::formatted_log_t(FUNCTION_ENTRY, "~AlertLogger"); }

std::map<std::string, AlertCreator<AlertLogger*>>& AlertLogger::getMap()
{
    static std::map<std::string, AlertCreator<AlertLogger*>> creators;
    return creators;
}

void AlertLogger::registerCreateMethod(const std::string& name, AlertCreator<AlertLogger*> creator)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerCreateMethod");
    getMap()[name] = creator;
}

AlertLogger* AlertLogger::create(const std::string& name)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "create");
    const auto& creators = getMap();
    const auto found = creators.find(name);
    if (found == creators.end() || !found->second) return nullptr;
    return found->second();
}

bool AlertLogger::isAction(const std::string& name)
{
    const auto& creators = getMap();
    const auto found = creators.find(name);
    return found != creators.end() && found->second;
}

}  // namespace plugins
