// Tests of the renderer's capture and terrain-upload functions: argument refusals, the accumulated screenshot's start, samples and ends, the exploration mask's rebuilds, the influence request and the forced full-resolution set.
#include "Gx/ScriptApi/gxRendererLua.h"

#include <gtest/gtest.h>

#include <string>

#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxInfluence.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/ScriptApi/Screenshots.h"
#include "Tav/FS/fsMount.h"
#include "support/RendererLuaFixture.h"
#include "support/TempFolder.h"
#include "../Terrain/TerrainGridFixture.h"

namespace {

// Drives the capture and terrain calls through Lua and compares both the text each expression
// yields and the engine state it leaves. A screenshot runs in a fixed order: a begin call opens
// the accumulation buffer, each sample call posts a request that the engine's capture step serves,
// and an end call closes the buffer. The request and the buffer outlive a single test, so the
// fixture resets them around each one. The exploration and influence tests go on to read the mask
// and the influence state.
class gxRendererLuaCapture : public TEST::RendererDeviceLuaFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because both registrations below work on its Lua state.
        RendererDeviceLuaFixture::SetUp();
        ORB::LuaRegisterGrid(L);
        GX::LuaRegisterRenderer(L);
        ORB::g_ScreenshotRequest.m_bPending = false;
        ORB::g_ScreenshotRequest.m_nKind = 0;
    }
    void TearDown() override
    {
        // A test may finish while still accumulating, as the engine-step test does, so the buffer
        // is dropped here.
        GX::DiscardScreenshotAccumulation();
        ORB::g_ScreenshotRequest.m_bPending = false;
        ORB::g_ScreenshotRequest.m_nKind = 0;
        RendererDeviceLuaFixture::TearDown();
    }
};

TEST_F(gxRendererLuaCapture, BadArgumentsReportUnderTheFunctionsLabel)
{
    for (const GX::RendererName& name : GX::g_RendererGlobals)
        if (name.m_Topic == GX::RendererTopic::Capture) {
            EXPECT_EQ(Eval(std::string("type(") + name.m_szName + ")"), "function") << name.m_szName;
        }
    // With a real grid in g, the refusals below that pass it come from the other arguments or
    // their count.
    Run("g = grid(8, 1)");
    // A row holds an expression, its expected text and, for refusals, the report. In the rows
    // pairing two calls, nil is no refusal: Lua pads a call that returns nothing to nil unless it
    // is last in the list.
    Check({
        {"BeginUpsampledScreenshot()", "nil", "GX::l_BeginUpsampledScreenshot: "},
        {"BeginUpsampledScreenshot(1, 2)", "nil", "GX::l_BeginUpsampledScreenshot: "},
        {"AddUpsampledScreenshotSample(1)", "nil", "GX::l_AddUpsampledScreenshotSample: "},
        {"EndUpsampledScreenshot()", "nil", "GX::l_EndUpsampledScreenshot: "},
        {"EndAAMotionBlurScreenshot('a.tga')", "nil", "GX::l_EndAAMotionBlurScreenshot: "},
        {"UpdateExploration(5)", "nil", "GX::l_UpdateExploration: "},
        {"UpdateExploration(g, 5)", "nil", "GX::l_UpdateExploration: "},
        {"UpdateFogOfWarVisualization(g)", "nil", "GX::l_UpdateFogOfWarVisualization: "},
        {"UpdateInfluenceGrid(g, 'ramp', 1)", "nil", "GX::l_UpdateInfluenceGrid: "},
        {"UpdateInfluenceGrid({}, 'ramp', 1, 2)", "nil", "GX::l_UpdateInfluenceGrid: "},
        {"ForceHiResTextures(5, true)", "nil", "GX::l_ForceHiResTextures: "},
        // Anything but one box is the whole map, never an error.
        {"Grass_Pack(1, 2), Grass_Unpack('x')", "nil"},
        {"BeginAAMotionBlurMovie(1, 2), EndAAMotionBlurMovie()", "nil"},
    });
}

