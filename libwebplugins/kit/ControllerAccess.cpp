// The older generation's controller preamble and command-failure report.

#include "libwebplugins/kit/ControllerAccess.h"

#include <cstring>
#include <optional>

#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/DescriptorOffer.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/EnclosureRecords.h"

namespace plugins {

namespace {

}  // namespace

_COMMAND_HELPER_INFO* olderCommandTable(const BasePlugin& plugin)
{
    void* library = commandLayerLibrary(plugin);
    if (library == nullptr) return nullptr;
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    return binder == nullptr ? nullptr : binder->getCommandHelperInstance(library);
}

bool isSoftwareRaidController(const BasePlugin& plugin, std::uint32_t controllerId, const std::string& serverId,
                              const std::string& session)
{
    _COMMAND_HELPER_INFO* table = olderCommandTable(plugin);
    if (table == nullptr) return false;
    _QX_CTRL_INFO info = {};
    if (table->getControllerInfo(controllerId, &info, serverId.c_str(), session.c_str()) != 0) return false;
    return records::isSoftwareRaidProduct(recordjson::rawText(&info, records::qx_ctrl_info::productName).c_str());
}

ListedControllers readOlderControllers(const _COMMAND_HELPER_INFO& table, const char* server, const char* session)
{
    ListedControllers listed;
    std::uint8_t count = 0;
    listed.status = table.getControllersList(listed.ids, &count, server, session);
    listed.count = count;
    return listed;
}

int readOlderSasRow(const _COMMAND_HELPER_INFO& table, std::uint16_t controllerId, const char* server,
                    const char* session, OlderSasRow& row, const char** failure)
{
    const auto failed = [failure](int status, const char* line) {
        if (failure != nullptr) *failure = line;
        return status;
    };
    char kind[5] = {};
    int status = table.getControllerGenName(controllerId, kind, server, session);
    if (status != 0) return failed(status, "CtrlsPl:getCtrlListSasAddress:getCtrlGenName:nRetValue:  %1% ");
    kind[sizeof kind - 1] = '\0';
    row.kind = kind;
    if (row.kind == "QX") {
        _QX_MFC_DEFAULTS defaults = {};
        status = table.getMfcDefaults(controllerId, &defaults, server, session);
        if (status != 0) return failed(status, "CtrlsPl:getCtrlListSasAddress:getMfcDefaults:nRetValue:  %1% ");
        row.sasAddress = records::get(&defaults, records::qx_mfc_defaults::sasAddress);
        return 0;
    }
    _QX_CTRL_INFO info = {};
    status = table.getControllerInfo(controllerId, &info, server, session);
    if (status != 0) return failed(status, "CtrlsPl:getCtrlListSasAddress:getCtrlInfo:nRetValue:  %1% ");
    row.sasAddress = records::get(&info, records::qx_ctrl_info::sasAddress);
    return 0;
}

_COMMAND_HELPER_INFO* ControllerAccess::commandLayerTable(const ControllerRequest& request)
{
    return olderCommandTable(request.plugin());
}

ControllerAccess::ControllerAccess(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                                   TableSource source)
    : ControllerRequest(plugin, params, response), m_source(source), m_table(nullptr)
{
}

bool ControllerAccess::openServer()
{
    if (!readServerId()) return false;
    m_table = m_source(*this);
    return m_table != nullptr || repositoryMissing();
}

bool ControllerAccess::readIds(const OpenSteps& steps, bool server)
{
    const bool read = server ? readServerId(steps.badServer) : readControllerId(steps.badController);
    const auto& answer = server ? steps.serverRefusal : steps.controllerRefusal;
    if (read || !answer) return read;
    // The route's own answer is for an id it cannot read; a controller the
    // server does not have is not found, as on every route.
    if (!server && controllerMissing()) return false;
    return refuse(answer(response()));
}

bool ControllerAccess::open(const OpenSteps& steps)
{
    if (!steps.emptyServer && !readIds(steps, true)) return false;
    if (!steps.tableBeforeId && !readIds(steps, false)) return false;
    m_table = m_source(*this);
    if (m_table == nullptr || (steps.listed && m_table->getControllersList == nullptr)) return repositoryMissing();
    if (steps.tableBeforeId && !readIds(steps, false)) return false;
    if (!steps.listed) return true;

    return findListed("ControllerAccess:open:getControllersList:nRetValue:  %1% ");
}

bool ControllerAccess::readControllers(ListedControllers& listed)
{
    // The id may be read before the table is looked for.
    if (m_table == nullptr) m_table = m_source(*this);
    if (m_table == nullptr || m_table->getControllersList == nullptr) return false;
    listed = readOlderControllers(*m_table, server(), session());
    return true;
}

bool ControllerAccess::open(const char* name, unsigned bits, std::uint32_t& id, const OpenSteps& steps, Status badId)
{
    return open(steps) && readElementId(name, bits, id, badId);
}

bool ControllerAccess::openDrive(const char* name, std::uint16_t& deviceId, Status badId)
{
    std::uint32_t id = 0;
    if (!readElementId(name, idwidth::DEVICE, id, badId)) return false;
    deviceId = static_cast<std::uint16_t>(id);
    return listsDrive(deviceId);
}

bool ControllerAccess::listsDrive(std::uint16_t deviceId)
{
    DriveList drives(*m_table);
    // The step judging a write reads the list as the cache holds it: the
    // list tells only whether the drive is there, and the drive's own
    // record, read fresh next, decides what is offered; a drive the cached
    // list lacks is refused, with nothing sent.
    std::optional<utils::FreshReads::SetAside> listed;
    if (offers::ForJudgement::active()) listed.emplace();
    const int status = drives.read(controllerId(), server(), session());
    listed.reset();
    if (!elementListed(status, status == 0 && drives.contains(deviceId),
                       "ControllerAccess:openDrive:getPhysicalDevicesList:nRetValue:  %1% "))
        return false;
    // A device the list holds beside its drives (an enclosure's SES,
    // expander or SGPIO device) is found, but it is no drive.
    return drives.holdsDrive(deviceId) ||
           refuse(answers::notFound(response(), requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST));
}

bool ControllerAccess::openVirtualDrive(const char* name, std::uint8_t& targetId, Status badId)
{
    std::uint32_t id = 0;
    if (!readElementId(name, idwidth::TARGET, id, badId)) return false;
    targetId = static_cast<std::uint8_t>(id);
    return listsVirtualDrive(targetId);
}

namespace {
thread_local bool throughExposedDrive = false;
}

ThroughExposedDrive::ThroughExposedDrive() : m_was(throughExposedDrive) { throughExposedDrive = true; }
ThroughExposedDrive::~ThroughExposedDrive() { throughExposedDrive = m_was; }
bool ThroughExposedDrive::active() { return throughExposedDrive; }

bool ControllerAccess::lookUpVirtualDrive(std::uint8_t targetId, TargetKind& kind)
{
    int status = 0;
    kind = lookUpTarget(*m_table, controllerId(), targetId, server(), session(), status);
    return kind != TargetKind::LIST_FAILED ||
           elementListed(status, false, "ControllerAccess:openVirtualDrive:getLogicalDriveList:nRetValue:  %1% ");
}

bool ControllerAccess::listsVirtualDrive(std::uint8_t targetId)
{
    TargetKind kind = TargetKind::VIRTUAL_DRIVE;
    if (!lookUpVirtualDrive(targetId, kind)) return false;
    if (kind == TargetKind::UNLISTED) return elementListed(0, false, "");
    if (kind == TargetKind::ENHANCED_DRIVE && !ThroughExposedDrive::active())
        return refuse(answers::elementNotFound(response(), "Logical Drive",
                                               http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST));
    return true;
}

bool ControllerAccess::openEnclosureSlot(std::uint16_t enclosureId, const char* name, std::uint32_t& slot)
{
    return readElementId(name, idwidth::SLOT, slot) && listsEnclosureSlot(enclosureId, &slot);
}

bool ControllerAccess::listsEnclosure(std::uint16_t enclosureId) { return listsEnclosureSlot(enclosureId, nullptr); }

bool ControllerAccess::listsEnclosureSlot(std::uint16_t enclosureId, const std::uint32_t* slot)
{
    if (enclosureId == NO_ENCLOSURE_ID) return true;
    _QX_CTRL_INFO info = {};
    const bool extended = m_table->getControllerInfo(controllerId(), &info, server(), session()) == 0 &&
                          records::get(&info, records::qx_ctrl_info::supportExtEnclDrvCount) != 0;
    const EnclosureListRead list = readEnclosureList(*m_table, controllerId(), extended, server(), session());
    bool listed = false;
    // The first entry of the id decides, as the enclosure's own answer.
    for (const EnclosureEntry& e : list.entries)
        if (e.deviceId == enclosureId) {
            listed = slot == nullptr || *slot < e.slotCount;
            break;
        }
    return elementListed(list.status, list.status == 0 && listed,
                         "ControllerAccess:listsEnclosureSlot:getEnclosureList:nRetValue:  %1% ");
}

ControllerAccess::Status ControllerAccess::commandFailed(int status, const char* logText)
{
    return commandFailed(status, logText, ERROR);
}

ControllerAccess::Status ControllerAccess::commandFailed(int status, const char* logText, log_level_t level)
{
    utils::formatted_log_t(level, logText) % status;
    const char* text =
        (m_table != nullptr && m_table->getErrorDesc != nullptr) ? m_table->getErrorDesc(status) : nullptr;
    const long product = text == nullptr ? 0 : utils::Conversion::hexStringto_int(text);
    return answers::commandFailure(response(), static_cast<unsigned int>(product), status, requestUri());
}

bool ControllerAccess::controllerKind(std::string& kind) const
{
    char text[5] = {};
    const int status = m_table->getControllerGenName(controllerId(), text, server(), session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "CtrlAccess:controllerKind:getCtrlGenName:nRetValue:%1%") % status;
        return false;
    }
    kind.assign(text, strnlen(text, sizeof text));
    return true;
}

}  // namespace plugins
