// Grid operators (1-bit word operations and counts, Int16/Int8 arithmetic) at 1024 x 1024 and 4096 x 4096 cells, and neighbourhood filters, distance transforms and distance waves at 1024 x 1024, against memcpy of the same bytes and against the loops a careful programmer writes (restrict pointers, 64-bit words for bits; for waves Dijkstra over flat arrays, with a bucket queue for integer costs); and the new-grid forms in a fresh process against a warm one.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Script/luaState.h"
#include "RatioReporter.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// The side of the grids of the current pass: 1024, then 4096 (the pass-cell grid of a
// 1025-vertex map, whose 32 MB Int16 results come from the grid pool too).
int32_t g_nSide = 1024;
uint32_t g_uCells = uint32_t(g_nSide) * uint32_t(g_nSide);

void SetSide(int32_t nSide)
{
    g_nSide = nSide;
    g_uCells = uint32_t(nSide) * uint32_t(nSide);
}
constexpr int kRounds = 5;

uint32_t CellBytes(const ORB::BaseGrid& g)
{
    return g.m_packing == TAV::UInt1 ? g_uCells / 8 : g_uCells * uint32_t(g.GetBitsPerCell() / 8);
}

// The loops a careful programmer writes for add_i (num = den = 1) and scaled add_i: restrict
// pointers over raw cells, the factor known to the compiler, Int16 + Int16 as four lanes of a
// 64-bit word (the carry out of each lane masked off), 1-bit cells a 64-bit word at a time (a + b,
// scaled or not, is non-zero exactly when either bit is set).
template <class A, class B, class Op>
void LoopNew(A* __restrict po, const A* __restrict pa, const B* __restrict pb, size_t n, Op op)
{
    for (size_t i = 0; i < n; ++i)
        po[i] = op(pa[i], pb[i]);
}

template <class A, class B, class Op>
void LoopInPlace(A* __restrict pa, const B* __restrict pb, size_t n, Op op)
{
    for (size_t i = 0; i < n; ++i)
        pa[i] = op(pa[i], pb[i]);
}

// n elements of A (and of B) from the grids' cells, in place when out is a.
template <class A, class B, class Op>
void Loop(ORB::BaseGrid& out, const ORB::BaseGrid& a, const ORB::BaseGrid& b, size_t n, Op op)
{
    if (&out == &a)
        LoopInPlace(static_cast<A*>(out.m_pData), static_cast<const B*>(b.m_pData), n, op);
    else
        LoopNew(static_cast<A*>(out.m_pData), static_cast<const A*>(a.m_pData), static_cast<const B*>(b.m_pData), n, op);
}

