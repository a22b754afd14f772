// An older controller's configuration view and its clearing, with the
// operating-system test that guards the clearing (and the controller's
// PURGE): every logical drive is tested, whatever its state or access
// policy, unless the client forces the clearing.

#include "libwebplugins/storage/ControllerConfiguration.h"

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/SystemDrive.h"

namespace plugins {

namespace {

typedef ControllerConfiguration::Status Status;
namespace ldc = records::qx_ld_config;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// What slot 169 is asked to clear: the whole configuration.
const std::uint8_t CLEAR_ALL = 1;
// A drive place of an array that holds no drive.
const std::uint64_t NO_DRIVE = 0xFFFF;

}  // namespace

ControllerConfiguration::ControllerConfiguration(const BasePlugin* plugin)
    : m_plugin(*plugin), m_tableSource(&ControllerAccess::commandLayerTable)
{
}

Status ControllerConfiguration::getConfiguration(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // No check that slot 0 lists the controller: the drive list answers
        // an unknown one.
        OpenSteps steps;
        steps.listed = false;
        ControllerAccess access(m_plugin, params, response, m_tableSource);
        if (!access.open(steps)) return access.refusal();

        unsigned locked = 0;
        unsigned lockedForeign = 0;
        {
            DriveList drives(access.table());
            const int status = drives.read(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlPlugin:getConfiguration:getPDsList:nRetVal:  %1% ");
            int failed = 0;
            drives.forEach([&](std::uint16_t deviceId, unsigned) {
                if (failed != 0) return;
                _QX_PD_INFO info = {};
                failed = access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                              access.session());
                if (failed != 0 || records::get(&info, records::qx_pd_info::locked) == 0) return;
                ++locked;
                if (records::get(&info, records::qx_pd_info::securityForeign) != 0) ++lockedForeign;
            });
            if (failed != 0)
                return access.commandFailed(failed, "CtrlPlugin:getConfiguration:getPDInfo:nRetVal:  %1% ");
        }

        answers::success(response);
        // The lists are the answers of the routes that serve them; a route
        // that fails (or is not there) leaves its list null.
        const std::string base = uris::controllerPath(access.serverId(), access.controllerText());
        json::UnknownElement driveGroups = inprocess::valuesOf(m_plugin, base + "/driveGroups");
        json::UnknownElement virtualDrives = inprocess::valuesOf(m_plugin, base + "/virtualDrives");
        json::UnknownElement spares = inprocess::valuesOf(m_plugin, base + "/spares");

        json::Object value;
        value["self"] = elementLink(access.requestUri(), "CONFIGURATION");
        json::Object properties;
        properties["lockedPhysicalDeviceCount"] = static_cast<double>(locked);
        properties["lockedForeignPhysicalDeviceCount"] = static_cast<double>(lockedForeign);
        properties["virtualDrives"] = std::move(virtualDrives);
        properties["driveGroups"] = std::move(driveGroups);
        properties["spares"] = std::move(spares);
        value["properties"] = std::move(properties);
        json::Object links;
        links["controller"] = uris::controller(access.serverId(), access.controllerText());
        value["uris"] = std::move(links);
        response["value"] = std::move(value);
        return OK;
    });
}

std::uint8_t ControllerConfiguration::forceValue(const std::string& text)
{
    if (text.empty()) return 0;
    unsigned low = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        // Only the low 8 bits count, so any number of digits is read
        // without overflow.
        low = (low * 10 + unsigned(c - '0')) & 0xFF;
    }
    return static_cast<std::uint8_t>(low);
}

