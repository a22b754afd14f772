#include "libwebplugins/core/AuthenticationPlugin.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/SessionCookie.h"
#include "libfcgicmd/TimedCookie.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/Authenticator.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/RemoteAuthenticator.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace JC = constants::JsonConstants;

namespace {

typedef AuthenticationPlugin::Status Status;

Status status(int code) { return static_cast<Status>(code); }

const int INDIRECT_AGENT_ID = 31;
// The expiring cookie of a logout, which replaces the browser's session
// cookie by "0".
const char* const EXPIRED_SESSION_COOKIE = "SESSIONID=0;Path=/;Expires=1969-Dec-31 23:59:59.20";

using answers::setStatus;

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

struct AccessLevelText {
    int level;
    const char* text;
};
const AccessLevelText ACCESS_LEVEL_TEXTS[] = {{0, "UnKnown"},
                                              {1, "READACCESS"},
                                              {2, "FULLACCESS"},
                                              {3, "InternalUser"}};

// False, with the answer written, when the path names no server.
bool takeServerId(const RestParams& params, json::Object& response, std::string& serverId)
{
    auto found = params.find("{server_id}");
    serverId = found == params.end() ? std::string() : found->second;
    if (!serverId.empty()) return true;
    answers::invalidId(response);
    return false;
}

// 200 once the authenticator has accepted the request; otherwise the status
// to answer with, its description already written. No authenticator means
// the type is not supported.
template <class Checker, class Call>
int authenticateWith(std::unique_ptr<Checker> authenticator, json::Object& response, Call call)
{
    if (!authenticator) {
        setStatus(response, std::atoi(JC::FAILURE_CODE), JC::AUTHENTICATION_TYPE_UNSUPPORTED);
        return 404;
    }
    int code = 0;
    std::string text;
    const int result = call(*authenticator, code, text);
    if (result != 200) setStatus(response, code, text);
    return result;
}

// The command layer's description of a server reached through an indirect
// agent.
_INDIRECT_SERVER_PARAMETERS indirectServer(const std::string& serverId, const std::string& sessionId)
{
    _INDIRECT_SERVER_PARAMETERS block;
    std::memset(&block, 0, sizeof block);
    block.kind = 1;
    copyField(block.serverId, serverId);
    copyField(block.sessionId, sessionId);
    return block;
}

// What follows the user's name in the properties of a login or session
// answer.
void addSessionProperties(json::Object& properties, const http::SessionID& session, int level)
{
    json::Object authentication;
    authentication[JC::TYPE] = launcher::SessionManager::get_instance()->getAuthType(session);
    authentication[JC::INFO] = json::Object();
    properties[JC::AUTHENTICATION] = authentication;
    properties[JC::ACCESS_LEVEL] = AuthenticationPlugin::accessLevelText(level);
    properties[JC::IS_FIRSTTIME_LOGIN] = true;
}

// The session's next event subscription on the server, when the event
// routes give one.
void addEventMonitoringUri(const BasePlugin& plugin, json::Object& uris, const http::SessionID& session,
                           const std::string& serverId)
{
    const http::RestApi route(http::RestApi::GET, "/1.0/nextEventSubscriptionUri_", true);
    json::Object body;
    body[JC::AUTHENTICATION_SESSION_ID] = static_cast<std::string>(session);
    body[JC::SERVER_ID] = serverId;
    json::Object answer;
    if (plugin.executePlugin(&route, body, answer) == 200)
        uris[JC::EVENT_MONITORING] = answer[JC::LAST_PROCESSED_EVENT];
}

Status sessionAnswer(json::Object& response, const std::string& selfUri, const json::Object& properties,
                     const json::Object& uris)
{
    json::Object self;
    self[JC::URI] = selfUri;
    self[JC::TYPE] = JC::TYPE_SESSION;
    json::Object value;
    value[JC::SELF] = self;
    value[JC::PROPERTIES] = properties;
    value[JC::URIS] = uris;
    answers::success(response);
    response[JC::VALUE] = value;
    return status(200);
}

}  // namespace

