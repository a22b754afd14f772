// What the server's own writes leave stale in the caches of both
// generations: every write the command layer sends has its row, every row
// marks cached entries and exactly those, a failed write marks nothing, and
// a successful one marks before the controller's event arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Gen8Rig.h"
#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/WriteTable.h"
#include "libsysbase/WithheldWrites.h"
#include "tests/common/FirmwareImages.h"

namespace {

using namespace simrig;
using namespace records;
using ctlstore::WriteRow;
namespace op = opcodes;

// Copies a table out through its accessor, which returns the first row and writes the row count to
// its argument. Both generations have accessors of this shape, so the tests can loop over either
// table in the same way.
std::vector<WriteRow> rowsOf(const WriteRow* (*rows)(std::size_t*))
{
    std::size_t n = 0;
    const WriteRow* first = rows(&n);
    return std::vector<WriteRow>(first, first + n);
}

// Opcodes the older layer sends past the cache that change nothing it
// keeps: reads, and exchanges whose answers are never cached.
const std::set<op::Opcode> OLDER_SENT_READS = {
    op::GET_HOST_INFO,        op::GET_VPD_PAGE,         op::READ_SNAPDUMP,      op::EXPORT_CSR,
    op::GET_CTRL_PROFILE_LIST, op::GET_LINK_CONFIG,     op::GET_FAILED_NVME_LIST, op::GET_LANE_CONNECTIONS,
    op::EXT_MFG_PAGE,         op::CTRL_CATALOGUED_0113_0200, op::SAS_CATALOGUED_0400,
};

namespace g8 = opcodes::gen8;
// The Gen8 opcodes that only read; every other one is a write.
const std::set<op::Opcode> GEN8_READS = {
    g8::GET_QUERY_LIST, g8::GET_CTRL_INFO, g8::GET_CTRL_PROPS, g8::GET_PATROL_READ_STATUS,
    g8::GET_PATROL_READ_PROPS, g8::GET_CC_SCHEDULE_STATUS, g8::GET_CC_SCHEDULE_PROPS, g8::SUGGEST_CTRL_LOCK_KEY,
    g8::GET_CTRL_LOCK_KEY_KEY_ID, g8::SUGGEST_CTRL_LOCK_KEY_KEY_ID, g8::GET_CTRL_PERSONALITY_INFO, g8::GET_HOST_INFO,
    g8::GET_SNAPDUMP_PROPS, g8::READ_SNAPDUMP_INFO, g8::READ_SNAPDUMP_DATA, g8::GET_CTRL_SID_OWNERSHIP_INFO,
    g8::GET_PD_INFO, g8::GET_PD_LUNS_INFO, g8::GET_PD_PROGRESS, g8::GET_PD_PROGRESS_ARRAY, g8::GET_PD_ALLOWED_OPS,
    g8::GET_PD_ALLOWED_OPS_ARRAY, g8::GET_PD_LOCK_KEY_KEY_ID, g8::GET_PD_ERASE_INFO, g8::GET_NVME_RECONFIGURE_INFO,
    g8::GET_LD_INFO, g8::GET_LD_PROPS, g8::GET_LD_OCE_INFO, g8::GET_LD_PROGRESS, g8::GET_LD_PROGRESS_ARRAY,
    g8::GET_LD_ALLOWED_OPS, g8::GET_LD_ERASE_INFO, g8::GET_CONFIG_DATA, g8::GET_CONFIG_SPAN_LIST,
    g8::GET_CONFIG_ALLOWED_OPS, g8::GET_AUTO_CONFIG_PROPS, g8::SCAN_FOREIGN_CONFIG, g8::READ_FOREIGN_CONFIG_DATA,
    g8::GET_ENCL_INFO, g8::GET_CTRL_FUNCTIONS_INFO_ALL, g8::GET_CTRL_FUNCTIONS_INFO, g8::GET_CTRL_FUNCTION_PROPS,
    g8::GET_CTRL_FUNCTION_PD_AU_MAP, g8::GET_CTRL_FUNCTION_LD_MAP, g8::GET_CTRL_FUNCTION_PROFILE,
    g8::GET_AUTO_ASSIGN_PROPS, g8::GET_ENERGY_PACK_STATUS, g8::GET_ENERGY_PACK_VPD_INFO, g8::GET_ENERGY_PACK_PROPS,
    g8::GET_PHY_INFO, g8::GET_LANES_INFO,
};

// Works in two directions. The rows are walked first, checking each one and collecting its opcode
// in a set; the catalogue is then walked against that set, so an opcode that is neither cached,
// listed as a read nor given a row is caught.
TEST(WriteTable, EveryOlderWriteHasItsRowAndMarksCachedEntriesOnly)
{
    const std::vector<WriteRow> rows = rowsOf(ctlstore::writeRows);
    std::set<op::Opcode> written;
    for (const WriteRow& row : rows) {
        // A row with an empty mask would look like coverage while marking nothing.
        EXPECT_NE(row.stale, 0u) << std::hex << row.write;
        if (row.write != 0) {
            // A zero opcode stands for a write that exists only as a library command, and several
            // rows may have it, so only nonzero opcodes go through the duplicate check.
            EXPECT_TRUE(written.insert(row.write).second) << "two rows for 0x" << std::hex << row.write;
        } else {
            EXPECT_FALSE(row.library == op::lib::DCMD_ONLY) << "a row without any form";
        }
        // The mask is expanded to the opcodes it stands for, and each must be one the catalogue
        // flags as cached; otherwise the row would mark an entry that can never exist.
        for (op::Opcode key : ctlstore::staleKeys(row.stale))
            EXPECT_TRUE(op::has(key, op::CACHED)) << "0x" << std::hex << key << " is not a cache key";
    }
    // Every opcode the catalogue sends past the cache is a write with its
    // row, or one of the few reads that are sent so.
    for (const op::OpcodeRow& row : op::CATALOGUE) {
        if ((row.facts & op::CACHED) != 0) continue;
        const bool read = OLDER_SENT_READS.count(row.opcode) != 0;
        // Comparing two booleans for inequality demands exactly one of them. An opcode in both
        // sets fails as surely as one in neither, so a new uncached opcode has to be classified
        // before this passes.
        EXPECT_NE(read, written.count(row.opcode) != 0) << "0x" << std::hex << row.opcode;
    }
    // The library forms of the writes find their rows.
    for (op::LibraryCommand command : {op::lib::CTRL_SET_PROPS, op::lib::PD_SET_STATE, op::lib::LD_DELETE,
                                       op::lib::CONFIG_ADD, op::lib::CONFIG_CLEAR, op::lib::PD_MAKE_DEDICATED_SPARE,
                                       op::lib::CTRL_RESET, op::lib::LD_CC_START, op::lib::LD_PROPS})
        EXPECT_NE(ctlstore::findLibraryWrite(command), nullptr) << int(command.type) << "/" << int(command.command);
    // Lookups of reads must come back empty, in the library form and in the opcode form alike; a
    // row found here would make a plain read mark entries stale.
    EXPECT_EQ(ctlstore::findLibraryWrite(op::lib::CTRL_INFO), nullptr);
    EXPECT_EQ(ctlstore::findWrite(op::GET_CTRL_INFO), nullptr);
}

// The same check for the newer table, with two differences: no row may carry a library command,
// and completeness is measured against the full opcode list, cached reads included, instead of the
// uncached part of a catalogue.
TEST(WriteTable, EveryGen8WriteHasItsRowAndMarksCachedEntriesOnly)
{
    const std::vector<WriteRow> rows = rowsOf(ctlstore::gen8WriteRows);
    std::set<op::Opcode> written;
    for (const WriteRow& row : rows) {
        EXPECT_NE(row.stale, 0u) << std::hex << row.write;
        EXPECT_TRUE(written.insert(row.write).second) << "two rows for 0x" << std::hex << row.write;
        EXPECT_TRUE(row.library == op::lib::DCMD_ONLY);
        for (op::Opcode key : ctlstore::gen8StaleKeys(row.stale)) {
            // A key may be in the catalogue and still not be cacheable: kind 255 is treated here
            // as having no cache entry, so both conditions are needed.
            const Gen8CatalogueRow* cached = findGen8CatalogueRow(key);
            EXPECT_TRUE(cached != nullptr && cached->kind != 255) << "0x" << std::hex << key << " is not a cache key";
        }
    }
    // Again exactly one must hold: each opcode is either a listed read or has a row, never both
    // and never neither.
    for (op::Opcode opcode : g8::ALL)
        EXPECT_NE(GEN8_READS.count(opcode) != 0, written.count(opcode) != 0) << "0x" << std::hex << opcode;
    // What the write route carries without changing anything is a read:
    // the suggested key, and no write.
    for (op::Opcode opcode : g8::ALL)
        EXPECT_EQ(ctlstore::gen8ChangesNothing(opcode), opcode == g8::SUGGEST_CTRL_LOCK_KEY) << "0x" << std::hex << opcode;
    // Ties the exception above to the read list, so that the two cannot drift apart.
    EXPECT_EQ(GEN8_READS.count(g8::SUGGEST_CTRL_LOCK_KEY), 1u);
}

// One clean node under every key of the catalogue: then a row's marking
// shows whatever it touches.
struct FullCache {
    // Fills the map without any controller: each key gets a list with nodes 0 and 5 that carry no
    // data, because only their dirty bits matter here.
    explicit FullCache(const std::vector<op::Opcode>& keys)
        : cache(createHashmap(defaultStringCompare, defaultStringHash)), keys(keys)
    {
        for (op::Opcode key : keys) {
            char name[12];
            formatCacheKey(key, name);
            // A key that comes up twice keeps its first list, so there is one list to a name and
            // the destructor's walk frees each once.
            if (getHashmap(cache, name) != nullptr) continue;
            CacheNode* head = nullptr;
            // Node 5 stands beside node 0 so that a marking which reached only the first object
            // would show.
            for (uint16_t node : {uint16_t(0), uint16_t(5)}) insertNode(&head, 0, &node, nullptr);
            setHashmap(cache, name, head);
        }
    }
    ~FullCache()
    {
        // The lists go before the map, whose entries hold the only pointers to them. The comma
        // expression drops the result of destroyList and hands the walk a 0.
        traverseHashmap(cache, [](HashmapEntry* e) { return destroyList(static_cast<CacheNode*>(e->value)), 0; });
        destroyHashmap(cache);
    }
    // The keys with a dirty node.
    std::set<op::Opcode> stale() const
    {
        std::set<op::Opcode> marked;
        for (op::Opcode key : keys) {
            char name[12];
            formatCacheKey(key, name);
            CacheNode* list = static_cast<CacheNode*>(getHashmap(cache, name));
            const uint16_t five = 5, zero = 0;
            // Both nodes have to be dirty for the key to count. If a row marks node 0 and leaves
            // node 5 clean, the key is missing from the result and the comparison with the
            // expected set fails.
            if (getDirtyBit(list, &zero) == 1 && getDirtyBit(list, &five) == 1) marked.insert(key);
        }
        return marked;
    }
    Hashmap* cache;
    std::vector<op::Opcode> keys;
};

// Each row is applied to a full, clean cache and the keys found dirty are compared with the keys
// its mask names.
TEST(WriteTable, EachRowMarksAllItsEntriesAndNoOther)
{
    // The function pointers carry what differs between the generations, the mask's expansion and
    // the marking itself, so one loop serves both.
    struct Generation {
        const char* name;
        std::vector<WriteRow> rows;
        std::vector<op::Opcode> every;
        std::vector<op::Opcode> (*keys)(uint32_t);
        void (*mark)(Hashmap*, const WriteRow&);
    };
    std::vector<op::Opcode> older, gen8;
    for (const op::OpcodeRow& row : op::CATALOGUE)
        if ((row.facts & op::CACHED) != 0) older.push_back(row.opcode);
    std::size_t n = 0;
    const Gen8CatalogueRow* rows = gen8CatalogueRows(&n);
    // Only cacheable rows are taken, by the same 255 test as above, so the full cache has the keys
    // a real one could have.
    for (std::size_t i = 0; i < n; ++i)
        if (rows[i].kind != 255) gen8.push_back(rows[i].opcode);
    const Generation generations[] = {
        {"older", rowsOf(ctlstore::writeRows), older, ctlstore::staleKeys, ctlstore::markWritten},
        {"Gen8", rowsOf(ctlstore::gen8WriteRows), gen8, ctlstore::gen8StaleKeys, ctlstore::markGen8Written},
    };
    for (const Generation& g : generations)
        for (const WriteRow& row : g.rows) {
            // Built anew for each row, since marks left by the row before would be counted against
            // this one.
            FullCache full(g.every);
            g.mark(full.cache, row);
            const std::vector<op::Opcode> listed = g.keys(row.stale);
            std::set<op::Opcode> expected(listed.begin(), listed.end());
            // The everything bit covers all cacheable keys whether or not the expansion lists
            // them, so they are added to the expected set here.
            if ((row.stale & ctlstore::EVERYTHING) != 0) expected.insert(g.every.begin(), g.every.end());
            // Set equality fails both for an entry the row should have marked and for one it
            // touched without naming it.
            EXPECT_EQ(full.stale(), expected) << g.name << " write 0x" << std::hex << row.write;
        }
}

// The size the older cache holds for an entry; 255 when it is stale.
int heldSize(uint32_t opcode, uint16_t key)
{
    // The key fills the first two mailbox bytes and the rest stay zero, which is how the cache is
    // told which object is meant.
    uint8_t mailbox[12] = {};
    std::memcpy(mailbox, &key, sizeof key);
    return getTovrinRepoInfo()->getDataSizeFromCache(QX, opcode, mailbox, getServerId(LOCAL), SESSION);
}

// Always ten characters in lower case with leading zeros: 0x0C becomes 0x0000000c.
std::string hexOf(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Every older write, refused by the controller, leaves the warm entries as
// they were (the writes that succeed are in the refresh table's cases).
TEST(WriteTable, AFailedOlderWriteMarksNothing)
{
    ASSERT_NE(freshTable(), nullptr);
    // Activity still under way is allowed to finish first, because an event that marked an entry
    // during the loop would look like the mark of a failed write.
    ASSERT_EQ(control("settle"), "ok");
    unsigned char config[872], list[4104];
    // Run before every row, so that each refusal is judged against entries just shown to be held
    // and not against what the previous row left.
    auto warm = [&] {
        ASSERT_EQ(readDcmd(QX, op::GET_CONFIG_DATA, 0, config, sizeof config), 0);
        ASSERT_EQ(readDcmd(QX, op::GET_LD_LIST, 0, list, sizeof list), 0);
        ASSERT_EQ(readDcmd(QX, op::GET_CONFIG_DATA, 0, config, sizeof config), 0);
        ASSERT_EQ(readDcmd(QX, op::GET_LD_LIST, 0, list, sizeof list), 0);
        ASSERT_NE(heldSize(op::GET_CONFIG_DATA, 0), 255);
        ASSERT_NE(heldSize(op::GET_LD_LIST, 0), 255);
    };
    for (const WriteRow& row : rowsOf(ctlstore::writeRows)) {
        if (row.write == 0) continue;  // the library forms go to controllers without DCMD frames
        warm();
        // Arms one refusal, with status 0x0C, for this opcode on this controller; it has to come
        // after the warming reads and directly before the write.
        failNext(hexOf(row.write), 0x0C, int(QX));
        // Apart from the opcode the frame stays zero. The controller is set to refuse it, so no
        // valid payload is needed.
        unsigned char frame[dcmd_frame::SIZE] = {};
        unsigned char packet[vx_packet::SIZE] = {};
        put(frame, dcmd_frame::opcode, row.write);
        put(packet, vx_packet::controllerId, QX);
        put(packet, vx_packet::type, op::lib::PASSTHRU_DCMD.type);
        put(packet, vx_packet::command, op::lib::PASSTHRU_DCMD.command);
        put(packet, vx_packet::dataLength, dcmd_frame::SIZE);
        // The packet carries the frame's address as an integer, so the frame must stay alive until
        // the call below returns.
        put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(frame));
        // Only the low 16 bits are tested for the status. This has to be nonzero for the two
        // checks after it to mean anything, as they are about a write that failed.
        EXPECT_NE(getTovrinRepoInfo()->setVXDPassthruCmd(packet, getServerId(LOCAL), SESSION) & 0xFFFF, 0)
            << hexOf(row.write);
        EXPECT_NE(heldSize(op::GET_CONFIG_DATA, 0), 255) << hexOf(row.write) << " failed and marked";
        EXPECT_NE(heldSize(op::GET_LD_LIST, 0), 255) << hexOf(row.write) << " failed and marked";
    }
}

// A Gen8 library command that changes the controller is held back as
// every write is while writes are withheld (a judged write its descriptor
// refuses), in every form but the reads the layer sends, which go on.
TEST(WriteTable, AGen8LibraryWriteIsHeldBackWhileItsReadsAreSent)
{
    namespace lib = op::gen8::lib;
    _COMMAND_HELPER_INFO_8& t = *gen8rig::table();
    const std::string image = testimages::gen8Image({{"APP", "08.05.00.00", {8, 5, 0, 0, 1, 0}, "d", "t"}}, {0x01, 0});
    unsigned char trace[64] = {};
    // Shared by all the cases through the lambdas' captures, though only the manufacturing page
    // sets it.
    void* page = nullptr;
    const struct {
        const char* what;
        lib::Code command;
        bool writes;
        std::function<int(_COMMAND_HELPER_8_PARAMETERS&)> call;
    } cases[] = {
        {"an image's download", lib::IMAGE_DOWNLOAD, true,
         [&](auto& b) { return t.downloadGen8ComponentImages(&b, image.data(), std::uint32_t(image.size()), 1, 0); }},
        {"its activation", lib::IMAGE_DOWNLOAD, true,
         [&](auto& b) { return t.downloadGen8ComponentImages(&b, nullptr, 0, 2, 0); }},
        {"the trace's setting", lib::RTT, true,
         [&](auto& b) {
             // Here the caller supplies the buffer, and it lives on the stack; that matters when
             // the results are freed at the end of the loop.
             b.results[0] = trace;
             return t.makeRTTDumpRequest(&b, lib::form::RTT_SET_PARAMS, sizeof trace);
         }},
        {"the diagnostic buffer's registration", lib::MPI, true,
         [&](auto& b) { return t.issueDiagBufferManage(&b, 1, 0); }},
        {"the event log's clear", lib::EVENT_CLEAR, true, [&](auto& b) { return t.clearGen8Event(&b); }},
        {"the activation status", lib::IMAGE_DOWNLOAD, false,
         [&](auto& b) { return t.getGen8ControllerActivationStatus(&b); }},
        {"the trace's parameters", lib::RTT, false,
         [&](auto& b) { return t.makeRTTDumpRequest(&b, lib::form::RTT_READ_PARAMS, sizeof trace); }},
        {"the controller's facts", lib::MPI, false, [&](auto& b) { return t.getMpiIocFactsData(&b); }},
        {"a manufacturing page", lib::CONFIG_PAGE, false,
         [&](auto& b) {
             return t.getGen8ManufacturingPage(&b, qx8_config_page::TYPE_MANUFACTURING,
                                               qx8_config_page::READ_CURRENT, 0, &page);
         }},
        {"a drive's serial number", lib::SCSI, false,
         [&](auto& b) {
             b.secondId = 5;
             return t.getGen8PDSerialNumber(&b, trace);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gen8rig::resetCache();
        _COMMAND_HELPER_8_PARAMETERS block = gen8rig::params(gen8rig::FIRST);
        // Past the kept answers, so that a read is sent.
        block.bypassCache = 1;
        int status = 0;
        unsigned held = 0;
        {
            // The guard's lifetime is the period of withholding, so the block holds nothing but
            // the call. The count is read inside it, while the guard still exists.
            const utils::WithheldWrites withheld;
            status = c.call(block);
            held = withheld.held();
        }
        if (c.writes) {
            // Three views must agree on a withheld write: the status the caller gets, the guard's
            // count of one, and no such command sent to the first controller.
            EXPECT_EQ(status, LAYER_WRITE_WITHHELD);
            EXPECT_EQ(held, 1u);
            EXPECT_EQ(gen8rig::commandsOf(c.command, gen8rig::FIRST), 0) << "the write reached the library";
        } else {
            // Any status but the withheld one will do, because the case is about the read being
            // sent and not about what the simulator answers.
            EXPECT_NE(status, LAYER_WRITE_WITHHELD);
            EXPECT_EQ(held, 0u);
            // At least one, since a read may take more than one command, for instance a size first
            // and then the data.
            EXPECT_GE(gen8rig::commandsOf(c.command, gen8rig::FIRST), 1) << "the read was not sent";
        }
        // The command alone does not identify the case: download, activation and activation status
        // share it. The writes flag picks out the status read, whose result is freed only after
        // success.
        if (c.command == lib::IMAGE_DOWNLOAD && !c.writes && status == 0) t.freeGen8HelperMem(block.results[0]);
        // Leaving out the write matters here, because for the setting results[0] is the stack
        // buffer and must not reach the free function.
        if (c.command == lib::RTT && !c.writes && status == 0) t.freeGen8HelperMem(block.results[0]);
        // Reset after freeing because the pointer outlives the iteration; the next case would
        // otherwise free the same page again.
        if (page != nullptr) t.freeGen8HelperMem(page), page = nullptr;
    }
}

}  // namespace
