// Tests of the object brushes over a small world with a real terrain: the placement table, repainting within a stroke, the Control key's terrain type, removal between grid points, attachment roots and ignored classes, the range and combine functions, one undo over two brushes, and the single-object preview, class stepping, rotation drag and placement.
#include "Editor/Brushes/edCombineBrush.h"
#include "Editor/Brushes/edDeleteBrush.h"
#include "Editor/Brushes/edNullBrush.h"
#include "Editor/Brushes/edPlaceBrush.h"
#include "Editor/Brushes/edScatterBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edHeightBrush.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Brushes/edStrokeMask.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crRandom.h"
#include "support/CodeEntity.h"
#include "support/EditorWorldFixture.h"
#include "support/SelectionPickingFake.h"

namespace {

// Paints, deletes and places objects by whole strokes and then compares what stands on the map,
// before and after undo. Three fixtures build on one another: the first makes the classes, ground
// and editor, the second adds the single-object brush and its previews, the third a slope and an
// entity with a walkable surface. Brushes read their settings from the editor state, so a test
// fills that before the stroke. Held keys and the stroke's seed reach the brushes through hooks
// that read the two globals here, which makes layouts repeatable.
std::set<int32_t>* g_pHeldKeys = nullptr;
// Strokes with the same value lay out the same objects; a test increments it to get a different
// layout.
int32_t g_nFixedSeed = 0;

// What the tests compare of a placed object.
using Placed = std::tuple<int32_t, int32_t, std::string, int32_t, int32_t>;

// Owns the set of held keys and the three classes. Objects gives a sorted snapshot of the map to
// compare, and ClearMap empties it between the cases of one test.
class ObjectBrushes : public TEST::EditorWorldFixture {
protected:
    void SetUp() override
    {
        EditorWorldFixture::SetUp();
        // Tree has a collision flag that a test can watch being taken away and given back. Rock
        // has none, and Bush is walkable but lacks the component-attach flag.
        m_pTree = EditorClass("Tree", ORB::cfComponentAttach, ORB::efVisible | ORB::efCollision);
        m_pRock = EditorClass("Rock", ORB::cfComponentAttach, ORB::efVisible);
        m_pBush = EditorClass("Bush", 0, ORB::efVisible | ORB::efWalkable);
        Run(R"(
function CObject.EditorCanPlace() return true end
function ClassDescendantsList(name) return {} end
function Msg(event, name, objs) calls[#calls + 1] = name .. " " .. #objs end
)");
        MakeGround();
        g_pHeldKeys = &m_keys;
        // The hook has no captures and reaches the fixture's set through the global pointer, so a
        // test changes the held keys just by editing m_keys.
        TEST::SelectionPickingFake::Installed().keyState = [](int32_t nVKey) { return g_pHeldKeys->count(nVKey) ? 1 : 0; };
        g_nFixedSeed = 1234;
        EDIT::SetStrokeSeedSource([]() { return g_nFixedSeed; });
        // Each brush gets a distinct id before the editor starts. State type 10 below then selects
        // the scatter brush.
        SetVar(EDIT::g_nEbtTerrainChangeHeight.m_nValue, 4);
        SetVar(EDIT::g_nEbtPlaceObjects.m_nValue, 10);
        SetVar(EDIT::g_nEbtEnrichTerrain.m_nValue, 15);
        SetVar(EDIT::g_nEbtNull.m_nValue, 20);
        SetVar(EDIT::g_nEbtCombine.m_nValue, 21);
        EDIT::g_nStateBrushType.m_nValue = 10;
        StartEditor();
        // The scatter strokes mark their cells in this grid, so it has to be allocated by now.
        ASSERT_FALSE(m_pEditor->m_MetreCells.empty());
    }
    void TearDown() override
    {
        // The base fixture is torn down first, while the seed source and the held keys can still
        // answer whatever the shutdown asks for.
        EditorWorldFixture::TearDown();
        EDIT::SetStrokeSeedSource(nullptr);
        g_pHeldKeys = nullptr;
        EDIT::g_nOperationExecuted.m_nValue = 0;
        EDIT::g_fStrengthMultiplier.m_fValue = 0.0f;
    }

    // One brush object serves both plain scattering and enriching; SetEnrich switches between
    // them.
    EDIT::PlaceObjectsBrush& Scatter() { return *dynamic_cast<EDIT::PlaceObjectsBrush*>(m_pEditor->GetBrush(EDIT::kSlotPlaceObjects)); }
    EDIT::DeleteObjectsBrush& Delete() { return *dynamic_cast<EDIT::DeleteObjectsBrush*>(m_pEditor->GetBrush(EDIT::kSlotDeleteObjects)); }
    // The scatter and delete radius goes into the size copy, apart from the size the height
    // brushes use, so a combined stroke can have two different radii. The density field takes the
    // spacing between grid points, so a larger number means fewer objects.
    void Configure(const char* szClasses, int32_t nRadius, int32_t nSpacing, const char* szIgnored = "")
    {
        EDIT::EditorState& s = m_pEditor->GetState();
        s.m_sClassList = szClasses;
        s.m_sIgnoreClassList = szIgnored;
        s.m_nBrushSizeCopy = nRadius;
        s.m_nObjectsDensity = nSpacing;
    }
    // The live objects of the map, of the class when one is given, sorted.
    std::vector<Placed> Objects(ORB::ClassRecord* pClass = nullptr)
    {
        std::vector<Placed> out;
        m_pMap->ForEachInBox(
            TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ)),
            [&](ORB::GameObject* p) {
                if (!pClass || p->m_pClass == pClass)
                    out.emplace_back(p->m_ptPos.x, p->m_ptPos.y, p->m_pClass->m_Name.c_str(), p->GetAngle(), p->GetEffectiveScale());
                // Asks the enumeration to go on to the next object.
                return ORB::esContinue;
            },
            0, 0);
        // Sorting makes snapshots comparable whatever order the map visits objects in, and the
        // binary search in the Control test relies on it.
        std::sort(out.begin(), out.end());
        return out;
    }
    // A destroyed object may outlive its handle while references remain: it is out of the world.
    static bool Live(ORB::GameObject* p, ORB::Handle h) { return ORB::ResolveHandle(h) == p && p->IsLive(); }
    void ClearMap()
    {
        // Objects are collected first and destroyed afterwards, so the map is not changed while it
        // is being enumerated. The check for live ones covers an object that has already gone
        // together with the one it was attached to.
        std::vector<ORB::GameObject*> all;
        m_pMap->ForEachInBox(TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ)),
                             [&](ORB::GameObject* p) {
                                 all.push_back(p);
                                 return ORB::esContinue;
                             },
                             0, 0);
        for (ORB::GameObject* p : all)
            if (p->IsLive())
                p->Destroy(false, L);
    }

    std::set<int32_t> m_keys;
    ORB::ClassRecord* m_pTree = nullptr;
    ORB::ClassRecord* m_pRock = nullptr;
    ORB::ClassRecord* m_pBush = nullptr;
};