const char* const AuthenticationPlugin::RESERVED_DOMAIN_MARKER = ".zaltra.invalid";

AuthenticationPlugin::AuthenticationPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "AuthenticationPlugin");
}

std::string AuthenticationPlugin::accessLevelText(int level)
{
    for (const AccessLevelText& entry : ACCESS_LEVEL_TEXTS)
        if (entry.level == level) return entry.text;
    return "InValidUser";
}

AuthenticationPlugin::~AuthenticationPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~AuthenticationPlugin"); }

int AuthenticationPlugin::verifyCommandAccess(const std::string&, utils::System::AccessLevel_) const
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
    const std::string hardwareAddress = utils::System::get_instance()->getMACAddress();

    RestParams params;
    const http::RestApi* request = m_Command->getRestApi();
    if (request != nullptr) {
        const launcher::PluginManager::RouteRegistry& routes = launcher::PluginManager::get_instance()->getApiList();
        auto found = routes.find(*request);
        if (found != routes.end()) found->first.get_parameter_values(*request, params);
    }
    auto server = params.find("{server_id}");
    const std::string* serverId = server == params.end() ? nullptr : &server->second;
    // Every request passes here: its session is read under one take of the
    // lock that all sessions' requests share.
    const launcher::SessionCheck session =
        launcher::SessionManager::get_instance()->check(cookie->getSessionId(), serverId);

    int status = session.anyServer;
    if (params.empty() && status != 200) return static_cast<Status>(status);
    if (serverId == nullptr) return static_cast<Status>(status);

    status = session.onServer;
    if (status != 200 && *serverId == "0") return static_cast<Status>(status);

    if ((isMarkedRemoteId(*serverId) || serverId->empty()) && hardwareAddress != "0" &&
        session.type != launcher::INDIRECT_AGENT_SESSION) {
        utils::formatted_log_t(DEBUG, "AuthenticationPl:logout:returning HTTP_CLIENT_ERROR_RESOURCE_GONE");
        return static_cast<Status>(410);
    }
    if (status == 200) return static_cast<Status>(verifyCommandAccess(session.userId, session.accessLevel));
    return static_cast<Status>(status);
}

bool AuthenticationPlugin::isLocalServer(const RestParams&, const json::Object&, json::Object&,
                                         const std::string& serverId, int* agentId, std::string& address) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isLocalServer");
    const http::RestApi route(http::RestApi::GET, std::string("/") + JC::API_VERSION_1 + "/" + JC::SERVERS, false);
    json::Object servers;
    if (executePlugin(&route, servers) != 200) return true;

    json::Array& values = servers[JC::VALUE_S];
    for (std::size_t i = 0; i < values.Size(); ++i) {
        json::Object& entry = values[i];
        json::Object& properties = entry[JC::PROPERTIES];
        const std::string displayId = static_cast<json::String&>(properties[JC::DISPLAY_ID]);
        if (!utils::StringHelper::compare_ignore_case(displayId, serverId)) continue;

        json::Object& os = properties["os"];
        json::Object& network = os["network"];
        json::Array& nics = network["nics"];
        json::Object& nic = nics[0];
        address = static_cast<json::String&>(nic["ipv4"]).Value();
        json::Array& agents = properties["agents"];
        json::Object& agent = agents[0];
        const int id = static_cast<int>(static_cast<json::Number&>(agent[JC::ID]).Value());
        if (agentId != nullptr) *agentId = id;
        if (id == 0 || id == 1) return true;
        if (id == INDIRECT_AGENT_ID) address = displayId;
        return false;
    }
    return false;
}

