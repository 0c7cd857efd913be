// Checks of integer grid kernel families against a per-cell reference over the edge values and over random grids of odd sizes: in-place, two- and three-operand members, every packing or packing pair.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "Orb/Grid/GridKernels.h"
#include "support/GridCellBuffers.h"

namespace TEST {

using RefBinary = std::function<int32_t(int32_t a, int32_t b)>;
using RefUnary = std::function<int32_t(int32_t a)>;

// The cross product of the edge values, uDrop cells short (a few cells short of a whole byte of
// bits by default).
inline void EdgePairs(std::vector<int32_t>& a, std::vector<int32_t>& b, size_t uDrop = 3)
{
    for (int32_t x : EdgeValues())
        for (int32_t y : EdgeValues()) {
            a.push_back(x);
            b.push_back(y);
        }
    a.resize(a.size() - uDrop);
    b.resize(b.size() - uDrop);
}

// In-place and (when given) three-operand members of a pair family, every (D, S): the results,
// counts of zero or less touching nothing, and a source that is the destination itself.
template <class Rec>
void CheckPairKernels(const std::array<ORB::GridPairFn<Rec>, 9>& inPlace,
                      const std::array<ORB::GridTripleFn<Rec>, 9>* pThree, const Rec& rec, const RefBinary& ref,
                      size_t uDrop = 3)
{
    std::vector<int32_t> a, b;
    EdgePairs(a, b, uDrop);
    const int32_t n = int32_t(a.size());
    for (TAV::EPacking d : kIntPackings)
        for (TAV::EPacking s : kIntPackings) {
            SCOPED_TRACE(testing::Message() << "D " << d << " S " << s);
            const int nPair = ORB::GridPairIndex(d, s);
            std::vector<uint8_t> bufA = RefCells(d, a), bufB = RefCells(s, b);
            std::vector<uint8_t> expected = bufA, out = RefBuffer(d, uint32_t(n), 0x5A), expected3 = out;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t v = ref(RefRead(d, bufA, i), RefRead(s, bufB, i));
                RefStore(d, expected, i, v);
                RefStore(d, expected3, i, v);
            }
            std::vector<uint8_t> dst = bufA;
            inPlace[nPair](dst.data(), bufB.data(), n, rec);
            EXPECT_EQ(dst, expected);
            if (pThree) {
                (*pThree)[nPair](out.data(), bufA.data(), bufB.data(), n, rec);
                EXPECT_EQ(out, expected3);
            }
            dst = bufA;
            inPlace[nPair](dst.data(), bufB.data(), 0, rec);
            if (pThree)
                (*pThree)[nPair](dst.data(), bufA.data(), bufB.data(), -5, rec);
            EXPECT_EQ(dst, bufA);
            if (d == s) {
                std::vector<uint8_t> self = bufA, expectedSelf = bufA;
                for (int32_t i = 0; i < n; ++i)
                    RefStore(d, expectedSelf, i, ref(RefRead(d, bufA, i), RefRead(d, bufA, i)));
                inPlace[nPair](self.data(), self.data(), n, rec);
                EXPECT_EQ(self, expectedSelf);
            }
        }
}

// In-place and (when given) two-operand members of a one-operand family, every packing: the
// results, and a count of zero touching nothing.
template <class Rec>
void CheckUnaryKernels(const std::array<ORB::GridUnaryFn<Rec>, 3>& inPlace,
                       const std::array<ORB::GridPairFn<Rec>, 3>* pTwo, const Rec& rec, const RefUnary& ref)
{
    const std::vector<int32_t>& a = EdgeValues();
    const int32_t n = int32_t(a.size()) - 3;
    for (TAV::EPacking d : kIntPackings) {
        SCOPED_TRACE(testing::Message() << "D " << d);
        const int nIndex = ORB::GridPackingIndex(d);
        std::vector<uint8_t> bufA = RefCells(d, a), expected = bufA, out = RefBuffer(d, uint32_t(n), 0x5A);
        std::vector<uint8_t> expected2 = out;
        for (int32_t i = 0; i < n; ++i) {
            RefStore(d, expected, i, ref(RefRead(d, bufA, i)));
            RefStore(d, expected2, i, ref(RefRead(d, bufA, i)));
        }
        std::vector<uint8_t> dst = bufA;
        inPlace[nIndex](dst.data(), n, rec);
        EXPECT_EQ(dst, expected);
        if (pTwo) {
            (*pTwo)[nIndex](out.data(), bufA.data(), n, rec);
            EXPECT_EQ(out, expected2);
        }
        dst = bufA;
        inPlace[nIndex](dst.data(), 0, rec);
        EXPECT_EQ(dst, bufA);
    }
}

