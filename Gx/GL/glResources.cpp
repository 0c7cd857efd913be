// The OpenGL back end's resources: the format table, textures, buffers, declarations, render targets with the framebuffer cache, transfers, blits and fills.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// Compressed formats of the S3TC extension, which the core header leaves out.
constexpr GLenum kDXT1 = 0x83F1, kDXT3 = 0x83F2, kDXT5 = 0x83F3;
constexpr GLenum kSRGBDXT1 = 0x8C4D, kSRGBDXT3 = 0x8C4E, kSRGBDXT5 = 0x8C4F;

// Columns are the engine's number, transfer format, transfer type, internal format, sRGB internal
// format (0 where there is none), bits per pixel, block edge and property bits. FindGLFormat
// searches by number, so the gaps and the order of rows do no harm. Formats 28 and 30 repeat 24
// and 26 with kGLCompare added, which makes AllocateTexture turn on depth comparison.
const GLFormat kFormats[] = {
    {0, kDXT1, 0, kDXT1, kSRGBDXT1, 4, 4, kGLCompressed},
    {1, kDXT3, 0, kDXT3, kSRGBDXT3, 8, 4, kGLCompressed},
    {2, kDXT5, 0, kDXT5, kSRGBDXT5, 8, 4, kGLCompressed},
    {3, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA8, GL_SRGB8_ALPHA8, 32, 1, 0},
    {4, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB5, 0, 16, 1, 0},
    {5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RGB5_A1, 0, 16, 1, 0},
    {9, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGB8, GL_SRGB8, 32, 1, 0},
    {11, GL_RED, GL_UNSIGNED_BYTE, GL_R8, 0, 8, 1, 0},
    {17, GL_RGBA, GL_UNSIGNED_SHORT, GL_RGBA16, 0, 64, 1, 0},
    {18, GL_RED, GL_HALF_FLOAT, GL_R16F, 0, 16, 1, 0},
    {19, GL_RG, GL_HALF_FLOAT, GL_RG16F, 0, 32, 1, 0},
    {20, GL_RGBA, GL_HALF_FLOAT, GL_RGBA16F, 0, 64, 1, 0},
    {21, GL_RED, GL_FLOAT, GL_R32F, 0, 32, 1, 0},
    {22, GL_RG, GL_FLOAT, GL_RG32F, 0, 64, 1, 0},
    {23, GL_RGBA, GL_FLOAT, GL_RGBA32F, 0, 128, 1, 0},
    {24, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16, 0, 16, 1, kGLDepth},
    {26, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8, 0, 32, 1, kGLDepth | kGLStencil},
    {28, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16, 0, 16, 1, kGLDepth | kGLCompare},
    {30, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8, 0, 32, 1, kGLDepth | kGLStencil | kGLCompare},
};

// Maps a bind target to the glGetIntegerv name that reports its current binding. A target without
// its own case reads the 2D texture binding, so a new kind of target needs a case here or
// ScopedBind would put back the wrong name.
GLenum BindingQuery(GLenum eTarget)
{
    switch (eTarget) {
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_ARRAY_BUFFER: return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER: return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_UNIFORM_BUFFER: return GL_UNIFORM_BUFFER_BINDING;
    default: return GL_TEXTURE_BINDING_2D;
    }
}

// Binds a texture or buffer for the scope and puts back what was bound there before.
class ScopedBind {
public:
    // The old name is queried from GL, not taken from the state cache, so the cache stays true
    // without being told of the detour. For textures the binding is that of whichever unit is
    // active now, so the active unit must not change within the scope.
    ScopedBind(GLenum eTarget, GLuint uName, bool bBuffer) : m_eTarget(eTarget), m_bBuffer(bBuffer)
    {
        GLint nOld = 0;
        g_GL.glGetIntegerv(BindingQuery(eTarget), &nOld);
        m_uOld = GLuint(nOld);
        Bind(uName);
    }
    ~ScopedBind() { Bind(m_uOld); }
    // A copy would restore the old binding a second time, possibly in the middle of another scope.
    ScopedBind(const ScopedBind&) = delete;
    ScopedBind& operator=(const ScopedBind&) = delete;

private:
    void Bind(GLuint uName)
    {
        if (m_bBuffer)
            g_GL.glBindBuffer(m_eTarget, uName);
        else
            g_GL.glBindTexture(m_eTarget, uName);
    }
    GLenum m_eTarget;
    bool m_bBuffer;
    GLuint m_uOld = 0;
};

// Number of levels down to 1x1x1. The bit width of the OR equals that of the largest dimension:
// 256x64 gives 320, which is 9 bits wide, so 9 levels (256, 128, ... 1). Pass 0 for a depth that
// does not shrink with the levels.
int32_t FullChain(int32_t nWidth, int32_t nHeight, int32_t nDepth)
{
    return int32_t(std::bit_width(uint32_t(nWidth) | uint32_t(nHeight) | uint32_t(nDepth)));
}

// Storage of every level of t, whose name is bound at its target.
void StoreTextureLevels(const GLTexture& t, GLenum eInternal)
{
    // Null data reserves the storage and leaves the contents undefined. The internal format is
    // passed apart from the format row because a render target may ask for the sRGB variant.
    const GLFormat& f = *t.m_pFormat;
    for (int32_t i = 0; i < t.m_nLevels; ++i) {
        // Depth halves per level like the other sides and stops at 1: a depth of 8 gives 8, 4, 2,
        // 1, 1.
        const int32_t w = t.LevelWidth(i), h = t.LevelHeight(i), d = std::max(1, t.m_nDepth >> i);
        for (int32_t nFace = 0; nFace < t.Faces(); ++nFace) {
            if (f.Compressed())
                g_GL.glCompressedTexImage2D(t.FaceTarget(nFace), i, eInternal, w, h, 0, f.LevelBytes(w, h), nullptr);
            else if (t.m_nType == kResVolumeTexture)
                g_GL.glTexImage3D(GL_TEXTURE_3D, i, GLint(eInternal), w, h, d, 0, f.m_eFormat, f.m_eType, nullptr);
            else
                g_GL.glTexImage2D(t.FaceTarget(nFace), i, GLint(eInternal), w, h, 0, f.m_eFormat, f.m_eType, nullptr);
        }
    }
}

