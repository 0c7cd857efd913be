// The realm: loading a map folder, the change report and its deferral, ground-height invalidation, persistence, teardown and the empty terrain.
#include "Orb/World/Realm.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Map.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

extern "C" {
#include "lua.h"
}

namespace ORB {

// Builds, restores and tears down the world container of a game, and turns reports of changed
// areas into rebuilds of walkable heights and passability. A report reaches OnTerrainChanged,
// which either merges it into a pending box and mask or rebuilds at once, reapplying object
// surfaces through ReapplySurfacesEnum. Deferrals nest through saved flags, and the end of the
// outermost one applies what has gathered. Load and Persist both replace the terrain before the
// parts that are created from it. The services supply terrain, roads and path finding, with an
// empty terrain standing in when none is made.
LuaInt g_nNoPassability("config.NoPassability", nullptr, 0, false);
bool g_bPassEditWholeMap = false;

namespace {

// Its zero size leaves cell loops with nothing to visit, so code can use a terrain pointer without
// a null check.
class EmptyTerrain final : public ITerrain {
public:
    int32_t GetMapWidth() const override { return 0; }
    int32_t GetMapHeight() const override { return 0; }
    int32_t GetHeight(const TAV::Point&) const override { return 0; }
    int32_t GetWaterHeight(const TAV::Point&) const override { return 0; }
    int32_t GetSurfaceHeight(const TAV::Point&) const override { return 0; }
};

ITerrain* NewEmptyTerrain()
{
    // A separate heap object, because ReplaceTerrain puts the result in a unique_ptr; the shared
    // instance of GetEmptyTerrain must not be deleted.
    return new EmptyTerrain;
}

// Collects the visible walkable or pass-blocking objects whose surfaces reach the box, by their
// class's surface order.
class ReapplySurfacesEnum final : public IMapEnum {
public:
    ReapplySurfacesEnum(const TAV::Box& box, uint32_t uMask) : m_box(box), m_uMask(uMask)
    {
        if (g_bORBUpdateHash)
            NetUpdateHash("ReapplySurfacesEnum", nullptr,
                          {box.min.x, box.min.y, box.max.x, box.max.y, int32_t(uMask), m_nMinOrder});
    }
    // Only gathers: surfaces are applied later by Apply, once the whole set is known and can be
    // put in order. Objects without an entity have no surface box and are passed over.
    EEnumerationStatus Visit(GameObject* pObject) override
    {
        if (!pObject->m_pEntity)
            return esContinue;
        const int32_t nOrder = pObject->m_pClass ? pObject->m_pClass->m_nApplySurfacesOrder : 0;
        if (nOrder < m_nMinOrder)
            return esContinue;
        TAV::Box local;
        // Asks for the box over all surface kinds, not just those in m_uMask, so an object is
        // taken when any of its surfaces reaches the area.
        pObject->m_pEntity->GetSurfacesBBox(pObject->m_state, 0xFFFFFFFF, local);
        if (TAV::Box::Intersects2D(pObject->LocalBoxToWorld(local), m_box) == 0)
            return esContinue;
        std::vector<GameObject*>& list = m_byOrder[nOrder];
        // An empty list means the order is new, which keeps each order in m_orders once.
        if (list.empty())
            m_orders.push_back(nOrder);
        list.push_back(pObject);
        return esContinue;
    }
    uint32_t GetRequiredMask() override { return efVisible; }
    uint32_t GetAnyOfMask() override { return efWalkable | efBlockPass; }

