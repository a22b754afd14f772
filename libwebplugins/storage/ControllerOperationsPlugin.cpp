// The older controller's operations. Every handler opens the controller
// the same way (write access first for a POST, then the server id, the
// command table and the controller id) and then reads or writes the
// controller's records through the older command table. The patrol-read
// and consistency-check schedules travel in the basic or the extended
// layout of their records, whichever the controller's extended
// logical-drive flag names; reads and writes always take the same one.
// A write reads the whole record, changes the fields the request names
// and writes it back once every member has been checked.

#include "libwebplugins/storage/ControllerOperationsPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BodyReader.h"
#include "libwebplugins/CommandLists.h"
#include "libwebplugins/ControllerAccess.h"
#include "libwebplugins/ElementUri.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/RecordJson.h"
#include "libwebplugins/RecordLock.h"
#include "libwebplugins/ServerIds.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"

namespace plugins {

const char* const ControllerOperationsPlugin::CONTROLLER = "CONTROLLER";

namespace {

using namespace routes;
using namespace records;
typedef ControllerOperationsPlugin::Status Status;
typedef ControllerOperationsPlugin P;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status UNPROCESSABLE = static_cast<Status>(422);

// Drive states and media the background tasks look at.
const std::uint64_t PD_STATE_ONLINE = 0x18;
const std::uint64_t PD_STATE_HOT_SPARE = 0x02;
const std::uint64_t MEDIA_SSD = 1;
const std::uint16_t NO_DRIVE = 0xFFFF;
const std::uint64_t LD_OFFLINE = 0;
const std::uint64_t TRANSPORT_READY = 0x0E;

#define G7 "/1.0/servers/{server_id}/controllers/gen7/{controller_id}"

// The report writes pass at every access level, as every report route does.
const Route<P> CONTROLLER_OPERATIONS_ROUTES[] = {
    {GET, G7 "/operations/PATROL-READ", SESSION, PLUGIN_HANDLER(P, getControllerPatrolReadOperations)},
    {GET, G7 "/operations/CONSISTENCY-CHECK", SESSION, PLUGIN_HANDLER(P, getControllerConsistencyCheckOperations)},
    {GET, G7 "/operations/CONFIGURATION", SESSION, PLUGIN_HANDLER(P, getControllerConfigurationOperations)},
    {POST, G7 "/operations/CONFIGURATION", SESSION,
     PLUGIN_HANDLER(P, postControllerConfigurationOperations)},
    {GET, G7 "/operations/LINK-SPEED", SESSION, PLUGIN_HANDLER(P, getControllerLinkSpeedOperations)},
    {GET, G7 "/operations/PROGRESS", SESSION, PLUGIN_HANDLER(P, getControllerLevelProgress)},
    {POST, G7 "/operations/PATROL-READ", SESSION, PLUGIN_HANDLER(P, postControllerPatrolReadOperations)},
    {GET, G7 "/ttylog/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getTTYLOGReportInfo)},
    {POST, G7 "/ttylog/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postTTYLOGReport)},
    {DELETE, G7 "/ttylog", SESSION, PLUGIN_HANDLER(P, deleteTTYLOGReport)},
    {GET, G7 "/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getControllerReportInfo)},
    {POST, G7 "/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postControllerReport)},
    {POST, G7 "/operations/CONSISTENCY-CHECK", SESSION, PLUGIN_HANDLER(P, postControllerConsistencyCheckOperations)},
    {GET, G7 "/operations/SECURITY", SESSION, PLUGIN_HANDLER(P, getControllerSecurityOperations)},
    {POST, G7 "/operations/SECURITY", SESSION, PLUGIN_HANDLER(P, postControllerSecurityOperations)},
    {GET, G7 "/operations/TIDEWELL", SESSION, PLUGIN_HANDLER(P, getControllerTidewellCachingOperations)},
    {POST, G7 "/operations/TIDEWELL", SESSION, PLUGIN_HANDLER(P, postControllerTidewellCachingOperations)},
    {GET, G7 "/operations/PINNED-CACHE", SESSION, PLUGIN_HANDLER(P, getPinnedCacheInfo)},
    {POST, G7 "/operations/PINNED-CACHE", SESSION, PLUGIN_HANDLER(P, postPinnedCache)},
    {GET, G7 "/operations/PERSONALITY", SESSION, PLUGIN_HANDLER(P, getcontrollerPersonalityInfo)},
    {POST, G7 "/operations/PERSONALITY", SESSION, PLUGIN_HANDLER(P, postcontrollerPersonalityInfo)},
    {GET, G7 "/operations/BEHAVIOR", SESSION, PLUGIN_HANDLER(P, getcontrollerBehaviorParams)},
    {POST, G7 "/operations/BEHAVIOR", SESSION, PLUGIN_HANDLER(P, postcontrollerBehaviorParams)},
    {GET, G7 "/operations/PROFILE", SESSION, PLUGIN_HANDLER(P, getcontrollerProfileInfo)},
    {POST, G7 "/operations/PROFILE", SESSION, PLUGIN_HANDLER(P, postcontrollerProfileInfo)},
    {GET, G7 "/operations/LANE-SPEED", SESSION, PLUGIN_HANDLER(P, getcontrollerLaneSpeed)},
    {GET, G7 "/snapdump/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getSnapDumpReportInfo)},
    {POST, G7 "/snapdump/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postSnapDumpReport)},
    {GET, G7 "/dequeuelog/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getDEQUEUELOGReportInfo)},
    {POST, G7 "/dequeuelog/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postDEQUEUELOGReport)},
    {GET, G7 "/pllog/operations/REPORT", SESSION, PLUGIN_HANDLER(P, getPLLOGReportInfo)},
    {POST, G7 "/pllog/operations/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(P, postPLLOGReport)},
    {GET, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations", SESSION, PLUGIN_HANDLER(P, getSlotOperations)},
    {GET, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/MANAGE", SESSION,
     PLUGIN_HANDLER(P, getSlotManageInfo)},
    {POST, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/MANAGE", SESSION,
     PLUGIN_HANDLER(P, postSlotManageInfo)},
    {POST, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT", SESSION,
     PLUGIN_HANDLER(P, postImportCertEndPoint)},
    {GET, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT-CERT", SESSION,
     PLUGIN_HANDLER(P, getImportCert)},
    {POST, G7 "/slotgroups/{group_id}/slots/{slot_id}/operations/IMPORT-CERT", SESSION,
     PLUGIN_HANDLER(P, postImportCert)},
    {GET, G7 "/operations/refresh", SESSION, PLUGIN_HANDLER(P, getControllerRefresh)},
    {POST, G7 "/operations/refresh", SESSION, PLUGIN_HANDLER(P, postControllerRefresh)},
    {GET, G7 "/operations/FACTORY-REPURPOSE", SESSION, PLUGIN_HANDLER(P, getControllerFactoryRepurpose)},
    {POST, G7 "/operations/FACTORY-REPURPOSE", SESSION,
     PLUGIN_HANDLER(P, postControllerFactoryRepurpose)},
    {GET, G7 "/operations/DFC-POWER-CONTROL", SESSION, PLUGIN_HANDLER(P, getDfcDevPowerControl)},
    {POST, G7 "/operations/DFC-POWER-CONTROL", SESSION, PLUGIN_HANDLER(P, postDfcDevPowerControl)},
    {GET, G7 "/operations/DFC-POWER-CONTROL/info", SESSION, PLUGIN_HANDLER(P, getDfcDevPowerInfo)},
};

#undef G7

// ---------------------------------------------------------------------------
// The frame every handler takes.

using operations::openForWrite;
using operations::operationSteps;

// The frame of the routes that refuse a controller id that is no number as
// an invalid id, not as a controller that is not there.
bool openRefusingBadIdsAsInvalid(ControllerAccess& access, Status& refusal)
{
    OpenSteps steps = operationSteps();
    steps.emptyServer = true;
    if (access.open(steps)) return true;
    refusal = access.refusal() == http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND ? answers::invalidId(access.response())
                                                                                 : access.refusal();
    return false;
}

Status invalidParameter(ControllerAccess& access, Status http = BAD_REQUEST)
{
    return answers::invalidUriParameter(access.response(), http);
}

// ---------------------------------------------------------------------------
// Mode and interval words.

enum WordKind { MODE_WORD, INTERVAL_WORD };

struct ScheduleWord {
    const char* word;
    std::uint32_t number;
    WordKind kind;
};

const ScheduleWord SCHEDULE_WORDS[] = {
    {"AUTO", 0, MODE_WORD},          {"MANUAL", 1, MODE_WORD},           {"DISABLED", 2, MODE_WORD},
    {"SEQUENTIAL", 1, MODE_WORD},    {"CONCURRENT", 2, MODE_WORD},       {"HOURLY", 3600, INTERVAL_WORD},
    {"DAILY", 86400, INTERVAL_WORD}, {"WEEKLY", 604800, INTERVAL_WORD}, {"MONTHLY", 2592000, INTERVAL_WORD},
    {"CONTINUOUSLY", 0xFFFFFFFFu, INTERVAL_WORD},
};

// The number of a word of the kind, compared exactly. A mode word is not
// an interval nor the other way round: an interval's seconds cut to a
// mode byte would name another mode.
bool getQFIMappedNumber(const std::string& word, WordKind kind, std::uint32_t& number)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getQFIMappedNumber");
    for (const ScheduleWord& w : SCHEDULE_WORDS)
        if (word == w.word && w.kind == kind) {
            number = w.number;
            return true;
        }
    return false;
}

// The order in which the schedule descriptors have always listed
// "properties".
const std::initializer_list<const char*> PROPERTY_ORDER = {
    "type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"};

const char* const ALLOWED_INTERVALS[] = {"HOURLY", "DAILY", "WEEKLY", "MONTHLY", "CONTINUOUSLY"};

template <typename Words>
json::Array wordList(const Words& words)
{
    json::Array list;
    for (const char* w : words) list.Insert(json::String(w));
    return list;
}

// ---------------------------------------------------------------------------
// Schedule records.

// The target ids of the virtual drives a schedule leaves out. Only this
// controller's virtual-drive URIs are taken, each id once, and no more
// than the record has room for: a list the record could not hold, or a
// URI of another element, is refused rather than stored cut or wrapped.
bool getExcludedVdsTargetId(const ControllerAccess& access, const json::Array& uris, std::size_t room,
                            std::vector<std::uint8_t>& ids)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getExcludedVdsTargetId");
    ids.clear();
    for (std::size_t i = 0; i < uris.Size(); ++i) {
        const json::UnknownElement& element = uris[i];
        if (!element.is<json::String>()) return false;
        ElementRef ref;
        if (!parseElementUri(static_cast<const json::String&>(element).Value(), access.serverId(),
                             access.controllerId(), ELEMENT_VIRTUAL_DRIVE, ref) ||
            ref.id > 0xFF)
            return false;
        utils::formatted_log_t(DEBUG, "nLdid:%1%") % ref.id;
        if (std::find(ids.begin(), ids.end(), std::uint8_t(ref.id)) == ids.end()) ids.push_back(std::uint8_t(ref.id));
        if (ids.size() > room) return false;
    }
    return true;
}

// A client's "startTime" as the controller counts its schedule: local
// wall-clock seconds since 2000-01-01 00:00:00, whether or not the text
// ends in "Z". False when the text names no local time, the parser's
// refusal of a text that is no date and time included: that is the
// client's bad member, answered like any other, not a request that fails
// without a word.
bool scheduleSeconds(const std::string& text, std::uint32_t& seconds)
{
    struct tm when = {};
    try {
        utils::DateTime::fromIsoString(text, when);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "CtrlOpersPl:startTime not a date and time:%1%") % e.what();
        return false;
    }
    const time_t first = mktime(&when);
    if (first == time_t(-1)) return false;
    long t = long(first);
    struct tm local = utils::DateTime::getDstAdjustedLocalTime(&t);
    long y2k = 0;
    utils::DateTime::getY2kTime(&y2k);
    long wall = long(mktime(&local));
    if (local.tm_isdst > 0) wall += utils::DateTime::getdstInSec();
    // The record counts 32 bits of seconds from 2000: a time outside them
    // would be stored as another one.
    if (wall < y2k || std::uint64_t(wall - y2k) > 0xFFFFFFFFu) return false;
    seconds = std::uint32_t(wall - y2k);
    return true;
}

// Patrol read and consistency check each keep their schedule in a record
// of two layouts, the basic and the extended one; the controller's
// extended logical-drive flag names the one it takes, for reads and
// writes alike. A layout is a row: its fields, how it lists the drives a
// schedule leaves out, and the command-table slots that carry it.
typedef int (*ScheduleRead)(std::uint32_t, void*, const char*, const char*);
typedef int (*ScheduleWrite)(std::uint32_t, const void*, const char*, const char*);

struct ScheduleLayout {
    Field mode, maxConcurrency, excludedCount, nextStart, interval;
    const Field* options;      // patrol read's option byte; a consistency check has none
    const Table* excludedIds;  // the basic layouts list the target ids,
    const Field* excludedId;   // one in each entry;
    const Field* excludedMap;  // the extended ones set bit t mod 8 of byte t / 8
    ScheduleRead _COMMAND_HELPER_INFO::*read;
    ScheduleWrite _COMMAND_HELPER_INFO::*write;
    const char* readName;  // the read, as the log names it

    // The count byte bounds either list.
    std::size_t excludedRoom() const
    {
        const std::size_t countable = (std::size_t(1) << (8 * excludedCount.width)) - 1;
        return excludedIds != nullptr ? std::min<std::size_t>(excludedIds->count, countable) : countable;
    }
};

constexpr std::uint32_t LARGEST_SCHEDULE =
    std::max({qx_pr_props::SIZE, qx_pr_props_ext::SIZE, qx_cc_schedule::SIZE, qx_cc_schedule_ext::SIZE});

class ScheduleRecord;

// A member of a schedule request, taken into the record; false for a
// value the record cannot hold or a word it does not know.
typedef bool (*TakeMember)(const ControllerAccess&, const json::Object& parameters, const char* name,
                           ScheduleRecord& record);
struct ScheduleMember {
    const char* name;
    TakeMember take;
};

// One kind of scheduled operation: its name, its two layouts, the record
// of its running task, the modes its descriptor offers and the members a
// schedule request may carry, in the order they are checked.
struct ScheduleKind {
    const char* type;
    ScheduleLayout basic, extended;
    ScheduleRead _COMMAND_HELPER_INFO::*readStatus;
    Field state;             // of the status record
    const char* statusName;  // its read, as the log names it
    std::vector<const char*> allowedModes;
    std::vector<ScheduleMember> members;
};

// A schedule record as read from the controller, in its layout.
class ScheduleRecord {
public:
    explicit ScheduleRecord(const ScheduleKind& kind) : m_kind(kind), m_layout(&kind.basic) {}

    int read(ControllerAccess& access, bool extendedLayout)
    {
        m_layout = extendedLayout ? &m_kind.extended : &m_kind.basic;
        return (access.table().*m_layout->read)(access.controllerId(), m_bytes, access.server(), access.session());
    }
    int write(ControllerAccess& access) const
    {
        return (access.table().*m_layout->write)(access.controllerId(), m_bytes, access.server(), access.session());
    }
    const ScheduleLayout& layout() const { return *m_layout; }

    std::uint64_t operator[](Field ScheduleLayout::*field) const { return get(m_bytes, m_layout->*field); }
    void set(Field ScheduleLayout::*field, std::uint64_t value) { put(m_bytes, m_layout->*field, value); }
    std::uint8_t option() const
    {
        return m_layout->options != nullptr ? std::uint8_t(get(m_bytes, *m_layout->options)) : 0;
    }
    void setOption(std::uint64_t value) { put(m_bytes, *m_layout->options, value); }

    void setExcluded(const std::vector<std::uint8_t>& ids)
    {
        const ScheduleLayout& l = *m_layout;
        put(m_bytes, l.excludedCount, ids.size());
        if (l.excludedIds != nullptr) {
            for (std::size_t i = 0; i < ids.size(); ++i)
                put(m_bytes, l.excludedIds->at(std::uint32_t(i), *l.excludedId), ids[i]);
        } else {
            std::memset(m_bytes + l.excludedMap->offset, 0, l.excludedMap->width);
            for (std::uint8_t t : ids) m_bytes[l.excludedMap->offset + t / 8] |= std::uint8_t(1u << (t % 8));
        }
    }

    // Every member of the kind the request names, in the kind's order;
    // false at the first one the record cannot take.
    bool takeMembers(const ControllerAccess& access, const json::Object& parameters)
    {
        for (const ScheduleMember& m : m_kind.members)
            if (parameters.Has(m.name) && !m.take(access, parameters, m.name, *this)) return false;
        return true;
    }

    // A log line's text, naming the read of this layout.
    std::string readLog(const char* prefix, const char* suffix) const
    {
        return std::string(prefix) + m_layout->readName + suffix;
    }

private:
    const ScheduleKind& m_kind;
    const ScheduleLayout* m_layout;
    unsigned char m_bytes[LARGEST_SCHEDULE] = {};
};

bool takeInterval(const ControllerAccess&, const json::Object& parameters, const char* name, ScheduleRecord& record)
{
    std::string interval;
    if (body::read(parameters, name, interval) != body::READ) interval.clear();
    std::uint32_t seconds = 0;
    if (!getQFIMappedNumber(interval, INTERVAL_WORD, seconds)) return false;
    record.set(&ScheduleLayout::interval, seconds);
    return true;
}

bool takeStartTime(const ControllerAccess&, const json::Object& parameters, const char* name, ScheduleRecord& record)
{
    std::string start;
    if (body::read(parameters, name, start) != body::READ) start.clear();
    std::uint32_t seconds = 0;
    if (!scheduleSeconds(start, seconds)) return false;
    record.set(&ScheduleLayout::nextStart, seconds);
    return true;
}

bool takeExcluded(const ControllerAccess& access, const json::Object& parameters, const char* name,
                  ScheduleRecord& record)
{
    json::Array uris;
    if (body::read(parameters, name, uris) != body::READ) uris = json::Array();
    std::vector<std::uint8_t> ids;
    if (!getExcludedVdsTargetId(access, uris, record.layout().excludedRoom(), ids)) return false;
    record.setExcluded(ids);
    return true;
}

bool takePatrolReadConcurrency(const ControllerAccess&, const json::Object& parameters, const char* name,
                               ScheduleRecord& record)
{
    double concurrency = 0;
    if (body::read(parameters, name, concurrency) != body::READ) concurrency = 0;
    concurrency = std::trunc(concurrency);
    // The record holds 8 bits: a larger number is refused, not cut.
    if (!(concurrency > 0 && concurrency <= 255)) return false;
    record.set(&ScheduleLayout::maxConcurrency, std::uint64_t(concurrency));
    return true;
}

bool takeIncludeSsd(const ControllerAccess&, const json::Object& parameters, const char* name, ScheduleRecord& record)
{
    bool include = false;
    if (body::read(parameters, name, include) != body::READ) include = false;
    record.setOption(include ? 1 : 0);
    return true;
}

const ScheduleKind PATROL_READ = {
    "PATROL-READ",
    {qx_pr_props::mode, qx_pr_props::maxConcurrency, qx_pr_props::excludedCount, qx_pr_props::nextStart,
     qx_pr_props::interval, &qx_pr_props::options, &qx_pr_props::excluded, &qx_pr_props::excludedId, nullptr,
     &_COMMAND_HELPER_INFO::getPatrolReadProperties, &_COMMAND_HELPER_INFO::setPatrolReadProperties, "getPRProp"},
    {qx_pr_props_ext::mode, qx_pr_props_ext::maxConcurrency, qx_pr_props_ext::excludedCount, qx_pr_props_ext::nextStart,
     qx_pr_props_ext::interval, &qx_pr_props_ext::options, nullptr, nullptr, &qx_pr_props_ext::excludedMap,
     &_COMMAND_HELPER_INFO::getPatrolReadPropertiesEXT, &_COMMAND_HELPER_INFO::setPatrolReadPropertiesEXT,
     "getPRPropEXT"},
    &_COMMAND_HELPER_INFO::getControllerPatrolReadStatusInfo,
    qx_pr_status::state,
    "getCtrlPRStatusInfo",
    {"DISABLED", "AUTO", "MANUAL"},
    {{"maxConcurrency", takePatrolReadConcurrency},
     {"isIncludeSSD", takeIncludeSsd},
     {"interval", takeInterval},
     {"startTime", takeStartTime},
     {"excludeVirtualDrives", takeExcluded}},
};

// A consistency check's concurrency travels with its mode and is taken
// there, before these.
const ScheduleKind CONSISTENCY_CHECK = {
    "CONSISTENCY-CHECK",
    {qx_cc_schedule::mode, qx_cc_schedule::maxConcurrency, qx_cc_schedule::excludedCount, qx_cc_schedule::nextStart,
     qx_cc_schedule::interval, nullptr, &qx_cc_schedule::excluded, &qx_cc_schedule::excludedId, nullptr,
     &_COMMAND_HELPER_INFO::getCCScheduleProperties, &_COMMAND_HELPER_INFO::setCCScheduleProperties,
     "getCCScheduleProp"},
    {qx_cc_schedule_ext::mode, qx_cc_schedule_ext::maxConcurrency, qx_cc_schedule_ext::excludedCount,
     qx_cc_schedule_ext::nextStart, qx_cc_schedule_ext::interval, nullptr, nullptr, nullptr,
     &qx_cc_schedule_ext::excludedMap, &_COMMAND_HELPER_INFO::getCCSchedulePropertiesEXT,
     &_COMMAND_HELPER_INFO::setCCSchedulePropertiesEXT, "getCCSchedulePropEXT"},
    &_COMMAND_HELPER_INFO::getCCScheduleStatus,
    qx_cc_status::state,
    "getCCScheduleStatus",
    {"DISABLED", "AUTO"},
    {{"interval", takeInterval}, {"excludeVirtualDrives", takeExcluded}, {"startTime", takeStartTime}},
};

constexpr std::uint32_t LARGEST_TASK_STATUS = std::max(qx_pr_status::SIZE, qx_cc_status::SIZE);

// The state of the kind's task as its status record gives it. A failed
// read is logged with the handler's prefix and answered.
bool readTaskState(ControllerAccess& access, const ScheduleKind& kind, const char* logPrefix, std::uint8_t& state,
                   Status& failure)
{
    unsigned char record[LARGEST_TASK_STATUS] = {};
    const int status =
        (access.table().*kind.readStatus)(access.controllerId(), record, access.server(), access.session());
    const std::string log = std::string(logPrefix) + kind.statusName + ":nRetVal:  %1% ";
    utils::formatted_log_t(DEBUG, log.c_str()) % status;
    if (status != 0) {
        failure = access.commandFailed(status, log.c_str());
        return false;
    }
    state = std::uint8_t(get(record, kind.state));
    return true;
}

// The mode word of a schedule request, in capitals; empty when it is no
// text.
std::string scheduleMode(const json::Object& parameters)
{
    std::string mode;
    if (body::read(parameters, "mode", mode) != body::READ) mode.clear();
    utils::StringHelper::to_upper(mode);
    return mode;
}

// ---------------------------------------------------------------------------
// Shared reads.

// The controller record, which most handlers read first to learn what the
// controller supports.
int readController(ControllerAccess& access, _QX_CTRL_INFO& info)
{
    return access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
}

bool extendedLds(const _QX_CTRL_INFO& info) { return get(&info, qx_ctrl_info::supportMaxExtLDs) != 0; }

// Whether a drive counts towards the drives a background task can use.
// Solid-state drives count for patrol read only where the controller lets
// it scan them.
bool usableDrive(const _QX_PD_INFO& pd, const _QX_CTRL_INFO& info, std::uint8_t prOption, bool everyMedium)
{
    const std::uint64_t state = get(&pd, qx_pd_info::fwState);
    if (state != PD_STATE_ONLINE && state != PD_STATE_HOT_SPARE) return false;
    if (get(&pd, qx_pd_info::ddfForeign) != 0 || get(&pd, qx_pd_info::isEPD) != 0) return false;
    if (everyMedium || get(&pd, qx_pd_info::mediaType) != MEDIA_SSD) return true;
    return get(&info, qx_ctrl_info::supportSsdPatrolRead) != 0 && get(&info, qx_ctrl_info::ssdPatrolRead) != 0 &&
           prOption == 1;
}

unsigned getNoOfOnlinePds(ControllerAccess& access, bool everyMedium)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getNoOfOnlinePds");
    try {
        _QX_CTRL_INFO info = {};
        if (readController(access, info) != 0) return 0;
        ScheduleRecord props(PATROL_READ);
        const int status = props.read(access, extendedLds(info));
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getNoOfOnlinePds:getPRProp:nRetVal:%1%") % status;
        if (status != 0) return 0;
        DriveList drives(access.table());
        if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return 0;
        unsigned count = 0;
        bool failed = false;
        drives.forEach([&](std::uint16_t deviceId, unsigned) {
            if (failed) return;
            _QX_PD_INFO pd = {};
            if (access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(),
                                                     access.session()) != 0) {
                failed = true;
                return;
            }
            if (usableDrive(pd, info, props.option(), everyMedium)) ++count;
        });
        return count;
    } catch (const utils::PluginException&) {
        return 0;
    } catch (const utils::InputException&) {
        return 0;
    }
}

using operations::getControllerTypeStr;

bool isSWRController(ControllerAccess& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isSWRController");
    return isSoftwareRaidController(access.plugin(), access.controllerId(), access.serverId(), access.session());
}

// The controller clock as the descriptors show it, or "".
std::string controllerClock(ControllerAccess& access)
{
    unsigned char clock[qx_time_stamp::SIZE] = {};
    if (access.table().getCurrentControllerTime(access.controllerId(), clock, access.server(), access.session()) != 0)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02dZ", int(get(clock, qx_time_stamp::year)),
                  int(get(clock, qx_time_stamp::month)), int(get(clock, qx_time_stamp::day)),
                  int(get(clock, qx_time_stamp::hour)), int(get(clock, qx_time_stamp::minute)),
                  int(get(clock, qx_time_stamp::second)));
    return text;
}

std::string virtualDriveUri(const std::string& controllerUri, unsigned targetId)
{
    return controllerUri + "/virtualDrives/" + std::to_string(targetId);
}

using operations::ldCount;
using operations::ldTargetId;
using operations::readLdInfo;
using operations::readLdList;

// ---------------------------------------------------------------------------
// Consistency check.

unsigned getCCAllowedLogicalDriveCount(ControllerAccess& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getCCAllowedLogicalDriveCount");
    _QX_LD_LIST list;
    if (readLdList(access, list) != 0) return 0;
    unsigned count = 0;
    for (std::uint32_t i = 0; i < ldCount(list); ++i) {
        _QX_LD_INFO info;
        if (readLdInfo(access, ldTargetId(list, i), info) != 0) return 0;
        if (get(&info, qx_ld_info::mayStartCc) != 0) ++count;
    }
    return count;
}

void getCCAllowedVdsList(ControllerAccess& access, const _QX_LD_LIST& list, json::Array& uris,
                         const std::string& controllerUri)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getCCAllowedVdsList");
    for (std::uint32_t i = 0; i < ldCount(list); ++i) {
        _QX_LD_INFO info;
        readLdInfo(access, ldTargetId(list, i), info);
        if (get(&info, qx_ld_info::mayStartCc) != 0)
            uris.Insert(json::String(virtualDriveUri(controllerUri, ldTargetId(list, i))));
    }
}

const char* ccStateWord(std::uint8_t state)
{
    switch (state) {
    case 0: return "NOT-RUNNING";
    case 1: return "PAUSED";
    case 2: return "ONGOING";
    case 255: return "ABORTED";
    default: return "NONE";
    }
}

}  // namespace

ControllerOperationsPlugin::ControllerOperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerOperationsPlugin");
}

ControllerOperationsPlugin::~ControllerOperationsPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerOperationsPlugin");
}

ControllerOperationsPluginProxy::ControllerOperationsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CONTROLLER_OPERATIONS_ROUTES)
{
}

Status ControllerOperationsPlugin::getControllerConsistencyCheckOperations(const RestParams& params,
                                                                           const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl:getCtrlCCOper:getCtrlInfo:nRetVal: %1% ");
        ScheduleRecord schedule(CONSISTENCY_CHECK);
        status = schedule.read(access, extendedLds(info));
        if (status != 0)
            return access.commandFailed(status,
                                        schedule.readLog("CtrlOpersPl:getCtrlCCOper:", ":nRetVal:  %1% ").c_str());
        const std::uint8_t concurrency = std::uint8_t(schedule[&ScheduleLayout::maxConcurrency]);

        const std::string controllerUri = uris::controller(access.serverId(), access.controllerText());
        OperationDescriptor cc(access.requestUri(), controllerUri, CONTROLLER, CONSISTENCY_CHECK.type);

        std::uint8_t state = 0;
        Status failure = OK;
        if (!readTaskState(access, CONSISTENCY_CHECK, "CtrlOpersPl:getCtrlCCOper:", state, failure)) return failure;
        const unsigned online = getNoOfOnlinePds(access, true);
        cc.state = online != 0 && full ? ccStateWord(state) : "NONE";
        const bool allowed =
            online != 0 && full && getCCAllowedLogicalDriveCount(access) != 0 && !isSWRController(access);

        json::Object parameters;
        parameters["allowedMode"] = wordList(CONSISTENCY_CHECK.allowedModes);
        parameters["maxConcurrency"] = concurrency;
        parameters["allowedInterval"] = wordList(ALLOWED_INTERVALS);
        parameters["currentFWDateTime"] = controllerClock(access);
        _QX_LD_LIST list;
        status = readLdList(access, list);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl:getCtrlCCOper:getLDList:nRetVal:  %1% ");
        json::Array drives;
        getCCAllowedVdsList(access, list, drives, controllerUri);
        if (drives.Size() != 0) parameters["virtualDrives"] = drives;

        cc.actions = {{"SCHEDULE", allowed}};
        json::Object value = cc.value(PROPERTY_ORDER);
        if (allowed) value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerConsistencyCheckOperations(const RestParams& params,
                                                                            const json::Object& request,
                                                                            json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openForWrite(access, refusal)) return refusal;
        if (getCCAllowedLogicalDriveCount(access) == 0) return invalidParameter(access, UNPROCESSABLE);
        if (!request.Has("action")) return invalidParameter(access);
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (action != "SCHEDULE") return invalidParameter(access);

        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl::postCtrlCCOper:getCtrlInfo:nRetVal:  %1% ");
        // The record goes back whole: read afresh and held until written.
        std::lock_guard<std::mutex> held(recordLock(Generation::OLDER, access.serverId(), access.controllerId(),
                                                    opcodes::GET_CC_SCHEDULE_PROPS));
        ScheduleRecord schedule(CONSISTENCY_CHECK);
        {
            const utils::FreshReads fresh;
            status = schedule.read(access, extendedLds(info));
        }
        if (status != 0)
            return access.commandFailed(status,
                                        schedule.readLog("CtrlOpersPl::postCtrlCCOper:", ":nRetVal:  %1% ").c_str());
        const json::Object parameters = static_cast<const json::Object&>(request["parameters"]);
        if (!parameters.Has("mode")) return invalidParameter(access);
        const std::string mode = scheduleMode(parameters);

        if (mode == "DISABLED") {
            schedule.set(&ScheduleLayout::mode, 0);
        } else {
            std::uint32_t m = 0;
            if (!getQFIMappedNumber(mode, MODE_WORD, m)) return invalidParameter(access);
            const bool hasConcurrency = parameters.Has("maxConcurrency");
            double concurrency = 0;
            if (hasConcurrency && body::read(parameters, "maxConcurrency", concurrency) != body::READ) concurrency = 0;
            concurrency = std::trunc(concurrency);
            // The mode byte holds the concurrency: a value it cannot hold
            // is refused rather than cut to another.
            if (hasConcurrency && !(concurrency >= 0 && concurrency <= 255)) return invalidParameter(access);
            if (hasConcurrency && concurrency != 0) {
                schedule.set(&ScheduleLayout::mode, std::uint64_t(concurrency));
                schedule.set(&ScheduleLayout::maxConcurrency, get(&info, qx_ctrl_info::maxLdsPerArray));
            } else if (hasConcurrency && m != 0) {
                return invalidParameter(access);
            }
            // Without a concurrency the mode byte stays as read, and a zero
            // byte is the scheduled check turned off: a schedule that is off
            // is not turned on without one, and answering success then would
            // tell the client that a check runs which never does.
            if (schedule[&ScheduleLayout::mode] == 0) return invalidParameter(access);
            // The members the request names are taken whatever the mode word,
            // rather than dropped behind a success.
            if (!schedule.takeMembers(access, parameters)) return invalidParameter(access);
        }
        status = schedule.write(access);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl::postCtrlCCOper:nRetVal:  %1% ");
        return answers::success(response);
    });
}