// A texture name with t's level range and compare mode; its levels are stored now, or at first
// use (GetGLTexture) when bStore is false.
GLuint AllocateTexture(const GLTexture& t, GLenum eInternal, bool bStore = true)
{
    // Needs m_nType, m_nLevels and m_pFormat filled in first, since the target, the level range
    // and the compare mode come from them. The caller owns the returned name.
    GLuint uName = 0;
    g_GL.glGenTextures(1, &uName);
    ScopedBind bind(t.Target(), uName, false);
    // GL's default maximum level is 1000, so without this a texture with a shortened chain would
    // count as incomplete when sampled with mipmaps.
    g_GL.glTexParameteri(t.Target(), GL_TEXTURE_MAX_LEVEL, t.m_nLevels - 1);
    if (bStore)
        StoreTextureLevels(t, eInternal);
    // Sampling then returns the result of comparing the reference coordinate with the stored
    // depth, as shadow samplers expect, instead of the depth itself.
    if (t.m_pFormat->m_uProps & kGLCompare)
        g_GL.glTexParameteri(t.Target(), GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    return uName;
}

// Private framebuffers use a single attachment point, so colour goes to slot 0 whatever slot the
// target has in the device's output.
GLenum AttachmentOf(const GLFormat& f)
{
    return f.Depth() ? DepthAttachment(f) : GL_COLOR_ATTACHMENT0;
}

// The bits serve both glClear and glBlitFramebuffer. Stencil is included for combined formats, so
// filling or copying such a target covers both parts.
GLbitfield ClearBitsOf(const GLFormat& f)
{
    if (!f.Depth())
        return GL_COLOR_BUFFER_BIT;
    return f.Stencil() ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_DEPTH_BUFFER_BIT;
}

// Attaches one level (or face) of a texture, or the renderbuffer of a target without one.
void AttachLevel(GLenum eFramebuffer, GLenum eAttachment, const GLTexture& t, int32_t nLevel, int32_t nFace)
{
    // The texture wins here, while AttachTarget prefers the renderbuffer. For a target that has
    // both, reads, blits and fills through this function work on the texture, and drawing goes to
    // the renderbuffer until ResolveRenderTarget copies it over.
    if (t.m_uTexture)
        g_GL.glFramebufferTexture2D(eFramebuffer, eAttachment, t.FaceTarget(nFace), t.m_uTexture, nLevel);
    else
        g_GL.glFramebufferRenderbuffer(eFramebuffer, eAttachment, GL_RENDERBUFFER, t.m_uRenderbuffer);
}

// The framebuffer-cache attachment: the renderbuffer when the target has one.
void AttachTarget(GLenum eAttachment, const GLTexture& t)
{
    // Level 0 of a 2D texture is assumed, so the device's output can't name a cube face or a lower
    // level.
    if (t.m_uRenderbuffer)
        g_GL.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, eAttachment, GL_RENDERBUFFER, t.m_uRenderbuffer);
    else
        g_GL.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, eAttachment, GL_TEXTURE_2D, t.m_uTexture, 0);
}

void DeletePrivateFramebuffers(GLTexture& t)
{
    // Zeroing the name lets PrivateFramebuffer make a new one later and makes a second call
    // harmless.
    for (GLuint* p : {&t.m_uReadFbo, &t.m_uDrawFbo, &t.m_uDrawFbo2})
        if (*p) {
            g_GL.glDeleteFramebuffers(1, p);
            *p = 0;
        }
}

// Takes the member by reference so that the name made on first use is kept in the texture and used
// again. DeletePrivateFramebuffers frees it.
GLuint PrivateFramebuffer(GLuint& uFbo)
{
    if (!uFbo)
        g_GL.glGenFramebuffers(1, &uFbo);
    return uFbo;
}

// A region of a level with width or height 0 standing for the rest of it; false when it does
// not lie inside the level.
bool ResolveRegion(const GLTexture& t, int32_t nLevel, int32_t nX, int32_t nY, int32_t& nWidth, int32_t& nHeight)
{
    // In a level 256 wide, nX 64 with width 0 becomes 192. nX 256 with width 0 gives 0 and is
    // refused.
    const int32_t nLevelW = t.LevelWidth(nLevel), nLevelH = t.LevelHeight(nLevel);
    if (nWidth == 0)
        nWidth = nLevelW - nX;
    if (nHeight == 0)
        nHeight = nLevelH - nY;
    // The bounds are tested by subtraction because nX + nWidth could overflow for huge arguments.
    // The width and height are tested as positive first, which keeps the subtraction in range. The
    // caller's sizes may already have been changed when false is returned.
    return nX >= 0 && nY >= 0 && nWidth > 0 && nHeight > 0 && nX <= nLevelW - nWidth && nY <= nLevelH - nHeight;
}

bool ValidLevel(const GLTexture& t, int32_t nLevel, int32_t nFace)
{
    // For a volume nFace is the slice, so it is limited by the depth instead of the face count.
    // UpdateTexture passes it on as the z offset.
    const int32_t nFaces = t.m_nType == kResVolumeTexture ? t.m_nDepth : t.Faces();
    return nLevel >= 0 && nLevel < t.m_nLevels && nFace >= 0 && nFace < nFaces;
}

GLenum BufferTarget(int32_t nType)
{
    return nType == kResIndexBuffer ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

// Returns null for a handle that is not a vertex or index buffer. The type goes out as well
// because callers need it to choose the bind target.
GLBuffer* GetBuffer(int32_t nHandle, int32_t& nType)
{
    nType = GLS().m_Table.GetType(nHandle);
    if (nType != kResVertexBuffer && nType != kResIndexBuffer)
        return nullptr;
    return static_cast<GLBuffer*>(GLS().m_Table.Get(nHandle));
}

void SetPackRowLength(int32_t nPitch, const GLFormat& f)
{
    // GL counts row length in pixels and the callers have bytes: a pitch of 1024 at 32 bits gives
    // 256. The last value is cached so repeated reads of the same shape skip the GL call, which
    // means GL_PACK_ROW_LENGTH must not be set without updating the cache.
    const int32_t nRow = nPitch * 8 / f.m_nBits;
    if (nRow != GLS().m_nPackRowLength) {
        g_GL.glPixelStorei(GL_PACK_ROW_LENGTH, nRow);
        GLS().m_nPackRowLength = nRow;
    }
}

}  // namespace

// Returns null for a number the table lacks, which the create functions turn into kNoResource. The
// pointer is into a constant table, so textures can keep it for life.
const GLFormat* FindGLFormat(int32_t nEngineFormat)
{
    for (const GLFormat& f : kFormats)
        if (f.m_nEngine == nEngineFormat)
            return &f;
    return nullptr;
}

GLenum DepthAttachment(const GLFormat& format)
{
    // A packed depth-stencil image has to go on the combined point, or its stencil part would not
    // be attached.
    return format.Stencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// Looks the texture up without storing its levels, which suits queries such as GetTextureInfo.
// Code about to hand the texture to GL should go through GetGLTexture.
const GLTexture* FindGLTexture(int32_t nHandle)
{
    const int32_t nType = GLS().m_Table.GetType(nHandle);
    // A range test: the texture kinds must keep consecutive values from kResTexture to
    // kResRenderTarget, as the object is cast to GLTexture on the strength of it.
    if (nType < kResTexture || nType > kResRenderTarget)
        return nullptr;
    return static_cast<const GLTexture*>(GLS().m_Table.Get(nHandle));
}

// Gives the texture with its levels in place, making them on the first call. A texture that is
// created and released without being used thus never takes storage. Null for a handle that is not
// a texture.
GLTexture* GetGLTexture(int32_t nHandle)
{
    GLTexture* pTex = const_cast<GLTexture*>(FindGLTexture(nHandle));
    if (pTex && !pTex->m_bStored) {
        // The caller may be in the middle of setting up units, so the binding is put back when
        // this block ends.
        ScopedBind bind(pTex->Target(), pTex->m_uTexture, false);
        StoreTextureLevels(*pTex, pTex->m_eStoreInternal);
        pTex->m_bStored = true;
        DrainGLError();
    }
    return pTex;
}

// Cached framebuffers are keyed by handle. One left behind would be found again when a new target
// received the same handle, and would still have the old attachments.
void DropGLFramebuffers(int32_t nHandle)
{
    auto& fbos = GLS().m_Framebuffers;
    for (auto it = fbos.begin(); it != fbos.end();) {
        const GLTargetSet& set = it->first;
        if (set.m_nColor0 == nHandle || set.m_nColor1 == nHandle || set.m_nDepth == nHandle) {
            g_GL.glDeleteFramebuffers(1, &it->second);
            // erase returns the next entry, so the iterator moves on without an increment here.
            it = fbos.erase(it);
        } else {
            ++it;
        }
    }
}

// Makes the draw framebuffer match the output's two colour targets and depth target. Framebuffers
// are built once per combination and found again by their three handles. Code that binds another
// draw framebuffer sets m_bTargetsChanged so that this one is bound again.
void BindGLTargets()
{
    GLDeviceState& s = GLS();
    const GLTargetSet set{s.m_pOutput->m_anColor[0], s.m_pOutput->m_anColor[1], s.m_pOutput->m_nDepthTarget};
    auto it = s.m_Framebuffers.find(set);
    if (it == s.m_Framebuffers.end()) {
        GLuint uFbo = 0;
        g_GL.glGenFramebuffers(1, &uFbo);
        g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, uFbo);
        // An empty slot gives null and gets no attachment. GetGLTexture also stores the levels if
        // that is still to do, since an image without storage would leave the framebuffer
        // incomplete.
        if (const GLTexture* pDepth = GetGLTexture(set.m_nDepth))
            AttachTarget(DepthAttachment(*pDepth->m_pFormat), *pDepth);
        for (int i = 0; i < 2; ++i)
            if (const GLTexture* pColor = GetGLTexture(s.m_pOutput->m_anColor[i]))
                AttachTarget(GLenum(GL_COLOR_ATTACHMENT0 + i), *pColor);
        s.m_Framebuffers.emplace(set, uFbo);
    } else {
        g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, it->second);
    }
    // An empty slot must be GL_NONE, or it would name an attachment that does not exist. With
    // depth alone both entries are GL_NONE; with colour only in slot 1 they are GL_NONE and
    // GL_COLOR_ATTACHMENT1, so shader outputs keep their slot.
    const GLenum buffers[2] = {s.m_pOutput->m_anColor[0] >= 0 ? GLenum(GL_COLOR_ATTACHMENT0) : GLenum(GL_NONE),
                               s.m_pOutput->m_anColor[1] >= 0 ? GLenum(GL_COLOR_ATTACHMENT1) : GLenum(GL_NONE)};
    g_GL.glDrawBuffers(2, buffers);
    s.m_bTargetsChanged = false;
}

