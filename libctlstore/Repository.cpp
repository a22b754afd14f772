// The repository: a per-server, per-controller read-through cache of the
// controllers' DCMD answers, the server-name list, the repository lock and
// the internal table through which the older slots reach cache and broker.

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>

#include "libctlstore/ControllerGate.h"
#include "libctlstore/KeptAnswers.h"
#include "libctlstore/LockLog.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libctlstore/WriteTable.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/RequestReads.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/WithheldWrites.h"

namespace {

using namespace records;

// For measuring what the cache buys (bench/controllers_bench.sh): with
// ZALTRA_CACHE_BYPASS=1 in the server's environment every cached read
// goes to the library, refreshing its node on the way. Not for deployment.
bool cacheBypassed()
{
    static const bool bypassed = [] {
        const char* value = std::getenv("ZALTRA_CACHE_BYPASS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return bypassed;
}
using ctlstore::logLock;

struct ServerNameRecord {
    uint32_t serverId;
    char name[128];
    ServerNameRecord* next;
};

// Readers of a warm cache share the lock; fills, event updates and
// clean-up hold it alone. Writers are preferred, so that a steady stream of
// readers cannot hold an event's update back. The lock is never taken twice
// by one thread: the depths below count the nested takes.
//
// A reader counts itself in one of many counters, each alone on its cache
// line and shared by few threads, so that readers on many cores do not
// contend for one lock word; it then looks whether a writer is in, and if
// so steps back and waits. A writer announces itself first, then waits
// until every counter is empty. Both sides write before they read the
// other side's word (sequentially consistent), so one of them always sees
// the other.
constexpr unsigned READER_COUNTERS = 64;
struct alignas(64) ReaderCounter {
    std::atomic<unsigned> readers{0};
};
struct RepositoryLock {
    ReaderCounter counters[READER_COUNTERS];
    alignas(64) std::atomic<bool> writer{false};
    std::mutex writers;  // one writer at a time
    std::mutex gate;     // the waits of both sides
    std::condition_variable readersGone;
    std::condition_variable writerGone;
};
RepositoryLock& gRepoLock = *new RepositoryLock;
std::atomic<unsigned> gNextCounter{0};

// What one thread knows of its holds, in one constant-initialised place:
// every take and release of the lock looks at it, and a thread-local of a
// library reached through dlopen costs a look-up of its own per variable,
// and one more when it needs a dynamic initialiser.
struct LockHolder {
    unsigned exclusiveDepth = 0;
    unsigned sharedDepth = 0;
    unsigned counter = 0;  // the reader counter's index + 1, 0 until first needed
    bool gated = false;    // holds a controller's gate (below)
};
thread_local LockHolder tHolder;

std::atomic<unsigned>& readerCounter(LockHolder& holder)
{
    if (holder.counter == 0) holder.counter = gNextCounter.fetch_add(1) % READER_COUNTERS + 1;
    return gRepoLock.counters[holder.counter - 1].readers;
}

bool noReaders()
{
    for (const ReaderCounter& c : gRepoLock.counters)
        if (c.readers.load() != 0) return false;
    return true;
}

void takeShared(LockHolder& holder)
{
    std::atomic<unsigned>& mine = readerCounter(holder);
    for (;;) {
        mine.fetch_add(1);
        if (!gRepoLock.writer.load()) {
            utils::OutsideWait::lockTaken();
            return;
        }
        // Stepping back may be what the writer waits for. A writer may
        // hold the lock across a library's answer (a send nested in its
        // hold): the wait is one for a controller.
        mine.fetch_sub(1);
        const utils::OutsideWait waiting;
        std::unique_lock<std::mutex> gate(gRepoLock.gate);
        gRepoLock.readersGone.notify_all();
        gRepoLock.writerGone.wait(gate, [] { return !gRepoLock.writer.load(); });
    }
}

void releaseShared(LockHolder& holder)
{
    readerCounter(holder).fetch_sub(1);
    if (gRepoLock.writer.load()) {
        std::lock_guard<std::mutex> gate(gRepoLock.gate);
        gRepoLock.readersGone.notify_all();
    }
    utils::OutsideWait::lockGiven();
}

void takeExclusive()
{
    // Counted as held from the writers' lock on, before a wait's scope
    // ends: an end with the lock held takes no answer slot back in line.
    std::optional<utils::OutsideWait> waiting;
    if (!gRepoLock.writers.try_lock()) {
        waiting.emplace();
        gRepoLock.writers.lock();
    }
    utils::OutsideWait::lockTaken();
    gRepoLock.writer.store(true);
    if (noReaders()) return;
    if (!waiting) waiting.emplace();
    std::unique_lock<std::mutex> gate(gRepoLock.gate);
    gRepoLock.readersGone.wait(gate, noReaders);
}

void releaseExclusive()
{
    {
        std::lock_guard<std::mutex> gate(gRepoLock.gate);
        gRepoLock.writer.store(false);
    }
    gRepoLock.writerGone.notify_all();
    gRepoLock.writers.unlock();
    utils::OutsideWait::lockGiven();
}

// Each controller's commands keep their order at a gate of their own
// (ControllerGate.h), never by holding the whole layer.
constexpr unsigned CONTROLLER_GATES = 512;

ctlstore::ControllerGate::Gate& gateOf(ctlstore::Generation generation, uint32_t serverId, uint32_t controllerId);

// The libraries and the broker's tables live until the clean-up, which
// waits for the sends still with a library (ControllerGate.h).
struct LibrarySends {
    std::mutex guard;
    std::condition_variable none;
    unsigned inFlight = 0;
};
LibrarySends& gLibrarySends = *new LibrarySends;

// At the server's stop, only within its bound: a send that a hung
// controller keeps in its library then ends with the program, which frees
// and unloads nothing under it.
void waitForLibrarySends()
{
    utils::stopbound::joinWithinBound(
        [](const std::chrono::steady_clock::time_point* until) {
            std::unique_lock<std::mutex> hold(gLibrarySends.guard);
            const auto none = [] { return gLibrarySends.inFlight == 0; };
            if (until == nullptr) {
                gLibrarySends.none.wait(hold, none);
                return true;
            }
            return gLibrarySends.none.wait_until(hold, *until, none);
        },
        [] {
            std::lock_guard<std::mutex> hold(gLibrarySends.guard);
            return std::to_string(gLibrarySends.inFlight) + " library call(s)";
        });
}

using Gate = ctlstore::ControllerGate;
constexpr ctlstore::Generation OLDER = ctlstore::Generation::Older;

std::atomic<bool> gRepoMutexCreated{false};
std::atomic<bool> gRepoMutexReady{false};
// Raised as each exclusive hold of the lock ends: a reader that sees the
// same count twice knows that nothing changed the cache in between.
std::atomic<std::uint64_t> gExclusiveSections{0};
// Those of them that only kept a library answer of one read or only sent a
// read: they change nothing that another reader's answer depends on, so
// they are taken off the count that reader compares (the controllers of a
// list are read side by side, and miss, send and keep at the same time).
std::atomic<std::uint64_t> gQuietSections{0};
// Per controller index: the events and writes that marked its entries
// (noteOlderEntriesMarked).
std::atomic<std::uint64_t>* const gOlderEntryMarks = new std::atomic<std::uint64_t>[REPO_MAX_CONTROLLERS]();

// The exclusive sections that may have changed what a reader's answer
// depends on; read with the lock held, in either mode.
std::uint64_t changingSections()
{
    return gExclusiveSections.load(std::memory_order_acquire) - gQuietSections.load(std::memory_order_acquire);
}

CacheListHeader* gServerCacheList;
ServerNameRecord* gServerNames;

// Every command of a thread asks for the same server name, and the list
// changes seldom (a server named or renamed, the repository cleared up):
// each change raises this count, and a thread keeps its last answer for as
// long as the count stands.
std::atomic<std::uint64_t> gServerNameChanges{1};
struct ServerIdMemo {
    std::uint64_t changes = 0;
    uint32_t serverId = 0;
    char name[128] = {};
};
thread_local ServerIdMemo tServerIdMemo;

void serverNamesChanged() { gServerNameChanges.fetch_add(1, std::memory_order_release); }
uint8_t gCacheMode;
uint16_t gRetryCount;

const char* const REPOSITORY_VERSION = "1.00-0";

// The catalogue's facts as short lists: looked up on every cached read.
constexpr auto DIRECT_DATA_KEYS = opcodes::opcodesWith<opcodes::DIRECT_DATA>();
constexpr auto IR_DCMD_OPCODES = opcodes::opcodesWith<opcodes::IR_DCMD>();
constexpr auto VOLATILE_KEYS = opcodes::opcodesWith<opcodes::VOLATILE>();
constexpr auto INITIAL_PLACEHOLDERS = opcodes::opcodesWith<opcodes::INITIAL>();

bool isDirectData(uint32_t opcode) { return DIRECT_DATA_KEYS.contains(opcode); }

bool isDcmdSupportedInIR(uint32_t opcode) { return IR_DCMD_OPCODES.contains(opcode); }

// Takes the lock with the operation's log prefix; false when it failed.
bool lockFor(const char* format)
{
    const int status = acquireRepoLock();
    logLock(format, status, true);
    return status == 0;
}

void unlockFor(const char* format) { logLock(format, releaseRepoLock(), false); }

// The same for a read that changes nothing in the cache.
bool readLockFor(const char* format)
{
    const int status = acquireRepoReadLock();
    logLock(format, status, true);
    return status == 0;
}

void readUnlockFor(const char* format) { logLock(format, releaseRepoReadLock(), false); }

// The library's answer to a packet, sent after the lock (taken shared with
// `prefix`) is let go.
int sendAfterUnlock(const char* prefix, const std::function<int()>& send)
{
    const ctlstore::LibrarySend counted;
    readUnlockFor(prefix);
    return send();
}

CacheNode* findServerNode(uint32_t serverId)
{
    if (gServerCacheList == nullptr) return nullptr;
    const uint16_t key = static_cast<uint16_t>(serverId);
    return getNode(gServerCacheList->head, &key);
}

uint32_t packetWord(const void* packet, const Field& field) { return static_cast<uint32_t>(get(packet, field)); }

void* pointerAt(const void* record, const Field& field)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(get(record, field)));
}

int freeControllerCacheList(HashmapEntry* entry)
{
    destroyList(static_cast<CacheNode*>(entry->value));
    entry->value = nullptr;
    return 0;
}

void destroyControllerCache(Hashmap* cache)
{
    // Every list goes, also those under keys outside the controller key list,
    // so that clean-up leaves nothing behind.
    traverseHashmap(cache, freeControllerCacheList);
    destroyHashmap(cache);
}

void destroyControllerArray(Hashmap** controllers)
{
    if (controllers == nullptr) return;
    for (int i = 0; i < REPO_MAX_CONTROLLERS; ++i) {
        destroyControllerCache(controllers[i]);
        controllers[i] = nullptr;
    }
    std::free(controllers);
}

Hashmap** buildControllerCaches(uint32_t serverId, const char* session, bool local)
{
    VXB_CTRL_INDEX_TABLE table;
    std::memset(&table, 0, sizeof table);
    const int listed = getControllerList(&table, serverId, session);
    Hashmap** controllers = static_cast<Hashmap**>(std::calloc(REPO_MAX_CONTROLLERS, sizeof(Hashmap*)));
    if (controllers == nullptr) return nullptr;
    const int count = listed == 0 ? (table.count > REPO_MAX_CONTROLLERS ? REPO_MAX_CONTROLLERS : table.count) : 0;
    for (int i = 0; i < count; ++i) {
        controllers[i] = createHashmap(nullptr, nullptr);
        if (controllers[i] == nullptr) continue;
        if (local)
            populateLocaleServerCache(i, controllers[i]);
        else
            populateInitialCache(i, controllers[i]);
    }
    return controllers;
}

// A placeholder list: one dirty node for key 0 with a zeroed buffer.
void addPlaceholders(Hashmap* cache)
{
    for (uint32_t opcode : INITIAL_PLACEHOLDERS) {
        char key[12];
        formatCacheKey(opcode, key);
        CacheListHeader* holder = create_header();
        if (holder == nullptr) continue;
        const uint16_t nodeKey = 0;
        insertNode(&holder->head, 1, &nodeKey, std::calloc(1, opcodes::placeholderSize(opcode)));
        updateHashmap(cache, key, holder->head);
        freeMem(holder);
    }
}

// The send of a cached read and the storing of its answer (slot 1).
struct ReadRequest {
    uint32_t length;
    void* buffer;
};

bool requestOf(void* packet, bool frameMode, ReadRequest& request)
{
    const uint32_t packetLength = packetWord(packet, vx_packet::dataLength);
    void* packetBuffer = pointerAt(packet, vx_packet::dataPointer);
    if (!frameMode) {
        request = {packetLength, packetBuffer};
        return true;
    }
    if (packetLength > dcmd_frame::SIZE) return false;
    unsigned char frame[dcmd_frame::SIZE] = {};
    if (packetBuffer != nullptr) std::memcpy(frame, packetBuffer, packetLength);
    request = {packetWord(frame, dcmd_frame::dataLength), pointerAt(frame, dcmd_frame::dataPointer)};
    return true;
}

const char* const PASSTHRU_LOCK = "  Repo:getVxDcmdPassthru: %s \n";

// How a read meets the cache. CacheOnly (the lock shared) answers from the
// cache or reports a miss, with the length and place its request names
// (seen), and changes nothing. Keep (the lock held alone) keeps the answer
// the library has since written there.
enum class ReadStep { CacheOnly, Keep };

// The name of a cached entry among a request's reads (RequestReads): an
// entry the request refreshed from the library, fresh or on a miss, is not
// sent again by a fresh read of that request while it stays clean.
std::string freshEntryKey(uint32_t serverId, uint16_t slot, uint32_t opcode, const uint8_t* box)
{
    std::string key("older-entry/");
    key.append(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(&slot), sizeof slot);
    key.append(reinterpret_cast<const char*>(&opcode), sizeof opcode);
    key.append(reinterpret_cast<const char*>(box), 12);
    return key;
}

// Whether a fresh read of the entry must go to the library: not where this
// request's own fresh read refreshed it since its last write.
bool freshMiss(uint32_t serverId, uint16_t slot, uint32_t opcode, const uint8_t* box)
{
    if (!utils::FreshReads::active()) return false;
    std::string seen;
    return !utils::RequestReads::find(freshEntryKey(serverId, slot, opcode, box), seen);
}

int readThroughLocked(void* packet, uint32_t opcode, const uint8_t* mailbox, uint32_t serverId, const char* session,
                      Hashmap* cache, uint16_t slot, ReadStep step, ReadRequest& seen, bool* missed)
{
    const bool direct = isDirectData(opcode);
    uint8_t box[12];
    std::memcpy(box, mailbox, sizeof box);
    char key[12];
    formatCacheKey(opcode, key);
    logMsg(DEBUG, "  Repo:getVxDcmdPassthru:ctrlId=%d mbox=%d chk DCMD=%s in cache \n", slot, box[0], key);

    CacheNode* list = static_cast<CacheNode*>(getHashmap(cache, key));
    CacheNode* node = getNode(list, box);
    const ReadRequest request = seen;

    if (step == ReadStep::Keep) {
        void* data = std::calloc(1, request.length ? request.length : 1);
        if (data == nullptr) return LAYER_NO_MEMORY;
        if (request.length) std::memcpy(data, request.buffer, request.length);
        if (node != nullptr) {
            std::free(node->data);
            node->data = data;
            node->dirty = 0;
            node->dataLength = request.length;
            utils::RequestReads::keep(freshEntryKey(serverId, slot, opcode, box), "");
            return 0;
        }
        insertNode(&list, 0, box, data);
        if (list == nullptr || list->data != data) {
            std::free(data);
            return LAYER_NO_MEMORY;
        }
        updateHashmap(cache, key, list);
        list->dataLength = request.length;
        utils::RequestReads::keep(freshEntryKey(serverId, slot, opcode, box), "");
        return 0;
    }

    const bool frameMode = !direct && (getTovrinRepoInfo()->isDcmdPassThruSupported(slot, serverId, session) ||
                                       isDcmdSupportedInIR(opcode));
    if (!requestOf(packet, frameMode, seen)) {
        logMsg(ERROR, "  Repo:getVxDcmdPassthru: LCP data size exceeds dcmdInput structure capacity\n");
        return LAYER_NO_MEMORY;
    }
    if (seen.length != 0 && seen.buffer == nullptr) return LAYER_NULL_ARGUMENT;

    // A fresh read is a miss too, whose answer then takes the entry's place,
    // but for one the same request made already.
    if (node == nullptr || node->dirty != 0 || node->dataLength < seen.length || cacheBypassed() ||
        freshMiss(serverId, slot, opcode, box)) {
        if (node == nullptr)
            logMsg(DEBUG, "  Repo:getVxDcmdPassthru:ReqData not found in cache, trying to get it frm VX \n");
        else
            logMsg(DEBUG,
                   frameMode ? "  Repo:getVxDcmdPassthru: ExistingDataLen=%d  pNode->dataLen=%d ReqDataLen=%d\n"
                             : "  Repo:getVxDcmdPassthru:ExistingDataLen=%d pNode->dataLen=%d  ReqDataLen=%d \n",
                   static_cast<int>(node->data ? getPtrDataSize(node->data) : 0), node->dataLength, seen.length);
        *missed = true;
        return 0;
    }
    if (node->data == nullptr || getPtrDataSize(node->data) < seen.length) {
        logMsg(ERROR, frameMode ? "  Repo:getVxDcmdPassthru: Transfer length exceeds available data or null pointer\n"
                                : "  Repo:getVxDcmdPassthru: Node data size exceeds LCP buffer capacity\n");
        return LAYER_NO_MEMORY;
    }
    if (seen.length) std::memcpy(seen.buffer, node->data, seen.length);
    return 0;
}

// A refusal that the controller gives again, with the same bytes, until
// what it holds changes: a VPD region whose checksum does not hold, which
// its callers read as they read a good region, the configuration read of
// a controller whose library does not take it (an IT controller holds no
// RAID configuration; every list and answer of it asks), and the PCI OEM
// record of one whose library does not take that read (every event of the
// controller asks, to label it). The cache keeps good answers only; such a
// refusal is kept in the store of kept answers instead, so it goes with the
// controller's next event, write or cache refresh, which drop the region's
// cached answer too, or sooner. The PCI OEM refusal is kept past the
// controller's events, which it would otherwise be sent again for: it goes
// only with an event that marks the controller's information or that
// record (or one the table does not know), a write, or a cache refresh.
bool refusalIsSteady(uint32_t opcode, int status)
{
    return (opcode == opcodes::GET_VPD_PAGE && (status & 0xFFFF) == qx_vpd_region::BAD_CHECKSUM) ||
           (opcode == opcodes::GET_CONFIG_DATA && (status & 0xFFFF) == qx_config_read::NOT_TAKEN) ||
           (opcode == opcodes::GET_CTRL_PCI_OEM_INFO && (status & 0xFFFF) == qx_pci_oem_info::NOT_TAKEN);
}

bool mayKeepRefusal(uint32_t opcode)
{
    return (opcode == opcodes::GET_VPD_PAGE || opcode == opcodes::GET_CONFIG_DATA ||
            opcode == opcodes::GET_CTRL_PCI_OEM_INFO) &&
           !cacheBypassed();
}

// The send of a miss whose refusal may be kept: the kept refusal of the
// same request (controller, opcode, mailbox and length) with its bytes,
// else the library's answer, kept when it is such a refusal.
int sendKeepingSteadyRefusal(void* packet, uint32_t opcode, const uint8_t* mailbox, const ReadRequest& request,
                             uint32_t serverId, const char* session)
{
    const uint32_t controllerId = packetWord(packet, vx_packet::controllerId);
    std::string key(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(&controllerId), sizeof controllerId);
    key.append(reinterpret_cast<const char*>(&opcode), sizeof opcode);
    key.append(reinterpret_cast<const char*>(mailbox), dcmd_frame::mailbox.width);
    key.append(reinterpret_cast<const char*>(&request.length), sizeof request.length);
    int replayed = 0;
    const uint32_t scope = followsMarkedRecords(opcode) != 0 ? opcode : ctlstore::KeptAnswers::WHOLE_CONTROLLER;
    const int status = ctlstore::olderKeptAnswers().read(
        key, controllerId, scope, [&] { return getCOMProcessLibCommand(packet, serverId, session); },
        [&](int sent, ctlstore::KeptAnswers::Buffers& buffers) {
            if (!refusalIsSteady(opcode, sent)) return false;
            buffers.emplace_back(static_cast<const char*>(request.buffer), request.length);
            buffers.emplace_back(reinterpret_cast<const char*>(&sent), sizeof sent);
            return true;
        },
        [&](const ctlstore::KeptAnswers::Buffers& buffers) {
            if (request.length != 0) std::memcpy(request.buffer, buffers[0].data(), request.length);
            std::memcpy(&replayed, buffers[1].data(), sizeof replayed);
        });
    return replayed != 0 ? replayed : status;
}

int getVXDPassthruCmd(void* packet, uint32_t opcode, const uint8_t* mailbox, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXDPassthruCmd");
    if (packet == nullptr || mailbox == nullptr) return LAYER_NULL_ARGUMENT;
    // The broker replaces the index with the library's id while sending.
    const uint32_t controllerId = packetWord(packet, vx_packet::controllerId);
    // The cache is found under the lock: a clean-up cannot free it between
    // the lookup and the read. A warm read is answered under the shared
    // lock. A miss is sent with no hold of the lock at all, so that no
    // read, fill or update waits while the library answers; a good answer
    // is then kept with the lock held alone, but only when no one held it
    // alone since the miss was seen. Otherwise an event's update may have come in between: the answer,
    // as fresh as any that was on its way then, is given and not kept, and
    // the next read asks the library again.
    ReadRequest request{};
    const auto locatedRead = [&](ReadStep step, bool* missed) {
        Hashmap* cache = nullptr;
        int status = locateControllerCache(controllerId, serverId, session, &cache);
        if (status == 0 && cache == nullptr) status = LAYER_NO_OWN_LIBRARY;
        if (status == 0)
            status = readThroughLocked(packet, opcode, mailbox, serverId, session, cache,
                                       static_cast<uint16_t>(controllerId), step, request, missed);
        return status;
    };
    const bool mayWait = Gate::mayTake();
    Gate gate;
    if (!readLockFor(PASSTHRU_LOCK)) return LAYER_LOCK;
    bool missed = false;
    int status = locatedRead(ReadStep::CacheOnly, &missed);
    // A miss goes to the library beside its controller's other misses, but
    // not beside an uncached command or a write of it: it waits for that
    // without the lock and then looks again, since the entry may be warm.
    if (missed && tHolder.exclusiveDepth == 0 && !gate.tryBeside(OLDER, serverId, controllerId) && mayWait) {
        readUnlockFor(PASSTHRU_LOCK);
        gate.take(OLDER, serverId, controllerId, Gate::Beside);
        if (!readLockFor(PASSTHRU_LOCK)) return LAYER_LOCK;
        missed = false;
        status = locatedRead(ReadStep::CacheOnly, &missed);
    }
    std::uint64_t sections = 0;
    if (missed) {
        sections = changingSections();
        status = sendAfterUnlock(PASSTHRU_LOCK, [&] {
            return mayKeepRefusal(opcode)
                       ? sendKeepingSteadyRefusal(packet, opcode, mailbox, request, serverId, session)
                       : getCOMProcessLibCommand(packet, serverId, session);
        });
    } else {
        readUnlockFor(PASSTHRU_LOCK);
    }
    // A refused read is never kept in the cache, nor is one the cache is
    // bypassed for.
    if (!missed || status != 0 || cacheBypassed()) return status;
    // The caller has the library's answer even when it cannot be kept.
    if (!lockFor(PASSTHRU_LOCK)) return status;
    if (changingSections() == sections) status = locatedRead(ReadStep::Keep, nullptr);
    // Counted only where the unlock ends the exclusive section.
    if (tHolder.exclusiveDepth == 1) gQuietSections.fetch_add(1, std::memory_order_release);
    unlockFor(PASSTHRU_LOCK);
    return status;
}

// A DCMD frame whose data only comes back from the controller, as some
// reads are sent (the lane connections, the link configuration).
bool onlyReads(const void* packet)
{
    if (packetWord(packet, vx_packet::type) != opcodes::lib::PASSTHRU_DCMD.type ||
        packetWord(packet, vx_packet::command) != opcodes::lib::PASSTHRU_DCMD.command ||
        packetWord(packet, vx_packet::dataLength) < dcmd_frame::SIZE)
        return false;
    const void* frame = pointerAt(packet, vx_packet::dataPointer);
    return frame != nullptr && get(frame, dcmd_frame::direction) == 2;
}

// The write row of a packet: its DCMD frame's opcode, or its library command.
const ctlstore::WriteRow* writeRowOf(const void* packet)
{
    const opcodes::LibraryCommand command{uint8_t(packetWord(packet, vx_packet::type)),
                                          uint8_t(packetWord(packet, vx_packet::command))};
    if (!(command == opcodes::lib::PASSTHRU_DCMD)) return ctlstore::findLibraryWrite(command);
    const void* frame = pointerAt(packet, vx_packet::dataPointer);
    if (frame == nullptr || packetWord(packet, vx_packet::dataLength) < dcmd_frame::SIZE) return nullptr;
    return ctlstore::findWrite(uint32_t(get(frame, dcmd_frame::opcode)));
}

// What a controller answered before a write to it is no answer after it:
// its kept answers go, and so does what other requests kept of their reads.
void forgetWritten(uint32_t controllerId)
{
    forgetKeptAnswers(controllerId);
    noteOlderEntriesMarked(controllerId);
}

int sendUncached(void* packet, uint32_t serverId, const char* session, const char* prefix, bool write)
{
    if (packet == nullptr) return LAYER_NULL_ARGUMENT;
    const uint32_t controllerId = packetWord(packet, vx_packet::controllerId);
    // Taken before the send: the broker rewrites the packet's controller id.
    // A command tells a write by its row, on whichever path it is sent: a
    // DCMD by its opcode, a library command by its own (the library form of
    // the foreign import goes by the read path).
    const bool readsOnly = onlyReads(packet);
    const ctlstore::WriteRow* written = !readsOnly ? writeRowOf(packet) : nullptr;
    const bool changes = (write && !readsOnly) || written != nullptr;
    // What the request read before its write is no answer after it.
    if (changes) utils::RequestReads::written();
    if (changes && utils::WithheldWrites::holdBack()) return LAYER_WRITE_WITHHELD;
    const auto markWrite = [&](int status) {
        // A write done now, or taken for the controller's next start, has
        // its reads show it next.
        const int firmware = status & 0xFFFF;
        if (written == nullptr || (firmware != 0 && firmware != ctlstore::FIRMWARE_DONE_AFTER_RESTART)) return;
        Hashmap* cache = nullptr;
        if (locateControllerCache(controllerId, serverId, session, &cache) == 0) ctlstore::markWritten(cache, *written);
    };

    int status;
    if (!Gate::mayTake()) {
        // Nested in a hold of this thread: the whole layer is held alone
        // across the send, as the outer hold allows.
        if (!lockFor(prefix)) return LAYER_LOCK;
        status = getCOMProcessLibCommand(packet, serverId, session);
        markWrite(status);
        // Counted only where the unlock ends the exclusive section.
        if (!changes && tHolder.exclusiveDepth == 1) gQuietSections.fetch_add(1, std::memory_order_release);
        unlockFor(prefix);
    } else {
        // The controller alone, the layer shared: the other controllers'
        // commands and every warm read pass while the library answers.
        Gate gate;
        gate.take(OLDER, serverId, controllerId, Gate::Alone);
        if (!readLockFor(prefix)) return LAYER_LOCK;
        status = sendAfterUnlock(prefix, [&] { return getCOMProcessLibCommand(packet, serverId, session); });
        // Marked before the answer goes back, so that a read after it takes
        // no entry from before the write for fresh. The section it ends
        // counts as a change: no miss sent before it keeps its answer.
        if (changes && lockFor(prefix)) {
            markWrite(status);
            unlockFor(prefix);
        }
        // A write may have changed what the controller answers.
        if (changes) forgetWritten(controllerId);
        return status;
    }
    // A write may have changed what the controller answers.
    if (changes) forgetWritten(controllerId);
    return status;
}

int setVXDPassthruCmd(void* packet, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "setVXDPassthruCmd");
    const int status = sendUncached(packet, serverId, session, "  Repo:setVXDPC: %s \n", true);
    logMsg(DEBUG, "  Repo:setVXDPC: retVal=%d \n", status);
    return status;
}

