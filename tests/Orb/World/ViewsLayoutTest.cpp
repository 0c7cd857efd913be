// Tests of the views layout: view count, current view, controller switching and locks, viewport scaling, camera updates and its saved form.
#include "Orb/World/EngineServices.h"
#include "Orb/World/ViewsLayout.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ORB::ViewsLayout;

// Counts the controller calls the layout makes.
class CountingCam : public GX::FrameController {
public:
    void Activate() override { ++m_nActivate; }
    void Deactivate() override { ++m_nDeactivate; }
    // Keeps the step instead of a count, so a test can tell that the frame time arrived unchanged.
    void Update(float f) override { m_fLastStep = f; }
    int m_nActivate = 0, m_nDeactivate = 0;
    float m_fLastStep = 0;
};

// The count runs from 0, before the first call, to at most 2, and a call never brings it back to
// 0: -3 gives 1 and 5 gives 2. The loop reuses one layout, so the cases also cover repeating a
// count and growing from 1 to 2.
TEST(ViewsLayout, ViewCountIsClampedAndNewViewsCopyViewZero)
{
    ViewsLayout layout;
    EXPECT_EQ(layout.GetViewCount(), 0);
    for (auto [n, nExpected] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {5, 2}}) {
        SCOPED_TRACE(n);
        layout.SetViewCount(n);
        EXPECT_EQ(layout.GetViewCount(), nExpected);
    }

    ViewsLayout fresh;
    fresh.SetViewCount(1);
    // Set while there is one view, so 321 can reach view 1 only through the growth to two.
    fresh.GetSceneParams(0).SetParam(TAV::StrID("FogStart"), 0, 321, 0, 0);
    fresh.SetControllerType(1, ORB::kControllerOrbit);
    fresh.SetViewCount(2);
    EXPECT_EQ(fresh.GetSceneParams(1).GetParam(TAV::StrID("FogStart"), 0, 0), 321);
    fresh.SetViewCount(1);
    // View 1 stays readable after the count drops to 1, which lets the test see that its
    // controller is gone and the orbit camera is detached.
    EXPECT_EQ(fresh.GetControllerType(1), ORB::kControllerNone);
    EXPECT_EQ(fresh.GetView(1).m_Orbit.GetView(), nullptr);
}

TEST(ViewsLayout, CurrentViewBeforeAndAfterTheCount)
{
    ViewsLayout layout;
    layout.SetCurrentView(1);
    // With no views yet, the index falls back to 0 instead of keeping the 1.
    EXPECT_EQ(layout.GetCurrentView(), 0);
    layout.SetViewCount(2);
    layout.SetCurrentView(7);
    EXPECT_EQ(layout.GetCurrentView(), 1);
    layout.SetCurrentView(-1);
    EXPECT_EQ(layout.GetCurrentView(), 0);
    layout.SetCurrentView(1);
    EXPECT_EQ(layout.GetCurrentCamera(), nullptr);
    // Index -1 means the current view, here 1, so the flying camera goes there and view 0 stays
    // without a controller.
    layout.SetControllerType(-1, ORB::kControllerFlying);
    EXPECT_EQ(layout.GetControllerType(1), ORB::kControllerFlying);
    EXPECT_EQ(layout.GetCurrentCamera(), &layout.GetView(1).m_Flying);
    layout.SetCurrentView(0);
    EXPECT_EQ(layout.GetCurrentCamera(), nullptr);
}

TEST(ViewsLayout, ControllerSwitchCarriesTheLock)
{
    for (bool bLocked : {true, false}) {
        SCOPED_TRACE(bLocked);
        // A new layout for each pass, so the lock of the first cannot leak into the second.
        ViewsLayout layout;
        layout.SetViewCount(1);
        layout.SetControllerType(0, ORB::kControllerStrategy);
        if (bLocked)
            layout.LockCamera(0);
        layout.SetControllerType(0, ORB::kControllerFlying);
        EXPECT_EQ(layout.GetControllerType(0), ORB::kControllerFlying);
        EXPECT_EQ(layout.IsLocked(0), bLocked);
        // Switching attaches the new controller to the view's own camera transform and detaches
        // the old one, so two embedded cameras never drive the same transform here.
        EXPECT_EQ(layout.GetView(0).m_Flying.GetView(), &layout.GetView(0).m_Camera);
        EXPECT_EQ(layout.GetView(0).m_Strategy.GetView(), nullptr);
    }

    ViewsLayout layout;
    layout.SetViewCount(1);
    layout.SetControllerType(0, ORB::kControllerOrbit);
    // An unknown type is ignored and the orbit camera stays; only kControllerNone removes it.
    layout.SetControllerType(0, 7);
    EXPECT_EQ(layout.GetControllerType(0), ORB::kControllerOrbit);
    layout.SetControllerType(0, ORB::kControllerNone);
    EXPECT_EQ(layout.GetControllerType(0), ORB::kControllerNone);
    EXPECT_FALSE(layout.IsLocked(0));
    layout.LockCamera(0);  // without a controller: nothing
    EXPECT_FALSE(layout.IsLocked(0));
}

