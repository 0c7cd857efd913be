// What the Direct3D 11 back end's units share: the format table, resource and render-target records, the state blocks and their object caches, and the module state behind every operation.
#pragma once
#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Device/gxD3DRenderDevice.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxResourceTable.h"
#include "Tav/Core/crStrID.h"

namespace GX {

class Shader;
class ShaderProgram;

// One engine pixel format this back end can create.
struct D3D11Format {
    int32_t m_nEngine;
    DXGI_FORMAT m_eView;
    DXGI_FORMAT m_eResource;
    int32_t m_nBits;   // per pixel (block formats too)
    int32_t m_nBlock;  // block side
    bool m_bDepth;
};
// Null for an id outside the table.
const D3D11Format* FindD3D11Format(int32_t nEngine);
// The sRGB twin of a view format; DXGI_FORMAT_UNKNOWN when there is none.
DXGI_FORMAT SRGBTwin(DXGI_FORMAT eFormat);
// Formats of the views of typeless depth formats.
DXGI_FORMAT DepthViewFormat(DXGI_FORMAT eFormat);
DXGI_FORMAT DepthShaderViewFormat(DXGI_FORMAT eFormat);

// One open lock of a texture or render target.
struct D3D11Lock {
    void* m_pMemory = nullptr;  // CPU memory of kind 4
    int32_t m_nX = 0, m_nY = 0, m_nWidth = 0, m_nHeight = 0;
    int32_t m_nPitch = 0;
    int32_t m_nKind = 0;  // 8 read, 1 dynamic map, 4 CPU memory
    UINT m_uSubresource = 0;
};
enum D3D11LockKind : int32_t { kLockKindDynamic = 1, kLockKindMemory = 4, kLockKindRead = 8 };

// Textures (types 1 to 3).
struct D3D11Texture {
    int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 1, m_nMips = 1, m_nFormat = 0;
    D3D11_USAGE m_eUsage = D3D11_USAGE_DEFAULT;
    ID3D11Resource* m_pTexture = nullptr;
    ID3D11Resource* m_pReadCopy = nullptr;
    int32_t m_nReadCopyRefs = 0;
    ID3D11ShaderResourceView* m_pView = nullptr;
    ID3D11ShaderResourceView* m_pSRGBView = nullptr;
    std::vector<D3D11Lock> m_Locks;
};

// Render targets (type 4).
struct D3D11RenderTarget {
    RenderTargetDesc m_Desc;
    ID3D11Texture2D* m_pTexture = nullptr;
    ID3D11Texture2D* m_pCopy = nullptr;
    ID3D11Resource* m_pReadCopy = nullptr;
    int32_t m_nReadCopyRefs = 0;
    ID3D11ShaderResourceView* m_pView = nullptr;
    ID3D11ShaderResourceView* m_pSRGBView = nullptr;
    ID3D11ShaderResourceView* m_pCopyView = nullptr;
    ID3D11ShaderResourceView* m_pCopySRGBView = nullptr;
    ID3D11RenderTargetView* m_pTargetView = nullptr;
    ID3D11RenderTargetView* m_pSRGBTargetView = nullptr;
    ID3D11DepthStencilView* m_pDepthView = nullptr;
    ID3D11DepthStencilView* m_pReadOnlyDepthView = nullptr;
    std::vector<D3D11Lock> m_Locks;
    bool m_bBackBuffer = false;
    int32_t m_nMips = 1;

