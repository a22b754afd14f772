// The Gen8 diagnostics over the simulated Gen8 library: the snapdump from
// its properties to generation, information, data and clearing; the RTT
// trace; the manufacturing pages; the diagnostic buffer through the MPI
// passthrough; bad input; and every slot's failed-command record.

#include <gtest/gtest.h>

#include <cstring>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace gen8check;
using namespace records;
namespace op = opcodes::gen8;

struct ReadRequest {
    unsigned char bytes[24] = {};
    ReadRequest(uint32_t id, uint32_t length)
    {
        put(bytes, qx8_snapdump_chunk::id, id);
        put(bytes, qx8_snapdump_chunk::length, length);
    }
};

TEST(Gen8Diagnostics, ASnapdumpIsGeneratedListedReadAndCleared)
{
    resetCache();
    unsigned char properties[3][16] = {};
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    for (int i = 0; i < 3; ++i) block.results[i] = properties[i];
    ASSERT_EQ(t().getGen8ControllerSnapdumpProperties(&block), 0);
    EXPECT_EQ(properties[2][8], 1);  // enabled

    // Disabled, no snapdump is made.
    properties[0][8] = 0;
    block = params(FIRST);
    block.results[0] = properties[0];
    ASSERT_EQ(t().setGen8ControllerSnapdumpProperties(&block), 0);
    EXPECT_EQ(get(properties[0], vx8_array_header::recordSize), 16u);
    block = params(FIRST);
    EXPECT_EQ(t().generateGen8OnDemandSnapDumpData(&block), 0x0C);
    EXPECT_EQ(block.results[0], nullptr);
    properties[0][8] = 1;
    block = params(FIRST);
    block.results[0] = properties[0];
    ASSERT_EQ(t().setGen8ControllerSnapdumpProperties(&block), 0);

    block = params(FIRST);
    ASSERT_EQ(t().prepareGen8OnDemandSnapDumpData(&block), 0);
    block = params(FIRST);
    ASSERT_EQ(t().generateGen8OnDemandSnapDumpDataWithPF(&block), 0);
    ASSERT_NE(block.results[0], nullptr);
    const uint32_t id = uint32_t(get(block.results[0], qx8_snapdump_made::id));
    EXPECT_EQ(get(block.results[0], qx8_snapdump_made::count), 1u);
    t().freeGen8HelperMem(block.results[0]);

    // The information is always read twice, the second time at its own length.
    simrig::clearTrace();
    block = params(FIRST);
    ASSERT_EQ(t().readGen8ControllerSnapdumpInfo(&block), 0);
    EXPECT_EQ(sendsOf(op::READ_SNAPDUMP_INFO), 2);
    EXPECT_EQ(get(block.results[0], vx8_array_header::count), 1u);
    EXPECT_EQ(get(static_cast<unsigned char*>(block.results[0]) + 8, qx8_snapdump_entry::id), id);
    t().freeGen8HelperMem(block.results[0]);

    // 100 bytes of data come behind an 8-byte header.
    ReadRequest request(id, 100);
    unsigned char data[108] = {};
    block = params(FIRST);
    block.results[0] = request.bytes;
    block.results[1] = data;
    ASSERT_EQ(t().readGen8ControllerSnapdumpData(&block), 0);
    EXPECT_EQ(data[8], uint8_t(id));
    EXPECT_EQ(data[107], uint8_t(id + 99));
    EXPECT_EQ(get(request.bytes, vx8_array_header::recordSize), 24u);

    block = params(FIRST);
    ASSERT_EQ(t().clearGen8ControllerSnapdumpData(&block), 0);
    block = params(FIRST);
    ASSERT_EQ(t().readGen8ControllerSnapdumpInfo(&block), 0);
    EXPECT_EQ(get(block.results[0], vx8_array_header::count), 0u);
    t().freeGen8HelperMem(block.results[0]);
    block = params(FIRST);
    block.results[0] = request.bytes;
    block.results[1] = data;
    EXPECT_EQ(t().readGen8ControllerSnapdumpData(&block), 0x03);
}

