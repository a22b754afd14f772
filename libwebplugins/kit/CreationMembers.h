#pragma once
// The members a creation request's entry may hold, one table per
// generation, each at its place: the new group's ("driveGroup.encryption"),
// each virtual drive's ("virtualDrives[].stripeSize") and its settings'
// ("virtualDrives[].setting.writePolicy"). Every creation route checks an
// entry against its generation's table before it reads anything of it:
//
//   const std::string refused = creationmembers::refused(entry, creationmembers::gen8());
//   if (!refused.empty()) return answers::memberNotTaken(response, refused);
//
// A member of another type than its row's, a member the table knows at
// another place only (an "encryption" of a virtual drive, which is the
// group's), and a member whose name the table knows in another case
// ("driveGroup.Encryption") would otherwise be read as absent and built
// as the default: each is refused, named as the route names its members
// ("virtualDrives[0].stripeSize"); so is the "driveGroup" of an entry
// that also names a free space to build on. A member no row of the table
// names at all is left to the route, as before.

#include <string>
#include <vector>

#include "libsysbase/Json.h"

namespace plugins {
namespace creationmembers {

// TEXT_OR_DEFAULT: a text, or a setting as the configuration service
// lists it, an object whose "default" is a text (which is what is built).
enum class Kind { TEXT, OBJECT, ARRAY, BOOLEAN, TEXT_OR_DEFAULT, ANY };

// Where a table names a place twice, its last row holds.
struct Member {
    const char* place;  // "driveGroup.raidLevel", "virtualDrives[].name", "virtualDrives[].setting.readPolicy"
    Kind kind;
};
typedef std::vector<Member> Members;

// The tables of the older generation's and of a Gen8 controller's creation.
const Members& older();
const Members& gen8();

// The first member of the entry the table refuses, by its name in the
// request; empty where there is none.
std::string refused(const json::Object& entry, const Members& table);

// The first member of the entry that the table knows but a route of
// fewer members does not take (`takes`, places as the table's), by its
// name in the request; empty where there is none. Such a route refuses
// it rather than build without it.
std::string notTaken(const json::Object& entry, const Members& table, const std::vector<std::string>& takes);

}  // namespace creationmembers
}  // namespace plugins
