// Tests of the render engine over the recording device with real CPU workers and a test clock: build starts and the early start, pausing, dropped and refused frames, present cancellation, frame pacing, scene flags, main targets, the scene copy, video modes, noise textures, the fog-of-war upload, the clear colour from the view's fog, the render-object factory's limits, the shut-down order, the dynamic textures' slot view, and no engine without a window.
#include "Gx/Render/gxEngine.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Orb/World/EngineServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxReloadLua.h"
#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Post/gxPostProcess.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/ShellApi/gxShellRenderer.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Sky/gxSky.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/SceneParams.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/DrawPassesScope.h"
#include "support/RecordingRenderDevice.h"
#include "support/StateEntity.h"
#include "support/TerminalEventShell.h"
#include "support/WorldFixture.h"

namespace {

int64_t g_nEngineTicks = 0;  // 10 µs units
std::vector<int32_t> g_EngineSleeps;

// Restores a renderer setting when the test ends.
class SettingScope {
public:
    SettingScope(ORB::LuaInt& var, int32_t nValue) : m_Var(var), m_nOld(var.m_nValue) { var.m_nValue = nValue; }
    ~SettingScope() { m_Var.m_nValue = m_nOld; }

private:
    ORB::LuaInt& m_Var;
    int32_t m_nOld;
};

class gxEngineFrame : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        TAV::g_CPUTaskQueue.StartThreads(2);
        g_nEngineTicks = 1000000;
        g_EngineSleeps.clear();
        m_pSavedDevice = GX::g_pRenderDevice;
        GX::InstallPostProcessing();
        GX::InstallSky();
        GX::InstallLighting();
        m_pEngine = std::make_unique<GX::Engine>();
        m_pEngine->m_pfnTicks = [] { return g_nEngineTicks; };
        m_pEngine->m_pfnSleepMs = [](int32_t nMs) { g_EngineSleeps.push_back(nMs); };
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        m_pEngine->m_bOwnsDevice = false;  // the fixture's
        m_pEngine->Create();
        m_Layout.SetViewCount(1);
        PlaceCamera(0.0f, -20.0f, 10.0f);
        m_pEngine->SetViewsLayout(&m_Layout);
        m_session.SetTimeFlow(false, true, 1000);
    }
    void TearDown() override
    {
        m_pEngine.reset();
        // The engine leaves the device it does not own set; the next suite in this process must
        // not find it.
        GX::g_pRenderDevice = m_pSavedDevice;
        TAV::g_CPUTaskQueue.StartThreads(0);
        WorldFixture::TearDown();
    }
    void PlaceCamera(float x, float y, float z)
    {
        GX::Transform& cam = m_Layout.GetCameraTransform(0);
        GX::LookAt(TAV::Vec3f{x, y, z}, TAV::Vec3f{0.0f, 0.0f, 0.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f}, cam);
    }
    size_t Presents() const { return m_Device.CallsTo("Present").size(); }
    // Draws frames until the engine has presented one more time or nMax frames were tried.
    void Frame()
    {
        m_pEngine->RenderFrame();
    }

    TEST::RecordingRenderDevice m_Device{1920, 1080};
    GX::RenderDevice* m_pSavedDevice = nullptr;
    TEST::RestoreOnExit<GX::RendererServices> m_Renderers{GX::GetRendererServices()};
    ORB::ViewsLayout m_Layout;
    std::unique_ptr<GX::Engine> m_pEngine;
};

}  // namespace

TEST_F(gxEngineFrame, FramesAreDrawnAndPresentedWithTheirBuildOverlappingTheNext)
{
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(m_pEngine->m_nFramesDrawn, 5u);
    EXPECT_EQ(Presents(), 5u);
    m_pEngine->Flush(true);
    EXPECT_EQ(m_pEngine->m_nCycles, 6) << "the next frame's build starts at the end of each draw";
    EXPECT_EQ(m_pEngine->m_pFrameInBuild, nullptr);
    EXPECT_EQ(m_pEngine->m_nQueuedFrameTasks.load(), 0);
}

// The view's fog colour with its gamma (a gamma colour of 0 squares the channels) and the bloom
// term as alpha clears the forward main scene.
TEST_F(gxEngineFrame, TheMainSceneClearsToTheFogColourOfItsView)
{
    SettingScope forward(GX::g_nRenderDeferred, 0);
    ORB::SceneParams& params = m_Layout.GetSceneParams(0);
    params.SetParam(TAV::StrID("FogColor"), 0, int32_t(0xFF804020u), 0, 0);
    params.SetParam(TAV::StrID("Gamma"), 0, int32_t(0xFF000000u), 0, 0);
    params.SetParam(TAV::StrID("Bloom"), 4, 100, 0, 0);
    Frame();
    Frame();
    EXPECT_EQ(m_pEngine->m_nClearColor, 0xFF401004u);
    const std::vector<std::string> clears = m_Device.CallsTo("ClearColor");
    EXPECT_NE(std::find(clears.begin(), clears.end(), "ClearColor(-1, 0xFF401004)"), clears.end());
}

TEST_F(gxEngineFrame, EarlyStartWithPendingRequestsConsumesThemAndStartsNothing)
{
    Frame();
    m_pEngine->WaitFrame(false);
    ASSERT_EQ(m_pEngine->m_nQueuedFrameTasks.load(), 0);
    const int32_t nParity = m_pEngine->m_nBuildParity;
    const int32_t nCycles = m_pEngine->m_nCycles;

    m_pEngine->m_nPendingRenderRequests = 3;
    m_pEngine->RequestEarlyFrameBuild();
    EXPECT_EQ(m_pEngine->m_nPendingRenderRequests.load(), 0);
    EXPECT_EQ(m_pEngine->m_nBuildParity, nParity);
    EXPECT_FALSE(m_pEngine->m_bStartBuildWhenIdle.load());

    m_pEngine->RequestEarlyFrameBuild();
    EXPECT_NE(m_pEngine->m_nBuildParity, nParity) << "without pending requests the early start builds";
    m_pEngine->WaitFrame(false);
    EXPECT_EQ(m_pEngine->m_nCycles, nCycles + 1);
}

namespace {
uint32_t g_uStampAtRequest = 0;
uint32_t g_uStampLaterInDraw = 0;
uint32_t g_uFrameStampLaterInDraw = 0;
int g_nEarlyRequests = 0;
}  // namespace

