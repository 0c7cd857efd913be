// Tests of the visual property methods: opacity and colour transitions, view opacities, tints over the materials' masked colours, the last placed object's globals, fading, z clipping, tweaks, the render object, particles and textures.
#include "Orb/ScriptApi/ObjectVisual.h"

#include "Orb/ScriptApi/ObjectPlace.h"
#include "Orb/World/EngineServices.h"
#include "support/CodeEntity.h"
#include "support/ObjectScriptFixture.h"

#include <string>
#include <vector>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Materials "Body" (textures 3 and 5, two masked colours, a variant with textures 5 and 7 and one
// masked colour) and "Trim" (textures 7 and 9, none); no others.
class TwoColourMaterials : public ORB::ISceneRenderer {
public:
    // Matches are appended to out, which is neither cleared nor touched when the name is unknown.
    // The fixture's third material, "Unknown", takes that last path, so each test over the crate's
    // materials also covers a failed lookup.
    bool FindMaterial(TAV::StrID name, std::vector<ORB::MaterialInfo>& out) override
    {
        auto record = [](std::vector<int32_t> textures, int32_t nMasked) {
            ORB::MaterialInfo m;
            // Only the listed slots are written and the others keep MaterialInfo's defaults. A -1
            // in a list marks a slot without a texture; it must not turn up among the used
            // textures.
            for (size_t i = 0; i < textures.size(); ++i)
                m.m_aTextures[i] = textures[i];
            m.m_nMaskedColors = nMasked;
            return m;
        };
        if (name == TAV::StrID("Body")) {
            // The two records give different masked counts, 2 and 1, so a caller has to take the
            // larger one over the variants. Texture 5 stands in both records, and 7 stands here
            // and in "Trim", which gives the texture list duplicates to drop.
            out.push_back(record({3, -1, 5}, 2));
            out.push_back(record({5, 7}, 1));
            return true;
        }
        if (name == TAV::StrID("Trim")) {
            out.push_back(record({7, -1, -1, 9}, 0));
            return true;
        }
        return false;
    }
};

// Stand-alone render object with fixed answers and a count of its detachments. The tests create it
// on the stack and store its raw address in a game object, so that pointer has to be null again
// before the test function returns.
class TestRenderObj : public GX::RenderObj {
public:
    void Detach() override { ++m_nDetached; }
    int32_t GetKind() const override { return m_nKind; }
    // The answers 2 and 77 differ from the -1 and 0 that the script functions give without a
    // render object, so a test can tell a forwarded value from a default.
    int32_t GetCurrentLOD() override { return 2; }
    uint32_t GetFrameMark() const override { return 77; }
    int32_t GetParticleSystemCount() const override { return m_nSystems; }
    void StopEmitting() override { m_bEmitting = false; }

    int m_nDetached = 0;
    int32_t m_nKind = 0;
    int32_t m_nSystems = 0;
    bool m_bEmitting = true;
};

class ObjectVisual : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The level of detail has to exist before the loop below indexes m_LODs[0]. The pairs
        // carry only material names; textures and masked colours come from the scene renderer at
        // the time of the query.
        m_entity.State().m_LODs.resize(1);
        for (const char* szMaterial : {"Body", "Trim", "Unknown"}) {
            ORB::Entity::State::TMtlPair pair;
            pair.m_Id = TAV::StrID(szMaterial);
            m_entity.State().m_LODs[0].m_Materials.push_back(pair);
        }
        // The crate can have children attached and has custom data and an entity with materials.
        // "Bare" has none of these, so the tests use it for the values read from an object without
        // such storage.
        m_pCrate = Class("Crate", ORB::cfComponentAttach | ORB::cfComponentCustomData);
        m_pCrate->m_pEntity = m_entity.Get();
        m_pObj = Obj("o", m_pCrate, Point(1000, 2000));
        m_pBare = Obj("bare", Class("Bare"), Point(3000, 2000));
        // The engine services are global and keep the address of a fixture member, so TearDown has
        // to take it out again before the fixture is destroyed.
        ORB::GetEngineServices().SetSceneRenderer(&m_materials);
    }
    void TearDown() override
    {
        ORB::GetEngineServices().SetSceneRenderer(nullptr);
        ObjectScriptFixture::TearDown();
    }
    // All three clocks get the same time, so an expected value does not depend on which of them an
    // object animates by. Time may also be set back, which several tests do to look at a
    // transition twice.
    void At(int32_t nTime) { m_session.SetClocks(nTime, nTime, nTime); }

    TEST::CodeEntity m_entity{"CrateEntity"};
    TwoColourMaterials m_materials;
    ORB::ClassRecord* m_pCrate = nullptr;
    GObj* m_pObj = nullptr;
    GObj* m_pBare = nullptr;
};

