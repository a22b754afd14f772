#pragma once
// What the server JSON of this host is made of, shared by the server
// information, its detail and the this-server route: whether a server id
// names this host, the host's operating system and addresses, the
// address a client reached the server through, the agent record and the
// placeholder of a server known only by its id.

#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

namespace plugins {
namespace serverhost {

// The host's MAC address, lower-cased: the id by which clients name it.
std::string localServerId();
// "0" or the lower-cased MAC address, compared exactly.
bool namesThisHost(const std::string& serverId);

// The host's addresses: the NAT setting's addresses when it is set, else the
// operating system's address set. Each entry has "ipv4", "ipv6" or both.
json::Array nicList();
// The operating system's address set alone, the n-th IPv4 address paired
// with the n-th IPv6 one.
json::Array addressPairs();
// The address the server detail shows the host by: the first address of the
// NAT setting, else the first address of the set ("127.0.0.1" for none).
// False when the NAT setting's first entry is no address: none is shown.
bool displayAddress(std::string& address);
// Whether text is one of the addresses the host answers on (its address
// set or an entry of the NAT setting), compared exactly.
bool isHostAddress(const std::string& text);

// Writes "os" (names, architecture, locale, host name and the NIC list)
// into properties.
void writeHostDescription(json::Object& properties);

// The address a client reports it reached the server through: kept for
// every later answer when it is one of the host's own, and written as
// "os"."network"."lastCommunicatedNIC" when one is known.
void noteLastCommunicatedNic(const std::string& reported, json::Object& properties);
// The reported address of a request: "lastcommunicatednic", else
// "lastCommunicatedNIC".
std::string reportedNic(const http::HTTPCommand* command);

// The agent record: this program, its version, build time and port.
json::Object agentRecord(int id, const char* name);
// 0 for an installation of type 0, else 1.
int agentId();

// The links of a server JSON, under the configured prefix, for the id as
// given.
void writeServerUris(json::Object& uris, const std::string& serverId);

// Whether the caller may see this host's details: the server's own
// requests and clients with a valid session. A client without one learns
// only how to reach the login.
bool callerSeesHost(const http::HTTPCommand* command);
// Cuts a server JSON's "value" down to what a caller without a session
// may see: its self, "displayId", "isPivot", the agent's id and name and
// the login link.
void keepOnlyLoginFacts(json::Object& value);

// The placeholder server JSON of a server known only by its id, written
// over what out holds; withPivot writes "isPivot" false.
void writePlaceholder(json::Object& out, std::string serverId, const char* selfType, bool withPivot);

}  // namespace serverhost
}  // namespace plugins