Status ControllerOperationsPlugin::getControllerLevelProgress(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        return answers::success(response);
    });
}

namespace {

// ---------------------------------------------------------------------------
// Patrol read.

// Whether patrol read can cover a logical drive: some member drive of one
// of its spans is one patrol read may scan.
bool isPRAllowedOnVirtualDrive(ControllerAccess& access, std::uint8_t targetId)
{
    _QX_CTRL_INFO info = {};
    if (readController(access, info) != 0) return false;
    ScheduleRecord props(PATROL_READ);
    if (props.read(access, extendedLds(info)) != 0) return false;
    ConfigurationBuffer config(access.table());
    if (config.readCurrent(access.controllerId(), access.server(), access.session()) != 0) return false;
    const ConfigDataView view = config.view();
    const unsigned char* ld = nullptr;
    for (std::size_t l = 0; l < view.ldCount() && ld == nullptr; ++l)
        if (get(view.ld(l), qx_ld_config::targetId) == targetId) ld = view.ld(l);
    if (ld == nullptr || get(ld, qx_ld_config::state) == LD_OFFLINE) return false;
    const ArrayLayout& layout = view.arrayLayout();
    const std::uint64_t depth = std::min<std::uint64_t>(get(ld, qx_ld_config::spanDepth), qx_ld_config::spans.count);
    for (std::uint32_t s = 0; s < depth; ++s) {
        const unsigned char* array = view.arrayWithRef(get(ld, qx_ld_config::spans.at(s, qx_ld_config::span::arrayRef)));
        if (array == nullptr) continue;
        const std::uint64_t drives = std::min<std::uint64_t>(get(array, layout.driveCount), layout.drives.count);
        for (std::uint32_t d = 0; d < drives; ++d) {
            const std::uint64_t id = get(array, layout.drives.at(d, layout.driveDeviceId));
            if (id == NO_DRIVE) continue;
            _QX_PD_INFO pd = {};
            access.table().getPhysicalDeviceInfo(access.controllerId(), std::uint16_t(id), &pd, access.server(),
                                                 access.session());
            if (usableDrive(pd, info, props.option(), false)) return true;
        }
    }
    return false;
}

// The URIs of the virtual drives patrol read can cover; the status of the
// last drive read.
int getAllowedVdsList(ControllerAccess& access, const _QX_LD_LIST& list, json::Array& uris,
                      const std::string& controllerUri)
{
    int last = 0;
    for (std::uint32_t i = 0; i < ldCount(list); ++i) {
        const std::uint8_t t = ldTargetId(list, i);
        _QX_LD_INFO info;
        last = readLdInfo(access, t, info);
        if (last != 0) continue;
        if (get(&info, qx_ld_config::accessPolicy) == TRANSPORT_READY) continue;
        if (isPRAllowedOnVirtualDrive(access, t) && get(&info, qx_ld_config::isEPD) == 0)
            uris.Insert(json::String(virtualDriveUri(controllerUri, t)));
    }
    return last;
}

bool isPatrolReadAvailable(ControllerAccess& access)
{
    DriveList drives(access.table());
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return false;
    bool found = false, failed = false;
    drives.forEach([&](std::uint16_t deviceId, unsigned) {
        if (found || failed) return;
        _QX_PD_INFO pd = {};
        if (access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(),
                                                 access.session()) != 0)
            failed = true;
        else if (get(&pd, qx_pd_info::progressPatrolActive) != 0)
            found = true;
    });
    return found;
}

