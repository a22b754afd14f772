// The older event-driven cache update, applied to one controller's cache
// that each case lays out itself: which nodes an event marks, counts,
// creates or corrects in place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// Lays out cached records by hand, passes one event at a time to updateRepository() and then looks
// at the flags, counters and bytes of the nodes. A controller's cache is a hashmap from an
// opcode's text key to a linked list, in which a 16-bit key, such as a drive's id, picks the node;
// an opcode and such a key together name one record. A test runs emptyCache(), seed(), apply() and
// node() in that order, and a node pointer must not be used after the next emptyCache(). The
// repository lock is held from SetUp to TearDown, because the tests read and change these shared
// structures directly.
struct Key {
    uint32_t opcode;
    uint16_t key;
};

class EventUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(freshTable(), nullptr);
        ASSERT_EQ(acquireRepoLock(), 0);
        // Both maps start empty, so a record found later was made by the test or by the event.
        for (uint32_t controller : {QX, IT}) emptyCache(controller);
    }
    void TearDown() override { releaseRepoLock(); }

    // Looked up on each call, because emptyCache() puts a new map into the array.
    Hashmap* cache(uint32_t controller) { return getServerControllerArray(0)[controller]; }

    // Frees a list but leaves its map entry pointing at it, so the map has to be destroyed right
    // after the traversal.
    static int dropList(HashmapEntry* entry)
    {
        destroyList(static_cast<CacheNode*>(entry->value));
        return 0;
    }

    void emptyCache(uint32_t controller)
    {
        Hashmap** controllers = getServerControllerArray(0);
        // The lists go first, while the map can still be walked to find them; then the map itself
        // goes.
        traverseHashmap(controllers[controller], dropList);
        destroyHashmap(controllers[controller]);
        // The slot needs a live map again at once, since cache() and the update read it from the
        // array.
        controllers[controller] = createHashmap(nullptr, nullptr);
    }

    // Returns the head of the opcode's list, or null when nothing is stored for it. The text key
    // is built in the same way as in seed(), so both reach the same entry.
    CacheNode* list(uint32_t opcode, uint32_t controller = QX)
    {
        char key[12];
        formatCacheKey(opcode, key);
        return static_cast<CacheNode*>(getHashmap(cache(controller), key));
    }

    CacheNode* node(Key k, uint32_t controller = QX) { return getNode(list(k.opcode, controller), &k.key); }

    // A clean cached record of `size` bytes.
    CacheNode* seed(Key k, uint32_t size, uint32_t controller = QX)
    {
        CacheNode* head = list(k.opcode, controller);
        // Position 0 makes the new node the head, and the call changes the local pointer; that is
        // why the length is set through head and head is returned. The zeroed data gives each test
        // known starting bytes.
        insertNode(&head, 0, &k.key, std::calloc(1, size));
        head->dataLength = size;
        char key[12];
        formatCacheKey(k.opcode, key);
        // Without this the map would keep the old head, and the new node could not be reached
        // through list().
        updateHashmap(cache(controller), key, head);
        return head;
    }

    // Builds an event from its code and the given pairs of field and value, and applies it to
    // server 0. Fields that are not named stay 0, so an event without firstId refers to id 0.
    int apply(uint32_t code, std::initializer_list<std::pair<Field, uint64_t>> fields = {}, uint32_t controller = QX)
    {
        unsigned char event[qx_evt_detail::SIZE] = {};
        put(event, qx_evt_detail::code, code);
        for (const auto& field : fields) put(event, field.first, field.second);
        return updateRepository(event, static_cast<int>(controller), 0, 0);
    }
};

