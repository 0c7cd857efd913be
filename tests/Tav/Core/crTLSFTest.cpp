// Tests of TLSF pools: size classes, list mapping, pool bounds, split, coalesce and realloc.
#include "Tav/Core/crTLSF.h"

#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <cstring>
#include <random>
#include <vector>

using namespace TAV;

namespace {
struct WalkedBlock {
    void* m_p;
    size_t m_uSize;
    bool m_bUsed;
};

std::vector<WalkedBlock> Walk(pool_t pool)
{
    std::vector<WalkedBlock> blocks;
    tlsf_walk_pool(
        pool,
        [](void* p, size_t u, int used, void* user) {
            static_cast<std::vector<WalkedBlock>*>(user)->push_back({p, u, used != 0});
        },
        &blocks);
    return blocks;
}

// A pool inside an 8-aligned buffer; the first pool's payload is kPoolBytes - 16.
struct Pool {
    static constexpr size_t kPoolBytes = 64 * 1024;
    std::vector<uint64_t> m_Buffer;
    tlsf_t m_Tlsf;
    explicit Pool(size_t uBytes = kPoolBytes)
        : m_Buffer((tlsf_size() + uBytes) / 8 + 1), m_Tlsf(tlsf_create_with_pool(m_Buffer.data(), tlsf_size() + uBytes))
    {
    }
    std::vector<WalkedBlock> Blocks() const { return Walk(tlsf_get_pool(m_Tlsf)); }
    // Every byte of the pool is in a block, and no two free blocks touch.
    void ExpectConsistent() const
    {
        size_t uTotal = 0;
        bool bPrevFree = false;
        for (const WalkedBlock& b : Blocks()) {
            EXPECT_FALSE(bPrevFree && !b.m_bUsed) << "adjacent free blocks";
            bPrevFree = !b.m_bUsed;
            uTotal += b.m_uSize + tlsf_alloc_overhead();
        }
        EXPECT_EQ(uTotal, kPoolBytes - tlsf_pool_overhead() + tlsf_alloc_overhead());
    }
};
}  // namespace

TEST(crTLSF, Figures)
{
    EXPECT_EQ(tlsf_align_size(), 8u);
    EXPECT_EQ(tlsf_block_size_min(), 24u);
    EXPECT_EQ(tlsf_block_size_max(), size_t(1) << 32);
    EXPECT_EQ(tlsf_alloc_overhead(), 8u);
    EXPECT_EQ(tlsf_pool_overhead(), 16u);
    EXPECT_EQ(tlsf_size(), 6536u);
    EXPECT_EQ(kTlsfSmallBlockSize, 256u);
    EXPECT_EQ(kTlsfFlIndexCount, 25);
}

TEST(crTLSF, SizeClasses)
{
    struct Case {
        size_t uRequest;
        size_t uPayload;  // 0: the request fails
    };
    const Case cases[] = {
        {0, 0}, {1, 24}, {12, 24}, {24, 24}, {25, 32}, {33, 40}, {100, 104}, {1000, 1000}, {size_t(1) << 32, 0},
    };
    Pool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uRequest);
        void* p = tlsf_malloc(pool.m_Tlsf, c.uRequest);
        EXPECT_EQ(tlsf_block_size(p), c.uPayload);
        if (p) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        }
        tlsf_free(pool.m_Tlsf, p);
    }
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    pool.ExpectConsistent();
}

TEST(crTLSF, ListMapping)
{
    struct Case {
        size_t uSize;
        int nInsertFl, nInsertSl, nSearchFl, nSearchSl;
    };
    const Case cases[] = {
        {24, 0, 3, 0, 3},
        {40, 0, 5, 0, 5},        // below 64 no rounding: a request of 40 starts at the list of 40
        {200, 0, 25, 0, 25},     // 200 + 3 stays within the list of 200
        {248, 0, 31, 0, 31},     // 248 + 3 = 251 stays in the last small list
        {256, 1, 0, 1, 0},
        {264, 1, 1, 1, 1},
        {300, 1, 5, 1, 6},       // searched from the next list boundary
        {512, 2, 0, 2, 0},
        {520, 2, 0, 2, 1},
        {size_t(1) << 31, 24, 0, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uSize);
        int fl = -1, sl = -1;
        TlsfMappingInsert(c.uSize, &fl, &sl);
        EXPECT_EQ(fl, c.nInsertFl);
        EXPECT_EQ(sl, c.nInsertSl);
        TlsfMappingSearch(c.uSize, &fl, &sl);
        EXPECT_EQ(fl, c.nSearchFl);
        EXPECT_EQ(sl, c.nSearchSl);
    }
}