// nScale 0: a + b; 1: (a + b) * 3 / 2; 2: (a + b) * 100 / 3.
void ScalarAdd(ORB::BaseGrid& out, const ORB::BaseGrid& a, const ORB::BaseGrid& b, int nScale)
{
    const size_t n = g_uCells;
    if (a.m_packing == TAV::Float32) {
        if (nScale)
            Loop<float, float>(out, a, b, n, [](float x, float y) { return (x + y) * 1.5f; });
        else
            Loop<float, float>(out, a, b, n, [](float x, float y) { return x + y; });
    } else if (a.m_packing == TAV::UInt1) {
        Loop<uint64_t, uint64_t>(out, a, b, n / 64, [](uint64_t x, uint64_t y) { return x | y; });
    } else if (a.m_packing == TAV::Int16) {
        if (nScale == 1)
            Loop<int16_t, int16_t>(out, a, b, n, [](int16_t x, int16_t y) { return int16_t((x + y) * 3 / 2); });
        else if (nScale == 2)
            Loop<int16_t, int16_t>(out, a, b, n, [](int16_t x, int16_t y) { return int16_t((x + y) * 100 / 3); });
        else
            Loop<uint64_t, uint64_t>(out, a, b, n / 4, [](uint64_t x, uint64_t y) {
                constexpr uint64_t kHigh = 0x8000800080008000ull;
                return ((x & ~kHigh) + (y & ~kHigh)) ^ ((x ^ y) & kHigh);
            });
    } else {
        if (nScale == 1)
            Loop<int8_t, int16_t>(out, a, b, n, [](int8_t x, int16_t y) { return int8_t((x + y) * 3 / 2); });
        else
            Loop<int8_t, int16_t>(out, a, b, n, [](int8_t x, int16_t y) { return int8_t(x + y); });
    }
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

// The float wave over an open n x n grid as a careful programmer writes it: Dijkstra over flat
// arrays, a binary heap of (distance, cell) with stale entries skipped.
std::vector<float> HeapWave(int32_t n, int32_t nSeedX, int32_t nSeedY, float fOrth, float fDiag)
{
    std::vector<float> d(size_t(n) * n, -1.0f);
    using Item = std::pair<float, int32_t>;
    std::vector<Item> storage;
    storage.reserve(size_t(n) * 8);
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap(std::greater<Item>(), std::move(storage));
    d[size_t(nSeedY) * n + nSeedX] = 0.0f;
    heap.push({0.0f, nSeedY * n + nSeedX});
    while (!heap.empty()) {
        const auto [du, u] = heap.top();
        heap.pop();
        if (du != d[size_t(u)])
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
                const float c = du + (dx && dy ? fDiag : fOrth);
                if (d[size_t(v)] < 0.0f || c < d[size_t(v)]) {
                    d[size_t(v)] = c;
                    heap.push({c, v});
                }
            }
        }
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
    for (uint32_t i = 0; i < g_uCells; ++i) {
        uSeed = uSeed * 1664525u + 1013904223u;
        if (g.m_packing == TAV::Float32)
            g.SetFloat(i, float(int32_t(uSeed >> 20) - 2048) * 0.25f);
        else if (g.m_packing == TAV::UInt1)
            g.SetInt(i, int32_t(uSeed >> 16) & 1);
        else
            g.SetInt(i, int32_t(uSeed >> 16));
    }
}


// Prints the engine's MB/s over uBytes per call and its time against memcpy of the same bytes
// and against the plain loop, each the median of kRounds rounds in which the engine and the
// peers take turns at going first.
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
        double fScalar = 0;
        const auto [fEngine, fCopy] = TimeInTurn(
            r, [&] { return SecondsPerCall(engine); },
            [&] {
                const double f = SecondsPerCall(copy);
                fScalar = SecondsPerCall(scalar);
                return f;
            });
        mbs.push_back(uBytes / fEngine / 1e6);
        vsCopy.push_back(fEngine / fCopy);
        vsScalar.push_back(fEngine / fScalar);
    }
    std::sort(mbs.begin(), mbs.end());
    std::printf("%-40s %8.0f MB/s\n", strWhat.c_str(), mbs[mbs.size() / 2]);
    PrintMedianRatio("  time / memcpy of the same bytes", vsCopy);
    PrintMedianRatio("  time / plain loop (restrict, 64-bit words)", vsScalar);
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
    const int n = g_nSide;
    tmp.resize(g_uCells);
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
    const int n = g_nSide;
    std::memcpy(pOut, pIn, size_t(g_uCells) * 4);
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
    ORB::BaseGrid* pA = ORB::CreateGridByBits(32, g_nSide);
    Fill(*pA, 3);
    ORB::PushGrid(L, pA);
    lua_setglobal(L, "A");
    std::vector<float> out(g_uCells), tmp;
    const float* pIn = static_cast<const float*>(pA->m_pData);
    const uint32_t uBytes = 2 * g_uCells * 4;  // read the grid, write the result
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
    const int32_t n = g_nSide;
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
        ORB::BaseGrid* pA = ORB::CreateGridByBits(f.nBits, g_nSide);
        uint32_t uSeed = 5;
        for (uint32_t i = 0; i < g_uCells; ++i) {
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
        const uint32_t uBytes = CellBytes(*pA) + g_uCells * (bFloat ? 4u : 2u);
        std::vector<uint8_t> src(uBytes / 2 + 1), dst(uBytes / 2 + 1);
        auto copy = [&](int n) {
            for (int i = 0; i < n; ++i) {
                std::memcpy(dst.data(), src.data(), src.size());
                src[size_t(i) % src.size()] ^= dst[size_t(i * 7) % dst.size()];
            }
        };
        std::vector<float> fw(g_uCells), fr(g_uCells);
        std::vector<int16_t> iw(g_uCells), ir(g_uCells);
        auto scalar = [&](int n) {
            for (int i = 0; i < n; ++i) {
                if (f.bWave && bFloat)
                    benchmark::DoNotOptimize(HeapWave(g_nSide, 512, 512, 1.0f, 1.4142135f));
                else if (f.bWave)
                    benchmark::DoNotOptimize(BucketWave(g_nSide, 512, 512, 8, 11));
                else if (bFloat)
                    ScalarChamfer<float, float>(*pA, fw, fr, 1.0f, 1.4142135f, 4096.0f);
                else
                    ScalarChamfer<int16_t, int8_t>(*pA, iw, ir, 100, 141, int16_t(4 * g_nSide * 100));
            }
        };
        std::vector<double> mbs, vsCopy, vsScalar;
        for (int r = 0; r < kRounds; ++r) {
            double fScalar = 0;
            const auto [fEngine, fCopy] = TimeInTurn(
                r, [&] { return SecondsPerCall(engine); },
                [&] {
                    const double f = SecondsPerCall(copy);
                    fScalar = SecondsPerCall(scalar);
                    return f;
                });
            mbs.push_back(uBytes / fEngine / 1e6);
            vsCopy.push_back(fEngine / fCopy);
            vsScalar.push_back(fEngine / fScalar);
        }
        std::sort(mbs.begin(), mbs.end());
        std::printf("%-40s %8.0f MB/s\n", f.szName, mbs[mbs.size() / 2]);
        PrintMedianRatio("  time / memcpy of the same bytes", vsCopy);
        PrintMedianRatio(!f.bWave ? "  time / plain two-pass chamfer loop"
                         : bFloat ? "  time / Dijkstra with a binary heap"
                                  : "  time / Dijkstra with a bucket queue",
                         vsScalar);
        luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
        lua_pushnil(L);
        lua_setglobal(L, "A");
    }
}

