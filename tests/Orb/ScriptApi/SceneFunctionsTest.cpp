// Tests of the scene script functions: scene parameters over time and their view forms, cube maps, the reverb table, the sky and its sprites, and the camera offset.
#include "Orb/ScriptApi/SceneFunctions.h"

#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Sky.h"
#include "Orb/World/ViewsLayout.h"
#include "support/EngineScriptTest.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A back buffer of 1024 x 512 pixels.
class WideBackBuffer : public ORB::IWorldRenderer {
public:
    void GetBackBufferSize(int32_t& nWidth, int32_t& nHeight) override
    {
        nWidth = 1024;
        nHeight = 512;
    }
};

// Gives a test a script state with the scene functions, two views, a session whose clock the test
// sets, and a list of the reports scripts raise. The engine reaches the layout and the session
// through global pointers into this object, so TearDown has to clear them before the members go.
class SceneFunctions : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::LuaRegisterGlobals(L, ORB::g_SceneFunctionsExports);
        ORB::LuaRegisterGlobals(L, ORB::g_SceneFunctionsEntityExports);
        // Joins its arguments into one string with single spaces. select('#') counts nils as well,
        // so a nil result reads as "nil", while a call that returns no values gives an empty
        // string.
        Run("function join(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end "
            "return table.concat(t, ' ') end");
        m_sEvalWith = "join";
        m_pLayout = std::make_unique<ORB::ViewsLayout>();
        // Scripts count the two views as 1 and 2, while GetSceneParams counts them as 0 and 1.
        m_pLayout->SetViewCount(2);
        ORB::g_pViewsLayout = m_pLayout.get();
        ORB::g_pGameSession = &m_session;
        ORB::GetEngineServices().Reset();
        At(0);
        Reports().clear();
        m_pfnSavedObserver = ORB::SetLuaReportObserver([](const char* sz) { Reports().push_back(sz); });
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pfnSavedObserver);
        ORB::g_pViewsLayout = nullptr;
        ORB::g_pGameSession = nullptr;
        ORB::GetEngineServices().Reset();
        GX::g_SkySprites.Clear();
        ORB::GetSceneRendererStandIn().GetSky()->Reset();
        EngineScriptTest::TearDown();
    }
    void At(int32_t nTime) { m_session.SetClocks(nTime, nTime, nTime); }
    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> s_reports;
        return s_reports;
    }
    // Returns the first report, or an empty string if there is none, and drops the rest. An
    // expected empty string therefore shows that nothing was reported since the list was last
    // cleared.
    static std::string TakeReport()
    {
        std::string s = Reports().empty() ? "" : Reports().front();
        Reports().clear();
        return s;
    }

    ORB::GameSession m_session;
    std::unique_ptr<ORB::ViewsLayout> m_pLayout;
    ORB::LuaReportObserver m_pfnSavedObserver = nullptr;
};

