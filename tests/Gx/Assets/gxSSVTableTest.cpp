// Tests of the sorted-hash name tables: hashes as libxxhash computes them, lookups, collisions and malformed tables.
#include "Gx/Assets/gxSSVTable.h"

#include <gtest/gtest.h>

#include "support/AssetFiles.h"

namespace {

using TEST::Bytes;

// XXH32 with seed 0x12345678 as libxxhash computes it, and a colliding pair found by search.
constexpr uint32_t kHashA = 0xe3d0eaf7;     // "a.dds"
constexpr uint32_t kHashRock = 0xeb01e4fc;  // "Materials/rock.cmtl.xml"
constexpr uint32_t kHashPair = 0x79547c0a;  // both names below
const char kFirst[] = "Textures/t30780.dds";
const char kSecond[] = "Textures/t118857.dds";

// A table written by hand: entries in the given (hash-sorted) order.
Bytes HandTable(const std::vector<std::tuple<uint32_t, std::string, uint32_t>>& entries)
{
    Bytes b;
    TEST::PutLE32(b, GX::kSSVMagic);
    TEST::PutLE32(b, 0);
    TEST::PutLE32(b, uint32_t(entries.size()));
    b.resize(32);
    std::string sPool;
    std::vector<uint32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(uint32_t(sPool.size()));
        sPool += std::get<1>(e) + '\0';
    }
    for (const auto& e : entries)
        TEST::PutLE32(b, std::get<0>(e));
    for (uint32_t o : offsets)
        TEST::PutLE32(b, o);
    for (const auto& e : entries)
        TEST::PutLE32(b, std::get<2>(e));
    b.insert(b.end(), sPool.begin(), sPool.end());
    return b;
}

TEST(gxSSVTable, FindsNamesHashedByXxh32)
{
    Bytes b = HandTable({{kHashPair, kSecond, 22}, {kHashPair, kFirst, 11}, {kHashA, "a.dds", 1},
                         {kHashRock, "Materials/rock.cmtl.xml", 2}});
    GX::SSVTable table;
    ASSERT_TRUE(table.Open(b.data(), b.size()));
    // The header receives the offsets of the three arrays and of the pool.
    const uint32_t n = 4;
    const uint32_t expected[5] = {32, 32 + 4 * n, 32 + 4 * n, 32 + 8 * n, 32 + 12 * n};
    EXPECT_EQ(memcmp(&b[12], expected, sizeof(expected)), 0);
    struct Case {
        const char* szName;
        bool bFound;
        uint32_t uValue;
    };
    const Case cases[] = {
        {"a.dds", true, 1},
        {"Materials/rock.cmtl.xml", true, 2},
        {kFirst, true, 11},
        {kSecond, true, 22},
        {"A.dds", false, 0},
        {"Materials/rock.cmtl", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName ? c.szName : "null");
        uint32_t uValue = 99;
        EXPECT_EQ(table.Find(c.szName, uValue), c.bFound);
        EXPECT_EQ(uValue, c.bFound ? c.uValue : 99u);
    }
    // The tests' writer hashes the same way.
    EXPECT_EQ(TAV::HashXX32("a.dds"), kHashA);
}

TEST(gxSSVTable, MalformedTables)
{
    uint32_t uValue = 0;
    GX::SSVTable table;
    Bytes empty = TEST::MakeSSV({});
    ASSERT_TRUE(table.Open(empty.data(), empty.size()));
    EXPECT_FALSE(table.Find("a.dds", uValue));

    Bytes wrongMagic = TEST::MakeSSV({{"a.dds", 1}});
    wrongMagic[3] = 'X';
    EXPECT_FALSE(table.Open(wrongMagic.data(), wrongMagic.size()));
    Bytes tooMany = TEST::MakeSSV({{"a.dds", 1}});
    TEST::SetLE32(tooMany, 8, 2);
    EXPECT_FALSE(table.Open(tooMany.data(), tooMany.size()));
    Bytes huge = TEST::MakeSSV({{"a.dds", 1}});
    TEST::SetLE32(huge, 8, 0xFFFFFFFF);
    EXPECT_FALSE(table.Open(huge.data(), huge.size()));
    Bytes shortHeader(20, 0);
    TEST::SetLE32(shortHeader, 0, GX::kSSVMagic);
    EXPECT_FALSE(table.Open(shortHeader.data(), shortHeader.size()));

    // A name offset outside the pool, or a name without its terminator, is never matched.
    Bytes outside = HandTable({{kHashA, "a.dds", 1}});
    TEST::SetLE32(outside, 36, 6);
    ASSERT_TRUE(table.Open(outside.data(), outside.size()));
    EXPECT_EQ(table.GetName(0), nullptr);
    EXPECT_FALSE(table.Find("a.dds", uValue));
    Bytes unterminated = HandTable({{kHashA, "a.dds", 1}});
    unterminated.pop_back();
    ASSERT_TRUE(table.Open(unterminated.data(), unterminated.size()));
    EXPECT_FALSE(table.Find("a.dds", uValue));
}

}  // namespace
