// Boot-event replay: the window of events to publish for each older
// controller of a server, and their publication as boot events.

#include "libeventwatch/events/BootEventReplay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "libctlstore/Records.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libeventwatch/events/EventHistory.h"
#include "libeventwatch/events/EventsFile.h"
#include "libsysbase/Logger.h"
#include "libsysbase/NumberRuns.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {
namespace bootreplay {

namespace members = answerMembers;

namespace {

const std::uint32_t MOST_PER_LIST = 64;
// Every locale, every class from -1 up.
const std::uint32_t ALL_EVENTS_FILTER = 0xFF00FFFFu;

std::string uriOf(const std::string& serverId, std::uint32_t controllerId)
{
    return uris::controller(serverId, std::to_string(controllerId));
}

// The newest event number of each older controller (by its SAS address)
// when its boot replay read its log.
std::mutex& bootNewestLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}
std::map<std::string, std::uint32_t>& bootNewest()
{
    static auto* newest = new std::map<std::string, std::uint32_t>();
    return *newest;
}

// The events of a window its controller's log no longer held (older ones
// than it keeps, or a log cleared meanwhile), run by run. With
// `fromFirstGiven`, what lies before the first event the log gives is no
// loss: the numbers before it were never events the history was to keep.
struct Missed {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    bool fromFirstGiven = false;
    bool given = false;
    // The first number the log gave, -1 before one.
    long long firstGiven = -1;
    void add(std::uint64_t from, std::uint64_t to)
    {
        if (to < from || (fromFirstGiven && !given)) return;
        if (!runs.empty() && runs.back().second + 1 == from)
            runs.back().second = to;
        else
            runs.emplace_back(from, to);
    }
};

// What a Warning named as lost, by SAS address; past this many runs of a
// controller the lowest go.
const std::size_t NAMED_KEPT = 4096;
struct NamedLosses {
    // Held while a run is judged and named, so that two lanes that name
    // the same numbers at once (the replay's and a gap mend's) name them
    // once.
    std::mutex lock;
    std::map<std::string, utils::NumberRuns> named;
};
NamedLosses& namedLosses()
{
    static auto* losses = new NamedLosses;
    return *losses;
}

// Names what of first..last is not named yet, one Warning a run.
void nameMissedRun(const char* prefix, std::uint64_t first, std::uint64_t last, const std::string& sasAddress,
                   const char* consequence)
{
    nameLost(sasAddress, static_cast<long long>(first), static_cast<long long>(last),
             [&](long long from, long long to) {
                 utils::formatted_log_t(WARNING, (std::string(prefix) + " - %1% of the events %2% to %3% of %4% are no "
                                                                        "longer in the controller's log: " + consequence)
                                                     .c_str()) %
                     (to - from + 1) % from % to % sasAddress;
             });
}

// Publishes the events of window `w` the controller's log holds; those
// outside `handed` go to the history alone. What it no longer holds of
// the window is added to `missed`, when given.
void publishWindow(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings,
                   const inprocess::SasEntry& row, Window w, const Window& handed, Missed* missed = nullptr)
{
    namespace detail = records::qx_evt_detail;
    const std::string prefix = settings.logPrefix;
    const auto stopped = [&settings] { return settings.stopped && settings.stopped(); };
    const std::string& sas = row.sasAddress;
    const std::uint32_t controllerId = row.controllerId;
    // The list starts at the next event the controller holds, which
    // lies beyond the asked number when that one is gone: each pass
    // goes on after the last number it was given, and nothing past
    // the window's end is published.
    const std::uint64_t end = std::uint64_t(w.start) + w.count;
    while (w.count > 0 && !stopped()) {
        void* events = nullptr;
        const std::uint32_t asked = std::min(w.count, MOST_PER_LIST);
        if (table->getEventList(controllerId, w.start, ALL_EVENTS_FILTER, asked, &events,
                                settings.serverId.c_str(), "unknown") != 0) {
            utils::formatted_log_t(CRITICAL, (prefix + " - VX call failure: ctrlId: %1%, seqNum: %2%").c_str()) %
                controllerId % w.start;
            if (events != nullptr) table->freeEventListMem(events);
            break;
        }
        const std::uint32_t n =
            std::min(asked, std::uint32_t(records::get(events, records::qx_evt_list::count)));
        utils::formatted_log_t(INFO, (prefix + " - EventList Count: %1%").c_str()) % n;
        const unsigned char* bytes = static_cast<const unsigned char*>(events);
        std::uint64_t next = std::uint64_t(w.start) + n;
        // The next number this pass expects.
        std::uint64_t expected = w.start;
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned char* record = bytes + records::qx_evt_list::HEADER_SIZE + detail::SIZE * i;
            const std::uint64_t given = records::get(record, detail::sequenceNumber);
            if (given < w.start) continue;
            // A log that starts past the number asked no longer holds what
            // lies before.
            if (missed != nullptr && given > expected) missed->add(expected, std::min(given, end) - 1);
            if (given >= end) {
                next = end;
                break;
            }
            expected = std::max(expected, given + 1);
            next = given + 1;
            if (missed != nullptr && !missed->given) {
                missed->given = true;
                missed->firstGiven = static_cast<long long>(given);
            }
            _VX_EVENT_DETAIL_T block{};
            records::put(block.bytes, records::vx_event_detail::controllerId, controllerId);
            std::memcpy(block.bytes + records::vx_event_detail::DETAIL_OFFSET, record, detail::SIZE);
            const std::uint32_t code = std::uint32_t(records::get(record, detail::code));
            const std::uint32_t sequence = std::uint32_t(records::get(record, detail::sequenceNumber));
            const std::int8_t eventClass = static_cast<std::int8_t>(records::get(record, detail::eventClass));
            json::Object answer;
            const std::string lookup = "/1.0/alerts/7/event/" + std::to_string(code) + "/severity/" +
                                       std::to_string(static_cast<std::uint64_t>(
                                           static_cast<std::int64_t>(eventClass)));
            if (inprocess::get(plugin, lookup, answer) != 200) {
                utils::formatted_log_t(CRITICAL, (prefix + " - Exception during getting AlertConfiguration for "
                                          "event can't proceed futher %1%").c_str()) %
                    code;
                break;
            }
            utils::formatted_log_t(DEBUG, (prefix + " - EventCode: %1%; seqNumber %2%").c_str()) % code % sequence;
            // Named as older-generation events, so that the consumer
            // keeps them in the controller's history like live ones.
            json::Object properties;
            properties["_generation_"] = "7";
            MonitorJsonEvent::get_instance()->getMonitorJsonEvent(block, loggedDuringBoot(sas, sequence), properties,
                                                                  table, answer, settings.serverId.c_str(), true);
            if (settings.withSasAddress) {
                properties["sasAddress"] = sas;
                properties[EventHandlerPlugin::CONTROLLER_KIND] = row.kind;
            }
            if (handed.count == 0 || sequence < handed.start) properties[EventHandlerPlugin::HISTORY_ONLY] = true;
            settings.publish(olderEvent(settings.serverId, controllerId, sequence, properties));
        }
        table->freeEventListMem(events);
        if (n == 0 && missed != nullptr) missed->add(w.start, end - 1);
        if (n == 0 || next >= end) break;
        w.count = static_cast<std::uint32_t>(end - next);
        w.start = static_cast<std::uint32_t>(next);
    }
}

}  // namespace

