// The Direct3D 9 device: creation on the window's adapter, the window swap chain, presentation, the reset of a lost device, render targets, the render-state cache, drawing with instancing and the statistics.
#include "Gx/D3D9/d3d9RenderDevice.h"
#include "Gx/D3D9/d3d9Local.h"

#include <d3d9.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Gx/Device/gxDeviceStats.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxRenderError.h"
#include "Gx/Device/gxResetLists.h"
#include "Gx/Device/gxResourceTable.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformWindow.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
// The shell's script events (the shell sits above the renderer; the symbol is linked in).
void PostTerminalEvent(const char* szName);
}  // namespace ORB

namespace GX {

D3D9State* g_pD3D9State = nullptr;

namespace {

ORB::LuaInt g_nForceReset("gx.ForceReset", nullptr, 0, false);
ORB::LuaInt g_nUseCustomDepth("gx.UseCustomDepth", nullptr, 1, false);
ORB::LuaInt g_nD3DPureDevice("gx.D3DPureDevice", nullptr, 1, false);

ORB::LuaInt g_nUseQuerySync("gx.UseQuerySync", nullptr, 1, false);
ORB::LuaInt g_nEvictManagedAtCreate("gx.EvictManagedAtCreate", nullptr, 1, false);

constexpr int64_t kUnknownState = -2;

D3D9State& S() { return D9S(); }

uint64_t NowMs()
{
    const uint64_t uFrequency = PLAT::GetCounterFrequency();
    return uFrequency ? PLAT::GetCounter() / (uFrequency / 1000) : PLAT::GetTickCount();
}

// Sends a render state unless the cache already holds the value.
void SetRS(D3DRENDERSTATETYPE eState, DWORD uValue)
{
    D3D9State& s = S();
    if (uint32_t(eState) < 256 && s.m_anRenderStates[eState] == int64_t(uValue))
        return;
    if (uint32_t(eState) < 256)
        s.m_anRenderStates[eState] = int64_t(uValue);
    ++s.m_nRenderStateCalls;
    s.m_pDevice->SetRenderState(eState, uValue);
}

// Sampler states go to the stages the sampler's last SetTexture named.
void SendSampler(int32_t nSampler, D3DSAMPLERSTATETYPE eState, DWORD uValue)
{
    D3D9State& s = S();
    const int32_t nStageFlags = s.m_Samplers[nSampler].m_nStageFlags;
    if (nStageFlags & kStagePixel) {
        ++s.m_nSamplerCalls;
        s.m_pDevice->SetSamplerState(DWORD(nSampler), eState, uValue);
    }
    if ((nStageFlags & kStageVertex) && nSampler < 4) {
        ++s.m_nSamplerCalls;
        s.m_pDevice->SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + DWORD(nSampler), eState, uValue);
    }
}

void SendTexture(DWORD uStage, IDirect3DBaseTexture9* pTexture)
{
    ++S().m_nSamplerCalls;
    S().m_pDevice->SetTexture(uStage, pTexture);
}

const D3DCMPFUNC kCompare[] = {D3DCMP_ALWAYS, D3DCMP_NEVER,   D3DCMP_EQUAL,   D3DCMP_NOTEQUAL,
                               D3DCMP_LESS,   D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_GREATEREQUAL};
const D3DBLEND kBlend[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,    D3DBLEND_INVSRCCOLOR,
                           D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,    D3DBLEND_INVSRCALPHA,
                           D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR,
                           D3DBLEND_INVBLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLEND_SRCALPHASAT};
const D3DBLENDOP kBlendOp[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                               D3DBLENDOP_MAX};

D3D9Target* Target(int32_t nHandle) { return GetD3D9Target(nHandle); }

// Makes a target's texture and surface; false (with the render-error text) when it cannot.
bool AllocateTarget(D3D9Target& target)
{
    D3D9State& s = S();
    const RenderTargetDesc& d = target.m_Desc;
    target.m_bFilled = false;
    if (target.m_bNotOwned)
        return target.m_bAllocated = true;
    // Video memory as free as it gets before a large allocation.
    if (g_nEvictManagedAtCreate)
        s.m_pDevice->EvictManagedResources();
    const D3DFORMAT eFormat = ToD3D9Format(d.m_nFormat);
    HRESULT hr = E_FAIL;
    if (eFormat != D3DFMT_UNKNOWN && d.m_nWidth > 0 && d.m_nHeight > 0) {
        if (target.IsDepth()) {
            if (eFormat == kD3D9INTZ || eFormat == kD3D9DF24 || eFormat == kD3D9RAWZ || (d.m_nFlags & kRTTexture)) {
                hr = s.m_pDevice->CreateTexture(UINT(d.m_nWidth), UINT(d.m_nHeight), 1, D3DUSAGE_DEPTHSTENCIL, eFormat,
                                                D3DPOOL_DEFAULT, &target.m_pTexture, nullptr);
                if (SUCCEEDED(hr))
                    hr = target.m_pTexture->GetSurfaceLevel(0, &target.m_pSurface);
            } else {
                hr = s.m_pDevice->CreateDepthStencilSurface(UINT(d.m_nWidth), UINT(d.m_nHeight), eFormat,
                                                            D3DMULTISAMPLE_NONE, 0, TRUE, &target.m_pSurface, nullptr);
            }
        } else {
            const DWORD uUsage = D3DUSAGE_RENDERTARGET | ((d.m_nFlags & kRTAutoMips) ? D3DUSAGE_AUTOGENMIPMAP : 0);
            hr = s.m_pDevice->CreateTexture(UINT(d.m_nWidth), UINT(d.m_nHeight), (d.m_nFlags & kRTAutoMips) ? 0 : 1,
                                            uUsage, eFormat, D3DPOOL_DEFAULT, &target.m_pTexture, nullptr);
            if (SUCCEEDED(hr))
                hr = target.m_pTexture->GetSurfaceLevel(0, &target.m_pSurface);
        }
    }
    if (FAILED(hr)) {
        D3D9Release(target.m_pSurface);
        D3D9Release(target.m_pTexture);
        SetRenderTargetError(int32_t(hr), target.IsDepth(), d.m_Name.c_str(), d.m_nWidth, d.m_nHeight, d.m_nFormat);
        return target.m_bAllocated = false;
    }
    return target.m_bAllocated = true;
}

// The pacing queries come and go under their own lock (a reset may release them while the
// pacing wait is polling).
std::mutex g_PacingLock;

void CreatePacingQueries()
{
    std::lock_guard<std::mutex> lock(g_PacingLock);
    for (int i = 0; i < 2; ++i) {
        if (!S().m_apPacing[i] && FAILED(S().m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &S().m_apPacing[i])))
            S().m_apPacing[i] = nullptr;
        S().m_abIssued[i] = false;
    }
}

void ReleasePacingQueries()
{
    std::lock_guard<std::mutex> lock(g_PacingLock);
    for (int i = 0; i < 2; ++i) {
        D3D9Release(S().m_apPacing[i]);
        S().m_abIssued[i] = false;
    }
}

