// Fixed-point rotations: an axis of length 4096 and an angle in arc-minutes.
#pragma once

#include <cstdint>

#include "Tav/Core/crGeomTypes.h"

namespace TAV {

// Every product of two 4096-scaled values is divided by 4096 truncating toward zero. Products
// with p are exact for coordinates within ±2^17 (1.3 km) of the axis origin and 64-bit beyond.

// p rotated about axis by the angle with the given 4096-scaled sine and cosine. A vertical axis
// (x = y = 0, also the zero axis) rotates in the xy plane, clockwise for a downward axis; a 2-D
// axis is taken with z = 0.
void RotateAxisSinCos(const Point& axis, Point& out, const Point& p, int32_t nSin, int32_t nCos);
void RotateAxisAngle(const Point& axis, int32_t nAngle, const Point& p, Point& out);
// p rotated in the xy plane: x' = (x·cos - y·sin) / 4096, y' = (x·sin + y·cos) / 4096, 64-bit
// products rounded half away from zero; z copied.
void RotateXYSinCos(Point& out, const Point& p, int32_t nSin, int32_t nCos);
// The same by an angle in arc-minutes through the sine table; angle 0 copies p.
Point RotateXY(const Point& p, int32_t nAngle);

// The rotation (axis1, nAngle1) applied after (axis2, nAngle2). The axes need not be unit; the
// result's axis has z >= 0 and length about 4096; an identity result gives (axis2, 0).
void ComposeRotation(const Point& axis1, int32_t nAngle2, int32_t& nOutAngle, Point& outAxis,
                     const Point& axis2, int32_t nAngle1);
void ComposeRotation16(const Rotation16& r1, const Rotation16& r2, Rotation16& out);

// Direction between va (t = 0) and vb (t = 4096), length about 4096. A zero vector gives va,
// parallel or opposite vectors give vb.
void SlerpDir(const Point& vb, const Point& va, Point& out, int32_t t);

// Unsigned angle between two vectors, 0..10800 arc-minutes; 0 when either is zero. Exact in the
// designed 32-bit dot product while that and the root of the squared lengths' product fit 32
// bits; longer vectors are shortened to 15 bits per coordinate first.
int32_t AngleBetween(const Point& vb, const Point& va, bool bForce2D);

// Axis (length 4096) and angle of the rotation whose basis axes are given. One axis may be
// missing (null) but not the primary one, named by nPrimary (0 x, 1 y, 2 z).
void OrientationToAxisAngle(const Point* pAxisX, const Point* pAxisY, const Point* pAxisZ,
                            int nPrimary, Point& outAxis, int32_t& nOutAngle);

}  // namespace TAV
