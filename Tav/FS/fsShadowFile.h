// A file-like object that keeps changes to a target block in a shadow block until they are committed.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>
#include <vector>

namespace TAV {

// Reads see the changed bytes; the target stays untouched until Commit; Rollback drops the
// changes. Used by one thread at a time.
class CShadowFile
{
public:
    // uGranule: cut records are rounded up to it (0 for none).
    CShadowFile(RefPtr<IBlock> pTarget, RefPtr<IBlock> pShadow, uint32_t uGranule = 0);
    virtual ~CShadowFile();
    virtual const char* Read(void* pBuffer, uint32_t uCount, uint32_t& uRead);
    virtual const char* Write(const void* pBuffer, uint32_t uCount, uint32_t& uWritten);
    virtual void Seek(uint32_t uPosition) { m_uPosition = uPosition; }
    virtual uint32_t Size() { return m_uSize; }
    virtual uint32_t Position() { return m_uPosition; }
    // The logical size becomes the position.
    virtual const char* Cut();
    virtual const char* Flush() { return m_pShadow->Flush(); }
    virtual const char* Rollback();
    virtual const char* Commit();

    uint32_t GetReadCount() const { return m_uReads; }
    uint32_t GetWriteCount() const { return m_uWrites; }

private:
    struct Change
    {
        uint32_t uTarget;
        uint32_t uLength;
        uint32_t uShadow;
    };
    // Index of the first record ending after uOffset.
    size_t FindFrom(uint32_t uOffset) const;

    RefPtr<IBlock> m_pTarget;
    RefPtr<IBlock> m_pShadow;
    std::vector<Change> m_Changes;  // sorted by target offset, never overlapping
    uint32_t m_uCommitted;
    uint32_t m_uSize;
    uint32_t m_uPosition = 0;
    uint32_t m_uGranule;
    std::vector<uint8_t> m_CopyBuffer;
    uint32_t m_uReads = 0;
    uint32_t m_uWrites = 0;
};

} // namespace TAV