TEST(PlacementTable, FollowsTheArithmeticShiftRecurrenceAndPicksWithinItsRange)
{
    EDIT::InitPlacementTable(5489);
    EXPECT_EQ(EDIT::PlacementTable()[0], 5489u);
    EXPECT_EQ(EDIT::PlacementTable()[1], 1301868182u);
    EXPECT_EQ(EDIT::PlacementTable()[2], 2938499221u);
    // Entry 2 is the first above 2147483647, so it is negative when read as signed. Entry 3 is the
    // first computed from such a value, and therefore the first where the arithmetic and the
    // logical shift part ways.
    EXPECT_EQ(EDIT::PlacementTable()[3], 674584634u) << "the logical shift would give 2834881080";
    // The cases cover equal bounds, a range across zero, a negative argument, and bounds given the
    // wrong way round.
    struct Case {
        int32_t nMin, nMax, a, b;
    } const cases[] = {{7, 7, 3, 4}, {-200, 200, 5, 9}, {-200, 200, -6, 9}, {0, 3, 11, 12}, {359, 10, 2, 2}};
    for (const Case& c : cases) {
        const int32_t v = EDIT::PlacementRandom(c.nMin, c.nMax, c.a, c.b);
        EXPECT_EQ(v, EDIT::PlacementRandom(c.nMin, c.nMax, c.a, c.b)) << "the same arguments, the same value";
        // With equal bounds the half-open range would be empty, so the bound itself is expected.
        if (c.nMin == c.nMax) {
            EXPECT_EQ(v, c.nMin);
            continue;
        }
        EXPECT_GE(v, std::min(c.nMin, c.nMax)) << c.nMin << ".." << c.nMax;
        // The upper bound is excluded: 0..3 may give 0, 1 or 2.
        EXPECT_LT(v, std::max(c.nMin, c.nMax)) << c.nMin << ".." << c.nMax;
    }
}

TEST_F(ObjectBrushes, RepaintingWithinAStrokeAddsNothingAndRepeatsTheLayout)
{
    Configure("Tree", 800, 400);
    // Wide ranges make angle and scale vary from tree to tree, which the set sizes below confirm.
    // Without that, comparing the two layouts would prove little.
    Scatter().SetRotationRange(0, 360);
    Scatter().SetScaleRange(50, 150);
    TAV::RefPtr<EDIT::IEditOp> pOp = Stroke(Scatter(), {TAV::Point(10000, 10000), TAV::Point(13000, 10000)});
    const std::vector<Placed> once = Objects();
    ASSERT_GT(once.size(), 10u);
    std::set<int32_t> angles, scales;
    for (const Placed& p : once)
        angles.insert(std::get<3>(p)), scales.insert(std::get<4>(p));
    EXPECT_GT(angles.size(), 1u);
    EXPECT_GT(scales.size(), 1u);
    ASSERT_NE(pOp, nullptr);
    // The map has to be empty again before the second stroke, or its objects would mix with the
    // first ones.
    pOp->Undo(&m_realm);
    EXPECT_TRUE(Objects().empty()) << "one undo removes the stroke's objects";

    // Goes over the same segment four times. Each grid point must still yield one object, with the
    // same class, angle and scale as in the single pass.
    Stroke(Scatter(), {TAV::Point(10000, 10000), TAV::Point(13000, 10000), TAV::Point(10000, 10000),
                       TAV::Point(13000, 10000), TAV::Point(10000, 10000)});
    EXPECT_EQ(Objects(), once) << "the same seed, the same points, classes, angles and scales, once each";
}

TEST_F(ObjectBrushes, ObjectsBetweenGridPointsGoAtTheEndAndComeBackWithUndo)
{
    Configure("Tree", 600, 1000);
    // Both old objects lie within the radius of 600, the tree of a listed class and the rock of an
    // unlisted one. With a spacing of 1000 few grid points fall near them.
    ORB::GameObject* pOld = Make(m_pTree, TAV::Point(20000, 20000));
    const ORB::Handle h = pOld->m_handle;
    ORB::GameObject* pRock = Make(m_pRock, TAV::Point(20050, 20050));
    TAV::RefPtr<EDIT::IEditOp> pOp = Stroke(Scatter(), {TAV::Point(20000, 20000)});
    const std::vector<Placed> trees = Objects(m_pTree);
    const bool bOnGridCell = std::any_of(trees.begin(), trees.end(), [](const Placed& p) {
        // Dividing by 100 gives the metre cell, so positions 20000 to 20099 fall into cell 200.
        return std::get<0>(p) / 100 == 200 && std::get<1>(p) / 100 == 200;
    });
    // Jitter may put a grid point into the old tree's metre cell: then it stays as placed.
    EXPECT_EQ(Live(pOld, h), bOnGridCell);
    EXPECT_TRUE(pRock->IsLive()) << "a class not listed stays";
    for (const Placed& p : trees)
        EXPECT_LE(std::abs(std::get<0>(p) - 20000) + std::abs(std::get<1>(p) - 20000), 1200);
    if (!bOnGridCell) {
        pOp->Undo(&m_realm);
        // Undo removes the new trees as well as restoring the old one, with its angle of 0 and
        // scale of 100, so exactly one tree is left.
        EXPECT_EQ(Objects(m_pTree), (std::vector<Placed>{{20000, 20000, "Tree", 0, 100}}));
    }
}