TEST_F(gxRendererLuaCapture, UpsampledScreenshotPostsSamplesAndItsEndWritesNothing)
{
    TEST::TempFolder dir;
    ASSERT_EQ(TAV::FS::CreateFileSystemTree(dir.Root().c_str()), nullptr);
    const ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;

    Check({{"BeginUpsampledScreenshot(4)", ""}});
    EXPECT_TRUE(GX::IsAccumulatingScreenshot());
    for (int nInterface : {0, 1}) {
        ORB::g_nInterfaceInScreenshot.Set(nInterface);
        // Nothing serves the request in this test, so without this reset the second pass would
        // find the flag still raised by the first.
        ORB::g_ScreenshotRequest.m_bPending = false;
        Check({{"AddUpsampledScreenshotSample(1, -2)", ""}});
        EXPECT_TRUE(request.m_bPending.load());
        EXPECT_EQ(request.m_nKind, 1);
        EXPECT_FLOAT_EQ(request.m_fOffsetX, 1.0f);
        EXPECT_FLOAT_EQ(request.m_fOffsetY, -2.0f);
        EXPECT_EQ(request.m_bWithInterface, nInterface != 0);
    }
    // The fixture does not restore this variable, so the test puts it back itself.
    ORB::g_nInterfaceInScreenshot.Set(0);

    Check({{"EndUpsampledScreenshot('up.tga', 1, 2)", ""}});
    EXPECT_FALSE(GX::IsAccumulatingScreenshot());
    EXPECT_FALSE(dir.Exists("up.tga"));
    TAV::FS::DestroyFileSystemTree();
}

TEST_F(gxRendererLuaCapture, TheEnginesScreenshotStepServesASampleAtItsStage)
{
    GX::Engine engine;
    const ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
    Run("BeginUpsampledScreenshot(1)");
    for (int nInterface : {0, 1}) {
        SCOPED_TRACE(nInterface);
        ORB::g_nInterfaceInScreenshot.Set(nInterface);
        Run("AddUpsampledScreenshotSample(0, 0)");
        // The other stage leaves the request pending.
        engine.CaptureScreenshot(nInterface == 0);
        EXPECT_TRUE(request.m_bPending.load());
        // The stage must match the request's interface flag: with nInterface 0,
        // CaptureScreenshot(true) leaves the request pending and CaptureScreenshot(false) serves
        // it; with 1 it is the other way round.
        engine.CaptureScreenshot(nInterface != 0);
        EXPECT_FALSE(request.m_bPending.load());
    }
    ORB::g_nInterfaceInScreenshot.Set(0);
    EXPECT_TRUE(GX::IsAccumulatingScreenshot()) << "samples keep the buffer";
}

TEST_F(gxRendererLuaCapture, MotionBlurEndWritesOnlyWithABufferAndSamples)
{
    TEST::TempFolder dir;
    ASSERT_EQ(TAV::FS::CreateFileSystemTree(dir.Root().c_str()), nullptr);
    // No buffer: nothing written, false.
    Check({{"EndAAMotionBlurScreenshot('none.tga', 4)", "false"}});
    // No samples: nothing written and the buffer is gone.
    Run("BeginUpsampledScreenshot(1)");
    // The first call fails on its count of 0 but still drops the buffer, so the second fails even
    // with a valid count of 4.
    Check({{"EndAAMotionBlurScreenshot('zero.tga', 0)", "false"}, {"EndAAMotionBlurScreenshot('zero.tga', 4)", "false"}});
    // A name outside the user folder, or of another kind than JPEG or TGA, is refused.
    for (const char* szName : {"../out.tga", "out.png"}) {
        // A fresh buffer on each pass makes the name the only reason left for the refusal.
        Run("BeginUpsampledScreenshot(1)");
        Check({{(std::string("EndAAMotionBlurScreenshot('") + szName + "', 4)").c_str(), "false"}});
    }
    // An empty buffer of the back buffer's size is black.
    Run("BeginUpsampledScreenshot(1)");
    // The 4 is the caller's count, not a tally of stored samples: none was added here, yet the
    // file is written.
    Check({{"EndAAMotionBlurScreenshot('black.tga', 4, true)", "true"}});
    EXPECT_FALSE(dir.Exists("none.tga"));
    EXPECT_FALSE(dir.Exists("zero.tga"));
    EXPECT_FALSE(GX::IsAccumulatingScreenshot());
    const std::string sFile = dir.ReadFile("black.tga");
    // An uncompressed TGA is an 18-byte header plus 3 bytes per pixel: 18 + 921600 = 921618. The
    // assertion stops the test before a short file is indexed below.
    ASSERT_EQ(sFile.size(), 18u + 640u * 480u * 3u);
    EXPECT_EQ(sFile[16], 24) << "24 bits per pixel";
    // The search starts past the header, so npos means that every pixel byte is zero.
    EXPECT_EQ(sFile.find_first_not_of('\0', 18), std::string::npos);
    TAV::FS::DestroyFileSystemTree();
}

