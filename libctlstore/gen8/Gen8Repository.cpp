// The Gen8 cache: per server a 64-slot controller array, per controller a
// map from the opcode text to node lists keyed by the mailbox, per node a
// record of up to 32 buffers. The library writes its answers into a copy
// of the record, which takes the record's place when it is kept.
//
// Readers never get the record's buffers themselves: under the lock each
// answer is copied into buffers of the reading thread, one set per cache
// entry, which stay unchanged until that thread reads the same entry
// again. An event that refreshes the entry meanwhile, or a longer answer
// that replaces a buffer, cannot change or free what a reader holds. The
// copies are reused, so a warm read allocates nothing. Every buffer the
// cache owns (its own and the readers' copies) is on a list the free slots
// consult, so a caller that frees one by mistake cannot break the cache.
//
// A descriptor longer than the buffer it is pointed at gets a buffer of
// its length first: the library never writes past a cached buffer.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libctlstore/ControllerGate.h"
#include "libctlstore/gen8/EntryGuards.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/OwnedAddresses.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/LockLog.h"
#include "libctlstore/WriteTable.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/RequestReads.h"
#include "libsysbase/RequestScratch.h"
#include "libsysbase/WithheldWrites.h"

namespace {

using namespace records;
using namespace gen8;
using ctlstore::logLock;

constexpr uint32_t MAX_CACHED_DESCRIPTORS = GEN8_MAX_BUFFERS + 1;

CacheListHeader* gRepositoryServerCacheListGen8;

// ---- buffers the cache owns -------------------------------------------------------

// Looked up by every free slot call, changed only when a buffer is made or
// released. Never destroyed: threads that end after the statics release
// their copies into it.
gen8::OwnedAddresses& ownedBuffers()
{
    static gen8::OwnedAddresses* table = new gen8::OwnedAddresses;
    return *table;
}

void* allocOwned(size_t size)
{
    void* p = std::calloc(1, size ? size : 1);
    if (p == nullptr) return nullptr;
    // A buffer the free slots could not tell for the cache's is not made.
    if (!ownedBuffers().insert(p)) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void freeOwned(void* p)
{
    if (p == nullptr) return;
    ownedBuffers().erase(p);
    std::free(p);
}

// ---- the readers' copies ------------------------------------------------------------

struct CopySet {
    void* buffers[GEN8_MAX_BUFFERS] = {};
    uint32_t capacity[GEN8_MAX_BUFFERS] = {};
};

// The copies this thread handed out last, by address, one per slot: the
// free slots mostly release what the same thread has just read, and find
// it here in their own cache lines instead of in the shared table, whose
// slots are spread over more memory than the caches keep. A copy leaves
// its slot before it is released, so what a slot holds is always owned.
struct RecentCopies {
    static constexpr unsigned SLOTS = 256;
    const void* slots[SLOTS] = {};
    static unsigned slotOf(const void* p)
    {
        const uint64_t address = reinterpret_cast<uintptr_t>(p);
        return unsigned(((address >> 4) * 0x9E3779B97F4A7C15ull) >> 56);
    }
    bool holds(const void* p) const { return slots[slotOf(p)] == p; }
    void note(const void* p) { slots[slotOf(p)] = p; }
    void forget(const void* p)
    {
        if (slots[slotOf(p)] == p) slots[slotOf(p)] = nullptr;
    }
};
static_assert(RecentCopies::SLOTS == 256, "slotOf keeps the top 8 bits");

thread_local RecentCopies tRecentCopies;

void releaseCopy(void* p)
{
    if (p == nullptr) return;
    tRecentCopies.forget(p);
    freeOwned(p);
}

struct ReaderCopies {
    std::unordered_map<uint64_t, CopySet> sets;
    ~ReaderCopies()
    {
        for (auto& entry : sets)
            for (void* p : entry.second.buffers) releaseCopy(p);
    }
};

thread_local ReaderCopies tReaderCopies;

// A reader is done with its copies once its request has ended: a pooled
// thread would otherwise keep a copy of every entry it ever read.
void dropReaderCopies()
{
    for (auto& entry : tReaderCopies.sets)
        for (void*& p : entry.second.buffers) {
            releaseCopy(p);
            p = nullptr;
        }
    tReaderCopies.sets.clear();
}

struct ReaderCopiesDropped {
    ReaderCopiesDropped() { utils::registerRequestScratch(&dropReaderCopies); }
    ~ReaderCopiesDropped() { utils::withdrawRequestScratch(&dropReaderCopies); }
};
const ReaderCopiesDropped readerCopiesDropped;

// The readers' copies of a busy moment grow the table of owned addresses;
// the idle server gives what they left back.
void shedOwnedAddresses() { ownedBuffers().shed(); }

struct OwnedAddressesShed {
    OwnedAddressesShed() { utils::registerIdleRelease(&shedOwnedAddresses); }
    ~OwnedAddressesShed() { utils::withdrawIdleRelease(&shedOwnedAddresses); }
};
const OwnedAddressesShed ownedAddressesShed;

uint64_t entryKey(uint32_t serverId, uint16_t controller, uint32_t opcode, uint16_t nodeKey)
{
    return (uint64_t(opcode) << 32) | (uint64_t(nodeKey) << 16) | (uint64_t(controller & 0xFF) << 8) |
           (serverId & 0xFF);
}

// Points descriptors [first, n) at the reader's copies of buffers
// (descriptor - offset); a descriptor without a buffer is left empty.
void handOutCopies(Gen8CacheRecord* record, unsigned char* packet, uint32_t n, uint32_t first, uint32_t offset,
                   uint64_t key)
{
    CopySet& set = tReaderCopies.sets[key];
    RecentCopies& recent = tRecentCopies;
    for (uint32_t d = first; d < n; ++d) {
        const uint32_t k = d - offset;
        const uint32_t length = descriptorLength(packet, d);
        if (k >= GEN8_MAX_BUFFERS || record->buffers[k] == nullptr || length == 0) {
            if (length != 0) setDescriptorData(packet, d, nullptr);
            continue;
        }
        // The reader is given `length` bytes: the cache's answer as far as
        // it reaches, zeros after it. The copy has room for the whole
        // answer, so that a longer read of the entry fits it too.
        const uint32_t size = record->sizes[k];
        const uint32_t copied = size < length ? size : length;
        const uint32_t need = size > length ? size : length;
        if (set.capacity[k] < need) {
            void* grown = allocOwned(need);
            if (grown == nullptr) {
                setDescriptorData(packet, d, nullptr);
                continue;
            }
            releaseCopy(set.buffers[k]);
            set.buffers[k] = grown;
            set.capacity[k] = need;
        }
        std::memcpy(set.buffers[k], record->buffers[k], copied);
        if (length > copied) std::memset(static_cast<unsigned char*>(set.buffers[k]) + copied, 0, length - copied);
        setDescriptorData(packet, d, set.buffers[k]);
        recent.note(set.buffers[k]);
    }
}

// Readers that share the repository lock copy an entry's buffers side by
// side, holding the entry's guard shared, and a refresh writes them holding
// it alone (one guard of many, by address; see EntryGuards.h).
using EntryGuard = gen8::EntryGuards::Guard;

EntryGuard& entryGuard(const void* record)
{
    static gen8::EntryGuards* guards = new gen8::EntryGuards;
    const uintptr_t address = reinterpret_cast<uintptr_t>(record);
    return guards->at(unsigned((address >> 6) ^ (address >> 14)));
}

// ---- records ----------------------------------------------------------------------------

// Whether buffers (descriptor - offset) are as long as descriptors [first, n) ask.
bool holdsWhole(const Gen8CacheRecord* record, const unsigned char* packet, uint32_t n, uint32_t first,
                uint32_t offset)
{
    for (uint32_t d = first; d < n; ++d) {
        const uint32_t k = d - offset;
        const uint32_t length = descriptorLength(packet, d);
        if (length == 0) continue;
        if (k >= GEN8_MAX_BUFFERS || record->buffers[k] == nullptr || record->sizes[k] < length) return false;
    }
    return true;
}

// Whether buffers k hold `answer[k]` (where there is one) at their start.
bool holdsTheSame(const Gen8CacheRecord* record, void* const* answer, const uint32_t* lengths)
{
    for (uint32_t k = 0; k < GEN8_MAX_BUFFERS; ++k) {
        if (answer[k] == nullptr) continue;
        if (record->buffers[k] == nullptr || record->sizes[k] < lengths[k] ||
            std::memcmp(record->buffers[k], answer[k], lengths[k]) != 0)
            return false;
    }
    return true;
}

// Makes buffer k at least `length` bytes long, keeping its contents.
bool ensureBuffer(Gen8CacheRecord* record, uint32_t k, uint32_t length)
{
    if (k >= GEN8_MAX_BUFFERS || length > 0xFFFF) return false;
    if (record->buffers[k] != nullptr && record->sizes[k] >= length) return true;
    void* grown = allocOwned(length);
    if (grown == nullptr) return false;
    if (record->buffers[k] != nullptr) {
        std::memcpy(grown, record->buffers[k], record->sizes[k]);
        freeOwned(record->buffers[k]);
    } else {
        ++record->count;
        record->filled[k] = 1;
    }
    record->buffers[k] = grown;
    record->sizes[k] = uint16_t(length);
    return true;
}

// Points descriptors [first, n) with a length at buffers (descriptor - offset).
// What a caller sends to the library (direction 1) is copied into its
// buffer here, under the lock, so the caller never writes into a buffer
// the cache owns.
bool pointAtBuffers(Gen8CacheRecord* record, unsigned char* packet, uint32_t n, uint32_t first, uint32_t offset)
{
    for (uint32_t d = first; d < n; ++d) {
        const uint32_t length = descriptorLength(packet, d);
        if (length == 0) continue;
        const uint32_t k = d - offset;
        const bool toLibrary = get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)) == 1;
        const void* given = toLibrary ? descriptorData(packet, d) : nullptr;
        if (k < GEN8_MAX_BUFFERS && given == record->buffers[k]) given = nullptr;
        if (!ensureBuffer(record, k, length)) return false;
        if (given != nullptr) std::memcpy(record->buffers[k], given, length);
        setDescriptorData(packet, d, record->buffers[k]);
    }
    return true;
}

