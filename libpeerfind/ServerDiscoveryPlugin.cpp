// The discovery plugin library: its entry points, the server list, and the
// local server's registration with its address-change monitor.

#include "libpeerfind/ServerDiscoveryPlugin.h"

#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "libfcgicmd/RestApi.h"
#include "libwebplugins/kit/InProcess.h"
#include "libpeerfind/DiscoveryRegistry.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/PluginLibrary.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/storage/ServerHost.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ServerDiscoveryPlugin::Status Status;

const Route<ServerDiscoveryPlugin> DISCOVERY_ROUTES[] = {
    {GET, "/1.0/servers", NO_SESSION, PLUGIN_HANDLER(ServerDiscoveryPlugin, getDiscoveredServers)},
    {GET, "/1.0/servers/{server_id}/operations/discovery", NO_SESSION,
     PLUGIN_HANDLER(ServerDiscoveryPlugin, notBound)},
    {POST, "/1.0/servers/{server_id}/operations/discovery", NO_SESSION,
     PLUGIN_HANDLER(ServerDiscoveryPlugin, notBound)},
    {GET, "/1.0/searchedserver/{tentative_id}", NO_SESSION, PLUGIN_HANDLER(ServerDiscoveryPlugin, notBound)},
};

const int MAX_ADDRESSES = 64;
const char* const LOOPBACK = "127.0.0.1";
// The host side of the hypervisor's default network: every guest has it,
// so it tells nothing about which server an entry is.
const char* const HYPERVISOR_BRIDGE = "192.168.122.1";

// The stored local-server record, shared by the list's requests and the
// monitor.
struct LocalRecord {
    std::mutex guard;
    json::Object object;
    std::string text;
    bool onlyLocal = false;
    std::int32_t initialHash = 0;
    std::string registrationUrl;
};
LocalRecord& localRecord()
{
    static LocalRecord record;
    return record;
}

// The monitor: at most one, stopped and joined at shutdown.
struct Monitor {
    std::mutex guard;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};
Monitor& monitor()
{
    static Monitor m;
    return m;
}

std::int32_t hashOf(const std::string& text)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(utils::StringHelper::getStringArrayHashCode(text)));
}

std::string serverAddress()
{
    std::string address;
    utils::System::get_instance()->getServerIp(address);
    return address;
}

json::Object& objectAt(json::Object& parent, const char* name) { return parent[name]; }

json::Array& nicsOf(json::Object& server)
{
    json::Object& properties = objectAt(server, "properties");
    json::Object& os = objectAt(properties, "os");
    json::Object& network = objectAt(os, "network");
    return network["nics"];
}

std::string firstIpv4(json::Object entry)
{
    json::Array& nics = nicsOf(entry);
    if (nics.Size() == 0 || nics[0].type() != json::Type::Object) return std::string();
    json::Object& nic = nics[0];
    auto found = nic.Find("ipv4");
    if (found == nic.End() || found->element.type() != json::Type::String) return std::string();
    return static_cast<json::String&>(found->element).Value();
}

std::string memberText(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    if (found == o.End() || found->element.type() != json::Type::String) return std::string();
    return static_cast<const json::String&>(found->element).Value();
}

}  // namespace

ServerDiscoveryPlugin* ServerDiscoveryPlugin::m_ptrThis = nullptr;
const launcher::PluginManager* ServerDiscoveryPlugin::m_pPluginManager = nullptr;

ServerDiscoveryPlugin::ServerDiscoveryPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ServerDiscoveryPlugin");
}

ServerDiscoveryPlugin::ServerDiscoveryPlugin(const launcher::PluginManager* manager,
                                             const ServerDiscoveryPluginProxy* proxy, http::HTTPCommand* command)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ServerDiscoveryPlugin");
    m_ptrThis = this;
    m_pPluginManager = manager;
}

ServerDiscoveryPlugin::~ServerDiscoveryPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~ServerDiscoveryPlugin");
    if (m_ptrThis == this) m_ptrThis = nullptr;
}