Window window(long long marker, const Sequences& s, int option, int limit)
{
    Window w{0, 0};
    if (marker >= 0 && marker > static_cast<long long>(s.newest)) marker = -1;
    if (marker >= 0) {
        w.start = static_cast<std::uint32_t>(marker) + 1;
    } else {
        switch (option) {
        case 0: w.start = s.shutdown; break;
        case 1: w.start = s.clear; break;
        case 2: w.start = s.boot; break;
        default: return w;
        }
    }
    if (w.start < s.clear) w.start = s.clear;
    if (w.start > s.newest) return Window{w.start, 0};
    std::uint64_t count = std::uint64_t(s.newest) - w.start + 1;
    if (limit <= 0) return Window{w.start, 0};
    if (count > std::uint64_t(limit)) {
        w.start = s.newest - std::uint32_t(limit) + 1;
        count = std::uint64_t(limit);
    }
    w.count = std::uint32_t(count);
    return w;
}

std::string markerPath(const std::string& sasAddress)
{
    std::string name = EventsFile::fileName(sasAddress);
    utils::StringHelper::to_upper(name);
    return launcher::Preferences::get_instance()->get_monitorlog_filepath() + name;
}

namespace {

// A member of the marker's, -1 when it cannot be read; `fallback` names the
// member read in its place where it is absent.
long long readMarkerMember(const std::string& sasAddress, const char* name, const char* fallback)
{
    std::ifstream in(markerPath(sasAddress).c_str());
    if (!in.is_open()) return -1;
    json::Object marker;
    try {
        json::Reader::Read(marker, in);
    } catch (const std::exception&) {
        return -1;
    }
    const long long value =
        members::integer(marker, {marker.Has(name) || fallback == nullptr ? name : fallback}, -1);
    return value < 0 || value > 0xFFFFFFFFLL ? -1 : value;
}

}  // namespace

