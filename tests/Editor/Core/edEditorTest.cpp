// Tests of the editor: brush switching and the status line, strokes from mouse input with the Shift axis lock, the camera locks, the per-tick work, the state write-back and the pattern list.
#include "Editor/Core/edEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Gx/Terrain/gxTerrainBaking.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Realm.h"
#include "Tav/Terminal/tmCursor.h"
#include "support/CapturedOutput.h"
#include "support/EditorFixture.h"
#include "support/TempFolder.h"
#include "support/TerrainDouble.h"

namespace {

using namespace EDIT;
using TEST::RecordingBrush;
using ORB::LuaStr;

class edEditor : public TEST::EditorFixture {
protected:
    int32_t Id(int nIndex) { return BrushIds()[nIndex]->m_nValue; }

    // The mirrored variables, in the state's order.
    static std::vector<ORB::LuaVar*> Mirrored()
    {
        return {&g_nStateActive, &g_nStateMode, &g_nStateBrushType, &g_nStateBrushSize, &g_nStateBrushPattern,
                &g_nStateHorizontalType, &g_nStateSecHorizontalType, &g_nStateVerticalType, &g_nStateSecVerticalType,
                &g_nStateStrength, &g_nStateHeightChange, &g_nStateObjectsDensity, &g_sStateClassList,
                &g_sStateIgnoreClassList, &g_sStateStatusText1, &g_sStateStatusText2, &g_sStateStatusText3,
                &g_sStateStatusIcon1, &g_sStateStatusIcon2};
    }
    static void ResetChangedFlags()
    {
        for (ORB::LuaVar* p : Mirrored())
            p->m_bChanged = 0;
    }
    static std::string ChangedVariables()
    {
        std::string s;
        for (ORB::LuaVar* p : Mirrored())
            if (p->m_bChanged)
                s += (s.empty() ? "" : " ") + std::string(p->m_szName);
        return s;
    }
};

// Index into the fixture's id list (declaration order).
enum IdIndex {
    kIdTerrainType, kIdRoadType, kIdSetHeight, kIdChangeHeight, kIdSmooth, kIdAddWater, kIdRemoveWater, kIdObjects,
    kIdDelete, kIdPlace, kIdPlaceSingle, kIdGizmoMove, kIdGizmoScale, kIdGizmoRotate, kIdSelectPrefab, kIdEnrich,
    kIdVertexPush, kIdMakePath, kIdRamp, kIdPassability, kIdNull, kIdCombine
};

TEST_F(edEditor, EachIdSelectsItsSlotWithItsStatusLine)
{
    const struct {
        int nId;
        int nSlot;
        const char* szIcon2;
        const char* szTitle;
        const char* szDetail;
    } rows[] = {
        {kIdSetHeight, kSlotSetHeight, "set height.tga", "Height", "Brush Size 40; Strength 3"},
        {kIdChangeHeight, kSlotChangeHeight, "change height down.tga", "Height change",
         "Brush Size 40; Height change -5; Strength 3"},
        {kIdSmooth, kSlotSmoothHeight, "smooth terrain.tga", "Smooth", "Brush Size 40; Strength 3"},
        {kIdAddWater, kSlotAddWater, "add water.tga", "Add water", ""},
        {kIdRemoveWater, kSlotRemoveWater, "remove water.tga", "Remove water", ""},
        {kIdObjects, kSlotSelectObjects, "select objects.tga", "Select objects", ""},
        {kIdSelectPrefab, kSlotSelectPrefab, "", "Select prefab", ""},
        {kIdPlace, kSlotPlaceObjects, "place objects.tga", "Place [House, Tree]", "Brush Size 40; Density 7"},
        {kIdEnrich, kSlotPlaceObjects, "place objects.tga", "Enrich Terrain", "Brush Size 40; Density 7"},
        {kIdPlaceSingle, kSlotPlaceSingleObject, "place single object.tga", "Place Single Object", ""},
        {kIdGizmoMove, kSlotGizmoMove, "place single object.tga", "Move Gizmo", ""},
        {kIdGizmoScale, kSlotGizmoScale, "place single object.tga", "Scale Gizmo", ""},
        {kIdGizmoRotate, kSlotGizmoRotate, "place single object.tga", "Rotate Gizmo", ""},
        {kIdNull, kSlotNull, "", "Null Brush", ""},
        {kIdCombine, kSlotCombine, "", "Combine Brush", ""},
        {kIdVertexPush, kSlotVertexPush, "set height.tga", "Vertex Push", "Brush Size 40; Strength 3"},
        {kIdMakePath, kSlotMakePath, "set height.tga", "Make Path Tool", "Brush Size 40"},
        {kIdRamp, kSlotRamp, "ramp.tga", "Ramp Tool", "Brush Size 40"},
        {kIdPassability, kSlotPassability, "passability.tga", "Passability", ""},
    };
    g_nStateBrushSize.m_nValue = 40;
    g_nStateStrength.m_nValue = 3;
    g_nStateHeightChange.m_nValue = -5;
    g_nStateObjectsDensity.m_nValue = 7;
    g_sStateClassList.Set("House, Tree");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.szTitle);
        Activate(Id(row.nId));
        EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(row.nSlot));
        const std::string sIcon = *row.szIcon2 ? std::string(kStatusIconFolder) + row.szIcon2 : "";
        EXPECT_EQ(g_sStateStatusIcon2.m_strValue, sIcon);
        EXPECT_EQ(g_sStateStatusText2.m_strValue, row.szTitle);
        EXPECT_EQ(g_sStateStatusText3.m_strValue, row.szDetail);
        EXPECT_EQ(g_sStateStatusText1.m_strValue, "");
    }
    // The height brush raising shows the other arrow.
    g_nStateHeightChange.m_nValue = 5;
    Activate(Id(kIdChangeHeight));
    EXPECT_EQ(g_sStateStatusIcon2.m_strValue, std::string(kStatusIconFolder) + "change height up.tga");
}