TEST_F(SceneFunctions, SceneParametersMoveOverTime)
{
    Run("SetSceneParam('SkyFogStart', 500, 0)");
    EXPECT_EQ(Eval("GetSceneParam('SkyFogStart')"), "500");
    Run("SetSceneParam('SkyFogEnd', 1000, 2000)");
    // The move runs in a straight line from 0 at time 0 to 1000 at time 2000, so time 1500 gives
    // 1000 * 1500 / 2000 = 750. Past the end the target holds.
    const struct {
        int32_t nTime;
        const char* szValue;
    } times[] = {{0, "0"}, {1000, "500"}, {1500, "750"}, {2000, "1000"}, {9000, "1000"}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.nTime);
        At(t.nTime);
        EXPECT_EQ(Eval("GetSceneParam('SkyFogEnd')"), t.szValue);
    }
    // A new target starts from the value shown.
    At(1000);
    // The loop left the clock at 9000, but the value follows the clock at the time of the read, so
    // back at 1000 it is 500 again. Halfway through the new move to 0 it is 250.
    Run("SetSceneParam('SkyFogEnd', 0, 1000)");
    At(1500);
    EXPECT_EQ(Eval("GetSceneParam('SkyFogEnd')"), "250");
    Run("SetSceneParam('NoSuchParam', 7, 0)");
    EXPECT_EQ(Eval("GetSceneParam('NoSuchParam')"), "0");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(SceneFunctions, ViewFormsReachEitherView)
{
    // The rows share one layout and run in order: the third sets view 1 to 5 and still finds the
    // 301 that the second left in view 2. A view is given as a number or a numeric string, and
    // without one view 1 is meant. Refused reads answer 0.
    const struct {
        const char* szCall;
        const char* szRead;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"SetSceneParam(2, 'SkyFogStart', 300, 0)", "GetSceneParam(2, 'SkyFogStart'), GetSceneParam(1, 'SkyFogStart')", "300 0", ""},
        {"SetSceneParam('2', 'SkyFogStart', 301, 0)", "GetSceneParam('2', 'SkyFogStart')", "301", ""},
        {"SetSceneParam('SkyFogStart', 5, 0)", "GetSceneParam('SkyFogStart'), GetSceneParam(2, 'SkyFogStart')", "5 301", ""},
        {"SetSceneParam(3, 'SkyFogStart', 9, 0)", "GetSceneParam(3, 'SkyFogStart')", "0",
         "ORB::l_GetSceneParam: nView == 1 || nView == 2"},
        {"SetSceneParam(0, 'SkyFogStart', 9, 0)", "GetSceneParam(0, 'SkyFogStart')", "0",
         "ORB::l_GetSceneParam: nView == 1 || nView == 2"},
        {"SetSceneParam('SkyFogStart', 9)", "GetSceneParam()", "0", "ORB::l_GetSceneParam: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        Reports().clear();
        Run(c.szCall);
        EXPECT_EQ(Eval(c.szRead), c.szResult);
        // A setter that refuses its view reports too, ahead of the read, so the last entry is the
        // read's.
        EXPECT_EQ(Reports().empty() ? "" : Reports().back(), c.szReport);
    }
    EXPECT_EQ(m_pLayout->GetSceneParams(0).GetParam(TAV::StrID("SkyFogStart"), 0, 0), 5);
    EXPECT_EQ(m_pLayout->GetSceneParams(1).GetParam(TAV::StrID("SkyFogStart"), 0, 0), 301);
    Reports().clear();
    Run("SetSceneParam(3, 'SkyFogStart', 9, 0)");
    EXPECT_EQ(TakeReport(), "ORB::l_SetSceneParam: nView == 1 || nView == 2");
}

TEST_F(SceneFunctions, VectorAndColourParameters)
{
    // A vector parameter takes an index; a colour moves per channel.
    Run("SetSceneParam('DebugConst', 1, 700, 0)");
    EXPECT_EQ(Eval("GetSceneParam('DebugConst', 1), GetSceneParam('DebugConst', 0), GetSceneParam('DebugConst', 99)"), "700 0 0");
    // Both calls run at time 0, so the move starts from black. Halfway, 0xFF gives 0x7F and 0x80
    // gives 0x40; halving the colour as one number would give 0x007F8040, with part of the red
    // spilt into green.
    Run("SetSceneParam('FogColor', 0x00000000, 0) SetSceneParam('FogColor', 0x00FF0080, 1000)");
    At(500);
    EXPECT_EQ(Eval("GetSceneParam('FogColor')"), std::to_string(0x007F0040));
}

