// The binder is seen against two fake command-layer libraries: one that
// exports the table entry points, steered by its fake* controls, and one
// that exports neither.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempHome.h"
#include "libctlstore/CommandHelper.h"
#include "libsysbase/CacheHelper.h"

namespace {

// The fakes stay loaded for the life of the test process.
void* openLibrary(const char* path)
{
    // RTLD_NOW makes an unresolved function show up here at load, not in the middle of a case.
    // RTLD_LOCAL keeps the exports out of the global scope.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // ASSERT macros work only in functions returning void, so the failure is recorded and the null
    // handle goes back to the caller. SetUp stops the case on it.
    if (handle == nullptr) ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return handle;
}

// The static is initialised once, on the first call, and a failed load stays null for the rest of
// the process.
void* fakeLibrary()
{
    static void* handle = openLibrary(FAKE_CTLSTORE_LIBRARY);
    return handle;
}

void* emptyLibrary()
{
    static void* handle = openLibrary(FAKE_CTLSTORE_EMPTY_LIBRARY);
    return handle;
}

// F has to spell the exported function's real signature, because the cast from dlsym's void
// pointer leaves the compiler nothing to check.
template <typename F>
F fakeControl(const char* name)
{
    void* symbol = dlsym(fakeLibrary(), name);
    if (symbol == nullptr) ADD_FAILURE() << "the fake has no " << name;
    return reinterpret_cast<F>(symbol);
}

// The setting lives in the loaded library and so outlasts the case that made it, which is why
// TearDown puts both controls back.
void serve(bool older, bool gen8) { fakeControl<void (*)(bool, bool)>("fakeServe")(older, gen8); }
void makeEntryPointsThrow(bool throws) { fakeControl<void (*)(bool)>("fakeThrow")(throws); }

// The tables as the fake hands them out when asked directly.
_COMMAND_HELPER_INFO* fakeOlderTable()
{
    // Both tables are switched on first, so that a setting left by earlier code cannot turn the
    // reference address into null.
    serve(true, true);
    return fakeControl<getHelperInstance_fn>("getHelperInstance")();
}

_COMMAND_HELPER_INFO_8* fakeGen8Table()
{
    serve(true, true);
    return fakeControl<getHelperInstance8_fn>("getHelperInstance8")();
}

// Holds the table addresses got straight from the fake. Cases compare the binder's answers with
// these pointers, so they check that the very same table comes back and not merely a non-null one.
class CacheHelperBinding : public testing::Test {
protected:
    void SetUp() override
    {
        // The handles are checked before the fake is asked for its tables, which needs symbols
        // from it. A failed ASSERT here also keeps the test body from running.
        ASSERT_NE(fakeLibrary(), nullptr);
        ASSERT_NE(emptyLibrary(), nullptr);
        olderTable = fakeOlderTable();
        gen8Table = fakeGen8Table();
        ASSERT_NE(olderTable, nullptr);
        ASSERT_NE(gen8Table, nullptr);
        makeEntryPointsThrow(false);
    }

    // Runs after a failed case as well, so one case's switches do not reach the next.
    void TearDown() override
    {
        serve(true, true);
        makeEntryPointsThrow(false);
    }

