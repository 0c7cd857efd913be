// The water brushes: add water, which fills the basin under the cursor up to the cursor's ground height as it moves, and remove water, which drains the body under a click.
#pragma once

#include <cstdint>

#include "Editor/Core/edBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// Each step drains the body under the cursor and floods from the cursor at its ground height, so
// dragging down a slope lowers the water step by step. The stroke's operation keeps the water of
// every cell any step touched.
class AddWaterBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override { Step(pos); }
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

    const TAV::Box& GetChangeBox() const { return m_ChangeBox; }

private:
    void Step(const TAV::Point& pos);

    ORB::Terrain* m_pTerrain = nullptr;
    uint16_t* m_pSavedWater = nullptr;
    TAV::Box m_ChangeBox;
    TAV::Point m_Last{0, 0};
};

// A click drains the connected body of water under it; dragging drains no further bodies.
class RemoveWaterBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point&) override {}
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

private:
    ORB::Terrain* m_pTerrain = nullptr;
    uint16_t* m_pSavedWater = nullptr;
    TAV::Box m_ChangeBox;
};

}  // namespace EDIT
