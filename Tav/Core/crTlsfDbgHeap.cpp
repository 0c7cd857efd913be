// The debug heap over a TLSF pool and its per-source reports.
#include "Tav/Core/crTlsfDbgHeap.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crTLSF.h"

namespace TAV {

namespace {

// Header word offsets from the start of the pool block (after the pad word).
constexpr uint32_t kPrefixCanary1 = 4;
constexpr uint32_t kPrefixCanary2 = 8;
constexpr uint32_t kSourceNumber = 12;
constexpr uint32_t kSourceWord = 16;
// Last header word, bytes 20 to 23, directly in front of the caller's bytes at 24, so a write just
// below the caller's block hits it first.
constexpr uint32_t kPrefixMagic = 20;
// Pool blocks this small cannot be told apart from foreign ones reliably.
constexpr size_t kSmallestChecked = 32;

// Finds the entry for uSize or claims the first one with count 0. Entries fill from the front
// without gaps, so sizes 40, 64, 40 give {40, 2}, {64, 1}. Once the table is full, a new size is
// dropped.
void AddSize(CTlsfDbgHeap::SizeRecord* pTable, uint32_t uEntries, uint32_t uSize)
{
    for (uint32_t i = 0; i < uEntries; ++i) {
        if (pTable[i].m_uCount && pTable[i].m_uSize != uSize)
            continue;
        pTable[i].m_uSize = uSize;
        ++pTable[i].m_uCount;
        return;
    }
}

}  // namespace

CTlsfDbgHeap::CTlsfDbgHeap()
{
    m_pBuffer = static_cast<uint8_t*>(malloc(kPoolBytes));
    // Each calloc holds a session half and a live half. The zero fill matters because a count of 0
    // marks an entry as unused.
    m_pSession = static_cast<SourceRecord*>(calloc(2 * kSources, sizeof(SourceRecord)));
    m_pSessionUnknown = static_cast<SizeRecord*>(calloc(2 * kUnknownSizes, sizeof(SizeRecord)));
    if (!m_pBuffer || !m_pSession || !m_pSessionUnknown)
        return;
    m_pLive = m_pSession + kSources;
    m_pLiveUnknown = m_pSessionUnknown + kUnknownSizes;
    // TLSF keeps its control structure inside the buffer too, so callers get somewhat less than
    // kPoolBytes in total.
    m_pTlsf = tlsf_create_with_pool(m_pBuffer, kPoolBytes);
}

CTlsfDbgHeap::~CTlsfDbgHeap()
{
    // Takes the TLSF control data and any blocks still live in the pool with it. The live tables
    // point into the session allocations and need no free of their own.
    free(m_pBuffer);
    free(m_pSession);
    free(m_pSessionUnknown);
}

void CTlsfDbgHeap::Output(const char* szFormat, ...)
{
    // An installed sink gets every message whatever the switches say.
    if (!m_pSink && (!m_bDebugOutput || !g_LogMemDbgAlloc.m_bEnabled))
        return;
    char sz[512];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(sz, sizeof(sz), szFormat, args);
    va_end(args);
    if (m_pSink)
        m_pSink(sz, m_pSinkUser);
    else
        Debug::OutputDebugText(sz);
}

bool CTlsfDbgHeap::InPool(const void* p) const
{
    auto* pByte = static_cast<const uint8_t*>(p);
    return m_pTlsf && pByte >= m_pBuffer && pByte < m_pBuffer + kPoolBytes;
}

// Returns the index of a name, adding it if new. The search starts at 1 because 0 is
// kUnknownSource. Only the 31 characters that fit a record are compared, so longer names with the
// same start share one. Entries are never removed or moved, since block headers store the index.
uint32_t CTlsfDbgHeap::FindSource(const char* szName)
{
    for (uint32_t i = 1; i < m_uSources; ++i)
        if (strncmp(m_pSession[i].m_szName, szName, sizeof(m_pSession[i].m_szName) - 1) == 0)
            return i;
    if (m_uSources == kSources)
        return kUnknownSource;
    uint32_t i = m_uSources++;
    snprintf(m_pSession[i].m_szName, sizeof(m_pSession[i].m_szName), "%s", szName);
    memcpy(m_pLive[i].m_szName, m_pSession[i].m_szName, sizeof(m_pLive[i].m_szName));
    return i;
}

void CTlsfDbgHeap::SetSource(const char* szSource)
{
    m_uCurrent = szSource && *szSource ? FindSource(szSource) : ~0u;
}

void* CTlsfDbgHeap::Alloc(uint32_t uSize)
{
    if (m_uCurrent == ~0u || !m_pTlsf)
        return m_Runtime.Alloc(uSize);
    // Runs before the 500th, 1000th and so on sourced request, counting those that end up in the
    // run-time heap.
    if (++m_uSourced % kCheckInterval == 0)
        CheckHeap();
    // Added in 64 bits: in 32 bits a request of 0xFFFFFFF0 plus 32 would wrap to 16 and seem to
    // fit.
    auto* pBlock = uint64_t(uSize) + kOverhead <= kPoolBytes
                       ? static_cast<uint8_t*>(tlsf_malloc(m_pTlsf, size_t(uSize) + kOverhead))
                       : nullptr;
    if (!pBlock)
        return m_Runtime.Alloc(uSize);
    // TLSF may round the request up. The closing words go at the end of the real block, where
    // CheckPoolBlock finds them from the block size alone. If a request for 100 (132 with
    // overhead) got a block of 136, the caller would have 104 bytes and the closing magic would
    // sit at offset 128.
    size_t uBlock = tlsf_block_size(pBlock);
    StoreLE32(pBlock, 0);
    StoreLE32(pBlock + kPrefixCanary1, kCanary);
    StoreLE32(pBlock + kPrefixCanary2, kCanary);
    StoreLE32(pBlock + kSourceNumber, m_uCurrent);
    StoreLE32(pBlock + kSourceWord, HashXX32(m_pSession[m_uCurrent].m_szName));
    StoreLE32(pBlock + kPrefixMagic, kMagic);
    StoreLE32(pBlock + uBlock - 8, kMagic);
    StoreLE32(pBlock + uBlock - 4, kCanary);
    uint32_t uUser = uint32_t(uBlock - kOverhead);
    m_uLiveBytes += uUser;
    ++m_uNewAllocations;
    // Session figures count allocations made, and Free does not lower them.
    SourceRecord& rec = m_pSession[m_uCurrent];
    ++rec.m_uCount;
    rec.m_uBytes += uUser;
    if (m_uCurrent == kUnknownSource)
        AddSize(m_pSessionUnknown, kUnknownSizes, uUser);
    return pBlock + kHeaderSize;
}

bool CTlsfDbgHeap::CheckPoolBlock(void* pPoolBlock)
{
    auto* pBlock = static_cast<uint8_t*>(pPoolBlock);
    size_t uBlock = tlsf_block_size(pBlock);
    if (uBlock < kSmallestChecked)
        return true;
    uint32_t uPrefix = LoadLE32(pBlock + kPrefixMagic);
    uint32_t uSuffix = LoadLE32(pBlock + uBlock - 8);
    // The verdict rests on the two magic words, which touch the caller's bytes on either side.
    if (uPrefix == kMagic && uSuffix == kMagic)
        return true;
    Output("\r\nCanary (%8x) is dead in freed block. Prefix canary: %8x, suffix canary: %8x", kMagic, uPrefix,
           uSuffix);
    if (uPrefix != kMagic && uSuffix != kMagic) {
        Output("\r\nBoth canaries are dead, no reliable allocation info available, except the size: %d",
               int(uBlock - kOverhead));
        return false;
    }
    uint32_t uSource = LoadLE32(pBlock + kSourceNumber);
    const char* szName = "(unknown)";
    // The number is range-checked before it is used as an index, and the name hash must agree too,
    // because the header may be partly overwritten.
    if (uSource != kUnknownSource && uSource < m_uSources &&
        LoadLE32(pBlock + kSourceWord) == HashXX32(m_pSession[uSource].m_szName))
        szName = m_pSession[uSource].m_szName;
    Output("\r\nAllocation source %s, size: %d (aligned to 4 by tlsf)", szName, int(uBlock - kOverhead));
    return false;
}

bool CTlsfDbgHeap::CheckBlock(void* p)
{
    // Blocks outside the pool carry no header, so they count as intact.
    if (!p || !InPool(p))
        return true;
    return CheckPoolBlock(static_cast<uint8_t*>(p) - kHeaderSize);
}

void CTlsfDbgHeap::Free(void* p)
{
    if (!p)
        return;
    // The address decides, not the current source, so a block may be freed under a different
    // source or none.
    if (!InPool(p)) {
        m_Runtime.Free(p);
        return;
    }
    uint8_t* pBlock = static_cast<uint8_t*>(p) - kHeaderSize;
    // Damage is only reported; the block is released either way.
    CheckPoolBlock(pBlock);
    // Must precede tlsf_free, while the block size can still be read. It subtracts exactly what
    // Alloc added.
    m_uLiveBytes -= uint32_t(tlsf_block_size(pBlock) - kOverhead);
    tlsf_free(m_pTlsf, pBlock);
}

uint32_t CTlsfDbgHeap::GetSize(void* p)
{
    if (!p)
        return 0;
    if (!InPool(p))
        return m_Runtime.GetSize(p);
    uint8_t* pBlock = static_cast<uint8_t*>(p) - kHeaderSize;
    CheckPoolBlock(pBlock);
    // The usable size, which can exceed what was asked for.
    return uint32_t(tlsf_block_size(pBlock) - kOverhead);
}

void CTlsfDbgHeap::CheckWalkedBlock(void* pBlock, size_t, int nUsed, void* pUser)
{
    auto* pThis = static_cast<CTlsfDbgHeap*>(pUser);
    // Only ever clears the flag and lets the walk go on, so one pass reports every damaged block.
    // CheckHeap sets the flag beforehand.
    if (nUsed && !pThis->CheckPoolBlock(pBlock))
        pThis->m_bHeapIntact = false;
}

bool CTlsfDbgHeap::CheckHeap()
{
    if (!m_pTlsf)
        return true;
    m_bHeapIntact = true;
    tlsf_walk_pool(tlsf_get_pool(m_pTlsf), CheckWalkedBlock, this);
    return m_bHeapIntact;
}

void CTlsfDbgHeap::CountBlock(void* pPoolBlock, size_t uSize, int nUsed, void* pUser)
{
    auto* pThis = static_cast<CTlsfDbgHeap*>(pUser);
    auto* pBlock = static_cast<uint8_t*>(pPoolBlock);
    // Skips free blocks and those too small for the header and closing words, for which the
    // subtraction below would wrap.
    if (!nUsed || uSize < kOverhead)
        return;
    uint32_t uUser = uint32_t(uSize - kOverhead);
    uint32_t uSource = LoadLE32(pBlock + kSourceNumber);
    bool bKnown = LoadLE32(pBlock + kPrefixMagic) == kMagic && uSource < pThis->m_uSources &&
                  LoadLE32(pBlock + kSourceWord) == HashXX32(pThis->m_pSession[uSource].m_szName);
    // A block whose header does not check out is still counted, under the unknown source.
    if (!bKnown || uSource == kUnknownSource) {
        uSource = kUnknownSource;
        AddSize(pThis->m_pLiveUnknown, kUnknownSizes, uUser);
    }
    ++pThis->m_pLive[uSource].m_uCount;
    pThis->m_pLive[uSource].m_uBytes += uUser;
}

void CTlsfDbgHeap::DumpTable(const SourceRecord* pTable, const SizeRecord* pUnknown)
{
    for (uint32_t i = 0; i < m_uSources; ++i)
        if (pTable[i].m_uCount)
            Output("\r\n%d bytes in %d allocations from %s", int(pTable[i].m_uBytes), int(pTable[i].m_uCount),
                   i == kUnknownSource ? "(unknown)" : pTable[i].m_szName);
    Output("\r\n\r\nDetails for allocations from unknown sources (topmost line in the above list):");
    // Stops at the first unused entry, as AddSize leaves no gaps.
    for (uint32_t i = 0; i < kUnknownSizes && pUnknown[i].m_uCount; ++i)
        Output("\r\n%d bytes in %d allocations from unknown source with size %d",
               int(pUnknown[i].m_uSize * pUnknown[i].m_uCount), int(pUnknown[i].m_uCount), int(pUnknown[i].m_uSize));
}

void CTlsfDbgHeap::DumpLeaks()
{
    if (!m_pTlsf)
        return;
    Output("\r\nDumping tlsf memory: ----------------------------");
    Output("\r\nTotal memory: %d (was %d) \r\n New allocations: %d \r\n---------------------------------------------",
           int(m_uLiveBytes), int(m_uDumpedBytes), int(m_uNewAllocations));
    // Becomes the "was" figure of the next dump, so it is set only after printing.
    m_uDumpedBytes = m_uLiveBytes;
    m_uNewAllocations = 0;
    Output("\r\n\r\n\r\nDumping bucket stats for last session: ----------------------------");
    DumpTable(m_pSession, m_pSessionUnknown);
    // Names stay, since live blocks refer to them by index; only the counts restart.
    for (uint32_t i = 0; i < kSources; ++i) {
        m_pSession[i].m_uCount = m_pSession[i].m_uBytes = 0;
        m_pLive[i].m_uCount = m_pLive[i].m_uBytes = 0;
    }
    // Clears both halves, as the live table follows the session table in the same allocation.
    memset(m_pSessionUnknown, 0, 2 * kUnknownSizes * sizeof(SizeRecord));
    // Recounts from the pool itself, so blocks from earlier sessions are included. With three
    // blocks allocated this session and one freed, the session list shows 3 and this one 2.
    tlsf_walk_pool(tlsf_get_pool(m_pTlsf), CountBlock, this);
    Output("\r\n\r\n\r\nDumping bucket stats for all active allocations: ----------------------------");
    DumpTable(m_pLive, m_pLiveUnknown);
}

}  // namespace TAV
