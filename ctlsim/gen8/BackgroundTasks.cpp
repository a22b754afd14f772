// The Gen8 patrol read, consistency-check schedule, link speeds and lock
// key of the simulated library. A started patrol read runs on every online
// drive and hot spare and ends when the last of them finishes; a scheduled
// consistency check starts on every optimal redundant logical drive its
// schedule does not exclude once the clock reaches its start time and is
// due again after its interval. Both raise
// start, progress and end events. The two schedules are Gen8 schedule
// records; the patrol read's comes from the topology and only tells, as
// the model starts no patrol read by itself. The lock key and its
// passphrase are kept as digests, never as the texts, and nothing of them
// is traced.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "ctlsim/Changes.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;
namespace status = qx8_background_status;
namespace sc = qx8_schedule;

namespace {

constexpr std::uint32_t FIRST_REPLY = 2;
constexpr std::uint32_t EVT_PR_DONE = 270, EVT_PR_START = 274;
constexpr std::uint32_t KEY_BUFFER = 512;

struct Task {
    Bytes properties = regularRecord(sc::SIZE);
    Bytes excluded;  // the excluded logical-drive bitmap last set
    bool running = false;
    std::uint32_t cycles = 0;
    std::set<std::uint16_t> current, last;  // ids of the run's objects (drives, logical drives)
};

struct LockKey {
    bool present = false;
    std::string keyId;
    std::size_t digest = 0, passphraseDigest = 0;
    std::uint8_t binding = 0;
};

struct Kept {
    Task patrol, schedule;
    LockKey key;
    std::uint8_t escrowKeys = 0;
    std::uint32_t suggestions = 0;
    std::map<std::uint32_t, Bytes> speeds;  // by opcode: the array last set
};
std::map<const Controller*, Kept>& keptByController() { return sideState<Kept>(); }

// A controller's schedules start as its topology gives them.
Kept& kept(const Controller& c)
{
    auto& all = keptByController();
    auto found = all.find(&c);
    if (found != all.end()) return found->second;
    Kept k;
    const Controller::Schedule& given = c.patrolReadSchedule;
    if (given.enabled) {
        unsigned char* p = k.patrol.properties.data();
        put(p, sc::mode, 1);
        put(p, sc::includeSsd, given.includeSsd ? 1 : 0);
        put(p, sc::maxConcurrency, given.maxConcurrency);
        put(p, sc::startTime, given.startMs);
        put(p, given.frequency == 1 ? sc::hourly : given.frequency == 2 ? sc::daily : sc::weekly, 1);
        put(p, sc::frequencyGate, given.frequency == 1 ? sc::HOURLY : given.frequency == 2 ? sc::DAILY : sc::WEEKLY);
        put(p, sc::interval, given.interval);
    }
    // The check's schedule starts off, offering daily runs.
    put(k.schedule.properties.data(), sc::frequencyGate, sc::DAILY);
    put(k.schedule.properties.data(), sc::maxConcurrency, 1);
    return all.emplace(&c, k).first->second;
}

// Seconds since 2000 (the model's clock) of a schedule's start time: past
// the Gen8 threshold it counts milliseconds since 1970, below it since 2000.
constexpr std::uint64_t SINCE_2000_UP_TO = 946079999999ULL, SECONDS_1970_TO_2000 = 946684800ULL;
std::uint64_t startSeconds(const unsigned char* schedule)
{
    const std::uint64_t seconds = get(schedule, sc::startTime) / 1000;
    if (get(schedule, sc::startTime) <= SINCE_2000_UP_TO) return seconds;
    return seconds > SECONDS_1970_TO_2000 ? seconds - SECONDS_1970_TO_2000 : 0;
}
// The seconds between two runs: the interval in units of the frequency
// flag (hours unless daily or weekly); 0 runs again as soon as one ends.
std::uint64_t periodSeconds(const unsigned char* schedule)
{
    const std::uint64_t code = get(schedule, sc::frequencyGate);
    std::uint64_t unit = get(schedule, sc::weekly) ? 7 * 86400 : get(schedule, sc::daily) ? 86400 : 3600;
    if (code == sc::HOURLY || code == sc::DAILY || code == sc::WEEKLY)
        unit = code == sc::WEEKLY ? 7 * 86400 : code == sc::DAILY ? 86400 : 3600;
    return unit * get(schedule, sc::interval);
}

std::size_t digestOf(const unsigned char* text, std::size_t width)
{
    const std::size_t n = strnlen(reinterpret_cast<const char*>(text), width);
    return std::hash<std::string>()(std::string(reinterpret_cast<const char*>(text), n));
}

Bytes bitmapOf(const std::set<std::uint16_t>& ids)
{
    const std::uint16_t valid = ids.empty() ? 0 : std::uint16_t(*ids.rbegin() + 1);
    Bytes bitmap(qx8_bitmap::WORDS + 4 * qx8_bitmap::words(valid), 0);
    put(bitmap.data(), qx8_bitmap::validBits, valid);
    for (std::uint16_t id : ids) bitmap[qx8_bitmap::WORDS + id / 8] |= std::uint8_t(1u << (id % 8));
    return bitmap;
}

// An empty bitmap of `bits` bits: the room a client's exclusions get.
constexpr std::uint16_t LOGICAL_DRIVE_IDS = 64;
Bytes roomFor(std::uint16_t bits)
{
    Bytes bitmap(qx8_bitmap::WORDS + 4 * qx8_bitmap::words(bits), 0);
    put(bitmap.data(), qx8_bitmap::validBits, bits);
    return bitmap;
}

// Whether an exclusion bitmap as a client set it names the logical drive.
bool excludedBy(const Bytes& bitmap, std::uint16_t targetId)
{
    if (bitmap.size() < qx8_bitmap::WORDS || targetId >= get(bitmap.data(), qx8_bitmap::validBits)) return false;
    const std::size_t byte = qx8_bitmap::WORDS + targetId / 8;
    return byte < bitmap.size() && ((bitmap[byte] >> (targetId % 8)) & 1) != 0;
}

std::uint32_t answerStatus(Gen8Request& r, const Task& t, std::uint32_t nextStart, bool paused = false)
{
    Bytes record = regularRecord(status::SIZE);
    put(record.data(), status::state, !t.running ? status::STOPPED : paused ? status::PAUSED : status::RUNNING);
    put(record.data(), status::nextStart, nextStart);
    put(record.data(), status::cyclesCompleted, t.cycles);
    reply(r, FIRST_REPLY, record);
    return 0;
}

std::uint32_t answerProperties(Gen8Request& r, const Task& t)
{
    reply(r, FIRST_REPLY, t.properties);
    reply(r, FIRST_REPLY + 1, t.excluded.empty() ? roomFor(LOGICAL_DRIVE_IDS) : t.excluded);
    reply(r, FIRST_REPLY + 2, bitmapOf(t.current));
    reply(r, FIRST_REPLY + 3, bitmapOf(t.last));
    // The firmware fills in, and lets a client change, every field.
    Bytes mask = regularRecord(sc::SIZE);
    std::fill(mask.begin() + sc::mode.offset, mask.end(), 0xFF);
    reply(r, FIRST_REPLY + 4, mask);
    reply(r, FIRST_REPLY + 5, mask);
    Bytes defaults = regularRecord(sc::SIZE);
    unsigned char* d = defaults.data();
    put(d, sc::maxConcurrency, 4);
    put(d, sc::frequencyGate, sc::WEEKLY);
    put(d, sc::interval, 1);
    put(d, sc::maxFrequencyUnit, sc::WEEKLY);
    put(d, sc::maxFrequency, 2);
    reply(r, FIRST_REPLY + 6, defaults);
    return 0;
}

std::uint32_t keepProperties(Gen8Request& r, Task& t)
{
    std::uint32_t length = 0, bitmapLength = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    const unsigned char* bitmap = bufferOf(r, FIRST_REPLY + 1, &bitmapLength);
    if (record == nullptr || length < sc::SIZE || get(record, vx8_array_header::recordSize) != sc::SIZE)
        return refuse(r, sim_status::INVALID_PARAMETER);
    if (bitmap != nullptr && bitmapLength >= qx8_bitmap::WORDS) {
        const std::uint32_t need =
            qx8_bitmap::WORDS + 4 * qx8_bitmap::words(std::uint32_t(get(bitmap, qx8_bitmap::validBits)));
        if (need > bitmapLength) return refuse(r, sim_status::INVALID_PARAMETER);
        t.excluded.assign(bitmap, bitmap + need);
    } else {
        t.excluded.clear();
    }
    t.properties.assign(record, record + sc::SIZE);
    return 0;
}

Task& patrol(const Gen8Request& r) { return kept(*r.controller).patrol; }
Task& schedule(const Gen8Request& r) { return kept(*r.controller).schedule; }

// A patrol read whose drives' runs are all held is paused.
std::uint32_t patrolStatus(Simulator&, Gen8Request& r)
{
    bool held = false, moving = false;
    for (const Drive& d : r.controller->drives) {
        auto run = d.operations.find(PdOp::Patrol);
        if (run != d.operations.end()) (run->second.paused ? held : moving) = true;
    }
    return answerStatus(r, patrol(r), 0, held && !moving);
}
std::uint32_t patrolProperties(Simulator&, Gen8Request& r) { return answerProperties(r, patrol(r)); }
std::uint32_t setPatrolProperties(Simulator&, Gen8Request& r) { return keepProperties(r, patrol(r)); }
std::uint32_t scheduleStatus(Simulator&, Gen8Request& r)
{
    const Task& t = schedule(r);
    return answerStatus(r, t, std::uint32_t(startSeconds(t.properties.data())));
}
std::uint32_t scheduleProperties(Simulator&, Gen8Request& r) { return answerProperties(r, schedule(r)); }
std::uint32_t setScheduleProperties(Simulator&, Gen8Request& r) { return keepProperties(r, schedule(r)); }

std::uint32_t startPatrol(Simulator& s, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    Task& t = patrol(r);
    if (t.running) return refuse(r, controllerOperationRunning(r, fw::OPERATION_PATROL_READ));
    Controller& c = *r.controller;
    t.current.clear();
    for (Drive& d : c.drives)
        if (d.present && (d.state == pd_state::ONLINE || d.state == pd_state::HOT_SPARE))
            t.current.insert(d.persistentId);
    if (t.current.empty()) return refuse(r, fw::CTRL_UNSUPPORTED, fw::EXT_OPERATION_NO_PD_AVAILABLE);
    t.running = true;
    s.raise(c, EVT_PR_START, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0, "Patrol read started");
    for (Drive& d : c.drives)
        if (t.current.count(d.persistentId)) startOperation(s, c, d, PdOp::Patrol);
    return 0;
}

void finishPatrol(Simulator& s, Controller& c, Task& t)
{
    t.running = false;
    ++t.cycles;
    t.last = t.current;
    t.current.clear();
    s.raise(c, EVT_PR_DONE, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0, "Patrol read complete");
}

std::uint32_t stopPatrol(Simulator& s, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    Task& t = patrol(r);
    if (!t.running) return refuse(r, fw::CTRL_UNSUPPORTED, fw::EXT_OPERATION_NOT_IN_PROGRESS);
    for (Drive& d : r.controller->drives) stopOperation(s, *r.controller, d, PdOp::Patrol);
    finishPatrol(s, *r.controller, t);
    return 0;
}

// Phy and lane speeds: an array of 16-byte elements, kept as set.
std::uint32_t setSpeed(Simulator&, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    std::uint32_t length = 0;
    const unsigned char* speeds = bufferOf(r, FIRST_REPLY, &length);
    if (speeds == nullptr || length < 16 || get(speeds, vx8_array_header::kind) != vx8_array_header::ARRAY ||
        get(speeds, vx8_array_header::elementSize) != 16)
        return refuse(r, sim_status::INVALID_PARAMETER);
    const std::uint32_t opcode = std::uint32_t(get(requestFrame(r), vx8_request_frame::opcode));
    kept(*r.controller).speeds[opcode] = Bytes(speeds, speeds + length);
    return 0;
}

LockKey& key(const Gen8Request& r) { return kept(*r.controller).key; }

namespace lk = qx8_lock_key_record;

// A text of a key record: its stored length, at most the field's width.
std::string recordText(const unsigned char* record, const Field& length, const Field& text)
{
    const std::size_t n = std::min<std::size_t>(std::size_t(get(record, length)), text.width);
    return std::string(reinterpret_cast<const char*>(record + text.offset), n);
}
std::size_t digestOfText(const std::string& text) { return std::hash<std::string>()(text); }

// A controller takes a key of 8 to its most bytes; a key id and a
// passphrase up to theirs.
bool keyTextsTaken(const unsigned char* record)
{
    const std::string key = recordText(record, lk::keyLength, lk::key);
    if (key.size() < 8 || key.size() > CONTROLLER_KEY_LIMIT) return false;
    if (get(record, lk::keyIdTaken) != 0 && get(record, lk::keyIdLength) > CONTROLLER_KEY_ID_LIMIT) return false;
    return get(record, lk::passphraseTaken) == 0 || get(record, lk::passphraseLength) <= CONTROLLER_KEY_LIMIT;
}

const unsigned char* keyRecord(Gen8Request& r, std::uint32_t index, std::uint32_t size)
{
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY + index, &length);
    return record != nullptr && length >= size ? record : nullptr;
}