TEST_F(ObjectBrushes, ControlKeepsPlacingAndRemovingToTheStartsTerrainType)
{
    ORB::Terrain& t = Terrain();
    // Splits the terrain into type 1 on the left and type 2 from column 80 on. The strokes start
    // on type 1 and cross over.
    for (int y = 0; y < t.GetTMapHeight(); ++y)
        for (int x = 0; x < t.GetTMapWidth(); ++x)
            t.m_pTypeMap[y * t.GetTMapWidth() + x] = x < 80 ? 1 : 2;
    Configure("Tree", 700, 500);
    for (bool bControl : {false, true}) {
        SCOPED_TRACE(bControl);
        m_keys.clear();
        if (bControl)
            m_keys.insert(EDIT::kVKeyControl);
        // This tree stands on type 2 within reach of the stroke. With Control held it must survive
        // and stay visible.
        ORB::GameObject* pFar = Make(m_pTree, TAV::Point(26150, 10150));
        const ORB::Handle hFar = pFar->m_handle;
        // The first pass leaves its trees on the map, so what already stands is recorded and only
        // newcomers are counted.
        const std::vector<Placed> before = Objects(m_pTree);
        Stroke(Scatter(), {TAV::Point(20000, 10000), TAV::Point(28000, 10000)});
        int nOnOtherType = 0;
        for (const Placed& p : Objects(m_pTree))
            if (std::get<0>(p) >= 23850 && !std::binary_search(before.begin(), before.end(), p))
                ++nOnOtherType;
        if (bControl) {
            EXPECT_EQ(nOnOtherType, 0);
            EXPECT_TRUE(Live(pFar, hFar));
            EXPECT_NE(pFar->m_enumFlags & ORB::efVisible, 0u);
        } else {
            // Shows that the stroke does place trees past the boundary without Control, so a count
            // of zero with it means something.
            EXPECT_GT(nOnOtherType, 0);
        }
        // With the same seed the next pass would aim at the layout already standing, and a wrongly
        // placed tree could match one in the earlier snapshot and go uncounted.
        ++g_nFixedSeed;
    }
}

TEST_F(ObjectBrushes, PlacedObjectsGetTheirCollisionFlagsAndPermanenceAtTheEnd)
{
    Configure("Tree", 500, 400);
    // The stroke is left open here, to look at the objects while they are still provisional.
    Scatter().BeginStroke(TAV::Point(10000, 10000));
    std::vector<ORB::GameObject*> placed;
    m_pMap->ForEachInBox(TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ)),
                         [&](ORB::GameObject* p) {
                             placed.push_back(p);
                             return ORB::esContinue;
                         },
                         0, 0);
    ASSERT_FALSE(placed.empty());
    for (ORB::GameObject* p : placed) {
        // Until the stroke ends the objects carry neither their collision flags nor permanence;
        // EndStroke gives them both.
        EXPECT_EQ(p->m_enumFlags & ORB::efCollision, 0u);
        EXPECT_EQ(p->m_gameFlags.Load() & ORB::gofPermanent, 0u);
    }
    // The editor's Leave ends the stroke the same way.
    TAV::RefPtr<EDIT::IEditOp> pOp;
    Scatter().EndStroke(TAV::Point(10000, 10000), pOp);
    for (ORB::GameObject* p : placed) {
        EXPECT_NE(p->m_enumFlags & ORB::efCollision, 0u);
        EXPECT_NE(p->m_gameFlags.Load() & ORB::gofPermanent, 0u);
    }
    // The editor's list of last placed objects matches what was found on the map, with none left
    // out and none listed twice.
    EXPECT_EQ(m_pEditor->GetLastPlaced().size(), placed.size());
}

TEST_F(ObjectBrushes, RangeFunctionsReadSetAndFallBackToTheDefaults)
{
    struct Case {
        const char* szCall;
        const char* szRotation;
        const char* szScale;
    } const cases[] = {
        {"editor.SetRotationRange(10, 90) editor.SetScaleRange(80, 120)", "10 90", "80 120"},
        {"editor.SetRotationRange('x', 90)", "0 0", "80 120"},
        {"editor.SetScaleRange(70)", "0 0", "100 100"},
    };
    for (const Case& c : cases) {
        Run(c.szCall);
        EXPECT_EQ(Eval("editor.GetRotationRange()"), c.szRotation) << c.szCall;
        EXPECT_EQ(Eval("editor.GetScaleRange()"), c.szScale) << c.szCall;
    }
    // Bounds the wrong way round are put in order before use.
    Run("editor.SetRotationRange(90, 10)");
    Configure("Tree", 800, 300);
    Stroke(Scatter(), {TAV::Point(10000, 10000)});
    const std::vector<Placed> trees = Objects(m_pTree);
    ASSERT_FALSE(trees.empty());
    for (const Placed& p : trees) {
        // Angles are stored in sixtieths of a degree, so 10 to 90 degrees means 600 up to but not
        // including 5400.
        EXPECT_GE(std::get<3>(p), 10 * 60);
        EXPECT_LT(std::get<3>(p), 90 * 60);
    }
}

TEST_F(ObjectBrushes, EnrichCallbacksDecideAndAFailedAnswerKeepsTheObject)
{
    // The placing callback returns nil, so nothing new is placed and just the deletion answers are
    // tested: a number for the tree and a raised error for the rock. Deletion needs a real true.
    Run(R"(
function editor.EnrichTerrainPlaceObject(pt, n, type) return nil end
function editor.EnrichTerrainShouldDeleteObject(class, type)
    if class == "Rock" then error("broken") end
    return class == "Tree" and 1 or nil
end
)");
    Configure("", 600, 1000);
    Scatter().SetEnrich(true);
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(20020, 20020));
    ORB::GameObject* pRock = Make(m_pRock, TAV::Point(20030, 20030));
    Stroke(Scatter(), {TAV::Point(20000, 20000)});
    EXPECT_TRUE(pTree->IsLive()) << "a number is no boolean";
    EXPECT_TRUE(pRock->IsLive()) << "a failed call keeps the object";
    // The script error is reported rather than swallowed, though the stroke carries on.
    EXPECT_FALSE(TakeReport().empty());
}

