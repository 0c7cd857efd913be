// Tests of the game executable as a whole: the sample game from start to exit, a missing and a damaged map, a display that goes away, and the single-instance lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "Platform/PlatformProcess.h"
#include "Tav/Terminal/tmWindow.h"
#include "support/EngineScene.h"
#include "support/TempFolder.h"
#include "support/WholeFile.h"
#include "support/XvfbDisplay.h"

namespace {

// The sample root of the source tree: its scripts and their pack. Normalised by name, since
// the tests' data folder need not exist.
const std::string kSampleRoot =
    std::filesystem::path(std::string(ENGINE_TEST_DATA_DIR) + "/../../data/game").lexically_normal().string();
const std::string kGame = std::string(ENGINE_BIN_DIR) + "/game";

// How many times sPart occurs in sText.
size_t CountOf(const std::string& sText, const std::string& sPart)
{
    size_t uCount = 0;
    for (size_t uAt = sText.find(sPart); uAt != std::string::npos; uAt = sText.find(sPart, uAt + 1))
        ++uCount;
    return uCount;
}

// Runs the game from sRoot with every per-user folder inside dir.
PLAT::ChildResult RunGameIn(const TEST::TempFolder& dir, const std::string& sRoot)
{
    PLAT::ChildResult result;
    EXPECT_TRUE(TEST::RunGameCommand(sRoot, TEST::GameCommandIn(dir, "'" + kGame + "'"), result))
        << result.m_szFailedStep;
    return result;
}

// One run of the whole sample from its root on a private display, the longest run of these
// tests: made once, by the first test that reads it, for all of them. Its folder stays until the
// tests end.
struct SampleRun {
    SampleRun()
    {
        TEST::XvfbDisplay display;
        m_bDisplay = display.IsReady();
        if (m_bDisplay)
            m_Result = RunGameIn(m_dir, kSampleRoot);
    }
    TEST::TempFolder m_dir;
    bool m_bDisplay = false;
    PLAT::ChildResult m_Result;
};

class GameExecutable : public ::testing::Test {
protected:
    // Runs the game from szRoot (the sample root by default) with every per-user folder inside
    // the temporary folder.
    PLAT::ChildResult RunGame(const std::string& sRoot = kSampleRoot) { return RunGameIn(m_dir, sRoot); }
    // The sample's shared run; the user folder is then that run's.
    const SampleRun& Sample()
    {
        static const SampleRun s_Run;
        m_pUserDir = &s_Run.m_dir;
        return s_Run;
    }
    std::string UserFolder() const { return m_pUserDir->Root() + "data/Palmora 5/"; }
    // The run's log file.
    std::string ReadLog() const
    {
        std::string sLog;
        for (const auto& entry : std::filesystem::directory_iterator(UserFolder() + "logs"))
            sLog += TEST::ReadWholeFile(entry.path());
        return sLog;
    }
    // A root of the sample's scripts and entities without its map pack: the map is then looked
    // for in the root's own folder maps/sample.
    std::string MakeRootWithoutMapPack()
    {
        namespace fs = std::filesystem;
        const std::string sRoot = m_dir.Root() + "root/";
        fs::create_directories(sRoot + "Packs");
        fs::copy(kSampleRoot + "/Packs/Lua.qpk", sRoot + "Packs/Lua.qpk");
        fs::copy(kSampleRoot + "/BinAssets", sRoot + "BinAssets", fs::copy_options::recursive);
        fs::copy(kSampleRoot + "/Sounds", sRoot + "Sounds", fs::copy_options::recursive);
        return sRoot;
    }
    // The lines in order in the output; "Autodone" last, exit 0, no sanitizer report and no
    // safe-mode marker left.
    void ExpectLinesAndNormalEnd(const PLAT::ChildResult& result, std::initializer_list<const char*> lines)
    {
        EXPECT_EQ(result.m_nExitCode, 0) << result.m_sErr;
        EXPECT_EQ(result.m_sErr.find("Sanitizer"), std::string::npos) << result.m_sErr;
        size_t uAt = 0;
        for (const char* szLine : lines) {
            SCOPED_TRACE(szLine);
            uAt = result.m_sOut.find(szLine, uAt);
            ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        }
        size_t uLastMsg = result.m_sOut.rfind("Msg ");
        ASSERT_NE(uLastMsg, std::string::npos) << result.m_sOut;
        EXPECT_EQ(result.m_sOut.substr(uLastMsg), "Msg Autodone\n");
        EXPECT_TRUE(std::filesystem::is_directory(UserFolder() + "logs"));
        EXPECT_FALSE(std::filesystem::exists(UserFolder() + "cvdata._cl"));
    }

