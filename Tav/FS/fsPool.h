// The block pool: many growable blocks named by 32-bit handles inside one host block ("BPUL" files).
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>
#include <vector>

namespace TAV {

// A handle-based container of growable blocks. Used by one thread at a time; only the list of
// open blocks is shared (guarded by g_csRefCount).
class IPool : public virtual RefCounted
{
public:
    // The one handle kept for the pool's owner; 0 when unset.
    virtual uint32_t GetRoot() = 0;
    virtual void SetRoot(uint32_t uHandle) = 0;
    // A handle whose block is empty.
    virtual const char* NewHandle(uint32_t& uHandle) = 0;
    // Frees the spans and the handle of a block that is not open.
    virtual const char* DeleteBlock(uint32_t uHandle) = 0;
    // One shared block object per open handle.
    virtual const char* OpenBlock(RefPtr<IBlock>& out, uint32_t uHandle) = 0;
    // 0 when the block does not belong to this pool.
    virtual uint32_t GetHandle(IBlock* pBlock) = 0;
    // The stored size (as of the block's last flush); 0 when the handle cannot be read.
    virtual uint32_t GetBlockSize(uint32_t uHandle) = 0;
    // Writes the allocation table, the free-span list and the header to the host block.
    virtual const char* Flush() = 0;
};

class CBlockPool : public IPool
{
public:
    struct Span
    {
        uint32_t uOffset;
        uint32_t uLength;
    };
    class Block;
    class FAT;

    CBlockPool();
    ~CBlockPool() override;
    virtual const char* Create(RefPtr<IBlock> pHost, uint32_t uSlots);
    virtual const char* Open(RefPtr<IBlock> pHost);

    uint32_t GetRoot() override { return m_Header[6]; }
    void SetRoot(uint32_t uHandle) override;
    const char* NewHandle(uint32_t& uHandle) override;
    const char* DeleteBlock(uint32_t uHandle) override;
    const char* OpenBlock(RefPtr<IBlock>& out, uint32_t uHandle) override;
    uint32_t GetHandle(IBlock* pBlock) override;
    uint32_t GetBlockSize(uint32_t uHandle) override;
    const char* Flush() override;

    // Free-span bookkeeping, also used by the blocks.
    const char* AllocSpan(uint32_t uSize, uint32_t& uOffset);
    const char* AllocSpanAt(uint32_t uOffset, uint32_t uSize);
    const char* ReleaseSpan(uint32_t uOffset, uint32_t uLength);
    // Bytes free right at uOffset; bUnlimited when uOffset is the used end.
    uint32_t FreeAt(uint32_t uOffset, bool& bUnlimited) const;

    const char* ReadEntry(uint32_t uHandle, Span* pSpans);
    const char* WriteEntry(uint32_t uHandle, const Span* pSpans);
    // Checks that the used records of an entry lie inside the used area and sum below 4 GB.
    const char* CheckSpans(const Span* pSpans, uint32_t& uUsed, uint32_t& uSize) const;
    // Refuses a table in which two used spans (of one block or of two) share a byte.
    const char* CheckSpanOverlaps(const Span* pFATSpans, uint32_t uFATSpans) const;

    IBlock* Host() const { return m_pHost.Get(); }
    uint32_t Slots() const { return m_Header[2]; }
    void Unlink(Block* pBlock);

private:
    // Moves the used end uSize bytes on, growing the host to hold it.
    const char* GrowUsedEnd(uint32_t uSize);
    const char* SaveFreeList();
    const char* LoadFreeList();

    RefPtr<IBlock> m_pHost;
    bool m_bOpened = false;
    uint32_t m_Header[7] = {};
    bool m_bHeaderDirty = false;
    std::vector<Span> m_Free;
    bool m_bFreeDirty = false;
    uint32_t m_uUsedEnd = 0;
    FAT* m_pFAT = nullptr;
    std::vector<Block*> m_Open;
};

const char* CreateBlockPool(RefPtr<IPool>& out, RefPtr<IBlock> pHost);
const char* OpenBlockPool(RefPtr<IPool>& out, RefPtr<IBlock> pHost);

} // namespace TAV
