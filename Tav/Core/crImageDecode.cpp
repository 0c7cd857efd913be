// Image decoding over libjpeg, libpng and a private build of stb_image, with the header checks that bound what a file may ask a decoder to allocate.
#include "Tav/Core/crImageDecode.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <jpeglib.h>
#include <png.h>

#include "Tav/Core/crError.h"

// stb_image for the formats libjpeg and libpng do not cover, compiled here with the engine's
// flags (sanitizers, fuzz coverage); its functions are private to this unit.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_JPEG
#define STBI_NO_PNG
#define STBI_NO_PNM
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MALLOC(uSize) std::malloc(uSize)
#define STBI_REALLOC(p, uSize) std::realloc(p, uSize)
#define STBI_FREE(p) std::free(p)
// Clang reads GCC's diagnostic pragmas too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace TAV {

namespace {

using Pixels = std::unique_ptr<uint8_t, void (*)(void*)>;

// Deflate gives at most 1032 bytes for one.
constexpr uint64_t kDeflateRatio = 1032;
// Every 8 x 8 block of a JPEG's most sampled component costs at least one bit of Huffman code.
constexpr uint64_t kJpegPixelsPerByte = 8 * 64;
// A PSD or Radiance run of up to 128 values costs two bytes or more; a Targa run of up to 128
// pixels costs its command byte and one pixel.
constexpr uint64_t kRunPixelsPerByte = 128;
// An LZW code of b bits stands for at most 2^b pixels (no string outgrows the table), most per
// bit at the longest codes: 4096 pixels for 12 bits.
constexpr uint64_t kGifPixelsPerByte = 4096 * 8 / 12 + 1;

const char* Invalid(const char* szWhat)
{
    return FormatError(g_szErrInvalidFormat, "%s", szWhat);
}

bool StartsWith(const uint8_t* p, size_t uSize, const char* szPrefix, size_t uLength)
{
    return uSize >= uLength && std::memcmp(p, szPrefix, uLength) == 0;
}

uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Where a Targa's pixels start, as the decoder reads it: after the identification text and, for a
// colour-mapped file, the skipped entries and the map.
uint64_t TgaPixelStart(const uint8_t* p)
{
    uint64_t uStart = 18 + uint64_t(p[0]);
    const uint32_t uType = p[2];
    if (uType == 1 || uType == 9)
        uStart += Le16(p + 3) + uint64_t(Le16(p + 5)) * ((uint32_t(p[7]) + 7) / 8);
    return uStart;
}

// Walks the packets of a run-length Targa: null when the bytes hold every pixel, else the error
// naming how many did arrive. The decoder itself would read zeros past the end.
const char* CheckTgaRuns(const uint8_t* p, size_t uSize, uint64_t uPixels, uint32_t uPixelBytes)
{
    uint64_t uAt = TgaPixelStart(p), uDone = 0;
    while (uDone < uPixels) {
        if (uAt >= uSize)
            break;
        const uint8_t uCommand = p[uAt++];
        const uint64_t uCount = (uCommand & 127) + 1;
        const uint64_t uBytes = (uCommand & 128) ? uPixelBytes : uCount * uPixelBytes;
        if (uBytes > uSize - uAt)
            break;
        uAt += uBytes;
        uDone += uCount;
    }
    if (uDone >= uPixels)
        return nullptr;
    return FormatError(g_szErrInvalidFormat, "run-length TGA data ends after %llu of its %llu pixels",
                       static_cast<unsigned long long>(uDone), static_cast<unsigned long long>(uPixels));
}

uint32_t Be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
}

