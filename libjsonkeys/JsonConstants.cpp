// The definitions of the JSON key constants, from the one list.

#include "libjsonkeys/JsonConstants.h"

namespace constants {
namespace JsonConstants {

#define ZALTRA_JSON_KEY(name, text) const char* const name = text;
#include "libjsonkeys/JsonConstantList.h"
#undef ZALTRA_JSON_KEY

}  // namespace JsonConstants
}  // namespace constants