TEST_F(ObjectVisual, OpacityIsClampedExceptOnTheLastPlacedObject)
{
    // The method clamps to 0..100, while the global stores the low byte of its number: 150 stays
    // 150 and 256 + 7 = 263 becomes 7. A numeric string is converted and a table counts as 0, both
    // without a report.
    const struct {
        const char* szCall;
        uint32_t uStored;
    } cases[] = {
        {"o:SetOpacity(150)", 100},
        {"o:SetOpacity(-5)", 0},
        {"o:SetOpacity(42)", 42},
        {"SetObjectOpacity(150)", 150},
        {"SetObjectOpacity('60')", 60},
        {"SetObjectOpacity(256 + 7)", 7},
        {"SetObjectOpacity({})", 0},
    };
    ORB::g_pLastPlacedObject = m_pObj->m_handle;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Cleared before each call, so that every case has to set the flag itself and cannot pass
        // on what an earlier one left.
        m_pObj->m_gameFlags &= ~ORB::gofDirtyVisuals;
        Run(c.szCall);
        // Opacity is the top byte of m_color and the colour modifier the 24 bits below it. Writing
        // the one must leave the other at its default 0x646464, which is 100 in each channel.
        EXPECT_EQ(m_pObj->m_color >> 24, c.uStored);
        EXPECT_EQ(m_pObj->m_color & 0xFFFFFF, 0x646464u);
        EXPECT_TRUE(m_pObj->m_gameFlags & ORB::gofDirtyVisuals);
        EXPECT_EQ(TakeReport(), "");
    }
    // Without a last placed object the globals do nothing and say nothing.
    ORB::g_pLastPlacedObject = 0;
    // The last case above left the opacity at 0, so a call that got through would show as 10. The
    // colours are still at 6579300, which is 0x646464.
    Run("SetObjectOpacity(10) SetObjectColors(1, 2, 3)");
    EXPECT_EQ(m_pObj->m_color >> 24, 0u);
    EXPECT_EQ(Eval("o:GetColor1()"), "6579300");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(ObjectVisual, OpacityTransitionsRunFromTheValueShown)
{
    // The clock stands at 1000 here, so the opacity goes from 100 to 0 between 1000 and 2000 and
    // is at 50 half way.
    Run("o:SetOpacity(0, 1000)");
    At(1500);
    EXPECT_EQ(Eval("o:GetOpacity()"), "50");
    EXPECT_TRUE(m_pObj->m_gameFlags & ORB::gofVisualAnim);
    // Without a time the running transition goes on from its start towards the new value.
    const struct {
        int32_t nTarget;
        const char* szAt1750;
    } restarts[] = {{40, "55"}, {100, "100"}};
    // The untimed call keeps the start value 100 at time 1000 and the end at 2000, and swaps only
    // the target. With target 40, three quarters of the way at 1750 give 100 - 60 * 3 / 4 = 55;
    // going on from the 50 shown at 1500 would give 45. Each round sets the clock back to 1500
    // first, so both calls come at the same point of the transition.
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.nTarget);
        At(1500);
        Run(("o:SetOpacity(" + std::to_string(r.nTarget) + ")").c_str());
        At(1750);
        EXPECT_EQ(Eval("o:GetOpacity()"), r.szAt1750);
    }
    At(2000);
    EXPECT_EQ(Eval("o:GetOpacity()"), "100");
}

TEST_F(ObjectVisual, StartingOneTransitionEndsTheOther)
{
    // Each channel is interpolated by itself: (0x64 + 0x10) / 2 = 0x3A, (0x64 + 0x20) / 2 = 0x42
    // and (0x64 + 0x30) / 2 = 0x4A.
    Run("o:SetColorModifier(0x102030, 1000)");
    At(1500);
    // Half way from 0x646464: read as 24 bits, never the world model's marked word.
    EXPECT_EQ(Eval("o:GetColorModifier()"), std::to_string(0x3A424A));
    // At 1200 the colour transition is only a fifth done. Reading the full target 0x102030 from
    // this very moment on shows that the opacity call finished it at once, rather than leaving it
    // frozen or still running.
    At(1200);
    Run("o:SetOpacity(50, 1000)");
    for (int32_t t : {1200, 1300, 1900}) {
        SCOPED_TRACE(t);
        At(t);
        EXPECT_EQ(Eval("o:GetColorModifier()"), std::to_string(0x102030));
    }
    // The opacity transition began at 1200 and lasts 1000, so 1700 is its middle: 100 - 50 / 2 =
    // 75.
    At(1700);
    EXPECT_EQ(Eval("o:GetOpacity()"), "75");
}

