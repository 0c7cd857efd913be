// Tests of the spot bindings: type ranges with inherited offsets and unchecked type numbers, random and nearest spots, spot records and the posed spot forms.
#include "Orb/ScriptApi/ObjectSpots.h"

#include "Tav/Core/crRandom.h"

#include "support/ObjectScriptFixture.h"
#include "support/StateEntity.h"

#include <string>

namespace {

using TAV::Point;

// A render object whose skeleton answers fixed poses.
class PosedRenderObj : public GX::RenderObj {
public:
    void Detach() override {}
    // Ignores the index and gives a position that no stored spot has, so a test can tell that the
    // answer came from the render object.
    bool GetSpotPos(int32_t, int32_t out[3]) override
    {
        out[0] = 7, out[1] = 8, out[2] = 9;
        return true;
    }
    bool GetSpotRotation(int32_t, int32_t axis[3], int32_t& nAngle) override
    {
        nAngle = 5400;
        axis[0] = 0, axis[1] = 71, axis[2] = 0;
        return true;
    }
    bool GetSpotScale(int32_t, int32_t out[3]) override
    {
        out[0] = 250, out[1] = 120, out[2] = 80;  // the first axis counts
        return true;
    }
};

// Builds an entity with seven spots, windows at 0 to 3 and doors at 4 to 6, and a child that
// inherits its state. Object "o" uses the parent entity, while "bare" has none and covers the
// answers for objects without an entity.
class ObjectSpots : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        ORB::FreeAllEntities();
        // The order matters: the script table below gives origin, door and window the ids
        // 0x100000, 0x100001 and 0x100002, so the three types must be numbered 0, 1 and 2.
        const int32_t nOrigin = ORB::AddSpotType(TAV::StrID("origin"));
        const int32_t nDoor = ORB::AddSpotType(TAV::StrID("door"));
        ORB::AddSpotType(TAV::StrID("window"));
        ORB::g_nOriginSpotType = nOrigin + ORB::kSpotTypeBase;
        Run("EntitySpots = {origin = 0x100000, door = 0x100001, window = 0x100002}");

        m_nIdle = m_parent.AddState("idle", 1000, true);
        Run("EntityStates = {idle = 0}");
        m_pSavedRandom = TAV::g_pRandom;
        // A generator with a fixed seed makes the random spots repeatable; the old one is kept for
        // TearDown.
        TAV::g_pRandom = &m_random;
        for (int i = 0; i < 4; ++i)
            m_parent.AddSpot("window", Point(0, 0, 0));
        m_parent.AddSpot("door", Point(100, 0, 0), "Front");
        m_parent.AddSpot("door", Point(0, 100, 0));
        m_parent.AddSpot("door", Point(100, 0, 0));
        // The end is exclusive: 4 to 7 covers spots 4, 5 and 6. Windows exist as spots but get no
        // range, which makes them the type that the state lacks.
        m_parent.SetSpotRange(m_nIdle, nDoor, 4, 7);
        m_parent.SetAllSpots(m_nIdle, 0, 7);
        // Spots reached through the child carry an offset: the parent's 4 is seen as 6004.
        m_child.Inherit(m_nIdle, 0, m_parent.Get());
        m_parent.Register();
        m_child.Register();

        m_pClass = Class("Door");
        m_pObj = Obj("o", m_pClass, Point(1000, 1000, 0));
        // Set directly on the object, so it does not depend on the class name matching an entity.
        m_pObj->m_pEntity = m_parent.Get();
        m_pObj->m_state = int16_t(m_nIdle);
        Obj("bare", m_pClass, Point(2000, 1000));
    }
    void TearDown() override
    {
        // A test may have pointed this at its own local render object, which is gone by now, so it
        // is cleared before the base TearDown handles the object.
        m_pObj->m_pRenderObj = nullptr;
        // The seeded generator is a member of the fixture, so the global must not keep pointing at
        // it.
        TAV::g_pRandom = m_pSavedRandom;
        ObjectScriptFixture::TearDown();
        // Comes last because the objects refer to their entity until the base TearDown is done.
        ORB::FreeAllEntities();
    }

    TAV::RandomGenMercenneTwister m_random{60};
    TAV::IRandomGenerator* m_pSavedRandom = nullptr;
    TEST::StateEntity m_parent{"Parent"};
    TEST::StateEntity m_child{"Child"};
    int m_nIdle = -1;
    ORB::ClassRecord* m_pClass = nullptr;
    ORB::GameObject* m_pObj = nullptr;
};

