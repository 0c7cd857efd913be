// The Direct3D 9 device: creation on the window's adapter, the window swap chain, presentation with frame pacing, the reset of a lost device and the statistics text.
#include "Gx/D3D9/d3d9RenderDevice.h"

#include <d3d9.h>

#include <cstdio>
#include <mutex>
#include <new>

#include "Gx/D3D9/d3d9Local.h"
#include "Gx/Device/gxDeviceStats.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformWindow.h"

namespace GX {

// Owns the life of a Direct3D 9 device around one shared state object, which is built by Init and
// torn down by the destructor or by Fail. The device's own back buffer is only a tiny placeholder;
// what the user sees goes through a separate swap chain that OnWindowResize builds for the
// window's size and vsync setting. Present ends the scene, paces the processor, shows the frame
// and opens the next scene. HandleDeviceLost releases what lives in the default pool, resets the
// device and rebuilds under the same handles, so Init must have succeeded before either of them
// runs.
D3D9State* g_pD3D9State = nullptr;

namespace {

ORB::LuaInt g_nForceReset("gx.ForceReset", nullptr, 0, false);
ORB::LuaInt g_nD3DPureDevice("gx.D3DPureDevice", nullptr, 1, false);

ORB::LuaInt g_nUseQuerySync("gx.UseQuerySync", nullptr, 1, false);

// Milliseconds from the high-resolution counter, or from the tick count when no frequency is
// reported. The frequency is divided first, so 10,000,000 ticks a second means 10,000 ticks to the
// millisecond. Only differences between two results are used.
uint64_t NowMs()
{
    const uint64_t uFrequency = PLAT::GetCounterFrequency();
    return uFrequency ? PLAT::GetCounter() / (uFrequency / 1000) : PLAT::GetTickCount();
}

// The pacing queries come and go under their own lock (a reset may release them while the
// pacing wait is polling).
std::mutex g_PacingLock;

void CreatePacingQueries()
{
    std::lock_guard<std::mutex> lock(g_PacingLock);
    for (int i = 0; i < 2; ++i) {
        // Only an empty slot is filled, so a second call creates nothing twice. A driver that
        // refuses event queries leaves a null slot, which makes PaceFrame return at once.
        if (!D9S().m_apPacing[i] && FAILED(D9S().m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &D9S().m_apPacing[i])))
            D9S().m_apPacing[i] = nullptr;
        // A new query has never been issued; clearing the flag keeps PaceFrame from waiting on it.
        D9S().m_abIssued[i] = false;
    }
}

void ReleasePacingQueries()
{
    std::lock_guard<std::mutex> lock(g_PacingLock);
    for (int i = 0; i < 2; ++i) {
        D3D9Release(D9S().m_apPacing[i]);
        D9S().m_abIssued[i] = false;
    }
}

// Keeps the processor at most one frame ahead of the graphics card: this frame's query is
// issued, and the previous frame's is waited for (100 ms at most).
void PaceFrame()
{
    D3D9State& s = D9S();
    if (!g_nUseQuerySync || !s.m_apPacing[0] || !s.m_apPacing[1])
        return;
    // The two queries alternate with the parity of the present count. With m_uPresents at 6, query
    // 0 is issued and query 1, issued at 5, is waited for; Present raises the count afterwards. On
    // the first frame after creation or a reset the other query has not been issued, so there is
    // no wait.
    const int i = int(s.m_uPresents & 1);
    s.m_apPacing[i]->Issue(D3DISSUE_END);
    s.m_abIssued[i] = true;
    IDirect3DQuery9* pOther = s.m_apPacing[i ^ 1];
    if (!s.m_abIssued[i ^ 1])
        return;
    ++s.m_nPacingWaits;
    uint64_t uStart = 0;
    for (uint32_t uPolls = 1;; ++uPolls) {
        // D3DGETDATA_FLUSH pushes the queued commands to the driver; without it the awaited event
        // might never reach the card and the loop would run to its time limit.
        const HRESULT hr = pOther->GetData(nullptr, 0, D3DGETDATA_FLUSH);
        if (hr == S_OK)
            return;
        if (hr == D3DERR_DEVICELOST) {
            // A lost device will not complete the event. Both queries are dropped here, and
            // HandleDeviceLost makes new ones after its reset.
            ReleasePacingQueries();
            return;
        }
        // The clock is read only once in 1048576 polls, to keep the loop cheap. The first reading
        // just sets the start, with 0 meaning not started, so the 100 ms are counted from that
        // reading and not from the first poll.
        if (uPolls % 1048576 == 0) {
            const uint64_t uNow = NowMs();
            if (!uStart)
                uStart = uNow;
            else if (uNow - uStart > 100)
                return;
        }
    }
}
// Parameters for the device's own swap chain, which is never presented: 32 by 16 pixels is enough
// to satisfy CreateDevice and Reset while the window gets its own chain in OnWindowResize.
void SmallParams(D3DPRESENT_PARAMETERS& params)
{
    params = {};
    params.BackBufferWidth = 32;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.PresentationInterval = D9S().m_bVSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
}

}  // namespace

