// The configuration service's RAID levels, settings and limits read as the
// rule of what a creation builds.

#include "libwebplugins/kit/CreationRules.h"

#include "libsysbase/Conversion.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/ConfigurationUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plugins {
namespace creationrules {

namespace {

// A whole number of the answer; -1 where it is absent or none.
double whole(const json::UnknownElement* e)
{
    if (e == nullptr || e->type() != json::Type::Number) return -1;
    const double v = static_cast<const json::Number&>(*e).Value();
    return std::isfinite(v) && v >= 0 && std::floor(v) == v ? v : -1;
}

double whole(const json::Object& object, const char* name) { return whole(answerMembers::find(object, {name})); }

const json::Object* levelNamed(const json::Array& raidLevels, const std::string& level, const std::string& type)
{
    for (const json::UnknownElement& e : raidLevels) {
        if (e.type() != json::Type::Object) continue;
        const json::Object& entry = e;
        const std::string kind = answerMembers::text(entry, {"type"});
        if ((kind.empty() ? std::string("NORMAL") : kind) != type) continue;
        const json::UnknownElement* text = answerMembers::find(entry, {"raidLevel"});
        if (text != nullptr && text->type() == json::Type::String &&
            static_cast<const json::String&>(*text).Value() == level)
            return &entry;
    }
    return nullptr;
}

bool withinLimits(const json::Object& entry, unsigned drives)
{
    const double fewest = whole(entry, "minDisks"), most = whole(entry, "maxDisks");
    if (fewest < 0 || most < 0 || drives < fewest || drives > most) return false;
    return !answerMembers::flag(entry, {"isPhysicalDeviceCountEvenOnly"}) || drives % 2 == 0;
}

bool distributionLists(const json::Object& entry, unsigned drives, unsigned spans, Layouts layouts)
{
    for (const json::UnknownElement& e : answerMembers::array(entry, {"physicalDeviceDistribution"})) {
        if (e.type() != json::Type::Object) continue;
        const json::Object& row = e;
        if (whole(row, "count") != drives) continue;
        for (const json::UnknownElement& d : answerMembers::array(row, {"possibleSpanCount"}))
            if (whole(&d) == spans || (layouts == Layouts::ONE_SPAN_IS_ANY && whole(&d) == 1)) return true;
        return false;
    }
    return false;
}

// The judgement of spans of these drive counts by the level's entry.
Refusal judgeEntry(const json::Object* entry, const std::vector<unsigned>& spanDrives, Layouts layouts)
{
    if (entry == nullptr || !answerMembers::flag(*entry, {"isConfigurable"})) return Refusal::LEVEL;
    if (spanDrives.empty()) return Refusal::SPANS;
    unsigned total = 0;
    for (unsigned n : spanDrives) {
        if (n == 0 || n != spanDrives.front()) return Refusal::SPANS;
        total += n;
    }
    const unsigned spans = unsigned(spanDrives.size());
    if (!answerMembers::flag(*entry, {"isSpanned"})) return spans == 1 && withinLimits(*entry, total) ? Refusal::NONE : Refusal::SPANS;
    return distributionLists(*entry, total, spans, layouts) ? Refusal::NONE : Refusal::SPANS;
}

}  // namespace

json::Array levelsOf(const json::Object& serviceAnswer)
{
    return answerMembers::array(serviceAnswer, {"value", "properties", "raidLevels"});
}

Refusal judge(const json::Array& raidLevels, const std::string& level, const std::vector<unsigned>& spanDrives,
              Layouts layouts, const std::string& type)
{
    return judgeEntry(levelNamed(raidLevels, level, type), spanDrives, layouts);
}

std::vector<bool> oneSpanCounts(const json::Array& raidLevels, const std::string& level, unsigned most,
                                const std::string& type)
{
    std::vector<bool> taken(std::size_t(most) + 1, false);
    const json::Object* entry = levelNamed(raidLevels, level, type);
    if (entry == nullptr) return taken;
    for (unsigned n = 1; n <= most; ++n) taken[n] = judgeEntry(entry, {n}, Layouts::AS_LISTED) == Refusal::NONE;
    return taken;
}

const char* memberOf(Refusal refusal)
{
    return refusal == Refusal::LEVEL ? "driveGroup.raidLevel" : "driveGroup.spanDrives";
}

namespace {

const unsigned PLAIN_SETTINGS = 1;

const json::Object* settingsNumbered(const json::Array& settings, double id)
{
    for (const json::UnknownElement& e : settings)
        if (e.type() == json::Type::Object && whole(static_cast<const json::Object&>(e), "settingId") == id)
            return &static_cast<const json::Object&>(e);
    return nullptr;
}

// Whether the class lists every one of the drives.
bool classHolds(const json::Object& driveClass, const std::vector<std::string>& driveIds)
{
    std::vector<std::string> listed;
    for (const json::UnknownElement& d : answerMembers::array(driveClass, {"physicalDevices"}))
        if (d.type() == json::Type::Object)
            listed.push_back(answerMembers::text(static_cast<const json::Object&>(d), {"properties", "displayId"}));
    for (const std::string& id : driveIds)
        if (std::find(listed.begin(), listed.end(), id) == listed.end()) return false;
    return true;
}

}  // namespace

json::Object settingsFor(const json::Object& serviceAnswer, const std::string& level,
                         const std::vector<std::string>& driveIds)
{
    const json::Object properties = answerMembers::object(serviceAnswer, {"value", "properties"});
    const json::Array settings = answerMembers::array(properties, {"settings"});
    const json::Object* entry = levelNamed(answerMembers::array(properties, {"raidLevels"}), level, "NORMAL");
    const double raidId = entry == nullptr ? -1 : whole(*entry, "raidId");
    if (raidId >= 0 && !driveIds.empty()) {
        for (const json::UnknownElement& c : answerMembers::array(properties, {"diskGroups"})) {
            if (c.type() != json::Type::Object || !classHolds(c, driveIds)) continue;
            const double groupId = whole(static_cast<const json::Object&>(c), "groupId");
            for (const json::UnknownElement& a : answerMembers::array(properties, {"allowedConfiguration"})) {
                if (a.type() != json::Type::Object) continue;
                const json::Object& row = a;
                if (whole(row, "raidId") != raidId || whole(row, "groupId") != groupId) continue;
                if (const json::Object* named = settingsNumbered(settings, whole(row, "settingId"))) return *named;
            }
        }
    }
    if (const json::Object* plain = settingsNumbered(settings, PLAIN_SETTINGS)) return *plain;
    for (const json::UnknownElement& e : settings)
        if (e.type() == json::Type::Object) return e;
    return json::Object();
}

bool allows(const json::Object& settings, const char* member, const std::string& text)
{
    const json::UnknownElement* setting = answerMembers::find(settings, {member});
    if (setting == nullptr || setting->type() != json::Type::Object) return false;
    const json::UnknownElement* allowed = answerMembers::find(*setting, {"allowed"});
    if (allowed == nullptr || allowed->type() != json::Type::Array)
        return answerMembers::text(settings, {member, "default"}) == text;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(*allowed))
        if (e.type() == json::Type::String && static_cast<const json::String&>(e).Value() == text) return true;
    return false;
}

