// Grid operators on 1024 x 1024 grids against memcpy bandwidth over the same bytes and against plain scalar loops doing the same per-cell operation.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaState.h"
#include "RatioReporter.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr uint32_t kCells = uint32_t(kSide) * uint32_t(kSide);
constexpr int kRounds = 5;

uint32_t CellBytes(const ORB::BaseGrid& g)
{
    return g.m_packing == TAV::UInt1 ? kCells / 8 : kCells * uint32_t(g.GetBitsPerCell() / 8);
}

int Bit(const uint8_t* p, uint32_t i) { return (p[i >> 3] >> (i & 7)) & 1; }
void SetBit(uint8_t* p, uint32_t i, int v)
{
    p[i >> 3] = uint8_t(v ? p[i >> 3] | (1u << (i & 7)) : p[i >> 3] & ~(1u << (i & 7)));
}

// The per-cell operation of add_i (num = den = 1) or scaled add_i (3 / 2) on raw cells.
void ScalarAdd(ORB::BaseGrid& out, const ORB::BaseGrid& a, const ORB::BaseGrid& b, bool bScaled)
{
    auto pa = static_cast<const uint8_t*>(a.m_pData);
    auto pb = static_cast<const uint8_t*>(b.m_pData);
    auto po = static_cast<uint8_t*>(out.m_pData);
    auto scale = [bScaled](int32_t v) { return bScaled ? v * 3 / 2 : v; };
    if (a.m_packing == TAV::Float32) {
        auto fa = reinterpret_cast<const float*>(pa);
        auto fb = reinterpret_cast<const float*>(pb);
        auto fo = reinterpret_cast<float*>(po);
        const float s = 3.0f / 2.0f;
        for (uint32_t i = 0; i < kCells; ++i)
            fo[i] = bScaled ? (fa[i] + fb[i]) * s : fa[i] + fb[i];
    } else if (a.m_packing == TAV::UInt1) {
        for (uint32_t i = 0; i < kCells; ++i)
            SetBit(po, i, scale(Bit(pa, i) + Bit(pb, i)) != 0);
    } else if (a.m_packing == TAV::Int16) {
        auto sa = reinterpret_cast<const int16_t*>(pa);
        auto sb = reinterpret_cast<const int16_t*>(pb);
        auto so = reinterpret_cast<int16_t*>(po);
        for (uint32_t i = 0; i < kCells; ++i)
            so[i] = int16_t(scale(sa[i] + sb[i]));
    } else {
        auto sa = reinterpret_cast<const int8_t*>(pa);
        auto sb = reinterpret_cast<const int16_t*>(pb);
        auto so = reinterpret_cast<int8_t*>(po);
        for (uint32_t i = 0; i < kCells; ++i)
            so[i] = int8_t(scale(sa[i] + sb[i]));
    }
}

struct Config {
    const char* szName;
    int32_t nBitsA;
    int32_t nBitsB;
};

void Fill(ORB::BaseGrid& g, uint32_t uSeed)
{
    for (uint32_t i = 0; i < kCells; ++i) {
        uSeed = uSeed * 1664525u + 1013904223u;
        if (g.m_packing == TAV::Float32)
            g.SetFloat(i, float(int32_t(uSeed >> 20) - 2048) * 0.25f);
        else
            g.SetInt(i, int32_t(uSeed >> 16));
    }
}

}  // namespace

int main()
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::LuaRegisterGrid(L);
    const Config configs[] = {{"Int16 + Int16", 16, 16}, {"Int8 + Int16", 8, 16}, {"Float32 + Float32", 32, 32},
                              {"UInt1 + UInt1", 1, 1}};
    for (const Config& c : configs) {
        ORB::BaseGrid* pA = ORB::CreateGridByBits(c.nBitsA, kSide);
        ORB::BaseGrid* pB = ORB::CreateGridByBits(c.nBitsB, kSide);
        ORB::BaseGrid* pOut = ORB::CreateGridByBits(c.nBitsA, kSide);
        Fill(*pA, 1);
        Fill(*pB, 2);
        ORB::PushGrid(L, pA);
        lua_setglobal(L, "A");
        ORB::PushGrid(L, pB);
        lua_setglobal(L, "B");
        for (bool bScaled : {false, true})
            for (bool bInPlace : {true, false}) {
                std::string strCall = std::string(bInPlace ? "A:add_i(B" : "A:__add(B") + (bScaled ? ", 3, 2)" : ")");
                std::string strLoop = "local n = ... for i = 1, n do local c = " + strCall +
                                      (bInPlace ? "" : " c:free()") + " end";
                luaL_loadstring(L, strLoop.c_str());
                int nChunk = luaL_ref(L, LUA_REGISTRYINDEX);
                auto engine = [&](int n) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, nChunk);
                    lua_pushinteger(L, n);
                    if (lua_pcall(L, 1, 0, 0) != 0) {
                        std::printf("%s\n", lua_tostring(L, -1));
                        lua_pop(L, 1);
                    }
                };
                // Read a and b, write the result.
                uint32_t uBytes = 2 * CellBytes(*pA) + CellBytes(*pB);
                std::vector<uint8_t> src(uBytes / 2 + 1), dst(uBytes / 2 + 1);
                auto copy = [&](int n) {
                    for (int i = 0; i < n; ++i) {
                        std::memcpy(dst.data(), src.data(), src.size());
                        src[size_t(i) % src.size()] ^= dst[size_t(i * 7) % dst.size()];
                    }
                };
                auto scalar = [&](int n) {
                    for (int i = 0; i < n; ++i)
                        ScalarAdd(bInPlace ? *pA : *pOut, *pA, *pB, bScaled);
                };
                std::vector<double> mbs, vsCopy, vsScalar;
                for (int r = 0; r < kRounds; ++r) {
                    double fEngine = SecondsPerCall(engine);
                    double fCopy = SecondsPerCall(copy);
                    double fScalar = SecondsPerCall(scalar);
                    mbs.push_back(uBytes / fEngine / 1e6);
                    vsCopy.push_back(fEngine / fCopy);
                    vsScalar.push_back(fEngine / fScalar);
                }
                std::sort(mbs.begin(), mbs.end());
                std::string strWhat = std::string(c.szName) + (bScaled ? " scaled" : "") + (bInPlace ? " in place" : " new");
                std::printf("%-40s %8.0f MB/s\n", strWhat.c_str(), mbs[mbs.size() / 2]);
                PrintMedianRatio("  time / memcpy of the same bytes", vsCopy);
                PrintMedianRatio("  time / scalar loop", vsScalar);
                luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
            }
        lua_pushnil(L);
        lua_setglobal(L, "A");
        lua_pushnil(L);
        lua_setglobal(L, "B");
        delete pOut;
    }
    ORB::CloseLuaState();
    return 0;
}
