// Tests of the light shadow views: the casters' grant under gx.MaxLightsWithShadow and the scene limit, the cube faces, the spot projection, the box light's planes and the extra frustum planes.
#include "Gx/Lighting/gxLightShadowViews.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Gx/Render/gxObjShaderData.h"
#include "Gx/Render/gxSettings.h"

namespace {

// Overrides a setting for one scope. The destructor puts the old value back however the test ends,
// so a changed limit can't leak into later tests. It holds only a reference, so the setting must
// outlive the object.
class LightSetting {
public:
    // The initialiser list saves the old value before the body overwrites it.
    LightSetting(ORB::LuaInt& var, int64_t nValue) : m_Var(var), m_nOld(var.m_nValue) { var.m_nValue = nValue; }
    ~LightSetting() { m_Var.m_nValue = m_nOld; }

private:
    ORB::LuaInt& m_Var;
    int64_t m_nOld;
};

class gxLightShadowViews : public ::testing::Test {
protected:
    // A light record of the kind with the cast-shadow bit and the sort key.
    void Add(int32_t nKind, int32_t nSortKey, bool bCaster = true)
    {
        // Frame records keep raw pointers to these lights. Holding each light through its own
        // unique_ptr keeps its address fixed when the vector grows.
        m_Lights.push_back(std::make_unique<GX::LightRenderObj>(nullptr));
        GX::LightRenderObj& l = *m_Lights.back();
        l.m_nLightFlags = nKind | (bCaster ? GX::elfCastShadow : 0);
        l.m_fRange = 8.0f;
        l.m_fSpotAngle = 1.0f;
        l.m_vBoxSize[0] = 4.0f, l.m_vBoxSize[1] = 2.0f, l.m_vBoxSize[2] = 6.0f;
        l.m_vLightPos[0] = float(nSortKey);
        GX::FrameLight* pRec = m_Frame.AddLight();
        ASSERT_NE(pRec, nullptr);
        pRec->m_pLight = &l;
        // The record gets its own copy of the flags. The limit test relies on this: a refused
        // caster loses the cast-shadow bit in its record, while the light itself keeps it.
        pRec->m_nFlags = l.m_nLightFlags;
        pRec->m_nSortKey = nSortKey;
    }
    GX::TFrameDescr m_Frame;
    std::vector<std::unique_ptr<GX::LightRenderObj>> m_Lights;
};

TEST_F(gxLightShadowViews, NearestCastersGetViewsUpToTheLimit)
{
    LightSetting max(GX::g_nMaxLightsWithShadow, 16);
    // Twenty spot casters in shuffled order and two lights without shadows.
    Add(GX::eLightTypePoint, -100, false);
    // 7 and 20 share no factor, so the keys run 0, 7, 14, 1, 8 and so on, and hit each of 0 to 19
    // exactly once.
    for (int i = 0; i < 20; ++i)
        Add(GX::eLightTypeSpot, (i * 7) % 20);
    // Keys -100 and -50 sort ahead of every caster. If lights without shadows used up slots,
    // casters 14 and 15 would be refused and the first view indices would shift.
    Add(GX::eLightTypeSpot, -50, false);
    GX::CollectLightShadowViews(m_Frame);
    int32_t nGranted = 0;
    for (int i = 0; i < 22; ++i) {
        const GX::FrameLight& rec = m_Frame.m_pLights[i];
        // Read from the light, not the record, because a refused caster's record no longer has the
        // bit.
        const bool bCaster = rec.m_pLight->m_nLightFlags & GX::elfCastShadow;
        if (bCaster && rec.m_nSortKey < 16) {
            ++nGranted;
            EXPECT_EQ(rec.m_nShadowViews, 1) << rec.m_nSortKey;
            EXPECT_EQ(rec.m_nFirstShadowView, rec.m_nSortKey);  // sorted: view i for key i
            EXPECT_TRUE(rec.m_nFlags & GX::elfCastShadow);
        } else {
            EXPECT_EQ(rec.m_nShadowViews, 0) << rec.m_nSortKey;
            EXPECT_FALSE(rec.m_nFlags & GX::elfCastShadow) << rec.m_nSortKey;
        }
    }
    EXPECT_EQ(nGranted, 16);
    EXPECT_EQ(m_Frame.m_nExtraScenes, 16);
    const GX::LightCounters& c = GX::GetLightCounters();
    EXPECT_EQ(c.m_nLights.load(), 22);
    EXPECT_EQ(c.m_nShadowLights.load(), 16);
    EXPECT_EQ(c.m_nShadowViews.load(), 16);
    // The views are light shadow scenes.
    EXPECT_EQ(m_Frame.m_apExtraScenes[0]->m_nFlags, GX::kLightShadowSceneFlags);
}

TEST_F(gxLightShadowViews, PointLightsStopWhenTheirSixScenesNoLongerFit)
{
    // Above the 17 lights added, so only the room for scenes can stop the grant.
    LightSetting max(GX::g_nMaxLightsWithShadow, 32);
    m_Frame.m_nExtraScenes = 3;  // three sun cascades
    for (int i = 0; i < 17; ++i)
        Add(GX::eLightTypePoint, i);
    GX::CollectLightShadowViews(m_Frame);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(m_Frame.m_pLights[i].m_nShadowViews, i < 15 ? 6 : 0) << i;
    // 3 + 15 × 6 = 93; a sixteenth point light would need 99. The view counter below leaves out
    // the three scenes already present, hence 90.
    EXPECT_EQ(m_Frame.m_nExtraScenes, 93);
    EXPECT_EQ(GX::GetLightCounters().m_nShadowViews.load(), 90);
}

TEST_F(gxLightShadowViews, CubeFacesLookAlongEachAxis)
{
    struct Case {
        TAV::Vec3f forward, right;
    };
    // Opposite faces share the same right axis, so their up axes are opposite: forward × right
    // gives (0, 0, -1) for face 0 and (0, 0, 1) for face 1.
    const Case cases[6] = {{{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, -1, 0}, {0, 0, 1}},
                           {{0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}}};
    for (int f = 0; f < 6; ++f) {
        TAV::Vec3f right, up, forward;
        GX::GetCubeFaceAxes(f, right, up, forward);
        EXPECT_EQ(forward.x, cases[f].forward.x) << f;
        EXPECT_EQ(forward.y, cases[f].forward.y) << f;
        EXPECT_EQ(forward.z, cases[f].forward.z) << f;
        EXPECT_EQ(right.x, cases[f].right.x) << f;
        EXPECT_EQ(right.y, cases[f].right.y) << f;
        EXPECT_EQ(right.z, cases[f].right.z) << f;
        const TAV::Vec3f cross = forward.Cross(right);
        EXPECT_EQ(up.x, cross.x);
        EXPECT_EQ(up.y, cross.y);
        EXPECT_EQ(up.z, cross.z);
    }
}

TEST_F(gxLightShadowViews, SpotViewProjectsLinearDepthAlongItsCone)
{
    // Both settings are pinned because the plane count of 14 checked below depends on them.
    LightSetting clip(GX::g_nLightShadowFrustumClip, 0), planes(GX::g_nLightAdditionalFrustumPlanes, 8);
    Add(GX::eLightTypeSpot, 0);
    m_Lights[0]->m_fSpotAngle = 3.1f;  // near pi
    GX::TSceneDescr& scene = *m_Frame.m_apExtraScenes[0];
    GX::BuildLightView(m_Frame, scene, *m_Lights[0], 0);
    EXPECT_FLOAT_EQ(scene.m_View[0].m_fFovX, 3.1f);
    const TAV::Matrix44& B = scene.m_mPassB[0];
    const float fNear = GX::g_fLightShadowNearZ.m_fValue;
    EXPECT_FLOAT_EQ(B(0, 0), 1.0f / std::tan(1.55f));
    // Together with B(3, 2) this makes the z output (z - near) / (8 - near): 0 at the near plane
    // and 1 at the range of 8. B(2, 3) = 1 passes z itself on as w.
    EXPECT_FLOAT_EQ(B(2, 2), 1.0f / (8.0f - fNear));
    EXPECT_FLOAT_EQ(B(3, 2), -fNear / (8.0f - fNear));
    EXPECT_EQ(B(2, 3), 1.0f);
    // Six view planes and eight more around the axis; the sphere is the light's reach.
    EXPECT_EQ(scene.m_Frustum[0].m_nPlanes, 14u);
    EXPECT_EQ(scene.m_Frustum[0].m_fSphereRadius, 8.0f);
    EXPECT_EQ(scene.m_Frustum[0].m_vSphereCenter[0], m_Lights[0]->m_vLightPos[0]);
}

TEST_F(gxLightShadowViews, BoxLightKeepsWhatLiesInsideItsBox)
{
    Add(GX::eLightTypeBox, 0);
    GX::LightRenderObj& l = *m_Lights[0];
    l.m_vLightPos[0] = 10.0f, l.m_vLightPos[1] = 20.0f, l.m_vLightPos[2] = 30.0f;
    l.m_vLightAxis[0] = 0.0f, l.m_vLightAxis[1] = 0.0f, l.m_vLightAxis[2] = 1.0f, l.m_vLightAxis[3] = 0.0f;
    GX::TSceneDescr& scene = *m_Frame.m_apExtraScenes[0];
    GX::BuildBoxLightView(m_Frame, scene, l);
    const GX::Frustum& f = scene.m_Frustum[0];
    ASSERT_EQ(f.m_nPlanes, 6u);
    // Rotation 0: the box runs from the light down -z (forward = -row 2), 4 wide in x, 2 in y.
    auto inside = [&](float x, float y, float z) {
        // Plane normals point inwards, so a point is outside once any plane gives a negative
        // distance. The small tolerance absorbs rounding on the faces.
        for (uint32_t i = 0; i < f.m_nPlanes; ++i)
            if (f.m_Planes[i][0] * x + f.m_Planes[i][1] * y + f.m_Planes[i][2] * z + f.m_Planes[i][3] < -1e-4f)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(10.0f, 20.0f, 27.0f));
    // The box spans x 8 to 12, y 19 to 21 and z 24 to 30, so this point is 0.1 inside three faces
    // at once. Each rejected point below crosses just one face.
    EXPECT_TRUE(inside(11.9f, 20.9f, 24.1f));
    EXPECT_FALSE(inside(12.1f, 20.0f, 27.0f));
    EXPECT_FALSE(inside(10.0f, 21.1f, 27.0f));
    EXPECT_FALSE(inside(10.0f, 20.0f, 30.5f));
    EXPECT_FALSE(inside(10.0f, 20.0f, 23.5f));
    const TAV::Matrix44& B = scene.m_mPassB[0];
    // Orthographic scales: 2 / 4 for the width and 2 / 2 for the height map the half sizes to 1,
    // while the depth of 6 maps to a length of 1.
    EXPECT_FLOAT_EQ(B(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(B(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(B(2, 2), 1.0f / 6.0f);
}

}  // namespace
