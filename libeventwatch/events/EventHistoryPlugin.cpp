// The older controllers' event history routes: the page read from the
// history file and from the controller's own log (in batches of at most 30
// events, each event looked up in the alert configuration and built by
// the event library), the single event, the clear, and the report.

#include "libeventwatch/events/EventHistoryPlugin.h"

#include <algorithm>
#include <cstring>

#include "libctlstore/Records.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libeventwatch/events/BootEventReplay.h"
#include "libeventwatch/events/EventHistory.h"
#include "libeventwatch/events/EventsFile.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const std::uint32_t EVENTS_PER_LIST = 30;
// Every locale, every class from -1 up.
const std::uint32_t ALL_EVENTS_FILTER = 0xFF00FFFFu;
// Goes into the response body while the HTTP status stays OK, so a client has to read the body to
// tell a controller without a history file from one with an empty page.
const unsigned int HISTORY_NOT_GENERATED_CODE = 9098;

// Apart from the other generation's: both number their controllers from 0.
eventhistory::PageAnchors& anchors()
{
    // Built at the first call and kept until the process ends, so what planLogPage keeps in it for
    // one request is there for the next.
    static eventhistory::PageAnchors kept;
    return kept;
}

std::string historyBase(const std::string& server, const std::string& controller)
{
    return uris::controller(server, controller) + "/eventhistory";
}

std::string controllerUri(const std::string& server, std::uint32_t controllerId)
{
    return uris::controller(server, std::to_string(controllerId));
}

// The command list of the event list read, freed on every path.
struct EventList {
    // Holds the table by reference, so the table must outlive the list. Use a fresh object for
    // each getEventList call and never copy one: a second fill would lose the first block, and two
    // copies would free the same block twice.
    explicit EventList(const _COMMAND_HELPER_INFO& t) : table(t) {}
    ~EventList()
    {
        if (list != nullptr) table.freeEventListMem(list);
    }
    std::uint32_t count() const
    {
        // A list that was never filled counts as empty, so callers can test count() without
        // testing the pointer first.
        return list == nullptr ? 0 : std::uint32_t(records::get(list, records::qx_evt_list::count));
    }
    const unsigned char* record(std::uint32_t i) const
    {
        // The records lie back to back behind the header: record 2 starts at HEADER_SIZE + 2 *
        // SIZE. The index is not checked here, so callers must stay below count().
        return static_cast<const unsigned char*>(list) + records::qx_evt_list::HEADER_SIZE +
               records::qx_evt_detail::SIZE * i;
    }
    const _COMMAND_HELPER_INFO& table;
    void* list = nullptr;
};

}  // namespace

// Shared by getEvent and the batches of readEventsFromFirmware. `entry` is written after the alert
// lookup has succeeded, so a false return leaves it as the caller passed it.
bool EventHistoryPlugin::eventEntry(const _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                    const unsigned char* record, const std::string& server, const std::string& sas,
                                    json::Object& entry)
{
    namespace detail = records::qx_evt_detail;
    // The log gives a bare detail record, while the event builder takes the block the live
    // callback delivers. The record is therefore wrapped in a zeroed block with the controller id
    // put in front; `record` must have detail::SIZE readable bytes.
    _VX_EVENT_DETAIL_T block{};
    records::put(block.bytes, records::vx_event_detail::controllerId, controllerId);
    std::memcpy(block.bytes + records::vx_event_detail::DETAIL_OFFSET, record, detail::SIZE);
    const std::uint32_t code = std::uint32_t(records::get(record, detail::code));
    const std::uint32_t sequence = std::uint32_t(records::get(record, detail::sequenceNumber));
    // The class is a signed byte: 0xFF has to become -1 here, or the lookup below would ask for
    // severity 255.
    const std::int8_t eventClass = static_cast<std::int8_t>(records::get(record, detail::eventClass));
    json::Object answer;
    // The class is sign-extended to 64 bits and then printed unsigned: 2 gives "2", but -1 gives
    // "18446744073709551615". EventProducerPlugin::severitySegment forms the same text for live
    // events, so the two must change together.
    const std::string lookup = "/1.0/alerts/7/event/" + std::to_string(code) + "/severity/" +
                               std::to_string(static_cast<std::uint64_t>(static_cast<std::int64_t>(eventClass)));
    if (inprocess::get(*this, lookup, answer) != OK) {
        utils::formatted_log_t(CRITICAL, "EvtHPl:readEvtFW - Exception during getting AlertConfiguration for event "
                                         "can't proceed futher %1%") %
            code;
        return false;
    }
    utils::formatted_log_t(DEBUG, "EvtHPl:readEvtFW - EventCode: %1%; seqNumber %2%") % code % sequence;
    json::Object properties;
    // A logged event has to be checked against the boot by SAS address and sequence number, where
    // the live path simply passes false. The last argument differs too: false here, true for live
    // events.
    MonitorJsonEvent::get_instance()->getMonitorJsonEvent(block, bootreplay::loggedDuringBoot(sas, sequence),
                                                          properties, &table, answer, server.c_str(), false);
    // The links name server "0" whatever server was asked for; `server` itself goes to the event
    // builder alone.
    const std::string controller = controllerUri("0", controllerId);
    entry["self"] = elementLink(controller + "/events/" + std::to_string(sequence), "EVENT");
    entry["properties"] = properties;
    json::Object uris;
    uris["controller"] = controller;
    entry["uris"] = uris;
    return true;
}

