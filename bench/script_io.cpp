// Benchmark of the engine's script io (lines of short and long lines, whole-file reads) against Debian's stock lua5.1 io on the same files, and of the profiler's cost on a call-heavy script.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Orb/Script/luaState.h"
#include "Platform/PlatformProcess.h"
#include "RatioReporter.h"
#include "StockLua.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Runs the same Lua file loops in the engine and in the stock interpreter, and a call-heavy chunk
// in the engine with and without its profiler. main writes two files of equal-length lines and
// mounts their folder as the global file system, which the engine runs rely on. Each script is
// built twice, with a name relative to that folder for the engine and with a native path for the
// stock side. Runs report CPU seconds, and a time that is not positive is left out of the ratios.
constexpr size_t kFileBytes = 4 << 20;
constexpr int kRounds = 5;
// Passes over a file per timed run, so that each run lasts well over 0.3 s.
constexpr int kLinePasses = 12;
constexpr int kReadAllPasses = 60;
constexpr int kCalls = 3000000;

double CpuSeconds()
{
    const PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    // User and kernel time are added so that the cost of file reads counts too. The division by
    // 1e7 turns ticks into seconds: 25000000 ticks are 2.5 s.
    return double(t.m_uUser + t.m_uKernel) / 1e7;
}

// A file of lines of nLineBytes (terminator included), kFileBytes in all; returns the line count.
int WriteLinesFile(const std::filesystem::path& path, size_t uLineBytes)
{
    std::ofstream out(path, std::ios::binary);
    // uLineBytes must be at least 1, since the size is unsigned and 0 - 1 would wrap around.
    std::string sLine(uLineBytes - 1, 'a');
    sLine += '\n';
    int nLines = 0;
    // Only whole lines are written, so the file may end slightly above kFileBytes. Lines of 20
    // bytes give 209716 lines and 4194320 bytes; lines of 2048 bytes fit exactly, 2048 times.
    for (size_t u = 0; u < kFileBytes; u += uLineBytes, ++nLines)
        out << sLine;
    return nLines;
}

// Lines: "for l in io.lines(f) do n = n + 1 end" repeated; all: io.open(f):read("*a") repeated.
std::string LinesScript(const std::string& sFile, int nPasses)
{
    // The path is put between single quotes as it stands, so it must contain no quote or
    // backslash.
    return "local n = 0 for p = 1, " + std::to_string(nPasses) + " do for l in io.lines('" + sFile +
           "') do n = n + 1 end end return n";
}

std::string ReadAllScript(const std::string& sFile, int nPasses)
{
    // The # applies to the string that read returns, so n adds up bytes. Closing the handle in
    // every pass keeps open files from waiting for the collector.
    return "local n = 0 for p = 1, " + std::to_string(nPasses) + " do local f = io.open('" + sFile +
           "') n = n + #f:read('*a') f:close() end return n";
}

// The iteration count arrives through the three dots. Each iteration calls mid once and leaf
// twice, so kCalls iterations make 9 million Lua calls.
const char s_szCalls[] =
    "local function leaf(x) return x + 1 end\n"
    "local function mid(x) return leaf(x) + leaf(x) end\n"
    "local s = 0 for i = 1, ... do s = s + mid(i) end return s\n";

// CPU seconds of the engine running szCode; with bProfile inside profiler.start/stop.
double RunEngine(const std::string& sCode, bool bProfile, int nArg)
{
    // Every run gets a new state, so garbage or profiler data from one run cannot weigh on the
    // next.
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    // Stays negative if the chunk fails to compile or to run, which is how callers recognise a
    // failed run.
    double dSeconds = -1.0;
    if (luaL_loadstring(L, sCode.c_str()) == 0) {
        // Started before the clock, so only the profiler's running cost is measured. This small
        // chunk returns nothing and leaves the compiled code on top of the stack, ready for its
        // argument.
        if (bProfile)
            luaL_dostring(L, "profiler.start()");
        lua_pushinteger(L, nArg);
        const double dStart = CpuSeconds();
        if (lua_pcall(L, 1, 1, 0) == 0)
            dSeconds = CpuSeconds() - dStart;
        if (bProfile)
            luaL_dostring(L, "profiler.stop()");
    }
    // The message has to be printed before the state is closed, because the string belongs to that
    // state.
    if (dSeconds < 0)
        std::fprintf(stderr, "engine error: %s\n", lua_tostring(L, -1));
    ORB::CloseLuaState();
    return dSeconds;
}

