#pragma once
// The members a creation request's entry may hold, one table per
// generation, each at its place: the entry's own ("uponFreeSpace"), the new
// group's ("driveGroup.encryption"), each virtual drive's
// ("virtualDrives[].size.storage.value") and its settings'
// ("virtualDrives[].setting.writePolicy"), each spare's
// ("spares[].spareType"). A table lists every member its routes read and
// nothing else; every creation route checks an entry against its
// generation's table before it reads anything of it:
//
//   const std::string refused = creationmembers::refused(entry, creationmembers::gen8());
//   if (!refused.empty()) return answers::memberNotTaken(response, refused);
//
// Any member the table does not list at its place, or lists for the other
// form of entry only, is refused, named as the route names its members
// ("virtualDrives[0].stripeSize", "setting" beside "driveGroup"): unread,
// it would be built as absent. So is a member of another type than its
// row's, and so a member named in another case ("driveGroup.Encryption").
// A member of the other form that holds nothing (an empty text, list or
// object) drops nothing and is let be.

#include <string>
#include <vector>

#include "libsysbase/Json.h"

namespace plugins {
namespace creationmembers {

// TEXT_OR_DEFAULT: a text, or a setting as the configuration service
// lists it, an object whose "default" is a text (which is what is built).
// OBJECT: an object whose members are the table's rows below its place.
// OBJECTS: a list whose objects' members are the table's rows below
// "place[]"; an element of another kind is left to the route. ARRAY: a
// list of values the route checks itself. ANY: a value the route checks
// itself.
enum class Kind { TEXT, BOOLEAN, OBJECT, OBJECTS, ARRAY, TEXT_OR_DEFAULT, ANY };

// The two forms of an entry: a new group of drives ("driveGroup"), or new
// virtual drives on a free space of a group ("uponFreeSpace" names one).
enum Form : unsigned { NEW_GROUP = 1, FREE_SPACE = 2, EITHER = NEW_GROUP | FREE_SPACE };

// Where a table names a place twice, its last row holds.
struct Member {
    const char* place;  // "driveGroup", "driveGroup.raidLevel", "virtualDrives[].setting.readPolicy"
    Kind kind;
    unsigned forms;
};
typedef std::vector<Member> Members;

// The older generation's table and the Gen8 one.
const Members& older();
const Members& gen8();
// The older API's creation on a free space (POST
// /1.0/controller/gen7/N/virtualdrives): an entry names its free space in
// "freeSpace" and takes only its virtual drives' name, size, stripe,
// policies, initialization and cluster access.
const Members& olderFreeSpace();

// Whether every member of the entry holds nothing (an empty text, list or
// object): such an entry builds nothing and drops nothing.
bool holdsNothing(const json::Object& entry);

// The form of an entry: FREE_SPACE where it names a free space.
Form formOf(const json::Object& entry);

// The first member of the entry the table refuses, by its name in the
// request; empty where there is none.
std::string refused(const json::Object& entry, const Members& table);

// The first member of the entry that the table knows but a route of
// fewer members does not take (`takes`, places as the table's; a list or
// an object is taken where a place below it is), by its name in the
// request; empty where there is none. Such a route refuses it rather than
// build without it.
std::string notTaken(const json::Object& entry, const Members& table, const std::vector<std::string>& takes);

// Whether the entry builds an SSD cache: one of its virtual drives is of
// the type "TIDEWELL2". Every virtual drive of such an entry is a cache
// drive on its new group; the older generation's route alone builds one.
bool buildsCache(const json::Object& entry);

// A route builds either one free-space or SSD-cache entry alone, or new
// groups only: the name of the first entry that cannot be built beside
// those before it ("parameters[1]" for a new group after a free space or
// a cache, or a free space or a cache after anything), judged over every
// entry; empty where all can be built.
std::string notBuiltBeside(const json::Array& parameters);

}  // namespace creationmembers
}  // namespace plugins
