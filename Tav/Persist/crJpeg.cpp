// Baseline JPEG encoding over libjpeg, writing into storage blocks.
#include "Tav/Persist/crJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace TAV {

namespace {

constexpr uint32_t kOutputChunk = 16384;

// The encoder's error exit jumps back to EncodeJpeg instead of ending the process.
struct JpegError {
    // Kept as the first member because OnJpegError gets only the jpeg_error_mgr pointer and casts
    // it back to the whole JpegError to reach m_Jump.
    jpeg_error_mgr m_Manager;
    jmp_buf m_Jump;
};

void OnJpegError(j_common_ptr pInfo)
{
    longjmp(reinterpret_cast<JpegError*>(pInfo->err)->m_Jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

// Compressed bytes go through a chunk buffer to the end of the destination block.
struct JpegDest {
    // First for the same reason: the callbacks cast info.dest back to JpegDest.
    jpeg_destination_mgr m_Manager;
    IBlock* m_pBlock;
    uint8_t m_Buffer[kOutputChunk];
    bool m_bFailed;
};

// Grows the block by uCount and writes the start of m_Buffer into the new space. The block calls
// return non-zero on failure, and a total beyond 32 bits is refused before it can wrap.
bool Append(JpegDest& dest, uint32_t uCount)
{
    const uint32_t uSize = dest.m_pBlock->GetSize();
    if (uCount == 0)
        return true;
    if (uSize > UINT32_MAX - uCount || dest.m_pBlock->SetSize(uSize + uCount) ||
        dest.m_pBlock->Write(uSize, dest.m_Buffer, uCount)) {
        dest.m_bFailed = true;
        return false;
    }
    return true;
}

void InitDest(j_compress_ptr pInfo)
{
    JpegDest* pDest = reinterpret_cast<JpegDest*>(pInfo->dest);
    pDest->m_Manager.next_output_byte = pDest->m_Buffer;
    pDest->m_Manager.free_in_buffer = kOutputChunk;
}

// libjpeg calls this when the buffer is full and does not keep free_in_buffer current at that
// point, so the whole chunk is written whatever that field says.
boolean EmptyDest(j_compress_ptr pInfo)
{
    JpegDest* pDest = reinterpret_cast<JpegDest*>(pInfo->dest);
    if (!Append(*pDest, kOutputChunk))
        ERREXIT(pInfo, JERR_FILE_WRITE);
    pDest->m_Manager.next_output_byte = pDest->m_Buffer;
    pDest->m_Manager.free_in_buffer = kOutputChunk;
    return TRUE;
}

void TermDest(j_compress_ptr pInfo)
{
    JpegDest* pDest = reinterpret_cast<JpegDest*>(pInfo->dest);
    // Only the used part is left to write: with 16000 bytes still free, 384 go out.
    if (!Append(*pDest, kOutputChunk - uint32_t(pDest->m_Manager.free_in_buffer)))
        ERREXIT(pInfo, JERR_FILE_WRITE);
}

}  // namespace

int EncodeJpeg(IBlock* pSource, IBlock* pDest, int32_t nWidth, int32_t nHeight, int32_t nQuality, int32_t nPitch)
{
    if (!pSource || !pDest || nWidth <= 0 || nHeight <= 0 || int64_t(nPitch) < int64_t(nWidth) * 4)
        return 1;
    // The last row needs its pixels but no padding: 2 x 3 pixels at a pitch of 16 need 2 * 16 + 8
    // = 40 bytes, not 48.
    const uint64_t uNeeded = uint64_t(nHeight - 1) * uint64_t(nPitch) + uint64_t(nWidth) * 4;
    if (uNeeded > pSource->GetSize())
        return 1;
    // Everything the jump may skip over is plain memory owned outside the jump's reach.
    std::vector<uint8_t> source(size_t(nWidth) * 4), rgb(size_t(nWidth) * 3);
    JpegDest dest = {};
    dest.m_pBlock = pDest;
    dest.m_Manager.init_destination = InitDest;
    dest.m_Manager.empty_output_buffer = EmptyDest;
    dest.m_Manager.term_destination = TermDest;
    jpeg_compress_struct info = {};
    JpegError error = {};
    info.err = jpeg_std_error(&error.m_Manager);
    error.m_Manager.error_exit = OnJpegError;
    error.m_Manager.output_message = OnJpegMessage;
    // Returns 0 when set and 1 when OnJpegError jumps back. Since info was zeroed, destroying it
    // also works when creation itself failed.
    if (setjmp(error.m_Jump)) {
        jpeg_destroy_compress(&info);
        return 1;
    }
    jpeg_create_compress(&info);
    info.dest = &dest.m_Manager;
    info.image_width = JDIMENSION(nWidth);
    info.image_height = JDIMENSION(nHeight);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to 8-bit entries, which baseline decoders require.
    jpeg_set_quality(&info, nQuality < 1 ? 1 : nQuality > 100 ? 100 : nQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int32_t y = 0; y < nHeight; ++y) {
        // The offset fits 32 bits because uNeeded was checked against the block's size.
        if (pSource->Read(uint32_t(uint64_t(y) * uint32_t(nPitch)), source.data(), uint32_t(source.size())))
            ERREXIT(&info, JERR_FILE_READ);
        for (int32_t x = 0; x < nWidth; ++x) {
            rgb[size_t(x) * 3 + 0] = source[size_t(x) * 4 + 2];
            rgb[size_t(x) * 3 + 1] = source[size_t(x) * 4 + 1];
            rgb[size_t(x) * 3 + 2] = source[size_t(x) * 4 + 0];
        }
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return dest.m_bFailed ? 1 : 0;
}

}  // namespace TAV
