/*
 * Checks the tracked allocator and the growable pointer list. The CX_ allocation macros record
 * each live block in a table that cx_mem_report counts, and a report with true also empties that
 * table, so every check compares against the count read on entry. The pointer list starts with
 * eight slots and doubles on demand up to CX_LIST_MAX_INDEX, counting only the slots that hold a
 * non-null item.
 */
#include "caldrix/core/Memory.h"

#include "caldrix/core/caldrix_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Each test leaves the table as it found it; the report counts the live blocks.
TEST(CoreMemory, ReportCountsLiveBlocksAndReleaseDropsThemOnce)
{
    size_t before = cx_mem_report(false);
    // A zero count or size yields null and adds no record.
    EXPECT_EQ(CX_CALLOC(0, 8), nullptr);
    EXPECT_EQ(CX_MALLOC(0), nullptr);
    EXPECT_EQ(cx_mem_report(false), before);

    void* a = CX_MALLOC(16);
    void* b = CX_CALLOC(4, 4);
    EXPECT_EQ(cx_mem_report(false), before + 2);
    CX_FREE(a);
    EXPECT_EQ(cx_mem_report(false), before + 1);
    CX_FREE(b);
    // Freeing null is accepted and changes no count.
    CX_FREE(nullptr);
    EXPECT_EQ(cx_mem_report(false), before);

    void* leaked = CX_MALLOC(24);
    // Passing true returns the count and then drops every record, including those from before, as
    // the zero on the next line shows.
    EXPECT_EQ(cx_mem_report(true), before + 1);
    EXPECT_EQ(cx_mem_report(false), 0u);
    free(leaked);   // its record is gone: free it past the table
}

TEST(CoreMemory, ReallocKeepsExactlyOneRecord)
{
    size_t before = cx_mem_report(false);
    void* block = CX_MALLOC(8);
    // Growing to a megabyte and shrinking back may move the block, yet it always leaves exactly
    // one record.
    for (size_t size : {16u, 4096u, 8u, 1u << 20}) {
        block = CX_REALLOC(block, size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(cx_mem_report(false), before + 1) << size;
    }
    // Reallocating null acts as a fresh allocation and adds a record.
    void* fresh = CX_REALLOC(nullptr, 32);
    EXPECT_EQ(cx_mem_report(false), before + 2);
    EXPECT_EQ(CX_REALLOC(fresh, 0), nullptr);   // a zero size frees
    CX_FREE(block);
    EXPECT_EQ(cx_mem_report(false), before);
}

TEST(CoreMemory, OverflowingCallocFailsWithoutEndingTheProcess)
{
    size_t before = cx_mem_report(false);
    // SIZE_MAX / 2 times 4 does not fit in size_t, so the call returns null instead of a short
    // block and records nothing.
    EXPECT_EQ(CX_CALLOC(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(cx_mem_report(false), before);
}

TEST(CorePointerList, GrowthByPutAndGet)
{
    struct Step {
        bool put;
        uint32_t index;
        bool item;
        uint32_t capacity;
        uint32_t occupied;
    };
    // Worked: index 20 needs 21 slots, so 8 doubles to 16 and then to 32; the get at 40 then takes
    // 32 to 64.
    const std::vector<Step> steps = {
        {true, 0, false, 8, 0},    // null into an empty slot: nothing counted
        {true, 20, true, 32, 1},   // doubles until the index fits
        {false, 40, false, 64, 1}, // a get past the end grows too
        {true, 20, true, 64, 1},   // replacing keeps the count
        {true, 3, true, 64, 2},
        {true, 20, false, 64, 1},  // clearing a slot
    };
    CX_PTR_LIST* list = cx_list_create();
    ASSERT_NE(list, nullptr);
    int item = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.put) {
            EXPECT_EQ(cx_list_put(list, s.item ? &item : nullptr, s.index), 0) << i;
            EXPECT_EQ(cx_list_get(list, s.index), s.item ? &item : nullptr) << i;
        } else {
            EXPECT_EQ(cx_list_get(list, s.index), nullptr) << i;
        }
        EXPECT_EQ(list->capacity, s.capacity) << i;
        EXPECT_EQ(list->occupied, s.occupied) << i;
    }
    cx_list_destroy(list);
    cx_list_destroy(nullptr);
}

TEST(CorePointerList, PositionsPastTheCapAreRefusedNotAllocated)
{
    CX_PTR_LIST* list = cx_list_create();
    int item = 0;
    // The highest allowed index fits, so the capacity becomes CX_LIST_MAX_INDEX + 1.
    EXPECT_EQ(cx_list_put(list, &item, CX_LIST_MAX_INDEX), 0);
    for (uint32_t index : {CX_LIST_MAX_INDEX + 1, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(cx_list_put(list, &item, index), CX_RC_BIND_FAILURE) << index;
        // Unlike a get within the cap, these gets do not grow the list, as the capacity check
        // below shows.
        EXPECT_EQ(cx_list_get(list, index), nullptr) << index;
    }
    EXPECT_EQ(list->capacity, CX_LIST_MAX_INDEX + 1);
    EXPECT_EQ(list->occupied, 1u);
    cx_list_destroy(list);
}

} // namespace
