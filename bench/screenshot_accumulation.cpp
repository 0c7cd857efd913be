// Adding one 1920 x 1080 frame to a screenshot accumulation (the CPU path: the target read through the device and the squared channels summed into the float buffer, over three CPU workers and the caller as in the game) on the tests' recording device, against the goal of 2 ms a frame; beside it, as a reference, a plain loop summing the squares of the same bytes already in memory, in alternating rounds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Gx/Assets/gxScreenshot.h"
#include "Gx/Device/gxRenderDevice.h"
#include "RatioReporter.h"
#include "Tav/Core/crTasks.h"
#include "support/RecordingRenderDevice.h"

namespace {

constexpr int kRounds = 7;
constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr double kGoalSeconds = 0.002;

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The arithmetic alone, on one thread: each byte over 255, squared, added to its float.
void PlainSum(const std::vector<uint8_t>& bgra, std::vector<float>& sums)
{
    const size_t uPixels = sums.size() / 3;
    for (size_t i = 0; i < uPixels; ++i)
        for (size_t c = 0; c < 3; ++c) {
            const float f = float(bgra[i * 4 + c]) / 255.0f;
            sums[i * 3 + c] += f * f;
        }
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The game's CPU workers: the processor count less one, at most three.
    TAV::g_CPUTaskQueue.StartThreads(3);
    TEST::RecordingRenderDevice dev(kWidth, kHeight);
    dev.Init();
    GX::g_pRenderDevice = &dev;

    // A picture with every byte value in it.
    std::vector<uint8_t> bgra(size_t(kWidth) * size_t(kHeight) * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = uint8_t(i * 7 + i / 4096);
    int32_t nPitch = 0;
    void* p = nullptr;
    const int32_t hBack = dev.GetBackBuffer();
    if (dev.LockTexture(hBack, 0, 0, 0, 0, kWidth, kHeight, GX::kLockWrite, &nPitch, &p) == 0 && p) {
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(p) + ptrdiff_t(y) * nPitch, &bgra[size_t(y) * kWidth * 4], size_t(kWidth) * 4);
        dev.UnlockTexture(hBack, 0, 0);
    }
    std::vector<float> sums(size_t(kWidth) * size_t(kHeight) * 3);

    GX::BeginScreenshotAccumulation();
    std::vector<double> ratios, engine, plain;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPlain] = TimeInTurn(
            r,
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    GX::AccumulateScreenshot();
                    return Seconds(t0);
                });
            },
            [&] {
                return RepeatedSeconds([&] {
                    const auto t0 = std::chrono::steady_clock::now();
                    PlainSum(bgra, sums);
                    return Seconds(t0);
                });
            });
        engine.push_back(fEngine);
        plain.push_back(fPlain);
        ratios.push_back(fEngine / fPlain);
    }
    GX::DiscardScreenshotAccumulation();
    const double fMedian = Median(engine);
    std::printf("medians of %d alternating rounds, one %d x %d frame: accumulation %.3f ms (goal %.1f ms: %s), "
                "plain sum of bytes in memory %.3f ms\n",
                kRounds, kWidth, kHeight, fMedian * 1e3, kGoalSeconds * 1e3, fMedian <= kGoalSeconds ? "met" : "missed",
                Median(plain) * 1e3);
    RatioReporter::PrintMedianRatio("AccumulateScreenshot / plain sum", ratios);
    PrintMedianRatio("AccumulateScreenshot / 2 ms goal", [&] {
        std::vector<double> v;
        for (double f : engine)
            v.push_back(f / kGoalSeconds);
        return v;
    }());
    GX::g_pRenderDevice = nullptr;
    TAV::g_CPUTaskQueue.StartThreads(0);
    return 0;
}
