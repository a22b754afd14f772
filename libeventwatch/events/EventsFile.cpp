// The event history files: the per-controller cache, the batch merge into
// the file (kept within the download count, written to a temporary file and
// renamed, so a reader never sees half a file), the reads and the clear.

#include "libeventwatch/events/EventsFile.h"

#include <algorithm>
#include <sys/stat.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "libsysbase/AtomicFile.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"

namespace plugins {

namespace {

const char* const LAST_PROCESSED = "lastProcessedEvent";
const char* const HISTORY = "eventhistory";
const char* const EVENTS = "events";
const char* const COUNT = "count";
// The cached events that go to their number's place among those the
// history holds, not after them.
const char* const PLACED = "placed";
const char* const NO_FILE = "Standared event log file not generated";
const char* const UNPARSED = "Caught exception during json parsar on event log file";
const mode_t HISTORY_MODE = 0640;

int countOf(const json::Object& member)
{
    auto found = member.Find(COUNT);
    if (found == member.End() || !found->element.is<json::Number>()) return 0;
    return static_cast<int>(static_cast<const json::Number&>(found->element).Value());
}

const json::Array& eventsOf(const json::Object& content)
{
    static const json::Array none;
    auto history = content.Find(HISTORY);
    if (history == content.End() || !history->element.is<json::Object>()) return none;
    const json::Object& h = history->element;
    auto events = h.Find(EVENTS);
    if (events == h.End() || !events->element.is<json::Array>()) return none;
    return events->element;
}

long long sequenceOf(const json::UnknownElement& event)
{
    if (!event.is<json::Object>()) return -1;
    const json::Object& e = event;
    auto properties = e.Find("properties");
    if (properties == e.End() || !properties->element.is<json::Object>()) return -1;
    const json::Object& p = properties->element;
    auto sequence = p.Find("sequenceNumber");
    if (sequence == p.End() || !sequence->element.is<json::Number>()) return -1;
    return static_cast<long long>(static_cast<const json::Number&>(sequence->element).Value());
}

// Puts `event` at its number's place among the newest run of ascending
// numbers that ends `events` (a run that began again before it is not
// crossed); an event of a number the run holds already is not put twice.
void place(json::Array& events, const json::UnknownElement& event)
{
    const long long number = sequenceOf(event);
    auto at = events.End();
    long long after = -1;
    while (at != events.Begin()) {
        const long long before = sequenceOf(*(at - 1));
        if (before == number) return;
        if (before < number || (after >= 0 && before > after)) break;
        after = before;
        --at;
    }
    events.Insert(event, at);
}

bool writeContent(const std::string& path, const json::Object& content)
{
    std::ostringstream text;
    json::Writer::Write(content, text);
    if (!utils::writeFileAtomically(path, text.str(), utils::currentMode(path, HISTORY_MODE))) return false;
    utils::FileHelper::applyZaltraFilePermission(path);
    return true;
}

}  // namespace

json::Object EventsFile::m_jsonEvents;
utils::SharedMutex EventsFile::m_read_write_mutex;

EventsFile* EventsFile::get_instance()
{
    static EventsFile instance;
    return &instance;
}

EventsFile::~EventsFile() {}

std::string EventsFile::fileName(const std::string& sasAddress) { return sasAddress + "_log.json"; }

std::string EventsFile::pathOf(const std::string& name)
{
    std::string key = keyOf(name);
    std::string path = launcher::Preferences::get_instance()->get_monitorlog_filepath() + key;
    utils::StringHelper::to_lower(path);
    return path;
}

std::string EventsFile::keyOf(const std::string& name)
{
    std::string key = name;
    utils::StringHelper::to_upper(key);
    return key;
}

int EventsFile::getMaxEventRetrieve(bool download) const
{
    launcher::Preferences* preferences = launcher::Preferences::get_instance();
    const int most = download ? preferences->get_max_events_downloadable() : preferences->get_max_events_retrievable();
    utils::formatted_log_t(DEBUG, "Maximum number of events retrievable:  %1%") % most;
    return most;
}

bool EventsFile::readFile(const std::string& path, json::Object& content, bool& opened)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    opened = in.is_open();
    if (!opened) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return false;
    try {
        // Earlier builds wrote device texts' bytes raw, control bytes and
        // bytes that are no UTF-8 included: such a file is still read.
        json::Reader::ReadWritten(content, text.str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// A history file that cannot be read is moved out of the way, never written
// over: what it holds may still be recovered.
bool setAside(const std::string& path)
{
    std::string aside;
    if (utils::setAsideUnreadable(path, aside)) {
        utils::formatted_log_t(ERROR, "The event history file %1% cannot be read: set aside as %2%, a new one is begun") %
            path % aside;
        return true;
    }
    // What is no file of ours (a folder in its place) is left where it is;
    // the write then fails and the batch stays cached.
    if (!aside.empty())
        utils::formatted_log_t(ERROR, "The event history file %1% cannot be read nor set aside as %2%: the new events stay "
                                      "in memory") % path % aside;
    return false;
}

}  // namespace

int EventsFile::setLogFileName(const std::string& name)
{
    const std::string path = pathOf(name);
    std::ifstream in(path.c_str());
    if (in.is_open()) return 0;
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    json::Object& member = m_jsonEvents[keyOf(name)];
    if (!member.Has(COUNT)) member[COUNT] = 0;
    if (countOf(member) != 0) return 0;
    utils::formatted_log_t(DEBUG, "EvtFile:setLogFile - Standared event log file not generated");
    return -1;
}

void EventsFile::writeEvent(const json::Object& event, const std::string& sasAddress, bool inPlace)
{
    const std::string name = fileName(sasAddress);
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    try {
        json::Object& member = m_jsonEvents[keyOf(name)];
        if (inPlace) {
            if (!member.Has(EVENTS)) member[EVENTS] = json::Array();
            if (!member.Has(PLACED)) member[PLACED] = json::Array();
            json::Array& placed = member[PLACED];
            placed.Insert(event);
            member[COUNT] = countOf(member) + 1;
            if (countOf(member) >= getMaxEventRetrieve(false)) actualFileWrite(name);
            return;
        }
        json::Array& cached = member[EVENTS];
        cached.Insert(event);
        // While the file cannot be written the cache keeps no more than the
        // file itself would: the oldest events would be cut at the merge.
        const std::size_t capacity = static_cast<std::size_t>(std::max(1, getMaxEventRetrieve(true)));
        if (cached.Size() > capacity) {
            json::Array newest;
            std::size_t at = 0;
            const std::size_t skip = cached.Size() - capacity;
            for (const auto& e : cached)
                if (at++ >= skip) newest.Insert(e);
            cached = newest;
        }
        auto placed = member.Find(PLACED);
        const int count = static_cast<int>(
            cached.Size() + (placed != member.End() && placed->element.is<json::Array>()
                                 ? static_cast<const json::Array&>(placed->element).Size()
                                 : 0));
        member[COUNT] = count;
        // A batch that failed to reach the disk is tried again with every
        // later event, not only when the count hits the batch size.
        if (count >= getMaxEventRetrieve(false)) actualFileWrite(name);
    } catch (const std::exception&) {
        utils::formatted_log_t(DEBUG, "Standared log file may not generated.");
    }
}

void EventsFile::actualFileWrite(const std::string& name)
{
    json::Object& member = m_jsonEvents[keyOf(name)];
    if (countOf(member) == 0) return;
    const json::Array& cached = member[EVENTS];

    double lastProcessed = 0;
    for (auto it = cached.End(); it != cached.Begin();) {
        --it;
        const json::Object& event = *it;
        auto properties = event.Find("properties");
        if (properties == event.End() || !properties->element.is<json::Object>()) continue;
        const json::Object& p = properties->element;
        auto persistent = p.Find("isPersistent");
        if (persistent == p.End() || !persistent->element.is<json::Boolean>() ||
            !static_cast<const json::Boolean&>(persistent->element).Value())
            continue;
        auto sequence = p.Find("sequenceNumber");
        if (sequence != p.End() && sequence->element.is<json::Number>())
            lastProcessed = static_cast<double>(
                static_cast<long long>(static_cast<const json::Number&>(sequence->element).Value()));
        break;
    }

    const std::string path = pathOf(name);
    json::Object old;
    bool opened = false;
    json::Array merged;
    if (readFile(path, old, opened)) {
        merged = eventsOf(old);
    } else {
        utils::formatted_log_t(DEBUG, opened ? UNPARSED : NO_FILE);
        // The batch stays cached for the next write where the file could
        // not be moved away.
        if (opened && !setAside(path)) return;
    }
    for (const auto& event : cached) merged.Insert(event);
    auto placed = member.Find(PLACED);
    if (placed != member.End() && placed->element.is<json::Array>())
        for (const auto& event : static_cast<const json::Array&>(placed->element)) place(merged, event);
    const std::size_t capacity = static_cast<std::size_t>(std::max(0, getMaxEventRetrieve(true)));
    json::Array kept;
    const std::size_t skip = merged.Size() > capacity ? merged.Size() - capacity : 0;
    std::size_t at = 0;
    for (const auto& event : merged)
        if (at++ >= skip) kept.Insert(event);

    json::Object content;
    content[LAST_PROCESSED] = lastProcessed;
    json::Object history;
    history[EVENTS] = kept;
    content[HISTORY] = history;
    // A batch that did not reach the disk stays cached for the next write.
    if (!writeContent(path, content)) return;
    member[EVENTS] = json::Array();
    member[PLACED] = json::Array();
    member[COUNT] = 0;
}

long long EventsFile::firstCachedSequence(const std::string& sasAddress)
{
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    auto member = m_jsonEvents.Find(keyOf(fileName(sasAddress)));
    if (member == m_jsonEvents.End() || !member->element.is<json::Object>()) return -1;
    const json::Object& m = member->element;
    long long first = -1;
    auto events = m.Find(EVENTS);
    if (events != m.End() && events->element.is<json::Array>() &&
        !static_cast<const json::Array&>(events->element).Empty())
        first = sequenceOf(*static_cast<const json::Array&>(events->element).Begin());
    // A late event waits to go to its place, below those cached after the
    // history's newest: it is lost with the process as they are.
    auto placed = m.Find(PLACED);
    if (placed != m.End() && placed->element.is<json::Array>())
        for (const auto& event : static_cast<const json::Array&>(placed->element)) {
            const long long number = sequenceOf(event);
            if (number >= 0 && (first < 0 || number < first)) first = number;
        }
    return first;
}

long long EventsFile::newestSequence(const std::string& sasAddress)
{
    const std::string name = fileName(sasAddress);
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    auto member = m_jsonEvents.Find(keyOf(name));
    if (member != m_jsonEvents.End() && member->element.is<json::Object>()) {
        const json::Object& m = member->element;
        auto events = m.Find(EVENTS);
        if (events != m.End() && events->element.is<json::Array>() &&
            !static_cast<const json::Array&>(events->element).Empty()) {
            const json::Array& cached = events->element;
            return sequenceOf(*(--cached.End()));
        }
    }
    json::Object content;
    bool opened = false;
    if (!readFile(pathOf(name), content, opened)) return -1;
    const json::Array& held = eventsOf(content);
    return held.Empty() ? -1 : sequenceOf(*(--held.End()));
}

utils::NumberRuns EventsFile::heldAmong(const std::string& sasAddress, long long first, long long last)
{
    const std::string name = fileName(sasAddress);
    std::vector<long long> numbers;
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    json::Object content;
    bool opened = false;
    if (readFile(pathOf(name), content, opened))
        for (const auto& event : eventsOf(content)) numbers.push_back(sequenceOf(event));
    std::vector<long long> placed;
    auto member = m_jsonEvents.Find(keyOf(name));
    if (member != m_jsonEvents.End() && member->element.is<json::Object>()) {
        const json::Object& m = member->element;
        auto events = m.Find(EVENTS);
        if (events != m.End() && events->element.is<json::Array>())
            for (const auto& event : static_cast<const json::Array&>(events->element)) numbers.push_back(sequenceOf(event));
        auto waiting = m.Find(PLACED);
        if (waiting != m.End() && waiting->element.is<json::Array>())
            for (const auto& event : static_cast<const json::Array&>(waiting->element)) placed.push_back(sequenceOf(event));
    }
    // A run that began again before the newest one holds other events
    // under the same numbers.
    std::size_t from = numbers.size();
    while (from > 0 && (from == numbers.size() || numbers[from - 1] < numbers[from])) --from;
    utils::NumberRuns held;
    for (std::size_t i = from; i < numbers.size(); ++i)
        if (numbers[i] >= first && numbers[i] <= last) utils::addNumberRun(held, numbers[i], numbers[i]);
    for (long long n : placed)
        if (n >= first && n <= last) utils::addNumberRun(held, n, n);
    return held;
}

void EventsFile::clearEvents(const std::string& sasAddress)
{
    const std::string name = fileName(sasAddress);
    const std::string path = pathOf(name);
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    json::Object content;
    bool opened = false;
    if (!readFile(path, content, opened) && opened) {
        utils::formatted_log_t(DEBUG, "Standared log file may not generated.");
        content = json::Object();
    }
    if (opened) {
        json::Object& history = content[HISTORY];
        history[EVENTS] = json::Array();
        writeContent(path, content);
    }
    json::Object& member = m_jsonEvents[keyOf(name)];
    member[EVENTS] = json::Array();
    member[PLACED] = json::Array();
    member[COUNT] = 0;
}

void EventsFile::flushEventCache()
{
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    std::vector<std::string> keys;
    for (const auto& member : m_jsonEvents) keys.push_back(member.name);
    for (const std::string& key : keys) actualFileWrite(key);
}

void EventsFile::flushEvents(const std::string& sasAddress)
{
    const std::string name = fileName(sasAddress);
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    // A controller that has nothing waiting gets no member here.
    if (m_jsonEvents.Has(keyOf(name))) actualFileWrite(name);
}

void EventsFile::setAsideUnread(const std::string& name)
{
    utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
    const std::string path = pathOf(name);
    json::Object content;
    bool opened = false;
    // Another reader or a batch may have set it aside meanwhile.
    if (!readFile(path, content, opened) && opened) setAside(path);
}

void EventsFile::readEvent(const std::string& sasAddress, json::Array& out)
{
    const std::string name = fileName(sasAddress);
    {
        utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
        actualFileWrite(name);
    }
    json::Object content;
    bool opened = false;
    bool read = false;
    {
        utils::SharedLock_SMutex lock(&m_read_write_mutex, false);
        read = readFile(pathOf(name), content, opened);
    }
    if (!read) {
        utils::formatted_log_t(DEBUG, opened ? UNPARSED : NO_FILE);
        // Told at once, not at the next event's batch.
        if (opened) setAsideUnread(name);
        return;
    }
    const int most = getMaxEventRetrieve(false);
    const json::Array& events = eventsOf(content);
    json::Array newest;
    const std::size_t n = events.Size();
    for (std::size_t i = 0; i < n && static_cast<int>(i) < most; ++i) newest.Insert(events[n - 1 - i]);
    out = newest;
}

int EventsFile::readEvent(const std::string& sasAddress, int& total, int start, json::Array& out, bool download)
{
    const std::string name = fileName(sasAddress);
    {
        utils::UniqueLock_SMutex lock(&m_read_write_mutex, false);
        actualFileWrite(name);
    }
    json::Object content;
    bool opened = false;
    bool read = false;
    {
        utils::SharedLock_SMutex lock(&m_read_write_mutex, false);
        read = readFile(pathOf(name), content, opened);
    }
    if (!read) {
        utils::formatted_log_t(DEBUG, opened ? UNPARSED : NO_FILE);
        if (!opened) return -1;
        // Told at once, not at the next event's batch: the history begins
        // anew, empty.
        setAsideUnread(name);
        total = 0;
        return start == 0 ? 0 : -1;
    }
    const int page = getMaxEventRetrieve(download);
    const json::Array& events = eventsOf(content);
    const int n = static_cast<int>(events.Size());
    total = n;
    if (start > n || start < 0) return -1;
    const int end = page > 0 && start + page < n ? start + page : (page > 0 ? n : start);
    for (int i = start; i < end; ++i) out.Insert(events[static_cast<std::size_t>(n - 1 - i)]);
    return 0;
}

}  // namespace plugins
