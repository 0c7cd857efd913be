// The select-prefab brush: its strokes, the region and tile region, the status line and the preview grid.
#include "Editor/Brushes/edPrefabBrush.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Editor/Core/edCursorDraw.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edPrefab.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// The preview draws the tile grid only below this many tiles each way.
constexpr int64_t kGridPreviewTiles = 100;
constexpr uint32_t kGridColor = 0xFFFF0000;

}  // namespace

// Both boxes go back to the single point (0, 0) together, so the tile region never outlives the
// region it was widened from. Draw and the script functions test only m_Region to decide whether
// there is a selection.
void SelectPrefabBrush::EmptyRegion()
{
    m_Region = TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ));
    m_TileRegion = m_Region;
}

void SelectPrefabBrush::Attach(ORB::Terrain*)
{
    EmptyRegion();
}

// The old selection is dropped at the press, so a click without a drag leaves the brush with an
// empty region. The press point is kept because each later move rebuilds the whole rectangle from
// it.
void SelectPrefabBrush::BeginStroke(const TAV::Point& pos)
{
    EmptyRegion();
    m_Press = pos;
}

void SelectPrefabBrush::ContinueStroke(const TAV::Point& pos)
{
    SetRegion(m_Press, pos);
}

// Selecting changes nothing on the map, so the operation is reset to null. The region itself was
// already set by the last ContinueStroke.
void SelectPrefabBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    pOp.Reset();
    if (!g_pEditor)
        return;
    g_pEditor->GetState().m_asStatusText[0] = "Select Prefab";
    g_pEditor->UpdateInterface();
}

void SelectPrefabBrush::SetRegion(const TAV::Point& a, const TAV::Point& b)
{
    // A drag may run in any direction; sorting the corners gives a proper box, e.g. from (900,
    // 200) to (300, 700) becomes (300, 200)-(900, 700).
    const TAV::Box dragged(TAV::Point(std::min(a.x, b.x), std::min(a.y, b.y), TAV::nInvalidZ),
                           TAV::Point(std::max(a.x, b.x), std::max(a.y, b.y), TAV::nInvalidZ));
    ORB::Terrain* pTerrain = CurrentTerrain();
    // Without a terrain both sizes are 0, the map box ends at -1, and the check below turns the
    // result into the empty region.
    const int32_t nMapW = pTerrain ? pTerrain->GetMapWidth() : 0, nMapH = pTerrain ? pTerrain->GetMapHeight() : 0;
    m_Region = TAV::Box::Intersect(
        dragged, TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(nMapW - 1, nMapH - 1, TAV::nInvalidZ)));
    // A drag wholly off the map leaves nothing rather than an inverted box.
    if (m_Region.min.x > m_Region.max.x || m_Region.min.y > m_Region.max.y)
        EmptyRegion();
    // The lower edge is rounded down and the upper edge up, so the tile region always encloses the
    // exact one. A region from 1.5 to 3.2 tiles becomes 1 to 4, shown as a size of 3; an edge
    // already on a tile border stays there.
    auto down = [](int32_t v) { return int32_t(std::floor(float(v) / float(kPrefabTile))) * kPrefabTile; };
    auto up = [](int32_t v) { return int32_t(std::ceil(float(v) / float(kPrefabTile))) * kPrefabTile; };
    m_TileRegion = TAV::Box(TAV::Point(down(m_Region.min.x), down(m_Region.min.y), TAV::nInvalidZ),
                            TAV::Point(up(m_Region.max.x), up(m_Region.max.y), TAV::nInvalidZ));
    if (!g_pEditor)
        return;
    const int32_t nTilesW = (m_TileRegion.max.x - m_TileRegion.min.x) / kPrefabTile;
    const int32_t nTilesH = (m_TileRegion.max.y - m_TileRegion.min.y) / kPrefabTile;
    g_pEditor->GetState().m_asStatusText[1] =
        "Selected size: (" + std::to_string(nTilesW) + ", " + std::to_string(nTilesH) + ")";
    g_pEditor->UpdateInterface();
}

