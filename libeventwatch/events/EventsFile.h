#pragma once
// The event history files of the older controllers: one JSON file per
// controller, named after its SAS address, holding its newest events in
// arrival order; an event that comes after later numbers of its controller
// (a live one the start's replay passed over) is written in place. Events gather per controller in a memory cache and are
// merged into the file in batches of the retrieve count; every read first
// writes its file's pending batch, so readers never wait for a batch to
// fill, and so does its controller's marker before it names the file's
// newest. Each operation names its controller by SAS address and derives the
// file's path (lower case) and cache key (capitals) from it, so no caller
// can act on a file another thread selected.

#include <string>

#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libsysbase/NumberRuns.h"

namespace plugins {

class EventsFile {
public:
    static EventsFile* get_instance();
    virtual ~EventsFile();

    // 0 when the controller has a history (its file exists or events are
    // cached for it), else -1. name is the SAS address followed by
    // "_log.json", in any case.
    int setLogFileName(const std::string& name);
    // With `inPlace`, the event goes to its number's place among those of
    // the controller's current numbering that the history holds (once).
    void writeEvent(const json::Object& event, const std::string& sasAddress, bool inPlace = false);
    // Empties the file's event list (its other members stay) and drops the
    // cached events.
    void clearEvents(const std::string& sasAddress);
    void flushEventCache();
    // Merges the controller's waiting batch into its file now, however
    // small (it stays waiting where the file cannot be written).
    void flushEvents(const std::string& sasAddress);
    // The newest events up to the retrieve count, newest first.
    void readEvent(const std::string& sasAddress, json::Array& out);
    // One page from position start (the newest is 0), appended to out; total
    // becomes the number of events in the file. -1 when there is no file or
    // start lies outside [0, total].
    int readEvent(const std::string& sasAddress, int& total, int start, json::Array& out, bool download);
    int getMaxEventRetrieve(bool download) const;
    // The lowest sequence number among the events cached for the controller
    // and not yet in its file, those that wait to go in place included; -1
    // when none waits.
    long long firstCachedSequence(const std::string& sasAddress);
    // The sequence number of the newest event the controller's history
    // holds, in its memory or its file; -1 when it holds none.
    long long newestSequence(const std::string& sasAddress);
    // The numbers among first..last that the controller's history holds, in
    // its memory or its file, of its current numbering (the newest run of
    // ascending numbers it holds), as runs.
    utils::NumberRuns heldAmong(const std::string& sasAddress, long long first, long long last);

    static std::string fileName(const std::string& sasAddress);
    static std::string pathOf(const std::string& name);
    static std::string keyOf(const std::string& name);

    static utils::SharedMutex m_read_write_mutex;

private:
    EventsFile() = default;
    // Merges the cached batch of name into its file; the batch stays cached
    // when the file cannot be written.
    void actualFileWrite(const std::string& name);
    // The file's events; false when it does not open or does not parse.
    static bool readFile(const std::string& path, json::Object& content, bool& opened);
    // Sets the file of name aside where it still cannot be read, and names
    // it in an Error line.
    void setAsideUnread(const std::string& name);

    static json::Object m_jsonEvents;
};

}  // namespace plugins