struct PatrolReadFlags {
    const char* state = "NONE";
    bool startCandidate = false, stop = false, pause = false, resume = false;
};

PatrolReadFlags patrolReadFlags(ControllerAccess& access, bool allowedNow, std::uint8_t s)
{
    PatrolReadFlags f;
    if (!allowedNow) return f;
    if (s == 0 || s == 1) {
        f.state = "NOT-RUNNING";
        f.startCandidate = true;
    } else if (s == 255) {
        f.state = "ABORTED";
        f.startCandidate = true;
    } else if (s == 2) {
        f.state = "ONGOING";
        f.stop = true;
        f.pause = !isSWRController(access);
    } else if (s == 3 || s == 4) {
        f.state = "PAUSED";
        f.stop = true;
        f.resume = true;
    }
    return f;
}

const std::uint8_t PR_DISABLED = 2;

}  // namespace

Status ControllerOperationsPlugin::getControllerPatrolReadOperations(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl:getCtrlPROper:getCtrlInfo:nRetVal:%1% ");
        const unsigned online = getNoOfOnlinePds(access, false);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlPROper:nNumberOfOnlinePDs:%1%") % online;
        std::string kind;
        if (getControllerTypeStr(access, kind) && online == 0 && kind != "QX")
            return invalidParameter(access, UNPROCESSABLE);

        ScheduleRecord props(PATROL_READ);
        status = props.read(access, extendedLds(info));
        const std::string readLog = props.readLog("CtrlOpersPl:getCtrlPROper:", ":nRetVal:%1%");
        utils::formatted_log_t(DEBUG, readLog.c_str()) % status;
        if (status != 0) return access.commandFailed(status, readLog.c_str());
        const std::string controllerUri = uris::controller(access.serverId(), access.controllerText());
        OperationDescriptor pr(access.requestUri(), controllerUri, CONTROLLER, PATROL_READ.type);

        std::uint8_t state = 0;
        Status failure = OK;
        if (!readTaskState(access, PATROL_READ, "CtrlOpersPl:getCtrlPROper:", state, failure)) return failure;
        const bool allowedNow = full && online > 0 && props[&ScheduleLayout::mode] != PR_DISABLED;
        PatrolReadFlags flags = patrolReadFlags(access, allowedNow, state);
        bool schedule = online > 0;
        pr.state = flags.state;
        pr.progressAvailable = isPatrolReadAvailable(access);

        json::Object parameters;
        parameters["allowedMode"] = wordList(PATROL_READ.allowedModes);
        parameters["maxConcurrency"] = unsigned(get(&info, qx_ctrl_info::maxConfigurablePds));
        _QX_LD_LIST list;
        status = readLdList(access, list);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl:getCtrlPROper:getLDList:nRetVal:  %1% ");
        json::Array drives;
        getAllowedVdsList(access, list, drives, controllerUri);
        parameters["allowedInterval"] = wordList(ALLOWED_INTERVALS);
        parameters["supportSSDPatrolRead"] = get(&info, qx_ctrl_info::supportSsdPatrolRead) != 0;
        parameters["currentFWDateTime"] = controllerClock(access);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlPROper:allowedVdsListSize:%1%") % drives.Size();
        if (drives.Size() != 0) {
            parameters["virtualDrives"] = drives;
        } else {
            schedule = false;
            flags.startCandidate = online > 0;
        }

        bool start = false;
        std::uint32_t offline = 0;
        bool reconstructing = false;
        for (std::uint32_t i = 0; i < ldCount(list) && !reconstructing; ++i) {
            _QX_LD_INFO ld;
            status = readLdInfo(access, ldTargetId(list, i), ld);
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:getCtrlPROper:getLDInfo:nRetVal:  %1% ");
            if (get(&ld, qx_ld_config::state) == LD_OFFLINE) ++offline;
            if (get(&ld, qx_ld_info::progressRecon) != 0) reconstructing = true;
        }
        if (!reconstructing && offline != ldCount(list))
            start = get(&info, qx_ctrl_info::cacheIsPinned) == 0 && flags.startCandidate;
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlPROper:isStartAllowed:%1%") % start;

        pr.actions = {{"START", start},
                      {"STOP", flags.stop},
                      {"PAUSE", flags.pause},
                      {"RESUME", flags.resume},
                      {"SCHEDULE", schedule}};
        json::Object value = pr.value(PROPERTY_ORDER);
        if ((start || flags.stop || flags.pause || flags.resume || schedule) && drives.Size() != 0)
            value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerPatrolReadOperations(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openForWrite(access, refusal)) return refusal;
        if (getNoOfOnlinePds(access, false) == 0) return invalidParameter(access, UNPROCESSABLE);
        if (!request.Has("action")) return invalidParameter(access);
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        typedef int (*Run)(uint32_t, const char*, const char*);
        const struct {
            const char* action;
            Run _COMMAND_HELPER_INFO::*slot;
        } immediate[] = {
            {"START", &_COMMAND_HELPER_INFO::startPatrolReadOperation},
            {"STOP", &_COMMAND_HELPER_INFO::stopPatrolReadOperation},
            {"PAUSE", &_COMMAND_HELPER_INFO::suspendPatrolReadOperation},
            {"RESUME", &_COMMAND_HELPER_INFO::resumePatrolReadOperation},
        };
        for (const auto& i : immediate) {
            if (action != i.action) continue;
            const int status = (access.table().*i.slot)(access.controllerId(), access.server(), access.session());
            if (status != 0) return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:nRetVal:  %1% ");
            return answers::success(response);
        }
        if (action != "SCHEDULE") return invalidParameter(access);

        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(
                status, "CtrlOperPl::postCtrlPROper:PR start/stop/suspend/resume/getCtrlInfo:nRetVal:  %1% ");
        // The record goes back whole: read afresh and held until written.
        std::lock_guard<std::mutex> held(recordLock(Generation::OLDER, access.serverId(), access.controllerId(),
                                                    opcodes::GET_PATROL_READ_PROPS));
        ScheduleRecord props(PATROL_READ);
        {
            const utils::FreshReads fresh;
            status = props.read(access, extendedLds(info));
        }
        if (status != 0) return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:getPRProp/EXT:nRetVal:%1% ");
        const json::Object parameters = static_cast<const json::Object&>(request["parameters"]);

        if (!parameters.Has("mode")) return invalidParameter(access);
        std::uint32_t m = 0;
        if (!getQFIMappedNumber(scheduleMode(parameters), MODE_WORD, m)) return invalidParameter(access);
        props.set(&ScheduleLayout::mode, m & 0xFF);
        if (!props.takeMembers(access, parameters)) return invalidParameter(access);
        bool startImmediately = false;
        if (parameters.Has("startImmediately") &&
            body::read(parameters, "startImmediately", startImmediately) != body::READ)
            startImmediately = false;

        status = props.write(access);
        if (status != 0) return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:nRetVal:  %1% ");
        if (startImmediately) {
            status = access.table().startPatrolReadOperation(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:startPROper:nRetValue:  %1% ");
        }
        return answers::success(response);
    });
}