void AuthenticationPlugin::notifyAddUserToEventHandler(const http::SessionID& session, std::string&) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "notifyAddUserToEventHandler");
    const http::RestApi route(http::RestApi::POST, "/1.0/user_", true);
    json::Object body;
    body[JC::AUTHENTICATION_SESSION_ID] = static_cast<std::string>(session);
    json::Object answer;
    if (executePlugin(&route, body, answer) != 200)
        utils::formatted_log_t(CRITICAL,
                               "AuthenticationPl:notifyAddUserToEventHandler:internal error while "
                               "notifying add user to eventhandler - event mechanism might not work "
                               "properly");
}

void AuthenticationPlugin::notifyDeleteUserToEventHandler() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "notifyDeleteUserToEventHandler");
    const http::RestApi route(http::RestApi::DELETE, "/1.0/user_", true);
    const int status = executePlugin(&route);
    // 404: the session never asked for events, so the hub had no client
    // of it to drop.
    if (status == 404)
        utils::formatted_log_t(DEBUG, "AuthenticationPl:notifyDeleteUserToEventHandler:the session was no event client");
    else if (status != 200)
        utils::formatted_log_t(CRITICAL,
                               "AuthenticationPl:notifyDeleteUserToEventHandler:internal error "
                               "while notifying delete user to eventhandler - event mechanism might "
                               "not work properly");
}

AuthenticationPlugin::Status AuthenticationPlugin::loginInfo(const RestParams& params, const json::Object& request,
                                                             json::Object& response)
{
    std::string serverId;
    if (!takeServerId(params, response, serverId)) return status(400);
    int agentId = -1;
    std::string address;
    if (serverId == "0" || isLocalServer(params, request, response, serverId, &agentId, address))
        return status(Authenticator::getAuthenticationInfo(m_Command, response, serverId));
    return status(RemoteAuthenticator::getAuthenticationInfo(m_Command, response, serverId));
}

AuthenticationPlugin::Status AuthenticationPlugin::login(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    std::string serverId;
    if (!takeServerId(params, response, serverId)) return status(400);

    std::string authType;
    std::string userName;
    std::string password;
    // Each member is read on its own, so that the refusal names the one
    // missing or of another type after its fixed text.
    json::Object authentication;
    const struct {
        const json::Object& in;
        const char* key;
        const char* shown;
        std::string* text;
    } members[] = {
        {request, JC::USERNAME, "username", &userName},
        {request, JC::PASSWORD, "password", &password},
    };
    body::Result read = body::read(request, JC::AUTHENTICATION, authentication);
    const char* refused = read != body::READ ? "authentication" : nullptr;
    if (refused == nullptr && (read = body::read(authentication, JC::TYPE, authType)) != body::READ)
        refused = "authentication.type";
    for (const auto& m : members)
        if (refused == nullptr && (read = body::read(m.in, m.key, *m.text)) != body::READ) refused = m.shown;
    if (refused != nullptr) {
        setStatus(response, std::atoi(JC::FAILURE_CODE), JC::AUTHENTICATION_TYPE_NOTSPECIFIED);
        answers::nameMember(response, refused, read != body::ABSENT);
        return status(400);
    }

    // Other query members (a client's cache-buster) leave the value unset.
    int query = 0;
    std::string authenticateOnly;
    if (!m_Command->getQuery().empty())
        query = std::atoi(m_Command->getQueryValue("authenticateonly", authenticateOnly).c_str());
    utils::formatted_log_t(DEBUG, "AuthenticationPl:login:nQueryVal:%1%") % query;

    int agentId = -1;
    std::string address;
    if (serverId == "0" || isLocalServer(params, request, response, serverId, &agentId, address))
        return hostLogin(request, response, serverId, authType, userName, query);
    return remoteLogin(request, response, serverId, authType, userName, password, query, agentId, address);
}

