// End-to-end tests of the post-processing chain: houses and trees drawn by the game executable without a chain, through a warm tint, with the tint's predicate switched off, and through a colour look-up image that swaps red and blue (one run, a picture each), compared pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "support/EngineScene.h"

namespace {

// Houses and trees around the camera's look point, drawn deferred; sChain runs after them.
std::string PpChainScene(const std::string& sChain)
{
    return R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    for row = 0, 3 do
        for column = 0, 6 do
            Place((row + column) % 2 == 0 and "SampleHouse" or "SampleTree", 17100 + column * 700, 19500 + row * 700)
        end
    end
)LUA" + sChain;
}

const char* const kPpTintStage = R"LUA(
    PostProc_SetRegistersAndStages({}, {{shader = "PP_Tint.fx", inputs = {"#scene"}, output = "#screen", name = "tint", predicates = "warm"}})
    SetPostProcPredicate("warm", true)
)LUA";

// What PP_Tint.fx does to a pixel (bytes blue, green, red).
void PpTint(const uint8_t* p, int out[3])
{
    out[0] = std::min(255, int(std::lround(p[0] * 0.96875)));
    out[1] = p[1];
    out[2] = std::min(255, int(std::lround(p[2] * 1.03125)));
}

void PpSame(const uint8_t* p, int out[3])
{
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
}

void PpSwapRedBlue(const uint8_t* p, int out[3])
{
    out[0] = p[2], out[1] = p[1], out[2] = p[0];
}

// The share of pixels of b within nTolerance on every channel of fnExpect applied to a.
double PpMatching(const TEST::TgaPicture& a, const TEST::TgaPicture& b, void (*fnExpect)(const uint8_t*, int[3]),
                int nTolerance)
{
    if (a.m_nWidth != b.m_nWidth || a.m_nHeight != b.m_nHeight || a.m_nWidth == 0)
        return 0.0;
    int64_t nMatch = 0;
    for (int32_t y = 0; y < a.m_nHeight; ++y)
        for (int32_t x = 0; x < a.m_nWidth; ++x) {
            int e[3];
            fnExpect(a.Pixel(x, y), e);
            const uint8_t* q = b.Pixel(x, y);
            bool bOk = true;
            for (int c = 0; c < 3; ++c)
                bOk = bOk && std::abs(int(q[c]) - e[c]) <= nTolerance;
            nMatch += bOk ? 1 : 0;
        }
    return double(nMatch) / double(int64_t(a.m_nWidth) * a.m_nHeight);
}

// The mean change of one channel (0 blue, 1 green, 2 red) from a to b over the pixels whose value
// in a lies in 8..247 (neither black nor near saturation).
double PpMeanGain(const TEST::TgaPicture& a, const TEST::TgaPicture& b, int nChannel)
{
    double f = 0.0;
    int64_t n = 0;
    for (int32_t y = 0; y < a.m_nHeight && a.m_nWidth == b.m_nWidth && a.m_nHeight == b.m_nHeight; ++y)
        for (int32_t x = 0; x < a.m_nWidth; ++x)
            if (const int v = a.Pixel(x, y)[nChannel]; v >= 8 && v < 248) {
                f += b.Pixel(x, y)[nChannel] - v;
                ++n;
            }
    return n ? f / double(n) : 0.0;
}

std::string Tga256x16Swap()
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = 0, s[13] = 1;  // 256
    s[14] = 16;
    s[16] = 32;
    s[17] = 0x28;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Texel (x, y, z) maps red x, green y, blue z to red 17z, green 17y, blue 17x.
                s += char(17 * x), s += char(17 * y), s += char(17 * z), s += char(255);
            }
    return s;
}

