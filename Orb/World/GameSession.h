// The game session, reduced to what the world model's objects and map touch.
#pragma once

namespace ORB {

struct Realm;

struct GameSession {
    Realm* m_pRealm = nullptr;  // null between realms
};

// Null while no session exists.
extern GameSession* g_pGameSession;

}  // namespace ORB