// Picks the source by the controller's kind and hands the whole request on. The chosen reader
// reads the ids from `params` again through a ControllerAccess of its own, so this method needs
// just enough of them to find the controller's row.
EventHistoryPlugin::Status EventHistoryPlugin::getEventHistory(const RestParams& params, const json::Object& request,
                                                               json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (access.serverId().empty()) return answers::invalidUriParameter(response);
    if (!access.readControllerId()) return access.refusal();
    inprocess::SasEntry controller;
    // The row supplies both things needed below: the kind, which decides between file and log, and
    // the SAS address, which the log reader does not look up itself.
    if (!inprocess::sasEntryOf(*this, access.serverId(), access.controllerId(), controller)) return BAD_REQUEST;
    const std::string& sas = controller.sasAddress;
    return eventhistory::historyFileKept(controller.kind)
               ? readEventsFromMonitorLog(params, request, response, false)
               : readEventsFromFirmware(params, request, response, sas, false);
}

// Serves a page when `download` is false, and the report when it is true; postEventReport then
// passes an object of its own as the response.
EventHistoryPlugin::Status EventHistoryPlugin::readEventsFromMonitorLog(const RestParams& params, const json::Object&,
                                                                        json::Object& response, bool download)
{
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    if (!access.readControllerId()) return access.refusal();
    inprocess::SasEntry controller;
    if (!inprocess::sasEntryOf(*this, access.serverId(), access.controllerId(), controller)) return BAD_REQUEST;
    const std::string& sas = controller.sasAddress;
    // The file's name is formed from the SAS address, so without one there is no file to look for.
    if (sas.empty()) return answers::schemaValidation(response);
    const std::string name = EventsFile::fileName(sas);
    utils::formatted_log_t(DEBUG, "EvtHPl:readEvtLogFile - the standared log file name = %1%") % name;
    EventsFile* history = EventsFile::get_instance();
    // The shared EventsFile must be pointed at this controller's file before answerFilePage reads
    // through it. A -1 means there is none, which is answered as a normal result with its own
    // code.
    if (history->setLogFileName(name) == -1) {
        answers::setStatus(response, HISTORY_NOT_GENERATED_CODE, "Event History not generated for this Controller");
        return OK;
    }
    http::HTTPCommand* command = getHTTPCommand();
    utils::formatted_log_t(INFO, "EvtHPl:readEvtLogFile - Query String from url request = %1%") % command->getQuery();
    const eventhistory::Paging paging = eventhistory::readPaging(*command);
    // A query that is not made of digits is answered here as a schema error with NOT_FOUND, while
    // readEventsFromFirmware uses invalidQueryParameter. An absent query is no error in either and
    // goes on with the defaults.
    if (paging.outcome == eventhistory::Paging::NOT_DIGITS) return answers::schemaValidation(response, NOT_FOUND);
    if (paging.outcome == eventhistory::Paging::ABSENT)
        utils::formatted_log_t(INFO, "EvtHPl:readEvtLogFile - There is no query parameter retrieve default number of "
                                     "events");
    // An exception thrown while the file page is read or built becomes a failure answer instead of
    // leaving the handler.
    try {
        return eventhistory::answerFilePage(*command, *history, sas, paging, download,
                                            historyBase(access.serverId(), access.controllerText()), response);
    } catch (const std::exception&) {
        return answers::failure(response);
    }
}

