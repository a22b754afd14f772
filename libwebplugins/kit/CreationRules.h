#pragma once
// The one list of what a creation builds: the "raidLevels" of the
// controller's configuration service. A new group is built only of a
// level the service lists as configurable, in a layout the service gives
// for it: a level of one span in one span of a drive count from its
// "minDisks" to its "maxDisks" (even where it says so); a spanned level in
// equal spans whose drive count and span count its
// "physicalDeviceDistribution" lists. Every creation route of either
// generation asks this rule before it builds anything, so that what the
// service offers and what the creation takes agree:
//
//   const creationrules::Refusal refusal = creationrules::judge(levels, "10", {2, 2});
//   if (refusal != creationrules::Refusal::NONE)
//       return answers::memberValueNotTaken(response, creationrules::memberOf(refusal));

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

// The member a refusal names: "driveGroup.raidLevel" or "driveGroup.spanDrives".
const char* memberOf(Refusal refusal);

}  // namespace creationrules
}  // namespace plugins
