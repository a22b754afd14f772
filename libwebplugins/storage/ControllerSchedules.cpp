// The older controller's background-task schedules: the consistency-check
// and patrol-read descriptors and their writes, and the controller-level
// progress. The schedules travel in the basic or the extended layout of
// their records, whichever the controller's extended logical-drive flag
// names; reads and writes always take the same one. A write reads the
// whole record, changes the fields the request names and writes it back
// once every member has been checked.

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
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"

namespace plugins {

namespace {

using namespace records;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status UNPROCESSABLE = static_cast<Status>(422);

// Drive states and media the background tasks look at.
const std::uint16_t NO_DRIVE = 0xFFFF;
const std::uint64_t LD_OFFLINE = 0;
const std::uint64_t TRANSPORT_READY = 0x0E;

using operations::invalidParameter;
using operations::isSWRController;
using operations::openForWrite;
using operations::operationSteps;
using operations::readController;

}  // namespace

namespace {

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

bool extendedLds(const _QX_CTRL_INFO& info) { return get(&info, qx_ctrl_info::supportMaxExtLDs) != 0; }

// Whether a drive counts towards the drives a background task can use.
// Solid-state drives count for patrol read only where the controller lets
// it scan them.
bool usableDrive(const _QX_PD_INFO& pd, const _QX_CTRL_INFO& info, std::uint8_t prOption, bool everyMedium)
{
    const std::uint64_t state = get(&pd, qx_pd_info::fwState);
    if (state != records::qx_pd_info::STATE_ONLINE && state != records::qx_pd_info::STATE_HOT_SPARE) return false;
    if (get(&pd, qx_pd_info::ddfForeign) != 0 || get(&pd, qx_pd_info::isEPD) != 0) return false;
    if (everyMedium || get(&pd, qx_pd_info::mediaType) != qx_pd_info::MEDIA_SSD) return true;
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
    return uris::virtualDriveBelow(controllerUri, targetId);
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

// What the descriptor offers and a request may ask for: a RAID controller
// (no software RAID) with online drives and a virtual drive a check may
// run on.
rules::Actions checkRule(ControllerAccess& access)
{
    return rules::olderConsistencyCheck(getNoOfOnlinePds(access, true) != 0, getCCAllowedLogicalDriveCount(access) != 0,
                                        isSWRController(access));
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
        const rules::Actions rule = checkRule(access);
        const bool allowed = full && rules::allows(rule, "SCHEDULE");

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

        cc.actions = rule;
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
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (!rules::allows(checkRule(access), action)) return invalidParameter(access, UNPROCESSABLE);

        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0) return access.commandFailed(status, "CtrlOpersPl::postCtrlCCOper:getCtrlInfo:nRetVal:  %1% ");
        // The record goes back whole: read afresh and held until written.
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::OLDER, access.serverId(), access.controllerId(), opcodes::GET_CC_SCHEDULE_PROPS));
        ScheduleRecord schedule(CONSISTENCY_CHECK);
        {
            const utils::FreshReads fresh;
            status = schedule.read(access, extendedLds(info));
        }
        if (status != 0)
            return access.commandFailed(status,
                                        schedule.readLog("CtrlOpersPl::postCtrlCCOper:", ":nRetVal:  %1% ").c_str());
        const json::Object parameters = static_cast<const json::Object&>(request["parameters"]);
        if (!parameters.Has("mode")) return answers::memberAbsent(response, "parameters.mode");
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

const std::uint8_t PR_DISABLED = 2;

// What the patrol-read rule goes by, read of the controller, its virtual
// drives and its patrol read; the virtual drives patrol read may cover
// into drives. False with the failed read answered (failure is the status
// to answer with).
bool patrolReadFacts(ControllerAccess& access, const _QX_CTRL_INFO& info, const ScheduleRecord& props,
                     const std::string& controllerUri, rules::PatrolReadFacts& facts, json::Array& drives,
                     Status& failure)
{
    const unsigned online = getNoOfOnlinePds(access, false);
    utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlPROper:nNumberOfOnlinePDs:%1%") % online;
    std::string kind;
    facts.raidController = getControllerTypeStr(access, kind) && kind == "QX";
    facts.onlineDrives = online > 0;
    facts.disabled = props[&ScheduleLayout::mode] == PR_DISABLED;
    facts.softwareRaid = isSWRController(access);
    std::uint8_t state = 0;
    if (!readTaskState(access, PATROL_READ, "CtrlOpersPl:getCtrlPROper:", state, failure)) return false;
    facts.state = state;
    _QX_LD_LIST list;
    int status = readLdList(access, list);
    if (status != 0) {
        failure = access.commandFailed(status, "CtrlOpersPl:getCtrlPROper:getLDList:nRetVal:  %1% ");
        return false;
    }
    getAllowedVdsList(access, list, drives, controllerUri);
    utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlPROper:allowedVdsListSize:%1%") % drives.Size();
    facts.coverable = drives.Size() != 0;
    std::uint32_t offline = 0;
    bool reconstructing = false;
    for (std::uint32_t i = 0; i < ldCount(list) && !reconstructing; ++i) {
        _QX_LD_INFO ld;
        status = readLdInfo(access, ldTargetId(list, i), ld);
        if (status != 0) {
            failure = access.commandFailed(status, "CtrlOpersPl:getCtrlPROper:getLDInfo:nRetVal:  %1% ");
            return false;
        }
        if (get(&ld, qx_ld_config::state) == LD_OFFLINE) ++offline;
        if (get(&ld, qx_ld_info::progressRecon) != 0) reconstructing = true;
    }
    facts.startBlocked = reconstructing || offline == ldCount(list) || get(&info, qx_ctrl_info::cacheIsPinned) != 0;
    return true;
}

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

