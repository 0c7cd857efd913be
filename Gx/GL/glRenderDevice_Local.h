// What the OpenGL back end's units share: the device class, its format table, resource records and the module state behind every operation.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxResourceTable.h"
#include "Gx/GL/glEntryPoints.h"
#include "Platform/PlatformGLContext.h"
#include "Tav/Core/crStrID.h"

namespace GX {

// Format properties.
enum GLFormatProps : uint32_t {
    kGLCompressed = 1,
    kGLDepth = 2,
    kGLStencil = 4,
    kGLCompare = 8,
};

// One engine pixel format this back end can create.
struct GLFormat {
    int32_t m_nEngine;
    GLenum m_eFormat;  // the compressed internal format for compressed formats
    GLenum m_eType;
    GLenum m_eInternal;
    GLenum m_eSRGBInternal;  // 0 when none
    int32_t m_nBits;         // per pixel
    int32_t m_nBlock;        // block side (1 or 4)
    uint32_t m_uProps;

    bool Compressed() const { return m_uProps & kGLCompressed; }
    bool Depth() const { return m_uProps & kGLDepth; }
    bool Stencil() const { return m_uProps & kGLStencil; }
    // Bytes of one pixel row of nWidth pixels (for block formats: of a row of whole blocks,
    // a block row being m_nBlock such rows).
    int32_t RowBytes(int32_t nWidth) const
    {
        return (nWidth + m_nBlock - 1) / m_nBlock * m_nBlock * m_nBits / 8;
    }
    // Bytes of a level: block formats round both sides up to whole blocks.
    int32_t LevelBytes(int32_t nWidth, int32_t nHeight) const
    {
        return RowBytes(nWidth) * ((nHeight + m_nBlock - 1) / m_nBlock * m_nBlock);
    }
};
// Null for a format outside the table.
const GLFormat* FindGLFormat(int32_t nEngineFormat);
// The attachment point of a depth format: depth-stencil with stencil, else depth.
GLenum DepthAttachment(const GLFormat& format);

// One level (per face for cubes) locked for the CPU.
struct GLLock {
    int32_t m_nX = 0, m_nY = 0, m_nWidth = 0, m_nHeight = 0;
    int32_t m_nPitch = 0;
    int32_t m_nFlags = 0;
    std::vector<uint8_t> m_Staging;
    bool m_bLocked = false;
};

// Textures (types 1 to 3) and render targets (type 4).
struct GLTexture {
    int32_t m_nType = kResTexture;
    int32_t m_nWidth = 0, m_nHeight = 0, m_nDepth = 1, m_nLevels = 1;
    const GLFormat* m_pFormat = nullptr;
    bool m_bNotOwned = false;  // the back buffer
    GLuint m_uTexture = 0;
    GLuint m_uRenderbuffer = 0;
    // A texture's levels get their storage at its first use (GetGLTexture), not when it is made:
    // Mesa's software rasteriser zero-fills storage as it makes it, and a texture made up front
    // (the interface's second atlas page, 8 MB) may wait long for its first use.
    bool m_bStored = true;
    GLenum m_eStoreInternal = 0;  // the internal format its storage is made with
    // The sampler state last applied to the texture object; the first use sends everything.
    int32_t m_nFilter = -1;
    float m_fAnisotropy = 0.0f;
    float m_fLodBias = 0.0f;
    int32_t m_nWrapS = -1, m_nWrapT = -1;
    // Private framebuffers, made on first need: reading, drawing, and drawing into the texture of
    // a target that also has a renderbuffer.
    GLuint m_uReadFbo = 0, m_uDrawFbo = 0, m_uDrawFbo2 = 0;
    std::vector<GLLock> m_Locks;  // levels x faces, face-major within a level

    GLenum Target() const
    {
        return m_nType == kResCubeTexture ? GL_TEXTURE_CUBE_MAP : m_nType == kResVolumeTexture ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    }
    int32_t Faces() const { return m_nType == kResCubeTexture ? 6 : 1; }
    int32_t LevelWidth(int32_t nLevel) const { return std::max(1, m_nWidth >> nLevel); }
    int32_t LevelHeight(int32_t nLevel) const { return std::max(1, m_nHeight >> nLevel); }
    // The GL target of one face (cube faces), else Target().
    GLenum FaceTarget(int32_t nFace) const
    {
        return m_nType == kResCubeTexture ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + nFace) : Target();
    }
};

