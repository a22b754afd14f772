// The Gen8 broker: loads and initialises the one Gen8 command library,
// keeps its controller list for the life of the process, sends Gen8
// packets, registers every Gen8 controller for events and routes the
// library's event calls to the repository's Gen8 event callback.
//
// The library calls vx8AENCallback on its own threads while a renewal of
// the registrations (outside the repository lock) may rewrite the
// registration table. The table has a guard of its own, held only to find
// a match; the event buffers of removed registrations are kept until no
// event call is under way, so a call never reads a buffer that was freed
// beneath it.
//
// Each controller's registration is made on a lane of its own, so that a
// controller held in its library delays no other's. A controller whose
// entry changed keeps its registration until the next one is kept; while
// both live, the library calls with each event once for each, and a batch
// whose events were all passed on already is dropped. What was passed on is
// known by its exact numbers, never by the newest, and by the entry passed
// at each number: an entry is dropped only where the same entry was passed
// on at its number. A controller whose numbers begin again, among those
// passed on or not, and a batch that comes after a later one are
// delivered.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libctlstore/EventsRouted.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/records/Lists.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Lanes.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/ZeroPages.h"

namespace {

using namespace records;
using namespace gen8;

typedef uint32_t (*Gen8LibraryEntry)(void* packet, uint32_t index);

constexpr size_t INIT_PACKET_SIZE = 1536;
constexpr size_t COMMAND_PACKET_SIZE = 1512;
constexpr size_t REGISTRATION_PACKET_SIZE = 1560;
constexpr size_t INIT_LIST_SIZE = 72;
constexpr uint32_t LIB_INIT_FAILED = 0x10000001;
constexpr uint32_t LIB_INIT_FAILED_2 = 0x10000002;
constexpr uint32_t AEN_REGISTRATION_FAILED = 0x10000016;
constexpr uint32_t AEN_INVALID_CALLBACK = 0x10000017;
constexpr uint32_t AEN_MAX_REGISTRATIONS = 0x1000000E;

struct PciEntry {
    uint16_t controllerId;
    unsigned char info[vx8_pci_info::SIZE];
};

struct RegistrationBuffer {
    uint8_t inUse;
    // Reserved for a registration the library is making: its events may
    // arrive before the library's answer names its registration id.
    uint8_t pending;
    uint8_t registrationId;
    uint32_t controllerId;
    // The controller's entry of the kept list the registration was made for.
    unsigned char entry[vx8_ctrl_list::ENTRY_SIZE];
    // Aligned so that the buffer pointers it holds are seen as references.
    alignas(8) unsigned char block[vx8_event_block::SIZE];
};

void* gLibrary;
Gen8LibraryEntry gEntry;
unsigned char* gPtrCtrlList;
size_t gCtrlListLength;
uint8_t gPciCount;
PciEntry gPtrCtrlBdfInfo[VX8_MAX_CONTROLLERS];
// Two places a controller: a renewal keeps a controller's registration
// until its next one is kept, and the controllers renew side by side.
RegistrationBuffer gVx8AenRegBuffInfo[2 * VX8_MAX_REGISTRATIONS];
// Set at registration while the event thread may already be calling it.
std::atomic<Gen8RepositoryEventCallback> gRepositoryCallback{nullptr};
char gStrMacAddr[18];

std::mutex gRegistrationGuard;
// Never destroyed: an event call of the library's thread may wait on it
// while the process exits.
std::condition_variable& gRegistrationSettled = *new std::condition_variable;
// How long an event call waits for the registration it may belong to.
constexpr auto PENDING_REGISTRATION_WAIT = std::chrono::seconds(5);
std::atomic<int> gEventCallsInFlight{0};
// How long a renewal waits for the controllers' registrations; one still
// with its library then goes on, on its lane, and the renewal returns.
constexpr auto RENEWAL_WAIT = std::chrono::seconds(5);

bool laterNumber(uint32_t sequence, uint32_t than) { return int32_t(sequence - than) > 0; }

// What a controller's batches passed on last, under the registration
// guard: each entry's number with a digest of the entry itself (its record,
// arguments and texts). An entry is dropped only when the one passed on at
// its number is the same entry; one that differs is of a controller whose
// numbers have begun again, and what was passed on above it was of the old
// numbers. Enough for the batches of two registrations that both live and
// for a library's catch-up of many batches; the oldest go first.
class PassedSequences {
public:
    static constexpr size_t KEPT = 16 * vx8_event_block::EVENTS;
    enum class Seen { NEVER, SAME, OTHER };
    Seen seen(uint32_t sequence, uint64_t digest) const
    {
        const auto found = m_entries.find(sequence);
        if (found == m_entries.end()) return Seen::NEVER;
        return found->second == digest ? Seen::SAME : Seen::OTHER;
    }
    void add(uint32_t sequence, uint64_t digest)
    {
        const auto placed = m_entries.emplace(sequence, digest);
        if (!placed.second) {
            placed.first->second = digest;
            return;
        }
        m_order.push_back(sequence);
        if (m_order.size() <= KEPT) return;
        m_entries.erase(m_order.front());
        m_order.pop_front();
    }
    // The numbers passed on that lie past `newest`: at a registration made
    // with the controller's newest event, those of a log whose numbers have
    // begun again since, which will be new events'; at an entry that
    // differs from the one passed on at its number, those of the old
    // numbers past it.
    void forgetLaterThan(uint32_t newest)
    {
        const auto later = [newest](uint32_t sequence) { return laterNumber(sequence, newest); };
        for (uint32_t sequence : m_order)
            if (later(sequence)) m_entries.erase(sequence);
        m_order.erase(std::remove_if(m_order.begin(), m_order.end(), later), m_order.end());
    }

private:
    std::deque<uint32_t> m_order;
    std::unordered_map<uint32_t, uint64_t> m_entries;
};

// The numbers of a batch as a log line tells them: runs as "first-last".
std::string numberRuns(const std::vector<uint32_t>& sequences)
{
    std::string runs;
    for (size_t i = 0; i < sequences.size();) {
        size_t last = i;
        while (last + 1 < sequences.size() && sequences[last + 1] == sequences[last] + 1) ++last;
        if (!runs.empty()) runs += ',';
        runs += std::to_string(sequences[i]);
        if (last > i) runs += '-' + std::to_string(sequences[last]);
        i = last + 1;
    }
    return runs;
}

// Never destroyed: a library's thread may still call at exit.
std::map<uint32_t, PassedSequences>& passedSequences()
{
    static auto* passed = new std::map<uint32_t, PassedSequences>;
    return *passed;
}

// The lanes the registrations are made on, one a controller. Never
// destroyed, as the lanes of the events.
utils::Lanes& registrationLanes()
{
    static auto* lanes = new utils::Lanes();
    return *lanes;
}

std::string registrationLane(uint32_t controllerId) { return "gen8 registration " + std::to_string(controllerId); }

// The newest event number of each controller the registrations have handed
// to the repository's callback, or found logged when one was made; under
// gRegistrationGuard. A stop lets go of the clients' callbacks once the
// library has delivered what it logged before.
std::map<uint32_t, uint32_t>& routedNewest()
{
    static auto* routed = new std::map<uint32_t, uint32_t>;
    return *routed;
}
void noteRouted(uint32_t controllerId, uint32_t sequence)
{
    uint32_t& routed = routedNewest()[controllerId];
    routed = std::max(routed, sequence);
}
// Tells a waiting stop that more was routed.
std::condition_variable& routedMore()
{
    static auto* more = new std::condition_variable;
    return *more;
}
// An event buffer handed to the library, with its size. The library writes
// the first records of each event into them, a small part of their size,
// so each is a mapping of its own whose unwritten pages take no memory.
struct EventBuffer {
    void* pointer;
    uint32_t size;
};

void freeEventBuffer(const EventBuffer& buffer) { utils::unmapZeroPages(buffer.pointer, buffer.size); }

void freeEventBuffers(const std::vector<EventBuffer>& buffers)
{
    for (const EventBuffer& buffer : buffers) freeEventBuffer(buffer);
}

// Never destroyed: the buffers it holds stay reachable until they are freed.
std::vector<EventBuffer>& retiredEventBuffers()
{
    static auto* buffers = new std::vector<EventBuffer>;
    return *buffers;
}

void freeBlockBuffers(const unsigned char* block, std::vector<EventBuffer>& into)
{
    for (uint32_t b = 0; b < vx8_event_block::buffers.count; ++b) {
        void* p = reinterpret_cast<void*>(
            static_cast<uintptr_t>(get(block, vx8_event_block::buffers.at(b, vx8_event_block::pointer))));
        const uint32_t size = uint32_t(get(block, vx8_event_block::buffers.at(b, vx8_event_block::size)));
        if (p != nullptr) into.push_back(EventBuffer{p, size});
    }
}

// Frees the retired event buffers when no event call can still hold one.
void releaseRetiredBuffers()
{
    if (gEventCallsInFlight.load() != 0) return;
    freeEventBuffers(retiredEventBuffers());
    retiredEventBuffers().clear();
}

// The kept list is read under the repository lock, shared (a caller may
// already hold it either way): slot 163 grows it, and so may move it, only
// with the lock held alone. Before the lock exists, at start-up, nothing
// else can touch the list.
struct KeptListReading {
    const bool held = acquireRepoReadLock() == 0;
    KeptListReading() = default;
    KeptListReading(const KeptListReading&) = delete;
    KeptListReading& operator=(const KeptListReading&) = delete;
    ~KeptListReading()
    {
        if (held) releaseRepoReadLock();
    }
};

uint16_t listCount() { return gPtrCtrlList ? uint16_t(get(gPtrCtrlList, vx8_ctrl_list::count)) : 0; }

// Entries that lie inside the kept buffer.
uint32_t listedEntries()
{
    if (gPtrCtrlList == nullptr) return 0;
    const uint32_t fit = uint32_t((gCtrlListLength - vx8_ctrl_list::HEADER_SIZE) / vx8_ctrl_list::ENTRY_SIZE);
    const uint32_t count = listCount();
    return count < fit ? count : fit;
}

uint32_t listedControllerId(uint32_t i)
{
    return uint32_t(get(gPtrCtrlList + vx8_ctrl_list::lengthFor(i), vx8_ctrl_list::entry::controllerId));
}

int getVxb8PCIInformation(uint32_t controllerId)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getVxb8PCIInformation");
    if (gPciCount >= VX8_MAX_CONTROLLERS) return 1;
    unsigned char* packet = allocPacket(1, COMMAND_PACKET_SIZE);
    unsigned char* reply = static_cast<unsigned char*>(std::calloc(1, vx8_pci_info::SIZE));
    if (packet == nullptr || reply == nullptr) {
        std::free(packet);
        std::free(reply);
        return LAYER_NO_MEMORY;
    }
    PciEntry& entry = gPtrCtrlBdfInfo[gPciCount];
    entry.controllerId = uint16_t(controllerId);
    setHeader(packet, controllerId, 1, CMD_PCI_INFORMATION, 1);
    setDescriptor(packet, 0, vx8_pci_info::SIZE, 2, reply);
    const int status = processLibCommandCall8(packet, 0);
    int result = 0;
    if (status != 0) {
        std::memset(entry.info, 0, sizeof entry.info);
        put(entry.info, vx8_pci_info::busWord, 0xFFFFFFFFu);
        put(entry.info, vx8_pci_info::deviceWord, 0xFFFF);
        result = 1;
    } else {
        std::memcpy(entry.info, reply, sizeof entry.info);
    }
    ++gPciCount;
    std::free(reply);
    std::free(packet);
    return result;
}

