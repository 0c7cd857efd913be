// The realm, reduced to what the world model's objects, map and walkable surfaces touch.
#pragma once

#include "Orb/World/ITerrain.h"

namespace ORB {

class IMap;

struct Realm {
    Realm() = default;
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;
    // Releases the walkable-surface index first when it serves this realm, then the map.
    virtual ~Realm();

    // Null while no terrain is loaded.
    ITerrain* GetTerrain() const { return m_pTerrain; }

    IMap* m_pMap = nullptr;  // owned by the realm
    // Not owned; the empty terrain until a terrain is loaded.
    ITerrain* m_pTerrain = GetEmptyTerrain();
    bool m_bClosing = false;  // set while the realm is torn down
};

// The current realm; null when none.
extern Realm* g_pRealm;

}  // namespace ORB