Status ServerDiscoveryPlugin::notBound(const RestParams&, const json::Object&, json::Object&)
{
    return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
}

std::string ServerDiscoveryPlugin::ReplaceAll(std::string text, const std::string& find,
                                              const std::string& replacement) const
{
    if (find.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(find, at)) != std::string::npos) {
        text.replace(at, find.size(), replacement);
        at += replacement.size();
    }
    return text;
}

std::string ServerDiscoveryPlugin::convertJSONObjcetToString(json::Object object) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "convertJSONObjcetToString");
    std::ostringstream text;
    json::Writer::Write(object, text);
    utils::formatted_log_t(DEBUG, "strJsonStringStream.str():%1%") % text.str();
    return text.str();
}

std::string ServerDiscoveryPlugin::textForm(const json::Object& object) const
{
    std::string text = convertJSONObjcetToString(object);
    utils::formatted_log_t(DEBUG, "strJsonString size before trim:%1%") % text.size();
    utils::formatted_log_t(DEBUG, "before trim");
    text = ReplaceAll(text, "\t", "");
    utils::formatted_log_t(DEBUG, "strJsonString size after trim:%1%") % text.size();
    text = ReplaceAll(text, " ", "");
    utils::formatted_log_t(DEBUG, "strJsonString size after replace space:%1%") % text.size();
    utils::formatted_log_t(DEBUG, "String that is going to be registered is:%1%") % text;
    return text;
}

json::Object ServerDiscoveryPlugin::localJSONObject()
{
    std::lock_guard<std::mutex> hold(localRecord().guard);
    return localRecord().object;
}

std::string ServerDiscoveryPlugin::localJsonString()
{
    std::lock_guard<std::mutex> hold(localRecord().guard);
    return localRecord().text;
}

bool ServerDiscoveryPlugin::onlyLocalRegistration()
{
    std::lock_guard<std::mutex> hold(localRecord().guard);
    return localRecord().onlyLocal;
}

void ServerDiscoveryPlugin::storeLocalRecord(const json::Object& answer, const std::string& address) const
{
    json::Object object;
    auto value = answer.Find("value");
    if (value != answer.End() && value->element.type() == json::Type::Object) object = value->element;
    const bool noNics = nicsOf(object).Size() == 0;
    const std::string text = textForm(object);
    LocalRecord& record = localRecord();
    std::lock_guard<std::mutex> hold(record.guard);
    record.object = object;
    record.onlyLocal = noNics || address == LOOPBACK;
    record.text = text;
}

bool ServerDiscoveryPlugin::isPivot(const json::Object& entry, const std::string& localId) const
{
    json::Object copy = entry;
    const std::string first = firstIpv4(copy);
    const std::string address = serverAddress();
    std::string ipv4[MAX_ADDRESSES], ipv6[MAX_ADDRESSES];
    int v4 = 0, v6 = 0;
    bool matched = false;
    if (utils::System::get_instance()->getServerIPSet(ipv4, ipv6, &v4, &v6) != 0) {
        json::Object& properties = copy["properties"];
        const std::string displayId = memberText(properties, "displayId");
        const json::Array& nics = nicsOf(copy);
        const auto anyNic = [&](const std::string* set, int count, const char* family) {
            for (int i = 0; i < count && i < MAX_ADDRESSES; ++i)
                for (const json::UnknownElement& nic : nics) {
                    if (nic.type() != json::Type::Object) continue;
                    const std::string text = memberText(nic, family);
                    if (std::string(family) == "ipv4" && text == HYPERVISOR_BRIDGE) {
                        utils::formatted_log_t(DEBUG, "The IP is 192.168.122.1 hence continuing with the loop");
                        continue;
                    }
                    if (!text.empty() && text == set[i]) return true;
                }
            return false;
        };
        matched = displayId == localId && (anyNic(ipv4, v4, "ipv4") || anyNic(ipv6, v6, "ipv6"));
    } else {
        matched = first == address;
    }
    const std::string nat = launcher::Preferences::get_instance()->getNATDetails();
    if (!nat.empty()) {
        std::vector<std::string> addresses;
        utils::StringHelper::split(addresses, nat, ",");
        for (const std::string& address : addresses) matched = matched || first == address;
    } else {
        matched = matched || first == address;
    }
    return matched;
}

