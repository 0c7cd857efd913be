// Tests of the post-processing chain on the recording device: register sizing and its clamps, the rebuild's registers, stages and scene copies, target reuse, the script function's errors, the per-frame drawing with phases and predicates, resolve rectangles, stage parameters and the rebuild request.
#include "Gx/Post/gxPostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Gx/Post/gxPostShaderData.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Script/luaError.h"
#include "support/CapturedOutput.h"
#include "support/DrawPassesScope.h"
#include "support/FakeShaderProgram.h"
#include "support/LuaTestState.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Gives a script integer another value for the life of the scope and puts the old one back at its
// end, also when a failed ASSERT leaves the test early. The object needs a name: an unnamed
// temporary would restore the value at the end of its own statement.
class PpValueScope {
public:
    // Only m_nValue is written here; the scope does not touch m_bChanged, the flag through which a
    // switch asks for a rebuild.
    PpValueScope(ORB::LuaInt& var, int32_t nValue) : m_Var(var), m_nOld(var.m_nValue) { var.m_nValue = nValue; }
    ~PpValueScope() { m_Var.m_nValue = m_nOld; }

private:
    ORB::LuaInt& m_Var;
    int32_t m_nOld;
};

// Every effect has the shared parameters the tests read.
TEST::FakeShaderProgram* MakePostProgram(TAV::StrID, const GX::ShaderKey&)
{
    // Name and key are ignored: whatever effect a stage asks for, its program takes the same
    // parameters, so a test can look up tex0 or TexParams0 in the program of whichever stage it
    // needs.
    return new TEST::FakeShaderProgram(
        {{"data", 1}, {"tex0", 1}, {"tex1", 1}, {"TexParams0", 1}, {"FxaaParams", 1}, {"DOFNear", 1}});
}

// The three ways to size a target are told apart by what is left empty: ("blur", "0.5") is half
// the screen, ("b", "", 64) is 64 x 64 and ("third", "", 0, 3) is a third of the screen. The
// multiplier is passed as text, as the description stores it.
GX::PostProcRegisterDesc PpTarget(const char* szName, const char* szSizeMul, int32_t nSize = 0, int32_t nDiv = 0)
{
    GX::PostProcRegisterDesc d;
    d.m_sName = szName;
    d.m_sSizeMul = szSizeMul;
    d.m_nSize = nSize;
    d.m_nSizeDiv = nDiv;
    return d;
}

// An empty szShader asks for the shader of the previous entry, and empty predicates let the stage
// run without any condition.
GX::PostProcStageDesc PpStage(const char* szShader, const char* szOutput, std::vector<std::string> inputs,
                            const char* szPredicates = "")
{
    GX::PostProcStageDesc d;
    d.m_sShader = szShader;
    d.m_sOutput = szOutput;
    d.m_Inputs = std::move(inputs);
    d.m_sPredicates = szPredicates;
    return d;
}

// The report observer is a lambda without captures, so it can reach the list of the running test
// only through this global. It must point to a live list for as long as the observer is installed.
std::vector<std::string>* g_pPpReports = nullptr;

class gxPostProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the engine attaches m_Device, so that TearDown puts back the device that was
        // there before the test.
        m_pOld = GX::g_pRenderDevice;
        m_Device.SetShaderCache(&m_Cache);
        m_pEngine = std::make_unique<GX::Engine>();
        ASSERT_TRUE(m_pEngine->AttachDevice(&m_Device));
        // m_Device is a member of the fixture, so the engine must not delete it.
        m_pEngine->m_bOwnsDevice = false;
        // The chain lives in static state shared by the whole test program; without this reset,
        // registers, stages or predicates of an earlier test would show up here.
        GX::PostProcess::ResetForTests();
        g_pPpReports = &m_Reports;
        m_pOldObserver = ORB::SetLuaReportObserver([](const char* sz) { g_pPpReports->push_back(sz); });
    }
    void TearDown() override
    {
        // The old observer comes back before the list pointer is cleared; the other way round, a
        // report in between would be pushed through a null pointer.
        ORB::SetLuaReportObserver(m_pOldObserver);
        g_pPpReports = nullptr;
        // Shut down while the engine and the device still exist, since the chain's registers hold
        // handles to targets of that device.
        GX::PostProcess::Shutdown();
        GX::PostProcess::ResetForTests();
        m_pEngine.reset();
        // m_Cache is declared after m_Device and so is destroyed before it; the device must not
        // keep a pointer to it.
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOld;
    }
    // Stores the descriptions and turns them into registers and stages at once, so a test can
    // inspect the result without drawing a frame. Each call replaces both lists, which is how the
    // tests cause a rebuild.
    void Build(std::vector<GX::PostProcRegisterDesc> regs, std::vector<GX::PostProcStageDesc> stages)
    {
        GX::PostProcess::SetDescriptions(std::move(regs), std::move(stages));
        GX::PostProcess::EnsureBuilt();
    }
    std::pair<int32_t, int32_t> SizeOf(int32_t hTarget)
    {
        int32_t w = 0, h = 0;
        m_Device.GetRenderTargetSize(hTarget, &w, &h);
        return {w, h};
    }
    // FindRegister answers an unknown name with a negative number. The cast makes that a huge
    // index, and at() then throws, so a misspelt name fails the test instead of reading another
    // register.
    const GX::PostProcRegister& Reg(const char* szName)
    {
        return GX::PostProcess::Registers().at(size_t(GX::PostProcess::FindRegister(szName)));
    }
    // The targets stage draws went into, in order (colour target 0 set after the inputs).
    size_t Draws() const { return m_Device.CallsTo("Draw").size(); }

    // The screen size behind the expected numbers of this fixture: a multiplier of 0.5 gives 960 x
    // 540 and a divisor of 3 gives 640 x 360.
    TEST::RecordingRenderDevice m_Device{1920, 1080};
    TEST::FakeShaderCache m_Cache{MakePostProgram};
    std::unique_ptr<GX::Engine> m_pEngine;
    GX::RenderDevice* m_pOld = nullptr;
    std::vector<std::string> m_Reports;
    ORB::LuaReportObserver m_pOldObserver = nullptr;
};

}  // namespace

// A fixed size other than 0 is taken first, then a divisor other than 0, then the multiplier.
// Fractions round up: 1921 / 4 = 480.25 gives 481, and 1081 * 0.5 = 540.5 gives 541. The result is
// held between 1 and 16384, so a negative size or divisor still counts as given and ends at 1
// rather than falling through to the next rule.
TEST(gxPostProcessSizing, SizesFollowTheFixedSizeTheDivisorOrTheMultiplierAndStayInRange)
{
    // W and H are the screen's size, w and h the expected size of the target.
    struct Case {
        int32_t nSize, nDiv;
        double dMul;
        int32_t W, H, w, h;
    };
    // NaN makes every ordered comparison false, so a clamp has to be written to catch it; the
    // expected answer is the smallest size, 1 x 1.
    const double kNaN = std::nan("");
    const Case cases[] = {
        {256, 4, 0.0, 1920, 1080, 256, 256},        // the fixed size wins
        {0, 3, 0.0, 1920, 1080, 640, 360},
        {0, 4, 0.0, 1921, 1081, 481, 271},          // rounded up
        {0, 0, 0.5, 1921, 1081, 961, 541},
        {2000000000, 0, 0.0, 1920, 1080, 16384, 16384},
        {-7, 0, 0.0, 1920, 1080, 1, 1},
        {0, -2, 0.0, 1920, 1080, 1, 1},
        {0, 0, 1e30, 1920, 1080, 16384, 16384},    // no overflow into a negative int
        {0, 0, kNaN, 1920, 1080, 1, 1},
        {0, 0, -3.0, 1920, 1080, 1, 1},
        {0, 0, 0.0001, 1920, 1080, 1, 1},
    };
    for (const Case& c : cases) {
        // Zero is not an expected size in the table, so an output that was never written fails the
        // comparison.
        int32_t w = 0, h = 0;
        GX::PostProcess::ComputeTargetSize(c.nSize, c.nDiv, c.dMul, c.W, c.H, w, h);
        EXPECT_EQ(w, c.w) << c.nSize << " " << c.nDiv << " " << c.dMul;
        EXPECT_EQ(h, c.h) << c.nSize << " " << c.nDiv << " " << c.dMul;
    }
}