AuthenticationPlugin::Status AuthenticationPlugin::hostLogin(const json::Object& request, json::Object& response,
                                                             const std::string& serverId, std::string authType,
                                                             const std::string& userName, int query)
{
    std::string userId;
    utils::System::AccessLevel_ level = static_cast<utils::System::AccessLevel_>(0);
    const int result = authenticateWith(std::unique_ptr<Authenticator>(Authenticator::create(authType)), response,
                                        [&](Authenticator& authenticator, int& code, std::string& text) {
                                            return authenticator.authenticate(request, userId, level, code, text);
                                        });
    if (result != 200) return status(result);

    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    const launcher::UserPlace place(launcher::Preferences::get_instance()->get_max_user_count());
    utils::formatted_log_t(DEBUG, "AuthenticationPl:login:pSessionManager->getExternalSessionCount() = %1%") %
        place.sessionsBefore();
    if (!place.taken()) {
        setStatus(response, 2, JC::AUTHENTICATION_USER_LIMIT_REACHED);
        return status(401);
    }
    if (query == 1) {
        answers::success(response);
        return status(200);
    }

    http::SessionID session;
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) {
        session = http::SessionID(sessions->createExternalSession(userId, userName, level, authType, serverId));
    } else {
        session = cookie->getSessionId();
        const std::string sessionUser = sessions->getUserName(session);
        const int check = sessions->verifySession(session, std::string());
        const bool named = !sessionUser.empty();
        const bool same = utils::StringHelper::compare_ignore_case(sessionUser, userName);
        utils::formatted_log_t(DEBUG, "AuthenticationPl:login:strSessionUserName:%1%") % sessionUser;
        utils::formatted_log_t(DEBUG, "AuthenticationPl:login:strUserName:%1%") % userName;
        utils::formatted_log_t(DEBUG, "AuthenticationPl:login::(!strSessionUserName.empty()):%1%") % named;
        utils::formatted_log_t(DEBUG,
                               "AuthenticationPl:login:utils::StringHelper::compare_ignore_case("
                               "strSessionUserName, strUserName):%1%") %
            same;
        if (check == 200 && named && same) {
            utils::formatted_log_t(DEBUG,
                                   "AuthenticationPl:login:User names are matching hence returning "
                                   "with AUTHENTICATION_USER_ALREADY_LOGGED_IN");
            setStatus(response, std::atoi(JC::FAILURE_CODE), JC::AUTHENTICATION_USER_ALREADY_LOGGED_IN);
            return status(401);
        }
        if (check == 200) {
            if (sessions->getInDirectSessionCount(session) != 0)
                sessions->updateIndirectSessionDetails(userId, userName, level, authType, session, serverId);
            else
                session = http::SessionID(sessions->createExternalSession(userId, userName, level, authType, serverId));
        } else if (check == 410) {
            session = http::SessionID(sessions->createExternalSession(userId, userName, level, authType, serverId));
        } else {
            utils::formatted_log_t(DEBUG, "Error login");
            setStatus(response, std::atoi(JC::FAILURE_CODE), JC::AUTHENTICATION_SESSION_INVALID);
            return status(401);
        }
    }
    m_Command->addResponseCookie(http::SessionCookie::create(session, http::Cookie::getCookieDefaultPath()));
    return loginAnswer(request, response, serverId, userName, level, session, std::string());
}

