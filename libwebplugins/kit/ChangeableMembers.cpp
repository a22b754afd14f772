// The table of the members an update changes: the read's
// "modifiableProperties" built from it, and the refusal of a body member
// it does not offer.

#include "libwebplugins/kit/ChangeableMembers.h"

namespace plugins {
namespace changeable {

namespace {

const Member* find(const Members& members, const std::string& place)
{
    for (const Member& m : members)
        if (m.place == place) return &m;
    return nullptr;
}

bool groups(const Members& members, const std::string& place)
{
    const std::string prefix = place + ".";
    for (const Member& m : members)
        if (m.place.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// The first member within a group no update changes, by its full place:
// the group itself when it is empty or no object.
std::string firstWithin(const json::UnknownElement& element, const std::string& place)
{
    if (element.type() != json::Type::Object) return place;
    const json::Object& object = element;
    if (object.Begin() == object.End()) return place;
    return firstWithin(object.Begin()->element, place + "." + object.Begin()->name);
}

std::string refusedIn(const json::Object& object, const std::string& at, const Members& members)
{
    for (auto it = object.Begin(); it != object.End(); ++it) {
        const std::string place = at.empty() ? it->name : at + "." + it->name;
        if (const Member* m = find(members, place)) {
            if (!m->offered) return place;
            continue;
        }
        if (!groups(members, place)) return firstWithin(it->element, place);
        if (it->element.type() != json::Type::Object) continue;
        const std::string inner = refusedIn(static_cast<const json::Object&>(it->element), place, members);
        if (!inner.empty()) return inner;
    }
    return std::string();
}

bool ofKind(const json::UnknownElement& element, Kind kind)
{
    return element.type() == (kind == Kind::BOOLEAN ? json::Type::Boolean : json::Type::String);
}

std::string wrongIn(const json::Object& object, const std::string& at, const Members& members)
{
    for (auto it = object.Begin(); it != object.End(); ++it) {
        const std::string place = at.empty() ? it->name : at + "." + it->name;
        if (const Member* m = find(members, place)) {
            if (!ofKind(it->element, m->kind)) return place;
            continue;
        }
        if (!groups(members, place)) continue;
        if (it->element.type() != json::Type::Object) return place;
        const std::string inner = wrongIn(static_cast<const json::Object&>(it->element), place, members);
        if (!inner.empty()) return inner;
    }
    return std::string();
}

}  // namespace

json::Object offered(const Members& members)
{
    json::Object out;
    for (const Member& m : members) {
        json::Object* at = &out;
        std::string rest = m.place;
        for (std::size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.')) {
            const std::string group = rest.substr(0, dot);
            auto found = at->Find(group);
            if (found == at->End() || found->element.type() != json::Type::Object) (*at)[group] = json::Object();
            at = &static_cast<json::Object&>((*at)[group]);
            rest = rest.substr(dot + 1);
        }
        (*at)[rest] = json::Boolean(m.offered);
    }
    return out;
}

std::string refused(const json::Object& body, const Members& members) { return refusedIn(body, "", members); }

std::string ofWrongType(const json::Object& body, const Members& members) { return wrongIn(body, "", members); }

bool offers(const Members& members, const std::string& place)
{
    const Member* m = find(members, place);
    return m != nullptr && m->offered;
}

}  // namespace changeable
}  // namespace plugins