void freeRecord(Gen8CacheRecord* record)
{
    if (record == nullptr) return;
    freeRepositoryListNodeExtMemory(record);
    std::free(record);
}

// Clears the returned bytes of every buffer the library marked as not
// carrying data, as the command layer's status check does.
void clearUnfilledBuffers(unsigned char* packet)
{
    const uint32_t n = descriptorCount(packet);
    uint32_t entries = uint32_t(get(packet, vx8_packet::entryCount));
    if (entries > n) entries = n;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t status =
            uint8_t(get(packet, vx8_packet::statusEntries.at(i, vx8_packet::status_entry::bufferStatus))) & 7;
        void* data = descriptorData(packet, i);
        if (status > 2 || data == nullptr) continue;
        uint32_t length =
            uint32_t(get(packet, vx8_packet::statusEntries.at(i, vx8_packet::status_entry::lengthReturned)));
        const uint32_t room = descriptorLength(packet, i);
        if (length > room) length = room;
        std::memset(data, 0, length);
    }
}

int send(unsigned char* packet)
{
    const int status = processLibCommandCall8(packet, 0);
    clearUnfilledBuffers(packet);
    return status;
}

bool lockFor(const char* name)
{
    const int status = acquireRepoLock();
    if (status == 0)
        logMsg(DEBUG, " [%s] %s \n", name, "Acquiring lock: successful");
    else
        logMsg(ERROR, " [%s] %s \n", name, "Acquiring lock: failed");
    return status == 0;
}

void unlockFor(const char* name)
{
    // What the Gen8 cache holds is no older read's concern.
    if (releaseRepoLockQuiet() == 0)
        logMsg(DEBUG, " [%s] %s \n", name, "Releasing lock: successful");
    else
        logMsg(ERROR, " [%s] %s \n", name, "Releasing lock: failed");
}

// The same for a read that changes nothing the lock guards.
bool readLockFor(const char* name)
{
    const int status = acquireRepoReadLock();
    if (status == 0)
        logMsg(DEBUG, " [%s] %s \n", name, "Acquiring lock: successful");
    else
        logMsg(ERROR, " [%s] %s \n", name, "Acquiring lock: failed");
    return status == 0;
}

void readUnlockFor(const char* name)
{
    if (releaseRepoReadLock() == 0)
        logMsg(DEBUG, " [%s] %s \n", name, "Releasing lock: successful");
    else
        logMsg(ERROR, " [%s] %s \n", name, "Releasing lock: failed");
}

CacheNode* findGen8ServerNode(uint32_t serverId)
{
    if (gRepositoryServerCacheListGen8 == nullptr) return nullptr;
    const uint16_t key = uint16_t(serverId);
    return getNode(gRepositoryServerCacheListGen8->head, &key);
}

// The checks every cached path starts with: 1041, 1028, or 0 with the
// controller's cache (null for a valid controller without one).
int locateGen8Cache(const void* packet, uint32_t serverId, const char* session, uint16_t* controller, Hashmap** cache)
{
    *cache = nullptr;
    Hashmap** controllers = getGen8ServerControllerArray(serverId);
    if (controllers == nullptr) return LAYER_NO_CACHE;
    // An id past 16 bits names no controller; cut to 16 bits it would name
    // another one and be answered from that one's cache.
    const uint32_t named = uint32_t(get(packet, vx8_packet::controllerId));
    *controller = uint16_t(named);
    if (named > 0xFFFF || checkForValidCtrlId(*controller, serverId, session, GEN8_BROKER_TYPE) == 0 ||
        *controller >= VX8_MAX_CONTROLLERS)
        return LAYER_BAD_CONTROLLER;
    *cache = controllers[*controller];
    return 0;
}

uint16_t nodeKeyOf(const uint8_t* mailbox) { return mailbox ? uint16_t(mailbox[0] | (mailbox[1] << 8)) : 0; }

uint32_t mailboxWord(const uint8_t* mailbox, int i)
{
    uint32_t w = 0;
    if (mailbox != nullptr) std::memcpy(&w, mailbox + 4 * i, sizeof w);
    return w;
}

bool isDriveInfoOpcode(uint32_t opcode)
{
    return opcode == opcodes::gen8::GET_PD_INFO || opcode == opcodes::gen8::GET_PD_LUNS_INFO;
}

// Stores a record as a node of the key's list, the new node first.
void storeNode(Hashmap* cache, const char* key, uint16_t nodeKey, uint8_t dirty, Gen8CacheRecord* record)
{
    CacheNode* head = static_cast<CacheNode*>(getHashmap(cache, key));
    insertNode(&head, dirty, &nodeKey, record);
    updateHashmap(cache, key, head);
}

double elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// A record for a new node with the catalogue's buffers of the opcode;
// null when memory runs out. `kind` names the path in the log line.
Gen8CacheRecord* newRecord(uint16_t controller, uint32_t opcode, const uint8_t* mailbox, const char* kind)
{
    Gen8CacheRecord* record = static_cast<Gen8CacheRecord*>(std::calloc(1, sizeof(Gen8CacheRecord)));
    if (record == nullptr) return nullptr;
    logMsg(DEBUG, " Mem alloc%s: Opcode=0x%x Mbox=0x%x%x \n", kind, opcode, mailboxWord(mailbox, 1),
           mailboxWord(mailbox, 0));
    createNewNodeForDcmd(controller, record, opcode);
    return record;
}

// What buffer j of an answer of `opcode` says it needs to hold all of it
// (0 for a buffer too short to say).
uint32_t answerNeed(uint32_t opcode, uint32_t j, const unsigned char* data, uint32_t length)
{
    if (data == nullptr || length < vx8_array_header::SIZE) return 0;
    if (opcode == opcodes::gen8::GET_LD_INFO && j == 6) return uint32_t(get(data, vx8_array_header::recordSize)) + 12;
    if (opcode == opcodes::gen8::GET_PATROL_READ_PROPS || opcode == opcodes::gen8::GET_CC_SCHEDULE_PROPS)
        return j >= 2 && j <= 4 ? (uint32_t(get(data, u16(0, "bits")) + 31) / 32) * 4 + 4 : 0;
    return uint16_t(get(data, vx8_array_header::count) * get(data, vx8_array_header::elementSize) + 8);
}

// Whether an answer read again at the lengths its first read asked for
// needs more than it was read with: a list that grew between the two reads
// (an event changed it). The entry that takes it stays to be read again,
// so that the next read at the new size asks the controller, not the
// entry's older bytes past what was read.
bool answerPastItsRead(const unsigned char* packet, uint32_t opcode)
{
    const Gen8CatalogueRow* row = findGen8VerifiedRow(opcode);
    if (row == nullptr) return false;
    const uint32_t n = descriptorCount(packet);
    for (uint32_t j = 1; j + 2 <= n && j < GEN8_MAX_BUFFERS; ++j) {
        if (row->sizes[j] == 0) continue;
        const uint32_t length = descriptorLength(packet, j + 1);
        const auto* data = static_cast<const unsigned char*>(descriptorData(packet, j + 1));
        if (answerNeed(opcode, j, data, length) > length) return true;
    }
    return false;
}

// ---- reads and writes sent with the lock let go ---------------------------------------

