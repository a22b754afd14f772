// The enclosure, phy and lane slots of the older table against the
// simulated controllers: the command each sends with its injected failure,
// the cache entries the reads share or keep apart, the two-step lists, the
// enclosure status reads and SES pages, reads that are fresh after the
// writes, and ids the controller does not have.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// SetUp replaces this pointer for each test, and the free helpers below read it at the moment they
// run. The lambdas built by commandCases() copy it instead, so a list of cases belongs to the
// table that was current when the list was made.
_COMMAND_HELPER_INFO* gTable = nullptr;
// The longest reads here are 4096 bytes, the extended status and the two full diagnostic pages,
// and the tests also inspect the byte just past the answer. The buffer therefore has to stay
// longer than 4096 bytes.
unsigned char gOut[8192];

// Both ids fit in one byte, 0xFC and 0xFD, and the cache key in the status test relies on that.
constexpr uint16_t FIRST_ENCLOSURE = 252, SECOND_ENCLOSURE = 253;

class EnclosureCommands : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test calls through a null
    // table.
    void SetUp() override
    {
        gTable = freshTable();
        ASSERT_NE(gTable, nullptr);
    }
    // Returns the length the cache reports for one entry. The key is laid over twelve zero bytes,
    // so {1} means a 1 followed by eleven zeros, and it must not be longer than twelve bytes. The
    // tests below wait for 255 as the answer for an entry that an event has marked stale.
    int cachedLength(uint32_t controller, uint32_t opcode, std::initializer_list<uint8_t> key)
    {
        uint8_t box[12] = {};
        std::copy(key.begin(), key.end(), box);
        return getTovrinRepoInfo()->getDataSizeFromCache(controller, opcode, box, getServerId(LOCAL), SESSION);
    }
};

// Gives the slot the shape of Case::call. The list is freed whatever the status, because a failed
// first read still leaves one with the caller.
int extendedList(uint32_t c)
{
    void* list = nullptr;
    const int status = gTable->getEnclosureListExt(c, &list, LOCAL, SESSION);
    std::free(list);
    return status;
}

// After a failed read the slot hands back null, which std::free accepts, so the unconditional
// release holds here too.
int slotPowerList(uint32_t c)
{
    void* list = nullptr;
    const int status = gTable->getEnclSlotDfcDevPowerInfoList(c, &list, LOCAL, SESSION);
    std::free(list);
    return status;
}

// The controller id stays a parameter of the call, so one row can run against QX, against IT, or
// against an id that does not exist.
struct Case {
    const char* slot;
    const char* command;  // an opcode, or a library command "T/C"
    std::function<int(uint32_t)> call;
};

// Turns a command into the text to look for in the trace: "8/1" becomes " 8/1 " and "0x07030000"
// becomes "opcode=0x07030000". The spaces keep " 8/1 " from matching inside a longer number such
// as 18/1 or 8/10.
std::string needle(const std::string& command)
{
    return command.find('/') != std::string::npos ? " " + command + " " : "opcode=" + command;
}