TEST(crTLSF, SearchNeverTakesASmallerBlockOfTheList)
{
    // A free 296-byte block sits in the list of 296..303; a 304-byte request must look past it.
    Pool pool;
    void* a = tlsf_malloc(pool.m_Tlsf, 296);
    void* guard = tlsf_malloc(pool.m_Tlsf, 24);
    tlsf_free(pool.m_Tlsf, a);
    void* b = tlsf_malloc(pool.m_Tlsf, 300);
    EXPECT_NE(b, a);
    EXPECT_GE(tlsf_block_size(b), 300u);
    void* c = tlsf_malloc(pool.m_Tlsf, 296);
    EXPECT_EQ(c, a);
    tlsf_free(pool.m_Tlsf, b);
    tlsf_free(pool.m_Tlsf, c);
    tlsf_free(pool.m_Tlsf, guard);
    pool.ExpectConsistent();
    EXPECT_EQ(pool.Blocks().size(), 1u);
}

TEST(crTLSF, PoolBounds)
{
    struct Case {
        const char* szName;
        size_t uOffset;
        size_t uBytes;
        const char* szMessage;  // null: accepted
        size_t uPayload;
    };
    const Case cases[] = {
        {"smallest", 0, 40, nullptr, 24},
        {"one byte short", 0, 39, "tlsf_add_pool: Memory size must be between 40 and 4294967312 bytes.\n", 0},
        {"tiny", 0, 8, "tlsf_add_pool: Memory size must be between 40 and 4294967312 bytes.\n", 0},
        {"size rounds down", 0, 47, nullptr, 24},
        {"misaligned", 4, 64, "tlsf_add_pool: Memory must be aligned by 8 bytes.\n", 0},
    };
    alignas(8) static uint8_t control[8192];
    alignas(8) static uint8_t memory[256];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        tlsf_t tlsf = tlsf_create(control);
        TEST::CaptureStdout();
        pool_t pool = tlsf_add_pool(tlsf, memory + c.uOffset, c.uBytes);
        std::string sOut = TEST::GetCapturedStdout();
        if (c.szMessage) {
            EXPECT_EQ(pool, nullptr);
            EXPECT_EQ(sOut, c.szMessage);
            continue;
        }
        ASSERT_EQ(pool, memory + c.uOffset);
        EXPECT_EQ(sOut, "");
        std::vector<WalkedBlock> blocks = Walk(pool);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].m_uSize, c.uPayload);
        // The payload starts after the first block's size word, which lies at the pool's start.
        void* p = tlsf_malloc(tlsf, c.uPayload);
        EXPECT_EQ(p, memory + c.uOffset + 8);
        EXPECT_EQ(tlsf_malloc(tlsf, 1), nullptr);
    }
    TEST::CaptureStdout();
    EXPECT_EQ(tlsf_create(control + 4), nullptr);
    EXPECT_EQ(TEST::GetCapturedStdout(), "tlsf_create: Memory must be aligned to 8 bytes.\n");
}

TEST(crTLSF, SplitAndCoalesce)
{
    // Free orders over three neighbours a, b, c (d keeps them off the pool's tail).
    struct Case {
        const char* szName;
        int order[3];
    };
    const Case cases[] = {
        {"middle last", {0, 2, 1}},
        {"left to right", {0, 1, 2}},
        {"right to left", {2, 1, 0}},
        {"middle first", {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Pool pool;
        void* p[3];
        for (void*& q : p)
            q = tlsf_malloc(pool.m_Tlsf, 64);
        void* d = tlsf_malloc(pool.m_Tlsf, 64);
        EXPECT_EQ(static_cast<char*>(p[1]) - static_cast<char*>(p[0]), 72);
        for (int i : c.order) {
            tlsf_free(pool.m_Tlsf, p[i]);
            pool.ExpectConsistent();
        }
        std::vector<WalkedBlock> blocks = pool.Blocks();
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0].m_p, p[0]);
        EXPECT_FALSE(blocks[0].m_bUsed);
        EXPECT_EQ(blocks[0].m_uSize, 3 * 64 + 2 * 8u);
        EXPECT_EQ(blocks[1].m_p, d);
        // The merged block serves a request of its whole size.
        EXPECT_EQ(tlsf_malloc(pool.m_Tlsf, 3 * 64 + 16), p[0]);
    }
}

