// The older generation's reads whose answers are kept: the profile list,
// the failed-NVMe list and the patrol-read properties (DCMD form) are
// answered again without a round trip until an event of the controller
// that may change them (here one that marks every drive) or a write to it, and so are a VPD region's checksum refusal and the
// refusal of a configuration read by a library that takes none (and that
// of the PCI OEM record, until an event that changes the controller); a failure
// is never kept; the controller's clock is still read every time. What a
// drive tells of itself (its serial number here) is kept for that drive
// until an event that concerns it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "SimRig.h"
#include "libctlstore/Records.h"
#include "libsysbase/FreshReads.h"

namespace {

using namespace simrig;
using namespace records;

_COMMAND_HELPER_INFO* gTable = nullptr;

class KeptAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        gTable = freshTable();
        ASSERT_NE(gTable, nullptr);
    }
    void TearDown() override { control("patch 0 ctrl clear"); }
};

std::string bytesOf(const void* p, std::size_t n)
{
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

struct KeptRead {
    const char* what;
    std::string opcode;
    // Calls the slot on the QX controller: its bytes, "" on failure.
    std::function<std::string()> read;
};

const KeptRead READS[] = {
    {"profile list", "opcode=0x011c0300",
     [] {
         void* list = nullptr;
         const int status = gTable->getControllerProfileInfo(QX, &list, LOCAL, SESSION);
         const std::string bytes = status == 0 ? bytesOf(list, qx_profile_list::HEADER_SIZE) : std::string();
         gTable->freeControllerProfileInfo(list);
         return bytes;
     }},
    {"failed NVMe list", "opcode=0x0c050000",
     [] {
         void* list = nullptr;
         const int status = gTable->getFailedNVMeDetails(QX, &list, LOCAL, SESSION);
         const std::string bytes = status == 0 ? bytesOf(list, qx_failed_nvme_list::FIRST_READ) : std::string();
         std::free(list);
         return bytes;
     }},
    {"patrol-read properties", "opcode=0x01070200",
     [] {
         unsigned char props[qx_pr_props::SIZE] = {};
         if (gTable->getPatrolReadProperties(QX, props, LOCAL, SESSION) != 0) return std::string();
         return bytesOf(props, sizeof props);
     }},
};

// An event of the controller (model position `at`), delivered to the cache.
void announce(int at)
{
    ASSERT_EQ(control("event " + std::to_string(at) + " 652").rfind("ok", 0), 0u);
    ASSERT_EQ(control("settle"), "ok");
}

TEST_F(KeptAnswers, AnIdenticalReadIsAnsweredAgainUntilTheControllersNextEvent)
{
    for (const KeptRead& r : READS) {
        SCOPED_TRACE(r.what);
        clearTrace();
        const std::string first = r.read();
        ASSERT_FALSE(first.empty());
        EXPECT_GT(traced(r.opcode), 0);
        clearTrace();
        EXPECT_EQ(r.read(), first);
        EXPECT_EQ(traced(r.opcode), 0);
        // Another controller's event leaves this one's answers alone.
        announce(IT);
        EXPECT_EQ(r.read(), first);
        EXPECT_EQ(traced(r.opcode), 0);
        announce(QX);
        EXPECT_EQ(r.read(), first);
        EXPECT_GT(traced(r.opcode), 0);
    }
    // The controller's clock moves without an event: it is read every time.
    unsigned char time[8] = {};
    clearTrace();
    ASSERT_EQ(gTable->getCurrentControllerTime(QX, time, LOCAL, SESSION), 0);
    ASSERT_EQ(gTable->getCurrentControllerTime(QX, time, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01080101"), 2);
}

TEST_F(KeptAnswers, AChangeShowsAfterItsEventAndAWriteDropsTheControllersAnswers)
{
    unsigned char props[qx_pr_props::SIZE] = {};
    ASSERT_EQ(gTable->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
    const uint32_t interval = uint32_t(get(props, qx_pr_props::interval));
    // Changed without an event: the kept answer is given.
    ASSERT_EQ(control("patch 0 ctrl _QX_PR_PROPERTIES interval=" + std::to_string(interval + 7)), "ok");
    ASSERT_EQ(gTable->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
    EXPECT_EQ(get(props, qx_pr_props::interval), interval);
    announce(QX);
    ASSERT_EQ(gTable->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
    EXPECT_EQ(get(props, qx_pr_props::interval), interval + 7);

    // A write to the controller: the profile chosen shows in the next read.
    void* list = nullptr;
    ASSERT_EQ(gTable->getControllerProfileInfo(QX, &list, LOCAL, SESSION), 0);
    EXPECT_EQ(get(list, qx_profile_list::pendingProfileId), qx_profile_list::NO_PENDING_PROFILE);
    gTable->freeControllerProfileInfo(list);
    gTable->setControllerProfileInfo(QX, LOCAL, SESSION, 0, 2);
    list = nullptr;
    ASSERT_EQ(gTable->getControllerProfileInfo(QX, &list, LOCAL, SESSION), 0);
    EXPECT_EQ(get(list, qx_profile_list::pendingProfileId), 2u);
    gTable->freeControllerProfileInfo(list);
    gTable->setControllerProfileInfo(QX, LOCAL, SESSION, 0, 1);
}

// A VPD region whose checksum does not hold is refused with its bytes, the
// same way each time until the controller changes: the refusal is kept like
// an answer, and goes with the controller's event. A good region stays the
// cache's, which its event does not touch.
TEST_F(KeptAnswers, AVpdRegionWithABadChecksumIsKeptUntilTheControllersEvent)
{
    const auto region = [](uint8_t number, std::string& bytes) {
        unsigned char area[qx_vpd_region::SIZE] = {};
        const int status = gTable->getVPDData(QX, area, number, LOCAL, SESSION);
        bytes = bytesOf(area, sizeof area);
        return status;
    };
    const std::string vpd = "opcode=0x010e0384";
    std::string first, again;
    announce(QX);
    clearTrace();
    ASSERT_EQ(region(2, first), qx_vpd_region::BAD_CHECKSUM);
    EXPECT_NE(first, std::string(qx_vpd_region::SIZE, '\0')) << "the refused region still carries its area";
    EXPECT_EQ(traced(vpd), 1);
    EXPECT_EQ(region(2, again), qx_vpd_region::BAD_CHECKSUM);
    EXPECT_EQ(again, first);
    EXPECT_EQ(traced(vpd), 1);
    // Another controller's event leaves the refusal kept.
    announce(IT);
    EXPECT_EQ(region(2, again), qx_vpd_region::BAD_CHECKSUM);
    EXPECT_EQ(traced(vpd), 1);

    std::string good;
    ASSERT_EQ(region(0, good), 0);
    announce(QX);
    clearTrace();
    EXPECT_EQ(region(2, again), qx_vpd_region::BAD_CHECKSUM);
    EXPECT_EQ(again, first);
    EXPECT_EQ(traced(vpd), 1) << "the controller's event dropped the kept refusal";
    std::string goodAgain;
    EXPECT_EQ(region(0, goodAgain), 0);
    EXPECT_EQ(goodAgain, good);
    EXPECT_EQ(traced(vpd), 1) << "the good region is still the cache's";

    // A failure in place of the refusal is not kept.
    announce(QX);
    failNext("0x010e0384", 0x0C, QX);
    EXPECT_EQ(region(2, again), 0x0C);
    clearTrace();
    EXPECT_EQ(region(2, again), qx_vpd_region::BAD_CHECKSUM);
    EXPECT_EQ(traced(vpd), 1);
}

TEST_F(KeptAnswers, AConfigurationReadTheLibraryDoesNotTakeIsRefusedAgainUntilTheControllersEvent)
{
    // The IT controller's library holds no RAID configuration.
    const auto read = [] {
        _QX_CONFIG_DATA* record = nullptr;
        const int status = gTable->getConfigurationData(IT, &record, LOCAL, SESSION);
        gTable->freeConfigurationDataMem(record);
        return status;
    };
    const std::string sent = " 4/0 ";
    announce(IT);
    clearTrace();
    ASSERT_EQ(read(), qx_config_read::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 1);
    EXPECT_EQ(read(), qx_config_read::NOT_TAKEN);
    announce(QX);
    EXPECT_EQ(read(), qx_config_read::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 1);

    announce(IT);
    clearTrace();
    EXPECT_EQ(read(), qx_config_read::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 1) << "the controller's event dropped the kept refusal";
    // Another failure of the read is the library's of the moment: not kept.
    announce(IT);
    failNext("4/0", 0x0C, IT);
    EXPECT_EQ(read(), 0x0C);
    clearTrace();
    EXPECT_EQ(read(), qx_config_read::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 1);
}

// The PCI OEM record, which every event of an older controller reads to
// label it: the refusal of a library that does not take it outlasts the
// controller's events that change nothing of it, and goes with one that
// marks its information (a reset) or with a write.
TEST_F(KeptAnswers, APciOemReadTheLibraryDoesNotTakeIsRefusedAgainUntilTheControllerChanges)
{
    const auto read = [] {
        unsigned char oem[qx_pci_oem_info::SIZE] = {};
        return gTable->getControllerPCIOEMInfo(IT, oem, LOCAL, SESSION);
    };
    const auto event = [](const char* code) {
        ASSERT_EQ(control("event " + std::to_string(IT) + " " + code).rfind("ok", 0), 0u);
        ASSERT_EQ(control("settle"), "ok");
    };
    const std::string sent = "opcode=0x010e0400";
    event("452");
    clearTrace();
    ASSERT_EQ(read(), qx_pci_oem_info::NOT_TAKEN);
    EXPECT_EQ(read(), qx_pci_oem_info::NOT_TAKEN);
    event("251");
    EXPECT_EQ(read(), qx_pci_oem_info::NOT_TAKEN);
    event("251");
    EXPECT_EQ(read(), qx_pci_oem_info::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 1) << "an event that changes nothing of the record dropped its refusal";

    event("452");
    EXPECT_EQ(read(), qx_pci_oem_info::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 2) << "the reset left the refusal kept";
    _QX_CTRL_PROP props = {};
    ASSERT_EQ(gTable->getControllerProp(IT, &props, LOCAL, SESSION), 0);
    ASSERT_EQ(gTable->modifyControllerProp(IT, &props, 0, LOCAL, SESSION), 0);
    EXPECT_EQ(read(), qx_pci_oem_info::NOT_TAKEN);
    EXPECT_EQ(traced(sent), 3) << "the write left the refusal kept";
}

TEST_F(KeptAnswers, AFailureIsNotKept)
{
    for (const KeptRead& r : READS) {
        SCOPED_TRACE(r.what);
        failNext(r.opcode.substr(7), 0x0C, QX);
        EXPECT_EQ(r.read(), "");
        const std::string good = r.read();
        ASSERT_FALSE(good.empty());
        clearTrace();
        EXPECT_EQ(r.read(), good);
        EXPECT_EQ(traced(r.opcode), 0);
    }
}

// The SCSI requests to one drive since the trace was cleared.
int readsOf(unsigned drive) { return traced(" target=" + std::to_string(drive) + " "); }

void readSerials()
{
    for (uint16_t drive : {8, 9}) {
        char serial[256] = {};
        ASSERT_EQ(gTable->getPhysicalDeviceSerialNumber(QX, drive, 2, serial, 255, LOCAL, SESSION), 0) << drive;
    }
}

TEST_F(KeptAnswers, ADrivesOwnAnswersGoWithTheEventsThatConcernIt)
{
    readSerials();
    clearTrace();
    readSerials();
    EXPECT_EQ(traced(" 6/0 "), 0);
    // The event's drive, then every drive and then a write to the
    // controller: the serial numbers of those are read again.
    const struct {
        const char* event;  // nullptr: a write
        int reads8, reads9;
    } cases[] = {
        {"event 1 114 id=8", 0, 0},  // another controller's drive
        {"event 0 114 id=8", 1, 0},
        {"event 0 288 id=9", 0, 1},
        {"event 0 308", 1, 1},
        {nullptr, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event != nullptr ? c.event : "a write");
        if (c.event != nullptr) {
            ASSERT_EQ(control(c.event).rfind("ok", 0), 0u);
            ASSERT_EQ(control("settle"), "ok");
        } else {
            ASSERT_EQ(gTable->startPhysicalDeviceLocate(QX, 10, 0, LOCAL, SESSION), 0);
        }
        clearTrace();
        readSerials();
        EXPECT_EQ(readsOf(8) > 0, c.reads8 > 0);
        EXPECT_EQ(readsOf(9) > 0, c.reads9 > 0);
        clearTrace();
        readSerials();
        EXPECT_EQ(traced(" 6/0 "), 0);
    }
    gTable->stopPhysicalDeviceLocate(QX, 10, LOCAL, SESSION);
    // Reads that must see the drive as it is now pass by what is kept.
    const utils::FreshReads fresh;
    clearTrace();
    readSerials();
    EXPECT_GT(readsOf(8), 0);
    EXPECT_GT(readsOf(9), 0);
}

}  // namespace
