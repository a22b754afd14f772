#pragma once
// What the handler families of the older virtual-drive operations share:
// the drive a request names with the records read for it, the element an
// operation runs on, the action of a request body, the progress object of
// a background operation, and the bits of the drive's records that the
// descriptors decide by.

#include <cstdint>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RouteActions.h"
#include "libwebplugins/storage/VirtualDriveFrame.h"

namespace plugins {
namespace vdops {

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
// The element a refusal for the drive's state names.
const char* const STATE_OF = "logicalDrive";

// Bits of the progress record's running and paused maps.
namespace running {
const unsigned CC = 0x01, BGI = 0x02, FGI = 0x04, RECON = 0x08, ERASE = 0x10;
}

// One request on one virtual drive, inside the frame: its ids, and the
// records read for it so far.
class DriveOperation {
public:
    explicit DriveOperation(VirtualDriveFrame& frame) : m_access(frame.access()), m_target(frame.targetId()) {}

    ControllerAccess& access() { return m_access; }
    std::uint8_t target() const { return m_target; }
    json::Object& response() { return m_access.response(); }

    // Slots 112 and 2; false with the failure answered (answer() is the
    // status to return).
    bool readInfo(const char* logText);
    bool readController(const char* logText);
    Status answer() const { return m_answer; }
    const _QX_LD_INFO& info() const { return m_info; }

    std::uint16_t sequence() const;
    unsigned active() const;
    unsigned paused() const;
    // An allowed-operations bit of the drive's record.
    bool mayDo(const records::Field& bit) const { return field(bit) != 0; }
    std::uint64_t field(const records::Field& f) const;
    // A field of the controller's record (after readController).
    std::uint64_t controllerField(const records::Field& f) const;
    // The controller's choice of remaining-time estimate.
    unsigned pointInTime() const;

    // The device id of the one physical drive behind an enhanced
    // physical drive, 0xFFFF when there is none.
    std::uint16_t enhancedDriveId();
    // The kind text of slot 1; false when it cannot be read.
    bool kind(std::string& text) const;
    bool softwareRaid() const;
    // Whether the request may go on to a RAID controller's command: false,
    // with 73729 answered (500), when the kind was read and is another.
    bool onRaidController();

    // Slot status of a command: 0 goes on, any other is answered (the
    // return is then the status to answer with).
    bool sent(int status, const char* logText);

private:
    ControllerAccess& m_access;
    std::uint8_t m_target;
    _QX_LD_INFO m_info{};
    _QX_CTRL_INFO m_controller{};
    Status m_answer = SERVER_ERROR;
};

// The element an operation runs on: the request's address cut where
// "/operations/<operation>" begins (the whole address when it is not
// there).
std::string uponUri(const std::string& requestUri, const char* operation);
// A descriptor of the drive's operation, "upon" its virtual drive.
OperationDescriptor descriptorOf(DriveOperation& op, const char* operation);
// The same, "upon" the physical drive of an enhanced physical drive where
// one is behind it and the address names the virtual drive.
OperationDescriptor enhancedDescriptorOf(DriveOperation& op, const char* operation);

// The descriptor as a GET answers it.
Status answerDescriptor(json::Object& response, const json::Object& value);

using routeactions::actionOf;
// "parameters" of a request body, read strictly once present; an empty
// object when absent.
json::Object parametersOf(const json::Object& request);
// A member of "parameters" as a boolean; false when absent or of another
// type.
bool flagOf(const json::Object& parameters, const char* name);

// An older virtual drive's DELETE as its record allows it now: where its
// allowed operations let it be deleted and no erase runs on it. The
// descriptor, its POST and the legacy route decide by it alike.
rules::Actions deletionRule(const _QX_LD_INFO& info);

// The progress objects of a background operation, from the pair the
// operation keeps in the drive's progress record; empty when there is
// nothing to show.
json::Object checkProgress(const _QX_LD_INFO& info, unsigned pointInTime);
json::Object initialisationProgress(const _QX_LD_INFO& info, unsigned pointInTime, bool background);
json::Object reconstructionProgress(const _QX_LD_INFO& info, unsigned pointInTime);

}  // namespace vdops
}  // namespace plugins
