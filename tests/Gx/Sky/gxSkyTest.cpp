// Tests of the sky: cylinder geometry, background loading and its failures, switching and cross-fading, the passes' draw calls, and the sky sprites.
#include "Gx/Sky/gxSky.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "support/CapturedOutput.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Textures by name with ids from 10 on; load states and sizes set by the test; -1 for names
// listed as missing.
class FakeSkyHost : public GX::ISkyHost {
public:
    // Records the request before looking for failures, so a refused name is logged too. A name
    // keeps its id: emplace leaves an existing entry alone, and the size is read before the
    // insert, so the first name gets 10, the second 11.
    GX::TextureId GetTexture(const char* szName, uint8_t) override
    {
        m_Requests.push_back(szName);
        if (m_Missing.count(szName))
            return -1;
        auto [it, bNew] = m_Ids.emplace(szName, int32_t(10 + m_Ids.size()));
        return it->second;
    }
    // Device handles are offset by 100 (id 10 becomes 110), so a texture id passed where a device
    // handle belongs shows up in the recorded calls. Negative ids stay -1.
    int32_t GetDeviceTexture(GX::TextureId nId) override { return nId < 0 ? -1 : 100 + nId; }
    uint8_t GetLoadState(GX::TextureId nId) override { return m_States.count(nId) ? m_States[nId] : m_uDefaultState; }
    // Every texture is 2048 by 256, which makes 2h / w = 512 / 2048 = 0.25, the offset per wall
    // quarter that the sides test expects.
    TAV::Point GetTextureSize(GX::TextureId) override { return {2048, 256}; }
    void ReleaseTexture(GX::TextureId nId) override { m_Released.push_back(nId); }
    int32_t GetGameTime() override { return m_nTime; }
    bool IsTimeStopped() override { return m_bStopped; }

    // Throws for a name that was never requested, so a test cannot compare against an id made up
    // on the spot.
    int32_t Id(const std::string& s) const { return m_Ids.at(s); }

    std::map<std::string, int32_t> m_Ids;
    // Only the presence of a name counts; the mapped value is never read.
    std::map<std::string, int> m_Missing;
    std::map<int32_t, uint8_t> m_States;
    // With 3 a load completes. The tests use 1 for a read still running and 0 or 2 for reads that
    // ended without a texture.
    uint8_t m_uDefaultState = 3;
    std::vector<std::string> m_Requests;
    std::vector<int32_t> m_Released;
    int32_t m_nTime = 1000;
    bool m_bStopped = false;
};

class gxSky : public ::testing::Test {
protected:
    // The render device and the sprite list are global, so the old device is kept for TearDown and
    // sprites left by an earlier test are dropped.
    void SetUp() override
    {
        m_pOld = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.SetShaderCache(&m_Cache);
        GX::ClearSkySprites();
    }
    // The sky resources are released while m_Device is still the current device, since their
    // handles belong to it; only then are the shader cache and the old device put back.
    void TearDown() override
    {
        GX::ClearSkySprites();
        GX::ReleaseSkyResources();
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOld;
    }
    // Prefetches and finishes the load of a path.
    void Load(GX::SkyCylinder& sky, const char* szPath)
    {
        // Prefetch alone does not finish a load; the host is asked for the textures in Update. One
        // Update is enough here because the fake host reports state 3 at once. A failed ASSERT
        // leaves only this helper, not the calling test.
        sky.Prefetch(szPath);
        sky.Update();
        ASSERT_TRUE(sky.IsPrefetchDone());
    }
    void Render(GX::SkyCylinder& sky)
    {
        GX::FrameConstants constants{};
        // Elements 0, 5, 10 and 15 are the diagonal, so view and projection become identity
        // matrices; the other constants stay zero.
        for (float* m : {constants.m_aMatrices[GX::kMxView], constants.m_aMatrices[GX::kMxProjection]})
            for (int i = 0; i < 4; ++i)
                m[5 * i] = 1.0f;
        sky.Render(constants);
    }
    // The texture bound as "DiffuseMap" before each draw of the sky shader.
    TEST::FakeShaderProgram& SkyProgram() { return TEST::ProgramOf(*GX::GetSkyResources().m_pSkyShader); }

