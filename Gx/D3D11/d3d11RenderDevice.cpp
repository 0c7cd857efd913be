// The Direct3D 11 device: adapter choice, device and swap chain, the back buffer, resizing, presentation, frame time and tear-down.
#include "Gx/D3D11/d3d11RenderDevice.h"

#include <cstdio>
#include <cwchar>
#include <new>

#include "Gx/D3D11/d3d11Local.h"
#include "Orb/Script/luaConfigVars.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformWindow.h"

namespace GX {

// Brings up a Direct3D 11 device and swap chain for the game window and keeps the back buffer
// matched to the client area. Init must run first: it allocates the state that the other methods
// reach through D3S(), picks an adapter and enters the back buffer in the resource table. Present
// then closes each frame and doubles as the resize check, so the result of OnWindowResize decides
// whether the frame is shown. The destructor undoes this and leaves the global null, which several
// getters test so that they can answer without a device.
D3D11DeviceState* g_pD3D11State = nullptr;

namespace {

ORB::LuaInt g_nForceFeatureLevel("config.D3D11ForceFeatureLevel", nullptr, 0, false);

HWND GameWindow()
{
    return reinterpret_cast<HWND>(PLAT::GetNativeWindow());
}

// Case-insensitive search of an ASCII word in a wide text.
bool ContainsNoCase(const wchar_t* szText, const char* szWord)
{
    // Tries every start position, so the word may also sit inside a longer one. "amd" is found in
    // "AMD Radeon" at the first position, once i reaches 3; an empty text gives false.
    for (const wchar_t* p = szText; *p; ++p) {
        size_t i = 0;
        while (szWord[i] && p[i] && towlower(p[i]) == wchar_t(tolower(szWord[i])))
            ++i;
        if (!szWord[i])
            return true;
    }
    return false;
}

}  // namespace

RenderDevice* CreateD3D11RenderDevice()
{
    // The engine allocator throws when it has no memory; the factory's callers expect null.
    try {
        return new D3D11RenderDevice;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool D3D11RenderDevice::Init()
{
    RecordRenderThread();
    delete g_pD3D11State;
    g_pD3D11State = new D3D11DeviceState;
    D3S().m_pOutput = &m_Core.Output();
    D3S().m_pOutput->Forget();
    D3D11DeviceState& s = D3S();

    DXGI_SWAP_CHAIN_DESC swap = {};
    // This size is provisional: OnWindowResize, near the end of Init, resizes the buffers to the
    // client area.
    swap.BufferDesc.Width = 16;
    swap.BufferDesc.Height = 0;
    swap.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    swap.SampleDesc.Count = 1;
    swap.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swap.BufferCount = 2;
    swap.OutputWindow = GameWindow();
    swap.Windowed = TRUE;
    swap.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;

    // The API takes the first level in the list that the adapter supports, so 11.0 has to stand
    // before 10.1. A forced 110 or 101 leaves one entry, and an adapter without that level then
    // fails in the loop below.
    D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1};
    UINT uLevels = 2;
    if (g_nForceFeatureLevel == 110 || g_nForceFeatureLevel == 101) {
        levels[0] = g_nForceFeatureLevel == 110 ? D3D_FEATURE_LEVEL_11_0 : D3D_FEATURE_LEVEL_10_1;
        uLevels = 1;
    }

    IDXGIFactory1* pFactory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&pFactory))) || !pFactory) {
        delete g_pD3D11State;
        g_pD3D11State = nullptr;
        return false;
    }
    IDXGIAdapter1* pChosen = nullptr;
    DXGI_ADAPTER_DESC1 chosenDesc = {};
    IDXGIAdapter1* pAdapter = nullptr;
    for (UINT i = 0; pFactory->EnumAdapters1(i, &pAdapter) != DXGI_ERROR_NOT_FOUND; ++i) {
        DXGI_ADAPTER_DESC1 desc = {};
        pAdapter->GetDesc1(&desc);
        if ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) || ContainsNoCase(desc.Description, "Microsoft Basic Render Driver")) {
            pAdapter->Release();
            continue;
        }
        ID3D11Device* pDevice = nullptr;
        ID3D11DeviceContext* pContext = nullptr;
        IDXGISwapChain* pSwapChain = nullptr;
        D3D_FEATURE_LEVEL eLevel = D3D_FEATURE_LEVEL_10_1;
        // An explicit adapter must go with D3D_DRIVER_TYPE_UNKNOWN; the API rejects the call with
        // a hardware driver type.
        if (FAILED(D3D11CreateDeviceAndSwapChain(pAdapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, uLevels,
                                                 D3D11_SDK_VERSION, &swap, &pSwapChain, &pDevice, &eLevel,
                                                 &pContext))) {
            pAdapter->Release();
            continue;
        }
        // A later success replaces an earlier one, unless the earlier was of a known vendor.
        SafeRelease(pChosen);
        SafeRelease(s.m_pSwapChain);
        SafeRelease(s.m_pContext);
        SafeRelease(s.m_pDevice);
        // The reference from the enumeration passes to pChosen, so this path does not release
        // pAdapter.
        pChosen = pAdapter;
        chosenDesc = desc;
        s.m_pDevice = pDevice;
        s.m_pContext = pContext;
        s.m_pSwapChain = pSwapChain;
        s.m_eFeatureLevel = eLevel;
        if (ContainsNoCase(desc.Description, "AMD") || ContainsNoCase(desc.Description, "ATI") ||
            ContainsNoCase(desc.Description, "NVIDIA"))
            break;
    }
    if (!s.m_pDevice) {
        pFactory->Release();
        delete g_pD3D11State;
        g_pD3D11State = nullptr;
        return false;
    }
    std::snprintf(s.m_szAdapter, sizeof(s.m_szAdapter), "%ls (%s)", chosenDesc.Description,
                  s.m_eFeatureLevel >= D3D_FEATURE_LEVEL_11_0 ? "Feature Level: 11.0" : "Feature Level: 10.1");
    SafeRelease(pChosen);

    ResetD3D11Defaults();
    ResetStateCache();
    s.m_fPointSize = 1.0f;
    CreateD3D11ConstantState();

    auto* pBack = new D3D11RenderTarget;
    pBack->m_Desc.m_Name = TAV::StrID("display");
    pBack->m_Desc.m_nFlags = kRTTexture;
    pBack->m_Desc.m_nFormat = 3;
    pBack->m_bBackBuffer = true;
    // The handle must be stored before OnWindowResize runs, because that method finds the back
    // buffer's record through it.
    s.m_nBackBuffer = s.m_Table.Add(kResRenderTarget, pBack);
    TrackRenderTarget(s.m_nBackBuffer, pBack->m_Desc.m_Name, true);
    OnWindowResize();
    // Keeps DXGI from switching to full screen by itself on Alt+Enter.
    pFactory->MakeWindowAssociation(GameWindow(), DXGI_MWA_NO_ALT_ENTER);
    pFactory->Release();
    m_Core.StartFrameClock();
    return true;
}

