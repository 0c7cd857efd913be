// A render device for tests: the null device, recording every call with its arguments, in order.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Backends/gxNullRenderDevice.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crGeomTypes.h"

namespace TEST {

// Calls read as "SetDepthState(-1, -1, 0)": integers in decimal, colours as 0xAARRGGBB, floats
// with %g, texts quoted, data pointers as "data" or "null", boxes as {x0, y0, x1, y1}; output
// arguments are left out. Everything else is the null device's: buffers and textures keep their
// bytes, so what a caller locks, updates or reads round-trips; creation and locks fail on
// request; nothing is drawn. What the device core keeps (reset lists, failure flag, target names
// and marks, statistics) is recorded and left to the core.
class RecordingRenderDevice : public GX::NullRenderDevice {
public:
    using NullRenderDevice::NullRenderDevice;

    // What the test reads.
    const std::vector<std::string>& Calls() const { return m_Calls; }
    // Forgets only the texts. Handles, buffer bytes, reset lists and flags stay, so a test can set
    // things up, clear, and then look at just the calls that follow.
    void ClearCalls() { m_Calls.clear(); }
    // The calls to one operation, in order.
    std::vector<std::string> CallsTo(const char* szOp) const
    {
        std::vector<std::string> out;
        const size_t uLen = strlen(szOp);
        // The name must be followed at once by '(', so "Draw" finds "Draw(4, 3, 0)" but not
        // "DrawIndexed(4, 3, 0, 0, 1)". The size test also drops an entry equal to the name, so
        // the "<reset>" marker has to be looked for in Calls().
        for (const std::string& s : m_Calls)
            if (s.compare(0, uLen, szOp) == 0 && s.size() > uLen && s[uLen] == '(')
                out.push_back(s);
        return out;
    }
    // The core's live lists, not a copy. A test checks here which callbacks and listeners are
    // registered, since the recorded calls do not name them.
    const GX::DeviceResetLists& ResetLists() const { return m_Core.ResetLists(); }
    // A device reset as a back end that loses its device performs it: the state cache, then the
    // reset lists.
    void SimulateReset()
    {
        // Pushed directly instead of through Record, so the marker appears even with recording off
        // and has no parentheses. With recording on, "ResetStateCache()" is the next entry, and
        // whatever the registered callbacks and listeners call on this device comes after both.
        m_Calls.push_back("<reset>");
        ResetStateCache();
        m_Core.NotifyReset();
    }

    // Off: calls are not formatted or kept (a benchmark's device that only draws).
    bool m_bRecordCalls = true;

    // Lifetime, presentation and statistics.
    void AccumulateFrameStats() override
    {
        // Here and in the other operations that forward, the entry is made before the null device
        // runs, so it stands even if the forwarded call fails.
        Record("AccumulateFrameStats");
        NullRenderDevice::AccumulateFrameStats();
    }
    uint32_t Report(float fSeconds, uint32_t uUnused, int32_t nPerSecond, char* szBuffer, uint32_t uCapacity) override
    {
        // Format has no unsigned overload, and a bare uint32_t would be ambiguous between the
        // int32_t, bool and float ones. The casts pick decimal, so 0xFFFFFFFF reads as -1.
        // szBuffer is an output and is left out.
        Record("Report", fSeconds, int32_t(uUnused), nPerSecond, int32_t(uCapacity));
        return NullRenderDevice::Report(fSeconds, uUnused, nPerSecond, szBuffer, uCapacity);
    }
    bool Init() override
    {
        Record("Init");
        return NullRenderDevice::Init();
    }
    void SetShaderCache(GX::IShaderCache* pCache) override
    {
        // Read as a plain pointer, the cache shows up as "data" or "null", never as an address
        // that would differ from run to run.
        Record("SetShaderCache", static_cast<const void*>(pCache));
        NullRenderDevice::SetShaderCache(pCache);
    }
    int32_t HandleDeviceLost() override
    {
        Record("HandleDeviceLost");
        return NullRenderDevice::HandleDeviceLost();
    }
    // Like the other one-line overrides that only call Record, this does not reach the null
    // device, so the entry is its whole effect.
    void EvictManaged() override { Record("EvictManaged"); }
    void Present() override
    {
        Record("Present");
        NullRenderDevice::Present();
    }
    void SetVSync(bool bOn) override
    {
        Record("SetVSync", bOn);
        NullRenderDevice::SetVSync(bOn);
    }
    bool OnWindowResize() override
    {
        Record("OnWindowResize");
        return NullRenderDevice::OnWindowResize();
    }
    // No pixels are copied, so a test can check only that the resolve was asked for, not its
    // result.
    void ResolveTargetInto(int32_t nDestination, int32_t nSource) override { Record("ResolveTargetInto", nDestination, nSource); }