    TEST::RecordingRenderDevice m_Device;
    TEST::FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"matViewNoTransProj", 4}, {"matRot", 4}, {"DiffuseMap", 1}, {"TexRemap", 1},
                                            {"SkyboxRemap", 1}, {"diff_modulation", 1}, {"Params", 1}});
    }};
    FakeSkyHost m_Host;
    GX::RenderDevice* m_pOld = nullptr;
};

// The cap is a centre vertex and 40 rim vertices, the wall 11 columns of two: 63 vertices of 20
// bytes make 1260. The indices are 40 cap triangles and 10 wall quads, 120 + 60 = 180 of two
// bytes, which makes 360.
TEST_F(gxSky, GeometryBuffersAndHeights)
{
    GX::CreateSkyResources();
    const auto& r = GX::GetSkyResources();
    EXPECT_EQ(m_Device.Find(r.m_hCylinderVB)->m_nSize, 1260);
    EXPECT_EQ(m_Device.Find(r.m_hCylinderIB)->m_nSize, 360);
    EXPECT_EQ(m_Device.Find(r.m_hFloorVB)->m_nSize, 120);
    // At radius 20 the top is 20 * tan(30 degrees) = 11.5470, and the bottom is 20 * tan(-10
    // degrees) = -3.5265.
    EXPECT_NEAR(GX::SkyZTop(), 11.5470f, 1e-3f);
    EXPECT_NEAR(GX::SkyZCap(), 11.4078f, 1e-3f);
    EXPECT_NEAR(GX::SkyZBottom(), -3.5265f, 1e-3f);

    const std::vector<uint8_t>& vb = *m_Device.BufferBytes(r.m_hCylinderVB);
    const std::vector<uint8_t>& ib = *m_Device.BufferBytes(r.m_hCylinderIB);
    // A vertex is five floats: the position in 0 to 2 and the texture coordinates in 3 and 4.
    auto vertex = [&](int i) {
        std::array<float, 5> v;
        std::memcpy(v.data(), vb.data() + 20 * i, 20);
        return v;
    };
    auto index = [&](int i) {
        uint16_t n;
        std::memcpy(&n, ib.data() + 2 * i, 2);
        return n;
    };
    EXPECT_FLOAT_EQ(vertex(0)[2], GX::SkyZCap());
    // The last cap triangle closes the fan; the strip starts at 45 degrees on the upper rim.
    EXPECT_EQ(index(117), 0);
    EXPECT_EQ(index(118), 40);
    EXPECT_EQ(index(119), 1);
    EXPECT_NEAR(vertex(41)[0], 20.0f * std::cos(0.785398f), 1e-4f);
    EXPECT_FLOAT_EQ(vertex(41)[2], GX::SkyZTop());
    EXPECT_FLOAT_EQ(vertex(62)[4], 1.0f);
    EXPECT_FLOAT_EQ(vertex(62)[3], 1.0f);
    // Wall indices count from the wall's own first vertex, 41, so the last index, 21, means vertex
    // 62, the final one in the buffer.
    const uint16_t expect[6] = {18, 19, 20, 20, 19, 21};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(index(174 + i), expect[i]);
}

TEST_F(gxSky, UncreatableCylinderLeavesNothing)
{
    m_Device.m_bFailCreate = true;
    GX::CreateSkyResources();
    m_Device.m_bFailCreate = false;
    EXPECT_EQ(GX::GetSkyResources().m_hCylinderVB, -1);
    EXPECT_EQ(GX::GetSkyResources().m_hFloorVB, -1);
    // A buffer that could not be created must not be locked for filling either.
    EXPECT_TRUE(m_Device.CallsTo("LockBuffer").empty());
}

