#include "libctlstore/CacheContainers.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "libctlstore/LayerStatus.h"

namespace {
constexpr uint32_t GROW_STEP = 10;
constexpr uint32_t BUCKET_COUNT = 100;
constexpr uint32_t BUCKET_CAPACITY = 100;
constexpr int BUCKET_MISS = 2048;

uint16_t keyOf(const void* key)
{
    uint16_t value;
    std::memcpy(&value, key, sizeof value);
    return value;
}

bool resizeSlots(DArray* a, uint32_t slots)
{
    void** items = static_cast<void**>(std::realloc(a->items, slots * sizeof(void*)));
    if (items == nullptr) return false;
    if (slots > a->capacity) std::memset(items + a->capacity, 0, (slots - a->capacity) * sizeof(void*));
    a->items = items;
    a->capacity = slots;
    return true;
}

// The slot of the key's entry in its bucket (which is not created), or BUCKET_MISS.
int locate(Hashmap* map, const char* key, DArray** bucket)
{
    uint32_t hash = 0;
    *bucket = getHashmapBucket(map, key, &hash, 0);
    return findInBucket(map, hash, *bucket, key);
}

// Visits every entry, bucket by bucket, and hands each bucket to "done" once
// its entries have been visited; a visit that answers non-zero ends the walk
// with that answer.
template <class Visit, class Done>
int walkBuckets(Hashmap* map, Visit visit, Done done)
{
    for (uint32_t b = 0; b < map->buckets->count; ++b) {
        DArray* bucket = static_cast<DArray*>(getDArray(map->buckets, b));
        if (bucket == nullptr) continue;
        for (uint32_t i = 0; i < bucket->count; ++i) {
            HashmapEntry* entry = static_cast<HashmapEntry*>(bucket->items[i]);
            if (entry == nullptr) continue;
            const int result = visit(entry);
            if (result != 0) return result;
        }
        done(bucket);
    }
    return 0;
}
}  // namespace

// The first node of each key from the head, as a walk would find it.
struct CacheNodeIndex {
    std::unordered_map<uint16_t, CacheNode*> nodes;
};

namespace {

// Lists shorter than this are walked: the walk costs less than a lookup.
constexpr unsigned INDEXED_FROM = 16;

void dropIndex(CacheNode* node)
{
    delete node->index;
    node->index = nullptr;
}

// Indexes a list that has grown long enough; a list left without an index
// (no memory) is walked as before.
void indexIfLong(CacheNode* head)
{
    unsigned length = 0;
    for (const CacheNode* node = head; node != nullptr && length < INDEXED_FROM; node = node->next) ++length;
    if (length < INDEXED_FROM) return;
    CacheNodeIndex* index = new (std::nothrow) CacheNodeIndex;
    if (index == nullptr) return;
    try {
        for (CacheNode* node = head; node != nullptr; node = node->next) index->nodes.emplace(node->key, node);
    } catch (const std::bad_alloc&) {
        delete index;
        return;
    }
    head->index = index;
}

CacheNode* walkTo(CacheNode* head, uint16_t wanted)
{
    for (CacheNode* node = head; node != nullptr; node = node->next)
        if (node->key == wanted) return node;
    return nullptr;
}

}  // namespace