long long readMarker(const std::string& sasAddress)
{
    return readMarkerMember(sasAddress, "lastProcessedEvent", nullptr);
}

long long readHandled(const std::string& sasAddress)
{
    return readMarkerMember(sasAddress, LAST_HANDLED, "lastProcessedEvent");
}

void nameLost(const std::string& sasAddress, long long first, long long last,
              const std::function<void(long long first, long long last)>& warn)
{
    if (first > last) return;
    NamedLosses& losses = namedLosses();
    std::lock_guard<std::mutex> guard(losses.lock);
    utils::NumberRuns& named = losses.named[sasAddress];
    const utils::NumberRuns unnamed = utils::numbersNotIn(first, last, named);
    if (unnamed.empty()) return;
    // A start after a crash may read from below what its history took
    // before: those events are not lost.
    const utils::NumberRuns held = EventsFile::get_instance()->heldAmong(sasAddress, first, last);
    for (const auto& run : unnamed)
        for (const auto& lost : utils::numbersNotIn(run.first, run.second, held)) {
            warn(lost.first, lost.second);
            utils::addNumberRun(named, lost.first, lost.second, NAMED_KEPT);
        }
}

void forgetNamed(const std::string& sasAddress)
{
    NamedLosses& losses = namedLosses();
    std::lock_guard<std::mutex> guard(losses.lock);
    losses.named.erase(sasAddress);
}

json::Object olderEvent(const std::string& serverId, std::uint32_t controllerId, std::uint32_t sequence,
                        const json::Object& properties)
{
    const std::string controller = uriOf(serverId, controllerId);
    json::Object self;
    self["uri"] = controller + "/events/" + std::to_string(sequence);
    self["type"] = "EVENT";
    json::Object uris;
    uris["controller"] = controller;
    json::Object inner;
    inner["self"] = self;
    inner["properties"] = properties;
    inner["uris"] = uris;
    json::Object event;
    event["event"] = inner;
    return event;
}

void run(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings)
{
    std::vector<inprocess::SasEntry> rows;
    if (!inprocess::sasAddressTable(plugin, settings.serverId, rows)) {
        utils::formatted_log_t(CRITICAL, (std::string(settings.logPrefix) +
                                          " - Not able to get the controllerList. Boot time events are not handled")
                                             .c_str());
        return;
    }
    for (const inprocess::SasEntry& row : rows)
        if (!replayController(plugin, table, settings, row)) return;
}

