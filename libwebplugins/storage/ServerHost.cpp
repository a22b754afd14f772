// The building blocks of this host's server JSON.

#include "libwebplugins/storage/ServerHost.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/VersionsPlugin.h"

namespace plugins {
namespace serverhost {

namespace {

const int MAX_ADDRESSES = 64;

// The address a client last reached the server through, shown to every
// later client for the life of the process.
std::mutex& lastNicGuard()
{
    // Function-local statics are built at the first call, so the guard and the address do not
    // depend on the order in which global objects are initialised.
    static std::mutex guard;
    return guard;
}
std::string& lastNic()
{
    static std::string address;
    return address;
}

// The fixed arrays are what getServerIPSet fills. After readAddressSet the counts say how many
// leading entries are valid, and read tells a failed query from a host without addresses, which
// both leave the counts at zero.
struct AddressSet {
    std::string ipv4[MAX_ADDRESSES];
    std::string ipv6[MAX_ADDRESSES];
    int ipv4Count = 0;
    int ipv6Count = 0;
    bool read = false;
};

void readAddressSet(AddressSet& set)
{
    set.read = utils::System::get_instance()->getServerIPSet(set.ipv4, set.ipv6, &set.ipv4Count, &set.ipv6Count) != 0;
    if (!set.read) set.ipv4Count = set.ipv6Count = 0;
    // The loops over the set trust the counts as array bounds, so a count of 70 is cut to 64 here.
    if (set.ipv4Count > MAX_ADDRESSES) set.ipv4Count = MAX_ADDRESSES;
    if (set.ipv6Count > MAX_ADDRESSES) set.ipv6Count = MAX_ADDRESSES;
}

std::vector<std::string> natAddresses()
{
    std::vector<std::string> addresses;
    const std::string nat = launcher::Preferences::get_instance()->getNATDetails();
    // An empty setting leaves the list empty, which the callers take as no NAT setting and answer
    // from the operating system's addresses.
    if (!nat.empty()) utils::StringHelper::split(addresses, nat, ",");
    return addresses;
}

// Taking the getter as a member pointer lets one function hold the rule for the text getters: a
// result of 0 is a failure and gives an empty text, whatever the getter left in it.
std::string osText(int (utils::System::*getter)(std::string&) const)
{
    std::string text;
    if ((utils::System::get_instance()->*getter)(text) == 0) text.clear();
    return text;
}

}  // namespace

std::string localServerId()
{
    std::string id = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(id);
    return id;
}

// Two empty texts are equal, so with an empty MAC address an empty id would match. The routes that
// ask this refuse an empty id first.
bool namesThisHost(const std::string& serverId) { return serverId == "0" || serverId == localServerId(); }

json::Array nicList()
{
    const std::vector<std::string> nat = natAddresses();
    if (nat.empty()) return addressPairs();
    json::Array nics;
    for (const std::string& address : nat) {
        bool v4 = false, v6 = false;
        // A NAT entry that is no address is left out. Once the setting is non-empty the system's
        // addresses are not consulted, so the list can come out empty.
        if (!utils::StringHelper::validateIPAddtess(address, v4, v6)) continue;
        json::Object entry;
        entry[v4 ? "ipv4" : "ipv6"] = address;
        nics.Insert(entry);
    }
    return nics;
}

json::Array addressPairs()
{
    json::Array nics;
    AddressSet set;
    readAddressSet(set);
    const utils::System* system = utils::System::get_instance();
    // Counting to the longer list keeps its tail: two IPv4 and three IPv6 addresses give up to
    // three entries, the third with "ipv6" alone.
    const int count = std::max(set.ipv4Count, set.ipv6Count);
    for (int i = 0; i < count; ++i) {
        json::Object entry;
        if (i < set.ipv4Count && system->isIPv4Address(set.ipv4[i])) entry["ipv4"] = set.ipv4[i];
        if (i < set.ipv6Count && system->isIPv6Address(set.ipv6[i])) entry["ipv6"] = set.ipv6[i];
        // A pair in which neither text passes its check adds nothing, so an entry's position in
        // the result need not be its index in the set.
        if (entry.Size() > 0) nics.Insert(entry);
    }
    return nics;
}

bool displayAddress(std::string& address)
{
    const std::vector<std::string> nat = natAddresses();
    if (!nat.empty()) {
        bool v4 = false, v6 = false;
        // Only the first NAT entry is looked at. If it is no address the result is false and the
        // caller's text stays untouched, even when a later entry would do.
        if (!utils::StringHelper::validateIPAddtess(nat[0], v4, v6)) return false;
        address = nat[0];
        return true;
    }
    AddressSet set;
    readAddressSet(set);
    // A failed read gives an empty text and still returns true, so the caller shows an empty
    // address; the loopback address is for a read that succeeded and found none.
    if (!set.read)
        address.clear();
    else if (set.ipv4Count >= 1)
        address = set.ipv4[0];
    else if (set.ipv6Count >= 1)
        address = set.ipv6[0];
    else
        address = "127.0.0.1";
    return true;
}

bool isHostAddress(const std::string& text)
{
    if (text.empty()) return false;
    for (const std::string& address : natAddresses())
        if (address == text) return true;
    AddressSet set;
    readAddressSet(set);
    for (int i = 0; i < set.ipv4Count; ++i)
        if (set.ipv4[i] == text) return true;
    for (int i = 0; i < set.ipv6Count; ++i)
        if (set.ipv6[i] == text) return true;
    return false;
}

void writeHostDescription(json::Object& properties)
{
    // Members are set one by one through references rather than by assigning a new "os", so
    // anything else already stored under "os" or "network" stays.
    json::Object& os = properties["os"];
    os["name"] = osText(&utils::System::getOsName);
    os["fullname"] = osText(&utils::System::getOsFullName);
    os["codename"] = osText(&utils::System::getOSCodeName);
    os["arch"] = osText(&utils::System::getOsArch);
    os["locale"] = osText(&utils::System::getLocaleName);
    json::Object& network = os["network"];
    network["hostname"] = osText(&utils::System::getHostName);
    network["nics"] = nicList();
}

void noteLastCommunicatedNic(const std::string& reported, json::Object& properties)
{
    // An address the host does not answer on is not kept: it would be shown
    // to every later client as this server's own.
    const bool own = !reported.empty() && isHostAddress(reported);
    std::string known;
    {
        // The store and the copy share one lock, so no thread reads the text while another
        // replaces it. The host address check runs before the lock is taken, which keeps the
        // system query out of it.
        std::lock_guard<std::mutex> hold(lastNicGuard());
        if (own) lastNic() = reported;
        known = lastNic();
    }
    if (known.empty()) return;
    const utils::System* system = utils::System::get_instance();
    json::Object nic;
    // The key is "ipv6" only for a text that is IPv6 and not IPv4; otherwise it is "ipv4".
    nic[!system->isIPv4Address(known) && system->isIPv6Address(known) ? "ipv6" : "ipv4"] = known;
    json::Object& os = properties["os"];
    json::Object& network = os["network"];
    network["lastCommunicatedNIC"] = nic;
}

std::string reportedNic(const http::HTTPCommand* command)
{
    if (command == nullptr || command->getQuery().empty()) return std::string();
    std::string value;
    command->getQueryValue("lastcommunicatednic", value);
    // The lower-case spelling wins: the other one is read only when the first gave nothing.
    if (value.empty()) command->getQueryValue("lastCommunicatedNIC", value);
    return value;
}

int agentId() { return launcher::Preferences::get_instance()->getInstallationType() == 0 ? 0 : 1; }

json::Object agentRecord(int id, const char* name)
{
    const launcher::Preferences* preferences = launcher::Preferences::get_instance();
    json::Object agent;
    agent["id"] = id;
    agent["name"] = name;
    agent["build"] = VersionsPlugin::getZaltraVersion();
    agent["date"] = VersionsPlugin::getZaltraBuildTime();
    json::Object listen;
    listen["protocol"] = preferences->getProtocolValue() == 1 ? "HTTPS" : "HTTP";
    // The port is kept as text in the preferences and written as a number; a text that does not
    // begin with a number gives 0.
    listen["port"] = std::atoi(preferences->get_client_port().c_str());
    json::Array listening;
    listening.Insert(listen);
    agent["listen"] = listening;
    return agent;
}

bool callerSeesHost(const http::HTTPCommand* command)
{
    if (!command->isClientOriginated()) return true;
    const http::SessionCookie* cookie = command->getSessionCookie();
    return cookie != nullptr &&
           launcher::SessionManager::get_instance()->verifySession(cookie->getSessionId(), std::string()) == 200;
}

void keepOnlyLoginFacts(json::Object& value)
{
    // The result is built from what may be shown instead of removing what may not, so a member
    // added to the server JSON later stays hidden until it is copied here.
    json::Object kept;
    const auto copy = [](const json::Object& from, json::Object& to, const char* name) {
        // Looking the name up first keeps an absent member absent instead of adding an empty one
        // to the result.
        auto found = from.Find(name);
        if (found != from.End()) to[name] = found->element;
    };
    copy(value, kept, "self");
    json::Object& properties = value["properties"];
    json::Object& keptProperties = kept["properties"];
    copy(properties, keptProperties, "displayId");
    copy(properties, keptProperties, "isPivot");
    auto agents = properties.Find("agents");
    if (agents != properties.End() && agents->element.type() == json::Type::Array) {
        json::Array keptAgents;
        for (const json::UnknownElement& agent : static_cast<const json::Array&>(agents->element)) {
            if (agent.type() != json::Type::Object) continue;
            json::Object keptAgent;
            copy(agent, keptAgent, "id");
            copy(agent, keptAgent, "name");
            keptAgents.Insert(keptAgent);
        }
        keptProperties["agents"] = keptAgents;
    }
    json::Object& uris = value["uris"];
    json::Object& keptUris = kept["uris"];
    copy(uris, keptUris, "login");
    // This has to come last: properties and uris refer into value, and the assignment replaces
    // what they refer to.
    value = kept;
}

void writeServerUris(json::Object& uris, const std::string& serverId)
{
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    const std::string server = uris::server(serverId);
    uris["systemdetail"] = prefix + "/1.0/serverdetail/" + serverId;
    uris["login"] = server + "/login";
    uris["version"] = server + "/version";
    uris["versions"] = server + "/versions";
    uris["users"] = server + "/users";
}

void writePlaceholder(json::Object& out, std::string serverId, const char* selfType, bool withPivot)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "formDummyServerJson");
    json::Array& status = out["status"];
    json::Object& success = status[0];
    success["code"] = 0;
    success["description"] = "success";
    std::string id = serverId;
    // The displayed id, the self URI and the links of the placeholder use the lower-cased id. A
    // caller that wants links for the id as the client wrote it must write them again afterwards.
    utils::StringHelper::to_lower(id);
    json::Object& value = out["value"];
    json::Object& self = value["self"];
    self["uri"] = uris::server(id);
    self["type"] = selfType;
    json::Object& properties = value["properties"];
    properties["displayId"] = id;
    if (withPivot) properties["isPivot"] = false;
    json::Array& agents = properties["agents"];
    json::Object& agent = agents[0];
    agent["id"] = 31;
    agent["name"] = "Zaltra Server";
    writeServerUris(value["uris"], id);
}

}  // namespace serverhost
}  // namespace plugins
