// Walkable heights at points and around them, free summon points among obstacles, turning objects toward points or about their centre, lowering the terrain, walk states and a forced passability update.
#include "Orb/ScriptApi/ObjectWalkable.h"

#include "Orb/Movement/Destlock.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptApi/EntityArgs.h"
#include "Orb/ScriptLib/luaQuaternion.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjList.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

using TAV::Point;

// Answers script questions about walkable ground and carries out changes that depend on it. Height
// queries go through WalkableZ, which also yields the object whose surface was hit. The summon
// search combines obstacle circles with the terrain's land pass grid, and the remaining functions
// turn objects, lower the terrain together with what stands on it, or report a changed cell to the
// realm. Handlers read and check their arguments before they change anything, and report failures
// under the label handed in by the tables at the end.
const char g_szBadRadius[] = "nRadius > 0";
constexpr int32_t kPassCell = Terrain::PTILE_SIZE;

// The highest walk surface at the point, else the plain terrain height, and its live object.
int32_t WalkableZ(const Point& p, GameObject** ppObject)
{
    return WalkableSurfaces::GetWalkableZ(p.x, p.y, p.z, ppObject, false, -1);
}

void PushObjectOr(lua_State* L, GameObject* p, bool bFalse)
{
    if (p)
        LuaPushObject(L, p);
    else if (bFalse)
        lua_pushboolean(L, 0);
    else
        lua_pushnil(L);
}

// The room an object takes when summon points are placed around it.
int32_t ObstacleRadius(GameObject* p)
{
    if (p->m_enumFlags & efDestlock)
        return GetDestlockRadius(p);
    if (const ComponentPath* pPath = p->GetComponentPath())
        return pPath->m_nCollisionRadius;
    if (p->m_pClass && p->m_pClass->m_nRadius >= 1)
        return p->m_pClass->m_nRadius;
    if (!p->m_pEntity)
        return 0;
    Point centre;
    int32_t nRadius = 0;
    p->m_pEntity->GetStateBSphere(p->m_state, centre, nRadius);
    // Scale is in percent, so a sphere of 300 at scale 50 gives 150. The product is formed in 64
    // bits because it could overflow 32 before the division.
    return int32_t(int64_t(std::max(nRadius, 0)) * p->m_scale / 100);
}

int32_t GetWalkableZ(Point pt)
{
    return WalkableZ(pt, nullptr);
}

// Every object the map holds, gathered first: moving them changes the map.
class CollectAll : public IMapEnum {
public:
    EEnumerationStatus Visit(GameObject* p) override
    {
        m_objects.push_back(p);
        return esContinue;
    }
    std::vector<GameObject*> m_objects;
};

}  // namespace

