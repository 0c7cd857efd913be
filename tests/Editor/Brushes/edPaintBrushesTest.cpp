// Tests of the vertex push, ramp, type, water, passability and make-path brushes on a real terrain through the editor's slots: their strokes, script functions, undo and the edges of the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edPassBrush.h"
#include "Editor/Brushes/edPathBrush.h"
#include "Editor/Brushes/edRampBrush.h"
#include "Editor/Brushes/edTypeBrush.h"
#include "Editor/Brushes/edVertexPushBrush.h"
#include "Editor/Brushes/edWaterBrush.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/Map.h"
#include "Platform/PlatformThread.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"
#include "Tav/Terminal/tmInput.h"
#include "support/TerrainLuaFixture.h"
#include "tools/SampleMap.h"

namespace {

// Builds a terrain, a Lua state and an initialised editor before a test and takes them down in
// reverse. The map comes from the virtual MakeMap, so a derived fixture can swap the terrain and
// keep the rest of the setup. The tests drive brushes mostly by slot and use the operations they
// return for undo.
class PaintBrushes : public TerrainLuaFixture {
protected:
    void SetUp() override
    {
        TerrainLuaFixture::SetUp();
        MakeMap();
        // An ASSERT inside MakeMap returns from MakeMap alone, so SetUp has to stop here itself.
        // Going on would create the editor over a map that was not made.
        if (HasFatalFailure())
            return;
        EDIT::g_nStateActive.m_nValue = 1;
        // The brush type variables need distinct values, or the state's type could not tell one
        // brush from another. They run from 11 for the vertex push to 17 for make path, in the
        // order of BrushTypes, and must be set before ReloadFromState reads the chosen type.
        int32_t nType = 11;
        for (ORB::LuaInt* p : BrushTypes())
            p->m_nValue = nType++;
        EDIT::g_nStateBrushType.m_nValue = EDIT::g_nEbtVertexPushHeight.m_nValue;
        EDIT::g_fStrengthMultiplier.m_fValue = 1.0f;
        EDIT::g_nOperationExecuted.m_nValue = 0;
        // The editor table exists before the registration, and the tests then find the registered
        // functions in it. UpdateInterface is given as an empty function, so calling it has no
        // effect.
        ASSERT_EQ(luaL_dostring(L, "editor = { UpdateInterface = function() end }"), 0);
        EDIT::LuaRegisterEditor(L);
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        m_pEditor->ReloadFromState();
        ASSERT_TRUE(m_pEditor->AreBrushesCreated());
    }
    void TearDown() override
    {
        // SetUp may have returned before the editor was created, in which case the pointer is
        // still null. The editor is released here, before the base fixture takes down the terrain
        // and the Lua state it was built over.
        if (m_pEditor)
            m_pEditor->Done();
        m_pEditor.Reset();
        // These variables are global and outlive the fixture, so they go back to zero. Otherwise
        // the next test in the same process would start with an active state and this test's brush
        // types.
        EDIT::g_nStateActive.m_nValue = 0;
        for (ORB::LuaInt* p : BrushTypes())
            p->m_nValue = 0;
        EDIT::g_nStateBrushType.m_nValue = 0;
        TAV::Terminal::ResetTerminal();
        EDIT::g_nOperationExecuted.m_nValue = 0;
        EDIT::g_fStrengthMultiplier.m_fValue = 0.0f;
        // The mouse test points this at a layout on its own stack. Should a fatal assertion end
        // that test early, the pointer is cleared here.
        ORB::g_pViewsLayout = nullptr;
        // HoldKey never sends a release, so without this a later test could begin with Ctrl or Alt
        // still down.
        TAV::Terminal::ClearKeysPressed();
        TerrainLuaFixture::TearDown();
    }
    // The map the brushes paint: a flat 65 x 65 vertex terrain.
    virtual void MakeMap() { MakeTerrain(65, 65); }
    // The order fixes the values handed out by SetUp: vertex push 11, passability 12, terrain type
    // 13, add water 14, remove water 15, ramp 16, make path 17.
    static std::vector<ORB::LuaInt*> BrushTypes()
    {
        return {&EDIT::g_nEbtVertexPushHeight, &EDIT::g_nEbtPassability, &EDIT::g_nEbtTerrainType, &EDIT::g_nEbtAddWater,
                &EDIT::g_nEbtRemoveWater, &EDIT::g_nEbtTerrainRamp, &EDIT::g_nEbtTerrainMakePath};
    }
    // Writes straight into the editor's live state and leaves the g_nState variables alone. The
    // radius is half the size by integer division, so 300 gives 150. Which of the two a brush
    // measures by differs: the passability disc reaches the radius, while terrain types are
    // painted out to the full size.
    void SizeBrush(int32_t nSize, int32_t nStrength = 100)
    {
        EDIT::EditorState& s = m_pEditor->GetState();
        s.m_nBrushSize = nSize;
        s.m_nBrushRadius = nSize / 2;
        s.m_nStrength = nStrength;
    }
    template <class B>
    B& Brush(int nSlot)
    {
        // The template argument must match the brush in the slot. The check is an EXPECT because
        // ASSERT returns without a value and cannot be used in a function that returns a
        // reference.
        auto* p = dynamic_cast<B*>(m_pEditor->GetBrush(nSlot));
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // One click: press and release at the same point.
    template <class B>
    TAV::RefPtr<EDIT::IEditOp> Click(B& brush, const TAV::Point& at)
    {
        // Stays null when the stroke yields no operation, which several tests check for. The
        // operation goes to the caller and not into the editor's undo queue, so a click does not
        // count in GetUndoCount.
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.BeginStroke(at);
        brush.EndStroke(at, pOp);
        return pOp;
    }
    // The cells set in a forced grid, as (x, y) pairs in rows.
    std::vector<std::pair<int, int>> SetCells(const ORB::PassGrid& grid)
    {
        // Cells are gathered row by row, so the first entry lies in the lowest set row and the
        // last in the highest. The fixed order also lets two lists be compared directly.
        std::vector<std::pair<int, int>> cells;
        for (int y = 0; y < T().GetPMapHeight(); ++y)
            for (int x = 0; x < T().GetPMapWidth(); ++x)
                if (grid.Get(x, y))
                    cells.emplace_back(int(x), int(y));
        return cells;
    }
    std::vector<std::pair<int, int>> Impass() { return SetCells(*T().GetForceImpassMap()); }
    std::vector<std::pair<int, int>> Pass() { return SetCells(*T().GetForcePassMap()); }

    // Holds a key down for the script thread's key queries.
    static void HoldKey(int32_t nVKey)
    {
        // Key queries are tied to the script thread, so the test's own thread is declared to be
        // it. The event is pushed and then drained, so that the key counts as held before the next
        // stroke begins.
        TAV::Terminal::SetScriptThread(PLAT::GetCurrentThreadId());
        TAV::Terminal::KeyData key{};
        key.m_nAction = 2;
        key.m_nVKey = nVKey;
        ASSERT_TRUE(TAV::Terminal::PushKeyEvent(key));
        TAV::Terminal::DrainInput();
    }
    std::vector<uint8_t> Types()
    {
        // Returns a copy of one byte per tile, so a snapshot taken before a stroke is untouched by
        // it. The width is widened to size_t before the multiplication.
        return std::vector<uint8_t>(T().m_pTypeMap, T().m_pTypeMap + size_t(T().GetTMapWidth()) * T().GetTMapHeight());
    }
    std::vector<uint16_t> Waters()
    {
        // Water has its own grid, coarser than the heights: one cell covers two vertices each way,
        // so vertex (12, 15) is read at cell (6, 7). A value of 0 means dry.
        return std::vector<uint16_t>(T().m_pWaterHeightMap,
                                     T().m_pWaterHeightMap + size_t(T().GetWMapWidth()) * T().GetWMapHeight());
    }
    // Setting the variable is not enough; the reload makes the editor take the new type. It reads
    // the other state variables too, so brush size or types meant to survive this call must be set
    // in the variables and not just in the live state.
    void SelectBrush(const ORB::LuaInt& type)
    {
        EDIT::g_nStateBrushType.m_nValue = type.m_nValue;
        m_pEditor->ReloadFromState();
    }

    // Null until the map has been made, and again after TearDown.
    TAV::RefPtr<EDIT::Editor> m_pEditor;
};

// The expected cells fit a 75 unit grid in which a cell counts by its low corner. With radius 150
// around 1000, rows 12 to 15 start at 900 to 1125 and are in reach. Row 12 is 100 off in y, so
// columns 12 to 14, starting at 900 to 1050, are in, while column 15 at (1125, 900) is about 160
// away and out.
TEST_F(PaintBrushes, PassabilityDiscTakesTheCellsWhoseCornersLieWithinTheRadius)
{
    SizeBrush(300);
    auto& brush = Brush<EDIT::PassabilityBrush>(EDIT::kSlotPassability);
    ASSERT_EQ(brush.GetWorkMode(), EDIT::kPassForceImpassable);
    TAV::RefPtr<EDIT::IEditOp> pOp = Click(brush, TAV::Point(1000, 1000));
    ASSERT_TRUE(pOp);
    // SetUp zeroed this variable, so the value 1 comes from the finished stroke.
    EXPECT_EQ(EDIT::g_nOperationExecuted.m_nValue, 1);
    const auto cells = Impass();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front().second, 12);
    EXPECT_EQ(cells.back().second, 15);
    std::vector<int> row12;
    for (const auto& [x, y] : cells)
        if (y == 12)
            row12.push_back(x);
    EXPECT_EQ(row12, (std::vector<int>{12, 13, 14}));
    EXPECT_TRUE(Pass().empty());
    pOp->Undo(m_pRealm.get());
    EXPECT_TRUE(Impass().empty());
}

// The steps build on each other at one spot: forced passable first, then forced impassable over
// the same cells, then both cleared. The two kinds live in separate grids, so a cell can be set in
// both at once.
TEST_F(PaintBrushes, PassabilityWorkModes)
{
    SizeBrush(300);
    auto& brush = Brush<EDIT::PassabilityBrush>(EDIT::kSlotPassability);
    const TAV::Point at(3000, 3000);
    brush.SetWorkMode(EDIT::kPassForcePassable);
    Click(brush, at);
    const auto passed = Pass();
    EXPECT_FALSE(passed.empty());
    EXPECT_TRUE(Impass().empty());
    brush.SetWorkMode(EDIT::kPassForceImpassable);
    Click(brush, at);
    EXPECT_EQ(Impass(), passed) << "forcing one kind keeps the other";
    EXPECT_EQ(Pass(), passed);

    // The click goes to a spot no earlier step touched, so a mode that painted after all would add
    // new cells to the list.
    brush.SetWorkMode(7);
    TAV::RefPtr<EDIT::IEditOp> pOp = Click(brush, TAV::Point(6000, 6000));
    EXPECT_TRUE(pOp) << "a mode that paints nothing still gives an operation";
    EXPECT_EQ(Pass(), passed);

    brush.SetWorkMode(EDIT::kPassClearBoth);
    Click(brush, at);
    EXPECT_TRUE(Pass().empty());
    EXPECT_TRUE(Impass().empty());
}

// An operation must restore the cells of its own stroke box and leave the rest of the map as it is
// at that moment, not as it was when the stroke was made.
TEST_F(PaintBrushes, PassabilityUndoOfTheSecondStrokeRestoresOnlyItsCells)
{
    SizeBrush(300);
    auto& brush = Brush<EDIT::PassabilityBrush>(EDIT::kSlotPassability);
    TAV::RefPtr<EDIT::IEditOp> pFirst = Click(brush, TAV::Point(1000, 1000));
    const auto afterFirst = Impass();
    TAV::RefPtr<EDIT::IEditOp> pSecond = Click(brush, TAV::Point(9000, 9000));
    // The maximum is exclusive: radius 150 around 9000 gives 8850 to 9150, stored as 8850 and
    // 9151. A box carried over from the first stroke would start near 850.
    const TAV::Box& box = brush.GetStrokeBox();
    EXPECT_EQ(std::vector<int32_t>({box.min.x, box.min.y, box.max.x, box.max.y}),
              std::vector<int32_t>({8850, 8850, 9151, 9151}))
        << "the second stroke's box holds its own disc only";
    // The first stroke's cells changed after the second was taken: the second's undo must leave
    // them as they are now.
    T().SetForceImpassCircle(false, TAV::Point(1000, 1000), 150);
    // The first stroke's cells were cleared by hand just before, so the grid must end up empty. An
    // undo that put back a copy of the whole map would bring those cells back.
    pSecond->Undo(m_pRealm.get());
    EXPECT_TRUE(Impass().empty());
    // Both strokes are put back, the second one first. Undoing the second must then leave exactly
    // the first stroke's cells, whatever the order of the redos.
    pSecond->Redo(m_pRealm.get());
    pFirst->Redo(m_pRealm.get());
    pSecond->Undo(m_pRealm.get());
    EXPECT_EQ(Impass(), afterFirst);
}

// A stroke moving across several blocks of the forced grids, undone and redone: the grids come back
// in the same form, as their checksums (which tell an explicit all-clear block from a clear entry)
// and the files the terrain saves see them, not only with the same cells.
TEST_F(PaintBrushes, PassabilityStrokeAcrossBlocksIsUndoneToTheSameGridForm)
{
    SizeBrush(1500);
    auto& brush = Brush<EDIT::PassabilityBrush>(EDIT::kSlotPassability);
    // The first block wholly forced impassable and held as one set entry; the others clear.
    T().SetForceImpassCircle(true, TAV::Point(2400, 2400), 3500);
    T().m_pForceImpassMap->Compact();
    // Reads both grids each time it is called, so the results can be kept and compared across the
    // stroke, its undo and its redo.
    auto Hashes = [&] {
        return std::vector<uint32_t>{T().GetForceImpassMap()->Hash(), T().GetForcePassMap()->Hash()};
    };
    // Each pass ends on an undo, so the three modes start from the same two grids.
    for (int32_t nMode : {EDIT::kPassForceImpassable, EDIT::kPassForcePassable, EDIT::kPassClearBoth}) {
        SCOPED_TRACE(nMode);
        brush.SetWorkMode(nMode);
        const auto before = Hashes();
        const auto impass = Impass();
        const auto pass = Pass();
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.BeginStroke(TAV::Point(1000, 1000));
        // The twelve steps of (700, 450) end at (9400, 6400), the point of the release. The stroke
        // starts inside the disc forced above and leaves it, so it passes over cells that were set
        // and cells that were clear.
        for (int i = 1; i <= 12; ++i)
            brush.ContinueStroke(TAV::Point(1000 + i * 700, 1000 + i * 450));
        brush.EndStroke(TAV::Point(9400, 6400), pOp);
        ASSERT_TRUE(pOp);
        const auto after = Hashes();
        EXPECT_NE(after, before);
        pOp->Undo(m_pRealm.get());
        EXPECT_EQ(Impass(), impass);
        EXPECT_EQ(Pass(), pass);
        EXPECT_EQ(Hashes(), before);
        // The round trip is run a second time because an undo could restore the right cells and
        // still leave the operation unable to repeat the stroke, or to take it back again, in the
        // same grid form.
        pOp->Redo(m_pRealm.get());
        EXPECT_EQ(Hashes(), after);
        pOp->Undo(m_pRealm.get());
        EXPECT_EQ(Hashes(), before);
    }
}

// The map runs from 0 to 19200 on both axes, so the centre lies 100 units outside at two edges.
// The radius of 300 reaches x = 200 and down to y = 19000; the limits of column 3 and row 252
// leave a little slack. The undo has to cope with the same clipped area.
TEST_F(PaintBrushes, PassabilityDiscOverTheMapEdgePaintsOnlyInside)
{
    SizeBrush(600);
    auto& brush = Brush<EDIT::PassabilityBrush>(EDIT::kSlotPassability);
    TAV::RefPtr<EDIT::IEditOp> pOp = Click(brush, TAV::Point(-100, 19300));
    const auto cells = Impass();
    ASSERT_FALSE(cells.empty());
    for (const auto& [x, y] : cells) {
        EXPECT_LE(x, 3);
        EXPECT_GE(y, 252);
    }
    pOp->Undo(m_pRealm.get());
    EXPECT_TRUE(Impass().empty());
}

// The cases run in order against one brush: the starting mode 2 must be read before the second
// case changes it to 7. A missing argument or one that is not a number makes the setter return
// nil.
TEST_F(PaintBrushes, PassabilityWorkModeFromTheScripts)
{
    struct Case {
        const char* szScript;
        const char* szResult;
    };
    const Case cases[] = {
        {"return editor.PassBrushGetWorkMode()", "2"},
        {"editor.PassBrushSetWorkMode(7) return editor.PassBrushGetWorkMode()", "7"},
        {"return editor.PassBrushSetWorkMode('x')", "nil"},
        {"return editor.PassBrushSetWorkMode()", "nil"},
    };
    for (const Case& c : cases) {
        // Wrapping the case in a function lets it hold several statements and still be one
        // expression. Lua's tostring raises an error when it gets no argument at all, so the text
        // "nil" proves that the function did return a nil.
        ASSERT_EQ(luaL_dostring(L, (std::string("return tostring((function() ") + c.szScript + " end)())").c_str()), 0)
            << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -1), c.szResult) << c.szScript;
        lua_pop(L, 1);
    }
}

