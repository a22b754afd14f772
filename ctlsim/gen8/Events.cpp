// Event registration and delivery of the simulated Gen8 library. A
// registration keeps the caller's event block; each event the model raises
// on its controller is written into the block's buffers and announced
// through the caller's callback, by value, from the simulator's event
// thread. Removing a registration waits only for a buffer write under way,
// never for a callback, so the caller may remove registrations while it
// holds a lock its callback takes.
//
// The model's changes raise the older generation's event codes; on a Gen8
// controller they are logged and delivered as the Gen8 events that stand
// for them, with the object's id as the event's argument (a drive's
// persistent id, a logical drive's target id), and
// with the text the controller gives them in the block's description and
// print-string buffers.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ctlsim/Changes.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Objects.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;

namespace {

constexpr std::uint8_t MAX_REGISTRATION_ID = 255;  // the layer reads the id as one byte
constexpr std::uint32_t AEN_REGISTRATION_FAILED = 0x10000016;
constexpr std::uint32_t AEN_INVALID_CALLBACK = 0x10000017;
constexpr std::uint32_t AEN_MAX_REGISTRATIONS = 0x1000000E;

using Gen8Callback = int (*)(_VX8_AEN_CALLBACK_DETAIL);

struct Registration {
    std::uint8_t id;
    std::uint32_t controllerId;
    Gen8Callback callback;
    unsigned char* buffers[4];
    std::uint32_t sizes[4];
    bool active = true;
};

// Guards the buffers' writes and the active flags; never held across a
// callback. Never destroyed, as the registrations: the event thread may
// still deliver while the process exits.
std::mutex& gBufferWrite = *new std::mutex;
std::vector<std::shared_ptr<Registration>>& gRegistrations = *new std::vector<std::shared_ptr<Registration>>;
std::uint8_t gNextId = 1;

// Older codes the model's changes raise, and the Gen8 events for them.
struct CodeTranslation {
    std::uint32_t older;
    std::uint32_t gen8;
};
const CodeTranslation TRANSLATIONS[] = {
    {event_code::PD_INSERTED, 638},    {event_code::PD_REMOVED, 638},       {event_code::PD_STATE, 638},
    {event_code::LD_STATE, 313},       {event_code::LD_CREATED, 348},       {event_code::LD_DELETED, 349},
    {event_code::CONFIG_CLEARED, 257}, {event_code::CONTROLLER_RESET, 256},
};
// Patrol read on a drive (94 progress, 445 done), which the operation
// tables of Objects.cpp cannot tell apart since its start and progress share
// one older code. The other operations translate there, with their progress.
const CodeTranslation OPERATION_TRANSLATIONS[] = {{94, 322}, {445, 321}};

bool translate(std::uint32_t code, std::uint32_t& gen8)
{
    auto find = [&](const auto& table) {
        for (const CodeTranslation& t : table)
            if (t.older == code) {
                gen8 = t.gen8;
                return true;
            }
        return false;
    };
    return find(TRANSLATIONS) || find(OPERATION_TRANSLATIONS);
}

// The argument types the decoders read a drive's and a logical drive's
// progress by: a drive with its location, a logical drive's operation.
constexpr std::uint16_t DRIVE_ARGUMENT = 29, LD_PROGRESS_ARGUMENT = 23;

// Writes the drive's place (its enclosure, that enclosure's position, its
// slot) into a drive argument at the start of the area.
void putDriveLocation(const Controller& c, std::uint16_t deviceId, unsigned char* argument)
{
    for (const Drive& d : c.drives) {
        if (d.deviceId != deviceId) continue;
        unsigned char* location = argument + qx8_evt_arg_pd::LOCATION;
        put(location, qx8_evt_location::enclosureDeviceId, d.enclosure);
        put(location, qx8_evt_location::slot, d.slot);
        for (const Enclosure& e : c.enclosures)
            if (e.deviceId == d.enclosure) put(location, qx8_evt_location::position, e.position);
        return;
    }
}

// The operation kind of a logical drive's progress event: its place in
// the operation table, from 1.
std::uint8_t ldOperationKind(std::uint32_t olderCode)
{
    for (int i = 0; i <= static_cast<int>(LdOp::Erase); ++i)
        if (events(static_cast<LdOp>(i)).progress == olderCode) return std::uint8_t(i + 1);
    return 0;
}

// The Gen8 id of the object an older event names: a drive's persistent id
// for its device id; a logical drive is named by its target id in both.
std::uint16_t gen8IdOf(const Controller& c, std::uint16_t locale, std::uint16_t id)
{
    if (locale == event_locale::PD)
        for (const Drive& d : c.drives)
            if (d.deviceId == id) return d.persistentId;
    return id;
}

}  // namespace

