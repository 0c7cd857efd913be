// The list of progressive loaders.
#include "Tav/Core/crProgressiveLoad.h"

namespace TAV {

void CProgressiveLoadVector::Begin()
{
    if (m_pLoaders->empty()) {
        m_bDone = true;
        return;
    }
    m_uCurrent = 0;
    (*m_pLoaders)[0]->Begin();
    m_bDone = false;
}

bool CProgressiveLoadVector::Step()
{
    // Stepping past the end (or before Begin) must not touch a loader that is not there.
    if (m_uCurrent >= m_pLoaders->size())
        return false;
    IProgressiveLoad* pCurrent = (*m_pLoaders)[m_uCurrent];
    if (!pCurrent->IsDone())
        return pCurrent->Step();
    pCurrent->End();
    ++m_uCurrent;
    if (m_uCurrent == m_pLoaders->size())
        m_bDone = true;
    else
        (*m_pLoaders)[m_uCurrent]->Begin();
    return true;
}

void CProgressiveLoadVector::End()
{
    if (m_uCurrent < m_pLoaders->size())
        (*m_pLoaders)[m_uCurrent]->End();
}

}  // namespace TAV
