// The free spaces of an older controller: a drive group's holes and one
// of them, and the controller's list of every group's holes and one of
// them. A hole is one of a drive group's first array; its id is the
// drive-group number x 1024 + the hole's index, so that every list and
// both single routes name the same hole by the same id.

#include "libwebplugins/storage/DriveGroupPlugin.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/MathHelper.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"
#include "libwebplugins/storage/DriveGroupFrame.h"

namespace plugins {

namespace {

using namespace records;
using namespace drivegroup;
typedef DriveGroupPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;

// The first array record with the reference and the block size of its
// first member that answers (512 when none does).
struct ArrayOfGroup {
    const unsigned char* array = nullptr;
    unsigned blockSize = DEFAULT_BLOCK_SIZE;
};

ArrayOfGroup locateArray(ControllerAccess& access, const ConfigDataView& view, std::uint64_t ref)
{
    ArrayOfGroup found;
    found.array = view.arrayWithRef(ref);
    if (found.array == nullptr) return found;
    const ArrayLayout& layout = view.arrayLayout();
    const std::uint32_t members =
        std::uint32_t(std::min<std::uint64_t>(get(found.array, layout.driveCount), layout.drives.count));
    for (std::uint32_t j = 0; j < members; ++j) {
        const auto deviceId = std::uint16_t(get(found.array + layout.drives.entry(j), layout.driveDeviceId));
        if (deviceId == NO_DRIVE) continue;
        _QX_PD_INFO info = {};
        if (access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                 access.session()) != 0)
            continue;
        found.blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
        break;
    }
    return found;
}

// The array references of a drive group's spans, as the array scan gives them.
std::vector<std::uint16_t> arrayRefs(const json::Array& spans)
{
    std::vector<std::uint16_t> refs;
    for (const json::UnknownElement& span : spans) {
        const double ref = answerMembers::number(span, {"arrayRef"});
        if (ref >= 0 && ref < 65536) refs.push_back(std::uint16_t(ref));
    }
    return refs;
}

// The free holes of a drive group's first array in the configuration; a
// group under reconstruction has none (a foreign one is under none: its
// logical drives are not the controller's own to read).
class GroupHoles {
public:
    GroupHoles(ControllerAccess& access, const ConfigurationBuffer& config, const json::UnknownElement& group,
               bool foreign)
        : m_access(access), m_spanCount(answerMembers::array(group, {"span"}).Size() % 256)
    {
        const json::Array& spans = answerMembers::array(group, {"span"});
        const std::uint64_t ref =
            spans.Size() == 0
                ? 0
                : static_cast<std::uint64_t>(std::max(0.0, answerMembers::number(spans[0], {"arrayRef"})));
        const ArrayOfGroup array = locateArray(access, config.view(), ref);
        m_calculator.setExistingArrayInfoFromBuffer(std::uint16_t(ref), config.data(), config.length(),
                                                    array.blockSize);
        m_calculator.getDriveGroupFreeSpaceId(m_holes);
        m_extended = m_calculator.getExistingArrayInfo() == nullptr;
        if (!foreign && !m_holes.empty() && drivefit::olderArraysReconstruct(access, config.view(), arrayRefs(spans)))
            m_holes.clear();
    }

    std::size_t count() const { return m_holes.size(); }

    // "size"."free" of one hole: its usable blocks for the drive group's
    // RAID level over all its spans, in the unit of the first member's
    // block size.
    json::Object freeSize(unsigned short hole)
    {
        const std::uint64_t blocks = m_calculator.getRaidSpecificSize(hole) * m_spanCount;
        const unsigned char* record = m_extended ? m_calculator.getExistingArrayInfoExt()->bytes
                                                 : m_calculator.getExistingArrayInfo()->bytes;
        const ArrayLayout& layout = m_extended ? ARRAY_EXT_LAYOUT : ARRAY_LAYOUT;
        const auto first = std::uint16_t(get(record + layout.drives.entry(0), layout.driveDeviceId));
        unsigned blockSize = 0;
        _QX_PD_INFO info = {};
        if (get(record, layout.driveCount) != 0 && first != NO_DRIVE &&
            m_access.table().getPhysicalDeviceInfo(m_access.controllerId(), first, &info, m_access.server(),
                                                   m_access.session()) == 0)
            blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize,
                                                                         false);
        if (value == 0) unit = "KB";
        json::Object free;
        free["value"] = value;
        free["unit"] = unit;
        free["512blocks"] = static_cast<double>(blocks);
        json::Object size;
        size["free"] = free;
        return size;
    }

private:
    ControllerAccess& m_access;
    std::uint64_t m_spanCount;
    RaidUtility m_calculator;
    std::vector<int> m_holes;
    bool m_extended = false;
};

