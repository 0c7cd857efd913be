// The whole drawn frame of the sample scene on the OpenGL device under Xvfb (Mesa llvmpipe), run in this process by the game's own application over a copy of the sample root, against two peers: the same frame's GL work replayed as plain GL calls without the engine (the replay peer: the submission's overhead), and the same picture drawn by hand in plain OpenGL 3.2 with the benchmark's own shaders and passes (the raw peer: the work the picture needs); whole frames by wall time with glFinish, each pass by GL_TIMESTAMP queries, in alternating rounds.
//
// The engine's side is the sample's tour (deferred renderer, four sun cascades of 2048 x 2048, the
// lamp's light volume, sky, particles, water with its reflection, the interface, the warm-tint
// post-processing) left running once the tour is over: the start-up file's quit is held back until
// this benchmark is done. Every GL call of the back end goes through the entry-point table g_GL,
// whose slots the benchmark wraps from the render thread (at a present: SDL_GL_SwapWindow is
// answered here first). One frame is recorded: every call that draws, sets state or uploads, with
// the bytes it uploads (mapped buffer ranges as they stand at their unmapping), leaving out the
// queries, fences, state reads and the making of objects. The peer replays that record with the
// driver's own entry points: the same programs, buffers, textures and framebuffer objects (so the
// same targets of the same sizes and formats, the same draws and the same number of full-screen
// passes), uploads as glBufferSubData; the programs the engine makes and deletes during the frame
// it builds once, before its frames, from the same texts. None of the engine's frame build,
// sorting, state tracking or bookkeeping. What is compared: the back buffer of the recorded frame,
// read before its present, against the peer's back buffer after replaying it (they should agree
// in every pixel).
//
// The raw peer (frame_gl/RawPeer.h) is built from the GL state at each draw of the recorded frame
// (the geometry the draws read, their textures, cameras and parameters) in a GL context of its own
// that shares the engine's textures, so the engine's tracked state is never disturbed; its picture
// is held to a stated tolerance of the engine's, and its passes are set against the engine's passes
// that do the same part of the picture.
//
// A pass is the span between two changes of the draw framebuffer, named by the device's targets
// behind the framebuffer, with its draws. Each split frame finishes the GL work at every change on
// both sides, then takes the wall time and a GL_TIMESTAMP query. The first span, from the last
// present to the first target change, also holds the engine's frame build wait and preparation,
// which the peer does not have.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "GLBench.h"
#include "Game/Palmora5App.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glEntryPoints.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "RatioReporter.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crScopeStack.h"
#include "Tav/Core/crTime.h"
#include "frame_gl/RawPeer.h"
#include "frame_gl/RawPeerScene.h"
#include "support/EngineScene.h"

namespace {

using GX::g_GL;
using GX::GLEntryPoints;

// FRAME_GL_ROUNDS=n runs fewer rounds (a quick look at the pictures and passes).
const int kRounds = std::getenv("FRAME_GL_ROUNDS") ? std::max(1, std::atoi(std::getenv("FRAME_GL_ROUNDS"))) : 9;
constexpr double kRoundSeconds = 0.6;
constexpr int kWidth = 1024, kHeight = 720;
constexpr GLenum kTimestamp = 0x8E28;    // GL_TIMESTAMP
constexpr GLenum kQueryResult = 0x8866;  // GL_QUERY_RESULT

// The table's slots in their order (checked against the declaration below).
#define FRAME_GL_SLOTS(X)                                                                                              \
    X(glActiveTexture) X(glGenTextures) X(glDeleteTextures) X(glBindTexture) X(glCompressedTexImage2D) X(glTexImage2D) \
    X(glTexImage3D) X(glTexParameteri) X(glTexParameteriv) X(glCompressedTexSubImage2D) X(glTexSubImage2D)             \
    X(glTexSubImage3D) X(glCopyTexSubImage2D) X(glGenerateMipmap) X(glTexParameterf) X(glGetTexParameteriv)            \
    X(glPixelStorei) X(glGetTexLevelParameteriv) X(glGenFramebuffers) X(glDeleteFramebuffers) X(glBindFramebuffer)     \
    X(glFramebufferTexture2D) X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glClearDepthf) X(glClearDepth)  \
    X(glClearStencil) X(glGenRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)                             \
    X(glGetRenderbufferParameteriv) X(glFramebufferRenderbuffer) X(glDeleteRenderbuffers) X(glBlitFramebuffer)         \
    X(glDrawBuffers) X(glDrawBuffer) X(glReadBuffer) X(glGetFramebufferAttachmentParameteriv) X(glGenBuffers)          \
    X(glDeleteBuffers) X(glBindBuffer) X(glBufferData) X(glBufferSubData) X(glDisableVertexAttribArray)                \
    X(glDrawArrays) X(glDrawElements) X(glDrawElementsInstancedBaseVertex) X(glEnableVertexAttribArray)                \
    X(glVertexAttribPointer) X(glVertexAttribDivisor) X(glVertexAttrib4f) X(glVertexAttrib4fv) X(glMapBuffer)          \
    X(glMapBufferRange) X(glUnmapBuffer) X(glGetBufferParameteriv) X(glBindVertexArray) X(glDeleteVertexArrays)        \
    X(glGenVertexArrays) X(glBindBufferBase) X(glAttachShader) X(glCompileShader) X(glCreateProgram)                  \
    X(glCreateShader) X(glDeleteProgram) X(glDeleteShader) X(glDetachShader) X(glGetProgramiv)                         \
    X(glGetProgramInfoLog) X(glGetShaderiv) X(glGetShaderInfoLog) X(glLinkProgram) X(glReleaseShaderCompiler)         \
    X(glShaderSource) X(glUseProgram) X(glUniform1i) X(glUniform1f) X(glUniform2fv) X(glUniform3fv) X(glUniform4fv)    \
    X(glUniformMatrix2fv) X(glUniformMatrix4fv) X(glGetActiveUniform) X(glGetUniformLocation) X(glBindAttribLocation)  \
    X(glBindFragDataLocation) X(glGetUniformBlockIndex) X(glUniformBlockBinding) X(glEnable) X(glDisable)              \
    X(glIsEnabled) X(glViewport) X(glDepthRangef) X(glDepthRange) X(glBlendFuncSeparate) X(glBlendEquationSeparate)    \
    X(glBlendColor) X(glColorMask) X(glColorMaski) X(glCullFace) X(glFrontFace) X(glDepthFunc) X(glDepthMask)          \
    X(glPolygonOffset) X(glScissor) X(glStencilFuncSeparate) X(glStencilOpSeparate) X(glStencilMaskSeparate)           \
    X(glPolygonMode) X(glPointSize) X(glFlush) X(glGetError) X(glGetString) X(glGetStringi) X(glGetIntegerv)           \
    X(glGetFloatv) X(glReadPixels) X(glGetCompressedTexImage) X(glGetTexImage) X(glDebugMessageControlARB)            \
    X(glDebugMessageCallbackARB) X(glFenceSync) X(glClientWaitSync) X(glDeleteSync) X(glGenQueries)                    \
    X(glQueryCounter) X(glGetQueryObjectiv) X(glGetQueryObjectui64v) X(glDeleteQueries)

enum Slot : size_t {
#define FRAME_GL_ENUM(name) k_##name,
    FRAME_GL_SLOTS(FRAME_GL_ENUM)
#undef FRAME_GL_ENUM
        kSlotCount
};
static_assert(kSlotCount == GX::kGLEntryPointCount);
#define FRAME_GL_CHECK(name) static_assert(offsetof(GLEntryPoints, name) == k_##name * sizeof(void*));
FRAME_GL_SLOTS(FRAME_GL_CHECK)
#undef FRAME_GL_CHECK

const char* const kSlotNames[] = {
#define FRAME_GL_NAME(name) #name,
    FRAME_GL_SLOTS(FRAME_GL_NAME)
#undef FRAME_GL_NAME
};

