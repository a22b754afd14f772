#pragma once
// The core of the simulated command libraries: one process-wide model, the
// event thread, the clock, injected failures, the trace and the control
// socket. The entry-point libraries hand every packet to process().
//
// Environment (read when the simulator is first used):
//   ZALTRA_SIM_TOPOLOGY  topology file (default: data/sim/topology.json in
//                        the home, found from this library's own folder)
//   ZALTRA_SIM_CONTROL   path of the control socket (none when unset)
//   ZALTRA_SIM_TRACE     trace file, one line per entry call (none when unset)
//
// Control lines (one answer line each: "ok", "ok <n>" or "error <why>"; a
// line answered with an error changes nothing). <controller> is a
// controller's position in the topology, <library> one of vorlex,
// vorlexit, vorlexir-3, vorlexir-2 or *. "help" answers the commands'
// usages from the command table of Simulator.cpp, "help <command>" what
// one does; a first word the table does not list is refused:
//   help [command]                  the commands, or what one does
//   tick [N]                        advance the clock N ticks (operations progress)
//   event <controller> <code> [id= byteid= word= new= argtype= class= locale= text=
//                                   flags= time= boot= arg=<offset>:<hex bytes>...]
//                                   raise an event; answers its sequence number. flags:
//                                   bit 0 not persistent, bit 1 made by the library; time:
//                                   the record's time stamp as is (older: seconds since
//                                   2000, Gen8: milliseconds since 1970); boot: seconds
//                                   since the controller started; arg: bytes of the
//                                   argument area from the offset
//   pd <controller> <device> remove|insert|fail|foreign|state=S|errors=N|start=OP [silent]
//   ld <controller> <target> state=S [silent]
//                                   change a drive or logical drive; S is a state's name
//                                   (as in the topology) or number; errors=N raises one
//                                   medium-error event per error added; a member of a
//                                   redundant array that fails or is removed is taken over
//                                   by a fitting hot spare, which rebuilds it (not when
//                                   silent); foreign gives a
//                                   free drive a foreign configuration of its own (one
//                                   RAID 0 logical drive), as if it had just been inserted;
//                                   start=OP starts rebuild, clear, erase or sanitize on it
//                                   as the firmware would on its own; silent raises no event
//   patch <controller> ctrl|pd <device>|ld <target>|encl <id> <record> <field>=<value>...
//   patch <controller> ctrl|pd <device>|ld <target>|encl <id> clear
//                                   set fields of a record by the names of its record header
//                                   (record by its C name, e.g. _QX_PD_INFO or, on a Gen8
//                                   controller, QX8_PD_DYNAMIC_INFO); byte runs take
//                                   text with _ for a blank; no event is raised
//   latency <microseconds> [ctrl]   time every entry call takes from now on (0: none), or
//                                   each call naming the controller; calls waiting out a
//                                   controller's old time end at once
//   hold <ctrl> | release <ctrl>    the controller's calls (those its latency applies to) wait
//                                   in the library until it is released
//   held <ctrl>                     how many of its calls wait in a hold now
//   fail <library> <controller|*> <T/C|opcode> status=S [count=N] [length=L] [after=K]
//                                   the command or DCMD opcode answers S (N times, or until clear);
//                                   with L only a DCMD of that data length (one layout of a record);
//                                   with K the first K matching calls pass (a later step of a sequence)
//        vorlex8 only, the rest of the failed command's status block:
//        [return=R] (the library's return code beside a DCMD status) [errno=E]
//        [kind=K] (the status kind; an opcode failure is of the DCMD kind 3)
//        [ext=X] [detail=<hex of bytes 24 to 31>] [param=<offset>/<length>/<location>]
//        [ioc=I] [loginfo=L] [scsi=<status>/<state>] [sense=<hex>] [nvme=<opcode>/<count>]
//   overclaim <library> <controller|*> <T/C|opcode> [count=N]
//                                   list headers of that answer claim more entries than it holds
//                                   (the controller information: its image-component counts)
//   clear                           forget injected failures
//   reset                           a fresh model of the same topology: injected failures,
//                                   list padding, latency, holds, pending events and the trace
//                                   are forgotten, event registrations are kept (a delivery
//                                   under way is waited for)
//   settle [monitor]                waits until every event raised so far has landed: been
//                                   delivered, and run by the server's event lanes (but for
//                                   those waiting on a controller held or slow on its own);
//                                   with monitor, then until the server's monitor has taken
//                                   them from its hub, handled them and written its histories
//                                   (up to three minutes: a burst takes it a while)
//   events hold | release           raised events wait in the queue until released (a hold
//                                   answers once a delivery under way has ended)
//   trace clear                     empty the trace file
//   gen8 <controller> remove|insert the Gen8 library stops or starts listing a Gen8 controller
//   pack <controller> type=T [subtype=S] | absent
//                                   the controller's energy pack becomes a fresh one of pack
//                                   type T (0 to 7), or goes; no event is raised
//   dump | state                    the model as one line of JSON, with the counts of
//                                   failures and of older and Gen8 event registrations, and
//                                   whether an event's delivery is under way
//   frame                           the last entry call as it came: "packet=<hex> data=<hex>",
//                                   the packet's header and the frame its data holds (a DCMD
//                                   or SCSI frame, or a Gen8 request frame)
//
// Trace lines, one per entry call:
//   "<library> <type>/<command>[ ctrl=0x<id>][ opcode=0x<op>] len=<data length>[ mbox=<24 hex digits> dir=<direction>]
//   status=0x<s>"
// (for a DCMD frame the length and mailbox are the frame's), and
//   "vorlex8 0x<command> ctrl=<id> buffers=<n> status=0x<s>", for a DCMD request
//   "vorlex8 0x202 ctrl=<id> opcode=0x<op> buffers=<n> status=0x<s> fw=0x<f> dirs=<d...>"
//   (each buffer's direction, 1 to or 2 from the controller; a request frame not sent
//   to the controller, or an answer due in a buffer sent to it, is refused).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ctlsim/Model.h"

