/*
 * Carries a request from its verb method to the handler of its route, and lets that handler run
 * further requests in-process. The four verb methods do the same: executeHttpcommand takes the two
 * bodies from the command, executeRestApi passes them with the command's route to the proxy's
 * serve, and the status that comes back is stored in the command. The executePlugin methods differ
 * only in what they pass to runInternal, which dispatches a clone of the current command. Beside
 * the plugin objects stands one process-wide map from route to proxy, which registerPluginProxys
 * fills.
 */
#include "libwebplugins/framework/BasePlugin.h"

#include <csignal>
#include <utility>

#include "libsysbase/Logger.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginManager.h"

namespace plugins {

// Keeps both pointers without owning them: the destructor frees neither, so the command and the
// proxy must outlive the plugin object. The proxy may be null, which is checked where it is used;
// the command is used unchecked and may not be.
BasePlugin::BasePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : m_Command(command), m_Proxy(proxy)
{
    utils::formatted_log_t(EVERYTHING, "BasePlugin");
}

BasePlugin::~BasePlugin() {}

http::HTTPCommand* BasePlugin::getHTTPCommand() const
{
    utils::formatted_log_t(EVERYTHING, "getHTTPCommand");
    return m_Command;
}

const BasePluginProxy* BasePlugin::getProxy() const
{
    utils::formatted_log_t(EVERYTHING, "getProxy");
    return m_Proxy;
}

void BasePlugin::doGET()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "doGET");
    executeHttpcommand();
}

void BasePlugin::doPOST()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "doPOST");
    executeHttpcommand();
}

void BasePlugin::doPUT()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "doPUT");
    executeHttpcommand();
}

void BasePlugin::doDELETE()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "doDELETE");
    executeHttpcommand();
}

void BasePlugin::executeHttpcommand()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "executeHttpcommand");
    // Set once: a sigaction per request, in-process ones included, takes
    // the process's signal lock each time.
    static const bool crashHandlerSet = std::signal(SIGSEGV, &BasePlugin::handler) != SIG_ERR;
    (void)crashHandlerSet;
    // The handler writes straight into the command's answer, so the answer
    // is already where it goes: handing the command a copy of its own
    // answer would copy every answer twice, in-process ones included.
    const http::HTTPCommand::HTTPStatus_ status =
        executeRestApi(m_Command->getRequestBody(), m_Command->getResponseBody());
    // Reached only when the handler returns: an exception from it passes through uncaught, and the
    // command then keeps the status it had.
    m_Command->setResponseStatus(status);
}

http::HTTPCommand::HTTPStatus_ BasePlugin::executeRestApi(const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "executeRestApi");
    const http::RestApi* route = m_Command->getRestApi();
    // A command without a route and a plugin without a proxy get the same 404 that a proxy's
    // default serve gives.
    if (route == nullptr || m_Proxy == nullptr) return static_cast<http::HTTPCommand::HTTPStatus_>(404);
    return m_Proxy->serve(*this, *route, request, response);
}

// The kind and the pointers must match: CLONE_WITH_BODY dereferences request, CLONE_WITH_RESPONSE
// dereferences request and response, and CLONE_ROUTE needs neither. The logText must hold the %1%
// that the status fills.
http::HTTPCommand::HTTPStatus_ BasePlugin::runInternal(const http::RestApi* route, CloneKind kind,
                                                       const json::Object* request, json::Object* response, bool keep,
                                                       http::HTTPCommand** handedOut, const char* logText) const
{
    // Cleared before anything can throw, so that after the 400 of the catch block the caller holds
    // null and not a pointer from an earlier call.
    if (handedOut != nullptr) *handedOut = nullptr;
    http::HTTPCommand* clone = nullptr;
    int status = 400;
    try {
        switch (kind) {
        case CLONE_ROUTE:
            clone = m_Command->clone(route);
            break;
        case CLONE_WITH_BODY:
            clone = m_Command->clone(route, *request);
            break;
        case CLONE_WITH_RESPONSE:
            clone = m_Command->clone(route, *request, *response);
            break;
        }
        // The handler chose this route, so the request is the server's own,
        // whoever sent the request being served.
        clone->setClientOriginated(false);
        // The proxy's own manager goes first; the process's instance stands in when there is no
        // proxy or the proxy has no manager set.
        const launcher::PluginManager* manager = (m_Proxy != nullptr && m_Proxy->getPluginManager() != nullptr)
                                                     ? m_Proxy->getPluginManager()
                                                     : launcher::PluginManager::get_instance();
        const int dispatched = manager->execute(clone);
        // The dispatcher's result wins unless it is 200. If execute returns 403, the answer is 403
        // whatever the clone holds; if it returns 200 and the handler set 404 in the clone, the
        // answer is 404.
        status = dispatched != 200 ? dispatched : static_cast<int>(clone->getResponseStatus());
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "%1%") % e.what();
        // Still null when clone() itself threw, and deleting null does nothing.
        delete clone;
        return static_cast<http::HTTPCommand::HTTPStatus_>(400);
    }
    utils::formatted_log_t(DEBUG, logText) % status;
    // A clone that is deleted here hands its answer over instead of a copy.
    const bool handOver = keep && handedOut != nullptr;
    if (response != nullptr) {
        if (handOver)
            *response = clone->getResponseBody();
        else
            *response = std::move(clone->getResponseBody());
    }
    // From here the caller owns the clone and must delete it, also when the status is a refusal
    // such as 403: only the exception path hands out none.
    if (handOver)
        *handedOut = clone;
    else
        delete clone;
    return static_cast<http::HTTPCommand::HTTPStatus_>(status);
}

