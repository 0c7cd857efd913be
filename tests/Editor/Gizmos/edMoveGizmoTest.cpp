// Tests of the move gizmo: the axis and plane grab points and their refusals, the hit test's tie rules on the built handles, and its script functions over a small world (axes, moves with and without snapping and their undo, the ground drop, the local system, refusals).
#include "Editor/Gizmos/edMoveGizmo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Core/edSnap.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/ImmDrawRecording.h"
#include "support/EditorWorldFixture.h"
#include "support/SelectionPickingFake.h"

namespace {

using TAV::Vec3f;

Vec3f MoveUnit(float x, float y, float z)
{
    return Vec3f::Normalize(Vec3f{x, y, z});
}

void ExpectNearMove(const Vec3f& a, const Vec3f& b, const char* szWhat)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f) << szWhat;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << szWhat;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << szWhat;
}

TEST(MoveGizmoGrab, AxisGrabPointIsTheAxisPointNearestTheRayAndNoneAlongTheAxis)
{
    struct Case {
        const char* szWhat;
        Vec3f origin, direction, centre, axis;
        bool bGrab;
        Vec3f grab;
    };
    const Case cases[] = {
        {"across the X axis", {3, -10, 2}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, true, {3, 0, 0}},
        {"oblique to the X axis, centre moved", {12, -10, 7}, MoveUnit(0, 1, 0.2f), {10, 20, 3}, {1, 0, 0}, true, {12, 20, 3}},
        {"the world Y axis points to -y", {-4, 6, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, true, {0, 6, 0}},
        {"the Z axis from the side", {0, -20, 5}, MoveUnit(0, 1, -0.1f), {0, 0, 0}, {0, 0, 1}, true, {0, 0, 3}},
        {"a ray along the axis", {-10, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, false, {}},
        {"a ray almost along the axis", {-10, 0, 0}, MoveUnit(1, 0.0001f, 0), {0, 0, 0}, {1, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        Vec3f grab{-7, -7, -7};
        EXPECT_EQ(EDIT::MoveAxisGrabPoint(c.origin, c.direction, c.centre, c.axis, grab), c.bGrab) << c.szWhat;
        if (c.bGrab)
            ExpectNearMove(grab, c.grab, c.szWhat);
        else
            ExpectNearMove(grab, {-7, -7, -7}, c.szWhat);  // left untouched
    }
}

TEST(MoveGizmoGrab, PlaneGrabPointMeetsThePlaneAtTheCentreAndNoneForAParallelRay)
{
    TAV::Planef xy{};
    ASSERT_TRUE(TAV::PlaneFromPoints(EDIT::kGizmoWorldY, EDIT::kGizmoWorldX, Vec3f{0, 0, 0}, xy));
    Vec3f grab{-7, -7, -7};
    EXPECT_TRUE(EDIT::MovePlaneGrabPoint({5, 5, 10}, {0, 0, -1}, xy, {1, 2, 3}, grab));
    ExpectNearMove(grab, {5, 5, 3}, "straight down onto the plane at the centre's height");
    EXPECT_TRUE(EDIT::MovePlaneGrabPoint({0, 0, 13}, MoveUnit(1, 0, -1), xy, {1, 2, 3}, grab));
    ExpectNearMove(grab, {10, 0, 3}, "slanting");
    grab = {-7, -7, -7};
    EXPECT_FALSE(EDIT::MovePlaneGrabPoint({0, 0, 13}, {1, 0, 0}, xy, {1, 2, 3}, grab));
    EXPECT_FALSE(EDIT::MovePlaneGrabPoint({0, 0, 13}, MoveUnit(1, 0, 0.0005f), xy, {1, 2, 3}, grab));
    ExpectNearMove(grab, {-7, -7, -7}, "a parallel ray leaves the grab point");
}

TEST(MoveGizmoGrab, TheDraggedAxisIsZBeforeXBeforeYAndTheNearerPlaneWinsXZOnATie)
{
    struct AxisCase {
        bool x, y, z;
        int nAxis;
    };
    for (const AxisCase& c : {AxisCase{true, false, true, EDIT::kMoveZ}, AxisCase{true, true, false, EDIT::kMoveX},
                              AxisCase{false, true, true, EDIT::kMoveZ}, AxisCase{false, true, false, EDIT::kMoveY},
                              AxisCase{true, true, true, EDIT::kMoveZ}, AxisCase{false, false, false, -1}}) {
        bool ab[EDIT::kMovePartCount] = {c.x, c.y, c.z};
        EXPECT_EQ(EDIT::DraggedMoveAxis(ab), c.nAxis) << c.x << c.y << c.z;
    }
    const Vec3f near{0, 3, 4}, far{0, 6, 8}, same{4, 3, 0};
    EXPECT_EQ(EDIT::ChooseMovePlane(true, true, true, near, near), EDIT::kMoveXY);
    EXPECT_EQ(EDIT::ChooseMovePlane(false, true, true, near, far), EDIT::kMoveXZ);
    EXPECT_EQ(EDIT::ChooseMovePlane(false, true, true, far, near), EDIT::kMoveYZ);
    EXPECT_EQ(EDIT::ChooseMovePlane(false, true, true, near, same), EDIT::kMoveXZ);
    EXPECT_EQ(EDIT::ChooseMovePlane(false, false, true, near, far), EDIT::kMoveYZ);
    EXPECT_EQ(EDIT::ChooseMovePlane(false, true, false, far, near), EDIT::kMoveXZ);
    EXPECT_EQ(EDIT::ChooseMovePlane(false, false, false, near, near), -1);
}

// The handles at the default sizes, screen scale 1, world axes, around a centre of (10, 20, 3) m.
class MoveGizmoHit : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pGizmo = new EDIT::GizmoMoveBrush;
        m_pGizmo->m_Centre = TAV::Point(1000, 2000, 300);
        m_pGizmo->BuildGeometry(false);
    }
    // The ray through the point (relative to the centre) from far along -direction.
    bool Hit(const Vec3f& through, const Vec3f& direction, bool bTolerant = false)
    {
        const Vec3f d = Vec3f::Normalize(direction);
        return m_pGizmo->HitTest(kCentre + through - d * 20.0f, d, bTolerant, m_Grab);
    }
    bool Grabbed(int nPart) const { return m_pGizmo->IsGrabbed(nPart); }

    static constexpr Vec3f kCentre{10, 20, 3};
    TAV::RefPtr<EDIT::GizmoMoveBrush> m_pGizmo;
    Vec3f m_Grab{0, 0, 0};
};

TEST_F(MoveGizmoHit, WhereTheXAndZArrowsOverlapTheStrokeDragsAlongZ)
{
    // Above the Y arrow (which runs to -y), through both shafts near the centre.
    ASSERT_TRUE(Hit({0.05f, 0.05f, 0.05f}, {1, 0, -1}));
    EXPECT_TRUE(Grabbed(EDIT::kMoveX));
    EXPECT_TRUE(Grabbed(EDIT::kMoveZ));
    EXPECT_FALSE(Grabbed(EDIT::kMoveY));
    EXPECT_TRUE(m_pGizmo->IsPartSelected());
    EXPECT_NEAR(m_Grab.x, kCentre.x, 1e-4f);
    EXPECT_NEAR(m_Grab.y, kCentre.y, 1e-4f);
    EXPECT_GT(m_Grab.z, kCentre.z);
    // The X arrow alone from below drags along X.
    ASSERT_TRUE(Hit({2.0f, 0.0f, -0.05f}, {0, 1, 0.1f}));
    EXPECT_TRUE(Grabbed(EDIT::kMoveX));
    EXPECT_FALSE(Grabbed(EDIT::kMoveZ));
    EXPECT_NEAR(m_Grab.y, kCentre.y, 1e-4f);
    EXPECT_NEAR(m_Grab.z, kCentre.z, 1e-4f);
}

TEST_F(MoveGizmoHit, WithXZAndYZHitAndNotXYTheNearerHandleWins)
{
    // A level ray at half height through the XZ quad (y = -0.05) and the YZ quad (x = 0.05).
    const Vec3f onXZ{0.3f, -0.05f, 0.5f}, onYZ{0.05f, -0.3f, 0.5f};
    ASSERT_TRUE(Hit(onXZ, onYZ - onXZ));
    EXPECT_TRUE(Grabbed(EDIT::kMoveXZ));
    EXPECT_FALSE(Grabbed(EDIT::kMoveYZ));
    EXPECT_FALSE(Grabbed(EDIT::kMoveXY));
    // The grab point lies on the plane through the centre, 0.05 m beyond the lifted quad.
    ExpectNearMove(m_Grab, kCentre + Vec3f{0.35f, 0.0f, 0.5f}, "on the XZ plane through the centre");
    ASSERT_TRUE(Hit(onYZ, onXZ - onYZ));
    EXPECT_TRUE(Grabbed(EDIT::kMoveYZ));
    EXPECT_FALSE(Grabbed(EDIT::kMoveXZ));
    ExpectNearMove(m_Grab, kCentre + Vec3f{0.0f, -0.35f, 0.5f}, "on the YZ plane through the centre");
    // From above, the XY quad is hit first whatever else is.
    ASSERT_TRUE(Hit({0.5f, -0.5f, 0.05f}, {0.1f, 0.1f, -1}));
    EXPECT_TRUE(Grabbed(EDIT::kMoveXY));
    EXPECT_NEAR(m_Grab.z, kCentre.z, 1e-4f);
}

TEST_F(MoveGizmoHit, ARayParallelToTheGrabbedPlaneOrAlongTheGrabbedAxisGrabsNothing)
{
    // A level ray that meets only the XY handle's line L1 (x = 1, rising from z = 0).
    EXPECT_FALSE(Hit({1.02f, 0.0f, 0.5f}, {0, 1, 0}));
    EXPECT_FALSE(m_pGizmo->IsPartSelected());
    // Tilted a little, the same line is grabbed.
    ASSERT_TRUE(Hit({1.02f, 0.0f, 0.5f}, {0, 1, -0.05f}));
    EXPECT_TRUE(Grabbed(EDIT::kMoveXY));
    // Along the X axis into its head: the arrow is hit, yet the axis gives no grab point.
    EXPECT_FALSE(Hit({4.5f, 0.05f, -0.05f}, {-1, 0, 0}));
    EXPECT_FALSE(m_pGizmo->IsPartSelected());
    EXPECT_FALSE(Hit({4.5f, 0.05f, -0.05f}, {-1, 0, 0}, true));
}

// The drawing of a gizmo whose XZ handle is grabbed: two passes of the three arrows, the six lines
// and the grabbed quad, the grabbed handle's lines in the selected colours.
class MoveGizmoDraw : public TEST::ImmDrawRecordingTest {};

TEST_F(MoveGizmoDraw, TheGrabbedHandleShowsInTheSelectedColoursAndItsQuadInThePlaneColour)
{
    TAV::RefPtr<EDIT::GizmoMoveBrush> pGizmo = new EDIT::GizmoMoveBrush;
    pGizmo->m_Centre = TAV::Point(1000, 2000, 300);
    pGizmo->BuildGeometry(false);
    const Vec3f centre{10, 20, 3}, onXZ{0.3f, -0.05f, 0.5f}, onYZ{0.05f, -0.3f, 0.5f};
    Vec3f grab{};
    const Vec3f d = Vec3f::Normalize(onYZ - onXZ);
    ASSERT_TRUE(pGizmo->HitTest(centre + onXZ - d * 20.0f, d, false, grab));
    ASSERT_TRUE(pGizmo->IsGrabbed(EDIT::kMoveXZ));
    pGizmo->DrawGizmo(centre);
    const std::vector<TEST::RecordedBatch> batches = Batches();
    // Each colour as the drawer records it.
    const auto recorded = [&](const ORB::LuaInt& colour) {
        m_Recorder.Clear();
        EDIT::DrawTriangleFan(centre, pGizmo->GetQuad(0), uint32_t(colour.m_nValue));
        return Batches().at(0).colors.at(0);
    };
    const uint32_t x = recorded(EDIT::g_nXAxisColor), y = recorded(EDIT::g_nYAxisColor), z = recorded(EDIT::g_nZAxisColor);
    const uint32_t xSel = recorded(EDIT::g_nXAxisColorSelected), zSel = recorded(EDIT::g_nZAxisColorSelected);
    const uint32_t plane = recorded(EDIT::g_nPlaneColor);
    // Per pass: the X, Y and Z arrows (fan, then shaft), the lines L1 .. L6, the XZ quad.
    const uint32_t expected[13] = {x, x, y, y, z, z, x, xSel, y, y, z, zSel, plane};
    ASSERT_EQ(batches.size(), 26u);
    for (size_t i = 0; i < batches.size(); ++i)
        EXPECT_EQ(batches[i].colors.at(0), expected[i % 13]) << "batch " << i;
    EXPECT_EQ(batches[12].nKind, GX::kPrimTriangleList);
    EXPECT_EQ(batches[12].points.size(), 6u) << "the quad's two triangles";
}

// The mouse position the strokes see (normalised, y growing downwards).
float g_fMoveMouseX = 0.0f, g_fMoveMouseY = 0.0f;

// A camera 20 m south of (50, 50) m at 2 m height, looking north: 90 degrees across.
bool MoveTestCamera(EDIT::GizmoCamera& out)
{
    out = EDIT::GizmoCamera();
    out.m_Position = {50.0f, 30.0f, 2.0f};
    out.m_Forward = {0.0f, 1.0f, 0.0f};
    out.m_Right = {1.0f, 0.0f, 0.0f};
    out.m_Up = {0.0f, 0.0f, 1.0f};
    return true;
}

// An editor over a small world whose current brush is the move gizmo.
class MoveGizmoScript : public TEST::EditorWorldFixture {
protected:
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        m_pCrate = EditorClass("Crate", 0, ORB::efVisible);
        m_pTile = EditorClass("Tile", EDIT::cfEditorSnappable, ORB::efVisible);
        EDIT::SetGizmoCameraSource(&MoveTestCamera);
        TEST::SelectionPickingFake::Installed().mouseNDC = [](float& x, float& y) { x = g_fMoveMouseX, y = g_fMoveMouseY; };
        g_fMoveMouseX = g_fMoveMouseY = 0.0f;
        Run(R"(
Tile.editor_snap_pos_step = 100
editor.GizmoMissed = function(pos) calls[#calls + 1] = "missed " .. pos:x() end
function Msg(event, name, objs, before, after)
    calls[#calls + 1] = name .. " " .. #objs .. " " .. before[1]:x() .. " " .. after[1]:x()
end
)");
        MakeGround();
        SetVar(EDIT::g_nEbtObjects.m_nValue, 8);
        SetVar(EDIT::g_nEbtGizmoMove.m_nValue, 12);
        SetVar(EDIT::g_bSnappingDisabled.m_bValue, true);
        EDIT::g_nStateBrushType.m_nValue = 12;
        StartEditor();
        m_pGizmo = EDIT::GetMoveGizmo();
        ASSERT_NE(m_pGizmo, nullptr);
        ASSERT_EQ(m_pEditor->GetCurrentBrush(), m_pGizmo);
    }
    static std::string Pos(ORB::GameObject* p)
    {
        const TAV::Point v = p->GetVisualPos();
        return std::to_string(v.x) + "," + std::to_string(v.y) + "," + (v.HasZ() ? std::to_string(v.z) : "-");
    }

    ORB::ClassRecord* m_pCrate = nullptr;
    ORB::ClassRecord* m_pTile = nullptr;
    EDIT::GizmoMoveBrush* m_pGizmo = nullptr;
};

TEST_F(MoveGizmoScript, AxisGettersGiveTheEndPointsInCentimetresAndNilForAnotherBrush)
{
    ORB::GameObject* pCrate = Obj("crate", m_pCrate, TAV::Point(5000, 5000, 0));
    Select({pCrate});
    // Local after Attach: the unturned object's own Y axis is +y.
    EXPECT_EQ(Eval("editor.IsGizmoMoveInLocalCoordinateSystem()"), "true");
    m_pGizmo->BuildGeometry(m_pGizmo->IsLocal());
    EXPECT_EQ(Eval("tostring(editor.GizmoGetMoveAxisY())"), "(0, 100, 0)");
    Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
    EXPECT_EQ(Eval("editor.IsGizmoMoveInLocalCoordinateSystem()"), "false");
    // World axes: -1.0 m converts as -100 + 0.1, truncated toward zero.
    EXPECT_EQ(Eval("tostring(editor.GizmoGetMoveAxisX()), tostring(editor.GizmoGetMoveAxisY()), "
                   "tostring(editor.GizmoGetMoveAxisZ())"),
              "(100, 0, 0) (0, -99, 0) (0, 0, 100)");
    Use(EDIT::g_nEbtObjects.m_nValue);
    EXPECT_EQ(Eval("editor.GizmoGetMoveAxisX(), editor.GizmoGetMoveAxisY(), editor.GizmoGetMoveAxisZ()"), "nil nil nil");
    EXPECT_EQ(Eval("select('#', editor.IsGizmoMoveInLocalCoordinateSystem())"), "0");
    // Reload attached the gizmo again (local on); the toggle leaves it alone.
    Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
    EXPECT_TRUE(m_pGizmo->IsLocal());
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(MoveGizmoScript, AStrokeOnTheZArrowMovesAlongZOnlyAndGivesOneOperation)
{
    ORB::GameObject* pA = Obj("a", m_pCrate, TAV::Point(5000, 5000, 0));
    ORB::GameObject* pB = Obj("b", m_pCrate, TAV::Point(5000, 5000, 300));
    Select({pA, pB});
    Run("editor.GizmoMoveToggleLocalCoordinateSystem()");
    m_pGizmo->Render();
    EXPECT_EQ(m_pGizmo->GetCentre(), TAV::Point(5000, 5000, 150));
    // Straight ahead: the Z shaft, 0.5 m over the centre.
    m_pGizmo->BeginStroke(TAV::Point(5000, 5000));
    ASSERT_TRUE(m_pGizmo->IsGrabbed(EDIT::kMoveZ));
    // A tenth of the half-height up: the ray rises 1.5 m over the 20 m to the axis.
    g_fMoveMouseY = -0.1f;
    m_pGizmo->ContinueStroke(TAV::Point(5000, 5000));
    EXPECT_EQ(pA->GetVisualPos().x, 5000);
    EXPECT_EQ(pA->GetVisualPos().y, 5000);
    EXPECT_NEAR(pA->GetVisualPos().z, 150, 1);
    EXPECT_NEAR(pB->GetVisualPos().z, 450, 1);
    TAV::RefPtr<EDIT::IEditOp> pOp;
    m_pGizmo->EndStroke(TAV::Point(5000, 5000), pOp);
    ASSERT_TRUE(pOp);
    EXPECT_FALSE(m_pGizmo->IsPartSelected());
    pOp->Undo(&m_realm);
    EXPECT_EQ(Pos(pA), "5000,5000,0");
    EXPECT_EQ(Pos(pB), "5000,5000,300");
    // Far to the side nothing is grabbed: the scripts hear of the miss, and the stroke does nothing.
    g_fMoveMouseX = 0.9f;
    m_pGizmo->BeginStroke(TAV::Point(1234, 5000));
    EXPECT_FALSE(m_pGizmo->IsPartSelected());
    g_fMoveMouseX = 0.95f;
    m_pGizmo->ContinueStroke(TAV::Point(1300, 5000));
    pOp = nullptr;
    m_pGizmo->EndStroke(TAV::Point(1300, 5000), pOp);
    EXPECT_FALSE(pOp);
    EXPECT_EQ(Pos(pA), "5000,5000,0");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "missed 1234");
}

TEST_F(MoveGizmoScript, GizmoMoveObjectsMovesTheSelectionWithOneUndoEntry)
{
    ORB::GameObject* pA = Obj("a", m_pCrate, TAV::Point(5000, 5000, 100));
    ORB::GameObject* pB = Obj("b", m_pCrate, TAV::Point(6000, 5500, 200));
    Select({pA, pB});
    pB->SetGameFlags(ORB::gofEditorCallback);
    EXPECT_EQ(Eval("select('#', editor.GizmoMoveObjects(point(150, -20, 30)))"), "0");
    EXPECT_EQ(Pos(pA), "5150,4980,130");
    EXPECT_EQ(Pos(pB), "6150,5480,230");
    EXPECT_EQ(Eval("table.concat(calls, '; ')"), "EditorCallbackMove 1 6000 6150");
    ASSERT_EQ(UndoCount(), 1u);
    Run("editor.Undo()");
    EXPECT_EQ(Pos(pA), "5000,5000,100");
    EXPECT_EQ(Pos(pB), "6000,5500,200");
    Run("editor.Redo()");
    EXPECT_EQ(Pos(pA), "5150,4980,130");
    // A 2-D offset makes 2-D positions: the objects go back to the ground (here at 0).
    Run("editor.GizmoMoveObjects(point(-150, 20))");
    EXPECT_EQ(Pos(pA), "5000,5000,0");
    EXPECT_EQ(UndoCount(), 2u);
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(MoveGizmoScript, ObjectsWithoutTheirOwnHeightStayOnTheGround)
{
    ORB::GameObject* pFlat = Obj("flat", m_pCrate, TAV::Point(5000, 5000));
    Select({pFlat});
    Run("editor.GizmoMoveObjects(point(100, 200, 50))");
    EXPECT_EQ(pFlat->m_ptPos, TAV::Point(5100, 5200));
    Run("editor.Undo()");
    EXPECT_EQ(pFlat->m_ptPos, TAV::Point(5000, 5000));
    Run("editor.Redo()");
    EXPECT_EQ(pFlat->m_ptPos, TAV::Point(5100, 5200));
    // Snapped moves of a flat snappable object: the gizmo's centre keeps its height, so that the
    // next step starts from where the gizmo is drawn.
    ORB::GameObject* pTile = Obj("tile", m_pTile, TAV::Point(7000, 7000));
    Run("editor.ClearSel()");
    Select({pTile});
    EDIT::g_bSnappingDisabled.m_bValue = false;
    Run("editor.GizmoMoveObjects(point(130, 0, 0)) editor.GizmoMoveObjects(point(130, 0, 0))");
    EXPECT_EQ(pTile->m_ptPos, TAV::Point(7200, 7000));  // 7130 snaps to 7100, 7230 to 7200
    EXPECT_TRUE(m_pGizmo->GetCentre().HasZ());
    EXPECT_NEAR(m_pGizmo->CentreInMetres().z, 0.0f, 1e-3f);
}

TEST_F(MoveGizmoScript, WithAPrefabActiveTheMoveCarriesThePrefabAndNoObject)
{
    ORB::GameObject* pA = Obj("a", m_pCrate, TAV::Point(5000, 5000, 0));
    Select({pA});
    EDIT::Prefab* pPrefab = EDIT::GetEditorPrefab();
    ASSERT_NE(pPrefab, nullptr);
    pPrefab->CopyFromTerrain(TAV::Box(TAV::Point(3000, 3000), TAV::Point(9000, 9000)));
    ASSERT_TRUE(pPrefab->IsActive());
    const TAV::Point at = pPrefab->GetPosition();
    Run("editor.GizmoMoveObjects(point(300, -600, 0))");
    EXPECT_EQ(pPrefab->GetPosition(), TAV::Point(at.x + 300, at.y - 600, at.z));
    EXPECT_EQ(Pos(pA), "5000,5000,0");
    EXPECT_EQ(UndoCount(), 1u);
}

TEST_F(MoveGizmoScript, WithSnappingTheFirstSnappableObjectLandsOnItsGrid)
{
    ORB::GameObject* pCrate = Obj("crate", m_pCrate, TAV::Point(5010, 5020, 0));
    ORB::GameObject* pTile = Obj("tile", m_pTile, TAV::Point(5000, 5000, 0));
    Select({pCrate, pTile});
    EDIT::g_bSnappingDisabled.m_bValue = false;
    Run("editor.GizmoMoveObjects(point(130, 40, 0))");
    // The tile goes to the multiple of 100 nearest its target; the crate follows by the same.
    EXPECT_EQ(Pos(pTile), "5100,5000,0");
    EXPECT_EQ(Pos(pCrate), "5110,5020,0");
    Run("editor.GizmoMoveObjects(point(20, 20, 0))");
    EXPECT_EQ(Pos(pTile), "5100,5000,0");  // snapped back: no move
    EDIT::g_bSnappingDisabled.m_bValue = true;
    Run("editor.GizmoMoveObjects(point(20, 20, 0))");
    EXPECT_EQ(Pos(pTile), "5120,5020,0");
    Run("editor.Undo() editor.Undo() editor.Undo()");
    EXPECT_EQ(Pos(pTile), "5000,5000,0");
    EXPECT_EQ(Pos(pCrate), "5010,5020,0");
}

TEST_F(MoveGizmoScript, BadArgumentsAreReportedAndNothingMovesWithoutSelectionOrGizmo)
{
    ORB::GameObject* pA = Obj("a", m_pCrate, TAV::Point(5000, 5000, 0));
    for (const char* szCall : {"editor.GizmoMoveObjects()", "editor.GizmoMoveObjects(5)",
                               "editor.GizmoMoveObjects(point(1, 1), point(2, 2))", "editor.GizmoMoveObjects('x')",
                               "editor.GizmoMoveObjects(box(0, 0, 1, 1))"}) {
        EXPECT_EQ(Eval(std::string("select('#', ") + szCall + "), " + szCall), "1 nil") << szCall;
        EXPECT_EQ(TakeReport(), "EDIT::l_GizmoMoveObjects: ") << szCall;
    }
    // No selection: nothing done, nothing recorded.
    EXPECT_EQ(Eval("select('#', editor.GizmoMoveObjects(point(100, 0, 0)))"), "0");
    Run("editor.SetObjectsOnTerrain()");
    EXPECT_EQ(UndoCount(), 0u);
    // Another brush current: the same.
    Select({pA});
    Use(EDIT::g_nEbtObjects.m_nValue);
    Run("editor.GizmoMoveObjects(point(100, 0, 0)) editor.SetObjectsOnTerrain()");
    EXPECT_EQ(Pos(pA), "5000,5000,0");
    EXPECT_EQ(UndoCount(), 0u);
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(MoveGizmoScript, SetObjectsOnTerrainPutsTheSelectionOnTheGroundWithUndo)
{
    ORB::Terrain& terrain = Terrain();
    // A slope along x, so that the two objects stand at different heights.
    const int nWidth = terrain.GetHMapWidth();
    for (int i = 0; i < nWidth * terrain.GetHMapHeight(); ++i)
        terrain.m_pHeightMap[i] = uint16_t(500 + (i % nWidth) * 7);
    ORB::GameObject* pA = Obj("a", m_pCrate, TAV::Point(5000, 5000, 2000));
    ORB::GameObject* pB = Obj("b", m_pCrate, TAV::Point(6000, 6000, 10));
    Select({pA, pB});
    Run("editor.SetObjectsOnTerrain()");
    EXPECT_EQ(Pos(pA), "5000,5000," + std::to_string(terrain.GetHeight(TAV::Point(5000, 5000))));
    EXPECT_EQ(Pos(pB), "6000,6000," + std::to_string(terrain.GetHeight(TAV::Point(6000, 6000))));
    ASSERT_EQ(UndoCount(), 1u);
    Run("editor.Undo()");
    EXPECT_EQ(Pos(pA), "5000,5000,2000");
    EXPECT_EQ(Pos(pB), "6000,6000,10");
}

}  // namespace
