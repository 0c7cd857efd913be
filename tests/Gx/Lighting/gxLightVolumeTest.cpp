// Tests of the light volume meshes: sizes of the six shapes, their radii, inward winding of every closed shape, appending after other meshes, the device buffers built at boot, the draw of a slot and the depth-mask fix-up.
#include "Gx/Lighting/gxLightVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <functional>
#include <numbers>
#include <vector>

#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Render/gxSettings.h"
#include "support/RecordingRenderDevice.h"

namespace {

using Generator = std::function<void(std::vector<float>&, std::vector<uint16_t>&)>;

// One row per mesh: its generator, the sizes it must produce and, for closed shapes, a point that
// lies strictly inside.
struct Shape {
    const char* szName;
    Generator fn;
    size_t uVertices, uIndices;
    bool bClosed;
    float inside[3];  // a point inside a closed shape
};

// The rows stand in the order of the volume slots, because the boot test indexes this table by
// slot. Each closed shape has 2V - 4 triangles, as a watertight mesh with shared vertices must:
// the pyramid has 49 grid points and an apex, 50 vertices, and 96 triangles, 288 indices.
const Shape kShapes[] = {
    {"quad", GX::AppendQuad, 4, 6, false, {0, 0, 0}},
    {"pyramid", [](auto& v, auto& i) { GX::AppendCubeFacePyramid(6, v, i); }, 50, 288, true, {0.0f, 0.0f, 0.5f}},
    {"sphere", GX::AppendSphere, 182, 1080, true, {0.0f, 0.0f, 0.0f}},
    {"half fan", GX::AppendHalfCircleFan, 12, 36, false, {0, 0, 0}},
    {"box", GX::AppendBox, 8, 36, true, {0.0f, 0.0f, 0.5f}},
    {"cone", GX::AppendCone, 20, 108, true, {0.0f, 0.0f, 0.7f}},
};

float Length(const float* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// Checks the counts and that each index refers to an existing vertex. The curved shapes lie
// slightly outside the unit sphere, by 1 / cos(a): an edge spanning the angle 2a then has its
// middle at distance 1, so the flat faces do not cut into the volume that the mesh stands for.
TEST(gxLightVolume, SizesAndRadii)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.szName);
        std::vector<float> v;
        std::vector<uint16_t> i;
        s.fn(v, i);
        EXPECT_EQ(v.size(), s.uVertices * 3);
        EXPECT_EQ(i.size(), s.uIndices);
        for (uint16_t k : i)
            EXPECT_LT(k, s.uVertices);
    }
    std::vector<float> v;
    std::vector<uint16_t> i;
    GX::AppendSphere(v, i);
    for (size_t k = 0; k < v.size(); k += 3)
        EXPECT_NEAR(Length(&v[k]), 1.0f / std::cos(0.2221441469f), 1e-5f) << k / 3;
    v.clear();
    i.clear();
    GX::AppendCubeFacePyramid(6, v, i);
    // The first vertex is the apex at the origin. The loop below starts at float 3 to leave it
    // out.
    EXPECT_EQ(Length(&v[0]), 0.0f);
    // Six steps over a face of 90 degrees are 15 degrees each, and half a step is pi / 24. The
    // radius is about 1.0086.
    for (size_t k = 3; k < v.size(); k += 3)
        EXPECT_NEAR(Length(&v[k]), 1.0f / std::cos(std::numbers::pi_v<float> / 24.0f), 1e-5f) << k / 3;
}

// Every triangle of a closed shape faces its inside: (b - a) x (c - a) points at the inner point.
TEST(gxLightVolume, ClosedShapesWindInward)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.szName);
        std::vector<float> v;
        std::vector<uint16_t> i;
        s.fn(v, i);
        for (size_t t = 0; t + 2 < i.size(); t += 3) {
            const float* a = &v[3 * i[t]];
            const float* b = &v[3 * i[t + 1]];
            const float* c = &v[3 * i[t + 2]];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product of two edges gives the side that the triangle's winding faces.
            // Swapping two indices of a triangle would reverse it.
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // Open shapes have no inside. The quad must face +z, and the half fan is not checked
            // for winding.
            if (!s.bClosed) {
                if (std::string(s.szName) == "quad") {
                    EXPECT_GT(n[2], 0.0f) << t / 3;
                }
                continue;
            }
            // A positive dot product with the way from a corner to the inner point means the
            // triangle faces inward. A degenerate triangle gives zero and fails as well.
            const float toInside[3] = {s.inside[0] - a[0], s.inside[1] - a[1], s.inside[2] - a[2]};
            EXPECT_GT(n[0] * toInside[0] + n[1] * toInside[1] + n[2] * toInside[2], 0.0f) << "triangle " << t / 3;
        }
    }
}

