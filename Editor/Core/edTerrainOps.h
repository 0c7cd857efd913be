// The undoable terrain changes: vertex heights with the water heights, terrain types, and the forced passability grids, each kept as the covered rectangle before and after.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Editor/Core/edEditOp.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crHierarchicalBitGrid.h"

namespace EDIT {

// What a change of terrain types reports to the realm: terrain type surfaces.
constexpr uint32_t kTypeChangeMask = 0x10;

// A rectangle of grid cells: first column and row, and the counts; empty when either count is 0.
struct CellRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t nW = 0;
    int32_t nH = 0;
    bool IsEmpty() const { return nW <= 0 || nH <= 0; }
};

// The box clipped to the map (0, 0)-(map width, map height), z invalid; bEmpty when nothing of it
// lies on the map.
TAV::Box ClipEditBox(const TAV::Box& box, int32_t nMapW, int32_t nMapH, bool& bEmpty);
// The cells of nCell units that a clipped box covers on a grid of nGridW x nGridH cells. Vertex
// grids (bInclusive) take the cells from min / nCell to max / nCell, both included; tile grids take
// them up to, not including, the first cell at or beyond max, and at least one.
CellRect CoverCells(const TAV::Box& box, int32_t nCell, bool bInclusive, int32_t nGridW, int32_t nGridH);

// Vertex heights, and water heights when both water grids were given.
class HeightEditOp : public IEditOp {
public:
    HeightEditOp(const uint16_t* pHeightsBefore, const uint16_t* pWaterBefore, const uint16_t* pHeightsAfter,
                 const uint16_t* pWaterAfter, const TAV::Box& box, int32_t nMapW, int32_t nMapH);
    void Redo(ORB::Realm* pRealm) override { Apply(pRealm, m_HeightsAfter, m_WaterAfter); }
    void Undo(ORB::Realm* pRealm) override { Apply(pRealm, m_HeightsBefore, m_WaterBefore); }

    TAV::Box m_Box;
    CellRect m_Heights;
    CellRect m_Water;
    std::vector<uint16_t> m_HeightsBefore, m_HeightsAfter;
    std::vector<uint16_t> m_WaterBefore, m_WaterAfter;

private:
    void Apply(ORB::Realm* pRealm, const std::vector<uint16_t>& heights, const std::vector<uint16_t>& water);
};

// The map's base terrain types; the types in effect are rebuilt from them and the objects' type
// surfaces.
class TypeEditOp : public IEditOp {
public:
    TypeEditOp(const uint8_t* pTypesBefore, const uint8_t* pTypesAfter, const TAV::Box& box, int32_t nMapW,
               int32_t nMapH);
    void Redo(ORB::Realm* pRealm) override { Apply(pRealm, m_After); }
    void Undo(ORB::Realm* pRealm) override { Apply(pRealm, m_Before); }

    TAV::Box m_Box;
    CellRect m_Tiles;
    std::vector<uint8_t> m_Before, m_After;

private:
    void Apply(ORB::Realm* pRealm, const std::vector<uint8_t>& types);
};

// How a bit grid holds each block a cell rectangle touches: 0 all clear, 1 all set, 2 explicit
// bits. The grids' checksums and stored files tell an explicit all-clear block from a clear one.
struct BlockKinds {
    int32_t bx0 = 0;
    int32_t by0 = 0;
    int32_t nW = 0;
    int32_t nH = 0;
    std::vector<uint8_t> kinds;
};

// The forced impassable and forced passable grids. Writing the cells back also gives the blocks
// they touch their former form, so an undone stroke leaves the grids as they were in every byte.
class PassabilityEditOp : public IEditOp {
public:
    using Grid = TAV::BitGrid64;
    PassabilityEditOp(const Grid* pImpassBefore, const Grid* pPassBefore, const Grid* pImpassAfter,
                      const Grid* pPassAfter, const TAV::Box& box, int32_t nMapW, int32_t nMapH);
    void Redo(ORB::Realm* pRealm) override
    {
        Apply(pRealm, m_pImpassAfter.get(), m_pPassAfter.get(), m_ImpassKindsAfter, m_PassKindsAfter);
    }
    void Undo(ORB::Realm* pRealm) override
    {
        Apply(pRealm, m_pImpassBefore.get(), m_pPassBefore.get(), m_ImpassKindsBefore, m_PassKindsBefore);
    }

    TAV::Box m_Box;
    CellRect m_Cells;
    std::unique_ptr<Grid> m_pImpassBefore, m_pPassBefore, m_pImpassAfter, m_pPassAfter;
    BlockKinds m_ImpassKindsBefore, m_PassKindsBefore, m_ImpassKindsAfter, m_PassKindsAfter;

private:
    void Apply(ORB::Realm* pRealm, const Grid* pImpass, const Grid* pPass, const BlockKinds& impassKinds,
               const BlockKinds& passKinds);
};

TAV::RefPtr<IEditOp> MakeHeightEditOp(const uint16_t* pHeightsBefore, const uint16_t* pWaterBefore,
                                      const uint16_t* pHeightsAfter, const uint16_t* pWaterAfter, const TAV::Box& box,
                                      int32_t nMapW, int32_t nMapH);
TAV::RefPtr<IEditOp> MakeTypeEditOp(const uint8_t* pTypesBefore, const uint8_t* pTypesAfter, const TAV::Box& box,
                                    int32_t nMapW, int32_t nMapH);
TAV::RefPtr<IEditOp> MakePassabilityEditOp(const TAV::BitGrid64* pImpassBefore, const TAV::BitGrid64* pPassBefore,
                                           const TAV::BitGrid64* pImpassAfter, const TAV::BitGrid64* pPassAfter,
                                           const TAV::Box& box, int32_t nMapW, int32_t nMapH);

}  // namespace EDIT
