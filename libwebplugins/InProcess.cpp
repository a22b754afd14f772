// In-process requests of the storage plugins.

#include "libwebplugins/InProcess.h"

#include <cmath>
#include <utility>

#include "libwebplugins/BodyReader.h"

namespace plugins {
namespace inprocess {

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

Status get(const BasePlugin& plugin, const std::string& path, json::Object& answer, bool authenticated)
{
    const http::RestApi route(http::RestApi::GET, path, authenticated);
    return plugin.executePluginMoving(&route, nullptr, answer);
}

Status getValue(const BasePlugin& plugin, const std::string& path, json::UnknownElement& value, bool authenticated)
{
    json::Object answer;
    const Status status = get(plugin, path, answer, authenticated);
    if (status != OK) return status;
    auto found = answer.Find("value");
    value = found == answer.End() ? json::UnknownElement() : std::move(found->element);
    return status;
}

Status appendValues(const BasePlugin& plugin, const std::string& path, json::Array& list, bool authenticated)
{
    json::Object answer;
    const Status status = get(plugin, path, answer, authenticated);
    auto values = answer.Find("values");
    if (values == answer.End() || !values->element.is<json::Array>()) return status;
    json::Array& elements = values->element;
    for (json::UnknownElement& element : elements) *list.Insert(json::UnknownElement()) = std::move(element);
    return status;
}

json::Object controllerHealth(const BasePlugin& plugin, const std::string& server, const std::string& controllerText,
                              const std::string& elementUri, const char* elementType, const json::Object& more)
{
    json::Object request;
    request["uri"] = elementUri;
    request["type"] = elementType;
    request["details"] = true;
    for (const json::Object::Member& member : more) request[member.name] = member.element;
    const http::RestApi route(http::RestApi::POST, "/1.0/servers/" + server + "/controllers/gen7/" + controllerText + "/health",
                              false);
    json::Object health;
    plugin.executePluginMoving(&route, &request, health);
    return health;
}

std::string sasAddressOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId)
{
    json::Object table;
    if (get(plugin, "/1.0/servers/" + server + "/sasAddresses", table) != OK) return std::string();
    auto controllers = table.Find("controllers");
    if (controllers == table.End() || controllers->element.type() != json::Type::Array) return std::string();
    const json::Array& list = controllers->element;
    for (const json::UnknownElement& element : list) {
        if (element.type() != json::Type::Object) continue;
        const json::Object& controller = element;
        double id = -1;
        std::string address;
        if (body::read(controller, "ctrlId", id) != body::READ || std::trunc(id) != controllerId) continue;
        if (body::read(controller, "sasAddress", address) != body::READ) return std::string();
        return address;
    }
    return std::string();
}

}  // namespace inprocess
}  // namespace plugins
