// The older command table itself. Every slot whose command is not served
// by this library yet answers "not available" (2048), never success, so
// that the table is complete; a definition elsewhere in the library takes
// the slot's place at link time.

#include "libctlstore/LayerStatus.h"
#include "libctlstore/Repository.h"
#include "libctlstore/SlotDeclarations.h"

namespace {
template <typename Result>
Result notAvailable()
{
    return static_cast<Result>(LAYER_NOT_AVAILABLE);
}
template <>
void notAvailable<void>()
{
}
template <>
const char* notAvailable<const char*>()
{
    return "Error";
}
}  // namespace

#define ZALTRA_STUB_SLOT(slot, name, result, arguments) \
    extern "C" __attribute__((weak)) result name arguments { return notAvailable<result>(); }
ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_STUB_SLOT)
#undef ZALTRA_STUB_SLOT

namespace {
#define ZALTRA_TABLE_ENTRY(slot, name, result, arguments) name,
_COMMAND_HELPER_INFO gCommandHelper = {ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_TABLE_ENTRY)};
#undef ZALTRA_TABLE_ENTRY
}  // namespace

extern "C" _COMMAND_HELPER_INFO* commandHelperTable(void) { return &gCommandHelper; }
