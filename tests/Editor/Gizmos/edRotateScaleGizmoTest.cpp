// Tests of the rotation and scale gizmos: the snapping band of a turn, whole-degree turns, the tangent drag and its skipped steps, the scale factor curve, the scale limits and scaling about the centre.
#include "Editor/Gizmos/edRotateGizmo.h"
#include "Editor/Gizmos/edScaleGizmo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Gx/UI/gxDebugText.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/ImmDrawRecording.h"
#include "support/EditorWorldFixture.h"
#include "support/TerrainLuaFixture.h"

namespace {

// Single precision like the gizmo code under test, so the expected angles carry float rounding and
// are compared with tolerances instead of for equality.
constexpr float kRsPi = 3.14159265f;
float RsRad(float fDeg) { return fDeg * kRsPi / 180.0f; }
float RsDeg(float fRad) { return fRad * 180.0f / kRsPi; }

// Walks the total of a turn through the given degrees and checks the shown angle at each.
struct TurnCase {
    // The sum of all the steps so far, not a step: the loop works out the step that leads to it
    // from the previous case.
    float fTotalDeg;
    float fShownDeg;
};

TEST(RotateGizmoTurn, ShownAngleHoldsAtTheMultipleWhileTheTotalStaysInTheBand)
{
    // Snapping on, a multiple each 15 degrees, and a tolerance of 2 degrees on either side of it.
    const EDIT::TurnSnapping snap{true, 15, 2};
    EDIT::TurnAngles a;
    // The order matters, as one turn runs through all the cases. 13.5, 16.9 and 13.1 lie 1.5, 1.9
    // and 1.9 degrees from 15 and show 15. 12 and 17.5 lie 3 and 2.5 away and show themselves.
    // Below zero the same holds: -1 shows 0, while -3 is already free.
    const TurnCase cases[] = {
        {12.0f, 12.0f}, {13.5f, 15.0f}, {16.9f, 15.0f}, {13.1f, 15.0f}, {15.0f, 15.0f}, {17.5f, 17.5f},
        {20.0f, 20.0f}, {-1.0f, 0.0f},  {-3.0f, -3.0f},
    };
    for (const TurnCase& c : cases) {
        // AdvanceTurn takes a step, so the running total is subtracted from the wanted one. For
        // 13.1 after 16.9 this is a step of -3.8 degrees.
        EDIT::AdvanceTurn(a, RsRad(c.fTotalDeg) - a.m_fTotal, snap);
        EXPECT_NEAR(RsDeg(a.m_fShown), c.fShownDeg, 1e-3f) << "total " << c.fTotalDeg;
        // The orbit moves with the shown angle from the same start.
        EXPECT_NEAR(a.m_fOrbit, a.m_fShown, 1e-5f) << "total " << c.fTotalDeg;
    }
    // 13.5 shows and applies 15 whole degrees.
    EDIT::TurnAngles b;
    // Two steps this time: 12 and 1.5 add up to 13.5, which snaps to 15. Had the second step been
    // judged alone, its 1.5 degrees would lie in the band around 0 and be lost.
    EDIT::AdvanceTurn(b, RsRad(12.0f), snap);
    EDIT::AdvanceTurn(b, RsRad(1.5f), snap);
    // The unit is a sixtieth of a degree, so 15 degrees are 900. The exact comparison also shows
    // that 15 degrees held in float radians do not drop to 14 when truncated.
    EXPECT_EQ(EDIT::TurnToArcMinutes(b.m_fShown), 15 * 60);
}

TEST(RotateGizmoTurn, AppliedAnglesAreWholeDegreesTruncatedTowardZero)
{
    // The fraction of a degree is dropped before the conversion: 12.9 gives 720, not the 774 of a
    // plain multiplication by 60. For -12.9 the result is -720, where rounding down would give
    // -780.
    EXPECT_EQ(EDIT::TurnToArcMinutes(RsRad(12.9f)), 12 * 60);
    EXPECT_EQ(EDIT::TurnToArcMinutes(RsRad(-12.9f)), -12 * 60);
    EXPECT_EQ(EDIT::TurnToArcMinutes(RsRad(22.5f)), 22 * 60);
    // Multiples of a snap step held in floats land on their degree.
    for (int nDeg = -720; nDeg <= 720; nDeg += 15)
        EXPECT_EQ(EDIT::TurnToArcMinutes(float(nDeg) * (15.0f * kRsPi / 180.0f) / 15.0f), nDeg * 60) << nDeg;
}

TEST(RotateGizmoTurn, OneLargeStepSnapsOnlyWithinTheToleranceOfTheMultipleNearestTheNewTotal)
{
    // A single large step is measured against the multiple nearest to where it ends. 91 is 1
    // degree from 90 and snaps; 95 is 5 from 90 and stays; -44 snaps to -45; 200 is 5 from 195 and
    // stays.
    const EDIT::TurnSnapping snap{true, 15, 2};
    const struct {
        float fStepDeg, fShownDeg;
    } cases[] = {{90.0f, 90.0f}, {91.0f, 90.0f}, {95.0f, 95.0f}, {-44.0f, -45.0f}, {200.0f, 200.0f}};
    for (const auto& c : cases) {
        EDIT::TurnAngles a;
        // The prefab's angle starts away from zero to show that it gains the shown angle and not
        // the raw step: after 91 degrees it stands at 30 + 90 = 120, not 121.
        a.m_fPrefab = RsRad(30.0f);
        EDIT::AdvanceTurn(a, RsRad(c.fStepDeg), snap);
        EXPECT_NEAR(RsDeg(a.m_fShown), c.fShownDeg, 1e-3f) << c.fStepDeg;
        EXPECT_NEAR(RsDeg(a.m_fOrbit), c.fShownDeg, 1e-3f) << c.fStepDeg;
        EXPECT_NEAR(RsDeg(a.m_fPrefab), 30.0f + c.fShownDeg, 1e-3f) << c.fStepDeg;
    }
}

TEST(RotateGizmoTurn, NoSnappingWithoutAToleranceOrWhenSwitchedOff)
{
    // Three settings that must each turn snapping off: no tolerance, the switch itself, and a step
    // of 0, which has no multiples to snap to. The 13.5 degrees used here would become 15 under
    // the settings of the tests above.
    for (const EDIT::TurnSnapping& snap : {EDIT::TurnSnapping{true, 15, 0}, EDIT::TurnSnapping{false, 15, 2},
                                           EDIT::TurnSnapping{true, 0, 2}}) {
        EDIT::TurnAngles a;
        EDIT::AdvanceTurn(a, RsRad(13.5f), snap);
        EXPECT_NEAR(RsDeg(a.m_fShown), 13.5f, 1e-3f);
        EXPECT_NEAR(RsDeg(a.m_fTotal), 13.5f, 1e-3f);
    }
}

// A camera at the origin looking along +y at a ring of radius 5 about the axis towards it,
// 10 m away, grabbed at its top.
class RotateGizmoTangent : public ::testing::Test {
protected:
    // The grab ray runs through (0, 10, 5), which is 5 m above the centre and so exactly on the
    // ring. The camera position is passed twice: first as the start of the mouse ray, then as the
    // eye of the projection.
    void SetUp() override
    {
        EDIT::BeginTangentDrag(m_drag, m_centre, 5.0f, m_axis, m_cam, Towards({0, 10, 5}), m_cam, m_forward, m_plane);
    }
    // The direction has length 1 and stands for a mouse ray from the camera through the point.
    TAV::Vec3f Towards(const TAV::Vec3f& p) const { return TAV::Vec3f::Normalize(p - m_cam); }
    // True when the drag yielded a step, which is then in fStep in radians. The state in m_drag
    // moves on with it, so the next call measures from this point.
    bool Step(const TAV::Vec3f& through, float& fStep)
    {
        return EDIT::StepTangentDrag(m_drag, m_cam, Towards(through), m_cam, m_forward, fStep);
    }

