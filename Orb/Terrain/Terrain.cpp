// The terrain model: sizes, shared map buffers, the ten pass grids, height and passability queries, dirty boxes and persistence.
#include "Orb/Terrain/Terrain.h"

#include "Orb/Terrain/TerrainFlattening.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crIntSat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace ORB {

// Keeps a terrain's sizes, map arrays and pass grids in step and answers height, water and
// passability queries from them. Init and Persist both derive ten sizes from two vertex counts,
// bind the process-wide buffers and fill the grid slots. Point queries interpolate in those
// arrays, while area queries first group their samples into runs so that huge areas stay cheap.
// Changes are reported as world boxes, which gather under m_Lock until a Take call empties them.
// Because the buffers are shared, their content belongs to whichever terrain wrote last.
const char g_szErrTerrainFile[] = "file";
const char g_szErrTerrainSize[] = "size";

// Advanced by the constructor and by a successful read in Persist, so one Terrain object gets a
// new number when it is loaded again. Init and a failed read leave the number alone.
int32_t g_nTerrainSerial = 0;

namespace {

// The process-wide map buffers: allocated once, never freed, bound by every terrain.
uint16_t* s_pHeightBuffer = nullptr;
uint16_t* s_pWaterBuffer = nullptr;
// One byte per tile, where the height buffers take two per vertex: 1025 * 1025 = 1050625 bytes
// here and twice that, 2101250, there.
uint8_t* s_pTypeBuffer = nullptr;
uint8_t* s_pEffectiveTypeBuffer = nullptr;

// The index is the slot number of GridSlot and the order of the saved record. The ocean grid must
// stay last, because Init and Persist recognise its different size by kGridCount - 1.
const char* const s_GridNames[Terrain::kGridCount] = {
    "m_pLandPassMap",     "m_pWideLandPassMap",  "m_pForceImpassMap", "m_pForcePassMap", "m_pOrigWaterPassMap",
    "m_pWaterPassMap",    "m_pDeepWaterPassMap", "m_pGateMap",        "m_pRoadMap",      "m_pOceanWaterMap"};
// Start values that Init hands to the new grids. Slots 4 to 6, the water grids, start set here,
// whereas ClearPassMaps leaves them clear.
const bool s_GridInitial[Terrain::kGridCount] = {true, true, false, false, true, true, true, false, false, false};

// ceil(v / cell) for v >= 0, and a plain truncating division below.
int CeilDiv(int v, int nCell)
{
    // With a cell of 300, 301 gives 600 / 300 = 2 and 300 gives 599 / 300 = 1, so an exclusive
    // maximum takes in a partly covered cell.
    return v > 0 ? (v + nCell - 1) / nCell : v / nCell;
}

TAV::Box CellBox(const TAV::Box& world, int nCell, int nCountX, int nCountY)
{
    // The minimum rounds down and the maximum up, so partly touched cells count: 450..900 in cells
    // of 600 becomes 0..2.
    return TAV::Box{{std::max(world.min.x / nCell, 0), std::max(world.min.y / nCell, 0)},
                    {std::min(CeilDiv(world.max.x, nCell), nCountX), std::min(CeilDiv(world.max.y, nCell), nCountY)}};
}

// Samples of one axis of an area walk that read the same heights: one run of count samples at
// position nAt, nNearest the smallest distance of one of them from the centre.
struct SampleRun {
    // The coordinate to read heights at. For a run past an edge it is 0 or nEdge and not where the
    // samples really lie, which is why nNearest is kept separately from the true positions.
    int32_t nAt;
    int64_t nCount;
    int64_t nNearest;
};

constexpr int kSampleStep = 150;

// The samples from centre - half (inclusive) to centre + half (exclusive), every 150 units, as
// runs. Heights and water read the first row or column at and before 0 and the last one from
// nEdge on, so the samples there form one run each and the walk costs at most the map's size
// however far the area reaches (past the int32 range too). Samples inside are runs of one, in
// order, so an area inside the map is walked sample by sample as before.
std::vector<SampleRun> SampleRuns(int32_t nCentre, int32_t nHalf, int64_t nEdge)
{
    // A map of at most 1025 vertices is 307200 units wide, so there are at most 2048 single runs
    // plus the two edge runs per axis.
    std::vector<SampleRun> runs;
    const int64_t nFrom = int64_t(nCentre) - nHalf, nTo = int64_t(nCentre) + nHalf;
    // A half size of 0 or less yields no runs, and the callers then see no samples at all.
    if (nTo <= nFrom)
        return runs;
    // Rounds up because the start is included: half 200 spans 400 units and gives 549 / 150 = 3
    // samples, at -200, -50 and 100 from the centre.
    const int64_t n = (nTo - nFrom + kSampleStep - 1) / kSampleStep;
    auto At = [nFrom](int64_t k) { return nFrom + k * kSampleStep; };
    // Distance falls until index half / step and rises after it, so only that index and the next
    // can be nearest. With half 200 they are 1 and 2, at distances 50 and 100, giving 50; the
    // clamp keeps the choice inside the run.
    auto Nearest = [&](int64_t k0, int64_t k1) {
        const int64_t k = std::clamp(int64_t(nHalf) / kSampleStep, k0, k1);
        int64_t d = std::abs(At(k) - nCentre);
        if (k < k1)
            d = std::min(d, std::abs(At(k + 1) - nCentre));
        return d;
    };
    int64_t k = 0;
    if (At(0) <= 0) {
        // Last index at or before 0: from -400 it is 400 / 150 = 2, at -100, and index 3 at 50 is
        // already inside. The limit n - 1 covers an area that ends before 0.
        const int64_t kLast = std::min(n - 1, -nFrom / kSampleStep);
        runs.push_back({0, kLast + 1, Nearest(0, kLast)});
        k = kLast + 1;
    }
    for (; k < n && At(k) < nEdge; ++k)
        runs.push_back({int32_t(At(k)), 1, std::abs(At(k) - nCentre)});
    // What remains lies at or past nEdge. On an empty map nEdge is 0, so this run also takes the
    // samples above 0.
    if (k < n)
        runs.push_back({int32_t(nEdge), n - k, Nearest(k, n - 1)});
    return runs;
}

// The samples of a pair lie 100 units apart, so a difference times 0.01 is a slope. With hL 200
// and hR 100 the vector is (1, 0, 1), scaled to about (0.707, 0, 0.707): it leans towards the
// lower side.
TAV::Vec3f NormalFromSamples(int hL, int hR, int hU, int hD)
{
    const float vx = float(hL - hR) * 0.01f;
    const float vy = float(hU - hD) * 0.01f;
    const float vz = 1.0f;
    const float r = TerrainRecipSqrt(vx * vx + vy * vy + vz * vz);
    return {vx * r, vy * r, r};
}

} // namespace

