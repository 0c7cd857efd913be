// The terrain patch quad tree: height bounds over the terrain, the per-view patch selection with its distance-based detail levels, and the water-presence pyramid.
#include "Gx/Terrain/gxTerrainQuadTree.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Gx/Debug/gxDebugDraw.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Terrain/gxTerrainSettings.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crDebug.h"

namespace GX {

// The constructor builds a quad tree of height bounds stored as a flat array and a pyramid of
// water bits, both read from the terrain's height maps. SelectPatches then walks the tree from the
// root for one view: SelectNode culls and picks a detail level, EmitPatch writes records into the
// scene's list, and a last pass drops records lying under larger ones. Each node remembers whether
// it was last drawn coarse, so one selection influences the next. After terrain edits,
// UpdateHeights and BuildWaterPyramid refresh the parts a world box touches. Tree bounds and
// camera are in metres, map positions in hundredths of a metre.
ORB::LuaInt g_nMinTerrainLOD("gx.MinTerrainLOD", nullptr, 1, false);
// Together with the minimum this limits the sizes, in patches per side, that SelectNode may draw
// as one coarse square. Single patches are not subject to either limit.
ORB::LuaInt g_nMaxTerrainLOD("gx.MaxTerrainLOD", nullptr, 16, false);
// When 0, HasWaterAt answers true for any position, so a caller cannot skip anything on its
// account.
ORB::LuaInt g_nCullReflection("gx.CullReflection", nullptr, 1, false);
// Here it only makes SelectPatches sort the list by distance, even when gx.SortVis is 0.
ORB::LuaInt g_nOcclusion("gx.Occlusion", nullptr, 0, false);
ORB::LuaInt g_nSortVis("gx.SortVis", nullptr, 1, false);
// Width in metres of the ring of eight boxes that SelectPatches puts around the map.
ORB::LuaInt g_nRenderBandOutsideMap("gx.RenderBandOutsideMap", nullptr, 4800, false);
ORB::LuaInt g_nTPatchX("gx.TPatchX", nullptr, 0, false);
ORB::LuaInt g_nTPatchY("gx.TPatchY", nullptr, 0, false);

static ORB::LuaInt g_nTerrainAABB("gx.TerrainAABB", nullptr, 0, false);
// Metres added on top of the highest ground or water of a leaf, so that the culling box also has
// room above the surface.
static ORB::LuaInt g_nMaxVisHeight("gx.MaxVisHeight", nullptr, 5, false);
// Indexed by LodIndex, so the order must stay 2, 4, 8, 16. Values are metres, before the percent
// modifier is applied.
static ORB::LuaFloat g_aLODDistance[4] = {{"gx.LOD2Distance", nullptr, 250.0f, false},
                                          {"gx.LOD4Distance", nullptr, 500.0f, false},
                                          {"gx.LOD8Distance", nullptr, 750.0f, false},
                                          {"gx.LOD16Distance", nullptr, 1000.0f, false}};
static ORB::LuaInt g_nTerrainLODDistanceModifier("gx.TerrainLODDistanceModifier", nullptr, 100, false);  // percent
static ORB::LuaInt g_nRenderBandOutsidersMinZ("gx.RenderBandOutsidersMinZ", nullptr, -10, false);  // metres
static ORB::LuaInt g_nRenderBandOutsidersMaxZ("gx.RenderBandOutsidersMaxZ", nullptr, 50, false);  // metres

namespace {

constexpr uint32_t kAllPlanes = 0xfffffff;
constexpr int32_t kQuadTreeTile = ORB::Terrain::HTILE_SIZE;    // 300 units between vertices
constexpr int32_t kWaterCell = ORB::Terrain::WTILE_SIZE;  // 600
constexpr int32_t kPyramidCell = 1200;
constexpr int32_t kMaxPyramidLevels = 7;
constexpr uint32_t kLevelColors[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000};

// The LOD distances of the last selection (metres), for 2-, 4-, 8- and 16-patch squares.
float g_afLODDistance[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Rounds up for a positive b. The first branch relies on C++ division truncating toward zero,
// which already rounds a negative a up: -1 / 1200 gives 0, while 1201 / 1200 gives 2.
int32_t QuadTreeCeilDiv(int32_t a, int32_t b) { return a <= 0 ? a / b : (a + b - 1) / b; }

// Maps a square's size in patches to its slot in the distance and colour tables. Size 1 and sizes
// above 16 give -1, which keeps SelectNode from drawing them as coarse squares.
int32_t LodIndex(int32_t nSize)
{
    switch (nSize) {
    case 2: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    default: return -1;
    }
}

// Squared distance (metres) from the camera to a patch square's footprint.
float FootprintDist2(const float (&cam)[3], int32_t nCol, int32_t nRow, int32_t nSize)
{
    // A patch is 16 tiles of 300 units, so 48 m. Height plays no part, and a camera above the
    // square gets 0; one 10 m west of column 0 and level with its row gets 100.
    const float x0 = float(nCol * 48), x1 = float((nCol + nSize) * 48);
    const float y0 = float(nRow * 48), y1 = float((nRow + nSize) * 48);
    float d = 0.0f;
    if (cam[0] < x0)
        d += (cam[0] - x0) * (cam[0] - x0);
    else if (cam[0] > x1)
        d += (cam[0] - x1) * (cam[0] - x1);
    if (cam[1] < y0)
        d += (cam[1] - y0) * (cam[1] - y0);
    else if (cam[1] > y1)
        d += (cam[1] - y1) * (cam[1] - y1);
    return d;
}

// A new record of the list, with every frustum plane still to test.
TerrainPatch NewRecord(uint8_t uFlags, float fZMin, float fZMax, float fDist2)
{
    return TerrainPatch{
        .m_fZMin = fZMin, .m_fZMax = fZMax, .m_fDist2 = fDist2, .m_uPlaneMask = kAllPlanes, .m_uFlags = uFlags};
}

TAV::Box RecordBox(const TerrainPatch& rec)
{
    // Band records carry their own box in map units, while patch records derive it from column,
    // row and size. The patch box has no valid height, so it suits only tests in the plane.
    if (rec.m_uFlags & kPatchBand)
        return TAV::Box({rec.m_aBox[0], rec.m_aBox[1], rec.m_aBox[2]}, {rec.m_aBox[3], rec.m_aBox[4], rec.m_aBox[5]});
    return TAV::Box({rec.m_nCol * 4800, rec.m_nRow * 4800, TAV::nInvalidZ},
                    {(rec.m_nCol + rec.m_nSize) * 4800, (rec.m_nRow + rec.m_nSize) * 4800, TAV::nInvalidZ});
}

}  // namespace

// What one SelectPatches call hands down the recursion. It points into the caller's scene and must
// not outlive that call.
struct TerrainQuadTree::Selection {
    TSceneDescr* m_pScene;
    std::vector<TerrainPatch>* m_pList;
    const Frustum* m_pFrustum;
    float m_afCamera[3];
};

// Order matters here: the sizes come first, then the node array, then the bounds that fill it, and
// the pyramid last because it reads the validated width and height. A missing terrain or height
// map, or a grid under 2 vertices, sets both sizes to 0, which the other methods take as "no
// tree".
TerrainQuadTree::TerrainQuadTree(ORB::Terrain* pTerrain) : m_pTerrain(pTerrain)
{
    m_nWidth = pTerrain ? pTerrain->GetHMapWidth() : 0;
    m_nHeight = pTerrain ? pTerrain->GetHMapHeight() : 0;
    if (m_nWidth < 2 || m_nHeight < 2 || !pTerrain->m_pHeightMap)
        m_nWidth = m_nHeight = 0;
    if ((m_nWidth && (m_nWidth - 1) % 16) || (m_nHeight && (m_nHeight - 1) % 16))
        g_LogGX.PrintfOnce("Terrain of %d x %d vertices is not 16n + 1: only the patches that fit are drawn\n", m_nWidth,
                           m_nHeight);

    // The side: the larger vertex side, rounded up to 2^n + 1 (at least one patch).
    int32_t nSide = std::max(std::max(m_nWidth, m_nHeight), 17);
    // A square tree with 2^n patches per side lets each node split evenly down to 16 tiles. For
    // example 100 vertices give 99, which needs 7 bits, so the side becomes 129. The part beyond
    // the map exists in the tree but is never emitted.
    if (!std::has_single_bit(uint32_t(nSide - 1)))
        nSide = int32_t(1u << std::bit_width(uint32_t(nSide - 1))) + 1;
    m_nSide = nSide;
    m_nPatchesPerSide = (nSide - 1) / 16;
    m_nPatchesAcross = m_nWidth / 16;
    m_nPatchesDown = m_nHeight / 16;

    int32_t nCount = 1;
    m_nDepth = 1;
    const int64_t nLeaves = int64_t(m_nPatchesPerSide) * m_nPatchesPerSide;
    // Adds levels until the last one has a node per patch. With 65 vertices per side there are 16
    // leaves, so the depth becomes 3 and the count 1 + 4 + 16 = 21.
    while ((int64_t(1) << (2 * (m_nDepth - 1))) < nLeaves) {
        ++m_nDepth;
        nCount += 1 << (2 * (m_nDepth - 1));
    }
    m_Nodes.resize(size_t(nCount));
    FillBounds(0, 1, 0, 0, nSide - 1);
    // One cell per patch of the square tree. During a selection it holds -1 for no record, the
    // record's position in the list, or the patch count as a mark for "inside a coarse square".
    m_PatchIndex.assign(size_t(nLeaves), -1);

    // The pyramid: powers of two of 1200-unit cells over the map.
    const int32_t nMapW = pTerrain && m_nWidth ? pTerrain->GetMapWidth() : 0;
    const int32_t nMapH = pTerrain && m_nHeight ? pTerrain->GetMapHeight() : 0;
    if (nMapW > 0 && nMapH > 0) {
        // Powers of two make each 2 x 2 group complete when levels are reduced. A map 30000 units
        // wide needs 25 cells, gets 32, and so allows 6 levels; the shorter side decides, up to
        // the maximum.
        m_nPyrWidth = int32_t(std::bit_ceil(uint32_t(QuadTreeCeilDiv(nMapW, kPyramidCell))));
        m_nPyrHeight = int32_t(std::bit_ceil(uint32_t(QuadTreeCeilDiv(nMapH, kPyramidCell))));
        m_nPyrLevels = std::min({int32_t(std::countr_zero(uint32_t(m_nPyrWidth))) + 1,
                                 int32_t(std::countr_zero(uint32_t(m_nPyrHeight))) + 1, kMaxPyramidLevels});
        for (int32_t k = 0; k < m_nPyrLevels; ++k)
            m_Pyramid[k].assign(size_t(m_nPyrWidth >> k) * size_t(m_nPyrHeight >> k), 0);
        BuildWaterPyramid(TAV::Box({0, 0, TAV::nInvalidZ}, {nMapW, nMapH, TAV::nInvalidZ}));
    }
}

TerrainQuadTree::~TerrainQuadTree() = default;

// Water height at a map position in the units of the height map. Without a usable water map it is
// 0, so ground at height 0 or more then counts as dry.
int32_t TerrainQuadTree::WaterAt(int32_t x, int32_t y) const
{
    const ORB::Terrain& t = *m_pTerrain;
    if (!t.m_pWaterHeightMap || t.GetWMapWidth() < 2 || t.GetWMapHeight() < 2)
        return 0;
    return ORB::SampleHeightMap(TAV::Point(x, y, 0), kWaterCell, t.m_pWaterHeightMap, t.GetWMapWidth(),
                                t.GetWMapHeight());
}

void TerrainQuadTree::SetLeafBounds(TerrainBoundsNode& node, int32_t vx, int32_t vy) const
{
    // Leaves start out as coarse, inner nodes as not coarse. SelectNode reads this flag only for
    // squares of 2 patches or more, so the value on a leaf has no effect there.
    node.m_bDrawnCoarse = 1;
    int32_t nMin = 0, nMax = 0;
    // A leaf wholly outside the grid keeps 0 for both heights, which gives its parents a finite
    // range to merge.
    if (vx < m_nWidth && vy < m_nHeight) {
        // Rows and columns past the grid are left out (sides that are not 16n + 1).
        const int32_t x1 = std::min(vx + 16, m_nWidth - 1), y1 = std::min(vy + 16, m_nHeight - 1);
        nMin = INT32_MAX;
        nMax = INT32_MIN;
        // Both ends are included, 17 x 17 vertices, because neighbouring patches share their
        // border vertices and each must enclose them.
        for (int32_t y = vy; y <= y1; ++y) {
            const uint16_t* pRow = m_pTerrain->m_pHeightMap + size_t(y) * size_t(m_nWidth);
            for (int32_t x = vx; x <= x1; ++x) {
                nMin = std::min<int32_t>(nMin, pRow[x]);
                nMax = std::max<int32_t>(nMax, pRow[x]);
            }
        }
        // Water is sampled once, at the middle vertex of the patch. With ground from 1000 to 2500,
        // water at 1200 and the default margin of 5, the bounds become 10 m and 30 m.
        nMax = std::max(nMax, WaterAt((vx + 8) * kQuadTreeTile, (vy + 8) * kQuadTreeTile));
    }
    node.m_fMin = float(nMin) * 0.01f;
    node.m_fMax = float(nMax) * 0.01f + float(g_nMaxVisHeight.m_nValue);
}

// Children of node n sit at 4n + 1 to 4n + 4: low x and y, high x, high y, then both high. The
// children are filled first because the parent's range is merged from theirs. UpdateNode and
// SelectNode rely on the same numbering.
void TerrainQuadTree::FillBounds(int32_t nNode, int32_t nDepth, int32_t vx, int32_t vy, int32_t nSpan)
{
    TerrainBoundsNode& node = m_Nodes[size_t(nNode)];
    if (nDepth == m_nDepth) {
        SetLeafBounds(node, vx, vy);
        return;
    }
    const int32_t nHalf = nSpan / 2;
    FillBounds(4 * nNode + 1, nDepth + 1, vx, vy, nHalf);
    FillBounds(4 * nNode + 2, nDepth + 1, vx + nHalf, vy, nHalf);
    FillBounds(4 * nNode + 3, nDepth + 1, vx, vy + nHalf, nHalf);
    FillBounds(4 * nNode + 4, nDepth + 1, vx + nHalf, vy + nHalf, nHalf);
    node.m_fMin = m_Nodes[size_t(4 * nNode + 1)].m_fMin;
    node.m_fMax = m_Nodes[size_t(4 * nNode + 1)].m_fMax;
    for (int32_t c = 2; c <= 4; ++c) {
        node.m_fMin = std::min(node.m_fMin, m_Nodes[size_t(4 * nNode + c)].m_fMin);
        node.m_fMax = std::max(node.m_fMax, m_Nodes[size_t(4 * nNode + c)].m_fMax);
    }
    node.m_bDrawnCoarse = 0;
}

// Takes a box in map units and widens it outward to whole vertices: x from 1000 to 1300 becomes
// vertices 3 to 5. The result is clamped to the grid, and an empty box, or one that misses the
// grid, changes nothing.
void TerrainQuadTree::UpdateHeights(const TAV::Box& box)
{
    if (!m_nWidth || box.IsEmpty())
        return;
    const int32_t vbox[4] = {std::max(box.min.x / kQuadTreeTile, 0), std::max(box.min.y / kQuadTreeTile, 0),
                             std::min(QuadTreeCeilDiv(box.max.x, kQuadTreeTile), m_nWidth - 1),
                             std::min(QuadTreeCeilDiv(box.max.y, kQuadTreeTile), m_nHeight - 1)};
    if (vbox[0] > vbox[2] || vbox[1] > vbox[3])
        return;
    UpdateNode(0, 0, 0, m_nSide - 1, vbox);
}

void TerrainQuadTree::UpdateNode(int32_t nNode, int32_t vx, int32_t vy, int32_t nSpan, const int32_t (&vbox)[4])
{
    // The comparison includes the edges, so a change at vertex 16 reaches both the leaf ending
    // there and the leaf starting there.
    if (vx > vbox[2] || vy > vbox[3] || vx + nSpan < vbox[0] || vy + nSpan < vbox[1])
        return;
    TerrainBoundsNode& node = m_Nodes[size_t(nNode)];
    if (nSpan <= 16) {
        const int32_t x0 = std::max(vbox[0], vx), y0 = std::max(vbox[1], vy);
        const int32_t x1 = std::min(vbox[2], vx + 16), y1 = std::min(vbox[3], vy + 16);
        if (x0 > x1 || y0 > y1)
            return;
        const float fVis = float(g_nMaxVisHeight.m_nValue);
        // Starts from the stored bounds, so an update can widen a leaf's range but does not narrow
        // it; lowered ground keeps its old maximum. The height margin is taken off before
        // comparing and put back afterwards, otherwise each update would add it again.
        float fMin = node.m_fMin * 100.0f, fMax = (node.m_fMax - fVis) * 100.0f;
        const int32_t nWater =
            m_pTerrain->GetWaterHeight(TAV::Point((x0 + x1) / 2 * kQuadTreeTile, (y0 + y1) / 2 * kQuadTreeTile, 0));
        fMax = std::max(fMax, float(nWater));
        for (int32_t y = y0; y <= y1; ++y) {
            const uint16_t* pRow = m_pTerrain->m_pHeightMap + size_t(y) * size_t(m_nWidth);
            for (int32_t x = x0; x <= x1; ++x) {
                fMin = std::min(fMin, float(pRow[x]));
                fMax = std::max(fMax, float(pRow[x]));
            }
        }
        node.m_fMin = fMin * 0.01f;
        node.m_fMax = fMax * 0.01f + fVis;
        return;
    }
    const int32_t nHalf = nSpan / 2;
    UpdateNode(4 * nNode + 1, vx, vy, nHalf, vbox);
    UpdateNode(4 * nNode + 2, vx + nHalf, vy, nHalf, vbox);
    UpdateNode(4 * nNode + 4, vx + nHalf, vy + nHalf, nHalf, vbox);
    UpdateNode(4 * nNode + 3, vx, vy + nHalf, nHalf, vbox);
    // Merges all four children, including those the box did not touch, whose bounds are still
    // valid. The coarse flags are left alone, so an edit does not disturb the detail levels.
    node.m_fMin = m_Nodes[size_t(4 * nNode + 1)].m_fMin;
    node.m_fMax = m_Nodes[size_t(4 * nNode + 1)].m_fMax;
    for (int32_t c = 2; c <= 4; ++c) {
        node.m_fMin = std::min(node.m_fMin, m_Nodes[size_t(4 * nNode + c)].m_fMin);
        node.m_fMax = std::max(node.m_fMax, m_Nodes[size_t(4 * nNode + c)].m_fMax);
    }
}

// Parity selects one of the scene's two sets of list, frustum and camera. The list is cleared
// before the tree walk because the patch grid stores positions in it. Band records follow, then
// redundant ones are removed, and sorting comes last, as it moves records away from their stored
// positions.
void TerrainQuadTree::SelectPatches(TSceneDescr& scene, int32_t nParity)
{
    const int32_t p = nParity & 1;
    std::fill(m_PatchIndex.begin(), m_PatchIndex.end(), -1);
    Selection sel;
    sel.m_pScene = &scene;
    sel.m_pList = &scene.m_Patches[p];
    sel.m_pFrustum = &scene.m_Frustum[p];
    std::copy(scene.m_afCameraParity[p], scene.m_afCameraParity[p] + 3, sel.m_afCamera);
    // A view without a usable camera (not finite, as a degenerate look-at gives for a frame)
    // selects nothing rather than turn its position into grid integers.
    if (!std::isfinite(sel.m_afCamera[0]) || !std::isfinite(sel.m_afCamera[1]) || !std::isfinite(sel.m_afCamera[2]) ||
        !std::isfinite(scene.m_fNearDistance)) {
        sel.m_pList->clear();
        m_pScene = &scene;
        return;
    }
    constexpr float kGridLimit = 1.0e9f;  // metres: far beyond any map, inside int32_t
    // Cut to whole metres for the detail and near tests; the distances stored in the records use
    // the unrounded position.
    m_nCameraX = int32_t(std::clamp(sel.m_afCamera[0], -kGridLimit, kGridLimit));
    m_nCameraY = int32_t(std::clamp(sel.m_afCamera[1], -kGridLimit, kGridLimit));
    // The limit keeps the square inside 32 bits: 40000 squared is 1.6 billion, below the int32_t
    // maximum of about 2.147 billion.
    const float fNear = std::min(std::fabs(scene.m_fNearDistance), 40000.0f);
    m_nNear2 = int32_t(fNear * fNear);

    const float fModifier = float(g_nTerrainLODDistanceModifier.m_nValue) * 0.01f;
    for (int32_t i = 0; i < 4; ++i)
        g_afLODDistance[i] = fModifier * g_aLODDistance[i].m_fValue;

    std::vector<TerrainPatch>& list = *sel.m_pList;
    list.clear();
    m_pScene = &scene;
    if (m_nWidth) {
        // 300 units between vertices are 3 m. The two zero heights in the box are placeholders
        // that SelectNode overwrites with the node's bounds.
        const float fExtent = float(m_nSide - 1) * 3.0f;
        float box[6] = {0.0f, 0.0f, 0.0f, fExtent, fExtent, 0.0f};
        SelectNode(sel, 0, box, kAllPlanes, 0, 0, m_nSide - 1, false);
    }

    // The band of boxes around the map.
    if (m_pTerrain) {
        const float W = float(m_pTerrain->GetMapWidth()) / 100.0f, H = float(m_pTerrain->GetMapHeight()) / 100.0f;
        const float B = float(g_nRenderBandOutsideMap.m_nValue);
        const float z0 = float(g_nRenderBandOutsidersMinZ.m_nValue), z1 = float(g_nRenderBandOutsidersMaxZ.m_nValue);
        // Eight boxes in metres, as low x, low y, high x, high y: the corners and sides around the
        // map, leaving out the map itself.
        const float aBand[8][4] = {{-B, -B, 0, 0}, {0, -B, W, 0}, {W, -B, W + B, 0}, {-B, 0, 0, H},
                                   {W, 0, W + B, H}, {-B, H, 0, H + B}, {0, H, W, H + B}, {W, H, W + B, H + B}};
        const TAV::Vec3f cam{sel.m_afCamera[0], sel.m_afCamera[1], sel.m_afCamera[2]};
        for (const auto& b : aBand) {
            const float box[6] = {b[0], b[1], z0, b[2], b[3], z1};
            if (sel.m_pFrustum->TestBox(box, kAllPlanes) == kFrustumOutside)
                continue;
            // The record keeps all planes to test, since the mask returned by the box test is not
            // stored. Its size stays 0, so any patch record counts as larger when redundancy is
            // checked.
            TerrainPatch rec = NewRecord(kPatchBand, z0, z1, BoxDistanceSq(box, cam));
            for (int32_t i = 0; i < 6; ++i)
                rec.m_aBox[i] = int32_t(box[i] * 100.0f + 0.1f);
            list.push_back(rec);
        }
    }
    m_pScene = nullptr;

    if (m_bPairwiseRedundancy)
        RemoveRedundantPairwise(list);
    else
        RemoveRedundant(list);
    if (g_nSortVis.m_nValue || g_nOcclusion.m_nValue)
        std::sort(list.begin(), list.end(),
                  [](const TerrainPatch& a, const TerrainPatch& b) { return a.m_fDist2 < b.m_fDist2; });
}

// The caller supplies x and y of the box, and the heights come from the node. The mask lists the
// frustum planes still to be tested; once it is 0 the whole subtree skips the test. A node ends by
// being culled, emitted as one square, or split into four.
void TerrainQuadTree::SelectNode(Selection& sel, int32_t nNode, float (&box)[6], uint32_t uMask, int32_t vx, int32_t vy,
                                 int32_t nSpan, bool bForced)
{
    TerrainBoundsNode& node = m_Nodes[size_t(nNode)];
    box[2] = node.m_fMin;
    box[5] = node.m_fMax;
    if (uMask) {
        const uint32_t uResult = sel.m_pFrustum->TestBox(box, uMask);
        if (uResult == kFrustumOutside)
            return;
        uMask = uResult;
    }
    const int32_t nSize = nSpan / 16;
    const int32_t nLod = LodIndex(nSize);
    if (nLod >= 0 && g_nBuildTerrainLOD.m_nValue && g_nUseTerrainLOD.m_nValue && g_nMinTerrainLOD.m_nValue <= nSize &&
        nSize <= g_nMaxTerrainLOD.m_nValue) {
        const float fLod = g_afLODDistance[nLod];
        // Two thresholds stop squares from flickering between levels. If the distance is 500 and
        // the tolerance 50, a square drawn coarse last time stays coarse at 520 m, while one that
        // was split must be more than 550 m away to turn coarse.
        const float fTol = g_fLODToleranceTerrain.m_fValue + fLod;
        const float fTol2 = fTol * fTol;
        float d2 = 0.0f;
        if (m_nCameraX < int32_t(box[0]))
            d2 += (float(m_nCameraX) - box[0]) * (float(m_nCameraX) - box[0]);
        else if (m_nCameraX > int32_t(box[3]))
            d2 += (float(m_nCameraX) - box[3]) * (float(m_nCameraX) - box[3]);
        if (m_nCameraY < int32_t(box[1]))
            d2 += (float(m_nCameraY) - box[1]) * (float(m_nCameraY) - box[1]);
        else if (m_nCameraY > int32_t(box[4]))
            d2 += (float(m_nCameraY) - box[4]) * (float(m_nCameraY) - box[4]);
        // A square of the minimum size is drawn coarse at any distance, so nothing finer appears
        // where it fits on the grid. With the default of 1 this never applies, because single
        // patches do not get here.
        const bool bMin = nSize == g_nMinTerrainLOD.m_nValue;
        if (d2 > fLod * fLod || bMin) {
            if (g_nTerrainAABB.m_nValue && !(sel.m_pScene->m_nFlags & 0x2))
                DebugDrawBox(box, kLevelColors[nLod]);
            // A square reaching past the last vertex is split instead, so that its patches inside
            // the map can still be drawn.
            if (vx + nSpan <= m_nWidth - 1 && vy + nSpan <= m_nHeight - 1 &&
                ((node.m_bDrawnCoarse && !bForced) || d2 > fTol2 || bMin)) {
                node.m_bDrawnCoarse = 1;
                EmitPatch(sel, vx / 16, vy / 16, nSize, uMask, box[2], box[5]);
                return;
            }
        }
    }
    if (nSize == 1) {
        // With both variables nonzero, only this one single patch passes. Coarse squares have
        // already returned above and are not filtered.
        if (g_nTPatchX.m_nValue && g_nTPatchY.m_nValue &&
            (vx / 16 != g_nTPatchX.m_nValue || vy / 16 != g_nTPatchY.m_nValue))
            return;
        if (g_nTerrainAABB.m_nValue && (sel.m_pScene->m_nFlags & 0x1))
            DebugDrawBox(box, 0xFFFFFFFFu);
        // Only leaves whose 16 x 16 tiles lie on the grid (sides that are not 16n + 1).
        if (vx + 16 <= m_nWidth - 1 && vy + 16 <= m_nHeight - 1)
            EmitPatch(sel, vx / 16, vy / 16, 1, uMask, box[2], box[5]);
        return;
    }
    if (nSize < 1)
        return;
    // Children of a square drawn coarse last time turn coarse only past the tolerance.
    const bool bChildForced = bForced || node.m_bDrawnCoarse != 0;
    // Cleared only after the flag has been read for the children. A node culled at the top returns
    // before this point and keeps its flag until it is in view again.
    node.m_bDrawnCoarse = 0;
    const int32_t nHalf = nSpan / 2;
    const float mx = (box[0] + box[3]) * 0.5f, my = (box[1] + box[4]) * 0.5f;
    float child[6];
    child[0] = box[0], child[1] = box[1], child[3] = mx, child[4] = my;
    SelectNode(sel, 4 * nNode + 1, child, uMask, vx, vy, nHalf, bChildForced);
    child[0] = mx, child[1] = box[1], child[3] = box[3], child[4] = my;
    SelectNode(sel, 4 * nNode + 2, child, uMask, vx + nHalf, vy, nHalf, bChildForced);
    child[0] = mx, child[1] = my, child[3] = box[3], child[4] = box[4];
    SelectNode(sel, 4 * nNode + 4, child, uMask, vx + nHalf, vy + nHalf, nHalf, bChildForced);
    child[0] = box[0], child[1] = my, child[3] = mx, child[4] = box[4];
    SelectNode(sel, 4 * nNode + 3, child, uMask, vx, vy + nHalf, nHalf, bChildForced);
}

// Turns a chosen square into a selected record. A single patch also gets plain records for its
// neighbours, up to 3 x 3 around it, unless the scene has flag 0x2. Those lack the selected flag
// until the walk reaches them itself.
void TerrainQuadTree::EmitPatch(Selection& sel, int32_t nCol, int32_t nRow, int32_t nSize, uint32_t uMask, float fZMin,
                                float fZMax)
{
    std::vector<TerrainPatch>& list = *sel.m_pList;
    const int32_t nPPS = m_nPatchesPerSide;
    const int32_t nCovered = nPPS * nPPS;
    int32_t c0 = std::max(nCol - 1, 0), c1 = std::min(nCol + 1, m_nPatchesAcross - 1);
    int32_t r0 = std::max(nRow - 1, 0), r1 = std::min(nRow + 1, m_nPatchesDown - 1);
    if (nSize != 1 || (sel.m_pScene->m_nFlags & 0x2)) {
        c0 = c1 = nCol;
        r0 = r1 = nRow;
        // Marks the rest of a coarse square so that later neighbours create no records under it.
        // The corner cell is left out because it holds the square's own record.
        if (nSize != 1)
            for (int32_t r = nRow; r < nRow + nSize; ++r)
                for (int32_t c = nCol; c < nCol + nSize; ++c)
                    if (r != nRow || c != nCol)
                        m_PatchIndex[size_t(r * nPPS + c)] = nCovered;
    }
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            int32_t& entry = m_PatchIndex[size_t(r * nPPS + c)];
            // An existing record or a coarse mark wins, so a patch gets at most one record however
            // many neighbours ask for it.
            if (entry != -1)
                continue;
            TerrainPatch rec = NewRecord(kPatchFromTree, fZMin, fZMax, FootprintDist2(sel.m_afCamera, c, r, 1));
            rec.m_nCol = c;
            rec.m_nRow = r;
            rec.m_nSize = 1;
            entry = int32_t(list.size());
            list.push_back(rec);
        }
    const int32_t nEntry = m_PatchIndex[size_t(nRow * nPPS + nCol)];
    if (nEntry < 0 || nEntry >= int32_t(list.size()))
        return;
    // The record may have been made earlier for a neighbour, with that neighbour's heights, all
    // planes and size 1, so these fields are replaced with the square's own. Plain records made
    // earlier under the other cells of a coarse square stay in the list until the redundancy pass.
    TerrainPatch& rec = list[size_t(nEntry)];
    rec.m_uFlags |= kPatchSelected;
    rec.m_uPlaneMask = uMask;
    rec.m_nSize = nSize;
    rec.m_fDist2 = FootprintDist2(sel.m_afCamera, nCol, nRow, nSize);
    rec.m_fZMin = fZMin;
    rec.m_fZMax = fZMax;