// Calls the replay leaves out: objects made or deleted, state read back, queries, fences, the
// driver's messages and the shader builds (none of them draws). Maps and unmaps are replayed as
// the uploads they make.
constexpr bool IsLeftOut(size_t s)
{
    switch (s) {
    case k_glGenTextures: case k_glDeleteTextures: case k_glGetTexParameteriv: case k_glGetTexLevelParameteriv:
    case k_glGenFramebuffers: case k_glDeleteFramebuffers: case k_glCheckFramebufferStatus:
    case k_glGenRenderbuffers: case k_glGetRenderbufferParameteriv: case k_glDeleteRenderbuffers:
    case k_glGetFramebufferAttachmentParameteriv: case k_glGenBuffers: case k_glDeleteBuffers: case k_glMapBuffer:
    case k_glMapBufferRange: case k_glUnmapBuffer: case k_glGetBufferParameteriv: case k_glDeleteVertexArrays:
    case k_glGenVertexArrays: case k_glAttachShader: case k_glCompileShader: case k_glCreateProgram:
    case k_glCreateShader: case k_glDeleteProgram: case k_glDeleteShader: case k_glDetachShader: case k_glGetProgramiv:
    case k_glGetProgramInfoLog: case k_glGetShaderiv: case k_glGetShaderInfoLog: case k_glLinkProgram:
    case k_glReleaseShaderCompiler: case k_glShaderSource: case k_glGetActiveUniform: case k_glGetUniformLocation:
    case k_glBindAttribLocation: case k_glBindFragDataLocation: case k_glGetUniformBlockIndex: case k_glIsEnabled:
    case k_glGetError: case k_glGetString: case k_glGetStringi: case k_glGetIntegerv: case k_glGetFloatv:
    case k_glGetCompressedTexImage: case k_glGetTexImage: case k_glDebugMessageControlARB:
    case k_glDebugMessageCallbackARB: case k_glFenceSync: case k_glClientWaitSync: case k_glDeleteSync:
    case k_glGenQueries: case k_glQueryCounter: case k_glGetQueryObjectiv: case k_glGetQueryObjectui64v:
    case k_glDeleteQueries:
        return true;
    default:
        return false;
    }
}

// The argument that points at the bytes a call reads (or, for glReadPixels, writes), -1 for none.
constexpr int DataArg(size_t s)
{
    switch (s) {
    case k_glVertexAttrib4fv: case k_glDrawBuffers: return 1;
    case k_glBufferData: case k_glUniform2fv: case k_glUniform3fv: case k_glUniform4fv: case k_glTexParameteriv:
        return 2;
    case k_glBufferSubData: case k_glUniformMatrix2fv: case k_glUniformMatrix4fv: return 3;
    case k_glCompressedTexImage2D: return 7;
    case k_glTexImage2D: case k_glCompressedTexSubImage2D: case k_glTexSubImage2D: return 8;
    case k_glReadPixels: return 6;
    case k_glTexImage3D: return 9;
    case k_glTexSubImage3D: return 10;
    default: return -1;
    }
}

// The driver's own entry points, once the table's slots are wrapped: the benchmark's own queries
// stay out of the record and the pass spans.
const GLEntryPoints& Real();

// Bytes of w x h x d pixels of format and type as the unpack (or pack) rows lay them out.
size_t PixelBytes(GLenum eFormat, GLenum eType, GLsizei w, GLsizei h, GLsizei d, bool bPack)
{
    int nChannels = 4;
    switch (eFormat) {
    case GL_RED: case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX: nChannels = 1; break;
    case GL_RG: case GL_DEPTH_STENCIL: nChannels = 2; break;
    case GL_RGB: case GL_BGR: nChannels = 3; break;
    default: break;
    }
    size_t uPixel = size_t(nChannels);
    switch (eType) {
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: uPixel *= 2; break;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: uPixel *= 4; break;
    case GL_UNSIGNED_INT_24_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_2_10_10_10_REV: uPixel = 4; break;
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_4_4_4_4: case GL_UNSIGNED_SHORT_5_5_5_1: uPixel = 2; break;
    default: break;
    }
    GLint nAlign = 4, nRowLength = 0;
    Real().glGetIntegerv(bPack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, &nAlign);
    Real().glGetIntegerv(bPack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, &nRowLength);
    const size_t uRow = (size_t(nRowLength > 0 ? nRowLength : w) * uPixel + size_t(nAlign) - 1) / size_t(nAlign) *
                        size_t(nAlign);
    return uRow * size_t(std::max(h, 1)) * size_t(std::max(d, 1));
}

// A recorded call: its slot, its arguments (each in an 8-byte cell) and the bytes it reads.
struct RecordedCall {
    uint16_t m_uSlot = 0;
    int32_t m_nProgram = -1;  // glUseProgram of a program made in the frame: the peer's copy
    uint32_t m_uArgs = 0;
    int64_t m_nData = -1;
};

// A program the engine made (and deleted) during the recorded frame, as the peer builds it once
// before its frames: its shaders' texts, and the attribute and output names bound before linking.
struct ProgramSource {
    std::vector<std::pair<GLenum, std::string>> m_Shaders;
    std::vector<std::pair<GLuint, std::string>> m_Attributes, m_Outputs;
    GLuint m_uPeer = 0;
};

struct Record {
    std::vector<RecordedCall> m_Calls;
    std::vector<uint64_t> m_Args;
    std::vector<uint8_t> m_Data;
    // The programs made in the frame, and which of them each live engine program name stands for.
    std::vector<ProgramSource> m_Programs;
    std::map<GLuint, size_t> m_LivePrograms;
    std::map<GLuint, std::pair<GLenum, std::string>> m_LiveShaders;
};

// What each pass of the recorded frame holds: its framebuffer, the targets' names and size, its
// draws.
struct PassInfo {
    GLuint m_uFbo = 0;
    GLint m_nWidth = 0, m_nHeight = 0;
    int m_nDraws = 0, m_nClears = 0, m_nBlits = 0;
    int64_t m_nIndices = 0;  // instanced draws count each instance's
    std::string m_sTarget;
};

// The benchmark's state on the render thread.
struct FrameBench {
    GLEntryPoints m_Real = {};
    bool m_bRecording = false, m_bSplit = false;
    Record m_Record;
    std::vector<int> m_SlotCounts = std::vector<int>(kSlotCount, 0);
    // The buffer range mapped now (target, offset, length, pointer), uploaded at its unmapping.
    GLenum m_eMapTarget = 0;
    GLintptr m_nMapOffset = 0;
    GLsizeiptr m_nMapLength = 0;
    void* m_pMapped = nullptr;
    std::vector<PassInfo> m_Passes;
    // The pass spans of the frame drawn now: the draw framebuffer, the wall clock and a
    // timestamp query at each change.
    GLuint m_uDrawFbo = 0;
    std::vector<double> m_SplitWall, m_FirstWork;
    std::vector<GLuint> m_SplitQueries;
    std::vector<GLuint> m_QueryPool;
    // The raw peer's own queries (its context has its own objects), swapped in while it draws.
    std::vector<GLuint> m_OtherQueryPool;
    // The recorded frame's draws as the GL state stood at each.
    std::vector<FRAMEGL::DrawSnapshot> m_Draws;
};
FrameBench g_Bench;

const GLEntryPoints& Real() { return g_Bench.m_Real; }

void* RealSlot(size_t s) { return reinterpret_cast<void* const*>(&g_Bench.m_Real)[s]; }

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A pass boundary while passes are timed: the work so far finished, the clock and a timestamp.
void MarkSplit()
{
    BENCH::FinishGL();
    FrameBench& b = g_Bench;
    b.m_SplitWall.push_back(Now());
    b.m_FirstWork.push_back(-1.0);
    if (b.m_QueryPool.size() <= b.m_SplitQueries.size()) {
        GLuint u = 0;
        reinterpret_cast<PFNGLGENQUERIESPROC>(RealSlot(k_glGenQueries))(1, &u);
        b.m_QueryPool.push_back(u);
    }
    const GLuint u = b.m_QueryPool[b.m_SplitQueries.size()];
    reinterpret_cast<PFNGLQUERYCOUNTERPROC>(RealSlot(k_glQueryCounter))(u, kTimestamp);
    b.m_SplitQueries.push_back(u);
}

void ClearSplits()
{
    g_Bench.m_SplitWall.clear();
    g_Bench.m_FirstWork.clear();
    g_Bench.m_SplitQueries.clear();
}

void BeginSplits()
{
    ClearSplits();
    MarkSplit();
}

// A framebuffer binding: a new pass when the draw framebuffer changes.
void OnBindFramebuffer(GLenum eTarget, GLuint uFbo, bool bSplit)
{
    FrameBench& b = g_Bench;
    if (eTarget == GL_READ_FRAMEBUFFER || uFbo == b.m_uDrawFbo)
        return;
    b.m_uDrawFbo = uFbo;
    if (bSplit)
        MarkSplit();
    if (b.m_bRecording) {
        PassInfo pass;
        pass.m_uFbo = uFbo;
        b.m_Passes.push_back(pass);
    }
}

