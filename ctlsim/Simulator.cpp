/*
 * Answers library packets from a model of controllers: a packet's command is looked up in the
 * registry, injected failures get the first say, and the row's handler or builder then runs under
 * m_lock. Events raised on the way are logged, journalled and queued for one event thread, which
 * calls the registered callbacks. A control socket changes the model, injects failures and holds
 * calls or events back. m_lock guards the model, m_queueLock the deliveries and m_latencyLock the
 * waits. Response times and callbacks are waited for without m_lock, so that other calls and
 * control commands can go on meanwhile.
 */
#include "ctlsim/Simulator.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Registry.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Objects.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/Lanes.h"

namespace ctlsim {

using namespace records;

namespace {

// The most events a controller's log keeps. Event 2001 pushes out the oldest, and firstSequence
// then moves up by one so that positions in the log still match the sequence numbers.
constexpr std::size_t LOG_LIMIT = 2000;

// The hooks of a server that hands its controllers' events to lanes of its
// own, looked up in the process the library is loaded into (absent from
// any other): its settle, and the note that a thread waits on its
// controller, which that settle does not wait for.
decltype(&zaltra_event_lanes_settle) serverLanesSettle()
{
    // Looked up once; a null result is kept too, so a server that comes into the process after the
    // first call is not noticed.
    static const auto hook =
        reinterpret_cast<decltype(&zaltra_event_lanes_settle)>(dlsym(RTLD_DEFAULT, "zaltra_event_lanes_settle"));
    return hook;
}

// The server's monitor's settle (see zaltra_monitor_settle), absent from
// a process without one.
decltype(&zaltra_monitor_settle) serverMonitorSettle()
{
    static const auto hook =
        reinterpret_cast<decltype(&zaltra_monitor_settle)>(dlsym(RTLD_DEFAULT, "zaltra_monitor_settle"));
    return hook;
}

// Tells the server's lanes that the calling thread begins or ends a wait on its controller;
// without a server it does nothing. waitOut pairs each true with a false, and calls it with
// m_latencyLock released.
void serverLaneWaits(bool waiting)
{
    static const auto hook =
        reinterpret_cast<decltype(&zaltra_event_lane_waits)>(dlsym(RTLD_DEFAULT, "zaltra_event_lane_waits"));
    if (hook != nullptr) hook(waiting ? 1 : 0);
}

// An empty variable counts as unset, so both give the fallback.
const char* envOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The shipped topology lives in the home beside this library's folder.
std::string defaultTopologyPath()
{
    // dladdr finds the loaded file that holds this very function, which is the library itself.
    // When it cannot tell, the path falls back to one relative to the working directory.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&defaultTopologyPath), &info) == 0 || info.dli_fname == nullptr)
        return "../data/sim/topology.json";
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    // A library at /srv/sim/lib/x.so gives /srv/sim/lib/../data/sim/topology.json; a bare file
    // name counts as lying in the current directory.
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return path + "/../data/sim/topology.json";
}

// Reads a whole word as an unsigned number no larger than limit. Base 0 lets the prefix choose:
// 16, 0x10 and 020 are all sixteen. A sign is refused up front because stoull would accept -1 and
// wrap it to a huge value.
bool parseNumber(const std::string& text, std::uint64_t& value, std::uint64_t limit = UINT32_MAX)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    try {
        std::size_t used = 0;
        value = std::stoull(text, &used, 0);
        // Trailing text fails here: of "12x" only two of three characters are used. The value has
        // been stored by then even when the answer is false, so callers must not use it after a
        // failure.
        return used == text.size() && value <= limit;
    } catch (const std::exception&) {
        return false;
    }
}

// Turns pairs of hex digits into bytes in the order written: "0a1f" gives 0x0a, 0x1f. Empty text,
// an odd number of digits or more than `most` bytes is refused. After a false answer `bytes` may
// hold the pairs read so far.
bool parseHexBytes(const std::string& text, std::size_t most, std::vector<std::uint8_t>& bytes)
{
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > most) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint64_t byte = 0;
        // The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7F can
        // be.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) || !parseNumber("0x" + text.substr(i, 2), byte))
            return false;
        bytes.push_back(std::uint8_t(byte));
    }
    return true;
}

// An integer of a status-block field, as the bytes a failure writes.
std::pair<std::uint32_t, std::vector<std::uint8_t>> fieldBytes(const Field& field, std::uint64_t value)
{
    // The buffer holds this one field alone, so the value is put at offset 0 with the field's
    // width; the field's place in the status block is returned beside it, for writeStatusBytes to
    // use.
    std::vector<std::uint8_t> bytes(field.width, 0);
    put(bytes.data(), Field{0, field.width, 0, 0, field.name}, value);
    return {field.offset, bytes};
}

// One "name=value" or "name=a/b" argument of a Gen8 failure; false when
// the name is not one of them or the value does not fit.
bool parseStatusDetail(const std::string& word, std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& out)
{
    namespace sb = vx8_status_block;
    // The name ends at the first '='. Each recognised detail becomes one or more runs of offset
    // and bytes, kept in the failure until a request takes it. A list that fails halfway may leave
    // earlier runs in `out`; the control command then discards the whole failure.
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = word.substr(0, eq), value = word.substr(eq + 1);
    // The largest value a field of this width holds, 0xFFFF for two bytes. Eight bytes are treated
    // apart because shifting a 64-bit one by 64 is undefined.
    const auto limitOf = [](const Field& f) { return f.width >= 8 ? UINT64_MAX : (std::uint64_t(1) << (8 * f.width)) - 1; };
    const auto one = [&](const Field& f) {
        std::uint64_t v = 0;
        if (!parseNumber(value, v, limitOf(f))) return false;
        out.push_back(fieldBytes(f, v));
        return true;
    };
    // Splits the value at slashes and needs exactly one part per field: "scsi=2/1" sets the status
    // to 2 and the state to 1, while "scsi=2" is refused. Each part is checked against the width
    // of its own field.
    const auto several = [&](std::initializer_list<Field> fields) {
        std::vector<std::string> parts;
        std::stringstream in(value);
        for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
        if (parts.size() != fields.size()) return false;
        std::size_t i = 0;
        for (const Field& f : fields) {
            std::uint64_t v = 0;
            if (!parseNumber(parts[i++], v, limitOf(f))) return false;
            out.push_back(fieldBytes(f, v));
        }
        return true;
    };
    std::vector<std::uint8_t> bytes;
    if (name == "return") return one(sb::returnCode);
    if (name == "errno") return one(sb::osError);
    if (name == "kind") return one(sb::kind);
    if (name == "ext") return one(sb::dcmd::extendedStatus);
    if (name == "ioc") return one(sb::iocStatus);
    if (name == "loginfo") return one(sb::iocLogInfo);
    if (name == "param")
        return several({sb::invalid_parameter::offset, sb::invalid_parameter::length, sb::invalid_parameter::location});
    if (name == "scsi") return several({sb::scsiStatus, sb::scsiState});
    if (name == "nvme") return several({sb::command_detail::opcode, sb::nvmeErrorCount});
    // Raw bytes, at most 8, laid down from the extended status on in the order they were written,
    // unlike "ext", which is a number that put stores.
    if (name == "detail") {
        if (!parseHexBytes(value, 8, bytes)) return false;
        out.push_back({sb::dcmd::extendedStatus.offset, bytes});
        return true;
    }
    // The length is written along with the data so that the two agree: "sense=7000" sets a length
    // of 2 and those two bytes.
    if (name == "sense") {
        if (!parseHexBytes(value, sb::senseData.width, bytes)) return false;
        out.push_back(fieldBytes(sb::senseLength, bytes.size()));
        out.push_back({sb::senseData.offset, bytes});
        return true;
    }
    return false;
}

// The offsets count from the start of the status block, so the block's own place in the packet is
// added. Runs are copied in the order the failure listed them, and where two overlap the later one
// stays.
void writeStatusBytes(unsigned char* packet,
                      const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& statusBytes)
{
    for (const auto& run : statusBytes)
        std::memcpy(packet + vx8_packet::STATUS_BLOCK + run.first, run.second.data(), run.second.size());
}

// Answers -1 for any library and -2 for an unknown name. takeFailure takes any negative number as
// "any", so the caller must refuse -2 before it stores the failure.
int parseLibrary(const std::string& text)
{
    if (text == "*") return -1;
    for (Library library : OLDER_LIBRARIES)
        if (text == libraryName(library)) return int(library);
    if (text == libraryName(Library::GEN8)) return int(Library::GEN8);
    return -2;
}

// The most of a pass-through packet's data kept as its frame: the SCSI
// request's header with its CDB, or the whole DCMD frame.
constexpr std::uint32_t LAST_FRAME_BYTES = 64;