int setVXCmd(void* packet, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "setVXCmd");
    return sendUncached(packet, serverId, session, "  Repo:setVXD: %s \n", true);
}

int getVXCmd(void* packet, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXCmd");
    return sendUncached(packet, serverId, session, "  Repo:getVXD: %s \n", false);
}

// Caches SCSI pass-through answers per (key, mailbox); no slot uses it.
int getVXScsiPassthruCmd(void* packet, uint32_t key, const uint8_t* mailbox, void* out, uint32_t serverId,
                         const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXScsiPassthruCmd");
    return LAYER_NOT_AVAILABLE;
}

const char* repositoryVer(void)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "repositoryVer");
    return REPOSITORY_VERSION;
}

int memoryCleanUp(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "memoryCleanUp");
    // First without the lock, which a send may need to end, then once more
    // under it, for any that started meanwhile.
    waitForLibrarySends();
    acquireRepoLock();
    waitForLibrarySends();
    if (gServerCacheList != nullptr) {
        for (CacheNode* node = gServerCacheList->head; node != nullptr;) {
            CacheNode* next = node->next;
            destroyControllerArray(static_cast<Hashmap**>(node->data));
            std::free(node);
            node = next;
        }
        freeMem(gServerCacheList);
        gServerCacheList = nullptr;
    }
    while (gServerNames != nullptr) {
        ServerNameRecord* next = gServerNames->next;
        std::free(gServerNames);
        gServerNames = next;
    }
    serverNamesChanged();
    forgetAllKeptAnswers();
    logMsg(DEBUG, "  Repo:memClnUp:Repo mem cleanUp done \n");
    executeUnloadLibraries(serverId);
    communicatorMemoryCleanUp();
    releaseRepoLock();
    destroyRepoLock();
    return 0;
}