// Shared by the 2D, cube and volume textures. It fills in the record, makes a GL name without
// storage and enters both in the handle table, returning a negative value on failure.
int32_t GLRenderDevice::CreateTextureRecord(int32_t nType, int32_t nWidth, int32_t nHeight, int32_t nDepth,
                                            int32_t nMips, int32_t nFormat)
{
    const GLFormat* pFormat = FindGLFormat(nFormat);
    if (!pFormat || nWidth <= 0 || nHeight <= 0 || nDepth <= 0)
        return kNoResource;
    GLTexture* pTex = new (std::nothrow) GLTexture;
    if (!pTex)
        return kNoResource;
    pTex->m_nType = nType;
    pTex->m_nWidth = nWidth;
    pTex->m_nHeight = nHeight;
    pTex->m_nDepth = nDepth;
    // Only a volume's depth shrinks with the levels, so the other kinds leave it out of the count.
    const int32_t nFull = FullChain(nWidth, nHeight, nType == kResVolumeTexture ? nDepth : 0);
    // Zero, a negative count or more levels than the chain holds all mean the full chain. For
    // 256x256, 0 and 20 both give 9, while 3 stays 3.
    pTex->m_nLevels = nMips <= 0 || nMips > nFull ? nFull : nMips;
    pTex->m_pFormat = pFormat;
    pTex->m_uTexture = AllocateTexture(*pTex, pFormat->m_eInternal, false);
    // Marks the levels as still to be made, with the internal format to use, for the first
    // GetGLTexture.
    pTex->m_bStored = false;
    pTex->m_eStoreInternal = pFormat->m_eInternal;
    // One lock per level and face, found at level * faces + face: in a cube, level 2 and face 3 is
    // entry 15. The size is fixed here, so references into it stay valid.
    pTex->m_Locks.resize(size_t(pTex->m_nLevels) * size_t(pTex->Faces()));
    DrainGLError();
    const int32_t nHandle = GLS().m_Table.Add(nType, pTex);
    // The table did not take the object, so nothing else will free it or its GL name.
    if (nHandle < 0) {
        g_GL.glDeleteTextures(1, &pTex->m_uTexture);
        delete pTex;
    }
    return nHandle;
}

int32_t GLRenderDevice::CreateTexture(int32_t nWidth, int32_t nHeight, int32_t nMips, int32_t nFormat, int32_t)
{
    return CreateTextureRecord(kResTexture, nWidth, nHeight, 1, nMips, nFormat);
}

int32_t GLRenderDevice::CreateCubeTexture(int32_t nSize, int32_t nMips, int32_t nFormat, int32_t)
{
    return CreateTextureRecord(kResCubeTexture, nSize, nSize, 1, nMips, nFormat);
}

int32_t GLRenderDevice::CreateVolumeTexture(int32_t nWidth, int32_t nHeight, int32_t nDepth, int32_t nMips,
                                            int32_t nFormat, int32_t)
{
    return CreateTextureRecord(kResVolumeTexture, nWidth, nHeight, nDepth, nMips, nFormat);
}

