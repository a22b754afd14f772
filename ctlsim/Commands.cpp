// The older libraries' commands: every library command and DCMD opcode the
// command layer sends, answered from the model. Library commands that have
// a DCMD twin are turned into that DCMD (their parameters moved into the
// mailbox), so one handler serves both paths.

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>

#include "ctlsim/Builders.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {

using namespace records;

namespace {

// One request after decoding: the DCMD opcode (or a library command with
// no DCMD twin), its mailbox and the caller's buffer.
struct Request {
    Library library;
    Controller* controller = nullptr;
    std::uint32_t opcode = 0;
    // Only the value 2 is tested in runDcmd: it makes a known opcode without a handler zero-fill
    // the caller's buffer. The library rows use 1 for commands that send a record and 0 for
    // commands that move no data.
    std::uint8_t direction = 2;
    unsigned char mailbox[12] = {};
    unsigned char* data = nullptr;
    std::uint32_t length = 0;
    // Filled in by takeFailure and passed on to the list and configuration builders. Handlers that
    // do not hand it to a builder ignore it.
    bool overclaim = false;

    // Mailbox words are little-endian whatever the host's byte order, and the 12 bytes hold words
    // 0 to 5; the index is not checked. Word 2 shares its low byte with mailbox[4], which
    // pauseOperation reads as a flag.
    std::uint16_t word(unsigned i) const { return std::uint16_t(mailbox[2 * i] | (mailbox[2 * i + 1] << 8)); }
    // The inverse of word(): setWord(1, 0x1234) stores 0x34 in byte 2 and 0x12 in byte 3, and
    // word(1) then gives 0x1234 again.
    void setWord(unsigned i, std::uint16_t v)
    {
        mailbox[2 * i] = std::uint8_t(v);
        mailbox[2 * i + 1] = std::uint8_t(v >> 8);
    }
};

// Opcodes that the IT and IR libraries take as DCMD frames.
constexpr std::uint32_t IR_DCMD_OPCODES[] = {0x010E0201, 0x01130200, 0x07010000, 0x07030000,
                                             0x07040000, 0x0C010000, 0x01400100};

// Every DCMD opcode the command layer sends. Those without a handler below
// answer a zero-filled record (reads) or succeed without effect (writes).
constexpr std::uint32_t KNOWN_OPCODES[] = {
    0x01010000, 0x01020100, 0x01020200, 0x01030100, 0x01030200, 0x01030300, 0x01030400, 0x01030500,
    0x01040100, 0x01040200, 0x01040300, 0x01070100, 0x01070200, 0x01070300, 0x01070400, 0x01070500,
    0x01070600, 0x01080101, 0x01080102, 0x01090100, 0x01090200, 0x010A0100, 0x010C0100, 0x010C0700,
    0x010E0201, 0x010E0301, 0x010E0302, 0x010E0384, 0x010E0400, 0x010F0100, 0x010F0200, 0x010F0300,
    0x010F0400, 0x010F0500, 0x01130200, 0x01140100, 0x01140200, 0x01140300, 0x01150100, 0x01150200,
    0x01150301, 0x01150700, 0x01150800, 0x01150900, 0x01170500, 0x01170600, 0x01190700, 0x011C0100,
    0x011C0200, 0x011C0300, 0x01200100, 0x01200200, 0x01200300, 0x01200400, 0x01200600, 0x01300100,
    0x01300200, 0x01300300, 0x01400100, 0x02010000, 0x02020000, 0x02020100, 0x02030100, 0x02040100,
    0x02040200, 0x02050100, 0x02050200, 0x02060000, 0x02070100, 0x02070200, 0x02080100, 0x02080200,
    0x02090100, 0x02090200, 0x020A0000, 0x020A0100, 0x020B0100, 0x020B0200, 0x020C0100, 0x020C0300,
    0x020C0500, 0x020D0100, 0x020E0100, 0x020E0200, 0x020F0100, 0x020F0200, 0x020F0300, 0x03010000,
    0x03010100, 0x03020000, 0x03030000, 0x03040000, 0x03040010, 0x03040020, 0x03040030, 0x03040070,
    0x03040080, 0x03050100, 0x03050200, 0x03060100, 0x03060200, 0x03070100, 0x03070200, 0x03080000,
    0x03090000, 0x030A0100, 0x030A0200, 0x030B0000, 0x030B0100, 0x030C0000, 0x030D0000, 0x030D0100,
    0x030E0100, 0x030E0200, 0x030F0800, 0x030F0900, 0x030F0A00, 0x030F0B00, 0x030F0C00, 0x030F0E00,
    0x03100100, 0x03100200, 0x03100300, 0x03120200, 0x03130100, 0x03130200, 0x03140100, 0x03150100,
    0x03150200, 0x04010000, 0x04020000, 0x04030000, 0x04040000, 0x04050000, 0x04060100, 0x04060200,
    0x04060300, 0x04060400, 0x04060500, 0x04070000, 0x04070100, 0x04070200, 0x05010000, 0x05020000,
    0x05030000, 0x05040000, 0x05050100, 0x05050200, 0x05060100, 0x05070100, 0x05070200, 0x07010000,
    0x07020100, 0x07030000, 0x07040000, 0x07050000, 0x09010000, 0x09050000, 0x0C010000, 0x0C020000,
    0x0C040000, 0x0C050000, 0x0C060000,
};

// Library commands without a DCMD twin that only read or act: answered
// with zeros or success.
constexpr std::uint16_t PLAIN_COMMANDS[] = {
    0x0008, 0x0103, 0x010C, 0x0115, 0x0204, 0x0210, 0x020E, 0x020F, 0x0302, 0x0304, 0x0305,
    0x030B, 0x0506, 0x0801, 0x0805, 0x0A00, 0x0A01, 0x0A02, 0x0A03,
};

// T is deduced from both the table and the value, so the two types must match exactly. That is why
// dispatch narrows its 32-bit command key to 16 bits before it searches PLAIN_COMMANDS.
template <std::size_t N, typename T>
bool contains(const T (&table)[N], T value)
{
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

// Copies what fits; a record longer than the caller's buffer is cut.
void answer(Request& r, const Bytes& record)
{
    // A request without a buffer is not an error here: the handler still returns its own status
    // and simply writes nothing.
    if (r.data == nullptr || r.length == 0) return;
    // The whole buffer is cleared first, so an 8-byte record in a 12-byte buffer leaves four zero
    // bytes instead of the caller's old contents. An empty record therefore means "all zeros",
    // which runDcmd relies on.
    std::memset(r.data, 0, r.length);
    if (!record.empty()) std::memcpy(r.data, record.data(), std::min<std::size_t>(record.size(), r.length));
}

// The drive number is printed in hexadecimal while vdName prints decimal, so device id 10 reads
// "PD 0a" and target id 10 reads "VD 10".
std::string pdName(const Drive& d)
{
    char text[32];
    std::snprintf(text, sizeof text, "PD %02x", d.deviceId);
    return text;
}

std::string vdName(const VirtualDrive& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "VD %02u", v.targetId);
    return text;
}

// Event codes of the background operations: start, progress, pause,
// resume, completion and stop.
struct OpEvents {
    const char* name;
    // A zero in pause or resume marks an operation for which the tables hold no such code. The
    // pause handlers reach only Rebuild, Copyback and CC, whose codes are all set; a handler that
    // pauses another operation needs its codes filled in first.
    std::uint32_t start, progress, pause, resume, done, stopped;
};
const OpEvents& events(PdOp op)
{
    // Indexed by the numeric value of PdOp, so the rows must stay in the order of the enumerators.
    // An operation added to the enum needs its row at the same position, or the lookup runs past
    // the table or reports another operation's codes.
    static const OpEvents table[] = {
        {"Rebuild", 105, 103, 412, 103, 98, 99},   {"Patrol read", 94, 94, 0, 0, 445, 445},
        {"Clear", 85, 84, 0, 0, 82, 83},          {"Copyback", 276, 279, 413, 279, 277, 278},
        {"Erase", 423, 422, 0, 0, 420, 421},      {"Sanitize", 596, 595, 0, 0, 594, 597},
    };
    return table[static_cast<int>(op)];
}
const OpEvents& events(LdOp op)
{
    // The same rule as for the drive table: row order follows the enumerators of LdOp.
    static const OpEvents table[] = {
        {"Consistency check", 66, 65, 407, 408, 56, 58}, {"Background initialization", 53, 52, 409, 410, 46, 47},
        {"Initialization", 71, 69, 0, 0, 67, 68},        {"Reconstruction", 80, 77, 0, 0, 78, 79},
        {"Erase", 428, 427, 0, 0, 425, 426},
    };
    return table[static_cast<int>(op)];
}

constexpr std::uint16_t LOCALE_LD = 1, LOCALE_PD = 2, LOCALE_CTRL = 32;
constexpr std::uint8_t ARG_NONE = 0, ARG_LD = 2, ARG_LD_PROG = 7, ARG_LD_STATE = 8, ARG_PD = 10,
                       ARG_PD_PROG = 14, ARG_PD_STATE = 15;

}  // namespace