TEST(crTLSF, Realloc)
{
    struct Case {
        const char* szName;
        size_t uFrom;
        size_t uTo;
        bool bNextFree;  // the block after it is free (else used)
        bool bSamePointer;
        size_t uPayload;
    };
    const Case cases[] = {
        {"shrink splits off the tail", 256, 64, false, true, 64},
        {"shrink by less than a block keeps size", 64, 48, false, true, 64},
        {"grow into the free neighbour", 64, 128, true, true, 136},  // 8 bytes left: too few to split
        {"grow past a used neighbour moves", 64, 128, false, false, 128},
        {"grow past a small free neighbour moves", 64, 200, true, false, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Pool pool;
        auto* p = static_cast<uint8_t*>(tlsf_malloc(pool.m_Tlsf, c.uFrom));
        void* pNext = tlsf_malloc(pool.m_Tlsf, 64);
        void* pFence = tlsf_malloc(pool.m_Tlsf, 24);
        if (c.bNextFree)
            tlsf_free(pool.m_Tlsf, pNext);
        for (size_t i = 0; i < c.uFrom; ++i)
            p[i] = uint8_t(i);
        auto* q = static_cast<uint8_t*>(tlsf_realloc(pool.m_Tlsf, p, c.uTo));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == p, c.bSamePointer);
        EXPECT_EQ(tlsf_block_size(q), c.uPayload);
        for (size_t i = 0; i < std::min(c.uFrom, c.uTo); ++i)
            ASSERT_EQ(q[i], uint8_t(i));
        pool.ExpectConsistent();
        tlsf_free(pool.m_Tlsf, q);
        if (!c.bNextFree)
            tlsf_free(pool.m_Tlsf, pNext);
        tlsf_free(pool.m_Tlsf, pFence);
        EXPECT_EQ(pool.Blocks().size(), 1u);
    }
}

TEST(crTLSF, ReallocEdges)
{
    Pool pool;
    void* p = tlsf_realloc(pool.m_Tlsf, nullptr, 10);
    EXPECT_EQ(tlsf_block_size(p), 24u);
    EXPECT_EQ(tlsf_realloc(pool.m_Tlsf, p, size_t(1) << 32), nullptr);
    EXPECT_EQ(tlsf_block_size(p), 24u);
    void* pBig = tlsf_realloc(pool.m_Tlsf, p, Pool::kPoolBytes);  // cannot fit: old block kept
    EXPECT_EQ(pBig, nullptr);
    EXPECT_EQ(tlsf_realloc(pool.m_Tlsf, p, 0), nullptr);
    EXPECT_EQ(pool.Blocks().size(), 1u);
    pool.ExpectConsistent();
}

TEST(crTLSF, Memalign)
{
    const size_t aligns[] = {4, 8, 16, 32, 64, 256, 4096};
    for (size_t uAlign : aligns) {
        SCOPED_TRACE(uAlign);
        Pool pool;
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i) {
            void* p = tlsf_memalign(pool.m_Tlsf, uAlign, 40 + i * 8);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % uAlign, 0u);
            memset(p, 0xAB, 40 + i * 8);
            blocks.push_back(p);
            // An odd-sized spacer shifts the next block off the alignment.
            blocks.push_back(tlsf_malloc(pool.m_Tlsf, 24 + i * 8));
        }
        pool.ExpectConsistent();
        for (void* p : blocks)
            tlsf_free(pool.m_Tlsf, p);
        EXPECT_EQ(pool.Blocks().size(), 1u);
    }
}

