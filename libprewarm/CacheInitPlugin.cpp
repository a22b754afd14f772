// The warm-up library: its entry points, the start-up walk through the
// list routes and the command-table walk of its one route.

#include "libprewarm/CacheInitPlugin.h"

#include <dlfcn.h>

#include <ctime>
#include <exception>
#include <map>
#include <vector>

#include "libctlstore/Records.h"
#include "libfcgicmd/RestApi.h"
#include "libwebplugins/kit/InProcess.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/framework/PluginLibrary.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"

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

Status CacheInitPlugin::startCache()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startCache");
    utils::formatted_log_t(WARNING, "Cache init started");
    // The command-table walk runs here, not through its route, so that it
    // reports its controllers to the start-up's budget.
    if (proceed("the command-table walk")) {
        json::Object ignored;
        initializeCache(RestParams(), json::Object(), ignored);
    }

    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);
    const std::string path = "/1.0/servers/" + mac + "/controllers";
    json::Object answer;
    if (!proceed(path)) return http::HTTPCommand::HTTP_SUCCESS_OK;
    const Status status = inprocess::get(*this, path, answer, true);

    auto values = answer.Find("values");
    if (values != answer.End() && values->element.type() == json::Type::Array) {
        const json::Array& controllers = values->element;
        for (const json::UnknownElement& element : controllers) {
            if (element.type() != json::Type::Object) continue;
            json::Object scratch;
            for (const char* key : CONTROLLER_LISTS) {
                // A link that is missing asks for a path no route matches;
                // the walk goes on with the next one.
                const std::string link = utils::Conversion::trimPrefixURI(linkOf(element, key));
                if (!proceed(link)) return status;
                inprocess::get(*this, link, scratch, true);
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
    for (std::uint8_t i = 0; i < count && i < MAX_CONTROLLERS; ++i) {
        if (!proceed("the records of controller " + std::to_string(ids[i]))) return;
        getControllerInfo(ids[i], table);
    }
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

bool WarmUpProgress::begin(const std::string& step)
{
    std::lock_guard<std::mutex> hold(m_guard);
    if (m_stopped) return false;
    m_step = step;
    return true;
}

void WarmUpProgress::finish()
{
    {
        std::lock_guard<std::mutex> hold(m_guard);
        m_done = true;
    }
    m_ended.notify_all();
}

void WarmUpProgress::stop()
{
    {
        std::lock_guard<std::mutex> hold(m_guard);
        m_stopped = true;
    }
    m_ended.notify_all();
}

bool WarmUpProgress::waitFor(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> hold(m_guard);
    return m_ended.wait_for(hold, time, [this] { return m_done; });
}

bool WarmUpProgress::waitForEndOrStop(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> hold(m_guard);
    return m_ended.wait_for(hold, time, [this] { return m_done || m_stopped; });
}

std::string WarmUpProgress::current() const
{
    std::lock_guard<std::mutex> hold(m_guard);
    return m_step;
}

namespace {

// A walk still held up in a controller's command at shutdown returns into
// this library, so the library is kept mapped past the plugin manager's
// unload.
void keepThisLibraryLoaded()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&keepThisLibraryLoaded), &self) == 0 || self.dli_fname == nullptr) return;
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void CacheInitPluginProxy::startup(launcher::Preferences* preferences, const launcher::PluginManager* manager)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "startup");
    if (m_walk || manager == nullptr) return;
    std::shared_ptr<Walk> walk = std::make_shared<Walk>();
    walk->command.reset(manager->getDummyHTTPCommand());
    if (!walk->command) return;
    walk->plugin.reset(new CacheInitPlugin(walk->command.get(), this));
    walk->plugin->setProgress(&walk->progress);
    m_walk = walk;
    m_walker = std::thread([walk] {
        // An exception must not end the process from a thread of its own;
        // the walk is only a head start for the first reads.
        try {
            walk->plugin->startCache();
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "Cache warm-up ended by an exception: %1%") % e.what();
        } catch (...) {
            utils::formatted_log_t(ERROR, "Cache warm-up ended by an exception: %1%") % "unknown";
        }
        walk->progress.finish();
    });
    if (preferences == nullptr) preferences = launcher::Preferences::get_instance();
    const long long budget = static_cast<long long>(preferences->get_cache_warmup_budget());
    // The start-up goes on at once: the server serves while the walk reads.
    m_watch = std::thread([walk, budget] {
        if (walk->progress.waitForEndOrStop(std::chrono::seconds(budget))) return;
        walk->progress.stop();
        utils::formatted_log_t(WARNING, "Cache warm-up stopped at its budget of %1% s: %2% and the reads after it "
                                        "are left to the first clients") %
            budget % walk->progress.current();
    });
}

CacheInitPluginProxy::~CacheInitPluginProxy() { shutdown(); }

void CacheInitPluginProxy::shutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
    if (!m_walk) return;
    m_walk->progress.stop();
    if (m_watch.joinable()) m_watch.join();
    if (m_walker.joinable()) {
        // A walk between two reads ends at once; one inside a read that
        // does not come back is left to end with the process.
        if (m_walk->progress.waitFor(std::chrono::seconds(2))) {
            m_walker.join();
        } else {
            keepThisLibraryLoaded();
            m_walker.detach();
        }
    }
    m_walk.reset();
}

static PluginRegistration<CacheInitPluginProxy> registration;

}  // namespace plugins

extern "C" unsigned int getID() { return plugins::CACHE_INIT_LOAD_ORDER; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