// A cached read that goes to the library waits for no one else's answer:
// it sends with no hold of the lock, beside its controller's other reads
// but never beside a write of it (the controller's gate, ControllerGate.h),
// into buffers of its own, and its answer takes the entry's place only when
// nothing that marks entries (an event, a write, a refresh of the
// controller list) ran since it looked. Otherwise the answer is this
// request's alone and the entry stays as the change left it, so that the
// next read asks the library again.
using ctlstore::ControllerGate;
constexpr ctlstore::Generation GEN8 = ctlstore::Generation::Gen8;

// Per controller: the sections held alone that marked its entries, raised
// before each ends. Counted per controller, so that one controller's events
// and writes do not void the reads of another answering at the same time.
std::atomic<std::uint64_t>* const gEntryMarks = new std::atomic<std::uint64_t>[VX8_MAX_CONTROLLERS]();

// Read with the lock held, in either mode.
std::uint64_t entryChanges(uint16_t controller)
{
    return gEntryMarks[controller % VX8_MAX_CONTROLLERS].load(std::memory_order_acquire);
}

// The controller's gate for a read about to go to its library; a read
// nested in a hold of the lock is covered by that hold. Only the local
// server has Gen8 controllers, and the uncached sends do not name it.
void takeGateBeside(ControllerGate& gate, uint16_t controller)
{
    if (ControllerGate::mayTake())
        gate.take(GEN8, 0, controller, ControllerGate::Beside);
    else if (!ctlstore::holdsRepositoryLockAlone())
        gate.tryBeside(GEN8, 0, controller);
}

// An entry's record with every buffer copied into one the cache owns; null
// when memory runs out. The caller holds the entry's guard at least shared.
Gen8CacheRecord* copyOfRecord(const Gen8CacheRecord* from)
{
    Gen8CacheRecord* copy = static_cast<Gen8CacheRecord*>(std::calloc(1, sizeof(Gen8CacheRecord)));
    if (copy == nullptr) return nullptr;
    copy->count = from->count;
    std::memcpy(copy->filled, from->filled, sizeof copy->filled);
    std::memcpy(copy->sizes, from->sizes, sizeof copy->sizes);
    for (uint32_t k = 0; k < GEN8_MAX_BUFFERS; ++k) {
        if (from->buffers[k] == nullptr) continue;
        copy->buffers[k] = allocOwned(from->sizes[k]);
        if (copy->buffers[k] == nullptr) {
            freeRecord(copy);
            return nullptr;
        }
        std::memcpy(copy->buffers[k], from->buffers[k], from->sizes[k]);
    }
    return copy;
}

// The entry takes the buffers of the answer read into `fresh`, which goes;
// the caller holds the lock alone, so no reader is copying the old ones.
void takeOver(Gen8CacheRecord* record, Gen8CacheRecord* fresh)
{
    freeRepositoryListNodeExtMemory(record);
    *record = *fresh;
    std::free(fresh);
}

void clearDescriptors(unsigned char* packet, uint32_t first, uint32_t n)
{
    for (uint32_t d = first; d < n; ++d) setDescriptorData(packet, d, nullptr);
}

// The send of a read whose buffers are its own: counted for the clean-up
// before the lock (taken shared with `name`) is let go.
int sendAfterUnlock(const char* name, unsigned char* packet)
{
    const ctlstore::LibrarySend counted;
    readUnlockFor(name);
    return send(packet);
}

// The read that refreshes a cached entry, for an entry that exists: the
// library answers into buffers of this read's own and the answer is copied
// into the entry under the lock shared, so that readers and other
// refreshes go on meanwhile; the entry's own guard keeps the copy whole
// for the readers of the entry. Null `served` when the entry is gone.
int refreshUnderTheSharedLock(const char* name, unsigned char* packet, Hashmap* cache, const char* key,
                              uint16_t nodeKey, uint16_t controller, uint32_t opcode, uint8_t refresh,
                              const uint8_t* box, uint64_t copyKey, bool& served)
{
    served = false;
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    void* own[GEN8_MAX_BUFFERS] = {};
    uint32_t lengths[GEN8_MAX_BUFFERS] = {};
    const auto release = [&own] {
        for (void*& p : own) std::free(p), p = nullptr;
    };
    // What the library answered, for this request alone.
    const auto handOutOwn = [&] {
        Gen8CacheRecord answered{};
        for (uint32_t k = 1; k < GEN8_MAX_BUFFERS; ++k) {
            answered.buffers[k] = own[k];
            answered.sizes[k] = uint16_t(lengths[k]);
        }
        handOutCopies(&answered, packet, n, 2, 1, copyKey);
    };
    if (!readLockFor(name)) return LAYER_LOCK;
    CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
    Gen8CacheRecord* record = node != nullptr ? static_cast<Gen8CacheRecord*>(node->data) : nullptr;
    if (record == nullptr) {
        readUnlockFor(name);
        return 0;
    }
    served = true;
    for (uint32_t d = 2; d < n; ++d) {
        const uint32_t k = d - 1;
        const uint32_t length = descriptorLength(packet, d);
        if (length == 0) continue;
        if (k >= GEN8_MAX_BUFFERS || length > 0xFFFF || (own[k] = std::calloc(1, length)) == nullptr) {
            readUnlockFor(name);
            release();
            clearDescriptors(packet, 2, n);
            return LAYER_NO_MEMORY;
        }
        lengths[k] = length;
        const bool toLibrary = get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)) == 1;
        const void* given = toLibrary ? descriptorData(packet, d) : nullptr;
        if (given != nullptr) std::memcpy(own[k], given, length);
        setDescriptorData(packet, d, own[k]);
    }
    const std::uint64_t seen = entryChanges(controller);
    const auto start = std::chrono::steady_clock::now();
    const int status = sendAfterUnlock(name, packet);
    logMsg(PERF, "#### Time taken by DCMD=0x%x fwStatus=%d mbox=0x%x %f ms \n", opcode, dcmdFirmwareStatus(packet),
           mailboxWord(box, 0), elapsedMs(start));
    const bool good = status == 0 && dcmdFirmwareStatus(packet) == 0;
    uint8_t more = 0;
    if (good && !refresh) getDirtyBitStatus(packet, opcode, &more, box);
    if (good && refresh) more = answerPastItsRead(packet, opcode) ? 1 : 0;
    if (!readLockFor(name)) {
        handOutOwn();
        release();
        return good ? 0 : status;
    }
    // An entry marked or replaced since the read looked keeps the mark.
    node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
    if (entryChanges(controller) != seen || node == nullptr || node->data != record) {
        handOutOwn();
        readUnlockFor(name);
        release();
        return good ? 0 : status;
    }
    // A fresh read mostly brings back what the entry holds already: then
    // there is nothing to write, and the entry's readers are not held up.
    if (good) {
        std::shared_lock<EntryGuard> guard(entryGuard(record));
        if (node->dirty == (more ? 1 : 0) && holdsTheSame(record, own, lengths)) {
            handOutCopies(record, packet, n, 2, 1, copyKey);
            guard.unlock();
            readUnlockFor(name);
            release();
            return 0;
        }
    }
    {
        std::unique_lock<EntryGuard> guard(entryGuard(record));
        bool stored = good;
        for (uint32_t k = 1; stored && k < GEN8_MAX_BUFFERS; ++k)
            if (own[k] != nullptr) stored = ensureBuffer(record, k, lengths[k]);
        if (stored) {
            for (uint32_t k = 1; k < GEN8_MAX_BUFFERS; ++k)
                if (own[k] != nullptr) std::memcpy(record->buffers[k], own[k], lengths[k]);
            node->dirty = more ? 1 : 0;
            handOutCopies(record, packet, n, 2, 1, copyKey);
        } else {
            node->dirty = 1;
            handOutOwn();
        }
    }
    // The entry was rewritten with the lock only shared: no section held
    // alone announces it.
    utils::AnswerInputs::changed();
    readUnlockFor(name);
    release();
    return good ? 0 : status;
}

// Points descriptors [first, n) at the buffers of `read`, made for a read
// about to go to the library; false when memory ran out (`read` is null or
// its buffers could not be made), with the lock (shared under `name`) let
// go, `read` freed and nothing left pointing at its buffers.
bool readyToSend(const char* name, Gen8CacheRecord* read, unsigned char* packet, uint32_t n, uint32_t first,
                 uint32_t offset)
{
    if (read != nullptr && pointAtBuffers(read, packet, n, first, offset)) return true;
    readUnlockFor(name);
    if (read != nullptr) {
        freeRecord(read);
        clearDescriptors(packet, first, n);
    }
    return false;
}

// A read sent into `read`, a copy of the entry it found (or a new record
// where it found none), and what its answer goes to once the library has
// given it: the entry, with the lock held alone and only while the entry
// is the one the read found and nothing marked the controller's entries
// since it looked, else this request alone. Either way the reader's copies
// are handed out of the answer; `read` goes unless it was kept.
struct SentRead {
    const char* name;
    Hashmap* cache;
    const char* key;
    uint16_t nodeKey;
    uint16_t controller;
    std::uint64_t seen;
    Gen8CacheRecord* entry;
    Gen8CacheRecord* read;
    uint32_t first, offset;  // the descriptors of the buffers, as in handOutCopies
    uint64_t copyKey;

