// Reference cell buffers for grid kernel tests: cells stored and read by packing, written independently of the engine's kernels.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "Tav/Core/crPacking.h"

namespace TEST {

// The reference store of a 32-bit result by packing: bit = non-zero, Int8/Int16 = low bits.
inline void RefStore(TAV::EPacking p, std::vector<uint8_t>& buf, uint32_t i, int32_t v)
{
    switch (p) {
    case TAV::UInt1:
        if (v != 0)
            buf[i / 8] |= uint8_t(1u << (i % 8));
        else
            buf[i / 8] &= uint8_t(~(1u << (i % 8)));
        break;
    case TAV::Int8: buf[i] = uint8_t(uint32_t(v) & 0xFF); break;
    case TAV::Int16:
        buf[2 * i] = uint8_t(uint32_t(v) & 0xFF);
        buf[2 * i + 1] = uint8_t((uint32_t(v) >> 8) & 0xFF);
        break;
    default: break;
    }
}

inline int32_t RefRead(TAV::EPacking p, const std::vector<uint8_t>& buf, uint32_t i)
{
    switch (p) {
    case TAV::UInt1: return (buf[i / 8] >> (i % 8)) & 1;
    case TAV::Int8: return int8_t(buf[i]);
    case TAV::Int16: return int16_t(uint16_t(buf[2 * i] | (buf[2 * i + 1] << 8)));
    default: return 0;
    }
}

// A buffer for n cells of packing p, padded by 16 bytes; every byte starts as uFill so that
// bits and bytes past the last cell show whether a kernel touched them.
inline std::vector<uint8_t> RefBuffer(TAV::EPacking p, uint32_t n, uint8_t uFill = 0xA5)
{
    size_t uBytes = p == TAV::UInt1 ? (n + 7) / 8 : n * (p == TAV::Int8 ? 1 : p == TAV::Int16 ? 2 : 4);
    return std::vector<uint8_t>(uBytes + 16, uFill);
}

inline std::vector<uint8_t> RefCells(TAV::EPacking p, const std::vector<int32_t>& values)
{
    std::vector<uint8_t> buf = RefBuffer(p, uint32_t(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i)
        RefStore(p, buf, i, values[i]);
    return buf;
}

// Signed 32-bit operands the kernels must agree on: zeros, signs, the 8- and 16-bit limits
// and their neighbours, values that wrap and the int32 limits.
inline const std::vector<int32_t>& EdgeValues()
{
    static const std::vector<int32_t> values = {0, 1, -1, 2, -2, 3, -7, 7, 100, -100, 127, -128, 128, 255,
                                                256, 300, -300, 1000, 32767, -32768, 40000, 65536,
                                                INT32_MAX, INT32_MIN};
    return values;
}

inline const TAV::EPacking kIntPackings[3] = {TAV::Int16, TAV::Int8, TAV::UInt1};

// Reference arithmetic: 32-bit wrapping through uint32, and the engine's division rule (a zero
// divisor gives 0; the quotient taken in 64 bits and wrapped, so INT_MIN / -1 is INT_MIN).
inline int32_t RAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t RSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t RMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t RDiv(int32_t a, int32_t b) { return b == 0 ? 0 : int32_t(uint32_t(uint64_t(int64_t(a) / b))); }

}  // namespace TEST