    // The axis (0, -1, 0) crossed with the upward direction to the grabbed point gives (-1, 0, 0).
    // Motion towards -x is therefore a positive turn and motion towards +x a negative one.
    TAV::Vec3f m_cam{0, 0, 0}, m_forward{0, 1, 0}, m_centre{0, 10, 0}, m_axis{0, -1, 0}, m_plane{0, 0, 0};
    EDIT::TangentDrag m_drag;
};

TEST_F(RotateGizmoTangent, QuarterUnitOnTheUnitPlaneTurnsAQuarterTurnSignedByTheMotionAlongTheTangent)
{
    EXPECT_NEAR(m_drag.m_G.z, 5.0f, 1e-4f);
    EXPECT_NEAR(m_drag.m_T.x, -1.0f, 1e-4f);
    float fStep = 0;
    // 2.5 m along T at 10 m is 0.25 on the unit plane.
    ASSERT_TRUE(Step({-2.5f, 10, 5}, fStep));
    // One whole unit on that plane is a full turn, so 0.25 gives a quarter of 2 pi.
    EXPECT_NEAR(fStep, kRsPi / 2, 1e-3f);
    ASSERT_TRUE(Step({-1.25f, 10, 5}, fStep));
    // Steps are taken from the previous mouse point, not from the grab. Going back from -2.5 to
    // -1.25 is 1.25 m, 0.125 on the unit plane, hence an eighth of a turn backwards.
    EXPECT_NEAR(fStep, -kRsPi / 4, 1e-3f);
    ASSERT_TRUE(Step({1.25f, 10, 5}, fStep));
    EXPECT_NEAR(fStep, -kRsPi / 2, 1e-3f);
    ASSERT_TRUE(Step({2.5f, 10, 5}, fStep));
    // The four steps of 90, -45, -90 and -45 degrees add up to -90, which is what a direct drag
    // from the grab to x = 2.5 would give.
    EXPECT_NEAR(fStep, -kRsPi / 4, 1e-3f);
}

TEST_F(RotateGizmoTangent, StepsWithoutANearestPointOrAProjectionAreSkipped)
{
    // 7 is a value no step here produces, so finding it unchanged later proves that a refused step
    // does not write its result.
    float fStep = 7;
    const EDIT::TangentDrag before = m_drag;
    // A ray along the tangent: no plane around it.
    EXPECT_FALSE(EDIT::StepTangentDrag(m_drag, m_cam, m_drag.m_T, m_cam, m_forward, fStep));
    // A tangent point in the camera's plane has no projection.
    EXPECT_FALSE(EDIT::StepTangentDrag(m_drag, m_cam, Towards({-2.5f, 10, 5}), {0, 10, 0}, m_forward, fStep));
    // A refused step must leave both the result and the drag untouched. If it stored a half-made
    // point, the next good step would start from there and the gizmo would jump.
    EXPECT_EQ(fStep, 7);
    EXPECT_EQ(m_drag.m_Q.x, before.m_Q.x);
    EXPECT_EQ(m_drag.m_S.x, before.m_S.x);
    // The first good step after two refused ones still covers the full distance from the grab, so
    // it yields the whole quarter turn.
    ASSERT_TRUE(Step({-2.5f, 10, 5}, fStep));
    EXPECT_NEAR(fStep, kRsPi / 2, 1e-3f);
}

TEST(ScaleGizmoMaths, FactorCurveGivesThreeAtTheTopAndTwoThirdsAtTheBottom)
{
    // The first argument is the mouse height at the click and the second the present one, with -1
    // at the top edge and 1 at the bottom. Moving up gives a positive extent and enlarges; moving
    // down shrinks.
    EXPECT_FLOAT_EQ(EDIT::ScaleDragFactor(EDIT::ScaleDragExtent(0, -1), 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(EDIT::ScaleDragFactor(EDIT::ScaleDragExtent(0, 1), 3.0f), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(EDIT::ScaleDragFactor(EDIT::ScaleDragExtent(0, 0), 3.0f), 1.0f);
    // A click at 0.5 has the range 1.5: the top edge still gives the full factor.
    EXPECT_FLOAT_EQ(EDIT::ScaleDragExtent(0.5f, -1), 1.0f);
    // From 0.5 down to 1 is half a unit, and -0.5 / 1.5 is -1/3. The bottom edge thus no longer
    // reaches the full reduction when the click was below the middle.
    EXPECT_FLOAT_EQ(EDIT::ScaleDragExtent(0.5f, 1), -1.0f / 3.0f);
}

TEST(ScaleGizmoMaths, DragScalesStayWithinMaxScaleAndNumericScalesWithinOneTo255)
{
    const float fUp = EDIT::ScaleDragFactor(1, 3), fDown = EDIT::ScaleDragFactor(-1, 3);
    // With a limit of 200, 100 x 3 is cut from 300 to 200, while 60 x 3 = 180 fits. Downwards 100
    // x 2/3 is truncated to 66, and 60 x 2/3 = 40 is raised to the lower limit of 50.
    const struct {
        int32_t nStart;
        float fFactor;
        int32_t nDrag;
    } drags[] = {{100, fUp, 200}, {60, fUp, 180}, {100, fDown, 66}, {60, fDown, 50}};
    for (const auto& c : drags)
        EXPECT_EQ(EDIT::DragScale(c.nStart, c.fFactor, 200), c.nDrag) << c.nStart << " x " << c.fFactor;

    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // Growth rounds up and shrinking rounds down, so a small factor still has an effect: 50 x 1.01
    // = 50.5 gives 51. Float error must not count as a fraction: 200 x 1.1f lies just above 220
    // and must not become 221, and 100 x 0.7f lies just below 70 and must not become 69. 275 is
    // cut to 255, 0 is raised to 1, and a factor that is not a number keeps the start.
    const struct {
        int32_t nStart;
        float fFactor;
        int32_t nScale;
    } numeric[] = {{50, 1.01f, 51}, {200, 1.1f, 220}, {100, 1.1f, 110}, {1, 0.99f, 1},
                   {250, 1.1f, 255}, {100, 0.5f, 50}, {2, 0.0f, 1},     {100, fNaN, 100}, {100, 1.0f, 100},
                   {120, 0.9f, 108}, {100, 0.7f, 70}};
    for (const auto& c : numeric)
        EXPECT_EQ(EDIT::NumericScale(c.nStart, c.fFactor), c.nScale) << c.nStart << " x " << c.fFactor;
}

TEST(ScaleGizmoMaths, PositionsScaleAboutTheCentreKeepingAnInvalidZ)
{
    const TAV::Point c(1000, 2000, 50);
    EXPECT_EQ(EDIT::ScaleAboutCentre(c, TAV::Point(1300, 2000, 50), 200), TAV::Point(1600, 2000, 50));
    // Each coordinate scales on its own. For x the offset -1 x 1.5 = -1.5 is truncated to -1,
    // which gives 999; y is 2000 - 1500 = 500; z is 50 + 150 = 200.
    EXPECT_EQ(EDIT::ScaleAboutCentre(c, TAV::Point(999, 1000, 150), 150), TAV::Point(999, 500, 200));
    EXPECT_EQ(EDIT::ScaleAboutCentre(c, TAV::Point(1300, 2300), 200), TAV::Point(1600, 2600));
    // A point without a z must come out without one. If the marker for the absent z were scaled
    // like a number, the object would get a false height.
    EXPECT_FALSE(EDIT::ScaleAboutCentre(c, TAV::Point(1300, 2300), 200).HasZ());
}

// An editor whose current brush is one of the gizmos, crates to select, and the gizmo script
// functions in the table editor; snapping is off unless a test turns it on.
class RsGizmoFunctions : public TEST::EditorWorldFixture {
protected:
    // The script stubs, the brush ids and the snapping switch are set before the editor starts,
    // and a brush is chosen only afterwards, since it is the running editor that makes it current.
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        m_pCrate = EditorClass("Crate");
        // The stubs stand in for the game's scripts. Msg writes each notification as one line into
        // calls: the object count, then for a rotation the first object's old angle, new angle and
        // axis z, and for a scaling its old and new scale.
        Run(R"(
editor.EditorSelChangedHook = function() end
function Msg(event, name, objs, a, b, c, d)
    local s = event .. " " .. name .. " " .. #objs
    if name == "EditorCallbackRotate" then s = s .. " " .. b[1] .. " " .. d[1] .. " " .. c[1]:z() end
    if name == "EditorCallbackScale" then s = s .. " " .. a[1] .. " " .. b[1] end
    calls[#calls + 1] = s
end
)");
        // The ids become 100 to 103. They must differ from one another, because a brush is made
        // current by its number alone.
        ORB::LuaInt* const apIds[] = {&EDIT::g_nEbtObjects, &EDIT::g_nEbtGizmoMove, &EDIT::g_nEbtGizmoScale,
                                      &EDIT::g_nEbtGizmoRotate};
        for (int i = 0; i < 4; ++i)
            SetVar(apIds[i]->m_nValue, 100 + i);
        SetVar(EDIT::g_bSnappingDisabled.m_bValue, true);
        StartEditor(false);
        Use(EDIT::g_nEbtGizmoRotate);
    }

    // Makes the brush of the id current.
    void Use(const ORB::LuaInt& id) { EditorWorldFixture::Use(id.m_nValue); }
    // Null when another kind of brush is current, so tests check the result before using it.
    EDIT::GizmoRotateBrush* Rotate() { return dynamic_cast<EDIT::GizmoRotateBrush*>(m_pEditor->GetCurrentBrush()); }
    EDIT::GizmoScaleBrush* Scale() { return dynamic_cast<EDIT::GizmoScaleBrush*>(m_pEditor->GetCurrentBrush()); }

    ORB::ClassRecord* m_pCrate = nullptr;
};

TEST_F(RsGizmoFunctions, RotateObjectsTurnsOneObjectAboutZWithOneUndoEntry)
{
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    Select({p});
    ASSERT_NE(Rotate(), nullptr);
    // select('#', ...) counts the returned values. A call that succeeds returns none, which
    // differs from returning a single nil.
    EXPECT_EQ(Eval("select('#', editor.GizmoRotateObjects(point(0, 0, 100), 90))"), "0");
    EXPECT_EQ(p->GetAngle(), 90 * 60);
    // The script passed an axis of length 100; the object holds the same direction at length 4096.
    EXPECT_EQ(p->GetAxis(), TAV::Point(0, 0, 4096));
    // A single object is its own centre, so the turn has no orbit to carry it along.
    EXPECT_EQ(p->m_ptPos, TAV::Point(5000, 6000));
    EXPECT_EQ(UndoCount(), 1u);
    m_pEditor->GetUndoQueue().Undo();
    EXPECT_EQ(p->GetAngle(), 0);
    m_pEditor->GetUndoQueue().Redo();
    EXPECT_EQ(p->GetAngle(), 90 * 60);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RsGizmoFunctions, RotateObjectsSnapsOnlyWithinTheToleranceOfAMultiple)
{
    // The variable is a negative switch: false turns snapping on, undoing what SetUp did.
    EDIT::g_bSnappingDisabled.m_bValue = false;
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    Select({p});
    const struct {
        int32_t nDegrees, nTurned;
    } cases[] = {{95, 95}, {91, 90}, {89, 90}, {-44, -45}, {12, 12}};
    for (const auto& c : cases) {
        // Each case starts again from 0, as otherwise the turns would add up on the object.
        p->SetAngle(0, p->GetTime(), 0);
        Run(("editor.GizmoRotateObjects(point(0, 0, 100), " + std::to_string(c.nDegrees) + ")").c_str());
        // Stored angles lie in 0 to 21599, one full turn in arc minutes. -45 degrees is -2700 and
        // is read back as 18900; adding 21600 before the remainder keeps the expected value
        // positive.
        EXPECT_EQ(p->GetAngle(), (c.nTurned * 60 + 21600) % 21600) << c.nDegrees;
    }
}

TEST_F(RsGizmoFunctions, TwoObjectsOrbitTheCentreAndAnObjectListedTwiceTurnsOnce)
{
    ORB::GameObject* a = Obj("a", m_pCrate, TAV::Point(1000, 2000));
    ORB::GameObject* b = Obj("b", m_pCrate, TAV::Point(3000, 2000));
    // Listing a twice tests two things: its double weight in the centre, and that it is turned 90
    // degrees and not 180.
    Select({a, b, a});
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 90)");
    EXPECT_EQ(a->GetAngle(), 90 * 60);
    EXPECT_EQ(b->GetAngle(), 90 * 60);
    // The centre counts a twice, (1666, 2000); a quarter turn carries both round it.
    EXPECT_NEAR(a->m_ptPos.x, 1666, 1);
    EXPECT_NEAR(b->m_ptPos.x, 1666, 1);
    // The distances are kept: a was 1666 - 1000 = 666 from the centre and b 3000 - 1666 = 1334.
    // The margin of 1 allows for rounding to whole centimetres.
    EXPECT_NEAR(std::abs(a->m_ptPos.y - 2000), 666, 1);
    EXPECT_NEAR(std::abs(b->m_ptPos.y - 2000), 1334, 1);
    // A negative product means opposite signs, so the two ended on opposite sides of the centre,
    // whichever way the turn went.
    EXPECT_LT(int64_t(a->m_ptPos.y - 2000) * (b->m_ptPos.y - 2000), 0);
    EXPECT_EQ(UndoCount(), 1u);
    m_pEditor->GetUndoQueue().Undo();
    EXPECT_EQ(a->m_ptPos, TAV::Point(1000, 2000));
    EXPECT_EQ(b->m_ptPos, TAV::Point(3000, 2000));
    EXPECT_EQ(a->GetAngle(), 0);
}

TEST_F(RsGizmoFunctions, WorldDirectionsTurnOneDirectionForwardsOrBackwards)
{
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    // 50 degrees is deliberately no world direction, so that switching the mode on has something
    // to correct.
    p->SetAngle(50 * 60, p->GetTime(), 0);
    Select({p});
    EXPECT_EQ(Eval("editor.IsGizmoRotateInWorldDirections()"), "false");
    Run("editor.GizmoRotateToggleWorldDirections()");
    EXPECT_EQ(Eval("editor.IsGizmoRotateInWorldDirections()"), "true");
    // Switching the mode on turns the object to its nearest world direction.
    EXPECT_EQ(p->GetAngle(), 45 * 60);
    p->SetAngle(0, p->GetTime(), 0);
    // In this mode the second argument is no longer a number of degrees but picks the way: 0 goes
    // back one direction of 45 degrees, from 0 to 315, and 1 goes forward to 45.
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 0)");
    EXPECT_EQ(p->GetAngle(), 315 * 60);
    p->SetAngle(0, p->GetTime(), 0);
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 1)");
    EXPECT_EQ(p->GetAngle(), 45 * 60);
}

TEST_F(RsGizmoFunctions, NothingHappensWithAnotherGizmoCurrentOrWithoutASelection)
{
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    // No selection: nothing turns and nothing is recorded.
    EXPECT_EQ(Eval("select('#', editor.GizmoRotateObjects(point(0, 0, 100), 90))"), "0");
    EXPECT_EQ(UndoCount(), 0u);
    Select({p});
    Use(EDIT::g_nEbtGizmoMove);
    // With the move gizmo current each of these must return no value and change nothing, the
    // toggles included.
    const char* const aszCalls[] = {
        "editor.GizmoRotateObjects(point(0, 0, 100), 90)", "editor.IsGizmoRotateInWorldDirections()",
        "editor.IsGizmoRotateInLocalCoordinateSystem()", "editor.GizmoRotateToggleWorldDirections()",
        "editor.GizmoScaleObjects(150)"};
    for (const char* sz : aszCalls)
        EXPECT_EQ(Eval(std::string("select('#', ") + sz + ")"), "0") << sz;
    EXPECT_EQ(Eval("editor.GizmoGetRotAxisX()"), "nil");
    EXPECT_EQ(p->GetAngle(), 0);
    EXPECT_EQ(p->m_scale, 100);
    EXPECT_EQ(UndoCount(), 0u);
    Use(EDIT::g_nEbtGizmoRotate);
    // The toggle called while the move gizmo was current has not reached the rotation gizmo, whose
    // mode is still off.
    EXPECT_EQ(Eval("editor.IsGizmoRotateInWorldDirections()"), "false");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RsGizmoFunctions, BadArgumentsAndNonFiniteTurnsAreRefusedWithAReport)
{
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    Select({p});
    // Missing arguments, swapped arguments and an axis without a direction are refused alike: a
    // report that begins with the function's name, and no turn.
    const struct {
        const char* szCall;
        const char* szReport;
    } cases[] = {
        {"editor.GizmoRotateObjects()", "EDIT::l_GizmoRotateObjects: "},
        {"editor.GizmoRotateObjects(point(0, 0, 100))", "EDIT::l_GizmoRotateObjects: "},
        {"editor.GizmoRotateObjects(90, point(0, 0, 100))", "EDIT::l_GizmoRotateObjects: "},
        {"editor.GizmoRotateObjects(point(0, 0, 0), 90)", "EDIT::l_GizmoRotateObjects: the axis is the zero vector"},
    };
    for (const auto& c : cases) {
        // A refused call returns one value where a successful one returns none, so a script can
        // tell them apart.
        EXPECT_EQ(Eval(std::string("select('#', ") + c.szCall + ")"), "1") << c.szCall;
        EXPECT_EQ(TakeReport(), c.szReport) << c.szCall;
    }
    Use(EDIT::g_nEbtGizmoScale);
    EXPECT_EQ(Eval("editor.GizmoScaleObjects({})"), "nil");
    EXPECT_EQ(TakeReport(), "EDIT::l_GizmoScaleObjects: ");
    Use(EDIT::g_nEbtGizmoRotate);
    // The brush is called directly here to give it values that are not finite. Snapshots come
    // first, because a turn works from the state they hold.
    Rotate()->TakeSnapshots();
    Rotate()->RotateSelection({0, 0, 1}, std::numeric_limits<float>::quiet_NaN());
    // The angle is fine in this call; an infinite part of the axis is enough for a refusal.
    Rotate()->RotateSelection({0, 0, std::numeric_limits<float>::infinity()}, 1.0f);
    EXPECT_EQ(Reports().size(), 2u);
    EXPECT_NE(TakeReport().find("not a finite number"), std::string::npos);
    EXPECT_EQ(p->GetAngle(), 0);
    EXPECT_EQ(UndoCount(), 0u);
}

TEST_F(RsGizmoFunctions, TurnStepsTellFlaggedObjectsTheirAnglesBeforeAndAfter)
{
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    ORB::GameObject* q = Obj("b", m_pCrate, TAV::Point(5000, 6000));
    // Only p carries the flag, so the message must list one object although two are turned.
    p->SetGameFlags(ORB::gofEditorCallback);
    Select({p, q});
    // Clears what selecting the objects may have recorded, so that the comparison below sees the
    // turn alone.
    Calls();
    Run("editor.GizmoRotateObjects(point(0, 0, 100), 30)");
    // One object, 0 before, 30 x 60 = 1800 after, and the axis z of 4096.
    EXPECT_EQ(Calls(), "EditorCallback EditorCallbackRotate 1 0 1800 4096");
}

TEST_F(RsGizmoFunctions, LocalModeOfTwoObjectsStaysOffAndTheAxesFollowOneObject)
{
    ORB::GameObject* a = Obj("a", m_pCrate, TAV::Point(1000, 2000));
    ORB::GameObject* b = Obj("b", m_pCrate, TAV::Point(3000, 2000));
    a->SetAngle(90 * 60, a->GetTime(), 0);
    Select({a, b});
    EXPECT_EQ(Eval("editor.IsGizmoRotateInLocalCoordinateSystem()"), "true");
    Run("editor.GizmoRotateToggleLocalCoordinateSystem()");
    EXPECT_EQ(Eval("editor.IsGizmoRotateInLocalCoordinateSystem()"), "false");
    // An axis has length 100 here, but 0.1 is added before truncation toward zero: -100 becomes
    // -99.9 and then -99, while 100 stays 100.
    EXPECT_EQ(Eval("tostring(editor.GizmoGetRotAxisY())"), "(0, -99, 0)");
    // With two objects selected, local mode can be left but not entered again, so this second
    // toggle has no effect.
    Run("editor.GizmoRotateToggleLocalCoordinateSystem()");
    EXPECT_EQ(Eval("editor.IsGizmoRotateInLocalCoordinateSystem()"), "false");
    // The selection is emptied so that a is the only object in it, which is what entering local
    // mode requires.
    m_pEditor->GetSelection().Clear();
    Select({a});
    Run("editor.GizmoRotateToggleLocalCoordinateSystem()");
    EXPECT_EQ(Eval("editor.IsGizmoRotateInLocalCoordinateSystem()"), "true");
    // a is turned a quarter about Z: its X axis is the world's +y.
    EXPECT_EQ(Eval("tostring(editor.GizmoGetRotAxisX())"), "(0, 100, 0)");
}

TEST_F(RsGizmoFunctions, ScaleObjectsScalesToTheLimit255NeverToZeroWithOneUndoEntry)
{
    Use(EDIT::g_nEbtGizmoScale);
    ASSERT_NE(Scale(), nullptr);
    ORB::GameObject* a = Obj("a", m_pCrate, TAV::Point(1000, 2000));
    ORB::GameObject* b = Obj("b", m_pCrate, TAV::Point(3000, 2000));
    b->SetScale(200);
    Select({a, b});
    // The argument is a percentage: 110 is a factor of 1.1 applied to each object's own scale, so
    // 100 and 200 become 110 and 220.
    EXPECT_EQ(Eval("select('#', editor.GizmoScaleObjects(110))"), "0");
    EXPECT_EQ(a->m_scale, 110);
    EXPECT_EQ(b->m_scale, 220);
    // Positions stay without Alt.
    EXPECT_EQ(b->m_ptPos, TAV::Point(3000, 2000));
    EXPECT_EQ(UndoCount(), 1u);
    m_pEditor->GetUndoQueue().Undo();
    EXPECT_EQ(a->m_scale, 100);
    EXPECT_EQ(b->m_scale, 200);
    m_pEditor->GetUndoQueue().Redo();
    EXPECT_EQ(b->m_scale, 220);

    a->SetScale(50);
    b->SetScale(1);
    // Even a scale of 1 moves: 1 x 1.01 rounds up to 2. Rounding to the nearest would leave small
    // objects stuck.
    Run("editor.GizmoScaleObjects(101)");
    EXPECT_EQ(a->m_scale, 51);
    EXPECT_EQ(b->m_scale, 2);
    // Down again by rounding down: 51 x 0.99 = 50.49 gives 50, and 2 x 0.99 = 1.98 gives 1.
    Run("editor.GizmoScaleObjects(99)");
    EXPECT_EQ(a->m_scale, 50);
    EXPECT_EQ(b->m_scale, 1);
    Run("editor.GizmoScaleObjects(300)");
    EXPECT_EQ(a->m_scale, 150);
    EXPECT_EQ(b->m_scale, 3);
    // 150 x 3 = 450 is cut to 255, the largest scale an object can get here.
    Run("editor.GizmoScaleObjects(300)");
    EXPECT_EQ(a->m_scale, 255);
    EXPECT_TRUE(Reports().empty());
    // The infinite factor goes straight to the brush. It must be reported and refused, not cut to
    // the limit, and a already being at 255 means the report is the telling check.
    Scale()->TakeSnapshots();
    Scale()->ScaleSelection(std::numeric_limits<float>::infinity());
    EXPECT_NE(TakeReport().find("not a finite number"), std::string::npos);
    EXPECT_EQ(a->m_scale, 255);
}

}  // namespace

