// Tests of road render objects on the recording device: the shared index buffers and pool, plain road rows, shared tangents, neighbours read under the road lock, transition reversal, crossroad blending, clamped positions and queueing.
#include "Gx/Road/gxRoadRenderObj.h"

#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShader.h"
#include "Orb/World/Entity.h"
#include "Orb/World/RoadSystem.h"
#include "support/RecordingRenderDevice.h"
#include "support/RoadNetworkFixture.h"
#include "support/StateEntity.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

namespace {

using GX::RoadRenderObj;
using GX::RoadVertex;
using ORB::GameObject;
using TAV::Point;

// Each test gets a recording device in place of the global one, with the road device state built
// on it. Meshes made through Render belong to the fixture and live until TearDown.
class gxRoadRenderObj : public TEST::RoadNetworkFixture {
protected:
    void SetUp() override
    {
        RoadNetworkFixture::SetUp();
        m_pSavedDevice = GX::g_pRenderDevice;
        m_device.Init();
        // InitDevice creates its buffers on the global device, so the recording one has to be in
        // place first.
        GX::g_pRenderDevice = &m_device;
        ASSERT_TRUE(GX::RoadSystem::InitDevice());
    }
    void TearDown() override
    {
        // Render objects hold slots of the pool, so they must be destroyed before ReleaseDevice
        // takes the pool away.
        m_objs.clear();
        GX::RoadSystem::ReleaseDevice();
        // The transition state is kept in the shared road device state. It is reset so that a
        // state registered by one test does not decide how the next one builds its meshes.
        GX::GetRoadDevice().m_nTransitionState = -1;
        GX::g_pRenderDevice = m_pSavedDevice;
        RoadNetworkFixture::TearDown();
    }
    // The road's render object with its mesh built.
    RoadRenderObj* Render(GameObject* p)
    {
        auto* pObj = static_cast<RoadRenderObj*>(GX::RoadSystem::CreateRenderObj(p));
        EXPECT_NE(pObj, nullptr);
        if (!pObj)
            return nullptr;
        // The fixture takes ownership here, and the returned raw pointer stays valid until
        // TearDown.
        m_objs.emplace_back(pObj);
        // Creating the object only takes a slot; it is Update that builds the vertices.
        pObj->Update(0, 0);
        return pObj;
    }
    // Row k's vertex i in world centimetres.
    static Point World(const RoadRenderObj& r, int k, int i)
    {
        // A row has three vertices, left edge, middle and right edge, so row 2's middle is vertex
        // 7.
        const RoadVertex& v = r.GetVertices()[k * 3 + i];
        const float* t = r.m_Transforms[0].m_Translation;
        // The translation is in metres and the vertex positions are centimetres relative to it: a
        // translation of 250 with a position of -500 gives 24500.
        return Point(int32_t(std::lround(t[0] * 100.0f)) + v.m_aPos[0], int32_t(std::lround(t[1] * 100.0f)) + v.m_aPos[1]);
    }

