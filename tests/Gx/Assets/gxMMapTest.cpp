// Tests of the memory-mapped file and the reader and writer beside it, with their error texts.
#include "Gx/Assets/gxMMap.h"

#include <gtest/gtest.h>

#include "Tav/Core/crError.h"
#include "support/TempFolder.h"

namespace {

TEST(gxMMap, MapsReadsAndWrites)
{
    TEST::TempFolder dir;
    const std::string sPath = dir.Root() + "data.bin";
    GX::CMMapWriter writer;
    ASSERT_EQ(writer.Open(sPath.c_str()), nullptr);
    ASSERT_EQ(writer.Write("abcdef", 6), nullptr);
    // Closed before the file is mapped, so that all six bytes are in it when its size is taken.
    writer.Close();

    std::unique_ptr<GX::CMMap> pMap;
    ASSERT_EQ(GX::CMMap::Open(sPath.c_str(), pMap), nullptr);
    GX::IMMap* pInterface = pMap.get();
    ASSERT_EQ(pInterface->GetSize(), 6u);
    EXPECT_EQ(memcmp(pInterface->GetData(), "abcdef", 6), 0);

    GX::CMMapReader reader(pInterface);
    // Filled with zeros, so the four bytes read below are followed by a terminator.
    char sz[8] = {};
    ASSERT_EQ(reader.Read(sz, 4), nullptr);
    EXPECT_STREQ(sz, "abcd");
    // From position 4 a read of 3 would end at 7, past the 6 bytes. It is refused as a whole and
    // the position stays at 4.
    EXPECT_EQ(reader.Read(sz, 3), GX::g_szErrMMapLoadable);
    EXPECT_STREQ(TAV::GetThreadErrorText(), "MMapLoadable Error -> trying to seek after the end of t he file");
    EXPECT_EQ(reader.GetPosition(), 4u);
    EXPECT_EQ(reader.Seek(7), GX::g_szErrMMapLoadable);
    // The end itself is a valid position; only 7 and beyond are errors.
    EXPECT_EQ(reader.Seek(6), nullptr);

    std::unique_ptr<GX::CMMap> pMissing;
    EXPECT_NE(GX::CMMap::Open((dir.Root() + "none.bin").c_str(), pMissing), nullptr);
    EXPECT_EQ(pMissing, nullptr);
}

TEST(gxMMap, WriterErrors)
{
    GX::CMMapWriter writer;
    EXPECT_EQ(writer.Write("x", 1), GX::g_szErrMMapLoadable);
    EXPECT_STREQ(TAV::GetThreadErrorText(), "MMapLoadable Error -> fail not oppened");
    // The full device takes nothing.
    ASSERT_EQ(writer.Open("/dev/full"), nullptr);
    // On Linux /dev/full opens normally and fails each write for lack of space. Write must report
    // this itself and not leave it to Close.
    EXPECT_EQ(writer.Write("abcd", 4), GX::g_szErrMMapLoadable);
    EXPECT_STREQ(TAV::GetThreadErrorText(), "MMapLoadable Error -> trying to write 4, written 0");
}

}  // namespace
