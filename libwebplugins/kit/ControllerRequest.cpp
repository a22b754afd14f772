// The generation-neutral part of a controller handler's preamble.

#include "libwebplugins/kit/ControllerRequest.h"

#include <cstdlib>
#include <exception>
#include <limits>

#include "libfcgicmd/SessionCookie.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"

namespace plugins {

namespace {

// The id under which commandLayerLibrary asks the plugin manager for the command layer's library.
const unsigned int COMMAND_LAYER_LIBRARY_ID = 100;

// A missing parameter and an empty one both come back as empty text. Where the difference matters,
// the map itself has to be searched, as the constructor does for "{server_id}".
std::string valueOf(const RestParams& params, const char* name)
{
    auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

}  // namespace

const char* const LOCAL_SERVER_ID = "0";

// Accepts decimal digits only, so a sign or a space is refused, while leading zeros pass ("007" is
// 7). With bits 8 the limit is 255: "255" is read, "256" fails at its last digit. id is written
// only on success.
bool parseElementId(const std::string& text, unsigned bits, std::uint32_t& id)
{
    if (text.empty() || bits == 0 || bits > 32) return false;
    const std::uint64_t limit = bits == 32 ? std::numeric_limits<std::uint32_t>::max() : (std::uint64_t(1) << bits) - 1;
    // Wider than the id, so that a value at the 32-bit limit times ten plus a digit still fits
    // before it is compared.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked per digit: no text is long enough to wrap around.
        if (value > limit) return false;
    }
    id = static_cast<std::uint32_t>(value);
    return true;
}

bool parseControllerId(const std::string& text, std::uint32_t& id)
{
    return parseElementId(text, idwidth::CONTROLLER, id);
}

// bits must not exceed 16, since the value is narrowed to 16 bits at the end. On failure id keeps
// what it held.
bool readElementIdMember(const json::Object& request, const char* member, bool asText, unsigned bits,
                         std::uint16_t& id)
{
    std::uint32_t value = 0;
    if (asText) {
        std::string text;
        if (body::read(request, member, text) != body::READ || !parseElementId(text, bits, value)) return false;
    } else if (body::read(request, member, value) != body::READ || value >= (1u << bits)) {
        return false;
    }
    id = std::uint16_t(value);
    return true;
}

std::string pathParameter(const RestParams& params, const char* name) { return valueOf(params, name); }

std::string sessionText(const http::HTTPCommand* command)
{
    const http::SessionCookie* cookie = command == nullptr ? nullptr : command->getSessionCookie();
    return cookie == nullptr ? std::string() : static_cast<std::string>(cookie->getSessionId());
}

// The result 0 can mean no command, no query, text that is no number, or a real 0; the overload
// with notSet separates an empty value from a 0.
int queryNumber(const http::HTTPCommand* command, const char* name)
{
    if (command == nullptr || command->getQuery().empty()) return 0;
    std::string value;
    command->getQueryValue(name, value);
    return std::atoi(value.c_str());
}

// notSet stands in for empty text only: "abc" still gives 0, and "12ab" gives 12.
int queryNumber(const http::HTTPCommand* command, const char* name, int notSet)
{
    const std::string value = queryText(command, name);
    return value.empty() ? notSet : std::atoi(value.c_str());
}

std::string queryText(const http::HTTPCommand* command, const char* name)
{
    std::string value;
    if (command == nullptr || command->getQuery().empty()) return value;
    command->getQueryValue(name, value);
    return value;
}

bool foreignAsked(const http::HTTPCommand* command)
{
    const std::string value = queryText(command, "foreign");
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
    // Only the low eight bits count: "256" leaves 0 and answers false, "257" leaves 1 and answers
    // true.
    return (std::strtoul(value.c_str(), nullptr, 10) & 0xFF) != 0;
}

bool queryHas(const http::HTTPCommand* command, const char* name)
{
    if (command == nullptr || command->getQuery().empty()) return false;
    // The one-argument read throws for a parameter the query does not name.
    try {
        command->getQueryValue(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps apart a route without a server segment and one whose segment is empty, which readServerId
// treats differently. Without a command the session and the request URI stay empty.
ControllerRequest::ControllerRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response)
    : m_plugin(plugin),
      m_response(response),
      m_path(params),
      m_serverId(valueOf(params, "{server_id}")),
      m_serverSegment(params.find("{server_id}") != params.end()),
      m_controllerText(valueOf(params, "{controller_id}")),
      m_controllerId(0),
      m_refusal(http::HTTPCommand::HTTP_SUCCESS_OK)
{
    const http::HTTPCommand* command = plugin.getHTTPCommand();
    if (command == nullptr) return;
    m_session = sessionText(command);
    m_requestUri = command->getRequestURI();
}

// A route without the segment means the local server; a segment that is there but empty is
// refused.
bool ControllerRequest::readServerId(Status refusal)
{
    if (!m_serverSegment) m_serverId = LOCAL_SERVER_ID;
    if (!m_serverId.empty()) return true;
    return refuse(answers::schemaValidation(m_response, refusal));
}

// A path id that is not a number in range names no element: whatever a
// route answers its other refusals with, this one is the client's
// (69633 with 404, or the 400 some routes have always given), never a
// failure of the server.
ControllerRequest::Status ControllerRequest::malformedId(Status asked)
{
    const Status status = asked >= http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL
                              ? http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND
                              : asked;
    return answers::schemaValidation(m_response, status);
}

bool ControllerRequest::readControllerId(Status refusal)
{
    if (!parseControllerId(m_controllerText, m_controllerId)) return refuse(malformedId(refusal));
    // Runs once the id is parsed and before the list is consulted, as the look-up compares
    // m_controllerId.
    controllerIdRead();
    m_controllerMissing = !controllerListed();
    return !m_controllerMissing || refuse(answers::notFound(m_response, m_requestUri));
}

bool ControllerRequest::readElementId(const char* name, unsigned bits, std::uint32_t& id, Status refusal)
{
    if (parseElementId(valueOf(m_path, name), bits, id))
        return true;
    return refuse(malformedId(refusal));
}

void* commandLayerLibrary(const BasePlugin& plugin)
{
    // The proxy's own manager comes first; the shared instance serves a plugin that has no proxy
    // or whose proxy has no manager.
    const BasePluginProxy* proxy = plugin.getProxy();
    const launcher::PluginManager* manager = (proxy != nullptr && proxy->getPluginManager() != nullptr)
                                                 ? proxy->getPluginManager()
                                                 : launcher::PluginManager::get_instance();
    return manager->getLibPtr(COMMAND_LAYER_LIBRARY_ID);
}

bool ControllerRequest::repositoryMissing() { return refuse(answers::repositoryNotInitialized(m_response)); }

const ListedControllers* ControllerRequest::controllers()
{
    if (!m_controllersRead) {
        // Set before the read, so that a failed read is not repeated by later checks on this
        // object.
        m_controllersRead = true;
        m_controllersKnown = readControllers(m_controllers);
    }
    // Null means no list could be had. A list that came with a non-zero status is still returned,
    // and callers must look at that status.
    return m_controllersKnown ? &m_controllers : nullptr;
}

// Lets the controller pass when there is no list or its read failed; only a good list that lacks
// the id answers false.
bool ControllerRequest::controllerListed()
{
    const ListedControllers* listed = controllers();
    return listed == nullptr || mayBeListed(*listed);
}

// Stricter than controllerListed: a list with a non-zero status is reported as a command failure
// instead of passing. No list at all still passes.
bool ControllerRequest::findListed(const char* logText)
{
    const ListedControllers* listed = controllers();
    if (listed == nullptr) return true;
    if (listed->status != 0) return refuse(commandFailed(listed->status, logText));
    return mayBeListed(*listed) || refuse(answers::notFound(m_response, m_requestUri));
}

bool ControllerRequest::mayBeListed(const ListedControllers& listed) const
{
    return listed.status != 0 || listed.names(m_controllerId);
}

bool ControllerRequest::elementListed(int listStatus, bool listed, const char* logText)
{
    // The controller is checked first, so that an element list that failed because the controller
    // is absent answers not found. With status 5 and a listed controller, the next line reports
    // the failure instead.
    if (listStatus != 0 && !controllerListed()) return refuse(answers::notFound(m_response, m_requestUri));
    if (listStatus != 0) return refuse(commandFailed(listStatus, logText));
    return listed || refuse(answers::notFound(m_response, m_requestUri));
}

}  // namespace plugins
