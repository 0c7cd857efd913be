// Benchmark of the engine's integer Lua VM against Debian's stock lua5.1 on the same scripts.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "Orb/Script/luaState.h"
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
    {"fib", "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end\n"
            "return fib(30)"},
    {"loops", "local s = 0\n"
              "for i = 1, 3000 do for j = 1, 1000 do s = s + (i * j) % 7 + (i + j) / 3 end end\n"
              "return s"},
    {"tables", "local t = {}\n"
               "for i = 1, 1000000 do t[i] = i end\n"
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

double RunOurs(const char* szCode)
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    auto start = std::chrono::steady_clock::now();
    if (luaL_loadstring(L, szCode) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        std::fprintf(stderr, "error: %s\n", lua_tostring(L, -1));
    double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ORB::CloseLuaState();
    return dSeconds;
}

// Runs the script under the stock interpreter, which times itself with os.clock; < 0 if absent.
double RunStock(const char* szCode)
{
    return RunStockLua(std::string("local t0 = os.clock()\nlocal function body()\n") + szCode +
                           "\nend\nbody()\nio.write(os.clock() - t0)\n",
                       "lua_vm");
}

} // namespace

int main()
{
    std::printf("%-10s %12s %12s %8s\n", "workload", "engine s", "stock s", "ratio");
    for (const Workload& w : s_Workloads) {
        double dOurs = RunOurs(w.szCode);
        double dStock = RunStock(w.szCode);
        if (dStock > 0)
            std::printf("%-10s %12.3f %12.3f %8.2f\n", w.szName, dOurs, dStock, dOurs / dStock);
        else
            std::printf("%-10s %12.3f %12s %8s\n", w.szName, dOurs, "n/a", "n/a");
    }
    std::printf("ratio = engine time / stock lua5.1 time (below 1: the engine is faster)\n");
    return 0;
}
