// The Gen8 enclosure and energy-pack slots against the simulated library:
// the energy-pack and enclosure-list reads through the cache, slot power in
// its two forms with the second's checks, and the pages the enclosure's
// SCSI target answers, parsed into the configuration and count records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Gen8Rig.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace records;
namespace op = opcodes::gen8;

constexpr unsigned FW_FAILURE = 0x2D;
constexpr int FW_INVALID = 0x03;
constexpr int FW_WRONG_STATE = 0x0C;
constexpr uint16_t ENCLOSURE = 2;  // the first Gen8 controller's enclosure, 8 slots
constexpr uint16_t SES_DEVICE = 0x100;  // its SES device (drive 2 has the enclosure's device id)

class Gen8Enclosures : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(table(), nullptr); }
};

std::string hex(uint32_t opcode)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", opcode);
    return text;
}

TEST_F(Gen8Enclosures, EnergyPackReadsComeFromTheCacheAndFailWithTheirRecord)
{
    const struct {
        const char* name;
        uint32_t opcode;
        int (*slot)(_COMMAND_HELPER_8_PARAMETERS*);
        uint32_t replies;
        uint32_t lastWord;
        bool namesType;
    } cases[] = {
        {"status", op::GET_ENERGY_PACK_STATUS, table()->getGen8EnergyPackStatus, 3, 4, true},
        {"VPD", op::GET_ENERGY_PACK_VPD_INFO, table()->getGen8EnergyPackVPDInfo, 2, 3, true},
        {"properties", op::GET_ENERGY_PACK_PROPS, table()->getGen8EnergyPackProperties, 3, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCache();
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        for (int round = 0; round < 2; ++round) ASSERT_EQ(c.slot(&block), 0);
        const int fetched = sendsOf(c.opcode);
        ASSERT_EQ(c.slot(&block), 0);
        EXPECT_EQ(sendsOf(c.opcode), fetched);
        for (uint32_t i = 0; i < c.replies; ++i) ASSERT_NE(block.results[i], nullptr);
        // A supercapacitor pack, as the Gen8 firmware codes it.
        if (c.namesType) {
            EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[8], 1);
        }

        simrig::failNext(hex(c.opcode), FW_FAILURE, 5);
        block = params(FIRST);
        block.bypassCache = 1;
        for (uint32_t w = 2; w <= c.lastWord; ++w) block.requestWords[w] = 77;
        EXPECT_EQ(c.slot(&block), int(FW_FAILURE));
        EXPECT_EQ(block.results[0], nullptr);
        EXPECT_EQ(block.failedCommand, 0x0202);
        for (uint32_t w = 2; w <= c.lastWord; ++w) EXPECT_EQ(block.requestWords[w], 0u) << w;
    }
}

TEST_F(Gen8Enclosures, TheEnclosureListNamesEveryEnclosure)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(table()->genGen8EnclosureList(&block), 0);
        ASSERT_EQ(get(block.results[0], vx8_array_header::count), 1u);
        EXPECT_EQ(get(block.results[0], u16(8, "deviceId")), ENCLOSURE);
    }
    EXPECT_LE(sendsOf(op::GET_ENCL_INFO), 2);
    simrig::failNext(hex(op::GET_ENCL_INFO), FW_FAILURE, 5);
    block.bypassCache = 1;
    EXPECT_EQ(table()->genGen8EnclosureList(&block), int(FW_FAILURE));
    EXPECT_EQ(block.requestWords[2], 25u);  // (1024 - 8) / 40
    EXPECT_EQ(block.requestWords[6], 12u);  // (1024 - 8) / 80
}

