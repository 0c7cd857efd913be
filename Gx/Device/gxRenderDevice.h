// The render-device interface every back end implements, its shared types, enumerations and sentinels, and the one global device.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>

#include "Gx/Device/gxDeviceCore.h"
#include "Tav/Core/crStats.h"
#include "Tav/Core/crStrID.h"

namespace TAV {
struct Box;
class LogCategory;
}

namespace GX {

class IShaderCache;
class StatsText;
// A back end's GPU timer record; the Direct3D 9 back end has none (null).
struct GpuTimer;

// Device type ids (GetDeviceType); callers branch on them.
enum DeviceType : int32_t {
    kDeviceD3D9 = 0,
    kDeviceD3D11 = 1,
    kDeviceOpenGL = 2,
};

// Resource handles index the back end's resource table; -1 is "no resource" everywhere.
constexpr int32_t kNoResource = -1;
enum ResourceType : int32_t {
    kResFree = 0,
    kResTexture = 1,
    kResCubeTexture = 2,
    kResVolumeTexture = 3,
    kResRenderTarget = 4,
    kResVertexBuffer = 5,
    kResIndexBuffer = 6,
    kResConstantBuffer = 7,  // Direct3D 11 and OpenGL
    kResVertexDeclaration = 8,
};

// Sentinels of the state setters. -1 in an integer field and the float with bits 0xFF61B1E6
// (-3.0e38) keep the current value (in the depth range that float stands for the default
// instead); after ResetStateCache the caches hold -2, which no real argument equals.
constexpr int32_t kKeep = -1;
constexpr uint32_t kKeepFloatBits = 0xFF61B1E6u;
constexpr float kKeepFloat = std::bit_cast<float>(kKeepFloatBits);
constexpr int32_t kStateReset = -2;
inline bool IsKeepFloat(float f) { return std::bit_cast<uint32_t>(f) == kKeepFloatBits; }

// Render-target flags (RenderTargetDesc::m_nFlags).
enum RenderTargetFlags : int32_t {
    kRTDepth = 1,              // depth target, else colour
    kRTTexture = 2,            // also a texture that can be sampled
    kRTAutoMips = 4,           // the colour texture gets a generated mip chain
    kRTMainDepth = 8,          // set for the main depth buffer; no back end acts on it
    kRTSRGB = 16,              // may be written and read as sRGB
    kRTReadable = 32,          // read by the Direct3D 11 and OpenGL back ends
    kRTSingleSampleCopy = 128, // keeps a single-sample copy (Direct3D 11)
};

// Argument of CreateRenderTarget, result of GetRenderTargetDesc. The name is an interned text
// (a pointer in memory; the design's record is eight 32-bit words).
struct RenderTargetDesc {
    TAV::StrID m_Name;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFlags = 0;
    int32_t m_nMultisample = 0;  // 0 none, 1 to 7 a sample count and quality (Direct3D 11)
    int32_t m_nFormat = 0;       // texture format code; for depth targets GetDepthFormat's
    // Kept with the target and returned, read by no back end: callers put 0 or a constant in the
    // first.
    int32_t m_nLink = 0;
    int32_t m_nUser = 0;
};

// Filled by GetTextureInfo; for a handle that is not a texture only the type and the last word.
struct TextureInfo {
    int32_t m_nType = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nDepth = 0;   // 1 for 2-D and cube textures
    int32_t m_nMips = 0;
    int32_t m_nFormat = 0;  // -1 when the API format has no code
    int32_t m_nReserved = 0;
};

// One element of a vertex declaration.
enum VertexUsage : int32_t {
    kUsagePosition = 0,
    kUsageBlendWeight = 1,
    kUsageBlendIndices = 2,
    kUsageNormal = 3,
    kUsageColor0 = 4,
    kUsageColor1 = 5,
    kUsageTexCoord0 = 6,  // 6 to 9: texture coordinates 0 to 3
    kUsageTexCoord3 = 9,
};
enum VertexElementType : int32_t {
    kElemFloat1 = 0,
    kElemFloat2 = 1,
    kElemFloat3 = 2,
    kElemFloat4 = 3,
    kElemColor = 4,    // 4 bytes in memory B, G, R, A, read as normalised R, G, B, A
    kElemUByte4N = 5,
    kElemShort2N = 6,
    kElemShort4N = 7,
    kElemUShort2N = 8,
    kElemUShort4N = 9,
};
struct VertexElement {
    int32_t m_nUsage;
    int32_t m_nStream;    // 0 or 1
    int32_t m_nType;
    int32_t m_nOffset;    // bytes within the vertex
    int32_t m_nInstance;  // 0 per vertex, else per instance; the stream's last element decides
};

// Primitive kinds of Draw and DrawIndexed; counts are vertices or indices, not primitives.
enum PrimitiveKind : int32_t {
    kPrimTriangleList = 0,
    kPrimTriangleStrip = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimPointList = 4,
};
enum CompareFunc : int32_t {
    kCmpAlways = 0,
    kCmpNever = 1,
    kCmpEqual = 2,
    kCmpNotEqual = 3,
    kCmpLess = 4,
    kCmpLessEqual = 5,
    kCmpGreater = 6,
    kCmpGreaterEqual = 7,
};
enum StencilOp : int32_t {
    kStencilZero = 0,
    kStencilKeep = 1,
    kStencilReplace = 2,
    kStencilInvert = 3,
    kStencilIncrWrap = 4,
    kStencilDecrWrap = 5,
    kStencilIncrClamp = 6,
    kStencilDecrClamp = 7,
};
enum BlendFactor : int32_t {
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendSrcColor = 2,
    kBlendInvSrcColor = 3,
    kBlendDestColor = 4,
    kBlendInvDestColor = 5,
    kBlendSrcAlpha = 6,
    kBlendInvSrcAlpha = 7,
    kBlendDestAlpha = 8,
    kBlendInvDestAlpha = 9,
    kBlendFactorColor = 10,
    kBlendInvFactorColor = 11,  // 11 to 13
    kBlendSrcAlphaSat = 14,
};
enum BlendOp : int32_t {
    kBlendOpAdd = 0,
    kBlendOpSubtract = 1,
    kBlendOpRevSubtract = 2,
    kBlendOpMin = 3,
    kBlendOpMax = 4,
};
// SetBlendState channels.
enum BlendChannels : int32_t {
    kBlendColorAndAlpha = 0,
    kBlendColorOnly = 1,
    kBlendAlphaOnly = 2,
};
enum CullMode : int32_t {
    kCullNone = 0,
    kCullClockwise = 1,
    kCullCounterClockwise = 2,
};
// SetRasterState selectors; fill mode values 1 wireframe, 2 points, others solid.
enum RasterState : int32_t {
    kRasterFillMode = 0,
    kRasterDither = 1,
    kRasterPointSize = 2,  // value holds float bits
    kRasterClipPlanes = 3,
    kRasterSRGBWrite = 4,
};
enum FillMode : int32_t {
    kFillWireframe = 1,
    kFillPoints = 2,
};
// Back ends that cannot sample without mips treat 1 as 3 and 0 as 2.
enum SamplerFilter : int32_t {
    kFilterPointNoMips = 0,
    kFilterLinearNoMips = 1,
    kFilterPointMipPoint = 2,
    kFilterLinearMipPoint = 3,
    kFilterTrilinear = 4,
    kFilterAnisotropic = 5,
};
// Any other address value clamps.
enum AddressMode : int32_t {
    kAddressWrap = 1,
    kAddressMirror = 2,
};
// SetSamplerParam selectors.
enum SamplerParam : int32_t {
    kSamplerMaxAnisotropy = 0,  // float, truncated
    kSamplerMipBias = 1,        // float
    kSamplerSRGB = 2,           // int
    kSamplerReadMultisampled = 3,
};
// SetTexture stage flags; vertex texture samplers exist for slots 0 to 3 only.
enum TextureStage : int32_t {
    kStageVertex = 1,
    kStagePixel = 16,
};
// SetConstantBuffers stage mask.
enum ShaderStageMask : int32_t {
    kStageMaskVertex = 1,
    kStageMaskHull = 2,
    kStageMaskDomain = 4,
    kStageMaskGeometry = 8,
    kStageMaskPixel = 16,
    kStageMaskCompute = 32,
};
// CreateVertexBuffer and CreateIndexBuffer flags.
enum BufferFlags : int32_t {
    kBufferDynamic = 1,
    kBufferReadable = 2,
    kBufferStreamOut = 4,
};
// CreateTexture flags; callers also set 0x800 and 0x2000, which no back end reads.
enum TextureFlags : int32_t {
    kTexDynamic = 1,
    kTexStaging = 8,
    kTexAutoMips = 0x400,
};
// Lock flags: bits 0-1 the access; discard and no-overwrite only count for dynamic resources.
enum LockFlags : int32_t {
    kLockRead = 1,
    kLockWrite = 2,
    kLockReadWrite = 3,
    kLockDiscard = 4,
    kLockNoOverwrite = 8,
};
// IsFormatSupported usage bits.
enum FormatUsage : int32_t {
    kUsageRenderTarget = 256,
    kUsageDepthStencil = 512,
    kUsageAutoMips = 1024,
};
// SetIndexBuffer index sizes; every caller passes 16-bit.
enum IndexSize : int32_t {
    kIndex8 = 0,
    kIndex16 = 1,
    kIndex32 = 2,
};

// An object the device tells when it has reset itself after a loss (AddResetListener). Whoever
// registers it removes it before destroying it.
class DeviceResetAware {
public:
    virtual void OnDeviceReset() = 0;

protected:
    ~DeviceResetAware() = default;
};

// The only way the renderer reaches the graphics hardware; exactly one exists at a time. Every
// operation runs on the render thread (the main thread); the interface has no lock. Handles of
// the wrong type are programmer errors, except where an operation says it ignores them.
//
// What every back end does alike (statistics, reset lists and count, the resource-failure flag,
// render-target names and filled/resolved marks, the viewport, depth range and bound targets the
// queries answer) is written once, in the device core (m_Core);
// a back end only feeds it from its own operations. Those operations are virtual with the core's
// answer, so a test double can record them. An operation some API lacks is virtual with one
// neutral answer here (it does nothing, answers 0, false, null or -1); a back end overrides only
// what its API does.
//
// The design's binary slot table, kept for reference (nothing binds to this class's order; the
// slots 109-112, 116-131 and 134-137 have no effect in any back end and no caller, so this class
// leaves them out):
//   0-4 the statistics source (destructor, AccumulateFrameStats, Report, Reserved3, GetName);
//   5-79 GetDeviceType to SetSRGBWrite in the order declared below; 80-87 statistics; 88-101
//   render targets; 102-108 reset lists and failure flag; 109 QueryVendorFeature; 110-111
//   VendorHook110/111; 112 GetRenderTargetLink; 113 SetAnisotropyPreset; 114 CopyPass; 115
//   GetNativeDevice; 116-131 Reserved116-131; 132 DepthTextureType; 133 DepthTexturePermitsAA;
//   134-137 Reserved134-137; 138-141 CreateGpuTimer, BeginGpuTimer, EndGpuTimer,
//   ResolveGpuTimer; then the appended operations IsRenderFailed, ClearRenderFailed,
//   SetMultisample, SupportsDepthBounds and MarkDeviceLost.
class RenderDevice : public TAV::StatsSender {
public:
    // Registers the device as a statistics source (priority 100); touches no graphics API.
    RenderDevice() : TAV::StatsSender(100) {}
    // Shuts the back end down: its own objects, then the API device. Resources still in the
    // table are not released one by one: their owners release them first.
    ~RenderDevice() override = default;