TEST_F(RsGizmoFunctions, TurnStepsSnapInTheBandAndTurnByWholeDegrees)
{
    EDIT::g_bSnappingDisabled.m_bValue = false;
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(5000, 6000));
    Select({p});
    EDIT::GizmoRotateBrush* pGizmo = Rotate();
    ASSERT_NE(pGizmo, nullptr);
    pGizmo->TakeSnapshots();
    const TAV::Vec3f z{0, 0, 1};
    // The angles run on in one turn. 17.5 is outside the band around 15 and shows as it is, yet
    // the object gets only 17 whole degrees, and 12.9 gives 12.
    const struct {
        float fTotalDeg;
        int32_t nAppliedDeg;
    } cases[] = {{12.0f, 12}, {13.5f, 15}, {16.9f, 15}, {13.1f, 15}, {17.5f, 17}, {12.9f, 12}};
    for (const auto& c : cases) {
        // The object's angle comes from the whole turn since the snapshots. If each truncated step
        // were added to the object instead, the lost fractions would pile up and 12.9 would not
        // return to 12.
        pGizmo->RotateSelection(z, RsRad(c.fTotalDeg) - pGizmo->GetAngles().m_fTotal);
        EXPECT_EQ(p->GetAngle(), c.nAppliedDeg * 60) << c.fTotalDeg;
    }
    // Steps by themselves record nothing for undo. One entry for the complete turn is made by the
    // script call or at the end of a stroke.
    EXPECT_EQ(UndoCount(), 0u);
}

