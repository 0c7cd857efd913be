// Tests of the terrain library's passability tests along lines, splines and parallelograms, and of the passability picture.
#include "Tav/Core/crBS3.h"
#include "support/TempFolder.h"
#include "support/TerrainLuaFixture.h"

#include <stb/stb_image.h>

#include <string>

namespace {

// One row of a test table: RunCases takes a script, the text of the values it should return and
// the report it should raise. Several values stand side by side with spaces, as in "false (150,
// 300)", and an empty report stands for a call that raises none.
struct TerrainShapesCase {
    const char* szCode;
    const char* szResults;
    const char* szReport;
};

class TerrainLuaShapes : public TerrainLuaFixture {};

TEST_F(TerrainLuaShapes, LinesStopAtTheCornerOfTheFirstBlockedCell)
{
    // Pass cells are 75 units wide, so cell (2, 4) covers x 150..224 and y 300..374. The expected
    // point is that cell's low corner whichever end the line starts from, not the spot where the
    // line enters it.
    T().m_pLandPassMap->Set(2, 4, false);
    const TerrainShapesCase kCases[] = {
        {"return terrain.LinePassable(point(160, 10), point(160, 700))", "false (150, 300)", ""},
        {"return terrain.LinePassable(point(160, 700), point(160, 10))", "false (150, 300)", ""},
        {"return terrain.LinePassable(point(10, 10), point(1000, 10))", "true", ""},
        // A point to itself tests exactly its own cell.
        {"return terrain.LinePassable(point(160, 310), point(160, 310))", "false (150, 300)", ""},
        {"return terrain.LinePassable(point(10, 10), point(10, 10))", "true", ""},
        // Class 1 tests wide land only.
        {"return terrain.LinePassable(point(160, 10), point(160, 700), 1)", "true", ""},
        {"return terrain.LinePassable(point(160, 10), point(160, 700), 7)", "false",
         "ORB::l_LinePassable: nClass >= 0 && nClass < 7"},
        {"return terrain.LinePassable(point(160, 10))", "false", "ORB::l_LinePassable: "},
    };
    RunCases(kCases);
}

TEST_F(TerrainLuaShapes, SplinesWalkTheirStepsAndNeedFourPoints)
{
    // The curve a stays at y 30, in row 0, and runs into this cell. The curve far stays at y 500,
    // in row 6 (500 / 75), and misses it.
    T().m_pLandPassMap->Set(10, 0, false);  // x 750..824 on the first row
    // Both tables are Lua globals on purpose: the cases below run as separate scripts and a local
    // would be gone by then.
    Run("a = {point(0, 30), point(300, 30), point(600, 30), point(900, 30)} "
        "far = {point(0, 500), point(300, 500), point(600, 500), point(900, 500)}");
    // The class 5 case crosses the map edge at 128 * 300 = 38400, so the first blocking cell is
    // column 512 and its corner is (38400, 0).
    const TerrainShapesCase kCases[] = {
        {"return terrain.SplinePassable(a)", "false (750, 0)", ""},
        {"return terrain.SplinePassable(a, 0)", "false (750, 0)", ""},
        {"return terrain.SplinePassable(far)", "true", ""},
        // One step walks nothing.
        {"return terrain.SplinePassable(a, 1)", "true", ""},
        {"return terrain.SplinePassable({point(0, 0), point(1, 1), point(2, 2)})", "false",
         "ORB::l_SplinePassable: points.size() >= 4"},
        {"return terrain.SplinePassable(a, 20, true, 9)", "false",
         "ORB::l_SplinePassable: nClass >= 0 && nClass < 7"},
        // Class 5 requests no pass map, yet cells outside the map block.
        {"return terrain.SplinePassable({point(38000, 30), point(38300, 30), point(38600, 30), point(38900, 30)}, "
         "20, true, 5)",
         "false (38400, 0)", ""},
    };
    RunCases(kCases);
    // Coefficients given directly evaluate the same spline as their control points.
    const TAV::BS3Spline s{TAV::Point(0, 500, TAV::nInvalidZ), TAV::Point(1500, 0, TAV::nInvalidZ),
                           TAV::Point(0, 2000, TAV::nInvalidZ), TAV::Point(1200, 100, TAV::nInvalidZ)};
    const TAV::BS3Params c = TAV::BS3_GetParams(s);
    // Writes a point as Lua source with x and y only, since z is nInvalidZ in the control points.
    auto P = [](const TAV::Point& q) { return "point(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")"; };
    const std::string strControl = "{" + P(s.P0) + ", " + P(s.P1) + ", " + P(s.P2) + ", " + P(s.P3) + "}";
    const std::string strCoeff = "{" + P(c.C0) + ", " + P(c.C1) + ", " + P(c.C2) + ", " + P(c.C3) + "}";
    for (auto [x, y] : {std::pair{10, 0}, {3, 5}, {12, 8}, {1, 20}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // Without this the cell blocked in the round before, or cell (10, 0) from above, could
        // stop the walk first.
        T().ClearPassMaps();
        T().m_pLandPassMap->Set(x, y, false);
        const std::string strWithControl = Run(("return terrain.SplinePassable(" + strControl + ", 30, true)").c_str());
        // The two forms are compared with each other and not with a fixed answer, so a blocked
        // cell that the curve misses still has to give the same result. The last argument tells
        // control points (true) from coefficients (false).
        EXPECT_EQ(Run(("return terrain.SplinePassable(" + strCoeff + ", 30, false)").c_str()), strWithControl);
    }
}

TEST_F(TerrainLuaShapes, ParallelogramsSweepSegmentsParallelToTheSecondSide)
{
    // This cell covers x 300..374 and y 225..299. A second side of 150 ends in row 2 and misses
    // it. An edge at y 230 lies in row 3 and hits it, while one at y 300 is already in row 4.
    T().m_pLandPassMap->Set(4, 3, false);
    const TerrainShapesCase kCases[] = {
        {"return terrain.ParallelogramPassable(point(0, 0), point(600, 0), point(0, 600))", "false (300, 225)", ""},
        {"return terrain.ParallelogramPassable(point(0, 0), point(600, 0), point(0, 150))", "true", ""},
        // A second side of (0, 0) tests the cells of the first edge only.
        {"return terrain.ParallelogramPassable(point(0, 230), point(600, 0), point(0, 0))", "false (300, 225)", ""},
        {"return terrain.ParallelogramPassable(point(0, 300), point(600, 0), point(0, 0))", "true", ""},
        {"local ok, p = terrain.ParallelogramPassable(point(-100, 0), point(200, 0), point(0, 100), 5) "
         "return ok, p:x() < 0",
         "false true", ""},
        {"return terrain.ParallelogramPassable(point(0, 0), point(600, 0))", "false",
         "ORB::l_ParallelogramPassable: "},
    };
    RunCases(kCases);
}

TEST_F(TerrainLuaShapes, ThePassabilityPictureHasOnePixelPerCellOfClassZero)
{
    TEST::TempFolder folder;
    MountFolder(folder);
    MakeTerrain(513, 513);  // 512 x 512 tiles, 2048 x 2048 pass cells
    // The cells are set after MakeTerrain because row 2047 exists only on the larger terrain.
    T().m_pLandPassMap->Set(5, 0, false);
    T().m_pLandPassMap->Set(0, 2047, false);
    T().m_pWideLandPassMap->Set(7, 7, false);  // class 0 tests land only
    EXPECT_EQ(Run("return terrain.SavePassabilityToTga('pass.tga')"), "");
    // A path out of the mounts is logged and writes nothing.
    EXPECT_EQ(Run("return terrain.SavePassabilityToTga('../pass.tga')"), "");
    EXPECT_FALSE(folder.Exists("pass.tga.tmp"));
    const std::string file = folder.ReadFile("pass.tga");
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels in the buffer, while n receives the count stored in
    // the file, so the check of n below tests the file itself.
    stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &w, &h, &n, 4);
    // The checks below read through p, so a failed decode has to end the test here.
    ASSERT_NE(p, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2048);
    EXPECT_EQ(n, 4);
    // Packs red into the lowest byte and alpha into the highest. A blocked cell is opaque white,
    // 0xFFFFFFFF, and a passable one is 0 in all four channels.
    auto Pixel = [&](int x, int y) {
        const stbi_uc* q = p + (size_t(y) * 2048 + x) * 4;
        return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    };
    EXPECT_EQ(Pixel(5, 0), 0xFFFFFFFFu);
    // A cell in the last row shows that pass row 0 is the top row of the picture; a flipped
    // picture would have this pixel at (0, 0).
    EXPECT_EQ(Pixel(0, 2047), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(4, 0), 0u);
    EXPECT_EQ(Pixel(7, 7), 0u);
    stbi_image_free(p);
}

}  // namespace
