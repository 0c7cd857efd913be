// Billboards: the best-fit slot allocator over the cell list, the quad indices, the vertex packing, the effect defines, and the module's grid, cell rebuilds, updates and drawing.
#include "Gx/Sky/gxBillboards.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxSceneDescr.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/Map.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "Tav/Persist/crIni.h"

namespace GX {

// Draws map objects as textured quads, grouped into square cells of the map that share one vertex
// buffer. Init gives script classes their billboard values, requests the textures and makes the
// grid; Update then rebuilds the cells touched by the map's dirty box, and Render draws the filled
// cells under the scene's selected terrain patches. The cell table ties the two sides together: a
// rebuild allocates a run of slots and writes four vertices into each, and drawing finds that run
// by cell index. Grid, buffers, shaders and scratch lists sit in one module state, so Init or
// InitGrid has to succeed before updates or draws have an effect.
ORB::LuaInt g_nRenderBillboards("gx.RenderBillboards", nullptr, 1, false);

// Read when the grid is made and again when patches are mapped to cells, so a new value needs a
// new InitGrid to keep both on the same cell size. Zero or less gives no grid.
static ORB::LuaInt g_nTerrainPatchesPerBbPatch("gx.TerrainPatchesPerBbPatch", nullptr, 4, false);
static ORB::LuaInt g_nBillboardAtlasWidth("gx.BillboardAtlasWidth", nullptr, 2048, false);
static ORB::LuaInt g_nBillboardSpriteWidth("gx.BillboardSpriteWidth", nullptr, 128, false);
static ORB::LuaInt g_nBillboardPitchSteps("gx.BillboardPitchSteps", nullptr, 8, false);
static ORB::LuaInt g_nBillboardYawSteps("gx.BillboardYawSteps", nullptr, 8, false);
static ORB::LuaStr g_sBillboardTexturePath("Textures/Billboards/billboards.dds", "gx.BillboardTexturePath", nullptr);
static ORB::LuaStr g_sBillboardNormalsPath("Textures/Billboards/billboards.norm.dds", "gx.BillboardNormalsPath", nullptr);
static ORB::LuaStr g_sBillboardAOPath("Textures/Billboards/billboards.ao.dds", "gx.BillboardAOPath", nullptr);

// Free space is kept as gaps, each owned by the cell whose range it follows; the extra entry in
// m_Gaps is the gap at the front of the buffer. Gap sizes run from 0 to kBillboardSlots inclusive,
// hence the extra list head and the rounding of the bit words. At the start the whole buffer is
// one front gap.
BillboardCellTable::BillboardCellTable(int32_t nCells)
    : m_Cells(size_t(nCells > 0 ? nCells : 0)),
      m_Gaps(m_Cells.size() + 1),
      m_BucketHead(size_t(kBillboardSlots) + 1, -1),
      m_SizeBits((size_t(kBillboardSlots) + 64) / 64, 0),
      m_WordBits((m_SizeBits.size() + 63) / 64, 0)
{
    AddGap(FrontOwner(), kBillboardSlots);
}

// A gap's start is derived from its owner's range instead of stored, so it cannot drift from the
// cell list. A cell at slot 50 with 20 quads has its gap at 70.
int32_t BillboardCellTable::GapStart(int32_t nOwner) const
{
    if (nOwner == FrontOwner())
        return 0;
    const BillboardCell& c = m_Cells[size_t(nOwner)];
    return c.m_nFirst + c.m_nCount;
}

// Puts the gap at the head of the list for its exact size and marks that size in two bit levels:
// one bit a size, then one bit a non-empty word. Size 130 sets bit 2 of size word 2, and bit 2 of
// word-bit group 0. An empty gap is recorded with size 0 but joins no list.
void BillboardCellTable::AddGap(int32_t nOwner, int32_t nSize)
{
    Gap& g = m_Gaps[size_t(nOwner)];
    g.m_nSize = nSize;
    g.m_nBucketPrev = g.m_nBucketNext = -1;
    if (nSize <= 0)
        return;
    int32_t& nHead = m_BucketHead[size_t(nSize)];
    if (nHead != -1)
        m_Gaps[size_t(nHead)].m_nBucketPrev = nOwner;
    g.m_nBucketNext = nHead;
    nHead = nOwner;
    m_SizeBits[size_t(nSize) / 64] |= uint64_t(1) << (nSize % 64);
    m_WordBits[size_t(nSize) / 4096] |= uint64_t(1) << ((nSize / 64) % 64);
}

// Undoes AddGap. The stored size selects the list, so a gap must be removed before its size
// changes.
void BillboardCellTable::RemoveGap(int32_t nOwner)
{
    Gap& g = m_Gaps[size_t(nOwner)];
    const int32_t nSize = g.m_nSize;
    g.m_nSize = 0;
    if (nSize <= 0)
        return;
    if (g.m_nBucketPrev != -1)
        m_Gaps[size_t(g.m_nBucketPrev)].m_nBucketNext = g.m_nBucketNext;
    else
        m_BucketHead[size_t(nSize)] = g.m_nBucketNext;
    if (g.m_nBucketNext != -1)
        m_Gaps[size_t(g.m_nBucketNext)].m_nBucketPrev = g.m_nBucketPrev;
    g.m_nBucketPrev = g.m_nBucketNext = -1;
    // The bits are cleared from the bottom up: the size bit goes when its list is empty, the word
    // bit when no size in that word is left. A stale bit would send FindGap to an empty list.
    if (m_BucketHead[size_t(nSize)] == -1) {
        uint64_t& uWord = m_SizeBits[size_t(nSize) / 64];
        uWord &= ~(uint64_t(1) << (nSize % 64));
        if (uWord == 0)
            m_WordBits[size_t(nSize) / 4096] &= ~(uint64_t(1) << ((nSize / 64) % 64));
    }
}

// Best fit with ties broken by position. nCount has to be positive and within the size table;
// Alloc checks it first.
int32_t BillboardCellTable::FindGap(int32_t nCount) const
{
    // The smallest size of at least nCount with a gap: first within nCount's word, then the
    // next non-empty word found through the word bits.
    size_t w = size_t(nCount) / 64;
    // The mask drops sizes below nCount. With gaps of 10 and 200 and a request for 70, word 1 has
    // no bits from 6 up, the word bits from 2 on lead to word 3, and its bit 8 gives 192 + 8 =
    // 200.
    uint64_t uBits = m_SizeBits[w] & (~uint64_t(0) << (nCount % 64));
    if (uBits == 0) {
        size_t uFrom = w + 1, uGroup = uFrom / 64;
        if (uGroup >= m_WordBits.size())
            return -1;
        uint64_t uWords = m_WordBits[uGroup] & (~uint64_t(0) << (uFrom % 64));
        while (uWords == 0) {
            if (++uGroup >= m_WordBits.size())
                return -1;
            uWords = m_WordBits[uGroup];
        }
        w = uGroup * 64 + size_t(__builtin_ctzll(uWords));
        uBits = m_SizeBits[w];
    }
    const int32_t nSize = int32_t(w * 64) + __builtin_ctzll(uBits);
    // The earliest gap of that size.
    int32_t nBest = -1, nBestStart = INT_MAX;
    // New gaps enter at the head, so list order says nothing about position and the whole list is
    // compared.
    for (int32_t o = m_BucketHead[size_t(nSize)]; o != -1; o = m_Gaps[size_t(o)].m_nBucketNext) {
        const int32_t nStart = GapStart(o);
        if (nStart < nBestStart)
            nBest = o, nBestStart = nStart;
    }
    return nBest;
}

// Gives the cell a new range at the start of the best gap and returns its first slot, or -1. The
// old range is released first, so a failed call leaves the cell empty, and the freed room can
// serve the new request.
int32_t BillboardCellTable::Alloc(int32_t nCell, int32_t nCount)
{
    Free(nCell);
    if (nCount <= 0 || nCount > kBillboardQuads)
        return -1;
    const int32_t nOwner = FindGap(nCount);
    if (nOwner == -1)
        return -1;
    BillboardCell& cell = m_Cells[size_t(nCell)];
    // The size is read before RemoveGap sets it to 0.
    const int32_t nGap = m_Gaps[size_t(nOwner)].m_nSize;
    RemoveGap(nOwner);
    // The cell is linked right after the gap's owner, which keeps the list in buffer order; Free
    // relies on this to find the neighbour to merge with.
    if (nOwner == FrontOwner()) {
        cell.m_nFirst = 0;
        cell.m_nNext = m_nHead;
        m_nHead = nCell;
        m_Gaps[size_t(nCell)].m_nPrevRange = -1;
    } else {
        BillboardCell& prev = m_Cells[size_t(nOwner)];
        cell.m_nFirst = prev.m_nFirst + prev.m_nCount;
        cell.m_nNext = prev.m_nNext;
        prev.m_nNext = nCell;
        m_Gaps[size_t(nCell)].m_nPrevRange = nOwner;
    }
    if (cell.m_nNext != -1)
        m_Gaps[size_t(cell.m_nNext)].m_nPrevRange = nCell;
    cell.m_nCount = nCount;
    // What is left of the gap now follows the new range, so this cell owns it. Taking 30 slots
    // from a gap of 100 at slot 70 puts the range at 70 and a gap of 70 at slot 100.
    AddGap(nCell, nGap - nCount);
    return cell.m_nFirst;
}

// A cell without a range is left alone, so freeing twice changes nothing. m_nFirst keeps its old
// value; a count of 0 is what marks the cell as empty.
void BillboardCellTable::Free(int32_t nCell)
{
    BillboardCell& cell = m_Cells[size_t(nCell)];
    if (cell.m_nCount == 0)
        return;
    // The range and the gap after it join the gap before it.
    const int32_t nPrev = m_Gaps[size_t(nCell)].m_nPrevRange;
    const int32_t nOwner = nPrev == -1 ? FrontOwner() : nPrev;
    // A gap of 5 before, a range of 30 and a gap of 70 after become one gap of 105. Both old gaps
    // leave their lists before the merged one is added, so two free stretches do not stay side by
    // side.
    const int32_t nMerged = m_Gaps[size_t(nOwner)].m_nSize + cell.m_nCount + m_Gaps[size_t(nCell)].m_nSize;
    RemoveGap(nCell);
    RemoveGap(nOwner);
    if (nPrev == -1)
        m_nHead = cell.m_nNext;
    else
        m_Cells[size_t(nPrev)].m_nNext = cell.m_nNext;
    if (cell.m_nNext != -1)
        m_Gaps[size_t(cell.m_nNext)].m_nPrevRange = nPrev;
    m_Gaps[size_t(nCell)].m_nPrevRange = -1;
    cell.m_nCount = 0;
    cell.m_nNext = -1;
    AddGap(nOwner, nMerged);
}

// Two triangles a quad that share the edge between corners 1 and 2: quad 2 gives 8, 9, 10 and 9,
// 11, 10. Vertex numbers must fit 16 bits, which limits nQuads to 16384.
void FillBillboardQuadIndices(uint16_t* pOut, int32_t nQuads)
{
    for (int32_t q = 0; q < nQuads; ++q) {
        const uint16_t v = uint16_t(4 * q);
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 2)};
        std::memcpy(pOut + 6 * q, quad, sizeof(quad));
    }
}

