// The configuration service's RAID levels read as the rule of what a
// creation builds.

#include "libwebplugins/kit/CreationRules.h"

#include "libwebplugins/kit/AnswerMembers.h"

#include <cmath>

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

}  // namespace

json::Array levelsOf(const json::Object& serviceAnswer)
{
    return answerMembers::array(serviceAnswer, {"value", "properties", "raidLevels"});
}

Refusal judge(const json::Array& raidLevels, const std::string& level, const std::vector<unsigned>& spanDrives,
              Layouts layouts, const std::string& type)
{
    const json::Object* entry = levelNamed(raidLevels, level, type);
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

const char* memberOf(Refusal refusal)
{
    return refusal == Refusal::LEVEL ? "driveGroup.raidLevel" : "driveGroup.spanDrives";
}

}  // namespace creationrules
}  // namespace plugins