    // Statistics source: AccumulateFrameStats adds the frame's counters to the totals (once per
    // frame); Report writes nothing at a level of 0 or less, else the back end's lines, then
    // zeroes the totals. The level is also the per-second flag, so a written report always
    // carries the per-second line.
    void AccumulateFrameStats() override { m_Core.AccumulateFrame(); }
    uint32_t Report(float fSeconds, uint32_t uUnused, int32_t nLevel, char* szBuffer, uint32_t uSize) override;

    // Lifetime and presentation.
    virtual int32_t GetDeviceType() = 0;
    // Records the calling thread as the render thread, creates the API device for the
    // application window, the back buffer target "display" and the default states; false when
    // the API cannot be used.
    virtual bool Init() = 0;
    virtual void SetShaderCache(IShaderCache* pCache) = 0;
    virtual IShaderCache* GetShaderCache() = 0;
    // Detects and repairs a lost device; 0 where the API never loses devices.
    virtual int32_t HandleDeviceLost() { return 0; }
    // Frees what the driver keeps of managed resources; nothing where the API has none.
    virtual void EvictManaged() {}
    // Ends the frame: pending resize, present, last-frame counters, frame time.
    virtual void Present() = 0;
    // Takes effect at the next presentation or swap-chain rebuild.
    // Without a swap interval to choose (the default), nothing and false.
    virtual void SetVSync(bool /*bOn*/) {}
    virtual bool GetVSync() { return false; }
    // Rebuilds the back buffer when the window's client size changed (and is not zero); true
    // when it did.
    virtual bool OnWindowResize() = 0;
    // Resolves a multisampled target into another; nothing where targets are never multisampled.
    virtual void ResolveTargetInto(int32_t /*nDestination*/, int32_t /*nSource*/) {}