void logInitFailure(uint32_t status)
{
    if (status == LIB_INIT_FAILED || status == LIB_INIT_FAILED_2)
        logMsg(ERROR, " InitializeLibrary failed: nRetVal = 0x%X \n", status);
}

int InitializeTarkonLibrary()
{
    unsigned char* packet = allocPacket(2, INIT_PACKET_SIZE);
    unsigned char* list = static_cast<unsigned char*>(std::calloc(1, INIT_LIST_SIZE));
    unsigned char first[vx8_init_reply::FIRST_SIZE] = {};
    if (packet == nullptr || list == nullptr) {
        std::free(packet);
        std::free(list);
        return LAYER_NO_MEMORY;
    }
    setHeader(packet, 0, 2, CMD_INITIALISE, 0);
    put(packet, vx8_packet::parameter, 1);
    setDescriptor(packet, 0, sizeof first, 2, first);
    setDescriptor(packet, 1, vx8_init_reply::SIZE, 2, list);
    uint32_t status = uint32_t(processLibCommandCall8(packet, 0));
    if (status != 0) {
        logInitFailure(status);
        std::free(packet);
        std::free(list);
        return int(status);
    }
    const uint16_t count = uint16_t(get(list, vx8_init_reply::count));
    if (count == 0) {
        std::free(packet);
        std::free(list);
        return LAYER_NO_CONTROLLER;
    }
    // At most the controllers the cache has places for.
    const uint16_t kept = count < VX8_MAX_CONTROLLERS ? count : VX8_MAX_CONTROLLERS;
    const size_t length = vx8_ctrl_list::lengthFor(kept);
    if (length > INIT_LIST_SIZE) {
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(list, length));
        if (grown == nullptr) {
            std::free(packet);
            std::free(list);
            return LAYER_NO_MEMORY;
        }
        list = grown;
    }
    std::memset(list, 0, length);
    std::memset(packet, 0, INIT_PACKET_SIZE);
    setHeader(packet, 0, 1, CMD_CONTROLLER_LIST, 0);
    setDescriptor(packet, 0, uint32_t(length), 2, list);
    status = uint32_t(processLibCommandCall8(packet, 0));
    if (status != 0) {
        logInitFailure(status);
        std::free(packet);
        std::free(list);
        return int(status);
    }
    gPtrCtrlList = list;
    gCtrlListLength = length;
    const uint16_t step = uint16_t(get(list, vx8_ctrl_list::entrySize));
    const uint32_t entries = listedEntries();
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t offset = vx8_ctrl_list::HEADER_SIZE + size_t(step ? step : vx8_ctrl_list::ENTRY_SIZE) * i;
        if (offset + vx8_ctrl_list::ENTRY_SIZE > gCtrlListLength) break;
        getVxb8PCIInformation(uint32_t(get(list + offset, vx8_ctrl_list::entry::controllerId)));
    }
    std::free(packet);
    return 0;
}

