// The paged compressed block: page table, page loading and storing, and the codec registration.
#include "Tav/FS/fsPageCompress.h"

#include "Tav/Core/crError.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileSystem.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace TAV {

// Stream fields are copied as native u32: the engine runs on little-endian machines only.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t HEADER_SIZE = 12;

const char* WriteU32(IBlock* pBlock, uint32_t uOffset, uint32_t uValue)
{
    return pBlock->Write(uOffset, &uValue, 4);
}

}  // namespace

CPageCompressBlock::~CPageCompressBlock()
{
    MemFree(m_pOffsets);
    MemFree(m_pPageBuffer);
}

uint32_t CPageCompressBlock::GetPageLength(uint32_t uIndex) const
{
    if (uIndex + 1 < m_uPageCount)
        return m_uPageSize;
    return m_uSize - (m_uPageCount - 1) * m_uPageSize;
}

const char* CPageCompressBlock::Create(RefPtr<IBlock> pInner, uint32_t uPageSize)
{
    if (uPageSize == 0 || uPageSize > MAX_PAGE_SIZE)
        return FormatError(g_szErrInvalidParameter, "page size %u", uPageSize);
    const uint32_t uHeader[3] = {GetTag(), 0, uPageSize};
    if (const char* szErr = pInner->SetSize(HEADER_SIZE + GetCodecHeaderSize()))
        return szErr;
    if (const char* szErr = pInner->Write(0, uHeader, sizeof(uHeader)))
        return szErr;
    if (const char* szErr = WriteCodecHeader(pInner.Get(), HEADER_SIZE))
        return szErr;
    return Open(pInner);
}

const char* CPageCompressBlock::Open(RefPtr<IBlock> pInner)
{
    const uint32_t uInnerSize = pInner->GetSize();
    const uint32_t uCodecHeader = GetCodecHeaderSize();
    const uint32_t uTableStart = HEADER_SIZE + uCodecHeader;
    if (uInnerSize < uTableStart)
        return FormatError(g_szErrInvalidFormat, "the block is too small to be a valid PageCompressBlock");
    uint32_t uHeader[3];
    if (const char* szErr = pInner->Read(0, uHeader, sizeof(uHeader)))
        return szErr;
    if (uHeader[0] != GetTag())
        return FormatError(g_szErrInvalidFormat, "not matching signature");
    const uint32_t uSize = uHeader[1], uPageSize = uHeader[2];
    if (uPageSize == 0 || uPageSize > MAX_PAGE_SIZE)
        return FormatError(g_szErrInvalidFormat, "invalid page size %u", uPageSize);
    if (const char* szErr = ReadCodecHeader(pInner.Get(), HEADER_SIZE))
        return szErr;

    const uint64_t uPages = uSize ? (uint64_t(uSize) + uPageSize - 1) / uPageSize : 1;
    const uint64_t uDataStart = uTableStart + 4 * uPages;
    // The table must lie inside the block before anything is allocated for it.
    if (uSize && uDataStart > uInnerSize)
        return FormatError(g_szErrInvalidFormat, "page table exceeds block size");
    const uint64_t uBufferSize = GetPageBufferSize(uPageSize);
    uint8_t* pBuffer = static_cast<uint8_t*>(MemAlloc(uBufferSize));
    if (!pBuffer)
        return FormatError(g_szErrAllocation, nullptr);
    MemFree(m_pPageBuffer);
    m_pPageBuffer = pBuffer;
    m_uPageBufferSize = uint32_t(uBufferSize);
    m_uPageCount = 0;
    if (const char* szErr = SetPageCount(uint32_t(uPages)))
        return szErr;
    if (uSize) {
        if (const char* szErr = pInner->Read(uTableStart, m_pOffsets, uint32_t(4 * uPages)))
            return szErr;
        if (m_pOffsets[0] != uDataStart)
            return FormatError(g_szErrInvalidFormat, "<>");
        for (uint32_t i = 1; i < uPages; ++i) {
            if (m_pOffsets[i] > uInnerSize)
                return FormatError(g_szErrInvalidFormat, "page offeset exseeds block size");
            if (m_pOffsets[i] < m_pOffsets[i - 1])
                return FormatError(g_szErrInvalidFormat, "pages must be ordered subsequently");
        }
    }
    m_pOffsets[uPages] = uInnerSize;
    // The claimed size must be what the pages can hold, before any reader sizes a buffer by it:
    // a file of a kilobyte claimed four gigabytes. A never-written page (stored length 0) holds
    // zeros, a raw one its bytes, an encoded one at most what its codec makes of its length.
    // (A page longer than the page size fails when it is read.)
    for (uint32_t i = 0; uSize && i < uPages; ++i) {
        const uint32_t uStored = m_pOffsets[i + 1] - m_pOffsets[i];
        const uint32_t uLength = i + 1 < uPages ? uPageSize : uint32_t(uSize - uint64_t(i) * uPageSize);
        if (uStored && uStored < uLength && GetMaxDecodedSize(uStored) < uLength)
            return FormatError(g_szErrInvalidFormat, "page %u of %u bytes cannot hold %u bytes", i, uStored, uLength);
    }
    m_uSize = uSize;
    m_uPageSize = uPageSize;
    m_nCurPage = -1;
    m_bPageDirty = m_bHeaderDirty = false;
    m_pInner = pInner;
    return nullptr;
}

