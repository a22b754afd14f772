#pragma once
// What the handler groups of the Gen8 virtual-drive operations share: the
// request on one drive with the records it read so far, and the pieces of
// their descriptors and answers.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RouteActions.h"

namespace plugins {
namespace vdops8 {

using namespace records;
using gen8::ControllerAccess8;
namespace ops = qx8_ld_allowed_ops;
namespace lop = qx8_ld_operation;
typedef VirtualDriveOperationsGen8Plugin::Status Status;
typedef VirtualDriveOperationsGen8Plugin Plugin;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
// An action the drive does not allow now: the request is understood but not performed.
const Status UNPROCESSABLE = static_cast<Status>(422);
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const long long REBOOT_NEEDED = 2;         // the error code of a change the controller takes after a reboot

// One request on one drive: the ids of the path, the command table and the
// records read so far (the cache's, valid for the request).
struct DriveRequest {
    ControllerAccess8 access;
    std::uint32_t vdId = 0;
    const void* controller = nullptr;
    const void* allowed = nullptr;
    const void* progress = nullptr;
    // The progress list as far as its buffer holds whole entries.
    records::ListView progressList;
    const void* info = nullptr;
    bool foreign = false;  // the path asked for the foreign configuration's drive

    DriveRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response)
        : access(plugin, params, response)
    {
    }

    bool open()
    {
        if (!access.openServer() || !access.readControllerId() ||
            !access.readElementId("{virtualdrive_id}", idwidth::GEN8_TARGET, vdId))
            return false;
        access.names(NamedElement::VIRTUAL_DRIVE, vdId);
        access.parameters().secondId = vdId;
        // A foreign drive has no operation until it is imported, and the
        // native drive of its number is not the one its link names.
        foreign = foreignAsked(access.plugin().getHTTPCommand());
        if (foreign) return access.refuseAnswered(answers::elementNotFound(access.response(), "Logical Drive"));
        return true;
    }
    _COMMAND_HELPER_INFO_8& table() { return access.table(); }
    _COMMAND_HELPER_8_PARAMETERS& block() { return access.parameters(); }

    // Each read keeps its first result; false with the failure answered.
    typedef int (*Read)(_COMMAND_HELPER_8_PARAMETERS*);
    bool read(Read slot, const void*& kept, const char* logText, Status& answer)
    {
        const int status = slot == nullptr ? 1 : slot(&block());
        kept = block().results[0];
        if (status == 0 && kept != nullptr) return true;
        // A drive the controller does not list (a foreign one reads as
        // well) is not found rather than a failed read.
        if (!access.listsLogicalDrive(std::uint16_t(vdId))) {
            answer = access.refusal();
            return false;
        }
        answer = access.commandFailed(status == 0 ? 1 : status, logText);
        return false;
    }
    bool readController(Status& s)
    {
        return read(table().getGen8ControllerInfo, controller, "VDOpsG8Plg:getGen8ControllerInfo:nRetValue:%1%", s);
    }
    // The record whose reference the operations send must be the drive's own.
    bool readAllowed(Status& s)
    {
        if (!read(table().getGen8LogicalDriveAllowedOps, allowed, "VDOpsG8Plg:LD AllowedOps failed:%1%", s)) return false;
        if (gen8::referenceNames(ldRef(), vdId)) return true;
        s = access.commandFailed(1, "VDOpsG8Plg:LD AllowedOps of another drive:%1%");
        return false;
    }
    // A progress list whose entries are shorter than the entry record, or
    // that counts more than its buffer holds, is answered as a failed read.
    bool readProgress(Status& s)
    {
        if (!read(table().getGen8LogicalDriveProgress, progress, "VDOpsG8Plg:LD Progress Get failed:%1%", s))
            return false;
        progressList = progressView(progress);
        if (progressList.sound()) return true;
        s = access.commandFailed(1, "VDOpsG8Plg:LD Progress list past its buffer:%1%");
        return false;
    }
    // The view a progress list is read through: entries of the whole
    // record behind the list's header.
    static records::ListView progressView(const void* list)
    {
        return records::gen8List(list, vx8_ld_progress::SIZE - vx8_array_header::SIZE);
    }
    // Opens the drive and reads the records named, in the order named (the
    // order decides which failure answers when several would).
    typedef bool (DriveRequest::*Reader)(Status&);
    bool begin(std::initializer_list<Reader> reads, Status& answer)
    {
        if (!open()) {
            answer = access.refusal();
            return false;
        }
        for (Reader next : reads)
            if (!(this->*next)(answer)) return false;
        return true;
    }

    bool bit(const Field& f) const { return allowed != nullptr && get(allowed, f) != 0; }
    bool suspendSupported() const
    {
        return controller != nullptr && get(controller, qx8_ctrl_static_info::supportSuspendResumeBGops) != 0;
    }
    std::uint32_t ldRef() const { return std::uint32_t(get(allowed, ops::ldRef)); }
    // The operation of the first progress entry; none when the list has no
    // entry. (The entry's fields are placed from the list's start.)
    std::uint8_t running() const
    {
        return hasEntries() ? std::uint8_t(get(progressList.data(), vx8_ld_progress::operation)) : 0;
    }
    bool suspended() const { return running() != 0 && get(progressList.data(), vx8_ld_progress::suspended) != 0; }
    bool hasEntries() const { return progressList.size() != 0; }
};

const DriveRequest::Reader CONTROLLER = &DriveRequest::readController;
const DriveRequest::Reader ALLOWED = &DriveRequest::readAllowed;
const DriveRequest::Reader PROGRESS = &DriveRequest::readProgress;

// A request's work once its drive is open and the records named are read;
// anything thrown on the way is answered as the kit answers it.
template <typename Work>
Status onDrive(const BasePlugin& plugin, const RestParams& params, json::Object& response,
               std::initializer_list<DriveRequest::Reader> reads, Work work)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveRequest r(plugin, params, response);
        Status failed = OK;
        if (!r.begin(reads, failed)) return failed;
        return work(r);
    });
}

// A virtual drive's descriptor of operation `type`: upon the drive whose
// operations the request names.
OperationDescriptor driveDescriptor(const DriveRequest& r, const char* type);
// "progress" of a descriptor, where operation `code` runs and shows how far
// it got; false where it does not.
bool writeProgress(OperationDescriptor& d, const DriveRequest& r, std::uint8_t code);
// The progress members of a descriptor: "isProgressAvailable" and "state",
// then "progress" while the operation runs and shows how far it got.
void writeRunning(OperationDescriptor& d, const DriveRequest& r, std::uint8_t code, bool pausable);
Status answerValue(json::Object& response, const json::Object& value);
// The action word of a request: one of its route's words, which the route
// table checked before the handler ran.
using routeactions::actionOf;
Status unknownAction(json::Object& response, const std::string& action);
Status notAllowed(json::Object& response, const char* logText);
// The descriptor as "value", its properties in the order its clients read them.
Status answerDescriptor(json::Object& response, const OperationDescriptor& d,
                        std::initializer_list<const char*> propertyOrder);

}  // namespace vdops8
}  // namespace plugins