bool isDcmdPassThruSupported(uint16_t controllerId, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "isDcmdPassThruSupported");
    return getDcmdPassthruSupport(controllerId, serverId, session) != 0;
}

int getControllerIndexList(uint16_t* ids, uint8_t* count, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerIndexList");
    if (ids == nullptr || count == nullptr) return LAYER_NULL_ARGUMENT;
    const char* prefix = "  Repo:getCtrlIdxList: %s \n";
    if (!readLockFor(prefix)) return LAYER_LOCK;
    VXB_CTRL_INDEX_TABLE table;
    std::memset(&table, 0, sizeof table);
    const int status = getControllerList(&table, serverId, session);
    if (status == 0) {
        const int n = table.count > VXB_MAX_CONTROLLERS ? VXB_MAX_CONTROLLERS : table.count;
        for (int i = 0; i < n; ++i) ids[i] = table.entries[i].controllerIndex;
        *count = static_cast<uint8_t>(n);
    }
    readUnlockFor(prefix);
    return status;
}

int getControllerType(uint16_t controllerId, char* kind, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getControllerType");
    if (kind == nullptr) return LAYER_NULL_ARGUMENT;
    if (checkForValidCtrlId(controllerId, serverId, session, 0) == 0) return LAYER_BAD_CONTROLLER;
    const char* prefix = "  Repo:getCtrlType: %s \n";
    if (!readLockFor(prefix)) return LAYER_LOCK;
    const int status = getControllerLibType(controllerId, kind, serverId, session);
    readUnlockFor(prefix);
    return status & 0xFF;
}

