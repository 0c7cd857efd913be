// The world model's answers to the layers below it: entities by name and the surface height under a point.
#pragma once

#include "Orb/Script/ScriptServices.h"

namespace ORB {

// The entity table and the current realm's surfaces, as the services record's world-queries slot
// holds them.
IWorldQueries& GetWorldQueries();

}  // namespace ORB