TEST_F(edEditor, EqualIdsPickTheFirstSlotInTheComparisonOrder)
{
    // All ids 0: type 0 is the terrain type brush, any other type the selection brush.
    for (int i = 0; i < kBrushIdCount; ++i)
        BrushIds()[i]->m_nValue = 0;
    g_nStateBrushSize.m_nValue = 12;
    Activate(0);
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(kSlotTerrainType));
    EXPECT_EQ(g_sStateStatusText3.m_strValue, "Brush Size: 12");
    EXPECT_EQ(g_sStateStatusText1.m_strValue.rfind("Terrain H: ", 0), 0u);
    EXPECT_EQ(g_sStateStatusText2.m_strValue.rfind("Terrain V: ", 0), 0u);
    Activate(5);
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(kSlotSelectObjects));
    for (LuaStr* p : {&g_sStateStatusText1, &g_sStateStatusText2, &g_sStateStatusText3, &g_sStateStatusIcon2})
        EXPECT_EQ(p->m_strValue, "");

    // The prefab slot is compared before the remove-water slot, the water slot before both.
    BrushIds()[kIdAddWater]->m_nValue = 50;
    BrushIds()[kIdSelectPrefab]->m_nValue = 60;
    BrushIds()[kIdRemoveWater]->m_nValue = 60;
    Activate(60);
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(kSlotSelectPrefab));
    BrushIds()[kIdSelectPrefab]->m_nValue = 50;
    Activate(50);
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(kSlotAddWater));
    // The road type id selects no slot: the selection brush.
    BrushIds()[kIdRoadType]->m_nValue = 70;
    Activate(70);
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(kSlotSelectObjects));
    bool bEnrich = true;
    EXPECT_EQ(FindBrushSlot(70, bEnrich), -1);
    EXPECT_TRUE(bEnrich);
}

TEST_F(edEditor, LongClassListsAreCutOnTheDeleteBrushOnly)
{
    const std::string sList(40, 'x');
    g_sStateClassList.Set(sList.c_str());
    Activate(Id(kIdDelete));
    EXPECT_EQ(g_sStateStatusText2.m_strValue, "Delete [" + sList.substr(0, 35) + "...]");
    Activate(Id(kIdPlace));
    EXPECT_EQ(g_sStateStatusText2.m_strValue, "Place [" + sList + "]");
    g_sStateClassList.Set(std::string(35, 'y').c_str());
    Activate(Id(kIdDelete));
    EXPECT_EQ(g_sStateStatusText2.m_strValue, "Delete [" + std::string(35, 'y') + "]");
}