    bool IsDepth() const { return m_Desc.m_nFlags & kRTDepth; }
    // The colour view to bind: the sRGB one while sRGB writing is on and the target has one.
    ID3D11RenderTargetView* ColorView(bool bSRGBWrite) const
    {
        return bSRGBWrite && m_pSRGBTargetView ? m_pSRGBTargetView : m_pTargetView;
    }
};

// Vertex and index buffers (types 5 and 6).
struct D3D11Buffer {
    int32_t m_nSize = 0;
    D3D11_USAGE m_eUsage = D3D11_USAGE_DEFAULT;
    ID3D11Buffer* m_pBuffer = nullptr;
    ID3D11Buffer* m_pReadCopy = nullptr;
    int32_t m_nReadCopyRefs = 0;
    std::vector<uint8_t> m_Shadow;
    int32_t m_nLockOffset = 0, m_nLockSize = 0;
    int32_t m_nLockKind = 0;
};

// Vertex declarations (type 8).
struct D3D11Declaration {
    ID3D11InputLayout* m_pLayout = nullptr;
    std::vector<D3D11_INPUT_ELEMENT_DESC> m_Elements;
};

// A state block: the description the setters change, the one the current object was made from.
// Dirty bit 2: the description changed; bit 1: apply again (or a value passed beside it changed).
template <class Desc, class Object>
struct D3D11StateBlock {
    uint32_t m_uDirty = 3;
    Desc m_Applied = {};
    Object* m_pObject = nullptr;
    Desc m_Current = {};
};
constexpr uint32_t kDirtyApply = 1;
constexpr uint32_t kDirtyDesc = 2;

// A cache of immutable state objects by the bytes of their description; entries live as long as
// the device.
template <class Object>
struct D3D11StateCache {
    struct Entry {
        Object* m_pObject;
        int32_t m_nUses;
    };
    std::unordered_map<std::string, Entry> m_Entries;
    // Objects created so far (the tests count them).
    int32_t m_nCreated = 0;
};

constexpr int32_t kD3D11Samplers = 16;
struct D3D11Sampler {
    int32_t m_nStageFlags = 0;
    int32_t m_nRequest = 0;  // 1 sRGB view, 2 render targets through their own view
    int32_t m_nTexture = kStateReset;
    uint32_t m_uDirty = 3;
    D3D11_SAMPLER_DESC m_Applied = {};
    ID3D11SamplerState* m_pObject = nullptr;
    D3D11_SAMPLER_DESC m_Current = {};
};

struct D3D11Stream {
    int32_t m_nBuffer = kStateReset;
    int32_t m_nOffset = -1;
    int32_t m_nStride = -1;
};

// Counters of uploads (the device core counts the draws).
struct D3D11Counters {
    int64_t m_nBufferDefault = 0, m_nBufferDynamic = 0, m_nTextureDefault = 0, m_nTextureDynamic = 0;
    int64_t m_nUniformBytes = 0, m_nConstantUploads = 0, m_nConstantBytes = 0;
};

constexpr int32_t kDeviceConstantBytes = 48;
constexpr int32_t kConstantShadowBytes = 4096;
constexpr int32_t kConstantRing = 5;

// Everything the back end knows, created by Init and gone with the device. Render thread only.
struct D3D11DeviceState {
    ID3D11Device* m_pDevice = nullptr;
    ID3D11DeviceContext* m_pContext = nullptr;
    IDXGISwapChain* m_pSwapChain = nullptr;
    D3D_FEATURE_LEVEL m_eFeatureLevel = D3D_FEATURE_LEVEL_11_0;
    char m_szAdapter[1024] = {};
    int32_t m_nBackBufferWidth = 0, m_nBackBufferHeight = 0;
    int32_t m_nBackBuffer = kNoResource;
    bool m_bVSync = false;
    IShaderCache* m_pShaderCache = nullptr;
    // The clear, blit and depth-resolve passes' effect instances, asked of the shader cache on
    // first use (the cache owns them).
    Shader* m_pClearColorPass = nullptr;
    Shader* m_pClearDepthPass = nullptr;
    Shader* m_pBlitPass = nullptr;
    Shader* m_pResolvePass = nullptr;
    ResourceTable m_Table;
    // The viewport, depth range and bound targets: the device core's.
    OutputState* m_pOutput = nullptr;

    // Upload statistics: this frame and accumulated since the last report; presented frames.
    D3D11Counters m_Frame, m_Total;
    uint64_t m_uFrameCounter = 0;

    // State blocks, samplers and their caches.
    D3D11StateBlock<D3D11_DEPTH_STENCIL_DESC, ID3D11DepthStencilState> m_Depth;
    D3D11StateBlock<D3D11_RASTERIZER_DESC, ID3D11RasterizerState> m_Raster;
    D3D11StateBlock<D3D11_BLEND_DESC, ID3D11BlendState> m_Blend;
    int32_t m_nStencilRef = 0;
    float m_afBlendFactor[4] = {};
    D3D11Sampler m_Samplers[kD3D11Samplers];
    D3D11StateCache<ID3D11DepthStencilState> m_DepthCache;
    D3D11StateCache<ID3D11RasterizerState> m_RasterCache;
    D3D11StateCache<ID3D11BlendState> m_BlendCache;
    D3D11StateCache<ID3D11SamplerState> m_SamplerCache;
    uint16_t m_uDepthSamplers = 0, m_uColorSamplers = 0;

