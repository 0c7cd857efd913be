// The smoothing brush: moves the ground under the stroke toward a Gaussian-smoothed copy of itself, computed once per stroke around the camera's view, and keeps working while the button is held.
#pragma once

#include <cstdint>
#include <vector>

#include "Editor/Brushes/edTerrainBrush.h"

namespace EDIT {

// A region of vertices, min included and max excluded.
struct VertexRegion {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The world-unit region (x0, y0)-(x1, y1) whose vertices get a smoothed target, from a camera eye
// and forward direction in metres: a band across the view, three times its reach on one side.
VertexRegion SmoothingRegion(const TAV::Vec3f& eye, const TAV::Vec3f& forward);

class SmoothHeightBrush : public TerrainBrushBase<IEditBrushWithTick> {
public:
    static constexpr uint16_t kNoTarget = 0xFFFF;

    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override { OnTick(pos); }
    void Apply() override;
    void OnTick(const TAV::Point& pos) override;

    const std::vector<uint16_t>& GetTargets() const { return m_Targets; }
    // The 7 x 7 weighted average of the heights around every vertex of the region (world units)
    // that lies on the grid, the region's upper bounds excluded.
    void ComputeTargets(const VertexRegion& worldRegion);

private:
    bool IsShore(int32_t x, int32_t y) const;

    std::vector<uint16_t> m_Targets;
    bool m_bProtectWater = false;
};

}  // namespace EDIT
