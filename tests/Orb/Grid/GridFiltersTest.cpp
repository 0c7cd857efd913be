// Tests of the neighbourhood filters: the four-lane 3 × 3 filter against a cell-by-cell reference bit for bit, the running-sum box blurs against direct window sums, and bit-grid erosion and dilation against the cell rule.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "Orb/Grid/GridFilters.h"
#include "support/FloatBits.h"

using ORB::BaseGrid;

namespace {

// A Float32 grid of side n with cells from a small linear congruential sequence: integers in
// -20..20 when bIntegers, else fractions with 24 significant bits.
std::unique_ptr<BaseGrid> Noise(int32_t n, uint32_t uSeed, bool bIntegers)
{
    std::unique_ptr<BaseGrid> g(ORB::CreateGrid(TAV::Float32, n));
    for (uint32_t i = 0; i < uint32_t(n * n); ++i) {
        uSeed = uSeed * 1664525u + 1013904223u;
        float f = bIntegers ? float(int32_t(uSeed >> 24) % 21) : float(uSeed >> 8) / 16777216.0f - 0.5f;
        g->SetFloat(i, f);
    }
    return g;
}

using TEST::Bits;

}  // namespace

TEST(GridFilters, FilterMatchesCellByCellSum)
{
    const float c[9] = {0.1f, -0.25f, 0.3f, 1.5f, 0.7f, -2.0f, 0.125f, 0.33f, -0.9f};
    for (int32_t n : {1, 2, 3, 5, 6, 9, 12}) {
        for (bool bMask : {false, true}) {
            SCOPED_TRACE(n * 10 + bMask);
            std::unique_ptr<BaseGrid> src = Noise(n, uint32_t(n), false), mask = Noise(n, 99, false);
            std::unique_ptr<BaseGrid> out(ORB::CreateGrid(TAV::Float32, n));
            ORB::GridFilter(*out, *src, c, bMask ? mask.get() : nullptr);
            auto s = [&](int32_t x, int32_t y) { return src->GetFloat(uint32_t(x + y * n)); };
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = 0; x < n; ++x) {
                    float v = s(x, y);
                    if (x > 0 && y > 0 && x < n - 1 && y < n - 1) {
                        float F = c[0] * s(x - 1, y - 1) + c[1] * s(x, y - 1) + c[2] * s(x + 1, y - 1) + c[3] * s(x - 1, y) +
                                  c[4] * s(x, y) + c[5] * s(x + 1, y) + c[6] * s(x - 1, y + 1) + c[7] * s(x, y + 1) +
                                  c[8] * s(x + 1, y + 1);
                        v = bMask ? (F - v) * mask->GetFloat(uint32_t(x + y * n)) + v : F;
                    }
                    EXPECT_EQ(Bits(out->GetFloat(uint32_t(x + y * n))), Bits(v)) << x << "," << y;
                }
        }
    }
}

TEST(GridFilters, BoxBlursMatchDirectWindowSums)
{
    // Integer cells keep every running sum exact, so the direct sums must agree bit for bit.
    for (int32_t n : {1, 4, 7}) {
        for (int32_t r = 0; r < n; ++r) {
            SCOPED_TRACE(n * 100 + r);
            std::unique_ptr<BaseGrid> src = Noise(n, uint32_t(n + r), true), mask = Noise(n, 7, true);
            std::unique_ptr<BaseGrid> plain(ORB::CreateGrid(TAV::Float32, n)), masked(ORB::CreateGrid(TAV::Float32, n));
            ORB::GridBoxBlur(*plain, *src, r);
            ORB::GridBoxBlurMasked(*masked, *src, *mask, r);
            auto at = [n](const BaseGrid& g, int32_t x, int32_t y) {
                return g.GetFloat(uint32_t((x % n + n) % n + (y % n + n) % n * n));
            };
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = 0; x < n; ++x) {
                    float fSum = 0.0f, fWeighted = 0.0f, fWeight = 0.0f;
                    for (int32_t dy = -r; dy <= r; ++dy)
                        for (int32_t dx = -r; dx <= r; ++dx) {
                            float v = at(*src, x + dx, y + dy);
                            bool bIn = at(*mask, x + dx, y + dy) > 1.1920928955078125e-7f;
                            fSum += v;
                            fWeighted += bIn ? v : 0.0f;
                            fWeight += bIn ? 1.0f : 0.0f;
                        }
                    uint32_t i = uint32_t(x + y * n);
                    EXPECT_EQ(Bits(plain->GetFloat(i)), Bits(fSum * (1.0f / float((2 * r + 1) * (2 * r + 1)))));
                    bool bSelf = mask->GetFloat(i) > 1.1920928955078125e-7f;
                    EXPECT_EQ(Bits(masked->GetFloat(i)), Bits(bSelf ? fWeighted / fWeight : src->GetFloat(i)));
                }
        }
    }
}

// Bit grids are eroded and dilated a row of words at a time: against the cell rule (interior
// cells from the 3 × 3 block, border cells copied) on random grids whose rows start anywhere in
// a word, including sides on and beside 64.
TEST(GridFilters, ErodeDilateBitsMatchCellRule)
{
    uint32_t uSeed = 17;
    for (int32_t n : {1, 2, 3, 4, 7, 63, 64, 65, 66, 100, 130}) {
        std::unique_ptr<BaseGrid> src(ORB::CreateGrid(TAV::UInt1, n));
        for (uint32_t i = 0; i < uint32_t(n * n); ++i) {
            uSeed = uSeed * 1664525u + 1013904223u;
            // Mostly set, so that erosion keeps some cells.
            src->SetInt(i, (uSeed >> 28) != 0);
        }
        for (bool bErode : {true, false}) {
            SCOPED_TRACE(testing::Message() << "side " << n << (bErode ? " erode" : " dilate"));
            std::unique_ptr<BaseGrid> out(ORB::CreateGrid(TAV::UInt1, n));
            // Bits past the last cell must stay as they are.
            const uint32_t uLastByte = out->m_uBufferSize - 1;
            static_cast<uint8_t*>(out->m_pData)[uLastByte] = 0xFF;
            if (bErode)
                ORB::GridErode(*out, *src);
            else
                ORB::GridDilate(*out, *src);
            int32_t nWrong = 0;
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = 0; x < n; ++x) {
                    int32_t nExpected = src->GetInt(uint32_t(x + y * n));
                    if (x > 0 && y > 0 && x < n - 1 && y < n - 1) {
                        int32_t nSet = 0;
                        for (int32_t dy = -1; dy <= 1; ++dy)
                            for (int32_t dx = -1; dx <= 1; ++dx)
                                nSet += src->GetInt(uint32_t(x + dx + (y + dy) * n));
                        nExpected = bErode ? nSet == 9 : nSet > 0;
                    }
                    nWrong += out->GetInt(uint32_t(x + y * n)) != nExpected;
                }
            EXPECT_EQ(nWrong, 0);
            const uint32_t uCellsInLast = uint32_t(n * n) - 8 * uLastByte;
            if (uCellsInLast < 8)
                EXPECT_EQ(static_cast<uint8_t*>(out->m_pData)[uLastByte] >> uCellsInLast, 0xFF >> uCellsInLast);
        }
    }
}
