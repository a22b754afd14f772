#pragma once
// Requests a handler makes of other routes of this server, on its own
// thread. Each runs a clone of the request being served: the clone carries
// its session cookie (so the other route sees the same user and access
// level, and a write still needs full access unless its route is open to
// every level), skips the session check, and counts as the server's own
// request rather than a client's. The answer is moved out of the clone, and
// only the part a caller keeps is kept.
//
//   json::UnknownElement value;
//   if (inprocess::getValue(*this, "/1.0/servers/0/controllers/gen7/0", value) == OK) list.Insert(value);

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"

namespace plugins {
namespace inprocess {

typedef http::HTTPCommand::HTTPStatus_ Status;

// GET path (a query after "?" included); the route's status and its whole
// answer. authenticated is the route record's flag, as the route's caller
// has always set it. While a SharedAnswer of the same path lives on this
// thread, a copy of its answer.
Status get(const BasePlugin& plugin, const std::string& path, json::Object& answer, bool authenticated = false);

// One answer that the routes a request runs in process on its thread all
// read, read once: a list whose entries are other routes' answers, each of
// which reads the same document (every drive group of a controller reads
// its array scan), runs that route once for the whole list. While the
// object lives, a GET of exactly its path (the query included) made on this
// thread through get() or Reading takes the kept answer. It belongs to the
// one request that made it and ends with it, so no later request, and no
// read after a write, sees it.
class SharedAnswer {
public:
    SharedAnswer(const BasePlugin& plugin, const std::string& path, bool authenticated = false);
    ~SharedAnswer();
    SharedAnswer(const SharedAnswer&) = delete;
    SharedAnswer& operator=(const SharedAnswer&) = delete;

    Status status() const { return m_status; }
    const json::Object& answer() const { return m_answer; }
    // The innermost one of path on this thread; null when there is none.
    static const SharedAnswer* find(const std::string& path);

private:
    std::string m_path;
    Status m_status;
    json::Object m_answer;
    const SharedAnswer* m_outer;
};

// GET path for a caller that only reads the answer: a SharedAnswer's of the
// path on this thread, uncopied, or else the route's own.
class Reading {
public:
    Reading(const BasePlugin& plugin, const std::string& path, bool authenticated = false);
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    Status status() const { return m_status; }
    const json::Object& answer() const { return *m_answer; }

private:
    json::Object m_own;
    Status m_status;
    const json::Object* m_answer;
};

// POST path with a body; the route's status and its whole answer.
Status post(const BasePlugin& plugin, const std::string& path, const json::Object& body, json::Object& answer,
            bool authenticated = false);
// The answer of a route one of whose requests failed with `status`: that
// request's own "status" entry (the shared failure when it has none) and its
// HTTP status, in place of anything the route had built so far.
Status failedWith(json::Object& response, const json::Object& answer, Status status);

// GET path (a query after "?" included) when no request is being served,
// as the event decoders read the elements an event names: the request is
// the plugin manager's own, under the monitor's session. 0 when it could
// not be made; the answer is filled on 200 only.
int getUnprompted(const std::string& path, json::Object& answer);

// GET path; on 200 its answer's "value" (null when the answer has none).
// Any other status leaves value as it was.
Status getValue(const BasePlugin& plugin, const std::string& path, json::UnknownElement& value,
                bool authenticated = false);

// One answer of getValuesSideBySide: the route's status and, on 200, its
// answer's "value" (null otherwise).
struct Taken {
    Status status = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    json::UnknownElement value;
    // Still running when getValuesWithin stopped waiting for it.
    bool late = false;
};

// piece(i) for each i below count, side by side on at most `tasks`
// threads: the calling thread and the process's side workers that are free
// now (under load the calling thread does more itself), so that the whole
// waits about as long as its slowest piece. Every piece runs before this
// returns. A side worker's share of work the stop drains is drained work
// too, and the calling thread's wait for the others is a wait outside its
// own work: a piece held by a controller keeps the stop only as long as a
// wait for a controller may. An exception that leaves a piece is raised
// here once every piece has ended, the first in the order of i.
void sideBySide(std::size_t count, unsigned tasks, const std::function<void(std::size_t)>& piece);

// getValue of each path, the requests running side by side on at most
// `tasks` threads (the calling thread is one of them, and there are never
// more threads than paths), so that the whole waits about as long as its
// slowest request. The other threads are the process's side workers, which
// are lent only while free: under load the calling thread does more itself.
// The answers are in the order of the paths. Each request is a clone of its
// own; the request being served is only read. An exception that leaves a
// request is raised here once every request has ended, the first in the
// order of the paths, as a walk of the paths one after the other would have
// raised it.
std::vector<Taken> getValuesSideBySide(const BasePlugin& plugin, const std::vector<std::string>& paths,
                                       unsigned tasks, bool authenticated = false);

// getValuesSideBySide for an answer that gathers several controllers and
// must not wait for a slow one: the requests run on side workers (where
// none is free, on a few threads of their own) while the calling thread
// waits for them only until the deadline; it never reads them itself.
// Where no thread at all may take them, every request is late at once. A
// request still running at the deadline is `late`: its Taken holds
// the value that path last answered with 200 here for a caller of the same
// access, else a failure (500), and the request runs on, so that its
// answer is the one the next late answer gives. A path whose read an
// earlier gathering left running is not read again: the gathering waits for
// that read within its own deadline, or, once the read has outlived the
// deadline of the gathering that started it, gives the path as late at
// once. Each late path is logged with the warning `what` and the path.
std::vector<Taken> getValuesWithin(const BasePlugin& plugin, const std::vector<std::string>& paths, unsigned tasks,
                                   std::chrono::steady_clock::time_point deadline, const char* what,
                                   bool authenticated = false);

// The side workers getValuesSideBySide lends requests to, as many as there
// are now; one left without work for the linger (10 s) ends.
std::size_t sideWorkers();
void setSideWorkerLinger(std::chrono::milliseconds linger);

// GET path; appends each element of its answer's "values" to list, whatever
// the status.
Status appendValues(const BasePlugin& plugin, const std::string& path, json::Array& list, bool authenticated = false);

// GET path; its answer's "values" as it is, null when the answer has none,
// whatever the status.
json::UnknownElement valuesOf(const BasePlugin& plugin, const std::string& path, bool authenticated = false);

// POST path with body; the route's status, and in location the answer's
// "Location" header (empty when it set none): a report route's file.
Status postForLocation(const BasePlugin& plugin, const std::string& path, const json::Object& body,
                       std::string& location);
// GET path; the route's status and its "Location" header (empty when it
// set none): the file a corpus route wrote.
Status getForLocation(const BasePlugin& plugin, const std::string& path, std::string& location);

// The health of an element as its controller's health route answers it:
// POST controllerPath + "/health" (the path without the prefix, of either
// generation) with {"uri": elementUri, "type": elementType, "details":
// details}, then the members of `more` in their order. The route's status;
// its answer is health (an empty object when it answers nothing).
Status askHealth(const BasePlugin& plugin, const std::string& controllerPath, const std::string& elementUri,
                 const char* elementType, bool details, json::Object& health,
                 const json::Object& more = json::Object());

// While it lives on a thread, the paths that the bounded gatherings of
// that thread (its in-process requests' included) found late, so that an
// answer built on a gathering leaves the late controllers' own reads out
// instead of waiting for them. Scopes nest; each sees what came in it. A
// path is one path whichever of the host's names it uses (serverKeyedPath).
class LateWatch {
public:
    LateWatch();
    ~LateWatch();
    LateWatch(const LateWatch&) = delete;
    LateWatch& operator=(const LateWatch&) = delete;

