// The null render device: draws nothing, keeps its resources in memory behind a real handle table; for headless runs and as the base of test doubles.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxResourceTable.h"

namespace GX {

// Buffers and textures keep their bytes, so what a caller locks, updates or reads round-trips;
// everything else a call sets is kept only where a query answers it (viewport, depth range,
// bound targets, vsync, wireframe). Nothing is drawn; the device core keeps what it keeps for
// every back end (statistics, reset lists, failure flag, target names and marks). Init makes the
// "display" target of the size given at construction; nothing reaches a graphics API.
class NullRenderDevice : public RenderDevice {
public:
    struct Resource {
        int32_t m_nType = 0;
        // Buffers: the size, and the bytes once a caller reaches them (sixty chunks of a buffer
        // list cost nothing until used). Textures and render targets: one byte block per
        // (level, face).
        int32_t m_nSize = 0;
        std::vector<uint8_t> m_Bytes;
        int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 1, m_nMips = 1, m_nFaces = 1;
        int32_t m_nFormat = 0, m_nFlags = 0;
        std::vector<std::vector<uint8_t>> m_Levels;
        RenderTargetDesc m_Desc;
        std::vector<VertexElement> m_Elements;
        int32_t m_nLocks = 0;
    };

    // nType is what GetDeviceType answers (the renderer branches on it).
    explicit NullRenderDevice(int32_t nDisplayWidth = 1024, int32_t nDisplayHeight = 768,
                              int32_t nType = kDeviceOpenGL);
    ~NullRenderDevice() override;

    const ResourceTable& Table() const { return m_Table; }
    Resource* Find(int32_t nHandle) const { return static_cast<Resource*>(m_Table.Get(nHandle)); }
    // Bytes of a buffer (zero until written); null for another handle.
    std::vector<uint8_t>* BufferBytes(int32_t nHandle) const;

    // Failure switches: Init fails, creation answers -1, locks fail.
    bool m_bFailInit = false;
    bool m_bFailCreate = false;
    bool m_bFailLock = false;
    // What IsRenderFailed and SupportsDepthBounds answer; ClearRenderFailed clears the first.
    bool m_bRenderFailed = false;
    bool m_bDepthBounds = false;

    // Lifetime, presentation and statistics. The report is the frame rate and the render-target
    // listing.
    void AccumulateFrameStats() override;
    uint32_t Report(float fSeconds, uint32_t uUnused, int32_t nLevel, char* szBuffer, uint32_t uSize) override;
    int32_t GetDeviceType() override { return m_nType; }
    bool Init() override;
    void SetShaderCache(IShaderCache* pCache) override { m_pShaderCache = pCache; }
    IShaderCache* GetShaderCache() override { return m_pShaderCache; }
    void Present() override { m_Core.EndFrame(); }
    void SetVSync(bool bOn) override { m_bVSync = bOn; }
    bool GetVSync() override { return m_bVSync; }
    bool OnWindowResize() override { return false; }