    // Lower orders go first, and objects of one order keep the sequence in which they were
    // visited: orders met as 5, 0, 5, -1 are applied as -1, 0, then both of 5.
    void Apply()
    {
        std::sort(m_orders.begin(), m_orders.end());
        for (int32_t nOrder : m_orders)
            for (GameObject* pObject : m_byOrder[nOrder])
                pObject->ApplySurfaces(m_uMask);
    }

private:
    TAV::Box m_box;
    uint32_t m_uMask;
    std::map<int32_t, std::vector<GameObject*>> m_byOrder;
    std::vector<int32_t> m_orders;
    int32_t m_nMinOrder = INT_MIN;
};

// The map path as stored: bytes of the given count, refused when the count runs past the data or
// the path climbs out of the data folders.
const char* PersistMapPath(TAV::IPersistStream* pStream, std::string& path)
{
    int32_t nLength = int32_t(path.size());
    if (const char* szErr = pStream->Persist(nLength))
        return szErr;
    // An empty path is stored as its length alone.
    if (pStream->IsWriting())
        return nLength ? pStream->PersistRaw(path.data(), uint32_t(nLength)) : nullptr;
    if (nLength < 0)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "map path length %d", int(nLength));
    // Read in steps, so a forged length fails at the data's end instead of allocating it.
    path.clear();
    char buffer[4096];
    for (int32_t nLeft = nLength; nLeft > 0;) {
        // A length of 10000 is read as 4096, 4096 and 1808 bytes.
        const uint32_t uStep = uint32_t(std::min<int32_t>(nLeft, int32_t(sizeof(buffer))));
        if (pStream->PersistRaw(buffer, uStep))
            return TAV::FormatError(TAV::g_szErrInvalidFormat, "map path longer than the data");
        path.append(buffer, uStep);
        nLeft -= int32_t(uStep);
    }
    const bool bAbsolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos);
    bool bClimbs = false;
    // Compares whole components, so "a/../b" is refused while "a..b" passes. The <= lets the loop
    // end after the last component, which has no separator behind it.
    for (size_t i = 0; i <= path.size();) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string::npos)
            j = path.size();
        if (path.compare(i, j - i, "..") == 0 && j - i == 2)
            bClimbs = true;
        i = j + 1;
    }
    if (bAbsolute || bClimbs)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "map path \"%s\"", path.c_str());
    return nullptr;
}

const TAV::PersistRegistrar<Realm> s_registrar;

}  // namespace

ITerrain* ITerrainServices::CreateTerrain()
{
    return NewEmptyTerrain();
}

uint8_t ITerrainServices::GetTerrainTypeIndex(TAV::StrID)
{
    return 0;
}

namespace {

// Calls NetUpdateHash with the event text, the object's table when given, and what pushArgs
// pushes (it returns the count); the stack is left as it was.
template <class PushArgs>
bool CallNetUpdateHash(const char* szWhat, GameObject* pObject, PushArgs&& pushArgs)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return false;
    // Remembered so that the result, or whatever a failed call leaves, is dropped at the end in
    // both cases.
    const int nTop = lua_gettop(L);
    LuaPrepareCall(nullptr, L, "NetUpdateHash");
    lua_pushstring(L, szWhat);
    if (pObject)
        LuaPushObject(L, pObject);
    const int nArgs = pushArgs(L);
    // The count covers the event text, the object if given, and what pushArgs reports: three
    // numbers with an object make 3 + 2 = 5. A wrong count from pushArgs would shift the
    // arguments.
    const bool bOk = LuaCall(nArgs + (pObject ? 2 : 1), L, "NetUpdateHash", 1) == 0;
    lua_settop(L, nTop);
    return bOk;
}

}  // namespace

bool NetUpdateHash(const char* szWhat, GameObject* pObject, std::initializer_list<int32_t> values,
                   const char* szText)
{
    return CallNetUpdateHash(szWhat, pObject, [&](lua_State* L) {
        for (int32_t n : values)
            lua_pushinteger(L, n);
        if (szText)
            lua_pushstring(L, szText);
        return int(values.size()) + (szText ? 1 : 0);
    });
}

bool NetUpdateHashFlag(const char* szWhat, GameObject* pObject, bool bFlag)
{
    return CallNetUpdateHash(szWhat, pObject, [&](lua_State* L) {
        lua_pushboolean(L, bFlag);
        return 1;
    });
}

RealmDeferral::RealmDeferral() : m_pRealm(GameSession::GetRealm())
{
    if (m_pRealm)
        m_pRealm->BeginDeferredChanges(m_holder);
}

RealmDeferral::~RealmDeferral()
{
    // The saved pointer is compared before it is used, because the session may have dropped or
    // replaced its realm meanwhile; the old one is then not touched.
    if (m_pRealm && m_pRealm == GameSession::GetRealm())
        m_pRealm->EndDeferredChanges(&m_holder);
}

ITerrain* GetEmptyTerrain()
{
    // Made on first use, so the default initialiser of Realm::m_pTerrain can rely on it whatever
    // the order of static construction.
    static EmptyTerrain terrain;
    return &terrain;
}

