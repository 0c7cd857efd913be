// The OpenGL entry-point table of the GL back end: one typed pointer per GL function it calls, loaded by name in a fixed order, and the GPU vendor found from GL_VENDOR.
#pragma once
#include <GL/glcorearb.h>

#include <cstddef>
#include <cstdint>

namespace GX {

// The slots in their fixed order (groups: textures, framebuffers, clearing, renderbuffers and
// blits, buffers and vertex input, shaders, fixed-function state, queries). Every GL call of the
// back end goes through g_GL, so a test may wrap any slot after loading.
struct GLEntryPoints {
    // Textures
    PFNGLACTIVETEXTUREPROC glActiveTexture;
    PFNGLGENTEXTURESPROC glGenTextures;
    PFNGLDELETETEXTURESPROC glDeleteTextures;
    PFNGLBINDTEXTUREPROC glBindTexture;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC glCompressedTexImage2D;
    PFNGLTEXIMAGE2DPROC glTexImage2D;
    PFNGLTEXIMAGE3DPROC glTexImage3D;
    PFNGLTEXPARAMETERIPROC glTexParameteri;
    PFNGLTEXPARAMETERIVPROC glTexParameteriv;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC glCompressedTexSubImage2D;
    PFNGLTEXSUBIMAGE2DPROC glTexSubImage2D;
    PFNGLTEXSUBIMAGE3DPROC glTexSubImage3D;
    PFNGLCOPYTEXSUBIMAGE2DPROC glCopyTexSubImage2D;
    PFNGLGENERATEMIPMAPPROC glGenerateMipmap;
    PFNGLTEXPARAMETERFPROC glTexParameterf;
    PFNGLGETTEXPARAMETERIVPROC glGetTexParameteriv;
    PFNGLPIXELSTOREIPROC glPixelStorei;
    PFNGLGETTEXLEVELPARAMETERIVPROC glGetTexLevelParameteriv;
    // Framebuffers
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus;
    // Clearing
    PFNGLCLEARPROC glClear;
    PFNGLCLEARCOLORPROC glClearColor;
    PFNGLCLEARDEPTHFPROC glClearDepthf;
    PFNGLCLEARDEPTHPROC glClearDepth;
    PFNGLCLEARSTENCILPROC glClearStencil;
    // Renderbuffers and blits
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage;
    PFNGLGETRENDERBUFFERPARAMETERIVPROC glGetRenderbufferParameteriv;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer;
    PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers;
    PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer;
    PFNGLDRAWBUFFERSPROC glDrawBuffers;
    PFNGLDRAWBUFFERPROC glDrawBuffer;
    PFNGLREADBUFFERPROC glReadBuffer;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC glGetFramebufferAttachmentParameteriv;
    // Buffers and vertex input
    PFNGLGENBUFFERSPROC glGenBuffers;
    PFNGLDELETEBUFFERSPROC glDeleteBuffers;
    PFNGLBINDBUFFERPROC glBindBuffer;
    PFNGLBUFFERDATAPROC glBufferData;
    PFNGLBUFFERSUBDATAPROC glBufferSubData;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC glDisableVertexAttribArray;
    PFNGLDRAWARRAYSPROC glDrawArrays;
    PFNGLDRAWELEMENTSPROC glDrawElements;
    PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC glDrawElementsInstancedBaseVertex;
    PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray;
    PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer;
    PFNGLVERTEXATTRIBDIVISORPROC glVertexAttribDivisor;
    PFNGLVERTEXATTRIB4FPROC glVertexAttrib4f;
    PFNGLVERTEXATTRIB4FVPROC glVertexAttrib4fv;
    PFNGLMAPBUFFERPROC glMapBuffer;
    PFNGLMAPBUFFERRANGEPROC glMapBufferRange;
    PFNGLUNMAPBUFFERPROC glUnmapBuffer;
    PFNGLGETBUFFERPARAMETERIVPROC glGetBufferParameteriv;
    PFNGLBINDVERTEXARRAYPROC glBindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays;
    PFNGLGENVERTEXARRAYSPROC glGenVertexArrays;
    PFNGLBINDBUFFERBASEPROC glBindBufferBase;
    // Shaders
    PFNGLATTACHSHADERPROC glAttachShader;
    PFNGLCOMPILESHADERPROC glCompileShader;
    PFNGLCREATEPROGRAMPROC glCreateProgram;
    PFNGLCREATESHADERPROC glCreateShader;
    PFNGLDELETEPROGRAMPROC glDeleteProgram;
    PFNGLDELETESHADERPROC glDeleteShader;
    PFNGLDETACHSHADERPROC glDetachShader;
    PFNGLGETPROGRAMIVPROC glGetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
    PFNGLGETSHADERIVPROC glGetShaderiv;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
    PFNGLLINKPROGRAMPROC glLinkProgram;
    PFNGLRELEASESHADERCOMPILERPROC glReleaseShaderCompiler;
    PFNGLSHADERSOURCEPROC glShaderSource;
    PFNGLUSEPROGRAMPROC glUseProgram;
    PFNGLUNIFORM1IPROC glUniform1i;
    PFNGLUNIFORM1FPROC glUniform1f;
    PFNGLUNIFORM2FVPROC glUniform2fv;
    PFNGLUNIFORM3FVPROC glUniform3fv;
    PFNGLUNIFORM4FVPROC glUniform4fv;
    PFNGLUNIFORMMATRIX2FVPROC glUniformMatrix2fv;
    PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv;
    PFNGLGETACTIVEUNIFORMPROC glGetActiveUniform;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
    PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation;
    PFNGLBINDFRAGDATALOCATIONPROC glBindFragDataLocation;
    PFNGLGETUNIFORMBLOCKINDEXPROC glGetUniformBlockIndex;
    PFNGLUNIFORMBLOCKBINDINGPROC glUniformBlockBinding;
    // Fixed-function state
    PFNGLENABLEPROC glEnable;
    PFNGLDISABLEPROC glDisable;
    PFNGLISENABLEDPROC glIsEnabled;
    PFNGLVIEWPORTPROC glViewport;
    PFNGLDEPTHRANGEFPROC glDepthRangef;
    PFNGLDEPTHRANGEPROC glDepthRange;
    PFNGLBLENDFUNCSEPARATEPROC glBlendFuncSeparate;
    PFNGLBLENDEQUATIONSEPARATEPROC glBlendEquationSeparate;
    PFNGLBLENDCOLORPROC glBlendColor;
    PFNGLCOLORMASKPROC glColorMask;
    PFNGLCOLORMASKIPROC glColorMaski;
    PFNGLCULLFACEPROC glCullFace;
    PFNGLFRONTFACEPROC glFrontFace;
    PFNGLDEPTHFUNCPROC glDepthFunc;
    PFNGLDEPTHMASKPROC glDepthMask;
    PFNGLPOLYGONOFFSETPROC glPolygonOffset;
    PFNGLSCISSORPROC glScissor;
    PFNGLSTENCILFUNCSEPARATEPROC glStencilFuncSeparate;
    PFNGLSTENCILOPSEPARATEPROC glStencilOpSeparate;
    PFNGLSTENCILMASKSEPARATEPROC glStencilMaskSeparate;
    PFNGLPOLYGONMODEPROC glPolygonMode;
    PFNGLPOINTSIZEPROC glPointSize;
    // Queries and the rest
    PFNGLFLUSHPROC glFlush;
    PFNGLGETERRORPROC glGetError;
    PFNGLGETSTRINGPROC glGetString;
    PFNGLGETSTRINGIPROC glGetStringi;
    PFNGLGETINTEGERVPROC glGetIntegerv;
    PFNGLGETFLOATVPROC glGetFloatv;
    PFNGLREADPIXELSPROC glReadPixels;
    PFNGLGETCOMPRESSEDTEXIMAGEPROC glGetCompressedTexImage;
    PFNGLGETTEXIMAGEPROC glGetTexImage;
    PFNGLDEBUGMESSAGECONTROLARBPROC glDebugMessageControlARB;
    PFNGLDEBUGMESSAGECALLBACKARBPROC glDebugMessageCallbackARB;
    PFNGLFENCESYNCPROC glFenceSync;
    PFNGLCLIENTWAITSYNCPROC glClientWaitSync;
    PFNGLDELETESYNCPROC glDeleteSync;
    PFNGLGENQUERIESPROC glGenQueries;
    PFNGLQUERYCOUNTERPROC glQueryCounter;
    PFNGLGETQUERYOBJECTIVPROC glGetQueryObjectiv;
    PFNGLGETQUERYOBJECTUI64VPROC glGetQueryObjectui64v;
    PFNGLDELETEQUERIESPROC glDeleteQueries;
};
constexpr size_t kGLEntryPointCount = 130;
static_assert(sizeof(GLEntryPoints) == kGLEntryPointCount * sizeof(void*));

// The table of the current context; all null until LoadGLEntryPoints.
extern GLEntryPoints g_GL;

// Names of one slot: the first that resolves is taken; the second (null when none) is the
// alternative of drivers that export only an extension's name.
struct GLEntryName {
    const char* m_szName;
    const char* m_szAlternative;
};
extern const GLEntryName kGLEntryNames[kGLEntryPointCount];

// Resolves a name to a function of the current context; null when it does not.
using GLProcLookup = void* (*)(const char* szName);
// The driver's answer for a name (the platform's context layer).
void* GetGLProc(const char* szName);
// Fills every slot of g_GL in order through pfnLookup; a name that resolves nowhere leaves its
// slot null (nothing is checked: a 3.2 core driver has them all). Answers how many slots are
// null.
int32_t LoadGLEntryPoints(GLProcLookup pfnLookup = GetGLProc);

// GPU vendor codes the back end branches on.
enum GLVendor : int32_t {
    kGLVendorUnknown = 0,
    kGLVendorATI = 1,
    kGLVendorNVIDIA = 2,
    kGLVendorIntel = 3,
    kGLVendorApple = 4,
    kGLVendorImagination = 5,
};
// The first of "ATI", "NVIDIA", "Intel", "Apple", "Imagination" found in the GL_VENDOR text
// (in that order, as substrings); 0 for none or null.
int32_t FindGLVendor(const char* szVendor);

}  // namespace GX
