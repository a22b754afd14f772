// Controller events: the libraries call in on their own threads; the cache
// is brought up to date under the repository lock, and the registered
// clients are called after the lock has been released, on the event's
// controller's lane, so that a controller held in its library holds up no
// other controller's events. An older event is applied where it comes,
// from what the layer keeps alone; a Gen8 batch, whose events may have the
// library refresh what it keeps first, is handled whole on its lane. A
// lane at its cap drops what comes (a controller held for long): the
// controller is then read whole once its lane has run what it held, and an
// older controller's clients are told the gap's newest event, so that they
// take what they keep of the gap from the controller's own log.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "libctlstore/ControllerGate.h"
#include "libctlstore/EventsRouted.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/LockLog.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libsysbase/Lanes.h"
#include "libsysbase/Logger.h"

extern "C" {
int updateCompleteControllerNode(uint32_t controllerId, const char* serverName, const char* session);
int updateCompleteControllerNode8(uint32_t controllerId, const char* serverName, const char* session);
}

namespace {

using namespace records;
using ctlstore::logLock;

constexpr uint16_t KIND_OLDER = 7;
constexpr uint16_t KIND_GEN8 = 8;

struct ClientRecord {
    uint16_t registrationId;
    uint16_t kind;
    uint32_t serverId;
    void* callback;
    ClientRecord* next;
};

ClientRecord* gClients;
uint16_t gClientCount;
// Registration ids increase and skip ids still registered, so that two
// clients never share one and a client leaving removes only itself.
uint16_t gNextRegistrationId;

const uint32_t REFRESH_CODES[] = {91, 114, 220, 320, 555, 556, 579};

// What the layer knows of each older controller's event numbers, by its
// server and index, so that a client can tell which of them it may still
// be handed: where the library's registration asked them from, the newest
// the layer took in, and the first each client was handed. Under a lock of
// its own, taken after the repository lock where both are held.
struct OlderNumbers {
    static constexpr long long UNKNOWN = -2, NONE_COMES = -1;
    long long registeredFrom = UNKNOWN;
    long long newestTaken = -1;
};
struct OlderEventNumbers {
    std::mutex lock;
    // Told each event taken in, for a stop that waits for what was logged.
    std::condition_variable taken;
    std::map<std::pair<uint32_t, uint32_t>, OlderNumbers> controllers;
    // By the client's registration id, the server and the index.
    std::map<std::tuple<uint16_t, uint32_t, uint32_t>, uint32_t> firstHanded;
};
// Never destroyed: a library's thread may still deliver while the process
// exits.
OlderEventNumbers& olderNumbers()
{
    static auto* numbers = new OlderEventNumbers;
    return *numbers;
}

// The library delivers an older controller's events in their order: one
// taken in is the newest so far, and the first each client is handed of
// that controller stays its first.
void noteTaken(uint32_t serverId, uint32_t index, uint32_t sequence, const std::vector<uint16_t>& handedTo)
{
    OlderEventNumbers& numbers = olderNumbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    numbers.controllers[std::make_pair(serverId, index)].newestTaken = sequence;
    for (uint16_t client : handedTo) numbers.firstHanded.emplace(std::make_tuple(client, serverId, index), sequence);
    numbers.taken.notify_all();
}

void forgetHanded(uint16_t registrationId)
{
    OlderEventNumbers& numbers = olderNumbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    for (auto at = numbers.firstHanded.begin(); at != numbers.firstHanded.end();)
        at = std::get<0>(at->first) == registrationId ? numbers.firstHanded.erase(at) : std::next(at);
}

int refreshFlagOf(uint32_t code)
{
    for (uint32_t flagged : REFRESH_CODES)
        if (flagged == code) return 1;
    return 0;
}

bool registered(uint16_t registrationId)
{
    for (ClientRecord* client = gClients; client != nullptr; client = client->next)
        if (client->registrationId == registrationId) return true;
    return false;
}

int addToList(ClientRecord** head, void* callback, uint32_t serverId, uint16_t kind, uint16_t* registrationId)
{
    if (gClientCount == UINT16_MAX) return LAYER_NO_MEMORY;
    ClientRecord* record = static_cast<ClientRecord*>(std::calloc(1, sizeof(ClientRecord)));
    if (record == nullptr) return LAYER_NO_MEMORY;
    while (registered(gNextRegistrationId)) ++gNextRegistrationId;
    record->registrationId = gNextRegistrationId++;
    *registrationId = record->registrationId;
    record->kind = kind;
    record->serverId = serverId;
    record->callback = callback;
    ClientRecord** tail = head;
    while (*tail != nullptr) tail = &(*tail)->next;
    const bool first = *head == nullptr;
    *tail = record;
    ++gClientCount;
    if (kind == KIND_GEN8 && first)
        logMsg(DEBUG, "  EvtMgr:addToListForGen8:Client AENReg successful[SrvId=%d]: regID=%d \n", serverId,
               record->registrationId);
    else
        logMsg(DEBUG, "  EvtMgr:addToList:Client AENReg successful[SrvId=%d]: regID=%d \n", serverId,
               record->registrationId);
    return 0;
}

int deleteFromList(ClientRecord** head, uint16_t registrationId)
{
    for (ClientRecord** link = head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->registrationId != registrationId) continue;
        ClientRecord* gone = *link;
        *link = gone->next;
        forgetHanded(gone->registrationId);
        std::free(gone);
        --gClientCount;
        return 0;
    }
    logMsg(ERROR, "  EvtMgr:delFrmList:Reqted Client not found in reg list\n");
    return LAYER_UNKNOWN_REGISTRATION;
}

