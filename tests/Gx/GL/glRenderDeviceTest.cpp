// Tests of the OpenGL device's life under Xvfb: the core context and its entry points, the vendor, the back buffer and presenting it across a resize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Gx/GL/glEntryPoints.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "Platform/PlatformTime.h"
#include "support/DeviceCoreChecks.h"
#include "support/GLTestDevice.h"

// SDL reaches the session bus (screen-saver inhibition), whose library keeps one buffer to exit.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by its fixed name and reads one suppression per line. The
    // pattern after "leak:" is matched against the module, function and source names in a leak's
    // stack, so other leaks still fail the run.
    return "leak:libdbus-1.so\n";
}

namespace {

using GX::g_GL;

// What a present blitted into the window: the size, and the window buffer's colour at two
// corners read right after the blit (before the swap hands the buffer over).
struct Shown {
    // Stays 0 when a present blits nothing; the sizes and colours below then stay 0 too and say
    // nothing about the window.
    int nBlits = 0;
    GLint nWidth = 0, nHeight = 0;
    uint32_t uFirst = 0, uLast = 0;
};

// Fixture that watches a present from inside: PresentAndWatch puts RecordBlit into the blit slot
// of g_GL, lets the device present, then puts the driver's function back. The record and the saved
// pointer are static because the slot holds a plain function pointer, which has no way to carry
// the fixture along.
class glRenderDevice : public TEST::GLDeviceTest {
protected:
    static inline Shown s_shown;
    static inline PFNGLBLITFRAMEBUFFERPROC s_pfnBlit = nullptr;
    // Read as BGRA bytes into a little-endian integer, a pixel comes out as 0xAARRGGBB, so it
    // compares directly with the colour given to ClearBackBuffer. The read framebuffer is left at
    // 0, the window; RecordBlit puts the old one back.
    static uint32_t WindowPixel(int x, int y)
    {
        uint32_t u = 0;
        g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        g_GL.glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &u);
        return u;
    }
    static void RecordBlit(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                           GLbitfield uMask, GLenum eFilter)
    {
        // Kept because WindowPixel rebinds the read framebuffer, and Present goes on running after
        // this hook returns with whatever binding it finds.
        GLint nReadFbo = 0;
        g_GL.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &nReadFbo);
        s_pfnBlit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, uMask, eFilter);
        ++s_shown.nBlits;
        s_shown.nWidth = dx1 - dx0;
        s_shown.nHeight = dy1 - dy0;
        s_shown.uFirst = WindowPixel(0, 0);
        // The far corner is one inside the destination's end: a blit to (680, 510) is read at
        // (679, 509).
        s_shown.uLast = WindowPixel(dx1 - 1, dy1 - 1);
        g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(nReadFbo));
    }
    Shown PresentAndWatch()
    {
        s_shown = Shown();
        // The driver's pointer has to be saved before the slot changes, or RecordBlit would call
        // itself without end.
        s_pfnBlit = g_GL.glBlitFramebuffer;
        g_GL.glBlitFramebuffer = RecordBlit;
        Dev().Present();
        g_GL.glBlitFramebuffer = s_pfnBlit;
        return s_shown;
    }
    void ClearBackBuffer(uint32_t uArgb)
    {
        Dev().SetRenderTarget(0, Dev().GetBackBuffer());
        Dev().ClearColor(-1, uArgb);
    }
    // Resizes the window and waits until the drawable reports the new size.
    static bool ResizeWindow(int32_t nWidth, int32_t nHeight)
    {
        // The window system applies the new size in its own time, so messages are pumped and the
        // drawable asked again, up to 200 times 10 ms, about two seconds. The callback drops the
        // messages and tells the device nothing of the resize.
        PLAT::SetWindowWindowed(0, 0, nWidth, nHeight);
        for (int i = 0; i < 200; ++i) {
            PLAT::PollWindowMessages([](const PLAT::WindowMessage&, void*) {}, nullptr);
            int32_t w = 0, h = 0;
            PLAT::GetGLDrawableSize(PLAT::GetNativeWindow(), w, h);
            if (w == nWidth && h == nHeight)
                return true;
            PLAT::SleepMs(10);
        }
        // Time ran out. The caller asserts on this, since its later size checks would compare with
        // a window that never changed.
        return false;
    }
};

