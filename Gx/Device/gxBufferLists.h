// The shared device buffers meshes live in: vertex and index chunk lists that hand out ranges and take them all back at once.
#pragma once
#include <cstdint>

#include "Gx/Device/gxBuffers.h"

namespace GX {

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

// Up to 60 static device buffers ("chunks") of 2 MiB. A range goes into the first chunk whose
// free space is strictly greater than its size, else into a new chunk; each range starts at a
// multiple of 32 bytes. Ranges are never given back one by one (they carry no manager): Reset
// frees them all and keeps the chunks. No lock: the users serialise access; device work on the
// render thread.
class VertexBufferChunkedList final : public VertexBufferList {
public:
    static constexpr int32_t kChunkSize = 0x200000;

    VertexBufferChunkedList() = default;
    VertexBufferChunkedList(const VertexBufferChunkedList&) = delete;
    VertexBufferChunkedList& operator=(const VertexBufferChunkedList&) = delete;

    void Free(VertexBuffer*) override {}
    // Releases every chunk's device buffer.
    ~VertexBufferChunkedList() override;
    // False when the request is not smaller than a chunk, when 60 chunks are full or when the
    // device refuses a new chunk. The range's previous manager is told first.
    bool Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride, int32_t nUnused) override;
    int32_t GetUsedBytes() override;
    int32_t GetCapacity() override;
    void Reset() override;

    int32_t GetChunkCount() const { return m_nChunks; }
    const char* GetName() const { return "Meshes"; }

private:
    struct Chunk {
        int32_t m_nHandle;
        int32_t m_nUsed;
    };
    Chunk m_Chunks[kMaxBufferChunks] = {};
    int32_t m_nChunks = 0;
};

// The same for 16-bit indices in chunks of 1 MiB, ranges packed without rounding.
class IndexBufferChunkedList final : public IndexBufferList {
public:
    static constexpr int32_t kChunkSize = 0x100000;

    IndexBufferChunkedList() = default;
    IndexBufferChunkedList(const IndexBufferChunkedList&) = delete;
    IndexBufferChunkedList& operator=(const IndexBufferChunkedList&) = delete;

    void Free(IndexBuffer*) override {}
    ~IndexBufferChunkedList() override;
    bool Allocate(IndexBuffer* pOut, int32_t nCount, int32_t nUnused) override;
    int32_t GetCapacity() override;
    int32_t GetUsedBytes() override;
    void Reset() override;

    int32_t GetChunkCount() const { return m_nChunks; }

private:
    struct Chunk {
        int32_t m_nHandle;
        int32_t m_nUsed;
    };
    Chunk m_Chunks[kMaxBufferChunks] = {};
    int32_t m_nChunks = 0;
};

}  // namespace GX