// The gizmos under a camera and a mouse the test places: 20 m above the centre looking down for
// the rotation gizmo, 20 m south of it looking north for the scale gizmo.
class RsGizmoStrokes : public RsGizmoFunctions, protected TEST::GizmoView {
protected:
    // The base comes first, as the view is installed over a running editor. GizmoMissed then
    // counts the clicks that hit no part of a gizmo.
    void SetUp() override
    {
        RsGizmoFunctions::SetUp();
        Install();
        Run("missed = 0 function editor.GizmoMissed(pos) missed = missed + 1 end");
    }
    // Hands back the operation that the stroke produced, or null when the click had grabbed
    // nothing.
    TAV::RefPtr<EDIT::IEditOp> EndStroke()
    {
        TAV::RefPtr<EDIT::IEditOp> pOp;
        m_pEditor->GetCurrentBrush()->EndStroke(TAV::Point(0, 0), pOp);
        return pOp;
    }
};

TEST_F(RsGizmoStrokes, DraggingTheZRingAlongItsTangentTurnsTheObjectAQuarter)
{
    ORB::GameObject* p = Obj("a", m_pCrate, TAV::Point(2000, 2000, 0));
    Select({p});
    EDIT::GizmoRotateBrush* pGizmo = Rotate();
    ASSERT_NE(pGizmo, nullptr);
    const TAV::Vec3f c{20, 20, 0};
    // The centre is placed by hand, in centimetres, before the geometry is built and hit; the
    // camera and mouse below work in metres, so 2000 is 20.
    pGizmo->m_Centre = TAV::Point(2000, 2000, 0);
    pGizmo->BuildGeometry(false);
    LookFrom(c, {0, 0, 20}, {1, 0, 0}, {0, 1, 0});
    // On the Z ring half way between the X and Y axes, then 5 m along its tangent: a quarter of
    // a unit on the plane one metre in front of the camera.
    const float h = 5.0f * std::sqrt(0.5f);
    // The point (h, h) is 5 m from the centre, the radius of the ring, so the click lands on it.
    MouseAt(c + TAV::Vec3f{h, h, 0});
    pGizmo->BeginStroke(TAV::Point(0, 0));
    ASSERT_TRUE(pGizmo->IsPartSelected());
    // From (h, h) to (0, 2h) the mouse moves by (-h, h), at a right angle to the radius and 5 m
    // long. Seen from 20 m that is 5 / 20 = 0.25, a quarter turn.
    MouseAt(c + TAV::Vec3f{0, 2 * h, 0});
    pGizmo->ContinueStroke(TAV::Point(0, 0));
    EXPECT_NEAR(RsDeg(pGizmo->GetAngles().m_fShown), 90.0f, 0.1f);
    const int32_t nTurned = p->GetAngle();
    // 5400 is 90 degrees forwards and 16200 is 90 backwards after wrapping. Either is accepted,
    // since the sign depends on the ring's axis.
    EXPECT_TRUE(nTurned == 5400 || nTurned == 16200) << nTurned;
    TAV::RefPtr<EDIT::IEditOp> pOp = EndStroke();
    ASSERT_TRUE(pOp);
    EXPECT_FALSE(pGizmo->IsPartSelected());
    pOp->Undo(nullptr);
    EXPECT_EQ(p->GetAngle(), 0);
    pOp->Redo(nullptr);
    EXPECT_EQ(p->GetAngle(), nTurned);
    // A click far beside the gizmo calls the scripts' handler and grabs nothing.
    MouseAt(c + TAV::Vec3f{40, 0, 0});
    pGizmo->BeginStroke(TAV::Point(0, 0));
    EXPECT_FALSE(pGizmo->IsPartSelected());
    EXPECT_EQ(Eval("missed"), "1");
    EXPECT_FALSE(EndStroke());
}

