// The Gen8 command table and its set-up. Every slot whose command is not
// served by this library yet answers "not available" (2048), never
// success; a definition elsewhere in the library takes the slot's place at
// link time. The set-up runs once per process: the Gen8 broker, library
// and cache then live until the process ends.

#include <cstring>

#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

namespace {
template <typename Result>
Result notAvailable()
{
    return static_cast<Result>(LAYER_NOT_AVAILABLE);
}
template <>
const char* notAvailable<const char*>()
{
    return "Error";
}

bool gGen8SetUp;
char gStrMacAddr1[18];
}  // namespace

#define ZALTRA_STUB_SLOT_8(slot, name, result, arguments) \
    extern "C" __attribute__((weak)) result name arguments { return notAvailable<result>(); }
ZALTRA_COMMAND_HELPER_8_SLOTS(ZALTRA_STUB_SLOT_8)
#undef ZALTRA_STUB_SLOT_8

namespace {
#define ZALTRA_TABLE_ENTRY_8(slot, name, result, arguments) name,
_COMMAND_HELPER_INFO_8 gCommandHelper8 = {ZALTRA_COMMAND_HELPER_8_SLOTS(ZALTRA_TABLE_ENTRY_8)};
#undef ZALTRA_TABLE_ENTRY_8
}  // namespace

extern "C" _COMMAND_HELPER_INFO_8* getGen8CommandHelperInstance(void)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8CommandHelperInstance");
    if (acquireRepoLock() != 0) {
        if (initRepoMutex() != 0 || acquireRepoLock() != 0) {
            logMsg(ERROR, "getG8CmdHlperInstance:: Mutex Init failed\n");
            return nullptr;
        }
    }
    if (!gGen8SetUp) {
        gGen8SetUp = true;
        if (initBrokerHandle(GEN8_BROKER_TYPE) != 0) {
            logMsg(ERROR, "getG8CmdHlperInstance:: Init Broker Handle failed\n");
            releaseRepoLock();
            return nullptr;
        }
        if (gStrMacAddr1[0] == '\0') getMACAddress(gStrMacAddr1);
        populateGen8ServerCache(gStrMacAddr1);
    }
    releaseRepoLock();
    return &gCommandHelper8;
}
