/*
 * Wraps the C allocator with a leak tracker: each successful cx_mem_malloc, cx_mem_calloc or
 * cx_mem_realloc records the block's address, size and calling file and line in a 2048-bucket hash
 * table. cx_mem_free removes the record, and cx_mem_report lists whatever is still recorded. The
 * table and its mutex are function-local statics, and every record change happens under that
 * mutex. Records come from plain malloc and bypass the tracker. The file also provides
 * CX_PTR_LIST, a growable zero-indexed array of pointer slots that counts its non-null entries.
 */
#include "caldrix/core/Memory.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/caldrix_core.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One tracked block, chained in its bucket's singly linked list; file is stored as the caller's
// pointer, not copied.
struct CX_MEM_RECORD {
    CX_MEM_RECORD* next;
    void* block;
    size_t size;
    const char* file;
    int line;
};

constexpr size_t BucketCount = 2048;

struct AllocationTable {
    std::mutex mutex;
    CX_MEM_RECORD* buckets[BucketCount] = {};
};

AllocationTable& table()
{
    static AllocationTable instance;
    return instance;
}

// Drops the low three address bits and keeps the next eleven as the bucket index, matching
// BucketCount: address 0x1000 maps to bucket 512.
size_t bucketOf(const void* block) { return (reinterpret_cast<uintptr_t>(block) >> 3) & 0x7FF; }

// Callers hold the table mutex.
void addRecord(void* block, size_t size, const char* file, int line)
{
    auto* record = static_cast<CX_MEM_RECORD*>(std::malloc(sizeof(CX_MEM_RECORD)));
    if (!record) {
        return;   // the block stays valid, it is only missing from the leak report
    }
    // New records go to the head of the bucket, so insertion takes constant time.
    CX_MEM_RECORD*& head = table().buckets[bucketOf(block)];
    *record = {head, block, size, file, line};
    head = record;
}

// By address only: the old address of a moved block is compared, never read.
CX_MEM_RECORD** findRecord(uintptr_t address)
{
    CX_MEM_RECORD** link = &table().buckets[(address >> 3) & 0x7FF];
    while (*link && reinterpret_cast<uintptr_t>((*link)->block) != address) {
        link = &(*link)->next;
    }
    // Returns the link pointing at the record, so removeRecord can unlink it without walking
    // again; null when the address is not tracked.
    return *link ? link : nullptr;
}

void removeRecord(CX_MEM_RECORD** link)
{
    CX_MEM_RECORD* record = *link;
    *link = record->next;
    std::free(record);
}

void* tracked(void* block, size_t bytes, const char* file, int line)
{
    if (!block) {
        CX_LOG_ERROR("Could not allocate %zu bytes of memory. Most likely out of memory.", bytes);
        return nullptr;
    }
    // The allocation itself happens outside the lock; only the record insertion is serialised.
    std::lock_guard<std::mutex> guard(table().mutex);
    addRecord(block, bytes, file, line);
    return block;
}

} // namespace