    TEST::TempFolder m_dir;
    const TEST::TempFolder* m_pUserDir = &m_dir;
};

// The runs of a root whose map is missing, and of one whose map is damaged (suites of their own,
// which CTest runs side by side).
class GameExecutableMissingMap : public GameExecutable {};
class GameExecutableDamagedMap : public GameExecutable {};
// How a run ends when its display goes, and when another copy runs.
class GameExecutableExit : public GameExecutable {};

TEST_F(GameExecutable, SampleGameRunsItsWorldAndQuitsNormally)
{
    for (const char* szFile : {"/Packs/Lua.qpk", "/Packs/Maps.qpk", "/BinAssets/entities.dat"})
        ASSERT_TRUE(std::filesystem::exists(kSampleRoot + szFile)) << szFile;
    const SampleRun& run = Sample();
    ASSERT_TRUE(run.m_bDisplay);
    const PLAT::ChildResult& result = run.m_Result;
    // The start-up file (with an SRP exchange and a remote call echoed over a loopback
    // connection), the splash, the sample's tone (its sound type loaded once the sound library
    // runs), the interface's loading screen while the binary assets load, then
    // the game's steps on the game thread: the map, the objects (and the saved state read back
    // from its compressed network form), one moved by its method, ticks with the game clock
    // running, a unit walking its path, the save, the load of the same map (announced to the
    // scripts) and what the load brought back: every object valid, with its methods and where it
    // was.
    ExpectLinesAndNormalEnd(result, {"Palmora 5 sample: autorun.lua ran\n", "gx.FovAngle: 90\n",
                                     "particle systems loaded: 6 (eternal: SampleTorch, SampleSparks, SampleSpray, smoke, sparks; vanishing: SampleSmoke)\n",
                                     "srp: client and server keys match\n",
                                     "sockets: echo frames 5, map maps/sample, save AppData/sample.sav, "
                                     "greeting \"hello over loopback\"\n",
                                     "DrawSplashScreen\n", "Msg Autorun\n",
                                     "sound: tone playing\n",
                                     "loading screen: drawn while the binary assets load\n",
                                     "binary assets loaded\n",
                                     "map: sample\n", "render mode: scene\n", "wait cursor: on and off\n",
                                     "sky: Textures/Sky/sample/day\n",
                                     "editor: Height change: Brush Size 800; Height change 20; Strength 5; left\n",
                                     "objects placed: 4\n",
                                     "network form of the saved state: values match\n",
                                     "moved: SampleTree to (23000, 21000)\n",
                                     "ticks over ", " frames: ", ", game clock moving\n",
                                     "screenshot: AppData/sample.tga\n",
                                     "walked: SampleWalker to (21000, 24000) in several steps\n",
                                     "saved: AppData/sample.sav\n", "Msg DoneMap\n", "Msg PostDoneMap\n",
                                     "loaded: sample\n",
                                     "found: 4 objects, 4 valid, value 42, SampleTree at (23000, 21000), "
                                     "SampleWalker at (21000, 24000)\n",
                                     "Msg ApplicationQuit\n"});
    // The game ran until its scene settled: at least the five frames the sample asks for, with ticks
    // between them.
    {
        const size_t uAt = result.m_sOut.find("ticks over ");
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        int32_t nFrames = 0, nTicks = 0;
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "ticks over %d frames: %d", &nFrames, &nTicks), 2);
        EXPECT_GE(nFrames, 5);
        EXPECT_GT(nTicks, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(UserFolder() + "sample.sav"));
    // The scene as drawn: the strategy camera looks south over the map's centre, so the house (red
    // brick texture), placed west of the trees, stands right of them in the picture, and the two
    // trees (green) left of it; the rest is the clear colour. The tree moved to (23000, 21000) is
    // about 75 m from the camera, at the far end of its fade range: it shows as its billboard,
    // whose brown trunk (a few dozen pixels) is the only reddish thing left of the centre.
    const TEST::TgaPicture shot = TEST::TgaPicture::Read(UserFolder() + "sample.tga");
    ASSERT_GT(shot.m_nWidth, 0) << "the screenshot is a readable picture";
    EXPECT_GT(shot.Count(55, 85, TEST::TgaPicture::Reddish), 500) << "the house right of the centre";
    EXPECT_LT(shot.Count(0, 50, TEST::TgaPicture::Reddish), 100) << "no more red left of the centre than a trunk";
    EXPECT_GT(shot.Count(10, 55, TEST::TgaPicture::Greenish), 100) << "the trees left of the house";
    // The sample sky behind them: the upper band has its panorama's colours (more blue than red
    // from the zenith to the haze below the horizon), not the clear colour's white.
    int32_t nSky = 0;
    for (int32_t x = 0; x < shot.m_nWidth; ++x) {
        const uint8_t* p = shot.Pixel(x, 2);
        nSky += p[0] > p[2] + 20 ? 1 : 0;
    }
    EXPECT_GE(nSky * 10, shot.m_nWidth * 9) << nSky << " of " << shot.m_nWidth << " sky pixels in the upper band; "
                                            << int(shot.Pixel(0, 2)[0]) << " " << int(shot.Pixel(0, 2)[1]) << " "
                                            << int(shot.Pixel(0, 2)[2]);
    // The sparks before the house's brick wall: bright sprites over most of their screen rectangle.
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const size_t uSparks = result.m_sOut.find("sparks: ");
    ASSERT_NE(uSparks, std::string::npos) << result.m_sOut;
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uSparks, "sparks: %d %d %d %d", &x1, &y1, &x2, &y2), 4);
    ASSERT_TRUE(x1 >= 0 && y1 >= 0 && x2 < shot.m_nWidth && y2 < shot.m_nHeight && x2 - x1 > 4) << "inside the picture";
    int32_t nBright = 0, nAll = 0;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x, ++nAll) {
            const uint8_t* p = shot.Pixel(x, y);
            nBright += std::min({p[0], p[1], p[2]}) >= 200 ? 1 : 0;
        }
    EXPECT_GE(nBright * 10, nAll * 3) << nBright << " of " << nAll << " pixels bright in " << x1 << " " << y1 << " " << x2 << " " << y2;
    // The spray's purple sprites: some above its ground line, none below it (where they would be
    // had the ground not stopped them).
    int32_t nGround = 0;
    const size_t uSpray = result.m_sOut.find("spray: ");
    ASSERT_NE(uSpray, std::string::npos) << result.m_sOut;
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uSpray, "spray: %d %d %d", &x1, &x2, &nGround), 3);
    ASSERT_TRUE(x1 >= 0 && x2 < shot.m_nWidth && nGround > 0 && nGround < shot.m_nHeight && x2 - x1 > 4) << "inside the picture";
    int32_t nAbove = 0, nBelow = 0;
    for (int32_t y = 0; y < shot.m_nHeight; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            if (TEST::TgaPicture::Purplish(shot.Pixel(x, y)))
                (y > nGround + 3 ? nBelow : nAbove) += 1;
    EXPECT_GT(nAbove, 20) << "the spray's sprites above the ground";
    EXPECT_EQ(nBelow, 0) << "none of them below it";
    // The terrain under the scene: its types' colours where the type grid has them, the grass's
    // green on the plain and the sand's yellow in the valley.
    for (const char* szType : {"grass"}) {
        SCOPED_TRACE(szType);
        const size_t uAt = result.m_sOut.find(std::string("terrain: ") + szType + " ");
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        int32_t x = -1, y = -1;
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt + 10 + strlen(szType), "%d %d", &x, &y), 2);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < shot.m_nWidth && y < shot.m_nHeight) << x << " " << y;
        const uint8_t* p = shot.Pixel(x, y);
        if (szType[0] == 'g')
            EXPECT_TRUE(TEST::TgaPicture::Greenish(p)) << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
        else
            EXPECT_TRUE(p[2] > p[0] + 60 && p[1] > p[0] + 60) << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
    }
    // The valley's sand lies under the sample's water: its deep middle shows the water's blue-green,
    // green and blue well above red, which no ground colour is.
    {
        const size_t uAt = result.m_sOut.find("water: ");
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        int32_t x = -1, y = -1;
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "water: %d %d", &x, &y), 2);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < shot.m_nWidth && y < shot.m_nHeight) << x << " " << y;
        const uint8_t* p = shot.Pixel(x, y);
        EXPECT_TRUE(p[1] > p[2] + 30 && p[0] > p[2] + 30) << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
    }
    // The red lamp over the grass: the ground under it and 4 m from it redder than the grass 16 m
    // away (beyond its light), which keeps its green; the light adds red and little else.
    const size_t uLamp = result.m_sOut.find("lamp: ");
    ASSERT_NE(uLamp, std::string::npos) << result.m_sOut;
    int32_t aLamp[6];
    ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uLamp, "lamp: %d %d %d %d %d %d", &aLamp[0], &aLamp[1], &aLamp[2],
                          &aLamp[3], &aLamp[4], &aLamp[5]),
              6);
    for (int32_t k = 0; k < 6; k += 2)
        ASSERT_TRUE(aLamp[k] > 0 && aLamp[k + 1] > 0 && aLamp[k] < shot.m_nWidth - 1 && aLamp[k + 1] < shot.m_nHeight - 1)
            << "inside the picture: " << aLamp[k] << " " << aLamp[k + 1];
    // Mean BGR over the 3 x 3 pixels around a point.
    auto mean = [&](int32_t x, int32_t y, int ch) {
        int32_t n = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                n += shot.Pixel(x + dx, y + dy)[ch];
        return n / 9;
    };
    EXPECT_TRUE(TEST::TgaPicture::Greenish(shot.Pixel(aLamp[4], aLamp[5]))) << "the grass beyond the lamp's light";
    for (int32_t k = 0; k < 4; k += 2) {
        SCOPED_TRACE(k == 0 ? "under the lamp" : "4 m from it");
        const int32_t nRed = mean(aLamp[k], aLamp[k + 1], 2) - mean(aLamp[4], aLamp[5], 2);
        const int32_t nGreen = mean(aLamp[k], aLamp[k + 1], 1) - mean(aLamp[4], aLamp[5], 1);
        const int32_t nBlue = mean(aLamp[k], aLamp[k + 1], 0) - mean(aLamp[4], aLamp[5], 0);
        EXPECT_GT(nRed, 20) << "red gained";
        EXPECT_GT(nRed, nGreen + 10) << "more red than green gained";
        EXPECT_GT(nRed, nBlue + 10) << "more red than blue gained";
    }
    // The interface over the scene, drawn by the script's "RenderUIL": its yellow line of text
    // within the box the script measured and nowhere else on those rows, the badge at its full
    // colour once faded in, the sprite sheet's white second cell, the frame's light-blue corners.
    {
        EXPECT_NE(result.m_sOut.find("interface font: droid, 16 is the start-up font, measures as DejaVu Sans\n"),
                  std::string::npos)
            << result.m_sOut;
        const size_t uAt = result.m_sOut.find("interface: ");
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        int32_t tx = 0, ty = 0, tw = 0, th = 0, b[4] = {}, s[4] = {}, f[4] = {};
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt,
                              "interface: text %d %d %d %d; badge %d %d %d %d; sprite %d %d %d %d; frame %d %d %d %d",
                              &tx, &ty, &tw, &th, &b[0], &b[1], &b[2], &b[3], &s[0], &s[1], &s[2], &s[3], &f[0],
                              &f[1], &f[2], &f[3]),
                  16);
        ASSERT_TRUE(tw > 0 && th > 0 && tx + tw < shot.m_nWidth && f[3] < shot.m_nHeight) << tx << " " << tw;
        auto yellow = [](const uint8_t* p) { return p[2] > 150 && p[1] > 150 && p[0] < 100; };
        int32_t nInside = 0, nOutside = 0;
        for (int32_t y = ty; y < ty + th; ++y)
            for (int32_t x = 0; x < shot.m_nWidth; ++x)
                if (yellow(shot.Pixel(x, y)))
                    (x >= tx && x < tx + tw ? nInside : nOutside) += 1;
        EXPECT_GT(nInside, 40) << "text pixels in the measured box";
        EXPECT_EQ(nOutside, 0) << "none beside it";
        auto near = [](const uint8_t* p, uint32_t uArgb) {
            for (int i = 0; i < 3; ++i)
                if (std::abs(int(p[i]) - int((uArgb >> (8 * i)) & 0xFF)) > 24)
                    return false;
            return true;
        };
        const uint8_t* pBadge = shot.Pixel((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
        EXPECT_TRUE(near(pBadge, 0xFF00C0FF)) << "badge " << int(pBadge[2]) << " " << int(pBadge[1]) << " "
                                              << int(pBadge[0]);
        const uint8_t* pSprite = shot.Pixel((s[0] + s[2]) / 2, (s[1] + s[3]) / 2);
        EXPECT_TRUE(near(pSprite, 0xFFFFFFFF)) << "sprite " << int(pSprite[2]) << " " << int(pSprite[1]) << " "
                                               << int(pSprite[0]);
        for (const auto& [x, y] : {std::pair(f[0] + 1, f[1] + 1), std::pair(f[2] - 2, f[1] + 1),
                                   std::pair(f[0] + 1, f[3] - 2), std::pair(f[2] - 2, f[3] - 2)}) {
            const uint8_t* p = shot.Pixel(x, y);
            EXPECT_TRUE(near(p, 0xFF80C0FF)) << "frame corner " << x << " " << y << ": " << int(p[2]) << " "
                                             << int(p[1]) << " " << int(p[0]);
        }
    }
    // The minimap item in the top-left corner: the map turned half round into its box, the house's
    // amber square and the standing tree's cyan one where they stand, the terrain picture elsewhere.
    {
        const size_t uAt = result.m_sOut.find("minimap: "), uMap = result.m_sOut.find("map size: ");
        ASSERT_TRUE(uAt != std::string::npos && uMap != std::string::npos) << result.m_sOut;
        int32_t m[4] = {}, nMapW = 0, nMapH = 0;
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "minimap: %d %d %d %d", &m[0], &m[1], &m[2], &m[3]), 4);
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uMap, "map size: %d %d", &nMapW, &nMapH), 2);
        ASSERT_TRUE(nMapW > 0 && nMapH > 0 && m[2] < shot.m_nWidth && m[3] < shot.m_nHeight);
        auto at = [&](int32_t x, int32_t y) {
            return shot.Pixel(m[0] + int32_t((1.0 - double(x) / nMapW) * (m[2] - m[0])),
                              m[1] + int32_t((1.0 - double(y) / nMapH) * (m[3] - m[1])));
        };
        auto rgb = [](const uint8_t* p) { return std::to_string(p[2]) + " " + std::to_string(p[1]) + " " + std::to_string(p[0]); };
        const uint8_t* pHouse = at(17000, 21000);
        EXPECT_TRUE(pHouse[2] > 200 && pHouse[1] > 150 && pHouse[1] < 240 && pHouse[0] < 80) << "house " << rgb(pHouse);
        const uint8_t* pTree = at(19000, 21000);
        EXPECT_TRUE(pTree[2] < 80 && pTree[1] > 200 && pTree[0] > 200) << "tree " << rgb(pTree);
        const uint8_t* pGround = at(nMapW / 8, nMapH / 8);
        EXPECT_FALSE(pGround[2] > 200 || pGround[0] > 200) << "ground " << rgb(pGround);
    }
    // The window's cursors: the application's from "CommonAssets/UI/cursor.tga" with the hot
    // spot its ".hotspot" marks, the wait cursor (no hot-spot file: the corner) while the sample
    // has it on, then the application's again.
    const std::string sLog = ReadLog();
    const TEST::TgaPicture hot = TEST::TgaPicture::Read(kSampleRoot + "/CommonAssets/UI/cursor.hotspot");
    ASSERT_GT(hot.m_nWidth, 0);
    int64_t nHotX = 0, nHotY = 0, nMarked = 0;
    for (int32_t y = 0; y < hot.m_nHeight; ++y)
        for (int32_t x = 0; x < hot.m_nWidth; ++x)
            if (hot.Pixel(x, y)[0] | hot.Pixel(x, y)[1] | hot.Pixel(x, y)[2])
                nHotX += x, nHotY += y, ++nMarked;
    ASSERT_GT(nMarked, 0);
    const std::string sApp = "Cursor shown: 32 x 32, hot spot (" + std::to_string(nHotX / nMarked) + ", " +
                             std::to_string(nHotY / nMarked) + ")";
    const size_t uApp = sLog.find(sApp);
    ASSERT_NE(uApp, std::string::npos) << sLog;
    const size_t uWait = sLog.find("Cursor shown: 32 x 32, hot spot (0, 0)", uApp);
    ASSERT_NE(uWait, std::string::npos) << sLog;
    EXPECT_NE(sLog.find(sApp, uWait), std::string::npos) << sLog;
    // The sample's scripts run without a script error (each is written to the log).
    EXPECT_EQ(ReadLog().find("[LUA ERROR]"), std::string::npos) << ReadLog();
    // Cursor picking along the camera's ray through the window's centre: the camera looks at the
    // map's centre, open ground between the house (right of it) and the trees (left), so no
    // object is found there, and the pick ran without a script error.
    EXPECT_NE(result.m_sOut.find("under the centre: nothing\n"), std::string::npos) << result.m_sOut;
    // Through the house's own point on the screen, a metre above its foot, the pick finds it.
    EXPECT_NE(result.m_sOut.find("under the house's point: SampleHouse\n"), std::string::npos) << result.m_sOut;
    // The moved tree's unit-log trail, drawn as a cyan debug vector over the scene: its pixels lie
    // along the printed ends of the drawn line.
    {
        const size_t uAt = result.m_sOut.find("trail: ");
        ASSERT_NE(uAt, std::string::npos) << result.m_sOut;
        int32_t t[4] = {};
        ASSERT_EQ(std::sscanf(result.m_sOut.c_str() + uAt, "trail: %d %d %d %d", &t[0], &t[1], &t[2], &t[3]), 4);
        int32_t nOn = 0, nInside = 0;
        for (int32_t k = 1; k < 8; ++k) {
            const int32_t x = t[0] + (t[2] - t[0]) * k / 8, y = t[1] + (t[3] - t[1]) * k / 8;
            if (x < 2 || y < 2 || x >= shot.m_nWidth - 2 || y >= shot.m_nHeight - 2)
                continue;
            ++nInside;
            bool bCyan = false;
            for (int32_t dy = -2; dy <= 2; ++dy)
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const uint8_t* p = shot.Pixel(x + dx, y + dy);
                    bCyan |= p[2] < 90 && p[1] > 160 && p[0] > 160;
                }
            nOn += bCyan ? 1 : 0;
        }
        ASSERT_GT(nInside, 3) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
        EXPECT_EQ(nOn, nInside) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
    }
    // The window to a windowed 800 x 600 and back through gx: each change pending (1) until the
    // render thread applies it, then done (0). A client area is never smaller than 1024 x 720, so
    // the small mode is given at least that; the screenshot taken then has the size given, the one
    // after the way back the window's first size (that of the sample's first screenshot).
    {
        const std::string sSize = std::to_string(shot.m_nWidth) + " x " + std::to_string(shot.m_nHeight);
        const int32_t nSmallW = std::max(800, TAV::Terminal::kMinClientWidth);
        const int32_t nSmallH = std::max(600, TAV::Terminal::kMinClientHeight);
        const std::string sMode = "video mode: 800 x 600 asked, " + std::to_string(nSmallW) + " x " +
                                  std::to_string(nSmallH) + " given; back to " + sSize + " (now " + sSize +
                                  "), status 1 0 1 0; screenshots AppData/mode_small.tga AppData/mode_back.tga\n";
        EXPECT_NE(result.m_sOut.find(sMode), std::string::npos) << sMode << result.m_sOut;
        const TEST::TgaPicture small = TEST::TgaPicture::Read(UserFolder() + "mode_small.tga");
        EXPECT_EQ(small.m_nWidth, nSmallW);
        EXPECT_EQ(small.m_nHeight, nSmallH);
        const TEST::TgaPicture back = TEST::TgaPicture::Read(UserFolder() + "mode_back.tga");
        EXPECT_EQ(back.m_nWidth, shot.m_nWidth);
        EXPECT_EQ(back.m_nHeight, shot.m_nHeight);
    }
}

