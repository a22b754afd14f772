/*
 * Keeps a proxy's route list, looks up rows and facts in it, and gives the defaults that a derived
 * proxy may override. Reads go through m_Routes, which may point to a list shared with other
 * proxies, while addRestApi writes only through m_OwnRoutes. The record of the current dispatch is
 * kept per thread, apart from the proxies.
 */
#include "libwebplugins/framework/BasePluginProxy.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace plugins {

namespace {

// One empty list stands in for no routes, so that m_Routes is not null and the lookups dereference
// it unchecked.
const std::shared_ptr<const ProxyRoutes>& noRoutes()
{
    static const std::shared_ptr<const ProxyRoutes> none = std::make_shared<const ProxyRoutes>();
    return none;
}

}  // namespace

BasePluginProxy::BasePluginProxy(const launcher::PluginManager* manager)
    : m_PluginManager(manager), m_Routes(noRoutes())
{
}

void BasePluginProxy::addRestApi(const http::RestApi& route, RouteFacts facts)
{
    // With a shared list of three routes, the first append copies it and makes the copy four long;
    // the other proxies still see three. Later appends go straight into the copy.
    if (!m_OwnRoutes) {
        m_OwnRoutes = std::make_shared<ProxyRoutes>(*m_Routes);
        m_Routes = m_OwnRoutes;
    }
    m_OwnRoutes->apis.push_back(route);
    // Both vectors grow together, since the lookups use one index for the two.
    m_OwnRoutes->facts.push_back(facts);
}

void BasePluginProxy::shareRoutes(std::shared_ptr<const ProxyRoutes> routes)
{
    // Without the reset, a later addRestApi would append to the old list, which m_Routes no longer
    // reads.
    m_OwnRoutes.reset();
    m_Routes = routes ? std::move(routes) : noRoutes();
}

BasePluginProxy::~BasePluginProxy() {}

std::string BasePluginProxy::getPluginName() const
{
    // The object's dynamic type gives the derived class: plugins::SampleProxy becomes SampleProxy
    // and then Sample.
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangled text comes from malloc, so it is released with std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    const std::string::size_type scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
    static const std::string suffix = "Proxy";
    // The strict comparison leaves a class named just Proxy its name instead of an empty one.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

int BasePluginProxy::getPluginType() const { return 0; }

std::string BasePluginProxy::getPluginVersion() const { return "1.00.00"; }

std::string BasePluginProxy::getRequiredPluginManagerVersion() const { return "1.00.00"; }

int BasePluginProxy::getPluginID() const { return 0; }

PluginLoadOrder_ BasePluginProxy::getPluginLoadOrder() const { return WEB_PLUGINS_LOAD_ORDER; }

void BasePluginProxy::startup(launcher::Preferences*, const launcher::PluginManager* manager)
{
    m_PluginManager = manager;
}

void BasePluginProxy::shutdown() {}

http::HTTPCommand::HTTPStatus_ BasePluginProxy::serve(BasePlugin&, const http::RestApi&, const json::Object&,
                                                      json::Object&) const
{
    return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
}

RouteFacts BasePluginProxy::getRouteFacts(const http::RestApi& pattern) const
{
    const ProxyRoutes& routes = *m_Routes;
    for (std::size_t i = 0; i < routes.apis.size(); ++i)
        if (http::RestApi::compareShape(routes.apis[i], pattern) == 0) return routes.facts[i];
    return RouteFacts::NONE;
}

std::size_t BasePluginProxy::getRouteRow(const http::RestApi& pattern) const
{
    const std::vector<http::RestApi>& apis = m_Routes->apis;
    for (std::size_t i = 0; i < apis.size(); ++i)
        if (http::RestApi::compareShape(apis[i], pattern) == 0) return i;
    return NO_ROW;
}

DispatchedRoute& dispatchedRoute()
{
    thread_local DispatchedRoute current;
    return current;
}

}  // namespace plugins
