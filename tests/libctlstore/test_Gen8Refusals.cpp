// A Gen8 command the repository refuses before anything reaches the
// library writes no status block: the plain sends and the plain query
// lists must still answer the refusal, not success, and a refused query
// read must not leave the caller an earlier result. Seen in a process of
// its own, where the repository's lock exists but the Gen8 repository was
// never built.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../libsysbase/ChildProcess.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Repository.h"
#include "libctlstore/gen8/Gen8CommandSlots.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"

namespace {

CHILD_SCENARIO(gen8RefusedWithoutRepository)
{
    if (initRepoMutex() != 0) return 1;
    unsigned char earlier[16] = {};
    _COMMAND_HELPER_8_PARAMETERS block{};
    block.results[0] = earlier;
    const int list = getGen8AutoConfigDriveList(&block, 0, 0);
    std::printf("list %d %s\n", list, block.results[0] == nullptr ? "null" : "kept");
    unsigned char spans[16] = {};
    block = _COMMAND_HELPER_8_PARAMETERS{};
    block.results[0] = spans;
    std::printf("send %d\n", getConfigSpanList(&block));
    return 0;
}

TEST(Gen8Refusals, ARefusalWithoutStatusIsAFailureAndLeavesNoResult)
{
    const child_process::Result child = child_process::run("gen8RefusedWithoutRepository");
    ASSERT_EQ(child.exitStatus, 0) << child.out;
    const std::string refused = std::to_string(LAYER_NO_REPOSITORY);
    EXPECT_EQ(child_process::tagged(child.out, "list"), std::vector<std::string>{refused + " null"});
    EXPECT_EQ(child_process::tagged(child.out, "send"), std::vector<std::string>{refused});
}

}  // namespace
