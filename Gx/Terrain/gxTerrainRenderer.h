// The terrain renderer: the splat, baked and baked-LOD passes over a view's patch list, the shadow-depth pass, the per-type textures of the TerrainTextures table, the coarse LOD tables, object collection per patch and the terrain statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Gx/Terrain/gxExplorationFog.h"
#include "Gx/Terrain/gxInfluenceOverlay.h"
#include "Gx/Terrain/gxTerrainPatchGeometry.h"
#include "Gx/Terrain/gxTerrainScene.h"
#include "Gx/Terrain/gxWaterRenderer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStats.h"

namespace ORB {
class Terrain;
}

namespace GX {

class Shader;
class TerrainBaker;
struct TerrainPatch;
struct TSceneDescr;

// The textures and look of one terrain type.
struct TerrainTypeTextures {
    int32_t m_anIds[5] = {-1, -1, -1, -1, -1};  // diffuse, normal, specular, environment, self-illumination
    float m_fTiling = 0.0f;
    int32_t m_nRotation = 0;  // degrees
    uint8_t m_bLoaded = 0;
    uint8_t m_bPreDrawn = 0;
    uint8_t m_bMapPictures = 0;  // a pre-drawn type's first three ids are the map folder's pictures
    float m_afSpecular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The statistics of the frames since the last report.
struct TerrainFrameStats {
    int32_t m_nVisible = 0, m_nBaked = 0, m_nShadow = 0;
    int32_t m_anLod[4] = {0, 0, 0, 0};  // sizes 2, 4, 8, 16
};

// One per terrain scene, which creates and destroys it. Render thread, except
// CollectPatchObjects (object-collecting tasks).
class TerrainRenderer : public ITerrainWorldRenderer, public TAV::StatsSender {
public:
    TerrainRenderer(ORB::Terrain* pTerrain, TerrainQuadTree* pTree);
    ~TerrainRenderer() override;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // The quad tree is the scene's; the renderer reads the patch lists it leaves in the views.
    // ITerrainWorldRenderer.
    void ReloadTypeTextures() override;
    void ApplyLayerMaskBox(const TAV::Box& box) override;
    void DropPatchGeometry(const TAV::Box& box) override;
    void PrepareBaking() override;
    void ReleaseBaking() override;
    bool TakeBakeTargetLost() override;
    void StartBake(const TAV::Box& box) override;
    void CommitStrokeRegion() override;
    void BeginView(TSceneDescr& scene) override;
    void Render(int32_t nPass) override;
    void RenderShadowDepth(TSceneDescr& scene, int32_t nCullMode) override;
    void AccumulateStats() override;
    void RecreateLOD() override;
    void UpdateTexturePriorities(TSceneDescr& scene) override;
    int32_t GetBakedTexture() override;
    void BuildNearIndices(float fCameraX, float fCameraY) override;
    void PrepareFrame() override;
    // The water: made on the first draw over the terrain as it then is, refreshed over every
    // height change after that.
    void RebuildWaterGeometry(const TAV::Box& box) override;
    void RenderWater() override;
    void RenderHorizon(int32_t nMode) override;
    void SetSkyCubemap(const char* szPath) override;
    WaterRenderer* GetWaterRenderer() const { return m_pWater.get(); }
    bool HasWaterRenderer() const override { return m_pWater != nullptr; }
    // The exploration fog's resources, rebuilt with the renderer, the coarse tables and on the
    // scripts' request; its pass after the scene's opaque passes.
    void RecreateExplorationFog();
    void RebuildExplorationFog() override { RecreateExplorationFog(); }
    void RenderExplorationFog() override;
    // The influence overlay over the terrain (after the water).
    void RenderInfluence() override;
    // The older overlay ("gx.GridMode" bit 0): the near patches and coarse blocks redrawn with the
    // influence texture.
    void RenderLegacyInfluence() override;
    ExplorationFog& GetExplorationFog() { return m_Fog; }
    // The process's mask: the scripts hand their grids over from the game thread whether or not a
    // terrain exists; the renderer draws it and releases its texture when it goes.
    ExplorationMask* GetExplorationMask() override;
    InfluenceOverlay& GetInfluenceOverlay() { return m_Influence; }

