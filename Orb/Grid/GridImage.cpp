// Image import into grids: the engine's decoding of the file split into one grid per channel.
#include "Orb/Grid/GridImage.h"

#include <memory>

#include "Tav/Core/crError.h"
#include "Tav/Core/crImageDecode.h"

namespace ORB {

const char* ImageToGrids(const std::vector<uint8_t>& file, GridHolder (&grids)[4], int& nChannels, int& nSide)
{
    TAV::ImageInfo info;
    // The header decides before any pixel memory is spent on an image that would be refused.
    // The decoder's reason stays in the thread's error text.
    if (const char* szErr = TAV::ReadImageInfo(file.data(), file.size(), kGridMaxSide, info))
        return szErr == TAV::g_szErrAllocation || szErr == TAV::g_szErrInvalidFormat
                   ? szErr
                   : TAV::FormatError(TAV::g_szErrInvalidFormat, "image refused");
    if (info.m_nWidth != info.m_nHeight || info.m_nChannels == 2)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "image refused");
    TAV::DecodedImage image;
    if (const char* szErr = TAV::DecodeImage(file.data(), file.size(), kGridMaxSide, 0, image))
        return szErr;
    const int nSideDecoded = image.m_Info.m_nWidth, nDecodedChannels = image.m_nChannels;
    const uint8_t* pPixels = image.m_pPixels.get();
    GridHolder apNew[4];
    for (int k = 0; k < nDecodedChannels; ++k) {
        apNew[k].reset(CreateGrid(TAV::Float32, nSideDecoded));
        if (!apNew[k])
            return TAV::FormatError(TAV::g_szErrAllocation, "image grids of side %d", nSideDecoded);
    }
    const size_t uCells = size_t(nSideDecoded) * size_t(nSideDecoded);
    for (int k = 0; k < nDecodedChannels; ++k) {
        float* pCells = static_cast<float*>(apNew[k]->m_pData);
        for (size_t p = 0; p < uCells; ++p)
            pCells[p] = float(pPixels[p * size_t(nDecodedChannels) + size_t(k)]) * 100.0f;
    }
    for (int k = 0; k < 4; ++k)
        grids[k] = std::move(apNew[k]);
    nChannels = nDecodedChannels;
    nSide = nSideDecoded;
    return nullptr;
}

}  // namespace ORB
