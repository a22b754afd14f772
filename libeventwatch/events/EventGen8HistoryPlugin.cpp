// The event history of the Gen8 controllers: a controller's history page
// by page from its own event log (or its history file when every
// controller's history is kept in files), the clearing of its log, two
// routes that only check their request, and the report of its newest
// events as a download. Batches hold at most 255 events, and every walk of
// the log's reply areas stays inside the area.

#include <algorithm>
#include <cstring>
#include <memory>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libeventwatch/MonitorGen8JsonEvent.h"
#include "libeventwatch/events/EventHistory.h"
#include "libeventwatch/events/EventsFile.h"
#include "libeventwatch/events/Gen8EventAreas.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const int HISTORY_ALWAYS = 255;
const long long MOST_PER_BATCH = 255;  // the event-log read counts its events in 8 bits
const int SEVERITY_RE_READS = 3;
const std::uint8_t HIGHEST_SEVERITY = 6;
const unsigned int HISTORY_NOT_GENERATED_CODE = 9098;
const std::uint32_t RANGE_REQUEST_SIZE = 16, COUNT_REPLY_SIZE = 16;
const std::size_t DESCRIPTION_FIRST = 8;  // the first entry of the descriptions area
const std::uint32_t CONTROLLER_INFO_BUFFERS = 8, EVENT_LOG_AREAS = 4;

// Apart from the other generation's: both number their controllers from 0.
eventhistory::PageAnchors& anchors()
{
    static eventhistory::PageAnchors kept;
    return kept;
}

std::string controllerUri(const std::string& server, const std::string& controller)
{
    return uris::gen8Controller(server, controller);
}

// A parameter block of the controller's own, released with whatever the
// slots left in it.
struct Block {
    Block(const _COMMAND_HELPER_INFO_8& t, std::uint32_t controllerId, const std::string& server,
          const std::string& session)
        : table(t), block(new _COMMAND_HELPER_8_PARAMETERS())
    {
        std::memset(block.get(), 0, sizeof *block);
        block->controllerId = controllerId;
        std::strncpy(block->serverId, server.c_str(), sizeof block->serverId - 1);
        std::strncpy(block->session, session.c_str(), sizeof block->session - 1);
    }
    const _COMMAND_HELPER_INFO_8& table;
    std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> block;
};

// The request of the count and log reads: from start on, as many as held.
void rangeRequest(unsigned char* request, std::uint32_t start)
{
    std::memset(request, 0, RANGE_REQUEST_SIZE);
    records::put(request, records::qx8_event_range::first, start);
    records::put(request, records::qx8_event_range::count, 0xFFFF);
}

}  // namespace