TEST_F(glRenderDevice, CoreContextOfAtLeast32WithEveryEntryPoint)
{
    GLint nMajor = 0, nMinor = 0, nMask = 0;
    g_GL.glGetIntegerv(GL_MAJOR_VERSION, &nMajor);
    g_GL.glGetIntegerv(GL_MINOR_VERSION, &nMinor);
    g_GL.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &nMask);
    // Major and minor become one number: 3.2 gives 32 and 4.5 gives 45.
    EXPECT_GE(nMajor * 10 + nMinor, 32);
    EXPECT_TRUE(nMask & GL_CONTEXT_CORE_PROFILE_BIT);
    // Reads the table as an array of pointers. This holds as long as g_GL consists of function
    // pointers alone, in the order of kGLEntryNames, which is also what makes the printed name
    // belong to the null slot.
    const void* const* pSlots = reinterpret_cast<const void* const*>(&g_GL);
    for (size_t i = 0; i < GX::kGLEntryPointCount; ++i)
        EXPECT_NE(pSlots[i], nullptr) << GX::kGLEntryNames[i].m_szName;
    EXPECT_EQ(Dev().GetDeviceType(), GX::kDeviceOpenGL);
    EXPECT_STRNE(Dev().GetAdapterName(), "");
    // Mesa's software renderer names no vendor the back end knows.
    EXPECT_EQ(GX::GetGLVendor(), GX::FindGLVendor(reinterpret_cast<const char*>(g_GL.glGetString(GL_VENDOR))));
    EXPECT_EQ(Dev().GetDepthFormat(), 26);
    EXPECT_EQ(Dev().HandleDeviceLost(), 0);
    EXPECT_FALSE(Dev().GetVSync());
}

TEST_F(glRenderDevice, LoadsTheAlternativeNameOfASlot)
{
    // A driver that knows the divisor only by its extension's name.
    static GX::GLProcLookup s_pReal = GX::GetGLProc;
    // Neither lookup captures anything, so each converts to the plain function pointer the loader
    // takes; s_pReal can be used inside because it is static.
    const auto OnlyArb = [](const char* szName) -> void* {
        return std::strcmp(szName, "glVertexAttribDivisor") == 0 ? nullptr : s_pReal(szName);
    };
    EXPECT_EQ(GX::LoadGLEntryPoints(OnlyArb), 0);
    EXPECT_EQ(reinterpret_cast<void*>(g_GL.glVertexAttribDivisor), GX::GetGLProc("glVertexAttribDivisorARB"));
    const auto Nothing = [](const char*) -> void* { return nullptr; };
    // The result counts the slots left unfilled: 0 above, where the ARB name stood in, and the
    // whole table here. The last load uses the default lookup, so the test ends with the driver's
    // functions back in g_GL.
    EXPECT_EQ(GX::LoadGLEntryPoints(Nothing), int32_t(GX::kGLEntryPointCount));
    EXPECT_EQ(GX::LoadGLEntryPoints(), 0);
}

TEST(glEntryPoints, FindsTheVendorInItsOrder)
{
    // A string naming two vendors gets the code of the one searched first, and null or an unknown
    // name gives 0. Case matters: "Corporation" and "Imagination" both contain "ati" in small
    // letters, yet give 2 and 5 rather than 1.
    struct Case {
        const char* szVendor;
        int32_t nCode;
    } cases[] = {{"ATI Technologies Inc.", 1}, {"NVIDIA Corporation", 2}, {"Intel", 3},   {"Apple Inc.", 4},
                 {"Imagination Technologies", 5}, {"Mesa", 0},         {nullptr, 0},     {"ATI and NVIDIA", 1},
                 {"NVIDIA at Intel", 2}};
    for (const Case& c : cases) {
        // A null cannot be streamed as text, so the trace needs a word in its place.
        SCOPED_TRACE(c.szVendor ? c.szVendor : "null");
        EXPECT_EQ(GX::FindGLVendor(c.szVendor), c.nCode);
    }
}

TEST_F(glRenderDevice, SharedCore)
{
    TEST::CheckDeviceCore(Dev(), 3);
}

