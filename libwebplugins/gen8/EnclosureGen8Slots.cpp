// The slots of a Gen8 enclosure that hold an NVMe device which failed its
// initialisation, and the start and stop of that device's recovery.

#include "libwebplugins/gen8/EnclosureGen8Plugin.h"

#include <algorithm>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8;

namespace {

using namespace records;
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

const std::uint8_t UNUSABLE_DRIVES_QUERY = 17;
const int NO_DRIVE_LISTED = 134;
const char* const NOT_ALLOWED = "Operation is either not allowed or not supported";

bool setAndValid(const void* record, const void* valid, const Field& field)
{
    return record != nullptr && valid != nullptr && get(record, field) != 0 && get(valid, field) != 0;
}

// A drive that failed its initialisation, in a slot of the enclosure: what
// its recovery needs of the drive information, kept past the next read.
struct FailedDevice {
    std::uint32_t deviceId = 0;
    std::uint16_t slot = 0;
    std::vector<unsigned char> dynamic, dynamicValid;
};

// The controller lists the drives it cannot use; those whose dynamic
// information carries the failed-device flag, whose first valid path runs
// through the enclosure and whose slot number is valid (and, when `slot`
// is given, is that slot) are the slots that need recovery. The first
// one only when `first`. A failed read is returned with the log text of
// its call.
int failedDevices(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t enclosureId,
                  const std::uint32_t* slot, bool first, std::vector<FailedDevice>& found, const char*& failedCall)
{
    block.results[0] = nullptr;
    int status = table.getGen8PhysicalDrivesList(&block, UNUSABLE_DRIVES_QUERY, qx8_pd_dynamic_info::STATE_UNUSABLE);
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    if (status == NO_DRIVE_LISTED) {
        table.freeGen8HelperMem(bitmap);
        bitmap = nullptr;
        status = 0;
    }
    if (status != 0) {
        failedCall = "EnclGen8Pl::getGen8Slots::getGen8PhysicalDrivesList failed:nRetValue:%1%";
        table.freeGen8HelperMem(bitmap);
        return status;
    }
    const std::vector<std::uint32_t> ids = persistentIds(table, bitmap, HANDED_OUT, &status);
    table.freeGen8HelperMem(bitmap);
    if (status != 0) {
        failedCall = "EnclGen8Pl::getGen8Slots::getPersistentIdsList failed:nRetValue:%1%";
        return status;
    }
    for (std::uint32_t id : ids) {
        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        if (status > 1) {
            utils::formatted_log_t(ERROR, "EnclGen8Pl::getGen8Slots::getGen8PDInfo failed:nCtrlId:%1%, nPId:%2%") %
                block.controllerId % id;
            failedCall = "EnclGen8Pl::getGen8Slots::getGen8PDInfo failed:nRetValue:%1%";
            return status;
        }
        const void* information = block.results[0];
        const void* dynamic = block.results[2];
        const void* dynamicValid = block.results[6];
        if (!setAndValid(dynamic, dynamicValid, qx8_pd_dynamic_info::initFail)) continue;
        if (primaryEnclosurePath(block.results[4]) != enclosureId) continue;
        if (information == nullptr) continue;
        const std::uint16_t number = std::uint16_t(get(information, qx8_pd_static_info::slot));
        if (slot != nullptr && number != *slot) continue;
        if (block.results[5] == nullptr || get(block.results[5], qx8_pd_static_info::slotPopulated) == 0) continue;
        FailedDevice device;
        device.deviceId = id;
        device.slot = number;
        const unsigned char* d = static_cast<const unsigned char*>(dynamic);
        const unsigned char* v = static_cast<const unsigned char*>(dynamicValid);
        device.dynamic.assign(d, d + qx8_pd_dynamic_info::SIZE);
        device.dynamicValid.assign(v, v + qx8_pd_dynamic_info::SIZE);
        found.push_back(device);
        if (first) break;
    }
    return 0;
}

json::Object slotElement(const std::string& uri, const FailedDevice& device)
{
    json::Object element;
    element["self"] = elementLink(uri, "SLOT");
    json::Object properties;
    const std::string shown = std::to_string(device.slot & 0xFF);
    properties["displayId"] = shown;
    properties["slotID"] = shown;
    properties["state"] = json::UnknownElement(json::Null());
    properties["isConnected"] = json::Boolean(true);
    element["properties"] = properties;
    json::Object links;
    links["operations"] = uri + "/operation";
    element["uri"] = links;
    return element;
}

// What recovery of the slot's drive reads: the drive, and the recovery
// bits of its allowed operations.
struct RecoveryState {
    bool supported = false;
    bool listed = false;
    FailedDevice device;
    bool startAllowed = false, stopAllowed = false;
};

// The slots that hold a failed NVMe device. A controller that cannot
// recover such devices shows none.
Status slots(const BasePlugin& plugin, const RestParams& params, json::Object& response, bool one)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(plugin, params, response);
        std::uint32_t enclosureId = 0, slot = 0;
        if (!access.open("{enclosure_id}", idwidth::GEN8_ENCLOSURE, enclosureId)) return access.refusal();
        const auto id = std::uint16_t(enclosureId);
        if (one ? !access.openEnclosureSlot(id, "{slot_id}", slot) : !access.listsEnclosure(id))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("EnclGen8Pl::getGen8Slots::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        std::vector<FailedDevice> found;
        if (block.results[0] != nullptr && get(block.results[0], qx8_ctrl_static_info::supportNVMeRecover) != 0) {
            const char* failedCall = "";
            const int status = failedDevices(table, block, enclosureId, one ? &slot : nullptr, one, found, failedCall);
            if (status != 0) return access.commandFailed(status, failedCall);
        }
        answers::success(response);
        const std::string uri = access.requestUri();
        if (one) {
            response["value"] = found.empty() ? json::Object() : slotElement(uri, found.front());
            return OK;
        }
        json::Array values;
        for (const FailedDevice& device : found)
            values.Insert(slotElement(uri + "/" + std::to_string(device.slot), device));
        response["values"] = values;
        return OK;
    });
}

