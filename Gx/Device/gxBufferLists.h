// The shared device buffers meshes live in: vertex and index chunk lists that hand out ranges and take them all back at once.
#pragma once
#include <cstdint>

#include "Gx/Device/gxBuffers.h"

namespace GX {

class RenderDevice;

// A manager of vertex ranges with totals; the argument after the stride is not read.
class VertexBufferList : public IVBManager {
public:
    virtual bool Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride, int32_t nUnused) = 0;
    virtual int32_t GetUsedBytes() = 0;
    virtual int32_t GetCapacity() = 0;
    virtual void Reset() = 0;
};

// Note the order of the two totals differs from VertexBufferList's.
class IndexBufferList : public IIBManager {
public:
    virtual bool Allocate(IndexBuffer* pOut, int32_t nCount, int32_t nUnused) = 0;
    virtual int32_t GetCapacity() = 0;
    virtual int32_t GetUsedBytes() = 0;
    virtual void Reset() = 0;
};

// The chunk lists' limit.
constexpr int32_t kMaxBufferChunks = 60;

// What both chunk lists share over their interface Base: up to 60 static device buffers
// ("chunks") of nChunkSize bytes, with their totals. Ranges are never given back one by one (they
// carry no manager): Reset frees them all and keeps the chunks. No lock: the users serialise
// access; device work on the render thread.
template <class Base, int32_t nChunkSize>
class BufferChunkedList : public Base {
public:
    static constexpr int32_t kChunkSize = nChunkSize;

    BufferChunkedList() = default;
    BufferChunkedList(const BufferChunkedList&) = delete;
    BufferChunkedList& operator=(const BufferChunkedList&) = delete;
    // Releases every chunk's device buffer.
    ~BufferChunkedList() override;

    int32_t GetUsedBytes() override;
    int32_t GetCapacity() override;
    void Reset() override;

    int32_t GetChunkCount() const { return m_nChunks; }

protected:
    struct Chunk {
        int32_t m_nHandle;
        int32_t m_nUsed;
    };
    // The first chunk with more than nSize bytes free, a new one (made by pfnCreate) when none
    // has, or null. A request as large as a chunk is refused before a chunk is made: it could
    // not fit even an empty one.
    Chunk* FindChunk(int64_t nSize, int32_t (RenderDevice::*pfnCreate)(int32_t, int32_t));

private:
    Chunk m_Chunks[kMaxBufferChunks] = {};
    int32_t m_nChunks = 0;
};

// Chunks of 2 MiB. A range goes into the first chunk whose free space is strictly greater than its
// size, else into a new chunk; each range starts at a multiple of 32 bytes.
class VertexBufferChunkedList final : public BufferChunkedList<VertexBufferList, 0x200000> {
public:
    void Free(VertexBuffer*) override {}
    // False when the request is not smaller than a chunk, when 60 chunks are full or when the
    // device refuses a new chunk. The range's previous manager is told first.
    bool Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride, int32_t nUnused) override;

    const char* GetName() const { return "Meshes"; }
};

// The same for 16-bit indices in chunks of 1 MiB, ranges packed without rounding.
class IndexBufferChunkedList final : public BufferChunkedList<IndexBufferList, 0x100000> {
public:
    void Free(IndexBuffer*) override {}
    bool Allocate(IndexBuffer* pOut, int32_t nCount, int32_t nUnused) override;
};

extern template class BufferChunkedList<VertexBufferList, 0x200000>;
extern template class BufferChunkedList<IndexBufferList, 0x100000>;

}  // namespace GX