TEST_F(gxSky, SidesPassDrawsFourQuarterCopies)
{
    GX::CreateSkyResources();
    GX::SkyCylinder sky(&m_Host);
    Load(sky, "Sky/a");
    // A fade time of 0 shows the sky at once, so the next frame draws one sky and no blend.
    ASSERT_TRUE(sky.SetSky("Sky/a", 0, 0));
    m_Device.ClearCalls();
    Render(sky);
    const auto draws = m_Device.CallsTo("DrawIndexed");
    ASSERT_EQ(draws.size(), 5u);  // the cap, then the wall four times
    EXPECT_EQ(draws[0], "DrawIndexed(0, 120, 0, 0, 1)");
    // The wall geometry covers a quarter of the circle: 60 indices from index 120 on, based at
    // vertex 41, just behind the cap's vertices. Four draws of the same range close the ring.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(draws[i], "DrawIndexed(0, 60, 120, 41, 1)");
    EXPECT_EQ(m_Device.CallsTo("Draw").size(), 1u);  // the floor
    // Opaque: blending off for every pass.
    for (const auto& s : m_Device.CallsTo("SetBlendState"))
        EXPECT_EQ(s, "SetBlendState(0, -1, -1, -1, 0)");
    // The texture offset advances by 2h / w per quarter.
    EXPECT_NEAR(SkyProgram().m_Constants["TexRemap"][0], 3 * 0.25f, 1e-5f);
}

TEST_F(gxSky, SetSkyBeforePrefetchRefusesAndKeepsName)
{
    GX::SkyCylinder sky(&m_Host);
    // Without a finished load SetSky returns false and must leave the name as it was, here empty.
    EXPECT_FALSE(sky.SetSky("Sky/a", 0, 0));
    EXPECT_EQ(sky.GetName(), "");
    sky.Prefetch("Sky/a");
    EXPECT_FALSE(sky.IsPrefetchDone());
    m_Host.m_uDefaultState = 1;  // still reading
    sky.Update();
    EXPECT_FALSE(sky.IsPrefetchDone());
    EXPECT_FALSE(sky.SetSky("Sky/a", 0, 0));
    m_Host.m_uDefaultState = 3;
    sky.Update();
    EXPECT_TRUE(sky.IsPrefetchDone());
    EXPECT_EQ(sky.GetPrefetchedName(), "Sky/a");
    // The same path again, extension and case aside, starts nothing.
    sky.Prefetch("SKY/A.dds");
    EXPECT_TRUE(sky.IsPrefetchDone());
    EXPECT_TRUE(sky.SetSky("Sky/a", 90, 0));
    EXPECT_EQ(sky.GetName(), "Sky/a");
    // The path is given without an extension; the side texture gets ".dds" appended and the top
    // one ".top.dds".
    EXPECT_EQ(sky.GetShownSet().m_nSide, m_Host.Id("Sky/a.dds"));
    EXPECT_EQ(sky.GetShownSet().m_nTop, m_Host.Id("Sky/a.top.dds"));
    // The angle is passed in degrees and kept in radians: 90 becomes pi / 2.
    EXPECT_NEAR(sky.GetShownSet().m_fAngle, 1.5707963f, 1e-5f);
    // A successful SetSky uses up the prefetched set, so its name is empty again.
    EXPECT_EQ(sky.GetPrefetchedName(), "");
}