// Walks a Softimage picture's packets row by row as the decoder reads them: null when the bytes
// hold every row, else the error naming how many rows did arrive. A run may repeat one pixel
// across a whole row for a few bytes, so no ratio bounds a claim: only the walk does, and it must
// come before the decoder allocates the claimed picture (four bytes a pixel, 1 GB at 16384 x 16384).
const char* CheckPicRuns(const uint8_t* p, size_t uSize, uint32_t uWidth, uint32_t uHeight)
{
    struct Packet {
        uint8_t m_uType;
        uint32_t m_uValueBytes;
    } packets[10];
    size_t uPackets = 0, uAt = 104;
    for (bool bChained = true; bChained;) {
        if (uPackets == std::size(packets) || uSize - std::min(uSize, uAt) < 4)
            return Invalid("Softimage packets");
        bChained = p[uAt] != 0;
        const uint8_t uChannels = p[uAt + 3] & 0xF0;
        // A packet of no channel reads no byte for any number of pixels.
        if (p[uAt + 2] > 2 || uChannels == 0)
            return Invalid("Softimage packet of no channel or an unknown kind");
        packets[uPackets++] = {p[uAt + 2], uint32_t(__builtin_popcount(uChannels))};
        uAt += 4;
    }
    // Reads one packet of one row from uAt: false when the bytes end first.
    auto packetArrives = [&](const Packet& packet, const char*& szError) {
        if (packet.m_uType == 0) {
            const uint64_t uBytes = uint64_t(uWidth) * packet.m_uValueBytes;
            if (uBytes > uSize - uAt)
                return false;
            uAt += size_t(uBytes);
            return true;
        }
        for (uint32_t uLeft = uWidth; uLeft > 0;) {
            if (uAt >= uSize)
                return false;
            uint32_t uCount = p[uAt++];
            uint64_t uBytes = packet.m_uValueBytes;
            if (packet.m_uType == 1) {
                uCount = std::min(uCount, uLeft);
            } else if (uCount == 128) {
                if (uSize - uAt < 2)
                    return false;
                uCount = Be16(p + uAt);
                uAt += 2;
            } else if (uCount > 128) {
                uCount -= 127;
            } else {
                uBytes *= ++uCount;
            }
            if (uCount > uLeft) {
                szError = Invalid("Softimage run past its row");
                return false;
            }
            if (uBytes > uSize - uAt)
                return false;
            uAt += size_t(uBytes);
            uLeft -= uCount;
        }
        return true;
    };
    for (uint32_t uRows = 0; uRows < uHeight; ++uRows)
        for (size_t i = 0; i < uPackets; ++i) {
            const char* szError = nullptr;
            if (!packetArrives(packets[i], szError))
                return szError ? szError
                               : FormatError(g_szErrInvalidFormat, "Softimage data ends after %u of its %u rows", uRows, uHeight);
        }
    return nullptr;
}

// The claimed size against what the bytes present could hold at the format's best compression.
const char* CheckClaim(const ImageInfo& info, const uint8_t* p, size_t uSize, int32_t nMaxSide)
{
    if (info.m_nWidth <= 0 || info.m_nHeight <= 0 || info.m_nWidth > nMaxSide || info.m_nHeight > nMaxSide)
        return FormatError(g_szErrInvalidFormat, "image of %d x %d pixels", info.m_nWidth, info.m_nHeight);
    const uint64_t uPixels = uint64_t(info.m_nWidth) * uint64_t(info.m_nHeight);
    const uint64_t uBytes = uSize;
    bool bFits = true;
    switch (info.m_eKind) {
    case kImageFileJpeg: bFits = uPixels <= kJpegPixelsPerByte * uBytes; break;
    case kImageFileBmp: {
        // Uncompressed rows only: every pixel's bits are in the file. The bit count follows the
        // info header's size, width and height (16-bit in the old 12-byte header).
        const bool bCore = uSize >= 18 && p[14] == 12 && p[15] == 0 && p[16] == 0 && p[17] == 0;
        const size_t uAt = bCore ? 24 : 28;
        const uint64_t uBits = uSize >= uAt + 2 ? std::max<uint32_t>(Le16(p + uAt), 1) : 1;
        bFits = uPixels * uBits <= 8 * uBytes;
        break;
    }
    case kImageFileTga: {
        // Every pixel (a colour-map index too) takes whole bytes: 15 bits take two.
        const uint64_t uPixelBytes = std::max<uint32_t>((uint32_t(p[16]) + 7) / 8, 1);
        const uint64_t uStart = TgaPixelStart(p);
        if (p[2] < 8) {
            bFits = uStart <= uBytes && uPixels * uPixelBytes <= uBytes - uStart;
            break;
        }
        bFits = uPixels * (1 + uPixelBytes) <= kRunPixelsPerByte * uBytes;
        if (bFits)
            return CheckTgaRuns(p, uSize, uPixels, uint32_t(uPixelBytes));
        break;
    }
    case kImageFilePsd:
    case kImageFileHdr: bFits = uPixels <= kRunPixelsPerByte * uBytes; break;
    case kImageFileGif: bFits = uPixels <= kGifPixelsPerByte * uBytes; break;
    case kImageFilePic: return CheckPicRuns(p, uSize, uint32_t(info.m_nWidth), uint32_t(info.m_nHeight));
    default: break;
    }
    if (!bFits)
        return FormatError(g_szErrInvalidFormat, "image of %d x %d pixels in %zu bytes", info.m_nWidth, info.m_nHeight, uSize);
    return nullptr;
}