// The writes and the clock change the model through these, with the
// simulator's lock held; the events they raise are delivered later.
struct Handlers {
    // Builds the argument block of a drive event: the drive reference first, then the two words at
    // bytes 4 and 8. What the words mean depends on argType: with ARG_PD_STATE they are the
    // previous and the new state, with ARG_PD_PROG the first is a progress word.
    static void pdEvent(Simulator& s, Controller& c, const Drive& d, std::uint32_t code, std::uint8_t argType,
                        std::uint32_t a, std::uint32_t b, std::int8_t eventClass, const std::string& text)
    {
        unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
        putDriveReference(args, c, d);
        put(args, u32(4, "a"), a);
        put(args, u32(8, "b"), b);
        s.raise(c, code, LOCALE_PD, eventClass, argType, args, sizeof args, text);
    }
    // The counterpart of pdEvent for logical drives. It uses the same places for the two words, so
    // opEvent can treat both kinds of target alike; only the reference at the start of the block
    // differs.
    static void ldEvent(Simulator& s, Controller& c, const VirtualDrive& v, std::uint32_t code,
                        std::uint8_t argType, std::uint32_t a, std::uint32_t b, std::int8_t eventClass,
                        const std::string& text)
    {
        unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
        put(args, u16(0, "targetId"), v.targetId);
        put(args, u32(4, "a"), a);
        put(args, u32(8, "b"), b);
        s.raise(c, code, LOCALE_LD, eventClass, argType, args, sizeof args, text);
    }
    static void ctrlEvent(Simulator& s, Controller& c, std::uint32_t code, const std::string& text)
    {
        s.raise(c, code, LOCALE_CTRL, 0, ARG_NONE, nullptr, 0, text);
    }

    // The event of a background operation on a drive or a logical drive:
    // "what" is followed by the target's name, and a progress word (elapsed
    // seconds above the progress) changes the argument type.
    static void opEvent(Simulator& s, Controller& c, const Drive& d, std::uint32_t code, bool withProgress,
                        std::uint32_t a, std::int8_t eventClass, const std::string& what)
    {
        pdEvent(s, c, d, code, withProgress ? ARG_PD_PROG : ARG_PD, a, 0, eventClass, what + pdName(d));
    }
    // Overloaded on the target type so that the operation templates below can call opEvent for a
    // drive or a logical drive without knowing which they hold.
    static void opEvent(Simulator& s, Controller& c, const VirtualDrive& v, std::uint32_t code, bool withProgress,
                        std::uint32_t a, std::int8_t eventClass, const std::string& what)
    {
        ldEvent(s, c, v, code, withProgress ? ARG_LD_PROG : ARG_LD, a, 0, eventClass, what + vdName(v));
    }
    // Example: 10 elapsed seconds at progress 0x8000 give 0x000A8000. The progress must fit in the
    // low 16 bits, which advanceOperations ensures by capping it at 65535; otherwise it would
    // spill into the seconds.
    static std::uint32_t progressWord(const Progress& p) { return (p.elapsed << 16) | p.progress; }

    // The common path for a drive's state change. It bumps the sequence number, which makes
    // references that callers took earlier stale (referenced() then answers WRONG_STATE), raises
    // the event unless silent, and recomputes the logical drives. Setting the state a drive
    // already has does none of this.
    static void setDriveState(Simulator& s, Controller& c, Drive& d, std::uint16_t state, bool silent)
    {
        if (d.state == state) return;
        const std::uint16_t previous = d.state;
        d.state = state;
        ++d.sequence;
        if (!silent)
            pdEvent(s, c, d, 114, ARG_PD_STATE, previous, state, state == pd_state::FAILED ? 2 : 0,
                    "State change on " + pdName(d));
        // Runs after the drive's new state is stored, because computeLdState works from the model
        // as it stands. The drive's event therefore comes before the events of the logical drives
        // it affects.
        refreshLdStates(s, c, silent);
    }

    // Recomputes each logical drive and reports only those whose state really changed, so one
    // failed drive can raise several events or none. A state set by hand through controlLd lasts
    // only until this runs and computeLdState gives a different result.
    static void refreshLdStates(Simulator& s, Controller& c, bool silent)
    {
        for (VirtualDrive& v : c.virtualDrives) {
            const std::uint8_t state = computeLdState(c, v);
            if (state == v.state) continue;
            const std::uint8_t previous = v.state;
            v.state = state;
            if (!silent)
                ldEvent(s, c, v, 81, ARG_LD_STATE, previous, state, state == ld_state::OPTIMAL ? 0 : 1,
                        "State change on " + vdName(v));
        }
    }

    // Tells whether a configured array lists the drive, whatever state the drive is in. When a
    // pointer is passed, it receives the reference of the first such array and is left untouched
    // if none is found.
    static bool member(const Controller& c, std::uint16_t deviceId, std::uint16_t* ref = nullptr)
    {
        for (const Array& a : c.arrays)
            if (std::find(a.drives.begin(), a.drives.end(), deviceId) != a.drives.end()) {
                if (ref) *ref = a.ref;
                return true;
            }
        return false;
    }

    // --- the clock ---------------------------------------------------------

    // Moves the target's running operations one tick on; "finished" is
    // called for each one that completes, after it has been removed.
    template <class Target, class Finished>
    static void advanceOperations(Simulator& s, const Model& m, Controller& c, Target& t, Finished finished)
    {
        // The loop header does not advance the iterator: a running or paused entry steps on
        // explicitly, while a finished one is erased and erase() supplies the next position. An
        // increment in the header would skip the entry after each completed operation.
        for (auto it = t.operations.begin(); it != t.operations.end();) {
            Progress& p = it->second;
            // A paused operation stands still in both respects: neither its progress nor its
            // elapsed seconds move, and it raises no progress events.
            if (p.paused) {
                ++it;
                continue;
            }
            p.elapsed += m.secondsPerTick;
            // The cap makes 65535 the exact end value that the test below looks for. With 20000
            // per tick the progress goes 20000, 40000, 60000, 65535: three progress events, then
            // completion on the fourth tick.
            p.progress = std::min<std::uint32_t>(65535, p.progress + m.progressPerTick);
            // Copied out because the entry, and its key with it, is gone after the erase, yet
            // finished() still needs the operation.
            const auto op = it->first;
            const OpEvents& e = events(op);
            if (p.progress < 65535) {
                opEvent(s, c, t, e.progress, true, progressWord(p), 0, std::string(e.name) + " progress on ");
                ++it;
                continue;
            }
            // The entry leaves the map before finished() runs, so a drive that comes back online
            // no longer carries its rebuild. The callback must not change this target's
            // operations, because the iterator obtained here is used again on the next round.
            it = t.operations.erase(it);
            opEvent(s, c, t, e.done, false, 0, 0, std::string(e.name) + " complete on ");
            finished(op);
        }
    }

    static void tick(Simulator& s, Model& m)
    {
        // The clock moves before the operations do, so everything that happens in this tick
        // belongs to the new time.
        m.clock += m.secondsPerTick;
        for (Controller& c : m.controllers) {
            for (Drive& d : c.drives)
                advanceOperations(s, m, c, d, [&](PdOp op) {
                    // Rebuild is the one operation whose end changes a drive's state. Going
                    // through setDriveState also updates the logical drives above it, for example
                    // one that was waiting for this drive.
                    if (op == PdOp::Rebuild) setDriveState(s, c, d, pd_state::ONLINE, false);
                });
            for (VirtualDrive& v : c.virtualDrives) advanceOperations(s, m, c, v, [](LdOp) {});
        }
    }

    // --- DCMD handlers -----------------------------------------------------

    using Handler = std::uint32_t (*)(Simulator&, Request&);

    static Drive* driveOf(Request& r, std::uint16_t deviceId)
    {
        // A drive that was removed stays in the model with present cleared; here it is treated
        // like an unknown device id. Code that must also reach removed drives, such as
        // dropUnusedArrays, calls Controller::drive directly.
        Drive* d = r.controller->drive(deviceId);
        return d != nullptr && d->present ? d : nullptr;
    }

