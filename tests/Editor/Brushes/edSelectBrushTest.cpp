// Tests of the select-objects brush and the selection functions over a small world with a fake picking: pick cycling through stacked objects with the filter, the screen-aligned rectangle, the move delay, scale drags and their clamp, rotate messages, mirroring, GetSel's range and the filter functions.
#include "Editor/Brushes/edSelectBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Gx/Picking/gxCursorPicking.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/ITerrain.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Terminal/tmInput.h"
#include "support/CodeEntity.h"
#include "support/EditorWorldFixture.h"
#include "support/SelectionPickingFake.h"

namespace {

// What the fake picking answers.
struct FakeInput {
    // Each object comes with a distance key, smaller meaning nearer. The order here is free, so a
    // test can hand them over unsorted and see whether the brush sorts them itself.
    std::vector<std::pair<ORB::GameObject*, uint64_t>> candidates;
    // The object directly under the cursor; null stands for a click on empty ground.
    ORB::GameObject* pPrecise = nullptr;
    float fDirX = 1, fDirY = 0;
    std::set<int32_t> keys;
    float fMouseY = 0;
};
// The callbacks installed in SetUp capture nothing and read their answers through this pointer, so
// a test changes an answer by writing to m_input between strokes.
FakeInput* g_pInput = nullptr;

// Ties the brush to scripted input: a test fills m_input, runs a stroke, then reads the selection,
// the objects, the returned operation or the log of Lua calls. googletest builds a new fixture for
// each test, so m_input starts from its defaults, but the picking fake and the editor variables
// are shared by the whole process.
class SelectBrush : public TEST::EditorWorldFixture {
protected:
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        m_pTree = EditorClass("Tree", 0, ORB::efVisible);
        m_pRock = EditorClass("Rock");
        // The Lua side writes one log entry per selection hook or message. A rotate message also
        // logs the first element of its second and fourth extra arguments, which are the old and
        // the new angle of the first object.
        Run(R"(
local function log(s) calls[#calls + 1] = s end
editor.EditorSelChangedHook = function() log("changed") end
Object = {SetCollectionIndex = function(obj, index) end}
function Msg(event, name, objs, a, b, c, d)
    local s = event .. " " .. name .. " " .. #objs
    if name == "EditorCallbackRotate" then s = s .. " " .. b[1] .. " " .. d[1] end
    log(s)
end
)");
        g_pInput = &m_input;
        TEST::SelectionPickingFake& picking = TEST::SelectionPickingFake::Installed();
        picking.candidates = [](std::vector<std::pair<ORB::GameObject*, uint64_t>>& out) { out = g_pInput->candidates; };
        picking.precise = []() { return g_pInput->pPrecise; };
        // The eye sits high above the origin and only the horizontal view direction varies; the
        // rectangle test turns it to rotate the screen axes against the world axes.
        picking.camera = [](float& x, float& y, TAV::Point& eye) {
            x = g_pInput->fDirX, y = g_pInput->fDirY;
            eye = TAV::Point(0, 0, 100000);
            return true;
        };
        picking.keyState = [](int32_t nVKey) { return g_pInput->keys.count(nVKey) ? 1 : 0; };
        picking.mouseNDC = [](float& x, float& y) { x = 0, y = g_pInput->fMouseY; };
        picking.appActive = []() { return true; };
        // With snapping on, a dragged object could land off the cursor's exact offset, and the
        // move test compares exact coordinates.
        SetVar(EDIT::g_bSnappingDisabled.m_bValue, true);
        EDIT::g_b3DBrushPosEnabled.m_bValue = false;
        StartEditor();
        m_pBrush = EDIT::GetSelectObjectsBrush();
        ASSERT_NE(m_pBrush, nullptr);
        m_pBrush->Attach(&m_terrain);
    }
    void TearDown() override
    {
        // The base teardown runs while g_pInput is still set, so a picking callback reached from
        // it finds valid input; the pointer is dropped before m_input dies with the fixture.
        EditorWorldFixture::TearDown();
        g_pInput = nullptr;
        // The scale test overwrites this global, so it is put back to 200 for the tests that
        // follow.
        EDIT::g_nMaxScale.m_nValue = 200;
    }