// Tears down from the dependent objects to the device and then the Direct3D object.
// ReleaseResource skips the back buffer's handle, so that record is released and deleted
// separately. Without a state object, after a failed Init or none at all, there is nothing to do.
D3D9RenderDevice::~D3D9RenderDevice()
{
    if (!g_pD3D9State)
        return;
    D3D9State& s = D9S();
    // The pass instances belong to the shader cache, so the pointers are cleared and not deleted.
    s.m_pCopyPass = s.m_pFillPass = nullptr;
    ReleasePacingQueries();
    for (int32_t i = 0; i < s.m_Table.Size(); ++i)
        ReleaseResource(i);
    if (D3D9Target* pBack = GetD3D9Target(s.m_nBackBuffer)) {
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

void D3D9RenderDevice::WriteStatsLines(StatsText& text, float fSeconds)
{
    if (!g_pD3D9State)
        return;
    const DrawCounters& t = m_Core.Totals();
    const int64_t nFrames = m_Core.TotalFrames();
    // Stands in for the frame count as a divisor, so that statistics asked for before the first
    // frame do not divide by zero. The divisions are whole: 3,072,000 triangles in 100 frames give
    // 30720 a frame, shown as 30 KTris.
    const int64_t f = nFrames ? nFrames : 1;
    text.Printf("%0.2f fps %0.2f ms   %d DIPs/frame   %d KTris/frame   Saved DIPs/frame %d\n",
                FramesPerSecond(uint32_t(nFrames), fSeconds), MsPerFrame(fSeconds, uint32_t(nFrames)),
                int32_t(t.m_nDraws / f), int32_t(t.m_nTriangles / f / 1024), int32_t(t.m_nSaved / f));
    if (fSeconds > 0.0f)
        text.Printf("    per-second:  %6.0f DIPs/sec   %6.2f MTris/sec  \n", double(t.m_nDraws) / fSeconds,
                    double(t.m_nTriangles) / fSeconds / 1048576.0);
    WriteRenderTargetList(text, D9S().m_Table, *this);
}

bool D3D9RenderDevice::Init()
{
    RecordRenderThread();
    // A repeated Init starts from a fresh state object, and deleting a null pointer does nothing.
    delete g_pD3D9State;
    g_pD3D9State = new D3D9State;
    D3D9State& s = D9S();
    s.m_pCore = &m_Core;
    s.m_pOutput = &m_Core.Output();
    s.m_pOutput->Forget();
    std::fill(std::begin(s.m_anRenderStates), std::end(s.m_anRenderStates), kD3D9UnknownState);
    s.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!s.m_pD3D)
        return Fail();
    HWND hWindow = reinterpret_cast<HWND>(PLAT::GetNativeWindow());
    const HMONITOR hMonitor = MonitorFromWindow(hWindow, MONITOR_DEFAULTTOPRIMARY);
    const UINT uAdapters = s.m_pD3D->GetAdapterCount();
    // Looks for the adapter that drives the window's monitor. If none matches, m_uAdapter ends
    // equal to the adapter count, the two queries below are skipped and CreateDevice refuses the
    // index, so Init ends in Fail.
    s.m_uAdapter = 0;
    while (s.m_uAdapter < uAdapters && s.m_pD3D->GetAdapterMonitor(s.m_uAdapter) != hMonitor)
        ++s.m_uAdapter;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    if (s.m_uAdapter < uAdapters && SUCCEEDED(s.m_pD3D->GetAdapterIdentifier(s.m_uAdapter, 0, &identifier)))
        std::snprintf(s.m_szAdapter, sizeof(s.m_szAdapter), "%s", identifier.Description);
    D3DCAPS9 caps = {};
    if (s.m_uAdapter < uAdapters && SUCCEEDED(s.m_pD3D->GetDeviceCaps(s.m_uAdapter, D3DDEVTYPE_HAL, &caps)))
        m_afAnisotropy[2] = float(caps.MaxAnisotropy);
    SmallParams(s.m_Params);
    s.m_Params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    // The two flag sets differ only in bit 0x10, chosen by gx.D3DPureDevice. The variable is read
    // here alone, so a change takes effect only with the next Init.
    const DWORD uFlags = g_nD3DPureDevice ? 0x850 : 0x840;
    if (FAILED(s.m_pD3D->CreateDevice(s.m_uAdapter, D3DDEVTYPE_HAL, hWindow, uFlags, &s.m_Params, &s.m_pDevice)))
        return Fail();
    s.m_pDevice->GetRenderTarget(0, &s.m_pDefaultColor);
    // Format 30 is D24S8 in the resource format table and stays the choice when no readable depth
    // format is offered. Otherwise the first supported candidate wins, so the order of the list is
    // the order of preference.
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
    s.m_bDepthBounds = SUCCEEDED(s.m_pD3D->CheckDeviceFormat(s.m_uAdapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                             D3DRTYPE_SURFACE, kD3D9NVDB));
    ResetStateCache();
    SetD3D9RenderState(D3DRS_LIGHTING, FALSE);
    // The window's back buffer is an ordinary table entry flagged as not owned, so the reset loop
    // does not allocate it as a texture. It must be in the table before OnWindowResize runs,
    // because that looks it up by handle to store the surface and size.
    auto* pBack = new D3D9Target;
    pBack->m_Desc.m_Name = TAV::StrID("display");
    pBack->m_Desc.m_nFormat = 3;
    pBack->m_bNotOwned = true;
    pBack->m_bAllocated = true;
    s.m_nBackBuffer = s.m_Table.Add(kResRenderTarget, pBack);
    TrackRenderTarget(s.m_nBackBuffer, pBack->m_Desc.m_Name, true);
    s.m_nForceResetSeen = g_nForceReset;
    OnWindowResize();
    CreatePacingQueries();
    s.m_pDevice->BeginScene();
    m_Core.StartFrameClock();
    return true;
}

void D3D9RenderDevice::SetShaderCache(IShaderCache* pCache)
{
    D3D9State& s = D9S();
    // The pass instances belong to the cache that made them.
    if (pCache != s.m_pShaderCache)
        s.m_pCopyPass = s.m_pFillPass = nullptr;
    s.m_pShaderCache = pCache;
}

int32_t D3D9RenderDevice::HandleDeviceLost()
{
    D3D9State& s = D9S();
    // A changed gx.ForceReset or a call to MarkDeviceLost goes straight to the reset. Otherwise
    // the device is asked: a healthy one returns 0 here, a lost one returns its error so the
    // caller can try again later, and only D3DERR_DEVICENOTRESET goes on.
    if (g_nForceReset == s.m_nForceResetSeen && !s.m_bMarkedLost) {
        const HRESULT hr = s.m_pDevice->TestCooperativeLevel();
        if (hr == D3DERR_DEVICELOST)
            s.m_bRenderFailed = true;
        if (hr != D3DERR_DEVICENOTRESET)
            return int32_t(hr);
    }
    s.m_nForceResetSeen = g_nForceReset;
    s.m_bMarkedLost = false;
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
            if (D3D9Target* pTarget = GetD3D9Target(i)) {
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
        // Set before Reset is tried and cleared only after everything is rebuilt, so a retry after
        // a failed Reset goes directly to the Reset call.
        s.m_bDefaultReleased = true;
    }
    D3DPRESENT_PARAMETERS params;
    SmallParams(params);
    const HRESULT hr = s.m_pDevice->Reset(&params);
    if (FAILED(hr)) {
        m_Core.SetResourceFailed(true);
        s.m_bRenderFailed = true;
        return int32_t(hr);
    }
    s.m_bRenderFailed = false;
    s.m_pDevice->BeginScene();
    s.m_pDevice->GetRenderTarget(0, &s.m_pDefaultColor);
    // No usable window width equals 0, so this forces OnWindowResize to build a new swap chain
    // even though the window has not changed. For a window with an empty client area it builds
    // none, and a later Present does so.
    s.m_nSwapWidth = 0;
    OnWindowResize();
    CreatePacingQueries();
    EvictManaged();
    for (int32_t i = 0; i < s.m_Table.Size(); ++i)
        if (D3D9Target* pTarget = GetD3D9Target(i); pTarget && !pTarget->m_bNotOwned) {
            // The reset destroys the pixels of render targets, so each is marked as not filled
            // before its surface is made again.
            m_Core.SetTargetFilled(i, false);
            pTarget->m_Desc.m_Name = m_Core.TargetName(i);
            if (!AllocateD3D9Target(*pTarget))
                m_Core.SetResourceFailed(true);
        }
    RecreateD3D9DefaultPool();
    s.m_bDefaultReleased = false;
    ResetStateCache();
    m_Core.NotifyReset();
    return 0;
}

void D3D9RenderDevice::MarkDeviceLost()
{
    // Nothing is drawn until the reset the next HandleDeviceLost performs.
    D3D9State& s = D9S();
    s.m_bMarkedLost = true;
    s.m_bRenderFailed = true;
}

void D3D9RenderDevice::Present()
{
    D3D9State& s = D9S();
    s.m_pDevice->EndScene();
    PaceFrame();
    ++s.m_uPresents;
    // A swap chain replaced just now holds nothing that was drawn, so this frame is not shown. The
    // pointer is null while the window has had no usable size.
    if (!OnWindowResize() && s.m_pSwapChain)
        s.m_pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    s.m_pDevice->BeginScene();
    m_Core.EndFrame();
}

// Returns true only when a new swap chain was made. An empty client area, as with a minimised
// window, keeps the old chain, and so does an unchanged size and vsync setting.
bool D3D9RenderDevice::OnWindowResize()
{
    D3D9State& s = D9S();
    int32_t nWidth = 0, nHeight = 0;
    PLAT::GetClientSize(nWidth, nHeight);
    if (nWidth == 0 || nHeight == 0 ||
        (nWidth == s.m_nSwapWidth && nHeight == s.m_nSwapHeight && s.m_bVSync == s.m_bSwapVSync))
        return false;
    // The back buffer may be bound as a colour target, and a binding holds a reference. Both slots
    // are cleared so that the old surface and chain can really go before the new chain is created.
    SetRenderTarget(0, -1);
    SetRenderTarget(1, -1);
    D3D9Target* pBack = GetD3D9Target(s.m_nBackBuffer);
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

// Cleans up a half-finished Init and returns false, so that Init can end with it directly. The
// null state pointer afterwards tells the destructor and the counters that there is no device.
bool D3D9RenderDevice::Fail()
{
    D3D9Release(D9S().m_pDevice);
    D3D9Release(D9S().m_pD3D);
    delete g_pD3D9State;
    g_pD3D9State = nullptr;
    return false;
}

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
    return g_pD3D9State ? D9S().m_nRenderStateCalls : 0;
}

int64_t GetD3D9SamplerCalls()
{
    return g_pD3D9State ? D9S().m_nSamplerCalls : 0;
}

int64_t GetD3D9PacingWaits()
{
    return g_pD3D9State ? D9S().m_nPacingWaits : 0;
}

// The frequency of stream 0 or 1. Another stream number, or no device, answers 1, which is
// Direct3D's default for a stream without instancing.
uint32_t GetD3D9StreamFrequency(int32_t nStream)
{
    return g_pD3D9State && nStream >= 0 && nStream < 2 ? D9S().m_auFrequency[nStream] : 1;
}

}  // namespace GX