const char* CPageCompressBlock::SetPageCount(uint32_t uCount)
{
    const uint64_t uCapacity = (uint64_t(uCount) / 16 + 1) * 16;
    if (uCapacity != m_uOffsetCapacity) {
        void* pNew = MemRealloc(m_pOffsets, uCapacity * 4);
        if (!pNew)
            return FormatError(g_szErrAllocation, nullptr);
        m_pOffsets = static_cast<uint32_t*>(pNew);
        m_uOffsetCapacity = uint32_t(uCapacity);
    }
    if (m_uPageCount == 0)
        m_pOffsets[0] = HEADER_SIZE + GetCodecHeaderSize();
    for (uint32_t i = m_uPageCount; i < uCount; ++i)
        m_pOffsets[i + 1] = m_pOffsets[i];
    m_uPageCount = uCount;
    return nullptr;
}

const char* CPageCompressBlock::StorePage()
{
    const uint32_t uIndex = uint32_t(m_nCurPage);
    const uint32_t uLength = GetPageLength(uIndex);
    uint8_t* pEncoded = static_cast<uint8_t*>(MemAlloc(m_uPageBufferSize));
    if (!pEncoded)
        return FormatError(g_szErrAllocation, nullptr);
    const uint8_t* pStored = m_pPageBuffer;
    uint32_t uStored = uLength;
    uint32_t uEncoded = m_uPageBufferSize;
    // A page the codec cannot encode is kept raw: its bytes stay readable either way.
    if (!Encode(m_pPageBuffer, uLength, pEncoded, uEncoded) && uEncoded < uLength) {
        pStored = pEncoded;
        uStored = uEncoded;
    }

    const char* szErr = nullptr;
    const uint32_t uStart = m_pOffsets[uIndex], uEnd = m_pOffsets[uIndex + 1];
    const uint32_t uOld = uEnd - uStart;
    if (uStored != uOld) {
        const uint32_t uInnerSize = m_pInner->GetSize();
        const uint64_t uNewInnerSize = uint64_t(uInnerSize) - uOld + uStored;
        if (uNewInnerSize > UINT32_MAX)
            szErr = FormatError(g_szErrBlock, "block size is exceeded");
        if (!szErr && uStored > uOld)
            szErr = m_pInner->SetSize(uint32_t(uNewInnerSize));
        if (!szErr)
            szErr = m_pInner->Move(uStart + uStored, uEnd, uInnerSize - uEnd);
        if (!szErr && uStored < uOld)
            szErr = m_pInner->SetSize(uint32_t(uNewInnerSize));
        if (!szErr) {
            for (uint32_t i = uIndex + 1; i <= m_uPageCount; ++i)
                m_pOffsets[i] = m_pOffsets[i] - uOld + uStored;
            m_bHeaderDirty = true;
        }
    }
    if (!szErr)
        szErr = m_pInner->Write(uStart, pStored, uStored);
    MemFree(pEncoded);
    if (!szErr)
        m_bPageDirty = false;
    return szErr;
}