struct GLBuffer {
    GLuint m_uName = 0;
    int32_t m_nSize = 0;
    GLenum m_eUsage = GL_STATIC_DRAW;
    // Mesa's software rasteriser zero-fills a data store as it makes it: the store is made at the
    // buffer's first use instead, so that the many buffers a renderer makes up front (two
    // thousand road blocks, the immediate rings) cost nothing before they are drawn.
    bool m_bStored = false;
};
// Gives a buffer bound at eTarget its data store when it has none yet.
void StoreGLBuffer(GLBuffer& buffer, GLenum eTarget);

struct GLConstantBuffer {
    int32_t m_nSize = 0;
    int32_t m_nCurrent = 0;
    int32_t m_nBinding = -1;
    std::vector<GLuint> m_Names;
};

struct GLDeclElement {
    int32_t m_nAttribute;
    int32_t m_nStream;
    int32_t m_nType;
    int32_t m_nOffset;
    int32_t m_nDivisor;
};
struct GLDeclaration {
    std::vector<GLDeclElement> m_Elements;
};

struct GpuTimer {
    GLuint m_uQueries[2] = {0, 0};
    uint64_t m_uStart = 0;  // microseconds once resolved
    uint64_t m_uEnd = 0;
    bool m_bIssued = false;
};

constexpr int32_t kGLTextureUnits = 16;
constexpr int32_t kGLAttributes = 10;

struct GLTextureUnit {
    int32_t m_nTexture = -1;
    int32_t m_nFilter = 4;
    float m_fAnisotropy = 1.0f;
    float m_fLodBias = 0.0f;
    int32_t m_nWrapS = 1, m_nWrapT = 1, m_nWrapR = 1;
    GLenum m_eTarget = 0;  // 0: nothing bound
};

struct GLStream {
    int32_t m_nBuffer = kStateReset;
    int32_t m_nOffset = 0;
    int32_t m_nStride = 0;
};

// The three bound targets a framebuffer object stands for.
struct GLTargetSet {
    int32_t m_nColor0, m_nColor1, m_nDepth;
    bool operator==(const GLTargetSet& o) const
    {
        return m_nColor0 == o.m_nColor0 && m_nColor1 == o.m_nColor1 && m_nDepth == o.m_nDepth;
    }
};
struct GLTargetSetHash {
    size_t operator()(const GLTargetSet& s) const
    {
        return (size_t(uint32_t(s.m_nColor0)) * 0x9E3779B1u) ^ (size_t(uint32_t(s.m_nColor1)) * 0x85EBCA77u) ^
               (size_t(uint32_t(s.m_nDepth)) * 0xC2B2AE3Du);
    }
};

// Everything the back end knows, created with the device and gone with it. Render thread only.
struct GLDeviceState {
    PLAT::GLContext* m_pContext = nullptr;
    int32_t m_nVendor = kGLVendorUnknown;
    std::string m_sRenderer;
    GLuint m_uPresentFbo = 0;
    GLuint m_uVertexArray = 0;
    int32_t m_nBackBuffer = kNoResource;
    IShaderCache* m_pShaderCache = nullptr;
    ResourceTable m_Table;
    std::unordered_map<GLTargetSet, GLuint, GLTargetSetHash> m_Framebuffers;
    float m_fMaxAnisotropy = 0.0f;  // read once on first need

    // Dirty flags.
    bool m_bInputChanged = true;
    bool m_bTargetsChanged = true;
    // Programs: the one the next draw or uniform update makes current, and the one in use.
    GLuint m_uPendingProgram = 0;
    GLuint m_uProgram = 0;
    // Vertex input.
    int32_t m_nDeclaration = kStateReset;
    GLStream m_Streams[2];
    int32_t m_nIndexBuffer = kStateReset;
    int32_t m_nIndexFormat = kIndex16;
    bool m_abAttribEnabled[kGLAttributes] = {};
    int32_t m_anDivisor[kGLAttributes] = {};
    // Textures.
    GLTextureUnit m_Units[kGLTextureUnits];
    int32_t m_nActiveUnit = -1;
    // Pixel transfer settings last sent (row length in pixels and alignment).
    int32_t m_nUnpackRowLength = -1, m_nUnpackAlignment = -1;
    int32_t m_nPackRowLength = -1;
    // Fixed-function caches; -1 unknown.
    int32_t m_nDepthTest = -1, m_nDepthFunc = -1, m_nDepthWrite = -1;
    int32_t m_nStencilEnable = -1;
    // Per face (0 front, 1 back): compare, reference, read mask, write mask, fail, depth-fail, pass.
    int32_t m_anStencil[2][7] = {};
    int32_t m_nBlendEnable = -1;
    int32_t m_anBlend[6] = {};  // colour source, destination, operation; alpha the same
    float m_afBlendColor[4] = {};
    int32_t m_anColorMask[2] = {-1, -1};
    float m_fDepthBias = 0.0f, m_fSlopeBias = 0.0f;
    float m_fUnitsScale = 16777216.0f;
    int32_t m_nCullMode = -1;
    int32_t m_nFillMode = -1;
    int32_t m_nDither = -1;
    int32_t m_nPointSize = -1;
    int32_t m_nScissorEnable = -1;
    int32_t m_anScissor[4] = {-1, -1, -1, -1};  // left, top, width, height
    // The viewport, depth range and bound targets: the device core's.
    OutputState* m_pOutput = nullptr;
};

