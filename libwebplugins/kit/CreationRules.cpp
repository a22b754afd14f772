// The configuration service's RAID levels read as the rule of what a
// creation builds.

#include "libwebplugins/kit/CreationRules.h"

#include <cmath>

namespace plugins {
namespace creationrules {

namespace {

const json::UnknownElement* memberAt(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    return found == object.End() ? nullptr : &found->element;
}

bool flag(const json::Object& object, const char* name)
{
    const json::UnknownElement* e = memberAt(object, name);
    return e != nullptr && e->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*e).Value();
}

// A whole number of the answer; -1 where it is absent or none.
double whole(const json::UnknownElement* e)
{
    if (e == nullptr || e->type() != json::Type::Number) return -1;
    const double v = static_cast<const json::Number&>(*e).Value();
    return std::isfinite(v) && v >= 0 && std::floor(v) == v ? v : -1;
}

double whole(const json::Object& object, const char* name) { return whole(memberAt(object, name)); }

const json::Object* levelNamed(const json::Array& raidLevels, const std::string& level)
{
    for (const json::UnknownElement& e : raidLevels) {
        if (e.type() != json::Type::Object) continue;
        const json::Object& entry = e;
        const json::UnknownElement* text = memberAt(entry, "raidLevel");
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
    return !flag(entry, "isPhysicalDeviceCountEvenOnly") || drives % 2 == 0;
}

bool distributionLists(const json::Object& entry, unsigned drives, unsigned spans, Layouts layouts)
{
    const json::UnknownElement* list = memberAt(entry, "physicalDeviceDistribution");
    if (list == nullptr || list->type() != json::Type::Array) return false;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(*list)) {
        if (e.type() != json::Type::Object) continue;
        const json::Object& row = e;
        if (whole(row, "count") != drives) continue;
        const json::UnknownElement* depths = memberAt(row, "possibleSpanCount");
        if (depths == nullptr || depths->type() != json::Type::Array) return false;
        for (const json::UnknownElement& d : static_cast<const json::Array&>(*depths))
            if (whole(&d) == spans || (layouts == Layouts::ONE_SPAN_IS_ANY && whole(&d) == 1)) return true;
        return false;
    }
    return false;
}

}  // namespace

json::Array levelsOf(const json::Object& serviceAnswer)
{
    const json::UnknownElement* value = memberAt(serviceAnswer, "value");
    if (value == nullptr || value->type() != json::Type::Object) return json::Array();
    const json::UnknownElement* properties = memberAt(*value, "properties");
    if (properties == nullptr || properties->type() != json::Type::Object) return json::Array();
    const json::UnknownElement* levels = memberAt(*properties, "raidLevels");
    if (levels == nullptr || levels->type() != json::Type::Array) return json::Array();
    return *levels;
}

Refusal judge(const json::Array& raidLevels, const std::string& level, const std::vector<unsigned>& spanDrives,
              Layouts layouts)
{
    const json::Object* entry = levelNamed(raidLevels, level);
    if (entry == nullptr || !flag(*entry, "isConfigurable")) return Refusal::LEVEL;
    if (spanDrives.empty()) return Refusal::SPANS;
    unsigned total = 0;
    for (unsigned n : spanDrives) {
        if (n == 0 || n != spanDrives.front()) return Refusal::SPANS;
        total += n;
    }
    const unsigned spans = unsigned(spanDrives.size());
    if (!flag(*entry, "isSpanned")) return spans == 1 && withinLimits(*entry, total) ? Refusal::NONE : Refusal::SPANS;
    return distributionLists(*entry, total, spans, layouts) ? Refusal::NONE : Refusal::SPANS;
}

const char* memberOf(Refusal refusal)
{
    return refusal == Refusal::LEVEL ? "driveGroup.raidLevel" : "driveGroup.spanDrives";
}

}  // namespace creationrules
}  // namespace plugins