const char* CPageCompressBlock::DecodePageInto(uint32_t uIndex, uint8_t* pOut, bool& bDone)
{
    bDone = false;
    const uint32_t uStored = m_pOffsets[uIndex + 1] - m_pOffsets[uIndex];
    const uint32_t uLength = GetPageLength(uIndex);
    // Pages kept raw or never written, and encodings too large, take the buffer's way.
    if (uStored == 0 || uStored >= uLength || uStored > m_uPageSize)
        return nullptr;
    if (m_nCurPage >= 0 && m_bPageDirty)
        if (const char* szErr = StorePage())
            return szErr;
    // The stored bytes go to the buffer's end, which then no longer holds the current page.
    m_nCurPage = -1;
    // The capacity is the page's length: an encoding that decodes to more is an error, never a
    // write past the caller's bytes.
    if (const char* szErr = ReadDecoded(uIndex, uStored, pOut, uLength, uLength))
        return szErr;
    bDone = true;
    return nullptr;
}

const char* CPageCompressBlock::ReadDecoded(uint32_t uIndex, uint32_t uStored, uint8_t* pOut, uint32_t uCapacity,
                                            uint32_t uLength)
{
    uint8_t* pSource = m_pPageBuffer + m_uPageBufferSize - uStored;
    if (const char* szErr = m_pInner->Read(m_pOffsets[uIndex], pSource, uStored))
        return szErr;
    uint32_t uDecoded = uCapacity;
    if (const char* szErr = Decode(pSource, uStored, pOut, uDecoded))
        return szErr;
    if (uDecoded < uLength)
        std::memset(pOut + uDecoded, 0, uLength - uDecoded);
    return nullptr;
}

const char* CPageCompressBlock::LoadPage(uint32_t uIndex, bool bRead)
{
    if (m_nCurPage >= 0 && m_bPageDirty)
        if (const char* szErr = StorePage())
            return szErr;
    if (bRead) {
        // Whatever happens below, the buffer no longer holds the old page.
        m_nCurPage = -1;
        const uint32_t uStored = m_pOffsets[uIndex + 1] - m_pOffsets[uIndex];
        const uint32_t uLength = GetPageLength(uIndex);
        if (uStored > m_uPageSize)
            return FormatError(g_szErrInvalidFormat, "does not supports encoded data larger than m_uPageSize bytes");
        if (uStored == 0) {
            // Never written: the buffer still holds another page's bytes, or whatever its
            // allocation held, which must not reach the reader.
            std::memset(m_pPageBuffer, 0, uLength);
        } else if (uStored < uLength) {
            // Decoding runs inside the one buffer: the codec's buffer size leaves room for the
            // output to grow from the start while the input is still read from the end.
            if (const char* szErr = ReadDecoded(uIndex, uStored, m_pPageBuffer, m_uPageSize, uLength))
                return szErr;
        } else {
            if (const char* szErr = m_pInner->Read(m_pOffsets[uIndex], m_pPageBuffer, uLength))
                return szErr;
        }
    }
    m_nCurPage = int32_t(uIndex);
    return nullptr;
}

const char* CPageCompressBlock::Read(uint32_t uOffset, void* pBuffer, uint32_t uCount)
{
    if (uOffset > m_uSize || uCount > m_uSize - uOffset)
        return FormatError(g_szErrBlock, "boundary check error");
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    while (uCount) {
        const uint32_t uPage = uOffset / m_uPageSize, uInPage = uOffset % m_uPageSize;
        const uint32_t uChunk = std::min(uCount, m_uPageSize - uInPage);
        if (m_nCurPage != int32_t(uPage)) {
            // A whole page that is not in the buffer is decoded straight into the caller's bytes.
            bool bDone = false;
            if (uInPage == 0 && uChunk == GetPageLength(uPage))
                if (const char* szErr = DecodePageInto(uPage, pOut, bDone))
                    return szErr;
            if (bDone) {
                pOut += uChunk;
                uOffset += uChunk;
                uCount -= uChunk;
                continue;
            }
            if (const char* szErr = LoadPage(uPage, true))
                return szErr;
        }
        std::memcpy(pOut, m_pPageBuffer + uInPage, uChunk);
        pOut += uChunk;
        uOffset += uChunk;
        uCount -= uChunk;
    }
    return nullptr;
}