// What makes up for a controller's events its lane dropped: the
// controller is read whole, as if it had just come.
void readOlderWhole(uint32_t index, const std::string& server)
{
    logMsg(WARNING, "  EvtMgr:aenCB: events of controller %u were dropped: it is read whole \n", index);
    forgetControllerKeptAnswers(index);
    updateCompleteControllerNode(index, server.c_str(), "unknown");
}

void readGen8Whole(uint32_t controllerId, const std::string& server)
{
    logMsg(WARNING, "  EvtMgr:aenCB: Gen8 events of controller %u were dropped: it is read whole \n", controllerId);
    // What the library keeps of it first, as some of those events would
    // have had it refresh: counted as every send the clean-up waits for.
    bool listed = false;
    if (acquireRepoReadLock() == 0) {
        Hashmap** controllers = getGen8ServerCacheList() != nullptr ? getGen8ServerControllerArray(0) : nullptr;
        listed = controllers != nullptr && controllerId < VX8_MAX_CONTROLLERS && controllers[controllerId] != nullptr;
        if (listed) {
            const ctlstore::LibrarySend counted;
            releaseRepoReadLock();
            refreshVorlex8Cache(controllerId);
        } else {
            releaseRepoReadLock();
        }
    }
    forgetGen8KeptAnswers(controllerId);
    updateCompleteControllerNode8(controllerId, server.c_str(), "unknown");
}

utils::Lanes::Handed handToControllerLane(const char* generation, const std::string& server, uint32_t controllerId,
                                          std::function<void()> work, std::function<void()> mend)
{
    const std::string lane = std::strcmp(generation, "7") == 0
                                 ? utils::olderControllerEventLane(controllerId)
                                 : utils::controllerEventLane(generation, server, controllerId);
    return utils::controllerEventLanes().handOff(lane, std::move(work), std::move(mend));
}

}  // namespace

