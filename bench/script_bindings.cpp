// The renderer's thin script bindings made by the binding template against hand-written C functions doing the same reads and pushes: a query with one integer, a setter with one point, and a query answering a table.
#include "RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Debug/gxDebugDrawLists.h"
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Calls three script bindings a million times each and sets their cost against hand-written C
// functions fed the same arguments through lua_call. main creates the Lua state, registers the
// renderer's functions, picks them up by global name and pairs each with its peer in a workload
// table. Each round times both sides, prints nanoseconds per call and keeps the ratio for a
// median. The stub material manager and the point kept in the registry are shared by both sides
// and must be in place before the first round.
constexpr int kCalls = 1000000;
constexpr int kRounds = 7;

// Answers every name with the same material, so the table query measures argument reading and
// table building, not a lookup.
class OneMaterial : public GX::IMaterialManager {
public:
    void LoadAll(int) override {}
    GX::Material* FindMaterial(const char*) override { return &m_Material; }
    GX::Material m_Material;
};

// The hand-written peers.
int l_HandAASupported(lua_State* L)
{
    int32_t n = 0;
    // The count is tested first, so a call with none or two arguments pushes false without
    // reading. A true result from LuaGetInt means failure, hence the negation.
    lua_pushboolean(L, lua_gettop(L) == 1 && !ORB::LuaGetInt(1, L, n) && n == 1);
    return 1;
}

int l_HandSetOffset(lua_State* L)
{
    TAV::Point pt{0, 0, 0};
    int32_t n = 0;
    if (lua_gettop(L) >= 1) {
        // A number stands for a height: 5 becomes the point (0, 0, 5). Anything else is read as a
        // point, and a failed read falls back to the origin.
        if (lua_type(L, 1) == LUA_TNUMBER && !ORB::LuaGetInt(1, L, n))
            pt = TAV::Point{0, 0, n};
        else if (ORB::LuaGetPointValue(1, L, pt))
            pt = TAV::Point{0, 0, 0};
    }
    GX::SetDbgVectorOffset(pt);
    return 0;
}

int l_HandMaterialProperties(lua_State* L)
{
    const char* szName = nullptr;
    if (lua_gettop(L) != 1 || ORB::LuaGetString(1, L, szName)) {
        lua_pushnil(L);
        return 1;
    }
    return GX::PushMaterialProperties(L, *GX::g_pMaterialManager->FindMaterial(szName));
}

lua_CFunction Global(lua_State* L, const char* szName)
{
    lua_getglobal(L, szName);
    lua_CFunction fn = lua_tocfunction(L, -1);
    // The C function pointer remains usable after the pop. Time pushes it afresh for each call, so
    // no upvalues come along.
    lua_pop(L, 1);
    return fn;
}

// Seconds for kCalls calls of fn with the arguments pushArgs pushes.
template <class PushArgs>
double Time(lua_State* L, lua_CFunction fn, PushArgs&& pushArgs)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        lua_pushcfunction(L, fn);
        // Runs after the function is pushed, because lua_call expects the function below its
        // arguments.
        const int nArgs = pushArgs();
        lua_call(L, nArgs, LUA_MULTRET);
        // LUA_MULTRET leaves however many results the binding returned; without this reset they
        // would pile up over the million calls.
        lua_settop(L, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main()
{
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState();
    ORB::OpenPointLib(L);
    GX::LuaRegisterRenderer(L);
    OneMaterial materials;
    GX::g_pMaterialManager = &materials;
    lua_getglobal(L, "point");
    lua_pushinteger(L, 100);
    lua_pushinteger(L, 200);
    lua_pushinteger(L, 300);
    lua_call(L, 3, 1);
    // Takes the point off the stack and keeps it from the collector, so the setter's timed push is
    // one registry read.
    const int nPointRef = luaL_ref(L, LUA_REGISTRYINDEX);

    struct Workload {
        const char* szName;
        lua_CFunction fnTemplate;
        lua_CFunction fnHand;
        int (*pfnPush)(lua_State* L, int nPointRef);
    };
    const Workload workloads[] = {
        {"integer query", Global(L, "IsAntialiasingModeSupported"), l_HandAASupported,
         [](lua_State* L, int) { lua_pushinteger(L, 1); return 1; }},
        {"point setter", Global(L, "DbgSetVectorOffset"), l_HandSetOffset,
         [](lua_State* L, int nRef) { lua_rawgeti(L, LUA_REGISTRYINDEX, nRef); return 1; }},
        {"table query", Global(L, "GetMaterialProperties"), l_HandMaterialProperties,
         [](lua_State* L, int) { lua_pushstring(L, "Stone"); return 1; }},
    };
    std::printf("%-16s %6s %16s %16s\n", "binding", "round", "template: ns", "by hand: ns");
    for (const Workload& w : workloads) {
        std::vector<double> ratios;
        auto push = [&] { return w.pfnPush(L, nPointRef); };
        for (int i = 0; i < kRounds; ++i) {
            const auto [fTemplate, fHand] =
                TimeInTurn(i, [&] { return Time(L, w.fnTemplate, push); }, [&] { return Time(L, w.fnHand, push); });
            // Seconds to nanoseconds per call: 0.05 s for 1000000 calls prints as 50.0.
            std::printf("%-16s %6d %16.1f %16.1f\n", w.szName, i, fTemplate * 1e9 / kCalls, fHand * 1e9 / kCalls);
            ratios.push_back(fTemplate / fHand);
        }
        char szWhat[64];
        std::snprintf(szWhat, sizeof(szWhat), "%s: template / by hand", w.szName);
        RatioReporter::PrintMedianRatio(szWhat, ratios);
    }
    std::printf("at most 1.1: the binding template costs what hand-written bindings do\n");
    GX::g_pMaterialManager = nullptr;
    ORB::CloseLuaState();
    return 0;
}