void driveEvent(Simulator& s, Controller& c, std::uint32_t code, const Drive& d, const std::string& text)
{
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    put(args, vx8_argument_record::persistentId, d.persistentId);
    putDriveLocation(c, d.deviceId, args);
    s.raise(c, code, event_locale::CONTROLLER, 0, DRIVE_ARGUMENT, args, sizeof args, text);
}

std::uint32_t registerEvents(Simulator&, Gen8Request& r)
{
    std::uint32_t requestLength = 0, blockLength = 0;
    unsigned char* request = bufferOf(r, 1, &requestLength);
    unsigned char* block = bufferOf(r, 2, &blockLength);
    if (r.buffers < 3 || request == nullptr || requestLength < vx8_event_registration::REQUEST_SIZE ||
        block == nullptr || blockLength < vx8_event_block::SIZE)
        return AEN_REGISTRATION_FAILED;
    auto callback =
        reinterpret_cast<Gen8Callback>(static_cast<std::uintptr_t>(get(request, vx8_event_registration::callback)));
    if (callback == nullptr) return AEN_INVALID_CALLBACK;
    auto reg = std::make_shared<Registration>();
    reg->controllerId = std::uint32_t(get(request, vx8_event_registration::controllerId));
    reg->callback = callback;
    for (std::uint32_t b = 0; b < 4; ++b) {
        reg->buffers[b] = reinterpret_cast<unsigned char*>(
            static_cast<std::uintptr_t>(get(block, vx8_event_block::buffers.at(b, vx8_event_block::pointer))));
        reg->sizes[b] = std::uint32_t(get(block, vx8_event_block::buffers.at(b, vx8_event_block::size)));
        if (reg->buffers[b] == nullptr) return AEN_REGISTRATION_FAILED;
    }
    std::lock_guard<std::mutex> guard(gBufferWrite);
    std::size_t active = 0;
    for (const auto& other : gRegistrations) active += other->active;
    if (active >= MAX_REGISTRATION_ID) return AEN_MAX_REGISTRATIONS;
    // Ids stay below 256 and unique among the active registrations.
    for (;;) {
        if (gNextId == 0) gNextId = 1;
        bool used = false;
        for (const auto& other : gRegistrations) used = used || (other->active && other->id == gNextId);
        if (!used) break;
        ++gNextId;
    }
    reg->id = gNextId++;
    gRegistrations.erase(std::remove_if(gRegistrations.begin(), gRegistrations.end(),
                                        [](const std::shared_ptr<Registration>& other) { return !other->active; }),
                         gRegistrations.end());
    gRegistrations.push_back(reg);
    Bytes answer(vx8_registration_reply::SIZE, 0);
    put(answer.data(), vx8_registration_reply::registrationId, reg->id);
    reply(r, 0, answer);
    return 0;
}

std::uint32_t removeEvents(Simulator&, Gen8Request& r)
{
    const std::uint8_t id = std::uint8_t(get(r.packet, vx8_packet::parameter));
    std::lock_guard<std::mutex> guard(gBufferWrite);
    for (const auto& reg : gRegistrations)
        if (reg->active && reg->id == id) {
            reg->active = false;
            return 0;
        }
    return sim_status::INVALID_PARAMETER;
}

std::size_t activeRegistrations()
{
    std::lock_guard<std::mutex> guard(gBufferWrite);
    std::size_t active = 0;
    for (const auto& reg : gRegistrations) active += reg->active;
    return active;
}

void forgetRegistrations()
{
    std::lock_guard<std::mutex> guard(gBufferWrite);
    for (const auto& reg : gRegistrations) reg->active = false;
    gRegistrations.clear();
}

