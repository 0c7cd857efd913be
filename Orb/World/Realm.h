// The realm, reduced to what the world model's objects and map touch.
#pragma once

namespace ORB {

class IMap;

struct Realm {
    IMap* m_pMap = nullptr;   // owned by the realm
    bool m_bClosing = false;  // set while the realm is torn down
};

// The current realm; null when none.
extern Realm* g_pRealm;

}  // namespace ORB
