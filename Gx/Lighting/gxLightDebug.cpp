// Light debug displays: statistics text, outline colours and shapes on the debug shape queue, and the cached white pyramid mesh drawn through the immediate drawer.
#include "Gx/Lighting/gxLightDebug.h"

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Lighting/gxLight.h"
#include "Gx/Lighting/gxLightVolume.h"
#include "Gx/Render/gxDelayedRenderer.h"
#include "Gx/Render/gxImmDraw.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Render/gxSettings.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace GX {

// Draws the debug displays of lights in three separate ways: a text line of counts, coloured
// outlines on the delayed shape queue, and a white mesh of a light's reach. DrawLightStats
// projects the light, formats the counts and hands both to the interface layer. DrawLightDebug
// picks two colours and queues the light's shape once in each. DrawLightDebugMesh rebuilds its
// cached pyramid when the subdivision setting changes, then draws it through the immediate drawer.
ORB::LuaInt g_nTestSubdiv("gx.TestSubdiv", nullptr, 4, false);
ORB::LuaInt g_nShowLightStats("gx.ShowLightStats", nullptr, 0, false);

static ORB::LuaInt g_nShowAdditionalLightHelpers("gx.ShowAdditionalLightHelpers", nullptr, 0, false);

namespace {

// The cached pyramid and the subdivision it was built with.
struct DebugMesh {
    // Starts at 0, so a setting of 0 on the first call matches the cache, leaves it unusable and
    // draws nothing.
    int32_t m_nSubdiv = 0;
    std::vector<float> m_Vertices;
    std::vector<uint16_t> m_Indices;
    bool m_bUsable = false;
};
DebugMesh g_DebugMesh;

// Floats a vertex of position and colour takes in the immediate drawer.
constexpr int64_t kFloatsPerVertex = 4;

// Integer division drops the remainder: 2047 shows as 1 K and 1048575 as 1023 K.
void Scaled(int64_t n, int64_t& nShown, const char*& szUnit)
{
    if (n < 1024) {
        nShown = n, szUnit = "";
    } else if (n < 1048576) {
        nShown = n / 1024, szUnit = "K";
    } else {
        nShown = n / 1048576, szUnit = "M";
    }
}

}  // namespace

std::string FormatLightStats(int64_t nVertices, int64_t nTriangles, int64_t nDrawCalls)
{
    int64_t v = 0, t = 0;
    const char *szV = "", *szT = "";
    Scaled(nVertices, v, szV);
    Scaled(nTriangles, t, szT);
    char sz[128];
    // Counts of 512, 3000 and 7 give "512  verts, 2 K tris, 7 dips"; the empty unit leaves two
    // spaces.
    std::snprintf(sz, sizeof(sz), "%lld %s verts, %lld %s tris, %lld dips", (long long)v, szV, (long long)t, szT,
                  (long long)nDrawCalls);
    return sz;
}

void GetLightOutlineColours(const float (&pos)[4], bool bShadowViews, uint32_t& uBright, uint32_t& uDim)
{
    if (bShadowViews) {
        uBright = 0xFF00FFFFu;
        uDim = 0xFFFF0000u;
        return;
    }
    const float fSum = pos[0] + pos[1];
    // trunc keeps the sign, so a sum of -1.25 gives -0.25, and the conversion to uint32_t below
    // then wraps modulo 2^32.
    const float f = fSum - std::trunc(fSum);
    const int64_t F = int64_t(static_cast<long double>(f) * 255.0L * 255.0L * 255.0L);
    const uint32_t u = uint32_t(F);
    // Each channel is a multiple of u plus an offset, modulo 256: red 13u + 95, green 53u + 1,
    // blue 109u + 57. The odd factors make nearby positions differ clearly. For u = 1 that is 108,
    // 54, 166, so bright is 0xFF6C36A6 and dim 0xFF241237.
    uBright = 0xFF000000u | ((u * 0xD0000u + 0x5F0000u) & 0xFF0000u) | ((u * 0x3500u + 0x100u) & 0xFF00u) |
              ((u * 0x6Du + 0x39u) & 0xFFu);
    const uint32_t r = (uBright >> 16) & 0xFF, g = (uBright >> 8) & 0xFF, b = uBright & 0xFF;
    uDim = 0xFF000000u | ((r / 3) << 16) | ((g / 3) << 8) | (b / 3);
}

// Points are row vectors, multiplied by the view first and the projection second. The fourth
// component of pos is ignored and taken as 1. The result is written to out even when the function
// returns false.
bool ProjectLightStats(const float (&pos)[4], const TAV::Matrix44& view, const TAV::Matrix44& proj, TAV::Vec3f& out)
{
    float p[4] = {pos[0], pos[1], pos[2], 1.0f}, q[4] = {};
    for (const TAV::Matrix44* m : {&view, &proj}) {
        for (int c = 0; c < 4; ++c)
            q[c] = p[0] * m->m[c] + p[1] * m->m[4 + c] + p[2] * m->m[8 + c] + p[3] * m->m[12 + c];
        for (int c = 0; c < 4; ++c)
            p[c] = q[c];
    }
    // A w of 0 is left undivided, which avoids infinities in the range test below.
    if (p[3] != 1.0f && p[3] != 0.0f)
        for (int c = 0; c < 3; ++c)
            p[c] /= p[3];
    out = {p[0], p[1], p[2]};
    return std::fabs(p[0]) < 1.5f && std::fabs(p[1]) < 1.5f && p[2] > 0.0f && p[2] < 1.0f;
}

