// Object appearance: colour and opacity fades, material, modulation, colorization, tweaks, arc and ease, and the distance-fade values.
#pragma once

#include "Orb/World/GameObject_Ray.h"

namespace ORB {

struct GameObjectAppearance : GameObjectRay {
    // Appearance. Fades run from the value shown at now over nTime ms (0 ends a running fade);
    // the extension record is made on first need.
    void SetColorModifier(uint32_t uColor, int32_t nTime, int32_t nNow);
    // Opacity percent in the top byte of m_color; with bChildren the attached children follow.
    void SetOpacity(int32_t nOpacity, int32_t nNow, int32_t nTime, bool bChildren);
    void SetMaterial(TAV::StrID material);
    void SetModulation(uint8_t uModulation);
    // Colorization colour 0..2 (RGB; stored with the top byte 0xFF).
    void SetColorization(int nIndex, uint32_t uColor);
    void SetArcHeight(int32_t nHeight);
    void SetEase(int32_t nEase);
    // Tweak parameter 0..15 (others are ignored); the 16 are made on first use.
    void SetTweakVisualParam(int nIndex, int32_t nValue);

    // The distance-fade values m_fadeDist and efVisibleAfterFCR from the entity's fade range, the
    // parent's fade and the scale; then the same for every attached child.
    void GenerateFadeDistances();
};

}  // namespace ORB
