// End-to-end tests of billboards: sample trees far beyond their fade range drawn by the game executable as the atlas's tree sprite where they stand, gone when billboards are switched off, and casting sun shadows through the billboards' shadow pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// A row of sample trees 120 m beyond the camera (their meshes fade out by about 75 m: placing
// an object gives it its fade word); prints each tree's projected crown and half width as
// "tree: x y r" and the ground 3 to 5 m east of its foot as "ground: x y"; writes "AppData/on.tga",
// then sets the variable sOffVar to 0 and writes "AppData/off.tga" once the frames after the switch
// (which takes effect with the next frame built) are drawn. Runs sSetup first.
std::string FarTrees(const std::string& sSetup, const std::string& sOffVar)
{
    return std::string(TEST::kPictureSequence) + sSetup + R"LUA(
    local row_y = 29000
    trees = {}
    for i = -4, 4 do
        trees[#trees + 1] = Place("SampleTree", 19200 + i * 1200, row_y)
    end
    PictureSequence({
        {"on", function() end, 10},
        {"off", function() SetVar("gx.", ")LUA" + sOffVar + R"LUA(", 0) end, 4},
    }, function(name)
        if name ~= "on" then return end
        for _, tree in ipairs(trees) do
            local p = tree:GetVisualPos()
            local _, c = GameToScreen(point(p:x(), p:y(), p:z() + 300))
            local _, e = GameToScreen(point(p:x() + 250, p:y(), p:z() + 300))
            local r = e:x() - c:x()
            print(("tree: %d %d %d"):format(c:x(), c:y(), r < 0 and -r or r))
            for dx = 300, 500, 100 do
                for dy = -100, 100, 100 do
                    local g = point(p:x() + dx, p:y() + dy)
                    local _, s = GameToScreen(point(g:x(), g:y(), terrain.GetHeight(g)))
                    print(("ground: %d %d"):format(s:x(), s:y()))
                end
            end
        end
    end)
)LUA";
}

struct TreeSpot {
    int32_t x = 0, y = 0, r = 0;
};

std::vector<TreeSpot> ReadTrees(const std::string& sOut)
{
    std::vector<TreeSpot> out;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        TreeSpot t;
        if (std::sscanf(sLine.c_str(), "tree: %d %d %d", &t.x, &t.y, &t.r) == 3)
            out.push_back(t);
    }
    return out;
}

int32_t Difference(const uint8_t* a, const uint8_t* b)
{
    return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
}

struct TreeGround {
    int32_t x = 0, y = 0;
};

std::vector<TreeGround> ReadTreeGround(const std::string& sOut)
{
    std::vector<TreeGround> out;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        TreeGround g;
        if (std::sscanf(sLine.c_str(), "ground: %d %d", &g.x, &g.y) == 2)
            out.push_back(g);
    }
    return out;
}

int32_t SumBrightness(const uint8_t* p) { return int32_t(p[0]) + int32_t(p[1]) + int32_t(p[2]); }

// The run's output, its tree and ground spots, and the pictures before and after the switch.
struct FarTreesRun {
    PLAT::ChildResult m_Result;
    std::vector<TreeSpot> m_Trees;
    std::vector<TreeGround> m_Ground;
    TEST::TgaPicture m_On, m_Off;
};

void RunFarTrees(const std::string& sPrelude, const std::string& sSetup, const std::string& sOffVar, FarTreesRun& run)
{
    TEST::EngineScene scene;
    scene.SetPrelude(sPrelude);
    // As in the sample game, the tree class has billboards (its sprite from the sample's INI).
    scene.DefineClasses("__classflags.SampleTree = const.cfHasBillboard");
    run.m_Result = scene.Run(FarTrees(sSetup, sOffVar), 19200, 21000, 1);
    ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("scene: done"), std::string::npos) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    run.m_Trees = ReadTrees(run.m_Result.m_sOut);
    ASSERT_EQ(run.m_Trees.size(), 9u) << run.m_Result.m_sOut;
    run.m_Ground = ReadTreeGround(run.m_Result.m_sOut);
    ASSERT_EQ(run.m_Ground.size(), 9u * 9u) << run.m_Result.m_sOut;
    run.m_On = scene.Picture("on.tga");
    run.m_Off = scene.Picture("off.tga");
    ASSERT_GT(run.m_On.m_nWidth, 0);
    ASSERT_EQ(run.m_On.m_nWidth, run.m_Off.m_nWidth);
    ASSERT_EQ(run.m_On.m_nHeight, run.m_Off.m_nHeight);
    for (const TreeGround& g : run.m_Ground)
        ASSERT_TRUE(g.x >= 0 && g.y >= 0 && g.x < run.m_On.m_nWidth && g.y < run.m_On.m_nHeight) << g.x << " " << g.y;
}

