// The member tables of the creation routes and the check of an entry
// against them.

#include "libwebplugins/kit/CreationMembers.h"

#include <strings.h>

#include <algorithm>

namespace plugins {
namespace creationmembers {

namespace {

// The group's, a virtual drive's and its settings' members both
// generations read.
#define COMMON_MEMBERS                                                                                          \
    {"driveGroup.raidLevel", Kind::TEXT}, {"driveGroup.physicalDevices", Kind::ARRAY},                          \
        {"driveGroup.spanDrives", Kind::ARRAY}, {"driveGroup.encryption", Kind::TEXT},                          \
        {"driveGroup.scsiUnmap", Kind::TEXT}, {"driveGroup.protection", Kind::TEXT},                            \
        {"driveGroup.diskCachePolicy", Kind::TEXT}, {"driveGroup.disableCoolOffPeriod", Kind::ANY},             \
        {"driveGroup.writeSameUnmap", Kind::TEXT}, {"driveGroup.CryptographicErase", Kind::TEXT},               \
        {"driveGroup.ignoreAutoAssignPolicy", Kind::ANY}, {"virtualDrives[].name", Kind::TEXT},                 \
        {"virtualDrives[].size", Kind::OBJECT}, {"virtualDrives[].stripeSize", Kind::OBJECT},                   \
        {"virtualDrives[].initialization", Kind::TEXT}, {"virtualDrives[].clusterAccess", Kind::TEXT},          \
        {"virtualDrives[].type", Kind::TEXT}, {"virtualDrives[].setting", Kind::OBJECT},                        \
        {"virtualDrives[].setting.readPolicy", Kind::TEXT}, {"virtualDrives[].setting.writePolicy", Kind::TEXT}, \
        {"virtualDrives[].setting.ioCachePolicy", Kind::TEXT},                                                  \
        {"virtualDrives[].setting.diskCachePolicy", Kind::TEXT},                                                \
        {"virtualDrives[].setting.accessPolicy", Kind::TEXT},                                                   \
        {"virtualDrives[].setting.powerSavingPolicy", Kind::TEXT},                                              \
        {"virtualDrives[].setting.initialization", Kind::TEXT},                                                 \
        {"virtualDrives[].setting.clusterAccess", Kind::TEXT}

bool ofKind(const json::UnknownElement& e, Kind kind)
{
    switch (kind) {
    case Kind::TEXT: return e.type() == json::Type::String;
    case Kind::OBJECT: return e.type() == json::Type::Object;
    case Kind::ARRAY: return e.type() == json::Type::Array;
    case Kind::BOOLEAN: return e.type() == json::Type::Boolean;
    case Kind::TEXT_OR_DEFAULT: {
        if (e.type() == json::Type::String) return true;
        if (e.type() != json::Type::Object) return false;
        const json::Object& setting = e;
        auto found = setting.Find("default");
        return found != setting.End() && found->element.type() == json::Type::String;
    }
    case Kind::ANY: return true;
    }
    return true;
}

std::string lastName(const std::string& place)
{
    const std::size_t dot = place.rfind('.');
    return dot == std::string::npos ? place : place.substr(dot + 1);
}

// The members of one object of the entry, at `place` ("driveGroup",
// "virtualDrives[]", "virtualDrives[].setting"), named `shown` in a
// refusal ("virtualDrives[0]").
std::string refusedIn(const json::Object& object, const std::string& place, const std::string& shown,
                      const Members& table)
{
    for (auto it = object.Begin(); it != object.End(); ++it) {
        const std::string at = place + "." + it->name;
        const std::string named = shown + "." + it->name;
        const Member* row = nullptr;
        bool elsewhere = false, otherCase = false;
        for (const Member& m : table) {
            const std::string name = lastName(m.place);
            if (at == m.place) row = &m;
            else if (name == it->name) elsewhere = true;
            else if (strcasecmp(name.c_str(), it->name.c_str()) == 0) otherCase = true;
        }
        if (row != nullptr) {
            if (!ofKind(it->element, row->kind)) return named;
            continue;
        }
        if (elsewhere || otherCase) return named;
    }
    return std::string();
}

std::string notTakenIn(const json::Object& object, const std::string& place, const std::string& shown,
                       const Members& table, const std::vector<std::string>& takes)
{
    for (auto it = object.Begin(); it != object.End(); ++it) {
        const std::string at = place + "." + it->name;
        const bool known = std::any_of(table.begin(), table.end(), [&](const Member& m) { return at == m.place; });
        if (known && std::find(takes.begin(), takes.end(), at) == takes.end()) return shown + "." + it->name;
    }
    return std::string();
}

const json::Object* objectAt(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::Object
               ? &static_cast<const json::Object&>(found->element)
               : nullptr;
}

}  // namespace

const Members& older()
{
    static const Members table = {COMMON_MEMBERS};
    return table;
}

const Members& gen8()
{
    static const Members table = {COMMON_MEMBERS,
                                  // The policies may be given as the service's settings,
                                  // whose default is taken.
                                  {"virtualDrives[].setting.readPolicy", Kind::TEXT_OR_DEFAULT},
                                  {"virtualDrives[].setting.writePolicy", Kind::TEXT_OR_DEFAULT}};
    return table;
}

// Each object of the entry with its place and its name in a refusal.
template <typename Check>
std::string eachObject(const json::Object& entry, Check check)
{
    if (const json::Object* group = objectAt(entry, "driveGroup")) {
        const std::string r = check(*group, "driveGroup", "driveGroup");
        if (!r.empty()) return r;
    }
    auto drives = entry.Find("virtualDrives");
    if (drives == entry.End() || drives->element.type() != json::Type::Array) return std::string();
    const json::Array& list = drives->element;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        if (list[i].type() != json::Type::Object) continue;
        const json::Object& drive = list[i];
        const std::string shown = "virtualDrives[" + std::to_string(i) + "]";
        std::string r = check(drive, "virtualDrives[]", shown);
        if (!r.empty()) return r;
        if (const json::Object* setting = objectAt(drive, "setting")) {
            r = check(*setting, "virtualDrives[].setting", shown + ".setting");
            if (!r.empty()) return r;
        }
    }
    return std::string();
}

std::string notTaken(const json::Object& entry, const Members& table, const std::vector<std::string>& takes)
{
    return eachObject(entry, [&](const json::Object& o, const std::string& place, const std::string& shown) {
        return notTakenIn(o, place, shown, table, takes);
    });
}

std::string refused(const json::Object& entry, const Members& table)
{
    // An entry builds on a free space or on a new group: with both, the
    // group would be left unread.
    auto space = entry.Find("uponFreeSpace");
    const json::Object* group = objectAt(entry, "driveGroup");
    if (space != entry.End() && space->element.type() == json::Type::String &&
        !static_cast<const json::String&>(space->element).Value().empty() && group != nullptr &&
        group->Begin() != group->End())
        return "driveGroup";
    return eachObject(entry, [&](const json::Object& o, const std::string& place, const std::string& shown) {
        return refusedIn(o, place, shown, table);
    });
}

}  // namespace creationmembers
}  // namespace plugins