int l_GetWalkableObject(lua_State* L, const char* szLabel)
{
    Point pt;
    if (LuaArgs args = ReadLuaArgs<Point>(L, pt); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    GameObject* pObject = nullptr;
    const int32_t z = WalkableZ(pt, &pObject);
    // The object comes first, nil when the height is that of plain terrain, and the height second.
    PushObjectOr(L, pObject, false);
    return 1 + LuaPushInt(L, z);
}

// Samples nine points, the centre and eight directions around it, and answers the highest and
// lowest height, then the objects they belong to. An extreme that lies on plain terrain answers
// false for its object, not nil as in GetWalkableObject.
int l_GetWalkableZInRadius(lua_State* L, const char* szLabel)
{
    Point centre;
    int32_t nRadius = 0;
    if (LuaArgs args = ReadLuaArgs<Point, int>(L, centre, nRadius); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    int32_t nHigh = 0, nLow = 0;
    GameObject* pHigh = nullptr;
    GameObject* pLow = nullptr;
    bool bFirst = true;
    for (int32_t dy = -100; dy <= 100; dy += 100)
        for (int32_t dx = -100; dx <= 100; dx += 100) {
            Point offset(dx, dy);
            // The steps of 100 give only a direction; SetLen stretches it to the radius, so
            // diagonal points lie no farther out than straight ones. With radius 1000, (100, 100)
            // becomes about (707, 707). The centre has no direction and stays unscaled.
            if (dx || dy)
                offset.SetLen(nRadius);
            GameObject* pObject = nullptr;
            const int32_t z = WalkableZ(Point(centre.x + offset.x, centre.y + offset.y), &pObject);
            // The first sample sets both extremes, so the initial zeros never take part, even
            // where all heights are negative. Equal heights keep the earlier sample and its
            // object.
            if (bFirst || z > nHigh) {
                nHigh = z;
                pHigh = pObject;
            }
            if (bFirst || z < nLow) {
                nLow = z;
                pLow = pObject;
            }
            bFirst = false;
        }
    LuaPushInt(L, nHigh);
    LuaPushInt(L, nLow);
    PushObjectOr(L, pHigh, true);
    PushObjectOr(L, pLow, true);
    return 4;
}

// Draws random points near the centre and answers the first that is passable and clear of all
// obstacles. It returns no value when the tries run out, at once if the count is 0 or less.
int l_GetSummonPt(lua_State* L, const char* szLabel)
{
    Point centre;
    int32_t nRadius = 0, nExtra = 0, nTries = 0;
    const char* szText = nullptr;
    std::vector<GameObject*> objects;
    if (LuaArgs args = ReadLuaArgs<LuaSkip, Point, int, const char*, int, int>(L, LuaSkip{}, centre, nRadius, szText,
                                                                             nExtra, nTries);
        args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    // The first argument is skipped above and read here, since it is an array of objects rather
    // than a single value.
    if (!LuaReadObjectArray(L, 1, objects))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Nothing);
    // Every draw of a radius of 0 or less is discarded without counting, so nothing would end.
    if (nRadius <= 0)
        return LuaFail(L, szLabel, g_szBadRadius, LuaNeutral::Nothing);
    struct Obstacle {
        Point m_pos;
        int64_t m_nRadius;
    };
    std::vector<Obstacle> obstacles;
    // Positions and radii are taken once before the search, so each try costs only a distance test
    // per obstacle. The visual position counts, which for a moving object is where it is shown
    // now.
    for (GameObject* p : objects)
        obstacles.push_back({p->GetVisualPosAt(p->GetTime()), int64_t(ObstacleRadius(p)) + nExtra});
    const Terrain* pTerrain = GetCurrentTerrain();
    const PassGrid* pLand = pTerrain ? pTerrain->GetLandPassMap() : nullptr;
    TAV::IRandomGenerator* pRandom = g_pGameSession ? &g_pGameSession->GetRandom() : TAV::g_pRandom;
    const int64_t r2 = int64_t(nRadius) * nRadius;
    for (int32_t nTry = 0; nTry < nTries;) {
        const int64_t dx = pRandom->Random(0, nRadius), dy = pRandom->Random(0, nRadius);
        // Draws on or beyond the circle are repeated and not counted. With radius 1000, (800, 700)
        // gives 1130000 against 1000000 and is drawn again, while (600, 700) gives 850000 and uses
        // up a try.
        if (dx * dx + dy * dy >= r2)
            continue;
        ++nTry;
        const Point pt(int32_t(centre.x + dx), int32_t(centre.y + dy));
        // A counted point still fails when it has a negative coordinate or its cell is not
        // passable. Without a pass grid each try fails, so the search ends with no result.
        if (!pLand || pt.x < 0 || pt.y < 0 || !pLand->Get(pt.x / kPassCell, pt.y / kPassCell))
            continue;
        const bool bFree = std::all_of(obstacles.begin(), obstacles.end(), [&](const Obstacle& o) {
            const int64_t ox = int64_t(pt.x) - o.m_pos.x, oy = int64_t(pt.y) - o.m_pos.y;
            // Squares are compared in 64 bits, which avoids both a root and an overflow. Touching
            // counts as free: with a radius of 150 and 50 extra, a point 200 away passes and one
            // 199 away does not.
            return ox * ox + oy * oy >= o.m_nRadius * o.m_nRadius;
        });
        if (bFree)
            return LuaReturnPoint(L, pt);
    }
    return 0;
}

int l_SetOrientaionTo(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    Point pt;
    if (LuaArgs args = ReadLuaArgs<ObjArg, Point>(L, obj, pt); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    const Point pos = obj->GetVisualPosAt(obj->GetTime());
    const int64_t dx = int64_t(pt.x) - pos.x, dy = int64_t(pt.y) - pos.y;
    // Within 10 units of the object the direction means too little, so it keeps its angle.
    if (dx * dx + dy * dy <= 100)
        return 0;
    int32_t h = TAV::Atan2(int32_t(dy), int32_t(dx));
    if (h < 0)
        h += 21600;
    // Angles are in minutes of arc, 21600 to the full circle, and the turn is in whole degrees.
    // From 600 to 21000 the difference is 340 degrees, which the loops bring to -20, the short way
    // round, so the turn takes 4 * 20 = 80.
    int32_t nTurn = (h - obj->GetAngle()) / 60;
    while (nTurn > 180)
        nTurn -= 360;
    while (nTurn < -180)
        nTurn += 360;
    obj->SetAngle(h, obj->GetTime(), 4 * std::abs(nTurn));
    return 0;
}

int l_LowerTerrain(lua_State* L, const char* szLabel)
{
    int32_t nAmount = 0;
    // Without exactly one argument the amount stays 0: heights keep their values, but objects are
    // still set again and the terrain is still invalidated.
    if (lua_gettop(L) == 1)
        if (LuaArgs args = ReadLuaArgs<int>(L, nAmount); args.m_szError)
            return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    Terrain* pTerrain = GetCurrentTerrain();
    if (!pTerrain)
        return 0;
    if (pTerrain->m_pHeightMap) {
        // Heights below the amount stop at 0 instead of wrapping to the top of the range.
        const size_t uCount = size_t(pTerrain->GetHMapWidth()) * size_t(pTerrain->GetHMapHeight());
        for (size_t i = 0; i < uCount; ++i) {
            // A negative amount raises the ground, and the upper limit then applies: 60000 lowered
            // by -10000 would be 70000 and is stored as 65535.
            const int64_t v = int64_t(pTerrain->m_pHeightMap[i]) - nAmount;
            pTerrain->m_pHeightMap[i] = uint16_t(std::clamp<int64_t>(v, 0, 0xFFFF));
        }
    }
    Realm* pRealm = GameSession::GetRealm();
    if (pRealm && pRealm->m_pMap) {
        CollectAll all;
        pRealm->m_pMap->EnumAll(all);
        for (GameObject* p : all.m_objects) {
            // An object with nInvalidZ has no height of its own to shift, and subtracting would
            // turn the marker into an ordinary height. It is only flagged as changed.
            if (p->m_ptPos.z == TAV::nInvalidZ) {
                p->m_gameFlags |= gofTransformChanged;
                continue;
            }
            Point pos = p->m_ptPos;
            pos.z = Point::WrapSub(pos.z, nAmount);
            p->SetPos(pos, p->GetTime(), 0);
        }
    }
    // Comes last, after both the height map and the objects have their new values.
    pTerrain->InvalidateAllHeights();
    return 0;
}

int l_CheckSetWalkState(lua_State* L, const char* szLabel)
{
    ObjArg obj;
    if (LuaArgs args = ReadLuaArgs<ObjArg>(L, obj); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    // SetState is called only when the state differs from the one kept in m_userData. The resting
    // flag is cleared in either case.
    if (obj->m_state != int32_t(obj->m_userData))
        obj->SetState(obj->m_userData, 0, 100);
    obj->ClearEnumFlags(efResting);
    return 0;
}

int l_DebugSetBlockPassPos(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 1)
        return 0;
    Point pt;
    if (LuaArgs args = ReadLuaArgs<Point>(L, pt); args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Zero);
    Realm* pRealm = GameSession::GetRealm();
    if (!pRealm)
        return 0;
    if (!pRealm->m_bDeferChanges) {
        // The pending report goes first, so that the cell's own report is not merged into it.
        DeferHolder holder;
        pRealm->BeginDeferredChanges(holder);
        pRealm->EndDeferredChanges(&holder);
    }
    // Dividing and multiplying by the cell size rounds down to the cell's corner for coordinates
    // from 0 up, so any point in a cell reports the same one-cell box.
    const Point cell(pt.x / kPassCell * kPassCell, pt.y / kPassCell * kPassCell);
    pRealm->OnTerrainChanged(TAV::Box(cell, Point(cell.x + kPassCell, cell.y + kPassCell)), 0xFFFFFFFF);
    return 0;
}

// All arguments are read before any object moves, so a bad quaternion or point leaves the whole
// group as it was.
int l_RotateObjectsAroundCenter(lua_State* L, const char* szLabel)
{
    std::vector<GameObject*> objects;
    TAV::Quat q;
    Point centre = TAV::ptInvalidPos;
    const int nTop = lua_gettop(L);
    if (nTop != 2 && nTop != 3)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    if (!LuaReadObjectArray(L, 1, objects))
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    if (const char* szErr = LuaGetQuaternionValue(2, L, q))
        return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    if (nTop == 3)
        if (const char* szErr = LuaGetPointValue(3, L, centre))
            return LuaFail(L, szLabel, szErr, LuaNeutral::False);
    // ptInvalidPos stands for no centre given, so passing that point explicitly also selects the
    // centre computed from the objects.
    if (centre == TAV::ptInvalidPos)
        centre = GetObjectsCenter(objects);
    RotateObjectsAroundCenter(q, objects, centre);
    return 0;
}

// LuaHand supplies the label that each handler reports under. Scripts call these functions by the
// strings as spelled here, so changing one breaks its callers.
const luaL_Reg g_ObjectWalkableEntityExports[] = {
    LuaFn<"GetWalkableZ", GetWalkableZ, LuaNeutral::Nil>,
    LuaHand<"GetWalkableObject", l_GetWalkableObject>,
    LuaHand<"GetWalkableZInRadius", l_GetWalkableZInRadius>,
    LuaHand<"GetSummonPt", l_GetSummonPt>,
    LuaHand<"SetOrientaionTo", l_SetOrientaionTo>,
    LuaHand<"LowerTerrain", l_LowerTerrain>,
    LuaHand<"CheckSetWalkState", l_CheckSetWalkState>,
    LuaHand<"DebugSetBlockPassPos", l_DebugSetBlockPassPos>,
    {nullptr, nullptr}};

const luaL_Reg g_ObjectWalkableExports[] = {
    LuaHand<"RotateObjectsAroundCenter", l_RotateObjectsAroundCenter>,
    {nullptr, nullptr}};

}  // namespace ORB