TEST_F(ObjectBrushes, DeletionGoesThroughRootsAndNeverTakesAnIgnoredClass)
{
    struct Case {
        const char* szClasses;
        const char* szIgnored;
        bool bTreeGoes, bRockGoes;
    } const cases[] = {
        {"Tree", "", true, false},
        {"Tree", "Tree", false, false},
        {"CObject", "Rock", true, false},
        {"CObject", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szClasses) + " / " + c.szIgnored);
        ORB::GameObject* pTree = Make(m_pTree, TAV::Point(10000, 10000));
        ORB::GameObject* pRock = Make(m_pRock, TAV::Point(12000, 10000));
        // The handles are taken while the objects exist, since afterwards they are what tells
        // whether an object is still in the world.
        const ORB::Handle hTree = pTree->m_handle, hRock = pRock->m_handle;
        Configure(c.szClasses, 500, 0, c.szIgnored);
        // The stroke returns to its start, so the tree is passed over twice. It must be deleted
        // once and come back once.
        TAV::RefPtr<EDIT::IEditOp> pOp = Stroke(Delete(), {TAV::Point(10000, 10000), TAV::Point(12000, 10000), TAV::Point(10000, 10000)});
        EXPECT_EQ(!Live(pTree, hTree), c.bTreeGoes);
        EXPECT_EQ(!Live(pRock, hRock), c.bRockGoes);
        // An operation is returned even when the ignore list kept everything, and undoing it then
        // changes nothing.
        ASSERT_NE(pOp, nullptr);
        pOp->Undo(&m_realm);
        EXPECT_EQ(Objects().size(), 2u) << "undo brings them back";
        ClearMap();
    }
}

TEST_F(ObjectBrushes, AnAttachedObjectIsJudgedAndDeletedThroughItsRoot)
{
    for (const char* szClasses : {"Rock", "Tree"}) {
        SCOPED_TRACE(szClasses);
        ORB::GameObject* pTree = Make(m_pTree, TAV::Point(10000, 10000));
        ORB::GameObject* pRock = Make(m_pRock, TAV::Point(10000, 10000));
        // Attach returns an error text, or null on success.
        const char* szError = ORB::GameObject::Attach(pRock, pTree, -1);
        ASSERT_EQ(szError, nullptr) << szError;
        ASSERT_EQ(EDIT::AttachmentRoot(pRock), pTree);
        const ORB::Handle hTree = pTree->m_handle;
        Configure(szClasses, 400, 0);
        Delete().BeginStroke(TAV::Point(10000, 10000));
        Delete().ContinueStroke(TAV::Point(10100, 10000));
        // With Rock listed, the rock is found but judged by its root, a tree, which is not listed,
        // so nothing is deleted. With Tree listed the pair goes through the root.
        const bool bRootListed = std::string(szClasses) == "Tree";
        // The child is found too, but only its root is listed, and only once.
        EXPECT_EQ(Delete().GetDeleteList().size(), bRootListed ? 1u : 0u);
        TAV::RefPtr<EDIT::IEditOp> pOp;
        Delete().EndStroke(TAV::Point(10100, 10000), pOp);
        EXPECT_EQ(!Live(pTree, hTree), bRootListed);
        ClearMap();
    }
}

TEST_F(ObjectBrushes, OneDragOfTheCombineBrushRaisesGroundAndScattersAndOneUndoRevertsBoth)
{
    EDIT::g_nStateBrushType.m_nValue = 21;
    // The combine brush has to be current before its parts are set, because the script function
    // does nothing while another brush is.
    m_pEditor->ReloadFromState();
    auto* pCombine = dynamic_cast<EDIT::CombineBrush*>(m_pEditor->GetCurrentBrush());
    ASSERT_NE(pCombine, nullptr);
    // Part 1 takes the change-height id and part 2 the enrich id. The ids for enriching and plain
    // scattering lead to the same brush object, which is why its mode has to follow the id.
    Run("editor.SetCombineBrush(1, 4) editor.SetCombineBrush(2, 15)");
    EXPECT_EQ(pCombine->GetPart(1), m_pEditor->GetBrush(EDIT::kSlotChangeHeight));
    EXPECT_EQ(pCombine->GetPart(2), &Scatter());
    EXPECT_TRUE(Scatter().IsEnrich()) << "the scatter part follows the enrich id, also in its own slot";
    // Back to plain scattering, so that the stroke below places trees from the class list instead
    // of asking the enrich callbacks.
    Run("editor.SetCombineBrush(2, 10)");
    EXPECT_FALSE(Scatter().IsEnrich());

    ORB::Terrain& t = Terrain();
    std::fill_n(t.m_pHeightMap, size_t(t.GetHMapWidth()) * t.GetHMapHeight(), uint16_t(1000));
    const std::vector<uint16_t> heights(t.m_pHeightMap, t.m_pHeightMap + size_t(t.GetHMapWidth()) * t.GetHMapHeight());
    EDIT::EditorState& s = m_pEditor->GetState();
    // The height part uses an outer radius of 1200, while Configure below gives the scatter part
    // its own radius of 600.
    s.m_nBrushSize = 1200;
    s.m_nBrushRadius = 600;
    s.m_nStrength = 1;
    s.m_nHeightChange = 300;
    EDIT::g_fStrengthMultiplier.m_fValue = 0.5f;
    Configure("Tree", 600, 400);
    TAV::RefPtr<EDIT::IEditOp> pOp = Stroke(*pCombine, {TAV::Point(6000, 6000), TAV::Point(7000, 6000)});
    // Vertex (20, 20) is at (6000, 6000), where the stroke begins.
    EXPECT_GT(t.m_pHeightMap[20 * t.GetHMapWidth() + 20], 1000);
    EXPECT_FALSE(Objects(m_pTree).empty());
    ASSERT_NE(pOp, nullptr);
    pOp->Undo(&m_realm);
    EXPECT_EQ(std::vector<uint16_t>(t.m_pHeightMap, t.m_pHeightMap + heights.size()), heights);
    EXPECT_TRUE(Objects(m_pTree).empty());
}

TEST_F(ObjectBrushes, SetCombineBrushReportsBadArgumentsAndIgnoresOtherBrushes)
{
    EXPECT_EQ(Eval("editor.SetCombineBrush(1)"), "nil");
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // report begins with the function's name.
    EXPECT_EQ(TakeReport().rfind("EDIT::l_SetCombineBrush: ", 0), 0u);
    // The scatter brush is current: nothing changes and nothing comes back.
    EXPECT_EQ(Eval("select('#', editor.SetCombineBrush(1, 4))"), "0");
    auto* pCombine = dynamic_cast<EDIT::CombineBrush*>(m_pEditor->GetBrush(EDIT::kSlotCombine));
    ASSERT_NE(pCombine, nullptr);
    EXPECT_EQ(pCombine->GetPart(1), nullptr);
    // Without parts a stroke gives a tuple of nothing.
    EXPECT_NE(Stroke(*pCombine, {TAV::Point(5000, 5000)}), nullptr);
}

