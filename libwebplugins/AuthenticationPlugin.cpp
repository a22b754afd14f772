#include "libwebplugins/AuthenticationPlugin.h"

#include <cstdlib>
#include <cstring>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/SessionCookie.h"
#include "libfcgicmd/TimedCookie.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/Authenticator.h"
#include "libwebplugins/PluginManager.h"
#include "libwebplugins/PluginRegistration.h"
#include "libwebplugins/RemoteAuthenticator.h"
#include "libwebplugins/RestApiStatistics.h"
#include "libwebplugins/SessionManager.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

typedef AuthenticationPlugin::Status Status;

Status status(int code) { return static_cast<Status>(code); }

const int INVALID_ID_CODE = 69637;
const int REPOSITORY_NOT_INITIALIZED_CODE = 5054;
const char* const REPOSITORY_NOT_INITIALIZED = "Repository Not Initialized";
const int INDIRECT_AGENT_ID = 31;
const unsigned int COMMAND_LAYER_LIBRARY_ID = 100;
// The expiring cookie of a logout, which replaces the browser's session
// cookie by "0".
const char* const EXPIRED_SESSION_COOKIE = "SESSIONID=0;Path=/;Expires=1969-Dec-31 23:59:59.20";

void setStatus(json::Object& response, int code, const std::string& description)
{
    json::Array entries;
    entries.Insert(loginformation::statusEntry(code, description));
    response[JC::STATUS] = entries;
}

void setSuccess(json::Object& response)
{
    setStatus(response, std::atoi(JC::SUCCESS_CODE), JC::SUCCESS);
}

std::string serverPath(const std::string& serverId, const std::string& tail)
{
    return std::string("/") + JC::API_VERSION_1 + "/" + JC::SERVERS + "/" + serverId + "/" + tail;
}

// The text fits its field less one byte and always ends with a NUL.
template <std::size_t N>
void copyField(char (&field)[N], const std::string& text)
{
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

_COMMAND_HELPER_INFO* commandTable(const BasePluginProxy* proxy)
{
    const launcher::PluginManager* manager =
        (proxy != nullptr && proxy->getPluginManager() != nullptr)
            ? proxy->getPluginManager()
            : launcher::PluginManager::get_instance();
    void* library = manager->getLibPtr(COMMAND_LAYER_LIBRARY_ID);
    if (library == nullptr) return nullptr;
    utils::CacheHelper* helper = utils::CacheHelper::get_instance();
    if (helper == nullptr) return nullptr;
    return helper->getCommandHelperInstance(library);
}

struct AccessLevelText {
    int level;
    const char* text;
};
const AccessLevelText ACCESS_LEVEL_TEXTS[] = {
    {0, "UnKnown"}, {1, "READACCESS"}, {2, "FULLACCESS"}, {3, "InternalUser"}};

}  // namespace

const char* const AuthenticationPlugin::RESERVED_DOMAIN_MARKER = ".zaltra.invalid";

AuthenticationPlugin::AuthenticationPlugin(http::HTTPCommand* command,
                                           const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "AuthenticationPlugin");
    initializePluginApis();
}

void AuthenticationPlugin::initializePluginApis()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "initializePluginApis");
    addPluginApi(0, bind(this, &AuthenticationPlugin::loginInfo));
    addPluginApi(1, bind(this, &AuthenticationPlugin::login));
    addPluginApi(2, bind(this, &AuthenticationPlugin::logout));
    addPluginApi(3, bind(this, &AuthenticationPlugin::sessionInfo));
}

std::string AuthenticationPlugin::accessLevelText(int level)
{
    for (const AccessLevelText& entry : ACCESS_LEVEL_TEXTS)
        if (entry.level == level) return entry.text;
    return "InValidUser";
}

AuthenticationPlugin::~AuthenticationPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~AuthenticationPlugin");
}

int AuthenticationPlugin::verifyCommandAccess(const std::string&,
                                              utils::System::AccessLevel_) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "verifyCommandAccess");
    return 200;
}

http::HTTPCommand::HTTPStatus_ AuthenticationPlugin::authenticate() const
{
    typedef http::HTTPCommand::HTTPStatus_ Status;
    utils::formatted_log_t(FUNCTION_ENTRY, "authenticate");
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) return static_cast<Status>(401);
    const http::SessionID session = cookie->getSessionId();
    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();

    int status = sessions->verifySession(session, std::string());
    const std::string hardwareAddress = utils::System::get_instance()->getMACAddress();

    RestParams params;
    const http::RestApi* request = m_Command->getRestApi();
    if (request != nullptr) {
        const launcher::PluginManager::RouteRegistry& routes =
            launcher::PluginManager::get_instance()->getApiList();
        auto found = routes.find(*request);
        if (found != routes.end()) found->first.get_parameter_values(*request, params);
    }
    if (params.empty() && status != 200) return static_cast<Status>(status);
    auto server = params.find("{server_id}");
    if (server == params.end()) return static_cast<Status>(status);

    const std::string serverId = server->second;
    status = sessions->verifySession(session, serverId);
    if (status != 200 && serverId == "0") return static_cast<Status>(status);

    if ((serverId.find(RESERVED_DOMAIN_MARKER) != std::string::npos || serverId.empty()) &&
        hardwareAddress != "0" &&
        sessions->getSessionType(session) != launcher::INDIRECT_AGENT_SESSION) {
        utils::formatted_log_t(DEBUG, "AuthenticationPl:logout:returning HTTP_CLIENT_ERROR_RESOURCE_GONE");
        return static_cast<Status>(410);
    }
    if (status == 200)
        return static_cast<Status>(
            verifyCommandAccess(sessions->getUserId(session), sessions->getAccessLevel(session)));
    return static_cast<Status>(status);
}

AuthenticationPluginProxy::AuthenticationPluginProxy(const launcher::PluginManager* manager)
    : BasePluginProxy(manager)
{
    using http::RestApi;
    addRestApi(RestApi(RestApi::GET, "/1.0/servers/{server_id}/login", false));
    addRestApi(RestApi(RestApi::POST, "/1.0/servers/{server_id}/login", false));
    addRestApi(RestApi(RestApi::DELETE, "/1.0/servers/{server_id}/login", true));
    addRestApi(RestApi(RestApi::GET, "/1.0/servers/{server_id}/session", true));
}

BasePlugin* AuthenticationPluginProxy::create(http::HTTPCommand* command) const
{
    return new AuthenticationPlugin(command, this);
}

int AuthenticationPluginProxy::getPluginType() const { return 1; }

static PluginRegistration<AuthenticationPluginProxy> authenticationRegistration;

}  // namespace plugins