namespace ctlsim {

// Statuses the simulated libraries answer besides 0; all are keys of the
// command layer's status map.
namespace sim_status {
constexpr std::uint32_t INVALID_OPCODE = 0x01;     // unknown command or opcode
constexpr std::uint32_t INVALID_PARAMETER = 0x03;  // malformed packet, unknown device
// The older firmware's status 0x0C is a device that does not exist; the
// Gen8 firmware's is a command its logical drive does not take.
constexpr std::uint32_t WRONG_STATE = 0x0C;
// The firmware's own words for a state that refuses the command, where
// the simulator gives them: the element's state does not allow it, or an
// operation of the kind runs already.
constexpr std::uint32_t DEVICE_STATE = 0x32;
constexpr std::uint32_t OPERATION_RUNNING = 0x75;
// Where the firmware has a word of its own for the state, the older
// controllers answer it (no status says that no operation runs: a stop of
// one that does not run is DEVICE_STATE).
constexpr std::uint32_t FLASH_IN_USE = 0x0F;
constexpr std::uint32_t IMAGE_INCOMPLETE = 0x12;
constexpr std::uint32_t FLASH_NOT_RUNNING = 0x14;
constexpr std::uint32_t NO_ROOM_FOR_LDS = 0x1A;  // every target id a logical drive may take is held
// The other limits a configuration write would pass, each its own word:
// the arrays, the spares, the drives of one array, the spans of one drive.
constexpr std::uint32_t NO_ROOM_FOR_ARRAYS = 0x1F;
constexpr std::uint32_t NO_ROOM_FOR_SPARES = 0x5F;
constexpr std::uint32_t ARRAY_TOO_WIDE = 0x72;
constexpr std::uint32_t TOO_MANY_SPANS = 0x7B;
constexpr std::uint32_t LD_NOT_OPTIMAL = 0x1B;
constexpr std::uint32_t RAID_LEVEL = 0x1E;
constexpr std::uint32_t PATROL_READ_DISABLED = 0x27;
constexpr std::uint32_t LD_OFFLINE = 0x33;
constexpr std::uint32_t KEY_PRESENT = 0x43;
constexpr std::uint32_t POWER_STATE = 0x57;
constexpr std::uint32_t REMOVAL_READY = 0x83;
constexpr std::uint32_t EXISTING_CONFIGURATION = 0x98;
constexpr std::uint32_t SLOT_SEALED = 0xA5;
constexpr std::uint32_t NO_SUCH_DEVICE = 0x0C;     // the device named does not exist
constexpr std::uint32_t INVALID_CONFIGURATION = 0x04;  // a configuration the controller cannot hold
constexpr std::uint32_t BUSY = 0x32;
constexpr std::uint32_t NOT_MODELLED = 0x04;  // a known write the simulator does not carry out
constexpr std::uint32_t OK_REBOOT_REQUIRED = 116;  // done, and in force after a restart
constexpr std::uint32_t GEN8_LIBRARY_FAILURE = 0x10000001;
}  // namespace sim_status

using EventCallback = int (*)(void*);

class Simulator {
public:
    static Simulator& instance();