// The scene's pictures, all taken in one run of the game: "plain" without a chain, "tinted"
// through the warm tint, "off" with the tint's predicate switched off, and "swapped" through a
// colour look-up image that swaps red and blue. A chain, a predicate or the look-up image takes
// effect with the next frame built; a few more frames let it reach the screen.
class GamePostProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TEST::EngineScene scene;
        scene.WriteRootFile("Textures/Test/swap.tga", Tga256x16Swap());
        const PLAT::ChildResult r = scene.Run(std::string(TEST::kPictureSequence) + PpChainScene(R"LUA(
    local after_switch = 4
    PictureSequence({
        {"plain", function() end, 10},
        {"tinted", function()
)LUA" + std::string(kPpTintStage) + R"LUA(
        end, after_switch},
        {"off", function()
            SetPostProcPredicate("warm", false)
            print("warm: " .. tostring(GetPostProcPredicate("warm")))
        end, after_switch},
        {"swapped", function()
            SetVar("gx.", "ColorLUTImage", "Textures/Test/swap.tga")
            PostProc_SetRegistersAndStages({}, {{shader = "PP_Lut.fx", inputs = {"#scene", "#lut"}, output = "#screen"}})
        end, after_switch},
    }, function(name) end)
)LUA"),
                                                 19200, 21000, 1);
        s_sLog = r.m_sOut + r.m_sErr;
        s_bRan = TEST::SceneRanCleanly(r, scene.Log());
        for (const char* szName : {"plain", "tinted", "off", "swapped"})
            s_Pictures[szName] = scene.Picture(std::string(szName) + ".tga");
    }
    static void TearDownTestSuite() { s_Pictures.clear(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_bRan) << s_sLog;
        ASSERT_GT(Picture("plain").m_nWidth, 0) << s_sLog;
    }
    static const TEST::TgaPicture& Picture(const std::string& sName) { return s_Pictures[sName]; }

    static std::map<std::string, TEST::TgaPicture> s_Pictures;
    static std::string s_sLog;
    static bool s_bRan;
};
std::map<std::string, TEST::TgaPicture> GamePostProcess::s_Pictures;
std::string GamePostProcess::s_sLog;
bool GamePostProcess::s_bRan = false;

}  // namespace

TEST_F(GamePostProcess, TheTintChainTintsTheWholeChainlessPicture)
{
    const TEST::TgaPicture &plain = Picture("plain"), &tinted = Picture("tinted");
    ASSERT_GT(tinted.m_nWidth, 0) << s_sLog;
    EXPECT_GT(PpMatching(plain, tinted, PpTint, 4), 0.95) << s_sLog;
    EXPECT_GT(PpMeanGain(plain, tinted, 2), 0.25) << "red raised";
    EXPECT_NEAR(PpMeanGain(plain, tinted, 1), 0.0, 0.25) << "green kept";
}

TEST_F(GamePostProcess, APredicateSwitchedOffRemovesTheTint)
{
    const TEST::TgaPicture &plain = Picture("plain"), &on = Picture("tinted"), &off = Picture("off");
    ASSERT_GT(on.m_nWidth, 0) << s_sLog;
    ASSERT_GT(off.m_nWidth, 0) << s_sLog;
    EXPECT_NE(s_sLog.find("warm: false"), std::string::npos) << s_sLog;
    EXPECT_GT(PpMatching(plain, on, PpTint, 4), 0.95) << s_sLog;
    EXPECT_GT(PpMatching(plain, off, PpSame, 4), 0.95) << s_sLog;
}

TEST_F(GamePostProcess, ALookUpImageThatSwapsRedAndBlueSwapsThemOnTheScreen)
{
    const TEST::TgaPicture &plain = Picture("plain"), &swapped = Picture("swapped");
    ASSERT_GT(swapped.m_nWidth, 0) << s_sLog;
    EXPECT_GT(PpMatching(plain, swapped, PpSwapRedBlue, 4), 0.95) << s_sLog;
    EXPECT_LT(PpMatching(plain, swapped, PpSame, 4), 0.95) << "the scene has colours whose red and blue differ";
}
