// The Targa header, the one-piece encoder and the row-streaming writer.
#include "Orb/ScriptLib/TgaWriter.h"

#include <cstring>
#include <new>
#include <vector>

#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlockStream.h"

namespace ORB {

namespace {

// Turns a pixel buffer held top row first into an uncompressed Targa in a storage block, by two
// routes. EncodeTga assembles the complete file in memory and hands it over as one write; SaveTga
// sends the header and then single rows through a write stream. Both call CheckImage before they
// change the block, and both take their header from FillHeader. Both also reverse the row order,
// because the header's zero descriptor places the origin at the lower left.
constexpr int32_t kMaxSide = 65535;
constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;

void FillHeader(uint8_t* pHeader, uint8_t uType, int32_t nWidth, int32_t nHeight, uint32_t uStoredBytes)
{
    // The zeroes left standing carry meaning: no image ID, no colour map, image origin 0,0 and
    // descriptor 0.
    memset(pHeader, 0, kTgaHeaderSize);
    pHeader[2] = uType;
    // Width and height have 16-bit fields; CheckImage has held them to kMaxSide, so the casts lose
    // nothing.
    TAV::StoreLE16(pHeader + 12, uint16_t(nWidth));
    TAV::StoreLE16(pHeader + 14, uint16_t(nHeight));
    pHeader[16] = uint8_t(8 * uStoredBytes);
}

// The checks both writers share; sizes in 64 bits so that no product wraps.
const char* CheckImage(const void* pPixels, int32_t nWidth, int32_t nHeight, int64_t nStride, uint32_t uSourceBytes,
    uint32_t uStoredBytes)
{
    // Negative sizes must stop here, since later code casts both sides to unsigned types.
    if (nWidth < 0 || nWidth > kMaxSide || nHeight < 0 || nHeight > kMaxSide)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa size %dx%d", nWidth, nHeight);
    const int64_t nRow = int64_t(nWidth) * uSourceBytes;
    // The stride matters from the second row on, so an image of one row or none passes with any
    // stride, even 0.
    if (nHeight > 1 && nStride < nRow)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa row stride %lld below the row's %lld bytes",
            (long long)nStride, (long long)nRow);
    // An empty image may come without pixels; its file is the header alone.
    if (!pPixels && nWidth > 0 && nHeight > 0)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa without pixels");
    // The largest case, 65535 x 65535 at 4 bytes, is 17179344900 bytes plus the header: too much
    // for 32 bits, but no strain in 64.
    const uint64_t uTotal = kTgaHeaderSize + uint64_t(nWidth) * uint64_t(nHeight) * uStoredBytes;
    if (uTotal > UINT32_MAX)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa of %llu bytes", (unsigned long long)uTotal);
    return nullptr;
}

}  // namespace

const char* EncodeTga(int nBitsPerPixel, bool bKeepAlpha, TAV::RefPtr<TAV::IBlock> pOut, const void* pPixels,
    int32_t nWidth, int32_t nHeight, int32_t nStride)
{
    if (!pOut)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa without a block");
    if (nBitsPerPixel != 8 && nBitsPerPixel != 24 && nBitsPerPixel != 32)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa of %d bits per pixel", nBitsPerPixel);
    if (bKeepAlpha && nBitsPerPixel != 32)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa alpha needs 32 bits per pixel");
    const uint32_t uSourceBytes = uint32_t(nBitsPerPixel) / 8;
    // Bytes kept per pixel: 8 bits give 1, 24 give 3, and 32 give 4 with alpha or 3 without.
    const uint32_t uStoredBytes = nBitsPerPixel == 32 && !bKeepAlpha ? 3 : uSourceBytes;
    if (const char* szErr = CheckImage(pPixels, nWidth, nHeight, nStride, uSourceBytes, uStoredBytes))
        return szErr;

    const size_t uRowOut = size_t(nWidth) * uStoredBytes;
    const size_t uTotal = kTgaHeaderSize + uRowOut * size_t(nHeight);
    std::vector<uint8_t> file;
    try {
        file.resize(uTotal);
    } catch (const std::bad_alloc&) {
        return TAV::FormatError(TAV::g_szErrAllocation, "Targa of %zu bytes", uTotal);
    }
    FillHeader(file.data(), uStoredBytes == 1 ? kTypeGrey : kTypeTrueColour, nWidth, nHeight, uStoredBytes);
    const uint8_t* pSource = static_cast<const uint8_t*>(pPixels);
    for (int32_t r = 0; r < nHeight; ++r) {
        // The product is formed in 64 bits, because padded rows can put a late row beyond the
        // 32-bit range.
        const uint8_t* pRow = pSource + int64_t(r) * nStride;
        // Mirrors the row order: with nHeight 3, source row 0 lands in file row 2 and row 2 in
        // file row 0.
        uint8_t* pDest = file.data() + kTgaHeaderSize + size_t(nHeight - 1 - r) * uRowOut;
        // With equal pixel sizes the row is copied whole; padding beyond uRowOut stays behind.
        if (uStoredBytes == uSourceBytes) {
            memcpy(pDest, pRow, uRowOut);
            continue;
        }
        for (int32_t x = 0; x < nWidth; ++x, pDest += uStoredBytes, pRow += uSourceBytes)
            memcpy(pDest, pRow, uStoredBytes);
    }
    // The block is touched only once the file is complete, so a failed check or allocation leaves
    // it as it was.
    if (const char* szErr = pOut->SetSize(uint32_t(uTotal)))
        return szErr;
    return pOut->Write(0, file.data(), uint32_t(uTotal));
}

const char* SaveTga(const void* pPixels, const TAV::RefPtr<TAV::IBlock>& pBlock, int32_t nWidth, int32_t nHeight)
{
    if (!pBlock)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "Targa without a block");
    // Computed ahead of the size check, hence in 64 bits; a negative width gives a negative row
    // that CheckImage then refuses.
    const int64_t nRow = int64_t(nWidth) * 4;
    if (const char* szErr = CheckImage(pPixels, nWidth, nHeight, nRow, 4, 4))
        return szErr;
    if (const char* szErr = pBlock->SetSize(0))
        return szErr;
    TAV::RefPtr<TAV::IWriteStream> pStream;
    TAV::CreateWriteStream(pStream, pBlock);
    uint8_t header[kTgaHeaderSize];
    FillHeader(header, kTypeTrueColour, nWidth, nHeight, 4);
    if (const char* szErr = pStream->Write(header, kTgaHeaderSize))
        return szErr;
    const uint8_t* pSource = static_cast<const uint8_t*>(pPixels);
    // Counts down so the bottom row follows the header; with height 0 no row is written.
    for (int32_t r = nHeight - 1; r >= 0; --r)
        if (const char* szErr = pStream->Write(pSource + r * nRow, uint32_t(nRow)))
            return szErr;
    return nullptr;
}

}  // namespace ORB