    // Input assembly.
    int32_t m_nDeclaration = kStateReset;
    int32_t m_nIndexBuffer = kStateReset;
    D3D11Stream m_Streams[2];
    int32_t m_anStreamOut[4] = {-1, -1, -1, -1};
    int32_t m_anStreamOutOffset[4] = {};
    int32_t m_nStreamOutCount = 0;
    bool m_bStreamOutChanged = true;

    // Output merger and viewport.
    ID3D11RenderTargetView* m_apColorViews[2] = {};
    ID3D11DepthStencilView* m_pDepthView = nullptr;
    bool m_bSRGBWrite = false;
    float m_fDepthBias = 0.0f, m_fSlopeBias = 0.0f;
    float m_fPointSize = 1.0f;

    // Constants: the device constants, the program constants' shadow and ring.
    ID3D11Buffer* m_pDeviceConstants = nullptr;
    uint8_t m_aDeviceConstants[kDeviceConstantBytes] = {};
    uint8_t m_aShadow[kConstantShadowBytes] = {};
    ID3D11Buffer* m_apRing[kConstantRing] = {};
    int32_t m_nRingBound = -1;
    uint32_t m_uConstantsDirty = 0;  // 1 device constants, 2 program constants
    ShaderProgram* m_pBoundProgram = nullptr;
    void* m_apStageShaders[6] = {};
};

}  // namespace GX

// A GPU timer: the times of its last resolved measurement and the queries of the one in flight.
struct GX::GpuTimer {
    uint64_t m_uStart = 0;  // microseconds, once resolved
    uint64_t m_uEnd = 0;
    uint64_t m_uPendingFrame = 0;  // the frame it was begun in (counted from 1); 0 none pending
    ID3D11Query* m_pDisjoint = nullptr;
    ID3D11Query* m_pBegin = nullptr;
    ID3D11Query* m_pEnd = nullptr;
};

namespace GX {

// The state of the live device; null without one.
extern D3D11DeviceState* g_pD3D11State;
inline D3D11DeviceState& D3S() { return *g_pD3D11State; }

template <class T>
void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Resources (d3d11Resources.cpp).
D3D11Texture* GetD3D11Texture(int32_t nHandle);
D3D11RenderTarget* GetD3D11RenderTarget(int32_t nHandle);
void ReleaseD3D11RenderTarget(D3D11RenderTarget* pTarget);
// Makes the target's texture and views; false (with the render-error text) when they cannot be.
bool AllocateD3D11RenderTarget(D3D11RenderTarget& target);
// The "ISGN" container CreateInputLayout needs for the elements' semantics.
std::vector<uint8_t> BuildInputSignature(const std::vector<D3D11_INPUT_ELEMENT_DESC>& elements);
// The four checksum words of a shader container (the bytes from offset 20 on).
void ContainerChecksum(const uint8_t* pData, uint32_t uSize, uint32_t aOut[4]);

// States (d3d11States.cpp).
void ResetD3D11Defaults();
// Applies every changed state block, sampler, constant and view before a draw.
void FlushD3D11State();
void ApplyD3D11Targets();
void ReleaseD3D11StateCaches();

// Passes (d3d11Passes.cpp).
// Draws the source depth target's depth into the destination's texture through "Resolve.fx";
// the destination is cached as the depth target meanwhile.
void ResolveD3D11Depth(int32_t nDestination, D3D11RenderTarget& destination, D3D11RenderTarget& source);
// Forgets the passes' effect instances (a new shader cache, the device's end).
void ForgetD3D11Passes();

// Constants and programs (d3d11ShaderProgram.cpp).
bool CreateD3D11ConstantState();
void ReleaseD3D11ConstantState();
void UploadD3D11Constants();
void SetD3D11PixelSize(int32_t nWidth, int32_t nHeight);
// Binds a sampler's texture again with its request flags (sRGB view, a target's own view).
void RebindD3D11Sampler(int32_t nSampler);

// The Direct3D 11 back end. All of its state lives in g_pD3D11State; the object holds only the base
// and its core.
class D3D11RenderDevice final : public D3DRenderDevice {
public:
    D3D11RenderDevice() = default;
    ~D3D11RenderDevice() override;

    void AccumulateFrameStats() override;

    int32_t GetDeviceType() override { return kDeviceD3D11; }
    bool Init() override;
    void SetShaderCache(IShaderCache* pCache) override;
    IShaderCache* GetShaderCache() override;
    void Present() override;
    void SetVSync(bool bOn) override;
    bool GetVSync() override;
    bool OnWindowResize() override;
    void ResolveTargetInto(int32_t nDestination, int32_t nSource) override;