// Makes only the name and the record. The store waits for StoreGLBuffer or a full UpdateBuffer,
// which lets a buffer filled in one go be created with its data.
static int32_t CreateBuffer(int32_t nType, int32_t nBytes, int32_t nFlags)
{
    if (nBytes <= 0)
        return kNoResource;
    GLBuffer* pBuffer = new (std::nothrow) GLBuffer;
    if (!pBuffer)
        return kNoResource;
    pBuffer->m_nSize = nBytes;
    pBuffer->m_eUsage = (nFlags & kBufferDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    g_GL.glGenBuffers(1, &pBuffer->m_uName);
    DrainGLError();
    const int32_t nHandle = GLS().m_Table.Add(nType, pBuffer);
    if (nHandle < 0) {
        g_GL.glDeleteBuffers(1, &pBuffer->m_uName);
        delete pBuffer;
    }
    return nHandle;
}

// The buffer must already be bound at eTarget. Its contents are undefined until written, and later
// calls do nothing.
void StoreGLBuffer(GLBuffer& buffer, GLenum eTarget)
{
    if (buffer.m_bStored)
        return;
    g_GL.glBufferData(eTarget, buffer.m_nSize, nullptr, buffer.m_eUsage);
    buffer.m_bStored = true;
}

int32_t GLRenderDevice::CreateVertexBuffer(int32_t nBytes, int32_t nFlags)
{
    return CreateBuffer(kResVertexBuffer, nBytes, nFlags);
}

int32_t GLRenderDevice::CreateIndexBuffer(int32_t nBytes, int32_t nFlags)
{
    return CreateBuffer(kResIndexBuffer, nBytes, nFlags);
}

// Makes nCount GL buffers of nBytes behind one handle. UpdateConstantBuffer goes round them, so
// new constants need not overwrite the ones that earlier draws may still be reading.
int32_t GLRenderDevice::CreateConstantBuffer(int32_t nBytes, int32_t nCount)
{
    if (nBytes <= 0 || nCount <= 0)
        return kNoResource;
    GLConstantBuffer* pBuffer = new (std::nothrow) GLConstantBuffer;
    if (!pBuffer)
        return kNoResource;
    pBuffer->m_nSize = nBytes;
    pBuffer->m_Names.resize(size_t(nCount));
    g_GL.glGenBuffers(nCount, pBuffer->m_Names.data());
    {
        // Binding 0 is just a start: the loop rebinds directly, and the scope's end puts back what
        // was bound before.
        ScopedBind bind(GL_UNIFORM_BUFFER, 0, true);
        for (GLuint uName : pBuffer->m_Names) {
            g_GL.glBindBuffer(GL_UNIFORM_BUFFER, uName);
            g_GL.glBufferData(GL_UNIFORM_BUFFER, nBytes, nullptr, GL_DYNAMIC_DRAW);
        }
    }
    DrainGLError();
    const int32_t nHandle = GLS().m_Table.Add(kResConstantBuffer, pBuffer);
    if (nHandle < 0) {
        g_GL.glDeleteBuffers(nCount, pBuffer->m_Names.data());
        delete pBuffer;
    }
    return nHandle;
}

// Copies the elements, so the caller's array need not outlive the call. A count of 0 is valid and
// may come with a null pointer.
int32_t GLRenderDevice::CreateVertexDeclaration(int32_t nCount, const VertexElement* pElements)
{
    if (nCount < 0 || (nCount > 0 && !pElements))
        return kNoResource;
    GLDeclaration* pDecl = new (std::nothrow) GLDeclaration;
    if (!pDecl)
        return kNoResource;
    for (int32_t i = 0; i < nCount; ++i) {
        const VertexElement& e = pElements[i];
        pDecl->m_Elements.push_back({e.m_nUsage, e.m_nStream, e.m_nType, e.m_nOffset, e.m_nInstance});
    }
    const int32_t nHandle = GLS().m_Table.Add(kResVertexDeclaration, pDecl);
    if (nHandle < 0)
        delete pDecl;
    return nHandle;
}

// Takes the handle out of the device's cached state first, then frees the GL names and the record,
// and gives up the handle last. An unknown handle is ignored.
void GLRenderDevice::ReleaseResource(int32_t nHandle)
{
    GLDeviceState& s = GLS();
    const int32_t nType = s.m_Table.GetType(nHandle);
    void* pObject = s.m_Table.Get(nHandle);
    if (!nType)
        return;
    switch (nType) {
    case kResTexture:
    case kResCubeTexture:
    case kResVolumeTexture:
    case kResRenderTarget: {
        GLTexture* pTex = static_cast<GLTexture*>(pObject);
        // The display's image belongs to the window, so its record and handle stay in place.
        if (pTex->m_bNotOwned)
            return;
        // The output must stop naming the target before the record goes, or the next BindGLTargets
        // would look up a dead handle.
        for (int i = 0; i < 2; ++i)
            if (s.m_pOutput->m_anColor[i] == nHandle) {
                s.m_pOutput->m_anColor[i] = kNoResource;
                s.m_bTargetsChanged = true;
            }
        if (s.m_pOutput->m_nDepthTarget == nHandle) {
            s.m_pOutput->m_nDepthTarget = kNoResource;
            s.m_bTargetsChanged = true;
        }
        // A unit still naming the handle would let a later texture under the same handle pass
        // for the one bound.
        for (int32_t i = 0; i < kGLTextureUnits; ++i)
            if (s.m_Units[i].m_nTexture == nHandle)
                SetTexture(i, kNoResource, 0);
        if (pTex->m_uTexture)
            g_GL.glDeleteTextures(1, &pTex->m_uTexture);
        if (pTex->m_uRenderbuffer)
            g_GL.glDeleteRenderbuffers(1, &pTex->m_uRenderbuffer);
        // Runs while the handle still means this texture, for after Remove a new resource could
        // carry it.
        DropGLFramebuffers(nHandle);
        DeletePrivateFramebuffers(*pTex);
        delete pTex;
        ForgetRenderTarget(nHandle);
        break;
    }
    case kResVertexBuffer: {
        GLBuffer* pBuffer = static_cast<GLBuffer*>(pObject);
        // Clearing the stream and raising m_bInputChanged has the vertex input set up again
        // instead of drawing from a deleted buffer.
        for (GLStream& stream : s.m_Streams)
            if (stream.m_nBuffer == nHandle) {
                stream.m_nBuffer = kNoResource;
                s.m_bInputChanged = true;
            }
        g_GL.glDeleteBuffers(1, &pBuffer->m_uName);
        delete pBuffer;
        break;
    }
    case kResIndexBuffer: {
        GLBuffer* pBuffer = static_cast<GLBuffer*>(pObject);
        // The cache must not go on naming a handle that a later index buffer might receive.
        if (s.m_nIndexBuffer == nHandle)
            s.m_nIndexBuffer = kStateReset;
        g_GL.glDeleteBuffers(1, &pBuffer->m_uName);
        delete pBuffer;
        break;
    }
    case kResConstantBuffer: {
        GLConstantBuffer* pBuffer = static_cast<GLConstantBuffer*>(pObject);
        g_GL.glDeleteBuffers(GLsizei(pBuffer->m_Names.size()), pBuffer->m_Names.data());
        delete pBuffer;
        break;
    }
    case kResVertexDeclaration:
        if (s.m_nDeclaration == nHandle) {
            s.m_nDeclaration = kStateReset;
            s.m_bInputChanged = true;
        }
        delete static_cast<GLDeclaration*>(pObject);
        break;
    default: break;
    }
    // Comes last because the handle may be given out again from here on, and by now no cached
    // state cleared above refers to it.
    s.m_Table.Remove(nHandle);
    DrainGLError();
}

int32_t GLRenderDevice::GetResourceType(int32_t nHandle)
{
    return GLS().m_Table.GetType(nHandle);
}

// Answers from the table alone, without asking the driver. Depth-stencil use is the one usage that
// is checked, and it needs a depth format.
bool GLRenderDevice::IsFormatSupported(int32_t nFormat, int32_t nUsage)
{
    const GLFormat* pFormat = FindGLFormat(nFormat);
    if (!pFormat)
        return false;
    return !(nUsage & kUsageDepthStencil) || pFormat->Depth();
}

void GLRenderDevice::GetTextureInfo(int32_t nHandle, TextureInfo* pInfo)
{
    if (!pInfo)
        return;
    *pInfo = TextureInfo();
    // The type is reported for other resources too, such as buffers. Their sizes keep the defaults
    // set above.
    pInfo->m_nType = GLS().m_Table.GetType(nHandle);
    if (const GLTexture* pTex = FindGLTexture(nHandle)) {
        pInfo->m_nWidth = pTex->m_nWidth;
        pInfo->m_nHeight = pTex->m_nHeight;
        pInfo->m_nDepth = pTex->m_nDepth;
        pInfo->m_nMips = pTex->m_nLevels;
        pInfo->m_nFormat = pTex->m_pFormat->m_nEngine;
    }
}

// Writes the current copy, points the binding at it and moves to the next. With three copies
// successive calls use 0, 1, 2, 0, so a copy is written again only after the others have had their
// turn.
void GLRenderDevice::UpdateConstantBuffer(int32_t nHandle, int32_t nBytes, const void* pData)
{
    GLConstantBuffer* pBuffer = GLS().m_Table.Get<GLConstantBuffer>(nHandle, kResConstantBuffer);
    if (!pBuffer || !pData || nBytes < 0)
        return;
    // 0 means the whole buffer and larger counts are cut to its size, so with 0 the source must
    // hold m_nSize bytes.
    if (nBytes == 0 || nBytes > pBuffer->m_nSize)
        nBytes = pBuffer->m_nSize;
    const GLuint uName = pBuffer->m_Names[size_t(pBuffer->m_nCurrent)];
    {
        ScopedBind bind(GL_UNIFORM_BUFFER, uName, true);
        g_GL.glBufferSubData(GL_UNIFORM_BUFFER, 0, nBytes, pData);
    }
    // The copy's name changes with each update, so a buffer in use must be rebound at its slot or
    // shaders would go on reading the previous one. A negative binding means it is not attached to
    // a slot.
    if (pBuffer->m_nBinding >= 0)
        g_GL.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(pBuffer->m_nBinding), uName);
    pBuffer->m_nCurrent = (pBuffer->m_nCurrent + 1) % int32_t(pBuffer->m_Names.size());
    DrainGLError();
}