// Two lowercase digits per byte, high half first: 0x1f becomes "1f". With n of 0 the pointer is
// not read, so an empty frame gives an empty text.
std::string hex(const unsigned char* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Answers a request from its row: the handler, the builder, or what a
// command without either answers.
std::uint32_t run(Simulator& s, const CommandRow& row, Request& r)
{
    // Checked ahead of every handler and builder, so that none of them is handed a length without
    // a buffer. A null buffer of length 0 does pass, for commands that carry no data.
    if (r.data == nullptr && r.length != 0) return sim_status::INVALID_PARAMETER;
    if (row.handler != nullptr) return row.handler(s, r);
    if (row.builder != nullptr) {
        // The record is built apart from the caller's buffer, so a builder that fails, or a length
        // that is refused, leaves that buffer as it was.
        Bytes record;
        if (const std::uint32_t status = row.builder(r, record)) return status;
        // Bites only for a read that declares no length and is not marked as varying: a 64-byte
        // buffer for a record of 60 is refused, though answer could have padded it.
        if (!row.takesLength(r.length, record.size())) return sim_status::INVALID_PARAMETER;
        answer(r, record);
        return 0;
    }
    // An opcode that goes both ways counts as a write unless its frame says the data comes from
    // the controller. The library form takes its direction from the row, so there such an opcode
    // is a write.
    const bool writes =
        row.isWrite() || (row.direction == Direction::Both && r.direction != std::uint8_t(Direction::FromController));
    if (writes) return sim_status::NOT_MODELLED;
    answer(r, Bytes());
    return 0;
}

// A state by its name or its number.
bool controlState(const std::string& text, bool drive, std::uint16_t& state)
{
    std::uint8_t ld = 0;
    if (drive ? pdStateByName(text, state) : ldStateByName(text, ld)) {
        if (!drive) state = ld;
        return true;
    }
    std::uint64_t number = 0;
    if (!parseNumber(text, number, drive ? 0xFFFF : ld_state::OPTIMAL)) return false;
    state = std::uint16_t(number);
    return true;
}

// Upper bound of medium errors one control line may add, so that a typo
// cannot flood the event queue.
constexpr std::uint64_t MAX_ERRORS_AT_ONCE = 1000;

// The drive arrives holding a configuration of another controller: one
// array of itself with one logical drive, numbered clear of what the
// controller holds or has been offered.
std::string arriveForeign(Simulator& s, Controller& c, Drive& d, bool silent)
{
    // Only a present configuration-free drive qualifies: it must be unconfigured good, outside
    // every array and not foreign already, on a controller that can do RAID.
    if (!c.raidCapable() || d.foreign || d.state != pd_state::UNCONFIGURED_GOOD || isArrayMember(c, d.deviceId))
        return "error drive cannot hold a foreign configuration";
    ForeignConfig f;
    Array a;
    VirtualDrive v;
    // Runs one test over the controller's own arrays and logical drives and over each foreign
    // configuration already offered, so that a number is free in both places.
    auto taken = [&](auto test) {
        bool found = false;
        for (const ForeignConfig& other : c.foreign) found = found || test(other.arrays, other.virtualDrives);
        return found || test(c.arrays, c.virtualDrives);
    };
    // Counts up from the default reference until no array uses it: with that one and the next in
    // use, it ends two higher. The target id below is found the same way.
    while (taken([&](const std::vector<Array>& arrays, const std::vector<VirtualDrive>&) {
        return std::any_of(arrays.begin(), arrays.end(), [&](const Array& x) { return x.ref == a.ref; });
    }))
        ++a.ref;
    while (taken([&](const std::vector<Array>&, const std::vector<VirtualDrive>& vds) {
        return std::any_of(vds.begin(), vds.end(), [&](const VirtualDrive& x) { return x.targetId == v.targetId; });
    }))
        ++v.targetId;
    // The array has this drive as its single member, and the logical drive names the array by its
    // reference. Both must therefore be pushed after the loops above have settled the numbers.
    a.drives.push_back(d.deviceId);
    v.raid = 0;
    v.arrays.push_back(a.ref);
    v.blocksPerDrive = c.arrayBlocks(d);
    v.name = "foreign";
    f.arrays.push_back(a);
    f.virtualDrives.push_back(v);
    c.foreign.push_back(f);
    // Marks the drive as taken, so that a second "foreign" on it is refused; the sequence count
    // moves as it does when a drive is pulled or inserted.
    d.foreign = true;
    ++d.sequence;
    if (!silent) pdEvent(s, c, d, event_code::PD_INSERTED, event_args::PD, 0, 0, 0, "Inserted " + pdName(d));
    return "ok";
}

// Control-socket changes to drives and logical drives.
std::string controlDrive(Simulator& s, Controller& c, Drive& d, const std::string& action, bool silent)
{
    // Removal goes in a fixed order: copies are ended while the drive still counts as present,
    // then it is marked absent and its operations dropped, and only then are the logical drives'
    // states worked out again from the members left.
    if (action == "remove") {
        if (!d.present) return "error drive already removed";
        // A copy from the drive stops with it; one onto it leaves it the
        // free drive it was.
        stopCopyFrom(s, c, d, silent);
        // Tested before the operations are cleared below, since afterwards nothing would show that
        // a copy onto this drive was running.
        if (d.operations.count(PdOp::Copyback) != 0) d.copybackSource = 0xFFFF;
        d.present = false;
        d.operations.clear();
        ++d.sequence;
        if (!silent) pdEvent(s, c, d, event_code::PD_REMOVED, event_args::PD, 0, 0, 1, "Removed " + pdName(d));
        // Comes after `present` is cleared, because the states follow from which members are
        // there. The takeover of lost members is left out of a silent removal, which thus changes
        // states but starts nothing.
        refreshLdStates(s, c, silent);
        if (!silent) takeOverLostMembers(s, c);
        return "ok";
    }
    if (action == "insert") {
        if (d.present) return "error drive already present";
        // The state was left untouched by the removal while the operations were cleared, which is
        // how the two tests below recognise a rebuild or copy that was cut off.
        d.present = true;
        ++d.sequence;
        if (!silent) pdEvent(s, c, d, event_code::PD_INSERTED, event_args::PD, 0, 0, 0, "Inserted " + pdName(d));
        // Pulled while it was rebuilt, it comes back an offline member
        // whose rebuild did not finish.
        if (d.state == pd_state::REBUILD && d.operations.count(PdOp::Rebuild) == 0)
            setDriveState(s, c, d, pd_state::OFFLINE, silent);
        // A drive pulled in the middle of receiving a copy was not a member yet, so it comes back
        // as a free drive and not as an offline one.
        if (d.state == pd_state::COPYBACK && d.operations.count(PdOp::Copyback) == 0)
            setDriveState(s, c, d, pd_state::UNCONFIGURED_GOOD, silent);
        refreshLdStates(s, c, silent);
        return "ok";
    }
    if (action == "fail") {
        setDriveState(s, c, d, pd_state::FAILED, silent);
        return "ok";
    }
    if (action == "foreign") return arriveForeign(s, c, d, silent);
    // The prefix "state=" has six characters, and what follows is the name or number. Any state is
    // accepted as given: no check is made that the drive could reach it from its present one.
    if (action.rfind("state=", 0) == 0) {
        std::uint16_t state = 0;
        if (!controlState(action.substr(6), true, state)) return "error unknown drive state " + action.substr(6);
        setDriveState(s, c, d, state, silent);
        return "ok";
    }
    if (action.rfind("start=", 0) == 0) {
        // A drive operation started as the firmware would on its own.
        // Never destroyed: the control thread may still answer while the
        // process exits.
        static const std::map<std::string, PdOp>& OPERATIONS = *new std::map<std::string, PdOp>{
            {"rebuild", PdOp::Rebuild}, {"clear", PdOp::Clear}, {"erase", PdOp::Erase}, {"sanitize", PdOp::Sanitize}};
        // The name must match exactly; a drive runs at most one operation of each kind, so a
        // second start is refused and does not begin the first one over.
        const auto op = OPERATIONS.find(action.substr(6));
        if (op == OPERATIONS.end()) return "error unknown drive operation " + action.substr(6);
        if (d.operations.count(op->second)) return "error the operation runs already";
        startOperation(s, c, d, op->second);
        return "ok";
    }
    if (action.rfind("power=", 0) == 0) {
        // 0 spun up, 1 spun down (power save).
        std::uint64_t state = 0;
        if (!parseNumber(action.substr(6), state, 1)) return "error power is 0 (spun up) or 1 (spun down)";
        d.powerState = std::uint8_t(state);
        return "ok";
    }
    // Sets the total and not an increment: with 10 errors known, errors=12 raises two events, and
    // errors=10 raises none. The silent form stores the number and raises nothing, so it may also
    // lower the count.
    if (action.rfind("errors=", 0) == 0) {
        std::uint64_t count = 0;
        if (!parseNumber(action.substr(7), count)) return "error bad count " + action.substr(7);
        // Each added error is one event, whose cache update adds one to the
        // cached count: the cache and a fresh read agree. Counts only grow
        // on a real drive; a silent change may set any count.
        if (!silent && count < d.mediaErrors) return "error media errors only grow (use silent to lower them)";
        // The line above has ruled out a smaller count, so this unsigned subtraction cannot wrap.
        if (!silent && count - d.mediaErrors > MAX_ERRORS_AT_ONCE) return "error at most 1000 errors at once";
        const std::uint32_t added = silent ? 0 : std::uint32_t(count - d.mediaErrors);
        d.mediaErrors = std::uint32_t(count);
        for (std::uint32_t i = 0; i < added; ++i) mediumErrorEvent(s, c, d);
        return "ok";
    }
    return "error unknown drive action " + action;
}

// Takes two actions: "start=bgi", compared as a whole word, and "state=" with a name or number.
// Any other start, such as "start=cc", falls to the unknown-action answer.
std::string controlLd(Simulator& s, Controller& c, VirtualDrive& v, const std::string& action, bool silent)
{
    if (action == "start=bgi") {
        // The background initialisation the firmware starts on its own: no
        // client's command starts one.
        if (v.operations.count(LdOp::BGI)) return "error the operation runs already";
        startOperation(s, c, v, LdOp::BGI);
        return "ok";
    }
    if (action.rfind("state=", 0) != 0) return "error unknown logical-drive action " + action;
    std::uint16_t state = 0;
    if (!controlState(action.substr(6), false, state)) return "error unknown logical-drive state " + action.substr(6);
    setLdState(s, c, v, std::uint8_t(state), silent);
    return "ok";
}

// The control commands, as "help" tells them: each one's usage and what
// it does. A line whose first word is not listed here is refused before
// anything runs.
struct ControlCommand {
    // The command's first word, compared exactly and with case.
    const char* verb;
    // Shown by help, and also the answer of control when a known command's arguments fit none of
    // its forms.
    const char* usage;
    // The explanation that only "help <command>" prints. It must stay on one line, because a
    // client reads one line per answer.
    const char* what;
};
// A command needs both an entry here and its branch in Simulator::control: without the entry it is
// refused as unknown, and without the branch it answers just its usage.
const ControlCommand CONTROL_COMMANDS[] = {
    {"help", "help [command]", "the commands, or what one of them does"},
    {"pd", "pd <controller> <device> remove|insert|fail|foreign|state=S|errors=N|start=OP|power=P [silent]",
     "change a drive as the controller would see it happen: pull it, insert it again, fail it (a fitting hot "
     "spare then rebuilds in its place), set its state (state=unconfigured makes a failed drive free again), give it a foreign configuration, add medium errors, start rebuild, clear, erase or "
     "sanitize on it, spin it down (power=1) or up; silent raises no event"},
    {"ld", "ld <controller> <target> state=S|start=bgi [silent]",
     "change a logical drive's state (offline, degraded, optimal), or start its background initialisation as the "
     "firmware would on its own"},
    {"event", "event <controller> <code> [id= byteid= word= new= argtype= class= locale= text= flags= time= boot= arg=]",
     "raise an event; answers its sequence number"},
    {"tick", "tick [N]", "advance the clock N ticks: running operations progress"},
    {"settle", "settle [monitor]",
     "wait until every event raised so far has landed: been delivered, and run by the server's event lanes (but "
     "for those waiting on a controller held or slow on its own); with monitor, also until the server's monitor "
     "has taken them from its hub, handled them and written its histories"},
    {"events", "events hold [writes] | events release", "keep raised events (or those of writes) back, or let them go"},
    {"patch", "patch <controller> ctrl|pd <device>|ld <target>|encl <id> <record> <field>=<value>... | clear",
     "set fields of a record by the names of its record header, without an event"},
    {"fail", "fail <library> <controller|*> <T/C|opcode> status=S [count=N] [length=L] [after=K] ...",
     "make a command or DCMD opcode answer a failure"},
    {"overclaim", "overclaim <library> <controller|*> <T/C|opcode> [count=N] [short]",
     "make an answer's lists claim more than they hold"},
    {"clear", "clear", "forget injected failures"},
    {"latency", "latency <microseconds> [controller]", "time every library call takes, or each one to the controller"},
    {"hold", "hold <controller>", "keep the controller's library calls waiting (a hung controller)"},
    {"release", "release <controller>", "let a held controller's calls go"},
    {"held", "held <controller>", "how many of the controller's calls wait in a hold"},
    {"gen8", "gen8 <controller> remove|insert|state <n>|list <opcode> <count>|pinned <target>|activation <hex>|clear|"
             "compatibility <answer>|catchup <seq>[,<seq>...]|renumber <first>",
     "change what the Gen8 library shows of a Gen8 controller (catchup: its next event reaches its newest "
     "registration in one batch behind those logged events; renumber: its log begins anew, its next event "
     "numbered <first>, under the registrations it has)"},
    {"pack", "pack <controller> type=T [subtype=S] | absent", "replace the controller's energy pack, or remove it"},
    {"reset", "reset", "a fresh model of the same topology"},
    {"dump", "dump", "the model as one line of JSON"},
    {"state", "state", "the same as dump"},
    {"frame", "frame", "the last library call's packet and frame"},
    {"trace", "trace clear", "empty the trace file"},
};

// Searches the table from the top; the pointer leads into that constant table, so it stays valid.
// Null means the word is no command.
const ControlCommand* controlCommand(const std::string& verb)
{
    for (const ControlCommand& command : CONTROL_COMMANDS)
        if (verb == command.verb) return &command;
    return nullptr;
}

// "help": every command's usage; "help <command>": its usage and what it does.
std::string controlHelp(const std::vector<std::string>& words)
{
    // The caller has already refused more than two words, so what is left is plain "help", which
    // lists every usage.
    if (words.size() == 2) {
        const ControlCommand* command = controlCommand(words[1]);
        if (command == nullptr) return "error unknown command " + words[1];
        return std::string("ok ") + command->usage + ": " + command->what;
    }
    std::string answer = "ok commands:";
    // The first entry is set off by a blank and each later one by a semicolon, which gives "ok
    // commands: help [command]; pd ..." on a single line.
    const char* separator = " ";
    for (const ControlCommand& command : CONTROL_COMMANDS) {
        answer += separator;
        answer += command.usage;
        separator = "; ";
    }
    return answer + " (help <command> tells what one does)";
}

}  // namespace

