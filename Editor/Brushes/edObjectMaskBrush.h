// The base of the object brushes that mark the metre cells their stroke covers: the metre mask borrowed from the current editor, the stroke's points, box and radius, and the stroke steps.
#pragma once

#include <cstdint>

#include "Editor/Core/edBrush.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// Each stroke point continues the stroke by one step of the brush's own; the objects under the
// marked cells are visited through the map.
class ObjectMaskBrush : public IEditBrush, public ORB::IMapEnum {
public:
    // Gives the metre mask back.
    void Detach() override;
    void ContinueStroke(const TAV::Point& pos) override { StrokeStep(pos); }

protected:
    // Marks the segment from the last stroke point to pos and acts on what it covers.
    virtual void StrokeStep(const TAV::Point& pos) = 0;
    // Borrows the current editor's metre mask when there is a terrain and the editor has one.
    void BorrowMask(ORB::Terrain* pTerrain);
    // The square of the brush radius around pos, as the stroke box grows by it.
    TAV::Box BrushSquare(const TAV::Point& pos) const;

    float* m_pMask = nullptr;
    int32_t m_nMaskW = 0, m_nMaskH = 0;
    TAV::Point m_Prev{INT32_MAX, INT32_MAX, TAV::nInvalidZ};
    TAV::Point m_Last{INT32_MAX, INT32_MAX, TAV::nInvalidZ};
    TAV::Box m_StrokeBox;
    int32_t m_nRadius = 0;
};

}  // namespace EDIT
