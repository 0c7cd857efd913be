// Tests of the editor's script interface: the registered table, IsEditorActive, Leave, the undo functions and their argument errors, and hooks that fail.
#include "Editor/Tools/edEditorLua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EditorFixture.h"

namespace {

using namespace EDIT;
using TEST::LoggingEditOp;
using TEST::RecordingBrush;

// Swaps the editor's object operations for ones that write to a log, so the tests can check which
// script call made an operation and the order in which undo and redo ran them.
class edEditorLua : public TEST::EditorFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that nothing it installs can take the place of m_ops
        // afterwards.
        TEST::EditorFixture::SetUp();
        GetEditorServices().SetObjectOps(&m_ops);
    }

    // The object operations record which call made them.
    struct LoggingOps : IObjectOpMaker {
        // Both makers ignore the object list, so scripts can pass an empty table and still get an
        // operation.
        TAV::RefPtr<IEditOp> MakeDeleteOp(ORB::ObjList&) override { return Make("before"); }
        TAV::RefPtr<IEditOp> MakePlaceOp(ORB::ObjList&) override { return Make("after"); }
        TAV::RefPtr<IEditOp> Make(const char* szWhen)
        {
            // One counter serves both kinds, so a label also gives the order of creation: a
            // BegOperation followed by two EndOperation calls makes "before1", "after2" and
            // "after3".
            return TAV::RefPtr<IEditOp>(new LoggingEditOp(m_log, szWhen + std::to_string(++m_nOps)));
        }
        std::vector<std::string> m_log;
        int m_nOps = 0;
    } m_ops;
    // Must stay declared below m_ops: members are initialised in declaration order, and this
    // reference binds to the log inside it.
    std::vector<std::string>& m_opLog = m_ops.m_log;
};

TEST_F(edEditorLua, TheTableHoldsTheSelectionUndoAndEntryFunctions)
{
    // names is left global because the Eval below reads it from a separate chunk. The sort is
    // needed since pairs gives no fixed order.
    Run("editor.UpdateInterface = nil "  // the fixture's hook
        "names = {} for k in pairs(editor) do names[#names + 1] = k end table.sort(names)");
    // The comparison is exact, so adding, removing or renaming a function in the table means
    // changing this list, which is in sorted order.
    EXPECT_EQ(Eval("table.concat(names, ' ')"),
              "AcceptedBySelectionFilter AddToSel Align ApplyPrefabGrids BegOperation "
              "ChangeSelWithUndoRedo ClearDirtyFlag ClearPrefab ClearSel ClearSelWithUndoRedo "
              "DelSelWithUndoRedo DeleteSelectionWithUndoRedo DeleteSelectionWithUndoRedoExceptCollections "
              "EndOperation Enter GetDirtyFlag GetDraggingObjects GetLastPlacedObjects GetNextTerrainType "
              "GetPrefabGrids GetPrefabPos GetPrevTerrainType GetRotationRange GetScaleRange GetSel "
              "GetSelectionFilter GizmoGetMoveAxisX GizmoGetMoveAxisY GizmoGetMoveAxisZ GizmoGetRotAxisX "
              "GizmoGetRotAxisY GizmoGetRotAxisZ GizmoGetRotRayToCenterAxis GizmoGetRotScreenAxisX "
              "GizmoGetRotScreenAxisY GizmoMoveObjects GizmoMoveToggleLocalCoordinateSystem GizmoRotateObjects "
              "GizmoRotateToggleLocalCoordinateSystem GizmoRotateToggleWorldDirections GizmoScaleObjects "
              "IsGizmoMoveInLocalCoordinateSystem IsGizmoRotateInLocalCoordinateSystem "
              "IsGizmoRotateInWorldDirections IsPrefabActive "
              "IsPrefabSelectionEmpty IsSelectionFilterInverted Leave MirrorSel PassBrushGetWorkMode "
              "PassBrushSetWorkMode PrefabApplyTransform PrefabContainsPoint PrefabCopyType Redo Reload "
              "SetCombineBrush SetInvertSelectionFilter SetNextObject SetObjectsOnTerrain "
              "SetPatternsAngleScale SetPrefabGrids SetPrefabSelection SetPrevObject SetRotationRange "
              "SetScaleRange SetSelectionFilter SnapObjects ToggleSelectionLock Undo VertexPushHeight");
}