Simulator& Simulator::instance()
{
    // Never destroyed: the event and control threads may outlive static
    // destruction at process exit.
    static Simulator* simulator = new Simulator();
    return *simulator;
}

// Reads its settings from the environment. An empty control, trace or state path turns that
// feature off, while an empty topology path means the shipped topology.
Simulator::Simulator()
{
    m_topologyPath = envOr("ZALTRA_SIM_TOPOLOGY", "");
    m_controlPath = envOr("ZALTRA_SIM_CONTROL", "");
    m_tracePath = envOr("ZALTRA_SIM_TRACE", "");
    m_statePath = envOr("ZALTRA_SIM_STATE", "");
    // A topology that cannot be read is reported but does not stop the process: the simulator goes
    // on with an empty model.
    const std::string error = reload(m_topologyPath);
    if (!error.empty()) std::fprintf(stderr, "ctlsim: %s\n", error.c_str());
    // Built before any thread of the simulator's or a caller's can look a
    // command up, so that none builds it while the process exits.
    Registry::instance();
    // Started last, since the threads use the model from their first moment.
    startThreads();
}

namespace {
// A Gen8 controller's event numbers never go back while the host runs: a
// model started over beside registrations that stay goes on numbering each
// such controller's fresh log after what its earlier log had reached, as
// the firmware keeps its numbers across a reset.
void continueGen8Numbering(const Model& before, Model& fresh)
{
    // Works on the fresh model before it takes the old one's place. Controllers of the older
    // libraries keep the numbers their topology gives them.
    for (Controller& c : fresh.controllers) {
        if (c.kind != Kind::GEN8) continue;
        // The same controller is found by its library ids and not by its position in the list.
        const auto same = std::find_if(before.controllers.begin(), before.controllers.end(),
                                       [&](const Controller& o) { return o.kind == Kind::GEN8 && o.ids == c.ids; });
        // Nothing to do for a controller that was not there before, or whose fresh log already
        // starts beyond the old newest number.
        if (same == before.controllers.end() || c.firstSequence > same->newestSequence()) continue;
        // With an old newest event of 120 and a fresh log starting at 1 the shift is 120: event 1
        // becomes 121, the first number after the old log.
        const std::uint32_t shift = same->newestSequence() + 1 - c.firstSequence;
        // Each record carries its own number, which must move together with firstSequence;
        // otherwise a record would disagree with its position in the log.
        for (auto& entry : c.log)
            put(entry.data(), qx_evt_detail::sequenceNumber,
                std::uint32_t(get(entry.data(), qx_evt_detail::sequenceNumber)) + shift);
        c.firstSequence += shift;
        // A lastClear of 0 stays 0 and is not turned into a sequence number.
        if (c.lastClear != 0) c.lastClear += shift;
    }
}
}  // namespace

// Starts over from a topology file and drops every registration, so callers must register again to
// hear of events.
std::string Simulator::reload(const std::string& path) { return replaceModel(path, false); }

// The empty path picks the topology the simulator was started with; registrations stay and go on
// with the fresh logs.
std::string Simulator::reset() { return replaceModel(std::string(), true); }

// The file is loaded before any lock is taken, so calls go on with the old model meanwhile. Model,
// waits and queue are then replaced one after another, each under its own lock. Answers an empty
// text, or why loading failed.
std::string Simulator::replaceModel(const std::string& path, bool keepRegistrations)
{
    // An explicit path comes first, then the one from the environment, then the shipped topology.
    const std::string file = path.empty() ? (m_topologyPath.empty() ? defaultTopologyPath() : m_topologyPath) : path;
    Model model;
    std::string error;
    try {
        model = loadTopology(file);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // A failed reset leaves the old model in full. A failed reload goes on and installs the empty
    // model, with the error kept in m_loadError.
    if (keepRegistrations && !error.empty()) return error;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Must come before the assignment below, which overwrites the old logs whose numbers are
        // carried on here.
        if (keepRegistrations) continueGen8Numbering(m_model, model);
        m_model = std::move(model);
        m_loadError = error;
        gen8::forgetSideState();
        // Failures name controllers by position, and the positions may mean something else in the
        // fresh model.
        m_failures.clear();
        if (keepRegistrations) {
            journalFreshLogs();
            // Each registration now asks from the fresh logs' newest event on.
            for (Registration& reg : m_registrations)
                for (const Controller& c : m_model.controllers) {
                    // A registration matches when the controller has its id under its library.
                    // With a newest event of 40 it asks from 41 on, so the topology's own events
                    // are not delivered and the next one raised is.
                    auto id = c.ids.find(reg.library);
                    if (id != c.ids.end() && id->second == reg.libId) reg.firstSequence = c.newestSequence() + 1;
                }
        } else {
            // A reload reads the logs back from the state file, where a reset writes that file
            // anew: the first carries the logs of an earlier process on, the second starts them
            // over.
            m_registrations.clear();
            gen8::forgetRegistrations();
            restoreLogs();
        }
    }
    {
        // Ends all waits: dropping the holds frees calls stuck on a controller, and a new epoch
        // cuts short those that sit out a latency. Without it, a call held before the reset would
        // wait on with nobody left to release it.
        std::lock_guard<std::mutex> hold(m_latencyLock);
        m_heldControllers.clear();
        ++m_latencyEpoch;
    }
    m_latencyChanged.notify_all();
    {
        // A delivery already taken from the queue still runs; the fresh
        // model starts once it has returned, so that no event of the old
        // one reaches a caller after the reset.
        std::unique_lock<std::mutex> guard(m_queueLock);
        // Undelivered events belong to the old model and are dropped, those held back included.
        // Both kinds of hold end as well, so the fresh model starts with its events flowing.
        m_queue.clear();
        m_holding = false;
        m_heldWrites.clear();
        m_holdingWrites = false;
        // Waits at most 10 seconds, so a callback that does not return cannot block the reset for
        // good.
        m_queueSignal.wait_for(guard, std::chrono::seconds(10), [this] { return !m_delivering; });
    }
    if (!m_tracePath.empty()) {
        std::lock_guard<std::mutex> guard(m_traceLock);
        // Opening with trunc empties the file, and the unnamed stream closes it again at the end
        // of the statement.
        std::ofstream(m_tracePath, std::ios::trunc);
    }
    return error;
}

// Replays the state file line by line over the topology's logs. A line starts with the
// controller's position and is a log header, a clear or one event in hex; a line that fits none is
// skipped. `restored` marks the controllers the file has spoken for, whose topology log has then
// been dropped.
void Simulator::restoreLogs()
{
    if (m_statePath.empty()) return;
    std::vector<bool> restored(m_model.controllers.size(), false);
    std::ifstream in(m_statePath);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::size_t position = 0;
        std::string what, hex;
        // The position is checked before it is used as an index, as the file may come from a
        // topology with more controllers.
        if (!(words >> position >> what) || position >= m_model.controllers.size()) continue;
        Controller& c = m_model.controllers[position];
        std::uint32_t first = 0, lastClear = 0;
        // A header starts the controller's log over, so only the events after the last header
        // count.
        if (what == "log") {
            if (!(words >> first >> lastClear)) continue;
            c.log.clear();
            c.firstSequence = first;
            c.lastClear = lastClear;
            restored[position] = true;
            continue;
        }
        // Repeats what a clear did at the time. With events 10 to 12 in the log, lastClear becomes
        // 12 and firstSequence 13. The log itself is emptied last, because newestSequence depends
        // on what it holds.
        if (what == "clear") {
            if (!restored[position]) c.log.clear();
            restored[position] = true;
            c.lastClear = c.newestSequence();
            c.firstSequence = c.newestSequence() + 1;
            c.log.clear();
            continue;
        }
        // An event must have two digits for every byte of the record, so a line cut off partway is
        // skipped as a whole.
        if (what != "event" || !(words >> hex) || hex.size() != 2 * qx_evt_detail::SIZE) continue;
        std::array<std::uint8_t, qx_evt_detail::SIZE> record{};
        for (std::size_t i = 0; i < record.size(); ++i)
            record[i] = std::uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        const std::uint32_t sequence = std::uint32_t(get(record.data(), qx_evt_detail::sequenceNumber));
        // An event may set the log's starting number only when the file has said nothing about
        // this controller yet or when the log is empty. The number is then taken from the record
        // itself.
        if (!restored[position] || (c.log.empty() && sequence != c.firstSequence)) {
            c.log.clear();
            c.firstSequence = sequence;
            restored[position] = true;
        }
        // Numbers must follow on without a gap: after 12 only 13 is appended, while another 12 or
        // a 15 is dropped. This keeps an event's position equal to its number less firstSequence.
        if (sequence != c.newestSequence() + 1) continue;
        c.log.push_back(record);
        if (c.log.size() > LOG_LIMIT) {
            c.log.pop_front();
            ++c.firstSequence;
        }
    }
    // Logs that the file does not hold yet are the topology's: kept there
    // from now on.
    for (std::size_t i = 0; i < m_model.controllers.size(); ++i)
        if (!restored[i])
            for (const auto& record : m_model.controllers[i].log) journalEvent(m_model.controllers[i], record);
}

// Works by address, so the argument must be the element inside m_model.controllers and not a copy
// of it. The position is the key of a controller in the state file and among the held controllers.
std::size_t Simulator::positionOf(const Controller& c) const
{
    return static_cast<std::size_t>(&c - m_model.controllers.data());
}

// Replaces the state file after a reset: a fresh file with one header per controller is put in
// place first, and the records of the fresh logs are then appended to it.
void Simulator::journalFreshLogs() const
{
    if (m_statePath.empty()) return;
    // Written beside the file and then put in its place: a process that
    // ends meanwhile leaves the old logs or the fresh ones, whole.
    const std::string fresh = m_statePath + ".fresh";
    {
        // The stream lives only in this block, so its lines are written out and the file is closed
        // before the rename.
        std::ofstream out(fresh, std::ios::trunc);
        for (const Controller& c : m_model.controllers)
            out << positionOf(c) << " log " << c.firstSequence << ' ' << c.lastClear << '\n';
    }
    // The new file lies beside the old one, hence on the same file system, where rename swaps the
    // two in one step. If it fails, the half-made file is removed and the events are not appended
    // to the old one.
    if (std::rename(fresh.c_str(), m_statePath.c_str()) != 0) {
        std::fprintf(stderr, "ctlsim: the state file %s was not written anew: %s\n", m_statePath.c_str(),
                     std::strerror(errno));
        std::remove(fresh.c_str());
        return;
    }
    for (const Controller& c : m_model.controllers)
        for (const auto& record : c.log) journalEvent(c, record);
}

