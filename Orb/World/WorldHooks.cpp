// The defaults of the world model's calls into the movement code: no-ops, but for the look-at removal.
#include "Orb/World/WorldHooks.h"

#include "Orb/World/Lookat.h"

namespace ORB {

namespace {
void NoObject(GameObject*) {}
bool Idle()
{
    return true;
}
// Look-at targets belong to the world model itself, so that entry defaults to the real removal.
constexpr WorldHooks kDefaults = {NoObject, NoObject, NoObject, RemoveLookatTargetsOf, Idle};
}  // namespace

WorldHooks g_WorldHooks = kDefaults;

void ResetWorldHooks()
{
    g_WorldHooks = kDefaults;
}

}  // namespace ORB