// Vertices are 300 apart, so 450 lies 150 from both neighbours and goes to the lower one, 300; 451
// is nearer to 600. Each axis is snapped by itself.
TEST_F(PaintBrushes, VertexPushSnapsToTheNearestCornerKeepingTheEarlierOnATie)
{
    struct Case {
        TAV::Point at;
        TAV::Point vertex;
    };
    const Case cases[] = {
        {{449, 10}, {300, 0}},
        {{450, 10}, {300, 0}},
        {{451, 10}, {600, 0}},
        {{10, 449}, {0, 300}},
        {{599, 599}, {600, 600}},
    };
    for (const Case& c : cases) {
        const TAV::Point v = EDIT::VertexPushBrush::SnapToVertex(c.at);
        EXPECT_EQ(v.x, c.vertex.x) << c.at.x << "," << c.at.y;
        EXPECT_EQ(v.y, c.vertex.y) << c.at.x << "," << c.at.y;
    }
}

// While pushing, the brush takes its input from the relative mouse: the points given to
// ContinueStroke are (0, 0), yet the vertex chosen at the start keeps being moved.
TEST_F(PaintBrushes, VertexPushFollowsTheRelativeMouseAndUndoes)
{
    FillHeight(1000);
    SizeBrush(1200, 100);
    TAV::Terminal::SetWindowActive(true);
    auto& brush = Brush<EDIT::VertexPushBrush>(EDIT::kSlotVertexPush);
    const std::vector<uint16_t> saved(T().m_pHeightMap, T().m_pHeightMap + 65 * 65);
    brush.BeginStroke(TAV::Point(6010, 5990));
    EXPECT_TRUE(brush.IsPushing());
    EXPECT_EQ(brush.GetVertex().x, 6000);
    EXPECT_EQ(brush.GetVertex().y, 6000);
    ASSERT_TRUE(TAV::Terminal::IsMouseRelative());
    // Half the client size is the middle of the window. Each relative move is given as an offset
    // from it, and the offsets add up: 50 up twice makes 100, and 100 down brings the travel back
    // to zero.
    const TAV::Point centre = TAV::Terminal::GetClientSize();
    // 50 pixels up in one step: a tenth of the stamp weight at strength 100.
    TAV::Terminal::OnMouseMove(centre.x / 2, centre.y / 2 - 50);
    brush.ContinueStroke(TAV::Point(0, 0));
    EXPECT_EQ(Height(20, 20), 1005);
    EXPECT_EQ(Height(24, 20), 1000) << "at the outer radius: weight 0";
    // Further moves grow the weights; back down to the start leaves the saved heights.
    TAV::Terminal::OnMouseMove(centre.x / 2, centre.y / 2 - 50);
    brush.ContinueStroke(TAV::Point(0, 0));
    // The rise is 20 after both moves against 5 after the first, so it is not in proportion to the
    // pixels moved.
    EXPECT_EQ(Height(20, 20), 1000 + int(0.2f * 100.0f));
    TAV::Terminal::OnMouseMove(centre.x / 2, centre.y / 2 + 100);
    brush.ContinueStroke(TAV::Point(0, 0));
    // An exact match is possible because the heights are worked out from the saved ones and the
    // total travel. Adding a rounded change to the current heights at each step would let errors
    // pile up.
    EXPECT_EQ(std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + 65 * 65), saved);
    // Raises the ground again so that the stroke ends with a change for the undo to take back.
    TAV::Terminal::OnMouseMove(centre.x / 2, centre.y / 2 - 200);
    brush.ContinueStroke(TAV::Point(0, 0));
    EXPECT_GT(Height(20, 20), 1000);

    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.EndStroke(TAV::Point(0, 0), pOp);
    EXPECT_FALSE(brush.IsPushing());
    EXPECT_FALSE(TAV::Terminal::IsMouseRelative());
    ASSERT_TRUE(pOp);
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + 65 * 65), saved);
}