    // One entry call of an older library; returns the library status.
    std::uint32_t process(Library library, void* packet);
    // One entry call of the Gen8 library.
    std::uint32_t process8(void* packet);

    // Replaces the model with a topology file's (the default when empty);
    // forgets registrations, pending events, failures and the trace.
    // Returns an empty text or the reason the topology was refused.
    std::string reload(const std::string& path = std::string());
    // Replaces the model with a fresh one of the same topology, forgetting
    // failures, list padding, latency, pending events and the trace, but
    // keeping the event registrations: the callers stay registered, as
    // they would across a test that starts over on the same libraries.
    std::string reset();

    // One control line, as the control socket takes it; the answer is one line.
    std::string control(const std::string& line);

    // Waits until every queued event has been delivered (false on timeout);
    // from inside an event callback it can only time out.
    bool flushEvents(int timeoutMs = 2000);
    // No event reaches a callback from here on, for the rest of the
    // process: what waits to be delivered is dropped, and the delivery
    // under way, if any, is waited for (up to ten seconds; not from inside
    // a callback). A harness calls it before the sinks its callbacks write
    // to end. Otherwise deliveries go on while the process exits, as a
    // controller's library's may: the command layer's callbacks read
    // nothing that the exit destroys.
    void endDeliveries();
    // Waits until every queued event has been delivered and, in a server
    // that hands its events to lanes of its own, until those lanes have run
    // what they hold, but for the work that waits on a controller held or
    // slow on its own (false on timeout).
    bool settle(int timeoutMs);

    // Appends one line to the trace file (when one is set).
    void trace(const std::string& line);

    // For the command families, with the simulator's lock held.
    Model& model() { return m_model; }
    const std::string& loadError() const { return m_loadError; }
    void registerCallback(Library library, std::uint32_t libId, std::uint32_t firstSequence, EventCallback callback);
    void forgetRegistrations(Library library);
    // Queues a delivery for the event thread (never run under the lock).
    void queueDelivery(std::function<void()> delivery);

    const std::string& controlPath() const { return m_controlPath; }
    const std::string& tracePath() const { return m_tracePath; }

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

private:
    Simulator();

    struct Registration {
        Library library;
        std::uint32_t libId;
        std::uint32_t firstSequence;
        std::uint32_t id;
        EventCallback callback;
    };

    // An injected failure: matches a library (or any), a controller (its
    // position in the topology, or any) and a command ("T/C") or a DCMD
    // opcode. overclaim makes list headers claim more than they carry.
    struct Failure {
        int library = -1;
        int controller = -1;
        bool isOpcode = false;
        std::uint32_t what = 0;
        std::uint32_t status = 0;
        bool overclaim = false;
        // Gen8, with overclaim: elements half as long as their record in
        // place of counts past their buffers.
        bool shortElements = false;
        int remaining = -1;  // -1: until cleared
        std::uint32_t length = 0;  // 0: a command of any data length
        int passing = 0;           // matching calls that pass before it fails
        // Gen8: bytes of the failed command's status block beyond its
        // status, as {offset in the block, bytes}, written in order.
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> statusBytes;
    };

