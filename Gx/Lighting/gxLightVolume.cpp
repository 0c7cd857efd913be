// Light volume meshes: the shape generators, the static buffers built at boot, the depth-mask fix-up and the indexed draw of one slot.
#include "Gx/Lighting/gxLightVolume.h"

#include <cmath>
#include <numbers>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Render/gxSettings.h"

namespace GX {

namespace {

// Generates the shapes used as light volumes and keeps them as static vertex and index buffers,
// one pair per slot. The Append functions add bare positions and triangle indices to the caller's
// vectors, counting from the vertices already there, so shapes can share vectors. InitLightVolumes
// uploads one shape per slot and creates the vertex declaration they share; DrawLightVolumeMesh
// binds and draws a slot, and ReleaseLightVolumes gives the resources back. A negative handle
// means there is no resource, and both drawing and initialisation decide by it.
LightVolumeMesh s_Meshes[kVolumeSlotCount];
int32_t s_hDeclaration = -1;

// The index the next vertex will get: 12 floats stored means 4. The result is 16 bits wide, so a
// vector holding 65536 vertices or more wraps.
uint16_t Base(const std::vector<float>& vertices) { return uint16_t(vertices.size() / 3); }

void Vertex(std::vector<float>& vertices, float x, float y, float z)
{
    vertices.push_back(x);
    vertices.push_back(y);
    vertices.push_back(z);
}

// The listed indices count from the shape's own first vertex; uBase moves them to its place in the
// shared vector.
void Triangles(std::vector<uint16_t>& indices, uint16_t uBase, std::initializer_list<int> list)
{
    for (int i : list)
        indices.push_back(uint16_t(uBase + i));
}

}  // namespace

void AppendQuad(std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    const uint16_t b = Base(vertices);
    Vertex(vertices, -1, -1, 0);
    Vertex(vertices, -1, 1, 0);
    Vertex(vertices, 1, -1, 0);
    Vertex(vertices, 1, 1, 0);
    // The two triangles share the diagonal from 1 to 2 and both run counter-clockwise with x right
    // and y up.
    Triangles(indices, b, {0, 2, 1, 3, 1, 2});
}

// Builds an apex at the origin and an n by n grid over the z = 1 cube face, bent onto a sphere,
// then closes the sides. It adds 1 + (n + 1)^2 vertices and 6n^2 + 12n indices: 50 and 288 for n =
// 6. An n below 1 adds nothing.
void AppendCubeFacePyramid(int32_t n, std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    if (n < 1)
        return;
    const uint16_t b = Base(vertices);
    // Grid vertices sit slightly beyond the unit radius, to make up for flat triangles cutting
    // inside the sphere; for n = 6 the factor is 1 / cos(7.5 degrees), about 1.0086.
    const float s = 1.0f / std::cos(std::numbers::pi_v<float> / float(4 * n));
    Vertex(vertices, 0, 0, 0);
    for (int32_t r = 0; r <= n; ++r) {
        const float y = 2.0f * float(r) / float(n) - 1.0f;
        for (int32_t c = 0; c <= n; ++c) {
            const float x = 2.0f * float(c) / float(n) - 1.0f;
            // Normalises (x, y, 1) and scales it to radius s in one step.
            const float k = s / std::sqrt(x * x + y * y + 1.0f);
            Vertex(vertices, x * k, y * k, k);
        }
    }
    // Grid vertices are stored row by row after the apex, hence the 1: for n = 6, row 1 starts at
    // index 8.
    const auto V = [n](int32_t r, int32_t c) { return int(1 + r * (n + 1) + c); };
    for (int32_t r = 1; r <= n; ++r)
        for (int32_t c = 1; c <= n; ++c) {
            const int P = V(r - 1, c - 1), Q = V(r, c - 1), R = V(r, c), S = V(r - 1, c);
            // Seen from beyond the grid these run clockwise, and the side triangles below keep the
            // same facing, so one cull mode suits the whole mesh.
            Triangles(indices, b, {P, Q, R, P, R, S});
        }
    // The sides: one fan round the border, first along row 0, each triangle from the apex.
    for (int32_t c = 1; c <= n; ++c)
        Triangles(indices, b, {0, V(0, c - 1), V(0, c)});
    for (int32_t r = 1; r <= n; ++r)
        Triangles(indices, b, {0, V(r - 1, n), V(r, n)});
    for (int32_t c = n; c >= 1; --c)
        Triangles(indices, b, {0, V(n, c), V(n, c - 1)});
    for (int32_t r = n; r >= 1; --r)
        Triangles(indices, b, {0, V(r, 0), V(r - 1, 0)});
}

// Two poles, then nine rings of 20 vertices at 18-degree steps: 182 vertices and 1080 indices.
void AppendSphere(std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    const uint16_t b = Base(vertices);
    const float pi = std::numbers::pi_v<float>;
    // The angle is half the diagonal of an 18-degree square cell, 9 degrees times the root of 2,
    // or about 12.7. The radius becomes about 1.025, enough for the flat facets to stay outside
    // the unit sphere.
    const float a = 1.0f / std::cos(pi / (10.0f * std::numbers::sqrt2_v<float>));
    Vertex(vertices, 0, 0, a);
    Vertex(vertices, 0, 0, -a);
    for (int i = 1; i <= 9; ++i) {
        const float theta = float(i) * pi / 10.0f;
        for (int j = 0; j < 20; ++j) {
            const float phi = float(j) * pi / 10.0f;
            float x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
            const float l = std::sqrt(x * x + y * y + z * z);
            x /= l, y /= l, z /= l;
            Vertex(vertices, a * x, a * y, a * z);
        }
    }
    // Rings count from 1 because the poles take indices 0 and 1; V(9, 19) is 181, the last vertex.
    const auto V = [](int i, int j) { return 2 + 20 * (i - 1) + j; };
    for (int i = 1; i <= 9; ++i)
        for (int j = 1; j <= 20; ++j) {
            // The modulo joins column 20 back to column 0, so the seam shares its vertices.
            const int cur = V(i, j % 20), prev = V(i, j - 1);
            if (i == 1) {
                Triangles(indices, b, {cur, prev, 0});
            } else {
                const int belowPrev = V(i - 1, j - 1), belowCur = V(i - 1, j % 20);
                Triangles(indices, b, {cur, prev, belowPrev, cur, belowPrev, belowCur});
            }
        }
    // The first ring was joined to the pole at index 0 in the loop; the last ring is closed here
    // with the pole at index 1.
    for (int j = 1; j <= 20; ++j)
        Triangles(indices, b, {1, V(9, j - 1), V(9, j % 20)});
}

void AppendHalfCircleFan(std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    const uint16_t b = Base(vertices);
    const float pi = std::numbers::pi_v<float>;
    // Slightly above 1, about 1.002. The points below step by 15 degrees, from 0 to 165.
    const float r = 1.0f / std::cos(pi / 48.0f);
    for (int k = 0; k < 12; ++k)
        Vertex(vertices, r * std::cos(float(k) * pi / 12.0f), r * std::sin(float(k) * pi / 12.0f), 0);
    for (int k = 1; k <= 11; ++k)
        Triangles(indices, b, {0, k, k - 1});
    Triangles(indices, b, {0, 1, 11});
}

// Spans -1..1 in x and y but 0..1 in z. A vertex index is 4 for z = 1, plus 2 for x = 1, plus 1
// for y = -1, so vertex 7 is (1, -1, 1).
void AppendBox(std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    const uint16_t b = Base(vertices);
    for (int z = 0; z <= 1; ++z) {
        Vertex(vertices, -1, 1, float(z));
        Vertex(vertices, -1, -1, float(z));
        Vertex(vertices, 1, 1, float(z));
        Vertex(vertices, 1, -1, float(z));
    }
    Triangles(indices, b, {0, 1, 2, 2, 1, 3, 5, 4, 7, 7, 4, 6, 1, 5, 3, 3, 5, 7,
                           4, 0, 6, 6, 0, 2, 2, 3, 6, 6, 3, 7, 4, 5, 0, 0, 5, 1});
}

// Apex at the origin, base of radius 1 at z = 1. Vertex 0 is the apex, 1 the base centre, 2 to 7
// an inner hexagon and 8 to 19 the rim; the index lists below rely on this order.
void AppendCone(std::vector<float>& vertices, std::vector<uint16_t>& indices)
{
    const uint16_t b = Base(vertices);
    Vertex(vertices, 0, 0, 0);
    Vertex(vertices, 0, 0, 1);
    // The literal values, not 2/3 or the square root of 3 over 2.
    static const float s_Hexagon[6][2] = {{0.666f, 0.0f},       {0.333f, 0.576756f},  {-0.333f, 0.576756f},
                                          {-0.666f, 0.0f},      {-0.333f, -0.576756f}, {0.333f, -0.576756f}};
    for (const auto& p : s_Hexagon)
        Vertex(vertices, p[0], p[1], 1);
    static const float s_Rim[12][2] = {{1, 0},      {0.866f, 0.5f},   {0.5f, 0.866f},   {0, 1},
                                       {-0.5f, 0.866f}, {-0.866f, 0.5f}, {-1, 0},         {-0.866f, -0.5f},
                                       {-0.5f, -0.866f}, {0, -1},        {0.5f, -0.866f}, {0.866f, -0.5f}};
    for (const auto& p : s_Rim)
        Vertex(vertices, p[0], p[1], 1);
    Triangles(indices, b, {2, 1, 3, 3, 1, 4, 4, 1, 5, 5, 1, 6, 6, 1, 7, 7, 1, 2});
    // Joins the hexagon to the rim, three triangles per hexagon edge because the rim has twice as
    // many points.
    Triangles(indices, b, {8,  2, 9,  9,  2, 3,  9,  3, 10, 10, 3, 11, 11, 3, 4,  11, 4, 12,
                           12, 4, 13, 13, 4, 5,  13, 5, 14, 14, 5, 15, 15, 5, 6,  15, 6, 16,
                           16, 6, 17, 17, 6, 7,  17, 7, 18, 18, 7, 19, 19, 7, 2,  19, 2, 8});
    for (int k = 8; k <= 18; ++k)
        Triangles(indices, b, {k + 1, 0, k});
    // The side triangle from the last rim point back to the first, which the loop cannot reach
    // with k + 1.
    Triangles(indices, b, {8, 0, 19});
}

const LightVolumeMesh& GetLightVolumeMesh(int32_t nSlot)
{
    // An out-of-range slot gets this default mesh, so the returned reference is valid for any
    // argument.
    static const LightVolumeMesh s_None;
    return nSlot >= 0 && nSlot < kVolumeSlotCount ? s_Meshes[nSlot] : s_None;
}

void InitLightVolumes()
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev)
        return;
    for (int32_t i = 0; i < kVolumeSlotCount; ++i) {
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        switch (i) {
        case kVolumeQuad: AppendQuad(vertices, indices); break;
        case kVolumePyramid: AppendCubeFacePyramid(6, vertices, indices); break;
        case kVolumeSphere: AppendSphere(vertices, indices); break;
        case kVolumeHalfFan: AppendHalfCircleFan(vertices, indices); break;
        case kVolumeBox: AppendBox(vertices, indices); break;
        // Any slot without a case of its own gets the cone.
        default: AppendCone(vertices, indices); break;
        }
        LightVolumeMesh& m = s_Meshes[i];
        // A slot that already has a buffer is left alone, so calling this again does not create
        // its buffers twice.
        if (m.m_hVertices >= 0 || m.m_hIndices >= 0)
            continue;
        if (vertices.empty())
            continue;
        const int32_t nVertexBytes = int32_t(vertices.size() * sizeof(float));
        const int32_t nIndexBytes = int32_t(indices.size() * sizeof(uint16_t));
        m.m_hVertices = pDev->CreateVertexBuffer(nVertexBytes, 0);
        if (m.m_hVertices >= 0)
            pDev->UpdateBuffer(m.m_hVertices, 0, nVertexBytes, 2, vertices.data());
        m.m_hIndices = pDev->CreateIndexBuffer(nIndexBytes, 0);
        if (m.m_hIndices >= 0)
            pDev->UpdateBuffer(m.m_hIndices, 0, nIndexBytes, 2, indices.data());
        m.m_nVertices = int32_t(vertices.size() / 3);
        m.m_nIndices = int32_t(indices.size());
    }
    if (s_hDeclaration < 0) {
        // One element, three floats of position at offset 0, matching the 12-byte stride set when
        // drawing.
        const VertexElement position{kUsagePosition, 0, kElemFloat3, 0, 0};
        s_hDeclaration = pDev->CreateVertexDeclaration(1, &position);
    }
    // A vendor depth format the device cannot sample as it is needs the separate depth mask.
    if (pDev->GetDepthFormat() == kFormatDF24 && !pDev->SupportsDepthBounds() && g_nUseDepthMask.m_nValue != 1)
        g_nUseDepthMask.Set(1);
    GetDeferredShadingShader(nullptr);
}

