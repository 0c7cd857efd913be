// Tests of the light render object: parameters unpacked from the custom data, colour transitions and flicker, registration with its specular, shadow and fall-off terms, the light effect requests and the script constants.
#include "Gx/Lighting/gxLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObjectFlags.h"
#include "support/FakeShaderProgram.h"
#include "support/LuaTestState.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

namespace {

// Packs a colour as the light code reads it: intensity in per cent in bits 24-31, then one byte
// each of red, green and blue. Packed(100, 255, 0, 0) gives 0x64FF0000. The arguments are not
// masked, so a component above 255 would spill into its neighbour. The shift is done unsigned
// because an intensity of 128 or more reaches the sign bit.
int32_t Packed(int intensity, int r, int g, int b) { return int32_t(uint32_t(intensity) << 24 | r << 16 | g << 8 | b); }

class gxLight : public TEST::WorldFixture {
protected:
    // Makes an owner whose class has both custom data and the light flag, and writes the given
    // integers straight into its custom data. The write does not mark anything in m_changed, so
    // callers pass 1 as the second argument of the first Update. The position is in hundredths:
    // 1000 is read back as 10.0 by the light.
    ORB::GameObject* LightObject(const std::vector<int32_t>& ints)
    {
        ORB::GameObject* p = Make(MakeClass("Lamp", ORB::cfComponentCustomData | ORB::cfLight), TAV::Point(1000, 2000, 300));
        ORB::ComponentCustomData* pData = p->GetComponentCustomData();
        // Integers past the tenth are ignored, and those not given keep the value the new object
        // has.
        for (size_t i = 0; i < ints.size() && i < 10; ++i)
            pData->m_custom[i] = ints[i];
        return p;
    }
};

// Runs one owner of each kind through a first Update and compares the unpacked fields. Integers 3,
// 4 and 8 change their meaning with the kind: integer 4 is the range of a point or spot light but
// a side of the box, and integer 8 is the spot angle in degrees or the third side of the box. A
// directional light ignores its 500 and keeps range and bound at zero.
TEST_F(gxLight, ParametersUnpackByKind)
{
    struct Case {
        const char* szName;
        std::vector<int32_t> ints;  // integers 0-9
        float fRange, fSpotDegrees;
        // Bounding sphere in the light's own space: centre x, y, z, then radius. The box hangs
        // below its origin, so its centre lies at half its depth of 6, at z = -3, and its radius
        // is 0.5 * sqrt(169) = 6.5.
        float bound[4];
        // Animation of the mask, unpacked from integer 2. For 0x52001000 the top hex digit 5 gives
        // 6 frames in y, the next digit 2 gives 3 frames in x, and bits 8-15 hold the period, 0x10
        // = 16. The digits store the count less one, so a zero integer still means a single frame.
        int32_t nFramesX, nFramesY, nPeriod;
    } cases[] = {
        {"point", {Packed(100, 255, 0, 0), 0, 0x21003C8, 150, 800, 0, 0, 2000, 0, 0}, 8.0f, 0.0f, {0, 0, 0, 8.0f}, 3, 1, 3},
        {"spot", {Packed(100, 255, 0, 0), 0, 200, 0, 1200, 0, 0, 0, 60, 1}, 12.0f, 60.0f, {0, 0, 0, 12.0f}, 1, 1, 0},
        {"box", {Packed(100, 255, 0, 0), 0, 0x52001000, 300, 400, 0, 0, 0, 600, 2}, 0.0f, 0.0f,
         {0, 0, -3.0f, 0.5f * std::sqrt(9.0f + 16.0f + 144.0f)}, 3, 6, 16},
        {"directional", {Packed(100, 255, 0, 0), 0, 0, 0, 500, 0, 0, 0, 0, 3}, 0.0f, 0.0f, {0, 0, 0, 0}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::LightRenderObj light(LightObject(c.ints));
        EXPECT_FALSE(light.Update(0, 1));
        // The low three bits of integer 9 select the kind: 0 point, 1 spot, 2 box, 3 directional.
        EXPECT_EQ(light.m_nLightFlags & GX::kLightKindMask, c.ints[9] & 7);
        EXPECT_FLOAT_EQ(light.m_fRange, c.fRange);
        EXPECT_NEAR(light.m_fSpotAngle, c.fSpotDegrees * 3.14159265f / 180.0f, 1e-6f);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(light.m_vLocalBound[k], c.bound[k], 1e-5f) << k;
        EXPECT_EQ(light.m_nMaskFramesX, c.nFramesX);
        EXPECT_EQ(light.m_nMaskFramesY, c.nFramesY);
        EXPECT_EQ(light.m_nMaskPeriod, c.nPeriod);
        // Update clears the change bits of the owner once it has read the integers, so the next
        // call finds nothing to do.
        EXPECT_EQ(light.m_pOwner->GetComponentCustomData()->m_changed, 0u);
    }
    // The shadow distance, the owner's position and no mask for the empty string.
    GX::LightRenderObj point(LightObject(cases[0].ints));
    point.Update(0, 1);
    EXPECT_FLOAT_EQ(point.m_fShadowDistance, 20.0f);
    EXPECT_FLOAT_EQ(point.m_vLightPos[0], 10.0f);
    EXPECT_FLOAT_EQ(point.m_vLightPos[1], 20.0f);
    EXPECT_EQ(point.m_hMaskTexture, -1);
    EXPECT_EQ(uint32_t(point.m_nLightFlags) & GX::kLightHasMask, 0u);
    // Box dimensions.
    GX::LightRenderObj box(LightObject(cases[2].ints));
    box.Update(0, 1);
    // The three sides come from integers 3, 4 and 8: 300, 400 and 600 become 3, 4 and 6.
    EXPECT_FLOAT_EQ(box.m_vBoxSize[0], 3.0f);
    EXPECT_FLOAT_EQ(box.m_vBoxSize[1], 4.0f);
    EXPECT_FLOAT_EQ(box.m_vBoxSize[2], 6.0f);
}

// Changes the custom data behind the light's back, first without and then with a change bit, to
// show when Update reads it. The flags word is shared: its low 16 bits belong to the custom data
// and are replaced at each read, while the bits above them must survive it.
TEST_F(gxLight, ParametersAreRereadOnlyOnChangeAndFlagsKeepTheRenderersBits)
{
    ORB::GameObject* pOwner = LightObject({Packed(100, 255, 255, 255), 0, 255, 0, 800, 0, 0, 0, 0, 0x1F0});
    GX::LightRenderObj light(pOwner);
    light.Update(0, 1);
    // Bit 24 stands for state kept in the same word by the renderer. A plain assignment of integer
    // 9 would wipe it out.
    light.m_nLightFlags |= 0x01000000;
    ORB::ComponentCustomData* pData = pOwner->GetComponentCustomData();
    pData->m_custom[4] = 1600;
    pData->m_custom[9] = 0x12340;  // only bits 0-15 are taken
    light.Update(0, 0);
    EXPECT_FLOAT_EQ(light.m_fRange, 8.0f);  // nothing marked changed
    // A single bit is enough for a full read: both altered integers, 4 and 9, are taken over by
    // the next Update.
    pData->m_changed = 1u << 5;
    light.Update(0, 0);
    EXPECT_FLOAT_EQ(light.m_fRange, 16.0f);
    EXPECT_EQ(light.m_nLightFlags & 0xFFFF, 0x2340);
    EXPECT_EQ(light.m_nLightFlags & 0x01000000, 0x01000000);
    EXPECT_EQ(pData->m_changed, 0u);
    // An owner without custom data never updates.
    GX::LightRenderObj plain(Make(MakeClass("Plain", ORB::cfLight), TAV::Point(0, 0)));
    EXPECT_FALSE(plain.Update(0, 1));
    EXPECT_FLOAT_EQ(plain.m_fRange, 0.0f);
}

// The fall-off is linear, scale + slope * distance, with scale = range / (range - near) and slope
// = -1 / (range - near). Near 2 and range 8 give 8/6 and -1/6, which is 1 at distance 2 and 0 at
// distance 8. When the two are equal, a difference of 0.01 takes the place of zero: 8 / 0.01 = 800
// and -1 / 0.01 = -100.
TEST_F(gxLight, FallOffAndClipPlane)
{
    struct Case {
        // A cut-off below 200 asks for a clip plane, at c = nCutOff / 100 - 1. The plane is
        // shifted by -c * range: 150 gives c = 0.5 and, with range 10, an offset of -5. The cases
        // with 200 and 255 get no plane.
        int32_t nNear, nRange, nCutOff;
        float fScale, fSlope;
        bool bClip;
        float fPlaneOffset;  // the distance term less the light's own offset along the axis
    } cases[] = {
        {200, 800, 255, 8.0f / 6.0f, -1.0f / 6.0f, false, 0.0f},
        {800, 800, 200, 800.0f, -100.0f, false, 0.0f},  // range equal to the near radius
        {0, 1000, 100, 1.0f, -0.1f, true, 0.0f},        // through the centre
        {0, 1000, 0, 1.0f, -0.1f, true, 10.0f},         // c = -1
        {0, 1000, 150, 1.0f, -0.1f, true, -5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCutOff);
        GX::LightRenderObj light(LightObject({Packed(100, 255, 255, 255), 0, c.nCutOff, c.nNear, c.nRange, 0, 0, 0, 0, 0}));
        light.Update(0, 1);
        // The two fall-off terms travel in the fourth components of the position and the colour,
        // so code that writes either vector must leave that component alone.
        EXPECT_NEAR(light.m_vLightPos[3], c.fScale, 1e-3f);
        EXPECT_NEAR(light.m_vLightColor[3], c.fSlope, 1e-4f);
        EXPECT_EQ((uint32_t(light.m_nLightFlags) & GX::kLightClipPlane) != 0, c.bClip);
        const float* a = light.m_vLightAxis;
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5f);
        // The plane's distance term is in world space. Taking off the light's own position along
        // the axis leaves the offset that the cut-off alone produces.
        const float fOwn = a[0] * light.m_vLightPos[0] + a[1] * light.m_vLightPos[1] + a[2] * light.m_vLightPos[2];
        EXPECT_NEAR(a[3], c.bClip ? fOwn + c.fPlaneOffset : 0.0f, 1e-3f);
    }
}

// Each channel is scaled to 0..1, multiplied by the intensity and only then raised to 2.2.
// Intensity 200 gives 2 to the power 2.2, so nothing is clamped at 1. It also sets the sign bit of
// the packed integer, which checks that the intensity is not read as a negative number.
TEST(gxLightColor, UnpackRaisesToTheSinglePrecisionPower)
{
    float rgb[3];
    GX::UnpackLightColor(Packed(50, 255, 128, 0), rgb);
    EXPECT_FLOAT_EQ(rgb[0], std::pow(255.0f / 255.0f * 0.5f, 2.2f));
    EXPECT_FLOAT_EQ(rgb[1], std::pow(128.0f / 255.0f * 0.5f, 2.2f));
    EXPECT_FLOAT_EQ(rgb[2], 0.0f);
    GX::UnpackLightColor(Packed(200, 255, 255, 255), rgb);
    EXPECT_FLOAT_EQ(rgb[0], std::pow(2.0f, 2.2f));
}

// Colour A is pure red and B pure blue, both at full strength, so the red and blue channels show
// the two weights directly. At 1250 in the window 1000..2000 the weight of B is 250 / 1000 = 0.25.
// Red must then be 0.75 itself and not a power of it, so the blend is made after unpacking. An
// empty window, with t0 equal to t1, stays on colour A.
TEST(gxLightColor, TransitionWeightsBeforeInsideAndAfterTheWindow)
{
    const int32_t a = Packed(100, 255, 0, 0), b = Packed(100, 0, 0, 255);
    struct Case {
        int32_t t0, t1, nTime;
        float fWeight;  // of colour B
    } cases[] = {
        {1000, 2000, 500, 0.0f}, {1000, 2000, 1000, 0.0f}, {1000, 2000, 1250, 0.25f}, {1000, 2000, 2000, 1.0f},
        {1000, 2000, 2500, 1.0f}, {5000, 5000, 9000, 0.0f},
        {2000, 1000, 1500, 0.0f}, {2000, 1000, 2001, 1.0f},  // reversed: switches at t0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nTime);
        float rgb[3];
        GX::ComputeLightColor(a, b, c.t0, c.t1, false, c.nTime, rgb);
        EXPECT_NEAR(rgb[0], 1.0f - c.fWeight, 1e-5f);
        EXPECT_NEAR(rgb[2], c.fWeight, 1e-5f);
    }
}

// In flicker mode the weight of colour B comes from a table of 128 entries spread over the period
// |t1 - t0|. A is black and B full red, so the red channel is the interpolated table value itself.
TEST(gxLightColor, FlickerInterpolatesTheTableAndStaysInsideItForReversedTimes)
{
    // The interpolation stays between two neighbouring entries, so entries within 0..1 keep every
    // blended colour between A and B.
    for (float v : GX::g_LightFlickerTable) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    const int32_t a = Packed(100, 0, 0, 0), b = Packed(100, 255, 0, 0);
    const float* T = GX::g_LightFlickerTable;
    float rgb[3];
    // Period 1280: 10 ms a table step; 15 ms past t0 is half-way between entries 1 and 2.
    GX::ComputeLightColor(a, b, 0, 1280, true, 15, rgb);
    EXPECT_NEAR(rgb[0], T[1] + (T[2] - T[1]) * 0.5f, 1e-5f);
    // The last entry blends into the first.
    GX::ComputeLightColor(a, b, 0, 1280, true, 1275, rgb);
    EXPECT_NEAR(rgb[0], T[127] + (T[0] - T[127]) * 0.5f, 1e-5f);
    // t1 < t0 takes the same period; every time stays within the table.
    GX::ComputeLightColor(a, b, 1280, 0, true, 1265, rgb);
    EXPECT_NEAR(rgb[0], T[1] + (T[2] - T[1]) * 0.5f, 1e-5f);
    // Times far before and after t0 give both signs of the elapsed time, and the table index must
    // wrap into 0..127 for each. A plain remainder of a negative number would index before the
    // table.
    for (int32_t t : {-100000, -1, 0, 7, 1279, 1281, 99999, INT32_MAX}) {
        GX::ComputeLightColor(a, b, 1280, 0, true, t, rgb);
        EXPECT_GE(rgb[0], 0.0f) << t;
        EXPECT_LE(rgb[0], 1.0f) << t;
    }
}

// Adds a frame and a list of lights to the fixture. The frame's records point at the lights, so
// each light is allocated on its own and keeps its address when the vector grows.
class gxLightFrame : public gxLight {
protected:
    // Makes a light without an owner and sets by hand the fields that registration looks at, so no
    // Update is needed. Red is 1 because a black light would be turned away.
    GX::LightRenderObj& Light(int32_t nFlags, float fShadowDistance = 0.0f)
    {
        m_Lights.push_back(std::make_unique<GX::LightRenderObj>(nullptr));
        GX::LightRenderObj& l = *m_Lights.back();
        l.m_nLightFlags = nFlags;
        l.m_vLightColor[0] = 1.0f;
        l.m_fShadowDistance = fShadowDistance;
        return l;
    }
    GX::TFrameDescr m_Frame;
    std::vector<std::unique_ptr<GX::LightRenderObj>> m_Lights;
};

// The counter is raised before the limit is checked, so it can exceed the 200 records. Code that
// walks the records must cap the count, or it would read past the last one.
TEST_F(gxLightFrame, The201stLightIsDroppedWhileTheCountRises)
{
    for (int i = 0; i < GX::kFrameLightRecords; ++i)
        EXPECT_TRUE(Light(0).AddToFrame(m_Frame));
    EXPECT_FALSE(Light(0).AddToFrame(m_Frame));
    EXPECT_EQ(m_Frame.m_nLights.load(), 201);
    EXPECT_EQ(m_Frame.m_pLights[199].m_pLight, m_Lights[199].get());
    // A black light is never registered.
    GX::LightRenderObj& black = Light(0);
    // A light this dark is refused before the counter is touched, so it uses up no record.
    black.m_vLightColor[0] = 0.00005f;
    EXPECT_FALSE(black.AddToFrame(m_Frame));
    EXPECT_EQ(m_Frame.m_nLights.load(), 201);
}

// Registration works out the distance terms and stores them in the frame's record, whose flags may
// lose the shadow or specular bit that the light itself has. Specular strength falls linearly from
// distance 160 to 200: at 190 it is (200 - 190) / 40 = 0.25. A record without a shadow has fade 1.
TEST_F(gxLightFrame, ShadowFadeAndSpecularByDistance)
{
    struct Case {
        const char* szName;
        int32_t nFlags;
        float fDistance, fShadowDistance;
        bool bShadow, bSpecular;
        float fFade, fSpecular;
    } cases[] = {
        {"82.5 % of the shadow distance", GX::elfCastShadow, 82.5f, 100.0f, true, false, 0.5f, 0.0f},
        {"half of it: full shadow", GX::elfCastShadow, 50.0f, 100.0f, true, false, 0.0f, 0.0f},
        {"at it: no shadow", GX::elfCastShadow, 100.5f, 100.0f, false, false, 1.0f, 0.0f},
        {"specular at the minimum", GX::elfHasSpecular, 160.0f, 0.0f, false, true, 1.0f, 1.0f},
        {"specular between", GX::elfHasSpecular, 190.0f, 0.0f, false, true, 1.0f, 0.25f},
        {"specular at the maximum", GX::elfHasSpecular, 200.0f, 0.0f, false, false, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::LightRenderObj& l = Light(c.nFlags, c.fShadowDistance);
        l.m_fCameraDistance = c.fDistance;
        // The count before the call is the index of the record this light is about to take.
        const int32_t n = m_Frame.m_nLights.load();
        ASSERT_TRUE(l.AddToFrame(m_Frame));
        const GX::FrameLight& e = m_Frame.m_pLights[n];
        EXPECT_EQ((e.m_nFlags & GX::elfCastShadow) != 0, c.bShadow);
        EXPECT_EQ((e.m_nFlags & GX::elfHasSpecular) != 0, c.bSpecular);
        EXPECT_NEAR(e.m_fShadowFade, c.fFade, 1e-5f);
        EXPECT_NEAR(e.m_fSpecularStrength, c.fSpecular, 1e-5f);
        // The key is the distance left after the shadow distance, cut towards zero: 82.5 - 100 =
        // -17.5 is stored as -17.
        EXPECT_EQ(e.m_nSortKey, int32_t(c.fDistance - c.fShadowDistance));
        EXPECT_EQ(e.m_nFirstShadowView, -1);
    }
}

// The words come out in a fixed order whatever the order of the request's bits, since the text
// becomes part of the shader key. Dithering is not in the request but read from the setting, which
// is why the test sets it first and puts it back. Kind 5 has no word and leaves an empty,
// terminated string.
TEST(gxLightShader, DefinesInTheirOrder)
{
    const int32_t nOld = GX::g_nDitherLights.m_nValue;
    GX::g_nDitherLights.m_nValue = 1;
    char sz[128];
    const uint32_t uRequest = GX::eLightTypeSpot | (12u << GX::kLightTapsShift) | 16u | 64u | GX::kLightClipPlane |
                              GX::kLightPassMask | GX::kLightHasMask;
    GX::ComposeLightDefines(uRequest, sz, sizeof(sz));
    EXPECT_STREQ(sz, "|LIGHT_SPOT|TAPS 12|SPECULAR|LIGHT_MASK|DITHER_LIGHTS|CLIP_PLANE|INDOOR|PASS_MASK");
    GX::g_nDitherLights.m_nValue = 0;
    GX::ComposeLightDefines(GX::eLightTypeBox, sz, sizeof(sz));
    EXPECT_STREQ(sz, "|LIGHT_BOX");
    GX::ComposeLightDefines(5, sz, sizeof(sz));
    EXPECT_STREQ(sz, "");
    GX::g_nDitherLights.m_nValue = nOld;
}

// Follows a request through GetLightShader: the defines are composed, the shader is created by the
// fake cache, and the result is kept under its request. The light shader cache is emptied at both
// ends, so the test neither meets shaders from elsewhere nor leaves pointers to its local device
// and cache.
TEST(gxLightShader, CachedByRequestUntilDitheringChanges)
{
    TEST::RecordingRenderDevice device;
    TEST::FakeShaderCache cache([](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"LightPos", 1}, {"SpecularStrength", 1}});
    });
    GX::RenderDevice* pOld = GX::g_pRenderDevice;
    GX::g_pRenderDevice = &device;
    device.SetShaderCache(&cache);
    const int32_t nIndoor = GX::g_nEnableIndoorMasks.m_nValue;
    GX::ClearLightShaderCache();

    GX::Shader* pSpot = GX::GetLightShader(GX::eLightTypeSpot | (12u << GX::kLightTapsShift));
    ASSERT_NE(pSpot, nullptr);
    EXPECT_EQ(pSpot->m_Key.m_uOpDefines, 2u);  // taps set the shadow flag
    auto* pData = dynamic_cast<GX::LightShaderData*>(pSpot->GetShaderData());
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->m_aHandles[GX::LightShaderData::kLightPos], 1);
    // Handles are numbered from the fake program's own list, and a constant that the program lacks
    // gets 0.
    EXPECT_EQ(pData->m_aHandles[GX::LightShaderData::kSpecularStrength], 2);
    EXPECT_EQ(pData->m_aHandles[GX::LightShaderData::kMask], 0);
    // The indoor bit counts only with indoor masks on.
    GX::g_nEnableIndoorMasks.m_nValue = 0;
    EXPECT_EQ(GX::GetLightShader(GX::eLightTypePoint | GX::elfIndoor), GX::GetLightShader(GX::eLightTypePoint));
    GX::g_nEnableIndoorMasks.m_nValue = 1;
    GX::Shader* pIndoor = GX::GetLightShader(GX::eLightTypePoint | GX::elfIndoor);
    EXPECT_NE(pIndoor, GX::GetLightShader(GX::eLightTypePoint));
    EXPECT_NE(std::string(pIndoor->m_Key.m_idDefines.c_str()).find("|INDOOR"), std::string::npos);
    // A change of dithering empties the cache: the request is composed again, without the word.
    const int32_t nDither = GX::g_nDitherLights.m_nValue;
    // Set is used in place of a write to m_nValue because the cache is emptied on the setting's
    // change mark. GetLightShader consumes that mark.
    GX::g_nDitherLights.Set(nDither ? 0 : 1);
    GX::Shader* pAgain = GX::GetLightShader(GX::eLightTypeSpot | (12u << GX::kLightTapsShift));
    EXPECT_NE(pAgain, pSpot);
    EXPECT_EQ(GX::g_nDitherLights.m_bChanged, 0);
    GX::g_nDitherLights.Set(nDither);

    GX::g_nEnableIndoorMasks.m_nValue = nIndoor;
    GX::ClearLightShaderCache();
    device.SetShaderCache(nullptr);
    GX::g_pRenderDevice = pOld;
}