TEST_F(RsGizmoStrokes, ScaleDragGivesThreeAtTheTopEdgeAndTwoThirdsAtTheBottom)
{
    Use(EDIT::g_nEbtGizmoScale);
    EDIT::GizmoScaleBrush* pGizmo = Scale();
    ASSERT_NE(pGizmo, nullptr);
    // The crates lie 300 cm either side of x = 2000, so the centre of the selection is the point
    // the camera looks at.
    ORB::GameObject* a = Obj("a", m_pCrate, TAV::Point(1700, 2000, 0));
    ORB::GameObject* b = Obj("b", m_pCrate, TAV::Point(2300, 2000, 0));
    b->SetScale(60);
    b->SetGameFlags(ORB::gofEditorCallback);
    Select({a, b});
    const TAV::Vec3f c{20, 20, 0};
    // The camera aims 1 m above the centre so that the middle of the view falls on the pyramid and
    // not on its base.
    LookFrom(c + TAV::Vec3f{0, 0, 1}, {0, -20, 0}, {1, 0, 0}, {0, 0, 1});
    pGizmo->BeginStroke(TAV::Point(0, 0));
    ASSERT_TRUE(pGizmo->IsPartSelected());
    Calls();
    // Each step scales from the scales at the click, not from the last step. Back at mouse height
    // 0 the objects return to 100 and 60 although the steps before had hit the limits. At -0.5 the
    // factor is 2, giving 200 and 120.
    const struct {
        float fMouseY;
        int32_t nA, nB;
    } steps[] = {{-1.0f, 200, 180}, {1.0f, 66, 50}, {0.0f, 100, 60}, {-0.5f, 200, 120}};
    for (const auto& s : steps) {
        m_fMouseY = s.fMouseY;
        pGizmo->ContinueStroke(TAV::Point(0, 0));
        EXPECT_EQ(a->m_scale, s.nA) << s.fMouseY;
        EXPECT_EQ(b->m_scale, s.nB) << s.fMouseY;
    }
    // Every step tells the scripts of the flagged object's scale before and after it.
    EXPECT_EQ(Calls(), "EditorCallback EditorCallbackScale 1 60 180, EditorCallback EditorCallbackScale 1 180 50, "
                       "EditorCallback EditorCallbackScale 1 50 60, EditorCallback EditorCallbackScale 1 60 120");
    // Without Alt the positions stay.
    EXPECT_EQ(a->m_ptPos, TAV::Point(1700, 2000, 0));
    TAV::RefPtr<EDIT::IEditOp> pOp = EndStroke();
    // Without Alt only the scales changed, so the stroke yields a plain scale operation.
    ASSERT_NE(dynamic_cast<EDIT::ScaleObjectsEditOp*>(pOp.Get()), nullptr);
    // The factor falls back to 1 at the end of the stroke, so it does not carry over into the next
    // one.
    EXPECT_EQ(pGizmo->GetLiveFactor(), 1.0f);
    pOp->Undo(nullptr);
    EXPECT_EQ(a->m_scale, 100);
    EXPECT_EQ(b->m_scale, 60);

    // With Alt held at the click the positions scale about the centre: 300 cm east becomes 600.
    m_nHeldKey = 18;
    m_fMouseY = 0;
    pGizmo->BeginStroke(TAV::Point(0, 0));
    // Alt is released straight after the click. The positions must still scale, because the choice
    // is made at the start of the stroke.
    m_nHeldKey = 0;
    m_fMouseY = -0.5f;
    pGizmo->ContinueStroke(TAV::Point(0, 0));
    // At a factor of 2 the offset of 300 becomes 600: 2000 + 600 = 2600 here and 2000 - 600 = 1400
    // for the other crate.
    EXPECT_EQ(b->m_ptPos, TAV::Point(2600, 2000, 0));
    EXPECT_EQ(a->m_ptPos, TAV::Point(1400, 2000, 0));
    pOp = EndStroke();
    // Scales and positions both changed, so the stroke yields a combined operation, and a single
    // Undo must bring back both.
    ASSERT_NE(dynamic_cast<EDIT::TupleEditOp*>(pOp.Get()), nullptr);
    pOp->Undo(nullptr);
    EXPECT_EQ(b->m_ptPos, TAV::Point(2300, 2000, 0));
    EXPECT_EQ(b->m_scale, 60);

    // Beside the pyramid: the scripts hear of the miss and nothing is grabbed.
    m_fMouseX = 0.9f;
    pGizmo->BeginStroke(TAV::Point(0, 0));
    EXPECT_FALSE(pGizmo->IsPartSelected());
    EXPECT_EQ(Eval("missed"), "1");
}

