// Tests of object appearance: colour and opacity fades, material, modulation, colorization, tweaks and the distance-fade values.
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectAppearance.h"
#include "support/WorldFixture.h"

#include <memory>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

class GameObjectAppearance : public TEST::WorldFixture {
protected:
    void TearDown() override
    {
        ORB::g_nFadeCullRadius = 0;
        TEST::WorldFixture::TearDown();
    }
};

TEST_F(GameObjectAppearance, OpacityFadeStartsFromTheOpacityShownNow)
{
    Obj* p = Make(MakeClass("Ghost", ORB::cfComponentAttach), Point(1, 1));
    Obj* child = Make(MakeClass("Glow", ORB::cfComponentAttach), Point(1, 1));
    ASSERT_EQ(Obj::Attach(child, p, -1), nullptr);
    p->SetOpacity(100, 0, 0, false);
    p->SetOpacity(0, 0, 1000, true);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofVisualAnim);
    EXPECT_EQ(p->GetOpacity(500), 50);
    EXPECT_EQ(child->m_color >> 24, 0u);
    p->SetOpacity(100, 500, 1000, false);  // a new fade at 500 starts from 50
    EXPECT_EQ(p->m_pEx->m_prevColor >> 24, 50u);
    EXPECT_EQ(p->GetOpacity(1000), 75);
    EXPECT_EQ(p->m_color >> 24, 100u);
}

TEST_F(GameObjectAppearance, ColourFadeAndStoredValues)
{
    Obj* p = Make(MakeClass("Lamp"), Point(1, 1));
    p->m_color = 0x64000000;
    p->SetColorModifier(0x0000C8, 1000, 0);
    EXPECT_EQ(p->GetColorModifier(500) & 0xFFFFFF, 0x000064u);
    EXPECT_EQ(p->m_pEx->m_prevColor, 0x64000000u);
    p->SetColorModifier(0x102030, 0, 500);  // ends the fade
    EXPECT_EQ(p->m_pEx->m_timeColorModifierDelta, 0);
    EXPECT_EQ(p->m_color, 0x64102030u);
    EXPECT_FALSE(p->m_gameFlags & ORB::gofVisualAnim);

    p->m_gameFlags = 0;
    p->SetColorization(1, 0x123456);
    EXPECT_EQ(p->m_pEx->m_colors[1], 0xFF123456u);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofDirtyVisuals);
    p->m_gameFlags = 0;
    p->SetColorization(1, 0xFF123456);  // the same colour changes nothing
    EXPECT_EQ(p->m_gameFlags, 0u);
    p->SetMaterial(TAV::StrID("gold"));
    EXPECT_EQ(p->m_pEx->m_idMaterial, TAV::StrID("gold"));
    EXPECT_TRUE(p->m_gameFlags & ORB::gofMaterialChanged);
    p->SetModulation(40);
    EXPECT_EQ(p->m_pEx->m_siModulation, 40);

    p->SetTweakVisualParam(16, 5);  // ignored
    EXPECT_EQ(p->m_pEx->m_pTweakVisualData, nullptr);
    p->SetTweakVisualParam(3, 7);
    ASSERT_NE(p->m_pEx->m_pTweakVisualData, nullptr);
    EXPECT_EQ(p->m_pEx->m_pTweakVisualData[0], 1000);
    EXPECT_EQ(p->m_pEx->m_pTweakVisualData[1], 0);
    EXPECT_EQ(p->m_pEx->m_pTweakVisualData[3], 7);
}

TEST_F(GameObjectAppearance, FadeDistancesFromTheEntityRangeAndParent)
{
    ORB::Entity entity;
    ORB::ClassRecord* pClass = MakeClass("Tree", ORB::cfComponentAttach);
    pClass->m_pEntity = &entity;
    Obj* p = Make(pClass, Point(1, 1));
    struct Case {
        const char* szName;
        uint32_t uMin, uMax;
        int32_t nScale;
        uint16_t uFadeDist;
        bool bVisibleAfterCull;
    };
    const Case cases[] = {
        {"beyond the packed range", 10000, 10000, 100, 0, true},
        {"clamped start", 600, 600, 100, uint16_t((600 << 5) | 0), true},
        {"no range", 0, 0, 100, 0, true},
        {"scaled", 400, 400, 50, uint16_t(200 << 5), false},
    };
    ORB::g_nFadeCullRadius = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        entity.SetFadeDistances(c.uMin, c.uMax);
        p->m_scale = uint16_t(c.nScale);
        p->GenerateFadeDistances();
        EXPECT_EQ(p->m_fadeDist, c.uFadeDist);
        EXPECT_EQ((p->m_enumFlags & ORB::efVisibleAfterFCR) != 0, c.bVisibleAfterCull);
    }
    // A range of 200 gives E - S = 100 before clamping; S is held within 62 of E.
    entity.SetFadeDistances(500, 700);
    p->m_scale = 100;
    p->GenerateFadeDistances();
    const int32_t e = p->m_fadeDist >> 5, s = e - 2 * (p->m_fadeDist & 31);
    EXPECT_GE(e, 550);
    EXPECT_LE(e, 750);
    EXPECT_EQ(e - s, 62);

    // A child fading with its parent takes the parent's values.
    Obj* child = Make(MakeClass("Leaf", ORB::cfComponentAttach | ORB::cfFadeWithParent), Point(1, 1));
    child->m_enumFlags &= ~ORB::efRoot;
    ASSERT_EQ(Obj::Attach(child, p, -1), nullptr);
    p->GenerateFadeDistances();
    EXPECT_EQ(child->m_fadeDist, p->m_fadeDist);
}

