// A private X server for window tests: starts Xvfb on a free display, points DISPLAY at it for SDL, and stops it again.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
}

namespace TEST {

class XvfbDisplay {
public:
    XvfbDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string sFd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", sFd.c_str(), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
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
            setenv("DISPLAY", (":" + sNumber).c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            m_bReady = true;
        }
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
    pid_t m_pid = -1;
    bool m_bReady = false;
};

}  // namespace TEST