    static std::uint32_t ctrlInfo(Simulator&, Request& r)
    {
        answer(r, buildControllerInfo(*r.controller));
        return 0;
    }
    static std::uint32_t ctrlProps(Simulator&, Request& r)
    {
        // The larger form is chosen by mailbox byte 0 or by a buffer longer than the basic record.
        // propertiesSize sets that byte from the data length for the library command, so both
        // paths reach the same choice.
        answer(r, buildControllerProperties(*r.controller, r.mailbox[0] == 1 || r.length > qx_ctrl_prop::SIZE));
        return 0;
    }
    static std::uint32_t setCtrlProps(Simulator&, Request& r)
    {
        if (r.data == nullptr || r.length < qx_ctrl_prop::SIZE) return sim_status::INVALID_PARAMETER;
        // Copies no more than the stored block holds. A longer input loses its tail, and a shorter
        // one, which is still at least qx_ctrl_prop::SIZE, leaves the rest of the stored block as
        // it was.
        const std::size_t n = std::min<std::size_t>(r.length, r.controller->properties.size());
        std::memcpy(r.controller->properties.data(), r.data, n);
        // Which event a property change raises is not settled; none is raised.
        r.controller->alarmEnabled = get(r.data, qx_ctrl_prop::alarmEnable) != 0;
        return 0;
    }
    static std::uint32_t alarmState(Simulator&, Request& r)
    {
        answer(r, Bytes{static_cast<unsigned char>(r.controller->alarmEnabled ? 1 : 0)});
        return 0;
    }
    static std::uint32_t alarmEnable(Simulator& s, Request& r)
    {
        // The event marks a change, so enabling an alarm that is already on succeeds silently.
        // alarmDisable works the same way.
        if (!r.controller->alarmEnabled) {
            r.controller->alarmEnabled = true;
            ctrlEvent(s, *r.controller, 8, "Alarm enabled");
        }
        return 0;
    }
    static std::uint32_t alarmDisable(Simulator& s, Request& r)
    {
        if (r.controller->alarmEnabled) {
            r.controller->alarmEnabled = false;
            ctrlEvent(s, *r.controller, 7, "Alarm disabled");
        }
        return 0;
    }
    static std::uint32_t controllerTime(Simulator& s, Request& r)
    {
        const Model& m = s.m_model;
        // The controller's time is the model's time plus this controller's own offset, all in
        // seconds. It follows the simulated clock, so between ticks it stands still.
        std::time_t now = std::time_t(m.epoch2000 + m.timeBase + m.clock + r.controller->clockOffset);
        std::tm local{};
        // Broken down in the host's time zone, the same zone mktime assumes in setControllerTime,
        // so a time that was set reads back as given while the clock has not moved. tm counts
        // years from 1900 and months from 0, hence the additions below.
        localtime_r(&now, &local);
        Bytes stamp(qx_time_stamp::SIZE, 0);
        put(stamp.data(), qx_time_stamp::year, local.tm_year + 1900);
        put(stamp.data(), qx_time_stamp::month, local.tm_mon + 1);
        put(stamp.data(), qx_time_stamp::day, local.tm_mday);
        put(stamp.data(), qx_time_stamp::hour, local.tm_hour);
        put(stamp.data(), qx_time_stamp::minute, local.tm_min);
        put(stamp.data(), qx_time_stamp::second, local.tm_sec);
        answer(r, stamp);
        return 0;
    }
    static std::uint32_t setControllerTime(Simulator& s, Request& r)
    {
        if (r.data == nullptr || r.length < qx_time_stamp::SIZE) return sim_status::INVALID_PARAMETER;
        std::tm wanted{};
        wanted.tm_year = int(get(r.data, qx_time_stamp::year)) - 1900;
        wanted.tm_mon = int(get(r.data, qx_time_stamp::month)) - 1;
        wanted.tm_mday = int(get(r.data, qx_time_stamp::day));
        wanted.tm_hour = int(get(r.data, qx_time_stamp::hour));
        wanted.tm_min = int(get(r.data, qx_time_stamp::minute));
        wanted.tm_sec = int(get(r.data, qx_time_stamp::second));
        // Leaves it to mktime to decide whether daylight saving time applies on that date; a fixed
        // 0 would shift summer times by an hour in zones that have it.
        wanted.tm_isdst = -1;
        // Years before 2000 are refused (tm_year below 100), and second 60 is let through for a
        // leap second. The day is checked only against 31: mktime normalizes the rest, so 31 April
        // becomes 1 May.
        if (wanted.tm_year < 100 || wanted.tm_mon < 0 || wanted.tm_mon > 11 || wanted.tm_mday < 1 ||
            wanted.tm_mday > 31 || wanted.tm_hour > 23 || wanted.tm_min > 59 || wanted.tm_sec > 60)
            return sim_status::INVALID_PARAMETER;
        const std::time_t target = std::mktime(&wanted);
        if (target == std::time_t(-1)) return sim_status::INVALID_PARAMETER;
        const Model& m = s.m_model;
        // Only the difference is stored; the shared clock is left alone, so the other controllers
        // keep their time. If the model stands at 5000 and the target is 5600, the offset is 600,
        // and controllerTime adds it back on each read.
        r.controller->clockOffset = std::int64_t(target) - (m.epoch2000 + m.timeBase + m.clock);
        return 0;
    }
    static std::uint32_t mfcDefaults(Simulator&, Request& r)
    {
        answer(r, buildMfcDefaults(*r.controller));
        return 0;
    }
    static std::uint32_t imageComponents(Simulator&, Request& r)
    {
        Bytes list(8, 0);
        // The size covers just these 8 bytes, so the list carries no component entries.
        put(list.data(), u32(0, "size"), 8);
        answer(r, list);
        return 0;
    }
    static std::uint32_t profiles(Simulator&, Request& r)
    {
        Bytes list(16, 0);
        put(list.data(), u16(4, "profileSize"), 64);
        answer(r, list);
        return 0;
    }
    static std::uint32_t configPage(Simulator&, Request& r)
    {
        // The request is answered in place; nothing of it is changed.
        return r.data == nullptr && r.length ? sim_status::INVALID_PARAMETER : 0;
    }
    static std::uint32_t pdList(Simulator&, Request& r)
    {
        answer(r, buildPdList(*r.controller, r.overclaim));
        return 0;
    }
    static std::uint32_t pdInfo(Simulator&, Request& r)
    {
        const Drive* d = driveOf(r, r.word(0));
        if (d == nullptr) return sim_status::INVALID_PARAMETER;
        answer(r, buildPdInfo(*r.controller, *d));
        return 0;
    }
    static std::uint32_t pdProgress(Simulator&, Request& r)
    {
        const Drive* d = driveOf(r, r.word(0));
        if (d == nullptr) return sim_status::INVALID_PARAMETER;
        answer(r, buildPdProgress(*d));
        return 0;
    }
    // A drive reference in mailbox words 0 and 1 (device id, sequence).
    static Drive* referenced(Request& r, std::uint32_t& status)
    {
        // The device id is checked before the sequence number: an unknown or removed drive gives
        // INVALID_PARAMETER, a known drive with an outdated sequence WRONG_STATE. Callers get
        // either a drive with status 0 or a null pointer with the status to return.
        Drive* d = driveOf(r, r.word(0));
        status = d == nullptr ? sim_status::INVALID_PARAMETER
                 : d->sequence != r.word(1) ? sim_status::WRONG_STATE
                                            : 0;
        return status ? nullptr : d;
    }
    static std::uint32_t setPdState(Simulator& s, Request& r)
    {
        std::uint32_t status = 0;
        Drive* d = referenced(r, status);
        if (d == nullptr) return status;
        const std::uint16_t to = r.word(2);
        const std::uint16_t from = d->state;
        const bool inArray = member(*r.controller, d->deviceId);
        using namespace pd_state;
        // The permitted transitions, each tied to the drive's present state. Going online needs
        // membership in an array, and becoming unconfigured good needs the opposite. A drive in
        // REBUILD or HOT_SPARE matches no line, so it leaves those states only by other commands,
        // such as stopRebuild or removeSpare.
        const bool allowed =
            (to == ONLINE && inArray && (from == OFFLINE || from == FAILED)) ||
            (to == OFFLINE && from == ONLINE) || (to == FAILED && (from == ONLINE || from == OFFLINE)) ||
            (to == UNCONFIGURED_GOOD && !inArray && (from == UNCONFIGURED_BAD || from == JBOD)) ||
            (to == UNCONFIGURED_BAD && from == UNCONFIGURED_GOOD) || (to == JBOD && from == UNCONFIGURED_GOOD);
        if (!allowed) return sim_status::WRONG_STATE;
        setDriveState(s, *r.controller, *d, to, false);
        return 0;
    }
    template <class Target, class Op>
    static void startOperation(Simulator& s, Controller& c, Target& t, Op op)
    {
        // Replaces an entry that is already there and starts again from zero progress. Callers
        // therefore test operations.count(op) first and refuse a second start.
        t.operations[op] = Progress{};
        opEvent(s, c, t, events(op).start, false, 0, 0, std::string(events(op).name) + " started on ");
    }
    // False when the operation was not running.
    template <class Target, class Op>
    static bool stopOperation(Simulator& s, Controller& c, Target& t, Op op)
    {
        // erase() by key returns the number of entries removed, so it serves as the "was it
        // running" test as well. Paused operations are in the map too and can be stopped.
        if (!t.operations.erase(op)) return false;
        opEvent(s, c, t, events(op).stopped, false, 0, 1, std::string(events(op).name) + " stopped on ");
        return true;
    }
    // Mailbox byte 4: 0 pauses, 1 resumes.
    template <class Target, class Op>
    static std::uint32_t pauseOperation(Simulator& s, Request& r, Target& t, Op op)
    {
        auto it = t.operations.find(op);
        const bool pause = r.mailbox[4] == 0;
        // Pausing a paused operation or resuming a running one is refused, so each pause or resume
        // event stands for a real change. A flag above 1 counts as "not pause" one line earlier
        // and is rejected here.
        if (it == t.operations.end() || it->second.paused == pause || r.mailbox[4] > 1) return sim_status::WRONG_STATE;
        it->second.paused = pause;
        const OpEvents& e = events(op);
        // Carries the progress reached so far, not the start value; the operation keeps it and
        // goes on from there after a resume.
        opEvent(s, *r.controller, t, pause ? e.pause : e.resume, true, progressWord(it->second), 0,
                std::string(e.name) + (pause ? " paused on " : " resumed on "));
        return 0;
    }
    static std::uint32_t startPdOp(Simulator& s, Request& r, PdOp op)
    {
        std::uint32_t status = 0;
        Drive* d = referenced(r, status);
        if (d == nullptr) return status;
        if (d->operations.count(op)) return sim_status::WRONG_STATE;
        // A rebuild needs an array member that is offline or failed. The other operations need a
        // drive that is unconfigured good, that is, one outside any configuration.
        if (op == PdOp::Rebuild) {
            if (!member(*r.controller, d->deviceId) ||
                (d->state != pd_state::OFFLINE && d->state != pd_state::FAILED))
                return sim_status::WRONG_STATE;
        } else if (d->state != pd_state::UNCONFIGURED_GOOD) {
            return sim_status::WRONG_STATE;
        }
        startOperation(s, *r.controller, *d, op);
        // Comes after the operation is recorded, so the start event precedes the state event. The
        // state change also bumps the sequence number, so a caller that wants to stop or pause
        // this rebuild must fetch the drive's information again.
        if (op == PdOp::Rebuild) setDriveState(s, *r.controller, *d, pd_state::REBUILD, false);
        return 0;
    }
    static std::uint32_t stopPdOp(Simulator& s, Request& r, PdOp op)
    {
        std::uint32_t status = 0;
        Drive* d = referenced(r, status);
        if (d == nullptr) return status;
        if (!stopOperation(s, *r.controller, *d, op)) return sim_status::WRONG_STATE;
        // A stopped rebuild leaves the drive offline, not in the state it had before. From offline
        // the rebuild can be started again or the drive forced online with setPdState.
        if (op == PdOp::Rebuild) setDriveState(s, *r.controller, *d, pd_state::OFFLINE, false);
        return 0;
    }
    static std::uint32_t pausePdOp(Simulator& s, Request& r, PdOp op)
    {
        std::uint32_t status = 0;
        Drive* d = referenced(r, status);
        if (d == nullptr) return status;
        return pauseOperation(s, r, *d, op);
    }
    static std::uint32_t pauseLdOp(Simulator& s, Request& r, LdOp op)
    {
        std::uint32_t status = 0;
        VirtualDrive* v = ldReferenced(r, status);
        if (v == nullptr) return status;
        return pauseOperation(s, r, *v, op);
    }
    static std::uint32_t pauseRebuild(Simulator& s, Request& r) { return pausePdOp(s, r, PdOp::Rebuild); }
    static std::uint32_t pauseCopyback(Simulator& s, Request& r) { return pausePdOp(s, r, PdOp::Copyback); }
    static std::uint32_t pauseCC(Simulator& s, Request& r) { return pauseLdOp(s, r, LdOp::CC); }
    static std::uint32_t startRebuild(Simulator& s, Request& r) { return startPdOp(s, r, PdOp::Rebuild); }
    static std::uint32_t stopRebuild(Simulator& s, Request& r) { return stopPdOp(s, r, PdOp::Rebuild); }
    static std::uint32_t startClear(Simulator& s, Request& r) { return startPdOp(s, r, PdOp::Clear); }
    static std::uint32_t stopClear(Simulator& s, Request& r) { return stopPdOp(s, r, PdOp::Clear); }
    // Needs only the device id: no sequence number is compared, no event is raised and the drive's
    // sequence stays as it is.
    static std::uint32_t locate(Simulator&, Request& r, bool on)
    {
        Drive* d = driveOf(r, r.word(0));
        if (d == nullptr) return sim_status::INVALID_PARAMETER;
        d->locate = on;
        return 0;
    }
    static std::uint32_t startLocate(Simulator& s, Request& r) { return locate(s, r, true); }
    static std::uint32_t stopLocate(Simulator& s, Request& r) { return locate(s, r, false); }

