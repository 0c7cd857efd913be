// Tests of thermal and hydraulic erosion: single-cell behaviour, bit-exact agreement with a one-cell-at-a-time reference, and the bindings' preconditions.
#include "Orb/Terrain/TerrainErosion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Tav/Core/crAlloc.h"
#include "support/ErosionReference.h"
#include "support/GridLuaFixture.h"

namespace {

using ORB::BaseGrid;
using GridOwner = std::unique_ptr<BaseGrid>;
using ErosionCells = std::vector<float>;

// Copies the cells row by row into a new Float32 grid owned by the caller. The vector must hold
// exactly n * n values: the copy length comes from the vector, not from the grid.
GridOwner MakeGrid(int n, const ErosionCells& cells)
{
    GridOwner g(ORB::CreateGrid(TAV::Float32, n));
    std::memcpy(g->m_pData, cells.data(), cells.size() * sizeof(float));
    return g;
}

// Returns a copy, so a snapshot stays valid while the grid is eroded further. The cast requires a
// Float32 grid.
ErosionCells Read(const BaseGrid& g)
{
    const float* p = static_cast<const float*>(g.m_pData);
    return ErosionCells(p, p + g.m_uSize * g.m_uSize);
}

// The seed fixes the sequence within one standard library. The distribution's results may differ
// between libraries, which does no harm because the tests compare two computations on the same
// cells and hold no stored values.
ErosionCells Random(int n, uint32_t uSeed, float fLow, float fHigh)
{
    std::mt19937 gen(uSeed);
    std::uniform_real_distribution<float> dist(fLow, fHigh);
    ErosionCells cells(size_t(n) * n);
    for (float& f : cells)
        f = dist(gen);
    return cells;
}

// Comparing bytes is stricter than comparing floats: 0.0f and -0.0f count as different, so the
// order of operations in the erosion has to match the reference too. A failed ASSERT leaves this
// helper at the first differing cell, but the calling test goes on.
void ExpectSameBits(const ErosionCells& got, const ErosionCells& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0) << "cell " << i << ": " << got[i] << " vs " << want[i];
}

}  // namespace