// A point light ignores the turn of 1 radian in the fourth component and gets the identity. Spot
// and box lights get the flip diag(1, -1, -1) times the rotation.
TEST(gxLightShader, OrientationOfPointSpotAndBoxLights)
{
    GX::LightRenderObj light(nullptr);
    light.m_nLightFlags = GX::eLightTypePoint;
    light.m_vLightAxis[0] = 1.0f, light.m_vLightAxis[1] = 0.0f, light.m_vLightAxis[2] = 0.0f, light.m_vLightAxis[3] = 1.0f;
    const TAV::Matrix44 I = GX::GetLightOrientation(light);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(I(r, c), r == c ? 1.0f : 0.0f);
    // Spot and box: the flip of y and z, then the rotation about the axis; without a turn the
    // forward row points down z.
    light.m_nLightFlags = GX::eLightTypeSpot;
    light.m_vLightAxis[0] = 0.0f, light.m_vLightAxis[2] = 1.0f, light.m_vLightAxis[3] = 0.0f;
    const TAV::Matrix44 S = GX::GetLightOrientation(light);
    EXPECT_FLOAT_EQ(S(1, 1), -1.0f);
    EXPECT_FLOAT_EQ(S(2, 2), -1.0f);
    light.m_vLightAxis[3] = 3.14159265f / 2.0f;
    const TAV::Matrix44 B = GX::GetLightOrientation(light);
    const TAV::Matrix44 R = TAV::Matrix44::RotationAxis(TAV::Vec3f{0, 0, 1}, 3.14159265f / 2.0f);
    for (int c = 0; c < 3; ++c) {
        // The flip comes first, so it changes the sign of whole rows: row 0 equals the rotation's
        // and row 1 is its negative. In the other order columns would be negated, and row 0 would
        // already differ after a quarter turn.
        EXPECT_NEAR(B(0, c), R(0, c), 1e-6f);
        EXPECT_NEAR(B(1, c), -R(1, c), 1e-6f);
    }
}

// Scripts work with these numbers, so changing one in the C++ enums alters what scripts pass in.
// 65280 is 0xFF00, the byte of integer 2 that holds the mask period.
TEST(gxLightConstants, TheConstTableHoldsTheFlags)
{
    lua_State* L = NewTestLuaState();
    GX::RegisterLightConstants(L);
    EXPECT_EQ(EvalToText(L, "const.elfCastShadow, const.eLightTypeDir, const.elAnimPeriodMask, const.elfFlicker"),
              "8 3 65280 128");
    lua_close(L);
}

}  // namespace
