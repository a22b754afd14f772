#pragma once
// The one list of what a creation builds: the "raidLevels" and the
// "settings" of the controller's configuration service. A new group is
// built only of a level the service lists as configurable, in a layout
// the service gives for it: a level of one span in one span of a drive
// count from its "minDisks" to its "maxDisks" (even where it says so); a
// spanned level in equal spans whose drive count and span count its
// "physicalDeviceDistribution" lists. Every creation route of either
// generation asks this rule before it builds anything, so that what the
// service offers and what the creation takes agree:
//
//   const creationrules::Refusal refusal = creationrules::judge(levels, "10", {2, 2});
//   if (refusal != creationrules::Refusal::NONE)
//       return answers::memberValueNotTaken(response, creationrules::memberOf(refusal));
//
// A virtual drive's policies and stripe are those of the settings object
// the service names for its group (settingsFor, over the service's
// answer; the Gen8 creation makes the same object with the service's own
// class and settings functions): a policy or stripe asked is built only
// where the object's "allowed" holds it, and one left out is built as the
// object's "default":
//
//   const json::Object settings = creationrules::settingsFor(service, "1", {"13", "23"});
//   if (!creationrules::allows(settings, "writePolicy", asked)) refuse("virtualDrives[0].setting.writePolicy");

#include <string>
#include <vector>

#include "libsysbase/Json.h"