    // `dirty`: the entry's flag once it holds the answer.
    void finish(bool keep, uint8_t dirty, unsigned char* packet, uint32_t n)
    {
        bool kept = false;
        if (keep && lockFor(name)) {
            CacheNode* now = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
            if (entryChanges(controller) == seen) {
                if (entry == nullptr && now == nullptr) {
                    storeNode(cache, key, nodeKey, dirty, read);
                    kept = true;
                } else if (entry != nullptr && now != nullptr && now->data == entry) {
                    takeOver(entry, read);
                    read = entry;
                    now->dirty = dirty;
                    kept = true;
                }
            }
            handOutCopies(read, packet, n, first, offset, copyKey);
            unlockFor(name);
        } else {
            handOutCopies(read, packet, n, first, offset, copyKey);
        }
        if (!kept) freeRecord(read);
    }
};

// A cached DCMD read that the entry does not answer: sent into a copy of
// the entry (or a new record), kept as cachedRead describes.
int fillCachedRead(const char* name, unsigned char* packet, Hashmap* cache, const char* key, uint16_t nodeKey,
                   uint16_t controller, uint32_t opcode, uint8_t refresh, const uint8_t* box, uint64_t copyKey,
                   bool bypass)
{
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (!readLockFor(name)) return LAYER_LOCK;
    CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
    Gen8CacheRecord* entry = node != nullptr ? static_cast<Gen8CacheRecord*>(node->data) : nullptr;
    Gen8CacheRecord* read = nullptr;
    if (entry == nullptr) {
        logMsg(DEBUG, " [%s] ctrlIndex=%d Mbox=0x%x Check DCMD=%s pNode is NULL\n", name, controller, nodeKey, key);
        read = newRecord(controller, opcode, box, "");
    } else {
        logMsg(DEBUG, " [%s] ctrlIndex=%d Mbox=0x%x DCMD=%s dirtyBit=%d \n", name, controller, nodeKey, key,
               node->dirty);
        std::shared_lock<EntryGuard> guard(entryGuard(entry));
        // A refresh is the re-read of an answer longer than its first
        // buffers. An entry that holds only the first part goes to the
        // library, even when that first read has just marked it clean; a
        // bypass always does.
        if (!bypass && !node->dirty && (!refresh || holdsWhole(entry, packet, n, 2, 1))) {
            handOutCopies(entry, packet, n, 2, 1, copyKey);
            guard.unlock();
            readUnlockFor(name);
            return 0;
        }
        read = copyOfRecord(entry);
    }
    if (read != nullptr && entry != nullptr && refresh) reallocateExtNodeInfoVariableDataLen(read, packet);
    if (!readyToSend(name, read, packet, n, 2, 1)) return LAYER_NO_MEMORY;
    const std::uint64_t seen = entryChanges(controller);
    const auto start = std::chrono::steady_clock::now();
    const int status = sendAfterUnlock(name, packet);

    bool keep = false;
    uint8_t dirty = 1;
    int result = status;
    if (entry == nullptr) {
        logMsg(PERF, "#### Time taken by DCMD[new node]=0x%x fwStatus=%d mbox=0x%x %ul ms \n", opcode,
               dcmdFirmwareStatus(packet), mailboxWord(box, 0), unsigned(elapsedMs(start)));
        const bool good = status == 0 && dcmdFirmwareStatus(packet) == 0;
        const bool keepAnyway = !bypass && (opcode == opcodes::gen8::GET_LD_ERASE_INFO || isDriveInfoOpcode(opcode));
        // A new entry is kept dirty: its next read fills it whole.
        keep = good || keepAnyway;
    } else {
        logMsg(PERF, "#### Time taken by DCMD=0x%x fwStatus=%d mbox=0x%x %f ms \n", opcode,
               dcmdFirmwareStatus(packet), mailboxWord(box, 0), elapsedMs(start));
        if (!bypass && isDriveInfoOpcode(opcode)) {
            const uint16_t extended = uint16_t(get(packet, vx8_status::extendedStatus));
            keep = status == 0 && dcmdFirmwareStatus(packet) != 1 && extended == 0;
            if (!keep) {
                logMsg(PERF, "#### AUINFO is not populated due with cmdExtStatus  = %d reasonCode = %d \n",
                       extended, unsigned(get(packet, vx8_status::reasonCode)));
                result = 0;
            }
        } else {
            keep = status == 0 && dcmdFirmwareStatus(packet) == 0;
        }
        if (keep) {
            uint8_t more = 0;
            if (!refresh) getDirtyBitStatus(packet, opcode, &more, box);
            else more = answerPastItsRead(packet, opcode) ? 1 : 0;
            dirty = more ? 1 : 0;
            result = 0;
        }
    }
    // A refused read of a new entry hands nothing out.
    if (entry == nullptr && !keep) {
        freeRecord(read);
        clearDescriptors(packet, 2, n);
        return result;
    }
    SentRead{name, cache, key, nodeKey, controller, seen, entry, read, 2, 1, copyKey}.finish(keep, dirty, packet, n);
    return result;
}

bool goodAnswer(int status, const unsigned char* packet) { return status == 0 && dcmdFirmwareStatus(packet) == 0; }

// ---- a request's repeated fresh reads ---------------------------------------------------

// Within a write request (utils::RequestReads), a fresh read repeated with
// the same command and parameters is given what the first one read, as
// long as the request has written nothing (that forgets them all) and no
// event or write has marked the controller's entries since the first was
// sent. The answer is kept apart from the cache, whose entry the read may
// not have been allowed to refresh, and is handed out as the route hands
// its own answers out: as the reader's copies on the cached routes, into
// the caller's buffers (or a buffer of its own, where the library was to
// supply one) on the plain route.

bool fromLibrary(const unsigned char* packet, uint32_t d)
{
    const uint32_t direction = uint32_t(get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)));
    return direction == 2 || direction == 3;
}

// Whether a read may be answered by its request's earlier one: on the
// cached routes a fresh one only, which the cache would not answer (and
// whose answer is the library's); on the plain route, which sends every
// read, any, by a fresh one's answer (only those are kept).
bool repeatable(const unsigned char* packet, bool plain)
{
    return (plain || utils::FreshReads::active()) && utils::RequestReads::active() &&
           uint32_t(get(packet, vx8_packet::descriptorCount)) <= vx8_packet::MAX_DESCRIPTORS;
}

// The read's name among its request's reads: the route, the packet's
// header, the mailbox and the refresh, every buffer it hands to the
// library, the length of every buffer it asks back and whether it brings
// that buffer itself.
std::string requestReadKey(char route, const unsigned char* packet, uint32_t serverId, const uint8_t* mailbox,
                           uint8_t refresh)
{
    std::string key;
    key.reserve(256);
    key += "gen8/";
    key += route;
    key.append(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(packet), vx8_packet::STATUS_BLOCK);
    uint8_t box[32] = {};
    if (mailbox != nullptr) std::memcpy(box, mailbox, sizeof box);
    key.append(reinterpret_cast<const char*>(box), sizeof box);
    key += char(refresh);
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    for (uint32_t d = 0; d < n; ++d) {
        const uint32_t length = descriptorLength(packet, d);
        const void* data = descriptorData(packet, d);
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        const uint32_t direction =
            uint32_t(get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)));
        key += fromLibrary(packet, d) ? (data == nullptr ? 'S' : 'B') : 'I';
        if (direction != 2 && length != 0 && data != nullptr)
            key.append(static_cast<const char*>(data), length);
    }
    return key;
}

// What a read left, as its request keeps it: the marks of the controller's
// entries when it was sent, the status block, then for each descriptor from
// `first` the length it was left with and the bytes of an answer's buffer.
struct RequestAnswer {
    uint64_t marks = 0;
    // Views of what the request keeps, valid until its next keep or write.
    std::string_view status;
    std::vector<uint32_t> lengths;
    std::vector<std::string_view> bytes;
};