    int32_t CreateConstantBuffer(int32_t nBytes, int32_t nCount) override;
    int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) override;
    int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) override;
    int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                int32_t nFlags) override;
    int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) override;
    int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) override;
    int32_t CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements) override;
    void ReleaseGpuTimer(GpuTimer* pTimer) override;
    void ReleaseResource(int32_t nHandle) override;
    int32_t GetResourceType(int32_t nHandle) override;
    int32_t GetBackBuffer() override;
    int32_t GetDepthFormat() override { return 26; }
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override;
    void GetTextureInfo(int32_t nHandle, TextureInfo* pInfo) override;
    void UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData) override;
    void GenerateMips(int32_t nHandle) override;
    void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, const void* pData) override;
    int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut) override;
    void UnlockBuffer(int32_t nHandle) override;
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData) override;
    void UpdateVolumeTexture(int32_t nHandle, int32_t nMip, int32_t nX, int32_t nY, int32_t nZ, int32_t nWidth,
                             int32_t nHeight, int32_t nDepth, int32_t nRowPitch, int32_t nSlicePitch,
                             const void* pData) override;
    void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight, int32_t nPitch, void* pData) override;
    int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nLockFlags, int32_t* pPitch, void** ppOut) override;
    void UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace) override;
    void Blit(int32_t nDestination, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW,
              int32_t nDH, int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY,
              int32_t nSW, int32_t nSH, int32_t nFilter) override;
    void FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA) override;

    void ClearColor(int32_t nTarget, uint32_t uArgb) override;
    void ClearDepthStencil(float fDepth, int32_t nStencil) override;
    void Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex) override;
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override;
    void Dispatch(int32_t nX, int32_t nY, int32_t nZ) override;

    void SetConstantBuffers(int32_t nSlot, int32_t nHandle, int32_t nStageMask) override;
    void SetVertexDeclaration(int32_t nHandle) override;
    void SetIndexBuffer(int32_t nHandle, int32_t nIndexSize) override;
    void SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride) override;
    void SetSamplerFilter(int32_t nSampler, int32_t nFilter) override;
    void SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW) override;
    void SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue) override;
    void SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags) override;

    void SetViewport(const TAV::Box* pRect) override;
    void SetDepthRange(float fMinimum, float fMaximum) override;
    void SetScissor(int32_t nEnable, const TAV::Box* pRect) override;
    void SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite) override;
    void SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask, int32_t nWriteMask,
                         int32_t nFail, int32_t nDepthFail, int32_t nPass, int32_t nFaces) override;
    void SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation,
                       int32_t nChannels) override;
    void SetBlendColor(const float* pColor) override;
    void SetBlendFactor(uint32_t uArgb) override;
    void SetAlphaToCoverage(bool bOn) override;
    void SetColorWriteMask(int32_t nTarget, int32_t nMask) override;
    void SetDepthBias(float fBias, float fSlopeScale) override;
    void SetCullMode(int32_t nMode) override;
    void SetRasterState(int32_t nWhich, int32_t nValue) override;
    void SetClipPlane(int32_t nIndex, const float* pPlane) override;
    void ResetStateCache() override;

    const char* GetAdapterName() override;

    int32_t CreateRenderTarget(const RenderTargetDesc* pDesc) override;
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override;
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect) override;
    void SetStreamOutTarget(int32_t nIndex, int32_t nHandle, int32_t nOffset) override;
    int32_t GetStreamOutTarget(int32_t nIndex) override;

    void CopyPass(int32_t nTexture) override;
    void* GetNativeDevice() override;
    int32_t DepthTextureType() override { return 2; }

    GpuTimer* CreateGpuTimer() override;
    void BeginGpuTimer(GpuTimer* pTimer) override;
    void EndGpuTimer(GpuTimer* pTimer) override;
    bool ResolveGpuTimer(GpuTimer* pTimer) override;

protected:
    void WriteStatsLines(StatsText& text, float fSeconds) override;
    const RenderTargetDesc* FindTargetDesc(int32_t nTarget) override
    {
        const D3D11RenderTarget* pTarget = GetD3D11RenderTarget(nTarget);
        return pTarget ? &pTarget->m_Desc : nullptr;
    }

private:
    int32_t CreateTextureRecord(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                                int32_t nFormat, int32_t nFlags);
};

}  // namespace GX
