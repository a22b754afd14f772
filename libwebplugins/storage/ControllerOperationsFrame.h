#pragma once
// What every handler of an older controller's operations shares, whichever
// handler group of the plugin holds it: the order in which a write and a
// descriptor open the controller, the action check of a POST, the
// controller's kind, and the answer that announces a file for download.
//
//   ControllerAccess access(*this, params, response);
//   Status refusal;
//   if (!operations::openForWrite(access, refusal)) return refusal;
//   std::string action;
//   if (!operations::readAction(access, request, {"DOWNLOAD"}, action, refusal)) return refusal;

#include <cstdint>
#include <initializer_list>
#include <string>

#include "libwebplugins/kit/ControllerAccess.h"

namespace plugins {
namespace operations {

typedef http::HTTPCommand::HTTPStatus_ Status;

// The table is looked for before the controller id is read, and the
// controller need not be listed: a command to an unknown controller
// answers with its own status.
OpenSteps operationSteps();

// A write: full access before anything else (403 5059, also for a route
// the framework lets pass at every level), then the frame.
bool openForWrite(ControllerAccess& access, Status& refusal);
// An operation's descriptor: the server id (400), the controller id's
// digits (404), then the command table (5054); no access check.
bool openForDescriptor(ControllerAccess& access, Status& refusal);

// The controller's kind ("QX", "IT", "IR2", "IR3", "SWR"), false when the
// command layer cannot tell it.
bool getControllerTypeStr(ControllerAccess& access, std::string& kind);

// The controller's information record (zero-filled first); a failed read
// gives the command-failure answer with logText, in refusal.
bool readControllerInfo(ControllerAccess& access, _QX_CTRL_INFO& info, const char* logText, Status& refusal);

// The controller's logical-drive list (zero-filled first), its entry count
// (never more than the list holds) and the target id of an entry; one
// drive's information record (zero-filled first).
int readLdList(ControllerAccess& access, _QX_LD_LIST& list);
std::uint32_t ldCount(const _QX_LD_LIST& list);
std::uint8_t ldTargetId(const _QX_LD_LIST& list, std::uint32_t i);
int readLdInfo(ControllerAccess& access, std::uint8_t targetId, _QX_LD_INFO& info);

// The request's "action" when it is a text among offered (compared
// exactly); otherwise in refusal 400 {69633} naming the member for a body
// without an action text, 400 5002 for another action.
bool readAction(ControllerAccess& access, const json::Object& request, std::initializer_list<const char*> offered,
                std::string& action, Status& refusal);

// The URI up to the first occurrence of the route's own tail (the whole
// URI when the tail does not occur, as with another letter case).
std::string withoutTail(const std::string& uri, const char* tail);

// A file of the report folder announced for download: "value" →
// "properties" → "location" and the "Location" header give the one
// address the download route serves for the offer's run (see
// ReportDownloads.h).
void announceDownload(ControllerAccess& access, const std::string& name, const std::string& run);

// {"value": the size in the largest unit that keeps it below 1024, "unit"}.
json::Object sizeMember(unsigned long long bytes);

// The frame of the routes that refuse a controller id that is no number as
// an invalid id, not as a controller that is not there.
bool openRefusingBadIdsAsInvalid(ControllerAccess& access, Status& refusal);

// The answer for a parameter the route does not take.
Status invalidParameter(ControllerAccess& access, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

// The controller record, which most handlers read first to learn what the
// controller supports.
int readController(ControllerAccess& access, _QX_CTRL_INFO& info);

// Whether the controller is a software-RAID one.
bool isSWRController(ControllerAccess& access);

}  // namespace operations
}  // namespace plugins