// Fills the lower levels from level 0. Targets without a texture and single-level textures have
// nothing to fill.
void GLRenderDevice::GenerateMips(int32_t nHandle)
{
    const GLTexture* pTex = GetGLTexture(nHandle);
    if (!pTex || !pTex->m_uTexture || pTex->m_nLevels <= 1)
        return;
    ScopedBind bind(pTex->Target(), pTex->m_uTexture, false);
    g_GL.glGenerateMipmap(pTex->Target());
    DrainGLError();
}

void GLRenderDevice::UpdateBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t, const void* pData)
{
    int32_t nType = 0;
    GLBuffer* pBuffer = GetBuffer(nHandle, nType);
    if (!pBuffer || !pData || nOffset < 0 || nOffset > pBuffer->m_nSize || nBytes < 0)
        return;
    // A size of 0 or one past the end means the rest of the buffer: with 1000 bytes and offset
    // 900, both 0 and 500 become 100.
    if (nBytes == 0 || nBytes > pBuffer->m_nSize - nOffset)
        nBytes = pBuffer->m_nSize - nOffset;
    ScopedBind bind(BufferTarget(nType), pBuffer->m_uName, true);
    if (!pBuffer->m_bStored && nOffset == 0 && nBytes == pBuffer->m_nSize) {
        // The whole of a buffer not yet stored: its store is made with the data, not zeroed first.
        g_GL.glBufferData(BufferTarget(nType), nBytes, pData, pBuffer->m_eUsage);
        pBuffer->m_bStored = true;
    } else {
        StoreGLBuffer(*pBuffer, BufferTarget(nType));
        g_GL.glBufferSubData(BufferTarget(nType), nOffset, nBytes, pData);
    }
    DrainGLError();
}

// Maps part of the buffer and returns 0 with the address in ppOut, or -1 with null there. The
// address holds until UnlockBuffer. Unlike in UpdateBuffer, an offset equal to the size is
// refused, since GL can't map an empty range.
int32_t GLRenderDevice::LockBuffer(int32_t nHandle, int32_t nOffset, int32_t nBytes, int32_t nLockFlags, void** ppOut)
{
    if (ppOut)
        *ppOut = nullptr;
    int32_t nType = 0;
    GLBuffer* pBuffer = GetBuffer(nHandle, nType);
    if (!pBuffer || !ppOut || nOffset < 0 || nOffset >= pBuffer->m_nSize || nBytes < 0)
        return -1;
    if (nBytes == 0 || nBytes > pBuffer->m_nSize - nOffset)
        nBytes = pBuffer->m_nSize - nOffset;
    GLbitfield uAccess = 0;
    if (nLockFlags & kLockRead)
        uAccess |= GL_MAP_READ_BIT;
    if (nLockFlags & kLockWrite)
        uAccess |= GL_MAP_WRITE_BIT;
    // Discard lets the driver hand out fresh memory instead of waiting for draws that still use
    // the old contents. No-overwrite skips that wait altogether, so the caller must keep off
    // ranges the GPU is still reading.
    if (nLockFlags & kLockDiscard)
        uAccess |= GL_MAP_INVALIDATE_BUFFER_BIT;
    if (nLockFlags & kLockNoOverwrite)
        uAccess |= GL_MAP_UNSYNCHRONIZED_BIT;
    // No access bits is a plain lock, as on the other back ends: the range may be written, and
    // also read unless it is discarded or unsynchronised (GL maps nothing without an access bit).
    if (!(nLockFlags & kLockReadWrite))
        uAccess |= (nLockFlags & (kLockDiscard | kLockNoOverwrite)) ? GL_MAP_WRITE_BIT : (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    ScopedBind bind(BufferTarget(nType), pBuffer->m_uName, true);
    // A buffer without a store can't be mapped. The mapping belongs to the buffer and not to the
    // binding, so it outlives the ScopedBind.
    StoreGLBuffer(*pBuffer, BufferTarget(nType));
    *ppOut = g_GL.glMapBufferRange(BufferTarget(nType), nOffset, nBytes, uAccess);
    DrainGLError();
    return *ppOut ? 0 : -1;
}

void GLRenderDevice::UnlockBuffer(int32_t nHandle)
{
    int32_t nType = 0;
    GLBuffer* pBuffer = GetBuffer(nHandle, nType);
    if (!pBuffer)
        return;
    ScopedBind bind(BufferTarget(nType), pBuffer->m_uName, true);
    g_GL.glUnmapBuffer(BufferTarget(nType));
    DrainGLError();
}

// Uploads a region of one face, or of one slice of a volume. A pitch of 0 means tightly packed
// rows, and a width or height of 0 means the rest of the level. The GL row settings are cached in
// the device state.
void GLRenderDevice::UpdateTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                   int32_t nWidth, int32_t nHeight, int32_t nPitch, const void* pData)
{
    GLTexture* pTex = GetGLTexture(nHandle);
    if (!pTex || !pTex->m_uTexture || !pData || !ValidLevel(*pTex, nMip, nFace) ||
        !ResolveRegion(*pTex, nMip, nX, nY, nWidth, nHeight))
        return;
    GLDeviceState& s = GLS();
    const GLFormat& f = *pTex->m_pFormat;
    const uint8_t* pSource = static_cast<const uint8_t*>(pData);
    std::vector<uint8_t> tight;
    ScopedBind bind(pTex->Target(), pTex->m_uTexture, false);
    if (f.Compressed()) {
        // nRow counts bytes per row of pixels, and a row of blocks holds m_nBlock of those. For
        // 64x64 at 4 bits per pixel nRow is 32, a block row 128 bytes, and 16 block rows make
        // 2048. The caller's pitch is in the same unit.
        const int32_t nRow = f.RowBytes(nWidth);
        const int32_t nBlockRows = (nHeight + f.m_nBlock - 1) / f.m_nBlock;
        const int32_t nBlockRowBytes = nRow * f.m_nBlock;
        // The compressed upload takes blocks end to end, so a source with another pitch is
        // gathered into a tight copy first.
        if (nPitch != 0 && nPitch != nRow) {
            tight.resize(size_t(nBlockRowBytes) * size_t(nBlockRows));
            for (int32_t i = 0; i < nBlockRows; ++i)
                std::memcpy(&tight[size_t(i) * size_t(nBlockRowBytes)],
                            pSource + ptrdiff_t(i) * nPitch * f.m_nBlock, size_t(nBlockRowBytes));
            pSource = tight.data();
        }
        g_GL.glCompressedTexSubImage2D(pTex->FaceTarget(nFace), nMip, nX, nY, nWidth, nHeight, f.m_eFormat,
                                       nBlockRowBytes * nBlockRows, pSource);
    } else {
        const int32_t nBytesPerPixel = f.m_nBits / 8;
        const int32_t nRow = nWidth * nBytesPerPixel;
        if (nPitch == 0)
            nPitch = nRow;
        // pSource is the top row, and each further row lies at a lower address. GL row lengths
        // can't be negative, hence the copy.
        if (nPitch < 0) {
            // Rows run bottom-up in memory: gather them top-down.
            tight.resize(size_t(nRow) * size_t(nHeight));
            for (int32_t y = 0; y < nHeight; ++y)
                std::memcpy(&tight[size_t(y) * size_t(nRow)], pSource + ptrdiff_t(y) * nPitch, size_t(nRow));
            pSource = tight.data();
            nPitch = nRow;
        }
        // Both go together: a row length kept from another format with a larger alignment would
        // pad these rows.
        const int32_t nRowLength = nPitch / nBytesPerPixel;
        // GL accepts alignments of 1, 2, 4 and 8, so 16-byte pixels use 8. An 8-bit image 100 wide
        // with a pitch of 128 gets row length 128 and alignment 1, and GL steps exactly 128 bytes
        // per row.
        const int32_t nAlignment = std::min(nBytesPerPixel, 8);
        if (nRowLength != s.m_nUnpackRowLength || nAlignment != s.m_nUnpackAlignment) {
            g_GL.glPixelStorei(GL_UNPACK_ROW_LENGTH, nRowLength);
            g_GL.glPixelStorei(GL_UNPACK_ALIGNMENT, nAlignment);
            s.m_nUnpackRowLength = nRowLength;
            s.m_nUnpackAlignment = nAlignment;
        }
        if (pTex->m_nType == kResVolumeTexture)
            g_GL.glTexSubImage3D(GL_TEXTURE_3D, nMip, nX, nY, nFace, nWidth, nHeight, 1, f.m_eFormat, f.m_eType, pSource);
        else
            g_GL.glTexSubImage2D(pTex->FaceTarget(nFace), nMip, nX, nY, nWidth, nHeight, f.m_eFormat, f.m_eType,
                                 pSource);
    }
    DrainGLError();
}

