// The sample frame's draws taken from the GL state at each draw of the engine's recorded frame.
#include "RawPeerScene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Gx/GL/glEntryPoints.h"

namespace FRAMEGL {

// Captures what a single OpenGL draw call reads, as a DrawSnapshot that can outlive the GL state
// it came from, and can print one as text. The GL entry points are loaded once and shared by the
// code here. TakeDrawSnapshot queries the current context, so it has to run while the draw's
// program, buffers, textures and vertex arrays are still bound. It reads uniforms and fixed state
// first, then the indices, whose range decides which bytes of the vertex buffers are copied. The
// active texture unit and buffer bindings changed on the way are put back, so the draw itself is
// not disturbed.
const RawGL& GL()
{
    // The lambda runs on the first call only; later calls return the same filled table.
    static const RawGL s_gl = [] {
        RawGL gl;
// Expanded once per entry of the RAWPEER_GL list: #name gives the string to look up, and type
// casts the result to the member's pointer type.
#define RAWPEER_GL_LOAD(type, name) gl.name = reinterpret_cast<type>(GX::GetGLProc(#name));
        RAWPEER_GL(RAWPEER_GL_LOAD)
#undef RAWPEER_GL_LOAD
        return gl;
    }();
    return s_gl;
}

namespace {

// Size of one vertex component or one index. The default of 4 covers GL_INT, GL_UNSIGNED_INT and
// GL_FLOAT.
size_t TypeBytes(GLenum eType)
{
    switch (eType) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_HALF_FLOAT: return 2;
    default: return 4;
    }
}

// A sampler type missing from this list falls through to UniformFloats, which gives 0, so the
// uniform is left out of the snapshot.
bool IsSampler(GLenum eType)
{
    return eType == GL_SAMPLER_2D || eType == GL_SAMPLER_CUBE || eType == GL_SAMPLER_2D_SHADOW ||
           eType == GL_SAMPLER_3D || eType == GL_SAMPLER_2D_ARRAY;
}

// The default serves both plain and shadow 2D samplers, since a depth texture read with comparison
// is still bound to GL_TEXTURE_2D.
GLenum SamplerTarget(GLenum eType)
{
    switch (eType) {
    case GL_SAMPLER_CUBE: return GL_TEXTURE_CUBE_MAP;
    case GL_SAMPLER_3D: return GL_TEXTURE_3D;
    case GL_SAMPLER_2D_ARRAY: return GL_TEXTURE_2D_ARRAY;
    default: return GL_TEXTURE_2D;
    }
}

GLenum TargetBinding(GLenum eTarget)
{
    switch (eTarget) {
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    default: return GL_TEXTURE_BINDING_2D;
    }
}

// Number of floats glGetUniformfv writes for one element, so it sizes the receiving vector. 0
// marks a type that is not recorded.
int UniformFloats(GLenum eType)
{
    switch (eType) {
    case GL_FLOAT: case GL_INT: case GL_BOOL: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

// Stores each array element under its own name, and for samplers the texture bound to the unit
// rather than the unit number, so the snapshot does not depend on the engine's unit assignment.
void ReadUniforms(const RawGL& gl, GLuint uProgram, DrawSnapshot& s)
{
    GLint nUniforms = 0, nActive = 0;
    gl.glGetProgramiv(uProgram, GL_ACTIVE_UNIFORMS, &nUniforms);
    // Kept because the sampler branch switches the active unit; restored after the loop.
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &nActive);
    for (GLint i = 0; i < nUniforms; ++i) {
        char szName[256];
        GLsizei nLength = 0;
        GLint nSize = 0;
        GLenum eType = 0;
        gl.glGetActiveUniform(uProgram, GLuint(i), sizeof(szName), &nLength, &nSize, &eType, szName);
        std::string sName(szName, size_t(nLength));
        // GL reports an array by its first element: "a[0]" with size 3 gives the base "a", and the
        // loop below asks for "a[0]", "a[1]" and "a[2]".
        const bool bArray = sName.size() > 3 && sName.compare(sName.size() - 3, 3, "[0]") == 0;
        const std::string sBase = bArray ? sName.substr(0, sName.size() - 3) : sName;
        for (GLint k = 0; k < nSize; ++k) {
            const std::string sElement = bArray ? sBase + "[" + std::to_string(k) + "]" : sBase;
            const GLint nLocation = gl.glGetUniformLocation(uProgram, sElement.c_str());
            // Active uniforms without a location, such as members of uniform blocks, have no value
            // to read this way.
            if (nLocation < 0)
                continue;
            if (IsSampler(eType)) {
                GLint nUnit = 0, nTexture = 0;
                gl.glGetUniformiv(uProgram, nLocation, &nUnit);
                const GLenum eTarget = SamplerTarget(eType);
                // Texture binding queries answer for the active unit, so the sampler's unit must
                // be selected first.
                gl.glActiveTexture(GLenum(GL_TEXTURE0 + nUnit));
                gl.glGetIntegerv(TargetBinding(eTarget), &nTexture);
                s.m_Textures[sElement] = {eTarget, GLuint(nTexture)};
                continue;
            }
            const int nFloats = UniformFloats(eType);
            if (!nFloats)
                continue;
            std::vector<float> values(static_cast<size_t>(nFloats));
            if (eType == GL_INT || eType == GL_BOOL) {
                GLint n = 0;
                gl.glGetUniformiv(uProgram, nLocation, &n);
                values[0] = float(n);
            } else {
                gl.glGetUniformfv(uProgram, nLocation, values.data());
            }
            s.m_Uniforms[sElement] = std::move(values);
        }
    }
    gl.glActiveTexture(GLenum(nActive));
}

// Only queries, so nothing needs restoring.
void ReadState(const RawGL& gl, DrawSnapshot& s)
{
    s.m_bBlend = gl.glIsEnabled(GL_BLEND);
    s.m_bDepthTest = gl.glIsEnabled(GL_DEPTH_TEST);
    s.m_bCull = gl.glIsEnabled(GL_CULL_FACE);
    s.m_bStencil = gl.glIsEnabled(GL_STENCIL_TEST);
    s.m_bScissor = gl.glIsEnabled(GL_SCISSOR_TEST);
    GLboolean bDepthMask = GL_TRUE;
    gl.glGetBooleanv(GL_DEPTH_WRITEMASK, &bDepthMask);
    s.m_bDepthMask = bDepthMask;
    gl.glGetBooleanv(GL_COLOR_WRITEMASK, s.m_ColorMask);
    // Stored in the argument order of glBlendFuncSeparate: source and destination colour, then
    // source and destination alpha.
    gl.glGetIntegerv(GL_BLEND_SRC_RGB, &s.m_BlendFunc[0]);
    gl.glGetIntegerv(GL_BLEND_DST_RGB, &s.m_BlendFunc[1]);
    gl.glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.m_BlendFunc[2]);
    gl.glGetIntegerv(GL_BLEND_DST_ALPHA, &s.m_BlendFunc[3]);
    gl.glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.m_BlendEq[0]);
    gl.glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.m_BlendEq[1]);
    gl.glGetIntegerv(GL_DEPTH_FUNC, &s.m_eDepthFunc);
    gl.glGetIntegerv(GL_CULL_FACE_MODE, &s.m_eCullFace);
    gl.glGetIntegerv(GL_FRONT_FACE, &s.m_eFrontFace);
    gl.glGetIntegerv(GL_VIEWPORT, s.m_Viewport);
    gl.glGetIntegerv(GL_SCISSOR_BOX, s.m_Scissor);
    gl.glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.m_PolygonOffset[0]);
    gl.glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.m_PolygonOffset[1]);
}

