// The discovery registry and the published host list.

#include "libpeerfind/DiscoveryRegistry.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/storage/ServerHost.h"

namespace {

const char* const SERVICE_TYPE = "x-mgmt.tessaly:zaltra";
const std::size_t LONGEST_LINE = 1023;

// A text that does not parse adds nothing; the log says where it broke,
// line and column counted from 1.
bool parsed(const std::string& text, json::Object& out, const char* prefix)
{
    try {
        json::Reader::Read(out, text);
        return true;
    } catch (const json::ParseException& e) {
        std::size_t line = 0, column = 0;
        for (std::size_t i = 0; i < e.position() && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        utils::formatted_log_t(CRITICAL,
                               (std::string(prefix) + "json %4%, caught json::ParseException: %1%, at line: %2% "
                                                      "offset: %3%")
                                   .c_str()) %
            e.what() % (line + 1) % (column + 1) % text;
        return false;
    }
}

}  // namespace

namespace discovery {

ServerDiscovery* ServerDiscovery::getInstance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getInstance");
    return RemoteServerDiscovery::getInstance();
}

HostList& DiscoveryMap::hosts()
{
    static HostList list;
    return list;
}

std::mutex& DiscoveryMap::guard()
{
    static std::mutex mutex;
    return mutex;
}

void DiscoveryMap::addDiscoveredHost(const std::string& key, const std::string& jsonText, bool placeholder)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addDiscoveredHost");
    json::Object server;
    if (!placeholder) {
        if (jsonText.empty()) {
            utils::formatted_log_t(ERROR, "DiscoveryMap:addDiscoveredHost:Server Details List is$ Empty");
            return;
        }
        if (!parsed(jsonText, server, "DiscoveryMap:addDiscoveredHost:")) return;
    }
    std::lock_guard<std::mutex> hold(guard());
    hosts().emplace(key, server);
}

void DiscoveryMap::addServerManually(std::string key, json::Object server)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addServerManually");
    std::lock_guard<std::mutex> hold(guard());
    hosts().emplace(key, server);
}

HostList DiscoveryMap::getDiscoveredHost()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDiscoveredHost");
    std::lock_guard<std::mutex> hold(guard());
    return hosts();
}

void DiscoveryMap::updateServerList(HostList list)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "updateServerList");
    std::lock_guard<std::mutex> hold(guard());
    hosts() = std::move(list);
}

}  // namespace discovery

RemoteServerDiscovery* RemoteServerDiscovery::getInstance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getInstance");
    static RemoteServerDiscovery registry;
    return &registry;
}

RemoteServerDiscovery::RemoteServerDiscovery() { utils::formatted_log_t(FUNCTION_ENTRY, "RemoteServerDiscovery"); }

RemoteServerDiscovery::~RemoteServerDiscovery()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~RemoteServerDiscovery");
    deRegisterSLPService(m_localRegistrationUrl, true);
}

int RemoteServerDiscovery::registerSLPService(std::string, bool, std::string, std::string)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "registerSLPService");
    return 1;
}

int RemoteServerDiscovery::deRegisterSLPService(std::string, bool)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deRegisterSLPService");
    return -1;
}

int RemoteServerDiscovery::discoverSLPServers()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "discoverSLPServers");
    return -1;
}

json::Array RemoteServerDiscovery::getDiscoveredHost()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDiscoveredHost");
    discovery::HostList hosts = discovery::DiscoveryMap().getDiscoveredHost();
    std::size_t partial = 0;
    {
        std::lock_guard<std::mutex> hold(m_guard);
        partial = m_partialHosts.size();
        if (hosts.empty()) hosts = m_partialHosts;
    }
    utils::formatted_log_t(DEBUG,
                           "RemoteServerDiscovery::getDiscoveredHost:mDiscoveredHosts.size():mPartialDiscoveredHosts."
                           "size():%1%%2%") %
        hosts.size() % partial;
    json::Array list;
    for (const auto& host : hosts) list.Insert(host.second);
    return list;
}

int RemoteServerDiscovery::addHost(std::string, json::Object server, bool)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addHost");
    json::Object& value = server["value"];
    json::Object& properties = value["properties"];
    const std::string key = static_cast<json::String&>(properties["displayId"]).Value();
    {
        std::lock_guard<std::mutex> hold(m_guard);
        m_partialHosts.emplace(key, value);
    }
    discovery::DiscoveryMap().addServerManually(key, value);
    return 1;
}