// Converts n-byte pixels to m bytes as stb_image does: grey widens, colour narrows by
// luminance, alpha 255 is added or alpha dropped.
Pixels ConvertChannels(Pixels pIn, size_t uPixels, int32_t n, int32_t m)
{
    if (n == m)
        return pIn;
    Pixels pOut(static_cast<uint8_t*>(std::malloc(uPixels * size_t(m))), std::free);
    if (!pOut)
        return pOut;
    const uint8_t* s = pIn.get();
    uint8_t* d = pOut.get();
    for (size_t i = 0; i < uPixels; ++i, s += n, d += m) {
        uint8_t r, g, b, a = 255;
        if (n <= 2) {
            r = g = b = s[0];
            if (n == 2)
                a = s[1];
        } else {
            r = s[0];
            g = s[1];
            b = s[2];
            if (n == 4)
                a = s[3];
        }
        if (m <= 2) {
            d[0] = n <= 2 ? s[0] : uint8_t((r * 77 + g * 150 + b * 29) >> 8);
            if (m == 2)
                d[1] = a;
        } else {
            d[0] = r;
            d[1] = g;
            d[2] = b;
            if (m == 4)
                d[3] = a;
        }
    }
    return pOut;
}

// JPEG through libjpeg. The error exit jumps back; the functions that set the jump hold nothing
// that needs destroying.
struct JpegError {
    jpeg_error_mgr m_Manager;
    jmp_buf m_Jump;
    char m_szText[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr pInfo)
{
    auto* pError = reinterpret_cast<JpegError*>(pInfo->err);
    (*pInfo->err->format_message)(pInfo, pError->m_szText);
    longjmp(pError->m_Jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

// Reads the header; with ppPixels also the pixels as 1 or 3 bytes (CMYK made RGB). False with
// the library's text in szError.
bool RunJpeg(const uint8_t* p, size_t uSize, ImageInfo& info, uint8_t** ppPixels, int32_t nMaxSide, const char*& szError)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    uint8_t* volatile pPixels = nullptr;
    uint8_t* volatile pRow = nullptr;
    error.m_szText[0] = 0;
    cinfo.err = jpeg_std_error(&error.m_Manager);
    error.m_Manager.error_exit = OnJpegError;
    error.m_Manager.emit_message = OnJpegMessage;
    if (setjmp(error.m_Jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pPixels);
        std::free(pRow);
        szError = FormatError(g_szErrInvalidFormat, "JPEG: %s", error.m_szText);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, p, static_cast<unsigned long>(uSize));
    jpeg_read_header(&cinfo, TRUE);
    info.m_nWidth = int32_t(std::min<JDIMENSION>(cinfo.image_width, INT32_MAX));
    info.m_nHeight = int32_t(std::min<JDIMENSION>(cinfo.image_height, INT32_MAX));
    const int nComponents = cinfo.num_components;
    info.m_nChannels = nComponents == 1 ? 1 : 3;
    // Arithmetic coding has no least cost per block, so no bound on what a file may claim.
    if (cinfo.arith_code || (nComponents != 1 && nComponents != 3 && nComponents != 4)) {
        jpeg_destroy_decompress(&cinfo);
        szError = cinfo.arith_code ? Invalid("JPEG: arithmetic coding") : Invalid("JPEG: components other than 1, 3 or 4");
        return false;
    }
    if ((szError = CheckClaim(info, p, uSize, nMaxSide)) != nullptr || !ppPixels) {
        jpeg_destroy_decompress(&cinfo);
        return !szError;
    }
    cinfo.out_color_space = nComponents == 1 ? JCS_GRAYSCALE : nComponents == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    const size_t uWidth = cinfo.output_width, uOut = size_t(info.m_nChannels);
    const size_t uIn = size_t(cinfo.output_components);
    if (cinfo.output_width != JDIMENSION(info.m_nWidth) || cinfo.output_height != JDIMENSION(info.m_nHeight) ||
        uIn != (nComponents == 4 ? 4u : uOut)) {
        jpeg_destroy_decompress(&cinfo);
        szError = Invalid("JPEG: output other than the header's");
        return false;
    }
    pPixels = static_cast<uint8_t*>(std::malloc(uWidth * size_t(info.m_nHeight) * uOut));
    pRow = static_cast<uint8_t*>(std::malloc(uWidth * uIn));
    if (!pPixels || !pRow) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pPixels);
        std::free(pRow);
        szError = FormatError(g_szErrAllocation, "JPEG image of %d x %d", info.m_nWidth, info.m_nHeight);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW row = pRow;
        jpeg_read_scanlines(&cinfo, &row, 1);
        uint8_t* pOut = pPixels + y * uWidth * uOut;
        if (uIn == uOut) {
            std::memcpy(pOut, pRow, uWidth * uOut);
            continue;
        }
        // Adobe's inverted CMYK: each colour is its ink times the black ink.
        for (size_t x = 0; x < uWidth; ++x) {
            const uint8_t* s = pRow + 4 * x;
            for (size_t c = 0; c < 3; ++c)
                pOut[3 * x + c] = uint8_t((uint32_t(s[c]) * s[3] + 127) / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(pRow);
    *ppPixels = pPixels;
    return true;
}

// PNG through libpng, from memory.
struct PngSource {
    const uint8_t* m_p;
    size_t m_uSize;
    size_t m_uAt;
    char m_szText[128];
};

void OnPngRead(png_structp png, png_bytep pOut, png_size_t uCount)
{
    auto* pSource = static_cast<PngSource*>(png_get_io_ptr(png));
    if (uCount > pSource->m_uSize - pSource->m_uAt)
        png_error(png, "data truncated");
    std::memcpy(pOut, pSource->m_p + pSource->m_uAt, uCount);
    pSource->m_uAt += uCount;
}

void OnPngError(png_structp png, png_const_charp szText)
{
    auto* pSource = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(pSource->m_szText, sizeof(pSource->m_szText), "%s", szText);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Reads the header; with ppPixels also the pixels, 8 bits a sample in the file's channels
// (palettes expanded, transparency made alpha).
bool RunPng(const uint8_t* p, size_t uSize, ImageInfo& info, uint8_t** ppPixels, int32_t nMaxSide, const char*& szError)
{
    PngSource source{p, uSize, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
    png_infop pInfo = png ? png_create_info_struct(png) : nullptr;
    if (!pInfo) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        szError = FormatError(g_szErrAllocation, "PNG decoder");
        return false;
    }
    uint8_t* volatile pPixels = nullptr;
    png_bytep* volatile ppRows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pInfo, nullptr);
        std::free(pPixels);
        std::free(ppRows);
        szError = FormatError(g_szErrInvalidFormat, "PNG: %s", source.m_szText);
        return false;
    }
    png_set_read_fn(png, &source, OnPngRead);
    png_set_user_limits(png, uint32_t(nMaxSide), uint32_t(nMaxSide));
    png_read_info(png, pInfo);
    const uint32_t uWidth = png_get_image_width(png, pInfo), uHeight = png_get_image_height(png, pInfo);
    const int nType = png_get_color_type(png, pInfo), nDepth = png_get_bit_depth(png, pInfo);
    const bool bTransparency = png_get_valid(png, pInfo, PNG_INFO_tRNS) != 0;
    info.m_nWidth = int32_t(std::min<uint32_t>(uWidth, INT32_MAX));
    info.m_nHeight = int32_t(std::min<uint32_t>(uHeight, INT32_MAX));
    const int nSamples = nType == PNG_COLOR_TYPE_GRAY ? 1 : nType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : nType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    info.m_nChannels = nSamples + (bTransparency && (nSamples == 1 || nSamples == 3) ? 1 : 0);
    if ((szError = CheckClaim(info, p, uSize, nMaxSide)) == nullptr) {
        // The filtered rows, a filter byte each, came out of deflate streams within the file.
        const uint64_t uRowBits = uint64_t(uWidth) * uint64_t(nDepth) * uint64_t(nType == PNG_COLOR_TYPE_PALETTE ? 1 : nSamples);
        if (uint64_t(uHeight) * (1 + (uRowBits + 7) / 8) > kDeflateRatio * uint64_t(uSize))
            szError = FormatError(g_szErrInvalidFormat, "image of %u x %u pixels in %zu bytes", uWidth, uHeight, uSize);
    }
    if (szError || !ppPixels) {
        png_destroy_read_struct(&png, &pInfo, nullptr);
        return !szError;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, pInfo);
    const size_t uRowBytes = png_get_rowbytes(png, pInfo);
    if (png_get_channels(png, pInfo) != info.m_nChannels || uRowBytes != size_t(uWidth) * size_t(info.m_nChannels))
        png_error(png, "rows other than the header's");
    pPixels = static_cast<uint8_t*>(std::malloc(uRowBytes * uHeight));
    ppRows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * uHeight));
    if (!pPixels || !ppRows) {
        png_destroy_read_struct(&png, &pInfo, nullptr);
        std::free(pPixels);
        std::free(ppRows);
        szError = FormatError(g_szErrAllocation, "PNG image of %u x %u", uWidth, uHeight);
        return false;
    }
    for (uint32_t y = 0; y < uHeight; ++y)
        ppRows[y] = pPixels + size_t(y) * uRowBytes;
    png_read_image(png, ppRows);
    png_destroy_read_struct(&png, &pInfo, nullptr);
    std::free(ppRows);
    *ppPixels = pPixels;
    return true;
}

