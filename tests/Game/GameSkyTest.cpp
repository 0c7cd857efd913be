// End-to-end tests of the sky: the sample sky read in the background and shown above the scene, a cross-fade to the second sample sky, and a sky whose files cannot be read, which ends its prefetch with one report and draws nothing (one run of the game, a picture each).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/EngineScene.h"

namespace {

// The sky scenes, one picture each in one run of the game. "missing": a sky whose files cannot be
// read is prefetched and set; "sample": the sample day sky is prefetched and set; then, with the
// game clock stopped and set by hand, the dusk sky fades in over 2 s from game time 10000 over the
// day sky: "day" at 10000 (the fade's first moment), "mid" at 11000 (half way) and "dusk" at 13000,
// after the fade. Each set sky prints "sky: <name>", the first two with " prefetched <prefetched
// name>". A sky, prefetched, or a clock set by hand is drawn from the next frame built; a few more
// frames let it reach the screen.
const char* const kSkyScene = R"LUA(
    local after_switch = 4
    -- Prefetches the sky; ready once the prefetch has ended and at least after_switch frames were
    -- drawn since, when it sets the sky (through set) and prints its line.
    local function SkyShot(name, path, set)
        local frames, shown = 0, false
        return {name, function() frames = 0 SkyboxPrefetchStart(path) end, after_switch, function()
            frames = frames + 1
            if shown then return true end
            if not SkyboxPrefetchDone() or frames < after_switch then return false end
            shown = true
            set(path)
            return true
        end}
    end
    local function Clock(ms) engineSetTime(ms, ms, ms) end
    PictureSequence({
        SkyShot("missing", "Textures/Sky/none/missing", function(path)
            SetSkybox(path)
            print("sky: " .. GetSkybox() .. " prefetched " .. SkyboxPrefetchedName())
        end),
        SkyShot("sample", "Textures/Sky/sample/day", function(path)
            SetSkybox(path)
            print("sky: " .. GetSkybox() .. " prefetched " .. SkyboxPrefetchedName())
            -- The clock stops for the cross-fade: the frames drawn from here on carry game time 10000.
            engineSetTimeFlow(true, 0, 1000)
            Clock(10000)
        end),
        SkyShot("day", "Textures/Sky/sample/dusk", function(path)
            SetSkybox(path, 0, 2000)
            print("sky: " .. GetSkybox())
        end),
        {"mid", function() Clock(11000) end, after_switch},
        {"dusk", function() Clock(13000) end, after_switch},
    }, function(name) end)
)LUA";

// The sample day sky's colours, from the zenith over the horizon to the haze below it, all have
// more blue than red; the clear colour (white) and an unbound texture (black) have not.
bool SkyColour(const uint8_t* p) { return p[0] > p[2] + 20; }

// The run of the sky scenes, shared by the tests that look at its pictures.
struct SkyRun : TEST::PictureRun {
    SkyRun()
    {
        TEST::EngineScene scene;
        RunIn(scene, kSkyScene, {"missing", "sample", "day", "mid", "dusk"});
    }
};

const SkyRun& Skies()
{
    static const SkyRun s_Run;
    return s_Run;
}

TEST(GameSky, SampleSkyShowsAboveTheScene)
{
    const SkyRun& run = Skies();
    ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("sky: Textures/Sky/sample/day"), std::string::npos)
        << run.m_Result.m_sOut;
    const TEST::TgaPicture& shot = run.m_Shots.at("sample");
    ASSERT_GT(shot.m_nWidth, 0);
    // The scene has no ground under the camera's view: the sky covers the background, the wall
    // above and the floor below, and no pixel of the top or the bottom row keeps the clear colour.
    for (int32_t y : {2, shot.m_nHeight - 3}) {
        int32_t n = 0;
        for (int32_t x = 0; x < shot.m_nWidth; ++x)
            n += SkyColour(shot.Pixel(x, y)) ? 1 : 0;
        const uint8_t* p = shot.Pixel(shot.m_nWidth / 2, y);
        EXPECT_EQ(n, shot.m_nWidth) << "row " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    // The sample's skies initialise: the one failure the log reports is the missing sky's.
    const std::string sAll = run.m_Result.m_sOut + run.m_Result.m_sErr + run.m_sLog;
    const std::string sMissing = "Failed to initialize skybox textures for Textures/Sky/none/missing";
    for (size_t uAt = sAll.find("Failed to initialize skybox"); uAt != std::string::npos;
         uAt = sAll.find("Failed to initialize skybox", uAt + 1))
        EXPECT_EQ(sAll.compare(uAt, sMissing.size(), sMissing), 0) << sAll.substr(uAt, sAll.find('\n', uAt) - uAt);
}