TEST_F(gxEngineFrame, TailTasksOfAnEarlyBuildNeverQueueBeforeTheDrawThatStartedItEnds)
{
    SettingScope deferred(GX::g_nRenderDeferred, 1);
    Frame();
    m_pEngine->WaitFrame(false);
    g_nEarlyRequests = 0;
    // The deferred lighting asks for the next build while the frame draws; the workers get time
    // to run everything they may.
    struct EarlyRequestPass : GX::IDrawPass {
        const char* GetName() const override { return "early request"; }
        void Draw(const GX::DrawPassArgs&) override
        {
            GX::Engine& engine = *GX::g_pEngine;
            ++g_nEarlyRequests;
            g_uStampAtRequest = engine.m_nPublishedStamp;
            const int32_t nCycles = engine.m_nCycles;
            engine.RequestEarlyFrameBuild();
            for (int i = 0; i < 200 && engine.m_nCycles == nCycles; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            g_uStampLaterInDraw = engine.m_nPublishedStamp;
            g_uFrameStampLaterInDraw = engine.m_nFrameStamp;
        }
    } earlyRequest;
    GX::DrawPassList& passes = GX::GetDrawPasses();
    const GX::DrawPassList saved = passes;
    if (GX::IDrawPass* pDeferred = passes.Find(GX::DrawStep::DeferredScene, "deferred scene"))
        passes.Unregister(pDeferred);
    passes.Register(GX::DrawStep::DeferredScene, &earlyRequest);
    Frame();
    ASSERT_EQ(g_nEarlyRequests, 1);
    EXPECT_NE(g_uFrameStampLaterInDraw & ~0x3FFu, g_uStampAtRequest & ~0x3FFu) << "the early build began";
    EXPECT_EQ(g_uStampLaterInDraw, g_uStampAtRequest) << "its stamp task is part of the tail";
    passes = saved;
    m_pEngine->WaitFrame(false);
    EXPECT_EQ(m_pEngine->m_nPublishedStamp, m_pEngine->m_nFrameStamp) << "the tail ran after the draw";
    EXPECT_EQ(m_pEngine->m_nQueuedFrameTasks.load(), 0);
}

// A drawn view begins every pass before its scenes, with its frame and no scene; a scene's pass
// draws with the scene's block, which is the current one meanwhile; after the frame the engine's
// own block is current again.
TEST_F(gxEngineFrame, PassesBeginTheViewBeforeItsScenesAndDrawWithTheCurrentBlock)
{
    Frame();
    m_pEngine->WaitFrame(false);
    struct ProbePass : GX::IDrawPass {
        const char* GetName() const override { return "probe"; }
        void BeginFrame(const GX::DrawPassArgs& args) override
        {
            m_Log.push_back(args.m_pFrame && !args.m_pScene && !args.m_pConstants ? "begin" : "begin without its frame");
        }
        void Draw(const GX::DrawPassArgs& args) override
        {
            const bool bCurrent = args.m_pScene && args.m_pConstants == GX::CurrentFrameConstants();
            m_Log.push_back(bCurrent ? "draw" : "draw off the current block");
        }
        std::vector<std::string> m_Log;
    } probe;
    GX::DrawPassList& passes = GX::GetDrawPasses();
    const GX::DrawPassList saved = passes;
    passes.Register(GX::DrawStep::EditorBrush, &probe);
    Frame();
    passes = saved;
    EXPECT_EQ(probe.m_Log, (std::vector<std::string>{"begin", "draw"}));
    EXPECT_EQ(GX::CurrentFrameConstants(), m_pEngine->m_pFrameConstants);
}

TEST_F(gxEngineFrame, PausedRenderingDrawsOneFramePerStepRequest)
{
    Frame();
    m_pEngine->m_bPaused = true;
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(m_pEngine->m_nFramesDrawn, 1u);
    for (uint32_t uStep = 2; uStep <= 3; ++uStep) {
        m_pEngine->m_bStepFrame = true;
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(m_pEngine->m_nFramesDrawn, uStep);
        EXPECT_FALSE(m_pEngine->m_bStepFrame.load());
        EXPECT_EQ(m_pEngine->m_pFrameInBuild, nullptr) << "a paused frame starts no build";
    }
}

TEST_F(gxEngineFrame, ACameraThatIsNotANumberDropsTheFrame)
{
    Frame();
    m_pEngine->Flush(true);
    m_Layout.GetCameraTransform(0).ResetPosition();
    const size_t nPresents = Presents();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(m_pEngine->m_nFramesDrawn, 1u);
    EXPECT_EQ(Presents(), nPresents);
    EXPECT_EQ(m_pEngine->m_pFrameInBuild, nullptr) << "a dropped frame forgets its build";
    PlaceCamera(5.0f, -20.0f, 10.0f);
    Frame();
    EXPECT_EQ(m_pEngine->m_nFramesDrawn, 2u);
}

TEST_F(gxEngineFrame, AFailingDeviceRefusesFramesUntilTheResumeSettingAllowsThe66th)
{
    struct Case {
        int32_t nResume;
        int nFrames;
        uint32_t uDrawn;
        int nClears;
    };
    for (const Case& c : {Case{1, 65, 0u, 0}, Case{1, 66, 1u, 1}, Case{1, 132, 2u, 2}, Case{0, 140, 0u, 0}}) {
        SCOPED_TRACE(testing::Message() << "resume " << c.nResume << ", frames " << c.nFrames);
        SettingScope resume(GX::g_nResumeFailedRender, c.nResume);
        const uint32_t uBefore = m_pEngine->m_nFramesDrawn;
        m_pEngine->m_nFailedFrames = 0;
        m_Device.ClearCalls();
        // The device keeps failing: a clear does not make it recover.
        for (int i = 0; i < c.nFrames; ++i) {
            m_Device.m_bRenderFailed = true;
            Frame();
        }
        m_Device.m_bRenderFailed = false;
        EXPECT_EQ(m_pEngine->m_nFramesDrawn - uBefore, c.uDrawn);
        EXPECT_EQ(int(m_Device.CallsTo("ClearRenderFailed").size()), c.nClears);
    }
}

TEST_F(gxEngineFrame, CancelledRenderingSuppressesPresentsUntilTheGameTimePassesTheResumeTime)
{
    struct Case {
        const char* szName;
        int32_t nCancelMs;     // CancelRendering, or 0
        int32_t nSkipFrames;   // CancelRenderingSkipFrames, or 0
        std::vector<bool> shown;  // per frame, the game clock advancing 100 ms per frame
    };
    const std::vector<Case> cases = {
        // The present after the cancel, then one for each 100 ms until the resume time.
        {"500 ms", 500, 0, {false, false, false, false, false, false, true, true}},
        // A second or more behaves alike: suppressed until the time has passed.
        {"1500 ms", 1500, 0, {false, false, false, false, false, false, false, false, false, false, false, false,
                              false, false, false, false, true, true}},
        {"skip 3", 0, 3, {false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        int32_t nGame = 10000;
        m_session.SetClocks(nGame, nGame, nGame);
        m_pEngine->ResumeRendering(0);
        Frame();
        if (c.nCancelMs)
            m_pEngine->CancelRendering(c.nCancelMs);
        if (c.nSkipFrames)
            m_pEngine->CancelRenderingSkipFrames(c.nSkipFrames);
        for (size_t i = 0; i < c.shown.size(); ++i) {
            const size_t nBefore = Presents();
            Frame();
            EXPECT_EQ(Presents() - nBefore, c.shown[i] ? 1u : 0u) << "frame " << i;
            nGame += 100;
            m_session.SetClocks(nGame, nGame, nGame);
        }
    }
}

TEST_F(gxEngineFrame, ASmallerSkipCountWhileCancelledChangesNothing)
{
    m_pEngine->CancelRenderingSkipFrames(3);
    m_pEngine->CancelRenderingSkipFrames(1);
    EXPECT_EQ(m_pEngine->m_Cancel.m_nSkipFrames, 3);
    m_pEngine->CancelRenderingSkipFrames(5);
    EXPECT_EQ(m_pEngine->m_Cancel.m_nSkipFrames, 5);
}

TEST_F(gxEngineFrame, FramePacingSleepsOnTheWorkerForTheRestOfThePeriod)
{
    struct Case {
        int32_t nMaxFps;
        int64_t nFrameTicks;  // 10 µs units since the previous cycle
        std::vector<int32_t> sleeps;
    };
    for (const Case& c : {Case{30, 1000, {23}}, Case{30, 4000, {}}, Case{0, 1000, {}}, Case{60, 1000, {6}},
                          Case{60, 1666, {}}}) {
        SCOPED_TRACE(testing::Message() << c.nMaxFps << " fps, " << c.nFrameTicks << " ticks");
        SettingScope fps(GX::g_nMaxFps, c.nMaxFps);
        g_nEngineTicks += 200000;
        m_pEngine->BuildBegin();
        g_EngineSleeps.clear();
        g_nEngineTicks += c.nFrameTicks;
        m_pEngine->BuildBegin();
        EXPECT_EQ(g_EngineSleeps, c.sleeps);
    }
}

TEST_F(gxEngineFrame, TheMainSceneFlagsFollowDeferredShading)
{
    for (const auto& [nDeferred, nFlags] : {std::pair{0, 0x101}, std::pair{1, 0x501}}) {
        SettingScope deferred(GX::g_nRenderDeferred, nDeferred);
        m_pEngine->BuildBegin();
        EXPECT_EQ(m_pEngine->m_pFrameDescr->m_pMainScene->m_nFlags, nFlags);
        EXPECT_EQ(m_pEngine->m_pFrameDescr->m_pMainScene->m_pQueue->m_nDeferred, nDeferred);
    }
}

TEST(gxEngineTargets, SceneDimensionsArePercentagesOfTheBackBufferOrItsOwnSize)
{
    struct Case {
        int64_t nSetting;
        int32_t nBackBuffer;
        int32_t nExpected;
    };
    for (const Case& c : {Case{-50, 1920, 960}, Case{-33, 1920, 634}, Case{0, 1920, 1920}, Case{1280, 1920, 1280},
                          Case{-100, 1080, 1080}, Case{20000, 1920, 1920}, Case{-1, 40, 40},
                          Case{-2000000000LL * 1000, 1920, 1920}, Case{-1000, 1920, 1920}}) {
        EXPECT_EQ(GX::SceneDimension(c.nSetting, c.nBackBuffer, 16384), c.nExpected)
            << c.nSetting << " of " << c.nBackBuffer;
    }
}

TEST_F(gxEngineFrame, MainTargetsFollowTheSceneSize)
{
    SettingScope width(GX::g_nSceneWidth, -50);
    SettingScope height(GX::g_nSceneHeight, 0);
    m_pEngine->UpdateMainTargets();
    int32_t w = 0, h = 0;
    ASSERT_NE(m_pEngine->m_hMainTarget, m_Device.GetBackBuffer());
    m_Device.GetRenderTargetSize(m_pEngine->m_hMainTarget, &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(m_Device.Find(m_pEngine->m_hMainTarget)->m_Desc.m_Name, TAV::StrID("main_render_target"));
    m_Device.GetRenderTargetSize(m_pEngine->m_hMainDepth, &w, &h);
    EXPECT_EQ(w, 960);

    GX::g_nSceneWidth.m_nValue = 0;
    m_pEngine->UpdateMainTargets();
    EXPECT_EQ(m_pEngine->m_hMainTarget, m_Device.GetBackBuffer());
    m_Device.GetRenderTargetSize(m_pEngine->m_hMainDepth, &w, &h);
    EXPECT_EQ(w, 1920) << "the depth buffer stays, at the back buffer's size";
}

// The reflection targets: a share of the main target rounded up to multiples of 4, released when
// water reflection is turned off and made again when it is on, remade at a new size.
TEST_F(gxEngineFrame, ReflectionTargetsFollowTheWaterReflectionSwitchAndTheMainTargetSize)
{
    SettingScope width(GX::g_nSceneWidth, 0);
    SettingScope share(GX::g_nReflectionRenderTargetSize, 30);
    const auto Size = [&](const char* szName) {
        const int32_t h = m_Device.FindRenderTarget(szName);
        int32_t w = -1, ht = -1;
        if (h >= 0)
            m_Device.GetRenderTargetSize(h, &w, &ht);
        return std::pair{w, ht};
    };
    struct Step {
        int32_t nReflection;
        int64_t nSceneWidth;
        std::pair<int32_t, int32_t> full, small;
    };
    // 1920 x 1080 at 30 %: 576 x 324; a scene half as wide: 288 x 324; 1366 wide: 409.8 -> 412.
    for (const Step& step : {Step{1, 0, {576, 324}, {144, 81}}, Step{0, 0, {-1, -1}, {-1, -1}},
                             Step{1, 0, {576, 324}, {144, 81}}, Step{1, -50, {288, 324}, {72, 81}},
                             Step{1, 1366, {412, 324}, {103, 81}}}) {
        SCOPED_TRACE(std::to_string(step.nReflection) + " " + std::to_string(step.nSceneWidth));
        GX::g_nWaterReflection.m_nValue = step.nReflection;
        GX::g_nSceneWidth.m_nValue = step.nSceneWidth;
        GX::TakeOverRenderSwitches();
        Frame();
        EXPECT_EQ(Size("reflection"), step.full);
        EXPECT_EQ(Size("reflection_small"), step.small);
        EXPECT_EQ(Size("reflection_small (temp)"), step.small);
        EXPECT_EQ(m_pEngine->m_hReflection, m_Device.FindRenderTarget("reflection"));
        EXPECT_EQ(m_pEngine->m_hReflectionSmall, m_Device.FindRenderTarget("reflection_small"));
    }
    GX::g_nWaterReflection.m_nValue = 1;
    GX::TakeOverRenderSwitches();
}

// "scene_copy" lives while either the water refracts or the second copy is wanted, at the share
// of the main target's size.
TEST_F(gxEngineFrame, TheSceneCopyLivesWhileTheWaterRefractsOrTheSecondCopyIsWanted)
{
    SettingScope width(GX::g_nSceneWidth, 0);
    SettingScope share(GX::g_nRefractionRenderTargetSize, 50);
    struct Case {
        int32_t nRefraction, nSecondCopy;
        bool bCopy;
    };
    for (const Case c : {Case{1, 0, true}, Case{0, 1, true}, Case{0, 0, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.nRefraction) + " " + std::to_string(c.nSecondCopy));
        SettingScope refraction(GX::g_nWaterRefraction, c.nRefraction);
        SettingScope second(GX::g_nSecondCopyScene, c.nSecondCopy);
        GX::TakeOverRenderSwitches();
        m_pEngine->UpdateSceneCopyTarget();
        const int32_t hCopy = m_Device.FindRenderTarget("scene_copy");
        EXPECT_EQ(m_pEngine->m_hSceneCopy, hCopy);
        EXPECT_EQ(hCopy >= 0, c.bCopy);
        if (hCopy >= 0) {
            int32_t w = 0, h = 0;
            m_Device.GetRenderTargetSize(hCopy, &w, &h);
            EXPECT_EQ(std::pair(w, h), std::pair(960, 540));
        }
    }
    GX::TakeOverRenderSwitches();
}

// The drawn frame's viewport rectangle of the main target goes to the same rectangle of the copy,
// scaled by the copy's share of the main target's width (truncated, both axes alike).
TEST_F(gxEngineFrame, TheSceneCopyTakesTheViewportRectangleScaledByItsShare)
{
    SettingScope width(GX::g_nSceneWidth, 0);
    SettingScope refraction(GX::g_nWaterRefraction, 1);
    GX::TakeOverRenderSwitches();
    struct Case {
        int32_t nShare;
        TAV::Box viewport;
        const char* szBlit;  // with the copy's handle as %d and the main target's as %d
    };
    const Case cases[] = {
        {50, TAV::Box(TAV::Point(0, 0), TAV::Point(1920, 1080)), "Blit(%d, 0, 0, 0, 0, 960, 540, %d, 0, 0, 0, 0, 1920, 1080, 1)"},
        {50, TAV::Box(TAV::Point(960, 0), TAV::Point(1920, 1080)), "Blit(%d, 0, 0, 480, 0, 480, 540, %d, 0, 0, 960, 0, 960, 1080, 1)"},
        // 1920 x 33 % = 633 texels: a scale of 633 / 1920 for both axes.
        {33, TAV::Box(TAV::Point(101, 51), TAV::Point(1101, 651)), "Blit(%d, 0, 0, 33, 16, 329, 197, %d, 0, 0, 101, 51, 1000, 600, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nShare);
        SettingScope share(GX::g_nRefractionRenderTargetSize, c.nShare);
        m_pEngine->UpdateSceneCopyTarget();
        ASSERT_GE(m_pEngine->m_hSceneCopy, 0);
        m_pEngine->m_pFrameToRender = m_pEngine->m_pFrameDescr;
        m_pEngine->m_pFrameDescr->m_aViewport[m_pEngine->m_nRenderParity & 1] = c.viewport;
        m_Device.ClearCalls();
        m_pEngine->CopySceneToTarget();
        m_pEngine->m_pFrameToRender = nullptr;
        char szExpected[160];
        std::snprintf(szExpected, sizeof(szExpected), c.szBlit, m_pEngine->m_hSceneCopy, m_pEngine->m_hMainTarget);
        EXPECT_EQ(m_Device.CallsTo("Blit"), std::vector<std::string>{szExpected});
    }
    // Without a copy, or without a frame, nothing is copied.
    m_Device.ClearCalls();
    m_pEngine->CopySceneToTarget();
    SettingScope second(GX::g_nSecondCopyScene, 0);
    GX::g_nWaterRefraction.m_nValue = 0;
    GX::TakeOverRenderSwitches();
    m_pEngine->UpdateSceneCopyTarget();
    m_pEngine->m_pFrameToRender = m_pEngine->m_pFrameDescr;
    m_pEngine->CopySceneToTarget();
    m_pEngine->m_pFrameToRender = nullptr;
    EXPECT_TRUE(m_Device.CallsTo("Blit").empty());
    GX::g_nWaterRefraction.m_nValue = 1;
    GX::TakeOverRenderSwitches();
}

namespace {

// An op that never draws: what the sorted kinds of the main scene hold for the second copy.
struct IdleOp : GX::IRenderOp {
    void GetDrawDesc(GX::DrawDesc& /*out*/) override {}
};

}  // namespace

// The second copy is made once a main scene draws, before its sorted kinds, when one of kinds 5
// and 8 holds something; never for empty ones, nor with gx.SecondCopyScene 0.
TEST_F(gxEngineFrame, TheSecondCopyPrecedesTheSortedKindsThatHoldSomething)
{
    SettingScope width(GX::g_nSceneWidth, 0);
    IdleOp op;
    struct Case {
        int32_t nSecondCopy, nKind;  // kind -1: the buckets stay empty
        size_t uCopies;
    };
    for (const Case c : {Case{1, 5, 1}, Case{1, 8, 1}, Case{1, 6, 0}, Case{1, -1, 0}, Case{0, 5, 0}}) {
        SCOPED_TRACE(std::to_string(c.nSecondCopy) + " " + std::to_string(c.nKind));
        SettingScope second(GX::g_nSecondCopyScene, c.nSecondCopy);
        Frame();
        // The next frame is built: its main scene's bucket gets the op before it is drawn.
        m_pEngine->WaitFrame(false);
        GX::RenderQueue& queue = *m_pEngine->m_pFrameDescr->m_pMainScene->m_pQueue;
        GX::RenderQueue::TROPBucket* pBucket = nullptr;
        if (c.nKind >= 0) {
            pBucket = &queue.GetBucket(c.nKind, m_pEngine->m_nBuildParity);
            GX::RenderQueueEntry entry;
            entry.m_pOp = &op;
            pBucket->m_Entries.push_back(entry);
        }
        m_Device.ClearCalls();
        Frame();
        m_pEngine->WaitFrame(false);
        if (pBucket) {
            pBucket->m_Entries.clear();
            pBucket->m_Draws.clear();
        }
        size_t uCopies = 0;
        for (const std::string& sBlit : m_Device.CallsTo("Blit"))
            uCopies += sBlit.rfind("Blit(" + std::to_string(m_pEngine->m_hSceneCopy) + ",", 0) == 0 ? 1 : 0;
        EXPECT_EQ(uCopies, c.uCopies);
    }
}

// The mirrored camera sees a point above the water where the main camera sees its mirror image,
// one row turned over; the clipped projection puts the water plane at depth 0.
TEST(gxEngineReflection, TheMirroredViewSeesTheMirrorImageUpsideDownAndClipsAtTheWater)
{
    GX::View eye;
    GX::LookAt(TAV::Vec3f{10.0f, -30.0f, 25.0f}, TAV::Vec3f{12.0f, 20.0f, 4.0f}, TAV::Vec3f{0.0f, 0.0f, 1.0f},
               eye.m_Camera);
    eye.Update();
    const float fLevel = 4.0f;
    GX::View mirror = eye;
    GX::MirrorViewInWater(mirror, fLevel);
    EXPECT_FLOAT_EQ(mirror.m_Camera.m_Translation[2], -17.0f);
    const auto Project = [](const TAV::Matrix44& v, const TAV::Matrix44& p, TAV::Vec3f w) {
        float c[4] = {0, 0, 0, 0};
        const float in[4] = {w.x, w.y, w.z, 1.0f};
        float e[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                e[j] += in[i] * v(i, j);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                c[j] += e[i] * p(i, j);
        return std::array<float, 4>{c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
    };
    for (const TAV::Vec3f& p : {TAV::Vec3f{12.0f, 20.0f, 9.0f}, TAV::Vec3f{5.0f, 40.0f, 15.0f}}) {
        const TAV::Vec3f image{p.x, p.y, 2.0f * fLevel - p.z};
        const auto seen = Project(mirror.m_mView, mirror.m_mProj, p);
        const auto real = Project(eye.m_mView, eye.m_mProj, image);
        EXPECT_NEAR(seen[0], real[0], 1e-4f);
        EXPECT_NEAR(seen[1], -real[1], 1e-4f) << "upside down";
    }
    TAV::Matrix44 clipped = mirror.m_mProj;
    GX::ClipProjectionAtWater(mirror.m_mView, clipped, fLevel);
    for (const TAV::Vec3f& p : {TAV::Vec3f{12.0f, 20.0f, 4.0f}, TAV::Vec3f{-3.0f, 35.0f, 4.0f}})
        EXPECT_NEAR(Project(mirror.m_mView, clipped, p)[2], 0.0f, 1e-4f) << "the water lies on the near plane";
    EXPECT_GT(Project(mirror.m_mView, clipped, TAV::Vec3f{12.0f, 20.0f, 9.0f})[2], 0.0f) << "above it is kept";
    EXPECT_LT(Project(mirror.m_mView, clipped, TAV::Vec3f{12.0f, 20.0f, 1.0f})[2], 0.0f) << "below it is clipped";
    // Seen from above the water, the plane cannot become the near plane: nothing changes.
    TAV::Matrix44 kept = eye.m_mProj;
    GX::ClipProjectionAtWater(eye.m_mView, kept, fLevel);
    EXPECT_EQ(std::memcmp(kept.m, eye.m_mProj.m, sizeof(kept.m)), 0);
}

TEST_F(gxEngineFrame, TheLastVideoModeRequestedBeforeTheResetIsApplied)
{
    TEST::TerminalEventShell shell;
    shell.Install();
    m_pEngine->RequestVideoMode(800, 600, 60, false, true);
    m_pEngine->RequestVideoMode(1280, 720, 60, false, false);
    EXPECT_EQ(m_pEngine->GetVideoModeState(), 1);
    m_Device.ClearCalls();
    m_pEngine->OnDeviceReset();
    EXPECT_EQ(m_Device.CallsTo("SetVSync"), std::vector<std::string>{"SetVSync(false)"});
    EXPECT_EQ(m_pEngine->GetVideoModeState(), 0);
    EXPECT_EQ(shell.m_Events, std::vector<std::string>{"OnDeviceReset"}) << "the scripts hear of the change";
    m_pEngine->OnDeviceReset();
    EXPECT_EQ(m_Device.CallsTo("SetVSync").size(), 1u) << "an applied request is not applied again";
    EXPECT_EQ(m_Device.CallsTo("HandleDeviceLost").size(), 2u) << "lost-device handling runs every time";
    EXPECT_EQ(shell.m_Events.size(), 1u) << "a frame without a request posts nothing";
    TEST::TerminalEventShell::Uninstall();
}

namespace {

// What AddUpsampledScreenshotSample posts: one more sample, taken before the interface.
void PostSample(float fX, float fY)
{
    ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
    std::lock_guard<std::mutex> lock(request.m_Lock);
    request.m_fOffsetX = fX;
    request.m_fOffsetY = fY;
    request.m_uSample += 1;
    request.m_nKind = 1;
    request.m_bWithInterface = false;
    request.m_bPending = true;
}

}  // namespace

// A pending sample shifts the main scene's projection of the build by its sub-pixel offset (two
// clip units per view width, y upwards); the frame drawn is added only when its build applied the
// sample, so a frame built before the request leaves it pending for the next one.
TEST_F(gxEngineFrame, AccumulationSamplesShiftTheProjectionOfTheFrameBuiltForThem)
{
    const GX::TSceneDescr& main = *m_pEngine->m_pFrameDescr->m_pMainScene;
    m_pEngine->BuildBegin();
    const int32_t p = m_pEngine->m_nBuildParity;
    const TAV::Matrix44 plain = main.m_mProj[p];
    EXPECT_EQ(m_pEngine->m_pFrameDescr->m_auSample[p], 0u);

    PostSample(0.5f, -0.25f);
    m_pEngine->BuildBegin();
    const TAV::Box& rect = m_pEngine->m_pFrameDescr->m_aViewport[p];
    const float fX = 2.0f * 0.5f / float(rect.max.x - rect.min.x);
    const float fY = 2.0f * 0.25f / float(rect.max.y - rect.min.y);
    const TAV::Matrix44& shifted = main.m_mProj[p];
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_FLOAT_EQ(shifted(r, 0), plain(r, 0) + plain(r, 3) * fX);
        EXPECT_FLOAT_EQ(shifted(r, 1), plain(r, 1) + plain(r, 3) * fY);
        EXPECT_FLOAT_EQ(shifted(r, 2), plain(r, 2));
        EXPECT_FLOAT_EQ(shifted(r, 3), plain(r, 3));
    }
    EXPECT_EQ(main.m_View[p].m_mProj.m[8], shifted.m[8]) << "the view the shadows read agrees";
    EXPECT_EQ(m_pEngine->m_pFrameDescr->m_auSample[p], ORB::g_ScreenshotRequest.m_uSample);
    ORB::g_ScreenshotRequest.m_bPending = false;
    m_pEngine->Flush(true);

    // The frame drawn next was built before the request: the one after serves it.
    GX::BeginScreenshotAccumulation();
    Frame();
    m_pEngine->WaitFrame(false);  // the next frame's build, started early, is done
    PostSample(0.25f, 0.25f);
    Frame();
    EXPECT_TRUE(ORB::g_ScreenshotRequest.m_bPending.load()) << "the early-built frame is not shifted";
    Frame();
    EXPECT_FALSE(ORB::g_ScreenshotRequest.m_bPending.load());
    GX::DiscardScreenshotAccumulation();
    m_pEngine->Flush(true);
    m_pEngine->BuildBegin();
    EXPECT_EQ(main.m_mProj[m_pEngine->m_nBuildParity].m[8], plain.m[8]) << "served: no more shift";
}

namespace {

std::atomic<int32_t> s_nEditorDraws{0};
std::atomic<int32_t> s_nRebuiltAtDraw{-1};
std::thread::id s_RebuildThread;

// As the editor draws its cursor: inside the frame, holding the script lock.
struct EditorCursorPass : GX::IDrawPass {
    const char* GetName() const override { return "editor cursor"; }
    void Draw(const GX::DrawPassArgs&) override
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
        s_nEditorDraws.fetch_add(1);
    }
};
EditorCursorPass s_EditorCursor;

}  // namespace

// The game thread calls ReloadEntity holding the script lock while the render thread's frames
// wait for that lock in the editor's cursor drawing. The call returns at once (waiting there for
// the frame in flight would wait for ever), and the render thread rebuilds the states at the start
// of one of the next two frames.
TEST_F(gxEngineFrame, EntityReloadWhileTheEditorDrawsCompletesWithinTwoFrames)
{
    TEST::StateEntity zebra("zebra");
    zebra.Register();
    ORB::g_EntityTables.m_EntityNames.push_back(TAV::StrID("zebra"));
    s_nEditorDraws = 0;
    s_nRebuiltAtDraw = -1;
    struct ZebraRebuilder final : GX::IStateRenderDataRebuilder {
        void Rebuild(ORB::Entity* pEntity, int) override
        {
            if (pEntity->m_Name == TAV::StrID("zebra")) {
                s_RebuildThread = std::this_thread::get_id();
                s_nRebuiltAtDraw = s_nEditorDraws.load();
            }
        }
    } rebuilder;
    GX::SetStateRenderDataRebuilder(&rebuilder);
    GX::GetDrawPasses().Register(GX::DrawStep::EditorBrush, &s_EditorCursor);
    std::atomic<bool> bStop{false};
    std::thread render([&] {
        while (!bStop.load())
            m_pEngine->RenderFrame();
    });
    const auto WaitFor = [](auto&& condition) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    EXPECT_TRUE(WaitFor([] { return s_nEditorDraws.load() >= 2; })) << "the editor draws in every frame";

    int32_t nDrawsAtCall = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
        nDrawsAtCall = s_nEditorDraws.load();
        const auto t0 = std::chrono::steady_clock::now();
        GX::ReloadEntity("AppData/zebra_saved__.reload");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "the call returns at once";
        // The render thread meanwhile reaches the cursor drawing and waits for the script.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WaitFor([] { return s_nRebuiltAtDraw.load() >= 0; })) << "the reload is done";
    bStop = true;
    const std::thread::id renderId = render.get_id();
    render.join();
    EXPECT_EQ(s_RebuildThread, renderId) << "the render thread rebuilds, at a frame start";
    EXPECT_LE(s_nRebuiltAtDraw.load() - nDrawsAtCall, 2) << "within two frames of the call";
    EXPECT_FALSE(GX::EntityReloadsPending());
    GX::GetDrawPasses().Unregister(&s_EditorCursor);
    GX::SetStateRenderDataRebuilder(nullptr);
    ORB::FreeAllEntities();
}

TEST_F(gxEngineFrame, NoiseTexturesHoldTheirTexelsRowByRow)
{
    struct Row {
        uint32_t uDither;
        uint8_t uAngle, uSin, uCos;
    };
    const Row rows[16] = {
        {0x01000088, 0xAA, 0x11, 0x3F}, {0x880000CC, 0x22, 0xDE, 0xD4}, {0x22000099, 0x88, 0x64, 0x02},
        {0xAA0000DD, 0x01, 0x82, 0xFE}, {0xCC000066, 0x66, 0xCA, 0x18}, {0x44000022, 0xEE, 0x4B, 0xF3},
        {0xEE000077, 0x44, 0xFE, 0x72}, {0x66000033, 0xCC, 0x06, 0xA6}, {0x330000EE, 0x99, 0x34, 0x18},
        {0xBB0000AA, 0x11, 0xB3, 0xF3}, {0x110000FE, 0xBB, 0x00, 0x72}, {0x990000BB, 0x33, 0xF8, 0xA6},
        {0xFE000001, 0x55, 0xED, 0x3F}, {0x77000044, 0xDD, 0x20, 0xD4}, {0xDD000011, 0x77, 0x9A, 0x02},
        {0x55000055, 0xFE, 0x7C, 0xFE},
    };
    const int32_t hDither = GX::CreateDitherTexture();
    const int32_t hNoise = GX::CreateRotationNoiseTexture();
    ASSERT_GE(hDither, 0);
    ASSERT_GE(hNoise, 0);
    EXPECT_EQ(GX::CreateDitherTexture(), hDither) << "made once";
    const std::vector<uint8_t>& dither = m_Device.Find(hDither)->m_Levels[0];
    const std::vector<uint8_t>& noise = m_Device.Find(hNoise)->m_Levels[0];
    ASSERT_EQ(dither.size(), 64u);
    ASSERT_EQ(noise.size(), 64u);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        uint32_t uTexel = 0;
        std::memcpy(&uTexel, &dither[size_t(i) * 4], 4);
        EXPECT_EQ(uTexel, rows[i].uDither);
        EXPECT_EQ(GX::kRotationNoiseAngles[i], rows[i].uAngle);
        const uint8_t* p = &noise[size_t(i) * 4];
        EXPECT_EQ(p[0], rows[i].uSin);
        EXPECT_EQ(p[1], rows[i].uCos);
        EXPECT_EQ(p[2], rows[i].uSin);
        EXPECT_EQ(p[3], rows[i].uCos);
    }
}

TEST_F(gxEngineFrame, ShutDownReleasesInItsOrderAndLeavesNoHandle)
{
    Frame();
    const int32_t hDither = GX::CreateDitherTexture();
    const int32_t hNoise = GX::CreateRotationNoiseTexture();
    const int32_t hLut = GX::GetColorLUTVolume();
    const int32_t hFrameCB = m_pEngine->m_hFrameCB;
    const int32_t hSceneCB = m_pEngine->m_hSceneCB;
    const int32_t hDepth = m_pEngine->m_hMainDepth;
    const int32_t hCopy = m_pEngine->m_hSceneCopy;
    const int32_t aReflection[3] = {m_pEngine->m_hReflection, m_pEngine->m_hReflectionSmall,
                                    m_Device.FindRenderTarget("reflection_small (temp)")};
    ASSERT_TRUE(aReflection[0] >= 0 && aReflection[1] >= 0 && aReflection[2] >= 0) << "water reflection is on";
    const int32_t hInstances = GX::GetInstanceStream();
    // Deferred shading (the default) made its G-buffer.
    const GX::DeferredTargets deferred = GX::GetDeferredTargets();
    ASSERT_TRUE(deferred.m_hGBufferNormal >= 0 && deferred.m_hGBufferDiffuse >= 0 && deferred.m_hLightmap >= 0);
    // The shadow renderer's mask and maps go after them.
    const GX::ShadowMapRenderer* pShadows = GX::GetShadowMapRenderer();
    ASSERT_NE(pShadows, nullptr);
    const int32_t aShadow[3] = {GX::GetWhiteBufferTarget(), pShadows->m_Sun.m_hDepth, pShadows->m_Point.m_hDepth};
    // The post-processing chain's "#scene" target, made by its first rebuild.
    ASSERT_GT(GX::PostProcess::Registers().size(), 1u);
    const int32_t hPpScene = GX::PostProcess::Registers()[1].m_hTarget;
    ASSERT_TRUE(hLut >= 0 && hFrameCB >= 0 && hSceneCB >= 0 && hDepth >= 0 && hCopy >= 0 && hInstances >= 0);
    const GX::DynamicRingRecord& vertices = GX::GetDynamicRingRecord(GX::kRingVertices);
    const GX::DynamicRingRecord& indices = GX::GetDynamicRingRecord(GX::kRingIndices);
    const int32_t aRing[4] = {vertices.m_hBuffer[0], vertices.m_hBuffer[1], indices.m_hBuffer[0], indices.m_hBuffer[1]};
    m_Device.ClearCalls();
    m_pEngine->Shutdown();
    std::vector<std::string> expected;
    for (int32_t h : {hInstances, hLut, hDither, hNoise, aReflection[0], aReflection[1], aReflection[2], hCopy, deferred.m_hGBufferNormal, deferred.m_hGBufferDiffuse,
                      deferred.m_hLightmap, aShadow[0], aShadow[1], aShadow[2], hPpScene, aRing[0], aRing[1], aRing[2],
                      aRing[3], hFrameCB, hSceneCB, hDepth})
        if (h >= 0)
            expected.push_back("ReleaseResource(" + std::to_string(h) + ")");
    std::vector<std::string> released = m_Device.CallsTo("ReleaseResource");
    EXPECT_EQ(released, expected);
    EXPECT_EQ(GX::GetColorLUTVolume(), -1);
    EXPECT_EQ(m_pEngine->m_pFrameDescr, nullptr);
}

TEST_F(gxEngineFrame, BadFogOfWarGridsAreRefusedAndEachTexelKeepsTheLastFourUploads)
{
    const uint8_t grid[4] = {0, 0, 0, 0};
    EXPECT_FALSE(m_pEngine->UpdateFogOfWarVisualization(nullptr, 0, 0, 100));
    EXPECT_FALSE(m_pEngine->UpdateFogOfWarVisualization(grid, 4, 1, 100)) << "not square";
    EXPECT_FALSE(m_pEngine->UpdateFogOfWarVisualization(grid, 0, 0, 100)) << "empty";
    EXPECT_FALSE(m_pEngine->m_FogOfWar.m_bPending);

    // A 3 x 3 grid of 100: the centre sees all weights (20 x 100 / 20), a corner four of them.
    const std::vector<uint8_t> full(9, 100);
    for (int nUpload = 1; nUpload <= 5; ++nUpload) {
        std::vector<uint8_t> cells = full;
        cells[4] = uint8_t(nUpload * 10);
        ASSERT_TRUE(m_pEngine->UpdateFogOfWarVisualization(cells.data(), 3, 3, 100));
        Frame();
    }
    const int32_t hFog = m_pEngine->m_FogOfWar.m_hTexture;
    ASSERT_GE(hFog, 0);
    const std::vector<uint8_t>& texels = m_Device.Find(hFog)->m_Levels[0];
    ASSERT_EQ(texels.size(), 36u);
    // Centre: 16 x 100 + 4 x (10 n), over 20, newest in the low byte; the first upload is gone.
    const uint8_t* pCentre = &texels[4 * 4];
    for (int k = 0; k < 4; ++k) {
        const int n = 5 - k;
        EXPECT_EQ(pCentre[k], uint8_t(((16u * 100u + 4u * 10u * n) * 52428u) >> 20)) << "upload " << n;
    }
    // A corner: weights 4 (itself) + 3 + 3 + 1 (the centre) of 20 - darker at the edge.
    const uint8_t* pCorner = &texels[0];
    EXPECT_EQ(pCorner[0], uint8_t(((10u * 100u + 1u * 50u) * 52428u) >> 20));
    EXPECT_FALSE(m_pEngine->UpdateFogOfWarVisualization(grid, 2, 1, 100));
    EXPECT_EQ(m_pEngine->m_FogOfWar.m_hTexture, hFog) << "the last good grid stays";
}

TEST_F(gxEngineFrame, RenderObjectsWaitForTheFirstCycleAndForRoomInTheObjectPool)
{
    ORB::GameObject* pObject = Make(MakeClass("EngineThing"), TAV::Point(1000, 1000, 0));
    EXPECT_EQ(m_pEngine->CreateRenderObject(pObject, nullptr), nullptr) << "no cycle has run";
    Frame();
    m_pEngine->WaitFrame(false);
    GX::RenderObj* pObj = m_pEngine->CreateRenderObject(pObject, nullptr);
    EXPECT_NE(pObj, nullptr);

    std::vector<void*> blocks;
    while (ORB::GetObjectPoolFreeBytes() >= 524288) {
        void* p = ORB::ObjectPoolAlloc(16384);
        if (!p)
            break;
        blocks.push_back(p);
    }
    EXPECT_EQ(m_pEngine->CreateRenderObject(pObject, nullptr), nullptr) << "below 524288 free bytes";
    for (void* p : blocks)
        ORB::ObjectPoolFree(p);
    EXPECT_NE(m_pEngine->CreateRenderObject(pObject, nullptr), nullptr);
}

TEST(gxEngineShell, AProcessWithoutAWindowMakesNoEngine)
{
    // The script host runs the game's installer but opens no window.
    ASSERT_EQ(GX::g_pRenderDevice, nullptr);
    GX::IShellRenderer* pRenderer = GX::GetEngineShellRenderer();
    EXPECT_TRUE(pRenderer->InitRenderEngine());
    pRenderer->CreateFrameObjects();
    EXPECT_EQ(GX::g_pEngine, nullptr);
    EXPECT_FALSE(pRenderer->IsFrameInProgress());
}

// The dynamic textures' slot view draws its rectangles with the debug aids while the engine has
// its device, unless another drawing was set before; the engine's goes at shut-down.
TEST(gxEngineSlotView, TheDebugAidsDrawTheSlotViewWhileTheDeviceIsThere)
{
    class RecordingDebugAids final : public GX::IDebugAidRenderer {
    public:
        void FillScreenRect(const TAV::Box&, uint32_t uColor) override
        {
            m_Drawn.push_back("fill " + std::to_string(uColor));
        }
        void FrameScreenRect(const TAV::Box&, uint32_t uColor) override
        {
            m_Drawn.push_back("frame " + std::to_string(uColor));
        }
        std::vector<std::string> m_Drawn;
    };
    const struct {
        const char* szCase;
        bool bDebugAids, bOwnView;
        std::vector<std::string> drawn;  // by the debug aids while the device is there
    } cases[] = {
        {"debug aids", true, false, {"fill 1", "frame 2"}},
        {"no debug aids", false, false, {}},
        {"a drawing set before", true, true, {}},
    };
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    GX::RenderDevice* pSavedDevice = GX::g_pRenderDevice;
    const TAV::Box box(TAV::Point(0, 0), TAV::Point(8, 8));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        RecordingDebugAids aids;
        GX::GetRendererServices().SetDebugAids(c.bDebugAids ? &aids : nullptr);
        GX::IDtmSlotView ownView;
        GX::SetDtmSlotView(c.bOwnView ? &ownView : nullptr);
        TEST::RecordingRenderDevice device;
        {
            GX::Engine engine;
            ASSERT_TRUE(engine.AttachDevice(&device));
            engine.m_bOwnsDevice = false;
            EXPECT_EQ(GX::HasDtmSlotView(), c.bDebugAids || c.bOwnView);
            GX::GetDtmSlotView().FillRect(box, 1);
            GX::GetDtmSlotView().FrameRect(box, 2);
            EXPECT_EQ(aids.m_Drawn, c.drawn);
            engine.Shutdown();
            EXPECT_EQ(GX::HasDtmSlotView(), c.bOwnView) << "after shut-down only a drawing set before is left";
        }
        GX::SetDtmSlotView(nullptr);
        GX::g_pRenderDevice = pSavedDevice;
    }
}

// Effect binding reads the clocks of the frame being drawn and the engine's own textures while
// the engine lives, and the default answers after it.
TEST_F(gxEngineFrame, EffectBindingReadsTheDrawnFramesClocksWhileTheEngineLives)
{
    m_pEngine->m_nRealTime[0] = 1234, m_pEngine->m_nGameTime[0] = 567;
    m_pEngine->m_nRealTime[1] = 89, m_pEngine->m_nGameTime[1] = 10;
    GX::IShaderEngineHooks& hooks = GX::GetShaderEngineHooks();
    for (int32_t nParity : {0, 1}) {
        m_pEngine->m_nRenderParity = nParity;
        EXPECT_EQ(hooks.GetRenderTime(), nParity ? 89 : 1234);
        EXPECT_EQ(hooks.GetGameTime(), nParity ? 10 : 567);
    }
    EXPECT_EQ(hooks.GetEngineTexture(GX::kEngineColorLUT), GX::GetColorLUTVolume());
    EXPECT_EQ(hooks.GetEngineTexture(GX::kEngineDither), GX::CreateDitherTexture());
    EXPECT_EQ(hooks.GetEngineTexture(GX::kEngineClouds), -1);
    m_pEngine.reset();
    EXPECT_NE(&GX::GetShaderEngineHooks(), &hooks) << "the default hooks again";
}

// The scripts' time update sets the build parity's frame times from the clock it is given: the
// session's clocks advanced by the time since its last tick.
TEST_F(gxEngineFrame, TheScriptTimeUpdateSetsTheBuildFrameTimes)
{
    m_session.SetTimeFlow(false, true, 1000);
    m_pEngine->m_nBuildParity = 1;
    m_pEngine->m_nRealTime[0] = 7;
    GX::UpdateRenderEngineTime(uint32_t(m_session.GetRealTime() + 100));
    EXPECT_EQ(m_pEngine->m_nRealTime[1], m_session.GetRealTime() + 100);
    EXPECT_EQ(m_pEngine->m_nGameTime[1], m_session.GetGameTime() + 100);
    EXPECT_EQ(m_pEngine->m_nRealTime[0], 7) << "the draw parity keeps its times";
    m_pEngine.reset();
    GX::UpdateRenderEngineTime(5000);  // no engine: nothing happens
}

// The script functions' scene renderer: the offset moves the main view's projection, and the sun is
// that of the frame in build, none while no frame is built.
TEST_F(gxEngineFrame, SceneRendererAnswersFromTheMainViewAndTheFrameInBuild)
{
    ORB::ISceneRenderer& renderer = GX::GetEngineSceneRenderer();
    renderer.SetProjectionOffset(0.25f, -0.5f);
    EXPECT_EQ(m_Layout.GetGxView(0).m_vProjOffset[0], 0.25f);
    EXPECT_EQ(m_Layout.GetGxView(0).m_vProjOffset[1], -0.5f);
    TAV::Vec3f sun{};
    m_pEngine->m_pFrameInBuild = nullptr;
    EXPECT_FALSE(renderer.GetFrameSunDirection(sun));
    m_pEngine->m_pFrameInBuild = m_pEngine->m_pFrameDescr;
    m_pEngine->m_nBuildParity = 1;
    float* p = m_pEngine->m_pFrameDescr->m_aConstants[1].m_aScene[GX::kSvSunDirWorld];
    p[0] = 0.6f, p[1] = 0.0f, p[2] = -0.8f;
    ASSERT_TRUE(renderer.GetFrameSunDirection(sun));
    EXPECT_EQ(sun.x, 0.6f);
    EXPECT_EQ(sun.z, -0.8f);
    m_pEngine->m_pFrameInBuild = nullptr;
}

// The display gamma: full-screen a ramp of (i / 255)^gamma in 16 bits for the display, the
// shaders' factor left alone; in a window the shaders' factor, the ramp left alone.
TEST_F(gxEngineFrame, DisplayGammaIsTheRampFullScreenAndTheShaderFactorInAWindow)
{
    const TAV::Terminal::GammaRamp saved = TAV::Terminal::GetFullscreenGammaRamp();
    SettingScope gamma(GX::g_nDisplayGamma, 2000);
    m_pEngine->m_pfnIsFullscreen = [] { return true; };
    for (int i = 0; i < 3; ++i)
        Frame();
    const TAV::Terminal::GammaRamp& ramp = TAV::Terminal::GetFullscreenGammaRamp();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(ramp.m_Values[c][0], 0);
        EXPECT_EQ(ramp.m_Values[c][51], 2621);      // 0.2^2 x 65536, rounded
        EXPECT_EQ(ramp.m_Values[c][128], 16513);    // (128 / 255)^2 x 65536, rounded
        EXPECT_EQ(ramp.m_Values[c][255], 65535);    // 65536 clamped
    }
    EXPECT_EQ(m_pEngine->m_fShaderGamma, 1.0f);

    GX::g_nDisplayGamma.m_nValue = 2200;
    m_pEngine->m_pfnIsFullscreen = [] { return false; };
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FLOAT_EQ(m_pEngine->m_fShaderGamma, 2.2f);
    EXPECT_EQ(TAV::Terminal::GetFullscreenGammaRamp().m_Values[1][128], 16513) << "the ramp stays";
    TAV::Terminal::GetFullscreenGammaRamp() = saved;
}

// The game thread cancels while the main thread presents as fast as it can, each cancel right
// after a shown present (when the present goes on to update the cancel state), a little later
// each time, for a time or a number of frames longer than the test. A present that begins after
// CancelRendering has returned never reaches the screen: the present's update of the cancel state
// never writes back what it read before the cancel.
TEST_F(gxEngineFrame, ACancelRacingThePresentsIsNeverLost)
{
    static std::atomic<int64_t> s_nShown{0};
    s_nShown = 0;
    Frame();
    ASSERT_NE(m_pEngine->m_pFrameDescr, nullptr);
    // The frame starts the next build on the workers before it returns; it ends before the clock
    // is replaced and the race begins, or its reads of the clock would count as shown presents.
    m_pEngine->WaitFrame(true);
    // Only a shown present reads the clock: its ticks count the shown presents.
    m_pEngine->m_pfnTicks = [] { return (s_nShown.fetch_add(1) + 1) * 100; };
    m_pEngine->m_nRenderParity = 0;
    m_pEngine->m_pFrameDescr->m_anView[0] = m_pEngine->m_nLastView;
    std::atomic<bool> bStop{false}, bCancelled{false};
    std::atomic<int64_t> nDone{0};
    std::atomic<int32_t> nLost{0};
    std::thread presenter([&] {
        while (!bStop.load()) {
            const bool bAfterCancel = bCancelled.load();
            const int64_t nShown = s_nShown.load();
            m_pEngine->m_pFrameToRender = m_pEngine->m_pFrameDescr;
            m_pEngine->PresentFrame();
            if (bAfterCancel && s_nShown.load() != nShown)
                ++nLost;
            ++nDone;
        }
    });
    auto waitPresents = [&](int64_t n) {
        const int64_t nFrom = nDone.load();
        while (nDone.load() - nFrom < n) {
        }
    };
    for (int32_t i = 0; i < 20000; ++i) {
        // Every present begun under the last cancel has ended before the resume.
        bCancelled = false;
        waitPresents(2);
        m_pEngine->ResumeRendering(0);
        // The next shown present, then a delay of 0 to 127 spins.
        const int64_t nShown = s_nShown.load();
        while (s_nShown.load() == nShown) {
        }
        volatile int32_t nSpun = 0;
        for (int32_t k = 0; k < (i / 2) % 128; ++k)
            nSpun = k;
        static_cast<void>(nSpun);
        if (i % 2)
            m_pEngine->CancelRenderingSkipFrames(1000000);
        else
            m_pEngine->CancelRendering(1000000);
        bCancelled = true;
        waitPresents(3);
    }
    bStop = true;
    presenter.join();
    EXPECT_EQ(nLost.load(), 0) << "presents shown after a cancel";
    m_pEngine->ResumeRendering(0);
}