TEST_F(EventUpdate, EventsMarkExactlyTheirOwnData)
{
    // Records named in neither list are not checked: the row for 114, for instance, says nothing
    // about the progress record of drive 5.
    struct Case {
        uint32_t code;
        std::initializer_list<Key> dirty;
        std::initializer_list<Key> clean;
    };
    // Every case starts from the same seeded records of drive 5, drive 7,
    // logical drive 3 and the controller-wide records.
    const Case cases[] = {
        {37,
         {{opcodes::GET_CTRL_INFO, 0}},
         {{opcodes::GET_PD_PROGRESS, 5}, {opcodes::GET_PD_INFO, 5}, {opcodes::GET_PD_INFO, 7}}},
        {9, {}, {{opcodes::GET_CTRL_INFO, 0}, {opcodes::GET_PD_INFO, 5}, {opcodes::GET_LD_INFO, 3}}},
        {57, {}, {{opcodes::GET_CTRL_INFO, 0}, {opcodes::GET_LD_INFO, 3}, {opcodes::GET_LD_PROGRESS, 3}}},
        {112,
         {{opcodes::GET_PD_INFO, 5},
          {opcodes::GET_PD_PROGRESS, 5},
          {opcodes::GET_CTRL_INFO, 0},
          {opcodes::GET_CONFIG_DATA, 0}},
         {{opcodes::GET_PD_INFO, 7}, {opcodes::GET_PD_PROGRESS, 7}, {opcodes::GET_LD_INFO, 3}}},
        {114,
         {{opcodes::GET_PD_INFO, 5}},
         {{opcodes::GET_PD_INFO, 7}, {opcodes::GET_CTRL_INFO, 0}, {opcodes::GET_CONFIG_DATA, 0}}},
        {138,
         {{opcodes::GET_CTRL_INFO, 0}, {opcodes::GET_CONFIG_DATA, 0}},
         {{opcodes::GET_PD_INFO, 5}, {opcodes::GET_LD_INFO, 3}}},
        {452,
         {{opcodes::GET_CTRL_INFO, 0},
          {opcodes::GET_PD_INFO, 5},
          {opcodes::GET_PD_INFO, 7},
          {opcodes::GET_LD_INFO, 3},
          {opcodes::GET_CONFIG_DATA, 0}},
         {}},
        {678, {}, {{opcodes::GET_CTRL_INFO, 0}, {opcodes::GET_PD_INFO, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Starts over for each row, so a flag set by one event cannot pass as the work of the
        // next.
        emptyCache(QX);
        for (uint16_t drive : {5, 7}) {
            seed({opcodes::GET_PD_INFO, drive}, 512);
            seed({opcodes::GET_PD_PROGRESS, drive}, 32);
        }
        seed({opcodes::GET_CTRL_INFO, 0}, 2488);
        seed({opcodes::GET_CONFIG_DATA, 0}, 872);
        seed({opcodes::GET_LD_INFO, 3}, 384);
        seed({opcodes::GET_LD_PROGRESS, 3}, 36);
        // Every code gets the same fields. For a state change they read as old state 2 and new
        // state 3, which stays clear of the change between 0 and 1 that has an effect of its own.
        apply(c.code, {{qx_evt_detail::firstId, 5}, {qx_evt_detail::progressWord, 2}, {qx_evt_detail::newState, 3}});
        // The node is used without a null check, which holds because each key in the table is
        // among the records seeded above.
        for (const Key& k : c.dirty) EXPECT_EQ(node(k)->dirty, 1) << std::hex << k.opcode << " key " << k.key;
        for (const Key& k : c.clean) EXPECT_EQ(node(k)->dirty, 0) << std::hex << k.opcode << " key " << k.key;
    }
}

TEST_F(EventUpdate, ProgressEventsEditCachedRecordsAndLeaveTheirDirtyFlag)
{
    CacheNode* progressNode = seed({opcodes::GET_LD_PROGRESS, 3}, 36);
    CacheNode* infoNode = seed({opcodes::GET_LD_INFO, 3}, 384);
    seed({opcodes::GET_LD_PROGRESS, 4}, 36);
    const uint32_t word = 0x0012ABCD;  // elapsed 0x12 seconds, progress 0xABCD
    apply(52, {{qx_evt_detail::firstId, 3}, {qx_evt_detail::progressWord, word}});
    const unsigned char* progress = static_cast<unsigned char*>(progressNode->data);
    EXPECT_EQ(progress[0], 0x02);
    EXPECT_EQ(get(progress, qx_ld_progress::bgi), word);
    // The event brings the record up to date by itself, so the node is not marked for another
    // read.
    EXPECT_EQ(progressNode->dirty, 0);
    EXPECT_EQ(progressNode->dataLength, 36u);
    const unsigned char* info = static_cast<unsigned char*>(infoNode->data);
    // The logical drive's info record repeats the flag byte at 264 and the progress word at 272,
    // so one event has to update two cached records.
    EXPECT_EQ(info[264], 0x02);
    EXPECT_EQ(get(info, u32(272, "bgi")), word);

    // A drive without a node gets a clean one; the others stay as they were.
    apply(52, {{qx_evt_detail::firstId, 6}, {qx_evt_detail::progressWord, word}});
    CacheNode* added = node({opcodes::GET_LD_PROGRESS, 6});
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->dirty, 0);
    EXPECT_EQ(added->dataLength, 36u);
    EXPECT_EQ(static_cast<unsigned char*>(added->data)[0], 0x02);
    // Drive 4 shares the list with 3 and 6, and its zeroed record shows that the edit goes by key.
    EXPECT_EQ(static_cast<unsigned char*>(node({opcodes::GET_LD_PROGRESS, 4})->data)[0], 0);

    // Without a list, the start of the operation creates one clean record.
    emptyCache(QX);
    // The map has no entry for this opcode now, so the event has to create the list as well as the
    // node. The node pointers taken above are dead from here on.
    apply(53, {{qx_evt_detail::firstId, 3}, {qx_evt_detail::progressWord, word}});
    CacheNode* created = node({opcodes::GET_LD_PROGRESS, 3});
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->dirty, 0);
    EXPECT_EQ(created->dataLength, 36u);
    EXPECT_EQ(static_cast<unsigned char*>(created->data)[0], 0x02);
    EXPECT_EQ(get(created->data, qx_ld_progress::bgi), word);

    // A record that was already stale is edited and stays stale.
    created->dirty = 1;
    // One higher than the stored word, so the check below can tell a new edit from the value
    // already there.
    apply(52, {{qx_evt_detail::firstId, 3}, {qx_evt_detail::progressWord, word + 1}});
    EXPECT_EQ(get(created->data, qx_ld_progress::bgi), word + 1);
    EXPECT_EQ(created->dirty, 1);
}

TEST_F(EventUpdate, FlagErrorCountAndStateEventsCorrectTheCachedBytes)
{
    CacheNode* info = seed({opcodes::GET_CTRL_INFO, 0}, 2488);
    apply(8);
    // Code 8 sets this byte of the controller record to 1, and code 7 sets it back to 0.
    EXPECT_EQ(static_cast<unsigned char*>(info->data)[1554], 1);
    apply(7);
    EXPECT_EQ(static_cast<unsigned char*>(info->data)[1554], 0);
    // 5 is a value neither event writes, so finding it afterwards proves that the byte was not
    // touched.
    static_cast<unsigned char*>(info->data)[1554] = 5;
    info->dirty = 1;
    apply(8);
    EXPECT_EQ(static_cast<unsigned char*>(info->data)[1554], 5) << "a dirty record is left alone";

    CacheNode* drive = seed({opcodes::GET_PD_INFO, 5}, 512);
    struct Case {
        uint8_t senseKey, asc;
        Field counter;
    };
    // The sense key decides first: under key 3 the code 0x5D counts as predictive and 0x11 as
    // media, while key 4 counts as other even with 0x5D.
    const Case cases[] = {{3, 0x5D, qx_pd_info::predictiveFailCount},
                          {3, 0x11, qx_pd_info::mediaErrorCount},
                          {4, 0x5D, qx_pd_info::otherErrorCount}};
    for (const Case& c : cases) {
        // Read afresh for each row, so the check asks for exactly one more and does not depend on
        // the rows before.
        const uint64_t before = get(drive->data, c.counter);
        apply(113, {{qx_evt_detail::firstId, 5},
                    {qx_evt_detail::senseKey, c.senseKey},
                    {qx_evt_detail::additionalSenseCode, c.asc}});
        EXPECT_EQ(get(drive->data, c.counter), before + 1) << c.counter.name;
        EXPECT_EQ(drive->dirty, 0);
    }
    apply(479, {{qx_evt_detail::firstId, 5}, {qx_evt_detail::progressWord, 0x1234}});
    // Only the low byte of the word is stored: 0x1234 becomes 0x34.
    EXPECT_EQ(static_cast<unsigned char*>(drive->data)[402], 0x34);
    EXPECT_EQ(drive->dirty, 0);

    drive->dirty = 1;
    apply(96, {{qx_evt_detail::firstId, 5}});
    // Unlike the controller record above, a stale drive record is still edited: byte 402 goes from
    // 0x34 to 0x28 although the node is dirty.
    apply(580, {{qx_evt_detail::firstId, 5}, {qx_evt_detail::progressWord, 0x28}});
    EXPECT_EQ(static_cast<unsigned char*>(drive->data)[402], 0x28);
    EXPECT_EQ(drive->dirty, 1) << "the edits leave a stale record stale";
}

TEST_F(EventUpdate, StateChangesBetweenZeroAndOneCountTheImportedConfiguration)
{
    seed({opcodes::READ_CONFIG_AFTER_IMPORT, 0}, 872);
    seed({opcodes::READ_CONFIG_AFTER_IMPORT, 1}, 872);
    seed({opcodes::GET_PD_INFO, 5}, 512);
    seed({opcodes::GET_CONFIG_ALLOWED_OPTIONS, 0}, 4);
    // The progress word carries the old state here, so this is a change from 0 to 1. It marks the
    // imported configuration under both keys and raises each node's counter to 1.
    apply(114, {{qx_evt_detail::firstId, 5}, {qx_evt_detail::progressWord, 0}, {qx_evt_detail::newState, 1}});
    for (uint16_t key : {0, 1}) {
        EXPECT_EQ(node({opcodes::READ_CONFIG_AFTER_IMPORT, key})->dirty, 1);
        EXPECT_EQ(node({opcodes::READ_CONFIG_AFTER_IMPORT, key})->counter, 1u);
    }
    emptyCache(QX);
    seed({opcodes::READ_CONFIG_AFTER_IMPORT, 0}, 872);
    seed({opcodes::GET_PD_INFO, 5}, 512);
    seed({opcodes::GET_PD_INFO, 6}, 512);
    seed({opcodes::GET_CONFIG_ALLOWED_OPTIONS, 0}, 4);
    // The same code with a change from 2 to 3 leaves the imported configuration clean and marks
    // just drive 5 and the allowed options among the seeded records.
    apply(114, {{qx_evt_detail::firstId, 5}, {qx_evt_detail::progressWord, 2}, {qx_evt_detail::newState, 3}});
    EXPECT_EQ(node({opcodes::READ_CONFIG_AFTER_IMPORT, 0})->dirty, 0);
    EXPECT_EQ(node({opcodes::GET_PD_INFO, 5})->dirty, 1);
    EXPECT_EQ(node({opcodes::GET_PD_INFO, 6})->dirty, 0);
    EXPECT_EQ(node({opcodes::GET_CONFIG_ALLOWED_OPTIONS, 0})->dirty, 1);
}

TEST_F(EventUpdate, DriveRemovalDependsOnWhetherTheControllerReportsDriveEvents)
{
    for (uint32_t controller : {QX, IT}) {
        SCOPED_TRACE(controller);
        for (uint32_t opcode : {0x02020000u, 0x02060000u, 0x0004E21Cu, 0x0005141Cu}) {
            seed({opcode, 5}, 8, controller);
            seed({opcode, 7}, 8, controller);
        }
        apply(112, {{qx_evt_detail::firstId, 5}}, controller);
        // This is the flag expected on drive 7, not a drive number. On QX the removal of drive 5
        // marks only drive 5's records; on IT drive 7's records become stale with them.
        const uint8_t otherDrive = controller == QX ? 0 : 1;
        for (uint32_t opcode : {0x02020000u, 0x02060000u, 0x0004E21Cu, 0x0005141Cu}) {
            EXPECT_EQ(node({opcode, 5}, controller)->dirty, 1) << std::hex << opcode;
            EXPECT_EQ(node({opcode, 7}, controller)->dirty, otherDrive) << std::hex << opcode;
        }
    }
}

TEST_F(EventUpdate, PlaceholdersAppearWhereNothingWasCached)
{
    apply(4);
    for (uint32_t opcode : {0x01010000u, 0x01070100u, 0x01070200u, 0x01140100u, 0x01140200u, 0x04060300u}) {
        // The cache was empty, so each of these nodes was created by the event. It holds no data
        // yet, which is why it is dirty from the start and has length 0.
        CacheNode* placeholder = node({opcode, 0});
        ASSERT_NE(placeholder, nullptr) << std::hex << opcode;
        EXPECT_EQ(placeholder->dirty, 1);
        EXPECT_EQ(placeholder->dataLength, 0u);
    }
    // For these opcodes the same event creates nothing, not even an empty list.
    for (uint32_t opcode : {0x02020000u, 0x03010000u, 0x03010100u, 0x03020000u, 0x04010000u, 0x04070000u})
        EXPECT_EQ(list(opcode), nullptr) << std::hex << opcode;

    seed({opcodes::GET_LD_INFO, 3}, 384);
    apply(372, {{qx_evt_detail::firstId, 3}});
    // Fetched after the event, because the new node has gone in front and the map points to a new
    // head.
    CacheNode* head = list(opcodes::GET_LD_INFO);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->key, 3);
    EXPECT_EQ(head->dirty, 1);
    // The seeded node stays behind the new one with the same key and keeps its clean flag, so the
    // list now holds key 3 twice.
    EXPECT_EQ(head->next->key, 3);
    EXPECT_EQ(head->next->dirty, 0);
}