// Reads by one of three ways: compressed levels whole, complete texture levels with glGetTexImage,
// and partial regions or targets without a texture through a framebuffer. Bad arguments leave
// pData as it was.
void GLRenderDevice::ReadTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                 int32_t nWidth, int32_t nHeight, int32_t nPitch, void* pData)
{
    GLTexture* pTex = GetGLTexture(nHandle);
    // Volume levels hold several slices; nothing here reads one of them.
    if (!pTex || !pData || pTex->m_nType == kResVolumeTexture || !ValidLevel(*pTex, nMip, nFace) ||
        !ResolveRegion(*pTex, nMip, nX, nY, nWidth, nHeight))
        return;
    const GLFormat& f = *pTex->m_pFormat;
    if (nPitch <= 0)
        nPitch = f.RowBytes(nWidth);
    if (f.Compressed()) {
        if (!pTex->m_uTexture)
            return;
        ScopedBind bind(pTex->Target(), pTex->m_uTexture, false);
        // GL returns the entire level here, so pData must have room for it even when the region is
        // smaller. LockTexture sizes its memory for this.
        g_GL.glGetCompressedTexImage(pTex->FaceTarget(nFace), nMip, pData);
    } else if (pTex->m_uTexture && nX == 0 && nY == 0 && nWidth == pTex->LevelWidth(nMip) &&
               nHeight == pTex->LevelHeight(nMip)) {
        SetPackRowLength(nPitch, f);
        ScopedBind bind(pTex->Target(), pTex->m_uTexture, false);
        g_GL.glGetTexImage(pTex->FaceTarget(nFace), nMip, f.m_eFormat, f.m_eType, pData);
    } else {
        g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, PrivateFramebuffer(pTex->m_uReadFbo));
        AttachLevel(GL_READ_FRAMEBUFFER, AttachmentOf(f), *pTex, nMip, nFace);
        // A depth target has no colour attachment to read from, so the read buffer has to be
        // GL_NONE for the framebuffer to be complete.
        g_GL.glReadBuffer(f.Depth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
        SetPackRowLength(nPitch, f);
        // The display's rows are the window's, whose first row GL keeps last: its region is read
        // from the mirrored rows and turned over, so row 0 is the top as on the other back ends.
        const bool bDisplay = pTex->m_bNotOwned;
        // In a display 1080 high, rows 100 to 299 from the top (nY 100, height 200) start at GL
        // row 780.
        g_GL.glReadPixels(nX, bDisplay ? pTex->m_nHeight - nY - nHeight : nY, nWidth, nHeight, f.m_eFormat, f.m_eType,
                          pData);
        if (bDisplay) {
            auto* pRows = static_cast<uint8_t*>(pData);
            const size_t uRow = size_t(f.RowBytes(nWidth));
            // Swaps rows from both ends towards the middle; with an odd count the middle one
            // stays. Only the pixel bytes move, so padding between the caller's rows is left
            // alone.
            for (int32_t a = 0, b = nHeight - 1; a < b; ++a, --b)
                std::swap_ranges(pRows + ptrdiff_t(a) * nPitch, pRows + ptrdiff_t(a) * nPitch + ptrdiff_t(uRow),
                                 pRows + ptrdiff_t(b) * nPitch);
        }
    }
    DrainGLError();
}

// Hands out a copy in main memory, not GL's own. It is filled by ReadTexture when reading is asked
// for, and UnlockTexture uploads it when writing is. Each level and face can hold one lock at a
// time, and a second attempt returns -1.
int32_t GLRenderDevice::LockTexture(int32_t nHandle, int32_t nMip, int32_t nFace, int32_t nX, int32_t nY,
                                    int32_t nWidth, int32_t nHeight, int32_t nLockFlags, int32_t* pPitch, void** ppOut)
{
    if (ppOut)
        *ppOut = nullptr;
    GLTexture* pTex = GetGLTexture(nHandle);
    if (!pTex || !ppOut || !pPitch || pTex->m_nType == kResVolumeTexture || !ValidLevel(*pTex, nMip, nFace) ||
        !ResolveRegion(*pTex, nMip, nX, nY, nWidth, nHeight))
        return -1;
    GLLock& lock = pTex->m_Locks[size_t(nMip) * size_t(pTex->Faces()) + size_t(nFace)];
    if (lock.m_bLocked)
        return -1;
    const GLFormat& f = *pTex->m_pFormat;
    // Uncompressed rows are rounded up to 4 bytes, GL's default row alignment: three 16-bit pixels
    // take 6 bytes and get a pitch of 8. Compressed pitch stays per row of pixels, as
    // UpdateTexture expects.
    const int32_t nPitch = f.Compressed() ? f.RowBytes(nWidth) : (nWidth * f.m_nBits / 8 + 3) & ~3;
    // Part of a block still takes a whole one: a height of 6 with blocks of 4 needs 8 rows.
    const int32_t nRows = (nHeight + f.m_nBlock - 1) / f.m_nBlock * f.m_nBlock;
    size_t uBytes = size_t(nPitch) * size_t(nRows);
    // A compressed read-back brings the whole level, whatever the region.
    if (f.Compressed())
        uBytes = std::max(uBytes, size_t(f.LevelBytes(pTex->LevelWidth(nMip), pTex->LevelHeight(nMip))));
    // Sized before the read-back writes into it. Zeros are what the caller finds when nothing is
    // read.
    lock.m_Staging.assign(uBytes, 0);
    // No access bits is a plain lock, as on the other back ends: the region is read back and
    // written at the unlock, or only written when it is discarded.
    if (!(nLockFlags & kLockReadWrite))
        nLockFlags |= (nLockFlags & kLockDiscard) ? kLockWrite : kLockReadWrite;
    // Keeps the resolved region, with zeros already replaced, so the unlock uploads exactly what
    // was locked.
    lock.m_nX = nX;
    lock.m_nY = nY;
    lock.m_nWidth = nWidth;
    lock.m_nHeight = nHeight;
    lock.m_nPitch = nPitch;
    lock.m_nFlags = nLockFlags;
    lock.m_bLocked = true;
    if (nLockFlags & kLockRead)
        ReadTexture(nHandle, nMip, nFace, nX, nY, nWidth, nHeight, nPitch, lock.m_Staging.data());
    *pPitch = nPitch;
    *ppOut = lock.m_Staging.data();
    return 0;
}