TEST_F(edEditor, BrushTypeChangesWaitForReloadAndReloadWaitsForTheStroke)
{
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    g_nStateBrushType.m_nValue = Id(kIdAddWater);
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), &brush);
    Mouse(2, 100, 100);
    m_pEditor->ReloadFromState();
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), &brush);
    Mouse(3, 100, 100);
    m_pEditor->ReloadFromState();
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), m_pEditor->GetBrush(kSlotAddWater));
}

TEST_F(edEditor, AStrokeRunsFromButtonDownToUpAndPushesItsOperation)
{
    Run("calls = {} "
        "function LockCamera(s) calls[#calls + 1] = 'lock ' .. s end "
        "function UnlockCamera(s) calls[#calls + 1] = 'unlock ' .. s end "
        "function editor.OnStopDrawing() calls[#calls + 1] = 'stop' end");
    GX::TakeTerrainEditorStrokeCommit();
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    m_views.SetControllerType(0, 3);  // a strategy camera to lock

    EXPECT_EQ(Mouse(0, 50, 50), 1);  // a move without a stroke passes on
    EXPECT_EQ(Mouse(2, 100, 200), 0);
    EXPECT_TRUE(g_bStrokeInProgress.load());
    // The terrain baker takes its fast path while the stroke lasts.
    EXPECT_TRUE(GX::IsTerrainEditorStroke());
    EXPECT_TRUE(m_views.IsLocked(0));
    EXPECT_EQ(TAV::Terminal::GetCaptureTarget(), m_pEditor.Get());
    EXPECT_EQ(Mouse(0, 150, 260), 0);
    m_pEditor->Tick();
    EXPECT_EQ(Mouse(3, 170, 280), 0);
    EXPECT_FALSE(g_bStrokeInProgress.load());
    EXPECT_FALSE(GX::IsTerrainEditorStroke());
    EXPECT_FALSE(m_views.IsLocked(0));
    EXPECT_EQ(TAV::Terminal::GetCaptureTarget(), nullptr);
    // The end of the stroke asks the terrain renderer to commit what it baked quickly, once.
    EXPECT_TRUE(GX::TakeTerrainEditorStrokeCommit());
    EXPECT_FALSE(GX::TakeTerrainEditorStrokeCommit());
    EXPECT_EQ(brush.m_Calls, (std::vector<std::string>{"begin 100,200", "continue 150,260", "tick 150,260", "end 170,280"}));
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    EXPECT_EQ(Eval("table.concat(calls, ';')"), "lock editorbrush;stop;unlock editorbrush");
    // After the stroke: no ticks, and a button up passes on.
    m_pEditor->Tick();
    EXPECT_EQ(Mouse(3, 170, 280), 1);
    EXPECT_EQ(brush.m_Calls.size(), 4u);
    // A brush with nothing to undo leaves the queue alone.
    brush.m_bGivesOp = false;
    Mouse(2, 10, 10);
    Mouse(3, 10, 10);
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    EXPECT_TRUE(TakeReports().empty());
}

// A hook the scripts leave undefined is reported by the name they would define it under.
TEST_F(edEditor, AMissingHookIsReportedByItsName)
{
    ActivateRecording(kSlotNull, Id(kIdNull));
    struct Case {
        const char* szUndefine;
        const char* szReport;
    };
    const Case cases[] = {
        {"editor.UpdateInterface = nil", "the engine's call of editor.UpdateInterface: attempt to call a nil value"},
        {"LockCamera = nil", "the engine's call of LockCamera: attempt to call a nil value"},
        {"UnlockCamera = nil", "the engine's call of UnlockCamera: attempt to call a nil value"},
    };
    for (const Case& c : cases) {
        Run("function LockCamera() end function UnlockCamera() end function editor.UpdateInterface() end");
        Run(c.szUndefine);
        TakeReports();
        m_pEditor->UpdateInterface();
        Mouse(2, 100, 100);
        Mouse(3, 100, 100);
        EXPECT_EQ(TakeReports(), std::vector<std::string>{c.szReport}) << c.szUndefine;
    }
}