D3D11RenderDevice::~D3D11RenderDevice()
{
    if (!g_pD3D11State)
        return;
    D3D11DeviceState& s = D3S();
    if (s.m_pContext)
        s.m_pContext->ClearState();
    ReleaseD3D11ConstantState();
    ReleaseD3D11StateCaches();
    // ReleaseResource refuses the back buffer's handle, so its record is released and deleted
    // here.
    if (D3D11RenderTarget* pBack = GetD3D11RenderTarget(s.m_nBackBuffer)) {
        ReleaseD3D11RenderTarget(pBack);
        delete pBack;
    }
    // Direct3D 11 may put off destroying released objects; the flush lets it do so while the
    // context still exists.
    if (s.m_pContext)
        s.m_pContext->Flush();
    SafeRelease(s.m_pContext);
    SafeRelease(s.m_pDevice);
    // DXGI does not allow a swap chain to be released while it is full screen.
    if (s.m_pSwapChain)
        s.m_pSwapChain->SetFullscreenState(FALSE, nullptr);
    SafeRelease(s.m_pSwapChain);
    delete g_pD3D11State;
    g_pD3D11State = nullptr;
}

bool D3D11RenderDevice::OnWindowResize()
{
    D3D11DeviceState& s = D3S();
    int32_t nWidth = 0, nHeight = 0;
    PLAT::GetClientSize(nWidth, nHeight);
    // A zero size, as a minimised window reports, or an unchanged size leaves the buffers alone.
    if (nWidth == 0 || nHeight == 0 || (nWidth == s.m_nBackBufferWidth && nHeight == s.m_nBackBufferHeight))
        return false;
    // ResizeBuffers fails while references to the old back buffer remain, so the bindings go first
    // and then the views and the texture.
    SetRenderTarget(0, -1);
    SetRenderTarget(1, -1);
    s.m_nBackBufferWidth = nWidth;
    s.m_nBackBufferHeight = nHeight;
    D3D11RenderTarget* pBack = GetD3D11RenderTarget(s.m_nBackBuffer);
    SafeRelease(pBack->m_pView);
    SafeRelease(pBack->m_pTargetView);
    SafeRelease(pBack->m_pTexture);
    if (FAILED(s.m_pSwapChain->ResizeBuffers(1, UINT(nWidth), UINT(nHeight), DXGI_FORMAT_B8G8R8A8_UNORM, 0)) ||
        FAILED(s.m_pSwapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&pBack->m_pTexture))) ||
        FAILED(s.m_pDevice->CreateRenderTargetView(pBack->m_pTexture, nullptr, &pBack->m_pTargetView)))
        return false;
    if ((pBack->m_Desc.m_nFlags & kRTTexture) &&
        FAILED(s.m_pDevice->CreateShaderResourceView(pBack->m_pTexture, nullptr, &pBack->m_pView)))
        return false;
    pBack->m_Desc.m_nWidth = nWidth;
    pBack->m_Desc.m_nHeight = nHeight;
    SetRenderTarget(0, s.m_nBackBuffer);
    SetD3D11PixelSize(nWidth, nHeight);
    return true;
}