    // TAV::StatsSender.
    uint32_t Report(float fElapsed, uint32_t uFrames, int32_t nLevel, char* szBuffer, uint32_t uSize) override;

    // The selected type's effect with its textures bound; *ppCurrent follows the effect in use.
    void BindTypeShader(int32_t nType, Shader** ppCurrent, bool bFirstLayer, int32_t nPass);
    // A band record's own box; otherwise the patches' 2-D box (z invalid).
    static TAV::Box GetPatchBox(const TerrainPatch& patch);

    // State for tests and the report.
    int32_t GetTypeCount() const { return m_nTypes; }
    const TerrainTypeTextures& GetTypeTextures(int32_t i) const { return m_Types[size_t(i)]; }
    const std::vector<int32_t>& GetLayerOrder() const { return m_LayerOrder; }
    const int32_t* GetLodBases() const { return m_anLodBase; }  // sizes 16, 8, 4, 2
    int32_t GetLodPoolEntry(int32_t nSize, int32_t nCol, int32_t nRow) const;
    float GetSplatDistance2() const { return m_fSplatDist2; }
    float GetBakedNearDistance2() const { return m_fBakedNearDist2; }
    const TerrainFrameStats& GetStats() const { return m_Stats; }
    int64_t GetLodPoolBytes() const { return m_nLodBytes; }
    TerrainBaker* GetBaker() const { return m_pBaker.get(); }
    static int32_t GetTypeTextureCount();

private:
    void ReleaseTypeTextures();
    // A pre-drawn type takes the map folder's own pictures in place of its diffuse, normal and
    // specular textures.
    void TakeMapPictures(TerrainTypeTextures& tt);
    void FillLodTables();
    void SplatPass(bool bAllDistances, int32_t nPass);
    // The baked texture over the single patches (bLod false) or the LOD pool's larger ones.
    void BakedPass(int32_t nPass, bool bLod);
    void PatchWorld(int32_t nCol, int32_t nRow, float* pOut) const;
    void BakedBlend(float* pOut, bool bLodPass) const;
    bool IsReflection() const;
    std::vector<TerrainPatch>* CurrentList() const;

    TSceneDescr* m_pView = nullptr;
    ORB::Terrain* m_pTerrain = nullptr;
    TerrainQuadTree* m_pTree = nullptr;
    std::unique_ptr<WaterRenderer> m_pWater;
    int32_t m_nColumns = 0, m_nRows = 0;
    std::vector<TerrainTypeTextures> m_Types;
    int32_t m_nTypes = 0;
    std::vector<int32_t> m_LayerOrder;
    int32_t m_anLodBase[4] = {0, 0, 0, 0};  // sizes 16, 8, 4, 2
    TerrainFrameStats m_Stats;
    int64_t m_nLodBytes = 0;
    int32_t m_nGridOffset = 0;
    float m_fPatchSize = 48.0f;
    float m_fSplatDist2 = 0.0f;
    float m_fBakedNearDist2 = 0.0f;
    float m_afTransform[16] = {};
    int32_t m_nNoise = -1, m_nPattern = -1;  // texture ids
    bool m_bGeometry = false;  // holds a reference to the shared patch geometry
    std::unique_ptr<TerrainBaker> m_pBaker;
    ExplorationFog m_Fog;
    InfluenceOverlay m_Influence;
    // The water level (terrain units) of the first patch of the view's list, 0 without one.
    float FirstPatchWaterLevel() const;
    void LegacyInfluencePass(bool bLod);
};

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaFloat g_fBakedBlendStart;  // "gx.BakedBlendStart", 200.0
extern ORB::LuaInt g_nRenderTerrainSplats;  // "gx.RenderTerrainSplats", 1
extern ORB::LuaInt g_nTerrainIsoRender;  // "gx.TerrainIsoRender", 0

}  // namespace GX
