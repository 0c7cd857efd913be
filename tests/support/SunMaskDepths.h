// Depths for drawing the sun shadow mask without a scene: a scene depth of known view distances and a checkered shadow map, each written through a full-screen quad on the OpenGL device (the sun mask's GL test and the shadow-pass benchmark).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crVecMath.h"

namespace TEST {

// The scene (Pattern.x 0): view distances from 2 to 400 up the rows, waved across them, the top
// eighth of the rows left at the far plane (the sky). The sun map (Pattern.x 1): a checker of
// 16-texel squares, occluders at depth 0 and open texels at 1.
inline constexpr const char* kSunMaskDepthGlsl = R"(
#ifdef VertexShader
in vec4 ATTR0;
void main() { gl_Position = vec4(ATTR0.xy, 0.0, 1.0); }
#endif
#ifdef FragmentShader
uniform vec4 Pattern;  // x: the pattern; zw: the target's size
uniform vec4 Proj;     // P[2][2], P[3][2], P[2][3], P[3][3]
out vec4 FO_COL0;
void main()
{
    vec2 p = floor(gl_FragCoord.xy);
    float ground = Pattern.w * 0.875;
    if (Pattern.x > 0.5) {
        gl_FragDepth = mod(floor(p.x / 16.0) + floor(p.y / 16.0), 2.0) == 0.0 ? 0.0 : 1.0;
    } else if (p.y >= ground) {
        gl_FragDepth = 1.0;
    } else {
        float d = 2.0 * exp(p.y / ground * log(200.0)) * (1.0 + 0.3 * sin(p.x * 12.8 / Pattern.z));
        gl_FragDepth = (Proj.x * d + Proj.y) / (Proj.z * d + Proj.w) * 0.5 + 0.5;
    }
    FO_COL0 = vec4(1.0);
}
#endif
)";

// Writes one pattern into a depth target of nWidth x nHeight (hColor: a colour target of the
// same size, or -1), with the light volumes made (the unit quad); leaves depth writes on and the
// colour writes on.
inline bool WriteSunMaskDepth(GX::RenderDevice& dev, int32_t hColor, int32_t hDepth, int32_t nWidth, int32_t nHeight,
                              bool bChecker, const TAV::Matrix44& P)
{
    GX::GLEntryContent content;
    content.m_sText = kSunMaskDepthGlsl;
    const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
    GX::GLShaderEntry entry;
    TAV::RefPtr<GX::GLShaderProgram> pProgram(new GX::GLShaderProgram);
    if (GX::ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry) || !pProgram->CreateFromData(&entry, 0))
        return false;
    dev.SetRenderTarget(0, hColor);
    dev.SetRenderTarget(-1, hDepth);
    const TAV::Box box(TAV::Point(0, 0), TAV::Point(nWidth, nHeight));
    dev.SetViewport(&box);
    dev.SetColorWriteMask(0, 0);
    dev.SetBlendState(0, -1, -1, -1, 0);
    dev.SetStencilState(0, -1, -1, -1, -1, -1, -1, -1, 0);
    dev.SetCullMode(0);
    dev.SetDepthState(1, GX::kCmpAlways, 1);
    pProgram->Bind();
    const float pattern[4] = {bChecker ? 1.0f : 0.0f, 0.0f, float(nWidth), float(nHeight)};
    const float proj[4] = {P(2, 2), P(3, 2), P(2, 3), P(3, 3)};
    pProgram->SetConstants(pProgram->GetParameter(TAV::StrID("Pattern"), nullptr), pattern, 1);
    pProgram->SetConstants(pProgram->GetParameter(TAV::StrID("Proj"), nullptr), proj, 1);
    GX::DrawLightVolumeMesh(GX::kVolumeQuad);
    dev.SetColorWriteMask(0, 0xF);
    return true;
}

// The matrices the mask passes read from a camera: its projection, its view and the inverse of
// both, which rebuilds world positions.
inline void SetSunMaskCamera(GX::FrameConstants& constants, const GX::View& view)
{
    TAV::Matrix44 vp, vpi;
    TAV::Matrix44::Multiply(view.m_mView, view.m_mProj, vp);
    TAV::Matrix44::Inverse(vp, vpi);
    std::copy(view.m_mProj.m, view.m_mProj.m + 16, constants.m_aMatrices[GX::kMxProjection]);
    std::copy(view.m_mView.m, view.m_mView.m + 16, constants.m_aMatrices[GX::kMxView]);
    std::copy(vpi.m, vpi.m + 16, constants.m_aMatrices[GX::kMxViewProjectionInverse]);
}

}  // namespace TEST