TEST_F(ObjectBrushes, TheNullBrushLeavesMapSelectionAndUndoAlone)
{
    EDIT::g_nStateBrushType.m_nValue = 20;
    m_pEditor->ReloadFromState();
    EDIT::IEditBrush* pNull = m_pEditor->GetCurrentBrush();
    ASSERT_NE(dynamic_cast<EDIT::NullBrush*>(pNull), nullptr);
    ORB::GameObject* pTree = Make(m_pTree, TAV::Point(10000, 10000));
    // Gives the stroke a selection it could disturb; the object lies right under its start.
    m_pEditor->GetSelection().Append(pTree->m_handle);
    const std::vector<Placed> before = Objects();
    // No operation comes back, so nothing is added to undo. The combine brush without parts, by
    // contrast, does return one.
    EXPECT_EQ(Stroke(*pNull, {TAV::Point(10000, 10000), TAV::Point(12000, 10000)}), nullptr);
    EXPECT_EQ(Objects(), before);
    EXPECT_EQ(m_pEditor->GetSelection().size(), 1u);
}

}  // namespace

namespace {

// Adds the single-object brush. Its preview list belongs to the brush, and tests reach it through
// the helpers here or append to it to get several previews.
class PlaceBrush : public ObjectBrushes {
protected:
    void SetUp() override
    {
        ObjectBrushes::SetUp();
        // The editor is already running at this point; Choose reloads the state later, when the id
        // is needed.
        SetVar(EDIT::g_nEbtPlaceSingleObject.m_nValue, 11);
        // With snapping off, a preview stays exactly where a test moves it, so coordinates can be
        // compared exactly.
        SetVar(EDIT::g_bSnappingDisabled.m_bValue, true);
    }
    void TearDown() override
    {
        EDIT::g_b3DBrushPosEnabled.m_bValue = false;
        EDIT::g_bStopAfterFirstPlaced.m_bValue = false;
        ObjectBrushes::TearDown();
    }
    // Makes the placement brush current with the class list.
    EDIT::PlaceSingleObjectBrush& Choose(const char* szClasses)
    {
        EDIT::g_nStateBrushType.m_nValue = 11;
        m_pEditor->ReloadFromState();
        // The list is written after the reload, so that the reload cannot replace it, and before
        // SelectBrush, which makes the brush take it up.
        m_pEditor->GetState().m_sClassList = szClasses;
        m_pEditor->SelectBrush();
        auto* p = dynamic_cast<EDIT::PlaceSingleObjectBrush*>(m_pEditor->GetCurrentBrush());
        EXPECT_NE(p, nullptr);
        return *p;
    }
    std::vector<ORB::GameObject*> Previews(EDIT::PlaceSingleObjectBrush& brush)
    {
        std::vector<ORB::GameObject*> out;
        // Iterating gives a null for an object that no longer exists, and those are skipped. The
        // number returned can therefore be less than the length of the list.
        for (ORB::GameObject* p : *brush.GetPreviewList())
            if (p)
                out.push_back(p);
        return out;
    }
    // Gives the class name when there is exactly one preview, so "none" stands for no preview as
    // well as for several.
    std::string PreviewClass(EDIT::PlaceSingleObjectBrush& brush)
    {
        const std::vector<ORB::GameObject*> previews = Previews(brush);
        return previews.size() == 1 ? previews[0]->m_pClass->m_Name.c_str() : "none";
    }
};

TEST_F(PlaceBrush, ClassesStepBothWaysWrappingAndOneClassDoesNotStep)
{
    EDIT::PlaceSingleObjectBrush& brush = Choose("Tree, Rock, Bush");
    ASSERT_EQ(brush.GetClassList().size(), 3u);
    struct Case {
        const char* szCall;
        const char* szShown;
    } const cases[] = {
        {"editor.SetPrevObject()", "Bush"}, {"editor.SetNextObject()", "Tree"}, {"editor.SetNextObject()", "Rock"}};
    EXPECT_EQ(PreviewClass(brush), "Tree");
    for (const Case& c : cases) {
        Run(c.szCall);
        EXPECT_EQ(PreviewClass(brush), c.szShown) << c.szCall;
    }
    // A wheel value of -1 steps back, from Rock to Tree. The result says whether the wheel was
    // used, so it is false below, where a single class leaves nothing to step to.
    EXPECT_TRUE(brush.OnWheel(-1));
    EXPECT_EQ(PreviewClass(brush), "Tree");

    EDIT::PlaceSingleObjectBrush& single = Choose("Rock");
    Run("editor.SetNextObject()");
    EXPECT_EQ(PreviewClass(single), "Rock");
    EXPECT_FALSE(single.OnWheel(1));
    // Another brush current: the functions do nothing.
    EDIT::g_nStateBrushType.m_nValue = 10;
    m_pEditor->ReloadFromState();
    Run("editor.SetNextObject() editor.SetPrevObject()");
    EXPECT_TRUE(Previews(single).empty()) << "the preview goes with its brush";
}

TEST_F(PlaceBrush, AColonListOrUnknownClassesGiveNoPreviewAndUnknownOnesOneReport)
{
    EDIT::PlaceSingleObjectBrush& brush = Choose(":Tree");
    EXPECT_TRUE(brush.GetClassList().empty());
    EXPECT_TRUE(Previews(brush).empty());
    // Empties the report, so that what is read next comes from the unknown class alone.
    TakeReport();
    Choose("Nothing");
    EXPECT_TRUE(Previews(brush).empty());
    EXPECT_NE(TakeReport(), "");
    // Trying again with the same list fails in the same way but must stay silent.
    brush.CreatePreview();
    EXPECT_EQ(TakeReport(), "") << "reported once";
    // A click without a preview still gives a tuple, with an empty placement.
    EXPECT_NE(Stroke(brush, {TAV::Point(5000, 5000)}), nullptr);
}

TEST_F(PlaceBrush, AClickPlacesSelectsAndShowsTheNextPreviewAndUndoTakesItBack)
{
    // The placement may send a message, and the script's Msg needs this table to write to.
    Run("calls = {}");
    EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
    brush.MovePreview(TAV::Point(8000, 9000, 0));
    ORB::GameObject* pPreview = Previews(brush).at(0);
    EXPECT_EQ(pPreview->m_ptPos.x, 8000);
    EXPECT_EQ(pPreview->m_enumFlags & ORB::efCollision, 0u);
    // An angle other than zero, 10 degrees, shows whether the drag adds its turn to the angle the
    // preview had or overwrites it.
    pPreview->SetAngle(600, pPreview->GetTime(), 0);
    const ORB::Handle h = pPreview->m_handle;
    // A drag that ends where it began leaves the angle as it was.
    TAV::RefPtr<EDIT::IEditOp> pOp = Stroke(brush, {TAV::Point(9000, 9000), TAV::Point(8000, 10000), TAV::Point(9000, 9000)});
    // The preview itself becomes the placed object, with the same handle, and a different object
    // takes its place as preview.
    ASSERT_TRUE(Live(pPreview, h));
    EXPECT_EQ(pPreview->GetAngle(), 600);
    EXPECT_EQ(pPreview->m_ptPos.x, 8000);
    EXPECT_NE(pPreview->m_enumFlags & ORB::efCollision, 0u) << "the class's collision flags come back";
    EXPECT_NE(pPreview->m_gameFlags.Load() & ORB::gofPermanent, 0u);
    // The placed object is selected, as this flag shows.
    EXPECT_NE(pPreview->m_gameFlags.Load() & ORB::gofEditorSelection, 0u);
    EXPECT_EQ(Eval("#editor.GetLastPlacedObjects()"), "1");
    ASSERT_EQ(Previews(brush).size(), 1u);
    EXPECT_NE(Previews(brush)[0], pPreview) << "a new preview of the same class";
    pOp->Undo(&m_realm);
    EXPECT_FALSE(Live(pPreview, h));
    EXPECT_EQ(Eval("#editor.GetLastPlacedObjects()"), "0") << "a deleted object is skipped";
}

TEST_F(PlaceBrush, ADragTurnsThePreviewAboutThePivot)
{
    EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
    brush.MovePreview(TAV::Point(8000, 8000, 0));
    ORB::GameObject* pPreview = Previews(brush).at(0);
    // The pivot is the preview's position, (8000, 8000). The stroke starts on its +x side and
    // moves to its +y side, a turn of 90 degrees or 90 x 60 = 5400.
    brush.BeginStroke(TAV::Point(9000, 8000));
    EXPECT_TRUE(brush.IsRotating());
    brush.ContinueStroke(TAV::Point(8000, 9000));
    EXPECT_EQ(pPreview->GetAngle(), 5400) << "a quarter turn";
    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.EndStroke(TAV::Point(8000, 9000), pOp);
    // Ending at the same point must not add the turn a second time.
    EXPECT_EQ(pPreview->GetAngle(), 5400);
}

TEST_F(PlaceBrush, WithThe3DPositionEveryPreviewLandsOnTheCursor)
{
    EDIT::g_b3DBrushPosEnabled.m_bValue = true;
    EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
    ORB::GameObject* pSecond = Make(m_pRock, TAV::Point(100, 100, 0));
    // A second object is put into the list by hand, far from the first, to see whether its offset
    // is kept. In this mode it is not.
    brush.GetPreviewList()->Append(pSecond->m_handle);
    const TAV::Point at(12000, 13000, 500);
    brush.MovePreview(at);
    // The height of 500 is compared too, so the previews take the cursor's z and not the ground's.
    for (ORB::GameObject* p : Previews(brush))
        EXPECT_EQ(p->m_ptPos, at);
}

TEST_F(PlaceBrush, APreviewThatVanishesMidStrokeLeavesTheOthersTheirPlaces)
{
    EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
    brush.MovePreview(TAV::Point(8000, 8000, 0));
    ORB::GameObject* pFirst = Previews(brush).at(0);
    ORB::GameObject* pSecond = Make(m_pRock, TAV::Point(8500, 8000, 0));
    brush.GetPreviewList()->Append(pSecond->m_handle);
    brush.BeginStroke(TAV::Point(9000, 8000));
    // Destroyed between two steps, after the brush has saved the offsets.
    pFirst->Destroy(false, L);
    brush.ContinueStroke(TAV::Point(8000, 9000));
    // The second object's offset from the pivot was (500, 0), and a quarter turn makes it (0,
    // 500). If the saved offsets closed up over the vanished one, it would take the first object's
    // (0, 0) and land on the pivot.
    EXPECT_EQ(pSecond->m_ptPos.x, 8000);
    EXPECT_EQ(pSecond->m_ptPos.y, 8500) << "its own saved offset, turned a quarter";
}

TEST_F(PlaceBrush, StoppingAfterTheFirstLeavesNoPreviewAndSendsNoMessage)
{
    // The callback flag is set on the class here and on the preview below, so that the placed
    // object asks for the message.
    m_pTree->m_uGameFlags |= ORB::gofEditorCallback;
    for (bool bStop : {false, true}) {
        SCOPED_TRACE(bStop);
        EDIT::g_bStopAfterFirstPlaced.m_bValue = bStop;
        Run("calls = {}");
        EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
        // Replaces the preview that Choose made rather than adding another, as the count of one
        // confirms.
        brush.CreatePreview();
        ASSERT_EQ(Previews(brush).size(), 1u);
        Previews(brush)[0]->SetGameFlags(ORB::gofEditorCallback);
        Stroke(brush, {TAV::Point(7000, 7000)});
        EXPECT_EQ(Previews(brush).size(), bStop ? 0u : 1u);
        // The message names the event and the number of objects placed. When placing stops after
        // the first, the list of calls stays empty.
        EXPECT_EQ(Eval("table.concat(calls, ',')"), bStop ? "" : "EditorCallbackPlace 1");
    }
}

}  // namespace

