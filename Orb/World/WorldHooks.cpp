// The no-op defaults of the world model's calls into later subsystems.
#include "Orb/World/WorldHooks.h"

namespace ORB {

namespace {
void NoObject(GameObject*) {}
void Nothing() {}
bool Idle()
{
    return true;
}
constexpr WorldHooks kDefaults = {NoObject, NoObject, NoObject, NoObject, NoObject, NoObject,
                                  Nothing,  NoObject, NoObject, Idle};
}  // namespace

WorldHooks g_WorldHooks = kDefaults;

void ResetWorldHooks()
{
    g_WorldHooks = kDefaults;
}

}  // namespace ORB
