// Tests of the block streams: growth and cutting of write streams, appends and skips.
#include "Tav/fsBlockStream.h"

#include "Tav/crError.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BlockStream, WriteStreamCutRules)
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

TEST(BlockStream, AppendAndSkip)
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

TEST(BlockStream, WritePast4GBFails)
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

} // namespace
