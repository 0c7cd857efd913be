// The realm: the world container of a game, owning the terrain, the object map, the road system and the path finder, and turning reported world changes into rebuilds.
#pragma once

#include "Orb/World/ITerrain.h"
#include "Orb/World/SurfaceCache.h"
#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crPersist.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

struct lua_State;

namespace GX {
class IRoadSystem;
}

namespace ORB {

class IMap;
class AStarPathfinder;
struct GameObject;
struct PathfindConfig;
struct Realm;
struct TerrainTypeTable;

constexpr uint32_t kRealmTag = TAV::ClassTag("city");

// Holds the deferral flag an edit found when it began.
struct DeferHolder {
    bool m_bSaved = false;
};

struct Realm : public TAV::IPersistent {
    // Every member empty but the terrain type table, which the terrain services make; deferring
    // from the start when config.NoPassability is non-zero.
    Realm();
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;
    // Releases the walkable-surface index when it serves this realm, marks the realm closing and
    // deferring, then destroys the map (with its objects), the road system, the terrain, the
    // path finder, the path-finding settings and the terrain type table.
    ~Realm() override;

    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return kRealmTag; }

    // Remembers the folder (with a '/' appended when missing), loads the terrain through the
    // path table and creates the map, road system, walkable-surface index, settings and path
    // finder. Returns the terrain's load error (null when it loaded); the realm is complete
    // either way, over whatever the terrain could read.
    const char* Load(const char* szMapFolder, const char* szSecondFolder);
    // The terrain loader's table for the folders; the second folder, when given, ends in '/'.
    static void MakePathTable(const std::string& mapFolder, const char* szSecondFolder, TerrainPathTable& out);

    // Null while no terrain is loaded.
    ITerrain* GetTerrain() const { return m_pTerrain; }
    // (0, 0)-(terrain width, terrain height), z invalid.
    TAV::Box GetMapBox() const;
    // The map folder's own name: the text between the last two '/'.
    std::string GetMapPath() const;
    // The wide-land pass map's checksum XOR the land pass map's, as the maps stand.
    int32_t HashPassability() const;

    // Reports a change of the world's shape in box with the surface kinds of uMask.
    void OnTerrainChanged(const TAV::Box& box, uint32_t uMask);
    void BeginDeferredChanges(DeferHolder& holder);
    // Restores the saved flag (false without a holder); when that ends the deferral, waits for
    // the path search and applies the merged report. Nothing with config.NoPassability set.
    void EndDeferredChanges(const DeferHolder* pHolder);
    // Every object with a position in the box recomputes its ground height.
    void InvalidateObjectsZ(const TAV::Box& box, bool bGrass);

    std::string m_mapPath;
    IMap* m_pMap = nullptr;  // owned by the realm
    // The empty terrain until a terrain is created; owned when m_pOwnedTerrain holds it.
    ITerrain* m_pTerrain = GetEmptyTerrain();
    std::unique_ptr<ITerrain> m_pOwnedTerrain;
    GX::IRoadSystem* m_pRoads = nullptr;  // owned; made by the road services
    // Made and released by the movement services (EngineServices.h); null without movement.
    AStarPathfinder* m_pPathfinder = nullptr;
    PathfindConfig* m_pPathfindConfig = nullptr;
    // The realm's own terrain types, remaps included; made and released by the terrain services
    // (EngineServices.h); null: the realm draws from the process's table.
    TerrainTypeTable* m_pTerrainTypes = nullptr;
    bool m_bDeferChanges = false;
    bool m_bClosing = false;  // set while the realm is torn down
    TAV::Box m_dirtyBox = EmptyBox();
    uint32_t m_dirtyMask = 0;
    // Built surface lists of this realm's objects; outlives the map the destructor deletes.
    SurfaceCache m_surfaceCache;

    static TAV::Box EmptyBox()
    {
        return TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ), TAV::Point(0, 0, TAV::nInvalidZ));
    }

private:
    void ReplaceTerrain();
    void DestroyRoads();
    void DestroyPathfindConfig();
    void DestroyPathfinder();
};

// A new realm of the map folder (and the second folder, or null), loaded, deferring with a
// whole-map report pending. Null when the terrain did not load (a missing folder, a missing or
// damaged grid): the error category is in *pszErr when given, its detail in the thread's error
// text. A realm over the terrain's defaults would pass a broken map off as a loaded one.
Realm* CreateRealm(const char* szMapFolder, const char* szSecondFolder, const char** pszErr = nullptr);

// Calls the script function NetUpdateHash with the event text, the object's table when pObject is
// given, the numbers and the text when given; the result is discarded and a script error is
// reported and ignored. True when the call succeeded.
bool NetUpdateHash(const char* szWhat, GameObject* pObject, std::initializer_list<int32_t> values,
                   const char* szText = nullptr);
// The same with one boolean after the object.
bool NetUpdateHashFlag(const char* szWhat, GameObject* pObject, bool bFlag);

// Begins a deferral of the current realm's change reports and ends it when it goes; nothing
// while no session with a realm exists.
class RealmDeferral {
public:
    RealmDeferral();
    ~RealmDeferral();
    RealmDeferral(const RealmDeferral&) = delete;
    RealmDeferral& operator=(const RealmDeferral&) = delete;

private:
    Realm* m_pRealm;
    DeferHolder m_holder;
};

// Calls the script function NetUpdateHash with ("apply surfaces", object, x, y, mask, text); true
// when the call succeeded. The script stack is left as it was.
bool NetHashApplySurfaces(GameObject* pObject, int32_t x, int32_t y, uint32_t uMask, const char* szText);

// Set by the script's SuspendPassEdits(true) until its ResumePassEdits: the resumption rebuilds
// the whole map, so game objects do not report their surface changes meanwhile. Game thread.
extern bool g_bPassEditWholeMap;

class LuaInt;
// config.NoPassability: a realm stays deferred, so passability is never rebuilt.
extern LuaInt g_nNoPassability;

}  // namespace ORB
