// Tests of the block pool: layout, handles, growth, a model-based random run and corrupt headers.
#include "support/TempFolder.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsPool.h"
#include "Tav/FS/fsWinFS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

// Copies a whole block, the pool's host or one inside it, into a vector through a single Read. A
// failed read is recorded with EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value; the caller then gets zeros.
std::vector<uint8_t> BlockBytes(IBlock* p)
{
    std::vector<uint8_t> v(p->GetSize());
    // An empty block gives an empty vector without calling Read, so the helper also works for
    // handles that never got a size.
    if (!v.empty()) {
        EXPECT_EQ(p->Read(0, v.data(), uint32_t(v.size())), nullptr);
    }
    return v;
}

// Reads one 32-bit header or table word in the machine's byte order. memcpy permits offsets that
// are not aligned; nothing checks the range, so uAt + 4 must not exceed v.size().
uint32_t PoolU32(const std::vector<uint8_t>& v, size_t uAt)
{
    uint32_t u = 0;
    std::memcpy(&u, v.data() + uAt, 4);
    return u;
}

struct NewPool
{
    NewPool()
    {
        CreateMemBlock(host, 64);
        EXPECT_EQ(CreateBlockPool(pool, host), nullptr);
    }
    // Declared before pool, so on destruction the pool reference is released first and the host
    // reference after it. Tests read the raw pool image through this member.
    RefPtr<IBlock> host;
    RefPtr<IPool> pool;
};

} // namespace

TEST(fsPool, NewPoolLayout)
{
    NewPool p;
    std::vector<uint8_t> v = BlockBytes(p.host.Get());
    // 92 is 28 bytes of header fields plus 64 bytes for the allocation table's own spans: 8 slots
    // of 8 bytes, an offset and a length each.
    ASSERT_EQ(v.size(), 92u);
    EXPECT_EQ(std::memcmp(v.data(), "BPUL", 4), 0);
    EXPECT_EQ(PoolU32(v, 4), 92u);
    EXPECT_EQ(PoolU32(v, 8), 8u);
    // Everything after the slot count starts as zero: no free list, no table, no handle in use.
    for (size_t i = 12; i < 92; ++i)
        EXPECT_EQ(v[i], 0) << i;
}

TEST(fsPool, HandlesAreReused)
{
    NewPool p;
    uint32_t h1 = 0, h2 = 0, h3 = 0;
    ASSERT_EQ(p.pool->NewHandle(h1), nullptr);
    ASSERT_EQ(p.pool->NewHandle(h2), nullptr);
    EXPECT_EQ(h1, 1u);
    EXPECT_EQ(h2, 2u);
    // Handle 1 goes onto the chain of deleted handles, which NewHandle uses up before it extends
    // the range: the next calls give 1, then 3.
    ASSERT_EQ(p.pool->DeleteBlock(1), nullptr);
    ASSERT_EQ(p.pool->NewHandle(h3), nullptr);
    EXPECT_EQ(h3, 1u);
    ASSERT_EQ(p.pool->NewHandle(h3), nullptr);
    EXPECT_EQ(h3, 3u);  // the chain is empty again
}

TEST(fsPool, TenBytesGiveOneSpanTrimmedByFlush)
{
    NewPool p;
    uint32_t h = 0;
    ASSERT_EQ(p.pool->NewHandle(h), nullptr);
    RefPtr<IBlock> b, b2;
    ASSERT_EQ(p.pool->OpenBlock(b, h), nullptr);
    ASSERT_EQ(p.pool->OpenBlock(b2, h), nullptr);
    // Opening a handle that is already open returns the same object, so both references see the
    // same size and data.
    EXPECT_EQ(b.Get(), b2.Get());
    EXPECT_EQ(p.pool->GetHandle(b.Get()), h);
    ASSERT_EQ(b->SetSize(10), nullptr);
    ASSERT_EQ(b->Write(0, "0123456789", 10), nullptr);
    ASSERT_EQ(p.pool->Flush(), nullptr);
    // Before the block's own flush the pool still has the block's slack behind the data.
    EXPECT_EQ(p.host->GetSize(), 92u + 64u + 1034u);
    ASSERT_EQ(b->Flush(), nullptr);
    EXPECT_EQ(p.pool->GetBlockSize(h), 10u);
    EXPECT_NE(b->GetData(), nullptr);
    EXPECT_EQ(std::memcmp(b->GetData(), "0123456789", 10), 0);
    // Error results are compared as pointers, which checks for this very error constant and not
    // for equal text. Both references have to go before the handle can be deleted.
    EXPECT_EQ(p.pool->DeleteBlock(h), g_szErrPool);  // still open
    b.Reset();
    b2.Reset();
    EXPECT_EQ(p.pool->DeleteBlock(h), nullptr);
}