TEST(Gen8Diagnostics, RttParametersAreSetAndReadAndTheTraceFillsTheCallersBuffer)
{
    resetCache();
    unsigned char parameters[64] = {};
    parameters[5] = 0x77;
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = parameters;
    ASSERT_EQ(t().makeRTTDumpRequest(&block, 2, sizeof parameters), 0);
    block = params(FIRST);
    ASSERT_EQ(t().makeRTTDumpRequest(&block, 1, 64), 0);
    ASSERT_NE(block.results[0], nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[5], 0x77);
    t().freeGen8HelperMem(block.results[0]);
    char trace[32] = {};
    block = params(FIRST);
    block.results[0] = trace;
    ASSERT_EQ(t().makeRTTDumpRequest(&block, 3, sizeof trace - 1), 0);
    EXPECT_EQ(std::string(trace, 9), "RTT trace");
    // Another type goes without a buffer; the simulated library refuses it.
    block = params(FIRST);
    EXPECT_EQ(t().makeRTTDumpRequest(&block, 5, 64), 0x03);
    EXPECT_EQ(block.results[0], nullptr);
    block = params(FIRST);
    EXPECT_EQ(t().makeRTTDumpRequest(&block, 2, 64), LAYER_MISSING_ARGUMENT);
}

TEST(Gen8Diagnostics, AManufacturingPageIsReadAtTheLengthItsHeaderGives)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    uint16_t length = 0;
    ASSERT_EQ(t().getGen8ManufacturingPageHeaderLength(&block, 9, 2, &length), 0);
    EXPECT_EQ(length, 6);
    void* page = nullptr;
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ManufacturingPage(&block, 9, 1, 2, &page), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(page)[0], 9);
    EXPECT_EQ(static_cast<unsigned char*>(page)[1], 2);
    t().freeGen8HelperMem(page);
    // A page the controller does not have: length 0 and the record of the header read.
    length = 99;
    block = params(FIRST);
    EXPECT_EQ(t().getGen8ManufacturingPageHeaderLength(&block, 0x20, 0, &length), 0x03);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(block.failedCommand, 0x204);
    EXPECT_EQ(block.requestWords[1], 10u);
}