float TerrainRecipSqrt(float v)
{
    // A correctly rounded first estimate, so the result does not depend on the processor's
    // approximate reciprocal square root; the Newton step keeps the designed refinement.
    const float r0 = 1.0f / std::sqrt(v + 1.2e-38f);
    // An exact estimate is left as it is: v = 4 and r0 = 0.5 give the factor 1.5 - 0.5 = 1. For v
    // = 0 the small addend above keeps r0 finite.
    return (1.5f - 0.5f * v * r0 * r0) * r0;
}

Terrain::Terrain()
{
    m_nSerial = g_nTerrainSerial++;
    // The sizes are still 0, so the windows are empty boxes until Init or Persist sets them again.
    InitBounds();
}

Terrain::~Terrain()
{
    // Must run in the body, while m_pFlattening still owns the tables; the member is destroyed
    // afterwards. The pointer is null if flattening was never prepared.
    TerrainFlattening::ForgetTables(m_pFlattening.get());
    FreePassMaps();
}

// Hands out the address of the field, so callers can read, replace or release a grid by number.
// The index is not checked and must be 0..9, and the order here must match s_GridNames and
// s_GridInitial.
PassGrid** Terrain::GridSlot(int i)
{
    PassGrid** const slots[kGridCount] = {&m_pLandPassMap,      &m_pWideLandPassMap, &m_pForceImpassMap, &m_pForcePassMap,
                                          &m_pOrigWaterPassMap, &m_pWaterPassMap,    &m_pDeepWaterPassMap, &m_pGateMap,
                                          &m_pRoadMap,          &m_pOceanWaterMap};
    return slots[i];
}

