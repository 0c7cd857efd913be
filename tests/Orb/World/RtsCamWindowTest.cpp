// End-to-end tests of the strategy camera in the views layout over the sample map under a private X server: a timed move to the map centre seen through the view's matrices, and window messages (a wheel notch, an arrow key held) reaching the camera through the terminal.
#include "Orb/World/RtsCam.h"

#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Core/crTime.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/EngineScriptTest.h"
#include "support/XvfbDisplay.h"
#include "tools/SampleMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

// SDL reaches the session bus (screen-saver inhibition), whose library keeps one buffer to exit.
// A window with an OpenGL visual loads Mesa's GLX, whose driver keeps a once-made buffer past
// the driver's unloading (the driver's own frames are gone by then, GLX's are still named).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libGLX_mesa.so\n";
}

namespace {

using TAV::Point;
using TAV::Vec3f;

// A back buffer of 1024 x 768 pixels onto which the view projects.
class BackBuffer1024 : public ORB::IWorldRenderer {
public:
    void GetBackBufferSize(int32_t& nWidth, int32_t& nHeight) override { nWidth = 1024, nHeight = 768; }
    void GetMainTargetSize(int32_t& nWidth, int32_t& nHeight) override { nWidth = 1024, nHeight = 768; }
};

void UntitledWindow(TAV::Terminal::WindowSettings& settings)
{
    settings.m_sTitle = "Camera test";
}

class RtsCamWindow : public TEST::EngineScriptTest {
protected:
    static void SetUpTestSuite()
    {
        TAV::InitTimer();
        s_pDisplay = std::make_unique<TEST::XvfbDisplay>();
    }
    static void TearDownTestSuite()
    {
        PLAT::DoneVideo();
        s_pDisplay.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_pDisplay->IsReady()) << "Xvfb did not start";
        TAV::RegisterPageCodecs();
        const std::filesystem::path maps = TOOLS::FindSampleMapsFolder();
        ASSERT_FALSE(maps.empty()) << "data/maps/sample not found";
        EngineScriptTest::SetUp();
        TAV::RefPtr<TAV::IFileSystem> pFS;
        ASSERT_EQ(TAV::CreateWinFS((maps.string() + "/").c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        ORB::GetEngineServices().SetTerrain(&ORB::GetTerrainServices());
        ORB::GetEngineServices().SetWorldRenderer(&m_backBuffer);
        m_pRealm = ORB::CreateRealm("sample/", nullptr);
        ASSERT_NE(m_pRealm, nullptr);
        ORB::g_pGameSession = &m_session;
        ORB::g_pRealm = m_pRealm;

        TAV::Terminal::SetWindowSettingsSource(UntitledWindow);
        ASSERT_TRUE(TAV::Terminal::CreateWindow(0));
        TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
        Settle();
        // A display server without a window manager need not hand the window the focus; the
        // window procedure's own switch then stands in for it.
        if (!TAV::Terminal::IsWindowActive())
            TAV::Terminal::SetWindowActive(true);
        const Point size = TAV::Terminal::GetClientSize();
        Send(PLAT::WindowEventKind::MouseMove, 0, size.x / 2, size.y / 2);

        ORB::g_pViewsLayout = &m_layout;
        m_layout.SetViewCount(1);
        m_layout.SetViewport(0, TAV::Box(Point(0, 0), Point(1024, 768)));
        m_layout.SetControllerType(0, ORB::kControllerStrategy);
        GX::RtsCam::s_nWheelAccum.store(0);
    }
    void TearDown() override
    {
        m_layout.ResetCameras();
        ORB::g_pViewsLayout = nullptr;
        TAV::Terminal::DestroyWindow();
        TAV::Terminal::DrainInput();
        TAV::Terminal::ResetTerminal();
        TAV::Terminal::ClearKeysPressed();
        TAV::Terminal::SetScriptThread(0);
        ORB::g_pRealm = nullptr;
        ORB::g_pGameSession = nullptr;
        delete m_pRealm;
        ORB::GetEngineServices().SetWorldRenderer(nullptr);
        ORB::GetEngineServices().SetTerrain(nullptr);
        ORB::DestroyMapChunkPool();
        TAV::FS::SetGlobalFS(nullptr);
        GX::RtsCam::s_nWheelAccum.store(0);
        EngineScriptTest::TearDown();
    }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            TAV::Terminal::PumpMessages();
            PLAT::SleepMs(TAV::Terminal::kResizeDebounceMs + 50);
        }
        TAV::Terminal::PumpMessages();
        TAV::Terminal::DrainInput();
    }
    // One window message through the platform's queue, the pump and the game thread's dispatch.
    static void Send(PLAT::WindowEventKind eKind, int32_t nVKey, int32_t nX = 0, int32_t nY = 0, int32_t nWheel = 0)
    {
        PLAT::WindowMessage msg;
        msg.m_eKind = eKind;
        msg.m_nVKey = nVKey;
        msg.m_nX = nX;
        msg.m_nY = nY;
        msg.m_nWheel = nWheel;
        ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
        ASSERT_TRUE(TAV::Terminal::PumpMessages());
        TAV::Terminal::DrainInput();
    }
    void Frames(int n, float fStep)
    {
        for (int i = 0; i < n; ++i)
            m_layout.UpdateCameras(fStep);
    }
    GX::RtsCam& Cam() { return m_layout.GetView(0).m_Strategy; }
    // Moves the camera to the map centre over one second, 50 m south of it and 40 m above, and
    // lets it settle: the camera starts unplaced, level with its look-at, and the height it
    // restores to the lowest allowed above the look-at eases in over the following frames.
    void MoveToCentre()
    {
        const int32_t nCentre = m_pRealm->GetTerrain()->GetMapWidth() / 2;
        int32_t nGround = 0;
        ASSERT_TRUE(Cam().GroundHeightAt(Point(nCentre, nCentre), nGround));
        Cam().SetCameraTransition(Point(nCentre, nCentre - 5000, nGround + 4000), Point(nCentre, nCentre, nGround),
                                  1.0f, nullptr, false);
        Frames(80, 0.05f);
    }