const char* CPageCompressBlock::Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount)
{
    if (uOffset > m_uSize || uCount > m_uSize - uOffset)
        return FormatError(g_szErrBlock, "boundary check error");
    const uint8_t* pIn = static_cast<const uint8_t*>(pBuffer);
    while (uCount) {
        const uint32_t uPage = uOffset / m_uPageSize, uInPage = uOffset % m_uPageSize;
        const uint32_t uChunk = std::min(uCount, m_uPageSize - uInPage);
        if (m_nCurPage != int32_t(uPage)) {
            const bool bWhole = uInPage == 0 && uCount >= m_uPageSize;
            if (const char* szErr = LoadPage(uPage, !bWhole))
                return szErr;
        }
        std::memcpy(m_pPageBuffer + uInPage, pIn, uChunk);
        m_bPageDirty = true;
        pIn += uChunk;
        uOffset += uChunk;
        uCount -= uChunk;
    }
    return nullptr;
}

const char* CPageCompressBlock::SetSize(uint32_t uSize)
{
    if (uSize == m_uSize)
        return nullptr;
    return ChangeSize(uSize);
}

const char* CPageCompressBlock::ChangeSize(uint32_t uSize)
{
    const uint32_t uNewCount = uSize ? uint32_t((uint64_t(uSize) + m_uPageSize - 1) / m_uPageSize) : 1;
    const bool bGrow = uSize > m_uSize;
    const uint32_t uKeep = bGrow ? m_uPageCount - 1 : uNewCount - 1;
    if (m_nCurPage != int32_t(uKeep))
        if (const char* szErr = LoadPage(uKeep, true))
            return szErr;
    // The kept last page grows to hold the new bytes, which read as zeros until written.
    if (bGrow) {
        const uint32_t uOldLength = m_uSize - uKeep * m_uPageSize;
        std::memset(m_pPageBuffer + uOldLength, 0, m_uPageSize - uOldLength);
    }
    const uint32_t uOldCount = m_uPageCount;
    if (const char* szErr = SetPageCount(uNewCount))
        return szErr;
    m_bPageDirty = m_bHeaderDirty = true;
    m_uSize = uSize;
    if (uNewCount < uOldCount)
        return m_pInner->SetSize(m_pOffsets[uNewCount]);
    return nullptr;
}

const char* CPageCompressBlock::WriteHeader()
{
    if (!m_pInner)
        return nullptr;
    if (m_nCurPage >= 0 && m_bPageDirty)
        if (const char* szErr = StorePage())
            return szErr;
    if (!m_bHeaderDirty)
        return nullptr;
    const uint32_t uTableStart = HEADER_SIZE + GetCodecHeaderSize();
    const uint64_t uDataStart = uTableStart + uint64_t(m_uPageCount) * 4;
    if (m_pOffsets[0] != uDataStart) {
        const uint32_t uInnerSize = m_pInner->GetSize();
        const uint32_t uOldStart = m_pOffsets[0];
        const uint64_t uNewInnerSize = uint64_t(uInnerSize) - uOldStart + uDataStart;
        if (uNewInnerSize > UINT32_MAX)
            return FormatError(g_szErrBlock, "block size is exceeded");
        if (uDataStart > uOldStart)
            if (const char* szErr = m_pInner->SetSize(uint32_t(uNewInnerSize)))
                return szErr;
        if (const char* szErr = m_pInner->Move(uint32_t(uDataStart), uOldStart, uInnerSize - uOldStart))
            return szErr;
        if (uDataStart < uOldStart)
            if (const char* szErr = m_pInner->SetSize(uint32_t(uNewInnerSize)))
                return szErr;
        for (uint32_t i = 0; i <= m_uPageCount; ++i)
            m_pOffsets[i] = uint32_t(m_pOffsets[i] - uOldStart + uDataStart);
    }
    if (const char* szErr = WriteU32(m_pInner.Get(), 0, GetTag()))
        return szErr;
    if (const char* szErr = WriteU32(m_pInner.Get(), 4, m_uSize))
        return szErr;
    if (const char* szErr = WriteU32(m_pInner.Get(), 8, m_uPageSize))
        return szErr;
    if (const char* szErr = WriteCodecHeader(m_pInner.Get(), HEADER_SIZE))
        return szErr;
    if (const char* szErr = m_pInner->Write(uTableStart, m_pOffsets, m_uPageCount * 4))
        return szErr;
    m_bHeaderDirty = false;
    return nullptr;
}