    static std::uint32_t ldList(Simulator&, Request& r)
    {
        answer(r, buildLdList(*r.controller, r.overclaim));
        return 0;
    }
    static std::uint32_t ldInfo(Simulator&, Request& r)
    {
        const VirtualDrive* v = r.controller->virtualDrive(std::uint8_t(r.word(0)));
        // The lookup uses only the low byte, so this test keeps word 0x0102 from being answered as
        // target 2.
        if (v == nullptr || r.word(0) > 255) return sim_status::INVALID_PARAMETER;
        answer(r, buildLdInfo(*r.controller, *v));
        return 0;
    }
    static std::uint32_t ldProgress(Simulator&, Request& r)
    {
        const VirtualDrive* v = r.controller->virtualDrive(std::uint8_t(r.word(0)));
        if (v == nullptr || r.word(0) > 255) return sim_status::INVALID_PARAMETER;
        answer(r, buildLdProgress(*v));
        return 0;
    }
    // A logical-drive reference in the mailbox: target id in byte 0,
    // sequence number in word 1.
    static VirtualDrive* ldReferenced(Request& r, std::uint32_t& status)
    {
        // The target id is a single byte and the sequence number sits in word 1, that is, bytes 2
        // and 3; byte 1 is not looked at.
        VirtualDrive* v = r.controller->virtualDrive(r.mailbox[0]);
        status = v == nullptr ? sim_status::INVALID_PARAMETER : v->sequence != r.word(1) ? sim_status::WRONG_STATE : 0;
        return status ? nullptr : v;
    }
    static std::uint32_t startLdOp(Simulator& s, Request& r, LdOp op)
    {
        std::uint32_t status = 0;
        VirtualDrive* v = ldReferenced(r, status);
        if (v == nullptr) return status;
        // Checks that hold for each operation started here: it must not be running already, paused
        // or not, and the logical drive must not be offline. Different operations may run side by
        // side.
        if (v->operations.count(op) || v->state == ld_state::OFFLINE) return sim_status::WRONG_STATE;
        // A consistency check compares redundant data, so it is refused for RAID 0, which has
        // none, and for a logical drive that is not optimal.
        if (op == LdOp::CC && (v->state != ld_state::OPTIMAL || v->raid == 0)) return sim_status::WRONG_STATE;
        startOperation(s, *r.controller, *v, op);
        return 0;
    }
    static std::uint32_t stopLdOp(Simulator& s, Request& r, LdOp op)
    {
        std::uint32_t status = 0;
        VirtualDrive* v = ldReferenced(r, status);
        if (v == nullptr) return status;
        return stopOperation(s, *r.controller, *v, op) ? 0 : sim_status::WRONG_STATE;
    }
    static std::uint32_t startCC(Simulator& s, Request& r) { return startLdOp(s, r, LdOp::CC); }
    static std::uint32_t stopCC(Simulator& s, Request& r) { return stopLdOp(s, r, LdOp::CC); }
    static std::uint32_t startInit(Simulator& s, Request& r) { return startLdOp(s, r, LdOp::Init); }
    static std::uint32_t stopInit(Simulator& s, Request& r) { return stopLdOp(s, r, LdOp::Init); }

