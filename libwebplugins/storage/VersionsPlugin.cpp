// The version routes and the server's own version texts.

#include "libwebplugins/storage/VersionsPlugin.h"

#include <cstring>
#include <map>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef VersionsPlugin::Status Status;

const Route<VersionsPlugin> VERSION_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/version", NO_SESSION, PLUGIN_HANDLER(VersionsPlugin, getVersionInformation)},
    {GET, "/1.0/servers/{server_id}/versions", NO_SESSION, PLUGIN_HANDLER(VersionsPlugin, getVersionsInformation)},
    {GET, "/1.0/servers/{server_id}/version/Zaltra", NO_SESSION,
     PLUGIN_HANDLER(VersionsPlugin, getZaltraServerVersionInformation)},
    {GET, "/1.0/servers/{server_id}/version/repository", NO_SESSION,
     PLUGIN_HANDLER(VersionsPlugin, getZaltraRepositoryVersionInformation)},
    {GET, "/1.0/servers/{server_id}/version/vorlex", NO_SESSION,
     PLUGIN_HANDLER(VersionsPlugin, getVorlexVersionInformation)},
    {GET, "/1.0/servers/{server_id}/version/vorlexIT", NO_SESSION,
     PLUGIN_HANDLER(VersionsPlugin, getVorlexITVersionInformation)},
    {GET, "/1.0/servers/{server_id}/version/vorlexIR3", NO_SESSION,
     PLUGIN_HANDLER(VersionsPlugin, getVorlexIR3VersionInformation)},
    {GET, "/1.0/servers/{server_id}/version/vorlex8", NO_SESSION,
     PLUGIN_HANDLER(VersionsPlugin, getVorlex8VersionInformation)},
};

const char* const PRODUCT_VERSION = "008.018.012.000";
// The version records of the older command libraries, by the index the
// command layer keeps them at.
const int QX_LIBRARY = 0;
const int IR3_LIBRARY = 4;
const int IT_LIBRARY = 5;
const std::size_t VERSION_TEXT_BYTES = 32;

typedef std::string (*BuildTimeFunction)();

utils::CacheHelper* binder() { return utils::CacheHelper::get_instance(); }

// The month of a compiler date text ("Jul 14 2026") as two digits.
std::string monthOf(const char* date)
{
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, MONTHS[i], 3) == 0) return (i < 9 ? "0" : "") + std::to_string(i + 1);
    return "00";
}

}  // namespace

VersionsPlugin::VersionsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "VersionsPlugin");
}

VersionsPlugin::~VersionsPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~VersionsPlugin"); }

VersionsPluginProxy::VersionsPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, VERSION_ROUTES)
{
}

std::string VersionsPlugin::getZaltraVersion() { return PRODUCT_VERSION; }

std::string VersionsPlugin::getZaltraBuildTime()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getZaltraBuildTime");
    return generateBuildTime();
}

std::string VersionsPlugin::generateBuildTime()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "generateBuildTime");
    std::string date = std::string("\"") + __DATE__ + "\"";
    utils::formatted_log_t(DEBUG, "VersionsPl:generateBuildTime:Build date from System:%1%") % date;
    std::string time = std::string("\"") + __TIME__ + "\"";
    utils::formatted_log_t(DEBUG, "VersionsPl:generateBuildTime:Build Time from System:%1%") % time;
    std::string month = monthOf(__DATE__);
    const std::string built = utils::Conversion::convertANSIDateToZaltraDate(date, time, month);
    utils::formatted_log_t(DEBUG, "VersionsPl:generateBuildTime:Build Time in Zaltra format:%1%") % built;
    return built;
}