    // Resources. Creation answers a handle or -1.
    // -1 where the API has no constant buffers.
    virtual int32_t CreateConstantBuffer(int32_t /*nBytes*/, int32_t /*nCount*/) { return kNoResource; }
    // nMips 0: the full chain.
    virtual int32_t CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t nFlags) = 0;
    virtual int32_t CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t nFlags) = 0;
    virtual int32_t CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips, int32_t nFormat,
                                        int32_t nFlags) = 0;
    virtual int32_t CreateVertexBuffer(int32_t nBytes, int32_t nFlags) = 0;
    // 16-bit indices.
    virtual int32_t CreateIndexBuffer(int32_t nBytes, int32_t nFlags) = 0;
    // -1 when an element has an unknown type.
    virtual int32_t CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements) = 0;
    virtual void ReleaseGpuTimer(GpuTimer* /*pTimer*/) {}
    // Any type; a bound render target is unbound first (not by Direct3D 11). Out-of-range and
    // free handles are ignored.
    virtual void ReleaseResource(int32_t nHandle) = 0;
    // 0 for handles beyond the table and free entries.
    virtual int32_t GetResourceType(int32_t nHandle) = 0;
    virtual int32_t GetBackBuffer() = 0;
    virtual int32_t GetDepthFormat() = 0;
    // nUsage: FormatUsage bits.
    virtual bool IsFormatSupported(int32_t nFormat, int32_t nUsage) = 0;
    virtual void GetTextureInfo(int32_t nHandle, TextureInfo* pInfo) = 0;
    virtual void UpdateConstantBuffer(int32_t /*nHandle*/, int32_t /*nBytes*/, const void* /*pData*/) {}
    // Nothing where mip chains are only made at creation.
    virtual void GenerateMips(int32_t /*nHandle*/) {}
    // nBytes 0: up to the end. A lock (with write access added), copy and unlock.
    virtual void UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, const void* pData) = 0;
    // Maps a byte range of a vertex or index buffer (nBytes 0: up to the end); answers the
    // lock's status, 0 on success, with the address in *ppOut.
    virtual int32_t LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut) = 0;
    virtual void UnlockBuffer(int32_t nHandle) = 0;
    // Copies a rectangle of pixel rows, nPitch bytes apart in pData (for block formats a block
    // row is four such rows), into one level of one face; width and height 0 reach the edge.
    virtual void UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                               int32_t nHeight, int32_t nPitch, const void* pData) = 0;
    // Nothing where volume textures are not uploaded this way.
    virtual void UpdateVolumeTexture(int32_t /*nHandle*/, int32_t /*nMip*/, int32_t /*nX*/, int32_t /*nY*/,
                                     int32_t /*nZ*/, int32_t /*nWidth*/, int32_t /*nHeight*/, int32_t /*nDepth*/,
                                     int32_t /*nRowPitch*/, int32_t /*nSlicePitch*/, const void* /*pData*/)
    {
    }
    // Copies a rectangle of one level out into memory; render targets too.
    virtual void ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                             int32_t nHeight, int32_t nPitch, void* pData) = 0;
    // Maps a rectangle of one level; *pPitch is the distance of pixel rows (a block row over
    // four). Answers the status, 0 on success.
    virtual int32_t LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY, int32_t nWidth,
                                int32_t nHeight, int32_t nLockFlags, int32_t* pPitch, void** ppOut) = 0;
    // Ends the lock and uploads what was written.
    virtual void UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace) = 0;
    // Scaled copy, destination first; a width and height of 0 mean the rest of that level.
    // nFilter is a SamplerFilter.
    virtual void Blit(int32_t nDestination, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY, int32_t nDW,
                      int32_t nDH, int32_t nSource, int32_t nSourceMip, int32_t nSourceFace, int32_t nSX, int32_t nSY,
                      int32_t nSW, int32_t nSH, int32_t nFilter) = 0;
    // Colour components 0 to 1; a render target is filled whole.
    virtual void FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA) = 0;

    // Clearing and drawing. Both draws do nothing while "gx.DisableDrawCalls" is non-zero.
    // Every caller passes target -1 (all bound colour targets).
    virtual void ClearColor(int32_t nTarget, uint32_t uArgb) = 0;
    // Depth kKeepFloat keeps the depth, stencil -1 the stencil; nothing without a depth target.
    virtual void ClearDepthStencil(float fDepth, int32_t nStencil) = 0;
    virtual void Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex) = 0;
    // nInstanceCount 1 for an ordinary draw; 2 or more step the per-instance streams.
    virtual void DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                             int32_t nInstanceCount) = 0;
    // Compute work; nothing without compute shaders.
    virtual void Dispatch(int32_t /*nX*/, int32_t /*nY*/, int32_t /*nZ*/) {}

    // Input assembly, samplers and textures; -1 unbinds.
    virtual void SetConstantBuffers(int32_t /*nSlot*/, int32_t /*nHandle*/, int32_t /*nStageMask*/) {}
    virtual void SetVertexDeclaration(int32_t nHandle) = 0;
    virtual void SetIndexBuffer(int32_t nHandle, int32_t nIndexSize) = 0;
    virtual void SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride) = 0;
    virtual void SetSamplerFilter(int32_t nSampler, int32_t nFilter) = 0;
    // -1 keeps a coordinate's mode.
    virtual void SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW) = 0;
    // pValue points at the SamplerParam's float or int.
    virtual void SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue) = 0;
    virtual void SetTexture(int32_t nSampler, int32_t nHandle, int32_t nStageFlags) = 0;

    // Viewport, depth and raster state; -1 (kKeepFloat for floats) keeps a field.
    // Pixels of the bound targets; max exclusive; z ignored; the depth range stays.
    virtual void SetViewport(const TAV::Box* pRect) = 0;
    // kKeepFloat stands for the default, 0 or 1 (passed on unchanged by OpenGL).
    virtual void SetDepthRange(float fMinimum, float fMaximum) = 0;
    // A null rectangle keeps the rectangle.
    virtual void SetScissor(int32_t nEnable, const TAV::Box* pRect) = 0;
    virtual void SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite) = 0;
    // nFaces 0 both, 1 clockwise (front) only, 2 counter-clockwise (back) only.
    virtual void SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask,
                                 int32_t nWriteMask, int32_t nFail, int32_t nDepthFail, int32_t nPass, int32_t nFaces) = 0;
    // nChannels: BlendChannels.
    virtual void SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation,
                               int32_t nChannels) = 0;
    virtual void SetBlendColor(const float* pColor) = 0;
    virtual void SetBlendFactor(uint32_t uArgb) = 0;
    virtual void SetAlphaToCoverage(bool /*bOn*/) {}
    // nTarget 0 or 1; mask bits red, green, blue, alpha.
    virtual void SetColorWriteMask(int32_t nTarget, int32_t nMask) = 0;
    // The bias in units of the whole depth range.
    virtual void SetDepthBias(float fBias, float fSlopeScale) = 0;
    virtual void SetCullMode(int32_t nMode) = 0;
    virtual void SetRasterState(int32_t nWhich, int32_t nValue) = 0;
    virtual void SetClipPlane(int32_t /*nIndex*/, const float* /*pPlane*/) {}
    // Forgets every cached state and binding and restores the back end's defaults; after
    // device creation, a device reset, and code that talked to the API directly.
    virtual void ResetStateCache() = 0;
    // 0 or 1: bound colour target; negative: the depth target; -1 for other indices.
    virtual int32_t GetRenderTarget(int32_t nIndex) { return m_Core.BoundTarget(nIndex); }
    // Writes x and y of both corners (z untouched); nothing for a null box.
    virtual void GetViewport(TAV::Box* pOut)
    {
        if (pOut)
            m_Core.GetViewport(*pOut);
    }
    virtual void GetDepthRange(float* pMinimum, float* pMaximum) { m_Core.GetDepthRange(pMinimum, pMaximum); }
    // The wireframe switch and its application to the fill mode; without one (the default) the
    // switch stays off and applying it does nothing.
    virtual void SetWireframe(bool /*bOn*/) {}
    virtual bool GetWireframe() { return false; }
    virtual void ApplyWireframe(bool /*bOn*/) {}
    virtual int32_t GetResetCount() { return m_Core.ResetCount(); }
    // The anisotropy preset (as SetAnisotropyPreset) and the mip bias of samplers 0 to 3.
    virtual void SetDefaultAnisotropy(int32_t nLevel)
    {
        for (int32_t i = 0; i < 4; ++i)
            SetAnisotropyPreset(i, nLevel);
    }
    virtual void SetDefaultLodBias(float fBias)
    {
        for (int32_t i = 0; i < 4; ++i)
            SetSamplerParam(i, kSamplerMipBias, &fBias);
    }
    virtual void SetSRGBWrite(bool /*bOn*/) {}

    // Statistics of the frames since the last report; null outputs are skipped.
    virtual void GetAverageFrameStats(int32_t* pDraws, int32_t* pKiloTriangles, int32_t* pThird)
    {
        m_Core.GetAverages(pDraws, pKiloTriangles, pThird);
    }
    virtual int32_t GetLastFrameDraws() { return int32_t(m_Core.LastFrame().m_nDraws); }
    virtual int32_t GetLastFrameVertices() { return int32_t(m_Core.LastFrame().m_nVertices); }
    virtual int32_t GetLastFrameTriangles() { return int32_t(m_Core.LastFrame().m_nTriangles); }
    virtual int32_t GetLastFrameTime() { return m_Core.LastFrameTime(); }  // ms
    virtual void MarkStats() { m_Core.Mark(); }
    virtual void GetStatsSinceMark(int32_t* pDraws, int32_t* pVertices, int32_t* pTriangles)
    {
        m_Core.GetSinceMark(pDraws, pVertices, pTriangles);
    }
    virtual const char* GetAdapterName() = 0;
    // A flag a vendor's driver interface reports (it turns the water's refraction off); no back
    // end here reaches such an interface.
    virtual bool QueryVendorFlag() { return false; }

    // Render targets. Bad handles are ignored: queries answer -1, 0 or false.
    virtual int32_t CreateRenderTarget(const RenderTargetDesc* pDesc) = 0;
    // nIndex 0 or 1 colour, negative depth; binding clears the resolved mark, binding colour
    // target 0 resets the viewport to the whole target.
    virtual void SetRenderTarget(int32_t nIndex, int32_t nTarget) = 0;
    virtual void ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect) = 0;
    // The size and format of the target's description (FindTargetDesc); nothing written and -1
    // for another handle.
    virtual void GetRenderTargetSize(int32_t nTarget, int32_t* pWidth, int32_t* pHeight);
    virtual int32_t GetRenderTargetFormat(int32_t nTarget);
    // Filled: marked since its memory was last allocated.
    virtual bool IsRenderTargetFilled(int32_t nTarget) { return m_Core.IsTargetFilled(nTarget); }
    virtual bool IsRenderTargetResolved(int32_t nTarget) { return m_Core.IsTargetResolved(nTarget); }
    virtual void MarkRenderTargetFilled(int32_t nTarget) { m_Core.SetTargetFilled(nTarget, true); }
    virtual void MarkRenderTargetUnresolved(int32_t nTarget) { m_Core.SetTargetResolved(nTarget, false); }
    // The target's description with the core's name; *pOut untouched for another handle.
    virtual void GetRenderTargetDesc(int32_t nTarget, RenderTargetDesc* pOut);
    // The first target whose name equals szName ignoring case; -1 when none.
    virtual int32_t FindRenderTarget(const char* szName) { return m_Core.FindTarget(szName); }
    // szName should be an interned text.
    virtual void SetRenderTargetName(int32_t nTarget, const char* szName) { m_Core.SetTargetName(nTarget, szName); }
    // Stream output; without it nothing is bound and every slot answers -1.
    virtual void SetStreamOutTarget(int32_t /*nIndex*/, int32_t /*nHandle*/, int32_t /*nOffset*/) {}
    virtual int32_t GetStreamOutTarget(int32_t /*nIndex*/) { return kNoResource; }

    // Device-reset notification and the resource-failure flag. Adding appends; removing moves
    // the last entry into the hole; unknown entries are ignored.
    virtual void AddResetCallback(void (*pfnCallback)()) { m_Core.ResetLists().AddCallback(pfnCallback); }
    virtual void RemoveResetCallback(void (*pfnCallback)()) { m_Core.ResetLists().RemoveCallback(pfnCallback); }
    virtual void AddResetListener(DeviceResetAware* pListener) { m_Core.ResetLists().AddListener(pListener); }
    virtual void RemoveResetListener(DeviceResetAware* pListener) { m_Core.ResetLists().RemoveListener(pListener); }
    virtual bool ResourceFailed() { return m_Core.ResourceFailed(); }
    virtual void ClearResourceFailureStatus() { m_Core.SetResourceFailed(false); }
    virtual void SetResourceFailed() { m_Core.SetResourceFailed(true); }
    // nLevel clamped to 0..2 selects anisotropy 1, 2 or the device's largest.
    virtual void SetAnisotropyPreset(int32_t /*nSampler*/, int32_t /*nLevel*/) {}
    // Copies the texture over the bound colour target.
    virtual void CopyPass(int32_t /*nTexture*/) {}
    // The API device object; null where there is none to hand out.
    virtual void* GetNativeDevice() { return nullptr; }

    // The kind of depth texture the renderer may sample.
    virtual int32_t DepthTextureType() = 0;
    // Whether a multisampled depth texture may be sampled: no back end permits it.
    int32_t DepthTexturePermitsAA() { return 0; }

    // GPU timers, start and end stored in microseconds once resolved. Without timer queries none
    // is made (null) and none resolves.
    virtual GpuTimer* CreateGpuTimer() { return nullptr; }
    virtual void BeginGpuTimer(GpuTimer* /*pTimer*/) {}
    virtual void EndGpuTimer(GpuTimer* /*pTimer*/) {}
    virtual bool ResolveGpuTimer(GpuTimer* /*pTimer*/) { return false; }

    // Failed rendering, multisampling, depth bounds and device loss. Only Direct3D 9 gives them
    // an effect; elsewhere they answer false or do nothing.
    // A failed-render state: set while the device cannot draw (a lost device whose reset has not
    // succeeded); the frame skips drawing while it holds and may clear it after waiting.
    virtual bool IsRenderFailed() { return false; }
    virtual void ClearRenderFailed() {}
    // Multisampled rasterisation of the following draws; it only has an effect on a
    // multisampled target.
    virtual void SetMultisample(bool /*bOn*/) {}
    // Whether the depth-bounds test is available.
    virtual bool SupportsDepthBounds() { return false; }
    // Asks the device to act as if it had been lost: the next HandleDeviceLost resets it.
    virtual void MarkDeviceLost() {}

    // What the core holds, for reading (tests, diagnostics).
    const DeviceCore& Core() const { return m_Core; }