// Keeps the processor at most one frame ahead of the graphics card: this frame's query is
// issued, and the previous frame's is waited for (100 ms at most).
void PaceFrame()
{
    D3D9State& s = S();
    if (!g_nUseQuerySync || !s.m_apPacing[0] || !s.m_apPacing[1])
        return;
    const int i = int(s.m_uPresents & 1);
    s.m_apPacing[i]->Issue(D3DISSUE_END);
    s.m_abIssued[i] = true;
    IDirect3DQuery9* pOther = s.m_apPacing[i ^ 1];
    if (!s.m_abIssued[i ^ 1])
        return;
    ++s.m_nPacingWaits;
    uint64_t uStart = 0;
    for (uint32_t uPolls = 1;; ++uPolls) {
        const HRESULT hr = pOther->GetData(nullptr, 0, D3DGETDATA_FLUSH);
        if (hr == S_OK)
            return;
        if (hr == D3DERR_DEVICELOST) {
            ReleasePacingQueries();
            return;
        }
        if (uPolls % 1048576 == 0) {
            const uint64_t uNow = NowMs();
            if (!uStart)
                uStart = uNow;
            else if (uNow - uStart > 100)
                return;
        }
    }
}

void ApplyViewport()
{
    D3D9State& s = S();
    D3DVIEWPORT9 viewport = {DWORD(std::max(0, s.m_anViewport[0])), DWORD(std::max(0, s.m_anViewport[1])),
                             DWORD(std::max(0, s.m_anViewport[2])), DWORD(std::max(0, s.m_anViewport[3])),
                             IsKeepFloat(s.m_fDepthMin) ? 0.0f : s.m_fDepthMin,
                             IsKeepFloat(s.m_fDepthMax) ? 1.0f : s.m_fDepthMax};
    s.m_pDevice->SetViewport(&viewport);
}

void SmallParams(D3DPRESENT_PARAMETERS& params)
{
    params = {};
    params.BackBufferWidth = 32;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.PresentationInterval = S().m_bVSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
}

class D3D9RenderDevice final : public RenderDevice {
public:
    ~D3D9RenderDevice() override
    {
        if (!g_pD3D9State)
            return;
        D3D9State& s = S();
        s.m_pCopyPass = s.m_pFillPass = nullptr;
        ReleasePacingQueries();
        for (int32_t i = 0; i < s.m_Table.Size(); ++i)
            ReleaseResource(i);
        if (D3D9Target* pBack = Target(s.m_nBackBuffer)) {
            D3D9Release(pBack->m_pSurface);
            delete pBack;
        }
        D3D9Release(s.m_pSwapChain);
        D3D9Release(s.m_pDefaultColor);
        D3D9Release(s.m_pDevice);
        D3D9Release(s.m_pD3D);
        delete g_pD3D9State;
        g_pD3D9State = nullptr;
    }

    void AccumulateFrameStats() override
    {
        if (!g_pD3D9State)
            return;
        D3D9State& s = S();
        s.m_Total.m_nDraws += s.m_Frame.m_nDraws;
        s.m_Total.m_nTriangles += s.m_Frame.m_nTriangles;
        s.m_Total.m_nSaved += s.m_Frame.m_nSaved;
        ++s.m_nFrames;
    }
    uint32_t Report(float fSeconds, uint32_t uPerSecond, int32_t, char* szBuffer, uint32_t uSize) override
    {
        if (!g_pD3D9State)
            return 0;
        D3D9State& s = S();
        StatsText text(szBuffer, uSize);
        const int64_t nFrames = s.m_nFrames;
        const int64_t f = nFrames ? nFrames : 1;
        text.Printf("%0.2f fps %0.2f ms   %d DIPs/frame   %d KTris/frame   Saved DIPs/frame %d\n",
                    FramesPerSecond(uint32_t(nFrames), fSeconds), MsPerFrame(fSeconds, uint32_t(nFrames)),
                    int32_t(s.m_Total.m_nDraws / f), int32_t(s.m_Total.m_nTriangles / f / 1024),
                    int32_t(s.m_Total.m_nSaved / f));
        if (uPerSecond > 0 && fSeconds > 0.0f)
            text.Printf("    per-second:  %6.0f DIPs/sec   %6.2f MTris/sec  \n", double(s.m_Total.m_nDraws) / fSeconds,
                        double(s.m_Total.m_nTriangles) / fSeconds / 1048576.0);
        WriteRenderTargetList(text, s.m_Table, *this);
        s.m_Total = D3D9Counters();
        s.m_nFrames = 0;
        return text.Length();
    }

    int32_t GetDeviceType() override { return kDeviceD3D9; }