// Each buffer is tested on its own, so a call after a partial failure asks only for those still
// absent. They have the size of the largest map and need no regrowing when a bigger terrain
// follows.
bool Terrain::AllocMapBuffers()
{
    if (!s_pHeightBuffer)
        s_pHeightBuffer = static_cast<uint16_t*>(TAV::MemAlloc(kHeightBufferBytes));
    if (!s_pWaterBuffer)
        s_pWaterBuffer = static_cast<uint16_t*>(TAV::MemAlloc(kHeightBufferBytes));
    if (!s_pTypeBuffer)
        s_pTypeBuffer = static_cast<uint8_t*>(TAV::MemAlloc(kTypeBufferBytes));
    if (!s_pEffectiveTypeBuffer)
        s_pEffectiveTypeBuffer = static_cast<uint8_t*>(TAV::MemAlloc(kTypeBufferBytes));
    return s_pHeightBuffer && s_pWaterBuffer && s_pTypeBuffer && s_pEffectiveTypeBuffer;
}

void Terrain::BindMapBuffers()
{
    m_pHeightMap = s_pHeightBuffer;
    m_pWaterHeightMap = s_pWaterBuffer;
    m_pTypeMap = s_pTypeBuffer;
    m_pEffectiveTypeMap = s_pEffectiveTypeBuffer;
}

// For 513 vertices a side has 512 tiles, 257 water vertices, 2048 pass cells and 153600 world
// units. Persist compares a stored record with this result, so a change here makes existing saves
// unreadable.
void Terrain::ComputeSizes(int nW, int nH, int32_t sizes[10])
{
    sizes[0] = nW;
    sizes[1] = nH;
    sizes[2] = nW > 0 ? nW - 1 : 0;
    sizes[3] = nH > 0 ? nH - 1 : 0;
    // Counts water vertices, one more than the cells: (153900 + 299) / 600 + 1 = 257 corners for
    // 256 cells.
    sizes[4] = nW > 0 ? (nW * HTILE_SIZE + 299) / WTILE_SIZE + 1 : 0;
    sizes[5] = nH > 0 ? (nH * HTILE_SIZE + 299) / WTILE_SIZE + 1 : 0;
    sizes[6] = sizes[2] * HTILE_SIZE / PTILE_SIZE;
    sizes[7] = sizes[3] * HTILE_SIZE / PTILE_SIZE;
    sizes[8] = sizes[2] * HTILE_SIZE;
    sizes[9] = sizes[3] * HTILE_SIZE;
}

// Changes the numbers alone. The caller must also replace the grids and call InitBounds, or they
// would still describe the former size.
void Terrain::SetSizes(int nW, int nH)
{
    int32_t sizes[10];
    ComputeSizes(nW, nH, sizes);
    m_nHMapWidth = sizes[0];
    m_nHMapHeight = sizes[1];
    m_nTMapWidth = sizes[2];
    m_nTMapHeight = sizes[3];
    m_nWMapWidth = sizes[4];
    m_nWMapHeight = sizes[5];
    m_nPMapWidth = sizes[6];
    m_nPMapHeight = sizes[7];
    m_nMapWidth = sizes[8];
    m_nMapHeight = sizes[9];
}

const char* Terrain::Init(int nW, int nH)
{
    // Tested before anything is released, so a refused size leaves the present terrain usable.
    if (!IsValidSide(nW) || !IsValidSide(nH))
        return TAV::FormatError(g_szErrTerrainSize, "terrain of %d x %d vertices", nW, nH);
    FreePassMaps();
    SetSizes(nW, nH);
    InitBounds();
    const char* szErr = nullptr;
    if (!AllocMapBuffers())
        szErr = TAV::FormatError(TAV::g_szErrAllocation, "terrain map buffers");
    BindMapBuffers();
    for (int i = 0; i < kGridCount && !szErr; ++i) {
        // The ocean grid has one cell per 600 units, padded to whole blocks of 64: a side of 17
        // vertices has 4800 / 600 = 8 cells and gets 64. The other nine have one cell per 75
        // units.
        const bool bOcean = i == kGridCount - 1;
        const uint32_t uW = bOcean ? uint32_t(OceanSide(m_nMapWidth)) : uint32_t(m_nPMapWidth);
        const uint32_t uH = bOcean ? uint32_t(OceanSide(m_nMapHeight)) : uint32_t(m_nPMapHeight);
        PassGrid* pGrid = TAV::New<PassGrid>(uW, uH, s_GridInitial[i], s_GridNames[i]);
        // Two failures are possible: no object, or an object without its cell storage. Deleting
        // null is harmless, so one branch handles both.
        if (!pGrid || !pGrid->IsAllocated()) {
            delete pGrid;
            szErr = TAV::FormatError(TAV::g_szErrAllocation, "terrain grid %s", s_GridNames[i]);
        } else {
            *GridSlot(i) = pGrid;
        }
    }
    if (szErr) {
        // No grid may stay null behind a terrain that claims a size.
        FreePassMaps();
        SetSizes(0, 0);
        InitBounds();
    }
    return szErr;
}