int RemoteServerDiscovery::addToSearchHostList(std::string id, json::Object request, json::Object host, bool manual)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addToSearchHostList");
    json::Object server;
    if (manual) {
        json::Object& parameters = request["parameters"];
        formDummyServerJson(server, static_cast<json::String&>(parameters["address"]).Value());
    } else {
        server = host;
    }
    json::Object& value = server["value"];
    json::Object& properties = value["properties"];
    properties["isManual"] = true;
    std::lock_guard<std::mutex> hold(m_guard);
    m_searchedHosts.emplace(id, value);
    return 1;
}

int RemoteServerDiscovery::getSearchHost(std::string id, json::Object& host)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSearchHost");
    std::lock_guard<std::mutex> hold(m_guard);
    auto found = m_searchedHosts.find(id);
    if (found == m_searchedHosts.end()) return 2;
    host = found->second;
    return 1;
}

bool RemoteServerDiscovery::getDiscoveredServerStatus()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDiscoveredServerStatus");
    std::lock_guard<std::mutex> hold(m_guard);
    return m_discoveringPartial;
}

bool RemoteServerDiscovery::removeSpecificServer(std::string key)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "removeSpecificServer");
    bool removed = false;
    {
        std::lock_guard<std::mutex> hold(m_guard);
        removed = m_partialHosts.erase(key) > 0;
    }
    discovery::DiscoveryMap published;
    discovery::HostList hosts = published.getDiscoveredHost();
    if (hosts.erase(key) > 0) {
        published.updateServerList(hosts);
        removed = true;
    }
    return removed;
}

discovery::HostList RemoteServerDiscovery::getDiscoveredHosts()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDiscoveredHosts");
    std::lock_guard<std::mutex> hold(m_guard);
    return m_searchedHosts;
}

void RemoteServerDiscovery::addSlpAttributes(const std::string& name, const std::string& value,
                                             std::string& attributes) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addSlpAttributes");
    if (!attributes.empty()) attributes += ",";
    attributes += "(" + name + value + ")";
}

void RemoteServerDiscovery::setDiscoveredHost(const std::string& host)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setDiscoveredHost");
    std::lock_guard<std::mutex> hold(m_guard);
    m_host = host;
}

void RemoteServerDiscovery::addDiscoveredHost(std::string key, const std::string& jsonText, bool placeholder)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addDiscoveredHost");
    json::Object server;
    if (placeholder) {
        json::Object dummy;
        formDummyServerJson(dummy, key);
        server = static_cast<json::Object&>(dummy["value"]);
    } else if (jsonText.empty()) {
        utils::formatted_log_t(INFO, "Server Details List is$ Empty");
        return;
    } else if (!parsed(jsonText, server, "")) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_guard);
    m_partialHosts.emplace(key, server);
}

std::string RemoteServerDiscovery::getSlpRegistrationUrl() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSlpRegistrationUrl");
    std::string address;
    if (utils::System::get_instance()->getServerIp(address) == 0) return std::string();
    return std::string("service:") + SERVICE_TYPE + "://" + address + ":" +
           launcher::Preferences::get_instance()->get_listening_port();
}

void RemoteServerDiscovery::writeSlpRegistrationUrl(std::string line) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "writeSlpRegistrationUrl");
    std::string home;
    // The home path getter answers 0 when it found the home.
    if (utils::System::get_instance()->getZaltraHomePath(home) != 0) return;
    std::FILE* file = std::fopen((home + "/installtype").c_str(), "a+");
    if (file == nullptr) return;
    std::rewind(file);
    char buffer[LONGEST_LINE + 1];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string read = buffer;
        if (!read.empty() && read.back() == '\n') read.pop_back();
        if (!read.empty() && read == line) {
            std::fclose(file);
            return;
        }
    }
    std::fseek(file, 0, SEEK_END);
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
}

std::string RemoteServerDiscovery::convertJSONObjcetToString(json::Object object) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "convertJSONObjcetToString");
    std::ostringstream text;
    json::Writer::Write(object, text);
    return text.str();
}

void RemoteServerDiscovery::formDummyServerJson(json::Object& out, std::string serverId) const
{
    plugins::serverhost::writePlaceholder(out, serverId, "SYSTEM", false);
}

void RemoteServerDiscovery::refreshOnce()
{
    {
        std::lock_guard<std::mutex> hold(m_guard);
        m_discoveringPartial = true;
    }
    discoverSLPServers();
    discovery::HostList found;
    {
        std::lock_guard<std::mutex> hold(m_guard);
        m_discoveringPartial = false;
        m_discoveredHosts.clear();
        if (launcher::Preferences::get_instance()->getInstallationType() == 0) m_discoveredHosts = m_partialHosts;
        found = m_discoveredHosts;
    }
    discovery::DiscoveryMap().updateServerList(found);
}
