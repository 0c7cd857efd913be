// The debug heap over a TLSF pool: canary-framed blocks counted by allocation source.
#pragma once
#include <cstdint>

#include "Tav/Core/crAlloc.h"

namespace TAV {

// A 10 MB TLSF pool whose blocks carry canaries and the name of the code that asked for them.
// Only allocations made while a source is set come from the pool; the rest, and everything
// that does not fit, go to the run-time heap, and Free/GetSize send such blocks back there.
// Messages go to the debugger output when the "memDbgAlloc" category and the debug-output
// switch are both on (or to the sink a test installs). Not locked.
class CTlsfDbgHeap : public virtual IAllocator {
public:
    static constexpr uint32_t kPoolBytes = 0xA00000;
    static constexpr uint32_t kSources = 2048;
    static constexpr uint32_t kCanary = 0x2D2B2D2B;
    static constexpr uint32_t kMagic = 0x6D726472;
    // The header sits right in front of the caller's bytes: a pad word keeping them 8-aligned,
    // two canaries, the source number, the source's name hash and the magic word; the magic and
    // one canary close the pool block.
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr uint32_t kOverhead = kHeaderSize + 8;
    // A walk of the whole pool precedes every this-many-th sourced allocation.
    static constexpr uint32_t kCheckInterval = 500;
    // Source number 0 collects blocks whose source did not fit the table.
    static constexpr uint32_t kUnknownSource = 0;

    CTlsfDbgHeap();
    ~CTlsfDbgHeap() override;
    CTlsfDbgHeap(const CTlsfDbgHeap&) = delete;
    CTlsfDbgHeap& operator=(const CTlsfDbgHeap&) = delete;

    // Names the code that allocates next (31 characters kept); null or "" ends sourcing.
    void SetSource(const char* szSource);

    void* Alloc(uint32_t uSize) override;
    void Free(void* p) override;
    uint32_t GetSize(void* p) override;
    void* Realloc(void* p, uint32_t uSize) override { return Resize(p, uSize); }
    // False when a pool block's canaries are damaged (the damage is reported).
    bool CheckBlock(void* p) override;
    bool CheckHeap() override;
    // Pool totals and the per-source lists for the session since the last dump and for all
    // live blocks; clears the session list.
    void DumpLeaks() override;
    uint32_t GetAllocatedSize() override { return m_uLiveBytes; }

    bool InPool(const void* p) const;
    void SetDebugOutput(bool bOn) { m_bDebugOutput = bOn; }
    // Receives every message in place of the debugger output (tests); null restores it.
    using Sink = void (*)(const char* szText, void* pUser);
    void SetSink(Sink pSink, void* pUser)
    {
        m_pSink = pSink;
        m_pSinkUser = pUser;
    }

    struct SourceRecord {
        uint32_t m_uCount;
        uint32_t m_uBytes;
        char m_szName[32];
    };
    struct SizeRecord {
        uint32_t m_uSize;
        uint32_t m_uCount;
    };

private:
    void Output(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    bool CheckPoolBlock(void* pBlock);
    uint32_t FindSource(const char* szName);
    void DumpTable(const SourceRecord* pTable, const SizeRecord* pUnknown);
    static void CountBlock(void* pBlock, size_t uSize, int nUsed, void* pUser);
    static void CheckWalkedBlock(void* pBlock, size_t uSize, int nUsed, void* pUser);

    static constexpr uint32_t kUnknownSizes = 256;
    uint8_t* m_pBuffer = nullptr;
    void* m_pTlsf = nullptr;
    SourceRecord* m_pSession = nullptr;  // kSources records each, the names shared by index
    SourceRecord* m_pLive = nullptr;
    SizeRecord* m_pSessionUnknown = nullptr;  // kUnknownSizes records each
    SizeRecord* m_pLiveUnknown = nullptr;
    uint32_t m_uSources = 1;
    uint32_t m_uCurrent = ~0u;  // no current source
    uint32_t m_uSourced = 0;
    uint32_t m_uLiveBytes = 0;
    uint32_t m_uDumpedBytes = 0;
    uint32_t m_uNewAllocations = 0;
    bool m_bDebugOutput = true;
    bool m_bHeapIntact = true;
    Sink m_pSink = nullptr;
    void* m_pSinkUser = nullptr;
    CStdAllocator m_Runtime;
};

}  // namespace TAV
