// The passability brush, which paints discs of forced passable or forced impassable cells, or clears both, into the terrain's forced-passability grids.
#pragma once

#include <cstdint>
#include <memory>

#include "Editor/Core/edBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// Work modes: what a stroke's discs do.
enum PassWorkMode : int32_t {
    kPassForcePassable = 1,
    kPassForceImpassable = 2,
    kPassClearBoth = 3,
};

// Each stroke starts from copies of both forced grids and hands back the operation over the box
// its own discs covered; any mode other than the three paints nothing.
class PassabilityBrush : public IEditBrush {
public:
    ~PassabilityBrush() override { Detach(); }
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override { Step(pos); }
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

    int32_t GetWorkMode() const { return m_nWorkMode; }
    void SetWorkMode(int32_t nMode) { m_nWorkMode = nMode; }
    const TAV::Box& GetStrokeBox() const { return m_StrokeBox; }

private:
    void Step(const TAV::Point& pos);

    ORB::Terrain* m_pTerrain = nullptr;
    std::unique_ptr<ORB::PassGrid> m_pSavedImpass;
    std::unique_ptr<ORB::PassGrid> m_pSavedPass;
    TAV::Box m_StrokeBox;
    int32_t m_nWorkMode = kPassForceImpassable;
};

// The work mode of the editor's passability brush, 2 when its slot holds none.
int32_t PassBrushGetWorkMode();
// Sets the work mode of the editor's passability brush, when its slot holds one.
void PassBrushSetWorkMode(int32_t nMode);

}  // namespace EDIT