TEST(gxPostProcessSizing, ResolveRectanglesAreWidenedToMultiplesOfEightAndClamped)
{
    // Scaled by one half the box is (1.5, 2.5) to (958.5, 537.5). The minimum goes down to 0, 0;
    // the maximum goes up to 960 and 544, and 544 is then cut to the target's height of 540, which
    // is itself no multiple of 8.
    const TAV::Box view(TAV::Point(3, 5), TAV::Point(1917, 1075));
    const TAV::Box half = GX::PostProcess::ScaleResolveRect(view, 1920, 1080, 960, 540);
    EXPECT_EQ(half.min.x, 0);
    EXPECT_EQ(half.min.y, 0);
    EXPECT_EQ(half.max.x, 960);
    EXPECT_EQ(half.max.y, 540);
    // Without scaling only the widening is left: 100 and 20 go down to 96 and 16, 301 and 203 go
    // up to 304 and 208.
    const TAV::Box inner = GX::PostProcess::ScaleResolveRect(TAV::Box(TAV::Point(100, 20), TAV::Point(301, 203)), 1920,
                                                             1080, 1920, 1080);
    EXPECT_EQ(inner.min.x, 96);
    EXPECT_EQ(inner.min.y, 16);
    EXPECT_EQ(inner.max.x, 304);
    EXPECT_EQ(inner.max.y, 208);
    // A box without width has to stay empty. Widening x = 5 on both sides would give 0 to 8 and
    // copy pixels that nobody asked for.
    const TAV::Box empty = GX::PostProcess::ScaleResolveRect(TAV::Box(TAV::Point(5, 5), TAV::Point(5, 9)), 1920, 1080,
                                                             1920, 1080);
    EXPECT_LE(empty.max.x, empty.min.x);
}

TEST(gxPostProcessSizing, FormatNamesIgnoreCaseAndUnknownOnesTakeTheDefault)
{
    EXPECT_EQ(GX::PostProcess::FindFormat("R16F")->m_nCode, 18);
    EXPECT_EQ(GX::PostProcess::FindFormat("r8")->m_nCode, GX::PostProcess::FindFormat("argb8")->m_nCode);
    // The default is the last entry of the table, so a format added after it would become the new
    // default. The pointers are compared, not the codes, because different names can share one
    // code, as r8 and argb8 do.
    const GX::PostProcFormat* pDefault = &GX::PostProcess::GetFormatTable()[GX::PostProcess::kFormatCount - 1];
    EXPECT_EQ(GX::PostProcess::FindFormat(""), pDefault);
    EXPECT_EQ(GX::PostProcess::FindFormat("rgba9"), pDefault);
}

TEST_F(gxPostProcess, RebuildMakesThePredefinedRegistersAndTheScriptsTargetsWithTheirNames)
{
    // A format and a mip count are set on purpose, to show that they do not turn a register
    // without a size into a target.
    GX::PostProcRegisterDesc tex;
    tex.m_sName = "noise";
    tex.m_sTexture = "Textures/none.tga";
    tex.m_sFormat = "r16f";
    tex.m_nMips = 1;
    GX::PostProcRegisterDesc mip = PpTarget("blur", "0.5");
    mip.m_nMips = 1;
    mip.m_sFormat = "ABGR16F";
    // The first target has both a fixed size and a divisor; the fixed size wins, so it is 256 x
    // 256 and not 480 x 270.
    Build({PpTarget("quarter", "", 256, 4), mip, tex, PpTarget("third", "", 0, 3)}, {});
    const std::vector<GX::PostProcRegister>& regs = GX::PostProcess::Registers();
    // Eight predefined registers, numbers 0 to 7, come before the four of the script. Later tests
    // rely on two of the numbers: 1 is #scene and 2 is #depth.
    ASSERT_EQ(regs.size(), 12u);
    // Register 0 refers to the engine's main target and does not get one of its own.
    EXPECT_EQ(regs[0].m_hTarget, m_pEngine->m_hMainTarget);
    EXPECT_EQ(GX::PostProcess::FindRegister("#EnvMap"), 7);
    // -2 means no target on purpose and -1 an unknown name; code that only tests for a negative
    // number cannot tell them apart.
    EXPECT_EQ(GX::PostProcess::FindRegister("#NONE"), -2);
    EXPECT_EQ(GX::PostProcess::FindRegister("missing"), -1);
    const int32_t hScene = regs[1].m_hTarget;
    ASSERT_GE(hScene, 0);
    EXPECT_EQ(SizeOf(hScene), std::make_pair(1920, 1080));
    // Targets are known to the device as "pp_" and the register's name, here without the # of a
    // predefined one.
    EXPECT_EQ(m_Device.FindRenderTarget("pp_scene"), hScene);
    EXPECT_EQ(SizeOf(Reg("quarter").m_hTarget), std::make_pair(256, 256));
    EXPECT_EQ(SizeOf(Reg("third").m_hTarget), std::make_pair(640, 360));
    EXPECT_EQ(m_Device.FindRenderTarget("pp_third"), Reg("third").m_hTarget);
    EXPECT_EQ(Reg("blur").m_nKind, GX::kPpMipTarget);
    EXPECT_EQ(Reg("blur").m_pFormat->m_nCode, 20);
    EXPECT_EQ(Reg("noise").m_nKind, GX::kPpTexture) << "no size: a texture, whatever format and mips say";
    EXPECT_EQ(Reg("noise").m_hTarget, -1);
    EXPECT_TRUE(GX::PostProcess::Stages().empty());
}

