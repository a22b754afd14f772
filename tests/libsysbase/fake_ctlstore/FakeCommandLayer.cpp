// A stand-in for the command layer's library, loaded by the binder tests.
// Built twice: with the two table entry points (whose answers the test
// steers through the fake* controls) and, with FAKE_WITHOUT_ENTRY_POINTS,
// as a library that exports neither of them.

#include <stdexcept>

#include "libctlstore/CommandHelper.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_WITHOUT_ENTRY_POINTS

namespace {

const char* describe(int status) { return status == 0x8D ? "0x1" : "Error"; }

_COMMAND_HELPER_INFO makeOlderTable()
{
    _COMMAND_HELPER_INFO table = {};
    table.getErrorDesc = &describe;
    return table;
}

_COMMAND_HELPER_INFO g_olderTable = makeOlderTable();
_COMMAND_HELPER_INFO_8 g_gen8Table = {};
bool g_olderServed = true;
bool g_gen8Served = true;
bool g_throws = false;

}  // namespace

FAKE_EXPORT _COMMAND_HELPER_INFO* getHelperInstance()
{
    if (g_throws) throw std::runtime_error("command layer broke");
    return g_olderServed ? &g_olderTable : nullptr;
}

FAKE_EXPORT _COMMAND_HELPER_INFO_8* getHelperInstance8()
{
    if (g_throws) throw std::runtime_error("command layer broke");
    return g_gen8Served ? &g_gen8Table : nullptr;
}

FAKE_EXPORT void fakeServe(bool older, bool gen8)
{
    g_olderServed = older;
    g_gen8Served = gen8;
}

FAKE_EXPORT void fakeThrow(bool throws) { g_throws = throws; }

#else

FAKE_EXPORT int getID() { return 100; }

#endif