int getDataSizeFromCache(uint32_t controllerId, uint32_t opcode, const uint8_t* mailbox, uint32_t serverId,
                         const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getDataSizeFromCache");
    if (mailbox == nullptr) return LAYER_NULL_ARGUMENT;
    const char* prefix = "  Repo:getDataSzFrmCache: %s \n";
    if (!readLockFor(prefix)) return LAYER_LOCK;
    Hashmap* cache = nullptr;
    const int located = locateControllerCache(controllerId, serverId, session, &cache);
    if (located != 0 || cache == nullptr) {
        readUnlockFor(prefix);
        return located != 0 ? located : 255;
    }
    char key[12];
    formatCacheKey(opcode, key);
    logMsg(DEBUG, "  Repo:getDataSzFrmCache: ctrlId=%d mbox=%d Chk DCMD=%s in cache \n",
           static_cast<uint16_t>(controllerId), mailbox[0], key);
    CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), mailbox);
    const int result = node != nullptr && node->dirty == 0 ? static_cast<int>(node->dataLength) : 255;
    readUnlockFor(prefix);
    return result;
}

int getCounterFromRepository(uint32_t controllerId, uint32_t opcode, const uint8_t* mailbox, uint32_t* counter,
                             uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getCounterFromRepository");
    if (mailbox == nullptr || counter == nullptr) return LAYER_NULL_ARGUMENT;
    const char* prefix = "  Repo:getCntrFrmRepo: %s \n";
    if (!readLockFor(prefix)) return LAYER_LOCK;
    Hashmap* cache = nullptr;
    const int located = locateControllerCache(controllerId, serverId, session, &cache);
    if (located != 0 || cache == nullptr) {
        readUnlockFor(prefix);
        return located;
    }
    char key[12];
    formatCacheKey(opcode, key);
    logMsg(EVERYTHING, "  Repo:getCntrFrmRepo:ctrlId=%d mbox=%d DCMD=%s \n", static_cast<uint16_t>(controllerId),
           mailbox[0], key);
    CacheNode* list = static_cast<CacheNode*>(getHashmap(cache, key));
    uint32_t value;
    if (list == nullptr) {
        value = LAYER_EMPTY_LIST;
    } else if (mailbox[0] == 0xFF) {
        value = list->counter;
    } else {
        CacheNode* node = getNode(list, mailbox);
        value = node ? node->counter : static_cast<uint32_t>(LAYER_NOT_FOUND);
    }
    *counter = list == nullptr || (mailbox[0] != 0xFF && getNode(list, mailbox) == nullptr) ? 0 : value;
    readUnlockFor(prefix);
    return static_cast<int>(value);
}

