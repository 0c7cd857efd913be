// Handle allocation of the render devices' resource tables.
#include "Gx/Device/gxResourceTable.h"

#include "Tav/Core/crAlloc.h"

namespace GX {

// Hands out integer handles for typed objects by threading the free entries of one growing array
// into a linked list. Add pops the list head, growing the array when the list is empty, and Remove
// pushes the entry back. Lookups and SetObject go through InUse, which takes type 0 as free. The
// destructor frees only the array, not the objects its entries point to.
ResourceTable::~ResourceTable()
{
    TAV::MemFree(m_pEntries);
}

// nType must not be 0, because InUse would take the new entry for a free one.
int32_t ResourceTable::Add(int32_t nType, void* pObject)
{
    if (m_nFreeHead < 0) {
        if (m_nSize > INT32_MAX - kGrowth)
            return -1;
        const int32_t nNewSize = m_nSize + kGrowth;
        auto* pEntries = static_cast<Entry*>(TAV::MemRealloc(m_pEntries, sizeof(Entry) * size_t(nNewSize)));
        if (!pEntries)
            return -1;
        // Growing from 64 chains entry 64 to 65 and so on up to 127, which ends the list with -1.
        for (int32_t i = m_nSize; i < nNewSize; ++i) {
            pEntries[i].m_nType = 0;
            pEntries[i].m_nNextFree = i + 1 < nNewSize ? i + 1 : -1;
        }
        m_pEntries = pEntries;
        m_nFreeHead = m_nSize;
        m_nSize = nNewSize;
    }
    const int32_t nHandle = m_nFreeHead;
    Entry& entry = m_pEntries[nHandle];
    // The link must be read before the object is stored, since both share one union.
    m_nFreeHead = entry.m_nNextFree;
    entry.m_nType = nType;
    entry.m_pObject = pObject;
    return nHandle;
}

bool ResourceTable::Remove(int32_t nHandle)
{
    // A free entry released again would close the free list into a loop.
    if (!InUse(nHandle))
        return false;
    Entry& entry = m_pEntries[nHandle];
    entry.m_nType = 0;
    entry.m_nNextFree = m_nFreeHead;
    m_nFreeHead = nHandle;
    return true;
}

int32_t ResourceTable::GetType(int32_t nHandle) const
{
    return InUse(nHandle) ? m_pEntries[nHandle].m_nType : 0;
}

void* ResourceTable::Get(int32_t nHandle) const
{
    return InUse(nHandle) ? m_pEntries[nHandle].m_pObject : nullptr;
}

void* ResourceTable::Get(int32_t nHandle, int32_t nType) const
{
    return InUse(nHandle) && m_pEntries[nHandle].m_nType == nType ? m_pEntries[nHandle].m_pObject : nullptr;
}

bool ResourceTable::SetObject(int32_t nHandle, void* pObject)
{
    if (!InUse(nHandle))
        return false;
    m_pEntries[nHandle].m_pObject = pObject;
    return true;
}

int32_t ResourceTable::Count(int32_t nType) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nSize; ++i)
        n += m_pEntries[i].m_nType == nType && nType != 0;
    return n;
}

}  // namespace GX
