// The grass pass on the device: per-class effects with their declaration cache, the instanced draw of a cell's groups, the pass over a view's cells, the grass binder and the release of the device data.
#pragma once

#include "Gx/Grass/gxGrassRender.h"
#include "Gx/Shader/gxShader.h"
#include "Orb/Script/luaConfigVars.h"

#include <vector>

namespace GX {

struct Material;
class SubMeshDev;
struct TSceneDescr;

// The grass effect's own parameters: "WorldScale", "WorldOffset", "UnpackCoef", "GrassFade",
// "GrassHeightScale", "GrassBendingBegin" and "GrassBendingDir" (0 where the program has none).
class GrassShaderData : public IShaderData {
public:
    enum Param { kWorldScale, kWorldOffset, kUnpackCoef, kGrassFade, kGrassHeightScale, kBendingBegin, kBendingDir, kParamCount };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }

    int32_t m_aHandles[kParamCount] = {};
};
IShaderData* NewGrassShaderData();

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nGrassFadeRangeMax;  // "gx.GrassFadeRangeMax", 80
extern ORB::LuaInt g_nGrassFadeRangeMin;  // "gx.GrassFadeRangeMin", 100

}  // namespace GX

namespace GX::Grass {

// One grass class as the pass draws it: its mesh's first sub-mesh, the declaration (an index
// into the declaration cache), the plain, bending and far effect instances and the material.
struct Effect {
    bool m_bHasMesh = false;
    const SubMeshDev* m_pSubMesh = nullptr;  // its device ranges are read again at each use
    int32_t m_hVertexBuffer = -1, m_nVertexOffset = 0, m_nStride = 0, m_nVertexCount = 0;
    int32_t m_hIndexBuffer = -1, m_nIndexOffset = 0, m_nIndexCount = 0;  // offset in bytes
    int32_t m_nLayout = -1;
    int32_t m_nDeclaration = -1;
    Shader* m_apShaders[3] = {nullptr, nullptr, nullptr};  // by GrassEffect
    float m_afHeightScale[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_afUnpack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const Material* m_pMaterial = nullptr;
    float m_fRadius = 0.0f;
};

// What the pass reads of a view (metres).
struct GrassView {
    const std::vector<TerrainPatch>* m_pPatches = nullptr;
    float m_afCamera[3] = {0.0f, 0.0f, 0.0f};
    float m_afViewDir[2] = {1.0f, 0.0f};  // x and y of the view direction
    float m_fScreenFactor = 0.0f;         // target width in pixels
    float m_fProjectionScale = 1.0f;      // tan of half the horizontal field of view
};

// The effects by name index; tests may fill them.
std::vector<Effect>& Effects();
// The device declaration of a vertex layout with the two instance words of stream 1 (texture
// coordinates 2 and 3, four bytes each at offsets 0 and 4), made once per layout: its index in
// the cache, -1 when the layout is unknown or the device refuses it.
int32_t FindDeclaration(int32_t nLayout);
int32_t DeclarationHandle(int32_t nIndex);
// The key of one of the three effect instances of a material whose mesh has vertex layout nLayout.
ShaderKey MakeGrassKey(const Material& material, int32_t nLayout, GrassEffect effect, bool bClouds);
// The effect of a name index, made on first use; null for an index outside the name list.
Effect* GetEffect(uint32_t uNameIndex);

// Draws the groups of one cell that belong to the pass; pRequests holds a value per name.
void DrawCell(Cell& cell, float* pRequests, const GrassView& view, int32_t nPass);
// The grass of one view in one pass (6 sorted: alpha-blended grass back to front; any other:
// opaque grass). Pending file requests are served first, also with "gx.RenderGrass" 0.
void Render(const GrassView& view, int32_t nPass);
// The same for a scene of the frame being drawn.
void RenderScene(TSceneDescr& scene, int32_t nPass);

// Frees the grid, the effects and the declarations (their handles join the release list);
// RenderReleaseLocked takes the grass lock. FlushReleaseList releases the list through the device.
void RenderRelease();
void RenderReleaseLocked();
void FlushReleaseList();

// Makes the engine's deferred and sorted passes, its realm changes and its shut-down reach the
// grass pass.
void InstallGrassRenderer();

}  // namespace GX::Grass
