// The post-processing chain against the same passes in plain OpenGL under Xvfb: a copy, a horizontal and a vertical blur and a warm tint at 1920 x 1080, through the chain's registers and stages on the OpenGL device against framebuffers, programs and one quad each, in alternating rounds.
#include "RatioReporter.h"
#include "GLBench.h"
#include "SourceShaderCache.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/GL/glRenderDevice.h"
#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Post/gxPostProcess.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Platform/PlatformWindow.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/InertShaderCache.h"
#include "support/XvfbDisplay.h"

namespace {

using GX::g_GL;

// Times four post-processing passes through the engine's chain and through hand-written OpenGL in
// the same context, and prints the median ratio. Link and MakeTarget prepare the plain side,
// PlainFrames runs its passes and ChainFrames runs the engine's, each ending every frame with
// FinishGL inside the timed span. Because both sides share one GL context, the device's cached
// state must be reset whenever the plain side has run. The window and the device must exist before
// any GL call, and they are taken down last.
constexpr int kRuns = 7;
constexpr int32_t kWidth = 1920, kHeight = 1080;

// ---- The plain peer ----

const char* const kVertex = R"(#version 150
in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";
// Link puts this in front of each body below, so the version line stays first, as GLSL requires,
// and a body can add uniforms of its own.
const char* const kFragmentHead = R"(#version 150
uniform sampler2D src;
uniform vec4 size;  // output width, height; 1 / source width, 1 / source height
out vec4 color;
)";
// gl_FragCoord lies at pixel centres: the first column is 0.5 / 1920, the centre of the first
// texel, so an equal-sized copy reads texels without blending them.
const char* const kCopy = "void main() { color = texture(src, gl_FragCoord.xy / size.xy); }\n";
// The weights add up to 0.375 + 2 * 0.25 + 2 * 0.0625 = 1, so the blur keeps the overall
// brightness. axis is (1, 0) or (0, 1), which makes dt one texel along that direction.
const char* const kBlur = R"(uniform vec2 axis;
void main() {
    vec2 uv = gl_FragCoord.xy / size.xy, dt = axis * size.zw;
    vec4 c = texture(src, uv) * 0.375;
    c += (texture(src, uv - dt) + texture(src, uv + dt)) * 0.25;
    c += (texture(src, uv - 2.0 * dt) + texture(src, uv + 2.0 * dt)) * 0.0625;
    color = c;
}
)";
// Red is raised and blue lowered by 1/32 while alpha passes through. A red of 0.32 becomes 0.33,
// and the clamp stops a red near 1 from leaving the range.
const char* const kTint = R"(void main() {
    vec4 c = texture(src, gl_FragCoord.xy / size.xy);
    color = vec4(clamp(c.rgb * vec3(1.03125, 1.0, 0.96875), 0.0, 1.0), c.a);
}
)";

// sz needs to live only until glShaderSource returns, because GL copies the text. The caller
// receives the shader name and attaches it.
GLuint Compile(GLenum eType, const std::string& sText)
{
    const GLuint u = g_GL.glCreateShader(eType);
    const char* sz = sText.c_str();
    g_GL.glShaderSource(u, 1, &sz, nullptr);
    g_GL.glCompileShader(u);
    return u;
}

// -1 is the location GL reports for a uniform the program does not have, so the defaults read as
// "not present".
struct PlainProgram {
    GLuint m_uProgram = 0;
    GLint m_nSrc = -1, m_nSize = -1, m_nAxis = -1;
};

PlainProgram Link(const char* szBody)
{
    PlainProgram p;
    p.m_uProgram = g_GL.glCreateProgram();
    g_GL.glAttachShader(p.m_uProgram, Compile(GL_VERTEX_SHADER, kVertex));
    g_GL.glAttachShader(p.m_uProgram, Compile(GL_FRAGMENT_SHADER, std::string(kFragmentHead) + szBody));
    // The attribute location takes effect at linking, so this must come before glLinkProgram. Slot
    // 0 is the one main() feeds with the quad.
    g_GL.glBindAttribLocation(p.m_uProgram, 0, "pos");
    g_GL.glLinkProgram(p.m_uProgram);
    p.m_nSrc = g_GL.glGetUniformLocation(p.m_uProgram, "src");
    p.m_nSize = g_GL.glGetUniformLocation(p.m_uProgram, "size");
    // The copy and the tint declare no axis, so this yields -1 for them and PlainPass skips the
    // upload.
    p.m_nAxis = g_GL.glGetUniformLocation(p.m_uProgram, "axis");
    return p;
}

struct PlainTarget {
    GLuint m_uTexture = 0, m_uFbo = 0;
};

