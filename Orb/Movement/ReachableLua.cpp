// The reachability functions of the script table pf: enumerating reachable cells at once or spread over calls, the reachable area as a bit grid, and keeping the reachable points of a list.
#include "Orb/Movement/ReachableLua.h"

#include "Orb/Grid/Grid.h"
#include "Orb/Grid/GridLua.h"
#include "Orb/Movement/CellFlood.h"
#include "Orb/Movement/CellGeometry.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/Terrain.h"
#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <vector>

namespace ORB {

const char g_szReachSearchType[] = "ORB.ForEachReachable";

namespace {

const char g_szFunctionArg4[] = "lua_type(L, 4) == LUA_TFUNCTION";
const char g_szFunctionArg2[] = "lua_type(L, 2) == LUA_TFUNCTION";
const char g_szRadius[] = "radius";

TAV::Point CentreOf(int32_t x, int32_t y)
{
    return {x * kPassCellSize + kPassCellSize / 2, y * kPassCellSize + kPassCellSize / 2, TAV::nInvalidZ};
}

int32_t Cell(int64_t v)
{
    return int32_t(v / kPassCellSize);
}

// A script-visited search: its box, marks and flood, shared by the script values holding it.
class ReachSearch : public ICellVisitor {
public:
    ReachSearch(const Terrain* pTerrain, uint8_t uPassMask, int32_t nClass)
        : m_pTerrain(pTerrain), m_uPassMask(uPassMask), m_nClass(nClass)
    {
    }

    // The box and the start of a search of the radius around the point. The search starts at
    // the point's own cell: counting the radius in whole cells from the box's truncated corner
    // would drop a carry and start one cell beside it about half the time. Cells beyond the pass
    // grid's one-cell border can never be passable, so the box is clipped there: a script radius
    // then sizes nothing larger than the grid and the search visits the same cells.
    void Start(const TAV::Point& pt, int32_t nRadius)
    {
        const int32_t x0 = Cell(int64_t(pt.x) - nRadius), x1 = Cell(int64_t(pt.x) + nRadius);
        const int32_t y0 = Cell(int64_t(pt.y) - nRadius), y1 = Cell(int64_t(pt.y) + nRadius);
        const int32_t cx0 = std::max(x0, -1), cy0 = std::max(y0, -1);
        const int32_t cx1 = std::min(x1, m_pTerrain->GetPMapWidth() + 1);
        const int32_t cy1 = std::min(y1, m_pTerrain->GetPMapHeight() + 1);
        m_mask.Init({cx0, cy0, TAV::nInvalidZ}, {std::max(cx1 - cx0, 0), std::max(cy1 - cy0, 0), TAV::nInvalidZ},
                    true);
        m_flood.Seed(*this, pt.x / kPassCellSize, pt.y / kPassCellSize);
    }

    // A delayed search may be resumed after the map it started on is gone: the terrain is looked
    // up again for each run. Null, or the reason why there is none.
    const char* FindTerrain() { return FindClassPassability(m_nClass, m_pTerrain, m_uPassMask); }

    // Runs the flood with the function at nFunction of L as the visitor; true when finished.
    bool Run(lua_State* L, int nFunction)
    {
        m_L = L;
        m_nFunction = nFunction;
        return m_flood.Run(*this);
    }

    bool Offer(CellFlood& flood, int32_t x, int32_t y, int32_t ox, int32_t oy, int32_t nLevel) override
    {
        if (m_mask.Get(x, y))
            return false;
        m_mask.Set(x, y, true);
        if (nLevel == 0)
            return true;
        if (!IsCellPassable(*m_pTerrain, m_uPassMask, {x, y}))
            return false;
        // Unprotected: an error raised by the function unwinds out of the search's caller. The
        // cell is then offered again when the search resumes, so what lies behind it stays
        // reachable.
        struct Unmark {
            TAV::BitMask2D& mask;
            int32_t x, y;
            bool bDone = false;
            ~Unmark()
            {
                if (!bDone)
                    mask.Set(x, y, false);
            }
        } unmark{m_mask, x, y};
        lua_pushvalue(m_L, m_nFunction);
        LuaPushPoint(m_L, CentreOf(x, y));
        LuaPushPoint(m_L, CentreOf(ox, oy));
        lua_pushinteger(m_L, nLevel);
        lua_call(m_L, 3, 2);
        unmark.bDone = true;
        const bool bRefused = lua_type(m_L, -2) == LUA_TBOOLEAN && !lua_toboolean(m_L, -2);
        if (lua_type(m_L, -1) == LUA_TBOOLEAN && lua_toboolean(m_L, -1))
            flood.Stop();
        lua_pop(m_L, 2);
        return !bRefused;
    }

    void AddRef() { ++m_nRefs; }
    void Release()
    {
        if (--m_nRefs == 0)
            delete this;
    }

