// The OpenGL back end's state caches, texture units with sampler state carried into texture objects, vertex input, clears and draws.
#include <bit>
#include <cstring>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

namespace {

// Not in the core header before 4.6; the same values as the extension's.
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;

// Maps the engine's compare code to GL by position in the table. A code outside 0 to 7 gives
// GL_NEVER, so the table order must stay in step with the codes.
GLenum CompareOf(int32_t n)
{
    static const GLenum k[] = {GL_ALWAYS, GL_NEVER, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};
    return n >= 0 && n < 8 ? k[n] : GL_NEVER;
}

// Codes 10 to 13 use the constant colour that SetBlendColor sends. Anything outside 0 to 14
// becomes GL_ZERO.
GLenum BlendFactorOf(int32_t n)
{
    static const GLenum k[] = {GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_CONSTANT_COLOR,
                               GL_ONE_MINUS_CONSTANT_COLOR,
                               GL_CONSTANT_ALPHA,
                               GL_ONE_MINUS_CONSTANT_ALPHA,
                               GL_SRC_ALPHA_SATURATE};
    return n >= 0 && n < 15 ? k[n] : GL_ZERO;
}

GLenum BlendOpOf(int32_t n)
{
    static const GLenum k[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return n >= 0 && n < 5 ? k[n] : GL_FUNC_ADD;
}

// Code 0 is zero and 1 is keep. Codes 4 and 5 wrap at the ends of the stencil range, while 6 and 7
// stop there.
GLenum StencilOpOf(int32_t n)
{
    static const GLenum k[] = {GL_ZERO, GL_KEEP, GL_REPLACE, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP, GL_INCR, GL_DECR};
    return n >= 0 && n < 8 ? k[n] : GL_KEEP;
}

// Only 0 and 2 are singled out; every other code, a negative one included, repeats, which is also
// GL's default for a new texture.
GLenum AddressOf(int32_t n)
{
    return n == 0 ? GL_CLAMP_TO_EDGE : n == 2 ? GL_MIRRORED_REPEAT : GL_REPEAT;
}

// Magnification knows no mipmaps in GL, so only the minifying filter gets the mipmap variants.
// Codes 4 and 5 set the same pair, because anisotropy is a separate texture parameter that
// ApplySampler sends.
void FilterOf(int32_t n, GLenum& eMag, GLenum& eMin)
{
    switch (n) {
    case 1: eMag = GL_LINEAR; eMin = GL_LINEAR; break;
    case 2: eMag = GL_NEAREST; eMin = GL_NEAREST_MIPMAP_NEAREST; break;
    case 3: eMag = GL_LINEAR; eMin = GL_LINEAR_MIPMAP_NEAREST; break;
    case 4:
    case 5: eMag = GL_LINEAR; eMin = GL_LINEAR_MIPMAP_LINEAR; break;
    default: eMag = GL_NEAREST; eMin = GL_NEAREST; break;
    }
}

GLenum PrimitiveOf(int32_t n)
{
    static const GLenum k[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINES, GL_LINE_STRIP, GL_POINTS};
    return n >= 0 && n < 5 ? k[n] : GL_TRIANGLES;
}

// The size, type and normalise arguments of glVertexAttribPointer for one vertex element.
struct ElementType {
    GLint m_nComponents;
    GLenum m_eType;
    GLboolean m_bNormalised;
};
ElementType ElementTypeOf(int32_t n)
{
    switch (n) {
    case 1: return {2, GL_FLOAT, GL_FALSE};
    case 2: return {3, GL_FLOAT, GL_FALSE};
    case 3: return {4, GL_FLOAT, GL_FALSE};
    // GL_BGRA stands in the place of the component count: four bytes with blue first, swapped into
    // red-first order for the shader. GL accepts it only for certain packed or byte types and only
    // normalised, so the three values belong together.
    case 4: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case 5: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    // Normalised integers reach the shader as floats: 32767 in a signed short arrives as 1.0, and
    // so does 65535 in an unsigned one.
    case 6: return {2, GL_SHORT, GL_TRUE};
    case 7: return {4, GL_SHORT, GL_TRUE};
    case 8: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case 9: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    default: return {1, GL_FLOAT, GL_FALSE};
    }
}

void SwitchCap(GLenum eCap, bool bOn)
{
    if (bOn)
        g_GL.glEnable(eCap);
    else
        g_GL.glDisable(eCap);
}

// Stores a given (not keep) value that differs; answers whether it did.
bool Store(int32_t& nCache, int32_t nValue)
{
    if (nValue == kKeep || nValue == nCache)
        return false;
    nCache = nValue;
    return true;
}

// The float form of Store. Comparing bits instead of values makes a NaN equal to itself, so it is
// not sent again each time, and treats 0.0 and -0.0 as different.
bool StoreFloat(float& fCache, float fValue)
{
    if (IsKeepFloat(fValue) || std::bit_cast<uint32_t>(fValue) == std::bit_cast<uint32_t>(fCache))
        return false;
    fCache = fValue;
    return true;
}

// With neither flag set this would answer GL_BACK, so callers ask only after at least one face has
// changed.
GLenum FaceOf(bool bFront, bool bBack)
{
    return bFront && bBack ? GL_FRONT_AND_BACK : bFront ? GL_FRONT : GL_BACK;
}

}  // namespace

// GL's texture calls act on the active unit, so this goes before each bind or parameter change.
// After a reset the cached unit is -1, which no real unit matches, and the first call goes
// through.
void ActivateGLUnit(int32_t nUnit)
{
    GLDeviceState& s = GLS();
    if (s.m_nActiveUnit != nUnit) {
        g_GL.glActiveTexture(GLenum(GL_TEXTURE0 + nUnit));
        s.m_nActiveUnit = nUnit;
    }
}

// Records the program without touching GL; PrepareDraw makes it current through
// UseGLPendingProgram. Several binds between two draws therefore cost at most one glUseProgram
// there.
void SetPendingGLProgram(GLuint uProgram)
{
    if (g_pGLState)
        GLS().m_uPendingProgram = uProgram;
}

void UseGLPendingProgram()
{
    GLDeviceState& s = GLS();
    if (s.m_uPendingProgram != s.m_uProgram) {
        g_GL.glUseProgram(s.m_uPendingProgram);
        s.m_uProgram = s.m_uPendingProgram;
    }
}

// Makes a program current at once, for uniform updates. The pending program is left as it is, so
// after constants are set on another program the next draw switches back to the pending one.
void UseGLProgram(GLuint uProgram)
{
    GLDeviceState& s = GLS();
    if (s.m_uProgram != uProgram) {
        g_GL.glUseProgram(uProgram);
        s.m_uProgram = uProgram;
    }
}

// Makes the cache forget what GL holds, so that the next setters send their values again. Of the
// GL state itself only the depth range and the front face are set here; the rest waits for the
// setters or the next draw.
void GLRenderDevice::ResetStateCache()
{
    GLDeviceState& s = GLS();
    // Real values of these states start at 0, so -1 differs from each of them and the first one
    // given is sent.
    s.m_nDepthTest = s.m_nDepthFunc = s.m_nDepthWrite = -1;
    s.m_nStencilEnable = -1;
    for (auto& face : s.m_anStencil)
        for (int32_t& n : face)
            n = -1;
    s.m_nBlendEnable = -1;
    for (int32_t& n : s.m_anBlend)
        n = -1;
    for (float& f : s.m_afBlendColor)
        f = kKeepFloat;
    s.m_anColorMask[0] = s.m_anColorMask[1] = -1;
    s.m_fDepthBias = s.m_fSlopeBias = kKeepFloat;
    s.m_nCullMode = s.m_nFillMode = s.m_nDither = s.m_nPointSize = -1;
    s.m_nScissorEnable = -1;
    for (int32_t& n : s.m_anScissor)
        n = -1;
    s.m_nDeclaration = kStateReset;
    s.m_nIndexBuffer = kStateReset;
    for (GLStream& stream : s.m_Streams)
        stream = GLStream();
    for (GLTextureUnit& unit : s.m_Units)
        unit = GLTextureUnit();
    s.m_nActiveUnit = -1;
    s.m_nUnpackRowLength = s.m_nUnpackAlignment = s.m_nPackRowLength = -1;
    // No viewport, no bound target and the full depth range, as the context starts.
    m_Core.Output() = OutputState();
    if (g_GL.glDepthRangef)
        g_GL.glDepthRangef(0.0f, 1.0f);
    else
        g_GL.glDepthRange(0.0, 1.0);
    // The cull codes and the stencil's faces name clockwise faces as seen on the display the
    // front ones, as the other back ends do; OpenGL's own default is the other way round.
    g_GL.glFrontFace(GL_CW);
    // The factor SetDepthBias uses to turn a depth bias into polygon offset units.
    s.m_fUnitsScale = 16777216.0f;
    // Both flags are raised so that the next PrepareDraw binds the targets and sets the vertex
    // attributes whatever was bound before.
    s.m_bInputChanged = true;
    s.m_bTargetsChanged = true;
}

// Brings the texture object's sampler parameters in line with the unit's. The unit must be active
// and the texture bound to it, because glTexParameter writes to whatever is bound there. Each
// GLTexture remembers what it last received, so a texture that comes back to a unit with the same
// settings costs no GL calls.
void GLRenderDevice::ApplySampler(int32_t nUnit)
{
    GLDeviceState& s = GLS();
    GLTextureUnit& unit = s.m_Units[nUnit];
    // With no GL texture on the unit the settings simply stay in the unit; SetTexture applies them
    // when a texture is bound.
    GLTexture* pTex = GetGLTexture(unit.m_nTexture);
    if (!pTex || !pTex->m_uTexture)
        return;
    const GLenum eTarget = unit.m_eTarget;
    if (pTex->m_nFilter != unit.m_nFilter) {
        GLenum eMag, eMin;
        FilterOf(unit.m_nFilter, eMag, eMin);
        g_GL.glTexParameteri(eTarget, GL_TEXTURE_MAG_FILTER, GLint(eMag));
        g_GL.glTexParameteri(eTarget, GL_TEXTURE_MIN_FILTER, GLint(eMin));
        pTex->m_nFilter = unit.m_nFilter;
    }
    if (pTex->m_nWrapS != unit.m_nWrapS) {
        g_GL.glTexParameteri(eTarget, GL_TEXTURE_WRAP_S, GLint(AddressOf(unit.m_nWrapS)));
        pTex->m_nWrapS = unit.m_nWrapS;
    }
    if (pTex->m_nWrapT != unit.m_nWrapT) {
        g_GL.glTexParameteri(eTarget, GL_TEXTURE_WRAP_T, GLint(AddressOf(unit.m_nWrapT)));
        pTex->m_nWrapT = unit.m_nWrapT;
    }
    if (pTex->m_fLodBias != unit.m_fLodBias) {
        g_GL.glTexParameterf(eTarget, GL_TEXTURE_LOD_BIAS, unit.m_fLodBias);
        pTex->m_fLodBias = unit.m_fLodBias;
    }
    // Anisotropy counts only with the anisotropic filter. Under any other filter the texture is
    // put back to 1, so a value from earlier use does not linger.
    const float fAnisotropy = unit.m_nFilter == kFilterAnisotropic ? unit.m_fAnisotropy : 1.0f;
    if (pTex->m_fAnisotropy != fAnisotropy) {
        g_GL.glTexParameterf(eTarget, kTextureMaxAnisotropy, fAnisotropy);
        pTex->m_fAnisotropy = fAnisotropy;
    }
    DrainGLError();
}

// Binds a texture to a unit and passes the unit's sampler settings on to it. kNoResource empties
// the unit, while any other handle without a texture behind it leaves the unit as it was.
void GLRenderDevice::SetTexture(int32_t nSampler, int32_t nHandle, int32_t)
{
    GLDeviceState& s = GLS();
    if (nSampler < 0 || nSampler >= kGLTextureUnits)
        return;
    GLTextureUnit& unit = s.m_Units[nSampler];
    if (unit.m_nTexture == nHandle)
        return;
    const GLTexture* pTex = GetGLTexture(nHandle);
    if (nHandle != kNoResource && !pTex)
        return;
    ActivateGLUnit(nSampler);
    const GLenum eTarget = pTex ? pTex->Target() : 0;
    // A texture left on another target (or a target without a texture of its own) would still be
    // sampled through this unit.
    if (unit.m_eTarget && (unit.m_eTarget != eTarget || !pTex || !pTex->m_uTexture))
        g_GL.glBindTexture(unit.m_eTarget, 0);
    // The unit must hold the new texture and target before ApplySampler runs, since that reads
    // both from the unit.
    unit.m_nTexture = nHandle;
    unit.m_eTarget = eTarget;
    if (pTex && pTex->m_uTexture) {
        g_GL.glBindTexture(eTarget, pTex->m_uTexture);
        ApplySampler(nSampler);
    }
    DrainGLError();
}

// The value is stored even when the unit has no texture, and then reaches the next one through
// SetTexture. With a texture present the unit is made active first, as ApplySampler requires.
void GLRenderDevice::SetSamplerFilter(int32_t nSampler, int32_t nFilter)
{
    if (nSampler < 0 || nSampler >= kGLTextureUnits)
        return;
    GLTextureUnit& unit = GLS().m_Units[nSampler];
    if (Store(unit.m_nFilter, nFilter) && unit.m_nTexture >= 0) {
        ActivateGLUnit(nSampler);
        ApplySampler(nSampler);
    }
}

void GLRenderDevice::SetSamplerAddress(int32_t nSampler, int32_t nU, int32_t nV, int32_t nW)
{
    if (nSampler < 0 || nSampler >= kGLTextureUnits)
        return;
    GLTextureUnit& unit = GLS().m_Units[nSampler];
    bool bChanged = Store(unit.m_nWrapS, nU);
    // The assignment form of or is used because it does not short-circuit: the second wrap mode is
    // stored even when the first one already changed.
    bChanged |= Store(unit.m_nWrapT, nV);
    Store(unit.m_nWrapR, nW);  // kept, never applied
    if (bChanged && unit.m_nTexture >= 0) {
        ActivateGLUnit(nSampler);
        ApplySampler(nSampler);
    }
}

void GLRenderDevice::SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue)
{
    if (nSampler < 0 || nSampler >= kGLTextureUnits || !pValue)
        return;
    GLTextureUnit& unit = GLS().m_Units[nSampler];
    float fValue;
    // The value arrives as untyped memory holding a float, and copying the bytes asks nothing of
    // its alignment or declared type.
    std::memcpy(&fValue, pValue, sizeof(fValue));
    bool bChanged = false;
    if (nWhich == kSamplerMaxAnisotropy)
        bChanged = StoreFloat(unit.m_fAnisotropy, fValue);
    else if (nWhich == kSamplerMipBias)
        bChanged = StoreFloat(unit.m_fLodBias, fValue);
    if (bChanged && unit.m_nTexture >= 0) {
        ActivateGLUnit(nSampler);
        ApplySampler(nSampler);
    }
}