bool replayController(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings,
                      const inprocess::SasEntry& row)
{
    const std::string prefix = settings.logPrefix;
    const auto stopped = [&settings] { return settings.stopped && settings.stopped(); };
    try {
        launcher::Preferences* preferences = launcher::Preferences::get_instance();
        {
            if (stopped()) return false;
            const std::string& sas = row.sasAddress;
            const std::uint32_t controllerId = row.controllerId;
            utils::formatted_log_t(DEBUG, (prefix + " - the standared log file name = %1%").c_str()) %
                EventsFile::fileName(sas);
            const long long marker = readMarker(sas);
            // Events up to the newest handled ran their actions before: a
            // marker held back below events that waited in the history's
            // memory replays them to the history alone. A hand-off to
            // another server's clients republishes from the marker.
            const long long handledMark = settings.withSasAddress ? std::max(marker, readHandled(sas)) : marker;
            if (marker < 0)
                utils::formatted_log_t(DEBUG, (prefix + " - Last Peocessed event log file not generated for %1%").c_str()) % sas;

            unsigned char info[records::qx_evt_seq_info::SIZE] = {};
            if (table->getEventInfo(controllerId, info, settings.serverId.c_str(), "unknown") != 0) return true;
            namespace seq = records::qx_evt_seq_info;
            Sequences sequences{std::uint32_t(records::get(info, seq::newest)),
                                      std::uint32_t(records::get(info, seq::oldest)),
                                      std::uint32_t(records::get(info, seq::lastClear)),
                                      std::uint32_t(records::get(info, seq::lastShutdown)),
                                      std::uint32_t(records::get(info, seq::lastBoot))};
            utils::formatted_log_t(DEBUG, (prefix + " - Controller id: %1%, nNewSeqNum: %2%, nBootSeqNum: %3%").c_str()) %
                controllerId % sequences.newest % sequences.boot;
            // What comes as raised is the live path's: the replay ends
            // before it, so that it runs its actions once, as it comes.
            if (settings.comesFrom >= 0 && settings.comesFrom <= static_cast<long long>(sequences.newest)) {
                if (settings.comesFrom == 0) return true;
                sequences.newest = static_cast<std::uint32_t>(settings.comesFrom - 1);
            }
            if (!sas.empty()) {
                std::lock_guard<std::mutex> guard(bootNewestLock());
                bootNewest()[sas] = sequences.newest;
            }
            const int option = preferences->getUserOptionToRetrieveEventList();
            const int handedCount = static_cast<int>(preferences->get_boot_event_count());
            // A log whose newest lies below the newest handled holds none
            // that was not handled, where the marker still lies within it.
            Window handed = handledMark > static_cast<long long>(sequences.newest) && marker >= 0 &&
                                    marker <= static_cast<long long>(sequences.newest)
                                ? Window{sequences.newest, 0}
                                : window(handledMark, sequences, option, handedCount);
            // The cap of the newest is for what was raised while nobody
            // took it in: the events raised since this server's start run
            // their actions, but for those handled before.
            if (settings.raisedFrom >= 0 && settings.raisedFrom <= static_cast<long long>(sequences.newest)) {
                const long long from = std::max(settings.raisedFrom, handledMark + 1);
                if (from <= static_cast<long long>(sequences.newest) &&
                    (handed.count == 0 || from < static_cast<long long>(handed.start)))
                    handed = Window{std::uint32_t(from), std::uint32_t(static_cast<long long>(sequences.newest) - from + 1)};
            }
            // Clients and alert actions get the newest of the pending events
            // only; the controller's history file gets every one it can
            // hold, so that a crash or a stop in a long burst loses none.
            // The events before the handed ones go to the monitor alone.
            const bool wholeHistory = settings.withSasAddress && eventhistory::historyFileKept(row.kind);
            Window w = wholeHistory ? window(marker, sequences, option,
                                             std::max(handedCount, static_cast<int>(preferences->get_max_events_downloadable())))
                                    : handed;
            if (handed.count != 0 && handed.start < w.start) w = handed;
            utils::formatted_log_t(DEBUG, (prefix + " - startSeqNum: %1%, NumofEvents: %2%").c_str()) % w.start % w.count;

            // Without a marker the window's start is a guess: what lies
            // before the first event the log gives is no loss.
            Missed missed;
            missed.fromFirstGiven = marker < 0;
            publishWindow(plugin, table, settings, row, w, handed, &missed);
            for (const auto& run : missed.runs) {
                if (settings.skipped)
                    settings.skipped(std::uint32_t(run.first), std::uint32_t(run.second));
                else
                    nameMissedRun(settings.logPrefix, run.first, run.second, sas, "the replay could not publish them");
            }
        }
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, (prefix + " - Exception during get boot time ").c_str());
    }
    return !stopped();
}

bool replayToHistory(const BasePlugin& plugin, const _COMMAND_HELPER_INFO* table, const Settings& settings,
                     const inprocess::SasEntry& row, std::uint32_t first, std::uint32_t last, bool heldBefore,
                     long long* firstGiven)
{
    if (firstGiven != nullptr) *firstGiven = -1;
    if (settings.stopped && settings.stopped()) return false;
    if (last < first) return true;
    try {
        Missed missed;
        missed.fromFirstGiven = !heldBefore;
        publishWindow(plugin, table, settings, row, Window{first, last - first + 1}, Window{0, 0}, &missed);
        if (firstGiven != nullptr) *firstGiven = missed.firstGiven;
        for (const auto& run : missed.runs)
            nameMissedRun(settings.logPrefix, run.first, run.second, row.sasAddress, "its history lacks them");
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, (std::string(settings.logPrefix) + " - Exception during get the events "
                                                                             "of a gap").c_str());
    }
    return !(settings.stopped && settings.stopped());
}