namespace {

// The object brushes on a ground that rises along x, with an entity whose surfaces the placed
// objects carry: a walk triangle 200 units to each side.
class ObjectsOnGround : public PlaceBrush {
protected:
    void SetUp() override
    {
        PlaceBrush::SetUp();
        ORB::Terrain& t = Terrain();
        for (int32_t y = 0; y < t.GetHMapHeight(); ++y)
            for (int32_t x = 0; x < t.GetHMapWidth(); ++x)
                t.m_pHeightMap[size_t(y) * size_t(t.GetHMapWidth()) + size_t(x)] = uint16_t(x * 60);
        // The height map was written directly, so the terrain has to be told that its heights
        // changed over the whole map.
        t.InvalidateHeight(TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(t.GetMapWidth(), t.GetMapHeight(), TAV::nInvalidZ)));
        m_entity.AddWalkTriangle(TAV::Point(-200, -200, 0), TAV::Point(200, -200, 0), TAV::Point(0, 200, 0), 300);
    }
    void TearDown() override
    {
        // The entity is a member of this fixture and ends with it, so no class may keep pointing
        // at it.
        for (ORB::ClassRecord* p : {m_pTree, m_pRock, m_pBush})
            p->m_pEntity = nullptr;
        m_pTree->m_nColorDev = 0;
        // A pending change report would otherwise be carried on to the realm's next user.
        m_realm.m_bDeferChanges = false;
        m_realm.m_dirtyBox = ORB::Realm::EmptyBox();
        m_realm.m_dirtyMask = 0;
        ORB::g_nNoPassability.m_nValue = 0;
        PlaceBrush::TearDown();
    }
    // Whether the object leans off the vertical.
    static bool Leans(ORB::GameObject* p) { return p->GetAxis().x != 0 || p->GetAxis().y != 0; }
    // The realm's pending change report covers the point.
    bool Reported(const TAV::Point& pt) const
    {
        const TAV::Box& b = m_realm.m_dirtyBox;
        // The box is half open: its lower edges count as covered and its upper ones don't. Height
        // is not compared.
        return !b.IsEmpty() && b.min.x <= pt.x && pt.x < b.max.x && b.min.y <= pt.y && pt.y < b.max.y;
    }

