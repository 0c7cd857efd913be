// Diagnostic allocators: a fixed-size item allocator and a guard-checking wrapper with leak dumps.
#pragma once
#include <cstdint>
#include <mutex>

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crStats.h"

namespace TAV {

// Mirrors "gx.StatsPools": when not 0, fixed-size allocators report even at level 0 or less.
extern int32_t g_nStatsPools;

// A free list of equal-sized items carved from one buffer of the current allocator.
class FixedSizeAllocator : public virtual IAllocator, public StatsSender {
public:
    // Items are rounded up to pointer size; szName is copied (127 characters at most).
    FixedSizeAllocator(uint32_t uItemSize, uint32_t uItems, const char* szName, int32_t nPriority = 0);
    ~FixedSizeAllocator() override;

    // Null when every item is in use; the size must not exceed the item size.
    void* Alloc(uint32_t uSize) override;
    void Free(void* p) override;
    uint32_t GetSize(void*) override { return m_uItemSize; }
    void* Realloc(void* p, uint32_t) override { return p; }
    bool CheckBlock(void*) override { return true; }
    // Copies the name into szName (uSize bytes) and stores the item count.
    bool GetInfo(char* szName, uint32_t uSize, uint32_t* pTotal);

    // "%s: %d/%d (max %d)\n": name, items in use, total, most items ever in use.
    uint32_t Report(float fElapsed, uint32_t uUnused, int32_t nLevel, char* szBuffer, uint32_t uSize) override;
    const char* GetName() override { return m_szName; }

private:
    uint32_t m_uItemSize;
    uint32_t m_uTotal;
    uint32_t m_uFree;
    uint32_t m_uLowestFree;
    void* m_pHead = nullptr;
    char m_szName[128];
    std::mutex m_Lock;
    void* m_pBuffer = nullptr;
};

// Wraps another allocator: each block carries links, its size, a sequence number and guard
// words 0xCDCDCDCD on both sides; new bytes read 0xCE and freed blocks 0xDD. Not locked.
class CDbgAllocator : public virtual IAllocator {
public:
    // Bytes added to every block: the header in front (keeping the caller's bytes 16-aligned)
    // and the back guard.
    static constexpr uint32_t kHeaderSize = 48;
    static constexpr uint32_t kOverhead = kHeaderSize + 4;
    static constexpr uint32_t kGuard = 0xCDCDCDCD;

    explicit CDbgAllocator(IAllocator* pWrapped) : m_pWrapped(pWrapped) {}
    // Returns every remaining block to the wrapped allocator.
    ~CDbgAllocator() override;

    void* Alloc(uint32_t uSize) override;
    void Free(void* p) override;
    uint32_t GetSize(void* p) override;
    void* Realloc(void* p, uint32_t uSize) override { return Resize(p, uSize); }
    // Leak lines go to the "memDbgAlloc" log category.
    void DumpLeaks() override;
    uint32_t GetAllocatedSize() override { return uint32_t(m_uLiveBytes); }
    void BeginLeakCheck() override;
    void EndLeakCheck() override { m_uLeakEnd = m_uSequence; }
    void DisableLeakDump() override { m_bDumpSuppressed = true; }
    bool CheckBlock(void* p) override;
    bool CheckHeap() override;

    uint32_t GetLiveBlocks() const { return m_uLiveBlocks; }
    uint32_t GetMaxLiveBlocks() const { return m_uMaxLiveBlocks; }
    uint64_t GetMaxLiveBytes() const { return m_uMaxLiveBytes; }
    uint32_t GetLargestBlock() const { return m_uLargest; }

private:
    struct Head;
    IAllocator* m_pWrapped;
    Head* m_pFirst = nullptr;
    uint64_t m_uLiveBytes = 0;
    uint64_t m_uMaxLiveBytes = 0;
    uint32_t m_uLiveBlocks = 0;
    uint32_t m_uMaxLiveBlocks = 0;
    uint32_t m_uLargest = 0;
    uint64_t m_uSequence = 0;
    uint64_t m_uLeakBegin = 0;
    uint64_t m_uLeakEnd = ~uint64_t(0);
    bool m_bDumpSuppressed = false;
};

}  // namespace TAV