// Makes a texture with a framebuffer drawing into it, and leaves both bound.
PlainTarget MakeTarget()
{
    PlainTarget t;
    g_GL.glGenTextures(1, &t.m_uTexture);
    g_GL.glBindTexture(GL_TEXTURE_2D, t.m_uTexture);
    // The null pointer reserves storage without filling it, so the contents are undefined until
    // something is drawn or copied in.
    g_GL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The default minification filter expects mipmaps, and with only level 0 present the texture
    // would be incomplete and sample as black.
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Blur taps reach two texels past the border; clamping repeats the edge texel there instead of
    // wrapping to the opposite side.
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_GL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_GL.glGenFramebuffers(1, &t.m_uFbo);
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, t.m_uFbo);
    g_GL.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.m_uTexture, 0);
    return t;
}

// m_A and m_B take turns as source and destination, because a pass cannot read the texture it
// draws into. main() later gives a lambda the name Plain, which hides this type from that point
// on.
struct Plain {
    PlainProgram m_Copy, m_Blur, m_Tint;
    PlainTarget m_Main, m_Scene, m_A, m_B;
    GLuint m_uVao = 0, m_uVbo = 0;
};

// Draws one full-size pass from src into dst. They must be different targets, since sampling the
// texture being drawn is undefined in GL. All state the pass needs is set here, so passes can
// follow in any order; nothing is cleared because the quad covers every pixel.
void PlainPass(const Plain& p, const PlainProgram& prog, const PlainTarget& src, const PlainTarget& dst, float ax,
               float ay)
{
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, dst.m_uFbo);
    g_GL.glViewport(0, 0, kWidth, kHeight);
    g_GL.glUseProgram(prog.m_uProgram);
    g_GL.glActiveTexture(GL_TEXTURE0);
    g_GL.glBindTexture(GL_TEXTURE_2D, src.m_uTexture);
    g_GL.glUniform1i(prog.m_nSrc, 0);
    // The last two values are one over the source size. They come from the same constants as the
    // output size because every target here is equally large.
    const float size[4] = {float(kWidth), float(kHeight), 1.0f / float(kWidth), 1.0f / float(kHeight)};
    g_GL.glUniform4fv(prog.m_nSize, 1, size);
    if (prog.m_nAxis >= 0) {
        const float axis[4] = {ax, ay, 0.0f, 0.0f};
        // Only the first two of the four floats are read.
        g_GL.glUniform2fv(prog.m_nAxis, 1, axis);
    }
    g_GL.glBindVertexArray(p.m_uVao);
    g_GL.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Source and destination have the same size, so nearest filtering copies pixel for pixel.
void Blit(const PlainTarget& src, const PlainTarget& dst)
{
    g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, src.m_uFbo);
    g_GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst.m_uFbo);
    g_GL.glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// The chain's work written out: the scene copied off the main target, copy, two blurs, tint onto
// the main target, and the tinted picture copied into the scene.
double PlainFrames(const Plain& p, int nFrames)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < nFrames; ++f) {
        Blit(p.m_Main, p.m_Scene);
        PlainPass(p, p.m_Copy, p.m_Scene, p.m_A, 0, 0);
        PlainPass(p, p.m_Blur, p.m_A, p.m_B, 1, 0);
        PlainPass(p, p.m_Blur, p.m_B, p.m_A, 0, 1);
        PlainPass(p, p.m_Tint, p.m_A, p.m_Main, 0, 0);
        Blit(p.m_Main, p.m_Scene);
        BENCH::FinishGL();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / nFrames;
}

double ChainFrames(int nFrames)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < nFrames; ++f) {
        // The counter moves before each render, so no two of these renders carry the same frame
        // number.
        ++GX::g_pEngine->m_nFramesDrawn;
        GX::PostProcess::Render(1);
        BENCH::FinishGL();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / nFrames;
}

// Describes a stage with exactly one input, which is all that this chain's passes need.
GX::PostProcStageDesc Stage(const char* szShader, const char* szPass, const char* szInput, const char* szOutput)
{
    GX::PostProcStageDesc d;
    d.m_sShader = szShader;
    d.m_sPass = szPass;
    d.m_Inputs = {szInput};
    d.m_sOutput = szOutput;
    return d;
}

}  // namespace

