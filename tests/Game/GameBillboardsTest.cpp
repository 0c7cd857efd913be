// End-to-end test of billboards: sample trees far beyond their fade range drawn by the game executable as the atlas's tree sprite where they stand, and gone when billboards are switched off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// A row of sample trees 120 m beyond the camera (their meshes fade out by about 75 m); prints
// each tree's projected crown and half width as "tree: x y r"; writes "AppData/on.tga" with billboards, then the final screenshot without them.
const char* const kFarTrees = R"LUA(
    SetVar("gx.", "RenderDeferred", 1)
    local row_y = 29000
    trees = {}
    for i = -4, 4 do
        local tree = Place("SampleTree", 19200 + i * 1200, row_y)
        -- Placing leaves the fade word to the scripts: the mesh fades out and the billboard in
        -- over the entity's fade range.
        tree:GenerateFadeDistances()
        trees[#trees + 1] = tree
    end
    local phase = 0
    function AfterFrames()
        if phase == 0 then
            for _, tree in ipairs(trees) do
                local p = tree:GetVisualPos()
                local _, c = GameToScreen(point(p:x(), p:y(), p:z() + 300))
                local _, e = GameToScreen(point(p:x() + 250, p:y(), p:z() + 300))
                local r = e:x() - c:x()
                print(("tree: %d %d %d"):format(c:x(), c:y(), r < 0 and -r or r))
            end
            if not WriteScreenshot("AppData/on.tga") then error("screenshot refused") end
            phase = 1
            return true
        end
        if phase == 1 then
            if not ScreenshotWritten() then return true end
            SetVar("gx.", "RenderBillboards", 0)
            phase = 2
            return true
        end
        return false
    end
)LUA";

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

TEST(GameBillboards, FarTreesShowAsTheirSprite)
{
    TEST::EngineScene scene;
    // As in the sample game, the tree class has billboards (its sprite from the sample's INI).
    scene.DefineClasses("__classflags.SampleTree = const.cfHasBillboard");
    const PLAT::ChildResult result = scene.Run(kFarTrees);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut << result.m_sErr;
    const std::vector<TreeSpot> trees = ReadTrees(result.m_sOut);
    ASSERT_EQ(trees.size(), 9u) << result.m_sOut;
    const TEST::TgaPicture on = scene.Picture("on.tga"), off = scene.Screenshot();
    ASSERT_GT(on.m_nWidth, 0);
    ASSERT_EQ(on.m_nWidth, off.m_nWidth);
    ASSERT_EQ(on.m_nHeight, off.m_nHeight);
    // Around each tree's crown the picture with billboards differs from the one without, and the
    // changed pixels are the sprite's: green over red and blue, darker than the grass.
    int32_t nTreesSeen = 0;
    for (const TreeSpot& t : trees) {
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
    EXPECT_GE(nTreesSeen, 7) << result.m_sOut;
    // Nothing changes far from the row: the lower half of the picture (the near ground) is the same.
    int32_t nElsewhere = 0;
    for (int32_t y = on.m_nHeight * 3 / 4; y < on.m_nHeight; ++y)
        for (int32_t x = 0; x < on.m_nWidth; ++x)
            nElsewhere += Difference(on.Pixel(x, y), off.Pixel(x, y)) >= 24 ? 1 : 0;
    EXPECT_LT(nElsewhere, on.m_nWidth / 10);
}

}  // namespace