const char* CPageCompressBlock::Flush()
{
    if (const char* szErr = WriteHeader())
        return szErr;
    return m_pInner ? m_pInner->Flush() : nullptr;
}

const char* CPageCompressBlock::WriteAll(const uint8_t* pData, uint32_t uSize)
{
    if (!m_pInner || m_uSize || m_nCurPage >= 0)
        return FormatError(g_szErrInvalidParameter, "writing a whole stream into a block that holds data");
    if (uSize == 0)
        return nullptr;
    const uint32_t uCount = uint32_t((uint64_t(uSize) + m_uPageSize - 1) / m_uPageSize);
    if (const char* szErr = SetPageCount(uCount))
        return szErr;
    m_uSize = uSize;
    // Each page gets a buffer of its own; a page the codec cannot shrink is stored raw, as
    // StorePage does.
    std::vector<uint8_t*> encoded(uCount, nullptr);
    std::vector<uint32_t> lengths(uCount, 0);
    std::atomic<bool> bOutOfMemory{false};
    RunParallel(uCount, [&](uint32_t i) {
        const uint32_t uLength = GetPageLength(i);
        uint8_t* pOut = static_cast<uint8_t*>(MemAlloc(m_uPageBufferSize));
        if (!pOut) {
            bOutOfMemory = true;
            return;
        }
        uint32_t uEncoded = m_uPageBufferSize;
        if (!Encode(pData + uint64_t(i) * m_uPageSize, uLength, pOut, uEncoded) && uEncoded < uLength) {
            encoded[i] = pOut;
            lengths[i] = uEncoded;
        } else {
            MemFree(pOut);
            lengths[i] = uLength;
        }
    });
    const char* szErr = bOutOfMemory ? FormatError(g_szErrAllocation, nullptr) : nullptr;
    const uint32_t uTableStart = HEADER_SIZE + GetCodecHeaderSize();
    uint64_t uEnd = uTableStart + uint64_t(uCount) * 4;
    m_pOffsets[0] = uint32_t(uEnd);
    for (uint32_t i = 0; i < uCount && !szErr; ++i) {
        uEnd += lengths[i];
        if (uEnd > UINT32_MAX)
            szErr = FormatError(g_szErrBlock, "block size is exceeded");
        else
            m_pOffsets[i + 1] = uint32_t(uEnd);
    }
    if (!szErr)
        szErr = m_pInner->SetSize(uint32_t(uEnd));
    for (uint32_t i = 0; i < uCount && !szErr; ++i) {
        const uint8_t* pStored = encoded[i] ? encoded[i] : pData + uint64_t(i) * m_uPageSize;
        szErr = m_pInner->Write(m_pOffsets[i], pStored, lengths[i]);
    }
    for (uint8_t* p : encoded)
        MemFree(p);
    if (szErr) {
        // Nothing half-written is left to look valid: the block is empty again.
        m_uSize = 0;
        m_uPageCount = 0;
        SetPageCount(1);
        m_bHeaderDirty = true;
        return szErr;
    }
    m_bHeaderDirty = true;
    return WriteHeader();
}

namespace {

// The pages of one read-ahead, claimed in order by the CPU workers and by the reader. Shared with
// the worker tasks, which may outlive the block (a task the queue still holds).
struct ReadAheadPages {
    enum : uint8_t { kWaiting, kDecoded, kFaulty };

