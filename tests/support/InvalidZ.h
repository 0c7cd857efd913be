// The height that marks a point as having none, short enough for tables of points.
#pragma once
#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace TEST {

inline constexpr int32_t Z = TAV::nInvalidZ;

}  // namespace TEST