// Ends a lock made by LockTexture with the same level and face; without one it does nothing. The
// pointer given out is invalid afterwards.
void GLRenderDevice::UnlockTexture(int32_t nHandle, int32_t nMip, int32_t nFace)
{
    GLTexture* pTex = GetGLTexture(nHandle);
    if (!pTex || pTex->m_nType == kResVolumeTexture || !ValidLevel(*pTex, nMip, nFace))
        return;
    GLLock& lock = pTex->m_Locks[size_t(nMip) * size_t(pTex->Faces()) + size_t(nFace)];
    if (!lock.m_bLocked)
        return;
    // A lock for reading alone changes nothing in the texture.
    if (lock.m_nFlags & kLockWrite)
        UpdateTexture(nHandle, nMip, nFace, lock.m_nX, lock.m_nY, lock.m_nWidth, lock.m_nHeight, lock.m_nPitch,
                      lock.m_Staging.data());
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint8_t>().swap(lock.m_Staging);
    lock.m_bLocked = false;
}

// Copies a region between two levels, scaling when the sizes differ, through the private
// framebuffers of the two textures. Volumes are refused, and sizes of 0 mean the rest of the level
// on either side.
void GLRenderDevice::Blit(int32_t nDestination, int32_t nDestMip, int32_t nDestFace, int32_t nDX, int32_t nDY,
                          int32_t nDW, int32_t nDH, int32_t nSource, int32_t nSourceMip, int32_t nSourceFace,
                          int32_t nSX, int32_t nSY, int32_t nSW, int32_t nSH, int32_t nFilter)
{
    GLTexture* pDest = GetGLTexture(nDestination);
    GLTexture* pSource = GetGLTexture(nSource);
    if (!pDest || !pSource || !ValidLevel(*pDest, nDestMip, nDestFace) || !ValidLevel(*pSource, nSourceMip, nSourceFace) ||
        pDest->m_nType == kResVolumeTexture || pSource->m_nType == kResVolumeTexture ||
        !ResolveRegion(*pDest, nDestMip, nDX, nDY, nDW, nDH) || !ResolveRegion(*pSource, nSourceMip, nSX, nSY, nSW, nSH))
        return;
    const GLFormat& f = *pDest->m_pFormat;
    // The destination's format picks the attachment point for both ends, so source and destination
    // must be of the same kind, colour or depth.
    const GLenum eAttachment = AttachmentOf(f);
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, PrivateFramebuffer(pDest->m_uDrawFbo));
    AttachLevel(GL_DRAW_FRAMEBUFFER, eAttachment, *pDest, nDestMip, nDestFace);
    g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, PrivateFramebuffer(pSource->m_uReadFbo));
    AttachLevel(GL_READ_FRAMEBUFFER, eAttachment, *pSource, nSourceMip, nSourceFace);
    if (f.Depth()) {
        // Without a colour attachment both buffers must be GL_NONE for the framebuffers to be
        // complete.
        g_GL.glDrawBuffer(GL_NONE);
        g_GL.glReadBuffer(GL_NONE);
    }
    // Depth and stencil copy only with nearest filtering.
    g_GL.glBlitFramebuffer(nSX, nSY, nSX + nSW, nSY + nSH, nDX, nDY, nDX + nDW, nDY + nDH, ClearBitsOf(f),
                           nFilter && !f.Depth() ? GL_LINEAR : GL_NEAREST);
    // Draw and read buffer are part of the framebuffer object, which is kept for later use, so
    // they return to GL's default.
    g_GL.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    g_GL.glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Renderbuffer 0 clears the attachment point whether a texture or a renderbuffer was on it.
    g_GL.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, eAttachment, GL_RENDERBUFFER, 0);
    g_GL.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, eAttachment, GL_RENDERBUFFER, 0);
    // The private framebuffer is still bound for drawing; this has BindGLTargets restore the
    // output's own.
    GLS().m_bTargetsChanged = true;
    DrainGLError();
}

// Clears one level and face through a private framebuffer. For a depth format fR is the depth and
// fA the stencil value, and the other two are not used.
void GLRenderDevice::FillTexture(int32_t nHandle, int32_t nMip, int32_t nFace, float fR, float fG, float fB, float fA)
{
    GLTexture* pTex = GetGLTexture(nHandle);
    if (!pTex || pTex->m_nType == kResVolumeTexture || !ValidLevel(*pTex, nMip, nFace))
        return;
    GLDeviceState& s = GLS();
    const GLFormat& f = *pTex->m_pFormat;
    if (f.Depth()) {
        // The float version came to desktop GL later than the double one, so its pointer can be
        // null on an older context.
        if (g_GL.glClearDepthf)
            g_GL.glClearDepthf(fR);
        else
            g_GL.glClearDepth(fR);
        if (f.Stencil())
            g_GL.glClearStencil(GLint(fA));
    } else {
        g_GL.glClearColor(fR, fG, fB, fA);
    }
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, PrivateFramebuffer(pTex->m_uDrawFbo));
    AttachLevel(GL_DRAW_FRAMEBUFFER, AttachmentOf(f), *pTex, nMip, nFace);
    g_GL.glDrawBuffer(f.Depth() ? GL_NONE : GL_COLOR_ATTACHMENT0);
    // The whole level is filled: the scissor and the write masks of the cache step aside.
    if (s.m_nScissorEnable != 0)
        g_GL.glDisable(GL_SCISSOR_TEST);
    // glClear obeys the scissor and the write masks, so a mask left by a draw would keep part of
    // the level from being filled. For stencil it is the front mask that counts.
    g_GL.glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_GL.glDepthMask(GL_TRUE);
    g_GL.glStencilMaskSeparate(GL_FRONT, 0xFF);
    g_GL.glClear(ClearBitsOf(f));
    // The state goes back to what the cache records, so the cache needs no change. Only an enable
    // of 1 is restored; a negative value means the state is not known.
    if (s.m_nScissorEnable == 1)
        g_GL.glEnable(GL_SCISSOR_TEST);
    if (s.m_anColorMask[0] >= 0) {
        // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes colour and leaves alpha.
        const int32_t m = s.m_anColorMask[0];
        g_GL.glColorMaski(0, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    }
    if (s.m_nDepthWrite == 0)
        g_GL.glDepthMask(GL_FALSE);
    if (s.m_anStencil[0][3] >= 0)
        g_GL.glStencilMaskSeparate(GL_FRONT, GLuint(s.m_anStencil[0][3]));
    // As in Blit, the draw framebuffer is no longer the output's.
    s.m_bTargetsChanged = true;
    DrainGLError();
}

