// Tests of object snapping: positions in a turned grid, vertical snapping, angles, the class steps and the override, the anchor of a group and the script function.
#include "Editor/Core/edSnap.h"

#include <gtest/gtest.h>

#include "Editor/Core/edEditorVars.h"
#include "Editor/Tools/edEditorLua.h"
#include "support/ObjectScriptFixture.h"

namespace {

// Checks the snapping functions on two classes set up afresh for each test: one flagged snappable
// with its own position and angle steps, and one with neither. The tests go from single positions
// and angles, through the step chosen for a list, to groups moved by an anchor and the script
// call. The step override and the disabling switch are globals that the tests set directly, so the
// teardown has to put them back.
class Snap : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_pPost = Class("Post", EDIT::cfEditorSnappable);
        m_pBush = Class("Bush");
        // A call that passes std::nullopt as its step falls back on these values. 5400 is a
        // quarter turn, since 2700 is 45 degrees.
        Run("Post.editor_snap_pos_step = 100 Post.editor_snap_angle_step = 5400");
    }
    void TearDown() override
    {
        // These globals outlive the fixture; left set, they would change the results of whichever
        // test runs next.
        EDIT::g_nSnapStepOverride.m_nValue = 0;
        EDIT::g_nSnapAngleOverride.m_nValue = 0;
        EDIT::g_bSnappingDisabled.m_bValue = false;
        ObjectScriptFixture::TearDown();
    }
    ORB::ClassRecord* m_pPost = nullptr;
    ORB::ClassRecord* m_pBush = nullptr;
};