// The upper 11 bits hold where the fade ends and the lower 5 bits half its length. The word 3210
// is 100 * 32 + 10, so the fade starts at 80 and is 20 long. The start is negative when the length
// exceeds the end.
int32_t BillboardFadeStart(uint16_t uWord) { return int32_t(uWord >> 5) - 2 * int32_t(uWord & 31); }
int32_t BillboardFadeLength(uint16_t uWord) { return 2 * int32_t(uWord & 31); }

// Writes four corners that share position, rotation, sprite, fade and colour and differ in the
// signed half sizes and the corner number. The byte offsets must match the vertex declaration made
// in InitGrid.
void WriteBillboardVertices(const BillboardInstance& b, int32_t nCellMinX, int32_t nCellMinY, uint8_t* pOut)
{
    // Stores the low 16 bits, low byte first; larger values wrap, so positions have to be small
    // enough once made relative to the cell.
    auto put16 = [](uint8_t* p, int32_t v) {
        const uint16_t u = uint16_t(v);
        p[0] = uint8_t(u), p[1] = uint8_t(u >> 8);
    };
    const int32_t h = b.m_nHalfSize;
    for (int32_t corner = 0; corner < 4; ++corner) {
        uint8_t* p = pOut + corner * kBillboardVertexBytes;
        // X and y are relative to the cell's corner and in steps of 5 units: 1230 units from the
        // corner are stored as 246. The product is formed in 64 bits, so the multiplication cannot
        // overflow.
        put16(p + 0, int32_t(int64_t(b.m_nX - nCellMinX) * 20 / 100));
        put16(p + 2, int32_t(int64_t(b.m_nY - nCellMinY) * 20 / 100));
        // Z is scaled alike but not made relative to the cell. An object without a height stores
        // 0xFFFF as its mark.
        put16(p + 4, b.m_bHasZ ? int32_t(int64_t(b.m_nZ) * 20 / 100) : (INT_MAX & 0xFFFF));
        put16(p + 6, b.m_nFadeStart);
        // Bit 0 of the corner picks the side in x and bit 1 the side in y, the corner order the
        // quad indices expect. The half size is stored unscaled, unlike the position.
        put16(p + 8, (corner & 1) ? h : -h);
        put16(p + 10, (corner & 2) ? h : -h);
        put16(p + 12, TAV::Sin(b.m_nAngle));
        put16(p + 14, TAV::Sin(b.m_nAngle + 5400));
        p[16] = uint8_t(b.m_nSprite);
        p[17] = uint8_t(corner);
        put16(p + 18, b.m_nFadeLength);
        p[20] = b.m_uRed, p[21] = b.m_uGreen, p[22] = b.m_uBlue;
    }
}

