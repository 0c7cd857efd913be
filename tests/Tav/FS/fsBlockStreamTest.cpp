// Tests of the block streams: growth and cutting of write streams, appends, skips and the cost of growing.
#include "Tav/FS/fsBlockStream.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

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

} // namespace