extern "C" {

DArray* createDArray(int32_t elementSize, uint32_t capacity)
{
    DArray* a = static_cast<DArray*>(std::calloc(1, sizeof(DArray)));
    if (a == nullptr) return nullptr;
    a->items = static_cast<void**>(std::calloc(capacity ? capacity : 1, sizeof(void*)));
    if (a->items == nullptr) {
        std::free(a);
        return nullptr;
    }
    a->capacity = capacity;
    a->elementSize = elementSize;
    a->growStep = GROW_STEP;
    return a;
}

int clearDArray(DArray* a)
{
    if (a == nullptr || a->elementSize == 0) return 0;
    for (uint32_t i = 0; i < a->capacity; ++i)
        if (a->items[i] != nullptr) std::free(a->items[i]);
    return 0;
}

int expandDArray(DArray* a)
{
    if (a == nullptr) return LAYER_NO_GROW;
    return resizeSlots(a, a->capacity + a->growStep + 1) ? 0 : LAYER_NO_MEMORY;
}

int contractDArray(DArray* a)
{
    if (a == nullptr) return LAYER_NO_GROW;
    const uint32_t keep = (a->count > a->growStep ? a->count : a->growStep) + 1;
    return resizeSlots(a, keep) ? 0 : LAYER_NO_MEMORY;
}

void destroyDArray(DArray* a)
{
    if (a == nullptr) return;
    std::free(a->items);
    std::free(a);
}

void clearDestroyDArray(DArray* a)
{
    clearDArray(a);
    destroyDArray(a);
}

int pushDArray(DArray* a, void* item)
{
    if (a == nullptr) return LAYER_NO_GROW;
    if (a->count >= a->capacity) {
        const int grown = expandDArray(a);
        if (grown != 0) return grown;
    }
    a->items[a->count++] = item;
    if (a->count >= a->capacity) return expandDArray(a);
    return 0;
}

void* removeDArray(DArray* a, uint32_t index)
{
    if (a == nullptr || index >= a->capacity) return nullptr;
    void* item = a->items[index];
    a->items[index] = nullptr;
    return item;
}

void* popDArray(DArray* a)
{
    if (a == nullptr || a->count == 0) return nullptr;
    void* item = a->items[--a->count];
    a->items[a->count] = nullptr;
    if (a->count > a->growStep && a->count % a->growStep != 0) contractDArray(a);
    return item;
}

void* newDArray(DArray* a)
{
    if (a == nullptr || a->elementSize <= 0) return nullptr;
    return std::calloc(1, static_cast<size_t>(a->elementSize));
}

void setDArray(DArray* a, uint32_t index, void* item)
{
    if (a != nullptr && index < a->capacity) a->items[index] = item;
}

void* getDArray(DArray* a, uint32_t index)
{
    if (a == nullptr || index >= a->capacity) return nullptr;
    return a->items[index];
}

int defaultStringCompare(const char* a, const char* b) { return std::strcmp(a, b); }

uint32_t defaultStringHash(const char* key)
{
    uint32_t h = 0;
    for (const char* p = key; *p != '\0'; ++p) {
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

Hashmap* createHashmap(HashmapCompare compare, HashmapHash hash)
{
    Hashmap* map = static_cast<Hashmap*>(std::calloc(1, sizeof(Hashmap)));
    if (map == nullptr) return nullptr;
    map->buckets = createDArray(0, BUCKET_COUNT);
    if (map->buckets == nullptr) {
        std::free(map);
        return nullptr;
    }
    map->buckets->count = BUCKET_COUNT;
    map->compare = compare ? compare : defaultStringCompare;
    map->hash = hash ? hash : defaultStringHash;
    return map;
}

DArray* getHashmapBucket(Hashmap* map, const char* key, uint32_t* hashOut, int create)
{
    const uint32_t hash = map->hash(key);
    if (hashOut != nullptr) *hashOut = hash;
    const uint32_t index = hash % BUCKET_COUNT;
    DArray* bucket = static_cast<DArray*>(getDArray(map->buckets, index));
    if (bucket == nullptr && create) {
        bucket = createDArray(sizeof(HashmapEntry*), BUCKET_CAPACITY);
        setDArray(map->buckets, index, bucket);
    }
    return bucket;
}

HashmapEntry* newHashmapEntry(uint32_t hash, const char* key, void* value)
{
    HashmapEntry* entry = static_cast<HashmapEntry*>(std::calloc(1, sizeof(HashmapEntry)));
    if (entry == nullptr) return nullptr;
    const size_t length = std::strlen(key) + 1;
    entry->key = static_cast<char*>(std::malloc(length));
    if (entry->key == nullptr) {
        std::free(entry);
        return nullptr;
    }
    std::memcpy(entry->key, key, length);
    entry->value = value;
    entry->hash = hash;
    return entry;
}

int findInBucket(Hashmap* map, uint32_t hash, DArray* bucket, const char* key)
{
    if (bucket == nullptr) return BUCKET_MISS;
    for (uint32_t i = 0; i < bucket->count; ++i) {
        HashmapEntry* entry = static_cast<HashmapEntry*>(bucket->items[i]);
        if (entry != nullptr && entry->hash == hash && map->compare(entry->key, key) == 0) return static_cast<int>(i);
    }
    return BUCKET_MISS;
}

int setHashmap(Hashmap* map, const char* key, void* value)
{
    if (map == nullptr) return LAYER_NO_CACHE;
    uint32_t hash = 0;
    DArray* bucket = getHashmapBucket(map, key, &hash, 1);
    if (bucket == nullptr) return LAYER_NO_MEMORY;
    HashmapEntry* entry = newHashmapEntry(hash, key, value);
    if (entry == nullptr) return LAYER_NO_MEMORY;
    const int pushed = pushDArray(bucket, entry);
    // A full bucket that could not grow still holds the entry in its last slot.
    return pushed == LAYER_NO_MEMORY && bucket->items[bucket->count - 1] != entry ? pushed : 0;
}

int updateHashmap(Hashmap* map, const char* key, void* value)
{
    if (map == nullptr) return LAYER_NO_CACHE;
    DArray* bucket = nullptr;
    const int index = locate(map, key, &bucket);
    if (index == BUCKET_MISS) return setHashmap(map, key, value);
    static_cast<HashmapEntry*>(bucket->items[index])->value = value;
    return 0;
}

void* getHashmap(Hashmap* map, const char* key)
{
    if (map == nullptr) return nullptr;
    DArray* bucket = nullptr;
    const int index = locate(map, key, &bucket);
    if (index == BUCKET_MISS) return nullptr;
    return static_cast<HashmapEntry*>(bucket->items[index])->value;
}

void* deleteHashmapNode(Hashmap* map, const char* key)
{
    if (map == nullptr) return nullptr;
    DArray* bucket = nullptr;
    const int index = locate(map, key, &bucket);
    if (index == BUCKET_MISS) return nullptr;
    HashmapEntry* entry = static_cast<HashmapEntry*>(removeDArray(bucket, index));
    void* value = entry->value;
    std::free(entry->key);
    std::free(entry);
    const uint32_t last = bucket->count - 1;
    void* moved = popDArray(bucket);
    if (static_cast<uint32_t>(index) != last) setDArray(bucket, index, moved);
    return value;
}

int traverseHashmap(Hashmap* map, int (*visit)(HashmapEntry*))
{
    if (map == nullptr) return LAYER_NO_CACHE;
    return walkBuckets(map, visit, [](DArray*) {});
}

void destroyHashmap(Hashmap* map)
{
    if (map == nullptr) return;
    walkBuckets(
        map,
        [](HashmapEntry* entry) {
            std::free(entry->key);
            std::free(entry);
            return 0;
        },
        destroyDArray);
    destroyDArray(map->buckets);
    std::free(map);
}

CacheListHeader* create_header(void) { return static_cast<CacheListHeader*>(std::calloc(1, sizeof(CacheListHeader))); }

int insertNode(CacheNode** head, uint8_t dirty, const void* key, void* data)
{
    CacheNode* node = static_cast<CacheNode*>(std::calloc(1, sizeof(CacheNode)));
    if (node == nullptr) return 0;
    node->key = keyOf(key);
    node->dirty = dirty;
    node->data = data;
    node->next = *head;
    *head = node;
    CacheNode* before = node->next;
    if (before == nullptr || before->index == nullptr) {
        indexIfLong(node);
        return 0;
    }
    // The index moves to the new head, which now comes first for its key.
    node->index = before->index;
    before->index = nullptr;
    try {
        node->index->nodes[node->key] = node;
    } catch (const std::bad_alloc&) {
        dropIndex(node);
    }
    return 0;
}

CacheNode* getNode(CacheNode* head, const void* key)
{
    const uint16_t wanted = keyOf(key);
    if (head == nullptr || head->index == nullptr) return walkTo(head, wanted);
    const auto found = head->index->nodes.find(wanted);
    // A key the index does not name may still be on a node linked in by hand.
    return found != head->index->nodes.end() ? found->second : walkTo(head, wanted);
}

CacheNode* removeNode(CacheNode** head, const void* key)
{
    if (head == nullptr || *head == nullptr) return nullptr;
    const uint16_t wanted = keyOf(key);
    CacheNode** link = head;
    while (*link != nullptr && (*link)->key != wanted) link = &(*link)->next;
    CacheNode* node = *link;
    if (node == nullptr) return nullptr;
    const bool wasHead = link == head;
    *link = node->next;
    if (wasHead && node->index != nullptr) {
        // Its successor heads the list now and takes the index with it.
        if (*head != nullptr)
            (*head)->index = node->index;
        else
            delete node->index;
        node->index = nullptr;
    }
    CacheNodeIndex* index = *head != nullptr ? (*head)->index : nullptr;
    if (index != nullptr) {
        // The next node of the same key, if any, now comes first for it.
        const auto named = index->nodes.find(wanted);
        CacheNode* next = walkTo(node->next, wanted);
        if (named != index->nodes.end() && next != nullptr)
            named->second = next;
        else if (named != index->nodes.end())
            index->nodes.erase(named);
    }
    node->next = nullptr;
    return node;
}

int updateDirtyBit(CacheNode* head, const void* key)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    if (node == nullptr) return LAYER_NOT_FOUND;
    node->dirty = 1;
    return 0;
}

int updateDirtyBitForAllNode(CacheNode* head)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    for (CacheNode* node = head; node != nullptr; node = node->next) node->dirty = 1;
    return 0;
}

int updateCounter(CacheNode* head, const void* key)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    if (node == nullptr) return LAYER_NOT_FOUND;
    ++node->counter;
    return 0;
}

