// Integer cubic Bezier (BS3) splines: coefficients, evaluation, lengths, split, curvature tests.
#pragma once

#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crPoint.h"

#include <cstdint>

namespace TAV {

// The parameter t runs over 0..BS3RANGE; BS3RANGE is the end point.
inline constexpr int32_t BS3RANGE = 4096;

// Starts at P0 heading to P1, ends at P3 arriving from P2. 2-D when the z values are invalid.
struct BS3Spline {
    Point P0, P1, P2, P3;
};

// Power-basis form: position at u = t / 4096 is C0 + C1·u + C2·u² + C3·u³. C0.z is invalid (and
// C1..C3 z are 0) unless all four control points have a valid z.
struct BS3Params {
    Point C0, C1, C2, C3;
};

// False when P0 = P1 or P2 = P3.
bool BS3_IsValid(const BS3Spline& s);
BS3Params BS3_GetParams(const BS3Spline& s);
// True when all four control points have a valid z: the spline is evaluated in 3-D.
bool BS3_IsSpline3D(const BS3Spline& s);
// True when a coefficient exceeds 0x7FFFF in magnitude: the 32-bit evaluators would overflow and
// the ...64 members must be used. A z coefficient counts only when every z it is made of is valid.
bool BS3_IsSplineOverflow(const BS3Spline& s);

// Evaluation, t in 0..BS3RANGE. Directions are derivatives over the whole parameter range. The 2-D
// members return an invalid z; BS3_EvalParams evaluates z when C0.z is valid; BS3_GetPos/Dir
// always evaluate z (3-D splines only). The 32-bit members are exact while BS3_IsSplineOverflow is
// false.
Point BS3_EvalParams2D(const BS3Params& p, int32_t t);
Point BS3_EvalParams(const BS3Params& p, int32_t t);
Point BS3_GetPos2D(const BS3Spline& s, int32_t t);
Point BS3_GetPos(const BS3Spline& s, int32_t t);
Point BS3_GetPos2D64(const BS3Spline& s, int32_t t);
Point BS3_GetPos64(const BS3Spline& s, int32_t t);
Point BS3_GetDir2D(const BS3Spline& s, int32_t t);
Point BS3_GetDir(const BS3Spline& s, int32_t t);
Point BS3_GetDir2D64(const BS3Spline& s, int32_t t);
Point BS3_GetDir64(const BS3Spline& s, int32_t t);
void BS3_GetPosDir2D(const BS3Spline& s, int32_t t, Point& pos, Point& dir);
void BS3_GetPosDir(const BS3Spline& s, int32_t t, Point& pos, Point& dir);
void BS3_GetPosDir2D64(const BS3Spline& s, int32_t t, Point& pos, Point& dir);
void BS3_GetPosDir64(const BS3Spline& s, int32_t t, Point& pos, Point& dir);
// Position and first and second derivatives at t (2-D).
void BS3_EvalDerivs2D(const BS3Params& p, int32_t t, Point& pos, Point& d1, Point& d2);

// Sum of n - 1 chords (0 when n < 2); 3-D where both chord ends have a valid z.
int32_t BS3_GetLength(const BS3Spline& s, int32_t n);
int32_t BS3_GetLength(const BS3Params& p, int32_t n);
int32_t BS3_GetLength2D(const BS3Spline& s, int32_t n);
int32_t BS3_GetLength2D(const BS3Params& p, int32_t n);
// True, with nLength set to the measured length, when the spline is not longer than nLength;
// stops measuring as soon as it is.
bool BS3_IsShorter(const BS3Spline& s, int32_t& nLength, int32_t n);
bool BS3_IsShorter2D(const BS3Spline& s, int32_t& nLength, int32_t n);
// (chord + control polygon) / 2; either output may be null.
int32_t BS3_GetLengthEst(const BS3Spline& s, int32_t* pChord, int32_t* pPolygon);
// Parameter at arc length nLength from the start (or from the end), 0..4096.
int32_t BS3_GetCoefForLength2D(const BS3Spline& s, int32_t nLength, bool bFromStart);

// Splits at t; either output may be null. True when both halves are valid. The 2-D member gives
// the new points an invalid z.
bool BS3_Split2D(int32_t t, const BS3Spline& s, BS3Spline* pFirst, BS3Spline* pSecond);
bool BS3_Split(int32_t t, const BS3Spline& s, BS3Spline* pFirst, BS3Spline* pSecond);

// (m, m, 0): the largest turn in arc-minutes between chords of about nStep world units.
Point BS3_GetMaxCurvature2D(const BS3Spline& s, int32_t nStep);
// (m, m, slope): largest turn and largest slope, arc-minutes, steps of 400 world units.
Point BS3_GetMaxCurvature(const BS3Spline& s);
// Both arms lie on the chord's line within nTolerance arc-minutes (direction is not looked at).
bool BS3_IsSplineLinear2D(const BS3Spline& s, int32_t nTolerance);
// The curvature radius drops below nRadius at one of n samples.
bool BS3_IsTooSharp2D(const BS3Spline& s, int32_t nRadius, int32_t n);
bool BS3_IsTooSharpAt(const Point& C3, const Point& C1, const Point& C2, int32_t t, int32_t nRadius);

// True when the spline comes within nDist of the polygon; nPrecision ends each distance search
// early.
bool BS3_IntersectPoly2D(const BS3Spline& s, const Point* pPoly, int32_t n, int32_t nDist,
                         int32_t nPrecision);

}  // namespace TAV
