// Range allocation in the vertex and index chunk lists.
#include "Gx/Device/gxBufferLists.h"

#include "Gx/Device/gxRenderDevice.h"

namespace GX {

namespace {

// The first chunk with more than nSize bytes free, a new one when none has, or null. A request
// as large as a chunk is refused before a chunk is made: it could not fit even an empty one.
template <class Chunk>
Chunk* FindChunk(Chunk* pChunks, int32_t& nChunks, int64_t nSize, int32_t nChunkSize,
                 int32_t (RenderDevice::*pfnCreate)(int32_t, int32_t))
{
    if (nSize < 0 || nSize >= nChunkSize)
        return nullptr;
    for (int32_t i = 0; i < nChunks; ++i)
        if (nChunkSize - pChunks[i].m_nUsed > nSize)
            return &pChunks[i];
    if (nChunks == kMaxBufferChunks)
        return nullptr;
    const int32_t nHandle = (g_pRenderDevice->*pfnCreate)(nChunkSize, 0);
    if (nHandle == -1)
        return nullptr;
    Chunk& chunk = pChunks[nChunks++];
    chunk.m_nHandle = nHandle;
    chunk.m_nUsed = 0;
    return &chunk;
}

}  // namespace

VertexBufferChunkedList::~VertexBufferChunkedList()
{
    for (int32_t i = 0; i < m_nChunks; ++i)
        g_pRenderDevice->ReleaseResource(m_Chunks[i].m_nHandle);
}

bool VertexBufferChunkedList::Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride, int32_t)
{
    const int64_t nSize = int64_t(nCount) * int64_t(nStride);
    Chunk* pChunk = FindChunk(m_Chunks, m_nChunks, nSize, kChunkSize, &RenderDevice::CreateVertexBuffer);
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

int32_t VertexBufferChunkedList::GetUsedBytes()
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nChunks; ++i)
        n += m_Chunks[i].m_nUsed;
    return n;
}

int32_t VertexBufferChunkedList::GetCapacity()
{
    return kChunkSize * m_nChunks;
}

void VertexBufferChunkedList::Reset()
{
    for (int32_t i = 0; i < m_nChunks; ++i)
        m_Chunks[i].m_nUsed = 0;
}

IndexBufferChunkedList::~IndexBufferChunkedList()
{
    for (int32_t i = 0; i < m_nChunks; ++i)
        g_pRenderDevice->ReleaseResource(m_Chunks[i].m_nHandle);
}

bool IndexBufferChunkedList::Allocate(IndexBuffer* pOut, int32_t nCount, int32_t)
{
    const int64_t nSize = int64_t(nCount) * 2;
    Chunk* pChunk = FindChunk(m_Chunks, m_nChunks, nSize, kChunkSize, &RenderDevice::CreateIndexBuffer);
    if (!pChunk)
        return false;
    pOut->Init(pChunk->m_nHandle, pChunk->m_nUsed, nCount);
    pChunk->m_nUsed += int32_t(nSize);
    return true;
}

int32_t IndexBufferChunkedList::GetCapacity()
{
    return kChunkSize * m_nChunks;
}

int32_t IndexBufferChunkedList::GetUsedBytes()
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nChunks; ++i)
        n += m_Chunks[i].m_nUsed;
    return n;
}

void IndexBufferChunkedList::Reset()
{
    for (int32_t i = 0; i < m_nChunks; ++i)
        m_Chunks[i].m_nUsed = 0;
}

}  // namespace GX
