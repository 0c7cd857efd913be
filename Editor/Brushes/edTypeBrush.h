// The terrain type brush, which paints terrain types onto the map's tiles by steepness, brush pattern and transitions, and the scripts' next and previous type steps.
#pragma once

#include <cstdint>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// Tiles whose corner lies within the brush size of the stroke are painted: the vertical type where
// all five normals around the tile are steep, else the horizontal one; the pattern picks primary or
// secondary; at the painted area's border, unless Alt is held, the primary gives way to the
// transition toward the neighbour. With Ctrl only tiles of the type under the stroke's start are
// painted. A stroke whose horizontal or vertical type lies outside the type table is refused.
class TerrainTypeBrush : public IEditBrush {
public:
    TerrainTypeBrush();
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override { Step(pos); }
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void Apply() override;

    // The type after (before) the editor state's vertical or horizontal type, wrapping to 0
    // (to the highest index).
    int32_t GetNextTerrainType(bool bVertical) const;
    int32_t GetPrevTerrainType(bool bVertical) const;
    int32_t GetHighestType() const { return m_nHighestType; }
    const TAV::Box& GetStrokeBox() const { return m_StrokeBox; }

    // Tests compare the per-segment repaint with the repaint of the whole stroke box.
    bool m_bWholeBoxApply = false;

private:
    void Step(const TAV::Point& pos);
    bool IsSteep(int32_t x, int32_t y) const;
    bool IsSteepCached(int32_t x, int32_t y);

    ORB::Terrain* m_pTerrain = nullptr;
    std::vector<uint8_t> m_SavedTypes;
    std::vector<float> m_Weights;
    // Per tile, whether the ground is steep (1 flat, 2 steep, 0 not yet looked at): a type stroke
    // leaves the heights alone, and each tile is repainted by several segments.
    std::vector<uint8_t> m_Steep;
    TAV::Point m_Prev{TAV::nInvalidZ, 0};
    TAV::Point m_Last{TAV::nInvalidZ, 0};
    TAV::Point m_Start{0, 0};
    TAV::Box m_StrokeBox;
    // The tiles the next Apply repaints: the new segment's box and one tile around it, where the
    // weights, and so the borders that choose transitions, changed. Elsewhere a repaint would
    // write what the tiles already hold.
    TAV::Box m_ApplyBox;
    float m_fVerticalThreshold = 0.0f;
    int32_t m_nHorizontalType = 0;
    int32_t m_nVerticalType = 0;
    int32_t m_nStartType = 0;
    int32_t m_nSize = 0;
    int32_t m_nHighestType = -1;
    bool m_bRefused = false;
};

// The script forms: 0 when the current brush is not a type brush.
int32_t GetNextTerrainType(bool bVertical);
int32_t GetPrevTerrainType(bool bVertical);

}  // namespace EDIT