TEST_F(edEditor, ShiftLocksTheStrokeToTheAxisItLeftByMoreThanAHundred)
{
    const struct {
        int32_t dx, dy;
        int32_t nLock;
    } cases[] = {
        {100, 0, 0}, {0, 100, 0}, {101, 99, 1}, {99, 101, 2}, {150, 200, 2}, {200, 150, 1}, {200, 200, 2}, {100, 100, 0},
    };
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    Key(16, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        Mouse(2, 1000, 1000);
        Mouse(0, 1000 + c.dx, 1000 + c.dy);
        EXPECT_EQ(m_pEditor->GetAxisLock(), c.nLock);
        const auto Expected = [&](int32_t nFactor) {
            const int32_t x = c.nLock == 2 ? 1000 : 1000 + nFactor * c.dx, y = c.nLock == 1 ? 1000 : 1000 + nFactor * c.dy;
            return "continue " + std::to_string(x) + "," + std::to_string(y);
        };
        EXPECT_EQ(brush.m_Calls.back(), Expected(1));
        // A lock holds for the rest of the stroke, whatever the later moves.
        if (c.nLock) {
            Mouse(0, 1000 + 3 * c.dx, 1000 + 3 * c.dy);
            EXPECT_EQ(brush.m_Calls.back(), Expected(3));
        }
        Mouse(3, 1000, 1000);
        EXPECT_EQ(m_pEditor->GetAxisLock(), 0);
    }
    // Without Shift nothing locks.
    Key(16, false);
    Mouse(2, 1000, 1000);
    Mouse(0, 1101, 1099);
    EXPECT_EQ(m_pEditor->GetAxisLock(), 0);
    Mouse(3, 1000, 1000);
}

TEST_F(edEditor, InputPassesOnWhileInactiveInAModeOrWithSpaceHeld)
{
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    const int32_t aKinds[] = {0, 1, 2, 3, 5};
    // Inactive (a script switched it off and reloaded), and active in a non-zero mode.
    for (const int nCase : {0, 1}) {
        SCOPED_TRACE(nCase);
        g_nStateActive.m_nValue = nCase == 0 ? 0 : 1;
        g_nStateMode.m_nValue = nCase == 0 ? 0 : 1;
        m_pEditor->ReloadFromState();
        for (const int32_t nKind : aKinds)
            EXPECT_EQ(Mouse(nKind, 10, 10), 1) << nKind;
    }
    g_nStateMode.m_nValue = 0;
    m_pEditor->ReloadFromState();
    Key(32, true);
    EXPECT_EQ(Mouse(2, 10, 10), 1);
    EXPECT_FALSE(m_pEditor->IsStrokeInProgress());
    Key(32, false);
    EXPECT_TRUE(brush.m_Calls.empty());
    // Right-button and other events pass on while active too; keys always pass on.
    EXPECT_EQ(Mouse(5, 10, 10), 1);
    TAV::Terminal::KeyData key{};
    key.m_nAction = 1;
    key.m_nVKey = 17;
    EXPECT_EQ(m_pEditor->OnKey(key), 1);
}

TEST_F(edEditor, TheWheelReachesTheBrushOnlyWithShift)
{
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    EXPECT_EQ(Mouse(1, 0, 0, 120), 1);
    EXPECT_TRUE(brush.m_Calls.empty());
    Key(16, true);
    EXPECT_EQ(Mouse(1, 0, 0, 120), 1);  // the brush declines it
    brush.m_bTakesWheel = true;
    EXPECT_EQ(Mouse(1, 0, 0, -120), 0);
    EXPECT_EQ(brush.m_Calls, (std::vector<std::string>{"wheel 120", "wheel -120"}));
    Key(16, false);
}

