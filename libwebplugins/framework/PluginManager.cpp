#include "libwebplugins/framework/PluginManager.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libfcgicmd/FCGIHTTPCommand.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/core/AuthenticationPlugin.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/KeptListAnswers.h"
#include "libwebplugins/framework/PluginLibrary.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace launcher {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

Status status(int code) { return static_cast<Status>(code); }

// File names of the plugin libraries; every file whose name begins with one
// of these is loaded, whatever follows.
const char* const PLUGIN_PREFIXES[] = {"libprewarm", "libeventwatch", "libctlstore", "libpeerfind"};

const unsigned int GATEWAY_LIBRARY_ID = 500;

// A call of a route for the plugin matrix, an answer sent again included.
void recordCall(plugins::RestApiStatistics& statistics, std::chrono::steady_clock::time_point start)
{
    if (statistics.getProxy() == nullptr) return;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    statistics.recordCall(
        boost::posix_time::microseconds(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
}

}  // namespace

PluginManager* PluginManager::get_instance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_instance");
    static PluginManager instance;
    return &instance;
}

PluginManager::PluginManager()
    : m_Version("1.00.00"),
      m_StatisticsMode(Preferences::get_instance()->get_statistics_mode()),
      m_GatewayManager(nullptr),
      m_AuthenticationProxy(nullptr)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PluginManager");
}

PluginManager::~PluginManager()
{
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~PluginManager");
        if (!m_Registry.empty() || !m_ProxyMap.empty() || !m_Libraries.empty()) {
            utils::formatted_log_t(DEBUG, "PluginManager destructor cleaning up resources");
            unloadPlugins();
        }
    } catch (const boost::exception&) {
    }
}

http::SessionID& PluginManager::m_specialSessionID()
{
    static http::SessionID id;
    return id;
}

http::SessionID& PluginManager::m_specialSessionID2()
{
    static http::SessionID id;
    return id;
}

const std::string& PluginManager::getVersion() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVersion");
    return m_Version;
}

const PluginManager::RouteRegistry& PluginManager::getApiList() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getApiList");
    return m_Registry;
}

void PluginManager::startup()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startup");
    loadPlugins();
    createProxyMap();
    pluginStartup();
    displayPluginMatrix();
}

void PluginManager::shutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
    pluginShutdown();
    // The sessions end after the plugins' own stop, while the hub that
    // counts some of them as its clients is still loaded to be told: the
    // monitor's session stays until the monitor has left the hub itself.
    SessionManager::get_instance()->shutdown();
    displayPluginMatrix();
    unloadPlugins();
}

void PluginManager::getPluginList(std::set<std::string>& names, std::string& pluginPath)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPluginList");
    pluginPath = Preferences::get_instance()->getPluginPath();
    utils::formatted_log_t(DEBUG, "pluginPath :'%1%'") % pluginPath;
    if (pluginPath.empty()) utils::formatted_log_t(WARNING, "Cannot find pluginPath '%1%'") % pluginPath;
    utils::FileSearch().getFileNames(pluginPath, names);
    if (names.empty()) utils::formatted_log_t(WARNING, "Cannot find files at path '%1%") % pluginPath;
}

void PluginManager::loadPlugins()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadPlugins");
    std::set<std::string> names;
    std::string pluginPath;
    getPluginList(names, pluginPath);
    for (const std::string& name : names) {
        const bool isPlugin =
            std::any_of(std::begin(PLUGIN_PREFIXES), std::end(PLUGIN_PREFIXES),
                        [&name](const char* prefix) { return utils::StringHelper::starts_with(name, prefix); });
        if (!isPlugin) continue;
        std::string fileName = name;
        loadPlugin(fileName, pluginPath);
    }
}