TEST_F(GameExecutable, SampleSwitchesToTheFlyingCameraAndBack)
{
    const SampleRun& run = Sample();
    ASSERT_TRUE(run.m_bDisplay);
    const PLAT::ChildResult& result = run.m_Result;
    // After the map loads every view flies, then returns to the strategy camera.
    ExpectLinesAndNormalEnd(result, {"map: sample\n", "camera: flying\n", "camera: strategy\n", "objects placed: 4\n"});
}

TEST_F(GameExecutableMissingMap, MissingMapFolderLeavesNoWorldAndTheGameQuitsNormally)
{
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    PLAT::ChildResult result = RunGame(MakeRootWithoutMapPack());
    // The scripts learn it from GetMapPath and end the game themselves.
    ExpectLinesAndNormalEnd(result, {"Msg Autorun\n", "map not loaded: maps/sample\n", "Msg ApplicationQuit\n"});
    EXPECT_EQ(result.m_sOut.find("objects placed"), std::string::npos);
    const std::string sLog = ReadLog();
    const size_t uAt = sLog.find("Map \"maps/sample\" not loaded: ");
    EXPECT_NE(uAt, std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Map \"maps/sample\" not loaded: ", uAt + 1), std::string::npos) << sLog;
}

TEST_F(GameExecutableDamagedMap, DamagedMapLoadsWithItsFillValuesAndNamesTheFile)
{
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    const std::string sRoot = MakeRootWithoutMapPack();
    const std::string sMap = sRoot + "maps/sample";
    std::filesystem::create_directories(sMap);
    std::filesystem::copy(kSampleRoot + "/../maps/sample", sMap, std::filesystem::copy_options::recursive);
    std::filesystem::resize_file(sMap + "/height.grid", std::filesystem::file_size(sMap + "/height.grid") / 2);
    PLAT::ChildResult result = RunGame(sRoot);
    ExpectLinesAndNormalEnd(result, {"Msg Autorun\n", "map: sample\n", "objects placed: 4\n", "Msg ApplicationQuit\n"});
    EXPECT_NE(ReadLog().find("maps/sample/height.grid: "), std::string::npos) << ReadLog();
}

