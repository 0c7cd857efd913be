// Debug shape geometry: the vertices of the flat debug circle and the line pieces of the wire debug sphere, ready for the immediate drawer.
#pragma once

#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <vector>

namespace GX {

// A closed 32-segment circle in the horizontal plane through the centre, as a line strip of 33 vertices (first and last equal).
void AppendDebugCircle(const TAV::Vec3f& centre, float radius, std::vector<TAV::Vec3f>& out);

// A wire sphere as line-list pairs: nBands latitude bands per hemisphere, nSteps longitude steps; rings on bands whose
// index is a multiple of nBandFreq, meridian pieces on steps that are multiples of nStepFreq. The equator carries no ring.
void AppendDebugWireSphere(const TAV::Spheref& sphere, int32_t nBands, int32_t nSteps, int32_t nBandFreq, int32_t nStepFreq,
                           std::vector<TAV::Vec3f>& out);

// Spline parameters (0 ... 4096) a script debug spline samples. A negative segment count becomes the spline's length / 100,
// at least 2 (a spline of length 0 then gives none); a single segment has no step and gives the start (0) only.
std::vector<int32_t> DebugSplineParameters(int32_t nSegments, int32_t nLength);

} // namespace GX