// Makes a target with a texture, a renderbuffer or both. With both, drawing goes to the
// renderbuffer and ResolveRenderTarget brings the result into the texture for sampling. Compressed
// formats are refused because they can't be drawn to.
int32_t GLRenderDevice::CreateRenderTarget(const RenderTargetDesc* pDesc)
{
    if (!pDesc)
        return kNoResource;
    const GLFormat* pFormat = FindGLFormat(pDesc->m_nFormat);
    if (!pFormat || pFormat->Compressed() || pDesc->m_nWidth <= 0 || pDesc->m_nHeight <= 0)
        return kNoResource;
    const int32_t nFlags = pDesc->m_nFlags;
    // An sRGB request for a format without such a variant falls back to the linear one.
    const GLenum eInternal =
        (nFlags & kRTSRGB) && pFormat->m_eSRGBInternal ? pFormat->m_eSRGBInternal : pFormat->m_eInternal;
    GLTexture* pTex = new (std::nothrow) GLTexture;
    if (!pTex)
        return kNoResource;
    pTex->m_nType = kResRenderTarget;
    pTex->m_nWidth = pDesc->m_nWidth;
    pTex->m_nHeight = pDesc->m_nHeight;
    pTex->m_pFormat = pFormat;
    const bool bTexture = nFlags & kRTTexture;
    // Only a texture can carry a mip chain; a plain renderbuffer has one level. A 1024x512 target
    // with automatic mips gets 11.
    pTex->m_nLevels = bTexture && (nFlags & kRTAutoMips) ? FullChain(pTex->m_nWidth, pTex->m_nHeight, 0) : 1;
    // Stored at once, unlike ordinary textures, so that it is ready to be attached.
    if (bTexture)
        pTex->m_uTexture = AllocateTexture(*pTex, eInternal);
    // Without a texture the renderbuffer is the only storage. It uses the same internal format and
    // size as the texture, which lets the resolve copy one to one.
    if (!bTexture || ((nFlags & kRTReadable) && GLS().m_nVendor == kGLVendorATI)) {
        g_GL.glGenRenderbuffers(1, &pTex->m_uRenderbuffer);
        g_GL.glBindRenderbuffer(GL_RENDERBUFFER, pTex->m_uRenderbuffer);
        g_GL.glRenderbufferStorage(GL_RENDERBUFFER, eInternal, pTex->m_nWidth, pTex->m_nHeight);
        g_GL.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (pTex->m_uTexture && pTex->m_uRenderbuffer) {
        // Resolving copies the renderbuffer into the texture through these three.
        const GLenum eAttachment = AttachmentOf(*pFormat);
        const GLenum eBuffer = pFormat->Depth() ? GL_NONE : GL_COLOR_ATTACHMENT0;
        g_GL.glGenFramebuffers(1, &pTex->m_uReadFbo);
        g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, pTex->m_uReadFbo);
        g_GL.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, eAttachment, GL_RENDERBUFFER, pTex->m_uRenderbuffer);
        g_GL.glReadBuffer(eBuffer);
        g_GL.glGenFramebuffers(1, &pTex->m_uDrawFbo);
        g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pTex->m_uDrawFbo);
        g_GL.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, eAttachment, GL_RENDERBUFFER, pTex->m_uRenderbuffer);
        g_GL.glDrawBuffer(eBuffer);
        g_GL.glGenFramebuffers(1, &pTex->m_uDrawFbo2);
        g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pTex->m_uDrawFbo2);
        g_GL.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, eAttachment, GL_TEXTURE_2D, pTex->m_uTexture, 0);
        g_GL.glDrawBuffer(eBuffer);
        // The setup above left a private framebuffer bound for drawing.
        GLS().m_bTargetsChanged = true;
    }
    // A render target has a single face, so the level count is enough.
    pTex->m_Locks.resize(size_t(pTex->m_nLevels));
    DrainGLError();
    const int32_t nHandle = GLS().m_Table.Add(kResRenderTarget, pTex);
    if (nHandle < 0) {
        if (pTex->m_uTexture)
            g_GL.glDeleteTextures(1, &pTex->m_uTexture);
        if (pTex->m_uRenderbuffer)
            g_GL.glDeleteRenderbuffers(1, &pTex->m_uRenderbuffer);
        DeletePrivateFramebuffers(*pTex);
        delete pTex;
    }
    TrackRenderTarget(nHandle, pDesc->m_Name);
    return nHandle;
}

// Index 0 or 1 sets a colour target, a negative index the depth target, and higher ones change
// nothing. kNoResource empties the slot, while a handle that is not a texture is ignored. The
// framebuffer itself is bound later by BindGLTargets.
void GLRenderDevice::SetRenderTarget(int32_t nIndex, int32_t nTarget)
{
    GLDeviceState& s = GLS();
    const GLTexture* pTex = GetGLTexture(nTarget);
    if (nTarget != kNoResource && !pTex)
        return;
    // The target is about to be drawn to, so a copy resolved earlier no longer counts as current.
    if (nIndex <= 1)
        m_Core.SetTargetResolved(nTarget, false);
    if (nIndex == 0 || nIndex == 1) {
        s.m_pOutput->m_anColor[nIndex] = nTarget;
        s.m_bTargetsChanged = true;
        if (nIndex == 0 && pTex) {
            // A new first colour target resets the viewport to its full size, so callers wanting a
            // smaller one set it afterwards.
            const TAV::Box box(TAV::Point(0, 0), TAV::Point(pTex->m_nWidth, pTex->m_nHeight));
            SetViewport(&box);
        }
    } else if (nIndex < 0) {
        s.m_pOutput->m_nDepthTarget = nTarget;
        s.m_bTargetsChanged = true;
        const int32_t nFormat = pTex ? pTex->m_pFormat->m_nEngine : -1;
        // Polygon offset counts in depth-buffer steps, so the bias is multiplied by 2^16 for the
        // 16-bit formats and 2^24 for the rest. A bias of 0.0001 is about 6.6 units on the first
        // and 1678 on the second.
        const float fScale = nFormat == 24 || nFormat == 28 ? 65536.0f : 16777216.0f;
        if (fScale != s.m_fUnitsScale) {
            s.m_fUnitsScale = fScale;
            // The offset already given to GL was computed with the old scale and must be sent
            // again. A bias that is zero or unset does not depend on the scale.
            if (!IsKeepFloat(s.m_fDepthBias) && s.m_fDepthBias != 0.0f) {
                g_GL.glPolygonOffset(IsKeepFloat(s.m_fSlopeBias) ? 0.0f : s.m_fSlopeBias, s.m_fDepthBias * fScale);
                DrainGLError();
            }
        }
    }
}

// Copies the whole target, as the box is not used. Targets with a single storage are just marked
// as resolved, since what was drawn is already where readers look.
void GLRenderDevice::ResolveRenderTarget(int32_t nTarget, const TAV::Box*)
{
    m_Core.SetTargetResolved(nTarget, true);
    GLTexture* pTex = GetGLTexture(nTarget);
    if (!pTex || !pTex->m_uTexture || !pTex->m_uRenderbuffer)
        return;
    g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, pTex->m_uReadFbo);
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pTex->m_uDrawFbo2);
    // Both sides have the same size, so nearest filtering copies pixels exactly, and it is also
    // the filter GL requires for depth and stencil.
    g_GL.glBlitFramebuffer(0, 0, pTex->m_nWidth, pTex->m_nHeight, 0, 0, pTex->m_nWidth, pTex->m_nHeight,
                           ClearBitsOf(*pTex->m_pFormat), GL_NEAREST);
    GLS().m_bTargetsChanged = true;
    DrainGLError();
}

// Either pointer may be null, and an invalid handle gives 0 by 0.
void GLRenderDevice::GetRenderTargetSize(int32_t nTarget, int32_t* pWidth, int32_t* pHeight)
{
    const GLTexture* pTex = GetGLTexture(nTarget);
    if (pWidth)
        *pWidth = pTex ? pTex->m_nWidth : 0;
    if (pHeight)
        *pHeight = pTex ? pTex->m_nHeight : 0;
}

int32_t GLRenderDevice::GetRenderTargetFormat(int32_t nTarget)
{
    const GLTexture* pTex = GetGLTexture(nTarget);
    return pTex ? pTex->m_pFormat->m_nEngine : -1;
}

// Leaves pOut untouched for an invalid handle.
void GLRenderDevice::GetRenderTargetDesc(int32_t nTarget, RenderTargetDesc* pOut)
{
    const GLTexture* pTex = GetGLTexture(nTarget);
    if (!pTex || !pOut)
        return;
    pOut->m_Name = m_Core.TargetName(nTarget);
    pOut->m_nWidth = pTex->m_nWidth;
    pOut->m_nHeight = pTex->m_nHeight;
    // The flags are worked out from what the target has, not remembered from its creation.
    // Automatic mips show only when there is more than one level, and the sRGB and readable
    // requests are not reported.
    pOut->m_nFlags = (pTex->m_pFormat->Depth() ? kRTDepth : 0) | (pTex->m_uTexture ? kRTTexture : 0) |
                     (pTex->m_nLevels > 1 ? kRTAutoMips : 0);
    pOut->m_nFormat = pTex->m_pFormat->m_nEngine;
    pOut->m_nLink = 0;
}

}  // namespace GX