void logRegistrationStatus(uint32_t status, const char* which)
{
    if (status == AEN_REGISTRATION_FAILED)
        logMsg(ERROR, " AEN Registration failed: %s = 0x%X \n", which, status);
    else if (status == AEN_INVALID_CALLBACK)
        logMsg(ERROR, " AEN Registration invalid Callback function; %s = 0x%X \n", which, status);
    else if (status == AEN_MAX_REGISTRATIONS)
        logMsg(ERROR, " AEN Registration Max Limit Reached: %s = 0x%X \n", which, status);
}

int getEventSeqNumberForAenReg(uint32_t controllerId, uint32_t* newest)
{
    unsigned char* packet = allocPacket(1, COMMAND_PACKET_SIZE);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    unsigned char reply[vx8_event_seq::SIZE] = {};
    setHeader(packet, controllerId, 1, CMD_EVENT_SEQUENCE, 3);
    setDescriptor(packet, 0, sizeof reply, 2, reply);
    const uint32_t status = uint32_t(processLibCommandCall8(packet, 0));
    std::free(packet);
    if (status == 0) {
        logMsg(DEBUG, " Got the sequence number \n");
        *newest = uint32_t(get(reply, vx8_event_seq::newest));
    } else {
        logRegistrationStatus(status, "nRetValue");
    }
    return int(status);
}

// A listed controller: its id, and its entry of the kept list as the
// registration that was made for it saw it.
struct ListedController {
    uint32_t id;
    unsigned char entry[vx8_ctrl_list::ENTRY_SIZE];
};