AuthenticationPlugin::Status AuthenticationPlugin::remoteLogin(const json::Object& request, json::Object& response,
                                                               const std::string& serverId, std::string authType,
                                                               const std::string& userName, const std::string& password,
                                                               int query, int agentId, const std::string& address)
{
    utils::formatted_log_t(DEBUG, "AuthenticationPl:login:nAgentID:%1%") % agentId;
    std::string userId;
    utils::System::AccessLevel_ level = static_cast<utils::System::AccessLevel_>(0);
    const int result =
        authenticateWith(std::unique_ptr<RemoteAuthenticator>(RemoteAuthenticator::create(authType, agentId)), response,
                         [&](RemoteAuthenticator& authenticator, int& code, std::string& text) {
                             return authenticator.authenticate(request, userId, level, code, text, address);
                         });
    if (result != 200) return status(result);

    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    http::SessionID session;
    std::string childText;
    if (cookie == nullptr) {
        if (query == 0)
            session =
                http::SessionID(sessions->createIndirectAgentSession(userId, userName, level, authType, serverId));
    } else {
        session = cookie->getSessionId();
        if (query == 1 && sessions->getInDirectSessionCount(session) != 0) {
            answers::success(response);
            return status(200);
        }
        if (query == 0 || query == 1) {
            utils::formatted_log_t(DEBUG, "AuthenticationPl:login:Going to createIndirectAgentSession ");
            childText = sessions->createIndirectAgentSession(userId, userName, level, authType, serverId);
        }
    }

    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr || table->loadServer == nullptr) return answers::repositoryNotInitialized(response);
    _INDIRECT_SERVER_PARAMETERS block =
        indirectServer(serverId, childText.empty() ? static_cast<std::string>(session) : childText);
    block.port = 5989;
    copyField(block.address, address);
    copyField(block.userName, userName);
    copyField(block.password, password);
    copyField(block.providerNamespace, "orvane/orvaneqx13");
    copyField(block.interopNamespace, "root/interop");
    const int loaded = table->loadServer(&block);
    std::memset(block.password, 0, sizeof block.password);

    if (loaded == 0) {
        std::string cookieText = std::string("SESSIONID=") + static_cast<std::string>(session);
        if (cookie != nullptr && !childText.empty()) cookieText += ";SESSIONID_" + serverId + "=" + childText;
        m_Command->addResponseCookie(http::SessionCookie::create(cookieText));
        const http::RestApi boot(http::RestApi::POST,
                                 std::string("/") + JC::API_VERSION_1 + "/" + "handleIndirectAgentBootEvents", false);
        json::Object body;
        body[JC::SERVER_ID] = address;
        json::Object answer;
        if (executePlugin(&boot, body, answer) != 200)
            utils::formatted_log_t(CRITICAL,
                                   "AuthenticationPl:login:Zaltra boot events not handled for "
                                   "indirect agent %1% ") %
                address;
    } else {
        m_Command->addResponseCookie(http::SessionCookie::create(session, http::Cookie::getCookieDefaultPath()));
    }
    return loginAnswer(request, response, serverId, userName, level, session, childText);
}

AuthenticationPlugin::Status AuthenticationPlugin::loginAnswer(const json::Object& request, json::Object& response,
                                                               std::string serverId, const std::string& userName,
                                                               int level, http::SessionID session,
                                                               const std::string& childText)
{
    bool monitoring = false;
    try {
        monitoring = static_cast<const json::Boolean&>(request[JC::IS_EVENT_MONITORING_ENABLED]).Value();
        utils::formatted_log_t(DEBUG, "AuthenticationPl:login:eventSubscription status = %1%") % monitoring;
    } catch (const json::Exception&) {
        // The member is optional: a login without it, or with it of another
        // type (the client's mistake, no failure), asks for no events.
        utils::formatted_log_t(DEBUG,
                               "AuthenticationPl:login:eventSubscription response parsing "
                               "Exception ");
        monitoring = false;
    }

    const std::string selfUri =
        launcher::Preferences::get_instance()->get_uri_prefix() + serverPath(serverId, JC::SESSION);

    json::Object properties;
    properties[JC::USERNAME] = userName;
    addSessionProperties(properties, session, level);

    if (!childText.empty()) session = http::SessionID(childText);

    json::Object uris;
    if (monitoring) {
        notifyAddUserToEventHandler(session, serverId);
        addEventMonitoringUri(*this, uris, session, serverId);
    }
    return sessionAnswer(response, selfUri, properties, uris);
}

