// Benchmark of the engine's integer Lua VM against Debian's stock lua5.1 on the same scripts, both timed by CPU time without compiling, in alternating rounds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Orb/Script/luaState.h"
#include "Platform/PlatformProcess.h"
#include "RatioReporter.h"
#include "StockLua.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

struct Workload
{
    const char* szName;
    const char* szCode;
};

const Workload s_Workloads[] = {
    {"calls", "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end\n"
            "return fib(30)"},
    {"closures", "local function counter(n) local c = n return function(x) c = c + x return c end end\n"
                 "local s = 0\n"
                 "for i = 1, 300000 do local f = counter(i % 100) s = (s + f(1) + f(2)) % 1000 end\n"
                 "return s"},
    {"methods", "local Point = {}\n"
                "Point.__index = Point\n"
                "function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end\n"
                "function Point:add(o) self.x = (self.x + o.x) % 1000 self.y = (self.y + o.y) % 1000 return self end\n"
                "function Point:dot(o) return self.x * o.x + self.y * o.y end\n"
                "local p, q = Point.new(0, 0), Point.new(1, 2)\n"
                "local s = 0\n"
                "for i = 1, 500000 do p:add(q) s = (s + p:dot(q)) % 1000 end\n"
                "return s"},
    // Integer work that stays within 32 bits: the engine's numbers are 32-bit integers, stock
    // Lua's doubles, and both must compute the same thing.
    {"loops", "local s = 0\n"
              "for i = 1, 3000 do for j = 1, 1000 do s = (s + (i * j) % 7 + (i + j) % 3) % 1000003 end end\n"
              "return s"},
    {"tables", "local t = {}\n"
               "for i = 1, 1000000 do t[i] = i % 512 end\n"
               "local h = {}\n"
               "for i = 1, 200000 do h['k' .. (i % 5000)] = i end\n"
               "local s = 0\n"
               "for r = 1, 5 do for i = 1, #t do s = s + t[i] end end\n"
               "return s"},
    {"strings", "local parts = {}\n"
                "for i = 1, 200000 do parts[#parts + 1] = 'x' .. i end\n"
                "local s = ''\n"
                "for i = 1, 20000 do s = s .. 'ab' end\n"
                "return #table.concat(parts) + #s"},
};

double CpuSeconds()
{
    const PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    return double(t.m_uUser + t.m_uKernel) / 1e7;
}

// The workload's body run nRepeats times: both interpreters compile it first and time only the
// runs, by CPU time.
std::string Repeated(const char* szCode, int nRepeats)
{
    return std::string("local body = loadstring([==[") + szCode + "]==])\nfor r = 1, " + std::to_string(nRepeats) +
           " do body() end\n";
}

// The workload's result under the engine ("error: ..." when it fails).
std::string ResultOfOurs(const char* szCode)
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    std::string strResult;
    if (luaL_loadstring(L, szCode) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        strResult = lua_tostring(L, -1);
    } else {
        strResult = std::string("error: ") + lua_tostring(L, -1);
    }
    ORB::CloseLuaState();
    return strResult;
}

// The workload's result under stock Lua, empty when it is absent.
std::string ResultOfStock(const char* szCode)
{
    std::string strOutput;
    RunStockLuaOutput(std::string("local body = loadstring([==[") + szCode + "]==])\nio.write(tostring(body()))\n",
                      "lua_vm_result", strOutput);
    return strOutput;
}

double RunOurs(const std::string& sCode)
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    double dSeconds = -1.0;
    if (luaL_loadstring(L, sCode.c_str()) == 0) {
        const double dStart = CpuSeconds();
        if (lua_pcall(L, 0, 0, 0) == 0)
            dSeconds = CpuSeconds() - dStart;
    }
    if (dSeconds < 0)
        std::fprintf(stderr, "error: %s\n", lua_tostring(L, -1));
    ORB::CloseLuaState();
    return dSeconds;
}

// Runs the script under the stock interpreter, which times itself with os.clock; < 0 if absent.
double RunStock(const std::string& sCode)
{
    return RunStockLua("local t0 = os.clock()\n" + sCode + "io.write(os.clock() - t0)\n", "lua_vm");
}

} // namespace

int main()
{
    constexpr int kRounds = 5;
    std::printf("%-10s %8s %12s %12s %8s  %s\n", "workload", "repeats", "engine s", "stock s", "ratio", "spread");
    for (const Workload& w : s_Workloads) {
        // Enough repetitions for each timed run to last at least 0.3 s (the first run may be slow).
        const double dOnce = RunOurs(Repeated(w.szCode, 1));
        const int nRepeats = dOnce > 0 ? int(0.4 / dOnce) + 1 : 1;
        const std::string sCode = Repeated(w.szCode, nRepeats);
        // The same work on both sides: the results must agree.
        const std::string strOurs = ResultOfOurs(w.szCode), strStock = ResultOfStock(w.szCode);
        if (!strStock.empty() && strOurs != strStock)
            std::printf("%-10s results differ: engine %s, stock %s\n", w.szName, strOurs.c_str(), strStock.c_str());
        std::vector<double> ours, stock, ratios;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fOurs, fStock] = TimeInTurn(r, [&] { return RunOurs(sCode); }, [&] { return RunStock(sCode); });
            ours.push_back(fOurs);
            stock.push_back(fStock);
            if (fOurs > 0 && fStock > 0)
                ratios.push_back(fOurs / fStock);
        }
        if (ratios.empty()) {
            std::printf("%-10s %8d %12.3f %12s %8s\n", w.szName, nRepeats, Median(ours), "n/a", "n/a");
            continue;
        }
        const auto [pLow, pHigh] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("%-10s %8d %12.3f %12.3f %8.2f  %.2f .. %.2f over %zu rounds\n", w.szName, nRepeats, Median(ours),
                    Median(stock), Median(ratios), *pLow, *pHigh, ratios.size());
    }
    std::printf("ratio = engine CPU time / stock lua5.1 CPU time, compiling left out, medians of alternating "
                "rounds (below 1: the engine is faster)\n");
    return 0;
}