extern "C" {

int AENCallBack(void* event, const char* serverName)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "AENCallBack");
    if (event == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char* copy = static_cast<unsigned char*>(std::calloc(1, vx_event_detail::SIZE));
    if (copy == nullptr) return LAYER_NO_MEMORY;
    const char* prefix = "  EvtMgr:aenCB %s \n";
    const int locked = acquireRepoLock();
    logLock(prefix, locked, true);
    if (locked != 0) {
        std::free(copy);
        return LAYER_LOCK;
    }

    int result = 0;
    const char* statusText = "Complete";
    const unsigned char* record = static_cast<const unsigned char*>(event);
    const uint32_t serverId = getServerId(serverName);
    bool applicable = serverId != static_cast<uint32_t>(LAYER_NOT_FOUND);
    uint32_t code = 0;
    uint32_t sequence = 0;
    if (applicable) {
        const uint32_t libId = static_cast<uint32_t>(get(record, vx_event_detail::controllerId));
        const int index = getControllerIndex(libId, serverId, "");
        // An event from a controller the broker does not list cannot be
        // given an index: it is neither applied nor handed on.
        applicable = index >= 0 && index < REPO_MAX_CONTROLLERS;
        std::memcpy(copy, record, vx_event_detail::SIZE);
        put(copy, vx_event_detail::controllerId, static_cast<uint32_t>(index));
        const unsigned char* detail = record + vx_event_detail::DETAIL_OFFSET;
        code = static_cast<uint32_t>(get(detail, qx_evt_detail::code));
        sequence = static_cast<uint32_t>(get(detail, qx_evt_detail::sequenceNumber));
        // Drive insertions, removals and state changes are applied here as
        // well, whatever the cache mode: left to the clients' refresh they
        // stayed stale in Lazy mode and for clients that never call it.
        if (code == 114)
            logMsg(PERF, "  EvtMgr:aenCB: evtCode=%d pdId=%d srvId=%d \n", code,
                   static_cast<int>(get(detail, qx_evt_detail::firstId)), serverId);
        else
            logMsg(PERF, "  EvtMgr:aenCB: evtCode=%d srvId=%d \n", code, serverId);
        if (applicable) {
            // Whatever the event is, the controller's own kept answers go,
            // and so does what a request kept of its reads; its drives' go
            // where the event concerns them, and those that follow records
            // where it marks one.
            forgetControllerKeptAnswers(static_cast<uint32_t>(index));
            noteOlderEntriesMarked(static_cast<uint32_t>(index));
            forgetStaleDriveAnswers(const_cast<unsigned char*>(detail), index, serverId);
            forgetStaleFollowingAnswers(const_cast<unsigned char*>(detail), index);
            result = updateRepository(const_cast<unsigned char*>(detail), index, serverId, 0);
            statusText = result == 0 ? "Complete" : "Failed";
        }
    }
    logMsg(DEBUG, " Cache updation %s: retVal=%d \n", statusText, result);

    // The callbacks are copied under the lock, so registrations that come
    // and go during the calls cannot break the walk.
    std::vector<EventCallback_fn> clients;
    std::vector<uint16_t> handedTo;
    if (gClientCount != 0 && applicable)
        for (ClientRecord* client = gClients; client != nullptr; client = client->next)
            if (client->kind == KIND_OLDER) {
                clients.push_back(reinterpret_cast<EventCallback_fn>(client->callback));
                handedTo.push_back(client->registrationId);
            }
    if (applicable)
        noteTaken(serverId, static_cast<uint32_t>(get(copy, vx_event_detail::controllerId)), sequence, handedTo);
    logLock(prefix, releaseRepoLock(), false);

    if (clients.empty()) {
        std::free(copy);
        return result;
    }
    const auto held = std::shared_ptr<unsigned char>(copy, std::free);
    const std::string server = serverName == nullptr ? std::string() : std::string(serverName);
    const uint32_t index = static_cast<uint32_t>(get(copy, vx_event_detail::controllerId));
    const int refresh = refreshFlagOf(code);
    const std::function<void()> call = [held, server, clients, refresh] {
        for (EventCallback_fn callback : clients)
            callback(reinterpret_cast<struct _VX_EVENT_DETAIL_T*>(held.get()), server.c_str(), refresh,
                     EVENT_AS_RAISED);
        logMsg(DEBUG, "  EvtMgr:aenCB: Evt notifed to regd client \n");
    };
    // Dropped, this event may be the newest of its gap: the clients then
    // learn where the gap ends, once the controller has been read whole.
    const std::function<void()> mend = [held, server, clients, index] {
        readOlderWhole(index, server);
        for (EventCallback_fn callback : clients)
            callback(reinterpret_cast<struct _VX_EVENT_DETAIL_T*>(held.get()), server.c_str(), 0, EVENT_GAP_END);
    };
    // Once the lanes have stopped, the clients are called here.
    if (handToControllerLane("7", server, index, call, mend) == utils::Lanes::Handed::STOPPED) call();
    return result;
}

}  // extern "C"