// Also runs on slots that are still null, as in the first Init of a new terrain. The shared map
// buffers are not touched.
void Terrain::FreePassMaps()
{
    for (int i = 0; i < kGridCount; ++i)
        TAV::DeletePersistent(*GridSlot(i));
}

void Terrain::ClearPassMaps()
{
    for (int i = 0; i < kGridCount; ++i)
        if (PassGrid* pGrid = *GridSlot(i))
            pGrid->Clear(i < 2);
}

void Terrain::ClearAll()
{
    // The four pointers are bound together, so one test stands for them. Just the part of each
    // buffer that this map uses is zeroed; heights take two bytes each, hence the factor 2.
    if (m_pHeightMap) {
        memset(m_pTypeMap, 0, size_t(m_nTMapWidth) * m_nTMapHeight);
        memset(m_pEffectiveTypeMap, 0, size_t(m_nTMapWidth) * m_nTMapHeight);
        memset(m_pHeightMap, 0, size_t(m_nHMapWidth) * m_nHMapHeight * 2);
        memset(m_pWaterHeightMap, 0, size_t(m_nWMapWidth) * m_nWMapHeight * 2);
    }
    ClearPassMaps();
    InitBounds();
}

void Terrain::InitBounds()
{
    // A valid map side is a multiple of 16 * 300 = 4800 units, so the divisions below are exact.
    // The height window of 513 vertices ends at 512, the tile count.
    m_WorldBounds = TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}};
    m_HeightBounds = TAV::Box{{0, 0}, {m_nMapWidth / HTILE_SIZE, m_nMapHeight / HTILE_SIZE}};
    m_TypeBounds = m_HeightBounds;
    m_WaterBounds = TAV::Box{{0, 0}, {m_nMapWidth / WTILE_SIZE, m_nMapHeight / WTILE_SIZE}};
    m_PassBounds = TAV::Box{{0, 0}, {m_nMapWidth / PTILE_SIZE, m_nMapHeight / PTILE_SIZE}};
}

// A box 3000..3300 grows to 2100..4200, which is 7..14 in height cells, 3..7 in water cells and
// 28..56 in pass cells. The narrowed window stays in force until InitBounds restores the whole
// map.
void Terrain::RestrictBounds(const TAV::Box& box)
{
    TAV::Box grown = box;
    grown.Grow(900);
    m_WorldBounds = TAV::Box::Intersect(grown, TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}});
    m_HeightBounds = CellBox(m_WorldBounds, HTILE_SIZE, m_nHMapWidth, m_nHMapHeight);
    m_TypeBounds = CellBox(m_WorldBounds, TTILE_SIZE, m_nTMapWidth, m_nTMapHeight);
    m_WaterBounds = CellBox(m_WorldBounds, WTILE_SIZE, m_nWMapWidth, m_nWMapHeight);
    m_PassBounds = CellBox(m_WorldBounds, PTILE_SIZE, m_nPMapWidth, m_nPMapHeight);
}

int Terrain::GetHeight(const TAV::Point& p) const
{
    // The sampler needs two vertices per axis to interpolate. Both sides are set together and are
    // either valid or 0, so testing the width is enough, and a terrain without a map reads as
    // height 0.
    if (m_nHMapWidth < 2)
        return 0;
    return SampleHeightMap(p, HTILE_SIZE, m_pHeightMap, m_nHMapWidth, m_nHMapHeight);
}

int Terrain::GetWaterHeight(const TAV::Point& p) const
{
    if (m_nWMapWidth < 2)
        return 0;
    return SampleHeightMap(p, WTILE_SIZE, m_pWaterHeightMap, m_nWMapWidth, m_nWMapHeight);
}

int Terrain::GetSurfaceHeight(const TAV::Point& p) const
{
    return std::max(GetHeight(p), GetWaterHeight(p));
}

