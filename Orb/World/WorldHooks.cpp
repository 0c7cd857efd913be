// The defaults of the world model's calls into later subsystems: no-ops, but for the look-at removal.
#include "Orb/World/WorldHooks.h"

#include "Orb/World/Lookat.h"
#include "Tav/Core/crError.h"

namespace ORB {

namespace {
void NoObject(GameObject*) {}
void Nothing() {}
bool Idle()
{
    return true;
}
const char* NoRoadSystem(TAV::IPersistStream*, GameObject*, ComponentRoad&)
{
    return TAV::FormatError(TAV::g_szErrFailed, "a road block cannot be persisted without the road system");
}
// Look-at targets belong to the world model itself, so that entry defaults to the real removal.
constexpr WorldHooks kDefaults = {NoObject, NoObject, NoObject, NoObject, NoObject,
                                  NoObject, Nothing,  NoObject, RemoveLookatTargetsOf, Idle, NoRoadSystem};
}  // namespace

WorldHooks g_WorldHooks = kDefaults;

void ResetWorldHooks()
{
    g_WorldHooks = kDefaults;
}

}  // namespace ORB
