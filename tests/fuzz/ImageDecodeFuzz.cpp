// Fuzz target of the one image decoder (JPEG, PNG and stb_image's formats), with seeds written by an independent encoder.
#include "FuzzReplay.h"
#include "Tav/Core/crImageDecode.h"

#include <stb/stb_image_write.h>

namespace {

// One limit for both the header check and the decoder, so that their answers about an input can be
// compared.
constexpr int32_t kFuzzSide = 4096;

// Callback for the stb writers, which may hand over an image in several pieces, so each piece goes
// to the end. pContext must be a std::vector<uint8_t>*.
void AppendTo(void* pContext, void* pData, int nSize)
{
    auto* p = static_cast<std::vector<uint8_t>*>(pContext);
    p->insert(p->end(), static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nSize);
}

}  // namespace

// The header's answer and the decoded image agree; every decoded byte is there to be read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    TAV::ImageInfo info;
    const char* szInfo = TAV::ReadImageInfo(pData, uSize, kFuzzSide, info);
    // 0 keeps the channel count the header gives; 1 and 4 ask for a conversion to that count.
    for (int32_t nChannels : {0, 1, 4}) {
        TAV::DecodedImage image;
        // A non-null result is a refusal. It is allowed even when the header passed, since the
        // pixel data behind a good header may be broken; only the reverse, decoding what the
        // header check refused, fails below.
        if (TAV::DecodeImage(pData, uSize, kFuzzSide, nChannels, image)) {
            FuzzRequire(!image.m_pPixels, "pixels kept from a refused image");
            continue;
        }
        FuzzRequire(!szInfo, "decoded what the header check refused");
        FuzzRequire(image.m_Info.m_nWidth == info.m_nWidth && image.m_Info.m_nHeight == info.m_nHeight &&
                        image.m_Info.m_nChannels == info.m_nChannels && image.m_Info.m_eKind == info.m_eKind,
                    "decoded size or channels other than the header's");
        FuzzRequire(info.m_nWidth > 0 && info.m_nHeight > 0 && info.m_nWidth <= kFuzzSide && info.m_nHeight <= kFuzzSide,
                    "image of a side out of range");
        FuzzRequire(image.m_nChannels == (nChannels ? nChannels : info.m_nChannels) && image.m_pPixels,
                    "pixels of other channels than asked for");
        // An 8 by 6 image decoded to 4 channels must hold 192 bytes. Reading them all makes a
        // shorter buffer show under the address sanitizer, and using the sum afterwards keeps the
        // loop from being optimized away.
        const size_t uBytes = size_t(info.m_nWidth) * size_t(info.m_nHeight) * size_t(image.m_nChannels);
        uint32_t uSum = 0;
        for (size_t i = 0; i < uBytes; ++i)
            uSum += image.m_pPixels.get()[i];
        FuzzRequire(uSum != UINT32_MAX, "checksum");
    }
    return 0;
}

// One image of each format and channel count the writers make, and a one-pixel GIF.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    // Sized for four channels; the writers with fewer read only the front, 48 bytes for one
    // channel.
    std::vector<uint8_t> pixels(8 * 6 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 13);
    std::vector<std::vector<uint8_t>> seeds;
    for (int nChannels : {1, 2, 3, 4}) {
        std::vector<uint8_t> png, bmp, tga, jpg;
        stbi_write_png_to_func(AppendTo, &png, 8, 6, nChannels, pixels.data(), 8 * nChannels);
        stbi_write_bmp_to_func(AppendTo, &bmp, 8, 6, nChannels, pixels.data());
        stbi_write_tga_to_func(AppendTo, &tga, 8, 6, nChannels, pixels.data());
        stbi_write_jpg_to_func(AppendTo, &jpg, 8, 6, nChannels, pixels.data(), 75);
        for (auto* p : {&png, &bmp, &tga, &jpg})
            seeds.push_back(*p);
    }
    // 90 floats rising from 0 to about 12.7, so the HDR seed also holds values above 1.
    std::vector<float> hdr(6 * 5 * 3);
    for (size_t i = 0; i < hdr.size(); ++i)
        hdr[i] = float(i) / 7.0f;
    std::vector<uint8_t> radiance;
    stbi_write_hdr_to_func(AppendTo, &radiance, 6, 5, 3, hdr.data());
    seeds.push_back(radiance);
    seeds.push_back({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, '!', 0xF9, 4, 1, 0, 0,
                     0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'});
    return seeds;
}
