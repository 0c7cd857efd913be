// Allocation speed: a TLSF pool against the run-time heap on one mixed sequence (both warmed, alternating rounds), and name interning.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crTLSF.h"

using Clock = std::chrono::steady_clock;

namespace {
// Replays one recorded list of allocations and frees against a TLSF pool and against malloc, then
// times the interning of names. MakeSequence fixes the list in advance, so random numbers cost
// nothing while the clock runs and both allocators see the same requests. Run carries the list out
// over a shared slot table, which is empty again after each pass, so passes can be repeated and
// the two sides can take turns.
struct Op {
    uint32_t m_uSlot;
    uint32_t m_uSize;  // 0: free the slot
};

// Mixed sizes: mostly small, some medium, a few large, over a working set of live slots.
std::vector<Op> MakeSequence(size_t uOps, uint32_t uSlots)
{
    // The fixed seed gives the same sequence on each run of the program.
    std::mt19937 rng(42);
    std::vector<Op> ops;
    std::vector<bool> live(uSlots, false);
    ops.reserve(uOps);
    for (size_t i = 0; i < uOps; ++i) {
        uint32_t uSlot = rng() % uSlots;
        // A slot drawn while it is live is freed instead of being allocated again, so no pointer
        // is overwritten and allocations and frees pair up.
        if (live[uSlot]) {
            ops.push_back({uSlot, 0});
            live[uSlot] = false;
            continue;
        }
        uint32_t r = rng() % 100;
        // Of the 100 values of r, 70 give 8 to 127 bytes, 25 give 128 to 2127 and 5 give 4096 to
        // 64095. A size is never 0, which would read as a free.
        uint32_t uSize = r < 70 ? 8 + rng() % 120 : r < 95 ? 128 + rng() % 2000 : 4096 + rng() % 60000;
        ops.push_back({uSlot, uSize});
        live[uSlot] = true;
    }
    // Frees what is still live, so a pass ends with nothing allocated. This makes the list
    // somewhat longer than uOps, which is why the figures divide by ops.size().
    for (uint32_t s = 0; s < uSlots; ++s)
        if (live[s])
            ops.push_back({s, 0});
    return ops;
}

template <class AllocFn, class FreeFn>
void Run(const std::vector<Op>& ops, std::vector<void*>& slots, AllocFn fnAlloc, FreeFn fnFree)
{
    for (const Op& op : ops) {
        if (op.m_uSize) {
            slots[op.m_uSlot] = fnAlloc(op.m_uSize);
            // Writing one byte makes both sides touch the memory they were given.
            if (slots[op.m_uSlot])
                static_cast<char*>(slots[op.m_uSlot])[0] = 1;
        } else {
            fnFree(slots[op.m_uSlot]);
            slots[op.m_uSlot] = nullptr;
        }
    }
}
}  // namespace

int main()
{
    const uint32_t kSlots = 4096;
    const size_t kOps = 2000000;
    constexpr int kRounds = 7;
    std::vector<Op> ops = MakeSequence(kOps, kSlots);
    std::vector<void*> slots(kSlots, nullptr);

    const size_t kPoolBytes = size_t(512) << 20;
    void* pMem = malloc(kPoolBytes);
    // Both sides start warm: the pool's pages touched, and each side runs the sequence once
    // before any timing, so that neither pays for pages the other already had.
    memset(pMem, 0, kPoolBytes);
    TAV::tlsf_t tlsf = TAV::tlsf_create_with_pool(pMem, kPoolBytes);
    // Counts failures over all passes, the warm-up included, not per pass.
    size_t uFailed = 0;
    auto tlsfRuns = [&](int n) {
        for (int i = 0; i < n; ++i)
            Run(
                ops, slots,
                [&](uint32_t u) {
                    void* p = TAV::tlsf_malloc(tlsf, u);
                    uFailed += p == nullptr;
                    return p;
                },
                [&](void* p) { TAV::tlsf_free(tlsf, p); });
    };
    auto heapRuns = [&](int n) {
        for (int i = 0; i < n; ++i)
            Run(
                ops, slots, [](uint32_t u) { return malloc(u); }, [](void* p) { free(p); });
    };
    tlsfRuns(1);
    heapRuns(1);
    std::vector<double> tlsfTimes, heapTimes, ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fTlsf, fHeap] =
            TimeInTurn(r, [&] { return SecondsPerCall(tlsfRuns); }, [&] { return SecondsPerCall(heapRuns); });
        tlsfTimes.push_back(fTlsf);
        heapTimes.push_back(fHeap);
        // Each ratio pairs two times from the same round, so slow drift of the machine largely
        // cancels out.
        ratios.push_back(tlsfTimes.back() / heapTimes.back());
    }
    free(pMem);
    const double fTlsf = Median(tlsfTimes) * 1e3, fHeap = Median(heapTimes) * 1e3;
    printf("mixed alloc/free, %zu operations over %u slots (sizes 8..64K), medians of %d alternating rounds\n",
           ops.size(), kSlots, kRounds);
    // Milliseconds times 1e6 are nanoseconds: 100 ms over 2,000,000 operations would print 50 ns.
    printf("  TLSF pool      %8.2f ms  %6.1f ns/op  (failed %zu)\n", fTlsf, fTlsf * 1e6 / double(ops.size()), uFailed);
    printf("  malloc/free    %8.2f ms  %6.1f ns/op\n", fHeap, fHeap * 1e6 / double(ops.size()));
    PrintMedianRatio("  ratio TLSF / malloc", ratios);

    const int kNames = 100000;
    std::vector<std::string> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i)
        names.push_back("b" + std::to_string(i));  // short: the arena holds 1 MB
    // The strings were built beforehand, so only interning is timed. There is one pass of each
    // sort, since a name is new only once in a process.
    auto start = Clock::now();
    for (const std::string& s : names)
        TAV::InternString(s.c_str());
    double fFirst = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    for (const std::string& s : names)
        TAV::InternString(s.c_str());
    double fAgain = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    printf("StrID interning of %d names (%u arena bytes)\n", kNames, TAV::GetStringPoolBytes());
    printf("  new names      %8.2f ms  %6.1f ns/name\n", fFirst, fFirst * 1e6 / kNames);
    printf("  existing names %8.2f ms  %6.1f ns/name\n", fAgain, fAgain * 1e6 / kNames);
    printf("  ratio new / existing: %.2f\n", fFirst / fAgain);
    return 0;
}
