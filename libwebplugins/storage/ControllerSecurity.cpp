// The older controller's drive-security key: the descriptor says which key
// operations the controller allows now and offers what a client needs to
// fill in a request; the POST creates, deletes, changes or authenticates
// the key. Keys, passphrases and key ids travel only between the request
// and the controller: no log line carries one, the descriptor shows the
// key id and the suggested key only to a session with full access, and a
// text too long for its record field is refused rather than cut.

#include <cstdint>
#include <cstring>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// The key id asked of the controller rather than of a drive.
const std::uint16_t THE_CONTROLLER = 0xFFFF;
// Device types whose drives may be secured as JBOD drives: direct-access
// and host-managed zoned block devices.
const unsigned DIRECT_ACCESS = 0;
const unsigned ZONED_BLOCK = 20;
// EKM statuses of the BIOS data under which external key management works.
const std::uint64_t BOOT_AGENT_OK = 1;
const std::uint64_t EKMC_PRESENT = 16;

std::string textIn(const unsigned char* buffer, std::size_t width)
{
    return std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), width));
}

// A text into its field; the caller has checked that it leaves room for
// the NUL.
void putText(unsigned char* record, const Field& field, const std::string& text)
{
    std::memcpy(record + field.offset, text.data(), text.size());
}

// The drive's allowed-operations word says it may be secured as a JBOD drive.
bool secureJbodAllowed(const _QX_PD_INFO& pd)
{
    const std::uint32_t word = std::uint32_t(get(&pd, qx_pd_info::allowedOps));
    unsigned char bytes[4] = {};
    put(bytes, qx_pd_allowed_ops::word, word);
    return get(bytes, qx_pd_allowed_ops::secureAllowed) != 0;
}

// How many of the controller's drives are locked; 0 also when they cannot
// be counted.
unsigned getNoOfLockedDrives(ControllerAccess& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getNoOfLockedDrives");
    try {
        DriveList drives(access.table());
        if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return 0;
        unsigned locked = 0;
        bool reading = true;
        drives.forEach([&](std::uint16_t deviceId, unsigned) {
            if (!reading) return;
            _QX_PD_INFO pd;
            std::memset(&pd, 0, sizeof pd);
            if (access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(),
                                                     access.session()) != 0) {
                reading = false;
                return;
            }
            if (get(&pd, qx_pd_info::locked) != 0) ++locked;
        });
        return locked;
    } catch (const utils::PluginException&) {
        return 0;
    } catch (const utils::InputException&) {
        return 0;
    }
}

// The members of "parameters" a key action reads. A member of another type
// reads as empty; one longer than its field takes is refused.
struct KeyParameters {
    std::string mode;
    std::string keyId;
    std::string key;
    std::string passphrase;
    std::string verification;
    bool hasMode = false;
    bool hasVerification = false;
};

const std::size_t KEY_ROOM = 32;      // a key or passphrase field, less its NUL
const std::size_t KEY_ID_ROOM = 255;  // the key id field, less its NUL

// "parameters" that is missing or no object holds none of them.
bool readKeyParameters(const json::Object& request, KeyParameters& p)
{
    json::Object parameters;
    if (body::read(request, "parameters", parameters) != body::READ) parameters = json::Object();
    const auto text = [&](const char* name, std::string& value) {
        if (body::read(parameters, name, value) != body::READ) value.clear();
        return parameters.Has(name);
    };
    p.hasMode = text("mode", p.mode);
    text("securityKeyId", p.keyId);
    text("securityKey", p.key);
    text("passPhrase", p.passphrase);
    p.hasVerification = text("verification", p.verification);
    return p.keyId.size() <= KEY_ID_ROOM && p.key.size() <= KEY_ROOM && p.passphrase.size() <= KEY_ROOM &&
           p.verification.size() <= KEY_ROOM;
}