// The script function acts at the vertex of the last stroke and only while the vertex push brush
// is current. It returns no value on success, nil for a bad argument, and puts its change into the
// editor's undo queue.
TEST_F(PaintBrushes, VertexPushHeightFromTheScripts)
{
    FillHeight(60000);
    SizeBrush(600, 1000);
    auto& brush = Brush<EDIT::VertexPushBrush>(EDIT::kSlotVertexPush);
    ASSERT_EQ(m_pEditor->GetCurrentBrush(), &brush);
    // The vertex a click left, at the map's corner: the disc is clipped to the grid.
    Click(brush, TAV::Point(19150, 19160));
    ASSERT_EQ(brush.GetVertex().x, 19200);
    ASSERT_EQ(brush.GetVertex().y, 19200);
    // Lua's select with '#' counts the returned values, which tells no result at all from a
    // returned nil.
    ASSERT_EQ(luaL_dostring(L, "return select('#', editor.VertexPushHeight(10000))"), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_pop(L, 1);
    // The push asks for 60000 + 10000 = 70000, which a 16 bit height cannot hold; the brush stops
    // at 64999. Vertex 62 is 600 units away, at the outer radius, so it does not move.
    EXPECT_EQ(Height(64, 64), 64999) << "clamped";
    EXPECT_EQ(Height(62, 64), 60000);
    // The count is 1 for the script's push alone, since the click before it went around the queue.
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    m_pEditor->GetUndoQueue().Undo();
    EXPECT_EQ(Height(64, 64), 60000);

    ASSERT_EQ(luaL_dostring(L, "return tostring(editor.VertexPushHeight('x'))"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "nil");
    lua_pop(L, 1);
    // Another brush current: nothing happens.
    m_pEditor->GetState().m_nBrushType = EDIT::g_nEbtPassability.m_nValue;
    EDIT::g_nStateBrushType.m_nValue = EDIT::g_nEbtPassability.m_nValue;
    m_pEditor->ReloadFromState();
    ASSERT_NE(m_pEditor->GetCurrentBrush(), &brush);
    ASSERT_EQ(luaL_dostring(L, "editor.VertexPushHeight(100)"), 0);
    EXPECT_EQ(Height(64, 64), 60000);
}

// The flag picks the type to step: true for vertical, false for horizontal. Steps wrap at the ends
// of the table, from the highest type to 0 going up and from 0 to the highest going down. Neither
// function stores the result; the cases check the returned number.
TEST_F(PaintBrushes, TypeStepsFromTheScripts)
{
    SelectBrush(EDIT::g_nEbtTerrainType);
    auto& brush = Brush<EDIT::TerrainTypeBrush>(EDIT::kSlotTerrainType);
    ASSERT_EQ(m_pEditor->GetCurrentBrush(), &brush);
    const int32_t nHighest = brush.GetHighestType();
    ASSERT_GT(nHighest, 0);
    struct Case {
        const char* szCall;
        int32_t nHorizontal;
        int32_t nVertical;
        int32_t nExpected;
    };
    // Below zero the two kinds differ: a horizontal -5 steps to -4, while a vertical -5 goes to 0.
    const Case cases[] = {
        {"GetNextTerrainType(false)", 3, 0, 4},
        {"GetNextTerrainType(false)", nHighest, 0, 0},
        {"GetNextTerrainType(false)", -5, 0, -4},
        {"GetNextTerrainType(true)", 0, -5, 0},
        {"GetNextTerrainType(true)", 0, 2, 3},
        {"GetPrevTerrainType(true)", 0, 0, nHighest},
        {"GetPrevTerrainType(false)", 7, 0, 6},
    };
    for (const Case& c : cases) {
        m_pEditor->GetState().m_nHorizontalType = c.nHorizontal;
        m_pEditor->GetState().m_nVerticalType = c.nVertical;
        ASSERT_EQ(luaL_dostring(L, (std::string("return editor.") + c.szCall).c_str()), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_tointeger(L, -1), c.nExpected) << c.szCall << " from " << c.nHorizontal << "/" << c.nVertical;
        lua_pop(L, 1);
    }
    // A number is not accepted in place of the boolean and gives nil.
    ASSERT_EQ(luaL_dostring(L, "return tostring(editor.GetNextTerrainType(1))"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "nil");
    lua_pop(L, 1);
    SelectBrush(EDIT::g_nEbtPassability);
    ASSERT_EQ(luaL_dostring(L, "return editor.GetPrevTerrainType(false)"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 0) << "another brush current";
    lua_pop(L, 1);
}

// A tile is placed by its corner at 300 units per index and painted when that corner lies within
// the brush size, not the radius, of the stroke's segment. Tile (12, 12) is at y = 3600, exactly
// 600 from the line at 3000, and is still in.
TEST_F(PaintBrushes, TypeStrokePaintsTheTilesWithinTheSizeAndUndoes)
{
    SizeBrush(600);
    m_pEditor->GetState().m_nHorizontalType = 5;
    auto& brush = Brush<EDIT::TerrainTypeBrush>(EDIT::kSlotTerrainType);
    const std::vector<uint8_t> before = Types();
    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.BeginStroke(TAV::Point(3000, 3000));
    brush.ContinueStroke(TAV::Point(4500, 3000));
    brush.EndStroke(TAV::Point(4500, 3000), pOp);
    ASSERT_TRUE(pOp);
    EXPECT_EQ(EDIT::g_nOperationExecuted.m_nValue, 1);
    EXPECT_EQ(Type(10, 10), 5);
    EXPECT_EQ(Type(15, 10), 5);
    EXPECT_EQ(Type(12, 12), 5) << "600 from the segment";
    EXPECT_EQ(Type(12, 13), 0) << "900 from the segment";
    EXPECT_EQ(Type(7, 10), 0);
    // The effective type map is kept beside the painted one and has to follow a stroke as well; it
    // is indexed by rows of 64 tiles.
    EXPECT_EQ(T().m_pEffectiveTypeMap[10 * 64 + 10], 5);
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Types(), before);
}

// Columns alternate between type 3 and type 0. The stroke starts 200 units outside the map, so its
// start type is that of column 0, which is 3. Tile (2, 0) is about 806 units away and within 900;
// tile (4, 0) is about 1404 away.
TEST_F(PaintBrushes, TypeStrokeWithCtrlKeepsToTheStartTypeAndOverTheEdgePaintsInside)
{
    SizeBrush(900);
    m_pEditor->GetState().m_nHorizontalType = 5;
    for (int x = 0; x < 64; x += 2)
        for (int y = 0; y < 64; ++y)
            Type(x, y) = 3;
    // This is the Windows virtual key code of Ctrl. It has to be down before the stroke begins.
    HoldKey(0x11);
    auto& brush = Brush<EDIT::TerrainTypeBrush>(EDIT::kSlotTerrainType);
    const std::vector<uint8_t> before = Types();
    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.BeginStroke(TAV::Point(-200, 100));
    brush.EndStroke(TAV::Point(-200, 100), pOp);
    ASSERT_TRUE(pOp);
    EXPECT_EQ(Type(0, 0), 5);
    EXPECT_EQ(Type(2, 0), 5);
    EXPECT_EQ(Type(1, 0), 0) << "not of the start type";
    EXPECT_EQ(Type(4, 0), 3) << "beyond the size";
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Types(), before);
}

TEST_F(PaintBrushes, TypeBordersTakeTheTransitionUnlessAltIsHeldAndSegmentRepaintsMatchTheWholeBox)
{
    // Sand (2) painted beside grass (3) borders on the transition type 7.
    ORB::TerrainTypeTable& table = ORB::GetTerrainTypeTable();
    // The table is shared by the whole process, so the original transitions are kept and put back
    // at the end of the test.
    const std::vector<int32_t> savedTransitions = table.m_transitions;
    const size_t n = table.m_types.size();
    // The transitions form an n by n matrix in which -1 means none. Just the pair 3 and 2 gets an
    // entry, so a 7 on the map can come from no other border.
    table.m_transitions.assign(n * n, -1);
    table.m_transitions[3 * n + 2] = 7;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            Type(x, y) = 3;
    const std::vector<uint8_t> before = Types();
    SizeBrush(900);
    m_pEditor->GetState().m_nHorizontalType = 2;
    auto& brush = Brush<EDIT::TerrainTypeBrush>(EDIT::kSlotTerrainType);
    std::vector<uint8_t> results[2];
    // The same stroke is made twice, once applied over its whole box and once segment by segment.
    // Borders depend on neighbouring tiles, so a segment that left out tiles next to it would give
    // a different map. The undo hands the second run the same ground.
    for (bool bWhole : {true, false}) {
        brush.m_bWholeBoxApply = bWhole;
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.BeginStroke(TAV::Point(3000, 3000));
        // The y offset climbs to 1750 and drops back every sixth step, so segments overlap and
        // turn sharply. The last point is (15000, 3000), where the stroke is released.
        for (int i = 1; i <= 30; ++i)
            brush.ContinueStroke(TAV::Point(3000 + i * 400, 3000 + (i % 6) * 350));
        brush.EndStroke(TAV::Point(15000, 3000), pOp);
        ASSERT_TRUE(pOp);
        results[bWhole ? 0 : 1] = Types();
        pOp->Undo(m_pRealm.get());
        EXPECT_EQ(Types(), before);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[1], before);

    // A straight stroke: rows 7 to 13 are painted, rows 7 and 13 border on the grass.
    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.BeginStroke(TAV::Point(3000, 3000));
    brush.ContinueStroke(TAV::Point(6000, 3000));
    brush.EndStroke(TAV::Point(9000, 3000), pOp);
    EXPECT_EQ(Type(20, 8), 2) << "inside the painted area";
    EXPECT_EQ(Type(20, 7), 7) << "its border toward the grass";
    EXPECT_EQ(Type(20, 13), 7);
    EXPECT_EQ(Type(20, 6), 3) << "the grass beyond";
    pOp->Undo(m_pRealm.get());

    // The Windows virtual key code of Alt. Tile (10, 7) lies 900 units from the click, on the rim
    // of the brush, where the stroke above left a transition.
    HoldKey(0x12);
    brush.BeginStroke(TAV::Point(3000, 3000));
    brush.EndStroke(TAV::Point(3000, 3000), pOp);
    EXPECT_EQ(Type(10, 7), 2) << "Alt held: no transition at the border";
    table.m_transitions = savedTransitions;
}

// A cliff rising 2000 per vertex between vertex columns 12 and 20. With the threshold 0.5 a tile
// is steep only when all five normals (its corner and the four points 150 away diagonally) are:
// tiles 12 and 20 have a steep corner but two flat diagonal points and stay horizontal. With the
// default threshold 0 no real ground is steep.
TEST_F(PaintBrushes, TypeTakesTheVerticalTypeWhereAllFiveNormalsAreSteep)
{
    // Makes SetVar available to the script calls below.
    ORB::OpenLuaVarLib(L);
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            Height(x, y) = uint16_t(1000 + 2000 * std::clamp(x - 12, 0, 8));
    SizeBrush(900);
    m_pEditor->GetState().m_nHorizontalType = 2;
    m_pEditor->GetState().m_nVerticalType = 6;
    ASSERT_EQ(luaL_dostring(L, "SetVar('const.', 'VerticalTextureZThreshold', '0.5')"), 0);
    // The threshold is read when a brush is constructed: the variable is 0.5 for this line and
    // back to 0 before the brush is attached or used. The editor's own brush was made in SetUp and
    // keeps the default.
    TAV::RefPtr<EDIT::TerrainTypeBrush> pSteep(new EDIT::TerrainTypeBrush);
    ASSERT_EQ(luaL_dostring(L, "SetVar('const.', 'VerticalTextureZThreshold', 0)"), 0);
    // This brush belongs to no editor slot, so the test has to attach it to the terrain and detach
    // it again itself.
    pSteep->Attach(&T());
    struct Case {
        EDIT::TerrainTypeBrush* pBrush;
        const char* szThreshold;
        uint8_t expected[11];  // tiles 11..21 of row 30
    };
    const Case cases[] = {
        {pSteep.Get(), "0.5", {2, 2, 6, 6, 6, 6, 6, 6, 6, 2, 2}},
        {&Brush<EDIT::TerrainTypeBrush>(EDIT::kSlotTerrainType), "0", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    };
    const std::vector<uint8_t> before = Types();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szThreshold);
        TAV::RefPtr<EDIT::IEditOp> pOp;
        c.pBrush->BeginStroke(TAV::Point(2100, 9000));
        // No ContinueStroke comes in between. The tiles checked lie far from both ends, so the
        // release itself must paint the segment from the start point to here.
        c.pBrush->EndStroke(TAV::Point(7800, 9000), pOp);
        ASSERT_TRUE(pOp);
        for (int x = 11; x <= 21; ++x)
            EXPECT_EQ(Type(x, 30), c.expected[x - 11]) << "tile " << x;
        EXPECT_EQ(Type(16, 28), Type(16, 30)) << "the cliff's other rows alike";
        pOp->Undo(m_pRealm.get());
        EXPECT_EQ(Types(), before);
    }
    pSteep->Detach();
}

// Both sides of the valid range are tried. A refused stroke must leave the map alone and the
// operation null, so that no empty step reaches the undo queue.
TEST_F(PaintBrushes, TypeOutsideTheTableIsRefused)
{
    SizeBrush(600);
    auto& brush = Brush<EDIT::TerrainTypeBrush>(EDIT::kSlotTerrainType);
    for (int32_t nType : {brush.GetHighestType() + 1, -1}) {
        m_pEditor->GetState().m_nHorizontalType = nType;
        const std::vector<uint8_t> before = Types();
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.BeginStroke(TAV::Point(3000, 3000));
        brush.ContinueStroke(TAV::Point(3600, 3000));
        brush.EndStroke(TAV::Point(3600, 3000), pOp);
        EXPECT_FALSE(pOp) << nType;
        EXPECT_EQ(Types(), before) << nType;
    }
}

// The water level is the ground height under the cursor: column 25 gives 1000 + 15 * 100 = 2500.
// The level follows the cursor downward within a stroke, which means the water of the step before
// has to be taken away and not just topped up.
TEST_F(PaintBrushes, AddWaterAlongASlopeLowersTheBodyToTheCursor)
{
    // A basin whose floor rises eastward in steps of 100 per vertex, walled in on every side.
    FillHeight(5000);
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 30; ++x)
            Height(x, y) = uint16_t(1000 + (x - 10) * 100);
    auto& brush = Brush<EDIT::AddWaterBrush>(EDIT::kSlotAddWater);
    const std::vector<uint16_t> before = Waters();
    TAV::RefPtr<EDIT::IEditOp> pOp;
    auto WaterAt = [&](int x, int y) { return Water(x / 2, y / 2); };
    brush.BeginStroke(TAV::Point(25 * 300, 15 * 300));
    const uint16_t uHigh = WaterAt(12, 15);
    EXPECT_EQ(uHigh, 2500);
    brush.ContinueStroke(TAV::Point(20 * 300, 15 * 300));
    EXPECT_EQ(WaterAt(12, 15), 2000);
    // The ground at column 24 is 2400, flooded at level 2500 but above the new level of 2000.
    EXPECT_EQ(WaterAt(24, 15), 0) << "ground above the new level is dry again";
    // The release point counts as a last move: the ground at column 16 is 1600, and that becomes
    // the level.
    brush.EndStroke(TAV::Point(16 * 300, 15 * 300), pOp);
    EXPECT_EQ(WaterAt(12, 15), 1600);
    ASSERT_TRUE(pOp);
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Waters(), before);
    pOp->Redo(m_pRealm.get());
    EXPECT_EQ(WaterAt(12, 15), 1600);

    auto& remove = Brush<EDIT::RemoveWaterBrush>(EDIT::kSlotRemoveWater);
    // One click drains the connected body, not just the cells under the brush, so the water map is
    // back to its state before the stroke.
    TAV::RefPtr<EDIT::IEditOp> pDrain = Click(remove, TAV::Point(12 * 300, 15 * 300));
    EXPECT_EQ(Waters(), before);
    ASSERT_TRUE(pDrain);
    pDrain->Undo(m_pRealm.get());
    EXPECT_EQ(WaterAt(12, 15), 1600);
    // A click on dry ground changes nothing and still gives an operation.
    EXPECT_TRUE(Click(remove, TAV::Point(1000, 1000)));
}

