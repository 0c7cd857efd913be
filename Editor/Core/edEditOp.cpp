// The tuple operation and the undo queue's pushes, undos and redos.
#include "Editor/Core/edEditOp.h"

#include <utility>

#include "Orb/Script/luaState.h"
#include "Orb/World/GameSession.h"

namespace EDIT {

// Groups operations into one undo step and moves them between an undo and a redo stack. Push only
// records, so the change must already be on the map; Undo and Redo are what run an operation.
TupleEditOp::TupleEditOp(TAV::RefPtr<IEditOp> pFirst, TAV::RefPtr<IEditOp> pSecond)
    : m_pFirst(std::move(pFirst)), m_pSecond(std::move(pSecond))
{
}

TupleEditOp::TupleEditOp(TAV::RefPtr<IEditOp> pFirst, TAV::RefPtr<IEditOp> pSecond, TAV::RefPtr<IEditOp> pThird)
    : m_pFirst(std::move(pFirst)), m_pSecond(std::move(pSecond)), m_pThird(std::move(pThird))
{
}

void TupleEditOp::Redo(ORB::Realm* pRealm)
{
    for (IEditOp* pOp : {m_pFirst.Get(), m_pSecond.Get(), m_pThird.Get()})
        if (pOp)
            pOp->Redo(pRealm);
}

void TupleEditOp::Undo(ORB::Realm* pRealm)
{
    // Later parts may build on earlier ones, so they are taken back first.
    for (IEditOp* pOp : {m_pThird.Get(), m_pSecond.Get(), m_pFirst.Get()})
        if (pOp)
            pOp->Undo(pRealm);
}

void UndoQueue::Push(TAV::RefPtr<IEditOp> pOp)
{
    if (!pOp)
        return;
    // The undone operations belong to a history that this new change replaces.
    m_Redo.clear();
    // Read before the move below, which leaves pOp null.
    const int32_t nMask = pOp->GetDirtyMask();
    m_Undo.push_back(std::move(pOp));
    // The oldest go first: a 51st operation drops the one at the front.
    if (!ORB::g_bDeveloperMode)
        while (m_Undo.size() > kUndoDepth)
            m_Undo.pop_front();
    m_uDirty |= uint32_t(nMask);
}

void UndoQueue::Undo()
{
    if (m_Undo.empty())
        return;
    TAV::RefPtr<IEditOp> pOp = m_Undo.back();
    m_Undo.pop_back();
    m_Redo.push_back(pOp);
    pOp->Undo(ORB::GameSession::GetRealm());
    m_uDirty |= uint32_t(pOp->GetDirtyMask());
}

void UndoQueue::Redo()
{
    if (m_Redo.empty())
        return;
    TAV::RefPtr<IEditOp> pOp = m_Redo.back();
    m_Redo.pop_back();
    m_Undo.push_back(pOp);
    pOp->Redo(ORB::GameSession::GetRealm());
    m_uDirty |= uint32_t(pOp->GetDirtyMask());
}

}  // namespace EDIT