// The state of the live device; null without one.
extern GLDeviceState* g_pGLState;
inline GLDeviceState& GLS() { return *g_pGLState; }

// Reads (and so clears) the GL error flag: errors never change what an operation does.
inline void DrainGLError()
{
    if (g_GL.glGetError)
        while (g_GL.glGetError() != GL_NO_ERROR) {
        }
}

// The texture record of a texture or render-target handle; null for any other handle.
// A texture or target ready for GL use: its storage is made here on its first use. Null for a
// handle of another kind.
GLTexture* GetGLTexture(int32_t nHandle);
// The record alone, for its size and format, without making storage.
const GLTexture* FindGLTexture(int32_t nHandle);
// Binds the draw framebuffer of the bound targets when they changed.
void BindGLTargets();
// Drops (deleting them) the framebuffer objects that name the handle.
void DropGLFramebuffers(int32_t nHandle);
// Makes a texture unit active when it is not.
void ActivateGLUnit(int32_t nUnit);
// The program the next draw or uniform update makes current; 0 for none.
void SetPendingGLProgram(GLuint uProgram);
// glUseProgram(pending) when it differs from the program in use.
void UseGLPendingProgram();
// Makes uProgram current at once (uniform updates), keeping the cache right.
void UseGLProgram(GLuint uProgram);
// The vendor code of the live context (0 without one).
int32_t GetGLVendor();

// The OpenGL back end. All of its state lives in g_pGLState; the object holds only the base and
// its core.
class GLRenderDevice final : public RenderDevice {
public:
    GLRenderDevice();
    ~GLRenderDevice() override;

    int32_t GetDeviceType() override { return kDeviceOpenGL; }
    bool Init() override;
    void SetShaderCache(IShaderCache* pCache) override { GLS().m_pShaderCache = pCache; }
    IShaderCache* GetShaderCache() override { return GLS().m_pShaderCache; }
    void Present() override;
    bool OnWindowResize() override;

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
    int32_t GetBackBuffer() override { return GLS().m_nBackBuffer; }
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
    void SetColorWriteMask(int32_t nTarget, int32_t nMask) override;
    void SetDepthBias(float fBias, float fSlopeScale) override;
    void SetCullMode(int32_t nMode) override;
    void SetRasterState(int32_t nWhich, int32_t nValue) override;
    void ResetStateCache() override;
    void SetDefaultAnisotropy(int32_t nLevel) override;

    const char* GetAdapterName() override { return GLS().m_sRenderer.c_str(); }

    int32_t CreateRenderTarget(const RenderTargetDesc* pDesc) override;
    void SetRenderTarget(int32_t nIndex, int32_t nTarget) override;
    void ResolveRenderTarget(int32_t nTarget, const TAV::Box* pRect) override;
    void GetRenderTargetSize(int32_t nTarget, int32_t* pWidth, int32_t* pHeight) override;
    int32_t GetRenderTargetFormat(int32_t nTarget) override;
    void GetRenderTargetDesc(int32_t nTarget, RenderTargetDesc* pOut) override;

    int32_t DepthTextureType() override { return 2; }

    GpuTimer* CreateGpuTimer() override;
    void BeginGpuTimer(GpuTimer* pTimer) override;
    void EndGpuTimer(GpuTimer* pTimer) override;
    bool ResolveGpuTimer(GpuTimer* pTimer) override;

private:
    int32_t CreateTextureRecord(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                                int32_t nFormat);
    void SetUpVertexAttributes();
    // False while draw calls are disabled; else makes the pending program, the bound targets and
    // the vertex inputs current for a draw.
    bool PrepareDraw();
    void ApplySampler(int32_t nUnit);
    bool ClearCoversViewport(int32_t nTarget);
    void ClearInViewport(GLbitfield uMask, int32_t nSizeTarget);
};

}  // namespace GX