// Registers the controller for its events; 0 once the registration is
// kept, so that its events are routed.
int vxb8RegisterForAen(uint32_t k, const ListedController& controller)
{
    const uint32_t controllerId = controller.id;
    const std::unique_ptr<unsigned char, void (*)(void*)> packet(allocPacket(3, REGISTRATION_PACKET_SIZE), &std::free);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    unsigned char block[vx8_event_block::SIZE] = {};
    bool allocated = true;
    for (uint32_t b = 0; b < vx8_event_block::buffers.count; ++b) {
        const uint32_t size = vx8_event_block::bufferSize(b, k);
        void* buffer = utils::mapZeroPages(size);
        if (buffer == nullptr) allocated = false;
        put(block, vx8_event_block::buffers.at(b, vx8_event_block::pointer), reinterpret_cast<uintptr_t>(buffer));
        put(block, vx8_event_block::buffers.at(b, vx8_event_block::size), size);
    }
    std::vector<EventBuffer> buffers;
    freeBlockBuffers(block, buffers);
    if (!allocated) {
        freeEventBuffers(buffers);
        return LAYER_NO_MEMORY;
    }
    uint32_t newest = 0;
    const int sequence = getEventSeqNumberForAenReg(controllerId, &newest);
    if (sequence != 0) {
        freeEventBuffers(buffers);
        return sequence;
    }
    // The place is reserved before the library may call with the block. A
    // registration with no place to be kept could route none of its
    // events, and the library could write into its buffers for ever: none
    // is made.
    RegistrationBuffer* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        for (RegistrationBuffer& entry : gVx8AenRegBuffInfo) {
            if (kept != nullptr || entry.inUse || entry.pending) continue;
            kept = &entry;
        }
        if (kept != nullptr) {
            kept->pending = 1;
            kept->controllerId = controllerId;
            // What an event call that finds no registration of its own
            // while this one is made reads its numbers from.
            std::memcpy(kept->block, block, sizeof kept->block);
            // A controller whose log is behind what was passed on of it has
            // begun its numbers again (another controller in its place, a
            // log started anew).
            const auto passed = passedSequences().find(controllerId);
            if (passed != passedSequences().end()) passed->second.forgetLaterThan(newest);
        }
    }
    if (kept == nullptr) {
        logMsg(ERROR, " AEN Registration: no place is left for controller id=%d \n", controllerId);
        freeEventBuffers(buffers);
        return LAYER_NO_MEMORY;
    }
    unsigned char request[vx8_event_registration::REQUEST_SIZE] = {};
    unsigned char reply[vx8_registration_reply::SIZE] = {};
    put(request, vx8_event_registration::requestKind, 1);
    put(request, vx8_event_registration::requestSize, vx8_event_registration::REQUEST_SIZE);
    put(request, vx8_event_registration::callback, reinterpret_cast<uintptr_t>(&vx8AENCallback));
    put(request, vx8_event_registration::controllerId, controllerId);
    put(request, vx8_event_registration::firstSequence, newest - 1);
    put(request, vx8_event_registration::classMask, 0xFFFF);
    setHeader(packet.get(), controllerId, 3, CMD_REGISTER_EVENTS, 0);
    put(packet.get(), vx8_packet::parameter, 2);
    setDescriptor(packet.get(), 0, sizeof reply, 2, reply);
    setDescriptor(packet.get(), 1, sizeof request, 1, request);
    setDescriptor(packet.get(), 2, sizeof block, 2, block);
    // The block as it was built is what is kept: the library may write
    // into the one it is sent, and what is unmapped later must be what
    // was mapped here.
    unsigned char built[vx8_event_block::SIZE];
    std::memcpy(built, block, sizeof built);
    const uint32_t status = uint32_t(processLibCommandCall8(packet.get(), 0));
    const uint8_t registrationId = uint8_t(get(reply, vx8_registration_reply::registrationId));
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        kept->pending = 0;
        if (status == 0) {
            kept->registrationId = registrationId;
            noteRouted(controllerId, newest);
            std::memcpy(kept->block, built, sizeof built);
            std::memcpy(kept->entry, controller.entry, sizeof kept->entry);
            kept->inUse = 1;
        }
    }
    gRegistrationSettled.notify_all();
    if (status != 0) {
        logRegistrationStatus(status, "nRetVal");
        freeEventBuffers(buffers);
        return int(status);
    }
    logMsg(DEBUG, "Zaltra AEN Registration id=%d is successful for controller id=%d registration id=%d reg_id=%d\n",
           registrationId, controllerId, registrationId, registrationId);
    return 0;
}

// Lets the registration in that place go, library and buffers.
void removeRegistration(RegistrationBuffer& place)
{
    uint8_t registrationId;
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        if (!place.inUse) return;
        registrationId = place.registrationId;
    }
    unsigned char* packet = allocPacket(0, COMMAND_PACKET_SIZE);
    int status = LAYER_NO_MEMORY;
    if (packet != nullptr) {
        setHeader(packet, 0, 0, CMD_REMOVE_EVENTS, 0);
        put(packet, vx8_packet::parameter, registrationId);
        status = processLibCommandCall8(packet, 0);
        std::free(packet);
    }
    logMsg(DEBUG, "  unregid[%d] retValue=0%x\n", registrationId, status);
    std::lock_guard<std::mutex> guard(gRegistrationGuard);
    freeBlockBuffers(place.block, retiredEventBuffers());
    std::memset(&place, 0, sizeof place);
}

// Lets every registration of the controller go: it is no longer listed.
void removeRegistrationsOf(uint32_t controllerId)
{
    std::vector<RegistrationBuffer*> places;
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        for (RegistrationBuffer& place : gVx8AenRegBuffInfo)
            if (place.inUse && place.controllerId == controllerId) places.push_back(&place);
        passedSequences().erase(controllerId);
    }
    for (RegistrationBuffer* place : places) removeRegistration(*place);
}

// A controller whose registration was made for its entry as it is now
// keeps it; one that is new, or whose entry changed, is registered anew,
// and only once the new registration is kept does the old one go, so that
// the controller is never without its events.
void renewRegistration(const ListedController& controller)
{
    std::vector<RegistrationBuffer*> older;
    bool current = false;
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        for (RegistrationBuffer& place : gVx8AenRegBuffInfo) {
            if (!place.inUse || place.controllerId != controller.id) continue;
            older.push_back(&place);
            current = current || std::memcmp(place.entry, controller.entry, sizeof place.entry) == 0;
        }
    }
    if (current || vxb8RegisterForAen(vx8_event_block::EVENTS, controller) != 0) return;
    for (RegistrationBuffer* place : older) removeRegistration(*place);
}

// The pieces of one renewal still to run on their lanes.
struct RenewalPieces {
    std::mutex lock;
    std::condition_variable ended;
    size_t left = 0;
    void end()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            --left;
        }
        ended.notify_all();
    }
};

