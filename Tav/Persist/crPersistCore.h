// The saved forms of the core's value types: points, rotations and the random generator's state.
#pragma once

#include "Tav/Core/crPoint.h"
#include "Tav/Persist/crPersist.h"

namespace TAV {

// x, y and z as 32-bit integers (a 2-D point keeps its invalid z); the first failing value
// ends the call with its error, leaving the later coordinates untouched.
const char* PersistPoint(Point& p, IPersistStream* pStream);
// x, y, z and angle as 16-bit integers, stopping at the first error.
const char* PersistRotation16(Rotation16& r, IPersistStream* pStream);

// RandomGenMercenneTwister::Persist (crRandom.h) is defined here too.

}  // namespace TAV