const char* ReadInfo(const uint8_t* p, size_t uSize, int32_t nMaxSide, ImageInfo& out, uint8_t** ppPixels)
{
    out = ImageInfo();
    if (!p || uSize == 0 || uSize > size_t(INT_MAX))
        return Invalid("no image data");
    out.m_eKind = GetImageFileKind(p, uSize);
    const char* szError = nullptr;
    if (out.m_eKind == kImageFileJpeg)
        return RunJpeg(p, uSize, out, ppPixels, nMaxSide, szError) ? nullptr : szError;
    if (out.m_eKind == kImageFilePng)
        return RunPng(p, uSize, out, ppPixels, nMaxSide, szError) ? nullptr : szError;
    int nWidth = 0, nHeight = 0, nChannels = 0;
    if (!stbi_info_from_memory(p, int(uSize), &nWidth, &nHeight, &nChannels))
        return FormatError(g_szErrInvalidFormat, "image header: %s", stbi_failure_reason());
    out.m_nWidth = nWidth;
    out.m_nHeight = nHeight;
    out.m_nChannels = nChannels;
    if (nChannels < 1 || nChannels > 4)
        return FormatError(g_szErrInvalidFormat, "image of %d channels", nChannels);
    return CheckClaim(out, p, uSize, nMaxSide);
}

}  // namespace

