#ifndef LIBJSONKEYS_JSONCONSTANTS_H
#define LIBJSONKEYS_JSONCONSTANTS_H

// The JSON vocabulary shared by every plugin: member names, fixed member
// values and a few message texts, declared from the one list in
// JsonConstantList.h. Code refers to the identifier, clients to the text.
//
// Each constant is a pointer to a literal, filled in by the loader: it is
// valid before any static constructor of a library that uses it runs.

#pragma GCC visibility push(default)

namespace constants {
namespace JsonConstants {

#define ZALTRA_JSON_KEY(name, text) extern const char* const name;
#include "libjsonkeys/JsonConstantList.h"
#undef ZALTRA_JSON_KEY

}  // namespace JsonConstants
}  // namespace constants

#pragma GCC visibility pop

#endif  // LIBJSONKEYS_JSONCONSTANTS_H
