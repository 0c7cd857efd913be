// End-to-end test of the move gizmo's drawing: with the editor on and the move gizmo current, a selected sample house is drawn by the game executable with the gizmo over it, and the screenshot around it matches a 64 x 64 golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Orb/ScriptLib/TgaWriter.h"
#include "Tav/FS/fsBlock.h"
#include "support/EngineScene.h"
#include "support/GoldenPicture.h"

namespace {

// The square of nSide pixels centred on (cx, cy), each golden pixel the mean of a block of it
// (which evens out single pixels of the rasteriser), as BGRA with alpha 255.
std::vector<uint8_t> ShrinkAround(const TEST::TgaPicture& shot, int32_t cx, int32_t cy, int32_t nSide)
{
    const int32_t nBlock = nSide / TEST::kGoldenSize;
    const int32_t x0 = cx - nSide / 2, y0 = cy - nSide / 2;
    std::vector<uint8_t> out(size_t(TEST::kGoldenSize) * TEST::kGoldenSize * 4, 255);
    for (int32_t gy = 0; gy < TEST::kGoldenSize; ++gy)
        for (int32_t gx = 0; gx < TEST::kGoldenSize; ++gx) {
            int32_t aSum[3] = {}, n = 0;
            for (int32_t y = y0 + gy * nBlock; y < y0 + (gy + 1) * nBlock; ++y)
                for (int32_t x = x0 + gx * nBlock; x < x0 + (gx + 1) * nBlock; ++x) {
                    if (x < 0 || y < 0 || x >= shot.m_nWidth || y >= shot.m_nHeight)
                        continue;
                    const uint8_t* p = shot.Pixel(x, y);
                    for (int c = 0; c < 3; ++c)
                        aSum[c] += p[c];
                    ++n;
                }
            uint8_t* q = &out[(size_t(gy) * TEST::kGoldenSize + size_t(gx)) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = uint8_t(n ? aSum[c] / n : 0);
        }
    return out;
}

// The golden picture's BGRA pixels; ENGINE_UPDATE_GOLDENS=1 writes the given ones as the golden.
std::vector<uint8_t> GoldenOrUpdate(const std::string& sName, const std::vector<uint8_t>& bgra)
{
    const std::string sPath = (TEST::GoldenDataFolder("gl") / (sName + ".tga")).string();
    if (std::getenv("ENGINE_UPDATE_GOLDENS")) {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        EXPECT_EQ(ORB::SaveTga(bgra.data(), pBlock, TEST::kGoldenSize, TEST::kGoldenSize), nullptr);
        std::ofstream(sPath, std::ios::binary)
            .write(static_cast<const char*>(pBlock->GetData()), std::streamsize(pBlock->GetSize()));
        return bgra;
    }
    const TEST::TgaPicture golden = TEST::TgaPicture::Read(sPath);
    std::vector<uint8_t> out;
    if (golden.m_nWidth != TEST::kGoldenSize || golden.m_nHeight != TEST::kGoldenSize || golden.m_nBytes != 4)
        return out;
    return golden.m_Pixels;
}

TEST(GameMoveGizmo, TheGizmoOverASelectedHouseMatchesItsGolden)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(R"LUA(
    local ids = {"Objects", "GizmoMove"}
    for i, name in ipairs(ids) do SetVar("const.", "ebt" .. name, 7 + i) end
    function editor.UpdateInterface() end
    local house = Place("SampleHouse", 19200, 21000)
    SetVar("EditorState.", "Active", 1)
    SetVar("EditorState.", "BrushType", GetVar("const.", "ebtGizmoMove"))
    editor.Reload()
    editor.AddToSel({house})
    if editor.IsGizmoMoveInLocalCoordinateSystem() then editor.GizmoMoveToggleLocalCoordinateSystem() end
    function AfterFrames()
        local _, c = GameToScreen(house:GetVisualPos())
        print(("gizmo: %d %d"):format(c:x(), c:y()))
    end
)LUA");
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
    ASSERT_NE(result.m_sOut.find("scene: done"), std::string::npos) << result.m_sOut;
    EXPECT_EQ(scene.Log().find("[LUA ERROR]"), std::string::npos) << scene.Log();
    int32_t cx = 0, cy = 0;
    const size_t uAt = result.m_sOut.find("gizmo: ");
    ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "gizmo: %d %d", &cx, &cy), 2) << result.m_sOut;
    const TEST::TgaPicture shot = scene.Screenshot();
    ASSERT_GT(shot.m_nWidth, 0);
    // The arrows, at a constant size on the screen, reach about a sixth of the height from the
    // centre: a square of half the height holds the gizmo.
    const int32_t nSide = std::max<int32_t>(TEST::kGoldenSize, shot.m_nHeight / 2 / TEST::kGoldenSize * TEST::kGoldenSize);
    const std::vector<uint8_t> bgra = ShrinkAround(shot, cx, cy, nSide);
    // The gizmo's own colours are in the picture: the X arrow's red and the Z arrow's blue.
    const auto count = [&](auto fnTest) {
        int32_t n = 0;
        for (size_t i = 0; i < bgra.size(); i += 4)
            n += fnTest(&bgra[i]) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count([](const uint8_t* p) { return p[2] > 100 && p[1] < 60 && p[0] < 60; }), 4);
    EXPECT_GT(count([](const uint8_t* p) { return p[0] > 90 && p[1] < 60 && p[2] < 60; }), 4);
    const std::vector<uint8_t> golden = GoldenOrUpdate("move_gizmo_scene", bgra);
    ASSERT_EQ(golden.size(), bgra.size()) << "tests/data/gl/move_gizmo_scene.tga missing";
    TEST::ExpectGoldenPixels("move_gizmo_scene", golden.data(), bgra.data(), 2, 40);
}

}  // namespace
