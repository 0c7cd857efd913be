// The render engine's lifetime: creation with window and device, the device-lifetime resources, the frame objects, main targets, views, flushing, realm and video-mode changes, the render-object factory, the shared noise textures and the ordered shut-down.
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxCodeRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Assets/gxSceneMaterials.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxGrassBending.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxPreciseSelection.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRenderObjGC.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxRenderStatics.h"
#include "Gx/Render/gxRenderThreadWork.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderHooks.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObject_Core.h"
#include "Orb/World/ShellServices.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Terminal/tmWindow.h"

namespace ORB {
extern LuaInt g_nGxBillboardDistanceModifier;
}

namespace GX {

// Both scene sizes are read by SceneDimension: 0 takes the back buffer's size, a positive value is
// a size in pixels and a negative one a percentage of the back buffer.
ORB::LuaInt g_nSceneWidth("gx.SceneWidth", nullptr, 0, false);
ORB::LuaInt g_nSceneHeight("gx.SceneHeight", nullptr, 0, false);

// While this is nonzero, ApplyView stops copying the current view into the default view, so the
// frame constants stay on the last camera copied.
static ORB::LuaInt g_nLockCamera("gx.LockCamera", nullptr, 0, false);

Engine* g_pEngine = nullptr;

// One 32-bit texel per entry, four to a row; Create4x4Texture uploads them unchanged.
const uint32_t kDitherTexels[16] = {
    0x01000088, 0x880000CC, 0x22000099, 0xAA0000DD, 0xCC000066, 0x44000022, 0xEE000077, 0x66000033,
    0x330000EE, 0xBB0000AA, 0x110000FE, 0x990000BB, 0xFE000001, 0x77000044, 0xDD000011, 0x55000055,
};
// Angles stored as bytes, where a full turn is 255 steps; GetRotationNoiseTexels turns them into
// sine and cosine pairs.
const uint8_t kRotationNoiseAngles[16] = {
    0xAA, 0x22, 0x88, 0x01, 0x66, 0xEE, 0x44, 0xCC, 0x99, 0x11, 0xBB, 0x33, 0x55, 0xDD, 0x77, 0xFE,
};

namespace {

// Handles shared through the free functions below rather than held by the engine; a negative value
// means there is no texture. Shutdown releases all three.
int32_t g_hDitherTexture = -1;
int32_t g_hRotationNoiseTexture = -1;
int32_t g_hColorLUTVolume = -1;

// Fewer free bytes in the object pool than this and no render object is made.
constexpr int64_t kMinPoolFreeBytes = 524288;
// Bits tested against a game object's m_classFlags in CreateRenderObject, where the order of the
// tests decides which kind wins when several bits are set.
constexpr uint32_t kClassParticle = 0x2000, kClassTrail = 0x4000, kClassCodeDrawn = 0x8000, kClassLight = 0x10000;
constexpr uint32_t kEnumRoad = 0x200000;

// The pending video mode: written by any thread, applied by the main thread.
struct VideoModeRequest {
    // These fields are written and read under g_VideoModeLock, so that a mode is never taken half
    // from one request and half from another.
    int32_t m_nWidth = 0, m_nHeight = 0, m_nFrequency = 0;
    bool m_bFullscreen = false, m_bVSync = false;
    // 0 is idle or applied, 1 is waiting to be applied, 2 is failed. It is atomic so that it can
    // be polled without taking the lock.
    std::atomic<int32_t> m_nState{0};
};
VideoModeRequest g_VideoModeRequest;

// The render engine's flush and frame cancel for the mode-change step.
class EngineModeChangeSteps final : public IModeChangeSteps {
public:
    void Flush(bool bDropEnvMapName) override
    {
        if (g_pEngine)
            g_pEngine->Flush(bDropEnvMapName);
    }
    void CancelFrame() override
    {
        // The wait has to come before the pointer is cleared, since WaitFrame must still find the
        // frame it is to end. Without an engine or a frame in build this does nothing.
        if (g_pEngine && g_pEngine->m_pFrameInBuild) {
            g_pEngine->WaitFrame(true);
            g_pEngine->m_pFrameInBuild = nullptr;
        }
    }
};
EngineModeChangeSteps g_EngineModeChangeSteps;

// The dynamic textures' slot view, its rectangles drawn by the debug aids.
class DebugAidSlotView final : public IDtmSlotView {
public:
    void FillRect(const TAV::Box& rect, uint32_t uColor) override
    {
        GetRendererServices().DebugAids().FillScreenRect(rect, uColor);
    }
    void FrameRect(const TAV::Box& rect, uint32_t uColor) override
    {
        GetRendererServices().DebugAids().FrameScreenRect(rect, uColor);
    }
};
DebugAidSlotView g_DebugAidSlotView;

float NearZ()
{
    // The variable is looked up by name on each call, and its type name is checked because the
    // static_cast below checks nothing itself. A missing variable or one of another type gives
    // 1.0.
    ORB::LuaVar* pVar = ORB::FindLuaVar("gx.NearZ");
    if (pVar && std::strcmp(pVar->TypeName(), "float") == 0)
        return static_cast<ORB::LuaFloat*>(pVar)->m_fValue;
    return 1.0f;
}

const char* ConfigText(const char* szName)
{
    ORB::LuaVar* pVar = ORB::FindLuaVar(szName);
    if (pVar && std::strcmp(pVar->TypeName(), "str") == 0)
        return static_cast<ORB::LuaStr*>(pVar)->c_str();
    return "";
}

int32_t ConfigInt(const char* szName, int32_t nDefault)
{
    ORB::LuaVar* pVar = ORB::FindLuaVar(szName);
    if (pVar && std::strcmp(pVar->TypeName(), "int") == 0)
        return static_cast<ORB::LuaInt*>(pVar)->m_nValue;
    return nDefault;
}

// Returns a negative handle when there is no device or the creation fails, and uploads nothing in
// that case. The row pitch of 16 is four texels of four bytes.
int32_t Create4x4Texture(const uint32_t (&texels)[16])
{
    if (!g_pRenderDevice)
        return -1;
    const int32_t h = g_pRenderDevice->CreateTexture(4, 4, 1, 3, 2048);
    if (h >= 0)
        g_pRenderDevice->UpdateTexture(h, 0, 0, 0, 0, 4, 4, 16, texels);
    return h;
}

}  // namespace

// Turns a size setting into pixels. A negative setting is a percentage rounded to nearest: -50 on
// a back buffer of 1080 gives (50 + 54000) / 100 = 540, and -75 on 1921 gives 144125 / 100 = 1441.
// A result below 1 or above nLargest falls back to the back buffer's size instead of being
// clamped, so -1000 on 1920 with a limit of 16384 gives 1920, not 16384.
int32_t SceneDimension(int64_t nSetting, int32_t nBackBuffer, int32_t nLargest)
{
    // The 64-bit type keeps the percentage product and large settings from overflowing before the
    // range check.
    int64_t n = nSetting;
    if (n == 0)
        n = nBackBuffer;
    else if (n < 0)
        n = (50 - int64_t(nBackBuffer) * n) / 100;
    if (n < 1 || n > nLargest)
        return nBackBuffer;
    return int32_t(n);
}

void GetRotationNoiseTexels(uint32_t (&out)[16])
{
    for (int i = 0; i < 16; ++i) {
        // The factor is two pi divided by 255, so byte 0 and byte 255 name the same direction.
        const float a = float(kRotationNoiseAngles[i]) * 0.024639942f;
        // Adding 1 and scaling by 127.5 maps -1..1 onto 0..255, with the fraction cut off. Angle 0
        // has cosine 1 and sine 0, which gives c = 255 and s = 127 and the texel 0xFF7FFF7F.
        const uint32_t c = uint32_t(int32_t((std::cos(a) + 1.0f) * 127.5f)) & 0xFF;
        const uint32_t s = uint32_t(int32_t((std::sin(a) + 1.0f) * 127.5f)) & 0xFF;
        // Bytes in memory order s, c, s, c.
        out[i] = s | (c << 8) | (s << 16) | (c << 24);
    }
}

int32_t GetColorLUTVolume()
{
    return g_hColorLUTVolume;
}

int32_t CreateDitherTexture()
{
    // Created on first use. A failed creation leaves the handle negative, so the next call tries
    // again.
    if (g_hDitherTexture < 0)
        g_hDitherTexture = Create4x4Texture(kDitherTexels);
    return g_hDitherTexture;
}

int32_t CreateRotationNoiseTexture()
{
    // The same lazy creation as for the dither texture, with the texels computed first on the
    // stack; they are needed only until the upload is done.
    if (g_hRotationNoiseTexture < 0) {
        uint32_t texels[16];
        GetRotationNoiseTexels(texels);
        g_hRotationNoiseTexture = Create4x4Texture(texels);
    }
    return g_hRotationNoiseTexture;
}

// ---- Construction ----

namespace {

// What effect binding reads of the engine: the clocks of the frame being drawn and the engine's
// own textures.
class EngineShaderHooks final : public IShaderEngineHooks {
public:
    int32_t GetRenderTime() override
    {
        // The engine keeps two sets of clocks, and the parity's lowest bit picks the set of the
        // frame being drawn, not the one being built. With no engine the interface's own default
        // answers.
        return g_pEngine ? g_pEngine->m_nRealTime[g_pEngine->m_nRenderParity & 1] : IShaderEngineHooks::GetRenderTime();
    }
    int32_t GetGameTime() override
    {
        return g_pEngine ? g_pEngine->m_nGameTime[g_pEngine->m_nRenderParity & 1] : IShaderEngineHooks::GetGameTime();
    }
    int32_t GetEngineTexture(EngineTexture eTexture) override
    {
        // This is the one texture created on request here; the engine's other textures are
        // returned as the handles stand, which may be -1.
        if (eTexture == kEngineDither)
            return g_pRenderDevice ? CreateDitherTexture() : -1;
        if (eTexture == kEngineColorLUT)
            return g_hColorLUTVolume;
        if (eTexture == kEngineAmbientOcclusion)
            return GetRendererServices().PostProcess().GetAmbientOcclusionTarget();
        // The scene depth and the copy of the scene drawn so far; the deferred targets and the sun
        // shadow mask.
        if (eTexture == kEngineDepth)
            return g_pEngine ? g_pEngine->m_hMainDepth : -1;
        if (eTexture == kEngineRefraction)
            return g_pEngine ? g_pEngine->m_hSceneCopy : -1;
        return GetRendererServices().Lighting().GetEngineTexture(eTexture);
    }
};
EngineShaderHooks s_ShaderHooks;

}  // namespace

Engine::Engine()
{
    // Only the first engine becomes the global one and installs the shader hooks; a further
    // instance leaves both alone.
    if (!g_pEngine) {
        g_pEngine = this;
        SetShaderEngineHooks(&s_ShaderHooks);
    }
    m_pDefaultView = new View();
    SetModeChangeSteps(&g_EngineModeChangeSteps);
}

Engine::~Engine()
{
    // Shutdown runs while g_pEngine still points here, so the hooks and mode-change steps still
    // find the engine during it. They are detached only afterwards, and only if this is the global
    // engine.
    Shutdown();
    delete m_pDefaultView;
    m_pDefaultView = nullptr;
    if (g_pEngine == this) {
        g_pEngine = nullptr;
        SetShaderEngineHooks(nullptr);
        SetModeChangeSteps(nullptr);
    }
}

bool Engine::InitDevice()
{
    if (!TAV::Terminal::HasWindow()) {
        if (!TAV::Terminal::CreateWindow(ConfigInt("config.Adapter", 0)))
            return false;
        // Ownership is noted so that a window made by someone else survives both a failed start
        // and Shutdown.
        m_bOwnsWindow = true;
    }
    ORB::IRenderDevices& devices = ORB::GetEngineServices().RenderDevices();
    // This runs before config.GraphicsApi is read, so that a change it makes to the variable takes
    // effect in this start.
    devices.ApplyGraphicsApiFile();
    const char* szApi = ConfigText("config.GraphicsApi");
    RenderDevice* pDevice = devices.CreateDevice(szApi);
    if (!pDevice) {
        g_LogGX.Printf("Unknown graphics API '%s'; using OpenGL\n", szApi);
        // OpenGL is the fallback only for an API name that yields no device. A device that is
        // created but fails its Init ends the start instead.
        pDevice = devices.CreateDevice("opengl");
    }
    if (!pDevice || !AttachDevice(pDevice)) {
        if (m_bOwnsWindow)
            TAV::Terminal::DestroyWindow();
        m_bOwnsWindow = false;
        return false;
    }
    return true;
}

// Takes ownership of the device. The global pointer is set before Init runs; if Init fails, the
// pointer is cleared and the device deleted, so the caller must not use pDevice after a false
// return.
bool Engine::AttachDevice(RenderDevice* pDevice)
{
    g_pRenderDevice = pDevice;
    m_bOwnsDevice = true;
    if (!pDevice->Init()) {
        g_pRenderDevice = nullptr;
        delete pDevice;
        m_bOwnsDevice = false;
        return false;
    }
    return AdoptDevice();
}

// Sets up the device-lifetime resources on whatever device g_pRenderDevice holds. It does not
// touch m_bOwnsDevice, so a device that was not attached through AttachDevice is left alive by
// Shutdown.
bool Engine::AdoptDevice()
{
    RenderDevice* pDevice = g_pRenderDevice;
    if (!pDevice)
        return false;
    pDevice->SetVSync(ConfigInt("config.VSync", 0) != 0);
    pDevice->OnWindowResize();
    pDevice->SetRenderTarget(0, pDevice->GetBackBuffer());
    m_hMainTarget = pDevice->GetBackBuffer();
    int32_t w = 0, h = 0;
    pDevice->GetRenderTargetSize(m_hMainTarget, &w, &h);
    // The factor is 1/768, so the modifier counts as it is at a target height of 768 and grows
    // with the height: at 1080 a modifier of 100 gives about 140.6.
    m_fBillboardDistanceScale = float(ORB::g_nGxBillboardDistanceModifier.m_nValue) * float(h) * 0.0013020834f;
    pDevice->SetDefaultAnisotropy(g_nAnisotropy.m_nValue);
    m_pFrameConstants = new FrameConstants();
    m_pFrameConstants->Reset();
    // The shader cache of the device's type, opened on its pack at once.
    if (!pDevice->GetShaderCache()) {
        // Made only when the device has no cache yet. m_pShaderCache therefore names only a cache
        // the engine created, which is the one Shutdown may delete.
        m_pShaderCache = ORB::GetEngineServices().RenderDevices().CreateShaderCache(pDevice->GetDeviceType());
        if (m_pShaderCache) {
            pDevice->SetShaderCache(m_pShaderCache);
            m_pShaderCache->OpenRelease();
            m_pShaderCache->Publish();
        }
    }
    CurrentFrameConstantsMark::Set(m_pFrameConstants);
    // Direct3D 9 has no constant buffer objects, so both blocks are created and bound only for the
    // other device types.
    if (pDevice->GetDeviceType() != kDeviceD3D9) {
        m_hFrameCB = pDevice->CreateConstantBuffer(640, 4);
        m_hSceneCB = pDevice->CreateConstantBuffer(544, 136);
        pDevice->SetConstantBuffers(1, m_hFrameCB, 25);
        pDevice->SetConstantBuffers(2, m_hSceneCB, 25);
    }
    // Register 35 of the frame block.
    float* pReg35 = &m_pFrameConstants->m_aScene[0][0] + 35 * 4;
    // A register is four floats, so register 35 begins 140 floats into the block.
    pReg35[0] = 0.0f;
    pReg35[1] = 120.0f;
    pReg35[2] = 0.0f;
    pReg35[3] = 0.0f;
    g_hColorLUTVolume = pDevice->CreateVolumeTexture(16, 16, 16, 1, 3, 2048);
    CreateInstanceStream();
    CreateDynamicRing(*pDevice, int32_t(g_nImmediateDrawBuffer.m_nValue));
    ImmDraw::Init();
    // A slot view that is already installed is left in place. Shutdown in turn removes the view
    // only if it is still this one.
    if (!HasDtmSlotView() && GetRendererServices().Has(RendererSlot::DebugAids))
        SetDtmSlotView(&g_DebugAidSlotView);
    // The interface layer's device resources.
    GetRendererServices().InterfaceLayer().Init();
    // Remembered so that Shutdown closes the interface layer only if one was present at this
    // point.
    m_bInterfaceInit = GetRendererServices().Has(RendererSlot::InterfaceLayer);
    // Roads and trails: their shared buffers, declarations and materials.
    GetRendererServices().Roads().Init();
    // The draw passes' targets and buffers (the minimap's objects target and quad).
    GetDrawPasses().SetUp();
    return true;
}

void Engine::Create()
{
    // The lock together with the m_pFrameDescr test makes a repeated or concurrent call return
    // without creating a second set of frame objects.
    std::lock_guard<std::recursive_mutex> lock(g_EngineLock);
    if (m_pFrameDescr)
        return;
    m_pFrustum = new Frustum();
    m_pFrameDescr = new TFrameDescr(this);
    m_pFrameInBuild = nullptr;
    m_pRenderObjGC = new RenderObjGC();
}

// Runs its steps once until Shutdown clears m_bBooted. The flag is set even when there is no
// device, so the device has to be attached before the first call for lighting, post-processing,
// selection and sky to be set up.
void Engine::Boot()
{
    if (!m_bBooted)
        GetRendererServices().Particles().CreateRenderer();
    // Deferred shading: the light volumes and the engine's deferred hook.
    if (!m_bBooted && g_pRenderDevice) {
        GetRendererServices().Lighting().Boot();
        // The post-processing chain and its two drawing steps.
        GetRendererServices().PostProcess().Boot();
        InitPreciseSelection(*g_pRenderDevice);
    }
    if (!m_bBooted && g_pRenderDevice) {
        GetRendererServices().Sky().CreateSky();
        GetRendererServices().Sky().InitBillboards();
    }
    m_bBooted = true;
}

// ---- Shut-down ----

void Engine::Shutdown()
{
    // The frame in build is ended and the queued work dropped first, because the releases below
    // take away resources that either could still use.
    Flush(true);
    if (m_bInterfaceInit)
        GetRendererServices().InterfaceLayer().Shutdown();
    m_bInterfaceInit = false;
    GetRendererServices().DebugAids().ClearGraphs();
    GetRendererServices().DebugAids().DeleteGraphs();
    ReleaseRenderQueueResources();
    ReleaseDeviceHandle(g_hColorLUTVolume);
    ReleaseDeviceHandle(g_hDitherTexture);
    ReleaseDeviceHandle(g_hRotationNoiseTexture);
    ReleaseEnvironmentMap();
    ReleaseReflectionTargets();
    ReleaseDeviceHandle(m_hSceneCopy);
    if (g_pRenderDevice)
        ReleasePreciseSelection(*g_pRenderDevice);
    GetRendererServices().DebugAids().ReleaseCounters();
    GetRendererServices().Lighting().Shutdown();
    GetRendererServices().PostProcess().Shutdown();
    GetRendererServices().Sky().DestroySky();
    GetRendererServices().Sky().ReleaseBillboards();
    // A second flush drops work queued since the first one, while the collector and the frame
    // objects still exist.
    Flush(true);
    if (m_pRenderObjGC)
        m_pRenderObjGC->Collect();
    // Boot creates the particle renderer, so it is destroyed only after a boot.
    if (m_bBooted)
        GetRendererServices().Particles().DestroyRenderer();
    delete m_pTerrainScene;
    m_pTerrainScene = nullptr;
    m_Cancel.Clear();
    delete m_pRenderObjGC;
    m_pRenderObjGC = nullptr;
    delete m_pFrameDescr;
    m_pFrameDescr = nullptr;
    // These pointers are only cleared, not deleted; they must not outlive the frame description
    // and the other frame objects removed here.
    m_pFrameToRender = nullptr;
    m_pFrameInBuild = nullptr;
    m_pCurrentScene = nullptr;
    m_pBuildMainScene = nullptr;
    delete m_pFrustum;
    m_pFrustum = nullptr;
    ReleaseDeviceHandle(m_FogOfWar.m_hTexture);
    m_FogOfWar = FogOfWarUpload();
    // The current-constants mark may name another block, such as one of a frame. It is cleared
    // only when it names the block deleted next, which would leave it dangling.
    if (CurrentFrameConstants() == m_pFrameConstants)
        CurrentFrameConstantsMark::Set(nullptr);
    delete m_pFrameConstants;
    m_pFrameConstants = nullptr;
    if (&GetDtmSlotView() == &g_DebugAidSlotView)
        SetDtmSlotView(nullptr);
    ImmDraw::Release();
    ReleaseDynamicRing();
    ReleaseDeviceHandle(m_hFrameCB);
    ReleaseDeviceHandle(m_hSceneCB);
    ReleaseDeviceHandle(m_hMainDepth);
    GetRendererServices().Roads().Shutdown();
    GetDrawPasses().TearDown();
    GetRendererServices().Grass().ReleaseBuffers();
    // No render object is left to draw with its shaders.
    if (m_pShaderCache) {
        // The device may outlive the engine when the engine does not own it, so it must let go of
        // the cache before the cache is deleted.
        if (g_pRenderDevice && g_pRenderDevice->GetShaderCache() == m_pShaderCache)
            g_pRenderDevice->SetShaderCache(nullptr);
        delete m_pShaderCache;
        m_pShaderCache = nullptr;
    }
    // The back buffer belongs to the device, so the main target is released only when it is a
    // separate one made by UpdateMainTargets.
    if (g_pRenderDevice && m_hMainTarget >= 0 && m_hMainTarget != g_pRenderDevice->GetBackBuffer())
        g_pRenderDevice->ReleaseResource(m_hMainTarget);
    m_hMainTarget = -1;
    // The device goes after the resource releases above, which go through it, and before the
    // window it presents to.
    if (m_bOwnsDevice) {
        delete g_pRenderDevice;
        g_pRenderDevice = nullptr;
        m_bOwnsDevice = false;
    }
    if (m_bOwnsWindow) {
        TAV::Terminal::DestroyWindow();
        m_bOwnsWindow = false;
    }
    m_pViewsLayout = nullptr;
    m_pView = nullptr;
    // Clearing the flag lets a later Boot create its objects again.
    m_bBooted = false;
}

// ---- Per-frame upkeep ----

void Engine::UpdateMainTargets()
{
    if (!g_pRenderDevice)
        return;
    RenderDevice& dev = *g_pRenderDevice;
    const int32_t hBack = dev.GetBackBuffer();
    int32_t nBw = 0, nBh = 0;
    dev.GetRenderTargetSize(hBack, &nBw, &nBh);
    // One nonzero setting is enough for a separate target; the other dimension then follows the
    // back buffer. A width of 1280 and a height of 0 on 1920x1080 give a target of 1280x1080.
    const bool bSceneSize = g_nSceneWidth.m_nValue != 0 || g_nSceneHeight.m_nValue != 0;
    const int32_t nLargest = 16384;
    const int32_t w = SceneDimension(g_nSceneWidth.m_nValue, nBw, nLargest);
    const int32_t h = SceneDimension(g_nSceneHeight.m_nValue, nBh, nLargest);

    int32_t dw = -1, dh = -1;
    if (m_hMainDepth >= 0)
        dev.GetRenderTargetSize(m_hMainDepth, &dw, &dh);
    // The depth buffer must match the colour target it is used with, so it is sized from the same
    // w and h, even when drawing goes straight to the back buffer.
    if (m_hMainDepth < 0 || dw != w || dh != h) {
        ReleaseDeviceHandle(m_hMainDepth);
        m_hMainDepth = CreateDeviceTarget(TAV::StrID("main_depth_buffer"), w, h, 43, dev.GetDepthFormat());
    }

    // Set when a new main target has to be created, either because there is no separate one or
    // because the old one had the wrong size and was released.
    bool bForgotten = false;
    if (!bSceneSize) {
        // With both settings at 0 the separate target is given up and drawing goes to the back
        // buffer.
        if (m_hMainTarget != hBack) {
            if (m_hMainTarget >= 0)
                dev.ReleaseResource(m_hMainTarget);
            m_hMainTarget = hBack;
        }
    } else if (m_hMainTarget == hBack || m_hMainTarget < 0) {
        // The back buffer stands in as main target here, so there is nothing to release before
        // creating one.
        bForgotten = true;
    } else {
        int32_t mw = 0, mh = 0;
        dev.GetRenderTargetSize(m_hMainTarget, &mw, &mh);
        if (mw != w || mh != h) {
            dev.ReleaseResource(m_hMainTarget);
            bForgotten = true;
        }
    }
    if (bForgotten) {
        RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("main_render_target");
        desc.m_nWidth = w;
        desc.m_nHeight = h;
        desc.m_nFlags = dev.GetDeviceType() == kDeviceD3D11 ? 2 : 0;
        desc.m_nFormat = dev.GetRenderTargetFormat(hBack);
        desc.m_nLink = 630;
        m_hMainTarget = dev.CreateRenderTarget(&desc);
        // A failed creation is retried next frame; meanwhile the back buffer is drawn to.
        if (m_hMainTarget < 0)
            m_hMainTarget = hBack;
    }

    if (m_pFrameDescr) {
        // Only the rectangles of the frame being drawn are cut to the new size, so that one set
        // before the scene shrank does not reach past the target. At a new width of 960 a max.x of
        // 1920 becomes 960, while 800 stays.
        const int32_t nParity = m_nRenderParity;
        for (TAV::Box* pBox : {&m_pFrameDescr->m_aViewport[nParity], &m_pFrameDescr->m_aSceneRect[nParity]}) {
            pBox->max.x = std::min(pBox->max.x, w);
            pBox->max.y = std::min(pBox->max.y, h);
        }
    }
}

// The layout is borrowed: Shutdown only forgets it. A null layout leaves no current view, and
// ApplyView then returns without changing anything.
void Engine::SetViewsLayout(ORB::ViewsLayout* pLayout)
{
    m_pViewsLayout = pLayout;
    m_nBuildView = 0;
    m_pView = pLayout ? &pLayout->GetGxView(0) : nullptr;
    ApplyView();
}

// Updates the current view from its viewport and near plane, copies it to the default view and
// writes that into the frame constants. The aspect and near plane must be set before Update, which
// works from them.
void Engine::ApplyView()
{
    if (!m_pView)
        return;
    if (m_pViewsLayout) {
        const TAV::Box& rect = m_pViewsLayout->GetViewport(m_nBuildView < 0 ? -1 : m_nBuildView);
        m_pView->SetViewportAspect(rect);
    }
    m_pView->m_fNear = NearZ();
    m_pView->Update();
    // With the camera locked the current view still follows the game, but the constants below are
    // filled from the default view, which keeps its last copy.
    if (!g_nLockCamera.m_nValue && m_pDefaultView)
        *m_pDefaultView = *m_pView;
    const View& v = *m_pDefaultView;
    FrameView fv;
    fv.m_fFov[0] = v.m_fFovX;
    fv.m_fFov[1] = v.m_fFovY;
    fv.m_fNear = v.m_fNear;
    fv.m_fFar = v.m_fFar;
    const float* pRot = v.m_Camera.m_Rotation;
    for (int i = 0; i < 3; ++i) {
        fv.m_vEye[i] = v.m_Camera.m_Translation[i];
        // Elements 6 to 8, the third group of three in the rotation, serve as the viewing
        // direction; the look-at point is the eye moved by it.
        fv.m_vLookAt[i] = fv.m_vEye[i] + pRot[6 + i];
    }
    // A frame in build has its own constants for each parity, so the view goes there; otherwise it
    // goes into the engine's own block.
    FrameConstants* pBlock = m_pFrameInBuild ? &m_pFrameInBuild->m_aConstants[m_nBuildParity] : m_pFrameConstants;
    if (pBlock)
        pBlock->SetView(fv);
}

// Ends the frame in build, then drops render-thread work, then collects render objects. The order
// matters: objects must not be collected while a frame or queued work may still refer to them.
// bDropPending is handed on to DropRenderThreadWork.
void Engine::Flush(bool bDropPending)
{
    if (m_pFrameInBuild) {
        WaitFrame(true);
        m_pFrameInBuild = nullptr;
    }
    DropRenderThreadWork(bDropPending);
    if (m_pRenderObjGC)
        m_pRenderObjGC->Collect();
}

void Engine::ChangeRealm(ORB::Terrain* pTerrain, ORB::IMap* pMap)
{
    // Flushing comes first because the frame in build may still read the terrain scene that is
    // deleted below.
    Flush(true);
    GetRendererServices().DebugAids().ClearGraphs();
    if (!pTerrain && m_pRenderObjGC)
        m_pRenderObjGC->Collect();
    delete m_pTerrainScene;
    m_pTerrainScene = nullptr;
    // Terrain and map are borrowed; the engine stores the pointers and does not delete them.
    m_pRealmTerrain = pTerrain;
    m_pRealmMap = pMap;
    // The frames in flight are over and the next builds cast no cursor ray into the old world,
    // which the caller may delete now; the shell names the new one's map and terrain to the
    // picking once it is installed.
    GetRendererServices().CursorPicking().RealmChanged();
    GetRendererServices().Lighting().RealmChanged();
    // Either of the two is enough for a terrain scene. With neither, m_pTerrainScene stays null
    // and GetSurfaceOffset answers 0.
    if (pTerrain || pMap)
        m_pTerrainScene = GetRendererServices().Terrain().CreateFrame(pTerrain, pMap);
    if (m_pTerrainScene)
        m_pTerrainScene->RequestRebake();
    if (g_pRenderDevice)
        GetRendererServices().Sky().InitBillboards();
    m_Cancel.Clear();
}

// Only records the mode; OnDeviceReset carries it out. A second request made before that replaces
// the first, so just the latest one is applied.
void Engine::RequestVideoMode(int32_t nWidth, int32_t nHeight, int32_t nFrequency, bool bFullscreen, bool bVSync)
{
    std::lock_guard<std::mutex> lock(g_VideoModeLock);
    g_VideoModeRequest.m_nWidth = nWidth;
    g_VideoModeRequest.m_nHeight = nHeight;
    g_VideoModeRequest.m_nFrequency = nFrequency;
    g_VideoModeRequest.m_bFullscreen = bFullscreen;
    g_VideoModeRequest.m_bVSync = bVSync;
    // Marked as waiting under the same lock as the fields, so OnDeviceReset finds a complete
    // request once it holds the lock.
    g_VideoModeRequest.m_nState = 1;
}

// Reads without the lock: 0 when nothing is waiting or the last change succeeded, 1 while one
// waits, 2 after a failure.
int32_t Engine::GetVideoModeState()
{
    return g_VideoModeRequest.m_nState.load();
}

int32_t Engine::OnDeviceReset()
{
    if (!g_pRenderDevice)
        return 0;
    RenderDevice& dev = *g_pRenderDevice;
    // The first test avoids the lock when nothing is waiting; the second, under the lock, confirms
    // it. The lock is held through the whole change, so a new request waits until this one is
    // finished and cannot be overwritten by its result.
    if (g_VideoModeRequest.m_nState.load() == 1) {
        std::unique_lock<std::mutex> lock(g_VideoModeLock);
        if (g_VideoModeRequest.m_nState.load() == 1) {
            Flush(false);
            // Earlier failures are cleared so that the ResourceFailed test below reports only what
            // went wrong during this change.
            dev.ClearResourceFailureStatus();
            const VideoModeRequest& r = g_VideoModeRequest;
            const bool bWindow = TAV::Terminal::HasWindow();
            // Without a window the mode step is skipped and the device is still resized. If the
            // window refuses the mode, the device's vsync and size are left as they were and the
            // state becomes 2.
            if (bWindow && !TAV::Terminal::SetWindowMode(r.m_nWidth, r.m_nHeight, r.m_bFullscreen, r.m_nFrequency)) {
                g_VideoModeRequest.m_nState = 2;
            } else {
                dev.SetVSync(r.m_bVSync);
                dev.OnWindowResize();
                g_VideoModeRequest.m_nState = dev.ResourceFailed() ? 2 : 0;
            }
            ORB::g_nGxBillboardDistanceModifier.Touch();
            GetRendererServices().InterfaceLayer().ResetClip();
            // The scripts learn of the change (applied or failed) at the game thread's next tick.
            ORB::GetEngineServices().Shell().PostTerminalEvent("OnDeviceReset");
        }
    }
    // Device loss is checked on each call, whether or not a mode was requested; the result goes to
    // the caller.
    const int32_t nLost = dev.HandleDeviceLost();
    if (nLost != 0)
        GetRendererServices().InterfaceLayer().ResetClip();
    return nLost;
}

// ---- Render objects ----

RenderObj* Engine::CreateRenderObject(ORB::GameObject* pObject, RenderObj* pOld)
{
    (void)pOld;
    if (m_nCycles < 1 || !pObject || !(pObject->m_enumFlags & ORB::efLive))
        return nullptr;
    // A view with a usable position is required; NaN in the camera's x counts as not placed yet.
    if (!m_pView || std::isnan(m_pView->m_Camera.m_Translation[0]))
        return nullptr;
    if (ORB::GetObjectPoolFreeBytes() < kMinPoolFreeBytes)
        return nullptr;
    if (pObject->m_classFlags & kClassParticle) {
        RenderObj* pObj = GetRendererServices().Particles().CreateRenderObj(pObject);
        if (pObj && m_pRenderObjGC)
            m_pRenderObjGC->Add(pObj);
        return pObj;
    }
    // Code-drawn objects draw markers after the scene.
    if (pObject->m_classFlags & kClassCodeDrawn) {
        RenderObj* pCode = CreateCodeRenderObj(pObject);
        if (pCode && m_pRenderObjGC)
            m_pRenderObjGC->Add(pCode);
        return pCode;
    }
    // Lights: a light render object reading the owner's custom data.
    if (pObject->m_classFlags & kClassLight) {
        // A light without the custom data component has nothing to read its values from and gets
        // no render object.
        RenderObj* pLight = (pObject->m_classFlags & ORB::cfComponentCustomData)
                                ? GetRendererServices().Lighting().CreateLightRenderObj(pObject)
                                : nullptr;
        if (pLight && m_pRenderObjGC)
            m_pRenderObjGC->Add(pLight);
        return pLight;
    }
    // Trails and roads have their own render objects.
    if (pObject->m_classFlags & (kClassTrail | kClassLight) || (pObject->m_enumFlags & kEnumRoad)) {
        IRoadRenderer& roads = GetRendererServices().Roads();
        RenderObj* pOwn = nullptr;
        // Trails need the custom data component and otherwise yield null; roads, marked by an enum
        // flag instead of a class flag, are made without that test.
        if (pObject->m_classFlags & kClassTrail) {
            if (pObject->m_classFlags & ORB::cfComponentCustomData)
                pOwn = roads.CreateTrailRenderObj(pObject);
        } else {
            pOwn = roads.CreateRoadRenderObj(pObject);
        }
        if (pOwn && m_pRenderObjGC)
            m_pRenderObjGC->Add(pOwn);
        return pOwn;
    }
    // The camera position comes from the main scene of the parity being built; before Create has
    // run, the engine's own copy is used.
    const float* p = m_pFrameDescr ? m_pFrameDescr->m_pMainScene->m_afCameraParity[m_nBuildParity] : m_afCamera;
    RenderObj* pObj = CreateMeshRenderObj(pObject, TAV::Vec3f{p[0], p[1], p[2]});
    if (pObj && m_pRenderObjGC)
        m_pRenderObjGC->Add(pObj);
    return pObj;
}

// Removes what the renderer keeps about an object. It must run while the object is still intact,
// since its handle, class flags and road component are read here.
void OnGameObjectRelease(ORB::GameObject* pObject)
{
    if (g_pDynamicTextureManager)
        g_pDynamicTextureManager->RemoveForcedHiRes(uint32_t(pObject->m_handle));
    GetRendererServices().UnitLog().Release(pObject);
    // The roads that lead to a released road forget it now, not when the map frees its memory.
    if (pObject->m_classFlags & ORB::cfComponentRoad)
        if (ORB::ComponentRoad* pRoad = pObject->GetComponentRoad())
            pRoad->Destroy(pObject);
}

void UpdateRenderEngineTime(uint32_t uNowMs)
{
    // The cast makes times from 2147483648 ms, about 24.8 days, arrive as negative numbers.
    if (g_pEngine)
        g_pEngine->UpdateFrameTimes(int32_t(uNowMs));
}

void RequestRecreateRenderObjects()
{
    // Only raises a flag; nothing is recreated within this call.
    if (g_pEngine)
        g_pEngine->m_bRecreateRenderObjects = true;
}

namespace {

// Lets the world code reach the renderer through an interface. It holds no state and looks up the
// engine and device on each call, so it can be used before the engine exists and after it is gone.
class EngineWorldRenderer final : public ORB::IWorldRenderer {
public:
    void ForgetObject(ORB::GameObject* pObject) override { OnGameObjectRelease(pObject); }
    void DropPending() override
    {
        // Unlike Engine::Flush this neither waits for the frame in build nor collects render
        // objects.
        if (g_pEngine)
            g_pEngine->DropRenderThreadWork(false);
    }
    void GetBackBufferSize(int32_t& nWidth, int32_t& nHeight) override
    {
        if (!g_pRenderDevice) {
            IWorldRenderer::GetBackBufferSize(nWidth, nHeight);
            return;
        }
        g_pRenderDevice->GetRenderTargetSize(g_pRenderDevice->GetBackBuffer(), &nWidth, &nHeight);
    }
    void GetMainTargetSize(int32_t& nWidth, int32_t& nHeight) override
    {
        // The main target differs from the back buffer when a scene size is set; until there is an
        // engine with a target, the back buffer's size is the answer.
        if (!g_pRenderDevice || !g_pEngine || g_pEngine->m_hMainTarget < 0) {
            GetBackBufferSize(nWidth, nHeight);
            return;
        }
        g_pRenderDevice->GetRenderTargetSize(g_pEngine->m_hMainTarget, &nWidth, &nHeight);
    }
    void PackUnpackGrass(const TAV::Box& box, bool bUnpack) override
    {
        GetRendererServices().GrassStorage().PackUnpack(box, bUnpack ? 1 : 0);
    }
    const char* SaveGrass(const char* szPath) override
    {
        return GetRendererServices().GrassStorage().SaveFile(szPath);
    }
    const char* LoadGrass(const char* szPath) override
    {
        return GetRendererServices().GrassStorage().LoadFile(szPath);
    }
    float GetSurfaceOffset(const TAV::Point& pt) override
    {
        return g_pEngine && g_pEngine->m_pTerrainScene ? g_pEngine->m_pTerrainScene->GetSurfaceOffset(pt) : 0.0f;
    }
};

}  // namespace

namespace {

// What the script functions ask of the scene renderer: the projection offset of the main view and
// the sun of the frame in build from the engine, the sky and the materials from the assets.
class EngineSceneRenderer final : public ORB::ISceneRenderer {
public:
    GX::ISky* GetSky() override
    {
        // The sky service comes first; the material renderer's sky is used only when the service
        // has none.
        if (GX::ISky* pSky = GetRendererServices().Sky().GetSky())
            return pSky;
        return GetMaterialSceneRenderer().GetSky();
    }
    void SetSkyCubemap(const char* szSkyPath) override { GetMaterialSceneRenderer().SetSkyCubemap(szSkyPath); }
    void SetProjectionOffset(float fX, float fY) override
    {
        if (!g_pEngine || !g_pEngine->m_pViewsLayout)
            return;
        // The offset is stored in the layout's first view, and Update must follow for it to enter
        // the view's derived values. Without a layout the call is ignored.
        View& view = g_pEngine->m_pViewsLayout->GetGxView(0);
        view.m_vProjOffset[0] = fX;
        view.m_vProjOffset[1] = fY;
        view.Update();
    }
    bool FindMaterial(TAV::StrID name, std::vector<ORB::MaterialInfo>& out) override
    {
        return GetMaterialSceneRenderer().FindMaterial(name, out);
    }
    bool GetFrameSunDirection(TAV::Vec3f& out) override
    {
        // No frame in build: straight down, and the caller keeps its projection.
        if (!g_pEngine || !g_pEngine->m_pFrameDescr || !g_pEngine->m_pFrameInBuild) {
            out = TAV::Vec3f{0.0f, 0.0f, -1.0f};
            return false;
        }
        // The direction is read from the constants of the parity being built, matching the frame
        // that the caller is preparing.
        const float* p = g_pEngine->m_pFrameDescr->m_aConstants[g_pEngine->m_nBuildParity & 1].m_aScene[kSvSunDirWorld];
        out = TAV::Vec3f{p[0], p[1], p[2]};
        return true;
    }
};

}  // namespace

ORB::ISceneRenderer& GetEngineSceneRenderer()
{
    // Created on the first call and kept until the program ends, so the reference stays valid when
    // the engine is destroyed and created again.
    static EngineSceneRenderer s_renderer;
    return s_renderer;
}

ORB::IWorldRenderer& GetEngineWorldRenderer()
{
    static EngineWorldRenderer s_renderer;
    return s_renderer;
}

// ---- The one engine ----

bool CreateRenderEngine()
{
    // An existing engine counts as success, so a repeated call changes nothing.
    if (g_pEngine)
        return true;
    Engine* pEngine = new Engine();
    if (!pEngine->InitDevice()) {
        // Nothing of a failed start stays: the engine goes with its window.
        delete pEngine;
        return false;
    }
    // Only the window and device are ready at this point; the frame objects and the renderers of
    // Boot need their own calls to Create and Boot.
    return true;
}

void DestroyRenderEngine()
{
    Engine* pEngine = g_pEngine;
    if (!pEngine)
        return;
    // The destructor shuts everything down and clears g_pEngine itself, so a second call finds
    // null and returns.
    delete pEngine;
}

}  // namespace GX
