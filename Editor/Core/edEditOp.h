// Edit operations (the undoable unit of every map change the editor makes), the tuple of up to three of them, and the undo queue with its history limit and dirty word.
#pragma once

#include <cstdint>
#include <deque>

#include "Tav/Core/crRefCount.h"

namespace ORB {
struct Realm;
}

namespace EDIT {

// One recorded change of the map. Shared through TAV::RefPtr; game thread, script lock.
class IEditOp : public TAV::RefCounted {
public:
    // Puts the map into the state after the operation.
    virtual void Redo(ORB::Realm* pRealm) = 0;
    // Puts the map back into the state before it.
    virtual void Undo(ORB::Realm* pRealm) = 0;
    // The dirty bits the operation sets when pushed, undone or redone; all of them by default.
    virtual int32_t GetDirtyMask() { return -1; }
};

// Up to three operations run as one: Redo runs them first to third, Undo third to first; null
// parts are skipped.
class TupleEditOp : public IEditOp {
public:
    TupleEditOp(TAV::RefPtr<IEditOp> pFirst, TAV::RefPtr<IEditOp> pSecond);
    TupleEditOp(TAV::RefPtr<IEditOp> pFirst, TAV::RefPtr<IEditOp> pSecond, TAV::RefPtr<IEditOp> pThird);
    void Redo(ORB::Realm* pRealm) override;
    void Undo(ORB::Realm* pRealm) override;

    TAV::RefPtr<IEditOp> m_pFirst;
    TAV::RefPtr<IEditOp> m_pSecond;
    TAV::RefPtr<IEditOp> m_pThird;
};

// The undo history.
class IUndoQueue {
public:
    virtual ~IUndoQueue() = default;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void Push(TAV::RefPtr<IEditOp> pOp) = 0;
    virtual int32_t GetDirtyFlags() = 0;
    virtual void ClearDirtyFlags(int32_t nMask) = 0;
};

// Operations kept on the undo stack outside developer mode.
constexpr size_t kUndoDepth = 50;

// Two stacks of operations (oldest first) and the dirty word the scripts test and clear. Undo and
// Redo act on the current realm. No lock of its own: its users hold the script lock.
class UndoQueue : public IUndoQueue {
public:
    // Null is ignored. Empties the redo stack; outside developer mode (Platform.developer) only
    // the newest kUndoDepth operations stay. The operation's mask goes into the dirty word.
    void Push(TAV::RefPtr<IEditOp> pOp) override;
    // Nothing on an empty stack. Moves the newest operation to the other stack, runs it and adds
    // its mask to the dirty word; Redo does not apply the depth limit.
    void Undo() override;
    void Redo() override;
    int32_t GetDirtyFlags() override { return int32_t(m_uDirty); }
    void ClearDirtyFlags(int32_t nMask) override { m_uDirty &= ~uint32_t(nMask); }

    size_t GetUndoCount() const { return m_Undo.size(); }
    size_t GetRedoCount() const { return m_Redo.size(); }

private:
    std::deque<TAV::RefPtr<IEditOp>> m_Undo;
    std::deque<TAV::RefPtr<IEditOp>> m_Redo;
    uint32_t m_uDirty = 0;
};

}  // namespace EDIT
