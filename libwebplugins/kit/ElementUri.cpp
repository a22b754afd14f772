// The element-URI parser over the configured prefix and the older
// generation's element routes.

#include "libwebplugins/kit/ElementUri.h"

#include "libsysbase/MathHelper.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/ControllerRequest.h"

namespace plugins {

namespace {

struct KindRoute {
    ElementKind kind;
    const char* segment;  // lower case: route segments match in any case
    unsigned bits;
};

const KindRoute KIND_ROUTES[] = {
    {ELEMENT_DRIVE, "physicaldevices", idwidth::DEVICE},
    {ELEMENT_VIRTUAL_DRIVE, "virtualdrives", idwidth::TARGET},
    {ELEMENT_DRIVE_GROUP, "drivegroups", idwidth::DRIVE_GROUP},
    {ELEMENT_FREE_SPACE, "freespaces", idwidth::FREE_SPACE},
};
// The Gen8 routes name drives by persistent id and virtual drives by
// target id, both as wide as the Gen8 block's second id.
const KindRoute GEN8_KIND_ROUTES[] = {
    {ELEMENT_DRIVE, "physicaldevices", idwidth::GEN8_DEVICE},
    {ELEMENT_VIRTUAL_DRIVE, "virtualdrives", idwidth::GEN8_TARGET},
    {ELEMENT_DRIVE_GROUP, "drivegroups", idwidth::GEN8_DRIVE_GROUP},
};

bool sameLetters(std::string text, const char* lower)
{
    utils::StringHelper::to_lower(text);
    return text == lower;
}

// The next "/"-separated segment from at; false at the end of the text.
bool nextSegment(const std::string& text, std::size_t& at, std::string& segment)
{
    if (at >= text.size() || text[at] != '/') return false;
    const std::size_t end = text.find('/', at + 1);
    segment = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end == std::string::npos ? text.size() : end;
    return true;
}

template <std::size_t N>
const KindRoute* routeOf(const KindRoute (&kindRoutes)[N], ElementKind kind)
{
    for (const KindRoute& route : kindRoutes)
        if (route.kind == kind) return &route;
    return nullptr;
}

template <std::size_t N>
bool parseUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId, unsigned kinds,
              const char* generation, const KindRoute (&kindRoutes)[N], ElementRef& ref,
              std::uint32_t* anyController = nullptr)
{
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    if (uri.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    std::string segment;
    const char* const fixed[] = {"1.0", "servers"};
    for (const char* expected : fixed)
        if (!nextSegment(uri, at, segment) || !sameLetters(segment, expected)) return false;
    if (!nextSegment(uri, at, segment) || segment != serverId) return false;
    if (!nextSegment(uri, at, segment) || !sameLetters(segment, "controllers")) return false;
    if (!nextSegment(uri, at, segment) || !sameLetters(segment, generation)) return false;
    std::uint32_t controller = 0;
    if (!nextSegment(uri, at, segment) || !parseControllerId(segment, controller) ||
        (anyController == nullptr && controller != controllerId))
        return false;
    if (anyController != nullptr) *anyController = controller;
    std::string kindSegment, idSegment;
    if (!nextSegment(uri, at, kindSegment) || !nextSegment(uri, at, idSegment)) return false;
    if (at != uri.size()) {
        // The older nested form of a free space, under its drive group.
        const KindRoute* group = routeOf(kindRoutes, ELEMENT_DRIVE_GROUP);
        const KindRoute* space = routeOf(kindRoutes, ELEMENT_FREE_SPACE);
        std::string spaceSegment, spaceId;
        std::uint32_t groupId = 0, id = 0;
        if ((kinds & ELEMENT_FREE_SPACE) == 0 || group == nullptr || space == nullptr ||
            !sameLetters(kindSegment, group->segment) || !parseElementId(idSegment, group->bits, groupId) ||
            !nextSegment(uri, at, spaceSegment) || !sameLetters(spaceSegment, space->segment) ||
            !nextSegment(uri, at, spaceId) || at != uri.size() || !parseElementId(spaceId, space->bits, id))
            return false;
        ref.kind = ELEMENT_FREE_SPACE;
        ref.id = id;
        ref.inGroup = true;
        ref.group = groupId;
        return true;
    }
    for (const KindRoute& route : kindRoutes) {
        if ((kinds & route.kind) == 0 || !sameLetters(kindSegment, route.segment)) continue;
        std::uint32_t id = 0;
        if (!parseElementId(idSegment, route.bits, id)) return false;
        ref.kind = route.kind;
        ref.id = id;
        ref.inGroup = false;
        return true;
    }
    return false;
}

}  // namespace

bool parseElementUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId, unsigned kinds,
                     ElementRef& ref)
{
    return parseUri(uri, serverId, controllerId, kinds, "gen7", KIND_ROUTES, ref);
}

std::uint32_t groupOfFreeSpace(const ElementRef& ref)
{
    if (ref.inGroup) return ref.group;
    unsigned short paired = 0;
    utils::MathHelper::unpairedFreeSpaceId(ref.id, paired);
    return paired;
}

bool parseGen8ElementUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                         unsigned kinds, ElementRef& ref)
{
    return parseUri(uri, serverId, controllerId, kinds, "gen8", GEN8_KIND_ROUTES, ref);
}

bool namesAnotherController(const std::string& uri, const std::string& serverId, bool gen8, std::uint32_t controllerId,
                            unsigned kinds)
{
    ElementRef ref{};
    std::uint32_t controller = 0;
    if (parseUri(uri, serverId, controllerId, kinds, "gen7", KIND_ROUTES, ref, &controller) &&
        (gen8 || controller != controllerId))
        return true;
    return parseUri(uri, serverId, controllerId, kinds, "gen8", GEN8_KIND_ROUTES, ref, &controller) &&
           (!gen8 || controller != controllerId);
}

bool parseGen8FreeSpaceUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                           std::uint32_t& group, std::uint32_t& id)
{
    // The group's part, read as an element of its own, then the two
    // segments of the free space behind it.
    std::size_t spaces = std::string::npos;
    for (std::size_t at = uri.find('/'); at != std::string::npos; at = uri.find('/', at + 1)) {
        const std::size_t end = uri.find('/', at + 1);
        if (sameLetters(uri.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1), "freespaces"))
            spaces = at;
    }
    if (spaces == std::string::npos) return false;
    static const KindRoute GROUP_ROUTE[] = {{ELEMENT_DRIVE_GROUP, "drivegroups", idwidth::GEN8_DRIVE_GROUP}};
    ElementRef ref{};
    if (!parseUri(uri.substr(0, spaces), serverId, controllerId, ELEMENT_DRIVE_GROUP, "gen8", GROUP_ROUTE, ref))
        return false;
    std::size_t at = spaces;
    std::string segment, idSegment;
    if (!nextSegment(uri, at, segment) || !nextSegment(uri, at, idSegment) || at != uri.size()) return false;
    if (!parseElementId(idSegment, idwidth::FREE_SPACE, id)) return false;
    group = ref.id;
    return true;
}

}  // namespace plugins