TEST(fsPool, ErrorsOfBlocksAndHandles)
{
    NewPool p;
    uint32_t h = 0;
    ASSERT_EQ(p.pool->NewHandle(h), nullptr);
    RefPtr<IBlock> b;
    ASSERT_EQ(p.pool->OpenBlock(b, h), nullptr);
    char c[4];
    // A block without a size refuses even one byte, for writing as for reading: Write does not
    // grow a block, SetSize must come first.
    EXPECT_EQ(b->Read(0, c, 1), g_szErrPool);
    EXPECT_EQ(b->Write(0, c, 1), g_szErrPool);
    EXPECT_EQ(p.pool->DeleteBlock(0), g_szErrPool);
    EXPECT_EQ(p.pool->DeleteBlock(99), g_szErrPool);
    RefPtr<IBlock> none;
    // The two bad handles fail differently on opening: 99, beyond the table, counts as a format
    // error, while 0 is a pool error. DeleteBlock above answers both with the pool error.
    EXPECT_EQ(p.pool->OpenBlock(none, 99), g_szErrInvalidFormat);
    EXPECT_EQ(p.pool->OpenBlock(none, 0), g_szErrPool);
    EXPECT_EQ(p.pool->GetBlockSize(99), 0u);
}

// Many blocks written, resized and deleted against a model; the pool file is reopened from disk
// between rounds and every block must read back as the model says.
TEST(fsPool, RandomOperationsMatchModel)
{
    TEST::TempFolder folder;
    RefPtr<IFileSystem> disk;
    ASSERT_EQ(CreateWinFS(folder.Root().c_str(), disk), nullptr);
    // Expected content by handle. It outlives the rounds, while file and pool are opened anew in
    // each, so it carries what the next round must find on disk.
    std::map<uint32_t, std::vector<uint8_t>> model;
    // The fixed seed makes every run perform the same operations, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int nRound = 0; nRound < 8; ++nRound) {
        SCOPED_TRACE(nRound);
        RefPtr<IBlock> file;
        // Round 0 makes the file and a new pool in it; later rounds open what the round before has
        // flushed.
        ASSERT_EQ(disk->Open(file, "pool.bin", nRound ? 0x03 : 0x0F), nullptr);
        RefPtr<IPool> pool;
        ASSERT_EQ(nRound ? OpenBlockPool(pool, file) : CreateBlockPool(pool, file), nullptr);
        for (auto& [h, data] : model) {
            RefPtr<IBlock> b;
            ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
            ASSERT_EQ(BlockBytes(b.Get()), data) << h;
        }
        for (int nOp = 0; nOp < 150; ++nOp) {
            // Of ten kinds, 0 and 1 create a handle, 2 deletes, 3 to 5 resize and 6 to 9 write a
            // range. An empty model forces a create, which also keeps the modulo by model.size()
            // below from dividing by zero.
            int nKind = int(random() % 10);
            if (model.empty() || nKind < 2) {
                uint32_t h = 0;
                ASSERT_EQ(pool->NewHandle(h), nullptr);
                // A handle that is still in the model must not be given out again; one deleted
                // earlier may come back.
                ASSERT_FALSE(model.count(h));
                // Indexing alone inserts an empty vector, matching a new handle whose block has
                // size 0.
                model[h];
                continue;
            }
            auto it = model.begin();
            std::advance(it, random() % model.size());
            uint32_t h = it->first;
            std::vector<uint8_t>& data = it->second;
            // Deletion comes before the block is opened below, since the pool refuses to delete an
            // open block.
            if (nKind == 2) {
                ASSERT_EQ(pool->DeleteBlock(h), nullptr);
                model.erase(it);
                continue;
            }
            RefPtr<IBlock> b;
            ASSERT_EQ(pool->OpenBlock(b, h), nullptr);
            // Kind 3 reaches sizes up to 8999, the others up to 2999. Zero is possible, so the
            // writes below are guarded by a size check.
            uint32_t uSize = uint32_t(random() % (nKind == 3 ? 9000 : 3000));
            if (nKind < 6) {  // resize, keeping the common prefix
                ASSERT_EQ(b->SetSize(uSize), nullptr);
                data.resize(uSize, 0);
                if (uSize) {  // grown bytes are undefined: define them
                    ASSERT_EQ(b->Write(0, data.data(), uSize), nullptr);
                }
            } else {  // write a random range, growing first when needed
                // The start may equal the current size, which makes the write a pure append, but
                // never lies past it, so no gap arises. The + 1 also avoids a modulo by zero for
                // an empty block.
                uint32_t uAt = uint32_t(random() % (data.size() + 1));
                // For example, with 100 bytes, uAt 60 and uSize 80, the block grows to 140; bytes
                // 0 to 59 are rewritten from the model and 60 to 139 get random values.
                if (uAt + uSize > data.size()) {
                    ASSERT_EQ(b->SetSize(uAt + uSize), nullptr);
                    data.resize(uAt + uSize);
                    if (uAt) {
                        ASSERT_EQ(b->Write(0, data.data(), uAt), nullptr);
                    }
                }
                for (uint32_t i = 0; i < uSize; ++i)
                    data[uAt + i] = uint8_t(random());
                if (uSize) {
                    ASSERT_EQ(b->Write(uAt, data.data() + uAt, uSize), nullptr);
                }
            }
            ASSERT_EQ(BlockBytes(b.Get()), data);
        }
        // Must precede the end of the round, where the pool and then the file are released and the
        // next round depends on the stored image.
        ASSERT_EQ(pool->Flush(), nullptr);
    }
}