double RunStock(const std::string& sCode, const char* szTag)
{
    // The [==[ brackets carry the script without escaping its quotes. The clock starts after
    // loadstring, so neither the interpreter's start nor the compiling is counted.
    return RunStockLua("local body = loadstring([==[" + sCode + "]==])\nlocal t0 = os.clock()\nbody()\n" +
                           "io.write(os.clock() - t0)\n",
                       szTag);
}

}  // namespace

int main()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "engine_bench_script_io";
    std::filesystem::create_directories(folder);
    const int nShortLines = WriteLinesFile(folder / "short.txt", 20);
    const int nLongLines = WriteLinesFile(folder / "long.txt", 2048);
    TAV::RefPtr<TAV::IFileSystem> pFS;
    // A non-null result is the error text; null means the folder is mounted.
    if (const char* szErr = TAV::CreateWinFS((folder.generic_string() + "/").c_str(), pFS)) {
        std::fprintf(stderr, "cannot mount %s: %s\n", folder.c_str(), szErr);
        return 1;
    }
    TAV::FS::SetGlobalFS(pFS);

    struct Workload {
        const char* szName;
        std::string sEngine;  // relative to the mounted folder
        std::string sStock;   // native path
        // Short lines, for example, count 209716 lines times 12 passes, or 2516592 units, which
        // are divided by the seconds of a run to give the rate.
        double dUnits;        // lines (or bytes for read("*a")) per run
        const char* szUnit;
        std::vector<double> ratios;
    } workloads[] = {
        {"lines() of 20-byte lines", LinesScript("short.txt", kLinePasses),
            LinesScript((folder / "short.txt").string(), kLinePasses), double(nShortLines) * kLinePasses, "lines/s", {}},
        {"lines() of 2 KB lines", LinesScript("long.txt", kLinePasses * 4),
            LinesScript((folder / "long.txt").string(), kLinePasses * 4), double(nLongLines) * kLinePasses * 4,
            "lines/s", {}},
        {"read('*a') of 4 MB", ReadAllScript("short.txt", kReadAllPasses),
            ReadAllScript((folder / "short.txt").string(), kReadAllPasses), double(kFileBytes) * kReadAllPasses,
            "bytes/s", {}},
    };
    std::vector<double> profilerRatios;
    std::printf("%-26s %-6s %10s %16s %10s %16s\n", "workload", "round", "engine s", "engine rate", "stock s",
        "stock rate");
    for (int i = 0; i < kRounds; ++i) {
        for (Workload& w : workloads) {
            const double dEngine = RunEngine(w.sEngine, false, 0);
            const double dStock = RunStock(w.sStock, "script_io");
            std::printf("%-26s %-6d %10.3f %12.0f %-3s %10.3f %12.0f %-3s\n", w.szName, i + 1, dEngine,
                w.dUnits / dEngine, "", dStock, dStock > 0 ? w.dUnits / dStock : 0.0, dStock > 0 ? "" : "n/a");
            // A failed or unavailable side adds no ratio, so the median is taken over the valid
            // rounds alone.
            if (dStock > 0 && dEngine > 0)
                w.ratios.push_back(dEngine / dStock);
        }
        const double dPlain = RunEngine(s_szCalls, false, kCalls);
        const double dProfiled = RunEngine(s_szCalls, true, kCalls);
        std::printf("%-26s %-6d %10.3f (plain) %10.3f (profiled)\n", "call-heavy script", i + 1, dPlain, dProfiled);
        if (dPlain > 0 && dProfiled > 0)
            profilerRatios.push_back(dProfiled / dPlain);
    }
    for (const Workload& w : workloads)
        PrintMedianRatio((std::string(w.szName) + ": engine / stock").c_str(), w.ratios);
    PrintMedianRatio("call-heavy: profiled / plain", profilerRatios);
    std::printf("(rates: %s; below 1: the engine is faster)\n", "lines or bytes per CPU second");
    TAV::FS::SetGlobalFS(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