// Two basins walled apart, their floors rising eastward 100 per vertex: the cursor's ground height
// floods each below it. Water added in both, by one stroke that goes from one into the other or by
// two strokes, is taken back by the undo wherever it went.
TEST_F(PaintBrushes, AddWaterUndoRestoresBothBasinsOfAStroke)
{
    FillHeight(5000);
    for (int y = 4; y <= 14; ++y)
        for (int x = 4; x <= 14; ++x)
            Height(x, y) = uint16_t(1000 + (x - 4) * 100);
    for (int y = 30; y <= 44; ++y)
        for (int x = 30; x <= 44; ++x)
            Height(x, y) = uint16_t(2000 + (x - 30) * 100);
    // The cursor's ground is 1000 + 8 * 100 = 1800 in the first basin and 2000 + 10 * 100 = 3000
    // in the second.
    const TAV::Point inA(12 * 300, 9 * 300), inB(40 * 300, 37 * 300);
    // The cells read here are vertices (6, 8) and (32, 36), with floors at 1200 and 2200, so both
    // lie below their basin's level.
    auto LevelA = [&] { return Water(3, 4); };
    auto LevelB = [&] { return Water(16, 18); };
    auto& brush = Brush<EDIT::AddWaterBrush>(EDIT::kSlotAddWater);
    const std::vector<uint16_t> before = Waters();

    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.BeginStroke(inA);
    brush.ContinueStroke(inB);
    brush.EndStroke(inB, pOp);
    ASSERT_TRUE(pOp);
    EXPECT_EQ(LevelA(), 1800) << "the first basin keeps its water";
    EXPECT_EQ(LevelB(), 3000);
    const std::vector<uint16_t> both = Waters();
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(Waters(), before);
    pOp->Redo(m_pRealm.get());
    EXPECT_EQ(Waters(), both);
    // Empties both basins, so that the two separate strokes start from the same map as the single
    // one.
    pOp->Undo(m_pRealm.get());

    TAV::RefPtr<EDIT::IEditOp> pFirst, pSecond;
    brush.BeginStroke(inA);
    brush.EndStroke(inA, pFirst);
    brush.BeginStroke(inB);
    brush.EndStroke(inB, pSecond);
    ASSERT_TRUE(pFirst && pSecond);
    // Equal maps also show that the single stroke left no water on the wall between the basins.
    EXPECT_EQ(Waters(), both);
    pSecond->Undo(m_pRealm.get());
    EXPECT_EQ(LevelA(), 1800) << "the second stroke's undo leaves the first basin";
    EXPECT_EQ(LevelB(), 0);
    pFirst->Undo(m_pRealm.get());
    EXPECT_EQ(Waters(), before);
}