protected:
    // The back end's lines of a report, the per-second line included, from the core's totals and
    // its own; the core zeroes its totals afterwards. Writes nothing by default.
    virtual void WriteStatsLines(StatsText& /*text*/, float /*fSeconds*/) {}
    // A render target the back end made (names and marks start here) or released.
    void TrackRenderTarget(int32_t nHandle, TAV::StrID name, bool bResolved = false)
    {
        m_Core.TrackTarget(nHandle, name, bResolved);
    }
    void ForgetRenderTarget(int32_t nHandle) { m_Core.ForgetTarget(nHandle); }
    // The description the back end keeps of a live render target, which the render-target
    // queries read; null for any other handle (and by default).
    virtual const RenderTargetDesc* FindTargetDesc(int32_t /*nTarget*/) { return nullptr; }

    DeviceCore m_Core;
};

// The "GX" log category (level 5): the devices' and the shader layer's reports.
extern TAV::LogCategory g_LogGX;

// The one device, set by start-up before Init; tests may point it at a double.
extern RenderDevice* g_pRenderDevice;

// Releases a handle its holder owns (a negative one holds nothing) on the device, if there is
// one, and leaves -1 in it.
void ReleaseDeviceHandle(int32_t& h);
// Creates a render target on the device with these fields of its description, the others left
// at their defaults; the handle, or what the device returns on failure.
int32_t CreateDeviceTarget(const TAV::StrID& name, int32_t nWidth, int32_t nHeight, int32_t nFlags, int32_t nFormat,
                           int32_t nMultisample = 0);

// The render thread (the main thread), recorded by the render device's Init; 0 before. Texture
// and shader code compare it with the calling thread before touching the device directly.
extern std::atomic<uint32_t> g_nRenderThreadId;

// Records the calling thread as the render thread; every back end's Init calls it first.
void RecordRenderThread();

}  // namespace GX