// Asks the controller for the range of its log, lets planLogPage choose the first number and the
// count, reads upward from there in batches, and has answerLogPage add the links. The SAS address
// comes from the caller, as both callers have already looked it up.
EventHistoryPlugin::Status EventHistoryPlugin::readEventsFromFirmware(const RestParams& params, const json::Object&,
                                                                      json::Object& response,
                                                                      const std::string& sasAddress, bool download)
{
    namespace seq = records::qx_evt_seq_info;
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    if (!access.readControllerId()) return access.refusal();
    launcher::Preferences* preferences = launcher::Preferences::get_instance();
    const long long page =
        download ? preferences->get_max_events_downloadable() : preferences->get_max_events_retrievable();
    // One request reads, and skips, at most a download's worth of events.
    const long long most = std::max<long long>(1, preferences->get_max_events_downloadable());
    http::HTTPCommand* command = getHTTPCommand();
    utils::formatted_log_t(EVERYTHING, "EvtHPl:readEvtFW - Query String from url request = %1%") % command->getQuery();
    const eventhistory::Paging paging = eventhistory::readPaging(*command);
    if (paging.outcome == eventhistory::Paging::NOT_DIGITS) return answers::invalidQueryParameter(response);
    if (paging.outcome == eventhistory::Paging::ABSENT)
        utils::formatted_log_t(INFO, "EvtHPl:readEvtFW - There is no query parameter retrieve default number of "
                                     "events");
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) return answers::repositoryNotInitialized(response);
    const std::uint32_t controllerId = access.controllerId();
    unsigned char info[seq::SIZE] = {};
    const int infoStatus = table->getEventInfo(controllerId, info, access.server(), access.session());
    if (infoStatus != 0) return access.commandFailed(infoStatus, "EvtHPl:readEvtFW:getEventInfo - nRetValue:  %1% ");
    // Sequence numbers are 32 bits wide but are handled as signed 64-bit values, so that `start`
    // can step past 0xFFFFFFFF and `plan.start - page` can fall below zero without wrapping.
    const long long newest = static_cast<long long>(records::get(info, seq::newest));
    // The range starts no lower than the oldest event the log still holds:
    // a start below it would end the read at its first batch.
    const long long clear = std::max(static_cast<long long>(records::get(info, seq::lastClear)),
                                     static_cast<long long>(records::get(info, seq::oldest)));
    utils::formatted_log_t(INFO, "EvtHPl:readEvtFW - Controller id: %1%, newestSeqNum: %2%, bootSeqNum: %3%, "
                                 "clearSeqNum: %4%") %
        controllerId % newest % records::get(info, seq::lastBoot) % clear;

    const eventhistory::LogPage plan =
        eventhistory::planLogPage(anchors(), access.serverId(), controllerId, newest, clear, paging, page, most);
    // Working copies: the loop moves them, while plan.start is still needed afterwards for the
    // previous page. Where `start` ends up is passed to answerLogPage beside the plan.
    long long start = plan.start, count = plan.count;
    utils::formatted_log_t(INFO, "EvtHPl:readEvtFW - startSeqNum: %1%, NumofEvents: %2%") % start % count;

    json::Array entries;
    long long skipped = 0;
    // Three bounds end the read: nothing left to read, too many numbers skipped over the whole
    // request, or a number that no longer fits the 32-bit argument below. 0xFFFFFFFF itself is
    // still read.
    while (count >= 1 && skipped < most && start <= 0xFFFFFFFFLL) {
        // A count of 70 is read as 30, 30 and 10.
        const std::uint32_t batch = static_cast<std::uint32_t>(std::min<long long>(count, EVENTS_PER_LIST));
        // Declared inside the loop so that each pass frees its own list, also when it leaves by
        // `continue`.
        EventList list(*table);
        const int status = table->getEventList(controllerId, static_cast<std::uint32_t>(start), ALL_EVENTS_FILTER,
                                               batch, &list.list, access.server(), access.session());
        // A failed or empty read gives up a single number, not the batch: with start 500 and count
        // 70 the next pass asks from 501 with 69 left. `skipped` is never reset, so a long
        // unreadable stretch costs at most `most` such calls.
        if (status != 0 || list.count() == 0) {
            utils::formatted_log_t(CRITICAL, status != 0 ? "EvtHPl:readEvtFW:getEventList - VX call failure: ctrlId: "
                                                           "%1%, seqNum: %2%"
                                                         : "EvtHPl:readEvtFW - No event avalable : ctrlId: %1%, "
                                                           "seqNum: %2%") %
                controllerId % start;
            --count;
            ++start;
            ++skipped;
            continue;
        }
        // The controller's own count is not taken beyond what was asked. As `batch` is never above
        // `count`, the subtraction at the end of the pass cannot take `count` below zero.
        std::uint32_t used = std::min<std::uint32_t>(list.count(), batch);
        utils::formatted_log_t(DEBUG, "EvtHPl:readEvtFW - EventList Count: %1%") % list.count();
        // A first record with another number than `start` means the controller answered from
        // elsewhere in its log. This batch is then the last: asked for 70 from 500 and given 30
        // from 620, `count` drops to 30 and reaches 0 below. The test must come before `start` and
        // `count` move.
        if (used < count &&
            static_cast<long long>(records::get(list.record(0), records::qx_evt_detail::sequenceNumber)) != start)
            count = used;
        json::Array batchEntries;
        for (std::uint32_t k = 0; k < used; ++k) {
            // Within a batch a page takes the records from last to first, a download in the order
            // the controller gave them: with 30 used, `i` runs from 29 down to 0 or from 0 up to
            // 29.
            const std::uint32_t i = download ? k : used - 1 - k;
            json::Object entry;
            // A failed alert lookup ends the entries of this batch; `start` and `count` still move
            // by all of `used`, so the read goes on with the next batch.
            if (!eventEntry(*table, controllerId, list.record(i), access.serverId(), sasAddress, entry)) break;
            json::Object& properties = entry["properties"];
            properties["systemId"] = access.serverId();
            if (!download) properties["sasAddress"] = sasAddress;
            eventhistory::dropDecoderMembers(properties);
            batchEntries.Insert(entry);
        }
        for (const auto& e : batchEntries) entries.Insert(e);
        count -= used;
        start += used;
    }

    // The page before this one ends where it starts: one that reaches below
    // the oldest held event is cut there as it is read. An offset of 0 would
    // name the newest page instead.
    eventhistory::PrevPage prev{plan.start - page, page};
    // With a page of 100, a start at 500 gives offset 400 and count 100. A start at 60 would give
    // -40, so with a floor of 10 the link becomes offset 10 and count 50, ending just before this
    // page.
    if (prev.offset <= 0) prev = {plan.floor, plan.start - plan.floor};
    eventhistory::answerLogPage(*command, entries, plan, start, page, prev, download,
                                historyBase(access.serverId(), access.controllerText()), response);
    return OK;
}

