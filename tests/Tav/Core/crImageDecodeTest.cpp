// Tests of the one image decoder: files of every writer format decode as an independent decoder decodes them, channel conversions, and headers claiming more pixels than their files hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "Tav/Core/crError.h"
#include "Tav/Core/crImageDecode.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {

using ImageBytes = std::vector<uint8_t>;

void AppendImageBytes(void* pContext, void* pData, int nSize)
{
    auto* p = static_cast<ImageBytes*>(pContext);
    p->insert(p->end(), static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nSize);
}

enum class Writer { Png, Bmp, Tga, Jpeg };

// A 9 x 7 picture of nChannels written by stb_image_write, a writer independent of the decoder.
ImageBytes WriteDecodeFixture(Writer eWriter, int nChannels)
{
    const int w = 9, h = 7;
    std::vector<uint8_t> pixels(size_t(w) * h * size_t(nChannels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < nChannels; ++c)
                pixels[size_t((y * w + x) * nChannels + c)] = uint8_t(x * 20 + y * 9 + c * 60);
    ImageBytes out;
    switch (eWriter) {
    case Writer::Png: stbi_write_png_to_func(AppendImageBytes, &out, w, h, nChannels, pixels.data(), w * nChannels); break;
    case Writer::Bmp: stbi_write_bmp_to_func(AppendImageBytes, &out, w, h, nChannels, pixels.data()); break;
    case Writer::Tga: stbi_write_tga_to_func(AppendImageBytes, &out, w, h, nChannels, pixels.data()); break;
    case Writer::Jpeg: stbi_write_jpg_to_func(AppendImageBytes, &out, w, h, nChannels, pixels.data(), 95); break;
    }
    return out;
}

// Every writer and channel count, decoded keeping the file's channels and converted to each
// count, gives what Debian's stb_image gives; JPEG, decoded by another library, within a few
// levels.
TEST(crImageDecode, DecodesAsAnIndependentDecoder)
{
    const struct {
        Writer eWriter;
        const char* szName;
        TAV::ImageFileKind eKind;
        int nTolerance;
    } writers[] = {
        {Writer::Png, "PNG", TAV::kImageFilePng, 0},
        {Writer::Bmp, "BMP", TAV::kImageFileBmp, 0},
        {Writer::Tga, "TGA", TAV::kImageFileTga, 0},
        {Writer::Jpeg, "JPEG", TAV::kImageFileJpeg, 6},
    };
    for (const auto& wr : writers)
        for (int nChannels = 1; nChannels <= 4; ++nChannels)
            for (int nWanted = 0; nWanted <= 4; ++nWanted) {
                SCOPED_TRACE(testing::Message() << wr.szName << " " << nChannels << " -> " << nWanted);
                const ImageBytes file = WriteDecodeFixture(wr.eWriter, nChannels);
                ASSERT_FALSE(file.empty());
                int w = 0, h = 0, n = 0;
                stbi_uc* pExpected = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, nWanted);
                ASSERT_NE(pExpected, nullptr);
                std::unique_ptr<stbi_uc, void (*)(void*)> pOwned(pExpected, stbi_image_free);
                TAV::ImageInfo info;
                ASSERT_EQ(TAV::ReadImageInfo(file.data(), file.size(), 64, info), nullptr) << (TAV::GetThreadErrorText() ? TAV::GetThreadErrorText() : "");
                TAV::DecodedImage image;
                ASSERT_EQ(TAV::DecodeImage(file.data(), file.size(), 64, nWanted, image), nullptr) << (TAV::GetThreadErrorText() ? TAV::GetThreadErrorText() : "");
                EXPECT_EQ(info.m_eKind, wr.eKind);
                EXPECT_EQ(image.m_Info.m_eKind, wr.eKind);
                EXPECT_EQ(info.m_nWidth, w);
                EXPECT_EQ(info.m_nHeight, h);
                EXPECT_EQ(info.m_nChannels, n);
                EXPECT_EQ(image.m_nChannels, nWanted ? nWanted : n);
                const size_t uBytes = size_t(w) * size_t(h) * size_t(image.m_nChannels);
                int nWorst = 0;
                for (size_t i = 0; i < uBytes; ++i)
                    nWorst = std::max(nWorst, std::abs(int(image.m_pPixels.get()[i]) - int(pExpected[i])));
                EXPECT_LE(nWorst, wr.nTolerance);
            }
}