int Terrain::GetSurfaceSample(int x, int y) const
{
    return GetSurfaceHeight(TAV::Point{x, y});
}

TAV::Vec3f Terrain::GetNormal(const TAV::Point& p) const
{
    // Saturated: a point at the ends of the range (an object placed without a position) reads
    // the edge instead of wrapping to the far side.
    const int32_t x0 = TAV::SaturateInt32(int64_t(p.x) - 50), x1 = TAV::SaturateInt32(int64_t(p.x) + 50);
    const int32_t y0 = TAV::SaturateInt32(int64_t(p.y) - 50), y1 = TAV::SaturateInt32(int64_t(p.y) + 50);
    return NormalFromSamples(GetHeight({x0, p.y}), GetHeight({x1, p.y}), GetHeight({p.x, y0}), GetHeight({p.x, y1}));
}

// The greater of ground and water is chosen at each of the four samples before the differences are
// taken, so across a shoreline the normal blends the bank with the water surface.
TAV::Vec3f Terrain::GetSurfaceNormal(const TAV::Point& p) const
{
    const int32_t x0 = TAV::SaturateInt32(int64_t(p.x) - 50), x1 = TAV::SaturateInt32(int64_t(p.x) + 50);
    const int32_t y0 = TAV::SaturateInt32(int64_t(p.y) - 50), y1 = TAV::SaturateInt32(int64_t(p.y) + 50);
    return NormalFromSamples(GetSurfaceSample(x0, p.y), GetSurfaceSample(x1, p.y), GetSurfaceSample(p.x, y0),
                             GetSurfaceSample(p.x, y1));
}

void Terrain::GetAreaHeightStats(int nHalf, const TAV::Point& p, bool bWithWater, int* pMin, int* pMax,
                                 int* pAvg) const
{
    // The minimum follows the ground alone, while the maximum and the sums follow the greater of
    // ground and water. The large start value is also what the caller gets when there are no
    // samples.
    float fMin = 100000000.0f, fMax = 0.0f, fSum = 0.0f;
    // The exact sum beside the single-precision one: a run stands for up to 2^50 samples, and a
    // flat map must average to its height however many there are.
    unsigned __int128 uExactSum = 0;
    int64_t nSamples = 0;
    bool bRuns = false;
    const std::vector<SampleRun> xs = SampleRuns(p.x, nHalf, SampleEdgeX());
    const std::vector<SampleRun> ys = SampleRuns(p.y, nHalf, SampleEdgeY());
    for (const SampleRun& y : ys) {
        for (const SampleRun& x : xs) {
            const TAV::Point s{x.nAt, y.nAt};
            const int t = GetHeight(s);
            const int v = std::max(t, bWithWater ? GetWaterHeight(s) : 0);
            // A pair of runs stands for a rectangle of samples: 10 across and 4 down count as 40.
            const int64_t nCount = x.nCount * y.nCount;
            fMin = std::min(fMin, float(t));
            fMax = std::max(fMax, float(v));
            // Not weighted by nCount, because this sum is used only when each count was 1.
            fSum += float(v);
            // A 16-bit height times 2^50 samples needs up to 66 bits, more than a 64-bit sum could
            // hold.
            uExactSum += (unsigned __int128)(uint32_t(v)) * uint64_t(nCount);
            nSamples += nCount;
            bRuns |= nCount > 1;
        }
    }
    if (pMin)
        *pMin = int(fMin);
    if (pMax)
        *pMax = int(fMax);
    // Sample by sample the average is the single-precision one; with runs it is the exact mean.
    if (pAvg)
        *pAvg = nSamples == 0 ? 0 : bRuns ? int(uExactSum / uint64_t(nSamples)) : int(fSum / float(nSamples));
}

// The comparison is strict: water exactly level with the ground does not count, nor does a terrain
// without a map.
bool Terrain::IsUnderWater(const TAV::Point& p) const
{
    return GetHeight(p) < GetWaterHeight(p);
}

