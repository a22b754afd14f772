// The older command table as its callers see it: the housekeeping slots,
// the status-code texts, and the slots of later command families, which
// answer "not available" and never success.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;

class CommandTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `table`
        // without checking it again.
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }
    _COMMAND_HELPER_INFO* table = nullptr;
};

TEST_F(CommandTable, ListsTheServersControllersAndTheirKinds)
{
    uint16_t ids[64];
    uint8_t count = 0;
    ASSERT_EQ(table->getControllersList(ids, &count, LOCAL, SESSION), 0);
    // This has to be fatal: the loop below indexes five names by `count`.
    ASSERT_EQ(count, 5);
    const char* kinds[] = {"QX", "SWR", "IT", "IR3", "IR2"};
    for (uint16_t i = 0; i < count; ++i) {
        // A controller's id equals its place in the list, so ids 0 to 4 exist and 5 is the first
        // unknown one.
        EXPECT_EQ(ids[i], i);
        char kind[8] = {};
        EXPECT_EQ(table->getControllerGenName(i, kind, LOCAL, SESSION), 0);
        EXPECT_STREQ(kind, kinds[i]);
    }
    char kind[8] = {};
    // An unknown controller and an unknown server give different codes, so a caller can tell which
    // of the two was wrong.
    EXPECT_EQ(table->getControllerGenName(5, kind, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(table->getControllersList(ids, &count, "no-such-server", SESSION), LAYER_NOT_FOUND);
}

TEST_F(CommandTable, StatusCodesHaveTheirTexts)
{
    struct Case {
        int status;
        const char* text;
    };
    // Several codes share one text, as 0x32 and 0x8232 both give "0x11004". A code without a text,
    // and 0 as well, gives "Error", so the text cannot be used to recognise success.
    const Case cases[] = {{0x8D, "0x1"},      {0x90, "0x1"},       {1044, "0x15001"},
                          {0x32, "0x11004"},  {0x8232, "0x11004"}, {0x600F, "0x11002"},
                          {0x7FF, "0x15003"}, {0x1234, "Error"},   {0, "Error"}};
    // The hex switch affects just the status printed in the failure message.
    for (const Case& c : cases) EXPECT_STREQ(table->getErrorDesc(c.status), c.text) << std::hex << c.status;
}

TEST_F(CommandTable, HousekeepingSlotsAnswerTheirRecords)
{
    // The slot allocates the string and the caller releases it with free.
    char* version = nullptr;
    ASSERT_EQ(table->getRepositoryVersion(&version), 0);
    EXPECT_STREQ(version, "1.00-0");
    std::free(version);

    char text[32];
    EXPECT_EQ(table->getVXVersion(text, 4), 0);
    EXPECT_EQ(table->getVXVersion(text, 9), 0);
    // The version records of the QX, IR-3 and IT libraries, as each library
    // reported its own at start.
    for (const auto& [index, version] : std::vector<std::pair<int, std::string>>{
             {0, "8.00.01-07"}, {4, "SIM-0001.17.00.0"}, {5, "8.00.01-07"}}) {
        // The buffer is zeroed and one byte longer than the 32 used above, so the string still
        // ends if 32 characters are written.
        char record[33] = {};
        EXPECT_EQ(table->getVXVersion(record, index), 0);
        EXPECT_EQ(std::string(record), version) << index;
    }
    EXPECT_EQ(table->setRepositoryLogLevel(), 0);
    // A recognisable start value shows that the byte was left alone; starting from 0 could not be
    // told from a written 0.
    uint8_t flags = 0x5A;
    EXPECT_EQ(table->getSecurityProtocol(QX, &flags, LOCAL, SESSION), 0);
    EXPECT_EQ(flags, 0x5A) << "no flags are written";
    // Releasing null is reported with a code of its own and not passed over as success.
    EXPECT_EQ(table->freeControllerProfileInfo(nullptr), LAYER_NULL_FREE);
    EXPECT_EQ(table->freePhysicalDevicesListMem(std::malloc(8)), 0);

    // The count is set through the table but read by a function that takes no table, so it does
    // not live in this fixture. Setting it back to 0 keeps it out of later tests.
    table->setRepositoryRetryCounter(3);
    EXPECT_EQ(getRepositoryRetryCount(), 3);
    table->setRepositoryRetryCounter(0);
}

TEST_F(CommandTable, SlotsOfLaterFamiliesAreNeverSuccess)
{
    EXPECT_EQ(table->reserved22(), LAYER_NOT_AVAILABLE);
    // Every slot is filled.
    const void* const* slots = reinterpret_cast<const void* const*>(table);
    for (int i = 0; i < ZALTRA_COMMAND_HELPER_SLOT_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(CommandTable, ControllerSlotsBuildTheirCommands)
{
    clearTrace();
    // A missing buffer is answered with -1.
    EXPECT_EQ(table->getConfigPage(QX, nullptr, 16, LOCAL, SESSION), -1);
    unsigned char request[32] = {};
    // Clearing the trace again makes the count below belong to the valid request alone.
    clearTrace();
    // The status is ignored on purpose: the check is that exactly one command with the right
    // opcode went out.
    table->getConfigPage(QX, request, sizeof request, LOCAL, SESSION);
    EXPECT_EQ(traced("opcode=0x01400100"), 1);

    // Starting from null shows that the slot itself supplied the list. It is then released through
    // its matching slot, while the cache details below go back with free.
    void* profiles = nullptr;
    const int status = table->getControllerProfileInfo(QX, &profiles, LOCAL, SESSION);
    EXPECT_NE(profiles, nullptr) << "the list is the caller's whatever the status " << status;
    EXPECT_EQ(table->freeControllerProfileInfo(profiles), 0);
    void* details = nullptr;
    table->getCacheDetails(QX, &details, LOCAL, SESSION);
    EXPECT_NE(details, nullptr);
    std::free(details);
}

}  // namespace

namespace {

TEST_F(CommandTable, AnIndirectServerHasACacheOfItsOwnUntilItIsUnloaded)
{
    _INDIRECT_SERVER_PARAMETERS server{};
    server.kind = 0;
    std::strcpy(server.serverId, "remote-1");
    std::strcpy(server.sessionId, "token");
    ASSERT_EQ(table->loadServer(&server), 0);
    // Id 0 stays with the local server, as the name lookup further down shows, so the first
    // indirect server gets 1.
    EXPECT_EQ(getServerId("remote-1"), 1u);
    EXPECT_EQ(getServerId("REMOTE-1"), 1u) << "server names compare without case";

    unsigned char info[records::qx_ctrl_info::SIZE];
    auto* record = reinterpret_cast<_QX_CTRL_INFO*>(info);
    clearTrace();
    ASSERT_EQ(table->getControllerInfo(QX, record, "remote-1", SESSION), 0);
    ASSERT_EQ(table->getControllerInfo(QX, record, "remote-1", SESSION), 0);
    // Two reads, one command: the first fills the indirect server's cache and the second is
    // answered from it.
    EXPECT_EQ(traced(), 1);
    // "0" names the front record, which is now the indirect server's.
    char local[128] = {};
    // The local server has to be addressed by its stored name here, which is fetched by its id.
    ASSERT_EQ(getServerNameFromRepository(0, local), 0);
    ASSERT_EQ(table->getControllerInfo(QX, record, local, SESSION), 0);
    // The trace has not been cleared since the first read, so 2 is one command for each server.
    EXPECT_EQ(traced(), 2) << "the local server's cache is another cache";

    EXPECT_EQ(table->unLoadServer(&server), 0);
    // Unloading takes the server's cache with it, so a read reports the missing cache instead of
    // returning old data.
    EXPECT_EQ(table->getControllerInfo(QX, record, "remote-1", SESSION), LAYER_NO_CACHE);
    std::strcpy(server.serverId, "never-loaded");
    // Unloading a server that was never loaded succeeds as well, so callers need not keep track of
    // that.
    EXPECT_EQ(table->unLoadServer(&server), 0);
}

TEST_F(CommandTable, TheExtendedPageRequestRefusesLengthsItsWordCountCannotHold)
{
    // The word count has 16 bits and ends at 65535; 65536 would wrap to 0. The first call goes
    // four bytes past the longest length that fits, the second uses exactly that length.
    constexpr uint32_t LONGEST = records::ext_mfg_page_request::MAX_PAGE_LENGTH;
    // The buffer covers the refused length too, so the first call never describes more memory than
    // exists.
    std::vector<unsigned char> page(LONGEST + 4);
    clearTrace();
    EXPECT_EQ(table->getExtenedManPage(QX, page.data(), LONGEST + 4, 0, LOCAL, SESSION), -1);
    // The refusal must come before anything is sent, not as a controller's answer.
    EXPECT_EQ(traced(), 0) << "a length of 65536 words is not sent as 0 words";
    // Any other status will do here, since the point is that the length was accepted and the
    // command sent.
    EXPECT_NE(table->getExtenedManPage(QX, page.data(), LONGEST, 0, LOCAL, SESSION), -1);
    EXPECT_EQ(traced("opcode=0x01400100"), 1);
}

TEST_F(CommandTable, EverySlotOfTheBuiltFamiliesHasItsOwnCommand)
{
    // The numbers are positions in the table, grouped by command family. Moving a slot shifts the
    // meaning of those after it, and a newly built slot is not checked until its number is added
    // here.
    const int built[] = {// controller list, generation name, server loading, clean-up and their neighbours
                         0, 1, 185, 186, 187, 188, 189, 194, 195, 196, 225, 226,
                         // controller commands
                         2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 51, 52, 61, 62, 63,
                         64, 65, 66, 67, 69, 137, 202, 227, 228,
                         // event clients, refresh slots, update counters, cache mode and retry count
                         190, 191, 197, 198, 199, 209, 200, 201, 217,
                         // physical drives
                         70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93,
                         94, 95, 96, 97, 98, 99, 100, 101, 102, 105, 106, 107, 108, 109, 110, 192, 193, 206, 207, 208,
                         210, 218, 219, 220, 221, 222, 223, 224,
                         // logical drives
                         59, 60, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
                         128, 129, 130, 131, 132, 133, 134, 135, 136, 138, 139, 140, 141, 142, 143, 144, 145,
                         // firmware flash, security keys and certificates
                         48, 49, 50, 53, 54, 55, 56, 57, 58, 68, 229, 230, 231,
                         // event log, controller logs and snapshot dumps
                         176, 177, 178, 179, 180, 181, 182, 183, 184, 211, 212, 213, 214, 215, 216,
                         // enclosures, phys, lanes and energy packs
                         30, 31, 32, 33, 34, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160,
                         161, 162, 163, 164, 203, 204, 205,
                         // configuration, foreign configurations, patrol read and consistency-check schedules
                         165, 167, 168, 169, 170, 171, 172, 174, 175, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                         47, 103, 104};
    for (int slot : built) EXPECT_EQ(commandHelperSlotIsStub(slot), 0) << "slot " << slot;
    // This is the counter-check: it shows that the function can answer 1, so the zeros above mean
    // something. Slot 22 is missing from the list for that reason.
    EXPECT_EQ(commandHelperSlotIsStub(22), 1) << "a reserved slot stays a stub";
}

}  // namespace
