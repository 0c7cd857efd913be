// Tests of the mini FPS meter: the frame-time windows, the colours at the rate thresholds, the glyph table and mesh, the meter's line layout, and a line drawn with the glyph mesh and its effect on the recording device.
#include "Gx/Debug/gxFpsCounter.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Script/luaState.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

namespace {

using GX::FrameTimeStats;
using GX::GetCounterColour;
using GX::GetFpsColour;
using GX::GetFpsCounterLines;
using GX::GetGlyphIndices;
using GX::GetGlyphSegments;
using GX::GetGlyphVertex;
using GX::kGlyphCount;
using GX::kGlyphPlusMinus;
using GX::kGlyphPoint;
using GX::kMeterBlue;
using GX::kMeterGreen;
using GX::kMeterRed;
using GX::kMeterYellow;
using GX::kSegCentreBar;
using GX::kSegPoint;
using GX::LayoutMeterLine;
using GX::MeterLine;

TEST(FpsCounter, WindowsPublishMeanAndDeviation)
{
    FrameTimeStats stats;
    int32_t nMean = -1, nDev = -1;
    // Until the first window spans more than 0.3 s the meter reads 0.
    int64_t t = 1000000;
    for (int i = 0; i < 18; ++i, t += 1667) {
        stats.Update(t, nMean, nDev);
        EXPECT_EQ(nMean, 0);
        EXPECT_EQ(nDev, 0);
    }
    stats.Update(t, nMean, nDev);
    EXPECT_GT(nMean, 0);
    const int32_t nFirst = nMean;
    // Steady frames of 1667 units: the window closes after 18 of them, with no spread; the last
    // window's values are returned meanwhile.
    for (int i = 0; i < 18; ++i) {
        t += 1667;
        stats.Update(t, nMean, nDev);
        if (i < 17) {
            EXPECT_EQ(nMean, nFirst);
        }
    }
    EXPECT_EQ(nMean, 1667);
    EXPECT_EQ(nDev, 0);
    // Alternating 1000 and 3000: mean 2000, deviation 1000.
    for (int i = 0; i < 16; ++i) {
        t += (i % 2) ? 3000 : 1000;
        stats.Update(t, nMean, nDev);
        if (i < 15) {
            EXPECT_EQ(nMean, 1667);
        }
    }
    EXPECT_EQ(nMean, 2000);
    EXPECT_EQ(nDev, 1000);
}

TEST(FpsCounter, ColourFollowsTheFrameTime)
{
    const struct {
        int32_t nMean;
        uint32_t uColour;
    } cases[] = {
        {0, kMeterBlue},       {1667, kMeterBlue},   {1695, kMeterGreen},   {3333, kMeterGreen},
        {3334, kMeterYellow},  {6667, kMeterYellow}, {6668, kMeterRed},     {100000, kMeterRed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFpsColour(c.nMean), c.uColour) << c.nMean;
    EXPECT_EQ(GetCounterColour(1999, 2000, 4000, 6000), kMeterRed);
    EXPECT_EQ(GetCounterColour(2000, 2000, 4000, 6000), kMeterYellow);
    EXPECT_EQ(GetCounterColour(5999, 2000, 4000, 6000), kMeterGreen);
    EXPECT_EQ(GetCounterColour(6000, 2000, 4000, 6000), kMeterBlue);
}

TEST(FpsCounter, GlyphsAndTheirMesh)
{
    // Segments per glyph: the digits as on a seven-segment display, the sign, the point.
    const int kSegments[kGlyphCount] = {6, 2, 5, 5, 4, 5, 6, 4, 7, 6, 3, 1};
    for (int g = 0; g < kGlyphCount; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(std::popcount(GetGlyphSegments(g)), kSegments[g]);
        const std::vector<uint16_t> indices = GetGlyphIndices(g);
        EXPECT_EQ(indices.size(), size_t(6 * kSegments[g]));
        EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](uint16_t i) { return i < 28; }));
    }
    EXPECT_EQ(GetGlyphSegments(8) & ~(kSegCentreBar | kSegPoint), GetGlyphSegments(8));
    EXPECT_TRUE(GetGlyphSegments(kGlyphPlusMinus) & kSegCentreBar);
    // The outline set is the fill set one unit larger on every side.
    const struct {
        int n;
        int16_t fx, fy, ox, oy;
    } vertices[] = {{0, 1, 1, 0, 0}, {3, 13, 1, 14, 0}, {23, 13, 22, 14, 23}, {24, 6, 3, 5, 2}, {27, 8, 20, 9, 21}};
    for (const auto& v : vertices) {
        SCOPED_TRACE(v.n);
        int16_t x = 0, y = 0;
        GetGlyphVertex(false, v.n, x, y);
        EXPECT_EQ(x, v.fx);
        EXPECT_EQ(y, v.fy);
        GetGlyphVertex(true, v.n, x, y);
        EXPECT_EQ(x, v.ox);
        EXPECT_EQ(y, v.oy);
    }
}