TEST(ViewsLayout, ForeignControllerIsActivatedAndDeactivated)
{
    ViewsLayout layout;
    layout.SetViewCount(2);
    CountingCam cam;
    layout.SetController(1, &cam);
    EXPECT_EQ(cam.m_nActivate, 1);
    // The type is None although a controller is active, so None alone does not prove that a view
    // is free; GetActiveController tells the two apart.
    EXPECT_EQ(layout.GetControllerType(1), ORB::kControllerNone);  // not an embedded one
    layout.UpdateCameras(0.25f);
    EXPECT_FLOAT_EQ(cam.m_fLastStep, 0.25f);
    // Detaches the controller while it still exists: cam is declared after the layout and is
    // therefore destroyed first.
    layout.ResetCameras();
    EXPECT_EQ(cam.m_nDeactivate, 1);
    EXPECT_EQ(cam.GetView(), nullptr);
    EXPECT_EQ(layout.GetActiveController(1), nullptr);
}

TEST(ViewsLayout, UpdateCopiesTheCameraIntoItsView)
{
    ViewsLayout layout;
    layout.SetViewCount(1);
    // A camera without a position holds NaN, which the end of the test uses as the mark of an
    // untouched view. NaN equals nothing, itself included, hence isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(layout.GetGxView(0).m_Camera.m_Translation[0]));
    EXPECT_FLOAT_EQ(layout.GetGxView(0).m_fFovY, 1.287f);
    layout.GetCameraTransform(0).m_Translation[0] = 12;
    layout.GetCameraTransform(1).m_Translation[0] = 34;  // beyond the count: not updated
    layout.UpdateCameras(0.0f);
    EXPECT_FLOAT_EQ(layout.GetGxView(0).m_Camera.m_Translation[0], 12);
    EXPECT_TRUE(std::isnan(layout.GetGxView(1).m_Camera.m_Translation[0]));
}

TEST(ViewsLayout, ViewportIsScaledToTheMainTarget)
{
    // A renderer with a 1280 x 720 back buffer and a 1920 x 1080 main target.
    static TAV::Box s_Seen;
    // A local class cannot use the automatic variables of its function, so the box it receives
    // goes into a static.
    struct Renderer final : ORB::IWorldRenderer {
        void GetBackBufferSize(int32_t& w, int32_t& h) override { w = 1280, h = 720; }
        void GetMainTargetSize(int32_t& w, int32_t& h) override { w = 1920, h = 1080; }
        void SetViewport(const TAV::Box& box, GX::View&) override { s_Seen = box; }
    } renderer;
    ORB::GetEngineServices().SetWorldRenderer(&renderer);
    ViewsLayout layout;
    layout.SetViewCount(1);
    // Both axes scale by 1.5 (1920 / 1280 and 1080 / 720): 640 becomes 960 and 720 becomes 1080,
    // while the z values 3 and 5 pass through unscaled.
    layout.SetViewport(0, TAV::Box(TAV::Point(0, 0, 3), TAV::Point(640, 720, 5)));
    const TAV::Box expected(TAV::Point(0, 0, 3), TAV::Point(960, 1080, 5));
    EXPECT_EQ(layout.GetViewport(0), expected);
    EXPECT_EQ(s_Seen, expected);
    // 1 × 1.5 = 1.5 becomes 1 and 3 × 1.5 = 4.5 becomes 4.
    layout.SetViewport(0, TAV::Box(TAV::Point(1, 1), TAV::Point(3, 3)));  // truncated
    EXPECT_EQ(layout.GetViewport(0), TAV::Box(TAV::Point(1, 1), TAV::Point(4, 4)));
    // The services record outlives this test, so it must not keep a pointer to the local renderer.
    ORB::GetEngineServices().SetWorldRenderer(nullptr);
}

TEST(ViewsLayout, LockViewNeedsALayout)
{
    EXPECT_FALSE(ViewsLayout::LockView(0));
    ViewsLayout layout;
    ORB::g_pViewsLayout = &layout;
    {
        // The inner block ends the lock's life before the global pointer is cleared. View 0's
        // parameters can be locked even though no view count was set.
        ORB::LockedSceneParams locked = ViewsLayout::LockView(-1);
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked.Get(), &layout.GetSceneParams(0));
    }
    ORB::g_pViewsLayout = nullptr;
}

// A stream of the given version over a memory block.
struct Stream {
    TAV::RefPtr<TAV::IBlock> m_pBlock;
    TAV::RefPtr<TAV::IPersistStream> m_pStream;
};

Stream Writer(uint32_t uVersion)
{
    Stream s;
    TAV::CreateMemBlock(s.m_pBlock, 4096);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(TAV::OpenPersistWriteStream(s.m_pStream, s.m_pBlock, TAV::ClassTag("test"), uVersion), nullptr);
    return s;
}

Stream Reader(const Stream& written)
{
    Stream s;
    // Shares the written block instead of copying it; the tests drop the writing stream before
    // they read.
    s.m_pBlock = written.m_pBlock;
    EXPECT_EQ(TAV::OpenPersistReadStream(s.m_pStream, s.m_pBlock, TAV::ClassTag("test")), nullptr);
    return s;
}

