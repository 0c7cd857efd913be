// The water renderer: wave frames and textures, every water cell filled and indexed, the edge levels of the horizon, the blocks of cells drawn over the water-presence pyramid, and the wave clocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxWaterSettings.h"
#include "Gx/Terrain/gxVideoMemoryList.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
class Terrain;
}

namespace GX {

class Shader;
class TerrainQuadTree;
struct TSceneDescr;

// A block of cells drawn in one call: the template index buffer when no terrain inside lies
// above the water, else the cell's own index range.
struct WaterBlock {
    uint16_t m_uColumn = 0;
    uint16_t m_uRow = 0;
    uint16_t m_uSize = 0;
    uint8_t m_bDry = 0;
};

// Blocks of 2^k cells with k at or above this are split without asking the pyramid.
constexpr int32_t kWaterBlockLevelLimit = 5;
// The template draws 384 indices per cell (8 x 8 quads, two triangles each).
constexpr int32_t kWaterTemplateIndicesPerCell = 384;

// The wave frame shown at a time (ms): ((t mod D) x F) / D with D "gx.WaterAnimDuration" and F
// "gx.WaterAnimFrames"; frame 0 when either is 0 or less. In 64 bits.
int32_t GetWaterAnimationFrameIndex(int64_t nTimeMs);
// The "WavesTime" vector of a clock t (ms): ((t mod 1024) / 1024, (t mod 2048) / 2048,
// (t mod 16384) / 8192 for the surface or / 16384 for the horizon, (t mod 8192) / 8192).
void GetWavesTime(int64_t nTimeMs, bool bHorizon, float aOut[4]);
// Appends the blocks of the square (column, row, size) in cells that hold water: blocks of 4 or
// more always split, blocks of 2 split into cells when some land inside is dry.
void EmitWaterBlocks(const TerrainQuadTree& tree, int32_t nColumn, int32_t nRow, int32_t nSize, std::vector<WaterBlock>& out);
// Where the flow map of a map is looked for: the map's folder (a random map's path without its
// first five characters) followed by "water-current.tga".
std::string GetWaterCurrentPath(const char* szMapPath);

// What selects the water surface's permutation. Equal inputs keep the effects made last.
struct WaterPermutation {
    bool m_bRefraction = false;
    bool m_bFresnel = false;
    bool m_bSpecular = false;
    bool m_bShadow = false;
    bool m_bFoam = false;
    bool m_bUseDepth = false;
    bool m_bBreakingWaves = false;
    bool m_bClouds = false;
    bool m_bAMDHacks = false;
    bool operator==(const WaterPermutation&) const = default;
};
// The inputs as the settings stand: refraction while the applied switch is on and the device
// raises no vendor flag; shadow with "gx.WaterShadow", a shadow distance (metres) above 0 and
// "gx.EnableDeferredShadow" 0; breaking waves with "gx.WaterBreakingWaves" and a flow map.
WaterPermutation GetWaterPermutation(float fShadowDistance, bool bWaterCurrent);
// "|REFRACTION|FRESNEL|SPECULAR|FOAM|NODEPTH|BREAKING_WAVES|AMD_SAMPLING|CLOUDS" as they apply; AMD
// sampling only with breaking waves, the hacks on and an adapter name holding "AMD" or "ATI".
std::string GetWaterDefines(const WaterPermutation& p, const char* szAdapter);
// The key of the surface effect ("|GBUFFER" appended for the G-buffer effect): the defines with
// the SHADOW flag when shadow is wanted.
ShaderKey GetWaterShaderKey(const WaterPermutation& p, const char* szAdapter, bool bGBuffer);
// The defines of the horizon effects (bSeabed adds "|SEABED"), from the water settings.
std::string GetHorizonDefines(bool bSeabed);

// Horizon directions, in order: (-1,-1), (-1,0), (-1,1), (0,-1), (0,1), (1,-1), (1,0), (1,1).
constexpr int32_t kHorizonDirections = 8;

// One square of a horizon pass with what it is drawn with: "WorldOffset" (size x, size y,
// origin x, origin y), "WaterParams" (0, 0, level, 0) and, in the seabed modes, "SeabedParams"
// (map width, map height, the square's water level, 0); metres.
struct HorizonDraw {
    int32_t m_nDirection = 0;
    float m_aWorldOffset[4] = {};
    float m_aWaterParams[4] = {};
    float m_aSeabedParams[4] = {};
};
// The squares a horizon pass of a mode draws over the edge levels (terrain height units), in
// direction order, on a map of W x H metres. Mode 0 (the water) draws at each square's water
// level and leaves out squares without edge water; mode 1 (the seabed) draws at the seabed level
// and leaves out squares whose seabed lies above their water; other modes are seabed modes that
// leave out none.
void GetHorizonDraws(int32_t nMode, const int32_t anWater[kHorizonDirections], const int32_t anSeabed[kHorizonDirections],
                     float fMapWidth, float fMapHeight, std::vector<HorizonDraw>& out);
// Whether the horizon water may be drawn after the water surface: always while water reflection
// is off, else only once the device holds a resolved "reflection" target.
bool IsHorizonWaterReady(bool bWaterReflection);

class WaterRenderer {
public:
    // Render thread. Loads the wave frames, noise normal map and foam texture (while a texture
    // manager exists) and the flow map of the map folder (null: the current realm's), creates
    // the cell buffers, fills and indexes every cell and computes the edge levels.
    WaterRenderer(TerrainQuadTree* pTree, const ORB::Terrain* pTerrain, const char* szMapPath = nullptr);
    ~WaterRenderer();
    WaterRenderer(const WaterRenderer&) = delete;
    WaterRenderer& operator=(const WaterRenderer&) = delete;

