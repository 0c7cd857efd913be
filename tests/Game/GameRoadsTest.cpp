// End-to-end tests of roads and trails drawn by the game executable, forward and deferred: a plain road joined to a three-armed crossroad in the road colour along its course and over the junction, and a trail ribbon behind an object moved for a second over the last 508 ms of its path only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineScene.h"

namespace {

// The flat colours of "Road.fx" and "Trail.fx" (the trail's colour modifier left at 100 %), as
// B, G, R bytes of the screenshot.
constexpr int32_t kRoadBgr[3] = {25, 153, 242};
constexpr int32_t kTrailBgr[3] = {229, 51, 255};
constexpr int32_t kTolerance = 16;

// The colour itself; or, deferred, where the road's colour is an albedo that the composition
// lights and the G-buffer stores in its own encoding, the road's orange at any brightness: red
// well above green, green well above blue (the ground is green or yellow).
bool Near(const uint8_t* p, const int32_t (&bgr)[3], bool bLit)
{
    if (bLit)
        return p[2] >= 96 && p[2] > p[1] + 40 && p[1] > p[0] + 20;
    for (int c = 0; c < 3; ++c)
        if (std::abs(int32_t(p[c]) - bgr[c]) > kTolerance)
            return false;
    return true;
}

struct ScreenPoint {
    std::string m_sTag;
    int32_t m_nX = 0, m_nY = 0;
};

// Lines "<tag>: x y" of the run's output.
std::vector<ScreenPoint> ReadPoints(const std::string& sOut)
{
    std::vector<ScreenPoint> out;
    std::istringstream in(sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        char szTag[32] = {};
        ScreenPoint p;
        if (std::sscanf(sLine.c_str(), "%31[a-z]: %d %d", szTag, &p.m_nX, &p.m_nY) == 3) {
            p.m_sTag = szTag;
            out.push_back(p);
        }
    }
    return out;
}

// Of the points with a tag inside the picture: how many there are and how many show the colour.
struct Tally {
    int32_t m_nSeen = 0, m_nColoured = 0;
};

Tally Count(const TEST::TgaPicture& shot, const std::vector<ScreenPoint>& points, const std::string& sTag,
            const int32_t (&bgr)[3], bool bLit)
{
    Tally t;
    for (const ScreenPoint& p : points) {
        if (p.m_sTag != sTag || p.m_nX < 0 || p.m_nY < 0 || p.m_nX >= shot.m_nWidth || p.m_nY >= shot.m_nHeight)
            continue;
        ++t.m_nSeen;
        t.m_nColoured += Near(shot.Pixel(p.m_nX, p.m_nY), bgr, bLit) ? 1 : 0;
    }
    return t;
}

std::string DescribePixels(const TEST::TgaPicture& shot, const std::vector<ScreenPoint>& points, const std::string& sTag)
{
    std::string s;
    for (const ScreenPoint& p : points) {
        if (p.m_sTag != sTag || p.m_nX < 0 || p.m_nY < 0 || p.m_nX >= shot.m_nWidth || p.m_nY >= shot.m_nHeight)
            continue;
        const uint8_t* c = shot.Pixel(p.m_nX, p.m_nY);
        s += " (" + std::to_string(c[2]) + "," + std::to_string(c[1]) + "," + std::to_string(c[0]) + ")";
    }
    return s;
}

// The sample's terrain types (the ground is drawn and gives the scene its depth), without the
// valley's water.
const char kPrelude[] = "dofile(\"CommonLua/Core/terrain.lua\")\nSetVar(\"gx.\", \"RenderWater\", 0)\n";

// Road classes of the sample road entity (8 m wide): permanent roads and crossroads.
const char kRoadClasses[] = R"LUA(
    for _, name in ipairs({"TestRoad", "TestCrossroad"}) do
        __enumflags[name] = const.efRoad + const.efVisible
        __gameflags[name] = const.gofPermanent
    end
    -- The road system joins the descendants of RoadBase.
    DefineClass("RoadBase", {"CObject"})
    DefineClass("TestRoad", {"RoadBase"}, {entity = "SampleRoad"}, const.cfComponentRoad)
    DefineClass("TestCrossroad", {"RoadBase"}, {entity = "SampleRoad"}, const.cfComponentRoad + const.cfCrossroad)
)LUA";

