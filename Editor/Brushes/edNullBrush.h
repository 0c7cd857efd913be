// The brush that does nothing: with it current the editor is active without an editing tool.
#pragma once

#include "Editor/Core/edBrush.h"

namespace EDIT {

// Strokes change nothing and leave no operation.
class NullBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain* pTerrain) override;
    void Detach() override;
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;
};

}  // namespace EDIT