// Level 1 asks for 2, level 2 for the most the driver offers, and any other level for 1. The value
// goes to the first four units and shows only where the anisotropic filter is set.
void GLRenderDevice::SetDefaultAnisotropy(int32_t nLevel)
{
    GLDeviceState& s = GLS();
    float fValue = 1.0f;
    if (nLevel == 1) {
        fValue = 2.0f;
    } else if (nLevel == 2) {
        // Zero means not asked yet. If the query fails the value stays 0 and is raised to 1, so
        // the driver is asked only once and the result is always usable.
        if (s.m_fMaxAnisotropy == 0.0f) {
            g_GL.glGetFloatv(kMaxTextureMaxAnisotropy, &s.m_fMaxAnisotropy);
            DrainGLError();
            if (s.m_fMaxAnisotropy < 1.0f)
                s.m_fMaxAnisotropy = 1.0f;
        }
        fValue = s.m_fMaxAnisotropy;
    }
    for (int32_t i = 0; i < 4; ++i)
        SetSamplerParam(i, kSamplerMaxAnisotropy, &fValue);
}

// Only notes the change. The declaration and both streams are read together in
// SetUpVertexAttributes at the next draw, so they may be set in any order.
void GLRenderDevice::SetVertexDeclaration(int32_t nHandle)
{
    GLDeviceState& s = GLS();
    if (s.m_nDeclaration != nHandle) {
        s.m_nDeclaration = nHandle;
        s.m_bInputChanged = true;
    }
}

