// The definitions of the flash-cache JSON key constants, from the one list.

#include "libjsonkeys/KavrixJsonConstants.h"

namespace kavrixConstants {
namespace JsonConstants {

#define ZALTRA_JSON_KEY(name, text) const char* const name = text;
#include "libjsonkeys/KavrixJsonConstantList.h"
#undef ZALTRA_JSON_KEY

}  // namespace JsonConstants
}  // namespace kavrixConstants