TEST_F(gxSky, FailedPrefetchesEndAndKeepTheShownSky)
{
    struct Case {
        const char* szWhat;
        bool bMissing;     // the texture manager has no id for the file
        uint8_t uState;    // how the read ends
    };
    const Case cases[] = {{"no texture id", true, 3}, {"read failed", false, 2}, {"nothing read", false, 0}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Each case has its own host, so missing names and load states do not carry over to the
        // next one.
        FakeSkyHost host;
        GX::SkyCylinder sky(&host);
        sky.Prefetch("Sky/old");
        sky.Update();
        ASSERT_TRUE(sky.SetSky("Sky/old", 0, 0));
        host.m_nTime = 500;
        sky.Prefetch("Sky/new");
        // Setting the failure after Prefetch still works because the textures are not requested
        // before Update.
        if (c.bMissing)
            host.m_Missing["Sky/new.dds"] = 1;
        else
            host.m_uDefaultState = c.uState;
        std::string sLog;
        {
            // Captures descriptors 1 and 2, so the message is found whether it goes to standard
            // output or standard error. The second Update checks that the failure is not logged
            // again.
            TEST::CapturedOutput out(1), err(2);
            sky.Update();
            sky.Update();
            sLog = out.Text() + err.Text();
        }
        // A failed load counts as finished, otherwise a caller waiting for it would never get to
        // SetSky.
        EXPECT_TRUE(sky.IsPrefetchDone());
        EXPECT_NE(sLog.find("Failed to initialize skybox textures for Sky/new.dds"), std::string::npos) << sLog;
        EXPECT_EQ(sLog.find("Failed", sLog.find("Failed") + 1), std::string::npos) << "one line only";
        // Taking a failed load succeeds and changes the name, but the old textures stay on screen.
        // The name and the shown set therefore differ from here on.
        EXPECT_TRUE(sky.SetSky("Sky/new", 0, 100));
        EXPECT_EQ(sky.GetName(), "Sky/new");
        EXPECT_EQ(sky.GetShownSet().m_nSide, host.Id("Sky/old.dds"));
        EXPECT_FALSE(sky.SetSky("Sky/new", 0, 0)) << "the failure is taken once";
    }
}

TEST_F(gxSky, FadeAmountAndSwap)
{
    GX::CreateSkyResources();
    GX::SkyCylinder sky(&m_Host);
    Load(sky, "Sky/a");
    ASSERT_TRUE(sky.SetSky("Sky/a", 0, 0));
    Load(sky, "Sky/b");
    const int32_t T = 1000, B = 400;
    m_Host.m_nTime = T;
    ASSERT_TRUE(sky.SetSky("Sky/b", 0, B));
    // No new load while the fade runs in a running session.
    sky.Prefetch("Sky/c");
    sky.Update();
    EXPECT_FALSE(sky.IsPrefetchDone());
    // The amount is 255 * elapsed / fade time, truncated: 255 * 200 / 400 = 127.5 gives 127. At
    // exactly T + B it reaches 255 with the old sky still the shown set; the swap comes only after
    // that.
    const struct {
        int32_t t, a;
    } steps[] = {{T, 0}, {T + B / 2, 127}, {T + B, 255}};
    for (const auto& s : steps) {
        m_Host.m_nTime = s.t;
        Render(sky);
        EXPECT_EQ(sky.GetLastFadeAmount(), s.a) << s.t;
        EXPECT_EQ(sky.GetShownSet().m_nSide, m_Host.Id("Sky/a.dds"));
    }
    // Midway the new sky's wall is drawn weighted by the blend factor.
    m_Host.m_nTime = T + B / 2;
    // The clock went back from T + B to the middle. The amount follows the clock, not the frames
    // drawn before, so it is 127 again.
    m_Device.ClearCalls();
    Render(sky);
    // 127 is 0x7F, repeated in the three colour channels.
    EXPECT_EQ(m_Device.CallsTo("SetBlendFactor").back(), "SetBlendFactor(0x007F7F7F)");
    // Both skies are drawn during a fade, each with one cap and four wall copies: 2 * 5 = 10.
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed").size(), 10u);
    // One time unit past the end is the first moment at which the new set replaces the old one.
    m_Host.m_nTime = T + B + 1;
    m_Device.ClearCalls();
    Render(sky);
    EXPECT_EQ(sky.GetShownSet().m_nSide, m_Host.Id("Sky/b.dds"));
    EXPECT_EQ(sky.GetLastFadeAmount(), 0);
    // Only the new sky from now on: its cap and its wall's four copies.
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed").size(), 5u);
    EXPECT_TRUE(m_Device.CallsTo("SetBlendFactor").empty());
}

TEST_F(gxSky, ResetBlendStopsWithoutSwap)
{
    GX::SkyCylinder sky(&m_Host);
    Load(sky, "Sky/a");
    ASSERT_TRUE(sky.SetSky("Sky/a", 0, 0));
    Load(sky, "Sky/b");
    ASSERT_TRUE(sky.SetSky("Sky/b", 0, 100));
    sky.ResetBlend();
    // Well past the fade's 100 units: had the fade survived ResetBlend, this frame would swap to
    // the second sky.
    m_Host.m_nTime += 1000;
    Render(sky);
    EXPECT_EQ(sky.GetShownSet().m_nSide, m_Host.Id("Sky/a.dds"));
}

