// How an emitter's particles are drawn: the 19-word render settings, their comparison and the blend modes by name.
#pragma once

#include "Tav/Core/crStrID.h"

#include <cstdint>

namespace GX::Particles {

enum BlendMode : int32_t {
    kBlendSolid = 0,
    kBlendBlend = 1,
    kBlendAdd = 2,
    kBlendAddLight = 3,
    kBlendBlendAndAdd = 6,
    kBlendOverlay = 7,
    kBlendDistortion = 8,
};
// The blend mode of a "shader" name ("Solid", "Blend", "Add", "Add Light", "Blend & Add",
// "Overlay", "Distortion"); false for any other name.
bool BlendModeOfName(const char* szName, int32_t& nOut);

// Render flag bits.
enum : uint32_t {
    kRenderWorldSpace = 1u << 0,
    kRenderFaceConstDir = 1u << 1,
    kRenderViewDependentOpacity = 1u << 2,
    kRenderDepthWrite = 1u << 3,
    kRenderFilteringNearest = 1u << 4,
    kRenderSort = 1u << 5,
    kRenderMaskIndoor = 1u << 6,
};

struct EmitterRenderSettings {
    int32_t m_blendMode = kBlendBlend;
    int32_t m_geometry = 0;  // 0 billboards, 1 connected ribbon
    float m_bloomStrength = 0.0f;
    float m_selfIllum = 0.0f;
    TAV::StrID m_texture;
    TAV::StrID m_normalMap;
    int32_t m_frameColumns = -1;
    int32_t m_frameRows = -1;
    int32_t m_alphaTest = 10;
    float m_constDir[3] = {0.0f, 0.0f, 0.0f};
    int32_t m_drawingOrder = 0;
    int32_t m_softness = 0;
    float m_distortionScale = 0.0f;
    uint32_t m_flags = kRenderSort;
    float m_specularPower = 0.0f;
    float m_specularStrength = 0.0f;
    float m_depthOffset = 0.0f;

    // Whether two emitters may draw in one render group: the blend mode and words 6..18 count;
    // the geometry, bloom strength, self illumination and the texture names do not (grouping
    // compares the names itself).
    bool Equals(const EmitterRenderSettings& o) const;
};

}  // namespace GX::Particles
