// Out of memory while a listing grows the tree: the program's allocator is
// replaced for this test executable so that a test can make the entry's own
// allocation or the growth of the child list fail.
#include "sync/engine/FindDataSize.h"
#include "sync/engine/SyncEntry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <new>

namespace {

enum class Failing { Nothing, EntryAllocation, ListGrowth };
std::atomic<Failing> g_failing{Failing::Nothing};

// The process heap, not malloc: the compiler then sees no mismatch between
// these operators and the C allocator.
void* Allocate(std::size_t size)
{
    return ::HeapAlloc(::GetProcessHeap(), 0, size ? size : 1);
}

void Free(void* block)
{
    if (block)
        ::HeapFree(::GetProcessHeap(), 0, block);
}

} // namespace

void* operator new(std::size_t size)
{
    void* block = g_failing == Failing::ListGrowth ? nullptr : Allocate(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return g_failing == Failing::EntryAllocation ? nullptr : Allocate(size);
}

void operator delete(void* block) noexcept
{
    Free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    Free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Free(block);
}

TEST(SyncEntry, AllocationFailureAddsNothingAndCountsNothing)
{
    for (Failing failing : {Failing::EntryAllocation, Failing::ListGrowth}) {
        SyncEntry root;
        SyncSpaceStats stats;
        stats.Clear(4096);
        WIN32_FIND_DATAW record{};
        record.nFileSizeLow = 10000;
        MakeFindDataSize64(&record.nFileSizeHigh);
        std::wcscpy(record.cFileName, L"big.bin");

        g_failing = failing;
        SyncEntry* child = root.AddChild(0, record, stats);
        g_failing = Failing::Nothing;

        EXPECT_EQ(child, nullptr);
        EXPECT_TRUE(root.GetChildren().empty());
        for (int i = 0; i < SyncSpaceStats::kCounters; ++i)
            EXPECT_EQ(stats[i], 0) << "S" << i;
        // The same record goes in once memory is there again.
        ASSERT_NE(root.AddChild(0, record, stats), nullptr);
        EXPECT_EQ(stats[0], 10000);
    }
}
