// Lights: parameters from the owner's custom data, colour transitions and flicker, registration in the frame with specular and shadow fades and the mask transform, the light effect cache, its binder and the script constants.
#include "Gx/Lighting/gxLight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Gx/Assets/gxSkeleton.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/World/GameObject.h"
#include "Tav/Core/crTime.h"

namespace GX {

// Turns the custom data of a light's owner into shading parameters, then offers the light to the
// frame and picks the shader variant that draws it. Update rereads the parameters, follows the
// placement and leaves position, axis and colour in members; AddToFrame reads those members, so it
// relies on an Update before it. AddToFrame writes a frame entry that points back to the light and
// carries its own copy of the flags, reduced for the camera's distance. GetLightShader maps a
// request word to an effect variant through a cache shared with ClearLightShaderCache, and the
// remaining functions supply orientation, mask binding and script constants.
static ORB::LuaInt g_nLightSpecularDistanceMin("gx.LightSpecularDistanceMin", nullptr, 16000, false);
static ORB::LuaInt g_nLightSpecularDistanceMax("gx.LightSpecularDistanceMax", nullptr, 20000, false);

// ComputeLightColor scales its phase by 128 and wraps with & 127, so the length must stay 128
// there and here. The last entry blends back into the first.
const float g_LightFlickerTable[128] = {
    0.3563886f, 0.4851265f, 0.5130480f, 0.6360981f, 0.5329884f, 0.9221294f, 0.7571735f, 0.8427129f,
    0.5488904f, 0.0929236f, 0.2823362f, 0.2486423f, 0.5514965f, 0.1091951f, 0.5287271f, 0.8054607f,
    0.4117227f, 0.4815251f, 0.9952725f, 0.4483957f, 0.7562251f, 0.0634230f, 0.0595723f, 0.9716259f,
    0.1918386f, 0.7088624f, 0.3901017f, 0.1446968f, 0.9166662f, 0.3635216f, 0.0891496f, 0.4218665f,
    0.5556404f, 0.2360834f, 0.2222885f, 0.2373266f, 0.3126042f, 0.4354285f, 0.4937109f, 0.6572578f,
    0.6827385f, 0.9737497f, 0.1518627f, 0.3485564f, 0.2711502f, 0.0579649f, 0.2631444f, 0.4904138f,
    0.2980689f, 0.9951407f, 0.0331234f, 0.4117476f, 0.8668843f, 0.8082061f, 0.5971875f, 0.5177013f,
    0.2780487f, 0.4402834f, 0.3580885f, 0.3074092f, 0.6184960f, 0.4557060f, 0.0402049f, 0.6368852f,
    0.2887805f, 0.6736602f, 0.8483720f, 0.4445485f, 0.3614614f, 0.5318626f, 0.9836520f, 0.3961251f,
    0.0063436f, 0.9874021f, 0.6508532f, 0.6699434f, 0.2163324f, 0.7050151f, 0.8829070f, 0.2468182f,
    0.5708895f, 0.3886181f, 0.8052483f, 0.8238267f, 0.6964315f, 0.0989718f, 0.0835858f, 0.8837617f,
    0.8516756f, 0.3445329f, 0.2512380f, 0.1559756f, 0.3854999f, 0.7639944f, 0.8789923f, 0.7255339f,
    0.4800904f, 0.3462227f, 0.3550663f, 0.0115525f, 0.5244150f, 0.6613425f, 0.6995090f, 0.0257608f,
    0.0420791f, 0.8647012f, 0.4561388f, 0.4787581f, 0.3922688f, 0.4506531f, 0.6674122f, 0.3440227f,
    0.8452297f, 0.0629492f, 0.7919900f, 0.2572214f, 0.5143266f, 0.3296163f, 0.0739239f, 0.9662932f,
    0.6515992f, 0.5653248f, 0.1736859f, 0.1175118f, 0.6209411f, 0.8406882f, 0.8179071f, 0.3580465f,
};

namespace {

const TAV::StrID& LightEffectName()
{
    static const TAV::StrID s_Name("DL_Light.fx");
    return s_Name;
}

// Keyed by the request word as GetLightShader has adjusted it. Clearing the map drops pointers and
// deletes no shader.
std::unordered_map<uint32_t, Shader*>& LightShaderCache()
{
    static std::unordered_map<uint32_t, Shader*> s_Cache;
    return s_Cache;
}

// Row-vector product of 4 x 4 matrices.
TAV::Matrix44 LightMul(const TAV::Matrix44& a, const TAV::Matrix44& b)
{
    TAV::Matrix44 r;
    TAV::Matrix44::Multiply(a, b, r);
    return r;
}

TAV::Matrix44 Diagonal(float x, float y, float z, float w)
{
    TAV::Matrix44 m = TAV::Matrix44::Identity();
    m(0, 0) = x, m(1, 1) = y, m(2, 2) = z, m(3, 3) = w;
    return m;
}

}  // namespace

// Intensity multiplies the channel before the power, so it is curved too: 0x64FF8000 has intensity
// 1 and gives 1, about 0.22 and 0, while an intensity of 200 percent lifts a full channel to about
// 4.6.
void UnpackLightColor(int32_t nPacked, float* pRgb)
{
    // Unsigned, so that an intensity of 128 or more, which sets the sign bit, shifts down as a
    // positive number.
    const uint32_t u = uint32_t(nPacked);
    const float fIntensity = float(u >> 24) / 100.0f;
    for (int c = 0; c < 3; ++c) {
        const float v = float((u >> (16 - 8 * c)) & 0xFF) / 255.0f * fIntensity;
        pRgb[c] = std::pow(v, 2.2f);
    }
}

void ComputeLightColor(int32_t nColorA, int32_t nColorB, int32_t t0, int32_t t1, bool bFlicker, int32_t nTime,
                       float* pRgb)
{
    float a[3], b[3];
    UnpackLightColor(nColorA, a);
    // Besides giving a constant colour, this return keeps the divisions by the time distance below
    // from dividing by zero.
    if (t0 == t1) {
        std::copy(a, a + 3, pRgb);
        return;
    }
    UnpackLightColor(nColorB, b);
    // The differences are taken in 64 bits because two 32-bit times can lie further apart than 32
    // bits hold.
    const int64_t d0 = int64_t(t0) - nTime, d1 = int64_t(t1) - nTime;
    float f = 0.0f;
    if (bFlicker) {
        // The period is the distance of the two times, so reversed times still index the table
        // within its 128 entries.
        const int64_t p = std::llabs(int64_t(t1) - t0);
        // With t0 = 1000, t1 = 2280 and time 1015 the period is 1280, the phase 15 and x 1.5, so f
        // lies halfway between entries 1 and 2, about 0.499.
        const int64_t phase = std::llabs(d0 % p);
        const float x = float(double(phase) * 128.0 / double(p));
        // For a very long period the conversion to float can round x up to 128. The clamp then
        // keeps entry 127 with a blend weight of 1, which is entry 0, so the curve stays
        // continuous.
        const int32_t i = std::clamp(int32_t(std::floor(x)), 0, 127);
        const float t0v = g_LightFlickerTable[i], t1v = g_LightFlickerTable[(i + 1) & 127];
        f = t0v + (t1v - t0v) * (x - float(i));
    } else if (d0 > 0) {
        f = 0.0f;
    } else if (d1 < 0) {
        f = 1.0f;
    } else {
        // Reached only with d0 <= 0 <= d1 and unequal times, so the divisor is positive. For t0 =
        // 1000, t1 = 3000 and time 1500 it is 500 / 2000 = 0.25.
        f = float(double(-d0) / double(d1 - d0));
    }
    for (int c = 0; c < 3; ++c)
        pRgb[c] = a[c] + (b[c] - a[c]) * f;
}

LightRenderObj::LightRenderObj(ORB::GameObject* pOwner) : GXRenderObj(pOwner)
{
    m_uFlags = (m_uFlags | 0x7u) & ~0x8u;
}

// The sphere is in the light's local space. Until an Update has filled it, it has radius zero.
bool LightRenderObj::GetBoundingSphere(float out[4])
{
    std::copy(m_vLocalBound, m_vLocalBound + 4, out);
    return true;
}

bool LightRenderObj::GetBoundingBox(float*) { return false; }

// Works in stages: parameters from changed custom data, the base class's update, then placement,
// mask and colour. The meaning of some integers depends on the kind: n[4] is the range of a spot
// or point light but the height of a box.
bool LightRenderObj::Update(int64_t nTime, uint32_t uFlags)
{
    ORB::GameObject* pOwner = m_pOwner;
    ORB::ComponentCustomData* pData = pOwner ? pOwner->GetComponentCustomData() : nullptr;
    if (!pData)
        return false;
    const int32_t* n = pData->m_custom;
    const uint32_t uChanged = (uFlags & 1) ? 0xFFFFFFFFu : pData->m_changed;
    pData->m_changed = 0;
    // The kind and script flags come from the low half of n[9], and the renderer's own bits in the
    // upper half survive the reread: n[9] = 0x19 with a mask already set gives 0x40000019.
    const int32_t nMerged = (n[9] & 0xFFFF) | int32_t(uint32_t(m_nLightFlags) & 0xFFFF0000u);
    const int32_t nKind = nMerged & kLightKindMask;
    if (uChanged) {
        // Frame counts are stored less one, so zero means a single frame. For 0x31000AC8 the sheet
        // has 2 columns and 4 rows, the period is 10 and the low byte, 200, is the point light's
        // cut-off.
        const uint32_t u2 = uint32_t(n[2]);
        m_nMaskFramesY = int32_t((u2 >> elAnimYShift) & elAnimMask) + 1;
        m_nMaskFramesX = int32_t((u2 >> elAnimXShift) & elAnimMask) + 1;
        m_nMaskPeriod = int32_t((u2 & elAnimPeriodMask) >> elAnimPeriodShift);
        switch (nKind) {
        case eLightTypeSpot:
        case eLightTypePoint:
            if (nKind == eLightTypeSpot)
                m_fSpotAngle = float(uint32_t(n[8])) * 3.14159265f / 180.0f;
            // Lengths in the custom integers are hundredths of a world unit.
            m_fRange = float(n[4]) * 0.01f;
            m_vLocalBound[0] = m_vLocalBound[1] = m_vLocalBound[2] = 0.0f;
            m_vLocalBound[3] = m_fRange;
            break;
        case eLightTypeBox: {
            const float w = float(n[3]) * 0.01f, h = float(n[4]) * 0.01f, d = float(n[8]) * 0.01f;
            m_vBoxSize[0] = w, m_vBoxSize[1] = h, m_vBoxSize[2] = d;
            m_vLocalBound[0] = m_vLocalBound[1] = 0.0f;
            // The centre lies half the depth along local -z. The radius counts the depth twice, so
            // the sphere is larger than the box needs: 2 x 2 x 4 gives about 4.24 against a half
            // diagonal of about 2.45.
            m_vLocalBound[2] = -d / 2.0f;
            m_vLocalBound[3] = 0.5f * std::sqrt(w * w + h * h + (2.0f * d) * (2.0f * d));
            break;
        }
        default:
            break;
        }
        m_fShadowDistance = float(n[7]) * 0.01f;
        m_nLightFlags = nMerged;
        UpdateWorldBSphere();
    }
    // The placement is the mesh object's; the state never chooses a mesh for a light.
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    // The flag bit tested belongs to the other of the two transform slots: bit 19 while slot 0 is
    // prepared, bit 18 while slot 1 is.
    const bool bMoved = (pOwner->m_gameFlags & kRoTransformOwnerBits) || (m_uFlags & (1u << ((nSlot ^ 1) + 18)));
    m_nState = pOwner->m_state;
    if (GXRenderObj::Update(nTime, uFlags))
        return true;
    const int32_t nTime32 = int32_t(nTime);
    if (bMoved || uChanged) {
        const RenderTransform& t = m_Transforms[nSlot];
        if (nKind == eLightTypePoint) {
            const TAV::Matrix44 w = GetWorldMatrix(t);
            // The first row of the world matrix is the local x axis in world space, which becomes
            // the clip plane's normal.
            float axis[3] = {w(0, 0), w(0, 1), w(0, 2)};
            NormalizeVec3(axis);
            std::copy(axis, axis + 3, m_vLightAxis);
            const int32_t b = n[2] & elCutOffMask;
            // The byte places the plane along the axis: 100 puts it through the light, 150 half a
            // range behind it, 0 a full range ahead. At 200 it would only touch the sphere from
            // behind, so no plane is needed.
            if (b >= 200) {
                m_nLightFlags &= ~int32_t(kLightClipPlane);
                m_vLightAxis[3] = 0.0f;
            } else {
                const float c = std::clamp(float(b - 100) * 0.01f, -1.0f, 1.0f);
                m_nLightFlags |= int32_t(kLightClipPlane);
                m_vLightAxis[3] = axis[0] * t.m_Translation[0] + axis[1] * t.m_Translation[1] +
                                  axis[2] * t.m_Translation[2] - m_fRange * c;
            }
        } else {
            const TAV::Point axis = pOwner->GetVisualAxis(nTime32);
            m_vLightAxis[0] = float(axis.x), m_vLightAxis[1] = float(axis.y), m_vLightAxis[2] = float(axis.z);
            // The factor is pi / 10800, which turns arc minutes into radians: 5400 becomes about
            // 1.5708, a quarter turn.
            m_vLightAxis[3] = float(pOwner->GetVisualAngle(nTime32)) * 0.0002908882f;
            // The upper flag bits outlive a reread, so a light that was a point light before could
            // still carry this one.
            m_nLightFlags &= ~int32_t(kLightClipPlane);
        }
        // For spot and point lights n[3] is where the fall-off starts. Position w plus colour w
        // times distance is then 1 there and 0 at the range: range 10 and start 6 give 2.5 and
        // -0.25, hence 0.5 at distance 8. A span of 0.01 or less uses the slope 100 instead of
        // dividing by almost nothing.
        const float d = m_fRange - float(n[3]) * 0.01f;
        const float k = d > 0.01f ? 1.0f / d : 100.0f;
        std::copy(t.m_Translation, t.m_Translation + 3, m_vLightPos);
        m_vLightPos[3] = m_fRange * k;
        m_vLightColor[3] = -k;
        // Needed again here because the owner can move without any change to its custom data.
        UpdateWorldBSphere();
    }
    // Only bit 0 of the change mask leads to a new texture lookup. Flag and handle are updated
    // together, since BindLightMask decides by the flag.
    if (uChanged & 1) {
        if (pData->m_id.IsEmpty() || !g_pTextureManager) {
            m_nLightFlags &= ~int32_t(kLightHasMask);
            m_hMaskTexture = -1;
        } else {
            m_hMaskTexture = g_pTextureManager->GetTexture(pData->m_id.c_str(), 2);
            m_nLightFlags |= int32_t(kLightHasMask);
        }
    }
    // Runs on each call that gets this far, because transitions and flicker depend on the time
    // even when the data is unchanged. The fourth component keeps the fall-off slope set above.
    ComputeLightColor(n[0], n[1], n[5], n[6], (m_nLightFlags & elfFlicker) != 0, nTime32, m_vLightColor);
    return false;
}

// Other queues are refused so that a light also collected for another scene is not entered in the
// frame a second time.
bool LightRenderObj::PushRenderOps(RenderQueue& queue, PushBatch&, uint32_t, float)
{
    TFrameDescr* pFrame = g_pEngine ? g_pEngine->m_pFrameInBuild : nullptr;
    if (!pFrame || !pFrame->m_pMainScene || pFrame->m_pMainScene->m_pQueue.get() != &queue)
        return false;
    return AddToFrame(*pFrame);
}

bool LightRenderObj::AddToFrame(TFrameDescr& frame)
{
    // Tested before AddLight, so a light that is black at this moment takes no place in the
    // frame's list.
    if (m_vLightColor[0] + m_vLightColor[1] + m_vLightColor[2] < 0.0001f)
        return false;
    FrameLight* pEntry = frame.AddLight();
    if (!pEntry)
        return false;
    FrameLight& e = *pEntry;
    e.m_pLight = this;
    e.m_nFirstShadowView = -1;
    e.m_nShadowViews = 0;
    // The distance tests below edit this copy only; the light's own flags stay whole for a later
    // frame with a nearer camera.
    int32_t nFlags = m_nLightFlags;
    const float fDist = m_fCameraDistance;
    const int64_t d100 = int64_t(fDist * 100.0f);
    if (!(nFlags & elfHasSpecular)) {
        e.m_fSpecularStrength = 0.0f;
    } else {
        // The limits are in hundredths like d100. With 16000 and 20000, a light 170 units away
        // gets (20000 - 17000) / 4000 = 0.75.
        const int64_t nMin = g_nLightSpecularDistanceMin.m_nValue, nMax = g_nLightSpecularDistanceMax.m_nValue;
        if (d100 >= nMax) {
            nFlags &= ~elfHasSpecular;
            e.m_fSpecularStrength = 0.0f;
        } else if (d100 > nMin && nMin != nMax) {
            e.m_fSpecularStrength = float(nMax - d100) / float(nMax - nMin);
        } else {
            e.m_fSpecularStrength = 1.0f;
        }
    }
    // Negative only when the camera is at least one whole unit inside the shadow distance, as the
    // conversion truncates towards zero: 99.5 against 100 gives 0 and casts no shadow. For a
    // camera distance of zero or more this also keeps the divisor below above zero.
    e.m_nSortKey = int32_t(fDist - m_fShadowDistance);
    if ((nFlags & elfCastShadow) && e.m_nSortKey < 0) {
        // A smooth step between 80 and 85 percent of the shadow distance: 0 up to 0.8, 0.5 at
        // 0.825, 1 from 0.85 on. A fade of 1 is also what a light without shadow gets.
        const float x = std::clamp(fDist / m_fShadowDistance * 20.0f - 16.0f, 0.0f, 1.0f);
        e.m_fShadowFade = (3.0f - 2.0f * x) * x * x;
    } else {
        nFlags &= ~elfCastShadow;
        e.m_fShadowFade = 1.0f;
    }
    e.m_nFlags = nFlags;
    const int32_t nKind = nFlags & kLightKindMask;
    if ((uint32_t(nFlags) & kLightHasMask) && (nKind == eLightTypeSpot || nKind == eLightTypeBox)) {
        // Vectors are rows, so the product applies from left to right: move the light to the
        // origin, undo its rotation by the negated angle, project, then map to texture
        // coordinates.
        const TAV::Matrix44 T = TAV::Matrix44::Translation(-m_vLightPos[0], -m_vLightPos[1], -m_vLightPos[2]);
        const TAV::Matrix44 R =
            TAV::Matrix44::RotationAxis(TAV::Vec3f{m_vLightAxis[0], m_vLightAxis[1], m_vLightAxis[2]}, -m_vLightAxis[3]);
        TAV::Matrix44 P;
        if (nKind == eLightTypeSpot) {
            P = TAV::Matrix44::PerspectiveFov(m_fSpotAngle, 1.0f, 0.01f, m_fRange);
        } else {
            // With the scale flag the mask spans the box: at width 4, x = 2 becomes -1 and then u
            // = 1, and x = -2 becomes u = 0. Without it, or with a zero size, the mask spans two
            // world units.
            const bool bScale = (nFlags & elfScaleMask) != 0;
            const float sx = bScale && m_vBoxSize[0] != 0.0f ? -2.0f / m_vBoxSize[0] : -1.0f;
            const float sy = bScale && m_vBoxSize[1] != 0.0f ? -2.0f / m_vBoxSize[1] : -1.0f;
            P = Diagonal(sx, sy, m_vBoxSize[2] != 0.0f ? 1.0f / m_vBoxSize[2] : 0.0f, 1.0f);
        }
        // Maps 1 to 0 and -1 to 1 on both axes; the offset sits in the last row because vectors
        // are rows.
        TAV::Matrix44 B = Diagonal(-0.5f, -0.5f, 1.0f, 1.0f);
        B(3, 0) = 0.5f, B(3, 1) = 0.5f;
        const TAV::Matrix44 M = LightMul(LightMul(LightMul(T, R), P), B);
        std::memcpy(e.m_mMaskTransform, M.m, sizeof(e.m_mMaskTransform));
    }
    return true;
}

RenderObj* CreateLightRenderObj(ORB::GameObject* pObject)
{
    if (!pObject)
        return nullptr;
    return new LightRenderObj(pObject);
}

void LightShaderData::LookUpParameters(Shader& shader)
{
    // The order must match the Param enumeration, since the index of a name is the index of its
    // handle. A new parameter needs an entry in both places.
    static const char* const s_Names[kParamCount] = {
        "LightPos", "LightDir", "LightColor", "DepthLinearization", "DepthMap", "ShadowMap", "CloudsMap",
        "Mask", "MaskTransform", "SpotScale", "Whitebuffer", "SinCosNoiseMap", "ShadowParams", "FadeParams",
        "DepthMaskParams", "LightViewProjectionPersp", "VolumeResolution", "SpecularStrength", "MaskRemap",
        "Viewport",
    };
    for (int i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(s_Names[i]);
}

// The pieces are joined in a fixed order, so equal requests give equal strings. A spot light with
// specular and 4 taps, 0x800011, gives "|LIGHT_SPOT|TAPS 4|SPECULAR" with dithering off; kinds
// above 3 add no kind define.
void ComposeLightDefines(uint32_t uRequest, char* szOut, size_t uSize)
{
    std::string s;
    static const char* const s_Kinds[4] = {"|LIGHT_POINT", "|LIGHT_SPOT", "|LIGHT_BOX", "|LIGHT_DIR"};
    if ((uRequest & kLightKindMask) < 4)
        s += s_Kinds[uRequest & kLightKindMask];
    if (const uint32_t uTaps = (uRequest & kLightTapsMask) >> kLightTapsShift)
        s += "|TAPS " + std::to_string(uTaps);
    if (uRequest & elfHasSpecular)
        s += "|SPECULAR";
    if (uRequest & kLightHasMask)
        s += "|LIGHT_MASK";
    if (g_nDitherLights.m_nValue)
        s += "|DITHER_LIGHTS";
    if (uRequest & kLightClipPlane)
        s += "|CLIP_PLANE";
    if (uRequest & elfIndoor)
        s += "|INDOOR";
    if (uRequest & kLightPassMask)
        s += "|PASS_MASK";
    // At most 127 characters are written even into a larger buffer; the longest combination needs
    // 82. A size of 0 writes nothing.
    if (uSize)
        std::snprintf(szOut, std::min<size_t>(uSize, 128), "%s", s.c_str());
}

Shader* GetLightShader(uint32_t uRequest)
{
    auto& cache = LightShaderCache();
    // Dithering is part of the defines but not of the request word, so entries built under the old
    // setting would otherwise still be found.
    if (g_nDitherLights.m_bChanged) {
        g_nDitherLights.m_bChanged = 0;
        cache.clear();
    }
    // Done before the lookup, so 0x51 and 0x11 share one entry while indoor masks are off, and a
    // change of that setting needs no emptied cache.
    if ((uRequest & elfIndoor) && g_nEnableIndoorMasks.m_nValue != 1)
        uRequest &= ~uint32_t(elfIndoor);
    if (const auto it = cache.find(uRequest); it != cache.end())
        return it->second;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return nullptr;
    char szDefines[128];
    ComposeLightDefines(uRequest, szDefines, sizeof(szDefines));
    ShaderKey key;
    key.m_idDefines = TAV::StrID(szDefines);
    if (uRequest & kLightTapsMask)
        key.m_uOpDefines |= 2;
    // A failed request is not stored, so the next call for the same word tries again.
    Shader* pShader = pCache->GetShader(LightEffectName(), &key, true);
    if (!pShader)
        return nullptr;
    pShader->EnsureLoaded();
    // After this cache has been emptied the shader cache may return a shader that already has its
    // data, so new data is attached only when there is none.
    if (!pShader->GetShaderData())
        pShader->SetShaderData(new LightShaderData);
    cache[uRequest] = pShader;
    return pShader;
}

void ClearLightShaderCache() { LightShaderCache().clear(); }

TAV::Matrix44 GetLightOrientation(const LightRenderObj& light)
{
    if ((light.m_nLightFlags & kLightKindMask) == eLightTypePoint)
        return TAV::Matrix44::Identity();
    const TAV::Matrix44 R = TAV::Matrix44::RotationAxis(
        TAV::Vec3f{light.m_vLightAxis[0], light.m_vLightAxis[1], light.m_vLightAxis[2]}, light.m_vLightAxis[3]);
    // The diagonal is a half turn about x, applied before the rotation: it sends +z to the light's
    // local -z, the side on which Update centres a box light's bound.
    return LightMul(Diagonal(1.0f, -1.0f, -1.0f, 1.0f), R);
}

void BindLightMask(Shader& shader, const FrameLight& entry, const LightRenderObj& light, const LightShaderData& data)
{
    if (!(uint32_t(entry.m_nFlags) & kLightHasMask) || !shader.m_pProgram || !g_pTextureManager)
        return;
    const TextureRemap r = g_pTextureManager->GetTextureRemap(light.m_hMaskTexture);
    float remap[4] = {r.m_fUOffset, r.m_fVOffset, r.m_fUScale, r.m_fVScale};
    // The period is in tenths of a second, so P is in milliseconds. With period 10, a sheet of 2 x
    // 4 and t % P = 640, the frame is 640 * 8 / 1000 = 5, which is column 1, row 2. As t % P stays
    // below P, the frame never passes the last cell.
    if (light.m_nMaskPeriod) {
        const uint32_t X = uint32_t(std::max(light.m_nMaskFramesX, 1)), Y = uint32_t(std::max(light.m_nMaskFramesY, 1));
        const uint32_t P = uint32_t(light.m_nMaskPeriod) * 100u;
        const uint32_t t = uint32_t(TAV::GetTime(1000));
        const uint32_t nFrame = uint32_t(uint64_t(t % P) * X * Y / P);
        const uint32_t col = nFrame % X, row = nFrame / X;
        // The cell is placed inside the texture's own remapped rectangle, so offset and scale both
        // shrink by the frame counts.
        remap[0] = r.m_fUOffset + float(col) * r.m_fUScale / float(X);
        remap[1] = r.m_fVOffset + float(row) * r.m_fVScale / float(Y);
        remap[2] = r.m_fUScale / float(X);
        remap[3] = r.m_fVScale / float(Y);
    }
    if (const int32_t h = data.m_aHandles[LightShaderData::kMaskRemap])
        shader.m_pProgram->SetConstants(h, remap, 1);
    if (const int32_t h = data.m_aHandles[LightShaderData::kMask])
        shader.m_pProgram->SetTexture(h, g_pTextureManager->GetDeviceTexture(light.m_hMaskTexture));
}

void RegisterLightConstants(lua_State* L)
{
    // The renderer's bits from 16 up are not listed; Update takes only the low half of n[9], so
    // scripts could not set them there.
    static const struct {
        const char* m_szName;
        int32_t m_nValue;
    } s_Constants[] = {
        {"elfCastShadow", elfCastShadow},
        {"elfHasSpecular", elfHasSpecular},
        {"elfScaleMask", elfScaleMask},
        {"elfIndoor", elfIndoor},
        {"elfFlicker", elfFlicker},
        {"elAnimMask", elAnimMask},
        {"elAnimXShift", elAnimXShift},
        {"elAnimYShift", elAnimYShift},
        {"elAnimPeriodShift", elAnimPeriodShift},
        {"elCutOffMask", elCutOffMask},
        {"elAnimPeriodMask", elAnimPeriodMask},
        {"eLightTypePoint", eLightTypePoint},
        {"eLightTypeSpot", eLightTypeSpot},
        {"eLightTypeBox", eLightTypeBox},
        {"eLightTypeDir", eLightTypeDir},
    };
    for (const auto& c : s_Constants)
        ORB::LuaSetConst(L, c.m_szName, c.m_nValue, "const");
}

}  // namespace GX