bool Terrain::IsWaterInRange(const TAV::Point& p, int nRadius) const
{
    // Distances do not exceed the radius on either axis, so each square stays below 2^62 and the
    // sum of two fits in 64 bits.
    const uint64_t r2 = uint64_t(int64_t(nRadius) * nRadius);
    const std::vector<SampleRun> xs = SampleRuns(p.x, nRadius, SampleEdgeX());
    const std::vector<SampleRun> ys = SampleRuns(p.y, nRadius, SampleEdgeY());
    // A run is in range when its sample nearest the centre is.
    for (const SampleRun& x : xs) {
        for (const SampleRun& y : ys) {
            const TAV::Point s{x.nAt, y.nAt};
            // Cuts the sampled square down to a circle before any height is read. With radius 150
            // the sample at (-150, -150) has 45000 against 22500 and is skipped. A radius of 0 has
            // no samples and gives false even over water.
            if (uint64_t(x.nNearest * x.nNearest) + uint64_t(y.nNearest * y.nNearest) <= r2 &&
                GetHeight(s) < GetWaterHeight(s))
                return true;
        }
    }
    return false;
}

int64_t Terrain::SampleEdgeX() const
{
    // The 0 matters for an empty map, where the other two values are -300 and -600.
    return std::max({int64_t(m_nHMapWidth - 1) * HTILE_SIZE, int64_t(m_nWMapWidth - 1) * WTILE_SIZE, int64_t(0)});
}

int64_t Terrain::SampleEdgeY() const
{
    return std::max({int64_t(m_nHMapHeight - 1) * HTILE_SIZE, int64_t(m_nWMapHeight - 1) * WTILE_SIZE, int64_t(0)});
}

// Takes world coordinates and converts them to cells itself. Without the grid the answer is false.
bool Terrain::IsOceanWaterCell(int x, int y) const
{
    return m_pOceanWaterMap && m_pOceanWaterMap->Get(x / WTILE_SIZE, y / WTILE_SIZE);
}

bool Terrain::IsOceanWater(const TAV::Point& p) const
{
    if (!(GetHeight(p) < GetWaterHeight(p)))
        return false;
    // Heights past the border read the edge, so the cell lookup is pulled inside as well: x =
    // 153600 on a map that wide becomes 153599 and reads cell 255. The inner maximum keeps the
    // clamp's limits in order on an empty map.
    const int x = std::clamp(p.x, 0, std::max(m_nMapWidth - 1, 0));
    const int y = std::clamp(p.y, 0, std::max(m_nMapHeight - 1, 0));
    return IsOceanWaterCell(x, y);
}

// Requested bits combine with AND, so mask 5 needs both land and water set, and mask 0 passes
// everywhere. A grid that does not exist counts as impassable.
bool Terrain::IsPassableCell(int nMask, int x, int y) const
{
    auto Has = [x, y](const PassGrid* pGrid) { return pGrid && pGrid->Get(x, y); };
    if ((nMask & 1) && !Has(m_pLandPassMap))
        return false;
    if ((nMask & 2) && !Has(m_pWideLandPassMap))
        return false;
    if ((nMask & 4) && !Has(m_pWaterPassMap))
        return false;
    return true;
}

bool Terrain::IsPassable(int nMask, const TAV::Point& p) const
{
    return IsPassableCell(nMask, p.x / PTILE_SIZE, p.y / PTILE_SIZE);
}

bool Terrain::IsPassableOnWater(const TAV::Point& p) const
{
    const int x = p.x / PTILE_SIZE, y = p.y / PTILE_SIZE;
    // Either grid is enough here, so a forced cell passes even where the water grid is clear.
    // IsPassable does not consult the force grid.
    return (m_pWaterPassMap && m_pWaterPassMap->Get(x, y)) || (m_pForcePassMap && m_pForcePassMap->Get(x, y));
}

uint32_t Terrain::HashPassability() const
{
    // An absent grid hashes like an empty one, so the result is defined before Init too; with both
    // absent the two halves cancel to 0.
    const uint32_t uWide = m_pWideLandPassMap ? m_pWideLandPassMap->Hash() : PassGrid().Hash();
    const uint32_t uLand = m_pLandPassMap ? m_pLandPassMap->Hash() : PassGrid().Hash();
    return uWide ^ uLand;
}

void Terrain::SetOceanWaterFromGrid(const int32_t* pCells, int nStride)
{
    if (!m_pOceanWaterMap)
        return;
    m_pOceanWaterMap->Clear(false);
    m_pOceanWaterMap->Compact();
    // Covers the real map and not the padded grid: for 17 vertices 8 of the 64 columns are read,
    // and the padding stays clear.
    const int nCols = m_nMapWidth / WTILE_SIZE, nRows = m_nMapHeight / WTILE_SIZE;
    for (int y = 0; y < nRows; ++y)
        for (int x = 0; x < nCols; ++x)
            if (pCells[size_t(y) * nStride + x] != 0)
                m_pOceanWaterMap->Set(x, y, true);
    m_pOceanWaterMap->Compact();
}