LogEntry buildEvent(const Controller& c, std::uint32_t sequence, std::uint32_t code, std::uint16_t locale,
                    std::uint8_t argType, const unsigned char* args, std::size_t argsLength, const Gen8Stamp& stamp,
                    const std::string& text)
{
    namespace E = logged_event;
    LogEntry entry{};
    unsigned char* argument = entry.data() + E::ARGUMENTS;
    if (args != nullptr) std::memcpy(argument, args, std::min<std::size_t>(argsLength, E::ARGUMENTS_SIZE));
    std::uint32_t gen8Code = code;
    std::uint16_t gen8ArgType = argType;
    bool progress = false;
    if ((translate(code, gen8Code) || translateOperationCode(code, locale, gen8Code, progress)) &&
        (locale == event_locale::PD || locale == event_locale::LD)) {
        const std::uint16_t olderId = std::uint16_t(get(argument, vx8_argument_record::persistentId));
        put(argument, vx8_argument_record::persistentId, gen8IdOf(c, locale, olderId));
        gen8ArgType = LOGICAL_DRIVE_ARGUMENT;
        if (locale == event_locale::PD) {
            gen8ArgType = DRIVE_ARGUMENT;
            putDriveLocation(c, olderId, argument);
        } else if (progress) {
            gen8ArgType = LD_PROGRESS_ARGUMENT;
            put(argument, qx8_evt_arg_layouts::ld_prog::operation, ldOperationKind(code));
        }
        if (progress) {
            // The older progress word (progress, then elapsed seconds) in the Gen8 places.
            const std::uint32_t word = std::uint32_t(get(argument, qx_evt_args::secondWord));
            put(argument, vx8_argument_record::progressFlags, 1);
            put(argument, vx8_argument_record::progressWord, word & 0xFFFF);
            put(argument, vx8_argument_record::elapsed, word >> 16);
        }
    }
    put(entry.data(), qx_evt_detail::sequenceNumber, sequence);
    unsigned char* record = entry.data() + E::RECORD;
    put(record, vx8_event_record::sequence, sequence);
    put(record, vx8_event_record::code, gen8Code);
    put(record, vx8_event_record::argType, gen8ArgType);
    put(record, qx8_evt_record::timeStamp, stamp.timeStamp);
    put(record, qx8_evt_record::locale, locale);
    put(record, qx8_evt_record::flags, stamp.flags);
    put(record, vx8_event_record::severity, stamp.severity);
    std::memcpy(entry.data() + E::TEXT, text.data(), std::min<std::size_t>(text.size(), E::TEXT_SIZE - 1));
    return entry;
}

std::string eventText(const LogEntry& entry)
{
    const char* text = reinterpret_cast<const char*>(entry.data() + logged_event::TEXT);
    return std::string(text, strnlen(text, logged_event::TEXT_SIZE));
}

void appendArgument(Bytes& area, const LogEntry& entry)
{
    const std::size_t at = area.size();
    area.resize(at + vx8_argument_record::DATA + logged_event::ARGUMENTS_SIZE, 0);
    put(area.data() + at, vx8_argument_record::length, vx8_argument_record::DATA + logged_event::ARGUMENTS_SIZE);
    std::memcpy(area.data() + at + vx8_argument_record::DATA, entry.data() + logged_event::ARGUMENTS,
                logged_event::ARGUMENTS_SIZE);
}

void appendDescription(Bytes& area, const LogEntry& entry)
{
    const std::string text = eventText(entry);
    const std::size_t at = area.size();
    area.resize(at + 4 + text.size(), 0);
    area[at] = std::uint8_t(text.size() & 0xFF);
    area[at + 1] = std::uint8_t(text.size() >> 8);
    std::memcpy(area.data() + at + 4, text.data(), text.size());
}

void appendPrintString(Bytes& area, const LogEntry& entry)
{
    // The entry counts its own four bytes and the text's NUL, in one byte.
    const std::string text = eventText(entry).substr(0, 255 - 4 - 1);
    const std::size_t at = area.size();
    area.resize(at + 4 + text.size() + 1, 0);
    area[at] = std::uint8_t(4 + text.size() + 1);
    std::memcpy(area.data() + at + 4, text.data(), text.size());
}

namespace {

// The four buffers of the event block for a batch of logged events, each
// with its header of 8 bytes and then the events' entries in their order.
std::vector<Bytes> batchAreas(const std::vector<LogEntry>& entries)
{
    Bytes areas[4];
    const std::uint16_t count = std::uint16_t(entries.size());
    areas[vx8_event_block::EVENT_BUFFER].assign(vx8_event_record::FIRST + count * vx8_event_record::SIZE, 0);
    unsigned char* events = areas[vx8_event_block::EVENT_BUFFER].data();
    put(events, vx8_array_header::kind, vx8_array_header::ARRAY);
    put(events, vx8_array_header::count, count);
    put(events, vx8_array_header::countCopy, count);
    put(events, vx8_array_header::elementSize, vx8_event_record::SIZE);
    for (std::uint32_t b : {vx8_event_block::ARGUMENT_BUFFER, vx8_event_block::PRINT_BUFFER,
                            vx8_event_block::STRING_BUFFER})
        areas[b].assign(logged_event::AREA_FIRST, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(events + vx8_event_record::FIRST + i * vx8_event_record::SIZE,
                    entries[i].data() + logged_event::RECORD, vx8_event_record::SIZE);
        // The block's third buffer holds the descriptions, its fourth the print strings.
        appendArgument(areas[vx8_event_block::ARGUMENT_BUFFER], entries[i]);
        appendDescription(areas[vx8_event_block::PRINT_BUFFER], entries[i]);
        appendPrintString(areas[vx8_event_block::STRING_BUFFER], entries[i]);
    }
    // The caller takes the live description up to its NUL, and the block
    // still holds what earlier events left behind it.
    areas[vx8_event_block::PRINT_BUFFER].push_back(0);
    return std::vector<Bytes>(std::begin(areas), std::end(areas));
}

// The logged events a controller's next event reaches its newest
// registration behind ("gen8 <controller> catchup"), taken by that event.
struct CatchUp {
    std::vector<std::uint32_t> sequences;
};

const LogEntry* loggedEvent(const Controller& c, std::uint32_t sequence)
{
    for (const LogEntry& entry : c.log)
        if (std::uint32_t(get(entry.data(), qx_evt_detail::sequenceNumber)) == sequence) return &entry;
    return nullptr;
}

}  // namespace