namespace {

// What the billboard takes from an object's entity: the value (state and sprite) and the state's
// box as half sums and the largest side, before the object's scale. A cell's objects mostly
// share one entity, so a rebuild reads it once per run of objects of the same entity.
struct BillboardShape {
    const ORB::Entity* m_pEntity = nullptr;
    int32_t m_nSprite = 0;
    // False when either z of the state's box is INT_MAX; z then counts neither for the side nor
    // for the centre.
    bool m_bBoxZ = false;
    int64_t m_nSide = 0;
    int64_t m_nCentreX = 0, m_nCentreY = 0, m_nCentreZ = 0;
};

// The entity's value packs the state above the low 16 bits and the sprite in them: 131077 is state
// 2, sprite 5. A negative value falls back to state 0 and sprite 0, and a null entity gives a
// shape of size 0.
void ReadBillboardShape(ORB::Entity* pEntity, BillboardShape& shape)
{
    shape.m_pEntity = pEntity;
    const int32_t nValue = pEntity ? pEntity->m_nBillboard : -1;
    const int32_t nState = nValue < 0 ? 0 : nValue / 65536;
    shape.m_nSprite = nValue < 0 ? 0 : nValue % 65536;
    TAV::Point lo(0, 0, 0), hi(0, 0, 0);
    if (pEntity)
        pEntity->GetStateBBox(nState, lo, hi);
    shape.m_bBoxZ = lo.z != INT_MAX && hi.z != INT_MAX;
    // The differences and sums are taken in 64 bits, as far-apart corners could overflow 32. The
    // largest side makes the quad a square that spans the box's longest extent.
    shape.m_nSide = std::max<int64_t>(int64_t(hi.x) - lo.x, int64_t(hi.y) - lo.y);
    if (shape.m_bBoxZ)
        shape.m_nSide = std::max<int64_t>(shape.m_nSide, int64_t(hi.z) - lo.z);
    shape.m_nCentreX = (int64_t(lo.x) + hi.x) / 2;
    shape.m_nCentreY = (int64_t(lo.y) + hi.y) / 2;
    shape.m_nCentreZ = shape.m_bBoxZ ? (int64_t(lo.z) + hi.z) / 2 : 0;
}

// Combines the shared shape with what is the object's own: scale, rotation, position, fade and
// colour. The shape must have been read from this object's entity.
BillboardInstance MakeShapedInstance(ORB::GameObject& obj, int32_t nTime, const BillboardShape& shape)
{
    BillboardInstance b;
    b.m_nSprite = shape.m_nSprite;
    const int64_t nScale = obj.m_scale;
    // The scale is a percentage, multiplied before dividing to keep precision: a side of 300 at
    // scale 150 becomes 450, and half of that is 225.
    b.m_nHalfSize = int32_t(shape.m_nSide * nScale / 100 / 2);
    const TAV::Point centre(int32_t(shape.m_nCentreX * nScale / 100), int32_t(shape.m_nCentreY * nScale / 100),
                            int32_t(shape.m_nCentreZ * nScale / 100));
    // An object without a parent turns as its own angle and axis, read straight from it when no
    // transition runs.
    const ORB::ComponentAttach* pAttach = obj.GetComponentAttach();
    const bool bOwn = !pAttach || !pAttach->m_pParent;
    const bool bStill = bOwn && !obj.HasTransitionData();
    b.m_nAngle = bStill ? obj.m_angle : bOwn ? obj.GetInterpolatedAngle(nTime) : obj.GetVisualAngle(nTime);
    const TAV::Point axis = bStill ? TAV::Point(obj.m_axis[0], obj.m_axis[1], obj.m_axis[2])
                            : bOwn ? obj.GetInterpolatedAxis(nTime)
                                   : obj.GetVisualAxis(nTime);
    // A centre on an upright axis stays where it is, whatever the angle.
    TAV::Point offset = centre;
    if (centre.x != 0 || centre.y != 0 || axis.x != 0 || axis.y != 0)
        TAV::RotateAxisAngle(axis, b.m_nAngle, centre, offset);
    // The object's position is its origin, while the quad is placed around the box's centre, so
    // the rotated centre is added. Without a valid z the height stays 0 and m_bHasZ tells the
    // vertex writer to store the mark instead.
    const TAV::Point pos = obj.GetVisualPosAt(nTime);
    b.m_nX = pos.x + offset.x;
    b.m_nY = pos.y + offset.y;
    b.m_bHasZ = pos.z != TAV::nInvalidZ;
    b.m_nZ = b.m_bHasZ ? pos.z + (shape.m_bBoxZ ? offset.z : 0) : 0;
    b.m_nFadeStart = BillboardFadeStart(obj.m_fadeDist);
    b.m_nFadeLength = BillboardFadeLength(obj.m_fadeDist);
    // The colour as it is unless a colour fade runs.
    const uint32_t uColor = obj.m_pEx && obj.m_pEx->m_timeColorModifierDelta > 0 ? obj.GetColorModifier(nTime)
                                                                                 : uint32_t(obj.m_color) & 0xFFFFFF;
    b.m_uRed = uint8_t(uColor >> 16), b.m_uGreen = uint8_t(uColor >> 8), b.m_uBlue = uint8_t(uColor);
    return b;
}

// IsBillboardShown at a time already read.
bool IsBillboardShownAt(const ORB::GameObject& obj, int32_t nTime)
{
    if (!obj.m_pEntity || obj.m_pEntity->m_nBillboard < 0)
        return false;
    if (obj.m_fadeDist == 0 || BillboardFadeStart(obj.m_fadeDist) < 0)
        return false;
    // The opacity as it is unless an opacity fade runs.
    if (!obj.m_pEx || obj.m_pEx->m_timeOpacityDelta <= 0)
        return (uint32_t(obj.m_color) >> 24) != 0;
    return obj.GetOpacity(nTime) != 0;
}

}  // namespace

