// Picks the broker that serves a server and passes every controller
// question, packet and event registration of the layer to it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/Repository.h"
#include "libsysbase/Logger.h"

namespace {

struct ComServerNode {
    uint32_t serverId;
    uint16_t brokerType;
    BrokerFunction broker;
    ComServerNode* next;
};

struct ComServerList {
    ComServerNode* first;
};

Hashmap* gBrokerMap;
ComServerList* gServerList;

void brokerKey(uint16_t brokerType, char* key) { std::snprintf(key, 8, "%u", brokerType); }

int updateComServerList(uint32_t serverId, uint16_t brokerType, BrokerFunction broker)
{
    if (gServerList == nullptr) {
        gServerList = static_cast<ComServerList*>(std::calloc(1, sizeof(ComServerList)));
        if (gServerList == nullptr) return LAYER_NO_MEMORY;
    }
    ComServerNode* node = static_cast<ComServerNode*>(std::calloc(1, sizeof(ComServerNode)));
    if (node == nullptr) return LAYER_NO_MEMORY;
    node->serverId = serverId;
    node->brokerType = brokerType;
    node->broker = broker;
    node->next = gServerList->first;
    // The node is complete before readers on other threads can reach it.
    __atomic_store_n(&gServerList->first, node, __ATOMIC_RELEASE);
    return 0;
}

int addNewServerToList(uint32_t serverId, uint16_t brokerType, BrokerFunction broker)
{
    if (gServerList != nullptr)
        for (ComServerNode* node = gServerList->first; node != nullptr; node = node->next)
            if (node->serverId == serverId) return 0;
    return updateComServerList(serverId, brokerType, broker);
}

int distroyComServerList(ComServerNode* first)
{
    if (first == nullptr) return LAYER_EMPTY_LIST;
    while (first != nullptr) {
        ComServerNode* next = first->next;
        std::free(first);
        first = next;
    }
    return 0;
}

}  // namespace

extern "C" {

int initBrokerHandle(uint16_t brokerType)
{
    if (gBrokerMap == nullptr) gBrokerMap = createHashmap(nullptr, nullptr);
    if (gBrokerMap == nullptr) return LAYER_NO_MEMORY;
    BrokerRecord* record = static_cast<BrokerRecord*>(std::calloc(1, sizeof(BrokerRecord)));
    if (record == nullptr) return LAYER_NO_MEMORY;
    record->broker = brokerType == GEN8_BROKER_TYPE ? getGen8VXBrokerHandle(record) : getVXBrokerHandle(record);
    if (record->broker == nullptr) {
        std::free(record);
        return LAYER_NO_CONTROLLER;
    }
    record->brokerType = brokerType;
    char key[8];
    brokerKey(brokerType, key);
    updateHashmap(gBrokerMap, key, record);
    return updateComServerList(0, brokerType, record->broker);
}

BrokerFunction getBrokerHandleFromMap(uint16_t brokerType)
{
    char key[8];
    brokerKey(brokerType, key);
    BrokerRecord* record = static_cast<BrokerRecord*>(getHashmap(gBrokerMap, key));
    return record ? record->broker : nullptr;
}

BrokerFunction getBrokerHandleFromList(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getBrokerHandleFromList");
    if (gServerList == nullptr) return nullptr;
    for (ComServerNode* node = __atomic_load_n(&gServerList->first, __ATOMIC_ACQUIRE); node != nullptr;
         node = node->next)
        if (node->serverId == serverId && (node->brokerType == 0 || node->brokerType == 1)) return node->broker;
    return nullptr;
}

int getCOMProcessLibCommand(void* packet, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getCOMProcessLibCommand");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(packet, serverId, session, BROKER_SEND) : 1;
}

int getControllerList(VXB_CTRL_INDEX_TABLE* table, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerList");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(table, serverId, session, BROKER_CONTROLLER_LIST) : LAYER_NOT_FOUND;
}

int getControllerCount(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerCount");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(nullptr, serverId, "", BROKER_CONTROLLER_COUNT) : 1;
}

int getControllerIndex(uint32_t libControllerId, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerIndex");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(&libControllerId, serverId, session, BROKER_CONTROLLER_INDEX) : 1;
}

int getControllerLibType(uint16_t controllerIndex, char* kind, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerLibType");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    if (broker == nullptr) return 1;
    VXB_LIBRARY_KIND_REQUEST request{controllerIndex, kind};
    return broker(&request, serverId, session, BROKER_LIBRARY_KIND);
}

int getDcmdPassthruSupport(uint16_t controllerIndex, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getDcmdPassthruSupport");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(&controllerIndex, serverId, session, BROKER_DCMD_SUPPORT) : 1;
}

int getPDEventSupport(uint16_t controllerIndex, uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getPDEventSupport");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(&controllerIndex, serverId, "", BROKER_PD_EVENT_SUPPORT) : 1;
}

int checkForValidCtrlId(uint16_t controllerIndex, uint32_t serverId, const char* session, uint16_t brokerType)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "checkForValidCtrlId");
    BrokerFunction broker = brokerType == GEN8_BROKER_TYPE ? getGen8BrokerHandleFromList(serverId, brokerType)
                                                           : getBrokerHandleFromList(serverId);
    return broker ? broker(&controllerIndex, serverId, session, BROKER_VALID_INDEX) : 1;
}