// The generators share one pair of lists, so each must offset its indices by the vertices already
// there. The box leaves 8 vertices, and the quad's own 0, 2, 1, 3, 1, 2 becomes 8, 10, 9, 11, 9,
// 10. Without the offset the quad would be drawn from the box's corners.
TEST(gxLightVolume, GeneratorsAppendAfterWhatTheListsHold)
{
    std::vector<float> v;
    std::vector<uint16_t> i;
    GX::AppendBox(v, i);
    GX::AppendQuad(v, i);
    ASSERT_EQ(i.size(), 42u);
    EXPECT_EQ(std::vector<uint16_t>(i.begin() + 36, i.end()), (std::vector<uint16_t>{8, 10, 9, 11, 9, 10}));
    EXPECT_EQ(v.size(), 36u);
    EXPECT_EQ(v[24], -1.0f);
}

// A Direct3D 9 device whose depth format needs the separate depth mask.
class VendorDepthDevice : public TEST::RecordingRenderDevice {
public:
    VendorDepthDevice() : RecordingRenderDevice(1024, 768, GX::kDeviceD3D9) {}
    int32_t GetDepthFormat() override { return GX::kFormatDF24; }
};

// Takes the meshes through their life: built at boot, drawn by slot, released, then built again on
// a second device. The depth-mask setting starts at 0 so that a change made by InitLightVolumes is
// visible, and both globals are put back at the end.
TEST(gxLightVolume, BootBuildsStaticBuffersAndDrawsASlot)
{
    TEST::RecordingRenderDevice device;
    GX::RenderDevice* pOld = GX::g_pRenderDevice;
    GX::g_pRenderDevice = &device;
    const int32_t nMask = GX::g_nUseDepthMask.m_nValue;
    GX::g_nUseDepthMask.m_nValue = 0;
    GX::InitLightVolumes();
    EXPECT_EQ(GX::g_nUseDepthMask.m_nValue, 0) << "OpenGL has no vendor depth format";
    for (int32_t s = 0; s < GX::kVolumeSlotCount; ++s) {
        const GX::LightVolumeMesh& m = GX::GetLightVolumeMesh(s);
        EXPECT_GE(m.m_hVertices, 0);
        EXPECT_GE(m.m_hIndices, 0);
        EXPECT_EQ(size_t(m.m_nVertices), kShapes[s].uVertices);
        EXPECT_EQ(size_t(m.m_nIndices), kShapes[s].uIndices);
    }
    // The first slot is the quad: 4 vertices of three floats are 48 bytes, and 6 indices of 16
    // bits are 12 bytes.
    EXPECT_EQ(device.CallsTo("CreateVertexBuffer").front(), "CreateVertexBuffer(48, 0)");
    EXPECT_EQ(device.CallsTo("CreateIndexBuffer").front(), "CreateIndexBuffer(12, 0)");
    // All six meshes share one vertex declaration, since their vertices are bare positions.
    EXPECT_EQ(device.CallsTo("CreateVertexDeclaration").size(), 1u);
    // The sphere's buffer holds what the generator made.
    const GX::LightVolumeMesh& sphere = GX::GetLightVolumeMesh(GX::kVolumeSphere);
    std::vector<float> v;
    std::vector<uint16_t> i;
    GX::AppendSphere(v, i);
    const std::vector<uint8_t>* pBytes = device.BufferBytes(sphere.m_hVertices);
    ASSERT_NE(pBytes, nullptr);
    ASSERT_EQ(pBytes->size(), v.size() * 4);
    EXPECT_EQ(memcmp(pBytes->data(), v.data(), pBytes->size()), 0);
    device.ClearCalls();
    GX::DrawLightVolumeMesh(GX::kVolumeSphere);
    ASSERT_EQ(device.Calls().size(), 4u);
    // The draw is the last of the four calls and covers all 1080 indices of the sphere.
    EXPECT_EQ(device.Calls()[3], "DrawIndexed(0, 1080, 0, 0, 1)");
    GX::ReleaseLightVolumes();
    // Release resets the handles to -1, and drawing a slot without buffers then issues no device
    // call at all.
    EXPECT_EQ(GX::GetLightVolumeMesh(GX::kVolumeSphere).m_hVertices, -1);
    device.ClearCalls();
    GX::DrawLightVolumeMesh(GX::kVolumeSphere);
    EXPECT_TRUE(device.Calls().empty());

    // A vendor depth format without the capability turns the depth mask on.
    VendorDepthDevice d3d9;
    GX::g_pRenderDevice = &d3d9;
    GX::InitLightVolumes();
    EXPECT_EQ(GX::g_nUseDepthMask.m_nValue, 1);
    // The buffers belong to the second device, so they are released while it is still the current
    // one.
    GX::ReleaseLightVolumes();
    GX::g_nUseDepthMask.m_nValue = nMask;
    GX::g_pRenderDevice = pOld;
}

}  // namespace