    // Drives of arrays no logical drive uses any more return to the pool.
    static void dropUnusedArrays(Simulator& s, Controller& c)
    {
        for (auto it = c.arrays.begin(); it != c.arrays.end();) {
            const std::uint16_t ref = it->ref;
            const bool used = std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(), [&](const VirtualDrive& v) {
                return std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end();
            });
            // An array can carry several logical drives, so it stays until the last one that names
            // it is gone. Call this only after the logical drive has been erased from the
            // controller.
            if (used) {
                ++it;
                continue;
            }
            // The drive list must be copied before the erase destroys the array that holds it.
            const std::vector<std::uint16_t> drives = it->drives;
            it = c.arrays.erase(it);
            // Dedicated spares must not keep a reference to an array that no longer exists. The
            // spare itself stays, even if its list becomes empty.
            for (Spare& sp : c.spares)
                sp.arrays.erase(std::remove(sp.arrays.begin(), sp.arrays.end(), ref), sp.arrays.end());
            for (std::uint16_t id : drives)
                if (Drive* d = c.drive(id)) {
                    // Operations end without a stop event when their array goes, and the clock
                    // then has nothing left to complete on a drive that is back in the pool.
                    d->operations.clear();
                    setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
                }
        }
    }
    static std::uint32_t deleteLd(Simulator& s, Request& r)
    {
        std::uint32_t status = 0;
        VirtualDrive* v = ldReferenced(r, status);
        if (v == nullptr) return status;
        Controller& c = *r.controller;
        // v points into the vector, so after the erase it would refer to the next logical drive or
        // past the end. The copy keeps the target id for the event.
        const VirtualDrive gone = *v;
        c.virtualDrives.erase(c.virtualDrives.begin() + (v - c.virtualDrives.data()));
        ldEvent(s, c, gone, 139, ARG_LD, 0, 0, 0, "Deleted " + vdName(gone));
        dropUnusedArrays(s, c);
        return 0;
    }

    static bool extendedRequest(const Request& r)
    {
        // Either the caller asks for the extended layout with 2 in mailbox byte 0, or the
        // controller is set to use it for all configuration reads.
        return r.mailbox[0] == 2 || r.controller->extendedConfig;
    }
    static std::uint32_t config(Simulator&, Request& r)
    {
        if (!r.controller->raidCapable()) return sim_status::INVALID_OPCODE;
        answer(r, buildConfig(*r.controller, extendedRequest(r), r.overclaim));
        return 0;
    }
    static std::uint32_t clearConfig(Simulator& s, Request& r)
    {
        Controller& c = *r.controller;
        if (!c.raidCapable()) return sim_status::INVALID_OPCODE;
        // The logical drives go first. The drive state changes below each run refreshLdStates,
        // which then finds nothing to report, so no degraded or offline events appear for logical
        // drives that are being deleted.
        c.virtualDrives.clear();
        c.spares.clear();
        // The members are collected before the arrays are cleared, since afterwards nothing tells
        // which drives belonged to them. Other drives keep their state, apart from hot spares,
        // which are released too; foreign configurations are untouched.
        std::vector<std::uint16_t> drives;
        for (const Array& a : c.arrays) drives.insert(drives.end(), a.drives.begin(), a.drives.end());
        c.arrays.clear();
        for (Drive& d : c.drives)
            if (d.state == pd_state::HOT_SPARE ||
                std::find(drives.begin(), drives.end(), d.deviceId) != drives.end()) {
                d.operations.clear();
                setDriveState(s, c, d, pd_state::UNCONFIGURED_GOOD, false);
            }
        ctrlEvent(s, c, 4, "Configuration cleared");
        return 0;
    }
    static std::uint32_t addConfig(Simulator& s, Request& r);
    static std::uint32_t makeSpare(Simulator& s, Request& r)
    {
        // Reads a whole qx_spare record. The library's two hot-spare commands carry only a drive
        // reference or a short list, so dispatch builds such a record from them and calls this
        // handler directly.
        if (r.data == nullptr || r.length < qx_spare::SIZE) return sim_status::INVALID_PARAMETER;
        Controller& c = *r.controller;
        Drive* d = driveOf(r, std::uint16_t(get(r.data, qx_spare::deviceId)));
        if (d == nullptr) return sim_status::INVALID_PARAMETER;
        if (d->sequence != get(r.data, qx_spare::sequenceNumber) || d->state != pd_state::UNCONFIGURED_GOOD)
            return sim_status::WRONG_STATE;
        Spare spare;
        spare.deviceId = d->deviceId;
        spare.dedicated = get(r.data, qx_spare::dedicated) != 0;
        // The count comes from the caller and is limited to the slots the record really has, so
        // the loop never reads beyond the reference table.
        const std::size_t n = std::min<std::size_t>(get(r.data, qx_spare::arrayCount), qx_spare::arrayRefs.count);
        for (std::size_t k = 0; k < n; ++k) {
            const auto ref = std::uint16_t(get(r.data, u16(qx_spare::arrayRefs.entry(std::uint32_t(k)), "ref")));
            if (c.array(ref) == nullptr) return sim_status::INVALID_PARAMETER;
            spare.arrays.push_back(ref);
        }
        // A dedicated spare must name at least one array. All tests end here: the controller is
        // changed only after the whole record is accepted, so a refused request leaves neither a
        // spare nor a state change.
        if (spare.dedicated && spare.arrays.empty()) return sim_status::INVALID_PARAMETER;
        c.spares.push_back(spare);
        setDriveState(s, c, *d, pd_state::HOT_SPARE, false);
        return 0;
    }
    static std::uint32_t removeSpare(Simulator& s, Request& r)
    {
        std::uint32_t status = 0;
        Drive* d = referenced(r, status);
        if (d == nullptr) return status;
        Controller& c = *r.controller;
        // A matching sequence number is not enough: the drive must be listed as a spare. Its state
        // changes after the list entry is gone.
        if (c.spare(d->deviceId) == nullptr) return sim_status::WRONG_STATE;
        c.spares.erase(std::remove_if(c.spares.begin(), c.spares.end(),
                                      [&](const Spare& sp) { return sp.deviceId == d->deviceId; }),
                       c.spares.end());
        setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
        return 0;
    }
    static std::uint32_t foreignScan(Simulator&, Request& r)
    {
        answer(r, buildForeignScan(*r.controller));
        return 0;
    }
    // The configuration that importing foreign configuration `index` (0xFF:
    // all of them) would give.
    static std::uint32_t configAfterImport(Simulator&, Request& r)
    {
        Controller& c = *r.controller;
        if (!c.raidCapable()) return sim_status::INVALID_OPCODE;
        const unsigned index = r.mailbox[0];
        if (index != 0xFF && index >= c.foreign.size()) return sim_status::INVALID_PARAMETER;
        // Works on copies, so the preview leaves the controller as it is. With 0xFF and no foreign
        // configuration it simply gives the present one, whereas importForeign refuses that case.
        std::vector<Array> arrays = c.arrays;
        std::vector<VirtualDrive> vds = c.virtualDrives;
        for (std::size_t i = 0; i < c.foreign.size(); ++i)
            if (index == 0xFF || index == i) {
                arrays.insert(arrays.end(), c.foreign[i].arrays.begin(), c.foreign[i].arrays.end());
                vds.insert(vds.end(), c.foreign[i].virtualDrives.begin(), c.foreign[i].virtualDrives.end());
            }
        answer(r, buildConfig(c, arrays, vds, c.spares, c.extendedConfig, r.overclaim));
        return 0;
    }
    static std::uint32_t importForeign(Simulator& s, Request& r)
    {
        Controller& c = *r.controller;
        const unsigned index = r.mailbox[0];
        if (c.foreign.empty() || (index != 0xFF && index >= c.foreign.size())) return sim_status::INVALID_PARAMETER;
        std::vector<ForeignConfig> taken;
        for (std::size_t i = 0; i < c.foreign.size(); ++i)
            if (index == 0xFF || index == i) taken.push_back(c.foreign[i]);
        // An import that would clash with what is configured is refused whole.
        for (const ForeignConfig& f : taken) {
            for (const VirtualDrive& v : f.virtualDrives)
                if (c.virtualDrive(v.targetId) != nullptr) return sim_status::WRONG_STATE;
            for (const Array& a : f.arrays)
                if (c.array(a.ref) != nullptr) return sim_status::WRONG_STATE;
        }
        // The model changes from here on. Each array is added before its drives go online, because
        // setDriveState recomputes logical drives that may depend on it.
        for (const ForeignConfig& f : taken) {
            for (const Array& a : f.arrays) {
                c.arrays.push_back(a);
                for (std::uint16_t id : a.drives)
                    if (Drive* d = c.drive(id)) {
                        d->foreign = false;
                        setDriveState(s, c, *d, pd_state::ONLINE, false);
                    }
            }
            for (VirtualDrive v : f.virtualDrives) c.virtualDrives.push_back(v);
        }
        // Erasing one entry moves the later ones down, so the indexes a caller got from a scan no
        // longer hold: after importing 0 of three, the former 1 is 0.
        if (index == 0xFF) c.foreign.clear();
        else c.foreign.erase(c.foreign.begin() + index);
        // Sets the final states directly, without state events, once all arrays and drives are in
        // place.
        for (VirtualDrive& v : c.virtualDrives) v.state = computeLdState(c, v);
        ctrlEvent(s, c, 219, "Foreign configuration imported");
        return 0;
    }
    static std::uint32_t clearForeign(Simulator& s, Request& r)
    {
        Controller& c = *r.controller;
        const unsigned index = r.mailbox[0];
        if (c.foreign.empty() || (index != 0xFF && index >= c.foreign.size())) return sim_status::INVALID_PARAMETER;
        // Only the foreign mark is taken off the drives. Their state and sequence number stay the
        // same, so references taken before remain valid.
        for (std::size_t i = 0; i < c.foreign.size(); ++i) {
            if (index != 0xFF && index != i) continue;
            for (const Array& a : c.foreign[i].arrays)
                for (std::uint16_t id : a.drives)
                    if (Drive* d = c.drive(id)) d->foreign = false;
        }
        if (index == 0xFF) c.foreign.clear();
        else c.foreign.erase(c.foreign.begin() + index);
        ctrlEvent(s, c, 220, "Foreign configuration cleared");
        return 0;
    }
    static std::uint32_t bbuStatus(Simulator&, Request& r)
    {
        // Without an energy pack this is a state error, not an invalid opcode: the controller
        // knows the command but has nothing to report.
        if (!r.controller->energyPack.present) return sim_status::WRONG_STATE;
        answer(r, buildBbuStatus(*r.controller));
        return 0;
    }
    static std::uint32_t enclosureList(Simulator&, Request& r)
    {
        // Mailbox byte 0 selects the layout: 0 gives the basic list, any other value the extended
        // one.
        answer(r, r.mailbox[0] == 0 ? buildEnclosureList(*r.controller, r.overclaim)
                                    : buildEnclosureListExt(*r.controller));
        return 0;
    }

    struct DcmdRow {
        std::uint32_t opcode;
        Handler handler;
    };
    // This table is searched before KNOWN_OPCODES, so an opcode listed here is served even if it
    // is absent there. An opcode that needs only the default answer belongs in KNOWN_OPCODES
    // alone.
    static const DcmdRow* findDcmd(std::uint32_t opcode)
    {
        static const DcmdRow rows[] = {
            {0x01010000, ctrlInfo},       {0x01020100, ctrlProps},     {0x01020200, setCtrlProps},
            {0x01030100, alarmState},     {0x01030200, alarmEnable},   {0x01030300, alarmDisable},
            {0x01080101, controllerTime}, {0x01080102, setControllerTime},
            {0x010E0201, mfcDefaults},    {0x010F0500, imageComponents}, {0x011C0300, profiles},
            {0x01400100, configPage},     {0x02010000, pdList},        {0x02020000, pdInfo},
            {0x02030100, setPdState},     {0x02040100, startRebuild},  {0x02040200, stopRebuild},
            {0x02050100, startClear},     {0x02050200, stopClear},     {0x02060000, pdProgress},
            {0x02070100, startLocate},    {0x02070200, stopLocate},    {0x020E0100, pauseRebuild},
            {0x020E0200, pauseCopyback},  {0x03120200, pauseCC},       {0x03010000, ldList},
            {0x03020000, ldInfo},         {0x03050100, startCC},       {0x03050200, stopCC},
            {0x03060100, startInit},      {0x03060200, stopInit},      {0x03080000, ldProgress},
            {0x03090000, deleteLd},       {0x04010000, config},        {0x04020000, addConfig},
            {0x04030000, clearConfig},    {0x04040000, makeSpare},     {0x04050000, removeSpare},
            {0x04060100, foreignScan},    {0x04060300, configAfterImport}, {0x04060400, importForeign},
            {0x04060500, clearForeign},   {0x05010000, bbuStatus},     {0x09010000, enclosureList},
        };
        for (const DcmdRow& row : rows)
            if (row.opcode == opcode) return &row;
        return nullptr;
    }

    static std::uint32_t runDcmd(Simulator& s, Request& r)
    {
        // After this test a handler can see a null buffer only together with length 0. Reads then
        // succeed without writing, and handlers that need input still check for it themselves.
        if (r.data == nullptr && r.length != 0) return sim_status::INVALID_PARAMETER;
        if (const DcmdRow* row = findDcmd(r.opcode)) return row->handler(s, r);
        if (!contains(KNOWN_OPCODES, r.opcode)) return sim_status::INVALID_OPCODE;
        // Only for opcodes without a handler. Writes and plain actions return success and leave
        // the caller's buffer alone.
        if (r.direction == 2) answer(r, Bytes());
        return 0;
    }
};

