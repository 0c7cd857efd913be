// Sequential read and write streams over a byte block.
#include "Tav/FS/fsBlockStream.h"

#include "Tav/Core/crError.h"

#include "Tav/Core/crDebug.h"

#include <typeinfo>

namespace TAV {

namespace {

// Only the exact class: subclasses bound their size or capacity in their own ways.
CMemBlock* PlainMemBlock(IBlock* pBlock)
{
    // The null test comes first because typeid of a dereferenced null pointer throws
    // std::bad_typeid.
    return pBlock && typeid(*pBlock) == typeid(CMemBlock) ? static_cast<CMemBlock*>(pBlock) : nullptr;
}

}  // namespace

CReadBlockStream::CReadBlockStream(const RefPtr<IBlock>& pBlock) : m_pBlock(pBlock), m_pMem(PlainMemBlock(pBlock.Get()))
{
    // The reader also takes a subclass that bounds its in-place reads itself.
    if (auto* pMem = m_pMem ? nullptr : dynamic_cast<CMemBlock*>(pBlock.Get()); pMem && pMem->m_bReadInPlace)
        m_pMem = pMem;
}

// The writer accepts no subclass, unlike the reader: WriteInline raises m_uSize directly up to
// m_uCapacity, which would bypass a subclass's own SetSize.
CWriteBlockStream::CWriteBlockStream(const RefPtr<IBlock>& pBlock, uint32_t uPosition)
    : m_pBlock(pBlock), m_pMem(PlainMemBlock(pBlock.Get())), m_uPosition(uPosition)
{
}

const char* CReadBlockStream::Read(void* pBuffer, uint32_t uCount)
{
    uint32_t uOld = m_uPosition;
    m_uPosition += uCount;
    return m_pBlock->Read(uOld, pBuffer, uCount);
}

const char* CReadBlockStream::Skip(uint32_t uCount)
{
    // The sum is taken in 64 bits so it cannot wrap: at position 0xFFFFFFF0 a skip of 0x20 gives
    // 0x100000010 and fails instead of landing at 0x10. Skipping exactly to the end is allowed.
    if (uint64_t(m_uPosition) + uCount > m_pBlock->GetSize())
        return FormatError(g_szErrBlock, "boundary check error");
    m_uPosition += uCount;
    return nullptr;
}

CWriteBlockStream::~CWriteBlockStream()
{
    if (m_bGrown) {
        if (const char* szErr = m_pBlock->SetSize(m_uPosition))
            g_LogSystem.Printf("Tav/fsBlockStream: cutting the block at %u failed: %s", m_uPosition,
                               GetThreadErrorText() ? GetThreadErrorText() : szErr);
    }
}

// Makes the block reach uCount bytes past the position but leaves the position to the caller. With
// 100 bytes and position 90, a count of 20 sets the size to 110, while a count of 10 changes
// nothing.
const char* CWriteBlockStream::Reserve(uint32_t uCount)
{
    uint32_t uEnd = m_uPosition + uCount;
    if (uEnd < m_uPosition)
        return FormatError(g_szErrBlock, "block size is restricted to uint32!");
    if (uEnd > m_pBlock->GetSize()) {
        if (const char* szErr = m_pBlock->SetSize(uEnd))
            return szErr;
        // Set only after SetSize succeeded, so a refused growth does not make the destructor cut
        // the block.
        m_bGrown = true;
    }
    return nullptr;
}

const char* CWriteBlockStream::Write(const void* pBuffer, uint32_t uCount)
{
    if (const char* szErr = Reserve(uCount))
        return szErr;
    // Reserve has to run first, as a memory block's Write fails past the end instead of growing.
    if (const char* szErr = m_pBlock->Write(m_uPosition, pBuffer, uCount))
        return szErr;
    m_uPosition += uCount;
    return nullptr;
}

const char* CWriteBlockStream::Skip(uint32_t uCount)
{
    if (const char* szErr = Reserve(uCount))
        return szErr;
    m_uPosition += uCount;
    return nullptr;
}

uint32_t CReadBlockStream::GetBytesLeft()
{
    const uint32_t uSize = m_pBlock->GetSize();
    // A failed Read still moves the position, so it can lie past the end; a plain subtraction
    // would then wrap to a huge count.
    return uSize > m_uPosition ? uSize - m_uPosition : 0;
}

void CreateReadStream(RefPtr<IReadStream>& out, const RefPtr<IBlock>& pBlock)
{
    out = new CReadBlockStream(pBlock);
}

void CreateWriteStream(RefPtr<IWriteStream>& out, const RefPtr<IBlock>& pBlock)
{
    out = new CWriteBlockStream(pBlock, 0);
}

void CreateAppendWriteStream(RefPtr<IWriteStream>& out, const RefPtr<IBlock>& pBlock)
{
    out = new CWriteBlockStream(pBlock, pBlock->GetSize());
}

} // namespace TAV