namespace plugins {
namespace creationrules {

enum class Refusal { NONE, LEVEL, SPANS };

// How a spanned level's listed layouts are read: each as the span count
// it names; or, where a row names one span (a Gen8 RAID 10, whose
// controller lays out its spans itself), as the drive count alone, built
// in any layout the route's own span rule takes.
enum class Layouts { AS_LISTED, ONE_SPAN_IS_ANY };

// The service's "raidLevels" of the answer of a configuration-service
// read ("value"."properties"), empty where the answer lists none.
json::Array levelsOf(const json::Object& serviceAnswer);

// Whether the level in spans of these drive counts is one the service
// lists; LEVEL where the service lists no configurable level of that
// text, SPANS where the layout is none it gives for the level. Only the
// entries of the kind of group built are read: a service lists a level
// text once for each ("type" "NORMAL" for a group of virtual drives,
// which an entry without a type is too; "TIDEWELL" for an SSD cache), and
// one kind's limits never decide the other's.
Refusal judge(const json::Array& raidLevels, const std::string& level, const std::vector<unsigned>& spanDrives,
              Layouts layouts = Layouts::AS_LISTED, const std::string& type = "NORMAL");

// Which groups of one span of the level the service lists: entry n is
// true where judge(raidLevels, level, {n}) passes, for n from 0 to `most`.
// The level's entry is looked up once, for a caller that weighs many
// drive counts of one level.
std::vector<bool> oneSpanCounts(const json::Array& raidLevels, const std::string& level, unsigned most,
                                const std::string& type = "NORMAL");

// The member a refusal names: "driveGroup.raidLevel" or "driveGroup.spanDrives".
const char* memberOf(Refusal refusal);

// The settings object of a configuration-service answer that a virtual
// drive at the level on these drives (their ids, as the drives' "displayId")
// takes: the one the service's "allowedConfiguration" names for the
// level's id and a drive class of its "diskGroups" that holds every one of
// the drives. Where none does (drives of a group already built, of no one
// class), the plain settings (settingId 1), else the first listed; an
// empty object where the answer lists none.
json::Object settingsFor(const json::Object& serviceAnswer, const std::string& level,
                         const std::vector<std::string>& driveIds);

// Whether the settings take the text for a member ("readPolicy",
// "writePolicy", "ioCachePolicy", "accessPolicy"): one their "allowed"
// holds; where they list no "allowed", their "default" alone; where they
// have no such member, none.
bool allows(const json::Object& settings, const char* member, const std::string& text);
// A member's default text, which is built where none is asked; empty
// where the settings give none or one they do not allow (the route's own
// default is built then).
std::string defaultOf(const json::Object& settings, const char* member);

// The stripe a virtual drive asks (its "stripeSize" object of "value" and
// "unit") as the settings take it, by its code (ConfigurationUtility's):
// the size asked where the settings allow it; where the drive names none,
// the settings' default, or 0 where they give none (the route's own
// default is built then). Otherwise the member refused, below the drive:
// "stripeSize.unit" for a value without a unit or a unit the server does
// not know, "stripeSize.value" for a value out of range, "stripeSize" for a
// size that is no stripe (48 KB) or one the settings do not allow.
struct Stripe {
    int code = 0;
    const char* refused = nullptr;
};
Stripe stripeAsked(const json::Object& stripeSize, const json::Object& settings, bool binaryNames);

// The stripe sizes of the settings as codes (ConfigurationUtility's,
// sizes of binary unit names where `binaryNames`): the allowed ones, or
// the default alone where they list none; and the default's code, 0
// where there is none or it is not allowed.
std::vector<int> allowedStripes(const json::Object& settings, bool binaryNames);
int defaultStripe(const json::Object& settings, bool binaryNames);

// ---- the controller's limits
//
// What a controller holds that its configuration service's "maxLimit"
// bounds, or what one creation adds to it: every virtual drive and array
// the firmware counts (an enhanced physical drive's own ones too), the
// spares of each kind, and, of an addition, the drives of its widest
// array (a new one, or one it widens), the spans of its new virtual drive
// of most spans, the virtual drives its fullest drive group holds once it
// is built (those already there with the new ones) and the arrays its
// dedicated spare of most serves. Each generation reads what its
// controller holds in one reader, for its service and its creations alike.
struct Counts {
    unsigned virtualDrives = 0, arrays = 0, globalSpares = 0, dedicatedSpares = 0;
    unsigned drivesPerArray = 0, spans = 0, groupVirtualDrives = 0, spareArrays = 0;
};

// The first limit of "maxLimit" the addition passes on top of what the
// controller holds: the limit's name ("maxLimit.virtualDrive"), empty where
// it passes none, and the words that say by how much. A limit the service
// does not list, or lists as 0, is none the controller names: only its
// firmware decides then. Every creation route of either generation asks
// this before it sends anything:
//
//   const creationrules::LimitPassed passed = creationrules::passedLimit(maxLimit, held, added);
//   if (passed.passed()) return answers::limitPassed(response, passed.limit, passed.why);
struct LimitPassed {
    std::string limit;
    std::string why;
    bool passed() const { return !limit.empty(); }
};
LimitPassed passedLimit(const json::Object& maxLimit, const Counts& held, const Counts& added);

// How many of up to `wanted` like additions (each of `each`) the limits
// take together on top of what the controller holds, and the limit the
// next one would pass (none where all `wanted` are taken). A route that
// builds one element per drive (the Gen8 execute-once in a mode that makes
// an array of each drive) passes over the drives past it, and refuses
// naming the limit where none is taken.
struct Room {
    unsigned taken = 0;
    LimitPassed next;
};
Room roomFor(const json::Object& maxLimit, const Counts& held, const Counts& each, unsigned wanted);

// What the limits say of an array of `drives` drives grown by `adding`
// more (an EXPANSION onto added drives, a MIGRATION that adds them): the
// limit its width passes ("maxLimit.physicalDevicesPerArray"), none where
// the array takes them. The most drives such an array takes more, up to
// `most`, by the same rule: a descriptor offers no more than its POST takes.
LimitPassed passedWidening(const json::Object& maxLimit, unsigned drives, unsigned adding);
unsigned wideningRoom(const json::Object& maxLimit, unsigned drives, unsigned most);

// What the limits say of a dedicated spare that serves `arrays` arrays
// ("maxLimit.dedicatedHotSpareAssignment"), none where the controller
// lets one serve as many.
LimitPassed passedAssignment(const json::Object& maxLimit, unsigned arrays);

// What one hot spare adds, dedicated or global.
Counts oneSpare(bool dedicated);
// What an array of one drive under one virtual drive over all of it adds
// (an older enhanced drive's, a Gen8 single-drive RAID 0's).
Counts singleDriveArray();

// What the limits say of one spare more of each kind on top of what the
// controller holds (passedLimit with oneSpare): the limit each would pass,
// none where there is room. A drive's own SPARE operation of either
// generation (and the older API's global spare) asks it, its descriptor to
// offer CREATE of a kind, its POST to refuse one past the limit before
// anything is sent:
//
//   const creationrules::SpareRoom room = creationrules::spareRoom(maxLimit, held);
//   if (room.of(dedicated).passed()) return answers::limitPassed(response, room.of(dedicated).limit, ...);
struct SpareRoom {
    LimitPassed global, dedicated;
    const LimitPassed& of(bool dedicatedKind) const { return dedicatedKind ? dedicated : global; }
};
SpareRoom spareRoom(const json::Object& maxLimit, const Counts& held);

// The service's "configured" and "configurable" members of what the
// limits count ("globalHotSpare", "dedicatedHotSpare", "array",
// "virtualDrive", in that order): what the controller holds, and what it
// still takes by the rule above, never below 0.
void writeCounts(const json::Object& maxLimit, const Counts& held, json::Object& configured,
                 json::Object& configurable);

}  // namespace creationrules
}  // namespace plugins
