// The scatter placement brush: objects of the listed classes on a jittered grid along the stroke, old ones under it removed, with its deterministic placement table.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "Editor/Brushes/edObjectMaskBrush.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/World/ObjList.h"
#include "Tav/Core/crGeomTypes.h"

struct luaL_Reg;

namespace EDIT {

// The process's one placement table, refilled at every stroke start.
const std::array<uint32_t, 100>& PlacementTable();
// Fills the table from the seed (the generator's initialisation recurrence with an arithmetic
// shift) and makes the seed the current one.
void InitPlacementTable(int32_t nSeed);
// A value in min..max-1 chosen by (a, b) and the current seed: the same arguments always give the
// same value. min when the bounds are equal; bounds given the wrong way round are swapped.
int32_t PlacementRandom(int32_t nMin, int32_t nMax, int32_t a, int32_t b);

// The seed of a new stroke: the millisecond tick since the process started; tests set their own.
using StrokeSeedFn = int32_t (*)();
void SetStrokeSeedSource(StrokeSeedFn pfn);
int32_t GetStrokeSeed();

// Places objects on a jittered grid of EditorState.BrushObjectsDensity spacing inside the swept
// area; listed objects under the stroke are hidden and deleted at the end unless a grid point
// falls in their metre cell. In enrich mode the scripts' editor.EnrichTerrainPlaceObject and
// editor.EnrichTerrainShouldDeleteObject decide per point and per object.
class PlaceObjectsBrush : public ObjectMaskBrush {
public:
    PlaceObjectsBrush();
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void Apply() override;
    ORB::EEnumerationStatus Visit(ORB::GameObject* pObject) override;

    void SetScaleRange(int32_t nMin, int32_t nMax) { m_nScaleMin = nMin, m_nScaleMax = nMax; }
    void GetScaleRange(int32_t& nMin, int32_t& nMax) const { nMin = m_nScaleMin, nMax = m_nScaleMax; }
    void SetRotationRange(int32_t nMin, int32_t nMax) { m_nRotationMin = nMin, m_nRotationMax = nMax; }
    void GetRotationRange(int32_t& nMin, int32_t& nMax) const { nMin = m_nRotationMin, nMax = m_nRotationMax; }
    void SetEnrich(bool bEnrich) override { m_bEnrich = bEnrich; }
    bool IsEnrich() const { return m_bEnrich; }
    int32_t GetSeed() const { return m_nSeed; }

private:
    void StrokeStep(const TAV::Point& pos) override;
    bool IsPlacedInStroke(ORB::GameObject* pObject) const;
    // The terrain type of the tile nearest (x, y), 0 without a type grid.
    uint8_t TypeNear(int32_t x, int32_t y) const;
    ORB::GameObject* EnrichPlace(int32_t x, int32_t y, uint8_t uType);
    bool EnrichShouldDelete(ORB::GameObject* pObject, uint8_t uType);

    ORB::Terrain* m_pTerrain = nullptr;
    TAV::Box m_SegmentBox;  // the current segment's cells, within the stroke box
    bool m_bControl = false;  // Control held during the current pass
    bool m_bShift = false;  // Shift held: placed objects stand on the ground's normal
    int32_t m_nSpacing = 0;
    int32_t m_nSeed = 0;
    ORB::ClassList m_Classes;
    ORB::ObjList m_Removed;
    ORB::ObjList m_Hide;
    std::unordered_map<uint64_t, ORB::Handle> m_Placed;  // grid point -> object placed there
    std::unordered_map<uint64_t, ORB::Handle> m_Hidden;  // metre cell -> object hidden there
    bool m_bEnrich = false;
    uint8_t m_uStartType = 0;
    int32_t m_nRotationMin = 0, m_nRotationMax = 0;
    int32_t m_nScaleMin = 100, m_nScaleMax = 100;
};

// editor.GetRotationRange, GetScaleRange, SetRotationRange and SetScaleRange over the scatter
// brush of the editor's slot.
const luaL_Reg* GetScatterLib();

}  // namespace EDIT
