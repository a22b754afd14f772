// The Gen8 controller-list refresh: a caller reads the library's current
// controller list (slot 162), and when it differs from the kept one hands
// it to slot 163, which copies it over the kept list, marks the cache of
// every listed controller dirty (slot 161 each) and registers the
// controllers for events again.
//
// The kept list is read and overwritten under the repository lock, and it
// grows when a new list has more entries than it holds, so that no reader
// sees half a copy or reads past the buffer.

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "libctlstore/Repository.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libctlstore/records/Lists.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;
using namespace gen8;

constexpr size_t LIST_PACKET_SIZE = 1536;
constexpr size_t LARGEST_KEPT_LIST = 0x100000;
constexpr uint32_t LIB_INIT_FAILED = 0x10000001;
constexpr uint32_t LIB_INIT_FAILED_2 = 0x10000002;
constexpr uint32_t GROUP_OPCODE_SKIPPED = 0x06050000;

// Marks every cached list of one controller dirty; 2047 when none was.
int markControllerDirty(uint32_t serverId, uint16_t slot, const char* name)
{
    Hashmap** controllers = getGen8ServerControllerArray(serverId);
    if (controllers == nullptr) return LAYER_NO_CACHE;
    if (slot >= VX8_MAX_CONTROLLERS || controllers[slot] == nullptr) return LAYER_NO_OWN_LIBRARY;
    if (acquireRepoLock() != 0) {
        logMsg(ERROR, " [%s] %s \n", name, "Acquiring lock: failed");
        return LAYER_LOCK;
    }
    logMsg(DEBUG, " [%s] %s \n", name, "Acquiring lock: successful");
    noteGen8EntriesMarked(slot);
    int result = LAYER_NO_OWN_LIBRARY;
    size_t count = 0;
    const Gen8CatalogueRow* rows = gen8CatalogueRows(&count);
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].opcode == GROUP_OPCODE_SKIPPED) continue;
        char key[12];
        formatCacheKey(rows[i].opcode, key);
        CacheNode* list = static_cast<CacheNode*>(getHashmap(controllers[slot], key));
        if (list != nullptr) result = updateDirtyBitForAllNode(list);
    }
    if (releaseRepoLock() == 0)
        logMsg(DEBUG, " [%s] %s \n", name, "Releasing lock: successful");
    else
        logMsg(ERROR, " [%s] %s \n", name, "Releasing lock: failed");
    return result;
}

uint32_t entryControllerId(const unsigned char* list, uint32_t i)
{
    return uint32_t(get(list + vx8_ctrl_list::lengthFor(i), vx8_ctrl_list::entry::controllerId));
}

int sendControllerList(unsigned char* packet, unsigned char* reply, uint32_t length)
{
    std::memset(packet, 0, LIST_PACKET_SIZE);
    setHeader(packet, 0, 1, CMD_CONTROLLER_LIST, 0);
    setDescriptor(packet, 0, length, 2, reply);
    const uint32_t status = uint32_t(processLibCommandCall8(packet, 0));
    if (status == LIB_INIT_FAILED || status == LIB_INIT_FAILED_2)
        logMsg(ERROR, " InitializeLibrary failed: nRetVal = 0x%X \n", status);
    return int(status);
}

}  // namespace

extern "C" {

int updateCompleteControllerNode8(uint32_t controllerId, const char* serverName, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "updateCompleteControllerNode8");
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    const int servers = getServerCountManagedByRepository();
    int serverId = -1;
    for (int i = 0; i < servers && serverName != nullptr; ++i) {
        char name[128] = {};
        if (getServerNameFromRepository(uint32_t(i), name) != 0) continue;
        if (strcasecmp(name, serverName) == 0) {
            serverId = i;
            break;
        }
    }
    // "0" names this host for every other command as well.
    if (serverId < 0 && serverName != nullptr && std::strcmp(serverName, "0") == 0) {
        const uint32_t local = getServerId(serverName);
        if (local != uint32_t(LAYER_NOT_FOUND)) serverId = int(local);
    }
    if (serverId < 0) return 1;
    unsigned char copy[vx8_ctrl_list::MAX_COPY] = {};
    uint16_t ids[VX8_MAX_CONTROLLERS] = {};
    uint8_t count = 0;
    repository->getGen8ControllerStatusList(copy, ids, &count);
    for (uint32_t i = 0; i < count && i < VX8_MAX_CONTROLLERS; ++i)
        if (uint32_t(ids[i]) == controllerId) {
            // The controller is read whole again, as after an event: what
            // was kept of its plain reads (its function maps among them)
            // may no longer be what it holds.
            forgetGen8KeptAnswers(controllerId);
            return markControllerDirty(uint32_t(serverId), ids[i], "updateCompleteControllerNode8");
        }
    return 1;
}

int getUpdatedControllerListFromVX8(void* destination)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getUpdatedControllerListFromVX8");
    if (destination == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* packet = allocPacket(1, LIST_PACKET_SIZE);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    uint32_t length = vx8_init_reply::SIZE;
    unsigned char* reply = static_cast<unsigned char*>(std::calloc(1, length));
    if (reply == nullptr) {
        std::free(packet);
        return LAYER_NO_MEMORY;
    }
    int status = sendControllerList(packet, reply, length);
    const uint16_t count = uint16_t(get(reply, vx8_ctrl_list::count));
    if (count > 1) {
        const uint32_t grownLength = uint16_t(vx8_ctrl_list::lengthFor(count));
        unsigned char* grown =
            static_cast<unsigned char*>(std::realloc(reply, grownLength > length ? grownLength : length));
        if (grown == nullptr) {
            std::free(reply);
            std::free(packet);
            return LAYER_NO_MEMORY;
        }
        reply = grown;
        if (grownLength > length) {
            std::memset(reply, 0, grownLength);
            length = grownLength;
        }
        status = sendControllerList(packet, reply, length);
    }
    // The count is read again: the second answer holds the full list.
    uint32_t copy = uint16_t(vx8_ctrl_list::lengthFor(uint16_t(get(reply, vx8_ctrl_list::count))));
    if (copy > length) copy = length;
    if (copy > vx8_ctrl_list::MAX_COPY) copy = vx8_ctrl_list::MAX_COPY;
    std::memcpy(destination, reply, copy);
    std::free(reply);
    std::free(packet);
    return status;
}