// 1-bit grids: the logic operations in place and new, not, and the count of set cells (the
// average of a bit grid), against memcpy of the same bytes and a byte-wise plain loop.
void BenchBits(lua_State* L)
{
    ORB::BaseGrid* pA = ORB::CreateGridByBits(1, g_nSide);
    ORB::BaseGrid* pB = ORB::CreateGridByBits(1, g_nSide);
    Fill(*pA, 1);
    Fill(*pB, 2);
    ORB::PushGrid(L, pA);
    lua_setglobal(L, "A");
    ORB::PushGrid(L, pB);
    lua_setglobal(L, "B");
    const uint32_t uBytes = g_uCells / 8;
    const size_t uWords = g_uCells / 64;
    std::vector<uint64_t> out(uWords);
    uint64_t* a = static_cast<uint64_t*>(pA->m_pData);
    const uint64_t* b = static_cast<const uint64_t*>(pB->m_pData);
    volatile uint64_t uSink = 0;
    struct Row {
        const char* szName;
        const char* szCall;
        bool bFree;
        uint32_t uStreams;  // grids read and written
        std::function<void()> plain;
    };
    // The plain loops run on 64-bit words through restrict pointers, in place where the engine's
    // call is (on A itself, as the engine's does).
    auto andOp = [](uint64_t x, uint64_t y) { return x & y; };
    const Row rows[] = {
        {"UInt1 land_i", "A:land_i(B)", false, 3, [&] { LoopInPlace(a, b, uWords, andOp); }},
        {"UInt1 lor_i", "A:lor_i(B)", false, 3, [&] { LoopInPlace(a, b, uWords, [](uint64_t x, uint64_t y) { return x | y; }); }},
        {"UInt1 lxor_i", "A:lxor_i(B)", false, 3, [&] { LoopInPlace(a, b, uWords, [](uint64_t x, uint64_t y) { return x ^ y; }); }},
        {"UInt1 land new", "A:land(B)", true, 3, [&] { LoopNew(out.data(), static_cast<const uint64_t*>(a), b, uWords, andOp); }},
        {"UInt1 lnot_i", "A:lnot_i()", false, 2, [&] {
             uint64_t* __restrict p = a;
             for (size_t i = 0; i < uWords; ++i)
                 p[i] = ~p[i];
         }},
        {"UInt1 count (average)", "A:average()", false, 1,
         [&] {
             const uint64_t* __restrict p = a;
             uint64_t uCount = 0;
             for (size_t i = 0; i < uWords; ++i)
                 uCount += uint64_t(std::popcount(p[i]));
             uSink = uSink + uCount;
         }},
    };
    for (const Row& row : rows) {
        const int nChunk = LoadLoop(L, row.szCall, row.bFree);
        Measure(row.szName, row.uStreams * uBytes, [&](int n) { RunLoop(L, nChunk, n); },
                [&](int n) {
                    for (int i = 0; i < n; ++i)
                        row.plain();
                    uSink = uSink + out[size_t(n) % uWords];
                });
        luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
    }
    lua_pushnil(L);
    lua_setglobal(L, "A");
    lua_pushnil(L);
    lua_setglobal(L, "B");
}