// The order matters to the callers: commandCases()[4] is used as getEnclosureList in two tests, so
// a row inserted before it would silently change what those tests call.
std::vector<Case> commandCases()
{
    auto* t = gTable;
    return {
        {"getSASConnectors", "0x07030000",
         [t](uint32_t c) {
             return t->getSASConnectors(c, reinterpret_cast<_QX_SAS_CONNECTORS*>(gOut), LOCAL, SESSION);
         }},
        {"getSasPhyList", "0x07010000", [t](uint32_t c) { return t->getSasPhyList(c, gOut, LOCAL, SESSION); }},
        {"getSasConfigMuxModeList", "0x07020100",
         [t](uint32_t c) { return t->getSasConfigMuxModeList(c, gOut, LOCAL, SESSION); }},
        {"setControllerPhyLinkSpeed", "0x07050000",
         [t](uint32_t c) { return t->setControllerPhyLinkSpeed(c, 0, 4, LOCAL, SESSION); }},
        {"getEnclosureList", "0x09010000",
         [t](uint32_t c) { return t->getEnclosureList(c, reinterpret_cast<_QX_ENCL_LIST*>(gOut), LOCAL, SESSION); }},
        {"getEnclosureListExt", "0x09010000", extendedList},
        {"getEnclSlotDfcDevPowerInfoList", "0x09010000", slotPowerList},
        {"setEnclSlotDfcDevPowerOp", "0x09050000",
         [t](uint32_t c) { return t->setEnclSlotDfcDevPowerOp(c, FIRST_ENCLOSURE, 3, 1, LOCAL, SESSION); }},
        {"getEnclosureStatus", "8/1",
         [t](uint32_t c) { return t->getEnclosureStatus(c, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 0); }},
        {"getEnclosureStatusExt", "8/5",
         [t](uint32_t c) { return t->getEnclosureStatusExt(c, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 0); }},
        {"getEnclosureDiagPages", "6/0",
         [t](uint32_t c) { return t->getEnclosureDiagPages(c, FIRST_ENCLOSURE, 2, 256, gOut, LOCAL, SESSION); }},
        {"getLaneConnections", "0x0c010000",
         [t](uint32_t c) { return t->getLaneConnections(c, gOut, LOCAL, SESSION); }},
        {"getLinkConfig", "0x0c020000", [t](uint32_t c) { return t->getLinkConfig(c, gOut, LOCAL, SESSION); }},
        // The controller takes a lane speed for the next boot and says so.
        {"setLaneSpeed", "0x0c040000",
         [t](uint32_t c) {
             // Status 116 is folded into 0 so that the shared loop can expect 0 from every row.
             // Other statuses pass through, which lets the injected 0x0C reach the check.
             const int status = t->setLaneSpeed(c, 0, 2, LOCAL, SESSION);
             return status == 116 ? 0 : status;
         }},
    };
}

TEST_F(EnclosureCommands, EverySlotSendsItsCommandAndReturnsItsInjectedFailure)
{
    // Each row runs twice. The first call takes the injected failure and must send exactly one
    // command, so a two-step list has to stop after its first read. The second call must succeed
    // and be seen in the trace again, which shows that the failed answer was not kept in the
    // cache.
    for (const Case& c : commandCases()) {
        const std::string what = c.command;
        failNext(what, 0x0C, QX);
        clearTrace();
        EXPECT_EQ(c.call(QX), 0x0C) << c.slot;
        EXPECT_EQ(traced(needle(what)), 1) << c.slot;
        clearTrace();
        EXPECT_EQ(c.call(QX), 0) << c.slot;
        // At least one rather than exactly one, because the two-step lists send the same opcode
        // twice when they succeed.
        EXPECT_GE(traced(needle(what)), 1) << c.slot;
    }
    // The enclosure lists in the library form, on a controller without DCMD frames.
    struct LibraryCase {
        const char* slot;
        std::function<int(uint32_t)> call;
    };
    // Index 4 is the getEnclosureList row. The other two lists are reached through the helpers
    // that free their memory.
    const LibraryCase lists[] = {{"getEnclosureList", commandCases()[4].call},
                                 {"getEnclosureListExt", extendedList},
                                 {"getEnclSlotDfcDevPowerInfoList", slotPowerList}};
    for (const LibraryCase& c : lists) {
        // On this controller the three slots share the one library command 1/5, so the failure is
        // armed anew for each slot and used up by its first call.
        failNext("1/5", 0x0C, IT);
        EXPECT_EQ(c.call(IT), 0x0C) << c.slot;
        clearTrace();
        EXPECT_EQ(c.call(IT), 0) << c.slot;
        EXPECT_GE(traced(" 1/5 "), 1) << c.slot;
        // Finding no "opcode=" at all proves that the library form replaced the DCMD and was not
        // sent in addition to it.
        EXPECT_EQ(traced("opcode="), 0) << c.slot;
    }
}

