// Tests of the billboard module: class values from the INI, the cell grid and buffers, cell rebuilds from the map with their filters, the dirty-box range, and the draws of the cells under a scene's visible patches.
#include "Gx/Sky/gxBillboards.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Persist/crIni.h"
#include "support/CodeEntity.h"
#include "support/EngineScriptTest.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldPools.h"

namespace {

using ORB::GameObject;
using TAV::Point;

// Visits a fixed list of class names; answers nothing else.
class BBListedClasses : public ORB::IClassManager {
public:
    bool HasAncestor(TAV::StrID, TAV::StrID) override { return false; }
    bool HasAnyAncestor(TAV::StrID, const ORB::ClassList&) override { return false; }
    void GetParents(TAV::StrID, ORB::ClassList& list) override { list.clear(); }
    void GetAncestors(TAV::StrID, ORB::ClassList& list) override { list.clear(); }
    bool IsClass(TAV::StrID) override { return true; }
    void ForEachClass(ORB::IClassEnum& visitor) override
    {
        for (const char* sz : m_Names)
            visitor.Visit(TAV::StrID(sz));
    }
    std::vector<const char*> m_Names;
};

constexpr int32_t kMapSize = 4800 * 16;  // 16 patches a side: a 4 x 4 grid of cells 19200 across

// A session with a realm and a map, a billboard class whose entity is 100 x 100 x 500 (its
// billboard value: state idle, sprite 3), a recording device with a fake shader cache, and the
// module's grid for a terrain of 257 x 257 vertices.
class gxBillboardCells : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        TEST::CreateWorldPools();
        ORB::g_pGameSession = &m_Session;
        auto* pRealm = new ORB::Realm;
        pRealm->m_pMap = new ORB::CMap(Point(kMapSize, kMapSize, TAV::nInvalidZ));
        m_Session.SetRealm(pRealm);
        m_Tree.State().m_Box = TAV::Box(Point(-50, -50, 0), Point(50, 50, 500));
        m_Tree.Get()->m_nBillboard = m_Tree.Idle() * 65536 + 3;
        m_pClass = TEST::RegisterClass("BBTree", ORB::cfHasBillboard, ORB::efVisible);
        m_pClass->m_pEntity = m_Tree.Get();
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        GX::Billboards::InitGrid(257, 257, kMapSize);
        Map().TakeBillboardDirtyBox(m_Ignored);
    }
    void TearDown() override
    {
        GX::Billboards::Release();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOldDevice;
        m_Session.Clear();
        TEST::DestroyWorld();
        EngineScriptTest::TearDown();
    }
    ORB::IMap& Map() { return *ORB::GameSession::GetRealm()->m_pMap; }
    // A tree at pt that fades in from 60 m over 10 m.
    GameObject* Tree(const Point& pt)
    {
        auto* p = new (GameObject::Allocate(m_pClass)) GameObject(m_pClass, pt);
        p->m_fadeDist = uint16_t((70 << 5) | 5);
        return p;
    }
    void Rebuild(int32_t x, int32_t y) { GX::Billboards::RebuildCell(GX::Billboards::Grid().m_nCellSize, Map(), x, y); }
    const GX::BillboardCell& Cell(int32_t x, int32_t y)
    {
        return GX::Billboards::Cells().Cell(y * GX::Billboards::Grid().m_nCellsX + x);
    }
    // The 96 bytes of a slot of the vertex buffer.
    std::vector<uint8_t> Slot(int32_t nSlot)
    {
        const std::vector<uint8_t>& all = *m_Device.BufferBytes(GX::Billboards::VertexBuffer());
        return std::vector<uint8_t>(all.begin() + nSlot * 96, all.begin() + (nSlot + 1) * 96);
    }

    ORB::GameSession m_Session;
    TEST::CodeEntity m_Tree{"BBTreeEntity"};
    ORB::ClassRecord* m_pClass = nullptr;
    TEST::RecordingRenderDevice m_Device;
    TEST::FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"DiffuseMap", 1}, {"NormalMap", 1}, {"AOMap", 1}, {"PatchOffset", 1},
                                            {"ViewDistanceModifier", 1}});
    }};
    GX::RenderDevice* m_pOldDevice = nullptr;
    TAV::Box m_Ignored;
};

TEST(gxBillboardGrid, CellsFromTheTerrainSize)
{
    // vertices across, map width, patches a cell: cells a side, cell size
    const std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> kCases[] = {
        {1025, 307200, 4, 16, 19200},
        {1001, 297600, 4, 16, 19200},  // 62 patches: 15.5 cells taken up to 16
        {257, 76800, 4, 4, 19200},
        {257, 76800, 3, 6, 14400},
        {8, 2100, 4, 0, 0},  // less than a patch: no grid
    };
    for (const auto& [nVerts, nWidth, nPer, nCells, nSize] : kCases) {
        const GX::BillboardGrid g = GX::ComputeBillboardGrid(nVerts, nVerts, nWidth, nPer);
        EXPECT_EQ(g.m_nCellsX, nCells) << nVerts << " " << nPer;
        EXPECT_EQ(g.m_nCellsY, nCells) << nVerts << " " << nPer;
        EXPECT_EQ(g.m_nCellSize, nSize) << nVerts << " " << nPer;
    }
}

