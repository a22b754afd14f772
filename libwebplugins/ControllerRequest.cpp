// The generation-neutral part of a controller handler's preamble.

#include "libwebplugins/ControllerRequest.h"

#include <cstdlib>
#include <limits>

#include "libfcgicmd/SessionCookie.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BasePluginProxy.h"
#include "libwebplugins/PluginManager.h"

namespace plugins {

namespace {

const unsigned int COMMAND_LAYER_LIBRARY_ID = 100;

std::string valueOf(const RestParams& params, const char* name)
{
    auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

}  // namespace

bool parseControllerId(const std::string& text, std::uint32_t& id)
{
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

std::string pathParameter(const RestParams& params, const char* name) { return valueOf(params, name); }

std::string sessionText(const http::HTTPCommand* command)
{
    const http::SessionCookie* cookie = command == nullptr ? nullptr : command->getSessionCookie();
    return cookie == nullptr ? std::string() : static_cast<std::string>(cookie->getSessionId());
}

int queryNumber(const http::HTTPCommand* command, const char* name)
{
    if (command == nullptr || command->getQuery().empty()) return 0;
    std::string value;
    command->getQueryValue(name, value);
    return std::atoi(value.c_str());
}

ControllerRequest::ControllerRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response)
    : m_plugin(plugin),
      m_response(response),
      m_serverId(valueOf(params, "{server_id}")),
      m_controllerText(valueOf(params, "{controller_id}")),
      m_controllerId(0),
      m_refusal(http::HTTPCommand::HTTP_SUCCESS_OK)
{
    const http::HTTPCommand* command = plugin.getHTTPCommand();
    if (command == nullptr) return;
    m_session = sessionText(command);
    m_requestUri = command->getRequestURI();
}

bool ControllerRequest::readServerId()
{
    if (!m_serverId.empty()) return true;
    return refuse(answers::schemaValidation(m_response));
}

bool ControllerRequest::readControllerId()
{
    if (parseControllerId(m_controllerText, m_controllerId)) return true;
    return refuse(answers::schemaValidation(m_response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND));
}

void* commandLayerLibrary(const BasePlugin& plugin)
{
    const BasePluginProxy* proxy = plugin.getProxy();
    const launcher::PluginManager* manager = (proxy != nullptr && proxy->getPluginManager() != nullptr)
                                                 ? proxy->getPluginManager()
                                                 : launcher::PluginManager::get_instance();
    return manager->getLibPtr(COMMAND_LAYER_LIBRARY_ID);
}

bool ControllerRequest::repositoryMissing() { return refuse(answers::repositoryNotInitialized(m_response)); }

bool ControllerRequest::findListed(int listStatus, const std::uint16_t* ids, int count, const char* logText)
{
    if (listStatus != 0) return refuse(commandFailed(listStatus, logText));
    for (int i = 0; i < count; ++i)
        if (ids[i] == m_controllerId) return true;
    return refuse(answers::notFound(m_response, m_requestUri));
}

}  // namespace plugins
