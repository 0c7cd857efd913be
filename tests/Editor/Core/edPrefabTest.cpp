// Tests of the prefab clipboard and the select-prefab brush on a real terrain through the editor: the selection's tile size, the text form and its round trip, the edge fade, exact and turned pastes with their undo, carried placements, the point test, the type disc, and the refused inputs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Tools/edEditorLua.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edPrefab.h"
#include "Editor/Brushes/edPrefabBrush.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptLib/Base64.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Tav/Terminal/tmInput.h"
#include "support/ImmDrawRecording.h"
#include "support/TerrainLuaFixture.h"

namespace {

// The type table of these tests: "RandomMap" is type 2.
constexpr uint8_t kRandomMap = 2;

class PrefabTest : public TerrainLuaFixture {
protected:
    void SetUp() override
    {
        TerrainLuaFixture::SetUp();
        m_pSavedTypes = std::make_unique<ORB::TerrainTypeTable>(ORB::GetTerrainTypeTemplate());
        LoadTypes("TerrainTextures = {{name = 'Grass'}, {name = 'Sand'}, {name = 'RandomMap'}}");
        MakeTerrain(129, 129);
        EDIT::g_nStateActive.m_nValue = 1;
        EDIT::g_nEbtSelectPrefab.m_nValue = 15;
        EDIT::g_nStateBrushType.m_nValue = 15;
        ASSERT_EQ(luaL_dostring(L, "editor = { UpdateInterface = function() end }"), 0);
        EDIT::LuaRegisterEditor(L);
        s_pReports = &m_Reports;
        m_pfnOldObserver = ORB::SetLuaReportObserver([](const char* sz) { s_pReports->push_back(sz); });
        m_pEditor = new EDIT::Editor;
        m_pEditor->Init();
        m_pEditor->ReloadFromState();
        ASSERT_TRUE(m_pEditor->AreBrushesCreated());
    }
    void TearDown() override
    {
        m_pEditor->Done();
        m_pEditor.Reset();
        ORB::SetLuaReportObserver(m_pfnOldObserver);
        s_pReports = nullptr;
        EDIT::g_nStateActive.m_nValue = 0;
        EDIT::g_nEbtSelectPrefab.m_nValue = 0;
        EDIT::g_nStateBrushType.m_nValue = 0;
        ORB::g_nNoTerrainTypes.Set(0);
        TAV::Terminal::ClearKeysPressed();
        // The template the process had before, for the suites that run after these.
        if (m_pSavedTypes) {
            ORB::g_pRealm = nullptr;
            ORB::TerrainTypeTable& types = ORB::GetTerrainTypeTable();
            types.m_types = m_pSavedTypes->m_types;
            types.m_remap = m_pSavedTypes->m_remap;
            types.m_remapChanged = m_pSavedTypes->m_remapChanged;
            types.m_transitions = m_pSavedTypes->m_transitions;
        }
        TerrainLuaFixture::TearDown();
    }
    void LoadTypes(const char* szScript)
    {
        ASSERT_EQ(luaL_dostring(L, szScript), 0);
        ORB::LoadTerrainTextures();
    }
    EDIT::Prefab& Clipboard() { return m_pEditor->GetPrefab(); }
    EDIT::SelectPrefabBrush& Brush()
    {
        auto* p = dynamic_cast<EDIT::SelectPrefabBrush*>(m_pEditor->GetBrush(EDIT::kSlotSelectPrefab));
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // A script global holding the base64 text of the bytes.
    void SetText(const char* szName, const std::string& sBytes)
    {
        std::string sText;
        ORB::Base64Encode(sText, sBytes.data(), uint32_t(sBytes.size()), true);
        lua_pushlstring(L, sText.data(), sText.size());
        lua_setglobal(L, szName);
    }
    std::vector<std::string> TakeReports()
    {
        std::vector<std::string> out;
        out.swap(m_Reports);
        return out;
    }
    std::vector<uint16_t> Heights()
    {
        return std::vector<uint16_t>(T().m_pHeightMap, T().m_pHeightMap + size_t(T().GetHMapWidth()) * T().GetHMapHeight());
    }
    std::vector<uint8_t> Types()
    {
        return std::vector<uint8_t>(T().m_pTypeMap, T().m_pTypeMap + size_t(T().GetTMapWidth()) * T().GetTMapHeight());
    }
    // A landscape no two vertices of which share a height, and types in stripes.
    void Landscape()
    {
        for (int y = 0; y < T().GetHMapHeight(); ++y)
            for (int x = 0; x < T().GetHMapWidth(); ++x)
                Height(x, y) = uint16_t(1000 + 7 * x + 300 * y);
        for (int y = 0; y < T().GetTMapHeight(); ++y)
            for (int x = 0; x < T().GetTMapWidth(); ++x)
                Type(x, y) = uint8_t((x + 2 * y) % 2);
    }
    // Loads a prefab of w x h heights (and types, all of one type unless given) into the
    // clipboard; the reason of a refusal.
    const char* LoadGrids(int w, int h, const std::vector<uint16_t>& heights, const std::vector<uint8_t>& types)
    {
        std::string sHeights, sTypes;
        std::vector<uint8_t> bytes;
        for (uint16_t u : heights) {
            bytes.push_back(uint8_t(u & 0xFF));
            bytes.push_back(uint8_t(u >> 8));
        }
        ORB::Base64Encode(sHeights, bytes.data(), uint32_t(bytes.size()), true);
        ORB::Base64Encode(sTypes, types.data(), uint32_t(types.size()), true);
        return Clipboard().Load(&sHeights, TAV::Point(w, h), &sTypes, TAV::Point(w, h));
    }

    TAV::RefPtr<EDIT::Editor> m_pEditor;
    std::vector<std::string> m_Reports;
    ORB::LuaReportObserver m_pfnOldObserver = nullptr;
    std::unique_ptr<ORB::TerrainTypeTable> m_pSavedTypes;
    static inline std::vector<std::string>* s_pReports = nullptr;
};

TEST_F(PrefabTest, ADragSelectsWholeTilesAndShowsTheirCount)
{
    struct Case {
        TAV::Point press, release;
        TAV::Box tiles;
        const char* szStatus;
    };
    const Case cases[] = {
        {{100, 100}, {1000, 500}, {{0, 0}, {1200, 600}}, "Selected size: (4, 2)"},
        {{1050, 750}, {450, 450}, {{300, 300}, {1200, 900}}, "Selected size: (3, 2)"},
        // Beyond the map's far corner the rectangle stops at its last unit.
        {{38000, 38000}, {40000, 39000}, {{37800, 37800}, {38400, 38400}}, "Selected size: (2, 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szStatus);
        EDIT::SelectPrefabBrush& brush = Brush();
        TAV::RefPtr<EDIT::IEditOp> pOp;
        brush.BeginStroke(c.press);
        brush.ContinueStroke(c.release);
        brush.EndStroke(c.release, pOp);
        EXPECT_FALSE(pOp);
        EXPECT_EQ(brush.GetTileRegion().min.x, c.tiles.min.x);
        EXPECT_EQ(brush.GetTileRegion().min.y, c.tiles.min.y);
        EXPECT_EQ(brush.GetTileRegion().max.x, c.tiles.max.x);
        EXPECT_EQ(brush.GetTileRegion().max.y, c.tiles.max.y);
        EXPECT_EQ(EDIT::g_sStateStatusText2.m_strValue, c.szStatus);
        EXPECT_EQ(EDIT::g_sStateStatusText1.m_strValue, "Select Prefab");
        EXPECT_EQ(Eval("editor.IsPrefabSelectionEmpty()"), "false");
    }
    // A click without a drag selects nothing; a new press forgets the last rectangle.
    TAV::RefPtr<EDIT::IEditOp> pOp;
    Brush().BeginStroke(TAV::Point(600, 600));
    Brush().EndStroke(TAV::Point(600, 600), pOp);
    EXPECT_EQ(Eval("editor.IsPrefabSelectionEmpty()"), "true");
    // The script sets the same rectangle as a drag.
    Run("editor.SetPrefabSelection(point(100, 100), point(1000, 500))");
    EXPECT_EQ(EDIT::g_sStateStatusText2.m_strValue, "Selected size: (4, 2)");
    EXPECT_TRUE(TakeReports().empty());
}

// The preview through a recording device: each ground line is one strip batch of one colour.
class PrefabPreviewTest : public PrefabTest {
protected:
    void SetUp() override
    {
        PrefabTest::SetUp();
        m_Recorder.Start();
    }
    void TearDown() override
    {
        m_Recorder.Stop();
        PrefabTest::TearDown();
    }
    // The colour of each drawn strip (its first vertex's), in order.
    std::vector<uint32_t> StripColours()
    {
        std::vector<uint32_t> out;
        for (const TEST::RecordedBatch& b : m_Recorder.Batches())
            if (!b.colors.empty()) {
                EXPECT_EQ(b.nKind, GX::kPrimLineStrip);
                out.push_back(b.colors[0]);
            }
        m_Recorder.Clear();
        return out;
    }

    TEST::ImmDrawRecorder m_Recorder;
};

TEST_F(PrefabPreviewTest, TheTileGridShowsBelowAHundredTilesEachWayAndTheOutlineAlways)
{
    // 3 x 2 tiles: four lines across x and three across y, both edges included, then the outline.
    Brush().SetRegion(TAV::Point(450, 450), TAV::Point(1050, 750));
    Brush().Draw();
    std::vector<uint32_t> colours = StripColours();
    ASSERT_EQ(colours.size(), 11u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NE(colours[i], 0xFFFFFFFFu) << i;
    for (size_t i = 7; i < 11; ++i)
        EXPECT_EQ(colours[i], 0xFFFFFFFFu) << i;
    EXPECT_EQ(colours[0], colours[6]);
    // 100 tiles across: the outline alone.
    Brush().SetRegion(TAV::Point(0, 0), TAV::Point(30000, 600));
    Brush().Draw();
    EXPECT_EQ(StripColours(), std::vector<uint32_t>(4, 0xFFFFFFFFu));
    // 99 x 99 tiles: the grid again.
    Brush().SetRegion(TAV::Point(0, 0), TAV::Point(29700, 29700));
    Brush().Draw();
    EXPECT_EQ(StripColours().size(), 100u + 100u + 4u);
    // Nothing selected: nothing drawn.
    Brush().BeginStroke(TAV::Point(600, 600));
    Brush().Draw();
    EXPECT_TRUE(StripColours().empty());
}

TEST_F(PrefabTest, GridsRoundTripThroughTheirTextsWithBreaksEvery76Characters)
{
    Landscape();
    Run("editor.SetPrefabSelection(point(600, 900), point(5900, 4100))");
    Run("h, hs, extra, t, ts, size, pos = editor.GetPrefabGrids()");
    EXPECT_EQ(Eval("tostring(hs)"), Eval("tostring(point(18, 11))"));
    EXPECT_EQ(Eval("tostring(ts)"), Eval("tostring(point(18, 11))"));
    EXPECT_EQ(Eval("tostring(size)"), Eval("tostring(point(5400, 3300))"));
    EXPECT_EQ(Eval("tostring(pos)"), Eval("tostring(point(600 + 2700, 900 + 1650))"));
    EXPECT_EQ(Eval("extra"), "");
    // Cutting does not fill the clipboard.
    EXPECT_EQ(Eval("editor.IsPrefabActive()"), "false");
    // A backslash and a line feed begin wherever the text so far, breaks included, reaches a
    // multiple of 76 characters.
    const std::string sHeights = Eval("h");
    ASSERT_GT(sHeights.size(), 78u);
    size_t uBreaks = 0;
    for (size_t uAt = sHeights.find("\\\n"); uAt != std::string::npos; uAt = sHeights.find("\\\n", uAt + 2))
        EXPECT_EQ(uAt, 76 * ++uBreaks);
    EXPECT_EQ(uBreaks, (sHeights.size() - 1) / 76);
    EXPECT_EQ(sHeights.find('\n'), 77u);

    Run("editor.SetPrefabGrids(h, hs, extra, t, ts)");
    EXPECT_TRUE(TakeReports().empty());
    ASSERT_TRUE(Clipboard().IsActive());
    const std::vector<uint16_t>& loaded = Clipboard().GetLoadedHeights();
    ASSERT_EQ(loaded.size(), 18u * 11u);
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 18; ++i) {
            EXPECT_EQ(loaded[j * 18 + i], Height(2 + i, 3 + j)) << i << "," << j;
            EXPECT_EQ(Clipboard().GetTypes()[j * 18 + i], Type(2 + i, 3 + j)) << i << "," << j;
        }
    EXPECT_EQ(Clipboard().GetBaseHeight(), Height(2, 3));
    // Without a view the prefab lies at the map's centre, on the ground.
    EXPECT_EQ(Eval("tostring(editor.GetPrefabPos())"), Eval("tostring(point(19200, 19200, terrain.GetHeight(point(19200, 19200))))"));
    Run("editor.ClearPrefab()");
    EXPECT_EQ(Eval("editor.IsPrefabActive()"), "false");
    // Nothing selected: three empty texts and zero sizes.
    Brush().BeginStroke(TAV::Point(600, 600));
    Run("h, hs, extra, t, ts, size, pos = editor.GetPrefabGrids()");
    EXPECT_EQ(Eval("h .. '|' .. extra .. '|' .. t .. '|' .. tostring(hs) .. tostring(ts) .. tostring(size) .. tostring(pos)"),
              Eval("'|||' .. tostring(point(0, 0)):rep(4)"));
}

TEST_F(PrefabTest, MovingFadesTheEdgesOfLargePrefabsOnlyAndClampsTheHeights)
{
    // 60 x 60 at 1000 with one lower cell, the base.
    std::vector<uint16_t> heights(60 * 60, 1000);
    heights[0] = 100;
    ASSERT_EQ(LoadGrids(60, 60, heights, std::vector<uint8_t>(60 * 60, 0)), nullptr);
    EDIT::Prefab& prefab = Clipboard();
    prefab.MoveTo(TAV::Point(6000, 6000, 2000));
    auto at = [&](int x, int y) { return prefab.GetWorkingHeights()[y * 60 + x]; };
    // Ten rows and columns on each side reach down to the base; the eleventh stays.
    EXPECT_EQ(at(30, 0), 100);
    EXPECT_EQ(at(30, 5), 100 + int(900 * 0.70710677f));
    EXPECT_EQ(at(30, 10), 1000);
    EXPECT_EQ(at(30, 49), 1000);
    EXPECT_EQ(at(30, 59), 100);
    EXPECT_EQ(at(0, 30), 100);
    EXPECT_EQ(at(10, 30), 1000);
    EXPECT_EQ(at(49, 30), 1000);
    EXPECT_EQ(at(59, 30), 100);
    // A move up by 500 raises the inside.
    prefab.MoveTo(TAV::Point(6300, 6000, 2500));
    EXPECT_EQ(prefab.GetHeightOffset(), 500);
    EXPECT_EQ(at(30, 30), 1500);
    // Far up, the heights stop at the terrain brushes' limit rather than wrapping.
    prefab.MoveTo(TAV::Point(6300, 6000, 2500 + 70000));
    EXPECT_EQ(at(30, 30), EDIT::kPrefabMaxHeight);

    // 20 x 40 is too narrow to fade: its working heights stay the loaded ones.
    std::vector<uint16_t> narrow(20 * 40, 700);
    narrow[5] = 50;
    ASSERT_EQ(LoadGrids(20, 40, narrow, std::vector<uint8_t>(20 * 40, 0)), nullptr);
    Clipboard().MoveTo(TAV::Point(6000, 6000, 100));
    Clipboard().MoveTo(TAV::Point(6000, 6000, 900));
    EXPECT_EQ(Clipboard().GetWorkingHeights(), narrow);
    // Loaded heights above the limit are limited too.
    ASSERT_EQ(LoadGrids(2, 1, {65535, 10}, {0, 0}), nullptr);
    EXPECT_EQ(Clipboard().GetLoadedHeights(), (std::vector<uint16_t>{64999, 10}));
}

TEST_F(PrefabTest, AnExactPasteCopiesTheCutHeightsAndTypesAndOneUndoRestoresThem)
{
    Landscape();
    const std::vector<uint16_t> heightsBefore = Heights();
    const std::vector<uint8_t> typesBefore = Types();
    Run("editor.SetPrefabSelection(point(600, 900), point(2900, 2000))");
    Run("h, hs, extra, t, ts, size, pos = editor.GetPrefabGrids() editor.SetPrefabGrids(h, hs, extra, t, ts)");
    // 2000 units away in x: the prefab's first vertex moves by the whole vertices of that.
    Run("pasted = editor.ApplyPrefabGrids(pos + point(2000, 0), true)");
    const int nShift = (600 + 1200 + 2000) / 300 - 4 - 2;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(Height(2 + nShift + i, 3 + j), heightsBefore[(3 + j) * 129 + 2 + i]) << i << "," << j;
            EXPECT_EQ(Type(2 + nShift + i, 3 + j), typesBefore[(3 + j) * 128 + 2 + i]) << i << "," << j;
        }
    EXPECT_EQ(Eval("tostring(pasted)"), Eval("tostring(box(pos + point(2000 - 1200, -600), pos + point(2000 + 1200, 600)))"));
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    Run("editor.Undo()");
    EXPECT_EQ(Heights(), heightsBefore);
    EXPECT_EQ(Types(), typesBefore);
    Run("editor.Redo()");
    EXPECT_EQ(Height(2 + nShift, 3), heightsBefore[3 * 129 + 2]);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PrefabTest, TransparentCellsPasteNothingYetThePasteIsRecorded)
{
    FillHeight(300);
    ASSERT_EQ(LoadGrids(4, 4, std::vector<uint16_t>(16, 5000), std::vector<uint8_t>(16, kRandomMap)), nullptr);
    Clipboard().Apply(TAV::Point(3000, 3000), true);
    EXPECT_EQ(Heights(), std::vector<uint16_t>(129 * 129, 300));
    EXPECT_EQ(Types(), std::vector<uint8_t>(128 * 128, 0));
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 1u);
    // Without a "RandomMap" type no cell is transparent, not even those of type 0.
    LoadTypes("TerrainTextures = {{name = 'Grass'}, {name = 'Sand'}}");
    MakeTerrain(129, 129);
    FillHeight(300);
    ASSERT_EQ(LoadGrids(4, 4, std::vector<uint16_t>(16, 5000), std::vector<uint8_t>(16, 0)), nullptr);
    EXPECT_EQ(Clipboard().GetTransparentType(), -1);
    Clipboard().Apply(TAV::Point(3000, 3000), true);
    ExpectHeights({
        {10, 10, 5000},
        {8, 8, 5000},
        {12, 12, 300},
    });
}

TEST_F(PrefabTest, ATurnedPasteLaysTheCellsAQuarterTurnRoundAndAddsThemToTheGround)
{
    FillHeight(500);
    // Cell (i, j) holds 100 + 10 i + j; the base is 100.
    std::vector<uint16_t> heights;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            heights.push_back(uint16_t(100 + 10 * i + j));
    std::vector<uint8_t> types(12, 1);
    types[0] = kRandomMap;
    ASSERT_EQ(LoadGrids(4, 3, heights, types), nullptr);
    EDIT::Prefab& prefab = Clipboard();
    prefab.MoveTo(TAV::Point(3000, 3000, 500));
    prefab.SetAngle(90.0f);
    const TAV::Box box = prefab.Apply(TAV::Point(0, 0), false);
    EXPECT_EQ(box, TAV::Box(TAV::Point(2100, 2100, TAV::nInvalidZ), TAV::Point(3900, 3900, TAV::nInvalidZ)));
    // Cell (i, j) lands on vertex (11 - j, 8 + i): the ground plus its height above the base.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Height(11 - j, 8 + i), 500 + 10 * i + j) << i << "," << j;
    ExpectHeights({{8, 8, 500}, {12, 9, 500}});
    // Types turn the same way, transparent cells left out.
    ExpectTypes({
        {10, 8, 0},
        {10, 9, 1},
        {9, 11, 1},
        {11, 8, 0},
    });
    // A large scale lifts the ground far up: it stops at the limit.
    prefab.SetAngle(0.0f);
    prefab.SetScale(600.0f);
    prefab.Apply(TAV::Point(0, 0), false);
    EXPECT_EQ(Height(10, 10), EDIT::kPrefabMaxHeight);
    Run("editor.Undo() editor.Undo()");
    EXPECT_EQ(Heights(), std::vector<uint16_t>(129 * 129, 500));
    EXPECT_EQ(Types(), std::vector<uint8_t>(128 * 128, 0));
}

TEST_F(PrefabTest, PlacementsFollowTheTurnedPrefab)
{
    FillHeight(800);
    ASSERT_EQ(LoadGrids(2, 2, {200, 200, 200, 200}, {0, 0, 0, 0}), nullptr);
    Clipboard().MoveTo(TAV::Point(3000, 3000, 800));
    Clipboard().SetAngle(90.0f);
    // An object 300 east of the origin ends 300 north of the prefab, a quarter turn further.
    Run("a, axis, s, p = editor.PrefabApplyTransform(point(1000, 1000), 600, point(0, 0, 4096), 150, point(1300, 1000))");
    EXPECT_EQ(Eval("a"), "6000");
    EXPECT_EQ(Eval("tostring(axis)"), Eval("tostring(point(0, 0, 4096))"));
    EXPECT_EQ(Eval("s"), "150");
    EXPECT_EQ(Eval("tostring(p)"), Eval("tostring(point(3000, 3300))"));
    // A height above the prefab's ground stays above the terrain there.
    Run("a, axis, s, p = editor.PrefabApplyTransform(point(1000, 1000), 0, point(0, 0, 4096), 100, point(1000, 1300, 350))");
    EXPECT_EQ(Eval("tostring(p)"), Eval("tostring(point(2700, 3000, 800 + 150))"));
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PrefabTest, MetresBecomeWorldUnitsByTheTruncatingRule)
{
    const std::pair<float, int32_t> cases[] = {{-1.0f, -99}, {-0.5f, -49}, {2.5f, 250}, {0.0f, 0}, {1.234f, 123}};
    for (const auto& [fMetres, nUnits] : cases)
        EXPECT_EQ(EDIT::MetresToWorldUnits(fMetres), nUnits) << fMetres;
}

TEST_F(PrefabTest, PointsLieOnThePrefabExceptOnTransparentTiles)
{
    std::vector<uint8_t> types(64, 0);
    types[0] = kRandomMap;  // the tile at the prefab's lower corner
    ASSERT_EQ(LoadGrids(8, 8, std::vector<uint16_t>(64, 100), types), nullptr);
    Clipboard().MoveTo(TAV::Point(3000, 3000, 0));
    struct Case {
        TAV::Point p;
        bool bExact, bInside;
    };
    const Case cases[] = {
        {{3000, 3000}, true, true},   {{1800, 1800}, true, false},  {{2100, 1800}, true, true},
        {{4199, 4199}, true, true},   {{4200, 3000}, true, false},  {{1800, 1800}, false, true},
        {{4200, 3000}, false, false}, {{1799, 3000}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clipboard().ContainsPoint(c.p, c.bExact), c.bInside) << c.p.x << "," << c.p.y << " " << c.bExact;
    // Turned by 45 degrees the corners are cut off.
    Clipboard().SetAngle(45.0f);
    EXPECT_FALSE(Clipboard().ContainsPoint(TAV::Point(1850, 1850), false));
    EXPECT_TRUE(Clipboard().ContainsPoint(TAV::Point(3000, 1400), false));
    EXPECT_EQ(Eval("editor.PrefabContainsPoint(point(3000, 1400), false)"), "true");
}

TEST_F(PrefabTest, ATypeDiscCopiesTheTurnedSourceIntoBothTypeGrids)
{
    // Types by column: 0 1 0 1 ... across a 10 x 10 prefab.
    std::vector<uint8_t> types(100);
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            types[j * 10 + i] = uint8_t(i % 2);
    ASSERT_EQ(LoadGrids(10, 10, std::vector<uint16_t>(100, 0), types), nullptr);
    TakeDirty(T());
    // A radius of one tile: the centre and its four neighbours. Turned by 90 degrees, columns
    // become rows.
    Run("editor.PrefabCopyType(point(6000, 6000), point(0, 0), 300, 90)");
    const int c = 20;
    ExpectTypes({
        {c, c, 1},  // source (5, 5)
        {c + 1, c, 1},
        {c, c + 1, 0},  // source (4, 5)
        {c, c - 1, 0},  // source (6, 5)
        {c + 1, c + 1, 0},  // outside the disc
    });
    EXPECT_EQ(T().m_pEffectiveTypeMap[c * 128 + c - 1], 1);
    EXPECT_FALSE(TakeDirty(T()).second.IsEmpty());
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 0u);
    // Nothing without a prefab.
    Run("editor.ClearPrefab() editor.PrefabCopyType(point(9000, 9000), point(0, 0), 300, 0)");
    EXPECT_EQ(Type(30, 30), 0);
    EXPECT_EQ(Type(30, 31), 0);
}

TEST_F(PrefabTest, BadTextsAndSizesAreRefusedWithOneReportAndTheClipboardKept)
{
    ASSERT_EQ(LoadGrids(2, 2, {1, 2, 3, 4}, {0, 1, 0, 1}), nullptr);
    const std::vector<uint16_t> kept = Clipboard().GetLoadedHeights();
    SetText("good", std::string(8, '\1'));
    SetText("abc", "abc");
    SetText("types", std::string("\0\1\0\1", 4));
    struct Case {
        const char* szCall;
        const char* szReport;
    };
    const Case cases[] = {
        {"editor.SetPrefabGrids('!!!!', point(2, 2), '', good, point(2, 2))",
         "EDIT::l_SetPrefabGrids: the heights text is shorter than its size"},
        {"editor.SetPrefabGrids(abc, point(2, 2), '', good, point(2, 2))",
         "EDIT::l_SetPrefabGrids: the heights text is shorter than its size"},
        {"editor.SetPrefabGrids(good, point(2, 2), '', 'AA', point(2, 2))",
         "EDIT::l_SetPrefabGrids: the types text is shorter than its size"},
        {"editor.SetPrefabGrids(good, point(2, 2), '', nil, point(2, 2))",
         "EDIT::l_SetPrefabGrids: the types text is shorter than its size"},
        {"editor.SetPrefabGrids(nil, point(0, 0), '', nil, point(0, 0))", "EDIT::l_SetPrefabGrids: no heights text"},
        {"editor.SetPrefabGrids(good, point(200, 2), '', good, point(2, 2))",
         "EDIT::l_SetPrefabGrids: the prefab is larger than the map"},
        {"editor.SetPrefabGrids(good, point(2, 2), '', good, point(2, 129))",
         "EDIT::l_SetPrefabGrids: the prefab is larger than the map"},
        {"editor.SetPrefabGrids(good, point(-2, 2), '', good, point(2, 2))", "EDIT::l_SetPrefabGrids: negative size"},
        {"editor.SetPrefabGrids(good, point(2, 2), '', good)", "EDIT::l_SetPrefabGrids: "},
        {"editor.SetPrefabGrids(good, 2, '', good, point(2, 2))", "EDIT::l_SetPrefabGrids: "},
        {"editor.ApplyPrefabGrids(point(1, 1))", "EDIT::l_ApplyPrefabGrids: "},
        {"editor.PrefabApplyTransform(point(1, 1), 0, point(0, 0, 1), 100)", "EDIT::l_PrefabApplyTransform: "},
        {"editor.PrefabContainsPoint(true, true)", "EDIT::l_PrefabContainsPoint: "},
        {"editor.PrefabCopyType(point(1, 1), point(1, 1), 300)", "EDIT::l_PrefabCopyType: "},
        {"editor.SetPrefabSelection(point(1, 1))", "EDIT::l_SetPrefabSelection: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCall);
        Run((std::string("local function f(...) n, v = select('#', ...), (...) end f(") + c.szCall + ")").c_str());
        EXPECT_EQ(Eval("n .. tostring(v)"), "1nil");
        const std::vector<std::string> reports = TakeReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], c.szReport);
        EXPECT_TRUE(Clipboard().IsActive());
        EXPECT_EQ(Clipboard().GetLoadedHeights(), kept);
    }
    // The same texts with their sizes are taken.
    Run("editor.SetPrefabGrids(good, point(2, 2), '', types, point(2, 2))");
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(Clipboard().GetLoadedHeights(), (std::vector<uint16_t>(4, 0x0101)));
}

TEST_F(PrefabTest, WithoutAPrefabTheFunctionsGiveTheirNeutralResults)
{
    FillHeight(300);
    EXPECT_EQ(Eval("editor.IsPrefabActive()"), "false");
    EXPECT_EQ(Eval("tostring(editor.ApplyPrefabGrids(point(3000, 3000), true))"), Eval("tostring(box(0, 0, 0, 0))"));
    EXPECT_EQ(Eval("editor.PrefabContainsPoint(point(0, 0), false)"), "false");
    Run("a, axis, s, p = editor.PrefabApplyTransform(point(0, 0), 60, point(0, 0, 4096), 100, point(5, 6))");
    EXPECT_EQ(Eval("a .. ' ' .. s .. ' ' .. tostring(p)"), "60 100 " + Eval("tostring(point(5, 6))"));
    EXPECT_EQ(m_pEditor->GetUndoQueue().GetUndoCount(), 0u);
    EXPECT_EQ(Heights(), std::vector<uint16_t>(129 * 129, 300));
    EXPECT_TRUE(TakeReports().empty());
}

}  // namespace