// Opens, appends and closes for each line, so nothing waits in a buffer of this process when it
// ends.
void Simulator::journal(const std::string& line) const
{
    if (m_statePath.empty()) return;
    std::ofstream(m_statePath, std::ios::app) << line << '\n';
}

// One line per event: the 256 bytes become 512 hex digits, after the position and the word
// "event", in the form restoreLogs reads.
void Simulator::journalEvent(const Controller& c, const std::array<std::uint8_t, 256>& record) const
{
    if (m_statePath.empty()) return;
    static const char* const DIGITS = "0123456789abcdef";
    std::string line = std::to_string(positionOf(c)) + " event ";
    for (std::uint8_t b : record) {
        line += DIGITS[b >> 4];
        line += DIGITS[b & 15];
    }
    journal(line);
}

// Carries no sequence number: restoreLogs works it out from the lines before, so the clear has to
// be written after the events it removes and before any later one.
void Simulator::journalClear(const Controller& c) const { journal(std::to_string(positionOf(c)) + " clear"); }

namespace {
// Set while this thread runs a library call: the events it raises follow
// the caller's command. In the static block of thread storage, as the
// libraries are loaded at run time: a loaded library's dynamic thread
// storage is what the address sanitizer's leak check misreads at the exit
// for a thread still alive then.
__attribute__((tls_model("initial-exec"))) thread_local bool tInLibraryCall = false;

// Sets the flag for the length of a scope, so that it is also cleared when the call leaves through
// an exception. queueDelivery reads the flag to tell a write's events from those of the ticker.
struct LibraryCall {
    LibraryCall() { tInLibraryCall = true; }
    ~LibraryCall() { tInLibraryCall = false; }
};
}  // namespace

// Entry for the older libraries. The request is answered under m_lock; the response time is then
// waited out and the trace line written without it. A null packet answers INVALID_PARAMETER and is
// traced as 0/0.
std::uint32_t Simulator::process(Library library, void* packet)
{
    const LibraryCall call;
    std::uint32_t status = sim_status::INVALID_PARAMETER;
    std::string extra;
    unsigned type = 0;
    unsigned command = 0;
    std::uint32_t latency = 0;
    bool own = false;
    std::size_t controller = NO_CONTROLLER;
    if (packet != nullptr) {
        auto* p = static_cast<unsigned char*>(packet);
        type = p[0];
        command = p[1];
        try {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // dispatch reports the controller and its latency through these two members. They are
            // cleared first and copied out while the lock is held, since the next call overwrites
            // them.
            m_controllerLatencyUs = 0;
            m_callController = NO_CONTROLLER;
            status = dispatch(library, p, extra);
            // Both times add up: 200 microseconds for every call and 300 for this controller make
            // 500.
            latency = m_model.latencyUs + m_controllerLatencyUs;
            own = m_controllerLatencyUs != 0;
            controller = m_callController;
        } catch (const std::exception&) {
            // An exception must not reach the library's caller; it becomes a status, and the
            // request may have been carried out in part.
            status = sim_status::BUSY;
        }
    }
    // The controller's response time, spent outside the lock: the firmware
    // works while the host waits.
    waitOut(latency, controller, own);
    // Written after the wait, so the order of the trace lines is that in which calls finish and
    // not that in which they came.
    if (m_tracePath.empty()) return status;
    char line[200];
    std::snprintf(line, sizeof line, "%s %u/%u%s status=0x%x", libraryName(library), type, command, extra.c_str(),
                  status);
    trace(line);
    return status;
}

// Spends a call's response time, and longer if its controller is held. `own` says that part of the
// time is the controller's own. A call that is held or slow on its own is entered in
// m_waitingCalls, where lanesSettled can see it; a time common to all calls is just slept through.
void Simulator::waitOut(std::uint32_t microseconds, std::size_t controller, bool own)
{
    std::unique_lock<std::mutex> hold(m_latencyLock);
    const bool held = m_heldControllers.count(controller) != 0;
    if (!held && !own) {
        if (microseconds == 0) return;
        // A changed epoch ends the sleep early: a reset, a reload or a new latency setting moves
        // it.
        const std::uint64_t epoch = m_latencyEpoch;
        m_latencyChanged.wait_for(hold, std::chrono::microseconds(microseconds),
                                  [&] { return m_latencyEpoch != epoch; });
        return;
    }
    // A call that waits on its controller: the server's settle does not
    // wait for the lane it runs on while it does, and a settle asked for
    // once its wait is over waits until the lane knows it no longer does.
    WaitingCall call{controller, held ? WaitingCall::HOLD : WaitingCall::LATENCY, m_latencyEpoch};
    // The entry lives on this thread's stack, so it has to be taken out of the list again before
    // the function returns.
    m_waitingCalls.push_back(&call);
    // The server's hook is called without the lock, as it is code of another module that may take
    // locks of its own.
    hold.unlock();
    serverLaneWaits(true);
    hold.lock();
    // Looked up afresh, because the hold may have been released while the lock was open; the call
    // then goes on without waiting.
    auto counted = m_heldControllers.find(controller);
    if (held && counted != m_heldControllers.end()) {
        // Counts this call for the "held" command. The count goes away with the entry when the
        // controller is released.
        ++counted->second;
        m_latencyChanged.wait(hold, [&] { return m_heldControllers.count(controller) == 0; });
    }
    // With the hold over, only a controller's own latency still counts as waiting on it. The epoch
    // is read again here, since a reset may have moved it during the hold, and the sleep below
    // would otherwise end at once.
    call.phase = own && microseconds != 0 ? WaitingCall::LATENCY : WaitingCall::LEAVING;
    call.epoch = m_latencyEpoch;
    if (call.phase == WaitingCall::LATENCY)
        m_latencyChanged.wait_for(hold, std::chrono::microseconds(microseconds),
                                  [&] { return m_latencyEpoch != call.epoch; });
    // From here until the entry is erased the call counts as no longer waiting, which makes
    // lanesSettled wait for it.
    call.phase = WaitingCall::LEAVING;
    hold.unlock();
    serverLaneWaits(false);
    hold.lock();
    // Erased only after the lane has been told that the wait is over; the notification lets
    // lanesSettled look again.
    m_waitingCalls.erase(std::find(m_waitingCalls.begin(), m_waitingCalls.end(), &call));
    m_latencyChanged.notify_all();
    hold.unlock();
    // The rest of a time every call takes, once only held.
    if (!own && microseconds != 0) {
        hold.lock();
        const std::uint64_t epoch = m_latencyEpoch;
        m_latencyChanged.wait_for(hold, std::chrono::microseconds(microseconds),
                                  [&] { return m_latencyEpoch != epoch; });
    }
}

// Waits until the server's lanes have run their work, apart from lanes stuck on a held or slow
// controller. True at once in a process without such lanes; false when the deadline passes first.
bool Simulator::lanesSettled(std::chrono::steady_clock::time_point deadline)
{
    const auto lanesSettle = serverLanesSettle();
    if (lanesSettle == nullptr) return true;
    {
        std::unique_lock<std::mutex> hold(m_latencyLock);
        // A call still waits while its controller is held, or while its latency belongs to the
        // present epoch. One that was released but has not woken yet fails this test, so its lane
        // is waited for and not passed over.
        const auto stillWaiting = [this](const WaitingCall* call) {
            return call->phase == WaitingCall::HOLD ? m_heldControllers.count(call->controller) != 0
                                                    : call->phase == WaitingCall::LATENCY && call->epoch == m_latencyEpoch;
        };
        if (!m_latencyChanged.wait_until(hold, deadline, [&] {
                return std::all_of(m_waitingCalls.begin(), m_waitingCalls.end(), stillWaiting);
            }))
            return false;
    }
    // The time left is cut to whole milliseconds, and less than one counts as too late. The hook
    // runs after the block has given up the lock, so calls can leave their waits meanwhile.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 && lanesSettle(int(left.count())) != 0;
}

