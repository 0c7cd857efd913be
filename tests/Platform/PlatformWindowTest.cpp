// Tests of the display adapter read from a sysfs-shaped folder, of the window handle without a window, of a display server that goes away under the window or where nothing could return, and of a write on a broken connection once the video runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

#include "Platform/PlatformGLContext.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformSignals.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformWindow.h"
#include "support/TempFolder.h"
#include "support/XvfbDisplay.h"

namespace {

TEST(PlatformWindow, AdapterFromSysfs)
{
    TEST::TempFolder dir;
    // A connector entry and a card without ids come before the first usable card.
    dir.WriteFile("card0-HDMI-A-1/status", "connected\n");
    dir.WriteFile("card0/device/uevent", "DRIVER=none\n");
    dir.WriteFile("card1/device/vendor", "0x1002\n");
    dir.WriteFile("card1/device/device", "0x73bf\n");
    dir.WriteFile("card1/device/uevent", "PCI_ID=1002:73BF\nDRIVER=amdgpu\n");
    dir.WriteFile("card1/device/mem_info_vram_total", "17163091968\n");
    PLAT::DisplayAdapter adapter;
    ASSERT_TRUE(PLAT::GetDisplayAdapter(dir.Root().c_str(), adapter));
    EXPECT_EQ(adapter.m_sHardwareId, "PCI\\VEN_1002&DEV_73BF");
    EXPECT_EQ(adapter.m_sDescription, "amdgpu");
    EXPECT_EQ(adapter.m_uVideoMemoryMB, 16368u);

    TEST::TempFolder empty;
    EXPECT_FALSE(PLAT::GetDisplayAdapter(empty.Root().c_str(), adapter));
    EXPECT_FALSE(PLAT::GetDisplayAdapter((empty.Root() + "missing").c_str(), adapter));
}

TEST(PlatformWindow, NoNativeWindowWithoutAWindow)
{
    EXPECT_FALSE(PLAT::HasGameWindow());
    EXPECT_EQ(PLAT::GetNativeWindow(), nullptr);
}

// In a child process of its own (the server and SDL's video state go with it): the window and
// its GL context on a private server, the server stopped, then pumping until a quit is taken.
// Xlib's handlers would end the child with status 1 at the first call that meets the break.
void RunWindowThroughLostDisplay()
{
    TEST::XvfbDisplay display;
    if (!display.IsReady() || !PLAT::CreateGameWindow("lost", 200, 120, false, 64, 64))
        std::_Exit(2);
    PLAT::GLContext* pContext = PLAT::CreateGLContext(PLAT::GetNativeWindow());
    display.Stop();
    auto ignore = [](const PLAT::WindowMessage&, void*) {};
    int nPumps = 0;
    while (PLAT::PollWindowMessages(ignore, nullptr) && ++nPumps < 500) {
        if (pContext)
            PLAT::SwapGLWindow(PLAT::GetNativeWindow());
        PLAT::SleepMs(10);
    }
    const bool bQuitTaken = nPumps < 500 && PLAT::IsDisplayLost() && !PLAT::PollWindowMessages(ignore, nullptr);
    // The shut-down's calls on the dead connection fail quietly too.
    PLAT::DeleteGLContext(pContext);
    PLAT::DoneVideo();
    std::_Exit(bQuitTaken ? 0 : 3);
}

TEST(PlatformWindowDeathTest, LostDisplayIsAQuitNotAnExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWindowThroughLostDisplay(), ::testing::ExitedWithCode(0), "");
}

// What the game's display-lost exit would return, here to tell it from Xlib's exit (1).
constexpr int kLostExitStatus = 5;
int ExitForLostDisplay()
{
    return kLostExitStatus;
}

void RaiseFault(void*)
{
    raise(SIGSEGV);
}

// The video started on a private server with the display-lost exit installed, then the server
// stopped; ends the child with 2 when the video does not start.
void StartVideoAndStop(TEST::XvfbDisplay& display, _XDisplay** ppOwn = nullptr)
{
    if (!display.IsReady() || !PLAT::InitVideo())
        std::_Exit(2);
    PLAT::SetDisplayLostExit(ExitForLostDisplay);
    if (ppOwn)
        *ppOwn = XOpenDisplay(nullptr);
    display.Stop();
}

