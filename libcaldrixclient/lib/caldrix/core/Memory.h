#pragma once
// The core's tracked allocator and its pointer list. Every block records the source place that
// asked for it, so that global termination can report what was never freed. Allocation failure
// returns null (logged); it never ends the host process.

#include <cstddef>
#include <cstdint>

extern "C" {

void* cx_mem_calloc(size_t count, size_t size, const char* file, int line);
void* cx_mem_malloc(size_t size, const char* file, int line);
/// Null when the reallocation fails; the old block then stays valid and tracked.
void* cx_mem_realloc(void* block, size_t size, const char* file, int line);
void cx_mem_free(void* block, const char* file, int line);
/// Logs every live block at WARN; with `release` also drops the records. The number of live blocks.
size_t cx_mem_report(bool release);
void cx_mem_init(void);
void cx_mem_term(void);

/// The highest slot index a list accepts: larger positions are refused, never allocated.
constexpr uint32_t CX_LIST_MAX_INDEX = 65535;

struct CX_PTR_LIST {
    void** slots;
    uint32_t capacity;
    uint32_t occupied;
};

/// Null when out of memory.
CX_PTR_LIST* cx_list_create(void);
void cx_list_destroy(CX_PTR_LIST* list);
/// The item at `index`, or null; an index past the capacity grows the list first.
void* cx_list_get(CX_PTR_LIST* list, uint32_t index);
/// 0, CX_RC_BIND_FAILURE for an index above CX_LIST_MAX_INDEX, CX_RC_OUT_OF_MEMORY.
int cx_list_put(CX_PTR_LIST* list, void* item, uint32_t index);
/// Doubles the capacity until it holds `needed` slots; 0 or an error code as cx_list_put.
int cx_list_grow(CX_PTR_LIST* list, uint32_t needed);
}

#define CX_CALLOC(count, size) cx_mem_calloc((count), (size), __FILE__, __LINE__)
#define CX_MALLOC(size) cx_mem_malloc((size), __FILE__, __LINE__)
#define CX_REALLOC(block, size) cx_mem_realloc((block), (size), __FILE__, __LINE__)
#define CX_FREE(block) cx_mem_free((block), __FILE__, __LINE__)
