// Loading the OpenGL entry-point table by name and recognising the GPU vendor.
#include "Gx/GL/glEntryPoints.h"

#include <cstring>

#include "Platform/PlatformGLContext.h"

namespace GX {

// Turns a list of function names into the pointers that the back end makes its GL calls through,
// and maps a driver's vendor text to a small code. GLRenderDevice::Init runs the two steps in
// order once it has a context: LoadGLEntryPoints fills g_GL, then the freshly loaded glGetString
// supplies the text for FindGLVendor. The name table and the struct are tied together by position
// alone, so both must list the same functions in the same order. The device's destructor sets g_GL
// back to all null, which is why DrainGLError tests its slot before calling.
GLEntryPoints g_GL = {};

// Row i names the function stored in pointer i of GLEntryPoints. Swapping two rows here but not in
// the struct still compiles, and calls would then reach the wrong function with the wrong
// signature. A null second column means the slot has no fallback name.
const GLEntryName kGLEntryNames[kGLEntryPointCount] = {
    {"glActiveTexture", nullptr},
    {"glGenTextures", nullptr},
    {"glDeleteTextures", nullptr},
    {"glBindTexture", nullptr},
    {"glCompressedTexImage2D", nullptr},
    {"glTexImage2D", nullptr},
    {"glTexImage3D", nullptr},
    {"glTexParameteri", nullptr},
    {"glTexParameteriv", nullptr},
    {"glCompressedTexSubImage2D", nullptr},
    {"glTexSubImage2D", nullptr},
    {"glTexSubImage3D", nullptr},
    {"glCopyTexSubImage2D", nullptr},
    {"glGenerateMipmap", nullptr},
    {"glTexParameterf", nullptr},
    {"glGetTexParameteriv", nullptr},
    {"glPixelStorei", nullptr},
    {"glGetTexLevelParameteriv", nullptr},
    {"glGenFramebuffers", nullptr},
    {"glDeleteFramebuffers", nullptr},
    {"glBindFramebuffer", nullptr},
    {"glFramebufferTexture2D", nullptr},
    {"glCheckFramebufferStatus", nullptr},
    {"glClear", nullptr},
    {"glClearColor", nullptr},
    {"glClearDepthf", nullptr},
    {"glClearDepth", nullptr},
    {"glClearStencil", nullptr},
    {"glGenRenderbuffers", nullptr},
    {"glBindRenderbuffer", nullptr},
    {"glRenderbufferStorage", nullptr},
    {"glGetRenderbufferParameteriv", nullptr},
    {"glFramebufferRenderbuffer", nullptr},
    {"glDeleteRenderbuffers", nullptr},
    {"glBlitFramebuffer", "glBlitFramebufferEXT"},
    {"glDrawBuffers", nullptr},
    {"glDrawBuffer", nullptr},
    {"glReadBuffer", nullptr},
    {"glGetFramebufferAttachmentParameteriv", nullptr},
    {"glGenBuffers", nullptr},
    {"glDeleteBuffers", nullptr},
    {"glBindBuffer", nullptr},
    {"glBufferData", nullptr},
    {"glBufferSubData", nullptr},
    {"glDisableVertexAttribArray", nullptr},
    {"glDrawArrays", nullptr},
    {"glDrawElements", nullptr},
    {"glDrawElementsInstancedBaseVertex", nullptr},
    {"glEnableVertexAttribArray", nullptr},
    {"glVertexAttribPointer", nullptr},
    {"glVertexAttribDivisor", "glVertexAttribDivisorARB"},
    {"glVertexAttrib4f", nullptr},
    {"glVertexAttrib4fv", nullptr},
    {"glMapBuffer", nullptr},
    {"glMapBufferRange", nullptr},
    {"glUnmapBuffer", nullptr},
    {"glGetBufferParameteriv", nullptr},
    {"glBindVertexArray", nullptr},
    {"glDeleteVertexArrays", nullptr},
    {"glGenVertexArrays", nullptr},
    {"glBindBufferBase", nullptr},
    {"glAttachShader", nullptr},
    {"glCompileShader", nullptr},
    {"glCreateProgram", nullptr},
    {"glCreateShader", nullptr},
    {"glDeleteProgram", nullptr},
    {"glDeleteShader", nullptr},
    {"glDetachShader", nullptr},
    {"glGetProgramiv", nullptr},
    {"glGetProgramInfoLog", nullptr},
    {"glGetShaderiv", nullptr},
    {"glGetShaderInfoLog", nullptr},
    {"glLinkProgram", nullptr},
    {"glReleaseShaderCompiler", nullptr},
    {"glShaderSource", nullptr},
    {"glUseProgram", nullptr},
    {"glUniform1i", nullptr},
    {"glUniform1f", nullptr},
    {"glUniform2fv", nullptr},
    {"glUniform3fv", nullptr},
    {"glUniform4fv", nullptr},
    {"glUniformMatrix2fv", nullptr},
    {"glUniformMatrix4fv", nullptr},
    {"glGetActiveUniform", nullptr},
    {"glGetUniformLocation", nullptr},
    {"glBindAttribLocation", nullptr},
    {"glBindFragDataLocation", nullptr},
    {"glGetUniformBlockIndex", nullptr},
    {"glUniformBlockBinding", nullptr},
    {"glEnable", nullptr},
    {"glDisable", nullptr},
    {"glIsEnabled", nullptr},
    {"glViewport", nullptr},
    {"glDepthRangef", nullptr},
    {"glDepthRange", nullptr},
    {"glBlendFuncSeparate", nullptr},
    {"glBlendEquationSeparate", nullptr},
    {"glBlendColor", nullptr},
    {"glColorMask", nullptr},
    {"glColorMaski", nullptr},
    {"glCullFace", nullptr},
    {"glFrontFace", nullptr},
    {"glDepthFunc", nullptr},
    {"glDepthMask", nullptr},
    {"glPolygonOffset", nullptr},
    {"glScissor", nullptr},
    {"glStencilFuncSeparate", nullptr},
    {"glStencilOpSeparate", nullptr},
    {"glStencilMaskSeparate", nullptr},
    {"glPolygonMode", nullptr},
    {"glPointSize", nullptr},
    {"glFlush", nullptr},
    {"glGetError", nullptr},
    {"glGetString", nullptr},
    {"glGetStringi", nullptr},
    {"glGetIntegerv", nullptr},
    {"glGetFloatv", nullptr},
    {"glReadPixels", nullptr},
    {"glGetCompressedTexImage", nullptr},
    {"glGetTexImage", nullptr},
    {"glDebugMessageControlARB", nullptr},
    {"glDebugMessageCallbackARB", nullptr},
    {"glFenceSync", nullptr},
    {"glClientWaitSync", nullptr},
    {"glDeleteSync", nullptr},
    {"glGenQueries", nullptr},
    {"glQueryCounter", nullptr},
    {"glGetQueryObjectiv", nullptr},
    {"glGetQueryObjectui64v", nullptr},
    {"glDeleteQueries", nullptr},
};

// Has the signature of GLProcLookup, so it can serve as the default argument of LoadGLEntryPoints;
// a caller may pass another lookup in its place.
void* GetGLProc(const char* szName)
{
    return PLAT::GetGLProcAddress(szName);
}

// Rewrites all slots on each call, so a name that no longer resolves replaces an older pointer
// with null. Init ignores the returned count.
int32_t LoadGLEntryPoints(GLProcLookup pfnLookup)
{
    int32_t nMissing = 0;
    for (size_t i = 0; i < kGLEntryPointCount; ++i) {
        // For slot 34, glBlitFramebuffer is asked for first and glBlitFramebufferEXT only if that
        // gives null; with 8-byte pointers the result lands at byte 272 of g_GL.
        void* p = pfnLookup(kGLEntryNames[i].m_szName);
        if (!p && kGLEntryNames[i].m_szAlternative)
            p = pfnLookup(kGLEntryNames[i].m_szAlternative);
        // Counted after the fallback, so a slot filled by its alternative name is not missing.
        nMissing += p ? 0 : 1;
        // The table is nothing but pointers in slot order (asserted with its declaration).
        std::memcpy(reinterpret_cast<char*>(&g_GL) + i * sizeof(void*), &p, sizeof(void*));
    }
    return nMissing;
}

int32_t FindGLVendor(const char* szVendor)
{
    // strstr must not be given null, and Init passes on the result of glGetString unchecked.
    if (!szVendor)
        return kGLVendorUnknown;
    // The order must follow GLVendor, whose codes are the index here plus one. The match is
    // case-sensitive, and that matters: "NVIDIA Corporation" contains "ati" but not "ATI", so it
    // passes index 0, matches at index 1 and gives 2.
    static const char* const kNames[] = {"ATI", "NVIDIA", "Intel", "Apple", "Imagination"};
    // The bound is the length of kNames written out, so a new vendor needs a new name, a new bound
    // and a new enum value together.
    for (int32_t i = 0; i < 5; ++i)
        if (std::strstr(szVendor, kNames[i]))
            return i + 1;
    return kGLVendorUnknown;
}

}  // namespace GX
