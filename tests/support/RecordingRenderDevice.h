// A render device for tests: keeps resources in memory behind a real handle table and records every call with its arguments, in order.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Device/gxDeviceStats.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxResourceTable.h"
#include "Tav/Core/crGeomTypes.h"

namespace TEST {

// Calls read as "SetDepthState(-1, -1, 0)": integers in decimal, colours as 0xAARRGGBB, floats
// with %g, texts quoted, data pointers as "data" or "null", boxes as {x0, y0, x1, y1}; output
// arguments are left out. Buffers and textures keep their bytes, so what a caller locks,
// updates or reads round-trips. Creation and locks fail on request. Nothing is drawn. What the
// device core keeps (reset lists, failure flag, target names and marks, statistics) is recorded
// and left to the core.
class RecordingRenderDevice : public GX::RenderDevice {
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
        GX::RenderTargetDesc m_Desc;
        std::vector<GX::VertexElement> m_Elements;
        int32_t m_nLocks = 0;
    };

    explicit RecordingRenderDevice(int32_t nDisplayWidth = 1024, int32_t nDisplayHeight = 768, int32_t nType = GX::kDeviceOpenGL)
        : m_nDisplayWidth(nDisplayWidth), m_nDisplayHeight(nDisplayHeight), m_nType(nType)
    {
    }
    ~RecordingRenderDevice() override
    {
        for (int32_t i = 0; i < m_Table.Size(); ++i)
            delete static_cast<Resource*>(m_Table.Get(i));
    }

    // What the test reads.
    const std::vector<std::string>& Calls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // The calls to one operation, in order.
    std::vector<std::string> CallsTo(const char* szOp) const
    {
        std::vector<std::string> out;
        const size_t uLen = strlen(szOp);
        for (const std::string& s : m_Calls)
            if (s.compare(0, uLen, szOp) == 0 && s.size() > uLen && s[uLen] == '(')
                out.push_back(s);
        return out;
    }
    const GX::ResourceTable& Table() const { return m_Table; }
    Resource* Find(int32_t nHandle) const { return static_cast<Resource*>(m_Table.Get(nHandle)); }
    // Bytes of a buffer (zero until written); null for another handle.
    std::vector<uint8_t>* BufferBytes(int32_t nHandle) const
    {
        Resource* p = Find(nHandle);
        if (!p || (p->m_nType != GX::kResVertexBuffer && p->m_nType != GX::kResIndexBuffer))
            return nullptr;
        p->m_Bytes.resize(size_t(p->m_nSize));
        return &p->m_Bytes;
    }
    const GX::DeviceResetLists& ResetLists() const { return m_Core.ResetLists(); }
    // A device reset as a back end that loses its device performs it: the state cache, then the
    // reset lists.
    void SimulateReset()
    {
        m_Calls.push_back("<reset>");
        ResetStateCache();
        m_Core.NotifyReset();
    }

    // Off: calls are not formatted or kept (a benchmark's device that only draws).
    bool m_bRecordCalls = true;

    // Failure switches.
    bool m_bFailInit = false;
    bool m_bFailCreate = false;
    bool m_bFailLock = false;

    // Lifetime, presentation and statistics.
    void AccumulateFrameStats() override
    {
        Record("AccumulateFrameStats");
        RenderDevice::AccumulateFrameStats();
        ++m_uFrames;
    }
    uint32_t Report(float fSeconds, uint32_t uUnused, int32_t nPerSecond, char* szBuffer, uint32_t uCapacity) override
    {
        Record("Report", fSeconds, int32_t(uUnused), nPerSecond, int32_t(uCapacity));
        GX::StatsText text(szBuffer, uCapacity);
        text.Printf("%0.2f fps %0.2f ms\n", GX::FramesPerSecond(m_uFrames, fSeconds), GX::MsPerFrame(fSeconds, m_uFrames));
        GX::WriteRenderTargetList(text, m_Table, *this);
        m_uFrames = 0;
        m_Core.ClearTotals();
        return text.Length();
    }
    int32_t GetDeviceType() override { return m_nType; }
    bool Init() override
    {
        Record("Init");
        GX::RecordRenderThread();
        if (m_bFailInit)
            return false;
        GX::RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("display");
        desc.m_nWidth = m_nDisplayWidth;
        desc.m_nHeight = m_nDisplayHeight;
        desc.m_nFormat = GX::kFormatBGRA8;
        m_nBackBuffer = AddRenderTarget(desc);
        m_nColor[0] = m_nBackBuffer;
        return m_nBackBuffer != -1;
    }
    void SetShaderCache(GX::IShaderCache* pCache) override
    {
        Record("SetShaderCache", static_cast<const void*>(pCache));
        m_pShaderCache = pCache;
    }
    GX::IShaderCache* GetShaderCache() override { return m_pShaderCache; }
    int32_t HandleDeviceLost() override
    {
        Record("HandleDeviceLost");
        return 0;
    }
    void EvictManaged() override { Record("EvictManaged"); }
    void Present() override
    {
        Record("Present");
        m_Core.EndFrame();
    }
    void SetVSync(bool bOn) override
    {
        Record("SetVSync", bOn);
        m_bVSync = bOn;
    }
    bool GetVSync() override { return m_bVSync; }
    bool OnWindowResize() override
    {
        Record("OnWindowResize");
        return false;
    }
    void ResolveTargetInto(int32_t nDestination, int32_t nSource) override { Record("ResolveTargetInto", nDestination, nSource); }