// Whether the display is found lost within two seconds, with no X call made meanwhile.
bool SeesTheLoss()
{
    for (int nLooks = 0; !PLAT::IsDisplayLost() && nLooks < 200; ++nLooks)
        PLAT::SleepMs(10);
    return PLAT::IsDisplayLost();
}

// The server's going is seen without an X call meeting the break.
void SeeTheServerGo()
{
    TEST::XvfbDisplay display;
    if (!display.IsReady() || !PLAT::InitVideo())
        std::_Exit(2);
    const bool bLostBefore = PLAT::IsDisplayLost();
    display.Stop();
    std::_Exit(!bLostBefore && SeesTheLoss() ? 0 : 3);
}

// A break met on a connection Xlib would end the process for.
void BreakAConnectionOfAnotherLibrary()
{
    TEST::XvfbDisplay display;
    _XDisplay* pOwn = nullptr;
    StartVideoAndStop(display, &pOwn);
    if (pOwn)
        XSync(pOwn, 0);
    std::_Exit(3);
}

// A fault inside the OpenGL driver's calls once the server is gone: the driver read a reply the
// broken connection never gave.
void FaultInTheDriverAfterTheLoss()
{
    TEST::XvfbDisplay display;
    StartVideoAndStop(display);
    if (!SeesTheLoss())
        std::_Exit(3);
    PLAT::DriverCallScope driver;
    PLAT::TryRun(RaiseFault, nullptr);
    std::_Exit(3);
}

// A fault elsewhere stays a fault, which the guard around it takes.
void FaultOutsideTheDriverAfterTheLoss()
{
    TEST::XvfbDisplay display;
    StartVideoAndStop(display);
    if (!SeesTheLoss())
        std::_Exit(3);
    {
        PLAT::DriverCallScope driver;
    }
    std::_Exit(PLAT::TryRun(RaiseFault, nullptr) ? 3 : 0);
}

// Each in a child process of its own, with its own server.
TEST(PlatformWindowDeathTest, ServerGoneIsSeenAndEndsTheProcessOnlyWhereNothingCouldReturn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* szName;
        void (*pRun)();
        int nExit;
    };
    const Case cases[] = {
        {"seen without an X call", SeeTheServerGo, 0},
        {"a break on another library's connection", BreakAConnectionOfAnotherLibrary, kLostExitStatus},
        {"a fault inside the driver", FaultInTheDriverAfterTheLoss, kLostExitStatus},
        {"a fault outside the driver", FaultOutsideTheDriverAfterTheLoss, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EXIT(c.pRun(), ::testing::ExitedWithCode(c.nExit), "");
    }
}

// In a child process of its own: once the video runs on X, a write on a connection whose other
// end is gone (the server's, when it goes) fails instead of ending the process with SIGPIPE,
// while a program the process starts still gets SIGPIPE's default (a shell that sends itself one
// ends by it).
void WriteOnABrokenConnection()
{
    TEST::XvfbDisplay display;
    const bool bVideo = display.IsReady() && PLAT::InitVideo();
    // The server holds the death test's pipe: it goes before anything could end this process.
    display.Stop();
    int fds[2];
    if (!bVideo || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        std::_Exit(2);
    close(fds[1]);
    const char c = 0;
    const bool bFailed = write(fds[0], &c, 1) < 0 && errno == EPIPE;
    const int nChild = PLAT::RunShellCommand("kill -PIPE $$; exit 0");
    // No DoneVideo: closing the connection the server dropped, with no window to guard it, would
    // end the process through Xlib's exit handler; the video state goes with the process.
    std::_Exit(bFailed && nChild == 128 + SIGPIPE ? 0 : 3);
}

TEST(PlatformWindowDeathTest, AWriteOnABrokenConnectionFailsAndChildrenKeepTheDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteOnABrokenConnection(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
