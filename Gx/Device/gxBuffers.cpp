// Locking, binding and releasing vertex and index ranges.
#include "Gx/Device/gxBuffers.h"

#include "Gx/Device/gxRenderDevice.h"

namespace GX {

// Vertex and index ranges name a slice of a device buffer by handle and byte offset, and their
// calls turn that slice into arguments for g_pRenderDevice. Clear, which the destructors also run,
// reports the range to its manager and then empties it. A copy-constructed range has no manager,
// so its end is reported to nobody.
VertexBuffer::VertexBuffer(const VertexBuffer& other)
    : m_nHandle(other.m_nHandle), m_nOffset(other.m_nOffset), m_nCount(other.m_nCount), m_nStride(other.m_nStride),
      m_szName(other.m_szName)
{
}

VertexBuffer& VertexBuffer::operator=(const VertexBuffer& other)
{
    // m_pManager and m_szName stay as they were; the range held before is overwritten without
    // telling the manager.
    m_nHandle = other.m_nHandle;
    m_nOffset = other.m_nOffset;
    m_nCount = other.m_nCount;
    m_nStride = other.m_nStride;
    return *this;
}

VertexBuffer::~VertexBuffer()
{
    Clear();
}

void VertexBuffer::Clear()
{
    if (IVBManager* pManager = m_pManager) {
        // Nulled before the call so that a second Clear cannot report the range twice; handle and
        // offset are still intact while Free runs.
        m_pManager = nullptr;
        pManager->Free(this);
    }
    m_nHandle = -1;
    m_nOffset = -1;
    m_nCount = 0;
    m_nStride = 0;
}

void* VertexBuffer::Lock(int32_t nFirst, int32_t nCount, int32_t nLockFlags)
{
    void* p = nullptr;
    // With offset 256 and stride 32, locking 4 vertices from vertex 10 maps 128 bytes at byte 576.
    if (g_pRenderDevice->LockBuffer(m_nHandle, m_nOffset + nFirst * m_nStride, nCount * m_nStride, nLockFlags, &p) != 0)
        return nullptr;
    return p;
}

void VertexBuffer::Unlock()
{
    g_pRenderDevice->UnlockBuffer(m_nHandle);
}

void VertexBuffer::Bind()
{
    g_pRenderDevice->SetVertexBuffer(0, m_nHandle, m_nOffset, m_nStride);
}

IndexBuffer::~IndexBuffer()
{
    Clear();
}

void IndexBuffer::Clear()
{
    if (IIBManager* pManager = m_pManager) {
        m_pManager = nullptr;
        pManager->Free(this);
    }
    m_nHandle = -1;
    m_nOffset = -1;
    m_nCount = 0;
}

void* IndexBuffer::Lock(int32_t nFirst, int32_t nCount)
{
    void* p = nullptr;
    // Indices are two bytes each, so 3 indices from index 6 are 6 bytes, 12 past m_nOffset.
    if (g_pRenderDevice->LockBuffer(m_nHandle, m_nOffset + nFirst * 2, nCount * 2, kLockWrite, &p) != 0)
        return nullptr;
    return p;
}

void IndexBuffer::Unlock()
{
    g_pRenderDevice->UnlockBuffer(m_nHandle);
}

void IndexBuffer::Bind()
{
    g_pRenderDevice->SetIndexBuffer(m_nHandle, kIndex16);
}

void IndexBuffer::Init(int32_t nHandle, int32_t nOffset, int32_t nCount)
{
    m_nHandle = nHandle;
    m_nOffset = nOffset;
    m_nCount = nCount;
}

}  // namespace GX