Status ServerDiscoveryPlugin::getDiscoveredServers(const RestParams&, const json::Object&, json::Object& response)
{
    json::Array list = discovery::ServerDiscovery::getInstance()->getDiscoveredHost();
    const std::string localId = serverhost::localServerId();
    bool localFound = false;
    if (list.Size() == 0) {
        response["count"] = 0;
        response["values"] = json::Array();
    } else {
        for (json::UnknownElement& element : list) {
            if (element.type() != json::Type::Object) continue;
            json::Object& entry = element;
            const bool pivot = isPivot(entry, localId);
            json::Object& properties = entry["properties"];
            properties["isPivot"] = pivot;
            localFound = localFound || pivot;
        }
        json::Array& status = response["status"];
        json::Object& success = status[0];
        success["code"] = 0;
        success["description"] = "success";
        response["count"] = static_cast<double>(list.Size());
        response["values"] = list;
    }
    utils::formatted_log_t(DEBUG, "isLocalServerFound during the getServers call:%1%") % localFound;

    if (!localFound) {
        const std::string address = serverAddress();
        json::Object answer;
        const BasePlugin& issuer = m_ptrThis != nullptr ? static_cast<const BasePlugin&>(*m_ptrThis) : *this;
        inprocess::get(issuer, "/1.0/servers/" + localId, answer);
        storeLocalRecord(answer, address);
        json::Object local;
        json::Reader::Read(local, localJsonString());
        json::Object& properties = local["properties"];
        properties["isPivot"] = true;
        json::Array& values = response["values"];
        values.Insert(local);
        response["count"] = static_cast<double>(values.Size());
    }
    json::Array& status = response["status"];
    json::Object& success = status[0];
    success["code"] = 0;
    success["description"] = "success";

    if (!serverhost::callerSeesHost(getHTTPCommand())) {
        json::Array& values = response["values"];
        for (json::UnknownElement& element : values)
            if (element.type() == json::Type::Object) serverhost::keepOnlyLoginFacts(element);
    }
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

std::string ServerDiscoveryPlugin::getSlpRegistrationUrl() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSlpRegistrationUrl");
    return RemoteServerDiscovery::getInstance()->getSlpRegistrationUrl();
}

void ServerDiscoveryPlugin::deRegisterServiceDiscovery()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deRegisterServiceDiscovery");
    discovery::ServerDiscovery::getInstance();
}

void ServerDiscoveryPlugin::updateSLPRegistration(std::string, bool, std::string) {}

void ServerDiscoveryPlugin::registerServiceDiscovery(bool)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerServiceDiscovery");
    discovery::ServerDiscovery::getInstance();
    const utils::System* system = utils::System::get_instance();
    std::string ipv4[MAX_ADDRESSES], ipv6[MAX_ADDRESSES];
    int v4 = 0, v6 = 0;
    if (system->getServerIPSet(ipv4, ipv6, &v4, &v6) == 0) return;
    const std::string localAddress = v4 > 0 ? ipv4[0] : v6 > 0 ? ipv6[0] : std::string();
    std::string hostName;
    if (system->getHostName(hostName) == 0) return;

    json::Object answer;
    inprocess::get(*this, "/1.0/servers/" + serverhost::localServerId(), answer);
    storeLocalRecord(answer, localAddress);

    LocalRecord& record = localRecord();
    bool onlyLocal = false;
    {
        std::lock_guard<std::mutex> hold(record.guard);
        record.initialHash = hashOf(record.text);
        record.registrationUrl = getSlpRegistrationUrl();
        onlyLocal = record.onlyLocal;
        utils::formatted_log_t(DEBUG, "m_InitialHashValue in registerServiceDiscovery:%1%") % record.initialHash;
    }
    utils::formatted_log_t(DEBUG, "isOnlyLocalReg:%1%") % onlyLocal;
    utils::formatted_log_t(DEBUG, "strLocalServerIP:%1%") % localAddress;
    if (!onlyLocal) utils::formatted_log_t(DEBUG, "The IP is not local so going for the SLP registration");

    Monitor& m = monitor();
    std::lock_guard<std::mutex> hold(m.guard);
    // One monitor watches the record; another registration only refreshes
    // what it compares against.
    if (m.thread.joinable() || m.stopping) return;
    m.thread = std::thread(&ServerDiscoveryPlugin::monitorLoop);
}