// The drive of the slot and what its allowed operations offer; the
// status of a refused id or a failed read (its report already written).
Status recoveryState(ControllerAccess8& access, std::uint32_t enclosureId, RecoveryState& state, bool& failed)
{
    failed = true;
    std::uint32_t slot = 0;
    if (!access.openEnclosureSlot(std::uint16_t(enclosureId), "{slot_id}", slot)) return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    if (!access.readControllerInfo("EnclGen8Pl::slotRecover::getGen8CtrlInfo failed:nRetValue:%1%"))
        return access.refusal();
    state.supported =
        block.results[0] != nullptr && get(block.results[0], qx8_ctrl_static_info::supportNVMeRecover) != 0;
    failed = false;
    if (!state.supported) return OK;
    std::vector<FailedDevice> found;
    const char* failedCall = "";
    int status = failedDevices(table, block, enclosureId, &slot, true, found, failedCall);
    if (status != 0) {
        failed = true;
        return access.commandFailed(status, failedCall);
    }
    if (found.empty()) return OK;
    state.listed = true;
    state.device = found.front();
    block.secondId = state.device.deviceId;
    block.results[0] = nullptr;
    status = table.getGen8PhysicalDiskAllowedOps(&block);
    if (status != 0) {
        failed = true;
        utils::formatted_log_t(ERROR, "EnclGen8Pl::slotRecover::getGen8PDAllowedOps failed:nCtrlId:%1%, nPId:%2%") %
            block.controllerId % state.device.deviceId;
        return access.commandFailed(status, "EnclGen8Pl::slotRecover::getGen8PDAllowedOps failed:nRetValue:%1%");
    }
    const void* allowed = block.results[0];
    state.startAllowed = allowed != nullptr && get(allowed, qx8_pd_allowed_ops::startRecovery) != 0;
    state.stopAllowed = allowed != nullptr && get(allowed, qx8_pd_allowed_ops::stopRecovery) != 0;
    return OK;
}

