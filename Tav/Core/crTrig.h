// Angles in arc-minutes and table-driven sine, cosine and arc functions scaled by 4096.
#pragma once

#include <cstdint>

namespace TAV {

// Angles are signed arc-minutes (21600 a full turn) and need not be normalised; trigonometric
// values are scaled so that 4096 is 1.0. Every result comes from the tables below, so it is the
// same on every machine.
struct TrigTables {
    float aSinF[5401];     // sin(i·π/10800) as the 8-decimal figure, in single precision
    int16_t aSin[5401];    // floor(4096·aSinF[i] + 0.5)
    int16_t aAsin[4097];   // asin(i / 4096) in arc-minutes, rounded
    uint16_t aAtan[130];   // atan(i / 128) in arc-minutes, rounded
};

// Built before any other static object of the program is constructed.
extern const TrigTables& g_TrigTables;

int32_t Sin(int32_t nAngle);
int32_t Cos(int32_t nAngle);
void SinCos(int32_t nAngle, int32_t& nSin, int32_t& nCos);
void SinCos64(int32_t nAngle, int64_t& nSin, int64_t& nCos);
void SinCosF(int32_t nAngle, float& fSin, float& fCos);
// Arc-minutes -5400..5400; arguments beyond ±4096 saturate.
int32_t Asin(int32_t v);
// Arc-minutes 0..10800; arguments beyond ±4096 saturate.
int32_t Acos(int32_t v);
// Arc tangent of a 4096-scaled ratio, -5400..5400.
int32_t Atan(int32_t r);
// Arc-minutes -10800..10800: +x is 0, +y 5400, -x +10800, -y -5400. The smaller magnitude must
// stay below 2^20.
int32_t Atan2(int32_t y, int32_t x);
// Interpolated arc tangent of q / 4096 for q in 0..4096.
int32_t AtanInterp(uint32_t q);
// The equal angle in -10799..10800.
int32_t AngleNormalize(int32_t nAngle);

}  // namespace TAV