namespace {

// Registration of either kind of client; a Gen8 registration also renews
// the Gen8 controllers' event registrations, null callback or not.
int registerClient(void* callback, uint32_t serverId, uint16_t kind)
{
    const int locked = acquireRepoLock();
    if (locked != 0) {
        logMsg(ERROR, " EvtMgr:regCB %s \n", "Acquiring lock: failed");
        return LAYER_LOCK;
    }
    logMsg(EVERYTHING, "  EvtMgr:regCB %s \n", "Acquiring lock: successful");
    int result;
    if (callback == nullptr) {
        result = LAYER_NO_CALLBACK;
    } else {
        uint16_t id = 0;
        const int added = addToList(&gClients, callback, serverId, kind, &id);
        result = added != 0 ? added : (kind << 16) + id;
    }
    // The client list is no part of what a read answers: a read of the
    // controllers' records sent meanwhile is still kept.
    logLock("  EvtMgr:regCB %s \n", releaseRepoLockQuiet(), false);
    // The controllers' registrations are library calls, which a slow or
    // held controller may keep for long: never under the repository lock.
    if (kind == KIND_GEN8) registerForTarkonEvents(serverId);
    return result;
}

// One renewal of the Gen8 registrations at a time, since each renewal
// rewrites the registration table. A renewal asked for while one runs is
// not waited for (that one may be with a held controller): the running
// one renews once more when it ends, then from the controller list kept
// by then. A renewal keeps every registration until the controller's next
// one is kept, so the controllers it has not reached yet keep their events.
class Gen8Renewals {
public:
    int renew()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_running) {
                m_again = true;
                return 0;
            }
            m_running = true;
        }
        int result = 0;
        for (;;) {
            result = registerForGen8AEN(&AENGen8callBack);
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_again) {
                m_running = false;
                return result;
            }
            m_again = false;
        }
    }

private:
    std::mutex m_lock;
    bool m_running = false;
    bool m_again = false;
};

Gen8Renewals& gen8Renewals()
{
    // Never destroyed: a library's thread may still renew at exit.
    static Gen8Renewals* renewals = new Gen8Renewals;
    return *renewals;
}

// A Gen8 batch as its controller's lane keeps it, in ordinary memory: of
// each of the event block's buffers, the part the batch's entries take
// (the buffer's header and each entry the batch's count covers, walked as
// the library lays them out), never the rest, which holds what earlier,
// larger batches left there. The block handed on names these parts with
// their sizes, so every walk of the batch stays inside them.
class Gen8BatchCopy {
public:
    Gen8BatchCopy(const _VX8_CB_PARAMS& from, uint32_t count) : m_params(from)
    {
        namespace block = vx8_event_block;
        for (uint32_t b = 0; b < block::buffers.count; ++b) {
            const auto* source = reinterpret_cast<const unsigned char*>(
                static_cast<uintptr_t>(get(from.bytes, block::buffers.at(b, block::pointer))));
            // The block is the layer's own, sized at registration; no batch
            // is larger than the most a registration asks for.
            const size_t size = std::min<size_t>(size_t(get(from.bytes, block::buffers.at(b, block::size))),
                                                 block::bufferSize(b, block::EVENTS));
            if (source != nullptr) m_copies[b].assign(source, source + entriesPart(b, source, size, count));
            put(m_params.bytes, block::buffers.at(b, block::pointer),
                reinterpret_cast<uintptr_t>(source == nullptr ? nullptr : m_copies[b].data()));
            put(m_params.bytes, block::buffers.at(b, block::size), uint32_t(m_copies[b].size()));
        }
    }
    Gen8BatchCopy(const Gen8BatchCopy&) = delete;
    Gen8BatchCopy& operator=(const Gen8BatchCopy&) = delete;

    const _VX8_CB_PARAMS& params() const { return m_params; }

