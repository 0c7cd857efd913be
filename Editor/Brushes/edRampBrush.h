// The terrain ramp brush, which lays an evenly sloped ramp as wide as twice the brush size between the press and the last drag point, and its slope-coloured cursor.
#pragma once

#include <cstdint>

#include "Editor/Core/edBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// While dragging only the ramp's outline moves; the release writes the plane once. A release
// without any move writes nothing: its end point would be left over from an earlier stroke.
class TerrainRampBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void DrawPreview(const TAV::Point& pos, int32_t nRadius, int32_t nSize, int32_t nHeightChange) override;

    // The cursor's colour: red when the slope from A (with its ground height) to the point P at
    // ground height h passes gx.EditorRampThreshold, else white.
    static uint32_t SlopeColor(const TAV::Point& A, const TAV::Point& P, int32_t h);
    // p kept 2S inside the map, with the ground height there.
    TAV::Point ClampIntoMap(const TAV::Point& p) const;

    const TAV::Point& GetStart() const { return m_A; }
    const TAV::Point& GetEnd() const { return m_B; }
    const TAV::Box& GetRampBox() const { return m_RampBox; }
    bool IsDragging() const { return m_bDragging; }

private:
    void Build(int nMode);
    void DropPrevious();

    ORB::Terrain* m_pTerrain = nullptr;
    uint16_t* m_pSavedHeights = nullptr;
    TAV::Box m_RampBox;
    TAV::Point m_A{0, 0};
    TAV::Point m_B{0, 0};
    bool m_bDragging = false;
    bool m_bMoved = false;
    int32_t m_nHalfWidth = 0;
    TAV::Point m_aTriangles[2][3];
};

}  // namespace EDIT
