// Grid operators, neighbourhood filters, distance transforms and distance waves on 1024 x 1024 grids against memcpy bandwidth over the same bytes and against the plain loops a careful programmer would write (branch-free, byte-wise for bits; for waves Dijkstra, with a bucket queue for integer costs) doing the same work.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaState.h"
#include "RatioReporter.h"
#include "support/GridDijkstra.h"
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

// The per-cell operation of add_i (num = den = 1) or scaled add_i (3 / 2) on raw cells, the
// choice made once per call; 1-bit cells a byte at a time (a + b, scaled or not, is non-zero
// exactly when either bit is set).
template <bool bScaled>
void ScalarAddOf(ORB::BaseGrid& out, const ORB::BaseGrid& a, const ORB::BaseGrid& b)
{
    auto pa = static_cast<const uint8_t*>(a.m_pData);
    auto pb = static_cast<const uint8_t*>(b.m_pData);
    auto po = static_cast<uint8_t*>(out.m_pData);
    auto scale = [](int32_t v) { return bScaled ? v * 3 / 2 : v; };
    if (a.m_packing == TAV::Float32) {
        auto fa = reinterpret_cast<const float*>(pa);
        auto fb = reinterpret_cast<const float*>(pb);
        auto fo = reinterpret_cast<float*>(po);
        const float s = 3.0f / 2.0f;
        for (uint32_t i = 0; i < kCells; ++i)
            fo[i] = bScaled ? (fa[i] + fb[i]) * s : fa[i] + fb[i];
    } else if (a.m_packing == TAV::UInt1) {
        for (uint32_t i = 0; i < kCells / 8; ++i)
            po[i] = pa[i] | pb[i];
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

void ScalarAdd(ORB::BaseGrid& out, const ORB::BaseGrid& a, const ORB::BaseGrid& b, bool bScaled)
{
    if (bScaled)
        ScalarAddOf<true>(out, a, b);
    else
        ScalarAddOf<false>(out, a, b);
}

// The wave over an open n x n grid with small integer step costs (orthogonal, diagonal), as a
// careful programmer writes it: Dial's bucket queue, a ring of max-cost + 1 buckets of cells.
std::vector<int32_t> BucketWave(int32_t n, int32_t nSeedX, int32_t nSeedY, int32_t nOrth, int32_t nDiag)
{
    std::vector<int32_t> d(size_t(n) * n, -1);
    const int32_t nRing = std::max(nOrth, nDiag) + 1;
    std::vector<std::vector<int32_t>> buckets(static_cast<size_t>(nRing));
    d[size_t(nSeedY) * n + nSeedX] = 0;
    buckets[0].push_back(nSeedY * n + nSeedX);
    size_t uPending = 1;
    std::vector<int32_t> current;
    for (int32_t nDist = 0; uPending; ++nDist) {
        current.swap(buckets[size_t(nDist % nRing)]);
        uPending -= current.size();
        for (const int32_t u : current) {
            if (d[size_t(u)] != nDist)
                continue;
            const int32_t x = u % n, y = u / n;
            for (int dy = -1; dy <= 1; ++dy) {
                const int32_t ny = y + dy;
                if (ny < 0 || ny >= n)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx;
                    if ((dx | dy) == 0 || nx < 0 || nx >= n)
                        continue;
                    const int32_t v = ny * n + nx;
                    const int32_t c = nDist + (dx && dy ? nDiag : nOrth);
                    if (d[size_t(v)] < 0 || c < d[size_t(v)]) {
                        d[size_t(v)] = c;
                        buckets[size_t(c % nRing)].push_back(v);
                        ++uPending;
                    }
                }
            }
        }
        current.clear();
    }
    return d;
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


// Prints the engine's MB/s over uBytes per call and its time against memcpy of the same bytes
// and against the plain scalar loop, each the median of kRounds alternating runs.
template <class E, class S>
void Measure(const std::string& strWhat, uint32_t uBytes, E&& engine, S&& scalar)
{
    std::vector<uint8_t> src(uBytes / 2 + 1), dst(uBytes / 2 + 1);
    auto copy = [&](int n) {
        for (int i = 0; i < n; ++i) {
            std::memcpy(dst.data(), src.data(), src.size());
            src[size_t(i) % src.size()] ^= dst[size_t(i * 7) % dst.size()];
        }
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
    std::printf("%-40s %8.0f MB/s\n", strWhat.c_str(), mbs[mbs.size() / 2]);
    PrintMedianRatio("  time / memcpy of the same bytes", vsCopy);
    PrintMedianRatio("  time / scalar loop", vsScalar);
}

// A script chunk that runs szCall n times (n its argument), freeing each new grid.
int LoadLoop(lua_State* L, const std::string& strCall, bool bFree)
{
    std::string strLoop = "local n = ... for i = 1, n do local c = " + strCall + (bFree ? " c:free()" : "") + " end";
    luaL_loadstring(L, strLoop.c_str());
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void RunLoop(lua_State* L, int nChunk, int n)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, nChunk);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::printf("%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// The toroidal (2r + 1)² box mean by sliding window sums, rows then columns, as a plain loop.
void ScalarBoxBlur(float* pOut, const float* pIn, std::vector<float>& tmp, int r)
{
    const int n = kSide;
    tmp.resize(kCells);
    auto wrap = [n](int v) { return ((v % n) + n) % n; };
    for (int y = 0; y < n; ++y) {
        const float* row = pIn + size_t(y) * n;
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k)
            sum += row[wrap(k)];
        for (int x = 0; x < n; ++x) {
            tmp[size_t(y) * n + x] = sum;
            sum = sum - row[wrap(x - r)] + row[wrap(x + r + 1)];
        }
    }
    const float fScale = 1.0f / float((2 * r + 1) * (2 * r + 1));
    for (int x = 0; x < n; ++x) {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k)
            sum += tmp[size_t(wrap(k)) * n + x];
        for (int y = 0; y < n; ++y) {
            pOut[size_t(y) * n + x] = sum * fScale;
            sum = sum - tmp[size_t(wrap(y - r)) * n + x] + tmp[size_t(wrap(y + r + 1)) * n + x];
        }
    }
}

// The nine-tap 3 × 3 filter of the interior cells, borders copied, as a plain loop.
void ScalarFilter(float* pOut, const float* pIn, const float (&c)[9])
{
    const int n = kSide;
    std::memcpy(pOut, pIn, size_t(kCells) * 4);
    for (int y = 1; y < n - 1; ++y)
        for (int x = 1; x < n - 1; ++x) {
            const float* p = pIn + size_t(y) * n + x;
            pOut[size_t(y) * n + x] = c[0] * p[-n - 1] + c[1] * p[-n] + c[2] * p[-n + 1] + c[3] * p[-1] + c[4] * p[0] +
                                      c[5] * p[1] + c[6] * p[n - 1] + c[7] * p[n] + c[8] * p[n + 1];
        }
}

// blur (radius 1 and 16) and one 3 × 3 filter pass of a Float32 grid, new grids each call.
void BenchNeighbourhood(lua_State* L)
{
    ORB::BaseGrid* pA = ORB::CreateGridByBits(32, kSide);
    Fill(*pA, 3);
    ORB::PushGrid(L, pA);
    lua_setglobal(L, "A");
    std::vector<float> out(kCells), tmp;
    const float* pIn = static_cast<const float*>(pA->m_pData);
    const uint32_t uBytes = 2 * kCells * 4;  // read the grid, write the result
    for (int r : {1, 16}) {
        int nChunk = LoadLoop(L, "A:blur(" + std::to_string(r) + ")", true);
        Measure("Float32 blur radius " + std::to_string(r), uBytes, [&](int n) { RunLoop(L, nChunk, n); },
                [&](int n) {
                    for (int i = 0; i < n; ++i)
                        ScalarBoxBlur(out.data(), pIn, tmp, r);
                });
        luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
    }
    const float c[9] = {1 / 16.0f, 2 / 16.0f, 1 / 16.0f, 2 / 16.0f, 4 / 16.0f, 2 / 16.0f, 1 / 16.0f, 2 / 16.0f, 1 / 16.0f};
    int nChunk = LoadLoop(L, "A:filter({1, 2, 1, 2, 4, 2, 1, 2, 1})", true);
    Measure("Float32 filter 3 x 3", uBytes, [&](int n) { RunLoop(L, nChunk, n); },
            [&](int n) {
                for (int i = 0; i < n; ++i)
                    ScalarFilter(out.data(), pIn, c);
            });
    luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
    lua_pushnil(L);
    lua_setglobal(L, "A");
}

// The chamfer distance transform written plainly: forward pass left, up, up-left; backward pass
// down, down-right, right; last row and column copied.
template <class T, class S>
void ScalarChamfer(const ORB::BaseGrid& src, std::vector<T>& w, std::vector<T>& r, T orth, T diag, T start)
{
    const int32_t n = kSide;
    // The source cells read raw, as the loop over a known cell type would.
    const auto* pSource = static_cast<const S*>(src.m_pData);
    auto feature = [&](int32_t i) { return pSource[i] != S(0); };
    auto add = [](T a, T b) { return T(a + b); };
    for (int32_t x = 0; x < n; ++x)
        w[size_t(x)] = start;
    for (int32_t y = 1; y < n; ++y) {
        w[size_t(y * n)] = start;
        for (int32_t x = 1; x < n; ++x) {
            const int32_t i = y * n + x;
            w[size_t(i)] = feature(i) ? T(0)
                                      : std::min({add(w[size_t(i - 1)], orth), add(w[size_t(i - n)], orth),
                                                  add(w[size_t(i - n - 1)], diag)});
        }
    }
    for (int32_t y = n - 2; y >= 0; --y) {
        for (int32_t x = n - 2; x >= 0; --x) {
            const int32_t i = y * n + x;
            if (feature(i)) {
                r[size_t(i)] = 0;
                continue;
            }
            w[size_t(i)] = r[size_t(i)] = std::min({add(w[size_t(i + n)], orth), add(w[size_t(i + n + 1)], diag),
                                                    add(w[size_t(i + 1)], orth), w[size_t(i)]});
        }
        r[size_t(y * n + n - 1)] = r[size_t(y * n + n - 2)];
    }
    std::memcpy(&r[size_t((n - 1) * n)], &r[size_t((n - 2) * n)], sizeof(T) * size_t(n));
}

// distance (Float32, and an Int8 source to Int16) and wave (Float32 and Int16, one seed, open
// grid) through scripts, against memcpy of the source and result bytes and the plain loops.
void BenchDistanceFields(lua_State* L)
{
    struct Field {
        const char* szName;
        int32_t nBits;
        const char* szCall;
        bool bWave;
    };
    const Field fields[] = {{"distance Float32", 32, "A:distance()", false},
                            {"distance Int8 to Int16", 8, "A:distance()", false},
                            {"wave Float32", 32, "A:wave(512, 512)", true},
                            {"wave Int16", 16, "A:wave(512, 512)", true}};
    for (const Field& f : fields) {
        ORB::BaseGrid* pA = ORB::CreateGridByBits(f.nBits, kSide);
        uint32_t uSeed = 5;
        for (uint32_t i = 0; i < kCells; ++i) {
            uSeed = uSeed * 1664525u + 1013904223u;
            // Waves run over an open grid; transforms from one feature in about 4096 cells.
            pA->SetInt(i, f.bWave || (uSeed >> 20) == 0 ? 1 : 0);
        }
        ORB::PushGrid(L, pA);
        lua_setglobal(L, "A");
        const std::string strLoop = std::string("local n = ... for i = 1, n do ") + f.szCall + ":free() end";
        luaL_loadstring(L, strLoop.c_str());
        const int nChunk = luaL_ref(L, LUA_REGISTRYINDEX);
        auto engine = [&](int n) { RunLoop(L, nChunk, n); };
        const bool bFloat = f.nBits == 32;
        const uint32_t uBytes = CellBytes(*pA) + kCells * (bFloat ? 4u : 2u);
        std::vector<uint8_t> src(uBytes / 2 + 1), dst(uBytes / 2 + 1);
        auto copy = [&](int n) {
            for (int i = 0; i < n; ++i) {
                std::memcpy(dst.data(), src.data(), src.size());
                src[size_t(i) % src.size()] ^= dst[size_t(i * 7) % dst.size()];
            }
        };
        std::vector<float> fw(kCells), fr(kCells);
        std::vector<int16_t> iw(kCells), ir(kCells);
        const std::vector<bool> open(kCells, true);
        const std::vector<float> fOnes(kCells, 1.0f);
        const std::vector<TAV::Point> seed = {{512, 512}};
        auto scalar = [&](int n) {
            for (int i = 0; i < n; ++i) {
                if (f.bWave && bFloat)
                    benchmark::DoNotOptimize(TEST::Dijkstra<float>(kSide, open, fOnes, seed, true, 1.0f, 1.4142135f));
                else if (f.bWave)
                    benchmark::DoNotOptimize(BucketWave(kSide, 512, 512, 8, 11));
                else if (bFloat)
                    ScalarChamfer<float, float>(*pA, fw, fr, 1.0f, 1.4142135f, 4096.0f);
                else
                    ScalarChamfer<int16_t, int8_t>(*pA, iw, ir, 100, 141, int16_t(4 * kSide * 100));
            }
        };
        std::vector<double> mbs, vsCopy, vsScalar;
        for (int r = 0; r < kRounds; ++r) {
            const double fEngine = SecondsPerCall(engine);
            const double fCopy = SecondsPerCall(copy);
            const double fScalar = SecondsPerCall(scalar);
            mbs.push_back(uBytes / fEngine / 1e6);
            vsCopy.push_back(fEngine / fCopy);
            vsScalar.push_back(fEngine / fScalar);
        }
        std::sort(mbs.begin(), mbs.end());
        std::printf("%-40s %8.0f MB/s\n", f.szName, mbs[mbs.size() / 2]);
        PrintMedianRatio("  time / memcpy of the same bytes", vsCopy);
        PrintMedianRatio(!f.bWave ? "  time / scalar loop"
                         : bFloat ? "  time / Dijkstra with a binary heap"
                                  : "  time / Dijkstra with a bucket queue",
                         vsScalar);
        luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
        lua_pushnil(L);
        lua_setglobal(L, "A");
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
                int nChunk = LoadLoop(L, strCall, !bInPlace);
                auto engine = [&](int n) { RunLoop(L, nChunk, n); };
                // Read a and b, write the result.
                uint32_t uBytes = 2 * CellBytes(*pA) + CellBytes(*pB);
                auto scalar = [&](int n) {
                    for (int i = 0; i < n; ++i)
                        ScalarAdd(bInPlace ? *pA : *pOut, *pA, *pB, bScaled);
                };
                std::string strWhat = std::string(c.szName) + (bScaled ? " scaled" : "") + (bInPlace ? " in place" : " new");
                Measure(strWhat, uBytes, engine, scalar);
                luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
            }
        lua_pushnil(L);
        lua_setglobal(L, "A");
        lua_pushnil(L);
        lua_setglobal(L, "B");
        delete pOut;
    }
    BenchNeighbourhood(L);
    BenchDistanceFields(L);
    ORB::CloseLuaState();
    return 0;
}
