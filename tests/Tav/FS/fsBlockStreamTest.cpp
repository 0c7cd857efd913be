// Tests of the block streams: growth and cutting of write streams, appends, skips and the cost of growing.
#include "Tav/FS/fsBlockStream.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

TEST(fsBlockStream, WriteStreamCutRules)
{
    struct Case
    {
        uint32_t uInitial;  // block size before the stream
        uint32_t uWritten;
        uint32_t uFinal;
    };
    const Case cases[] = {
        {0, 10, 10},     // grown: cut at the end written
        {100, 10, 100},  // never grown: size left alone
        {100, 150, 150}, // grown: cut at the end written
        {100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.uInitial << " " << c.uWritten);
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        ASSERT_EQ(pBlock->SetSize(c.uInitial), nullptr);
        {
            TAV::RefPtr<TAV::IWriteStream> pStream;
            TAV::CreateWriteStream(pStream, pBlock);
            uint8_t data[200];
            memset(data, 0xAB, sizeof(data));
            // In two pieces so that the block grows while it is written.
            ASSERT_EQ(pStream->Write(data, c.uWritten / 2), nullptr);
            ASSERT_EQ(pStream->Write(data, c.uWritten - c.uWritten / 2), nullptr);
        }
        EXPECT_EQ(pBlock->GetSize(), c.uFinal);
        EXPECT_EQ(static_cast<uint8_t*>(pBlock->GetData())[c.uWritten - 1], 0xAB);
    }
}

TEST(fsBlockStream, AppendAndSkip)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    ASSERT_EQ(pBlock->Write(0, "", 0), nullptr);
    ASSERT_EQ(pBlock->SetSize(5), nullptr);
    memcpy(pBlock->GetData(), "hello", 5);
    {
        TAV::RefPtr<TAV::IWriteStream> pStream;
        TAV::CreateAppendWriteStream(pStream, pBlock);
        ASSERT_EQ(pStream->Write("!", 1), nullptr);
        ASSERT_EQ(pStream->Skip(3), nullptr);
    }
    ASSERT_EQ(pBlock->GetSize(), 9u);
    EXPECT_EQ(memcmp(pBlock->GetData(), "hello!", 6), 0);

    TAV::RefPtr<TAV::IReadStream> pRead;
    TAV::CreateReadStream(pRead, pBlock);
    char buffer[4] = {};
    ASSERT_EQ(pRead->Skip(2), nullptr);
    ASSERT_EQ(pRead->Read(buffer, 3), nullptr);
    EXPECT_STREQ(buffer, "llo");
    EXPECT_EQ(pRead->Skip(4), nullptr);  // exactly to the end
    EXPECT_EQ(pRead->Skip(1), TAV::g_szErrBlock);
    EXPECT_EQ(pRead->Read(buffer, 1), TAV::g_szErrBlock);
}

// A block that claims a size near 4 GB without holding it.
class CHugeBlock : public TAV::IBlock
{
public:
    const char* Read(uint32_t, void*, uint32_t) override { return nullptr; }
    const char* Write(uint32_t, const void*, uint32_t) override { return nullptr; }
    uint32_t GetSize() override { return m_uSize; }
    const char* SetSize(uint32_t uSize) override
    {
        m_uSize = uSize;
        return nullptr;
    }
    const char* Flush() override { return nullptr; }
    uint32_t m_uSize = 0xFFFFFFF0u;
};

TEST(fsBlockStream, WritePast4GBFails)
{
    TAV::RefPtr<TAV::IBlock> pBlock(new CHugeBlock);
    TAV::RefPtr<TAV::IWriteStream> pStream;
    TAV::CreateAppendWriteStream(pStream, pBlock);
    ASSERT_EQ(pStream->Write("abcd", 4), nullptr);
    EXPECT_EQ(pStream->Write("0123456789abcdef", 16), TAV::g_szErrBlock);
    EXPECT_NE(strstr(TAV::GetThreadErrorText(), "block size is restricted to uint32!"), nullptr);
    // The position stayed: the 11 bytes up to the largest size still fit.
    EXPECT_EQ(pStream->Write("0123456789a", 11), nullptr);
    EXPECT_EQ(pBlock->GetSize(), 0xFFFFFFFFu);
}