std::uint32_t Handlers::addConfig(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    if (!c.raidCapable()) return sim_status::INVALID_OPCODE;
    if (r.data == nullptr || r.length < qx_config_data::HEADER_SIZE) return sim_status::INVALID_PARAMETER;
    const ConfigDataView view(r.data, r.length);
    // The counts the view can reach must equal those in the header. A record that announces more
    // arrays or logical drives than it carries is refused instead of being applied in part.
    if (!view.valid() || view.arrayCount() != get(r.data, qx_config_data::arrayCount) ||
        view.ldCount() != get(r.data, qx_config_data::ldCount))
        return sim_status::INVALID_PARAMETER;
    const ArrayLayout& layout = view.arrayLayout();
    std::vector<Array> arrays;
    for (std::size_t i = 0; i < view.arrayCount(); ++i) {
        const unsigned char* a = view.array(i);
        Array array;
        array.ref = std::uint16_t(get(a, layout.arrayRef));
        // Limited to the entries the array layout holds, whatever count the record states.
        const std::size_t n = std::min<std::size_t>(get(a, layout.driveCount), layout.drives.count);
        for (std::size_t k = 0; k < n; ++k) {
            const auto id = std::uint16_t(get(a + layout.drives.entry(std::uint32_t(k)), layout.driveDeviceId));
            const Drive* d = c.drive(id);
            if (d == nullptr || !d->present) return sim_status::INVALID_PARAMETER;
            array.drives.push_back(id);
        }
        if (array.drives.empty()) return sim_status::INVALID_PARAMETER;
        arrays.push_back(array);
    }
    // Arrays already configured may be named again; new ones need free drives.
    std::vector<Array> added;
    for (const Array& a : arrays) {
        // Naming an existing array adds a logical drive to it. The drive list must then be
        // identical, including its order; otherwise the request describes a different array under
        // a used reference.
        if (const Array* existing = c.array(a.ref)) {
            if (existing->drives != a.drives) return sim_status::WRONG_STATE;
            continue;
        }
        // Every id was found in the model while parsing, so the lookup cannot give null here.
        // Drives of existing arrays skip this test because they are in use already.
        for (std::uint16_t id : a.drives)
            if (c.drive(id)->state != pd_state::UNCONFIGURED_GOOD) return sim_status::WRONG_STATE;
        added.push_back(a);
    }
    std::vector<VirtualDrive> vds;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* l = view.ld(i);
        using namespace qx_ld_config;
        VirtualDrive v;
        v.targetId = std::uint8_t(get(l, targetId));
        // The id 0xFF or one already taken leads to automatic assignment: the lowest id free on
        // the controller and among the logical drives parsed earlier in this request. With 0 and 1
        // on the controller and 2 just given out, the next gets 3.
        if (v.targetId == 0xFF || c.virtualDrive(v.targetId) != nullptr)
            for (v.targetId = 0; c.virtualDrive(v.targetId) != nullptr ||
                                 std::any_of(vds.begin(), vds.end(), [&](const VirtualDrive& o) { return o.targetId == v.targetId; });)
                ++v.targetId;
        const unsigned prl = unsigned(get(l, qx_ld_config::primaryRaidLevel));
        const unsigned depth = unsigned(get(l, spanDepth));
        if (depth == 0 || depth > spans.count) return sim_status::INVALID_PARAMETER;
        // Several spans of levels 1, 5 and 6 become the nested levels: level 5 over three spans
        // gives 50, level 1 over two gives 10. RAID 0 stays 0 however many spans it has. Levels
        // outside 0, 1, 5 and 6 are refused on the next line.
        v.raid = depth > 1 && (prl == 1 || prl == 5 || prl == 6) ? prl * 10 : prl;
        if (prl != 0 && prl != 1 && prl != 5 && prl != 6) return sim_status::INVALID_PARAMETER;
        v.stripe = std::uint8_t(get(l, stripeSize));
        for (unsigned sp = 0; sp < depth; ++sp) {
            const auto ref = std::uint16_t(get(l, spans.at(sp, span::arrayRef)));
            // A span may refer only to arrays listed in this request, so a logical drive on an
            // existing array must come with that array's entry as well.
            if (std::none_of(arrays.begin(), arrays.end(), [&](const Array& a) { return a.ref == ref; }))
                return sim_status::INVALID_PARAMETER;
            v.arrays.push_back(ref);
            v.blocksPerDrive = get(l, spans.at(sp, span::numBlocks));
        }
        // The name field is 16 bytes and may be full, without a terminator. The zeroed 17th byte
        // ends the string in that case.
        char name[17] = {};
        std::memcpy(name, l + qx_ld_config::name.offset, 16);
        v.name = name;
        vds.push_back(v);
    }
    // Everything before this loop only reads and checks, so a refused configuration leaves the
    // model unchanged. Arrays come before logical drives because computeLdState needs both the
    // arrays and the new states of their drives.
    for (const Array& a : added) {
        c.arrays.push_back(a);
        for (std::uint16_t id : a.drives) setDriveState(s, c, *c.drive(id), pd_state::ONLINE, false);
    }
    for (VirtualDrive& v : vds) {
        // Computed before the logical drive is added, so its first state raises no state-change
        // event; the creation event is its only announcement.
        v.state = computeLdState(c, v);
        c.virtualDrives.push_back(v);
        ldEvent(s, c, v, 138, ARG_LD, 0, 0, 0, "Created " + vdName(v));
    }
    return 0;
}