TEST_F(glRenderDevice, BackBufferIsTheDisplayTargetOfTheDrawableSize)
{
    const int32_t nBack = Dev().GetBackBuffer();
    ASSERT_GE(nBack, 0);
    EXPECT_EQ(Dev().FindRenderTarget("DISPLAY"), nBack);
    EXPECT_EQ(Dev().GetRenderTargetFormat(nBack), 3);
    int32_t w = 0, h = 0, dw = 0, dh = 0;
    Dev().GetRenderTargetSize(nBack, &w, &h);
    // The expected size is asked of the drawable, in pixels, which can differ from the window's
    // size on a scaled display.
    PLAT::GetGLDrawableSize(PLAT::GetNativeWindow(), dw, dh);
    EXPECT_EQ(w, dw);
    EXPECT_EQ(h, dh);
    EXPECT_FALSE(Dev().OnWindowResize()) << "the size did not change";
    Dev().ReleaseResource(nBack);
    EXPECT_EQ(Dev().GetResourceType(nBack), GX::kResRenderTarget) << "the back buffer is not the caller's";
}

// Three presents: one at the old size, one that meets the resize and blits nothing but leaves a
// back buffer of the new size, and one that shows a frame drawn into that new buffer.
TEST_F(glRenderDevice, PresentAfterAResizeShowsNothingAndTheNextShowsTheFrame)
{
    int32_t w = 0, h = 0;
    Dev().GetRenderTargetSize(Dev().GetBackBuffer(), &w, &h);
    ClearBackBuffer(0xFFFF0000);
    Shown shown = PresentAndWatch();
    EXPECT_EQ(shown.nBlits, 1);
    EXPECT_EQ(shown.uFirst, 0xFFFF0000u);

    // Both sides grow, by different amounts, so a swapped width and height would show.
    ASSERT_TRUE(ResizeWindow(w + 40, h + 30));
    ClearBackBuffer(0xFF00FF00);
    shown = PresentAndWatch();
    EXPECT_EQ(shown.nBlits, 0) << "the frame drawn before the resize is not shown";
    int32_t w2 = 0, h2 = 0;
    Dev().GetRenderTargetSize(Dev().GetBackBuffer(), &w2, &h2);
    EXPECT_EQ(w2, w + 40);
    EXPECT_EQ(h2, h + 30);

    ClearBackBuffer(0xFF00FF00);
    shown = PresentAndWatch();
    ASSERT_EQ(shown.nBlits, 1);
    EXPECT_EQ(shown.nWidth, w + 40);
    EXPECT_EQ(shown.nHeight, h + 30);
    EXPECT_EQ(shown.uFirst, 0xFF00FF00u);
    // This corner lies outside the old size, so a blit that still used the old rectangle would
    // leave another colour here.
    EXPECT_EQ(shown.uLast, 0xFF00FF00u) << "the whole new size is shown";
}

TEST_F(glRenderDevice, GpuTimersResolveOnceBothStampsAreIn)
{
    GX::GpuTimer* pTimer = Dev().CreateGpuTimer();
    ASSERT_NE(pTimer, nullptr);
    EXPECT_FALSE(Dev().ResolveGpuTimer(pTimer)) << "not issued";
    Dev().BeginGpuTimer(pTimer);
    ClearBackBuffer(0xFF000000);
    Dev().EndGpuTimer(pTimer);
    // Hands the queued commands to the renderer, so that the polling below has work in progress to
    // wait for.
    g_GL.glFlush();
    // The software renderer answers a little later.
    bool bResolved = false;
    // Waits up to 2000 times 1 ms. The loop has to stop at the first success, because resolving
    // clears the mark and a further call answers false.
    for (int i = 0; i < 2000 && !bResolved; ++i) {
        bResolved = Dev().ResolveGpuTimer(pTimer);
        if (!bResolved)
            PLAT::SleepMs(1);
    }
    EXPECT_TRUE(bResolved);
    // Equal stamps are accepted: a coarse clock may give both ends of so short a clear the same
    // time.
    EXPECT_LE(pTimer->m_uStart, pTimer->m_uEnd);
    EXPECT_FALSE(Dev().ResolveGpuTimer(pTimer)) << "resolving clears the issued mark";
    Dev().ReleaseGpuTimer(pTimer);
}

}  // namespace