Status ControllerConfiguration::clearConfiguration(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    if (!fullAccess(m_plugin)) return answers::insufficientPermission(response);
    OpenSteps steps;
    steps.listed = false;
    ControllerAccess access(m_plugin, params, response, m_tableSource);
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();

    const std::string forceText = queryText(m_plugin.getHTTPCommand(), "force");
    if (forceText.empty())
        utils::formatted_log_t(DEBUG, "CtrlPlugin:clearConfig:There is no query parameter for force option");
    const std::uint8_t force = forceValue(forceText);

    if (!access.open(steps)) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t controllerId = access.controllerId();

    _QX_LD_LIST list = {};
    int status = table.getLogicalDriveList(controllerId, &list, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlugin:clearConfig:getLDList:nRetValue:  %1% ");
    utils::formatted_log_t(DEBUG, "nForceDelete:%1%") % unsigned(force);

    if (force == 0) {
        HeldSystem held = HeldSystem::NONE;
        status = findHeldSystem(access, list, held);
        // A logical drive that cannot be read cannot be shown to hold no
        // operating system: it blocks the clearing like one that holds one.
        if (status != 0) return access.commandFailed(status, "CtrlPlugin:clearConfig:getLDInfo:nRetValue:  %1% ");
        if (held != HeldSystem::NONE) return refuseHeldSystem(response, held);
    }

    status = table.clearConfiguration(controllerId, CLEAR_ALL, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlugin:clearConfig:clearconfig:nRetValue:  %1% ");
    return answers::success(response);
}

int ControllerConfiguration::findHeldSystem(ControllerAccess& access, const _QX_LD_LIST& list, HeldSystem& held)
{
    namespace ldl = records::qx_ld_list;
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t controllerId = access.controllerId();
    held = HeldSystem::NONE;
    const std::uint64_t count = records::get(&list, ldl::count);
    for (std::uint32_t i = 0; i < count && i < ldl::entries.count; ++i) {
        const std::uint8_t targetId = std::uint8_t(records::get(&list, ldl::entries.at(i, ldl::entry::targetId)));
        _QX_LD_INFO info = {};
        const int status = table.getLogicalDriveInfo(controllerId, targetId, &info, access.server(), access.session());
        if (status != 0) return status;
        if (records::get(&info, ldc::isEPD) != 0) {
            const int deviceId =
                getLDCorrespondingPDID(controllerId, targetId, table, access.serverId(), access.session());
            if (deviceId != -1) {
                utils::formatted_log_t(DEBUG, "CtrlPlugin:clearConfig:getLDCorrespondingPDID:nLDPDId:%1%") % deviceId;
                // The drive itself is tested too: the enhanced drive shows
                // the host that drive's blocks. A drive that cannot be
                // probed carries no partition table the test could find.
                bool holdsOs = false;
                table.isPDHasOS(controllerId, std::uint16_t(deviceId), &holdsOs, access.server(), access.session());
                if (holdsOs) {
                    held = HeldSystem::ENHANCED_DRIVE;
                    return 0;
                }
            }
        }
        if (systemdrive::holdsSystem(access, targetId)) {
            held = HeldSystem::VIRTUAL_DRIVE;
            return 0;
        }
    }
    return 0;
}

ControllerConfiguration::Status ControllerConfiguration::refuseHeldSystem(json::Object& response, HeldSystem held)
{
    return held == HeldSystem::ENHANCED_DRIVE ? answers::osDriveInConfiguration(response)
                                              : answers::bootPartitionOnLogicalDrive(response);
}

int ControllerConfiguration::getLDCorrespondingPDID(std::uint32_t controllerId, std::uint8_t targetId,
                                                    _COMMAND_HELPER_INFO& table, const std::string& serverId,
                                                    const std::string& session)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getLDCorrespondingPDID");
    ConfigurationBuffer config(table);
    if (config.readCurrent(controllerId, serverId.c_str(), session.c_str()) != 0) return -1;
    const records::ConfigDataView view = config.view();
    for (std::size_t l = 0; l < view.ldCount(); ++l) {
        const unsigned char* ld = view.ld(l);
        if (records::get(ld, ldc::targetId) != targetId) continue;
        if (records::get(ld, ldc::spanDepth) == 0) return -1;
        const std::uint64_t arrayRef = records::get(ld, ldc::spans.at(0, ldc::span::arrayRef));
        const records::ArrayLayout& layout = view.arrayLayout();
        for (std::size_t a = 0; a < view.arrayCount(); ++a) {
            const unsigned char* array = view.array(a);
            if (records::get(array, layout.arrayRef) != arrayRef) continue;
            const std::uint64_t drives = records::get(array, layout.driveCount);
            for (std::uint32_t j = 0; j < drives && j < layout.drives.count; ++j) {
                const std::uint64_t id = records::get(array, layout.drives.at(j, layout.driveDeviceId));
                if (id != NO_DRIVE) return int(id);
            }
            return -1;
        }
        return -1;
    }
    return -1;
}

}  // namespace plugins