TEST_F(Gen8Enclosures, SlotPowerIsSentAsGivenOrCheckedAgainstTheEnclosureReference)
{
    const struct {
        const char* name;
        bool checked;
        uint16_t enclosure, slot;
        uint8_t operation;
        int status;
        bool sent;
    } cases[] = {
        {"off", false, ENCLOSURE, 1, 1, 0, true},
        {"an unknown enclosure, as given", false, 0xFFFF, 300, 0, FW_INVALID, true},
        {"cycle by reference", true, ENCLOSURE, 2, 2, 0, true},
        {"an empty slot", true, ENCLOSURE, 7, 0, FW_WRONG_STATE, true},
        {"slot 256", true, ENCLOSURE, 256, 0, 1047, false},
        {"operation 3", true, ENCLOSURE, 1, 3, 1047, false},
        {"an enclosure without reference", true, 9, 1, 0, 1047, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simrig::clearTrace();
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        const int status = c.checked
                               ? table()->setGen8EnclSlotDfcDevPowerOpNewAPI(&block, c.enclosure, c.slot, c.operation)
                               : table()->setGen8EnclSlotDfcDevPowerOp(&block, c.enclosure, c.slot, c.operation);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(sendsOf(op::SET_ENCL_SLOT_POWER), c.sent ? 1 : 0);
        if (c.status == 0 || !c.sent) continue;
        ASSERT_EQ(block.failedCommand, 0x0202);
        const auto* frame = reinterpret_cast<const unsigned char*>(uintptr_t(block.requestWords[0]));
        if (!c.checked) {
            EXPECT_EQ(get(frame, u16(16, "enclosure")), c.enclosure);
            EXPECT_EQ(get(frame, u16(18, "slot")), c.slot);
        } else {
            EXPECT_EQ(get(frame, u16(20, "slot")), c.slot);
        }
    }
}

TEST_F(Gen8Enclosures, InquiryAndSerialNumberOfTheEnclosureTarget)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.secondId = SES_DEVICE;
    unsigned char inquiry[248] = {};
    ASSERT_EQ(table()->getGen8EnclInquiryData(&block, inquiry), 0);
    EXPECT_EQ(inquiry[0], 0x0D);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 7), "SIMVEND");
    char serial[65] = {};
    ASSERT_EQ(table()->getGen8EnclSerialNumber(&block, serial), 0);
    EXPECT_STREQ(serial, "SIMENCL-SIMG80001-2");

    // A target that is not an enclosure: the route's status, the output untouched.
    block.secondId = 99;
    std::memset(inquiry, 0xEE, sizeof inquiry);
    EXPECT_EQ(table()->getGen8EnclInquiryData(&block, inquiry), FW_INVALID);
    EXPECT_EQ(inquiry[0], 0xEE);
    EXPECT_EQ(table()->getGen8EnclSerialNumber(&block, serial), FW_INVALID);
    unsigned char page[64];
    std::memset(page, 0xEE, sizeof page);
    EXPECT_EQ(table()->getGen8EnclConfigPages(&block, 1, sizeof page, page), FW_INVALID);
    EXPECT_EQ(page[0], 0xEE);
    EXPECT_EQ(block.failedCommand, 0);
    EXPECT_EQ(table()->getGen8EnclInquiryData(&block, nullptr), 1047);
}

TEST_F(Gen8Enclosures, TheConfigurationPageIsParsedAndItsElementsCounted)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.secondId = SES_DEVICE;
    std::vector<unsigned char> record(encl_config::SIZE, 0);
    ASSERT_EQ(table()->isGen8EnclConfigSupported(&block, reinterpret_cast<_ENCL_CONFIG_T*>(record.data())), 0);
    EXPECT_EQ(record[encl_config::PAGE], 1);
    EXPECT_EQ(get(record.data(), encl_config::descriptorsLength), 40u);  // one descriptor of 36 bytes
    EXPECT_EQ(get(record.data(), encl_config::allHeaders), 4u);
    EXPECT_EQ(get(record.data(), encl_config::primaryHeadersBytes), 16u);
    // The page length as stored (big-endian 60) read as it is, plus 19.
    EXPECT_EQ(get(record.data(), encl_config::pageLength), 0x3C00u + 19);

    ASSERT_EQ(table()->getGen8EnclElementStatusInfo(&block), 0);
    const unsigned char* counts = static_cast<unsigned char*>(block.results[0]);
    EXPECT_EQ(counts[6], 8);  // device slots
    EXPECT_EQ(counts[7], 2);  // power supplies
    EXPECT_EQ(counts[8], 2);  // cooling
    EXPECT_EQ(counts[9], 1);  // temperature sensors
    EXPECT_EQ(get(counts, u32(0, "length")), 28u + 8 * 13);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[2])[0], 2);  // the status page
    EXPECT_EQ(table()->freeHelperAllocatedMemory(&block, 3), 0);

    block.secondId = 99;
    block.results[0] = nullptr;
    EXPECT_EQ(table()->getGen8EnclElementStatusInfo(&block), FW_INVALID);
    EXPECT_EQ(block.results[0], nullptr);
}

}  // namespace
