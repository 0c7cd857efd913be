// The random-access byte block interface and the memory-backed blocks.
#include "Tav/FS/fsBlock.h"

#include "Tav/Core/crError.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace TAV {

// Stores bytes behind the IBlock interface, either in memory the block owns and grows or in memory
// lent by the caller. Reads and writes are checked against the current size and do not extend it,
// so SetSize must come before writing further. Move and CopyBlock use only the interface, passing
// data through a temporary buffer, and so work with other kinds of block too. Failures come back
// as an error text, with null for success.
const char g_szErrNotSizable[] = "Memory block is not sizable";

namespace {

const uint32_t kMoveChunk = 65536;
const uint32_t kCopyChunk = 1048576;

inline bool RangeValid(uint32_t uOffset, uint32_t uCount, uint32_t uBound)
{
    // Subtracting avoids the wrap that uOffset + uCount could suffer: offset 10 with count
    // 0xFFFFFFFF would add up to 9 and pass a bound of 100. An empty range at the very end is
    // valid.
    return uOffset <= uBound && uCount <= uBound - uOffset;
}

} // namespace

const char* IBlock::Move(uint32_t uDest, uint32_t uSource, uint32_t uCount)
{
    uint32_t uSize = GetSize();
    // Both ranges are checked before a byte moves. A later Read or Write error, however, leaves
    // the chunks already moved in place.
    if (!RangeValid(uSource, uCount, uSize) || !RangeValid(uDest, uCount, uSize))
        return FormatError(g_szErrBlock, "boundary check error");
    if (uCount == 0)
        return nullptr;
    uint32_t uChunk = std::min(uCount, kMoveChunk);
    uint8_t* pBuffer = static_cast<uint8_t*>(MemAlloc(uChunk));
    if (!pBuffer)
        return FormatError(g_szErrAllocation, nullptr);
    const char* szErr = nullptr;
    // Copying backwards when moving up keeps overlapping source bytes from being overwritten
    // before they are read.
    bool bBackwards = uDest > uSource;
    // Going backwards the cursors start at the range ends and step down before each copy. For
    // 100000 bytes, the upper 65536 move first, then the lower 34464.
    uint32_t uSrc = bBackwards ? uSource + uCount : uSource;
    uint32_t uDst = bBackwards ? uDest + uCount : uDest;
    for (uint32_t uLeft = uCount; uLeft && !szErr;) {
        uint32_t n = std::min(uChunk, uLeft);
        if (bBackwards) {
            uSrc -= n;
            uDst -= n;
        }
        szErr = Read(uSrc, pBuffer, n);
        if (!szErr)
            szErr = Write(uDst, pBuffer, n);
        if (!bBackwards) {
            uSrc += n;
            uDst += n;
        }
        uLeft -= n;
    }
    MemFree(pBuffer);
    return szErr;
}

CMemBlock::CMemBlock(uint32_t uAllocStep) : m_uAllocStep(uAllocStep)
{
    // SetSize rounds with a bit mask, which works for powers of two only.
    assert(uAllocStep && (uAllocStep & (uAllocStep - 1)) == 0);
}

CMemBlock::~CMemBlock()
{
    MemFree(m_pData);
}

const char* CMemBlock::Read(uint32_t uOffset, void* pBuffer, uint32_t uCount)
{
    if (!RangeValid(uOffset, uCount, m_uSize))
        return FormatError(g_szErrBlock, "boundary check error");
    // An empty block has a null m_pData, which must not reach memcpy.
    if (uCount)
        memcpy(pBuffer, m_pData + uOffset, uCount);
    return nullptr;
}

const char* CMemBlock::Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount)
{
    if (!RangeValid(uOffset, uCount, m_uSize))
        return FormatError(g_szErrBlock, "block size is exceeded");
    if (uCount)
        memcpy(m_pData + uOffset, pBuffer, uCount);
    return nullptr;
}