    void SetClock(int32_t nMs) { m_session.SetClocks(nMs, nMs, nMs); }
    // One whole stroke of the selection brush at the points; the operation it gave.
    TAV::RefPtr<EDIT::IEditOp> Stroke(std::initializer_list<TAV::Point> points)
    {
        return EditorWorldFixture::Stroke(*m_pBrush, points);
    }
    // The brush's list can hold null entries; they are skipped, so sizes and comparisons in the
    // tests count live objects only.
    std::vector<ORB::GameObject*> Selection()
    {
        std::vector<ORB::GameObject*> out;
        for (ORB::GameObject* p : *m_pBrush->GetSelectionList())
            if (p)
                out.push_back(p);
        return out;
    }

    FakeInput m_input;
    ORB::Terrain m_terrain;
    ORB::ClassRecord* m_pTree = nullptr;
    ORB::ClassRecord* m_pRock = nullptr;
    EDIT::SelectObjectsBrush* m_pBrush = nullptr;
};

// By key the order is near 100, rock 250, middle 400, far 900. The filter admits only Tree, so the
// rock is stepped over although it lies between two accepted objects.
TEST_F(SelectBrush, ClicksCycleThroughStackedObjectsNearestFirstPassingOverFilteredOnes)
{
    ORB::GameObject* pNear = Make(m_pTree, TAV::Point(5000, 5000));
    ORB::GameObject* pRockMiddle = Make(m_pRock, TAV::Point(5000, 5000));
    ORB::GameObject* pMiddle = Make(m_pTree, TAV::Point(5000, 5000));
    ORB::GameObject* pFar = Make(m_pTree, TAV::Point(5000, 5000));
    // Enumeration order is not distance order.
    m_input.candidates = {{pFar, 900}, {pMiddle, 400}, {pNear, 100}, {pRockMiddle, 250}};
    Run("editor.SetSelectionFilter('Tree')");
    const TAV::Point at(5000, 5000);
    Stroke({at});
    EXPECT_EQ(Selection(), std::vector<ORB::GameObject*>{pNear});
    // The plain click took the nearest object. With right Alt held each click moves on from the
    // current selection; four clicks over three trees also show the wrap from far back to near.
    m_input.keys = {EDIT::kVKeyRAlt};
    std::vector<ORB::GameObject*> picked;
    for (int i = 0; i < 4; ++i) {
        Stroke({at});
        ASSERT_EQ(Selection().size(), 1u);
        picked.push_back(Selection()[0]);
    }
    EXPECT_EQ(picked, (std::vector<ORB::GameObject*>{pMiddle, pFar, pNear, pMiddle}));
    EXPECT_FALSE(Selected(pRockMiddle));
}

// Flat ground for the engine's cursor picking.
class FlatGround : public ORB::ITerrain {
public:
    int32_t GetMapWidth() const override { return 48000; }
    int32_t GetMapHeight() const override { return 48000; }
    int32_t GetHeight(const TAV::Point&) const override { return 0; }
    // Water lies far below the ground, so it can't be the surface that the cursor ray meets first.
    int32_t GetWaterHeight(const TAV::Point&) const override { return -100000; }
    int32_t GetSurfaceHeight(const TAV::Point&) const override { return 0; }
};

// Without a fake candidate list the brush asks the engine's cursor picking: three boxes stacked
// under the cursor, seen from above, are all candidates, so right-Alt clicks walk from the
// nearest (the tallest) to the farthest and round again.
TEST_F(SelectBrush, RightAltCyclesThroughEveryObjectTheEnginesCursorRayMeets)
{
    TEST::SelectionPickingFake::Installed().candidates = nullptr;
    TAV::Terminal::SetWindowActive(true);
    std::vector<std::unique_ptr<TEST::CodeEntity>> entities;
    std::vector<ORB::GameObject*> boxes;
    // The tops are deliberately out of order. Seen from above the nearest is 300, then 200, then
    // 100, which gives the expected index order 1, 0, 2 and then 1 again.
    for (int32_t nTop : {200, 300, 100}) {
        entities.push_back(std::make_unique<TEST::CodeEntity>("Tree"));
        entities.back()->State().m_Box = TAV::Box(TAV::Point(-100, -100, 0), TAV::Point(100, 100, nTop));
        ORB::GameObject* p = Make(m_pTree, TAV::Point(5000, 5000, 0));
        // The object holds a plain pointer while the entities vector owns the entity. The vector
        // is destroyed at the end of the test body, before TearDown, so the pointers must be
        // cleared below.
        p->m_pEntity = entities.back()->Get();
        p->m_state = int16_t(entities.back()->Idle());
        boxes.push_back(p);
    }
    // 20 m above the boxes, looking straight down, the mouse at the client's centre.
    FlatGround ground;
    GX::CursorPickState& state = GX::GetCursorPickState();
    GX::SetCursorPickRealm(state, m_pMap.get(), &ground);
    GX::Transform camera;
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    std::copy(rows, rows + 9, camera.m_Rotation);
    // The camera is placed in metres and the objects in units of a hundredth of that: 50 here is
    // 5000 in object coordinates, straight above the stack.
    camera.SetPosition(TAV::Vec3f{50, 50, 20});
    GX::View view;
    view.m_Camera = camera;
    view.m_fAspect = 4.0f / 3.0f;
    // The view is updated after its camera and aspect are set, and the picking after the mouse has
    // moved, because each step works from the values set before it.
    view.Update();
    TAV::Terminal::OnMouseMove(512, 384);
    GX::UpdateCursorPicking(state, camera, view);

    const TAV::Point at(5000, 5000);
    std::vector<ORB::GameObject*> picked;
    m_input.keys = {EDIT::kVKeyRAlt};
    for (int i = 0; i < 4; ++i) {
        Stroke({at});
        ASSERT_EQ(Selection().size(), 1u) << i;
        picked.push_back(Selection()[0]);
    }
    EXPECT_EQ(picked, (std::vector<ORB::GameObject*>{boxes[1], boxes[0], boxes[2], boxes[1]}));

    // Undoes what would outlive the test body: the entity pointers, then the picking realm, which
    // still refers to the local ground, and the window's active state.
    for (ORB::GameObject* p : boxes)
        p->m_pEntity = nullptr;
    GX::SetCursorPickRealm(state, nullptr, nullptr);
    TAV::Terminal::SetWindowActive(false);
}

// Three strokes build on one another: select, keep with Shift, clear without it. The selection
// left by one stroke is the starting point of the next.
TEST_F(SelectBrush, ClickOnEmptyGroundClearsUnlessShiftAndTheReleaseCallsTheHook)
{
    ORB::GameObject* p = Make(m_pTree, TAV::Point(5000, 5000));
    m_input.pPrecise = p;
    Stroke({TAV::Point(5000, 5000)});
    ASSERT_TRUE(Selected(p));
    // The hook runs once for the whole stroke, not once for each step of it.
    EXPECT_EQ(Calls(), "changed");
    m_input.pPrecise = nullptr;
    m_input.keys = {EDIT::kVKeyLShift};
    Stroke({TAV::Point(20000, 20000)});
    EXPECT_TRUE(Selected(p));
    m_input.keys.clear();
    TAV::RefPtr<EDIT::IEditOp> pOp = Stroke({TAV::Point(20000, 20000)});
    EXPECT_FALSE(Selected(p));
    EXPECT_TRUE(Selection().empty());
    // Clearing by a click also returns an operation, so the lost selection can be recorded for
    // undo.
    EXPECT_NE(dynamic_cast<EDIT::ChangeSelectionEditOp*>(pOp.Get()), nullptr);
}

// The drag covers (2000, 1800). Turned 45 degrees, that is about 2687 along the view and 141
// across it. The first object, at offset (1000, 920), lies 57 across and stays inside; the second,
// at (1800, 200), lies 1131 across and falls out, though the world box of the ends holds both.
TEST_F(SelectBrush, RectangleFollowsTheCameraNotTheWorldBoxOfItsEnds)
{
    ORB::GameObject* pOnDiagonal = Make(m_pTree, TAV::Point(11000, 10920));
    ORB::GameObject* pInBoxCorner = Make(m_pTree, TAV::Point(11800, 10200));
    // Looking along +x the rectangle is the box of its ends.
    Stroke({TAV::Point(10000, 10000), TAV::Point(12000, 11800)});
    EXPECT_TRUE(Selected(pOnDiagonal));
    EXPECT_TRUE(Selected(pInBoxCorner));
    // Turned 45 degrees, the same drag runs along the screen's vertical: a thin rectangle.
    m_input.fDirX = m_input.fDirY = std::sqrt(0.5f);
    // This drag starts on empty ground without Shift, so it replaces the earlier selection;
    // otherwise the corner object would still be selected from the first drag.
    Stroke({TAV::Point(10000, 10000), TAV::Point(12000, 11800)});
    EXPECT_TRUE(Selected(pOnDiagonal));
    EXPECT_FALSE(Selected(pInBoxCorner));
}

// Fixes the delay at its edge: 1149 - 1000 = 149 ms is still a click, 2150 - 2000 = 150 ms is
// already a move.
TEST_F(SelectBrush, MoveReleasedWithinTheDelayRecordsOnlyASelectionChange)
{
    ORB::GameObject* p = Make(m_pTree, TAV::Point(5000, 5000));
    m_input.pPrecise = p;
    SetClock(1000);
    m_pBrush->BeginStroke(TAV::Point(5000, 5000));
    // The mode is kMove from the press on; the delay only decides whether the motion is applied,
    // so the mode alone doesn't tell that anything moved.
    EXPECT_EQ(m_pBrush->GetMode(), EDIT::SelectObjectsBrush::kMove);
    SetClock(1149);
    m_pBrush->ContinueStroke(TAV::Point(7000, 5000));
    TAV::RefPtr<EDIT::IEditOp> pOp;
    m_pBrush->EndStroke(TAV::Point(7000, 5000), pOp);
    EXPECT_EQ(p->m_ptPos.x, 5000);
    EXPECT_NE(dynamic_cast<EDIT::ChangeSelectionEditOp*>(pOp.Get()), nullptr);

    // After the delay the same drag moves the object by the cursor's motion.
    SetClock(2000);
    m_pBrush->BeginStroke(TAV::Point(5000, 5000));
    SetClock(2150);
    // The cursor moves by (2000, 500), which is added to the object's position: 5000 + 2000 = 7000
    // and 5000 + 500 = 5500.
    m_pBrush->ContinueStroke(TAV::Point(7000, 5500));
    m_pBrush->EndStroke(TAV::Point(7000, 5500), pOp);
    EXPECT_EQ(p->m_ptPos.x, 7000);
    EXPECT_EQ(p->m_ptPos.y, 5500);
    EXPECT_NE(dynamic_cast<EDIT::GizmoMoveObjectsEditOp*>(pOp.Get()), nullptr);
}

// One factor applies to each selected object's own scale at the press, and each result is clamped
// by itself. At the top 60 and 150 become 180 and 450; with a maximum of 200 the second is cut to
// 200. At the bottom they become 18 and 45, both raised to 10000 / 200 = 50. With a maximum of
// 1000 the lower bound is 10 and neither is touched.
TEST_F(SelectBrush, ScaleDragTriplesAtTheTopCutsToThirtyPercentAtTheBottomWithinTheClamp)
{
    ORB::GameObject* pSmall = Make(m_pTree, TAV::Point(5000, 5000));
    ORB::GameObject* pLarge = Make(m_pTree, TAV::Point(6000, 5000));
    pSmall->SetScale(60);
    pLarge->SetScale(150);
    m_pBrush->SelectObject(pSmall, false);
    m_pBrush->SelectObject(pLarge, false);
    struct Case {
        int32_t nMaxScale;
        float fMouseY;
        int32_t nSmall, nLarge;
    } const cases[] = {
        {1000, -1.0f, 180, 450},  // the top edge: three times
        {1000, 1.0f, 18, 45},     // the bottom edge: 30 percent
        {200, -1.0f, 180, 200},   // within const.MaxScale
        {200, 1.0f, 50, 50},      // and never below 10000 / const.MaxScale
    };
    for (const Case& c : cases) {
        EDIT::g_nMaxScale.m_nValue = c.nMaxScale;
        // The previous case left its results on the objects, so the starting scales are set again
        // before each press.
        pSmall->SetScale(60);
        pLarge->SetScale(150);
        m_input.pPrecise = pSmall;
        m_input.keys = {EDIT::kVKeyLShift};
        // The press happens at the middle of the screen, so moving to -1 or 1 is a full
        // half-height drag. The negative end is the top.
        m_input.fMouseY = 0;
        m_pBrush->BeginStroke(TAV::Point(5000, 5000));
        ASSERT_EQ(m_pBrush->GetMode(), EDIT::SelectObjectsBrush::kScale);
        EXPECT_EQ(pSmall->m_scale, 60);
        m_input.fMouseY = c.fMouseY;
        m_pBrush->ContinueStroke(TAV::Point(5000, 5000));
        TAV::RefPtr<EDIT::IEditOp> pOp;
        m_pBrush->EndStroke(TAV::Point(5000, 5000), pOp);
        EXPECT_EQ(pSmall->m_scale, c.nSmall) << c.nMaxScale << " " << c.fMouseY;
        EXPECT_EQ(pLarge->m_scale, c.nLarge) << c.nMaxScale << " " << c.fMouseY;
        EXPECT_NE(dynamic_cast<EDIT::ScaleObjectsEditOp*>(pOp.Get()), nullptr);
        // Shift pressed on an already selected object starts a scale and must not take that object
        // out of the selection.
        EXPECT_TRUE(Selected(pSmall) && Selected(pLarge));
    }
}

// The pivot is (10000, 10000), where both objects stand. The press lies along +x from it, at angle
// 0, so the later cursor's angle is the whole rotation: 5400 + 60 = 5460 arc-minutes, while the
// old angle is reported as 5400 / 60 = 90 degrees.
TEST_F(SelectBrush, RotateMessageReportsOldAnglesInDegreesAndNewInArcMinutes)
{
    // A cursor 60 arc-minutes round from the press, seen from the pivot.
    int32_t dy = 1700;
    // Searches for the first offset that the integer Atan2 reports as 60, rather than relying on
    // its rounding; the assertion below catches a result that jumps past 60.
    while (TAV::Atan2(dy, 100000) < 60)
        ++dy;
    ASSERT_EQ(TAV::Atan2(dy, 100000), 60);
    ORB::GameObject* p = Make(m_pTree, TAV::Point(10000, 10000));
    ORB::GameObject* pQuiet = Make(m_pTree, TAV::Point(10000, 10000));
    p->SetAngle(5400, p->GetTime(), 0);
    pQuiet->SetAngle(5400, pQuiet->GetTime(), 0);
    // Only objects with this flag are listed in the message, hence the count of 1 below, yet the
    // other selected object turns just the same.
    p->SetGameFlags(ORB::gofEditorCallback);
    m_pBrush->SelectObject(p, false);
    m_pBrush->SelectObject(pQuiet, false);
    // Reading the log also empties it, so this drops the entries made by selecting.
    Calls();
    m_input.keys = {EDIT::kVKeyLAlt};
    m_pBrush->BeginStroke(TAV::Point(20000, 10000));
    ASSERT_EQ(m_pBrush->GetMode(), EDIT::SelectObjectsBrush::kRotate);
    // The press already sends a message, with the new angle still equal to the old one.
    EXPECT_EQ(Calls(), "EditorCallback EditorCallbackRotate 1 90 5400");
    m_pBrush->ContinueStroke(TAV::Point(110000, 10000 + dy));
    EXPECT_EQ(Calls(), "EditorCallback EditorCallbackRotate 1 90 5460");
    EXPECT_EQ(p->GetAngle(), 5460);
    EXPECT_EQ(pQuiet->GetAngle(), 5460);
}

// The mean of 100, 200 and 600 is 300, and each y becomes 600 - y: 500, 400 and 0. The mean stays
// 300, so a second mirror restores the positions, and the tested flag bit is toggled back as well.
TEST_F(SelectBrush, MirrorSelReflectsAboutTheMeanAndGetSelAnswersOnlyInRange)
{
    ORB::GameObject* a = Obj("a", m_pTree, TAV::Point(1000, 100));
    ORB::GameObject* b = Obj("b", m_pTree, TAV::Point(1000, 200));
    ORB::GameObject* c = Obj("c", m_pTree, TAV::Point(1000, 600));
    Run("editor.MirrorSel({a, b, c})");
    EXPECT_EQ(a->m_ptPos.y, 500);
    EXPECT_EQ(b->m_ptPos.y, 400);
    EXPECT_EQ(c->m_ptPos.y, 0);
    EXPECT_NE(a->m_gameFlags.Load() & 0x800000, 0u);
    Run("editor.MirrorSel({a, b, c})");
    EXPECT_EQ(a->m_ptPos.y, 100);
    EXPECT_EQ(a->m_gameFlags.Load() & 0x800000, 0u);

    Run("editor.AddToSel({a, b})");
    // The log holds this one entry although two mirrors ran before, so mirroring doesn't call the
    // selection hook.
    EXPECT_EQ(Calls(), "changed");
    Run("editor.AddToSel({a, b})");
    EXPECT_EQ(Calls(), "");  // nothing added: no hook
    // Indices run from 1 to the selection's size, here 2; 0 and 3 give nil, and a call without an
    // index returns the whole list.
    EXPECT_EQ(Eval("editor.GetSel(0), editor.GetSel(3), editor.GetSel(1) == a, #editor.GetSel()"), "nil nil true 2");
    Run("editor.MirrorSel(5)");
    EXPECT_EQ(TakeReport(), "EDIT::l_MirrorSel: ");
}

// The three y values add up to about 3 * 2^30, beyond the 32-bit signed limit of 2^31 - 1, and
// twice the mean is beyond it too. The mean is y + 10, so the outer two objects must swap places
// exactly.
TEST_F(SelectBrush, MirrorSelMeanDoesNotWrapNearTheTopOfTheRange)
{
    const int32_t y = 1 << 30;
    ORB::GameObject* a = Obj("a", m_pTree, TAV::Point(1000, 1000));
    ORB::GameObject* b = Obj("b", m_pTree, TAV::Point(1000, 1000));
    ORB::GameObject* c = Obj("c", m_pTree, TAV::Point(1000, 1000));
    // The objects are made at an ordinary place and y is then written straight into them.
    a->m_ptPos.y = y, b->m_ptPos.y = y + 10, c->m_ptPos.y = y + 20;
    Run("editor.MirrorSel({a, b, c})");
    EXPECT_EQ(a->m_ptPos.y, y + 20);
    EXPECT_EQ(c->m_ptPos.y, y);
}

// The two calls make separate undo steps: one undo brings back the selection that was cleared and
// doesn't go on to undo the selecting itself.
TEST_F(SelectBrush, ClearSelWithUndoRedoComesBackWithUndo)
{
    ORB::GameObject* a = Obj("a", m_pTree, TAV::Point(1000, 1000));
    ORB::GameObject* b = Obj("b", m_pTree, TAV::Point(2000, 1000));
    Run("editor.ChangeSelWithUndoRedo({a, b})");
    EXPECT_TRUE(Selected(a) && Selected(b));
    Run("editor.ClearSelWithUndoRedo()");
    EXPECT_FALSE(Selected(a) || Selected(b));
    Run("editor.Undo()");
    EXPECT_TRUE(Selected(a) && Selected(b));
    Run("editor.Redo()");
    EXPECT_FALSE(Selected(a) || Selected(b));
}

TEST_F(SelectBrush, FilterFunctions)
{
    EXPECT_EQ(Eval("table.concat(editor.GetSelectionFilter(), ',')"), "CObject");
    // Spaces after the commas are dropped, and a name that is no known class is left out without
    // spoiling the rest of the list.
    Run("editor.SetSelectionFilter('Tree, Nothing, Rock')");
    EXPECT_EQ(Eval("table.concat(editor.GetSelectionFilter(), ',')"), "Tree,Rock");
    Run("editor.SetSelectionFilter('')");
    EXPECT_EQ(Eval("table.concat(editor.GetSelectionFilter(), ',')"), "CObject");
    Run("editor.SetInvertSelectionFilter(true)");
    EXPECT_EQ(Eval("editor.IsSelectionFilterInverted(), editor.AcceptedBySelectionFilter('Tree')"), "true true");
    // Inverted "CObject" lets nothing be picked.
    ORB::GameObject* p = Make(m_pTree, TAV::Point(5000, 5000));
    m_input.candidates = {{p, 10}};
    Stroke({TAV::Point(5000, 5000)});
    EXPECT_FALSE(Selected(p));
    Run("editor.SetSelectionFilter(1, 2)");
    // rfind from position 0 tests for a prefix: the function's name in the report is fixed, the
    // text after it is not.
    EXPECT_EQ(TakeReport().rfind("EDIT::l_SetSelFilter: ", 0), 0u);
}

}  // namespace
