// Refreshing the repository after events (called from the libraries' event
// threads by the event clients) and in idle time, by the cache mode. The
// events themselves reach the cache through the event callback.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libctlstore/SlotDeclarations.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;

constexpr uint8_t MODE_QUICK = 0;

void rescan(uint32_t controllerId, const char* serverName, const char* session)
{
    unsigned char scratch[qx_foreign_scan::SIZE] = {};
    scanForeignConfig(controllerId, scratch, serverName, session);
}

bool listed(uint32_t controllerId, const char* serverName, const char* session)
{
    uint16_t ids[VXB_MAX_CONTROLLERS] = {};
    uint8_t count = 0;
    if (getControllersList(ids, &count, serverName, session) != 0) return false;
    for (int i = 0; i < count && i < VXB_MAX_CONTROLLERS; ++i)
        if (ids[i] == controllerId) return true;
    return false;
}

}  // namespace

extern "C" {

int updateFrequentUsedData(uint32_t controllerId, struct _QX_EVT_DETAIL* event, const char* serverName,
                           const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "updateFrequentUsedData");
    if (event == nullptr) return 0;
    const unsigned char* detail = reinterpret_cast<const unsigned char*>(event);
    const uint32_t code = static_cast<uint32_t>(get(detail, qx_evt_detail::code));
    const int index = getServerIndexByName(serverName);
    logMsg(DEBUG, "  CmdHlpr:updtFreqUsedData: evtCode=%d srvName=%s srvIdx=%d \n", code, serverName ? serverName : "",
           index);
    const uint32_t serverId = getServerId(serverName);
    if (serverId == static_cast<uint32_t>(LAYER_NOT_FOUND)) return 0;
    // The event callback has already applied the event to the cache; what
    // is left here are the foreign-configuration rescans.
    const bool quick = getRepositoryCacheModeValue() == MODE_QUICK;
    const uint32_t previous = static_cast<uint32_t>(get(detail, qx_evt_detail::progressWord));
    const uint32_t next = static_cast<uint32_t>(get(detail, qx_evt_detail::newState));
    const bool swap = (previous == 1 && next == 0) || (previous == 0 && next == 1);
    switch (code) {
    case 91:
    case 579:
        rescan(controllerId, serverName, session);
        break;
    case 114:
        if (swap) rescan(controllerId, serverName, session);
        break;
    case 220:
    case 320:
        if (quick) rescan(controllerId, serverName, session);
        break;
    default:
        break;
    }
    return 0;
}

int updateCompleteControllerNode(uint32_t controllerId, const char* serverName, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "updateCompleteControllerNode");
    logMsg(DEBUG, "  CmdHlpr:updtCmpltCtrlNode: marking the whole controller cache for re-reading \n");
    if (getTovrinRepoInfo() == nullptr) return LAYER_NO_REPOSITORY;
    if (getServerId(serverName) == static_cast<uint32_t>(LAYER_NOT_FOUND)) return 1;
    if (!listed(controllerId, serverName, "")) return 1;
    rescan(controllerId, serverName, "");
    return markCompleteControllerNodeDirty(controllerId, getServerId(serverName), "");
}

int updateVolatileData(uint32_t controllerId, const char* serverName, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "updateVolatileData");
    if (getTovrinRepoInfo() == nullptr) return LAYER_NO_REPOSITORY;
    const int servers = getServerCountManagedByRepository();
    for (int s = 0; s < servers; ++s) {
        char name[128] = {};
        uint32_t serverId = 0;
        if (getServerNameAt(s, &serverId, name) != 0) continue;
        if (name[0] == '\0') continue;
        uint16_t ids[VXB_MAX_CONTROLLERS] = {};
        uint8_t count = 0;
        if (getControllersList(ids, &count, name, "") != 0) continue;
        for (int c = 0; c < count && c < VXB_MAX_CONTROLLERS; ++c) {
            const uint32_t ctrl = ids[c];
            markVolatileDataDirty(ctrl, serverId, "");
            void* drives = nullptr;
            const int listedDrives = getPhysicalDevicesList(ctrl, &drives, name, "unknown");
            if (listedDrives != 0) {
                if (drives) freePhysicalDevicesListMem(drives);
                break;
            }
            const unsigned char* list = reinterpret_cast<const unsigned char*>(drives);
            const size_t capacity = getPtrDataSize(drives);
            uint32_t driveCount = 0;
            if (capacity >= qx_pd_list::HEADER_SIZE) driveCount = static_cast<uint32_t>(get(list, qx_pd_list::count));
            for (uint32_t d = 0; d < driveCount; ++d) {
                const uint32_t entry = qx_pd_list::entryOffset(d);
                if (entry + qx_pd_list::ENTRY_SIZE > capacity) break;
                const uint16_t deviceId = static_cast<uint16_t>(get(list + entry, qx_pd_list::entry::deviceId));
                unsigned char info[qx_pd_info::SIZE] = {};
                if (getPhysicalDeviceInfo(ctrl, deviceId, reinterpret_cast<struct _QX_PD_INFO*>(info), name, "") != 0)
                    continue;
                if (get(info, qx_pd_info::powerState) == 0 && get(info, qx_pd_info::enclDeviceId) != deviceId) {
                    unsigned char temperature[64] = {};
                    getPhysicalDeviceTemperature(ctrl, deviceId, temperature, name, "");
                }
            }
            freePhysicalDevicesListMem(drives);
            unsigned char info[qx_ctrl_info::SIZE];
            getControllerInfo(ctrl, reinterpret_cast<struct _QX_CTRL_INFO*>(info), name, "");
            unsigned char time[8];
            getControllerTime(ctrl, time, name, "");
        }
    }
    return 0;
}

int updateCachedDataInBreathingTime(uint32_t controllerId, const char* serverName, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "updateCachedDataInBreathingTime");
    if (getRepositoryCacheModeValue() != MODE_QUICK) return 0;
    unsigned char info[qx_ctrl_info::SIZE];
    getControllerInfo(controllerId, reinterpret_cast<struct _QX_CTRL_INFO*>(info), serverName, session);
    void* drives = nullptr;
    getPhysicalDevicesList(controllerId, &drives, serverName, session);
    if (drives) freePhysicalDevicesListMem(drives);
    // Lanes of two controllers warm their caches at once: each its own buffer.
    std::vector<unsigned char> lds(qx_ld_list::SIZE);
    getLogicalDriveList(controllerId, reinterpret_cast<struct _QX_LD_LIST*>(lds.data()), serverName, session);
    unsigned char options[4];
    getConfigurationAllowedOptions(controllerId, options, serverName, session);
    struct _QX_CONFIG_DATA* configuration = nullptr;
    getConfigurationData(controllerId, &configuration, serverName, session);
    if (configuration) freeConfigurationDataMem(configuration);
    struct _QX_CONFIG_DATA* imported = nullptr;
    readConfigAfterImport(controllerId, 255, &imported, serverName, session);
    if (imported) freeReadConfigAfterImportMem(imported);
    return 0;
}
}