// The margin is twice the brush size, 800 here. On a map 19200 wide the start is held between 800
// and 18400, each axis by itself, and a point well outside is pulled in the same way.
TEST_F(PaintBrushes, RampStartIsKeptTwiceTheSizeInsideTheMap)
{
    SizeBrush(400);
    auto& brush = Brush<EDIT::TerrainRampBrush>(EDIT::kSlotRamp);
    struct Case {
        TAV::Point at;
        TAV::Point start;
    };
    const Case cases[] = {
        {{100, 5000}, {800, 5000}},
        {{19100, 5000}, {18400, 5000}},
        {{5000, -3000}, {5000, 800}},
        {{5000, 5000}, {5000, 5000}},
    };
    for (const Case& c : cases) {
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.BeginStroke(c.at);
        EXPECT_EQ(brush.GetStart().x, c.start.x);
        EXPECT_EQ(brush.GetStart().y, c.start.y);
        brush.EndStroke(c.at, pOp);
        EXPECT_FALSE(pOp) << "released without a move: nothing to build";
    }
}

// What counts is the height difference over the distance along the ground, upward or downward.
// Over 1000 units, 600 turns red and 500 does not. The last case has no distance and no rise, and
// must give the normal colour.
TEST_F(PaintBrushes, RampCursorTurnsRedPastTheThreshold)
{
    const TAV::Point A(1000, 1000, 1000);
    struct Case {
        TAV::Point at;
        int32_t h;
        uint32_t uColor;
    };
    const Case cases[] = {
        {{2000, 1000}, 1600, 0x00FF4040u},
        {{2000, 1000}, 1500, 0xFFFFFFFFu},
        {{1000, 2000}, 400, 0x00FF4040u},
        {{1000, 1000}, 1000, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EDIT::TerrainRampBrush::SlopeColor(A, c.at, c.h), c.uColor) << c.at.x << "," << c.at.y << " " << c.h;
}

// The ramp runs from the start, at height 1000, to the last dragged point at column 20, at height
// 1600. Column 12 is two tenths of the way: 1000 + 600 * 0.2 = 1120. Rounding may shift a height
// by 1.
TEST_F(PaintBrushes, RampIsWrittenOnReleaseAndUndone)
{
    FillHeight(1000);
    for (int y = 0; y < 65; ++y)
        for (int x = 20; x < 65; ++x)
            Height(x, y) = 1600;
    const std::vector<uint16_t> before(T().m_pHeightMap, T().m_pHeightMap + 65 * 65);
    SizeBrush(400);
    auto& brush = Brush<EDIT::TerrainRampBrush>(EDIT::kSlotRamp);
    brush.BeginStroke(TAV::Point(3000, 6000));
    brush.ContinueStroke(TAV::Point(5000, 6000));
    brush.ContinueStroke(TAV::Point(6000, 6000));
    EXPECT_EQ(std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + 65 * 65), before) << "dragging writes nothing";
    TAV::RefPtr<EDIT::IEditOp> pOp;
    // The release point differs from the last dragged one on purpose: the ramp must still end at
    // (6000, 6000), or the heights along row 20 would not match.
    brush.EndStroke(TAV::Point(9000, 9000), pOp);
    ASSERT_TRUE(pOp);
    EXPECT_NEAR(Height(15, 20), 1300, 1) << "halfway up";
    EXPECT_NEAR(Height(15, 21), 1300, 1) << "300 from the axis, inside the width";
    EXPECT_EQ(Height(15, 22), 1000) << "600 from the axis, outside";
    EXPECT_NEAR(Height(12, 20), 1120, 1);
    pOp->Undo(m_pRealm.get());
    EXPECT_EQ(std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + 65 * 65), before);
}

