// The terrain's fixed-point ground normal, as map generation tilts placed objects by it.
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crPoint.h"

namespace ORB {

TAV::Point Terrain::GetNormalFixed(const TAV::Point& p, int32_t nFactor) const
{
    int32_t hL = GetHeight(TAV::Point(p.x - 50, p.y)), hR = GetHeight(TAV::Point(p.x + 50, p.y));
    int32_t hB = GetHeight(TAV::Point(p.x, p.y - 50)), hF = GetHeight(TAV::Point(p.x, p.y + 50));
    TAV::Point n = TAV::NormalizeFixed(TAV::Point(hL - hR, hB - hF, 100));
    return TAV::Point(int32_t(int64_t(n.x) * nFactor / 4096), int32_t(int64_t(n.y) * nFactor / 4096),
                      n.HasZ() ? int32_t(int64_t(n.z) * nFactor / 4096) : TAV::nInvalidZ);
}

}  // namespace ORB