bool loggedDuringBoot(const std::string& sasAddress, std::uint32_t sequence)
{
    std::lock_guard<std::mutex> guard(bootNewestLock());
    const auto found = bootNewest().find(sasAddress);
    return found == bootNewest().end() || sequence <= found->second;
}

void Replayed::note(long long controllerId, long long sequence)
{
    if (controllerId < 0 || controllerId > 0xFFFFFFFFLL || sequence < 0 || sequence > 0xFFFFFFFFLL) return;
    const std::uint32_t number = std::uint32_t(sequence);
    std::lock_guard<std::mutex> guard(m_lock);
    Controller& c = m_controllers[std::uint32_t(controllerId)];
    if (!c.published.empty() && c.published.back().second + 1 == number)
        c.published.back().second = number;
    else if (c.published.empty() || c.published.back().second < number)
        c.published.emplace_back(number, number);
    c.newest = std::max(c.newest, number);
}

void Replayed::skipped(std::uint32_t controllerId, const std::string& sasAddress, std::uint32_t first,
                       std::uint32_t last)
{
    if (last < first) return;
    std::lock_guard<std::mutex> guard(m_lock);
    Controller& c = m_controllers[controllerId];
    c.sasAddress = sasAddress;
    c.skipped.emplace_back(first, last);
    c.newest = std::max(c.newest, last);
}

void Replayed::takeSkippedBelow(Controller& c, std::uint64_t below, std::vector<Lost>& lost)
{
    while (!c.skipped.empty() && c.skipped.front().first < below) {
        auto& run = c.skipped.front();
        const std::uint64_t last = std::min<std::uint64_t>(run.second, below - 1);
        lost.push_back(Lost{c.sasAddress, run.first, last});
        if (last == run.second) {
            c.skipped.erase(c.skipped.begin());
        } else {
            run.first = std::uint32_t(last + 1);
            break;
        }
    }
}

void Replayed::name(const std::vector<Lost>& lost)
{
    for (const Lost& run : lost)
        nameMissedRun("EvtPPl:handleBootEvt", run.first, run.last, run.sasAddress,
                      "the replay at start could not publish them, and they did not come as raised");
}

void Replayed::startEnds(std::uint32_t controllerId, long long comesFrom)
{
    if (comesFrom < 0) return;
    std::vector<Lost> lost;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_controllers.find(controllerId);
        if (found == m_controllers.end()) return;
        Controller& c = found->second;
        takeSkippedBelow(c, std::uint64_t(comesFrom), lost);
        // No event of the replay's window comes as raised: none is to be
        // told from the replay's.
        if (std::uint64_t(comesFrom) > c.newest) m_controllers.erase(found);
    }
    name(lost);
}

bool Replayed::covers(std::uint32_t controllerId, std::uint32_t sequence)
{
    std::vector<Lost> lost;
    bool published = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_controllers.find(controllerId);
        if (found == m_controllers.end()) return false;
        Controller& c = found->second;
        if (sequence > c.newest) {
            takeSkippedBelow(c, UINT64_MAX, lost);
            m_controllers.erase(found);
        } else {
            takeSkippedBelow(c, sequence, lost);
            // This one came as raised: what the replay skipped begins after it.
            if (!c.skipped.empty() && c.skipped.front().first == sequence) {
                if (c.skipped.front().second == sequence)
                    c.skipped.erase(c.skipped.begin());
                else
                    ++c.skipped.front().first;
            }
            while (!c.published.empty() && c.published.front().second < sequence)
                c.published.erase(c.published.begin());
            published = !c.published.empty() && c.published.front().first <= sequence;
        }
    }
    name(lost);
    return published;
}

void Replayed::gapEnds(std::uint32_t controllerId, long long first, std::uint32_t last)
{
    std::vector<Lost> lost;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_controllers.find(controllerId);
        if (found == m_controllers.end()) return;
        Controller& c = found->second;
        const std::uint64_t end = std::uint64_t(last) + 1;
        takeSkippedBelow(c, first >= 0 ? std::min<std::uint64_t>(std::uint64_t(first), end) : end, lost);
        while (!c.skipped.empty() && c.skipped.front().first <= last) {
            if (c.skipped.front().second > last) {
                c.skipped.front().first = last + 1;
                break;
            }
            c.skipped.erase(c.skipped.begin());
        }
    }
    name(lost);
}

}  // namespace bootreplay
}  // namespace plugins
