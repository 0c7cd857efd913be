// The cell packings of grids and bit maps: one bit, signed 8 and 16 bits, single floats.
#pragma once
#include <cstdint>

namespace TAV {

// Stored as 32 bits wherever it is persisted.
enum EPacking : int32_t {
    UInt1 = 0,
    Int8 = 1,
    Int16 = 2,
    Float32 = 3,
};

}  // namespace TAV