    // The bytes of a buffer of `size` up to the end of its `count`th entry.
    // Where an entry does not lie whole inside the buffer (its length
    // reaches past it, or is none), the walk ends with the room one entry
    // may take from there, which the readers bound as they bound the
    // library's buffer.
    static size_t entriesPart(uint32_t buffer, const unsigned char* area, size_t size, uint32_t count)
    {
        namespace block = vx8_event_block;
        const size_t first = vx8_array_header::SIZE;
        if (size <= first) return size;
        if (buffer == block::EVENT_BUFFER)
            return std::min(size, first + size_t(count) * size_t(get(area, vx8_array_header::elementSize)));
        const size_t room = block::bufferSize(buffer, 1) - block::bufferSize(buffer, 0);
        size_t at = first;
        for (uint32_t n = 0; n < count; ++n) {
            const size_t length = block::entryLength(buffer, area, size, at);
            if (length == 0) return std::min(size, at + room);
            at += length;
        }
        return at;
    }

private:
    _VX8_CB_PARAMS m_params;
    std::vector<unsigned char> m_copies[4];
};

// A batch on its controller's lane, as it came: the library refreshes what
// it keeps for the events that ask for it, then the cache is marked under
// the lock, then the clients are called.
void handleGen8Batch(const char* serverName, const _VX8_AEN_CALLBACK_DETAIL& detail, const _VX8_CB_PARAMS& params,
                     const std::vector<Gen8EventCallback_fn>& clients)
{
    const char* prefix = "  EvtMgr:aenCB %s \n";
    const uint16_t count = static_cast<uint16_t>(detail.countWord);
    refreshForGen8Events(detail.controllerId, count, 0, params);
    const int locked = acquireRepoLock();
    logLock(prefix, locked, true);
    if (locked != 0) return;
    const int result = updateGen8RepositoryRefreshed(detail.controllerId, count, 0, params);
    logMsg(DEBUG, " Cache updation %s: retVal=%d \n", result == 0 ? "Complete" : "Failed", result);
    logLock(prefix, releaseRepoLock(), false);
    if (clients.empty()) return;
    for (Gen8EventCallback_fn callback : clients) callback(detail, params, serverName, 0);
    logMsg(DEBUG, "  EvtMgr:aenCB: Evt notifed to regd client \n");
}

}  // namespace

extern "C" {

int registerCallback(EventCallback_fn callback, uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerCallback");
    return registerClient(reinterpret_cast<void*>(callback), serverId, KIND_OLDER);
}

int registerGen8Callback(Gen8EventCallback_fn callback, uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerGen8Callback");
    return registerClient(reinterpret_cast<void*>(callback), serverId, KIND_GEN8);
}

int AENGen8callBack(const char* serverName, struct _VX8_AEN_CALLBACK_DETAIL detail, struct _VX8_CB_PARAMS params)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "AENGen8callBack");
    // The library writes its next batch into the same buffers.
    auto batch = std::make_shared<Gen8BatchCopy>(params, static_cast<uint16_t>(detail.countWord));
    // The clients the event came to, even if one lets go before its lane
    // gets to it (the monitor's stop hands on what came before it).
    auto clients = std::make_shared<std::vector<Gen8EventCallback_fn>>();
    if (acquireRepoReadLock() == 0) {
        for (ClientRecord* client = gClients; client != nullptr; client = client->next)
            if (client->kind == KIND_GEN8) clients->push_back(reinterpret_cast<Gen8EventCallback_fn>(client->callback));
        releaseRepoReadLock();
    }
    const std::string server = serverName == nullptr ? std::string() : std::string(serverName);
    const std::function<void()> handle = [server, detail, batch, clients] {
        handleGen8Batch(server.c_str(), detail, batch->params(), *clients);
    };
    // A controller held in its library, or slow, holds up its own batches
    // alone; once the lanes have stopped, a batch is handled here.
    const uint32_t controllerId = detail.controllerId;
    if (handToControllerLane("8", server, controllerId, handle, [controllerId, server] {
            readGen8Whole(controllerId, server);
        }) == utils::Lanes::Handed::STOPPED)
        handle();
    return 0;
}