    bool m_bRunning = false;

private:
    const Terrain* m_pTerrain;
    uint8_t m_uPassMask;
    int32_t m_nClass;
    TAV::BitMask2D m_mask;
    CellFlood m_flood;
    lua_State* m_L = nullptr;
    int m_nFunction = 0;
    int32_t m_nRefs = 1;
};

// One reference held for a scope: a run keeps its search alive even when the script value that
// holds it is collected meanwhile, and unwinding from a script error lets it go.
class ReachRef {
public:
    explicit ReachRef(ReachSearch* p) : m_p(p) {}
    ~ReachRef() { m_p->Release(); }
    ReachRef(const ReachRef&) = delete;
    ReachRef& operator=(const ReachRef&) = delete;
    ReachSearch* operator->() const { return m_p; }

private:
    ReachSearch* m_p;
};

struct ReachSearchValue {
    ReachSearch* m_pSearch;
};

// A search's arguments: the point, the path-finding class and the radius (or margin), with the
// terrain and pass mask of the class.
struct SearchArgs {
    TAV::Point m_pt;
    int32_t m_nClass = 0;
    int32_t m_nRadius = 0;
    const Terrain* m_pTerrain = nullptr;
    uint8_t m_uPassMask = 0;

    // Given the arguments as read into the members, finds the class's terrain; null or the reason.
    const char* FindTerrain(LuaArgs args)
    {
        if (args.m_szError)
            return args.m_szError;
        return FindClassPassability(m_nClass, m_pTerrain, m_uPassMask);
    }
};

int l_ResumeSearch(lua_State* L)
{
    static const char szLabel[] = "ORB::lua_SearchReachableResume";
    auto* pValue = static_cast<ReachSearchValue*>(LuaToUserdataOfType(1, L, g_szReachSearchType));
    // A search resumed from its own callback would change the queue under its running flood.
    if (!pValue || !pValue->m_pSearch || pValue->m_pSearch->m_bRunning)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    if (lua_type(L, 2) != LUA_TFUNCTION)
        return LuaFail(L, szLabel, g_szFunctionArg2, LuaNeutral::False);
    if (const char* szReason = pValue->m_pSearch->FindTerrain())
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    pValue->m_pSearch->AddRef();
    ReachRef search(pValue->m_pSearch);
    struct Running {
        ReachSearch* p;
        ~Running() { p->m_bRunning = false; }
    } running{pValue->m_pSearch};
    running.p->m_bRunning = true;
    return LuaPushBool(L, search->Run(L, 2));
}

int l_CollectSearch(lua_State* L)
{
    auto* pValue = static_cast<ReachSearchValue*>(LuaToUserdataOfType(1, L, g_szReachSearchType));
    if (!pValue)
        return LuaFail(L, "ORB::lua_GCUserData", "p", LuaNeutral::Nil);
    if (ReachSearch* p = pValue->m_pSearch) {
        pValue->m_pSearch = nullptr;
        p->Release();
    }
    return 0;
}

const luaL_Reg s_SearchMethods[] = {
    {"__gc", l_CollectSearch},
    {"Resume", l_ResumeSearch},
    {nullptr, nullptr}};

// Marks the reachable cells in a bit grid over its own box.
class GridReach : public ICellVisitor {
public:
    GridReach(const Terrain& terrain, uint8_t uPassMask, BaseGrid& grid, int32_t x0, int32_t y0)
        : m_terrain(terrain), m_uPassMask(uPassMask), m_grid(grid), m_x0(x0), m_y0(y0)
    {
    }
    bool Offer(CellFlood&, int32_t x, int32_t y, int32_t, int32_t, int32_t) override
    {
        const int64_t gx = int64_t(x) - m_x0, gy = int64_t(y) - m_y0, n = m_grid.m_uSize;
        if (gx < 0 || gy < 0 || gx >= n || gy >= n || !IsCellPassable(m_terrain, m_uPassMask, {x, y}))
            return false;
        const uint32_t i = uint32_t(gx + gy * n);
        if (m_grid.GetInt(i) != 0)
            return false;
        m_grid.SetInt(i, 1);
        return true;
    }

private:
    const Terrain& m_terrain;
    uint8_t m_uPassMask;
    BaseGrid& m_grid;
    int32_t m_x0;
    int32_t m_y0;
};

}  // namespace

int l_ForEachReachable(lua_State* L, const char* szLabel)
{
    SearchArgs a;
    if (const char* szReason =
            a.FindTerrain(ReadLuaArgsOpt<TAV::Point, int, int>(L, 3, a.m_pt, a.m_nClass, a.m_nRadius)))
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    if (lua_type(L, 4) != LUA_TFUNCTION)
        return LuaFail(L, szLabel, g_szFunctionArg4, LuaNeutral::False);
    ReachRef search(new ReachSearch(a.m_pTerrain, a.m_uPassMask, a.m_nClass));
    search->Start(a.m_pt, a.m_nRadius);
    search->Run(L, 4);
    return 0;
}

int l_ForEachReachableDelayed(lua_State* L, const char* szLabel)
{
    SearchArgs a;
    if (const char* szReason = a.FindTerrain(ReadLuaArgs<TAV::Point, int, int>(L, a.m_pt, a.m_nClass, a.m_nRadius)))
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    // The value exists before the search, so a failing allocation leaks nothing.
    auto* pValue = static_cast<ReachSearchValue*>(lua_newuserdata(L, sizeof(ReachSearchValue)));
    pValue->m_pSearch = nullptr;
    luaL_getmetatable(L, g_szReachSearchType);
    lua_setmetatable(L, -2);
    auto* pSearch = new ReachSearch(a.m_pTerrain, a.m_uPassMask, a.m_nClass);
    pValue->m_pSearch = pSearch;
    pSearch->Start(a.m_pt, a.m_nRadius);
    return 1;
}

int l_ReachableGrid(lua_State* L, const char* szLabel)
{
    SearchArgs a;
    if (const char* szReason =
            a.FindTerrain(ReadLuaArgsOpt<TAV::Point, int, int>(L, 2, a.m_pt, a.m_nRadius, a.m_nClass)))
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    const int64_t nCells = (int64_t(a.m_nRadius) + kPassCellSize - 1) / kPassCellSize;
    const int64_t nSide = 2 * nCells;
    // The grid's shape follows the radius, so a radius far beyond the map is refused rather than
    // clipped.
    const int64_t nLimit = 2 * int64_t(std::max(a.m_pTerrain->GetPMapWidth(), a.m_pTerrain->GetPMapHeight())) + 2;
    if (nSide < 0 || nSide > nLimit || nSide > kGridMaxSide)
        return LuaFail(L, szLabel, g_szRadius, LuaNeutral::False);
    BaseGrid* pGrid = CreateGridByBits(1, int32_t(nSide));
    if (!pGrid)
        return LuaFail(L, szLabel, g_szRadius, LuaNeutral::False);
    const int32_t cx = a.m_pt.x / kPassCellSize, cy = a.m_pt.y / kPassCellSize;
    const int32_t x0 = int32_t(cx - nCells), y0 = int32_t(cy - nCells);
    {
        GridReach visitor(*a.m_pTerrain, a.m_uPassMask, *pGrid, x0, y0);
        CellFlood flood;
        flood.Push(cx, cy);
        flood.Run(visitor);
    }
    PushGrid(L, pGrid);
    return 1 + LuaReturnPoint(L, {int32_t(int64_t(x0) * kPassCellSize), int32_t(int64_t(y0) * kPassCellSize),
                                  TAV::nInvalidZ});
}

int l_FilterReachable(lua_State* L, const char* szLabel)
{
    SearchArgs a;
    std::vector<TAV::Point> points;
    if (const char* szReason = a.FindTerrain(
            ReadLuaArgs<TAV::Point, int, std::vector<TAV::Point>, int>(L, a.m_pt, a.m_nClass, points, a.m_nRadius)))
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    // Every listed point seeds its own straight walk, so a point stays exactly when its cell is
    // passable or lies outside the box: the cells the walks add never decide a point's fate and
    // no flood is needed.
    int64_t minX = a.m_pt.x, minY = a.m_pt.y, maxX = int64_t(a.m_pt.x) + 1, maxY = int64_t(a.m_pt.y) + 1;
    for (const TAV::Point& p : points) {
        minX = std::min<int64_t>(minX, p.x);
        minY = std::min<int64_t>(minY, p.y);
        maxX = std::max<int64_t>(maxX, int64_t(p.x) + 1);
        maxY = std::max<int64_t>(maxY, int64_t(p.y) + 1);
    }
    const int64_t nGrow = int64_t(a.m_nRadius) + kPassCellSize;
    const int64_t x0 = (minX - nGrow) / kPassCellSize, x1 = (maxX + nGrow) / kPassCellSize;
    const int64_t y0 = (minY - nGrow) / kPassCellSize, y1 = (maxY + nGrow) / kPassCellSize;
    std::vector<TAV::Point> kept;
    kept.reserve(points.size());
    for (const TAV::Point& p : points) {
        const int32_t cx = p.x / kPassCellSize, cy = p.y / kPassCellSize;
        const bool bInBox = cx >= x0 && cx < x1 && cy >= y0 && cy < y1;
        if (!bInBox || IsCellPassable(*a.m_pTerrain, a.m_uPassMask, {cx, cy}))
            kept.push_back(p);
    }
    return LuaPushPointVector(L, kept);
}

void LuaCreateReachSearchType(lua_State* L)
{
    luaL_newmetatable(L, g_szReachSearchType);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, s_SearchMethods);
    lua_pop(L, 1);
}

}  // namespace ORB
