#pragma once
// The plain containers of the repository: a growable pointer array, a
// string-keyed hashmap of 100 fixed buckets and singly linked cache-node
// lists. None of them locks; the repository lock guards every shared use.
//
// A node list that grows long (a controller's drives) carries an index of
// its keys on its head node, which getNode answers from. insertNode,
// removeNode and destroyList keep it; a node taken out of or freed from an
// indexed list by hand would leave it pointing at the freed node, so nodes
// leave a list only through them. A node linked in by hand is still found,
// by walking the list, where the index does not name its key.

#include <cstdint>

extern "C" {

typedef struct DArray {
    uint32_t count;
    uint32_t capacity;
    int32_t elementSize;
    uint32_t growStep;
    void** items;
} DArray;

typedef int (*HashmapCompare)(const char*, const char*);
typedef uint32_t (*HashmapHash)(const char*);

typedef struct HashmapEntry {
    char* key;
    void* value;
    uint32_t hash;
} HashmapEntry;

typedef struct Hashmap {
    DArray* buckets;
    HashmapCompare compare;
    HashmapHash hash;
} Hashmap;

struct CacheNodeIndex;

typedef struct CacheNode {
    uint16_t key;
    uint8_t dirty;
    uint32_t dataLength;
    uint32_t counter;
    void* data;
    struct CacheNode* next;
    struct CacheNodeIndex* index;  // the list's, on its head node only; null for a short list
} CacheNode;

// The holder of a list under construction: its one member is the head.
typedef struct CacheListHeader {
    CacheNode* head;
} CacheListHeader;

DArray* createDArray(int32_t elementSize, uint32_t capacity);
int clearDArray(DArray* a);
int expandDArray(DArray* a);
int contractDArray(DArray* a);
void destroyDArray(DArray* a);
void clearDestroyDArray(DArray* a);
int pushDArray(DArray* a, void* item);
void* removeDArray(DArray* a, uint32_t index);
void* popDArray(DArray* a);
void* newDArray(DArray* a);
void setDArray(DArray* a, uint32_t index, void* item);
void* getDArray(DArray* a, uint32_t index);

int defaultStringCompare(const char* a, const char* b);
uint32_t defaultStringHash(const char* key);
Hashmap* createHashmap(HashmapCompare compare, HashmapHash hash);
int setHashmap(Hashmap* map, const char* key, void* value);
int updateHashmap(Hashmap* map, const char* key, void* value);
void* getHashmap(Hashmap* map, const char* key);
void* deleteHashmapNode(Hashmap* map, const char* key);
int traverseHashmap(Hashmap* map, int (*visit)(HashmapEntry*));
void destroyHashmap(Hashmap* map);
DArray* getHashmapBucket(Hashmap* map, const char* key, uint32_t* hashOut, int create);
HashmapEntry* newHashmapEntry(uint32_t hash, const char* key, void* value);
int findInBucket(Hashmap* map, uint32_t hash, DArray* bucket, const char* key);

CacheListHeader* create_header(void);
int insertNode(CacheNode** head, uint8_t dirty, const void* key, void* data);
CacheNode* getNode(CacheNode* head, const void* key);
// Unlinks the first node of the key (the one getNode finds) and hands it
// back, its data untouched, for the caller to free; null when there is none.
CacheNode* removeNode(CacheNode** head, const void* key);
int updateDirtyBit(CacheNode* head, const void* key);
int updateDirtyBitForAllNode(CacheNode* head);
int updateCounter(CacheNode* head, const void* key);
int updateCounterForAllNodes(CacheNode* head);
int updateDirtyBitAndCounterForAllNode(CacheNode* head);
int updateData(CacheNode* head, const void* key, void* data);
int updateDataLength(CacheNode* head, const void* key, uint32_t length);
uint32_t getCounter(CacheNode* head, const void* key);
uint32_t getCounterFromAllNodes(CacheNode* head);
uint32_t getDataLength(CacheNode* head, const void* key);
int getDirtyBit(CacheNode* head, const void* key);
int destroyList(CacheNode* head);
}