// The cases form one stroke, each starting from the points the one before left. A move is accepted
// when it is at least 500 from the point before the last: 3600 is just 100 from the last point but
// 600 from 3000, so it is taken; 3900 is then 400 from 3500 and ignored.
TEST_F(PaintBrushes, PathIgnoresMovesNearTheAcceptedPointBeforeTheLast)
{
    SizeBrush(600);
    auto& brush = Brush<EDIT::MakePathBrush>(EDIT::kSlotMakePath);
    brush.BeginStroke(TAV::Point(3000, 3000));
    struct Case {
        TAV::Point to;
        int32_t nPrevX;
        int32_t nLastX;
    };
    const Case cases[] = {
        {{3499, 3000}, 3000, 3000},
        {{3500, 3000}, 3000, 3500},
        {{3300, 3000}, 3000, 3500},  // 200 from the last point, but under 500 from the one before
        {{3600, 3000}, 3500, 3600},
        {{3900, 3000}, 3500, 3600},
    };
    for (const Case& c : cases) {
        brush.ContinueStroke(c.to);
        EXPECT_EQ(brush.GetPrev().x, c.nPrevX) << c.to.x;
        EXPECT_EQ(brush.GetLast().x, c.nLastX) << c.to.x;
    }
}

TEST_F(PaintBrushes, PathLevelsAcrossAndRisesAlongAndItsSegmentWritesMatchTheWholeBox)
{
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            Height(x, y) = uint16_t(1000 + 20 * x + 20 * y + (x * 37 + y * 91) % 7);
    // Puts water on vertices 16 to 24 each way, across the first part of the stroke, so that the
    // undo is also tested where the path meets water.
    for (int y = 8; y <= 12; ++y)
        for (int x = 8; x <= 12; ++x)
            Water(x, y) = 3000;
    const std::vector<uint16_t> before(T().m_pHeightMap, T().m_pHeightMap + 65 * 65);
    const std::vector<uint16_t> waterBefore = Waters();
    SizeBrush(600);
    auto& brush = Brush<EDIT::MakePathBrush>(EDIT::kSlotMakePath);
    std::vector<uint16_t> results[2];
    for (bool bWhole : {true, false}) {
        brush.m_bWholeBoxApply = bWhole;
        brush.BeginStroke(TAV::Point(1500, 6000));
        // 50 segments zigzagging, the last ten on a line 3000 units aside.
        for (int i = 1; i <= 50; ++i)
            brush.ContinueStroke(TAV::Point(1500 + i * 330, 6000 + ((i / 5) % 2 ? 700 : 0) - (i > 40 ? 3000 : 0)));
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.EndStroke(TAV::Point(0, 0), pOp);
        ASSERT_TRUE(pOp);
        results[bWhole ? 0 : 1].assign(T().m_pHeightMap, T().m_pHeightMap + 65 * 65);
        pOp->Undo(m_pRealm.get());
        EXPECT_EQ(std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + 65 * 65), before);
        EXPECT_EQ(Waters(), waterBefore);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[1], before);

    // A straight drag across the slope.
    brush.BeginStroke(TAV::Point(3000, 9000));
    // Steps of 600 are above the 500 that a move needs, so each point becomes part of the path.
    for (int x = 3600; x <= 15000; x += 600)
        brush.ContinueStroke(TAV::Point(x, 9000));
    TAV::RefPtr<EDIT::IEditOp> pOp;
    brush.EndStroke(TAV::Point(15000, 9000), pOp);
    // The rows on either side of the axis, 300 units off, must take its height; before the stroke
    // they differed by about 20 per row.
    EXPECT_EQ(Height(25, 29), Height(25, 30));
    EXPECT_EQ(Height(25, 31), Height(25, 30));
    EXPECT_GT(Height(40, 30), Height(25, 30)) << "still rising along the path";
    EXPECT_EQ(Height(25, 33), before[33 * 65 + 25]) << "beyond the brush size";
}