TEST(TerrainErosion, ThermalSingleCell)
{
    // A raised cell in the middle of a flat 4 × 4 grid at (1, 1), index 5.
    struct Case {
        const char* szName;
        float fRaise;
        int32_t nAmount;
        bool bMoves;
        bool bNeighboursGain;
    };
    // With the default threshold a drop has to exceed 0.005 before material moves, so 0.004 stays
    // put and 0.006 slides.
    const Case cases[] = {
        {"below the talus", 0.004f, 80, false, false},
        {"above the talus", 0.006f, 80, true, true},
        // nAmount 100 makes k 0: the cell loses its largest drop and nothing arrives.
        {"k = 0", 0.01f, 100, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ErosionCells cells(16, 0.0f);
        cells[5] = c.fRaise;
        GridOwner g = MakeGrid(4, cells);
        ORB::ThermalErosionParams p;
        p.m_nAmount = c.nAmount;
        ASSERT_TRUE(ORB::ThermalErode(*g, p));
        ErosionCells out = Read(*g);
        EXPECT_EQ(out[5] != c.fRaise, c.bMoves);
        float fGained = 0.0f;
        // The other cells start at 0, so a positive sum means that material has arrived somewhere.
        for (int i = 0; i < 16; ++i)
            fGained += i == 5 ? 0.0f : out[i];
        EXPECT_EQ(fGained > 0.0f, c.bNeighboursGain);
        if (c.nAmount == 100) {
            // The loss is the drop less the 0.005 the slope may keep: a cell at 0.01 loses 0.005
            // and ends at 0.005.
            EXPECT_FLOAT_EQ(out[5], c.fRaise - (c.fRaise - 0.005f));
        }
    }
}

// Checks that level ground stays exactly as it was over several iterations, then that a cell on
// the edge sees its missing neighbour as the one on the opposite side.
TEST(TerrainErosion, ThermalFlatAndMirroredBorder)
{
    GridOwner flat = MakeGrid(6, ErosionCells(36, 0.25f));
    ORB::ThermalErosionParams p;
    p.m_nIterations = 3;
    ASSERT_TRUE(ORB::ThermalErode(*flat, p));
    EXPECT_EQ(Read(*flat), ErosionCells(36, 0.25f));

    // Cell (0, 1) of a 4 × 4 grid: left and right both name (1, 1), up names (0, 0), and all
    // three straight drops are equal.
    ErosionCells cells(16, 0.0f);
    // Index 4 is column 0 of row 1. Its drop of 0.05 is well above the threshold, so all its lower
    // neighbours can receive material.
    cells[4] = 0.05f;
    GridOwner g = MakeGrid(4, cells);
    ASSERT_TRUE(ORB::ThermalErode(*g, ORB::ThermalErosionParams{}));
    ErosionCells out = Read(*g);
    // Guards the two equalities below, which would also hold if nothing had moved and all three
    // cells were still 0.
    EXPECT_GT(out[0], 0.0f);
    // Cell (1, 1) is met both as the left and as the right neighbour and so receives the share
    // twice. Doubling a float is exact, so no tolerance is needed.
    EXPECT_EQ(out[5], 2.0f * out[0]);
    EXPECT_EQ(out[8], out[0]);
}

TEST(TerrainErosion, ThermalMatchesReference)
{
    struct Case {
        int n;
        ORB::ThermalErosionParams p;
    };
    // Size 2 is the smallest grid the bindings accept and has no inner cell, so every neighbour
    // lookup there touches the border rule. The other rows mix odd and even sizes, both values of
    // the flag, and coefficients at the ends of their range, 1 and 1000.
    const Case cases[] = {
        {2, {}},
        {5, {3, 80, 100, 50, false, 100, 1000}},
        {8, {4, 60, 40, 20, true, 700, 300}},
        {7, {2, 1, 100, 1, false, 1000, 1}},
        {9, {3, 100, 0, 5, true, 1, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ErosionCells cells = Random(c.n, uint32_t(c.n), 0.0f, 0.05f);
        GridOwner g = MakeGrid(c.n, cells);
        ASSERT_TRUE(ORB::ThermalErode(*g, c.p));
        // The reference erodes the vector in place, so the grid must have been filled from it
        // beforehand; from here on it holds the expected result.
        TEST::ErosionReference{c.n}.Thermal(cells, c.p);
        ExpectSameBits(Read(*g), cells);
    }
}

// On level ground without a mask there is no slope for water to run down, so the heights must come
// back exactly equal after six iterations, not merely close.
TEST(TerrainErosion, HydraulicFlatKeepsHeights)
{
    GridOwner g = MakeGrid(5, ErosionCells(25, 1.5f));
    ORB::HydraulicErosionParams p;
    p.m_nIterations = 6;
    ASSERT_TRUE(ORB::HydraulicErode(*g, nullptr, p));
    EXPECT_EQ(Read(*g), ErosionCells(25, 1.5f));
}

TEST(TerrainErosion, HydraulicMatchesReference)
{
    struct Case {
        int n;
        bool bMask;
        ORB::HydraulicErosionParams p;
    };
    // The values follow the argument order of the Lua binding. The last two rows set the final
    // pair of amounts to 0 and 1000, then to 1000 and 0, so that each amount is switched off once
    // while the other is at its maximum.
    const Case cases[] = {
        {2, false, {}},
        {6, false, {5, 1, 1, 30, 5, 100, 10, 100, 1000}},
        // Rain every other iteration, a mask with dry (≤ 0) cells, full evaporation.
        {7, true, {6, 20, 2, 50, 100, 40, 0, 500, 800}},
        {8, true, {8, 5, 3, 10, 0, 300, 90, 0, 1000}},
        {9, false, {10, 50, 1, 100, 20, 1, 100, 1000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ErosionCells cells = Random(c.n, uint32_t(100 + c.n), 0.0f, 0.2f);
        // Values from -0.5 to 1 leave about a third of the cells dry. The seeds are offset by 100
        // and 200 so that mask and heights come from different sequences.
        ErosionCells mask = Random(c.n, uint32_t(200 + c.n), -0.5f, 1.0f);
        GridOwner g = MakeGrid(c.n, cells), m = MakeGrid(c.n, mask);
        // The mask grid is built in all cases, but erosion and reference both get null where the
        // case has none, so they take the same path.
        ASSERT_TRUE(ORB::HydraulicErode(*g, c.bMask ? m.get() : nullptr, c.p));
        TEST::ErosionReference{c.n}.Hydraulic(cells, c.bMask ? &mask : nullptr, c.p);
        ExpectSameBits(Read(*g), cells);
    }
}

namespace {

// Hands out blocks from the allocator it replaces until its budget of allocations is spent.
struct BudgetAllocator : TAV::IAllocator {
    // Borrowed, not owned: it has to outlive this object, and blocks obtained through the budget
    // really belong to it.
    TAV::IAllocator* m_pInner;
    int m_nBudget;
    BudgetAllocator(TAV::IAllocator* pInner, int nBudget) : m_pInner(pInner), m_nBudget(nBudget) {}
    // The count is tested before it drops: with a budget of 1 the first call succeeds, and the
    // second sees 0 and gets null. Refused calls lower it further below 0, so it stays spent until
    // the test sets it again.
    void* Alloc(uint32_t uSize) override { return m_nBudget-- > 0 ? m_pInner->Alloc(uSize) : nullptr; }
    // Releasing costs no budget and goes to the allocator that made the block, so memory may be
    // freed after the swap has been undone.
    void Free(void* p) override { m_pInner->Free(p); }
    uint32_t GetSize(void* p) override { return m_pInner->GetSize(p); }
    // A refused call returns null without touching the old block, which stays valid and still has
    // to be freed by its holder.
    void* Realloc(void* p, uint32_t uSize) override { return m_nBudget-- > 0 ? m_pInner->Realloc(p, uSize) : nullptr; }
};

}  // namespace

TEST(TerrainErosion, WorkingGridsOutOfMemory)
{
    // Each working grid takes two allocations (record and cells); every budget short of all of
    // them must fail cleanly with the heights unchanged.
    TAV::MemFree(TAV::MemAlloc(1));  // installs the standard allocator when none is current
    ErosionCells cells = Random(6, 3, 0.0f, 0.05f);
    for (int nBudget : {0, 1, 3, 9}) {
        SCOPED_TRACE(nBudget);
        // Created before the swap, so its own allocations do not count against the budget.
        GridOwner g = MakeGrid(6, cells);
        TAV::IAllocator* pSaved = TAV::g_pAllocator;
        BudgetAllocator budget(pSaved, nBudget);
        TAV::g_pAllocator = &budget;
        ORB::ThermalErosionParams thermal;
        thermal.m_bSeparate = true;
        bool bThermal = ORB::ThermalErode(*g, thermal);
        ErosionCells afterThermal = Read(*g);
        // The thermal run has used part of the budget, so it is refilled: of 3, for example, only
        // 1 would be left after its two allocations.
        budget.m_nBudget = nBudget;
        bool bHydraulic = ORB::HydraulicErode(*g, nullptr, ORB::HydraulicErosionParams{});
        // Put back before the checks and before the grid is destroyed at the end of the loop body,
        // as the budget object lives on the stack and ends with this iteration.
        TAV::g_pAllocator = pSaved;
        // Thermal erosion needs one working grid, so two allocations are enough: budgets 0 and 1
        // fail, 3 and 9 succeed.
        EXPECT_EQ(bThermal, nBudget >= 2);
        // Works both ways: a failed run must leave the heights alone, and a successful one must
        // have changed them.
        EXPECT_EQ(afterThermal == cells, !bThermal);
        // Even nine allocations are too few here, so hydraulic erosion needs at least five working
        // grids, and the larger budgets make it fail partway through creating them.
        EXPECT_FALSE(bHydraulic);
        // Compared with the heights after the thermal run and not with the original cells, which
        // that run has already changed for budgets 3 and 9.
        EXPECT_EQ(Read(*g), afterThermal);
    }
}

namespace {

class TerrainErosionLua : public GridLuaFixture {
protected:
    void SetUp() override
    {
        // The base class has to run first, because the registrations below need its Lua state L.
        GridLuaFixture::SetUp();
        lua_register(L, "ThermalErosion", ORB::lua_GridThermalErosion);
        lua_register(L, "HydraulicErosion", ORB::lua_GridHydraulicErosion);
    }
};

// One script with the values it should return, written out with spaces between them, and the
// report expected from the binding; an empty report stands for a call that is accepted.
struct LuaCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

}  // namespace

TEST_F(TerrainErosionLua, Preconditions)
{
    // Most rejected calls put one argument just outside its range, such as 101 where 100 is the
    // limit, and leave out the ones after it. The reports quote the condition as the binding
    // spells it, "nIerations" included, so renaming a variable there changes these strings. The
    // first case compares the eroded grid with a freshly built one to show that the erosion works
    // in place.
    const LuaCase cases[] = {
        {"local g = G(32, 4, {0, 0, 0, 0, 0, 1}) return ThermalErosion(g), C(g) ~= C(G(32, 4, {0, 0, 0, 0, 0, 1}))",
         "true true", ""},
        {"return ThermalErosion()", "false", "ORB::lua_GridThermalErosion: "},
        {"return ThermalErosion(grid(4), 0)", "false", "ORB::lua_GridThermalErosion: nIerations > 0"},
        {"return ThermalErosion(grid(4), 1, 80, 100, 0)", "false", "ORB::lua_GridThermalErosion: nThreshold > 0"},
        {"return ThermalErosion(grid(4), 1, 101)", "false", "ORB::lua_GridThermalErosion: nAmount > 0 && nAmount <= 100"},
        {"return ThermalErosion(grid(4), 1, 80, -1)", "false",
         "ORB::lua_GridThermalErosion: nPersist >= 0 && nPersist <= 100"},
        {"return ThermalErosion(grid(4, 16))", "false", "ORB::lua_GridThermalErosion: gHeight->m_packing == TAV::Float32"},
        {"return ThermalErosion(grid(1))", "false", "ORB::lua_GridThermalErosion: gHeight->m_uSize > 1"},
        {"return ThermalErosion(grid(4), 1, 80, 100, 50, false, 0)", "false",
         "ORB::lua_GridThermalErosion: nDirCoefD > 0 && nDirCoefD <= 1000"},
        {"return ThermalErosion(grid(4), 1, 80, 100, 50, true, 1, 1001)", "false",
         "ORB::lua_GridThermalErosion: nDirCoefR > 0 && nDirCoefR <= 1000"},
        {"return HydraulicErosion(grid(4), 2, 1, 1, 30, 5, 100, 0, 100, 1000, nil)", "true", ""},
        {"return HydraulicErosion(grid(4), 0)", "false", "ORB::lua_GridHydraulicErosion: nIerations > 0"},
        {"return HydraulicErosion(grid(1))", "false", "ORB::lua_GridHydraulicErosion: gHeight->m_uSize > 1"},
        {"return HydraulicErosion(grid(4), 1, 0)", "false", "ORB::lua_GridHydraulicErosion: nDropSize > 0"},
        {"return HydraulicErosion(grid(4), 1, 1, 0)", "false", "ORB::lua_GridHydraulicErosion: nDropInterval > 0"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 101)", "false",
         "ORB::lua_GridHydraulicErosion: nWaterEvaporation >= 0 && nWaterEvaporation <= 100"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 0)", "false", "ORB::lua_GridHydraulicErosion: nTerrainSolubility > 0"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 5, 100, -1)", "false",
         "ORB::lua_GridHydraulicErosion: nSedimentDeposition >= 0"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 5, 0)", "false", "ORB::lua_GridHydraulicErosion: nSedimentCapacity > 0"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 5, 100, 10, -1)", "false",
         "ORB::lua_GridHydraulicErosion: nAmountD >= 0 && nAmountD <= 1000"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 5, 100, 10, 100, 1001)", "false",
         "ORB::lua_GridHydraulicErosion: nAmountR >= 0 && nAmountR <= 1000"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 5, 100, 10, 100, 1000, grid(2))", "false",
         "ORB::lua_GridHydraulicErosion: !gWaterMask || gWaterMask->m_uSize == gHeight->m_uSize"},
        {"return HydraulicErosion(grid(4), 1, 1, 1, 30, 5, 100, 10, 100, 1000, grid(4, 16))", "false",
         "ORB::lua_GridHydraulicErosion: gWaterMask->m_packing == TAV::Float32"},
    };
    RunCases(cases);
}