void GLRenderDevice::SetVertexBuffer(int32_t nStream, int32_t nHandle, int32_t nOffset, int32_t nStride)
{
    if (nStream < 0 || nStream > 1)
        return;
    GLDeviceState& s = GLS();
    GLStream& stream = s.m_Streams[nStream];
    if (stream.m_nBuffer != nHandle || stream.m_nOffset != nOffset || stream.m_nStride != nStride) {
        stream.m_nBuffer = nHandle;
        stream.m_nOffset = nOffset;
        stream.m_nStride = nStride;
        s.m_bInputChanged = true;
    }
}

void GLRenderDevice::SetIndexBuffer(int32_t nHandle, int32_t nIndexSize)
{
    GLDeviceState& s = GLS();
    // Stored ahead of the early return, because the same buffer may be set again with another
    // index size and DrawIndexed works out its byte offset from this.
    s.m_nIndexFormat = nIndexSize;
    if (s.m_nIndexBuffer == nHandle)
        return;
    GLBuffer* pBuffer = s.m_Table.Get<GLBuffer>(nHandle, kResIndexBuffer);
    if (nHandle != kNoResource && !pBuffer)
        return;
    g_GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pBuffer ? pBuffer->m_uName : 0);
    // The buffer is bound just before, since StoreGLBuffer is told the target to work on.
    if (pBuffer)
        StoreGLBuffer(*pBuffer, GL_ELEMENT_ARRAY_BUFFER);
    // Recorded only after a successful bind; an unknown handle returns earlier and leaves both the
    // binding and the cache alone.
    s.m_nIndexBuffer = nHandle;
}

