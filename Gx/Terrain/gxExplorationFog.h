// The exploration fog over unexplored land: the fog mesh and its normal map built off the render thread from the terrain heights, the thickness target "volume_rt", and the fog pass.
#pragma once
#include <cstdint>
#include <vector>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crTasks.h"

namespace ORB {
class Terrain;
}

namespace GX {

class Shader;

// One fog mesh vertex: vertex column and row, and the (filtered) terrain height in its units.
struct FogVertex {
    uint16_t m_uX = 0, m_uY = 0;
    uint32_t m_uHeight = 0;
};
static_assert(sizeof(FogVertex) == 8, "the fog vertex is drawn as four 16-bit values");

// "gx.ExplorationFogDownsampling" and "gx.ExplorationRTDownsampling", below 1 counted as 1.
int32_t GetExplorationFogDownsampling();
int32_t GetExplorationRTDownsampling();

// The fog mesh's vertex count on a terrain of w x h vertices with cells of d x d terrain cells:
// six per cell plus the six of the base plane under the whole map (d below 1 counts as 1).
int32_t GetExplorationFogVertexCount(int32_t nWidth, int32_t nHeight, int32_t nDownsampling);

// The fog heights: 0 on the border ring, elsewhere the highest terrain height within a radius of
// 5 vertices (i^2 + j^2 < 25), the samples clamped to the inner vertices. w x h vertices, row-major.
void FilterExplorationHeights(const uint16_t* pHeights, int32_t nWidth, int32_t nHeight, std::vector<FogVertex>& out);
// The fog surface's normal map from the filtered heights: 4 bytes a vertex, z, y-gradient and
// x-gradient of the unit normal as (n + 1) x 0.5 x 255, then 0.
void BuildExplorationNormalMap(const std::vector<FogVertex>& filtered, int32_t nWidth, int32_t nHeight,
                               std::vector<uint8_t>& out);
// The fog mesh: two triangles for each d x d cell (the last row and column cut at the map's
// edge), then the base plane's two triangles over the whole map at height 0.
void BuildExplorationFogMesh(const std::vector<FogVertex>& filtered, int32_t nWidth, int32_t nHeight,
                             int32_t nDownsampling, std::vector<FogVertex>& out);

// Builds the fog mesh and normal map of a terrain on a CPU worker. The render thread waits for
// it to be idle before setting its input and queueing it again, and takes its results only while
// it is idle.
class RecreateExplorationTask : public TAV::Task {
public:
    void Run() override;

    // Input, set while idle: a copy of the terrain's heights (w x h vertices), so a terrain
    // deleted while the task waits in the queue is never read.
    void SetTerrain(const ORB::Terrain* pTerrain);
    std::vector<uint16_t> m_Heights;
    int32_t m_nTerrainWidth = 0, m_nTerrainHeight = 0;
    int32_t m_nVertexCount = 0;
    int32_t m_nDownsampling = 1;

    // The results of the last run not yet taken; true when there were any. The terrain's vertex
    // width and height come with them.
    bool TakeResults(std::vector<uint8_t>& normalMap, std::vector<FogVertex>& mesh, int32_t* pnWidth, int32_t* pnHeight);

private:
    std::vector<uint8_t> m_NormalMap;
    std::vector<FogVertex> m_Mesh;
    int32_t m_nWidth = 0, m_nHeight = 0;
    bool m_bResults = false;
};

// The process's one exploration task.
RecreateExplorationTask& GetExplorationTask();

// Render thread. Makes sure *phTarget is the render target "volume_rt" of the back buffer's size
// divided by "gx.ExplorationRTDownsampling" (format RG16F), releasing one of another size.
// Returns the handle (-1 without a device or when creation failed).
int32_t EnsureExplorationVolumeTarget(int32_t* phTarget);

// The terrain renderer's fog resources and its fog pass. Render thread.
class ExplorationFog {
public:
    ~ExplorationFog();

    // With "gx.ShowExplorationFog" set: recreates the fog vertex buffer, its declaration and the
    // normal texture for the terrain, and queues the exploration task (after waiting for it).
    void Recreate(const ORB::Terrain* pTerrain);
    // The fog pass: uploads the task's finished results, then, while the exploration mask has
    // fog and a texture, renders the thickness into "volume_rt" and composes the fog over the
    // colour target. fWaterLevel: the first patch's water level (terrain units).
    void Render(float fWaterLevel);
    void Release();

    int32_t GetVertexCount() const { return m_nVertexCount; }
    int32_t GetVertexBuffer() const { return m_hVertexBuffer; }
    int32_t GetNormalTexture() const { return m_hNormalTexture; }
    int32_t GetVolumeTarget() const { return m_hVolumeTarget; }

private:
    int32_t m_hDeclaration = -1, m_hVertexBuffer = -1, m_hNormalTexture = -1, m_hVolumeTarget = -1;
    int32_t m_nVertexCount = 0, m_nWidth = 0, m_nHeight = 0;
    int32_t m_nNoise = -1, m_nNoiseNormal = -1;  // texture ids
    Shader* m_pVolume = nullptr;
    Shader* m_pFog = nullptr;
};

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nShowExplorationFog;  // "gx.ShowExplorationFog", 1

}  // namespace GX
