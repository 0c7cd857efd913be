// Tests of the render engine's factory branch for roads and trails on the recording device: with the road renderer installed, the engine's start-up makes the shared road and trail objects, its factory gives road objects a road render object (a crossroad its grid) and trail objects with custom data a trail, and its shut-down releases the shared objects.
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Road/gxRoadRenderObj.h"
#include "Gx/Road/gxTrailRenderObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ViewsLayout.h"
#include "support/RecordingRenderDevice.h"
#include "support/RoadNetworkFixture.h"

namespace {

using TAV::Point;

// The class flag of trail objects (the scripts' const.cfTrail).
constexpr uint32_t kClassTrail = 0x4000;

// Runs a real engine on the recording device. The road, trail and renderer services state is
// reached through global accessors and outlives each engine, so the fixture saves or resets it
// around every test.
class gxRoadFactory : public TEST::RoadNetworkFixture {
protected:
    void SetUp() override
    {
        RoadNetworkFixture::SetUp();
        // This is a copy, taken before InstallRoadRenderer changes the services. Saved any later,
        // it would carry the road renderer into other tests.
        m_savedRenderers = GX::GetRendererServices();
        m_pSavedDevice = GX::g_pRenderDevice;
        // Must precede Create, because the engine's start-up makes the shared road and trail
        // objects through the installed renderer.
        GX::InstallRoadRenderer();
        TAV::g_CPUTaskQueue.StartThreads(2);
        m_pEngine = std::make_unique<GX::Engine>();
        // The clock stands still and sleeping returns at once, so two tick readings always differ
        // by 0 and no test depends on real time.
        m_pEngine->m_pfnTicks = [] { return int64_t(1000000); };
        m_pEngine->m_pfnSleepMs = [](int32_t) {};
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        // The device is a by-value member of the fixture, so the engine must not delete it.
        m_pEngine->m_bOwnsDevice = false;  // the fixture's
        m_pEngine->Create();
        // View 0 has to exist before its camera transform is filled in below.
        m_Layout.SetViewCount(1);
        GX::LookAt(TAV::Vec3f{0.0f, -20.0f, 10.0f}, TAV::Vec3f{0.0f, 0.0f, 0.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f},
                   m_Layout.GetCameraTransform(0));
        m_pEngine->SetViewsLayout(&m_Layout);
        m_session.SetTimeFlow(false, true, 1000);
        // The factory waits for the first cycle.
        m_pEngine->RenderFrame();
        m_pEngine->WaitFrame(false);
    }
    void TearDown() override
    {
        // The engine goes first, while the worker threads, the device, the layout and the
        // installed services are all still there.
        m_pEngine.reset();
        TAV::g_CPUTaskQueue.StartThreads(0);
        // The engine leaves the fixture's device installed.
        GX::g_pRenderDevice = m_pSavedDevice;
        GX::GetRendererServices() = m_savedRenderers;
        // Shut-down leaves 0 here, which keeps trails off. Going back to -1 lets the next test's
        // engine make them again.
        GX::GetTrailShared().m_nSlotCount = -1;
        GX::GetRoadDevice().m_nTransitionState = -1;
        RoadNetworkFixture::TearDown();
    }