TerrainTypeTable* ITerrainServices::CreateTerrainTypes()
{
    return nullptr;
}

void ITerrainServices::DestroyTerrainTypes(TerrainTypeTable*) {}

Realm::Realm()
    : m_pTerrainTypes(GetEngineServices().Terrain().CreateTerrainTypes()), m_bDeferChanges(g_nNoPassability != 0)
{
}

Realm::~Realm()
{
    WalkableSurfaces::Done(this);
    // Set before the map goes, so that changes reported while its objects are destroyed are merely
    // noted and start no rebuild on a realm coming apart.
    m_bDeferChanges = true;
    m_bClosing = true;
    delete m_pMap;
    m_pMap = nullptr;
    DestroyRoads();
    // Redirected before the owned terrain is freed, so m_pTerrain does not dangle while the path
    // finder and its settings are released.
    m_pTerrain = GetEmptyTerrain();
    m_pOwnedTerrain.reset();
    DestroyPathfinder();
    DestroyPathfindConfig();
    if (m_pTerrainTypes)
        GetEngineServices().Terrain().DestroyTerrainTypes(m_pTerrainTypes);
    m_pTerrainTypes = nullptr;
}

// Clearing the pointer makes a repeated call harmless, so Load, Persist and the destructor can
// call this whether or not roads exist.
void Realm::DestroyRoads()
{
    if (m_pRoads)
        GetEngineServices().Roads().DestroyRoadSystem(m_pRoads);
    m_pRoads = nullptr;
}

void Realm::DestroyPathfindConfig()
{
    if (m_pPathfindConfig)
        GetEngineServices().Movement().DestroyPathfindConfig(m_pPathfindConfig);
    m_pPathfindConfig = nullptr;
}

void Realm::DestroyPathfinder()
{
    if (m_pPathfinder)
        GetEngineServices().Movement().DestroyPathfinder(m_pPathfinder);
    m_pPathfinder = nullptr;
}

void Realm::ReplaceTerrain()
{
    // The empty terrain takes over first and stays if the services return null, so m_pTerrain is
    // usable at each step.
    m_pTerrain = GetEmptyTerrain();
    m_pOwnedTerrain.reset(GetEngineServices().Terrain().CreateTerrain());
    if (m_pOwnedTerrain)
        m_pTerrain = m_pOwnedTerrain.get();
}

void Realm::MakePathTable(const std::string& folder, const char* szSecond, TerrainPathTable& out)
{
    for (std::string& s : out)
        s.clear();
    // Names are appended directly, so the folder must end in '/'. Slot 1 stays empty, and slots 10
    // to 12 are filled only for a second folder.
    out[0] = folder + "height.grid";
    out[2] = folder + "water_height.grid";
    out[3] = folder + "type.grid";
    out[4] = folder + "passable_land.grid";
    out[5] = folder + "passable_water.grid";
    out[6] = folder + "passable_gate.grid";
    out[7] = folder + "road.grid";
    out[8] = folder + "passable.grid";
    out[9] = folder + "impassable.grid";
    if (szSecond) {
        const std::string second(szSecond);
        out[10] = second + "height.grid";
        out[11] = second + "height_visible.grid";
        out[12] = second + "water_height.grid";
    }
}

const char* Realm::Load(const char* szMapFolder, const char* szSecondFolder)
{
    m_mapPath = szMapFolder ? szMapFolder : "";
    if (!m_mapPath.empty() && m_mapPath.back() != '/')
        m_mapPath += '/';
    TerrainPathTable paths;
    MakePathTable(m_mapPath, szSecondFolder, paths);
    ReplaceTerrain();
    // The error is kept until the end rather than returned here, since the remaining parts are
    // built even over a failed load.
    const char* szTerrainErr = m_pTerrain->Load(paths);
    delete m_pMap;
    // Created after the terrain is loaded, because the map takes its size from it.
    m_pMap = new CMap(TAV::Point(m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight(), TAV::nInvalidZ));
    DestroyRoads();
    m_pRoads = GetEngineServices().Roads().CreateRoadSystem(this);
    WalkableSurfaces::Init(this);
    DestroyPathfindConfig();
    m_pPathfindConfig = GetEngineServices().Movement().CreatePathfindConfig(m_pTerrain);
    DestroyPathfinder();
    m_pPathfinder = GetEngineServices().Movement().CreatePathfinder(this);
    return szTerrainErr;
}

