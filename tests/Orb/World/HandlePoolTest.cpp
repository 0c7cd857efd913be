// Tests of the object handle pool: allocation order, FIFO reuse, resolution, exhaustion, binding and persistence of the free chains.
#include "Orb/World/HandlePool.h"

#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using ORB::Handle;
using ORB::HandlePool;

// Makes distinct addresses that are never dereferenced, as the pool is only asked to store and
// return them. The base keeps Fake(0) from being null: it is 0x1000, and Fake(1) is 0x1010.
ORB::GameObject* Fake(int n)
{
    return reinterpret_cast<ORB::GameObject*>(uintptr_t(0x1000 + 16 * n));
}

// Returns a copy of what the pool writes. The inner scope releases the stream before the block's
// data and size are read.
Bytes Save(HandlePool& pool)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("hpol"), 1), nullptr);
        EXPECT_EQ(pool.Persist(pStream.Get()), nullptr);
    }
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    return Bytes(p, p + pBlock->GetSize());
}

// Returns null on success, else the error from opening or from the pool. The bytes come by value
// because the block is laid over them, and the parameter outlives both the block and the stream.
const char* Load(HandlePool& pool, Bytes bytes)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("hpol")))
        return szErr;
    return pool.Persist(pStream.Get());
}

void SetWord(Bytes& b, size_t at, int32_t n)
{
    // Entries are 5 bytes long, so a word can start at an unaligned offset, which memcpy handles.
    memcpy(&b[at], &n, 4);
}

TEST(HandlePool, DefaultSizesGiveMinusFiveHundredThousandTo999)
{
    HandlePool pool(500000, 501000);
    // The second size counts the whole pool, index 0 included: 501000 - 500000 - 1 gives 999 as
    // the highest index.
    EXPECT_EQ(pool.MinIndex(), -500000);
    EXPECT_EQ(pool.MaxIndex(), 999);
}

TEST(HandlePool, AllocatesDownwardsAndReusesReleasedSlotsLast)
{
    HandlePool pool(4, 8);
    const Handle a = pool.AllocateNegativeSlot(Fake(1));
    const Handle b = pool.AllocateNegativeSlot(Fake(2));
    const Handle c = pool.AllocateNegativeSlot(Fake(3));
    // A handle is the index times 256 plus the generation in the low byte, so index -1 at
    // generation 0 is -256.
    EXPECT_EQ(a, -256);
    EXPECT_EQ(b, -512);
    EXPECT_EQ(c, -768);
    EXPECT_EQ(pool.UsedNegative(), 3);

    // Resolve takes the handle by reference and sets a stale one to 0, so a copy is passed and a
    // stays usable.
    Handle old = a;
    pool.ReleaseNegativeSlot(ORB::HandleIndex(a));
    EXPECT_EQ(pool.Resolve(old), nullptr);
    EXPECT_EQ(old, 0);
    // Index -4 is still free, so -1 waits behind it.
    EXPECT_EQ(pool.AllocateNegativeSlot(Fake(4)), -1024);
    const Handle again = pool.AllocateNegativeSlot(Fake(5));
    EXPECT_EQ(ORB::HandleIndex(again), -1);
    EXPECT_EQ(again & 0xFF, 1);  // generation bumped by the release
    Handle h = again;
    EXPECT_EQ(pool.Resolve(h), Fake(5));
}