TEST_F(EventUpdate, LogicalDrivesOnADrivesArrayAreMarkedThroughTheConfigurationInBothLayouts)
{
    // Two arrays: reference 4 holds drive 5, reference 7 drives 6 and 8.
    // Logical drive 2 spans array 7, logical drive 3 array 4. The drive is
    // in the second array, whose place depends on the layout.
    for (const ArrayLayout* layout : {&ARRAY_LAYOUT, &ARRAY_EXT_LAYOUT}) {
        SCOPED_TRACE(layout->size);
        emptyCache(QX);
        // Header, two arrays and two logical drives. The array's size differs between the layouts,
        // so everything behind the first array moves with it.
        const uint32_t size = qx_config_data::ARRAYS_OFFSET + 2 * layout->size + 2 * qx_ld_config::SIZE;
        CacheNode* config = seed({opcodes::GET_CONFIG_DATA, 0}, size);
        unsigned char* data = static_cast<unsigned char*>(config->data);
        put(data, qx_config_data::totalSize, size);
        put(data, qx_config_data::arrayCount, 2);
        put(data, qx_config_data::arraySize, layout->size);
        put(data, qx_config_data::ldCount, 2);
        unsigned char* first = data + qx_config_data::ARRAYS_OFFSET;
        unsigned char* second = first + layout->size;
        put(first, layout->driveCount, 1);
        put(first, layout->arrayRef, 4);
        put(first, layout->drives.at(0, layout->driveDeviceId), 5);
        put(second, layout->driveCount, 2);
        put(second, layout->arrayRef, 7);
        put(second, layout->drives.at(0, layout->driveDeviceId), 8);
        // Drive 6 is the second drive of the second array, so the search has to step over a whole
        // array and one drive to find it.
        put(second, layout->drives.at(1, layout->driveDeviceId), 6);
        // The logical drives follow directly behind the last array, at an offset that depends on
        // the array count and size in the header.
        unsigned char* lds = second + layout->size;
        put(lds, qx_ld_config::targetId, 2);
        put(lds, qx_ld_config::spanDepth, 1);
        // A span names an array by its reference, 7, and not by its position, which is 1 here.
        put(lds, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), 7);
        put(lds + qx_ld_config::SIZE, qx_ld_config::targetId, 3);
        put(lds + qx_ld_config::SIZE, qx_ld_config::spanDepth, 1);
        put(lds + qx_ld_config::SIZE, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef), 4);
        seed({opcodes::GET_LD_INFO, 2}, 384);
        seed({opcodes::GET_LD_INFO, 3}, 384);

        // Drive 6 leads to array 7 and from there to logical drive 2; logical drive 3 spans array
        // 4 and stays clean.
        EXPECT_EQ(updateVdDirtyBitForGivenPdId(0, 6, list(opcodes::GET_CONFIG_DATA), list(opcodes::GET_LD_INFO)), 0);
        EXPECT_EQ(node({opcodes::GET_LD_INFO, 2})->dirty, 1);
        EXPECT_EQ(node({opcodes::GET_LD_INFO, 3})->dirty, 0);

        // A header that claims more arrays and drives than the record holds is
        // read only as far as the record goes.
        node({opcodes::GET_LD_INFO, 2})->dirty = 0;
        put(data, qx_config_data::arrayCount, 60000);
        put(data, qx_config_data::ldCount, 60000);
        // Only the recorded length shrinks. The entries still lie in the buffer past byte 64, so a
        // flag that stays 0 shows that the length ends the scan and not the header's counts.
        config->dataLength = 64;
        EXPECT_EQ(updateVdDirtyBitForGivenPdId(0, 6, list(opcodes::GET_CONFIG_DATA), list(opcodes::GET_LD_INFO)), 0);
        EXPECT_EQ(node({opcodes::GET_LD_INFO, 2})->dirty, 0);
    }
}

TEST_F(EventUpdate, UnknownServersAndControllersChangeNothing)
{
    unsigned char event[qx_evt_detail::SIZE] = {};
    // Code 37 marks the controller record in the first test, so this event would have an effect on
    // a known controller.
    put(event, qx_evt_detail::code, 37);
    // The third argument is the server. An unknown server is reported, whereas an unknown
    // controller is passed over with status 0.
    EXPECT_EQ(updateRepository(event, QX, 5, 0), LAYER_NO_CACHE);
    EXPECT_EQ(updateRepository(event, 64, 0, 0), 0);
    EXPECT_EQ(updateRepository(event, 40, 0, 0), 0);
    // The controller number is signed, so a negative one has to be turned away before it is used
    // as an index, just like one that is too large.
    EXPECT_EQ(updateRepository(event, -1, 0, 0), 0);
}

}  // namespace