void keepRequestAnswer(const std::string& key, uint64_t marks, const unsigned char* packet, uint32_t first)
{
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    size_t whole = sizeof marks + vx8_packet::STATUS_BLOCK_SIZE;
    for (uint32_t d = first; d < n; ++d)
        whole += 2 * sizeof(uint32_t) +
                 (fromLibrary(packet, d) && descriptorData(packet, d) != nullptr ? descriptorLength(packet, d) : 0);
    std::string kept;
    kept.reserve(whole);
    kept.append(reinterpret_cast<const char*>(&marks), sizeof marks);
    kept.append(reinterpret_cast<const char*>(packet) + vx8_packet::STATUS_BLOCK, vx8_packet::STATUS_BLOCK_SIZE);
    for (uint32_t d = first; d < n; ++d) {
        const uint32_t length = descriptorLength(packet, d);
        const void* data = descriptorData(packet, d);
        const uint32_t size = fromLibrary(packet, d) && data != nullptr ? length : 0;
        // The cached routes hand out copies of at most 16-bit lengths.
        if (size > 0xFFFF) return;
        kept.append(reinterpret_cast<const char*>(&length), sizeof length);
        kept.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (size != 0) kept.append(static_cast<const char*>(data), size);
    }
    utils::RequestReads::keep(key, std::move(kept));
}

// The request's answer of `key`, when it has one that no mark has voided.
bool findRequestAnswer(const std::string& key, uint64_t marks, RequestAnswer& answer)
{
    const std::string* found = utils::RequestReads::look(key);
    if (found == nullptr) return false;
    const std::string_view kept(*found);
    const size_t head = sizeof answer.marks + vx8_packet::STATUS_BLOCK_SIZE;
    if (kept.size() < head) return false;
    std::memcpy(&answer.marks, kept.data(), sizeof answer.marks);
    if (answer.marks != marks) return false;
    answer.status = kept.substr(sizeof answer.marks, vx8_packet::STATUS_BLOCK_SIZE);
    for (size_t at = head; at < kept.size();) {
        uint32_t length = 0, size = 0;
        if (kept.size() - at < sizeof length + sizeof size) return false;
        std::memcpy(&length, kept.data() + at, sizeof length);
        std::memcpy(&size, kept.data() + at + sizeof length, sizeof size);
        at += sizeof length + sizeof size;
        if (kept.size() - at < size) return false;
        answer.lengths.push_back(length);
        answer.bytes.push_back(kept.substr(at, size));
        at += size;
    }
    return true;
}

// A cached route's fresh read (descriptors from `first`, buffer k at
// descriptor k + offset), once per request.
template <typename Send>
int cachedOncePerRequest(char route, unsigned char* packet, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh,
                         uint32_t serverId, const char* session, uint32_t first, uint32_t offset, Send send)
{
    uint16_t controller = 0;
    Hashmap* cache = nullptr;
    if (!repeatable(packet, false) || locateGen8Cache(packet, serverId, session, &controller, &cache) != 0 ||
        cache == nullptr)
        return send();
    const std::string key = requestReadKey(route, packet, serverId, mailbox, refresh);
    const uint64_t marks = entryChanges(controller);
    RequestAnswer answer;
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (findRequestAnswer(key, marks, answer) && answer.lengths.size() == (n > first ? n - first : 0)) {
        std::memcpy(packet + vx8_packet::STATUS_BLOCK, answer.status.data(), vx8_packet::STATUS_BLOCK_SIZE);
        Gen8CacheRecord kept{};
        for (uint32_t d = first; d < n; ++d) {
            setDescriptorLength(packet, d, answer.lengths[d - first]);
            const uint32_t k = d - offset;
            const std::string_view bytes = answer.bytes[d - first];
            if (k >= GEN8_MAX_BUFFERS || bytes.empty()) continue;
            kept.buffers[k] = const_cast<char*>(bytes.data());
            kept.sizes[k] = uint16_t(bytes.size());
        }
        handOutCopies(&kept, packet, n, first, offset, entryKey(serverId, controller, opcode, nodeKeyOf(mailbox)));
        return 0;
    }
    const int status = send();
    if (goodAnswer(status, packet)) keepRequestAnswer(key, marks, packet, first);
    return status;
}

// The cached DCMD read of slots 1 and 5, each time it is asked.
int cachedReadSent(const char* name, void* packetIn, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh,
                   uint32_t serverId, const char* session, bool bypass)
{
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    // A fresh read goes to the controller as a bypass does, and its answer
    // takes the entry's place.
    bypass = bypass || utils::FreshReads::active();
    uint16_t controller = 0;
    Hashmap* cache = nullptr;
    const int located = locateGen8Cache(packet, serverId, session, &controller, &cache);
    if (located != 0) return located;
    if (cache == nullptr) return LAYER_NO_OWN_LIBRARY;
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (n > MAX_CACHED_DESCRIPTORS) return LAYER_NO_MEMORY;

    uint8_t box[32] = {};
    if (mailbox != nullptr) std::memcpy(box, mailbox, sizeof box);
    char key[12];
    formatCacheKey(opcode, key);
    const uint16_t nodeKey = nodeKeyOf(box);
    const uint64_t copyKey = entryKey(serverId, controller, opcode, nodeKey);

    // A clean entry that holds the whole answer is only copied into the
    // reader's own buffers, which needs the lock shared.
    ControllerGate gate;
    if (!bypass) {
        if (!readLockFor(name)) return LAYER_LOCK;
        const CacheNode* warm = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
        Gen8CacheRecord* record = warm != nullptr ? static_cast<Gen8CacheRecord*>(warm->data) : nullptr;
        bool served = false;
        if (record != nullptr) {
            std::shared_lock<EntryGuard> guard(entryGuard(record));
            served = !warm->dirty && (!refresh || holdsWhole(record, packet, n, 2, 1));
            if (served) handOutCopies(record, packet, n, 2, 1, copyKey);
        }
        readUnlockFor(name);
        if (served) return 0;
        takeGateBeside(gate, controller);
    } else {
        takeGateBeside(gate, controller);
        bool served = false;
        const int refreshed =
            refreshUnderTheSharedLock(name, packet, cache, key, nodeKey, controller, opcode, refresh, box, copyKey, served);
        if (served || refreshed != 0) return refreshed;
    }
    return fillCachedRead(name, packet, cache, key, nodeKey, controller, opcode, refresh, box, copyKey, bypass);
}

// The cached DCMD read of slots 1 and 5; a fresh one once per request.
int cachedRead(const char* name, void* packetIn, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh,
               uint32_t serverId, const char* session, bool bypass)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    return cachedOncePerRequest('C', packet, opcode, mailbox, refresh, serverId, session, 2, 1, [&] {
        return cachedReadSent(name, packet, opcode, mailbox, refresh, serverId, session, bypass);
    });
}

int getVX8DPassthruCmd(void* packet, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh, uint8_t,
                       uint32_t serverId, const char* session)
{
    return cachedRead("getVX8DPassthruCmd", packet, opcode, mailbox, refresh, serverId, session, false);
}

int getVX8ByPassCacheCmd(void* packet, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh, uint8_t,
                         uint32_t serverId, const char* session)
{
    return cachedRead("getVX8ByPassCacheCmd", packet, opcode, mailbox, refresh, serverId, session, true);
}

// The clean entry's answer, in buffers as long as the entry's.
void handOutWhole(Gen8CacheRecord* record, unsigned char* packet, uint32_t n, uint64_t copyKey)
{
    for (uint32_t d = 0; d < n; ++d)
        if (record->buffers[d] != nullptr) setDescriptorLength(packet, d, record->sizes[d]);
    handOutCopies(record, packet, n, 0, 0, copyKey);
}