// Attaches a constant buffer to the binding point that shader blocks are linked to in
// CreateFromData. A negative slot is ignored and kNoResource clears the slot.
void GLRenderDevice::SetConstantBuffers(int32_t nSlot, int32_t nHandle, int32_t)
{
    if (nSlot < 0)
        return;
    if (nHandle == kNoResource) {
        g_GL.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(nSlot), 0);
        return;
    }
    GLConstantBuffer* pBuffer = GLS().m_Table.Get<GLConstantBuffer>(nHandle, kResConstantBuffer);
    if (!pBuffer)
        return;
    // A constant buffer owns several GL names and m_nCurrent picks the one in use now. The slot is
    // kept in the buffer as m_nBinding.
    g_GL.glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(nSlot), pBuffer->m_Names[size_t(pBuffer->m_nCurrent)]);
    pBuffer->m_nBinding = nSlot;
    DrainGLError();
}

void GLRenderDevice::SetViewport(const TAV::Box* pRect)
{
    if (!pRect)
        return;
    // The core keeps the viewport and answers false when there is nothing to send. What goes to GL
    // is its stored copy, which ClearInViewport later uses as well.
    if (!m_Core.StoreViewport(*pRect))
        return;
    const int32_t* v = m_Core.Output().m_anViewport;
    g_GL.glViewport(v[0], v[1], v[2], v[3]);
}

void GLRenderDevice::SetDepthRange(float fMinimum, float fMaximum)
{
    if (!m_Core.StoreDepthRange(fMinimum, fMaximum))
        return;
    if (g_GL.glDepthRangef)
        g_GL.glDepthRangef(fMinimum, fMaximum);
    else
        g_GL.glDepthRange(fMinimum, fMaximum);
}

