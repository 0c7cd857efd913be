// Packing grass objects of a map cell into groups and unpacking them at their quantised places.
#include "Gx/Grass/gxGrassPack.h"

#include "Orb/World/GameObjectFlags.h"
#include "support/CodeEntity.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using namespace GX::Grass;

bool FixtureMap(int32_t& w, int32_t& h)
{
    w = h = 48000;  // the fixture's map
    return true;
}

class GrassPack : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        SetMapSizeSource(FixtureMap);
        m_pGrass = MakeClass("PackTuft", ORB::cfBakeInGrass, ORB::efVisible);
        m_pRock = MakeClass("PackRock", 0, ORB::efVisible);
    }
    void TearDown() override
    {
        ReleaseLocked();
        ModuleGrid().m_Names.clear();
        SetMapSizeSource(nullptr);
        WorldFixture::TearDown();
    }
    std::set<std::pair<int32_t, int32_t>> Positions(ORB::ClassRecord* pClass)
    {
        std::set<std::pair<int32_t, int32_t>> out;
        m_pMap->ForEach([&](ORB::GameObject* p) {
            if (p->m_pClass == pClass)
                out.insert({p->m_ptPos.x, p->m_ptPos.y});
            return ORB::esContinue;
        }, 0, 0);
        return out;
    }
    // Objects are collected first: a map query's visitor must not change the map.
    void DestroyAll()
    {
        std::vector<ORB::GameObject*> all;
        m_pMap->ForEach([&](ORB::GameObject* p) {
            all.push_back(p);
            return ORB::esContinue;
        }, 0, 0);
        for (ORB::GameObject* p : all)
            p->Destroy(false, nullptr);
    }
    ORB::ClassRecord* m_pGrass = nullptr;
    ORB::ClassRecord* m_pRock = nullptr;
};

TEST_F(GrassPack, GroupsOf1024AndBackAgain)
{
    struct Case {
        int nObjects;
        std::vector<uint32_t> counts;
    } cases[] = {{1024, {1024}}, {1025, {1024, 1}}};
    for (const Case& c : cases) {
        // Each object on a point of the 255-step lattice of cell (1, 0), so unpacking puts it back exactly.
        std::set<std::pair<int32_t, int32_t>> placed;
        for (int i = 0; i < c.nObjects; ++i) {
            const int32_t x = kCellSize + DecodeLocal(uint8_t(i % 256)), y = DecodeLocal(uint8_t(i / 256 * 7));
            Make(m_pGrass, TAV::Point(x, y));
            placed.insert({x, y});
        }
        Make(m_pRock, TAV::Point(kCellSize + 100, 100));
        PackUnpack(nullptr, 0);
        const Cell& cell = ModuleGrid().m_Cells[1];
        ASSERT_EQ(cell.m_Groups.size(), c.counts.size()) << c.nObjects;
        for (size_t g = 0; g < c.counts.size(); ++g)
            EXPECT_EQ(cell.m_Groups[g].m_uCount, c.counts[g]) << c.nObjects;
        EXPECT_TRUE(Positions(m_pGrass).empty()) << "packed objects are destroyed";
        EXPECT_EQ(Positions(m_pRock).size(), 1u) << "other classes stay";

        const TAV::Box box(TAV::Point(kCellSize, 0), TAV::Point(kCellSize + 100, 100));
        PackUnpack(&box, 1);
        EXPECT_EQ(CountGroups(ModuleGrid()), 0u);
        EXPECT_EQ(Positions(m_pGrass), placed) << c.nObjects;
        DestroyAll();
    }
}

TEST_F(GrassPack, AnAreaWithoutGrassEmptiesItsCells)
{
    Make(m_pGrass, TAV::Point(100, 100));
    PackUnpack(nullptr, 0);
    ASSERT_EQ(CountGroups(ModuleGrid()), 1u);
    PackUnpack(nullptr, 1);
    ASSERT_EQ(Positions(m_pGrass).size(), 1u);
    DestroyAll();
    PackUnpack(nullptr, 0);
    EXPECT_EQ(CountGroups(ModuleGrid()), 0u);
}

// The mesh and material come from the state new objects take; an entity whose default
// description has no level (the usual case) must not leave its class without them.
TEST_F(GrassPack, TheClassStateIsTheIdleStateElseTheDefaultDescription)
{
    TEST::CodeEntity entity("PackTuftEntity");
    ORB::Entity::State::LOD lod;
    lod.m_MeshFile = "tuft.mesh";
    entity.State().m_LODs.push_back(lod);
    entity.Get()->m_pDefaultState = std::make_unique<ORB::Entity::State>();
    m_pGrass->m_pEntity = entity.Get();
    EXPECT_EQ(ClassState(m_pGrass), &entity.State());
    entity.State().m_LODs.clear();
    EXPECT_EQ(ClassState(m_pGrass), nullptr) << "no state with a level";
    entity.Get()->m_pDefaultState->m_LODs.push_back(lod);
    EXPECT_EQ(ClassState(m_pGrass), entity.Get()->m_pDefaultState.get());
    m_pGrass->m_pEntity = nullptr;
    EXPECT_EQ(ClassState(m_pGrass), nullptr);
}

}  // namespace