    const utils::CacheHelper& binder = *utils::CacheHelper::get_instance();
    _COMMAND_HELPER_INFO* olderTable = nullptr;
    _COMMAND_HELPER_INFO_8* gen8Table = nullptr;
};

// --- Which tables come back ---------------------------------------------------

struct ServedCase {
    const char* setting;  // the command layer's "ctrl_gen_api_ver" it stands for
    bool olderServed;
    bool gen8Served;
};

// The rows are all four combinations of the two flags, so each getter is seen with the other
// generation's table both present and absent.
const ServedCase kServedCases[] = {
    {"7: older generation only", true, false},
    {"8: Gen8 only", false, true},
    {"255: both generations", true, true},
    {"neither table built", false, false},
};

TEST_F(CacheHelperBinding, HandsBackExactlyTheTablesTheCommandLayerServes)
{
    for (const ServedCase& c : kServedCases) {
        SCOPED_TRACE(c.setting);
        serve(c.olderServed, c.gen8Served);
        // With the flag off, null is expected although the library still exports the entry point.
        EXPECT_EQ(binder.getCommandHelperInstance(fakeLibrary()), c.olderServed ? olderTable : nullptr);
        EXPECT_EQ(binder.getGen8CommandHelperInstance(fakeLibrary()), c.gen8Served ? gen8Table : nullptr);
    }
}

TEST_F(CacheHelperBinding, BoundOlderTableIsCallableThroughItsSlots)
{
    _COMMAND_HELPER_INFO* table = binder.getCommandHelperInstance(fakeLibrary());
    ASSERT_NE(table, nullptr);
    // Calling through the slot shows that it leads to a working function, which an equal address
    // alone would not. The two codes give different texts, so a slot with one fixed answer would
    // fail.
    ASSERT_NE(table->getErrorDesc, nullptr);
    EXPECT_STREQ(table->getErrorDesc(0x8D), "0x1");
    EXPECT_STREQ(table->getErrorDesc(0x1234), "Error");
}

// The older table is asked for while on and then off, the Gen8 one while off and then on. A binder
// that remembered either a table or a null would fail one of the two.
TEST_F(CacheHelperBinding, AsksTheLibraryAgainOnEveryCall)
{
    EXPECT_EQ(binder.getCommandHelperInstance(fakeLibrary()), olderTable);
    serve(false, false);
    EXPECT_EQ(binder.getCommandHelperInstance(fakeLibrary()), nullptr);
    EXPECT_EQ(binder.getGen8CommandHelperInstance(fakeLibrary()), nullptr);
    serve(true, true);
    EXPECT_EQ(binder.getGen8CommandHelperInstance(fakeLibrary()), gen8Table);
}

// --- Handles that cannot give a table -------------------------------------------

TEST_F(CacheHelperBinding, LibraryWithoutTheEntryPointsGivesNoTables)
{
    EXPECT_EQ(binder.getCommandHelperInstance(emptyLibrary()), nullptr);
    EXPECT_EQ(binder.getGen8CommandHelperInstance(emptyLibrary()), nullptr);
}

TEST_F(CacheHelperBinding, NullHandleGivesNoTables)
{
    // In glibc a null handle given to dlsym means RTLD_DEFAULT, a search of the global scope and
    // not an error. Null is expected from the binder all the same.
    EXPECT_EQ(binder.getCommandHelperInstance(nullptr), nullptr);
    EXPECT_EQ(binder.getGen8CommandHelperInstance(nullptr), nullptr);
}

TEST_F(CacheHelperBinding, ThrowingEntryPointGivesNullInsteadOfAnException)
{
    makeEntryPointsThrow(true);
    // Both start out non-null. If a call threw, its assignment would not happen and the old
    // pointer would remain, so the null seen below must come from the binder.
    _COMMAND_HELPER_INFO* older = olderTable;
    _COMMAND_HELPER_INFO_8* gen8 = gen8Table;
    EXPECT_NO_THROW(older = binder.getCommandHelperInstance(fakeLibrary()));
    EXPECT_NO_THROW(gen8 = binder.getGen8CommandHelperInstance(fakeLibrary()));
    EXPECT_EQ(older, nullptr);
    EXPECT_EQ(gen8, nullptr);
}

// --- The process-wide object ------------------------------------------------------

TEST(CacheHelperInstance, IsOneObjectAlsoWhenManyThreadsAskAtOnce)
{
    // Each thread writes its own element and the vector does not grow, so no lock is needed. The
    // index is captured by value because the loop goes on changing it.
    std::vector<utils::CacheHelper*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = utils::CacheHelper::get_instance(); });
    for (std::thread& t : threads) t.join();
    for (utils::CacheHelper* instance : seen) EXPECT_EQ(instance, utils::CacheHelper::get_instance());
    // Eight equal nulls would pass the loop above.
    EXPECT_NE(seen.front(), nullptr);
}

