// What the fuzz targets that make a world of objects for each input share: a map chunk pool sized for a few objects.
#pragma once
#include "Orb/Script/luaConfigVars.h"

#include <cstdint>

// Makes the map chunk pool, when next created, take nKilobytes a block ("config.MapSlotChunksMem";
// it grows block by block as slots fill). For a target that makes and frees a world per input:
// zeroing the default 10 MB block costs far more than reading a small input.
inline void SetFuzzMapChunkBlockKilobytes(int32_t nKilobytes)
{
    if (auto* pVar = static_cast<ORB::LuaInt*>(ORB::FindLuaVar("config.MapSlotChunksMem")))
        pVar->Set(nKilobytes);
}