// The path for a single object: it reads the shape afresh and does not test whether the billboard
// is shown. RebuildCell bypasses it to reuse shapes.
BillboardInstance MakeBillboardInstance(ORB::GameObject& obj, int32_t nTime)
{
    BillboardShape shape;
    ReadBillboardShape(obj.m_pEntity, shape);
    return MakeShapedInstance(obj, nTime, shape);
}

bool IsBillboardShown(ORB::GameObject& obj) { return IsBillboardShownAt(obj, obj.GetTime()); }

// A patch is 16 vertices wide, and the cell count is rounded up so the last cell may be partly
// covered: 1056 vertices are 66 patches, or 17 cells of 4. Invalid input returns the default grid,
// which InitGrid rejects through its cell counts.
BillboardGrid ComputeBillboardGrid(int32_t nVertsX, int32_t nVertsY, int32_t nMapWidth, int32_t nPatchesPerCell)
{
    BillboardGrid g;
    const int32_t P = nVertsX / 16, Q = nVertsY / 16;
    if (P <= 0 || Q <= 0 || nPatchesPerCell <= 0)
        return g;
    g.m_nCellsX = (P + nPatchesPerCell - 1) / nPatchesPerCell;
    g.m_nCellsY = (Q + nPatchesPerCell - 1) / nPatchesPerCell;
    // The integer size decides which objects belong to a cell, the float size places the cell when
    // drawn. Both come from the x direction, so cells are square: a map 102400 wide with 64
    // patches and 4 a cell gives 6400.
    g.m_nCellSize = nPatchesPerCell * (nMapWidth / P);
    g.m_fCellSize = float(nPatchesPerCell) * (float(nMapWidth) / float(P));
    return g;
}

