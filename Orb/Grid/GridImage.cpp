// Image import into grids: the format check and stb_image's decoding split into one grid per channel.
#include "Orb/Grid/GridImage.h"

#include <cstring>
#include <memory>

#include "Tav/Core/crError.h"

#include <stb/stb_image.h>

namespace ORB {

bool IsImportedImageFormat(const std::vector<uint8_t>& file)
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= sizeof(kPng) && std::memcmp(file.data(), kPng, sizeof(kPng)) == 0)
        return true;
    // Targa: a colour-map flag of 0 or 1 and one of the image types stb_image reads. The other
    // formats' first two bytes (JPEG FF D8, "BM", "GI", "8B", PIC 53 80, "P5", "#?") never
    // have a second byte of 0 or 1.
    constexpr size_t kTgaHeaderSize = 18;
    if (file.size() < kTgaHeaderSize || file[1] > 1)
        return false;
    switch (file[2]) {
    case 1: case 2: case 3: case 9: case 10: case 11: return true;
    default: return false;
    }
}

const char* ImageToGrids(const std::vector<uint8_t>& file, GridHolder (&grids)[4], int& nChannels, int& nSide)
{
    if (file.size() > size_t(INT32_MAX) || !IsImportedImageFormat(file))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "not a PNG or Targa image");
    int nWidth = 0, nHeight = 0, nInfoChannels = 0;
    // The header decides before any pixel memory is spent on an image that would be refused.
    if (!stbi_info_from_memory(file.data(), int(file.size()), &nWidth, &nHeight, &nInfoChannels) || nWidth != nHeight ||
        nWidth > kGridMaxSide || nInfoChannels == 2 || nInfoChannels < 1 || nInfoChannels > 4)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "image refused");
    int nDecodedChannels = 0;
    stbi_uc* pPixels = stbi_load_from_memory(file.data(), int(file.size()), &nWidth, &nHeight, &nDecodedChannels, 0);
    if (!pPixels)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "image does not decode");
    std::unique_ptr<stbi_uc, void (*)(void*)> pOwned(pPixels, stbi_image_free);
    if (nWidth != nHeight || nWidth > kGridMaxSide || nDecodedChannels != nInfoChannels)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "image refused");
    GridHolder apNew[4];
    for (int k = 0; k < nDecodedChannels; ++k) {
        apNew[k].reset(CreateGrid(TAV::Float32, nWidth));
        if (!apNew[k])
            return TAV::FormatError(TAV::g_szErrAllocation, "image grids of side %d", nWidth);
    }
    const size_t uCells = size_t(nWidth) * size_t(nWidth);
    for (int k = 0; k < nDecodedChannels; ++k) {
        float* pCells = static_cast<float*>(apNew[k]->m_pData);
        for (size_t p = 0; p < uCells; ++p)
            pCells[p] = float(pPixels[p * size_t(nDecodedChannels) + size_t(k)]) * 100.0f;
    }
    for (int k = 0; k < 4; ++k)
        grids[k] = std::move(apNew[k]);
    nChannels = nDecodedChannels;
    nSide = nWidth;
    return nullptr;
}

}  // namespace ORB
