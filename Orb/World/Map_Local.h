// The slot's inline insertion, shared by the map's own units (insertion and reading a saved map); it needs the whole game object.
#pragma once

#include "Orb/World/GameObject.h"
#include "Orb/World/Map.h"

namespace ORB {

// Only stores reach the head chunk: its OR is known from m_headOr (always the head chunk's own OR),
// so a cold chunk does not hold the caller up. The common case, room in the head chunk and either
// no flag bit new to it or a slot without bit counts (a new bit is then only ORed in), calls
// nothing; taking a chunk and a new bit of a counted slot go out of line. Inline: it is most of an
// insertion, and of reading a saved map.
inline void CMapSlot::Put(GameObject* pObject, uint32_t uFlags)
{
    if (m_freeCount == 0) [[unlikely]] {
        PutInNewHead(pObject, uFlags);
        return;
    }
    // Counted() first: it is almost always false, where a new bit comes with every new head chunk
    // and would leave the branch to chance.
    if (Counted() && (uFlags & ~m_headOr)) [[unlikely]] {
        PutSlow(pObject, uFlags);
        return;
    }
    const int nEntry = m_freeCount - 1;
    Chunk* c = GetMapChunk(m_pHead);
    c->m_objects[nEntry] = ObjectPoolOffset(pObject);
    c->m_flags[nEntry] = uFlags;
    m_headOr |= uFlags;
    m_flags |= uFlags;
    c->m_or = m_headOr;
    m_freeCount = nEntry;
    pObject->m_mapEntry = EntryRef(m_pHead, nEntry);
    pObject->m_mapSlot = m_uId;
}

}  // namespace ORB
