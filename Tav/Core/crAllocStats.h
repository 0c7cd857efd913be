// Allocation statistics by size class, the allocator wrapper that feeds them, and their texts.
#pragma once
#include <cstdint>

#include "Tav/Core/crAlloc.h"

namespace TAV {

// Counts of allocations per period and in total, in 24 size classes: class 0 under 8 bytes,
// class i (1..22) from 4*2^i up to 8*2^i bytes, class 23 everything larger.
struct AllocStats {
    static constexpr uint32_t kClasses = 24;

    static uint32_t GetClass(uint32_t uSize);
    // The class's upper bound 8*2^i (class 23 has none).
    static uint32_t GetClassBound(uint32_t uClass) { return 8u << uClass; }
    void Record(uint32_t uSize);
    void ClearPeriod();
    // Clears every counter, the totals included.
    void Reset() { *this = AllocStats(); }

    uint32_t m_uPeriodAllocs = 0;
    uint32_t m_uPeriodBytes = 0;
    uint32_t m_PeriodClasses[kClasses] = {};
    uint32_t m_uTotalAllocs = 0;
    uint64_t m_uTotalBytes = 0;
    uint32_t m_TotalClasses[kClasses] = {};
};

// Passes every call to the wrapped allocator and records each allocation's size. Not locked.
class CAllocStatsAllocator : public virtual IAllocator {
public:
    explicit CAllocStatsAllocator(IAllocator* pWrapped) : m_pWrapped(pWrapped) {}

    void* Alloc(uint32_t uSize) override;
    void Free(void* p) override { m_pWrapped->Free(p); }
    uint32_t GetSize(void* p) override { return m_pWrapped->GetSize(p); }
    void* Realloc(void* p, uint32_t uSize) override;

    AllocStats m_Stats;

private:
    IAllocator* m_pWrapped;
};

// The wrapper whose statistics the texts report; null (the default) reports zeros.
extern CAllocStatsAllocator* g_pAllocStatsAllocator;

// "Memory: %d (%d) alloc per sec" followed by allocations per second of each size class and
// the raw count of the largest class, over fSeconds (at most 0 counts as one second); clears
// the period's counters. Returns the characters written, at most uSize - 1.
uint32_t FormatAllocRates(float fSeconds, char* szBuffer, uint32_t uSize);
// The totals and the distribution over the size classes.
uint32_t FormatAllocTotals(char* szBuffer, uint32_t uSize);

// The same texts over a given set of statistics.
uint32_t FormatAllocRates(AllocStats& stats, float fSeconds, char* szBuffer, uint32_t uSize);
uint32_t FormatAllocTotals(const AllocStats& stats, char* szBuffer, uint32_t uSize);

}  // namespace TAV
