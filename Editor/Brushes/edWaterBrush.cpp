// The add-water and remove-water brushes: drain and flood steps, their notifications and the height operations with water copies.
#include "Editor/Brushes/edWaterBrush.h"

#include <algorithm>

#include "Editor/Core/edEditor.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace EDIT {

namespace {

// Drains and floods water bodies and records each stroke as a height operation. Both brushes
// borrow the editor's saved water grid at Attach, copy the terrain's water into it when a stroke
// begins, and collect the touched area in a change box that EndStroke turns into the operation.
// The adding brush drains and refills at every new cursor position; the removing one acts on the
// press alone.
constexpr uint32_t kWaterChangeMask = 0x800;

// The editor's saved water grid when it is sized for this terrain, else null.
uint16_t* BorrowSavedWater(ORB::Terrain* pTerrain)
{
    if (!pTerrain || !g_pEditor)
        return nullptr;
    const size_t uWater = size_t(std::max(pTerrain->GetWMapWidth(), 0)) * size_t(std::max(pTerrain->GetWMapHeight(), 0));
    std::vector<uint16_t>& saved = g_pEditor->m_WaterBefore;
    // The test for more than 0 keeps an empty saved grid from matching a terrain that has no water
    // cells.
    return saved.size() == uWater && uWater > 0 ? saved.data() : nullptr;
}

void SaveWater(const ORB::Terrain& terrain, uint16_t* pSaved)
{
    std::copy_n(terrain.m_pWaterHeightMap, size_t(terrain.GetWMapWidth()) * size_t(terrain.GetWMapHeight()), pSaved);
}

void NotifyWater(ORB::Terrain& terrain, const TAV::Box& box)
{
    terrain.InvalidateHeight(box);
    terrain.InvalidatePassability(box);
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(box, kWaterChangeMask);
}

// The ground is not changed: before and after share the terrain's heights.
TAV::RefPtr<IEditOp> MakeWaterOp(const ORB::Terrain& terrain, const uint16_t* pSavedWater, const TAV::Box& box)
{
    return MakeHeightEditOp(terrain.m_pHeightMap, pSavedWater, terrain.m_pHeightMap, terrain.m_pWaterHeightMap, box,
                            terrain.GetMapWidth(), terrain.GetMapHeight());
}

}  // namespace

void AddWaterBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pSavedWater = BorrowSavedWater(pTerrain);
    // The terrain is kept only together with a fitting saved grid, so testing m_pTerrain in the
    // stroke methods covers both pointers.
    m_pTerrain = m_pSavedWater ? pTerrain : nullptr;
}

void AddWaterBrush::Detach()
{
    m_pTerrain = nullptr;
    m_pSavedWater = nullptr;
}

void AddWaterBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain)
        return;
    // The copy must come before the first Step, or undo would return to water this stroke had
    // already changed.
    SaveWater(*m_pTerrain, m_pSavedWater);
    m_ChangeBox = TAV::Box{};
    Step(pos);
    MarkBrushOperationExecuted();
}

void AddWaterBrush::Step(const TAV::Point& pos)
{
    // A cursor that stays at the same point, z included, would only drain and refill the same
    // body, so the step is skipped.
    if (!m_pTerrain || pos.x == TAV::nInvalidZ || (pos.x == m_Last.x && pos.y == m_Last.y && pos.z == m_Last.z))
        return;
    m_Last = pos;
    const int nW = m_pTerrain->GetHMapWidth(), nH = m_pTerrain->GetHMapHeight();
    // The water level is the ground height sampled at the cursor, not the z passed in with the
    // position.
    const uint16_t uLevel = uint16_t(ORB::SampleHeightMap(pos, ORB::Terrain::HTILE_SIZE, m_pTerrain->m_pHeightMap, nW, nH));
    TAV::Box removed, flooded;
    // The drain must come first; done after the flood, it would take away the water just laid.
    m_pTerrain->RemoveWaterBody(pos, &removed, TAV::Box{});
    m_pTerrain->FloodFillWater(pos, &flooded, nW * nH, uLevel);
    // Cells that fell dry matter as much as cells newly flooded, so both boxes go into the
    // notification and into the stroke's change box.
    TAV::Box step = removed;
    step.AddBox(flooded);
    m_ChangeBox.AddBox(step);
    NotifyWater(*m_pTerrain, step);
}

void AddWaterBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    if (!m_pTerrain)
        return;
    Step(pos);
    // Forgetting the last position lets the next stroke work even if it starts at the very same
    // point.
    m_Last = TAV::Point(TAV::nInvalidZ, TAV::nInvalidZ, TAV::nInvalidZ);
    pOp = MakeWaterOp(*m_pTerrain, m_pSavedWater, m_ChangeBox);
}

void RemoveWaterBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pSavedWater = BorrowSavedWater(pTerrain);
    m_pTerrain = m_pSavedWater ? pTerrain : nullptr;
}

void RemoveWaterBrush::Detach()
{
    m_pTerrain = nullptr;
    m_pSavedWater = nullptr;
}

void RemoveWaterBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain)
        return;
    SaveWater(*m_pTerrain, m_pSavedWater);
    m_ChangeBox = TAV::Box{};
    // The drained area goes straight into the change box, which then serves both the notification
    // and the undo operation.
    m_pTerrain->RemoveWaterBody(pos, &m_ChangeBox, TAV::Box{});
    NotifyWater(*m_pTerrain, m_ChangeBox);
    MarkBrushOperationExecuted();
}

void RemoveWaterBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    if (m_pTerrain)
        pOp = MakeWaterOp(*m_pTerrain, m_pSavedWater, m_ChangeBox);
}

}  // namespace EDIT