// A 3 x 2 Softimage picture of uncompressed packets: red, green and blue in one, alpha in a
// second when bAlpha.
ImageBytes WritePicFixture(bool bAlpha)
{
    const int w = 3, h = 2;
    ImageBytes f(104, 0);
    const uint8_t magic[4] = {0x53, 0x80, 0xF6, 0x34};
    std::copy(magic, magic + 4, f.begin());
    std::copy_n("PICT", 4, f.begin() + 88);
    f[93] = w;
    f[95] = h;
    f.insert(f.end(), {uint8_t(bAlpha ? 1 : 0), 8, 0, 0xE0});
    if (bAlpha)
        f.insert(f.end(), {0, 8, 0, 0x10});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                f.push_back(uint8_t(x * 70 + y * 30 + c * 50));
        for (int x = 0; bAlpha && x < w; ++x)
            f.push_back(uint8_t(200 - x * 40 - y * 10));
    }
    return f;
}

// Softimage pictures with and without alpha decode to every channel count as Debian's stb_image
// decodes them; one whose packets end early is refused as invalid at every count (the library
// alone would convert the failed picture from a null buffer).
TEST(crImageDecode, SoftimagePicturesConvertAndShortOnesAreRefused)
{
    for (const bool bAlpha : {false, true}) {
        const ImageBytes file = WritePicFixture(bAlpha);
        const ImageBytes shortFile(file.begin(), file.end() - 2);
        for (int nWanted = 0; nWanted <= 4; ++nWanted) {
            SCOPED_TRACE(testing::Message() << (bAlpha ? "RGBA" : "RGB") << " -> " << nWanted);
            int w = 0, h = 0, n = 0;
            std::unique_ptr<stbi_uc, void (*)(void*)> pExpected(
                stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, nWanted), stbi_image_free);
            ASSERT_NE(pExpected, nullptr);
            TAV::DecodedImage image;
            ASSERT_EQ(TAV::DecodeImage(file.data(), file.size(), 64, nWanted, image), nullptr)
                << (TAV::GetThreadErrorText() ? TAV::GetThreadErrorText() : "");
            EXPECT_EQ(image.m_Info.m_eKind, TAV::kImageFilePic);
            EXPECT_EQ(image.m_Info.m_nChannels, bAlpha ? 4 : 3);
            EXPECT_EQ(image.m_nChannels, nWanted ? nWanted : n);
            const size_t uBytes = size_t(w) * size_t(h) * size_t(image.m_nChannels);
            EXPECT_TRUE(std::equal(pExpected.get(), pExpected.get() + uBytes, image.m_pPixels.get()));

            TAV::DecodedImage damaged;
            EXPECT_EQ(TAV::DecodeImage(shortFile.data(), shortFile.size(), 64, nWanted, damaged), TAV::g_szErrInvalidFormat);
            EXPECT_FALSE(damaged.m_pPixels);
        }
    }
}

// Recomputes the CRC of a PNG chunk whose data was changed.
void FixPngChunk(ImageBytes& png, size_t uChunk)
{
    const uint32_t uLength = uint32_t(png[uChunk]) << 24 | uint32_t(png[uChunk + 1]) << 16 | uint32_t(png[uChunk + 2]) << 8 |
                             png[uChunk + 3];
    const uint32_t uCrc = uint32_t(crc32(0, png.data() + uChunk + 4, uLength + 4));
    for (int i = 0; i < 4; ++i)
        png[uChunk + 8 + uLength + size_t(i)] = uint8_t(uCrc >> (24 - 8 * i));
}

