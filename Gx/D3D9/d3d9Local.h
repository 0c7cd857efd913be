// What the Direct3D 9 back end's units share: the format table, resource records, the module state and the resource operations the device forwards to d3d9Resources.cpp.
#pragma once
#include <d3d9.h>

#include <cstdint>
#include <vector>

#include "Gx/Device/gxD3DRenderDevice.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxResourceTable.h"

namespace GX {

class IShaderCache;
class Shader;

template <class T>
void D3D9Release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

constexpr D3DFORMAT kD3D9INTZ = D3DFORMAT(MAKEFOURCC('I', 'N', 'T', 'Z'));
constexpr D3DFORMAT kD3D9DF24 = D3DFORMAT(MAKEFOURCC('D', 'F', '2', '4'));
// The format a driver with the depth-bounds test advertises.
constexpr D3DFORMAT kD3D9NVDB = D3DFORMAT(MAKEFOURCC('N', 'V', 'D', 'B'));
constexpr D3DFORMAT kD3D9RAWZ = D3DFORMAT(MAKEFOURCC('R', 'A', 'W', 'Z'));
constexpr D3DFORMAT kD3D9NULL = D3DFORMAT(MAKEFOURCC('N', 'U', 'L', 'L'));

// Texture format id -> Direct3D 9 format (D3DFMT_UNKNOWN for an id without one), and back
// (-1 for a format without an id).
D3DFORMAT ToD3D9Format(int32_t nFormat);
int32_t FromD3D9Format(D3DFORMAT eFormat);
// Row and block arithmetic of a format: bits per pixel, block side (4 for DXT and every format
// the table does not know, else 1) and whether it is a depth format (never copied for locking).
struct D3D9PixelSize {
    int32_t m_nBits;
    int32_t m_nBlock;
    bool m_bDepth;
};
D3D9PixelSize GetD3D9PixelSize(D3DFORMAT eFormat);

struct D3D9Target {
    RenderTargetDesc m_Desc;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSurface = nullptr;
    bool m_bNotOwned = false;
    bool m_bAllocated = false;
    bool IsDepth() const { return m_Desc.m_nFlags & kRTDepth; }
};

// Textures (types 1 to 3). The record keeps what creating it took, so that a default-pool
// texture released for a device reset comes back under its handle with the same parameters.
struct D3D9Texture {
    int32_t m_nType = kResTexture;
    IDirect3DBaseTexture9* m_pTexture = nullptr;  // null while released for a reset
    int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 1, m_nLevels = 0;
    DWORD m_uUsage = 0;
    D3DFORMAT m_eFormat = D3DFMT_UNKNOWN;
    D3DPOOL m_ePool = D3DPOOL_MANAGED;
    // Level surfaces (volume levels for volumes), fetched from Direct3D once: 2-D textures one
    // per level, cube maps at face + 6 * level. Each holds a reference until the texture goes.
    std::vector<IUnknown*> m_Levels;
};

// Vertex and index buffers (types 5 and 6); as textures, the record survives a reset.
struct D3D9Buffer {
    int32_t m_nType = kResVertexBuffer;
    int32_t m_nSize = 0;
    DWORD m_uUsage = 0;
    D3DPOOL m_ePool = D3DPOOL_MANAGED;
    IDirect3DResource9* m_pBuffer = nullptr;  // vertex or index buffer
};

struct D3D9Declaration {
    IDirect3DVertexDeclaration9* m_pDecl = nullptr;
    int32_t m_anInstance[2] = {-1, -1};  // per stream: -1 unknown, 0 per vertex, 1 per instance
};

// A texture lock that could not lock the level in place: the temporary the caller writes or
// reads, and where it goes back at the unlock.
struct D3D9Lock {
    int32_t m_nHandle = -1, m_nMip = 0, m_nFace = 0;
    IDirect3DSurface9* m_pTemporary = nullptr;  // null for a level locked in place
    IDirect3DSurface9* m_pLevel = nullptr;
    IDirect3DVolume9* m_pVolume = nullptr;
    RECT m_Rect = {};
    DWORD m_uFlags = 0;
    bool m_bTemporaryIsTarget = false;
};

constexpr int32_t kD3D9Samplers = 16;
// What the sampler cache last sent; the unknown values of ResetStateCache never match a call.
struct D3D9Sampler {
    int32_t m_nStageFlags = 0;  // kept through cache resets
    int32_t m_nTexture = kStateReset;
    int32_t m_nFilter = -1;
    float m_fAnisotropy = -1.0f;
    float m_fMipBias = kKeepFloat;
    int32_t m_anAddress[3] = {-1, -1, -1};
    int32_t m_nSRGB = -1;
};

// Everything the back end knows; render thread only.
struct D3D9State {
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DSwapChain9* m_pSwapChain = nullptr;
    IDirect3DSurface9* m_pDefaultColor = nullptr;
    D3DPRESENT_PARAMETERS m_Params = {};
    UINT m_uAdapter = 0;
    char m_szAdapter[MAX_DEVICE_IDENTIFIER_STRING] = {};
    int32_t m_nSwapWidth = 0, m_nSwapHeight = 0;
    bool m_bVSync = false, m_bSwapVSync = false;
    int32_t m_nBackBuffer = kNoResource;
    int32_t m_nDepthFormat = 30;
    IShaderCache* m_pShaderCache = nullptr;
    // The copy and fill passes' effect instances, asked of the shader cache on the first copy
    // (the cache owns them).
    Shader* m_pCopyPass = nullptr;
    Shader* m_pFillPass = nullptr;
    ResourceTable m_Table;
    // The device's core: the resource-failure flag is raised from the resource functions too,
    // and the viewport, depth range and bound targets are kept in its output.
    DeviceCore* m_pCore = nullptr;
    OutputState* m_pOutput = nullptr;
    int32_t m_nForceResetSeen = 0;
    // Set while a reset released the default pool and Reset has not yet succeeded, so a retry
    // releases nothing twice.
    bool m_bDefaultReleased = false;
    // Set by MarkDeviceLost: the next HandleDeviceLost resets without asking the device.
    bool m_bMarkedLost = false;
    // The device could not draw: lost (or marked lost) and not yet reset. Cleared by a
    // successful reset or ClearRenderFailed.
    bool m_bRenderFailed = false;
    // The adapter offers the "NVDB" depth-bounds format.
    bool m_bDepthBounds = false;
    std::vector<D3D9Lock> m_Locks;

