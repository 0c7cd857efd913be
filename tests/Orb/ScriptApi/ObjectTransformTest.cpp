// Tests of the position and orientation methods: the height check of SetPos, transitions and the clocks, headings, orientation, destinations and moving to spots.
#include "Orb/ScriptApi/ObjectTransform.h"

#include "support/ObjectScriptFixture.h"
#include "support/TerrainDouble.h"

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Moves and turns one object through script calls and reads the result back through the getters
// and the object's fields. SetUp puts a flat terrain of height 0 under the map, so visual
// positions without a height of their own come out at z = 0. Several tests run a list of calls on
// the same object, and the later expectations depend on the state left by the earlier ones. Stored
// values change at once, while the visual getters follow the clock during a transition.
class ObjectTransform : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_realm.m_pTerrain = &m_terrain;
        m_pCrate = Class("Crate", ORB::cfComponentAttach);
        m_pObj = Obj("o", m_pCrate, Point(1000, 2000));
    }
    void TearDown() override
    {
        // The terrain double is a member of the fixture, so the realm must let go of it before it
        // is destroyed.
        m_realm.m_pTerrain = ORB::GetEmptyTerrain();
        ObjectScriptFixture::TearDown();
    }
    // As large as the map, so a point beyond kMapSize is also off the terrain.
    TEST::TerrainDouble m_terrain{kMapSize, kMapSize, [](const Point&) { return 0; }};
    ORB::ClassRecord* m_pCrate = nullptr;
    GObj* m_pObj = nullptr;
};

TEST_F(ObjectTransform, SetPosChecksTheHeight)
{
    // The report repeats the checked condition word for word, so changing the condition means
    // changing this text.
    const char* const szRefused =
        "ORB::l_SetPos: pt->z == TAV::nInvalidZ || (pt->z > -2000000 && pt->z < 2000000) || *pt == ptInvalidPos";
    // Both height limits are exclusive: 1999999 passes and 2000000 does not. The invalid point is
    // let through as a whole, but the same height with y = 0 is refused.
    const struct {
        const char* szPoint;
        bool bAccepted;
        Point expected;
    } cases[] = {
        {"point(10, 20, 1999999)", true, Point(10, 20, 1999999)},
        {"point(10, 20, -1999999)", true, Point(10, 20, -1999999)},
        {"point(10, 20, 2000000)", false, {}},
        {"point(10, 20, -2000000)", false, {}},
        {"point(30, 40)", true, Point(30, 40, TAV::nInvalidZ)},
        {"point(const.efTree, const.efTree, const.efTree)", true, TAV::ptInvalidPos},
        {"point(const.efTree, 0, const.efTree)", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szPoint);
        // Kept so that a refused call can be shown to leave the object where it was.
        const Point before = m_pObj->m_ptPos;
        // An accepted call returns nothing, which reads as an empty text; a refused one returns
        // nil.
        EXPECT_EQ(Eval(std::string("o:SetPos(") + c.szPoint + ")"), c.bAccepted ? "" : "nil");
        EXPECT_EQ(TakeReport(), c.bAccepted ? "" : szRefused);
        EXPECT_EQ(m_pObj->m_ptPos, c.bAccepted ? c.expected : before);
    }
}

TEST_F(ObjectTransform, TransitionsRunOnTheObjectsClock)
{
    Run("o:SetPos(point(3000, 2000), 1000)");
    EXPECT_EQ(m_pObj->m_ptPos, Point(3000, 2000, TAV::nInvalidZ));
    // The time argument counts from now: after 500 of 1000 the object is halfway from 1000 to
    // 3000, at 2000. Beyond the end it stays at 3000, unless the second argument allows it to run
    // on: 1000 + 2 * 2000 = 5000. The precise form multiplies by 10 unless given another factor.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:GetPos()", "(3000, 2000)"},
        {"o:GetVisualPos()", "(1000, 2000, 0)"},
        {"o:GetVisualPos(500)", "(2000, 2000, 0)"},
        {"o:GetVisualPos(2000)", "(3000, 2000, 0)"},
        {"o:GetVisualPos(2000, 1)", "(5000, 2000, 0)"},
        {"o:GetVisualPos2D(500)", "(2000, 2000)"},
        {"o:TimeToPosInterpolationEnd()", "1000"},
        {"o:GetVisualPosPrecise()", "(10000, 20000, 0)"},
        {"o:GetVisualPosPrecise(1)", "(1000, 2000, 0)"},
        {"o:IsValidZ()", "false"},
        {"o:IsValidPos()", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
    }
    // Moves the clocks to the end of the transition, so the visual position meets the stored one.
    m_session.SetClocks(2000, 2000, 2000);
    EXPECT_EQ(Eval("o:GetVisualPos()"), "(3000, 2000, 0)");
    EXPECT_EQ(Eval("o:TimeToPosInterpolationEnd()"), "0");
}