BrokerFunction getGen8BrokerHandleFromList(uint32_t serverId, uint16_t brokerType)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8BrokerHandleFromList");
    if (gServerList == nullptr) return nullptr;
    for (ComServerNode* node = __atomic_load_n(&gServerList->first, __ATOMIC_ACQUIRE); node != nullptr;
         node = node->next)
        if (node->serverId == serverId && node->brokerType == brokerType) return node->broker;
    return nullptr;
}

int getGen8ControllerList(VXB_CTRL_INDEX_TABLE* table, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerList");
    BrokerFunction broker = getGen8BrokerHandleFromList(serverId, GEN8_BROKER_TYPE);
    return broker ? broker(table, serverId, session, BROKER_CONTROLLER_LIST) : LAYER_NOT_FOUND;
}

int registerForGen8AEN(Gen8RepositoryEventCallback callback) { return vx8EventRegistrationForAEN(callback); }

int registerForAEN(RepositoryEventCallback callback, uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerForAEN");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(reinterpret_cast<void*>(callback), serverId, "", BROKER_REGISTER_EVENTS) : 0;
}

int executeUnloadLibraries(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "executeUnloadLibraries");
    BrokerFunction broker = getBrokerHandleFromList(serverId);
    return broker ? broker(nullptr, serverId, "", BROKER_UNLOAD) : 1;
}

int loadIndirectServer(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, uint16_t* handle)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "loadIndirectServer");
    if (server == nullptr) return LAYER_NULL_ARGUMENT;
    BrokerFunction broker = getBrokerHandleFromMap(static_cast<uint16_t>(server->kind));
    if (broker == nullptr) return 1;
    addNewServerToList(serverId, static_cast<uint16_t>(server->kind), broker);
    const int result = broker(server, serverId, server->sessionId, BROKER_LOAD_SERVER);
    if (result == 36865) return result;
    if (handle != nullptr) *handle = static_cast<uint16_t>(result);
    return 0;
}

int removeIndirectServerUser(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, uint16_t* handle)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "removeIndirectServerUser");
    if (server == nullptr) return LAYER_NULL_ARGUMENT;
    logMsg(DEBUG, " Comms:rmIndtSrvUsr: SrvId=%s", server->serverId);
    BrokerFunction broker = getBrokerHandleFromMap(static_cast<uint16_t>(server->kind));
    if (broker == nullptr) return 1;
    const int result = broker(server, serverId, server->sessionId, BROKER_REMOVE_USER);
    if (result > 2303) return result;
    if (handle != nullptr) *handle = static_cast<uint16_t>(result);
    return 0;
}

int communicatorMemoryCleanUp(void)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "communicatorMemoryCleanUp");
    if (gBrokerMap != nullptr) {
        // The Gen8 broker ("3") lives on and is not asked to clean up; its
        // record goes with the map.
        for (const char* key : {"0", "1", "3"}) {
            BrokerRecord* record = static_cast<BrokerRecord*>(getHashmap(gBrokerMap, key));
            if (record == nullptr) continue;
            if (record->broker && key[0] != '3') record->broker(nullptr, 0, "0", BROKER_CLEAN_UP);
            std::free(deleteHashmapNode(gBrokerMap, key));
        }
        destroyHashmap(gBrokerMap);
        gBrokerMap = nullptr;
    }
    if (gServerList != nullptr) {
        for (ComServerNode* node = gServerList->first; node != nullptr; node = node->next)
            if (node->broker && (node->brokerType == 0 || node->brokerType == 1))
                node->broker(nullptr, node->serverId, "0", BROKER_CLEAN_UP);
        distroyComServerList(gServerList->first);
        std::free(gServerList);
        gServerList = nullptr;
    }
    return 0;
}
}
