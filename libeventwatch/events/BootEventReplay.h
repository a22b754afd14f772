#pragma once
// The replay of the events an older controller logged while nobody
// published them: from the first event after the last published one (the
// marker left at shutdown) or, without a marker, from the controller's last
// shutdown, clear or boot as configured, up to its newest event. Clients and
// alert actions get at most the configured number of the newest; the
// controller's history file gets as many as it holds. The producer runs it at start for the
// local server; the alert configuration runs it for an indirect agent's
// server when a user logs in through it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {
namespace bootreplay {

struct Window {
    std::uint32_t start;
    std::uint32_t count;
};

// The controller's sequence information as the event-log information block
// gives it.
struct Sequences {
    std::uint32_t newest, oldest, clear, shutdown, boot;
};

// The events to replay. marker < 0: no marker. option: 0 last shutdown,
// 1 last clear, 2 last boot, other values nothing.
Window window(long long marker, const Sequences& sequences, int option, int limit);

// The marker of a controller, -1 when none can be read: the replay reads
// the controller's log from the event after it.
long long readMarker(const std::string& sasAddress);
// Beside the marker, where a late event waited in the history's memory
// below the newest handled: that newest, up to which every event ran its
// actions. The marker itself where it names none (-1 without a marker).
constexpr const char* LAST_HANDLED = "lastHandledEvent";
long long readHandled(const std::string& sasAddress);
std::string markerPath(const std::string& sasAddress);

struct Settings {
    std::string serverId;
    // The producer names the controller's SAS address in each event, and
    // replays to the histories this server keeps beyond what it hands on.
    bool withSasAddress;
    const char* logPrefix;
    std::function<void(const json::Object&)> publish;
    // True once the replay is to end (the server stops): it ends before the
    // next controller or list, and the next start replays what is left.
    std::function<bool()> stopped;
    // Told each run of the window the controller's log no longer held, in
    // place of a Warning at once: the live events of a server that took
    // them while the replay read may still bring some of them.
    std::function<void(std::uint32_t first, std::uint32_t last)> skipped = nullptr;
    // Where not negative: the events from `raisedFrom` on were raised while
    // this server ran (its start included), and run their actions as live
    // ones do, whatever the cap of the newest; those from `comesFrom` on
    // reach the server as raised, and the replay leaves them to that.
    long long raisedFrom = -1;
    long long comesFrom = -1;
};

// Replays every older controller of the server, one after another;
// requests run through plugin.
void run(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings);
// Replays one older controller, which alone it reads (the alert lookups
// aside); false when the stop cut it short, which leaves the rest to the
// next start.
bool replayController(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings,
                      const inprocess::SasEntry& row);

// Gives the events `first` to `last` of one older controller back from its
// own log, as the replay does, to its history alone (no client, no alert
// action): what the controller's lane dropped while it was held. Those its
// log no longer holds are named in a Warning; without `heldBefore` (the
// history holds none of the controller's events) the numbers below the
// first its log gives were never events of it. False when the stop cut it
// short. `firstGiven`, where given, becomes the first number the log gave
// (-1 for none).
bool replayToHistory(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings,
                     const inprocess::SasEntry& row, std::uint32_t first, std::uint32_t last, bool heldBefore,
                     long long* firstGiven = nullptr);

// Whether an older controller's event read back from its log was logged
// before this server took the controller's events as they were raised:
// those after the newest its boot replay found came while the server ran,
// and read as their live form did ("isDuringBoot" false) in every history
// and answer. Without a boot replay of the controller, every one was.
bool loggedDuringBoot(const std::string& sasAddress, std::uint32_t sequence);

// The one record of the numbers of each older controller (by its SAS
// address) that a Warning named as lost, which the start-up replay and the
// monitor's gap mends share: `nameLost` names the numbers first..last,
// one `warn` a run, but for those named before and those the controller's
// history holds, and notes what it names. `forgetNamed`: the
// controller's numbers began again, and what was named of the old ones no
// longer holds.
void nameLost(const std::string& sasAddress, long long first, long long last,
              const std::function<void(long long first, long long last)>& warn);
void forgetNamed(const std::string& sasAddress);

// The published form of an older event: "self", "properties", "uris".
json::Object olderEvent(const std::string& serverId, std::uint32_t controllerId, std::uint32_t sequence,
                        const json::Object& properties);

// What each older controller's replay published and what of its window
// the controller's log no longer held, so that a live event the controller
// raised while its replay ran is not published a second time, one the
// replay skipped is, and the skipped numbers that come no other way are
// named at Warning (through `nameLost`), as soon as it is known that they
// do not come. Controllers that were not replayed let every number pass.
class Replayed {
public:
    // A controller or number out of the 32-bit range is not kept.
    void note(long long controllerId, long long sequence);
    void skipped(std::uint32_t controllerId, const std::string& sasAddress, std::uint32_t first, std::uint32_t last);
    // The controller's start is over (its replay has ended, after its
    // registration): its events come as raised from `comesFrom` on, and
    // none below it ever comes, so the skipped numbers below it are named
    // now. Negative where that is not known: they wait for the events
    // that come.
    void startEnds(std::uint32_t controllerId, long long comesFrom);
    // True when the replay published this number. The live events come in
    // their order after the replay: the skipped numbers below one did not
    // come and are named, and the first beyond the replay's window ends
    // its overlap, after which every later number of the controller
    // passes, also where the controller's numbers begin again.
    bool covers(std::uint32_t controllerId, std::uint32_t sequence);
    // A run of live events up to `last` that the controller's lane dropped:
    // what the replay skipped up to there came neither way. From `first`
    // on (where not negative) the gap's mend reads the log for them, and
    // names what it no longer holds.
    void gapEnds(std::uint32_t controllerId, long long first, std::uint32_t last);

private:
    typedef std::vector<std::pair<std::uint32_t, std::uint32_t>> Runs;
    struct Controller {
        Runs published, skipped;
        std::string sasAddress;
        std::uint32_t newest = 0;
    };
    // The skipped numbers that do not come, taken from what the controller
    // waits for, to be named once the lock is let go.
    struct Lost {
        std::string sasAddress;
        std::uint64_t first, last;
    };
    // Takes the skipped numbers below `below` (all of them at UINT64 max)
    // into `lost`.
    static void takeSkippedBelow(Controller& c, std::uint64_t below, std::vector<Lost>& lost);
    static void name(const std::vector<Lost>& lost);
    mutable std::mutex m_lock;
    std::map<std::uint32_t, Controller> m_controllers;
};

}  // namespace bootreplay
}  // namespace plugins