TEST_F(ObjectVisual, SetOpacityRecursiveReachesAttachedChildren)
{
    GObj* pChild = Obj("child", m_pCrate, Point(1000, 2000));
    ASSERT_EQ(GObj::Attach(pChild, m_pObj, -1), nullptr);
    Run("o:SetOpacity(30, 0, false)");
    EXPECT_EQ(pChild->m_color >> 24, 100u);
    // The parent already has opacity 30 from the call before. The walk to the children must
    // therefore not depend on the parent's own value changing.
    Run("o:SetOpacity(30, 0, true)");
    EXPECT_EQ(pChild->m_color >> 24, 30u);
}

TEST_F(ObjectVisual, ViewOpacitiesOfTheTwoViews)
{
    // The rows run in order on one object, so a getter reads what the setter above it stored.
    // Views of 0 and below read as 100 without a report, yet setting view 0 is refused. An
    // accepted setter returns nothing and a refused one nil; the report names the failed
    // condition, or nothing after the label when an argument is missing.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"o:GetViewOpacity(0)", "100", ""},
        {"o:GetViewOpacity(-3)", "100", ""},
        {"o:GetViewOpacity(1)", "100", ""},
        {"o:SetViewOpacity(1, 150)", "", ""},
        {"o:GetViewOpacity(1)", "100", ""},
        {"o:SetViewOpacity(2, -1)", "", ""},
        {"o:GetViewOpacity(2)", "0", ""},
        {"o:SetViewOpacity(3, 50)", "nil", "ORB::l_SetObjViewOpacity: nView == 1 || nView == 2"},
        {"o:SetViewOpacity(0, 50)", "nil", "ORB::l_SetObjViewOpacity: nView == 1 || nView == 2"},
        {"o:GetViewOpacity(3)", "0", "ORB::l_GetObjViewOpacity: nView == 1 || nView == 2"},
        {"o:GetViewOpacity()", "0", "ORB::l_GetObjViewOpacity: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
    // View n is kept in m_extra[n - 1], already clamped: 150 became 100 and -1 became 0. The
    // refused calls on views 0 and 3 wrote to neither slot.
    EXPECT_EQ(m_pObj->m_extra[0], 100);
    EXPECT_EQ(m_pObj->m_extra[1], 0);
}

TEST_F(ObjectVisual, TintsNeedEnoughMaskedColours)
{
    EXPECT_EQ(Eval("o:GetColor1(), o:GetColor2(), o:GetColor3()"), "6579300 6579300 6579300");
    EXPECT_EQ(Eval("o:GetMaxMaskedColors(), bare:GetMaxMaskedColors()"), "2 0");
    // The crate's materials offer at most two masked colours, so the third tint is dropped
    // silently and its getter stays at the default 6579300.
    Run("o:SetColor1(0x112233) o:SetColor2(0x445566) o:SetColor3(0x778899)");
    EXPECT_EQ(Eval("o:GetColor1(), o:GetColor2(), o:GetColor3()"),
              std::to_string(0x112233) + " " + std::to_string(0x445566) + " 6579300");
    // The stored word has its top byte set to 0xFF, while the getter returns just the 24 colour
    // bits.
    EXPECT_EQ(m_pObj->m_pEx->m_colors[0], 0xFF112233u);
    // No render engine: no material, no tint.
    ORB::GetEngineServices().SetSceneRenderer(nullptr);
    // The maximum is asked from the renderer on each query, not remembered. A tint set earlier
    // stays readable without a renderer, but a new one is ignored because the maximum is now 0.
    EXPECT_EQ(Eval("o:GetMaxMaskedColors()"), "0");
    Run("o:SetColor1(0x010101)");
    EXPECT_EQ(Eval("o:GetColor1()"), std::to_string(0x112233));
}

TEST_F(ObjectVisual, SetObjectColorsTakesOneToThreeColours)
{
    ORB::g_pLastPlacedObject = m_pObj->m_handle;
    // Unlike the object's own setters, this global does not ask for masked colours: the third
    // colour changes to 6 although the materials have only two. Colours that are not given keep
    // their value, a fourth argument makes the whole call do nothing, and true counts as 0. The
    // rows build on each other.
    const struct {
        const char* szCall;
        const char* szColors;
    } cases[] = {
        {"SetObjectColors(1)", "1 6579300 6579300"},
        {"SetObjectColors(4, '5', 6)", "4 5 6"},
        {"SetObjectColors(7, 8, 9, 10)", "4 5 6"},
        {"SetObjectColors(true)", "0 5 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        Run(c.szCall);
        EXPECT_EQ(Eval("o:GetColor1(), o:GetColor2(), o:GetColor3()"), c.szColors);
        EXPECT_EQ(TakeReport(), "");
    }
}

TEST_F(ObjectVisual, FadeDistancesUnpack)
{
    // The packed value is 3210: the low five bits hold 10 and the bits above them 100, which comes
    // back as the second distance. A packed 0 means that no distances are set and reads as -1 for
    // both.
    m_pObj->m_fadeDist = 100 * 32 + 10;
    EXPECT_EQ(Eval("o:GetFadeDistances()"), "80 100");
    m_pObj->m_fadeDist = 0;
    EXPECT_EQ(Eval("o:GetFadeDistances()"), "-1 -1");
    EXPECT_EQ(Eval("o:GetFadeDistances(1)"), "false");
    EXPECT_EQ(TakeReport(), "ORB::l_GetFadeDistances: ");
}

TEST_F(ObjectVisual, ZClipSwitchesAndHeights)
{
    auto flags = [this] { return m_pObj->m_gameFlags & (ORB::gofZClip | ORB::gofDirtyVisuals); };
    // With both flags clear, switching off a clip that is already off must leave them clear: the
    // visuals become dirty only through a real change.
    m_pObj->m_gameFlags &= ~(ORB::gofZClip | ORB::gofDirtyVisuals);
    Run("o:SetZClip(false)");
    EXPECT_EQ(flags(), 0u);
    Run("o:SetZClip(true)");
    EXPECT_EQ(flags(), ORB::gofZClip | ORB::gofDirtyVisuals);
    m_pObj->m_gameFlags &= ~ORB::gofDirtyVisuals;
    // A call without arguments switches clipping off just as false does, and as it was on, the
    // visuals become dirty.
    Run("o:SetZClip()");
    EXPECT_EQ(flags(), ORB::gofDirtyVisuals);
    Run("o:SetZClip(350)");
    EXPECT_EQ(flags(), ORB::gofZClip | ORB::gofDirtyVisuals);
    // The height is kept in custom data slot 7, which is why the bare object, whose class has no
    // custom data, reads 0.
    EXPECT_EQ(Eval("o:GetZClip(), o:GetCustomData(7), bare:GetZClip()"), "350 350 0");
    EXPECT_EQ(Eval("o:SetZClip('high')"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_SetObjZClip: ");
    EXPECT_EQ(Eval("o:SetZClip(1, 2)"), "0");
    EXPECT_EQ(TakeReport(), "ORB::l_SetObjZClip: ");
}

TEST_F(ObjectVisual, AlphaReferenceAnimatesOnTheObjectsClock)
{
    Run("o:SetAlphaRef(100)");
    // The first call sets 100 without a time, which gives the second its start: a quarter of the
    // way from 100 to 200 is 125.
    Run("o:SetAlphaRef(200, 1000)");
    At(1250);
    EXPECT_EQ(Eval("o:GetAlphaRef()"), "125");
    At(2000);
    EXPECT_EQ(Eval("o:GetAlphaRef(), bare:GetAlphaRef()"), "200 0");
}

TEST_F(ObjectVisual, TweakParametersOutsideTheSixteenAreRefused)
{
    const char* const szRefused = "nIndex >= 0 && nIndex < 16";
    EXPECT_EQ(Eval("o:GetTweakVisualParam(3)"), "0");
    // Index 15 is the last one accepted. Once it is set, 14 reads 1000 and 13 reads 0 though
    // neither was written, so the defaults differ by index. A null reason marks the rows that must
    // not report.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReason;
    } cases[] = {
        {"o:SetTweakVisualParam(16, 5)", "nil", szRefused},
        {"o:SetTweakVisualParam(-1, 5)", "nil", szRefused},
        {"o:GetTweakVisualParam(16)", "0", szRefused},
        {"o:GetTweakVisualParam(-1)", "0", szRefused},
        {"o:SetTweakVisualParam(15, 5)", "", nullptr},
        {"o:GetTweakVisualParam(15)", "5", nullptr},
        {"o:GetTweakVisualParam(14)", "1000", nullptr},
        {"o:GetTweakVisualParam(13)", "0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        const std::string sLabel = std::string(c.szExpr).find("Set") != std::string::npos
                                       ? "ORB::l_SetTweakVisualParam: "
                                       : "ORB::l_GetTweakVisualParam: ";
        EXPECT_EQ(TakeReport(), c.szReason ? sLabel + c.szReason : "");
    }
}

TEST_F(ObjectVisual, PlainPropertiesRoundTrip)
{
    // SI modulation is kept in a byte, so 300 comes back as 300 - 256 = 44. The row with an empty
    // setter runs an empty chunk and only reads the defaults of the bare object.
    const struct {
        const char* szSet;
        const char* szGet;
        const char* szResult;
    } cases[] = {
        {"o:SetScale(150)", "o:GetScale(), o:GetWorldScale()", "150 150"},
        {"o:SetMirrored(true)", "o:GetMirrored(), o:GetWorldMirrored()", "true true"},
        {"o:SetMirrored(false)", "o:GetMirrored(), o:GetWorldMirrored()", "false false"},
        {"o:SetMaterialID('Winter')", "o:GetMaterialID()", "Winter"},
        {"o:SetSIModulation(300)", "o:GetSIModulation()", "44"},
        {"", "bare:GetSIModulation(), bare:GetMaterialID()", "100 "},
        {"o:SetForcedLOD(3)", "o:GetForcedLOD()", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szSet);
        Run(c.szSet);
        EXPECT_EQ(Eval(c.szGet), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
    EXPECT_TRUE(m_pObj->m_gameFlags & ORB::gofMaterialChanged);
    EXPECT_EQ(Eval("o:GetWorldScale(1)"), "-1");
    EXPECT_EQ(TakeReport(), "ORB::l_GetWorldScale: ");
}

TEST_F(ObjectVisual, AnAttachedChildTakesTheParentsMirrorAndScale)
{
    ORB::ClassRecord* pFrame = Class("Frame", ORB::cfComponentAttach);
    GObj* pParent = Obj("parent", pFrame, Point(1000, 2000));
    GObj* pChild = Obj("child", pFrame, Point(1000, 2000));
    ASSERT_EQ(GObj::Attach(pChild, pParent, -1), nullptr);
    // Only the parent is changed. The child's own values stay as they were, while its world values
    // combine both: 100 percent of 200 is 200, and one mirror in the chain makes it mirrored.
    Run("parent:SetMirrored(true) parent:SetScale(200)");
    EXPECT_EQ(Eval("child:GetMirrored(), child:GetWorldMirrored()"), "false true");
    EXPECT_EQ(Eval("child:GetScale(), child:GetWorldScale()"), "100 200");
    // efRoot ends the walk up the parents, so the world mirror is again the child's own, although
    // the child is still attached.
    pChild->m_enumFlags |= ORB::efRoot;
    EXPECT_EQ(Eval("child:GetWorldMirrored()"), "false");
}

TEST_F(ObjectVisual, RenderObjectQueriesAndRelease)
{
    EXPECT_EQ(Eval("o:HasRenderObject(), o:GetCurrentLOD(), o:GetFrameMark(), o:HasParticles()"), "false -1 0 false");
    TestRenderObj parent, child;
    GObj* pChild = Obj("child", m_pCrate, Point(1000, 2000));
    ASSERT_EQ(GObj::Attach(pChild, m_pObj, -1), nullptr);
    m_pObj->m_pRenderObj.store(&parent);
    pChild->m_pRenderObj.store(&child);
    EXPECT_EQ(Eval("o:HasRenderObject(), o:GetCurrentLOD(), o:GetFrameMark()"), "true 2 77");
    // Extra arguments are ignored without a report. The release goes down to attached children,
    // nulls each pointer and detaches each render object exactly once.
    Run("o:DestroyRenderObj('ignored', 1)");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(m_pObj->m_pRenderObj.load(), nullptr);
    EXPECT_EQ(pChild->m_pRenderObj.load(), nullptr);
    EXPECT_EQ(parent.m_nDetached, 1);
    EXPECT_EQ(child.m_nDetached, 1);
    // A second release finds nothing to detach.
    Run("o:DestroyRenderObj()");
    EXPECT_EQ(parent.m_nDetached, 1);
}

TEST_F(ObjectVisual, ParticleSystems)
{
    GObj* pFire = Obj("fire", Class("Fire", ORB::cfComponentCustomData | ORB::cfParticles), Point(10, 10));
    TestRenderObj particles;
    particles.m_nKind = GX::kRenderObjParticles;
    pFire->m_pRenderObj.store(&particles);
    // An unknown name makes SetParticlesName return false and is stored all the same, as the row
    // after it shows. The query functions answer false without a report for wrong argument counts
    // too.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:SetParticlesName('Smoke')", "false"},
        {"o:GetParticlesName()", ""},
        {"fire:SetParticlesName()", "true"},
        // No particle-system definitions are loaded: every name is unknown.
        {"fire:SetParticlesName('Smoke')", "false"},
        {"fire:GetParticlesName()", "Smoke"},
        {"fire:HasParticles()", "false"},
        {"IsParticleSystemEternal(fire), IsParticleSystemVanishing('Smoke')", "false false"},
        {"IsParticleSystemEternal(), IsParticleSystemVanishing(1, 2), fire:IsParticleSystemEternal()",
         "false false false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
    // HasParticles asks the render object for its number of systems; the stored name did not make
    // it true while that number was 0.
    particles.m_nSystems = 2;
    EXPECT_EQ(Eval("fire:HasParticles()"), "true");
    Run("fire:StopEmitters()");
    EXPECT_FALSE(particles.m_bEmitting);
    // Stopping the emitters also clears the stored name.
    EXPECT_EQ(Eval("fire:GetParticlesName()"), "");
    // The render object lives on this function's stack, so the pointer has to go before the
    // fixture tears the game objects down.
    pFire->m_pRenderObj.store(nullptr);
}

// An eternal system on the game clock and a vanishing one on the real-time clock.
class TorchAndSmoke final : public ORB::IParticleServices {
public:
    // The flags are written only for a known name; for any other the caller's variable keeps its
    // value.
    bool FindParticleSystem(TAV::StrID name, uint32_t& uFlags) override
    {
        if (name == TAV::StrID("Torch"))
            uFlags = ORB::kParticlesEternal | ORB::kParticlesGameTimeAnimated;
        else if (name == TAV::StrID("Smoke"))
            uFlags = ORB::kParticlesVanishing;
        else
            return false;
        return true;
    }
    // The two clocks give different times so that a stored time shows which of them was read.
    int32_t GetFrameTime(bool bGameClock) override { return bGameClock ? 4000 : 9000; }
};

TEST_F(ObjectVisual, ParticleSystemQueriesReadTheDefinitions)
{
    TorchAndSmoke systems;
    ORB::GetEngineServices().SetParticles(&systems);
    GObj* pFire = Obj("fire", Class("Fire", ORB::cfComponentCustomData | ORB::cfParticles), Point(10, 10));
    // Naming a system puts the frame time into custom data slot 0: 9000 for "Smoke", which lacks
    // the game time flag, and 4000 for "Torch", which has it. The row that asks about fire before
    // any name is set has to come before those two.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"IsParticleSystemEternal('Torch'), IsParticleSystemVanishing('Torch')", "true false"},
        {"IsParticleSystemEternal('Smoke'), IsParticleSystemVanishing('Smoke')", "false true"},
        {"IsParticleSystemEternal('Fog'), IsParticleSystemVanishing(fire)", "false false"},
        {"fire:SetParticlesName('Smoke'), IsParticleSystemVanishing(fire), fire:GetCustomData(0)", "true true 9000"},
        {"fire:SetParticlesName('Torch'), IsParticleSystemEternal(fire), fire:GetCustomData(0)", "true true 4000"},
        // An object that is no particle object names no system.
        {"IsParticleSystemEternal(o)", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
    // Holds because "Torch", on the game clock, was the last name set.
    EXPECT_FALSE(pFire->m_gameFlags & ORB::gofRealTimeAnim);
    ORB::GetEngineServices().SetParticles(nullptr);
}

TEST_F(ObjectVisual, UsedTexturesListsEachIdOnce)
{
    // The materials list 3 5, 5 7 and 7 9; duplicates and empty slots drop out and "Unknown" adds
    // nothing. An object without an entity returns no value at all, whereas a missing renderer
    // still gives a table, just an empty one.
    EXPECT_EQ(Eval("table.concat(o:UsedTextures(), ' ')"), "3 5 7 9");
    EXPECT_EQ(Eval("select('#', bare:UsedTextures())"), "0");
    ORB::GetEngineServices().SetSceneRenderer(nullptr);
    EXPECT_EQ(Eval("#o:UsedTextures()"), "0");
}

}  // namespace
