// The make-path brush, which levels the ground across the dragged line to the height found on the line while the path keeps following the ground along its length.
#pragma once

#include <cstdint>
#include <vector>

#include "Editor/Core/edBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crGeomTypes.h"

namespace EDIT {

// Each vertex follows the nearest segment of the stroke so far: it is pulled toward the ground
// height at its projection on that segment's line, fully within half the brush size and falling
// off to the full size. A segment is drawn only once the cursor is 500 units from the accepted
// point before the last; the lakes of its box are flooded again over the new heights.
class MakePathBrush : public IEditBrush {
public:
    ~MakePathBrush() override { Detach(); }
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override { Step(pos); }
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
    void Apply() override;

    const TAV::Box& GetDirtyBox() const { return m_DirtyBox; }
    // The points the segments start and end at: the accepted point before the last, and the last.
    const TAV::Point& GetPrev() const { return m_Prev; }
    const TAV::Point& GetLast() const { return m_Last; }

    // Tests compare the per-segment write with the re-apply of the whole dirty box.
    bool m_bWholeBoxApply = false;

private:
    void Step(const TAV::Point& pos);
    void Stamp(const TAV::Point& A, const TAV::Point& B);

    ORB::Terrain* m_pTerrain = nullptr;
    uint16_t* m_pSavedHeights = nullptr;
    uint16_t* m_pSavedWater = nullptr;
    std::vector<float> m_Weights;
    std::vector<float> m_Distances;
    std::vector<int32_t> m_Targets;
    TAV::Point m_Prev{TAV::nInvalidZ, 0};
    TAV::Point m_Last{TAV::nInvalidZ, 0};
    TAV::Box m_DirtyBox;
    // The vertices the next Apply writes: the new segment's, whose weights and targets alone
    // changed (every other vertex of the dirty box would get the height it already has).
    TAV::Box m_WriteBox;
    int32_t m_nInner = 0;
    int32_t m_nOuter = 0;
};

}  // namespace EDIT