TEST_F(edEditor, AMapChangeDetachesTheBrushesAndEmptiesTheHistory)
{
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    Mouse(2, 10, 10);
    Mouse(3, 10, 10);
    ASSERT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    ORB::Realm realm;
    m_pEditor->SetRealm(nullptr);  // nothing without a realm
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    m_pEditor->SetRealm(&realm);
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 0u);
    EXPECT_FALSE(m_pEditor->AreBrushesCreated());
    EXPECT_EQ(brush.m_Calls.back(), "detach");
    // The detached brush stays current until Reload; a click on it leaves no operation when it
    // gives none (as a detached brush must).
    EXPECT_EQ(m_pEditor->GetCurrentBrush(), &brush);
    brush.m_bGivesOp = false;
    Mouse(2, 10, 10);
    Mouse(3, 10, 10);
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 0u);
    m_pEditor->ReloadFromState();
    EXPECT_TRUE(m_pEditor->AreBrushesCreated());
    EXPECT_NE(m_pEditor->GetCurrentBrush(), &brush);
}

TEST_F(edEditor, UpdateInterfaceWritesBackOnlyWhatChanged)
{
    Run("updates = 0 function editor.UpdateInterface() updates = updates + 1 end");
    g_nStateBrushSize.m_nValue = 30;
    g_nStateStrength.m_nValue = 2;
    g_nStateSecHorizontalType.m_nValue = -1;
    Activate(Id(kIdSetHeight));
    EXPECT_EQ(m_pEditor->GetState().m_nBrushRadius, 15);
    EXPECT_EQ(m_pEditor->GetState().m_nSecHorizontalType, -1);
    ResetChangedFlags();
    g_nStateSecHorizontalType.m_nValue = 4;  // read only: never written back
    m_pEditor->UpdateInterface();
    EXPECT_EQ(ChangedVariables(), "");
    EXPECT_EQ(g_nStateSecHorizontalType.m_nValue, 4);
    // A new brush writes its status line and nothing else.
    g_nStateBrushType.m_nValue = Id(kIdSmooth);
    m_pEditor->ReloadFromState();
    EXPECT_EQ(ChangedVariables(), "EditorState.StatusText2 EditorState.StatusIcon2");
    // Each Reload selects twice (once as the brushes are made), then the explicit call.
    EXPECT_EQ(Eval("updates"), "4");
}

TEST_F(edEditor, TheWaterBrushesMarkTheBrushPositionInsideTheMap)
{
    struct Marker : IPointMarker {
        void Draw(const TAV::Vec3f& at) override { m_marks.push_back(at); }
        std::vector<TAV::Vec3f> m_marks;
    } marker;
    std::vector<TAV::Vec3f>& marks = marker.m_marks;
    GetEditorServices().SetPointMarker(&marker);
    TEST::TerrainDouble terrain(1000, 800, [](const TAV::Point&) { return 250; });
    ORB::GameSession session;
    ORB::Realm realm;
    realm.m_pTerrain = &terrain;
    ORB::GameSession* pOldSession = ORB::g_pGameSession;
    ORB::g_pGameSession = &session;
    ORB::Realm* pOldRealm = ORB::g_pRealm;
    ORB::g_pRealm = &realm;

    Activate(Id(kIdAddWater));
    const struct {
        int32_t x, y;
        bool bDrawn;
    } cases[] = {{0, 0, true}, {999, 799, true}, {1000, 10, false}, {10, 800, false}, {-1, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        marks.clear();
        Mouse(0, c.x, c.y);
        m_pEditor->DrawBrush();
        ASSERT_EQ(marks.size(), c.bDrawn ? 1u : 0u);
        if (c.bDrawn) {
            EXPECT_EQ(marks[0].x, float(c.x));
            EXPECT_EQ(marks[0].z, 250.0f);  // on the ground
        }
    }
    // A hidden cursor, another brush or an inactive editor draws nothing.
    marks.clear();
    Mouse(0, 10, 10);
    TAV::Terminal::HideCursor();
    m_pEditor->DrawBrush();
    TAV::Terminal::ShowCursor();
    Activate(Id(kIdNull));
    m_pEditor->DrawBrush();
    g_nStateBrushType.m_nValue = Id(kIdRemoveWater);
    g_nStateActive.m_nValue = 0;
    m_pEditor->ReloadFromState();
    m_pEditor->DrawBrush();
    EXPECT_TRUE(marks.empty());
    g_nStateActive.m_nValue = 1;
    m_pEditor->ReloadFromState();
    m_pEditor->DrawBrush();
    EXPECT_EQ(marks.size(), 1u);

    ORB::g_pRealm = pOldRealm;
    ORB::g_pGameSession = pOldSession;
    realm.m_pTerrain = nullptr;
}

// A renderer's picking that finds the ground 10 units per pixel from the origin, or nothing.
class GroundPicking : public ORB::IViewPicking {
public:
    bool GetCursorTerrainPos(const TAV::Point& pixel, bool, TAV::Point& out) override
    {
        if (!m_bFinds)
            return false;
        out = TAV::Point(pixel.x * 10, pixel.y * 10, 500);
        return true;
    }
    bool m_bFinds = true;
};

// The game thread takes the window's events some time after they came, when the pointer may be
// far along a drag: the brush follows each event's own pixel.
TEST_F(edEditor, TheBrushFollowsTheTerrainPointThePickingFindsUnderEachEventsPixel)
{
    RecordingBrush& brush = ActivateRecording(kSlotNull, Id(kIdNull));
    GroundPicking picking;
    ORB::GetEngineServices().SetViewPicking(&picking);
    TAV::Terminal::SetWindowActive(true);
    TAV::Terminal::OnMouseMove(300, 200);  // where the pointer is by the time the events are taken
    auto MouseAtPixel = [&](int32_t nAction, int32_t x, int32_t y) {
        TAV::Terminal::MouseData mouse{};
        mouse.m_nAction = nAction;
        mouse.m_nX = x;
        mouse.m_nY = y;
        return m_pEditor->OnMouse(mouse);
    };
    MouseAtPixel(2, 30, 40);
    MouseAtPixel(0, 35, 47);
    // Without a point the record's last point stands.
    picking.m_bFinds = false;
    Mouse(3, 1, 1);
    EXPECT_EQ(m_pEditor->GetPointerPixel(), TAV::Point(300, 200)) << "between events, where the pointer is";
    ORB::GetEngineServices().SetViewPicking(nullptr);
    TAV::Terminal::ResetTerminal();
    EXPECT_EQ(brush.m_Calls, (std::vector<std::string>{"begin 300,400", "continue 350,470", "end 1,1"}));
    EXPECT_EQ(m_views.m_Cursor.m_Mouse.Load(), TAV::Point(1, 1, 0));
}

}  // namespace

