// The change-height brush, which raises or lowers the ground under the stroke by a set amount, and the set-height brush, which pulls it toward one height.
#pragma once

#include <cstdint>

#include "Editor/Brushes/edTerrainBrush.h"

namespace EDIT {

// Each vertex becomes its height at the stroke start plus the change times its stroke weight, so
// however often the stroke passes, it moves by the change at most. A lowering stroke lets the
// lakes beside it run into the new hollow.
class ChangeHeightBrush : public TerrainBrushBase<IEditBrush> {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void Apply() override;

    int32_t GetHeightChange() const { return m_nHeightChange; }

private:
    void Step(const TAV::Point& pos);

    int32_t m_nHeightChange = 0;
};

// Moves each vertex from its height at the stroke start toward the target by its stroke weight.
// The target is the ground under the stroke's start, or EditorState.BrushHeightChange with Ctrl
// held. A click without a move changes nothing.
class SetHeightBrush : public TerrainBrushBase<IEditBrush> {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void Apply() override;

    uint16_t GetTarget() const { return m_uTarget; }

private:
    uint16_t m_uTarget = 0xFFFF;
};

}  // namespace EDIT