ImageFileKind GetImageFileKind(const void* pData, size_t uSize)
{
    const auto* p = static_cast<const uint8_t*>(pData);
    if (!p)
        return kImageFileUnknown;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (uSize >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return kImageFileJpeg;
    if (uSize >= 8 && std::memcmp(p, kPng, 8) == 0)
        return kImageFilePng;
    if (StartsWith(p, uSize, "BM", 2))
        return kImageFileBmp;
    if (StartsWith(p, uSize, "GIF8", 4))
        return kImageFileGif;
    if (StartsWith(p, uSize, "8BPS", 4))
        return kImageFilePsd;
    if (StartsWith(p, uSize, "\x53\x80\xF6\x34", 4) && uSize >= 92 && std::memcmp(p + 88, "PICT", 4) == 0)
        return kImageFilePic;
    if (StartsWith(p, uSize, "#?RADIANCE\n", 11) || StartsWith(p, uSize, "#?RGBE\n", 7))
        return kImageFileHdr;
    return uSize >= 18 ? kImageFileTga : kImageFileUnknown;
}

const char* ReadImageInfo(const void* pData, size_t uSize, int32_t nMaxSide, ImageInfo& out)
{
    return ReadInfo(static_cast<const uint8_t*>(pData), uSize, nMaxSide, out, nullptr);
}

const char* DecodeImage(const void* pData, size_t uSize, int32_t nMaxSide, int32_t nChannels, DecodedImage& out)
{
    if (nChannels < 0 || nChannels > 4)
        return Invalid("channels other than 0 to 4 asked for");
    const auto* p = static_cast<const uint8_t*>(pData);
    ImageInfo info;
    uint8_t* pDecoded = nullptr;
    if (const char* szError = ReadInfo(p, uSize, nMaxSide, info, &pDecoded))
        return szError;
    const int32_t nWanted = nChannels ? nChannels : info.m_nChannels;
    const size_t uPixels = size_t(info.m_nWidth) * size_t(info.m_nHeight);
    Pixels pPixels(pDecoded, std::free);
    if (info.m_eKind == kImageFileJpeg || info.m_eKind == kImageFilePng) {
        pPixels = ConvertChannels(std::move(pPixels), uPixels, info.m_nChannels, nWanted);
        if (!pPixels)
            return FormatError(g_szErrAllocation, "image of %d x %d", info.m_nWidth, info.m_nHeight);
    } else {
        int nWidth = 0, nHeight = 0, nFileChannels = 0;
        // A Softimage picture is decoded as RGBA and converted here: stb_image would convert a
        // picture whose packets it failed to read from a null buffer.
        const bool bPic = info.m_eKind == kImageFilePic;
        pPixels.reset(stbi_load_from_memory(p, int(uSize), &nWidth, &nHeight, &nFileChannels, bPic ? 4 : nWanted));
        if (!pPixels)
            return FormatError(g_szErrInvalidFormat, "image: %s", stbi_failure_reason());
        if (nWidth != info.m_nWidth || nHeight != info.m_nHeight || nFileChannels != info.m_nChannels)
            return Invalid("image pixels other than its header's");
        if (bPic) {
            pPixels = ConvertChannels(std::move(pPixels), uPixels, 4, nWanted);
            if (!pPixels)
                return FormatError(g_szErrAllocation, "image of %d x %d", info.m_nWidth, info.m_nHeight);
        }
    }
    out.m_Info = info;
    out.m_nChannels = nWanted;
    out.m_pPixels = std::move(pPixels);
    return nullptr;
}

}  // namespace TAV