std::uint32_t createKey(Simulator&, Gen8Request& r)
{
    const unsigned char* record = keyRecord(r, 0, lk::SIZE);
    if (record == nullptr || get(record, vx8_array_header::recordSize) != lk::SIZE)
        return refuse(r, sim_status::INVALID_PARAMETER);
    LockKey& k = key(r);
    if (k.present) return refuse(r, fw::LOCK_KEY_ALREADY_PRESENT);
    if (get(record, lk::keyTaken) == 0 || !keyTextsTaken(record)) return refuse(r, sim_status::INVALID_PARAMETER);
    k.present = true;
    k.keyId = get(record, lk::keyIdTaken) != 0 ? recordText(record, lk::keyIdLength, lk::keyId) : std::string();
    k.digest = digestOfText(recordText(record, lk::keyLength, lk::key));
    k.binding = std::uint8_t(get(record, lk::binding));
    if (get(record, lk::passphraseTaken) != 0)
        k.passphraseDigest = digestOfText(recordText(record, lk::passphraseLength, lk::passphrase));
    // The controller escrows the key it was given.
    kept(*r.controller).escrowKeys = 1;
    return 0;
}

// A key-id record: the text's length, then the text.
std::uint32_t fillText(Gen8Request& r, const std::string& text)
{
    Bytes out(KEY_BUFFER, 0);
    const std::size_t n = std::min<std::size_t>(text.size(), qx8_lock_key_id::keyId.width);
    put(out.data(), qx8_lock_key_id::length, n);
    std::memcpy(out.data() + qx8_lock_key_id::keyId.offset, text.data(), n);
    reply(r, FIRST_REPLY, out);
    return 0;
}