TEST_F(gxSky, EmptyPathFadesToNoSky)
{
    GX::CreateSkyResources();
    GX::SkyCylinder sky(&m_Host);
    Load(sky, "Sky/a");
    ASSERT_TRUE(sky.SetSky("Sky/a", 0, 0));
    // The empty path has nothing to read, so SetSky accepts it without an Update in between.
    sky.Prefetch("");
    ASSERT_TRUE(sky.SetSky("", 0, 0));
    m_Device.ClearCalls();
    Render(sky);
    EXPECT_TRUE(m_Device.CallsTo("DrawIndexed").empty());
}

TEST_F(gxSky, SkyTopOffLoadsOnlyTheSide)
{
    const int64_t nOld = GX::g_nRenderSkyTop.m_nValue;
    // Switched off before the load, because the setting decides which textures are requested as
    // well as what is drawn.
    GX::g_nRenderSkyTop.m_nValue = 0;
    GX::CreateSkyResources();
    GX::SkyCylinder sky(&m_Host);
    Load(sky, "Sky/a");
    ASSERT_TRUE(sky.SetSky("Sky/a", 0, 0));
    m_Device.ClearCalls();
    Render(sky);
    GX::g_nRenderSkyTop.m_nValue = nOld;
    // The top falls back to the side's texture id, and only the four wall copies remain: no cap
    // and no floor.
    EXPECT_EQ(sky.GetShownSet().m_nTop, sky.GetShownSet().m_nSide);
    EXPECT_EQ(m_Device.CallsTo("DrawIndexed").size(), 4u);
    EXPECT_TRUE(m_Device.CallsTo("Draw").empty());
}

TEST_F(gxSky, SpriteRectsAndSegments)
{
    GX::SkySprite s;
    s.m_Start = {{0, 0, 0}, {100, 100, 0}};
    s.m_End = {{1000, 200, 0}, {1100, 300, 0}};
    s.m_nStartTime = 100, s.m_nEndTime = 200;
    struct Case {
        int32_t t;
        // Before the start and after the end the rectangle is held. At 150, halfway from 100 to
        // 200, x0 is 0 + 1000 * 50 / 100 = 500.
        int64_t x0, y0, x1, y1;
    } cases[] = {{0, 0, 0, 100, 100}, {150, 500, 100, 600, 200}, {500, 1000, 200, 1100, 300}};
    for (const Case& c : cases) {
        int64_t x0, y0, x1, y1;
        GX::SkySpriteRect(s, c.t, x0, y0, x1, y1);
        EXPECT_EQ(std::make_tuple(x0, y0, x1, y1), std::make_tuple(c.x0, c.y0, c.x1, c.y1)) << c.t;
    }
    // Script integers near the limits interpolate without overflow.
    s.m_Start = {{0, 0, 0}, {0, 0, 0}};
    s.m_End = {{2000000000, 0, 0}, {2000000000, 0, 0}};
    s.m_nStartTime = 0, s.m_nEndTime = 2000000000;
    int64_t x0, y0, x1, y1;
    GX::SkySpriteRect(s, 1000000000, x0, y0, x1, y1);
    EXPECT_EQ(x0, 1000000000);
    // Equal times: the end state.
    s.m_nEndTime = 0;
    GX::SkySpriteRect(s, -5, x0, y0, x1, y1);
    EXPECT_EQ(x1, 2000000000);

    // Forty segments over 4096 units are 102.4 each, so a width of 102 takes one and 103 takes
    // two. Empty or reversed spans give 0, and wider ones stop at 40.
    const struct {
        int64_t x0, x1;
        int32_t n;
    } segs[] = {{0, 0, 0}, {10, 5, 0}, {0, 1, 1}, {0, 102, 1}, {0, 103, 2}, {0, 4096, 40}, {-5, 2000000000, 40}};
    for (const auto& c : segs)
        EXPECT_EQ(GX::SkySpriteSegments(c.x0, c.x1), c.n) << c.x0 << ".." << c.x1;
}

