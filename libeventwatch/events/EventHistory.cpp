// The parts of the event history routes that both generations share.

#include "libeventwatch/events/EventHistory.h"

#include <algorithm>
#include <sstream>

#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libsysbase/StringHelper.h"

namespace plugins {
namespace eventhistory {

namespace {

// Builds the answers of the event history routes: paged event lists with navigation links, and a
// downloadable report made from such a list. A request's paging is parsed first, and the page then
// comes either from the history file, where the offset counts back from the newest event, or from
// a controller's own log, where it is a sequence number. For the log, the plan of start and count
// is made before the read and handed on to the answer, which derives its links from it. The
// anchors are the state shared between requests, so a mutex guards them. For a report, the page's
// values are put newest first and then reduced to a few renamed members.
const int HISTORY_FOR_NON_RAID = 1, HISTORY_ALWAYS = 255;

// A query parameter's text; false when the request has none of that name.
bool queryValue(const http::HTTPCommand& command, const char* name, std::string& value)
{
    try {
        value = command.getQueryValue(name);
        return true;
    } catch (const std::exception&) {
        // Any standard exception from the lookup counts as an absent parameter, and value then
        // keeps what it held.
        return false;
    }
}

bool digits32(const std::string& text, std::uint32_t& value)
{
    // Ten characters are enough for 4294967295, the largest 32-bit value, and keep the sum below
    // far from overflowing 64 bits. Longer text is refused even when it is only leading zeros, as
    // in 00000000001.
    if (text.empty() || text.size() > 10) return false;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967296 is refused here. The caller's value is
    // written only after this test.
    if (n > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(n);
    return true;
}

json::UnknownElement member(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    // A missing name gives a default-constructed element instead of an error, so report entries
    // keep the same member names for every event.
    return found == o.End() ? json::UnknownElement() : found->element;
}

}  // namespace

bool historyFileKept(const std::string& controllerKind)
{
    const int level = launcher::Preferences::get_instance()->get_monitorlog_level();
    // Level 255 keeps the file for every kind and level 1 for every kind except "QX"; at any other
    // level the answer is false.
    return level == HISTORY_ALWAYS || (level == HISTORY_FOR_NON_RAID && controllerKind != "QX");
}

Paging readPaging(const http::HTTPCommand& command)
{
    Paging paging;
    std::string offset, limit;
    // One missing parameter makes the whole paging absent, even if the other one is malformed.
    if (!queryValue(command, "offset", offset) || !queryValue(command, "limit", limit)) return paging;
    paging.outcome = digits32(offset, paging.offset) && digits32(limit, paging.limit) ? Paging::READ
                                                                                      : Paging::NOT_DIGITS;
    // The offset may already have been stored when the limit turns out to be bad, so both go back
    // to 0 and no half-read paging gets out.
    if (paging.outcome != Paging::READ) paging.offset = paging.limit = 0;
    return paging;
}

std::string link(const std::string& base, long long offset, long long pageSize, const char* relation)
{
    // Callers subtract page sizes without checking the result, and the clamp here turns a negative
    // one into the start of the list.
    return base + "?offset=" + std::to_string(offset < 0 ? 0 : offset) + "&limit=" + std::to_string(pageSize) +
           ";rel=\"" + relation + "\"";
}

std::string currentLink(const std::string& requestUri) { return requestUri + ";rel=\"current\""; }

http::HTTPCommand::HTTPStatus_ answerFilePage(http::HTTPCommand& command, EventsFile& history,
                                              const std::string& sasAddress, const Paging& paging, bool download,
                                              const std::string& base, json::Object& response)
{
    // The page length comes from the preference; the request's limit plays no part in a file page.
    const long long page = launcher::Preferences::get_instance()->get_max_events_retrievable();
    json::Array events;
    int total = 0;
    // An offset past what an int holds lies past every stored event.
    const int offset = paging.offset > 0x7FFFFFFFu ? -1 : static_cast<int>(paging.offset);
    // A failed read returns before count, values or the Link header are set.
    if (history.readEvent(sasAddress, total, offset, events, download) == -1)
        return answers::schemaValidation(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
    const long long count = static_cast<long long>(events.Size());
    response["count"] = static_cast<double>(count);
    response["values"] = events;
    answers::success(response);
    std::string links = currentLink(command.getURI());
    // Offsets grow towards older events, so "prev" is the older page: with 250 events and pages of
    // 100, offset 0 links to 100, while offset 200 has no such link because 300 is not below 250.
    if (paging.offset + page < total) links += "," + link(base, paging.offset + page, page, "prev");
    if (total - static_cast<long long>(paging.offset) - count <= 0)
        links += "," + link(base, static_cast<long long>(paging.offset) - page, page, "next");
    // The oldest page is the "first" one: 250 events in pages of 100 give offset 150, and 40
    // events give -60, which is written as 0.
    links += "," + link(base, total - page, page, "first");
    links += "," + link(base, 0, page, "last");
    if (!download) command.setResponseHeader("Link", links);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

long long PageAnchors::anchor(const std::string& server, std::uint32_t controllerId, std::uint32_t offset,
                              long long newest)
{
    const std::string key = server + "/" + std::to_string(controllerId);
    // The lock covers both the store and the lookup, since concurrent requests may use the same
    // map.
    std::lock_guard<std::mutex> lock(m_lock);
    if (offset == 0) {
        m_kept[key] = newest;
        return newest;
    }
    auto kept = m_kept.find(key);
    // With nothing kept yet the newest number is returned but not stored; only a read at offset 0
    // sets an anchor.
    return kept == m_kept.end() ? newest : kept->second;
}

LogPage planLogPage(PageAnchors& anchors, const std::string& server, std::uint32_t controllerId, long long newest,
                    long long floor, const Paging& paging, long long page, long long most)
{
    LogPage plan;
    plan.anchor = anchors.anchor(server, controllerId, paging.offset, newest);
    plan.floor = floor;
    // Offset 0 asks for the newest events, not for sequence number 0, and a limit of 0 then means
    // the default page size.
    if (paging.offset == 0) {
        plan.count = paging.limit != 0 ? paging.limit : page;
        // The range includes the anchor itself, hence the 1: anchor 500 and count 100 start at
        // 401. With anchor 50 and floor 1 the start would be -49, so the page becomes 1 to 50.
        plan.start = plan.anchor + 1 - plan.count;
        if (plan.start <= floor) {
            plan.start = floor;
            plan.count = plan.anchor + 1 - floor;
        }
    } else {
        plan.start = paging.offset;
        plan.count = paging.limit;
        if (plan.start <= floor) {
            // The end of the requested range stays put while its start moves up to the floor:
            // offset 5, limit 10 and floor 8 leave 7 events, 8 to 14. The cast comes first because
            // the sum of two 32-bit values could wrap.
            plan.count = static_cast<long long>(paging.offset) + paging.limit - floor;
            plan.start = floor;
        }
    }
    // Past the newest event there is nothing to read: asking the log for
    // it would only fail once for every number of the page.
    plan.newest = newest;
    // The smallest bound wins: start 496, limit 10 and newest 500 leave 5 events. The outer
    // maximum turns a negative count into 0, as when the range lies wholly below the floor or
    // starts after the newest event.
    plan.count = std::max(0LL, std::min({plan.count, most, newest + 1 - plan.start}));
    return plan;
}

void answerLogPage(http::HTTPCommand& command, const json::Array& values, const LogPage& plan, long long readTo,
                   long long page, const PrevPage& prev, bool download, const std::string& base, json::Object& response)
{
    answers::success(response);
    response["count"] = static_cast<double>(values.Size());
    response["values"] = values;
    std::string links = currentLink(command.getURI());
    if (plan.anchor < readTo + page + 1) links += "," + link(base, plan.start + page, page, "next");
    // A page starting at the floor has no older events before it, so the caller's prev values are
    // ignored there.
    if (plan.start > plan.floor) links += "," + link(base, prev.offset, prev.limit, "prev");
    links += "," + link(base, plan.floor, page, "first");
    // The newest page as the log holds it now: one that starts at the
    // oldest event when the log holds less than a page.
    links += "," + link(base, std::max(plan.floor, plan.newest + 1 - page), page, "last");
    if (!download) command.setResponseHeader("Link", links);
}

void dropDecoderMembers(json::Object& properties)
{
    auto typeId = properties.Find("typeId");
    // The order of these tests matters: the iterator must be valid before its element is looked
    // at, and the element a number before its value is read. Without a numeric typeId the
    // properties stay as they are; 20000 itself is still trimmed.
    if (typeId == properties.End() || !typeId->element.is<json::Number>() ||
        static_cast<const json::Number&>(typeId->element).Value() > 20000)
        return;
    // The members to keep are copied into a new object, so nothing is removed from properties
    // while it is being iterated.
    json::Object kept;
    for (const auto& m : properties)
        if (m.name != "argType" && m.name != "slotNumber" && m.name != "EPD") kept[m.name] = m.element;
    properties = kept;
}

http::HTTPCommand::HTTPStatus_ answerReport(BasePlugin& plugin, const json::Array& newestFirst, const std::string& name,
                                            const std::string& server, const std::string& controllerUri,
                                            json::Object& response)
{
    json::Object report;
    // Without events the report is an empty object that has no "events" member at all.
    if (!newestFirst.Empty()) {
        json::Array entries;
        for (const auto& event : newestFirst) {
            // An event that is no object, or has no properties object, leaves this empty and still
            // gets an entry, so entries and events match one to one.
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
    // The plugin must already hold its command, as the pointer is dereferenced at once.
    http::HTTPCommand& command = *plugin.getHTTPCommand();
    downloads::ReportAnswer offered(server, name, command.getRequestURI(), controllerUri);
    offered.member = "eventhistory";
    offered.selfType = "EVENT-HISTORY";
    // A report that could not be written is a failure: an address that
    // leads to nothing would tell the client the report exists.
    if (!downloads::offerReport(command, offered, content, response)) {
        utils::formatted_log_t(ERROR, "EventHistory:report not written:%1%") % name;
        return answers::failure(response);
    }
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

json::Array newestFirst(const json::Object& page, bool fromFile)
{
    json::Array ordered;
    auto values = page.Find("values");
    // A page without a values array gives an empty list, which answerReport accepts.
    if (values == page.End() || !values->element.is<json::Array>()) return ordered;
    const json::Array& events = values->element;
    if (fromFile) return events;
    // The index is unsigned, so the loop counts from the size down to 1 and reads i - 1; a test
    // for i >= 0 would never end.
    for (std::size_t i = events.Size(); i > 0; --i) ordered.Insert(events[i - 1]);
    return ordered;
}

http::HTTPCommand::HTTPStatus_ reportDescriptor(const std::string& requestUri, json::Object& response)
{
    const std::string operation = "/event/operations/REPORT";
    const std::size_t at = requestUri.find(operation);
    // The part before the operation path is taken as the parent address; a URI that does not
    // contain that path is used whole.
    OperationDescriptor report{requestUri, at == std::string::npos ? requestUri : requestUri.substr(0, at), "EVENT",
                               "REPORT"};
    report.actions = {{"DOWNLOAD", true}};
    answers::success(response);
    response["value"] = report.value();
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace eventhistory
}  // namespace plugins