TEST_F(GameObjectAppearance, ConstructionScaleAttachDetachAndCloneRefreshFadeDistances)
{
    ORB::Entity entity;
    entity.SetFadeDistances(400, 400);
    ORB::ClassRecord* pClass = MakeClass("Tree", ORB::cfComponentAttach);
    pClass->m_pEntity = &entity;
    // A new object fades from the start, as its entity asks; one without an entity never fades.
    Obj* p = Make(pClass, Point(1, 1));
    EXPECT_EQ(p->m_fadeDist, uint16_t(400 << 5));
    EXPECT_TRUE(p->m_enumFlags & ORB::efVisibleAfterFCR);
    Obj* plain = Make(MakeClass("Marker", 0), Point(1, 1));
    EXPECT_EQ(plain->m_fadeDist, 0);
    EXPECT_TRUE(plain->m_enumFlags & ORB::efVisibleAfterFCR);
    p->SetScale(50);
    EXPECT_EQ(p->m_fadeDist, uint16_t(200 << 5));

    // A child without an entity of its own fades with its parent only while attached.
    Obj* child = Make(MakeClass("Leaf", ORB::cfComponentAttach | ORB::cfFadeWithParent), Point(1, 1));
    ASSERT_EQ(child->m_fadeDist, 0);
    ASSERT_EQ(Obj::Attach(child, p, -1), nullptr);
    EXPECT_EQ(child->m_fadeDist, p->m_fadeDist);
    child->Detach(p);
    EXPECT_EQ(child->m_fadeDist, 0);
    EXPECT_TRUE(child->m_enumFlags & ORB::efVisibleAfterFCR);

    // A copy computes its own values rather than taking the source's.
    p->m_fadeDist = 0;
    Obj* copy = Obj::Clone(p, TAV::StrID());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_fadeDist, uint16_t(200 << 5));
}

}  // namespace

namespace {

// A change of a fade setting reaches the objects of the map with the next refresh: the fade-cull
// radius is gx.DistanceModifier x gx.FadeCullRadius / 100, every object's fade values follow the
// new modifier, and the whole map is to be rebuilt for billboards. One raised flag is taken per
// refresh, in the watched order.
TEST_F(GameObjectAppearance, FadeSettingChangesRecomputeTheCullRadiusAndTheObjectsFades)
{
    ORB::LuaInt* pCullSetting = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.FadeCullRadius"));
    ASSERT_NE(pCullSetting, nullptr);
    while (ORB::RefreshFadeSettings()) {
    }
    TAV::Box box;
    m_pMap->TakeBillboardDirtyBox(box);

    ORB::Entity entity;
    entity.SetFadeDistances(400, 400);
    ORB::ClassRecord* pClass = MakeClass("Tree", ORB::cfComponentAttach);
    pClass->m_pEntity = &entity;
    Obj* p = Make(pClass, Point(1000, 1000));
    ASSERT_EQ(p->m_fadeDist, uint16_t(400 << 5));

    struct Step {
        const char* szName;
        int32_t nDistanceModifier, nCullSetting;
        int32_t nRadius;
        uint16_t uFadeDist;
        bool bVisibleAfterCull;
    };
    const Step steps[] = {
        {"half the distance", 50, 175, 87, uint16_t(200 << 5), true},
        {"a cull radius beyond the fade", 50, 500, 250, uint16_t(200 << 5), false},
        {"both back", 100, 175, 175, uint16_t(400 << 5), true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.szName);
        ORB::g_nGxDistanceModifier.Set(s.nDistanceModifier);
        pCullSetting->Set(s.nCullSetting);
        while (ORB::RefreshFadeSettings()) {
        }
        EXPECT_EQ(ORB::g_nFadeCullRadius, s.nRadius);
        EXPECT_EQ(p->m_fadeDist, s.uFadeDist);
        EXPECT_EQ((p->m_enumFlags & ORB::efVisibleAfterFCR) != 0, s.bVisibleAfterCull);
        ASSERT_TRUE(m_pMap->TakeBillboardDirtyBox(box));
        EXPECT_EQ(box.min.x, 0);
        EXPECT_EQ(box.min.y, 0);
        EXPECT_GE(box.max.x, kMapSize - 1);
        EXPECT_GE(box.max.y, kMapSize - 1);
    }

    // Two raised flags: the first refresh takes the billboard modifier's, the second the cull
    // radius's, the third finds none.
    ORB::g_nGxBillboardDistanceModifier.Touch();
    pCullSetting->Touch();
    EXPECT_TRUE(ORB::RefreshFadeSettings());
    EXPECT_FALSE(ORB::g_nGxBillboardDistanceModifier.m_bChanged);
    EXPECT_TRUE(pCullSetting->m_bChanged);
    EXPECT_TRUE(ORB::RefreshFadeSettings());
    EXPECT_FALSE(pCullSetting->m_bChanged);
    EXPECT_FALSE(ORB::RefreshFadeSettings());
}

}  // namespace