namespace {

// ---------------------------------------------------------------------------
// Configuration.

const std::uint64_t HIDDEN_ACCESS_POLICY = 15;
const std::uint64_t PD_UNCONFIGURED_GOOD = 0;
const unsigned DEFAULT_CONFIGURABLE_PDS = 16;
const std::uint64_t NO_ARRAY = 255;
// SCSI peripheral device types of drives a configuration may take.
const unsigned DIRECT_ACCESS_DEVICE = 0;
const unsigned ZONED_BLOCK_DEVICE = 20;

struct DriveCounts {
    unsigned jbod = 0, unconfiguredGood = 0, configured = 0;
};

std::string textMember(const json::Object& o, const char* name)
{
    std::string value;
    body::read(o, name, value);
    return value;
}

bool flagMember(const json::Object& o, const char* name)
{
    bool value = false;
    body::read(o, name, value);
    return value;
}

// Sorts the drives of the physical-drive list by what a new configuration
// may do with them.
void filterOutConfiguredDrives(const json::Object& answer, json::Array& unconfigured, DriveCounts& counts)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutConfiguredDrives");
    json::Array drives;
    if (body::read(answer, "values", drives) != body::READ) return;
    for (const json::UnknownElement& element : drives) {
        if (!element.is<json::Object>()) continue;
        const json::Object& drive = element;
        json::Object properties;
        body::read(drive, "properties", properties);
        if (!flagMember(properties, "isUsable")) continue;
        const std::string state = textMember(properties, "state");
        const std::string exposedAs = textMember(properties, "exposedAs");
        if (state == "UNCONFIGURED-GOOD" && !flagMember(properties, "isForeign")) {
            unconfigured.Insert(drive);
            ++counts.unconfiguredGood;
        } else if (state == "JBOD" || (state == "ONLINE" && exposedAs == "JBOD")) {
            ++counts.jbod;
        } else if ((state == "DEDICATED-HOT-SPARE" || state == "GLOBAL-HOT-SPARE" || state == "ONLINE" ||
                    state == "OFFLINE" || state == "FAILED") &&
                   exposedAs != "EPD") {
            ++counts.configured;
        }
    }
}

bool freeForConfiguration(const _QX_PD_INFO& pd)
{
    return get(&pd, qx_pd_info::fwState) == PD_UNCONFIGURED_GOOD && get(&pd, qx_pd_info::notSupported) == 0 &&
           get(&pd, qx_pd_info::ddfForeign) == 0 && get(&pd, qx_pd_info::progressClearing) == 0 &&
           get(&pd, qx_pd_info::progressCopyback) == 0;
}

std::vector<std::uint32_t> getConfigurablePDList(ControllerAccess& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurablePDList");
    std::vector<std::uint32_t> ids;
    DriveList drives(access.table());
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return ids;
    drives.forEach([&](std::uint16_t deviceId, unsigned type) {
        if (type != DIRECT_ACCESS_DEVICE && type != ZONED_BLOCK_DEVICE) return;
        _QX_PD_INFO pd = {};
        if (access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(),
                                                 access.session()) != 0)
            return;
        if (freeForConfiguration(pd)) ids.push_back(std::uint32_t(get(&pd, qx_pd_info::deviceId)));
    });
    return ids;
}

unsigned getSSDDriveCount(ControllerAccess& access)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSSDDriveCount");
    DriveList drives(access.table());
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return 0;
    unsigned count = 0;
    drives.forEach([&](std::uint16_t deviceId, unsigned) {
        _QX_PD_INFO pd = {};
        access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(), access.session());
        if (get(&pd, qx_pd_info::ddfForeign) == 0 && get(&pd, qx_pd_info::notSupported) == 0 &&
            get(&pd, qx_pd_info::fwState) == PD_UNCONFIGURED_GOOD && get(&pd, qx_pd_info::mediaType) == MEDIA_SSD)
            ++count;
    });
    return count;
}

// The SSD-cache logical drives of slot 138, given back with slot 140 once,
// whether or not the read succeeded.
struct SsdCacheList {
    _COMMAND_HELPER_INFO& table;
    _QX_LD_TARGETID_LIST* list = nullptr;
    int status = 0;

    SsdCacheList(ControllerAccess& access) : table(access.table())
    {
        status = table.getSSCDLDs(access.controllerId(), &list, access.server(), access.session());
    }
    ~SsdCacheList() { table.freeSSCDLDsMem(list); }
    bool holds(std::uint8_t targetId) const
    {
        if (status != 0 || list == nullptr) return false;
        const std::uint64_t count = get(list, qx_ld_targetid_list::count);
        const std::uint64_t size = get(list, qx_ld_targetid_list::totalSize);
        for (std::uint64_t i = 0; i < count && qx_ld_targetid_list::TARGET_IDS_OFFSET + i < size; ++i)
            if (at(list, qx_ld_targetid_list::TARGET_IDS_OFFSET)[i] == targetId) return true;
        return false;
    }
};

// The drive groups of a configuration: one per first-span array
// reference, numbered by ascending reference.
std::vector<std::uint64_t> driveGroupsOf(const ConfigDataView& view)
{
    std::set<std::uint64_t> firstSpans;
    for (std::size_t l = 0; l < view.ldCount(); ++l)
        firstSpans.insert(get(view.ld(l), qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef)));
    return std::vector<std::uint64_t>(firstSpans.begin(), firstSpans.end());
}

json::Object allowedElement(const std::string& uri, const char* type)
{
    json::Object element;
    element["element"] = elementLink(uri, type);
    return element;
}

}  // namespace