// A game that runs until its display goes away; it marks its tenth frame with a file in the
// user folder.
const char kEndlessAutorun[] = R"(
local frames = 0
function DrawSplashScreen() end
function AdvanceThreads(now) end
function Msg(message)
    if message ~= "OnRender" then return print("Msg " .. tostring(message)) end
    frames = frames + 1
    if frames == 10 then
        local f = io.open("AppData/rendering", "w")
        f:write("10 frames\n")
        f:close()
    end
end
function terminal.SysEvent() end
function terminal.KbEvent() end
function terminal.MouseEvent() end
function terminal.XInputInited() end
SetVar("config.", "RunUnfocused", 1)
SetupDirectories(false)
)";

TEST_F(GameExecutableExit, LostDisplayEndsTheGameThroughItsShutDownWithAnError)
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    const std::string sRoot = m_dir.Root() + "endless/";
    fs::create_directories(sRoot + "CommonLua/Core");
    fs::copy(kSampleRoot + "/BinAssets", sRoot + "BinAssets", fs::copy_options::recursive);
    std::ofstream(sRoot + "CommonLua/Core/autorun.lua") << kEndlessAutorun;
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    // The server goes once the game draws its frames (or when the game ended before that).
    std::atomic<bool> bEnded{false};
    Clock::time_point stopped;
    std::thread stopper([&] {
        const Clock::time_point limit = Clock::now() + std::chrono::minutes(2);
        while (!bEnded.load() && !fs::exists(UserFolder() + "rendering") && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopped = Clock::now();
        display.Stop();
    });
    PLAT::ChildResult result = RunGame(sRoot);
    const Clock::time_point ended = Clock::now();
    bEnded.store(true);
    stopper.join();
    ASSERT_TRUE(fs::exists(UserFolder() + "rendering")) << result.m_sOut << result.m_sErr;
    // Neither Xlib's exit() under running threads nor a hang: the ordinary shut-down, the game
    // thread's last message before the application's, the log closed with the reason, and an
    // exit status that says the game did not end as asked.
    EXPECT_LT(ended - stopped, std::chrono::seconds(30));
    EXPECT_EQ(result.m_nExitCode, 1) << result.m_sErr;
    for (const char* szReport : {"Sanitizer", "runtime error", "pure virtual", "XIO"})
        EXPECT_EQ(result.m_sErr.find(szReport), std::string::npos) << result.m_sErr;
    const size_t uQuit = result.m_sOut.find("Msg ApplicationQuit\n");
    ASSERT_NE(uQuit, std::string::npos) << result.m_sOut;
    EXPECT_EQ(result.m_sOut.substr(uQuit), "Msg ApplicationQuit\nMsg Autodone\n");
    EXPECT_NE(ReadLog().find("The connection to the display was lost"), std::string::npos) << ReadLog();
}