TAV::Vec3f LightStatsPlacement(const TAV::Vec3f& p, int32_t w, int32_t h, int32_t nTextWidth)
{
    const float x = (p.x + 1.0f) * 0.5f * float(w);
    // Projected y points up and pixel y points down, hence the flip. A point at (0, 0) on 1920 x
    // 1080 with a text 200 wide gives (860, 510).
    const float y = (1.0f - p.y) * 0.5f * float(h) - 30.0f;
    return {x - float(nTextWidth) * 0.5f, y, 0.0f};
}

void DrawLightStats(const float (&pos)[4], const TAV::Matrix44& view, const TAV::Matrix44& proj, int64_t nVertices,
                    int64_t nTriangles, int64_t nDrawCalls)
{
    TAV::Vec3f p;
    if (!g_nShowLightStats.m_nValue || !ProjectLightStats(pos, view, proj, p))
        return;
    const std::string sLine = FormatLightStats(nVertices, nTriangles, nDrawCalls);
    GetRendererServices().InterfaceLayer().DrawLightStatsText(sLine.c_str(), p);
}

void DrawLightDebug(const LightRenderObj& light, const TAV::Matrix44& world, bool bShadowViews)
{
    const int32_t nHelpers = g_nShowAdditionalLightHelpers.m_nValue;
    if (!nHelpers || (!bShadowViews && nHelpers != 2))
        return;
    uint32_t uBright = 0, uDim = 0;
    GetLightOutlineColours(light.m_vLightPos, bShadowViews, uBright, uDim);
    DelayedRenderer& q = DelayedRenderer::Get();
    // The dim pass ignores depth and the bright one is tested against it, so hidden parts of an
    // outline stay dim while visible parts turn bright.
    for (const auto& [uColour, bDepth] : {std::pair{uDim, false}, std::pair{uBright, true}}) {
        switch (light.m_nLightFlags & kLightKindMask) {
        case eLightTypePoint:
            q.AddSphere({{light.m_vLightPos[0], light.m_vLightPos[1], light.m_vLightPos[2]}, light.m_fRange}, uColour,
                        bDepth);
            break;
        case eLightTypeSpot: q.AddCone(light.m_fRange, light.m_fSpotAngle, world, uColour, bDepth); break;
        case eLightTypeBox: {
            // The box is centred on the light in x and y but begins at it in z: a size of (4, 2,
            // 10) spans (-2, -1, 0) to (2, 1, 10).
            const float w = light.m_vBoxSize[0] * 0.5f, h = light.m_vBoxSize[1] * 0.5f;
            q.AddBox({-w, -h, 0}, {w, h, light.m_vBoxSize[2]}, world, uColour, bDepth);
            break;
        }
        default: break;
        }
    }
}

int32_t DrawLightDebugMesh(const float (&pos)[4], float fRange)
{
    DebugMesh& mesh = g_DebugMesh;
    if (g_nTestSubdiv.m_nValue != mesh.m_nSubdiv) {
        mesh.m_nSubdiv = g_nTestSubdiv.m_nValue;
        mesh.m_Vertices.clear();
        mesh.m_Indices.clear();
        const int64_t n = mesh.m_nSubdiv;
        // A grid beyond 16-bit indices would wrap them into a tangle: no mesh then.
        mesh.m_bUsable = n > 0 && (n + 1) * (n + 1) + 1 <= 65536;
        if (mesh.m_bUsable) {
            AppendCubeFacePyramid(mesh.m_nSubdiv, mesh.m_Vertices, mesh.m_Indices);
            mesh.m_bUsable = mesh.m_Vertices.size() / 3 <= 65536;
        }
    }
    // The setting is divided by 4 to compare in floats. Subdivision 4 gives 144 indices, so the
    // mesh needs 576 floats.
    const int64_t nRing = g_nImmediateDrawBuffer.m_nValue / 4;
    if (!mesh.m_bUsable || mesh.m_Indices.empty() || int64_t(mesh.m_Indices.size()) * kFloatsPerVertex > nRing)
        return 0;
    TAV::Matrix44 m = {};
    // Uniform scale on the diagonal and translation in the last row, as row vectors need; the apex
    // lands on the light.
    m.m[0] = m.m[5] = m.m[10] = fRange;
    m.m[12] = pos[0];
    m.m[13] = pos[1];
    m.m[14] = pos[2];
    m.m[15] = 1.0f;
    ImmDraw::ResetState();
    ImmDraw::SetWorldMatrix(m);
    if (g_pRenderDevice)
        g_pRenderDevice->SetCullMode(1);
    ImmDraw::Begin(ImmDraw::kFormatColor, 0, kPrimTriangleList);
    ImmDraw::SetColor(0xFFFFFFFFu);
    // The indices are expanded here, so shared vertices are sent again for each triangle, and the
    // ring check and return value count indices.
    for (uint16_t i : mesh.m_Indices)
        ImmDraw::Vertex(mesh.m_Vertices[3 * size_t(i)], mesh.m_Vertices[3 * size_t(i) + 1],
                        mesh.m_Vertices[3 * size_t(i) + 2]);
    ImmDraw::Flush();
    return int32_t(mesh.m_Indices.size());
}

}  // namespace GX