    TEST::RecordingRenderDevice m_device;
    GX::RenderDevice* m_pSavedDevice = nullptr;
    std::vector<std::unique_ptr<RoadRenderObj>> m_objs;
};

TEST_F(gxRoadRenderObj, SharedIndexBuffersPoolAndDeclaration)
{
    const GX::RoadDeviceState& dev = GX::GetRoadDevice();
    const struct {
        const GX::IndexBuffer& ib;
        int nRows;
    } cases[] = {{dev.m_Strip, 20}, {dev.m_Grid, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nRows);
        // Each gap between two rows takes four triangles, or 12 indices of 2 bytes. The strip of
        // 20 rows has 19 gaps, 228 indices and 456 bytes; the grid of 3 rows has 24 indices and 48
        // bytes.
        ASSERT_EQ(c.ib.m_nCount, (c.nRows - 1) * 12);
        const std::vector<uint8_t>* pBytes = m_device.BufferBytes(c.ib.m_nHandle);
        ASSERT_NE(pBytes, nullptr);
        ASSERT_EQ(pBytes->size(), size_t((c.nRows - 1) * 24));
        const auto* idx = reinterpret_cast<const uint16_t*>(pBytes->data());
        for (int r = 0; r + 1 < c.nRows; ++r) {
            const int b = 3 * r;
            // Two quads side by side, each split into two triangles with the same winding. For the
            // second gap b is 3, and the first triangle is 3, 4, 6.
            const int expected[12] = {b, b + 1, b + 3, b + 1, b + 4, b + 3, b + 1, b + 2, b + 4, b + 2, b + 5, b + 4};
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(idx[r * 12 + i], expected[i]) << "row " << r << " index " << i;
        }
    }
    const auto* pDecl = m_device.Find(dev.m_hDecl);
    ASSERT_NE(pDecl, nullptr);
    ASSERT_EQ(pDecl->m_Elements.size(), 4u);
    // The last element must end exactly where the vertex ends, so a field added to RoadVertex
    // without a matching element is noticed.
    EXPECT_EQ(pDecl->m_Elements.back().m_nOffset + 4, int32_t(sizeof(RoadVertex)));
    ASSERT_EQ(dev.m_Pool.size(), 2000u);
    // One slot holds the largest mesh, 20 rows of three vertices at 20 bytes each. A crossroad
    // uses just the first 9 vertices of it.
    EXPECT_EQ(dev.m_Pool[5].m_nStride, 20);
    EXPECT_EQ(dev.m_Pool[5].m_nCount, 60);
    EXPECT_EQ(dev.m_FreeSlots.back(), 1999);  // the highest slot is taken first
}

TEST_F(gxRoadRenderObj, PoolRunsOutAtMaxRoadElementsAndReleasedSlotsReturn)
{
    GameObject* p = Straight("a", Point(10000, 10000), Point(20000, 10000));
    std::vector<std::unique_ptr<GX::RenderObj>> objs;
    for (int i = 0; i < 2000; ++i) {
        objs.emplace_back(GX::RoadSystem::CreateRenderObj(p));
        ASSERT_NE(objs.back(), nullptr) << i;
    }
    // An exhausted pool answers with null, so callers of CreateRenderObj must test the result.
    EXPECT_EQ(GX::RoadSystem::CreateRenderObj(p), nullptr);
    // The number is read before the object goes. Its slot is then the only free one, so the next
    // object has to receive it.
    const int32_t nSlot = static_cast<RoadRenderObj*>(objs[7].get())->m_nSlot;
    objs[7].reset();
    std::unique_ptr<GX::RenderObj> again(GX::RoadSystem::CreateRenderObj(p));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(static_cast<RoadRenderObj*>(again.get())->m_nSlot, nSlot);
}

TEST_F(gxRoadRenderObj, StraightRoadBetweenPlainNeighboursHasEvenRows)
{
    Straight("a", Point(0, 50000), Point(20000, 50000));
    GameObject* b = Straight("b", Point(20000, 50000), Point(30000, 50000));
    Straight("c", Point(30000, 50000), Point(40000, 50000));
    m_pRoads->Update();
    // Both ends must be linked to plain roads; a crossroad at an end would change the shape of the
    // rows next to it.
    ASSERT_NE(Block(b).m_pNeighbours[0], nullptr);
    ASSERT_NE(Block(b).m_pNeighbours[1], nullptr);
    RoadRenderObj* r = Render(b);
    ASSERT_NE(r, nullptr);
    // Building the mesh clears the stale mark, which is what keeps the next Update from having to
    // do it again.
    EXPECT_EQ(Block(b).m_uFlags & ORB::nRoadMeshStale, 0u);
    // Parameters step by whole 4096ths and the thirds of the course are whole centimetres: rows
    // stand within a few centimetres of the even spacing.
    const float fRow = 10000.0f / 19.0f;  // centimetres
    // Twenty rows leave 19 gaps over 10000 cm, about 526 cm each, with the first and last row on
    // the road's own ends.
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const Point mid = World(*r, k, 1);
        EXPECT_NEAR(mid.x, 20000.0f + fRow * k, 5.0f);
        EXPECT_NEAR(mid.y, 50000, 1);
        EXPECT_NEAR(World(*r, k, 0).y - World(*r, k, 2).y, 1200, 2);  // 12 m wide
        for (int i = 0; i < 3; ++i) {
            const RoadVertex& v = r->GetVertices()[k * 3 + i];
            EXPECT_EQ(v.m_nAcross, i * 500);
            // The texture runs 1000 units for every 12 m, the road's width: the last row, 100 m
            // along, comes to about 8333.
            EXPECT_NEAR(v.m_nAlong, fRow * 0.01f * k / 12.0f * 1000.0f, 5.0f);
            EXPECT_EQ(v.m_nW, 1);
            // The direction is packed as one byte per axis with 127 standing for zero. The road
            // runs along positive x, so that byte is 255 and the other two stay at 127.
            EXPECT_EQ(v.m_uAlongDir, (255u << 16) | (127u << 8) | 127u);
        }
    }
    // On the render thread the slot's buffer holds the mesh at once.
    const std::vector<uint8_t>* pBytes = m_device.BufferBytes(GX::GetRoadDevice().m_Pool[size_t(r->m_nSlot)].m_nHandle);
    ASSERT_NE(pBytes, nullptr);
    EXPECT_EQ(memcmp(pBytes->data(), r->GetVertices(), GX::kRoadBlockBytes), 0);
    float box[6];
    r->GetBoundingBox(box);
    // The box is in metres, the minimum in entries 0 to 2 and the maximum in 3 to 5.
    EXPECT_NEAR(box[3] - box[0], 100.0f, 0.05f);
    EXPECT_NEAR(box[4] - box[1], 12.0f, 0.05f);
}

