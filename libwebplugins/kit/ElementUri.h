#pragma once
// The element-URI parser: body members that name drives, virtual drives,
// drive groups or free spaces name them by the URI this server gives them.
// A URI is taken only when it is, prefix included, this server's route
// for an element of this controller of one of the kinds the member may
// name, with an id of decimal digits within the kind's width; anything
// else (another server or controller, a path with more or fewer segments,
// "12a", "-1", an id the kind's slots could not hold) is refused rather
// than read as some other element.
//
//   ElementRef ref;
//   if (!parseElementUri(uri, access.serverId(), access.controllerId(), ELEMENT_DRIVE, ref))
//       return answers::schemaValidation(response);

#include <cstdint>
#include <string>

namespace plugins {

enum ElementKind : unsigned {
    ELEMENT_DRIVE = 1,          // .../physicalDevices/{id}
    ELEMENT_VIRTUAL_DRIVE = 2,  // .../virtualdrives/{id}
    ELEMENT_DRIVE_GROUP = 4,    // .../drivegroups/{id}
    ELEMENT_FREE_SPACE = 8,     // .../freespaces/{id} or .../drivegroups/{g}/freespaces/{id}
};

struct ElementRef {
    ElementKind kind;
    std::uint32_t id;
    // A free space named under its drive group: the group's id.
    bool inGroup = false;
    std::uint32_t group = 0;
};

// kinds is the set (ELEMENT_DRIVE | ELEMENT_VIRTUAL_DRIVE ...) the member
// may name; the answer says which one the URI names, and its id.
bool parseElementUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId, unsigned kinds,
                     ElementRef& ref);
// The drive group of a free space parsed above: the one it is named under,
// or the one a controller's free-space id pairs it with.
std::uint32_t groupOfFreeSpace(const ElementRef& ref);
// The same over a Gen8 controller's routes (".../controllers/gen8/..."),
// for drives, virtual drives and drive groups (as the array scan numbers them).
bool parseGen8ElementUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                         unsigned kinds, ElementRef& ref);

// Whether a URI the parsers above refuse is this server's route for an
// element of one of the kinds on another controller, of either generation
// (`gen8` tells the generation of controllerId): such a member is refused
// naming what it names, not as a malformed text.
bool namesAnotherController(const std::string& uri, const std::string& serverId, bool gen8, std::uint32_t controllerId,
                            unsigned kinds);

// A free space of a Gen8 drive group, ".../controllers/gen8/{controller}
// /driveGroups/{group}/freeSpaces/{id}": the group as the scan numbers it
// (8 bits) and the free-space id (32 bits), each in decimal digits.
bool parseGen8FreeSpaceUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                           std::uint32_t& group, std::uint32_t& id);

}  // namespace plugins