class EventGen8HistoryPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    Status getEventHistory(const RestParams& params, const json::Object& request, json::Object& response)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (access.serverId().empty()) return answers::invalidUriParameter(response);
        if (gen8::ControllerAccess8::commandLayerTable(access) == nullptr)
            return answers::repositoryNotInitialized(response);
        if (!access.readControllerId()) return access.refusal();
        return launcher::Preferences::get_instance()->get_monitorlog_level() == HISTORY_ALWAYS
                   ? readEventsFromMonitorLog(params, request, response, false)
                   : readEventsFromFirmware(params, request, response, false);
    }

    Status clearEventHistory(const RestParams& params, const json::Object&, json::Object& response)
    {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!access.readControllerId()) return access.refusal();
        _COMMAND_HELPER_INFO_8* table = gen8::ControllerAccess8::commandLayerTable(access);
        if (table == nullptr) return answers::repositoryNotInitialized(response);
        Block block(*table, access.controllerId(), access.serverId(), access.session());
        const int status = table->clearGen8Event(block.block.get());
        if (status != 0) return failed(block, status, "EvtG8HPl:clearEventHistory:clearGen8Event:%1%", response);
        json::Object uri;
        uri["self"] = access.requestUri();
        response["uri"] = uri;
        return answers::success(response);
    }

    // Routes that check their request and answer nothing more.
    Status checkOnly(const RestParams& params, const json::Object&, json::Object& response)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (gen8::ControllerAccess8::commandLayerTable(access) == nullptr)
            return answers::repositoryNotInitialized(response);
        if (!access.readServerId()) return access.refusal();
        if (!access.readControllerId()) return access.refusal();
        return OK;
    }
    Status getEvent(const RestParams& params, const json::Object& request, json::Object& response)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        std::uint32_t eventId = 0;
        if (!access.readControllerId() || !access.readElementId("{event_id}", idwidth::EVENT_ID, eventId)) return access.refusal();
        return checkOnly(params, request, response);
    }
    Status downloadEventLogAstext(const RestParams& params, const json::Object& request, json::Object& response)
    {
        return checkOnly(params, request, response);
    }

    Status getEventReportInfo(const RestParams& params, const json::Object&, json::Object& response)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        return eventhistory::reportDescriptor(getHTTPCommand()->getRequestURI(), response);
    }

    Status postEventReport(const RestParams& params, const json::Object& request, json::Object& response)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        _COMMAND_HELPER_INFO_8* table = gen8::ControllerAccess8::commandLayerTable(access);
        if (table == nullptr) return answers::repositoryNotInitialized(response);
        if (!access.readControllerId()) return access.refusal();
        std::string sas;
        {
            Block block(*table, access.controllerId(), access.serverId(), access.session());
            const int status = table->getGen8ControllerInfo(block.block.get());
            if (status != 0) return failed(block, status, "nRetValue:  %1% ", response);
            sas = sasOf(block);
            table->freeHelperAllocatedMemory(block.block.get(), CONTROLLER_INFO_BUFFERS);
        }
        json::Object read;
        const bool fromFile = launcher::Preferences::get_instance()->get_monitorlog_level() == HISTORY_ALWAYS;
        if (fromFile)
            readEventsFromMonitorLog(params, request, read, true);
        else
            readEventsFromFirmware(params, request, read, true);
        const json::Array newestFirst = eventhistory::newestFirst(read, fromFile);
        std::string name = "json_" + sas + "_event.log";
        utils::StringHelper::to_lower(name);
        // Both addresses of this generation name the route's version.
        return eventhistory::answerReport(*this, newestFirst, name, access.serverId(),
                                          controllerUri(access.serverId(), access.controllerText()), response);
    }

    Status readEventsFromMonitorLog(const RestParams& params, const json::Object&, json::Object& response,
                                    bool download)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!access.readControllerId()) return access.refusal();
        inprocess::SasEntry controller;
        if (!inprocess::sasEntryOf(*this, access.serverId(), access.controllerId(), controller)) return BAD_REQUEST;
        const std::string& sas = controller.sasAddress;
        if (sas.empty()) return answers::schemaValidation(response);
        EventsFile* history = EventsFile::get_instance();
        utils::formatted_log_t(DEBUG, "the standared log file name = %1%") % EventsFile::fileName(sas);
        if (history->setLogFileName(EventsFile::fileName(sas)) == -1) {
            answers::setStatus(response, HISTORY_NOT_GENERATED_CODE, "Event History not generated for this Controller");
            return OK;
        }
        http::HTTPCommand* command = getHTTPCommand();
        const eventhistory::Paging paging = eventhistory::readPaging(*command);
        if (paging.outcome == eventhistory::Paging::NOT_DIGITS) return answers::schemaValidation(response, NOT_FOUND);
        return eventhistory::answerFilePage(*command, *history, sas, paging, download,
                                            controllerUri(access.serverId(), access.controllerText()) + "/eventhistory",
                                            response);
    }

    Status readEventsFromFirmware(const RestParams& params, const json::Object&, json::Object& response, bool download)
    {
        namespace seq = records::vx8_event_seq;
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!access.readControllerId()) return access.refusal();
        launcher::Preferences* preferences = launcher::Preferences::get_instance();
        const long long page =
            download ? preferences->get_max_events_downloadable() : preferences->get_max_events_retrievable();
        const long long most = std::max<long long>(1, preferences->get_max_events_downloadable());
        http::HTTPCommand* command = getHTTPCommand();
        utils::formatted_log_t(DEBUG, "Query String from url request = %1%") % command->getQuery();
        const eventhistory::Paging paging = eventhistory::readPaging(*command);
        if (paging.outcome == eventhistory::Paging::NOT_DIGITS) return answers::invalidQueryParameter(response);
        _COMMAND_HELPER_INFO_8* table = gen8::ControllerAccess8::commandLayerTable(access);
        if (table == nullptr) return answers::repositoryNotInitialized(response);
        const std::uint32_t controllerId = access.controllerId();

        std::string sas;
        long long newest = 0, lowest = 0;
        {
            Block block(*table, controllerId, access.serverId(), access.session());
            if (table->getGen8ControllerInfo(block.block.get()) == 0) sas = sasOf(block);
            table->freeHelperAllocatedMemory(block.block.get(), CONTROLLER_INFO_BUFFERS);
            unsigned char numbers[seq::SIZE] = {};
            block.block->results[0] = numbers;
            const int status = table->getGen8EventSeqNumber(block.block.get());
            block.block->results[0] = nullptr;
            if (status != 0)
                return failed(block, status,
                              "EventGen8HistoryPlugin::readEventsFromFirmware:: getGen8EventSeqNumber failed %1%",
                              response);
            newest = static_cast<long long>(records::get(numbers, seq::newest));
            lowest = static_cast<long long>(records::get(numbers, seq::lowestHeld));
        }
        const eventhistory::LogPage plan =
            eventhistory::planLogPage(anchors(), access.serverId(), controllerId, newest, lowest, paging, page, most);
        long long start = plan.start, count = plan.count;
        utils::formatted_log_t(INFO, "Controller id: %1%, startSeqNum: %2%, NumofEvents: %3%") % controllerId %
            start % count;
        // A "prev" page that would reach below the oldest held event starts
        // at it and holds what lies before this page.
        const eventhistory::PrevPage prev = plan.start - lowest < page
                                                ? eventhistory::PrevPage{lowest, plan.start - lowest}
                                                : eventhistory::PrevPage{plan.start - page, page};

        json::Array entries;
        long long skipped = 0;
        int reReads = 0;
        while (count >= 1 && skipped < most && start <= 0xFFFFFFFFLL) {
            Block block(*table, controllerId, access.serverId(), access.session());
            unsigned char request[RANGE_REQUEST_SIZE];
            unsigned char reply[COUNT_REPLY_SIZE] = {};
            rangeRequest(request, static_cast<std::uint32_t>(start));
            block.block->results[0] = request;
            block.block->results[1] = reply;
            if (table->getGen8EventCount(block.block.get()) != 0) {
                utils::formatted_log_t(ERROR, "EventGen8HistoryPlugin::readEventsFromFirmware:: getGen8EventCount "
                                              "failed\n");
                break;
            }
            const long long held = static_cast<long long>(records::get(reply, records::qx8_event_count::count));
            // Never more than the page asks: a shorter page would otherwise
            // take events of the one after it.
            const std::uint32_t batch =
                static_cast<std::uint32_t>(std::min({held >= page ? page : count, count, MOST_PER_BATCH}));
            rangeRequest(request, static_cast<std::uint32_t>(start));
            block.block->results[1] = nullptr;
            if (batch == 0 || table->getGen8EventLog(block.block.get(), static_cast<std::uint8_t>(batch)) != 0) {
                if (batch != 0)
                    utils::formatted_log_t(ERROR, "EventGen8HistoryPlugin::readEventsFromFirmware:: getGen8EventLog "
                                                  "failed\n");
                --count;
                ++start;
                ++skipped;
                continue;
            }
            const unsigned char* areas[EVENT_LOG_AREAS];
            for (std::uint32_t i = 0; i < EVENT_LOG_AREAS; ++i)
                areas[i] = static_cast<const unsigned char*>(block.block->results[i + 1]);
            const std::size_t sizes[EVENT_LOG_AREAS] = {24u * batch + 8, 512u * batch + 4, 1024u * batch + 4,
                                                        512u * batch + 4};
            const std::uint32_t returned =
                areas[0] == nullptr
                    ? 0
                    : std::min<std::uint32_t>(std::uint32_t(records::get(areas[0], records::vx8_array_header::countCopy)),
                                              batch);
            if (returned == 0) {
                utils::formatted_log_t(CRITICAL, "No event available : ctrlId: %1%, seqNum: %2%") % controllerId % start;
                --count;
                ++start;
                ++skipped;
            }
            const std::size_t entrySize =
                areas[0] == nullptr ? 0 : std::size_t(records::get(areas[0], records::vx8_array_header::elementSize));
            std::size_t eventAt = records::vx8_event_record::FIRST;
            std::size_t argumentAt = records::vx8_argument_record::FIRST;
            std::size_t descriptionAt = DESCRIPTION_FIRST;
            const long long batchStart = start;
            bool readAgain = false;
            for (std::uint32_t i = 0; i < returned && entrySize >= records::vx8_event_record::SIZE; ++i) {
                if (eventAt + entrySize > sizes[0]) break;
                const unsigned char* record = areas[0] + eventAt;
                const std::uint8_t severity = std::uint8_t(records::get(record, records::vx8_event_record::severity));
                if (severity > HIGHEST_SEVERITY) {
                    utils::formatted_log_t(CRITICAL, "Invalid eventInfo data received, again go and refire for seqnum "
                                                     "%1%") %
                        start;
                    // Read again from this event, a few times; then it is
                    // passed over.
                    if (++reReads > SEVERITY_RE_READS) {
                        reReads = 0;
                        --count;
                        ++start;
                        ++skipped;
                    } else {
                        readAgain = true;
                    }
                    break;
                }
                reReads = 0;
                --count;
                ++start;
                // The argument record, and the event's text of the texts
                // area, only when they lie whole inside their areas.
                const unsigned char* arguments = gen8areas::wholeArgumentRecord(areas[2], sizes[2], argumentAt);
                // The event's description is its entry of the second area.
                unsigned char descriptionRecord[records::qx8_evt_description::SIZE];
                std::size_t descriptionStep = 0;
                const unsigned char* description =
                    gen8areas::descriptionEntry(areas[1], sizes[1], descriptionAt, descriptionRecord, descriptionStep)
                        ? descriptionRecord
                        : nullptr;
                descriptionAt = description == nullptr ? sizes[1] : descriptionAt + descriptionStep;
                json::Object entry;
                const bool built = eventEntry(*table, controllerId, record, description, arguments, access, sas, entry);
                if (!built) break;
                entries.Insert(entry);
                eventAt += entrySize;
                const std::size_t step =
                    arguments == nullptr ? 0 : std::size_t(records::get(arguments, records::vx8_argument_record::length));
                if (step == 0) argumentAt = sizes[2];
                argumentAt += step;
            }
            // A reply that gave events but none that could be taken (an entry
            // size below the record or past its area) counts as one missing
            // event, so that every pass moves on or ends.
            if (returned != 0 && start == batchStart && !readAgain) {
                utils::formatted_log_t(CRITICAL, "No event available : ctrlId: %1%, seqNum: %2%") % controllerId %
                    start;
                --count;
                ++start;
                ++skipped;
            }
            for (std::uint32_t i = 0; i < EVENT_LOG_AREAS; ++i) {
                table->freeGen8HelperMem(block.block->results[i + 1]);
                block.block->results[i + 1] = nullptr;
            }
            block.block->results[0] = nullptr;
        }

        json::Array ordered;
        if (download)
            ordered = entries;
        else
            for (std::size_t i = entries.Size(); i > 0; --i) ordered.Insert(entries[i - 1]);
        eventhistory::answerLogPage(*command, ordered, plan, start, page, prev, download,
                                    controllerUri(access.serverId(), access.controllerText()) + "/eventhistory",
                                    response);
        return OK;
    }