using RsGizmoDrawing = TEST::ImmDrawRecordingTest;

TEST_F(RsGizmoDrawing, RotationGizmoDrawsAxisLinesAndRingsTwiceThenTheAngleText)
{
    TAV::RefPtr<EDIT::GizmoRotateBrush> pGizmo(new EDIT::GizmoRotateBrush);
    pGizmo->BuildGeometry(false);
    const TAV::Vec3f c{10, 20, 3};
    // The list of texts may already hold entries, so only the growth by one is checked.
    const size_t uTexts = GX::DebugTextItems().size();
    pGizmo->DrawGizmo(c);
    const std::vector<TEST::RecordedBatch> batches = Batches();
    // Per pass the three axis lines, then ten sections of each of the three rings.
    ASSERT_EQ(batches.size(), 2u * (3 + 3 * 10));
    for (const TEST::RecordedBatch& b : batches)
        EXPECT_EQ(b.nKind, GX::kPrimTriangleStrip);
    EXPECT_NE(batches[0].colors[0], batches[2].colors[0]) << "X and Z in their own colours";
    // A pass has 3 + 30 = 33 batches, so number 33 is the first one of the second pass, the X axis
    // line again.
    EXPECT_EQ(batches[0].colors[0], batches[33].colors[0]) << "the second pass repeats the first";
    // The Z axis line runs up from the centre.
    EXPECT_NEAR(batches[2].points[1].z, c.z + 2.0f, 1e-3f);
    ASSERT_EQ(GX::DebugTextItems().size(), uTexts + 1);
    // With no turn under way the shown angle is zero, written with two decimals.
    EXPECT_EQ(GX::DebugTextItems().back().text, "0.00");
    EXPECT_EQ(GX::DebugTextItems().back().position[1], c.y);
}

