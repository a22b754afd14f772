// The log level route.

#include "libwebplugins/storage/ServerInternalPlugin.h"

#include <climits>
#include <cmath>

#include "libsysbase/Logger.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ServerInternalPlugin::Status Status;

const Route<ServerInternalPlugin> LOG_LEVEL_ROUTES[] = {
    {GET, "/loglevel", SESSION, PLUGIN_HANDLER(ServerInternalPlugin, getLogLevel)},
    {POST, "/loglevel", SESSION, PLUGIN_HANDLER(ServerInternalPlugin, setLogLevel)},
};

// Above this, only the level that writes everything is taken.
const int HIGHEST_PLAIN_LEVEL = 126;

}  // namespace

ServerInternalPlugin::ServerInternalPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "ServerInternalPlugin");
}

ServerInternalPlugin::~ServerInternalPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ServerInternalPlugin"); }

ServerInternalPluginProxy::ServerInternalPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, LOG_LEVEL_ROUTES)
{
}

Status ServerInternalPlugin::getLogLevel(const RestParams&, const json::Object&, json::Object& response)
{
    response["loglevel"] = utils::formatted_log_t::get_log_level();
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

Status ServerInternalPlugin::setLogLevel(const RestParams&, const json::Object& request, json::Object&)
{
    auto member = request.Find("loglevel");
    if (member == request.End() || member->element.type() != json::Type::Number)
        return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    const double number = std::trunc(static_cast<const json::Number&>(member->element).Value());
    // A number past an int's range is refused rather than converted, which
    // would be undefined.
    if (!(number >= INT_MIN && number <= INT_MAX)) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    const int level = static_cast<int>(number);
    if (level > HIGHEST_PLAIN_LEVEL && level != EVERYTHING) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    utils::formatted_log_t::set_log_level(level);
    // The back end filters by a level of 0 to 255: a level below zero lets
    // nothing through, as zero does.
    ::setLogLevel(level < 0 ? NOLOG : level);
    utils::formatted_log_t(DEBUG, "ServerInternalPl:setLogLevel:changing log level to %1%") %
        utils::formatted_log_t::get_log_level();
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