    // Resources.
    int32_t CreateConstantBuffer(int32_t nBytes, int32_t nCount) override
    {
        // The returned handle is not part of the entry. A creation that the null device is told to
        // fail is still recorded, and its result goes back to the caller unchanged.
        Record("CreateConstantBuffer", nBytes, nCount);
        return NullRenderDevice::CreateConstantBuffer(nBytes, nCount);
    }
    int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) override
    {
        Record("CreateTexture", nWidth, nHeight, nMips, nFormat, nFlags);
        return NullRenderDevice::CreateTexture(nWidth, nHeight, nMips, nFormat, nFlags);
    }
    int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) override
    {
        Record("CreateCubeTexture", nSize, nMips, nFormat, nFlags);
        return NullRenderDevice::CreateCubeTexture(nSize, nMips, nFormat, nFlags);
    }
    int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                int32_t nFlags) override
    {
        Record("CreateVolumeTexture", nWidth, nHeight, nDepth, nMips, nFormat, nFlags);
        return NullRenderDevice::CreateVolumeTexture(nWidth, nHeight, nDepth, nMips, nFormat, nFlags);
    }
    int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) override
    {
        Record("CreateVertexBuffer", nBytes, nFlags);
        return NullRenderDevice::CreateVertexBuffer(nBytes, nFlags);
    }
    int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) override
    {
        Record("CreateIndexBuffer", nBytes, nFlags);
        return NullRenderDevice::CreateIndexBuffer(nBytes, nFlags);
    }
    int32_t CreateVertexDeclaration(int32_t nCount, const GX::VertexElement* pElements) override
    {
        // Only the element count is recorded. Two declarations of the same length but different
        // elements give the same text.
        Record("CreateVertexDeclaration", nCount);
        return NullRenderDevice::CreateVertexDeclaration(nCount, pElements);
    }
    // The timer is not recorded, and there is nothing to free because CreateGpuTimer hands out
    // null.
    void ReleaseGpuTimer(GX::GpuTimer*) override { Record("ReleaseGpuTimer"); }
    void ReleaseResource(int32_t nHandle) override
    {
        Record("ReleaseResource", nHandle);
        NullRenderDevice::ReleaseResource(nHandle);
    }
    bool IsFormatSupported(int32_t nFormat, int32_t nUsage) override
    {
        Record("IsFormatSupported", nFormat, nUsage);
        return NullRenderDevice::IsFormatSupported(nFormat, nUsage);
    }
    void GetTextureInfo(int32_t nHandle, GX::TextureInfo* pInfo) override
    {
        Record("GetTextureInfo", nHandle);
        NullRenderDevice::GetTextureInfo(nHandle, pInfo);
    }
    void UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData) override
    {
        // The entry tells only whether data was given. To check the bytes themselves, a test has
        // to look at what the null device kept.
        Record("UpdateConstantBuffer", nHandle, nBytes, pData);
        NullRenderDevice::UpdateConstantBuffer(nHandle, nBytes, pData);
    }
    // The smaller mips are not computed from the first one.
    void GenerateMips(int32_t nHandle) override { Record("GenerateMips", nHandle); }
    void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, const void* pData) override
    {
        Record("UpdateBuffer", nHandle, nOffset, nBytes, nLockFlags, pData);
        NullRenderDevice::UpdateBuffer(nHandle, nOffset, nBytes, nLockFlags, pData);
    }
    int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut) override
    {
        // Records the range and flags asked for. What the caller then writes through the locked
        // pointer leaves no entry, and ppOut is left out as an output.
        Record("LockBuffer", nHandle, nOffset, nBytes, nLockFlags);
        return NullRenderDevice::LockBuffer(nHandle, nOffset, nBytes, nLockFlags, ppOut);
    }
    void UnlockBuffer(int32_t nHandle) override
    {
        Record("UnlockBuffer", nHandle);
        NullRenderDevice::UnlockBuffer(nHandle);
    }
    void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                       int32_t nPitch, const void* pData) override
    {
        Record("UpdateTexture", nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
        NullRenderDevice::UpdateTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
    }
    void UpdateVolumeTexture(int32_t nHandle, int32_t nMip, int32_t nX, int32_t nY, int32_t nZ, int32_t nWidth,
                             int32_t nHeight, int32_t nDepth, int32_t nRowPitch, int32_t nSlicePitch,
                             const void* pData) override
    {
        // A volume update ends with its entry; it is not handed on to the null device as
        // UpdateTexture is.
        Record("UpdateVolumeTexture", nHandle, nMip, nX, nY, nZ, nWidth, nHeight, nDepth, nRowPitch, nSlicePitch, pData);
    }
    void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                     int32_t nPitch, void* pData) override
    {
        // The destination is recorded although the call writes to it, but only as "data" or
        // "null", and before the null device fills it.
        Record("ReadTexture", nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, static_cast<const void*>(pData));
        NullRenderDevice::ReadTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, pData);
    }
    int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                        int32_t nHeight, int32_t nLockFlags, int32_t* pPitch, void** ppOut) override
    {
        Record("LockTexture", nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nLockFlags);
        return NullRenderDevice::LockTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nLockFlags, pPitch, ppOut);
    }
    // Recorded only, while UnlockBuffer is also forwarded.
    void UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace) override { Record("UnlockTexture", nHandle, nMip, nFace); }
    void Blit(int32_t nDestination, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW, int32_t nDH,
              int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY, int32_t nSW, int32_t nSH,
              int32_t nFilter) override
    {
        // The destination's handle, mip, face and rectangle come first, then the same for the
        // source, then the filter. Rectangles read as x, y, width, height, unlike boxes, which
        // read as two corners. No pixels move.
        Record("Blit", nDestination, nDestMip, nDestFace, nDX, nDY, nDW, nDH, nSource, nSourceMip, nSourceFace, nSX, nSY,
               nSW, nSH, nFilter);
    }
    void FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA) override
    {
        // The colour is four %g floats, so opaque red on mip 0, face 0 of texture 5 reads
        // "FillTexture(5, 0, 0, 1, 0, 0, 1)". The texture's bytes stay as they were.
        Record("FillTexture", nHandle, nMip, nFace, fR, fG, fB, fA);
    }

    // Clearing and drawing.
    void ClearColor(int32_t nTarget, uint32_t uArgb) override { Record("ClearColor", nTarget, Argb{uArgb}); }
    void ClearDepthStencil(float fDepth, int32_t nStencil) override { Record("ClearDepthStencil", fDepth, nStencil); }
    void Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex) override
    {
        // Not forwarded, so a plain draw leaves the null device's statistics alone.
        Record("Draw", nPrimitive, nVertexCount, nFirstVertex);
    }
    void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                     int32_t nInstanceCount) override
    {
        // Recorded and then forwarded, unlike Draw, because the null device counts indexed draws
        // in its statistics. Dropping the second call would leave the entries right but the counts
        // at zero.
        Record("DrawIndexed", nPrimitive, nIndexCount, nFirstIndex, nBaseVertex, nInstanceCount);
        NullRenderDevice::DrawIndexed(nPrimitive, nIndexCount, nFirstIndex, nBaseVertex, nInstanceCount);
    }
    void Dispatch(int32_t nX, int32_t nY, int32_t nZ) override { Record("Dispatch", nX, nY, nZ); }

    // Input assembly, samplers and textures.
    void SetConstantBuffers(int32_t nSlot, int32_t nHandle, int32_t nStageMask) override
    {
        // Bindings are not remembered here or in the other input setters; the list of calls is the
        // only trace of what is bound.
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
        // pValue has no type here, so it is never read through. The entry gives only "data" or
        // "null", whatever nWhich selects.
        Record("SetSamplerParam", nSampler, nWhich, pValue);
    }
    void SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags) override
    {
        Record("SetTexture", nSampler, nHandle, nStageFlags);
    }

    // Viewport, depth and raster state.
    void SetViewport(const TAV::Box* pRect) override
    {
        // The box is turned into text during the call, so the caller may change or free it
        // afterwards. A null box reads "null".
        Record("SetViewport", pRect);
        NullRenderDevice::SetViewport(pRect);
    }
    void SetDepthRange(float fMinimum, float fMaximum) override
    {
        Record("SetDepthRange", fMinimum, fMaximum);
        NullRenderDevice::SetDepthRange(fMinimum, fMaximum);
    }
    void SetScissor(int32_t nEnable, const TAV::Box* pRect) override { Record("SetScissor", nEnable, pRect); }
    void SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite) override
    {
        // State calls are recorded exactly as given, -1 included, and are not filtered against
        // earlier ones: setting the same state twice gives two entries.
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
    // A bare const float* would convert to const void* and read just "data". The Float4 wrapper
    // selects the overload that prints the four values, so pColor must point at four floats or be
    // null.
    void SetBlendColor(const float* pColor) override { Record("SetBlendColor", Float4{pColor}); }
    // Wrapped so that the colour reads as eight hex digits, for example
    // "SetBlendFactor(0x80FF0000)"; a plain uint32_t would not compile in Record.
    void SetBlendFactor(uint32_t uArgb) override { Record("SetBlendFactor", Argb{uArgb}); }
    void SetAlphaToCoverage(bool bOn) override { Record("SetAlphaToCoverage", bOn); }
    void SetColorWriteMask(int32_t nTarget, int32_t nMask) override { Record("SetColorWriteMask", nTarget, nMask); }
    void SetDepthBias(float fBias, float fSlopeScale) override { Record("SetDepthBias", fBias, fSlopeScale); }
    void SetCullMode(int32_t nMode) override { Record("SetCullMode", nMode); }
    void SetRasterState(int32_t nWhich, int32_t nValue) override { Record("SetRasterState", nWhich, nValue); }
    void SetClipPlane(int32_t nIndex, const float* pPlane) override { Record("SetClipPlane", nIndex, Float4{pPlane}); }
    // Also reached from SimulateReset, where its entry shows that the cache was reset before the
    // reset lists were told.
    void ResetStateCache() override { Record("ResetStateCache"); }
    void SetWireframe(bool bOn) override
    {
        // SetWireframe reaches the null device as well, while ApplyWireframe is only recorded.
        Record("SetWireframe", bOn);
        NullRenderDevice::SetWireframe(bOn);
    }
    void ApplyWireframe(bool bOn) override { Record("ApplyWireframe", bOn); }
    void SetDefaultAnisotropy(int32_t nLevel) override { Record("SetDefaultAnisotropy", nLevel); }
    void SetDefaultLodBias(float fBias) override { Record("SetDefaultLodBias", fBias); }
    void SetSRGBWrite(bool bOn) override { Record("SetSRGBWrite", bOn); }

    // Statistics: indexed draws are counted as a back end counts them.
    void MarkStats() override
    {
        Record("MarkStats");
        NullRenderDevice::MarkStats();
    }
    // Not recorded, so asking for the name does not disturb an expected list of calls.
    const char* GetAdapterName() override { return "Recording device"; }

    // Render targets.
    int32_t CreateRenderTarget(const GX::RenderTargetDesc* pDesc) override
    {
        // The description is read here, before the null device sees it, so pDesc must not be null.
        // The name comes first, in quotes; an empty one reads "" and still takes its place in the
        // list, since its text is two characters long.
        Record("CreateRenderTarget", pDesc->m_Name.c_str(), pDesc->m_nWidth, pDesc->m_nHeight, pDesc->m_nFlags,
               pDesc->m_nMultisample, pDesc->m_nFormat, pDesc->m_nLink, pDesc->m_nUser);
        return NullRenderDevice::CreateRenderTarget(pDesc);
    }
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override
    {
        Record("SetRenderTarget", nIndex, nTarget);
        NullRenderDevice::SetRenderTarget(nIndex, nTarget);
    }
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect) override
    {
        Record("ResolveRenderTarget", nTarget, pRect);
        NullRenderDevice::ResolveRenderTarget(nTarget, pRect);
    }
    void MarkRenderTargetFilled(int32_t nTarget) override
    {
        Record("MarkRenderTargetFilled", nTarget);
        NullRenderDevice::MarkRenderTargetFilled(nTarget);
    }
    void MarkRenderTargetUnresolved(int32_t nTarget) override
    {
        Record("MarkRenderTargetUnresolved", nTarget);
        NullRenderDevice::MarkRenderTargetUnresolved(nTarget);
    }
    void SetRenderTargetName(int32_t nTarget, const char* szName) override
    {
        // A null name reads null without quotes, which keeps it apart from a target really named
        // "null".
        Record("SetRenderTargetName", nTarget, szName);
        NullRenderDevice::SetRenderTargetName(nTarget, szName);
    }
    void SetStreamOutTarget(int32_t nIndex, int32_t nHandle, int32_t nOffset) override
    {
        Record("SetStreamOutTarget", nIndex, nHandle, nOffset);
    }

    // Reset notification and the failure flag.
    void AddResetCallback(void (*pfnCallback)()) override
    {
        // The callback is left out on purpose of the format: a function pointer converts to bool
        // but not to const void*, so passing it to Record would only print "true".
        Record("AddResetCallback");
        NullRenderDevice::AddResetCallback(pfnCallback);
    }
    void RemoveResetCallback(void (*pfnCallback)()) override
    {
        Record("RemoveResetCallback");
        NullRenderDevice::RemoveResetCallback(pfnCallback);
    }
    void AddResetListener(GX::DeviceResetAware* pListener) override
    {
        Record("AddResetListener");
        NullRenderDevice::AddResetListener(pListener);
    }
    void RemoveResetListener(GX::DeviceResetAware* pListener) override
    {
        Record("RemoveResetListener");
        NullRenderDevice::RemoveResetListener(pListener);
    }
    void ClearResourceFailureStatus() override
    {
        Record("ClearResourceFailureStatus");
        NullRenderDevice::ClearResourceFailureStatus();
    }
    void SetResourceFailed() override
    {
        Record("SetResourceFailed");
        NullRenderDevice::SetResourceFailed();
    }
    void SetAnisotropyPreset(int32_t nSampler, int32_t nLevel) override { Record("SetAnisotropyPreset", nSampler, nLevel); }
    void CopyPass(int32_t nTexture) override { Record("CopyPass", nTexture); }

    GX::GpuTimer* CreateGpuTimer() override
    {
        // Callers get null for every timer they ask for and must cope with it. The other timer
        // operations never touch the pointer they are given.
        Record("CreateGpuTimer");
        return nullptr;
    }
    void BeginGpuTimer(GX::GpuTimer*) override { Record("BeginGpuTimer"); }
    void EndGpuTimer(GX::GpuTimer*) override { Record("EndGpuTimer"); }
    bool ResolveGpuTimer(GX::GpuTimer*) override
    {
        Record("ResolveGpuTimer");
        // No result ever becomes ready, so a caller that waits in a loop for true would not
        // finish.
        return false;
    }

    // The failed-render state and depth bounds answer what the test sets (m_bRenderFailed,
    // m_bDepthBounds); the queries are not recorded (a frame asks every time), the other three
    // operations are.
    void ClearRenderFailed() override
    {
        // Forwarded so that the null device can clear the flag a test has set; recording alone
        // would leave the failed state standing.
        Record("ClearRenderFailed");
        NullRenderDevice::ClearRenderFailed();
    }
    void SetMultisample(bool bOn) override { Record("SetMultisample", bOn); }
    // Only recorded, so this does not start a reset. A test that wants the listeners told calls
    // SimulateReset.
    void MarkDeviceLost() override { Record("MarkDeviceLost"); }

