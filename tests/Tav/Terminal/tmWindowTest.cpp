// Tests of the game window under a private X server: creation size, the pump's quit and debounced size event, key translation, display modes, video memory, the clipboard and hardware ids.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformWindow.h"
#include "Platform/PlatformThread.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crOS.h"
#include "Tav/Terminal/tmCursor.h"
#include "Tav/Terminal/tmInput.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/XvfbDisplay.h"

// SDL reaches the session bus (screen-saver inhibition), whose library keeps one buffer to exit.
// A window with an OpenGL visual loads Mesa's GLX, whose driver keeps a once-made buffer past
// the driver's unloading (the driver's own frames are gone by then, GLX's are still named).
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, which is why it has C linkage. Each "leak:" line
    // drops the reports whose allocation stack has a frame matching the text after it.
    return "leak:libdbus-1.so\nleak:libGLX_mesa.so\n";
}

namespace {

using namespace TAV::Terminal;

// Keeps every event by kind and answers 1, so it consumes nothing.
class WindowRecorder : public Target {
public:
    int OnMouse(const MouseData& mouse) override
    {
        m_Mouse.push_back(mouse);
        return 1;
    }
    int OnKey(const KeyData& key) override
    {
        m_Keys.push_back(key);
        return 1;
    }
    int OnSystem(const SystemData& sys) override
    {
        m_System.push_back(sys);
        return 1;
    }
    std::vector<KeyData> m_Keys;
    std::vector<MouseData> m_Mouse;
    std::vector<SystemData> m_System;
};

// Sets only the title. The size fields stay as the caller filled them, and the first test expects
// the window to open at the minimum client size.
void SmallSettings(WindowSettings& settings)
{
    settings.m_sTitle = "Terminal test";
}

class tmWindow : public ::testing::Test {
protected:
    // One timer start and one display server serve the whole suite, while the window is made anew
    // for each test.
    static void SetUpTestSuite()
    {
        TAV::InitTimer();
        s_pDisplay = std::make_unique<TEST::XvfbDisplay>();
    }
    static void TearDownTestSuite()
    {
        // The video layer is a client of the display server, so it is shut down before the server
        // goes away.
        PLAT::DoneVideo();
        s_pDisplay.reset();
    }
    void SetUp() override
    {
        // A failed ASSERT here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(s_pDisplay->IsReady()) << "Xvfb did not start";
        SetWindowSettingsSource(SmallSettings);
        ASSERT_TRUE(CreateWindow(0));
        SetScriptThread(PLAT::GetCurrentThreadId());
        // Let the events of showing the window and its first size settle.
        Settle();
        // The recorder joins only after the window has settled, so the events of opening it are
        // not among those the tests count.
        AddTarget(&m_Recorder);
    }
    void TearDown() override
    {
        DestroyWindow();
        // The recorder is a member and is still alive here, so events left from closing the window
        // can be delivered before the reset.
        DrainInput();
        ResetTerminal();
    }
    void Settle()
    {
        // Each round sleeps longer than the debounce time, so a size change seen by one pump is
        // due by the next. Several rounds allow for changes that arrive late, and the last pump
        // and drain clear what they left.
        for (int i = 0; i < 3; ++i) {
            PumpMessages();
            PLAT::SleepMs(kResizeDebounceMs + 50);
        }
        PumpMessages();
        DrainInput();
    }
    int CountSizeEvents() const
    {
        int n = 0;
        for (const SystemData& sys : m_Recorder.m_System)
            n += sys.m_nAction == 0;
        return n;
    }