// Reads one number straight from the controller's log, also for controllers whose pages come from
// a history file.
EventHistoryPlugin::Status EventHistoryPlugin::getEvent(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    namespace seq = records::qx_evt_seq_info;
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    if (!access.readControllerId()) return access.refusal();
    std::uint32_t eventId = 0;
    if (!access.readElementId("{event_id}", idwidth::EVENT_ID, eventId)) return access.refusal();
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) return answers::repositoryNotInitialized(response);
    unsigned char info[seq::SIZE] = {};
    table->getEventInfo(access.controllerId(), info, access.server(), access.session());
    // Both ends are inclusive, and the lower one is the last clear, not the oldest event held.
    // With a clear at 100 and an oldest event at 250, number 180 passes here and is caught by the
    // comparison of sequence numbers below.
    if (eventId < std::uint32_t(records::get(info, seq::lastClear)) ||
        eventId > std::uint32_t(records::get(info, seq::newest)))
        return answers::notFound(response, access.requestUri(), BAD_REQUEST);
    EventList list(*table);
    const int status =
        table->getEventList(access.controllerId(), eventId, ALL_EVENTS_FILTER, 1, &list.list, access.server(),
                            access.session());
    if (status != 0) return access.commandFailed(status, "EvtHPl:getEvent:getEventList - nRetValue:  %1% ");
    answers::success(response);
    utils::formatted_log_t(INFO, "EvtHPl:getEvent - EventList Count: %1%") % list.count();
    // The controller answers from the next event it holds when the asked
    // one is gone: only the asked number is that event. A number the log
    // does not hold is the client's to ask, no failure.
    if (list.count() == 0 ||
        std::uint32_t(records::get(list.record(0), records::qx_evt_detail::sequenceNumber)) != eventId) {
        utils::formatted_log_t(DEBUG, "EvtHPl:getEvent - No event available : ctrlId: %1%, seqNum: %2%") %
            access.controllerId() % eventId;
        return answers::notFound(response, access.requestUri(), BAD_REQUEST);
    }
    json::Object entry;
    inprocess::SasEntry controller;
    // A controller without a row does not stop the answer: the address is used just for the
    // during-boot check, and goes on empty.
    const std::string sas =
        inprocess::sasEntryOf(*this, access.serverId(), access.controllerId(), controller) ? controller.sasAddress : "";
    // The response was marked a success above, so a failed alert lookup answers OK without a
    // "value" member.
    if (!eventEntry(*table, access.controllerId(), list.record(0), access.serverId(), sas, entry)) return OK;
    eventhistory::dropDecoderMembers(entry["properties"]);
    response["value"] = entry;
    return OK;
}