Status VersionsPlugin::answerVersion(json::Object& response, const char* key, const char* name,
                                     const std::string& build, const std::string& date) const
{
    answers::success(response);
    json::Object& version = response[key];
    json::Object& self = version["self"];
    self["uri"] = getHTTPCommand()->getRequestURI();
    self["type"] = "VERSION";
    json::Object& properties = version["properties"];
    properties["name"] = name;
    properties["build"] = build;
    properties["date"] = date;
    version["uris"] = json::Object();
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

Status VersionsPlugin::getVersionInformation(const RestParams&, const json::Object&, json::Object& response)
{
    return answerVersion(response, "value", "Zaltra", getZaltraVersion(), getZaltraBuildTime());
}

Status VersionsPlugin::getZaltraServerVersionInformation(const RestParams&, const json::Object&,
                                                         json::Object& response)
{
    return answerVersion(response, "version", "Zaltra server", getZaltraVersion(), getZaltraBuildTime());
}

Status VersionsPlugin::getZaltraRepositoryVersionInformation(const RestParams&, const json::Object&,
                                                             json::Object& response)
{
    void* library = commandLayerLibrary(*this);
    if (library == nullptr) return answers::repositoryNotInitialized(response);

    std::string buildTime;
    auto buildTimeOf = reinterpret_cast<BuildTimeFunction>(
        utils::System::get_instance()->getLibraryProcessAddress(library, "getBuildTime"));
    if (buildTimeOf != nullptr) {
        try {
            buildTime = buildTimeOf();
            utils::formatted_log_t(DEBUG, "VersionsPl:getZaltraRepoVersionInfo:strBuildTime:'%1%'") % buildTime;
        } catch (...) {
            utils::formatted_log_t(ERROR,
                                   "VersionsPl:getZaltraRepoVersionInfo:Library failed to getBuildTime for Cahce "
                                   "plugin ");
        }
    }

    std::map<std::string, std::string> versions;
    for (const auto& route : launcher::PluginManager::get_instance()->getApiList()) {
        try {
            const BasePluginProxy* proxy = route.second == nullptr ? nullptr : route.second->getProxy();
            if (proxy != nullptr) versions.emplace(proxy->getPluginName(), proxy->getPluginVersion());
        } catch (const std::exception&) {
            // A proxy that cannot name itself is left out of the search.
        }
    }
    std::string build = "NA";
    for (const auto& version : versions) {
        if (version.first.find("RepositoryPlugin") == std::string::npos) continue;
        build = version.second;
        break;
    }
    return answerVersion(response, "version", "Zaltra Repository", build, buildTime);
}

Status VersionsPlugin::olderLibraryVersion(json::Object& response, const char* name, int index) const
{
    char text[VERSION_TEXT_BYTES + 1] = {};
    void* library = commandLayerLibrary(*this);
    _COMMAND_HELPER_INFO* table =
        library == nullptr || binder() == nullptr ? nullptr : binder()->getCommandHelperInstance(library);
    if (table == nullptr) return answers::repositoryNotInitialized(response);
    if (table->getVXVersion != nullptr) table->getVXVersion(text, index);
    return answerVersion(response, "version", name, std::string(text, strnlen(text, VERSION_TEXT_BYTES)), " ");
}

Status VersionsPlugin::getVorlexVersionInformation(const RestParams&, const json::Object&, json::Object& response)
{
    return olderLibraryVersion(response, "Vorlex", QX_LIBRARY);
}

Status VersionsPlugin::getVorlexITVersionInformation(const RestParams&, const json::Object&, json::Object& response)
{
    return olderLibraryVersion(response, "VorlexIT", IT_LIBRARY);
}

Status VersionsPlugin::getVorlexIR3VersionInformation(const RestParams&, const json::Object&, json::Object& response)
{
    return olderLibraryVersion(response, "VorlexIR3", IR3_LIBRARY);
}

Status VersionsPlugin::getVorlex8VersionInformation(const RestParams&, const json::Object&, json::Object& response)
{
    void* library = commandLayerLibrary(*this);
    _COMMAND_HELPER_INFO_8* table =
        library == nullptr || binder() == nullptr ? nullptr : binder()->getGen8CommandHelperInstance(library);
    if (table == nullptr) return answers::repositoryNotInitialized(response);

    _COMMAND_HELPER_8_PARAMETERS block = {};
    std::strcpy(block.serverId, "0");
    std::strcpy(block.session, "0");
    std::string build;
    const int status = table->getGen8ComponentVersionInfo == nullptr ? -1 : table->getGen8ComponentVersionInfo(&block);
    const char* texts = static_cast<const char*>(block.results[2]);
    if (status == 0 && texts != nullptr)
        for (std::uint32_t i = 0; i < records::qx8_library_version::texts.count; ++i) {
            const char* text = texts + records::qx8_library_version::texts.entry(i);
            build += std::string(text, strnlen(text, records::qx8_library_version::texts.stride));
        }
    // Every buffer the call handed out is the caller's, whatever it answered.
    if (table->freeGen8HelperMem != nullptr)
        for (std::size_t i = 0; i < 16; ++i) {
            bool seen = false;
            for (std::size_t j = 0; j < i; ++j) seen = seen || block.results[j] == block.results[i];
            if (block.results[i] != nullptr && !seen) table->freeGen8HelperMem(block.results[i]);
        }
    return answerVersion(response, "version", "Vorlex8", build, " ");
}

Status VersionsPlugin::getVersionsInformation(const RestParams& params, const json::Object& request,
                                              json::Object& response)
{
    const std::string serverId = pathParameter(params, "{server_id}");
    if (serverId.empty()) return answers::invalidUriParameter(response);
    answers::success(response);
    json::Array list;
    for (const char* suffix : {"Zaltra", "repository", "vorlex", "vorlexIT", "vorlexIR3", "vorlex8"}) {
        const http::RestApi route(http::RestApi::GET, "/1.0/servers/" + serverId + "/version/" + suffix, false);
        json::Object answer;
        if (executePluginWithResponse(&route, request, answer) != http::HTTPCommand::HTTP_SUCCESS_OK) continue;
        auto version = answer.Find("version");
        if (version != answer.End()) list.Insert(version->element);
    }
    response["count"] = static_cast<double>(list.Size());
    response["values"] = list;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