// Answers one packet of an older library, with m_lock held. The checks run from the outside in:
// library-wide commands, the controller, its failure status, an injected command failure, the
// frame's form, and an injected opcode failure. Only then is the row run.
std::uint32_t Simulator::dispatch(Library library, unsigned char* packet, std::string& traceExtra)
{
    const Registry& registry = Registry::instance();
    const std::uint8_t type = std::uint8_t(get(packet, vx_packet::type));
    const std::uint8_t command = std::uint8_t(get(packet, vx_packet::command));
    const std::uint32_t id = std::uint32_t(get(packet, vx_packet::controllerId));
    const std::uint32_t length = std::uint32_t(get(packet, vx_packet::dataLength));
    auto* data = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(get(packet, vx_packet::dataPointer)));
    // Kept for the tests that check a slot's parameter bytes: the packet, and
    // the frame a pass-through packet carries (a DCMD frame, or a SCSI
    // request with its CDB).
    m_lastPacket.assign(packet, packet + vx_packet::SIZE);
    m_lastFrame.clear();
    // A null or short buffer is fine here: the length caps the copy before LAST_FRAME_BYTES does.
    if (type == 6 && data != nullptr) m_lastFrame.assign(data, data + std::min<std::uint32_t>(length, LAST_FRAME_BYTES));

    // The trace line's parts are put together only for a trace that is kept.
    const bool tracing = !m_tracePath.empty();
    Request r;
    r.library = library;
    r.packet = packet;
    r.data = data;
    r.length = length;
    char text[96];
    // 6/3 only wraps a DCMD frame, so its row cannot be known before the frame's opcode has been
    // read further down.
    const bool isDcmd = type == 6 && command == 3;
    const CommandRow* row = isDcmd ? nullptr : registry.byLibraryCommand(type, command);
    if (row != nullptr && row->controllerless) {
        if (tracing) {
            std::snprintf(text, sizeof text, " len=%u", length);
            traceExtra += text;
        }
        std::uint32_t injected = 0;
        // No controller is named, so the failure is looked up with null: one injected for "*"
        // matches and one for a certain controller does not.
        if (takeFailure(library, nullptr, false, (std::uint32_t(type) << 8) | command, injected, r.overclaim))
            return injected;
        return run(*this, *row, r);
    }
    if (type == 0) return sim_status::INVALID_OPCODE;

    // The id is the one this library gave the controller; the same controller may have another id
    // under another library.
    Controller* c = m_model.find(library, id);
    if (tracing) {
        std::snprintf(text, sizeof text, " ctrl=0x%08x", id);
        traceExtra += text;
    }
    if (c == nullptr) return sim_status::INVALID_PARAMETER;
    r.controller = c;
    // The PCI information comes from the bus and the event log from the
    // library's own queue, not from the controller's firmware: a slow or
    // broken controller's library still answers them.
    if (!(opcodes::LibraryCommand{type, command} == opcodes::lib::CTRL_PCI_INFO) &&
        type != opcodes::lib::EVENT_SEQ_INFO.type) {
        m_controllerLatencyUs = c->latencyUs;
        m_callController = positionOf(*c);
        // Comes after the latency was noted, so a broken controller takes its response time as
        // well before it answers.
        if (c->failStatus != 0) return c->failStatus;
    }

    std::uint32_t injected = 0;
    const std::uint32_t commandKey = (std::uint32_t(type) << 8) | command;
    // The key is type and command, so a failure injected for 6/3 hits every DCMD frame whatever
    // its opcode. An injected overclaim returns false here: it marks the request and lets it go
    // on.
    if (takeFailure(library, c, false, commandKey, injected, r.overclaim)) return injected;

    if (isDcmd) {
        // A packet too short for the frame is refused before any of the frame's fields is read.
        if (data == nullptr || length < dcmd_frame::SIZE) {
            if (tracing) {
                std::snprintf(text, sizeof text, " len=%u", length);
                traceExtra += text;
            }
            return sim_status::INVALID_PARAMETER;
        }
        r.opcode = std::uint32_t(get(data, dcmd_frame::opcode));
        r.direction = std::uint8_t(get(data, dcmd_frame::direction));
        // From here on length and buffer are those the frame names; the packet's own pair
        // described only the frame.
        r.length = std::uint32_t(get(data, dcmd_frame::dataLength));
        r.data = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(get(data, dcmd_frame::dataPointer)));
        std::memcpy(r.mailbox, data + dcmd_frame::mailbox.offset, sizeof r.mailbox);
        if (tracing) {
            std::snprintf(text, sizeof text, " opcode=0x%08x len=%u mbox=", r.opcode, r.length);
            traceExtra += text + hex(r.mailbox, sizeof r.mailbox);
            std::snprintf(text, sizeof text, " dir=%u", unsigned(r.direction));
            traceExtra += text;
        }
        row = registry.byOpcode(r.opcode);
        // A known opcode is still refused when its row does not list the calling library: a row
        // that accepts only QX answers INVALID_OPCODE to IT.
        if (row == nullptr || (row->dcmdLibraries & acceptBit(library)) == 0) return sim_status::INVALID_OPCODE;
        // A controller refuses a frame whose data would go the wrong way: a
        // read sent as a write would otherwise be answered into the caller's data.
        const bool frameFits =
            row->direction == Direction::Both ? r.direction != std::uint8_t(Direction::None)
            : row->direction == Direction::NoneOrToController
                ? r.direction == std::uint8_t(Direction::None) || r.direction == std::uint8_t(Direction::ToController)
                : r.direction == std::uint8_t(row->direction);
        if (!frameFits) return sim_status::INVALID_PARAMETER;
        // Checks a length the row declares itself. A row without one is checked in run, once the
        // builder's record is there to compare with.
        if (!row->takesLength(r.length)) return sim_status::INVALID_PARAMETER;
    } else {
        if (tracing) {
            std::snprintf(text, sizeof text, " len=%u", length);
            traceExtra += text;
            // A SCSI request names the device it reads, so that a test can
            // tell whose answers were read again.
            if (opcodes::LibraryCommand{type, command} == opcodes::lib::PASSTHRU_SCSI && data != nullptr &&
                length >= scsi_frame::HEADER_SIZE) {
                std::snprintf(text, sizeof text, " target=%u", unsigned(get(data, scsi_frame::target)));
                traceExtra += text;
            }
        }
        // Refused only now, so that the trace line of an unknown command already shows its
        // controller and length.
        if (row == nullptr) return sim_status::INVALID_OPCODE;
        // The library form takes on its row's opcode, so a failure injected for the opcode strikes
        // both ways of sending it.
        r.opcode = row->opcode;
        r.direction = std::uint8_t(row->direction);
        if (!row->takesLength(r.length)) return sim_status::INVALID_PARAMETER;
        // Puts the packet's parameters where a DCMD frame has them, so one handler or builder
        // serves both forms.
        if (row->parameters != nullptr) row->parameters(packet, r);
    }
    // A test tells by the trace whether a request sent anything that writes.
    if (tracing && row->isWrite()) traceExtra += " write";
    // A layout of the opcode's record can fail alone, chosen by its length.
    if (r.opcode != NO_OPCODE && takeFailure(library, c, true, r.opcode, injected, r.overclaim, nullptr, r.length))
        return injected;
    return run(*this, *row, r);
}

// Entry for the Gen8 library. The answer goes into the packet as well as into the return value:
// the status block is cleared and filled, and libraryStatus is set. A packet with more than
// MAX_DESCRIPTORS descriptors is left unwritten and answers GEN8_LIBRARY_FAILURE.
std::uint32_t Simulator::process8(void* packet)
{
    const LibraryCall call;
    using namespace vx8_packet;
    if (packet == nullptr) {
        trace("vorlex8 - status=0x10000001");
        return sim_status::GEN8_LIBRARY_FAILURE;
    }
    auto* p = static_cast<unsigned char*>(packet);
    const std::uint32_t n = std::uint32_t(get(p, descriptorCount));
    const std::uint16_t code = std::uint16_t(get(p, vx8_packet::command));
    const std::uint32_t id = std::uint32_t(get(p, controllerId));
    std::uint32_t status = sim_status::GEN8_LIBRARY_FAILURE;
    std::uint32_t latency = 0;
    bool own = false;
    std::size_t controller = NO_CONTROLLER;
    std::string traceExtra, formText;
    if (n <= MAX_DESCRIPTORS) {
        // Cleared first, so that the bytes of an earlier answer in a reused packet are not taken
        // for this one's.
        std::memset(p + STATUS_BLOCK, 0, STATUS_BLOCK_SIZE);
        put(p, entryCount, n);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        latency = m_model.latencyUs;
        Gen8Request r;
        r.packet = p;
        r.buffers = n;
        r.command = code;
        // Copied up to the status block only: that part is the answer and not the request.
        m_lastPacket.assign(p, p + vx8_packet::STATUS_BLOCK);
        m_lastFrame.clear();
        if (const unsigned char* frame = gen8::requestFrame(r))
            m_lastFrame.assign(frame, frame + vx8_request_frame::SIZE);
        // A DCMD request is dispatched by the opcode of its request frame.
        const std::uint32_t opcode = code == opcodes::gen8::lib::DCMD && gen8::requestFrame(r) != nullptr
                                         ? std::uint32_t(get(gen8::requestFrame(r), vx8_request_frame::opcode))
                                         : NO_OPCODE;
        const Gen8Row* row = Registry::instance().gen8(code, opcode);
        std::uint32_t injected = 0;
        bool overclaim = false;
        Failure failure;
        if (opcode != NO_OPCODE && !m_tracePath.empty()) {
            char text[32];
            std::snprintf(text, sizeof text, " opcode=0x%x", opcode);
            traceExtra = text;
        }
        // A library command that reads in some forms and writes in others
        // names the form its request was sent in.
        namespace lib = opcodes::gen8::lib;
        if (const lib::FormPlace* place = lib::formPlace(code); place != nullptr && !m_tracePath.empty()) {
            std::uint32_t length = 0;
            const unsigned char* request = gen8::bufferOf(r, 0, &length);
            // 0xFF stays in the trace when the request has no buffer, or one too short to hold the
            // form byte.
            unsigned form = 0xFF;
            if (place->in == lib::FormIn::PARAMETER)
                form = unsigned(get(p, parameter) & 0xFF);
            else if (request != nullptr && length > place->at)
                form = request[place->at];
            char text[16];
            std::snprintf(text, sizeof text, " form=0x%x", form);
            formText = text;
        }
        // The first test that holds decides the answer, so the order is the rule: an unknown
        // command comes before an unknown controller, and a controller's own failure before any
        // injected one. A controllerless row keeps a null controller, which skips the tests that
        // need one.
        if (row == nullptr) {
            status = sim_status::INVALID_OPCODE;
        } else if (!row->controllerless && (r.controller = m_model.find(Library::GEN8, id)) == nullptr) {
            status = sim_status::INVALID_PARAMETER;
        } else if (r.controller != nullptr && r.controller->failStatus != 0) {
            status = r.controller->failStatus;
        } else if (opcode != NO_OPCODE && get(p, descriptors.at(0, descriptor::direction)) != 1) {
            // The request frame goes to the controller; a frame handed the
            // other way is refused as a controller refuses it.
            status = sim_status::INVALID_PARAMETER;
        } else if (opcode != NO_OPCODE &&
                   takeFailure(Library::GEN8, r.controller, true, opcode, injected, overclaim, &failure)) {
            // An injected DCMD failure is the firmware's answer, of the DCMD
            // kind unless the failure names another.
            gen8::setFirmwareStatus(r, std::uint16_t(injected));
            put(p + STATUS_BLOCK, vx8_status_block::kind, vx8_status_block::KIND_DCMD);
            // Written last, so that a "kind=" given with the failure replaces the DCMD kind put
            // just above.
            writeStatusBytes(p, failure.statusBytes);
            status = std::uint32_t(get(p, libraryStatus));
        } else if (takeFailure(Library::GEN8, r.controller, false, code, injected, overclaim, &failure)) {
            // A library failure, of a DCMD request too ("fail * <controller> 2/2").
            writeStatusBytes(p, failure.statusBytes);
            status = injected;
        } else {
            status = row->handler(*this, r);
            // A DCMD answer due in a buffer handed in as input: the request went the wrong way.
            if (status == 0 && r.wrongWay && opcode != NO_OPCODE) status = sim_status::INVALID_PARAMETER;
            // Spoils the lists only after the handler has answered well, so an error answer is
            // passed on unchanged.
            if (status == 0 && overclaim && opcode != NO_OPCODE)
                gen8::overclaimReplies(r, opcode == opcodes::gen8::GET_QUERY_LIST, failure.shortElements);
        }
        put(p, libraryStatus, status);
        if (r.controller != nullptr) {
            // Added for every call that names a known controller, failed ones included; a call
            // without one waits just the common time and cannot be held.
            latency += r.controller->latencyUs;
            own = r.controller->latencyUs != 0;
            controller = positionOf(*r.controller);
        }
    }
    // The block above has released m_lock, so a held controller does not stop calls to the others
    // or the "release" command.
    waitOut(latency, controller, own);
    if (m_tracePath.empty()) return status;
    char line[200];
    // A DCMD answer's line also carries the firmware status.
    if (!traceExtra.empty()) {
        char firmware[16];
        std::snprintf(firmware, sizeof firmware, " fw=0x%x", unsigned(get(p, vx8_status::dcmdFirmwareStatus)));
        traceExtra += " buffers=" + std::to_string(n) + " status=";
        // Each buffer's direction, in descriptor order (1 to, 2 from the controller).
        std::string directions = " dirs=";
        // One digit per buffer: a request frame sent to the controller and a reply buffer read
        // from it show as dirs=12.
        for (std::uint32_t i = 0; i < n && i < MAX_DESCRIPTORS; ++i)
            directions += std::to_string(unsigned(get(p, descriptors.at(i, descriptor::direction))) % 10);
        std::snprintf(line, sizeof line, "vorlex8 0x%x ctrl=%u%s0x%x%s%s", code, id, traceExtra.c_str(), status,
                      firmware, directions.c_str());
    } else {
        std::snprintf(line, sizeof line, "vorlex8 0x%x ctrl=%u buffers=%u status=0x%x%s", code, id, n, status,
                      formText.c_str());
    }
    trace(line);
    return status;
}

// Registering again replaces the earlier registration of that library and controller, so an event
// is not delivered twice. The new one gets a fresh id, which each record carries. No lock is taken
// here, and raise walks the same list under m_lock, so the caller must hold it.
void Simulator::registerCallback(Library library, std::uint32_t libId, std::uint32_t firstSequence,
                                 EventCallback callback)
{
    m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                         [&](const Registration& reg) {
                                             return reg.library == library && reg.libId == libId;
                                         }),
                          m_registrations.end());
    m_registrations.push_back({library, libId, firstSequence, m_nextRegistration++, callback});
}