TEST(HandlePool, ResolvesOnlyMatchingHandlesAndClearsBadOnes)
{
    HandlePool pool(500000, 501000);
    const Handle a = pool.AllocateNegativeSlot(Fake(1));
    struct Case {
        Handle h;
        bool bResolves;
        Handle after;
    };
    // Handles 1 and 255 have index 0 and are left as they are. 256000 is index 1000, one past the
    // top, a + 1 has the wrong generation, and -500001 is one below the bottom; these three are
    // set to 0.
    const Case cases[] = {
        {a, true, a},        {0, false, 0},         {1, false, 1},      {255, false, 255},
        {256000, false, 0},  {a + 1, false, 0},     {-500001 * 256, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        Handle h = c.h;
        EXPECT_EQ(pool.Resolve(h) != nullptr, c.bResolves);
        EXPECT_EQ(h, c.after);
    }
}

TEST(HandlePool, ExhaustedNegativeRangeGivesZeroUntilOneRelease)
{
    HandlePool pool(3, 6);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(pool.AllocateNegativeSlot(Fake(i)), 0);
    // An empty chain has 0 at both ends, which cannot be mistaken for a slot because index 0 is
    // never handed out.
    EXPECT_EQ(pool.NegativeHead(), 0);
    EXPECT_EQ(pool.NegativeTail(), 0);
    EXPECT_EQ(pool.AllocateNegativeSlot(Fake(4)), 0);
    // Releasing into an empty chain must set both ends. If the tail stayed 0, the next release
    // would have nothing to link behind.
    pool.ReleaseNegativeSlot(-2);
    EXPECT_EQ(pool.NegativeHead(), -2);
    EXPECT_EQ(pool.NegativeTail(), -2);
    // Compares the index and not the handle, as the release has bumped the generation and the
    // handle is now -511.
    EXPECT_EQ(ORB::HandleIndex(pool.AllocateNegativeSlot(Fake(5))), -2);
}

TEST(HandlePool, SizesBelowTheMinimumAreRaised)
{
    HandlePool pool(0, 0);
    EXPECT_EQ(pool.MinIndex(), -1);
    EXPECT_EQ(pool.MaxIndex(), 1);
    EXPECT_EQ(pool.AllocateNegativeSlot(Fake(1)), -256);
}

TEST(HandlePool, SaveAndLoadRestoreChainsGenerationsAndBindings)
{
    HandlePool pool(5, 9);
    Handle h[4];
    for (int i = 0; i < 4; ++i)
        h[i] = pool.AllocateNegativeSlot(Fake(i));
    // Slots -1 to -4 were taken, so only -5 was free. Releasing -2 and then -1 puts them behind
    // it, giving the chain -5, -2, -1.
    pool.ReleaseNegativeSlot(ORB::HandleIndex(h[1]));
    pool.ReleaseNegativeSlot(ORB::HandleIndex(h[0]));
    const Bytes saved = Save(pool);
    // Header, two counters, then (index, generation) for -5, -2, -1 and for 1, 2, 3.
    EXPECT_EQ(saved.size(), 12u + 8u + 6u * 5u);

    HandlePool loaded(5, 9);
    loaded.AllocateNegativeSlot(Fake(9));  // a load starts from whatever the pool held
    ASSERT_EQ(Load(loaded, saved), nullptr);
    EXPECT_EQ(loaded.UsedNegative(), 2);
    EXPECT_EQ(loaded.NegativeHead(), -5);
    EXPECT_EQ(loaded.NegativeTail(), -1);
    EXPECT_EQ(loaded.Generation(-2), 1);
    for (int i = 2; i < 4; ++i) {
        // Slots -3 and -4 load as used but unbound. BindSlot attaches the object and leaves a good
        // handle unchanged; a refused one it sets to 0, hence the copy.
        Handle bound = h[i];
        loaded.BindSlot(bound, Fake(i));
        EXPECT_EQ(bound, h[i]);
        Handle r = h[i];
        EXPECT_EQ(loaded.Resolve(r), Fake(i));
    }
    // A slot that is free, or already bound, binds nothing.
    Handle free = h[0] + 1;
    // This is index -1 with generation 1, which matches the slot. It is refused only because the
    // slot is in the free chain.
    loaded.BindSlot(free, Fake(7));
    EXPECT_EQ(free, 0);
    Handle twice = h[2];
    loaded.BindSlot(twice, Fake(8));
    EXPECT_EQ(twice, 0);
    // The refused binds must not have touched the chains or generations, so saving again gives the
    // same bytes.
    EXPECT_EQ(Save(loaded), saved);
}

TEST(HandlePool, BadRecordsFailWithPersistError)
{
    HandlePool pool(5, 9);
    pool.AllocateNegativeSlot(Fake(1));
    const Bytes saved = Save(pool);
    struct Case {
        const char* szName;
        size_t at;
        int32_t value;
    };
    const size_t kFirst = 12 + 8;  // first (index, generation) entry
    // The pool has indices -5 to 3 with -1 in use, so the chain starts -2, -3. Writing -2 over the
    // second entry makes it appear twice.
    const Case cases[] = {
        {"used negative below 0", 12, -1},
        {"used negative above the range", 12, 6},
        {"used positive above the range", 16, 4},
        {"index out of range", kFirst, -6},
        {"index 0", kFirst, 0},
        {"index of the other range", kFirst, 2},
        {"index twice", kFirst + 5, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Bytes bad = saved;
        SetWord(bad, c.at, c.value);
        HandlePool target(5, 9);
        EXPECT_EQ(Load(target, bad), TAV::g_szErrPersist);
    }
}

}  // namespace

// A pool whose free chains outgrow one read of entries: it round-trips; a bad entry deep in the
// chain fails with the persist error, also when the save is cut a little after it; a save cut
// anywhere in the chains fails on the cut.
TEST(HandlePool, LongChainsRoundTripAndFailWhereTheyBreak)
{
    HandlePool pool(3000, 9);
    // A second size smaller than the first does not shrink the negative range.
    ASSERT_EQ(pool.MinIndex(), -3000);
    for (int i = 0; i < 10; ++i)
        pool.AllocateNegativeSlot(Fake(i));
    const Bytes saved = Save(pool);
    HandlePool loaded(3000, 9);
    ASSERT_EQ(Load(loaded, saved), nullptr);
    EXPECT_EQ(loaded.UsedNegative(), 10);
    EXPECT_EQ(Save(loaded), saved);

    // With 10 of 3000 slots taken, 2990 negative entries are saved, so entry 2501 still lies in
    // the negative chain.
    const size_t kEntry = 12 + 8 + 5 * 2500;  // the 2501st (index, generation) entry
    struct Case {
        const char* szName;
        bool bBadEntry;
        size_t uSize;
        const char* szErr;
    };
    // In the second case the data ends 40 entries and 2 bytes after the bad one. The persist error
    // must win, because the bad entry comes first in the stream.
    const Case cases[] = {
        {"bad entry", true, saved.size(), TAV::g_szErrPersist},
        {"bad entry, then cut", true, kEntry + 5 * 40 + 2, TAV::g_szErrPersist},
        {"cut inside an entry", false, kEntry + 2, TAV::g_szErrBlock},
        {"cut between entries", false, kEntry, TAV::g_szErrBlock},
        {"cut in the first entry", false, 12 + 8 + 3, TAV::g_szErrBlock},
        {"last byte cut", false, saved.size() - 1, TAV::g_szErrBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Bytes bad(saved.begin(), saved.begin() + ptrdiff_t(c.uSize));
        // Index 0 belongs to neither range, so it cannot be a link of a free chain.
        if (c.bBadEntry)
            SetWord(bad, kEntry, 0);
        HandlePool target(3000, 9);
        EXPECT_EQ(Load(target, bad), c.szErr);
    }
}
