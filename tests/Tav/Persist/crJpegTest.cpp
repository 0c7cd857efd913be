// Tests of the baseline JPEG encoder: pictures that decode close to their source, pitches, qualities, and refused arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Tav/Persist/crJpeg.h"

#include <stb/stb_image.h>

namespace {

// Bytes B, G, R, A of a smooth picture with nPitch bytes per row.
std::vector<uint8_t> Gradient(int nWidth, int nHeight, int nPitch)
{
    // Padding keeps the filler 0x5A. Reading it as picture data would lower the measured quality,
    // for instance at width 33, where 132 bytes of pixels sit in a pitch of 144.
    std::vector<uint8_t> pixels(size_t(nPitch) * size_t(nHeight), 0x5A);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x) {
            uint8_t* p = &pixels[size_t(y) * size_t(nPitch) + size_t(x) * 4];
            // Blue rises from left to right while red falls, so swapped channels cannot pass
            // unnoticed.
            p[0] = uint8_t(x * 255 / nWidth);
            p[1] = uint8_t(y * 255 / nHeight);
            p[2] = uint8_t(255 - x * 255 / nWidth);
            p[3] = 7;
        }
    return pixels;
}

double Psnr(const std::vector<uint8_t>& bgra, int nPitch, const stbi_uc* pRgb, int nWidth, int nHeight)
{
    double fSquares = 0;
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                // The decoded rows are packed RGB and the source is BGRA with a pitch, so channel
                // 0 is compared with byte 2. Alpha is left out.
                const double d = double(pRgb[(y * nWidth + x) * 3 + c]) - bgra[size_t(y) * size_t(nPitch) + size_t(x) * 4 + size_t(2 - c)];
                fSquares += d * d;
            }
    // The small term keeps identical pictures from dividing by zero; they score about 168 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (fSquares / (nWidth * nHeight * 3.0) + 1e-12));
}

TEST(crJpeg, EncodesPicturesThatDecodeCloseToTheirSource)
{
    struct Case {
        int nWidth, nHeight, nPitch, nQuality;
        double fMinPsnr;
    } cases[] = {{64, 48, 256, 95, 35}, {33, 17, 33 * 4 + 12, 90, 30}, {1, 1, 4, 100, 30}, {40, 40, 160, 5, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight << " quality " << c.nQuality);
        std::vector<uint8_t> pixels = Gradient(c.nWidth, c.nHeight, c.nPitch);
        TAV::RefPtr<TAV::IBlock> pSource, pOut;
        TAV::CreateStaticMemBlock(pSource, pixels.data(), uint32_t(pixels.size()));
        TAV::CreateMemBlock(pOut, 16384);
        ASSERT_EQ(TAV::EncodeJpeg(pSource.Get(), pOut.Get(), c.nWidth, c.nHeight, c.nQuality, c.nPitch), 0);
        int w = 0, h = 0, n = 0;
        // The final 3 makes stb deliver three channels whatever the file holds, which Psnr relies
        // on. The buffer must be given back with stbi_image_free.
        stbi_uc* pRgb = stbi_load_from_memory(static_cast<const stbi_uc*>(pOut->GetData()), int(pOut->GetSize()), &w,
                                              &h, &n, 3);
        ASSERT_NE(pRgb, nullptr);
        EXPECT_EQ(w, c.nWidth);
        EXPECT_EQ(h, c.nHeight);
        EXPECT_GT(Psnr(pixels, c.nPitch, pRgb, w, h), c.fMinPsnr);
        stbi_image_free(pRgb);
    }
}

TEST(crJpeg, RefusesWhatItCannotRead)
{
    // The source has exactly 8 rows of 32 bytes, 256 in all. Each call breaks one argument: a
    // pitch of 31 cannot hold 8 pixels, and 9 rows would need 288 bytes.
    std::vector<uint8_t> pixels = Gradient(8, 8, 32);
    TAV::RefPtr<TAV::IBlock> pSource, pOut;
    TAV::CreateStaticMemBlock(pSource, pixels.data(), uint32_t(pixels.size()));
    TAV::CreateMemBlock(pOut, 16384);
    EXPECT_NE(TAV::EncodeJpeg(pSource.Get(), pOut.Get(), 0, 8, 90, 32), 0);
    EXPECT_NE(TAV::EncodeJpeg(pSource.Get(), pOut.Get(), 8, -1, 90, 32), 0);
    EXPECT_NE(TAV::EncodeJpeg(pSource.Get(), pOut.Get(), 8, 8, 90, 31), 0) << "pitch shorter than a row";
    EXPECT_NE(TAV::EncodeJpeg(pSource.Get(), pOut.Get(), 8, 9, 90, 32), 0) << "source one row short";
    EXPECT_NE(TAV::EncodeJpeg(nullptr, pOut.Get(), 8, 8, 90, 32), 0);
    // All the calls share one output, so this single check shows that none of them wrote anything
    // before refusing.
    EXPECT_EQ(pOut->GetSize(), 0u);
}

}  // namespace