// A pass's first draw or blit while passes are timed: the time before it is the pass's lead (its
// clears, and the engine's preparation and waits before it draws).
constexpr bool IsWork(size_t s)
{
    return s == k_glDrawArrays || s == k_glDrawElements || s == k_glDrawElementsInstancedBaseVertex ||
           s == k_glBlitFramebuffer;
}

void NoteWork()
{
    if (!g_Bench.m_FirstWork.empty() && g_Bench.m_FirstWork.back() < 0)
        g_Bench.m_FirstWork.back() = Now();
}

// Per pass of one frame: GL_TIMESTAMP seconds, wall seconds, and the wall seconds before its first
// draw or blit.
struct SplitTimes {
    std::vector<double> m_Gpu, m_Wall, m_Lead;
};

// The split times of the frame just drawn; empty when the frame had another number of passes than
// nPasses (the recorded frame's, or the raw peer's).
void TakeSplits(SplitTimes& out, size_t nPasses)
{
    FrameBench& b = g_Bench;
    MarkSplit();
    std::vector<double>&gpu = out.m_Gpu, &wall = out.m_Wall, &lead = out.m_Lead;
    gpu.clear(), wall.clear(), lead.clear();
    if (b.m_SplitQueries.size() != nPasses + 1)
        return;
    std::vector<GLuint64> stamps(b.m_SplitQueries.size());
    const auto pfnResult = reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(RealSlot(k_glGetQueryObjectui64v));
    for (size_t i = 0; i < stamps.size(); ++i)
        pfnResult(b.m_SplitQueries[i], kQueryResult, &stamps[i]);
    for (size_t i = 0; i + 1 < stamps.size(); ++i) {
        gpu.push_back(double(stamps[i + 1] - stamps[i]) * 1e-9);
        wall.push_back(b.m_SplitWall[i + 1] - b.m_SplitWall[i]);
        lead.push_back((b.m_FirstWork[i] >= 0 ? b.m_FirstWork[i] : b.m_SplitWall[i + 1]) - b.m_SplitWall[i]);
    }
}

// What the recorded frame's passes hold, counted as the calls are made.
void CountInPass(size_t s, const uint64_t* pArgs)
{
    FrameBench& b = g_Bench;
    ++b.m_SlotCounts[s];
    if (b.m_Passes.empty()) {
        b.m_Passes.emplace_back();
        b.m_Passes.back().m_uFbo = b.m_uDrawFbo;
    }
    PassInfo& pass = b.m_Passes.back();
    switch (s) {
    case k_glClear: ++pass.m_nClears; break;
    case k_glBlitFramebuffer: ++pass.m_nBlits; break;
    case k_glDrawArrays: ++pass.m_nDraws, pass.m_nIndices += int64_t(GLsizei(pArgs[2])); break;
    case k_glDrawElements: ++pass.m_nDraws, pass.m_nIndices += int64_t(GLsizei(pArgs[1])); break;
    case k_glDrawElementsInstancedBaseVertex:
        ++pass.m_nDraws, pass.m_nIndices += int64_t(GLsizei(pArgs[1])) * GLsizei(pArgs[4]);
        break;
    default: break;
    }
}

template <class T>
uint64_t Cell(T v)
{
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof(T));
    return u;
}

template <class T>
T FromCell(const uint64_t*& p)
{
    T v;
    std::memcpy(&v, p++, sizeof(T));
    return v;
}

// The bytes a recorded call reads at its data argument.
template <size_t S, class... A>
size_t DataBytes(const std::tuple<A...>& t)
{
    if constexpr (S == k_glVertexAttrib4fv)
        return 16;
    else if constexpr (S == k_glDrawBuffers)
        return size_t(std::get<0>(t)) * sizeof(GLenum);
    else if constexpr (S == k_glTexParameteriv)
        return 4 * sizeof(GLint);
    else if constexpr (S == k_glBufferData)
        return size_t(std::get<1>(t));
    else if constexpr (S == k_glBufferSubData)
        return size_t(std::get<2>(t));
    else if constexpr (S == k_glUniform2fv)
        return size_t(std::get<1>(t)) * 8;
    else if constexpr (S == k_glUniform3fv)
        return size_t(std::get<1>(t)) * 12;
    else if constexpr (S == k_glUniform4fv || S == k_glUniformMatrix2fv)
        return size_t(std::get<1>(t)) * 16;
    else if constexpr (S == k_glUniformMatrix4fv)
        return size_t(std::get<1>(t)) * 64;
    else if constexpr (S == k_glCompressedTexImage2D)
        return size_t(std::get<6>(t));
    else if constexpr (S == k_glCompressedTexSubImage2D)
        return size_t(std::get<7>(t));
    else if constexpr (S == k_glTexImage2D)
        return PixelBytes(std::get<6>(t), std::get<7>(t), std::get<3>(t), std::get<4>(t), 1, false);
    else if constexpr (S == k_glTexSubImage2D)
        return PixelBytes(std::get<6>(t), std::get<7>(t), std::get<4>(t), std::get<5>(t), 1, false);
    else if constexpr (S == k_glTexImage3D)
        return PixelBytes(std::get<7>(t), std::get<8>(t), std::get<3>(t), std::get<4>(t), std::get<5>(t), false);
    else if constexpr (S == k_glTexSubImage3D)
        return PixelBytes(std::get<8>(t), std::get<9>(t), std::get<5>(t), std::get<6>(t), std::get<7>(t), false);
    else if constexpr (S == k_glReadPixels)
        return PixelBytes(std::get<4>(t), std::get<5>(t), std::get<2>(t), std::get<3>(t), 1, true);
    else
        return 0;
}

// Whether a pixel transfer's pointer is an offset into a bound pixel buffer.
bool PixelBufferBound(size_t s)
{
    if (s != k_glReadPixels && s != k_glTexImage2D && s != k_glTexSubImage2D && s != k_glTexImage3D &&
        s != k_glTexSubImage3D && s != k_glCompressedTexImage2D && s != k_glCompressedTexSubImage2D)
        return false;
    GLint n = 0;
    Real().glGetIntegerv(s == k_glReadPixels ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &n);
    return n != 0;
}

void AppendCall(size_t s, const uint64_t* pArgs, size_t nArgs, const void* pData, size_t uBytes)
{
    Record& r = g_Bench.m_Record;
    RecordedCall c;
    c.m_uSlot = uint16_t(s);
    c.m_uArgs = uint32_t(r.m_Args.size());
    r.m_Args.insert(r.m_Args.end(), pArgs, pArgs + nArgs);
    if (pData) {
        c.m_nData = int64_t(r.m_Data.size());
        r.m_Data.insert(r.m_Data.end(), static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + uBytes);
    }
    r.m_Calls.push_back(c);
}

// The mapped range as it stands at its unmapping, recorded as the upload glBufferSubData makes.
void RecordUnmap()
{
    FrameBench& b = g_Bench;
    if (!b.m_pMapped)
        return;
    const uint64_t args[4] = {Cell(b.m_eMapTarget), Cell(b.m_nMapOffset), Cell(b.m_nMapLength), 0};
    AppendCall(k_glBufferSubData, args, 4, b.m_pMapped, size_t(b.m_nMapLength));
    b.m_pMapped = nullptr;
}

// The calls that make a program during the recorded frame, kept for the peer's own copy.
void RecordProgramMaking(size_t s, const uint64_t* pArgs)
{
    Record& r = g_Bench.m_Record;
    const auto Program = [&r](uint64_t uName) -> ProgramSource* {
        const auto it = r.m_LivePrograms.find(GLuint(uName));
        return it == r.m_LivePrograms.end() ? nullptr : &r.m_Programs[it->second];
    };
    const auto Text = [](uint64_t u) { return std::string(reinterpret_cast<const GLchar*>(u)); };
    switch (s) {
    case k_glShaderSource: {
        const auto it = r.m_LiveShaders.find(GLuint(pArgs[0]));
        const auto* pStrings = reinterpret_cast<const GLchar* const*>(pArgs[2]);
        const auto* pLengths = reinterpret_cast<const GLint*>(pArgs[3]);
        if (it != r.m_LiveShaders.end())
            for (GLsizei i = 0; i < GLsizei(pArgs[1]); ++i)
                it->second.second += pLengths && pLengths[i] >= 0 ? std::string(pStrings[i], size_t(pLengths[i]))
                                                                   : std::string(pStrings[i]);
        break;
    }
    case k_glAttachShader:
        if (ProgramSource* p = Program(pArgs[0]))
            if (const auto it = r.m_LiveShaders.find(GLuint(pArgs[1])); it != r.m_LiveShaders.end())
                p->m_Shaders.push_back(it->second);
        break;
    case k_glBindAttribLocation:
        if (ProgramSource* p = Program(pArgs[0]))
            p->m_Attributes.emplace_back(GLuint(pArgs[1]), Text(pArgs[2]));
        break;
    case k_glBindFragDataLocation:
        if (ProgramSource* p = Program(pArgs[0]))
            p->m_Outputs.emplace_back(GLuint(pArgs[1]), Text(pArgs[2]));
        break;
    case k_glDeleteProgram:
        r.m_LivePrograms.erase(GLuint(pArgs[0]));
        break;
    default:
        break;
    }
}

