// Tests of the OpenGL shader cache under Xvfb: a pack of hand-written GLSL 150 entries and its index, pending shaders built on first use, uniforms, samplers, blocks, bad entries and reloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderCache.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/CapturedOutput.h"
#include "support/GLCallCounter.h"
#include "support/GLTestDevice.h"
#include "support/TempFolder.h"

namespace {

using GX::g_GL;

// One text serves both stages; the define placed before it picks the half to compile. Each uniform
// takes part in an output, because a linker may drop an unused one and it would then not be
// reported. The set covers a sampler array, a mat3, a block and a long name.
const char* const kUniformsGlsl = R"(
#ifdef VertexShader
in vec2 ATTR0;
uniform mat3 Rotation;
uniform vec4 aVeryLongUniformNameThatGoesBeyondThirtyTwo;
void main() { gl_Position = vec4((Rotation * vec3(ATTR0, 1.0)).xy + aVeryLongUniformNameThatGoesBeyondThirtyTwo.xy, 0.0, 1.0); }
#endif
#ifdef FragmentShader
uniform sampler2D tex[2];
uniform sampler2D other;
layout(std140) uniform Frame { vec4 FrameColor; };
out vec4 FO_COL0;
void main() { FO_COL0 = texture(tex[0], vec2(0.5)) + texture(tex[1], vec2(0.5)) + texture(other, vec2(0.5)) + FrameColor; }
#endif
)";

// Fixture that builds a real pack in a temporary folder and opens the cache on it. An index line
// joins an effect and its defines to an entry's name, as in "Quad.fx|RED=q1". The shaders made
// from the lines stay pending until EnsureLoaded builds their program from that entry.
class glShaderCache : public TEST::GLDeviceTest {
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        TAV::RegisterPageCodecs();
        // A null result means success, here and for WritePack.
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(m_dir.Root().c_str()), nullptr);
    }
    void TearDown() override
    {
        // The device has to let go of the cache before it is deleted, and the file tree goes last
        // because the cache was opened on a pack inside it. The draw-call mask is a global that
        // Apply sets for a shader without a program; left set, it would silence the draws of later
        // tests.
        Dev().SetShaderCache(nullptr);
        delete m_pCache;
        m_pCache = nullptr;
        GX::g_nDisableDrawCalls.Set(0);
        TAV::FS::DestroyFileSystemTree();
    }
    // Writes "Packs/ShaderCacheGL.qpk" with the index and the entries, then opens the cache.
    void OpenCache(const std::string& sIndex, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries)
    {
        // The two lists run in parallel: sources[i] is the file on disk and names[i] its name in
        // the pack, so "src/q1" becomes the "q1" that the index refers to.
        std::vector<std::string> sources = {"src/index"}, names = {"index.preprocessed.txt"};
        // An empty file puts the Packs folder in place before WritePack writes into it.
        m_dir.WriteFile("Packs/readme.txt", "");
        m_dir.WriteFile("src/index", sIndex);
        for (const auto& [sName, bytes] : entries) {
            m_dir.WriteFile("src/" + sName, std::string(bytes.begin(), bytes.end()));
            sources.push_back("src/" + sName);
            names.push_back(sName);
        }
        ASSERT_EQ(TAV::FS::WritePack("Packs/ShaderCacheGL.qpk", sources, names), nullptr);
        // The fixture owns the cache through this pointer until TearDown deletes it; the device is
        // only told of it.
        m_pCache = static_cast<GX::GLShaderCache*>(GX::CreateGLShaderCache());
        Dev().SetShaderCache(m_pCache);
        m_pCache->OpenRelease();
    }
    // Kind 1 is the one the reader accepts; a test passes another to get an entry that is refused.
    static std::vector<uint8_t> Entry(const char* szGlsl, int32_t nKind = 1)
    {
        GX::GLEntryContent content;
        content.m_nKind = nKind;
        content.m_sText = szGlsl;
        return GX::WriteGLShaderEntry(content);
    }
    // Each define is led by a bar, as in the index, so "|RED" is a key with one define.
    static GX::ShaderKey Key(const char* szDefines)
    {
        GX::ShaderKey key;
        GX::ShaderKey::Parse(szDefines, key);
        return key;
    }
    // Null until the shader has been built.
    GX::GLShaderProgram* Program(GX::Shader* pShader) { return static_cast<GX::GLShaderProgram*>(pShader->m_pProgram.Get()); }

    TEST::TempFolder m_dir;
    GX::GLShaderCache* m_pCache = nullptr;
};