private:
    // A failed slot: the failure the block records, as every Gen8 handler
    // reports it (the command's own status where the layer names no code).
    static Status failed(Block& block, int status, const char* logText, json::Object& response)
    {
        utils::formatted_log_t(ERROR, logText) % status;
        const ErrorHandler::Report report = ErrorHandler::failureReport(block.block.get(), status);
        answers::setStatus(response, report.code, report.text);
        return SERVER_ERROR;
    }

    static std::string sasOf(const Block& block)
    {
        const unsigned char* info = static_cast<const unsigned char*>(block.block->results[0]);
        return info == nullptr
                   ? std::string()
                   : utils::Conversion::U64ToHexString(records::get(info, records::qx8_ctrl_static_info::sasAddress));
    }

    bool eventEntry(const _COMMAND_HELPER_INFO_8& table, std::uint32_t controllerId, const unsigned char* record,
                    const unsigned char* description, const unsigned char* arguments,
                    const gen8::ControllerAccess8& access, const std::string& sas, json::Object& entry)
    {
        namespace rec = records::vx8_event_record;
        const std::uint32_t code = std::uint32_t(records::get(record, rec::code));
        const std::uint32_t sequence = std::uint32_t(records::get(record, rec::sequence));
        const unsigned severity = unsigned(records::get(record, rec::severity));
        json::Object answer;
        if (inprocess::get(*this,
                           "/1.0/alerts/8/event/" + std::to_string(code) + "/severity/" + std::to_string(severity),
                           answer) != OK) {
            utils::formatted_log_t(CRITICAL, "Exception during getting AlertConfiguration for event can't proceed "
                                             "futher %1%") %
                code;
            return false;
        }
        json::Object properties;
        const _ZALTRA_GEN8_EVENT view{record, description, arguments};
        MonitorGen8JsonEvent::get_instance()->getMonitorGen8JsonEvent(controllerId, view, true, properties, &table,
                                                                      answer, access.server(), false);
        properties["systemId"] = access.serverId();
        properties["sasAddress"] = sas;
        auto typeId = properties.Find("typeId");
        if (typeId != properties.End() && typeId->element.is<json::Number>() &&
            static_cast<const json::Number&>(typeId->element).Value() <= 20000) {
            json::Object kept;
            for (const auto& m : properties)
                if (m.name != "argType" && m.name != "slotNumber") kept[m.name] = m.element;
            properties = kept;
        }
        const std::string controller = controllerUri("0", std::to_string(controllerId));
        entry["self"] = elementLink(controller + "/events/" + std::to_string(sequence), "EVENT");
        entry["properties"] = properties;
        json::Object uris;
        uris["controller"] = controller;
        entry["uris"] = uris;
        return true;
    }
};