    // Members are destroyed in reverse order, so the device and layout, declared before the
    // engine, outlive it.
    TEST::RecordingRenderDevice m_Device{1920, 1080};
    ORB::ViewsLayout m_Layout;
    std::unique_ptr<GX::Engine> m_pEngine;
    GX::RendererServices m_savedRenderers;
    GX::RenderDevice* m_pSavedDevice = nullptr;
};

TEST_F(gxRoadFactory, StartUpMakesTheSharedObjectsAndShutDownReleasesThem)
{
    // A reference to the live state, so the same name shows the values before and after Shutdown.
    const GX::RoadDeviceState& roads = GX::GetRoadDevice();
    EXPECT_TRUE(roads.m_bReady);
    EXPECT_EQ(int64_t(roads.m_Pool.size()), int64_t(GX::g_nMaxRoadElements.m_nValue));
    // Zero counts as a valid handle, hence the comparison with >= 0.
    EXPECT_GE(roads.m_Strip.m_nHandle, 0);
    EXPECT_GE(roads.m_Grid.m_nHandle, 0);
    const GX::TrailShared& trails = GX::GetTrailShared();
    EXPECT_EQ(trails.m_nSlotCount, int32_t(GX::g_nMaxTrails.m_nValue));
    EXPECT_GE(trails.m_Vertices.m_nHandle, 0);
    // For example, a length of 11 gives 10 * 31 * 12 = 3720 indices.
    EXPECT_EQ(trails.m_aIndices[32].m_nCount, (trails.m_nLength - 1) * 31 * 12);

    // The handles are copied out because shut-down resets the state they are read from. Clearing
    // the call log then leaves only the releases made by Shutdown.
    const int32_t hStrip = roads.m_Strip.m_nHandle, hTrailVertices = trails.m_Vertices.m_nHandle;
    m_Device.ClearCalls();
    m_pEngine->Shutdown();
    EXPECT_FALSE(roads.m_bReady);
    EXPECT_TRUE(roads.m_Pool.empty());
    EXPECT_EQ(trails.m_nSlotCount, 0) << "trails stay off for the rest of the run";
    const std::vector<std::string> released = m_Device.CallsTo("ReleaseResource");
    // Calls are logged as text and compared whole: handle 12 must appear as "ReleaseResource(12)",
    // and handle 1 cannot match it.
    for (int32_t h : {hStrip, hTrailVertices})
        EXPECT_NE(std::find(released.begin(), released.end(), "ReleaseResource(" + std::to_string(h) + ")"),
                  released.end())
            << h;
}

TEST_F(gxRoadFactory, RoadObjectsGetRoadRenderObjectsAndTrailObjectsWithCustomDataTrails)
{
    // The straight ends at (4000, 1000), exactly where the crossroad stands.
    ORB::GameObject* pRoad = Straight("road", Point(1000, 1000), Point(4000, 1000));
    ORB::GameObject* pCross = Cross("cross", Point(4000, 1000));
    // The two trail classes differ only in cfComponentCustomData, so that flag alone decides the
    // different results below.
    ORB::ClassRecord* pTrailClass = MakeClass("FactoryTrail", kClassTrail | ORB::cfComponentCustomData | ORB::cfComponentAttach);
    ORB::ClassRecord* pBareTrailClass = MakeClass("FactoryBareTrail", kClassTrail | ORB::cfComponentAttach);
    ORB::GameObject* pTrail = Make(pTrailClass, Point(1000, 1000, 0));
    ORB::GameObject* pBareTrail = Make(pBareTrailClass, Point(1000, 1000, 0));

    // Read after the scene objects exist, so only the two factory calls lie between this count and
    // the next.
    const size_t nFreeBefore = GX::GetRoadDevice().m_FreeSlots.size();
    // The cast gives null both for no object and for one of another type, so a single check covers
    // both.
    auto* pRoadObj = dynamic_cast<GX::RoadRenderObj*>(m_pEngine->CreateRenderObject(pRoad, nullptr));
    ASSERT_NE(pRoadObj, nullptr) << "an efRoad object gets a road render object";
    EXPECT_FALSE(pRoadObj->m_bCrossroad);
    auto* pCrossObj = dynamic_cast<GX::RoadRenderObj*>(m_pEngine->CreateRenderObject(pCross, nullptr));
    ASSERT_NE(pCrossObj, nullptr);
    EXPECT_TRUE(pCrossObj->m_bCrossroad);
    EXPECT_EQ(GX::GetRoadDevice().m_FreeSlots.size(), nFreeBefore - 2) << "each took a pool slot";
    GX::DrawDesc road, cross;
    // The index count tells which shared geometry an object draws: the strip for a straight, the
    // grid for a crossroad.
    pRoadObj->m_aOps[0].GetDrawDesc(road);
    pCrossObj->m_aOps[0].GetDrawDesc(cross);
    EXPECT_EQ(road.m_nIndexCount, GX::kRoadStripIndexCount);
    EXPECT_EQ(cross.m_nIndexCount, GX::kRoadGridIndexCount);

    EXPECT_NE(dynamic_cast<GX::TrailRenderObj*>(m_pEngine->CreateRenderObject(pTrail, nullptr)), nullptr)
        << "a trail object with custom data gets a trail";
    EXPECT_EQ(m_pEngine->CreateRenderObject(pBareTrail, nullptr), nullptr) << "without custom data nothing";

    // Without the road renderer the engine draws neither.
    GX::GetRendererServices().SetRoads(nullptr);
    // The same objects succeeded above, so the null results come from the removed service alone.
    EXPECT_EQ(m_pEngine->CreateRenderObject(pRoad, nullptr), nullptr);
    EXPECT_EQ(m_pEngine->CreateRenderObject(pTrail, nullptr), nullptr);
    // TearDown destroys the engine before restoring the saved services, so the road renderer is
    // put back for that shut-down.
    GX::InstallRoadRenderer();
}

}  // namespace