TEST_F(gxRoadRenderObj, PlainRoadsMeetingShareTheFirstBuiltTangent)
{
    struct Case {
        const char* szName;
        Point course[4];
        int nEnd;      // b's end at the shared point
        // Stored end directions point along the road away from that end. Where b leaves from the
        // shared point its sign is 1 against a, and where b also ends there it is -1, as the table
        // gives it.
        int nSign;     // b's stored direction against a's
    } cases[] = {
        {"leaving", {Point(100000, 0), Point(100000, 3000), Point(150000, 5000), Point(200000, 5000)}, 0, 1},
        {"arriving", {Point(200000, 1000), Point(160000, 1000), Point(130000, -3000), Point(100000, 0)}, 1, -1},
    };
    int32_t nOff = 0;  // each case on a line of its own
    for (Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The lines are 100000 cm apart, so roads left over from the first case cannot link to
        // those of the second.
        nOff += 100000;
        for (Point& pt : c.course)
            pt.y += nOff;
        GameObject* a = Straight("a", Point(0, nOff), Point(100000, nOff));
        GameObject* b = Road("b", c.course);
        m_pRoads->Update();
        // The order matters: a is built first and settles the tangent, then b takes it over. Built
        // the other way round, a would follow b's curve.
        RoadRenderObj* ra = Render(a);
        RoadRenderObj* rb = Render(b);
        ASSERT_TRUE(ra && rb);
        EXPECT_EQ(Block(a).m_ptEndPos[1].x, 100000);
        const Point da = Block(a).m_ptEndDir[1];
        const Point db = Block(b).m_ptEndDir[c.nEnd];
        EXPECT_EQ(db.x, c.nSign * da.x);
        EXPECT_EQ(db.y, c.nSign * da.y);
        // b's row at the shared end lies straight across a's direction.
        const int k = c.nEnd == 0 ? 0 : 19;
        // Road a runs along x, so a row straight across it has the same x at both edges, whatever
        // b's own control points say.
        EXPECT_EQ(World(*rb, k, 0).x, World(*rb, k, 2).x);
    }
}

TEST_F(gxRoadRenderObj, MeshBuildReadsNeighboursUnderTheRoadLock)
{
    GameObject* a = Straight("a", Point(0, 0), Point(10000, 0));
    GameObject* b = Straight("b", Point(10000, 0), Point(20000, 0));
    m_pRoads->Update();
    // Road a is built beforehand, so its end direction is settled and b's build will copy it
    // instead of working out its own.
    ASSERT_NE(Render(a), nullptr);
    // Created directly and not through Render, which would build the mesh before the writer thread
    // has started.
    auto* rb = static_cast<RoadRenderObj*>(GX::RoadSystem::CreateRenderObj(b));
    ASSERT_NE(rb, nullptr);
    m_objs.emplace_back(rb);
    // A writer changes a's end while holding the lock; the build must wait and see the change.
    std::atomic<bool> bLocked{false};
    std::thread writer([&] {
        std::lock_guard<std::recursive_mutex> lock(ORB::GetRoadLock());
        // Set only once the lock is held, so the main thread cannot begin the build ahead of the
        // writer.
        bLocked = true;
        // The pause gives the build time to arrive at the lock. A build that read a without
        // locking would pick up the old direction during these 100 ms and fail the last check.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Block(a).m_ptEndDir[1] = Point(1000, 1000, 0);
    });
    while (!bLocked)
        std::this_thread::yield();
    rb->Update(0, 0);
    writer.join();
    EXPECT_EQ(Block(b).m_ptEndDir[0], Point(1000, 1000, 0));
}

