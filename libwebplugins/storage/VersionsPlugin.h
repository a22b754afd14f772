#pragma once
// The version routes: this server's version and build time, the command
// layer's, and those of the controller command libraries it loaded, one
// route each and all of them in one list. None needs a session.

#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class VersionsPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VersionsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VersionsPlugin() override;

    // The product version and the build time of this library, as the
    // server's agent records show them.
    static std::string getZaltraVersion();
    static std::string getZaltraBuildTime();
    static std::string generateBuildTime();

    Status getVersionInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getVersionsInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getZaltraServerVersionInformation(const RestParams& params, const json::Object& request,
                                             json::Object& response);
    Status getZaltraRepositoryVersionInformation(const RestParams& params, const json::Object& request,
                                                 json::Object& response);
    Status getVorlexVersionInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getVorlexITVersionInformation(const RestParams& params, const json::Object& request,
                                         json::Object& response);
    Status getVorlexIR3VersionInformation(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status getVorlex8VersionInformation(const RestParams& params, const json::Object& request, json::Object& response);

private:
    Status answerVersion(json::Object& response, const char* key, const char* name, const std::string& build,
                         const std::string& date) const;
    Status olderLibraryVersion(json::Object& response, const char* name, int index) const;
};

class VersionsPluginProxy : public PluginProxy<VersionsPlugin> {
public:
    explicit VersionsPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
