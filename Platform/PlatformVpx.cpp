// The VP8 decoding layer over libvpx's decoder interface.
#include "Platform/PlatformVpx.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <new>

namespace PLAT {

struct Vp8Decoder {
    vpx_codec_ctx_t m_ctx;
    // The picture of the last decode: the iterator of vpx_codec_get_frame starts afresh after
    // each decode, so it is taken once per decode and kept.
    vpx_image_t* m_pImage = nullptr;
};

Vp8Decoder* CreateVp8Decoder(const char** pszError)
{
    Vp8Decoder* pDecoder = new (std::nothrow) Vp8Decoder;
    if (!pDecoder) {
        *pszError = "out of memory";
        return nullptr;
    }
    if (vpx_codec_dec_init(&pDecoder->m_ctx, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
        *pszError = vpx_codec_error(&pDecoder->m_ctx);
        delete pDecoder;
        return nullptr;
    }
    return pDecoder;
}

void DestroyVp8Decoder(Vp8Decoder* pDecoder)
{
    if (!pDecoder)
        return;
    vpx_codec_destroy(&pDecoder->m_ctx);
    delete pDecoder;
}

bool DecodeVp8(Vp8Decoder* pDecoder, const uint8_t* pFrame, uint32_t uSize)
{
    // A decode call may free or reallocate the decoder's frame buffers (a key frame of another
    // size, a damaged frame), so the picture of the previous call is never kept past it.
    pDecoder->m_pImage = nullptr;
    if (vpx_codec_decode(&pDecoder->m_ctx, pFrame, uSize, nullptr, 0) != VPX_CODEC_OK)
        return false;
    vpx_codec_iter_t iter = nullptr;
    if (vpx_image_t* pImage = vpx_codec_get_frame(&pDecoder->m_ctx, &iter))
        pDecoder->m_pImage = pImage;
    return true;
}

const char* GetVp8Error(Vp8Decoder* pDecoder)
{
    return vpx_codec_error(&pDecoder->m_ctx);
}

bool GetVp8Image(Vp8Decoder* pDecoder, Vp8Image& image)
{
    const vpx_image_t* p = pDecoder->m_pImage;
    if (!p)
        return false;
    image.m_uWidth = p->d_w;
    image.m_uHeight = p->d_h;
    for (int i = 0; i < 3; ++i) {
        image.m_pPlanes[i] = p->planes[i];
        image.m_nStrides[i] = p->stride[i];
    }
    return true;
}

}  // namespace PLAT