void PluginManager::loadPlugin(std::string& fileName, std::string& pluginPath)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "loadPlugin");
    std::string fullPath = pluginPath + fileName;
    utils::formatted_log_t(DEBUG, "Plugin going to load from loadPlugin is:%1%") % fileName;
    const utils::System* system = utils::System::get_instance();
    void* handle = system->getLibraryHandler(fullPath);
    utils::formatted_log_t(DEBUG, "libPtr object :'%1%'") % handle;
    if (handle == nullptr) {
        utils::formatted_log_t(ERROR, "Library load failed for plugin : '%1%'") % fileName;
        return;
    }

    try {
        void* address = system->getLibraryProcessAddress(handle, plugins::GET_REGISTERED_REST_APIS);
        utils::formatted_log_t(DEBUG, "getRegisteredRestApis object :'%1%'") % address;
        if (address != nullptr) {
            plugins::GetRegisteredRestApisFunction getRoutes =
                reinterpret_cast<plugins::GetRegisteredRestApisFunction>(address);
            std::map<http::RestApi, plugins::BasePluginProxy*> routes = getRoutes();
            for (auto& entry : routes) {
                entry.second->setPluginManager(this);
                registerPluginProxys(entry.first, entry.second);
            }
        }
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "Library load failed for plugin : '%1%'") % fileName;
    }

    try {
        void* address = system->getLibraryProcessAddress(handle, plugins::GET_ID);
        if (address != nullptr) {
            plugins::GetIDFunction getID = reinterpret_cast<plugins::GetIDFunction>(address);
            const unsigned int id = getID();
            addLibPtrToList(id, handle);
            utils::formatted_log_t(DEBUG, "LIB ID is:'%1%'") % id;
        }
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "Library failed to getID for plugin : '%1%'") % fileName;
    }
}

bool PluginManager::addLibPtrToList(unsigned int id, void* handle)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addLibPtrToList");
    try {
        return m_Libraries.insert(std::make_pair(id, handle)).second;
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "PluginManager failed to register the ID '%1%'") % id;
        return false;
    }
}

void* PluginManager::getLibPtr(unsigned int id) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getLibPtr");
    auto it = m_Libraries.find(id);
    return it == m_Libraries.end() ? nullptr : it->second;
}

GatewayManager* PluginManager::getGatewayManagerInstance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGatewayManagerInstance");
    if (m_GatewayManager != nullptr) return m_GatewayManager;
    void* address = nullptr;
    void* library = getLibPtr(GATEWAY_LIBRARY_ID);
    if (library != nullptr)
        address = utils::System::get_instance()->getLibraryProcessAddress(library, plugins::GET_INSTANCE);
    utils::formatted_log_t(DEBUG, "pGatewayManagerGetInstance object :'%1%'") % address;
    if (address != nullptr) {
        try {
            plugins::GetGatewayManagerFunction getInstance =
                reinterpret_cast<plugins::GetGatewayManagerFunction>(address);
            m_GatewayManager = getInstance();
        } catch (const std::exception&) {
            utils::formatted_log_t(ERROR, "Library failed to get the gateway::get_instance");
        }
    }
    return m_GatewayManager;
}

bool PluginManager::registerPluginProxys(const http::RestApi& route, plugins::BasePluginProxy* proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerPluginProxys");
    utils::formatted_log_t(DEBUG, "registering plugin %1%-%2% type %3%") % proxy->getPluginName() %
        proxy->getPluginVersion() % std::to_string(proxy->getPluginType());

    const auto& routes = m_Registry.routes();
    auto present = routes.find(route);
    if (present == routes.end()) {
        addPluginProxys(route, proxy);
        return true;
    }

    plugins::BasePluginProxy* existing = present->second->getProxy();
    const std::string existingName = existing->getPluginName();
    const std::string existingVersion = existing->getPluginVersion();
    const std::string newName = proxy->getPluginName();
    const std::string newVersion = proxy->getPluginVersion();
    const std::string routeText = route.to_string();
    const char* const NEWER =
        "plugin %1%-%2% is newer than %3%-%4% which supports REST API %5%; ignoring plugin %6%-%7%";

    if (existingVersion > newVersion) {
        utils::formatted_log_t(INFO, NEWER) % existingName % existingVersion % newName % newVersion % routeText %
            newName % newVersion;
        return false;
    }
    if (existingVersion == newVersion) {
        if (existingName == newName)
            utils::formatted_log_t(WARNING,
                                   "Installation problem: two copies of plugin %1%-%2% exists "
                                   "which support REST API %3%") %
                newName % newVersion % routeText;
        else
            utils::formatted_log_t(WARNING,
                                   "Installation problem: plugin %1%-%2% and %3%-%4% both support "
                                   "REST API %5%; ignoring plugin %6%-%7%") %
                existingName % existingVersion % newName % newVersion % routeText % newName % newVersion;
        return false;
    }

    utils::formatted_log_t(INFO, NEWER) % newName % newVersion % existingName % existingVersion % routeText %
        existingName % existingVersion;
    // The route table cannot drop one entry: it is rebuilt without the
    // replaced route, which happens only at registration.
    RouteRegistry kept;
    for (const auto& entry : m_Registry) {
        if (entry.second == present->second) continue;
        kept.insert(entry.first, entry.second);
    }
    plugins::RestApiStatistics* replaced = present->second;
    if (static_cast<plugins::BasePluginProxy*>(m_AuthenticationProxy) == existing) m_AuthenticationProxy = nullptr;
    m_Registry = kept;
    delete existing;
    delete replaced;
    addPluginProxys(route, proxy);
    return true;
}