// Renews the registrations for the controllers the kept list covers, each
// on its controller's lane, after what an earlier renewal left there:
// registrations of the controllers the list no longer holds go (one still
// being made, once it is), the others are renewed. Waits for them at most
// RENEWAL_WAIT.
int gen8AenRegistration()
{
    std::vector<ListedController> listed;
    {
        // The entries are copied under the lock; the library calls that
        // register them come after it.
        const KeptListReading reading;
        if (gPtrCtrlList == nullptr) return LAYER_MISSING_ARGUMENT;
        uint32_t n = uint32_t(get(gPtrCtrlList, vx8_ctrl_list::countCovered));
        const uint32_t entries = listedEntries();
        if (n > entries) n = entries;
        if (n > VX8_MAX_CONTROLLERS) n = VX8_MAX_CONTROLLERS;
        for (uint32_t i = 0; i < n; ++i) {
            ListedController controller{listedControllerId(i), {}};
            std::memcpy(controller.entry, gPtrCtrlList + vx8_ctrl_list::lengthFor(i), sizeof controller.entry);
            listed.push_back(controller);
        }
    }
    const auto isListed = [&](uint32_t id) {
        for (const ListedController& controller : listed)
            if (controller.id == id) return true;
        return false;
    };
    std::vector<uint32_t> gone;
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        for (const RegistrationBuffer& place : gVx8AenRegBuffInfo)
            if ((place.inUse || place.pending) && !isListed(place.controllerId) &&
                std::find(gone.begin(), gone.end(), place.controllerId) == gone.end())
                gone.push_back(place.controllerId);
    }
    const auto pieces = std::make_shared<RenewalPieces>();
    pieces->left = gone.size() + listed.size();
    const auto hand = [&](uint32_t controllerId, std::function<void()> work) {
        const std::function<void()> piece = [pieces, work] {
            work();
            {
                std::lock_guard<std::mutex> guard(gRegistrationGuard);
                releaseRetiredBuffers();
            }
            pieces->end();
        };
        if (!registrationLanes().hand(registrationLane(controllerId), piece)) piece();
    };
    for (uint32_t controllerId : gone) hand(controllerId, [controllerId] { removeRegistrationsOf(controllerId); });
    for (const ListedController& controller : listed)
        hand(controller.id, [controller] { renewRegistration(controller); });
    std::unique_lock<std::mutex> guard(pieces->lock);
    if (!pieces->ended.wait_for(guard, RENEWAL_WAIT, [&] { return pieces->left == 0; }))
        logMsg(DEBUG, " AEN Registration: %d controller(s) still registering \n", int(pieces->left));
    return 0;
}

// The numbers of the entries of a batch that were passed on already.
std::vector<uint32_t> numbersLeftOut(const std::vector<uint32_t>& sequences, const std::vector<bool>& fresh)
{
    std::vector<uint32_t> left;
    for (size_t i = 0; i < sequences.size(); ++i)
        if (!fresh[i]) left.push_back(sequences[i]);
    return left;
}

// FNV-1a, 64 bits: enough to tell two entries at one number apart.
uint64_t digestOf(uint64_t digest, const unsigned char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ULL;
    return digest;
}
constexpr uint64_t DIGEST_START = 0xcbf29ce484222325ULL;

// The length of the entry at `at` of a block buffer of `size` bytes, as
// the library lays each buffer out; 0 when the entry does not lie whole
// inside the buffer.
size_t entryLength(uint32_t buffer, const unsigned char* area, size_t size, size_t at)
{
    namespace block = vx8_event_block;
    if (buffer == block::EVENT_BUFFER) {
        const size_t length = size_t(get(area, vx8_array_header::elementSize));
        return length >= vx8_event_record::sequence.end() && length <= size - at ? length : 0;
    }
    const size_t length = block::entryLength(buffer, area, size, at);
    // An argument record shorter than its own header is no record.
    return buffer == block::ARGUMENT_BUFFER && length < vx8_argument_record::DATA ? 0 : length;
}

// The entries of a batch the library wrote into an event block, as far as
// its event buffer holds them: each entry's number, and a digest of its
// record and of its entry in each other buffer, as far as those lie whole
// inside theirs.
struct BatchEntries {
    std::vector<uint32_t> sequences;
    std::vector<uint64_t> digests;
};
BatchEntries batchEntries(const unsigned char* from, const _VX8_AEN_CALLBACK_DETAIL& detail)
{
    namespace block = vx8_event_block;
    BatchEntries batch;
    const unsigned char* areas[block::buffers.count];
    size_t sizes[block::buffers.count], at[block::buffers.count];
    for (uint32_t b = 0; b < block::buffers.count; ++b) {
        areas[b] = reinterpret_cast<const unsigned char*>(
            static_cast<uintptr_t>(get(from, block::buffers.at(b, block::pointer))));
        sizes[b] = size_t(get(from, block::buffers.at(b, block::size)));
        at[b] = vx8_array_header::SIZE;
        if (sizes[b] < vx8_array_header::SIZE) areas[b] = nullptr;
    }
    const unsigned char* events = areas[block::EVENT_BUFFER];
    if (events == nullptr) return batch;
    const size_t step = size_t(get(events, vx8_array_header::elementSize));
    if (step < vx8_event_record::sequence.end()) return batch;
    const size_t room = sizes[block::EVENT_BUFFER];
    const uint32_t count = uint32_t(detail.countWord & 0xFFFF);
    for (uint32_t i = 0; i < count && at[0] + vx8_event_record::sequence.end() <= room; ++i, at[0] += step) {
        batch.sequences.push_back(uint32_t(get(events + at[0], vx8_event_record::sequence)));
        uint64_t digest = digestOf(DIGEST_START, events + at[0], std::min(step, room - at[0]));
        for (uint32_t b = block::ARGUMENT_BUFFER; b < block::buffers.count; ++b) {
            const size_t length = areas[b] == nullptr ? 0 : entryLength(b, areas[b], sizes[b], at[b]);
            // What follows an entry that does not lie whole is not read.
            if (length == 0) areas[b] = nullptr;
            digest = digestOf(digest, areas[b] == nullptr ? nullptr : areas[b] + at[b], length);
            at[b] += length;
        }
        batch.digests.push_back(digest);
    }
    return batch;
}