TEST(Gen8Diagnostics, TheDiagnosticBufferIsRegisteredUploadedAndReadThroughTheMpiPassthrough)
{
    resetCache();
    // The facts' bit 1 tells a failed security protocol test: the second
    // controller's, as the topology has it.
    _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
    EXPECT_EQ(t().getMpiIocFactsData(&block), 2);
    EXPECT_EQ(block.results[0], nullptr);
    block = params(FIRST);
    EXPECT_EQ(t().getMpiIocFactsData(&block), 0);
    block = params(FIRST);
    EXPECT_EQ(t().readDiagBuffer(&block, nullptr, 0, 64), 0x0C);  // nothing registered yet
    block = params(FIRST);
    ASSERT_EQ(t().issueDiagBufferManage(&block, 1, 0), 0);
    EXPECT_EQ(block.results[0], nullptr);

    unsigned char request[48] = {}, reply[32] = {}, data[64] = {};
    request[3] = 0x83;
    block = params(FIRST);
    ASSERT_EQ(t().issueMPIMessagePassthruDiagBufferUpload(&block, request, reply, nullptr, data, sizeof data), 0);
    EXPECT_EQ(block.results[0], reply);
    EXPECT_EQ(block.results[1], data);
    EXPECT_EQ(get(reply, u32(24, "returned")), 64u);
    EXPECT_EQ(data[63], 0x5A);

    // The page information outgrows its 40 bytes and is read again; then the buffer.
    simrig::clearTrace();
    block = params(FIRST);
    EXPECT_EQ(t().readDiagBuffer(&block, nullptr, 16, 256), 0);
    EXPECT_EQ(commandsOf(0x110, FIRST), 2);
    EXPECT_EQ(commandsOf(0x112, FIRST), 1);
    // A length the 32-bit request cannot carry is refused before anything is sent.
    EXPECT_EQ(t().readDiagBuffer(&block, nullptr, 0, 0x1FFFFFFFFull), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(commandsOf(0x112, FIRST), 1);
}

TEST(Gen8Diagnostics, MissingBuffersAreRefused)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(t().getGen8ControllerSnapdumpProperties(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().setGen8ControllerSnapdumpProperties(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().readGen8ControllerSnapdumpData(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().getGen8ManufacturingPageHeaderLength(&block, 9, 0, nullptr), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().issueMPIMessagePassthruDiagBufferUpload(&block, nullptr, nullptr, nullptr, nullptr, 0),
              LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().readGen8ControllerSnapdumpInfo(nullptr), LAYER_MISSING_ARGUMENT);
}

TEST(Gen8Diagnostics, AFailedCommandLeavesItsRecord)
{
    static unsigned char properties[3][16], request[48], reply[32];
    static ReadRequest read(1, 100);
    static unsigned char data[108];
    const std::vector<FailureCase> cases = {
        {"22",
         "0x010E0100",
         [](auto& b) {
             for (int i = 0; i < 3; ++i) b.results[i] = properties[i];
             return t().getGen8ControllerSnapdumpProperties(&b);
         },
         0x202,
         {{2, 0}, {3, 0}, {4, 0}}},
        {"23",
         "0x010E0200",
         [](auto& b) {
             b.results[0] = properties[0];
             return t().setGen8ControllerSnapdumpProperties(&b);
         },
         0x202,
         {{2, 0}}},
        {"24", "0x010E0300", [](auto& b) { return t().readGen8ControllerSnapdumpInfo(&b); }, 0x202, {{2, 1}}},
        {"25",
         "0x010E0400",
         [](auto& b) {
             b.results[0] = read.bytes;
             b.results[1] = data;
             return t().readGen8ControllerSnapdumpData(&b);
         },
         0x202,
         {{2, 0}, {3, 8}}},
        {"26", "0x010E0500", [](auto& b) { return t().clearGen8ControllerSnapdumpData(&b); }, 0x202, {}},
        {"27", "0x010E0600", [](auto& b) { return t().generateGen8OnDemandSnapDumpData(&b); }, NO_RECORD, {}},
        {"28", "0x010E0600", [](auto& b) { return t().generateGen8OnDemandSnapDumpDataWithPF(&b); }, NO_RECORD, {}},
        {"29", "0x010E0900", [](auto& b) { return t().prepareGen8OnDemandSnapDumpData(&b); }, 0x202, {}},
        {"30", "1/10", [](auto& b) { return t().makeRTTDumpRequest(&b, 1, 64); }, NO_RECORD, {}},
        {"145",
         "2/4",
         [](auto& b) {
             uint16_t length;
             return t().getGen8ManufacturingPageHeaderLength(&b, 9, 0, &length);
         },
         0x204,
         {{0, 24}, {1, 10}},
         false},
        {"146",
         "2/4",
         [](auto& b) {
             void* page = nullptr;
             return t().getGen8ManufacturingPage(&b, 9, 1, 0, &page);
         },
         0x204,
         {{0, 24}, {1, 10}},
         false},
        {"147",
         "2/4",
         [](auto& b) {
             void* page = nullptr;
             return t().readGen8ManufacturingConfigPageData(&b, 9, 1, 0, 6, &page);
         },
         0x204,
         {{0, 24}, {1, 24}},
         false},
        {"148", "1/18", [](auto& b) { return t().readDiagBuffer(&b, nullptr, 0, 32); }, NO_RECORD, {}},
        {"149", "2/5", [](auto& b) { return t().issueDiagBufferManage(&b, 1, 0); }, NO_RECORD, {}},
        {"150",
         "2/5",
         [](auto& b) { return t().issueMPIMessagePassthruDiagBufferUpload(&b, request, reply, nullptr, nullptr, 0); },
         NO_RECORD,
         {}},
    };
    expectFailures(cases);
}

}  // namespace
