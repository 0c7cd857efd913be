// The VP8 decoding layer over libvpx: one decoder, its frames and its image planes.
#pragma once
#include <cstdint>

namespace PLAT {

struct Vp8Decoder;

// A decoded picture as libvpx holds it, valid until the next decode or the decoder's end.
struct Vp8Image {
    uint32_t m_uWidth;   // display size
    uint32_t m_uHeight;
    const uint8_t* m_pPlanes[3];  // Y, Cb, Cr; Cb and Cr at half width and height
    int32_t m_nStrides[3];
};

// Null on failure, with libvpx's error text in *pszError (a static text).
Vp8Decoder* CreateVp8Decoder(const char** pszError);
void DestroyVp8Decoder(Vp8Decoder* pDecoder);
// Decodes one frame with deadline 0; false on failure (the text in GetVp8Error).
bool DecodeVp8(Vp8Decoder* pDecoder, const uint8_t* pFrame, uint32_t uSize);
const char* GetVp8Error(Vp8Decoder* pDecoder);
// The picture of the last decode call; false when that call failed or gave none.
bool GetVp8Image(Vp8Decoder* pDecoder, Vp8Image& image);

}  // namespace PLAT
