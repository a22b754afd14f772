// The drive group's value texts, code by code: the tables clients read.

#include <gtest/gtest.h>

#include "libwebplugins/storage/DriveGroupPlugin.h"

namespace {

using plugins::DriveGroupPlugin;

TEST(DriveGroupTexts, EachCodeHasItsText)
{
    const struct {
        unsigned short code;
        const char* protection;
        const char* diskCache;
        const char* emulation;
    } cases[] = {
        {0, "NONE", "UNCHANGED", "DEFAULT"},
        {1, "TYPE_1", "ENABLED", "ENABLED"},
        {2, "TYPE2", "DISABLED", ""},
        {3, "TYPE_3", "", ""},
        {4, "NONE", "", ""},
        {8, "TYPE2", "", ""},
        {65535, "NONE", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(DriveGroupPlugin::getPIType(c.code), c.protection);
        EXPECT_EQ(DriveGroupPlugin::getDiskCachePolicy(c.code), c.diskCache);
        EXPECT_EQ(DriveGroupPlugin::getEmulationType(c.code), c.emulation);
    }
}

}  // namespace