// Under the registration guard, for a batch of a registration in use:
// which of its entries (by their place in the batch, as far as
// batchEntries reads them) were not passed on already, by this
// registration or another: a successor made from `newest - 1` may get, in
// one batch, events its predecessor passed on and events that are new, and
// a library's catch-up hands such again. An entry that differs from the one
// passed on at its number is new: the controller numbers again from there.
// Every entry passed on is noted; `beganAgain` gets the number of the first
// that differed, if one did.
std::vector<bool> entriesNotPassedOn(const RegistrationBuffer& place, const BatchEntries& batch,
                                     std::optional<uint32_t>& beganAgain)
{
    PassedSequences& passed = passedSequences()[place.controllerId];
    std::vector<bool> fresh(batch.sequences.size(), true);
    for (size_t i = 0; i < batch.sequences.size(); ++i) {
        const uint32_t sequence = batch.sequences[i];
        const PassedSequences::Seen seen = passed.seen(sequence, batch.digests[i]);
        fresh[i] = seen != PassedSequences::Seen::SAME;
        if (seen == PassedSequences::Seen::OTHER) {
            passed.forgetLaterThan(sequence);
            if (!beganAgain) beganAgain = sequence;
        }
        if (fresh[i]) passed.add(sequence, batch.digests[i]);
    }
    return fresh;
}

// A batch with only some of its entries, in buffers of its own laid out as
// the library lays out a batch: each buffer's header, then the kept
// entries in their order. Not made when an entry of the batch does not
// lie whole in each buffer: that batch is handed on as it came.
class PartOfBatch {
public:
    PartOfBatch(const unsigned char* from, uint32_t count, const std::vector<bool>& keep)
    {
        namespace block = vx8_event_block;
        std::memcpy(m_params.bytes, from, sizeof m_params.bytes);
        for (uint32_t n = 0; n < count; ++n) m_count += n >= keep.size() || keep[n];
        for (uint32_t b = 0; b < block::buffers.count; ++b) {
            const auto* area = reinterpret_cast<const unsigned char*>(
                static_cast<uintptr_t>(get(from, block::buffers.at(b, block::pointer))));
            const size_t size = size_t(get(from, block::buffers.at(b, block::size)));
            if (area == nullptr || size < vx8_array_header::SIZE) return;
            std::vector<unsigned char>& kept = m_buffers[b];
            kept.assign(area, area + vx8_array_header::SIZE);
            size_t at = vx8_array_header::SIZE;
            for (uint32_t n = 0; n < count; ++n) {
                const size_t length = entryLength(b, area, size, at);
                if (length == 0) return;
                if (n >= keep.size() || keep[n]) kept.insert(kept.end(), area + at, area + at + length);
                at += length;
            }
            if (b == block::EVENT_BUFFER) {
                put(kept.data(), vx8_array_header::count, m_count);
                put(kept.data(), vx8_array_header::countCopy, m_count);
            }
            put(m_params.bytes, block::buffers.at(b, block::pointer), reinterpret_cast<uintptr_t>(kept.data()));
            put(m_params.bytes, block::buffers.at(b, block::size), uint32_t(kept.size()));
        }
        m_made = true;
    }
    PartOfBatch(const PartOfBatch&) = delete;
    PartOfBatch& operator=(const PartOfBatch&) = delete;

    bool made() const { return m_made; }
    uint32_t count() const { return m_count; }
    const _VX8_CB_PARAMS& params() const { return m_params; }

private:
    _VX8_CB_PARAMS m_params;
    std::vector<unsigned char> m_buffers[4];
    uint32_t m_count = 0;
    bool m_made = false;
};

}  // namespace

extern "C" {

unsigned char* gen8KeptControllerList(size_t* length)
{
    if (length != nullptr) *length = gCtrlListLength;
    return gPtrCtrlList;
}

int growGen8KeptControllerList(size_t length)
{
    if (gPtrCtrlList == nullptr || length <= gCtrlListLength) return 0;
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(gPtrCtrlList, length));
    if (grown == nullptr) return LAYER_NO_MEMORY;
    std::memset(grown + gCtrlListLength, 0, length - gCtrlListLength);
    gPtrCtrlList = grown;
    gCtrlListLength = length;
    return 0;
}

const unsigned char* gen8PciInformation(uint16_t controllerId)
{
    for (uint8_t i = 0; i < gPciCount; ++i)
        if (gPtrCtrlBdfInfo[i].controllerId == controllerId) return gPtrCtrlBdfInfo[i].info;
    return nullptr;
}

int gen8RegistrationCount(void)
{
    std::lock_guard<std::mutex> guard(gRegistrationGuard);
    int n = 0;
    for (const RegistrationBuffer& entry : gVx8AenRegBuffInfo) n += entry.inUse;
    return n;
}

int processLibCommandCall8(void* packet, uint32_t index)
{
    if (gEntry == nullptr) return LAYER_NO_ENTRY;
    // As the older broker counts its commands.
    utils::AnswerInputs::liveRead();
    uint32_t status;
    {
        // As the older broker's sends: no answer slot is held meanwhile.
        const utils::OutsideWait waiting;
        status = gEntry(packet, index);
    }
    utils::AnswerInputs::liveRead();
    if (status != 0) logMsg(ERROR, " ProcessLibCommandFuncVX8 nRetVal = 0x%X \n", status);
    return int(status);
}

int startupVX8Library(void)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startupVX8Library");
    if (gLibrary == nullptr) gLibrary = dlopen("libvorlex8.so", RTLD_LAZY);
    if (gLibrary == nullptr) {
        logMsg(ERROR, " [%s] Failed to load library for Tarkon Controller. \n", "startupVX8Library");
        logMsg(ERROR, " [%s] No library could be loaded. \n", "startupVX8Library");
        return LAYER_NO_LIBRARY;
    }
    logMsg(DEBUG, " [%s] Library loaded for Tarkon Controller. \n", "startupVX8Library");
    gEntry = reinterpret_cast<Gen8LibraryEntry>(dlsym(gLibrary, "ProcessLibCommand8"));
    if (gEntry == nullptr) return LAYER_NO_ENTRY;
    return InitializeTarkonLibrary();
}

BrokerFunction getGen8VXBrokerHandle(BrokerRecord* record)
{
    if (record != nullptr) record->brokerType = GEN8_BROKER_TYPE;
    // The library is started once per process; a failed start is not retried.
    static const int startup = startupVX8Library();
    return startup == 0 ? &getGen8VXBrokerProcessLibCommand : nullptr;
}