void PluginManager::addPluginProxys(const http::RestApi& route, plugins::BasePluginProxy* proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addPluginProxys");
    if (proxy->getPluginType() == 1) {
        utils::formatted_log_t(DEBUG, "found authentication plugin %1%-%2%") % proxy->getPluginName() %
            proxy->getPluginVersion();
        m_AuthenticationProxy = static_cast<plugins::AuthenticationPluginProxy*>(proxy);
    }
    plugins::RestApiStatistics* statistics =
        new plugins::RestApiStatistics(proxy, proxy->getRouteFacts(route), proxy->getRouteRow(route));
    if (!m_Registry.insert(route, statistics).second) delete statistics;
}

void PluginManager::createProxyMap()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createProxyMap");
    for (const auto& entry : m_Registry) {
        plugins::BasePluginProxy* proxy = entry.second->getProxy();
        const std::string name = proxy->getPluginName();
        try {
            m_ProxyMap.insert(std::make_pair(name, proxy));
        } catch (const std::exception&) {
            utils::formatted_log_t(ERROR, "PluginManager failed to insert the :'%1%' in proxyMap") % name;
        }
    }
}

void PluginManager::pluginStartup()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "pluginStartup");
    createSpecialSession();
    for (const auto& library : m_Libraries) {
        for (const auto& entry : m_ProxyMap) {
            if (static_cast<unsigned int>(entry.second->getPluginLoadOrder()) == library.first)
                entry.second->startup(Preferences::get_instance(), PluginManager::get_instance());
        }
    }
}

void PluginManager::pluginShutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "pluginShutdown");
    std::set<int, std::greater<int>> orders;
    for (const auto& entry : m_ProxyMap) orders.insert(entry.second->getPluginLoadOrder());
    utils::formatted_log_t(DEBUG, "nLoadOrderListSize:%1%") % orders.size();
    for (int order : orders) {
        utils::formatted_log_t(DEBUG, "the value of nLoadOrderID during the shutdown iterations is:%1%") % order;
        for (const auto& entry : m_ProxyMap) {
            const int proxyOrder = entry.second->getPluginLoadOrder();
            utils::formatted_log_t(DEBUG, "Iterating for the valid shutdown PluginLoadOrder:%1%") % entry.first;
            utils::formatted_log_t(DEBUG, "iter->second->getPluginLoadOrder():%1%") % proxyOrder;
            if (proxyOrder != order) continue;
            utils::formatted_log_t(DEBUG, "going to call the shutdown for plug-in:%1%") % entry.first;
            entry.second->shutdown();
        }
    }
    deleteSpecialSession();
}

void PluginManager::unloadPlugins()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "unloadPlugins");
    std::set<plugins::BasePluginProxy*> proxies;
    for (const auto& entry : m_Registry) {
        proxies.insert(entry.second->getProxy());
        delete entry.second;
    }
    m_Registry.clear();
    m_ProxyMap.clear();
    m_AuthenticationProxy = nullptr;
    for (plugins::BasePluginProxy* proxy : proxies) delete proxy;

    const utils::System* system = utils::System::get_instance();
    for (const auto& library : m_Libraries) {
        utils::formatted_log_t(DEBUG, "Un loading the Library with ID: %1%") % library.first;
        utils::formatted_log_t(DEBUG, "Un loading the Library with libPtr: %1%") % library.second;
        const int result = system->unLoadLibrary(library.second);
        utils::formatted_log_t(DEBUG, "Un loading the Library returned with value : %1%") % result;
    }
    m_Libraries.clear();
}

