// The defaults of the session's realm steps: no realm is made, loaded, reset or deleted.
#include "Orb/World/SessionRealm.h"

#include "Tav/Core/crError.h"

namespace ORB {

void ISessionRealm::CreateRealm(const char*, const char*) {}

const char* ISessionRealm::LoadGame(const char*)
{
    return TAV::g_szErrNotReady;
}

void ISessionRealm::ResetCameras() {}

void ISessionRealm::DeleteRealm() {}

}  // namespace ORB