int registerForTarkonEvents(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerForTarkonEvents");
    return gen8Renewals().renew();
}

// Renewed outside the repository lock: the renewal waits, for a bounded
// time, for the Gen8 controllers it registers anew (each on a lane of its
// own), and the readers of the cached records, of both generations, must
// not wait with it. The broker keeps its registration table under a guard
// of its own and reads the kept controller list under the lock, shared.
int reRegisterGen8CtrlList(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "reRegisterGen8CtrlList");
    registerForTarkonEvents(serverId);
    return LAYER_NO_CALLBACK;
}

int registerForGen8EventCallBack(Gen8EventCallback_fn callback, uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerForGen8EventCallBack");
    if (callback == nullptr) return LAYER_NULL_ARGUMENT;
    return registerGen8Callback(callback, serverId) & 0xFFFF;
}

int registerGen8EvtCallback(Gen8EventCallback_fn callback, const char* serverName)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerGen8EvtCallback");
    const GEN8_REPO_INFO* table = getRepoHandle();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    const uint32_t serverId = getServerId(serverName);
    return table->registerForGen8EventCallBack(callback, serverId) & 0xFFFF;
}

int unRegisterCallback(uint32_t registrationId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "unRegisterCallback");
    if (acquireRepoLock() != 0) {
        logMsg(ERROR, " %s \n", "Acquiring lock: failed");
        return LAYER_LOCK;
    }
    logMsg(EVERYTHING, "  EvtMgr:unRegCB %s \n", "Acquiring lock: successful");
    const int result = deleteFromList(&gClients, static_cast<uint16_t>(registrationId));
    logLock("  EvtMgr:unRegCB %s \n", releaseRepoLockQuiet(), false);
    return result;
}

int registerForEvents(uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerForEvents");
    return registerForAEN(reinterpret_cast<RepositoryEventCallback>(&AENCallBack), serverId);
}

int registerForEventCallBack(EventCallback_fn callback, uint32_t serverId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerForEventCallBack");
    if (callback == nullptr) return LAYER_NULL_ARGUMENT;
    return registerCallback(callback, serverId);
}

int unRegisterForEventCallBack(uint32_t registrationId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "unRegisterForEventCallBack");
    return unRegisterCallback(registrationId & 0xFFFF);
}

int getEventClientCount(void) { return gClientCount; }

void clearEventClients(void)
{
    acquireRepoLock();
    while (gClients != nullptr) {
        ClientRecord* next = gClients->next;
        forgetHanded(gClients->registrationId);
        std::free(gClients);
        gClients = next;
    }
    gClientCount = 0;
    gNextRegistrationId = 0;
    releaseRepoLock();
}

void noteOlderEventsRegistered(uint32_t serverId, uint32_t controllerIndex, long long first)
{
    OlderEventNumbers& numbers = olderNumbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    numbers.controllers[std::make_pair(serverId, controllerIndex)].registeredFrom =
        first < 0 ? OlderNumbers::NONE_COMES : first;
}

int zaltra_older_events_from(void* callback, const char* serverName, uint32_t controllerIndex, long long* from)
{
    if (callback == nullptr || from == nullptr) return 0;
    const uint32_t serverId = getServerId(serverName);
    if (serverId == static_cast<uint32_t>(LAYER_NOT_FOUND) || acquireRepoReadLock() != 0) return 0;
    int known = 0;
    for (ClientRecord* client = gClients; client != nullptr && known == 0; client = client->next) {
        if (client->kind != KIND_OLDER || client->callback != callback) continue;
        OlderEventNumbers& numbers = olderNumbers();
        std::lock_guard<std::mutex> guard(numbers.lock);
        const auto handed = numbers.firstHanded.find(std::make_tuple(client->registrationId, serverId, controllerIndex));
        const auto controller = numbers.controllers.find(std::make_pair(serverId, controllerIndex));
        if (handed != numbers.firstHanded.end()) {
            *from = handed->second;
            known = 1;
        } else if (controller != numbers.controllers.end() &&
                   controller->second.registeredFrom != OlderNumbers::UNKNOWN) {
            // Nothing reached the client yet: what the layer took in went
            // before it registered, and the library delivers nothing below
            // where its registration asked.
            const OlderNumbers& n = controller->second;
            *from = n.registeredFrom == OlderNumbers::NONE_COMES ? 0x100000000LL
                                                                 : std::max(n.registeredFrom, n.newestTaken + 1);
            known = 1;
        }
        break;
    }
    releaseRepoReadLock();
    return known;
}

