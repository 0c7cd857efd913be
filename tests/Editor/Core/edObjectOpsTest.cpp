// Tests of the object edit operations over a small world: matching records to objects, deleting and placing with undo and redo, the scripts' undo entries and callback messages, the transform operations, and the records of the selection brush's and the gizmos' drags undone and redone.
#include "Editor/Core/edObjectOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Gizmos/edGizmoBase.h"
#include "Editor/Gizmos/edMoveGizmo.h"
#include "Editor/Gizmos/edRotateGizmo.h"
#include "Editor/Gizmos/edScaleGizmo.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/EditorWorldFixture.h"
#include "support/SelectionPickingFake.h"

namespace {

// A world with a current editor, and scripts that log the editor's undo entry calls and "Msg".
class ObjectOps : public TEST::EditorWorldFixture {
protected:
    // The base fixture is set up first, because the class records, the scripts and the map used
    // below come from it.
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        m_pTree = EditorClass("Tree");
        m_pRock = EditorClass("Rock");
        // The counter starts at 10, so the first entry made in a test is 11 and the second 12; the
        // expected logs rely on these numbers. Msg logs how many objects it was given and the
        // length of its first extra argument, or "nil" when there is none.
        Run(R"(
local function log(s) calls[#calls + 1] = s end
nextEntry = 10
editor.CreateUndoEntry = function(obj) nextEntry = nextEntry + 1 log("create " .. nextEntry) return nextEntry end
editor.CopyUndoEntry = function(id) nextEntry = nextEntry + 1 log("copy " .. id .. ">" .. nextEntry) return nextEntry end
editor.FreeUndoEntry = function(id) log("free " .. id) end
editor.ApplyUndoEntry = function(obj, id) log("apply " .. id) end
Object = {SetCollectionIndex = function(obj, index) end}
function Msg(event, name, objs, a, b) log(event .. " " .. name .. " " .. #objs .. " " .. tostring(a and #a)) end
)");
        // Current but not switched on: the operations work without the editor's brushes.
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
    }
    void TearDown() override
    {
        // The ignore list is a global variable that outlives the fixture, so it is emptied here;
        // otherwise a test that sets it would change what the next one records.
        EditorWorldFixture::TearDown();
        EDIT::g_sSelectionIgnoreClasses.Set("");
    }

    // The live objects of the map in the box.
    std::vector<ORB::GameObject*> Live(const TAV::Box& box = {{0, 0}, {kMapSize, kMapSize}})
    {
        ORB::MapObjectList objects;
        // The objects come from the map itself, so a deleted object drops out and a restored one
        // shows up even though its pointer is new.
        m_pMap->CollectBox(box, objects, 0, 0xFFFFFFFF);
        return objects;
    }
    // The operations take handles, not pointers, so the list is built from m_handle.
    static ORB::ObjList ListOf(std::initializer_list<ORB::GameObject*> objects)
    {
        ORB::ObjList list;
        for (ORB::GameObject* p : objects)
            list.Append(p->m_handle);
        return list;
    }

    ORB::ClassRecord* m_pTree = nullptr;
    ORB::ClassRecord* m_pRock = nullptr;
};

TEST_F(ObjectOps, EqualObjectsAreMatchedOneToOneEachByItsFirstFreeRecord)
{
    const TAV::Point at(5000, 5000, TAV::nInvalidZ);
    ORB::GameObject* a = Make(m_pTree, at);
    ORB::GameObject* b = Make(m_pTree, at);
    // The rock shares the trees' point to show that position alone does not make a match; the last
    // check below would count it if the class were not compared.
    Make(m_pRock, at);
    std::vector<EDIT::ObjectRecord> one{EDIT::MakeObjectRecord(a, false)};
    // The box reaches one unit past the object on x and y, 5000 - 1 to 5000 + 1, while the invalid
    // Z is kept as it is and not widened.
    const TAV::Box box = EDIT::GetRecordsBox(one);
    EXPECT_EQ(box, (TAV::Box{{4999, 4999, TAV::nInvalidZ}, {5001, 5001, TAV::nInvalidZ}}));

    // Both trees equal the single record, yet one match comes back: a record that has found its
    // object is used up.
    EXPECT_EQ(EDIT::CaptureMatching(one, box, EDIT::CEnumObjs::kDelete).size(), 1u);
    std::vector<EDIT::ObjectRecord> two{EDIT::MakeObjectRecord(a, false), EDIT::MakeObjectRecord(b, false)};
    const std::vector<ORB::GameObject*> matched = EDIT::CaptureMatching(two, box, EDIT::CEnumObjs::kDelete);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_NE(matched[0], matched[1]);
    // A turned tree is another object.
    a->SetAngle(600, a->GetTime(), 0);
    // Tree a now has angle 600 and fits neither record, both taken at angle 0. Tree b takes one
    // record, the other stays without an object, and so the count falls from 2 to 1.
    EXPECT_EQ(EDIT::CaptureMatching(two, box, EDIT::CEnumObjs::kDelete).size(), 1u);
}

TEST_F(ObjectOps, DeletingASelectedObjectAndUndoingRestoresItSelected)
{
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    // Being selected is held in two places, the flag on the object and the editor's list, and the
    // undo is expected to bring back both.
    pTree->SetGameFlags(ORB::gofEditorSelection);
    m_pEditor->GetSelection().Append(pTree->m_handle);
    ORB::ObjList doomed = ListOf({pTree});
    auto pOp = EDIT::MakeDeleteObjectsOp(doomed);
    // The undo entry is made while the operation is built, when the object still exists to be
    // described. Reading the log also empties it, so later checks see new calls only.
    EXPECT_EQ(Calls(), "create 11");
    pOp->Redo(&m_realm);
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(m_pEditor->GetSelection().size(), 0u);

    pOp->Undo(&m_realm);
    // The tree is looked up in the map again, because pTree belongs to the object that the delete
    // removed.
    const std::vector<ORB::GameObject*> back = Live();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->m_ptPos, TAV::Point(3000, 4000, TAV::nInvalidZ));
    EXPECT_TRUE(Selected(back[0]));
    ASSERT_EQ(m_pEditor->GetSelection().size(), 1u);
    // The selection must hold the handle of the restored object, not a leftover of the deleted
    // one.
    EXPECT_EQ(m_pEditor->GetSelection()[0], back[0]->m_handle);
    // Delete and undo together log a single apply: the entry made with the record is reused, with
    // no new one created or copied.
    EXPECT_EQ(Calls(), "apply 11");
    // Dropping the last reference to the operation gives its script entry back, and not before:
    // the log above shows no free.
    pOp.Reset();
    EXPECT_EQ(Calls(), "free 11");
}

TEST_F(ObjectOps, RedoOfAPlaceKeepsTheTurnSoTheNextUndoRemovesIt)
{
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    // The turn comes before the operation is built, so the record holds angle 1200.
    pTree->SetAngle(1200, pTree->GetTime(), 0);
    ORB::ObjList placed = ListOf({pTree});
    auto pOp = EDIT::MakePlaceObjectsOp(placed);
    // Two rounds are needed. The first undo removes the original tree, the second the one that
    // Redo made. If Redo lost the turn, that tree would stand at angle 0, would not match its
    // record and would survive the second undo.
    for (int nRound = 0; nRound < 2; ++nRound) {
        pOp->Undo(&m_realm);
        EXPECT_TRUE(Live().empty()) << nRound;
        pOp->Redo(&m_realm);
        const std::vector<ORB::GameObject*> back = Live();
        ASSERT_EQ(back.size(), 1u) << nRound;
        EXPECT_EQ(back[0]->GetAngle(), 1200);
    }
}

TEST_F(ObjectOps, TheCallbackMessageGoesOnlyForObjectsThatAskForIt)
{
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    ORB::GameObject* pRock = Make(m_pRock, TAV::Point(6000, 4000, TAV::nInvalidZ));
    ORB::ObjList quiet = ListOf({pTree});
    auto pQuiet = EDIT::MakePlaceObjectsOp(quiet);
    // Empties the log of the entry creation, so that what follows comes from the undo and the
    // redo.
    Calls();
    pQuiet->Undo(&m_realm);
    pQuiet->Redo(&m_realm);
    // A search instead of a comparison with an empty log, since the redo still applies the tree's
    // undo entry.
    EXPECT_EQ(Calls().find("EditorCallback"), std::string::npos);

    // The flag is set before the operation is built, so it is part of the recorded state and is
    // still there when the rock is placed again.
    pRock->SetGameFlags(ORB::gofEditorCallback);
    ORB::ObjList told = ListOf({pRock});
    auto pTold = EDIT::MakePlaceObjectsOp(told);
    Calls();
    pTold->Undo(&m_realm);
    EXPECT_EQ(Calls(), "EditorCallback EditorCallbackDelete 1 nil");
    pTold->Redo(&m_realm);
    // The rock has entry 12 because the quiet tree took 11. The entry is applied before the
    // message goes out, so a script that handles it finds the object's state already restored.
    EXPECT_EQ(Calls(), "apply 12, EditorCallback EditorCallbackPlace 1 nil");
}

TEST_F(ObjectOps, AFailedUndoEntryLeavesTheRecordWithoutOne)
{
    // Replaces the fixture's logging version with one that raises a script error, which the
    // operation has to survive.
    Run("editor.CreateUndoEntry = function() error('no entries') end");
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    ORB::ObjList placed = ListOf({pTree});
    auto pOp = EDIT::MakePlaceObjectsOp(placed);
    auto* pPlace = static_cast<EDIT::PlaceObjectsEditOp*>(pOp.Get());
    ASSERT_EQ(pPlace->m_Records.size(), 1u);
    // The flag tells that there is no entry; the number 0 beside it is just the empty value.
    EXPECT_FALSE(pPlace->m_Records[0].m_bHasEntry);
    EXPECT_EQ(pPlace->m_Records[0].m_nUndoEntry, 0);
    pOp->Undo(&m_realm);
    pOp->Redo(&m_realm);
    pOp.Reset();
    // Without an entry there is nothing to apply on redo and nothing to free at the end, so none
    // of the logging functions may run.
    EXPECT_EQ(Calls(), "");
}

TEST_F(ObjectOps, ContentWithoutTheScriptFunctionsIsLeftAlone)
{
    // Takes away the tables and the function the operations would call, so each of those calls has
    // to check for its target first.
    Run("editor = {} Object = nil Msg = nil");
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    // Asks for the callback on purpose, so that the missing Msg is really reached.
    pTree->SetGameFlags(ORB::gofEditorCallback);
    ORB::ObjList placed = ListOf({pTree});
    auto pOp = EDIT::MakePlaceObjectsOp(placed);
    pOp->Undo(&m_realm);
    pOp->Redo(&m_realm);
    EXPECT_EQ(Live().size(), 1u);
    pOp.Reset();
    // An empty report shows that the missing functions were skipped quietly and not called and
    // failed.
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(ObjectOps, IgnoredClassesAreNeitherRecordedNorRestored)
{
    // Set before the operation is built, because the ignored class is already left out when the
    // records are made.
    EDIT::g_sSelectionIgnoreClasses.Set("Rock");
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    // At the tree's own point, so the rock lies inside the area the delete searches and is spared
    // by its class, not by distance.
    ORB::GameObject* pRock = Make(m_pRock, TAV::Point(3000, 4000, TAV::nInvalidZ));
    ORB::ObjList both = ListOf({pTree, pRock});
    auto pOp = EDIT::MakeDeleteObjectsOp(both);
    EXPECT_EQ(static_cast<EDIT::DeleteObjectsEditOp*>(pOp.Get())->m_Records.size(), 1u);
    pOp->Redo(&m_realm);
    const std::vector<ORB::GameObject*> left = Live();
    ASSERT_EQ(left.size(), 1u);
    // The same pointer proves that the rock was left standing, not deleted and made again.
    EXPECT_EQ(left[0], pRock);
}

TEST_F(ObjectOps, TransformsApplyToTheSelectionOnlyWhileTheCountsAgree)
{
    ORB::GameObject* a = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    ORB::GameObject* b = Make(m_pTree, TAV::Point(6000, 4000, TAV::nInvalidZ));
    ORB::ObjList& selection = m_pEditor->GetSelection();
    selection.Append(a->m_handle);
    selection.Append(b->m_handle);
    a->SetAngle(600, a->GetTime(), 0);
    b->SetAngle(900, b->GetTime(), 0);
    // The operation gets the angles from before the turn, 0 and 300, while the trees already stand
    // at 600 and 900. Undo must swap in the old pair and Redo must bring back the new one.
    auto pRotate = EDIT::MakeRotateObjectsOp({0, 300}, selection);
    pRotate->Undo(&m_realm);
    EXPECT_EQ(a->GetAngle(), 0);
    EXPECT_EQ(b->GetAngle(), 300);
    pRotate->Redo(&m_realm);
    EXPECT_EQ(a->GetAngle(), 600);
    EXPECT_EQ(b->GetAngle(), 900);

    // The reference is the editor's own selection, so this changes what the operation will act on:
    // one object against its two stored angles.
    selection.Clear();
    selection.Append(a->m_handle);
    pRotate->Undo(&m_realm);
    EXPECT_EQ(a->GetAngle(), 600) << "one object selected for two angles: nothing happens";
    // Built from arrays of the wrong length, an operation does nothing.
    auto pScale = EDIT::MakeScaleObjectsOp({50, 60}, selection);
    // Two scales for one selected object: the counts disagree from the start, and the tree keeps
    // its scale of 100.
    pScale->Undo(&m_realm);
    EXPECT_EQ(a->m_scale, 100);
}

TEST_F(ObjectOps, TheMoveGizmoKeepsItsOwnListAndReportsTheMove)
{
    ORB::GameObject* a = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    a->SetGameFlags(ORB::gofEditorCallback);
    ORB::ObjList moved = ListOf({a});
    // Taken before the move below, since the operation has to be told the position to go back to.
    const TAV::Point from = a->GetVisualPos();
    a->SetPos(TAV::Point(3600, 4000, from.z), a->GetTime(), 0);
    // The editor's selection is empty in this test, so the tree can be reached through the list
    // handed over here and in no other way.
    auto pOp = EDIT::MakeGizmoMoveObjectsOp(moved, {from});
    Calls();
    pOp->Undo(&m_realm);
    EXPECT_EQ(a->GetVisualPos().x, 3000);
    // The last 1 is the length of the extra argument, which the delete and place messages leave
    // out.
    EXPECT_EQ(Calls(), "EditorCallback EditorCallbackMove 1 1");
    pOp->Redo(&m_realm);
    EXPECT_EQ(a->GetVisualPos().x, 3600);
}

TEST_F(ObjectOps, BegAndEndOperationRecordAMoveAsDeleteAndPlace)
{
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(3000, 4000, TAV::nInvalidZ));
    ORB::ObjList list = ListOf({pTree});
    m_pEditor->BeginOperation(list);
    // The move happens between the two calls, so the first sees the tree at 3000 and the second at
    // 9000.
    pTree->SetPos(TAV::Point(9000, 9000, TAV::nInvalidZ), pTree->GetTime(), 0);
    m_pEditor->EndOperation(list);
    m_pEditor->GetUndoQueue().Undo();
    std::vector<ORB::GameObject*> now = Live();
    // Exactly one tree: the undo has to remove the one at the new place as well as restore the one
    // at the old.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]->m_ptPos.x, 3000);
    m_pEditor->GetUndoQueue().Redo();
    now = Live();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]->m_ptPos.x, 9000);
}

