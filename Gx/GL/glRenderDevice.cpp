// The OpenGL back end's life: the context on the game window, the entry points and vendor, the off-screen back buffer, presentation and GPU timers.
#include "Gx/GL/glRenderDevice.h"

#include <new>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderCache.h"
#include "Platform/PlatformWindow.h"

namespace GX {

GLDeviceState* g_pGLState = nullptr;

namespace {

// A window that reports no size (minimised, or not shown yet) still gets a usable back buffer.
constexpr int32_t kDefaultBackBufferWidth = 1024;
constexpr int32_t kDefaultBackBufferHeight = 768;
constexpr int32_t kBackBufferFormat = 3;  // BGRA8

void FreeRecord(int32_t nType, void* pObject)
{
    switch (nType) {
    case kResTexture:
    case kResCubeTexture:
    case kResVolumeTexture:
    case kResRenderTarget: delete static_cast<GLTexture*>(pObject); break;
    case kResVertexBuffer:
    case kResIndexBuffer: delete static_cast<GLBuffer*>(pObject); break;
    case kResConstantBuffer: delete static_cast<GLConstantBuffer*>(pObject); break;
    case kResVertexDeclaration: delete static_cast<GLDeclaration*>(pObject); break;
    default: break;
    }
}

}  // namespace

int32_t GetGLVendor()
{
    return g_pGLState ? g_pGLState->m_nVendor : kGLVendorUnknown;
}

RenderDevice* CreateGLRenderDevice()
{
    // The engine allocator throws when it has no memory; the factory's callers expect null.
    try {
        return new GLRenderDevice;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

GLRenderDevice::GLRenderDevice()
{
    // The device keeps the shader cache's unit (its settings) in every program that can make it.
    LinkGLShaderCache();
    // One device at a time: its state is the module's.
    delete g_pGLState;
    g_pGLState = new GLDeviceState;
    g_pGLState->m_pOutput = &m_Core.Output();
}

GLRenderDevice::~GLRenderDevice()
{
    GLDeviceState& s = GLS();
    // Owners release their resources first; whatever is left goes with the context, and its
    // records are freed here so nothing outlives the device.
    for (int32_t i = 0; i < s.m_Table.Size(); ++i)
        if (const int32_t nType = s.m_Table.GetType(i))
            FreeRecord(nType, s.m_Table.Get(i));
    if (s.m_pContext) {
        for (const auto& [set, uFbo] : s.m_Framebuffers)
            g_GL.glDeleteFramebuffers(1, &uFbo);
        g_GL.glDeleteFramebuffers(1, &s.m_uPresentFbo);
        g_GL.glDeleteVertexArrays(1, &s.m_uVertexArray);
        DrainGLError();
        PLAT::DeleteGLContext(s.m_pContext);
    }
    delete g_pGLState;
    g_pGLState = nullptr;
    g_GL = GLEntryPoints();
}

bool GLRenderDevice::Init()
{
    RecordRenderThread();
    GLDeviceState& s = GLS();
    if (s.m_pContext)
        return true;
    s.m_pContext = PLAT::CreateGLContext(PLAT::GetNativeWindow());
    if (!s.m_pContext)
        return false;
    LoadGLEntryPoints();
    s.m_nVendor = FindGLVendor(reinterpret_cast<const char*>(g_GL.glGetString(GL_VENDOR)));

    g_GL.glGenFramebuffers(1, &s.m_uPresentFbo);
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.m_uPresentFbo);
    g_GL.glDrawBuffer(GL_NONE);
    g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, s.m_uPresentFbo);
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g_GL.glGenVertexArrays(1, &s.m_uVertexArray);
    g_GL.glBindVertexArray(s.m_uVertexArray);
    // Read-back rows are as long as the caller's pitch says, never padded to four bytes.
    g_GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);

    ResetStateCache();
    DrainGLError();
    if (const GLubyte* szRenderer = g_GL.glGetString(GL_RENDERER))
        s.m_sRenderer = reinterpret_cast<const char*>(szRenderer);
    OnWindowResize();
    m_Core.StartFrameClock();
    return true;
}