    static std::unique_ptr<TEST::XvfbDisplay> s_pDisplay;
    WindowRecorder m_Recorder;
};
std::unique_ptr<TEST::XvfbDisplay> tmWindow::s_pDisplay;

TEST_F(tmWindow, OpensAtTheMinimumClientSizeOnce)
{
    EXPECT_EQ(GetClientSize(), TAV::Point(kMinClientWidth, kMinClientHeight));
    // A second window is refused while the first one is open.
    EXPECT_FALSE(CreateWindow(0));
    EXPECT_TRUE(IsWindowVisible());
    EXPECT_FALSE(IsFullscreen());
    EXPECT_EQ(GetFullscreenRefresh(), 0);
    // The handle a render device creates its context for.
    EXPECT_NE(PLAT::GetNativeWindow(), nullptr);
}

TEST_F(tmWindow, CloseAndQuitRequestEndThePump)
{
    PLAT::WindowMessage close;
    close.m_eKind = PLAT::WindowEventKind::Quit;
    ASSERT_TRUE(PLAT::InjectWindowMessage(close));
    // The pump reports the quit once by returning false; the next call runs normally again.
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(PumpMessages());
    RequestQuit();
    EXPECT_FALSE(PumpMessages());
    // The pump that reports a requested quit also clears the request.
    EXPECT_FALSE(IsQuitRequested());
}

TEST_F(tmWindow, SizeChangesGiveOneDebouncedSizeEvent)
{
    PLAT::WindowMessage resize;
    resize.m_eKind = PLAT::WindowEventKind::Resize;
    // Ten widths in a row, with no pause as long as the debounce time between them, so no size
    // event may be out yet when the queue is drained.
    for (int i = 0; i < 10; ++i) {
        resize.m_nX = kMinClientWidth + i;
        resize.m_nY = kMinClientHeight;
        ASSERT_TRUE(PLAT::InjectWindowMessage(resize));
        ASSERT_TRUE(PumpMessages());
    }
    DrainInput();
    EXPECT_EQ(CountSizeEvents(), 0);
    PLAT::SleepMs(kResizeDebounceMs + 50);
    // The first pump after the pause may send the event; the second shows that it is not sent
    // again.
    ASSERT_TRUE(PumpMessages());
    ASSERT_TRUE(PumpMessages());
    DrainInput();
    ASSERT_EQ(CountSizeEvents(), 1);
    TAV::Point ptSize = GetClientSize();
    // The event is compared with the client size the window reports, not with the last injected
    // width.
    EXPECT_EQ(m_Recorder.m_System.back().m_nValue1, ptSize.x);
    EXPECT_EQ(m_Recorder.m_System.back().m_nValue2, ptSize.y);
}

TEST_F(tmWindow, KeysAndTextBecomeKeyEvents)
{
    PLAT::WindowMessage msg;
    msg.m_eKind = PLAT::WindowEventKind::KeyDown;
    msg.m_nVKey = 0x41;
    ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    // The message object is reused, so each step changes only some fields and the rest carry over:
    // this second press is still a KeyDown for 0x41.
    msg.m_bRepeat = true;
    ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    // The repeat flag is still set from the press before, yet the release is expected with a
    // repeat of 0.
    msg.m_eKind = PLAT::WindowEventKind::KeyUp;
    ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    msg.m_eKind = PLAT::WindowEventKind::KeyDown;
    msg.m_bRepeat = false;
    msg.m_nVKey = 0x70;
    ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    // The key code 0x70 is still in the message, but a character event must carry -1 instead.
    msg.m_eKind = PLAT::WindowEventKind::Char;
    msg.m_uChar = 0x00E9;
    ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    ASSERT_TRUE(PumpMessages());
    DrainInput();
    ASSERT_EQ(m_Recorder.m_Keys.size(), 5u);
    // Action 2 is a press, 1 a release and 0 a character. The letter key brings its character 'A'
    // along, while key 0x70 has none and gives 0.
    const struct {
        int32_t m_nAction, m_nVKey;
        uint16_t m_uChar;
        uint8_t m_uRepeat;
    } expected[] = {{2, 0x41, 'A', 0}, {2, 0x41, 'A', 1}, {1, 0x41, 'A', 0}, {2, 0x70, 0, 0}, {0, -1, 0xE9, 0}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const KeyData& key = m_Recorder.m_Keys[i];
        EXPECT_EQ(key.m_nAction, expected[i].m_nAction);
        EXPECT_EQ(key.m_nVKey, expected[i].m_nVKey);
        EXPECT_EQ(key.m_uChar, expected[i].m_uChar);
        EXPECT_EQ(key.m_uRepeat, expected[i].m_uRepeat);
    }
}

TEST_F(tmWindow, MouseMovesCoalesceAndButtonsBecomeActions)
{
    // Forgets mouse events that came from the display itself, since the list is compared as a
    // whole below.
    m_Recorder.m_Mouse.clear();
    PLAT::WindowMessage msg;
    msg.m_eKind = PLAT::WindowEventKind::MouseMove;
    for (int i = 0; i < 5; ++i) {
        msg.m_nX = 10 + i;
        msg.m_nY = 20;
        ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    }
    // The buttons are given a different place from the last move at (14, 20), so the check on the
    // first event shows that it carries its own position.
    msg.m_nX = 30;
    msg.m_nY = 40;
    const struct {
        PLAT::WindowEventKind m_eKind;
        int32_t m_nButton, m_nWheel;
    } inputs[] = {{PLAT::WindowEventKind::ButtonDown, 0, 0}, {PLAT::WindowEventKind::ButtonUp, 0, 0},
                  {PLAT::WindowEventKind::ButtonDouble, 0, 0}, {PLAT::WindowEventKind::ButtonDouble, 1, 0},
                  {PLAT::WindowEventKind::ButtonDown, 2, 0}, {PLAT::WindowEventKind::Wheel, 0, -240}};
    for (const auto& in : inputs) {
        msg.m_eKind = in.m_eKind;
        msg.m_nButton = in.m_nButton;
        msg.m_nWheel = in.m_nWheel;
        ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    }
    ASSERT_TRUE(PumpMessages());
    // The pump sets these flags before any drain. The left button went down, up and then double,
    // so a double click counts as held.
    EXPECT_TRUE(IsRightMouseButtonDown());
    EXPECT_TRUE(IsMiddleMouseButtonDown());
    EXPECT_TRUE(IsLeftMouseButtonDown());
    DrainInput();
    std::vector<int32_t> actions;
    for (const MouseData& mouse : m_Recorder.m_Mouse)
        actions.push_back(mouse.m_nAction);
    // The buttons in order, then the one move the pump sends after taking every message.
    EXPECT_EQ(actions, (std::vector<int32_t>{2, 3, 4, 7, 8, 1, 0}));
    ASSERT_EQ(m_Recorder.m_Mouse.size(), 7u);
    EXPECT_EQ(m_Recorder.m_Mouse[0].m_nX, 30);
    EXPECT_EQ(m_Recorder.m_Mouse[0].m_nY, 40);
    // The wheel amount comes through whole, as one event.
    EXPECT_EQ(m_Recorder.m_Mouse[5].m_nWheel, -240);
    msg.m_eKind = PLAT::WindowEventKind::ButtonUp;
    // One release for each button clears its flag, also for the two last pressed by a double
    // click.
    for (int nButton : {0, 1, 2}) {
        msg.m_nButton = nButton;
        ASSERT_TRUE(PLAT::InjectWindowMessage(msg));
    }
    ASSERT_TRUE(PumpMessages());
    EXPECT_FALSE(IsAnyMouseButtonDown());
}

TEST_F(tmWindow, MonitorsModesAndVideoMemory)
{
    int32_t nMonitors = GetMonitorCount();
    ASSERT_GE(nMonitors, 1);
    EXPECT_GE(GetVideoModeCount(0), 1);
    int32_t nW = 0, nH = 0, nRefresh = 0;
    EXPECT_TRUE(GetVideoModes(0, 0, nW, nH, nRefresh));
    EXPECT_GT(nW, 0);
    // A mode index of 1000 is accepted, whereas a monitor index out of range is refused below.
    EXPECT_TRUE(GetVideoModes(0, 1000, nW, nH, nRefresh));
    EXPECT_TRUE(GetCurrentVideoMode(0, nW, nH, nRefresh));
    // The current mode is the screen size of the private display.
    EXPECT_EQ(nW, 1280);
    EXPECT_EQ(nH, 1024);
    // Monitors are numbered from 0, so the count itself is the first number out of range.
    EXPECT_FALSE(GetVideoModes(nMonitors, 0, nW, nH, nRefresh));
    EXPECT_EQ(GetVideoModeCount(nMonitors), 0);
    EXPECT_EQ(GetVideoMemory(nMonitors), 0);
    EXPECT_EQ(GetVideoMemory(-1), 0);
    EXPECT_FALSE(CreateWindow(nMonitors));
}

TEST_F(tmWindow, ModeChangesAndARefusedOne)
{
    EXPECT_TRUE(SetWindowMode(1100, 800, false, 0));
    EXPECT_FALSE(IsFullscreen());
    // No display mode comes near this: the change is refused and nothing is recorded.
    EXPECT_FALSE(SetWindowMode(20000, 20000, true, 0));
    EXPECT_FALSE(IsFullscreen());
    EXPECT_EQ(GetFullscreenRefresh(), 0);
    // The display may refuse full screen, so the rest runs only where the change succeeds.
    if (SetWindowMode(1280, 1024, true, 0)) {
        EXPECT_TRUE(IsFullscreen());
        // A refused change must leave the earlier state whole: still full screen, and with the
        // refresh at 0, not the 60 asked for here.
        EXPECT_FALSE(SetWindowMode(20000, 20000, true, 60));
        EXPECT_TRUE(IsFullscreen());
        EXPECT_EQ(GetFullscreenRefresh(), 0);
        EXPECT_TRUE(SetWindowMode(1100, 800, false, 0));
        EXPECT_FALSE(IsFullscreen());
    }
}

TEST_F(tmWindow, ClipboardRoundTrip)
{
    // A character of four UTF-8 bytes stands between two letters. The literal is split because a
    // hex escape takes every hex digit that follows, and the "b" would become part of "\x80".
    const char* szText = "a\xF0\x9F\x98\x80" "b";
    ASSERT_TRUE(SetClipboardText(szText));
    EXPECT_EQ(GetClipboardText(), szText);
    // A read from another thread is served by the pump.
    std::string sOther;
    // The lambda captures nothing, so it converts to a plain function pointer; the text comes back
    // through the pointer argument.
    PLAT::ThreadHandle hThread = PLAT::StartThread(
        [](void* p) { *static_cast<std::string*>(p) = GetClipboardText(); }, &sOther, 0, PLAT::ThreadPriority::Normal);
    ASSERT_TRUE(hThread);
    for (int i = 0; i < 200 && sOther.empty(); ++i) {
        PumpMessages();
        PLAT::SleepMs(5);
    }
    PLAT::JoinThread(hThread);
    EXPECT_EQ(sOther, szText);
    // Null text is accepted and leaves the clipboard reading as an empty string.
    EXPECT_TRUE(SetClipboardText(nullptr));
    EXPECT_EQ(GetClipboardText(), "");
}

TEST(tmWindowIds, HardwareIdDigits)
{
    // Both ids need four hex digits in either case, and text after the device id is ignored. Three
    // digits, a "G" among them or an empty string make the parse fail, and then both outputs must
    // still be 0.
    const struct {
        const char* m_szId;
        bool m_bOk;
        uint32_t m_uVendor, m_uDevice;
    } cases[] = {
        {"PCI\\VEN_10DE&DEV_1C82&SUBSYS_0", true, 0x10DE, 0x1C82},
        {"PCI\\VEN_10de&DEV_1c82", true, 0x10DE, 0x1C82},
        {"PCI\\VEN_10DE&DEV_1C8", false, 0, 0},
        {"PCI\\VEN_10GE&DEV_1C82", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szId);
        uint32_t uVendor = 0, uDevice = 0;
        EXPECT_EQ(ParseHardwareId(c.m_szId, uVendor, uDevice), c.m_bOk);
        EXPECT_EQ(uVendor, c.m_uVendor);
        EXPECT_EQ(uDevice, c.m_uDevice);
    }
}

}  // namespace