TEST(GameBillboards, FarTreesShowAsTheirSprite)
{
    FarTreesRun run;
    RunFarTrees("", "SetVar(\"gx.\", \"RenderDeferred\", 1)\n", "RenderBillboards", run);
    if (HasFatalFailure())
        return;
    const TEST::TgaPicture &on = run.m_On, &off = run.m_Off;
    // Around each tree's crown the picture with billboards differs from the one without, and the
    // changed pixels are the sprite's: green over red and blue, darker than the grass.
    int32_t nTreesSeen = 0;
    for (const TreeSpot& t : run.m_Trees) {
        const int32_t r = std::max(t.r, 2);
        int32_t nChanged = 0, nSprite = 0;
        for (int32_t y = t.y - 2 * r; y <= t.y + 2 * r; ++y)
            for (int32_t x = t.x - 2 * r; x <= t.x + 2 * r; ++x) {
                if (x < 0 || y < 0 || x >= on.m_nWidth || y >= on.m_nHeight)
                    continue;
                const uint8_t* a = on.Pixel(x, y);
                if (Difference(a, off.Pixel(x, y)) < 24)
                    continue;
                ++nChanged;
                nSprite += TEST::TgaPicture::Greenish(a) || (a[2] > a[0] + 8 && a[1] > a[0]) ? 1 : 0;
            }
        if (nChanged >= 3 && nSprite * 2 >= nChanged)
            ++nTreesSeen;
    }
    EXPECT_GE(nTreesSeen, 7) << run.m_Result.m_sOut;
    // Nothing changes far from the row: the lower half of the picture (the near ground) is the same.
    int32_t nElsewhere = 0;
    for (int32_t y = on.m_nHeight * 3 / 4; y < on.m_nHeight; ++y)
        for (int32_t x = 0; x < on.m_nWidth; ++x)
            nElsewhere += Difference(on.Pixel(x, y), off.Pixel(x, y)) >= 24 ? 1 : 0;
    EXPECT_LT(nElsewhere, on.m_nWidth / 10);
}

// Under a sun 45 degrees high whose light travels along +x, each far tree's billboard darkens
// the ground east of its foot in the sun's shadow mask (a 5 m tree: a shadow about 5 m long);
// with billboard shadows off that ground is lit again (the faded-out mesh casts nothing), and
// the near ground in the lower part of the picture is the same in both.
TEST(GameBillboards, FarTreesCastSunShadowsThroughTheirBillboards)
{
    FarTreesRun run;
    // The ground's own colours: the sample terrain's textures, no water over it.
    RunFarTrees("dofile(\"CommonLua/Core/terrain.lua\")\nSetVar(\"gx.\", \"RenderWater\", 0)\n", R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    SetVar("gx.", "Shadowmap", 1)
    SetVar("gx.", "ShadowmapSize", 1024)
    SetSceneParam("SunWidth", 0, 0)
    SetSceneParam("SunHeight", 45000, 0)
)LUA",
                "RenderBillboardShadows", run);
    if (HasFatalFailure())
        return;
    const TEST::TgaPicture &on = run.m_On, &off = run.m_Off;
    int32_t nDarker = 0, nOn = 0, nOff = 0;
    for (const TreeGround& g : run.m_Ground) {
        const int32_t a = SumBrightness(on.Pixel(g.x, g.y)), b = SumBrightness(off.Pixel(g.x, g.y));
        nOn += a;
        nOff += b;
        nDarker += a * 100 <= b * 90 ? 1 : 0;
    }
    const int32_t nPoints = int32_t(run.m_Ground.size());
    EXPECT_GE(nDarker * 10, nPoints * 7) << nDarker << " of " << nPoints << " points east of the trees darker";
    EXPECT_LE(nOn * 100, nOff * 80) << nOn << " against " << nOff;
    int32_t nElsewhere = 0;
    for (int32_t y = on.m_nHeight * 3 / 4; y < on.m_nHeight; ++y)
        for (int32_t x = 0; x < on.m_nWidth; ++x)
            nElsewhere += Difference(on.Pixel(x, y), off.Pixel(x, y)) >= 24 ? 1 : 0;
    EXPECT_EQ(nElsewhere, 0);
}

}  // namespace

