// The orbit camera's frame time while the game thread runs 200 ms script ticks: the selection gathered under the script lock each frame against the snapshot the game thread publishes once per tick.
#include "RatioReporter.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/MaxCam.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int kTickMs = 200;    // a long script tick
constexpr int kFrameMs = 16;    // the render thread's frame pace
constexpr int kFrames = 60;     // frames per run (about five ticks)
constexpr int kRuns = 5;

std::atomic<bool> g_bStop{false};

// The game thread: holds the script lock for a whole tick, publishing the selection within it.
void GameThread(void*)
{
    while (!g_bStop.load()) {
        {
            std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
            GX::MaxCam::PublishSelection();
            PLAT::SleepMs(kTickMs);
        }
        PLAT::SleepMs(1);
    }
}

double Now()
{
    return double(PLAT::GetCounter()) / double(PLAT::GetCounterFrequency());
}

// The longest of kFrames frame steps (seconds), each reading the selection one way.
double LongestFrame(bool bSnapshot)
{
    double fLongest = 0;
    for (int i = 0; i < kFrames; ++i) {
        const double t0 = Now();
        GX::Sphere sphere;
        if (bSnapshot)
            GX::MaxCam::GetPublishedSelection(sphere);
        else
            GX::MaxCam::GetSelectionSphere(sphere);
        fLongest = std::max(fLongest, Now() - t0);
        PLAT::SleepMs(kFrameMs);
    }
    return fLongest;
}

}  // namespace

int main()
{
    PLAT::ThreadHandle hGame = PLAT::StartThread(GameThread, nullptr, 0, PLAT::ThreadPriority::Normal);
    std::vector<double> ratios;
    std::printf("%-6s %22s %22s\n", "run", "under lock: worst ms", "snapshot: worst ms");
    for (int i = 0; i < kRuns; ++i) {
        const auto [fLocked, fSnapshot] =
            TimeInTurn(i, [] { return LongestFrame(false); }, [] { return LongestFrame(true); });
        std::printf("%-6d %22.3f %22.3f\n", i, fLocked * 1000, fSnapshot * 1000);
        ratios.push_back(fSnapshot / fLocked);
    }
    g_bStop.store(true);
    PLAT::JoinThread(hGame);
    RatioReporter::PrintMedianRatio("worst frame: snapshot / under lock", ratios);
    std::printf("below 1: reading the snapshot keeps frames off the script tick\n");
    return 0;
}