// The record without the calls that set a state to the value it already has (the first setting of
// each state in the frame stays, so the frame sets everything it relies on): binds of the bound
// buffer, texture, unit or program, switches, masks and functions set again, attribute pointers and
// uniform values the same as before. A plain GL program keeps track of its state this way.
Record ThinRecord(const Record& r)
{
    Record out = r;
    out.m_Calls.clear();
    std::map<std::vector<uint64_t>, std::vector<uint64_t>> state;
    uint64_t uUnit = GL_TEXTURE0, uProgram = 0, uArrayBuffer = 0, uDrawFbo = ~0ull;
    for (size_t i = 0; i < r.m_Calls.size(); ++i) {
        const RecordedCall& c = r.m_Calls[i];
        const uint64_t* a = r.m_Args.data() + c.m_uArgs;
        const size_t nArgs = (i + 1 < r.m_Calls.size() ? r.m_Calls[i + 1].m_uArgs : r.m_Args.size()) - c.m_uArgs;
        std::vector<uint64_t> key{c.m_uSlot}, value;
        const auto Args = [&](size_t nFrom) {
            if (nFrom < nArgs)
                value.insert(value.end(), a + nFrom, a + nArgs);
        };
        const auto Data = [&](size_t uBytes) {
            if (c.m_nData >= 0)
                value.insert(value.end(), &r.m_Data[size_t(c.m_nData)], &r.m_Data[size_t(c.m_nData)] + uBytes);
        };
        switch (c.m_uSlot) {
        case k_glBindBuffer: key.push_back(a[0]), Args(1); break;
        case k_glActiveTexture: Args(0); break;
        case k_glBindTexture: key.push_back(uUnit), key.push_back(a[0]), Args(1); break;
        case k_glEnable: case k_glDisable: key = {k_glEnable, a[0]}, value = {c.m_uSlot}; break;
        case k_glEnableVertexAttribArray: case k_glDisableVertexAttribArray:
            key = {k_glEnableVertexAttribArray, a[0]}, value = {c.m_uSlot};
            break;
        case k_glUseProgram: value = {a[0], uint64_t(int64_t(c.m_nProgram))}; break;
        case k_glVertexAttribPointer: key.push_back(a[0]), Args(1), value.push_back(uArrayBuffer); break;
        case k_glVertexAttribDivisor: case k_glColorMaski: case k_glPixelStorei: case k_glStencilFuncSeparate:
        case k_glStencilOpSeparate: case k_glStencilMaskSeparate:
            key.push_back(a[0]), Args(1);
            break;
        case k_glDrawBuffers: key.push_back(uDrawFbo), Args(0), value.pop_back(), Data(size_t(a[0]) * 4); break;
        case k_glViewport: case k_glScissor: case k_glDepthMask: case k_glDepthFunc: case k_glCullFace:
        case k_glFrontFace: case k_glColorMask: case k_glBlendFuncSeparate: case k_glBlendEquationSeparate:
        case k_glBlendColor: case k_glPolygonOffset: case k_glClearColor: case k_glClearDepth: case k_glClearDepthf:
        case k_glClearStencil: case k_glDepthRange: case k_glDepthRangef: case k_glPolygonMode: case k_glPointSize:
            Args(0);
            break;
        case k_glUniform1i: case k_glUniform1f: key = {k_glUniform1i, uProgram, a[0]}, value = {c.m_uSlot}, Args(1); break;
        case k_glUniform2fv: case k_glUniform3fv: case k_glUniform4fv: {
            key = {k_glUniform1i, uProgram, a[0]}, value = {c.m_uSlot, a[1]};
            Data(size_t(a[1]) * (c.m_uSlot == k_glUniform2fv ? 8 : c.m_uSlot == k_glUniform3fv ? 12 : 16));
            break;
        }
        case k_glUniformMatrix2fv: case k_glUniformMatrix4fv:
            key = {k_glUniform1i, uProgram, a[0]}, value = {c.m_uSlot, a[1], a[2]};
            Data(size_t(a[1]) * (c.m_uSlot == k_glUniformMatrix2fv ? 16 : 64));
            break;
        default: key.clear(); break;
        }
        // What later keys depend on; binding a range also binds the buffer to its target.
        if (c.m_uSlot == k_glActiveTexture)
            uUnit = a[0];
        else if (c.m_uSlot == k_glUseProgram)
            uProgram = c.m_nProgram >= 0 ? (1ull << 40) + uint64_t(c.m_nProgram) : a[0];
        else if (c.m_uSlot == k_glBindBuffer && a[0] == GL_ARRAY_BUFFER)
            uArrayBuffer = a[1];
        else if (c.m_uSlot == k_glBindFramebuffer && a[0] != GL_READ_FRAMEBUFFER)
            uDrawFbo = a[1];
        else if (c.m_uSlot == k_glBindBufferBase)
            state[{k_glBindBuffer, a[0]}] = {a[2]};
        if (!key.empty()) {
            const auto it = state.find(key);
            if (it != state.end() && it->second == value)
                continue;
            state[key] = value;
        }
        out.m_Calls.push_back(c);
    }
    return out;
}

// The peer's copies of the programs the engine made during the recorded frame; false when one
// does not link.
bool BuildPeerPrograms()
{
    const GLEntryPoints& gl = Real();
    for (ProgramSource& p : g_Bench.m_Record.m_Programs) {
        p.m_uPeer = gl.glCreateProgram();
        std::vector<GLuint> shaders;
        for (const auto& [eKind, sText] : p.m_Shaders) {
            const GLuint u = gl.glCreateShader(eKind);
            const GLchar* szText = sText.c_str();
            gl.glShaderSource(u, 1, &szText, nullptr);
            gl.glCompileShader(u);
            gl.glAttachShader(p.m_uPeer, u);
            shaders.push_back(u);
        }
        for (const auto& [uIndex, sName] : p.m_Attributes)
            gl.glBindAttribLocation(p.m_uPeer, uIndex, sName.c_str());
        for (const auto& [uIndex, sName] : p.m_Outputs)
            gl.glBindFragDataLocation(p.m_uPeer, uIndex, sName.c_str());
        gl.glLinkProgram(p.m_uPeer);
        for (GLuint u : shaders) {
            gl.glDetachShader(p.m_uPeer, u);
            gl.glDeleteShader(u);
        }
        GLint nLinked = 0;
        gl.glGetProgramiv(p.m_uPeer, GL_LINK_STATUS, &nLinked);
        if (!nLinked)
            return false;
    }
    return true;
}

template <size_t S, class F>
struct Wrap;

