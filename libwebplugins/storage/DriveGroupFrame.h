#pragma once
// What the handler groups of the older drive-group plugin share, whichever
// file holds them: the limits of the array scan's document, its readers,
// and the opening of a drive-group route.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/DriveGroupPlugin.h"

namespace plugins {
namespace drivegroup {

const std::uint16_t NO_DRIVE = 0xFFFF;
const unsigned DEFAULT_BLOCK_SIZE = 512;
// The scan's entries a route looks at; the free-space ids of more could
// not name their drive group.
const std::size_t MAX_DRIVE_GROUPS = 256;
const std::size_t MAX_SPANS = 256;
const int DEVICE_NOT_FOUND = 12;
// Free-space ids are at most this wide: 256 drive groups of 1024 holes.
const unsigned FREE_SPACE_ID_BITS = 32;

// ---- reading the scan's document (through the answer readers, so that a
// member that is missing or of another type reads as 0, "", false or an
// empty list); a member copied whole is null when missing ----

inline json::UnknownElement copyOf(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = answerMembers::find(element, {name});
    return m != nullptr ? *m : json::UnknownElement();
}
inline json::UnknownElement copyOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* m = answerMembers::find(object, {name});
    return m != nullptr ? *m : json::UnknownElement();
}

// A number of the document as the value-text tables take it: cut toward
// zero, then to 16 bits.
inline unsigned short tableCode(double number)
{
    if (!std::isfinite(number)) return 0;
    return static_cast<unsigned short>(static_cast<long long>(std::trunc(number)) & 0xFFFF);
}

inline std::string arrayScanPath(const ControllerRequest& access)
{
    return "/1.0/servers/" + access.serverId() + "/controller/gen7/" + access.controllerText() + "/arrayhelper";
}

// The scan's document of the controller.
inline json::Object arrayScan(const BasePlugin& plugin, const ControllerRequest& access)
{
    json::Object document;
    inprocess::get(plugin, arrayScanPath(access), document, true);
    return document;
}

// The entry whose "name" is the drive-group number, or null.
inline const json::UnknownElement* groupNumbered(const json::Object& document, std::uint32_t number)
{
    const json::Array& groups = answerMembers::array(document, {"driveGroup"});
    for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i)
        if (answerMembers::number(groups[i], {"name"}) == number) return &groups[i];
    return nullptr;
}

// The answer for a drive group the scan does not hold: the command
// layer's text for a device that does not exist, 400. The client named a
// group the controller does not have; nothing failed, so its line is Debug.
inline DriveGroupPlugin::Status groupNotFound(ControllerAccess& access)
{
    access.commandFailed(DEVICE_NOT_FOUND, "DGPl:driveGroup:not found:%1% ", DEBUG);
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// The same answer for a group of the other locality: a foreign group asked
// for without "?foreign=1" on a controller that may mark groups transport
// ready (such a controller's plain group routes answer its native groups
// alone), or a native group asked for with it. Nothing failed: the group
// list asks every group so, the foreign configuration's too.
inline DriveGroupPlugin::Status groupOfOtherLocality(ControllerAccess& access, const std::string& group, bool foreign)
{
    utils::formatted_log_t(INFO, foreign ? "DGPl:driveGroup:%1% is foreign: answered with foreign=1 only"
                                         : "DGPl:driveGroup:%1% is native: answered without foreign=1 only") %
        group;
    const char* text =
        access.table().getErrorDesc != nullptr ? access.table().getErrorDesc(DEVICE_NOT_FOUND) : nullptr;
    const long product = text == nullptr ? 0 : utils::Conversion::hexStringto_int(text);
    answers::commandFailure(access.response(), static_cast<unsigned int>(product), DEVICE_NOT_FOUND,
                            access.requestUri());
    return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
}

// The scan's entry of the drive group the path names (groupText, as the
// client wrote it), found as the group's GET finds it, for the GET and
// every list below the group alike: with "?foreign=1" a group of the
// foreign configuration only; without it a native group, or a foreign one
// where the controller cannot mark groups transport ready or holds no
// foreign drive (its plain routes answer such a group). Null with the
// refusal answered (a text that is no group number as the GET refuses it,
// the controller's failure, or the group's not-found answer): what the GET
// does not find, no list below it lists. The drives
// are read through the answer's records where it has them.
const json::UnknownElement* lookUpDriveGroup(ControllerAccess& access, const json::Object& document,
                                             const std::string& groupText, DriveRecords* answerRecords = nullptr);

// The drive group a route below it is upon (the list of its operations,
// an operation's descriptor and its write), found as the group's GET
// finds it, with the same query, before anything else of the request is
// read or sent: the ids as the GET reads them, then lookUpDriveGroup over
// the controller's scan. False with the GET's refusal answered and its
// status in refusal: no operation answers a group its GET does not find.
// With `shared`, the scan is kept there as the request's shared answer
// (inprocess::SharedAnswer), for a request that only reads and would read
// the same scan again.
bool groupFoundAsItsGet(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                        DriveGroupPlugin::Status& refusal,
                        std::unique_ptr<inprocess::SharedAnswer>* shared = nullptr);

// The scan's entry of the group of the given locality whose spans hold the
// drive, or null: a foreign element's link to its group names the group
// as the scan numbers it, which on a controller that lists its native
// groups first is not its place in the configuration after an import.
const json::UnknownElement* groupHoldingDrive(const json::Object& document, std::uint16_t deviceId, bool foreign);

// Whether the scan's entry is a group of the foreign configuration: its
// elements are read there, and their links carry "?foreign=1".
inline bool isForeignGroup(const json::UnknownElement& group)
{
    return answerMembers::text(group, {"locality"}) == "FOREIGN";
}

// The shared opening of the drive-group routes: the server (69633, 400),
// the controller and drive-group ids (69633, 404) and the command table
// (5054, 500).
inline bool openDriveGroup(ControllerAccess& access, std::uint32_t& groupNumber)
{
    return access.readServerId() && access.readControllerId() &&
           access.readElementId("{drivegroup_id}", idwidth::DRIVE_GROUP, groupNumber) && access.openServer();
}

inline std::string controllerUri(const ControllerRequest& access)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" + access.serverId() +
           "/controllers/gen7/" + access.controllerText();
}

}  // namespace drivegroup
}  // namespace plugins
