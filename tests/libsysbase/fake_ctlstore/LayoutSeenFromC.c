/* The table header is shared with C code, so the fake compiles it as C too
   and reports the layout it sees there; the tests compare it with C++. */

#include <stddef.h>

#include "libctlstore/CommandHelper.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

FAKE_EXPORT size_t fakeOlderTableSizeInC(void) { return sizeof(_COMMAND_HELPER_INFO); }
FAKE_EXPORT size_t fakeGen8TableSizeInC(void) { return sizeof(_COMMAND_HELPER_INFO_8); }
FAKE_EXPORT size_t fakeErrorDescOffsetInC(void) { return offsetof(_COMMAND_HELPER_INFO, getErrorDesc); }
FAKE_EXPORT size_t fakeGen8ParametersSizeInC(void) { return sizeof(_COMMAND_HELPER_8_PARAMETERS); }
FAKE_EXPORT size_t fakeIndirectServerSizeInC(void) { return sizeof(_INDIRECT_SERVER_PARAMETERS); }