template <size_t S, class R, class... A>
struct Wrap<S, R (*)(A...)> {
    using Fn = R (*)(A...);
    static R Call(A... a)
    {
        FrameBench& b = g_Bench;
        if constexpr (S == k_glBindFramebuffer)
            OnBindFramebuffer(a..., b.m_bSplit);
        if constexpr (IsWork(S))
            if (b.m_bSplit)
                NoteWork();
        if (b.m_bRecording)
            Before(a...);
        if constexpr (S == k_glDrawArrays || S == k_glDrawElements || S == k_glDrawElementsInstancedBaseVertex)
            if (b.m_bRecording)
                Snapshot(a...);
        if constexpr (std::is_void_v<R>) {
            reinterpret_cast<Fn>(RealSlot(S))(a...);
        } else {
            R result = reinterpret_cast<Fn>(RealSlot(S))(a...);
            if constexpr (S == k_glMapBufferRange || S == k_glMapBuffer)
                if (b.m_bRecording)
                    AfterMap(result, a...);
            if constexpr (S == k_glCreateShader || S == k_glCreateProgram)
                if (b.m_bRecording)
                    AfterCreate(result, a...);
            return result;
        }
    }
    static void Before(A... a)
    {
        const uint64_t args[sizeof...(A) + 1] = {Cell(a)...};
        CountInPass(S, args);
        if constexpr (S == k_glUnmapBuffer) {
            RecordUnmap();
        } else if constexpr (S == k_glShaderSource || S == k_glAttachShader || S == k_glBindAttribLocation ||
                             S == k_glBindFragDataLocation || S == k_glDeleteProgram) {
            RecordProgramMaking(S, args);
        } else if constexpr (!IsLeftOut(S)) {
            const void* pData = nullptr;
            size_t uBytes = 0;
            if constexpr (DataArg(S) >= 0) {
                const std::tuple<A...> t{a...};
                pData = std::get<DataArg(S)>(t);
                if (pData && !PixelBufferBound(S))
                    uBytes = DataBytes<S>(t);
                else
                    pData = nullptr;
            }
            AppendCall(S, args, sizeof...(A), pData, uBytes);
            if constexpr (S == k_glUseProgram) {
                const auto it = g_Bench.m_Record.m_LivePrograms.find(GLuint(args[0]));
                if (it != g_Bench.m_Record.m_LivePrograms.end())
                    g_Bench.m_Record.m_Calls.back().m_nProgram = int32_t(it->second);
            }
        }
    }
    static void Snapshot(A... a)
    {
        const std::tuple<A...> t{a...};
        const int nPass = int(g_Bench.m_Passes.size()) - 1;
        if constexpr (S == k_glDrawArrays)
            g_Bench.m_Draws.push_back(FRAMEGL::TakeDrawSnapshot(nPass, std::get<0>(t), std::get<2>(t), 0, nullptr, 1, 0,
                                                                std::get<1>(t), false));
        else if constexpr (S == k_glDrawElements)
            g_Bench.m_Draws.push_back(FRAMEGL::TakeDrawSnapshot(nPass, std::get<0>(t), std::get<1>(t), std::get<2>(t),
                                                                std::get<3>(t), 1, 0, 0, true));
        else
            g_Bench.m_Draws.push_back(FRAMEGL::TakeDrawSnapshot(nPass, std::get<0>(t), std::get<1>(t), std::get<2>(t),
                                                                std::get<3>(t), std::get<4>(t), std::get<5>(t), 0, true));
    }
    static void AfterCreate(GLuint uName, A... a)
    {
        Record& r = g_Bench.m_Record;
        if constexpr (S == k_glCreateShader) {
            r.m_LiveShaders[uName] = {GLenum(a)..., std::string()};
        } else {
            r.m_LivePrograms[uName] = r.m_Programs.size();
            r.m_Programs.emplace_back();
        }
    }
    static void AfterMap(void* p, A... a)
    {
        FrameBench& b = g_Bench;
        const std::tuple<A...> t{a...};
        b.m_eMapTarget = GLenum(std::get<0>(t));
        b.m_pMapped = p;
        if constexpr (S == k_glMapBufferRange) {
            b.m_nMapOffset = GLintptr(std::get<1>(t));
            b.m_nMapLength = GLsizeiptr(std::get<2>(t));
        } else {
            GLint nSize = 0;
            Real().glGetBufferParameteriv(b.m_eMapTarget, GL_BUFFER_SIZE, &nSize);
            b.m_nMapOffset = 0;
            b.m_nMapLength = nSize;
        }
    }
    // The recorded call made again through the driver's own entry point; a data argument points
    // at the recorded bytes (or, for a read-back, at scratch space of its size).
    static void Replay(const RecordedCall& c, const Record& r, std::vector<uint8_t>& scratch)
    {
        const uint64_t* p = r.m_Args.data() + c.m_uArgs;
        std::tuple<A...> t{FromCell<A>(p)...};
        (void)p;
        if constexpr (DataArg(S) >= 0) {
            if (c.m_nData >= 0) {
                using P = std::tuple_element_t<size_t(DataArg(S)), std::tuple<A...>>;
                if constexpr (S == k_glReadPixels) {
                    scratch.resize(std::max(scratch.size(), r.m_Data.size()));
                    std::get<DataArg(S)>(t) = P(scratch.data());
                } else {
                    std::get<DataArg(S)>(t) = P(&r.m_Data[size_t(c.m_nData)]);
                }
            }
        }
        std::apply(reinterpret_cast<Fn>(RealSlot(S)), t);
    }
};

using ReplayFn = void (*)(const RecordedCall&, const Record&, std::vector<uint8_t>&);
ReplayFn g_ReplayFns[kSlotCount] = {};

// Wraps every slot of g_GL (from the render thread, between two frames).
void WrapEntryPoints()
{
    FrameBench& b = g_Bench;
    b.m_Real = g_GL;
#define FRAME_GL_WRAP(name)                                                   \
    g_GL.name = &Wrap<k_##name, decltype(GLEntryPoints::name)>::Call;         \
    g_ReplayFns[k_##name] = &Wrap<k_##name, decltype(GLEntryPoints::name)>::Replay;
    FRAME_GL_SLOTS(FRAME_GL_WRAP)
#undef FRAME_GL_WRAP
}

GLuint CurrentDrawFbo()
{
    GLint n = 0;
    Real().glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &n);
    return GLuint(n);
}

// The peer's frame: the record replayed, split into passes at the same framebuffer changes.
void ReplayFrame(bool bSplit)
{
    FrameBench& b = g_Bench;
    static std::vector<uint8_t> s_scratch;
    const Record& r = b.m_Record;
    for (const RecordedCall& c : r.m_Calls) {
        if (c.m_uSlot == k_glBindFramebuffer)
            OnBindFramebuffer(GLenum(r.m_Args[c.m_uArgs]), GLuint(r.m_Args[c.m_uArgs + 1]), bSplit);
        if (bSplit && IsWork(c.m_uSlot))
            NoteWork();
        if (c.m_nProgram >= 0)
            Real().glUseProgram(r.m_Programs[size_t(c.m_nProgram)].m_uPeer);
        else
            g_ReplayFns[c.m_uSlot](c, r, s_scratch);
    }
}

// The window's back buffer as RGBA rows from the bottom.
std::vector<uint8_t> ReadBackBuffer()
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    GLint nRead = 0, nPack = 0;
    Real().glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &nRead);
    Real().glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &nPack);
    Real().glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Real().glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    Real().glReadBuffer(GL_BACK);
    Real().glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Real().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Real().glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(nRead));
    Real().glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(nPack));
    return pixels;
}

// The peer's replay of the recorded frame, from the state the engine left, into the back buffer:
// the pixels whose colour differs from the engine's picture.
size_t ComparePeerPicture(const std::vector<uint8_t>& engine)
{
    BENCH::FinishGL();
    ReplayFrame(false);
    const std::vector<uint8_t> peer = ReadBackBuffer();
    size_t nDiffer = 0;
    for (size_t i = 0; i < peer.size(); i += 4)
        nDiffer += peer[i] != engine[i] || peer[i + 1] != engine[i + 1] || peer[i + 2] != engine[i + 2];
    return nDiffer;
}

// How far two pictures (RGBA rows) are apart: the mean absolute difference of each colour channel
// (of 255) and the shares of pixels differing by more than 16 and 48 in some channel.
struct PictureDiff {
    double m_Mean[3] = {};
    double m_fOver16 = 0, m_fOver48 = 0;
};

PictureDiff ComparePictures(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    PictureDiff diff;
    size_t nOver16 = 0, nOver48 = 0;
    const size_t nPixels = std::min(a.size(), b.size()) / 4;
    for (size_t i = 0; i < nPixels; ++i) {
        int nMost = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int n = std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c]));
            diff.m_Mean[c] += n;
            nMost = std::max(nMost, n);
        }
        nOver16 += nMost > 16;
        nOver48 += nMost > 48;
    }
    for (double& f : diff.m_Mean)
        f /= double(std::max<size_t>(nPixels, 1));
    diff.m_fOver16 = double(nOver16) / double(std::max<size_t>(nPixels, 1));
    diff.m_fOver48 = double(nOver48) / double(std::max<size_t>(nPixels, 1));
    return diff;
}

// The tolerance the raw peer's picture is held to: it lights the same surfaces from the same values
// with the same shadow filter, so the colours agree but for the engine's 8-bit intermediates (the
// exp-encoded lightmap, the shadow mask) against the lamp and shadow computed in place, and the
// shadow taps near a cascade map's edge, which the peer keeps inside its tile of the atlas.
constexpr double kMeanTolerance = 3.0, kOver16Tolerance = 0.03;

// A picture as a binary PPM, top row first (for looking at the two pictures side by side).
void WritePicture(const std::string& sPath, const std::vector<uint8_t>& rgba)
{
    std::FILE* pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile)
        return;
    std::fprintf(pFile, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (int y = kHeight - 1; y >= 0; --y)
        for (int x = 0; x < kWidth; ++x)
            std::fwrite(&rgba[(size_t(y) * kWidth + size_t(x)) * 4], 1, 3, pFile);
    std::fclose(pFile);
}