// Drops the registrations of one library. Deliveries already queued carry their own copy of the
// callback and still run.
void Simulator::forgetRegistrations(Library library)
{
    m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                         [&](const Registration& reg) { return reg.library == library; }),
                          m_registrations.end());
}

// Hands a callback to the event thread, so the thread that raised the event does not run it. After
// endDeliveries the callback is dropped.
void Simulator::queueDelivery(std::function<void()> delivery)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_deliveriesEnded) return;
    // Looks at the calling thread: under "events hold writes" an event raised inside a library
    // call is set aside, while one from the ticker or the control socket goes through.
    if (m_holdingWrites && tInLibraryCall) {
        m_heldWrites.push_back(std::move(delivery));
        return;
    }
    m_queue.push_back(std::move(delivery));
    m_queueSignal.notify_all();
}

// All ticks run under one lock, so a call sees the model before the first or after the last. The
// lock is recursive because what a tick sets off may take it again.
void Simulator::tick(unsigned count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (unsigned i = 0; i < count; ++i) tickModel(*this, m_model);
}

// Has a lock of its own, as calls write their lines after they have left m_lock and may do so at
// the same time.
void Simulator::trace(const std::string& line)
{
    if (m_tracePath.empty()) return;
    std::lock_guard<std::mutex> guard(m_traceLock);
    std::ofstream out(m_tracePath, std::ios::app);
    out << line << '\n';
}

// Compares addresses, so only a pointer into the model is found. Null gives -1, which fits just
// the failures injected for any controller.
int Simulator::controllerIndex(const Controller* controller) const
{
    for (std::size_t i = 0; i < m_model.controllers.size(); ++i)
        if (&m_model.controllers[i] == controller) return int(i);
    return -1;
}

// Finds the first injected failure that fits the request and uses it up by one. True means the
// request fails with `status`; an overclaim sets its flag and answers false, so that the request
// is still carried out.
bool Simulator::takeFailure(Library library, const Controller* controller, bool isOpcode, std::uint32_t what,
                            std::uint32_t& status, bool& overclaim, Failure* taken, std::uint32_t length)
{
    const int index = controllerIndex(controller);
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        // A negative library or controller fits any, and so does a length of 0. Commands and
        // opcodes are told apart by isOpcode, since their numbers could coincide.
        if ((it->library >= 0 && it->library != int(library)) || (it->controller >= 0 && it->controller != index) ||
            it->isOpcode != isOpcode || it->what != what || (it->length != 0 && it->length != length))
            continue;
        // With after=2 count=1 the first two fitting requests pass, the third fails and the entry
        // is gone. A request let pass ends the search, so failures further down the list do not
        // see it.
        if (it->passing > 0) {
            --it->passing;
            return false;
        }
        const bool fails = !it->overclaim;
        if (it->overclaim) overclaim = true;
        status = it->status;
        // Copied out before the line below may erase the entry.
        if (taken != nullptr) *taken = *it;
        // An entry whose count is not above 0 is not counted down and stays until it is cleared.
        if (it->remaining > 0 && --it->remaining == 0) m_failures.erase(it);
        return fails;
    }
    return false;
}

// Records one event and sends it out: the record is built, logged, journalled and then queued for
// each fitting registration. It changes the log and reads the registrations, so m_lock must be
// held.
void Simulator::raise(Controller& c, std::uint32_t code, std::uint16_t locale, std::int8_t eventClass,
                      std::uint8_t argType, const unsigned char* args, std::size_t argsLength,
                      const std::string& description, const EventExtras* extras)
{
    std::array<std::uint8_t, qx_evt_detail::SIZE> detail{};
    const std::uint32_t sequence = c.newestSequence() + 1;
    const std::uint64_t now = m_model.timeBase + m_model.clock;
    // A given time stamp replaces the model's clock and is taken as it stands, in the unit of the
    // record.
    const bool stamped = extras != nullptr && extras->stamped;
    if (c.kind == Kind::GEN8) {
        // Gen8 counts milliseconds since 1970; the model's clock counts
        // seconds since 2000.
        const std::uint64_t SECONDS_1970_TO_2000 = 946684800;
        // At 0 seconds of the model's time the stamp is 946684800000, the start of 2000 in
        // milliseconds.
        const gen8::Gen8Stamp stamp{stamped ? extras->timeStamp : (now + SECONDS_1970_TO_2000) * 1000,
                                    extras != nullptr ? extras->flags : std::uint8_t(0),
                                    gen8::gen8Severity(eventClass)};
        detail = gen8::buildEvent(c, sequence, code, locale, argType, args, argsLength, stamp, description);
    } else {
        put(detail.data(), qx_evt_detail::sequenceNumber, sequence);
        put(detail.data(), qx_evt_detail::timeStamp, stamped ? extras->timeStamp : now);
        put(detail.data(), qx_evt_detail::code, code);
        put(detail.data(), qx_evt_detail::locale, locale);
        put(detail.data(), qx_evt_detail::eventClass, std::uint8_t(eventClass));
        put(detail.data(), qx_evt_detail::argType, argType);
        if (args != nullptr)
            std::memcpy(detail.data() + qx_evt_detail::ARGS_OFFSET, args,
                        std::min<std::size_t>(argsLength, qx_evt_detail::ARGS_SIZE));
        // The record starts out zeroed and the last byte of the description is left alone, so a
        // text that is too long is cut but still ends in a zero.
        std::memcpy(detail.data() + qx_evt_detail::description.offset, description.data(),
                    std::min<std::size_t>(description.size(), qx_evt_detail::description.width - 1));
    }
    c.log.push_back(detail);
    if (c.log.size() > LOG_LIMIT) {
        c.log.pop_front();
        ++c.firstSequence;
    }
    // Written before the event is queued, so an event a callback has seen is already in the state
    // file.
    journalEvent(c, detail);

    if (c.kind == Kind::GEN8) {
        gen8::deliverEvent(*this, c, detail);
        return;
    }
    for (const Registration& reg : m_registrations) {
        auto id = c.ids.find(reg.library);
        // Skips other controllers and events older than the registration asked for: one that asks
        // from 41 gets 41 but not 40.
        if (id == c.ids.end() || id->second != reg.libId || sequence < reg.firstSequence) continue;
        // Each registration gets a record of its own, since the controller id and the registration
        // id in it differ from one to the next.
        std::vector<unsigned char> record(vx_event_detail::SIZE, 0);
        put(record.data(), vx_event_detail::controllerId, reg.libId);
        put(record.data(), vx_event_detail::registrationId, reg.id);
        if (extras != nullptr) put(record.data(), vx_event_detail::flags, extras->flags);
        std::memcpy(record.data() + vx_event_detail::DETAIL_OFFSET, detail.data(), detail.size());
        // Callback and record are copied into the delivery, because the registration may be gone
        // by the time the event thread runs it.
        const EventCallback callback = reg.callback;
        queueDelivery([callback, record]() mutable { callback(record.data()); });
    }
}

// Ends delivery for good: what is queued or held back is dropped, and queueDelivery refuses
// anything new. It then waits up to 10 seconds for a callback that is still running.
void Simulator::endDeliveries()
{
    std::unique_lock<std::mutex> guard(m_queueLock);
    m_deliveriesEnded = true;
    m_queue.clear();
    m_heldWrites.clear();
    m_queueSignal.notify_all();
    // Called from inside a callback, it must not wait: the delivery it would wait for is the one
    // it is part of.
    if (std::this_thread::get_id() == m_eventThread) return;
    m_queueSignal.wait_for(guard, std::chrono::seconds(10), [this] { return !m_delivering; });
}

// True once the queue is empty and no callback runs. Events held by "events hold" stay in the
// queue, so then it waits out the whole time and answers false; the held writes are kept apart and
// do not count.
bool Simulator::flushEvents(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_queueLock);
    return m_queueSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_queue.empty() && !m_delivering; });
}

// Alternates between the queue and the server's lanes until a round brings nothing new, since the
// work of each can feed the other. One deadline covers all rounds.
bool Simulator::settle(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(m_queueLock);
    for (;;) {
        if (!m_queueSignal.wait_until(guard, deadline, [this] { return m_queue.empty() && !m_delivering; }))
            return false;
        if (serverLanesSettle() == nullptr) return true;
        // The lanes' work may raise events of its own (a library call's),
        // which are then delivered and handed to the lanes in turn.
        const std::uint64_t delivered = m_delivered;
        // The lock is given up because the lanes' work may raise events, which queueDelivery could
        // not add otherwise.
        guard.unlock();
        const bool settled = lanesSettled(deadline);
        guard.lock();
        if (!settled) return false;
        // An empty queue is not enough: an event may have come and been delivered during the wait,
        // handing the lanes new work. The unchanged count rules that out.
        if (m_queue.empty() && !m_delivering && m_delivered == delivered) return true;
    }
}

// Starts the event thread and the ticker, and the control thread if a socket path is set. All are
// detached, so nothing waits for them at the exit. Trouble with the socket is not fatal: the
// simulator runs on without it.
void Simulator::startThreads()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_threadsStarted) return;
    m_threadsStarted = true;
    std::thread([this] { eventLoop(); }).detach();
    std::thread([this] { tickerLoop(); }).detach();
    if (m_controlPath.empty()) return;
    // sun_path must hold the path and its closing zero, so a path exactly as long as the array is
    // already too long.
    if (m_controlPath.size() >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "ctlsim: control socket path too long\n");
        return;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_controlPath.c_str(), sizeof address.sun_path - 1);
    // Only a stale socket of an earlier run is replaced, never another file.
    struct stat existing {};
    if (::lstat(m_controlPath.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(m_controlPath.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
        std::fprintf(stderr, "ctlsim: cannot listen on %s\n", m_controlPath.c_str());
        ::close(listener);
        return;
    }
    ::chmod(m_controlPath.c_str(), 0600);
    std::thread([this, listener] { controlLoop(listener); }).detach();
}

// The one thread that runs callbacks, so events arrive one at a time and in the order they were
// queued.
void Simulator::eventLoop()
{
    std::unique_lock<std::mutex> guard(m_queueLock);
    m_eventThread = std::this_thread::get_id();
    for (;;) {
        m_queueSignal.wait(guard, [this] { return m_deliveriesEnded || (!m_queue.empty() && !m_holding); });
        if (m_deliveriesEnded) return;
        std::function<void()> delivery = std::move(m_queue.front());
        m_queue.pop_front();
        // Set while the lock is still held, so that whoever waits sees the event either in the
        // queue or in delivery, with no gap between.
        m_delivering = true;
        // The callback runs unlocked: it may make library calls whose events go through
        // queueDelivery and need this lock.
        guard.unlock();
        delivery();
        guard.lock();
        m_delivering = false;
        ++m_delivered;
        m_queueSignal.notify_all();
    }
}

// Moves the model's clock once a second when the topology asks for wall-clock time; otherwise only
// the "tick" command does. The flag is read anew each second, so a reload takes effect.
void Simulator::tickerLoop()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bool wall = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            wall = m_model.wallClock;
        }
        if (wall) tick(1);
    }
}

