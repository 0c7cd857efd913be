// Counting the OpenGL calls of the GL back end: every slot of the entry-point table wrapped by a counter, and put back.
#pragma once
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "Gx/GL/glEntryPoints.h"

namespace TEST {

// Calls through g_GL since Wrap; glGetError, which the back end reads after its work, is counted
// apart so that "no GL call" means no work.
inline std::atomic<int> g_nGLCalls{0};
// Both counters are atomic because GL calls may come from more than one thread, and neither is
// ever reset; readers work with differences.
inline std::atomic<int> g_nGLErrorReads{0};

// Decides at compile time, from the slot's pointer to member, which of the two counters a call
// belongs to.
template <auto Member>
constexpr bool IsGetErrorSlot()
{
    // The types are compared first because pointers to members of unrelated function types cannot
    // be compared with ==; if constexpr discards that comparison for them. Slots that share
    // glGetError's signature are then told apart by value.
    if constexpr (std::is_same_v<decltype(Member), decltype(&GX::GLEntryPoints::glGetError)>)
        return Member == &GX::GLEntryPoints::glGetError;
    else
        return false;
}

// Left undefined on purpose of the match below: a member that is not a plain function pointer
// fails to compile instead of going uncounted.
template <auto Member, class F>
struct GLCounted;
// Member is part of the type, so each slot gets its own s_pReal and its own Call. glEnable and
// glDisable have the same signature and would otherwise share one saved pointer.
template <auto Member, class R, class... A>
struct GLCounted<Member, R (*)(A...)> {
    // The driver's function, set by WrapGLSlot before Call is put into the table. It keeps its
    // value after unwrapping.
    static inline R (*s_pReal)(A...) = nullptr;
    // Has exactly the slot's signature, so its address can be stored in the table and callers
    // notice no difference.
    static R Call(A... args)
    {
        // The count goes up before the real function runs, so a call still in progress is already
        // included.
        if constexpr (IsGetErrorSlot<Member>())
            ++g_nGLErrorReads;
        else
            ++g_nGLCalls;
        // Returning the call's result directly also works where R is void.
        return s_pReal(args...);
    }
};

// Exchanges one slot between the real function and its counter. Repeating either direction does
// nothing, since both branches first look at what the slot holds now.
template <auto Member>
void WrapGLSlot(GX::GLEntryPoints& table, bool bWrap)
{
    using F = std::remove_reference_t<decltype(table.*Member)>;
    using C = GLCounted<Member, F>;
    if (bWrap) {
        // An empty slot stays null, so code that tests for a missing entry point gets the same
        // answer as before. A slot that is already wrapped is skipped: saving Call as its own real
        // function would make it recurse without end.
        if (table.*Member && table.*Member != &C::Call) {
            // Saved before the slot is switched, because Call forwards through s_pReal.
            C::s_pReal = table.*Member;
            table.*Member = &C::Call;
        }
    } else if (table.*Member == &C::Call) {
        // Reached only while the slot still holds the counter, so a pointer loaded into the table
        // in the meantime is not overwritten with the old one.
        table.*Member = C::s_pReal;
    }
}

// Wraps (or unwraps) every slot of GX::g_GL.
inline void WrapGLCalls(bool bWrap)
{
    // The slots are named by hand, as C++ offers no loop over members here. A new entry point has
    // to be added to this list, or its calls go uncounted. Calls through a pointer copied out of
    // the table before wrapping are not seen either.
    GX::GLEntryPoints& t = GX::g_GL;
    WrapGLSlot<&GX::GLEntryPoints::glActiveTexture>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenTextures>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteTextures>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindTexture>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCompressedTexImage2D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexImage2D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexImage3D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexParameteri>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexParameteriv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCompressedTexSubImage2D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexSubImage2D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexSubImage3D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCopyTexSubImage2D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenerateMipmap>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glTexParameterf>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetTexParameteriv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glPixelStorei>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetTexLevelParameteriv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenFramebuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteFramebuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindFramebuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glFramebufferTexture2D>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCheckFramebufferStatus>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glClear>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glClearColor>(t, bWrap);
    // The float and double forms are separate slots and both are listed; whichever is null is
    // passed over by WrapGLSlot.
    WrapGLSlot<&GX::GLEntryPoints::glClearDepthf>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glClearDepth>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glClearStencil>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenRenderbuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindRenderbuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glRenderbufferStorage>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetRenderbufferParameteriv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glFramebufferRenderbuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteRenderbuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBlitFramebuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDrawBuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDrawBuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glReadBuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetFramebufferAttachmentParameteriv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenBuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteBuffers>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindBuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBufferData>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBufferSubData>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDisableVertexAttribArray>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDrawArrays>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDrawElements>(t, bWrap);
    // An instanced draw counts as one call, however many instances it draws.
    WrapGLSlot<&GX::GLEntryPoints::glDrawElementsInstancedBaseVertex>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glEnableVertexAttribArray>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glVertexAttribPointer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glVertexAttribDivisor>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glVertexAttrib4f>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glVertexAttrib4fv>(t, bWrap);
    // Mapping and unmapping are counted, but writes through the mapped pointer are plain memory
    // accesses and are not.
    WrapGLSlot<&GX::GLEntryPoints::glMapBuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glMapBufferRange>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUnmapBuffer>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetBufferParameteriv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindVertexArray>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteVertexArrays>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenVertexArrays>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindBufferBase>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glAttachShader>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCompileShader>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCreateProgram>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCreateShader>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteProgram>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteShader>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDetachShader>(t, bWrap);
    // Queries count like any other call; only glGetError is kept apart.
    WrapGLSlot<&GX::GLEntryPoints::glGetProgramiv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetProgramInfoLog>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetShaderiv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetShaderInfoLog>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glLinkProgram>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glReleaseShaderCompiler>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glShaderSource>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUseProgram>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniform1i>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniform1f>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniform2fv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniform3fv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniform4fv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniformMatrix2fv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniformMatrix4fv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetActiveUniform>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetUniformLocation>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindAttribLocation>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBindFragDataLocation>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetUniformBlockIndex>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glUniformBlockBinding>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glEnable>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDisable>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glIsEnabled>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glViewport>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDepthRangef>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDepthRange>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBlendFuncSeparate>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBlendEquationSeparate>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glBlendColor>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glColorMask>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glColorMaski>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glCullFace>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDepthFunc>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDepthMask>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glPolygonOffset>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glScissor>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glStencilFuncSeparate>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glStencilOpSeparate>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glStencilMaskSeparate>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glPolygonMode>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glPointSize>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glFlush>(t, bWrap);
    // Wrapped like the others, but its Call raises g_nGLErrorReads, so it does not show in
    // GLCallCount::Calls.
    WrapGLSlot<&GX::GLEntryPoints::glGetError>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetString>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetStringi>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetIntegerv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetFloatv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glReadPixels>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetCompressedTexImage>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetTexImage>(t, bWrap);
    // Extension entry points such as these may be null in a given context and then stay unwrapped.
    WrapGLSlot<&GX::GLEntryPoints::glDebugMessageControlARB>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDebugMessageCallbackARB>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glFenceSync>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glClientWaitSync>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteSync>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGenQueries>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glQueryCounter>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetQueryObjectiv>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glGetQueryObjectui64v>(t, bWrap);
    WrapGLSlot<&GX::GLEntryPoints::glDeleteQueries>(t, bWrap);
}

// Counts the GL calls made while it lives.
class GLCallCount {
public:
    // Create it after the entry-point table has been filled: slots that are null now, or are
    // loaded again later, are not counted.
    GLCallCount()
    {
        WrapGLCalls(true);
        // The global count carries on from earlier users, so only its distance from this value
        // matters.
        m_nStart = g_nGLCalls.load();
    }
    // Unwraps the whole table without regard to other counters. Lifetimes must therefore not
    // overlap: an inner counter's end would stop the outer one's counting too.
    ~GLCallCount() { WrapGLCalls(false); }
    // A copy's destructor would unwrap the table while the original is still counting.
    GLCallCount(const GLCallCount&) = delete;
    GLCallCount& operator=(const GLCallCount&) = delete;
    // With a start of 120 and a count of 123 this returns 3. Calls from all threads through the
    // table are included.
    int Calls() const { return g_nGLCalls.load() - m_nStart; }
    // Moves only the starting point and leaves the slots wrapped, so one object can measure
    // several steps in turn.
    void Restart() { m_nStart = g_nGLCalls.load(); }

private:
    // Value of g_nGLCalls at construction or at the last Restart.
    int m_nStart = 0;
};

}  // namespace TEST
