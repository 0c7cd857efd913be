// The breadth-first flood over pass cells that the reachability searches and the formation placement share, the straight-walk region and snapping a slot into it.
#include "Orb/Movement/CellFlood.h"

#include "Orb/Movement/CellGeometry.h"
#include "Orb/Movement/PathAdvance.h"
#include "Orb/Terrain/TerrainLuaChecks.h"
#include "Tav/Core/crPoint.h"

#include <cstdlib>

namespace ORB {

bool CellFlood::Seed(ICellVisitor& visitor, int32_t x, int32_t y)
{
    if (!visitor.Offer(*this, x, y, x, y, 0))
        return false;
    m_queue.push_back({x, y, x, y});
    return true;
}

bool CellFlood::Run(ICellVisitor& visitor)
{
    if (m_nLevel == 0) {
        m_nRemaining = int32_t(m_queue.size());
        m_nLevel = 1;
    }
    m_bStop = false;
    static constexpr int32_t kSteps[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    while (!m_bStop && !m_queue.empty()) {
        const FloodEntry e = m_queue.front();
        for (const auto& step : kSteps) {
            const int32_t x = e.x + step[0], y = e.y + step[1];
            if (visitor.Offer(*this, x, y, e.ox, e.oy, m_nLevel))
                m_queue.push_back({x, y, e.ox, e.oy});
        }
        m_queue.pop_front();
        if (--m_nRemaining <= 0) {
            ++m_nLevel;
            m_nRemaining = int32_t(m_queue.size());
        }
    }
    return m_queue.empty();
}

StraightReach::StraightReach(const Terrain* pTerrain, uint8_t uPassMask, const TAV::Point& boxMin,
                             const TAV::Point& size)
    : m_pTerrain(pTerrain), m_uPassMask(uPassMask), m_mask(boxMin, size, true)
{
}

bool StraightReach::Offer(CellFlood&, int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t nLevel)
{
    if (m_mask.Get(x, y) || !m_pTerrain || !IsCellPassable(*m_pTerrain, m_uPassMask, {x, y}))
        return false;
    // A 4-neighbour walk and the Manhattan distance share their parity, so this keeps exactly the
    // cells reached at their Manhattan distance: every step went one cell farther from the seed.
    if (int64_t(nLevel) > std::llabs(int64_t(ox) - x) + std::llabs(int64_t(oy) - y) + 1)
        return false;
    m_mask.Set(x, y, true);
    return true;
}

const char* FindClassPassability(int32_t nClass, const Terrain*& pTerrain, uint8_t& uPassMask)
{
    if (nClass < 0 || nClass >= kPfClassCount)
        return g_szClassRange;
    const PfClass* pClass = GetRealmPfClass(nClass);
    pTerrain = GetRealmPathTerrain();
    if (!pClass || !pTerrain)
        return g_szTerrainMissing;
    uPassMask = pClass->passMask;
    return nullptr;
}

TAV::Point SnapToRegion(const TAV::Point& slot, const TAV::Point& formPt, const TAV::BitMask2D& mask)
{
    if (mask.Get(slot.x / kPassCellSize, slot.y / kPassCellSize))
        return slot;
    TAV::CellLineIterator walk(slot, formPt);
    TAV::Point cell;
    while (walk.Next(cell))
        if (mask.Get(cell.x, cell.y))
            return {cell.x * kPassCellSize + kPassCellSize / 2, cell.y * kPassCellSize + kPassCellSize / 2,
                    TAV::nInvalidZ};
    return formPt;
}

}  // namespace ORB