Status ControllerOperationsPlugin::getControllerConfigurationOperations(const RestParams& params,
                                                                        const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        const bool tidewell = queryText(getHTTPCommand(), "subtype") == "TIDEWELL";
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getCtrlConfigOper:getCtrlInfo:nRetVal:  %1% ");
        unsigned char allowedOps[qx_config_allowed_ops::SIZE] = {};
        status = access.table().getConfigurationAllowedOptions(access.controllerId(), allowedOps, access.server(),
                                                               access.session());
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlOpersPl:getCtrlConfigOper:getConfigAllowedOptions:nRetVal:  %1% ");
        const std::string controllerUri = uris::controller(access.serverId(), access.controllerText());
        OperationDescriptor configuration(access.requestUri() + (tidewell ? "?subType=TIDEWELL" : ""), controllerUri,
                                          CONTROLLER, "CONFIGURATION");
        if (tidewell) configuration.subType = "TIDEWELL";
        const bool softwareRaid = isSWRController(access);

        json::Object drives;
        if (inprocess::get(*this, uris::controllerPath(access.serverId(), access.controllerText()) +
                                      "/physicalDevices?internalCall=1",
                           drives, true) != OK)
            return answers::failure(response);
        json::Array unconfigured;
        DriveCounts counts;
        filterOutConfiguredDrives(drives, unconfigured, counts);

        bool add = false;
        if (get(allowedOps, qx_config_allowed_ops::addConfig) != 0) {
            const bool room = !tidewell || (get(&info, qx_ctrl_info::maxTidewellSize) >
                                                get(&info, qx_ctrl_info::currentTidewellSize) &&
                                            getSSDDriveCount(access) != 0);
            if (room) add = !getConfigurablePDList(access).empty() || counts.jbod > 0;
        }

        _QX_LD_LIST list;
        status = readLdList(access, list);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl:getCtrlConfigOper:getLDList:nRetVal:  %1% ");
        bool reconstructing = false;
        for (std::uint32_t i = 0; i < ldCount(list) && !reconstructing; ++i) {
            _QX_LD_INFO ld;
            status = readLdInfo(access, ldTargetId(list, i), ld);
            if (status != 0)
                throw utils::PluginException(__FILE__, __LINE__, "Error getting Loical drives information",
                                             static_cast<unsigned>(status));
            reconstructing = get(&ld, qx_ld_info::progressRecon) != 0;
        }

        std::uint64_t limit = get(&info, qx_ctrl_info::maxConfigurablePds);
        if (limit == 0) limit = DEFAULT_CONFIGURABLE_PDS;
        if (counts.configured == limit) {
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlConfigOper:max configurable pd limit reached");
            add = false;
        } else {
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlConfigOper:max configurable pd limit is not reached: "
                                          "configuredPDcout %1%") %
                counts.configured;
            if (!tidewell && !add && !reconstructing) add = counts.jbod > 0;
        }

        bool clear = get(allowedOps, qx_config_allowed_ops::clearConfig) != 0;
        bool purge = get(allowedOps, qx_config_allowed_ops::purgeConfig) != 0;
        if (get(&info, qx_ctrl_info::supportSSCAssociation) != 0) {
            const SsdCacheList cache(access);
            bool cached = false;
            for (std::uint32_t i = 0; i < ldCount(list) && !cached; ++i) cached = cache.holds(ldTargetId(list, i));
            if (cached) {
                purge = true;
                clear = false;
            }
        }
        if (get(&info, qx_ctrl_info::ldPresentCount) == get(&info, qx_ctrl_info::maxLdsPerArray)) add = false;

        json::Object parameters;
        if (add && !tidewell) {
            ConfigurationBuffer config(access.table());
            status = config.readCurrent(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:getCtrlConfigOper:getConfigData:nRetVal:  %1% ");
            json::Array elements;
            elements.Insert(allowedElement(controllerUri, "CONTROLLER"));
            const std::vector<std::uint64_t> groups = driveGroupsOf(config.view());
            for (std::size_t g = 0; g < groups.size(); ++g)
                elements.Insert(allowedElement(controllerUri + "/driveGroups/" + std::to_string(g), "DRIVE-GROUP"));
            parameters["allowedElement"] = elements;
        }
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlConfigOper:qxConfigAllowedOps.disallowForceClearConfig:%1%") %
            purge;
        configuration.actions = {{"ADD", full && add}, {"CLEAR", full && clear}};
        if (!softwareRaid) configuration.actions.push_back({"PURGE", full && purge});
        json::Object descriptor = configuration.value({"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                                       "isRebootRequired", "state"});
        // "parameters" stands between "upon" and "properties".
        json::Object ordered;
        ordered["self"] = descriptor["self"];
        ordered["upon"] = descriptor["upon"];
        if (parameters.Has("allowedElement")) ordered["parameters"] = parameters;
        ordered["properties"] = descriptor["properties"];
        answers::success(response);
        response["value"] = ordered;
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerConfigurationOperations(const RestParams& params,
                                                                         const json::Object& request,
                                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.readControllerId()) return access.refusal();
        if (!access.open(operationSteps())) return access.refusal();
        const std::string action = static_cast<const json::String&>(request["action"]).Value();

        if (action == "CLEAR") {
            const http::RestApi route(http::RestApi::DELETE,
                                      uris::controllerPath(access.serverId(), access.controllerText()) +
                                          "/configuration",
                                      false);
            return executePlugin(&route, request, response);
        }
        if (action != "PURGE") {
            answers::missingParameters(response);
            return OK;
        }
        _QX_LD_LIST list;
        int status = readLdList(access, list);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postCtrlConfigOper:getLDList:nRetValue:  %1% ");
        for (std::uint32_t i = 0; i < ldCount(list); ++i) {
            const std::uint8_t targetId = ldTargetId(list, i);
            _QX_LD_INFO ld;
            // A logical drive that cannot be read cannot be shown to hold
            // no operating system: it stops the purge like one that does.
            if (readLdInfo(access, targetId, ld) != 0) return answers::bootPartitionOnLogicalDrive(response);
            if (get(&ld, qx_ld_config::state) == LD_OFFLINE ||
                get(&ld, ld_properties::accessPolicy) == HIDDEN_ACCESS_POLICY)
                continue;
            bool holdsOs = false;
            access.table().isOSDrive(access.controllerId(), targetId, nullptr, &holdsOs, access.server(),
                                     access.session());
            if (holdsOs) return answers::bootPartitionOnLogicalDrive(response);
        }
        status = access.table().clearConfiguration(access.controllerId(), 1, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postCtrlConfigOper:clearConfig:nRetValue:  %1% ");
        return answers::success(response);
    });
}


Status ControllerOperationsPlugin::getControllerRefresh(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps = operationSteps();
        steps.tableBeforeId = false;
        if (!access.open(steps)) return access.refusal();
        // The element is the request's own URI up to the operation.
        const std::string uri = access.requestUri();
        OperationDescriptor refresh(uri, uri.substr(0, uri.find("/operations/refresh")), CONTROLLER, "REFRESH");
        refresh.actions = {{"REFRESH", true}};
        answers::success(response);
        response["value"] = refresh.value(
            {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerRefresh(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        if (access.table().updateCompleteControllerNode(access.controllerId(), access.server(), access.session()) !=
            0)
            return answers::operationFailed(response);
        return answers::success(response);
    });
}

Status ControllerOperationsPlugin::getControllerLinkSpeedOperations(const RestParams& params, const json::Object&,
                                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        ControllerAccess access(*this, params, response);
        if (!access.open(operationSteps())) return access.refusal();
        _QX_CTRL_INFO info = {};
        const int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::getCtrlLinkSpeedOper:getCtrlInfo:nRetVal:  %1% ");
        // The speeds are set phy by phy; the controller only says whether
        // they may be.
        OperationDescriptor link(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                 "PHY", "LINK-SPEED");
        link.actions = {{"SET", full && get(&info, qx_ctrl_info::supportSetLinkSpeed) != 0}};
        answers::success(response);
        response["value"] = link.value({"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired", "state"});
        return OK;
    });
}

Status ControllerOperationsPlugin::getcontrollerLaneSpeed(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        const int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getctrlLaneSpeed:getCtrlInfo:nRetValue:  %1% ");
        OperationDescriptor lane(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                 CONTROLLER, "LANE-SPEED");
        lane.actions = {{"SET", get(&info, qx_ctrl_info::supportPCIe) != 0}};
        json::Object value = lane.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "state"});
        // The lane-speed descriptor has never carried "isRebootRequired".
        json::Object& properties = value["properties"];
        properties.Erase(properties.Find("isRebootRequired"));
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Personality.

const unsigned FIRMWARE_REBOOT_REQUIRED = 116;
const char* const INVALID_ACTION = "Operation is either not allowed or not supported";
const char* const LOGOUT_REQUIRED = "Please Logout and Re-login to the destination server once reboot is complete.";

struct PersonalityWord {
    const char* text;
    std::uint8_t code;
};
// In the order a requested mode is compared.
const PersonalityWord PERSONALITIES[] = {{"RAID", 1}, {"SDS", 4}, {"HBA", 2}, {"JBOD", 8}};

std::string getPersonalityMode(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPersonalityMode");
    for (const PersonalityWord& p : PERSONALITIES)
        if (p.code == code) return p.text;
    return "NONE";
}

// The controller's personality-change support level.
std::uint64_t personalitySupport(const _QX_CTRL_INFO& info)
{
    return get(&info, qx_ctrl_info::supportPersonalityChange);
}

// A change the controller took (status 0) or took for its next restart
// (116): the restart is told, and a client that did not reach this host
// by its own address is asked to log in again once it is done.
Status changeAccepted(ControllerAccess& access, int status)
{
    json::Object& response = access.response();
    answers::success(response);
    if (status != int(FIRMWARE_REBOOT_REQUIRED)) return OK;
    const char* text = access.table().getErrorDesc(status);
    const unsigned code = unsigned(utils::Conversion::hexStringto_int(text == nullptr ? "" : text));
    json::Array& list = response["status"];
    json::Object restart;
    restart["code"] = code;
    restart["description"] = plugins::ZaltraStatusCode::getZaltraStatusDesc(code, access.requestUri());
    list.Insert(restart);
    response["value"]["isRebootRequired"] = true;
    if (!isThisHostId(access.serverId())) {
        json::Object logout;
        logout["code"] = FIRMWARE_REBOOT_REQUIRED;
        logout["description"] = LOGOUT_REQUIRED;
        list.Insert(logout);
    }
    return OK;
}

// The frame of the personality routes: no server-id check, and a bad
// controller id answered 400.
bool openPersonality(ControllerAccess& access)
{
    OpenSteps steps = operationSteps();
    steps.emptyServer = true;
    steps.badController = BAD_REQUEST;
    return access.open(steps);
}

}  // namespace

