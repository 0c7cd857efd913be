// Image files decoded to 8-bit pixels in one place: JPEG through libjpeg, PNG through libpng, BMP, GIF, PSD, TGA, PIC and HDR through stb_image compiled into this unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace TAV {

// By the file's first bytes; a Targa has none, and is whatever the others are not.
enum ImageFileKind : int32_t {
    kImageFileUnknown = 0,
    kImageFileJpeg,
    kImageFilePng,
    kImageFileBmp,
    kImageFileGif,
    kImageFilePsd,
    kImageFilePic,
    kImageFileHdr,
    kImageFileTga,
};

struct ImageInfo {
    ImageFileKind m_eKind = kImageFileUnknown;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    // The file's own: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha (a JPEG of four
    // components, CMYK, counts as colour).
    int32_t m_nChannels = 0;
};

// Pixels row by row from the top-left, m_nChannels bytes each (R, G, B, A order), freed by
// std::free.
struct DecodedImage {
    ImageInfo m_Info;
    int32_t m_nChannels = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> m_pPixels{nullptr, std::free};
};

// The kind of a file by its signature; kImageFileTga for data that has none of the others'.
ImageFileKind GetImageFileKind(const void* pData, size_t uSize);

// Reads the header only. Refused ("Invalid Format" with the reason in the error text): data
// that is none of the formats or whose header does not parse, a side of 0 or above nMaxSide,
// and an image claiming more pixels than its bytes could hold by its format's best compression,
// so that no hostile header makes a decoder take memory the file could never fill.
const char* ReadImageInfo(const void* pData, size_t uSize, int32_t nMaxSide, ImageInfo& out);

// Decodes the whole image after the checks of ReadImageInfo into nChannels bytes a pixel (1 to
// 4; 0 keeps the file's): grey widens to colour, colour narrows to grey by luminance, alpha is
// added as 255 or dropped. Errors as ReadImageInfo, also for pixels that do not decode, and
// "Allocation Error" when the pixels cannot be held. out is set only on success.
const char* DecodeImage(const void* pData, size_t uSize, int32_t nMaxSide, int32_t nChannels, DecodedImage& out);

}  // namespace TAV
