// The game's start-up from outside: the game executable over a copy of the sample root under Xvfb, launched until its first presented frame and until it has quit after that frame, against a plain SDL2 + OpenGL program that opens a window of the same size, clears it, presents one frame and quits; in alternating rounds with a warm Mesa shader cache.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "support/EngineScene.h"

namespace {

constexpr int kRounds = 7;

// CLOCK_MONOTONIC in microseconds: the clock the game's GetPreciseTicks(1000000) reads, so that the
// times the children print compare with the launch time taken here.
double MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The window's size, as the sample gets it (it sets none and the game opens its smallest window);
// the peer opens the same.
constexpr int kWidth = 1024, kHeight = 720;

// Appended to the sample's start-up file: the window's size, the time of the splash screen's
// drawing (the loading screen is presented right after it), the time of the first frame of the
// render loop ("OnRender", sent once a frame is presented), then quit. The times are printed
// whole (Lua's "%d" would cut them to 32 bits).
constexpr const char* kStartupProbe = R"LUA(
SetVar("config.", "Width", 1024)
SetVar("config.", "Height", 720)
local startup_splash = DrawSplashScreen
function DrawSplashScreen(...)
    print("startup: splash " .. tostring(GetPreciseTicks(1000000)))
    return startup_splash(...)
end
local startup_msg, startup_seen = Msg, false
function Msg(message, ...)
    if message == "OnRender" and not startup_seen then
        startup_seen = true
        print("startup: frame " .. tostring(GetPreciseTicks(1000000)))
        quit()
    end
    return startup_msg(message, ...)
end
)LUA";

// Seconds from the launch at fStart (microseconds) to a time a child printed: the game's
// GetPreciseTicks gives the low 32 bits of the microseconds, signed, which wrap every 71 minutes
// (negative once the clock has passed half of that).
double SinceLaunch(double fStart, double fPrinted)
{
    const double fWrap = 4294967296.0;
    const double fLow = std::fmod(std::fmod(fPrinted, fWrap) + fWrap, fWrap);
    return std::fmod(fLow - std::fmod(fStart, fWrap) + fWrap, fWrap) / 1e6;
}

// One launch: seconds to the first frame (the splash too for the game) and to the process's end.
struct Launch {
    double m_fSplash = 0, m_fFrame = 0, m_fWhole = 0;
    bool m_bOk = false;
};

Launch RunLaunch(const TEST::TempFolder& dir, const std::string& sRoot, const std::string& sProgram)
{
    Launch launch;
    PLAT::ChildResult result;
    const double fStart = MonotonicMicros();
    const bool bRan = TEST::RunGameCommand(sRoot, TEST::GameCommandIn(dir, "timeout 300 " + sProgram), result);
    launch.m_fWhole = (MonotonicMicros() - fStart) / 1e6;
    double fSplash = 0, fFrame = 0;
    bool bSplash = false, bFrame = false;
    std::istringstream in(result.m_sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        bSplash |= std::sscanf(sLine.c_str(), "startup: splash %lf", &fSplash) == 1;
        bFrame |= std::sscanf(sLine.c_str(), "startup: frame %lf", &fFrame) == 1;
    }
    launch.m_fSplash = bSplash ? SinceLaunch(fStart, fSplash) : 0;
    launch.m_fFrame = SinceLaunch(fStart, fFrame);
    launch.m_bOk = bRan && result.m_nExitCode == 0 && bFrame;
    if (!launch.m_bOk)
        std::fprintf(stderr, "startup: %s did not show a frame (exit %d)\n%s%s\n", sProgram.c_str(),
                     result.m_nExitCode, result.m_sOut.c_str(), result.m_sErr.c_str());
    return launch;
}

// Min, median, max of values, for the absolute figures.
void PrintSeconds(const char* szWhat, const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-40s %6.3f s  (spread %.3f .. %.3f over %zu runs)\n", szWhat, Median(values), sorted.front(),
                sorted.back(), values.size());
}

}  // namespace

int main()
{
    if (!TEST::XvfbDisplay::Shared().IsReady()) {
        std::fprintf(stderr, "startup: no X server\n");
        return 1;
    }
    // The sample root with its start-up file loose (read when the script pack is missing) and the
    // probe appended.
    TEST::TempFolder dir;
    namespace fs = std::filesystem;
    const fs::path sample = (fs::path(ENGINE_TEST_DATA_DIR) / "../../data/game").lexically_normal();
    fs::copy(sample, fs::path(dir.Root()) / "root", fs::copy_options::recursive);
    fs::remove(dir.Root() + "root/Packs/Lua.qpk");
    dir.WriteFile("root/CommonLua/Core/autorun.lua",
                  TEST::ReadWholeFile(sample / "CommonLua/Core/autorun.lua") + kStartupProbe);
    const std::string sRoot = dir.Root() + "root";
    const std::string sGame = "'" + std::string(ENGINE_BIN_DIR) + "/game'";

    const std::string sPeer = "'" + std::string(ENGINE_BIN_DIR) + "/bench/startup_peer' " + std::to_string(kWidth) +
                              " " + std::to_string(kHeight);
    // One launch of each first: Mesa's shader cache (in the user's cache folder) is warm from then on.
    if (!RunLaunch(dir, sRoot, sGame).m_bOk || !RunLaunch(dir, sRoot, sPeer).m_bOk)
        return 1;

    std::vector<double> splash, frame, whole, peerFrame, peerWhole, frameRatios, wholeRatios;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        Launch game, peer;
        TimeInTurn(
            nRound, [&] { return (game = RunLaunch(dir, sRoot, sGame)).m_fWhole; },
            [&] { return (peer = RunLaunch(dir, sRoot, sPeer)).m_fWhole; });
        if (!game.m_bOk || !peer.m_bOk)
            return 1;
        splash.push_back(game.m_fSplash);
        frame.push_back(game.m_fFrame);
        whole.push_back(game.m_fWhole);
        peerFrame.push_back(peer.m_fFrame);
        peerWhole.push_back(peer.m_fWhole);
        frameRatios.push_back(game.m_fFrame / peer.m_fFrame);
        wholeRatios.push_back(game.m_fWhole / peer.m_fWhole);
    }
    std::printf("window %d x %d, warm shader cache\n", kWidth, kHeight);
    PrintSeconds("game: launch to splash drawn", splash);
    PrintSeconds("game: launch to first render-loop frame", frame);
    PrintSeconds("game: launch, frame, quit", whole);
    PrintSeconds("peer: launch to first frame", peerFrame);
    PrintSeconds("peer: launch, frame, quit", peerWhole);
    PrintMedianRatio("first frame: game / peer", frameRatios);
    PrintMedianRatio("launch, frame, quit: game / peer", wholeRatios);
    return 0;
}