    // Frame pacing: one event query per frame parity.
    IDirect3DQuery9* m_apPacing[2] = {};
    bool m_abIssued[2] = {};
    uint64_t m_uPresents = 0;
    int64_t m_nPacingWaits = 0;

    int64_t m_anRenderStates[256];
    int64_t m_nRenderStateCalls = 0;
    int64_t m_nSamplerCalls = 0;
    uint32_t m_auFrequency[2] = {1, 1};
    int32_t m_nDeclaration = kStateReset;
    int32_t m_nIndexBuffer = kStateReset;
    int32_t m_nStream0Vertices = 0;
    int32_t m_anStreams[2][3] = {{kStateReset, -1, -1}, {kStateReset, -1, -1}};
    D3D9Sampler m_Samplers[kD3D9Samplers];
};

extern D3D9State* g_pD3D9State;
inline D3D9State& D9S() { return *g_pD3D9State; }

inline D3D9Target* GetD3D9Target(int32_t nHandle) { return D9S().m_Table.Get<D3D9Target>(nHandle, kResRenderTarget); }
// Textures of types 1 to 3; null for any other handle.
D3D9Texture* GetD3D9Texture(int32_t nHandle);

// One level of one face of a texture or render target, as every transfer sees it. The surface or
// volume is borrowed (the texture's level cache or the target holds the reference).
struct D3D9Level {
    IDirect3DSurface9* m_pSurface = nullptr;
    IDirect3DVolume9* m_pVolume = nullptr;
    int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 1;
    D3DFORMAT m_eFormat = D3DFMT_UNKNOWN;
    bool m_bLockable = false;  // managed pool or dynamic usage
};
bool GetD3D9Level(int32_t nHandle, int32_t nMip, int32_t nFace, D3D9Level& level);

// Resources (d3d9Resources.cpp).
int32_t CreateD3D9Texture(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                          int32_t nFormat, int32_t nFlags);
int32_t CreateD3D9Buffer(int32_t nType, int32_t nBytes, int32_t nFlags);
void ReleaseD3D9Texture(D3D9Texture* pTexture);
void ReleaseD3D9Buffer(D3D9Buffer* pBuffer);
// For a device reset: the default-pool objects go (the records stay), then come back.
void ReleaseD3D9DefaultPool();
void RecreateD3D9DefaultPool();
int32_t LockD3D9Buffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, void** ppOut);
void UnlockD3D9Buffer(int32_t nHandle);
void UpdateD3D9Buffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, const void* pData);
void UpdateD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData);
void ReadD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight, int32_t nPitch, void* pData);
int32_t LockD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nFlags, int32_t* pPitch, void** ppOut);
void UnlockD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace);
// Ends the handle's open texture locks without writing anything back (the handle is released).
void DropD3D9Locks(int32_t nHandle);
void FillD3D9Texture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA);
void BlitD3D9(int32_t nDest, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH,
              int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW,
              int32_t nSH, int32_t nFilter);
