// The random-access byte block interface and the memory-backed blocks.
#pragma once

#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crStrID.h"

#include <cstdint>

namespace TAV {

// "Memory block is not sizable": SetSize of a fixed caller-owned block to another size.
extern const char g_szErrNotSizable[];

// A random-access byte container: files, memory, pool blocks and compressed blocks share it.
// Offsets, counts and sizes are byte counts below 4 GB. Operations that can fail return an error
// category (null on success) with details in the thread's error text; a failed operation leaves
// the block as it was.
class IBlock : public RefCounted
{
public:
    virtual const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) = 0;
    // Never changes the size of a memory block: writing past the end fails.
    virtual const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) = 0;
    virtual uint32_t GetSize() = 0;
    // Bytes added by growing are not cleared.
    virtual const char* SetSize(uint32_t uSize) = 0;
    virtual const char* Flush() = 0;
    // Copies uCount bytes inside the block through Read and Write; the ranges may overlap.
    virtual const char* Move(uint32_t uDest, uint32_t uSource, uint32_t uCount);
    // The bytes when they lie contiguously in memory (valid until the next SetSize), else null.
    virtual void* GetData() { return nullptr; }
};

// A growable block in memory owned by the block.
class CMemBlock : public IBlock
{
public:
    // uAllocStep: the granularity of the capacity, a power of two.
    explicit CMemBlock(uint32_t uAllocStep);
    ~CMemBlock() override;
    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override;
    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override;
    uint32_t GetSize() override { return m_uSize; }
    // Grows the capacity to whole allocation steps; shrinking keeps the memory (except at 0,
    // which frees it).
    const char* SetSize(uint32_t uSize) override;
    const char* Flush() override { return nullptr; }
    void* GetData() override { return m_pData; }
    // The capacity in whole allocation steps: the largest size asked for since the last SetSize(0),
    // rounded up to the step.
    uint32_t GetCapacity() const { return m_uCapacity; }

protected:
    // The streams append to and read from a plain memory block in place (see fsBlockStream.h).
    friend class CReadBlockStream;
    friend class CWriteBlockStream;

    uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;
    // A reading stream copies in place only below this; a block whose bytes arrive while it is
    // read keeps it at the bytes that have arrived.
    uint32_t m_uReadLimit = UINT32_MAX;
    // Set by a subclass whose bytes below m_uSize and m_uReadLimit may be read in place too.
    bool m_bReadInPlace = false;
    uint32_t m_uCapacity = 0;
    uint32_t m_uAllocStep;
    // Bytes really allocated; grows geometrically so that many small appends copy little.
    uint32_t m_uAllocated = 0;
};

// A block over caller-owned memory of fixed size; the memory is never freed by the block.
class CStaticMemBlock : public CMemBlock
{
public:
    CStaticMemBlock(void* pData, uint32_t uSize);
    ~CStaticMemBlock() override;
    // Refused unless the size stays the same.
    const char* SetSize(uint32_t uSize) override;
};

// A block over caller-owned memory whose logical size may change up to the buffer's capacity.
// Read and Write are bounded by the capacity, not by the logical size.
class CStaticMemBlockSizeable : public CStaticMemBlock
{
public:
    CStaticMemBlockSizeable(void* pData, uint32_t uCapacity);
    uint32_t GetSize() override { return m_uLogicalSize; }
    const char* SetSize(uint32_t uSize) override;

private:
    uint32_t m_uLogicalSize = 0;
};

void CreateMemBlock(RefPtr<IBlock>& out, uint32_t uAllocStep);
// pData must outlive the block.
void CreateStaticMemBlock(RefPtr<IBlock>& out, void* pData, uint32_t uSize);
void CreateStaticMemBlockSizeable(RefPtr<IBlock>& out, void* pData, uint32_t uCapacity);
// Replaces block by a memory block holding a copy of all its bytes; on an error block is left
// unchanged.
const char* CreateMemBlockCopy(RefPtr<IBlock>& block);
// Makes pDest as long as pSource and copies all bytes in chunks of at most 1 MB.
const char* CopyBlock(RefPtr<IBlock> pSource, RefPtr<IBlock> pDest);

// Replaces the bytes of out (a vector or string of bytes) by uCount bytes of pBlock at uOffset,
// read in steps of at most 1 MB with out grown by each: a block that cannot give what it claims
// (a damaged compressed stream) fails before its whole claim is allocated. On failure out holds
// what was read.
template <class Bytes>
const char* ReadBlockGrowing(IBlock* pBlock, uint32_t uOffset, uint32_t uCount, Bytes& out)
{
    constexpr uint32_t kStep = 1u << 20;
    out.clear();
    for (uint32_t uDone = 0; uDone < uCount;) {
        const uint32_t uChunk = uCount - uDone < kStep ? uCount - uDone : kStep;
        out.resize(size_t(uDone) + uChunk);
        if (const char* szErr = pBlock->Read(uOffset + uDone, &out[uDone], uChunk)) {
            out.resize(uDone);
            return szErr;
        }
        uDone += uChunk;
    }
    return nullptr;
}

} // namespace TAV
