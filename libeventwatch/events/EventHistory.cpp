// The parts of the event history routes that both generations share.

#include "libeventwatch/events/EventHistory.h"

#include <sstream>

#include "libsysbase/Conversion.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/ReportDownloads.h"
#include "libsysbase/StringHelper.h"

namespace plugins {
namespace eventhistory {

namespace {

const int HISTORY_FOR_NON_RAID = 1, HISTORY_ALWAYS = 255;

// A query parameter's text; false when the request has none of that name.
bool queryValue(const http::HTTPCommand& command, const char* name, std::string& value)
{
    try {
        value = command.getQueryValue(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool digits32(const std::string& text, std::uint32_t& value)
{
    if (text.empty() || text.size() > 10) return false;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(n);
    return true;
}

json::UnknownElement member(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found == o.End() ? json::UnknownElement() : found->element;
}

}  // namespace

bool historyFileKept(const std::string& controllerKind)
{
    const int level = launcher::Preferences::get_instance()->get_monitorlog_level();
    return level == HISTORY_ALWAYS || (level == HISTORY_FOR_NON_RAID && controllerKind != "QX");
}

Paging readPaging(const http::HTTPCommand& command)
{
    Paging paging;
    std::string offset, limit;
    if (!queryValue(command, "offset", offset) || !queryValue(command, "limit", limit)) return paging;
    paging.outcome = digits32(offset, paging.offset) && digits32(limit, paging.limit) ? Paging::READ
                                                                                      : Paging::NOT_DIGITS;
    if (paging.outcome != Paging::READ) paging.offset = paging.limit = 0;
    return paging;
}

std::string link(const std::string& base, long long offset, long long pageSize, const char* relation)
{
    return base + "?offset=" + std::to_string(offset < 0 ? 0 : offset) + "&limit=" + std::to_string(pageSize) +
           ";rel=\"" + relation + "\"";
}

std::string currentLink(const std::string& requestUri) { return requestUri + ";rel=\"current\""; }

bool findController(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId,
                    std::string& kind, std::string& sasAddress)
{
    json::Object list;
    if (inprocess::get(plugin, "/1.0/servers/" + server + "/sasAddresses", list) != 200) return false;
    auto controllers = list.Find("controllers");
    if (controllers == list.End() || !controllers->element.is<json::Array>()) return false;
    for (const auto& entry : static_cast<const json::Array&>(controllers->element)) {
        if (!entry.is<json::Object>()) continue;
        const json::Object& c = entry;
        auto id = c.Find("ctrlId");
        if (id == c.End() || !id->element.is<json::Number>() ||
            static_cast<long long>(static_cast<const json::Number&>(id->element).Value()) !=
                static_cast<long long>(controllerId))
            continue;
        auto text = [&c](const char* name) {
            auto found = c.Find(name);
            return found != c.End() && found->element.is<json::String>()
                       ? static_cast<const json::String&>(found->element).Value()
                       : std::string();
        };
        kind = text("ctrlType");
        sasAddress = text("sasAddress");
        return true;
    }
    return false;
}

void dropDecoderMembers(json::Object& properties)
{
    auto typeId = properties.Find("typeId");
    if (typeId == properties.End() || !typeId->element.is<json::Number>() ||
        static_cast<const json::Number&>(typeId->element).Value() > 20000)
        return;
    json::Object kept;
    for (const auto& m : properties)
        if (m.name != "argType" && m.name != "slotNumber" && m.name != "EPD") kept[m.name] = m.element;
    properties = kept;
}

http::HTTPCommand::HTTPStatus_ answerReport(BasePlugin& plugin, const json::Array& newestFirst,
                                            const std::string& name, const std::string& server,
                                            const std::string& controllerUri, json::Object& response)
{
    json::Object report;
    if (!newestFirst.Empty()) {
        json::Array entries;
        for (const auto& event : newestFirst) {
            json::Object p;
            if (event.is<json::Object>()) {
                const json::Object& e = event;
                auto properties = e.Find("properties");
                if (properties != e.End() && properties->element.is<json::Object>()) p = properties->element;
            }
            json::Object entry;
            entry["eventId"] = member(p, "typeId");
            entry["sequenceNumber"] = member(p, "sequenceNumber");
            entry["time"] = member(p, "dateTime");
            entry["description"] = member(p, "message");
            entry["locale"] = member(p, "locale");
            entries.Insert(entry);
        }
        report["events"] = entries;
    }
    std::ostringstream text;
    json::Writer::Write(report, text);
    const std::string content = text.str();
    const bool written = downloads::writeOffered(name, content);
    unsigned short value = 0;
    std::string unit = "B";
    if (written) utils::Conversion::convertSizeFromBytes(static_cast<unsigned int>(content.size()), value, unit);

    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    http::HTTPCommand* command = plugin.getHTTPCommand();
    command->setResponseHeader("Location", prefix + "/1.0/servers/" + server + "/download/" + name);
    json::Object properties;
    properties["location"] = prefix + "/servers/" + server + "/download/" + name;
    json::Object valueMember;
    valueMember["properties"] = properties;
    response["value"] = valueMember;
    answers::success(response);
    json::Object size;
    size["value"] = value;
    size["unit"] = unit;
    json::Object sizeMember;
    sizeMember["size"] = size;
    json::Object uris;
    uris["controllers"] = controllerUri;
    json::Object history;
    history["self"] = elementLink(command->getRequestURI(), "EVENT-HISTORY");
    history["properties"] = sizeMember;
    history["uris"] = uris;
    response["eventhistory"] = history;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

http::HTTPCommand::HTTPStatus_ reportDescriptor(const std::string& requestUri, json::Object& response)
{
    const std::string operation = "/event/operations/REPORT";
    const std::size_t at = requestUri.find(operation);
    OperationDescriptor report{requestUri, at == std::string::npos ? requestUri : requestUri.substr(0, at), "EVENT",
                               "REPORT"};
    report.actions = {{"DOWNLOAD", true}};
    answers::success(response);
    response["value"] = report.value();
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace eventhistory
}  // namespace plugins