// Grid sides whose cell counts fall on and beside the word, block and byte boundaries of the
// kernels' fast paths (1 × 1 up to 33 × 33 cells).
inline const int32_t kRandomSides[] = {1, 2, 3, 5, 7, 8, 9, 11, 15, 16, 17, 31, 33};

// n cells of packing p from random bytes, with the padding random as well.
inline std::vector<uint8_t> RandomCells(TAV::EPacking p, uint32_t n, std::mt19937& rng)
{
    std::vector<uint8_t> buf = RefBuffer(p, n);
    for (uint8_t& b : buf)
        b = uint8_t(rng());
    return buf;
}

// The members of a pair family over random grids of the sides above, every (D, S): in place,
// three-operand (when given) and with the destination as its own source. Bytes and bits past
// the last cell must keep their values.
template <class Rec>
void CheckPairKernelsRandom(const std::array<ORB::GridPairFn<Rec>, 9>& inPlace,
                            const std::array<ORB::GridTripleFn<Rec>, 9>* pThree, const Rec& rec, const RefBinary& ref)
{
    std::mt19937 rng(7);
    for (int32_t nSide : kRandomSides) {
        const uint32_t n = uint32_t(nSide * nSide);
        for (TAV::EPacking d : kIntPackings)
            for (TAV::EPacking s : kIntPackings) {
                SCOPED_TRACE(testing::Message() << "side " << nSide << " D " << d << " S " << s);
                const int nPair = ORB::GridPairIndex(d, s);
                const std::vector<uint8_t> a = RandomCells(d, n, rng), b = RandomCells(s, n, rng);
                const std::vector<uint8_t> out0 = RandomCells(d, n, rng);
                std::vector<uint8_t> expected = a, expected3 = out0;
                for (uint32_t i = 0; i < n; ++i) {
                    const int32_t v = ref(RefRead(d, a, i), RefRead(s, b, i));
                    RefStore(d, expected, i, v);
                    RefStore(d, expected3, i, v);
                }
                std::vector<uint8_t> dst = a;
                inPlace[nPair](dst.data(), b.data(), int32_t(n), rec);
                EXPECT_EQ(dst, expected);
                if (pThree) {
                    std::vector<uint8_t> out = out0;
                    (*pThree)[nPair](out.data(), a.data(), b.data(), int32_t(n), rec);
                    EXPECT_EQ(out, expected3);
                }
                if (d == s) {
                    std::vector<uint8_t> self = a, expectedSelf = a;
                    for (uint32_t i = 0; i < n; ++i)
                        RefStore(d, expectedSelf, i, ref(RefRead(d, a, i), RefRead(d, a, i)));
                    inPlace[nPair](self.data(), self.data(), int32_t(n), rec);
                    EXPECT_EQ(self, expectedSelf);
                }
            }
    }
}

// The members of a one-operand family over random grids, every packing: in place and
// two-operand (when given).
template <class Rec>
void CheckUnaryKernelsRandom(const std::array<ORB::GridUnaryFn<Rec>, 3>& inPlace,
                             const std::array<ORB::GridPairFn<Rec>, 3>* pTwo, const Rec& rec, const RefUnary& ref)
{
    std::mt19937 rng(11);
    for (int32_t nSide : kRandomSides) {
        const uint32_t n = uint32_t(nSide * nSide);
        for (TAV::EPacking d : kIntPackings) {
            SCOPED_TRACE(testing::Message() << "side " << nSide << " D " << d);
            const int nIndex = ORB::GridPackingIndex(d);
            const std::vector<uint8_t> a = RandomCells(d, n, rng), out0 = RandomCells(d, n, rng);
            std::vector<uint8_t> expected = a, expected2 = out0;
            for (uint32_t i = 0; i < n; ++i) {
                RefStore(d, expected, i, ref(RefRead(d, a, i)));
                RefStore(d, expected2, i, ref(RefRead(d, a, i)));
            }
            std::vector<uint8_t> dst = a;
            inPlace[nIndex](dst.data(), int32_t(n), rec);
            EXPECT_EQ(dst, expected);
            if (pTwo) {
                std::vector<uint8_t> out = out0;
                (*pTwo)[nIndex](out.data(), a.data(), int32_t(n), rec);
                EXPECT_EQ(out, expected2);
            }
        }
    }
}

}  // namespace TEST
