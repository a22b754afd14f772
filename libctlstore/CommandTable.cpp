// The older command table itself. Every slot whose command is not served
// by this library yet answers "not available" (2048), never success, so
// that the table is complete; a definition elsewhere in the library takes
// the slot's place at link time, and commandHelperSlotIsStub tells which
// slots are still stubs.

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

// Each stub has a name of its own, and the slot's name is a weak alias of
// it: the table can then tell a slot still served by its stub.
#define ZALTRA_STUB_SLOT(slot, name, result, arguments)                                 \
    extern "C" __attribute__((visibility("hidden"))) result zaltraStub_##name arguments \
    {                                                                                   \
        return notAvailable<result>();                                                  \
    }                                                                                   \
    extern "C" __attribute__((weak, alias("zaltraStub_" #name))) result name arguments;
// The compiler knows a stub cannot throw; its alias, declared with the
// slot, does not say so, and need not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-attributes"
ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_STUB_SLOT)
#pragma GCC diagnostic pop
#undef ZALTRA_STUB_SLOT

namespace {
#define ZALTRA_TABLE_ENTRY(slot, name, result, arguments) name,
_COMMAND_HELPER_INFO gCommandHelper = {ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_TABLE_ENTRY)};
#undef ZALTRA_TABLE_ENTRY
}  // namespace

extern "C" _COMMAND_HELPER_INFO* commandHelperTable(void) { return &gCommandHelper; }

namespace {
#define ZALTRA_STUB_ENTRY(slot, name, result, arguments) reinterpret_cast<const void*>(&zaltraStub_##name),
const void* const gStubs[] = {ZALTRA_COMMAND_HELPER_SLOTS(ZALTRA_STUB_ENTRY)};
#undef ZALTRA_STUB_ENTRY
}  // namespace

extern "C" int commandHelperSlotIsStub(int slot)
{
    if (slot < 0 || slot >= static_cast<int>(sizeof gStubs / sizeof gStubs[0])) return 0;
    return reinterpret_cast<const void* const*>(&gCommandHelper)[slot] == gStubs[slot] ? 1 : 0;
}