std::uint32_t suggestKey(Simulator&, Gen8Request& r)
{
    const std::uint32_t n = ++kept(*r.controller).suggestions;
    return fillText(r, "Sim-Suggested#Key" + std::to_string(n));
}
// A controller without a key tells an empty key id.
std::uint32_t keyId(Simulator&, Gen8Request& r) { return fillText(r, key(r).present ? key(r).keyId : std::string()); }
std::uint32_t suggestKeyId(Simulator&, Gen8Request& r) { return fillText(r, "SIMKEYID-" + r.controller->serial); }

// A change names the current key; the texts it carries replace the kept
// ones, the others stay.
std::uint32_t changeKey(Simulator&, Gen8Request& r)
{
    const unsigned char* record = keyRecord(r, 0, lk::SIZE);
    const unsigned char* current = keyRecord(r, 1, qx8_lock_key_verification::SIZE);
    if (record == nullptr || current == nullptr) return refuse(r, sim_status::INVALID_PARAMETER);
    LockKey& k = key(r);
    if (!k.present) return refuse(r, fw::LOCK_KEY_NOT_PRESENT);
    namespace v = qx8_lock_key_verification;
    if (digestOfText(recordText(current, v::length, v::text)) != k.digest) return refuse(r, sim_status::INVALID_PARAMETER);
    if (get(record, lk::keyTaken) != 0) {
        if (!keyTextsTaken(record)) return refuse(r, sim_status::INVALID_PARAMETER);
        k.digest = digestOfText(recordText(record, lk::keyLength, lk::key));
        k.binding = std::uint8_t(get(record, lk::binding));
    }
    if (get(record, lk::keyIdTaken) != 0) k.keyId = recordText(record, lk::keyIdLength, lk::keyId);
    if (get(record, lk::passphraseTaken) != 0)
        k.passphraseDigest = digestOfText(recordText(record, lk::passphraseLength, lk::passphrase));
    return 0;
}

