// End-to-end tests of the horizon: looking from the sample map's south-west over its sea towards the bottom edge, the game draws the open sea and, under it, the seabed beyond the edge where the sea meets it, in place of the band that stood there between the map and the sky; beyond the dry left edge no water is drawn. With either renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/EngineScene.h"

namespace {

// Three pictures from one place, looking from the map's south-west over the shore towards the
// corner: without the horizon, with its seabed alone and with both passes. The scene prints
// "sea: x y" for the screen points of sea-level points beyond the bottom edge (the sea's side)
// and "dry: x y" for those beyond the left edge, away from the sea.
const char* const kHorizonScene = R"LUA(
    cameraMax.Activate(1)
    cameraMax.SetCamera(point(6000, 30000, 9000), point(-4000, 42000, 600))
    local function Horizon(water, seabed)
        return function()
            SetVar("gx.", "RenderHorizonWater", water)
            SetVar("gx.", "RenderHorizonSeabed", seabed)
        end
    end
    PictureSequence({
        {"none", Horizon(0, 0), 4},
        {"seabed", Horizon(0, 1), 4},
        {"both", Horizon(1, 1), 4},
    }, function(name)
        if name ~= "none" then return end
        local function Print(kind, x, y)
            local _, s = GameToScreen(point(x, y, 900))
            if s:x() >= 0 and s:y() >= 0 then print(("%s: %d %d"):format(kind, s:x(), s:y())) end
        end
        -- Within 80 m of the edge, where the view's rays through the sea's level meet the seabed
        -- well inside the far plane.
        for d = 1000, 8000, 500 do
            for x = -20000, 20000, 1000 do Print("sea", x, 38400 + d) end
        end
        for d = 1500, 30000, 1500 do
            for y = 28500, 37500, 1500 do Print("dry", -d, y) end
        end
    end)
)LUA";

// The open sea: blue well above red.
bool SeaColour(const uint8_t* p)
{
    const int32_t b = p[0], g = p[1], r = p[2];
    return b > r + 40 && g > r;
}

bool Same(const uint8_t* a, const uint8_t* b)
{
    for (int32_t i = 0; i < 3; ++i)
        if (std::abs(int32_t(a[i]) - int32_t(b[i])) > 6)
            return false;
    return true;
}

// The screen points of one kind the scene printed, inside the picture.
std::vector<std::pair<int32_t, int32_t>> Points(const std::string& sOut, const char* szKind, const TEST::TgaPicture& pic)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    std::istringstream in(sOut);
    const std::string sFormat = std::string(szKind) + ": %d %d";
    for (std::string sLine; std::getline(in, sLine);) {
        int32_t x = -1, y = -1;
        if (std::sscanf(sLine.c_str(), sFormat.c_str(), &x, &y) == 2 && x < pic.m_nWidth && y < pic.m_nHeight)
            out.emplace_back(x, y);
    }
    return out;
}

void CheckHorizonRun(TEST::PictureRun& run)
{
    ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
    for (const auto& [sName, shot] : run.m_Shots)
        ASSERT_GT(shot.m_nWidth, 0) << sName;
    const TEST::TgaPicture &none = run.m_Shots["none"], &seabed = run.m_Shots["seabed"], &both = run.m_Shots["both"];
    const auto sea = Points(run.m_Result.m_sOut, "sea", none), dry = Points(run.m_Result.m_sOut, "dry", none);
    ASSERT_GT(sea.size(), 20u) << run.m_Result.m_sOut;
    ASSERT_GT(dry.size(), 10u) << run.m_Result.m_sOut;
    int32_t nBandSea = 0, nSeabed = 0, nWater = 0;
    for (const auto& [x, y] : sea) {
        nBandSea += SeaColour(none.Pixel(x, y)) ? 1 : 0;
        nSeabed += !Same(seabed.Pixel(x, y), none.Pixel(x, y)) ? 1 : 0;
        nWater += SeaColour(both.Pixel(x, y)) && !Same(both.Pixel(x, y), seabed.Pixel(x, y)) ? 1 : 0;
    }
    const int32_t n = int32_t(sea.size());
    EXPECT_EQ(nBandSea, 0) << "without the horizon no sea stands beyond the edge";
    EXPECT_GE(nSeabed * 100, n * 95) << nSeabed << " of " << n << " show the seabed";
    EXPECT_GE(nWater * 100, n * 95) << nWater << " of " << n << " show the sea over it";
    // No water stands beyond the dry edge: at its points the water pass changes nothing (what lies
    // below them further out is the seabed of the sea's side, in both pictures).
    int32_t nDryChanged = 0;
    for (const auto& [x, y] : dry)
        nDryChanged += !Same(both.Pixel(x, y), seabed.Pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(nDryChanged, 0) << "of " << dry.size() << " points beyond the dry edge";
}

TEST(GameHorizon, TheSeaAndItsBedStandBeyondTheEdgeWhereTheSeaMeetsIt)
{
    for (const int32_t nDeferred : {0, 1}) {
        SCOPED_TRACE(nDeferred ? "deferred" : "forward");
        TEST::EngineScene scene;
        TEST::PictureRun run;
        const std::string sRenderer = "SetVar(\"gx.\", \"RenderDeferred\", " + std::to_string(nDeferred) + ")\n";
        run.RunIn(scene, sRenderer + kHorizonScene, {"none", "seabed", "both"}, 19200, 30000);
        CheckHorizonRun(run);
    }
}

}  // namespace