TEST_F(gxSky, SpritesDrawAroundTheSkyWithTheirBlend)
{
    GX::CreateSkyResources();
    // No sky is set here, so the Draw calls below are the sprites' alone; the floor would add one.
    GX::SkyCylinder sky(&m_Host);
    const TAV::Box full{{0, 0, 0}, {4096, 512, 0}};
    // x = 1024 is a quarter of 4096, hence azimuth 90 degrees. y = 256 is half of 512, hence
    // halfway between 30 and -10 degrees, which is 10.
    const TAV::Box small{{1024, 256, 0}, {1100, 300, 0}};
    GX::g_SkySprites.Add({"a.dds", -1, full, full, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0});
    GX::g_SkySprites.Add({"b.dds", -1, small, small, 0xFF000000, 0xFF000000, 0, 0, 1, 0});
    GX::g_SkySprites.Add({"c.dds", -1, small, small, 0xFF000000, 0xFF000000, 0, 0, 2, 0});
    GX::g_SkySprites.Add({"d.dds", -1, small, small, 0xFF000000, 0xFF000000, 0, 0, 7, 0});
    m_Device.ClearCalls();
    Render(sky);
    // The full-width sprite has 40 segments of 6 vertices, 240 in all; a width of 76 needs a
    // single segment.
    EXPECT_EQ(m_Device.CallsTo("Draw"),
              (std::vector<std::string>{"Draw(0, 240, 0)", "Draw(0, 6, 0)", "Draw(0, 6, 0)", "Draw(0, 6, 0)"}));
    // 240 vertices of 20 bytes are 4800. The smaller sprites reuse that buffer from its start,
    // which is why it holds the last sprite afterwards.
    EXPECT_EQ(m_Device.CallsTo("CreateVertexBuffer"), (std::vector<std::string>{"CreateVertexBuffer(4800, 1)"}));
    // The first call switches blending on, then the modes 0, 1 and 2 each set their factors. Mode
    // 7 makes no call, so the fourth sprite is drawn with the factors left by mode 2.
    EXPECT_EQ(m_Device.CallsTo("SetBlendState"),
              (std::vector<std::string>{"SetBlendState(1, -1, -1, -1, 0)", "SetBlendState(-1, 6, 7, -1, 0)",
                                        "SetBlendState(-1, 6, 1, -1, 0)", "SetBlendState(-1, 1, 7, -1, 0)"}));
    // The last sprite's first vertex: azimuth 90 degrees, elevation 10 degrees.
    const std::vector<uint8_t>& vb = *m_Device.BufferBytes(GX::GetSkyResources().m_hSpriteVB);
    float v[5];
    std::memcpy(v, vb.data(), 20);
    EXPECT_NEAR(v[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v[1], 20.0f, 1e-4f);
    EXPECT_NEAR(v[2], 20.0f * std::tan(10.0f * 3.14159265f / 180.0f), 1e-4f);
}

TEST_F(gxSky, SpriteIdsNeverReused)
{
    const TAV::Box b{{0, 0, 0}, {10, 10, 0}};
    const int32_t a = GX::AddSkySprite("a.dds", b, b, 0, 0, 0, 0, 0);
    const int32_t c = GX::AddSkySprite("b.dds", b, b, 0, 0, 0, 0, 0);
    EXPECT_GT(c, a);
    // Removing an unknown id must leave the list alone.
    GX::RemoveSkySprite(12345);
    EXPECT_EQ(GX::g_SkySprites.Copy().size(), 2u);
    GX::RemoveSkySprite(a);
    ASSERT_EQ(GX::g_SkySprites.Copy().size(), 1u);
    EXPECT_EQ(GX::g_SkySprites.Copy()[0].m_nId, c);
    GX::ClearSkySprites();
    // Clearing the list does not restart the ids, so an id kept from before cannot name a newer
    // sprite.
    EXPECT_GT(GX::AddSkySprite("c.dds", b, b, 0, 0, 0, 0, 0), c);
}

}  // namespace