void PluginManager::createSpecialSession()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createSpecialSession");
    SessionManager* sessions = SessionManager::get_instance();
    const utils::System::AccessLevel_ none = static_cast<utils::System::AccessLevel_>(0);
    m_specialSessionID() = http::SessionID(sessions->createSession("monitor", none));
    sessions->keepForever(m_specialSessionID());
    // A client of the hub from the start, so that what the plugins publish
    // while they start (boot events among them) waits for the monitor's
    // consumer instead of being dropped for want of a client.
    plugins::EventHandlerPlugin::addUserToClientMap(m_specialSessionID());
    if (SessionManager::isBypassMode()) {
        m_specialSessionID2() = http::SessionID(sessions->createSession("bypass", none));
        plugins::EventHandlerPlugin::addUserToClientMap(m_specialSessionID2());
    }
}

void PluginManager::deleteSpecialSession()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteSpecialSession");
    try {
        SessionManager* sessions = SessionManager::get_instance();
        sessions->deleteSession(m_specialSessionID());
        if (SessionManager::isBypassMode()) sessions->deleteSession(m_specialSessionID2());
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, "internal error while delete Monitor session");
    }
}

http::SessionID PluginManager::getSpecialSessionID() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSpecialSessionID");
    return m_specialSessionID();
}

http::SessionID PluginManager::getSpecialSessionID2() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSpecialSessionID2");
    return m_specialSessionID2();
}

http::HTTPCommand* PluginManager::getDummyHTTPCommand() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDummyHTTPCommand");
    http::Cookie* cookie = http::SessionCookie::create(m_specialSessionID(), http::Cookie::getCookieDefaultPath());
    return http::FCGIHTTPCommand::create(cookie, Preferences::get_instance()->get_uri_prefix());
}

plugins::AuthenticationPluginProxy* PluginManager::getAuthenticationPluginProxy() const
{
    return m_AuthenticationProxy;
}

http::HTTPCommand::HTTPStatus_ PluginManager::authenticate(http::HTTPCommand* command) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "authenticate");
    if (m_AuthenticationProxy == nullptr) return plugins::answers::insufficientPermission(command->getResponseBody());
    plugins::BasePlugin* plugin = m_AuthenticationProxy->create(command);
    Status verdict;
    try {
        verdict = static_cast<plugins::AuthenticationPlugin*>(plugin)->authenticate();
    } catch (...) {
        delete plugin;
        throw;
    }
    delete plugin;
    return verdict;
}