// The controller's own log is cleared before the history file is looked at, so a refused or failed
// clear leaves the file untouched.
EventHistoryPlugin::Status EventHistoryPlugin::clearEventHistory(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    // Checked ahead of the ids, so a caller without full access learns nothing about which
    // controllers exist.
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    if (!access.readControllerId()) return access.refusal();
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) return answers::repositoryNotInitialized(response);
    const int status = table->ctrlEventClear(access.controllerId(), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "EvtHPl:clrEvtH:ctrlEventClear failed! retVal = %1%");
    // By now the controller's log is cleared; the row is needed for the file alone, and a refusal
    // from here on does not undo the clear.
    inprocess::SasEntry controller;
    if (!inprocess::sasEntryOf(*this, access.serverId(), access.controllerId(), controller)) return BAD_REQUEST;
    const std::string& sas = controller.sasAddress;
    if (sas.empty()) return answers::invalidUriParameter(response);
    const std::string name = EventsFile::fileName(sas);
    utils::formatted_log_t(DEBUG, "EvtHPl:clrEvtH - Trying to retrieve events from log file = %1%") % name;
    EventsFile* history = EventsFile::get_instance();
    // Both conditions are needed: the file must exist, and the controller must be of a kind whose
    // history is kept in one. Where either fails there is nothing more to clear, and the answer is
    // still a success.
    if (history->setLogFileName(name) == 0 && eventhistory::historyFileKept(controller.kind)) history->clearEvents(sas);
    json::Object uri;
    uri["self"] = access.requestUri();
    response["uri"] = uri;
    answers::success(response);
    return OK;
}

EventHistoryPlugin::Status EventHistoryPlugin::getEventReportInfo(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    ControllerAccess access(*this, params, response);
    // The controller id is read only once the server id has been accepted, so refusal() speaks of
    // the first one that failed. No event is read here; the answer describes the report operation.
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    return eventhistory::reportDescriptor(getHTTPCommand()->getRequestURI(), response);
}

EventHistoryPlugin::Status EventHistoryPlugin::postEventReport(const RestParams& params, const json::Object& request,
                                                               json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    // Tested for every report, so even one that comes from the history file needs the command
    // table to be there.
    if (olderCommandTable(*this) == nullptr) return answers::repositoryNotInitialized(response);
    if (!access.readControllerId()) return access.refusal();
    inprocess::SasEntry controller;
    if (!inprocess::sasEntryOf(*this, access.serverId(), access.controllerId(), controller)) return BAD_REQUEST;
    const std::string& sas = controller.sasAddress;
    // The reader answers into an object of its own, which keeps its page links and status out of
    // the response that answerReport writes.
    json::Object read;
    const bool fromFile = eventhistory::historyFileKept(controller.kind);
    if (fromFile)
        readEventsFromMonitorLog(params, request, read, true);
    else
        readEventsFromFirmware(params, request, read, sas, true);
    // The two readers fill `read` differently, so newestFirst has to be told which one ran.
    const json::Array newestFirst = eventhistory::newestFirst(read, fromFile);
    std::string name = "json_" + sas + "_event.log";
    // Lowers the whole name in place: an address of "50AB" gives "json_50ab_event.log".
    utils::StringHelper::to_lower(name);
    return eventhistory::answerReport(*this, newestFirst, name, access.serverId(),
                                      uris::controller(access.serverId(), access.controllerText()), response);
}

namespace {
using namespace routes;
// The events/{event_id} path is the one eventEntry puts in each entry's "self" link, so the two
// must change together. The flags alone do not decide who may clear: clearEventHistory makes its
// own fullAccess check.
const Route<EventHistoryPlugin> EVENT_HISTORY_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/eventhistory", SESSION,
     PLUGIN_HANDLER(EventHistoryPlugin, getEventHistory)},
    {DELETE, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/eventhistory", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(EventHistoryPlugin, clearEventHistory)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/events/{event_id}", SESSION,
     PLUGIN_HANDLER(EventHistoryPlugin, getEvent)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/event/operations/REPORT", SESSION,
     PLUGIN_HANDLER(EventHistoryPlugin, getEventReportInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/event/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(EventHistoryPlugin, postEventReport), "DOWNLOAD"},
};
}  // namespace

EventHistoryPluginProxy::EventHistoryPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, EVENT_HISTORY_ROUTES)
{
}

// Constructed during static initialisation. It stands below the route table because objects of one
// source file are initialised in the order they are defined.
static PluginRegistration<EventHistoryPluginProxy> eventHistoryRegistration;

}  // namespace plugins
