// The Gen8 plain reads whose answers are kept (the enclosure's pages among
// them, its status page too, the controller record a caller reads past the
// cache once per change of the controller, and the host's boot devices): an
// identical request is answered again without a round trip, into the
// caller's own buffers; an event of the controller or a write to it, and
// nothing else, has the next read go to the library (a key the controller
// only suggests is no write); a failure is never kept; requests that differ
// are kept apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace gen8check;
using namespace records;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

constexpr uint8_t MANUFACTURING = qx8_config_page::TYPE_MANUFACTURING;

struct KeptRead {
    const char* what;
    uint16_t command;  // the library command the read sends
    uint32_t opcode;   // its DCMD opcode, or 0
    // Calls the slot and gives the bytes it answered ("" on failure).
    std::function<std::string(uint32_t controller)> read;
};

std::string bytesOf(const void* p, std::size_t n)
{
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

std::string manufacturingPage(uint32_t controller, uint8_t number)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(controller);
    void* page = nullptr;
    if (t().getGen8ManufacturingPage(&block, MANUFACTURING, qx8_config_page::READ_CURRENT, number, &page) != 0)
        return "";
    const std::string bytes = bytesOf(page, 16);
    t().freeGen8HelperMem(page);
    return bytes;
}

constexpr uint16_t SES_DEVICE = 0x100;  // the first controller's enclosure's SES device
constexpr uint8_t SES_CONFIGURATION = 1, SES_STATUS = 2, SES_ADDITIONAL_STATUS = 0x0A;

std::string sesPage(uint32_t controller, uint8_t code)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(controller);
    block.secondId = SES_DEVICE;
    unsigned char page[512] = {};
    if (t().getGen8EnclConfigPages(&block, code, sizeof page, page) != 0) return "";
    return bytesOf(page, sizeof page);
}

const std::vector<KeptRead>& keptReads()
{
    static const std::vector<KeptRead> reads = {
        {"PCI information", lib::PCI_INFO, 0,
         [](uint32_t c) {
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             if (t().getPCIInformation(&block) != 0) return std::string();
             const std::string bytes = bytesOf(block.results[0], vx8_pci_info::SIZE);
             t().freeGen8HelperMem(block.results[0]);
             return bytes;
         }},
        {"manufacturing page 0", lib::CONFIG_PAGE, 0, [](uint32_t c) { return manufacturingPage(c, 0); }},
        {"controller facts", lib::MPI, 0,
         [](uint32_t c) {
             // What the slot answers of the facts: whether the security self-test failed.
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             return std::to_string(t().getMpiIocFactsData(&block));
         }},
        {"drive list", lib::DCMD, op::GET_QUERY_LIST,
         [](uint32_t c) {
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             if (t().getGen8PhysicalDrivesList(&block, 16, 0) != 0) return std::string();
             uint32_t ids[64], count = 0;
             t().getPersistentIdsList(block.results[0], ids, &count);
             t().freeGen8HelperMem(block.results[0]);
             return bytesOf(ids, count * sizeof ids[0]);
         }},
        {"controller functions", lib::DCMD, op::GET_CTRL_FUNCTIONS_INFO_ALL,
         [](uint32_t c) {
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             if (t().getGen8ControllerFunctionsInfoAll(&block) != 0) return std::string();
             const std::string bytes = bytesOf(block.results[0], vx8_array_header::SIZE);
             t().freeHelperAllocatedMemory(&block, 2);
             return bytes;
         }},
        {"controller record read past the cache once per change", lib::DCMD, op::GET_CTRL_INFO,
         [](uint32_t c) {
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             block.bypassCache = GEN8_BYPASS_UNTIL_CHANGE;
             if (t().getGen8ControllerInfo(&block) != 0 || block.results[0] == nullptr) return std::string();
             return bytesOf(block.results[0], qx8_ctrl_static_info::SIZE);
         }},
        {"enclosure configuration page", lib::SCSI, 0, [](uint32_t c) { return sesPage(c, SES_CONFIGURATION); }},
        {"enclosure additional-status page", lib::SCSI, 0,
         [](uint32_t c) { return sesPage(c, SES_ADDITIONAL_STATUS); }},
        {"enclosure status page", lib::SCSI, 0, [](uint32_t c) { return sesPage(c, SES_STATUS); }},
        {"boot devices", lib::BOOT_DEVICES, 0,
         [](uint32_t c) {
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             uint8_t isOs = 0;
             if (t().isOSDevice(&block, &isOs) != 0) return std::string();
             return std::to_string(isOs);
         }},
        {"drive serial page", lib::SCSI, 0,
         [](uint32_t c) {
             _COMMAND_HELPER_8_PARAMETERS block = params(c);
             unsigned char serial[64] = {};
             if (t().getGen8PDSerialNumber(&block, serial) != 0) return std::string();
             return bytesOf(serial, sizeof serial);
         }},
    };
    return reads;
}

// The controller reports a drive's state change, as the library delivers it.
void announce(uint32_t controller)
{
    EventBatch batch({{340, 18, persistentIdArgument(0)}});
    acquireRepoLock();
    updateGen8Repository(controller, 1, 0, batch.params);
    releaseRepoLock();
}

