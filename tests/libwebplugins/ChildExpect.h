#pragma once
// The verdict on a child run of one disabled test: it finished in time,
// exited cleanly and its one test passed; the child's output goes with
// every failure.

#include <gtest/gtest.h>

#include <string>

#define EXPECT_CHILD_PASSED(result)                                                                   \
    do {                                                                                              \
        ASSERT_FALSE((result).timedOut) << (result).output;                                           \
        EXPECT_EQ(0, (result).exitCode) << (result).output;                                           \
        EXPECT_NE(std::string::npos, (result).output.find("[  PASSED  ] 1 test")) << (result).output; \
    } while (0)
