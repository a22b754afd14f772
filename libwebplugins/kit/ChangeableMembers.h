#pragma once
// The members an element's update (a PUT) changes, each at its place in
// the body ("setting.readPolicy") with whether the element lets it change
// now. One table per route decides both what the element's read offers
// under "modifiableProperties" and what its update takes, so that the two
// agree:
//
//   const changeable::Members members = changeableOf(record);
//   element["modifiableProperties"] = changeable::offered(members);     // the GET
//   const std::string wrong = changeable::ofWrongType(request, members); // the PUT
//   if (!wrong.empty()) return answers::memberNotTaken(response, wrong);
//   const std::string refused = changeable::refused(request, members);
//   if (!refused.empty()) return answers::memberNotChangeable(response, refused);
//
// An update that names a member the table lacks (a property the element
// shows but no update changes, "raidLevel") or one the element does not
// offer now is refused whole, naming it, rather than answered as done
// without it; so is a member of another type than its row's, which a
// typed read would take as absent.

#include <string>
#include <vector>

#include "libsysbase/Json.h"

namespace plugins {
namespace changeable {

enum class Kind { TEXT, BOOLEAN };

struct Member {
    std::string place;  // dotted: "current.scsiUnmap"
    bool offered;
    Kind kind = Kind::TEXT;
};
typedef std::vector<Member> Members;

// The "modifiableProperties" object: each member's flag at its place.
json::Object offered(const Members& members);

// The first member the body names that the update does not change: at no
// place of the table, or at one the element does not offer now. A member
// that groups others ("setting") is looked into where the table has
// places below it and it is an object; another type is the handler's
// typed read to refuse. A group no update changes is named by its first
// member ("current.scsiUnmap"). Empty when the body names none.
std::string refused(const json::Object& body, const Members& members);

// The first member the body names at a place of the table that holds a
// value of another type than its row's, or a group of the table's places
// ("setting") that is no object, by its full place. Empty when there is
// none; members the table does not know are left to `refused`.
std::string ofWrongType(const json::Object& body, const Members& members);

// Whether the member at the place is one the element offers now.
bool offers(const Members& members, const std::string& place);

}  // namespace changeable
}  // namespace plugins