TEST(GameSky, UnreadableSkyEndsItsPrefetchAndKeepsTheClearColour)
{
    const SkyRun& run = Skies();
    ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("sky: Textures/Sky/none/missing prefetched \n"), std::string::npos)
        << run.m_Result.m_sOut;
    const std::string sAll = run.m_Result.m_sOut + run.m_Result.m_sErr + run.m_sLog;
    const std::string sLine = "Failed to initialize skybox textures for Textures/Sky/none/missing.dds";
    const size_t uAt = sAll.find(sLine);
    ASSERT_NE(uAt, std::string::npos) << sAll;
    const TEST::TgaPicture& shot = run.m_Shots.at("missing");
    ASSERT_GT(shot.m_nWidth, 0);
    // The clear colour (the default fog white) stays where no sky was drawn.
    const uint8_t* p = shot.Pixel(shot.m_nWidth / 2, 2);
    EXPECT_EQ(int(p[0]) + int(p[1]) + int(p[2]), 3 * 255);
}

// A frame half way through a cross-fade shows the mean of the two skies: on the top and the
// bottom rows of the picture, where the day and dusk skies differ, each channel lies within a
// small tolerance of the mean (the blend factor is 127 of 255); after the fade only dusk is drawn.
TEST(GameSky, CrossFadeHalfWayShowsTheMeanOfTheTwoSkies)
{
    const SkyRun& run = Skies();
    ASSERT_EQ(run.m_Result.m_nExitCode, 0) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("scene: done"), std::string::npos) << run.m_Result.m_sOut << run.m_Result.m_sErr;
    ASSERT_NE(run.m_Result.m_sOut.find("sky: Textures/Sky/sample/dusk"), std::string::npos) << run.m_Result.m_sOut;
    const TEST::TgaPicture &day = run.m_Shots.at("day"), &mid = run.m_Shots.at("mid"), &dusk = run.m_Shots.at("dusk");
    ASSERT_GT(day.m_nWidth, 0);
    ASSERT_EQ(mid.m_Pixels.size(), day.m_Pixels.size());
    ASSERT_EQ(dusk.m_Pixels.size(), day.m_Pixels.size());
    for (int32_t y : {2, day.m_nHeight - 3}) {
        SCOPED_TRACE("row " + std::to_string(y));
        int32_t nMixed = 0, nDusk = 0;
        for (int32_t x = 0; x < day.m_nWidth; ++x) {
            const uint8_t *a = day.Pixel(x, y), *m = mid.Pixel(x, y), *b = dusk.Pixel(x, y);
            // Day has more blue than red, dusk more red than blue.
            nDusk += b[2] > b[0] + 20 ? 1 : 0;
            bool bMean = true;
            for (int c = 0; c < 3; ++c)
                bMean = bMean && std::abs(2 * int(m[c]) - int(a[c]) - int(b[c])) <= 2 * 8;
            nMixed += bMean ? 1 : 0;
        }
        const uint8_t *a = day.Pixel(day.m_nWidth / 2, y), *m = mid.Pixel(day.m_nWidth / 2, y),
                      *b = dusk.Pixel(day.m_nWidth / 2, y);
        EXPECT_GT(a[0], a[2] + 20) << "day " << int(a[0]) << " " << int(a[1]) << " " << int(a[2]);
        EXPECT_EQ(nDusk, day.m_nWidth) << "dusk " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
        EXPECT_GE(nMixed * 100, day.m_nWidth * 98) << "half way " << int(m[0]) << " " << int(m[1]) << " " << int(m[2]);
    }
}

}  // namespace
