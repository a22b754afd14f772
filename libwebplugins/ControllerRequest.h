#pragma once
// What a controller handler of either generation does before its own
// work: read the server and controller ids of the path strictly, take the
// session text, and answer the usual refusals. The per-generation helpers
// (ControllerAccess for the older generation, gen8::ControllerAccess8)
// add the command table and the controller check on top.
//
// Each step answers false with the response's "status" written; the
// handler then returns refusal():
//
//   ControllerAccess access(*this, params, response);
//   if (!access.open()) return access.refusal();

#include <cstdint>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"

namespace plugins {

// A controller id as a client may write it: decimal digits only, at most
// 32 bits. Anything else ("", "7a", "-1", "+1", " 1", "4294967296") is
// refused rather than read as another number.
bool parseControllerId(const std::string& text, std::uint32_t& id);

// A path parameter by its braced name ("{server_id}"), empty when absent.
std::string pathParameter(const RestParams& params, const char* name);
// The session text of the request's session cookie, empty without one.
std::string sessionText(const http::HTTPCommand* command);

// A query parameter read as a number the way the controller routes read
// their flags (atoi: "abc" reads 0, "1x" reads 1); 0 when the request has
// no query string or no such parameter.
int queryNumber(const http::HTTPCommand* command, const char* name);

// The command layer's library (id 100) as the plugin's manager holds it,
// or null when it is not loaded.
void* commandLayerLibrary(const BasePlugin& plugin);

class ControllerRequest {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    // The path values are copied here: params need not outlive the call.
    ControllerRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response);
    virtual ~ControllerRequest() {}

    // An empty "{server_id}": 69633, 400.
    bool readServerId();
    // A "{controller_id}" that parseControllerId refuses: 69633, 404.
    bool readControllerId();

    Status refusal() const { return m_refusal; }
    const std::string& serverId() const { return m_serverId; }
    // The texts the command slots take last.
    const char* server() const { return m_serverId.c_str(); }
    const char* session() const { return m_session.c_str(); }
    std::uint32_t controllerId() const { return m_controllerId; }
    const std::string& requestUri() const { return m_requestUri; }
    json::Object& response() { return m_response; }
    const BasePlugin& plugin() const { return m_plugin; }

    // The generation's report of a slot that returned a non-zero status.
    virtual Status commandFailed(int status, const char* logText) = 0;

protected:
    // Each writes its answer, keeps the status and answers false.
    bool refuse(Status status)
    {
        m_refusal = status;
        return false;
    }
    bool repositoryMissing();
    // The end of open(): the answer of the slot that lists the
    // controllers, and whether the path's controller is among them.
    bool findListed(int listStatus, const std::uint16_t* ids, int count, const char* logText);

private:
    const BasePlugin& m_plugin;
    json::Object& m_response;
    std::string m_serverId;
    std::string m_controllerText;
    std::string m_session;
    std::string m_requestUri;
    std::uint32_t m_controllerId;
    Status m_refusal;
};

}  // namespace plugins
