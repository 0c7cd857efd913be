// Sequential read and write streams over a byte block.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstring>

namespace TAV {

class IReadStream : public RefCounted
{
public:
    // Reads uCount bytes at the position. The position advances even when the read fails.
    virtual const char* Read(void* pBuffer, uint32_t uCount) = 0;
    // Fails with "Block Error" past the end of the block.
    virtual const char* Skip(uint32_t uCount) = 0;
    // Bytes between the position and the end; UINT32_MAX where the stream cannot tell. Readers
    // of untrusted data check a stored count against it before allocating.
    virtual uint32_t GetBytesLeft() { return UINT32_MAX; }
};

class IWriteStream : public RefCounted
{
public:
    // Grows the block when the write ends past it; the position advances only on success.
    virtual const char* Write(const void* pBuffer, uint32_t uCount) = 0;
    // As Write, without writing: the skipped bytes hold whatever growing the block left there.
    virtual const char* Skip(uint32_t uCount) = 0;
};

// Over a plain memory block, ReadInline copies in place without a call; any other block, and
// every read that fails, takes Read. The block's fields are read afresh on every call, so the
// block may change size between reads as before.
class CReadBlockStream : public IReadStream
{
public:
    explicit CReadBlockStream(const RefPtr<IBlock>& pBlock);
    const char* Read(void* pBuffer, uint32_t uCount) override;
    const char* Skip(uint32_t uCount) override;
    uint32_t GetBytesLeft() override;

    const char* ReadInline(void* pBuffer, uint32_t uCount)
    {
        const uint32_t uEnd = m_uPosition + uCount;
        // A count of 0 and an overflowing end take Read, which reports them as it always did.
        if (m_pMem && uEnd > m_uPosition && uEnd <= m_pMem->m_uSize && uEnd <= m_pMem->m_uReadLimit) {
            std::memcpy(pBuffer, m_pMem->m_pData + m_uPosition, uCount);
            m_uPosition = uEnd;
            return nullptr;
        }
        return Read(pBuffer, uCount);
    }
    // The bytes from the position on that ReadInline would copy in place now: their start in
    // *ppData and their count, 0 over any other block. A reader taking them itself moves the
    // position past what it took with Advance, before any other call on this stream.
    uint32_t GetInPlace(const uint8_t** ppData) const
    {
        if (!m_pMem)
            return 0;
        const uint32_t uEnd = m_pMem->m_uSize < m_pMem->m_uReadLimit ? m_pMem->m_uSize : m_pMem->m_uReadLimit;
        if (uEnd <= m_uPosition)
            return 0;
        *ppData = m_pMem->m_pData + m_uPosition;
        return uEnd - m_uPosition;
    }
    void Advance(uint32_t uCount) { m_uPosition += uCount; }

private:
    RefPtr<IBlock> m_pBlock;
    CMemBlock* m_pMem;  // m_pBlock when it is exactly a CMemBlock, else null
    uint32_t m_uPosition = 0;
};

// When destroyed, a stream that grew its block cuts the block at the last byte written or
// skipped; a stream that never grew it leaves its size alone.
// WriteInline does what Write does; over a plain memory block whose capacity already holds the
// bytes it grows the size and copies in place, as CMemBlock's SetSize and Write would.
class CWriteBlockStream : public IWriteStream
{
public:
    CWriteBlockStream(const RefPtr<IBlock>& pBlock, uint32_t uPosition);
    ~CWriteBlockStream() override;
    const char* Write(const void* pBuffer, uint32_t uCount) override;
    const char* Skip(uint32_t uCount) override;

    const char* WriteInline(const void* pBuffer, uint32_t uCount)
    {
        const uint32_t uEnd = m_uPosition + uCount;
        if (m_pMem && uEnd > m_uPosition && uEnd <= m_pMem->m_uCapacity) {
            if (uEnd > m_pMem->m_uSize) {
                m_pMem->m_uSize = uEnd;
                m_bGrown = true;
            }
            std::memcpy(m_pMem->m_pData + m_uPosition, pBuffer, uCount);
            m_uPosition = uEnd;
            return nullptr;
        }
        return Write(pBuffer, uCount);
    }

private:
    const char* Reserve(uint32_t uCount);

    RefPtr<IBlock> m_pBlock;
    CMemBlock* m_pMem;  // m_pBlock when it is exactly a CMemBlock, else null
    bool m_bGrown = false;
    uint32_t m_uPosition;
};

// Each stream holds its own reference to the block.
void CreateReadStream(RefPtr<IReadStream>& out, const RefPtr<IBlock>& pBlock);
// Starts at offset 0.
void CreateWriteStream(RefPtr<IWriteStream>& out, const RefPtr<IBlock>& pBlock);
// Starts at the block's current size.
void CreateAppendWriteStream(RefPtr<IWriteStream>& out, const RefPtr<IBlock>& pBlock);

} // namespace TAV