void D3D11RenderDevice::Present()
{
    D3D11DeviceState& s = D3S();
    // True means the buffers were just replaced and hold no drawn frame, so this frame is not
    // presented.
    if (!OnWindowResize())
        s.m_pSwapChain->Present(s.m_bVSync ? 1 : 0, 0);
    m_Core.EndFrame();
    // The counters cover one frame and start again from zero here.
    s.m_Frame = D3D11Counters();
    ++s.m_uFrameCounter;
}

void D3D11RenderDevice::SetShaderCache(IShaderCache* pCache)
{
    // The pass instances belong to the cache that made them.
    if (pCache != D3S().m_pShaderCache)
        ForgetD3D11Passes();
    D3S().m_pShaderCache = pCache;
}
IShaderCache* D3D11RenderDevice::GetShaderCache() { return g_pD3D11State ? D3S().m_pShaderCache : nullptr; }
void D3D11RenderDevice::SetVSync(bool bOn) { D3S().m_bVSync = bOn; }
bool D3D11RenderDevice::GetVSync() { return D3S().m_bVSync; }
int32_t D3D11RenderDevice::GetBackBuffer() { return g_pD3D11State ? D3S().m_nBackBuffer : kNoResource; }
// The text lives in the device state, so the pointer is good until that state is deleted.
const char* D3D11RenderDevice::GetAdapterName() { return g_pD3D11State ? D3S().m_szAdapter : ""; }
void* D3D11RenderDevice::GetNativeDevice() { return g_pD3D11State ? D3S().m_pDevice : nullptr; }

}  // namespace GX
