// Tests of the bucket orderings that are total (key, depth, address) against a plain comparison sort over fuzzed entries.
#include "Gx/Render/gxRenderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <vector>

#include "Gx/Render/gxRenderOp.h"

namespace {

class SortOp : public GX::IRenderOp {
public:
    void GetDrawDesc(GX::DrawDesc&) override {}
};

// The order written out: key, depth (descending for back to front), op address; equal entries
// keep their order.
void ReferenceSort(std::vector<GX::RenderQueueEntry>& v, bool bBackToFront)
{
    std::stable_sort(v.begin(), v.end(), [&](const GX::RenderQueueEntry& a, const GX::RenderQueueEntry& b) {
        if (a.m_uKey != b.m_uKey)
            return a.m_uKey < b.m_uKey;
        if (a.m_nDepth != b.m_nDepth)
            return bBackToFront ? a.m_nDepth > b.m_nDepth : a.m_nDepth < b.m_nDepth;
        return std::less<const GX::IRenderOp*>()(a.m_pOp, b.m_pOp);
    });
}

TEST(gxRenderQueueSort, TotalOrdersMatchAPlainComparisonSort)
{
    std::vector<SortOp> ops(64);
    std::mt19937 rng(109);
    // Keys and depths drawn from few values (many ties), from whole ranges, and at the extremes
    // of the signed depth.
    const struct {
        const char* szName;
        std::function<uint64_t()> key;
        std::function<int32_t()> depth;
    } inputs[] = {
        {"few keys, few depths", [&] { return uint64_t(rng() % 3) << 32; }, [&] { return int32_t(rng() % 4); }},
        {"wide keys and depths", [&] { return uint64_t(rng()) << 32 | rng(); }, [&] { return int32_t(rng() & 0x7FFFFFFF); }},
        {"low key bits only", [&] { return uint64_t(rng() % 1000); }, [&] { return int32_t(rng() % 500000); }},
        // The sort skips the digits in which no two entries differ: here all but the top ones.
        {"top key and depth bytes only", [&] { return uint64_t(rng() % 5) << 56; },
         [&] { return int32_t(uint32_t(rng() % 5) << 24); }},
        {"one middle byte each", [&] { return uint64_t(rng() % 7) << 40 | 0x1234; },
         [&] { return int32_t(uint32_t(rng() % 7) << 16 | 0x99); }},
        {"signed depth extremes", [&] { return uint64_t(rng() % 2); },
         [&] {
             const int32_t a[] = {INT_MIN, -1, 0, 1, INT_MAX};
             return a[rng() % 5];
         }},
    };
    for (const auto& input : inputs) {
        for (const int32_t nKind : {3, 6, 7}) {
            for (const size_t uCount : {size_t(0), size_t(1), size_t(2), size_t(33), size_t(2000)}) {
                SCOPED_TRACE(testing::Message() << input.szName << ", kind " << nKind << ", " << uCount << " entries");
                std::vector<GX::RenderQueueEntry> v(uCount);
                for (size_t i = 0; i < uCount; ++i) {
                    v[i].m_uKey = input.key();
                    v[i].m_nDepth = input.depth();
                    v[i].m_pOp = &ops[rng() % ops.size()];  // repeated ops: equal entries
                    v[i].m_uFlags = uint32_t(i);             // tells equal entries apart
                }
                std::vector<GX::RenderQueueEntry> expected = v;
                ReferenceSort(expected, nKind == 6);
                GX::SortQueueEntries(v, nKind);
                ASSERT_EQ(v.size(), expected.size());
                for (size_t i = 0; i < uCount; ++i) {
                    ASSERT_EQ(v[i].m_uFlags, expected[i].m_uFlags) << "at " << i;
                }
            }
        }
    }
}

}  // namespace
