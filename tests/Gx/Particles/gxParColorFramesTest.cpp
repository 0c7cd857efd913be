// Tests of Colorize, Dissolve, TexturePickFrame and TextureAnimate: colours by seed and over the life, the alpha-test threshold, and texture frames at birth and by age.
#include "Gx/Particles/gxParColorFrames.h"

#include "ParticleLooksFixture.h"

#include "Orb/Script/luaConfigVars.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace GX {
// Drives one colour or texture behaviour at a time through the fixture and checks the particle
// fields it writes. Each test makes a behaviour with new, sets its fields and hands it to Build,
// then passes particles of a chosen age, lifetime and seed to Birth, Update or both. The texture
// tests set the atlas size after Build and before the first particle runs. Expected values are
// exact integers, so they pin the rounding as well as the formula. The overdraw switch is a global
// that outlives a test, which is why the fixture resets it.
extern ORB::LuaInt g_nParticlesShowOverdraw;
}

namespace {

using namespace GX::Particles;

class ParColorFramesTest : public TEST::ParticleLooksFixture {
protected:
    // Runs after each test, even one that failed. With the switch left at 1, later colour tests in
    // the same process would get white in p.color.
    void TearDown() override
    {
        GX::g_nParticlesShowOverdraw.m_nValue = 0;
        ParticleLooksFixture::TearDown();
    }
    // The four colours land in the fields in the order min, max, mid, end, which OneOfFour uses as
    // entries 0 to 3. m_middlePos keeps its default unless the caller sets it.
    static Colorize* MakeColorize(ColorizeType type, uint32_t uMin, uint32_t uMax, uint32_t uMid, uint32_t uEnd)
    {
        auto* c = new Colorize();
        c->m_type = type;
        c->m_startMin.m_value = uMin;
        c->m_startMax.m_value = uMax;
        c->m_mid.m_value = uMid;
        c->m_end.m_value = uEnd;
        return c;
    }
};

TEST_F(ParColorFramesTest, StartColourIsAGreyOfTheSeedsLowByte)
{
    Build(MakeColorize(ColorizeType::StartOnly, 0xFF000000u, 0xFFFFFFFFu, 0, 0));
    // 0x1234 has bits above the low byte, which must not count: g is 0x34 and the colour
    // 0x80343434. The base colour is expected with a zero top byte, though both limits carry 0xFF
    // there.
    for (int32_t nSeed : {0, 1, 0x7F, 0x1234, 0x7FFFFFFF}) {
        GX::Particle p = Fresh(0, 1000, nSeed);
        Birth(p);
        const uint32_t g = uint32_t(nSeed) & 0xFF;
        EXPECT_EQ(p.color, 0x80000000u | g << 16 | g << 8 | g) << nSeed;
        EXPECT_EQ(p.custom.baseColor, g << 16 | g << 8 | g) << nSeed;
        // Type 0 changes nothing later.
        p.age = 500;
        Update(p);
        EXPECT_EQ(p.color & 0xFFu, g) << nSeed;
    }
}

// Each channel moves by a truncated step. Half way from 0 to 255 is 127.5, so blue gives 0x7F; at
// tick 1999 of 2000 it is 254.87, so 0xFE. For age 1250 the share is 0.625, and (0.625 - 0.25) /
// 0.75 is half way from mid to end: red falls by 127 to 0x80 while blue rises to 0x7F.
TEST_F(ParColorFramesTest, ColourRunsToTheEndOrThroughTheMid)
{
    struct Case {
        const char* szName;
        ColorizeType type;
        float fMiddlePos;
        int32_t nAge;
        int32_t nLife;
        uint32_t uRgb;
    };
    // From black through red (mid) to blue (end); a life of 2000 ticks.
    const Case cases[] = {
        {"to end, half", ColorizeType::ToEnd, 0.0f, 1000, 2000, 0x00007F},
        {"to end, last tick", ColorizeType::ToEnd, 0.0f, 1999, 2000, 0x0000FE},
        {"through mid at a quarter", ColorizeType::ThroughMid, 0.25f, 500, 2000, 0xFF0000},
        {"through mid, an eighth", ColorizeType::ThroughMid, 0.25f, 250, 2000, 0x7F0000},
        {"through mid, after it", ColorizeType::ThroughMid, 0.25f, 1250, 2000, 0x80007F},
        {"middle_pos 0 passes the mid at once", ColorizeType::ThroughMid, 0.0f, 1, 2000, 0xFF0000},
        {"endless: as born", ColorizeType::ToEnd, 0.0f, 1000000, INT32_MAX, 0x000000},
    };
    for (const Case& c : cases) {
        m_def.ClearBehaviors();
        // Equal start limits make every particle black at birth, whatever its seed.
        Colorize* pColorize = MakeColorize(c.type, 0xFF000000u, 0xFF000000u, 0x00FF0000u, 0x000000FFu);
        pColorize->m_middlePos = c.fMiddlePos;
        Build(pColorize);
        GX::Particle p = Fresh(0, c.nLife);
        Birth(p);
        p.age = c.nAge;
        Update(p);
        EXPECT_EQ(p.color, 0x80000000u | c.uRgb) << c.szName;
    }
}

TEST_F(ParColorFramesTest, OneOfFourPicksBySeedAndOverdrawKeepsTheDrawnColour)
{
    Build(MakeColorize(ColorizeType::OneOfFour, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u));
    for (int32_t nSeed = 0; nSeed < 8; ++nSeed) {
        GX::Particle p = Fresh(0, 1000, nSeed);
        Birth(p);
        // The low two bits of the seed choose the entry: seed 6 gives index 2, so 0x11111111 * 3 =
        // 0x33333333. Unlike the blended start colour, the base colour keeps the entry's top byte.
        const uint32_t u = 0x11111111u * uint32_t((nSeed & 3) + 1);
        EXPECT_EQ(p.custom.baseColor, u);
        EXPECT_EQ(p.color, 0x80000000u | (u & 0xFFFFFF));
    }
    // Overdraw replaces only p.color with white; the picked entry for seed 2 must still be in
    // baseColor.
    GX::g_nParticlesShowOverdraw.m_nValue = 1;
    GX::Particle p = Fresh(0, 1000, 2);
    Birth(p);
    EXPECT_EQ(p.custom.baseColor, 0x33333333u);
    EXPECT_EQ(p.color, 0x80FFFFFFu);
}

TEST_F(ParColorFramesTest, DissolveRaisesTheAlphaTestOverTheLife)
{
    auto* d = new Dissolve();
    d->m_type = ColorizeType::ToEnd;
    d->m_startMin.m_value = d->m_startMax.m_value = 0;
    d->m_end.m_value = 255;
    Build(d);
    // The end value 255 times the age share, truncated: 500 of 2000 gives 63.75, so 63, and the
    // last tick gives 254, not 255.
    const std::pair<int32_t, int32_t> ages[] = {{0, 0}, {500, 63}, {1000, 127}, {1999, 254}};
    GX::Particle p = Fresh(0, 2000, 0x1234);
    Birth(p);
    EXPECT_EQ(p.param, 0);
    for (const auto& [nAge, nParam] : ages) {
        p.age = nAge;
        Update(p);
        EXPECT_EQ(p.param, nParam) << nAge;
    }
    // The start range by the seed's low 16 bits, scrambled.
    d = static_cast<Dissolve*>(m_pBehavior);
    // With limits 0 and 65535 the scrambled 16 bits reach param unscaled. 0x9067 is the seed that
    // scrambles to 0, and flipping its lowest bit gives 1.
    d->m_startMax.m_value = 65535;
    GX::Particle q = Fresh(0, 2000, 0x9067);
    Birth(q);
    EXPECT_EQ(q.param, 0);
    q = Fresh(0, 2000, 0x9066);
    Birth(q);
    EXPECT_EQ(q.param, 1);
    EXPECT_EQ(q.custom.baseParam, 1);
}

// Frames as "column,row" joined by spaces.
std::string Frames(const std::vector<GX::Particle>& v)
{
    std::string s;
    for (const GX::Particle& p : v)
        s += (s.empty() ? "" : " ") + std::to_string(p.frameX) + "," + std::to_string(p.frameY);
    return s;
}

TEST_F(ParColorFramesTest, PickFrameGivesSuccessiveParticlesTheirFrames)
{
    struct Case {
        AnimType type;
        const char* szFrames;
    };
    // Frames count along a row first, so in a 2 by 2 atlas frame 2 is "0,1". Six births run past
    // the four frames: Cycle wraps to 0, PingPong shows the last frame twice before turning back,
    // and CycleOnce stays on frame 0 at birth.
    const Case cases[] = {
        {AnimType::Cycle, "0,0 1,0 0,1 1,1 0,0 1,0"},
        {AnimType::PingPong, "0,0 1,0 0,1 1,1 1,1 0,1"},
        {AnimType::CycleOnce, "0,0 0,0 0,0 0,0 0,0 0,0"},
    };
    for (const Case& c : cases) {
        m_def.ClearBehaviors();
        auto* pPick = new TexturePickFrame();
        pPick->m_animType = c.type;
        Build(pPick);
        SetAtlas(2, 2);
        std::vector<GX::Particle> v(6, Fresh(0, 100));
        for (GX::Particle& p : v)
            Birth(p);
        EXPECT_EQ(Frames(v), c.szFrames) << int(c.type);
    }
    // Random stays inside the atlas.
    m_def.ClearBehaviors();
    Build(new TexturePickFrame());
    SetAtlas(3, 2);
    for (int i = 0; i < 40; ++i) {
        GX::Particle p = Fresh(0, 100);
        Birth(p);
        EXPECT_LT(p.frameX, 3);
        EXPECT_LT(p.frameY, 2);
    }
}

TEST_F(ParColorFramesTest, AnimateStepsThroughTheAtlasByAge)
{
    struct Case {
        AnimType type;
        std::vector<int32_t> ages;
        const char* szFrames;
    };
    // At 10 frames a second a frame lasts 100 ticks. With eight frames PingPong repeats after 16
    // steps: age 900 is step 9, which mirrors to frame 6, or "2,1". Cycle at 1099 is step 10, so
    // frame 2; CycleOnce at 5000 stays on frame 7.
    const Case cases[] = {
        {AnimType::PingPong,
         {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1500, 1600, 1700},
         "0,0 1,0 2,0 3,0 0,1 1,1 2,1 3,1 3,1 2,1 0,0 0,0 1,0"},
        {AnimType::Cycle, {0, 300, 400, 700, 800, 1099}, "0,0 3,0 0,1 3,1 0,0 2,0"},
        {AnimType::CycleOnce, {0, 600, 700, 5000}, "0,0 2,1 3,1 3,1"},
    };
    for (const Case& c : cases) {
        m_def.ClearBehaviors();
        auto* pAnimate = new TextureAnimate();
        pAnimate->m_animType = c.type;
        pAnimate->m_fps = 10;
        Build(pAnimate);
        SetAtlas(4, 2);
        std::vector<GX::Particle> v;
        for (int32_t nAge : c.ages) {
            // No Birth is called, so the frame has to come from the age alone.
            v.push_back(Fresh(nAge, 100000));
            Update(v.back());
        }
        EXPECT_EQ(Frames(v), c.szFrames) << int(c.type);
    }
}

TEST_F(ParColorFramesTest, AnAtlasWithoutFramesLeavesFrameZero)
{
    // The products are 0, 0 and -2. Age 700 would ask for frame 7, and wrapping that by a count of
    // zero would be an integer division by zero.
    for (const auto& [nCols, nRows] : {std::pair{0, 0}, std::pair{4, 0}, std::pair{-1, 2}}) {
        m_def.ClearBehaviors();
        auto* pAnimate = new TextureAnimate();
        pAnimate->m_animType = AnimType::Cycle;
        pAnimate->m_fps = 10;
        Build(pAnimate);
        SetAtlas(nCols, nRows);
        GX::Particle p = Fresh(700, 1000);
        Update(p);
        EXPECT_EQ(p.frameX, 0);
        EXPECT_EQ(p.frameY, 0);
    }
}

}  // namespace