TEST(FpsCounter, MeterLines)
{
    MeterLine lines[2];
    // 60 frames a second with a spread: line 1 at column -4, line 2 at column 1 after the sign.
    GetFpsCounterLines(1667, 100, 1, lines);
    EXPECT_EQ(lines[0].m_nValue, 59);
    EXPECT_EQ(lines[0].m_nColumn, -4);
    EXPECT_EQ(lines[1].m_nValue, 100000 / 1667 - 100000 / 1767);
    EXPECT_EQ(lines[1].m_nColumn, 1);
    EXPECT_TRUE(lines[1].m_bPlusMinus);
    EXPECT_EQ(lines[0].m_uColour, kMeterBlue);

    // Before the first window: 999 and a spread of 0 instead of a division by zero.
    GetFpsCounterLines(0, 0, 1, lines);
    EXPECT_EQ(lines[0].m_nValue, 999);
    EXPECT_EQ(lines[1].m_nValue, 0);

    // Frame times in tenths of a millisecond, four digits with the point.
    GetFpsCounterLines(2512, 340, 2, lines);
    EXPECT_EQ(lines[0].m_nValue, 251);
    EXPECT_EQ(lines[1].m_nValue, 34);
    EXPECT_EQ(lines[0].m_nDigits, 4);

    using Placed = std::vector<std::pair<int, int32_t>>;
    MeterLine line;
    line.m_nValue = 59;
    line.m_nColumn = -4;
    EXPECT_EQ(LayoutMeterLine(line), (Placed{{9, -4}, {5, -5}}));
    line.m_nValue = 0;
    EXPECT_EQ(LayoutMeterLine(line), (Placed{{0, -4}}));
    line.m_nValue = 3;
    line.m_nColumn = 1;
    line.m_bPlusMinus = true;
    EXPECT_EQ(LayoutMeterLine(line), (Placed{{kGlyphPlusMinus, 0}, {3, 1}}));
    line.m_bPlusMinus = false;
    line.m_bPoint = true;
    line.m_nDigits = 4;
    line.m_nValue = 34;
    EXPECT_EQ(LayoutMeterLine(line), (Placed{{kGlyphPoint, 1}, {4, 1}, {3, 0}, {0, -1}, {0, -2}}));
}

// The meter's effect "MiniFPSCounter.fx" in a shader cache, drawn on a 1024 x 768 recording
// device with the meter at the top right.
class FpsMeterDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        pDevice->Init();
        pDevice->SetShaderCache(&cache);
        GX::g_pRenderDevice = pDevice.get();
        const TAV::Box viewport(TAV::Point(0, 0), TAV::Point(1024, 768));
        pDevice->SetViewport(&viewport);
        GX::g_nFpsCounterPos.m_nValue = 1;
        pDevice->ClearCalls();
    }
    void TearDown() override
    {
        GX::ReleaseFpsCounter();
        pDevice->SetShaderCache(nullptr);
        GX::g_pRenderDevice = nullptr;
    }
    // The meter's fill and outline colour sets, in order.
    std::vector<std::string> ColourSets()
    {
        GX::Shader* pShader = cache.GetShaderForName(TAV::StrID("MiniFPSCounter.fx"));
        std::vector<std::string> colours;
        if (pShader && pShader->m_pProgram)
            for (const std::string& sCall : TEST::ProgramOf(*pShader).m_Calls)
                if (sCall.rfind("SetConstants(color_param", 0) == 0)
                    colours.push_back(sCall);
        return colours;
    }

    TEST::FakeShaderCache cache{[](TAV::StrID name, const GX::ShaderKey&) {
        return name == TAV::StrID("MiniFPSCounter.fx")
                   ? new TEST::FakeShaderProgram({{"WorldViewProjection", 4}, {"color_param", 1}})
                   : nullptr;
    }};
    std::unique_ptr<TEST::RecordingRenderDevice> pDevice =
        std::make_unique<TEST::RecordingRenderDevice>(1024, 768, GX::kDeviceOpenGL);
};