    std::string replaceModel(const std::string& path, bool keepRegistrations);
    // Each controller's event log, kept in the state file (when one is
    // named) as firmware keeps it across starts: every event and clear is
    // appended there, and a fresh process takes the logs from it in place
    // of the topology's. A reset writes the file anew with the fresh
    // logs, each behind a line that says where its numbers stand, so that
    // a fresh process takes what the reset made.
    void restoreLogs();
    void journalFreshLogs() const;
    void journal(const std::string& line) const;
    std::size_t positionOf(const Controller& c) const;

public:
    void journalEvent(const Controller& c, const std::array<std::uint8_t, 256>& record) const;
    void journalClear(const Controller& c) const;

private:
    std::uint32_t dispatch(Library library, unsigned char* packet, std::string& traceExtra);
    std::string patch(const std::vector<std::string>& words);
    bool takeFailure(Library library, const Controller* controller, bool isOpcode, std::uint32_t what,
                     std::uint32_t& status, bool& overclaim, Failure* taken = nullptr, std::uint32_t length = 0);
    int controllerIndex(const Controller* controller) const;
    void startThreads();
    void eventLoop();
    void tickerLoop();
    void controlLoop(int listener);
    void tick(unsigned count);

public:
    // Called with m_lock held by the writes and the clock.
    // What the control socket may set of an event beyond its arguments.
    struct EventExtras {
        std::uint8_t flags = 0;
        bool stamped = false;  // the time stamp below instead of the clock's
        std::uint64_t timeStamp = 0;
    };
    void raise(Controller& controller, std::uint32_t code, std::uint16_t locale, std::int8_t eventClass,
               std::uint8_t argType, const unsigned char* args, std::size_t argsLength, const std::string& description,
               const EventExtras* extras = nullptr);

private:
    std::recursive_mutex m_lock;
    Model m_model;
    std::string m_topologyPath;
    std::string m_controlPath;
    std::string m_tracePath;
    std::string m_statePath;
    std::string m_loadError;
    std::vector<Registration> m_registrations;
    std::uint32_t m_nextRegistration = 1;
    std::vector<Failure> m_failures;
    // The last entry call's packet header and the first bytes of its frame.
    std::vector<unsigned char> m_lastPacket, m_lastFrame;
    // The time the controller of the call being dispatched takes, set by
    // the dispatch under m_lock; and the wait for it, cut short when a
    // controller's time is changed.
    std::uint32_t m_controllerLatencyUs = 0;
    // The position of the controller whose time that is (NO_CONTROLLER for
    // none), and the controllers held, with their calls waiting; under
    // m_latencyLock.
    static constexpr std::size_t NO_CONTROLLER = ~std::size_t(0);
    std::size_t m_callController = NO_CONTROLLER;
    // `own`: the controller is slow on its own (a latency of its own), not
    // only as every call is; a call held, or slow on its own, is one the
    // server's settle does not wait for.
    void waitOut(std::uint32_t microseconds, std::size_t controller, bool own);
    std::mutex m_latencyLock;
    std::condition_variable m_latencyChanged;
    std::uint64_t m_latencyEpoch = 0;
    std::map<std::size_t, unsigned> m_heldControllers;
    // The calls that wait on their controller, each until its hold is
    // released (HOLD) or its own time is over or changed (LATENCY, from
    // that epoch on); LEAVING once it is no longer waiting.
    struct WaitingCall {
        enum Phase { HOLD, LATENCY, LEAVING };
        std::size_t controller;
        Phase phase;
        std::uint64_t epoch;
    };
    std::vector<const WaitingCall*> m_waitingCalls;
    // Whether the server's event lanes have run what they hold, but for the
    // work of the calls still waiting on their controllers (true where the
    // server has no such lanes).
    bool lanesSettled(std::chrono::steady_clock::time_point deadline);

    std::mutex m_queueLock;
    std::condition_variable m_queueSignal;
    std::deque<std::function<void()>> m_queue;
    bool m_delivering = false;
    std::uint64_t m_delivered = 0;  // deliveries ended so far
    bool m_holding = false;  // deliveries wait in the queue until released
    bool m_deliveriesEnded = false;
    std::thread::id m_eventThread;
    // Deliveries of the events a library call raises (those that follow a
    // write) wait here until released; events of the ticker and of the
    // control socket still go out.
    bool m_holdingWrites = false;
    std::deque<std::function<void()>> m_heldWrites;

    std::mutex m_traceLock;
    std::mutex m_threadLock;
    bool m_threadsStarted = false;
};

}  // namespace ctlsim