// The drive group's own keys that a free space repeats, from the
// drive-group resource; "type" alone when it does not answer.
json::Object groupKeys(const BasePlugin& plugin, const ControllerRequest& access, const std::string& groupText,
                       bool foreign)
{
    static const char* const KEYS[] = {"encryption", "type",    "protection", "diskCachePolicy",
                                       "emulation",  "powerSavingOptions",    "setting",
                                       "current",    "powerSavingPolicyMismatchReason"};
    json::Object answer;
    json::Object keys;
    const Status status =
        inprocess::get(plugin,
                       uris::foreignLink(uris::driveGroupBelow(uris::controllerPath(access.serverId(),
                                                                                    access.controllerText()),
                                                               groupText, uris::Casing::LOWER),
                                         foreign),
                       answer);
    if (status != OK) {
        keys["type"] = "NORMAL";
        return keys;
    }
    const json::UnknownElement properties = copyOf(copyOf(answer, "value"), "properties");
    for (const char* key : KEYS) keys[key] = copyOf(properties, key);
    return keys;
}

void appendMembers(json::Object& out, const json::Object& members)
{
    for (const json::Object::Member& member : members) out[member.name] = member.element;
}

// The configuration and the controller information a free-space route
// reads first (the foreign configuration for a foreign group); false with
// the answer written.
bool readControllerForHoles(ControllerAccess& access, ConfigurationBuffer& config, bool foreign, const char* infoLog,
                            const char* configLog, Status& refusal, Status failureStatus)
{
    _QX_CTRL_INFO info = {};
    int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) {
        access.commandFailed(status, infoLog);
        refusal = failureStatus;
        return false;
    }
    std::string kind;
    status = foreign ? config.readForeign(access.controllerId(), access.controllerKind(kind) && kind == "QX",
                                          access.server(), access.session())
                     : config.readCurrent(access.controllerId(), access.server(), access.session());
    if (status != 0) {
        access.commandFailed(status, configLog);
        refusal = failureStatus;
        return false;
    }
    return true;
}

}  // namespace

// ---- free spaces of a drive group ----

Status DriveGroupPlugin::getDriveGroupFreeSpaces(const RestParams& params, const json::Object&,
                                                 json::Object& response)
{
    // An input exception counts as the list's own failure: 500.
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::UnknownElement* found = lookUpDriveGroup(access, document, pathParameter(params, "{drivegroup_id}"));
        if (found == nullptr) return access.refusal();
        const json::UnknownElement group = *found;

        // A foreign group's holes lie in the foreign configuration.
        const bool foreign = isForeignGroup(group);
        ConfigurationBuffer config(access.table());
        Status refusal = OK;
        if (!readControllerForHoles(access, config, foreign, "DGPl:getDGFreeSpaces:getControllerInfo:nRetValue:%1% ",
                                    "DGPl:getDGFreeSpaces:getConfigData:nRetValue:%1% ", refusal,
                                    http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL))
            return refusal;
        GroupHoles holes(access, config, group, foreign);
        const json::Object keys = groupKeys(*this, access, pathParameter(params, "{drivegroup_id}"), foreign);
        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        const std::string controllerLink =
            uris::controller(access.serverId(), std::to_string(access.controllerId()));

        json::Array values;
        for (std::size_t k = 0; k < holes.count(); ++k) {
            const std::int64_t id = utils::MathHelper::pairedFreeSpaceId(std::uint16_t(groupNumber), std::uint16_t(k));
            json::Object value;
            value["self"]["uri"] = uris::foreignLink(uris::withoutQuery(access.requestUri()) + "/" + std::to_string(id), foreign);
            value["self"]["type"] = "FREE-SPACE";
            json::Object properties;
            properties["raidLevel"] = raidLevel;
            properties["displayRaidLevel"] = raidLevel;
            properties["displayId"] = std::to_string(id);
            properties["size"] = holes.freeSize(std::uint16_t(k));
            appendMembers(properties, keys);
            value["properties"] = properties;
            value["uris"]["driveGroup"] = uris::foreignLink(uris::driveGroupBelow(controllerLink, groupNumber), foreign);
            value["uris"]["controller"] = controllerLink;
            values.Insert(value);
        }
        answers::success(response);
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

Status DriveGroupPlugin::getDriveGroupFreeSpaceData(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        std::uint32_t freeSpaceId = 0;
        if (!openDriveGroup(access, groupNumber) ||
            !access.readElementId("{freespace_id}", FREE_SPACE_ID_BITS, freeSpaceId))
            return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::UnknownElement* found = lookUpDriveGroup(access, document, pathParameter(params, "{drivegroup_id}"));
        if (found == nullptr) return access.refusal();
        const json::UnknownElement group = *found;

        // A foreign group's holes lie in the foreign configuration.
        const bool foreign = isForeignGroup(group);
        ConfigurationBuffer config(access.table());
        Status refusal = OK;
        if (!readControllerForHoles(access, config, foreign, "DGPl:getDGFreeSpaceData:getControllerInfo:nRetVal:%1% ",
                                    "DGPl:getDGFreeSpaceData:getConfigData:nRetVal:%1% ", refusal,
                                    http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL))
            return refusal;
        GroupHoles holes(access, config, group, foreign);
        unsigned short pairedGroup = 0;
        const auto hole = static_cast<std::size_t>(utils::MathHelper::unpairedFreeSpaceId(freeSpaceId, pairedGroup));
        // An index past the hole table names no free space, and an id paired
        // with another drive group names none of this one.
        if (hole >= holes.count() || pairedGroup != groupNumber)
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        json::Object value;
        // A foreign group's hole is reached by its own link only.
        value["self"]["uri"] = uris::foreignLink(uris::withoutQuery(access.requestUri()), foreign);
        value["self"]["type"] = "FREE-SPACE";
        json::Object properties;
        properties["displayId"] = pathParameter(params, "{freespace_id}");
        properties["raidLevel"] = raidLevel;
        properties["displayRaidLevel"] = raidLevel;
        properties["size"] = holes.freeSize(std::uint16_t(hole));
        appendMembers(properties, groupKeys(*this, access, groupText, foreign));
        value["properties"] = properties;
        answers::success(response);
        value["uris"]["driveGroup"] = uris::foreignLink(uris::driveGroupBelow(controllerUri(access), groupText), foreign);
        value["uris"]["controller"] = controllerUri(access);
        response["value"] = value;
        return OK;
    });
}