TEST_F(gxBillboardCells, AssignedValuesRaiseTheObjectFlag)
{
    TEST::CodeEntity other("BBOtherEntity");
    ORB::ClassRecord* pPlain = TEST::RegisterClass("BBPlain", 0, ORB::efVisible);
    pPlain->m_pEntity = other.Get();
    m_Tree.Get()->m_nBillboard = -1;
    TAV::RefPtr<TAV::IIni> pIni;
    TAV::CreateHashIni(pIni);
    pIni->SetInt("BillboardMap", "BBTree", 0x20007);
    pIni->SetInt("BillboardMap", "BBPlain", 5);
    BBListedClasses classes;
    classes.m_Names = {"BBTree", "BBPlain", "BBUnknown"};
    ORB::IClassManager* pOld = ORB::g_pClassManager;
    ORB::SetClassManager(&classes);
    GX::Billboards::AssignBillboardIndices(*pIni);
    ORB::SetClassManager(pOld);
    EXPECT_EQ(m_Tree.Get()->m_nBillboard, 0x20007);
    EXPECT_EQ(other.Get()->m_nBillboard, -1) << "a class without the billboard flag keeps none";
    // Objects of the billboard class now carry the enum flag; the others do not.
    EXPECT_TRUE(Tree(Point(1000, 1000))->m_enumFlags & ORB::efHasBillboard);
    auto* pOther = new (GameObject::Allocate(pPlain)) GameObject(pPlain, Point(2000, 1000));
    EXPECT_FALSE(pOther->m_enumFlags & ORB::efHasBillboard);
}

TEST_F(gxBillboardCells, BuffersAndRelease)
{
    const GX::BillboardGrid& g = GX::Billboards::Grid();
    EXPECT_EQ(g.m_nCellsX, 4);
    EXPECT_EQ(g.m_nCellSize, 19200);
    EXPECT_EQ(GX::Billboards::Cells().CellCount(), 16);
    EXPECT_EQ(m_Device.Find(GX::Billboards::VertexBuffer())->m_nSize, 2949120);
    EXPECT_EQ(m_Device.Find(GX::Billboards::IndexBuffer())->m_nSize, 49152 * 2);
    const std::vector<uint8_t>& ib = *m_Device.BufferBytes(GX::Billboards::IndexBuffer());
    std::vector<uint16_t> expect(6 * GX::kBillboardQuads);
    GX::FillBillboardQuadIndices(expect.data(), GX::kBillboardQuads);
    EXPECT_EQ(std::memcmp(ib.data(), expect.data(), ib.size()), 0);
    const auto& e = m_Device.Find(GX::Billboards::VertexDeclaration())->m_Elements;
    ASSERT_EQ(e.size(), 4u);
    const int32_t kCodes[4][3] = {{0, 7, 0}, {6, 7, 8}, {7, 5, 16}, {8, 5, 20}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::make_tuple(e[i].m_nUsage, e[i].m_nType, e[i].m_nOffset),
                  std::make_tuple(kCodes[i][0], kCodes[i][1], kCodes[i][2]));
    const size_t nReleasesBefore = m_Device.CallsTo("ReleaseResource").size();
    GX::Billboards::Release();
    EXPECT_EQ(m_Device.CallsTo("ReleaseResource").size(), nReleasesBefore + 3);
    EXPECT_EQ(GX::Billboards::VertexBuffer(), -1);
    EXPECT_EQ(GX::Billboards::IndexBuffer(), -1);
    EXPECT_EQ(GX::Billboards::Cells().CellCount(), 0);
}