// The dirty argument is one of the three boxes m_Lock guards, so it is touched only after locking.
// The mutex is not recursive, so a caller must not already hold it.
void Terrain::AddDirty(TAV::Box& dirty, const TAV::Box& box)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const TAV::Box clipped = TAV::Box::Intersect(box, TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}});
    // A box wholly off the map comes out of the intersection with min above max; adding it would
    // stretch the dirty box with meaningless corners.
    if (clipped.min.x > clipped.max.x || clipped.min.y > clipped.max.y)
        return;
    if (clipped.HasZ() && clipped.min.z > clipped.max.z)
        return;
    dirty.AddBox(clipped);
}

void Terrain::InvalidateHeight(const TAV::Box& box)
{
    AddDirty(m_HeightDirtyBox, box);
}

void Terrain::InvalidateType(const TAV::Box& box)
{
    AddDirty(m_TypeDirtyBox, box);
}

void Terrain::InvalidatePassability(const TAV::Box& box)
{
    AddDirty(m_PassDirtyBox, box);
}

void Terrain::InvalidateAllHeights()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Assigned and not merged, because the whole map already contains any clipped box that was
    // waiting.
    m_HeightDirtyBox = TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}};
}

void Terrain::InvalidateAllTypes()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_TypeDirtyBox = TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}};
}

void Terrain::InvalidateAllPassability()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_PassDirtyBox = TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}};
}

// Copy and reset happen under one lock, so a box added by another thread lands either in this
// result or in the next one and is not lost.
TAV::Box Terrain::TakeHeightDirtyBox()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const TAV::Box box = m_HeightDirtyBox;
    m_HeightDirtyBox = TAV::Box{};
    return box;
}

TAV::Box Terrain::TakeTypeDirtyBox()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const TAV::Box box = m_TypeDirtyBox;
    m_TypeDirtyBox = TAV::Box{};
    return box;
}

// Copies without resetting, unlike the two Take methods, so the box stays and keeps growing with
// later additions.
TAV::Box Terrain::GetPassDirtyBox()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_PassDirtyBox;
}

void Terrain::ScaleHeights(int a, int b)
{
    if (b == 0 || !m_pHeightMap)
        return;
    auto Scale = [a, b](uint16_t v) {
        // The product wraps in 32 bits by design; INT_MIN / -1 is negated the same way.
        const int32_t nProduct = int32_t(uint32_t(v) * uint32_t(a));
        const int32_t nResult = b == -1 ? int32_t(0u - uint32_t(nProduct)) : nProduct / b;
        // Keeps the low 16 bits and does not clamp: 40000 doubled is 80000, stored as 14464.
        return uint16_t(nResult);
    };
    const size_t uHeights = size_t(m_nHMapWidth) * m_nHMapHeight;
    for (size_t i = 0; i < uHeights; ++i)
        m_pHeightMap[i] = Scale(m_pHeightMap[i]);
    const size_t uWater = size_t(m_nWMapWidth) * m_nWMapHeight;
    for (size_t i = 0; i < uWater; ++i)
        m_pWaterHeightMap[i] = Scale(m_pWaterHeightMap[i]);
    // Marks heights alone; type and pass data are neither changed nor marked here.
    InvalidateAllHeights();
}