namespace {
using namespace routes;
const Route<EventGen8HistoryPlugin> GEN8_EVENT_HISTORY_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/eventhistory", SESSION,
     PLUGIN_HANDLER(EventGen8HistoryPlugin, getEventHistory)},
    {DELETE, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/eventhistory", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(EventGen8HistoryPlugin, clearEventHistory)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/downloadevtlogs", SESSION,
     PLUGIN_HANDLER(EventGen8HistoryPlugin, downloadEventLogAstext)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/events/{event_id}", SESSION,
     PLUGIN_HANDLER(EventGen8HistoryPlugin, getEvent)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/event/operations/REPORT", SESSION,
     PLUGIN_HANDLER(EventGen8HistoryPlugin, getEventReportInfo)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/event/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(EventGen8HistoryPlugin, postEventReport), "DOWNLOAD"},
};
}  // namespace

class EventGen8HistoryPluginProxy : public PluginProxy<EventGen8HistoryPlugin> {
public:
    explicit EventGen8HistoryPluginProxy(const launcher::PluginManager* manager)
        : PluginProxy(manager, GEN8_EVENT_HISTORY_ROUTES)
    {
    }
};

static PluginRegistration<EventGen8HistoryPluginProxy> gen8EventHistoryRegistration;

}  // namespace plugins