// A counter line: one indexed draw per glyph and pass, the outline pass over the second vertex
// set in black, then the fill in the line's colour, each glyph placed by its own transform.
TEST_F(FpsMeterDevice, CounterLineDrawsItsGlyphsWithTheMeshAndEffect)
{

    GX::DrawCounterValue(1234, 2000, 4000, 6000);  // red, the first row under the meter
    const std::vector<std::string> draws = pDevice->CallsTo("DrawIndexed");
    ASSERT_EQ(draws.size(), 8u) << "four digits, outline and fill";
    // The least significant digit first: "4" (four segments, 24 indices) after 0..3's triangles.
    size_t uFirst = 0;
    for (int g = 0; g < 4; ++g)
        uFirst += GetGlyphIndices(g).size();
    EXPECT_EQ(draws[0], "DrawIndexed(0, 24, " + std::to_string(uFirst) + ", 0, 1)");
    const std::vector<std::string> streams = pDevice->CallsTo("SetVertexBuffer");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NE(streams[0].find(", 112, 4)"), std::string::npos) << "the outline set: 28 vertices later";
    EXPECT_NE(streams[1].find(", 0, 4)"), std::string::npos) << streams[1];

    GX::Shader* pShader = cache.GetShaderForName(TAV::StrID("MiniFPSCounter.fx"));
    ASSERT_TRUE(pShader && pShader->m_pProgram);
    const TEST::FakeShaderProgram& program = TEST::ProgramOf(*pShader);
    std::vector<std::string> transforms;
    for (const std::string& sCall : program.m_Calls)
        if (sCall.rfind("SetConstants(WorldViewProjection", 0) == 0)
            transforms.push_back(sCall);
    EXPECT_EQ(ColourSets(), (std::vector<std::string>{"SetConstants(color_param, 0, 0, 0, 0)",
                                                      "SetConstants(color_param, 1, 0, 0, 0)"}));
    ASSERT_EQ(transforms.size(), 8u);
    // The last glyph: "1" at column -3 of row 1, right edge: x = 0.5 - 51 + 954 - 3 x 17, y = 32.5.
    const std::vector<float>& m = program.m_Constants.at("WorldViewProjection");
    ASSERT_EQ(m.size(), 16u);
    EXPECT_FLOAT_EQ(m[0], 2.0f / 1024.0f);
    EXPECT_FLOAT_EQ(m[5], -2.0f / 768.0f);
    EXPECT_FLOAT_EQ(m[12], 2.0f * 852.5f / 1024.0f - 1.0f);
    EXPECT_FLOAT_EQ(m[13], 1.0f - 2.0f * 32.5f / 768.0f);
}

// The vertex line under the meter counts the last presented frame's vertices in thousands (1024):
// 1536 x 1024 indexed vertices draw "1500" in green, the colour from 1500 on.
TEST_F(FpsMeterDevice, VertexLineShowsTheLastFramesVerticesInThousands)
{
    pDevice->DrawIndexed(0, 1500 * 1024, 0, 0, 1);
    pDevice->Present();
    const bool bDeveloper = ORB::g_bDeveloperMode;
    const int32_t nMeter = GX::g_nFpsCounter.m_nValue;
    ORB::g_bDeveloperMode = true;
    GX::g_nFpsCounter.m_nValue = 1;
    GX::g_nVerticesCounter.m_nValue = 1;

    GX::DrawFrameCounters();
    const std::vector<std::string> colours = ColourSets();
    ASSERT_FALSE(colours.empty());
    char szGreen[96];
    snprintf(szGreen, sizeof(szGreen), "SetConstants(color_param, %g, %g, %g, %g)", 0.0f, 240.0f / 255.0f, 0.0f, 0.0f);
    EXPECT_EQ(colours.back(), szGreen);

    GX::g_nVerticesCounter.m_nValue = 0;
    GX::g_nFpsCounter.m_nValue = nMeter;
    ORB::g_bDeveloperMode = bDeveloper;
}

}  // namespace