// Switch and box are cached apart, so a call without a box changes only the switch, and a keep
// value changes only the box.
void GLRenderDevice::SetScissor(int32_t nEnable, const TAV::Box* pRect)
{
    GLDeviceState& s = GLS();
    if (Store(s.m_nScissorEnable, nEnable))
        SwitchCap(GL_SCISSOR_TEST, nEnable != 0);
    if (!pRect)
        return;
    // GL takes a corner and a size where the box has two corners: (10, 20) to (110, 70) becomes
    // 10, 20, 100, 50.
    const int32_t r[4] = {pRect->min.x, pRect->min.y, pRect->max.x - pRect->min.x, pRect->max.y - pRect->min.y};
    if (r[0] == s.m_anScissor[0] && r[1] == s.m_anScissor[1] && r[2] == s.m_anScissor[2] && r[3] == s.m_anScissor[3])
        return;
    g_GL.glScissor(r[0], r[1], r[2], r[3]);
    for (int i = 0; i < 4; ++i)
        s.m_anScissor[i] = r[i];
}

// Each of the three values is compared and sent by itself, so a keep value leaves that part alone
// while the others change.
void GLRenderDevice::SetDepthState(int32_t nEnable, int32_t nCompare, int32_t nWrite)
{
    GLDeviceState& s = GLS();
    if (Store(s.m_nDepthTest, nEnable))
        SwitchCap(GL_DEPTH_TEST, nEnable != 0);
    if (Store(s.m_nDepthFunc, nCompare))
        g_GL.glDepthFunc(CompareOf(nCompare));
    if (Store(s.m_nDepthWrite, nWrite))
        g_GL.glDepthMask(nWrite ? GL_TRUE : GL_FALSE);
}

// Each face caches seven numbers: compare, reference and read mask at 0 to 2, the write mask at 3,
// and the fail, depth fail and pass operations at 4 to 6. They are split into three groups because
// GL sets each group with one call. nFaces 0 means both faces, 1 the front and 2 the back.
void GLRenderDevice::SetStencilState(int32_t nEnable, int32_t nCompare, int32_t nReference, int32_t nReadMask,
                                     int32_t nWriteMask, int32_t nFail, int32_t nDepthFail, int32_t nPass,
                                     int32_t nFaces)
{
    GLDeviceState& s = GLS();
    if (Store(s.m_nStencilEnable, nEnable))
        SwitchCap(GL_STENCIL_TEST, nEnable != 0);
    const bool bFront = nFaces == 0 || nFaces == 1;
    const bool bBack = nFaces == 0 || nFaces == 2;
    // One group of fields: the front takes given values; keep values are read from the front's
    // cache, so a call for both faces leaves the back equal to the front.
    const auto Group = [&](int32_t nFirst, int32_t nCount, int32_t* pValues, bool& bFrontChanged, bool& bBackChanged) {
        bFrontChanged = bBackChanged = false;
        for (int32_t i = 0; i < nCount; ++i) {
            int32_t& nFrontCache = s.m_anStencil[0][nFirst + i];
            if (bFront)
                bFrontChanged |= Store(nFrontCache, pValues[i]);
            // Example: a front-only call set the reference to 5. A later call for both faces that
            // keeps the reference picks up 5 here, and the back stores it below.
            if (pValues[i] == kKeep)
                pValues[i] = nFrontCache;
            if (bBack)
                bBackChanged |= Store(s.m_anStencil[1][nFirst + i], pValues[i]);
        }
    };
    bool bF = false, bB = false;
    int32_t func[3] = {nCompare, nReference, nReadMask};
    Group(0, 3, func, bF, bB);
    if (bF || bB) {
        // When both faces changed they now hold the same values, so the front's serve for one call
        // on both. When only one changed, that face's own values are sent.
        const int32_t* p = s.m_anStencil[bF ? 0 : 1];
        g_GL.glStencilFuncSeparate(FaceOf(bF, bB), CompareOf(p[0]), p[1], GLuint(p[2]));
    }
    int32_t ops[3] = {nFail, nDepthFail, nPass};
    Group(4, 3, ops, bF, bB);
    if (bF || bB) {
        const int32_t* p = s.m_anStencil[bF ? 0 : 1];
        g_GL.glStencilOpSeparate(FaceOf(bF, bB), StencilOpOf(p[4]), StencilOpOf(p[5]), StencilOpOf(p[6]));
    }
    if (nWriteMask != kKeep) {
        int32_t mask[1] = {nWriteMask};
        Group(3, 1, mask, bF, bB);
        if (bF || bB)
            g_GL.glStencilMaskSeparate(FaceOf(bF, bB), GLuint(s.m_anStencil[bF ? 0 : 1][3]));
    }
}