http::HTTPCommand::HTTPStatus_ PluginManager::execute(http::HTTPCommand* command) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "execute");
    // The statistics' clock: a wall clock is converted under the C
    // library's time-zone lock, on every request.
    const auto start = std::chrono::steady_clock::now();
    if (command == nullptr) return status(404);

    const http::RestApi* request = command->getRestApi();
    if (request == nullptr) return status(404);
    // Named only in log lines, and every line that names it has a level at
    // or above the lowest one: with logging off it is not made at all.
    const std::string requestText = logLevelEnabled(PERF) ? request->to_string() : std::string();
    utils::formatted_log_t(PERF, "processing REST command='%1%'") % requestText;

    auto found = m_Registry.find(*request);
    if (found == m_Registry.end()) {
        utils::formatted_log_t(DEBUG, "couldn't find any plugin which supports in PluginManager%1%") % requestText;
        utils::formatted_log_t(DEBUG, "returning the error code:%1%") % 405;
        return status(405);
    }
    const http::RestApi& route = found->first;
    plugins::RestApiStatistics* statistics = found->second;

    // A client must not reach the routes of the system's own internal
    // requests, neither directly nor as a batch or scheduled sub-request;
    // they are answered as their handlers answer a non-clone.
    if (command->isClientOriginated() && statistics->isInProcessOnly()) {
        utils::formatted_log_t(INFO, "SECURITY_INFO: URI=%1% is served to internal requests only") % request->get_uri();
        return plugins::answers::notServedToClients(command->getResponseBody());
    }

    if (SessionManager::isBypassMode()) {
        command->addRequestCookie(
            http::SessionCookie::create(m_specialSessionID2(), http::Cookie::getCookieDefaultPath()));
    } else if (route.isAuthenticationRequired() && !command->isCloned()) {
        const Status verdict = authenticate(command);
        if (verdict != 200) return verdict;
    }

    // Whether writes pass at every level is the matched row's fact, so a
    // client's path value (a drive named "login") never exempts a write.
    int level = 0;
    if (route.isAuthenticationRequired()) {
        const std::string& uri = request->get_uri();
        if (statistics->writesAtAnyLevel()) {
            utils::formatted_log_t(INFO, "SECURITY_INFO: URI=%1% EXEMPTED - skipping access level check") % uri;
        } else {
            const http::SessionCookie* cookie = command->getSessionCookie();
            level =
                cookie == nullptr
                    ? 0
                    : static_cast<int>(SessionManager::get_instance()->getAccessLevel(cookie->getSessionId()));
            utils::formatted_log_t(INFO,
                                   "SECURITY_INFO: URI=%1%, AccessLevel=%2%, Verb=%3%, "
                                   "IsExempted=%4%") %
                uri % level % request->get_verb() % "NO";
            if (level != utils::System::FULL_ACCESS && request->get_verb() != http::RestApi::GET) {
                utils::formatted_log_t(INFO,
                                       "SECURITY_INFO: ACCESS DENIED for URI=%1% (AccessLevel=%2%, "
                                       "Verb=%3%)") %
                    uri % level % request->get_verb();
                return plugins::answers::insufficientPermission(command->getResponseBody());
            }
            utils::formatted_log_t(INFO, "SECURITY_INFO: ACCESS GRANTED for URI=%1%") % uri;
        }
    }

    if (const long long announced = command->announcedLengthOfShortBody()) {
        utils::formatted_log_t(INFO, "URI=%1%: the body is shorter than its length, refused") % request->get_uri();
        return plugins::answers::bodyShort(command->getResponseBody(), command->getRequestBodyInString().size(),
                                           announced);
    }
    if (command->isRequestBodyMalformed()) {
        utils::formatted_log_t(INFO, "URI=%1%: the body is not JSON, refused") % request->get_uri();
        return plugins::answers::schemaValidation(command->getResponseBody());
    }

    // A foreign element is read through its own link ("?foreign=1") and
    // written only once it is imported: a write given the query names no
    // element it may change, and is never applied to the native element of
    // the same number.
    if (request->get_verb() != http::RestApi::GET && plugins::foreignAsked(command)) {
        utils::formatted_log_t(INFO, "URI=%1%: a write through a foreign element's link, refused") % request->get_uri();
        return plugins::answers::notFound(command->getResponseBody(), request->get_uri());
    }

    // A handler's in-process request runs inside the request that made it,
    // which keeps the session's count and time already: the session lock
    // is taken once per client request (batch and scheduled sub-requests
    // included), not once per in-process request.
    const bool inProcess = command->isCloned() && !command->isClientOriginated();
    SessionUpdate bookkeeping(inProcess ? nullptr : command);
    bookkeeping.update(true);

    // A client's list that was answered before, with nothing changed since
    // that it was built from, goes out as it went then.
    std::string keptKey;
    plugins::KeptListAnswers::Build build{};
    if (statistics->isKept() && request->get_verb() == http::RestApi::GET && !command->isCloned()) {
        keptKey = plugins::KeptListAnswers::keyOf(*command, level);
        if (!keptKey.empty()) {
            if (std::shared_ptr<const std::string> answer = plugins::KeptListAnswers::instance().find(keptKey)) {
                command->replayAnswer(std::move(answer));
                if (m_StatisticsMode) recordCall(*statistics, start);
                return status(200);
            }
            build = plugins::KeptListAnswers::startBuild();
        }
    }

    const plugins::DispatchedRouteScope dispatched(request, statistics->getProxy(), statistics->getRow(), command);
    plugins::BasePlugin* plugin = statistics->getProxy()->create(command);
    // The process's processor time is summed over all its threads under a
    // kernel lock: read only when the line that shows it is written.
    const bool timed = logLevelEnabled(PERF) != 0;
    const std::clock_t before = timed ? std::clock() : 0;
    try {
        switch (request->get_verb()) {
        case http::RestApi::GET:
            plugin->doGET();
            break;
        case http::RestApi::POST:
            plugin->doPOST();
            break;
        case http::RestApi::PUT:
            plugin->doPUT();
            break;
        case http::RestApi::DELETE:
            plugin->doDELETE();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // A body that lacks a member its route reads, or has it of another
        // type, is the client's mistake, no failure of the server.
        utils::formatted_log_t(plugins::answers::logLevelOf(e), "error while processing REST command='%1%' error:%2%") %
            requestText % e.what();
        // The request keeps the status it had (400), and says what of it
        // could not be read where the JSON layer names it.
        plugins::answers::nameLeftRequest(command->getResponseBody(), e);
    }
    // A handler that refused with its status alone still answers what the
    // refusal is, as every other refusal does.
    plugins::answers::nameBareRefusal(command->getResponseBody(), command->getResponseStatus());
    if (timed) {
        const std::clock_t after = std::clock();
        utils::formatted_log_t(PERF, "#### Time taken by plugin %1%:  = %2% ms") % requestText %
            (1000.0 * static_cast<double>(after - before) / static_cast<double>(CLOCKS_PER_SEC));
    }
    delete plugin;
    // Whatever a client's request other than a GET changed, a kept answer
    // may show. The server's own in-process requests (the health a list
    // asks for is a POST) change nothing outside the command layer, which
    // counts its own changes.
    if (request->get_verb() != http::RestApi::GET && command->isClientOriginated()) utils::AnswerInputs::changed();
    if (!keptKey.empty() && command->getResponseStatus() == http::HTTPCommand::HTTP_SUCCESS_OK)
        plugins::KeptListAnswers::instance().keep(keptKey, build, command->keepableAnswer());

    if (m_StatisticsMode) recordCall(*statistics, start);
    return status(200);
}