// Sets geometry only; shaders, transforms and render states must already be in place. A slot
// missing either buffer is skipped.
void DrawLightVolumeMesh(int32_t nSlot)
{
    RenderDevice* pDev = g_pRenderDevice;
    if (!pDev || nSlot < 0 || nSlot >= kVolumeSlotCount)
        return;
    const LightVolumeMesh& m = s_Meshes[nSlot];
    if (m.m_hVertices < 0 || m.m_hIndices < 0)
        return;
    pDev->SetVertexBuffer(0, m.m_hVertices, 0, 12);
    pDev->SetIndexBuffer(m.m_hIndices, kIndex16);
    pDev->SetVertexDeclaration(s_hDeclaration);
    pDev->DrawIndexed(kPrimTriangleList, m.m_nIndices, 0, 0, 1);
}

void ReleaseLightVolumes()
{
    RenderDevice* pDev = g_pRenderDevice;
    const auto Release = [pDev](int32_t& h) {
        if (h >= 0 && pDev)
            pDev->ReleaseResource(h);
        // The handle is cleared even without a device, so a later InitLightVolumes sees an empty
        // slot and fills it again.
        h = -1;
    };
    Release(s_hDeclaration);
    for (LightVolumeMesh& m : s_Meshes) {
        Release(m.m_hVertices);
        Release(m.m_hIndices);
        m.m_nVertices = m.m_nIndices = 0;
    }
}

}  // namespace GX