// The forward pass draws a road-kind material with "Road.fx", the deferred geometry pass with
// "DL_Mesh.fx". A crossroad at (19200, 21000) with three arms of 30 m: west (the plain road
// checked along its course), east and north. Prints the road's centre line as "road", points
// inside the junction as "junction" and the ground 10 m south of the west and east arms and
// beyond the west arm's start as "ground".
const char kRoadScene[] = R"LUA(
    local cx, cy = 19200, 21000
    local function straight(x0, y0, x1, y1)
        -- The object stands at the middle: its mesh and bounds are measured from there.
        local o = Place("TestRoad", (x0 + x1) / 2, (y0 + y1) / 2)
        o.spline = {}
        for i = 0, 3 do o.spline[i + 1] = point(x0 + (x1 - x0) * i / 3, y0 + (y1 - y0) * i / 3) end
        o:Road_UpdateShape()
        return o
    end
    local west = straight(cx - 3000, cy, cx, cy)
    local cross = Place("TestCrossroad", cx, cy)
    local east = straight(cx, cy, cx + 3000, cy)
    local north = straight(cx, cy, cx, cy + 3000)
    RS_Update()
    local arms = 0
    for _, arm in ipairs({west, east, north}) do
        if cross:Road_GetNeighbourIdx(arm) then arms = arms + 1 end
    end
    print("arms: " .. arms)
    local function report(tag, x, y)
        local _, s = GameToScreen(point(x, y, terrain.GetHeight(point(x, y))))
        print(("%s: %d %d"):format(tag, s:x(), s:y()))
    end
    function AfterFrames()
        for i = 1, 19 do
            report("road", cx - 3000 + i * 135, cy)
        end
        for dx = -150, 150, 75 do
            for dy = -150, 150, 75 do report("junction", cx + dx, cy + dy) end
        end
        for x = cx - 2700, cx + 2700, 300 do report("ground", x, cy - 1000) end
        report("ground", cx - 4000, cy)
        report("ground", cx - 4500, cy)
    end
)LUA";

// A blade whose spots "tip1" to "tip3" (entered as "Tip1" to "Tip3": spot names are capitalised
// when an entity loads) stand 1, 2 and 3 m above its foot carries a trail (the class of the trail
// flag with custom data, keeping up to 128 rows) at the first of them. The game clock is
// stepped by hand: the blade moves 40 m east in 1000 ms, then the clock stands. Prints the middle
// spot's path at every 2.5 % of the way as "path: x y" after the fraction's tag: "old" for the
// part before the last 508 ms (at most 45 %), "recent" for the part after it (from 55 %, short of
// the blade itself).
const char kTrailClasses[] = R"LUA(
    DefineClass("TestBlade", {"CObject"}, {entity = "SampleBlade"}, const.cfComponentAttach)
    DefineClass("TestTrail", {"CObject"}, {}, const.cfTrail + const.cfComponentCustomData + const.cfComponentAttach)
)LUA";

const char kTrailScene[] = R"LUA(
    local x0, x1, y = 17200, 21200, 21000
    local z0, z1 = terrain.GetHeight(point(x0, y)), terrain.GetHeight(point(x1, y))
    engineSetTimeFlow(true, 0, 1000)
    local now = 0
    engineSetTime(now, now, now)
    local blade = Place("TestBlade", x0, y)
    blade:SetPos(point(x0, y, z0))
    local trail = Place("TestTrail", x0, y)
    trail:SetCustomData(0, 128)
    local spot = blade:GetSpotBeginIndex("Tip1")
    print("spot: " .. tostring(spot))
    blade:Attach(trail, spot)
    blade:SetPos(point(x1, y, z1), 1000)
    local settle = 0
    function AfterFrames()
        if now < 1000 then
            now = now + 50
            engineSetTime(now, now, now)
            return true
        end
        settle = settle + 1
        if settle < 4 then return true end
        for i = 0, 38 do
            local tag = i <= 18 and "old" or (i >= 22 and "recent" or "edge")
            local _, s = GameToScreen(point(x0 + (x1 - x0) * i / 40, y, z0 + (z1 - z0) * i / 40 + 200))
            print(("%s: %d %d"):format(tag, s:x(), s:y()))
        end
    end
)LUA";

// Both scenes in one run of the game, the road scene first: its points printed after 6 frames and
// its picture written as "AppData/road.tga"; then, the roads taken away (the road's colour would
// cover the trail's path), the trail scene on the same ground, its picture the run's screenshot.
const char kRoadThenTrail[] = R"LUA(
    local road_frames, asked = 6, false
    function AfterFrames()
        if road_frames > 0 then
            road_frames = road_frames - 1
            return true
        end
        if not asked then
            RoadAfterFrames()
            if not WriteScreenshot("AppData/road.tga") then error("screenshot refused") end
            asked = true
            return true
        end
        if not ScreenshotWritten() then return true end
        for _, road in ipairs({west, cross, east, north}) do __DestroyObject(road) end
        RS_Update()
        -- The trail scene's own AfterFrames takes over.
        TrailScene()
        return true
    end
)LUA";

