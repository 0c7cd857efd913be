// Tests of cursor picking: the cast ray of the default client, the map-edge and box-plane fallbacks, the water point, the per-frame update through the render engine's slot and the object pick with nothing under the cursor.
#include "Gx/Picking/gxCursorPicking.h"

#include "Gx/Render/gxRendererServices.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Terminal/tmInput.h"
#include "support/CodeEntity.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using TAV::Point;

// A flat map with one water height.
class PickTerrain : public ORB::ITerrain {
public:
    PickTerrain(int32_t nSize, int32_t nWater) : m_nSize(nSize), m_nWater(nWater) {}
    int32_t GetMapWidth() const override { return m_nSize; }
    int32_t GetMapHeight() const override { return m_nSize; }
    int32_t GetHeight(const Point&) const override { return 0; }
    int32_t GetWaterHeight(const Point&) const override { return m_nWater; }
    int32_t GetSurfaceHeight(const Point&) const override { return std::max(0, m_nWater); }

private:
    int32_t m_nSize, m_nWater;
};

// A back buffer of 1024 x 768 for the projections.
class PickBackBuffer : public ORB::IWorldRenderer {
public:
    PickBackBuffer() { ORB::GetEngineServices().SetWorldRenderer(this); }
    ~PickBackBuffer() override { ORB::GetEngineServices().SetWorldRenderer(nullptr); }
    void GetBackBufferSize(int32_t& w, int32_t& h) override { w = 1024, h = 768; }
    void GetMainTargetSize(int32_t& w, int32_t& h) override { w = 1024, h = 768; }
};

// A camera at eye (metres) with the given right, up and forward rows, and its view (90 degrees
// across, near plane 1 m).
struct PickCamera {
    GX::Transform m_Camera;
    GX::View m_View;

    PickCamera(TAV::Vec3f eye, TAV::Vec3f right, TAV::Vec3f up, TAV::Vec3f forward)
    {
        const TAV::Vec3f rows[3] = {right, up, forward};
        for (int r = 0; r < 3; ++r) {
            m_Camera.m_Rotation[3 * r] = rows[r].x;
            m_Camera.m_Rotation[3 * r + 1] = rows[r].y;
            m_Camera.m_Rotation[3 * r + 2] = rows[r].z;
        }
        m_Camera.SetPosition(eye);
        m_View.m_Camera = m_Camera;
        m_View.m_fAspect = 4.0f / 3.0f;
        m_View.Update();
    }
    Point Cast(const ORB::ITerrain& terrain, int32_t x, int32_t y, Point* pWater = nullptr, Point* pRay = nullptr)
    {
        Point out;
        return GX::GetCursorTerrainPos(&m_Camera, &terrain, out, x, y, &m_View, pWater, pRay);
    }
};

// Looking down the x axis (+1 or -1), level.
PickCamera LevelCamera(TAV::Vec3f eye, float fDir)
{
    return PickCamera(eye, {0, -fDir, 0}, {0, 0, 1}, {fDir, 0, 0});
}

struct CursorPickingTest : ::testing::Test {
    void SetUp() override { TAV::Terminal::SetWindowActive(true); }
    void TearDown() override { TAV::Terminal::SetWindowActive(false); }
    PickBackBuffer m_BackBuffer;
    PickTerrain m_Terrain{10000, 0};  // 100 m square
};