std::uint32_t applySecretKey(Simulator&, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    std::uint32_t length = 0;
    const unsigned char* secret = bufferOf(r, FIRST_REPLY, &length);
    if (secret == nullptr || length < KEY_BUFFER) return refuse(r, sim_status::INVALID_PARAMETER);
    const LockKey& k = key(r);
    if (!k.present) return refuse(r, fw::LOCK_KEY_NOT_PRESENT);
    return digestOf(secret, KEY_BUFFER) == k.passphraseDigest ? 0 : refuse(r, sim_status::INVALID_PARAMETER);
}

std::uint32_t deleteKey(Simulator&, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    LockKey& k = key(r);
    if (!k.present) return refuse(r, fw::LOCK_KEY_NOT_PRESENT);
    k = LockKey();
    return 0;
}

std::uint32_t deleteEscrowKeys(Simulator&, Gen8Request& r)
{
    if (!referenceMatches(r)) return refuse(r, sim_status::INVALID_PARAMETER);
    kept(*r.controller).escrowKeys = 0;
    return 0;
}

}  // namespace

KeyFacts keyFacts(const Controller& c)
{
    auto found = keptByController().find(&c);
    if (found == keptByController().end()) return KeyFacts();
    const Kept& k = found->second;
    return KeyFacts{k.key.present, k.key.binding, k.escrowKeys};
}