TEST_F(gxRoadRenderObj, TransitionRoadIsMeshedFromTheEndAwayFromAnIdleStart)
{
    const int nIdle = ORB::AddStateName(TAV::StrID("idle"));
    const int nTransition = ORB::AddStateName(TAV::StrID("transition"));
    GX::GetRoadDevice().m_nTransitionState = nTransition;
    // With a start neighbour, the mesh is reversed when that neighbour is idle and not in
    // transition. Without one, the end neighbour decides, and the mesh is reversed when the end is
    // in transition.
    struct Case {
        const char* szName;
        bool bStart, bEnd;
        int nStartState, nEndState;
        bool bReversed;
    } cases[] = {
        {"idle start", true, true, nIdle, nTransition, true},
        {"building start", true, true, nTransition, nIdle, false},
        {"no start, building end", false, true, 0, nTransition, true},
        {"no start, idle end", false, true, 0, nIdle, false},
    };
    int32_t y = 0;  // each case on a line of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        y += 10000;
        GameObject* s = c.bStart ? Straight("s", Point(0, y), Point(10000, y)) : nullptr;
        GameObject* m = Straight("m", Point(10000, y), Point(20000, y));
        GameObject* e = c.bEnd ? Straight("e", Point(20000, y), Point(30000, y)) : nullptr;
        m_pRoads->Update();
        // States are set after linking but before Render, because the direction is chosen while
        // the mesh is built.
        if (s)
            s->m_state = int16_t(c.nStartState);
        if (e)
            e->m_state = int16_t(c.nEndState);
        m->m_state = int16_t(nTransition);
        RoadRenderObj* r = Render(m);
        ASSERT_NE(r, nullptr);
        // Row 0 shows where the mesh begins: x 20000 is the road's far end and 10000 its own
        // start. The along coordinate starts from 0 in both cases.
        EXPECT_NEAR(World(*r, 0, 1).x, c.bReversed ? 20000 : 10000, 2);
        EXPECT_EQ(r->GetVertices()[1].m_nAlong, 0);
    }
}

TEST_F(gxRoadRenderObj, RoadStartingAtACrossroadBlendsFromItsCornersOverFourRows)
{
    const Point x(50000, 50000);
    Cross("x", x);
    GameObject* a = Straight("a", x, Point(80000, 50000));
    Straight("b", x, Point(50000, 80000));
    Straight("c", x, Point(20000, 50000));
    m_pRoads->Update();
    ASSERT_NE(Block(a).m_pNeighbours[0], nullptr);
    // The road starts at the junction, so the crossroad sits in neighbour slot 0.
    GameObject* pCross = Block(a).m_pNeighbours[0];
    ASSERT_TRUE(pCross->GetComponentRoad()->m_uFlags & ORB::nRoadCrossroad);
    RoadRenderObj* r = Render(a);
    ASSERT_NE(r, nullptr);
    // A crossroad keeps its four corners in the spline's points, not a curve.
    const TAV::BS3Spline& q = pCross->GetComponentRoad()->m_Spline;
    const Point corners[4] = {q.P0, q.P1, q.P2, q.P3};
    // Only the two edge vertices have to meet the corners; the middle one lies between them. One
    // centimetre is allowed for rounding.
    for (int i : {0, 2}) {
        const Point p = World(*r, 0, i);
        bool bOnCorner = false;
        for (const Point& c : corners)
            bOnCorner |= std::abs(c.x - p.x) <= 1 && std::abs(c.y - p.y) <= 1;
        EXPECT_TRUE(bOnCorner) << i << ": " << p.x << ", " << p.y;
    }
    // From row 5 on the blend is over and the road has its full 12 m again.
    for (int k = 5; k < 20; ++k)
        EXPECT_NEAR(World(*r, k, 0).y - World(*r, k, 2).y, 1200, 2) << k;

    // The crossroad itself: a 3 by 3 grid over its corners.
    RoadRenderObj* rc = Render(pCross);
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(rc->m_bCrossroad);
    GX::DrawDesc d;
    rc->m_aOps[0].GetDrawDesc(d);
    // Two gaps of 12 indices over nine vertices, although the slot has room for 60.
    EXPECT_EQ(d.m_nIndexCount, 24);
    EXPECT_EQ(d.m_nVertexCount, 9);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(rc->GetVertices()[row * 3 + col].m_nAlong, row * 500);
            EXPECT_EQ(rc->GetVertices()[row * 3 + col].m_nAcross, col * 500);
        }
    EXPECT_EQ(rc->GetDrawOrder(), 10 + 2 + 1);
    // The draw order of 13 is also packed into bits 16 to 23 of this state key.
    EXPECT_EQ((rc->m_aOps[0].m_auStateKeys[1] >> 16) & 0xFF, 13u);
}

