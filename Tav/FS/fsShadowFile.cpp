// A file-like object that keeps changes to a target block in a shadow block until they are committed.
#include "Tav/FS/fsShadowFile.h"

#include "Tav/Core/crError.h"

#include <algorithm>

namespace TAV {

namespace {
// Keeps writes to a target block apart from it: the bytes go to a shadow block and a sorted list
// of records maps target ranges to shadow ranges. Read and Write start at the record FindFrom
// returns for the shared position and walk on, alternating between recorded ranges and the gaps
// between them. Cut trims the list at the position. Commit copies the records into the target and
// fixes its size, while Rollback forgets them; both end by emptying the shadow, since no record
// refers to it any more.
const uint32_t kCopyBuffer = 32768;
}

CShadowFile::CShadowFile(RefPtr<IBlock> pTarget, RefPtr<IBlock> pShadow, uint32_t uGranule)
    : m_pTarget(std::move(pTarget)), m_pShadow(std::move(pShadow)), m_uGranule(uGranule)
{
    // Uses the member because pTarget has already been moved from; the target must not be null.
    m_uCommitted = m_uSize = m_pTarget->GetSize();
}

CShadowFile::~CShadowFile() = default;

size_t CShadowFile::FindFrom(uint32_t uOffset) const
{
    // The records are sorted and disjoint, so their ends ascend too and can be searched. With
    // records 0..10 and 20..30 (ends excluded), offset 9 gives 0, offset 10 gives 1 and offset 30
    // gives 2, the list's size.
    return std::upper_bound(m_Changes.begin(), m_Changes.end(), uOffset,
                            [](uint32_t u, const Change& c) { return u < c.uTarget + c.uLength; }) -
           m_Changes.begin();
}

const char* CShadowFile::Read(void* pBuffer, uint32_t uCount, uint32_t& uRead)
{
    uRead = 0;
    // At or past the end even a read of 0 bytes is an error; a read that starts before the end is
    // shortened to what is left.
    if (m_uPosition >= m_uSize)
        return FormatError(g_szErrBlock, "eof");
    uCount = std::min(uCount, m_uSize - m_uPosition);
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    size_t i = FindFrom(m_uPosition);
    while (uCount) {
        const char* szErr;
        uint32_t uPiece;
        if (i < m_Changes.size() && m_Changes[i].uTarget <= m_uPosition) {
            const Change& c = m_Changes[i];
            // For a record at target 100, length 50, shadow 8, a read of 100 bytes at position 120
            // takes 30 bytes from shadow offset 28.
            uPiece = std::min(uCount, c.uTarget + c.uLength - m_uPosition);
            szErr = m_pShadow->Read(c.uShadow + (m_uPosition - c.uTarget), p, uPiece);
            ++i;
        } else {
            uint32_t uGap = i < m_Changes.size() ? m_Changes[i].uTarget - m_uPosition : uCount;
            uPiece = std::min(uCount, uGap);
            // Past the target's end (a grown file with a hole) the bytes are zero.
            uint32_t uTargetSize = m_pTarget->GetSize();
            // With a target of 50 bytes, a piece of 30 at position 40 takes 10 bytes from the
            // target and 20 zeros.
            uint32_t uFromTarget = m_uPosition < uTargetSize ? std::min(uPiece, uTargetSize - m_uPosition) : 0;
            szErr = uFromTarget ? m_pTarget->Read(m_uPosition, p, uFromTarget) : nullptr;
            std::fill(p + uFromTarget, p + uPiece, 0);
        }
        if (szErr)
            return szErr;
        p += uPiece;
        m_uPosition += uPiece;
        uRead += uPiece;
        uCount -= uPiece;
    }
    ++m_uReads;
    return nullptr;
}

const char* CShadowFile::Write(const void* pBuffer, uint32_t uCount, uint32_t& uWritten)
{
    uWritten = 0;
    // The sum is made in 64 bits: position 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    if (uint64_t(m_uPosition) + uCount > 0xFFFFFFFFull)
        return FormatError(g_szErrBlock, "write past 4 GB");
    const uint8_t* p = static_cast<const uint8_t*>(pBuffer);
    size_t i = FindFrom(m_uPosition);
    while (uCount) {
        uint32_t uPiece;
        if (i < m_Changes.size() && m_Changes[i].uTarget <= m_uPosition) {
            Change& c = m_Changes[i];
            uPiece = std::min(uCount, c.uTarget + c.uLength - m_uPosition);
            // Bytes changed before are overwritten in place, so rewriting a range does not grow
            // the shadow.
            if (const char* szErr = m_pShadow->Write(c.uShadow + (m_uPosition - c.uTarget), p, uPiece))
                return szErr;
            ++i;
        } else {
            uint32_t uGap = i < m_Changes.size() ? m_Changes[i].uTarget - m_uPosition : uCount;
            uPiece = std::min(uCount, uGap);
            uint32_t uShadowAt = m_pShadow->GetSize();
            if (const char* szErr = m_pShadow->SetSize(uShadowAt + uPiece))
                return szErr;
            if (const char* szErr = m_pShadow->Write(uShadowAt, p, uPiece))
                return szErr;
            // The record is added only once its bytes are in the shadow, so a failed write leaves
            // no record for them. The new record sits at i, and the step after it returns to the
            // record that followed the gap.
            m_Changes.insert(m_Changes.begin() + i, Change{m_uPosition, uPiece, uShadowAt});
            ++i;
        }
        p += uPiece;
        m_uPosition += uPiece;
        uWritten += uPiece;
        uCount -= uPiece;
    }
    m_uSize = std::max(m_uSize, m_uPosition);
    ++m_uWrites;
    return nullptr;
}

const char* CShadowFile::Cut()
{
    size_t i = FindFrom(m_uPosition);
    if (i < m_Changes.size() && m_Changes[i].uTarget < m_uPosition) {
        Change& c = m_Changes[i];
        uint32_t uLen = m_uPosition - c.uTarget;
        if (m_uGranule)
            uLen = std::min(c.uLength, (uLen + m_uGranule - 1) / m_uGranule * m_uGranule);
        c.uLength = uLen;
        ++i;
    }
    m_Changes.erase(m_Changes.begin() + i, m_Changes.end());
    // A position past the end makes the file grow instead, with a hole that reads as zeros.
    m_uSize = m_uPosition;
    return nullptr;
}

const char* CShadowFile::Rollback()
{
    // The position stays where it was, so it may now lie past the end.
    m_uSize = m_uCommitted;
    m_Changes.clear();
    return m_pShadow->SetSize(0);
}

const char* CShadowFile::Commit()
{
    if (m_CopyBuffer.empty()) {
        try {
            m_CopyBuffer.resize(kCopyBuffer);
        } catch (...) {
            return FormatError(g_szErrAllocation, "unable to allocate %d bytes", int(kCopyBuffer));
        }
    }
    // Grow first so that every record lands inside the target; records past the logical size
    // (left by a cut) are clipped.
    if (m_pTarget->GetSize() < m_uSize)
        if (const char* szErr = m_pTarget->SetSize(m_uSize))
            return szErr;
    while (!m_Changes.empty()) {
        Change& c = m_Changes.front();
        // A record at 90..110 with a logical size of 100 is copied up to 100; one that starts at
        // or past 100 copies nothing.
        uint32_t uEnd = std::min(c.uTarget + c.uLength, m_uSize);
        for (uint32_t uAt = c.uTarget; uAt < uEnd;) {
            uint32_t uPiece = std::min(kCopyBuffer, uEnd - uAt);
            if (const char* szErr = m_pShadow->Read(c.uShadow + (uAt - c.uTarget), m_CopyBuffer.data(), uPiece))
                return szErr;
            if (const char* szErr = m_pTarget->Write(uAt, m_CopyBuffer.data(), uPiece))
                return szErr;
            uAt += uPiece;
        }
        // A record leaves the list only when it is wholly in the target, so after an error the
        // unfinished ones remain for another Commit.
        m_Changes.erase(m_Changes.begin());
    }
    // Shrinks a target that is longer than the logical size after a cut.
    if (const char* szErr = m_pTarget->SetSize(m_uSize))
        return szErr;
    m_uCommitted = m_uSize;
    return m_pShadow->SetSize(0);
}

} // namespace TAV
