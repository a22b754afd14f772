#pragma once
// What the event history routes of both generations share: where a
// controller's history is kept, the paging query, the pages with their
// links, the controller's entry in the server's SAS-address list, and the
// event report file.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "libeventwatch/events/EventsFile.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

namespace plugins {
namespace eventhistory {

// Whether the history file (rather than the controller's own log) holds a
// controller's history, by "monitor_log_level" and the controller's kind.
bool historyFileKept(const std::string& controllerKind);

// The "offset" and "limit" of a paged request.
struct Paging {
    enum Outcome { ABSENT, READ, NOT_DIGITS };
    Outcome outcome = ABSENT;
    std::uint32_t offset = 0;
    std::uint32_t limit = 0;
};
// Both present and each all digits within 32 bits: READ; either absent:
// ABSENT (both 0); anything else: NOT_DIGITS.
Paging readPaging(const http::HTTPCommand& command);

// One entry of a "Link" header; a negative offset is written 0.
std::string link(const std::string& base, long long offset, long long pageSize, const char* relation);
std::string currentLink(const std::string& requestUri);

// A page of the history file: "count", "values" and the success entry, and
// unless for a download the Link header over base (the history route's
// address). A failed read of the file answers its 500.
http::HTTPCommand::HTTPStatus_ answerFilePage(http::HTTPCommand& command, EventsFile& history,
                                              const std::string& sasAddress, const Paging& paging, bool download,
                                              const std::string& base, json::Object& response);

// The newest sequence number of each controller's log as its first page
// (offset 0) found it: whether a later page of that controller offers
// "next" is counted from there, so that events logged meanwhile do not
// shift it. Kept per controller, so that no controller's reads move
// another's; one set per generation.
class PageAnchors {
public:
    // The anchor of the controller's pages: newest, kept as the new anchor,
    // for offset 0; otherwise the kept one (newest while none is kept).
    long long anchor(const std::string& server, std::uint32_t controllerId, std::uint32_t offset, long long newest);

private:
    std::mutex m_lock;
    std::map<std::string, long long> m_kept;
};

// Where a page of a controller's own log starts and how many events it
// reads at the most. floor is the oldest sequence number the log still
// holds: no page starts below it; newest the newest it held as the request
// read it: no page reads past it.
struct LogPage {
    long long anchor = 0;
    long long floor = 0;
    long long newest = 0;
    long long start = 0;
    long long count = 0;
};
// The page asked for by paging, of page events by default, and never more
// than most. A page that starts past the newest event reads none.
LogPage planLogPage(PageAnchors& anchors, const std::string& server, std::uint32_t controllerId, long long newest,
                    long long floor, const Paging& paging, long long page, long long most);

// The "prev" link of a page: its offset and limit.
struct PrevPage {
    long long offset = 0;
    long long limit = 0;
};

// The answer of a page read from a controller's own log: the success entry,
// "count" and "values", and unless for a download the Link header over
// base. readTo is the sequence number after the last one read; prev the
// "prev" link, given when the page does not start at the floor: it ends
// before the page starts. "first" is the oldest page the log holds and
// "last" its newest, both of page events.
void answerLogPage(http::HTTPCommand& command, const json::Array& values, const LogPage& plan, long long readTo,
                   long long page, const PrevPage& prev, bool download, const std::string& base,
                   json::Object& response);

// The report of a controller's events, newest first ("events" of
// {"eventId", "sequenceNumber", "time", "description", "locale"}), written
// to the report folder under name and offered for download; the answer of
// the report POST. controllerUri is the "controllers" link. A
// report that cannot be written answers 500, with no address.
http::HTTPCommand::HTTPStatus_ answerReport(BasePlugin& plugin, const json::Array& newestFirst, const std::string& name,
                                            const std::string& server, const std::string& controllerUri,
                                            json::Object& response);

// The "values" of a page read for a report, newest first: the history
// file gives them so, a controller's own log read for a download oldest
// first.
json::Array newestFirst(const json::Object& page, bool fromFile);

// The descriptor of the report operation.
http::HTTPCommand::HTTPStatus_ reportDescriptor(const std::string& requestUri, json::Object& response);

// The 20000-and-below events carry no decoder members.
void dropDecoderMembers(json::Object& properties);

}  // namespace eventhistory
}  // namespace plugins