const TOVRIN_REPO_INFO REPO_TABLE = {setVXDPassthruCmd,
                                     getVXDPassthruCmd,
                                     getVXScsiPassthruCmd,
                                     setVXCmd,
                                     getVXCmd,
                                     repositoryVer,
                                     memoryCleanUp,
                                     registerForEventCallBack,
                                     unRegisterForEventCallBack,
                                     isDcmdPassThruSupported,
                                     getControllerIndexList,
                                     getControllerType,
                                     getDataSizeFromCache,
                                     getCounterFromRepository};

// Every list the cache holds goes stale, also those under keys outside the
// controller key list (host information, for one): clean-up frees them all
// as well. The configuration's counters are raised so that readers of the
// update counter see the change.
int markListStale(HashmapEntry* entry)
{
    CacheNode* list = static_cast<CacheNode*>(entry->value);
    if (list == nullptr) return 0;
    char configurationKey[12];
    formatCacheKey(opcodes::GET_CONFIG_DATA, configurationKey);
    if (std::strcmp(entry->key, configurationKey) == 0)
        updateDirtyBitAndCounterForAllNode(list);
    else
        updateDirtyBitForAllNode(list);
    return 0;
}

// The server-name list's readers, called with the repository lock held.
uint32_t serverIdLocked(const char* serverName, bool* renameNeeded);
int serverNameLocked(uint32_t serverId, char* name);

// The frame a pass-through packet of that library command carries, or null.
unsigned char* frameOf(const unsigned char* packet, opcodes::LibraryCommand command)
{
    if (get(packet, vx_packet::type) != command.type || get(packet, vx_packet::command) != command.command)
        return nullptr;
    return reinterpret_cast<unsigned char*>(uintptr_t(get(packet, vx_packet::dataPointer)));
}

}  // namespace

namespace ctlstore {

struct ControllerGate::Gate {
    std::mutex guard;
    std::condition_variable changed;
    unsigned readers = 0;
    unsigned queued = 0;  // commands that wait for the controller alone
    bool alone = false;
};

bool ControllerGate::mayTake() { return tHolder.exclusiveDepth == 0 && tHolder.sharedDepth == 0 && !tHolder.gated; }

void ControllerGate::take(Generation generation, uint32_t serverId, uint32_t controllerId, Mode mode)
{
    Gate& gate = gateOf(generation, serverId, controllerId);
    const auto free = [&] {
        return mode == Alone ? !gate.alone && gate.readers == 0 : !gate.alone && gate.queued == 0;
    };
    // The controller's turn may be a library's answer away: while the
    // thread waits for it, its request holds no answer slot. Once the gate
    // is held the slot comes back only if nobody took it over; otherwise
    // the thread takes one in line after it lets the gate go
    // (OutsideWait::lockGiven), never while others wait for the gate.
    std::optional<utils::OutsideWait> waiting;
    std::unique_lock<std::mutex> hold(gate.guard);
    if (!free()) {
        hold.unlock();
        waiting.emplace();
        hold.lock();
    }
    if (mode == Alone) {
        ++gate.queued;
        gate.changed.wait(hold, free);
        --gate.queued;
        gate.alone = true;
    } else {
        gate.changed.wait(hold, free);
        ++gate.readers;
    }
    held(gate, mode);
    hold.unlock();
}

bool ControllerGate::tryBeside(Generation generation, uint32_t serverId, uint32_t controllerId)
{
    if (tHolder.gated) return false;
    Gate& gate = gateOf(generation, serverId, controllerId);
    std::lock_guard<std::mutex> hold(gate.guard);
    if (gate.alone || gate.queued != 0) return false;
    ++gate.readers;
    held(gate, Beside);
    return true;
}

void ControllerGate::release()
{
    if (m_gate == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(m_gate->guard);
        if (m_mode == Alone)
            m_gate->alone = false;
        else
            --m_gate->readers;
    }
    m_gate->changed.notify_all();
    m_gate = nullptr;
    tHolder.gated = false;
    utils::OutsideWait::lockGiven();
}

void ControllerGate::held(Gate& gate, Mode mode)
{
    m_gate = &gate;
    m_mode = mode;
    tHolder.gated = true;
    utils::OutsideWait::lockTaken();
}

LibrarySend::LibrarySend()
{
    std::lock_guard<std::mutex> hold(gLibrarySends.guard);
    ++gLibrarySends.inFlight;
}

LibrarySend::~LibrarySend()
{
    std::lock_guard<std::mutex> hold(gLibrarySends.guard);
    if (--gLibrarySends.inFlight == 0) gLibrarySends.none.notify_all();
}

bool holdsRepositoryLockAlone() { return tHolder.exclusiveDepth > 0; }

}  // namespace ctlstore

namespace {

ctlstore::ControllerGate::Gate& gateOf(ctlstore::Generation generation, uint32_t serverId, uint32_t controllerId)
{
    static ctlstore::ControllerGate::Gate* const gates = new ctlstore::ControllerGate::Gate[CONTROLLER_GATES];
    const unsigned half = unsigned(generation) * (CONTROLLER_GATES / 2);
    return gates[half + (serverId * REPO_MAX_CONTROLLERS + (controllerId & 0xFFFF)) % (CONTROLLER_GATES / 2)];
}

// A fresh read of a kept form goes to the library, but once per request
// (RequestReads): a repeat is given the status and the `length` bytes at
// `data` the first one left, while no event or write of the controller has
// marked its entries since the first was sent.
int freshOnce(const std::string& key, uint32_t controllerId, void* packet, uint32_t serverId, const char* session,
              void* data, uint32_t length)
{
    const std::string name = "older-kept/" + key;
    const uint64_t marks = olderEntryMarks(controllerId);
    std::string seen;
    int status = 0;
    uint64_t keptMarks = 0;
    if (utils::RequestReads::find(name, seen) && seen.size() == sizeof keptMarks + sizeof status + length) {
        std::memcpy(&keptMarks, seen.data(), sizeof keptMarks);
        if (keptMarks == marks) {
            std::memcpy(&status, seen.data() + sizeof keptMarks, sizeof status);
            if (length != 0) std::memcpy(data, seen.data() + sizeof keptMarks + sizeof status, length);
            return status;
        }
    }
    status = getVXCmdShared(packet, serverId, session);
    if ((status & 0xFFFF) != 0 || !utils::RequestReads::active()) return status;
    seen.assign(reinterpret_cast<const char*>(&marks), sizeof marks);
    seen.append(reinterpret_cast<const char*>(&status), sizeof status);
    if (length != 0) seen.append(static_cast<const char*>(data), length);
    utils::RequestReads::keep(name, seen);
    return status;
}

// A read of `scope` kept as the `length` bytes at `data` that the library
// left there, and replayed into the next identical request's own; a fresh
// read takes no kept answer and leaves none.
int keptRead(const std::string& key, uint32_t controllerId, uint32_t scope, void* packet, uint32_t serverId,
             const char* session, void* data, uint32_t length)
{
    if (utils::FreshReads::active()) return freshOnce(key, controllerId, packet, serverId, session, data, length);
    return ctlstore::olderKeptAnswers().read(
        key, controllerId, scope, [&] { return getVXCmdShared(packet, serverId, session); },
        [&](int status, ctlstore::KeptAnswers::Buffers& buffers) {
            if ((status & 0xFFFF) != 0) return false;
            buffers.emplace_back(static_cast<const char*>(data), length);
            return true;
        },
        [&](const ctlstore::KeptAnswers::Buffers& buffers) {
            if (length != 0)
                std::memcpy(data, buffers[0].data(), buffers[0].size() < length ? buffers[0].size() : length);
        });
}

}  // namespace