// A pool made for one request must hold a block at the lower bound of the first list the
// search looks in; a block one word short of that is never found, however large the request.
TEST(crTLSF, SearchFloorIsTheSmallestPoolThatServesARequest)
{
    struct Case {
        size_t uRequest, uFloor;
    };
    const Case cases[] = {
        {24, 24}, {40, 40}, {200, 200}, {256, 256}, {264, 264}, {300, 304}, {520, 528},
        {64512, 64512}, {65000, 65536}, {(size_t(1) << 25) + 8, (size_t(33) << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uRequest);
        EXPECT_EQ(TlsfSearchFloor(c.uRequest), c.uFloor);
        Pool exact(c.uFloor + tlsf_pool_overhead());
        EXPECT_NE(tlsf_malloc(exact.m_Tlsf, c.uRequest), nullptr);
        Pool shorter(c.uFloor + tlsf_pool_overhead() - 8);
        EXPECT_EQ(tlsf_malloc(shorter.m_Tlsf, c.uRequest), nullptr);
    }
}

TEST(crTLSF, ExhaustAndRecover)
{
    Pool pool;
    std::vector<void*> blocks;
    while (void* p = tlsf_malloc(pool.m_Tlsf, 100))
        blocks.push_back(p);
    EXPECT_EQ(blocks.size(), (Pool::kPoolBytes - 16) / 112);
    for (size_t i = 0; i < blocks.size(); i += 2)
        tlsf_free(pool.m_Tlsf, blocks[i]);
    EXPECT_EQ(tlsf_malloc(pool.m_Tlsf, 200), nullptr);  // fragmented: no run of two
    for (size_t i = 1; i < blocks.size(); i += 2)
        tlsf_free(pool.m_Tlsf, blocks[i]);
    EXPECT_EQ(pool.Blocks().size(), 1u);
    // The search rounds up to the next list boundary, so the whole pool serves only requests at
    // the lower bound of its list (64512..65535).
    EXPECT_EQ(tlsf_malloc(pool.m_Tlsf, Pool::kPoolBytes - 16), nullptr);
    EXPECT_NE(tlsf_malloc(pool.m_Tlsf, 64512), nullptr);
}

// A second pool leaves the heap only when none of its blocks is in use; afterwards requests
// come from the first pool alone, and the heap goes on serving.
TEST(crTLSF, RemovePoolOnlyWhenAllOfItIsFree)
{
    Pool pool(1024);
    std::vector<uint64_t> second(Pool::kPoolBytes / 8);
    pool_t p2 = tlsf_add_pool(pool.m_Tlsf, second.data(), Pool::kPoolBytes);
    ASSERT_NE(p2, nullptr);
    void* pBig = tlsf_malloc(pool.m_Tlsf, 8192);  // only the second pool has room
    ASSERT_NE(pBig, nullptr);
    EXPECT_FALSE(tlsf_remove_pool(pool.m_Tlsf, p2));
    EXPECT_EQ(Walk(p2).front().m_bUsed, true) << "a refused removal changed the pool";
    tlsf_free(pool.m_Tlsf, pBig);
    EXPECT_TRUE(tlsf_remove_pool(pool.m_Tlsf, p2));
    EXPECT_EQ(tlsf_malloc(pool.m_Tlsf, 8192), nullptr) << "a removed pool still serves";
    void* pSmall = tlsf_malloc(pool.m_Tlsf, 100);
    ASSERT_NE(pSmall, nullptr);
    EXPECT_TRUE(reinterpret_cast<uint64_t*>(pSmall) < second.data() ||
                reinterpret_cast<uint64_t*>(pSmall) >= second.data() + second.size());
    tlsf_free(pool.m_Tlsf, pSmall);
}

TEST(crTLSF, RandomWorkloadKeepsPoolConsistent)
{
    Pool pool;
    std::mt19937 rng(1234);
    struct Live {
        uint8_t* m_p;
        size_t m_uSize;
        uint8_t m_uFill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step) {
        int op = int(rng() % 3);
        if (op == 0 || live.empty()) {
            size_t u = 1 + rng() % 600;
            if (auto* p = static_cast<uint8_t*>(tlsf_malloc(pool.m_Tlsf, u))) {
                uint8_t fill = uint8_t(step);
                memset(p, fill, u);
                live.push_back({p, u, fill});
            }
        } else {
            size_t i = rng() % live.size();
            Live& l = live[i];
            for (size_t k = 0; k < l.m_uSize; ++k)
                ASSERT_EQ(l.m_p[k], l.m_uFill);
            if (op == 1) {
                tlsf_free(pool.m_Tlsf, l.m_p);
                live.erase(live.begin() + ptrdiff_t(i));
            } else {
                size_t u = 1 + rng() % 900;
                if (auto* p = static_cast<uint8_t*>(tlsf_realloc(pool.m_Tlsf, l.m_p, u))) {
                    l.m_p = p;
                    l.m_uSize = u;
                    memset(p, l.m_uFill, u);
                }
            }
        }
        if (step % 500 == 0)
            pool.ExpectConsistent();
    }
    for (Live& l : live)
        tlsf_free(pool.m_Tlsf, l.m_p);
    EXPECT_EQ(pool.Blocks().size(), 1u);
}
