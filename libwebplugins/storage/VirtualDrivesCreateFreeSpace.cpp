// A full creation request that carves virtual drives from the free space
// of an existing drive group. The free space and its group are read
// through their own routes, named by URIs of this server and controller
// only; the group's arrays are found by their references in the current
// configuration, never by position, and the new drives are placed inside
// the chosen hole, taking the group's encryption and protection.

#include <algorithm>
#include <cmath>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/MathHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"
#include "libwebplugins/storage/VirtualDrivesCreatePlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace vdcreate;
namespace ldc = records::qx_ld_config;
typedef VirtualDrivesCreatePlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const char* const NOT_FOUND_ELEMENT = "Logical Drive";

// A member at a path of another route's answer, read leniently.
const json::UnknownElement* at(const json::Object& answer, std::initializer_list<const char*> path)
{
    const json::UnknownElement* element = nullptr;
    const json::Object* object = &answer;
    for (const char* name : path) {
        if (object == nullptr) return nullptr;
        auto found = object->Find(name);
        if (found == object->End()) return nullptr;
        element = &found->element;
        object = element->type() == json::Type::Object ? &static_cast<const json::Object&>(*element) : nullptr;
    }
    return element;
}

std::string textAt(const json::Object& answer, std::initializer_list<const char*> path)
{
    const json::UnknownElement* e = at(answer, path);
    return e != nullptr && e->type() == json::Type::String ? static_cast<const json::String&>(*e).Value()
                                                           : std::string();
}

std::string controllerPath(const ControllerAccess& access)
{
    return "/1.0/servers/" + access.serverId() + "/controllers/gen7/" + std::to_string(access.controllerId());
}

// The free space's route rebuilt from the numbers of a URI of this server
// and controller; empty for any other text.
std::string freeSpacePath(const ControllerAccess& access, const std::string& uri)
{
    ElementRef ref{};
    if (!parseElementUri(uri, access.serverId(), access.controllerId(), ELEMENT_FREE_SPACE, ref)) return std::string();
    return ref.inGroup ? uris::groupFreeSpaceBelow(controllerPath(access), ref.group, ref.id)
                       : uris::freeSpaceBelow(controllerPath(access), ref.id);
}

std::string driveGroupPath(const ControllerAccess& access, const std::string& uri)
{
    ElementRef ref{};
    if (!parseElementUri(uri, access.serverId(), access.controllerId(), ELEMENT_DRIVE_GROUP, ref)) return std::string();
    return uris::driveGroupBelow(controllerPath(access), ref.id, uris::Casing::LOWER);
}

// The array scan's entry of the drive group numbered `number`, or null.
const json::Object* scannedGroup(const json::Object& scan, std::uint32_t number)
{
    const json::UnknownElement* groups = at(scan, {"driveGroup"});
    if (groups == nullptr || groups->type() != json::Type::Array) return nullptr;
    for (const json::UnknownElement& g : static_cast<const json::Array&>(*groups)) {
        const double name = answerMembers::number(objectOf(g), {"name"});
        if (name >= 0 && std::uint32_t(name) == number) return &static_cast<const json::Object&>(g);
    }
    return nullptr;
}

// The array references of a scanned group's spans; 65536 for one out of range.
std::vector<unsigned> spanRefs(const json::Object& group)
{
    std::vector<unsigned> refs;
    for (const json::UnknownElement& span : answerMembers::array(group, {"span"})) {
        const double ref = answerMembers::number(objectOf(span), {"arrayRef"});
        refs.push_back(ref >= 0 && ref < 65536 ? unsigned(ref) : 65536);
    }
    return refs;
}

