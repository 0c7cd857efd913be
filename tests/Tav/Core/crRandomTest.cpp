// Tests of the random generators: seeding, drawing rules, ranges and saving the state.
#include "Tav/Core/crRandom.h"

#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

// The state is 624 words, 2496 bytes. Seeding leaves the position at 2496, the end of the words,
// and clears the draw count.
TEST(crRandom, SeedingFillsStateFromMixer)
{
    TAV::MTState state;
    TAV::MTSeed(&state, nullptr, 0);
    EXPECT_EQ(state.m_uWords[0], 0x2c707386u);
    EXPECT_EQ(state.m_uWords[1], 0x537e153fu);
    EXPECT_EQ(state.m_uPosition, 2496u);
    EXPECT_EQ(state.m_uDrawCount, 0u);
    // The words after the seed's own are successive braid steps.
    EXPECT_EQ(TAV::BraidStep(0), state.m_uWords[0]);
    EXPECT_EQ(TAV::BraidStep(state.m_uWords[0]), state.m_uWords[1]);

    // A seed shorter than the state is copied to its front, so word 0 is the seed itself, and
    // mixing fills the rest.
    int32_t nOne = 1;
    TAV::MTSeed(&state, &nOne, 4);
    EXPECT_EQ(state.m_uWords[0], 1u);
    EXPECT_EQ(state.m_uWords[1], 0xf05ff3beu);

    // 2496 bytes or more are the whole state; a stray byte beyond a whole word is ignored.
    for (uint32_t uBytes : {2496u, 2499u, 4000u}) {
        SCOPED_TRACE(uBytes);
        std::vector<uint32_t> data(1000);
        // The odd multiplier makes every word of the pattern different, so a shifted or repeated
        // copy would be noticed. Only the first 624 of the 1000 words may reach the state.
        for (uint32_t i = 0; i < data.size(); ++i)
            data[i] = i * 2654435761u;
        TAV::MTSeed(&state, data.data(), uBytes);
        EXPECT_TRUE(std::equal(state.m_uWords, state.m_uWords + 624, data.begin()));
    }
    TAV::MTSeed(nullptr, &nOne, 4);  // a null block is ignored
    EXPECT_EQ(TAV::MTNext(nullptr), 0);
}

// Equal seeds must give equal draws, also after the words are regenerated, which happens every 624
// draws.
TEST(crRandom, SameSeedSameSequenceAndCounter)
{
    std::unique_ptr<TAV::RandomGenMercenneTwister> a(TAV::CreateRandomGenerator(42));
    std::unique_ptr<TAV::RandomGenMercenneTwister> b(TAV::CreateRandomGenerator(42));
    std::unique_ptr<TAV::RandomGenMercenneTwister> c(TAV::CreateRandomGenerator(43));
    bool bDiffers = false;
    for (int i = 0; i < 1500; ++i) {  // across two regenerations
        int32_t n = a->Random();
        ASSERT_EQ(n, b->Random());
        ASSERT_GE(n, 0);
        // Single draws of two seeds may coincide, so one difference anywhere in the run is enough.
        bDiffers |= n != c->Random();
    }
    EXPECT_TRUE(bDiffers);
    EXPECT_EQ(a->GetDrawCount(), 1500u);
    a->Seed(42);
    EXPECT_EQ(a->GetDrawCount(), 0u);
}

TEST(crRandom, RangeRulesAndDrawCounts)
{
    TAV::RandomGenMercenneTwister gen(7);
    struct Case
    {
        int32_t nMin, nMax;
        bool bDraws;
    };
    // An empty or inverted range returns nMin and must not use up a draw; a change here would
    // shift every later number of a seeded sequence. The upper bound is exclusive.
    const Case cases[] = {{5, 5, false}, {7, 3, false}, {0, 10, true}, {-10, -5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nMin << " " << c.nMax);
        uint32_t uBefore = gen.GetDrawCount();
        int32_t n = gen.Random(c.nMin, c.nMax);
        EXPECT_EQ(gen.GetDrawCount() - uBefore, c.bDraws ? 1u : 0u);
        if (c.bDraws) {
            EXPECT_GE(n, c.nMin);
            EXPECT_LT(n, c.nMax);
        } else {
            EXPECT_EQ(n, c.nMin);
        }
    }
    uint32_t uBefore = gen.GetDrawCount();
    EXPECT_EQ(gen.Random(0), 0);
    EXPECT_EQ(gen.Random(-5), 0);
    EXPECT_EQ(gen.GetDrawCount(), uBefore);

    TAV::MTState state;
    TAV::MTSeed(&state, nullptr, 0);
    TAV::RandState rs(&state);
    for (int i = 0; i < 200; ++i) {
        // RandState treats a negative limit by its size, so -5 gives 0 to 4, whereas the
        // generator's Random(-5) above returns 0 without drawing.
        int32_t n = rs.Random(-5);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 4);
    }
    TAV::RandState none(nullptr);
    EXPECT_EQ(none.Random(), 0);
    EXPECT_EQ(none.Random(10), 0);
}