// The framebuffer's targets in words: the device's names of its colour and depth targets (the
// framebuffers the device made for a set of targets), else what GL says is attached; the size of
// the first attachment.
void DescribeTarget(PassInfo& pass)
{
    if (pass.m_uFbo == 0) {
        pass.m_sTarget = &pass == &g_Bench.m_Passes.front() ? "(frame start: window)" : "window";
        pass.m_nWidth = kWidth, pass.m_nHeight = kHeight;
        return;
    }
    GX::RenderDevice& dev = *GX::g_pRenderDevice;
    for (const auto& [set, uFbo] : GX::GLS().m_Framebuffers) {
        if (uFbo != pass.m_uFbo)
            continue;
        std::string s;
        for (int32_t h : {set.m_nColor0, set.m_nColor1, set.m_nDepth}) {
            if (h < 0)
                continue;
            GX::RenderTargetDesc desc;
            dev.GetRenderTargetDesc(h, &desc);
            s += std::string(s.empty() ? "" : "+") + (desc.m_Name.c_str()[0] ? desc.m_Name.c_str() : "?");
            if (pass.m_nWidth == 0)
                pass.m_nWidth = desc.m_nWidth, pass.m_nHeight = desc.m_nHeight;
        }
        pass.m_sTarget = s;
        return;
    }
    // A framebuffer of the device's own (a copy's or a resolve's): what is attached.
    const GLEntryPoints& gl = Real();
    GLint nWas = 0, nTexture = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nWas);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &nTexture);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.m_uFbo);
    GLint nType = 0, nName = 0;
    gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &nType);
    gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &nName);
    if (nType == GL_TEXTURE) {
        gl.glBindTexture(GL_TEXTURE_2D, GLuint(nName));
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &pass.m_nWidth);
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &pass.m_nHeight);
        gl.glBindTexture(GL_TEXTURE_2D, GLuint(nTexture));
    }
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(nWas));
    pass.m_sTarget = "copy (device fbo " + std::to_string(pass.m_uFbo) + ")";
}

// One side's rounds: whole frames, and per pass GL_TIMESTAMP, wall and lead seconds.
struct SideTimes {
    std::vector<double> m_Whole;
    std::vector<std::vector<double>> m_Pass[3];  // [kind][pass][round]
};

// One side's round: whole frames until kRoundSeconds have passed, then split frames as long.
struct RoundAccum {
    double m_fWhole = 0, m_fSplit = 0;
    int m_nWhole = 0, m_nSplit = 0;
    std::vector<double> m_Pass[3];  // [kind][pass], summed over the split frames
    void Reset(size_t nPasses)
    {
        *this = RoundAccum();
        for (std::vector<double>& v : m_Pass)
            v.assign(nPasses, 0.0);
    }
    void AddSplits(const SplitTimes& t)
    {
        if (t.m_Gpu.size() != m_Pass[0].size())
            return;
        const std::vector<double>* apFrom[3] = {&t.m_Gpu, &t.m_Wall, &t.m_Lead};
        for (size_t k = 0; k < 3; ++k)
            for (size_t i = 0; i < m_Pass[k].size(); ++i)
                m_Pass[k][i] += (*apFrom[k])[i];
        ++m_nSplit;
    }
    void Store(SideTimes& side) const
    {
        side.m_Whole.push_back(m_fWhole / std::max(m_nWhole, 1));
        for (size_t k = 0; k < 3; ++k) {
            side.m_Pass[k].resize(m_Pass[k].size());
            for (size_t i = 0; i < m_Pass[k].size(); ++i)
                side.m_Pass[k][i].push_back(m_Pass[k][i] / std::max(m_nSplit, 1));
        }
    }
};

enum class Phase { WaitReady, Settle, Recorded, Measure, Done };

struct Driver {
    std::string m_sUserFolder;
    Phase m_ePhase = Phase::WaitReady;
    int m_nSettle = 20;
    std::vector<uint8_t> m_EngineImage;
    // Rounds: in each the engine's whole and split frames and the peer's, taking turns at going
    // first; the engine's frames are timed from one present to the next.
    int m_nRound = 0;
    bool m_bEngineSplit = false;
    RoundAccum m_Engine, m_Peer, m_Raw;
    SideTimes m_EngineTimes, m_PeerTimes, m_RawTimes;
    // The hand-written peer, in its own context sharing the engine's objects (so the engine's
    // tracked state is never disturbed).
    FRAMEGL::RawPeer* m_pRaw = nullptr;
    SDL_GLContext m_pRawContext = nullptr, m_pEngineContext = nullptr;
    double m_fLastPresent = 0;
    bool m_bTimed = false;
};
Driver g_Driver;

void (*g_pfnRealSwap)(void*) = nullptr;

void RealSwap(void* pWindow) { g_pfnRealSwap(pWindow); }

// The peer's side of a round, run at once between two engine frames.
void RunPeerRound(void* pWindow)
{
    Driver& d = g_Driver;
    FrameBench& b = g_Bench;
    d.m_Peer.Reset(b.m_Passes.size());
    SplitTimes splits;
    for (bool bSplit : {false, true}) {
        double& fTotal = bSplit ? d.m_Peer.m_fSplit : d.m_Peer.m_fWhole;
        while (fTotal < kRoundSeconds) {
            BENCH::FinishGL();
            b.m_uDrawFbo = CurrentDrawFbo();
            b.m_bSplit = bSplit;
            const double t0 = Now();
            if (bSplit)
                BeginSplits();
            ReplayFrame(bSplit);
            if (bSplit)
                TakeSplits(splits, b.m_Passes.size());
            BENCH::FinishGL();
            RealSwap(pWindow);
            const double t1 = Now();
            b.m_bSplit = false;
            fTotal += t1 - t0;
            if (bSplit)
                d.m_Peer.AddSplits(splits);
            else
                ++d.m_Peer.m_nWhole;
        }
    }
    d.m_Peer.Store(d.m_PeerTimes);
}

void EnterRawContext(void* pWindow)
{
    Driver& d = g_Driver;
    d.m_pEngineContext = SDL_GL_GetCurrentContext();
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(pWindow), d.m_pRawContext);
    std::swap(g_Bench.m_QueryPool, g_Bench.m_OtherQueryPool);
}

void LeaveRawContext(void* pWindow)
{
    std::swap(g_Bench.m_QueryPool, g_Bench.m_OtherQueryPool);
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(pWindow), g_Driver.m_pEngineContext);
}

// The raw peer's side of a round, run at once between two engine frames, in its own context.
void RunRawRound(void* pWindow)
{
    Driver& d = g_Driver;
    if (!d.m_pRaw)
        return;
    EnterRawContext(pWindow);
    d.m_Raw.Reset(FRAMEGL::kRawPassCount);
    SplitTimes splits;
    for (bool bSplit : {false, true}) {
        double& fTotal = bSplit ? d.m_Raw.m_fSplit : d.m_Raw.m_fWhole;
        while (fTotal < kRoundSeconds) {
            BENCH::FinishGL();
            const double t0 = Now();
            if (bSplit) {
                ClearSplits();
                d.m_pRaw->DrawFrame(&MarkSplit);
                TakeSplits(splits, FRAMEGL::kRawPassCount);
            } else {
                d.m_pRaw->DrawFrame(nullptr);
            }
            BENCH::FinishGL();
            RealSwap(pWindow);
            fTotal += Now() - t0;
            if (bSplit)
                d.m_Raw.AddSplits(splits);
            else
                ++d.m_Raw.m_nWhole;
        }
    }
    d.m_Raw.Store(d.m_RawTimes);
    LeaveRawContext(pWindow);
}

void PrintResults();