// The new-grid forms timed in a fresh process and in a warm one.
struct FreshForm {
    const char* szName;
    int32_t nBits;
    int nCells;  // 0 random values, 1 a feature in about 4096 cells, 2 all set (an open grid)
    const char* szCall;
};
const FreshForm kFreshForms[] = {{"Int16 A + B new", 16, 0, "A:__add(B)"},
                                 {"Float32 blur(1) new", 32, 0, "A:blur(1)"},
                                 {"distance Float32 new", 32, 1, "A:distance()"},
                                 {"wave Int16 new", 16, 2, "A:wave(512, 512)"}};
constexpr int kFreshCalls = 10;

// Globals A and B for a form; returns the chunk that makes and frees one result.
int SetUpForm(lua_State* L, const FreshForm& form)
{
    for (const char* szName : {"A", "B"}) {
        ORB::BaseGrid* pGrid = ORB::CreateGridByBits(form.nBits, g_nSide);
        uint32_t uSeed = szName[0];
        if (form.nCells == 0)
            Fill(*pGrid, uSeed);
        else
            for (uint32_t i = 0; i < g_uCells; ++i) {
                uSeed = uSeed * 1664525u + 1013904223u;
                pGrid->SetInt(i, form.nCells == 2 || (uSeed >> 20) == 0 ? 1 : 0);
            }
        ORB::PushGrid(L, pGrid);
        lua_setglobal(L, szName);
    }
    return LoadLoop(L, form.szCall, true);
}

// Seconds of the first call and the mean of the first kFreshCalls calls after SetUpForm.
std::pair<double, double> TimeFirstCalls(lua_State* L, int nChunk)
{
    double fFirst = 0, fTotal = 0;
    for (int i = 0; i < kFreshCalls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        RunLoop(L, nChunk, 1);
        const double f = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fFirst = i == 0 ? f : fFirst;
        fTotal += f;
    }
    return {fFirst, fTotal / kFreshCalls};
}

// The child's side: form k in this fresh process; prints the first call and the mean.
int RunFresh(lua_State* L, int k)
{
    const int nChunk = SetUpForm(L, kFreshForms[k]);
    const auto [fFirst, fMean] = TimeFirstCalls(L, nChunk);
    std::printf("%.9f %.9f\n", fFirst, fMean);
    return 0;
}

// Each form alternately in a fresh process (this program started again) and here after warming
// up: the first call and the mean of the first calls, fresh over warm.
void BenchFresh(lua_State* L, const char* szSelf)
{
    std::printf("new-grid forms: a fresh process against a warm heap (%d calls)\n", kFreshCalls);
    // At 4096 the arithmetic and blur forms (the distance and wave forms cost seconds a call).
    const int nForms = g_nSide <= 1024 ? int(std::size(kFreshForms)) : 2;
    for (int k = 0; k < nForms; ++k) {
        const int nChunk = SetUpForm(L, kFreshForms[k]);
        std::vector<double> firsts, means;
        for (int r = 0; r < kRounds; ++r) {
            const std::string strCommand =
                std::string("'") + szSelf + "' --fresh " + std::to_string(k) + " " + std::to_string(g_nSide);
            double fFreshFirst = 0, fFreshMean = 0;
            if (FILE* pChild = popen(strCommand.c_str(), "r")) {
                if (std::fscanf(pChild, "%lf %lf", &fFreshFirst, &fFreshMean) != 2)
                    fFreshFirst = fFreshMean = 0;
                pclose(pChild);
            }
            TimeFirstCalls(L, nChunk);  // warm-up
            const auto [fWarmFirst, fWarmMean] = TimeFirstCalls(L, nChunk);
            firsts.push_back(fFreshFirst / fWarmMean);
            means.push_back(fFreshMean / fWarmMean);
        }
        std::printf("%s\n", kFreshForms[k].szName);
        PrintMedianRatio("  first call fresh / warm", firsts);
        PrintMedianRatio("  mean of first calls fresh / warm", means);
        luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
    }
    lua_pushnil(L);
    lua_setglobal(L, "A");
    lua_pushnil(L);
    lua_setglobal(L, "B");
}

