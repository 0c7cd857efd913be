// Tests of brush patterns: the sampler's wrapping, blending, rotation and scale, and images (TGA and DXT) loaded as grey levels or refused.
#include "Editor/Core/edBrushPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AssetFiles.h"
#include "support/AssetFolderFixture.h"

namespace {

// A pattern whose grey level is its column (rows all alike), or its row.
EDIT::BrushPattern Ramp(int32_t nW, int32_t nH, bool bByColumn)
{
    EDIT::BrushPattern p;
    p.m_nWidth = nW;
    p.m_nHeight = nH;
    p.m_Pixels.resize(size_t(nW) * nH);
    for (int32_t y = 0; y < nH; ++y)
        for (int32_t x = 0; x < nW; ++x)
            p.m_Pixels[size_t(y) * nW + x] = uint8_t(bByColumn ? x : y);
    return p;
}

TEST(edBrushPattern, TheSamplerWrapsBlendsTurnsAndScales)
{
    const EDIT::BrushPattern columns = Ramp(256, 4, true);
    EXPECT_EQ(columns.Sample(-1, 0), 255) << "x = -1 reads the last column";
    EXPECT_EQ(columns.Sample(256 + 7, -3), 7) << "both directions repeat";
    EXPECT_EQ(columns.Sample(10, 0), 10);

    EDIT::BrushPattern scaled = Ramp(256, 4, true);
    scaled.SetAngleScale(0.0f, 2.0f);
    EXPECT_EQ(scaled.Sample(21, 0), 10) << "twice as large: 10.5 blends columns 10 and 11 to 10.5";
    EXPECT_EQ(scaled.Sample(40, 0), 20);

    // Turned by 90 degrees, pattern rows run along x.
    EDIT::BrushPattern turned = Ramp(4, 64, false);
    turned.SetAngleScale(90.0f, 1.0f);
    EXPECT_EQ(turned.Sample(0, 0), 0);
    EXPECT_EQ(turned.Sample(0, 5), 0) << "along y the row does not change";
    const int32_t nRow = turned.Sample(-5, 0);
    EXPECT_TRUE(nRow == 4 || nRow == 5) << nRow;

    const EDIT::BrushPattern empty;
    EXPECT_EQ(empty.Sample(3, 3), 0);
}

}  // namespace

namespace {

// An uncompressed 32-bit TGA, rows from the top, of the given BGRA pixels.
std::string PatternTga(int32_t nW, int32_t nH, const std::vector<uint8_t>& bgra)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(nW & 0xFF), s[13] = char(nW >> 8);
    s[14] = char(nH & 0xFF), s[15] = char(nH >> 8);
    s[16] = 32;
    s[17] = 0x28;
    s.append(bgra.begin(), bgra.end());
    return s;
}

class BrushPatternFiles : public TEST::FolderFSFixture {};

TEST_F(BrushPatternFiles, ImagesBecomeGreyLevelsAndBadOnesAreRefused)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 8; ++i)
        pixels.insert(pixels.end(), {uint8_t(i * 30), uint8_t(i * 30 + 3), uint8_t(i * 30 + 6), 255});
    m_Dir.WriteFile("good.tga", PatternTga(4, 2, pixels));
    EDIT::BrushPattern good("good.tga");
    ASSERT_EQ(good.m_nWidth, 4);
    ASSERT_EQ(good.m_nHeight, 2);
    EXPECT_EQ(good.m_Pixels, (std::vector<uint8_t>{3, 33, 63, 93, 123, 153, 183, 213}));
    EXPECT_EQ(good.m_fScale, 1.0f);

    pixels.resize(6 * 4);
    m_Dir.WriteFile("odd.tga", PatternTga(3, 2, pixels));
    m_Dir.WriteFile("damaged.tga", "\x01\x02\x03");
    for (const char* szPath : {"odd.tga", "damaged.tga", "missing.tga"}) {
        EDIT::BrushPattern pattern;
        EXPECT_NE(pattern.Load(szPath), nullptr) << szPath;
        EXPECT_TRUE(pattern.IsEmpty()) << szPath;
        EXPECT_EQ(pattern.m_nWidth, 0) << szPath;
    }
    // A failed reload empties a loaded pattern.
    EXPECT_NE(good.Load("damaged.tga"), nullptr);
    EXPECT_TRUE(good.IsEmpty());
}

// A DXT1 pattern decodes to grey levels: one 4 x 4 block of white and black end colours whose rows
// take the four codes in turn (white, black, two thirds white, one third white). A block format
// whose sides are not powers of two is refused like any other image.
TEST_F(BrushPatternFiles, DxtImagesDecodeToGreyLevels)
{
    TEST::Bytes dds = TEST::DdsHeaderBytes(4, 4, 1, TEST::kDdsDXT1);
    TEST::PutLE16(dds, 0xFFFF);
    TEST::PutLE16(dds, 0x0000);
    for (uint8_t uCode : {0, 1, 2, 3})
        dds.push_back(uint8_t(uCode * 0x55));
    m_Dir.WriteFile("block.dds", TEST::AsString(dds));
    EDIT::BrushPattern pattern;
    ASSERT_EQ(pattern.Load("block.dds"), nullptr);
    ASSERT_EQ(pattern.m_nWidth, 4);
    ASSERT_EQ(pattern.m_nHeight, 4);
    const int aRow[4] = {255, 0, 170, 85};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(pattern.m_Pixels[size_t(y) * 4 + x], aRow[y], 1) << x << ", " << y;

    m_Dir.WriteFile("wide.dds", TEST::AsString(TEST::MakeDds(12, 4, 1, TEST::kDdsDXT1)));
    EXPECT_NE(pattern.Load("wide.dds"), nullptr);
    EXPECT_TRUE(pattern.IsEmpty());
}

}  // namespace
