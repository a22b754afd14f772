// The older controller's modes: its personality, behaviour and profile,
// and the factory repurpose. Each descriptor shows what the controller
// runs and what it may change to; each write checks the request against
// that before it sends the change.

#include "libwebplugins/storage/ControllerOperationsPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"

namespace plugins {

namespace {

using namespace records;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;

using operations::openRefusingBadIdsAsInvalid;
using operations::operationSteps;
using operations::readController;

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Personality.

const unsigned FIRMWARE_REBOOT_REQUIRED = 116;
// Goes out with a 400 when the controller's own fields, or a mode name that matches nothing, rule
// a change out before a set command is sent.
const char* const INVALID_ACTION = "Operation is either not allowed or not supported";
// The text of the second status entry changeAccepted adds for a client whose server id is not this
// host's.
const char* const LOGOUT_REQUIRED = "Please Logout and Re-login to the destination server once reboot is complete.";

// One personality name and its code. The codes are single bits (1, 2, 4, 8), so the same number
// serves as the current mode, as the pending mode and as a bit of a mode entry's target bitmap.
struct PersonalityWord {
    const char* text;
    std::uint8_t code;
};
// In the order a requested mode is compared.
const PersonalityWord PERSONALITIES[] = {{"RAID", 1}, {"SDS", 4}, {"HBA", 2}, {"JBOD", 8}};

// Matches the whole code, not its bits: 4 gives "SDS", while 0, a mix such as 3, or a bit without
// a row such as 16 falls through to "NONE".
std::string getPersonalityMode(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPersonalityMode");
    for (const PersonalityWord& p : PERSONALITIES)
        if (p.code == code) return p.text;
    return "NONE";
}

// The controller's personality-change support level.
std::uint64_t personalitySupport(const _QX_CTRL_INFO& info)
{
    // Returned as the raw level, not as a yes or no, because callers tell the values apart: 0
    // means the personality record is not read at all, 1 and 2 let the descriptors look at modes,
    // and the personality descriptor offers its change at 1 alone.
    return get(&info, qx_ctrl_info::supportPersonalityChange);
}

// A change the controller took (status 0) or took for its next restart
// (116): the restart is told, and a client that did not reach this host
// by its own address is asked to log in again once it is done.
Status changeAccepted(ControllerAccess& access, int status)
{
    json::Object& response = access.response();
    // Written before the restart entries are inserted below, so that they come after whatever the
    // success answer puts in the status list.
    answers::success(response);
    // The constant is unsigned and the status signed, hence the cast. Callers have already turned
    // away other failures, so what returns here is a plain status 0.
    if (status != int(FIRMWARE_REBOOT_REQUIRED)) return OK;
    const char* text = access.table().getErrorDesc(status);
    // The code the client sees is not 116 but the number parsed from the command layer's text for
    // it, and that number also picks the description. A null text is replaced by an empty one
    // before the parse.
    const unsigned code = unsigned(utils::Conversion::hexStringto_int(text == nullptr ? "" : text));
    // A reference into the answer, so each insert below changes the response itself and nothing
    // has to be written back.
    json::Array& list = response["status"];
    json::Object restart;
    restart["code"] = code;
    restart["description"] = plugins::ZaltraStatusCode::getZaltraStatusDesc(code, access.requestUri());
    list.Insert(restart);
    response["value"]["isRebootRequired"] = true;
    // This entry carries 116 itself and a fixed text, unlike the restart entry above. A request
    // for this host gets the restart entry alone.
    if (!isThisHostId(access.serverId())) {
        json::Object logout;
        logout["code"] = FIRMWARE_REBOOT_REQUIRED;
        logout["description"] = LOGOUT_REQUIRED;
        list.Insert(logout);
    }
    return OK;
}

// The frame of the personality routes: no server-id check, and a bad
// controller id answered 400.
bool openPersonality(ControllerAccess& access)
{
    // A local copy of the shared steps, so the two changes below hold for this open alone and the
    // other operation routes keep theirs. When the open fails, callers fetch the answer from
    // access.refusal(). openBehavior builds on this as well.
    OpenSteps steps = operationSteps();
    steps.emptyServer = true;
    steps.badController = BAD_REQUEST;
    return access.open(steps);
}

}  // namespace

// Reads the controller information first, because its support level decides whether the
// personality record may be read. The record then gives the current mode, a pending one, and the
// entry that lists where the current mode can go. The action and the state are settled last, from
// what was collected.
Status ControllerOperationsPlugin::getcontrollerPersonalityInfo(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        if (!openPersonality(access)) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::getctrlPersonalityInfo:getCtrlInfo:nRetValue:  %1% ");
        OperationDescriptor personality(access.requestUri(),
                                        uris::controller(access.serverId(), access.controllerText()), CONTROLLER,
                                        "PERSONALITY");
        // Zeroed because it is read from the controller only when the support level is not 0.
        // Without that read the current mode stays 0 and is shown as "NONE".
        unsigned char record[qx_personality::SIZE] = {};
        const std::uint64_t support = personalitySupport(info);
        json::Object parameters;
        json::Array allowedModes;
        if (support != 0) {
            status = access.table().getControllerPersonalityInfo(access.controllerId(), record, access.server(),
                                                                 access.session());
            if (status != 0)
                return access.commandFailed(
                    status, "CtrlOpersPl::getctrlPersonalityInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        }
        const std::uint8_t current = std::uint8_t(get(record, qx_personality::currentMode));
        // Data pinned in the cache, or a support level other than 1 and 2, skips both the pending
        // mode and the targets. The list then stays empty and the answer ends in the "NONE" branch
        // below.
        if ((support == 1 || support == 2) && get(&info, qx_ctrl_info::cacheIsPinned) == 0) {
            const std::uint8_t pending = std::uint8_t(get(record, qx_personality::pendingMode));
            // The pending mode is reported as a parameter as well as through the state. The
            // parameter stays even where the branch below sets the state back to "NONE", as it
            // does at support level 2.
            if (pending != 0) {
                personality.state = "PENDING";
                parameters["pendingRequest"] = getPersonalityMode(pending);
            }
            namespace me = qx_personality::mode_entry;
            // The record holds a fixed number of entries, each pairing a mode with the bitmap of
            // modes it can change to. The entry of the current mode is the one that counts.
            for (std::uint32_t e = 0; e < qx_personality::modeEntries.count; ++e) {
                const std::uint64_t mode = get(record, qx_personality::modeEntries.at(e, me::entryMode));
                // The test for 0 matters when the current mode is 0 too: without it, blank entries
                // would match.
                if (mode == 0 || mode != current) continue;
                const std::uint64_t targets = get(record, qx_personality::modeEntries.at(e, me::targetBitmap));
                // Each set bit is turned back into a personality code. A bitmap of 6 has bits 1
                // and 2 set, so codes 2 and 4 add "HBA" and then "SDS". A set bit above 3 has no
                // name and adds "NONE".
                for (unsigned bit = 0; bit < 8; ++bit) {
                    if ((targets & (1u << bit)) == 0) continue;
                    const std::string target = getPersonalityMode(std::uint8_t(1u << bit));
                    utils::formatted_log_t(DEBUG, "CtrlOpersPl::getctrlPersonalityInfo:getPersonalityMode(val):%1%") %
                        target;
                    allowedModes.Insert(json::String(target));
                }
            }
        }
        // The size is tested before the current mode is added, so a controller with no targets
        // does not look changeable just because it can stay as it is. With "RAID" running and a
        // bitmap of 6 the list ends as HBA, SDS, RAID.
        if (allowedModes.Size() != 0 && support == 1) {
            allowedModes.Insert(json::String(getPersonalityMode(current)));
            personality.actions = {{"CHANGE", true, true}};
        } else {
            // Reached with no targets or with a support level other than 1. At level 2 the targets
            // found above stay in the list and "NONE" is added after them.
            personality.state = "NONE";
            allowedModes.Insert(json::String("NONE"));
            personality.actions = {{"CHANGE", false, false}};
        }
        parameters["allowedMode"] = allowedModes;
        parameters["mode"] = getPersonalityMode(current);
        json::Object value = personality.value({"type", "subType", "state", "action", "isAllowed",
                                                "isProgressAvailable", "isRebootRequired"});
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        // Just InputException is turned into an answer here; an exception of another type leaves
        // the method.
        return answers::inputException(response, e);
    }
}

// Takes a mode by name and sends its code. The permission is checked before the controller is
// opened, the controller's state before the mode name, and the set command comes last, so each
// refusal above it leaves the controller unchanged.
Status ControllerOperationsPlugin::postcontrollerPersonalityInfo(const RestParams& params, const json::Object& request,
                                                                 json::Object& response)
{
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        if (!openPersonality(access)) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postctrlPersonalityInfo:getCtrlInfo:nRetValue:  %1% ");
        if (personalitySupport(info) == 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        unsigned char record[qx_personality::SIZE] = {};
        status = access.table().getControllerPersonalityInfo(access.controllerId(), record, access.server(),
                                                             access.session());
        if (status != 0)
            return access.commandFailed(
                status, "CtrlOpersPl:postctrlPersonalityInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        // A pinned cache rules the change out whatever mode is asked for, the same condition under
        // which the descriptor offers no change.
        if (get(&info, qx_ctrl_info::cacheIsPinned) != 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        // The action's text goes to the log and nowhere else; the mode alone decides what is sent.
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlPersonalityInfo:strAction:%1%") % action;
        const json::Object& parameters = request["parameters"];
        const std::string mode = static_cast<const json::String&>(parameters["mode"]).Value();
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlPersonalityInfo:strMode:%1%") % mode;
        // 0 can stand for "no match" because no personality has that code. The comparison is exact
        // and case-sensitive: "SDS" gives 4, while "sds" stays 0 and is refused with 400.
        std::uint8_t code = 0;
        for (const PersonalityWord& p : PERSONALITIES)
            if (mode == p.text) {
                code = p.code;
                break;
            }
        if (code == 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlPersonalityInfo:ctrlPersonality:%1%") % unsigned(code);
        status = access.table().setControllerPersonalityInfo(access.controllerId(), code, access.server(),
                                                             access.session());
        // 116 is not a failure: the controller took the change and applies it at its next restart.
        // It has to pass this test for changeAccepted to tell the client about the restart.
        if (status != 0 && status != int(FIRMWARE_REBOOT_REQUIRED))
            return access.commandFailed(status,
                                        "CtrlOpersPl:postctrlPersonalityInfo:setCtrlPersonalityInfo:nRetValue:  %1% ");
        return changeAccepted(access, status);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

// The simplest of the descriptors: one support field of the controller information decides whether
// the change is allowed, and neither the personality nor the pinned cache is looked at.
Status ControllerOperationsPlugin::getControllerFactoryRepurpose(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        // A starting value only. It is returned solely when the open fails, and the open fills it
        // in for that case.
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        const int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getctrlFactoryRepurpose:getCtrlInfo:nRetValue:  %1% ");
        OperationDescriptor repurpose(access.requestUri(),
                                      uris::controller(access.serverId(), access.controllerText()), CONTROLLER,
                                      "FACTORY-REPURPOSE");
        repurpose.actions = {{"CHANGE", get(&info, qx_ctrl_info::supportFactoryRepurpose) != 0}};
        answers::success(response);
        response["value"] = repurpose.value({"type", "subType", "state", "action", "isAllowed", "isProgressAvailable",
                                             "isRebootRequired"});
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

// Takes no input from the body: the request parameter has no name, and the route itself is the
// whole order. Permission, open, information read and support test come first, in that order,
// because the command that follows has no argument that could limit it.
Status ControllerOperationsPlugin::postControllerFactoryRepurpose(const RestParams& params,
                                                                  const json::Object&, json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    ControllerAccess access(*this, params, response);
    if (!access.open(operationSteps())) return access.refusal();
    _QX_CTRL_INFO info = {};
    int status = readController(access, info);
    if (status != 0)
        return access.commandFailed(status, "CtrlOpersPl:postCtrlFactoryRepurpose:getCtrlInfo:nRetValue:  %1% ");
    // Tested on a fresh read of the controller rather than on what a client saw in the descriptor
    // earlier.
    if (get(&info, qx_ctrl_info::supportFactoryRepurpose) == 0)
        return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
    status = access.table().setControllerFactoryRepurpose(access.controllerId(), access.server(), access.session());
    utils::formatted_log_t(DEBUG, "CtrlOpersPl:postCtrlFactoryRepurpose:setControllerFactoryRepurpose:nRetValue:%1%") %
        status;
    // As with the personality, 116 goes on to changeAccepted instead of being reported as a failed
    // command.
    if (status != 0 && status != int(FIRMWARE_REBOOT_REQUIRED))
        return access.commandFailed(status,
                                    "CtrlOpersPl:postCtrlFactoryRepurpose:setControllerFactoryRepurpose:nRetValue:%1%");
    return changeAccepted(access, status);
}

namespace {

// ---------------------------------------------------------------------------
// Profiles.

const recordjson::Member PROFILE_FLAGS[] = {
    {"isCompatible", qx_profile_list::entry::isCompatible, recordjson::flag},
};
// These tables serve twice: profileObject copies the fields of a real entry through them, and
// takes just their keys for the placeholder profile. A row added here therefore shows up in both.
const recordjson::Member PROFILE_KINDS[] = {
    {"isDefault", qx_profile_list::entry::isDefault, recordjson::flag},
    {"isWriteBackSupported", qx_profile_list::entry::isWriteBackSupported, recordjson::flag},
    {"isOptimized", qx_profile_list::entry::isOptimized, recordjson::flag},
};
// Written under "maxLimit". The placeholder profile gives each of these keys the value 0.
const recordjson::Member PROFILE_LIMITS[] = {
    {"virtualDrive", qx_profile_list::entry::maxVirtualDrives, recordjson::number},
    {"physicalDevice", qx_profile_list::entry::maxPhysicalDevices, recordjson::number},
    {"SATADevice", qx_profile_list::entry::maxSataDevices, recordjson::number},
    {"PCIeDevice", qx_profile_list::entry::maxPcieDevices, recordjson::number},
};

// A null entry asks for the placeholder shown when the controller has no profile list: id 0, flags
// false, limits 0. It holds the same keys as a real profile, with "pendingRequest" present as 0,
// so a client can read both alike.
json::Object profileObject(const unsigned char* entry, bool hasPending, std::uint64_t pending)
{
    json::Object profile;
    profile["id"] = entry == nullptr ? 0 : unsigned(get(entry, qx_profile_list::entry::profileId));
    if (entry == nullptr) {
        profile["isCompatible"] = false;
        profile["pendingRequest"] = 0;
        for (const recordjson::Member& m : PROFILE_KINDS) profile[m.key] = false;
        for (const recordjson::Member& m : PROFILE_LIMITS) profile["maxLimit"][m.key] = 0;
        return profile;
    }
    // The flags sit in two tables so that "pendingRequest" can be written between "isCompatible"
    // and the others. The size passed is that of one profile entry, not of the whole list.
    recordjson::writeMembers(profile, entry, qx_profile_list::PROFILE_SIZE, PROFILE_FLAGS);
    // The pending id belongs to the list, not to this entry, so each listed profile shows the same
    // number. Without a pending profile the key is left out.
    if (hasPending) profile["pendingRequest"] = unsigned(pending);
    recordjson::writeMembers(profile, entry, qx_profile_list::PROFILE_SIZE, PROFILE_KINDS);
    json::Object limits;
    recordjson::writeMembers(limits, entry, qx_profile_list::PROFILE_SIZE, PROFILE_LIMITS);
    profile["maxLimit"] = limits;
    return profile;
}

}  // namespace

// Builds its answer from three reads: the controller information, the personality record if
// personality changes are supported, and the profile list if profile changes are. The first two
// support fields are separate, so a controller can have one record without the other.
Status ControllerOperationsPlugin::getcontrollerProfileInfo(const RestParams& params, const json::Object&,
                                                            json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getctrlProfileInfo:getCtrlInfo:nRetValue:  %1% ");
        // Stays zeroed on a controller without personality support, which leaves the pending mode
        // at 0 and the descriptor's state untouched.
        unsigned char personality[qx_personality::SIZE] = {};
        if (personalitySupport(info) != 0) {
            status = access.table().getControllerPersonalityInfo(access.controllerId(), personality, access.server(),
                                                                 access.session());
            if (status != 0)
                return access.commandFailed(status,
                                            "CtrlOpersPl:getctrlProfileInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        }
        const std::uint64_t support = get(&info, qx_ctrl_info::supportProfileChange);
        // Built before the support test because the descriptor code below asks it whether a list
        // is held, even when no read took place.
        ProfileList profiles(access.table());
        if (support != 0) {
            status = profiles.read(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status,
                                            "CtrlOpersPl:getctrlProfileInfo:getCtrlProfileInfo:nRetValue:  %1% ");
        }
        utils::formatted_log_t(
            DEBUG, "CtrlOpersPl:getctrlProfileInfo:ctrlInfo.adapterOperationExt.adapterOperations5.supportProfileChange:%1%") %
            support;
        OperationDescriptor profile(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                    CONTROLLER, "PROFILE");
        // The state follows a pending personality, not a pending profile. A pending profile shows
        // up through "pendingRequest" below.
        if (get(personality, qx_personality::pendingMode) != 0) profile.state = "PENDING";

        json::Object parameters;
        json::Array allowed;
        // One placeholder profile goes into the list, so the list is not empty and the "NONE"
        // entry further down is not added in this case.
        if (!profiles.held()) {
            parameters["id"] = 0;
            parameters["pendingRequest"] = 0;
            allowed.Insert(profileObject(nullptr, false, 0));
        } else {
            parameters["id"] = unsigned(profiles.header(qx_profile_list::currentProfileId));
            const std::uint64_t pending = profiles.header(qx_profile_list::pendingProfileId);
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:getctrlProfileInfo:Pending profile ID:%1%") % pending;
            // The header marks "nothing pending" with a special id. Testing for it here keeps that
            // marker out of the answer: neither the parameters nor the profiles then carry
            // "pendingRequest".
            const bool hasPending = pending != qx_profile_list::NO_PENDING_PROFILE;
            if (hasPending) parameters["pendingRequest"] = unsigned(pending);
            for (std::uint32_t i = 0; i < profiles.profiles().size(); ++i)
                allowed.Insert(profileObject(profiles.profiles()[i], hasPending, pending));
        }
        // Remembered before the "NONE" entry goes in, since afterwards the size could no longer
        // tell an empty list. It is empty only when a list is held but has no profiles.
        const bool listed = allowed.Size() != 0;
        if (!listed) {
            json::Object none;
            none["mode"] = "NONE";
            allowed.Insert(none);
        }
        parameters["allowed"] = allowed;
        // The change is allowed at support level 1 alone; the lists above were read at other
        // levels above 0 too.
        profile.actions = {{"CHANGE", support == 1, listed}};
        json::Object value = profile.value(
            {"type", "action", "subType", "state", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

// Sends a profile id together with the personality the controller runs. The id is checked against
// a freshly read list, so a client working from an older descriptor cannot ask for a profile that
// is no longer listed.
Status ControllerOperationsPlugin::postcontrollerProfileInfo(const RestParams& params, const json::Object& request,
                                                             json::Object& response)
{
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postctrlProfileInfo:getCtrlInfo:nRetValue:  %1% ");
        if (get(&info, qx_ctrl_info::supportProfileChange) == 0)
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        unsigned char personality[qx_personality::SIZE] = {};
        // Needed for more than a check: the set command below takes the current mode next to the
        // profile id.
        status = access.table().getControllerPersonalityInfo(access.controllerId(), personality, access.server(),
                                                             access.session());
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlOpersPl:postctrlProfileInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        const json::Object& parameters = request["parameters"];
        const double id = static_cast<const json::Number&>(parameters["id"]).Value();
        // Only a profile the controller lists is asked for: an id that is
        // no whole number in its 16 bits would name another one once cut.
        ProfileList profiles(access.table());
        // The order matters. The range test comes first, so the list is not read for a hopeless id
        // and the cast to an integer sees just whole numbers from 1 to 65535. Uncut, 65537 would
        // become 1 and 2.5 would become 2. A value that is not a number fails the comparisons as
        // well. A list that cannot be read is answered like an unknown id.
        if (!(id >= 1 && id <= 0xFFFF && id == std::trunc(id)) ||
            profiles.read(access.controllerId(), access.server(), access.session()) != 0 ||
            profiles.find(std::uint64_t(id)) == nullptr)
            return answers::invalidId(response);
        // Both numbers go out as 16 bits. The id fits because of the range test above.
        status = access.table().setControllerProfileInfo(
            access.controllerId(), access.server(), access.session(),
            std::uint16_t(get(personality, qx_personality::currentMode)), std::uint16_t(id));
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlProfileInfo:setCtrlProfileInfo:nRetValue:%1%") % status;
        if (status != 0 && status != int(FIRMWARE_REBOOT_REQUIRED))
            return access.commandFailed(status, "CtrlOpersPl:postctrlProfileInfo:setCtrlProfileInfo:nRetValue:%1%");
        return changeAccepted(access, status);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

namespace {

// The behaviour modes by code; a text names a mode only spelled exactly.
const char* const BEHAVIOR_MODES[] = {"NONE",
                                      "Single SSC R0",
                                      "RAID-0",
                                      "SSC and non-SSC RO",
                                      "Single R0 with all PDs",
                                      "EPD",
                                      "JBOD"};
// The position in the table is the code stored in the record: "DISABLED" is 1 and
// "RECOVERED-ERROR" is 3. Reordering the words would change what is written to the controller.
const char* const SMART_MODES[] = {"DEFAULT", "DISABLED", "UNIT-ATTENTION", "RECOVERED-ERROR"};

// A code past the end of the table, 7 or higher, reads as "NONE", just as 0 does, so the name
// cannot always be turned back into the code it came from.
std::string getBehaviorConfigOption(std::uint16_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBehaviorConfigOption");
    return code < std::size(BEHAVIOR_MODES) ? BEHAVIOR_MODES[code] : BEHAVIOR_MODES[0];
}

// The reverse of getBehaviorConfigOption for the seven known names: "RAID-0" gives 2. An empty
// text or another spelling gives -1.
int getSupportedBehaviorModeValue(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSupportedBehaviorModeValue");
    for (std::size_t i = 0; i < std::size(BEHAVIOR_MODES); ++i)
        if (text == BEHAVIOR_MODES[i]) return int(i);
    return -1;
}

bool isSupportedBehaviorMode(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isSupportedBehaviorMode");
    // Compared with -1 and not with 0, because "NONE" is a known mode and its code is 0.
    return getSupportedBehaviorModeValue(text) != -1;
}

// The caller that changes the record takes -1 as "leave the smart mode alone", so an unknown word
// must not fall back to 0, which is "DEFAULT".
int getBehaviorSmartModeValue(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBehaviorSmartModeValue");
    for (std::size_t i = 0; i < std::size(SMART_MODES); ++i)
        if (text == SMART_MODES[i]) return int(i);
    return -1;
}

// A behaviour parameter: its key, its field, and whether the field holds
// the opposite of what the key says.
struct BehaviorParameter {
    const char* key;
    // Used on two kinds of record with the same layout: in a configuration it holds the setting,
    // in a mode's mask a value other than 0 means that the setting may be changed.
    Field field;
    // For example, sesManagementDisabled at 0 is shown as enableSESManagement true, and at 1 as
    // false.
    bool inverted;
    bool singleMode;  // also shown by a single-mode controller
};

// In the order the descriptor lists them.
const BehaviorParameter BEHAVIOR_PARAMETERS[] = {
    {"enableSESManagement", qx_auto_cfg::sesManagementDisabled, true, true},
    {"enableAutoSecure", qx_auto_cfg::autoSecure, false, true},
    {"enableLowLatencyWithDRAM", qx_auto_cfg::lowLatencyWithDram, false, true},
    {"enableForceLowLatency", qx_auto_cfg::forceLowLatency, false, false},
    {"enableErrorRecovery", qx_auto_cfg::errorRecoveryDisabled, true, true},
    {"enableFailOnError", qx_auto_cfg::failOnErrorDisabled, true, true},
    {"enablePinnedCache", qx_auto_cfg::pinnedCacheDisabled, true, true},
    {"enableMultipath", qx_auto_cfg::multipath, false, false},
    {"enableXCopy", qx_auto_cfg::xcopy, false, false},
    {"enableMultiInit", qx_auto_cfg::multiInit, false, false},
};
// Kept out of the table above because its value is a word from SMART_MODES and not a boolean. The
// descriptor and the change both use this key.
const char* const SMART_MODE_KEY = "smartMode";

// Turns a stored field into what its key says, undoing the inversion where there is one. The
// two-bit case is picked by the field's width, not by its name, so another two-bit field added to
// the table would also be on only at 1, with its inverted mark ignored.
bool parameterValue(const BehaviorParameter& p, const unsigned char* record)
{
    const std::uint64_t v = get(record, p.field);
    // Force low latency is on only at 1; 2 and 3 are not.
    if (p.field.bitCount == 2) return v == 1;
    return p.inverted ? v == 0 : v != 0;
}

// The shape each parameter has in the descriptor: the value in force, and the values a client may
// choose from.
json::Object choice(const json::UnknownElement& value, json::Array allowed)
{
    json::Object o;
    o["default"] = value;
    o["allowed"] = allowed;
    return o;
}

// With true left out the list is just false, which shows a parameter that cannot be changed.
json::Array booleans(bool withTrue)
{
    json::Array a;
    if (withTrue) a.Insert(json::Boolean(true));
    a.Insert(json::Boolean(false));
    return a;
}

// The six parameters a single-mode controller shows, from the record, or
// all off and fixed when nothing may change.
json::Object singleModeParameters(const unsigned char* record, bool changeable)
{
    json::Object parameters;
    // When nothing may change, the record is not consulted at all: a controller with autoSecure
    // set still shows false, with false as the one allowed value.
    for (const BehaviorParameter& p : BEHAVIOR_PARAMETERS)
        if (p.singleMode)
            parameters[p.key] = choice(json::Boolean(changeable && parameterValue(p, record)), booleans(changeable));
    return parameters;
}

// The parameters a mode's mask lets a client set, their defaults from the
// mode's own record.
json::Object maskedParameters(const unsigned char* mask, const unsigned char* record)
{
    // The mask decides which keys appear, the record what they show. A mask without a set field
    // gives an empty object, which the caller leaves out of the mode's entry.
    json::Object parameters;
    for (const BehaviorParameter& p : BEHAVIOR_PARAMETERS)
        if (get(mask, p.field) != 0) parameters[p.key] = choice(json::Boolean(parameterValue(p, record)), booleans(true));
    // All the words are offered whatever the mode; the default is the one at the position the
    // record holds.
    if (get(mask, qx_auto_cfg::smartMode) != 0) {
        json::Array words;
        for (const char* w : SMART_MODES) words.Insert(json::String(w));
        parameters[SMART_MODE_KEY] = choice(json::String(SMART_MODES[get(record, qx_auto_cfg::smartMode)]), words);
    }
    return parameters;
}

// An entry with a name alone says that the mode has no parameters to set. Callers add "parameters"
// when there are some.
json::Object modeEntry(const std::string& mode)
{
    json::Object entry;
    entry["mode"] = mode;
    return entry;
}

// The behaviour routes answer 69637 "failure" to a controller id that is
// no number, and 400 to a failed command.
bool openBehavior(ControllerAccess& access, Status& refusal)
{
    const std::string& id = access.controllerText();
    // Checked before openPersonality, so that an empty or non-numeric id gets this route's own
    // answer and not the one of the shared steps.
    if (id.empty() || !utils::Conversion::is_numeric(id.c_str())) {
        refusal = answers::invalidId(access.response(), BAD_REQUEST);
        return false;
    }
    if (openPersonality(access)) return true;
    refusal = access.refusal();
    return false;
}

Status behaviorFailure(ControllerAccess& access, int status, const char* logText)
{
    // Called for the log line and the answer body. The HTTP status it returns is dropped in favour
    // of 400.
    access.commandFailed(status, logText);
    return BAD_REQUEST;
}

// The same code as "SDS" in PERSONALITIES, compared with the personality's current mode.
const unsigned SDS = 4;
// The position of "EPD" in BEHAVIOR_MODES; it has to move along if that table is reordered.
const std::uint8_t EPD_MODE = 5;

// Changes of one controller run one at a time from the reads they build on
// to their write, so that two of them never mix their records. The lock is
// the controller's, found in the controller list, whichever text of this
// host's id a client sent: one per controller, never one per text.
std::mutex& behaviorChangeLock(std::uint32_t controllerId)
{
    // This mutex protects just the map, for the moment of the lookup; the returned one protects
    // the controller. Handing out a reference works because a std::map leaves its elements in
    // place when others are added and no entry is erased here. The first request for a controller
    // creates its mutex.
    static std::mutex guard;
    static std::map<std::uint32_t, std::mutex> locks;
    std::lock_guard<std::mutex> hold(guard);
    return locks[controllerId];
}

}  // namespace

// Answers in one of three shapes. If nothing may change, the running mode comes with its
// parameters fixed at false. A controller with a single mode shows that mode, with choices only in
// one combination. A controller with several modes gets an entry per supported mode, each with
// parameters from that mode's own mask and record.
Status ControllerOperationsPlugin::getcontrollerBehaviorParams(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getcontrollerBehaviorParams");
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openBehavior(access, refusal)) return refusal;
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0)
            return behaviorFailure(access, status, "CtrlOpersPl:getctrlBehaviorParams:getCtrlInfo:nRetValue:  %1% ");
        const std::uint64_t support = personalitySupport(info);
        // Passed along with each configuration read, and it also decides below whether mode 0
        // shows parameters.
        const std::uint32_t extended = std::uint32_t(get(&info, qx_ctrl_info::supportNoneModeParams));
        unsigned char personality[qx_personality::SIZE] = {};
        unsigned char current[qx_auto_cfg::SIZE] = {};
        if (support != 0) {
            status = table.getControllerPersonalityInfo(id, personality, access.server(), access.session());
            if (status != 0)
                return behaviorFailure(access, status,
                                       "CtrlOpersPl:getctrlBehaviorParams:getCtrlPersonalityInfo:nRetValue:  %1% ");
            // With 0 and 0 after the session this reads the running configuration. The loop below
            // passes 1 and a mode's code instead to get that mode's record.
            status = table.getControllerAutoConfig(id, current, access.server(), access.session(), 0, 0, extended, 0);
            if (status != 0)
                return behaviorFailure(access, status,
                                       "CtrlOpersPl:getctrlBehaviorParams:getCtrlAutoConfig:nRetValue:  %1% ");
        }
        OperationDescriptor behavior(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                     CONTROLLER, "BEHAVIOR");
        const bool pending = get(personality, qx_personality::pendingMode) != 0;
        if (pending) behavior.state = "PENDING";
        // Without personality support nothing was read, so the code is 0 and the mode is "NONE".
        const std::uint64_t currentCode = get(current, qx_auto_cfg::option);
        const std::string mode = getBehaviorConfigOption(std::uint16_t(currentCode));
        const bool multi = get(current, qx_auto_cfg::supportMultiBehaviorMode) != 0;
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getctrlBehaviorParams:qxConfigParam.supportMultiBehaviorMode:%1%") %
            unsigned(multi);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getctrlBehaviorParams:strBehaviorMode:%1%") % mode;
        utils::formatted_log_t(
            DEBUG, "CtrlOpersPl:getctrlBehaviorParams:ctrlInfo.adapterOperations3.supportPersonalityChange:%1%") %
            unsigned(support);
        // The same conditions under which the personality descriptor looks for targets: support
        // level 1 or 2 and no pinned cache.
        const bool changeable = (support == 1 || support == 2) && get(&info, qx_ctrl_info::cacheIsPinned) == 0;
        json::Array modes;
        bool allowed = false;
        if (!changeable) {
            json::Object entry = modeEntry(mode);
            entry["parameters"] = singleModeParameters(current, false);
            modes.Insert(entry);
        } else if (!multi) {
            json::Object entry = modeEntry(mode);
            // A single-mode controller may change its parameters only while it runs the SDS
            // personality in EPD mode. Otherwise the entry has the mode's name and no parameters.
            allowed = get(personality, qx_personality::currentMode) == SDS && currentCode == EPD_MODE;
            if (allowed) entry["parameters"] = singleModeParameters(current, true);
            modes.Insert(entry);
        } else {
            const std::uint64_t map = get(current, qx_auto_cfg::supportedModeMap);
            // Bit 0 stands for mode 0 and acts as a gate: without it the other bits are not looked
            // at. A map of 0x24 gives a lone "NONE" and no change, while 0x25, with bits 0, 2 and
            // 5, lists "NONE", "RAID-0" and "EPD".
            if ((map & 1) == 0) {
                modes.Insert(modeEntry("NONE"));
            } else {
                // A pending personality still lets the modes be listed, but the change is not
                // offered until it is settled.
                allowed = !pending;
                for (unsigned i = 0; i < 16; ++i) {
                    if ((map & (1u << i)) == 0) continue;
                    // Declared inside the loop so that each mode starts from zeroed records and
                    // nothing of the previous mode can show through.
                    unsigned char mask[qx_auto_cfg::SIZE] = {};
                    unsigned char record[qx_auto_cfg::SIZE] = {};
                    // Both reads are needed for an entry: the mask for what may be set, the record
                    // for the defaults. The last argument of the second read is 1 for the mode
                    // that is running now.
                    if (table.getControllerPersonalityModeSupportedParams(id, mask, access.server(), access.session(),
                                                                          std::uint8_t(i), extended) != 0 ||
                        table.getControllerAutoConfig(id, record, access.server(), access.session(), 1,
                                                      std::uint8_t(i), extended, currentCode == i ? 1 : 0) != 0) {
                        // One unreadable mode does not fail the whole answer. It leaves a "NONE"
                        // entry in its place and the loop goes on.
                        modes.Insert(modeEntry("NONE"));
                        continue;
                    }
                    json::Object entry = modeEntry(getBehaviorConfigOption(std::uint16_t(i)));
                    // Mode 0 gets parameters only if the controller reports supportNoneModeParams;
                    // the other modes are not bound to that.
                    if (i != 0 || extended != 0) {
                        json::Object parameters = maskedParameters(mask, record);
                        if (parameters.Size() != 0) entry["parameters"] = parameters;
                    }
                    modes.Insert(entry);
                }
            }
        }
        behavior.actions = {{"CHANGE", allowed, changeable}};
        json::Object value = behavior.value({"type", "subType", "state", "action", "isAllowed", "isProgressAvailable",
                                             "isRebootRequired"});
        value["parameters"]["allowed"] = modes;
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

// Builds one configuration record and writes it whole. With several modes the record starts as the
// requested mode's own, and the named parameters are then laid over it. The state checks come
// before the request is read, and the write is the last step.
Status ControllerOperationsPlugin::postcontrollerBehaviorParams(const RestParams& params, const json::Object& request,
                                                                json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postcontrollerBehaviorParams");
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openBehavior(access, refusal)) return refusal;
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        // Taken after the open, which yields the controller id, and before the first read. The
        // named object holds the lock until the method returns, so the write is covered on each
        // path; an unnamed one would let go at the end of this line.
        const utils::WaitingLock<std::mutex> oneAtATime(behaviorChangeLock(id));
        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0)
            return behaviorFailure(access, status, "CtrlOpersPl::postctrlBehaviorParams:getCtrlInfo:nRetValue:  %1% ");
        if (personalitySupport(info) == 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        unsigned char personality[qx_personality::SIZE] = {};
        status = table.getControllerPersonalityInfo(id, personality, access.server(), access.session());
        if (status != 0)
            return behaviorFailure(access, status,
                                   "CtrlOpersPl::postctrlBehaviorParams:getCtrlPersonalityInfo:nRetValue:  %1% ");
        // Refused while a personality is pending, since the configuration read below belongs to
        // the personality that is about to be replaced.
        if (get(&info, qx_ctrl_info::cacheIsPinned) != 0 || get(personality, qx_personality::pendingMode) != 0)
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const std::uint32_t extended = std::uint32_t(get(&info, qx_ctrl_info::supportNoneModeParams));
        unsigned char current[qx_auto_cfg::SIZE] = {};
        status = table.getControllerAutoConfig(id, current, access.server(), access.session(), 0, 0, extended, 0);
        if (status != 0)
            return behaviorFailure(access, status,
                                   "CtrlOpersPl::postctrlBehaviorParams:getCtrlAutoConfig:nRetValue:  %1% ");
        const json::Object& asked = request["parameters"];
        const std::string wanted = static_cast<const json::String&>(asked["mode"]).Value();
        // An empty mode text passes, so a request can change parameters without naming a mode. A
        // text that is not empty has to be one of the known names.
        if (!wanted.empty() && !isSupportedBehaviorMode(wanted))
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);

        // Filled from the controller only in the branch for several modes. On a single-mode
        // controller it stays zeroed apart from the parameters the request names.
        unsigned char record[qx_auto_cfg::SIZE] = {};
        const bool multi = get(current, qx_auto_cfg::supportMultiBehaviorMode) != 0;
        if (multi) {
            // An empty mode gives -1, which becomes 255 in the 8-bit code sent to the reads. The
            // test for -1 further down then leaves the record's option as it was read.
            const int code = getSupportedBehaviorModeValue(wanted);
            const std::uint8_t modeCode = std::uint8_t(code);
            // Compares names, not codes. The result tells the read below whether the running mode
            // is meant, and whether the option has to be rewritten.
            const bool same = wanted == getBehaviorConfigOption(std::uint16_t(get(current, qx_auto_cfg::option)));
            unsigned char mask[qx_auto_cfg::SIZE] = {};
            // A mode whose supported parameters cannot be read ends the request here, before
            // anything is written.
            status = table.getControllerPersonalityModeSupportedParams(id, mask, access.server(), access.session(),
                                                                       modeCode, extended);
            if (status != 0)
                return behaviorFailure(
                    access, status,
                    "CtrlOpersPl::postctrlBehaviorParams:getCtrlPersonalityModeSupportedParams:nRetValue:  %1% ");
            status = table.getControllerAutoConfig(id, record, access.server(), access.session(), 1, modeCode, extended,
                                                   same ? 1 : 0);
            if (status != 0)
                return behaviorFailure(access, status,
                                       "CtrlOpersPl::postctrlBehaviorParams:getCtrlAutoConfig:nRetValue:  %1% ");
            // The record read for another mode is given the requested code explicitly. For the
            // running mode the option is kept as read.
            if (code != -1 && !same) put(record, qx_auto_cfg::option, std::uint64_t(code));
        }
        // The inner object is optional: a request that only names a mode sends that mode's record
        // without further changes.
        if (asked.Has("parameters")) {
            const json::Object& changes = asked["parameters"];
            // A value that is no boolean counts as false.
            auto flag = [&](const char* key) {
                bool on = false;
                return body::read(changes, key, on) == body::READ && on;
            };
            // The settings the write understands. A parameter added to BEHAVIOR_PARAMETERS needs a
            // row here as well, or it would be shown without ever being written.
            const struct {
                const char* key;
                Field field;
                bool inverted;
                bool multiOnly;
            } order[] = {
                {"enableAutoSecure", qx_auto_cfg::autoSecure, false, false},
                {"enableSESManagement", qx_auto_cfg::sesManagementDisabled, true, false},
                {"enableForceLowLatency", qx_auto_cfg::forceLowLatency, false, false},
                {"enableLowLatencyWithDRAM", qx_auto_cfg::lowLatencyWithDram, false, false},
                {"enableErrorRecovery", qx_auto_cfg::errorRecoveryDisabled, true, false},
                {"enableFailOnError", qx_auto_cfg::failOnErrorDisabled, true, false},
                {"enablePinnedCache", qx_auto_cfg::pinnedCacheDisabled, true, false},
                {"enableMultipath", qx_auto_cfg::multipath, false, true},
                {"enableXCopy", qx_auto_cfg::xcopy, false, true},
                {"enableMultiInit", qx_auto_cfg::multiInit, false, false},
            };
            for (const auto& p : order) {
                // A parameter the request leaves out keeps what the record holds. One marked
                // multiOnly is passed over without an error on a single-mode controller.
                if (!changes.Has(p.key) || (p.multiOnly && !multi)) continue;
                // Comparing with the inverted mark flips the value just where it is needed:
                // enableSESManagement true writes 0 to sesManagementDisabled and false writes 1,
                // while enableAutoSecure true writes 1.
                put(record, p.field, flag(p.key) != p.inverted ? 1 : 0);
            }
            if (changes.Has(SMART_MODE_KEY)) {
                std::string text;
                const int smart = body::read(changes, SMART_MODE_KEY, text) == body::READ
                                      ? getBehaviorSmartModeValue(text)
                                      : -1;
                // An unknown word, or a value that is no text, leaves the smart mode in the record
                // and does not refuse the request. "UNIT-ATTENTION" stores 2.
                if (smart != -1) put(record, qx_auto_cfg::smartMode, std::uint64_t(smart));
            }
        }
        status = table.setControllerBehaviorMode(id, record, access.server(), access.session());
        utils::formatted_log_t(DEBUG, "CtrlOpersPl::postctrlBehaviorParams:setControllerBehaviorMode:nRetValue:%1%") %
            status;
        // Not routed through changeAccepted: this answer gives 116 itself as the code and the
        // command layer's own text as the description, with no isRebootRequired member and no
        // request to log in again.
        if (status == int(FIRMWARE_REBOOT_REQUIRED)) {
            answers::success(response);
            const char* text = table.getErrorDesc(status);
            json::Object restart;
            restart["code"] = FIRMWARE_REBOOT_REQUIRED;
            // The test for null is needed because a std::string must not be built from a null
            // pointer.
            restart["description"] = std::string(text == nullptr ? "" : text);
            static_cast<json::Array&>(response["status"]).Insert(restart);
            return OK;
        }
        if (status != 0) {
            const char* text = table.getErrorDesc(status);
            // The command layer's text is parsed into the code for the answer, and the raw status
            // is passed beside it. The HTTP status is 400, as for the failed reads above.
            answers::commandFailure(response, unsigned(utils::Conversion::hexStringto_int(text == nullptr ? "" : text)),
                                    status, access.requestUri());
            return BAD_REQUEST;
        }
        return answers::success(response);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}


}  // namespace plugins