    bool late(const std::string& path) const;
    static void note(const std::string& path);

private:
    std::vector<std::string> m_paths;
    LateWatch* m_outer;
};

// A part of an answer kept under a key of the caller's own (with the
// access it was built for) for a late controller's next answer: what the
// bounded gatherings keep of each path, and what answers built on them
// keep of their own parts. A key that holds a path keeps this host under
// one name (serverKeyedPath), whichever of its names the request used.
void keepLast(const BasePlugin& plugin, const std::string& key, const json::UnknownElement& value);
bool lastKept(const BasePlugin& plugin, const std::string& key, json::UnknownElement& value);

// askHealth of several controllers' health routes side by side, for the
// same element of each, waited for only until the deadline as
// getValuesWithin waits: each Taken holds its health answer. The element's
// URI is sent with the host as serverKeyedPath names it.
struct HealthAsk {
    std::string controllerPath;
    json::Object more;
};
std::vector<Taken> askHealthWithin(const BasePlugin& plugin, const std::vector<HealthAsk>& asks,
                                   const std::string& elementUri, const char* elementType, bool details, unsigned tasks,
                                   std::chrono::steady_clock::time_point deadline, const char* what);

// The detailed health of an element of an older controller
// (.../controllers/gen7/{controller}/health), whatever the route answers.
json::Object controllerHealth(const BasePlugin& plugin, const std::string& server, const std::string& controllerText,
                              const std::string& elementUri, const char* elementType,
                              const json::Object& more = json::Object());

// The same for an element of a Gen8 controller
// (.../controllers/gen8/{controller}/health).
json::Object gen8ControllerHealth(const BasePlugin& plugin, const std::string& server,
                                  const std::string& controllerText, const std::string& elementUri,
                                  const char* elementType, const json::Object& more = json::Object());

// A row of the server's SAS-address table (GET .../sasAddresses): the
// controller, its kind ("ctrlType") and the SAS address by which every
// report and history file names an older controller.
struct SasEntry {
    std::uint32_t controllerId = 0;
    std::string kind;
    std::string sasAddress;
};

// The table's rows in its order; false when it does not answer 200. A row
// whose "ctrlId" is not a whole number of 32 bits is left out; a kind or
// address that is not text reads as empty.
bool sasAddressTable(const BasePlugin& plugin, const std::string& server, std::vector<SasEntry>& rows);

// One controller's row of the table, read of that controller alone from
// what the command layer keeps of it (readOlderSasRow), so that a held or
// slow controller holds up only the look-ups of its own: FOUND, with the
// row; NOT_LISTED when the server's older controllers do not include it;
// UNREAD when the command layer is not there or a read of it fails.
enum class SasLookup { FOUND, NOT_LISTED, UNREAD };
SasLookup lookUpSasEntry(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId,
                         SasEntry& entry);

// The controller's row; false when lookUpSasEntry does not find it.
bool sasEntryOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId, SasEntry& entry);

// The controller's SAS address alone; empty when sasEntryOf finds no row.
std::string sasAddressOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId);

// The "self", "properties" and "uris" of an answer's "value", each null
// when the answer has none: the element of a list built of other routes'
// answers.
json::Object listElement(const json::Object& answer);

}  // namespace inprocess
}  // namespace plugins