TEST_F(Snap, PositionsSnapToTheNearestGridPointHalvesAwayFromZero)
{
    ORB::GameObject* pPost = Make(m_pPost, TAV::Point(1000, 1000, TAV::nInvalidZ));
    struct Case {
        TAV::Point pos;
        int32_t nAngle;
        bool bVertical;
        TAV::Point expected;
    };
    // With a step of 100, 149 is 1.49 steps and goes to 100, while 151 goes to 200. Horizontal
    // snapping keeps z, vertical snapping keeps x and y, and an invalid z stays invalid.
    const Case cases[] = {
        {{149, 151, 7}, 0, false, {100, 200, 7}},
        {{-150, 0, 7}, 0, false, {-200, 0, 7}},
        {{149, 151, 7}, 5400, false, {100, 200, 7}},
        {{130, 0, 0}, 2700, false, {141, 0, 0}},  // 45 degrees: u = 91 -> 100, v = -91 -> -100
        {{149, 151, 249}, 0, true, {149, 151, 200}},
        {{149, 151, 250}, 0, true, {149, 151, 300}},
        {{149, 151, TAV::nInvalidZ}, 0, true, {149, 151, TAV::nInvalidZ}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EDIT::SnapPosition(std::nullopt, c.nAngle, pPost, c.pos, c.bVertical), c.expected)
            << c.pos.x << "," << c.pos.y << "," << c.pos.z << " angle " << c.nAngle;
}

TEST_F(Snap, OnlySnappableClassesSnapUnlessAnOverrideIsSet)
{
    ORB::GameObject* pBush = Make(m_pBush, TAV::Point(1000, 1000, TAV::nInvalidZ));
    const TAV::Point pos(149, 151, 0);
    // A step passed by the caller is not enough: without the class flag the input comes back
    // unchanged.
    EXPECT_EQ(EDIT::SnapPosition(100, 0, pBush, pos, false), pos);
    EXPECT_EQ(EDIT::SnapAngle(2700, 5400, pBush), 2700);
    // With 50, both 149 and 151 round to 150. The caller's 100 would give 100 and 200, so the last
    // check tells the two steps apart.
    EDIT::g_nSnapStepOverride.m_nValue = 50;
    EXPECT_EQ(EDIT::SnapPosition(std::nullopt, 0, pBush, pos, false), TAV::Point(150, 150, 0));
    EXPECT_EQ(EDIT::SnapPosition(100, 0, pBush, pos, false), TAV::Point(150, 150, 0)) << "the override wins";
}

TEST_F(Snap, AnglesSnapToTheNearestMultiple)
{
    ORB::GameObject* pPost = Make(m_pPost, TAV::Point(1000, 1000, TAV::nInvalidZ));
    EXPECT_EQ(EDIT::SnapAngle(2700, std::nullopt, pPost), 5400);
    EXPECT_EQ(EDIT::SnapAngle(2699, std::nullopt, pPost), 0);
    // Half a step rounds away from zero on the negative side too, and the result is not wrapped
    // into a positive turn.
    EXPECT_EQ(EDIT::SnapAngle(-2700, std::nullopt, pPost), -5400);
    EXPECT_EQ(EDIT::SnapAngle(2699, 1, pPost), 2699) << "a step of 1 does not snap";
}

TEST_F(Snap, StepsOfAListAreTheLargestOfItsSnappableObjects)
{
    ORB::ObjList list;
    list.Append(Make(m_pBush, TAV::Point(0, 0, TAV::nInvalidZ))->m_handle);
    // -1 means that no object in the list has a step to offer.
    EXPECT_EQ(EDIT::GetSnapPosStep(list), -1);
    list.Append(Make(m_pPost, TAV::Point(0, 0, TAV::nInvalidZ))->m_handle);
    EXPECT_EQ(EDIT::GetSnapPosStep(list), 100);
    EXPECT_EQ(EDIT::GetSnapAngleStep(list), 5400);
}

TEST_F(Snap, AGroupMovesByItsAnchorsMoveAndNotWhenTheAnchorIsOnTheGrid)
{
    ORB::GameObject* a = Make(m_pPost, TAV::Point(1000, 1000, TAV::nInvalidZ));
    ORB::GameObject* b = Make(m_pPost, TAV::Point(1130, 1040, TAV::nInvalidZ));
    ORB::ObjList list;
    list.Append(a->m_handle);
    list.Append(b->m_handle);
    int32_t nIndex = -1;
    EXPECT_EQ(EDIT::FindSnapAnchor(list, false, std::nullopt, nIndex), a);
    EXPECT_EQ(nIndex, 0);
    EDIT::SnapObjects(list, nullptr, std::nullopt, false);
    // Snapped by itself, b would go to 1100.
    EXPECT_EQ(b->m_ptPos.x, 1130) << "the anchor lies on the grid: nothing moves";

    ORB::GameObject* c = Make(m_pPost, TAV::Point(2030, 1970, TAV::nInvalidZ));
    ORB::ObjList off;
    off.Append(c->m_handle);
    off.Append(b->m_handle);
    // The anchor c goes from (2030, 1970) to (2000, 2000), a move of (-30, 30). b gets the same
    // move, from (1130, 1040) to (1100, 1070), so its y ends off the grid and the spacing of the
    // group is kept.
    EDIT::SnapObjects(off, c, std::nullopt, false);
    EXPECT_EQ(c->m_ptPos.x, 2000);
    EXPECT_EQ(c->m_ptPos.y, 2000);
    EXPECT_EQ(b->m_ptPos.x, 1100);
    EXPECT_EQ(b->m_ptPos.y, 1070);

    EDIT::g_bSnappingDisabled.m_bValue = true;
    // Puts the anchor off the grid again; otherwise it would stay put even with snapping enabled.
    c->SetPos(TAV::Point(2030, 1970, TAV::nInvalidZ), c->GetTime(), 0);
    EDIT::SnapObjects(off, c, std::nullopt, false);
    EXPECT_EQ(c->m_ptPos.x, 2030);
}

TEST_F(Snap, TheScriptFunctionSnapsAGroupAndRejectsWrongArguments)
{
    EDIT::LuaRegisterEditor(L);
    ORB::GameObject* pPost = Obj("post", m_pPost, TAV::Point(2030, 1970, TAV::nInvalidZ));
    Run("editor.SnapObjects({post}, 100, false)");
    EXPECT_EQ(pPost->m_ptPos.x, 2000);
    EXPECT_EQ(pPost->m_ptPos.y, 2000);
    // Drops what was reported so far, so that the report checked below belongs to the call with
    // the missing argument.
    TakeReport();
    EXPECT_EQ(Eval("editor.SnapObjects({post}, 100)"), "nil");
    EXPECT_NE(TakeReport().find("EDIT::l_EditorSnapObjects"), std::string::npos);
}

}  // namespace