TEST_F(gxBillboardCells, RebuildWritesTheKeptObjects)
{
    GameObject* a = Tree(Point(20000, 21000, 700));
    GameObject* b = Tree(Point(30000, 25000, 800));
    b->m_scale = 200;
    b->m_color = (b->m_color & 0xFF000000u) | 0x102030;
    // Objects the filters leave out.
    Tree(Point(21000, 22000, 700))->m_fadeDist = 0;                          // no fade word
    Tree(Point(22000, 22000, 700))->m_fadeDist = uint16_t((2 << 5) | 3);    // fade start 2 - 6
    Tree(Point(23000, 22000, 700))->m_color = 0x00646464;                   // opacity 0
    Tree(Point(19199, 22000, 700));                                         // the cell to the left
    Rebuild(1, 1);
    ASSERT_EQ(Cell(1, 1).m_nCount, 2);
    EXPECT_EQ(Cell(1, 1).m_nFirst, 0);
    // Each slot as the vertex writer makes it from the object, in query order.
    std::vector<GameObject*> order;
    for (int32_t slot = 0; slot < 2; ++slot) {
        const std::vector<uint8_t> bytes = Slot(slot);
        const int16_t x = int16_t(bytes[0] | bytes[1] << 8);
        GameObject* p = x == int16_t((20000 - 19200) * 20 / 100) ? a : b;
        order.push_back(p);
        std::vector<uint8_t> expect(96, 0);
        GX::WriteBillboardVertices(GX::MakeBillboardInstance(*p, p->GetTime()), 19200, 19200, expect.data());
        for (int corner = 0; corner < 4; ++corner)
            expect[size_t(24 * corner + 23)] = bytes[size_t(24 * corner + 23)];
        EXPECT_EQ(bytes, expect) << slot;
    }
    EXPECT_NE(order[0], order[1]);
    // What the instance holds: the box's half side scaled, its centre lifted, the sprite and
    // colour.
    const GX::BillboardInstance ib = GX::MakeBillboardInstance(*b, b->GetTime());
    EXPECT_EQ(ib.m_nHalfSize, 500);
    EXPECT_EQ(std::make_tuple(ib.m_nX, ib.m_nY, ib.m_nZ), std::make_tuple(30000, 25000, 800 + 500));
    EXPECT_EQ(ib.m_nSprite, 3);
    EXPECT_EQ(std::make_tuple(ib.m_uRed, ib.m_uGreen, ib.m_uBlue), std::make_tuple(0x10, 0x20, 0x30));
    EXPECT_EQ(std::make_tuple(ib.m_nFadeStart, ib.m_nFadeLength), std::make_tuple(60, 10));
    // Emptied: the cell gives its range back.
    a->m_color = 0x00646464;
    b->m_fadeDist = 0;
    Rebuild(1, 1);
    EXPECT_EQ(Cell(1, 1).m_nCount, 0);
    EXPECT_EQ(GX::Billboards::Cells().Head(), -1);
}

TEST_F(gxBillboardCells, OverfullCellKeepsItsVertices)
{
    Tree(Point(100, 100, 0));
    Rebuild(0, 0);
    ASSERT_EQ(Cell(0, 0).m_nCount, 1);
    const std::vector<uint8_t> before = Slot(0);
    for (int32_t i = 0; i < GX::kBillboardQuads; ++i)
        Tree(Point(200 + i % 100 * 150, 200 + i / 100 * 150, 0));
    Rebuild(0, 0);
    EXPECT_EQ(Cell(0, 0).m_nCount, 1) << "8193 objects: the cell stays as it was";
    EXPECT_EQ(Slot(0), before);
}

TEST_F(gxBillboardCells, DirtyBoxRebuildsTheCellsUnderIt)
{
    Tree(Point(100, 100, 0));
    Tree(Point(19200, 100, 0));
    Tree(Point(40000, 40000, 0));
    // The box's maximum is exclusive: [0, 19201) x [0, 101) touches cells (0, 0) and (1, 0).
    GX::Billboards::RebuildBox(Map(), TAV::Box(Point(0, 0, 0), Point(19201, 101, 0)));
    EXPECT_EQ(Cell(0, 0).m_nCount, 1);
    EXPECT_EQ(Cell(1, 0).m_nCount, 1);
    EXPECT_EQ(Cell(2, 2).m_nCount, 0);
    // A box reaching past the map is clipped to the grid.
    GX::Billboards::RebuildBox(Map(), TAV::Box(Point(-5000, -5000, 0), Point(900000, 900000, 0)));
    EXPECT_EQ(Cell(2, 2).m_nCount, 1);
}

// A scene of the given kind with selected patch records (column, row, size) in parity 0.
std::unique_ptr<GX::TSceneDescr> BBScene(int32_t nFlags, std::vector<std::tuple<int32_t, int32_t, int32_t, uint8_t>> patches)
{
    auto p = std::make_unique<GX::TSceneDescr>(0);
    GX::SetSceneFlags(*p, nFlags);
    for (const auto& [c, r, s, f] : patches) {
        GX::TerrainPatch rec;
        rec.m_nCol = c, rec.m_nRow = r, rec.m_nSize = s, rec.m_uFlags = f;
        p->m_Patches[0].push_back(rec);
    }
    return p;
}