std::string controlCatchUp(Controller& c, const std::string& sequences)
{
    CatchUp catchUp;
    std::size_t at = 0;
    while (at <= sequences.size()) {
        const std::size_t comma = std::min(sequences.find(',', at), sequences.size());
        const std::string word = sequences.substr(at, comma - at);
        char* end = nullptr;
        const unsigned long long sequence = std::strtoull(word.c_str(), &end, 10);
        if (word.empty() || *end != '\0' || sequence > 0xFFFFFFFFull ||
            loggedEvent(c, std::uint32_t(sequence)) == nullptr)
            return "error not a logged event: " + word;
        catchUp.sequences.push_back(std::uint32_t(sequence));
        at = comma + 1;
    }
    if (catchUp.sequences.size() >= vx8_event_block::EVENTS) return "error too many events for one batch";
    sideState<CatchUp>()[&c] = std::move(catchUp);
    return "ok";
}

std::string controlRenumber(Simulator& s, Controller& c, const std::string& first)
{
    char* end = nullptr;
    const unsigned long long sequence = std::strtoull(first.c_str(), &end, 10);
    if (first.empty() || *end != '\0' || sequence == 0 || sequence > 0xFFFFFFFFull)
        return "error not a sequence number: " + first;
    c.log.clear();
    c.firstSequence = std::uint32_t(sequence);
    c.lastClear = c.firstSequence - 1;
    sideState<CatchUp>().erase(&c);
    s.journalClear(c);
    return "ok";
}

void deliverEvent(Simulator& s, const Controller& c, const LogEntry& entry)
{
    auto found = c.ids.find(Library::GEN8);
    if (found == c.ids.end()) return;
    const std::uint32_t controllerId = found->second;

    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard<std::mutex> guard(gBufferWrite);
        for (const auto& reg : gRegistrations)
            if (reg->active && reg->controllerId == controllerId) targets.push_back(reg);
    }
    // A catch-up set for the controller goes to its newest registration,
    // the last one made, as one batch with this event at its end.
    std::vector<LogEntry> caughtUp;
    auto catchUp = sideState<CatchUp>().find(&c);
    if (catchUp != sideState<CatchUp>().end()) {
        for (std::uint32_t sequence : catchUp->second.sequences)
            if (const LogEntry* logged = loggedEvent(c, sequence)) caughtUp.push_back(*logged);
        sideState<CatchUp>().erase(catchUp);
    }
    const std::vector<Bytes> alone = batchAreas({entry});
    for (const auto& reg : targets) {
        std::vector<LogEntry> batch;
        if (reg == targets.back()) batch = caughtUp;
        batch.push_back(entry);
        const std::vector<Bytes> written = batch.size() == 1 ? alone : batchAreas(batch);
        const std::uint64_t count = batch.size();
        s.queueDelivery([reg, written, count]() {
            {
                std::lock_guard<std::mutex> guard(gBufferWrite);
                if (!reg->active) return;
                for (std::size_t b = 0; b < written.size(); ++b)
                    if (reg->sizes[b] < written[b].size()) return;
                for (std::size_t b = 0; b < written.size(); ++b)
                    std::memcpy(reg->buffers[b], written[b].data(), written[b].size());
            }
            _VX8_AEN_CALLBACK_DETAIL detail{};
            detail.registrationId = reg->id;
            detail.controllerId = reg->controllerId;
            detail.countWord = count;
            reg->callback(detail);
        });
    }
}

}  // namespace gen8
}  // namespace ctlsim