bool isCurrentKey(const Controller& c, const std::string& text)
{
    auto found = keptByController().find(&c);
    return found != keptByController().end() && found->second.key.present &&
           digestOfText(text) == found->second.key.digest;
}

void tickBackgroundTasks(Simulator& s, Model& m)
{
    for (Controller& c : m.controllers) {
        if (c.kind != Kind::GEN8) continue;
        Kept& k = kept(c);
        if (k.patrol.running && std::none_of(c.drives.begin(), c.drives.end(),
                                             [](const Drive& d) { return d.operations.count(PdOp::Patrol); }))
            finishPatrol(s, c, k.patrol);
        Task& t = k.schedule;
        if (t.running && std::none_of(c.virtualDrives.begin(), c.virtualDrives.end(),
                                      [](const VirtualDrive& v) { return v.operations.count(LdOp::CC); })) {
            t.running = false;
            ++t.cycles;
            t.last = t.current;
            t.current.clear();
        }
        unsigned char* p = t.properties.data();
        const std::uint64_t now = std::uint64_t(m.timeBase) + m.clock;
        if (t.running || get(p, sc::mode) != 1 || now < startSeconds(p)) continue;
        // The drives the schedule leaves out are left out, and a drive
        // without redundancy has nothing to check.
        for (VirtualDrive& v : c.virtualDrives)
            if (v.state == ld_state::OPTIMAL && v.raid != 0 && !excludedBy(t.excluded, v.targetId) &&
                !v.operations.count(LdOp::CC)) {
                t.current.insert(v.targetId);
                startOperation(s, c, v, LdOp::CC);
            }
        t.running = !t.current.empty();
        // The next start is the first one after now, in the record's time base.
        const std::uint64_t period = periodSeconds(p);
        if (period != 0) {
            const std::uint64_t runs = (now - startSeconds(p)) / period + 1;
            put(p, sc::startTime, get(p, sc::startTime) + runs * period * 1000);
        }
    }
}