TEST_F(ObjectTransform, AnglesAndHeadings)
{
    // Angles are brought into 0 to 21599, so -60 becomes 21600 - 60 = 21540. Heading 0 points
    // along x and 5400, a quarter turn, along y. The order of the cases matters: facing its own
    // place keeps the 5400 of the case before.
    const struct {
        const char* szCall;
        const char* szAngle;
    } cases[] = {
        {"o:SetAngle(-60)", "21540"},
        {"o:SetAngle(21600 + 30)", "30"},
        {"o:Face(point(1100, 2000))", "0"},
        {"o:Face(point(1000, 2500))", "5400"},
        {"o:Face(point(1000, 2000, 500))", "5400"},  // its own place: nothing changes
        {"o:Face(point(900, 2000))", "10800"},
        {"o:Face(point(1000, 1000))", "16200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        Run(c.szCall);
        EXPECT_EQ(Eval("o:GetAngle()"), c.szAngle);
        EXPECT_EQ(Eval("o:GetVisualAngle()"), c.szAngle);
    }
    Run("o:SetAngle(5400)");
    EXPECT_EQ(Eval("o:GetFaceDir(100)"), "(0, 100, 0)");
    // The stored angle is 0 at once, but the visual one still starts from 5400 and needs the full
    // 1000.
    Run("o:SetAngle(0, 1000)");
    EXPECT_EQ(Eval("o:GetAngle(), o:GetVisualAngle(), o:TimeToAngleInterpolationEnd()"), "0 5400 1000");
}

TEST_F(ObjectTransform, OrientationInTheTermsOfSetOrientation)
{
    EXPECT_EQ(Eval("o:GetOrientation()"), "(0, 0, 4096) 0");
    EXPECT_EQ(Eval("o:GetAxis()"), "(0, 0, 4096)");
    Run("o:SetAngle(5400)");
    EXPECT_EQ(Eval("o:GetOrientation()"), "(0, 0, 4096) 5400");
    // A zero axis has no direction, so the upright axis is expected instead.
    Run("o:SetAxis(point(0, 0, 0))");
    EXPECT_EQ(Eval("o:GetAxis()"), "(0, 0, 4096)");
    Run("o:SetOrientation(point(0, 0, 4096), 2700)");
    EXPECT_EQ(Eval("o:GetOrientation()"), "(0, 0, 4096) 2700");
    Run("o:SetPosAndNormalOrientation(point(5000, 6000), 1800)");
    EXPECT_EQ(Eval("o:GetPos(), o:GetOrientation()"), "(5000, 6000) (0, 0, 4096) 1800");
}

TEST_F(ObjectTransform, CachedGroundAndTheMap)
{
    m_pObj->GetGroundZ();
    // The flag is cleared by hand after the ground height was asked for, so that finding it set
    // below proves that ClearCachedZ did it.
    m_pObj->m_gameFlags &= ~ORB::gofTransformChanged;
    Run("o:ClearCachedZ()");
    EXPECT_EQ(m_pObj->m_zGround, TAV::nInvalidZ);
    EXPECT_TRUE(m_pObj->m_gameFlags & ORB::gofTransformChanged);
    Run("o:DetachFromMap()");
    std::vector<GObj*> found;
    m_pMap->CollectAll(found, 0, 0xFFFFFFFF);
    EXPECT_TRUE(found.empty());
}

TEST_F(ObjectTransform, DestinationsOfUnits)
{
    ORB::ClassRecord* pUnit = Class("Unit", ORB::cfComponentPath);
    GObj* p = Obj("u", pUnit, Point(100, 200));
    // Without a path the destination is the object's own position, also for a class that has no
    // path component.
    EXPECT_EQ(Eval("o:GetDestination(), u:GetDestination(), u:GetDestlock()"), "(1000, 2000) (100, 200) nil");
    ORB::ComponentPath* pPath = p->GetComponentPath();
    // The destination is the first element, (900, 900), not the last, and it counts only once
    // nPathValid is set.
    pPath->m_vPath = {Point(900, 900), Point(300, 300)};
    EXPECT_EQ(Eval("u:GetDestination()"), "(100, 200)") << "a path that is not valid";
    pPath->m_uFlags |= ORB::nPathValid;
    EXPECT_EQ(Eval("u:GetDestination()"), "(900, 900)");
    pPath->m_pDestlockObj = m_pObj;
    EXPECT_EQ(Eval("u:GetDestlock() == o"), "true");
    // The lock and the path were set by hand, so they are taken back by hand before the objects
    // are torn down.
    pPath->m_pDestlockObj = nullptr;
    pPath->m_vPath.clear();
}

TEST_F(ObjectTransform, MovingToASpotStaysOnTheTerrain)
{
    Obj("other", m_pCrate, Point(7000, 8000, 50))->SetAngle(600, 0, 0);
    // Spot -1 stands for the other object itself, so its position, height and angle are taken
    // over.
    Run("o:SetLocationToObjSpot(other, -1)");
    EXPECT_EQ(Eval("o:GetPos(), o:GetAngle()"), "(7000, 8000, 50) 600");
    // Ten units past the edge of the terrain, so the move is refused with a report and the object
    // keeps its place.
    Obj("far", m_pCrate, Point(kMapSize + 10, 8000));
    EXPECT_EQ(Eval("o:SetLocationToObjSpot(far, -1)"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetLocationToObjSpot: result");
    EXPECT_EQ(Eval("o:GetPos()"), "(7000, 8000, 50)");
    // With true as the last argument the height 50 is not taken over and the position has no z.
    Run("o:SetAtSpot(other, -1, true)");
    EXPECT_EQ(Eval("o:GetPos(), o:GetAngle()"), "(7000, 8000) 600");
}

}  // namespace