// The run's output and log, and its two pictures.
struct RoadsRun {
    PLAT::ChildResult m_Result;
    std::string m_sLog;
    TEST::TgaPicture m_Road, m_Trail;
    std::vector<ScreenPoint> m_Points;
};

// Runs both scenes with gx.RenderDeferred nDeferred (0 or 1) the first time a test asks for them.
const RoadsRun& RoadsAndTrail(int32_t nDeferred)
{
    static RoadsRun s_aRuns[2];
    static bool s_abDone[2] = {};
    RoadsRun& run = s_aRuns[nDeferred];
    if (!s_abDone[nDeferred]) {
        s_abDone[nDeferred] = true;
        TEST::EngineScene scene;
        scene.SetPrelude(kPrelude);
        scene.DefineClasses(std::string(kRoadClasses) + kTrailClasses);
        run.m_Result = scene.Run("SetVar(\"gx.\", \"RenderDeferred\", " + std::to_string(nDeferred) + ")\n" + kRoadScene +
                                     "\nlocal RoadAfterFrames = AfterFrames\nlocal function TrailScene()\n" + kTrailScene +
                                     "\nend\n" + kRoadThenTrail,
                                 19200, 21000, 1);
        run.m_sLog = scene.Log();
        run.m_Road = scene.Picture("road.tga");
        run.m_Trail = scene.Screenshot();
        run.m_Points = ReadPoints(run.m_Result.m_sOut);
    }
    return run;
}

TEST(GameRoads, RoadJoinedToACrossroadShowsTheRoadColourAlongItsCourseAndOverTheJunction)
{
    for (const int32_t nDeferred : {0, 1}) {
        SCOPED_TRACE(nDeferred ? "deferred" : "forward");
        const bool bLit = nDeferred != 0;
        const RoadsRun& run = RoadsAndTrail(nDeferred);
        ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
        EXPECT_EQ(run.m_sLog.find("no permutation"), std::string::npos) << run.m_sLog;
        EXPECT_NE(run.m_Result.m_sOut.find("arms: 3"), std::string::npos) << run.m_Result.m_sOut;
        const TEST::TgaPicture& shot = run.m_Road;
        ASSERT_GT(shot.m_nWidth, 0);
        const std::vector<ScreenPoint>& points = run.m_Points;
        // A point or two may fall on an edge pixel the rasteriser gives the ground.
        const Tally road = Count(shot, points, "road", kRoadBgr, bLit);
        ASSERT_EQ(road.m_nSeen, 19) << "the road is in the view";
        EXPECT_GE(road.m_nColoured, road.m_nSeen - 2) << DescribePixels(shot, points, "road");
        const Tally junction = Count(shot, points, "junction", kRoadBgr, bLit);
        ASSERT_EQ(junction.m_nSeen, 25) << "the junction is in the view";
        EXPECT_GE(junction.m_nColoured, junction.m_nSeen - 2) << DescribePixels(shot, points, "junction");
        const Tally ground = Count(shot, points, "ground", kRoadBgr, bLit);
        ASSERT_GT(ground.m_nSeen, 15);
        EXPECT_EQ(ground.m_nColoured, 0) << DescribePixels(shot, points, "ground");
    }
}

TEST(GameRoads, TrailBehindAnObjectMovedForASecondCoversTheLast508Milliseconds)
{
    for (const int32_t nDeferred : {0, 1}) {
        SCOPED_TRACE(nDeferred ? "deferred" : "forward");
        const RoadsRun& run = RoadsAndTrail(nDeferred);
        ASSERT_TRUE(TEST::SceneRanCleanly(run.m_Result, run.m_sLog));
        const TEST::TgaPicture& shot = run.m_Trail;
        ASSERT_GT(shot.m_nWidth, 0);
        const std::vector<ScreenPoint>& points = run.m_Points;
        const Tally recent = Count(shot, points, "recent", kTrailBgr, false);
        ASSERT_EQ(recent.m_nSeen, 17) << "the recent path is in the view";
        EXPECT_GE(recent.m_nColoured, recent.m_nSeen - 1) << DescribePixels(shot, points, "recent");
        const Tally old = Count(shot, points, "old", kTrailBgr, false);
        ASSERT_EQ(old.m_nSeen, 19) << "the old path is in the view";
        EXPECT_EQ(old.m_nColoured, 0) << DescribePixels(shot, points, "old");
    }
}

}  // namespace
