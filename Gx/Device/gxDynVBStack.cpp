// Stack allocation in the dynamic vertex buffer.
#include "Gx/Device/gxDynVBStack.h"

namespace GX {

// Carves ranges from one dynamic vertex buffer by advancing a byte offset, and records each range
// by address until it is freed. Space is reused only once no range is left or the device resets.
// Ranges point back to the stack as manager, so they must be cleared before it is destroyed.
DynVBStack::DynVBStack(int32_t nVertices, int32_t nStride)
{
    const int64_t nBytes = int64_t(nVertices) * int64_t(nStride);
    // The 64-bit product catches sizes past INT32_MAX, such as 100,000 vertices of 30,000 bytes.
    // Returning here leaves the capacity at 0.
    if (nVertices <= 0 || nStride <= 0 || nBytes > INT32_MAX)
        return;
    m_nHandle = g_pRenderDevice->CreateVertexBuffer(int32_t(nBytes), kBufferDynamic);
    if (m_nHandle == -1)
        return;
    m_nVertices = nVertices;
    m_nStride = nStride;
    m_Buffer.m_nHandle = m_nHandle;
    m_Buffer.m_nOffset = 0;
    m_Buffer.m_nCount = nVertices;
    m_Buffer.m_nStride = nStride;
}

DynVBStack::~DynVBStack()
{
    m_Buffer.Clear();
    if (m_nHandle != -1) {
        g_pRenderDevice->ReleaseResource(m_nHandle);
        m_nHandle = -1;
    }
    g_pRenderDevice->RemoveResetListener(this);
}

void DynVBStack::OnDeviceReset()
{
    m_nTop = 0;
    m_Ranges.clear();
}

int32_t DynVBStack::GetCapacity()
{
    return m_nVertices * m_nStride;
}

int32_t DynVBStack::GetFree()
{
    return GetCapacity() - m_nTop;
}

void DynVBStack::Free(VertexBuffer* pBuffer)
{
    for (size_t i = m_Ranges.size(); i-- > 0;)
        if (m_Ranges[i] == pBuffer) {
            // Order in the list does not matter, so the last entry fills the gap. A range from
            // before a reset is not found and changes nothing.
            m_Ranges[i] = m_Ranges.back();
            m_Ranges.pop_back();
            if (m_Ranges.empty())
                m_nTop = 0;
            return;
        }
}

bool DynVBStack::Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride)
{
    // Clearing first may free pOut's old range in this very stack, and rewinds m_nTop if it was
    // the only one.
    pOut->Clear();
    const int64_t nSize = int64_t(nCount) * int64_t(nStride);
    if (nSize < 0 || GetFree() < nSize)
        return false;
    pOut->m_nHandle = m_nHandle;
    pOut->m_nOffset = m_nTop;
    pOut->m_nCount = nCount;
    pOut->m_nStride = nStride;
    m_Ranges.push_back(pOut);
    pOut->m_pManager = this;
    m_nTop += int32_t(nSize);
    return true;
}

}  // namespace GX