void SelectPrefabBrush::Draw()
{
    // Nothing is selected: no grid at the map's corner.
    if (m_Region.IsEmpty())
        return;
    const TAV::Box& t = m_TileRegion;
    // Same tile count as in SetRegion, but widened to 64 bits before subtracting.
    const int64_t nTilesW = (int64_t(t.max.x) - t.min.x) / kPrefabTile;
    const int64_t nTilesH = (int64_t(t.max.y) - t.min.y) / kPrefabTile;
    if (nTilesW < kGridPreviewTiles && nTilesH < kGridPreviewTiles) {
        // The end is included so that the closing border is drawn too: 3 tiles take 4 lines.
        for (int32_t x = t.min.x; x <= t.max.x; x += kPrefabTile)
            DrawTerrainLine(TAV::Point(x, t.min.y), TAV::Point(x, t.max.y), kGridColor);
        for (int32_t y = t.min.y; y <= t.max.y; y += kPrefabTile)
            DrawTerrainLine(TAV::Point(t.min.x, y), TAV::Point(t.max.x, y), kGridColor);
    }
    // The outline follows the exact region, not the tile region, and is drawn even when the grid
    // is too large to show.
    DrawTerrainRect(m_Region);
}

// Also null when the slot holds a brush of another type, since the cast is checked. Callers must
// test the result.
SelectPrefabBrush* GetSelectPrefabBrush()
{
    if (!g_pEditor || !g_pEditor->AreBrushesCreated())
        return nullptr;
    return dynamic_cast<SelectPrefabBrush*>(g_pEditor->GetBrush(kSlotSelectPrefab));
}

// ---------------------------------------------------------------------------------------------
// The script functions of the brush's region.

namespace {

// Without a brush the answer is false, the same as for a brush that holds a region.
int l_IsPrefabSelectionEmpty(lua_State* L)
{
    const SelectPrefabBrush* pBrush = GetSelectPrefabBrush();
    return ORB::LuaPushBool(L, pBrush && pBrush->IsRegionEmpty());
}

// Goes through the same path as a drag, so the points may come in any order, are clipped to the
// map and update the status line. Does nothing without a brush.
void SetPrefabSelection(TAV::Point a, TAV::Point b)
{
    if (SelectPrefabBrush* pBrush = GetSelectPrefabBrush())
        pBrush->SetRegion(a, b);
}

// Returns seven values in a fixed order whether or not there is a selection; with none they come
// from a default PrefabTexts.
int l_GetPrefabGrids(lua_State* L)
{
    PrefabTexts texts;
    const SelectPrefabBrush* pBrush = GetSelectPrefabBrush();
    if (pBrush && !pBrush->IsRegionEmpty()) {
        // A prefab of its own: the clipboard keeps what it holds.
        Prefab cut;
        // The cut takes the widened tile region, so it can reach past the rectangle the user
        // dragged.
        cut.CopyFromTerrain(pBrush->GetTileRegion());
        texts = cut.Export();
        cut.Clear();
    }
    ORB::LuaPushStdString(L, texts.sHeights);
    ORB::LuaPushPoint(L, texts.heightsSize);
    ORB::LuaPushStdString(L, texts.sExtra);
    ORB::LuaPushStdString(L, texts.sTypes);
    ORB::LuaPushPoint(L, texts.typesSize);
    ORB::LuaPushPoint(L, texts.worldSize);
    ORB::LuaPushPoint(L, texts.position);
    return 7;
}

using EditLabels = ORB::LuaLabels<"EDIT::l_">;

const luaL_Reg kPrefabSelectionLib[] = {
    {"IsPrefabSelectionEmpty", l_IsPrefabSelectionEmpty},
    EditLabels::Fn<"SetPrefabSelection", SetPrefabSelection, ORB::LuaNeutral::Nil>,
    {"GetPrefabGrids", l_GetPrefabGrids},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetPrefabSelectionLib()
{
    return kPrefabSelectionLib;
}

}  // namespace EDIT
