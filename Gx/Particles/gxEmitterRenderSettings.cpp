// The emitter render settings' comparison and the blend modes by name.
#include "Gx/Particles/gxEmitterRenderSettings.h"

#include <cstring>

namespace GX::Particles {

// Translates blend names into mode numbers and decides whether two emitters' settings match for
// shared drawing. The name lookup is an exact, case-sensitive scan of a small table, so "add" does
// not match "Add". On a null or unknown name nOut is left untouched, so a value the caller put
// there beforehand survives.
bool BlendModeOfName(const char* szName, int32_t& nOut)
{
    static constexpr struct {
        const char* szName;
        int32_t nMode;
    } kModes[] = {
        {"Solid", kBlendSolid},     {"Blend", kBlendBlend},           {"Add", kBlendAdd},
        {"Add Light", kBlendAddLight}, {"Blend & Add", kBlendBlendAndAdd}, {"Overlay", kBlendOverlay},
        {"Distortion", kBlendDistortion},
    };
    if (!szName)
        return false;
    for (const auto& mode : kModes) {
        if (std::strcmp(szName, mode.szName) == 0) {
            nOut = mode.nMode;
            return true;
        }
    }
    return false;
}

bool EmitterRenderSettings::Equals(const EmitterRenderSettings& o) const
{
    // Floats are compared exactly, so a NaN in one makes the settings unequal even to themselves.
    return m_blendMode == o.m_blendMode && m_frameColumns == o.m_frameColumns && m_frameRows == o.m_frameRows &&
           m_alphaTest == o.m_alphaTest && m_constDir[0] == o.m_constDir[0] && m_constDir[1] == o.m_constDir[1] &&
           m_constDir[2] == o.m_constDir[2] && m_drawingOrder == o.m_drawingOrder && m_softness == o.m_softness &&
           m_distortionScale == o.m_distortionScale && m_flags == o.m_flags && m_specularPower == o.m_specularPower &&
           m_specularStrength == o.m_specularStrength && m_depthOffset == o.m_depthOffset;
}

}  // namespace GX::Particles