// ---- free spaces of the controller ----

Status DriveGroupPlugin::getControllerFreeSpaces(const RestParams& params, const json::Object&,
                                                 json::Object& response)
{
    // An input exception counts as the list's own failure: 500.
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        if (groups.Size() == 0) {
            answers::success(response);
            response["count"] = 0;
            response["values"] = json::Array();
        }
        ConfigurationBuffer config(access.table());
        Status refusal = OK;
        if (!readControllerForHoles(access, config, false, "DGPl:getCtrlFreeSpaces:getControllerInfo:nRetVal:%1% ",
                                    "DGPl:getCtrlFreeSpaces:getConfigData:nRetVal:%1% ", refusal, BAD_REQUEST))
            return refusal;

        json::Array values;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i) {
            const double name = answerMembers::number(groups[i], {"name"});
            if (!(name >= 0 && name < MAX_DRIVE_GROUPS)) continue;
            GroupHoles holes(access, config, groups[i], false);
            for (std::size_t k = 0; k < holes.count(); ++k) {
                const std::int64_t id =
                    utils::MathHelper::pairedFreeSpaceId(std::uint16_t(name), std::uint16_t(k));
                json::Object answer;
                const Status status = inprocess::get(*this,
                                                     uris::freeSpaceBelow(uris::controllerPath(access.serverId(),
                                                                                               access.controllerText()),
                                                                          std::uint32_t(id)),
                                                     answer);
                // A hole whose answer failed is left out rather than shown
                // as nothing.
                if (status != OK) continue;
                values.Insert(copyOf(answer, "value"));
            }
        }
        answers::success(response);
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

Status DriveGroupPlugin::getControllerFreeSpaceData(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t freeSpaceId = 0;
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{freespace_id}", FREE_SPACE_ID_BITS, freeSpaceId) || !access.openServer())
            return access.refusal();
        unsigned short ignored = 0;
        const auto hole = static_cast<std::size_t>(utils::MathHelper::unpairedFreeSpaceId(freeSpaceId, ignored));
        const std::uint32_t groupNumber = freeSpaceId >> 10;

        const json::Object document = arrayScan(*this, access);
        if (answerMembers::array(document, {"driveGroup"}).Size() == 0)
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        const json::UnknownElement* found = groupNumbered(document, groupNumber);
        if (found == nullptr) return groupNotFound(access);
        const json::UnknownElement group = *found;

        ConfigurationBuffer config(access.table());
        _QX_CTRL_INFO info = {};
        int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
        if (status == 0) status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) {
            answers::setStatus(response, status, "failure");
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        GroupHoles holes(access, config, group, false);
        if (hole >= holes.count()) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        json::Object value;
        value["self"]["uri"] = access.requestUri();
        value["self"]["type"] = "FREE-SPACE";
        json::Object properties;
        properties["displayId"] = pathParameter(params, "{freespace_id}");
        properties["raidLevel"] = raidLevel;
        properties["displayRaidLevel"] = raidLevel;
        properties["size"] = holes.freeSize(std::uint16_t(hole));
        appendMembers(properties, groupKeys(*this, access, std::to_string(groupNumber), false));
        value["properties"] = properties;
        value["uris"]["driveGroup"] = uris::driveGroupBelow(controllerUri(access), groupNumber);
        value["uris"]["controller"] = controllerUri(access);
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

}  // namespace plugins