// The management mode's two flags: TPM and external.
bool modeFlags(const std::string& mode, std::uint8_t& tpm, std::uint8_t& external)
{
    tpm = external = 0;
    if (mode == "LKM") return true;
    if (mode == "TPM") {
        tpm = 1;
        return true;
    }
    if (mode == "EKM") {
        external = 1;
        return true;
    }
    return false;
}

// Sends the creation record: the key (or, for a change without a new key,
// the current one), the passphrase and the key id.
int createKey(ControllerAccess& access, const KeyParameters& p, const std::string& key, std::uint8_t tpm,
              std::uint8_t external, std::uint8_t change)
{
    unsigned char record[qx_key_create::SIZE] = {};
    if (!key.empty()) putText(record, qx_key_create::key, key);
    if (!p.passphrase.empty()) putText(record, qx_key_create::passphrase, p.passphrase);
    if (!p.keyId.empty()) putText(record, qx_key_create::keyId, p.keyId);
    const int status = access.table().createKeyController(access.controllerId(), record, 0, tpm, change, external,
                                                          access.server(), access.session());
    std::memset(record, 0, sizeof record);
    return status;
}

const char* const CREATE_FAILED = "CtrlOpersPl:postCtrlSecutiryOper:createKeyCtrl:nRetVal:  %1% ";

}  // namespace