// A server killed at any moment of the start-up or of the first frames: before SDL connects, while
// the window and its context are made (the OpenGL driver's own requests meet the break there),
// during the loading frames, which never pump, or in the render loop. Every run ends with one
// line of the game's saying so, on standard error and in the log, and exit status 1: never a
// crash in the driver, nor Xlib's exit with its own message or none. The moments spread over
// the time a first run takes to draw its tenth frame, so they follow the machine's speed.
TEST_F(GameExecutableExit, ServerKilledAtAnyMomentOfTheStartEndsWithALineAndStatus1)
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    const std::string sRoot = m_dir.Root() + "endless/";
    fs::create_directories(sRoot + "CommonLua/Core");
    fs::copy(kSampleRoot + "/BinAssets", sRoot + "BinAssets", fs::copy_options::recursive);
    std::ofstream(sRoot + "CommonLua/Core/autorun.lua") << kEndlessAutorun;
    const char* const szShared = getenv("DISPLAY");
    const std::string sShared = szShared ? szShared : "";
    // Far above the numbers test servers take, so no server started beside the test takes a
    // number just freed while a game still looks for its server there.
    const int nFar = 4000 + int(getpid() % 1000) * 50 + 25;
    constexpr int kRuns = 12;
    Clock::duration tenthFrame{};
    for (int nRun = 0; nRun < kRuns; ++nRun) {
        SCOPED_TRACE("run " + std::to_string(nRun));
        fs::remove_all(UserFolder());
        TEST::XvfbDisplay display(nFar);
        ASSERT_TRUE(display.IsReady());
        // The first run's server goes at the tenth frame; the others' at the run's share of that.
        const Clock::duration delay = tenthFrame * nRun / kRuns;
        std::atomic<bool> bEnded{false};
        const Clock::time_point started = Clock::now();
        std::thread killer([&] {
            const Clock::time_point limit = started + std::chrono::minutes(2);
            if (nRun == 0) {
                while (!bEnded.load() && !fs::exists(UserFolder() + "rendering") && Clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                tenthFrame = Clock::now() - started;
            } else {
                std::this_thread::sleep_for(delay);
            }
            display.Stop();
        });
        PLAT::ChildResult result;
        EXPECT_TRUE(TEST::RunGameCommand(
            sRoot, TEST::GameCommandIn(m_dir, "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 '" + kGame + "'"),
            result));
        bEnded.store(true);
        killer.join();
        if (nRun == 0) {
            ASSERT_TRUE(fs::exists(UserFolder() + "rendering")) << result.m_sOut << result.m_sErr;
        }
        SCOPED_TRACE("killed after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) + " ms");
        EXPECT_EQ(result.m_nExitCode, 1) << result.m_sErr;
        const std::string sNoWindow = "cannot open a window on display " + display.Name() + ": ";
        const std::string sLost = "The connection to the display was lost; the game has ended.";
        EXPECT_EQ(CountOf(result.m_sErr, sNoWindow) + CountOf(result.m_sErr, sLost), 1u) << result.m_sErr;
        const std::string sLog = ReadLog();
        EXPECT_EQ(CountOf(sLog, sNoWindow) + CountOf(sLog, sLost), 1u) << sLog;
        for (const char* szReport : {"CRASH", "Sanitizer", "runtime error", "X connection to", "XIO"})
            EXPECT_EQ(result.m_sErr.find(szReport), std::string::npos) << result.m_sErr;
    }
    if (!sShared.empty())
        setenv("DISPLAY", sShared.c_str(), 1);
}

// A game whose start-up file marks that it runs and then waits for the test's go; it would
// then run until quit, which nothing asks.
const char kWaitingAutorun[] = R"(
function DrawSplashScreen() end
function AdvanceThreads(now) end
function Msg(message) print("Msg " .. tostring(message)) end
SetVar("config.", "RunUnfocused", 1)
SetupDirectories(false)
local f = io.open("AppData/started", "w")
f:write("started\n")
f:close()
local limit = os.clock() + 60
while os.clock() < limit do
    local go = io.open("AppData/go")
    if go then
        go:close()
        break
    end
end
)";