struct Hole {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// The holes of one array as the free-space routes count them.
std::vector<Hole> holesOf(const ConfigurationBuffer& config, std::uint16_t ref, unsigned blockSize)
{
    std::vector<Hole> holes;
    RaidUtility calculator;
    if (calculator.setExistingArrayInfoFromBuffer(ref, config.data(), config.length(), blockSize) != 0) return holes;
    const bool extended = calculator.getExistingArrayInfo() == nullptr;
    const unsigned char* record =
        extended ? calculator.getExistingArrayInfoExt()->bytes : calculator.getExistingArrayInfo()->bytes;
    const ArrayInfoLayout& layout = extended ? ARRAY_INFO_EXT_LAYOUT : ARRAY_INFO_LAYOUT;
    const std::uint64_t count = std::min<std::uint64_t>(get(record, layout.holeCount), layout.holes.count);
    for (std::uint32_t k = 0; k < count; ++k)
        holes.push_back({get(record, layout.holes.at(k, vx_array_info::hole::startBlock)),
                         get(record, layout.holes.at(k, vx_array_info::hole::size))});
    return holes;
}

}  // namespace

Status VirtualDrivesCreatePlugin::createInFreeSpace(Creation& creation, const json::Object& entry,
                                                    json::Object& response)
{
    ControllerAccess& access = creation.access;
    const json::Array virtualDrives = answerMembers::array(entry, {"virtualDrives"});
    // The newer generation's exemption from the auto-assign policy has no
    // place in these records: taken only as what is built anyway.
    bool exempt = false;
    if (body::read(entry, "ignoreAutoAssignPolicy", exempt) == body::WRONG_TYPE || exempt)
        throw InvalidInput{"ignoreAutoAssignPolicy"};
    // The drives are added to a group as it stands: its spares are its
    // drives' own operation, and spares asked here would be left out.
    auto spares = entry.Find("spares");
    if (spares != entry.End() && !(spares->element.type() == json::Type::Array &&
                                   static_cast<const json::Array&>(spares->element).Size() == 0))
        return answers::memberNotTaken(response, "spares");

    json::Object space;
    const std::string spaceUri = answerMembers::text(entry, {"uponFreeSpace"});
    const std::string spacePath = freeSpacePath(access, spaceUri);
    if (spacePath.empty()) return answers::elementNotFound(response, NOT_FOUND_ELEMENT, BAD_REQUEST);
    if (inprocess::get(*this, spacePath, space, true) != OK) {
        // A group under reconstruction lists none of its free spaces: the
        // creation says why it cannot build there.
        ElementRef ref{};
        if (parseElementUri(spaceUri, access.serverId(), access.controllerId(), ELEMENT_FREE_SPACE, ref) &&
            reconstructs(creation, groupOfFreeSpace(ref)))
            return drivefit::refuseReconstructing(response, "uponFreeSpace", groupOfFreeSpace(ref));
        return answers::elementNotFound(response, NOT_FOUND_ELEMENT, BAD_REQUEST);
    }
    const std::string groupPath = driveGroupPath(access, textAt(space, {"value", "uris", "driveGroup"}));
    json::Object group;
    if (groupPath.empty() || inprocess::get(*this, groupPath, group, true) != OK)
        return answers::elementNotFound(response, NOT_FOUND_ELEMENT, BAD_REQUEST);
    std::uint32_t spaceId = 0, groupNumber = 0;
    parseElementId(textAt(space, {"value", "properties", "displayId"}), idwidth::FREE_SPACE, spaceId);
    parseElementId(textAt(group, {"value", "properties", "displayId"}), idwidth::GROUP_NUMBER, groupNumber);

    _QX_CTRL_INFO info = {};
    int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) {
        utils::formatted_log_t(WARNING, "Error. Fetching Controller Details");
        return access.commandFailed(status, "nRetValue:  %1% ");
    }
    // The configuration as it is now, not as the request began.
    status = creation.readConfiguration();
    if (status != 0) {
        utils::formatted_log_t(WARNING, "Error. Getting Configuration Data from Repository");
        return access.commandFailed(status, "nRetValue:  %1% ");
    }
    const ConfigDataView view = creation.config.view();

    const json::Object scan = arrayScan(access);
    const json::Object* found = scannedGroup(scan, groupNumber);
    if (found == nullptr) {
        access.commandFailed(9, "nRetValue:  %1% ");
        return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    }
    unsigned level = 0;
    if (!raidLevelOf(answerMembers::text(*found, {"raidLevel"}), level)) level = 0;
    const std::vector<unsigned> refs = spanRefs(*found);
    // Each array of the group must be one of the configuration's records.
    const ArrayLayout& layout = view.arrayLayout();
    std::vector<unsigned char> arrays;
    for (unsigned ref : refs) {
        const unsigned char* record = ref < 65536 ? view.arrayWithRef(ref) : nullptr;
        if (record == nullptr) return answers::missingParameters(response);
        arrays.insert(arrays.end(), record, record + layout.size);
    }
    if (refs.empty() || refs.size() > 8) return answers::missingParameters(response);
    const unsigned drivesPerSpan = unsigned(get(arrays.data(), layout.driveCount));

    // What the group's virtual drives hand on to the new ones.
    Inherited inherited;
    inherited.fromGroup = true;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* ld = view.ld(i);
        if (get(ld, ldc::spanDepth) == 0) continue;
        const auto first = unsigned(get(ld, ldc::spans.at(0, ldc::span::arrayRef)));
        if (std::find(refs.begin(), refs.end(), first) == refs.end()) continue;
        if (get(ld, ldc::encryptionType) == 1) inherited.encrypted = true;
        if (get(ld, ldc::piType) == 8) inherited.protectedType2 = true;
        inherited.diskCachePolicy = std::uint8_t(get(ld, ldc::diskCachePolicy));
    }

    Member first;
    if (virtualDrives.Size() != 0 &&
        creation.readDrive(std::uint16_t(get(arrays.data() + layout.drives.entry(0), layout.driveDeviceId)), first) !=
            0) {
        utils::formatted_log_t(ERROR, "Error. failed to get Participant pds block size");
        return answers::missingParameters(response);
    }
    unsigned short pairedGroup = 0;
    const auto holeIndex = static_cast<std::size_t>(utils::MathHelper::unpairedFreeSpaceId(spaceId, pairedGroup));
    const std::vector<Hole> holes = holesOf(creation.config, std::uint16_t(refs.front()), first.blockSize);
    if (holeIndex >= holes.size()) return answers::missingParameters(response);
    Placement placement;
    placement.start = holes[holeIndex].start;
    placement.end = holes[holeIndex].start + holes[holeIndex].size;
    placement.blockSize = first.blockSize;

    creation.readFreeIds();
    // The kind decides what the new drives' records may hold (a cluster
    // access only on a RAID controller).
    creation.readKind();
    // The policies and stripes the controller's configuration service
    // offers a group of the group's drives.
    json::Object settings;
    const int settingsRead = olderservice::settings(
        access, creation.kind, info,
        olderservice::drivesOfArrays(view, std::vector<std::uint16_t>(refs.begin(), refs.end())), settings);
    if (settingsRead != 0) return access.commandFailed(settingsRead, "nRetValue:  %1% ");
    std::vector<unsigned char> lds;
    fillLogicalDrives(creation, virtualDrives, json::Object(), level, drivesPerSpan, refs, placement, inherited, info,
                      settings, lds);
    return commit(creation, info, configurationRecord(layout, refs.size(), arrays, virtualDrives.Size(), lds, 0, {}),
                  response);
}

json::Object VirtualDrivesCreatePlugin::arrayScan(const ControllerAccess& access) const
{
    json::Object scan;
    inprocess::get(*this, drivegroup::arrayScanPath(access), scan, true);
    return scan;
}

bool VirtualDrivesCreatePlugin::reconstructs(Creation& creation, std::uint32_t groupNumber) const
{
    const json::Object scan = arrayScan(creation.access);
    const json::Object* group = scannedGroup(scan, groupNumber);
    if (group == nullptr) return false;
    std::vector<std::uint16_t> refs;
    for (unsigned ref : spanRefs(*group))
        if (ref < 65536) refs.push_back(std::uint16_t(ref));
    return drivefit::olderArraysReconstruct(creation.access, creation.config.view(), refs);
}

}  // namespace plugins