TEST_F(ObjectSpots, RangesByTypeWithInheritedOffsets)
{
    // GetSpotRange gives the last index, GetSpotEndIndex the one after it: "4 6" against 7. For a
    // type without spots the end is -1, so the range reads -1 and -1 - 1 = -2; 'origin' and
    // unknown names give -1 twice instead.
    const struct {
        const char* szExpr;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"o:GetSpotRange('door')", "4 6", ""},
        {"GetSpotRange('Parent', 'idle', 'door')", "4 6", ""},
        {"GetSpotRange('Child', 'idle', 'door')", "6004 6006", ""},
        {"GetSpotBeginIndex(o, 'door'), GetSpotEndIndex(o, 'door')", "4 7", ""},
        {"o:GetSpotRange('window')", "-1 -2", ""},       // a type the state lacks
        {"o:GetSpotRange('origin')", "-1 -1", ""},
        {"o:GetSpotRange('attic')", "-1 -1", ""},        // unknown names are no error here
        {"o:GetSpotRange(5)", "-1 -2", ""},              // a spot index is no type id
        {"o:GetSpotRange(0x100000 + 500)", "-1 -2", ""},  // beyond the table of types
        {"o:GetSpotEndIndex(0x100000 + 500)", "-1", ""},
        {"o:GetSpotBeginIndex('attic')", "-1", "ORB::l_GetSpotBeginIndex: "},
        {"o:GetSpotRange()", "-1 -1", "ORB::l_GetSpotRange: "},
        {"o:HasSpot('door'), o:HasSpot('window'), o:HasSpot('origin'), o:HasSpot('attic')",
         "true false true false", ""},
        {"bare:HasSpot('origin')", "false", ""},
        {"GetAllSpots('Parent', 'idle')", "0 7", ""},
        {"GetAllSpots('Parent')", "-1", "ORB::l_GetAllSpots: "},
        {"o:GetRandomSpot('window')", "-1", ""},
        {"bare:GetRandomSpot('door')", "-1", "ORB::l_GetRandomSpot: pEntity != NULL"},
        {"bare:GetRandomSpotSync('door')", "-1", ""},
        {"o:GetRandomSpotPos('window')", "", ""},        // neither the type nor an origin
        {"o:GetNearestSpot('door', point(1100, 1000))", "4", ""},  // ties keep the lower index
        {"o:GetNearestSpot('door', point(1000, 1100))", "5", ""},
        {"o:GetNearestSpot('attic', point(1000, 1100))", "-1", "ORB::l_GetNearestSpot: "},
    };
    // For the nearest spot the object's place counts: doors 4 and 6 both lie at (1100, 1000) and 4
    // wins, while door 5 lies at (1000, 1100).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
    // Checks the bounds over twenty draws and not the exact picks, so another seed would do as
    // well.
    for (const char* szExpr : {"o:GetRandomSpot('door')", "GetRandomSpotSync('Parent', 'idle', 'door')"}) {
        SCOPED_TRACE(szExpr);
        for (int i = 0; i < 20; ++i) {
            const int n = std::stoi(Eval(szExpr));
            EXPECT_GE(n, 4);
            EXPECT_LE(n, 6);
        }
    }
}

TEST_F(ObjectSpots, SpotRecordsOfEntities)
{
    // 1048577 is 0x100001, the id of door. Index 99 is past the last spot and gives an empty name,
    // type -1 and scale 100, without a report.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"GetSpotName('Parent', 4), GetSpotName('Parent', 99) == ''", "door true"},
        {"GetSpotsType('Parent', 4), GetSpotsType(o, 99)", "1048577 -1"},
        {"GetSpotAnnotation('Parent', 4)", "Front"},
        {"GetSpotAnnotation('Parent', 5)", ""},
        {"GetEntitySpotScale('Parent', 4), GetEntitySpotScale('Parent', 99)", "100 100"},
        {"GetEntitySpotPos('Parent', 5), GetEntitySpotPos('Nobody', 5)", "(0, 100, 0) (0, 0, 0)"},
        {"GetSpotName('Child', 6004)", "door"},
        {"o:HasEntity(), bare:HasEntity()", "true false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
}

TEST_F(ObjectSpots, VisualFormsAskTheRenderObjectOnlyWithBoneTransforms)
{
    PosedRenderObj render;
    m_pObj->m_pRenderObj = &render;
    // Compares the visual form with the stored one instead of fixed numbers, so the same text
    // serves for both fallback cases below.
    const char* szStored = "tostring(o:GetSpotVisualPos(5)) == tostring(o:GetSpotPos(5)), "
                           "o:GetSpotVisualScale(5) == o:GetSpotScale(5)";
    EXPECT_EQ(Eval(szStored), "true true");  // without gofBoneTransform the stored transform
    // The flag and a render object are both needed; the next checks take the render object away
    // again while the flag stays set.
    m_pObj->m_gameFlags |= ORB::gofBoneTransform;
    // The rotation is returned with the angle first and then the axis, the reverse of
    // GetOrientation.
    EXPECT_EQ(Eval("o:GetSpotVisualPos(5), o:GetSpotVisualScale(5), o:GetSpotVisualRotation(5)"),
              "(7, 8, 9) 250 5400 (0, 71, 0)");
    m_pObj->m_pRenderObj = nullptr;
    EXPECT_EQ(Eval(szStored), "true true");  // no render object yet
    EXPECT_EQ(Eval("o:GetSpotVisualPos()"), "(0, 0, 0)");
    EXPECT_EQ(TakeReport(), "ORB::l_GetSpotVisualPos: ");
}

}  // namespace
