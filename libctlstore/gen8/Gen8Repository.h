#pragma once
// The Gen8 side of the command layer inside libctlstore: the Gen8 broker
// and its library, the Gen8 cache with its internal table, the command
// table's shared helpers, the event-driven update and the controller-list
// refresh. It shares the repository lock, the server-name list and the
// containers with the older side (Repository.h).

#include <cstddef>
#include <cstdint>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"

extern "C" {

// ---- Gen8 broker --------------------------------------------------------------
constexpr int VX8_MAX_CONTROLLERS = 64;
constexpr int VX8_MAX_REGISTRATIONS = 64;
constexpr uint16_t GEN8_BROKER_TYPE = 3;

typedef int (*Gen8RepositoryEventCallback)(const char* serverName, struct _VX8_AEN_CALLBACK_DETAIL detail,
                                           struct _VX8_CB_PARAMS params);

BrokerFunction getGen8VXBrokerHandle(BrokerRecord* record);
int getGen8VXBrokerProcessLibCommand(void* data, uint32_t serverId, const char* session, uint32_t operation);
int processLibCommandCall8(void* packet, uint32_t index);
int startupVX8Library(void);
int getControlerListFromGen8VXB(VXB_CTRL_INDEX_TABLE* table);
int isValidGen8ControllerIndex(uint16_t value);
int vx8EventRegistrationForAEN(Gen8RepositoryEventCallback callback);
int vx8AENCallback(struct _VX8_AEN_CALLBACK_DETAIL detail);
// Waits, for at most timeoutMs, until the library has delivered to the
// repository's callback every event it had logged, when asked, for a
// controller it has a registration of: 1 when it has. A controller that
// does not tell its newest number within answerMs is not waited for. What
// is left is written into `left` (at most `size` bytes, ended by a NUL) by
// controller and event numbers. Looked up by name by the stop.
int zaltra_gen8_events_routed(int answerMs, int timeoutMs, char* left, int size);
int vxb8IsOSDrive(uint16_t deviceId, uint32_t controllerId, uint8_t* isOs);
// The kept controller list (the library's reply to command 3) and its
// length in bytes; null before the library started. Callers hold the
// repository lock while they read or overwrite it.
unsigned char* gen8KeptControllerList(size_t* length);
// Grows the kept list to `length` bytes (never shrinks it); 1044 on failure.
int growGen8KeptControllerList(size_t length);
// The PCI information the broker read for a controller at start-up; null
// for a controller it does not list.
const unsigned char* gen8PciInformation(uint16_t controllerId);
// Registrations kept by the broker, for tests and the log.
int gen8RegistrationCount(void);

// ---- Communicator (Gen8 lookups) -------------------------------------------------
BrokerFunction getGen8BrokerHandleFromList(uint32_t serverId, uint16_t brokerType);
int getGen8ControllerList(VXB_CTRL_INDEX_TABLE* table, uint32_t serverId, const char* session);
int registerForGen8AEN(Gen8RepositoryEventCallback callback);

// ---- Gen8 cache -------------------------------------------------------------------
constexpr int GEN8_MAX_BUFFERS = 32;

typedef struct Gen8CacheRecord {
    uint32_t count;
    uint8_t filled[GEN8_MAX_BUFFERS];
    uint16_t sizes[GEN8_MAX_BUFFERS];
    void* buffers[GEN8_MAX_BUFFERS];
} Gen8CacheRecord;

// Result modes of the cached reads.
constexpr uint8_t GEN8_MODE_DCMD = 1;
constexpr uint8_t GEN8_MODE_DCMD_SIZED = 2;
constexpr uint8_t GEN8_MODE_INTERNAL = 5;

typedef int (*gen8RepoUnsupported_fn)(void);
typedef int (*getVX8DPassthruCmd_fn)(void* packet, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh,
                                     uint8_t mode, uint32_t serverId, const char* session);
typedef int (*setVX8Cmd_fn)(void* packet, uint32_t serverId, const char* session);
typedef int (*getGen8ControllerStatusList_fn)(void* listCopy, uint16_t* ids, uint8_t* count);
typedef int (*lookupGen8ControllerEntry_fn)(uint32_t controllerId, uint32_t* value);
typedef int (*registerForGen8EventCallBack_fn)(Gen8EventCallback_fn callback, uint32_t serverId);

// The Gen8 internal table through which the Gen8 slots reach the cache.
typedef struct GEN8_REPO_INFO {
    gen8RepoUnsupported_fn gen8RepoUnsupported;
    getVX8DPassthruCmd_fn getVX8DPassthruCmd;
    getVX8DPassthruCmd_fn getVX8NonDcmdPassthruCmd;
    setVX8Cmd_fn setVX8Cmd;
    setVX8Cmd_fn getVX8Cmd;
    getVX8DPassthruCmd_fn getVX8ByPassCacheCmd;
    getGen8ControllerStatusList_fn getGen8ControllerStatusList;
    lookupGen8ControllerEntry_fn lookupGen8ControllerEntry;
    registerForGen8EventCallBack_fn registerForGen8EventCallBack;
} GEN8_REPO_INFO;

// The table once the Gen8 cache exists, else null.
const GEN8_REPO_INFO* getRepoHandle(void);

int populateGen8ServerCache(const char* localServerName);
int initGen8Repository(const char* localServerName);
int populateLocaleServerCacheForGen8Ctrls(int controllerSlot, Hashmap* cache);
int createNewNodeForDcmd(uint32_t controllerId, Gen8CacheRecord* record, uint32_t opcode);
int getGen8BuffersAddress(uint16_t controllerId, uint32_t opcode, const uint8_t* mailbox, uint32_t serverId,
                          const char* session, void** addresses);
int reallocateExtNodeInfoVariableDataLen(Gen8CacheRecord* record, void* packet);
int reallocExtNodeInfoVarDataLenForInternalCache(Gen8CacheRecord* record, void* packet, int takeLengths);
int getDirtyBitStatus(void* packet, uint32_t opcode, uint8_t* more, const uint8_t* mailbox);
int getRepositoryExtNodeInfo(uint32_t opcode, Gen8CacheRecord* record, void* packet);
int freeRepositoryListNodeExtMemory(Gen8CacheRecord* record);

// The Gen8 server list (first node) and one server's controller array;
// callers hold the lock.
CacheNode* getGen8ServerCacheList(void);
Hashmap** getGen8ServerControllerArray(uint32_t serverKey);

// Called with the lock held alone by whatever marks or drops a controller's
// cached entries (its events, writes, a refresh of the controller list): a
// read of that controller sent before keeps no answer (Gen8Repository.cpp).
void noteGen8EntriesMarked(uint32_t controllerId);
// How often that happened so far; read with the lock held, in either mode.
uint64_t gen8EntryMarks(uint32_t controllerId);

// True for a buffer the Gen8 cache owns (its own buffers and the copies it
// hands to readers): the free slots leave such a buffer alone.
bool isGen8CacheOwnedBuffer(const void* pointer);

// Plain reads whose answers are kept until the controller reports an event
// or is written to (Gen8KeptAnswers.cpp): the answer of an identical
// earlier request replayed into the caller's buffers, else getVX8Cmd's.
int getVX8KeptCmd(void* packet, uint32_t serverId, const char* session);
// The refreshing cached read (getVX8ByPassCacheCmd's arguments) of a
// caller that asked for GEN8_BYPASS_UNTIL_CHANGE: sent past the cache once,
// then read from the entry it refreshed until the controller's next event
// or write drops the store's record of that refresh.
int getVX8KeptRefreshCmd(void* packet, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh, uint8_t mode,
                         uint32_t serverId, const char* session);
void forgetGen8KeptAnswers(uint32_t controllerId);
void forgetAllGen8KeptAnswers(void);

// The Gen8 buffer catalogue: the buffer sizes of an opcode's cache record.
typedef struct Gen8CatalogueRow {
    uint32_t opcode;
    uint8_t kind;  // 1: placeholder at cache creation; 0: on demand; 255: group entry
    uint16_t sizes[GEN8_MAX_BUFFERS];
} Gen8CatalogueRow;
const Gen8CatalogueRow* gen8CatalogueRows(size_t* count);
const Gen8CatalogueRow* findGen8CatalogueRow(uint32_t opcode);
// The opcodes whose answers are checked for more data, with the default
// size of every checked buffer.
const Gen8CatalogueRow* findGen8VerifiedRow(uint32_t opcode);

// ---- Command table helpers ----------------------------------------------------------
_COMMAND_HELPER_INFO_8* getGen8CommandHelperInstance(void);
void* getVxDatabuff(void* descriptor, uint32_t length, uint32_t direction, void* data);
int getFwStatusCode(_COMMAND_HELPER_8_PARAMETERS* params, void* packet);
int getGen8ControllerReference(uint32_t controllerId, uint32_t* reference, const char* serverId, const char* session,
                               void* statusOut);
int getGen8EnclosureReference(uint32_t controllerId, uint32_t enclosureId, uint32_t* reference, const char* serverId,
                              const char* session, void* statusOut, void* unused);
int updateAPIHeaders(void* header, uint8_t kind, uint16_t value);
// The firmware-compatibility memo: four tables of 64 entries.
extern uint8_t gRepoGen8FwCompList[256];

// ---- Event-driven update and event manager ----------------------------------------
int updateGen8Repository(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey, struct _VX8_CB_PARAMS params);
// The two halves of updateGen8Repository, for a caller that lets the
// library refresh its own cache before it takes the lock: the refreshes
// the batch's events ask for (their count), sent with no hold of the lock,
// then the marks, under the lock held alone.
int refreshForGen8Events(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey, struct _VX8_CB_PARAMS params);
int updateGen8RepositoryRefreshed(uint32_t controllerId, uint16_t eventCount, uint16_t serverKey,
                                  struct _VX8_CB_PARAMS params);
// Builds the table that selects each event code's cache marks; called
// before the first registration for events, so that no event thread builds
// it while the process exits.
void buildGen8EventTable(void);
int parseEventArgData(const void* argumentData, uint16_t argType, uint16_t* persistentId);
int refreshVorlex8Cache(uint32_t controllerId);
int getEventCode(struct _VX8_CB_PARAMS params);
int AENGen8callBack(const char* serverName, struct _VX8_AEN_CALLBACK_DETAIL detail, struct _VX8_CB_PARAMS params);
int registerGen8Callback(Gen8EventCallback_fn callback, uint32_t serverId);
int registerForTarkonEvents(uint32_t serverId);
int reRegisterGen8CtrlList(uint32_t serverId);
int registerForGen8EventCallBack(Gen8EventCallback_fn callback, uint32_t serverId);

// ---- Controller-list refresh ------------------------------------------------------------
int updateControllerList(void* newList, const char* serverName);
int updateCtrlListInRepo(void* newList);
int updateCacheForNewControllerList(void* newList, const char* serverName, const char* session);
int reRegisterAEN(void* newList, const char* serverName);
int reRegAENForNewCtrlList(void* list, uint32_t serverId);
int markControllersAllNodesDirty(void* list, uint32_t serverId);
}
