#pragma once
// The frame every operation of a Gen8 physical drive is built on: the ids
// of the path, the parameter block, the standard readings of the
// controller and the drive (each record copied out of the command layer's
// cache as soon as it is returned, since the next call reuses the result
// slots), the drive's reference for the writing commands, the drive-group
// scan, the descriptor and the report of a failed command.
//
//   gen8::DriveOperation op(*this, params, response, "getPDClearOp");
//   if (!op.open()) return op.refusal();
//   if (!op.readAllowed() || !op.readProgress()) return op.failure();
//   OperationDescriptor d = gen8::driveDescriptor(op, "CLEAR", {"START", "STOP"});

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include <cstdint>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {
namespace gen8 {

typedef PhysicalDiskGen8Plugin::Status Status;
typedef std::vector<unsigned char> Copy;

// Where the drive information slot leaves its records.
enum DriveResult { PD_STATIC = 0, PD_DDF = 1, PD_DYNAMIC = 2, PD_STATIC_VALID = 5, PD_DYNAMIC_VALID = 6 };

// A record of the cache copied while it is known to be current: zeros
// where the slot returned nothing.
Copy copyOf(const void* record, std::size_t size);

// 69637 "Operation is either not allowed or not supported", 400 unless the
// operation answers its refusals otherwise.
Status operationNotAllowed(json::Object& response, Status http = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

class DriveOperation {
public:
    DriveOperation(PhysicalDiskGen8Plugin& plugin, const RestParams& params, json::Object& response,
                   const char* shortName);

    // The server id (400), the command table (500) and the two ids, each
    // all digits and in range (404); the table before the server id where
    // the operation has always looked at it first.
    enum Order { SERVER_FIRST, TABLE_FIRST };
    bool open(Order order = SERVER_FIRST, Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    Status refusal() const { return m_refusal != http::HTTPCommand::HTTP_SUCCESS_OK ? m_refusal : m_access.refusal(); }

    _COMMAND_HELPER_8_PARAMETERS& block() { return m_access.parameters(); }
    _COMMAND_HELPER_INFO_8& table() { return m_access.table(); }
    // The controller access, for the readers that report through it (gen8::DriveFit).
    ControllerAccess8& access() { return m_access; }
    std::uint32_t driveId() const { return m_driveId; }
    json::Object& response() { return m_response; }
    const std::string& serverId() const { return m_access.serverId(); }
    const std::string& controllerText() const { return m_access.controllerText(); }
    const PhysicalDiskGen8Plugin& plugin() const { return m_plugin; }

    // The readings; each answers false with the failure report written.
    bool readController();
    bool readControllerProperties();
    // Informational results 1 count as success.
    bool readDrive();
    bool readAllowed();
    // The drive's entry of the progress list; zeros when it has none.
    bool readProgress();
    // The logical units of the drive; a failed SCSI command the firmware
    // asks to retry (8) is tried twice more. units then holds their
    // number where the firmware marks it valid (else 0), firstUnitState
    // the first unit's state.
    bool readUnits(const char* retryLog);
    // The erase method list as it was returned; empty when the reading
    // failed and the caller reports that itself.
    int readEraseMethods();

    bool supportsEraseFamily() const;
    // After readDrive: whether the drive holds a foreign configuration,
    // which only its import or its clear may change.
    bool foreign() const;
    // The refusal of a change of such a drive (a state, a reprovision, an
    // erase, a sanitize, a clear): 69637, 400, naming the drive and why;
    // nothing is sent.
    Status foreignRefusal();
    // The drive's facts as the kit's drive rule reads them (gen8::DriveFit:
    // its records, what writes it, the host function whose map holds it),
    // read once for the operation; false with the failure written.
    bool readFacts();
    const drivefit::Drive& facts() const { return m_facts; }
    // After readFacts: whether a host function's map holds the drive. The
    // host behind that function uses it, so nothing erases it (an erase,
    // a sanitize, a clear) until a REMOVE through the function frees it.
    bool mapped() const { return m_facts.mappedTo != drivefit::NO_FUNCTION; }
    // The same for a start: true with its refusal naming the drive and the
    // function (or the failed read's failure) answered into `answer`,
    // before anything is sent.
    bool refusesMapped(Status& answer);
    // Whether a running operation writes the drive, by the kit's rule
    // (gen8::DriveFit: its progress, and the expansion of its array, which
    // the drive's own progress does not show): an erase, a sanitize or a
    // clear starts on no drive one writes. False with the failure written.
    bool readBusy(bool& busy);
    // The same for a start the firmware's bits allow: true with its
    // refusal naming the drive (or the failed read's failure) answered
    // into `answer`, before anything is sent.
    bool refusesBusy(Status& answer);
    // Whether the drive may hold the host's system, by the kit's one
    // drive-level test: a drive the host sees, as the drive rule reads it
    // (a host state, or a host function's map that holds it), is asked; a
    // test that fails, or facts that cannot be read, count as a system.
    // The descriptor's "isDestructive" and its POST's refusal both come
    // from here.
    bool holdsSystem();
    bool controllerFlag(const records::Field& bit) const { return records::get(controller.data(), bit) != 0; }
    bool allows(const records::Field& bit) const { return records::get(allowedOps.data(), bit) != 0; }
    std::uint8_t runningOperation() const;
    bool suspended() const;

    // The drive's reference from its static information; false when the
    // firmware marks either half of it as not filled in.
    bool staticReference(std::uint32_t& reference) const;
    // The same from the dynamic information (the reference, its first field).
    bool dynamicReference(std::uint32_t& reference) const;

    // The ids a drive-set query names, lowest first: slot 140 (the arrays
    // a drive could protect) or 141 (the drives a query over an array
    // names), for the id the block carries; the bitmap released. False
    // with the failure written when a slot fails.
    enum IdQuery { PROTECTED_ARRAYS, PROTECTED_LIST };
    bool queryIds(IdQuery query, std::uint8_t kind, std::uint32_t id, std::vector<std::uint32_t>& ids);

    // The drive-group scan of the controller ("driveGroup" of its answer,
    // empty when it has none), run in-process; its status is not looked at.
    json::Array driveGroups();

    // The report of a slot that returned status: the log line names the
    // operation, the slot, the controller, the drive and the status.
    bool failed(int status, const char* slot);
    Status failure() const { return m_failure; }
    // The writing command's outcome: the success answer, or its report.
    Status sent(int status, const char* slot);

    void debug(const char* field, long long value) const;

    // The descriptor's links: the request's own URI and the drive's.
    std::string selfUri() const { return m_access.requestUri(); }
    std::string driveUri() const;
    // The query value of the request ("" when absent).
    std::string query(const char* key) const;

    Copy controller, staticInfo, staticValid, ddf, dynamic, dynamicValid, allowedOps, progress;
    std::vector<Copy> eraseMethods;
    std::uint32_t units = 0;
    std::uint16_t firstUnitState = 0;
    // The copyback partner of the first unit where the firmware marks it valid.
    bool hasCopybackPartner = false;
    std::uint16_t copybackPartner = 0;

private:
    PhysicalDiskGen8Plugin& m_plugin;
    ControllerAccess8 m_access;
    const RestParams& m_params;
    json::Object& m_response;
    const char* m_name;
    std::uint32_t m_driveId = 0;
    bool m_factsRead = false;
    drivefit::Drive m_facts;
    Status m_refusal = http::HTTPCommand::HTTP_SUCCESS_OK;
    Status m_failure = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
};

// A drive operation's descriptor: its actions, none allowed yet, its
// "parameters" before "properties", "isSuspended" and no state until the
// operation gives one.
OperationDescriptor driveDescriptor(const DriveOperation& op, const char* type, std::initializer_list<const char*> actions);
void allow(OperationDescriptor& d, std::initializer_list<bool> allowed);
// The success answer with the descriptor as "value", its properties in
// the order given (the erase family's when none is).
Status describe(DriveOperation& op, const OperationDescriptor& d, std::initializer_list<const char*> order = {});
// The running operation's progress into the descriptor.
void runningProgress(const DriveOperation& op, OperationDescriptor& d);

// The property order of the background operations of a drive (rebuild,
// clear, copyback): the state before the availability of progress.
#define ZALTRA_GEN8_BACKGROUND_ORDER                                                                                  \
    {                                                                                                                 \
        "type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired", "isSuspended", \
            "progress"                                                                                                \
    }

// Whether a request body gives the member at all; its value is read with
// the answer readers (another JSON type reads as false, 0 or "").
bool given(const json::Object& o, const char* name);
// Read strictly: a missing member or another JSON type throws.
std::string strictText(const json::Object& o, const char* name);
json::Array booleans(const std::vector<bool>& values);

}  // namespace gen8
}  // namespace plugins