bool GLRenderDevice::OnWindowResize()
{
    GLDeviceState& s = GLS();
    int32_t nWidth = 0, nHeight = 0;
    PLAT::GetGLDrawableSize(PLAT::GetNativeWindow(), nWidth, nHeight);
    if (nWidth <= 0 || nHeight <= 0) {
        nWidth = kDefaultBackBufferWidth;
        nHeight = kDefaultBackBufferHeight;
    }
    GLTexture* pBack = GetGLTexture(s.m_nBackBuffer);
    const GLFormat& format = *FindGLFormat(kBackBufferFormat);
    if (pBack && pBack->m_nWidth == nWidth && pBack->m_nHeight == nHeight)
        return false;
    GLuint uRenderbuffer = 0;
    g_GL.glGenRenderbuffers(1, &uRenderbuffer);
    g_GL.glBindRenderbuffer(GL_RENDERBUFFER, uRenderbuffer);
    g_GL.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, nWidth, nHeight);
    g_GL.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!pBack) {
        pBack = new GLTexture;
        pBack->m_nType = kResRenderTarget;
        pBack->m_bNotOwned = true;
        pBack->m_pFormat = &format;
        pBack->m_nWidth = nWidth;
        pBack->m_nHeight = nHeight;
        pBack->m_uRenderbuffer = uRenderbuffer;
        pBack->m_Locks.resize(1);
        s.m_nBackBuffer = s.m_Table.Add(kResRenderTarget, pBack);
        TrackRenderTarget(s.m_nBackBuffer, TAV::StrID("display"), true);
        DrainGLError();
        return true;
    }
    // The framebuffers that hold the old renderbuffer go; the slots keep the handle, so the next
    // clear or draw binds the new one.
    g_GL.glDeleteRenderbuffers(1, &pBack->m_uRenderbuffer);
    pBack->m_uRenderbuffer = uRenderbuffer;
    pBack->m_nWidth = nWidth;
    pBack->m_nHeight = nHeight;
    pBack->m_pFormat = &format;
    DropGLFramebuffers(s.m_nBackBuffer);
    s.m_bTargetsChanged = true;
    DrainGLError();
    return true;
}

void GLRenderDevice::Present()
{
    m_Core.EndFrame();
    // With the display gone there is nothing to show the frame on, and the driver would ask the
    // server about the window's framebuffer.
    if (PLAT::IsDisplayLost())
        return;
    // A frame drawn before a size change is never shown: the back buffer it went to is gone.
    if (OnWindowResize())
        return;
    GLDeviceState& s = GLS();
    const GLTexture* pBack = GetGLTexture(s.m_nBackBuffer);
    // Drawing to the window's framebuffer has the driver ask the server for its size.
    PLAT::DriverCallScope driver;
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, s.m_uPresentFbo);
    g_GL.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, pBack->m_uRenderbuffer);
    const bool bScissor = s.m_nScissorEnable == 1;
    if (bScissor)
        g_GL.glDisable(GL_SCISSOR_TEST);
    g_GL.glBlitFramebuffer(0, 0, pBack->m_nWidth, pBack->m_nHeight, 0, 0, pBack->m_nWidth, pBack->m_nHeight,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    PLAT::SwapGLWindow(PLAT::GetNativeWindow());
    if (bScissor)
        g_GL.glEnable(GL_SCISSOR_TEST);
    g_GL.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    s.m_bTargetsChanged = true;
    DrainGLError();
}

GpuTimer* GLRenderDevice::CreateGpuTimer()
{
    GpuTimer* pTimer = new (std::nothrow) GpuTimer;
    if (pTimer)
        g_GL.glGenQueries(2, pTimer->m_uQueries);
    return pTimer;
}

void GLRenderDevice::BeginGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer)
        return;
    g_GL.glQueryCounter(pTimer->m_uQueries[0], GL_TIMESTAMP);
    pTimer->m_bIssued = true;
}

void GLRenderDevice::EndGpuTimer(GpuTimer* pTimer)
{
    if (pTimer)
        g_GL.glQueryCounter(pTimer->m_uQueries[1], GL_TIMESTAMP);
}

bool GLRenderDevice::ResolveGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer || !pTimer->m_bIssued)
        return false;
    GLint nAvailable[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        g_GL.glGetQueryObjectiv(pTimer->m_uQueries[i], GL_QUERY_RESULT_AVAILABLE, &nAvailable[i]);
    if (!nAvailable[0] || !nAvailable[1])
        return false;
    GLuint64 uStart = 0, uEnd = 0;
    g_GL.glGetQueryObjectui64v(pTimer->m_uQueries[0], GL_QUERY_RESULT, &uStart);
    g_GL.glGetQueryObjectui64v(pTimer->m_uQueries[1], GL_QUERY_RESULT, &uEnd);
    pTimer->m_uStart = uStart / 1000;
    pTimer->m_uEnd = uEnd / 1000;
    pTimer->m_bIssued = false;
    return true;
}

void GLRenderDevice::ReleaseGpuTimer(GpuTimer* pTimer)
{
    if (!pTimer)
        return;
    g_GL.glDeleteQueries(2, pTimer->m_uQueries);
    delete pTimer;
}

}  // namespace GX