// The raw peer, built in a context of its own that shares the engine's textures, from the recorded
// frame's draws; its first frame's picture against the engine's.
void BuildRawPeer(void* pWindow)
{
    Driver& d = g_Driver;
    FrameBench& b = g_Bench;
    auto* pSdlWindow = static_cast<SDL_Window*>(pWindow);
    d.m_pEngineContext = SDL_GL_GetCurrentContext();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    d.m_pRawContext = SDL_GL_CreateContext(pSdlWindow);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!d.m_pRawContext) {
        std::printf("raw peer: no context of its own (%s); measured without it\n", SDL_GetError());
        SDL_GL_MakeCurrent(pSdlWindow, d.m_pEngineContext);
        return;
    }
    std::vector<std::string> targets;
    for (const PassInfo& pass : b.m_Passes)
        targets.push_back(pass.m_sTarget);
    auto* pRaw = new FRAMEGL::RawPeer;
    std::string sWhy;
    if (!pRaw->Build(b.m_Draws, targets, kWidth, kHeight, sWhy)) {
        std::printf("raw peer: %s; measured without it\n", sWhy.c_str());
        delete pRaw;
        SDL_GL_MakeCurrent(pSdlWindow, d.m_pEngineContext);
        return;
    }
    d.m_pRaw = pRaw;
    pRaw->DrawFrame(nullptr);
    BENCH::FinishGL();
    const std::vector<uint8_t> raw = ReadBackBuffer();
    const PictureDiff diff = ComparePictures(d.m_EngineImage, raw);
    std::printf("raw peer: %d draws of %d programs of its own", pRaw->DrawCount(), pRaw->ProgramCount());
    for (const std::string& s : pRaw->Skipped())
        std::printf("; left out: %s", s.c_str());
    std::printf("\nraw peer's picture against the engine's: mean absolute difference %.2f %.2f %.2f (red, green, blue, "
                "of 255); pixels differing by more than 16: %.2f %%, by more than 48: %.2f %%; %s (tolerance: a mean of "
                "%.0f and %.0f %% over 16)\n",
                diff.m_Mean[0], diff.m_Mean[1], diff.m_Mean[2], diff.m_fOver16 * 100, diff.m_fOver48 * 100,
                std::max({diff.m_Mean[0], diff.m_Mean[1], diff.m_Mean[2]}) <= kMeanTolerance &&
                        diff.m_fOver16 <= kOver16Tolerance
                    ? "within the tolerance"
                    : "OUTSIDE the tolerance",
                kMeanTolerance, kOver16Tolerance * 100);
    if (const char* szFolder = std::getenv("FRAME_GL_PICTURES")) {
        WritePicture(std::string(szFolder) + "/engine.ppm", d.m_EngineImage);
        WritePicture(std::string(szFolder) + "/raw_peer.ppm", raw);
    }
    SDL_GL_MakeCurrent(pSdlWindow, d.m_pEngineContext);
}

// After the engine's side of a round: the peers' sides when they go second, then the next round,
// whose peer sides run first when the round's number is odd.
void EngineSideDone(void* pWindow)
{
    Driver& d = g_Driver;
    if (d.m_nRound % 2 == 0)
        RunPeerRound(pWindow), RunRawRound(pWindow);
    if (++d.m_nRound >= kRounds) {
        d.m_ePhase = Phase::Done;
        return;
    }
    if (d.m_nRound % 2 == 1)
        RunRawRound(pWindow), RunPeerRound(pWindow);
    d.m_Engine.Reset(g_Bench.m_Passes.size());
    d.m_bEngineSplit = false;
}

// The engine's frame that just ended, while measuring.
void OnEngineFrame(void* pWindow, double fNow, const SplitTimes& splits)
{
    Driver& d = g_Driver;
    FrameBench& b = g_Bench;
    if (d.m_bTimed) {
        const double fFrame = fNow - d.m_fLastPresent;
        if (d.m_bEngineSplit) {
            d.m_Engine.AddSplits(splits);
            d.m_Engine.m_fSplit += fFrame;
        } else {
            d.m_Engine.m_fWhole += fFrame;
            ++d.m_Engine.m_nWhole;
        }
        if (!d.m_bEngineSplit && d.m_Engine.m_fWhole >= kRoundSeconds)
            d.m_bEngineSplit = true;
        else if (d.m_bEngineSplit && d.m_Engine.m_fSplit >= kRoundSeconds && d.m_Engine.m_nSplit > 0) {
            d.m_Engine.Store(d.m_EngineTimes);
            d.m_bEngineSplit = false;
            b.m_bSplit = false;
            EngineSideDone(pWindow);
        }
    }
    d.m_bTimed = d.m_ePhase == Phase::Measure;
}

// Runs at every present of the game, on the render thread, before the buffers swap.
void OnPresent(void* pWindow)
{
    Driver& d = g_Driver;
    FrameBench& b = g_Bench;
    switch (d.m_ePhase) {
    case Phase::WaitReady: {
        struct stat st;
        if (::stat((d.m_sUserFolder + "frame_gl_ready").c_str(), &st) == 0)
            d.m_ePhase = Phase::Settle;
        RealSwap(pWindow);
        return;
    }
    case Phase::Settle:
        if (--d.m_nSettle == 0) {
            WrapEntryPoints();
            b.m_uDrawFbo = CurrentDrawFbo();
            b.m_bRecording = true;
            d.m_ePhase = Phase::Recorded;
        }
        RealSwap(pWindow);
        return;
    case Phase::Recorded: {
        b.m_bRecording = false;
        d.m_EngineImage = ReadBackBuffer();
        for (PassInfo& pass : b.m_Passes)
            pass.m_nWidth = pass.m_nHeight = 0, DescribeTarget(pass);
        // The peer's replay of the same frame, from the state the engine left, into the same back
        // buffer, with its own copies of the programs the engine made during the frame.
        if (!BuildPeerPrograms())
            std::printf("a program the engine made in the frame does not link as the peer's\n");
        std::printf("programs made during the recorded frame: %zu (the peer builds its copies once)\n",
                    b.m_Record.m_Programs.size());
        // The calls that set a state again are left out when the picture stays the same without them.
        const size_t nRecorded = b.m_Record.m_Calls.size();
        Record whole = b.m_Record;
        b.m_Record = ThinRecord(whole);
        size_t nDiffer = ComparePeerPicture(d.m_EngineImage);
        if (nDiffer) {
            std::printf("the thinned replay's picture differs in %zu pixels: the peer replays every call\n", nDiffer);
            b.m_Record = std::move(whole);
            nDiffer = ComparePeerPicture(d.m_EngineImage);
        }
        std::printf("recorded frame: %zu calls, %zu KB uploaded; the peer replays %zu of them; its picture differs "
                    "from the engine's in %zu of %d pixels\n",
                    nRecorded, b.m_Record.m_Data.size() / 1024, b.m_Record.m_Calls.size(), nDiffer, kWidth * kHeight);
        std::printf("the engine's calls in the recorded frame:");
        for (size_t s = 0; s < kSlotCount; ++s)
            if (b.m_SlotCounts[s])
                std::printf(" %s %d", kSlotNames[s], b.m_SlotCounts[s]);
        std::printf("\n");
        if (std::getenv("FRAME_GL_DUMP"))
            for (const FRAMEGL::DrawSnapshot& draw : b.m_Draws)
                FRAMEGL::PrintDrawSnapshot(draw);
        BuildRawPeer(pWindow);
        std::fflush(stdout);
        d.m_ePhase = Phase::Measure;
        d.m_Engine.Reset(b.m_Passes.size());
        RealSwap(pWindow);
        d.m_bTimed = false;
        b.m_uDrawFbo = CurrentDrawFbo();
        d.m_fLastPresent = Now();
        return;
    }
    case Phase::Measure: {
        SplitTimes splits;
        if (b.m_bSplit)
            TakeSplits(splits, b.m_Passes.size());
        b.m_bSplit = false;
        BENCH::FinishGL();
        RealSwap(pWindow);
        OnEngineFrame(pWindow, Now(), splits);
        if (d.m_ePhase == Phase::Done) {
            PrintResults();
            if (d.m_pRaw) {
                EnterRawContext(pWindow);
                delete d.m_pRaw;
                d.m_pRaw = nullptr;
                LeaveRawContext(pWindow);
                SDL_GL_DeleteContext(d.m_pRawContext);
            }
            std::FILE* pDone = std::fopen((d.m_sUserFolder + "frame_gl_done").c_str(), "w");
            if (pDone)
                std::fclose(pDone);
        }
        // The next engine frame starts now, split into passes when its round asks for it.
        BENCH::FinishGL();
        b.m_uDrawFbo = CurrentDrawFbo();
        b.m_bSplit = d.m_ePhase == Phase::Measure && d.m_bEngineSplit;
        if (b.m_bSplit)
            BeginSplits();
        d.m_fLastPresent = Now();
        return;
    }
    case Phase::Done:
        b.m_bSplit = false;
        RealSwap(pWindow);
        return;
    }
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        r.push_back(b[i] > 0 ? a[i] / b[i] : 0.0);
    return r;
}