namespace Billboards {

// The settings become part of the shader key, so they take effect when the shader instances are
// next made, which follows a Release.
void ComposeDefines(char* szOut, size_t uSize)
{
    if (uSize)
        std::snprintf(szOut, uSize, "|BB_ATLAS_WIDTH %d|BB_SPRITE_WIDTH %d|BB_PITCH_STEPS %d|BB_YAW_STEPS %d",
                      int(g_nBillboardAtlasWidth.m_nValue), int(g_nBillboardSpriteWidth.m_nValue),
                      int(g_nBillboardPitchSteps.m_nValue), int(g_nBillboardYawSteps.m_nValue));
}

// InitGrid and Release assign a whole new table, so a reference to a cell must not be held across
// them.
BillboardCellTable& Cells()
{
    static BillboardCellTable s_Cells;
    return s_Cells;
}

int32_t AllocCellRange(int32_t nCell, int32_t nCount) { return Cells().Alloc(nCell, nCount); }
void FreeCellRange(int32_t nCell) { Cells().Free(nCell); }

namespace {

// Shared by the functions of this namespace. m_Query and m_Kept are scratch lists that keep their
// capacity between rebuilds, and m_Visited is reset by each visibility walk, so neither a rebuild
// nor a walk may be nested in another.
struct ModuleState {
    BillboardGrid m_Grid;
    int32_t m_hDecl = -1, m_hVB = -1, m_hIB = -1;
    TextureId m_anTextures[3] = {-1, -1, -1};  // atlas, normal map, ambient occlusion
    Shader* m_pScene = nullptr;
    Shader* m_pShadow = nullptr;
    std::vector<uint8_t> m_Visited;  // one bit a cell
    // Set once the class values were written; until then Init retries and makes no grid.
    bool m_bIndicesAssigned = false;
    TerrainOcclusionHook m_pfnOcclusion = nullptr;
    std::vector<ORB::GameObject*> m_Query;
    std::vector<BillboardInstance> m_Kept;
};

ModuleState& State()
{
    static ModuleState s_State;
    return s_State;
}

bool HasGrid() { return Cells().CellCount() > 0; }

// A visitor of the script classes that writes billboard values into their entities.
class CIndexIniter : public ORB::IClassEnum {
public:
    explicit CIndexIniter(TAV::IIni& ini) : m_Ini(ini) {}
    // Writes to the entity of a class flagged as having a billboard. A class missing from the ini
    // section keeps the value its entity already has.
    void Visit(TAV::StrID cls) override
    {
        ORB::ClassRecord* pRecord = ORB::FindClassRecord(cls);
        if (!pRecord || !(pRecord->m_uClassFlags & ORB::cfHasBillboard) || !pRecord->m_pEntity)
            return;
        const char* szName = cls.c_str();
        if (m_Ini.HasKey("BillboardMap", szName))
            pRecord->m_pEntity->m_nBillboard = m_Ini.GetInt("BillboardMap", szName);
    }

private:
    TAV::IIni& m_Ini;
};

// The handle becomes -1 even when the device is gone, so a later call does not release it again.
void ReleaseHandle(int32_t& h)
{
    if (h != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(h);
    h = -1;
}

// Calls fn(cell index) once for each cell under a selected patch of the scene's render-parity
// list; stops when fn answers true.
template <typename Fn>
bool ForEachVisibleCell(const TSceneDescr& scene, Fn&& fn)
{
    ModuleState& m = State();
    // The setting is raised to at least 1 here because it divides below.
    const int32_t nPer = int32_t(std::max<int64_t>(g_nTerrainPatchesPerBbPatch.m_nValue, 1));
    std::fill(m.m_Visited.begin(), m.m_Visited.end(), uint8_t(0));
    const int32_t p = g_pEngine ? (g_pEngine->m_nRenderParity & 1) : 0;
    for (const TerrainPatch& rec : scene.m_Patches[p]) {
        if (!(rec.m_uFlags & kPatchSelected) || (rec.m_uFlags & kPatchBand))
            continue;
        // A patch may span several cells: column 6 with size 4 covers columns 6 to 9, so at 4
        // patches a cell it touches cells 1 and 2. Starts are clamped to 0 here, the far side by
        // the loop conditions.
        const int32_t x0 = std::max(rec.m_nCol, 0) / nPer, x1 = (rec.m_nCol + rec.m_nSize - 1) / nPer;
        const int32_t y0 = std::max(rec.m_nRow, 0) / nPer, y1 = (rec.m_nRow + rec.m_nSize - 1) / nPer;
        for (int32_t y = y0; y <= y1 && y < m.m_Grid.m_nCellsY; ++y)
            for (int32_t x = x0; x <= x1 && x < m.m_Grid.m_nCellsX; ++x) {
                const int32_t nCell = y * m.m_Grid.m_nCellsX + x;
                uint8_t& byte = m.m_Visited[size_t(nCell >> 3)];
                const uint8_t bit = uint8_t(1u << (nCell & 7));
                // Neighbouring patches can share a cell; without this bit the cell would be drawn
                // once for each of them.
                if (byte & bit)
                    continue;
                byte |= bit;
                if (fn(nCell, x, y))
                    return true;
            }
    }
    return false;
}

// Returns null without a device or shader cache. The pass kind goes into the key, so the scene and
// shadow passes ask for different shaders.
Shader* MakeInstance(int32_t nPassKind)
{
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    // Large enough: the fixed text is 63 characters and four 32-bit numbers add at most 44.
    char szDefines[160];
    ComposeDefines(szDefines, sizeof(szDefines));
    ShaderKey key;
    key.m_idDefines = TAV::StrID(szDefines);
    key.m_uPassDefines = uint32_t(nPassKind);
    static const TAV::StrID s_Name("DL_BBObject.fx");
    Shader* pShader = pCache->GetShader(s_Name, &key, true);
    if (pShader)
        pShader->SetShaderData(new BillboardShaderData);
    return pShader;
}

// Answers 0 when the shader, its program or its data is missing, and the setters below take 0 as
// nothing to set. The cast relies on MakeInstance having attached BillboardShaderData.
int32_t Param(Shader* pShader, int32_t e)
{
    if (!pShader || !pShader->m_pProgram)
        return 0;
    const auto* pData = static_cast<const BillboardShaderData*>(pShader->GetShaderData());
    return pData ? pData->m_aHandles[e] : 0;
}

void SetTexture(Shader* pShader, int32_t e, int32_t hTexture)
{
    if (const int32_t h = Param(pShader, e))
        pShader->m_pProgram->SetTexture(h, hTexture);
}

void SetVector(Shader* pShader, int32_t e, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (const int32_t h = Param(pShader, e))
        pShader->m_pProgram->SetConstants(h, v, 1);
}

int32_t DeviceTexture(TextureId nId) { return g_pTextureManager ? g_pTextureManager->GetDeviceTexture(nId) : -1; }

}  // namespace

void AssignBillboardIndices(TAV::IIni& ini)
{
    CIndexIniter initer(ini);
    ORB::ClassManagerForEachClass(initer);
}

// False when there is no class manager or no ini yet, which lets Init try again on its next call.
bool AssignBillboardIndices()
{
    if (!ORB::g_pClassManager)
        return false;
    TAV::RefPtr<TAV::IIni> pIni;
    TAV::LoadBillboardIni(pIni);
    if (!pIni)
        return false;
    AssignBillboardIndices(*pIni);
    return true;
}

// The class values come first, because without them no object counts as having a billboard.
// Textures are requested even when no terrain exists yet; the grid then waits for a later call.
void Init()
{
    ModuleState& m = State();
    if (!m.m_bIndicesAssigned) {
        m.m_bIndicesAssigned = AssignBillboardIndices();
        if (!m.m_bIndicesAssigned)
            return;
    }
    if (HasGrid())
        Release();
    if (g_pTextureManager) {
        const std::string aPaths[3] = {g_sBillboardTexturePath.Get(), g_sBillboardNormalsPath.Get(),
                                       g_sBillboardAOPath.Get()};
        for (int32_t i = 0; i < 3; ++i) {
            m.m_anTextures[i] = g_pTextureManager->GetTexture(aPaths[i].c_str(), kResidencyAsync);
            // The result is dropped here, as Render asks for the device texture again on each
            // call.
            g_pTextureManager->GetDeviceTexture(m.m_anTextures[i]);
        }
    }
    Engine* pEngine = g_pEngine;
    if (!pEngine || !pEngine->m_pTerrainScene || !pEngine->m_pRealmTerrain)
        return;
    const ORB::Terrain& terrain = *pEngine->m_pRealmTerrain;
    InitGrid(terrain.GetHMapWidth(), terrain.GetHMapHeight(), terrain.GetMapWidth());
}

void InitGrid(int32_t nVertsX, int32_t nVertsY, int32_t nMapWidth)
{
    ModuleState& m = State();
    RenderDevice* pDev = g_pRenderDevice;
    const BillboardGrid grid = ComputeBillboardGrid(nVertsX, nVertsY, nMapWidth,
                                                    int32_t(g_nTerrainPatchesPerBbPatch.m_nValue));
    // Tested before the old grid is released, so bad dimensions or a missing device leave the
    // current grid as it was.
    if (!pDev || grid.m_nCellsX <= 0 || grid.m_nCellsY <= 0)
        return;
    if (HasGrid())
        Release();
    // Mirrors WriteBillboardVertices: position and fade start at byte 0, corner offsets and the
    // two sines at 8, sprite, corner and fade length at 16, colour at 20.
    const VertexElement aElements[4] = {{kUsagePosition, 0, kElemShort4N, 0, 0},
                                        {kUsageTexCoord0, 0, kElemShort4N, 8, 0},
                                        {kUsageTexCoord0 + 1, 0, kElemUByte4N, 16, 0},
                                        {kUsageTexCoord0 + 2, 0, kElemUByte4N, 20, 0}};
    m.m_hDecl = pDev->CreateVertexDeclaration(4, aElements);
    m.m_Grid = grid;
    Cells() = BillboardCellTable(grid.m_nCellsX * grid.m_nCellsY);
    // One index buffer serves all cells, so it is sized for the largest cell allowed, not for the
    // whole vertex buffer.
    const int32_t nIndexBytes = kBillboardQuads * 6 * int32_t(sizeof(uint16_t));
    m.m_hIB = pDev->CreateIndexBuffer(nIndexBytes, 0);
    void* pIndices = nullptr;
    if (m.m_hIB != -1 && pDev->LockBuffer(m.m_hIB, 0, nIndexBytes, 2, &pIndices) >= 0 && pIndices) {
        FillBillboardQuadIndices(static_cast<uint16_t*>(pIndices), kBillboardQuads);
        pDev->UnlockBuffer(m.m_hIB);
    }
    m.m_hVB = pDev->CreateVertexBuffer(kBillboardSlots * kBillboardSlotBytes, 0);
    // One bit a cell, rounded up to whole bytes: 289 cells need 37.
    m.m_Visited.assign(size_t((Cells().CellCount() + 7) / 8), 0);
}

// Dropping the shader pointers makes the next Render create them anew with the current defines.
// The textures, the occlusion hook and the assigned class values are kept.
void Release()
{
    ModuleState& m = State();
    ReleaseHandle(m.m_hDecl);
    ReleaseHandle(m.m_hVB);
    ReleaseHandle(m.m_hIB);
    Cells() = BillboardCellTable(0);
    m.m_Grid = BillboardGrid();
    m.m_Visited.clear();
    m.m_pScene = m.m_pShadow = nullptr;
}

const BillboardGrid& Grid() { return State().m_Grid; }
int32_t VertexBuffer() { return State().m_hVB; }
int32_t IndexBuffer() { return State().m_hIB; }
int32_t VertexDeclaration() { return State().m_hDecl; }

// Collects the cell's objects, turns the shown ones into instances and rewrites the cell's whole
// range. nSize must be the grid's integer cell size, since it gives both the search box and the
// origin of the vertices.
void RebuildCell(int32_t nSize, ORB::IMap& map, int32_t x, int32_t y)
{
    ModuleState& m = State();
    if (x < 0 || y < 0 || x >= m.m_Grid.m_nCellsX || y >= m.m_Grid.m_nCellsY)
        return;
    const int32_t nCell = y * m.m_Grid.m_nCellsX + x;
    const TAV::Box box(TAV::Point(x * nSize, y * nSize, TAV::nInvalidZ),
                       TAV::Point((x + 1) * nSize, (y + 1) * nSize, TAV::nInvalidZ));
    m.m_Query.clear();
    map.CollectBox(box, m.m_Query, ORB::efVisible | ORB::efHasBillboard, 0xFFFFFFFFu);
    m.m_Kept.clear();
    // Each object is read once, its instance made while it is at hand; its memory is asked for a
    // few objects ahead. A cell's objects mostly share an entity, whose shape is read once a run.
    constexpr size_t kAhead = 16;
    const size_t uFound = m.m_Query.size();
    BillboardShape shape;
    bool bShapeRead = false;
    for (size_t i = 0; i < uFound; ++i) {
        ORB::GameObject* p = m.m_Query[i];
        if (i + kAhead < uFound) {
            // The fields read span the object's first two cache lines.
            const char* pAhead = reinterpret_cast<const char*>(m.m_Query[i + kAhead]);
            __builtin_prefetch(pAhead);
            __builtin_prefetch(pAhead + 64);
        }
        if (!p)
            continue;
        const int32_t nTime = p->GetTime();
        if (!IsBillboardShownAt(*p, nTime))
            continue;
        // Objects in the order of entities A, A, B, A cause three reads: only the last shape is
        // remembered. The flag covers the first object, when no shape has been read.
        if (!bShapeRead || p->m_pEntity != shape.m_pEntity) {
            ReadBillboardShape(p->m_pEntity, shape);
            bShapeRead = true;
        }
        m.m_Kept.push_back(MakeShapedInstance(*p, nTime, shape));
    }
    // A cell with more quads than the index buffer covers is left before its range is freed, so it
    // keeps its earlier content.
    if (int32_t(m.m_Kept.size()) > kBillboardQuads)
        return;
    // A cell whose objects are gone ends here with a count of 0, which drawing skips.
    FreeCellRange(nCell);
    if (m.m_Kept.empty())
        return;
    const int32_t nCount = int32_t(m.m_Kept.size());
    const int32_t nFirst = AllocCellRange(nCell, nCount);
    RenderDevice* pDev = g_pRenderDevice;
    if (nFirst < 0 || !pDev || m.m_hVB == -1)
        return;
    void* pLocked = nullptr;
    if (pDev->LockBuffer(m.m_hVB, nFirst * kBillboardSlotBytes, nCount * kBillboardSlotBytes, 2, &pLocked) < 0 ||
        !pLocked) {
        // The range was never filled, so it is given back; otherwise DrawCells would draw whatever
        // the buffer holds there.
        FreeCellRange(nCell);
        return;
    }
    uint8_t* pOut = static_cast<uint8_t*>(pLocked);
    for (const BillboardInstance& b : m.m_Kept) {
        WriteBillboardVertices(b, x * nSize, y * nSize, pOut);
        pOut += kBillboardSlotBytes;
    }
    pDev->UnlockBuffer(m.m_hVB);
}

// Rebuilds the cells a box overlaps, clipped to the grid. A box wholly outside leaves the first
// index above the last, so the loops do not run.
void RebuildBox(ORB::IMap& map, const TAV::Box& box)
{
    const BillboardGrid& g = State().m_Grid;
    const int32_t n = g.m_nCellSize;
    if (n <= 0)
        return;
    // Rounds down for negative values too: -101 / 6400 gives -1, where plain division gives 0 and
    // would rebuild cell 0 for a box outside the map.
    auto floorDiv = [](int64_t a, int64_t b) { return int32_t(a >= 0 ? a / b : -((-a + b - 1) / b)); };
    // The box's maximum is exclusive. With cells of 6400, a box from 6000 to 12800 covers cells 0
    // and 1, as 12799 / 6400 is 1. Widening to 64 bits first keeps the subtraction from
    // overflowing.
    const int32_t x0 = std::max(floorDiv(box.min.x, n), 0), x1 = std::min(floorDiv(int64_t(box.max.x) - 1, n), g.m_nCellsX - 1);
    const int32_t y0 = std::max(floorDiv(box.min.y, n), 0), y1 = std::min(floorDiv(int64_t(box.max.y) - 1, n), g.m_nCellsY - 1);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            RebuildCell(n, map, x, y);
}

void Update()
{
    ModuleState& m = State();
    // These tests come before the dirty box is taken, so changes stay with the map while
    // billboards are off or no grid exists.
    if (!g_nRenderBillboards.m_nValue || !HasGrid() || !g_pEngine || !g_pEngine->m_pRealmMap)
        return;
    ORB::IMap& map = *g_pEngine->m_pRealmMap;
    TAV::Box box;
    const bool bTaken = map.TakeBillboardDirtyBox(box);
    if (bTaken)
        RebuildBox(map, box);
    // Called on each update that gets this far, after the rebuild, so the hook finds the new
    // cells. bTaken tells it whether the box holds a change.
    if (m.m_pfnOcclusion)
        m.m_pfnOcclusion(bTaken, box);
}

void SetTerrainOcclusionHook(TerrainOcclusionHook pfnHook) { State().m_pfnOcclusion = pfnHook; }

// Sets the state shared by the cells, then lets DrawCells do the drawing. It draws for deferred
// and shadow scenes; for other scenes the state is set and cleared again without a draw.
void Render(TSceneDescr& scene, int32_t nView)
{
    ModuleState& m = State();
    RenderDevice* pDev = g_pRenderDevice;
    if (!g_nRenderBillboards.m_nValue || m.m_hIB == -1 || !pDev)
        return;
    // Made on first use, and again after Release has dropped them.
    if (!m.m_pScene && !m.m_pShadow) {
        m.m_pScene = MakeInstance(2);
        m.m_pShadow = MakeInstance(1);
    }
    const bool bShadow = (scene.m_nFlags & kSceneShadow) != 0;
    Shader* pShader = bShadow ? m.m_pShadow : m.m_pScene;
    RenderDevice& dev = *pDev;
    // Opaque, depth-tested and written, both faces: what earlier passes left does not matter.
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetDepthState(1, kCmpLessEqual, 1);
    dev.SetCullMode(kCullNone);
    if (!bShadow)
        dev.SetColorWriteMask(0, 0xF), dev.SetColorWriteMask(1, 0xF);
    dev.SetIndexBuffer(m.m_hIB, kIndex16);
    dev.SetVertexDeclaration(m.m_hDecl);
    // A pending shader is made ready before parameters are set, because Param answers 0 while
    // there is no program and the values would be skipped.
    if (pShader && pShader->m_bPending)
        if (IShaderCache* pCache = dev.GetShaderCache())
            pCache->MakeReady(pShader);
    SetTexture(pShader, BillboardShaderData::kDiffuseMap, DeviceTexture(m.m_anTextures[0]));
    if (!bShadow) {
        // The normal map is bound for the main scene alone; other colour passes pass -1 through
        // DeviceTexture.
        SetTexture(pShader, BillboardShaderData::kNormalMap,
                   (scene.m_nFlags & kSceneMain) ? DeviceTexture(m.m_anTextures[1]) : DeviceTexture(-1));
        SetTexture(pShader, BillboardShaderData::kAOMap, DeviceTexture(m.m_anTextures[2]));
    }
    if (pShader) {
        // The world matrix is the identity because each cell's place comes from the patch offset
        // set in DrawCells.
        static const float s_aIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        pShader->BindFrameParameters();
        pShader->BindObjectParameters(nullptr, s_aIdentity, nullptr, nullptr, 0, 1.0f);
        // The camera and light matrices as plain parameters (the devices without a frame block).
        if (const FrameConstants* pFrame = CurrentFrameConstants(); pFrame && pShader->m_pProgram) {
            const std::pair<const char*, int32_t> kMatrices[] = {
                {"ViewProjection", kMxViewProjection}, {"LightView", kMxLightView}, {"LightProjection", kMxLightProjection}};
            for (const auto& [szName, nMatrix] : kMatrices)
                if (const int32_t h = pShader->GetParameter(szName))
                    pShader->m_pProgram->SetConstants(h, pFrame->m_aMatrices[nMatrix], 4);
            if (const int32_t h = pShader->GetParameter("EyePosWorld"))
                pShader->m_pProgram->SetConstants(h, pFrame->m_vEyePosWorld, 1);
        }
        const Engine* pEngine = g_pEngine;
        // View 1 has its own distance modifier; other views use the first. The value is repeated
        // in all four components.
        const float fModifier = pEngine ? pEngine->m_afDistanceModifier[nView == 1 ? 1 : 0] : 1.0f;
        SetVector(pShader, BillboardShaderData::kViewDistanceModifier, fModifier, fModifier, fModifier, fModifier);
    }
    if (scene.m_nFlags & kSceneDeferred) {
        DrawCells(scene, pShader);
    } else if (bShadow) {
        DrawCells(scene, pShader);
        // Sets the constant depth bias back to 0 after the shadow draws and keeps the other value,
        // so later passes do not inherit it.
        dev.SetDepthBias(0.0f, kKeepFloat);
    }
    if (pShader)
        pShader->UnbindTextures();
    // The buffers are unbound so that the device does not keep handles that Release may free.
    dev.SetVertexBuffer(0, -1, 0, 0);
    dev.SetIndexBuffer(-1, 0);
}

// Expects the index buffer, vertex declaration and frame parameters to be set by the caller.
void DrawCells(TSceneDescr& scene, Shader* pShader)
{
    ModuleState& m = State();
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev || !HasGrid())
        return;
    ForEachVisibleCell(scene, [&](int32_t nCell, int32_t x, int32_t y) {
        const BillboardCell& cell = Cells().Cell(nCell);
        if (cell.m_nCount <= 0)
            return false;
        // Binding the stream at the cell's first slot lets the same indices from 0 serve any cell,
        // and lets 16-bit indices reach the whole vertex buffer.
        pDev->SetVertexBuffer(0, m.m_hVB, cell.m_nFirst * kBillboardSlotBytes, kBillboardVertexBytes);
        SetVector(pShader, BillboardShaderData::kPatchOffset, float(x) * m.m_Grid.m_fCellSize,
                  float(y) * m.m_Grid.m_fCellSize, 0.0f, 0.0f);
        // Applied per cell, after the patch offset is set and before the draw, so that the draw
        // uses this cell's offset.
        if (pShader)
            pShader->Apply();
        // Six indices a quad: a cell of 30 billboards draws 180.
        pDev->DrawIndexed(kPrimTriangleList, cell.m_nCount * 6, 0, 0, 1);
        return false;
    });
}

// Answers for the patches selected in this scene, not for the whole grid, and stops at the first
// cell that holds a quad.
bool HasBillboardsInPatches(const TSceneDescr& scene)
{
    if (!HasGrid())
        return false;
    return ForEachVisibleCell(scene, [](int32_t nCell, int32_t, int32_t) { return Cells().Cell(nCell).m_nCount > 0; });
}

}  // namespace Billboards

}  // namespace GX