namespace {

// A library command turned into its DCMD twin: the parameters it carries
// in the packet land where the DCMD mailbox carries them.
struct LibraryRow {
    std::uint8_t type;
    std::uint8_t command;
    std::uint32_t opcode;
    std::uint8_t direction;
    // Called after opcode and direction are set, with the mailbox still all zero. It has to write
    // only the bytes its DCMD handler reads.
    void (*parameters)(const unsigned char* packet, Request& r);
};

void none(const unsigned char*, Request&) {}
void deviceAt8(const unsigned char* p, Request& r) { r.setWord(0, std::uint16_t(get(p, vx_packet::word8))); }
// Produces the layout that referenced() expects: device id in word 0, sequence number in word 1.
void driveRef(const unsigned char* p, Request& r)
{
    r.setWord(0, std::uint16_t(get(p, vx_packet::word8)));
    r.setWord(1, std::uint16_t(get(p, vx_packet::word10)));
}
// In the packet the sequence number comes before the target id; ldReferenced wants the id in byte
// 0 and the sequence in word 1, so the two change places.
void ldRef(const unsigned char* p, Request& r)
{
    r.mailbox[0] = std::uint8_t(get(p, vx_packet::byte10));
    r.setWord(1, std::uint16_t(get(p, vx_packet::word8)));
}
// Writes a whole word with a zero high byte, because ldInfo reads word 0 and refuses values above
// 255.
void ldTargetAt10(const unsigned char* p, Request& r) { r.setWord(0, std::uint8_t(get(p, vx_packet::byte10))); }
void extendedFlag(const unsigned char* p, Request& r) { r.mailbox[0] = get(p, vx_packet::byte16) == 2 ? 2 : 0; }
void foreignIndex(const unsigned char* p, Request& r) { r.mailbox[0] = std::uint8_t(get(p, vx_packet::byte8)); }
void selector(const unsigned char* p, Request& r) { r.mailbox[0] = std::uint8_t(get(p, vx_packet::byte16)); }
// The library has separate commands for online and offline, but the DCMD has just one with the
// wanted state in word 2. These two functions supply the fixed state; stateAt16 takes it from the
// packet.
void stateOnline(const unsigned char* p, Request& r)
{
    driveRef(p, r);
    r.setWord(2, pd_state::ONLINE);
}
void stateOffline(const unsigned char* p, Request& r)
{
    driveRef(p, r);
    r.setWord(2, pd_state::OFFLINE);
}
void stateAt16(const unsigned char* p, Request& r)
{
    driveRef(p, r);
    r.setWord(2, std::uint16_t(get(p, vx_packet::byte16)));
}
void initType(const unsigned char* p, Request& r)
{
    ldRef(p, r);
    r.mailbox[4] = std::uint8_t(get(p, vx_packet::byte16));
}
// Mirrors the size rule in ctrlProps: a buffer longer than the basic record asks for the larger
// form.
void propertiesSize(const unsigned char* p, Request& r)
{
    r.mailbox[0] = get(p, vx_packet::dataLength) > qx_ctrl_prop::SIZE ? 1 : 0;
}

// Commands absent here fall through to the switch in dispatch, so a row added for one of those
// would take precedence over its case there.
const LibraryRow LIBRARY_ROWS[] = {
    {1, 0, 0x01010000, 2, none},          {1, 1, 0x01020100, 2, propertiesSize},
    {1, 2, 0x01020200, 1, propertiesSize}, {1, 4, 0x02010000, 2, none},
    {1, 5, 0x09010000, 2, selector},      {1, 7, 0x01030100, 2, none},
    {1, 8, 0x01030200, 0, none},          {1, 9, 0x01030300, 0, none},
    {1, 10, 0x01030400, 0, none},         {1, 13, 0x03010000, 2, none},
    {1, 14, 0x01070100, 2, none},         {1, 15, 0x01070200, 2, none},
    {2, 0, 0x02020000, 2, deviceAt8},     {2, 1, 0x02030100, 0, stateOnline},
    {2, 2, 0x02030100, 0, stateOffline},  {2, 5, 0x02040100, 0, driveRef},
    {2, 6, 0x02040200, 0, driveRef},      {2, 7, 0x02060000, 2, deviceAt8},
    {2, 8, 0x02070100, 0, driveRef},      {2, 9, 0x02070200, 0, deviceAt8},
    {2, 13, 0x04050000, 0, driveRef},     {2, 17, 0x02050100, 0, driveRef},
    {2, 18, 0x02050200, 0, driveRef},     {2, 19, 0x02030100, 0, stateAt16},
    {3, 0, 0x03020000, 2, ldTargetAt10},  {3, 3, 0x03090000, 0, ldRef},
    {3, 6, 0x03050100, 0, ldRef},         {3, 7, 0x03050200, 0, ldRef},
    {3, 8, 0x03080000, 2, deviceAt8},     {3, 9, 0x03060100, 0, initType},
    {3, 10, 0x03060200, 0, ldRef},        {4, 0, 0x04010000, 2, extendedFlag},
    {4, 1, 0x04020000, 1, none},          {4, 2, 0x04030000, 0, none},
    {4, 3, 0x04060100, 2, none},          {4, 5, 0x04060300, 2, foreignIndex},
    {4, 6, 0x04060400, 0, foreignIndex},  {4, 7, 0x04060500, 0, foreignIndex},
    {4, 9, 0x04070000, 2, none},          {5, 0, 0x05010000, 2, none},
    {5, 1, 0x05020000, 2, none},          {5, 2, 0x05030000, 2, none},
    {5, 4, 0x05050100, 2, none},
};

const LibraryRow* findLibraryRow(std::uint8_t type, std::uint8_t command)
{
    for (const LibraryRow& row : LIBRARY_ROWS)
        if (row.type == type && row.command == command) return &row;
    return nullptr;
}

void writeVersion(unsigned char* data, std::uint32_t length, Library library, bool packaged)
{
    // Sized for the packaged form and used for both. The reply is built here in full and then cut
    // to the caller's length, so a short buffer gets the beginning of the record.
    unsigned char reply[vx_version_reply::SIZE_PACKAGED] = {};
    if (packaged) {
        // The packaged version is spread over seven text fields that read "8.00.01-07" together.
        // The separators take fields of their own.
        static const char* const parts[] = {"8", ".", "00", ".", "01", "-", "07"};
        for (std::uint32_t i = 0; i < 7; ++i)
            std::memcpy(reply + vx_version_reply::packagedTexts.entry(i), parts[i], std::strlen(parts[i]));
    } else {
        const std::string head = library == Library::IR3 ? "17.00.0" : "02.00.0";
        // Copies the full field width without a terminator, so a replacement text must be at least
        // as long as its field.
        std::memcpy(reply + vx_version_reply::shortHead.offset, head.data(), vx_version_reply::shortHead.width);
        std::memcpy(reply + vx_version_reply::shortTail.offset, "SIM-0001", vx_version_reply::shortTail.width);
    }
    const std::uint32_t size = packaged ? vx_version_reply::SIZE_PACKAGED : vx_version_reply::SIZE_SHORT;
    std::memset(data, 0, length);
    std::memcpy(data, reply, std::min(size, length));
}

// SCSI pass-through: standard INQUIRY, the VPD pages 0x00 and 0x80 and the
// temperature log page of a drive are answered from the model; every other
// command reads zeros.
std::uint32_t scsi(Controller& c, unsigned char* frame, std::uint32_t length)
{
    using namespace scsi_frame;
    if (frame == nullptr || length < HEADER_SIZE) return sim_status::INVALID_PARAMETER;
    // The answer may use neither more than the caller asked for nor more than the frame has after
    // its header. A frame with 100 bytes behind the header and a transfer length of 255 gets 100.
    const std::uint32_t room = std::min<std::uint32_t>(std::uint32_t(get(frame, transferLength)), length - HEADER_SIZE);
    unsigned char* out = frame + HEADER_SIZE;
    // Cleared before the command is looked at, so commands that are not modelled succeed with
    // zeros instead of returning old buffer contents.
    std::memset(out, 0, room);
    const std::uint16_t id = std::uint16_t(get(frame, target));
    const unsigned char* command = frame + cdb.offset;
    // Kind 0 addresses a logical drive: it must exist, and every command to it then reads zeros.
    // The id test stops a number above 255 from matching through its low byte.
    if (get(frame, kind) == 0) return c.virtualDrive(std::uint8_t(id)) != nullptr && id < 256 ? 0 : sim_status::INVALID_PARAMETER;
    const Drive* d = c.drive(id);
    if (d == nullptr || !d->present) return sim_status::INVALID_PARAMETER;
    Bytes answer(96, 0);
    // LOG SENSE; the page code is the low six bits of byte 2, so the page-control bits above them
    // do not matter. A value of 0x4D there, for example, still selects page 0x0D.
    if (command[0] == 0x4D && (command[2] & 0x3F) == 0x0D) {
        // The temperature log page; ATA drives answer in the layout the
        // command layer parses for them (0x2F at 0, the value at 10).
        if (d->interface == "SATA") {
            answer[0] = 0x2F;
            answer[10] = d->temperature;
        } else {
            // The SCSI layout: a 4-byte page header with page length 12, then the first parameter
            // from byte 4 with its control byte at 6 and a length of 2. The temperature is the
            // second of those two bytes, at byte 9.
            answer[0] = 0x0D;
            answer[3] = 12;
            answer[6] = 0x03;
            answer[7] = 2;
            answer[9] = d->temperature;
        }
        std::memcpy(out, answer.data(), std::min<std::size_t>(answer.size(), room));
        return 0;
    }
    if (command[0] != 0x12) return 0;
    // The low bit of byte 1 asks for a vital product data page; without it the standard INQUIRY
    // data is returned.
    if ((command[1] & 1) == 0) {
        // Counts the bytes after byte 4: 5 + 91 makes the 96 bytes of the answer.
        answer[4] = 91;  // additional length
        answer[2] = 6;   // SPC-4
        // The text fields are 8 bytes of vendor, 16 of product and 4 of revision, 28 in all,
        // padded with spaces as SCSI requires. Shorter names keep the spaces behind them and
        // longer ones are cut.
        std::memset(answer.data() + 8, ' ', 28);
        std::memcpy(answer.data() + 8, d->vendor.data(), std::min<std::size_t>(d->vendor.size(), 8));
        std::memcpy(answer.data() + 16, d->product.data(), std::min<std::size_t>(d->product.size(), 16));
        std::memcpy(answer.data() + 32, d->revision.data(), std::min<std::size_t>(d->revision.size(), 4));
    } else if (command[2] == 0x00) {
        answer[1] = 0x00;
        // The list of supported pages has two entries, 0x00 and 0x80. A page added below must be
        // entered here and counted in this length.
        answer[3] = 2;
        answer[4] = 0x00;
        answer[5] = 0x80;
    } else if (command[2] == 0x80) {
        // Limits the serial number so that it stays within the answer buffer after its 4-byte page
        // header; the page length states the shortened size.
        const std::size_t n = std::min<std::size_t>(d->serial.size(), 60);
        answer[1] = 0x80;
        answer[3] = std::uint8_t(n);
        std::memcpy(answer.data() + 4, d->serial.data(), n);
    } else {
        return sim_status::INVALID_PARAMETER;
    }
    std::memcpy(out, answer.data(), std::min<std::size_t>(answer.size(), room));
    return 0;
}

}  // namespace