    // Near: 47 m per patch.
    const int32_t nHalf = nSize * 47 / 2;
    const int32_t dx = std::abs(nCol * 47 + nHalf - m_nCameraX) - nHalf;
    const int32_t dy = std::abs(nRow * 47 + nHalf - m_nCameraY) - nHalf;
    const int32_t d = (dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0);
    if (d < m_nNear2)
        rec.m_uFlags |= kPatchNear;
    else
        rec.m_uFlags &= uint8_t(~kPatchNear);
}

// Drops a record when a strictly larger one overlaps it in the plane; equal sizes do not remove
// each other. It compares against the full input list, so the order of records does not affect the
// result, at a cost that grows with the square of the list length.
void TerrainQuadTree::RemoveRedundantPairwise(std::vector<TerrainPatch>& list)
{
    std::vector<TerrainPatch> kept;
    kept.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const TAV::Box bi = RecordBox(list[i]);
        bool bRedundant = false;
        for (size_t j = 0; j < list.size() && !bRedundant; ++j)
            bRedundant = j != i && list[i].m_nSize < list[j].m_nSize && TAV::Box::Intersects2D(bi, RecordBox(list[j])) != 0;
        if (!bRedundant)
            kept.push_back(list[i]);
    }
    list.swap(kept);
}

// The same result as the pairwise test: patch squares overlap a larger square exactly where the
// larger one covers one of their cells, so the grid of the largest size covering each patch
// answers for patch records; the few band records are tested pairwise.
void TerrainQuadTree::RemoveRedundant(std::vector<TerrainPatch>& list)
{
    const int32_t nPPS = m_nPatchesPerSide;
    bool bCoarse = false, bBand = false;
    for (const TerrainPatch& rec : list) {
        bCoarse |= rec.m_nSize > 1 && !(rec.m_uFlags & kPatchBand);
        bBand |= (rec.m_uFlags & kPatchBand) != 0;
    }
    // With only single patches in the list nothing can be strictly larger than anything else, so
    // the list stays as it is.
    if (!bCoarse && !bBand)
        return;
    // The grid's cells are rewritten here: the selection that filled it is over.
    std::vector<int32_t>& cover = m_PatchIndex;
    std::fill(cover.begin(), cover.end(), 0);
    for (const TerrainPatch& rec : list) {
        if ((rec.m_uFlags & kPatchBand) || rec.m_nSize < 2)
            continue;
        for (int32_t r = rec.m_nRow; r < std::min(rec.m_nRow + rec.m_nSize, nPPS); ++r)
            for (int32_t c = rec.m_nCol; c < std::min(rec.m_nCol + rec.m_nSize, nPPS); ++c)
                cover[size_t(r * nPPS + c)] = std::max(cover[size_t(r * nPPS + c)], rec.m_nSize);
    }
    // Records are moved down in place. The write position never passes the read position, so
    // unread records survive. A band test may miss a patch dropped earlier, but the larger square
    // that covered that patch overlaps the same band and is still there.
    size_t nOut = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const TerrainPatch& rec = list[i];
        bool bRedundant = false;
        if (rec.m_uFlags & kPatchBand) {
            const TAV::Box bi = RecordBox(rec);
            for (size_t j = 0; j < list.size() && !bRedundant; ++j)
                bRedundant = j != i && rec.m_nSize < list[j].m_nSize && TAV::Box::Intersects2D(bi, RecordBox(list[j])) != 0;
        } else {
            for (int32_t r = rec.m_nRow; r < std::min(rec.m_nRow + rec.m_nSize, nPPS) && !bRedundant; ++r)
                for (int32_t c = rec.m_nCol; c < std::min(rec.m_nCol + rec.m_nSize, nPPS) && !bRedundant; ++c)
                    bRedundant = cover[size_t(r * nPPS + c)] > rec.m_nSize;
            // A band box reaching into the map would be larger than nothing: band sizes are 0.
        }
        if (!bRedundant)
            list[nOut++] = rec;
    }
    list.resize(nOut);
}

