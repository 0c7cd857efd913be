// Tests of the pixel-format names and the accounting and mip-level byte sizes.
#include "Gx/Device/gxTextureFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(gxTextureFormat, Names)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "DXT1"},  {1, "DXT3"},  {2, "DXT5"},   {3, "BGRA8"}, {4, "B5G6R5"}, {5, "??"},   {9, "BGR8"},
        {10, "??"},   {11, "R8"},   {12, "??"},    {18, "R16F"}, {21, "R32F"},  {24, "??"},  {26, "D24S8"},
        {28, "C16"},  {30, "C24S8"}, {32, "NULL"}, {33, "DF24"}, {34, "RAWZ"},  {35, "??"},  {39, "??"},
        {40, "??"},   {-1, "??"},   {INT32_MAX, "??"},
    };
    for (const auto& [nFormat, szName] : cases) {
        SCOPED_TRACE(nFormat);
        EXPECT_STREQ(GX::GetTextureFormatName(nFormat), szName);
    }
}

TEST(gxTextureFormat, AccountedSizes)
{
    // A hundred texels make half-byte formats visible: DXT1 takes 4 bits per texel, so 50 bytes.
    // Formats without an accounted size, and the invalid id -5, count as 0.
    const std::pair<int32_t, uint32_t> perHundredTexels[] = {
        {GX::kFormatDXT1, 50},    {GX::kFormatDXT3, 100},   {GX::kFormatDXT5, 100},   {GX::kFormatBGRA8, 400},
        {GX::kFormatB5G6R5, 200}, {GX::kFormatA1R5G5B5, 0}, {GX::kFormatA4R4G4B4, 200}, {GX::kFormatBGR8, 400},
        {GX::kFormatBGR24, 0},    {GX::kFormatR8, 100},     {GX::kFormatR16F, 200},   {GX::kFormatR32F, 400},
        {GX::kFormatRGBA16F, 0},  {GX::kFormatD16, 200},    {GX::kFormatD24S8, 400},  {GX::kFormatC16, 0},
        {GX::kFormatC24S8, 400},  {GX::kFormatDF24, 400},   {GX::kFormatRAWZ, 400},   {GX::kFormatPVRTC4RGB, 0},
        {-5, 0},
    };
    for (const auto& [nFormat, uBytes] : perHundredTexels) {
        SCOPED_TRACE(nFormat);
        EXPECT_EQ(GX::GetTextureByteSize(nFormat, 100), uBytes);
    }
    // A 5 x 3 DXT5 image counts its texels, its stored level whole blocks.
    EXPECT_EQ(GX::GetTextureByteSize(GX::kFormatDXT5, 5 * 3), 15u);
}

TEST(gxTextureFormat, MipLevelSizes)
{
    struct Case {
        int32_t nWidth, nHeight, nFormat;
        uint32_t uBytes;
    };
    // Block formats round each side up: 5 x 3 in DXT5 is 2 x 1 blocks of 16 bytes, 32 in all. The
    // PVRTC formats have a floor of 32 bytes, reached at 1 x 1, while 32 x 32 takes 1024 / 2 = 512
    // at 4 bits and 1024 / 4 = 256 at 2 bits. R8 and B5G6R5 give 0 here although
    // GetTextureByteSize counts them. Empty and negative sizes also give 0, so a negative product
    // cannot turn into a huge unsigned size.
    const Case cases[] = {
        {1, 1, GX::kFormatDXT1, 8},
        {5, 3, GX::kFormatDXT5, 32},
        {8, 8, GX::kFormatDXT3, 64},
        {256, 128, GX::kFormatDXT1, 16384},
        {3, 2, GX::kFormatBGRA8, 24},
        {3, 2, GX::kFormatBGR8, 24},
        {1, 1, GX::kFormatPVRTC4RGB, 32},
        {1, 1, GX::kFormatPVRTC2RGB, 32},
        {32, 32, GX::kFormatPVRTC4RGBA, 512},
        {32, 32, GX::kFormatPVRTC2RGBA, 256},
        {4, 4, GX::kFormatB5G6R5, 0},  // not readable level by level
        {4, 4, GX::kFormatR8, 0},
        {0, 0, GX::kFormatDXT1, 0},
        {-4, 4, GX::kFormatBGRA8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight << " format " << c.nFormat);
        EXPECT_EQ(GX::GetMipByteSize(c.nWidth, c.nHeight, c.nFormat), c.uBytes);
    }
}

}  // namespace