void GetD3D9TextureInfo(int32_t nHandle, TextureInfo* pInfo);
bool IsD3D9FormatSupported(int32_t nFormat, int32_t nUsage);
// The packed colour of four components 0 to 1 (clamped), each times 255 truncated.
uint32_t PackD3D9Color(float fR, float fG, float fB, float fA);

// States (d3d9States.cpp). The render-state cache holds this after a reset: no value equals it.
constexpr int64_t kD3D9UnknownState = -2;
// Sends a render state unless the cache already holds the value.
void SetD3D9RenderState(D3DRENDERSTATETYPE eState, DWORD uValue);
// Sends the cached viewport with the cached depth range (the defaults for kept values).
void ApplyD3D9Viewport();

// Render targets (d3d9Targets.cpp). Makes a target's texture and surface; false (with the
// render-error text) when it cannot.
bool AllocateD3D9Target(D3D9Target& target);

// The Direct3D 9 back end. All of its state lives in g_pD3D9State; the object holds only the base
// and its core. Definitions by topic: d3d9RenderDevice.cpp (lifetime, presentation, reset,
// statistics), d3d9Resources.cpp, d3d9States.cpp (states, samplers, input, drawing) and
// d3d9Targets.cpp (render targets and the copy pass).
class D3D9RenderDevice final : public D3DRenderDevice {
public:
    D3D9RenderDevice() { m_Core.m_bCountsSavedDraws = true; }
    ~D3D9RenderDevice() override;
    int32_t GetDeviceType() override { return kDeviceD3D9; }
    bool Init() override;
    void SetShaderCache(IShaderCache* pCache) override;
    IShaderCache* GetShaderCache() override { return g_pD3D9State ? D9S().m_pShaderCache : nullptr; }
    int32_t HandleDeviceLost() override;
    void EvictManaged() override { D9S().m_pDevice->EvictManagedResources(); }
    void Present() override;
    void SetVSync(bool bOn) override { D9S().m_bVSync = bOn; }
    bool GetVSync() override { return D9S().m_bVSync; }
    bool OnWindowResize() override;
    int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) override;
    int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) override;
    int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                int32_t nFlags) override;
    int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) override
    {
        return CreateD3D9Buffer(kResVertexBuffer, nBytes, nFlags);
    }
    int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) override
    {
        return CreateD3D9Buffer(kResIndexBuffer, nBytes, nFlags);
    }
    int32_t CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements) override;
    void ReleaseResource(int32_t nHandle) override;
    int32_t GetResourceType(int32_t nHandle) override { return D9S().m_Table.GetType(nHandle); }
    int32_t GetBackBuffer() override { return g_pD3D9State ? D9S().m_nBackBuffer : kNoResource; }
    int32_t GetDepthFormat() override { return D9S().m_nDepthFormat; }
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override { return IsD3D9FormatSupported(nFormat, nUsage); }
    void GetTextureInfo(int32_t nHandle, TextureInfo* pInfo) override { GetD3D9TextureInfo(nHandle, pInfo); }
    void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, const void* pData) override;
    int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nFlags, void** ppOut) override;
    void UnlockBuffer(int32_t nHandle) override { UnlockD3D9Buffer(nHandle); }
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData) override;
    void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight, int32_t nPitch, void* pData) override;
    int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nFlags, int32_t* pPitch, void** ppOut) override;
    void UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace) override
    {
        UnlockD3D9Texture(nHandle, nMip, nFace);
    }
    void Blit(int32_t nDest, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH,
              int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW,
              int32_t nSH, int32_t nFilter) override;
    void FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA) override;
    void ClearColor(int32_t, uint32_t uArgb) override;
    void ClearDepthStencil(float fDepth, int32_t nStencil) override;
    void Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex) override;
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override;
    void SetVertexDeclaration(int32_t nHandle) override;
    void SetIndexBuffer(int32_t nHandle, int32_t) override;
    void SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride) override;
    void SetSamplerFilter(int32_t nSampler, int32_t nFilter) override;
    void SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW) override;
    void SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue) override;
    void SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags) override;
    void SetViewport(const TAV::Box* pRect) override;
    void SetDepthRange(float fMinimum, float fMaximum) override;
    void SetScissor(int32_t nEnable, const TAV::Box* pRect) override;
    void SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite) override;
    void SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask,
                         int32_t nWriteMask, int32_t nFail, int32_t nDepthFail, int32_t nPass, int32_t nFaces) override;
    void SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation,
                       int32_t nChannels) override;
    void SetBlendColor(const float* pColor) override;
    void SetBlendFactor(uint32_t uArgb) override { SetD3D9RenderState(D3DRS_BLENDFACTOR, uArgb); }
    void SetColorWriteMask(int32_t nTarget, int32_t nMask) override;
    void SetDepthBias(float fBias, float fSlopeScale) override;
    void SetCullMode(int32_t nMode) override;
    void SetRasterState(int32_t nWhich, int32_t nValue) override;
    void SetClipPlane(int32_t nIndex, const float* pPlane) override;
    void ResetStateCache() override;
    const char* GetAdapterName() override { return g_pD3D9State ? D9S().m_szAdapter : ""; }
    int32_t CreateRenderTarget(const RenderTargetDesc* pDesc) override;
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override;
    // Texture-backed targets draw straight into their texture: resolving only marks them.
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box*) override { m_Core.SetTargetResolved(nTarget, true); }
    void CopyPass(int32_t nTexture) override;
    void* GetNativeDevice() override { return g_pD3D9State ? D9S().m_pDevice : nullptr; }
    int32_t DepthTextureType() override { return 1; }
    bool IsRenderFailed() override { return g_pD3D9State && D9S().m_bRenderFailed; }
    void ClearRenderFailed() override
    {
        if (g_pD3D9State)
            D9S().m_bRenderFailed = false;
    }
    void SetMultisample(bool bOn) override { SetD3D9RenderState(D3DRS_MULTISAMPLEANTIALIAS, bOn ? TRUE : FALSE); }
    bool SupportsDepthBounds() override { return g_pD3D9State && D9S().m_bDepthBounds; }
    void MarkDeviceLost() override;

protected:
    void WriteStatsLines(StatsText& text, float fSeconds) override;
    const RenderTargetDesc* FindTargetDesc(int32_t nTarget) override
    {
        const D3D9Target* pTarget = GetD3D9Target(nTarget);
        return pTarget ? &pTarget->m_Desc : nullptr;
    }

private:
    bool Fail();
};

}  // namespace GX