bool ServerDiscoveryPlugin::checkLocalServer() const
{
    json::Object answer;
    if (inprocess::get(*this, "/1.0/servers/" + serverhost::localServerId(), answer) !=
        http::HTTPCommand::HTTP_SUCCESS_OK)
        return false;
    json::Object& value = answer["value"];
    const std::string written = convertJSONObjcetToString(value);
    const std::int32_t hash = hashOf(written);
    const std::string text = textForm(value);
    LocalRecord& record = localRecord();
    std::lock_guard<std::mutex> hold(record.guard);
    if (text != record.text)
        utils::formatted_log_t(DEBUG, "Both the IP set has values are not matching hence going for the re-registration");
    else
        utils::formatted_log_t(DEBUG, "Both local stored and the updated JSON strings are matching");
    utils::formatted_log_t(DEBUG, "strJsonString in getDiscoveredServers:%1%") % text;
    utils::formatted_log_t(DEBUG, "strLocalJsonString in getDiscoveredServers::%1%") % record.text;
    record.text = text;
    utils::formatted_log_t(DEBUG, "nTempIPSetHashValue:%1%") % hash;
    utils::formatted_log_t(DEBUG, "m_InitialHashValue in getDiscoveredServers:%1%") % record.initialHash;
    return true;
}

void ServerDiscoveryPlugin::monitorLoop()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startIPChangeMonitorThread");
    const unsigned int interval = launcher::Preferences::get_instance()->getIPChangePollingInterval();
    Monitor& m = monitor();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m.guard);
            if (m.stopping) return;
        }
        if (m_ptrThis != nullptr) m_ptrThis->checkLocalServer();
        std::unique_lock<std::mutex> hold(m.guard);
        if (interval >= 1) m.wake.wait_for(hold, std::chrono::seconds(interval), [&m] { return m.stopping; });
        if (m.stopping) return;
    }
}

void ServerDiscoveryPlugin::stopMonitor()
{
    Monitor& m = monitor();
    std::thread running;
    {
        std::lock_guard<std::mutex> hold(m.guard);
        m.stopping = true;
        running = std::move(m.thread);
    }
    m.wake.notify_all();
    if (running.joinable()) running.join();
}

ServerDiscoveryPluginProxy::ServerDiscoveryPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, DISCOVERY_ROUTES)
{
}

ServerDiscoveryPluginProxy::~ServerDiscoveryPluginProxy() { shutdown(); }

PluginLoadOrder_ ServerDiscoveryPluginProxy::getPluginLoadOrder() const { return DISCOVERY_LOAD_ORDER; }

void ServerDiscoveryPluginProxy::startup(launcher::Preferences*, const launcher::PluginManager* manager)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startup");
    std::cout << "In RemoteDiscovery Startup" << std::endl;
    if (m_startupPlugin) return;
    m_command.reset(manager->getDummyHTTPCommand());
    m_startupPlugin.reset(new ServerDiscoveryPlugin(manager, this, m_command.get()));
}

void ServerDiscoveryPluginProxy::shutdown()
{
    // Only the proxy that was started holds the start-up object; the
    // monitor uses it, so it ends first.
    if (!m_startupPlugin) return;
    ServerDiscoveryPlugin::stopMonitor();
    m_startupPlugin.reset();
    m_command.reset();
}

static PluginRegistration<ServerDiscoveryPluginProxy> registration;

}  // namespace plugins

extern "C" unsigned int getID() { return plugins::DISCOVERY_LOAD_ORDER; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
