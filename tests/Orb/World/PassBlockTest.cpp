// Tests of the pass-map rasterisers: the blocking distance on the land and wide-land maps and the object's own walkable surface.
#include "Orb/World/PassBlock.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Realm.h"
#include "support/CodeEntity.h"
#include "support/TerrainDouble.h"
#include "support/WorldFixture.h"

#include <vector>

namespace {

using TAV::Point;

// Flat ground at 0 with land and wide-land bits per 75-unit cell.
class PassTerrain final : public TEST::TerrainDouble {
public:
    static constexpr int32_t kSize = 9600;
    static constexpr int kCells = kSize / 75;
    PassTerrain() : TEST::TerrainDouble(kSize, kSize, [](const Point&) { return 0; }) {}
    bool IsLandPassable(const Point& pt) const override { return m_land[Cell(pt)]; }
    bool IsWideLandPassable(const Point& pt) const override { return m_wide[Cell(pt)]; }
    void ClearPassCell(bool bWide, const Point& pt) override { (bWide ? m_wide : m_land)[Cell(pt)] = false; }
    static size_t Cell(const Point& pt) { return size_t(pt.y / 75 * kCells + pt.x / 75); }
    bool Passable(bool bWide, int nCol, int nRow) const
    {
        return (bWide ? m_wide : m_land)[size_t(nRow * kCells + nCol)];
    }
    std::vector<bool> m_land = std::vector<bool>(kCells * kCells, true);
    std::vector<bool> m_wide = std::vector<bool>(kCells * kCells, true);
};

class PassBlock : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pClass = MakeClass("Wall");
    }
    void TearDown() override
    {
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        WorldFixture::TearDown();
    }
    PassTerrain m_terrain;
    ORB::ClassRecord* m_pClass = nullptr;
};

TEST_F(PassBlock, AHorizontalTriangleBlocksWithinTheLiftedRadius)
{
    // A triangle 50 above flat ground with its left edge at x = nEdge; the cell centres of column
    // 39 (x 2962) and column 38 (x 2887) lie at known distances from it. The lifted height is 650
    // above the triangle: 65 scaled on the land map, 260 on the wide-land map.
    struct Case {
        bool bWide;
        int32_t nEdge;
        int nCol;
        bool bBlocked;
    };
    const Case aCases[] = {
        {false, 2999, 39, true},   // 37² + 65² < 75²
        {false, 3000, 39, false},  // 38² + 65² >= 75²
        {true, 3036, 38, true},    // 149² + 260² < 300²
        {true, 3037, 38, false},   // 150² + 260² >= 300²
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nEdge);
        m_terrain.m_land.assign(m_terrain.m_land.size(), true);
        m_terrain.m_wide.assign(m_terrain.m_wide.size(), true);
        const Point tri[3] = {Point(c.nEdge, 3000, 50), Point(c.nEdge, 4500, 50), Point(4500, 3000, 50)};
        TEST::CodeEntity entity("Wall");
        entity.AddSurfaceTriangle(0, tri[0], tri[1], tri[2], 2000);
        ORB::GameObject* p = Make(m_pClass, Point(0, 0, 0));
        p->m_pEntity = entity.Get();
        p->m_state = int16_t(entity.Idle());
        (c.bWide ? ORB::BlockWideLandPass : ORB::BlockLandPass)(p, tri, 1, ORB::kSurfCollision);
        const int nRow = 3412 / 75;
        EXPECT_EQ(m_terrain.Passable(c.bWide, c.nCol, nRow), !c.bBlocked);
        // Inside the triangle always blocked, far away never; the other map untouched.
        EXPECT_FALSE(m_terrain.Passable(c.bWide, 50, nRow));
        EXPECT_TRUE(m_terrain.Passable(c.bWide, 10, nRow));
        EXPECT_TRUE(m_terrain.Passable(!c.bWide, 50, nRow));
        p->m_pEntity = nullptr;
    }
}

}  // namespace