int roundTrips(const KeptRead& r, uint32_t controller)
{
    return r.opcode != 0 ? sendsOf(r.opcode) : commandsOf(r.command, controller);
}

TEST(Gen8KeptAnswers, AnIdenticalReadIsAnsweredAgainUntilTheControllersNextEvent)
{
    for (const KeptRead& r : keptReads()) {
        SCOPED_TRACE(r.what);
        resetCache();
        const std::string first = r.read(FIRST);
        ASSERT_FALSE(first.empty());
        EXPECT_GT(roundTrips(r, FIRST), 0);
        simrig::clearTrace();
        EXPECT_EQ(r.read(FIRST), first);
        EXPECT_EQ(roundTrips(r, FIRST), 0);
        // The other controller's event leaves this one's answers alone.
        announce(SECOND);
        EXPECT_EQ(r.read(FIRST), first);
        EXPECT_EQ(roundTrips(r, FIRST), 0);
        // Any event of its own has the next read ask the library.
        announce(FIRST);
        EXPECT_EQ(r.read(FIRST), first);
        EXPECT_GT(roundTrips(r, FIRST), 0);
    }
}

TEST(Gen8KeptAnswers, AChangeShowsAfterItsEventAndAWriteDropsTheControllersAnswers)
{
    resetCache();
    const std::string before = manufacturingPage(FIRST, 0);
    ASSERT_EQ(before.size(), 16u);
    // Changed without an event: the kept page is answered.
    ASSERT_EQ(simrig::control(std::string("patch ") + FIRST_AT + " ctrl MANUFACTURING_PAGE_0 revision=REV-KEPT"), "ok");
    EXPECT_EQ(manufacturingPage(FIRST, 0), before);
    announce(FIRST);
    const std::string after = manufacturingPage(FIRST, 0);
    EXPECT_NE(after, before);

    // A write to the controller has the next read ask the library too.
    ASSERT_EQ(simrig::control(std::string("patch ") + FIRST_AT + " ctrl MANUFACTURING_PAGE_0 revision=REV-WRIT"), "ok");
    EXPECT_EQ(manufacturingPage(FIRST, 0), after);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    unsigned char properties[3][64] = {};
    block.results[0] = properties[0];
    block.results[1] = properties[1];
    block.results[2] = properties[2];
    ASSERT_EQ(t().getGen8ControllerSnapdumpProperties(&block), 0);
    block = params(FIRST);
    block.results[0] = properties[0];
    ASSERT_EQ(t().setGen8ControllerSnapdumpProperties(&block), 0);
    EXPECT_NE(manufacturingPage(FIRST, 0), after);
    simrig::control(std::string("patch ") + FIRST_AT + " clear");
    resetCache();
}

TEST(Gen8KeptAnswers, AKeyTheControllerSuggestsIsAskedEachTimeAndDropsNothing)
{
    resetCache();
    const KeptRead& list = *std::find_if(keptReads().begin(), keptReads().end(),
                                         [](const KeptRead& r) { return std::string(r.what) == "drive list"; });
    const std::string first = list.read(FIRST);
    ASSERT_FALSE(first.empty());
    simrig::clearTrace();
    for (int i = 0; i < 2; ++i) {
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        unsigned char suggestion[512] = {};
        block.results[0] = suggestion;
        ASSERT_EQ(t().suggestGen8ControllerLockKey(&block), 0);
        EXPECT_EQ(list.read(FIRST), first);
    }
    EXPECT_EQ(sendsOf(op::SUGGEST_CTRL_LOCK_KEY), 2);
    EXPECT_EQ(sendsOf(op::GET_QUERY_LIST), 0);
}

TEST(Gen8KeptAnswers, FailuresAreNotKeptAndDifferentRequestsAreKeptApart)
{
    resetCache();
    ASSERT_EQ(simrig::control(std::string("fail vorlex8 ") + FIRST_AT + " 1/2 status=0x10000010 count=1"), "ok");
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_NE(t().getPCIInformation(&block), 0);
    block = params(FIRST);
    ASSERT_EQ(t().getPCIInformation(&block), 0);
    EXPECT_EQ(get(block.results[0], vx8_pci_info::busWord), 7u);
    t().freeGen8HelperMem(block.results[0]);

    // Each page, and each controller's page, is its own answer.
    const std::string page0 = manufacturingPage(FIRST, 0);
    const std::string page5 = manufacturingPage(FIRST, 5);
    ASSERT_FALSE(page0.empty());
    ASSERT_FALSE(page5.empty());
    EXPECT_NE(page0, page5);
    simrig::clearTrace();
    EXPECT_EQ(manufacturingPage(FIRST, 0), page0);
    EXPECT_EQ(manufacturingPage(FIRST, 5), page5);
    EXPECT_EQ(commandsOf(lib::CONFIG_PAGE, FIRST), 0);
    manufacturingPage(SECOND, 0);
    EXPECT_GT(commandsOf(lib::CONFIG_PAGE, SECOND), 0);
}

}  // namespace