Status ControllerOperationsPlugin::getcontrollerPersonalityInfo(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        if (!openPersonality(access)) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::getctrlPersonalityInfo:getCtrlInfo:nRetValue:  %1% ");
        OperationDescriptor personality(access.requestUri(),
                                        uris::controller(access.serverId(), access.controllerText()), CONTROLLER,
                                        "PERSONALITY");
        unsigned char record[qx_personality::SIZE] = {};
        const std::uint64_t support = personalitySupport(info);
        json::Object parameters;
        json::Array allowedModes;
        if (support != 0) {
            status = access.table().getControllerPersonalityInfo(access.controllerId(), record, access.server(),
                                                                 access.session());
            if (status != 0)
                return access.commandFailed(
                    status, "CtrlOpersPl::getctrlPersonalityInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        }
        const std::uint8_t current = std::uint8_t(get(record, qx_personality::currentMode));
        if ((support == 1 || support == 2) && get(&info, qx_ctrl_info::cacheIsPinned) == 0) {
            const std::uint8_t pending = std::uint8_t(get(record, qx_personality::pendingMode));
            if (pending != 0) {
                personality.state = "PENDING";
                parameters["pendingRequest"] = getPersonalityMode(pending);
            }
            namespace me = qx_personality::mode_entry;
            for (std::uint32_t e = 0; e < qx_personality::modeEntries.count; ++e) {
                const std::uint64_t mode = get(record, qx_personality::modeEntries.at(e, me::entryMode));
                if (mode == 0 || mode != current) continue;
                const std::uint64_t targets = get(record, qx_personality::modeEntries.at(e, me::targetBitmap));
                for (unsigned bit = 0; bit < 8; ++bit) {
                    if ((targets & (1u << bit)) == 0) continue;
                    const std::string target = getPersonalityMode(std::uint8_t(1u << bit));
                    utils::formatted_log_t(DEBUG, "CtrlOpersPl::getctrlPersonalityInfo:getPersonalityMode(val):%1%") %
                        target;
                    allowedModes.Insert(json::String(target));
                }
            }
        }
        if (allowedModes.Size() != 0 && support == 1) {
            allowedModes.Insert(json::String(getPersonalityMode(current)));
            personality.actions = {{"CHANGE", true, true}};
        } else {
            personality.state = "NONE";
            allowedModes.Insert(json::String("NONE"));
            personality.actions = {{"CHANGE", false, false}};
        }
        parameters["allowedMode"] = allowedModes;
        parameters["mode"] = getPersonalityMode(current);
        json::Object value = personality.value({"type", "subType", "state", "action", "isAllowed",
                                                "isProgressAvailable", "isRebootRequired"});
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

Status ControllerOperationsPlugin::postcontrollerPersonalityInfo(const RestParams& params, const json::Object& request,
                                                                 json::Object& response)
{
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        if (!openPersonality(access)) return access.refusal();
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postctrlPersonalityInfo:getCtrlInfo:nRetValue:  %1% ");
        if (personalitySupport(info) == 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        unsigned char record[qx_personality::SIZE] = {};
        status = access.table().getControllerPersonalityInfo(access.controllerId(), record, access.server(),
                                                             access.session());
        if (status != 0)
            return access.commandFailed(
                status, "CtrlOpersPl:postctrlPersonalityInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        if (get(&info, qx_ctrl_info::cacheIsPinned) != 0 || !request.Has("action"))
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlPersonalityInfo:strAction:%1%") % action;
        if (action != "CHANGE") return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const json::Object& parameters = request["parameters"];
        const std::string mode = static_cast<const json::String&>(parameters["mode"]).Value();
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlPersonalityInfo:strMode:%1%") % mode;
        std::uint8_t code = 0;
        for (const PersonalityWord& p : PERSONALITIES)
            if (mode == p.text) {
                code = p.code;
                break;
            }
        if (code == 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlPersonalityInfo:ctrlPersonality:%1%") % unsigned(code);
        status = access.table().setControllerPersonalityInfo(access.controllerId(), code, access.server(),
                                                             access.session());
        if (status != 0 && status != int(FIRMWARE_REBOOT_REQUIRED))
            return access.commandFailed(status,
                                        "CtrlOpersPl:postctrlPersonalityInfo:setCtrlPersonalityInfo:nRetValue:  %1% ");
        return changeAccepted(access, status);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

Status ControllerOperationsPlugin::getControllerFactoryRepurpose(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        const int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getctrlFactoryRepurpose:getCtrlInfo:nRetValue:  %1% ");
        OperationDescriptor repurpose(access.requestUri(),
                                      uris::controller(access.serverId(), access.controllerText()), CONTROLLER,
                                      "FACTORY-REPURPOSE");
        repurpose.actions = {{"CHANGE", get(&info, qx_ctrl_info::supportFactoryRepurpose) != 0}};
        answers::success(response);
        response["value"] = repurpose.value({"type", "subType", "state", "action", "isAllowed", "isProgressAvailable",
                                             "isRebootRequired"});
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

Status ControllerOperationsPlugin::postControllerFactoryRepurpose(const RestParams& params,
                                                                  const json::Object& request, json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    ControllerAccess access(*this, params, response);
    if (!access.open(operationSteps())) return access.refusal();
    _QX_CTRL_INFO info = {};
    int status = readController(access, info);
    if (status != 0)
        return access.commandFailed(status, "CtrlOpersPl:postCtrlFactoryRepurpose:getCtrlInfo:nRetValue:  %1% ");
    if (get(&info, qx_ctrl_info::supportFactoryRepurpose) == 0)
        return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
    const std::string action = static_cast<const json::String&>(request["action"]).Value();
    if (action != "CHANGE") return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
    status = access.table().setControllerFactoryRepurpose(access.controllerId(), access.server(), access.session());
    utils::formatted_log_t(DEBUG, "CtrlOpersPl:postCtrlFactoryRepurpose:setControllerFactoryRepurpose:nRetValue:%1%") %
        status;
    if (status != 0 && status != int(FIRMWARE_REBOOT_REQUIRED))
        return access.commandFailed(status,
                                    "CtrlOpersPl:postCtrlFactoryRepurpose:setControllerFactoryRepurpose:nRetValue:%1%");
    return changeAccepted(access, status);
}

namespace {

// ---------------------------------------------------------------------------
// Profiles.

const recordjson::Member PROFILE_FLAGS[] = {
    {"isCompatible", qx_profile_list::entry::isCompatible, recordjson::flag},
};
const recordjson::Member PROFILE_KINDS[] = {
    {"isDefault", qx_profile_list::entry::isDefault, recordjson::flag},
    {"isWriteBackSupported", qx_profile_list::entry::isWriteBackSupported, recordjson::flag},
    {"isOptimized", qx_profile_list::entry::isOptimized, recordjson::flag},
};
const recordjson::Member PROFILE_LIMITS[] = {
    {"virtualDrive", qx_profile_list::entry::maxVirtualDrives, recordjson::number},
    {"physicalDevice", qx_profile_list::entry::maxPhysicalDevices, recordjson::number},
    {"SATADevice", qx_profile_list::entry::maxSataDevices, recordjson::number},
    {"PCIeDevice", qx_profile_list::entry::maxPcieDevices, recordjson::number},
};

json::Object profileObject(const unsigned char* entry, bool hasPending, std::uint64_t pending)
{
    json::Object profile;
    profile["id"] = entry == nullptr ? 0 : unsigned(get(entry, qx_profile_list::entry::profileId));
    if (entry == nullptr) {
        profile["isCompatible"] = false;
        profile["pendingRequest"] = 0;
        for (const recordjson::Member& m : PROFILE_KINDS) profile[m.key] = false;
        for (const recordjson::Member& m : PROFILE_LIMITS) profile["maxLimit"][m.key] = 0;
        return profile;
    }
    recordjson::writeMembers(profile, entry, qx_profile_list::PROFILE_SIZE, PROFILE_FLAGS);
    if (hasPending) profile["pendingRequest"] = unsigned(pending);
    recordjson::writeMembers(profile, entry, qx_profile_list::PROFILE_SIZE, PROFILE_KINDS);
    json::Object limits;
    recordjson::writeMembers(limits, entry, qx_profile_list::PROFILE_SIZE, PROFILE_LIMITS);
    profile["maxLimit"] = limits;
    return profile;
}

}  // namespace

Status ControllerOperationsPlugin::getcontrollerProfileInfo(const RestParams& params, const json::Object&,
                                                            json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getctrlProfileInfo:getCtrlInfo:nRetValue:  %1% ");
        unsigned char personality[qx_personality::SIZE] = {};
        if (personalitySupport(info) != 0) {
            status = access.table().getControllerPersonalityInfo(access.controllerId(), personality, access.server(),
                                                                 access.session());
            if (status != 0)
                return access.commandFailed(status,
                                            "CtrlOpersPl:getctrlProfileInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        }
        const std::uint64_t support = get(&info, qx_ctrl_info::supportProfileChange);
        ProfileList profiles(access.table());
        if (support != 0) {
            status = profiles.read(access.controllerId(), access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status,
                                            "CtrlOpersPl:getctrlProfileInfo:getCtrlProfileInfo:nRetValue:  %1% ");
        }
        utils::formatted_log_t(
            DEBUG, "CtrlOpersPl:getctrlProfileInfo:ctrlInfo.adapterOperationExt.adapterOperations5.supportProfileChange:%1%") %
            support;
        OperationDescriptor profile(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                    CONTROLLER, "PROFILE");
        if (get(personality, qx_personality::pendingMode) != 0) profile.state = "PENDING";

        json::Object parameters;
        json::Array allowed;
        if (!profiles.held()) {
            parameters["id"] = 0;
            parameters["pendingRequest"] = 0;
            allowed.Insert(profileObject(nullptr, false, 0));
        } else {
            parameters["id"] = unsigned(profiles.header(qx_profile_list::currentProfileId));
            const std::uint64_t pending = profiles.header(qx_profile_list::pendingProfileId);
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:getctrlProfileInfo:Pending profile ID:%1%") % pending;
            const bool hasPending = pending != qx_profile_list::NO_PENDING_PROFILE;
            if (hasPending) parameters["pendingRequest"] = unsigned(pending);
            for (std::uint32_t i = 0; i < profiles.profiles().size(); ++i)
                allowed.Insert(profileObject(profiles.profiles()[i], hasPending, pending));
        }
        const bool listed = allowed.Size() != 0;
        if (!listed) {
            json::Object none;
            none["mode"] = "NONE";
            allowed.Insert(none);
        }
        parameters["allowed"] = allowed;
        profile.actions = {{"CHANGE", support == 1, listed}};
        json::Object value = profile.value(
            {"type", "action", "subType", "state", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

Status ControllerOperationsPlugin::postcontrollerProfileInfo(const RestParams& params, const json::Object& request,
                                                             json::Object& response)
{
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openRefusingBadIdsAsInvalid(access, refusal)) return refusal;
        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postctrlProfileInfo:getCtrlInfo:nRetValue:  %1% ");
        if (get(&info, qx_ctrl_info::supportProfileChange) == 0)
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        unsigned char personality[qx_personality::SIZE] = {};
        status = access.table().getControllerPersonalityInfo(access.controllerId(), personality, access.server(),
                                                             access.session());
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlOpersPl:postctrlProfileInfo:getCtrlPersonalityInfo:nRetValue:  %1% ");
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (action != "CHANGE") return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const json::Object& parameters = request["parameters"];
        const double id = static_cast<const json::Number&>(parameters["id"]).Value();
        // Only a profile the controller lists is asked for: an id that is
        // no whole number in its 16 bits would name another one once cut.
        ProfileList profiles(access.table());
        if (!(id >= 1 && id <= 0xFFFF && id == std::trunc(id)) ||
            profiles.read(access.controllerId(), access.server(), access.session()) != 0 ||
            profiles.find(std::uint64_t(id)) == nullptr)
            return answers::invalidId(response);
        status = access.table().setControllerProfileInfo(
            access.controllerId(), access.server(), access.session(),
            std::uint16_t(get(personality, qx_personality::currentMode)), std::uint16_t(id));
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postctrlProfileInfo:setCtrlProfileInfo:nRetValue:%1%") % status;
        if (status != 0 && status != int(FIRMWARE_REBOOT_REQUIRED))
            return access.commandFailed(status, "CtrlOpersPl:postctrlProfileInfo:setCtrlProfileInfo:nRetValue:%1%");
        return changeAccepted(access, status);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Device power of enclosure slots.

const char* const DFC_POWER_CONTROL = "DFC-POWER-CONTROL";
const char* const POWER_NOT_SUPPORTED = "Device Power Control feature is not supported on this controller";
const unsigned int POWER_NOT_SUPPORTED_CODE = 5001;
const std::uint8_t NO_CONNECTOR = 255;

const struct {
    const char* action;
    std::uint8_t code;
} POWER_ACTIONS[] = {
    {"POWER-ON", qx_encl_slot_power::POWER_ON},
    {"POWER-OFF", qx_encl_slot_power::POWER_OFF},
    {"POWER-CYCLE", qx_encl_slot_power::POWER_CYCLE},
};

const recordjson::Member ALLOWED_POWER_OPS[] = {
    {"POWER-ON", qx_encl_slot_power::entry::allowsPowerOn, recordjson::flag},
    {"POWER-OFF", qx_encl_slot_power::entry::allowsPowerOff, recordjson::flag},
    {"POWER-CYCLE", qx_encl_slot_power::entry::allowsPowerCycle, recordjson::flag},
};

// The power list the command layer allocates with the C allocator.
struct SlotPowerList {
    void* list = nullptr;
    SlotPowerList() = default;
    ~SlotPowerList() { std::free(list); }
    SlotPowerList(const SlotPowerList&) = delete;
    SlotPowerList& operator=(const SlotPowerList&) = delete;

    int read(ControllerAccess& access)
    {
        return access.table().getEnclSlotDfcDevPowerInfoList(access.controllerId(), &list, access.server(),
                                                              access.session());
    }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(list); }
    // Never more entries than the list's size covers.
    std::uint32_t count() const
    {
        if (list == nullptr) return 0;
        const std::uint32_t room = std::uint32_t(get(bytes(), qx_encl_slot_power::totalSize)) /
                                   qx_encl_slot_power::ENTRY_SIZE;
        return std::min(std::uint32_t(get(bytes(), qx_encl_slot_power::count)), room);
    }
    const unsigned char* entry(std::uint32_t i) const
    {
        return bytes() + qx_encl_slot_power::LIST_HEADER + i * qx_encl_slot_power::ENTRY_SIZE;
    }
    bool lists(std::uint64_t enclosureId, std::uint64_t slotIndex) const
    {
        for (std::uint32_t i = 0; i < count(); ++i)
            if (get(entry(i), qx_encl_slot_power::entry::enclosureId) == enclosureId &&
                get(entry(i), qx_encl_slot_power::entry::slotIndex) == slotIndex)
                return true;
        return false;
    }
};

bool powerControlSupported(const _QX_CTRL_INFO& info) { return get(&info, qx_ctrl_info::supportDfcPowerControl) != 0; }

// The frame of the power routes: the server id, then the controller id,
// then the table; the controller information read last.
bool openPowerControl(ControllerAccess& access, _QX_CTRL_INFO& info, const char* failedText, Status& refusal)
{
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) {
        refusal = access.refusal();
        return false;
    }
    const int status = readController(access, info);
    if (status != 0) {
        refusal = access.commandFailed(status, failedText);
        return false;
    }
    return true;
}

Status notSupported(json::Object& response)
{
    answers::setStatus(response, POWER_NOT_SUPPORTED_CODE, POWER_NOT_SUPPORTED);
    return BAD_REQUEST;
}

Status internalError(json::Object& response, const char* handler, const std::exception& e)
{
    utils::formatted_log_t(ERROR, "CtrlOpersPl:%1%:exception:%2%") % handler % e.what();
    answers::setStatus(response, answers::REPOSITORY_NOT_INITIALIZED_CODE, "Internal error occurred");
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

// What the drives tell about a slot.
struct SlotDrive {
    std::uint8_t box;
    std::uint8_t connector0;
    std::uint8_t connector1;
};

struct SlotMaps {
    std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> enclosures;  // slot count, connector
    std::map<std::uint32_t, SlotDrive> slots;                                    // by enclosure << 16 | slot
    std::map<std::uint16_t, std::uint8_t> boxes;                                 // of the first drive read
    _QX_SAS_CONNECTORS connectors = {};

    std::string connectorName(std::uint8_t index) const
    {
        const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(get(&connectors, qx_sas_connectors::count)),
                                                            qx_sas_connectors::entries.count);
        if (index == NO_CONNECTOR || index >= count) return std::string();
        const unsigned char* e = reinterpret_cast<const unsigned char*>(&connectors) +
                                 qx_sas_connectors::entries.offset + index * qx_sas_connectors::entries.stride;
        const char* text = reinterpret_cast<const char*>(e + qx_sas_connectors::entry::name.offset);
        return std::string(text, strnlen(text, qx_sas_connectors::entry::name.width));
    }
    bool valid(std::uint8_t index) const
    {
        return index != NO_CONNECTOR &&
               index < std::min<std::uint32_t>(std::uint32_t(get(&connectors, qx_sas_connectors::count)),
                                               qx_sas_connectors::entries.count);
    }
    // The first drive of the enclosure, by slot, whose first valid
    // connector has a name.
    std::string nearbyConnector(std::uint16_t enclosureId) const
    {
        for (auto it = slots.lower_bound(std::uint32_t(enclosureId) << 16);
             it != slots.end() && (it->first >> 16) == enclosureId; ++it) {
            const std::uint8_t c = valid(it->second.connector0)   ? it->second.connector0
                                   : valid(it->second.connector1) ? it->second.connector1
                                                                  : NO_CONNECTOR;
            if (c == NO_CONNECTOR) continue;
            const std::string name = connectorName(c);
            if (!name.empty()) return name;
        }
        return std::string();
    }
};

SlotMaps readSlotMaps(ControllerAccess& access)
{
    SlotMaps maps;
    _COMMAND_HELPER_INFO& table = access.table();
    if (table.getSASConnectors(access.controllerId(), &maps.connectors, access.server(), access.session()) != 0) {
        utils::formatted_log_t(DEBUG,
                               "CtrlOpersPl::getDfcDevPowerInfo::getSASConnectors failed, continuing without "
                               "connector details");
        maps.connectors = _QX_SAS_CONNECTORS{};
    }
    _QX_ENCL_LIST enclosures = {};
    if (table.getEnclosureList(access.controllerId(), &enclosures, access.server(), access.session()) != 0) {
        utils::formatted_log_t(DEBUG,
                               "CtrlOpersPl::getDfcDevPowerInfo::getEnclosureList failed, continuing without "
                               "enclosure details");
        enclosures = _QX_ENCL_LIST{};
    }
    const std::uint32_t enclosureCount =
        std::min<std::uint32_t>(std::uint32_t(get(&enclosures, qx_encl_list::count)), qx_encl_list::MAX_ENCLOSURES);
    for (std::uint32_t i = 0; i < enclosureCount; ++i) {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(&enclosures) + qx_encl_list::entries.offset +
                                 i * qx_encl_list::entries.stride;
        maps.enclosures[std::uint16_t(get(e, qx_encl_list::entry::deviceId))] = {
            std::uint8_t(get(e, qx_encl_list::entry::slotCount)),
            std::uint8_t(get(e, qx_encl_list::entry::connectorIndex))};
    }
    DriveList drives(table);
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) {
        utils::formatted_log_t(DEBUG,
                               "CtrlOpersPl::getDfcDevPowerInfo::getPhysicalDevicesList failed, continuing without "
                               "PD details");
        return maps;
    }
    drives.forEach([&](std::uint16_t deviceId, unsigned) {
        _QX_PD_INFO pd = {};
        if (table.getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(), access.session()) != 0)
            return;
        const std::uint16_t enclosureId = std::uint16_t(get(&pd, qx_pd_info::enclDeviceId));
        const std::uint8_t box = std::uint8_t(get(&pd, qx_pd_info::displayId));
        maps.slots[std::uint32_t(enclosureId) << 16 | std::uint32_t(get(&pd, qx_pd_info::slotNumber))] = {
            box, std::uint8_t(get(&pd, qx_pd_info::connectorIndex0)),
            std::uint8_t(get(&pd, qx_pd_info::connectorIndex1))};
        maps.boxes.emplace(enclosureId, box);
    });
    return maps;
}

// The connectors and the box of one slot of the power list.
void describeSlot(const SlotMaps& maps, std::uint16_t enclosureId, std::uint16_t slotIndex, json::Object& slot)
{
    json::Array names;
    bool boxKnown = false;
    std::uint8_t box = 0;
    const auto drive = maps.slots.find(std::uint32_t(enclosureId) << 16 | slotIndex);
    const auto enclosure = maps.enclosures.find(enclosureId);
    if (drive != maps.slots.end()) {
        const SlotDrive& d = drive->second;
        const std::string first = maps.valid(d.connector0) ? maps.connectorName(d.connector0) : std::string();
        if (!first.empty()) names.Insert(json::String(first));
        if (maps.valid(d.connector1) && d.connector1 != d.connector0) {
            const std::string second = maps.connectorName(d.connector1);
            if (!second.empty()) names.Insert(json::String(second));
        }
        if (names.Size() == 0 && d.connector0 == NO_CONNECTOR && d.connector1 == NO_CONNECTOR &&
            enclosure != maps.enclosures.end()) {
            const std::uint8_t c = enclosure->second.second;
            const std::string name = maps.valid(c) ? maps.connectorName(c) : maps.nearbyConnector(enclosureId);
            if (!name.empty()) names.Insert(json::String(name));
        }
        boxKnown = true;
        box = d.box;
    } else {
        // No drive answers from a powered-off slot: a neighbour's
        // connector and the enclosure's box stand in.
        const std::string name = maps.nearbyConnector(enclosureId);
        if (!name.empty()) names.Insert(json::String(name));
        const auto b = maps.boxes.find(enclosureId);
        if (b != maps.boxes.end()) {
            boxKnown = true;
            box = b->second;
        }
    }
    if (boxKnown) {
        json::Object details;
        details["displayId"] = json::String(std::to_string(box));
        // The enclosure's own slot count; a drive's slot number says
        // nothing about how many slots there are.
        if (enclosure != maps.enclosures.end()) details["slotCount"] = json::Number(enclosure->second.first);
        slot["box"] = details;
    }
    slot["connectors"] = names;
}

}  // namespace

Status ControllerOperationsPlugin::getDfcDevPowerControl(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        _QX_CTRL_INFO info = {};
        Status refusal = OK;
        if (!openPowerControl(access, info, "CtrlOpersPl::getDfcDevPowerControl::getCtrlInfo failed:nRetVal:%1%", refusal))
            return refusal;
        const std::string& uri = access.requestUri();
        const std::size_t at = uri.find("/operations/DFC-POWER-CONTROL");
        OperationDescriptor power(uri, at == std::string::npos ? uri : uri.substr(0, at), CONTROLLER,
                                  DFC_POWER_CONTROL);
        power.actions = {{DFC_POWER_CONTROL, powerControlSupported(info)}};
        answers::success(response);
        response["value"] = power.value({"type", "subType", "action", "isAllowed", "isProgressAvailable", "state",
                                         "isRebootRequired"});
        if (powerControlSupported(info)) response["value"]["parameters"]["infoUri"] = json::String(uri + "/info");
        return OK;
    } catch (const std::exception& e) {
        return internalError(response, "getDfcDevPowerControl", e);
    }
}

Status ControllerOperationsPlugin::getDfcDevPowerInfo(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        _QX_CTRL_INFO info = {};
        Status refusal = OK;
        if (!openPowerControl(access, info, "CtrlOpersPl::getDfcDevPowerInfo::getCtrlInfo failed:nRetVal:%1%", refusal))
            return refusal;
        if (!powerControlSupported(info)) return notSupported(response);
        const SlotMaps maps = readSlotMaps(access);
        SlotPowerList list;
        const int status = list.read(access);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::getDfcDevPowerInfo::getEnclSlotDfcDevPowerInfoList "
                                                "failed:nRetVal:%1%");
        json::Array values;
        for (std::uint32_t i = 0; i < list.count(); ++i) {
            const unsigned char* e = list.entry(i);
            const std::uint16_t enclosureId = std::uint16_t(get(e, qx_encl_slot_power::entry::enclosureId));
            const std::uint16_t slotIndex = std::uint16_t(get(e, qx_encl_slot_power::entry::slotIndex));
            json::Object slot;
            slot["enclosureId"] = json::Number(enclosureId);
            slot["slotIndex"] = json::Number(slotIndex);
            slot["currentState"] =
                json::String(get(e, qx_encl_slot_power::entry::poweredOff) != 0 ? "OFF" : "ON");
            json::Object allowed;
            recordjson::writeMembers(allowed, e, qx_encl_slot_power::ENTRY_SIZE, ALLOWED_POWER_OPS);
            slot["allowedOps"] = allowed;
            describeSlot(maps, enclosureId, slotIndex, slot);
            values.Insert(slot);
        }
        answers::success(response);
        response["count"] = json::Number(values.Size());
        response["values"] = values;
        return OK;
    } catch (const std::exception& e) {
        return internalError(response, "getDfcDevPowerInfo", e);
    }
}

Status ControllerOperationsPlugin::postDfcDevPowerControl(const RestParams& params, const json::Object& request,
                                                          json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        _QX_CTRL_INFO info = {};
        Status refusal = OK;
        if (!openPowerControl(access, info, "CtrlOpersPl::postDfcDevPowerControl::getCtrlInfo failed:nRetVal:%1%", refusal))
            return refusal;
        if (!powerControlSupported(info)) return notSupported(response);
        // A body without a text "action" names no known action either.
        std::string action;
        if (body::read(request, "action", action) != body::READ) action.clear();
        // Only a slot of the power list is switched, by the very numbers
        // the caller gave: a number past 16 bits would name another slot.
        std::uint16_t enclosureId = 0, slotIndex = 0;
        const bool numbers = body::read(request, "enclosureId", enclosureId) == body::READ &&
                             body::read(request, "slotIndex", slotIndex) == body::READ;
        const auto known = std::find_if(std::begin(POWER_ACTIONS), std::end(POWER_ACTIONS),
                                        [&](const decltype(POWER_ACTIONS[0])& a) { return action == a.action; });
        if (known == std::end(POWER_ACTIONS)) {
            return answers::invalidPowerAction(response);
        }
        if (!numbers) return answers::schemaValidation(response);
        SlotPowerList list;
        int status = list.read(access);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postDfcDevPowerControl::getEnclSlotDfcDevPowerInfoList "
                                                "failed:nRetVal:%1%");
        if (!list.lists(enclosureId, slotIndex)) return answers::schemaValidation(response);
        status = access.table().setEnclSlotDfcDevPowerOp(access.controllerId(), enclosureId, slotIndex, known->code,
                                                         access.server(), access.session());
        if (status != 0) {
            utils::formatted_log_t(ERROR, "CtrlOpersPl::postDfcDevPowerControl::setEnclSlotDfcDevPowerOp failed:"
                                          "nCtrlId:%1%, nEnclId:%2%, nSlotIndex:%3%, nRetVal:%4%") %
                access.controllerId() % enclosureId % slotIndex % status;
            return access.commandFailed(status, "CtrlOpersPl::postDfcDevPowerControl::setEnclSlotDfcDevPowerOp "
                                                "failed:nRetVal:%1%");
        }
        utils::formatted_log_t(DEBUG, "CtrlOpersPl::postDfcDevPowerControl: calling updateCompleteControllerNode");
        const int refreshed =
            access.table().updateCompleteControllerNode(access.controllerId(), access.server(), access.session());
        if (refreshed != 0)
            utils::formatted_log_t(WARNING, "CtrlOpersPl::postDfcDevPowerControl::updateCompleteControllerNode "
                                            "failed:nCtrlId:%1%, nRetVal:%2%") %
                access.controllerId() % refreshed;
        return answers::success(response);
    } catch (const std::exception& e) {
        return internalError(response, "postDfcDevPowerControl", e);
    }
}
}  // namespace plugins

namespace plugins {

namespace {

// The behaviour modes by code; a text names a mode only spelled exactly.
const char* const BEHAVIOR_MODES[] = {"NONE",
                                      "Single SSC R0",
                                      "RAID-0",
                                      "SSC and non-SSC RO",
                                      "Single R0 with all PDs",
                                      "EPD",
                                      "JBOD"};
const char* const SMART_MODES[] = {"DEFAULT", "DISABLED", "UNIT-ATTENTION", "RECOVERED-ERROR"};

std::string getBehaviorConfigOption(std::uint16_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBehaviorConfigOption");
    return code < std::size(BEHAVIOR_MODES) ? BEHAVIOR_MODES[code] : BEHAVIOR_MODES[0];
}

int getSupportedBehaviorModeValue(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSupportedBehaviorModeValue");
    for (std::size_t i = 0; i < std::size(BEHAVIOR_MODES); ++i)
        if (text == BEHAVIOR_MODES[i]) return int(i);
    return -1;
}

bool isSupportedBehaviorMode(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isSupportedBehaviorMode");
    return getSupportedBehaviorModeValue(text) != -1;
}

int getBehaviorSmartModeValue(const std::string& text)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBehaviorSmartModeValue");
    for (std::size_t i = 0; i < std::size(SMART_MODES); ++i)
        if (text == SMART_MODES[i]) return int(i);
    return -1;
}

// A behaviour parameter: its key, its field, and whether the field holds
// the opposite of what the key says.
struct BehaviorParameter {
    const char* key;
    Field field;
    bool inverted;
    bool singleMode;  // also shown by a single-mode controller
};

// In the order the descriptor lists them.
const BehaviorParameter BEHAVIOR_PARAMETERS[] = {
    {"enableSESManagement", qx_auto_cfg::sesManagementDisabled, true, true},
    {"enableAutoSecure", qx_auto_cfg::autoSecure, false, true},
    {"enableLowLatencyWithDRAM", qx_auto_cfg::lowLatencyWithDram, false, true},
    {"enableForceLowLatency", qx_auto_cfg::forceLowLatency, false, false},
    {"enableErrorRecovery", qx_auto_cfg::errorRecoveryDisabled, true, true},
    {"enableFailOnError", qx_auto_cfg::failOnErrorDisabled, true, true},
    {"enablePinnedCache", qx_auto_cfg::pinnedCacheDisabled, true, true},
    {"enableMultipath", qx_auto_cfg::multipath, false, false},
    {"enableXCopy", qx_auto_cfg::xcopy, false, false},
    {"enableMultiInit", qx_auto_cfg::multiInit, false, false},
};
const char* const SMART_MODE_KEY = "smartMode";

bool parameterValue(const BehaviorParameter& p, const unsigned char* record)
{
    const std::uint64_t v = get(record, p.field);
    // Force low latency is on only at 1; 2 and 3 are not.
    if (p.field.bitCount == 2) return v == 1;
    return p.inverted ? v == 0 : v != 0;
}

json::Object choice(const json::UnknownElement& value, json::Array allowed)
{
    json::Object o;
    o["default"] = value;
    o["allowed"] = allowed;
    return o;
}

json::Array booleans(bool withTrue)
{
    json::Array a;
    if (withTrue) a.Insert(json::Boolean(true));
    a.Insert(json::Boolean(false));
    return a;
}

// The six parameters a single-mode controller shows, from the record, or
// all off and fixed when nothing may change.
json::Object singleModeParameters(const unsigned char* record, bool changeable)
{
    json::Object parameters;
    for (const BehaviorParameter& p : BEHAVIOR_PARAMETERS)
        if (p.singleMode)
            parameters[p.key] = choice(json::Boolean(changeable && parameterValue(p, record)), booleans(changeable));
    return parameters;
}

// The parameters a mode's mask lets a client set, their defaults from the
// mode's own record.
json::Object maskedParameters(const unsigned char* mask, const unsigned char* record)
{
    json::Object parameters;
    for (const BehaviorParameter& p : BEHAVIOR_PARAMETERS)
        if (get(mask, p.field) != 0) parameters[p.key] = choice(json::Boolean(parameterValue(p, record)), booleans(true));
    if (get(mask, qx_auto_cfg::smartMode) != 0) {
        json::Array words;
        for (const char* w : SMART_MODES) words.Insert(json::String(w));
        parameters[SMART_MODE_KEY] = choice(json::String(SMART_MODES[get(record, qx_auto_cfg::smartMode)]), words);
    }
    return parameters;
}

json::Object modeEntry(const std::string& mode)
{
    json::Object entry;
    entry["mode"] = mode;
    return entry;
}

// The behaviour routes answer 69637 "failure" to a controller id that is
// no number, and 400 to a failed command.
bool openBehavior(ControllerAccess& access, Status& refusal)
{
    const std::string& id = access.controllerText();
    if (id.empty() || !utils::Conversion::is_numeric(id.c_str())) {
        refusal = answers::invalidId(access.response(), BAD_REQUEST);
        return false;
    }
    if (openPersonality(access)) return true;
    refusal = access.refusal();
    return false;
}

Status behaviorFailure(ControllerAccess& access, int status, const char* logText)
{
    access.commandFailed(status, logText);
    return BAD_REQUEST;
}

const unsigned SDS = 4;
const std::uint8_t EPD_MODE = 5;

// Changes of one controller run one at a time from the reads they build on
// to their write, so that two of them never mix their records. The lock is
// the controller's, found in the controller list, whichever text of this
// host's id a client sent: one per controller, never one per text.
std::mutex& behaviorChangeLock(std::uint32_t controllerId)
{
    static std::mutex guard;
    static std::map<std::uint32_t, std::mutex> locks;
    std::lock_guard<std::mutex> hold(guard);
    return locks[controllerId];
}

}  // namespace

Status ControllerOperationsPlugin::getcontrollerBehaviorParams(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getcontrollerBehaviorParams");
    try {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openBehavior(access, refusal)) return refusal;
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0)
            return behaviorFailure(access, status, "CtrlOpersPl:getctrlBehaviorParams:getCtrlInfo:nRetValue:  %1% ");
        const std::uint64_t support = personalitySupport(info);
        const std::uint32_t extended = std::uint32_t(get(&info, qx_ctrl_info::supportNoneModeParams));
        unsigned char personality[qx_personality::SIZE] = {};
        unsigned char current[qx_auto_cfg::SIZE] = {};
        if (support != 0) {
            status = table.getControllerPersonalityInfo(id, personality, access.server(), access.session());
            if (status != 0)
                return behaviorFailure(access, status,
                                       "CtrlOpersPl:getctrlBehaviorParams:getCtrlPersonalityInfo:nRetValue:  %1% ");
            status = table.getControllerAutoConfig(id, current, access.server(), access.session(), 0, 0, extended, 0);
            if (status != 0)
                return behaviorFailure(access, status,
                                       "CtrlOpersPl:getctrlBehaviorParams:getCtrlAutoConfig:nRetValue:  %1% ");
        }
        OperationDescriptor behavior(access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                     CONTROLLER, "BEHAVIOR");
        const bool pending = get(personality, qx_personality::pendingMode) != 0;
        if (pending) behavior.state = "PENDING";
        const std::uint64_t currentCode = get(current, qx_auto_cfg::option);
        const std::string mode = getBehaviorConfigOption(std::uint16_t(currentCode));
        const bool multi = get(current, qx_auto_cfg::supportMultiBehaviorMode) != 0;
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getctrlBehaviorParams:qxConfigParam.supportMultiBehaviorMode:%1%") %
            unsigned(multi);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getctrlBehaviorParams:strBehaviorMode:%1%") % mode;
        utils::formatted_log_t(
            DEBUG, "CtrlOpersPl:getctrlBehaviorParams:ctrlInfo.adapterOperations3.supportPersonalityChange:%1%") %
            unsigned(support);
        const bool changeable = (support == 1 || support == 2) && get(&info, qx_ctrl_info::cacheIsPinned) == 0;
        json::Array modes;
        bool allowed = false;
        if (!changeable) {
            json::Object entry = modeEntry(mode);
            entry["parameters"] = singleModeParameters(current, false);
            modes.Insert(entry);
        } else if (!multi) {
            json::Object entry = modeEntry(mode);
            allowed = get(personality, qx_personality::currentMode) == SDS && currentCode == EPD_MODE;
            if (allowed) entry["parameters"] = singleModeParameters(current, true);
            modes.Insert(entry);
        } else {
            const std::uint64_t map = get(current, qx_auto_cfg::supportedModeMap);
            if ((map & 1) == 0) {
                modes.Insert(modeEntry("NONE"));
            } else {
                allowed = !pending;
                for (unsigned i = 0; i < 16; ++i) {
                    if ((map & (1u << i)) == 0) continue;
                    unsigned char mask[qx_auto_cfg::SIZE] = {};
                    unsigned char record[qx_auto_cfg::SIZE] = {};
                    if (table.getControllerPersonalityModeSupportedParams(id, mask, access.server(), access.session(),
                                                                          std::uint8_t(i), extended) != 0 ||
                        table.getControllerAutoConfig(id, record, access.server(), access.session(), 1,
                                                      std::uint8_t(i), extended, currentCode == i ? 1 : 0) != 0) {
                        modes.Insert(modeEntry("NONE"));
                        continue;
                    }
                    json::Object entry = modeEntry(getBehaviorConfigOption(std::uint16_t(i)));
                    if (i != 0 || extended != 0) {
                        json::Object parameters = maskedParameters(mask, record);
                        if (parameters.Size() != 0) entry["parameters"] = parameters;
                    }
                    modes.Insert(entry);
                }
            }
        }
        behavior.actions = {{"CHANGE", allowed, changeable}};
        json::Object value = behavior.value({"type", "subType", "state", "action", "isAllowed", "isProgressAvailable",
                                             "isRebootRequired"});
        value["parameters"]["allowed"] = modes;
        answers::success(response);
        response["value"] = value;
        return OK;
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

Status ControllerOperationsPlugin::postcontrollerBehaviorParams(const RestParams& params, const json::Object& request,
                                                                json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postcontrollerBehaviorParams");
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openBehavior(access, refusal)) return refusal;
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t id = access.controllerId();
        std::lock_guard<std::mutex> oneAtATime(behaviorChangeLock(id));
        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(id, &info, access.server(), access.session());
        if (status != 0)
            return behaviorFailure(access, status, "CtrlOpersPl::postctrlBehaviorParams:getCtrlInfo:nRetValue:  %1% ");
        if (personalitySupport(info) == 0) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        unsigned char personality[qx_personality::SIZE] = {};
        status = table.getControllerPersonalityInfo(id, personality, access.server(), access.session());
        if (status != 0)
            return behaviorFailure(access, status,
                                   "CtrlOpersPl::postctrlBehaviorParams:getCtrlPersonalityInfo:nRetValue:  %1% ");
        if (get(&info, qx_ctrl_info::cacheIsPinned) != 0 || get(personality, qx_personality::pendingMode) != 0)
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const std::uint32_t extended = std::uint32_t(get(&info, qx_ctrl_info::supportNoneModeParams));
        unsigned char current[qx_auto_cfg::SIZE] = {};
        status = table.getControllerAutoConfig(id, current, access.server(), access.session(), 0, 0, extended, 0);
        if (status != 0)
            return behaviorFailure(access, status,
                                   "CtrlOpersPl::postctrlBehaviorParams:getCtrlAutoConfig:nRetValue:  %1% ");
        if (!request.Has("action")) return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (action != "CHANGE") return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);
        const json::Object& asked = request["parameters"];
        const std::string wanted = static_cast<const json::String&>(asked["mode"]).Value();
        if (!wanted.empty() && !isSupportedBehaviorMode(wanted))
            return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION);

        unsigned char record[qx_auto_cfg::SIZE] = {};
        const bool multi = get(current, qx_auto_cfg::supportMultiBehaviorMode) != 0;
        if (multi) {
            const int code = getSupportedBehaviorModeValue(wanted);
            const std::uint8_t modeCode = std::uint8_t(code);
            const bool same = wanted == getBehaviorConfigOption(std::uint16_t(get(current, qx_auto_cfg::option)));
            unsigned char mask[qx_auto_cfg::SIZE] = {};
            status = table.getControllerPersonalityModeSupportedParams(id, mask, access.server(), access.session(),
                                                                       modeCode, extended);
            if (status != 0)
                return behaviorFailure(
                    access, status,
                    "CtrlOpersPl::postctrlBehaviorParams:getCtrlPersonalityModeSupportedParams:nRetValue:  %1% ");
            status = table.getControllerAutoConfig(id, record, access.server(), access.session(), 1, modeCode, extended,
                                                   same ? 1 : 0);
            if (status != 0)
                return behaviorFailure(access, status,
                                       "CtrlOpersPl::postctrlBehaviorParams:getCtrlAutoConfig:nRetValue:  %1% ");
            if (code != -1 && !same) put(record, qx_auto_cfg::option, std::uint64_t(code));
        }
        if (asked.Has("parameters")) {
            const json::Object& changes = asked["parameters"];
            // A value that is no boolean counts as false.
            auto flag = [&](const char* key) {
                bool on = false;
                return body::read(changes, key, on) == body::READ && on;
            };
            const struct {
                const char* key;
                Field field;
                bool inverted;
                bool multiOnly;
            } order[] = {
                {"enableAutoSecure", qx_auto_cfg::autoSecure, false, false},
                {"enableSESManagement", qx_auto_cfg::sesManagementDisabled, true, false},
                {"enableForceLowLatency", qx_auto_cfg::forceLowLatency, false, false},
                {"enableLowLatencyWithDRAM", qx_auto_cfg::lowLatencyWithDram, false, false},
                {"enableErrorRecovery", qx_auto_cfg::errorRecoveryDisabled, true, false},
                {"enableFailOnError", qx_auto_cfg::failOnErrorDisabled, true, false},
                {"enablePinnedCache", qx_auto_cfg::pinnedCacheDisabled, true, false},
                {"enableMultipath", qx_auto_cfg::multipath, false, true},
                {"enableXCopy", qx_auto_cfg::xcopy, false, true},
                {"enableMultiInit", qx_auto_cfg::multiInit, false, false},
            };
            for (const auto& p : order) {
                if (!changes.Has(p.key) || (p.multiOnly && !multi)) continue;
                put(record, p.field, flag(p.key) != p.inverted ? 1 : 0);
            }
            if (changes.Has(SMART_MODE_KEY)) {
                std::string text;
                const int smart = body::read(changes, SMART_MODE_KEY, text) == body::READ
                                      ? getBehaviorSmartModeValue(text)
                                      : -1;
                if (smart != -1) put(record, qx_auto_cfg::smartMode, std::uint64_t(smart));
            }
        }
        status = table.setControllerBehaviorMode(id, record, access.server(), access.session());
        utils::formatted_log_t(DEBUG, "CtrlOpersPl::postctrlBehaviorParams:setControllerBehaviorMode:nRetValue:%1%") %
            status;
        if (status == int(FIRMWARE_REBOOT_REQUIRED)) {
            answers::success(response);
            const char* text = table.getErrorDesc(status);
            json::Object restart;
            restart["code"] = FIRMWARE_REBOOT_REQUIRED;
            restart["description"] = std::string(text == nullptr ? "" : text);
            static_cast<json::Array&>(response["status"]).Insert(restart);
            return OK;
        }
        if (status != 0) {
            const char* text = table.getErrorDesc(status);
            answers::commandFailure(response, unsigned(utils::Conversion::hexStringto_int(text == nullptr ? "" : text)),
                                    status, access.requestUri());
            return BAD_REQUEST;
        }
        return answers::success(response);
    } catch (const utils::InputException& e) {
        return answers::inputException(response, e);
    }
}

}  // namespace plugins