// Level 0 holds two bits per cell: 1 when some nearby vertex lies below the water, 2 when some
// vertex is at or above it; a shoreline cell has both. Cells under the box are cleared and rebuilt
// from the vertices, then the levels above are recomputed over the same area.
void TerrainQuadTree::BuildWaterPyramid(const TAV::Box& box)
{
    if (!m_nPyrLevels || box.IsEmpty())
        return;
    const int32_t nMapW = m_pTerrain->GetMapWidth(), nMapH = m_pTerrain->GetMapHeight();
    // Cells cleared: those the box touches. The vertices read reach one vertex beyond their
    // cells, so every cleared cell gets back the bits of all the vertices around it.
    const int32_t cx0 = std::clamp(box.min.x / kPyramidCell, 0, m_nPyrWidth);
    const int32_t cy0 = std::clamp(box.min.y / kPyramidCell, 0, m_nPyrHeight);
    // The upper edge is rounded up to a vertex and then to a cell, and is exclusive: 1000 gives 1,
    // while 1201 goes to 1500 and gives 2.
    const int32_t cx1 = std::clamp(QuadTreeCeilDiv(QuadTreeCeilDiv(box.max.x, kQuadTreeTile) * kQuadTreeTile, kPyramidCell), cx0, m_nPyrWidth);
    const int32_t cy1 = std::clamp(QuadTreeCeilDiv(QuadTreeCeilDiv(box.max.y, kQuadTreeTile) * kQuadTreeTile, kPyramidCell), cy0, m_nPyrHeight);
    if (cx0 >= cx1 || cy0 >= cy1)
        return;
    const int32_t nPerCell = kPyramidCell / kQuadTreeTile;
    const int32_t nEndX = std::min(QuadTreeCeilDiv(nMapW, kQuadTreeTile), m_nWidth), nEndY = std::min(QuadTreeCeilDiv(nMapH, kQuadTreeTile), m_nHeight);
    // There are 4 vertices to a cell. Rebuilding cell 1 alone reads vertices 3 to 8, since vertex
    // 3 reaches into it from the left and vertex 8 lies on its right edge.
    const int32_t vx0 = std::max(cx0 * nPerCell - 1, 0), vy0 = std::max(cy0 * nPerCell - 1, 0);
    const int32_t vx1 = std::min(cx1 * nPerCell + 1, nEndX), vy1 = std::min(cy1 * nPerCell + 1, nEndY);

    std::vector<uint8_t>& level0 = m_Pyramid[0];
    for (int32_t r = cy0; r < cy1; ++r)
        std::fill(level0.begin() + r * m_nPyrWidth + cx0, level0.begin() + r * m_nPyrWidth + cx1, uint8_t(0));
    // Ignores cells outside the cleared range. Their bits were not reset and already include these
    // vertices.
    auto orInto = [&](int32_t px, int32_t py, uint8_t bit) {
        const int32_t c = px / kPyramidCell, r = py / kPyramidCell;
        if (c >= cx0 && c < cx1 && r >= cy0 && r < cy1)
            level0[size_t(r * m_nPyrWidth + c)] |= bit;
    };
    for (int32_t vy = vy0; vy < vy1; ++vy)
        for (int32_t vx = vx0; vx < vx1; ++vx) {
            const int32_t x = vx * kQuadTreeTile, y = vy * kQuadTreeTile;
            const int32_t w = WaterAt(x, y);
            const int32_t h = m_pTerrain->m_pHeightMap[size_t(vy) * size_t(m_nWidth) + size_t(vx)];
            const uint8_t bit = h < w ? 1 : 2;
            // The outermost vertices read do not spread outward. On the map's edge this matters: x
            // = -300 divided by 1200 truncates to 0 and would land in cell 0.
            const bool bLeft = vx != vx0, bRight = vx != vx1 - 1, bUp = vy != vy0, bDown = vy != vy1 - 1;
            if (bUp && bLeft)
                orInto(x - kQuadTreeTile, y - kQuadTreeTile, bit);
            if (bUp && bRight)
                orInto(x + kQuadTreeTile, y - kQuadTreeTile, bit);
            if (bDown && bLeft)
                orInto(x - kQuadTreeTile, y + kQuadTreeTile, bit);
            if (bDown && bRight)
                orInto(x + kQuadTreeTile, y + kQuadTreeTile, bit);
        }

    int32_t x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
    for (int32_t k = 1; k < m_nPyrLevels; ++k) {
        // The range is rounded outward at each level so that partly touched parents are included:
        // cells 3 to 6 become 1 to 3, with the end exclusive.
        x0 /= 2, y0 /= 2, x1 = (x1 + 1) / 2, y1 = (y1 + 1) / 2;
        const int32_t nW = m_nPyrWidth >> k, nBelowW = m_nPyrWidth >> (k - 1);
        const std::vector<uint8_t>& below = m_Pyramid[k - 1];
        for (int32_t r = y0; r < y1; ++r)
            for (int32_t c = x0; c < x1; ++c) {
                const size_t i = size_t(2 * r * nBelowW + 2 * c);
                m_Pyramid[k][size_t(r * nW + c)] = below[i] | below[i + 1] | below[i + size_t(nBelowW)] |
                                                   below[i + size_t(nBelowW) + 1];
            }
    }
}

