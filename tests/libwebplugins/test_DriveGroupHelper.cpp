// The array scan's cache: one document per lower-cased server id and
// controller, reused while both configuration counters stand.

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/storage/DriveGroupHelper.h"

namespace {

using plugins::DriveGroupHelper;

json::Object documentNamed(const char* name)
{
    json::Object document;
    document["name"] = name;
    return document;
}

TEST(ArrayScanCache, ADocumentStandsUntilACounterMovesOrItIsDropped)
{
    // Nothing stored: every counter counts as moved.
    EXPECT_TRUE(DriveGroupHelper::isDcmdUpdated("cache-a", 0, 0));
    EXPECT_TRUE(DriveGroupHelper::isDcmdUpdatedForForeign("cache-a", 0, 0));
    EXPECT_EQ(DriveGroupHelper::getArrayHelperJson("cache-a", 0).Size(), 0u);

    DriveGroupHelper::setArrayHelperJson("Cache-A", 0, documentNamed("first"), 7, 9);
    EXPECT_FALSE(DriveGroupHelper::isDcmdUpdated("cache-a", 7, 0));
    EXPECT_FALSE(DriveGroupHelper::isDcmdUpdatedForForeign("CACHE-A", 9, 0));
    EXPECT_TRUE(DriveGroupHelper::isDcmdUpdated("cache-a", 8, 0));
    EXPECT_TRUE(DriveGroupHelper::isDcmdUpdatedForForeign("cache-a", 8, 0));
    EXPECT_EQ(DriveGroupHelper::getArrayHelperJson("CACHE-a", 0), documentNamed("first"));

    // Controller numbers are whole: 256 is not controller 0.
    EXPECT_TRUE(DriveGroupHelper::isDcmdUpdated("cache-a", 7, 256));
    EXPECT_EQ(DriveGroupHelper::getArrayHelperJson("cache-a", 256).Size(), 0u);

    // A store replaces document and counters together.
    DriveGroupHelper::setArrayHelperJson("cache-a", 0, documentNamed("second"), 8, 9);
    EXPECT_FALSE(DriveGroupHelper::isDcmdUpdated("cache-a", 8, 0));
    EXPECT_EQ(DriveGroupHelper::getArrayHelperJson("cache-a", 0), documentNamed("second"));

    // Dropping it, under any spelling of the server, rebuilds whatever
    // the counters say.
    DriveGroupHelper::forgetArrayHelperJson("CACHE-A", 0);
    EXPECT_TRUE(DriveGroupHelper::isDcmdUpdated("cache-a", 8, 0));
    EXPECT_EQ(DriveGroupHelper::getArrayHelperJson("cache-a", 0).Size(), 0u);
}

}  // namespace
