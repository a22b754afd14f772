#ifndef LIBJSONKEYS_STATUSCODETEXTS_H
#define LIBJSONKEYS_STATUSCODETEXTS_H

// The descriptions that clients read in the entries of a "status" array.
// Each function answers the text listed for a code, or the empty text for a
// code its table does not list; the result points to constant data and is
// never null.

#pragma GCC visibility push(default)

namespace plugins {
namespace StatusCodeTexts {

// The system's own codes: 0x11001 to 0x11010 and 0x12001 to 0x12010.
const char* productText(unsigned int code);

// Codes returned by the controller firmware, 1 to 255.
const char* firmwareText(unsigned int code);

// Codes returned by the controller command libraries: 0x7001 to 0x7201 for
// the management transport, 0x8001 to 0x8232 for the library itself.
const char* commandLibraryText(unsigned int code);

}  // namespace StatusCodeTexts
}  // namespace plugins

#pragma GCC visibility pop

#endif  // LIBJSONKEYS_STATUSCODETEXTS_H