TEST_F(edEditorLua, IsEditorActiveFollowsTheVariableBeforeReload)
{
    // select('#', ...) counts results, so "0" means that the call returns no value at all, which
    // is different from returning nil or false.
    EXPECT_EQ(Eval("select('#', IsEditorActive())"), "0");
    Run("SetVar('EditorState.', 'Active', 1)");
    EXPECT_EQ(Eval("IsEditorActive()"), "true");
    // The script function already answers true from the variable, while the editor object changes
    // state only on Reload.
    EXPECT_FALSE(m_pEditor->IsActive());
    Run("editor.Reload()");
    EXPECT_TRUE(m_pEditor->IsActive());
    EXPECT_TRUE(IsEditorActive());
}

TEST_F(edEditorLua, BegAndEndOperationPushOneTupleAndClearThePendingOperation)
{
    Activate(BrushIds()[0]->m_nValue);
    // The first EndOperation pairs "after2" with the pending "before1"; the second finds nothing
    // pending and queues "after3" alone, hence two undo steps.
    Run("editor.BegOperation({}) editor.EndOperation({}) editor.EndOperation({})");
    UndoQueue& queue = m_pEditor->GetUndoQueue();
    ASSERT_EQ(queue.GetUndoCount(), 2u);
    EXPECT_EQ(m_pEditor->GetPendingOperation(), nullptr);
    // The second EndOperation stands alone: its undo recreates nothing from "before".
    Run("editor.Undo() editor.Undo() editor.Redo() editor.Redo()");
    // Undo runs backwards, the newest step first and "after" ahead of "before" within a step; redo
    // runs the same operations in creation order.
    EXPECT_EQ(m_opLog, (std::vector<std::string>{"undo after3", "undo after2", "undo before1", "redo before1",
                                                 "redo after2", "redo after3"}));
    EXPECT_EQ(Eval("editor.GetDirtyFlag(0)"), "false");
    EXPECT_EQ(Eval("editor.GetDirtyFlag(4)"), "true");
    // Flags are cleared separately: dropping 4 must leave 8 set.
    Run("editor.ClearDirtyFlag(4)");
    EXPECT_EQ(Eval("editor.GetDirtyFlag(4)"), "false");
    EXPECT_EQ(Eval("editor.GetDirtyFlag(8)"), "true");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(edEditorLua, UndoRedoAndOperationsDoNothingWhileInactiveOrDuringAStroke)
{
    Run("editor.BegOperation({}) editor.EndOperation({})");  // inactive: nothing
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 0u);
    RecordingBrush& brush = ActivateRecording(kSlotNull, BrushIds()[20]->m_nValue);
    Run("editor.BegOperation({}) editor.EndOperation({})");
    // Button event 2 starts the stroke and event 3 below ends it; the Undo between them must leave
    // the log empty.
    Mouse(2, 10, 10);
    Run("editor.Undo()");
    EXPECT_TRUE(m_opLog.empty());
    Mouse(3, 10, 10);
    Run("editor.Undo() editor.Undo()");  // the stroke's operation, then the script's
    // The numbers start at 1 although the script called both functions earlier while inactive:
    // those calls never reached the operation maker.
    EXPECT_EQ(m_opLog, (std::vector<std::string>{"undo after2", "undo before1"}));
    EXPECT_EQ(brush.m_OpLog, (std::vector<std::string>{"undo stroke"}));
    // Switching the variable off takes effect through Reload; the Redo after it must add nothing
    // to the two entries logged so far.
    Run("SetVar('EditorState.', 'Active', 0) editor.Reload() editor.Redo()");
    EXPECT_EQ(m_opLog.size(), 2u);
}

