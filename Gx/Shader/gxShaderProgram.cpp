// Replaying a program's effect states through the render device.
#include "Gx/Shader/gxShaderProgram.h"

#include <bit>

#include "Gx/Device/gxRenderDevice.h"

namespace GX {

// Puts the states an effect lists onto the render device after making the program current. The
// render states are replayed first, then the sampler states, and each entry is decoded by its id:
// a range of ids maps onto the arguments of one device setter, and the remaining ids have a setter
// of their own. Arguments an entry does not name are passed as kKeep or kKeepFloat. An id that no
// branch knows is skipped. g_pRenderDevice must be set before the call.
void ShaderProgram::ApplyRenderStates()
{
    Bind();
    RenderDevice& dev = *g_pRenderDevice;
    for (const EffectRenderState& rs : m_RenderStates) {
        const int32_t v = rs.m_nValue;
        const int32_t id = rs.m_nState;
        if (id >= 0 && id <= 2) {
            int32_t a[3] = {kKeep, kKeep, kKeep};
            a[id] = v;
            dev.SetDepthState(a[0], a[1], a[2]);
        } else if (id >= 3 && id <= 24) {
            // Enable, then three groups of seven: both faces, front, back.
            int32_t a[8] = {kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, kKeep};
            int32_t nFace = 0;
            if (id == 3) {
                a[0] = v;
            } else {
                // Id 13 gives face (13 - 4) / 7 = 1 and argument 1 + 9 % 7 = 3.
                nFace = (id - 4) / 7;
                a[1 + (id - 4) % 7] = v;
            }
            dev.SetStencilState(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], nFace);
        } else if (id >= 25 && id <= 34) {
            int32_t a[4] = {kKeep, kKeep, kKeep, kKeep};
            int32_t nChannel = 0;
            if (id == 25) {
                a[0] = v;
            } else {
                // Ids 26 to 34 are three channels of three arguments: id 30 gives channel 1 and
                // argument 2.
                nChannel = (id - 26) / 3;
                a[1 + (id - 26) % 3] = v;
            }
            dev.SetBlendState(a[0], a[1], a[2], a[3], nChannel);
        } else if (id == kEsDepthOffset) {
            // The list stores every value as an integer; here its bits are those of a float and
            // are reinterpreted, not converted.
            dev.SetDepthBias(std::bit_cast<float>(v), kKeepFloat);
        } else if (id == kEsDepthSlopeFactor) {
            dev.SetDepthBias(kKeepFloat, std::bit_cast<float>(v));
        } else if (id == kEsScissor) {
            dev.SetScissor(v, nullptr);
        } else if (id == kEsCull) {
            dev.SetCullMode(v);
        } else if (id == kEsColorMask0 || id == kEsColorMask0 + 1) {
            dev.SetColorWriteMask(id - kEsColorMask0, v);
        } else if (id == kEsPointSize) {
            dev.SetRasterState(kRasterPointSize, v);
        } else if (id == kEsPolygonMode) {
            dev.SetRasterState(kRasterFillMode, v);
        } else if (id == kEsAlphaToCoverage) {
            dev.SetAlphaToCoverage(v != 0);
        }
    }
    for (const EffectSamplerState& ss : m_SamplerStates) {
        const int32_t v = ss.m_nValue;
        switch (ss.m_nState) {
        case 0:
        case 1:
        case 2: {
            int32_t a[3] = {kKeep, kKeep, kKeep};
            a[ss.m_nState] = v;
            dev.SetSamplerAddress(ss.m_nSlot, a[0], a[1], a[2]);
            break;
        }
        case kSsFilter: dev.SetSamplerFilter(ss.m_nSlot, v); break;
        // Passed by address, so the stored bits reach the device unchanged.
        case kSsLodBias: dev.SetSamplerParam(ss.m_nSlot, kSamplerMipBias, &ss.m_nValue); break;
        case kSsSRGB: dev.SetSamplerParam(ss.m_nSlot, kSamplerSRGB, &ss.m_nValue); break;
        case kSsTexMS: dev.SetSamplerParam(ss.m_nSlot, kSamplerReadMultisampled, &ss.m_nValue); break;
        default: break;
        }
    }
}

}  // namespace GX
