// The select-prefab brush: the dragged rectangle that a prefab is cut from, widened to whole tiles, with its size on the status line and its preview over the terrain.
#pragma once

#include "Editor/Core/edBrush.h"
#include "Tav/Core/crGeomTypes.h"

struct luaL_Reg;

namespace EDIT {

class SelectPrefabBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override {}
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

    // The rectangle from a to b (2-D) clipped to the map, the tile region around it, and the
    // size shown on the status line.
    void SetRegion(const TAV::Point& a, const TAV::Point& b);
    // The tile grid (for regions under 100 tiles each way) and the outline (render thread).
    void Draw();
    void DrawPreview(const TAV::Point&, int32_t, int32_t, int32_t) override { Draw(); }

    const TAV::Box& GetRegion() const { return m_Region; }
    const TAV::Box& GetTileRegion() const { return m_TileRegion; }
    bool IsRegionEmpty() const { return m_Region.IsEmpty(); }

private:
    void EmptyRegion();

    TAV::Box m_Region{TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
    TAV::Box m_TileRegion{TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ)};
    TAV::Point m_Press{0, 0, TAV::nInvalidZ};
};

// The editor's select-prefab brush; null without one.
SelectPrefabBrush* GetSelectPrefabBrush();
// editor.IsPrefabSelectionEmpty, SetPrefabSelection and GetPrefabGrids.
const luaL_Reg* GetPrefabSelectionLib();

}  // namespace EDIT