// --- The table layout seen from C and from C++ -------------------------------------

TEST(CommandHelperLayout, CAndCxxSeeTheSameTablesAndBlocks)
{
    ASSERT_NE(fakeLibrary(), nullptr);
    // Each named function reports a size or offset as the C compiler worked it out, for comparison
    // with the C++ value here.
    auto inC = [](const char* name) { return fakeControl<std::size_t (*)()>(name)(); };
    EXPECT_EQ(inC("fakeOlderTableSizeInC"), sizeof(_COMMAND_HELPER_INFO));
    EXPECT_EQ(inC("fakeGen8TableSizeInC"), sizeof(_COMMAND_HELPER_INFO_8));
    // Equal sizes would not reveal two swapped slots, so one slot's position is compared too.
    EXPECT_EQ(inC("fakeErrorDescOffsetInC"), offsetof(_COMMAND_HELPER_INFO, getErrorDesc));
    EXPECT_EQ(inC("fakeGen8ParametersSizeInC"), sizeof(_COMMAND_HELPER_8_PARAMETERS));
    EXPECT_EQ(inC("fakeIndirectServerSizeInC"), sizeof(_INDIRECT_SERVER_PARAMETERS));
    // Dividing by the size of a function pointer counts slots whatever the pointer width. With
    // 8-byte pointers, 232 slots take 1856 bytes.
    EXPECT_EQ(sizeof(_COMMAND_HELPER_INFO) / sizeof(void (*)()), 232u);
    EXPECT_EQ(sizeof(_COMMAND_HELPER_INFO_8) / sizeof(void (*)()), 182u);
}

// --- What the binder logs -------------------------------------------------------------

CHILD_SCENARIO(cache_helper_log_lines)
{
    START_CAPTURE(capture);
    const utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    // The order of these calls is the order of the expected lines in the test below, so the two
    // have to change together.
    binder->getCommandHelperInstance(emptyLibrary());
    binder->getGen8CommandHelperInstance(emptyLibrary());
    binder->getCommandHelperInstance(fakeLibrary());
    binder->getGen8CommandHelperInstance(fakeLibrary());
    makeEntryPointsThrow(true);
    binder->getCommandHelperInstance(fakeLibrary());
    binder->getGen8CommandHelperInstance(fakeLibrary());
    capture.report();
    return 0;
}

TEST(CacheHelperLog, ShowsWhetherTheEntryPointWasFoundAndWhenItFailed)
{
    testing_home::TempHome home;
    home.write("data/conf/Zaltra.conf", "log_level = 32\nlog_cache_mode = 0\n");
    child_process::Result result = child_process::run("cache_helper_log_lines");
    // Has to come before the exit status is asserted, or a machine without a private log would
    // count as a failure.
    if (result.exitStatus == child_process::kUnavailable) GTEST_SKIP() << "no private system log for the child";
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;

    // A found entry point is logged as '1' before its failure is, so each throwing call gives two
    // lines and the six calls give eight.
    const std::vector<std::string> expected = {
        " | Debug: CacheHelper - getHelperInstance object :'0'",
        " | Debug: CacheHelper - getHelperInstance8 object :'0'",
        " | Debug: CacheHelper - getHelperInstance object :'1'",
        " | Debug: CacheHelper - getHelperInstance8 object :'1'",
        " | Debug: CacheHelper - getHelperInstance object :'1'",
        " | Error: CacheHelper - Library failed to get the getHelperInstance",
        " | Debug: CacheHelper - getHelperInstance8 object :'1'",
        " | Error: CacheHelper - Library failed to get the getHelperInstance8",
    };
    std::vector<std::string> seen;
    for (const child_process::SyslogLine& line : child_process::syslogLines(result)) {
        if (line.text.find("CacheHelper - ") == std::string::npos) continue;
        std::string text = line.text.substr(line.text.find(" | "));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        seen.push_back(text);
    }
    // Comparing whole vectors makes a missing, extra or reordered line fail.
    EXPECT_EQ(seen, expected);
}

}  // namespace