// The cache holds source, destination and operation for colour at 0 to 2 and for alpha at 3 to 5.
// The factors go out in one call and the operations in another.
void GLRenderDevice::SetBlendState(int32_t nEnable, int32_t nSource, int32_t nDestination, int32_t nOperation,
                                   int32_t nChannels)
{
    GLDeviceState& s = GLS();
    if (Store(s.m_nBlendEnable, nEnable))
        SwitchCap(GL_BLEND, nEnable != 0);
    bool bFactors = false, bOps = false;
    for (int nGroup = 0; nGroup < 2; ++nGroup) {
        // Group 0 is colour, 1 alpha; channels 0 set both, 1 colour, 2 alpha.
        if ((nGroup == 0 && nChannels == kBlendAlphaOnly) || (nGroup == 1 && nChannels == kBlendColorOnly))
            continue;
        int32_t* p = &s.m_anBlend[nGroup * 3];
        bFactors |= Store(p[0], nSource);
        bFactors |= Store(p[1], nDestination);
        bOps |= Store(p[2], nOperation);
    }
    const int32_t* b = s.m_anBlend;
    // GL takes colour and alpha together, so a change to one group sends the other again from the
    // cache. An alpha-only change of the source alters b[3] and repeats b[0], b[1] and b[4].
    if (bFactors)
        g_GL.glBlendFuncSeparate(BlendFactorOf(b[0]), BlendFactorOf(b[1]), BlendFactorOf(b[3]), BlendFactorOf(b[4]));
    if (bOps)
        g_GL.glBlendEquationSeparate(BlendOpOf(b[2]), BlendOpOf(b[5]));
}

// Keep values have no meaning here: all four channels are taken and sent together as soon as the
// bits of one differ.
void GLRenderDevice::SetBlendColor(const float* pColor)
{
    if (!pColor)
        return;
    GLDeviceState& s = GLS();
    bool bChanged = false;
    for (int i = 0; i < 4; ++i)
        if (std::bit_cast<uint32_t>(pColor[i]) != std::bit_cast<uint32_t>(s.m_afBlendColor[i])) {
            s.m_afBlendColor[i] = pColor[i];
            bChanged = true;
        }
    if (bChanged)
        g_GL.glBlendColor(pColor[0], pColor[1], pColor[2], pColor[3]);
}

// Unpacks alpha, red, green and blue from the top byte down: 0xFF804020 gives about 0.50, 0.25 and
// 0.13 with alpha 1.
void GLRenderDevice::SetBlendFactor(uint32_t uArgb)
{
    const float color[4] = {float((uArgb >> 16) & 0xFF) / 255.0f, float((uArgb >> 8) & 0xFF) / 255.0f,
                            float(uArgb & 0xFF) / 255.0f, float(uArgb >> 24) / 255.0f};
    SetBlendColor(color);
}

void GLRenderDevice::SetColorWriteMask(int32_t nTarget, int32_t nMask)
{
    if (nTarget < 0 || nTarget > 1)
        return;
    // Bits 0 to 3 stand for red, green, blue and alpha, so 7 writes colour and leaves alpha
    // untouched, and 15 writes everything.
    if (Store(GLS().m_anColorMask[nTarget], nMask))
        g_GL.glColorMaski(GLuint(nTarget), nMask & 1, (nMask >> 1) & 1, (nMask >> 2) & 1, (nMask >> 3) & 1);
}

void GLRenderDevice::SetDepthBias(float fBias, float fSlopeScale)
{
    GLDeviceState& s = GLS();
    bool bChanged = StoreFloat(s.m_fDepthBias, fBias);
    bChanged |= StoreFloat(s.m_fSlopeBias, fSlopeScale);
    if (!bChanged)
        return;
    // A half that has never been given still holds the keep value in the cache and must go out as
    // 0, since both halves share one GL call.
    const float fConstant = IsKeepFloat(s.m_fDepthBias) ? 0.0f : s.m_fDepthBias;
    const float fSlope = IsKeepFloat(s.m_fSlopeBias) ? 0.0f : s.m_fSlopeBias;
    SwitchCap(GL_POLYGON_OFFSET_FILL, fConstant != 0.0f || fSlope != 0.0f);
    // GL wants the slope factor first and then the constant in units. With the scale at 16777216,
    // a bias of 0.00001 becomes about 168 units.
    g_GL.glPolygonOffset(fSlope, fConstant * s.m_fUnitsScale);
}

void GLRenderDevice::SetCullMode(int32_t nMode)
{
    GLDeviceState& s = GLS();
    if (!Store(s.m_nCullMode, nMode))
        return;
    // Mode 1 drops front faces and mode 2 back faces, with front meaning clockwise as set in
    // ResetStateCache. Any other mode turns culling off.
    if (nMode == 1 || nMode == 2) {
        g_GL.glCullFace(nMode == 1 ? GL_FRONT : GL_BACK);
        g_GL.glEnable(GL_CULL_FACE);
    } else {
        g_GL.glDisable(GL_CULL_FACE);
    }
}

void GLRenderDevice::SetRasterState(int32_t nWhich, int32_t nValue)
{
    GLDeviceState& s = GLS();
    if (nWhich == kRasterFillMode) {
        if (Store(s.m_nFillMode, nValue))
            g_GL.glPolygonMode(GL_FRONT_AND_BACK, nValue == 1 ? GL_LINE : nValue == 2 ? GL_POINT : GL_FILL);
    } else if (nWhich == kRasterDither) {
        if (Store(s.m_nDither, nValue))
            SwitchCap(GL_DITHER, nValue != 0);
    } else if (nWhich == kRasterPointSize) {
        // The integer carries the bits of a float, so 0x40000000 sets a point size of 2.0. It is
        // cached as the integer.
        if (Store(s.m_nPointSize, nValue))
            g_GL.glPointSize(std::bit_cast<float>(nValue));
    }
}