TEST(ViewsLayout, PersistRoundTrip)
{
    ViewsLayout saved;
    saved.SetViewCount(2);
    saved.GetCameraTransform(0).m_Translation[0] = 5;
    saved.GetCameraTransform(1).m_Translation[0] = 6;
    // Set on view 1, whose flying camera is not the active one, so the value should survive
    // loading. View 0 shows the opposite case.
    saved.GetView(1).m_Flying.m_fValues[1] = 33;
    saved.SetControllerType(0, ORB::kControllerFlying);
    // Locks an embedded camera that is not active: the lock is saved per camera, not just for the
    // one in control.
    saved.GetView(0).m_Orbit.Lock();
    saved.SetControllerType(1, ORB::kControllerStrategy);
    Stream w = Writer(14);
    // A record takes 486 bytes, so two of them with the 8 bytes of counts and the 12 that an empty
    // stream already measures make 992.
    ASSERT_EQ(saved.Persist(w.m_pStream.Get()), nullptr);
    // view count, record count, then per record 13 floats, 1 + 8, 1, the strategy camera's 185,
    // the third-person camera's 235 (nothing followed), type
    EXPECT_EQ(w.m_pBlock->GetSize(), 12u + 8u + 2u * (52u + 9u + 1u + 185u + 235u + 4u));
    w.m_pStream = nullptr;

    ViewsLayout loaded;
    Stream r = Reader(w);
    ASSERT_EQ(loaded.Persist(r.m_pStream.Get()), nullptr);
    EXPECT_EQ(loaded.GetViewCount(), 2);
    EXPECT_EQ(loaded.GetControllerType(0), ORB::kControllerFlying);
    EXPECT_TRUE(loaded.GetView(0).m_Orbit.IsLocked());
    EXPECT_FALSE(loaded.GetView(1).m_Orbit.IsLocked());
    EXPECT_FLOAT_EQ(loaded.GetView(1).m_Flying.m_fValues[1], 33);
    // The active flying camera takes its speeds from the variables when it is activated again.
    EXPECT_FLOAT_EQ(loaded.GetView(0).m_Flying.GetNormalSpeed(), 8);
    EXPECT_FLOAT_EQ(loaded.GetCameraTransform(0).m_Translation[0], 5);
    // The strategy camera places itself anew.
    EXPECT_EQ(loaded.GetControllerType(1), ORB::kControllerStrategy);
    EXPECT_TRUE(std::isnan(loaded.GetCameraTransform(1).m_Translation[0]));
}

TEST(ViewsLayout, OldStreamsHoldNoLayout)
{
    ViewsLayout layout;
    Stream w = Writer(3);
    ASSERT_EQ(layout.Persist(w.m_pStream.Get()), nullptr);
    // Version 3 writes nothing of the layout, leaving just those 12 bytes, and reading it back
    // succeeds with the count still 0.
    EXPECT_EQ(w.m_pBlock->GetSize(), 12u);
    w.m_pStream = nullptr;
    Stream r = Reader(w);
    ASSERT_EQ(layout.Persist(r.m_pStream.Get()), nullptr);
    EXPECT_EQ(layout.GetViewCount(), 0);
}

TEST(ViewsLayout, ForgedLayoutsAreRefused)
{
    const struct {
        const char* szWhat;
        int32_t nCount, nRecords, nType;
    } kCases[] = {
        {"three records", 1, 3, 0},
        {"negative records", 1, -1, 0},
        {"view count 9", 9, 1, 0},
        {"controller type 5", 1, 1, 5},
        {"controller type -1", 1, 1, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szWhat);
        Stream w = Writer(14);
        TAV::IPersistStream* s = w.m_pStream.Get();
        int32_t nCount = c.nCount, nRecords = c.nRecords;
        s->Persist(nCount);
        s->Persist(nRecords);
        // These 15 floats and the two bytes below fill the record's first 62 bytes (52 + 9 + 1).
        // Their order differs from the real fields, which does not matter while everything is
        // zero.
        for (int i = 0; i < 13 + 2; ++i) {
            float f = 0;
            s->Persist(f);
        }
        uint8_t uByte = 0;
        s->Persist(uByte);
        s->Persist(uByte);
        // A strategy camera of all zeros.
        for (int i = 0; i < 185; ++i)
            s->Persist(uByte);
        // A third-person camera of all zeros: nothing followed.
        for (int i = 0; i < 235; ++i)
            s->Persist(uByte);
        int32_t nType = c.nType;
        // The type closes the record, so the two type cases reach their check only if the sizes
        // above match what Persist reads. A change to the saved form must be followed here.
        s->Persist(nType);
        w.m_pStream = nullptr;
        ViewsLayout layout;
        Stream r = Reader(w);
        // Compares the pointers, not the text, so Persist has to return this very constant.
        EXPECT_EQ(layout.Persist(r.m_pStream.Get()), TAV::g_szErrInvalidFormat);
    }
}

}  // namespace
