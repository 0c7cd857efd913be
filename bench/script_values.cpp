// Benchmark of point and box work in the engine's script state against the same arithmetic on plain tables under Debian's stock lua5.1.
#include <cstdio>
#include <string>
#include <vector>

#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Platform/PlatformProcess.h"
#include "RatioReporter.h"
#include "StockLua.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Operations per iteration: +, -, * n, Len, Dist2D, SetLen, AddRects, Intersect2D, InBox2D.
constexpr int kOpsPerIteration = 9;
constexpr int kIterations = 400000;
// The garbage-collection share compares runs with the collector on and stopped; this many
// iterations keep the uncollected garbage inside the script heap, whose fallback allocator would
// otherwise slow the stopped run down.
constexpr int kGCIterations = 100000;
constexpr int kRounds = 5;

const char s_szEngineCode[] =
    "local N = ...\n"
    "local a, d = point(100, 200, 300), point(3, -4, 5)\n"
    "local b1, b2 = box(0, 0, 1000, 1000), box(500, 500, 1500, 1200)\n"
    "local acc = 0\n"
    "for i = 1, N do\n"
    "  local p = a + d\n"
    "  local q = p - d\n"
    "  local r = q * 3\n"
    "  acc = acc + r:Len() + p:Dist2D(q)\n"
    "  local s = SetLen(r, 1000)\n"
    "  local u = AddRects(b1, b2)\n"
    "  acc = acc + b1:Intersect2D(b2)\n"
    "  if s:InBox2D(u) then acc = acc + 1 end\n"
    "end\n"
    "return acc\n";

// The same work on {x, y, z} tables and {minx, miny, maxx, maxy} rectangles.
const char s_szStockCode[] =
    "local floor, sqrt = math.floor, math.sqrt\n"
    "local function add(a, b) return {a[1] + b[1], a[2] + b[2], a[3] + b[3]} end\n"
    "local function sub(a, b) return {a[1] - b[1], a[2] - b[2], a[3] - b[3]} end\n"
    "local function mul(a, n) return {a[1] * n, a[2] * n, a[3] * n} end\n"
    "local function len(a) return floor(sqrt(a[1] * a[1] + a[2] * a[2] + a[3] * a[3])) end\n"
    "local function dist2d(a, b) local x, y = a[1] - b[1], a[2] - b[2] return floor(sqrt(x * x + y * y)) end\n"
    "local function setlen(a, l) local n = len(a) return {floor(a[1] * l / n), floor(a[2] * l / n), floor(a[3] * l / n)} end\n"
    "local function addrects(a, b)\n"
    "  return {math.min(a[1], b[1]), math.min(a[2], b[2]), math.max(a[3], b[3]), math.max(a[4], b[4])}\n"
    "end\n"
    "local function intersect2d(a, b)\n"
    "  if a[1] >= b[3] or a[2] >= b[4] or b[1] >= a[3] or b[2] >= a[4] then return 0 end\n"
    "  if b[1] >= a[1] and b[3] <= a[3] and b[2] >= a[2] and b[4] <= a[4] then return 1 end\n"
    "  return 2\n"
    "end\n"
    "local function inbox2d(p, b) return b[1] <= p[1] and p[1] < b[3] and b[2] <= p[2] and p[2] < b[4] end\n"
    "local N = ...\n"
    "local a, d = {100, 200, 300}, {3, -4, 5}\n"
    "local b1, b2 = {0, 0, 1000, 1000}, {500, 500, 1500, 1200}\n"
    "local acc = 0\n"
    "for i = 1, N do\n"
    "  local p = add(a, d)\n"
    "  local q = sub(p, d)\n"
    "  local r = mul(q, 3)\n"
    "  acc = acc + len(r) + dist2d(p, q)\n"
    "  local s = setlen(r, 1000)\n"
    "  local u = addrects(b1, b2)\n"
    "  acc = acc + intersect2d(b1, b2)\n"
    "  if inbox2d(s, u) then acc = acc + 1 end\n"
    "end\n"
    "return acc\n";

// Process CPU time, as the stock interpreter's os.clock measures it, so that other load on the
// machine does not count.
double CpuSeconds()
{
    const PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    return double(t.m_uUser + t.m_uKernel) / 1e7;
}

// The engine's CPU time for the workload, with the collector running or stopped. An untimed run
// with the collector stopped first brings the heap's pages in, so the stopped run pays no page
// faults that the collecting run would not pay.
double RunEngine(bool bCollect, int nIterations)
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::OpenPointLib(L);
    ORB::OpenBoxLib(L);
    double dSeconds = -1.0;
    if (luaL_loadstring(L, s_szEngineCode) == 0) {
        lua_gc(L, LUA_GCSTOP, 0);
        lua_pushvalue(L, -1);
        lua_pushinteger(L, nIterations);
        if (lua_pcall(L, 1, 0, 0) == 0) {
            lua_gc(L, LUA_GCCOLLECT, 0);
            lua_gc(L, bCollect ? LUA_GCRESTART : LUA_GCSTOP, 0);
            lua_pushinteger(L, nIterations);
            const double dStart = CpuSeconds();
            if (lua_pcall(L, 1, 1, 0) == 0)
                dSeconds = CpuSeconds() - dStart;
        }
    }
    if (dSeconds < 0)
        std::fprintf(stderr, "engine error: %s\n", lua_tostring(L, -1));
    ORB::CloseLuaState();
    return dSeconds;
}

// The stock interpreter times itself with os.clock; < 0 when it is missing or fails.
double RunStock()
{
    return RunStockLua(std::string("local body = loadstring([==[") + s_szStockCode + "]==])\n" +
                           "local t0 = os.clock()\nbody(" + std::to_string(kIterations) +
                           ")\nio.write(os.clock() - t0)\n",
                       "script_values");
}

}  // namespace

int main()
{
    const double dOps = double(kIterations) * kOpsPerIteration;
    std::vector<double> ratios, gcShares;
    std::printf("%-6s %12s %14s %12s %14s %10s\n", "round", "engine s", "engine ops/s", "stock s", "stock ops/s", "GC share");
    for (int i = 0; i < kRounds; ++i) {
        const double dEngine = RunEngine(true, kIterations);
        const double dStock = RunStock();
        const double dGC = RunEngine(true, kGCIterations);
        const double dNoGC = RunEngine(false, kGCIterations);
        const double dShare = dGC > 0 && dNoGC > 0 ? (dGC - dNoGC) / dGC : 0.0;
        gcShares.push_back(dShare * 100.0);
        if (dStock > 0) {
            ratios.push_back(dEngine / dStock);
            std::printf("%-6d %12.3f %14.0f %12.3f %14.0f %9.1f%%\n", i + 1, dEngine, dOps / dEngine, dStock,
                        dOps / dStock, dShare * 100.0);
        } else {
            std::printf("%-6d %12.3f %14.0f %12s %14s %9.1f%%\n", i + 1, dEngine, dOps / dEngine, "n/a", "n/a",
                        dShare * 100.0);
        }
    }
    PrintMedianRatio("engine GC share of its time, %", gcShares);
    PrintMedianRatio("engine time / stock lua5.1 time", ratios);
    std::printf("(below 1: the engine is faster; the GC share compares the run with a stopped collector)\n");
    return 0;
}
