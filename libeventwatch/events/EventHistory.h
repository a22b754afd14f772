#pragma once
// What the event history routes of both generations share: where a
// controller's history is kept, the paging query and its links, the
// controller's entry in the server's SAS-address list, and the event
// report file.

#include <cstdint>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"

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

// The controller's entry of GET .../sasAddresses: false when the list does
// not answer or does not hold the controller.
bool findController(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId,
                    std::string& kind, std::string& sasAddress);

// The report of a controller's events, newest first ("events" of
// {"eventId", "sequenceNumber", "time", "description", "locale"}), written
// to the report folder under name and offered for download; the answer of
// the report POST. controllerUri is the "controllers" link.
http::HTTPCommand::HTTPStatus_ answerReport(BasePlugin& plugin, const json::Array& newestFirst,
                                            const std::string& name, const std::string& server,
                                            const std::string& controllerUri, json::Object& response);

// The descriptor of the report operation.
http::HTTPCommand::HTTPStatus_ reportDescriptor(const std::string& requestUri, json::Object& response);

// The 20000-and-below events carry no decoder members.
void dropDecoderMembers(json::Object& properties);

}  // namespace eventhistory
}  // namespace plugins