nlohmann::json dumpBackgroundTasks(const Controller& c)
{
    const Kept k = kept(c);
    auto task = [](const Task& t) {
        return nlohmann::json{{"running", t.running}, {"cycles", t.cycles}, {"current", t.current}, {"last", t.last}};
    };
    // The element of the last phy and lane speed change: its id and code.
    auto speedSet = [&](std::uint32_t opcode, const Field& id, const Field& speed) {
        auto found = k.speeds.find(opcode);
        if (found == k.speeds.end() || found->second.size() < qx8_speed_change::SIZE) return nlohmann::json();
        const unsigned char* change = found->second.data();
        return nlohmann::json{{"id", get(change, id)}, {"speed", get(change, speed)}};
    };
    return {{"patrolRead", task(k.patrol)},
            {"rttTraceEnabled", extrasOf(c).rttParameters[24]},
            {"consistencyCheckSchedule", task(k.schedule)},
            {"lockKey", k.key.present},
            {"lockKeyId", k.key.keyId},
            {"linkSpeedSet", speedSet(op::SET_PHY_LINK_SPEED, qx8_speed_change::id, qx8_speed_change::speed)},
            {"laneSpeedSet",
             speedSet(op::SET_PCI_LANE_SPEED, qx8_lane_speed_change::link, qx8_lane_speed_change::speed)}};
}

const std::vector<Gen8Row>& backgroundTaskCommands()
{
    constexpr std::uint16_t DCMD = opcodes::gen8::lib::DCMD;
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_PATROL_READ_STATUS, false, patrolStatus},
        {DCMD, op::GET_PATROL_READ_PROPS, false, patrolProperties},
        {DCMD, op::SET_PATROL_READ_PROPS, false, setPatrolProperties},
        {DCMD, op::GET_CC_SCHEDULE_STATUS, false, scheduleStatus},
        {DCMD, op::GET_CC_SCHEDULE_PROPS, false, scheduleProperties},
        {DCMD, op::SET_CC_SCHEDULE_PROPS, false, setScheduleProperties},
        {DCMD, op::START_PATROL_READ, false, startPatrol},
        {DCMD, op::STOP_PATROL_READ, false, stopPatrol},
        {DCMD, op::SET_PHY_LINK_SPEED, false, setSpeed},
        {DCMD, op::SET_PCI_LANE_SPEED, false, setSpeed},
        {DCMD, op::CREATE_CTRL_LOCK_KEY, false, createKey},
        {DCMD, op::SUGGEST_CTRL_LOCK_KEY, false, suggestKey},
        {DCMD, op::GET_CTRL_LOCK_KEY_KEY_ID, false, keyId},
        {DCMD, op::SUGGEST_CTRL_LOCK_KEY_KEY_ID, false, suggestKeyId},
        {DCMD, op::CHANGE_CTRL_LOCK_KEY, false, changeKey},
        {DCMD, op::APPLY_CTRL_SECRET_KEY, false, applySecretKey},
        {DCMD, op::DELETE_CTRL_LOCK_KEY, false, deleteKey},
        {DCMD, op::DELETE_CTRL_ESCROW_KEYS, false, deleteEscrowKeys},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