    // Render thread. The water surface of a view: the blocks of its selected patches, wet blocks
    // with the template indices, blocks with dry land with their cells' own ranges. Nothing while
    // "gx.RenderWater" is 0 or no cell holds water. The clocks are the drawn frame's (ms); the
    // waves follow the game clock while "gx.WindGameTime" is set.
    void Render(const TSceneDescr& scene, int32_t nParity, int64_t nRealTimeMs, int64_t nGameTimeMs);
    // The water (mode 0) or seabed (mode 1) beyond the map's edges, the squares of
    // GetHorizonDraws; nothing while "gx.RenderHorizonWater" (mode 0) or "gx.RenderHorizonSeabed"
    // (mode 1) is 0. The water takes the wave frame, noise, sky and flow of the clock (ms).
    void RenderHorizon(int32_t nMode, int64_t nTimeMs);
    // The horizon effects of the current settings: the water's, and the seabed's.
    Shader* GetHorizonEffect(bool bSeabed) const { return m_apHorizon[bSeabed ? 1 : 0]; }
    // The blocks the last Render drew.
    const std::vector<WaterBlock>& GetBlocks() const { return m_Blocks; }

    // Refreshes the cells over a height-changed world box; a whole-map box also reloads the
    // flow map.
    void UpdateArea(const TAV::Box& box);
    // The device textures of the wave frame shown at a time; -1 without frames.
    void GetAnimationFrame(int64_t nTimeMs, int32_t* pColour, int32_t* pNormal) const;
    // Loads "<path>.cube.dds" as the sky cube map; the same path again keeps the same texture.
    void SetSkyCubemap(const char* szPath);

    int32_t GetColumns() const { return m_nColumns; }
    int32_t GetRows() const { return m_nRows; }
    const VideoMemoryRange& GetRange(int32_t nColumn, int32_t nRow) const
    {
        return m_Ranges[size_t(nRow) * size_t(m_nColumns) + size_t(nColumn)];
    }
    int32_t GetEdgeWaterLevel(int32_t nDirection) const { return m_anEdgeWater[nDirection]; }
    int32_t GetEdgeSeabedLevel(int32_t nDirection) const { return m_anEdgeSeabed[nDirection]; }
    int32_t GetMaxEdgeWaterLevel() const { return m_nMaxEdgeWater; }
    // Whether any cell holds an underwater triangle.
    bool HasWater() const;
    int32_t GetSkyCubemap() const { return m_nSky; }
    int32_t GetWaterCurrent() const { return m_nWaterCurrent; }
    int32_t GetFoam() const { return m_nFoam; }
    int32_t GetPerlin() const { return m_nPerlin; }
    // The surface effect and its G-buffer twin of the last permutation; null before the first
    // Render.
    Shader* GetWaterEffect() const { return m_pWater; }
    Shader* GetWaterGBufferEffect() const { return m_pWaterGBuffer; }

private:
    void LoadWaterCurrent();
    // Makes the surface effects again when an input of their permutation changed.
    void UpdateWaterEffects(int32_t nParity);
    void DrawSurface(Shader& shader, int32_t nParity, int64_t nRealTimeMs);
    // Loads the foam texture again when "gx.WaterFoamTexture" was changed to another file.
    void FollowFoamTexture();
    // Loads the cube map of the current sky when it changed since the last load.
    void FollowSky();
    void UpdateEdgeLevels();
    void UpdateHorizonEffects();

    TerrainQuadTree* m_pTree = nullptr;
    const ORB::Terrain* m_pTerrain = nullptr;
    std::string m_sMapPath;
    int32_t m_nColumns = 0;
    int32_t m_nRows = 0;
    std::vector<VideoMemoryRange> m_Ranges;
    int32_t m_anEdgeWater[kHorizonDirections] = {};
    int32_t m_anEdgeSeabed[kHorizonDirections] = {};
    int32_t m_nMaxEdgeWater = 0;
    int32_t m_nFoam = -1;
    std::string m_sFoam;
    int32_t m_nSky = -1;
    std::string m_sSky;
    int32_t m_nPerlin = -1;
    std::vector<int32_t> m_ColourFrames;
    std::vector<int32_t> m_NormalFrames;
    int32_t m_nWaterCurrent = -1;
    std::vector<WaterBlock> m_Blocks;
    float m_afTransform[16] = {};
    Shader* m_pWater = nullptr;
    Shader* m_pWaterGBuffer = nullptr;
    WaterPermutation m_Permutation;
    int64_t m_nWaterTime = 0;
    Shader* m_apHorizon[2] = {};
    std::string m_sHorizonDefines;
    HorizonWaterPass m_Horizon;
};

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nWaterAnimDuration;  // "gx.WaterAnimDuration", 3000
extern ORB::LuaInt g_nWaterAnimFrames;  // "gx.WaterAnimFrames", 64
extern ORB::LuaInt g_nWaterUseDepth;  // "gx.WaterUseDepth", 1
extern ORB::LuaInt g_nWaterFresnel;  // "gx.WaterFresnel", 1
extern ORB::LuaInt g_nWaterSpecular;  // "gx.WaterSpecular", 1
extern ORB::LuaInt g_nWaterFoam;  // "gx.WaterFoam", 1
extern ORB::LuaInt g_nWaterShadow;  // "gx.WaterShadow", 1
extern ORB::LuaInt g_nWaterBreakingWaves;  // "gx.WaterBreakingWaves", 0
extern ORB::LuaInt g_nAMDGraphicsHacks;  // "gx.AMDGraphicsHacks", 1
extern ORB::LuaStr g_sWaterFoamTexture;  // "gx.WaterFoamTexture", "Textures/Water/Foam.dds"

}  // namespace GX