const char* Terrain::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting() != 0;
    // A local copy in the order of ComputeSizes. Reading fills this copy, so a broken record
    // leaves the terrain's own sizes as they were.
    int32_t sizes[10] = {m_nHMapWidth, m_nHMapHeight, m_nTMapWidth, m_nTMapHeight, m_nWMapWidth,
                         m_nWMapHeight, m_nPMapWidth, m_nPMapHeight, m_nMapWidth,   m_nMapHeight};
    for (int32_t& n : sizes)
        if (const char* szErr = pStream->Persist(n))
            return szErr;
    if (!bWriting) {
        if (!IsValidSide(sizes[0]) || !IsValidSide(sizes[1]))
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "terrain of %d x %d vertices", sizes[0], sizes[1]);
        int32_t want[10];
        ComputeSizes(sizes[0], sizes[1], want);
        // The eight derived numbers must agree with the two sides. This also bounds the byte
        // counts computed below, so the later copies cannot run past the shared buffers.
        if (memcmp(sizes, want, sizeof(want)) != 0)
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "terrain sizes do not match %d x %d vertices",
                                    sizes[0], sizes[1]);
        if (!AllocMapBuffers())
            return TAV::FormatError(TAV::g_szErrAllocation, "terrain map buffers");
    }
    const uint32_t uHeights = uint32_t(sizes[0]) * uint32_t(sizes[1]) * 2;
    const uint32_t uWater = uint32_t(sizes[4]) * uint32_t(sizes[5]) * 2;
    const uint32_t uTypes = uint32_t(sizes[2]) * uint32_t(sizes[3]);
    if (bWriting) {
        // Writes from the shared buffers, so this terrain must be the one whose data they hold.
        // The order of heights, water, types and effective types has to match the reading loop.
        for (auto [pData, uBytes] : {std::pair<void*, uint32_t>{s_pHeightBuffer, uHeights}, {s_pWaterBuffer, uWater},
                                     {s_pTypeBuffer, uTypes}, {s_pEffectiveTypeBuffer, uTypes}})
            if (const char* szErr = pStream->PersistRaw(pData, uBytes))
                return szErr;
        for (int i = 0; i < kGridCount; ++i)
            if (const char* szErr = TAV::PersistBitGridRef(pStream, *GridSlot(i)))
                return szErr;
        return nullptr;
    }
    // The arrays are read aside and go into the shared buffers (which the live terrain reads: only
    // one terrain holds map data at a time) only once the whole record has been read and checked.
    std::vector<uint8_t> heights(uHeights), water(uWater), types(uTypes), effectiveTypes(uTypes);
    for (std::vector<uint8_t>* pArray : {&heights, &water, &types, &effectiveTypes})
        if (const char* szErr = pStream->PersistRaw(pArray->data(), uint32_t(pArray->size())))
            return szErr;
    // Fresh grids, installed only when all ten fit the stored map.
    PassGrid* read[kGridCount] = {};
    const char* szErr = nullptr;
    for (int i = 0; i < kGridCount && !szErr; ++i) {
        if ((szErr = TAV::PersistBitGridRef(pStream, read[i])))
            break;
        const bool bOcean = i == kGridCount - 1;
        const uint32_t uW = bOcean ? uint32_t(OceanSide(sizes[8])) : uint32_t(sizes[6]);
        const uint32_t uH = bOcean ? uint32_t(OceanSide(sizes[9])) : uint32_t(sizes[7]);
        bool bShared = false;
        for (int j = 0; j < i; ++j)
            bShared |= read[j] == read[i];
        // Two slots with one pointer would make the cleanup delete it twice. The cleared slot then
        // fails the test below, so such a record is rejected.
        if (bShared)
            read[i] = nullptr;  // a back reference: owned by the earlier slot
        if (!read[i] || read[i]->m_nWidth != uW || read[i]->m_nHeight != uH)
            szErr = TAV::FormatError(TAV::g_szErrInvalidFormat, "terrain grid %s does not fit the map", s_GridNames[i]);
    }
    if (szErr) {
        // Releases just the grids read so far; the terrain still has its former grids and map
        // data.
        for (PassGrid*& pGrid : read)
            TAV::DeletePersistent(pGrid);
        return szErr;
    }
    // No step from here on returns an error, so the buffers, sizes and grids change together.
    memcpy(s_pHeightBuffer, heights.data(), uHeights);
    memcpy(s_pWaterBuffer, water.data(), uWater);
    memcpy(s_pTypeBuffer, types.data(), uTypes);
    memcpy(s_pEffectiveTypeBuffer, effectiveTypes.data(), uTypes);
    // The old grids go before their slots are overwritten, and the sizes are set before
    // InitBounds, which derives the windows from them.
    FreePassMaps();
    SetSizes(sizes[0], sizes[1]);
    BindMapBuffers();
    InitBounds();
    m_nSerial = g_nTerrainSerial++;
    for (int i = 0; i < kGridCount; ++i) {
        // Points the name at the static table, the same text that Init gives a new grid.
        read[i]->m_szName = s_GridNames[i];
        *GridSlot(i) = read[i];
    }
    return nullptr;
}

} // namespace ORB
