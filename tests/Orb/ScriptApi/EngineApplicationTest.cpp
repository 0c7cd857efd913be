// Tests of the application, window, cursor, render-engine and frame functions through the shell's own services.
#include "Orb/ScriptApi/EngineApplication.h"

#include "Shell/appGameApp.h"
#include "Shell/appServices.h"
#include "Orb/ScriptApi/EngineExports.h"
#include "Orb/World/EngineServices.h"
#include "Tav/Terminal/tmCursor.h"
#include "support/ScriptValueState.h"
#include "support/TestShellRenderer.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

// The application object of these tests, never destroyed: its destructor shuts the engine down.
ORB::CGameApp& TestApp()
{
    // Raw storage has no destructor to run at exit, which a static CGameApp object would have. The
    // alignment is required for the placement new.
    alignas(ORB::CGameApp) static unsigned char s_storage[sizeof(ORB::CGameApp)];
    // The initializer runs on the first call only, so all tests of this file share one application
    // and its state.
    static ORB::CGameApp* s_pApp = ::new (s_storage) ORB::CGameApp();
    return *s_pApp;
}

class EngineApplication : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ORB::LuaRegisterEngineExports(L);
        ORB::LuaRegisterEntityExports(L);
        ORB::GetEngineServices().SetShell(&ORB::GetShellServices());
        ORB::CGameApp& app = TestApp();
        // The application keeps its cursor settings from test to test, so each test starts by
        // putting back all four.
        app.SetWaitCursorActive(false);
        app.SetWaitCursorFile("CommonAssets/UI/waitcursor.tga");
        app.SetOverrideCursorFile("");
        app.SetAppCursorFile("CommonAssets/UI/cursor.tga");
        ORB::g_pGameApp = &app;
    }
    void TearDown() override
    {
        // The global pointer is set only while a test runs; SetUp installs it again for the next
        // one.
        ORB::g_pGameApp = nullptr;
        ORB::GetEngineServices().SetShell(nullptr);
        // Makes the cursor visible again even if a test stopped while it was hidden.
        TAV::Terminal::ShowCursor();
        // The requests object installed by the renderer test is a local of the test body and is
        // already gone here, so the services must not keep its address.
        ORB::GetEngineServices().SetRenderEngine(nullptr);
        TEST::ScriptValueState::TearDown();
    }
    TEST::TestShellRenderer m_renderer;
};

TEST_F(EngineApplication, TheWaitCursorOverridesBothOthersUntilCleared)
{
    // The cases build on each other. While the wait cursor is active, the application and
    // interface cursors are still stored, though not shown: clearing it uncovers UI/other.tga, and
    // clearing the interface cursor then uncovers UI/app.tga.
    Check({
        {"GetMouseCursor()", "CommonAssets/UI/cursor.tga"},
        {"SetUIMouseCursor('UI/ui.tga'), GetMouseCursor()", "nil UI/ui.tga"},
        {"SetWaitMouseCursor(true), GetMouseCursor()", "nil CommonAssets/UI/waitcursor.tga"},
        {"SetAppMouseCursor('UI/app.tga'), SetUIMouseCursor('UI/other.tga'), GetMouseCursor()",
         "nil nil CommonAssets/UI/waitcursor.tga"},
        {"SetWaitMouseCursorFile('UI/busy.tga'), GetMouseCursor()", "nil UI/busy.tga"},
        {"SetWaitMouseCursor(false), GetMouseCursor()", "nil UI/other.tga"},
        // No argument clears the interface cursor.
        {"SetUIMouseCursor(), GetMouseCursor()", "nil UI/app.tga"},
        {"SetWaitMouseCursor()", "nil", "ORB::l_SetWaitMouseCursor: "},
        {"SetAppMouseCursor({})", "nil", "ORB::l_SetAppMouseCursor: "},
    });
}

TEST_F(EngineApplication, HidingIsAFlagNotACount)
{
    // Two hides are undone by a single show, where a counter would still leave the cursor hidden.
    // The second show changes nothing.
    Check({
        {"HideMouseCursor(), HideMouseCursor(), IsMouseCursorHidden()", "nil nil true"},
        {"ShowMouseCursor(), IsMouseCursorHidden()", "nil false"},
        {"ShowMouseCursor(), IsMouseCursorHidden()", "nil false"},
    });
}

TEST_F(EngineApplication, WindowAndDevice)
{
    // A call in last place that returns no value adds nothing to the text, which is why four Xbox
    // and viewer calls give three values and PrecompileShaders() gives an empty one.
    Check({
        {"ShowVirtualKeyboard()", "nil", "ORB::l_ShowVirtualKeyboard: "},
        {"ShowVirtualKeyboard(true), VirtualKeyboardHeight()", "nil 0"},
        {"IsViewerApp(), XboxDeviceSuspended(), XboxDeviceSuspend(), XboxDeviceResume()", "false true nil"},
        {"GetRefreshRate(), IsFullScreen()", "0 false"},
        {"InitRenderEngine(), IsVSync()", "false false"},
        {"GetFrameMark() ~= 0, GetFrameNo()", "true 0"},
        {"GetWindowDim().width, GetWindowDim().height", "1280 720"},
        {"GetAppId() == GetAppName() or GetAppName() ~= ''", "true"},
        {"PrecompileShaders()", ""},
    });
    // The result of the creation is negated: true when it failed.
    m_renderer.m_bEngineCreated = false;
    // Both results were false in the cases above, so changing both fields shows that the script
    // functions ask the renderer again on each call.
    m_renderer.m_bVSync = true;
    Check({{"InitRenderEngine(), IsVSync()", "true true"}});
}

TEST_F(EngineApplication, RendererRequestsReachTheirParts)
{
    // Without the parts nothing happens; with them each request arrives once.
    Check({{"RecreateRenderObjects(), UpdateRenderEngineTime(), InvalidateMinimap(), InvalidateExploration(), "
            "ReloadShadowBias()",
            "nil nil nil nil"}});
    // Each override appends its own word, so one string records which requests arrived, how often
    // and in what order.
    struct Requests : ORB::IRenderEngineRequests {
        void RecreateRenderObjects() override { m_sCalls += "recreate "; }
        // The time value is ignored; only the arrival of the request is tested.
        void UpdateTime(uint32_t) override { m_sCalls += "time "; }
        void InvalidateMinimap() override { m_sCalls += "minimap "; }
        void InvalidateExploration() override { m_sCalls += "exploration "; }
        void ReloadShadowBias() override { m_sCalls += "bias "; }
        std::string m_sCalls;
    } requests;
    ORB::GetEngineServices().SetRenderEngine(&requests);
    Check({{"RecreateRenderObjects(), UpdateRenderEngineTime(), InvalidateMinimap(), InvalidateExploration(), "
            "ReloadShadowBias()",
            "nil nil nil nil"}});
    // The script sees the same nils with and without the parts, so this string is the only proof
    // of delivery. A missing, repeated or reordered request changes it.
    EXPECT_EQ(requests.m_sCalls, "recreate time minimap exploration bias ");
}

}  // namespace