// The bytes of a buffer's range.
std::vector<uint8_t> ReadBuffer(const RawGL& gl, GLenum eTarget, GLuint uBuffer, size_t uOffset, size_t uBytes)
{
    GLint nWas = 0, nSize = 0;
    gl.glGetIntegerv(eTarget == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &nWas);
    gl.glBindBuffer(eTarget, uBuffer);
    gl.glGetBufferParameteriv(eTarget, GL_BUFFER_SIZE, &nSize);
    // Clamps the request to the buffer's end, so the result may be shorter than asked. With a
    // 100-byte buffer and offset 40, a request for 80 bytes yields 60; an offset of 100 or more
    // yields none.
    uBytes = std::min(uBytes, size_t(std::max(nSize, 0)) > uOffset ? size_t(nSize) - uOffset : 0);
    std::vector<uint8_t> bytes(uBytes);
    if (uBytes)
        gl.glGetBufferSubData(eTarget, GLintptr(uOffset), GLsizeiptr(uBytes), bytes.data());
    // The element buffer binding is part of the vertex array object, so leaving another buffer
    // bound would change what the coming draw reads.
    gl.glBindBuffer(eTarget, GLuint(nWas));
    return bytes;
}

}  // namespace

DrawSnapshot TakeDrawSnapshot(int nPass, GLenum eMode, GLsizei nCount, GLenum eIndexType, const void* pIndices,
                              GLsizei nInstances, GLint nBaseVertex, GLint nFirst, bool bIndexed)
{
    const RawGL& gl = GL();
    DrawSnapshot s;
    s.m_nPass = nPass;
    s.m_eMode = eMode;
    s.m_nCount = nCount;
    s.m_nInstances = nInstances;
    s.m_nBaseVertex = nBaseVertex;
    s.m_nFirst = nFirst;
    s.m_bIndexed = bIndexed;
    s.m_eIndexType = eIndexType;
    GLint nProgram = 0;
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &nProgram);
    s.m_uEngineProgram = GLuint(nProgram);
    if (nProgram)
        ReadUniforms(gl, GLuint(nProgram), s);
    ReadState(gl, s);
    // The vertices read: from the indices, or the array's range.
    if (bIndexed) {
        GLint nElements = 0;
        gl.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &nElements);
        const size_t uIndex = TypeBytes(eIndexType);
        // With an element buffer bound, pIndices is a byte offset into it, not an address.
        s.m_Indices = ReadBuffer(gl, GL_ELEMENT_ARRAY_BUFFER, GLuint(nElements), reinterpret_cast<size_t>(pIndices),
                                 size_t(nCount) * uIndex);
        uint32_t uMin = ~0u, uMax = 0;
        for (size_t i = 0; i + uIndex <= s.m_Indices.size(); i += uIndex) {
            // Zeroed first because a 1 or 2 byte index fills only the low bytes, which relies on
            // little-endian order.
            uint32_t u = 0;
            std::memcpy(&u, &s.m_Indices[i], uIndex);
            uMin = std::min(uMin, u), uMax = std::max(uMax, u);
        }
        // With no indices read, uMin keeps its start value and becomes 0. A negative base vertex
        // works through unsigned wrap-around: index 10 with base -4 gives 6.
        s.m_uMinIndex = uMin == ~0u ? 0 : uMin + uint32_t(nBaseVertex);
        s.m_uMaxIndex = uMax + uint32_t(nBaseVertex);
    } else {
        s.m_uMinIndex = GLuint(nFirst);
        // The last vertex is inclusive: first 6 and count 3 give 6..8. A count of 0 is treated as
        // one vertex.
        s.m_uMaxIndex = GLuint(nFirst + std::max(nCount, 1) - 1);
    }
    GLint nAttribs = 16;
    gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &nAttribs);
    std::map<GLuint, std::pair<size_t, size_t>> ranges;  // buffer -> first byte, end byte
    for (GLint i = 0; i < std::min(nAttribs, 16); ++i) {
        AttribSnapshot a;
        a.m_uIndex = GLuint(i);
        GLint n = 0;
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &n);
        a.m_bArray = n != 0;
        // A disabled array feeds the shader one constant value, so that value is kept and no
        // buffer is read.
        if (!a.m_bArray) {
            gl.glGetVertexAttribfv(GLuint(i), GL_CURRENT_VERTEX_ATTRIB, a.m_Value);
            s.m_Attribs.push_back(a);
            continue;
        }
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.m_nSize);
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_TYPE, &n), a.m_eType = GLenum(n);
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &n), a.m_bNormalized = n != 0;
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.m_nStride);
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &n), a.m_uDivisor = GLuint(n);
        gl.glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &n), a.m_uBuffer = GLuint(n);
        void* p = nullptr;
        gl.glGetVertexAttribPointerv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
        a.m_uPointer = reinterpret_cast<size_t>(p);
        const size_t uElement = size_t(a.m_nSize) * TypeBytes(a.m_eType);
        // A stride of 0 means tightly packed elements, so the element's own size is the step.
        const size_t uStride = a.m_nStride ? size_t(a.m_nStride) : uElement;
        // Per-instance attributes advance once every divisor instances, whatever the indices are:
        // 5 instances with divisor 2 read elements 0 to 2.
        const size_t uFirst = a.m_uDivisor ? 0 : s.m_uMinIndex, uLast = a.m_uDivisor
                                                                          ? size_t(std::max(nInstances - 1, 0)) / a.m_uDivisor
                                                                          : s.m_uMaxIndex;
        const size_t uBegin = a.m_uPointer + uFirst * uStride, uEnd = a.m_uPointer + uLast * uStride + uElement;
        auto [it, bNew] = ranges.try_emplace(a.m_uBuffer, uBegin, uEnd);
        // Interleaved attributes share one copy spanning them all. For three-float attributes at 0
        // and 12 with stride 32 and vertices 10..20, the ranges 320..652 and 332..664 merge to
        // 320..664.
        if (!bNew)
            it->second = {std::min(it->second.first, uBegin), std::max(it->second.second, uEnd)};
        s.m_Attribs.push_back(a);
    }
    for (const auto& [uBuffer, range] : ranges)
        s.m_Buffers[uBuffer] = ReadBuffer(gl, GL_ARRAY_BUFFER, uBuffer, range.first, range.second - range.first);
    // Done after the loop, because a later attribute can still lower a buffer's first byte. An
    // attribute's place in the copy is its pointer plus index times stride, minus this offset.
    for (AttribSnapshot& a : s.m_Attribs)
        if (a.m_bArray)
            a.m_uOffset = ranges[a.m_uBuffer].first;
    return s;
}