http::HTTPCommand::HTTPStatus_ BasePlugin::executePlugin(const http::RestApi* route) const
{
    return runInternal(route, CLONE_ROUTE, nullptr, nullptr, false, nullptr,
                       "BasePlugin:executePlugin(rest):httpStatus is:%1%");
}

http::HTTPCommand::HTTPStatus_ BasePlugin::executePlugin(const http::RestApi* route, json::Object& response) const
{
    return runInternal(route, CLONE_ROUTE, nullptr, &response, false, nullptr,
                       "BasePlugin:executePlugin(rest,resp):httpStatus is::%1%");
}

http::HTTPCommand::HTTPStatus_ BasePlugin::executePlugin(const http::RestApi* route, json::Object& response,
                                                         http::HTTPCommand*& clone) const
{
    return runInternal(route, CLONE_ROUTE, nullptr, &response, true, &clone,
                       "BasePlugin:executePlugin(rest,resp,http):httpStatus is::%1%");
}

http::HTTPCommand::HTTPStatus_ BasePlugin::executePlugin(const http::RestApi* route, const json::Object& request,
                                                         json::Object& response, http::HTTPCommand*& clone) const
{
    return runInternal(route, CLONE_WITH_BODY, &request, &response, true, &clone,
                       "httpStatus in BasePlugin::executePlugin (rest,req,res,clon http) :%1%");
}

http::HTTPCommand::HTTPStatus_ BasePlugin::executePlugin(const http::RestApi* route, const json::Object& request,
                                                         json::Object& response) const
{
    return runInternal(route, CLONE_WITH_BODY, &request, &response, false, nullptr,
                       "BasePlugin::executePlugin(rest,req,resp):httpStatus is:%1%");
}

// Here response is input as well as output: the clone is made with what it holds now, and the
// clone's answer then replaces it.
http::HTTPCommand::HTTPStatus_ BasePlugin::executePluginWithResponse(const http::RestApi* route,
                                                                     const json::Object& request,
                                                                     json::Object& response) const
{
    return runInternal(route, CLONE_WITH_RESPONSE, &request, &response, false, nullptr,
                       "BasePlugin:executePluginWithResponse:httpStatus is:%1%");
}

// A null request selects CLONE_ROUTE, because CLONE_WITH_BODY would dereference it.
http::HTTPCommand::HTTPStatus_ BasePlugin::executePluginMoving(const http::RestApi* route, const json::Object* request,
                                                               json::Object& response) const
{
    return runInternal(route, request == nullptr ? CLONE_ROUTE : CLONE_WITH_BODY, request, &response, false, nullptr,
                       "BasePlugin:executePluginMoving:httpStatus is:%1%");
}

std::map<http::RestApi, BasePluginProxy*>& BasePlugin::RestApiMap()
{
    static std::map<http::RestApi, BasePluginProxy*> routes;
    return routes;
}

void BasePlugin::registerPluginProxys(const http::RestApi& route, BasePluginProxy* proxy)
{
    try {
        // An insert leaves an existing entry as it is, so of two proxies registered for equal
        // routes the first stays in the map. The map holds plain pointers and frees no proxy.
        RestApiMap().insert(std::make_pair(route, proxy));
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "BasePlugin:registerPluginProxys:failed to register the '%1%'") %
            (proxy != nullptr ? proxy->getPluginName() : std::string());
    }
}

// Hands out the live map, not a snapshot: routes registered later show through the same pointer.
std::map<http::RestApi, BasePluginProxy*>* BasePlugin::getRegisteredRestApis()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRegisteredRestApis");
    return &RestApiMap();
}

void BasePlugin::handler(int signal)
{
    // Comes first because nothing after the raise can be relied on to run.
    utils::formatted_log_t::flushIfFree();
    // The default action must be back before the raise: with this handler still set, the signal
    // would lead here again instead of ending the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace plugins
