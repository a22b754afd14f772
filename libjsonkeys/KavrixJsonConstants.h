#ifndef LIBJSONKEYS_KAVRIXJSONCONSTANTS_H
#define LIBJSONKEYS_KAVRIXJSONCONSTANTS_H

// JSON vocabulary of the flash-cache product line (cache volumes, flash
// life, temperature and throttling). A few identifiers also exist in
// constants::JsonConstants; they are separate objects, and TYPE_TIDEWELL
// has a different text here. Declared from the one list in
// KavrixJsonConstantList.h.

#pragma GCC visibility push(default)

namespace kavrixConstants {
namespace JsonConstants {

#define ZALTRA_JSON_KEY(name, text) extern const char* const name;
#include "libjsonkeys/KavrixJsonConstantList.h"
#undef ZALTRA_JSON_KEY

}  // namespace JsonConstants
}  // namespace kavrixConstants

#pragma GCC visibility pop

#endif  // LIBJSONKEYS_KAVRIXJSONCONSTANTS_H
