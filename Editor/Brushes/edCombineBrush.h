// The combine brush: one stroke drives two of the editor's brushes and gives one undo step.
#pragma once

#include "Editor/Core/edBrush.h"

struct luaL_Reg;

namespace EDIT {

// Passes each stroke operation to its first part, then its second; the parts are brushes of the
// editor's own slots, attached through those slots, never through this brush.
class CombineBrush : public IEditBrush {
public:
    void Attach(ORB::Terrain*) override {}
    void Detach() override {}
    void BeginStroke(const TAV::Point& pos) override;
    void ContinueStroke(const TAV::Point& pos) override;
    void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) override;

    // Part 1 or 2; any other number changes nothing.
    void SetPart(int nPart, TAV::RefPtr<IEditBrush> pBrush);
    IEditBrush* GetPart(int nPart) const { return nPart == 1 ? m_pFirst.Get() : nPart == 2 ? m_pSecond.Get() : nullptr; }

private:
    TAV::RefPtr<IEditBrush> m_pFirst;
    TAV::RefPtr<IEditBrush> m_pSecond;
};

// editor.SetCombineBrush.
const luaL_Reg* GetCombineLib();

}  // namespace EDIT