TEST_F(glShaderCache, IndexLinesMakePendingShadersKeyedByTheirDefines)
{
    OpenCache("Quad.fx|RED=q1\nQuad.fx=q0\n", {{"q1", Entry(TEST::kColorGlsl)}, {"q0", Entry(TEST::kColorGlsl)}});
    const GX::ShaderKey red = Key("|RED");
    // With false the lookup answers from the published shaders alone, so it finds nothing yet.
    // Passing true, or using GetShaderForName, yields a shader without a call to Publish, as the
    // other tests rely on.
    EXPECT_EQ(m_pCache->GetShader(TAV::StrID("Quad.fx"), &red, false), nullptr) << "not published yet";
    m_pCache->Publish();
    EXPECT_EQ(m_pCache->GetProgramCount(), 2);
    GX::Shader* pRed = m_pCache->GetShader(TAV::StrID("Quad.fx"), &red, false);
    ASSERT_NE(pRed, nullptr);
    // Once published, both forms of the lookup give the same object, so a caller may keep the
    // pointer and compare it.
    EXPECT_EQ(pRed, m_pCache->GetShader(TAV::StrID("Quad.fx"), &red, true));
    EXPECT_TRUE(pRed->m_bPending);
    EXPECT_EQ(m_pCache->GetEntryName(pRed), "q1");
    GX::Shader* pPlain = m_pCache->GetShaderForName(TAV::StrID("Quad.fx"));
    EXPECT_NE(pPlain, pRed);
    EXPECT_EQ(m_pCache->GetEntryName(pPlain), "q0");
    EXPECT_EQ(pRed->m_pProgram.Get(), nullptr) << "nothing is built before the first use";
}

TEST_F(glShaderCache, BuildsWithThePreludesAndDrawsATriangle)
{
    OpenCache("Quad.fx|RED=q1\n", {{"q1", Entry(TEST::kColorGlsl)}});
    const GX::ShaderKey red = Key("|RED");
    GX::Shader* pShader = m_pCache->GetShader(TAV::StrID("Quad.fx"), &red, true);
    // The first two strings of each stage's source.
    static std::vector<std::string> s_preludes;
    // The replacement below must not capture, or it would not convert to the slot's plain function
    // pointer, so what it uses is static. This one is initialised on the first run, while the slot
    // still holds the driver's function.
    static PFNGLSHADERSOURCEPROC s_pfnReal = g_GL.glShaderSource;
    // Statics outlive the test, so a repeated run in the same process would otherwise add to the
    // old list.
    s_preludes.clear();
    g_GL.glShaderSource = [](GLuint uShader, GLsizei nCount, const GLchar* const* pTexts, const GLint* pLengths) {
        // The pieces are copied by their given lengths, so they need no terminator; this relies on
        // the loader passing the array of lengths.
        for (GLsizei i = 0; i < 2 && i < nCount; ++i)
            s_preludes.emplace_back(pTexts[i], size_t(pLengths[i]));
        s_pfnReal(uShader, nCount, pTexts, pLengths);
    };
    // The build happens here and sends both stages through the replaced slot, which is restored
    // straight afterwards.
    ASSERT_TRUE(pShader->EnsureLoaded());
    g_GL.glShaderSource = s_pfnReal;
    EXPECT_FALSE(pShader->m_bPending);
    // GLSL demands #version ahead of any other directive, so it is the first piece. The define
    // follows and selects the stage's half of the shared text; the vertex stage comes first.
    EXPECT_EQ(s_preludes, (std::vector<std::string>{"#version 150\n", "#define VertexShader\n", "#version 150\n",
                                                    "#define FragmentShader\n"}));

    const int32_t hTarget = MakeTarget();
    Dev().SetRenderTarget(0, hTarget);
    Dev().ClearColor(-1, 0xFF202020);
    // Puts the built program into use, which the draw that follows depends on.
    pShader->Apply();
    DrawColored({{-0.8f, -0.8f, 0xFFFF0000}, {0.8f, -0.8f, 0xFF00FF00}, {0.0f, 0.8f, 0xFF0000FF}});
    ExpectGolden("cache_triangle", ReadPixels(hTarget), 2, 24);
    Dev().ReleaseResource(hTarget);
}