int updateCounterForAllNodes(CacheNode* head)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    for (CacheNode* node = head; node != nullptr; node = node->next) ++node->counter;
    return 0;
}

int updateDirtyBitAndCounterForAllNode(CacheNode* head)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    for (CacheNode* node = head; node != nullptr; node = node->next) {
        ++node->counter;
        node->dirty = 1;
    }
    return 0;
}

int updateData(CacheNode* head, const void* key, void* data)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    if (node == nullptr) return LAYER_NOT_FOUND;
    node->data = data;
    node->dirty = 0;
    return 0;
}

int updateDataLength(CacheNode* head, const void* key, uint32_t length)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    if (node == nullptr) return LAYER_NOT_FOUND;
    node->dataLength = length;
    return 0;
}

uint32_t getCounter(CacheNode* head, const void* key)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    return node ? node->counter : static_cast<uint32_t>(LAYER_NOT_FOUND);
}

uint32_t getCounterFromAllNodes(CacheNode* head)
{
    return head ? head->counter : static_cast<uint32_t>(LAYER_EMPTY_LIST);
}

uint32_t getDataLength(CacheNode* head, const void* key)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    return node ? node->dataLength : static_cast<uint32_t>(LAYER_NOT_FOUND);
}

int getDirtyBit(CacheNode* head, const void* key)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    CacheNode* node = getNode(head, key);
    return node ? node->dirty : 255;
}

int destroyList(CacheNode* head)
{
    if (head == nullptr) return LAYER_EMPTY_LIST;
    while (head != nullptr) {
        CacheNode* next = head->next;
        dropIndex(head);
        std::free(head->data);
        std::free(head);
        head = next;
    }
    return 0;
}
}