// Without a window the game would run its loops for ever and show nothing: no display named, a
// display where no server runs, and a display that goes away after start-up but before the
// window is made each end the start-up with one line naming the display and the reason.
TEST_F(GameExecutableExit, NoWindowEndsTheStartUpWithTheDisplayAndTheReason)
{
    namespace fs = std::filesystem;
    const std::string sRoot = m_dir.Root() + "waiting/";
    fs::create_directories(sRoot + "CommonLua/Core");
    std::ofstream(sRoot + "CommonLua/Core/autorun.lua") << kWaitingAutorun;
    const char* const szShared = getenv("DISPLAY");
    const std::string sShared = szShared ? szShared : "";
    // A server that goes while the game starts, and a display number no server holds. Each test
    // server takes the lowest free number, so a number just freed is soon taken again by another
    // test running beside this one: both numbers are far above them, so the gone server's number
    // stays free while the game looks too. Copies of this test started side by side look in
    // ranges of their own.
    const int nFar = 4000 + int(getpid() % 1000) * 50;
    TEST::XvfbDisplay lost(nFar);
    ASSERT_TRUE(lost.IsReady());
    std::string sUnused;
    for (int n = nFar; sUnused.empty(); ++n)
        if (TEST::XvfbDisplay::IsFreeNumber(n))
            sUnused = ":" + std::to_string(n);
    struct Case {
        const char* szName;
        std::string sEnv;           // set before the game's command
        std::string sDisplayNamed;  // as the line names it
        bool bStopDisplay;          // the server stops before the window is made
    };
    // Without SDL_VIDEODRIVER, as a player starts the game, SDL would fall back to drivers that
    // show nothing.
    const Case cases[] = {
        {"no display", "env -u WAYLAND_DISPLAY DISPLAY=", "(none named)", false},
        {"no server on the display", "env -u WAYLAND_DISPLAY DISPLAY=" + sUnused, sUnused, false},
        {"the server gone before the window", "env -u WAYLAND_DISPLAY DISPLAY=" + lost.Name(), lost.Name(), true},
        {"no display, no driver named", "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=", "(none named)", false},
        {"no server on the display, no driver named", "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=" + sUnused,
         sUnused, false},
    };
    // With no display named SDL tries ":0": where a server answers there, the game's window opens
    // on it, and that case shows nothing here.
    const bool bDisplayZero = fs::exists("/tmp/.X11-unix/X0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        if (c.sDisplayNamed == "(none named)" && bDisplayZero) {
            std::printf("[   NOTE   ] %s: not run, an X server listens on :0\n", c.szName);
            continue;
        }
        fs::remove_all(UserFolder());
        std::thread goer([&] {
            for (int i = 0; i < 1200 && !fs::exists(UserFolder() + "started"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (c.bStopDisplay)
                lost.Stop();
            std::ofstream(UserFolder() + "go") << "go\n";
        });
        PLAT::ChildResult result;
        EXPECT_TRUE(TEST::RunGameCommand(sRoot, TEST::GameCommandIn(m_dir, c.sEnv + " timeout 120 '" + kGame + "'"),
                                         result));
        goer.join();
        EXPECT_EQ(result.m_nExitCode, 1) << result.m_sOut << result.m_sErr;
        const std::string sLine = "cannot open a window on display " + c.sDisplayNamed + ": ";
        EXPECT_EQ(CountOf(result.m_sErr, sLine), 1u) << result.m_sErr;
        EXPECT_EQ(CountOf(ReadLog(), sLine), 1u) << ReadLog();
        EXPECT_EQ(result.m_sErr.find("Sanitizer"), std::string::npos) << result.m_sErr;
        EXPECT_NE(result.m_sOut.find("Msg Autodone\n"), std::string::npos) << result.m_sOut;
    }
    if (!sShared.empty())
        setenv("DISPLAY", sShared.c_str(), 1);
}

// Started from a folder that is no game root, the game says once where it looked for its
// start-up file, and the engine's calls into the missing scripts, made every frame and tick, do
// not flood the log: what 25 s of running (a good part of it the sanitized start-up, slower still
// on a loaded machine) echoed to standard error is a few KB. Nothing asks this game to quit: it is
// killed.
TEST_F(GameExecutableExit, StartedOutsideAGameRootSaysSoOnceAndKeepsTheLogSmall)
{
    namespace fs = std::filesystem;
    const std::string sRoot = m_dir.Root() + "empty/";
    fs::create_directories(sRoot);
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    PLAT::ChildResult result;
    EXPECT_TRUE(TEST::RunGameCommand(sRoot, TEST::GameCommandIn(m_dir, "timeout -s KILL 25 '" + kGame + "'"), result));
    EXPECT_LT(result.m_sErr.size(), 8000u) << result.m_sErr.substr(0, 4000);
    const std::string sLine =
        "The start-up file \"CommonLua/Core/autorun.lua\" is not in the game root " + fs::canonical(sRoot).string() + "/";
    const size_t uAt = result.m_sErr.find(sLine);
    EXPECT_NE(uAt, std::string::npos) << result.m_sErr.substr(0, 4000);
    EXPECT_EQ(result.m_sErr.find(sLine, uAt + 1), std::string::npos);
    // The line is on the disk while the game runs; the missing functions are named.
    EXPECT_NE(ReadLog().find(sLine), std::string::npos);
    EXPECT_NE(result.m_sErr.find("the engine's call of Msg: attempt to call a nil value"), std::string::npos)
        << result.m_sErr.substr(0, 4000);
}

TEST_F(GameExecutableExit, SecondCopyExitsAtOnceWithoutALog)
{
    setenv("XDG_RUNTIME_DIR", (m_dir.Root() + "run").c_str(), 1);
    std::filesystem::create_directories(m_dir.Root() + "run");
    int nLock = PLAT::AcquireInstanceLock("Fefwleg9Spaxg");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_GE(nLock, 0);
    PLAT::ChildResult result = RunGame();
    PLAT::ReleaseInstanceLock(nLock);
    EXPECT_EQ(result.m_nExitCode, 0);
    EXPECT_EQ(result.m_sOut, "");
    EXPECT_EQ(result.m_sErr, "");
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
}

}  // namespace
