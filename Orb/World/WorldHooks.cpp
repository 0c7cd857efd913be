// The no-op defaults of the world model's calls into later subsystems.
#include "Orb/World/WorldHooks.h"

namespace ORB {

namespace {
void NoObject(GameObject*) {}
void Nothing() {}
}  // namespace

WorldHooks g_WorldHooks = {NoObject, NoObject, NoObject, NoObject, NoObject, NoObject, Nothing, NoObject, NoObject,
                           Nothing};

void ResetWorldHooks()
{
    g_WorldHooks = {NoObject, NoObject, NoObject, NoObject, NoObject, NoObject, Nothing, NoObject, NoObject, Nothing};
}

}  // namespace ORB