int nonDcmdSent(void* packetIn, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh, uint32_t serverId,
                const char* session)
{
    const char* name = "getVX8NonDcmdPassthruCmd";
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    uint16_t controller = 0;
    Hashmap* cache = nullptr;
    const int located = locateGen8Cache(packet, serverId, session, &controller, &cache);
    if (located != 0) return located;
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (n > GEN8_MAX_BUFFERS) return LAYER_NO_MEMORY;
    uint8_t box[32] = {};
    if (mailbox != nullptr) std::memcpy(box, mailbox, sizeof box);

    if (cache == nullptr) {
        if (opcode != opcodes::gen8::CACHE_KEY_COMPONENT_VERSIONS) return LAYER_NO_OWN_LIBRARY;
        // Without a cache the buffers become the caller's: plain malloc'd
        // buffers, freed with the free slots.
        Gen8CacheRecord record{};
        const Gen8CatalogueRow* row = findGen8CatalogueRow(opcode);
        logMsg(DEBUG, " Mem alloc(non Dcmd): Opcode=0x%x Mbox=0x%x%x \n", opcode, mailboxWord(box, 1),
               mailboxWord(box, 0));
        for (uint32_t d = 0; d < n; ++d) {
            uint32_t length = descriptorLength(packet, d);
            if (length == 0) continue;
            if (row != nullptr && row->sizes[d] > length) length = row->sizes[d];
            record.buffers[d] = std::calloc(1, length);
            if (record.buffers[d] == nullptr) {
                for (void* p : record.buffers) std::free(p);
                return LAYER_NO_MEMORY;
            }
            setDescriptorData(packet, d, record.buffers[d]);
        }
        const int status = send(packet);
        if (!goodAnswer(status, packet)) {
            for (uint32_t d = 0; d < n; ++d) {
                if (record.buffers[d] != nullptr) setDescriptorData(packet, d, nullptr);
                std::free(record.buffers[d]);
            }
        }
        return status;
    }

    char key[12];
    formatCacheKey(opcode, key);
    const uint16_t nodeKey = nodeKeyOf(box);
    const uint64_t copyKey = entryKey(serverId, controller, opcode, nodeKey);
    logMsg(DEBUG, " [%s] ctrlIndex=%d Mbox=0x%x Check DCMD=%s in cache \n", name, controller, nodeKey, key);
    // A clean entry is served under the shared lock, as in cachedRead; a
    // read that goes to the library is sent and kept as there. A fresh
    // read is served by no entry, and its answer takes the entry's place.
    const bool fresh = utils::FreshReads::active();
    if (!refresh && !fresh) {
        if (!readLockFor(name)) return LAYER_LOCK;
        const CacheNode* warm = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
        Gen8CacheRecord* record = warm != nullptr ? static_cast<Gen8CacheRecord*>(warm->data) : nullptr;
        if (record != nullptr) {
            std::shared_lock<EntryGuard> guard(entryGuard(record));
            if (warm->dirty)
                record = nullptr;
            else
                handOutWhole(record, packet, n, copyKey);
        }
        readUnlockFor(name);
        if (record != nullptr) return 0;
    }
    ControllerGate gate;
    takeGateBeside(gate, controller);
    if (!readLockFor(name)) return LAYER_LOCK;
    CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
    Gen8CacheRecord* entry = node != nullptr ? static_cast<Gen8CacheRecord*>(node->data) : nullptr;
    Gen8CacheRecord* read = nullptr;
    if (entry == nullptr) {
        read = newRecord(controller, opcode, box, "(non Dcmd)");
    } else {
        std::shared_lock<EntryGuard> guard(entryGuard(entry));
        if (!node->dirty && !refresh && !fresh) {
            handOutWhole(entry, packet, n, copyKey);
            guard.unlock();
            readUnlockFor(name);
            return 0;
        }
        read = copyOfRecord(entry);
        if (read != nullptr) {
            int changed = 0;
            if (node->dirty && node->counter != 0)
                changed |= reallocExtNodeInfoVarDataLenForInternalCache(read, packet, 1);
            if (refresh) changed |= reallocExtNodeInfoVarDataLenForInternalCache(read, packet, 0);
            if (refresh && !changed) {
                guard.unlock();
                readUnlockFor(name);
                freeRecord(read);
                return LAYER_NO_OWN_LIBRARY;
            }
        }
    }
    if (!readyToSend(name, read, packet, n, 0, 0)) return LAYER_NO_MEMORY;
    const std::uint64_t seen = entryChanges(controller);
    const int status = sendAfterUnlock(name, packet);
    const bool good = goodAnswer(status, packet);
    if (entry == nullptr && !good) {
        freeRecord(read);
        clearDescriptors(packet, 0, n);
        return status;
    }
    SentRead{name, cache, key, nodeKey, controller, seen, entry, read, 0, 0, copyKey}.finish(good, 0, packet, n);
    return good ? 0 : status;
}

int getVX8NonDcmdPassthruCmd(void* packetIn, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh, uint8_t,
                             uint32_t serverId, const char* session)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    return cachedOncePerRequest('N', packet, opcode, mailbox, refresh, serverId, session, 0, 0,
                                [&] { return nonDcmdSent(packet, opcode, mailbox, refresh, serverId, session); });
}

// The opcode of a DCMD packet's request frame; 0 for any other packet.
uint32_t gen8FrameOpcode(const unsigned char* packet)
{
    if (get(packet, vx8_packet::command) != CMD_DCMD || descriptorCount(packet) == 0 ||
        descriptorLength(packet, 0) < vx8_request_frame::SIZE)
        return 0;
    const void* frame = descriptorData(packet, 0);
    return frame == nullptr ? 0 : uint32_t(get(frame, vx8_request_frame::opcode));
}

// The form a library packet names (opcodes::gen8::lib::FORM_PLACES); 0
// for a command of one form. A request too short to name one names the
// form no read has.
uint8_t gen8LibraryForm(const unsigned char* packet, uint16_t command)
{
    namespace lib = opcodes::gen8::lib;
    const lib::FormPlace* place = lib::formPlace(command);
    if (place == nullptr) return 0;
    if (place->in == lib::FormIn::PARAMETER) return uint8_t(get(packet, vx8_packet::parameter));
    const unsigned char* request =
        descriptorCount(packet) != 0 ? static_cast<const unsigned char*>(descriptorData(packet, 0)) : nullptr;
    if (request == nullptr || descriptorLength(packet, 0) <= place->at) return 0xFF;
    return request[place->at];
}

// The write row of a packet: a DCMD's by its request frame's opcode, a
// library command's by its code and the form it names.
const ctlstore::WriteRow* gen8WriteRowOf(const unsigned char* packet)
{
    const uint16_t command = uint16_t(get(packet, vx8_packet::command));
    if (command != CMD_DCMD) return ctlstore::findGen8LibraryWrite(command, gen8LibraryForm(packet, command));
    return ctlstore::findGen8Write(gen8FrameOpcode(packet));
}

// What a write that the library and the firmware both took changes goes
// stale in the controller's cache; the caller holds the lock alone.
void markGen8Write(const unsigned char* packet, const ctlstore::WriteRow& row, int status)
{
    const uint16_t command = uint16_t(get(packet, vx8_packet::command));
    const uint16_t firmware = uint16_t(
        get(packet, u16(vx8_packet::STATUS_BLOCK + vx8_status::firmwareStatusOffset(command), "fwStatus")));
    if (status != 0 || get(packet, vx8_packet::libraryStatus) != 0 || firmware != 0) return;
    const uint32_t controller = uint32_t(get(packet, vx8_packet::controllerId));
    // Only the local server has a Gen8 cache.
    if (controller >= VX8_MAX_CONTROLLERS || gRepositoryServerCacheListGen8 == nullptr) return;
    const CacheNode* server = gRepositoryServerCacheListGen8->head;
    Hashmap** controllers = server != nullptr ? static_cast<Hashmap**>(server->data) : nullptr;
    if (controllers != nullptr) ctlstore::markGen8Written(controllers[controller], row);
}

// A write changes what the controller's kept answers and cached entries
// hold. A DCMD whose opcode is a write counts as one on either route (a
// few writes are sent as plain reads), and a key the controller only
// proposes counts as a read on either route. A write has its controller to
// itself and a read goes beside the controller's other reads, both with
// the lock let go while the library answers; a write's marks are made
// with the lock held alone before its answer goes back, so that a read
// after the answer re-reads, and no read sent before them keeps its answer.
int sendUncached(const char* name, void* packetIn, bool write)
{
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (packetIn == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    const ctlstore::WriteRow* written = gen8WriteRowOf(packet);
    const bool exclusive = (write && !ctlstore::gen8ChangesNothing(gen8FrameOpcode(packet))) || written != nullptr;
    // What the request read before its write is no answer after it.
    if (exclusive) utils::RequestReads::written();
    if (exclusive && utils::WithheldWrites::holdBack()) return LAYER_WRITE_WITHHELD;
    const uint32_t controller = uint32_t(get(packet, vx8_packet::controllerId));
    int status;
    if (exclusive && !ControllerGate::mayTake()) {
        // Nested in a hold of this thread: the whole layer is held alone
        // across the send, as the outer hold allows.
        if (!lockFor(name)) return LAYER_LOCK;
        status = processLibCommandCall8(packet, 0);
        if (written != nullptr) markGen8Write(packet, *written, status);
        noteGen8EntriesMarked(controller);
        unlockFor(name);
    } else {
        ControllerGate gate;
        if (exclusive)
            gate.take(GEN8, 0, uint16_t(controller), ControllerGate::Alone);
        else
            takeGateBeside(gate, uint16_t(controller));
        if (!readLockFor(name)) return LAYER_LOCK;
        {
            const ctlstore::LibrarySend counted;
            readUnlockFor(name);
            status = processLibCommandCall8(packet, 0);
        }
        if (exclusive && lockFor(name)) {
            if (written != nullptr) markGen8Write(packet, *written, status);
            noteGen8EntriesMarked(controller);
            unlockFor(name);
        }
    }
    logMsg(DEBUG, " [%s] retVal=%d \n", name, status);
    if (exclusive) forgetGen8KeptAnswers(controller);
    return status;
}

int setVX8Cmd(void* packet, uint32_t, const char*) { return sendUncached("setVX8Cmd", packet, true); }
// A plain DCMD read that follows a fresh one of the same command in its
// request is given the fresh answer, which is the newer; a fresh one is
// sent once per request. Only a fresh read's answer is kept: what a
// request reads plainly (a dump read piece by piece) is not held to its
// end. A write sent as a read is sent every time.
int getVX8Cmd(void* packetIn, uint32_t, const char*)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr || !repeatable(packet, true) || get(packet, vx8_packet::command) != CMD_DCMD ||
        gen8WriteRowOf(packet) != nullptr)
        return sendUncached("getVX8Cmd", packet, false);
    const std::string key = requestReadKey('P', packet, 0, nullptr, 0);
    const uint32_t controller = uint32_t(get(packet, vx8_packet::controllerId));
    const uint64_t marks = entryChanges(uint16_t(controller));
    RequestAnswer answer;
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (findRequestAnswer(key, marks, answer) && answer.lengths.size() == n) {
        // Every buffer is made before any is handed over, so that running
        // out of memory leaves the caller with nothing to free.
        std::vector<void*> made(n, nullptr);
        for (uint32_t d = 0; d < n; ++d) {
            if (answer.bytes[d].empty() || descriptorData(packet, d) != nullptr) continue;
            made[d] = std::malloc(answer.bytes[d].size());
            if (made[d] == nullptr) {
                for (void* p : made) std::free(p);
                return sendUncached("getVX8Cmd", packet, false);
            }
        }
        std::memcpy(packet + vx8_packet::STATUS_BLOCK, answer.status.data(), vx8_packet::STATUS_BLOCK_SIZE);
        for (uint32_t d = 0; d < n; ++d) {
            const std::string_view bytes = answer.bytes[d];
            if (!bytes.empty()) {
                // The caller's own buffer is as long as the first read's
                // (the key holds its length); one the library was to
                // supply becomes the caller's, as the library's does.
                void* into = made[d] != nullptr ? made[d] : descriptorData(packet, d);
                const uint32_t room = made[d] != nullptr ? uint32_t(bytes.size()) : descriptorLength(packet, d);
                std::memcpy(into, bytes.data(), bytes.size() < room ? bytes.size() : room);
                if (made[d] != nullptr) setDescriptorData(packet, d, made[d]);
            }
            setDescriptorLength(packet, d, answer.lengths[d]);
        }
        return 0;
    }
    const int status = sendUncached("getVX8Cmd", packet, false);
    if (goodAnswer(status, packet) && utils::FreshReads::active()) keepRequestAnswer(key, marks, packet, 0);
    return status;
}

