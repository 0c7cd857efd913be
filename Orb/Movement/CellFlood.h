// The breadth-first flood over pass cells that the reachability searches and the formation placement share, the straight-walk region and snapping a slot into it.
#pragma once

#include "Tav/Core/crBitMask.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <deque>

namespace ORB {

class Terrain;

// A queued cell and the seed it was reached from.
struct FloodEntry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t ox = 0;
    int32_t oy = 0;
};

class CellFlood;

// Decides, for a cell the flood offers, whether it joins the queue; marks what it accepts.
class ICellVisitor {
public:
    virtual ~ICellVisitor() = default;
    // nLevel: the flood distance (in 4-neighbour steps) of the offered cell; 0 for a seed.
    virtual bool Offer(CellFlood& flood, int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t nLevel) = 0;
};

// Level by level, first in first out. A visitor may call Stop: the flood pauses once every
// neighbour of the cell being expanded has been offered, and a later Run continues exactly
// there. The cell being expanded leaves the queue only after its four neighbours were offered,
// so a visitor that raises a script error midway leaves the flood resumable: the neighbours
// already offered are marked and are not offered twice.
class CellFlood {
public:
    // Offers the cell to the visitor at level 0 with itself as origin and queues it when accepted.
    bool Seed(ICellVisitor& visitor, int32_t x, int32_t y);
    // Queues the cell at level 0 without asking any visitor.
    void Push(int32_t x, int32_t y) { m_queue.push_back({x, y, x, y}); }
    // Expands until the queue is empty (true) or a visitor asked to stop (false).
    bool Run(ICellVisitor& visitor);
    void Stop() { m_bStop = true; }
    bool IsFinished() const { return m_queue.empty(); }
    int32_t GetLevel() const { return m_nLevel; }

private:
    std::deque<FloodEntry> m_queue;
    int32_t m_nLevel = 0;
    int32_t m_nRemaining = 0;
    bool m_bStop = false;
};

// The cells a unit reaches from the seeds by straight, detour-free walks: a cell joins when it is
// passable and the flood reaches it at its Manhattan distance from its seed. The mask covers the
// search box; cells outside count as marked.
class StraightReach : public ICellVisitor {
public:
    // A missing terrain makes every cell impassable.
    StraightReach(const Terrain* pTerrain, uint8_t uPassMask, const TAV::Point& boxMin, const TAV::Point& size);
    bool Offer(CellFlood& flood, int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t nLevel) override;
    const TAV::BitMask2D& GetMask() const { return m_mask; }

private:
    const Terrain* m_pTerrain;
    uint8_t m_uPassMask;
    TAV::BitMask2D m_mask;
};

// The current realm's pass terrain and the pass mask of class nClass: null, or the reason
// (g_szClassRange for a class outside 0..6, g_szTerrainMissing without a terrain or settings).
const char* FindClassPassability(int32_t nClass, const Terrain*& pTerrain, uint8_t& uPassMask);

// The slot itself when its cell is set in the mask (cells outside the mask count as set);
// otherwise the centre of the first set cell on the cell walk from the slot toward the formation
// point; the formation point when there is none.
TAV::Point SnapToRegion(const TAV::Point& slot, const TAV::Point& formPt, const TAV::BitMask2D& mask);

}  // namespace ORB