private:
    // Gives a colour a type of its own, so that Format can tell it from a number and write it in
    // hex.
    struct Argb {
        uint32_t m_uValue;
    };
    // Marks a pointer as the start of four floats. It owns nothing, and the floats are read only
    // while the call is being recorded.
    struct Float4 {
        const float* m_p;
    };

    // Builds "op(arg, arg)" by passing each argument to the Format overload chosen at compile time
    // by its type. An argument type with no fitting overload fails to compile, while one that
    // converts silently takes that overload's form.
    template <class... Args>
    void Record(const char* szOp, const Args&... args)
    {
        // Tested before any formatting, so with recording off a call costs no string work.
        // Forwarding in the callers goes on as usual.
        if (!m_bRecordCalls)
            return;
        std::string s = szOp;
        s += '(';
        // The leading empty string gives the list a type and an element even when there are no
        // arguments; the empty test then skips it. A comma goes in unless the text still ends in
        // '(': Record("SetTexture", 0, 5, 1) grows through "SetTexture(0" and "SetTexture(0, 5" to
        // "SetTexture(0, 5, 1)".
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
        // %g keeps six significant digits and drops trailing zeros: 1.0f reads "1", 0.1f reads
        // "0.1" and a third reads "0.333333". Floats that differ only beyond that give equal
        // texts. The longest results stay well within 32 bytes.
        snprintf(sz, sizeof(sz), "%g", double(f));
        return sz;
    }
    static std::string Format(Argb c)
    {
        char sz[16];
        // Padded to eight digits, so 255 reads "0x000000FF". With the prefix and the terminator
        // that is 11 of the 16 bytes.
        snprintf(sz, sizeof(sz), "0x%08X", unsigned(c.m_uValue));
        return sz;
    }
    static std::string Format(Float4 v)
    {
        if (!v.m_p)
            return "null";
        // Each component goes through the float overload, giving for example "{1, 0.5, 0, 1}".
        return "{" + Format(v.m_p[0]) + ", " + Format(v.m_p[1]) + ", " + Format(v.m_p[2]) + ", " + Format(v.m_p[3]) + "}";
    }
    // Quotes inside the text are not escaped. As an exact match for const char*, this overload
    // wins over the const void* one.
    static std::string Format(const char* sz) { return sz ? "\"" + std::string(sz) + "\"" : "null"; }
    // Takes the data pointers that have no overload of their own; C++ ranks the conversion to
    // const void* above the one to bool, so they do not read "true".
    static std::string Format(const void* p) { return p ? "data" : "null"; }
    static std::string Format(const TAV::Box* p)
    {
        if (!p)
            return "null";
        // The minimum corner and then the maximum corner, not a size; z is not printed.
        return "{" + std::to_string(p->min.x) + ", " + std::to_string(p->min.y) + ", " + std::to_string(p->max.x) + ", " +
               std::to_string(p->max.y) + "}";
    }

    // Grows until ClearCalls. Calls() returns a reference to it, so a test comparing before and
    // after needs its own copy.
    std::vector<std::string> m_Calls;
};

// Points GX::g_pRenderDevice at a device for a scope.
class CurrentRenderDevice {
public:
    // The old pointer is saved in the initializer list, before the body overwrites the global. The
    // device is not owned and must outlive the scope.
    explicit CurrentRenderDevice(GX::RenderDevice* pDevice) : m_pPrevious(GX::g_pRenderDevice)
    {
        GX::g_pRenderDevice = pDevice;
    }
    // Puts back what was current before, null included. Nested scopes must therefore end in
    // reverse order, as local objects do.
    ~CurrentRenderDevice() { GX::g_pRenderDevice = m_pPrevious; }
    // A copy would restore the saved pointer a second time, possibly after another device had been
    // installed.
    CurrentRenderDevice(const CurrentRenderDevice&) = delete;
    CurrentRenderDevice& operator=(const CurrentRenderDevice&) = delete;

private:
    GX::RenderDevice* m_pPrevious;
};

}  // namespace TEST