    // Claims and decodes the next page; false when every page was claimed or the block is gone.
    // The busy count is raised before the stop flag is looked at, so that the block, which
    // raises the flag and then waits for the count to fall to 0, never frees what a decoding
    // thread still writes.
    bool DecodeNext()
    {
        m_nBusy.fetch_add(1);
        bool bClaimed = false;
        if (!m_bStop.load()) {
            const uint32_t i = m_uNext.fetch_add(1);
            if (i < m_uPageCount) {
                bClaimed = true;
                const uint32_t uStored = m_Offsets[i + 1] - m_Offsets[i];
                const uint32_t uLength = i + 1 < m_uPageCount ? m_uPageSize : m_uSize - i * m_uPageSize;
                uint8_t* pPage = m_pOut + uint64_t(i) * m_uPageSize;
                const uint8_t* pSource = m_pStored.get() + (m_Offsets[i] - m_Offsets[0]);
                bool bClean = true;
                if (uStored == uLength) {
                    std::memcpy(pPage, pSource, uLength);
                } else {
                    // Only what LoadPage decodes to the full length without complaint is taken.
                    uint32_t uDecoded = uLength;
                    bClean = uStored != 0 && uStored < uLength && !m_pPaged->Decode(pSource, uStored, pPage, uDecoded) &&
                             uDecoded == uLength;
                }
                m_pState[i].store(bClean ? kDecoded : kFaulty, std::memory_order_release);
            }
        }
        m_nBusy.fetch_sub(1);
        return bClaimed;
    }

    CPageCompressBlock* m_pPaged = nullptr;
    std::unique_ptr<uint8_t, void (*)(void*)> m_pStored{nullptr, MemFree};
    std::vector<uint32_t> m_Offsets;  // page count + 1 entries
    uint8_t* m_pOut = nullptr;
    uint32_t m_uSize = 0, m_uPageSize = 0, m_uPageCount = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> m_pState;
    std::atomic<uint32_t> m_uNext{0};
    std::atomic<int32_t> m_nBusy{0};
    std::atomic<bool> m_bStop{false};
};

class ReadAheadTask : public Task
{
public:
    explicit ReadAheadTask(std::shared_ptr<ReadAheadPages> pPages) : m_pPages(std::move(pPages)) {}
    void Run() override
    {
        while (m_pPages->DecodeNext()) {
        }
    }

private:
    std::shared_ptr<ReadAheadPages> m_pPages;
};

class CReadAheadBlock : public CMemBlock
{
public:
    CReadAheadBlock() : CMemBlock(1u << 20)
    {
        m_bReadInPlace = true;
        m_uReadLimit = 0;
    }
    ~CReadAheadBlock() override
    {
        if (m_pPages) {
            m_pPages->m_bStop.store(true);
            for (Task* pTask : m_Tasks)
                WaitForTask(pTask);
            while (m_pPages->m_nBusy.load() != 0)
                std::this_thread::yield();
            for (Task* pTask : m_Tasks) {
                // A task the shut-down queue still holds is left to it rather than freed under it.
                if (pTask->IsIdle())
                    delete pTask;
            }
        }
    }

    const char* Start(CPageCompressBlock* pPaged, IBlock* pInner, const uint32_t* pOffsets, uint32_t uPageCount,
                      uint32_t uPageSize)
    {
        m_pPaged = pPaged;
        auto pPages = std::make_shared<ReadAheadPages>();
        pPages->m_pPaged = pPaged;
        pPages->m_Offsets.assign(pOffsets, pOffsets + uPageCount + 1);
        pPages->m_uSize = pPaged->GetSize();
        pPages->m_uPageSize = uPageSize;
        pPages->m_uPageCount = uPageCount;
        pPages->m_pState.reset(new std::atomic<uint8_t>[uPageCount]);
        for (uint32_t i = 0; i < uPageCount; ++i)
            pPages->m_pState[i].store(ReadAheadPages::kWaiting);
        const uint32_t uStored = pOffsets[uPageCount] - pOffsets[0];
        pPages->m_pStored.reset(static_cast<uint8_t*>(MemAlloc(uint64_t(uStored) + 1)));
        if (!pPages->m_pStored)
            return FormatError(g_szErrAllocation, nullptr);
        if (const char* szErr = CMemBlock::SetSize(pPages->m_uSize))
            return szErr;
        if (const char* szErr = pInner->Read(pOffsets[0], pPages->m_pStored.get(), uStored))
            return szErr;
        pPages->m_pOut = m_pData;
        m_pPages = pPages;
        // The reader decodes too, so one page is left to it from the start.
        const int nTasks = uPageCount > 1 && g_CPUTaskQueue.IsRunning()
                               ? int(std::min<uint32_t>(uint32_t(g_CPUTaskQueue.GetWorkerCount()), uPageCount - 1))
                               : 0;
        for (int i = 0; i < nTasks; ++i)
            m_Tasks.push_back(new ReadAheadTask(pPages));
        g_CPUTaskQueue.PushMany(m_Tasks.data(), int(m_Tasks.size()));
        return nullptr;
    }

    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override
    {
        const uint64_t uEnd = uint64_t(uOffset) + uCount;
        if (!m_pPages || uCount == 0 || uEnd > m_uSize)
            return CMemBlock::Read(uOffset, pBuffer, uCount);
        const uint32_t uPageSize = m_pPages->m_uPageSize;
        bool bClean = true;
        for (uint32_t i = uOffset / uPageSize; i <= uint32_t((uEnd - 1) / uPageSize); ++i)
            bClean = WaitForPage(i) && bClean;
        // Reads in place run up to the first page not decoded yet (or not cleanly).
        while (m_uReadyPages < m_pPages->m_uPageCount &&
               m_pPages->m_pState[m_uReadyPages].load(std::memory_order_acquire) == ReadAheadPages::kDecoded)
            ++m_uReadyPages;
        m_uReadLimit = uint32_t(std::min<uint64_t>(m_uSize, uint64_t(m_uReadyPages) * uPageSize));
        if (!bClean)
            return m_pPaged->Read(uOffset, pBuffer, uCount);
        return CMemBlock::Read(uOffset, pBuffer, uCount);
    }
    const char* Write(uint32_t, const void*, uint32_t) override
    {
        return FormatError(g_szErrBlock, "writing to a block being decoded");
    }
    const char* SetSize(uint32_t) override { return FormatError(g_szErrBlock, "resizing a block being decoded"); }
    // The bytes are not all there until read.
    void* GetData() override { return nullptr; }