TEST_F(EnclosureCommands, ReadsShareOrKeepApartTheirCacheEntries)
{
    // The phy connections are read first and fill the entry. The phy list that follows must then
    // be answered from it, which leaves a single command in the trace.
    clearTrace();
    ASSERT_EQ(gTable->getControllerPhyConnectionsInfo(QX, gOut, LOCAL, SESSION), 0);
    ASSERT_EQ(gTable->getSasPhyList(QX, gOut, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x07010000"), 1) << "the phy list and the phy connections share one entry";

    // The three enclosure lists: one opcode, three entries, by mailbox byte 0.
    ASSERT_EQ(commandCases()[4].call(QX), 0);
    ASSERT_EQ(extendedList(QX), 0);
    ASSERT_EQ(slotPowerList(QX), 0);
    // The first key byte tells the three lists apart: 0 for the plain list, 1 for the extended one
    // and 2 for slot power. The lengths are an 8-byte header plus entries: 8 + 7 * 32 = 232 and 8
    // + 52 * 16 = 840.
    EXPECT_EQ(cachedLength(QX, 0x09010000, {0}), int(qx_encl_list::SIZE));
    EXPECT_EQ(cachedLength(QX, 0x09010000, {1}), 8 + 7 * 32);
    EXPECT_EQ(cachedLength(QX, 0x09010000, {2}), 8 + 52 * 16);
    clearTrace();
    ASSERT_EQ(commandCases()[4].call(QX), 0);
    ASSERT_EQ(extendedList(QX), 0);
    ASSERT_EQ(slotPowerList(QX), 0);
    // Without a search text the whole trace is counted, so a command of some other kind would fail
    // this check as well.
    EXPECT_EQ(traced(), 0) << "all three come from the cache";

    // The library form keeps its answer where the DCMD form would.
    clearTrace();
    ASSERT_EQ(commandCases()[4].call(IT), 0);
    EXPECT_EQ(traced(" 1/5 "), 1);
    // The entry is looked up under the DCMD opcode although 1/5 was the command sent, so both
    // forms fill the same kind of entry.
    EXPECT_EQ(cachedLength(IT, 0x09010000, {0}), int(qx_encl_list::SIZE));

    // The lanes are no cache entry: their answer is kept until the
    // controller's next event or write.
    clearTrace();
    ASSERT_EQ(gTable->getLaneConnections(QX, gOut, LOCAL, SESSION), 0);
    ASSERT_EQ(gTable->getLaneConnections(QX, gOut, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x0c010000"), 1);
}

TEST_F(EnclosureCommands, TwoStepListsReadTheFullSizeTheFirstAnswerGives)
{
    void* list = nullptr;
    clearTrace();
    ASSERT_EQ(gTable->getEnclosureListExt(QX, &list, LOCAL, SESSION), 0);
    // The first read asks for just 4 bytes, enough to learn the size. The second asks for
    // everything, 8 + 7 * 32 = 232 bytes, with the same mailbox byte.
    EXPECT_EQ(traced("opcode=0x09010000 len=4 mbox=01"), 1);
    EXPECT_EQ(traced("opcode=0x09010000 len=232 mbox=01"), 1) << "seven 32-byte entries after the header";
    EXPECT_EQ(get(list, qx_encl_list::extCount), 7u);
    // The first entry starts at byte 8, and its own length field gives the step to the second.
    // Walking by that field keeps the check independent of a fixed entry size.
    const unsigned char* second = static_cast<unsigned char*>(list) + qx_encl_info_ext::LIST_HEADER +
                                  get(static_cast<unsigned char*>(list) + 8, qx_encl_info_ext::length);
    EXPECT_EQ(get(second, qx_encl_info_ext::deviceId), SECOND_ENCLOSURE);
    EXPECT_EQ(get(second, qx_encl_info_ext::slotCount), 12u);
    EXPECT_EQ(gTable->freeEnclosureListExtMem(list), 0);

    list = nullptr;
    clearTrace();
    ASSERT_EQ(gTable->getEnclSlotDfcDevPowerInfoList(QX, &list, LOCAL, SESSION), 0);
    // This list needs its whole 8-byte header first. The size found there counts the entries
    // alone, 52 * 16 = 832, so the second read adds the header back and asks for 840.
    EXPECT_EQ(traced("opcode=0x09010000 len=8 mbox=02"), 1);
    EXPECT_EQ(traced("opcode=0x09010000 len=840 mbox=02"), 1) << "the u16 size of 832 plus 8";
    EXPECT_EQ(get(list, qx_encl_slot_power::count), 52u);
    // The second enclosure's last slot, then the last of the seven's.
    const unsigned char* secondsLast = static_cast<unsigned char*>(list) + 8 + 23 * 16;
    // Entry 23 is the second enclosure's slot 11. Its twelve slots therefore end there, with the
    // first enclosure's twelve before them.
    EXPECT_EQ(get(secondsLast, qx_encl_slot_power::entry::enclosureId), SECOND_ENCLOSURE);
    EXPECT_EQ(get(secondsLast, qx_encl_slot_power::entry::slotIndex), 11u);
    const unsigned char* last = static_cast<unsigned char*>(list) + 8 + 51 * 16;
    EXPECT_EQ(get(last, qx_encl_slot_power::entry::enclosureId), 249u);
    EXPECT_EQ(get(last, qx_encl_slot_power::entry::slotIndex), 3u);
    EXPECT_EQ(gTable->freeBBUModes(list), 0) << "the list has no free slot of its own: any one releases it";

    // Failed first reads: the slot-power list never stays with the caller,
    // the extended list does.
    control("event 0 652");  // marks the lists stale, so the next read is sent
    // The event arrives some time after the control command, hence the polling. A read made too
    // early would be served from the cache and leave the injected failure waiting for a later
    // call.
    ASSERT_TRUE(eventually([&] { return cachedLength(QX, 0x09010000, {2}) == 255; }));
    failNext("0x09010000", 0x0C, QX);
    // The pointer is set to its own address simply to be non-null, so the check below proves that
    // the slot wrote null itself. This value must not reach std::free.
    list = &list;
    EXPECT_EQ(gTable->getEnclSlotDfcDevPowerInfoList(QX, &list, LOCAL, SESSION), 0x0C);
    EXPECT_EQ(list, nullptr);
    // The previous read used up the injected failure, so it has to be armed again for the extended
    // list.
    failNext("0x09010000", 0x0C, QX);
    EXPECT_EQ(gTable->getEnclosureListExt(QX, &list, LOCAL, SESSION), 0x0C);
    EXPECT_NE(list, nullptr);
    // The caller owns the list even though the read failed, so it must be released here or it
    // leaks.
    EXPECT_EQ(gTable->freeEnclosureListExtMem(list), 0);
    EXPECT_EQ(gTable->freeEnclosureListExtMem(nullptr), LAYER_NULL_FREE);

    // A header claiming more than the list holds: the list grows to the
    // claim, and the controller writes no more than it has.
    control("event 0 652");
    ASSERT_TRUE(eventually([&] { return cachedLength(QX, 0x09010000, {2}) == 255; }));
    control("overclaim * 0 0x09010000 count=1");
    list = nullptr;
    clearTrace();
    ASSERT_EQ(gTable->getEnclSlotDfcDevPowerInfoList(QX, &list, LOCAL, SESSION), 0);
    // 56 claimed entries make 8 + 56 * 16 = 904 bytes, four entries more than the controller has.
    EXPECT_EQ(traced("len=904 mbox=02"), 1) << "56 claimed entries";
    // The count comes from the second answer's header, so it is back to 52 and a loop over it
    // stays within the entries that were written.
    EXPECT_EQ(get(list, qx_encl_slot_power::count), 52u);
    std::free(list);
}

TEST_F(EnclosureCommands, EnclosureStatusIsCachedPerEnclosureAndRefusedForOemTypeThree)
{
    // The key is what the cache files the answer under, while the command is what shows in the
    // trace. The last argument of the call is the OEM type.
    struct Read {
        const char* slot;
        const char* command;
        uint32_t key;
        int length;
        int (*call)(uint32_t, uint16_t, void*, const char*, const char*, uint32_t);
    };
    const Read reads[] = {
        {"getEnclosureStatus", " 8/1 ", 0xEC001000, 2048, gTable->getEnclosureStatus},
        {"getEnclosureStatusExt", " 8/5 ", 0xEC002000, 4096, gTable->getEnclosureStatusExt},
    };
    for (const Read& r : reads) {
        clearTrace();
        // The refusal is tested while no answer is cached, so the empty trace shows that the type
        // is checked before a command goes out.
        EXPECT_EQ(r.call(QX, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 3), 15) << r.slot;
        EXPECT_EQ(traced(r.command), 0) << r.slot << " sends nothing under OEM type 3";

        // The 0xEE fill makes an overrun visible: after a 2048-byte read, gOut[2048] must still
        // hold 0xEE.
        std::memset(gOut, 0xEE, sizeof gOut);
        ASSERT_EQ(r.call(QX, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 0), 0) << r.slot;
        EXPECT_EQ(traced(std::string(r.command) + "ctrl=0x00000000 len=" + std::to_string(r.length)), 1) << r.slot;
        EXPECT_EQ(gOut[r.length], 0xEE) << r.slot << " writes no further than its length";
        // The key starts with the enclosure id, low byte first: 252 gives 0xFC, then 0.
        EXPECT_EQ(cachedLength(QX, r.key, {uint8_t(FIRST_ENCLOSURE), 0}), r.length) << r.slot;
        // Filling the buffer again removes the first answer. The zero found in the last byte below
        // can then come just from the second, cached read.
        std::memset(gOut, 0xEE, sizeof gOut);
        ASSERT_EQ(r.call(QX, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 0), 0) << r.slot;
        EXPECT_EQ(traced(r.command), 1) << r.slot << " asks the cache for the length it keeps";
        EXPECT_EQ(gOut[r.length - 1], 0) << r.slot << " gets the whole cached answer";
        ASSERT_EQ(r.call(QX, SECOND_ENCLOSURE, gOut, LOCAL, SESSION, 0), 0) << r.slot;
        // The count has grown since the last clearTrace(): one send for the first enclosure, none
        // for its cached read, and one for the second.
        EXPECT_EQ(traced(r.command), 2) << r.slot << " keeps one entry per enclosure";
        EXPECT_EQ(r.call(QX, 0x77, gOut, LOCAL, SESSION, 0), 0x03) << r.slot << " of an enclosure not there";
    }
    // The loop reused gOut for other enclosures and for the longer record, so each record is read
    // again before its fields are decoded.
    ASSERT_EQ(gTable->getEnclosureStatus(QX, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 0), 0);
    EXPECT_EQ(get(gOut, qx_encl_status::fanCount), 2u);
    ASSERT_EQ(gTable->getEnclosureStatusExt(QX, FIRST_ENCLOSURE, gOut, LOCAL, SESSION, 0), 0);
    EXPECT_EQ(gOut[qx_encl_status_ext::countOffset(qx_encl_status_ext::TEMPERATURE_SENSOR)], 1);
}

TEST_F(EnclosureCommands, DiagnosticPagesAskForThePageAndCopyTheAllocationLength)
{
    // The request length is the 64-byte header plus the allocation: 64 + 4096 = 4160, and 64 + 4 =
    // 68.
    struct Page {
        uint8_t code;
        uint16_t allocation;
        std::vector<uint8_t> start;  // the first bytes of the answer
        uint32_t request;            // the SCSI request: 64-byte header and the data
    };
    // The last row cuts a page short: its header announces 0x24, or 36, more bytes, but an
    // allocation of 4 brings back the header alone. Page 0 lists pages 0, 1, 2 and 7, which is why
    // 0x33 is refused further down.
    const Page pages[] = {
        {0, 0x1000, {0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x02, 0x07}, 4160},
        {2, 0x1000, {0x02, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x00, 0x01}, 4160},
        {1, 4, {0x01, 0x00, 0x00, 0x24}, 68},
    };
    for (const Page& p : pages) {
        std::memset(gOut, 0xEE, sizeof gOut);
        clearTrace();
        ASSERT_EQ(gTable->getEnclosureDiagPages(QX, FIRST_ENCLOSURE, p.code, p.allocation, gOut, LOCAL, SESSION), 0);
        // The space after the length is part of the search, so 68 cannot match a longer number
        // that begins with 68.
        EXPECT_EQ(traced(" 6/0 ctrl=0x00000000 len=" + std::to_string(p.request) + " "), 1) << int(p.code);
        EXPECT_TRUE(std::equal(p.start.begin(), p.start.end(), gOut)) << "page " << int(p.code);
        EXPECT_EQ(gOut[p.allocation], 0xEE) << "page " << int(p.code) << ": nothing past the allocation length";
    }
    std::memset(gOut, 0xEE, 64);
    EXPECT_EQ(gTable->getEnclosureDiagPages(QX, FIRST_ENCLOSURE, 0x33, 64, gOut, LOCAL, SESSION), 0x03)
        << "a page the enclosure does not have";
    EXPECT_EQ(gTable->getEnclosureDiagPages(QX, 0x77, 0, 64, gOut, LOCAL, SESSION), 0x03) << "no such enclosure";
    EXPECT_EQ(gOut[0], 0xEE) << "a failure leaves the caller's buffer untouched";
}

TEST_F(EnclosureCommands, WritesShowInTheNextRead)
{
    namespace phy = qx_sas_phy_list;
    namespace power = qx_encl_slot_power;
    // Takes the slot as a parameter because two slots return this layout. The checks in these
    // lambdas are EXPECT, since ASSERT returns void and cannot be used where a value is returned.
    // After a failed read the zeroed buffer would give 0, which matches none of the rates expected
    // below.
    auto phyMaxRate = [](auto slot, unsigned index) {
        unsigned char list[phy::SIZE] = {};
        EXPECT_EQ(slot(QX, list, LOCAL, SESSION), 0);
        return get(list, phy::entries.at(index, phy::entry::maxLinkRate));
    };
    auto poweredOff = [](uint16_t enclosure, uint16_t slot) {
        void* list = nullptr;
        EXPECT_EQ(gTable->getEnclSlotDfcDevPowerInfoList(QX, &list, LOCAL, SESSION), 0);
        // Starts at 2, which is neither on (0) nor off (1), so a failed read or a slot missing
        // from the list cannot pass for a real state.
        uint64_t off = 2;
        const uint32_t n = list ? uint32_t(get(list, power::count)) : 0;
        for (uint32_t i = 0; i < n; ++i) {
            const unsigned char* e = static_cast<unsigned char*>(list) + power::LIST_HEADER + i * power::ENTRY_SIZE;
            if (get(e, power::entry::enclosureId) == enclosure && get(e, power::entry::slotIndex) == slot)
                off = get(e, power::entry::poweredOff);
        }
        std::free(list);
        return off;
    };
    auto lanes = [](unsigned index) {
        unsigned char list[qx_lane_connections::SIZE] = {};
        EXPECT_EQ(gTable->getLaneConnections(QX, list, LOCAL, SESSION), 0);
        return get(list, qx_lane_connections::entries.at(index, qx_lane_connections::entry::maxLaneSpeed));
    };

    ASSERT_EQ(phyMaxRate(gTable->getSasPhyList, 1), 8u);
    ASSERT_EQ(gTable->setControllerPhyLinkSpeed(QX, 1, 2, LOCAL, SESSION), 0);
    // The write returns before its event has been handled, so early reads may still show the old
    // rate of 8 from the cache. Polling repeats the read until the entry has gone stale.
    EXPECT_TRUE(eventually([&] { return phyMaxRate(gTable->getSasPhyList, 1) == 2; }))
        << "the phy event marks the cached phy list stale";
    // No second wait is needed, because this slot shares the cache entry that was just refreshed.
    EXPECT_EQ(phyMaxRate(gTable->getControllerPhyConnectionsInfo, 1), 2u);

    ASSERT_EQ(poweredOff(SECOND_ENCLOSURE, 2), 0u);
    ASSERT_EQ(gTable->setEnclSlotDfcDevPowerOp(QX, SECOND_ENCLOSURE, 2, power::POWER_OFF, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return poweredOff(SECOND_ENCLOSURE, 2) == 1; }))
        << "the slot-power event marks every enclosure list stale";
    // Sent once the slot is seen to be off, so the refusal comes from the slot's state and not
    // from a bad id.
    EXPECT_EQ(gTable->setEnclSlotDfcDevPowerOp(QX, SECOND_ENCLOSURE, 2, power::POWER_OFF, LOCAL, SESSION), 0x57)
        << "already off: not in the power state the command expects";
    ASSERT_EQ(gTable->setEnclSlotDfcDevPowerOp(QX, SECOND_ENCLOSURE, 2, power::POWER_ON, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return poweredOff(SECOND_ENCLOSURE, 2) == 0; }));

    ASSERT_EQ(lanes(3), 8u);
    // Status 116 still means that the speed was taken. The next read shows it without polling,
    // because the write itself ends the kept lane answer.
    ASSERT_EQ(gTable->setLaneSpeed(QX, 3, 1, LOCAL, SESSION), 116) << "in force after the next boot";
    EXPECT_EQ(lanes(3), 1u) << "lanes are read from the controller every time";
}

TEST_F(EnclosureCommands, IdsTheControllerDoesNotHaveGetTheirCodes)
{
    struct Refused {
        const char* what;
        std::function<int()> call;
        int status;
    };
    auto* t = gTable;
    // The rows with 0x03 carry ids or values the controller rejects, such as slot 12 where the
    // slots run from 0 to 11. The null rows get a code of the layer's own.
    const Refused refused[] = {
        {"phy 30", [t] { return t->setControllerPhyLinkSpeed(QX, 30, 10, LOCAL, SESSION); }, 0x03},
        {"link rate 3", [t] { return t->setControllerPhyLinkSpeed(QX, 0, 3, LOCAL, SESSION); }, 0x03},
        {"lane 24", [t] { return t->setLaneSpeed(QX, 24, 1, LOCAL, SESSION); }, 0x03},
        {"enclosure 0x77", [t] { return t->setEnclSlotDfcDevPowerOp(QX, 0x77, 0, 1, LOCAL, SESSION); }, 0x03},
        {"slot 12", [t] { return t->setEnclSlotDfcDevPowerOp(QX, FIRST_ENCLOSURE, 12, 1, LOCAL, SESSION); }, 0x03},
        {"operation 9", [t] { return t->setEnclSlotDfcDevPowerOp(QX, FIRST_ENCLOSURE, 0, 9, LOCAL, SESSION); }, 0x03},
        {"null phy list", [t] { return t->getSasPhyList(QX, nullptr, LOCAL, SESSION); }, LAYER_NULL_ARGUMENT},
        {"null enclosure list", [t] { return t->getEnclosureList(QX, nullptr, LOCAL, SESSION); }, LAYER_NULL_ARGUMENT},
        {"null list pointer", [t] { return t->getEnclosureListExt(QX, nullptr, LOCAL, SESSION); }, LAYER_NULL_ARGUMENT},
        {"null status buffer", [t] { return t->getEnclosureStatus(QX, FIRST_ENCLOSURE, nullptr, LOCAL, SESSION, 0); },
         LAYER_NULL_ARGUMENT},
        {"null page buffer",
         [t] { return t->getEnclosureDiagPages(QX, FIRST_ENCLOSURE, 0, 16, nullptr, LOCAL, SESSION); },
         LAYER_NULL_ARGUMENT},
    };
    for (const Refused& r : refused) EXPECT_EQ(r.call(), r.status) << r.what;

    // A controller the server does not have: the checked slots send nothing;
    // the status and SES reads, which take the id unchecked, get the library's refusal.
    clearTrace();
    for (const Case& c : commandCases()) {
        // Id 9 belongs to no controller. The list helpers free whatever pointer they are left
        // with, so a refused call needs no special handling.
        const int status = c.call(9);
        if (std::string(c.command) == "8/1" || std::string(c.command) == "8/5" || std::string(c.command) == "6/0")
            EXPECT_NE(status, 0) << c.slot;
        else
            EXPECT_EQ(status, LAYER_NOT_IN_LIST) << c.slot;
    }
    // Counts cannot be negative, so a sum of zero means that none of the three opcode families was
    // sent.
    EXPECT_EQ(traced("opcode=0x07") + traced("opcode=0x09") + traced("opcode=0x0c"), 0);
}

}  // namespace
