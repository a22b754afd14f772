// The member tables of the creation routes and the check of an entry
// against them.

#include "libwebplugins/kit/CreationMembers.h"

#include <algorithm>

namespace plugins {
namespace creationmembers {

namespace {

// The entry's, the group's, a virtual drive's, its settings' and a
// spare's members both generations read.
#define COMMON_MEMBERS                                                                                             \
    {"uponFreeSpace", Kind::TEXT, FREE_SPACE}, {"ignoreAutoAssignPolicy", Kind::ANY, FREE_SPACE},                  \
        {"driveGroup", Kind::OBJECT, NEW_GROUP}, {"virtualDrives", Kind::OBJECTS, EITHER},                         \
        {"spares", Kind::OBJECTS, NEW_GROUP}, {"driveGroup.raidLevel", Kind::TEXT, EITHER},                        \
        {"driveGroup.physicalDevices", Kind::ARRAY, EITHER}, {"driveGroup.spanDrives", Kind::ARRAY, EITHER},       \
        {"driveGroup.encryption", Kind::TEXT, EITHER}, {"driveGroup.scsiUnmap", Kind::TEXT, EITHER},               \
        {"driveGroup.protection", Kind::TEXT, EITHER}, {"driveGroup.diskCachePolicy", Kind::TEXT, EITHER},         \
        {"driveGroup.disableCoolOffPeriod", Kind::ANY, EITHER}, {"driveGroup.writeSameUnmap", Kind::TEXT, EITHER}, \
        {"driveGroup.CryptographicErase", Kind::TEXT, EITHER},                                                     \
        {"driveGroup.ignoreAutoAssignPolicy", Kind::ANY, EITHER}, {"virtualDrives[].name", Kind::TEXT, EITHER},    \
        {"virtualDrives[].enableBGI", Kind::BOOLEAN, EITHER}, {"virtualDrives[].size", Kind::OBJECT, EITHER},      \
        {"virtualDrives[].size.storage", Kind::OBJECT, EITHER},                                                    \
        {"virtualDrives[].size.storage.value", Kind::ANY, EITHER},                                                 \
        {"virtualDrives[].size.storage.unit", Kind::TEXT, EITHER},                                                 \
        {"virtualDrives[].stripeSize", Kind::OBJECT, EITHER}, {"virtualDrives[].stripeSize.value", Kind::ANY, EITHER}, \
        {"virtualDrives[].stripeSize.unit", Kind::TEXT, EITHER},                                                   \
        {"virtualDrives[].initialization", Kind::TEXT, EITHER}, {"virtualDrives[].clusterAccess", Kind::TEXT, EITHER}, \
        {"virtualDrives[].setting", Kind::OBJECT, EITHER},                                                         \
        {"virtualDrives[].setting.readPolicy", Kind::TEXT, EITHER},                                                \
        {"virtualDrives[].setting.writePolicy", Kind::TEXT, EITHER},                                               \
        {"virtualDrives[].setting.ioCachePolicy", Kind::TEXT, EITHER},                                             \
        {"virtualDrives[].setting.diskCachePolicy", Kind::TEXT, EITHER},                                           \
        {"virtualDrives[].setting.accessPolicy", Kind::TEXT, EITHER},                                              \
        {"virtualDrives[].setting.powerSavingPolicy", Kind::TEXT, EITHER},                                         \
        {"virtualDrives[].setting.initialization", Kind::TEXT, EITHER},                                            \
        {"virtualDrives[].setting.clusterAccess", Kind::TEXT, EITHER},                                             \
        {"spares[].physicalDevice", Kind::TEXT, EITHER}, {"spares[].spareType", Kind::TEXT, EITHER}

bool ofKind(const json::UnknownElement& e, Kind kind)
{
    switch (kind) {
    case Kind::TEXT: return e.type() == json::Type::String;
    case Kind::OBJECT: return e.type() == json::Type::Object;
    case Kind::OBJECTS:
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

// An empty text, list or object: nothing a route would build.
bool holdsNothing(const json::UnknownElement& e)
{
    switch (e.type()) {
    case json::Type::String: return static_cast<const json::String&>(e).Value().empty();
    case json::Type::Array: return static_cast<const json::Array&>(e).Empty();
    case json::Type::Object: return static_cast<const json::Object&>(e).Empty();
    default: return false;
    }
}

const Member* rowAt(const Members& table, const std::string& place)
{
    const Member* row = nullptr;
    for (const Member& m : table)
        if (place == m.place) row = &m;
    return row;
}

// What the walk does with a member the table knows, at its place: an
// answer ends the walk; an empty one goes on, into the member where it is
// a container.
struct Visit {
    std::string answer;
    bool descend = true;
};

// Every member of an object at `place` ("" for the entry,
// "virtualDrives[]"), named `shown` in an answer ("virtualDrives[0]"),
// and of the objects below it.
template <typename Judge>
std::string walk(const json::Object& object, const std::string& place, const std::string& shown,
                 const Members& table, Judge judge)
{
    for (auto it = object.Begin(); it != object.End(); ++it) {
        const std::string at = place.empty() ? it->name : place + "." + it->name;
        const std::string named = shown.empty() ? it->name : shown + "." + it->name;
        const Member* row = rowAt(table, at);
        const Visit visit = judge(row, it->element, at, named);
        if (!visit.answer.empty()) return visit.answer;
        if (row == nullptr || !visit.descend) continue;
        if (row->kind == Kind::OBJECT && it->element.type() == json::Type::Object) {
            const std::string r = walk(static_cast<const json::Object&>(it->element), at, named, table, judge);
            if (!r.empty()) return r;
        } else if (row->kind == Kind::OBJECTS && it->element.type() == json::Type::Array) {
            const json::Array& list = it->element;
            for (std::size_t i = 0; i < list.Size(); ++i) {
                if (list[i].type() != json::Type::Object) continue;
                const std::string r = walk(static_cast<const json::Object&>(list[i]), at + "[]",
                                           named + "[" + std::to_string(i) + "]", table, judge);
                if (!r.empty()) return r;
            }
        }
    }
    return std::string();
}

bool isContainer(Kind kind) { return kind == Kind::OBJECT || kind == Kind::OBJECTS; }

}  // namespace

const Members& older()
{
    static const Members table = {COMMON_MEMBERS,
                                  // A cache drive is told by its type.
                                  {"virtualDrives[].type", Kind::TEXT, EITHER},
                                  // Only the emulation built is taken.
                                  {"virtualDrives[].setting.emulation", Kind::TEXT, EITHER}};
    return table;
}

const Members& gen8()
{
    static const Members table = {COMMON_MEMBERS,
                                  // The policies may be given as the service's settings,
                                  // whose default is taken.
                                  {"virtualDrives[].setting.readPolicy", Kind::TEXT_OR_DEFAULT, EITHER},
                                  {"virtualDrives[].setting.writePolicy", Kind::TEXT_OR_DEFAULT, EITHER},
                                  {"virtualDrives[].setting.emulation", Kind::TEXT, EITHER},
                                  {"virtualDrives[].size.storage.isAutoCalculated", Kind::BOOLEAN, EITHER}};
    return table;
}

const Members& olderFreeSpace()
{
    static const Members table = {{"freeSpace", Kind::TEXT, EITHER},
                                  {"virtualDrives", Kind::OBJECTS, EITHER},
                                  {"virtualDrives[].name", Kind::TEXT, EITHER},
                                  {"virtualDrives[].size", Kind::OBJECT, EITHER},
                                  {"virtualDrives[].size.storage", Kind::OBJECT, EITHER},
                                  {"virtualDrives[].size.storage.value", Kind::ANY, EITHER},
                                  {"virtualDrives[].size.storage.unit", Kind::TEXT, EITHER},
                                  {"virtualDrives[].stripeSize", Kind::OBJECT, EITHER},
                                  {"virtualDrives[].stripeSize.value", Kind::ANY, EITHER},
                                  {"virtualDrives[].stripeSize.unit", Kind::TEXT, EITHER},
                                  {"virtualDrives[].setting", Kind::OBJECT, EITHER},
                                  {"virtualDrives[].setting.readPolicy", Kind::TEXT, EITHER},
                                  {"virtualDrives[].setting.writePolicy", Kind::TEXT, EITHER},
                                  {"virtualDrives[].setting.ioCachePolicy", Kind::TEXT, EITHER},
                                  {"virtualDrives[].setting.diskCachePolicy", Kind::TEXT, EITHER},
                                  {"virtualDrives[].setting.accessPolicy", Kind::TEXT, EITHER},
                                  {"virtualDrives[].initialization", Kind::TEXT, EITHER},
                                  {"virtualDrives[].clusterAccess", Kind::TEXT, EITHER}};
    return table;
}

bool holdsNothing(const json::Object& entry)
{
    for (auto it = entry.Begin(); it != entry.End(); ++it)
        if (!holdsNothing(it->element)) return false;
    return true;
}

Form formOf(const json::Object& entry)
{
    auto space = entry.Find("uponFreeSpace");
    return space != entry.End() && space->element.type() == json::Type::String &&
                   !static_cast<const json::String&>(space->element).Value().empty()
               ? FREE_SPACE
               : NEW_GROUP;
}

bool buildsCache(const json::Object& entry)
{
    auto drives = entry.Find("virtualDrives");
    if (drives == entry.End() || drives->element.type() != json::Type::Array) return false;
    for (const json::UnknownElement& drive : static_cast<const json::Array&>(drives->element)) {
        if (drive.type() != json::Type::Object) continue;
        auto type = static_cast<const json::Object&>(drive).Find("type");
        if (type != static_cast<const json::Object&>(drive).End() && type->element.type() == json::Type::String &&
            static_cast<const json::String&>(type->element).Value() == "TIDEWELL2")
            return true;
    }
    return false;
}

std::string notBuiltBeside(const json::Array& parameters)
{
    // Each builds its own configuration record: a free space's drives on
    // a group's hole, a cache's drives marked as the cache.
    const auto alone = [&](std::size_t i) {
        if (parameters[i].type() != json::Type::Object) return false;
        const json::Object& entry = parameters[i];
        return formOf(entry) == FREE_SPACE || buildsCache(entry);
    };
    for (std::size_t i = 1; i < parameters.Size(); ++i)
        if (alone(0) || alone(i)) return "parameters[" + std::to_string(i) + "]";
    return std::string();
}

std::string refused(const json::Object& entry, const Members& table)
{
    const Form form = formOf(entry);
    return walk(entry, "", "", table,
                [form](const Member* row, const json::UnknownElement& e, const std::string&, const std::string& named) {
                    Visit v;
                    if (row == nullptr || !ofKind(e, row->kind)) v.answer = named;
                    // The other form's member is left unread: refused, unless
                    // it holds nothing to build.
                    else if ((row->forms & form) == 0 && !holdsNothing(e)) v.answer = named;
                    else if ((row->forms & form) == 0) v.descend = false;
                    return v;
                });
}

std::string notTaken(const json::Object& entry, const Members& table, const std::vector<std::string>& takes)
{
    const auto taken = [&](const std::string& at, bool container) {
        for (const std::string& t : takes)
            if (t == at || (container && (t.compare(0, at.size() + 1, at + ".") == 0 ||
                                          t.compare(0, at.size() + 2, at + "[]") == 0)))
                return true;
        return false;
    };
    return walk(entry, "", "", table,
                [&](const Member* row, const json::UnknownElement& e, const std::string& at, const std::string& named) {
                    Visit v;
                    if (row == nullptr) {
                        v.descend = false;
                    } else if (!taken(at, isContainer(row->kind))) {
                        if (!holdsNothing(e)) v.answer = named;
                        v.descend = false;
                    }
                    return v;
                });
}

}  // namespace creationmembers
}  // namespace plugins