extern "C" {

// The send changes nothing that the lock guards, so readers may send side
// by side; the simulated and the maker's libraries take calls from many
// threads.
int getVXCmdShared(void* packet, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getVXCmd");
    if (packet == nullptr) return LAYER_NULL_ARGUMENT;
    // A write is sent as a write, whatever path it took: held where writes
    // are held, alone on its controller, its entries marked.
    if (!onlyReads(packet) && writeRowOf(packet) != nullptr)
        return sendUncached(packet, serverId, session, "  Repo:getVXD: %s \n", true);
    const char* const prefix = "  Repo:getVXD: %s \n";
    // Beside the controller's other reads, never beside its uncached
    // commands or writes.
    Gate gate;
    const uint32_t controllerId = packetWord(packet, vx_packet::controllerId);
    if (Gate::mayTake())
        gate.take(OLDER, serverId, controllerId, Gate::Beside);
    else if (tHolder.exclusiveDepth == 0)
        gate.tryBeside(OLDER, serverId, controllerId);
    if (!readLockFor(prefix)) return LAYER_LOCK;
    return sendAfterUnlock(prefix, [&] { return getCOMProcessLibCommand(packet, serverId, session); });
}

// A DCMD read from the controller (direction 2) is known by the packet and
// the frame without their data pointers; any other form is sent as it is.
// The broker puts the library's id into the packet while sending, so the
// key is taken before.
int getVXKeptCmd(void* packetIn, uint32_t serverId, const char* session)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char* frame = frameOf(packet, opcodes::lib::PASSTHRU_DCMD);
    if (frame == nullptr || get(packet, vx_packet::dataLength) < dcmd_frame::SIZE ||
        get(frame, dcmd_frame::direction) != 2 || cacheBypassed())
        return getVXCmdShared(packet, serverId, session);
    void* data = reinterpret_cast<void*>(uintptr_t(get(frame, dcmd_frame::dataPointer)));
    const uint32_t length = uint32_t(get(frame, dcmd_frame::dataLength));
    if (length != 0 && data == nullptr) return getVXCmdShared(packet, serverId, session);
    const uint32_t controllerId = uint32_t(get(packet, vx_packet::controllerId));
    const uint32_t opcode = uint32_t(get(frame, dcmd_frame::opcode));
    const uint32_t scope = followsMarkedRecords(opcode) != 0 ? opcode : ctlstore::KeptAnswers::WHOLE_CONTROLLER;
    std::string key(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(packet), vx_packet::dataPointer.offset);
    key.append(reinterpret_cast<const char*>(frame), dcmd_frame::dataPointer.offset);
    return keptRead(key, controllerId, scope, packet, serverId, session, data, length);
}

// A SCSI read of a physical drive is known by the packet and the frame's
// header (target, LUN, CDB, transfer length) without the data pointer; the
// kept answer is the whole frame as the library left it.
int getVXDriveKeptCmd(void* packetIn, uint32_t serverId, const char* session)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char* frame = frameOf(packet, opcodes::lib::PASSTHRU_SCSI);
    const uint32_t length = uint32_t(get(packet, vx_packet::dataLength));
    if (frame == nullptr || length < scsi_frame::HEADER_SIZE || get(frame, scsi_frame::kind) != 1 ||
        get(frame, scsi_frame::dataDirection) != 2 || cacheBypassed())
        return getVXCmdShared(packet, serverId, session);
    const uint32_t controllerId = uint32_t(get(packet, vx_packet::controllerId));
    const uint32_t driveId = uint32_t(get(frame, scsi_frame::target));
    std::string key(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(packet), vx_packet::dataPointer.offset);
    key.append(reinterpret_cast<const char*>(frame), scsi_frame::HEADER_SIZE);
    return keptRead(key, controllerId, driveId, packet, serverId, session, frame, length);
}

// A library read (no DCMD or SCSI frame) is known by its packet without
// the data pointer: the command, the controller, the parameters and the
// length; the kept answer is the data as the library left it.
int getVXConfigurationKeptCmd(void* packetIn, uint32_t serverId, const char* session)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_NULL_ARGUMENT;
    void* data = reinterpret_cast<void*>(uintptr_t(get(packet, vx_packet::dataPointer)));
    const uint32_t length = uint32_t(get(packet, vx_packet::dataLength));
    if (data == nullptr || length == 0 || frameOf(packet, opcodes::lib::PASSTHRU_DCMD) != nullptr ||
        frameOf(packet, opcodes::lib::PASSTHRU_SCSI) != nullptr || cacheBypassed())
        return getVXCmdShared(packet, serverId, session);
    const uint32_t controllerId = uint32_t(get(packet, vx_packet::controllerId));
    std::string key(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(packet), vx_packet::dataPointer.offset);
    return keptRead(key, controllerId, ctlstore::KeptAnswers::CONFIGURATION, packet, serverId, session, data, length);
}

int lookAtCachedAnswer(uint32_t controllerId, uint32_t opcode, const uint8_t* key, uint32_t serverId,
                       const char* session, CachedLook_fn look, void* context)
{
    if (key == nullptr || look == nullptr || cacheBypassed() || utils::FreshReads::active()) return 0;
    if (!readLockFor(PASSTHRU_LOCK)) return 0;
    int answered = 0;
    Hashmap* cache = nullptr;
    if (locateControllerCache(controllerId, serverId, session, &cache) == 0 && cache != nullptr) {
        char name[12];
        formatCacheKey(opcode, name);
        const CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(cache, name)), key);
        if (node != nullptr && node->dirty == 0 && node->data != nullptr) {
            // A read is given no more than both the entry's length and its buffer hold.
            const size_t held = getPtrDataSize(node->data);
            const uint32_t length = held < node->dataLength ? static_cast<uint32_t>(held) : node->dataLength;
            answered = look(node->data, length, context) != 0 ? 1 : 0;
        }
    }
    readUnlockFor(PASSTHRU_LOCK);
    return answered;
}

void forgetKeptAnswers(uint32_t controllerId) { ctlstore::olderKeptAnswers().forgetController(controllerId); }

void forgetControllerKeptAnswers(uint32_t controllerId)
{
    ctlstore::olderKeptAnswers().forgetControllerOwn(controllerId);
}

void forgetDriveKeptAnswers(uint32_t controllerId, uint16_t deviceId)
{
    ctlstore::olderKeptAnswers().forgetDrive(controllerId, deviceId);
}

void forgetFollowingKeptAnswers(uint32_t controllerId, uint32_t scope)
{
    ctlstore::olderKeptAnswers().forgetDrive(controllerId, scope);
}

void forgetAllKeptAnswers(void) { ctlstore::olderKeptAnswers().forgetAll(); }

void noteOlderEntriesMarked(uint32_t controllerId)
{
    gOlderEntryMarks[controllerId % REPO_MAX_CONTROLLERS].fetch_add(1, std::memory_order_release);
}

uint64_t olderEntryMarks(uint32_t controllerId)
{
    return gOlderEntryMarks[controllerId % REPO_MAX_CONTROLLERS].load(std::memory_order_acquire);
}

const TOVRIN_REPO_INFO* getTovrinRepoInfo(void) { return &REPO_TABLE; }

int initRepoMutex(void)
{
    gRepoMutexCreated = true;
    gRepoMutexReady = true;
    return 0;
}

int acquireRepoLock(void)
{
    if (!gRepoMutexReady.load()) return LAYER_LOCK;
    LockHolder& holder = tHolder;
    if (holder.exclusiveDepth > 0) {
        ++holder.exclusiveDepth;
        return 0;
    }
    // Waiting for the writer's turn while this thread reads would never end.
    if (holder.sharedDepth > 0) return LAYER_LOCK;
    takeExclusive();
    holder.exclusiveDepth = 1;
    return 0;
}

int releaseRepoLock(void)
{
    LockHolder& holder = tHolder;
    if (!gRepoMutexCreated.load() || holder.exclusiveDepth == 0) return LAYER_UNLOCK;
    if (--holder.exclusiveDepth != 0) return 0;
    gExclusiveSections.fetch_add(1, std::memory_order_release);
    // Quiet or not for the older reads, a section held alone may have
    // changed what an answer kept for replay was built from (the Gen8
    // caches' updates are quiet here).
    utils::AnswerInputs::changed();
    releaseExclusive();
    return 0;
}

int releaseRepoLockQuiet(void)
{
    // Counted only where the release ends the exclusive section.
    if (gRepoMutexCreated.load() && tHolder.exclusiveDepth == 1) gQuietSections.fetch_add(1, std::memory_order_release);
    return releaseRepoLock();
}

int acquireRepoReadLock(void)
{
    if (!gRepoMutexReady.load()) return LAYER_LOCK;
    LockHolder& holder = tHolder;
    if (holder.exclusiveDepth > 0) {
        ++holder.exclusiveDepth;
        return 0;
    }
    // A second read lock of one thread could wait behind a queued writer.
    if (holder.sharedDepth > 0) {
        ++holder.sharedDepth;
        return 0;
    }
    takeShared(holder);
    holder.sharedDepth = 1;
    return 0;
}

int releaseRepoReadLock(void)
{
    if (!gRepoMutexCreated.load()) return LAYER_UNLOCK;
    LockHolder& holder = tHolder;
    // A read taken under an exclusive hold was counted there.
    if (holder.sharedDepth == 0) return releaseRepoLock();
    if (--holder.sharedDepth == 0) releaseShared(holder);
    return 0;
}

// The mutex itself outlives the clean-up: the libraries' event threads may
// still try to take it, and must then fail instead of touching a destroyed
// mutex.
int destroyRepoLock(void)
{
    if (!gRepoMutexReady.exchange(false)) return LAYER_MUTEX_DESTROY;
    return 0;
}

bool repoMutexExists(void) { return gRepoMutexReady.load(); }

