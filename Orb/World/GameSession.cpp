// The session and realm globals.
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"

namespace ORB {

GameSession* g_pGameSession = nullptr;
Realm* g_pRealm = nullptr;

}  // namespace ORB