    // Resources.
    int32_t CreateConstantBuffer(int32_t nBytes, int32_t nCount) override
    {
        Record("CreateConstantBuffer", nBytes, nCount);
        auto p = std::make_unique<Resource>();
        p->m_nType = GX::kResConstantBuffer;
        p->m_Bytes.resize(size_t(std::max(nBytes, 0)));
        return Add(std::move(p));
    }
    int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) override
    {
        Record("CreateTexture", nWidth, nHeight, nMips, nFormat, nFlags);
        return AddTexture(GX::kResTexture, nWidth, nHeight, 1, 1, nMips, nFormat, nFlags);
    }
    int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) override
    {
        Record("CreateCubeTexture", nSize, nMips, nFormat, nFlags);
        return AddTexture(GX::kResCubeTexture, nSize, nSize, 1, 6, nMips, nFormat, nFlags);
    }
    int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                int32_t nFlags) override
    {
        Record("CreateVolumeTexture", nWidth, nHeight, nDepth, nMips, nFormat, nFlags);
        return AddTexture(GX::kResVolumeTexture, nWidth, nHeight, nDepth, 1, nMips, nFormat, nFlags);
    }
    int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) override
    {
        Record("CreateVertexBuffer", nBytes, nFlags);
        return AddBuffer(GX::kResVertexBuffer, nBytes, nFlags);
    }
    int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) override
    {
        Record("CreateIndexBuffer", nBytes, nFlags);
        return AddBuffer(GX::kResIndexBuffer, nBytes, nFlags);
    }
    int32_t CreateVertexDeclaration(int32_t nCount, const GX::VertexElement* pElements) override
    {
        Record("CreateVertexDeclaration", nCount);
        for (int32_t i = 0; i < nCount; ++i)
            if (pElements[i].m_nType < GX::kElemFloat1 || pElements[i].m_nType > GX::kElemUShort4N)
                return -1;
        auto p = std::make_unique<Resource>();
        p->m_nType = GX::kResVertexDeclaration;
        p->m_Elements.assign(pElements, pElements + nCount);
        return Add(std::move(p));
    }
    void ReleaseGpuTimer(GX::GpuTimer*) override { Record("ReleaseGpuTimer"); }
    void ReleaseResource(int32_t nHandle) override
    {
        Record("ReleaseResource", nHandle);
        Resource* p = Find(nHandle);
        if (!p)
            return;
        if (p->m_nType == GX::kResRenderTarget) {
            for (int32_t* pBound : {&m_nColor[0], &m_nColor[1], &m_nDepth})
                if (*pBound == nHandle)
                    *pBound = -1;
            ForgetRenderTarget(nHandle);
        }
        m_Table.Remove(nHandle);
        delete p;
    }
    int32_t GetResourceType(int32_t nHandle) override { return m_Table.GetType(nHandle); }
    int32_t GetBackBuffer() override { return m_nBackBuffer; }
    int32_t GetDepthFormat() override { return GX::kFormatD24S8; }
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override
    {
        Record("IsFormatSupported", nFormat, nUsage);
        return Texel(nFormat).m_nBytes > 0;
    }
    void GetTextureInfo(int32_t nHandle, GX::TextureInfo* pInfo) override
    {
        Record("GetTextureInfo", nHandle);
        *pInfo = GX::TextureInfo();
        Resource* p = Find(nHandle);
        if (!p)
            return;
        pInfo->m_nType = p->m_nType;
        if (!IsTexture(p))
            return;
        pInfo->m_nWidth = p->m_nWidth;
        pInfo->m_nHeight = p->m_nHeight;
        pInfo->m_nDepth = p->m_nDepth;
        pInfo->m_nMips = p->m_nMips;
        pInfo->m_nFormat = p->m_nFormat;
    }
    void UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData) override
    {
        Record("UpdateConstantBuffer", nHandle, nBytes, pData);
        Resource* p = Find(nHandle);
        if (p && p->m_nType == GX::kResConstantBuffer && nBytes >= 0)
            memcpy(p->m_Bytes.data(), pData, std::min(size_t(nBytes), p->m_Bytes.size()));
    }
    void GenerateMips(int32_t nHandle) override { Record("GenerateMips", nHandle); }
    void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, const void* pData) override
    {
        Record("UpdateBuffer", nHandle, nOffset, nBytes, nLockFlags, pData);
        if (uint8_t* pRange = BufferRange(nHandle, nOffset, nBytes))
            memcpy(pRange, pData, size_t(nBytes ? nBytes : int32_t(BufferBytes(nHandle)->size()) - nOffset));
    }
    int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut) override
    {
        Record("LockBuffer", nHandle, nOffset, nBytes, nLockFlags);
        uint8_t* pRange = m_bFailLock ? nullptr : BufferRange(nHandle, nOffset, nBytes);
        *ppOut = pRange;
        if (!pRange)
            return 1;
        ++Find(nHandle)->m_nLocks;
        return 0;
    }
    void UnlockBuffer(int32_t nHandle) override
    {
        Record("UnlockBuffer", nHandle);
        if (Resource* p = Find(nHandle); p && p->m_nLocks > 0)
            --p->m_nLocks;
    }
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                       int32_t nPitch, const void* pData) override
    {
        Record("UpdateTexture", nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
        CopyRect(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, const_cast<void*>(pData), true);
    }
    void UpdateVolumeTexture(int32_t nHandle, int32_t nMip, int32_t nX, int32_t nY, int32_t nZ, int32_t nWidth,
                             int32_t nHeight, int32_t nDepth, int32_t nRowPitch, int32_t nSlicePitch,
                             const void* pData) override
    {
        Record("UpdateVolumeTexture", nHandle, nMip, nX, nY, nZ, nWidth, nHeight, nDepth, nRowPitch, nSlicePitch, pData);
    }
    void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                     int32_t nPitch, void* pData) override
    {
        Record("ReadTexture", nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, static_cast<const void*>(pData));
        CopyRect(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData, false);
    }
    int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nLockFlags, int32_t* pPitch, void** ppOut) override
    {
        Record("LockTexture", nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nLockFlags);
        *ppOut = nullptr;
        std::vector<uint8_t>* pLevel = m_bFailLock ? nullptr : Level(nHandle, nMip, nFace);
        if (!pLevel)
            return 1;
        const Resource* p = Find(nHandle);
        const TexelBlock block = Texel(p->m_nFormat);
        const int32_t nRowBytes = RowBytes(p, nMip);
        *pPitch = nRowBytes / block.m_nHeight;
        *ppOut = pLevel->data() + size_t(nY / block.m_nHeight) * size_t(nRowBytes) +
                 size_t(nX / block.m_nWidth) * size_t(block.m_nBytes);
        return 0;
    }
    void UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace) override { Record("UnlockTexture", nHandle, nMip, nFace); }
    void Blit(int32_t nDestination, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH,
              int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW, int32_t nSH,
              int32_t nFilter) override
    {
        Record("Blit", nDestination, nDestMip, nDestFace, nDX, nDY, nDW, nDH, nSource, nSourceMip, nSourceFace, nSX, nSY,
               nSW, nSH, nFilter);
    }
    void FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA) override
    {
        Record("FillTexture", nHandle, nMip, nFace, fR, fG, fB, fA);
    }

    // Clearing and drawing.
    void ClearColor(int32_t nTarget, uint32_t uArgb) override { Record("ClearColor", nTarget, Argb{uArgb}); }
    void ClearDepthStencil(float fDepth, int32_t nStencil) override { Record("ClearDepthStencil", fDepth, nStencil); }
    void Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex) override
    {
        Record("Draw", nPrimitive, nVertexCount, nFirstVertex);
    }
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override
    {
        Record("DrawIndexed", nPrimitive, nIndexCount, nFirstIndex, nBaseVertex, nInstanceCount);
        m_Core.CountIndexedDraw(nPrimitive, nIndexCount, nInstanceCount);
    }
    void Dispatch(int32_t nX, int32_t nY, int32_t nZ) override { Record("Dispatch", nX, nY, nZ); }

    // Input assembly, samplers and textures.
    void SetConstantBuffers(int32_t nSlot, int32_t nHandle, int32_t nStageMask) override
    {
        Record("SetConstantBuffers", nSlot, nHandle, nStageMask);
    }
    void SetVertexDeclaration(int32_t nHandle) override { Record("SetVertexDeclaration", nHandle); }
    void SetIndexBuffer(int32_t nHandle, int32_t nIndexSize) override { Record("SetIndexBuffer", nHandle, nIndexSize); }
    void SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride) override
    {
        Record("SetVertexBuffer", nStream, nHandle, nOffset, nStride);
    }
    void SetSamplerFilter(int32_t nSampler, int32_t nFilter) override { Record("SetSamplerFilter", nSampler, nFilter); }
    void SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW) override
    {
        Record("SetSamplerAddress", nSampler, nU, nV, nW);
    }
    void SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue) override
    {
        Record("SetSamplerParam", nSampler, nWhich, pValue);
    }
    void SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags) override
    {
        Record("SetTexture", nSampler, nHandle, nStageFlags);
    }

    // Viewport, depth and raster state.
    void SetViewport(const TAV::Box* pRect) override
    {
        Record("SetViewport", pRect);
        if (pRect)
            m_Viewport = *pRect;
    }
    void SetDepthRange(float fMinimum, float fMaximum) override
    {
        Record("SetDepthRange", fMinimum, fMaximum);
        m_fDepthMin = fMinimum;
        m_fDepthMax = fMaximum;
    }
    void SetScissor(int32_t nEnable, const TAV::Box* pRect) override { Record("SetScissor", nEnable, pRect); }
    void SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite) override
    {
        Record("SetDepthState", nEnable, nCompare, nWrite);
    }
    void SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask, int32_t nWriteMask,
                         int32_t nFail, int32_t nDepthFail, int32_t nPass, int32_t nFaces) override
    {
        Record("SetStencilState", nEnable, nCompare, nReference, nReadMask, nWriteMask, nFail, nDepthFail, nPass, nFaces);
    }
    void SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation, int32_t nChannels) override
    {
        Record("SetBlendState", nEnable, nSource, nDestination, nOperation, nChannels);
    }
    void SetBlendColor(const float* pColor) override { Record("SetBlendColor", Float4{pColor}); }
    void SetBlendFactor(uint32_t uArgb) override { Record("SetBlendFactor", Argb{uArgb}); }
    void SetAlphaToCoverage(bool bOn) override { Record("SetAlphaToCoverage", bOn); }
    void SetColorWriteMask(int32_t nTarget, int32_t nMask) override { Record("SetColorWriteMask", nTarget, nMask); }
    void SetDepthBias(float fBias, float fSlopeScale) override { Record("SetDepthBias", fBias, fSlopeScale); }
    void SetCullMode(int32_t nMode) override { Record("SetCullMode", nMode); }
    void SetRasterState(int32_t nWhich, int32_t nValue) override { Record("SetRasterState", nWhich, nValue); }
    void SetClipPlane(int32_t nIndex, const float* pPlane) override { Record("SetClipPlane", nIndex, Float4{pPlane}); }
    void ResetStateCache() override { Record("ResetStateCache"); }
    int32_t GetRenderTarget(int32_t nIndex) override
    {
        if (nIndex < 0)
            return m_nDepth;
        return nIndex < 2 ? m_nColor[nIndex] : -1;
    }
    void GetViewport(TAV::Box* pOut) override
    {
        pOut->min.x = m_Viewport.min.x;
        pOut->min.y = m_Viewport.min.y;
        pOut->max.x = m_Viewport.max.x;
        pOut->max.y = m_Viewport.max.y;
    }
    void GetDepthRange(float* pMinimum, float* pMaximum) override
    {
        *pMinimum = m_fDepthMin;
        *pMaximum = m_fDepthMax;
    }
    void SetWireframe(bool bOn) override
    {
        Record("SetWireframe", bOn);
        m_bWireframe = bOn;
    }
    bool GetWireframe() override { return m_bWireframe; }
    void ApplyWireframe(bool bOn) override { Record("ApplyWireframe", bOn); }
    void SetDefaultAnisotropy(int32_t nLevel) override { Record("SetDefaultAnisotropy", nLevel); }
    void SetDefaultLodBias(float fBias) override { Record("SetDefaultLodBias", fBias); }
    void SetSRGBWrite(bool bOn) override { Record("SetSRGBWrite", bOn); }

    // Statistics: indexed draws are counted as a back end counts them.
    void MarkStats() override
    {
        Record("MarkStats");
        RenderDevice::MarkStats();
    }
    const char* GetAdapterName() override { return "Recording device"; }

    // Render targets.
    int32_t CreateRenderTarget(const GX::RenderTargetDesc* pDesc) override
    {
        Record("CreateRenderTarget", pDesc->m_Name.c_str(), pDesc->m_nWidth, pDesc->m_nHeight, pDesc->m_nFlags,
               pDesc->m_nMultisample, pDesc->m_nFormat, pDesc->m_nLink, pDesc->m_nUser);
        return AddRenderTarget(*pDesc);
    }
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override
    {
        Record("SetRenderTarget", nIndex, nTarget);
        if (nIndex > 1)
            return;
        (nIndex < 0 ? m_nDepth : m_nColor[nIndex]) = nTarget;
        m_Core.SetTargetResolved(nTarget, false);
        if (Resource* p = Target(nTarget)) {
            if (nIndex == 0)
                m_Viewport = TAV::Box({0, 0, 0}, {p->m_Desc.m_nWidth, p->m_Desc.m_nHeight, 0});
        }
    }
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect) override
    {
        Record("ResolveRenderTarget", nTarget, pRect);
        m_Core.SetTargetResolved(nTarget, true);
    }
    void GetRenderTargetSize(int32_t nTarget, int32_t* pWidth, int32_t* pHeight) override
    {
        if (Resource* p = Target(nTarget)) {
            *pWidth = p->m_Desc.m_nWidth;
            *pHeight = p->m_Desc.m_nHeight;
        }
    }
    int32_t GetRenderTargetFormat(int32_t nTarget) override
    {
        Resource* p = Target(nTarget);
        return p ? p->m_Desc.m_nFormat : -1;
    }
    void MarkRenderTargetFilled(int32_t nTarget) override
    {
        Record("MarkRenderTargetFilled", nTarget);
        RenderDevice::MarkRenderTargetFilled(nTarget);
    }
    void MarkRenderTargetUnresolved(int32_t nTarget) override
    {
        Record("MarkRenderTargetUnresolved", nTarget);
        RenderDevice::MarkRenderTargetUnresolved(nTarget);
    }
    void GetRenderTargetDesc(int32_t nTarget, GX::RenderTargetDesc* pOut) override
    {
        if (Resource* p = Target(nTarget)) {
            *pOut = p->m_Desc;
            pOut->m_Name = m_Core.TargetName(nTarget);
        }
    }
    void SetRenderTargetName(int32_t nTarget, const char* szName) override
    {
        Record("SetRenderTargetName", nTarget, szName);
        RenderDevice::SetRenderTargetName(nTarget, szName);
    }
    void SetStreamOutTarget(int32_t nIndex, int32_t nHandle, int32_t nOffset) override
    {
        Record("SetStreamOutTarget", nIndex, nHandle, nOffset);
    }
    int32_t GetStreamOutTarget(int32_t) override { return -1; }

    // Reset notification and the failure flag.
    void AddResetCallback(void (*pfnCallback)()) override
    {
        Record("AddResetCallback");
        RenderDevice::AddResetCallback(pfnCallback);
    }
    void RemoveResetCallback(void (*pfnCallback)()) override
    {
        Record("RemoveResetCallback");
        RenderDevice::RemoveResetCallback(pfnCallback);
    }
    void AddResetListener(GX::DeviceResetAware* pListener) override
    {
        Record("AddResetListener");
        RenderDevice::AddResetListener(pListener);
    }
    void RemoveResetListener(GX::DeviceResetAware* pListener) override
    {
        Record("RemoveResetListener");
        RenderDevice::RemoveResetListener(pListener);
    }
    void ClearResourceFailureStatus() override
    {
        Record("ClearResourceFailureStatus");
        RenderDevice::ClearResourceFailureStatus();
    }
    void SetResourceFailed() override
    {
        Record("SetResourceFailed");
        RenderDevice::SetResourceFailed();
    }
    void SetAnisotropyPreset(int32_t nSampler, int32_t nLevel) override { Record("SetAnisotropyPreset", nSampler, nLevel); }
    void CopyPass(int32_t nTexture) override { Record("CopyPass", nTexture); }
    void* GetNativeDevice() override { return nullptr; }

    int32_t DepthTextureType() override { return m_nType == GX::kDeviceD3D9 ? 0 : 2; }

    GX::GpuTimer* CreateGpuTimer() override
    {
        Record("CreateGpuTimer");
        return nullptr;
    }
    void BeginGpuTimer(GX::GpuTimer*) override { Record("BeginGpuTimer"); }
    void EndGpuTimer(GX::GpuTimer*) override { Record("EndGpuTimer"); }
    bool ResolveGpuTimer(GX::GpuTimer*) override
    {
        Record("ResolveGpuTimer");
        return false;
    }

    // The failed-render state and depth bounds answer what the test sets; the queries are not
    // recorded (a frame asks every time), the other three operations are.
    bool m_bRenderFailed = false;
    bool m_bDepthBounds = false;
    bool IsRenderFailed() override { return m_bRenderFailed; }
    void ClearRenderFailed() override
    {
        Record("ClearRenderFailed");
        m_bRenderFailed = false;
    }
    void SetMultisample(bool bOn) override { Record("SetMultisample", bOn); }
    bool SupportsDepthBounds() override { return m_bDepthBounds; }
    void MarkDeviceLost() override { Record("MarkDeviceLost"); }

