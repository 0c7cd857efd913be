// Fuzz target of the video player's IVF reading and VP8 decoding: opening a file, reading and decoding all its frames, uploading them; and its seeds.
#include "FuzzReplay.h"
#include "Gx/Video/gxVideoPlayer.h"
#include "Tav/FS/fsBlock.h"
#include "support/Vp8Fixture.h"

#include <string>

using namespace TAV;

// Opening either fails or gives a video whose frames can all be read, decoded and uploaded;
// nothing is read beyond the file (the sanitizers watch) and reading ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1 << 20)
        return 0;
    std::vector<uint8_t> bytes(pData, pData + uSize);
    RefPtr<IBlock> pBlock;
    CreateStaticMemBlock(pBlock, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
    std::string sError;
    GX::Video* pVideo = GX::CreateVideoFromBlock("fuzz.ivf", pBlock, sError);
    if (!pVideo) {
        FuzzRequire(!sError.empty(), "a refused file says why");
        return 0;
    }
    GX::PlayVideo(pVideo);
    // Every read consumes at least one frame header, so the file's size bounds the reads.
    size_t uRuns = 0;
    while (GX::GetVideoState(pVideo) != GX::kVideoEnded) {
        FuzzRequire(++uRuns <= uSize / 12 + 2, "reading reaches the end");
        pVideo->Run();
        pVideo->PrepareTextures();
    }
    GX::StopVideos();
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const TEST::Vp8FixtureOptions& o : {TEST::Vp8FixtureOptions{16, 16, 30, 4, 2}, TEST::Vp8FixtureOptions{33, 17, 25, 3, 3}}) {
        std::string s = TEST::MakeVp8Ivf(o);
        seeds.emplace_back(s.begin(), s.end());
    }
    return seeds;
}