    static std::unique_ptr<TEST::XvfbDisplay> s_pDisplay;
    BackBuffer1024 m_backBuffer;
    ORB::GameSession m_session;
    ORB::Realm* m_pRealm = nullptr;
    ORB::ViewsLayout m_layout;
};
std::unique_ptr<TEST::XvfbDisplay> RtsCamWindow::s_pDisplay;

TEST_F(RtsCamWindow, TimedMoveCentresTheMapInTheView)
{
    ASSERT_EQ(m_layout.GetCurrentCamera(), &Cam());
    MoveToCentre();
    EXPECT_FALSE(Cam().IsMoving());
    const GX::RtsCamState s = Cam().GetState();
    const float fCentre = float(m_pRealm->GetTerrain()->GetMapWidth()) * 0.005f;
    EXPECT_NEAR(s.m_vLookAt.x, fCentre, 1e-3f);
    EXPECT_NEAR(s.m_vLookAt.y, fCentre, 1e-3f);

    // The centre at the middle of the viewport, the forward axis down toward it.
    const GX::View& view = m_layout.GetGxView(0);
    Point screen;
    const Point centre(int32_t(fCentre * 100), int32_t(fCentre * 100), int32_t(s.m_vLookAt.z * 100));
    EXPECT_TRUE(view.GameToScreen(centre, screen));
    EXPECT_LE(std::abs(screen.x - 512), 1);
    EXPECT_LE(std::abs(screen.y - 384), 1);
    const GX::CameraFrame& frame = m_layout.GetCameraTransform(0);
    const Vec3f eye{frame.m_Translation[0], frame.m_Translation[1], frame.m_Translation[2]};
    const Vec3f toward = Vec3f::Normalize(s.m_vLookAt - eye);
    EXPECT_LT(frame.m_Rotation[8], 0);
    EXPECT_NEAR(frame.m_Rotation[6], toward.x, 1e-4f);
    EXPECT_NEAR(frame.m_Rotation[7], toward.y, 1e-4f);
    EXPECT_NEAR(frame.m_Rotation[8], toward.z, 1e-4f);
}

TEST_F(RtsCamWindow, ArrowKeyHeldHalfASecondPansByTheBorderSpeed)
{
    MoveToCentre();
    const GX::RtsCamState before = Cam().GetState();
    Send(PLAT::WindowEventKind::KeyDown, 0x27);  // right arrow
    EXPECT_TRUE(Cam().IsPanKeyHeld(GX::RtsCam::kPanRight));
    Frames(10, 0.05f);
    Send(PLAT::WindowEventKind::KeyUp, 0x27);
    Frames(4, 0.05f);
    EXPECT_FALSE(Cam().IsPanKeyHeld(GX::RtsCam::kPanRight));
    // Each pan step: heightOffset × dt / minHeight × (zoom + 1) / 2 × moveSpeedNormal; a frame
    // runs one pan step per pad controller, two.
    const float fPerFrame = 2 * before.m_fHeightOffset * 0.05f / before.m_fMinHeight * before.m_fMoveSpeedNormal;
    const GX::RtsCamState after = Cam().GetState();
    const float fMoved = std::hypot(after.m_vLookAt.x - before.m_vLookAt.x, after.m_vLookAt.y - before.m_vLookAt.y);
    EXPECT_NEAR(fMoved, 10 * fPerFrame, 1e-2f);
    // Straight to the right of the view.
    const GX::CameraFrame& frame = m_layout.GetCameraTransform(0);
    const float fRight = std::hypot(frame.m_Rotation[0], frame.m_Rotation[1]);
    EXPECT_NEAR((after.m_vLookAt.x - before.m_vLookAt.x) * frame.m_Rotation[0] / fRight +
                    (after.m_vLookAt.y - before.m_vLookAt.y) * frame.m_Rotation[1] / fRight,
                fMoved, 1e-2f);
}

TEST_F(RtsCamWindow, WheelNotchZoomsByTheScrollStep)
{
    MoveToCentre();
    Send(PLAT::WindowEventKind::Wheel, 0, 0, 0, 120);
    EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), -5);
    // The backlog drains 2, 1, 1 and keeps 1; each step zooms by 0.001 per wheel step over 0.1 s.
    Frames(10, 0.05f);
    EXPECT_EQ(GX::RtsCam::s_nWheelAccum.load(), -1);
    const GX::RtsCamState s = Cam().GetState();
    EXPECT_NEAR(s.m_fZoomTarget, 0.998f * 0.999f * 0.999f, 1e-5f);
    EXPECT_NEAR(s.m_fZoom, s.m_fZoomTarget, 1e-5f);
}

}  // namespace