void Simulator::controlLoop(int listener)
{
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // An interrupted accept is tried again at once. Other errors, such as running out of
            // file descriptors, may last, and the pause keeps the loop from spinning.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Each connection has its own thread, so one client can send "release" while another still
        // waits in "settle".
        std::thread([this, connection] {
            std::string pending;
            char buffer[1024];
            for (;;) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, std::size_t(n));
                // Bounds the text collected for a client that sends on without ending a line; the
                // connection is closed.
                if (pending.size() > 65536) break;
                std::size_t end;
                // One read may bring several lines or part of one: the complete ones are answered
                // in order, and the rest waits for the next read.
                while ((end = pending.find('\n')) != std::string::npos) {
                    std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    const std::string reply = control(line) + "\n";
                    if (::write(connection, reply.data(), reply.size()) < 0) break;
                }
            }
            ::close(connection);
        }).detach();
    }
}

// Runs one command line and answers one line. Commands that wait for deliveries, lanes or a reset
// come first and run without m_lock, because the callbacks they wait for may themselves make
// library calls that need it. The commands after the lock further down change or read the model
// under it.
std::string Simulator::control(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return "error empty command";
    const std::string& verb = words[0];
    if (controlCommand(verb) == nullptr) return "error unknown command " + verb + " (help lists the commands)";
    if (verb == "help") return words.size() <= 2 ? controlHelp(words) : "error usage: help [command]";

    if (verb == "dump" || verb == "state") {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        nlohmann::json state = dumpModel(m_model);
        state["failures"] = m_failures.size();
        state["registrations"] = m_registrations.size();
        state["gen8Registrations"] = gen8::activeRegistrations();
        {
            // Taken inside m_lock, in the same order as when raise queues a delivery; the opposite
            // order could deadlock.
            std::lock_guard<std::mutex> queue(m_queueLock);
            state["delivering"] = m_delivering;
        }
        for (std::size_t i = 0; i < m_model.controllers.size(); ++i)
            if (m_model.controllers[i].kind == Kind::GEN8) {
                state["controllers"][i]["gen8"] = gen8::dumpBackgroundTasks(m_model.controllers[i]);
                state["controllers"][i]["gen8"]["functions"] = gen8::dumpFunctions(m_model.controllers[i]);
            }
        return state.dump();
    }
    if (verb == "tick") {
        std::uint64_t count = 1;
        // The cap keeps one line from holding the model's lock for an endless run of ticks.
        if (words.size() > 1 && !parseNumber(words[1], count, 100000)) return "error bad tick count";
        tick(unsigned(count));
        return "ok";
    }
    if (verb == "trace" && words.size() == 2 && words[1] == "clear") {
        if (!m_tracePath.empty()) {
            std::lock_guard<std::mutex> guard(m_traceLock);
            std::ofstream(m_tracePath, std::ios::trunc);
        }
        return "ok";
    }
    if (verb == "frame") {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return "packet=" + hex(m_lastPacket.data(), m_lastPacket.size()) +
               " data=" + hex(m_lastFrame.data(), m_lastFrame.size());
    }
    if (verb == "clear") {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_failures.clear();
        return "ok";
    }
    // Waits until the events raised so far have reached their callers and
    // the server has run what it handed its event lanes for them, for a
    // test that must know an event's effect has landed before it looks.
    // "settle monitor" then waits until the server's monitor has written
    // what those events brought it (a burst's events take it a while), for
    // a test that reads a history.
    if (verb == "settle") {
        if (words.size() > 2 || (words.size() == 2 && words[1] != "monitor")) return "error usage: settle [monitor]";
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            // The queue cannot empty while events are held, so this answers at once where settle
            // would use up its 30 seconds.
            if (m_holding) return "error events are held";
        }
        if (!settle(30000)) return "error events still in flight";
        if (words.size() == 1) return "ok";
        const auto monitorSettle = serverMonitorSettle();
        // Without a monitor in the process there is nothing to wait for, and the answer is ok.
        return monitorSettle == nullptr || monitorSettle(180000) != 0 ? "ok"
                                                                      : "error the monitor has not written what it holds";
    }
    // Holds the raised events back (they queue up) until released, for a
    // test that must look at the caller's state before any event lands;
    // "events hold writes" holds back only those that library calls raise,
    // so a test sees what a write leaves before its events arrive while
    // running operations still report. "release" lets both kinds go.
    if (verb == "events" && ((words.size() == 2 && (words[1] == "hold" || words[1] == "release")) ||
                             (words.size() == 3 && words[1] == "hold" && words[2] == "writes"))) {
        std::unique_lock<std::mutex> guard(m_queueLock);
        // Three words can only be "events hold writes" here, as the condition above let no other
        // form through.
        if (words.size() == 3) {
            m_holdingWrites = true;
        } else {
            m_holding = words[1] == "hold";
            if (!m_holding) {
                m_holdingWrites = false;
                // Held writes join the end of the queue, behind the events that were queued
                // meanwhile, so a release may deliver them later than younger events.
                if (!m_deliveriesEnded)
                    for (auto& delivery : m_heldWrites) m_queue.push_back(std::move(delivery));
                m_heldWrites.clear();
            }
        }
        m_queueSignal.notify_all();
        // A hold answers once the event being delivered, if any, has
        // reached its caller, and the server's event lanes have run what
        // they hold (as settle waits for them): after "ok" nothing lands
        // until the release.
        if (words[1] != "hold") return "ok";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        if (!m_queueSignal.wait_until(guard, deadline, [this] { return !m_delivering; }))
            return "error an event is still being delivered";
        // Released before the wait on the lanes, since their work may raise events, which are
        // queued under this lock.
        guard.unlock();
        return lanesSettled(deadline) ? "ok" : "error an event is still being delivered";
    }
    if (verb == "reset") {
        if (words.size() != 1) return "error usage: reset";
        const std::string error = reset();
        return error.empty() ? "ok" : "error " + error;
    }

    // Held to the end of the function, so the pointers to controllers, drives and logical drives
    // found below stay valid while they are used.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Controllers are named by their position in the topology, counted from 0, and not by a
    // library's id.
    auto controllerAt = [&](const std::string& text) -> Controller* {
        std::uint64_t index = 0;
        if (!parseNumber(text, index) || index >= m_model.controllers.size()) return nullptr;
        return &m_model.controllers[index];
    };

    if (verb == "fail" || verb == "overclaim") {
        // fail <library|*> <controller|*> <T/C|opcode> status=S [count=N] [length=L]
        // overclaim ... [count=N] [length=L] [short]: the answer's lists claim more than they carry; a
        // Gen8 DCMD's arrays and bitmaps claim more than their buffers hold, or (short) keep their count
        // with elements half as long
        if (words.size() < 4) return "error usage: " + verb + " <library|*> <controller|*> <T/C|opcode> ...";
        Failure f;
        f.overclaim = verb == "overclaim";
        f.library = parseLibrary(words[1]);
        if (f.library == -2) return "error unknown library";
        if (words[2] != "*") {
            std::uint64_t index = 0;
            if (!parseNumber(words[2], index) || index >= m_model.controllers.size()) return "error unknown controller";
            f.controller = int(index);
        }
        const std::string& what = words[3];
        // A slash marks a library command: "2/2" becomes 0x0202, the key dispatch and process8
        // look for. Without one the word is an opcode, so "0x0202" means something else.
        const std::size_t slash = what.find('/');
        std::uint64_t a = 0, b = 0;
        if (slash != std::string::npos) {
            if (!parseNumber(what.substr(0, slash), a, 255) || !parseNumber(what.substr(slash + 1), b, 255))
                return "error bad command";
            f.what = std::uint32_t((a << 8) | b);
        } else {
            if (!parseNumber(what, a)) return "error bad opcode";
            f.isOpcode = true;
            f.what = std::uint32_t(a);
        }
        // Each word must match one form in full: "status=0" or "count=0" falls through to the
        // refusal. The status details are taken only when the library is given as Gen8, not for
        // "*".
        for (std::size_t i = 4; i < words.size(); ++i) {
            std::uint64_t value = 0;
            if (words[i].rfind("status=", 0) == 0 && parseNumber(words[i].substr(7), value) && value != 0)
                f.status = std::uint32_t(value);
            else if (words[i].rfind("count=", 0) == 0 && parseNumber(words[i].substr(6), value, 1000000) && value)
                f.remaining = int(value);
            else if (words[i].rfind("length=", 0) == 0 && parseNumber(words[i].substr(7), value, 0xFFFFFFFF) && value)
                f.length = std::uint32_t(value);
            else if (f.overclaim && words[i] == "short")
                f.shortElements = true;
            else if (words[i].rfind("after=", 0) == 0 && parseNumber(words[i].substr(6), value, 1000000))
                f.passing = int(value);
            else if (f.library == int(Library::GEN8) && parseStatusDetail(words[i], f.statusBytes))
                continue;
            else
                return "error bad argument " + words[i];
        }
        // A failure must have a status that says so, as 0 means success; an overclaim needs none,
        // since its request succeeds.
        if (!f.overclaim && f.status == 0) return "error status=S (not 0) is required";
        m_failures.push_back(f);
        return "ok";
    }

    if (verb == "event") {
        // event <controller> <code> [id=] [byteid=] [word=] [new=] [argtype=] [class=] [locale=] [text=]
        if (words.size() < 3) return "error usage: event <controller> <code> [field=value...]";
        Controller* c = controllerAt(words[1]);
        if (c == nullptr) return "error unknown controller";
        std::uint64_t code = 0;
        if (!parseNumber(words[2], code)) return "error bad code";
        unsigned char args[qx_evt_args::SIZE] = {};
        std::uint64_t argType = 0, eventClass = 0, locale = 0;
        std::string text = "Injected event";
        EventExtras extras;
        const bool gen8 = c->kind == Kind::GEN8;
        for (std::size_t i = 3; i < words.size(); ++i) {
            const std::size_t eq = words[i].find('=');
            if (eq == std::string::npos) return "error bad argument " + words[i];
            const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
            std::uint64_t number = 0;
            if (key == "text") {
                // The line is split at blanks, so a text uses underscores for them:
                // text=Fan_failed reads "Fan failed".
                text = value;
                for (char& ch : text)
                    if (ch == '_') ch = ' ';
                continue;
            }
            if (key == "flags" || key == "time" || key == "boot") {
                // Boot-relative times: the older record's top byte 0xFF,
                // Gen8's milliseconds up to 946079999999.
                const std::uint64_t limit = key == "flags" ? 0xFF
                                            : key == "time" ? (gen8 ? UINT64_MAX : 0xFFFFFFFF)
                                                            : (gen8 ? 946079999ULL : 0xFFFFFF);
                if (!parseNumber(value, number, limit)) return "error bad value " + words[i];
                if (key == "flags") {
                    extras.flags = std::uint8_t(number);
                } else {
                    extras.stamped = true;
                    // boot=5 becomes 0xFF000005 in the older record and 5000 milliseconds on Gen8;
                    // a plain time is taken unchanged.
                    extras.timeStamp = key == "time" ? number : gen8 ? number * 1000 : (0xFF000000u | number);
                }
                continue;
            }
            if (key == "arg") {
                // arg=<offset>:<hex bytes>, inside the 96-byte area
                const std::size_t colon = value.find(':');
                std::uint64_t offset = 0;
                if (colon == std::string::npos || !parseNumber(value.substr(0, colon), offset, qx_evt_args::SIZE - 1))
                    return "error bad value " + words[i];
                const std::string hex = value.substr(colon + 1);
                // The bytes must end inside the area: with 96 bytes, offset 94 leaves room for two
                // and a third is refused.
                if (hex.empty() || hex.size() % 2 != 0 || offset + hex.size() / 2 > qx_evt_args::SIZE)
                    return "error bad value " + words[i];
                for (std::size_t k = 0; k < hex.size(); k += 2) {
                    std::uint64_t byte = 0;
                    if (!std::isxdigit(static_cast<unsigned char>(hex[k])) ||
                        !std::isxdigit(static_cast<unsigned char>(hex[k + 1])) ||
                        !parseNumber("0x" + hex.substr(k, 2), byte, 0xFF))
                        return "error bad value " + words[i];
                    args[offset + k / 2] = std::uint8_t(byte);
                }
                continue;
            }
            // Each value must fit the place it goes to.
            static const struct {
                const char* key;
                // The largest value that fits the field's width, checked so that a number too
                // large is refused and not cut.
                std::uint64_t limit;
            } limits[] = {{"id", 0xFFFF},    {"byteid", 0xFF}, {"word", 0xFFFFFFFF}, {"new", 0xFFFFFFFF},
                          {"argtype", 0xFF}, {"class", 0xFF},  {"locale", 0xFFFF}};
            std::uint64_t limit = 0;
            bool known = false;
            for (const auto& l : limits)
                if (key == l.key) {
                    known = true;
                    limit = l.limit;
                }
            if (!known) return "error unknown field " + key;
            if (!parseNumber(value, number, limit)) return "error bad value " + words[i];
            if (key == "id")
                put(args, qx_evt_args::firstId, number);
            else if (key == "byteid")
                put(args, qx_evt_args::byteId, number);
            else if (key == "word")
                put(args, qx_evt_args::secondWord, number);
            else if (key == "new")
                put(args, qx_evt_args::newState, number);
            else if (key == "argtype")
                argType = number;
            else if (key == "class")
                eventClass = number;
            else
                locale = number;
        }
        // The class is a signed byte given as an unsigned one, so class=0xFF raises an event of
        // class -1.
        raise(*c, std::uint32_t(code), std::uint16_t(locale), std::int8_t(eventClass), std::uint8_t(argType), args,
              sizeof args, text, &extras);
        // The number answered is the event just raised, as the lock keeps any other from coming in
        // between.
        return "ok " + std::to_string(c->newestSequence());
    }

    if (verb == "pd" || verb == "ld") {
        // pd <controller> <device id> remove|insert|fail|foreign|state=S|errors=N|start=OP|power=P [silent]
        // ld <controller> <target id> state=S [silent]
        if (words.size() < 4 || words.size() > 5)
            return "error usage: " + verb + " <controller> <id> <action> [silent]";
        Controller* c = controllerAt(words[1]);
        if (c == nullptr) return "error unknown controller";
        const bool silent = words.size() == 5 && words[4] == "silent";
        if (words.size() == 5 && !silent) return "error bad argument " + words[4];
        std::uint64_t id = 0;
        if (!parseNumber(words[2], id, 0xFFFF)) return "error bad id";
        if (verb == "pd") {
            Drive* d = c->drive(std::uint16_t(id));
            if (d == nullptr) return "error unknown drive";
            return controlDrive(*this, *c, *d, words[3], silent);
        }
        // Target ids have 8 bits: without the check, 256 would be cut to 0 and name another
        // logical drive.
        VirtualDrive* v = id <= 255 ? c->virtualDrive(std::uint8_t(id)) : nullptr;
        if (v == nullptr) return "error unknown logical drive";
        return controlLd(*this, *c, *v, words[3], silent);
    }
    if (verb == "pack") {
        // pack <controller> type=T [subtype=S] | absent
        Controller* c = words.size() >= 3 ? controllerAt(words[1]) : nullptr;
        if (c == nullptr) return "error usage: pack <controller> type=T [subtype=S] | absent";
        if (words.size() == 3 && words[2] == "absent") {
            c->energyPack.present = false;
            return "ok";
        }
        // A type left out means 6 and a subtype left out 0, so "pack 0 subtype=2" makes a pack of
        // type 6.
        std::uint64_t type = 6, subType = 0;
        for (std::size_t i = 2; i < words.size(); ++i) {
            const bool isType = words[i].compare(0, 5, "type=") == 0;
            const bool isSubType = words[i].compare(0, 8, "subtype=") == 0;
            if ((!isType && !isSubType) || !parseNumber(words[i].substr(isType ? 5 : 8), isType ? type : subType, 255))
                return "error bad argument " + words[i];
        }
        if (type > 7) return "error pack types are 0 to 7";
        // Starts from a blank pack, so nothing of the earlier one shows through where
        // shapeEnergyPack sets no value.
        c->energyPack = EnergyPack();
        c->energyPack.present = true;
        shapeEnergyPack(c->energyPack, std::uint8_t(type), std::uint8_t(subType));
        return "ok";
    }
    if (verb == "patch") return patch(words);
    if (verb == "gen8") {
        // gen8 <controller> remove|insert: the Gen8 library stops or starts listing it
        // gen8 <controller> state <n>: the state byte of its entry in the library's list
        // gen8 <controller> list <opcode> <count>: the opcode's lists report at least count elements
        // gen8 <controller> pinned <target id>: the logical drive holds pinned cache
        // gen8 <controller> activation <hex>|clear: the activation-status reply bytes
        // gen8 <controller> compatibility ok|warning|error|incompatible: what the
        // firmware's compatibility lists tell the application
        // gen8 <controller> catchup <seq>[,<seq>...]: the next event's batch to
        // the newest registration carries those logged events first
        // gen8 <controller> renumber <first>: its numbers begin anew at first
        if (words.size() < 3 || words.size() > 5)
            return "error usage: gen8 <controller> remove|insert|list <opcode> <count>|compatibility <answer>";
        Controller* c = controllerAt(words[1]);
        if (c == nullptr || c->kind != Kind::GEN8) return "error not a Gen8 controller";
        // The number of words chooses the form: five is a list, four goes by the third word with
        // compatibility as the rest, and three is left to controlPresence.
        if (words.size() == 5) return gen8::controlLists(*c, words);
        if (words.size() == 4 && words[2] == "pinned") return gen8::controlPinnedCache(*c, words[3]);
        if (words.size() == 4 && words[2] == "catchup") return gen8::controlCatchUp(*c, words[3]);
        if (words.size() == 4 && words[2] == "renumber") return gen8::controlRenumber(*this, *c, words[3]);
        if (words.size() == 4 && words[2] == "activation") return gen8::controlActivationStatus(*c, words[3]);
        if (words.size() == 4 && words[2] == "state") return gen8::controlListedState(*c, words[3]);
        if (words.size() == 4) return gen8::controlCompatibility(*c, words);
        return gen8::controlPresence(*c, words[2]);
    }
    if ((verb == "hold" || verb == "release" || verb == "held") && words.size() == 2) {
        Controller* c = controllerAt(words[1]);
        if (c == nullptr) return "error unknown controller";
        const std::size_t position = positionOf(*c);
        // Taken inside m_lock. A call waiting in a hold has neither lock, so a hold does not keep
        // these commands from running.
        std::lock_guard<std::mutex> hold(m_latencyLock);
        if (verb == "held") {
            const auto held = m_heldControllers.find(position);
            return std::to_string(held == m_heldControllers.end() ? 0 : held->second);
        }
        if (verb == "hold") {
            // Holding a held controller again changes nothing: emplace leaves the entry and its
            // count of waiting calls.
            m_heldControllers.emplace(position, 0);
        } else {
            // Removing the entry is what the waiting calls look for; the notification wakes them
            // to see it.
            m_heldControllers.erase(position);
            m_latencyChanged.notify_all();
        }
        return "ok";
    }
    if (verb == "latency") {
        std::uint64_t microseconds = 0;
        if ((words.size() != 2 && words.size() != 3) || !parseNumber(words[1], microseconds, 10000000))
            return "error usage: latency <microseconds up to 10000000> [controller]";
        if (words.size() == 3) {
            Controller* c = controllerAt(words[2]);
            if (c == nullptr) return "error unknown controller";
            c->latencyUs = std::uint32_t(microseconds);
        } else {
            m_model.latencyUs = std::uint32_t(microseconds);
        }
        {
            std::lock_guard<std::mutex> hold(m_latencyLock);
            // Ends the waits under way, so a call already sleeping does not sit out the old
            // setting.
            ++m_latencyEpoch;
        }
        m_latencyChanged.notify_all();
        return "ok";
    }
    // Reached by a listed command whose words fit none of the forms above, such as "hold" without
    // a controller.
    return std::string("error usage: ") + controlCommand(verb)->usage;
}