int main()
{
    TEST::XvfbDisplay display;
    // The window needs a display to open on, so readiness is tested first and the || skips the
    // window when there is none.
    if (!display.IsReady() || !PLAT::CreateGameWindow("postproc", 64, 64, false, 1, 1)) {
        std::printf("no display\n");
        return 1;
    }
    GX::RenderDevice* pDev = GX::CreateGLRenderDevice();
    GX::g_pRenderDevice = pDev;
    if (!pDev->Init()) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    GX::RenderDevice& dev = *pDev;
    BENCH::SourceShaderCache cache;
    dev.SetShaderCache(&cache);
    GX::FrameConstants constants;
    constants.Reset();
    TEST::CurrentFrameConstantsScope current(&constants);

    // The chain over a 1920 x 1080 main target of the engine.
    GX::InstallPostProcessing();
    auto pEngine = std::make_unique<GX::Engine>();
    GX::RenderTargetDesc desc;
    desc.m_Name = TAV::StrID("main");
    desc.m_nWidth = kWidth;
    desc.m_nHeight = kHeight;
    desc.m_nFlags = GX::kRTTexture;
    desc.m_nFormat = GX::kFormatBGRA8;
    pEngine->m_hMainTarget = dev.CreateRenderTarget(&desc);
    dev.FillTexture(pEngine->m_hMainTarget, 0, 0, 0.3f, 0.5f, 0.7f, 1.0f);
    GX::PostProcRegisterDesc a, b;
    a.m_sName = "a", a.m_sSizeMul = "1";
    b.m_sName = "b", b.m_sSizeMul = "1";
    // The order mirrors PlainFrames: scene to a, a to b across, b to a down, and a to the screen.
    // Registers a and b, both with a size multiplier of 1, play the part of m_A and m_B.
    GX::PostProcess::SetDescriptions({a, b}, {Stage("PP_Copy.fx", "", "#scene", "a"), Stage("PP_Copy.fx", "blurh", "a", "b"),
                                              Stage("PP_Copy.fx", "blurv", "b", "a"), Stage("PP_Tint.fx", "", "a", "#screen")});
    GX::PostProcess::EnsureBuilt();
    // With fewer stages the chain would do less work than the plain side and the ratio would mean
    // nothing, so the run stops here.
    if (GX::PostProcess::Stages().size() != 4) {
        std::printf("the chain did not build\n");
        return 1;
    }

    Plain plain;
    plain.m_Copy = Link(kCopy);
    plain.m_Blur = Link(kBlur);
    plain.m_Tint = Link(kTint);
    for (PlainTarget* t : {&plain.m_Main, &plain.m_Scene, &plain.m_A, &plain.m_B})
        *t = MakeTarget();
    // Corners in strip order: bottom left, bottom right, top left, top right. Two floats each make
    // the stride of 8 bytes used below.
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    g_GL.glGenVertexArrays(1, &plain.m_uVao);
    g_GL.glBindVertexArray(plain.m_uVao);
    g_GL.glGenBuffers(1, &plain.m_uVbo);
    g_GL.glBindBuffer(GL_ARRAY_BUFFER, plain.m_uVbo);
    g_GL.glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    g_GL.glEnableVertexAttribArray(0);
    g_GL.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    // The vertex array records the buffer and attribute set-up, so unbinding it keeps later vertex
    // calls from altering the quad.
    g_GL.glBindVertexArray(0);

    // The device keeps its own bindings: its state is reset after every plain round.
    auto Plain = [&](int n) {
        // PlainFrames has stopped its clock before the calls below, so f does not contain the cost
        // of the reset.
        const double f = PlainFrames(plain, n);
        g_GL.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_GL.glUseProgram(0);
        dev.ResetStateCache();
        return f;
    };
    // An unmeasured run of each side takes first-use costs, such as the driver's deferred work,
    // out of the rounds.
    ChainFrames(2);
    Plain(2);
    std::vector<double> ratios;
    std::printf("%-6s %22s %22s\n", "run", "chain ms/frame", "plain GL ms/frame");
    for (int r = 0; r < kRuns; ++r) {
        const auto [fChain, fPlain] = TimeInTurn(
            r, [&] { return RepeatedSeconds([&] { return ChainFrames(5); }); },
            [&] { return RepeatedSeconds([&] { return Plain(5); }); });
        std::printf("%-6d %22.3f %22.3f\n", r, fChain * 1000.0, fPlain * 1000.0);
        ratios.push_back(fChain / fPlain);
    }
    RatioReporter::PrintMedianRatio("post-processing chain time / the same passes in plain OpenGL", ratios);
    std::printf("copy, horizontal blur, vertical blur and tint at %d x %d, with the scene copies before and after\n",
                kWidth, kHeight);

    GX::PostProcess::Shutdown();
    current.Mark(nullptr);
    // The target is released while the device still exists, and its handle is set to -1 before the
    // engine is destroyed so that no stale handle remains in it.
    dev.ReleaseResource(pEngine->m_hMainTarget);
    pEngine->m_hMainTarget = -1;
    pEngine.reset();
    // The cache is a local object that outlives the device; the device lets go of it before being
    // deleted.
    dev.SetShaderCache(nullptr);
    delete &dev;
    GX::g_pRenderDevice = nullptr;
    PLAT::DoneVideo();
    return 0;
}
