// Easing curves that map a time within a duration to an eased time.
#pragma once

#include <cstdint>

namespace TAV {

// Eased time for kind 0..20 (linear, cubic, quartic, sine, none, step, back, elastic and bounce,
// each in, out and in-out). Times outside 1..d-1 and durations below 1 pass through unchanged;
// kind 10 and kinds above 20 give 0. Back and elastic kinds overshoot 0..d.
int32_t CalcEasing(uint32_t nKind, int32_t d, int32_t t);

}  // namespace TAV