int gen8RepoUnsupported(void) { return LAYER_NO_OWN_LIBRARY; }

uint32_t keptEntries(const unsigned char* list, size_t length)
{
    const uint32_t fit = uint32_t((length - vx8_ctrl_list::HEADER_SIZE) / vx8_ctrl_list::ENTRY_SIZE);
    const uint32_t count = uint32_t(get(list, vx8_ctrl_list::count));
    return count < fit ? count : fit;
}

// The kept controller list is replaced only under the lock held alone, so
// its readers share it.
int getGen8ControllerStatusList(void* listCopy, uint16_t* ids, uint8_t* count)
{
    acquireRepoReadLock();
    size_t length = 0;
    const unsigned char* list = gen8KeptControllerList(&length);
    if (list == nullptr) {
        if (count != nullptr) *count = 0;
        if (ids != nullptr) ids[0] = 0;
        releaseRepoReadLock();
        return 0;
    }
    const uint16_t listed = uint16_t(get(list, vx8_ctrl_list::count));
    if (listCopy != nullptr) {
        size_t copy = uint16_t(vx8_ctrl_list::lengthFor(listed));
        if (copy > length) copy = length;
        if (copy > vx8_ctrl_list::MAX_COPY) copy = vx8_ctrl_list::MAX_COPY;
        std::memcpy(listCopy, list, copy);
        logMsg(DEBUG, " Gen8:Repository: Controller status populated.\n");
    } else {
        logMsg(DEBUG, " Gen8:Repository: Controller status failed because pVx8CtrlList is null\n");
    }
    // The callers' id lists have room for the most controllers a library
    // lists, however many a list handed to slot 163 names.
    uint32_t entries = keptEntries(list, length);
    if (entries > VX8_MAX_CONTROLLERS) entries = VX8_MAX_CONTROLLERS;
    // The count is that of the ids the list really holds: a caller reads
    // that many ids, and an id past the kept buffer was never written.
    // Bytes past the list's own length are left from a longer earlier list.
    const size_t own = vx8_ctrl_list::lengthFor(listed) < length ? vx8_ctrl_list::lengthFor(listed) : length;
    const uint16_t step = uint16_t(get(list, vx8_ctrl_list::entrySize));
    uint32_t written = 0;
    for (; written < entries; ++written) {
        const size_t offset =
            vx8_ctrl_list::HEADER_SIZE + size_t(step ? step : vx8_ctrl_list::ENTRY_SIZE) * written;
        if (offset + vx8_ctrl_list::ENTRY_SIZE > own) break;
        if (ids != nullptr) ids[written] = uint16_t(get(list + offset, vx8_ctrl_list::entry::controllerId));
    }
    if (count != nullptr) *count = uint8_t(written);
    releaseRepoReadLock();
    return 0;
}

int lookupGen8ControllerEntry(uint32_t controllerId, uint32_t* value)
{
    acquireRepoReadLock();
    size_t length = 0;
    const unsigned char* list = gen8KeptControllerList(&length);
    int result = LAYER_NO_OWN_LIBRARY;
    if (list != nullptr && get(list, vx8_ctrl_list::count) != 0) {
        result = 0;
        const uint16_t step = uint16_t(get(list, vx8_ctrl_list::entrySize));
        const uint32_t entries = keptEntries(list, length);
        for (uint32_t i = 0; i < entries; ++i) {
            const size_t offset = vx8_ctrl_list::HEADER_SIZE + size_t(step ? step : vx8_ctrl_list::ENTRY_SIZE) * i;
            if (offset + vx8_ctrl_list::ENTRY_SIZE > length) break;
            if (uint32_t(get(list + offset, vx8_ctrl_list::entry::controllerId)) != controllerId) continue;
            if (value != nullptr) *value = uint32_t(get(list + offset, vx8_ctrl_list::entry::mode));
            break;
        }
    }
    releaseRepoReadLock();
    return result;
}

const GEN8_REPO_INFO GEN8_REPO_TABLE = {
    gen8RepoUnsupported,
    getVX8DPassthruCmd,
    getVX8NonDcmdPassthruCmd,
    setVX8Cmd,
    getVX8Cmd,
    getVX8ByPassCacheCmd,
    getGen8ControllerStatusList,
    lookupGen8ControllerEntry,
    registerForGen8EventCallBack,
};

void addGen8Placeholders(int controllerSlot, Hashmap* cache)
{
    size_t count = 0;
    const Gen8CatalogueRow* rows = gen8CatalogueRows(&count);
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].kind != 1) continue;
        Gen8CacheRecord* record = static_cast<Gen8CacheRecord*>(std::calloc(1, sizeof(Gen8CacheRecord)));
        if (record == nullptr) continue;
        createNewNodeForDcmd(uint32_t(controllerSlot), record, rows[i].opcode);
        char key[12];
        formatCacheKey(rows[i].opcode, key);
        CacheNode* head = nullptr;
        const uint16_t nodeKey = 0;
        insertNode(&head, 1, &nodeKey, record);
        setHashmap(cache, key, head);
    }
}

}  // namespace

