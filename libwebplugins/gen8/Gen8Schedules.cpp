// The Gen8 schedule words, texts and exclusions shared by the patrol-read
// and consistency-check operations.

#include "libwebplugins/gen8/Gen8Schedules.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>

#include "libctlstore/Records.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ElementUri.h"

namespace plugins {
namespace gen8 {

namespace {

namespace sc = records::qx8_schedule;
const std::uint64_t CONTROLLER_CLOCK_UP_TO = 946079999999ULL;

struct Word {
    const char* text;
    std::uint8_t number;
};
const Word WORDS[] = {{"ENABLED", 1}, {"DISABLED", 0}, {"HOURLY", 2}, {"DAILY", 4}, {"WEEKLY", 8}};

// The unit names of the frequencies; an interval of the same code reads
// "WEEKLY" where a unit reads "WEEK".
const char* unitName(std::uint64_t code)
{
    switch (code) {
    case sc::CONTINUOUSLY:
        return "CONTINUOUSLY";
    case sc::HOURLY:
        return "HOURLY";
    case sc::DAILY:
        return "DAILY";
    case sc::WEEKLY:
        return "WEEK";
    default:
        return nullptr;
    }
}

json::Object frequency(double value, std::uint64_t unitCode)
{
    json::Object f;
    f["value"] = value;
    if (const char* unit = unitName(unitCode)) f["unit"] = unit;
    return f;
}

void startMember(json::Object& out, const void* record)
{
    const std::uint64_t start = records::get(record, sc::startTime);
    if (start != 0) out["startTime"] = scheduleStartText(start);
}

}  // namespace

std::uint8_t scheduleWordNumber(const std::string& word)
{
    for (const Word& w : WORDS)
        if (word == w.text) return w.number;
    return UNKNOWN_SCHEDULE_WORD;
}

std::string scheduleStartText(std::uint64_t milliseconds)
{
    if (milliseconds > CONTROLLER_CLOCK_UP_TO) {
        const std::time_t seconds = std::time_t(milliseconds / 1000);
        struct tm local = {};
        if (localtime_r(&seconds, &local) == nullptr) return "unknown";
        char text[64];
        std::snprintf(text, sizeof text, "%d-%d-%dT%d:%d:%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
        return text;
    }
    return utils::DateTime::getRFC3339Time(static_cast<long>(milliseconds / 1000));
}

bool scheduleStartMilliseconds(const std::string& text, std::uint64_t& milliseconds)
{
    struct tm when = {};
    try {
        utils::DateTime::fromIsoString(text, when);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops:startTime not a date and time:%1%") % e.what();
        return false;
    }
    when.tm_isdst = -1;
    const std::time_t seconds = mktime(&when);
    if (seconds == std::time_t(-1) || seconds < 0) return false;
    milliseconds = std::uint64_t(seconds) * 1000;
    return true;
}

json::Array allowedIntervals(const void* current)
{
    const std::uint64_t offered = records::get(current, sc::frequencyGate);
    json::Array intervals;
    const struct {
        std::uint8_t bit;
        const char* name;
    } ORDER[] = {{sc::HOURLY, "HOURLY"}, {sc::DAILY, "DAILY"}, {sc::WEEKLY, "WEEKLY"}, {sc::CONTINUOUSLY, "CONTINUOUSLY"}};
    for (const auto& o : ORDER)
        if (offered & o.bit) intervals.Insert(json::String(o.name));
    return intervals;
}

json::Object currentSchedule(const void* current)
{
    json::Object out;
    out["execFrequency"] = frequency(double(records::get(current, sc::interval)), records::get(current, sc::frequencyGate));
    out["maxFrequency"] =
        frequency(double(records::get(current, sc::maxFrequency)), records::get(current, sc::maxFrequencyUnit));
    startMember(out, current);
    return out;
}

json::Object factorySchedule(const void* defaults, const void* presence)
{
    const auto value = [&](const records::Field& f) {
        return records::get(presence, f) == 0xFFFF ? double(records::get(defaults, f)) : 0.0;
    };
    json::Object out;
    out["maxConcurrency"] = value(sc::maxConcurrency);
    out["execFrequency"] = frequency(value(sc::interval), records::get(defaults, sc::frequencyGate));
    out["maxFrequency"] = frequency(value(sc::maxFrequency), records::get(defaults, sc::maxFrequencyUnit));
    startMember(out, defaults);
    return out;
}

bool excludedTargetIds(const json::UnknownElement& member, const std::string& serverId, std::uint32_t controllerId,
                       std::uint32_t bitCount, std::vector<std::uint16_t>& ids)
{
    ids.clear();
    if (member.type() != json::Type::Array) return false;
    const json::Array& uris = member;
    if (uris.Size() > MOST_EXCLUDED_VIRTUAL_DRIVES) return false;
    for (const json::UnknownElement& e : uris) {
        if (e.type() != json::Type::String) return false;
        ElementRef ref;
        if (!parseGen8ElementUri(static_cast<const json::String&>(e).Value(), serverId, controllerId,
                                 ELEMENT_VIRTUAL_DRIVE, ref) ||
            ref.id >= bitCount)
            return false;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getExcludedVdsTargetId:nLdid:%1%") % ref.id;
        ids.push_back(std::uint16_t(ref.id));
    }
    return true;
}

std::vector<unsigned char> exclusionBitmap(std::uint32_t bitCount, const std::vector<std::uint16_t>& ids)
{
    namespace bm = records::qx8_bitmap;
    std::vector<unsigned char> bitmap(bm::WORDS + 4 * std::max<std::uint32_t>(1, bm::words(bitCount)), 0);
    records::put(bitmap.data(), bm::validBits, bitCount);
    for (std::uint16_t id : ids)
        if (id < bitCount) bitmap[bm::WORDS + id / 8] |= std::uint8_t(1u << (id % 8));
    return bitmap;
}

namespace {

double numberOf(const json::UnknownElement& e)
{
    return e.type() == json::Type::Number ? static_cast<const json::Number&>(e).Value() : 0.0;
}
std::string textOf(const json::UnknownElement& e)
{
    return e.type() == json::Type::String ? static_cast<const json::String&>(e).Value() : std::string();
}

bool periodic(std::uint8_t word) { return word == 2 || word == 4 || word == 8; }

}  // namespace

ScheduleRead scheduleRead(const _COMMAND_HELPER_8_PARAMETERS& block)
{
    ScheduleRead read;
    void* const from[3] = {block.results[0], block.results[5], block.results[6]};
    unsigned char* const to[3] = {read.current, read.mask, read.defaults};
    for (int i = 0; i < 3; ++i)
        if (from[i] != nullptr) std::memcpy(to[i], from[i], sc::SIZE);
    read.whole = from[0] != nullptr && from[1] != nullptr;
    if (block.results[1] != nullptr)
        read.bitCount = std::uint32_t(records::get(block.results[1], records::qx8_bitmap::validBits));
    return read;
}

int writeSchedule(int (*slot)(_COMMAND_HELPER_8_PARAMETERS*), _COMMAND_HELPER_8_PARAMETERS& block, unsigned char* record,
                  std::uint32_t bitCount, const std::vector<std::uint16_t>& ids)
{
    std::vector<unsigned char> bitmap = exclusionBitmap(bitCount, ids);
    block.results[0] = record;
    block.results[1] = bitmap.data();
    const int status = slot(&block);
    block.results[0] = block.results[1] = nullptr;
    return status;
}

json::Array allowedModes()
{
    json::Array modes;
    modes.Insert(json::String("DISABLED"));
    modes.Insert(json::String("ENABLED"));
    return modes;
}

const json::Object* scheduleParameters(const json::Object& request, json::Object& response,
                                       http::HTTPCommand::HTTPStatus_& refusal)
{
    auto found = request.Find("parameters");
    if (found == request.End() || found->element.type() != json::Type::Object) {
        refusal = answers::memberNotRead(response, "parameters", found != request.End());
        return nullptr;
    }
    const json::Object& parameters = found->element;
    if (parameters.Find("mode") == parameters.End()) {
        refusal = answers::memberAbsent(response, "parameters.mode");
        return nullptr;
    }
    return &parameters;
}

bool readScheduleChange(const json::Object& parameters, const std::string& serverId, std::uint32_t controllerId,
                        std::uint32_t bitCount, ScheduleChange& change)
{
    auto member = [&](const char* name) -> const json::UnknownElement* {
        auto found = parameters.Find(name);
        return found == parameters.End() ? nullptr : &found->element;
    };
    const json::UnknownElement* mode = member("mode");
    if (mode == nullptr) return false;
    std::string word = textOf(*mode);
    utils::StringHelper::to_upper(word);
    change.mode = scheduleWordNumber(word);
    if (change.mode == UNKNOWN_SCHEDULE_WORD) return false;
    if (const json::UnknownElement* e = member("maxConcurrency")) change.concurrency = numberOf(*e);
    if (const json::UnknownElement* e = member("isIncludeSSD"))
        change.includeSsd = e->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*e).Value();
    if (const json::UnknownElement* e = member("intervalFrequency")) {
        const double f = numberOf(*e);
        change.intervalFrequency = f >= 0 && f < 4294967296.0 ? std::uint16_t(std::uint64_t(f) & 0xFFFF) : 0;
    }
    if (const json::UnknownElement* e = member("interval")) {
        change.interval = scheduleWordNumber(textOf(*e));
        if (*change.interval == UNKNOWN_SCHEDULE_WORD) return false;
    }
    if (const json::UnknownElement* e = member("startImmediately"))
        change.startImmediately = e->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*e).Value();
    if (const json::UnknownElement* e = member("startTime")) {
        std::uint64_t ms = 0;
        if (!scheduleStartMilliseconds(textOf(*e), ms)) return false;
        change.startMs = ms;
    }
    if (const json::UnknownElement* e = member("excludeVirtualDrives")) {
        const bool empty = e->type() != json::Type::Array || static_cast<const json::Array&>(*e).Empty();
        if (!empty && !excludedTargetIds(*e, serverId, controllerId, bitCount, change.excluded)) return false;
    }
    return true;
}

bool concurrencyWithin(double concurrency, std::uint32_t limit)
{
    return concurrency >= 1 && concurrency <= double(limit) && concurrency == double(std::uint64_t(concurrency));
}

void applyIntervals(const ScheduleChange& change, const void* mask, bool enhancedScheduling, void* record)
{
    const auto may = [&](const records::Field& f) { return records::get(mask, f) != 0; };
    const std::uint16_t frequency = change.intervalFrequency.value_or(0);
    if (change.intervalFrequency && may(sc::interval)) records::put(record, sc::interval, frequency);
    if (!change.interval) return;
    const bool kind = periodic(*change.interval);
    if (may(sc::frequencyKind) && may(sc::interval) && kind) records::put(record, sc::frequencyKind, 2);
    if (!enhancedScheduling && may(sc::intervalKind) && may(sc::intervalCount)) {
        const std::uint32_t quarters = std::uint32_t(frequency) * 4;
        records::put(record, sc::intervalCount, quarters > 65534 ? 65535 : quarters);
        if (kind) records::put(record, sc::intervalKind, 2);
    }
}

}  // namespace gen8
}  // namespace plugins