TEST_F(glShaderCache, UniformsSamplersAndBlocks)
{
    GX::GLEntryContent content;
    content.m_sText = kUniformsGlsl;
    // The middle record names a sampler the shader lacks and "NotThere" a block it lacks. The
    // build must pass over both and still succeed.
    content.m_SamplerStates = {GX::MakeGLSamplerState("tex", GX::kSsFilter, 1), GX::MakeGLSamplerState("missing", GX::kSsFilter, 1),
                          GX::MakeGLSamplerState("other", GX::kSsWrapS, 0)};
    content.m_Blocks = {{"Frame", 3}, {"NotThere", 4}};
    OpenCache("U.fx=u\n", {{"u", GX::WriteGLShaderEntry(content)}});
    GX::Shader* pShader = m_pCache->GetShaderForName(TAV::StrID("U.fx"));
    ASSERT_TRUE(pShader->EnsureLoaded());
    GX::GLShaderProgram* pProgram = Program(pShader);

    // Array samplers are reported as "tex[0]": the cut name matches the record "tex".
    int32_t nSize = 0;
    const int32_t hTex = pProgram->GetParameter(TAV::StrID("tex"), &nSize);
    // Handles are the position in the uniform list plus one, which leaves 0 for "not found"; hence
    // the size_t(hTex) - 1 below.
    ASSERT_NE(hTex, 0);
    EXPECT_EQ(nSize, 2);
    const int32_t hOther = pProgram->GetParameter(TAV::StrID("other"), nullptr);
    ASSERT_NE(hOther, 0);
    const auto& uniforms = pProgram->GetUniforms();
    // For a sampler the location field holds its texture unit. GL is free to list the samplers in
    // either order, so the test asks that the two units add up to 1 instead of expecting 0 for
    // "tex".
    const int32_t nTexUnit = uniforms[size_t(hTex) - 1].m_nLocation;
    const int32_t nOtherUnit = uniforms[size_t(hOther) - 1].m_nLocation;
    EXPECT_EQ(nTexUnit + nOtherUnit, 1) << "units 0 and 1 in GL's order";
    ASSERT_EQ(pProgram->m_SamplerStates.size(), 2u) << "the record of no sampler is dropped";
    EXPECT_STREQ(pProgram->m_SamplerStates[0].m_szName, "tex");
    // An entry as read has no unit in its sampler records, and the build fills in the slot by
    // matching names. The surviving records keep the entry's order, so "other" moves up to index
    // 1.
    EXPECT_EQ(pProgram->m_SamplerStates[0].m_nSlot, nTexUnit);
    EXPECT_EQ(pProgram->m_SamplerStates[1].m_nSlot, nOtherUnit);

    const int32_t hRotation = pProgram->GetParameter(TAV::StrID("Rotation"), nullptr);
    ASSERT_NE(hRotation, 0);
    EXPECT_EQ(uniforms[size_t(hRotation) - 1].m_nElementBytes, 4);
    {
        // Counts the GL calls made while it lives. The twelve floats are three vectors of four, as
        // the 3 says, yet the call must return without touching GL.
        TEST::GLCallCount count;
        const float m[12] = {};
        pProgram->SetConstants(hRotation, m, 3);
        EXPECT_EQ(count.Calls(), 0) << "a mat3 is not set";
    }
    const int32_t hLong = pProgram->GetParameter(TAV::StrID("aVeryLongUniformNameThatGoesBeyondThirtyTwo"), nullptr);
    // A name cut at 32 characters would not match the full one asked for here.
    ASSERT_NE(hLong, 0) << "names longer than 32 characters are kept whole";
    EXPECT_GE(uniforms[size_t(hLong) - 1].m_nLocation, 0);
    EXPECT_EQ(pProgram->GetParameter(TAV::StrID("NoSuchThing"), nullptr), 0);

    PFNGLGETACTIVEUNIFORMBLOCKIVPROC pfnBlock =
        reinterpret_cast<PFNGLGETACTIVEUNIFORMBLOCKIVPROC>(GX::GetGLProc("glGetActiveUniformBlockiv"));
    GLint nBinding = -1;
    // Asks GL for the binding it holds. A block starts at binding 0, so the 3 shows that the
    // entry's record was applied, and the initial -1 exposes a failed query.
    pfnBlock(pProgram->GetProgramName(), g_GL.glGetUniformBlockIndex(pProgram->GetProgramName(), "Frame"),
             GL_UNIFORM_BLOCK_BINDING, &nBinding);
    EXPECT_EQ(nBinding, 3);
}