    RefPtr<IBlock> m_pHeld;  // the paged block, alive while its pages are decoded

private:
    // Waits until page uIndex is decoded, decoding the next unclaimed pages meanwhile; false when
    // it did not decode cleanly.
    bool WaitForPage(uint32_t uIndex)
    {
        ReadAheadPages& pages = *m_pPages;
        uint8_t uState;
        while ((uState = pages.m_pState[uIndex].load(std::memory_order_acquire)) == ReadAheadPages::kWaiting)
            if (!pages.DecodeNext())
                std::this_thread::yield();
        return uState == ReadAheadPages::kDecoded;
    }

    CPageCompressBlock* m_pPaged = nullptr;
    std::shared_ptr<ReadAheadPages> m_pPages;
    std::vector<Task*> m_Tasks;
    uint32_t m_uReadyPages = 0;  // pages from the first on decoded cleanly, as far as the reader saw
};

}  // namespace

const char* CPageCompressBlock::ReadAhead(RefPtr<IBlock>& out)
{
    out.Reset();
    if (!m_pInner)
        return FormatError(g_szErrInvalidParameter, "no stream to read");
    if (m_nCurPage >= 0 && m_bPageDirty)
        return FormatError(g_szErrInvalidFormat, "a page is waiting to be stored");
    if (m_pOffsets[m_uPageCount] < m_pOffsets[0])
        return FormatError(g_szErrInvalidFormat, "<>");
    if (m_uSize == 0) {
        out = new CMemBlock(1);
        return nullptr;
    }
    RefPtr<CReadAheadBlock> pBlock(new CReadAheadBlock);
    pBlock->m_pHeld = this;
    if (const char* szErr = pBlock->Start(this, m_pInner.Get(), m_pOffsets, m_uPageCount, m_uPageSize))
        return szErr;
    out = pBlock.Get();
    return nullptr;
}

const char* StartPageCompressBlock(RefPtr<IBlock>& out, CPageCompressBlock* pBlock, RefPtr<IBlock> pInner,
    uint32_t uPageSize)
{
    out.Reset();
    RefPtr<IBlock> pHeld(pBlock);
    if (const char* szErr = uPageSize ? pBlock->Create(pInner, uPageSize) : pBlock->Open(pInner))
        return szErr;
    out = std::move(pHeld);
    return nullptr;
}

void RegisterPageCodecs()
{
    FS::RegisterCodec(FS::MakeCodecTag("LZIS"), OpenLZISBlock);
    FS::RegisterCodec(FS::MakeCodecTag("LZSS"), OpenLZSSBlock);
    FS::RegisterCodec(FS::MakeCodecTag("ZLIB"), OpenZlibBlock);
}

}  // namespace TAV
