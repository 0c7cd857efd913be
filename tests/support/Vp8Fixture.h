// Small IVF/VP8 videos made in code with libvpx's encoder, for the video player's tests, fuzz seeds and benchmark.
#pragma once
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TEST {

struct Vp8FixtureOptions {
    uint32_t m_uWidth = 64;
    uint32_t m_uHeight = 48;
    uint32_t m_uFps = 30;       // time base rate; the scale is 1
    uint32_t m_uFrames = 30;
    uint32_t m_uKeyInterval = 30;  // a key frame every this many frames
    // When m_bSolid: every picture is this one Y, Cb, Cr colour instead of the moving gradient.
    bool m_bSolid = false;
    uint8_t m_aSolidYCbCr[3] = {0, 0, 0};
};

inline void AppendLE(std::string& s, uint64_t v, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// The IVF file: 32-byte header, then each frame's size, timestamp (the frame index) and data.
// Each picture is a gradient that moves with the frame index (or the solid colour asked for).
// Empty on an encoder failure.
inline std::string MakeVp8Ivf(const Vp8FixtureOptions& o = {})
{
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        return {};
    cfg.g_w = o.m_uWidth;
    cfg.g_h = o.m_uHeight;
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = int(o.m_uFps);
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.kf_mode = VPX_KF_DISABLED;  // key frames only where asked for
    vpx_codec_ctx_t codec;
    if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK)
        return {};
    vpx_codec_control(&codec, VP8E_SET_CPUUSED, 16);
    vpx_image_t image;
    vpx_img_alloc(&image, VPX_IMG_FMT_I420, o.m_uWidth, o.m_uHeight, 1);

    std::string sFile = "DKIF";
    AppendLE(sFile, 0, 2);
    AppendLE(sFile, 32, 2);
    sFile += "VP80";
    AppendLE(sFile, o.m_uWidth, 2);
    AppendLE(sFile, o.m_uHeight, 2);
    AppendLE(sFile, o.m_uFps, 4);
    AppendLE(sFile, 1, 4);
    AppendLE(sFile, o.m_uFrames, 4);
    AppendLE(sFile, 0, 4);
    auto drain = [&]() {
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter)) {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            AppendLE(sFile, pkt->data.frame.sz, 4);
            AppendLE(sFile, uint64_t(pkt->data.frame.pts), 8);
            sFile.append(static_cast<const char*>(pkt->data.frame.buf), pkt->data.frame.sz);
        }
    };
    for (uint32_t f = 0; f < o.m_uFrames; ++f) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p ? (o.m_uWidth + 1) / 2 : o.m_uWidth;
            const uint32_t h = p ? (o.m_uHeight + 1) / 2 : o.m_uHeight;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    image.planes[p][y * uint32_t(image.stride[p]) + x] =
                        o.m_bSolid ? o.m_aSolidYCbCr[p] : uint8_t(x * 3 + y * 2 + f * 5 + p * 40);
        }
        const vpx_enc_frame_flags_t flags = f % o.m_uKeyInterval == 0 ? VPX_EFLAG_FORCE_KF : 0;
        if (vpx_codec_encode(&codec, &image, f, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK)
            break;
        drain();
    }
    vpx_codec_encode(&codec, nullptr, -1, 1, 0, VPX_DL_REALTIME);
    drain();
    vpx_img_free(&image);
    vpx_codec_destroy(&codec);
    return sFile;
}

// The byte offsets of the frame headers in an IVF file.
inline std::vector<size_t> IvfFrameOffsets(const std::string& sFile)
{
    std::vector<size_t> offsets;
    for (size_t i = 32; i + 12 <= sFile.size();) {
        offsets.push_back(i);
        uint32_t uSize = 0;
        std::memcpy(&uSize, sFile.data() + i, 4);
        i += 12 + uSize;
    }
    return offsets;
}

}  // namespace TEST