std::string defaultOf(const json::Object& settings, const char* member)
{
    const std::string text = answerMembers::text(settings, {member, "default"});
    return allows(settings, member, text) ? text : std::string();
}

namespace {

int stripeCode(const json::Object& o, bool binaryNames)
{
    const double value = whole(o, "value");
    std::string unit = answerMembers::text(o, {"unit"});
    if (value < 0 || value > 65535 || unit.empty()) return 0;
    unsigned short v = static_cast<unsigned short>(value);
    ConfigurationUtility utility("QX");
    return utility.convertStripSizeToNumber(v, unit, 0, binaryNames, 2);
}

int stripeCode(const json::UnknownElement& size, bool binaryNames)
{
    return size.type() == json::Type::Object ? stripeCode(static_cast<const json::Object&>(size), binaryNames) : 0;
}

}  // namespace

Stripe stripeAsked(const json::Object& stripeSize, const json::Object& settings, bool binaryNames)
{
    Stripe stripe;
    std::string unit = answerMembers::text(stripeSize, {"unit"});
    const json::UnknownElement* value = answerMembers::find(stripeSize, {"value"});
    if (unit.empty()) {
        if (value != nullptr)
            stripe.refused = "stripeSize.unit";
        else
            stripe.code = defaultStripe(settings, binaryNames);
        return stripe;
    }
    if (!utils::Conversion::takesSizeUnit(unit)) {
        stripe.refused = "stripeSize.unit";
        return stripe;
    }
    const double size = whole(value);
    if (size < 0 || size > 65535) {
        stripe.refused = "stripeSize.value";
        return stripe;
    }
    const int code = stripeCode(stripeSize, binaryNames);
    const std::vector<int> allowed = allowedStripes(settings, binaryNames);
    if (code <= 0 || std::find(allowed.begin(), allowed.end(), code) == allowed.end())
        stripe.refused = "stripeSize";
    else
        stripe.code = code;
    return stripe;
}

std::vector<int> allowedStripes(const json::Object& settings, bool binaryNames)
{
    std::vector<int> codes;
    const json::UnknownElement* allowed = answerMembers::find(settings, {"stripeSize", "allowed"});
    const json::UnknownElement* byDefault = answerMembers::find(settings, {"stripeSize", "default"});
    if (allowed == nullptr || allowed->type() != json::Type::Array) {
        const int code = byDefault == nullptr ? 0 : stripeCode(*byDefault, binaryNames);
        if (code > 0) codes.push_back(code);
        return codes;
    }
    for (const json::UnknownElement& e : static_cast<const json::Array&>(*allowed)) {
        const int code = stripeCode(e, binaryNames);
        if (code > 0) codes.push_back(code);
    }
    return codes;
}