// Each call of a stroke has to be harmless without a terrain, and the release must leave the
// operation null. The maps are checked after each brush, so a failure names the slot that wrote.
TEST_F(PaintBrushes, ADetachedBrushChangesNothingAndGivesNoOperation)
{
    SizeBrush(900);
    m_pEditor->GetState().m_nHorizontalType = 4;
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            Height(x, y) = uint16_t(1000 + 20 * x);
    const std::vector<uint16_t> heights(T().m_pHeightMap, T().m_pHeightMap + 65 * 65);
    const std::vector<uint8_t> types = Types();
    for (int nSlot : {EDIT::kSlotVertexPush, EDIT::kSlotRamp, EDIT::kSlotTerrainType, EDIT::kSlotAddWater,
                      EDIT::kSlotRemoveWater, EDIT::kSlotPassability, EDIT::kSlotMakePath}) {
        EDIT::IEditBrush* pBrush = m_pEditor->GetBrush(nSlot);
        ASSERT_NE(pBrush, nullptr);
        // A map change detaches the brushes; a stroke still under way reaches them afterwards.
        pBrush->Detach();
        TAV::RefPtr<EDIT::IEditOp> pOp;
        pBrush->BeginStroke(TAV::Point(3000, 3000));
        pBrush->ContinueStroke(TAV::Point(6000, 3000));
        pBrush->EndStroke(TAV::Point(6000, 3000), pOp);
        EXPECT_FALSE(pOp) << nSlot;
        EXPECT_EQ(std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + 65 * 65), heights) << nSlot;
        EXPECT_EQ(Types(), types) << nSlot;
        EXPECT_TRUE(Impass().empty()) << nSlot;
        // The water map starts out dry, so it must still be zeros throughout.
        EXPECT_EQ(Waters(), std::vector<uint16_t>(Waters().size(), 0)) << nSlot;
    }
    // A detached vertex push brush must not take the mouse into relative mode, since no later
    // release would be sure to give it back.
    EXPECT_FALSE(TAV::Terminal::IsMouseRelative());
}

