// The camera controller base: attaching to a view's frame and the persisted locked flag.
#include "Orb/World/FrameController.h"

namespace GX {

void FrameController::SetView(CameraFrame* pFrame)
{
    if (m_pView && !pFrame)
        Deactivate();
    m_pView = pFrame;
    if (pFrame)
        Activate();
}

const char* FrameController::PersistBase(TAV::IPersistStream* pStream)
{
    bool bLocked = m_bLocked.load(std::memory_order_acquire);
    if (const char* szErr = pStream->Persist(bLocked))
        return szErr;
    if (!pStream->IsWriting()) {
        m_bLocked.store(bLocked, std::memory_order_release);
        m_pView = nullptr;
    }
    return nullptr;
}

}  // namespace GX
