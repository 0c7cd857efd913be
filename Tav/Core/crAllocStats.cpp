// Allocation statistics by size class and their report texts.
#include "Tav/Core/crAllocStats.h"

#include <cstdarg>
#include <cstdio>

namespace TAV {

// Counts allocations by size class and turns the counts into report texts. The wrapper records the
// requested size before it forwards the call, and the statistics keep a period set beside a
// running total. The rates text reads the period and then clears it, so the next one starts
// afresh; the totals text changes nothing. The short forms read the global wrapper, or zeros when
// there is none.
CAllocStatsAllocator* g_pAllocStatsAllocator = nullptr;

namespace {

// Bounded append that keeps the count within the buffer after a cut.
struct TextOut {
    char* m_sz;
    uint32_t m_uSize;
    uint32_t m_uUsed = 0;

    void operator()(const char* szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_uUsed + 1 >= m_uSize)
            return;
        va_list args;
        va_start(args, szFormat);
        // vsnprintf returns the length the whole text needed, even when it was cut. With 16 bytes,
        // 10 used and n = 20 the count becomes 15, the place of the terminating zero.
        int n = vsnprintf(m_sz + m_uUsed, m_uSize - m_uUsed, szFormat, args);
        va_end(args);
        if (n > 0)
            m_uUsed = m_uUsed + uint32_t(n) < m_uSize ? m_uUsed + uint32_t(n) : m_uSize - 1;
    }
};

}  // namespace

uint32_t AllocStats::GetClass(uint32_t uSize)
{
    uint32_t uClass = 0;
    // A size equal to a bound moves up a class: 7 gives 0, 8 gives 1, and 100 passes 8, 16, 32 and
    // 64 to stop in class 4.
    while (uClass < kClasses - 1 && uSize >= GetClassBound(uClass))
        ++uClass;
    return uClass;
}

void AllocStats::Record(uint32_t uSize)
{
    uint32_t uClass = GetClass(uSize);
    ++m_uPeriodAllocs;
    m_uPeriodBytes += uSize;
    ++m_PeriodClasses[uClass];
    ++m_uTotalAllocs;
    m_uTotalBytes += uSize;
    ++m_TotalClasses[uClass];
}

void AllocStats::ClearPeriod()
{
    m_uPeriodAllocs = m_uPeriodBytes = 0;
    for (uint32_t& u : m_PeriodClasses)
        u = 0;
}

void* CAllocStatsAllocator::Alloc(uint32_t uSize)
{
    m_Stats.Record(uSize);
    return m_pWrapped->Alloc(uSize);
}

void* CAllocStatsAllocator::Realloc(void* p, uint32_t uSize)
{
    // The whole new size counts, not the growth, and a call that then fails stays counted.
    m_Stats.Record(uSize);
    return m_pWrapped->Realloc(p, uSize);
}

uint32_t FormatAllocRates(AllocStats& stats, float fSeconds, char* szBuffer, uint32_t uSize)
{
    // Leaving here keeps the period's counters; they are cleared only after a text was formed.
    if (!szBuffer || !uSize)
        return 0;
    szBuffer[0] = 0;
    double fPer = fSeconds > 0 ? double(fSeconds) : 1.0;
    TextOut out{szBuffer, uSize};
    out("Memory: %d (%d) alloc per sec\n   ", int(stats.m_uPeriodAllocs / fPer),
        int(stats.m_uPeriodBytes / fPer));
    for (uint32_t i = 0; i < AllocStats::kClasses - 1; ++i) {
        uint32_t uBound = AllocStats::GetClassBound(i);
        const char* szUnit = "";
        // Strictly above, so 1024 prints in full, 2048 as 2K and 1048576 as 1024K.
        if (uBound > 1048576) {
            uBound /= 1048576;
            szUnit = "M";
        } else if (uBound > 1024) {
            uBound /= 1024;
            szUnit = "K";
        }
        out("%d%s:%d ", int(uBound), szUnit, int(stats.m_PeriodClasses[i] / fPer));
        if (i == 11)
            out("\n    ");
    }
    out("<larger:%d>\n", int(stats.m_PeriodClasses[AllocStats::kClasses - 1]));
    stats.ClearPeriod();
    return out.m_uUsed;
}

uint32_t FormatAllocTotals(const AllocStats& stats, char* szBuffer, uint32_t uSize)
{
    if (!szBuffer || !uSize)
        return 0;
    szBuffer[0] = 0;
    TextOut out{szBuffer, uSize};
    out("Total number of allocations: %d\n", int(stats.m_uTotalAllocs));
    out("Total size of memory allocated: %dKB\n", int(stats.m_uTotalBytes / 1024));
    out("Distribution:\n");
    for (uint32_t i = 0; i < AllocStats::kClasses - 1; ++i)
        out("size under %d bytes : %d allocations\n", int(AllocStats::GetClassBound(i)), int(stats.m_TotalClasses[i]));
    out("larger sizes : %d allocations\n", int(stats.m_TotalClasses[AllocStats::kClasses - 1]));
    return out.m_uUsed;
}

uint32_t FormatAllocRates(float fSeconds, char* szBuffer, uint32_t uSize)
{
    AllocStats empty;
    // Both arms are lvalues of one type, so the reference binds to the wrapper's own statistics
    // and the clearing reaches them.
    return FormatAllocRates(g_pAllocStatsAllocator ? g_pAllocStatsAllocator->m_Stats : empty, fSeconds, szBuffer,
                            uSize);
}

uint32_t FormatAllocTotals(char* szBuffer, uint32_t uSize)
{
    AllocStats empty;
    return FormatAllocTotals(g_pAllocStatsAllocator ? g_pAllocStatsAllocator->m_Stats : empty, szBuffer, uSize);
}

}  // namespace TAV
