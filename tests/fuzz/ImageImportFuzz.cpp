// Fuzz target of image import into grids: the engine's decoding of the file and the split into grids; its seeds.
#include "FuzzReplay.h"
#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridImage.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "Tav/Core/crImageDecode.h"
#include "Tav/FS/fsBlock.h"

#include <stb/stb_image_write.h>

#include <string>
#include <vector>

namespace {
constexpr int32_t kFuzzSide = 2048;
}

// A file either gives square grids of its side, one per channel (one, three or four), with cells
// of 100 times a byte, or nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1 << 20)
        return 0;
    // A few header bytes may declare a side up to the grids' limit, whose grids (four bytes a cell
    // and channel) outgrow the fuzzer's memory; smaller sides reach every branch.
    TAV::ImageInfo info;
    if (!TAV::ReadImageInfo(pData, uSize, ORB::kGridMaxSide, info) && info.m_nWidth > kFuzzSide)
        return 0;
    const std::vector<uint8_t> file(pData, pData + uSize);
    ORB::GridHolder grids[4];
    int nChannels = 0, nSide = 0;
    if (ORB::ImageToGrids(file, grids, nChannels, nSide))
        return 0;
    FuzzRequire(nChannels == 1 || nChannels == 3 || nChannels == 4, "an image has one, three or four channels");
    for (int k = 0; k < 4; ++k) {
        FuzzRequire(bool(grids[k]) == (k < nChannels), "one grid per channel");
        if (!grids[k])
            continue;
        FuzzRequire(int(grids[k]->m_uSize) == nSide, "the grids have the image's side");
        const float* pCells = static_cast<const float*>(grids[k]->m_pData);
        for (size_t i = 0; i < size_t(nSide) * size_t(nSide); ++i) {
            const float f = pCells[i];
            FuzzRequire(f >= 0.0f && f <= 25500.0f && int(f) % 100 == 0, "cells are 100 times a byte");
        }
    }
    return 0;
}

namespace {

void AppendTo(void* pContext, void* p, int n)
{
    auto* pOut = static_cast<std::vector<uint8_t>*>(pContext);
    pOut->insert(pOut->end(), static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
}

std::vector<uint8_t> Png(int nSide, int nChannels)
{
    std::vector<uint8_t> pixels(size_t(nSide) * nSide * nChannels);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    std::vector<uint8_t> out;
    stbi_write_png_to_func(AppendTo, &out, nSide, nSide, nChannels, pixels.data(), nSide * nChannels);
    return out;
}

std::vector<uint8_t> JpegOrBmp(bool bJpeg, int nSide)
{
    std::vector<uint8_t> pixels(size_t(nSide) * nSide * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 11);
    std::vector<uint8_t> out;
    if (bJpeg)
        stbi_write_jpg_to_func(AppendTo, &out, nSide, nSide, 3, pixels.data(), 80);
    else
        stbi_write_bmp_to_func(AppendTo, &out, nSide, nSide, 3, pixels.data());
    return out;
}

std::vector<uint8_t> Tga(int nSide, int nChannels)
{
    std::vector<uint8_t> pixels(size_t(nSide) * nSide * nChannels);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 5);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    if (ORB::EncodeTga(8 * nChannels, nChannels == 4, pBlock, pixels.data(), nSide, nSide, nSide * nChannels))
        return {};
    return FUZZ::BlockBytes(pBlock);
}

}  // namespace

// PNG and Targa images of each channel count the game imports, a two-channel PNG it refuses, and
// a JPEG and a BMP.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {Png(4, 1), Png(5, 3), Png(3, 4), Png(2, 2), Tga(4, 1), Tga(3, 3), Tga(5, 4), JpegOrBmp(true, 8), JpegOrBmp(false, 3)};
}