// Two crates on a flat ground, an editor with the selection brush and the three gizmos, a gizmo
// camera, a mouse and keys the test sets, and the selection brush's precise pick.
class DragRedo : public TEST::EditorWorldFixture, protected TEST::GizmoView {
protected:
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        m_pCrate = EditorClass("Crate", 0, ORB::efVisible);
        Run("editor.EditorSelChangedHook = function() end function Msg() end "
            "Object = {SetCollectionIndex = function(obj, index) end}");
        // The brush ids are script variables; they get the distinct values 100 to 103 here so that
        // Use can choose a brush by its id.
        ORB::LuaInt* const apIds[] = {&EDIT::g_nEbtObjects, &EDIT::g_nEbtGizmoMove, &EDIT::g_nEbtGizmoScale,
                                      &EDIT::g_nEbtGizmoRotate};
        for (int i = 0; i < 4; ++i)
            SetVar(apIds[i]->m_nValue, 100 + i);
        // Without snapping the drags leave the crates where the mouse puts them, not on rounded
        // positions.
        SetVar(EDIT::g_bSnappingDisabled.m_bValue, true);
        MakeGround();
        Install();
        // The picking functions below capture nothing and find the fixture through this pointer,
        // so it is set before they are installed.
        s_pDrag = this;
        TEST::SelectionPickingFake& picking = TEST::SelectionPickingFake::Installed();
        picking.candidates = [](std::vector<std::pair<ORB::GameObject*, uint64_t>>& out) { out.clear(); };
        picking.precise = []() { return s_pDrag->m_pPicked; };
        picking.camera = [](float& x, float& y, TAV::Point& eye) {
            x = 0, y = 1;
            eye = TAV::Point(0, 0, 100000);
            return true;
        };
        picking.appActive = []() { return true; };
        StartEditor(false);
    }
    void TearDown() override
    {
        EditorWorldFixture::TearDown();
        // Cleared after the base has torn down, so a pick made during the teardown would still
        // find the fixture.
        s_pDrag = nullptr;
    }
    void Use(const ORB::LuaInt& id) { EditorWorldFixture::Use(id.m_nValue); }
    // Two new crates, and they alone selected.
    void MakeCrates(const TAV::Point& a, const TAV::Point& b)
    {
        // The flag and the list are cleared together to keep them in step. A handle in the list
        // may no longer have an object, hence the null test. The crates of earlier cases stay on
        // the map, unselected.
        for (ORB::GameObject* p : m_pEditor->GetSelection())
            if (p)
                p->ClearGameFlags(ORB::gofEditorSelection);
        m_pEditor->GetSelection().Clear();
        m_apCrates[0] = Make(m_pCrate, a);
        m_apCrates[1] = Make(m_pCrate, b);
        Select({m_apCrates[0], m_apCrates[1]});
    }
    // Where the crates stand, how they are turned and scaled.
    std::string Crates() const
    {
        // One text for the whole state, so a single comparison covers position, turn, axis and
        // scale. A position without a Z is written as "-", which keeps it apart from height 0. The
        // stored pointers are read after undo and redo too, so these operations must change the
        // crates in place and not replace them.
        std::string s;
        for (ORB::GameObject* p : m_apCrates) {
            const TAV::Point v = p->GetVisualPos();
            const TAV::Point axis = p->GetAxis();
            s += std::to_string(v.x) + "," + std::to_string(v.y) + "," + (v.HasZ() ? std::to_string(v.z) : "-") +
                 " angle " + std::to_string(p->GetAngle()) + " axis " + std::to_string(axis.x) + "," +
                 std::to_string(axis.y) + "," + std::to_string(axis.z) + " scale " + std::to_string(p->m_scale) + "; ";
        }
        return s;
    }
    TAV::RefPtr<EDIT::IEditOp> EndStroke(const TAV::Point& pos = TAV::Point(0, 0))
    {
        TAV::RefPtr<EDIT::IEditOp> pOp;
        // The brush hands its record out through the second argument; it stays null if the stroke
        // recorded nothing, which the test checks for.
        m_pEditor->GetCurrentBrush()->EndStroke(pos, pOp);
        return pOp;
    }

    static DragRedo* s_pDrag;
    ORB::ClassRecord* m_pCrate = nullptr;
    ORB::GameObject* m_apCrates[2] = {nullptr, nullptr};
    // What the precise pick returns; null stands for nothing under the cursor.
    ORB::GameObject* m_pPicked = nullptr;
};
DragRedo* DragRedo::s_pDrag = nullptr;