TEST_F(gxRoadRenderObj, PointsBeyondTheInt16RangeAreClampedNotWrapped)
{
    GameObject* p = Straight("far", Point(10000, 10000), Point(60000, 10000));  // 500 m
    m_pRoads->Update();
    RoadRenderObj* r = Render(p);
    ASSERT_NE(r, nullptr);
    // Starts at the lowest int16 so that the first row passes. A wrapped position would jump back:
    // 40000 would become -25536 and break the rising order.
    int16_t nPrev = -32768;
    for (int k = 0; k < 20; ++k) {
        const int16_t x = r->GetVertices()[k * 3 + 1].m_aPos[0];
        // Equal values are allowed because several rows at the far end may all sit on the limit of
        // 32767.
        EXPECT_GE(x, nPrev) << k;
        nPrev = x;
    }
    EXPECT_EQ(nPrev, 32767);
}

TEST_F(gxRoadRenderObj, RenderRoadsZeroQueuesNothingButMeshesAreRebuilt)
{
    GameObject* p = Straight("a", Point(10000, 10000), Point(20000, 10000));
    m_pRoads->Update();
    RoadRenderObj* r = Render(p);
    ASSERT_NE(r, nullptr);
    GX::Shader shader;
    r->m_aOps[0].m_apShaders[0] = &shader;
    const int32_t nSaved = GX::g_nRenderRoads.m_nValue;
    for (int nOn : {0, 1}) {
        SCOPED_TRACE(nOn);
        GX::g_nRenderRoads.m_nValue = nOn;
        // The mark is set again in each pass, so both settings have to show a rebuild and the
        // second cannot lean on the first.
        Block(p).m_uFlags |= ORB::nRoadMeshStale;
        r->Update(0, 0);
        EXPECT_EQ(Block(p).m_uFlags & ORB::nRoadMeshStale, 0u);
        GX::RenderQueue queue(0);
        GX::PushBatch batch;
        // The push reports success either way; only the number of used batch entries tells whether
        // the road was queued.
        EXPECT_TRUE(r->PushRenderOps(queue, batch, 0, 1.0f));
        EXPECT_EQ(batch.m_nUsed, nOn);
    }
    GX::g_nRenderRoads.m_nValue = nSaved;
    // The shader is local to this test while the render object lives until TearDown, so the
    // pointer is taken out before the shader is gone.
    r->m_aOps[0].m_apShaders[0] = nullptr;
}

TEST_F(gxRoadRenderObj, DrawnAfterAMeshTheRoadKeepsTheColourWritesOn)
{
    // The queue applies each op's state words against the last op's: a road drawn after a mesh
    // must carry words of its own, or the mesh's colour writes are switched off for it.
    TEST::StateEntity entity("SampleRoad");
    GameObject* p = Straight("a", Point(10000, 10000), Point(20000, 10000));
    // The entity has to be attached before Render, since the ops checked below come from the
    // object created there.
    p->m_pEntity = entity.Get();
    m_pRoads->Update();
    RoadRenderObj* r = Render(p);
    ASSERT_NE(r, nullptr);
    // Each op is tested on both state words, and bits 20 and 21 must both be set in each.
    for (const RoadRenderObj::RoadRenderOp& op : r->m_aOps) {
        // The main pass writes the colour of both targets, with or without the equal depth test.
        EXPECT_EQ(op.m_auStateWords[1] & 0x300000u, 0x300000u) << std::hex << op.m_auStateWords[1];
        EXPECT_EQ(op.m_auStateWords[2] & 0x300000u, 0x300000u) << std::hex << op.m_auStateWords[2];
    }
    // The entity ends with this function but the game object stays in the world until TearDown, so
    // it must not keep the pointer.
    p->m_pEntity = nullptr;
}

TEST(gxRoadRenderObjGeometry, EndDirNearTakesTheStartOnlyWhenStrictlyNearer)
{
    // The result runs from the chosen end to its control point: (10, 0) at the start, and at the
    // far end (90, 20) minus (100, 0), which is (-10, 20). The point at x 50 is equally far from
    // both.
    const TAV::BS3Spline s{Point(0, 0), Point(10, 0), Point(90, 20), Point(100, 0)};
    EXPECT_EQ(GX::EndDirNear(s, Point(1, 0)), Point(10, 0));
    EXPECT_EQ(GX::EndDirNear(s, Point(50, 0)), Point(-10, 20));  // a tie goes to the end
    EXPECT_EQ(GX::EndDirNear(s, Point(99, 0)), Point(-10, 20));
}

}  // namespace