bool GLRenderDevice::ClearCoversViewport(int32_t nTarget)
{
    const OutputState& out = m_Core.Output();
    const GLTexture* pTex = GetGLTexture(nTarget);
    // Without a target to measure, or before any viewport was set, the clear is not limited.
    if (!pTex || out.m_anViewport[2] < 0)
        return true;
    return out.ViewportIsWhole(pTex->m_nWidth, pTex->m_nHeight);
}

// glClear takes no notice of the viewport but does obey the scissor, so a viewport smaller than
// the target is used as the scissor box for the length of the clear. nSizeTarget is the texture
// whose size decides whether that is needed.
void GLRenderDevice::ClearInViewport(GLbitfield uMask, int32_t nSizeTarget)
{
    GLDeviceState& s = GLS();
    if (ClearCoversViewport(nSizeTarget)) {
        g_GL.glClear(uMask);
        return;
    }
    const int32_t* v = m_Core.Output().m_anViewport;
    g_GL.glScissor(v[0], v[1], v[2], v[3]);
    // The cached switch is not changed, so the test has to be turned off again under the same
    // condition that turned it on; otherwise GL and the cache would disagree.
    if (s.m_nScissorEnable != 1)
        g_GL.glEnable(GL_SCISSOR_TEST);
    g_GL.glClear(uMask);
    if (s.m_nScissorEnable != 1)
        g_GL.glDisable(GL_SCISSOR_TEST);
    g_GL.glScissor(s.m_anScissor[0], s.m_anScissor[1], s.m_anScissor[2], s.m_anScissor[3]);
}

