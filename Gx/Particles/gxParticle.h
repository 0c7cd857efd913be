// The particle record behaviours read and write (types only; the render object owns the array).
#pragma once

#include "Tav/Core/crVecMath.h"

#include <cstdint>

namespace GX {

struct Particle {
    TAV::Vec3f pos;
    TAV::Vec3f facing;
    TAV::Vec3f vel;
    float sizeX;
    float sizeY;
    float angle;
    float angularVel;
    uint32_t color;       // alpha in bits 24..31
    int32_t param;        // alpha-test value 0..255
    int32_t birthTime;    // ticks
    int32_t lifeTime;     // ticks; -1 = dies at the next check
    int32_t age;          // ticks
    struct {
        float startSizeX;
        float startSizeY;
        uint32_t baseColor;
        int32_t baseParam;
        float spinStep;   // angular velocity change per step
    } custom;             // behaviour-private words
    uint32_t bins;
    uint32_t behaviorMask;
    uint8_t emitter;
    uint8_t group;
    uint8_t frameX;
    uint8_t frameY;
    uint8_t worldSpace;
    uint8_t facingMode;   // bit 0 faces the stored direction, bit 1 aligned with the movement
    float offset;         // height offset
    int32_t seed;         // 31-bit
};

}  // namespace GX