Status ControllerOperationsPlugin::getControllerSecurityOperations(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerSecurityOperations");
    const bool full = fullAccess(*this);
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!access.open(operationSteps())) return access.refusal();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:getCtrlSecurityOper:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        int status = 0;
        const bool supported = get(&info, qx_ctrl_info::supportSecurity) != 0;
        const bool assigned = get(&info, qx_ctrl_info::keyAssigned) != 0;

        json::Object parameters;
        if (supported && full) {
            unsigned char keyId[qx_key_id::SIZE] = {};
            status = access.table().getKeyIDForDevice(access.controllerId(), assigned ? 0 : 1, THE_CONTROLLER, keyId,
                                                      access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:getCtrlSecurityOper:getKeyIDForDevice:nRetVal:  %1% ");
            unsigned char suggested[qx_suggested_key::SIZE] = {};
            status = access.table().getControllerSuggestedScurityKey(access.controllerId(), suggested, access.server(),
                                                                     access.session());
            if (status != 0)
                return access.commandFailed(
                    status, "CtrlOpersPl:getCtrlSecurityOper:getCtrlSuggestedScurityKey:nRetVal:  %1% ");
            suggested[qx_suggested_key::SIZE - 1] = 0;
            parameters["securityKeyId"] = textIn(keyId, sizeof keyId);
            parameters["securityKey"] = textIn(suggested, sizeof suggested);
        }
        const bool unlock = getNoOfLockedDrives(access) != 0;

        DriveList drives(access.table());
        status = drives.read(access.controllerId(), access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getCtrlSecurityOper:getPDList:nRetValue:  %1% ");
        const std::string controllerUri = uris::controller(access.serverId(), access.controllerText());
        json::Array secureJbod;
        int failed = 0;
        drives.forEach([&](std::uint16_t deviceId, unsigned type) {
            if (failed != 0 || (type != DIRECT_ACCESS && type != ZONED_BLOCK)) return;
            _QX_PD_INFO pd;
            std::memset(&pd, 0, sizeof pd);
            failed = access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(),
                                                          access.session());
            if (failed == 0 && full && secureJbodAllowed(pd))
                secureJbod.Insert(json::String(uris::driveBelow(controllerUri, deviceId)));
        });
        if (failed != 0)
            return access.commandFailed(failed, "CtrlOpersPl:getCtrlSecurityOper:getPDInfo:nRetValue:  %1% ");

        json::Array modes;
        if (supported) modes.Insert(json::String("LKM"));
        if (get(&info, qx_ctrl_info::tpmPresent) != 0) modes.Insert(json::String("TPM"));
        if (get(&info, qx_ctrl_info::supportEKM) != 0) {
            unsigned char bios[qx_bios_data::SIZE] = {};
            if (access.table().getControllerBIOSData(access.controllerId(), bios, access.server(), access.session()) ==
                0) {
                const std::uint64_t ekm = get(bios, qx_bios_data::ekmStatus);
                if (ekm == BOOT_AGENT_OK || ekm == EKMC_PRESENT) modes.Insert(json::String("EKM"));
            }
        }
        if (modes.Size() != 0) parameters["allowedMode"] = modes;
        if (secureJbod.Size() != 0) parameters["physicalDevices"] = secureJbod;

        OperationDescriptor security{access.requestUri(), controllerUri, CONTROLLER, "SECURITY"};
        rules::ControllerSecurityFacts facts;
        facts.supported = supported;
        facts.keyAssigned = assigned;
        facts.anyLocked = unlock;
        security.actions = rules::olderControllerSecurity(facts);
        // The drives each drive's SECURITY may secure as JBOD are shown as
        // before, with or without another action allowed.
        bool anyAllowed = secureJbod.Size() != 0;
        for (const OperationAction& a : security.actions) anyAllowed = anyAllowed || a.allowed;
        if (anyAllowed) {
            security.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
            security.parameters = parameters;
        }
        answers::success(response);
        response["value"] = security.value(
            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "isRebootRequired"});
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerSecurityOperations(const RestParams& params,
                                                                    const json::Object& request, json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        // What the descriptor offers false is refused before the request's
        // members are read, and nothing is sent.
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:postCtrlSecutiryOper:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        rules::ControllerSecurityFacts facts;
        facts.supported = get(&info, qx_ctrl_info::supportSecurity) != 0;
        facts.keyAssigned = get(&info, qx_ctrl_info::keyAssigned) != 0;
        facts.anyLocked = action == "UNLOCK" && getNoOfLockedDrives(access) != 0;
        if (!rules::allows(rules::olderControllerSecurity(facts), action)) return answers::actionNotTaken(response);
        if (action == "DISABLE") {
            const int status =
                access.table().deleteKeyController(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:postCtrlSecutiryOper:deleteKeyCtrl:nRetVal::  %1% ");
            return answers::success(response);
        }
        KeyParameters p;
        if (!readKeyParameters(request, p)) return answers::invalidUriParameter(response);
        if (action == "UNLOCK") {
            if (!p.hasVerification) return answers::memberAbsent(response, "parameters.verification");
            unsigned char record[qx_key_authenticate::SIZE] = {};
            putText(record, qx_key_authenticate::key, p.verification);
            const int status = access.table().authenticateKeyController(access.controllerId(), record, access.server(),
                                                                        access.session());
            std::memset(record, 0, sizeof record);
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:postCtrlSecutiryOper:authKeyCtrl:nRetVal:  %1% ");
            return answers::success(response);
        }
        const bool change = action == "CHANGE";
        if (!p.hasMode) return answers::memberAbsent(response, "parameters.mode");
        if (change && !p.hasVerification) return answers::memberAbsent(response, "parameters.verification");
        std::uint8_t tpm = 0, external = 0;
        if (!modeFlags(p.mode, tpm, external)) return answers::invalidUriParameter(response);
        const std::string& key = change && p.key.empty() ? p.verification : p.key;
        int status = createKey(access, p, key, tpm, external, change ? 1 : 0);
        if (status != 0) return access.commandFailed(status, CREATE_FAILED);
        if (change) {
            unsigned char record[qx_key_change::SIZE] = {};
            putText(record, qx_key_change::currentKey, p.verification);
            status =
                access.table().changeKeyController(access.controllerId(), record, access.server(), access.session());
            std::memset(record, 0, sizeof record);
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:postCtrlSecutiryOper:changeKeyCtrl:nRetVal:  %1% ");
        }
        return answers::success(response);
    });
}

}  // namespace plugins
