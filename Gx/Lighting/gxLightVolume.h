// Light volume meshes: the six unit shapes the deferred light passes draw, their generators, their device buffers made at boot and the draw of one of them.
#pragma once

#include <cstdint>
#include <vector>

namespace GX {

// Mesh slots.
enum LightVolumeSlot : int32_t {
    kVolumeQuad = 0,        // full-screen and rectangle passes
    kVolumePyramid = 1,     // one cube face of a shadowed point light
    kVolumeSphere = 2,      // point lights
    kVolumeHalfFan = 3,     // drawn by no pass
    kVolumeBox = 4,         // box lights
    kVolumeCone = 5,        // spot lights
    kVolumeSlotCount = 6,
};

// The generators: each appends its vertices (three floats each) and triangles (16-bit indices,
// offset by the vertex count found) to the lists. Every closed shape winds its triangles so that
// (b - a) x (c - a) points into the volume; the quad's point along +z.
void AppendQuad(std::vector<float>& vertices, std::vector<uint16_t>& indices);
// One face of a cube around the origin as an n x n grid pushed out past the unit sphere, joined
// to the apex at the origin.
void AppendCubeFacePyramid(int32_t n, std::vector<float>& vertices, std::vector<uint16_t>& indices);
void AppendSphere(std::vector<float>& vertices, std::vector<uint16_t>& indices);
void AppendHalfCircleFan(std::vector<float>& vertices, std::vector<uint16_t>& indices);
// From the light's plane z = 0 forward to z = 1, x and y from -1 to 1.
void AppendBox(std::vector<float>& vertices, std::vector<uint16_t>& indices);
// Apex at the origin, opening along +z to its base at z = 1.
void AppendCone(std::vector<float>& vertices, std::vector<uint16_t>& indices);

// The device side of one slot (handles -1 when absent).
struct LightVolumeMesh {
    int32_t m_hVertices = -1;
    int32_t m_hIndices = -1;
    int32_t m_nVertices = 0;
    int32_t m_nIndices = 0;
};
const LightVolumeMesh& GetLightVolumeMesh(int32_t nSlot);

// Boot, with the device ready: the six static meshes and their shared declaration; on a depth
// format that needs it, gx.UseDepthMask is switched on; the composition effect is fetched once.
void InitLightVolumes();
// Draws one built slot (0 to 5) with the current shader and states.
void DrawLightVolumeMesh(int32_t nSlot);
// The declaration and every buffer released, handles back to -1.
void ReleaseLightVolumes();

}  // namespace GX