    // Resources.
    int32_t CreateConstantBuffer(int32_t nBytes, int32_t nCount) override;
    int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) override;
    int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) override;
    int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                int32_t nFlags) override;
    int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) override;
    int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) override;
    int32_t CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements) override;
    void ReleaseResource(int32_t nHandle) override;
    int32_t GetResourceType(int32_t nHandle) override { return m_Table.GetType(nHandle); }
    int32_t GetBackBuffer() override { return m_nBackBuffer; }
    int32_t GetDepthFormat() override;
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override;
    void GetTextureInfo(int32_t nHandle, TextureInfo* pInfo) override;
    void UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData) override;
    void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, const void* pData) override;
    int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut) override;
    void UnlockBuffer(int32_t nHandle) override;
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                       int32_t nHeight, int32_t nPitch, const void* pData) override;
    void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight, int32_t nPitch, void* pData) override;
    int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nLockFlags, int32_t* pPitch, void** ppOut) override;
    void UnlockTexture(int32_t, int32_t, int32_t) override {}
    void Blit(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
              int32_t, int32_t, int32_t, int32_t) override
    {
    }
    void FillTexture(int32_t, int32_t, int32_t, float, float, float, float) override {}

    // Clearing and drawing: indexed draws are counted as a back end counts them.
    void ClearColor(int32_t, uint32_t) override {}
    void ClearDepthStencil(float, int32_t) override {}
    void Draw(int32_t, int32_t, int32_t) override {}
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override;

    void SetVertexDeclaration(int32_t) override {}
    void SetIndexBuffer(int32_t, int32_t) override {}
    void SetVertexBuffer(int32_t, int32_t, int32_t, int32_t) override {}
    void SetSamplerFilter(int32_t, int32_t) override {}
    void SetSamplerAddress(int32_t, int32_t, int32_t, int32_t) override {}
    void SetSamplerParam(int32_t, int32_t, const void*) override {}
    void SetTexture(int32_t, int32_t, int32_t) override {}

    // The viewport (an empty box at first) and the depth range are kept as given; a null box is
    // ignored.
    void SetViewport(const TAV::Box* pRect) override;
    void SetDepthRange(float fMinimum, float fMaximum) override;
    void SetScissor(int32_t, const TAV::Box*) override {}
    void SetDepthState(int32_t, int32_t, int32_t) override {}
    void SetStencilState(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SetBlendState(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SetBlendColor(const float*) override {}
    void SetBlendFactor(uint32_t) override {}
    void SetColorWriteMask(int32_t, int32_t) override {}
    void SetDepthBias(float, float) override {}
    void SetCullMode(int32_t) override {}
    void SetRasterState(int32_t, int32_t) override {}
    void ResetStateCache() override {}
    void SetWireframe(bool bOn) override { m_bWireframe = bOn; }
    bool GetWireframe() override { return m_bWireframe; }

    const char* GetAdapterName() override { return "Null device"; }

    // Render targets. Binding colour target 0 sets the viewport to the whole target.
    int32_t CreateRenderTarget(const RenderTargetDesc* pDesc) override;
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override;
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect) override;

    // Direct3D 9 samples no depth texture; the others sample kind 2.
    int32_t DepthTextureType() override { return m_nType == kDeviceD3D9 ? 0 : 2; }

    bool IsRenderFailed() override { return m_bRenderFailed; }
    void ClearRenderFailed() override { m_bRenderFailed = false; }
    bool SupportsDepthBounds() override { return m_bDepthBounds; }

protected:
    const RenderTargetDesc* FindTargetDesc(int32_t nTarget) override
    {
        const Resource* p = Target(nTarget);
        return p ? &p->m_Desc : nullptr;
    }

    // A format's storage: blocks of m_nWidth x m_nHeight texels taking m_nBytes each.
    struct TexelBlock {
        int32_t m_nWidth, m_nHeight, m_nBytes;
    };
    static TexelBlock Texel(int32_t nFormat);
    static bool IsTexture(const Resource* p);
    static int32_t LevelSide(int32_t n, int32_t nMip);
    static int32_t RowBytes(const Resource* p, int32_t nMip);
    static int32_t Rows(const Resource* p, int32_t nMip);

    int32_t Add(std::unique_ptr<Resource> p);
    int32_t AddBuffer(int32_t nType, int32_t nBytes, int32_t nFlags);
    int32_t AddTexture(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nFaces, int32_t nMips,
                       int32_t nFormat, int32_t nFlags);
    int32_t AddRenderTarget(const RenderTargetDesc& desc);
    Resource* Target(int32_t nHandle) const { return m_Table.Get<Resource>(nHandle, kResRenderTarget); }
    // The bytes of a buffer range (nBytes 0: to the end); null when it is not inside the buffer.
    uint8_t* BufferRange(int32_t nHandle, int32_t nOffset, int32_t nBytes) const;
    std::vector<uint8_t>* Level(int32_t nHandle, int32_t nMip, int32_t nFace) const;
    // Copies a rectangle of a level from (bUpload) or to caller memory whose pixel rows are
    // nPitch bytes apart; block formats move whole block rows (nPitch x block height apart).
    void CopyRect(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                  int32_t nPitch, void* pData, bool bUpload);

    ResourceTable m_Table;
    int32_t m_nDisplayWidth, m_nDisplayHeight, m_nType;
    int32_t m_nBackBuffer = kNoResource;
    IShaderCache* m_pShaderCache = nullptr;
    bool m_bVSync = false, m_bWireframe = false;
    uint32_t m_uFrames = 0;
};

// A null device for "config.GraphicsApi" "null"; null when memory is short.
RenderDevice* CreateNullRenderDevice();

}  // namespace GX