TEST_F(DragRedo, EveryDragIsUndoneAndRedoneToWhereItLeftTheObjects)
{
    // About 3.54, so the point (h, h) lies 5 from the centre at 45 degrees, since h * h + h * h =
    // 25.
    const float h = 5.0f * std::sqrt(0.5f);
    const struct {
        const char* szName;
        const ORB::LuaInt& brush;
        TAV::Point a, b;
        // Drags the selected crates with the current brush; the stroke's record.
        std::function<TAV::RefPtr<EDIT::IEditOp>(EDIT::IEditBrush&)> drag;
    } cases[] = {
        {"selection brush move", EDIT::g_nEbtObjects, TAV::Point(5000, 5000), TAV::Point(5600, 5000),
         [&](EDIT::IEditBrush& brush) {
             // A press on a selected crate; the drag moves once the delay has passed.
             m_pPicked = m_apCrates[0];
             // The clocks go from 2000 at the press to 2150 at the drag, which is enough for the
             // brush's delay to pass.
             m_session.SetClocks(2000, 2000, 2000);
             brush.BeginStroke(TAV::Point(5000, 5000));
             m_session.SetClocks(2150, 2150, 2150);
             brush.ContinueStroke(TAV::Point(7000, 5500));
             return EndStroke(TAV::Point(7000, 5500));
         }},
        {"move gizmo along z", EDIT::g_nEbtGizmoMove, TAV::Point(5000, 5000, 0), TAV::Point(5000, 5000, 300),
         [&](EDIT::IEditBrush& brush) {
             Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
             // 20 m south at 2 m height looking north: straight ahead is the Z shaft.
             LookFrom({50, 50, 2}, {0, -20, 0}, {1, 0, 0}, {0, 0, 1});
             m_fMouseX = m_fMouseY = 0;
             static_cast<EDIT::GizmoMoveBrush&>(brush).Render();
             brush.BeginStroke(TAV::Point(5000, 5000));
             m_fMouseY = -0.1f;
             // The stroke's position is the same as at the press, so the change comes from the
             // mouse having moved on the screen.
             brush.ContinueStroke(TAV::Point(5000, 5000));
             return EndStroke();
         }},
        {"rotation gizmo about z", EDIT::g_nEbtGizmoRotate, TAV::Point(1700, 2000, 0), TAV::Point(2300, 2000, 0),
         [&](EDIT::IEditBrush& brush) {
             auto& gizmo = static_cast<EDIT::GizmoRotateBrush&>(brush);
             const TAV::Vec3f c{20, 20, 0};
             // Midway between the crates at x 1700 and 2300, and the same point as c, which is in
             // metres with 100 units to each.
             gizmo.m_Centre = TAV::Point(2000, 2000, 0);
             gizmo.BuildGeometry(false);
             // From above: on the Z ring half way between the axes, then along its tangent.
             LookFrom(c, {0, 0, 20}, {1, 0, 0}, {0, 1, 0});
             MouseAt(c + TAV::Vec3f{h, h, 0});
             gizmo.BeginStroke(TAV::Point(0, 0));
             // From (h, h) to (0, 2h) is a step of (-h, h), at right angles to the radius, so the
             // mouse leaves the ring along its tangent.
             MouseAt(c + TAV::Vec3f{0, 2 * h, 0});
             gizmo.ContinueStroke(TAV::Point(0, 0));
             return EndStroke();
         }},
        {"scale gizmo", EDIT::g_nEbtGizmoScale, TAV::Point(1700, 2000, 0), TAV::Point(2300, 2000, 0),
         [&](EDIT::IEditBrush& brush) {
             LookFrom({20, 20, 1}, {0, -20, 0}, {1, 0, 0}, {0, 0, 1});
             m_fMouseX = m_fMouseY = 0;
             brush.BeginStroke(TAV::Point(0, 0));
             m_fMouseY = -0.5f;
             brush.ContinueStroke(TAV::Point(0, 0));
             return EndStroke();
         }},
        {"scale gizmo with Alt, about the centre", EDIT::g_nEbtGizmoScale, TAV::Point(1700, 2000, 0),
         TAV::Point(2300, 2000, 0),
         [&](EDIT::IEditBrush& brush) {
             LookFrom({20, 20, 1}, {0, -20, 0}, {1, 0, 0}, {0, 0, 1});
             m_fMouseX = m_fMouseY = 0;
             m_nHeldKey = 18;
             brush.BeginStroke(TAV::Point(0, 0));
             // The key is held for the press alone; the rest of the drag runs without it, so the
             // choice has to be made when the stroke begins.
             m_nHeldKey = 0;
             m_fMouseY = -0.5f;
             brush.ContinueStroke(TAV::Point(0, 0));
             return EndStroke();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Use(c.brush);
        MakeCrates(c.a, c.b);
        const std::string sMade = Crates();
        // The first case leaves its own crate here, which must not count as picked in the next
        // one.
        m_pPicked = nullptr;
        TAV::RefPtr<EDIT::IEditOp> pOp = c.drag(*m_pEditor->GetCurrentBrush());
        ASSERT_TRUE(pOp);
        const std::string sDragged = Crates();
        // Without this check a drag that did nothing would pass the comparisons below.
        EXPECT_NE(sDragged, sMade) << "the drag changed the crates";
        // The drag has already been carried out, so its record is pushed as done and the first
        // step is an undo.
        m_pEditor->GetUndoQueue().Push(pOp);
        m_pEditor->GetUndoQueue().Undo();
        EXPECT_EQ(Crates(), sMade);
        m_pEditor->GetUndoQueue().Redo();
        EXPECT_EQ(Crates(), sDragged);
        // A second undo shows that the redo left the record fit to be used again.
        m_pEditor->GetUndoQueue().Undo();
        EXPECT_EQ(Crates(), sMade);
    }
}

}  // namespace
