// Sequential read and write streams over a byte block.
#pragma once

#include "Tav/FS/fsBlock.h"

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

class CReadBlockStream : public IReadStream
{
public:
    explicit CReadBlockStream(const RefPtr<IBlock>& pBlock) : m_pBlock(pBlock) {}
    const char* Read(void* pBuffer, uint32_t uCount) override;
    const char* Skip(uint32_t uCount) override;
    uint32_t GetBytesLeft() override;

private:
    RefPtr<IBlock> m_pBlock;
    uint32_t m_uPosition = 0;
};

// When destroyed, a stream that grew its block cuts the block at the last byte written or
// skipped; a stream that never grew it leaves its size alone.
class CWriteBlockStream : public IWriteStream
{
public:
    CWriteBlockStream(const RefPtr<IBlock>& pBlock, uint32_t uPosition)
        : m_pBlock(pBlock), m_uPosition(uPosition)
    {
    }
    ~CWriteBlockStream() override;
    const char* Write(const void* pBuffer, uint32_t uCount) override;
    const char* Skip(uint32_t uCount) override;

private:
    const char* Reserve(uint32_t uCount);

    RefPtr<IBlock> m_pBlock;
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