int defaultStripe(const json::Object& settings, bool binaryNames)
{
    const json::UnknownElement* size = answerMembers::find(settings, {"stripeSize", "default"});
    const int code = size == nullptr ? 0 : stripeCode(*size, binaryNames);
    const std::vector<int> allowed = allowedStripes(settings, binaryNames);
    return std::find(allowed.begin(), allowed.end(), code) != allowed.end() ? code : 0;
}

namespace {

// What "maxLimit" bounds: each member, the count it bounds and how a
// refusal words it.
struct Bound {
    const char* member;
    unsigned Counts::*count;
    const char* noun;
};
const Bound HELD[] = {
    {"globalHotSpare", &Counts::globalSpares, "global hot spares"},
    {"dedicatedHotSpare", &Counts::dedicatedSpares, "dedicated hot spares"},
    {"array", &Counts::arrays, "arrays"},
    {"virtualDrive", &Counts::virtualDrives, "virtual drives"},
};
const Bound WIDTHS[] = {
    {"physicalDevicesPerArray", &Counts::drivesPerArray, "drives in one array"},
    {"spansPerVirtualDrive", &Counts::spans, "spans in one virtual drive"},
    {"virtualDrivePerDriveGroup", &Counts::groupVirtualDrives, "virtual drives in one drive group"},
    {"dedicatedHotSpareAssignment", &Counts::spareArrays, "arrays for one dedicated hot spare"},
};

// The limit the service lists; 0 where it lists none.
unsigned limitOf(const json::Object& maxLimit, const char* member)
{
    const double most = whole(maxLimit, member);
    return most > 0 && most < 4294967296.0 ? unsigned(most) : 0;
}

}  // namespace

LimitPassed passedLimit(const json::Object& maxLimit, const Counts& held, const Counts& added)
{
    LimitPassed passed;
    for (const Bound& b : HELD) {
        const unsigned most = limitOf(maxLimit, b.member);
        const unsigned asked = added.*b.count;
        if (most == 0 || asked == 0 || std::uint64_t(held.*b.count) + asked <= most) continue;
        passed.limit = std::string("maxLimit.") + b.member;
        passed.why = "the controller holds " + std::to_string(held.*b.count) + " " + b.noun + " of " +
                     std::to_string(most) + " and the request adds " + std::to_string(asked);
        return passed;
    }
    for (const Bound& b : WIDTHS) {
        const unsigned most = limitOf(maxLimit, b.member);
        if (most == 0 || added.*b.count <= most) continue;
        passed.limit = std::string("maxLimit.") + b.member;
        passed.why = "the request asks " + std::to_string(added.*b.count) + " " + b.noun + " of " +
                     std::to_string(most) + " at most";
        return passed;
    }
    return passed;
}

Room roomFor(const json::Object& maxLimit, const Counts& held, const Counts& each, unsigned wanted)
{
    Room room;
    for (; room.taken < wanted; ++room.taken) {
        Counts added = each;
        for (const Bound& b : HELD) added.*b.count = each.*b.count * (room.taken + 1);
        room.next = passedLimit(maxLimit, held, added);
        if (room.next.passed()) break;
    }
    return room;
}

Counts oneSpare(bool dedicated)
{
    Counts added;
    ++(dedicated ? added.dedicatedSpares : added.globalSpares);
    return added;
}

LimitPassed passedWidening(const json::Object& maxLimit, unsigned drives, unsigned adding)
{
    Counts widened;
    widened.drivesPerArray = drives + adding;
    return passedLimit(maxLimit, Counts(), widened);
}

unsigned wideningRoom(const json::Object& maxLimit, unsigned drives, unsigned most)
{
    unsigned taken = 0;
    while (taken < most && !passedWidening(maxLimit, drives, taken + 1).passed()) ++taken;
    return taken;
}

LimitPassed passedAssignment(const json::Object& maxLimit, unsigned arrays)
{
    Counts serving;
    serving.spareArrays = arrays;
    return passedLimit(maxLimit, Counts(), serving);
}

Counts singleDriveArray()
{
    Counts added;
    added.virtualDrives = added.arrays = added.drivesPerArray = added.spans = added.groupVirtualDrives = 1;
    return added;
}

SpareRoom spareRoom(const json::Object& maxLimit, const Counts& held)
{
    SpareRoom room;
    room.global = passedLimit(maxLimit, held, oneSpare(false));
    room.dedicated = passedLimit(maxLimit, held, oneSpare(true));
    return room;
}

void writeCounts(const json::Object& maxLimit, const Counts& held, json::Object& configured, json::Object& configurable)
{
    for (const Bound& b : HELD) {
        const unsigned most = limitOf(maxLimit, b.member), count = held.*b.count;
        configured[b.member] = json::Number(count);
        configurable[b.member] = json::Number(most > count ? most - count : 0);
    }
}

}  // namespace creationrules
}  // namespace plugins