namespace {

class edEditorPatterns : public TEST::EngineScriptTest {
protected:
    // The pattern files of a new editor over a folder holding the files.
    std::vector<std::string> PatternsOver(const std::vector<std::string>& files)
    {
        TEST::TempFolder folder;
        for (const std::string& sFile : files)
            folder.WriteFile(std::string(EDIT::kPatternFolder) + "/" + sFile, "x");
        MountFolder(folder);
        TAV::RefPtr<EDIT::Editor> pEditor(new EDIT::Editor);
        std::vector<std::string> names;
        for (const auto& pPattern : pEditor->GetPatterns())
            names.push_back(pPattern->m_sPath.substr(pPattern->m_sPath.find_last_of('/') + 1));
        return names;
    }
};

TEST_F(edEditorPatterns, TargaAndDdsFilesSortedWithTheDefaultFirst)
{
    EXPECT_EQ(PatternsOver({"B.dds", "default.dds", "A.tga", "notes.txt"}),
              (std::vector<std::string>{"default.dds", "A.tga", "B.dds"}));
    EXPECT_EQ(PatternsOver({"b.tga", "a.dds"}), (std::vector<std::string>{"a.dds", "b.tga"}));
}

TEST_F(edEditorPatterns, AMissingFolderGivesNoPatternsAndOneLogLine)
{
    TEST::TempFolder folder;
    folder.WriteFile("elsewhere.txt", "x");
    MountFolder(folder);
    TEST::CapturedOutput out(2);  // where the log's lines go without a log file
    TAV::RefPtr<EDIT::Editor> pEditor(new EDIT::Editor);
    const std::string sText = out.Text();
    EXPECT_TRUE(pEditor->GetPatterns().empty());
    size_t uLines = 0;
    for (size_t u = sText.find("no brush patterns"); u != std::string::npos; u = sText.find("no brush patterns", u + 1))
        ++uLines;
    EXPECT_EQ(uLines, 1u) << sText;
}

}  // namespace
