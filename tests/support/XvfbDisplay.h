// A private X server for window tests: starts Xvfb on a free display, points DISPLAY at it for SDL, and stops it again; one server can serve a whole test process.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

// The few X11 and XTest entry points the pointer helper calls, declared here rather than through
// Xlib's headers, whose macros (None, Bool, Status...) would reach every file that includes this
// one. Only a test that drives the pointer calls them, and links X11 and Xtst.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* szName);
int XCloseDisplay(_XDisplay* pDisplay);
int XSync(_XDisplay* pDisplay, int bDiscard);
int XTestFakeMotionEvent(_XDisplay* pDisplay, int nScreen, int x, int y, unsigned long uDelay);
int XTestFakeButtonEvent(_XDisplay* pDisplay, unsigned int uButton, int bPress, unsigned long uDelay);
int XSetInputFocus(_XDisplay* pDisplay, unsigned long uFocus, int nRevertTo, unsigned long uTime);
unsigned long XDefaultRootWindow(_XDisplay* pDisplay);
int XWarpPointer(_XDisplay* pDisplay, unsigned long uSrc, unsigned long uDest, int nSrcX, int nSrcY, unsigned int uSrcWidth,
                 unsigned int uSrcHeight, int nDestX, int nDestY);
}

namespace TEST {

class XvfbDisplay {
public:
    XvfbDisplay() { Start(""); }
    // A server on the first display number from nFirst up that no server holds. Test servers
    // take the lowest free number: one far above them keeps its number for a while after it
    // stops, where a lower one is soon taken by a server started beside the test.
    explicit XvfbDisplay(int nFirst)
    {
        for (int n = nFirst; !m_bReady && n < nFirst + 100; ++n)
            if (IsFreeNumber(n))
                Start(":" + std::to_string(n));
    }
    // Whether no server holds display number n (neither its socket nor its lock file is there).
    static bool IsFreeNumber(int n)
    {
        const std::string sNumber = std::to_string(n);
        return access(("/tmp/.X11-unix/X" + sNumber).c_str(), F_OK) != 0 &&
               access(("/tmp/.X" + sNumber + "-lock").c_str(), F_OK) != 0;
    }
    // One server for the whole test process, started at the first call and stopped at exit.
    // Starting Xvfb costs about a second of processor time (its keymap compiled by xkbcomp, Mesa
    // loaded for GLX), more than a short test: tests that start the game one after another share
    // it. Every call points DISPLAY at it again, since a test's own server may have pointed it
    // elsewhere.
    static XvfbDisplay& Shared()
    {
        static XvfbDisplay s_display;
        s_display.PointAt();
        return s_display;
    }
    ~XvfbDisplay() { Stop(); }
    // Ends the server now (its clients lose their connections); the destructor then has nothing
    // left to do.
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool IsReady() const { return m_bReady; }
    // The display's name (":<number>"), kept after Stop.
    const std::string& Name() const { return m_sName; }

    // Puts the input as a fresh server has it before a client runs on a display used before: the
    // pointer in the middle of the screen and the keyboard focus following it (a test that drags
    // releases its button). False when the display cannot be opened.
    bool ResetInput() const
    {
        _XDisplay* pDisplay = m_bReady ? XOpenDisplay(nullptr) : nullptr;
        if (!pDisplay)
            return false;
        // A core request, not XTest: a test's own thread may be driving the pointer through XTest
        // already, and XTest's per-process set-up is not safe to run from two threads at once.
        XWarpPointer(pDisplay, 0 /* None */, XDefaultRootWindow(pDisplay), 0, 0, 0, 0, kWidth / 2, kHeight / 2);
        XSetInputFocus(pDisplay, 1 /* PointerRoot */, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
        XSync(pDisplay, 0);
        XCloseDisplay(pDisplay);
        return true;
    }

    // Real pointer input on this display through XTest: the pointer to (x0, y0), the left button
    // pressed, moved to (x1, y1) in nSteps equal steps nStepMs apart, released. False when the
    // display cannot be opened.
    bool DragPointer(int x0, int y0, int x1, int y1, int nSteps, int nStepMs) const
    {
        _XDisplay* pDisplay = m_bReady ? XOpenDisplay(nullptr) : nullptr;
        if (!pDisplay)
            return false;
        auto Pause = [](int nMs) { usleep(useconds_t(nMs) * 1000u); };
        XTestFakeMotionEvent(pDisplay, -1, x0, y0, 0);
        XSync(pDisplay, 0);
        Pause(nStepMs);
        XTestFakeButtonEvent(pDisplay, 1, 1, 0);
        XSync(pDisplay, 0);
        Pause(nStepMs);
        for (int i = 1; i <= nSteps; ++i) {
            XTestFakeMotionEvent(pDisplay, -1, x0 + (x1 - x0) * i / nSteps, y0 + (y1 - y0) * i / nSteps, 0);
            XSync(pDisplay, 0);
            Pause(nStepMs);
        }
        XTestFakeButtonEvent(pDisplay, 1, 0, 0);
        XSync(pDisplay, 0);
        XCloseDisplay(pDisplay);
        return true;
    }

    // The pointer to (x, y) on this display through XTest, no button pressed; false when the
    // display cannot be opened.
    bool MovePointer(int x, int y) const
    {
        _XDisplay* pDisplay = m_bReady ? XOpenDisplay(nullptr) : nullptr;
        if (!pDisplay)
            return false;
        XTestFakeMotionEvent(pDisplay, -1, x, y, 0);
        XSync(pDisplay, 0);
        XCloseDisplay(pDisplay);
        return true;
    }

private:
    // Starts Xvfb on sDisplay (empty: the lowest free number); ready once it accepts connections.
    void Start(const std::string& sDisplay)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string sFd = std::to_string(fds[1]);
        const std::string sScreen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        std::vector<const char*> argv = {"Xvfb"};
        if (!sDisplay.empty())
            argv.push_back(sDisplay.c_str());
        for (const char* szArg : {"-displayfd", sFd.c_str(), "-screen", "0", sScreen.c_str(), "-nolisten", "tcp",
                                  "-noreset"})
            argv.push_back(szArg);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes the display number once it accepts connections.
        std::string sNumber;
        pollfd pfd = {fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&pfd, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            sNumber += c;
        close(fds[0]);
        if (m_pid > 0 && !sNumber.empty()) {
            m_sName = ":" + sNumber;
            m_bReady = true;
            PointAt();
        } else {
            // A server that could not take the display (another took it first) is gone already.
            Stop();
        }
    }

    // DISPLAY and the drivers SDL and Mesa are to use, for this process and the children it starts.
    void PointAt() const
    {
        if (!m_bReady)
            return;
        setenv("DISPLAY", m_sName.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // No session bus belongs to this display: without an address libdbus would start one
        // (dbus-launch and a daemon) for every process that opens a window, SDL's first use of
        // the bus. An address where no bus can listen makes SDL go without it at once.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
    }

    static constexpr int kWidth = 1280, kHeight = 1024;
    pid_t m_pid = -1;
    bool m_bReady = false;
    std::string m_sName;
};

}  // namespace TEST
