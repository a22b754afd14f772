#pragma once
// The registry of the servers this server manages: those discovery found
// and those added by hand, each kept as the object that describes a
// server, and the published list the server list reads. No discovery
// protocol is linked, so its operations register and find nothing, and
// the lists stay empty unless a caller fills them through this interface.

#include <map>
#include <mutex>
#include <string>

#include "libsysbase/Json.h"

namespace discovery {

typedef std::map<std::string, json::Object> HostList;

class ServerDiscovery {
public:
    static ServerDiscovery* getInstance();

    virtual int registerSLPService(std::string url, bool local, std::string attributes, std::string type) = 0;
    virtual int deRegisterSLPService(std::string url, bool local) = 0;
    // The published hosts, or the partial list while none is published.
    virtual json::Array getDiscoveredHost() = 0;
    virtual int addHost(std::string key, json::Object server, bool manual) = 0;
    virtual int addToSearchHostList(std::string id, json::Object request, json::Object host, bool manual) = 0;
    // 1 with the host copied out, 2 when the id was never added.
    virtual int getSearchHost(std::string id, json::Object& host) = 0;
    virtual bool getDiscoveredServerStatus() = 0;
    virtual bool removeSpecificServer(std::string key) = 0;
    virtual HostList getDiscoveredHosts() = 0;

protected:
    ~ServerDiscovery() = default;
};

// The published list of discovered hosts.
class DiscoveryMap {
public:
    void addDiscoveredHost(const std::string& key, const std::string& jsonText, bool placeholder);
    void addServerManually(std::string key, json::Object server);
    HostList getDiscoveredHost();
    void updateServerList(HostList hosts);

private:
    static HostList& hosts();
    static std::mutex& guard();
};

}  // namespace discovery

class RemoteServerDiscovery : public discovery::ServerDiscovery {
public:
    static RemoteServerDiscovery* getInstance();

    int registerSLPService(std::string url, bool local, std::string attributes, std::string type) override;
    int deRegisterSLPService(std::string url, bool local) override;
    json::Array getDiscoveredHost() override;
    int addHost(std::string key, json::Object server, bool manual) override;
    int addToSearchHostList(std::string id, json::Object request, json::Object host, bool manual) override;
    int getSearchHost(std::string id, json::Object& host) override;
    bool getDiscoveredServerStatus() override;
    bool removeSpecificServer(std::string key) override;
    discovery::HostList getDiscoveredHosts() override;

    static int discoverSLPServers();
    // Appends "(" + name + value + ")" to the attribute list, after a comma
    // when the list is not empty.
    void addSlpAttributes(const std::string& name, const std::string& value, std::string& attributes) const;
    void setDiscoveredHost(const std::string& host);
    void addDiscoveredHost(std::string key, const std::string& jsonText, bool placeholder);
    // "service:x-mgmt.tessaly:zaltra://" + address + ":" + listening port;
    // empty when the server's address cannot be had.
    std::string getSlpRegistrationUrl() const;
    // Records a registration line in the home's "installtype" file, once.
    void writeSlpRegistrationUrl(std::string line) const;
    std::string convertJSONObjcetToString(json::Object object) const;
    void formDummyServerJson(json::Object& out, std::string serverId) const;

    // One round of the refresh: find, then publish what was found.
    void refreshOnce();

private:
    RemoteServerDiscovery();
    ~RemoteServerDiscovery();

    std::mutex m_guard;
    discovery::HostList m_partialHosts;
    discovery::HostList m_discoveredHosts;
    discovery::HostList m_searchedHosts;
    bool m_discoveringPartial = true;
    std::string m_host;
    std::string m_localRegistrationUrl;
};