TEST_F(RsGizmoDrawing, ScaleGizmoDrawsTheSixPyramidEdgesAroundTheCentre)
{
    TAV::RefPtr<EDIT::GizmoScaleBrush> pGizmo(new EDIT::GizmoScaleBrush);
    pGizmo->BuildGeometry();
    const TAV::Vec3f c{10, 20, 3};
    pGizmo->DrawGizmo(c);
    const std::vector<TEST::RecordedBatch> batches = Batches();
    // A pyramid on a triangular base has three base edges and three rising to the apex, each drawn
    // as one strip.
    ASSERT_EQ(batches.size(), 6u);
    // Starts far below any drawn point, so the first one compared replaces it.
    float fTop = -1e9f;
    for (const TEST::RecordedBatch& b : batches) {
        EXPECT_EQ(b.nKind, GX::kPrimTriangleStrip);
        EXPECT_EQ(b.colors[0], batches[0].colors[0]);
        for (const TAV::Vec3f& p : b.points)
            fTop = std::max(fTop, p.z);
    }
    // The apex of a pyramid of size 1.5 stands 3.971 m above the centre, less the edge radius.
    EXPECT_NEAR(fTop, c.z + 3.971f, 0.11f);
}

TEST_F(RsGizmoStrokes, ViewAxesComeFromTheCameraAndTheCentreInCentimetres)
{
    // The centre is in centimetres while the camera is placed in metres; both name the same spot,
    // so the ray to the centre runs straight down.
    Rotate()->m_Centre = TAV::Point(2000, 2000, 0);
    LookFrom({20, 20, 0}, {0, 0, 20}, {1, 0, 0}, {0, 1, 0});
    // The near plane's half extents at a near distance of 1 m: tan 45 and 0.75.
    EXPECT_EQ(Eval("tostring(editor.GizmoGetRotScreenAxisX())"), "(100, 0, 0)");
    // The half height of 0.75 m comes out as 75 cm. The vector keeps this length and is not
    // stretched to 100, so the two screen axes differ.
    EXPECT_EQ(Eval("tostring(editor.GizmoGetRotScreenAxisY())"), "(0, 75, 0)");
    // -20 m is -2000 + 0.1, truncated toward zero.
    EXPECT_EQ(Eval("tostring(editor.GizmoGetRotRayToCenterAxis())"), "(0, 0, -1999)");
    Use(EDIT::g_nEbtGizmoScale);
    // The view axes belong to the rotation gizmo, so scripts get nil while the scale gizmo is
    // current.
    EXPECT_EQ(Eval("editor.GizmoGetRotScreenAxisX()"), "nil");
    EXPECT_EQ(Eval("editor.GizmoGetRotRayToCenterAxis()"), "nil");
}

