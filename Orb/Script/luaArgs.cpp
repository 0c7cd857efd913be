// Argument readers of script bindings: the process-wide scratch containers they fill.
#include "Orb/Script/luaArgs.h"

namespace ORB {

std::vector<TAV::Point>& LuaScratchPointVector()
{
    static std::vector<TAV::Point> s_Points;
    return s_Points;
}

}  // namespace ORB