int getControlerListFromGen8VXB(VXB_CTRL_INDEX_TABLE* table)
{
    const KeptListReading reading;
    if (gPtrCtrlList == nullptr || table == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint32_t entries = listedEntries();
    table->count = uint8_t(entries);
    for (uint32_t i = 0; i < entries && i < VXB_MAX_CONTROLLERS; ++i) {
        const uint32_t id = listedControllerId(i);
        table->entries[i].controllerIndex = uint16_t(i);
        table->entries[i].libType = uint8_t(id >> 24);
        table->entries[i].libControllerId = id;
    }
    return 0;
}

int isValidGen8ControllerIndex(uint16_t value)
{
    const KeptListReading reading;
    if (gPtrCtrlList == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint32_t entries = listedEntries();
    for (uint32_t i = 0; i < entries; ++i)
        if (listedControllerId(i) == value) return 1;
    return 0;
}

int getGen8VXBrokerProcessLibCommand(void* data, uint32_t, const char*, uint32_t operation)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8VXBrokerProcessLibCommand");
    switch (operation) {
    case BROKER_CONTROLLER_LIST:
        getControlerListFromGen8VXB(static_cast<VXB_CTRL_INDEX_TABLE*>(data));
        return 0;
    case BROKER_VALID_INDEX: {
        if (data == nullptr) return 0;
        uint16_t value;
        std::memcpy(&value, data, sizeof value);
        return isValidGen8ControllerIndex(value);
    }
    default:
        return 0;
    }
}

int vx8EventRegistrationForAEN(Gen8RepositoryEventCallback callback)
{
    buildGen8EventTable();
    gRepositoryCallback = callback;
    return gen8AenRegistration() == LAYER_MISSING_ARGUMENT ? LAYER_MISSING_ARGUMENT : 0;
}

int vx8AENCallback(struct _VX8_AEN_CALLBACK_DETAIL detail)
{
    static std::once_flag addressOnce;
    std::call_once(addressOnce, [] { vxbGetMACAddress(gStrMacAddr); });
    _VX8_CB_PARAMS params;
    bool matched = false;
    // The batch without the entries passed on already, when some were.
    std::optional<PartOfBatch> part;
    uint32_t batchNewest = 0;
    {
        std::unique_lock<std::mutex> guard(gRegistrationGuard);
        RegistrationBuffer* place = nullptr;
        const auto match = [&] {
            for (RegistrationBuffer& entry : gVx8AenRegBuffInfo)
                if (entry.inUse && entry.controllerId == detail.controllerId &&
                    entry.registrationId == detail.registrationId) {
                    std::memcpy(params.bytes, entry.block, sizeof params.bytes);
                    place = &entry;
                    return true;
                }
            return false;
        };
        // An event of a registration the library has made but not yet
        // answered: it is kept, once the answer has named its id. One of a
        // registration in use waits for nothing, also while the
        // controller's next registration is being made.
        const auto pendingPlace = [&]() -> const RegistrationBuffer* {
            for (const RegistrationBuffer& entry : gVx8AenRegBuffInfo)
                if (entry.pending && entry.controllerId == detail.controllerId) return &entry;
            return nullptr;
        };
        gRegistrationSettled.wait_for(guard, PENDING_REGISTRATION_WAIT,
                                      [&] { return (matched = match()) || pendingPlace() == nullptr; });
        std::vector<bool> fresh;
        BatchEntries batch;
        if (matched) {
            batch = batchEntries(place->block, detail);
            std::optional<uint32_t> beganAgain;
            fresh = entriesNotPassedOn(*place, batch, beganAgain);
            for (uint32_t sequence : batch.sequences) batchNewest = std::max(batchNewest, sequence);
            if (beganAgain)
                logMsg(INFO, "vx8ACB: the event numbers of controller id=%d began again at %u: what was passed on "
                             "past it is forgotten...AenRegId=%d \n",
                       detail.controllerId, *beganAgain, detail.registrationId);
        }
        const size_t passing = size_t(std::count(fresh.begin(), fresh.end(), true));
        if (matched && !fresh.empty() && passing == 0) {
            matched = false;
            noteRouted(detail.controllerId, batchNewest);
            logMsg(INFO, "vx8ACB: a batch of events passed on already dropped...AenCtrlId=%d AenRegId=%d numbers=%s \n",
                   detail.controllerId, detail.registrationId, numberRuns(batch.sequences).c_str());
        } else if (matched) {
            if (passing < fresh.size()) {
                // Only the entries no other registration passed on go on,
                // copied while the registration's buffers still hold them.
                part.emplace(params.bytes, uint32_t(detail.countWord & 0xFFFF), fresh);
                if (part->made()) {
                    params = part->params();
                    detail.countWord = (detail.countWord & ~uint64_t(0xFFFF)) | part->count();
                    logMsg(INFO, "vx8ACB: %d event(s) passed on already left out...AenCtrlId=%d AenRegId=%d numbers=%s \n",
                           int(fresh.size() - passing), detail.controllerId, detail.registrationId,
                           numberRuns(numbersLeftOut(batch.sequences, fresh)).c_str());
                }
            }
            ++gEventCallsInFlight;
        } else if (const RegistrationBuffer* making = pendingPlace()) {
            // The registration being made did not name its id in time: its
            // events are lost, which is no duplicate's drop.
            logMsg(WARNING, "vx8ACB: a batch of %d event(s) of controller id=%d is dropped: its registration "
                            "(id=%d) was not kept in time...numbers=%s \n",
                   int(detail.countWord & 0xFFFF), detail.controllerId, detail.registrationId,
                   numberRuns(batchEntries(making->block, detail).sequences).c_str());
        } else {
            logMsg(DEBUG, "vx8ACB: no registration matched...AenCtrlId=%d AenRegId=%d \n", detail.controllerId,
                   detail.registrationId);
        }
    }
    if (matched) {
        const Gen8RepositoryEventCallback callback = gRepositoryCallback.load();
        if (callback != nullptr) callback(gStrMacAddr, detail, params);
        {
            std::lock_guard<std::mutex> guard(gRegistrationGuard);
            noteRouted(detail.controllerId, batchNewest);
        }
        routedMore().notify_all();
        --gEventCallsInFlight;
    }
    return 0;
}

// The controllers' newest event numbers are asked on their registration
// lanes, where a held controller holds up no other; a controller that has
// not answered within `answerMs` (it cannot deliver either) is not waited
// for, and left as unknown.
int zaltra_gen8_events_routed(int answerMs, int timeoutMs, char* left, int size)
{
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = now + std::chrono::milliseconds(std::max(0, timeoutMs));
    const auto answered = std::min(deadline, now + std::chrono::milliseconds(std::max(0, answerMs)));
    if (left != nullptr && size > 0) left[0] = '\0';
    std::vector<uint32_t> controllers;
    {
        std::lock_guard<std::mutex> guard(gRegistrationGuard);
        for (const RegistrationBuffer& place : gVx8AenRegBuffInfo)
            if (place.inUse && std::find(controllers.begin(), controllers.end(), place.controllerId) == controllers.end())
                controllers.push_back(place.controllerId);
    }
    const std::map<uint32_t, uint32_t> logged = eventsrouted::askNewest(
        controllers, [](uint32_t controllerId, uint32_t* newest) { return getEventSeqNumberForAenReg(controllerId, newest); },
        [](uint32_t controllerId, std::function<void()> ask) {
            if (!registrationLanes().hand(registrationLane(controllerId), ask)) ask();
        },
        answered);
    // What each controller has routed short of what it logged.
    const auto short_ = [&](std::map<uint32_t, uint32_t>& routed) {
        routed.clear();
        for (const auto& entry : logged) {
            const auto found = routedNewest().find(entry.first);
            const uint32_t done = found == routedNewest().end() ? 0 : found->second;
            if (done < entry.second) routed[entry.first] = done;
        }
        return routed.empty();
    };
    std::map<uint32_t, uint32_t> routed;
    bool all = false;
    {
        std::unique_lock<std::mutex> guard(gRegistrationGuard);
        all = routedMore().wait_until(guard, deadline, [&] { return short_(routed); });
    }
    const std::map<uint32_t, long long> shortOf(routed.begin(), routed.end());
    bool unknown = false;
    const std::string text = eventsrouted::leftText(shortOf, logged, controllers, unknown);
    if (unknown) all = false;
    if (left != nullptr && size > 0) std::snprintf(left, size_t(size), "%s", text.c_str());
    return all ? 1 : 0;
}

int vxb8IsOSDrive(uint16_t deviceId, uint32_t controllerId, uint8_t* isOs)
{
    unsigned char* packet = allocPacket(2, INIT_PACKET_SIZE);
    unsigned char* request = static_cast<unsigned char*>(std::calloc(1, vx8_boot_devices::REQUEST_SIZE));
    unsigned char* reply = static_cast<unsigned char*>(std::calloc(1, vx8_boot_devices::REPLY_SIZE));
    if (packet == nullptr || request == nullptr || reply == nullptr) {
        std::free(packet);
        std::free(request);
        std::free(reply);
        return LAYER_NO_MEMORY;
    }
    put(request, vx8_boot_devices::requestKind, 1);
    put(request, vx8_boot_devices::requestSize, vx8_boot_devices::REQUEST_SIZE);
    put(request, vx8_boot_devices::deviceId, deviceId);
    auto send = [&](uint32_t replyLength) {
        std::memset(packet, 0, INIT_PACKET_SIZE);
        setHeader(packet, controllerId, 2, CMD_BOOT_DEVICES, 1);
        put(packet, vx8_packet::parameter, 1);
        setDescriptor(packet, 0, vx8_boot_devices::REQUEST_SIZE, 1, request);
        setDescriptor(packet, 1, replyLength, 2, reply);
        // The host's boot devices change only with the controller's
        // configuration, whose events and writes drop what was kept, so the
        // answer is kept for the next descriptor that asks.
        return getRepoHandle() != nullptr ? getVX8KeptCmd(packet, 0, nullptr) : processLibCommandCall8(packet, 0);
    };
    uint32_t replyLength = vx8_boot_devices::REPLY_SIZE;
    int status = send(replyLength);
    logMsg(status == 0 ? DEBUG : ERROR, " vxb8IsOSDrive: nRetVal = 0x%X \n", status);
    if (status == 0) {
        const uint32_t count = uint32_t(get(reply, vx8_boot_devices::count));
        const uint32_t step = uint32_t(get(reply, vx8_boot_devices::entrySize));
        logMsg(DEBUG, " vxb8IsOSDrive: numOSDevices = 0x%X \n", count);
        const uint32_t need = count * step + 8;
        if (need > replyLength) {
            unsigned char* grown = static_cast<unsigned char*>(std::calloc(1, need));
            if (grown == nullptr) {
                std::free(packet);
                std::free(request);
                std::free(reply);
                return LAYER_NO_MEMORY;
            }
            std::free(reply);
            reply = grown;
            replyLength = need;
            status = send(replyLength);
            logMsg(status == 0 ? DEBUG : ERROR, " vxb8IsOSDrive2: nRetVal = 0x%X \n", status);
        }
        if (libraryStatus(packet) == 0 && status == 0) {
            // Only the entries that lie whole inside the reply are read.
            const ListView devices(reply, replyLength, lists::GEN8_ARRAY, reach({vx8_boot_devices::entryKind}));
            logMsg(DEBUG, " bootDeviceCount: nRetVal = 0x%X \n", devices.claimed());
            for (uint32_t i = 0; i < devices.size(); ++i) {
                const uint8_t kind = uint8_t(get(devices[i], vx8_boot_devices::entryKind));
                if ((kind == 1 || kind == 15) && isOs != nullptr) *isOs = 1;
            }
        }
    }
    std::free(packet);
    std::free(request);
    std::free(reply);
    return status;
}
}
