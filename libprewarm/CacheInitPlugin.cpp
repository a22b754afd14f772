// The warm-up library: its entry points, the start-up walk through the
// list routes and the command-table walk of its one route.

#include "libprewarm/CacheInitPlugin.h"

#include <ctime>
#include <map>
#include <vector>

#include "libctlstore/Records.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/ControllerRequest.h"
#include "libwebplugins/PluginLibrary.h"
#include "libwebplugins/PluginManager.h"
#include "libwebplugins/PluginRegistration.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef CacheInitPlugin::Status Status;

const Route<CacheInitPlugin> CACHE_INIT_ROUTES[] = {
    {GET, "/initializeCache", SESSION, PLUGIN_HANDLER(CacheInitPlugin, initializeCache)},
};

const int MAX_CONTROLLERS = 64;
// Every foreign configuration of the controller.
const std::uint8_t ALL_FOREIGN = 255;
// The lists of a controller the client reads first, by their link.
const char* const CONTROLLER_LISTS[] = {"physicalDevices", "virtualDrives", "driveGroups", "enclosures"};

template <typename Record>
Record* as(std::vector<unsigned char>& bytes)
{
    return reinterpret_cast<Record*>(bytes.data());
}

std::string linkOf(const json::Object& controller, const char* key)
{
    auto uris = controller.Find("uris");
    if (uris == controller.End() || uris->element.type() != json::Type::Object) return std::string();
    const json::Object& links = uris->element;
    auto link = links.Find(key);
    if (link == links.End() || link->element.type() != json::Type::String) return std::string();
    return static_cast<const json::String&>(link->element).Value();
}

}  // namespace

CacheInitPlugin::CacheInitPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy),
      m_serverId(utils::System::get_instance()->getMACAddress()),
      m_session(sessionText(command))
{
    utils::formatted_log_t(FUNCTION_ENTRY, "CacheInitPlugin");
}

CacheInitPlugin::~CacheInitPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~CacheInitPlugin"); }

Status CacheInitPlugin::startCache() const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startCache");
    utils::formatted_log_t(WARNING, "Cache init started");
    const http::RestApi walk(http::RestApi::GET, "/initializeCache", false);
    executePlugin(&walk);

    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);
    const http::RestApi list(http::RestApi::GET, "/1.0/servers/" + mac + "/controllers", true);
    json::Object answer;
    const Status status = executePlugin(&list, answer);

    auto values = answer.Find("values");
    if (values != answer.End() && values->element.type() == json::Type::Array) {
        const json::Array& controllers = values->element;
        for (const json::UnknownElement& element : controllers) {
            if (element.type() != json::Type::Object) continue;
            json::Object scratch;
            for (const char* key : CONTROLLER_LISTS) {
                // A link that is missing asks for a path no route matches;
                // the walk goes on with the next one.
                const http::RestApi read(http::RestApi::GET,
                                         utils::Conversion::trimPrefixURI(linkOf(element, key)), true);
                executePlugin(&read, scratch);
            }
        }
    }
    utils::formatted_log_t(WARNING, "Cache init started completed on %1%") % static_cast<long long>(std::clock());
    return status;
}