Realm* CreateRealm(const char* szMapFolder, const char* szSecondFolder, const char** pszErr)
{
    Realm* pRealm = new Realm;
    const char* szErr = pRealm->Load(szMapFolder, szSecondFolder);
    if (pszErr)
        *pszErr = szErr;
    if (szErr) {
        delete pRealm;
        return nullptr;
    }
    // Forces the report below to be stored instead of applied, so the costly whole-map rebuild
    // waits until the deferral is ended.
    pRealm->m_bDeferChanges = true;
    pRealm->OnTerrainChanged(pRealm->GetMapBox(), kSurfAll);
    return pRealm;
}

TAV::Box Realm::GetMapBox() const
{
    return TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ),
                    TAV::Point(m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight(), TAV::nInvalidZ));
}

std::string Realm::GetMapPath() const
{
    if (m_mapPath.empty())
        return std::string();
    size_t uEnd = m_mapPath.size();
    if (m_mapPath[uEnd - 1] == '/')
        --uEnd;
    // Searches back from before the trailing '/': in "Data/Maps/Alps/" uEnd is 14, the slash found
    // is at 9, and the four characters from 10 give "Alps". Without an earlier slash the name
    // starts at 0.
    const size_t uSlash = m_mapPath.rfind('/', uEnd ? uEnd - 1 : 0);
    const size_t uStart = (uSlash == std::string::npos || uSlash >= uEnd) ? 0 : uSlash + 1;
    return m_mapPath.substr(uStart, uEnd - uStart);
}

int32_t Realm::HashPassability() const
{
    return int32_t(m_pTerrain->HashWideLandPassability() ^ m_pTerrain->HashLandPassability());
}

void Realm::OnTerrainChanged(const TAV::Box& box, uint32_t uMask)
{
    if (box.IsEmpty() || uMask == 0)
        return;
    // Only one box and one mask are kept, so the later rebuild covers the area around all the
    // reports with the kinds of all of them.
    if (m_bDeferChanges) {
        m_dirtyBox.AddBox(box);
        m_dirtyMask |= uMask;
        return;
    }
    TAV::Box b1 = box;
    // The 300 matches the wide-land radius: a surface can block cells that far outside the changed
    // box. A box from x = 1000 to 2000 becomes 700 to 2300 here, and b3 below becomes 326 to 2674.
    b1.Grow(TAV::Point(300, 300, 0));
    TAV::Box b2 = b1;
    // Widened by the largest entity radius so that the enumeration also meets objects centred
    // outside whose surfaces reach in; Visit then narrows them down by their real boxes.
    b2.Grow(TAV::Point(Entity::g_nMaxRadius, Entity::g_nMaxRadius, 0));
    // Stays in force until ResetWorkBounds below, so a return added in between would leave it set.
    m_pTerrain->SetWorkBounds(b1);
    // Walkable heights come first, because blocking a cell afterwards starts from its walkable
    // height.
    if (uMask & kSurfWalk) {
        WalkableSurfaces::MarkDirty(b1);
        WalkableSurfaces::Update();
        uMask &= ~kSurfWalk;
    }
    if (uMask & kSurfAllPassAndWalk) {
        m_pTerrain->RecomputePassability(b1);
        // Recomputing starts the cells over, so the blocking of all kinds has to be applied again,
        // not just that of the reported kind. The walk bit is stripped again below, as that part
        // is already done.
        uMask |= kSurfAllPassAndWalk;
    }
    TAV::Box b3 = b1;
    b3.Grow(TAV::Point(374, 374, 0));
    ReapplySurfacesEnum reapply(b3, uMask & ~kSurfWalk);
    if (m_pMap) {
        m_pMap->EnumBox(b2, reapply);
        reapply.Apply();
    }
    if (uMask & kSurfAllPassAndWalk) {
        // Comes after the objects' surfaces, so forced cells have the last word; passability and
        // paths are invalidated once the cells are final.
        m_pTerrain->ApplyForcedPassability(b3);
        m_pTerrain->InvalidatePassability(b3);
        GetEngineServices().Movement().InvalidatePathsInBox(b3);
    }
    m_pTerrain->ResetWorkBounds();
    if (g_bORBUpdateHash)
        NetUpdateHash("RebuildGrids", nullptr, {HashPassability(), box.min.x, box.min.y, box.max.x, box.max.y});
}