std::uint32_t Simulator::dispatch(Library library, unsigned char* packet, std::string& traceExtra)
{
    const std::uint8_t type = std::uint8_t(get(packet, vx_packet::type));
    const std::uint8_t command = std::uint8_t(get(packet, vx_packet::command));
    const std::uint32_t id = std::uint32_t(get(packet, vx_packet::controllerId));
    std::uint32_t length = std::uint32_t(get(packet, vx_packet::dataLength));
    unsigned char* data = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(get(packet, vx_packet::dataPointer)));
    // From here on a null data pointer implies length 0, so the tests further down need to check
    // only one of the two.
    if (data == nullptr && length != 0) return sim_status::INVALID_PARAMETER;

    // Library-wide commands.
    if (type == 0) {
        switch (command) {
        case 0: {
            if (data == nullptr || length < 2) return sim_status::INVALID_PARAMETER;
            std::memset(data, 0, length);
            const std::vector<std::uint32_t> ids = m_model.listed(library);
            const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(ids.size()), vx_init_reply::MAX_CONTROLLERS);
            put(data, vx_init_reply::count, n);
            for (std::uint32_t i = 0; i < n; ++i) {
                // The count is written in full even if the buffer cannot hold all the ids; only
                // the slots that fit are filled. A caller can compare the two and ask again with
                // more room.
                const Field slot = vx_init_reply::ids.at(i, u32(0, "id"));
                if (fits(slot, length)) put(data, slot, ids[i]);
            }
            // Without a topology the library has nothing to serve.
            return m_loadError.empty() ? 0 : sim_status::WRONG_STATE;
        }
        case 1: {
            auto* input = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(get(packet, vx_packet::param16)));
            if (input == nullptr) return sim_status::INVALID_PARAMETER;
            const std::uint32_t target = std::uint32_t(get(input, vx_event_registration::controllerId));
            Controller* c = m_model.find(library, target);
            if (c == nullptr) return sim_status::INVALID_PARAMETER;
            auto callback = reinterpret_cast<EventCallback>(
                static_cast<std::uintptr_t>(get(input, vx_event_registration::callback)));
            if (callback == nullptr) return sim_status::INVALID_PARAMETER;
            // One registration exists for each library and controller. A repeated one replaces the
            // earlier callback and gets a new registration number, so the two can be told apart.
            m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                                 [&](const Registration& reg) {
                                                     return reg.library == library && reg.libId == target;
                                                 }),
                                  m_registrations.end());
            m_registrations.push_back({library, target,
                                       std::uint32_t(get(input, vx_event_registration::firstSequence)),
                                       m_nextRegistration++, callback});
            char extra[32];
            std::snprintf(extra, sizeof extra, " ctrl=0x%08x", target);
            traceExtra += extra;
            return 0;
        }
        case 4:
        case 12:
            if (data == nullptr) return sim_status::INVALID_PARAMETER;
            writeVersion(data, length, library, command == 12);
            return 0;
        case 8:
            if (data) std::memset(data, 0, length);
            return 0;
        case 9:
            // Drops the registrations of this library alone; those made through the other
            // libraries stay in place.
            m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                                 [&](const Registration& reg) { return reg.library == library; }),
                                  m_registrations.end());
            return 0;
        default: return sim_status::INVALID_OPCODE;
        }
    }

    Controller* c = m_model.find(library, id);
    {
        char extra[32];
        std::snprintf(extra, sizeof extra, " ctrl=0x%08x", id);
        traceExtra += extra;
    }
    if (c == nullptr) return sim_status::INVALID_PARAMETER;

    std::uint32_t injected = 0;
    bool overclaim = false;
    // Type in the high byte, command in the low one: type 2, command 10 gives 0x020A. The switch
    // below and PLAIN_COMMANDS use the same form.
    const std::uint32_t commandKey = (std::uint32_t(type) << 8) | command;
    // Failures can be set for the library command or for the DCMD it leads to. This is the first
    // test; the second, with the opcode as key, comes just before runDcmd.
    if (takeFailure(library, c, false, commandKey, injected, overclaim)) return injected;

    Request r;
    r.library = library;
    r.controller = c;
    r.data = data;
    r.length = length;
    r.overclaim = overclaim;

    if (type == 6 && command == 3) {
        if (data == nullptr || length < dcmd_frame::SIZE) return sim_status::INVALID_PARAMETER;
        r.opcode = std::uint32_t(get(data, dcmd_frame::opcode));
        r.direction = std::uint8_t(get(data, dcmd_frame::direction));
        // Length and buffer are now those named inside the frame, not those of the packet. runDcmd
        // repeats the null-pointer test because the earlier one covered only the packet's own
        // pair.
        r.length = std::uint32_t(get(data, dcmd_frame::dataLength));
        r.data = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(get(data, dcmd_frame::dataPointer)));
        std::memcpy(r.mailbox, data + dcmd_frame::mailbox.offset, sizeof r.mailbox);
        char extra[48];
        std::snprintf(extra, sizeof extra, " opcode=0x%08x mbox=%u", r.opcode, r.mailbox[0]);
        traceExtra += extra;
        // The IT and IR libraries take only the listed opcodes this way; the same function may
        // still be reachable for them as an ordinary library command through the table below.
        if (library != Library::QX && !contains(IR_DCMD_OPCODES, r.opcode)) return sim_status::INVALID_OPCODE;
        if (takeFailure(library, c, true, r.opcode, injected, r.overclaim)) return injected;
        return Handlers::runDcmd(*this, r);
    }

    if (const LibraryRow* row = findLibraryRow(type, command)) {
        r.opcode = row->opcode;
        r.direction = row->direction;
        row->parameters(packet, r);
        if (takeFailure(library, c, true, r.opcode, injected, r.overclaim)) return injected;
        return Handlers::runDcmd(*this, r);
    }

    switch (commandKey) {
    case 0x010B:  // PCI information
        if (data == nullptr) return sim_status::INVALID_PARAMETER;
        answer(r, buildPciInfo(*c));
        return 0;
    case 0x0113: {  // driver version
        if (data == nullptr) return sim_status::INVALID_PARAMETER;
        Bytes version(112, 0);
        std::memcpy(version.data(), "sim-1.0", 7);
        answer(r, version);
        return 0;
    }
    case 0x011A:  // controller reset
        // Operations vanish without stop events, and the drives keep their states: one that was
        // rebuilding stays in REBUILD, with no operation left to finish it.
        for (Drive& d : c->drives) d.operations.clear();
        for (VirtualDrive& v : c->virtualDrives) v.operations.clear();
        Handlers::ctrlEvent(*this, *c, 452, "Controller reset");
        return 0;
    case 0x020A: {  // global hot spare from a drive reference
        unsigned char spare[qx_spare::SIZE] = {};
        put(spare, qx_spare::deviceId, get(packet, vx_packet::word8));
        put(spare, qx_spare::sequenceNumber, get(packet, vx_packet::word10));
        // The record lives on this stack frame, which is enough because makeSpare only reads it
        // before returning. Its dedicated flag and array count stay zero, which makes the spare
        // global.
        r.data = spare;
        r.length = sizeof spare;
        return Handlers::makeSpare(*this, r);
    }
    case 0x020B: {  // dedicated hot spare: a count byte and up to 16 array references
        // 33 bytes are the count byte and 16 references of 2 bytes. Requiring all of them means
        // the copy below stays inside the buffer for every count.
        if (data == nullptr || length < 33) return sim_status::INVALID_PARAMETER;
        unsigned char spare[qx_spare::SIZE] = {};
        put(spare, qx_spare::deviceId, get(packet, vx_packet::word8));
        put(spare, qx_spare::sequenceNumber, get(packet, vx_packet::word10));
        put(spare, qx_spare::dedicated, 1);
        // A count above 16 is cut to 16, so 20 copies 32 bytes and no more. makeSpare checks each
        // reference and refuses an empty list, because the dedicated flag is set.
        const unsigned n = std::min<unsigned>(data[0], 16);
        put(spare, qx_spare::arrayCount, n);
        std::memcpy(spare + qx_spare::arrayRefs.offset, data + 1, 2 * n);
        r.data = spare;
        r.length = sizeof spare;
        return Handlers::makeSpare(*this, r);
    }
    case 0x0505:  // energy pack: learn without data, properties with
        if (!c->energyPack.present) return sim_status::WRONG_STATE;
        return 0;
    case 0x0700:
        if (data == nullptr) return sim_status::INVALID_PARAMETER;
        answer(r, buildEventSequenceInfo(*c));
        return 0;
    case 0x0701:
        if (data == nullptr) return sim_status::INVALID_PARAMETER;
        answer(r, buildEventList(*c, std::uint32_t(get(packet, vx_packet::event32)), r.overclaim));
        return 0;
    case 0x0702:
        // Both numbers are taken before the log is emptied, so numbering goes on instead of
        // restarting: if the newest event was 40, lastClear becomes 40 and the next log starts at
        // 41.
        c->lastClear = c->newestSequence();
        c->firstSequence = c->newestSequence() + 1;
        c->log.clear();
        return 0;
    default: break;
    }
    if (commandKey == 0x0600) return scsi(*c, data, length);
    // The NVMe frame keeps its request; only the identify data area is zeroed.
    if (commandKey == 0x0604) {
        const std::uint32_t answerAt = 228;
        if (data == nullptr || length < answerAt) return sim_status::INVALID_PARAMETER;
        // The first 228 bytes belong to the request and go back unchanged. A frame of exactly that
        // length is valid and has nothing to clear.
        std::memset(data + answerAt, 0, length - answerAt);
        return 0;
    }
    if (contains(PLAIN_COMMANDS, std::uint16_t(commandKey))) {
        if (data) std::memset(data, 0, length);
        return 0;
    }
    return sim_status::INVALID_OPCODE;
}

void Simulator::tick(unsigned count)
{
    // The handlers change the model without locking, so the lock is taken here, once for all the
    // ticks; other users of the lock see the model before or after the whole run. Being recursive,
    // it may already be held by this thread.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (unsigned i = 0; i < count; ++i) Handlers::tick(*this, m_model);
}

// Control-socket changes to drives and logical drives.
std::string controlDrive(Simulator& s, Controller& c, Drive& d, const std::string& action, bool silent);
std::string controlDrive(Simulator& s, Controller& c, Drive& d, const std::string& action, bool silent)
{
    if (action == "remove") {
        if (!d.present) return "error drive already removed";
        d.present = false;
        d.operations.clear();
        // Removal does not pass through setDriveState, so the sequence number and the logical
        // drives are updated here by hand. The drive's state value is kept, and an inserted drive
        // comes back with the state it had.
        ++d.sequence;
        if (!silent) Handlers::pdEvent(s, c, d, 112, ARG_PD, 0, 0, 1, "Removed " + pdName(d));
        Handlers::refreshLdStates(s, c, silent);
        return "ok";
    }
    if (action == "insert") {
        if (d.present) return "error drive already present";
        d.present = true;
        ++d.sequence;
        if (!silent) Handlers::pdEvent(s, c, d, 91, ARG_PD, 0, 0, 0, "Inserted " + pdName(d));
        Handlers::refreshLdStates(s, c, silent);
        return "ok";
    }
    if (action == "fail") {
        // Goes straight to the new state without the transition rules of setPdState, so any drive
        // can be failed from any state.
        Handlers::setDriveState(s, c, d, pd_state::FAILED, silent);
        return "ok";
    }
    if (action.rfind("state=", 0) == 0) {
        unsigned long state = 0;
        try {
            std::size_t used = 0;
            // Base 0 accepts decimal, hexadecimal and octal text: "state=0x18" and "state=24" are
            // the same. stoul stops at the first character it cannot use, so the length comparison
            // rejects "state=24x", where only 2 of 3 characters were used.
            state = std::stoul(action.substr(6), &used, 0);
            if (used != action.size() - 6 || state > 0xFFFF) return "error bad state";
        } catch (const std::exception&) {
            return "error bad state";
        }
        Handlers::setDriveState(s, c, d, std::uint16_t(state), silent);
        return "ok";
    }
    if (action.rfind("errors=", 0) == 0) {
        try {
            // Sets the count rather than adding to it; "errors=5" given twice leaves 5. Text
            // without a leading number makes stoul throw, which the handler below turns into an
            // error reply.
            d.mediaErrors = std::uint32_t(std::stoul(action.substr(7)));
        } catch (const std::exception&) {
            return "error bad count";
        }
        if (!silent) Handlers::pdEvent(s, c, d, 96, ARG_PD, 0, 0, 1, "Media error on " + pdName(d));
        return "ok";
    }
    return "error unknown drive action";
}

std::string controlLd(Simulator& s, Controller& c, VirtualDrive& v, const std::string& action, bool silent);
std::string controlLd(Simulator& s, Controller& c, VirtualDrive& v, const std::string& action, bool silent)
{
    if (action.rfind("state=", 0) != 0) return "error unknown logical-drive action";
    unsigned long state = 0;
    try {
        state = std::stoul(action.substr(6));
    } catch (const std::exception&) {
        return "error bad state";
    }
    // OPTIMAL serves as the highest accepted state value. The text is read as decimal, unlike a
    // drive's state.
    if (state > ld_state::OPTIMAL) return "error bad state";
    const std::uint8_t previous = v.state;
    // Written directly, without computeLdState, so a logical drive can be shown in a state its
    // drives do not explain. The next drive change that triggers refreshLdStates puts the computed
    // state back.
    v.state = std::uint8_t(state);
    if (!silent && previous != v.state)
        Handlers::ldEvent(s, c, v, 81, ARG_LD_STATE, previous, v.state, 0, "State change on " + vdName(v));
    return "ok";
}

}  // namespace ctlsim
