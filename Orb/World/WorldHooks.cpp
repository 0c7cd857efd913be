// The no-op defaults of the world model's calls into later subsystems.
#include "Orb/World/WorldHooks.h"

#include "Tav/crError.h"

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
constexpr WorldHooks kDefaults = {NoObject, NoObject, NoObject, NoObject, NoObject, NoObject,
                                  Nothing,  NoObject, NoObject, Nothing,  Idle,     NoRoadSystem};
}  // namespace

WorldHooks g_WorldHooks = kDefaults;

void ResetWorldHooks()
{
    g_WorldHooks = kDefaults;
}

}  // namespace ORB
