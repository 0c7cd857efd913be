// Comparing a small picture with a golden one under tests/data: the folder lookup and the per-channel tolerance with a number of outlying pixels, shared by the device tests and the game's scene tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace TEST {

// Golden pictures are 64 x 64.
constexpr int32_t kGoldenSize = 64;

// tests/data/<szSub>, found from the working folder or the test binary upwards.
inline std::filesystem::path GoldenDataFolder(const char* szSub)
{
    namespace fs = std::filesystem;
    for (fs::path start : {fs::current_path(), fs::read_symlink("/proc/self/exe").parent_path()})
        for (fs::path p = start; !p.empty() && p != p.root_path(); p = p.parent_path())
            if (fs::exists(p / "tests/data" / szSub))
                return p / "tests/data" / szSub;
    return fs::path("tests/data") / szSub;
}

// Expects the BGRA pixels (kGoldenSize squared) to match the golden's within nTolerance per
// channel, except for at most nOutliers pixels (edges, which Mesa versions may rasterise
// differently).
inline void ExpectGoldenPixels(const char* szName, const uint8_t* pGoldenBgra, const uint8_t* pBgra, int nTolerance,
                               int nOutliers)
{
    int nBad = 0, nFirst = -1;
    for (int i = 0; i < kGoldenSize * kGoldenSize; ++i)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(pGoldenBgra[i * 4 + c]) - int(pBgra[i * 4 + c])) > nTolerance) {
                nFirst = nFirst < 0 ? i : nFirst;
                ++nBad;
                break;
            }
    EXPECT_LE(nBad, nOutliers) << szName << ": first differing pixel " << nFirst % kGoldenSize << ", "
                               << nFirst / kGoldenSize;
}

}  // namespace TEST
