// The influence overlay: the scripts' influence grid drawn as coloured cells with grid lines over the terrain, revealed by a circle growing from a centre point, and the grid's line mesh.
#pragma once
#include <cstdint>
#include <vector>

namespace ORB {
class Terrain;
}

namespace GX {

class Shader;

// The reveal circle: centre and a third coordinate (metres), radius (metres), speed (metres per
// second) and the tick of the last step (ms, 0 while not running).
struct VisibilityTransition {
    float m_fX = 0.0f, m_fY = 0.0f, m_fZ = 0.0f;
    float m_fRadius = 0.0f;
    float m_fSpeed = 0.0f;
    uint32_t m_uLastMs = 0;
};

// Stops the circle: radius 0, not running, speed "gx.GridVisibilityTransitionSpeed"; the centre
// moves to pTarget (x, y, z) when given.
void ResetVisibilityTransition(VisibilityTransition& t, const float* pTarget);
// One frame of the circle at tick uNowMs over a map reaching (fExtentX, fExtentY) metres. While
// the circle does not yet reach "gx.GridVisibilityTransitionArea" beyond the map on both axes it
// grows (after its first step) and the answer is true. A non-zero "gx.GridInfluenceSelectorX" or
// "gx.GridInfluenceSelectorY" (world units) moves the centre of a running circle and is set back
// to 0 through the variable's setter, as a script would.
bool StepVisibilityTransition(VisibilityTransition& t, uint32_t uNowMs, float fExtentX, float fExtentY);

// One vertex of the grid's line mesh: four signed 16-bit values. The first two are twice the
// vertex's grid column and row, one of them plus 1 on the far side of its line (that one tells
// the line's direction); then the ground height at the vertex less 32767 and the height rise from
// the segment's start to its end.
struct InfluenceLineVertex {
    int16_t m_nX, m_nY, m_nHeight, m_nRise;
};
static_assert(sizeof(InfluenceLineVertex) == 8, "four 16-bit values");

// The line mesh of an n x n grid of cells of side d world units whose corner lies at (-k d, -k d):
// two triangles for every cell edge, (n + 1) x n edges along x first, then n x (n + 1) along y.
// Ground heights come from the terrain (the larger of the ground and the water less 300).
void BuildInfluenceLineMesh(const ORB::Terrain* pTerrain, int32_t n, int32_t d, int32_t k,
                            std::vector<InfluenceLineVertex>& out);

// The terrain renderer's influence overlay. Render thread.
class InfluenceOverlay {
public:
    ~InfluenceOverlay();

    // Builds the mesh's device buffer when missing or when "gx.GridOffset" changed since.
    void BuildInfluenceGridMesh(const ORB::Terrain* pTerrain, int32_t nExtent);
    // The overlay pass: steps the reveal circle and draws the grid over the terrain with the
    // terrain transform afWorld. fWaterLevel: the first patch's water level (terrain units).
    // pTarget: the frame's camera target (x, y, z metres) or null.
    void Render(const ORB::Terrain* pTerrain, const float* afWorld, float fWaterLevel, uint32_t uNowMs,
                const float* pTarget);
    void Release();

    VisibilityTransition& GetTransition() { return m_Transition; }
    int32_t GetVertexBuffer() const { return m_hVertexBuffer; }
    int32_t GetVertexCount() const { return m_nVertexCount; }

private:
    VisibilityTransition m_Transition;
    int32_t m_hDeclaration = -1, m_hVertexBuffer = -1, m_nVertexCount = 0;
    int32_t m_nBuiltOffset = 0;
};

}  // namespace GX
