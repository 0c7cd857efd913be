// The renderers of the shell: the default one (the window and its render device, black frames, video textures on the device), the render engine's, and the global renderer pointer.
#include "Gx/ShellApi/gxShellRenderer.h"

#include <cstring>

#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Video/gxVideoDevice.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellState.h"
#include "Orb/World/ViewsLayout.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Terminal/tmWindow.h"

namespace GX {

namespace {

// Opens the window and its device, keeps frames coming while there is no scene to draw, and hands
// the work to the render engine once one exists. EngineShellRenderer builds on
// DefaultShellRenderer: its methods test g_pEngine and, for frames and asset loading, fall back to
// the default ones when it is null. Both share g_pRenderDevice, the asset-load flag and two frame
// counters. OpenWindow has to come first, and Destroy undoes it in reverse, with whatever uses the
// device going before the device and the device before the window.
ORB::LuaInt g_nUseDtm("gx.UseDtm", nullptr, 1, false);

constexpr int32_t kTextureKind = 1;  // a 2-D texture handle
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// The shader of the video draw under way (SetVideoDrawShader), under id kVideoDrawShader.
constexpr int32_t kVideoDrawShader = 1;
Shader* s_pVideoDrawShader = nullptr;

// Answers only for id kVideoDrawShader while a shader with a program is set, so a stale or foreign
// id gives null and the callers do nothing.
Shader* VideoDrawShader(int32_t nShader)
{
    return nShader == kVideoDrawShader && s_pVideoDrawShader && s_pVideoDrawShader->m_pProgram ? s_pVideoDrawShader
                                                                                                 : nullptr;
}

// The video player's textures as device textures, bound by parameter name on the shader of the
// video draw under way.
class DeviceVideoDevice : public IVideoDevice {
public:
    int32_t CreateTexture(uint32_t uWidth, uint32_t uHeight, uint32_t uLevels, int32_t nFormat, int32_t nUsage) override
    {
        // The limits are checked while the sizes are still unsigned, so the conversions to int32_t
        // below cannot overflow.
        if (!g_pRenderDevice || uWidth > MemoryVideoDevice::kMaxTextureSize || uHeight > MemoryVideoDevice::kMaxTextureSize)
            return -1;
        return g_pRenderDevice->CreateTexture(int32_t(uWidth), int32_t(uHeight), int32_t(uLevels), nFormat, nUsage);
    }
    bool UpdateTexture(int32_t nTexture, const uint8_t* pData, uint32_t uWidth, uint32_t uHeight, int32_t nStride) override
    {
        // The kind is checked first because the texture query below makes sense only for a texture
        // handle.
        if (!g_pRenderDevice || g_pRenderDevice->GetResourceType(nTexture) != kTextureKind)
            return false;
        TextureInfo info;
        g_pRenderDevice->GetTextureInfo(nTexture, &info);
        // An update larger than the texture is refused whole, not cropped.
        if (uWidth > uint32_t(info.m_nWidth) || uHeight > uint32_t(info.m_nHeight))
            return false;
        // An empty update succeeds without touching the device.
        if (uWidth && uHeight)
            g_pRenderDevice->UpdateTexture(nTexture, 0, 0, 0, 0, int32_t(uWidth), int32_t(uHeight), nStride, pData);
        return true;
    }
    void ReleaseResource(int32_t nTexture) override
    {
        if (g_pRenderDevice && g_pRenderDevice->GetResourceType(nTexture) == kTextureKind)
            g_pRenderDevice->ReleaseResource(nTexture);
    }
    int32_t FindShaderParam(int32_t nShader, const char* szName) override
    {
        Shader* pShader = VideoDrawShader(nShader);
        const int32_t nHandle = pShader ? pShader->GetParameter(szName) : 0;
        // The shader reports a missing parameter as 0, while this interface uses -1.
        return nHandle != 0 ? nHandle : -1;
    }
    void SetShaderTexture(int32_t nShader, int32_t nParam, int32_t nTexture) override
    {
        if (Shader* pShader = VideoDrawShader(nShader))
            pShader->m_pProgram->SetTexture(nParam, nTexture);
    }
};
DeviceVideoDevice s_deviceVideo;

const char* GraphicsApi()
{
    ORB::LuaVar* pVar = ORB::FindLuaVar("config.GraphicsApi");
    // The cast is valid only for a string variable, hence the check of the type name. A missing
    // variable or one of another type gives the empty name.
    if (pVar && std::strcmp(pVar->TypeName(), "str") == 0)
        return static_cast<ORB::LuaStr*>(pVar)->c_str();
    return "";
}

// The window's size event waits while this answers true.
bool IsDeviceResetPending()
{
    return g_pRenderDevice && g_pRenderDevice->HandleDeviceLost() != 0;
}

}  // namespace

// The pointer is kept, not owned: the caller passes null after the draw, before the shader can go
// away. The result is the id to hand to the video player, 0 when there is no shader, which
// VideoDrawShader does not accept.
int32_t SetVideoDrawShader(Shader* pShader)
{
    s_pVideoDrawShader = pShader;
    return pShader ? kVideoDrawShader : 0;
}

IShellRenderer* GetDefaultShellRenderer()
{
    // A local static, so the initialiser of g_pShellRenderer below can use it whatever the order
    // of units.
    static DefaultShellRenderer s_renderer;
    return &s_renderer;
}

// May still be null while globals of other units are being constructed; code that runs then should
// call GetDefaultShellRenderer.
IShellRenderer* g_pShellRenderer = GetDefaultShellRenderer();

void DefaultShellRenderer::OpenWindow()
{
    // Only a window made here is marked as owned; one that existed before is left open by Destroy.
    if (!TAV::Terminal::HasWindow())
        m_bOwnsWindow = TAV::Terminal::CreateWindow(0);
    // A second call stops here once a device exists, and without a window there is nothing to
    // attach one to.
    if (g_pRenderDevice || !TAV::Terminal::HasWindow())
        return;
    ORB::IRenderDevices& devices = ORB::GetEngineServices().RenderDevices();
    devices.ApplyGraphicsApiFile();
    // The API name is read after ApplyGraphicsApiFile, so a value that call puts into the variable
    // takes effect.
    RenderDevice* pDevice = devices.CreateDevice(GraphicsApi());
    if (!pDevice)
        return;
    // Set before Init, so code that Init reaches can already use the global; a failure has to take
    // it back.
    g_pRenderDevice = pDevice;
    // A window the platform gives no OpenGL (SDL's dummy driver) keeps its black surface frames.
    if (!pDevice->Init()) {
        g_pRenderDevice = nullptr;
        delete pDevice;
        return;
    }
    // Set only after Init succeeded. Present and Destroy go by this flag, so a failed device
    // leaves them on the path without one.
    m_bOwnsDevice = true;
    pDevice->OnWindowResize();
    pDevice->SetRenderTarget(0, pDevice->GetBackBuffer());
    g_pVideoDevice = &s_deviceVideo;
    TAV::Terminal::SetDeviceResetQuery(IsDeviceResetPending);
    // Must precede LoadAtlases, which is called through g_pTextureManager without a null test.
    InitTextures(g_nUseDtm.m_nValue != 0);
    g_pTextureManager->LoadAtlases("");
    // The slots are made at the first rendered frame, as after any restart.
    g_bDtmRestartRequested = true;
    StartRendererAssets();
}

void DefaultShellRenderer::LoadWorldResources()
{
    LoadMaterials();
    m_bWorldResources = true;
}

void DefaultShellRenderer::StartAssetLoad(const char*, const char*)
{
    // The paths are not used here. The result says whether there is anything to step; if not,
    // IsAssetLoadFinished answers true at once.
    m_bAssetLoad = StartAssetLoading();
}

bool DefaultShellRenderer::IsAssetLoadFinished()
{
    // Asking also does the work: each call advances the load by one step, so the caller must keep
    // polling until it gets true.
    if (m_bAssetLoad && StepAssetLoading())
        m_bAssetLoad = false;
    return !m_bAssetLoad;
}

void DefaultShellRenderer::UpdateTextures()
{
    if (g_pTextureManager)
        g_pTextureManager->Update();
}

void DefaultShellRenderer::ServeTextureMemoryRequests()
{
    // Taken before the null tests and held through the call, so the manager is tested and used
    // under one lock.
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (g_pTextureManager && g_pTextureManager->Dtm())
        g_pTextureManager->Dtm()->ServeMemoryRequests();
}

bool DefaultShellRenderer::IsTextureManagerRestartRequested()
{
    // Only reports the request; the caller then runs RestartTextureManager.
    return g_bDtmRestartRequested && g_pTextureManager && g_pTextureManager->IsDtmEnabled();
}

void DefaultShellRenderer::RestartTextureManager()
{
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    if (g_pTextureManager && g_pTextureManager->Dtm())
        g_pTextureManager->Dtm()->Start();
}

bool DefaultShellRenderer::AreTextureReadsDone()
{
    // The qualifier is needed: the bare name would find this method and call itself without end.
    return GX::AreTextureReadsDone();
}

void DefaultShellRenderer::RecordInterface()
{
    ServeVideoPurge();
}

void DefaultShellRenderer::ServePixelRequest()
{
    // With no scene to read from, a waiting request gets the origin, so its requester is not left
    // waiting.
    if (ORB::g_PixelWorldPos.IsPending())
        ORB::g_PixelWorldPos.Serve(0.0f, 0.0f, 0.0f);
}

void DefaultShellRenderer::Present()
{
    ServePixelRequest();
    if (m_bOwnsDevice && g_pRenderDevice) {
        // The surface of a window with an OpenGL context is never drawn on: under x11 it would
        // cover the device's frames.
        RenderDevice& dev = *g_pRenderDevice;
        // Another target may still be bound, so the back buffer is set before the clear.
        dev.SetRenderTarget(0, dev.GetBackBuffer());
        dev.ClearColor(-1, kOpaqueBlack);
        dev.Present();
    } else {
        // A window the system cannot give a surface still counts the frame: the game thread's
        // per-frame steps must not stall on a display without one.
        PLAT::PresentBlackFrame();
    }
    // Reached on both branches, so a frame counts as presented with or without a device.
    ORB::OnFramePresented();
}

void DefaultShellRenderer::RenderFullFrame()
{
    uint32_t uMark = m_uFrameMark.load() + 1;
    // Zero is skipped when the counter wraps: after 0xFFFFFFFF comes 1. The load and the store are
    // separate steps, so only one thread may advance it.
    m_uFrameMark = uMark ? uMark : 1;
    ServeScreenshot();
    ORB::AnswerPixelRequest(0);
    RunPendingMeshUploads();
    Present();
    // Raised after Present, so a thread that sees the new number knows the frame has gone out.
    m_uFrameNo.fetch_add(1);
}

void DefaultShellRenderer::ServeScreenshot()
{
    ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
    // A cheap test without the lock for the usual frame with no request. The acquire pairs with
    // the release store at the end.
    if (!request.m_bPending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(request.m_Lock);
    // Other kinds are left pending and not answered here.
    if (request.m_nKind != 0)
        return;
    const TAV::Box& rect = request.m_Rect;
    // An empty or inverted rectangle means the whole picture, passed on as null.
    const bool bWholePicture = rect.max.x <= rect.min.x || rect.max.y <= rect.min.y;
    SaveScreenshot(request.m_sPath.c_str(), request.m_nWidth, request.m_nHeight, request.m_nQuality,
                   request.m_bWithInterface, request.m_bAlpha, bWholePicture ? nullptr : &rect);
    // Cleared only after the save call returned, so a requester waiting on the flag does not go on
    // too early. The lock is still held, which keeps the path and rectangle unchanged during the
    // save.
    request.m_bPending.store(false, std::memory_order_release);
}

void DefaultShellRenderer::GetWindowDim(int32_t& nWidth, int32_t& nHeight)
{
    if (g_pRenderDevice) {
        g_pRenderDevice->GetRenderTargetSize(g_pRenderDevice->GetBackBuffer(), &nWidth, &nHeight);
        return;
    }
    PLAT::GetClientSize(nWidth, nHeight);
}

bool DefaultShellRenderer::IsVSync()
{
    return g_pRenderDevice && g_pRenderDevice->GetVSync();
}

void DefaultShellRenderer::GetRenderPerformanceStats(int32_t (&stats)[4])
{
    // Without a device all four stay 0. Otherwise they are the last frame's draws and triangles,
    // the third of the averaged values, and the last frame's time.
    stats[0] = stats[1] = stats[2] = stats[3] = 0;
    if (!g_pRenderDevice)
        return;
    stats[0] = g_pRenderDevice->GetLastFrameDraws();
    stats[1] = g_pRenderDevice->GetLastFrameTriangles();
    g_pRenderDevice->GetAverageFrameStats(nullptr, nullptr, &stats[2]);
    stats[3] = g_pRenderDevice->GetLastFrameTime();
}

void DefaultShellRenderer::Destroy()
{
    // Meshes and materials hold device ranges and textures: they go first.
    StopRendererAssets();
    m_bAssetLoad = false;
    // The device and its context go before the window they draw into.
    if (m_bOwnsDevice) {
        ShutdownTextures();
        // The query and the video device both reach for g_pRenderDevice, so they are replaced
        // before it is deleted.
        TAV::Terminal::SetDeviceResetQuery(nullptr);
        g_pVideoDevice = GetMemoryVideoDevice();
        delete g_pRenderDevice;
        g_pRenderDevice = nullptr;
        m_bOwnsDevice = false;
    }
    // The ownership flags are cleared on the way, so a second Destroy deletes neither device nor
    // window again.
    if (m_bOwnsWindow)
        TAV::Terminal::DestroyWindow();
    m_bOwnsWindow = false;
    m_bWorldResources = false;
}

// ---- The render engine's renderer ----

IShellRenderer* GetEngineShellRenderer()
{
    static EngineShellRenderer s_renderer;
    return &s_renderer;
}

void EngineShellRenderer::OpenWindow()
{
    // The result of InitRenderEngine is not needed here: without an engine the methods below fall
    // back or do nothing.
    DefaultShellRenderer::OpenWindow();
    InitRenderEngine();
}

bool EngineShellRenderer::InitRenderEngine()
{
    if (g_pEngine)
        return true;
    if (!g_pRenderDevice)
        return !TAV::Terminal::HasWindow();  // no window (the script host): nothing to make
    Engine* pEngine = new Engine();
    if (!pEngine->AdoptDevice()) {
        // The device is not deleted with the engine; it still belongs to the default renderer,
        // which goes on with black frames.
        delete pEngine;
        return false;
    }
    return true;
}

void EngineShellRenderer::OnDeviceReset()
{
    if (g_pEngine)
        g_pEngine->OnDeviceReset();
}

void EngineShellRenderer::RenderFullFrame()
{
    Engine* pEngine = g_pEngine;
    if (!pEngine || !pEngine->m_pFrameDescr || !g_pRenderDevice) {
        DefaultShellRenderer::RenderFullFrame();
        return;
    }
    // The layout may have been replaced since the last frame, so the engine gets the current one
    // before it renders.
    if (pEngine->m_pViewsLayout != ORB::g_pViewsLayout)
        pEngine->SetViewsLayout(ORB::g_pViewsLayout);
    RunPendingMeshUploads();
    // Both counters are noted before RenderFrame, since comparing them afterwards is how a dropped
    // frame is recognised.
    const uint32_t uPresented = pEngine->m_nFramesPresented.load();
    const uint32_t uDrawn = pEngine->m_nFramesDrawn;
    pEngine->RenderFrame();
    uint32_t uMark = m_uFrameMark.load() + 1;
    m_uFrameMark = uMark ? uMark : 1;
    // m_uFrameNo counts only frames that were drawn, while m_uFrameMark moves on every call. A
    // dropped frame therefore changes the mark and leaves the number.
    if (pEngine->m_nFramesDrawn != uDrawn)
        m_uFrameNo.fetch_add(1);
    // Comes after RenderFrame, so the zero answer goes only to a request still pending once the
    // engine has run.
    ServePixelRequest();
    // Both must be unchanged. If drawn goes from 41 to 42 while presented stays, the frame is
    // under way and a black one must not replace it.
    if (pEngine->m_nFramesPresented.load() == uPresented && pEngine->m_nFramesDrawn == uDrawn) {
        // A dropped frame (no camera yet, a refused or recreated frame): a black one serves what
        // waits on a frame and keeps the game thread's pace.
        ServeScreenshot();
        DefaultShellRenderer::Present();
    }
}

void EngineShellRenderer::StartAssetLoad(const char* szPath, const char* szFallback)
{
    if (!g_pEngine) {
        DefaultShellRenderer::StartAssetLoad(szPath, szFallback);
        return;
    }
    g_pEngine->BeginLoading(szPath, szFallback);
    // Set without a condition, so PollLoading is asked at least once before the load counts as
    // finished.
    m_bAssetLoad = true;
}

bool EngineShellRenderer::IsAssetLoadFinished()
{
    if (!g_pEngine)
        return DefaultShellRenderer::IsAssetLoadFinished();
    // The flag is shared with the default renderer, but with an engine only PollLoading advances
    // the load.
    if (m_bAssetLoad && g_pEngine->PollLoading())
        m_bAssetLoad = false;
    return !m_bAssetLoad;
}

void EngineShellRenderer::BeginDirectFrame()
{
    if (g_pEngine)
        g_pEngine->BeginDirectFrame();
}

void EngineShellRenderer::EndDirectFrame()
{
    if (g_pEngine)
        g_pEngine->EndDirectFrame();
}

bool EngineShellRenderer::IsFrameInProgress()
{
    return g_pEngine && g_pEngine->m_pFrameInBuild;
}

void EngineShellRenderer::OnRenderModeChanged(bool bKeepScene)
{
    if (g_pEngine)
        SettleForModeChange(bKeepScene);
}

void EngineShellRenderer::SetMovieMode(bool bMovie)
{
    if (!g_pEngine)
        return;
    // Leaving movie mode also drops a pending step, so none is carried into the next pause;
    // entering it leaves the step flag alone.
    g_pEngine->m_bPaused = bMovie;
    if (!bMovie)
        g_pEngine->m_bStepFrame = false;
}

void EngineShellRenderer::SetFrameSubmitted(bool bSubmitted)
{
    if (g_pEngine)
        g_pEngine->m_bStepFrame = bSubmitted;
}

void EngineShellRenderer::SetWorld(ORB::IMap* pMap, ORB::Terrain* pTerrain)
{
    // ChangeRealm takes the terrain first and the map second, the reverse of this method.
    if (g_pEngine)
        g_pEngine->ChangeRealm(pTerrain, pMap);
}

void EngineShellRenderer::Flush()
{
    if (g_pEngine)
        g_pEngine->Flush(false);
}

void EngineShellRenderer::CreateFrameObjects()
{
    if (!g_pEngine)
        return;
    // Create has to come before Boot.
    g_pEngine->Create();
    g_pEngine->Boot();
}

void EngineShellRenderer::ReleaseWorld()
{
    // The same path as SetWorld, with nulls for no world.
    if (g_pEngine)
        g_pEngine->ChangeRealm(nullptr, nullptr);
}

void EngineShellRenderer::RebuildPostProcessing()
{
    GetRendererServices().PostProcess().CheckRebuildVariables(ORB::g_pLuaState);
}

void EngineShellRenderer::RecordInterface()
{
    GetRendererServices().InterfaceLayer().Record();
}

void EngineShellRenderer::Destroy()
{
    // The engine works on the device that the default Destroy deletes, so it has to go first.
    DestroyRenderEngine();
    DefaultShellRenderer::Destroy();
}

}  // namespace GX