// An active prefab over a 64 x 64 tile map: the gizmos turn and scale it.
class RsGizmoPrefab : public TerrainLuaFixture {
protected:
    void SetUp() override
    {
        TerrainLuaFixture::SetUp();
        MakeTerrain(65, 65);
        ASSERT_EQ(luaL_dostring(L, "editor = { UpdateInterface = function() end }"), 0);
        ORB::LuaInt* const apIds[] = {&EDIT::g_nEbtGizmoScale, &EDIT::g_nEbtGizmoRotate};
        for (int i = 0; i < 2; ++i) {
            // The ids are globals that outlive the test, so the old values are kept for TearDown
            // to put back.
            m_anSavedIds[i] = apIds[i]->m_nValue;
            apIds[i]->m_nValue = 200 + i;
        }
        EDIT::g_bSnappingDisabled.m_bValue = true;
        EDIT::g_nStateActive.m_nValue = 1;
        // The brush type has to be in the state before ReloadFromState, which makes the brush with
        // that id current.
        EDIT::g_nStateBrushType.m_nValue = EDIT::g_nEbtGizmoRotate.m_nValue;
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        m_pEditor->ReloadFromState();
        // Four by four heights of 0 (32 bytes of Base64), laid at (6000, 6000) and turned 10 degrees.
        const std::string sHeights = std::string(43, 'A') + "=";
        // Null means that the load succeeded. The 44 Base64 characters, one of them padding, give
        // 32 bytes: two for each of the 4 x 4 heights.
        ASSERT_EQ(Prefab().Load(&sHeights, TAV::Point(4, 4), nullptr, TAV::Point(0, 0)), nullptr);
        Prefab().SetPosition(TAV::Point(6000, 6000));
        Prefab().SetAngle(10.0f);
    }
    void TearDown() override
    {
        // The editor is shut down and released first, while the ids and the terrain it works with
        // are still in place; only then are the globals reset and the base torn down.
        m_pEditor->Done();
        m_pEditor.Reset();
        ORB::LuaInt* const apIds[] = {&EDIT::g_nEbtGizmoScale, &EDIT::g_nEbtGizmoRotate};
        for (int i = 0; i < 2; ++i)
            apIds[i]->m_nValue = m_anSavedIds[i];
        EDIT::g_bSnappingDisabled.m_bValue = false;
        EDIT::g_nStateActive.m_nValue = 0;
        EDIT::g_nStateBrushType.m_nValue = 0;
        TerrainLuaFixture::TearDown();
    }
    EDIT::Prefab& Prefab() { return m_pEditor->GetPrefab(); }

    TAV::RefPtr<EDIT::Editor> m_pEditor;
    int32_t m_anSavedIds[2] = {};
};

TEST_F(RsGizmoPrefab, TurnsAboutTheGizmoZAxisTurnThePrefabAndScalingScalesIt)
{
    auto* pRotate = dynamic_cast<EDIT::GizmoRotateBrush*>(m_pEditor->GetCurrentBrush());
    ASSERT_NE(pRotate, nullptr);
    pRotate->TakeSnapshots();
    pRotate->RotateSelection({0, 0, 1}, RsRad(90.0f));
    // The prefab started at 10 degrees and gains the 90 of the turn.
    EXPECT_NEAR(Prefab().GetAngle(), 100.0f, 1e-3f);
    // A turn about another axis leaves the prefab as it lies.
    pRotate->RotateSelection({1, 0, 0}, RsRad(30.0f));
    EXPECT_NEAR(Prefab().GetAngle(), 100.0f, 1e-3f);

    // The brush is changed through the state, as in SetUp: write the id, then reload. The old
    // brush pointer is not used after this.
    EDIT::g_nStateBrushType.m_nValue = EDIT::g_nEbtGizmoScale.m_nValue;
    m_pEditor->ReloadFromState();
    auto* pScale = dynamic_cast<EDIT::GizmoScaleBrush*>(m_pEditor->GetCurrentBrush());
    ASSERT_NE(pScale, nullptr);
    Prefab().SetScale(2.0f);
    // Taken after SetScale, so that the snapshot holds the 2 which the factor multiplies: 2 x 1.5
    // = 3.
    pScale->TakeSnapshots();
    pScale->ScaleSelection(1.5f);
    EXPECT_FLOAT_EQ(Prefab().GetScale(), 3.0f);
}