        rules::PatrolReadFacts facts;
        json::Array drives;
        Status failure = OK;
        if (!patrolReadFacts(access, info, props, controllerUri, facts, drives, failure)) return failure;
        const rules::Actions rule = rules::olderPatrolRead(facts);
        pr.state = full ? rules::olderPatrolReadState(facts) : "NONE";
        pr.progressAvailable = isPatrolReadAvailable(access);

        json::Object parameters;
        parameters["allowedMode"] = wordList(PATROL_READ.allowedModes);
        parameters["maxConcurrency"] = unsigned(get(&info, qx_ctrl_info::maxConfigurablePds));
        parameters["allowedInterval"] = wordList(ALLOWED_INTERVALS);
        parameters["supportSSDPatrolRead"] = get(&info, qx_ctrl_info::supportSsdPatrolRead) != 0;
        parameters["currentFWDateTime"] = controllerClock(access);
        if (drives.Size() != 0) parameters["virtualDrives"] = drives;
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:getCtrlPROper:isStartAllowed:%1%") % rules::allows(rule, "START");

        pr.actions = rule;
        bool offered = false;
        for (const OperationAction& a : rule) offered = offered || a.allowed;
        json::Object value = pr.value(PROPERTY_ORDER);
        if (full && offered && drives.Size() != 0) value["parameters"] = parameters;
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
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (getNoOfOnlinePds(access, false) == 0) return invalidParameter(access, UNPROCESSABLE);
        // What the descriptor does not offer now is refused, not sent.
        {
            _QX_CTRL_INFO info = {};
            int status = readController(access, info);
            if (status != 0)
                return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:getCtrlInfo:nRetValue:  %1% ");
            ScheduleRecord props(PATROL_READ);
            status = props.read(access, extendedLds(info));
            if (status != 0)
                return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:getPRProp/EXT:nRetValue:%1% ");
            rules::PatrolReadFacts facts;
            json::Array drives;
            Status failure = OK;
            if (!patrolReadFacts(access, info, props, uris::controller(access.serverId(), access.controllerText()),
                                 facts, drives, failure))
                return failure;
            // The IT and IR controllers patrol nothing; a RAID controller's
            // state may not let the action run now.
            if (!facts.raidController) return answers::operationNotSupported(response);
            if (!rules::allows(rules::olderPatrolRead(facts), action))
                return answers::stateDoesNotSupport(response, "controller", "patrolRead");
        }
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

        _QX_CTRL_INFO info = {};
        int status = readController(access, info);
        if (status != 0)
            return access.commandFailed(
                status, "CtrlOperPl::postCtrlPROper:PR start/stop/suspend/resume/getCtrlInfo:nRetVal:  %1% ");
        // The record goes back whole: read afresh and held until written.
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::OLDER, access.serverId(), access.controllerId(), opcodes::GET_PATROL_READ_PROPS));
        ScheduleRecord props(PATROL_READ);
        {
            const utils::FreshReads fresh;
            status = props.read(access, extendedLds(info));
        }
        if (status != 0) return access.commandFailed(status, "CtrlOperPl::postCtrlPROper:getPRProp/EXT:nRetVal:%1% ");
        const json::Object parameters = static_cast<const json::Object&>(request["parameters"]);

        if (!parameters.Has("mode")) return answers::memberAbsent(response, "parameters.mode");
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

}  // namespace plugins