TEST_F(SceneFunctions, WithoutAViewsLayoutNothingIsKept)
{
    ORB::g_pViewsLayout = nullptr;
    Run("SetSceneParam('SkyFogStart', 500, 0) SetCubemap('env') SetReverbParameters({Room = 1}, 0)");
    // GetCubemap answers an empty string here, which leaves two spaces side by side; a nil would
    // read as "nil". GetReverbParameters returns no values at all, hence the count of 0.
    EXPECT_EQ(Eval("GetSceneParam('SkyFogStart'), GetCubemap(), select('#', GetReverbParameters())"), "0  0");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(SceneFunctions, CubemapsSwitchAtHalfTheTime)
{
    At(1000);
    // The switch falls at the current time plus half the given one: 1000 + 400 / 2 = 1200.
    Run("SetCubemap('harbour', 400)");
    EXPECT_EQ(m_pLayout->GetSceneParams(0).m_strCubemap, "harbour");
    EXPECT_EQ(m_pLayout->GetSceneParams(0).m_nCubemapTime, 1200);
    // The same name keeps its switch time.
    At(5000);
    Run("SetCubemap('harbour', 400)");
    EXPECT_EQ(m_pLayout->GetSceneParams(0).m_nCubemapTime, 1200);
    Run("SetCubemap('storm')");
    EXPECT_EQ(m_pLayout->GetSceneParams(0).m_nCubemapTime, 0);
    Run("SetCubemap(2, 'night', 1000)");
    EXPECT_EQ(m_pLayout->GetSceneParams(1).m_nCubemapTime, 5500);
    // The name set last is answered at once, even though view 2 switches at 5500 and the clock
    // still stands at 5000.
    EXPECT_EQ(Eval("GetCubemap(), GetCubemap(1), GetCubemap(2)"), "storm storm night");
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } refused[] = {
        {"SetCubemap(3, 'x', 0)", "nil", "ORB::l_SetCubemap: nView == 1 || nView == 2"},
        {"SetCubemap()", "nil", "ORB::l_SetCubemap: "},
        {"GetCubemap(0)", "", "ORB::l_GetCubemap: nView == 1 || nView == 2"},
        {"GetCubemap('x')", "", "ORB::l_GetCubemap: "},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

TEST_F(SceneFunctions, ReverbParametersRoundTrip)
{
    // The position in this list decides the value a key gets below, from -100 for DryLevel down to
    // -115 for AirAbsorptionHF. No two are equal, so keys that were mixed up would show.
    const char* const keys[] = {"DryLevel",        "Room",        "RoomHF",           "RoomRolloffFactor",
                                "DecayTime",       "DecayHFRatio", "ReflectionsLevel", "ReflectionsDelay",
                                "ReverbLevel",     "ReverbDelay", "Diffusion",        "Density",
                                "HFReference",     "RoomLF",      "LFReference",      "AirAbsorptionHF"};
    EXPECT_EQ(Eval("GetReverbParameters().DecayTime, GetReverbParameters().HFReference, "
                   "GetReverbParameters().AirAbsorptionHF"),
              "100 5000 -5");
    std::string sTable = "{";
    for (size_t i = 0; i < std::size(keys); ++i)
        sTable += std::string(keys[i]) + " = " + std::to_string(-100 - int(i)) + ", ";
    Run(("SetReverbParameters(" + sTable + "}, 0)").c_str());
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(Eval(std::string("GetReverbParameters().") + keys[i]), std::to_string(-100 - int(i)));
    }
    // The listener reads the air absorption the table set (-115, clamped to its range).
    float afReverb[ORB::SceneParams::kReverbCount] = {};
    // The script reads back -115 while the listener gets -100, so the range applies on the way out
    // and the stored value stays as set.
    m_pLayout->GetSceneParams(0).GetReverbParams(0, afReverb);
    EXPECT_EQ(afReverb[ORB::SceneParams::kReverbCount - 1], -100.0f);
    // Absent keys and values that are no numbers keep their parameter; a time moves the others.
    Run("SetReverbParameters({Room = -2000, RoomHF = 'loud'}, 1000)");
    At(500);
    EXPECT_EQ(Eval("GetReverbParameters().Room, GetReverbParameters().RoomHF, GetReverbParameters().DryLevel"),
              "-1050 -102 -100");
    EXPECT_EQ(Eval("SetReverbParameters({}, 'soon')"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetReverbParameters: ");
    EXPECT_EQ(Eval("SetReverbParameters(0)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetReverbParameters: ");
}

TEST_F(SceneFunctions, WithoutASkyTheSkyFunctionsAnswerEmpty)
{
    Run("SetSkybox('Sky/Clouds', 90, 500) SkyboxPrefetchStart('Sky/Night') SkyboxReset()");
    // The two names are empty strings around "true". Prefetching counts as done, so a script that
    // waits for it goes on even with no sky.
    EXPECT_EQ(Eval("GetSkybox(), SkyboxPrefetchDone(), SkyboxPrefetchedName()"), " true ");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(SceneFunctions, TheStandInSkyKeepsWhatItIsTold)
{
    ORB::GetEngineServices().SetSceneRenderer(&ORB::GetSceneRendererStandIn());
    GX::SkyRecord& sky = static_cast<GX::SkyRecord&>(*ORB::GetSceneRendererStandIn().GetSky());
    Run("SetSkybox('Sky/Clouds', 90, 500)");
    EXPECT_EQ(Eval("GetSkybox()"), "Sky/Clouds");
    // The script gives degrees and the sky keeps radians: 90 becomes pi / 2.
    EXPECT_FLOAT_EQ(sky.GetRotation(), 1.5707964f);
    EXPECT_EQ(sky.GetBlendTime(), 500);
    Run("SetSkybox('Sky/Dusk')");
    EXPECT_EQ(sky.GetBlendTime(), 0);
    Run("SkyboxPrefetchStart('Sky/Night')");
    EXPECT_EQ(Eval("SkyboxPrefetchDone(), SkyboxPrefetchedName()"), "true ") << "no sky loads it";
    Run("SkyboxReset()");
    EXPECT_EQ(Eval("GetSkybox(), SkyboxPrefetchedName()"), " ");
    EXPECT_EQ(Eval("SetSkybox()"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetSkybox: ");
    EXPECT_EQ(Eval("SkyboxPrefetchStart()"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SkyboxPrefetch: ");
}

TEST_F(SceneFunctions, SkySpritesGetIncreasingIds)
{
    const std::string sArgs = "'Sky/Moon', box(0, 0, 10, 10), box(5, 5, 20, 20), 0, 1000, 0xFFFFFFFF, 0x80FFFFFF, 1";
    // The first id is read and the others are compared with it, so the test does not depend on
    // where the counter stands.
    const int32_t nFirst = std::stoi(Eval("AddSkySprite(" + sArgs + ")"));
    EXPECT_EQ(Eval("AddSkySprite(" + sArgs + ")"), std::to_string(nFirst + 1));
    EXPECT_EQ(Eval("AddSkySprite(" + sArgs + ")"), std::to_string(nFirst + 2));
    // Takes out the middle sprite; an id that is not in the list, such as -5, is passed over.
    Run(("RemoveSkySprite(" + std::to_string(nFirst + 1) + ") RemoveSkySprite(-5)").c_str());
    const std::vector<GX::SkySprite> sprites = GX::g_SkySprites.Copy();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].m_nId, nFirst);
    EXPECT_EQ(sprites[1].m_nId, nFirst + 2);
    EXPECT_EQ(sprites[0].m_strTexture, "Sky/Moon");
    EXPECT_EQ(sprites[0].m_End.min.x, 5);
    EXPECT_EQ(sprites[0].m_End.max.y, 20);
    EXPECT_EQ(sprites[0].m_uEndColor, 0x80FFFFFFu);
    EXPECT_EQ(sprites[0].m_nBlend, 1);
    Run("ClearSkySprites()");
    EXPECT_TRUE(GX::g_SkySprites.Copy().empty());
    const char* const refused[] = {
        "AddSkySprite('Sky/Moon', box(0, 0, 10, 10), box(5, 5, 20, 20), 0, 1000, 0, 0)",
        "AddSkySprite('Sky/Moon', point(0, 0), box(5, 5, 20, 20), 0, 1000, 0, 0, 1)",
    };
    for (const char* szCall : refused) {
        SCOPED_TRACE(szCall);
        EXPECT_EQ(Eval(szCall), "nil");
        EXPECT_EQ(TakeReport(), "ORB::l_AddSkySprite: ");
    }
    EXPECT_TRUE(GX::g_SkySprites.Copy().empty());
}

TEST_F(SceneFunctions, CameraOffsetInPartsOfTheBackBuffer)
{
    WideBackBuffer backBuffer;
    ORB::GetEngineServices().SetWorldRenderer(&backBuffer);
    ORB::GetEngineServices().SetSceneRenderer(&ORB::GetSceneRendererStandIn());
    Run("SetCameraOffset(256, -128)");
    float fX = 0, fY = 0;
    ORB::GetSceneRendererStandIn().GetProjectionOffset(fX, fY);
    // Each part is divided by 512 times its own back buffer size: 256 / (512 * 1024) and 128 /
    // (512 * 512) both come to 1 / 2048. With the sizes swapped they would be 1 / 1024 and 1 /
    // 4096.
    EXPECT_FLOAT_EQ(fX, 256.0f / (512.0f * 1024.0f));
    EXPECT_FLOAT_EQ(fY, -128.0f / (512.0f * 512.0f));
    EXPECT_EQ(Eval("SetCameraOffset(1)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetCameraOffset: ");
    ORB::GetSceneRendererStandIn().SetProjectionOffset(0, 0);
}

}  // namespace