void Realm::BeginDeferredChanges(DeferHolder& holder)
{
    // An inner deferral saves true and its end therefore changes nothing; the outermost saves the
    // flag found before any of them.
    holder.m_bSaved = m_bDeferChanges;
    m_bDeferChanges = true;
}

void Realm::EndDeferredChanges(const DeferHolder* pHolder)
{
    if (g_nNoPassability != 0)
        return;
    m_bDeferChanges = pHolder ? pHolder->m_bSaved : false;
    if (m_bDeferChanges)
        return;
    // The path search must be finished before the rebuild alters the passability it reads.
    GetEngineServices().Movement().WaitPathTask();
    const TAV::Box box = m_dirtyBox;
    const uint32_t uMask = m_dirtyMask;
    // The pending report is copied and emptied before it is applied, so it cannot be applied
    // twice. With nothing pending, the mask of 0 makes OnTerrainChanged return at once.
    m_dirtyBox = EmptyBox();
    m_dirtyMask = 0;
    OnTerrainChanged(box, uMask);
}

void Realm::InvalidateObjectsZ(const TAV::Box& box, bool bGrass)
{
    // The two grass calls bracket the height reset and have to stay paired over the same box.
    if (bGrass)
        GetEngineServices().WorldRenderer().PackUnpackGrass(box, true);
    if (m_pMap) {
        MapObjectList objects;
        m_pMap->CollectBox(box, objects, 0, 0xFFFFFFFF);
        for (GameObject* pObject : objects) {
            // The invalid value marks the stored height as stale, and the flag announces the
            // object as moved.
            pObject->m_zGround = TAV::nInvalidZ;
            pObject->SetGameFlags(gofTransformChanged);
        }
    }
    if (bGrass)
        GetEngineServices().WorldRenderer().PackUnpackGrass(box, false);
}

// Reading and writing share one sequence: terrain, map, path, deferral flag, path finder. A change
// to it has to suit both directions.
const char* Realm::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting() != 0;
    if (!bWriting) {
        // A realm being read needs a fresh terrain to read into, and roads and settings bound to
        // that one rather than to its predecessor.
        ReplaceTerrain();
        DestroyRoads();
        m_pRoads = GetEngineServices().Roads().CreateRoadSystem(this);
        DestroyPathfindConfig();
        m_pPathfindConfig = GetEngineServices().Movement().CreatePathfindConfig(m_pTerrain);
    }
    if (const char* szErr = m_pTerrain->Persist(pStream))
        return szErr;
    // Owned references: a forged back-reference (to this realm, say) or a half-read object must
    // never end up owned twice or by nobody.
    IMap* pMap = m_pMap;
    bool bOtherClass = false;
    if (const char* szErr = TAV::PersistOwnedObject(pStream, pMap, &bOtherClass))
        return szErr;
    if (bOtherClass)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "realm map of another class");
    // The old map is deleted only after the new one was read and accepted, and not when both are
    // the same object.
    if (!bWriting && pMap != m_pMap) {
        delete m_pMap;
        m_pMap = pMap;
    }
    if (const char* szErr = PersistMapPath(pStream, m_mapPath))
        return szErr;
    if (const char* szErr = pStream->Persist(m_bDeferChanges))
        return szErr;
    AStarPathfinder* pPathfinder = m_pPathfinder;
    if (const char* szErr = GetEngineServices().Movement().PersistPathfinder(pStream, pPathfinder))
        return szErr;
    if (!bWriting) {
        // The same guard as for the map: a path finder that was read in place must not be
        // destroyed.
        if (pPathfinder != m_pPathfinder)
            DestroyPathfinder();
        m_pPathfinder = pPathfinder;
        // A realm saved before it had a path finder gets one now, bound to what was just read.
        if (!m_pPathfinder)
            m_pPathfinder = GetEngineServices().Movement().CreatePathfinder(this);
        // Left to the end, when terrain and map are both in place, so that derived data is built
        // from what was read.
        m_pTerrain->InvalidateAll();
        WalkableSurfaces::Init(this);
    }
    return nullptr;
}

}  // namespace ORB
