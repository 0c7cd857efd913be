// Range allocation in the vertex and index chunk lists.
#include "Gx/Device/gxBufferLists.h"

#include "Gx/Device/gxRenderDevice.h"

namespace GX {

// Hands out vertex and index ranges by advancing a used-bytes mark in large device buffers. Both
// Allocate methods compute a byte size, let FindChunk pick or create a chunk, fill in the caller's
// range and then move the mark. The render device must exist whenever a chunk is created, and
// still when a list that owns chunks is destroyed.
template <class Base, int32_t nChunkSize>
BufferChunkedList<Base, nChunkSize>::~BufferChunkedList()
{
    for (int32_t i = 0; i < m_nChunks; ++i)
        g_pRenderDevice->ReleaseResource(m_Chunks[i].m_nHandle);
}

template <class Base, int32_t nChunkSize>
auto BufferChunkedList<Base, nChunkSize>::FindChunk(int64_t nSize, int32_t (RenderDevice::*pfnCreate)(int32_t, int32_t))
    -> Chunk*
{
    if (nSize < 0 || nSize >= kChunkSize)
        return nullptr;
    // First fit from the oldest chunk, so a small range can still fill space that a larger one had
    // to pass over.
    for (int32_t i = 0; i < m_nChunks; ++i)
        if (kChunkSize - m_Chunks[i].m_nUsed > nSize)
            return &m_Chunks[i];
    if (m_nChunks == kMaxBufferChunks)
        return nullptr;
    const int32_t nHandle = (g_pRenderDevice->*pfnCreate)(kChunkSize, 0);
    // Nothing has been recorded yet, so a later request can try again.
    if (nHandle == -1)
        return nullptr;
    Chunk& chunk = m_Chunks[m_nChunks++];
    chunk.m_nHandle = nHandle;
    chunk.m_nUsed = 0;
    return &chunk;
}

template <class Base, int32_t nChunkSize>
int32_t BufferChunkedList<Base, nChunkSize>::GetUsedBytes()
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nChunks; ++i)
        n += m_Chunks[i].m_nUsed;
    return n;
}

template <class Base, int32_t nChunkSize>
int32_t BufferChunkedList<Base, nChunkSize>::GetCapacity()
{
    return kChunkSize * m_nChunks;
}

template <class Base, int32_t nChunkSize>
void BufferChunkedList<Base, nChunkSize>::Reset()
{
    // Later ranges start at offset 0 again and overlap those handed out before, so earlier holders
    // must be finished with theirs.
    for (int32_t i = 0; i < m_nChunks; ++i)
        m_Chunks[i].m_nUsed = 0;
}

// The member templates are defined only in this source file, so these instantiations supply the
// code that the header's extern declarations promise.
template class BufferChunkedList<VertexBufferList, 0x200000>;
template class BufferChunkedList<IndexBufferList, 0x100000>;

bool VertexBufferChunkedList::Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride, int32_t)
{
    // Multiplied in 64 bits so that a huge request is refused by FindChunk instead of wrapping to
    // a small size.
    const int64_t nSize = int64_t(nCount) * int64_t(nStride);
    Chunk* pChunk = FindChunk(nSize, &RenderDevice::CreateVertexBuffer);
    if (!pChunk)
        return false;
    pOut->Clear();
    pOut->m_nHandle = pChunk->m_nHandle;
    pOut->m_nOffset = pChunk->m_nUsed;
    pOut->m_nCount = nCount;
    pOut->m_nStride = nStride;
    // Every range starts 32-byte aligned; the rounding stays inside the chunk, which is a
    // multiple of 32 bytes.
    pChunk->m_nUsed = (pChunk->m_nUsed + int32_t(nSize) + 31) & ~31;
    return true;
}

bool IndexBufferChunkedList::Allocate(IndexBuffer* pOut, int32_t nCount, int32_t)
{
    const int64_t nSize = int64_t(nCount) * 2;
    Chunk* pChunk = FindChunk(nSize, &RenderDevice::CreateIndexBuffer);
    if (!pChunk)
        return false;
    pOut->Init(pChunk->m_nHandle, pChunk->m_nUsed, nCount);
    pChunk->m_nUsed += int32_t(nSize);
    return true;
}

}  // namespace GX