TEST(fsPool, CorruptHeadersAreRefused)
{
    // Start from a valid pool with one block, then damage one field at a time.
    NewPool p;
    uint32_t h = 0;
    ASSERT_EQ(p.pool->NewHandle(h), nullptr);
    {
        // The inner scope closes the block before the pool is flushed and its image copied.
        RefPtr<IBlock> b;
        ASSERT_EQ(p.pool->OpenBlock(b, h), nullptr);
        ASSERT_EQ(b->SetSize(3000), nullptr);
    }
    ASSERT_EQ(p.pool->Flush(), nullptr);
    std::vector<uint8_t> good = BlockBytes(p.host.Get());
    p.pool.Reset();

    struct Case
    {
        const char* szName;
        size_t uAt;
        uint32_t uValue;
        // False means that either result is accepted: the pool may open, or refuse with the format
        // error.
        bool bOpenFails;
    };
    // Offset 8 is the slot count, 16 and 20 describe the free list, 28 and 32 are the offset and
    // length of the table's first span. A table length of 10 fails because an entry takes 8 * 8 =
    // 64 bytes, and a table at offset 4 would lie over the header.
    const Case cases[] = {
        {"magic", 0, 0x12345678, true},
        {"no slots", 8, 0, true},
        {"absurd slot count", 8, 0x40000000, true},
        {"free list past the end", 16, 0xFFFFFFF0, false},
        {"free count absurd", 20, 0x20000000, true},
        {"table span past the end", 28, 0x7FFFFFFF, true},
        {"table length past the end", 32, 0x7FFFFFFF, true},
        {"table span inside the header", 28, 4, true},
        {"table size not whole entries", 32, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.uAt, &c.uValue, 4);
        RefPtr<IBlock> host;
        CreateMemBlock(host, 64);
        ASSERT_EQ(host->SetSize(uint32_t(bad.size())), nullptr);
        ASSERT_EQ(host->Write(0, bad.data(), uint32_t(bad.size())), nullptr);
        RefPtr<IPool> pool;
        const char* szErr = OpenBlockPool(pool, host);
        if (c.bOpenFails || szErr) {
            EXPECT_EQ(szErr, g_szErrInvalidFormat);
            continue;
        }
        RefPtr<IBlock> b;
        // With a pool that did open, the block may be refused, but if it opens, its full size must
        // be readable; BlockBytes checks the read.
        if (pool->OpenBlock(b, h) == nullptr) {
            EXPECT_EQ(BlockBytes(b.Get()).size(), b->GetSize());
        }
    }

    // A block entry pointing outside the file.
    std::vector<uint8_t> bad = good;
    // The table starts with the entry of handle 1, which is h, and the entry's first word is the
    // offset of its first span.
    uint32_t uFat = PoolU32(bad, 28);
    uint32_t uFar = 0x7FFFFFF0;
    std::memcpy(bad.data() + uFat, &uFar, 4);
    RefPtr<IBlock> host;
    CreateMemBlock(host, 64);
    ASSERT_EQ(host->SetSize(uint32_t(bad.size())), nullptr);
    ASSERT_EQ(host->Write(0, bad.data(), uint32_t(bad.size())), nullptr);
    RefPtr<IPool> pool;
    // This damage does not stop the pool from opening; it shows up when the handle is used, for
    // opening and deleting alike.
    ASSERT_EQ(OpenBlockPool(pool, host), nullptr);
    RefPtr<IBlock> b;
    EXPECT_EQ(pool->OpenBlock(b, h), g_szErrInvalidFormat);
    EXPECT_EQ(pool->DeleteBlock(h), g_szErrInvalidFormat);

    // A block span lying over a free span.
    NewPool q;
    uint32_t h1 = 0, h2 = 0;
    ASSERT_EQ(q.pool->NewHandle(h1), nullptr);
    ASSERT_EQ(q.pool->NewHandle(h2), nullptr);
    for (uint32_t uHandle : {h1, h2}) {
        RefPtr<IBlock> blk;
        ASSERT_EQ(q.pool->OpenBlock(blk, uHandle), nullptr);
        ASSERT_EQ(blk->SetSize(100), nullptr);
    }
    ASSERT_EQ(q.pool->DeleteBlock(h1), nullptr);  // its span becomes free space before h2's
    ASSERT_EQ(q.pool->Flush(), nullptr);
    std::vector<uint8_t> img = BlockBytes(q.host.Get());
    q.pool.Reset();
    // One entry of 64 bytes, that of h1, is skipped.
    uint32_t uFat2 = PoolU32(img, 28) + 64;  // h2's entry
    uint32_t uStart = 92;
    std::memcpy(img.data() + uFat2, &uStart, 4);  // h2 now starts on h1's freed bytes
    RefPtr<IBlock> host2;
    CreateMemBlock(host2, 64);
    ASSERT_EQ(host2->SetSize(uint32_t(img.size())), nullptr);
    ASSERT_EQ(host2->Write(0, img.data(), uint32_t(img.size())), nullptr);
    RefPtr<IPool> pool2;
    // Overlap with free space is found only when the block is opened, unlike overlap between two
    // blocks, which the next test expects to fail here.
    ASSERT_EQ(OpenBlockPool(pool2, host2), nullptr);
    RefPtr<IBlock> b2;
    EXPECT_EQ(pool2->OpenBlock(b2, h2), g_szErrInvalidFormat);
}