// Lays field values over one record of one object. The object is found first, then the record,
// which must describe that kind of object; the fields come last. Called by control with m_lock
// held.
std::string Simulator::patch(const std::vector<std::string>& words)
{
    // patch <controller> ctrl|pd <id>|ld <id>|encl <id> <record> <field>=<value>... | clear
    const std::string usage =
        "error usage: patch <controller> ctrl|pd <id>|ld <id>|encl <id> <record> <field>=<value>...";
    if (words.size() < 4) return usage;
    std::uint64_t index = 0;
    if (!parseNumber(words[1], index) || index >= m_model.controllers.size()) return "error unknown controller";
    Controller& c = m_model.controllers[index];
    const std::string& kind = words[2];
    PatchTarget target = PatchTarget::Controller;
    Patches* patches = &c.patches;
    // The index of the record's name: 3 for the controller itself, 4 for the other targets, whose
    // id comes before it.
    std::size_t next = 3;
    if (kind != "ctrl") {
        std::uint64_t id = 0;
        if (!parseNumber(words[3], id, 0xFFFF)) return "error bad id " + words[3];
        next = 4;
        if (kind == "pd") {
            Drive* d = c.drive(std::uint16_t(id));
            if (d == nullptr) return "error unknown drive";
            target = PatchTarget::Drive;
            patches = &d->patches;
        } else if (kind == "ld") {
            VirtualDrive* v = id <= 255 ? c.virtualDrive(std::uint8_t(id)) : nullptr;
            if (v == nullptr) return "error unknown logical drive";
            target = PatchTarget::LogicalDrive;
            patches = &v->patches;
        } else if (kind == "encl") {
            Enclosure* e = nullptr;
            for (Enclosure& candidate : c.enclosures)
                if (candidate.deviceId == id) e = &candidate;
            if (e == nullptr) return "error unknown enclosure";
            target = PatchTarget::Enclosure;
            patches = &e->patches;
        } else {
            return "error unknown patch target " + kind;
        }
    }
    // Drops all patches of the object, whichever record they were for, and not just those of one
    // record.
    if (words.size() == next + 1 && words[next] == "clear") {
        patches->clear();
        return "ok";
    }
    if (words.size() < next + 2) return usage;
    const PatchableRecord* record = patchableRecord(words[next]);
    if (record == nullptr) return "error unknown record " + words[next];
    // The same object may have many records, but a drive's record cannot be laid over a logical
    // drive, even if the ids agree.
    if (record->target != target) return "error " + words[next] + " does not describe a " + kind;
    // Every field is checked before any is set.
    Patches changed = *patches;
    // Fields are set on the copy, so one bad field in the line leaves the object's earlier patches
    // as they were.
    for (std::size_t i = next + 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) return "error bad argument " + words[i];
        const std::string why = setPatch(changed, *record, words[i].substr(0, eq), words[i].substr(eq + 1));
        if (!why.empty()) return "error " + why;
    }
    *patches = std::move(changed);
    return "ok";
}

}  // namespace ctlsim