void PutBE16At(ImageBytes& b, size_t uAt, uint32_t v)
{
    b[uAt] = uint8_t(v >> 8);
    b[uAt + 1] = uint8_t(v);
}
void PutLE16At(ImageBytes& b, size_t uAt, uint32_t v)
{
    b[uAt] = uint8_t(v);
    b[uAt + 1] = uint8_t(v >> 8);
}
void PutLE32At(ImageBytes& b, size_t uAt, uint32_t v)
{
    PutLE16At(b, uAt, v & 0xFFFF);
    PutLE16At(b, uAt + 2, v >> 16);
}

// Headers claiming far more pixels than their files could hold at the best compression of their
// format are refused before anything is decoded, as are sides above the caller's largest; a
// file of the same kind with an honest header decodes.
TEST(crImageDecode, ClaimsBeyondTheBytesPresentAreRefused)
{
    ImageBytes png = WriteDecodeFixture(Writer::Png, 3);
    ImageBytes bigPng = png;
    for (size_t at : {16u, 20u}) {
        PutBE16At(bigPng, at, 0);
        PutBE16At(bigPng, at + 2, 8000);
    }
    FixPngChunk(bigPng, 8);
    ImageBytes bmp = WriteDecodeFixture(Writer::Bmp, 3);
    ImageBytes bigBmp = bmp;
    PutLE32At(bigBmp, 18, 16000);
    PutLE32At(bigBmp, 22, 16000);
    ImageBytes jpeg = WriteDecodeFixture(Writer::Jpeg, 3);
    ImageBytes bigJpeg = jpeg;
    for (size_t i = 2; i + 9 < bigJpeg.size(); ++i)
        if (bigJpeg[i] == 0xFF && bigJpeg[i + 1] == 0xC0) {
            PutBE16At(bigJpeg, i + 5, 16000);
            PutBE16At(bigJpeg, i + 7, 16000);
            break;
        }
    ImageBytes tgaRaw(18 + 60, 0x7F), tgaRle(18 + 60, 0x7F);
    for (ImageBytes* p : {&tgaRaw, &tgaRle}) {
        std::fill(p->begin(), p->begin() + 18, 0);
        (*p)[2] = p == &tgaRaw ? 2 : 10;
        PutLE16At(*p, 12, 4096);
        PutLE16At(*p, 14, 4096);
        (*p)[16] = 32;
    }
    // Run-length Targas of 32-bit pixels: whole runs of 128 (five bytes each) for a 256 x 256
    // claim with a fifth of its runs, literal packets ending inside the second of two for 16 x 16,
    // and a 1024 x 1024 picture every run of which is there.
    auto runTga = [](uint16_t uSide, uint8_t uCommand, size_t uPackets, size_t uKeep) {
        ImageBytes f(18, 0);
        f[2] = 10;
        PutLE16At(f, 12, uSide);
        PutLE16At(f, 14, uSide);
        f[16] = 32;
        f[17] = 8;
        const size_t uPixelBytes = uCommand & 128 ? 4 : 4 * ((uCommand & 127) + 1);
        for (size_t i = 0; i < uPackets; ++i) {
            f.push_back(uCommand);
            for (size_t b = 0; b < uPixelBytes; ++b)
                f.push_back(uint8_t(i + b));
        }
        f.resize(std::min(f.size(), 18 + uKeep));
        return f;
    };
    const ImageBytes tgaRunsFifth = runTga(256, 0xFF, 512, 512 * 5 / 5);
    const ImageBytes tgaLiteralsShort = runTga(16, 0x7F, 2, 513 + 256);
    const ImageBytes tgaRunsWhole = runTga(1024, 0xFF, 8192, SIZE_MAX);
    // Softimage pictures of one RGB packet of mixed runs, each row one run of its whole width
    // (six bytes), uRows of them present.
    auto runPic = [](uint16_t uSide, size_t uRows, uint8_t uChannels) {
        ImageBytes f(104, 0);
        const uint8_t magic[4] = {0x53, 0x80, 0xF6, 0x34};
        std::copy(magic, magic + 4, f.begin());
        std::copy_n("PICT", 4, f.begin() + 88);
        PutBE16At(f, 92, uSide);
        PutBE16At(f, 94, uSide);
        f.insert(f.end(), {0, 8, 2, uChannels});
        for (size_t y = 0; y < uRows; ++y)
            f.insert(f.end(), {128, uint8_t(uSide >> 8), uint8_t(uSide), uint8_t(y), 90, 180});
        return f;
    };
    const ImageBytes picRowsWhole = runPic(1024, 1024, 0xE0);
    const ImageBytes picRowsSome = runPic(16384, 20000 / 6, 0xE0);
    const ImageBytes picNoChannel = runPic(16384, 0, 0x0F);
    ImageBytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, '!', 0xF9, 4, 1, 0, 0,
                      0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    ImageBytes bigGif = gif;
    for (size_t at : {6u, 8u, 32u, 34u})
        PutLE16At(bigGif, at, 4096);
    const struct {
        const char* szName;
        ImageBytes file;
        int32_t nMaxSide;
        bool bDecodes;
    } cases[] = {
        {"PNG", png, 16, true},
        {"PNG of 8000 x 8000", bigPng, 16384, false},
        {"PNG wider than the largest side", png, 8, false},
        {"BMP", bmp, 16, true},
        {"BMP of 16000 x 16000 in 250 bytes", bigBmp, 16384, false},
        {"JPEG", jpeg, 16, true},
        {"JPEG of 16000 x 16000", bigJpeg, 16384, false},
        {"TGA of 4096 x 4096 in 78 bytes", tgaRaw, 16384, false},
        {"run-length TGA of 4096 x 4096 in 78 bytes", tgaRle, 16384, false},
        {"run-length TGA of 256 x 256 with a fifth of its runs", tgaRunsFifth, 16384, false},
        {"run-length TGA ending inside a literal packet", tgaLiteralsShort, 16384, false},
        {"run-length TGA of 1024 x 1024 in whole runs", tgaRunsWhole, 16384, true},
        {"Softimage of 1024 x 1024 in whole-row runs", picRowsWhole, 16384, true},
        {"Softimage of 16384 x 16384 in 20 KB of whole-row runs", picRowsSome, 16384, false},
        {"Softimage of 16384 x 16384 in a packet of no channel", picNoChannel, 16384, false},
        {"GIF", gif, 16, true},
        {"GIF of 4096 x 4096 in 43 bytes", bigGif, 16384, false},
        {"nothing", {}, 16, false},
        {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '.', '.', '.', '.', '.', '.', '.'}, 16, false},
        {"truncated PNG", ImageBytes(png.begin(), png.begin() + 40), 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::ImageInfo info;
        const char* szInfo = TAV::ReadImageInfo(c.file.data(), c.file.size(), c.nMaxSide, info);
        TAV::DecodedImage image;
        const char* szDecode = TAV::DecodeImage(c.file.data(), c.file.size(), c.nMaxSide, 4, image);
        EXPECT_EQ(szDecode == nullptr, c.bDecodes) << (TAV::GetThreadErrorText() ? TAV::GetThreadErrorText() : "");
        EXPECT_EQ(bool(image.m_pPixels), c.bDecodes);
        if (c.bDecodes) {
            EXPECT_EQ(szInfo, nullptr);
        } else if (c.nMaxSide == 16384 || c.file.size() > 40) {
            // Refused by the header and the walk of its packets alone, before any pixel is
            // allocated, as invalid data.
            EXPECT_EQ(szInfo, TAV::g_szErrInvalidFormat);
            EXPECT_EQ(szDecode, TAV::g_szErrInvalidFormat);
        }
    }
}

}  // namespace