namespace {

// Takes a new list of `room` bytes: one whose header counts more
// controllers than those bytes hold is refused as a list too long.
int takeControllerList(void* newList, size_t room)
{
    if (newList == nullptr) {
        logMsg(DEBUG, " Gen8:Repository: update controller list failed because pCmdHelperCtrlList is null\n");
        return 0;
    }
    logMsg(DEBUG, " Gen8:Repository: update controller list due to new list populated by VX8\n");
    const unsigned char* list = static_cast<const unsigned char*>(newList);
    const size_t length = vx8_ctrl_list::lengthFor(uint16_t(get(list, vx8_ctrl_list::count)));
    const ListView view(list, room, lists::GEN8_CONTROLLERS, 0);
    if (length > LARGEST_KEPT_LIST || view.size() != view.claimed()) {
        logMsg(ERROR, " Gen8:Repository: Controller list size validation failed\n");
        return LAYER_NO_MEMORY;
    }
    if (acquireRepoLock() != 0) return LAYER_LOCK;
    int result = growGen8KeptControllerList(length);
    size_t keptLength = 0;
    unsigned char* kept = gen8KeptControllerList(&keptLength);
    if (result == 0 && kept != nullptr) {
        // Entries beyond a shorter new list keep their bytes; its header
        // gives the count that readers walk.
        std::memcpy(kept, list, length < keptLength ? length : keptLength);
    }
    releaseRepoLock();
    return result;
}

}  // namespace

// A list handed in whole, as long as its header says.
int updateCtrlListInRepo(void* newList)
{
    const size_t claimed =
        newList == nullptr ? 0 : vx8_ctrl_list::lengthFor(uint16_t(get(newList, vx8_ctrl_list::count)));
    return takeControllerList(newList, claimed);
}

// The list of slot 163 is the copy slot 162 made, never longer than that.
int updateControllerList(void* newList, const char*) { return takeControllerList(newList, vx8_ctrl_list::MAX_COPY); }

int updateCacheForNewControllerList(void* newList, const char* serverName, const char* session)
{
    getServerId(serverName);
    if (newList == nullptr) return 0;
    const unsigned char* list = static_cast<const unsigned char*>(newList);
    const uint32_t covered = uint32_t(get(list, vx8_ctrl_list::countCovered));
    const uint32_t listed = uint32_t(get(list, vx8_ctrl_list::count));
    // Only the entries the list holds are read.
    const uint32_t n = covered < listed ? covered : listed;
    for (uint32_t i = 0; i < n && i < VX8_MAX_CONTROLLERS; ++i)
        updateCompleteControllerNode8(entryControllerId(list, i) & 0xFFFFFF, serverName, session);
    return 0;
}

int reRegAENForNewCtrlList(void*, uint32_t serverId)
{
    logMsg(DEBUG, " Gen8:Repository: Re-register AEN dew to new controller list populated by VX8\n");
    reRegisterGen8CtrlList(serverId);
    return 0;
}

int reRegisterAEN(void* newList, const char* serverName)
{
    return reRegAENForNewCtrlList(newList, getServerId(serverName));
}

int reInitializeRepositoryForUpdatedControllerList(void* newList, const char* serverName, const char* session)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "reInitializeRepositoryForUpdatedControllerList");
    updateControllerList(newList, serverName);
    updateCacheForNewControllerList(newList, serverName, session);
    reRegisterAEN(newList, serverName);
    return 0;
}

int markControllersAllNodesDirty(void* listIn, uint32_t serverId)
{
    logMsg(DEBUG, " Gen8:Repository: Update all controller node dirty dew to new controller list populated by VX8\n");
    forgetAllGen8KeptAnswers();
    if (getGen8ServerControllerArray(serverId) == nullptr) return LAYER_NO_CACHE;
    if (listIn == nullptr) return LAYER_NO_OWN_LIBRARY;
    const unsigned char* list = static_cast<const unsigned char*>(listIn);
    const uint32_t covered = uint32_t(get(list, vx8_ctrl_list::countCovered));
    const uint32_t listed = uint32_t(get(list, vx8_ctrl_list::count));
    const uint32_t n = covered < listed ? covered : listed;
    int result = LAYER_NO_OWN_LIBRARY;
    for (uint32_t j = 0; j < n && j < VX8_MAX_CONTROLLERS; ++j) {
        const uint16_t slot = uint16_t(entryControllerId(list, j));
        logMsg(DEBUG, " Gen8:Repository: making controller:%d nodes dirty\n", slot);
        Hashmap** controllers = getGen8ServerControllerArray(serverId);
        if (slot >= VX8_MAX_CONTROLLERS || controllers[slot] == nullptr) continue;
        result = markControllerDirty(serverId, slot, "markControllersAllNodesDirty");
        if (result == LAYER_LOCK) return LAYER_LOCK;
    }
    return result;
}
}