// A state block whose next word is chosen by the test.
int32_t DrawWith(uint32_t uWord, int32_t nMin, int32_t nMax)
{
    // The zeroed state has position 0, so the next draw takes word 0 as it stands, with no
    // regeneration before it.
    TAV::MTState state = {};
    state.m_uWords[0] = uWord;
    TAV::RandState rs(&state);
    return rs.Random(nMin, nMax);
}

TEST(crRandom, RangeNeverLeavesBounds)
{
    struct Case
    {
        uint32_t uWord;
        int32_t nMin, nMax, nExpected;
    };
    // A negative word is negated before use, and the remainder is taken unsigned. 0x80000000 has
    // no positive form, so it counts as 2^31: 2^31 % 20 is 8, and -10 + 8 gives -2. A signed
    // remainder would be negative and leave the range. For INT_MIN to INT_MAX the width itself
    // exceeds int32_t, so it must be unsigned too.
    const Case cases[] = {
        {12345, 10, 20, 15},                         // min + draw % (max - min)
        {0x80000000u, -10, 10, -10 + int32_t(0x80000000u % 20)},
        {0x80000000u, 0, 3, int32_t(0x80000000u % 3)},
        {0x7FFFFFFFu, INT_MIN, INT_MAX, -1},         // range wider than 2^31
        {0x80000000u, INT_MIN, INT_MAX, 0},
        {0xFFFFFFFFu, INT_MIN, 1, INT_MIN + 1},      // word -1 draws 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.uWord << std::dec << " " << c.nMin
                                          << " " << c.nMax);
        int32_t n = DrawWith(c.uWord, c.nMin, c.nMax);
        EXPECT_EQ(n, c.nExpected);
        EXPECT_GE(n, c.nMin);
        EXPECT_LT(n, c.nMax);
    }
    TAV::MTState state = {};
    state.m_uWords[0] = 0x80000000u;
    TAV::RandState rs(&state);
    EXPECT_EQ(rs.Random(), INT_MIN);  // the one draw without a positive form stays as it is
    EXPECT_EQ(TAV::MTLastValue(&state), INT_MIN);
    // Going back to position 0 draws the same word again. INT_MIN % -1 overflows in signed
    // arithmetic, so this limit needs the unsigned path as well.
    state.m_uPosition = 0;
    EXPECT_EQ(rs.Random(-1), 0);
}

TEST(crRandom, SaveAndLoadContinuesSequence)
{
    TAV::RandomGenMercenneTwister saved(1234);
    // 1000 draws stop in the middle of a block of 624, so the saved position has to be restored
    // too, not just the words.
    for (int i = 0; i < 1000; ++i)
        saved.Random();
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("rand"), 1), nullptr);
        ASSERT_EQ(saved.Persist(pStream.Get()), nullptr);
    }
    // After the 12-byte header come 2496 bytes of words and 4 bytes each for the position and the
    // draw count.
    EXPECT_EQ(pBlock->GetSize(), 12u + 2504u);

    // A different seed ensures that the matching draws below come from the loaded state. 700 draws
    // also cross a regeneration.
    TAV::RandomGenMercenneTwister loaded(1);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("rand")), nullptr);
        ASSERT_EQ(loaded.Persist(pStream.Get()), nullptr);
    }
    EXPECT_EQ(loaded.GetDrawCount(), 1000u);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(loaded.Random(), saved.Random());

    // A damaged position is refused and the generator keeps its state.
    static_cast<uint32_t*>(pBlock->GetData())[3] = 2497;
    // Word 3 follows the 12-byte header and holds the position, whose highest valid value is 2496.
    // Both generators share a seed, so equal draws after the refused load show that nothing was
    // overwritten.
    TAV::RandomGenMercenneTwister other(5);
    TAV::RandomGenMercenneTwister reference(5);
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("rand")), nullptr);
    EXPECT_EQ(other.Persist(pStream.Get()), TAV::g_szErrPersist);
    EXPECT_EQ(other.Random(), reference.Random());
}

} // namespace
