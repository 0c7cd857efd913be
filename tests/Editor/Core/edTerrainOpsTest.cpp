// Tests of the terrain edit operations: the cells a box covers, and undo and redo of heights with water, base types and forced passability on a real terrain.
#include "Editor/Core/edTerrainOps.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/TerrainLuaFixture.h"

namespace {

// The first cell is the box minimum divided by the cell size. With the inclusive flag the last one
// is max / cell, as a vertex on the far edge counts. Without it the last is (max - 1) / cell, as a
// cell that only starts on the edge does not. The result keeps at least one cell for an empty box
// inside the grid and is cut to the 8 by 8 cells.
TEST(TerrainOpCoverage, BoxesCoverTheCellsOfEachGrid)
{
    struct Case {
        const char* szWhat;
        TAV::Box box;
        int32_t nCell;
        bool bInclusive;
        EDIT::CellRect expected;
    };
    // For x from 0 to 600 with cells of 300, the inclusive range ends at 600 / 300 = 2 and is
    // three wide; the exclusive one ends at 599 / 300 = 1 and is two wide. In the pass case 450 /
    // 75 = 6 lies exactly on a cell boundary, and the empty box still gives cell 6 rather than
    // nothing.
    const Case cases[] = {
        {"heights take the vertex row a max on a 300 boundary lies on", {{0, 0}, {600, 300}}, 300, true, {0, 0, 3, 2}},
        {"types stop before the tile a max on a 300 boundary starts", {{0, 0}, {600, 300}}, 300, false, {0, 0, 2, 1}},
        {"types take the tile a max inside it reaches", {{299, 0}, {601, 1}}, 300, false, {0, 0, 3, 1}},
        {"a zero-width box covers one type tile", {{450, 450}, {450, 450}}, 300, false, {1, 1, 1, 1}},
        {"a zero-width box covers one pass cell", {{450, 450}, {450, 450}}, 75, false, {6, 6, 1, 1}},
        {"cells past the grid are left out", {{2100, 0}, {3000, 10}}, 300, false, {7, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const EDIT::CellRect r = EDIT::CoverCells(c.box, c.nCell, c.bInclusive, 8, 8);
        EXPECT_EQ(r.x0, c.expected.x0) << c.szWhat;
        EXPECT_EQ(r.y0, c.expected.y0) << c.szWhat;
        EXPECT_EQ(r.nW, c.expected.nW) << c.szWhat;
        EXPECT_EQ(r.nH, c.expected.nH) << c.szWhat;
    }
}

class TerrainOps : public TerrainLuaFixture {
protected:
    template <class T>
    static std::vector<T> Grid(const T* p, int nW, int nH)
    {
        // The width is widened first, so the product is formed in size_t. The vector is a copy, so
        // a snapshot keeps its values when the terrain changes later.
        return std::vector<T>(p, p + size_t(nW) * nH);
    }
    std::vector<uint16_t> Heights() { return Grid(T().m_pHeightMap, T().GetHMapWidth(), T().GetHMapHeight()); }
    std::vector<uint16_t> Waters() { return Grid(T().m_pWaterHeightMap, T().GetWMapWidth(), T().GetWMapHeight()); }
    std::vector<uint8_t> BaseTypes() { return Grid(T().m_pTypeMap, T().GetTMapWidth(), T().GetTMapHeight()); }
    std::vector<uint8_t> EffectiveTypes()
    {
        return Grid(T().m_pEffectiveTypeMap, T().GetTMapWidth(), T().GetTMapHeight());
    }
    // Gives a reference into the row-major grid, with no range check, so that a test can set a
    // type in effect without touching the base type.
    uint8_t& Effective(int x, int y) { return T().m_pEffectiveTypeMap[y * T().GetTMapWidth() + x]; }
};

TEST_F(TerrainOps, HeightUndoAndRedoGiveBackBothStatesWithWater)
{
    Height(5, 5) = 100;
    Water(2, 2) = 40;
    const std::vector<uint16_t> heightsBefore = Heights(), waterBefore = Waters();
    // The stroke raises heights inside its box (and one vertex outside it, which the operation
    // does not own).
    Height(5, 5) = 900;
    Height(6, 5) = 700;
    Water(2, 2) = 800;
    Height(40, 40) = 5;
    const TAV::Box box{{1200, 1200}, {1800, 1800}};
    // The live maps are passed as the state after the stroke, so the operation has to be made
    // after the edits. Undo overwrites these same maps, and Redo can bring the new heights back
    // only from values the operation keeps itself.
    auto pOp = EDIT::MakeHeightEditOp(heightsBefore.data(), waterBefore.data(), T().m_pHeightMap,
                                      T().m_pWaterHeightMap, box, T().GetMapWidth(), T().GetMapHeight());
    const std::vector<uint16_t> heightsAfter = Heights(), waterAfter = Waters();
    // The result is dropped so that the box compared after Undo comes from Undo and not from the
    // setup.
    TakeDirty(T());

    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Height(5, 5), 100);
    // At 300 per vertex x = 6 lies at 1800, exactly on the box maximum, so this checks that
    // heights include the far edge.
    EXPECT_EQ(Height(6, 5), 0);
    EXPECT_EQ(Water(2, 2), 40);
    EXPECT_EQ(Height(40, 40), 5);
    EXPECT_EQ(TakeDirty(T()).first, box);

    pOp->Redo(m_pRealm.get());
    EXPECT_EQ(Heights(), heightsAfter);
    EXPECT_EQ(Waters(), waterAfter);
    pOp->Undo(m_pRealm.get());
    // The vertex outside the box still holds the stroke's 5. It is put back by hand so that whole
    // grids can be compared with the first snapshots.
    Height(40, 40) = 0;
    EXPECT_EQ(Heights(), heightsBefore);
    EXPECT_EQ(Waters(), waterBefore);
}

TEST_F(TerrainOps, HeightOperationWithoutWaterGridsLeavesWaterAlone)
{
    const std::vector<uint16_t> before = Heights();
    Height(1, 1) = 300;
    auto pOp = EDIT::MakeHeightEditOp(before.data(), nullptr, T().m_pHeightMap, nullptr, {{0, 0}, {600, 600}},
                                      T().GetMapWidth(), T().GetMapHeight());
    // Written after the operation was made and inside its box: if Undo restored water too, the 77
    // would be lost.
    Water(0, 0) = 77;
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Height(1, 1), 0);
    EXPECT_EQ(Water(0, 0), 77);
}

TEST_F(TerrainOps, TypeUndoRestoresTheBaseGridAndRebuildsTheTypesInEffect)
{
    // An object's type surface shows in the types in effect only.
    Type(3, 3) = 2;
    Effective(3, 3) = 2;
    Effective(4, 3) = 9;
    const std::vector<uint8_t> baseBefore = BaseTypes();
    // The stroke paints type 5 into both grids over the surface.
    for (int x = 2; x <= 5; ++x) {
        Type(x, 3) = 5;
        Effective(x, 3) = 5;
    }
    // Tiles leave out the far edge: x runs from 600 / 300 = 2 to 1799 / 300 = 5 and y is 3 alone,
    // just the four tiles painted above.
    const TAV::Box box{{600, 900}, {1800, 1200}};
    // Only the base types are handed over, so the types in effect have to be derived again after
    // each Undo and Redo. The 9 at (4, 3) existed in the effective grid alone and is therefore
    // gone after Undo.
    auto pOp = EDIT::MakeTypeEditOp(baseBefore.data(), T().m_pTypeMap, box, T().GetMapWidth(), T().GetMapHeight());
    const std::vector<uint8_t> baseAfter = BaseTypes();

    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(BaseTypes(), baseBefore);
    EXPECT_EQ(Effective(3, 3), 2);
    EXPECT_EQ(Effective(4, 3), 0) << "with no object left there the types in effect are the base types";
    EXPECT_EQ(TakeDirty(T()).second, box);

    pOp->Redo(m_pRealm.get());
    EXPECT_EQ(BaseTypes(), baseAfter);
    EXPECT_EQ(EffectiveTypes(), baseAfter);
}

TEST_F(TerrainOps, PassabilityUndoAndRedoWriteBothForcedGrids)
{
    ORB::Terrain& t = T();
    const uint32_t nW = uint32_t(t.GetPMapWidth()), nH = uint32_t(t.GetPMapHeight());
    TAV::BitGrid64 impassBefore(nW, nH), passBefore(nW, nH), impassAfter(nW, nH), passAfter(nW, nH);
    passBefore.Set(10, 10, true);
    impassAfter.Set(10, 10, true);
    impassAfter.Set(11, 10, true);
    impassAfter.Set(100, 100, true);  // outside the box: not the operation's
    // With pass cells of 75 the box covers x from 750 / 75 = 10 to 899 / 75 = 11 and y 10 alone.
    const TAV::Box box{{750, 750}, {900, 825}};
    auto pOp = EDIT::MakePassabilityEditOp(&impassBefore, &passBefore, &impassAfter, &passAfter, box,
                                           t.GetMapWidth(), t.GetMapHeight());
    // Redo comes first because the terrain was not edited: the four grids only describe the two
    // states, and Redo is what writes the second one.
    pOp->Redo(m_pRealm.get());
    EXPECT_TRUE(t.m_pForceImpassMap->Get(10, 10));
    EXPECT_TRUE(t.m_pForceImpassMap->Get(11, 10));
    EXPECT_FALSE(t.m_pForceImpassMap->Get(100, 100));
    EXPECT_FALSE(t.m_pForcePassMap->Get(10, 10));
    pOp->Undo(m_pRealm.get());
    EXPECT_FALSE(t.m_pForceImpassMap->Get(10, 10));
    EXPECT_FALSE(t.m_pForceImpassMap->Get(11, 10));
    EXPECT_TRUE(t.m_pForcePassMap->Get(10, 10));
}

TEST_F(TerrainOps, OperationsOffTheMapOrWithoutARealmDoNothing)
{
    const std::vector<uint16_t> before = Heights();
    Height(0, 0) = 10;
    const int32_t nW = T().GetMapWidth(), nH = T().GetMapHeight();
    auto pOff = EDIT::MakeHeightEditOp(before.data(), nullptr, T().m_pHeightMap, nullptr,
                                       {{nW + 100, 0}, {nW + 700, 600}}, nW, nH);
    pOff->Undo(m_pRealm.get());
    EXPECT_EQ(Height(0, 0), 10);
    auto pOp = EDIT::MakeHeightEditOp(before.data(), nullptr, T().m_pHeightMap, nullptr, {{0, 0}, {300, 300}}, nW, nH);
    // A null realm leaves the heights alone and does not use the operation up: the same Undo with
    // a realm then restores the 0.
    pOp->Undo(nullptr);
    EXPECT_EQ(Height(0, 0), 10);
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Height(0, 0), 0);
}

}  // namespace
