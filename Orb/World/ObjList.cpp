// Handle lists: resolving iteration, centres, persistence and the handle checksum.
#include "Orb/World/ObjList.h"

#include "Orb/World/GameObject.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crRandom.h"

namespace ORB {

namespace {

const TAV::PersistRegistrar<ObjList> s_RegObjList;

// The object of h; a stale h (out of range or of another generation) is set to 0. Index 0 and an
// empty slot give none and stay.
GameObject* ResolveEntry(Handle& h)
{
    if (HandleIndex(h) == 0 || !g_pHandlePool)
        return nullptr;
    return g_pHandlePool->Resolve(h);
}

struct Sum {
    int64_t x = 0, y = 0, z = 0, n = 0;
    void Add(GameObject* p)
    {
        const TAV::Point pt = p->GetVisualPos();
        x += pt.x;
        y += pt.y;
        z += pt.z;
        ++n;
    }
    TAV::Point Mean() const
    {
        return n ? TAV::Point(int32_t(x / n), int32_t(y / n), int32_t(z / n)) : TAV::Point(0, 0, 0);
    }
};

}  // namespace

GameObject* ObjList::iterator::operator*() const
{
    return m_uPos < m_pList->m_Handles.size() ? ResolveEntry(m_pList->m_Handles[m_uPos]) : nullptr;
}

void ObjList::iterator::SkipUnresolved()
{
    while (m_uPos < m_pList->m_Handles.size() && !ResolveEntry(m_pList->m_Handles[m_uPos]))
        ++m_uPos;
}

ObjList::iterator& ObjList::iterator::operator++()
{
    if (m_uPos < m_pList->m_Handles.size())
        ++m_uPos;
    SkipUnresolved();
    return *this;
}

ObjList::iterator ObjList::begin()
{
    iterator it(this, 0);
    it.SkipUnresolved();
    return it;
}

TAV::Point ObjList::GetCenter()
{
    Sum sum;
    for (GameObject* p : *this)
        sum.Add(p);
    return sum.Mean();
}

TAV::Point GetObjectsCenter(const std::vector<GameObject*>& objects)
{
    Sum sum;
    for (GameObject* p : objects)
        sum.Add(p);
    return sum.Mean();
}

const char* ObjList::Persist(TAV::IPersistStream* pStream)
{
    uint32_t uCount = uint32_t(m_Handles.size());
    if (const char* szErr = pStream->Persist(uCount))
        return szErr;
    if (pStream->IsWriting()) {
        for (Handle h : m_Handles) {
            if (!g_pHandlePool || !g_pHandlePool->Matches(h))
                h = 0;
            if (const char* szErr = pStream->Persist(h))
                return szErr;
        }
        return nullptr;
    }
    Clear();
    // Entries are read one by one: a forged count ends at the stream's end.
    for (uint32_t i = 0; i < uCount; ++i) {
        Handle h = 0;
        if (const char* szErr = pStream->Persist(h))
            return szErr;
        if (g_pHandlePool)
            g_pHandlePool->SetGeneration(h);
        else
            h = 0;
        m_Handles.push_back(h);
    }
    return nullptr;
}

uint32_t ObjList::HandleChecksum(ObjList* pList)
{
    if (!pList)
        return 0;
    uint32_t uSum = 0;
    for (GameObject* p : *pList) {
        if (!g_pHandlePool->Matches(p->m_handle))
            p->m_handle = 0;
        uSum += TAV::BraidStep(uint32_t(p->m_handle));
    }
    return uSum;
}

}  // namespace ORB