TEST_F(gxPostProcess, SizesOutOfRangeAreReportedAndClamped)
{
    std::string sLog;
    {
        // Output is captured only inside this block, and the text has to be taken before the block
        // ends. The expectations come after it, so their own messages are not swallowed.
        TEST::CapturedOutput err(2);
        Build({PpTarget("negdiv", "", 0, -2), PpTarget("nanmul", "nan"), PpTarget("fine", "0.25")}, {});
        sLog = err.Text();
    }
    EXPECT_EQ(SizeOf(Reg("negdiv").m_hTarget), std::make_pair(1, 1));
    EXPECT_EQ(SizeOf(Reg("nanmul").m_hTarget), std::make_pair(1, 1));
    EXPECT_EQ(SizeOf(Reg("fine").m_hTarget), std::make_pair(480, 270));
    EXPECT_NE(sLog.find("'negdiv'"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("'nanmul'"), std::string::npos) << sLog;
    // The target with a valid multiplier must not be named, which shows that the report is made
    // for each bad target and not for the whole list.
    EXPECT_EQ(sLog.find("'fine'"), std::string::npos) << sLog;
}

TEST_F(gxPostProcess, ASecondRebuildTakesTheSameTargetsFromTheSpares)
{
    Build({PpTarget("a", "0.5"), PpTarget("b", "", 64)}, {});
    // The handles are copied as numbers because the next Build replaces the registers they are
    // read from.
    const int32_t hA = Reg("a").m_hTarget, hB = Reg("b").m_hTarget, hScene = Reg("#scene").m_hTarget;
    const size_t uCreated = m_Device.CallsTo("CreateRenderTarget").size();
    // The order is reversed, so reuse by position would give "a" the 64 x 64 target. The unchanged
    // count of CreateRenderTarget calls shows that nothing was made anew.
    Build({PpTarget("b", "", 64), PpTarget("a", "0.5")}, {});
    EXPECT_EQ(m_Device.CallsTo("CreateRenderTarget").size(), uCreated);
    EXPECT_EQ(Reg("a").m_hTarget, hA);
    EXPECT_EQ(Reg("b").m_hTarget, hB);
    EXPECT_EQ(Reg("#scene").m_hTarget, hScene);
    EXPECT_TRUE(GX::PostProcess::SpareTargets().empty());
    // Only the two script targets become spares; the scene target is predefined and stays in use.
    // A spare also loses its name on the device, so a lookup of pp_a no longer finds it.
    Build({}, {});
    EXPECT_EQ(GX::PostProcess::SpareTargets().size(), 2u) << "unused targets wait as spares";
    EXPECT_EQ(m_Device.FindRenderTarget("pp_a"), -1);
}

TEST_F(gxPostProcess, ScreenWritersGetACopyIntoTheSceneWhenALaterStageReadsIt)
{
    GX::PostProcStageDesc marker;
    marker.m_sPhaseMarker = "solid";
    GX::PostProcStageDesc dropped = PpStage("", "", {});
    // Six entries become four stages: the marker is only a position in the list, and the entry
    // with neither shader nor output is left out. The results are A, B, the repeat of B's shader,
    // and C, numbered 0 to 3.
    Build({PpTarget("half", "0.5")},
          {PpStage("A.fx", "#screen", {"#scene"}), marker, PpStage("B.fx", "half", {"#scene", "#depth"}), dropped,
           PpStage("", "#screen", {"half"}), PpStage("C.fx", "#none", {"half"})});
    const std::vector<GX::PostProcStage>& st = GX::PostProcess::Stages();
    ASSERT_EQ(st.size(), 4u);
    // The number of the first stage behind the marker, which equals the count of stages before it.
    EXPECT_EQ(GX::PostProcess::SolidIndex(), 1);
    EXPECT_EQ(st[0].m_nResolve, 1) << "a later stage reads #scene";
    EXPECT_EQ(st[1].m_anInputs[0], 1);
    EXPECT_EQ(st[1].m_anInputs[1], 2);
    EXPECT_EQ(st[1].m_anInputs[2], -1);
    // Stage 2 also writes the screen, but only C follows and it reads "half", so a copy would be
    // wasted.
    EXPECT_EQ(st[2].m_nResolve, -1) << "no later stage reads #scene";
    EXPECT_EQ(st[2].m_pShader, st[1].m_pShader) << "an empty shader repeats the previous entry's, across dropped ones";
    EXPECT_EQ(st[3].m_nOutput, -2);
    EXPECT_EQ(st[3].m_nResolve, 1) << "the last stage always copies";
}

// The sixth input, #depth, still gets its register number 2, while the report gives the full count
// of 8 and the shader's name so that the script can be found.
TEST_F(gxPostProcess, ExtraInputsAreIgnoredWithOneReport)
{
    std::string sLog;
    {
        TEST::CapturedOutput err(2);
        Build({}, {PpStage("Wide.fx", "#screen", {"#scene", "#depth", "#lut", "#scene", "#scene", "#depth", "#lut", "#x"})});
        sLog = err.Text();
    }
    ASSERT_EQ(GX::PostProcess::Stages().size(), 1u);
    EXPECT_EQ(GX::PostProcess::Stages()[0].m_anInputs[5], 2);
    EXPECT_NE(sLog.find("reads 8 inputs"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Wide.fx"), std::string::npos) << sLog;
}

// On success the function returns nothing, which reads as an empty text; on a wrong argument it
// returns true and reports the failed condition.
TEST_F(gxPostProcess, TheScriptFunctionReadsBothTablesAndRefusesNonTables)
{
    lua_State* L = NewTestLuaState();
    GX::LuaRegisterPostProcess(L);
    // The values have mixed types on purpose. A number serves as text and a numeric text as a
    // number, a table given for mips becomes 0, and a table among the inputs is skipped, so the
    // inputs end up as "#scene" and "3".
    EXPECT_EQ(EvalToText(L, "PostProc_SetRegistersAndStages({{name = 'h', size_mul = 2, size = '7', mips = {}}}, "
                            "{{shader = 'T.fx', output = '#screen', inputs = {'#scene', {}, 3}, pass = 'blur'}})"),
              "");
    EXPECT_TRUE(GX::PostProcess::DescriptionsChanged());
    ASSERT_EQ(GX::PostProcess::RegisterDescs().size(), 1u);
    const GX::PostProcRegisterDesc& r = GX::PostProcess::RegisterDescs()[0];
    EXPECT_EQ(r.m_sSizeMul, "2") << "a number becomes its text";
    EXPECT_EQ(r.m_nSize, 7);
    EXPECT_EQ(r.m_nMips, 0);
    ASSERT_EQ(GX::PostProcess::StageDescs().size(), 1u);
    EXPECT_EQ(GX::PostProcess::StageDescs()[0].m_Inputs, (std::vector<std::string>{"#scene", "3"}));
    // Cleared by hand, because only a rebuild or a test would do it; the refused calls below must
    // leave it false.
    GX::PostProcess::DescriptionsChanged() = false;
    EXPECT_EQ(EvalToText(L, "PostProc_SetRegistersAndStages(5)"), "true");
    // The bad entry comes second: the old list is already gone and "kept" has been stored when the
    // error is found. The changed flag stays false, so this half-read list does not request a
    // rebuild by itself.
    EXPECT_EQ(EvalToText(L, "PostProc_SetRegistersAndStages({{name = 'kept'}, 5}, {})"), "true");
    ASSERT_EQ(m_Reports.size(), 2u);
    EXPECT_EQ(m_Reports[0], "GX::l_PostProc_SetRegistersAndStages: lua_istable(L, -1)");
    EXPECT_FALSE(GX::PostProcess::DescriptionsChanged());
    ASSERT_EQ(GX::PostProcess::RegisterDescs().size(), 1u) << "what was read before the bad entry stays";
    EXPECT_EQ(GX::PostProcess::RegisterDescs()[0].m_sName, "kept");
    EXPECT_EQ(EvalToText(L, "PostProc_SetRegistersAndStages({})"), "");
    EXPECT_TRUE(GX::PostProcess::StageDescs().empty()) << "registers alone give no stages";
    lua_close(L);
}

// With the phase variable at 1, phase 0 draws the stage before the marker and phase 1 the two
// behind it. At 0 the split is off: phase 0 draws nothing and phase 1 draws all three, so no stage
// is lost or drawn twice.
TEST_F(gxPostProcess, PhasesSplitTheStagesAtTheSolidMarker)
{
    GX::PostProcStageDesc marker;
    marker.m_sPhaseMarker = "solid";
    Build({}, {PpStage("A.fx", "#screen", {}), marker, PpStage("B.fx", "#screen", {}), PpStage("C.fx", "#screen", {})});
    struct Case {
        int32_t nPhases, nPhase;
        size_t uDraws;
    };
    for (const Case c : {Case{1, 0, 1}, Case{1, 1, 2}, Case{0, 0, 0}, Case{0, 1, 3}}) {
        PpValueScope phases(GX::g_nPostProcPhases, c.nPhases);
        // The device records calls without end, so each count starts from an empty list.
        m_Device.ClearCalls();
        GX::PostProcess::Render(c.nPhase);
        EXPECT_EQ(Draws(), c.uDraws) << c.nPhases << " " << c.nPhase;
    }
    PpValueScope off(GX::g_nEnablePostprocess, 0);
    m_Device.ClearCalls();
    GX::PostProcess::Render(1);
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(gxPostProcess, AFirstDrawClearsTheRegistersAndTheLastStageCopiesIntoTheScene)
{
    Build({PpTarget("half", "0.5")}, {PpStage("A.fx", "half", {"#scene"}), PpStage("B.fx", "#screen", {"half"})});
    m_Device.ClearCalls();
    GX::PostProcess::Render(1);
    const int32_t hScene = Reg("#scene").m_hTarget, hHalf = Reg("half").m_hTarget;
    const std::vector<std::string> fills = m_Device.CallsTo("FillTexture");
    EXPECT_EQ(fills.size(), 3u) << "screen, scene and half";
    const std::vector<std::string> blits = m_Device.CallsTo("Blit");
    ASSERT_EQ(blits.size(), 2u);
    // rfind with position 0 tests only the beginning of the text, which leaves the remaining
    // arguments of the copy open. The first copy has zeros for its rectangle, the last one the
    // full 1920 x 1080.
    EXPECT_EQ(blits[0].rfind("Blit(" + std::to_string(hScene) + ", 0, 0, 0, 0, 0, 0, ", 0), 0u) << blits[0];
    EXPECT_EQ(blits[1].rfind("Blit(" + std::to_string(hScene) + ", 0, 0, 0, 0, 1920, 1080, ", 0), 0u) << blits[1];
    EXPECT_EQ(m_Device.CallsTo("ResolveRenderTarget").size(), 1u) << "the half target resolves itself";
    // The input's size parameter and the output's "data".
    GX::Shader* pB = GX::PostProcess::Stages()[1].m_pShader;
    ASSERT_NE(pB, nullptr);
    const std::vector<float>& params = TEST::ProgramOf(*pB).m_Constants["TexParams0"];
    // For an input of 960 x 540 the shader gets one texel's size first and the size in pixels
    // after it.
    EXPECT_EQ(params, (std::vector<float>{1.0f / 960.0f, 1.0f / 540.0f, 960.0f, 540.0f}));
    EXPECT_EQ(TEST::ProgramOf(*pB).m_Textures["tex0"], hHalf);
    GX::Shader* pA = GX::PostProcess::Stages()[0].m_pShader;
    // "data" starts with the size of the output, here the half target, although the input of this
    // stage is the full-size scene.
    EXPECT_EQ(TEST::ProgramOf(*pA).m_Constants["data"][0], 960.0f);
    EXPECT_EQ(TEST::ProgramOf(*pA).m_Constants["data"][1], 540.0f);
    m_Device.ClearCalls();
    GX::PostProcess::Render(1);
    EXPECT_TRUE(m_Device.CallsTo("FillTexture").empty()) << "once per rebuild";
}

TEST_F(gxPostProcess, AStageRunsWhenAnyOfItsPredicatesIsActive)
{
    GX::PostProcess::SetPredicate("bloom", false);
    GX::PostProcess::SetPredicate("rain", true);
    // The empty entry between the two commas must count neither as a predicate nor as "no
    // condition". A runs because of rain, B does not run, and C has no predicates and so runs too.
    Build({}, {PpStage("A.fx", "#screen", {}, "bloom,,rain"), PpStage("B.fx", "#screen", {}, "bloom"),
               PpStage("C.fx", "#screen", {})});
    m_Device.ClearCalls();
    ++m_pEngine->m_nFramesDrawn;
    GX::PostProcess::Render(1);
    EXPECT_EQ(Draws(), 2u);
    GX::PostProcess::SetPredicate("rain", false);
    m_Device.ClearCalls();
    // Predicates are evaluated once for each frame number. Without this step the second draw would
    // reuse the active set of the first, and A would still run.
    ++m_pEngine->m_nFramesDrawn;
    GX::PostProcess::Render(1);
    EXPECT_EQ(Draws(), 1u) << "switched off at the next frame";
}

TEST(gxPostProcessPredicates, IndexesStopAtThirtyTwoNames)
{
    GX::PostProcess::ResetForTests();
    // Each name gets the next free number on first use and keeps it. The active set is a 32-bit
    // mask with one bit for each name, hence the limit.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(GX::PostProcess::GetPredicateIndex(("p" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(GX::PostProcess::GetPredicateIndex("p5"), 5);
    EXPECT_EQ(GX::PostProcess::GetPredicateIndex("p32"), -1);
    // With index -1 there is no bit to set, so both setters have to ignore the name; the mask read
    // below would show a stray bit.
    GX::PostProcess::SetPredicate("p32", true);
    GX::PostProcess::SetPredicateMaxFps("p32", 10);
    EXPECT_FALSE(GX::PostProcess::GetPredicate("p32"));
    EXPECT_EQ(GX::PostProcess::GetPredicateMaxFps("p32"), 0);
    EXPECT_EQ(GX::PostProcess::GetEnabledPredicates(), 0u);
    GX::PostProcess::ResetForTests();
}

TEST(gxPostProcessPredicates, ACapLimitsTheFramesASecondAndAPauseResynchronises)
{
    GX::PostProcess::ResetForTests();
    GX::PostProcess::SetPredicate("capped", true);
    GX::PostProcess::SetPredicateMaxFps("capped", 30);
    GX::PostProcess::SetPredicate("free", true);
    // Asking for the index registers the name without switching it on, so "off" owns bit 2, after
    // "capped" with bit 0 and "free" with bit 1.
    GX::PostProcess::GetPredicateIndex("off");
    GX::PostProcess::SetPredicateMaxFps("off", 30);
    int nCapped = 0, nFree = 0, nOff = 0;
    uint32_t uFrame = 1;
    const int32_t nStart = 100000;
    // Steps of 16 ms over 10 seconds make 625 frames, about 62 a second.
    for (int32_t t = nStart; t < nStart + 10000; t += 16, ++uFrame) {
        const uint32_t uActive = GX::PostProcess::EvaluatePredicates(uFrame, t);
        EXPECT_EQ(GX::PostProcess::EvaluatePredicates(uFrame, t + 5), uActive) << "once per frame";
        nCapped += uActive & 1u;
        nFree += (uActive >> 1) & 1u;
        nOff += (uActive >> 2) & 1u;
    }
    // A cap of 30 allows about 300 frames in 10 seconds. Simply waiting 33 ms after each drawn
    // frame would draw every third one, 48 ms apart, which is about 208 and fails here; the cap
    // must keep its rhythm across uneven steps.
    EXPECT_GE(nCapped, 290);
    EXPECT_LE(nCapped, 310);
    EXPECT_EQ(nFree, 625);
    EXPECT_EQ(nOff, 0);
    // Mask 3 holds the bits of "capped" and "free": the cap does not hold back the first frame
    // after the gap.
    EXPECT_EQ(GX::PostProcess::EvaluatePredicates(uFrame++, nStart + 13000), 3u) << "after a pause, at once";
    GX::PostProcess::ResetForTests();
}

TEST(gxPostProcessParameters, DepthOfFieldPushesTheNearPlanesApartAndFxaaScalesBySharpness)
{
    // The inputs are hundredths. The near focus of 50 would be 0.5, in front of the near defocus
    // of 1, so it is moved to 1.01. The difference of 0.01 between floats close to 1 loses digits,
    // and its reciprocal enlarges the error, hence the wide tolerance.
    const GX::DofValues dof = GX::ComputeDofValues(50, 5000, 100, 70, 10000, 30);
    // nd 1 and nf 1.01: k = 1 / (nd - nf) = -100, and -k * nf = 101.
    EXPECT_NEAR(dof.m_afNear[0], -100.0f, 0.05f);
    EXPECT_NEAR(dof.m_afNear[1], 101.0f, 0.05f);
    EXPECT_FLOAT_EQ(dof.m_afNear[2], 0.7f);
    EXPECT_FLOAT_EQ(dof.m_afFar[0], 1.0f / (100.0f - 50.0f));
    const GX::DofValues negative = GX::ComputeDofValues(50, 5000, -300, 0, 10000, 0);
    EXPECT_FLOAT_EQ(negative.m_afNear[0], 1.0f / (0.0f - 0.5f)) << "a negative near defocus counts as 0";
    // The time in milliseconds wraps every 10000 and is then given in seconds, so 12345 becomes
    // 2.345.
    EXPECT_FLOAT_EQ(GX::PostProcTime(12345), 2.345f);
    EXPECT_FLOAT_EQ(GX::PostProcTime(20000), 0.0f);
    EXPECT_FLOAT_EQ(GX::FogOfWarFade(100, 100, 50), 0.0f);
    // The fade is the elapsed time over the duration: (125 - 100) / 50 = 0.5.
    EXPECT_FLOAT_EQ(GX::FogOfWarFade(125, 100, 50), 0.5f);
    EXPECT_FLOAT_EQ(GX::FogOfWarFade(150, 100, 50), 1.0f);

    GX::Shader shader;
    auto* pProgram = new TEST::FakeShaderProgram({{"FxaaParams", 1}, {"data", 1}, {"RainDrop", 1}});
    shader.SetProgram(pProgram);
    shader.m_bPending = false;
    GX::PostShaderData* pData = GX::EnsurePostShaderData(&shader);
    ASSERT_NE(pData, nullptr);
    // The sharpness is in thousandths, so 400 appears as 0.4 divided by the output's width and
    // height.
    PpValueScope sharp(GX::g_nFxaaSharpness, 400);
    GX::PostFrameInputs in;
    // After the wrap at 10000 this is 500 ms, the 0.5 in the third value of "data".
    in.m_nGameTime = 10500;
    pData->SetParameters(shader, 1920, 1080, in);
    const std::vector<float>& fxaa = pProgram->m_Constants["FxaaParams"];
    EXPECT_FLOAT_EQ(fxaa[0], 2.0f / 1920.0f);
    EXPECT_FLOAT_EQ(fxaa[1], 2.0f / 1080.0f);
    EXPECT_FLOAT_EQ(fxaa[2], 0.4f / 1920.0f);
    EXPECT_FLOAT_EQ(fxaa[3], 0.4f / 1080.0f);
    EXPECT_EQ(pProgram->m_Constants["data"], (std::vector<float>{1920.0f, 1080.0f, 0.5f, 0.0f}));
    const std::vector<float>& rain = pProgram->m_Constants["RainDrop"];
    EXPECT_TRUE(rain[0] >= 0.0f && rain[0] < 1.0f && rain[1] >= 0.0f && rain[1] < 1.0f && rain[2] == 0.0f);
}

TEST(gxPostProcessRebuildRequest, TouchingASwitchCallsTheScriptsOnceAtTheNextTick)
{
    lua_State* L = NewTestLuaState();
    ASSERT_EQ(EvalToText(L, "(function() calls = 0; PP_Rebuild = function() calls = calls + 1 end end)()"), "");
    // The first check uses up flags that start-up or earlier tests left set. It may call the
    // script itself, so the count afterwards is the baseline, not 0.
    GX::PostProcess::CheckRebuildVariables(L);
    const int nBaseline = std::stoi(EvalToText(L, "calls"));
    GX::g_nEnablePostProcBloom.Touch();
    GX::g_nEnableRain.Touch();
    GX::PostProcess::CheckRebuildVariables(L);
    // Two touched switches lead to one call, and this second check finds the flags consumed and
    // adds none.
    GX::PostProcess::CheckRebuildVariables(L);
    EXPECT_EQ(std::stoi(EvalToText(L, "calls")), nBaseline + 1);
    EXPECT_EQ(GX::g_nEnableRain.m_bChanged, 0) << "every flag is consumed";
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
}

TEST_F(gxPostProcess, InstallingRegistersThePassAfterTheScene)
{
    const TEST::DrawPassesScope passes;
    GX::PostProcess::InstallPass();
    EXPECT_TRUE(passes.Has(GX::DrawStep::PostProcess, "post-processing"));
}

// What the deferred scene draws of the installed chain is its first phase.
TEST_F(gxPostProcess, TheInstalledChainDrawsItsFirstPhaseInTheDeferredScene)
{
    // Taken before the installation changes the renderer services, so that later tests find the
    // earlier ones.
    const TEST::RestoreOnExit renderers(GX::GetRendererServices());
    GX::InstallPostProcessing();
    GX::PostProcStageDesc marker;
    marker.m_sPhaseMarker = "solid";
    Build({}, {PpStage("A.fx", "#screen", {}), marker, PpStage("B.fx", "#screen", {})});
    // The value 1 is needed for this test: with 0 the first phase draws nothing, since all stages
    // then belong to the second.
    PpValueScope phases(GX::g_nPostProcPhases, 1);
    m_Device.ClearCalls();
    GX::GetRendererServices().PostProcess().RenderFirstPhase();
    EXPECT_EQ(Draws(), 1u) << "the stages before the solid marker";
}