private:
    struct Argb {
        uint32_t m_uValue;
    };
    struct Float4 {
        const float* m_p;
    };
    // A format's storage: blocks of m_nWidth x m_nHeight texels taking m_nBytes each.
    struct TexelBlock {
        int32_t m_nWidth, m_nHeight, m_nBytes;
    };
    static TexelBlock Texel(int32_t nFormat)
    {
        switch (nFormat) {
        case GX::kFormatDXT1: case GX::kFormatPVRTC4RGB: case GX::kFormatPVRTC4RGBA: return {4, 4, 8};
        case GX::kFormatDXT3: case GX::kFormatDXT5: return {4, 4, 16};
        case GX::kFormatPVRTC2RGB: case GX::kFormatPVRTC2RGBA: return {8, 4, 8};
        case GX::kFormatR8: return {1, 1, 1};
        case GX::kFormatB5G6R5: case GX::kFormatA1R5G5B5: case GX::kFormatX1R5G5B5: case GX::kFormatA4R4G4B4:
        case GX::kFormatR16F: case GX::kFormatD16: case GX::kFormatC16: return {1, 1, 2};
        case GX::kFormatBGR24: return {1, 1, 3};
        case GX::kFormatRGBA16: case GX::kFormatRGBA16F: case GX::kFormatRG32F: case GX::kFormatD24FS8: return {1, 1, 8};
        case GX::kFormatRGBA32F: return {1, 1, 16};
        case GX::kFormatNULL: return {1, 1, 0};
        default: return {1, 1, nFormat >= 0 && nFormat <= 39 ? 4 : 0};
        }
    }
    static bool IsTexture(const Resource* p)
    {
        return p->m_nType >= GX::kResTexture && p->m_nType <= GX::kResRenderTarget;
    }
    static int32_t LevelSide(int32_t n, int32_t nMip) { return std::max(n >> nMip, 1); }
    static int32_t RowBytes(const Resource* p, int32_t nMip)
    {
        const TexelBlock b = Texel(p->m_nFormat);
        return (LevelSide(p->m_nWidth, nMip) + b.m_nWidth - 1) / b.m_nWidth * b.m_nBytes;
    }
    static int32_t Rows(const Resource* p, int32_t nMip)
    {
        const TexelBlock b = Texel(p->m_nFormat);
        return (LevelSide(p->m_nHeight, nMip) + b.m_nHeight - 1) / b.m_nHeight * LevelSide(p->m_nDepth, nMip);
    }

    template <class... Args>
    void Record(const char* szOp, const Args&... args)
    {
        if (!m_bRecordCalls)
            return;
        std::string s = szOp;
        s += '(';
        for (const std::string& sArg : {std::string(), Format(args)...})
            if (!sArg.empty())
                s += (s.back() == '(' ? "" : ", ") + sArg;
        s += ')';
        m_Calls.push_back(std::move(s));
    }
    static std::string Format(int32_t n) { return std::to_string(n); }
    static std::string Format(bool b) { return b ? "true" : "false"; }
    static std::string Format(float f)
    {
        char sz[32];
        snprintf(sz, sizeof(sz), "%g", double(f));
        return sz;
    }
    static std::string Format(Argb c)
    {
        char sz[16];
        snprintf(sz, sizeof(sz), "0x%08X", unsigned(c.m_uValue));
        return sz;
    }
    static std::string Format(Float4 v)
    {
        if (!v.m_p)
            return "null";
        return "{" + Format(v.m_p[0]) + ", " + Format(v.m_p[1]) + ", " + Format(v.m_p[2]) + ", " + Format(v.m_p[3]) + "}";
    }
    static std::string Format(const char* sz) { return sz ? "\"" + std::string(sz) + "\"" : "null"; }
    static std::string Format(const void* p) { return p ? "data" : "null"; }
    static std::string Format(const TAV::Box* p)
    {
        if (!p)
            return "null";
        return "{" + std::to_string(p->min.x) + ", " + std::to_string(p->min.y) + ", " + std::to_string(p->max.x) + ", " +
               std::to_string(p->max.y) + "}";
    }

    int32_t Add(std::unique_ptr<Resource> p)
    {
        if (m_bFailCreate)
            return -1;
        const int32_t nType = p->m_nType;
        const int32_t nHandle = m_Table.Add(nType, p.get());
        if (nHandle != -1)
            p.release();
        return nHandle;
    }
    int32_t AddBuffer(int32_t nType, int32_t nBytes, int32_t nFlags)
    {
        if (nBytes <= 0)
            return -1;
        auto p = std::make_unique<Resource>();
        p->m_nType = nType;
        p->m_nFlags = nFlags;
        p->m_nSize = nBytes;
        return Add(std::move(p));
    }
    int32_t AddTexture(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nFaces, int32_t nMips,
                       int32_t nFormat, int32_t nFlags)
    {
        if (nWidth <= 0 || nHeight <= 0 || nDepth <= 0 || Texel(nFormat).m_nBytes == 0)
            return -1;
        auto p = std::make_unique<Resource>();
        p->m_nType = nType;
        p->m_nWidth = nWidth;
        p->m_nHeight = nHeight;
        p->m_nDepth = nDepth;
        p->m_nFaces = nFaces;
        p->m_nFormat = nFormat;
        p->m_nFlags = nFlags;
        int32_t nFull = 1;
        while ((std::max({nWidth, nHeight, nDepth}) >> nFull) > 0)
            ++nFull;
        p->m_nMips = nMips <= 0 || nMips > nFull ? nFull : nMips;
        for (int32_t nMip = 0; nMip < p->m_nMips; ++nMip)
            for (int32_t nFace = 0; nFace < nFaces; ++nFace)
                p->m_Levels.emplace_back(size_t(RowBytes(p.get(), nMip)) * size_t(Rows(p.get(), nMip)));
        return Add(std::move(p));
    }
    int32_t AddRenderTarget(const GX::RenderTargetDesc& desc)
    {
        auto p = std::make_unique<Resource>();
        p->m_nType = GX::kResRenderTarget;
        p->m_Desc = desc;
        p->m_nWidth = std::max(desc.m_nWidth, 1);
        p->m_nHeight = std::max(desc.m_nHeight, 1);
        p->m_nFormat = desc.m_nFormat;
        p->m_Levels.emplace_back(size_t(RowBytes(p.get(), 0)) * size_t(Rows(p.get(), 0)));
        const int32_t nHandle = Add(std::move(p));
        TrackRenderTarget(nHandle, desc.m_Name);
        return nHandle;
    }
    Resource* Target(int32_t nHandle) const { return m_Table.Get<Resource>(nHandle, GX::kResRenderTarget); }
    // The bytes of a buffer range (nBytes 0: to the end); null when it is not inside the buffer.
    uint8_t* BufferRange(int32_t nHandle, int32_t nOffset, int32_t nBytes) const
    {
        std::vector<uint8_t>* pBytes = BufferBytes(nHandle);
        if (!pBytes || nOffset < 0 || nBytes < 0 || size_t(nOffset) > pBytes->size() ||
            size_t(nBytes) > pBytes->size() - size_t(nOffset))
            return nullptr;
        return pBytes->data() + nOffset;
    }
    std::vector<uint8_t>* Level(int32_t nHandle, int32_t nMip, int32_t nFace) const
    {
        Resource* p = Find(nHandle);
        if (!p || !IsTexture(p) || nMip < 0 || nMip >= p->m_nMips || nFace < 0 || nFace >= p->m_nFaces)
            return nullptr;
        return &p->m_Levels[size_t(nMip * p->m_nFaces + nFace)];
    }
    // Copies a rectangle of a level from (bUpload) or to caller memory whose pixel rows are
    // nPitch bytes apart; block formats move whole block rows (nPitch x block height apart).
    void CopyRect(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                  int32_t nPitch, void* pData, bool bUpload)
    {
        std::vector<uint8_t>* pLevel = Level(nHandle, nMip, nFace);
        if (!pLevel || !pData)
            return;
        const Resource* p = Find(nHandle);
        const TexelBlock b = Texel(p->m_nFormat);
        const int32_t nLevelW = LevelSide(p->m_nWidth, nMip), nLevelH = LevelSide(p->m_nHeight, nMip);
        if (nWidth == 0 && nHeight == 0) {
            nWidth = nLevelW - nX;
            nHeight = nLevelH - nY;
        }
        if (nX < 0 || nY < 0 || nWidth <= 0 || nHeight <= 0 || nX + nWidth > nLevelW || nY + nHeight > nLevelH)
            return;
        const int32_t nRowBytes = RowBytes(p, nMip);
        const int32_t nCopy = (nWidth + b.m_nWidth - 1) / b.m_nWidth * b.m_nBytes;
        const int32_t nBlockRows = (nHeight + b.m_nHeight - 1) / b.m_nHeight;
        auto* pCaller = static_cast<uint8_t*>(pData);
        for (int32_t r = 0; r < nBlockRows; ++r) {
            uint8_t* pTexels = pLevel->data() + size_t(nY / b.m_nHeight + r) * size_t(nRowBytes) +
                               size_t(nX / b.m_nWidth) * size_t(b.m_nBytes);
            uint8_t* pMemory = pCaller + ptrdiff_t(r) * nPitch * b.m_nHeight;
            if (bUpload)
                memcpy(pTexels, pMemory, size_t(nCopy));
            else
                memcpy(pMemory, pTexels, size_t(nCopy));
        }
    }

    GX::ResourceTable m_Table;
    std::vector<std::string> m_Calls;
    int32_t m_nDisplayWidth, m_nDisplayHeight, m_nType;
    int32_t m_nBackBuffer = -1;
    int32_t m_nColor[2] = {-1, -1};
    int32_t m_nDepth = -1;
    TAV::Box m_Viewport;
    float m_fDepthMin = 0.0f, m_fDepthMax = 1.0f;
    GX::IShaderCache* m_pShaderCache = nullptr;
    bool m_bVSync = false, m_bWireframe = false;
    uint32_t m_uFrames = 0;
};

// Points GX::g_pRenderDevice at a device for a scope.
class CurrentRenderDevice {
public:
    explicit CurrentRenderDevice(GX::RenderDevice* pDevice) : m_pPrevious(GX::g_pRenderDevice)
    {
        GX::g_pRenderDevice = pDevice;
    }
    ~CurrentRenderDevice() { GX::g_pRenderDevice = m_pPrevious; }
    CurrentRenderDevice(const CurrentRenderDevice&) = delete;
    CurrentRenderDevice& operator=(const CurrentRenderDevice&) = delete;

private:
    GX::RenderDevice* m_pPrevious;
};

}  // namespace TEST