    bool Init() override
    {
        RecordRenderThread();
        delete g_pD3D9State;
        g_pD3D9State = new D3D9State;
        D3D9State& s = S();
        std::fill(std::begin(s.m_anRenderStates), std::end(s.m_anRenderStates), kUnknownState);
        s.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!s.m_pD3D)
            return Fail();
        HWND hWindow = reinterpret_cast<HWND>(PLAT::GetNativeWindow());
        const HMONITOR hMonitor = MonitorFromWindow(hWindow, MONITOR_DEFAULTTOPRIMARY);
        const UINT uAdapters = s.m_pD3D->GetAdapterCount();
        s.m_uAdapter = 0;
        while (s.m_uAdapter < uAdapters && s.m_pD3D->GetAdapterMonitor(s.m_uAdapter) != hMonitor)
            ++s.m_uAdapter;
        D3DADAPTER_IDENTIFIER9 identifier = {};
        if (s.m_uAdapter < uAdapters && SUCCEEDED(s.m_pD3D->GetAdapterIdentifier(s.m_uAdapter, 0, &identifier)))
            std::snprintf(s.m_szAdapter, sizeof(s.m_szAdapter), "%s", identifier.Description);
        D3DCAPS9 caps = {};
        if (s.m_uAdapter < uAdapters && SUCCEEDED(s.m_pD3D->GetDeviceCaps(s.m_uAdapter, D3DDEVTYPE_HAL, &caps)))
            s.m_afAnisotropy[2] = float(caps.MaxAnisotropy);
        SmallParams(s.m_Params);
        s.m_Params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
        const DWORD uFlags = g_nD3DPureDevice ? 0x850 : 0x840;
        if (FAILED(s.m_pD3D->CreateDevice(s.m_uAdapter, D3DDEVTYPE_HAL, hWindow, uFlags, &s.m_Params, &s.m_pDevice)))
            return Fail();
        s.m_pDevice->GetRenderTarget(0, &s.m_pDefaultColor);
        s.m_nDepthFormat = 30;
        if (g_nUseCustomDepth) {
            const struct {
                D3DFORMAT eFormat;
                int32_t nId;
            } candidates[] = {{kD3D9INTZ, 26}, {kD3D9DF24, 33}, {kD3D9RAWZ, 34}};
            for (const auto& c : candidates)
                if (SUCCEEDED(s.m_pD3D->CheckDeviceFormat(s.m_uAdapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                          D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, c.eFormat))) {
                    s.m_nDepthFormat = c.nId;
                    break;
                }
        }
        ResetStateCache();
        SetRS(D3DRS_LIGHTING, FALSE);
        auto* pBack = new D3D9Target;
        pBack->m_Desc.m_Name = TAV::StrID("display");
        pBack->m_Desc.m_nFormat = 3;
        pBack->m_bNotOwned = true;
        pBack->m_bAllocated = pBack->m_bResolved = true;
        s.m_nBackBuffer = s.m_Table.Add(kResRenderTarget, pBack);
        s.m_nForceResetSeen = g_nForceReset;
        OnWindowResize();
        CreatePacingQueries();
        s.m_pDevice->BeginScene();
        s.m_uLastPresentMs = NowMs();
        return true;
    }

    void SetShaderCache(IShaderCache* pCache) override
    {
        D3D9State& s = S();
        // The pass instances belong to the cache that made them.
        if (pCache != s.m_pShaderCache)
            s.m_pCopyPass = s.m_pFillPass = nullptr;
        s.m_pShaderCache = pCache;
    }
    IShaderCache* GetShaderCache() override { return g_pD3D9State ? S().m_pShaderCache : nullptr; }

    int32_t HandleDeviceLost() override
    {
        D3D9State& s = S();
        if (g_nForceReset == s.m_nForceResetSeen) {
            const HRESULT hr = s.m_pDevice->TestCooperativeLevel();
            if (hr != D3DERR_DEVICENOTRESET)
                return int32_t(hr);
        }
        s.m_nForceResetSeen = g_nForceReset;
        // Everything in the default pool goes before the reset and comes back under its handle;
        // after a failed Reset nothing is released twice.
        if (!s.m_bDefaultReleased) {
            SetRenderTarget(-1, -1);
            SetRenderTarget(0, -1);
            SetRenderTarget(1, -1);
            // Bindings hold references, and Reset refuses while a default-pool resource lives.
            for (DWORD i = 0; i < kD3D9Samplers; ++i)
                s.m_pDevice->SetTexture(i, nullptr);
            for (DWORD i = 0; i < 4; ++i)
                s.m_pDevice->SetTexture(D3DVERTEXTEXTURESAMPLER0 + i, nullptr);
            for (UINT i = 0; i < 2; ++i)
                s.m_pDevice->SetStreamSource(i, nullptr, 0, 0);
            s.m_pDevice->SetIndices(nullptr);
            for (int32_t i = 0; i < s.m_Table.Size(); ++i)
                if (D3D9Target* pTarget = Target(i)) {
                    D3D9Release(pTarget->m_pSurface);
                    D3D9Release(pTarget->m_pTexture);
                    DropD3D9Locks(i);
                    if (!pTarget->m_bNotOwned)
                        pTarget->m_bAllocated = false;
                }
            ReleaseD3D9DefaultPool();
            ReleasePacingQueries();
            D3D9Release(s.m_pSwapChain);
            D3D9Release(s.m_pDefaultColor);
            s.m_pDevice->EndScene();
            s.m_bDefaultReleased = true;
        }
        D3DPRESENT_PARAMETERS params;
        SmallParams(params);
        const HRESULT hr = s.m_pDevice->Reset(&params);
        if (FAILED(hr)) {
            s.m_bResourceFailed = true;
            return int32_t(hr);
        }
        s.m_pDevice->BeginScene();
        s.m_pDevice->GetRenderTarget(0, &s.m_pDefaultColor);
        s.m_nSwapWidth = 0;
        OnWindowResize();
        CreatePacingQueries();
        EvictManaged();
        for (int32_t i = 0; i < s.m_Table.Size(); ++i)
            if (D3D9Target* pTarget = Target(i); pTarget && !pTarget->m_bNotOwned && !AllocateTarget(*pTarget))
                s.m_bResourceFailed = true;
        RecreateD3D9DefaultPool();
        s.m_bDefaultReleased = false;
        ResetStateCache();
        s.m_Resets.Notify();
        ++s.m_nResetCount;
        ORB::PostTerminalEvent("OnDeviceReset");
        return 0;
    }
    void EvictManaged() override { S().m_pDevice->EvictManagedResources(); }

    void Present() override
    {
        D3D9State& s = S();
        s.m_pDevice->EndScene();
        PaceFrame();
        ++s.m_uPresents;
        if (!OnWindowResize() && s.m_pSwapChain)
            s.m_pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        s.m_pDevice->BeginScene();
        s.m_Last = s.m_Frame;
        s.m_Frame = D3D9Counters();
        const uint64_t uNow = NowMs();
        s.m_nFrameTime = int32_t(uNow - s.m_uLastPresentMs);
        s.m_uLastPresentMs = uNow;
    }
    void SetVSync(bool bOn) override { S().m_bVSync = bOn; }
    bool GetVSync() override { return S().m_bVSync; }

    bool OnWindowResize() override
    {
        D3D9State& s = S();
        int32_t nWidth = 0, nHeight = 0;
        PLAT::GetClientSize(nWidth, nHeight);
        if (nWidth == 0 || nHeight == 0 ||
            (nWidth == s.m_nSwapWidth && nHeight == s.m_nSwapHeight && s.m_bVSync == s.m_bSwapVSync))
            return false;
        SetRenderTarget(0, -1);
        SetRenderTarget(1, -1);
        D3D9Target* pBack = Target(s.m_nBackBuffer);
        D3D9Release(pBack->m_pSurface);
        D3D9Release(s.m_pSwapChain);
        s.m_nSwapWidth = nWidth;
        s.m_nSwapHeight = nHeight;
        s.m_bSwapVSync = s.m_bVSync;
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = UINT(nWidth);
        params.BackBufferHeight = UINT(nHeight);
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = reinterpret_cast<HWND>(PLAT::GetNativeWindow());
        params.Windowed = TRUE;
        params.PresentationInterval = s.m_bVSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(s.m_pDevice->CreateAdditionalSwapChain(&params, &s.m_pSwapChain)) ||
            FAILED(s.m_pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pBack->m_pSurface)))
            return false;
        pBack->m_Desc.m_nWidth = nWidth;
        pBack->m_Desc.m_nHeight = nHeight;
        return true;
    }
    void ResolveTargetInto(int32_t, int32_t) override {}

    int32_t CreateConstantBuffer(int32_t, int32_t) override { return kNoResource; }
    int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) override
    {
        return CreateD3D9Texture(kResTexture, nWidth, nHeight, 1, nMips, nFormat, nFlags);
    }
    int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) override
    {
        return CreateD3D9Texture(kResCubeTexture, nSize, nSize, 1, nMips, nFormat, nFlags);
    }
    int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                int32_t nFlags) override
    {
        return CreateD3D9Texture(kResVolumeTexture, nWidth, nHeight, nDepth, nMips, nFormat, nFlags);
    }
    int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) override { return CreateD3D9Buffer(kResVertexBuffer, nBytes, nFlags); }
    int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) override { return CreateD3D9Buffer(kResIndexBuffer, nBytes, nFlags); }

    // Elements sorted by stream (stable); an unknown type refuses the declaration.
    int32_t CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements) override
    {
        static const BYTE kTypes[] = {D3DDECLTYPE_FLOAT1,    D3DDECLTYPE_FLOAT2,    D3DDECLTYPE_FLOAT3,
                                      D3DDECLTYPE_FLOAT4,    D3DDECLTYPE_D3DCOLOR,  D3DDECLTYPE_UBYTE4N,
                                      D3DDECLTYPE_SHORT2N,   D3DDECLTYPE_SHORT4N,   D3DDECLTYPE_USHORT2N,
                                      D3DDECLTYPE_USHORT4N};
        static const BYTE kUsages[][2] = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_BLENDWEIGHT, 0},
                                          {D3DDECLUSAGE_BLENDINDICES, 0}, {D3DDECLUSAGE_NORMAL, 0},
                                          {D3DDECLUSAGE_COLOR, 0},    {D3DDECLUSAGE_COLOR, 1},
                                          {D3DDECLUSAGE_TEXCOORD, 0}, {D3DDECLUSAGE_TEXCOORD, 1},
                                          {D3DDECLUSAGE_TEXCOORD, 2}, {D3DDECLUSAGE_TEXCOORD, 3}};
        if (nCount < 0 || nCount > 16 || (nCount && !pElements))
            return kNoResource;
        std::vector<VertexElement> sorted(pElements, pElements + nCount);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const VertexElement& a, const VertexElement& b) { return a.m_nStream < b.m_nStream; });
        std::vector<D3DVERTEXELEMENT9> elements;
        auto* pRecord = new D3D9Declaration;
        for (const VertexElement& e : sorted) {
            if (e.m_nType < 0 || e.m_nType > 9 || e.m_nUsage < 0 || e.m_nUsage > 9 || e.m_nStream < 0 || e.m_nStream > 1) {
                delete pRecord;
                return kNoResource;
            }
            elements.push_back({WORD(e.m_nStream), WORD(e.m_nOffset), kTypes[e.m_nType], D3DDECLMETHOD_DEFAULT,
                                kUsages[e.m_nUsage][0], kUsages[e.m_nUsage][1]});
            pRecord->m_anInstance[e.m_nStream] = e.m_nInstance ? 1 : 0;  // the stream's last element decides
        }
        elements.push_back(D3DDECL_END());
        S().m_pDevice->CreateVertexDeclaration(elements.data(), &pRecord->m_pDecl);
        const int32_t nHandle = S().m_Table.Add(kResVertexDeclaration, pRecord);
        if (nHandle < 0) {
            D3D9Release(pRecord->m_pDecl);
            delete pRecord;
        }
        return nHandle;
    }
    void ReleaseGpuTimer(GpuTimer*) override {}

    void ReleaseResource(int32_t nHandle) override
    {
        D3D9State& s = S();
        const int32_t nType = s.m_Table.GetType(nHandle);
        if (nType == kResFree || nHandle == s.m_nBackBuffer)
            return;
        DropD3D9Locks(nHandle);
        for (D3D9Sampler& sampler : s.m_Samplers)
            if (sampler.m_nTexture == nHandle)  // the next SetTexture of the reused handle is sent
                sampler.m_nTexture = kStateReset;
        if (nType == kResTexture || nType == kResCubeTexture || nType == kResVolumeTexture) {
            ReleaseD3D9Texture(GetD3D9Texture(nHandle));
        } else if (nType == kResRenderTarget) {
            for (int i = -1; i < 2; ++i)
                if (GetRenderTarget(i) == nHandle)
                    SetRenderTarget(i, -1);
            auto* pTarget = Target(nHandle);
            D3D9Release(pTarget->m_pSurface);
            D3D9Release(pTarget->m_pTexture);
            delete pTarget;
        } else if (nType == kResVertexBuffer || nType == kResIndexBuffer) {
            ReleaseD3D9Buffer(static_cast<D3D9Buffer*>(s.m_Table.Get(nHandle)));
        } else if (nType == kResVertexDeclaration) {
            auto* pDecl = static_cast<D3D9Declaration*>(s.m_Table.Get(nHandle));
            D3D9Release(pDecl->m_pDecl);
            delete pDecl;
        }
        s.m_Table.Remove(nHandle);
    }
    int32_t GetResourceType(int32_t nHandle) override { return S().m_Table.GetType(nHandle); }
    int32_t GetBackBuffer() override { return g_pD3D9State ? S().m_nBackBuffer : kNoResource; }
    int32_t GetDepthFormat() override { return S().m_nDepthFormat; }
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override { return IsD3D9FormatSupported(nFormat, nUsage); }
    void GetTextureInfo(int32_t nHandle, TextureInfo* pInfo) override { GetD3D9TextureInfo(nHandle, pInfo); }
    void UpdateConstantBuffer(int32_t, int32_t, const void*) override {}
    void GenerateMips(int32_t) override {}
    void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, const void* pData) override
    {
        UpdateD3D9Buffer(nHandle, nOffset, nBytes, nFlags, pData);
    }
    int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, void** ppOut) override
    {
        return LockD3D9Buffer(nHandle, nOffset, nBytes, nFlags, ppOut);
    }
    void UnlockBuffer(int32_t nHandle) override { UnlockD3D9Buffer(nHandle); }
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData) override
    {
        UpdateD3D9Texture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
    }
    void UpdateVolumeTexture(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const void*) override
    {
    }
    void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight, int32_t nPitch, void* pData) override
    {
        ReadD3D9Texture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
    }
    int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nFlags, int32_t* pPitch, void** ppOut) override
    {
        return LockD3D9Texture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nFlags, pPitch, ppOut);
    }
    void UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace) override { UnlockD3D9Texture(nHandle, nMip, nFace); }
    void Blit(int32_t nDest, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH,
              int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW,
              int32_t nSH, int32_t nFilter) override
    {
        BlitD3D9(nDest, nDestMip, nDestFace, nDX, nDY, nDW, nDH, nSource, nSourceMip, nSourceFace, nSX, nSY, nSW, nSH,
                 nFilter);
    }
    void FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA) override
    {
        if (D3D9Target* pTarget = Target(nHandle)) {
            if (pTarget->m_pSurface)
                S().m_pDevice->ColorFill(pTarget->m_pSurface, nullptr, PackD3D9Color(fR, fG, fB, fA));
            return;
        }
        FillD3D9Texture(nHandle, nMip, nFace, fR, fG, fB, fA);
    }

    void ClearColor(int32_t, uint32_t uArgb) override
    {
        D3D9State& s = S();
        if (!Target(s.m_anColor[0]) && !Target(s.m_anColor[1]))
            return;
        s.m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, uArgb, 1.0f, 0);
    }
    void ClearDepthStencil(float fDepth, int32_t nStencil) override
    {
        D3D9State& s = S();
        D3D9Target* pDepth = Target(s.m_nDepthTarget);
        if (!pDepth)
            return;
        DWORD uFlags = IsKeepFloat(fDepth) ? 0 : D3DCLEAR_ZBUFFER;
        const D3DFORMAT eFormat = ToD3D9Format(pDepth->m_Desc.m_nFormat);
        if (nStencil != -1 && (eFormat == D3DFMT_D24S8 || eFormat == kD3D9INTZ || eFormat == kD3D9RAWZ))
            uFlags |= D3DCLEAR_STENCIL;
        if (uFlags)
            s.m_pDevice->Clear(0, nullptr, uFlags, 0, IsKeepFloat(fDepth) ? 0.0f : fDepth, DWORD(std::max(0, nStencil)));
    }
    void Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex) override
    {
        if (g_nDisableDrawCalls != 0)
            return;
        S().m_pDevice->DrawPrimitive(Type(nPrimitive), UINT(nFirstVertex), Primitives(nPrimitive, nVertexCount));
    }
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override
    {
        if (g_nDisableDrawCalls != 0)
            return;
        D3D9State& s = S();
        int32_t nTriangles = 0;
        if (nPrimitive == kPrimTriangleList)
            nTriangles = nIndexCount / 3;
        else if (nPrimitive == kPrimTriangleStrip)
            nTriangles = std::max(0, nIndexCount - 2);
        for (D3D9Counters* p : {&s.m_Frame, &s.m_Running}) {
            ++p->m_nDraws;
            p->m_nTriangles += nTriangles;
            p->m_nSaved += std::max(0, nInstanceCount - 1);
        }
        if (auto* pDecl = s.m_Table.Get<D3D9Declaration>(s.m_nDeclaration, kResVertexDeclaration))
            for (UINT uStream = 0; uStream < 2; ++uStream) {
                if (pDecl->m_anInstance[uStream] < 0)
                    continue;
                const uint32_t uFrequency = pDecl->m_anInstance[uStream] ? (D3DSTREAMSOURCE_INSTANCEDATA | 1u)
                                            : nInstanceCount >= 2 ? (D3DSTREAMSOURCE_INDEXEDDATA | uint32_t(nInstanceCount))
                                                                  : 1u;
                if (uFrequency != s.m_auFrequency[uStream]) {
                    s.m_auFrequency[uStream] = uFrequency;
                    s.m_pDevice->SetStreamSourceFreq(uStream, uFrequency);
                }
            }
        s.m_pDevice->DrawIndexedPrimitive(Type(nPrimitive), nBaseVertex, 0, UINT(s.m_nStream0Vertices),
                                          UINT(nFirstIndex), Primitives(nPrimitive, nIndexCount));
    }
    void Dispatch(int32_t, int32_t, int32_t) override {}

    void SetConstantBuffers(int32_t, int32_t, int32_t) override {}
    void SetVertexDeclaration(int32_t nHandle) override
    {
        D3D9State& s = S();
        if (nHandle == s.m_nDeclaration)
            return;
        s.m_nDeclaration = nHandle;
        if (auto* pDecl = s.m_Table.Get<D3D9Declaration>(nHandle, kResVertexDeclaration))
            s.m_pDevice->SetVertexDeclaration(pDecl->m_pDecl);
    }
    void SetIndexBuffer(int32_t nHandle, int32_t) override
    {
        D3D9State& s = S();
        if (nHandle == s.m_nIndexBuffer)
            return;
        s.m_nIndexBuffer = nHandle;
        if (auto* pBuffer = s.m_Table.Get<D3D9Buffer>(nHandle, kResIndexBuffer))
            s.m_pDevice->SetIndices(static_cast<IDirect3DIndexBuffer9*>(pBuffer->m_pBuffer));
    }
    void SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride) override
    {
        D3D9State& s = S();
        if (nStream < 0 || nStream > 1)
            return;
        int32_t* pCached = s.m_anStreams[nStream];
        if (pCached[0] == nHandle && pCached[1] == nOffset && pCached[2] == nStride)
            return;
        pCached[0] = nHandle;
        pCached[1] = nOffset;
        pCached[2] = nStride;
        auto* pBuffer = s.m_Table.Get<D3D9Buffer>(nHandle, kResVertexBuffer);
        if (!pBuffer || nStride <= 0) {
            s.m_pDevice->SetStreamSource(UINT(nStream), nullptr, 0, 0);
            return;
        }
        s.m_pDevice->SetStreamSource(UINT(nStream), static_cast<IDirect3DVertexBuffer9*>(pBuffer->m_pBuffer),
                                     UINT(nOffset), UINT(nStride));
        if (nStream == 0)
            s.m_nStream0Vertices = std::min(65535, (pBuffer->m_nSize - nOffset) / nStride);
    }
    void SetSamplerFilter(int32_t nSampler, int32_t nFilter) override
    {
        static const D3DTEXTUREFILTERTYPE kFilters[][3] = {
            {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},         {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
            {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
            {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},     {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
        if (nSampler < 0 || nSampler >= kD3D9Samplers)
            return;
        if (nFilter < 0 || nFilter > kFilterAnisotropic)
            nFilter = kFilterPointNoMips;
        D3D9Sampler& sampler = S().m_Samplers[nSampler];
        if (sampler.m_nFilter == nFilter)
            return;
        sampler.m_nFilter = nFilter;
        SendSampler(nSampler, D3DSAMP_MAGFILTER, kFilters[nFilter][0]);
        SendSampler(nSampler, D3DSAMP_MINFILTER, kFilters[nFilter][1]);
        SendSampler(nSampler, D3DSAMP_MIPFILTER, kFilters[nFilter][2]);
    }
    void SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW) override
    {
        if (nSampler < 0 || nSampler >= kD3D9Samplers)
            return;
        static const D3DSAMPLERSTATETYPE kStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
        const int32_t an[] = {nU, nV, nW};
        D3D9Sampler& sampler = S().m_Samplers[nSampler];
        for (int i = 0; i < 3; ++i) {
            if (an[i] == kKeep || an[i] == sampler.m_anAddress[i])
                continue;
            sampler.m_anAddress[i] = an[i];
            SendSampler(nSampler, kStates[i],
                        an[i] == kAddressWrap ? D3DTADDRESS_WRAP : an[i] == kAddressMirror ? D3DTADDRESS_MIRROR : D3DTADDRESS_CLAMP);
        }
    }
    void SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue) override
    {
        if (nSampler < 0 || nSampler >= kD3D9Samplers || !pValue)
            return;
        D3D9Sampler& sampler = S().m_Samplers[nSampler];
        if (nWhich == kSamplerMaxAnisotropy) {
            const float f = *static_cast<const float*>(pValue);
            if (f == sampler.m_fAnisotropy)
                return;
            sampler.m_fAnisotropy = f;
            SendSampler(nSampler, D3DSAMP_MAXANISOTROPY, DWORD(int32_t(f)));
        } else if (nWhich == kSamplerMipBias) {
            const float f = *static_cast<const float*>(pValue);
            if (std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(sampler.m_fMipBias))
                return;
            sampler.m_fMipBias = f;
            SendSampler(nSampler, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(f));
        } else if (nWhich == kSamplerSRGB) {
            const int32_t n = *static_cast<const int32_t*>(pValue);
            if (n == sampler.m_nSRGB)
                return;
            sampler.m_nSRGB = n;
            SendSampler(nSampler, D3DSAMP_SRGBTEXTURE, n != 0);
        }
    }
    void SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags) override
    {
        D3D9State& s = S();
        if (nSampler < 0 || nSampler >= kD3D9Samplers)
            return;
        D3D9Sampler& sampler = s.m_Samplers[nSampler];
        if (sampler.m_nStageFlags == nStageFlags && sampler.m_nTexture == nHandle)
            return;
        sampler.m_nStageFlags = nStageFlags;
        sampler.m_nTexture = nHandle;
        const bool bVertexSampler = nSampler < 4;  // Direct3D 9 has four vertex-texture samplers
        const DWORD uVertex = D3DVERTEXTEXTURESAMPLER0 + DWORD(nSampler);
        if (nHandle == kNoResource) {
            SendTexture(DWORD(nSampler), nullptr);
            if (bVertexSampler)
                SendTexture(uVertex, nullptr);
            return;
        }
        IDirect3DBaseTexture9* pTexture = nullptr;
        if (D3D9Texture* pRecord = GetD3D9Texture(nHandle))
            pTexture = pRecord->m_pTexture;
        else if (D3D9Target* pTarget = Target(nHandle))
            pTexture = pTarget->m_pTexture;
        if (bVertexSampler)
            SendTexture(uVertex, (nStageFlags & kStageVertex) ? pTexture : nullptr);
        SendTexture(DWORD(nSampler), (nStageFlags & kStagePixel) ? pTexture : nullptr);
    }

    void SetViewport(const TAV::Box* pRect) override
    {
        if (!pRect)
            return;
        D3D9State& s = S();
        const int32_t v[4] = {pRect->min.x, pRect->min.y, pRect->max.x - pRect->min.x, pRect->max.y - pRect->min.y};
        if (std::equal(v, v + 4, s.m_anViewport))
            return;
        std::copy(v, v + 4, s.m_anViewport);
        ApplyViewport();
    }
    void SetDepthRange(float fMinimum, float fMaximum) override
    {
        D3D9State& s = S();
        fMinimum = IsKeepFloat(fMinimum) ? 0.0f : fMinimum;
        fMaximum = IsKeepFloat(fMaximum) ? 1.0f : fMaximum;
        if (fMinimum == s.m_fDepthMin && fMaximum == s.m_fDepthMax)
            return;
        s.m_fDepthMin = fMinimum;
        s.m_fDepthMax = fMaximum;
        ApplyViewport();
    }
    void SetScissor(int32_t nEnable, const TAV::Box* pRect) override
    {
        if (nEnable != kKeep)
            SetRS(D3DRS_SCISSORTESTENABLE, nEnable != 0);
        if (pRect) {
            const RECT rect = {pRect->min.x, pRect->min.y, pRect->max.x, pRect->max.y};
            S().m_pDevice->SetScissorRect(&rect);
        }
    }
    void SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite) override
    {
        if (nEnable != kKeep)
            SetRS(D3DRS_ZENABLE, nEnable ? D3DZB_TRUE : D3DZB_FALSE);
        if (nCompare != kKeep)
            SetRS(D3DRS_ZFUNC, nCompare >= 0 && nCompare < 8 ? kCompare[nCompare] : D3DCMP_ALWAYS);
        if (nWrite != kKeep)
            SetRS(D3DRS_ZWRITEENABLE, nWrite != 0);
    }
    void SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask, int32_t nWriteMask,
                         int32_t nFail, int32_t nDepthFail, int32_t nPass, int32_t nFaces) override
    {
        static const D3DSTENCILOP kOps[] = {D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP,    D3DSTENCILOP_REPLACE,
                                            D3DSTENCILOP_INVERT, D3DSTENCILOP_INCR,  D3DSTENCILOP_DECR,
                                            D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT};
        static const D3DRENDERSTATETYPE kFaces[2][4] = {
            {D3DRS_STENCILFUNC, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS},
            {D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS}};
        if (nEnable != kKeep)
            SetRS(D3DRS_STENCILENABLE, nEnable != 0);
        // Faces 1 is the clockwise (front) group only, 2 the counter-clockwise one only.
        for (int nFace = 0; nFace < 2; ++nFace) {
            if (nFaces == 2 - nFace)
                continue;
            if (nCompare != kKeep)
                SetRS(kFaces[nFace][0], nCompare >= 0 && nCompare < 8 ? kCompare[nCompare] : D3DCMP_ALWAYS);
            const int32_t anOps[3] = {nFail, nDepthFail, nPass};
            for (int i = 0; i < 3; ++i)
                if (anOps[i] != kKeep)
                    SetRS(kFaces[nFace][i + 1], anOps[i] >= 0 && anOps[i] < 8 ? kOps[anOps[i]] : D3DSTENCILOP_KEEP);
        }
        if (nReference != kKeep)
            SetRS(D3DRS_STENCILREF, DWORD(nReference));
        if (nReadMask != kKeep)
            SetRS(D3DRS_STENCILMASK, DWORD(nReadMask));
        if (nWriteMask != kKeep)
            SetRS(D3DRS_STENCILWRITEMASK, DWORD(nWriteMask));
    }
    void SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation,
                       int32_t nChannels) override
    {
        if (nEnable != kKeep)
            SetRS(D3DRS_ALPHABLENDENABLE, nEnable != 0);
        auto Blend = [](int32_t n) { return n >= 0 && n < 15 ? kBlend[n] : D3DBLEND_ZERO; };
        auto Op = [](int32_t n) { return n >= 0 && n < 5 ? kBlendOp[n] : D3DBLENDOP_ADD; };
        if (nChannels != kBlendAlphaOnly) {
            if (nSource != kKeep)
                SetRS(D3DRS_SRCBLEND, Blend(nSource));
            if (nDestination != kKeep)
                SetRS(D3DRS_DESTBLEND, Blend(nDestination));
            if (nOperation != kKeep)
                SetRS(D3DRS_BLENDOP, Op(nOperation));
        }
        if (nChannels != kBlendColorOnly) {
            if (nSource != kKeep)
                SetRS(D3DRS_SRCBLENDALPHA, Blend(nSource));
            if (nDestination != kKeep)
                SetRS(D3DRS_DESTBLENDALPHA, Blend(nDestination));
            if (nOperation != kKeep)
                SetRS(D3DRS_BLENDOPALPHA, Op(nOperation));
        }
    }
    void SetBlendColor(const float* pColor) override
    {
        if (!pColor)
            return;
        auto Byte = [](float f) { return DWORD(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
        SetRS(D3DRS_BLENDFACTOR, D3DCOLOR_ARGB(Byte(pColor[3]), Byte(pColor[0]), Byte(pColor[1]), Byte(pColor[2])));
    }
    void SetBlendFactor(uint32_t uArgb) override { SetRS(D3DRS_BLENDFACTOR, uArgb); }
    void SetAlphaToCoverage(bool) override {}
    void SetColorWriteMask(int32_t nTarget, int32_t nMask) override
    {
        if (nMask != kKeep && (nTarget == 0 || nTarget == 1))
            SetRS(nTarget ? D3DRS_COLORWRITEENABLE1 : D3DRS_COLORWRITEENABLE, DWORD(nMask & 0xF));
    }
    void SetDepthBias(float fBias, float fSlopeScale) override
    {
        if (!IsKeepFloat(fBias))
            SetRS(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(fBias));
        if (!IsKeepFloat(fSlopeScale))
            SetRS(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(fSlopeScale));
    }
    void SetCullMode(int32_t nMode) override
    {
        if (nMode != kKeep)
            SetRS(D3DRS_CULLMODE, nMode == kCullClockwise ? D3DCULL_CW : nMode == kCullCounterClockwise ? D3DCULL_CCW : D3DCULL_NONE);
    }
    void SetRasterState(int32_t nWhich, int32_t nValue) override
    {
        if (nWhich == kRasterFillMode)
            SetRS(D3DRS_FILLMODE, nValue == kFillWireframe ? D3DFILL_WIREFRAME : nValue == kFillPoints ? D3DFILL_POINT : D3DFILL_SOLID);
        else if (nWhich == kRasterDither)
            SetRS(D3DRS_DITHERENABLE, nValue != 0);
        else if (nWhich == kRasterPointSize)
            SetRS(D3DRS_POINTSIZE, DWORD(nValue));
        else if (nWhich == kRasterClipPlanes)
            SetRS(D3DRS_CLIPPLANEENABLE, DWORD(nValue));
        else if (nWhich == kRasterSRGBWrite)
            SetRS(D3DRS_SRGBWRITEENABLE, nValue != 0);
    }
    void SetClipPlane(int32_t nIndex, const float* pPlane) override
    {
        if (pPlane)
            S().m_pDevice->SetClipPlane(DWORD(nIndex), pPlane);
    }
    void ResetStateCache() override
    {
        D3D9State& s = S();
        std::fill(std::begin(s.m_anRenderStates), std::end(s.m_anRenderStates), kUnknownState);
        s.m_anColor[0] = s.m_anColor[1] = s.m_nDepthTarget = kStateReset;
        s.m_nDeclaration = s.m_nIndexBuffer = kStateReset;
        for (auto& stream : s.m_anStreams)
            stream[0] = kStateReset;
        s.m_auFrequency[0] = s.m_auFrequency[1] = 0xFFFFFFFFu;
        std::fill(std::begin(s.m_anViewport), std::end(s.m_anViewport), -1);
        s.m_fDepthMin = s.m_fDepthMax = kKeepFloat;
        for (D3D9Sampler& sampler : s.m_Samplers) {
            const int32_t nStageFlags = sampler.m_nStageFlags;
            sampler = D3D9Sampler();
            sampler.m_nStageFlags = nStageFlags;
        }
        SetRS(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
        SetRS(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    }
    int32_t GetRenderTarget(int32_t nIndex) override
    {
        if (nIndex < 0)
            return S().m_nDepthTarget;
        return nIndex <= 1 ? S().m_anColor[nIndex] : kNoResource;
    }
    void GetViewport(TAV::Box* pOut) override
    {
        if (!pOut)
            return;
        const D3D9State& s = S();
        pOut->min.x = s.m_anViewport[0];
        pOut->min.y = s.m_anViewport[1];
        pOut->max.x = s.m_anViewport[0] + s.m_anViewport[2];
        pOut->max.y = s.m_anViewport[1] + s.m_anViewport[3];
    }
    void GetDepthRange(float* pMinimum, float* pMaximum) override
    {
        if (pMinimum)
            *pMinimum = S().m_fDepthMin;
        if (pMaximum)
            *pMaximum = S().m_fDepthMax;
    }
    void SetWireframe(bool bOn) override { S().m_bWireframe = bOn; }
    bool GetWireframe() override { return S().m_bWireframe; }
    void ApplyWireframe(bool bOn) override { SetRasterState(kRasterFillMode, bOn && S().m_bWireframe ? kFillWireframe : 0); }
    int32_t GetResetCount() override { return S().m_nResetCount; }
    void SetDefaultAnisotropy(int32_t nLevel) override
    {
        for (int32_t i = 0; i < 4; ++i)
            SetAnisotropyPreset(i, nLevel);
    }
    void SetDefaultLodBias(float fBias) override
    {
        for (int32_t i = 0; i < 4; ++i)
            SetSamplerParam(i, kSamplerMipBias, &fBias);
    }
    void SetSRGBWrite(bool bOn) override { SetRasterState(kRasterSRGBWrite, bOn); }

    void GetAverageFrameStats(int32_t* pDraws, int32_t* pKiloTriangles, int32_t* pThird) override
    {
        const D3D9State& s = S();
        const int64_t f = s.m_nFrames ? s.m_nFrames : 1;
        if (pDraws)
            *pDraws = int32_t(s.m_Total.m_nDraws / f);
        if (pKiloTriangles)
            *pKiloTriangles = int32_t(s.m_Total.m_nTriangles / f / 1024);
        if (pThird)
            *pThird = int32_t(s.m_Total.m_nSaved / f / 1024);
    }
    int32_t GetLastFrameDraws() override { return int32_t(S().m_Last.m_nDraws); }
    int32_t GetLastFrameVertices() override { return int32_t(S().m_Last.m_nVertices); }
    int32_t GetLastFrameTriangles() override { return int32_t(S().m_Last.m_nTriangles); }
    int32_t GetLastFrameTime() override { return S().m_nFrameTime; }
    void MarkStats() override { S().m_Mark = S().m_Running; }
    void GetStatsSinceMark(int32_t* pDraws, int32_t* pVertices, int32_t* pTriangles) override
    {
        const D3D9State& s = S();
        if (pDraws)
            *pDraws = int32_t(s.m_Running.m_nDraws - s.m_Mark.m_nDraws);
        if (pVertices)
            *pVertices = int32_t(s.m_Running.m_nVertices - s.m_Mark.m_nVertices);
        if (pTriangles)
            *pTriangles = int32_t(s.m_Running.m_nTriangles - s.m_Mark.m_nTriangles);
    }
    const char* GetAdapterName() override { return g_pD3D9State ? S().m_szAdapter : ""; }

    int32_t CreateRenderTarget(const RenderTargetDesc* pDesc) override
    {
        if (!pDesc)
            return kNoResource;
        auto* pTarget = new D3D9Target;
        pTarget->m_Desc = *pDesc;
        if (!AllocateTarget(*pTarget)) {
            delete pTarget;
            S().m_bResourceFailed = true;
            return kNoResource;
        }
        const int32_t nHandle = S().m_Table.Add(kResRenderTarget, pTarget);
        if (nHandle < 0) {
            D3D9Release(pTarget->m_pSurface);
            D3D9Release(pTarget->m_pTexture);
            delete pTarget;
        }
        return nHandle;
    }
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override
    {
        D3D9State& s = S();
        if (nIndex > 1)
            return;
        int32_t& nCached = nIndex < 0 ? s.m_nDepthTarget : s.m_anColor[nIndex];
        if (nCached == nTarget)
            return;
        nCached = nTarget;
        D3D9Target* pTarget = Target(nTarget);
        if (pTarget)
            pTarget->m_bResolved = false;
        IDirect3DSurface9* pSurface = pTarget ? pTarget->m_pSurface : nullptr;
        if (nIndex < 0) {
            s.m_pDevice->SetDepthStencilSurface(pSurface);
            return;
        }
        // Target 0 can never be empty: the device's own colour surface stands in.
        s.m_pDevice->SetRenderTarget(DWORD(nIndex), pSurface || nIndex ? pSurface : s.m_pDefaultColor);
        if (nIndex == 0 && pTarget) {
            s.m_anViewport[0] = s.m_anViewport[1] = 0;
            s.m_anViewport[2] = pTarget->m_Desc.m_nWidth;
            s.m_anViewport[3] = pTarget->m_Desc.m_nHeight;
            ApplyViewport();
        }
    }
    // Texture-backed targets draw straight into their texture: resolving only marks them.
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box*) override
    {
        if (D3D9Target* pTarget = Target(nTarget))
            pTarget->m_bResolved = true;
    }
    void GetRenderTargetSize(int32_t nTarget, int32_t* pWidth, int32_t* pHeight) override
    {
        if (D3D9Target* pTarget = Target(nTarget)) {
            if (pWidth)
                *pWidth = pTarget->m_Desc.m_nWidth;
            if (pHeight)
                *pHeight = pTarget->m_Desc.m_nHeight;
        }
    }
    int32_t GetRenderTargetFormat(int32_t nTarget) override
    {
        D3D9Target* pTarget = Target(nTarget);
        return pTarget ? pTarget->m_Desc.m_nFormat : -1;
    }
    bool IsRenderTargetFilled(int32_t nTarget) override
    {
        const D3D9Target* pTarget = Target(nTarget);
        return pTarget && pTarget->m_bFilled;
    }
    bool IsRenderTargetResolved(int32_t nTarget) override
    {
        const D3D9Target* pTarget = Target(nTarget);
        return pTarget && pTarget->m_bResolved;
    }
    void MarkRenderTargetFilled(int32_t nTarget) override
    {
        if (D3D9Target* pTarget = Target(nTarget))
            pTarget->m_bFilled = true;
    }
    void MarkRenderTargetUnresolved(int32_t nTarget) override
    {
        if (D3D9Target* pTarget = Target(nTarget))
            pTarget->m_bResolved = false;
    }
    void GetRenderTargetDesc(int32_t nTarget, RenderTargetDesc* pOut) override
    {
        if (D3D9Target* pTarget = Target(nTarget))
            *pOut = pTarget->m_Desc;
    }
    int32_t FindRenderTarget(const char* szName) override
    {
        for (int32_t i = 0; szName && i < S().m_Table.Size(); ++i)
            if (D3D9Target* pTarget = Target(i))
                if (pTarget->m_Desc.m_Name.c_str() && TAV::EqualNoCaseAscii(pTarget->m_Desc.m_Name.c_str(), szName))
                    return i;
        return kNoResource;
    }
    void SetRenderTargetName(int32_t nTarget, const char* szName) override
    {
        if (D3D9Target* pTarget = Target(nTarget))
            pTarget->m_Desc.m_Name = TAV::StrID(szName);
    }
    void SetStreamOutTarget(int32_t, int32_t, int32_t) override {}
    int32_t GetStreamOutTarget(int32_t) override { return kNoResource; }

    void AddResetCallback(void (*pfn)()) override { S().m_Resets.AddCallback(pfn); }
    void RemoveResetCallback(void (*pfn)()) override { S().m_Resets.RemoveCallback(pfn); }
    void AddResetListener(DeviceResetAware* p) override { S().m_Resets.AddListener(p); }
    void RemoveResetListener(DeviceResetAware* p) override { S().m_Resets.RemoveListener(p); }
    bool ResourceFailed() override { return S().m_bResourceFailed; }
    void ClearResourceFailureStatus() override { S().m_bResourceFailed = false; }
    void SetResourceFailed() override { S().m_bResourceFailed = true; }
    void SetAnisotropyPreset(int32_t nSampler, int32_t nLevel) override
    {
        SetSamplerParam(nSampler, kSamplerMaxAnisotropy, &S().m_afAnisotropy[std::clamp(nLevel, 0, 2)]);
    }
    void CopyPass(int32_t nTexture) override
    {
        D3D9State& s = S();
        if (!s.m_pShaderCache)
            return;
        if (!s.m_pCopyPass) {
            const TAV::StrID idEffect("PostProcCommon.fx");
            s.m_pCopyPass = s.m_pShaderCache->GetShaderForDefines(idEffect, TAV::StrID("|PASS_COPY"));
            s.m_pFillPass = s.m_pShaderCache->GetShaderForDefines(idEffect, TAV::StrID("|PASS_FILL_COLOR"));
        }
        Shader* pCopy = s.m_pCopyPass;
        if (!pCopy)
            return;
        s.m_pShaderCache->MakeReady(pCopy);
        if (!pCopy->m_pProgram) {
            // Applying an effect without a program would leave every later draw switched off.
            g_LogGX.PrintfOnce("the copy pass effect PostProcCommon.fx|PASS_COPY has no program; nothing is copied");
            return;
        }
        const int32_t hTexture = pCopy->GetParameter("tex0");
        pCopy->m_pProgram->SetTexture(hTexture, nTexture);
        pCopy->Apply();
        TAV::Box box;
        GetViewport(&box);
        Engine::DrawScreenQuad(box);
        pCopy->m_pProgram->SetTexture(hTexture, -1);
        pCopy->UnbindTextures();
    }
    void* GetNativeDevice() override { return g_pD3D9State ? S().m_pDevice : nullptr; }
    int32_t DepthTextureType() override { return 1; }

    GpuTimer* CreateGpuTimer() override { return nullptr; }
    void BeginGpuTimer(GpuTimer*) override {}
    void EndGpuTimer(GpuTimer*) override {}
    bool ResolveGpuTimer(GpuTimer*) override { return false; }

private:
    bool Fail()
    {
        D3D9Release(S().m_pDevice);
        D3D9Release(S().m_pD3D);
        delete g_pD3D9State;
        g_pD3D9State = nullptr;
        return false;
    }
    static D3DPRIMITIVETYPE Type(int32_t nPrimitive)
    {
        switch (nPrimitive) {
            case kPrimTriangleStrip: return D3DPT_TRIANGLESTRIP;
            case kPrimLineList: return D3DPT_LINELIST;
            case kPrimLineStrip: return D3DPT_LINESTRIP;
            case kPrimPointList: return D3DPT_POINTLIST;
            default: return D3DPT_TRIANGLELIST;
        }
    }
    static UINT Primitives(int32_t nPrimitive, int32_t nCount)
    {
        switch (nPrimitive) {
            case kPrimTriangleStrip: return UINT(std::max(0, nCount - 2));
            case kPrimLineList: return UINT(nCount / 2);
            case kPrimLineStrip: return UINT(std::max(0, nCount - 1));
            case kPrimPointList: return UINT(nCount);
            default: return UINT(nCount / 3);
        }
    }
};

}  // namespace

RenderDevice* CreateD3D9RenderDevice()
{
    try {
        return new D3D9RenderDevice;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int64_t GetD3D9RenderStateCalls()
{
    return g_pD3D9State ? S().m_nRenderStateCalls : 0;
}

int64_t GetD3D9SamplerCalls()
{
    return g_pD3D9State ? S().m_nSamplerCalls : 0;
}

int64_t GetD3D9PacingWaits()
{
    return g_pD3D9State ? S().m_nPacingWaits : 0;
}

uint32_t GetD3D9StreamFrequency(int32_t nStream)
{
    return g_pD3D9State && nStream >= 0 && nStream < 2 ? S().m_auFrequency[nStream] : 1;
}

}  // namespace GX