// Against the raw peer: the engine's passes summed over the raw peer's pass each corresponds to.
void PrintRawResults()
{
    const Driver& d = g_Driver;
    const SideTimes &E = d.m_EngineTimes, &R = d.m_RawTimes;
    if (!d.m_pRaw || R.m_Whole.empty() || E.m_Pass[0].empty())
        return;
    const std::vector<int>& groups = d.m_pRaw->EngineGroups();
    const size_t nRounds = std::min(E.m_Whole.size(), R.m_Whole.size());
    std::printf("\nper pass against the raw peer (medians of the rounds; the engine's passes summed where several "
                "correspond to one):\n%-28s %-14s %10s %10s %24s %24s\n",
                "pass", "engine passes", "engine ms", "raw ms", "GL_TIMESTAMP ratio", "wall ratio");
    for (int g = FRAMEGL::kRawFrameStart; g <= FRAMEGL::kRawPost; ++g) {
        std::string sPasses;
        std::vector<double> engine[2], raw[2];
        for (size_t k = 0; k < 2; ++k) {
            engine[k].assign(nRounds, 0.0);
            for (size_t i = 0; i < groups.size() && i < E.m_Pass[k].size(); ++i)
                if (groups[i] == g)
                    for (size_t r = 0; r < nRounds; ++r)
                        engine[k][r] += E.m_Pass[k][i][r];
            if (g >= 0 && g < FRAMEGL::kRawPassCount)
                raw[k].assign(R.m_Pass[k][size_t(g)].begin(), R.m_Pass[k][size_t(g)].begin() + long(nRounds));
        }
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i] == g)
                sPasses += (sPasses.empty() ? "" : ",") + std::to_string(i);
        std::printf("%-28s %-14s %10.3f %10s", FRAMEGL::RawPassName(g), sPasses.empty() ? "-" : sPasses.c_str(),
                    Median(engine[0]) * 1e3, raw[0].empty() ? "-" : std::to_string(Median(raw[0]) * 1e3).substr(0, 6).c_str());
        std::printf("\n");
        if (!raw[0].empty() && !sPasses.empty()) {
            RatioReporter::PrintMedianRatio(("  " + std::string(FRAMEGL::RawPassName(g))).c_str(), Ratios(engine[0], raw[0]));
            RatioReporter::PrintMedianRatio("    wall", Ratios(engine[1], raw[1]));
        }
    }
}

void PrintResults()
{
    const Driver& d = g_Driver;
    const FrameBench& b = g_Bench;
    std::printf("\nwindow %d x %d; %zu rounds of %.1f s or more per side and kind\n", kWidth, kHeight,
                d.m_EngineTimes.m_Whole.size(), kRoundSeconds);
    std::printf("whole frame (wall, glFinish): engine %.2f ms, replay peer %.2f ms", Median(d.m_EngineTimes.m_Whole) * 1e3,
                Median(d.m_PeerTimes.m_Whole) * 1e3);
    if (!d.m_RawTimes.m_Whole.empty())
        std::printf(", raw peer %.2f ms", Median(d.m_RawTimes.m_Whole) * 1e3);
    std::printf("\n");
    RatioReporter::PrintMedianRatio("whole frame: engine / replay peer",
                                    Ratios(d.m_EngineTimes.m_Whole, d.m_PeerTimes.m_Whole));
    RatioReporter::PrintMedianRatio("whole frame: engine / raw peer", Ratios(d.m_EngineTimes.m_Whole, d.m_RawTimes.m_Whole));
    const SideTimes &E = d.m_EngineTimes, &P = d.m_PeerTimes;
    std::printf("\n%-4s %-40s %10s %6s %8s %6s %5s %21s %21s %21s\n", "pass", "target", "size", "draws", "indices",
                "clears", "blits", "GL_TIMESTAMP ms", "wall ms", "lead ms");
    std::printf("%-4s %-40s %10s %6s %8s %6s %5s %10s %10s %10s %10s %10s %10s\n", "", "", "", "", "", "", "", "engine",
                "replay", "engine", "replay", "engine", "replay");
    for (size_t i = 0; i < b.m_Passes.size() && i < E.m_Pass[0].size() && i < P.m_Pass[0].size(); ++i) {
        const PassInfo& p = b.m_Passes[i];
        char szSize[32];
        std::snprintf(szSize, sizeof(szSize), "%dx%d", p.m_nWidth, p.m_nHeight);
        std::printf("%-4zu %-40s %10s %6d %8lld %6d %5d", i, p.m_sTarget.c_str(), szSize, p.m_nDraws,
                    static_cast<long long>(p.m_nIndices), p.m_nClears, p.m_nBlits);
        for (size_t k = 0; k < 3; ++k)
            std::printf(" %10.3f %10.3f", Median(E.m_Pass[k][i]) * 1e3, Median(P.m_Pass[k][i]) * 1e3);
        std::printf("\n");
    }
    std::printf("\nper pass, engine / replay peer (GL_TIMESTAMP, then wall time to glFinish):\n");
    for (size_t i = 0; i < b.m_Passes.size() && i < E.m_Pass[0].size() && i < P.m_Pass[0].size(); ++i) {
        const std::string sPass = std::to_string(i) + " " + b.m_Passes[i].m_sTarget;
        RatioReporter::PrintMedianRatio(sPass.c_str(), Ratios(E.m_Pass[0][i], P.m_Pass[0][i]));
        RatioReporter::PrintMedianRatio("  wall", Ratios(E.m_Pass[1][i], P.m_Pass[1][i]));
    }
    PrintRawResults();
    std::fflush(stdout);
}

// Appended to the sample's start-up file: water reflection on, and the tour's quit held back.
// When the tour ends the scene stays as it is (with its lamp placed again: the loaded game's lamp
// draws no light volume), the benchmark is told through a file in the per-user folder, and the
// game quits once the benchmark leaves its own file there.
constexpr const char* kProbe = R"LUA(
SetVar("gx.", "WaterReflection", 1)
local frame_gl_quit, frame_gl_ended, frame_gl_quitting = quit, false, false
function quit()
    if frame_gl_ended then return end
    frame_gl_ended = true
    print("frame_gl: the tour is over, the scene stays")
    -- The tour's lamp again, so that the light pass has its volume.
    local lamp = Place("SampleLamp", 16000, 19000)
    lamp:SetPos(point(16000, 19000, terrain.GetHeight(point(16000, 19000)) + 400))
    lamp:SetLamp(0xFFFF0000, 400, 1000)
    local f = io.open("AppData/frame_gl_ready", "w")
    if f then f:close() end
end
local frame_gl_advance = AdvanceThreads
function AdvanceThreads(now)
    frame_gl_advance(now)
    if frame_gl_ended and not frame_gl_quitting and io.exists("AppData/frame_gl_done") then
        frame_gl_quitting = true
        frame_gl_quit()
    end
end
)LUA";

}  // namespace

// The presents of the game's window come here first (this definition takes the place of SDL's for
// the engine's libraries linked into this executable).
extern "C" void SDL_GL_SwapWindow(SDL_Window* pWindow)
{
    if (!g_pfnRealSwap)
        g_pfnRealSwap = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    OnPresent(pWindow);
}

int main()
{
    if (!TEST::XvfbDisplay::Shared().IsReady()) {
        std::fprintf(stderr, "frame_gl: no X server\n");
        return 1;
    }
    namespace fs = std::filesystem;
    TEST::TempFolder dir;
    const fs::path sample = (fs::path(ENGINE_TEST_DATA_DIR) / "../../data/game").lexically_normal();
    fs::copy(sample, fs::path(dir.Root()) / "root", fs::copy_options::recursive);
    fs::remove(dir.Root() + "root/Packs/Lua.qpk");
    dir.WriteFile("root/CommonLua/Core/autorun.lua",
                  TEST::ReadWholeFile(sample / "CommonLua/Core/autorun.lua") + kProbe);
    for (const char* szFolder : {"data", "config", "run"})
        fs::create_directories(dir.Root() + szFolder);
    setenv("XDG_DATA_HOME", (dir.Root() + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.Root() + "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.Root() + "run").c_str(), 1);
    g_Driver.m_sUserFolder = dir.Root() + "data/Palmora 5/";
    fs::current_path(dir.Root() + "root");

    // As the game's entry point runs the application.
    TAV::Scope scope("Render");
    TAV::InitTimer();
    TAV::SplitCommandLine("");
    auto* pApp = new Palmora5App;
    pApp->Init(g_szGameAppName);
    pApp->Run();
    const int nExit = pApp->GetExitCode();
    delete pApp;
    TAV::FreeCommandLine();
    fs::current_path(dir.Root());
    if (g_Driver.m_ePhase != Phase::Done) {
        std::fprintf(stderr, "frame_gl: the game ended before the rounds were done (exit %d)\n", nExit);
        return 1;
    }
    return nExit;
}
