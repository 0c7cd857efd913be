// Saturating integer helpers: wide sums and differences of coordinates brought back to int32 without wrapping.
#pragma once
#include <cstdint>

namespace TAV {

// A wide integer clamped to the int32 range: sums and differences of coordinates taken in 64
// bits come back to a coordinate without wrapping.
inline int32_t SaturateInt32(int64_t n)
{
    return int32_t(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

}  // namespace TAV
