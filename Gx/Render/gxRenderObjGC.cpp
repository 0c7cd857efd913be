// The render-object collector: every render object the engine made, taken back one frame after no scene collected it for a cycle of views.
#include "Gx/Render/gxRenderObjGC.h"

#include <mutex>

#include "Gx/Render/gxRenderStatics.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/RenderObj.h"

namespace GX {

RenderObjGC::RenderObjGC() : TAV::StatsSender(900) {}

RenderObjGC::~RenderObjGC() { Collect(); }

void RenderObjGC::Add(RenderObj* pObj)
{
    if (!pObj)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_CollectorLock);
    m_Registered.push_back(pObj);
}

void RenderObjGC::Process(int32_t nStamp)
{
    std::lock_guard<std::recursive_mutex> lock(g_CollectorLock);
    for (RenderObj* p : m_Release)
        delete p;
    m_Release.clear();
    const size_t n = m_Registered.size();
    uint32_t uCursor = m_uCursor;
    for (size_t k = 0; k < n && !m_Registered.empty(); ++k) {
        if (uCursor >= m_Registered.size())
            uCursor = 0;
        RenderObj* r = m_Registered[uCursor];
        if ((r->m_nStamp >> 10) >= (nStamp >> 10)) {
            ++uCursor;
            continue;
        }
        ORB::GameObject* pOwner = r->m_pOwner;
        if (pOwner && (pOwner->m_gameFlags & ORB::gofAlwaysRenderable)) {
            ++uCursor;
            continue;
        }
        if (pOwner) {
            // Only the winner of the exchange detaches: another render object may have taken the
            // slot meanwhile.
            GX::RenderObj* pExpected = r;
            if (pOwner->m_pRenderObj.compare_exchange_strong(pExpected, nullptr))
                r->Detach();
        }
        m_Release.push_back(r);
        m_Registered[uCursor] = m_Registered.back();
        m_Registered.pop_back();
    }
    m_uCursor = uCursor;
}

void RenderObjGC::Collect()
{
    std::lock_guard<std::recursive_mutex> lock(g_CollectorLock);
    // Detach first so that no owner keeps a pointer to a deleted object.
    for (std::vector<RenderObj*>* pList : {&m_Registered, &m_Release}) {
        for (RenderObj* p : *pList) {
            if (ORB::GameObject* pOwner = p->m_pOwner) {
                GX::RenderObj* pExpected = p;
                if (pOwner->m_pRenderObj.compare_exchange_strong(pExpected, nullptr))
                    p->Detach();
            }
            delete p;
        }
        pList->clear();
    }
    m_uCursor = 0;
}

int32_t RenderObjGC::GetRegisteredCount() const
{
    std::lock_guard<std::recursive_mutex> lock(g_CollectorLock);
    return int32_t(m_Registered.size());
}

int32_t RenderObjGC::GetReleaseCount() const
{
    std::lock_guard<std::recursive_mutex> lock(g_CollectorLock);
    return int32_t(m_Release.size());
}

}  // namespace GX