const char* CMemBlock::SetSize(uint32_t uSize)
{
    if (uSize == 0) {
        MemFree(m_pData);
        m_pData = nullptr;
        m_uSize = m_uCapacity = m_uAllocated = 0;
        return nullptr;
    }
    // Shrinking keeps the memory and the bytes past the new end, so growing again within the
    // capacity brings the old contents back rather than zeros.
    if (uSize <= m_uCapacity) {
        m_uSize = uSize;
        return nullptr;
    }
    uint64_t uStep = m_uAllocStep;
    // Rounds up to a multiple of the step: with 256, size 256 gives 256 and 257 gives 512. The sum
    // is 64-bit because sizes near the 32-bit limit would wrap.
    uint64_t uCapacity = uStep + ((uint64_t(uSize) - 1) & ~(uStep - 1));
    if (uCapacity > UINT32_MAX)
        uCapacity = UINT32_MAX;
    if (uCapacity > m_uAllocated) {
        // The visible capacity follows the allocation step exactly; the memory behind it grows
        // by half again at least, so a block filled by many small appends is copied only a
        // logarithmic number of times.
        uint64_t uWant = std::max<uint64_t>(uCapacity, uint64_t(m_uAllocated) * 3 / 2);
        // With step 256 and 1024 bytes allocated, asking for 1025 makes the capacity 1280 but
        // allocates 1536. Growing to 1281 next then needs no reallocation.
        uWant = std::min<uint64_t>(uStep + ((uWant - 1) & ~(uStep - 1)), UINT32_MAX);
        void* pNew = MemRealloc(m_pData, uWant);
        // When the generous size is refused, the exact one may still fit. If that fails too, the
        // block's fields stay as they were.
        if (!pNew && uWant > uCapacity) {
            uWant = uCapacity;
            pNew = MemRealloc(m_pData, uWant);
        }
        if (!pNew)
            return FormatError(g_szErrAllocation, nullptr);
        m_pData = static_cast<uint8_t*>(pNew);
        m_uAllocated = uint32_t(uWant);
    }
    m_uCapacity = uint32_t(uCapacity);
    m_uSize = uSize;
    return nullptr;
}

CStaticMemBlock::CStaticMemBlock(void* pData, uint32_t uSize) : CMemBlock(256)
{
    // The memory stays the caller's and must outlive the block.
    m_pData = static_cast<uint8_t*>(pData);
    m_uSize = uSize;
}

CStaticMemBlock::~CStaticMemBlock()
{
    // The caller owns the memory: keep the base destructor from freeing it.
    m_pData = nullptr;
    m_uSize = 0;
}

const char* CStaticMemBlock::SetSize(uint32_t uSize)
{
    // Asking for the present size succeeds, which lets CopyBlock fill a static block of equal
    // size.
    if (uSize != m_uSize)
        return FormatError(g_szErrNotSizable, "trying to change size of static memory block");
    return nullptr;
}

CStaticMemBlockSizeable::CStaticMemBlockSizeable(void* pData, uint32_t uCapacity)
    : CStaticMemBlock(pData, uCapacity)
{
}

const char* CStaticMemBlockSizeable::SetSize(uint32_t uSize)
{
    if (uSize > m_uSize)
        return g_szErrBlock;
    // m_uSize goes on holding the full capacity, so a block made smaller can be enlarged again up
    // to that limit.
    m_uLogicalSize = uSize;
    return nullptr;
}

void CreateMemBlock(RefPtr<IBlock>& out, uint32_t uAllocStep)
{
    out = new CMemBlock(uAllocStep);
}

void CreateStaticMemBlock(RefPtr<IBlock>& out, void* pData, uint32_t uSize)
{
    out = new CStaticMemBlock(pData, uSize);
}

void CreateStaticMemBlockSizeable(RefPtr<IBlock>& out, void* pData, uint32_t uCapacity)
{
    out = new CStaticMemBlockSizeable(pData, uCapacity);
}

const char* CreateMemBlockCopy(RefPtr<IBlock>& block)
{
    // The small step wastes little on a copy: 10 bytes take 12.
    RefPtr<CMemBlock> pCopy(new CMemBlock(4));
    uint32_t uSize = block->GetSize();
    if (const char* szErr = pCopy->SetSize(uSize))
        return szErr;
    if (uSize)
        if (const char* szErr = block->Read(0, pCopy->GetData(), uSize))
            return szErr;
    // The caller's reference is replaced only now; after an error it still holds the source block.
    block = pCopy.Get();
    return nullptr;
}

const char* CopyBlock(RefPtr<IBlock> pSource, RefPtr<IBlock> pDest)
{
    uint32_t uSize = pSource->GetSize();
    // Resizing comes first because Write does not grow a block. An error later on leaves the
    // destination resized and partly filled.
    if (const char* szErr = pDest->SetSize(uSize))
        return szErr;
    if (uSize == 0)
        return nullptr;
    uint32_t uChunk = std::min(uSize, kCopyChunk);
    uint8_t* pBuffer = static_cast<uint8_t*>(MemAlloc(uChunk));
    if (!pBuffer)
        return FormatError(g_szErrAllocation, nullptr);
    const char* szErr = nullptr;
    for (uint32_t uOffset = 0; uOffset < uSize && !szErr;) {
        uint32_t n = std::min(uChunk, uSize - uOffset);
        szErr = pSource->Read(uOffset, pBuffer, n);
        if (!szErr)
            szErr = pDest->Write(uOffset, pBuffer, n);
        uOffset += n;
    }
    MemFree(pBuffer);
    return szErr;
}

} // namespace TAV
