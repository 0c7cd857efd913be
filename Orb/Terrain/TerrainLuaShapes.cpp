// The terrain library's passability tests along lines, splines and parallelograms, and the passability picture.
#include "Orb/Grid/GridFile.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "Orb/Terrain/TerrainLua_Local.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"

#include <string>
#include <vector>

namespace ORB {

namespace {

// Lets scripts ask whether a unit class can cross a shape on the pass maps, and saves those maps
// as a picture. The three shape tests read their arguments, get the class mask and terrain from
// ShapeContext, and break the shape into straight cell walks done by WalkSegment. The first
// blocked cell ends the test, and PushShapeResult turns the outcome into Lua return values. The
// picture function stands apart: it samples the pass maps cell by cell and writes a TGA through a
// replacing file.
TAV::LogCategory g_LogTerrainLua("ORB_TerrainLua", 0xFFFFFFF);

constexpr int kCell = Terrain::PTILE_SIZE;
constexpr int kDefaultSplineSteps = 20;
constexpr int kSplinePoints = 4;

bool IsCellInMap(const Terrain& t, const TAV::Point& cell)
{
    // IsInMap compares map units, so the cell is tested by its corner; negative cells give
    // negative corners and fail.
    return IsInMap(t, TAV::Point(cell.x * kCell, cell.y * kCell, TAV::nInvalidZ));
}

// Walks the cells of the segment; false with the corner of the first blocked cell in ptBlock.
// bOutsideBlocks: cells outside the map block whatever the mask (LinePassable leaves them to
// the pass maps, which read them as clear).
bool WalkSegment(const Terrain& t, int32_t nMask, const TAV::Point& a, const TAV::Point& b, bool bOutsideBlocks,
                 TAV::Point& ptBlock)
{
    TAV::CellLineIterator walk(a, b);
    TAV::Point cell;
    while (walk.Next(cell)) {
        // The map test comes first, so with bOutsideBlocks set the pass maps are not asked about
        // cells outside the map.
        if ((bOutsideBlocks && !IsCellInMap(t, cell)) || !t.IsPassableCell(nMask, cell.x, cell.y)) {
            ptBlock = TAV::Point(cell.x * kCell, cell.y * kCell, TAV::nInvalidZ);
            return false;
        }
    }
    return true;
}

int PushShapeResult(lua_State* L, bool bPassable, const TAV::Point& ptBlock)
{
    // One result on success, two on failure. ptBlock is read only on failure, so callers may hand
    // over a point that no walk has filled.
    if (bPassable)
        return LuaPushBool(L, true);
    LuaPushBool(L, false);
    LuaPushPoint(L, ptBlock);
    return 2;
}

// The class mask and the terrain, reporting what is missing; false after a report.
bool ShapeContext(lua_State* L, const char* szLabel, int32_t nClass, int32_t& nMask, const Terrain*& pTerrain)
{
    // The class is checked before the terrain. The report uses LuaNeutral::Nothing because the
    // callers return their own LuaNeutral::False.
    if (!GetClassPassMask(nClass, nMask)) {
        LuaFail(L, szLabel, g_szClassRange, LuaNeutral::Nothing);
        return false;
    }
    pTerrain = CheckedTerrain(L, szLabel);
    return pTerrain != nullptr;
}

}  // namespace

int l_LinePassable(lua_State* L, const char* szLabel)
{
    TAV::Point from, to;
    int32_t nClass = 0, nMask = 0;
    // Two points are required; the class may be left out and then stays 0.
    LuaArgs args = ReadTerrainArgs<TAV::Point, TAV::Point, int>(L, 2, from, to, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const Terrain* pTerrain = nullptr;
    if (!ShapeContext(L, szLabel, nClass, nMask, pTerrain))
        return LuaNeutral::False(L);
    TAV::Point ptBlock;
    const bool bPassable = WalkSegment(*pTerrain, nMask, from, to, false, ptBlock);
    return PushShapeResult(L, bPassable, ptBlock);
}

int l_SplinePassable(lua_State* L, const char* szLabel)
{
    std::vector<TAV::Point>* pPoints = nullptr;
    int32_t nSteps = kDefaultSplineSteps, nClass = 0, nMask = 0;
    bool bControlPoints = true;
    // Only the points are required; the initial values above stand in for omitted arguments.
    LuaArgs args = ReadTerrainArgs<LuaScratchPoints, int, bool, int>(L, 1, pPoints, nSteps, bControlPoints, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    // The spline needs four points; fewer would be read past the table's end.
    if (pPoints->size() < size_t(kSplinePoints))
        return LuaFail(L, szLabel, "points.size() >= 4", LuaNeutral::False);
    const Terrain* pTerrain = nullptr;
    if (!ShapeContext(L, szLabel, nClass, nMask, pTerrain))
        return LuaNeutral::False(L);
    if (nSteps <= 0)
        nSteps = kDefaultSplineSteps;
    const std::vector<TAV::Point>& pts = *pPoints;
    TAV::BS3Params params;
    if (bControlPoints)
        params = TAV::BS3_GetParams(TAV::BS3Spline{pts[0], pts[1], pts[2], pts[3]});
    else
        params = TAV::BS3Params{pts[0], pts[1], pts[2], pts[3]};
    TAV::Point prev = pts[0];
    TAV::Point ptBlock;
    for (int32_t k = 1; k < nSteps; ++k) {
        // The samples run evenly up to BS3RANGE: with 20 steps, k = 19 gives exactly the full
        // range, so the last chord ends at the curve's end. The product is taken in 64 bits, and
        // nSteps is at least 2 here, so the divisor is not zero.
        const int32_t t = int32_t(int64_t(TAV::BS3RANGE) * k / (nSteps - 1));
        const TAV::Point p = TAV::BS3_EvalParams2D(params, t);
        if (!WalkSegment(*pTerrain, nMask, prev, p, true, ptBlock))
            return PushShapeResult(L, false, ptBlock);
        prev = p;
    }
    return PushShapeResult(L, true, ptBlock);
}

int l_ParallelogramPassable(lua_State* L, const char* szLabel)
{
    TAV::Point corner, side1, side2;
    int32_t nClass = 0, nMask = 0;
    LuaArgs args = ReadTerrainArgs<TAV::Point, TAV::Point, TAV::Point, int>(L, 3, corner, side1, side2, nClass);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::False);
    const Terrain* pTerrain = nullptr;
    if (!ShapeContext(L, szLabel, nClass, nMask, pTerrain))
        return LuaNeutral::False(L);
    // Two opposite edges, both running along side1 and lying side2 apart, are walked in step.
    // Joining their current cells with a segment sweeps the area strip by strip.
    TAV::CellLineIterator edgeA(corner, corner + side1);
    TAV::CellLineIterator edgeB(corner + side2, corner + side1 + side2);
    TAV::Point a, b, ptBlock;
    bool bMoreA = edgeA.Next(a), bMoreB = edgeB.Next(b);
    while (bMoreA || bMoreB) {
        // Cells go back to corner points because WalkSegment takes map units.
        const TAV::Point ptA(a.x * kCell, a.y * kCell, TAV::nInvalidZ);
        const TAV::Point ptB(b.x * kCell, b.y * kCell, TAV::nInvalidZ);
        if (!WalkSegment(*pTerrain, nMask, ptA, ptB, true, ptBlock))
            return PushShapeResult(L, false, ptBlock);
        // A finished walk keeps its last cell.
        TAV::Point next;
        // A finished iterator is not advanced again. If edge A has 5 cells and edge B 6, the sixth
        // strip runs from A's fifth cell to B's sixth.
        if (bMoreA && (bMoreA = edgeA.Next(next)))
            a = next;
        if (bMoreB && (bMoreB = edgeB.Next(next)))
            b = next;
    }
    return PushShapeResult(L, true, ptBlock);
}

int l_SavePassabilityToTga(lua_State* L)
{
    // The file name is the one argument; any other count names no file.
    const char* szName = nullptr;
    if (ReadLuaArgs<const char*>(L, szName).m_szError)
        return 0;
    const Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return 0;
    const std::string name(szName);
    int32_t nMask = 0;
    // The picture shows passability for class 0.
    GetClassPassMask(0, nMask);
    const int nW = pTerrain->GetPMapWidth(), nH = pTerrain->GetPMapHeight();
    std::vector<uint32_t> pixels(size_t(nW) * size_t(nH));
    // One pixel per pass cell, row by row: zero where passable, all bits set where blocked.
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x)
            pixels[size_t(y) * nW + x] = pTerrain->IsPassableCell(nMask, x, y) ? 0x00000000u : 0xFFFFFFFFu;
    const char* szErr = TAV::CheckChangeablePath(name.c_str());
    CReplacingFile file(name);
    TAV::RefPtr<TAV::IBlock> pBlock;
    // A refused path skips the opening, and both kinds of error share the log line below.
    if (!szErr)
        szErr = file.Open(pBlock);
    if (szErr) {
        g_LogTerrainLua.Printf("SavePassabilityToTga: cannot open \"%s\": %s", name.c_str(), szErr);
        return 0;
    }
    szErr = SaveTga(pixels.data(), pBlock, nW, nH);
    // The block reference is dropped before Commit, which runs only if the picture was written
    // without error.
    pBlock = nullptr;
    if (!szErr)
        szErr = file.Commit();
    if (szErr)
        g_LogTerrainLua.Printf("SavePassabilityToTga: cannot write \"%s\": %s", name.c_str(), szErr);
    return 0;
}

}  // namespace ORB