TEST_F(gxBillboardCells, DrawsEachVisibleCellOnce)
{
    for (const Point& pt : {Point(100, 100, 0), Point(200, 100, 0), Point(20000, 100, 0), Point(60000, 60000, 0)})
        Tree(pt);
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 4; ++y)
            Rebuild(x, y);
    // Patches (0, 0) and (1, 1) share cell (0, 0); the 2-wide patch at (4, 0) is cell (1, 0);
    // cell (3, 3) is only under a record that is not selected; cell (2, 0) is empty.
    const std::vector<std::tuple<int32_t, int32_t, int32_t, uint8_t>> patches = {
        {0, 0, 1, GX::kPatchSelected}, {1, 1, 1, GX::kPatchSelected}, {4, 0, 2, GX::kPatchSelected},
        {8, 0, 1, GX::kPatchSelected}, {12, 12, 1, GX::kPatchFromTree}};
    struct Case {
        int32_t nFlags;
        size_t uDraws;
        bool bDepthBias;
    };
    const Case kCases[] = {
        {GX::kSceneMain | GX::kSceneDeferred, 2, false},
        {0x4, 2, true},
        {0x8, 2, true},
        {GX::kSceneReflection, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nFlags);
        auto pScene = BBScene(c.nFlags, patches);
        EXPECT_TRUE(GX::Billboards::HasBillboardsInPatches(*pScene));
        m_Device.ClearCalls();
        GX::Billboards::Render(*pScene, 0);
        const std::vector<std::string> draws = m_Device.CallsTo("DrawIndexed");
        EXPECT_EQ(draws.size(), c.uDraws);
        if (c.uDraws == 2) {
            EXPECT_EQ(draws[0], "DrawIndexed(0, 12, 0, 0, 1)") << "two quads of cell (0, 0)";
            EXPECT_EQ(draws[1], "DrawIndexed(0, 6, 0, 0, 1)");
        }
        EXPECT_EQ(m_Device.CallsTo("SetDepthBias").size(), c.bDepthBias ? 1u : 0u);
    }
    // No visible patch holds a billboard.
    EXPECT_FALSE(GX::Billboards::HasBillboardsInPatches(*BBScene(GX::kSceneMain, {{8, 0, 1, GX::kPatchSelected}})));
    EXPECT_FALSE(GX::Billboards::HasBillboardsInPatches(*BBScene(GX::kSceneMain, {{12, 12, 1, GX::kPatchFromTree}})));
}

TEST_F(gxBillboardCells, NothingWithoutAGridOrWhenSwitchedOff)
{
    Tree(Point(100, 100, 0));
    Rebuild(0, 0);
    auto pScene = BBScene(GX::kSceneMain | GX::kSceneDeferred, {{0, 0, 1, GX::kPatchSelected}});
    const int64_t nOld = GX::g_nRenderBillboards.m_nValue;
    GX::g_nRenderBillboards.m_nValue = 0;
    m_Device.ClearCalls();
    GX::Billboards::Render(*pScene, 0);
    GX::g_nRenderBillboards.m_nValue = nOld;
    EXPECT_TRUE(m_Device.Calls().empty());
    GX::Billboards::Release();
    EXPECT_FALSE(GX::Billboards::HasBillboardsInPatches(*pScene));
    GX::Billboards::Render(*pScene, 0);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
}

}  // namespace

namespace {

// A still tree's billboard is read straight from the object; one moving, turning and changing
// colour shows, half way through, the place, angle and colour the object's accessors give then.
TEST_F(gxBillboardCells, MovingTreeShowsItsStateHalfWay)
{
    GameObject* p = Tree(Point(20000, 21000, 700));
    const int32_t t = p->GetTime();
    const GX::BillboardInstance still = GX::MakeBillboardInstance(*p, t);
    EXPECT_EQ(std::make_tuple(still.m_nX, still.m_nY, still.m_nAngle), std::make_tuple(20000, 21000, int32_t(p->m_angle)));
    p->SetPos(Point(21000, 21000, 700), t - 500, 1000);
    p->SetAngle(5400, t - 500, 1000);
    p->SetColorModifier(0x808080, 1000, t - 500);
    const GX::BillboardInstance moving = GX::MakeBillboardInstance(*p, t);
    EXPECT_EQ(moving.m_nX, p->GetVisualPosAt(t).x);
    EXPECT_GT(moving.m_nX, 20000);
    EXPECT_LT(moving.m_nX, 21000);
    EXPECT_EQ(moving.m_nAngle, p->GetVisualAngle(t));
    EXPECT_NE(moving.m_nAngle, 5400);
    const uint32_t uColor = p->GetColorModifier(t);
    EXPECT_EQ(std::make_tuple(moving.m_uRed, moving.m_uGreen, moving.m_uBlue),
              std::make_tuple(uint8_t(uColor >> 16), uint8_t(uColor >> 8), uint8_t(uColor)));
    EXPECT_NE(uColor & 0xFFFFFF, 0x808080u);
}

}  // namespace