void GLRenderDevice::ClearColor(int32_t nTarget, uint32_t uArgb)
{
    GLDeviceState& s = GLS();
    // A clear goes to the framebuffer bound in GL, so targets changed since the last draw are
    // bound first.
    if (s.m_bTargetsChanged)
        BindGLTargets();
    g_GL.glClearColor(float((uArgb >> 16) & 0xFF) / 255.0f, float((uArgb >> 8) & 0xFF) / 255.0f,
                      float(uArgb & 0xFF) / 255.0f, float(uArgb >> 24) / 255.0f);
    // The clear writes every channel, whatever the masks say; they are sent again afterwards.
    const auto Full = [&](int32_t i) { return s.m_anColorMask[i] == 15; };
    const auto Restore = [&](int32_t i) {
        const int32_t m = s.m_anColorMask[i];
        g_GL.glColorMaski(GLuint(i), m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    };
    if (nTarget < 0) {
        if (!Full(0) || !Full(1))
            g_GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (nTarget <= 1 && !Full(nTarget)) {
        g_GL.glColorMaski(GLuint(nTarget), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    ClearInViewport(GL_COLOR_BUFFER_BIT, s.m_pOutput->m_anColor[0]);
    for (int32_t i = 0; i < 2; ++i)
        if ((nTarget < 0 || nTarget == i) && !Full(i))
            Restore(i);
    DrainGLError();
}

// A keep depth leaves the depth alone and a stencil of -1 leaves the stencil alone. What remains
// is gathered in one mask, so both are cleared by a single call.
void GLRenderDevice::ClearDepthStencil(float fDepth, int32_t nStencil)
{
    GLDeviceState& s = GLS();
    if (s.m_bTargetsChanged)
        BindGLTargets();
    GLbitfield uMask = 0;
    if (!IsKeepFloat(fDepth)) {
        if (g_GL.glClearDepthf)
            g_GL.glClearDepthf(fDepth);
        else
            g_GL.glClearDepth(fDepth);
        // glClear respects the depth write mask, so writing is opened first unless the cache says
        // it already is. Only a cached 0 is put back below, since an unset cache means no mask was
        // asked for.
        if (s.m_nDepthWrite != 1)
            g_GL.glDepthMask(GL_TRUE);
        uMask |= GL_DEPTH_BUFFER_BIT;
    }
    if (nStencil != -1) {
        g_GL.glClearStencil(nStencil);
        // A clear uses the front face's stencil mask, so only that one is opened and put back; the
        // back's stays untouched.
        if (s.m_anStencil[0][3] != 255)
            g_GL.glStencilMaskSeparate(GL_FRONT, 0xFF);
        uMask |= GL_STENCIL_BUFFER_BIT;
    }
    if (uMask && s.m_pOutput->m_nDepthTarget >= 0)
        ClearInViewport(uMask, s.m_pOutput->m_nDepthTarget);
    if (!IsKeepFloat(fDepth) && s.m_nDepthWrite == 0)
        g_GL.glDepthMask(GL_FALSE);
    if (nStencil != -1 && s.m_anStencil[0][3] != 255 && s.m_anStencil[0][3] != -1)
        g_GL.glStencilMaskSeparate(GL_FRONT, GLuint(s.m_anStencil[0][3]));
    DrainGLError();
}

// Turns declaration, streams and buffers into GL attribute pointers. An element whose stream,
// attribute or buffer is not valid is passed over, and its attribute ends up disabled unless
// another element fills it. Without a declaration all attributes are disabled.
void GLRenderDevice::SetUpVertexAttributes()
{
    GLDeviceState& s = GLS();
    s.m_bInputChanged = false;
    bool bUsed[kGLAttributes] = {};
    if (const GLDeclaration* pDecl = s.m_Table.Get<GLDeclaration>(s.m_nDeclaration, kResVertexDeclaration)) {
        GLuint uBound = 0;
        bool bAny = false;
        for (const GLDeclElement& e : pDecl->m_Elements) {
            if (e.m_nStream < 0 || e.m_nStream > 1 || e.m_nAttribute < 0 || e.m_nAttribute >= kGLAttributes)
                continue;
            const GLStream& stream = s.m_Streams[e.m_nStream];
            GLBuffer* pBuffer = s.m_Table.Get<GLBuffer>(stream.m_nBuffer, kResVertexBuffer);
            if (!pBuffer)
                continue;
            // Elements in a row from the same buffer share one bind. bAny makes sure the first
            // element always binds, whatever its buffer's name.
            if (!bAny || uBound != pBuffer->m_uName) {
                g_GL.glBindBuffer(GL_ARRAY_BUFFER, pBuffer->m_uName);
                StoreGLBuffer(*pBuffer, GL_ARRAY_BUFFER);
                uBound = pBuffer->m_uName;
                bAny = true;
            }
            const ElementType type = ElementTypeOf(e.m_nType);
            // GL ties the attribute to the buffer bound at this moment, so the bind has to come
            // first. The last argument is a byte position in that buffer: stream offset 256 plus
            // element offset 12 gives 268.
            g_GL.glVertexAttribPointer(GLuint(e.m_nAttribute), type.m_nComponents, type.m_eType, type.m_bNormalised,
                                       stream.m_nStride,
                                       reinterpret_cast<const void*>(intptr_t(stream.m_nOffset) + e.m_nOffset));
            if (s.m_anDivisor[e.m_nAttribute] != e.m_nDivisor) {
                g_GL.glVertexAttribDivisor(GLuint(e.m_nAttribute), GLuint(e.m_nDivisor));
                s.m_anDivisor[e.m_nAttribute] = e.m_nDivisor;
            }
            bUsed[e.m_nAttribute] = true;
        }
    }
    // The pointers set above keep their buffers, so the shared binding can be cleared without harm
    // to the draw.
    g_GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Only attributes whose use differs from the last setup are switched, and the record is then
    // brought up to date for the next one.
    for (int32_t i = 0; i < kGLAttributes; ++i) {
        if (bUsed[i] && !s.m_abAttribEnabled[i])
            g_GL.glEnableVertexAttribArray(GLuint(i));
        else if (!bUsed[i] && s.m_abAttribEnabled[i])
            g_GL.glDisableVertexAttribArray(GLuint(i));
        s.m_abAttribEnabled[i] = bUsed[i];
    }
}

// Applies everything the setters only noted: pending program, targets and vertex input. False
// means draws are turned off, and then nothing is applied and the change flags stay raised for a
// later draw.
bool GLRenderDevice::PrepareDraw()
{
    if (g_nDisableDrawCalls)
        return false;
    GLDeviceState& s = GLS();
    UseGLPendingProgram();
    if (s.m_bTargetsChanged)
        BindGLTargets();
    if (s.m_bInputChanged)
        SetUpVertexAttributes();
    return true;
}

void GLRenderDevice::Draw(int32_t nPrimitive, int32_t nVertexCount, int32_t nFirstVertex)
{
    if (PrepareDraw())
        g_GL.glDrawArrays(PrimitiveOf(nPrimitive), nFirstVertex, nVertexCount);
}

void GLRenderDevice::DrawIndexed(int32_t nPrimitive, int32_t nIndexCount, int32_t nFirstIndex, int32_t nBaseVertex,
                                 int32_t nInstanceCount)
{
    if (!PrepareDraw())
        return;
    const GLDeviceState& s = GLS();
    // Counted after PrepareDraw, so draws that are turned off do not show in the numbers.
    m_Core.CountIndexedDraw(nPrimitive, nIndexCount, nInstanceCount);
    // Any format other than the 8-bit and 32-bit codes is taken as 16-bit.
    const int32_t nSize = s.m_nIndexFormat == kIndex8 ? 1 : s.m_nIndexFormat == kIndex32 ? 4 : 2;
    const GLenum eType = nSize == 1 ? GL_UNSIGNED_BYTE : nSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    g_GL.glDrawElementsInstancedBaseVertex(PrimitiveOf(nPrimitive), nIndexCount, eType,
                                           reinterpret_cast<const void*>(intptr_t(nFirstIndex) * nSize),
                                           nInstanceCount, nBaseVertex);
}

}  // namespace GX