    TEST::CodeEntity m_entity{"Tree"};
};

TEST_F(ObjectsOnGround, ADragStandsTheNormalAskingClassOnTheGroundAndWalkableObjectsKeepTheirShownHeight)
{
    struct Case {
        uint32_t uClassFlags;
        bool bEntity;
        bool bLeans;
        bool bHeightShown;
    } const cases[] = {
        {0, false, false, false},
        {ORB::cfTerrainNormalOnPlace, false, true, false},
        {0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uClassFlags << " " << c.bEntity);
        // The base flag is kept in each case and the case's own is added to it.
        m_pTree->m_uClassFlags = ORB::cfComponentAttach | c.uClassFlags;
        m_pTree->m_pEntity = c.bEntity ? m_entity.Get() : nullptr;
        EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
        // The preview is made anew, because the class's flags and entity were changed since the
        // last one was created.
        brush.RemovePreview();
        brush.CreatePreview();
        brush.MovePreview(TAV::Point(8000, 8000, 0));
        ORB::GameObject* pPreview = Previews(brush).at(0);
        ASSERT_EQ(pPreview->m_ptPos.z, TAV::nInvalidZ) << "a preview without a height of its own";
        brush.BeginStroke(TAV::Point(9000, 8000));
        brush.ContinueStroke(TAV::Point(8000, 9000));
        EXPECT_EQ(Leans(pPreview), c.bLeans);
        // With a walkable entity the drag writes the height the object is shown at into its
        // position. Otherwise the position keeps the invalid z it had as a preview.
        const int32_t nExpectedZ = c.bHeightShown ? pPreview->GetVisualPos().z : TAV::nInvalidZ;
        EXPECT_EQ(pPreview->m_ptPos.z, nExpectedZ);
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.EndStroke(TAV::Point(8000, 9000), pOp);
        EXPECT_EQ(Leans(pPreview), c.bLeans) << "placed as turned";
    }
}

TEST_F(ObjectsOnGround, ThePreviewJoinsTheLockedCollectionAndThePlacementReportsItsSurfaces)
{
    // Set before the brush is chosen, because the preview joins the collection when it is created.
    m_pEditor->GetState().m_nLockedCollection = 7;
    m_pTree->m_pEntity = m_entity.Get();
    EDIT::PlaceSingleObjectBrush& brush = Choose("Tree");
    brush.MovePreview(TAV::Point(8000, 8000, 0));
    ORB::GameObject* pPreview = Previews(brush).at(0);
    EXPECT_EQ(pPreview->m_collection, 7);
    // Puts the object into the entity's idle state, whose surfaces the report is expected to
    // cover.
    pPreview->m_state = int16_t(m_entity.Idle());
    // Deferring keeps the report in the realm's dirty box, where the test can read it.
    m_realm.m_bDeferChanges = true;
    Stroke(brush, {TAV::Point(8000, 8000)});
    EXPECT_TRUE(Reported(TAV::Point(8000, 8000)));
    // The triangle reaches 200 units to each side, so the report covers 7800 to 8200; 7850 lies
    // inside and 8500 outside.
    EXPECT_TRUE(Reported(TAV::Point(7850, 7850))) << "the surfaces' reach";
    EXPECT_FALSE(Reported(TAV::Point(8500, 8000)));
    EXPECT_EQ(m_realm.m_dirtyMask, 0xFFFFFFFFu);
    m_pEditor->GetState().m_nLockedCollection = 0;
}

TEST_F(ObjectsOnGround, ScatteredObjectsTakeTheirClasssGreyDeviation)
{
    struct Case {
        int32_t nColorDev;
        uint32_t uLowest, uHighest;
    } const cases[] = {{-1, 100, 100}, {0, 100, 100}, {40, 80, 119}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nColorDev);
        // The trees of the case before are cleared, so that they cannot stand in the way of new
        // ones.
        ClearMap();
        m_pTree->m_nColorDev = c.nColorDev;
        Configure("Tree", 1500, 300);
        Stroke(Scatter(), {TAV::Point(8000, 8000), TAV::Point(12000, 8000)});
        std::set<uint32_t> greys;
        for (ORB::GameObject* p : m_pEditor->GetLastPlaced())
            if (p) {
                const uint32_t u = p->GetColorModifier(p->GetTime());
                // Two colour channels must agree, since the deviation changes brightness and not
                // hue.
                EXPECT_EQ(u >> 8 & 0xFF, u & 0xFF);
                greys.insert(u & 0xFF);
            }
        ASSERT_FALSE(greys.empty());
        EXPECT_GE(*greys.begin(), c.uLowest);
        EXPECT_LE(*greys.rbegin(), c.uHighest);
        // A single grey would satisfy the bounds as well, so more than one is required where a
        // deviation is set.
        EXPECT_EQ(greys.size() > 1, c.uLowest != c.uHighest) << "the deviation shows";
    }
}