TEST_F(gxRendererLuaCapture, ExplorationRebuildsTheMaskWholeOrAroundTheBox)
{
    // Mask and grid are both 64 wide, so a grid cell and its mask value share the same
    // coordinates.
    TEST::ScopedInt size{GX::g_nExplorationTextureSize, 64};
    GX::ExplorationMask& mask = GX::GetExplorationMask();
    Run("g = grid(64, 1) g:set(10, 10, 1)");

    // Without a terrain scene nothing happens.
    Eval("UpdateExploration(g)");
    GX::Engine engine;
    TEST::CountingTerrainFrame frame;
    engine.m_pTerrainScene = &frame;
    Check({{"UpdateExploration(g)", ""}});
    // A set cell reads 0 in the mask and an unset one 255.
    EXPECT_EQ(mask.GetValue(10, 10), 0);
    EXPECT_EQ(mask.GetValue(50, 50), 255);

    // A box limits the rebuild to itself grown by 12 cells: (50, 50) stays fogged.
    Run("g:set(50, 50, 1) g:set(12, 12, 1)");
    // Both cells are now set in the grid, but the grown box spans roughly -2 to 26, so only (12,
    // 12) reaches the mask.
    Check({{"UpdateExploration(g, box(10, 10, 14, 14))", ""}});
    EXPECT_EQ(mask.GetValue(12, 12), 0);
    EXPECT_EQ(mask.GetValue(50, 50), 255);
    // A box whose maximum x is not above its minimum rebuilds everything.
    Check({{"UpdateExploration(g, box(30, 30, 30, 40))", ""}});
    // The box runs from x 30 to 30, so the whole mask is rebuilt and the cell set earlier finally
    // shows.
    EXPECT_EQ(mask.GetValue(50, 50), 0);

    // A grid larger than the mask, or of another packing, changes nothing.
    Run("big = grid(128, 1) big:set(20, 20, 1) bytes = grid(64, 8) bytes:set(30, 30, 1)");
    // This nil is the first call's missing result padded by Lua, not an error report.
    Check({{"UpdateExploration(big), UpdateExploration(bytes)", "nil"}});
    EXPECT_EQ(mask.GetValue(20, 20), 255);
    EXPECT_EQ(mask.GetValue(30, 30), 255);
    // frame is declared after engine and so destroyed before it; clearing the pointer keeps the
    // engine from holding a dead scene.
    engine.m_pTerrainScene = nullptr;
}

TEST_F(gxRendererLuaCapture, InfluenceRequestKeepsItsNameFlagsAndValue)
{
    TEST::ScopedInt size{GX::g_nTerrainInfluenceTextureSize, 16};
    // 63 characters is the longest name accepted; the first row below appends one more and is
    // refused.
    const std::string sLongest(63, 'r');
    Run(("g = grid(16, 8) g:set(3, 3, 200) longest = '" + sLongest + "'").c_str());
    Check({
        {"UpdateInfluenceGrid(g, longest .. 'r', 0, 100)", "nil",
         "GX::l_UpdateInfluenceGrid: name longer than 63 characters"},
        {"UpdateInfluenceGrid(g, 'ramp', 5, 5)", "nil", "GX::l_UpdateInfluenceGrid: min == max"},
        {"UpdateInfluenceGrid(grid(8, 8), 'ramp', 0, 100)", "nil", "GX::l_UpdateInfluenceGrid: size"},
        {"UpdateInfluenceGrid(g, longest, 0, 100, true, false, true, 7)", ""},
    });
    // Only the last row above was accepted, so the state read below comes from that request.
    GX::UpdateInfluenceTexture();
    const GX::InfluenceState& state = GX::GetInfluenceState();
    EXPECT_EQ(std::string(state.m_szRamp), sLongest);
    EXPECT_TRUE(state.m_abFlags[0]);
    EXPECT_FALSE(state.m_abFlags[1]);
    EXPECT_TRUE(state.m_abFlags[2]);
    EXPECT_EQ(state.m_nValue, 7);

    // Absent options are false and 0.
    Check({{"UpdateInfluenceGrid(g, 'ramp', 0, 100)", ""}});
    GX::UpdateInfluenceTexture();
    // state is a reference, so it shows the second request without being fetched again. The first
    // left flags 0 and 2 true and the value 7, so false and 0 prove that they were overwritten.
    EXPECT_STREQ(state.m_szRamp, "ramp");
    EXPECT_FALSE(state.m_abFlags[0]);
    EXPECT_FALSE(state.m_abFlags[2]);
    EXPECT_EQ(state.m_nValue, 0);
    GX::ReleaseInfluenceTexture();
}

}  // namespace