Status CacheInitPlugin::initializeCache(const RestParams&, const json::Object&, json::Object& response)
{
    void* library = commandLayerLibrary(*this);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    const _COMMAND_HELPER_INFO* table =
        library == nullptr || binder == nullptr ? nullptr : binder->getCommandHelperInstance(library);
    if (table == nullptr) {
        answers::repositoryNotInitialized(response);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    getControllerList(table);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

void CacheInitPlugin::getControllerList(const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerList");
    std::uint16_t ids[MAX_CONTROLLERS] = {};
    std::uint8_t count = 0;
    if (table->getControllersList(ids, &count, m_serverId.c_str(), m_session.c_str()) != 0) return;
    for (std::uint8_t i = 0; i < count && i < MAX_CONTROLLERS; ++i) getControllerInfo(ids[i], table);
}

void CacheInitPlugin::getControllerInfo(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerInfo");
    std::vector<unsigned char> info(records::qx_ctrl_info::SIZE, 0);
    if (table->getControllerInfo(controllerId, as<_QX_CTRL_INFO>(info), m_serverId.c_str(), m_session.c_str()) != 0)
        return;
    getLogicalDrivesList(controllerId, table);
    unsigned short foreign = 0;
    getPhysicalDevicesList(controllerId, table, &foreign);
    getConfigurationData(controllerId, table);
    if (foreign != 0) getForeignConfig(controllerId, table);
    if (records::get(info.data(), records::qx_ctrl_info::supportExtEnclDrvCount) != 0)
        getEnclosureListExt(controllerId, table);
    else
        getEnclosureList(controllerId, table);
    if (records::get(info.data(), records::qx_ctrl_info::energyPackPresent) != 0) getBBUInfo(controllerId, table);
}

void CacheInitPlugin::getLogicalDrivesList(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getLogicalDrivesList");
    namespace ll = records::qx_ld_list;
    std::vector<unsigned char> list(ll::SIZE, 0);
    if (table->getLogicalDriveList(controllerId, as<_QX_LD_LIST>(list), m_serverId.c_str(), m_session.c_str()) != 0)
        return;
    const std::uint32_t count = static_cast<std::uint32_t>(records::get(list.data(), ll::count));
    for (std::uint32_t i = 0; i < count && i < ll::MAX_LDS; ++i)
        getLogicalDriveInfo(controllerId,
                            static_cast<unsigned char>(records::get(list.data(), ll::entries.at(i, ll::entry::targetId))),
                            table);
}

void CacheInitPlugin::getLogicalDriveInfo(unsigned int controllerId, unsigned char targetId,
                                          const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getLogicalDriveInfo");
    std::vector<unsigned char> info(records::qx_ld_info::SIZE, 0);
    table->getLogicalDriveInfo(controllerId, targetId, as<_QX_LD_INFO>(info), m_serverId.c_str(), m_session.c_str());
}

void CacheInitPlugin::getPhysicalDevicesList(unsigned int controllerId, const _COMMAND_HELPER_INFO* table,
                                             unsigned short* foreignCount) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPhysicalDevicesList");
    namespace pl = records::qx_pd_list;
    void* list = nullptr;
    const int status = table->getPhysicalDevicesList(controllerId, &list, m_serverId.c_str(), m_session.c_str());
    if (status == 0 && list != nullptr) {
        const std::uint32_t count = static_cast<std::uint32_t>(records::get(list, pl::count));
        const std::uint32_t size = static_cast<std::uint32_t>(records::get(list, pl::totalSize));
        for (std::uint32_t i = 0; i < count; ++i) {
            // Never past the list the command layer handed out.
            if (size != 0 && pl::entryOffset(i) + pl::ENTRY_SIZE > size) break;
            const auto* entry = static_cast<const unsigned char*>(list) + pl::entryOffset(i);
            const std::uint16_t deviceId = static_cast<std::uint16_t>(records::get(entry, pl::entry::deviceId));
            std::vector<unsigned char> info(records::qx_pd_info::SIZE, 0);
            table->getPhysicalDeviceInfo(controllerId, deviceId, as<_QX_PD_INFO>(info), m_serverId.c_str(),
                                         m_session.c_str());
            if (records::get(info.data(), records::qx_pd_info::ddfForeign) != 0) ++*foreignCount;
            unsigned char pages[records::pd_records::VPD_PAGE_LIST] = {};
            table->getSupportedVPDPageList(controllerId, deviceId, pages, m_serverId.c_str(), m_session.c_str(), 0);
        }
    }
    table->freePhysicalDevicesListMem(list);
}

void CacheInitPlugin::getConfigurationData(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurationData");
    _QX_CONFIG_DATA* configuration = nullptr;
    table->getConfigurationData(controllerId, &configuration, m_serverId.c_str(), m_session.c_str());
    table->freeConfigurationDataMem(configuration);
}

void CacheInitPlugin::getForeignConfig(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getForeignConfig");
    std::vector<unsigned char> scan(records::qx_foreign_scan::SIZE, 0);
    table->scanForeignConfig(controllerId, scan.data(), m_serverId.c_str(), m_session.c_str());
    _QX_CONFIG_DATA* imported = nullptr;
    table->readConfigAfterImport(controllerId, ALL_FOREIGN, &imported, m_serverId.c_str(), m_session.c_str());
    table->freeReadConfigAfterImportMem(imported);
}

void CacheInitPlugin::getEnclosureList(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEnclosureList");
    std::vector<unsigned char> list(records::qx_encl_list::SIZE, 0);
    table->getEnclosureList(controllerId, as<_QX_ENCL_LIST>(list), m_serverId.c_str(), m_session.c_str());
}

void CacheInitPlugin::getEnclosureListExt(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEnclosureListExt");
    void* list = nullptr;
    table->getEnclosureListExt(controllerId, &list, m_serverId.c_str(), m_session.c_str());
    table->freeEnclosureListExtMem(list);
}

void CacheInitPlugin::getBBUInfo(unsigned int controllerId, const _COMMAND_HELPER_INFO* table) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBBUInfo");
    std::vector<unsigned char> design(records::qx_bbu_design::SIZE, 0);
    std::vector<unsigned char> status(records::qx_bbu_status::SIZE, 0);
    std::vector<unsigned char> properties(records::qx_bbu_properties::SIZE, 0);
    std::vector<unsigned char> capacity(records::qx_bbu_capacity::SIZE, 0);
    const char* server = m_serverId.c_str();
    const char* session = m_session.c_str();
    table->getBBUDesignInfo(controllerId, as<_QX_BBU_DESIGN_INFO>(design), server, session);
    table->getBBUStatus(controllerId, as<_QX_BBU_STATUS>(status), server, session);
    table->getBBUProperties(controllerId, properties.data(), server, session);
    table->getBBUCapacity(controllerId, as<_QX_BBU_CAPACITY_INFO>(capacity), server, session);
}

CacheInitPluginProxy::CacheInitPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CACHE_INIT_ROUTES)
{
}

void CacheInitPluginProxy::startup(launcher::Preferences*, const launcher::PluginManager* manager)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startup");
    if (m_startupPlugin || manager == nullptr) return;
    m_command.reset(manager->getDummyHTTPCommand());
    if (!m_command) return;
    m_startupPlugin.reset(new CacheInitPlugin(m_command.get(), this));
    m_startupPlugin->startCache();
}

void CacheInitPluginProxy::shutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
    m_startupPlugin.reset();
    m_command.reset();
}

static PluginRegistration<CacheInitPluginProxy> registration;

}  // namespace plugins

extern "C" unsigned int getID() { return plugins::CACHE_INIT_LOAD_ORDER; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