TEST(fsPool, OverlappingSpansAreRefusedAtOpen)
{
    // Three blocks of one span each, laid out after the allocation table.
    NewPool p;
    uint32_t handles[3] = {};
    for (uint32_t& h : handles) {
        ASSERT_EQ(p.pool->NewHandle(h), nullptr);
        RefPtr<IBlock> b;
        ASSERT_EQ(p.pool->OpenBlock(b, h), nullptr);
        ASSERT_EQ(b->SetSize(100), nullptr);
    }
    ASSERT_EQ(p.pool->Flush(), nullptr);
    const std::vector<uint8_t> good = BlockBytes(p.host.Get());
    p.pool.Reset();
    const uint32_t uSlots = PoolU32(good, 8);
    const uint32_t uFat = PoolU32(good, 28);
    // Byte offset of a handle's table entry; handles count from 1. With 8 slots, handle 2 is at
    // uFat + 64. Adding 4 gives the first span's length, adding 8 the second span's record.
    auto entry = [&](uint32_t h) { return uFat + 8 * uSlots * (h - 1); };

    struct Case {
        const char* szName;
        uint32_t uAt;     // byte offset of the word to change
        int32_t nDelta;   // added to the word there
        bool bRefused;
    };
    const uint32_t uTableOffset = 28;
    // The computed deltas move a span exactly onto a target: adding -(third - first) to the third
    // offset leaves the first. The length case adds a single byte, which is enough since the spans
    // lie end to end.
    const Case cases[] = {
        {"untouched", 0, 0, false},
        {"second block starts inside the first", entry(handles[1]), -50, true},
        {"first block grows into the second", entry(handles[0]) + 4, 1, true},
        {"third block starts on the first", entry(handles[2]), -int32_t(PoolU32(good, entry(handles[2])) - PoolU32(good, entry(handles[0]))), true},
        {"a block over the allocation table", entry(handles[0]), -int32_t(PoolU32(good, entry(handles[0])) - PoolU32(good, uTableOffset)), true},
        {"second span of a block over its first", entry(handles[1]) + 8, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bad = good;
        // Unsigned arithmetic wraps, so a negative delta subtracts: -50 becomes 2^32 - 50, and the
        // sum ends 50 below the old value.
        uint32_t u = PoolU32(bad, c.uAt) + uint32_t(c.nDelta);
        std::memcpy(bad.data() + c.uAt, &u, 4);
        // The delta of this case is 0; its offset selects the copy instead, giving the block two
        // identical spans.
        if (c.uAt == entry(handles[1]) + 8) {
            // A second record that repeats the first one's bytes.
            std::memcpy(bad.data() + c.uAt, bad.data() + entry(handles[1]), 8);
        }
        RefPtr<IBlock> host;
        CreateMemBlock(host, 64);
        ASSERT_EQ(host->SetSize(uint32_t(bad.size())), nullptr);
        ASSERT_EQ(host->Write(0, bad.data(), uint32_t(bad.size())), nullptr);
        RefPtr<IPool> pool;
        const char* szErr = OpenBlockPool(pool, host);
        EXPECT_EQ(szErr, c.bRefused ? g_szErrInvalidFormat : nullptr);
        if (szErr) {
            // The format error is shared by many kinds of damage, so the thread's error text is
            // checked to prove that the overlap was the reason.
            EXPECT_NE(std::string(GetThreadErrorText()).find("overlaps span"), std::string::npos);
        }
    }
}

// Two blocks growing in turn block each other's in-place growth: every slot fills up and the
// ninth growth has to move data; the bytes must survive it.
TEST(fsPool, GrowingPastEverySlotKeepsTheBytes)
{
    NewPool p;
    uint32_t hA = 0, hB = 0;
    ASSERT_EQ(p.pool->NewHandle(hA), nullptr);
    ASSERT_EQ(p.pool->NewHandle(hB), nullptr);
    RefPtr<IBlock> a, b;
    ASSERT_EQ(p.pool->OpenBlock(a, hA), nullptr);
    ASSERT_EQ(p.pool->OpenBlock(b, hB), nullptr);
    std::vector<uint8_t> modelA, modelB;
    for (int i = 0; i < 14; ++i) {
        for (auto [pBlock, pModel] : {std::pair{a.Get(), &modelA}, std::pair{b.Get(), &modelB}}) {
            size_t uOld = pModel->size();
            pModel->resize(uOld + 2500);
            // The value depends on position and round, so data moved to a wrong place shows up in
            // the comparison.
            for (size_t k = uOld; k < pModel->size(); ++k)
                (*pModel)[k] = uint8_t(k * 7 + i);
            ASSERT_EQ(pBlock->SetSize(uint32_t(pModel->size())), nullptr);
            // Only the new 2500 bytes are written. All older bytes must come through each SetSize
            // by the pool's own doing, which is what the final comparison tests.
            ASSERT_EQ(pBlock->Write(uint32_t(uOld), pModel->data() + uOld, 2500), nullptr);
        }
    }
    EXPECT_EQ(BlockBytes(a.Get()), modelA);
    EXPECT_EQ(BlockBytes(b.Get()), modelB);
    // Shrinking to nothing gives the space back; the host ends where the used data ends.
    ASSERT_EQ(b->SetSize(0), nullptr);
    ASSERT_EQ(a->SetSize(0), nullptr);
    // Both blocks are closed before the flush so that none is open when the host's size is
    // settled.
    a.Reset();
    b.Reset();
    ASSERT_EQ(p.pool->Flush(), nullptr);
    // Header 92, two table entries of 64, and at most 16 bytes more, although the blocks had held
    // 35000 bytes each.
    EXPECT_LE(p.host->GetSize(), 92u + 128u + 16u);
}