// Forwards to the allocator it replaces and adds up what is asked of it and what a reallocation
// has to carry over from the old block.
class CCountingAllocator : public TAV::IAllocator
{
public:
    explicit CCountingAllocator(TAV::IAllocator* pInner) : m_pInner(pInner) {}
    void* Alloc(uint32_t uSize) override
    {
        void* p = m_pInner->Alloc(uSize);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_uRequested += uSize;
        if (p)
            m_Sizes[p] = uSize;
        return p;
    }
    void Free(void* p) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Sizes.erase(p);
        }
        m_pInner->Free(p);
    }
    uint32_t GetSize(void* p) override { return m_pInner->GetSize(p); }
    void* Realloc(void* p, uint32_t uSize) override
    {
        void* pNew = m_pInner->Realloc(p, uSize);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_uRequested += uSize;
        if (pNew) {
            auto it = m_Sizes.find(p);
            if (it != m_Sizes.end()) {
                m_uMoved += std::min(it->second, uSize);
                m_Sizes.erase(it);
            }
            m_Sizes[pNew] = uSize;
        }
        return pNew;
    }

    TAV::IAllocator* m_pInner;
    uint64_t m_uRequested = 0;
    uint64_t m_uMoved = 0;

private:
    std::mutex m_Lock;
    std::unordered_map<void*, uint32_t> m_Sizes;
};

// Many small writes must not copy the block once per allocation step: the memory behind the
// block grows geometrically while its visible size and capacity follow the step.
TEST(fsBlockStream, SmallWritesIntoAMemoryBlockCopyLittle)
{
    const uint32_t uTotal = 20u << 20;
    const uint32_t uStep = 256;
    TAV::GetAllocator();
    CCountingAllocator counting(TAV::g_pAllocator);
    TAV::g_pAllocator = &counting;
    // Puts the real allocator back even when an assertion leaves the test early.
    struct Restore
    {
        CCountingAllocator& counting;
        ~Restore() { TAV::g_pAllocator = counting.m_pInner; }
    } restore{counting};
    TAV::RefPtr<TAV::CMemBlock> pBlock(new TAV::CMemBlock(uStep));
    {
        TAV::RefPtr<TAV::IWriteStream> pStream;
        TAV::CreateWriteStream(pStream, pBlock.Get());
        uint8_t chunk[100];
        for (uint32_t uDone = 0; uDone < uTotal;) {
            uint32_t n = std::min<uint32_t>(sizeof(chunk), uTotal - uDone);
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = uint8_t((uDone + i) * 13);
            ASSERT_EQ(pStream->Write(chunk, n), nullptr);
            uDone += n;
            ASSERT_EQ(pBlock->GetSize(), uDone);
            ASSERT_EQ(pBlock->GetCapacity(), (uDone + uStep - 1) / uStep * uStep);
        }
    }
    EXPECT_EQ(pBlock->GetSize(), uTotal);
    EXPECT_EQ(pBlock->GetCapacity(), uTotal);
    const uint8_t* pData = static_cast<const uint8_t*>(pBlock->GetData());
    for (uint32_t i : {0u, 1u, 99u, 100u, 12345u, uTotal / 2 + 7, uTotal - 1})
        EXPECT_EQ(pData[i], uint8_t(i * 13)) << i;
    // Growing by half again costs about three times the final size in requests and twice in
    // copies; growing by the step alone would copy thousands of times the final size.
    EXPECT_LT(counting.m_uRequested, 4ull * uTotal);
    EXPECT_LT(counting.m_uMoved, 3ull * uTotal);
}

// Passes every call on to a memory block, so that streams see a block of another class and take
// their general path.
class CForwardingBlock : public TAV::IBlock
{
public:
    explicit CForwardingBlock(TAV::IBlock* pInner) : m_pInner(pInner) {}
    const char* Read(uint32_t uOffset, void* p, uint32_t n) override { return m_pInner->Read(uOffset, p, n); }
    const char* Write(uint32_t uOffset, const void* p, uint32_t n) override { return m_pInner->Write(uOffset, p, n); }
    uint32_t GetSize() override { return m_pInner->GetSize(); }
    const char* SetSize(uint32_t uSize) override { return m_pInner->SetSize(uSize); }
    const char* Flush() override { return nullptr; }
    TAV::RefPtr<TAV::IBlock> m_pInner;
};