bool AuthenticationPlugin::indirectAgentLogout(json::Object& response, const std::string& serverId,
                                               const http::SessionID& session)
{
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) {
        answers::repositoryNotInitialized(response);
        return false;
    }
    _INDIRECT_SERVER_PARAMETERS block = indirectServer(serverId, static_cast<std::string>(session));

    const http::RestApi arrays(http::RestApi::DELETE, serverPath(serverId, "controller/gen7/0/arrayhelper"), true);
    json::Object scratch;
    executePlugin(&arrays, scratch);
    if (table->unLoadServer != nullptr) table->unLoadServer(&block);
    launcher::SessionManager::get_instance()->removeServerFromSession(session, serverId, true);
    return true;
}

AuthenticationPlugin::Status AuthenticationPlugin::logout(const RestParams& params, const json::Object& request,
                                                          json::Object& response)
{
    std::string serverId;
    if (!takeServerId(params, response, serverId)) return status(400);
    notifyDeleteUserToEventHandler();
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) return status(401);

    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    const http::SessionID session = cookie->getSessionId();
    int agentId = -1;
    std::string address;
    if (serverId == "0" || isLocalServer(params, request, response, serverId, &agentId, address)) {
        sessions->removeServerFromSession(session, serverId, false);
    } else {
        utils::formatted_log_t(DEBUG, "AuthenticationPl:logout:nAgentID is:%1%") % agentId;
        if (agentId == INDIRECT_AGENT_ID && !indirectAgentLogout(response, serverId, session)) return status(500);
    }

    const int count = sessions->getSessionCount(session);
    const int indirect = sessions->getInDirectSessionCount(session);
    utils::formatted_log_t(DEBUG, "AuthenticationPl:logout:nIndirectSessionCount:%1% session count %2%") % indirect %
        count;
    if (count + indirect != 0) {
        answers::success(response);
        return status(200);
    }
    if (!sessions->getExtenededSessionDetails(session))
        m_Command->addResponseCookie(http::TimedCookie::create(EXPIRED_SESSION_COOKIE));
    const int deleted = sessions->deleteSession(session);
    if (deleted == 200) {
        answers::success(response);
        return status(200);
    }
    return answers::failure(response, status(deleted));
}

AuthenticationPlugin::Status AuthenticationPlugin::sessionInfo(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    std::string serverId;
    if (!takeServerId(params, response, serverId)) return status(400);
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) return status(401);

    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    const http::SessionID session = cookie->getSessionId();
    const int check = sessions->verifySession(session, std::string());
    if (!loginformation::bypassMode() && check != 200) {
        setStatus(response, 401, JC::INVALID_SESSION);
        return status(401);
    }

    const std::string user = sessions->getUserNameByServerID(session, serverId);
    json::Object properties;
    properties[JC::USERNAME] = user;
    properties[JC::FULL_NAME] = user;
    addSessionProperties(properties, session, sessions->getAccessLevel(session));

    json::Object uris;
    addEventMonitoringUri(*this, uris, session, serverId);
    return sessionAnswer(response, m_Command->getRequestURI(), properties, uris);
}

namespace {

using namespace routes;

// Logging out is a write that every access level may make.
const Route<AuthenticationPlugin> AUTHENTICATION_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/login", NO_SESSION, PLUGIN_HANDLER(AuthenticationPlugin, loginInfo)},
    {POST, "/1.0/servers/{server_id}/login", NO_SESSION, PLUGIN_HANDLER(AuthenticationPlugin, login)},
    {DELETE, "/1.0/servers/{server_id}/login", SESSION | ANY_LEVEL, PLUGIN_HANDLER(AuthenticationPlugin, logout)},
    {GET, "/1.0/servers/{server_id}/session", SESSION, PLUGIN_HANDLER(AuthenticationPlugin, sessionInfo)},
};

}  // namespace

AuthenticationPluginProxy::AuthenticationPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, AUTHENTICATION_ROUTES)
{
}

int AuthenticationPluginProxy::getPluginType() const { return 1; }

static PluginRegistration<AuthenticationPluginProxy> authenticationRegistration;

}  // namespace plugins