void PrintDrawSnapshot(const DrawSnapshot& s)
{
    std::printf("pass %d program %u %s count %d inst %d idx %u..%u vp %d %d %d %d blend %d(%x %x) depth %d/%d(%x) "
                "cull %d stencil %d\n",
                s.m_nPass, s.m_uEngineProgram, s.m_bIndexed ? "elements" : "arrays", s.m_nCount, s.m_nInstances,
                s.m_uMinIndex, s.m_uMaxIndex, s.m_Viewport[0], s.m_Viewport[1], s.m_Viewport[2], s.m_Viewport[3],
                s.m_bBlend, s.m_BlendFunc[0], s.m_BlendFunc[1], s.m_bDepthTest, s.m_bDepthMask, s.m_eDepthFunc,
                s.m_bCull, s.m_bStencil);
    std::printf("   attribs:");
    for (const AttribSnapshot& a : s.m_Attribs)
        if (a.m_bArray)
            std::printf(" %u:%dx%x%s/s%d+%zu b%u d%u", a.m_uIndex, a.m_nSize, a.m_eType, a.m_bNormalized ? "n" : "",
                        a.m_nStride, a.m_uPointer, a.m_uBuffer, a.m_uDivisor);
    std::printf("\n   textures:");
    for (const auto& [sName, t] : s.m_Textures)
        std::printf(" %s=%u", sName.c_str(), t.second);
    std::printf("\n   uniforms:");
    for (const auto& [sName, v] : s.m_Uniforms) {
        // Of an array uniform only element 0 is printed, to keep the output short.
        if (sName.find('[') != std::string::npos && sName.find("[0]") == std::string::npos)
            continue;
        std::printf(" %s=", sName.c_str());
        // At most four values are shown, so a 4x4 matrix prints just its first column.
        for (size_t i = 0; i < std::min<size_t>(v.size(), 4); ++i)
            std::printf("%s%g", i ? "," : "", v[i]);
    }
    std::printf("\n");
}

}  // namespace FRAMEGL