TEST_F(glShaderCache, ShadersWithoutAUsableEntryHaveNoProgramAndDrawNothing)
{
    // Each name fails in its own way: an entry of the wrong kind, an entry the pack does not hold,
    // twenty bytes that are too short for a header, and GLSL that does not compile. The fifth name
    // in the loop has no index line at all, yet the cache still hands out a shader for it.
    OpenCache("Kind.fx=k2\nGone.fx=missing\nBad.fx=bad\nBroken.fx=broken\n",
              {{"k2", Entry(TEST::kColorGlsl, 2)},
               {"bad", std::vector<uint8_t>(20, 1)},
               {"broken", Entry("#ifdef VertexShader\nvoid main() { undeclared = 1; }\n#endif\n")}});
    for (const char* szName : {"Kind.fx", "Gone.fx", "Bad.fx", "Broken.fx", "NotInTheIndex.fx"}) {
        SCOPED_TRACE(szName);
        GX::Shader* pShader = m_pCache->GetShaderForName(TAV::StrID(szName));
        TEST::CaptureStderr();
        // Called twice because a failed build must not be tried again: the first call clears the
        // pending mark even though it fails, which keeps the log to one report.
        EXPECT_FALSE(pShader->EnsureLoaded());
        EXPECT_FALSE(pShader->EnsureLoaded());
        const std::string sLog = TEST::GetCapturedStderr();
        EXPECT_FALSE(pShader->m_bPending);
        EXPECT_EQ(pShader->GetParameter("anything"), 0);
        // Applying a shader without a program sets the no-program bit in the draw-call mask, and
        // Draw then returns before making a GL call. The parameter lookup just above answers 0
        // instead of failing.
        pShader->Apply();
        EXPECT_EQ(GX::g_nDisableDrawCalls & GX::kDrawCallsNoProgram, GX::kDrawCallsNoProgram);
        TEST::GLCallCount count;
        Dev().Draw(GX::kPrimTriangleList, 3, 0);
        EXPECT_EQ(count.Calls(), 0);
        // Only the permutation the index lacks is reported, once.
        const size_t uAt = sLog.find("no permutation");
        // Both searches have to land on the same position, so the first report in the log is the
        // one for this name.
        if (std::strcmp(szName, "NotInTheIndex.fx") == 0) {
            EXPECT_EQ(uAt, sLog.find("no permutation NotInTheIndex.fx in the pack")) << sLog;
        }
        // Turns the log into a count: 0 without a report, 1 with one, and 2 as soon as a second is
        // found, which would fail either expectation.
        EXPECT_EQ(uAt == std::string::npos ? 0 : 1 + (sLog.find("no permutation", uAt + 1) != std::string::npos),
                  std::strcmp(szName, "NotInTheIndex.fx") == 0 ? 1 : 0)
            << sLog;
    }
    // A keyed permutation is named with its defines as the pack list writes them.
    const GX::ShaderKey road = Key("|DIFFUSEMAP|PASS_DEFER|ROAD");
    // The index lists Kind.fx without defines only, so this key has no line of its own and must be
    // reported as lacking instead of falling back to the plain entry.
    GX::Shader* pRoad = m_pCache->GetShader(TAV::StrID("Kind.fx"), &road, true);
    TEST::CaptureStderr();
    EXPECT_FALSE(pRoad->EnsureLoaded());
    const std::string sLog = TEST::GetCapturedStderr();
    EXPECT_NE(sLog.find("no permutation Kind.fx|DIFFUSEMAP|PASS_DEFER|ROAD in the pack"), std::string::npos) << sLog;
}

TEST_F(glShaderCache, ReloadMarksShadersPendingAndTheyKeepTheirProgram)
{
    // Two effects share one entry but are separate shaders, so reloading one by name must leave
    // the other as it is.
    OpenCache("Quad.fx=q\nOther.fx=q\n", {{"q", Entry(TEST::kColorGlsl)}});
    GX::Shader* pQuad = m_pCache->GetShaderForName(TAV::StrID("Quad.fx"));
    GX::Shader* pOther = m_pCache->GetShaderForName(TAV::StrID("Other.fx"));
    ASSERT_TRUE(pQuad->EnsureLoaded());
    ASSERT_TRUE(pOther->EnsureLoaded());
    GX::ShaderProgram* pProgram = pQuad->m_pProgram.Get();
    // The effect's name is matched without regard to case, and the result is the number of shaders
    // marked.
    EXPECT_EQ(m_pCache->ReloadEffect("QUAD.fx"), 1);
    EXPECT_TRUE(pQuad->m_bPending);
    EXPECT_FALSE(pOther->m_bPending);
    EXPECT_TRUE(pQuad->EnsureLoaded());
    // The reload keeps the program object, so a pointer taken before it still names the shader's
    // program afterwards.
    EXPECT_EQ(pQuad->m_pProgram.Get(), pProgram);
    // Null stands for every effect, here both shaders.
    EXPECT_EQ(m_pCache->ReloadEffect(nullptr), 2);
}

}  // namespace