// The controller and enclosure of the path opened, then the slot's drive
// and what its allowed operations offer; false with the answer's status
// when a step refused or failed.
bool openRecovery(ControllerAccess8& access, RecoveryState& state, Status& answered)
{
    std::uint32_t enclosureId = 0;
    if (!access.open("{enclosure_id}", idwidth::GEN8_ENCLOSURE, enclosureId)) {
        answered = access.refusal();
        return false;
    }
    bool failed = false;
    answered = recoveryState(access, enclosureId, state, failed);
    return !failed;
}

}  // namespace

EnclosureGen8Plugin::Status EnclosureGen8Plugin::getGen8SlotsList(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    return slots(*this, params, response, false);
}

EnclosureGen8Plugin::Status EnclosureGen8Plugin::getGen8SlotInfo(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    return slots(*this, params, response, true);
}

EnclosureGen8Plugin::Status EnclosureGen8Plugin::getGen8SlotOpRecover(const RestParams& params, const json::Object&,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        RecoveryState state;
        Status answered = OK;
        if (!openRecovery(access, state, answered)) return answered;
        const std::string uri = access.requestUri();
        const std::size_t at = uri.find("/operations/RECOVER");
        OperationDescriptor recover(uri, at == std::string::npos ? uri : uri.substr(0, at), "SLOT", "RECOVER");
        bool possible = false, start = false, stop = false;
        long long errorCode = 0;
        const std::vector<unsigned char>& dynamic = state.device.dynamic;
        const std::vector<unsigned char>& valid = state.device.dynamicValid;
        if (state.listed && setAndValid(dynamic.data(), valid.data(), qx8_pd_dynamic_info::recoverPossible)) {
            possible = true;
            // Both bits set offer the start only.
            start = state.startAllowed;
            stop = !start && state.stopAllowed;
            if (get(valid.data(), qx8_pd_dynamic_info::recoverError) != 0)
                errorCode = get(dynamic.data(), qx8_pd_dynamic_info::recoverError);
        }
        recover.actions = {{"START", start}, {"STOP", stop}};
        json::Object value = recover.value();
        json::Object parameters;
        parameters["isDestructive"] = json::Boolean(true);
        parameters["isRecoveryPossible"] = json::Boolean(possible);
        parameters["errorCode"] = json::Number(double(errorCode));
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// START or STOP of a failed device's recovery, as its allowed operations
// offer now. Read-only sessions are refused before the handler.
EnclosureGen8Plugin::Status EnclosureGen8Plugin::postGen8RepairNvmeDevice(const RestParams& params,
                                                                          const json::Object& request,
                                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        RecoveryState state;
        Status answered = OK;
        if (!openRecovery(access, state, answered)) return answered;
        const auto refused = [&]() {
            return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, NOT_ALLOWED);
        };
        // START or STOP, the actions the route takes.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (!state.supported || !state.listed) return refused();
        const std::vector<unsigned char>& dynamic = state.device.dynamic;
        const std::vector<unsigned char>& valid = state.device.dynamicValid;
        if (!setAndValid(dynamic.data(), valid.data(), qx8_pd_dynamic_info::recoverPossible)) return refused();
        const bool starting = state.startAllowed && action == "START";
        const bool stopping = !starting && state.stopAllowed && action == "STOP";
        if (!starting && !stopping) return refused();
        if (get(valid.data(), qx8_pd_dynamic_info::reference) == 0) return refused();
        const std::uint32_t reference = std::uint32_t(get(dynamic.data(), qx8_pd_dynamic_info::reference));
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const int status = starting ? table.startGen8PhysicalDiskRecovery(&block, reference)
                                    : table.stopGen8PhysicalDiskRecovery(&block, reference);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "EnclGen8Pl::postGen8RepairNvmeDevice::failed:nCtrlId:%1%, nPId:%2%") %
                block.controllerId % state.device.deviceId;
            return access.commandFailed(status, "EnclGen8Pl::postGen8RepairNvmeDevice::recovery failed:nRetValue:%1%");
        }
        return answers::success(response);
    });
}

}  // namespace plugins
