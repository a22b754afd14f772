// The repository's plain containers: growth and shrinking of arrays, the
// fixed-bucket hashmap with its exact keys, and keyed node lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "libctlstore/CacheContainers.h"
#include "libctlstore/LayerStatus.h"

namespace {

TEST(CacheContainers, HashIsOneAtATimeWithKnownValues)
{
    // The expected values pin the algorithm itself, including that the empty string hashes to 0.
    // The bucket test below computes buckets with the same function, so a change to it moves
    // entries to other buckets.
    struct Case {
        const char* key;
        uint32_t hash;
    };
    const Case cases[] = {{"a", 0xca2e9442u}, {"1010000", 0x5b8dcbe7u}, {"", 0u}};
    for (const Case& c : cases) {
        EXPECT_EQ(defaultStringHash(c.key), c.hash) << c.key;
    }
    // The remainder by 100 picks the bucket: 0xca2e9442 is 3392050242 in decimal, so "a" belongs
    // to bucket 42.
    EXPECT_EQ(defaultStringHash("a") % 100, 42u);
    EXPECT_EQ(defaultStringHash("1010000") % 100, 31u);
}

TEST(CacheContainers, ArrayGrowsWhenItsLastSlotFills)
{
    DArray* a = createDArray(0, 100);
    ASSERT_NE(a, nullptr);
    // Storing i + 1 keeps null out of the array, so a null slot further down can only be an unused
    // one. The 99 pushes leave one slot of the 100 free.
    for (uintptr_t i = 0; i < 99; ++i) ASSERT_EQ(pushDArray(a, reinterpret_cast<void*>(i + 1)), 0);
    EXPECT_EQ(a->capacity, 100u);
    // Growth happens within the push that takes the last slot, not at the next push: count reaches
    // 100 and capacity is already 111.
    ASSERT_EQ(pushDArray(a, reinterpret_cast<void*>(100)), 0);
    EXPECT_EQ(a->capacity, 111u);
    // The slots gained by growing, 100 to 110, must be null and not whatever the memory held
    // before.
    for (uint32_t i = 100; i < 111; ++i) EXPECT_EQ(a->items[i], nullptr);
    EXPECT_EQ(pushDArray(a, reinterpret_cast<void*>(101)), 0);
    EXPECT_EQ(a->count, 101u);
    destroyDArray(a);
}

TEST(CacheContainers, PopShrinksOnlyAboveTenAndOffTheStep)
{
    // `left` is the count after the pop and `capacity` the size expected then, starting from 40.
    // With 15 left the array shrinks to 16 and with 11 to 12, one slot more than it holds; 8 is
    // not above ten and 20 falls on the step, so both keep 40.
    struct Case {
        uint32_t left;
        uint32_t capacity;
    };
    const Case cases[] = {{15, 16}, {20, 40}, {8, 40}, {11, 12}};
    for (const Case& c : cases) {
        DArray* a = createDArray(0, 40);
        // The bound is inclusive, so left + 1 items go in and a single pop brings the count down
        // to `left`. At most 21 items are pushed, too few to make an array of 40 grow.
        for (uintptr_t i = 0; i <= c.left; ++i) pushDArray(a, reinterpret_cast<void*>(i + 1));
        ASSERT_EQ(a->capacity, 40u);
        EXPECT_EQ(popDArray(a), reinterpret_cast<void*>(static_cast<uintptr_t>(c.left + 1)));
        EXPECT_EQ(a->count, c.left);
        EXPECT_EQ(a->capacity, c.capacity) << c.left << " left";
        destroyDArray(a);
    }
}

TEST(CacheContainers, HashmapKeepsDuplicatesAndComparesExactly)
{
    Hashmap* map = createHashmap(nullptr, nullptr);
    // The map is given the addresses of locals, so destroying it must leave the values alone.
    int first = 1, second = 2, third = 3;
    ASSERT_EQ(setHashmap(map, "k", &first), 0);
    // Setting a key again adds a second entry instead of replacing the first, and the lookup
    // returns the earlier one.
    ASSERT_EQ(setHashmap(map, "k", &second), 0);
    EXPECT_EQ(getHashmap(map, "k"), &first);
    // Updating and deleting both act on the first match. The update turns &first into &third, the
    // delete hands that pointer back, and the untouched second entry then comes into view.
    updateHashmap(map, "k", &third);
    EXPECT_EQ(getHashmap(map, "k"), &third);
    EXPECT_EQ(deleteHashmapNode(map, "k"), &third);
    EXPECT_EQ(getHashmap(map, "k"), &second) << "the second entry remains";

    setHashmap(map, "EC001000", &first);
    EXPECT_EQ(getHashmap(map, "ec001000"), nullptr);
    EXPECT_EQ(getHashmap(map, "EC001000"), &first);

    // A null map is answered, not dereferenced: storing reports a status code, while a lookup has
    // just a null pointer to report with.
    EXPECT_EQ(setHashmap(nullptr, "k", &first), LAYER_NO_CACHE);
    EXPECT_EQ(getHashmap(nullptr, "k"), nullptr);
    destroyHashmap(map);
}

TEST(CacheContainers, DeletingFromABucketMovesItsLastEntryIntoTheGap)
{
    // Three keys that share one bucket.
    std::string keys[3];
    int found = 0;
    const uint32_t bucket = defaultStringHash("k0") % 100;
    // Testing `found` first keeps keys[found++] within the three elements. The bucket is that of
    // "k0", so the first candidate always matches and keys[0] is "k0".
    for (int i = 0; found < 3 && i < 100000; ++i) {
        const std::string key = "k" + std::to_string(i);
        if (defaultStringHash(key.c_str()) % 100 == bucket) keys[found++] = key;
    }
    ASSERT_EQ(found, 3);
    Hashmap* map = createHashmap(nullptr, nullptr);
    int values[3] = {0, 1, 2};
    // Inserting in this order puts the entries at positions 0, 1 and 2 of their bucket, which the
    // checks on positions below depend on.
    for (int i = 0; i < 3; ++i) setHashmap(map, keys[i].c_str(), &values[i]);
    deleteHashmapNode(map, keys[0].c_str());
    // The bucket's array is read directly because a lookup by key would not show where an entry
    // lies.
    DArray* entries = static_cast<DArray*>(getDArray(map->buckets, bucket));
    ASSERT_EQ(entries->count, 2u);
    // Position 0 now holds the entry that was last. Had the rest been shifted down, values[1]
    // would be here.
    EXPECT_EQ(static_cast<HashmapEntry*>(entries->items[0])->value, &values[2]);
    EXPECT_EQ(getHashmap(map, keys[1].c_str()), &values[1]);
    destroyHashmap(map);
}

TEST(CacheContainers, NodeListsAnswerTheirCodesForEmptyListsAndMissingKeys)
{
    // An empty list is just a null head, which the functions tell apart from a list that lacks the
    // key.
    CacheNode* head = nullptr;
    const uint16_t five = 5, seven = 7, nine = 9;
    EXPECT_EQ(getDirtyBit(head, &five), LAYER_EMPTY_LIST);
    // The counter is unsigned, so a status code comes back through the same value and has to be
    // cast for the comparison.
    EXPECT_EQ(getCounter(head, &five), static_cast<uint32_t>(LAYER_EMPTY_LIST));
    EXPECT_EQ(updateDirtyBit(head, &five), LAYER_EMPTY_LIST);

    // The test keeps no pointer to these buffers; they go with the list when destroyList takes it
    // down.
    insertNode(&head, 0, &five, std::malloc(4));
    insertNode(&head, 0, &seven, std::malloc(4));
    EXPECT_EQ(head->key, seven) << "new nodes go to the front";
    // A missing key reads as 255 here, whereas the other two functions answer LAYER_NOT_FOUND.
    EXPECT_EQ(getDirtyBit(head, &nine), 255);
    EXPECT_EQ(getCounter(head, &nine), static_cast<uint32_t>(LAYER_NOT_FOUND));
    EXPECT_EQ(updateDirtyBit(head, &nine), LAYER_NOT_FOUND);

    EXPECT_EQ(updateDirtyBit(head, &five), 0);
    EXPECT_EQ(getDirtyBit(head, &five), 1);
    EXPECT_EQ(getDirtyBit(head, &seven), 0);
    // This raises the counter of key 5, which is not the head, so the next check still reads 0
    // from key 7. The update of all nodes then brings key 5 to 2.
    updateCounter(head, &five);
    EXPECT_EQ(getCounterFromAllNodes(head), 0u) << "reads only the head's counter";
    updateCounterForAllNodes(head);
    EXPECT_EQ(getCounter(head, &five), 2u);

    // Only the first two bytes of a mailbox make the key.
    const uint8_t mailboxA[12] = {5, 0, 1};
    const uint8_t mailboxB[12] = {5, 0, 2};
    EXPECT_EQ(getNode(head, mailboxA), getNode(head, mailboxB));
    EXPECT_EQ(destroyList(head), 0);
    EXPECT_EQ(destroyList(nullptr), LAYER_EMPTY_LIST);
}

// The first node of the key from the head, by following the links.
CacheNode* firstOnTheList(CacheNode* head, uint16_t key)
{
    // The walk uses nothing but the links, so it can judge lookups that go through the index. As
    // inserts go to the front, the first match is the newest node of its key.
    for (CacheNode* node = head; node != nullptr; node = node->next)
        if (node->key == key) return node;
    return nullptr;
}

// A long list (a controller's drives) is looked up through its index: every
// lookup finds the node a walk from the head finds, the newest of a
// repeated key included, as nodes come and go at the head, in the middle
// and at the end, and for a node linked in by hand.
TEST(CacheContainers, ALongListFindsWhatAWalkFindsAsNodesComeAndGo)
{
    CacheNode* head = nullptr;
    for (uint16_t key = 0; key < 40; ++key) insertNode(&head, 0, &key, std::malloc(4));
    // Key 3 now has three nodes and key 20 two, giving the order 3, 20, 3, 39 and so on down to 0.
    for (uint16_t key : {uint16_t(3), uint16_t(20), uint16_t(3)}) insertNode(&head, 1, &key, std::malloc(4));
    ASSERT_NE(head->index, nullptr) << "a list this long has an index";
    // The head is captured by reference, so the check follows it as removals change it. Keys run
    // to 44, past the highest inserted, so absent keys are compared too.
    const auto agrees = [&](const char* when) {
        SCOPED_TRACE(when);
        for (uint16_t key = 0; key < 45; ++key) EXPECT_EQ(getNode(head, &key), firstOnTheList(head, key)) << key;
    };
    agrees("after the inserts");

    // Zeroed memory leaves the node's `next` and `index` null. It is linked without insertNode, so
    // nothing has told the index about it.
    CacheNode* byHand = static_cast<CacheNode*>(std::calloc(1, sizeof(CacheNode)));
    byHand->key = 42;
    CacheNode* last = head;
    while (last->next != nullptr) last = last->next;
    last->next = byHand;
    agrees("with a node linked in by hand");

    struct Removal {
        uint16_t key;
        const char* what;
    };
    const Removal removals[] = {{3, "the head, one of three nodes of its key"},
                                {3, "the new head, the second of them"},
                                {20, "a repeated key in the middle"},
                                {0, "the oldest node"},
                                {42, "the node linked in by hand"},
                                {44, "a key that is not there"}};
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.what);
        // The expected node has to be found before the removal, which unlinks it.
        CacheNode* const expected = firstOnTheList(head, r.key);
        CacheNode* removed = removeNode(&head, &r.key);
        EXPECT_EQ(removed, expected);
        if (removed != nullptr) {
            // A removed node must come out with no link to the list or its index, because the test
            // frees it at once.
            EXPECT_EQ(removed->next, nullptr);
            EXPECT_EQ(removed->index, nullptr);
            std::free(removed->data);
            std::free(removed);
        }
        ASSERT_NE(head, nullptr);
        EXPECT_NE(head->index, nullptr) << "the index stays with the list's head";
        agrees(r.what);
    }
    EXPECT_EQ(getNode(head, &removals[0].key), firstOnTheList(head, 3));
    EXPECT_NE(getNode(head, &removals[0].key), nullptr) << "the oldest node of key 3 is still there";
    EXPECT_EQ(destroyList(head), 0);

    // Removing every node, the head each time, leaves an empty list.
    head = nullptr;
    for (uint16_t key = 0; key < 20; ++key) insertNode(&head, 0, &key, nullptr);
    // Keys count down from 19 to 0, the reverse of insertion, so the wanted node is the head each
    // time. The test in the loop header runs before the decrement takes effect, so key 0 is still
    // handled.
    for (uint16_t key = 20; key-- > 0;) std::free(removeNode(&head, &key));
    EXPECT_EQ(head, nullptr);
    const uint16_t one = 1;
    EXPECT_EQ(removeNode(&head, &one), nullptr);
}

}  // namespace
