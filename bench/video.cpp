// Benchmark of VP8 decoding through the video player's read-and-decode task against libvpx's own decode loop over the same frames in memory.
#include "Gx/Video/gxVideoPlayer.h"
#include "RatioReporter.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsBlock.h"
#include "support/Vp8Fixture.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Plays the whole file through the player as the render loop does: the video clock advances a
// millisecond per update, and each decode the update queues on the CPU task queue is run at
// once on this thread (no frame is ever late, so every frame is read and decoded).
double PlayerFps(std::string& sFile, uint32_t uFrames)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, sFile.data(), uint32_t(sFile.size()));
    std::string sError;
    int32_t nNow = 0;
    GX::UpdateVideos(nNow);
    GX::Video* pVideo = GX::CreateVideoFromBlock("bench.ivf", pBlock, sError);
    if (!pVideo)
        return 0.0;
    GX::PlayVideo(pVideo);
    const auto t0 = std::chrono::steady_clock::now();
    while (GX::GetVideoState(pVideo) != GX::kVideoEnded) {
        GX::UpdateVideos(++nNow);
        if (!pVideo->IsIdle())
            TAV::RunOneTask();
    }
    const double dSeconds = Since(t0);
    const int32_t nDecoded = GX::GetVideoFrame(pVideo);
    GX::StopVideos();
    return nDecoded == int32_t(uFrames) ? uFrames / dSeconds : 0.0;
}

// libvpx's loop: vpx_codec_decode over the frames already split in memory, each picture taken.
double LibvpxFps(const std::vector<std::pair<const uint8_t*, uint32_t>>& frames)
{
    vpx_codec_ctx_t codec;
    if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
        return 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : frames) {
        vpx_codec_decode(&codec, f.first, f.second, nullptr, 0);
        vpx_codec_iter_t iter = nullptr;
        while (vpx_codec_get_frame(&codec, &iter)) {
        }
    }
    const double dSeconds = Since(t0);
    vpx_codec_destroy(&codec);
    return frames.size() / dSeconds;
}

}  // namespace

int main()
{
    // Twenty seconds of 640 x 360 at 30 fps, a key frame every second: long enough for each run
    // to last well over 0.3 s.
    TEST::Vp8FixtureOptions o{640, 360, 30, 600, 30};
    std::string sFile = TEST::MakeVp8Ivf(o);
    if (sFile.empty()) {
        std::printf("video: the encoder failed\n");
        return 1;
    }
    std::vector<std::pair<const uint8_t*, uint32_t>> frames;
    for (size_t uOffset : TEST::IvfFrameOffsets(sFile)) {
        uint32_t uSize = 0;
        std::memcpy(&uSize, sFile.data() + uOffset, 4);
        frames.emplace_back(reinterpret_cast<const uint8_t*>(sFile.data()) + uOffset + 12, uSize);
    }
    std::printf("video: %zu frames of %u x %u, %zu bytes\n", frames.size(), o.m_uWidth, o.m_uHeight, sFile.size());
    std::vector<double> ratios;
    for (int nRun = 0; nRun < 7; ++nRun) {
        const double dLibvpx = LibvpxFps(frames);
        const double dPlayer = PlayerFps(sFile, uint32_t(frames.size()));
        std::printf("run %d: player %.1f fps, libvpx loop %.1f fps\n", nRun, dPlayer, dLibvpx);
        if (dPlayer > 0 && dLibvpx > 0)
            ratios.push_back(dLibvpx / dPlayer);
    }
    PrintMedianRatio("decode time player / libvpx loop", ratios);
    return 0;
}
