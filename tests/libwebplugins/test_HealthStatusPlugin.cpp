// The older generation's health rules that no simulated topology reaches
// in full: the energy pack's judgement by pack type and status word, the
// cache classes of a virtual drive, and the failed NVMe reasons.

#include <gtest/gtest.h>

#include "libwebplugins/storage/HealthStatusPlugin.h"

namespace {

using namespace plugins::olderhealth;

const int NO_STATE = 0, OPTIMAL = 1, ATTENTION = 2, CRITICAL = 3;

TEST(OlderHealthRules, AnEnergyPackIsJudgedByTheMasksOfItsType)
{
    const struct {
        unsigned type;
        std::uint32_t status;
        int expected;
    } cases[] = {
        {1, 0x400, CRITICAL},    // of concern, critical mask hit
        {2, 0x002, NO_STATE},    // of concern, critical mask 0xC00 missed, no attention pattern
        {1, 0x020, ATTENTION},   // learn asked for and not running
        {2, 0x020, OPTIMAL},     // bit 5 is not of concern for type 2
        {3, 0x8000, ATTENTION},  // bit 15 is of concern for every type
        {7, 0x8000, NO_STATE},   // the smart battery's own mask is not hit
        {7, 0x002, ATTENTION},
        {6, 0x4000, CRITICAL},   // the supercapacitor module's own masks
        {6, 0x0200, OPTIMAL},    // in its critical mask but not of concern
        {9, 0x0400, OPTIMAL},    // an unknown type has nothing of concern but bit 15
        {0, 0, OPTIMAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.status));
        EXPECT_EQ(judgeEnergyPackStatus(c.type, c.status), c.expected);
    }
}

TEST(OlderHealthRules, CacheClassesTellAFallenBackWriteBackFromTheRest)
{
    EXPECT_EQ(cacheClass(0x00, 0x00), 0);
    EXPECT_EQ(cacheClass(0x01, 0x01), 1);
    EXPECT_EQ(cacheClass(0x00, 0x10), 1);
    EXPECT_EQ(cacheClass(0x01, 0x00), 2);
    // Forced write-back configured is not the fall-back the rule names.
    EXPECT_EQ(cacheClass(0x11, 0x00), 1);
}

TEST(OlderHealthRules, FailedNvmeReasonsPastTheTableAreUnknown)
{
    EXPECT_EQ(nvmeFailureReason(0), "No failure");
    EXPECT_EQ(nvmeFailureReason(25), "Extended medium readiness wait timed out");
    EXPECT_EQ(nvmeFailureReason(26), "Unknown Error");
    EXPECT_EQ(nvmeFailureReason(40), "Unknown Error");
}

}  // namespace
