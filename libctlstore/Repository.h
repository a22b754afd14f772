#pragma once
// The older generation's command layer inside libctlstore: the broker that
// talks to the command libraries, the communicator that picks a server's
// broker, the repository cache with its lock and internal table, the event
// manager and the event-driven cache update. All of it is plain C behind
// the exported boundary; statuses are the layer's codes (LayerStatus.h) or
// the libraries' and firmware's, passed through.

#include <cstddef>
#include <cstdint>

#include "libctlstore/CacheContainers.h"
#include "libctlstore/CommandHelper.h"
#include "libctlstore/LayerStatus.h"

extern "C" {

// ---- Broker (command libraries) ----------------------------------------
constexpr int VXB_MAX_CONTROLLERS = 64;

typedef struct VXB_CTRL_ENTRY {
    uint16_t controllerIndex;
    uint8_t libType;
    uint8_t reserved;
    uint32_t libControllerId;
} VXB_CTRL_ENTRY;

typedef struct VXB_CTRL_INDEX_TABLE {
    uint8_t count;
    VXB_CTRL_ENTRY entries[VXB_MAX_CONTROLLERS];
} VXB_CTRL_INDEX_TABLE;

typedef int (*BrokerFunction)(void* data, uint32_t serverId, const char* session, uint32_t operation);
typedef int (*RepositoryEventCallback)(void* event, const char* serverName);

typedef struct BrokerRecord {
    uint16_t brokerType;
    uint16_t serverId;
    BrokerFunction broker;
} BrokerRecord;

enum BrokerOperation : uint32_t {
    BROKER_REGISTER_EVENTS = 0,
    BROKER_CONTROLLER_LIST = 2,
    BROKER_CONTROLLER_COUNT = 3,
    BROKER_CONTROLLER_INDEX = 4,
    BROKER_LIBRARY_KIND = 6,
    BROKER_DCMD_SUPPORT = 7,
    BROKER_PD_EVENT_SUPPORT = 8,
    BROKER_VALID_INDEX = 9,
    BROKER_SEND = 10,
    BROKER_UNLOAD = 11,
    BROKER_LOAD_SERVER = 12,
    BROKER_CLEAN_UP = 13,
    BROKER_REMOVE_USER = 14
};

typedef struct VXB_LIBRARY_KIND_REQUEST {
    uint16_t controllerIndex;
    char* kind;
} VXB_LIBRARY_KIND_REQUEST;

BrokerFunction getVXBrokerHandle(BrokerRecord* record);
int getVXBrokerProcessLibCommand(void* data, uint32_t serverId, const char* session, uint32_t operation);
int processLibCommandCall(void* packet, int libType);
int startupVXLibrary(void);
int vxbAENCallBack(void* event);
// The host's hardware address as text, read from the kernel on the first
// call and kept; out is left as it is when the host has none.
int vxbGetMACAddress(char* out);
// The host address text under which the local server is named, copied out
// under its own guard.
void copyVXBMacAddress(char* out, size_t size);
const char* getVXBLibVersionText(void);
int getLibraryType(uint16_t controllerIndex);
uint32_t getControllerIdFromVXB(uint16_t controllerIndex);

// ---- Communicator ---------------------------------------------------------
int initBrokerHandle(uint16_t brokerType);
BrokerFunction getBrokerHandleFromMap(uint16_t brokerType);
BrokerFunction getBrokerHandleFromList(uint32_t serverId);
int getCOMProcessLibCommand(void* packet, uint32_t serverId, const char* session);
int getControllerList(VXB_CTRL_INDEX_TABLE* table, uint32_t serverId, const char* session);
int getControllerCount(uint32_t serverId);
int getControllerIndex(uint32_t libControllerId, uint32_t serverId, const char* session);
int getControllerLibType(uint16_t controllerIndex, char* kind, uint32_t serverId, const char* session);
int getDcmdPassthruSupport(uint16_t controllerIndex, uint32_t serverId, const char* session);
int getPDEventSupport(uint16_t controllerIndex, uint32_t serverId);
int checkForValidCtrlId(uint16_t controllerIndex, uint32_t serverId, const char* session, uint16_t brokerType);
int registerForAEN(RepositoryEventCallback callback, uint32_t serverId);
int executeUnloadLibraries(uint32_t serverId);
int loadIndirectServer(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, uint16_t* handle);
int removeIndirectServerUser(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, uint16_t* handle);
int communicatorMemoryCleanUp(void);

// ---- Repository -------------------------------------------------------------
constexpr int REPO_MAX_CONTROLLERS = 64;

typedef int (*setVXDPassthruCmd_fn)(void* packet, uint32_t serverId, const char* session);
typedef int (*getVXDPassthruCmd_fn)(void* packet, uint32_t opcode, const uint8_t* mailbox, uint32_t serverId,
                                    const char* session);
typedef int (*getVXScsiPassthruCmd_fn)(void* packet, uint32_t key, const uint8_t* mailbox, void* out, uint32_t serverId,
                                       const char* session);
typedef const char* (*repositoryVersion_fn)(void);
typedef int (*memoryCleanUp_fn)(uint32_t serverId);
typedef int (*registerForEventCallBack_fn)(EventCallback_fn callback, uint32_t serverId);
typedef int (*unRegisterForEventCallBack_fn)(uint32_t registrationId);
typedef bool (*isDcmdPassThruSupported_fn)(uint16_t controllerId, uint32_t serverId, const char* session);
typedef int (*getControllerIndexList_fn)(uint16_t* ids, uint8_t* count, uint32_t serverId, const char* session);
typedef int (*getControllerType_fn)(uint16_t controllerId, char* kind, uint32_t serverId, const char* session);
typedef int (*getDataSizeFromCache_fn)(uint32_t controllerId, uint32_t opcode, const uint8_t* mailbox,
                                       uint32_t serverId, const char* session);
typedef int (*getCounterFromRepository_fn)(uint32_t controllerId, uint32_t opcode, const uint8_t* mailbox,
                                           uint32_t* counter, uint32_t serverId, const char* session);

// The internal 14-slot table through which the older slots reach the cache.
typedef struct TOVRIN_REPO_INFO {
    setVXDPassthruCmd_fn setVXDPassthruCmd;
    getVXDPassthruCmd_fn getVXDPassthruCmd;
    getVXScsiPassthruCmd_fn getVXScsiPassthruCmd;
    setVXDPassthruCmd_fn setVXCmd;
    setVXDPassthruCmd_fn getVXCmd;
    repositoryVersion_fn repositoryVersion;
    memoryCleanUp_fn memoryCleanUp;
    registerForEventCallBack_fn registerForEventCallBack;
    unRegisterForEventCallBack_fn unRegisterForEventCallBack;
    isDcmdPassThruSupported_fn isDcmdPassThruSupported;
    getControllerIndexList_fn getControllerIndexList;
    getControllerType_fn getControllerType;
    getDataSizeFromCache_fn getDataSizeFromCache;
    getCounterFromRepository_fn getCounterFromRepository;
} TOVRIN_REPO_INFO;

const TOVRIN_REPO_INFO* getTovrinRepoInfo(void);
// getVXCmd for a command that only reads what the controller holds now
// (the cache keeps none of it): it waits for a holder of the repository
// lock alone, then lets the lock go while the library answers, so that it
// passes beside warm readers, other such reads and the commands of other
// controllers. An uncached command or a write of the same controller
// (getVXCmd, setVXCmd, setVXDPassthruCmd) still waits for it and it for them:
// those have their controller to themselves, and no longer the whole layer.
int getVXCmdShared(void* packet, uint32_t serverId, const char* session);
// getVXCmdShared for a DCMD read whose answer may be kept until the
// controller's next event, write or cache refresh (KeptAnswers.h): the
// answer of an identical earlier request, else the library's. A read that
// follows records of the event table goes only with an event that marks
// one of them (followsMarkedRecords).
int getVXKeptCmd(void* packet, uint32_t serverId, const char* session);
// getVXCmdShared for a SCSI read of a physical drive whose answer changes
// only with that drive's events (KeptAnswers.h): the answer of an
// identical earlier request, else the library's.
int getVXDriveKeptCmd(void* packet, uint32_t serverId, const char* session);
// getVXCmdShared for a library read that tells how the controller's drives
// make up its logical drives (KeptAnswers.h): the answer of an identical
// earlier request, kept until an event changes the configuration, a write
// or a cache refresh.
int getVXConfigurationKeptCmd(void* packet, uint32_t serverId, const char* session);
// Hands `look` a cached answer where the cache holds it, with the lock
// shared for as long as it looks, for a caller that only needs to look
// something up in it and would otherwise copy all of it out. `look` answers
// 1 when the held bytes (`length` of them) are what its reads would have
// been given, 0 when not. The result is 1 only when `look` answered from a
// clean entry; 0 when the entry is missing or stale, the controller has no
// cache, the cache is bypassed or `look` declined: the caller then reads the
// answer the ordinary way (getVXDPassthruCmd), which also gives any failure.
typedef int (*CachedLook_fn)(const void* data, uint32_t length, void* context);
int lookAtCachedAnswer(uint32_t controllerId, uint32_t opcode, const uint8_t* key, uint32_t serverId,
                       const char* session, CachedLook_fn look, void* context);
// Drops the kept answers of one controller (by its index), its drives'
// included, or of all.
void forgetKeptAnswers(uint32_t controllerId);
void forgetAllKeptAnswers(void);
// Drops the controller's own kept answers and leaves its drives'; drops
// the kept answers of one drive.
void forgetControllerKeptAnswers(uint32_t controllerId);
void forgetDriveKeptAnswers(uint32_t controllerId, uint16_t deviceId);
// Drops the controller's kept answers of one scope that follows records of
// the event table (RepositoryUpdate.cpp).
void forgetFollowingKeptAnswers(uint32_t controllerId, uint32_t scope);
// Raised by every event of a controller (by its index) and every write sent
// to it: what a request kept of its reads (utils::RequestReads) while the
// count stood is no answer once it has moved, as Gen8's entry marks void
// Gen8's.
void noteOlderEntriesMarked(uint32_t controllerId);
uint64_t olderEntryMarks(uint32_t controllerId);

// The repository lock. acquireRepoLock takes it exclusively, and a thread
// that holds it so may take it again. acquireRepoReadLock shares it with
// other readers (under an exclusive hold on the same thread it only counts
// once more); a thread holding it shared must release it before it asks
// for it exclusively, which is refused meanwhile instead of waiting on
// itself. Each acquire is paired with the release of its own kind.
int initRepoMutex(void);
int acquireRepoLock(void);
int releaseRepoLock(void);
// releaseRepoLock for an exclusive hold that changed nothing the older
// generation's caches hold (the Gen8 caches' own updates): an older read
// sent meanwhile still keeps its answer.
int releaseRepoLockQuiet(void);
int acquireRepoReadLock(void);
int releaseRepoReadLock(void);
int destroyRepoLock(void);
bool repoMutexExists(void);

int populateServerCache(const char* localServerName);
int initRepository(const char* localServerName);
int populateLocaleServerCache(int controllerSlot, Hashmap* cache);
int populateInitialCache(int controllerSlot, Hashmap* cache);
int populateRemoteServerCache(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, const char* session);
int logoutIndirectServerUser(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, const char* session);
int deleteVMNode(CacheNode** head, uint16_t serverKey, uint32_t handle);

uint32_t getServerId(const char* serverName);
int getServerNameFromRepository(uint32_t serverId, char* name);
int getServerCountManagedByRepository(void);
int getServerIndexByName(const char* serverName);
// The name record at a position of the list (newest first): 0, or 1 past the end.
int getServerNameAt(int index, uint32_t* serverId, char* name);
int addNodeToServerNameList(uint32_t serverId, const char* name);
uint32_t getPossibleServerId(void);
int freeMem(void* pointer);
int repositorySleep(unsigned int milliseconds);
int getMACAddress(char* buffer);
int strcmpicase(const char* a, const char* b);
size_t getPtrDataSize(void* pointer);

// The server cache list and one controller's cache; callers hold the lock.
CacheNode* getServerCacheList(void);
Hashmap** getServerControllerArray(uint32_t serverId);
// Locates a controller cache as the cached operations do: 1041 for an
// unknown server, 1028 for a controller the broker rejects; *cache is null
// for a valid controller without cache.
int locateControllerCache(uint32_t controllerId, uint32_t serverId, const char* session, Hashmap** cache);
// Builds the cache key text of an opcode ("%x").
void formatCacheKey(uint32_t opcode, char* key);

uint8_t getRepositoryCacheModeValue(void);
uint16_t getRepositoryRetryCount(void);
void setRepositoryCacheModeValue(uint8_t mode);
void setRepositoryRetryCountValue(uint16_t count);

// ---- Dirty marking ----------------------------------------------------------
int markCompleteControllerNodeDirty(uint32_t controllerId, uint32_t serverId, const char* session);
int markVolatileDataDirty(uint32_t controllerId, uint32_t serverId, const char* session);
// Marks one cached answer (the opcode's node under `key`) for re-reading,
// for a slot whose own success makes it stale before any event can say so.
int markCachedEntryStale(uint32_t controllerId, uint32_t opcode, uint16_t key, uint32_t serverId, const char* session);
// Every cached answer of one opcode (each key) stale; nothing cached is nothing stale.
int markCachedOpcodeStale(uint32_t controllerId, uint32_t opcode, uint32_t serverId, const char* session);
int updateVdDirtyBitForGivenPdId(uint32_t ignored, uint16_t driveId, CacheNode* configurationList,
                                 CacheNode* listToMark);

// ---- Event-driven update and event manager -----------------------------------
int updateRepository(void* eventDetail, int controllerIndex, uint32_t serverId, int unused);
// Drops the kept answers of the drives an event changes (RepositoryUpdate.cpp).
void forgetStaleDriveAnswers(void* eventDetail, int controllerIndex, uint32_t serverId);
// Drops the controller's kept answers that follow records of the event
// table (its configuration, its patrol-read properties, ...) whose row
// marks one of them; 1 when a DCMD read of `opcode` is kept so, in the
// scope of its opcode (RepositoryUpdate.cpp).
void forgetStaleFollowingAnswers(void* eventDetail, int controllerIndex);
int followsMarkedRecords(uint32_t opcode);
int AENCallBack(void* event, const char* serverName);
// The first number an older controller's library delivers its events
// from, as its registration asked; -1 when the registration failed, so
// that none comes.
void noteOlderEventsRegistered(uint32_t serverId, uint32_t controllerIndex, long long first);
// For the older client of that callback: the number of the older
// controller's events (by its server's name and its index) from which on
// every event reached it or is still to reach it, as the library delivers
// them in their order; none below it ever does. 1 when it is known, 0 when
// not (the client is not registered, or the controller's registration is
// not known). Looked up by name by the event producer, which names the
// events its start-up replay could not read that will not come as raised.
int zaltra_older_events_from(void* callback, const char* serverName, uint32_t controllerIndex, long long* from);
// The number an older controller's registration (made as the server
// starts, before it answers) asked its events from: those from it on were
// raised while the server ran. 1 when known.
int zaltra_older_events_registered(const char* serverName, uint32_t controllerIndex, long long* from);
// The newest event an older controller of the local server has logged, as
// its library tells it now (not from the cache); 0 when told.
int olderNewestLogged(uint16_t controllerIndex, uint32_t* newest);
// Waits up to `timeoutMs` until the layer has taken in every event the
// registered older controllers had logged when it was called; a controller
// that has not told its newest within `answerMs` is not waited for. 1 when
// all came, else 0 with what did not in `left` ("controller 2: events 5 to
// 9", ...). Looked up by name by the event producer at the stop, before it
// lets go of its older callback.
int zaltra_older_events_routed(int answerMs, int timeoutMs, char* left, int size);
int registerCallback(EventCallback_fn callback, uint32_t serverId);
int unRegisterCallback(uint32_t registrationId);
int registerForEvents(uint32_t serverId);
int registerForEventCallBack(EventCallback_fn callback, uint32_t serverId);
int unRegisterForEventCallBack(uint32_t registrationId);
int getEventClientCount(void);
void clearEventClients(void);

// ---- Command table -----------------------------------------------------------
_COMMAND_HELPER_INFO* getCommandHelperInstance(void);
_COMMAND_HELPER_INFO* commandHelperTable(void);
// 1 when the older table's slot is still answered by its "not available" stub.
int commandHelperSlotIsStub(int slot);
int validateControllerId(uint32_t controllerId, const char* serverId, const char* session);
int validateControllerIdOnServer(uint32_t controllerId, uint32_t serverNumber, const char* session);
void destroyStatusCodeMap(void);
}
