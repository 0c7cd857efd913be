// The sample frame as a list of draws, taken from the GL state at each draw of the engine's recorded
// frame: what the hand-written peer draws (the same geometry, textures and parameters), not how.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace FRAMEGL {

// The driver's entry points the peer and the snapshots call, loaded by name.
#define RAWPEER_GL(X)                                                                                                 \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture) X(PFNGLBINDTEXTUREPROC, glBindTexture)                                 \
    X(PFNGLGENTEXTURESPROC, glGenTextures) X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                       \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri) X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer) X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)           \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) X(PFNGLCLEARPROC, glClear)                           \
    X(PFNGLCLEARCOLORPROC, glClearColor) X(PFNGLCLEARDEPTHPROC, glClearDepth) X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)  \
    X(PFNGLGENBUFFERSPROC, glGenBuffers) X(PFNGLBINDBUFFERPROC, glBindBuffer) X(PFNGLBUFFERDATAPROC, glBufferData)    \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData) X(PFNGLGETBUFFERSUBDATAPROC, glGetBufferSubData)                       \
    X(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv) X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)   \
    X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, glDrawElementsInstancedBaseVertex)                                    \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                    \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer) X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)     \
    X(PFNGLVERTEXATTRIB4FVPROC, glVertexAttrib4fv) X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                     \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray) X(PFNGLGETVERTEXATTRIBIVPROC, glGetVertexAttribiv)                 \
    X(PFNGLGETVERTEXATTRIBFVPROC, glGetVertexAttribfv)                                                                \
    X(PFNGLGETVERTEXATTRIBPOINTERVPROC, glGetVertexAttribPointerv) X(PFNGLCREATESHADERPROC, glCreateShader)           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource) X(PFNGLCOMPILESHADERPROC, glCompileShader)                               \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv) X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                           \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram) X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation) X(PFNGLBINDFRAGDATALOCATIONPROC, glBindFragDataLocation)     \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram) X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                   \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog) X(PFNGLUSEPROGRAMPROC, glUseProgram)                           \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform) X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)             \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv) X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                                 \
    X(PFNGLUNIFORM1IPROC, glUniform1i) X(PFNGLUNIFORM1FPROC, glUniform1f) X(PFNGLUNIFORM4FVPROC, glUniform4fv)        \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv) X(PFNGLENABLEPROC, glEnable) X(PFNGLDISABLEPROC, glDisable)      \
    X(PFNGLISENABLEDPROC, glIsEnabled) X(PFNGLVIEWPORTPROC, glViewport)                                               \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate) X(PFNGLCULLFACEPROC, glCullFace)                               \
    X(PFNGLFRONTFACEPROC, glFrontFace) X(PFNGLDEPTHFUNCPROC, glDepthFunc) X(PFNGLDEPTHMASKPROC, glDepthMask)          \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv) X(PFNGLGETFLOATVPROC, glGetFloatv) X(PFNGLGETBOOLEANVPROC, glGetBooleanv)  \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer) X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                         \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                          \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) X(PFNGLDELETETEXTURESPROC, glDeleteTextures)

struct RawGL {
#define RAWPEER_GL_MEMBER(type, name) type name = nullptr;
    RAWPEER_GL(RAWPEER_GL_MEMBER)
#undef RAWPEER_GL_MEMBER
};

// Loaded once (the driver's own entry points, whatever the engine's table is wrapped with).
const RawGL& GL();

// One vertex attribute of a draw, its bytes copied out of the engine's buffer.
struct AttribSnapshot {
    GLuint m_uIndex = 0;
    bool m_bArray = false;  // else a constant value
    GLint m_nSize = 4;
    GLenum m_eType = GL_FLOAT;
    bool m_bNormalized = false;
    GLsizei m_nStride = 0;
    GLuint m_uDivisor = 0;
    GLuint m_uBuffer = 0;      // the engine's buffer
    size_t m_uOffset = 0;      // of the first byte copied, in the engine's buffer
    size_t m_uPointer = 0;     // the attribute's pointer (offset) in the engine's buffer
    float m_Value[4] = {0, 0, 0, 1};
};

// The state of one draw of the engine's frame.
struct DrawSnapshot {
    int m_nPass = 0;           // the recorded frame's pass (framebuffer span) it belongs to
    GLuint m_uEngineProgram = 0;
    GLenum m_eMode = GL_TRIANGLES;
    bool m_bIndexed = false;
    GLenum m_eIndexType = GL_UNSIGNED_SHORT;
    GLsizei m_nCount = 0, m_nInstances = 1;
    GLint m_nFirst = 0, m_nBaseVertex = 0;
    GLuint m_uMinIndex = 0, m_uMaxIndex = 0;  // of the vertices read (base vertex added)
    std::vector<uint8_t> m_Indices;
    std::vector<AttribSnapshot> m_Attribs;
    // Each array buffer's bytes read by the draw, from the lowest attribute's first byte.
    std::map<GLuint, std::vector<uint8_t>> m_Buffers;
    // Uniform values by name (arrays as name[i]); samplers give the texture bound at their unit.
    std::map<std::string, std::vector<float>> m_Uniforms;
    std::map<std::string, std::pair<GLenum, GLuint>> m_Textures;  // name -> target, texture
    // Fixed-function state.
    bool m_bBlend = false, m_bDepthTest = false, m_bDepthMask = true, m_bCull = false, m_bStencil = false;
    bool m_bScissor = false;
    GLint m_BlendFunc[4] = {}, m_BlendEq[2] = {};
    GLint m_eDepthFunc = GL_LESS, m_eCullFace = GL_BACK, m_eFrontFace = GL_CCW;
    GLint m_Viewport[4] = {}, m_Scissor[4] = {};
    GLboolean m_ColorMask[4] = {1, 1, 1, 1};
    float m_PolygonOffset[2] = {};

    const std::vector<float>* Uniform(const char* szName) const
    {
        const auto it = m_Uniforms.find(szName);
        return it == m_Uniforms.end() ? nullptr : &it->second;
    }
    GLuint Texture(const char* szName) const
    {
        const auto it = m_Textures.find(szName);
        return it == m_Textures.end() ? 0 : it->second.second;
    }
};

// The state of the draw about to be made (from the wrapped table, while the frame is recorded).
DrawSnapshot TakeDrawSnapshot(int nPass, GLenum eMode, GLsizei nCount, GLenum eIndexType, const void* pIndices,
                              GLsizei nInstances, GLint nBaseVertex, GLint nFirst, bool bIndexed);

// One line a draw: pass, program, draw, uniforms and textures (for reading the frame).
void PrintDrawSnapshot(const DrawSnapshot& s);

}  // namespace FRAMEGL
