// The simple creation request: a disk group and a RAID level the
// configuration service offers, a drive count and a group count. The
// drives are taken from the service's disk group in its order (the largest
// first as the spare when one is asked for), and the full request formed of
// them is posted to the creation route under the caller's own session, so
// that it is checked and built as any full request is.

#include <cmath>
#include <cstdint>

#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"
#include "libwebplugins/storage/VirtualDrivesCreatePlugin.h"

namespace plugins {

namespace {

using namespace vdcreate;
typedef VirtualDrivesCreatePlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status CREATED = http::HTTPCommand::HTTP_SUCCESS_CREATED;
const unsigned OEM_VOLUME_NAMES = 3;
// The most groups, and drives per group, one simple request asks for.
const std::uint64_t MAX_COUNT = 255;

// A member that must be there with its type; the request fails otherwise.
const json::Array& strictArray(const json::Object& object, const char* key)
{
    auto found = object.Find(key);
    if (found == object.End() || found->element.type() != json::Type::Array) throw body::Malformed(key);
    return found->element;
}

// An id or count of the request as it stands: a whole number no larger
// than limit, else the request is refused (never cut to fit, which would
// name another group or level).
std::uint64_t whole(const json::Object& entry, const char* key, std::uint64_t limit)
{
    std::uint64_t value = 0;
    if (!answerMembers::wholeNumber(entry, {key}, limit, value)) throw InvalidInput();
    return value;
}

// Whether the service's entry carries this id, read whole.
bool carriesId(const json::Object& offered, const char* key, std::uint64_t id)
{
    std::uint64_t value = 0;
    return answerMembers::wholeNumber(offered, {key}, UINT32_MAX, value) && value == id;
}

double coercedBlocks(const json::Object& drive)
{
    return answerMembers::number(drive, {"properties", "size", "coerced", "512blocks"});
}

std::string uriOf(const json::Object& drive) { return answerMembers::text(drive, {"self", "uri"}); }

json::Object formRequest(const json::Object& raid, const json::Object& settings, json::Array pool, unsigned groups,
                         unsigned perGroup, const json::Object& size, const json::Array& targetIds, bool spare)
{
    json::Object formed;
    if (groups * perGroup == 0) return formed;
    const std::string level = answerMembers::text(raid, {"raidLevel"});
    const std::string diskCache = answerMembers::text(settings, {"diskCachePolicy", "default"});
    const std::string encryption = answerMembers::text(settings, {"encryption", "default"});
    json::Array spanDrives;
    spanDrives.Insert(json::Number(perGroup));
    utils::formatted_log_t(DEBUG, "spanDrives: %1% \n") % perGroup;

    json::Array parameters;
    for (unsigned i = 0; i < groups; ++i) parameters.Insert(json::Object());
    if (spare) {
        if (pool.Size() == 0) throw utils::InputException(ZSRC, __LINE__, "insufficent Drives for creating Spares");
        std::size_t largest = 0;
        double most = 0;
        for (std::size_t k = 0; k < pool.Size(); ++k) {
            const double blocks = coercedBlocks(objectOf(pool[k]));
            if (blocks > most) {
                most = blocks;
                largest = k;
            }
        }
        const std::string uri = uriOf(objectOf(pool[largest]));
        json::Array rest;
        for (std::size_t k = 0; k < pool.Size(); ++k)
            if (k != largest) rest.Insert(pool[k]);
        pool = rest;
        for (unsigned i = 0; i < groups; ++i) {
            utils::formatted_log_t(DEBUG, "SimpleConfig: Spare : %1% for array  %2% :\n") % uri % i;
            json::Object entry;
            entry["physicalDevice"] = uri;
            entry["spareType"] = "DEDICATED-HOT-SPARE";
            json::Array spares;
            spares.Insert(entry);
            static_cast<json::Object&>(parameters[i])["spares"] = spares;
        }
    }
    const bool volumeNames =
        unsigned(launcher::Preferences::get_instance()->get_installation_oem_type()) == OEM_VOLUME_NAMES;
    std::size_t next = 0;
    for (unsigned i = 0; i < groups; ++i) {
        utils::formatted_log_t(DEBUG, "settting dg info for : %1%  :\n") % i;
        json::Object group;
        group["raidLevel"] = level;
        // A service that names no encryption leaves the member out, as it
        // takes a listed text or none.
        if (!encryption.empty()) group["encryption"] = encryption;
        group["spanDrives"] = spanDrives;
        group["diskCachePolicy"] = diskCache;
        if (pool.Size() - next < perGroup)
            throw utils::InputException(ZSRC, __LINE__, "insufficient Drives for the operation");
        json::Array drives;
        for (unsigned j = 0; j < perGroup; ++j, ++next) {
            const std::string uri = uriOf(objectOf(pool[next]));
            utils::formatted_log_t(DEBUG, " SimpleConfig: PD : %1% for array  %2% :\n") % uri % j;
            drives.Insert(json::String(uri));
        }
        group["physicalDevices"] = drives;
        const double id = i < targetIds.Size() && targetIds[i].type() == json::Type::Number
                              ? static_cast<const json::Number&>(targetIds[i]).Value()
                              : 0;
        const long long shown = std::isfinite(id) && id > 0 ? static_cast<long long>(id) : 0;
        json::Object storage;
        storage["storage"] = size;
        json::Object drive;
        drive["size"] = storage;
        drive["name"] =
            std::string(volumeNames ? "Volume_" : "VDName_") + (shown <= 9 ? "0" : "") + std::to_string(shown);
        json::Array virtualDrives;
        virtualDrives.Insert(drive);
        json::Object& entry = parameters[i];
        entry["driveGroup"] = group;
        entry["virtualDrives"] = virtualDrives;
    }
    formed["parameters"] = parameters;
    return formed;
}

}  // namespace

Status VirtualDrivesCreatePlugin::createSimpleVirtualDriveRequest(Creation& creation, const json::Object& request,
                                                                  json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createSimpleVirtualDriveRequest");
    ControllerAccess& access = creation.access;
    json::Object service;
    const Status read = inprocess::get(*this,
                                       "/1.0/servers/" + access.serverId() + "/controllers/gen7/" +
                                           std::to_string(access.controllerId()) + "/configurationService",
                                       service, true);
    if (read != OK) return answers::failure(response, read);

    const json::Array& parameters = strictArray(request, "parameters");
    if (parameters.Size() == 0 || parameters[0].type() != json::Type::Object) throw body::Malformed("parameters");
    const json::Object entry = parameters[0];
    const json::Object properties = answerMembers::object(service, {"value", "properties"});
    const json::Array& settings = strictArray(properties, "settings");
    if (settings.Size() == 0 || settings[0].type() != json::Type::Object) throw body::Malformed("settings");
    const json::Array& raidLevels = strictArray(properties, "raidLevels");
    const json::Array& diskGroups = strictArray(properties, "diskGroups");

    const std::uint64_t groupId = whole(entry, "groupId", UINT32_MAX);
    const std::uint64_t raidId = whole(entry, "raidId", UINT32_MAX);
    const auto groups = unsigned(whole(entry, "virtualDriveCount", MAX_COUNT));
    const auto perGroup = unsigned(whole(entry, "physicalDevicePerDriveGroup", MAX_COUNT));
    json::Array pool;
    for (const json::UnknownElement& g : diskGroups) {
        const json::Object group = objectOf(g);
        if (carriesId(group, "groupId", groupId)) {
            pool = answerMembers::array(group, {"physicalDevices"});
            break;
        }
    }
    json::Object raid;
    for (const json::UnknownElement& r : raidLevels) {
        const json::Object level = objectOf(r);
        if (carriesId(level, "raidId", raidId)) {
            raid = level;
            break;
        }
    }
    const json::Object formed =
        formRequest(raid, static_cast<const json::Object&>(settings[0]), pool, groups, perGroup,
                    answerMembers::object(entry, {"size"}), answerMembers::array(properties, {"availableTargetIds"}),
                    answerMembers::flag(entry, {"createSpare"}));
    utils::formatted_log_t(DEBUG, "Request : %1% ") % json::Writer::ToString(formed);

    // The formed request runs as the caller's own: same session, same
    // access level.
    json::Object answer;
    const Status made =
        inprocess::post(*this, utils::Conversion::trimPrefixURI(access.requestUri()), formed, answer, true);
    utils::formatted_log_t(DEBUG, "final httpStatus:%1%") % made;
    response = answer;
    if (made == CREATED) answers::success(response, CREATED);
    return made;
}

}  // namespace plugins