// Int16, Int8 + Int16, Float32 and 1-bit add, plain and scaled, in place and new.
void BenchAdds(lua_State* L)
{
    const Config configs[] = {{"Int16 + Int16", 16, 16}, {"Int8 + Int16", 8, 16}, {"Float32 + Float32", 32, 32},
                              {"UInt1 + UInt1", 1, 1}};
    for (const Config& c : configs) {
        ORB::BaseGrid* pA = ORB::CreateGridByBits(c.nBitsA, g_nSide);
        ORB::BaseGrid* pB = ORB::CreateGridByBits(c.nBitsB, g_nSide);
        ORB::BaseGrid* pOut = ORB::CreateGridByBits(c.nBitsA, g_nSide);
        Fill(*pA, 1);
        Fill(*pB, 2);
        ORB::PushGrid(L, pA);
        lua_setglobal(L, "A");
        ORB::PushGrid(L, pB);
        lua_setglobal(L, "B");
        for (int nScale : {0, 1, 2})
            for (bool bInPlace : {true, false}) {
                // The divisor 3 only for Int16: the general division (2 is a shift).
                if (nScale == 2 && c.nBitsA != 16)
                    continue;
                std::string strCall = std::string(bInPlace ? "A:add_i(B" : "A:__add(B") +
                                      (nScale == 1 ? ", 3, 2)" : nScale == 2 ? ", 100, 3)" : ")");
                int nChunk = LoadLoop(L, strCall, !bInPlace);
                auto engine = [&](int n) { RunLoop(L, nChunk, n); };
                // Read a and b, write the result.
                uint32_t uBytes = 2 * CellBytes(*pA) + CellBytes(*pB);
                auto scalar = [&](int n) {
                    for (int i = 0; i < n; ++i)
                        ScalarAdd(bInPlace ? *pA : *pOut, *pA, *pB, nScale);
                };
                std::string strWhat = std::string(c.szName) + (nScale == 1 ? " scaled 3/2" : nScale == 2 ? " scaled 100/3" : "") +
                                      (bInPlace ? " in place" : " new");
                Measure(strWhat, uBytes, engine, scalar);
                luaL_unref(L, LUA_REGISTRYINDEX, nChunk);
            }
        lua_pushnil(L);
        lua_setglobal(L, "A");
        lua_pushnil(L);
        lua_setglobal(L, "B");
        delete pOut;
        // The grids go back to the pool now, not whenever the collector would come to them.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
}

}  // namespace

// Both sides, or the one given ("grids 4096"); "--fresh form side" is the child of BenchFresh.
int main(int argc, char** argv)
{
    lua_State* L = ORB::CreateLuaState();
    ORB::g_pLuaState = L;
    ORB::LuaRegisterGrid(L);
    if (argc == 4 && std::strcmp(argv[1], "--fresh") == 0) {
        SetSide(std::clamp(std::atoi(argv[3]), 64, 4096));
        return RunFresh(L, std::clamp(std::atoi(argv[2]), 0, int(std::size(kFreshForms)) - 1));
    }
    std::vector<int32_t> sides = {1024, 4096};
    if (argc == 2)
        sides = {std::clamp(std::atoi(argv[1]), 64, 4096)};
    for (int32_t nSide : sides) {
        SetSide(nSide);
        std::printf("== %d x %d cells\n", nSide, nSide);
        BenchBits(L);
        BenchAdds(L);
        // The filters and distance fields at the smaller side only: their plain peers (Dijkstra
        // over 16M cells) would take minutes a round at 4096.
        if (nSide <= 1024) {
            BenchNeighbourhood(L);
            BenchDistanceFields(L);
        }
        BenchFresh(L, argv[0]);
    }
    ORB::CloseLuaState();
    return 0;
}