// The brushes over a realm of the sample map, loaded as the game loads it (its first whole-map
// report applied): a hill around (12000, 12000), a lake around (27000, 27000), forced-passable
// and forced-impassable bands.
class PaintBrushesOnTheSample : public PaintBrushes {
protected:
    void MakeMap() override
    {
        // The codecs must be registered before map files are read, and the file system set before
        // the realm is created from a path inside it.
        TAV::RegisterPageCodecs();
        const std::filesystem::path maps = TOOLS::FindSampleMapsFolder();
        ASSERT_FALSE(maps.empty()) << "data/maps/sample not found";
        TAV::RefPtr<TAV::IFileSystem> pFS;
        // CreateWinFS reports an error by its return value, so null means success.
        ASSERT_EQ(TAV::CreateWinFS((maps.string() + "/").c_str(), pFS), nullptr);
        TAV::FS::SetGlobalFS(pFS);
        // Called before the load and again in TearDown, so that thresholds kept from one test do
        // not reach the next.
        ORB::Terrain::ForgetPassThresholds();
        ORB::GetEngineServices().SetTerrain(&ORB::GetTerrainServices());
        // The global pointer is null while the old realm is replaced, and is set again only once
        // the new one is loaded. The fixture's m_pRealm is the owner.
        ORB::g_pRealm = nullptr;
        m_pRealm.reset(ORB::CreateRealm("sample/", nullptr));
        ASSERT_NE(m_pRealm, nullptr);
        m_pRealm->EndDeferredChanges(nullptr);
        ORB::g_pRealm = m_pRealm.get();
    }
    void TearDown() override
    {
        // The base goes first because it shuts down the editor and the terrain. The services, the
        // chunk pool and the file system they were loaded with are dropped after that.
        PaintBrushes::TearDown();
        ORB::GetEngineServices().SetTerrain(nullptr);
        ORB::DestroyMapChunkPool();
        ORB::Terrain::ForgetPassThresholds();
        TAV::FS::SetGlobalFS(nullptr);
    }
};

// Every brush once through the editor's mouse handler, as the input target receives the events,
// from the forced-impassable band over the hill into the lake; then six undos: the height, water,
// type and forced maps are as they were, byte for byte.
TEST_F(PaintBrushesOnTheSample, OneStrokeOfEachBrushThroughTheMouseIsUndoneByteForByte)
{
    // Gives these three script functions empty bodies, so that calling them while strokes start
    // and stop has no effect.
    ASSERT_EQ(luaL_dostring(L, "function LockCamera() end function UnlockCamera() end "
                               "function editor.OnStopDrawing() end"),
              0);
    ORB::ViewsLayout views;
    ORB::g_pViewsLayout = &views;
    TAV::Terminal::SetWindowActive(true);
    ASSERT_EQ(T().GetHMapWidth(), 129);
    // Joins the raw heights, water and types with the coordinates of the forced cells into one
    // byte string, so a single comparison covers them. Heights and water take two bytes per entry,
    // hence the factor 2.
    auto Snapshot = [&] {
        std::vector<uint8_t> bytes;
        auto Append = [&](const void* p, size_t n) {
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        Append(T().m_pHeightMap, size_t(T().GetHMapWidth()) * T().GetHMapHeight() * 2);
        Append(T().m_pWaterHeightMap, size_t(T().GetWMapWidth()) * T().GetWMapHeight() * 2);
        Append(T().m_pTypeMap, size_t(T().GetTMapWidth()) * T().GetTMapHeight());
        for (const auto& cells : {Impass(), Pass()})
            for (const auto& [x, y] : cells) {
                Append(&x, sizeof x);
                Append(&y, sizeof y);
            }
        return bytes;
    };
    const std::vector<uint8_t> before = Snapshot();
    // Without water here and cells in both bands, the comparison at the end could pass without
    // those maps being put to the test.
    ASSERT_NE(T().GetWaterHeight({27000, 27000}), 0) << "the sample's lake";
    ASSERT_FALSE(Impass().empty());
    ASSERT_FALSE(Pass().empty());
    // The mouse event carries just the action. The position on the map comes from the cursor in
    // the layout, so it has to be stored before the event is handed over.
    auto MouseAt = [&](int32_t nAction, int32_t x, int32_t y) {
        views.m_Cursor.m_Mouse.Store(TAV::Point(x, y, 0));
        TAV::Terminal::MouseData mouse{};
        mouse.m_nAction = nAction;
        return m_pEditor->OnMouse(mouse);
    };
    // Remove water is not in this list; the six entries must match the undo count and the undo
    // loop below.
    const ORB::LuaInt* brushes[] = {&EDIT::g_nEbtVertexPushHeight, &EDIT::g_nEbtTerrainRamp, &EDIT::g_nEbtTerrainType,
                                    &EDIT::g_nEbtAddWater, &EDIT::g_nEbtPassability, &EDIT::g_nEbtTerrainMakePath};
    // Set in the variables and not through SizeBrush, because SelectBrush reloads the state before
    // each stroke. Both types are 4, so the painted type does not depend on how steep the hill is.
    EDIT::g_nStateBrushSize.m_nValue = 900;
    EDIT::g_nStateStrength.m_nValue = 200;
    EDIT::g_nStateHorizontalType.m_nValue = 4;
    EDIT::g_nStateVerticalType.m_nValue = 4;
    const TAV::Point centre = TAV::Terminal::GetClientSize();
    std::vector<uint8_t> last = before;
    for (const ORB::LuaInt* pType : brushes) {
        SelectBrush(*pType);
        EDIT::IEditBrush* pCurrent = m_pEditor->GetCurrentBrush();
        ASSERT_NE(pCurrent, nullptr);
        SCOPED_TRACE(typeid(*pCurrent).name());
        EXPECT_EQ(MouseAt(2, 4600, 1000), 0);
        // Gives the vertex push its upward travel, which it reads from the relative mouse and not
        // from the cursor points.
        TAV::Terminal::OnMouseMove(centre.x / 2, centre.y / 2 - 80);
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ(MouseAt(0, 4600 + i * 2800, 1000 + i * 3250), 0);
        EXPECT_EQ(MouseAt(3, 27300, 27300), 0);
        const std::vector<uint8_t> now = Snapshot();
        // Compared with the map after the brush before, not with the start, so each brush must
        // change something of its own.
        EXPECT_NE(now, last) << "the stroke changed the map";
        last = now;
    }
    // One operation for each stroke, however many moves it had.
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 6u);
    for (int i = 0; i < 6; ++i)
        m_pEditor->GetUndoQueue().Undo();
    EXPECT_EQ(Snapshot(), before);
    // The base TearDown does not reset these four variables, so the test does it itself.
    for (ORB::LuaInt* p : {&EDIT::g_nStateBrushSize, &EDIT::g_nStateStrength, &EDIT::g_nStateHorizontalType,
                           &EDIT::g_nStateVerticalType})
        p->m_nValue = 0;
    // The layout is a local, so the global pointer has to be cleared before it goes out of scope.
    ORB::g_pViewsLayout = nullptr;
}

}  // namespace