extern "C" {

void* cx_mem_calloc(size_t count, size_t size, const char* file, int line)
{
    if (count == 0 || size == 0) {
        return nullptr;
    }
    // Checked before multiplying: count 2 with size SIZE_MAX gives 2 > 1 and is refused instead of
    // wrapping to a small allocation.
    if (count > SIZE_MAX / size) {
        CX_LOG_ERROR("Could not allocate %zu x %zu bytes of memory: the size overflows.", count, size);
        return nullptr;
    }
    return tracked(std::calloc(count, size), count * size, file, line);
}

void* cx_mem_malloc(size_t size, const char* file, int line)
{
    if (size == 0) {
        return nullptr;
    }
    return tracked(std::malloc(size), size, file, line);
}

// GCC flags the old address as used after realloc, though it is only compared as a number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
void* cx_mem_realloc(void* block, size_t size, const char* file, int line)
{
    if (size == 0) {
        // realloc to zero would free the block behind the table's back: free it properly.
        cx_mem_free(block, file, line);
        return nullptr;
    }
    // Saved as a number because realloc may free the block; it serves only to find the old record.
    const uintptr_t oldAddress = reinterpret_cast<uintptr_t>(block);
    void* moved = std::realloc(block, size);
    // On failure the original block stays allocated and its record untouched.
    if (!moved) {
        CX_LOG_ERROR("Could not allocate %zu bytes of memory. Most likely out of memory.", size);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(table().mutex);
    // A null block makes realloc act as malloc and skips the lookup, so a new record is added
    // below; a block that was never tracked is adopted the same way.
    CX_MEM_RECORD** link = oldAddress ? findRecord(oldAddress) : nullptr;
    if (link && reinterpret_cast<uintptr_t>(moved) == oldAddress) {
        (*link)->size = size;
        (*link)->file = file;
        (*link)->line = line;
        return moved;
    }
    if (link) {
        removeRecord(link);
    }
    addRecord(moved, size, file, line);
    return moved;
}
#pragma GCC diagnostic pop

void cx_mem_free(void* block, const char*, int)
{
    if (!block) {
        return;
    }
    std::lock_guard<std::mutex> guard(table().mutex);
    // Untracked blocks are still freed; only the record removal is skipped.
    if (CX_MEM_RECORD** link = findRecord(reinterpret_cast<uintptr_t>(block))) {
        removeRecord(link);
    }
    std::free(block);
}

// Counts and logs every live record. With release, the records are freed and the buckets emptied
// while the blocks stay allocated, so later frees of them find no record and just free.
size_t cx_mem_report(bool release)
{
    size_t live = 0;
    std::lock_guard<std::mutex> guard(table().mutex);
    for (CX_MEM_RECORD*& head : table().buckets) {
        for (CX_MEM_RECORD* record = head; record;) {
            CX_LOG_WARN("Unallocated %zu bytes of memory at %p. Memory allocated in file %s at line %i",
                        record->size, record->block, record->file, record->line);
            ++live;
            CX_MEM_RECORD* next = record->next;
            if (release) {
                std::free(record);
            }
            record = next;
        }
        if (release) {
            head = nullptr;
        }
    }
    return live;
}

// The table and its mutex are static: usable from load to exit, so init and term have nothing
// to create or close.
void cx_mem_init(void) {}
void cx_mem_term(void) {}

// Starts with eight zeroed slots; if those cannot be allocated, the list itself is freed and null
// returned.
CX_PTR_LIST* cx_list_create(void)
{
    auto* list = static_cast<CX_PTR_LIST*>(CX_CALLOC(1, sizeof(CX_PTR_LIST)));
    if (!list) {
        return nullptr;
    }
    list->slots = static_cast<void**>(CX_CALLOC(8, sizeof(void*)));
    if (!list->slots) {
        CX_FREE(list);
        return nullptr;
    }
    list->capacity = 8;
    return list;
}

void cx_list_destroy(CX_PTR_LIST* list)
{
    if (list) {
        CX_FREE(list->slots);
        CX_FREE(list);
    }
}

// Doubles until capacity reaches needed, e.g. capacity 8 and needed 21 go to 16 then 32, then
// zero-fills slots 8 to 31 so unused slots read as null. A null list or sufficient capacity
// returns CX_RC_OK unchanged; on realloc failure the old slots stay in place.
int cx_list_grow(CX_PTR_LIST* list, uint32_t needed)
{
    if (!list || needed <= list->capacity) {
        return CX_RC_OK;
    }
    if (needed > CX_LIST_MAX_INDEX + 1) {
        return CX_RC_BIND_FAILURE;
    }
    uint32_t capacity = list->capacity;
    while (capacity < needed) {
        capacity *= 2;   // bounded by the index cap: never overflows
    }
    auto* slots = static_cast<void**>(CX_REALLOC(list->slots, capacity * sizeof(void*)));
    if (!slots) {
        return CX_RC_OUT_OF_MEMORY;
    }
    std::memset(slots + list->capacity, 0, (capacity - list->capacity) * sizeof(void*));
    list->slots = slots;
    list->capacity = capacity;
    return CX_RC_OK;
}

// occupied counts non-null slots: it rises only when an empty slot is filled and falls only when a
// full one is cleared, so replacing one item with another keeps the count.
int cx_list_put(CX_PTR_LIST* list, void* item, uint32_t index)
{
    if (!list) {
        return CX_RC_OK;
    }
    if (index > CX_LIST_MAX_INDEX) {
        return CX_RC_BIND_FAILURE;
    }
    if (int status = cx_list_grow(list, index + 1)) {
        return status;
    }
    void*& slot = list->slots[index];
    if (!slot && item) {
        ++list->occupied;
    } else if (slot && !item) {
        --list->occupied;
    }
    slot = item;
    return CX_RC_OK;
}

// Reading past the capacity grows the list, so a get can allocate; null comes back alike for an
// empty slot, an index above the cap or a failed growth.
void* cx_list_get(CX_PTR_LIST* list, uint32_t index)
{
    if (!list || index > CX_LIST_MAX_INDEX || cx_list_grow(list, index + 1) != CX_RC_OK) {
        return nullptr;
    }
    return list->slots[index];
}
}