// "%x" of the opcode, written out by hand: it is on every cached read. The
// digits are counted first and written in place, lowest last.
void formatCacheKey(uint32_t opcode, char* key)
{
    static const char DIGITS[] = "0123456789abcdef";
    const int bits = opcode == 0 ? 1 : 32 - __builtin_clz(opcode);
    const int n = (bits + 3) / 4;
    key[n] = '\0';
    for (int i = n - 1; i >= 0; --i, opcode >>= 4) key[i] = DIGITS[opcode & 0xF];
}

CacheNode* getServerCacheList(void) { return gServerCacheList ? gServerCacheList->head : nullptr; }

Hashmap** getServerControllerArray(uint32_t serverId)
{
    CacheNode* node = findServerNode(serverId);
    return node ? static_cast<Hashmap**>(node->data) : nullptr;
}

int locateControllerCache(uint32_t controllerId, uint32_t serverId, const char* session, Hashmap** cache)
{
    *cache = nullptr;
    Hashmap** controllers = getServerControllerArray(serverId);
    if (controllers == nullptr) return LAYER_NO_CACHE;
    const uint16_t slot = static_cast<uint16_t>(controllerId);
    if (checkForValidCtrlId(slot, serverId, session, 0) == 0 || slot >= REPO_MAX_CONTROLLERS)
        return LAYER_BAD_CONTROLLER;
    *cache = controllers[slot];
    return 0;
}

int populateLocaleServerCache(int controllerSlot, Hashmap* cache)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "populateLocaleServerCache");
    addPlaceholders(cache);
    return 0;
}

int populateInitialCache(int controllerSlot, Hashmap* cache)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "populateInitialCache");
    addPlaceholders(cache);
    return 0;
}

int initRepository(const char* localServerName)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "initRepository");
    uint32_t serverId = getServerId(localServerName);
    if (serverId == static_cast<uint32_t>(LAYER_NOT_FOUND)) {
        serverId = getPossibleServerId();
        if (addNodeToServerNameList(serverId, localServerName) != 0) return LAYER_NO_MEMORY;
    } else {
        serverId = 0;
    }
    logMsg(EVERYTHING, "  Repo:initRepo:Creating repository cache... \n");
    Hashmap** controllers = buildControllerCaches(serverId, "", true);
    if (controllers == nullptr) return LAYER_NO_MEMORY;
    if (gServerCacheList == nullptr) {
        gServerCacheList = create_header();
        if (gServerCacheList == nullptr) {
            destroyControllerArray(controllers);
            return LAYER_NO_MEMORY;
        }
        const uint16_t key = static_cast<uint16_t>(serverId);
        insertNode(&gServerCacheList->head, 0, &key, controllers);
    } else {
        CacheNode* existing = findServerNode(serverId);
        if (existing != nullptr) {
            destroyControllerArray(static_cast<Hashmap**>(existing->data));
            existing->data = controllers;
        } else {
            destroyControllerArray(controllers);
        }
    }
    registerForEvents(serverId);
    logMsg(EVERYTHING, " Repo:initRepo:Repo cache creation completed \n");
    return 0;
}

int populateServerCache(const char* localServerName)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "populateServerCache");
    initRepository(localServerName);
    logMsg(DEBUG, "  Repo:populateSrvCache:InitRepo:Done \n");
    return 0;
}

int populateRemoteServerCache(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "populateRemoteServerCache");
    uint16_t handle = 0;
    const int loaded = loadIndirectServer(server, serverId, &handle);
    if (loaded != 0) return loaded;
    Hashmap** controllers = buildControllerCaches(serverId, session, false);
    if (controllers == nullptr) return LAYER_NO_MEMORY;
    const char* prefix = "  Repo:popRemoteSrvCache: %s \n";
    if (!lockFor(prefix)) {
        destroyControllerArray(controllers);
        return LAYER_LOCK;
    }
    CacheNode* node = static_cast<CacheNode*>(std::calloc(1, sizeof(CacheNode)));
    if (node == nullptr) {
        unlockFor(prefix);
        destroyControllerArray(controllers);
        return LAYER_NO_MEMORY;
    }
    node->key = static_cast<uint8_t>(serverId);
    node->dirty = 1;
    node->counter = handle;
    node->data = controllers;
    if (gServerCacheList == nullptr) {
        gServerCacheList = create_header();
        node->dirty = 0;
    }
    if (gServerCacheList == nullptr) {
        std::free(node);
        destroyControllerArray(controllers);
    } else {
        CacheNode** tail = &gServerCacheList->head;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = node;
    }
    unlockFor(prefix);
    registerForEvents(serverId);
    return 0;
}

int deleteVMNode(CacheNode** head, uint16_t serverKey, uint32_t handle)
{
    if (head == nullptr || *head == nullptr) return LAYER_EMPTY_LIST;
    for (CacheNode** link = head; *link != nullptr;) {
        CacheNode* node = *link;
        if ((node->key & 0xFF) == (serverKey & 0xFF) && node->counter == handle) {
            *link = node->next;
            destroyControllerArray(static_cast<Hashmap**>(node->data));
            std::free(node);
        } else {
            link = &node->next;
        }
    }
    return LAYER_NOT_FOUND;
}

int logoutIndirectServerUser(_INDIRECT_SERVER_PARAMETERS* server, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "logoutIndirectServerUser");
    const char* prefix = "  Repo:loutIndtSrvUsr: %s \n";
    if (!lockFor(prefix)) return LAYER_LOCK;
    uint16_t handle = 0;
    const int status = removeIndirectServerUser(server, serverId, &handle);
    if (gServerCacheList != nullptr) deleteVMNode(&gServerCacheList->head, static_cast<uint16_t>(serverId), handle);
    unlockFor(prefix);
    return status;
}

// The server-name list is walked under the repository lock and renamed
// under it alone: the server list, every login check and the event threads
// read it at once. Without the lock (before the repository starts or after
// its clean-up) there is no list to read.
uint32_t getServerId(const char* serverName)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getServerId");
    if (serverName == nullptr) return LAYER_NOT_FOUND;
    ServerIdMemo& memo = tServerIdMemo;
    const std::uint64_t changes = gServerNameChanges.load(std::memory_order_acquire);
    if (memo.changes == changes && gRepoMutexReady.load() && std::strcmp(memo.name, serverName) == 0)
        return memo.serverId;
    if (acquireRepoReadLock() != 0) return LAYER_NOT_FOUND;
    bool renameNeeded = false;
    uint32_t serverId = serverIdLocked(serverName, &renameNeeded);
    releaseRepoReadLock();
    if (renameNeeded) {
        if (acquireRepoLock() != 0) return LAYER_NOT_FOUND;
        serverId = serverIdLocked(serverName, nullptr);
        releaseRepoLock();
    }
    // Kept only as found under `changes`: a change meanwhile has raised it.
    const size_t length = std::strlen(serverName);
    if (serverId != uint32_t(LAYER_NOT_FOUND) && length < sizeof memo.name) {
        std::memcpy(memo.name, serverName, length + 1);
        memo.serverId = serverId;
        memo.changes = changes;
    }
    return serverId;
}

int getServerNameFromRepository(uint32_t serverId, char* name)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "getServerNameFromRepository");
    if (acquireRepoReadLock() != 0) return 1;
    const int status = serverNameLocked(serverId, name);
    releaseRepoReadLock();
    return status;
}

int getServerCountManagedByRepository(void)
{
    if (acquireRepoReadLock() != 0) return 0;
    int count = 0;
    for (ServerNameRecord* record = gServerNames; record != nullptr; record = record->next) ++count;
    releaseRepoReadLock();
    return count;
}

int getServerIndexByName(const char* serverName)
{
    if (serverName == nullptr || acquireRepoReadLock() != 0) return -1;
    int found = -1, index = 0;
    for (ServerNameRecord* record = gServerNames; record != nullptr && found < 0; record = record->next, ++index)
        if (strcmpicase(record->name, serverName) == 0) found = index;
    releaseRepoReadLock();
    return found;
}

int getServerNameAt(int index, uint32_t* serverId, char* name)
{
    if (acquireRepoReadLock() != 0) return 1;
    int status = 1, position = 0;
    for (ServerNameRecord* record = gServerNames; record != nullptr; record = record->next, ++position) {
        if (position != index) continue;
        if (serverId != nullptr) *serverId = record->serverId;
        if (name != nullptr) std::memcpy(name, record->name, sizeof record->name);
        status = 0;
        break;
    }
    releaseRepoReadLock();
    return status;
}
}  // extern "C"