void PluginManager::displayPluginMatrix() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "displayPluginMatrix");
    if (!m_StatisticsMode) return;

    std::size_t uriWidth = 3;
    std::size_t nameWidth = 12;
    for (const auto& entry : m_Registry) {
        uriWidth = std::max(uriWidth, entry.first.get_uri().size());
        nameWidth = std::max(nameWidth, entry.second->getProxy()->getPluginName().size());
    }

    const auto dashes = [](std::size_t n) { return std::string(n, '-'); };
    const auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    const auto left = [](const std::string& text, std::size_t width) {
        std::ostringstream out;
        out << std::left << std::setw(static_cast<int>(width)) << text;
        return out.str();
    };
    const auto right = [](std::uint64_t value, std::size_t width) {
        std::ostringstream out;
        out << std::right << std::setw(static_cast<int>(width)) << value;
        return out.str();
    };
    const auto log = [](const std::string& line) { utils::formatted_log_t(INFO, "%1%") % line; };

    const std::string border = "+" + dashes(8) + "+" + dashes(uriWidth + 1) + "+" + dashes(12) + "+" +
                               dashes(nameWidth + 1) + "+" + dashes(10) + "+" + dashes(9) + "+" + dashes(9) + "+";
    const std::string header = "| HTTP" + blanks(3) + "| URI" + blanks(uriWidth - 3) + "| RESTRICTED" + blanks(1) +
                               "| PLUG-IN NAME" + blanks(nameWidth - 12) + "| VERSION" + blanks(2) + "| **COUNT" +
                               blanks(1) + "|    *AVG" + blanks(1) + "|";
    log(border);
    log(header);
    log(border);
    for (const auto& entry : m_Registry) {
        const plugins::BasePluginProxy* proxy = entry.second->getProxy();
        const std::string row = "| " + left(entry.first.get_verb_str(), 7) + "| " +
                                left(entry.first.get_uri(), uriWidth) + "| " +
                                left(entry.first.isAuthenticationRequired() ? "Yes" : "No", 11) + "| " +
                                left(proxy->getPluginName(), nameWidth) + "| " + left(proxy->getPluginVersion(), 9) +
                                "|" + right(entry.second->getCallCount(), 8) + " " + "|" +
                                right(entry.second->getAverageMicroseconds(), 8) + " " + "|";
        log(row);
        log(border);
    }
    log("*AVG = Average time taken in microseconds");
    log("**COUNT = Number of times the API is being invoked");
}

}  // namespace launcher