// Answers for a whole coarse cell rather than the point: at level 3 a cell spans 9600 units, so x
// = 25000 falls in cell 20 and then 2. Positions off the map use the nearest border cell, and
// without a pyramid the answer is false.
bool TerrainQuadTree::HasWaterAt(int32_t x, int32_t y) const
{
    if (!g_nCullReflection.m_nValue)
        return true;
    if (!m_nPyrLevels)
        return false;
    const int32_t c = std::clamp(x / kPyramidCell, 0, m_nPyrWidth - 1);
    const int32_t r = std::clamp(y / kPyramidCell, 0, m_nPyrHeight - 1);
    const int32_t L = std::min(m_nPyrLevels - 1, 3);
    return (GetPyramidCell(L, c >> L, r >> L) & 1) != 0;
}

// Tests a block of 2^k slots per side through a single pyramid cell, so k = 1 and column 5 read
// column 2. It asks for dry ground instead of water when bDry is set. Blocks beyond the pyramid
// give false either way.
bool TerrainQuadTree::HasWaterInSlotBlock(int32_t nRow, int32_t nCol, int32_t k, bool bDry) const
{
    const int32_t L = k + m_nPyrSlotLevel;
    return (GetPyramidCell(L, nCol >> k, nRow >> k) & (bDry ? 2 : 1)) != 0;
}

// Out-of-range levels and cells return 0, meaning neither water nor dry ground, so
// HasWaterInSlotBlock can pass its indices on without checking them.
uint8_t TerrainQuadTree::GetPyramidCell(int32_t nLevel, int32_t nCol, int32_t nRow) const
{
    if (nLevel < 0 || nLevel >= m_nPyrLevels)
        return 0;
    const int32_t nW = m_nPyrWidth >> nLevel, nH = m_nPyrHeight >> nLevel;
    if (nCol < 0 || nRow < 0 || nCol >= nW || nRow >= nH)
        return 0;
    return m_Pyramid[nLevel][size_t(nRow * nW + nCol)];
}

}  // namespace GX