extern "C" {

void noteGen8EntriesMarked(uint32_t controllerId)
{
    gEntryMarks[controllerId % VX8_MAX_CONTROLLERS].fetch_add(1, std::memory_order_release);
}

uint64_t gen8EntryMarks(uint32_t controllerId) { return entryChanges(uint16_t(controllerId)); }

const GEN8_REPO_INFO* getRepoHandle(void) { return gRepositoryServerCacheListGen8 ? &GEN8_REPO_TABLE : nullptr; }

bool isGen8CacheOwnedBuffer(const void* pointer)
{
    if (pointer == nullptr) return false;
    return tRecentCopies.holds(pointer) || ownedBuffers().contains(pointer);
}

CacheNode* getGen8ServerCacheList(void)
{
    return gRepositoryServerCacheListGen8 ? gRepositoryServerCacheListGen8->head : nullptr;
}

Hashmap** getGen8ServerControllerArray(uint32_t serverKey)
{
    CacheNode* node = findGen8ServerNode(serverKey);
    return node ? static_cast<Hashmap**>(node->data) : nullptr;
}

int createNewNodeForDcmd(uint32_t, Gen8CacheRecord* record, uint32_t opcode)
{
    if (record == nullptr) return LAYER_MISSING_ARGUMENT;
    const Gen8CatalogueRow* row = findGen8CatalogueRow(opcode);
    if (row == nullptr) return 0;
    for (int k = 0; k < GEN8_MAX_BUFFERS; ++k) {
        if (row->sizes[k] == 0) continue;
        record->buffers[k] = allocOwned(row->sizes[k]);
        if (record->buffers[k] == nullptr) continue;
        record->filled[k] = 1;
        record->sizes[k] = row->sizes[k];
        ++record->count;
    }
    return 0;
}

int freeRepositoryListNodeExtMemory(Gen8CacheRecord* record)
{
    if (record == nullptr) return 0;
    for (int k = 0; k < GEN8_MAX_BUFFERS; ++k) {
        freeOwned(record->buffers[k]);
        record->buffers[k] = nullptr;
    }
    return 0;
}

int reallocateExtNodeInfoVariableDataLen(Gen8CacheRecord* record, void* packet)
{
    if (record == nullptr || packet == nullptr) return 0;
    const uint32_t n = descriptorCount(packet);
    int grew = 0;
    for (uint32_t k = 1; k < GEN8_MAX_BUFFERS && k + 1 < n; ++k) {
        const uint32_t length = descriptorLength(packet, k + 1);
        if (record->buffers[k] == nullptr || record->sizes[k] >= length || length > 0xFFFF) continue;
        void* grown = allocOwned(length);
        if (grown == nullptr) continue;
        freeOwned(record->buffers[k]);
        record->buffers[k] = grown;
        record->sizes[k] = uint16_t(length);
        setDescriptorData(packet, k + 1, grown);
        grew = 1;
    }
    return grew;
}

int reallocExtNodeInfoVarDataLenForInternalCache(Gen8CacheRecord* record, void* packet, int takeLengths)
{
    if (record == nullptr || packet == nullptr) return 0;
    const uint32_t n = descriptorCount(packet);
    int changed = 0;
    for (uint32_t k = 0; k < GEN8_MAX_BUFFERS && k < n; ++k) {
        const uint32_t length = descriptorLength(packet, k);
        if (length == 0 || length > 0xFFFF) continue;
        if (takeLengths || record->buffers[k] == nullptr || record->sizes[k] < length) {
            if (record->buffers[k] == nullptr || record->sizes[k] < length) {
                if (!ensureBuffer(record, k, length)) continue;
            }
            record->sizes[k] = uint16_t(length);
            changed = 1;
        }
    }
    return changed;
}

int getDirtyBitStatus(void* packet, uint32_t opcode, uint8_t* more, const uint8_t*)
{
    if (more == nullptr) return 0;
    *more = 0;
    const Gen8CatalogueRow* row = findGen8VerifiedRow(opcode);
    if (row == nullptr || packet == nullptr) return 0;
    const uint32_t n = descriptorCount(packet);
    bool examined = false, needsMore = false;
    for (uint32_t j = 1; j + 2 <= n && j < GEN8_MAX_BUFFERS; ++j) {
        const uint32_t c = row->sizes[j];
        if (c == 0) continue;
        const unsigned char* data = static_cast<const unsigned char*>(descriptorData(packet, j + 1));
        const uint32_t length = descriptorLength(packet, j + 1);
        const uint32_t e = answerNeed(opcode, j, data, length);
        logMsg(DEBUG,
               " [%s]: DCMD=0x%x mbox=0x%x pLcp[%d]->len=%d szInCacheMem=%d nBuffSizeInFw=%d "
               "isDataRetivredFrmFW=%d isMoreDataToBeRetivredFrmFW=0x%x \n",
               "getDirtyBitStatus", opcode, 0, j + 1, length, c, e, data != nullptr, c < e);
        examined = true;
        if (c < e) needsMore = true;
    }
    *more = (examined && !needsMore) ? 0 : 1;
    return 0;
}

int getRepositoryExtNodeInfo(uint32_t opcode, Gen8CacheRecord* record, void* packet)
{
    if (findGen8CatalogueRow(opcode) == nullptr || record == nullptr || packet == nullptr) return 0;
    const uint32_t n = descriptorCount(packet);
    for (uint32_t k = 1; k + 2 <= record->count && k < GEN8_MAX_BUFFERS; ++k) {
        const void* data = k + 1 < n ? descriptorData(packet, k + 1) : nullptr;
        if (record->buffers[k] == nullptr || data == nullptr) {
            logMsg(ERROR, "  Repo:getRepositoryExtNodeInfo: Buffer validation failed for index %d\n", k);
            return LAYER_NO_MEMORY;
        }
        uint32_t length = descriptorLength(packet, k + 1);
        if (length > record->sizes[k]) length = record->sizes[k];
        std::memcpy(record->buffers[k], data, length);
        record->filled[k] = 0;
    }
    return 0;
}

int getGen8BuffersAddress(uint16_t controllerId, uint32_t opcode, const uint8_t* mailbox, uint32_t serverId,
                          const char* session, void** addresses)
{
    const char* name = "getGen8BuffersAddress";
    Hashmap** controllers = getGen8ServerControllerArray(serverId);
    if (controllers == nullptr) return LAYER_NO_CACHE;
    if (checkForValidCtrlId(controllerId, serverId, session, GEN8_BROKER_TYPE) == 0 ||
        controllerId >= VX8_MAX_CONTROLLERS)
        return LAYER_BAD_CONTROLLER;
    Hashmap* cache = controllers[controllerId];
    if (cache == nullptr || addresses == nullptr) return 0;
    char key[12];
    formatCacheKey(opcode, key);
    const uint16_t nodeKey = nodeKeyOf(mailbox);
    // An entry that exists only has its addresses read: the lock is shared.
    if (!readLockFor(name)) return LAYER_LOCK;
    if (const CacheNode* found = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey)) {
        const Gen8CacheRecord* record = static_cast<const Gen8CacheRecord*>(found->data);
        for (uint32_t k = 0; record != nullptr && k < record->count && k < GEN8_MAX_BUFFERS; ++k)
            addresses[k] = record->buffers[k];
        if (record != nullptr) {
            readUnlockFor(name);
            return 0;
        }
    }
    readUnlockFor(name);
    if (!lockFor(name)) return LAYER_LOCK;
    logMsg(DEBUG, " [%s] ctrlIndex=%d Mbox=0x%x Check DCMD=%s in cache \n", name, controllerId, nodeKey, key);
    CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
    if (node == nullptr) {
        Gen8CacheRecord* record = newRecord(controllerId, opcode, mailbox, "(buffAddr)");
        if (record == nullptr) {
            unlockFor(name);
            return LAYER_NO_MEMORY;
        }
        storeNode(cache, key, nodeKey, 1, record);
        node = getNode(static_cast<CacheNode*>(getHashmap(cache, key)), &nodeKey);
    }
    const Gen8CacheRecord* record = static_cast<const Gen8CacheRecord*>(node->data);
    for (uint32_t k = 0; k < record->count && k < GEN8_MAX_BUFFERS; ++k) addresses[k] = record->buffers[k];
    unlockFor(name);
    return 0;
}

int populateLocaleServerCacheForGen8Ctrls(int controllerSlot, Hashmap* cache)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "populateLocaleServerCacheForGen8Ctrls");
    if (cache != nullptr) addGen8Placeholders(controllerSlot, cache);
    return 0;
}

int initGen8Repository(const char* localServerName)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "initGen8Repository");
    uint32_t serverId = getServerId(localServerName);
    if (serverId == uint32_t(LAYER_NOT_FOUND)) {
        serverId = getPossibleServerId();
        if (addNodeToServerNameList(serverId, localServerName) != 0) return LAYER_NO_MEMORY;
    } else {
        serverId = 0;
    }
    VXB_CTRL_INDEX_TABLE table{};
    getGen8ControllerList(&table, serverId, "");
    logMsg(DEBUG, " Creating repository cache... \n");
    Hashmap** controllers = static_cast<Hashmap**>(std::calloc(VX8_MAX_CONTROLLERS, sizeof(Hashmap*)));
    if (controllers == nullptr) return LAYER_NO_MEMORY;
    for (int i = 0; i < table.count && i < VX8_MAX_CONTROLLERS; ++i) {
        controllers[i] = createHashmap(nullptr, nullptr);
        if (controllers[i] != nullptr) populateLocaleServerCacheForGen8Ctrls(i, controllers[i]);
    }
    if (gRepositoryServerCacheListGen8 == nullptr) {
        CacheListHeader* list = create_header();
        if (list == nullptr) return LAYER_NO_MEMORY;
        const uint16_t key = uint16_t(serverId);
        insertNode(&list->head, 0, &key, controllers);
        gRepositoryServerCacheListGen8 = list;
    }
    logMsg(DEBUG, " Gen8 Repository cache creation completed... \n");
    return 0;
}

int populateGen8ServerCache(const char* localServerName)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "populateGen8ServerCache");
    initGen8Repository(localServerName);
    logMsg(DEBUG, "  Repo:populateSrvCache:InitRepo:Done \n");
    return 0;
}
}