TEST_F(CursorPickingTest, RayOfAWindowlessClientSpansTheDefaultClient)
{
    // No window: the client computes as 1024 x 768, so its centre casts along the axis and its
    // corner along the frustum's edge (90 degrees across, 0.75 of the half-height up).
    PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    const struct {
        int32_t x, y;
        Point ray;
    } cases[] = {
        {512, 384, Point(0, 0, -50000)},
        {0, 0, Point(-50000, 37500, -50000)},
        {1024, 768, Point(50000, -37500, -50000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Point ray;
        cam.Cast(m_Terrain, c.x, c.y, nullptr, &ray);
        EXPECT_NEAR(ray.x, c.ray.x, 2);
        EXPECT_NEAR(ray.y, c.ray.y, 2);
        EXPECT_NEAR(ray.z, c.ray.z, 2);
    }
}

TEST_F(CursorPickingTest, GroundUnderThePixelIsFound)
{
    PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    const Point p = cam.Cast(m_Terrain, 512, 384);
    EXPECT_NEAR(p.x, 5000, 2);
    EXPECT_NEAR(p.y, 5000, 2);
    EXPECT_NEAR(p.z, 0, 2);
}

TEST_F(CursorPickingTest, OverTheSkyTheEdgeNearestOnScreenWins)
{
    // From outside the map a level ray crosses two edges: the far one lies nearer the horizon,
    // and so nearer the centre pixel, whichever comes first in edge order.
    const struct {
        const char* szCase;
        TAV::Vec3f eye;
        float fDir;
        Point expected;
    } cases[] = {
        {"west of the map looking east", {-50, 50, 20}, 1, Point(10000, 5000, 0)},
        {"east of the map looking west", {150, 50, 20}, -1, Point(0, 5000, 0)},
        {"inside looking east", {50, 50, 20}, 1, Point(10000, 5000, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        PickCamera cam = LevelCamera(c.eye, c.fDir);
        const Point p = cam.Cast(m_Terrain, 512, 384);
        EXPECT_NEAR(p.x, c.expected.x, 1);
        EXPECT_NEAR(p.y, c.expected.y, 1);
        EXPECT_EQ(p.z, c.expected.z);
    }
}

TEST_F(CursorPickingTest, StraightUpFallsBackToTheMapBox)
{
    const struct {
        const char* szCase;
        TAV::Vec3f eye;
        Point expected;
    } cases[] = {
        {"below the ceiling: the ceiling above the eye", {50, 40, 20}, Point(5000, 4000, 0)},
        {"above the ceiling: no plane in front, the eye itself", {30, 60, 700}, Point(3000, 6000, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        PickCamera cam(c.eye, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
        EXPECT_EQ(cam.Cast(m_Terrain, 512, 384), c.expected);
    }
}

TEST_F(CursorPickingTest, WaterPointInIntegers)
{
    // The centre ray is 100 world units along the axis; after adding 0.1 and truncating, a
    // downward component of -80 reads -79. Expected values are worked by hand in 64 bits.
    const struct {
        const char* szCase;
        TAV::Vec3f eye, forward;
        int32_t nWater;
        Point expected;
    } cases[] = {
        {"steep", {10, 20, 30}, {0.6f, 0, -0.8f}, 500, Point(2898, 2000, 500)},
        {"high eye", {100, 100, 655}, {0, 0.28f, -0.96f}, 0, Point(10000, 29305, 0)},
        {"upwards", {10, 10, 3}, {0, 0, 1}, 500, Point(1000, 1000, 500)},
        {"level: no vertical component", {10, 10, 3}, {1, 0, 0}, 500, Point(0, 0, TAV::nInvalidZ)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        PickTerrain terrain(100000, c.nWater);
        PickCamera cam(c.eye, {1, 0, 0}, {0, 1, 0}, c.forward);
        Point water(1, 2, 3);
        cam.Cast(terrain, 512, 384, &water);
        EXPECT_EQ(water, c.expected);
    }
}

TEST_F(CursorPickingTest, MissingCameraOrViewLeavesTheOutputsAlone)
{
    PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    Point out(7, 7, 7), water(1, 1, 1), ray(2, 2, 2);
    GX::GetCursorTerrainPos(nullptr, &m_Terrain, out, 10, 10, &cam.m_View, &water, &ray);
    EXPECT_EQ(out, Point(0, 0, TAV::nInvalidZ));
    GX::GetCursorTerrainPos(&cam.m_Camera, &m_Terrain, out, 10, 10, nullptr, &water, &ray);
    EXPECT_EQ(out, Point(0, 0, TAV::nInvalidZ));
    EXPECT_EQ(water, Point(1, 1, 1));
    EXPECT_EQ(ray, Point(2, 2, 2));
}

TEST_F(CursorPickingTest, FrameUpdateWritesTheStateAndTheRecord)
{
    GX::CursorPickState state;
    GX::SetCursorPickRealm(state, nullptr, &m_Terrain);
    ORB::CursorRecord record;
    PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    TAV::Terminal::OnMouseMove(512, 384);
    GX::UpdateCursorPicking(state, cam.m_Camera, cam.m_View, &record);
    EXPECT_EQ(state.m_vEye, Point(5000, 5000, 2000));
    EXPECT_NEAR(state.m_vCenterPos.x, 5000, 2);
    EXPECT_NEAR(state.m_vCursorPos.y, 5000, 2);
    EXPECT_EQ(state.m_vRay, Point(0, 0, -50000));
    EXPECT_EQ(record.m_Mouse.Load(), state.m_vCursorPos);
    EXPECT_EQ(record.m_RayStart.Load(), state.m_vEye);

    // Inactive: the cursor point reads INT_MAX three times, the centre keeps its value.
    const Point center = state.m_vCenterPos;
    TAV::Terminal::SetWindowActive(false);
    GX::UpdateCursorPicking(state, cam.m_Camera, cam.m_View, &record);
    EXPECT_EQ(state.m_vCursorPos, Point(INT_MAX, INT_MAX, INT_MAX));
    EXPECT_EQ(state.m_vCenterPos, center);
}

// Installed, the render engine's slot casts each frame into the process's state and the layout's
// cursor record, and a change of the engine's world leaves nothing to cast into.
TEST_F(CursorPickingTest, TheEngineSlotUpdatesTheLayoutUntilTheWorldChanges)
{
    GX::InstallCursorPicking();
    GX::ICursorPicking& picking = GX::GetRendererServices().CursorPicking();
    GX::CursorPickState& state = GX::GetCursorPickState();
    GX::SetCursorPickRealm(state, nullptr, &m_Terrain);
    ORB::ViewsLayout layout;
    PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    TAV::Terminal::OnMouseMove(512, 384);
    picking.UpdateCursor(layout, cam.m_View);
    EXPECT_EQ(layout.m_Cursor.m_RayStart.Load(), Point(5000, 5000, 2000));
    EXPECT_EQ(state.m_vEye, Point(5000, 5000, 2000));

    picking.RealmChanged();
    EXPECT_EQ(state.m_pTerrain, nullptr);
    PickCamera moved({20, 20, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    picking.UpdateCursor(layout, moved.m_View);
    EXPECT_EQ(layout.m_Cursor.m_RayStart.Load(), Point(5000, 5000, 2000)) << "no world, no cast";
    GX::GetRendererServices().SetCursorPicking(nullptr);
}

TEST_F(CursorPickingTest, QueriesCastWithTheLastFrameAndKeepTheirOwnRay)
{
    GX::CursorPickState state;
    Point out(9, 9, 9), hit(8, 8, 8);
    // Before any frame: nothing to cast with, outputs untouched.
    EXPECT_FALSE(GX::GetCurrentViewTerrainPos(out, state, 10, 10));
    EXPECT_EQ(GX::GetCursorObject(state, 10, 10, 8, &hit), nullptr);
    EXPECT_EQ(out, Point(9, 9, 9));
    EXPECT_EQ(hit, Point(8, 8, 8));

    GX::SetCursorPickRealm(state, nullptr, &m_Terrain);
    PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    GX::UpdateCursorPicking(state, cam.m_Camera, cam.m_View);
    const Point frameRay = state.m_vRay;

    // Nothing under the cursor: no object, and the terrain point as the hit.
    Point ray;
    ASSERT_TRUE(GX::GetCurrentViewTerrainPos(out, state, 0, 0, &ray));
    EXPECT_EQ(GX::GetCursorObject(state, 0, 0, 8, &hit), nullptr);
    EXPECT_EQ(hit, out);
    EXPECT_NE(ray, frameRay);
    EXPECT_EQ(state.m_vRay, frameRay);
}

// Three boxes stacked on one spot under the cursor (tops at 3, 2 and 1 m) and one beside it,
// seen from 20 m straight above: the candidate query answers the three with their distances from
// the eye to their tops, the pick the nearest of them.
class CursorCandidatesTest : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        TAV::Terminal::SetWindowActive(true);
        ORB::ClassRecord* pClass = TEST::RegisterClass("PickBox", 0, ORB::efVisible);
        const struct {
            Point pos;
            int32_t nTop;
        } boxes[] = {{{5000, 5000, 0}, 100}, {{5000, 5000, 0}, 300}, {{8000, 5000, 0}, 300}, {{5000, 5000, 0}, 200}};
        for (const auto& b : boxes) {
            m_Entities.push_back(std::make_unique<TEST::CodeEntity>("PickBox"));
            TEST::CodeEntity& e = *m_Entities.back();
            e.State().m_Box = TAV::Box(Point(-100, -100, 0), Point(100, 100, b.nTop));
            auto* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, b.pos);
            p->m_pEntity = e.Get();
            p->m_state = int16_t(e.Idle());
            m_Objects.push_back(p);
        }
        GX::SetCursorPickRealm(m_State, m_pMap.get(), &m_Terrain);
        TAV::Terminal::OnMouseMove(512, 384);
        PickCamera cam({50, 50, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
        GX::UpdateCursorPicking(m_State, cam.m_Camera, cam.m_View);
    }
    void TearDown() override
    {
        for (ORB::GameObject* p : m_Objects)
            p->m_pEntity = nullptr;
        TAV::Terminal::SetWindowActive(false);
        WorldFixture::TearDown();
    }
    PickBackBuffer m_BackBuffer;
    PickTerrain m_Terrain{kMapSize, -100000};
    GX::CursorPickState m_State;
    std::vector<std::unique_ptr<TEST::CodeEntity>> m_Entities;
    std::vector<ORB::GameObject*> m_Objects;
};

TEST_F(CursorCandidatesTest, EveryObjectUnderTheCursorWithItsDistance)
{
    std::vector<std::pair<ORB::GameObject*, uint64_t>> found;
    ASSERT_TRUE(GX::GetCursorObjects(m_State, 512, 384, ORB::efVisible, found));
    ASSERT_EQ(found.size(), 3u);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const struct {
        size_t uObject;
        double fDistance;  // eye (2000 high) to the box's top
    } expected[] = {{1, 1700}, {3, 1800}, {0, 1900}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].first, m_Objects[expected[i].uObject]);
        EXPECT_NEAR(std::sqrt(double(found[i].second)), expected[i].fDistance, 2.0);
    }
    // The single pick is the nearest candidate.
    EXPECT_EQ(GX::GetCursorObject(m_State, 512, 384, ORB::efVisible), m_Objects[1]);
    // Over bare ground nothing; before any frame the query answers false and leaves out alone.
    found.clear();
    ASSERT_TRUE(GX::GetCursorObjects(m_State, 100, 384, ORB::efVisible, found));
    EXPECT_TRUE(found.empty());
    GX::CursorPickState fresh;
    found.emplace_back(nullptr, 7);
    EXPECT_FALSE(GX::GetCursorObjects(fresh, 512, 384, ORB::efVisible, found));
    EXPECT_EQ(found.size(), 1u);
}

}  // namespace