TEST_F(edEditorLua, BadArgumentsAreReportedUnderTheBindingsNames)
{
    // The editor is active here, so a refused call is due to its arguments and not to the inactive
    // state.
    Activate(BrushIds()[0]->m_nValue);
    const struct {
        const char* szCall;
        const char* szReport;
    } cases[] = {
        {"editor.BegOperation()", "EDIT::l_EditorBegOperation: "},
        {"editor.BegOperation({}, {})", "EDIT::l_EditorBegOperation: "},
        {"editor.EndOperation(5)", "EDIT::l_EditorEndOperation: "},
        {"editor.EndOperation({1})", "EDIT::l_EditorEndOperation: "},
        {"editor.GetDirtyFlag('x')", "EDIT::l_GetDirtyFlag: "},
        {"editor.ClearDirtyFlag()", "EDIT::l_ClearDirtyFlag: "},
        {"editor.SetPatternsAngleScale(45)", "EDIT::l_SetPatternAngleScale: "},
        {"editor.SetPatternsAngleScale('turn', 200)", "EDIT::l_SetPatternAngleScale: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Each call appears twice in the expression, once inside select and once after it, which
        // is why two reports are expected per case.
        EXPECT_EQ(Eval(std::string("select('#', ") + c.szCall + "), " + c.szCall), "1");
        const std::vector<std::string> reports = TakeReports();
        ASSERT_EQ(reports.size(), 2u);
        // rfind with position 0 matches only at the start, so this checks the prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(reports[0].rfind(c.szReport, 0), 0u) << reports[0];
    }
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 0u);
}

TEST_F(edEditorLua, WithoutAnEditorTheFunctionsDoNothing)
{
    m_pEditor->Done();
    Run("SetVar('EditorState.', 'Active', 1) editor.Reload() editor.Leave() editor.Undo() editor.BegOperation({})");
    // -1 has every bit set, yet the answer is still false without an editor.
    EXPECT_EQ(Eval("editor.GetDirtyFlag(-1)"), "false");
    EXPECT_EQ(Eval("select('#', editor.Enter())"), "0");
    EXPECT_TRUE(TakeReports().empty());
    // Brings the editor back up before the fixture is torn down.
    m_pEditor->Init();
}

TEST_F(edEditorLua, LeaveEndsAStrokeAndReleasesTheCapture)
{
    RecordingBrush& brush = ActivateRecording(kSlotNull, BrushIds()[20]->m_nValue);
    Run("editor.Leave()");  // no stroke: nothing to end
    EXPECT_TRUE(brush.m_Calls.empty());
    Mouse(2, 10, 10);
    Run("editor.Leave()");
    EXPECT_FALSE(m_pEditor->IsStrokeInProgress());
    EXPECT_EQ(TAV::Terminal::GetCaptureTarget(), nullptr);
    EXPECT_EQ(brush.m_Calls.back(), "end 10,10");
    // Leaving finishes the stroke instead of discarding it, so it can still be undone.
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
}

TEST_F(edEditorLua, AFailingHookIsReportedOnceAndTheEditorGoesOn)
{
    Run("function editor.OnStopDrawing() error('stop failed') end "
        "function editor.UpdateInterface() error('update failed') end "
        "function UnlockCamera() error('unlock failed') end");
    ActivateRecording(kSlotNull, BrushIds()[20]->m_nValue);
    std::vector<std::string> reports = TakeReports();
    ASSERT_EQ(reports.size(), 2u);  // two selections, one report each
    EXPECT_NE(reports[0].find("update failed"), std::string::npos);
    Mouse(2, 10, 10);
    Mouse(3, 10, 10);
    reports = TakeReports();
    // Ending a stroke calls OnStopDrawing before UnlockCamera, and the first failure does not keep
    // the second from running.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("stop failed"), std::string::npos);
    EXPECT_NE(reports[1].find("unlock failed"), std::string::npos);
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    // The view is unlocked even though the script's UnlockCamera raised an error.
    EXPECT_FALSE(m_views.IsLocked(0));
    // An undefined OnStopDrawing is not called at all; a missing UpdateInterface is a failed call.
    Run("editor.OnStopDrawing = nil");
    Mouse(2, 10, 10);
    Mouse(3, 10, 10);
    reports = TakeReports();
    // UpdateInterface is still the failing version, so a single report also shows that a stroke
    // does not call it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("unlock failed"), std::string::npos);
    Run("editor.UpdateInterface = nil editor.Reload()");
    reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("nil"), std::string::npos) << reports[0];
}

}  // namespace