// Streams over a plain memory block copy in place; over any other block they call it. Both ways
// must leave the same bytes and sizes and report the same errors at the same calls.
TEST(fsBlockStream, InPlaceCopiesMatchTheGeneralPath)
{
    struct Step
    {
        uint32_t uCount;  // bytes written or read
        bool bRead;
    };
    struct Case
    {
        const char* szName;
        uint32_t uInitial;  // block size before the streams
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"appends across the capacity", 0, {{3, false}, {13, false}, {1, false}, {40, false}, {0, false}, {8, false}}},
        {"writes inside a block that is not grown", 64, {{4, false}, {20, false}, {0, false}}},
        {"writes past a block's end", 20, {{16, false}, {16, false}}},
        {"reads to the end, then past it", 0, {{30, false}, {8, true}, {22, true}, {0, true}, {1, true}, {4, true}}},
        {"a read straddling the end", 0, {{10, false}, {6, true}, {6, true}, {1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::RefPtr<TAV::IBlock> pPlain, pInner;
        TAV::CreateMemBlock(pPlain, 16);
        TAV::CreateMemBlock(pInner, 16);
        TAV::RefPtr<TAV::IBlock> pForwarded(new CForwardingBlock(pInner.Get()));
        for (TAV::IBlock* p : {pPlain.Get(), pInner.Get()}) {
            ASSERT_EQ(p->SetSize(c.uInitial), nullptr);
            if (c.uInitial)
                memset(p->GetData(), 0x11, c.uInitial);
        }
        {
            TAV::CWriteBlockStream plainOut(pPlain, 0), forwardedOut(pForwarded, 0);
            TAV::CReadBlockStream plainIn(pPlain), forwardedIn(pForwarded);
            uint8_t source[64], plainRead[64] = {}, forwardedRead[64] = {};
            int nStep = 0;
            for (const Step& step : c.steps) {
                SCOPED_TRACE(nStep++);
                for (uint32_t i = 0; i < sizeof(source); ++i)
                    source[i] = uint8_t(nStep * 40 + i);
                if (step.bRead) {
                    EXPECT_EQ(plainIn.ReadInline(plainRead, step.uCount),
                              forwardedIn.ReadInline(forwardedRead, step.uCount));
                    EXPECT_EQ(memcmp(plainRead, forwardedRead, sizeof(plainRead)), 0);
                    EXPECT_EQ(plainIn.GetBytesLeft(), forwardedIn.GetBytesLeft());
                } else {
                    EXPECT_EQ(plainOut.WriteInline(source, step.uCount), forwardedOut.WriteInline(source, step.uCount));
                    EXPECT_EQ(pPlain->GetSize(), pForwarded->GetSize());
                }
            }
        }
        // The write streams have cut their blocks by now.
        ASSERT_EQ(pPlain->GetSize(), pInner->GetSize());
        EXPECT_EQ(memcmp(pPlain->GetData(), pInner->GetData(), pPlain->GetSize()), 0);
    }
}

// A fixed block refuses to grow the same way through either path.
TEST(fsBlockStream, FixedBlockRefusesGrowth)
{
    uint8_t buffer[8] = {};
    TAV::RefPtr<TAV::IBlock> pFixed;
    TAV::CreateStaticMemBlock(pFixed, buffer, sizeof(buffer));
    TAV::CWriteBlockStream stream(pFixed, 0);
    EXPECT_EQ(stream.WriteInline("abcdef", 6), nullptr);
    EXPECT_EQ(stream.WriteInline("ghij", 4), TAV::g_szErrNotSizable);
    EXPECT_EQ(stream.WriteInline("gh", 2), nullptr);
    EXPECT_EQ(memcmp(buffer, "abcdefgh", 8), 0);
}

} // namespace