namespace {

// With renameNeeded, the caller holds the lock shared: a name that only
// renaming the last record could match is left for the exclusive hold.
uint32_t serverIdLocked(const char* serverName, bool* renameNeeded)
{
    ServerNameRecord* last = nullptr;
    for (ServerNameRecord* record = gServerNames; record != nullptr; record = record->next) {
        if (strcmpicase(record->name, serverName) == 0) return record->serverId;
        last = record;
    }
    if (gServerNames != nullptr && std::strcmp(serverName, "0") == 0) return gServerNames->serverId;
    if (last == nullptr) return LAYER_NOT_FOUND;
    if (renameNeeded != nullptr) {
        *renameNeeded = true;
        return LAYER_NOT_FOUND;
    }
    char mac[18] = {};
    getMACAddress(mac);
    if (std::strcmp(mac, "0") == 0 || strcmpicase(mac, serverName) == 0) {
        std::snprintf(last->name, sizeof last->name, "%s", serverName);
        serverNamesChanged();
        return last->serverId;
    }
    return LAYER_NOT_FOUND;
}

int serverNameLocked(uint32_t serverId, char* name)
{
    for (ServerNameRecord* record = gServerNames; record != nullptr; record = record->next) {
        logMsg(DEBUG, "  Repo:getSrvNameFrmRepo: Cached srvId %d  nSrvId=%d \n", record->serverId, serverId);
        logMsg(PERF, "  Repo:getSrvNameFrmRepo: Cached srvId %d  requested nSrvId=%d \n", record->serverId, serverId);
        if (record->serverId == serverId) {
            if (name != nullptr) std::memcpy(name, record->name, sizeof record->name);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int addNodeToServerNameList(uint32_t serverId, const char* name)
{
    ServerNameRecord* record = static_cast<ServerNameRecord*>(std::calloc(1, sizeof(ServerNameRecord)));
    if (record == nullptr) return LAYER_NO_MEMORY;
    record->serverId = serverId;
    std::snprintf(record->name, sizeof record->name, "%s", name ? name : "");
    record->next = gServerNames;
    gServerNames = record;
    serverNamesChanged();
    return 0;
}

uint32_t getPossibleServerId(void) { return gServerNames ? gServerNames->serverId + 1 : 0; }

int freeMem(void* pointer)
{
    if (pointer == nullptr) {
        // Nothing to free is no failure: callers free lists the layer
        // never filled.
        logMsg(DEBUG, "  Repo:freeMem:nothing to free \n");
        return LAYER_NULL_FREE;
    }
    std::free(pointer);
    return 0;
}

int repositorySleep(unsigned int milliseconds)
{
    usleep(milliseconds * 1000);
    return 0;
}

int getMACAddress(char* buffer)
{
    char found[18] = {};
    if (vxbGetMACAddress(found) == 0) {
        std::memcpy(buffer, found, sizeof found);
        return 0;
    }
    if (buffer[0] == '\0') std::strcpy(buffer, "0");
    return -1;
}

int strcmpicase(const char* a, const char* b) { return strcasecmp(a, b); }

size_t getPtrDataSize(void* pointer) { return pointer ? malloc_usable_size(pointer) : 0; }

uint8_t getRepositoryCacheModeValue(void) { return gCacheMode; }
uint16_t getRepositoryRetryCount(void) { return gRetryCount; }

int markCompleteControllerNodeDirty(uint32_t controllerId, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "markCompleteControllerNodeDirty");
    const char* prefix = "  Repo:mrkCtrlNodeDrty: %s \n";
    if (!lockFor(prefix)) return LAYER_LOCK;
    Hashmap* cache = nullptr;
    const int located = locateControllerCache(controllerId, serverId, session, &cache);
    if (located != 0 || cache == nullptr) {
        unlockFor(prefix);
        return located;
    }
    traverseHashmap(cache, markListStale);
    forgetKeptAnswers(controllerId);
    logMsg(DEBUG, "  Repo:mrkCtrlNodeDrty: %s \n", "markCompleteControllerNodeDirty updated");
    unlockFor(prefix);
    return 0;
}

int markVolatileDataDirty(uint32_t controllerId, uint32_t serverId, const char* session)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "markVolatileDataDirty");
    const char* prefix = "  Repo:mrkVolDataDrty: %s \n";
    if (!lockFor(prefix)) return LAYER_LOCK;
    Hashmap* cache = nullptr;
    const int located = locateControllerCache(controllerId, serverId, session, &cache);
    if (located != 0 || cache == nullptr) {
        unlockFor(prefix);
        return located;
    }
    for (uint32_t opcode : VOLATILE_KEYS) {
        char key[12];
        formatCacheKey(opcode, key);
        updateDirtyBitForAllNode(static_cast<CacheNode*>(getHashmap(cache, key)));
    }
    logMsg(DEBUG, "  Repo:mrkVolDataDrty: %s \n", "Volatile data: dirty bit updated.");
    unlockFor(prefix);
    return 0;
}

int markCachedEntryStale(uint32_t controllerId, uint32_t opcode, uint16_t key, uint32_t serverId, const char* session)
{
    const char* prefix = "  Repo:mrkEntryStale: %s \n";
    if (!lockFor(prefix)) return LAYER_LOCK;
    Hashmap* cache = nullptr;
    int status = locateControllerCache(controllerId, serverId, session, &cache);
    if (status == 0 && cache != nullptr) {
        char name[12];
        formatCacheKey(opcode, name);
        CacheNode* list = static_cast<CacheNode*>(getHashmap(cache, name));
        // Nothing cached is nothing stale.
        if (getNode(list, &key) != nullptr) status = updateDirtyBit(list, &key);
    }
    unlockFor(prefix);
    return status;
}

int markCachedOpcodeStale(uint32_t controllerId, uint32_t opcode, uint32_t serverId, const char* session)
{
    const char* prefix = "  Repo:mrkOpcodeStale: %s \n";
    if (!lockFor(prefix)) return LAYER_LOCK;
    Hashmap* cache = nullptr;
    int status = locateControllerCache(controllerId, serverId, session, &cache);
    if (status == 0 && cache != nullptr) {
        char name[12];
        formatCacheKey(opcode, name);
        CacheNode* list = static_cast<CacheNode*>(getHashmap(cache, name));
        if (list != nullptr) status = updateDirtyBitForAllNode(list);
    }
    unlockFor(prefix);
    return status;
}

int updateVdDirtyBitForGivenPdId(uint32_t ignored, uint16_t driveId, CacheNode* configurationList,
                                 CacheNode* listToMark)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "updateVdDirtyBitForGivenPdId");
    const uint16_t zero = 0;
    CacheNode* node = getNode(configurationList, &zero);
    if (node == nullptr) {
        logMsg(ERROR, "UpdtRepo:upDateVdDrtyBitForPdId: pNode is NULL");
        return LAYER_NOT_FOUND;
    }
    logMsg(DEBUG, "   UpdtRepo:upDateVdDrtyBitForPdId: cfgdata_drtyBit= %d\n ", node->dirty);
    // The copy is bounded by both the node's length and its buffer.
    size_t length = node->dataLength;
    const size_t capacity = getPtrDataSize(node->data);
    if (length > capacity) length = capacity;
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(length ? length : 1));
    if (copy == nullptr) {
        logMsg(ERROR, "UpdtRepo:upDateVdDrtyBitForPdId: Memory allocation failed");
        return LAYER_NO_MEMORY;
    }
    if (length) std::memcpy(copy, node->data, length);

    // The header's array-record size tells the legacy from the extended
    // layout, as for every other reader of the record.
    const ConfigDataView config(copy, length);
    int arrayRef = 255;
    bool found = false;
    if (config.valid()) {
        const ArrayLayout& layout = config.arrayLayout();
        for (size_t a = 0; a < config.arrayCount() && !found; ++a) {
            const unsigned char* array = config.array(a);
            const uint64_t drives = get(array, layout.driveCount);
            for (uint32_t d = 0; d < drives && d < layout.drives.count; ++d) {
                if (get(array, layout.drives.at(d, layout.driveDeviceId)) == driveId) {
                    found = true;
                    arrayRef = static_cast<int>(get(array, layout.arrayRef));
                    break;
                }
            }
        }
    }
    logMsg(DEBUG, "  UpdtRepo:upDateVdDrtyBitForPdId:arrRef=%d PdId=%d isFound = %d \n", arrayRef, driveId, found);
    for (size_t l = 0; found && l < config.ldCount(); ++l) {
        const unsigned char* ld = config.ld(l);
        const uint32_t spans = static_cast<uint32_t>(get(ld, qx_ld_config::spanDepth));
        for (uint32_t s = 0; s < spans && s < qx_ld_config::spans.count; ++s) {
            if (static_cast<int>(get(ld, qx_ld_config::spans.at(s, qx_ld_config::span::arrayRef))) == arrayRef) {
                const uint16_t target = static_cast<uint16_t>(get(ld, qx_ld_config::targetId));
                updateDirtyBit(listToMark, &target);
                break;
            }
        }
    }
    std::free(copy);
    return 0;
}

void setRepositoryCacheModeValue(uint8_t mode) { gCacheMode = mode; }
void setRepositoryRetryCountValue(uint16_t count) { gRetryCount = count; }
}
