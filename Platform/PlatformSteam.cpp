// The Steam client layer without a Steam SDK: the API reports that no client runs.
#include "Platform/PlatformSteam.h"

namespace PLAT {

bool SteamApiInit()
{
    return false;
}

}  // namespace PLAT
