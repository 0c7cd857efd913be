// The process-wide object handle pool: signed slot indices with 8-bit generations, free chains and their persistence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Tav/Core/crZeroedArray.h"

namespace TAV {
class IPersistStream;
}

namespace ORB {

struct GameObject;

// Slot index shifted left by 8 with the slot's generation in the low byte; 0 is no object and
// every value 0..255 has index 0, which never resolves.
using Handle = int32_t;

inline int32_t HandleIndex(Handle h)
{
    return h >> 8;  // arithmetic: negative indices keep their sign
}

// Negative indices are handed to new objects; positive ones exist only to be reset, persisted,
// released and bound. No lock: the world model uses it under the script lock.
class HandlePool {
public:
    // Sizes below the minimum (one index on each side of 0) are raised to it and logged.
    HandlePool(int32_t nAsyncHandles, int32_t nPoolSize);

    // Empties every slot: chains -1, -2, ... and 1, 2, ..., generations 0, counters 0.
    void Reset();
    // A free negative slot for pObject; 0 when the negative chain is empty.
    Handle AllocateNegativeSlot(GameObject* pObject);
    // Gives a slot back at the tail of its chain and bumps its generation. The caller has checked
    // that the slot holds an object (Resolve succeeded).
    void ReleaseNegativeSlot(int32_t nIndex);
    void ReleasePositiveSlot(int32_t nIndex);
    // The object of h, or null; a stale, foreign or out-of-range h is cleared to 0. Index 0 is
    // left as it is.
    GameObject* Resolve(Handle& h) const;
    // True when h's index is in range, not 0, and its generation matches the slot's.
    bool Matches(Handle h) const;
    // After loading: stores the handle's low byte as its slot's generation (nothing for an index
    // out of range or 0), then binds pObject to the slot. The slot must be in no free chain and
    // hold no object; otherwise, or for a failed test, h becomes 0.
    void BindSlot(Handle& h, GameObject* pObject);
    // After loading a handle list: stores h's low byte as its slot's generation. An index out of
    // range makes h 0; index 0 is left as it is.
    void SetGeneration(Handle& h);
    // Writes or reads both counters and both free chains. Reading checks every count and index:
    // "Persist Error" for a count outside the range, an index out of range, 0, of the other
    // chain's sign or already read.
    const char* Persist(TAV::IPersistStream* pStream);

    int32_t MinIndex() const { return m_nMinIndex; }
    int32_t MaxIndex() const { return m_nMaxIndex; }
    int32_t UsedNegative() const { return m_nUsedNegative; }
    int32_t UsedPositive() const { return m_nUsedPositive; }
    // 0 for an empty chain.
    int32_t NegativeHead() const { return m_nNegHead; }
    int32_t NegativeTail() const { return m_nNegTail; }
    int32_t PositiveHead() const { return m_nPosHead; }
    int32_t PositiveTail() const { return m_nPosTail; }
    uint8_t Generation(int32_t nIndex) const { return m_Generations[Pos(nIndex)]; }

private:
    size_t Pos(int32_t nIndex) const { return size_t(nIndex - m_nMinIndex); }
    // The link and chain membership an index has after Reset: its neighbour away from 0 (none at
    // either end of the range), and in a chain unless it is 0.
    int32_t ResetLink(int32_t nIndex) const
    {
        if (nIndex < 0)
            return nIndex == m_nMinIndex ? 0 : nIndex - 1;
        if (nIndex > 0)
            return nIndex == m_nMaxIndex ? 0 : nIndex + 1;
        return 0;
    }
    int32_t Link(int32_t nIndex) const { return m_LinkDeltas[Pos(nIndex)] + ResetLink(nIndex); }
    void SetLink(int32_t nIndex, int32_t nNext) { m_LinkDeltas[Pos(nIndex)] = nNext - ResetLink(nIndex); }
    bool InChain(int32_t nIndex) const { return (m_ChainFlips[Pos(nIndex)] != 0) != (nIndex != 0); }
    void SetInChain(int32_t nIndex, bool bIn) { m_ChainFlips[Pos(nIndex)] = uint8_t(bIn != (nIndex != 0)); }
    // Heads, tails and counters as Reset leaves them.
    void ResetChainEnds();
    void Append(int32_t& nHead, int32_t& nTail, int32_t nIndex);
    void Release(int32_t nIndex);
    const char* PersistChain(TAV::IPersistStream* pStream, int32_t& nHead, int32_t& nTail, int32_t nCount,
                             bool bNegative);

    // Index 0 is never in a chain, so it doubles as "none" for links and chain ends. All four
    // arrays are zero in the state Reset makes (links and chain membership are kept as their
    // differences from it), so a new pool of half a million slots touches none of its pages until
    // its slots are used.
    TAV::ZeroedArray<GameObject*> m_Slots;
    TAV::ZeroedArray<int32_t> m_LinkDeltas;
    TAV::ZeroedArray<uint8_t> m_Generations;
    TAV::ZeroedArray<uint8_t> m_ChainFlips;
    int32_t m_nNegHead = 0, m_nNegTail = 0, m_nPosHead = 0, m_nPosTail = 0;
    int32_t m_nTotal = 0;
    int32_t m_nNegative = 0;
    int32_t m_nMinIndex = 0;
    int32_t m_nMaxIndex = 0;
    int32_t m_nUsedNegative = 0;
    int32_t m_nUsedPositive = 0;
};

// Null until CreateHandlePool.
extern HandlePool* g_pHandlePool;

// The loading phase's creation with config.AsyncHandles and config.HandlePoolSize; replaces any pool.
void CreateHandlePool(int32_t nAsyncHandles, int32_t nPoolSize);
void ResetHandlePool();
void DestroyHandlePool();
// g_pHandlePool->Resolve, null without a pool.
GameObject* ResolveHandle(Handle& h);

}  // namespace ORB