TEST_F(ObjectsOnGround, ShiftOrTheClassStandsScatteredObjectsOnTheGroundsNormal)
{
    struct Case {
        uint32_t uClassFlags;
        int32_t nKey;
        bool bLeans;
    } const cases[] = {
        {0, 0, false}, {0, EDIT::kVKeyLShift, true}, {0, EDIT::kVKeyRShift, true}, {ORB::cfTerrainNormalOnPlace, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uClassFlags << " " << c.nKey);
        ClearMap();
        // A key of 0 puts just that code in the set, so neither Shift key reads as held.
        m_keys = {c.nKey};
        m_pTree->m_uClassFlags = ORB::cfComponentAttach | c.uClassFlags;
        Configure("Tree", 1000, 400);
        Stroke(Scatter(), {TAV::Point(8000, 8000)});
        size_t uCount = 0;
        for (ORB::GameObject* p : m_pEditor->GetLastPlaced())
            if (p) {
                EXPECT_EQ(Leans(p), c.bLeans);
                ++uCount;
            }
        // Makes sure the loop above had objects to check.
        EXPECT_GT(uCount, 0u);
    }
}

TEST_F(ObjectsOnGround, TheStrokeSeedIsMixedIntoTheProcessGenerator)
{
    TAV::IRandomGenerator* pSaved = TAV::g_pRandom;
    // The generator starts from an unrelated seed. If the number drawn after the stroke is the
    // first one of a fresh generator with the stroke's seed, then the stroke has reseeded it and
    // the old sequence has no influence.
    std::unique_ptr<TAV::IRandomGenerator> pProcess(TAV::CreateRandomGenerator(99));
    std::unique_ptr<TAV::IRandomGenerator> pExpected(TAV::CreateRandomGenerator(g_nFixedSeed));
    TAV::g_pRandom = pProcess.get();
    Configure("Tree", 1000, 400);
    Stroke(Scatter(), {TAV::Point(8000, 8000)});
    EXPECT_EQ(TAV::g_pRandom->Random(), pExpected->Random());
    // The local generator is freed when the test returns, so the global pointer goes back first.
    TAV::g_pRandom = pSaved;
}

TEST_F(ObjectsOnGround, TheEndOfAScatterStrokeReportsPlacedAndRemovedSurfacesButNotHugeOnes)
{
    m_pTree->m_pEntity = m_entity.Get();
    // The deferred report stays with the realm while passability is off.
    ORB::g_nNoPassability.m_nValue = 1;
    Configure("Tree", 1000, 400);
    Stroke(Scatter(), {TAV::Point(8000, 8000), TAV::Point(12000, 8000)});
    size_t uPlaced = 0;
    for (ORB::GameObject* p : m_pEditor->GetLastPlaced())
        if (p) {
            EXPECT_TRUE(Reported(p->m_ptPos)) << p->m_ptPos.x << " " << p->m_ptPos.y;
            ++uPlaced;
        }
    EXPECT_GT(uPlaced, 0u);
    EXPECT_EQ(m_realm.m_dirtyMask, 0xFFFFFFFFu);

    // Removal alone (the scripts place nothing and remove every object): an ordinary object's
    // surfaces are reported, those of one spanning 100000 units or more are not.
    ClearMap();
    // The placements above have filled the box; it is emptied so that what follows shows the
    // removals alone.
    m_realm.m_dirtyBox = ORB::Realm::EmptyBox();
    Run(R"(
function editor.EnrichTerrainPlaceObject() return nil end
function editor.EnrichTerrainShouldDeleteObject() return true end
)");
    TEST::CodeEntity huge("Huge");
    // Spans 120000 units along both axes, over the limit of 100000.
    huge.AddWalkTriangle(TAV::Point(-60000, -60000, 0), TAV::Point(60000, -60000, 0), TAV::Point(0, 60000, 0), 90000);
    ORB::GameObject* pOld = Make(m_pTree, TAV::Point(12150, 8150, 0));
    ORB::GameObject* pHuge = Make(m_pRock, TAV::Point(8150, 8150, 0));
    // The entity goes on this one object instead of its class, so that other rocks are not
    // affected.
    pHuge->m_pEntity = huge.Get();
    pHuge->m_state = int16_t(huge.Idle());
    Scatter().SetEnrich(true);
    Stroke(Scatter(), {TAV::Point(8000, 8000), TAV::Point(12000, 8000)});
    Scatter().SetEnrich(false);
    EXPECT_FALSE(pOld->IsLive());
    EXPECT_FALSE(pHuge->IsLive()) << "deleted all the same";
    EXPECT_TRUE(Reported(TAV::Point(12150, 8150)));
    // The old tree stands at (12150, 8150) and its triangle reaches 200 further, to 12350 and
    // 8350, so this point is just inside.
    EXPECT_TRUE(Reported(TAV::Point(12340, 8340))) << "its surfaces' reach";
    EXPECT_FALSE(Reported(TAV::Point(8150, 8150))) << "the huge one is left out";
    // The huge entity is a local that ends with this test, while the object's memory is still
    // being kept, so the pointer is dropped.
    pHuge->m_pEntity = nullptr;
}


TEST_F(ObjectsOnGround, AfterEachScatterStepOnlyTheLastSegmentsCellsAreMarked)
{
    Configure("Tree", 1000, 400);
    EDIT::PlaceObjectsBrush& brush = Scatter();
    // A reference to the editor's live grid, so each comparison below sees the state after the
    // latest step.
    const std::vector<float>& mask = m_pEditor->m_MetreCells;
    const int32_t w = EDIT::GetMetreGridWidth(), h = EDIT::GetMetreGridHeight();
    const TAV::Point path[] = {TAV::Point(8000, 8000), TAV::Point(11000, 8000), TAV::Point(14000, 12000),
                               TAV::Point(9000, 15000), TAV::Point(9000, 15000)};
    brush.BeginStroke(path[0]);
    for (size_t i = 1; i < std::size(path); ++i) {
        SCOPED_TRACE(i);
        brush.ContinueStroke(path[i]);
        // The segment runs from the position before the last one.
        std::vector<float> expected(mask.size(), 0.0f);
        // For step 3 the segment runs from path[1] to path[3]; the first two steps both start at
        // path[0]. The expected grid begins at zero, so a cell still marked from an older segment
        // fails the comparison. Both radii are 1000, which leaves no falloff band.
        EDIT::StrokeMask(expected.data(), w, h, 100, path[i < 2 ? 0 : i - 2], path[i], 1000, 1000, &EDIT::MaskFull);
        EXPECT_TRUE(mask == expected);
    }
    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.EndStroke(path[std::size(path) - 1], pOp);
}

}  // namespace