// Each controller is asked on a thread of its own, so that one held in its
// library holds up no other's answer, and is left there past `answerMs`.
int zaltra_older_events_routed(int answerMs, int timeoutMs, char* left, int size)
{
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + std::chrono::milliseconds(std::max(0, timeoutMs));
    const auto answered = std::min(deadline, now + std::chrono::milliseconds(std::max(0, answerMs)));
    if (left != nullptr && size > 0) left[0] = '\0';
    OlderEventNumbers& numbers = olderNumbers();
    // What is registered, and delivers from where.
    std::map<uint32_t, long long> registered;
    {
        std::lock_guard<std::mutex> guard(numbers.lock);
        for (const auto& entry : numbers.controllers)
            if (entry.second.registeredFrom >= 0) registered[entry.first.second] = entry.second.registeredFrom;
    }
    std::vector<uint32_t> controllers;
    for (const auto& entry : registered) controllers.push_back(entry.first);
    std::map<uint32_t, uint32_t> logged = eventsrouted::askNewest(
        controllers,
        [](uint32_t index, uint32_t* newest) { return olderNewestLogged(static_cast<uint16_t>(index), newest); },
        [](uint32_t, std::function<void()> ask) { std::thread(std::move(ask)).detach(); }, answered);
    // What each controller delivered short of what it logged, by the
    // newest it delivered (-1 for none).
    std::map<uint32_t, long long> shortOf;
    const auto allTaken = [&] {
        shortOf.clear();
        for (const auto& entry : logged) {
            const long long from = registered[entry.first];
            if (static_cast<long long>(entry.second) < from) continue;
            long long taken = -1;
            for (const auto& c : numbers.controllers)
                if (c.first.second == entry.first && c.second.registeredFrom >= 0)
                    taken = std::max(taken, c.second.newestTaken);
            if (taken < static_cast<long long>(entry.second)) shortOf[entry.first] = std::max(taken, from - 1);
        }
        return shortOf.empty();
    };
    bool all = false;
    {
        std::unique_lock<std::mutex> guard(numbers.lock);
        all = numbers.taken.wait_until(guard, deadline, allTaken);
    }
    bool unknown = false;
    const std::string text = eventsrouted::leftText(shortOf, logged, controllers, unknown);
    if (unknown) all = false;
    if (left != nullptr && size > 0) std::snprintf(left, size_t(size), "%s", text.c_str());
    return all ? 1 : 0;
}

int zaltra_older_events_registered(const char* serverName, uint32_t controllerIndex, long long* from)
{
    if (from == nullptr) return 0;
    const uint32_t serverId = getServerId(serverName);
    if (serverId == static_cast<uint32_t>(LAYER_NOT_FOUND)) return 0;
    OlderEventNumbers& numbers = olderNumbers();
    std::lock_guard<std::mutex> guard(numbers.lock);
    const auto found = numbers.controllers.find(std::make_pair(serverId, controllerIndex));
    if (found == numbers.controllers.end() || found->second.registeredFrom < 0) return 0;
    *from = found->second.registeredFrom;
    return 1;
}

int registerEvtCallback(EventCallback_fn callback, const char* serverName)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "registerEvtCallback");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    const uint32_t serverId = getServerId(serverName);
    return table->registerForEventCallBack(callback, serverId) & 0xFFFF;
}

int unRegisterEventCallBack(uint16_t registrationId)
{
    logMsg(FUNCTION_ENTRY, "%s \n", "unRegisterEventCallBack");
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    return table->unRegisterForEventCallBack(registrationId) & 0xFFFF;
}
}
