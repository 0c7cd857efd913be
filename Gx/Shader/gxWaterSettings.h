// What the water and exploration renderers share: the exploration mask with its lock and texture, the fog height, and the horizon-water patch with its squares.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace ORB {
class BaseGrid;
}

namespace GX {

// Guards the hand-over of the exploration mask between the game thread's builder and the
// render thread's upload. No other lock is taken while it is held.
extern std::recursive_mutex g_csExploration;

// The exploration (fog-of-war) mask: n x n bytes, 0 clear, 255 full fog, n from
// "gx.ExplorationTextureSize" (at most 8192) when built. The builder writes its own copy and
// hands a finished one over under the lock, so the upload never sees a half-built mask; a change
// of the size makes a new mask and, at the next upload, a new texture, never mixing sizes.
class ExplorationMask {
public:
    ~ExplorationMask();

    // Game thread. Rebuilds the whole mask from a one-bit grid; the fog flag becomes whether any
    // byte is set. A grid whose side exceeds n or with other than one bit per cell is ignored
    // (false). Cells beyond the grid's side stay 0.
    bool Rebuild(const ORB::BaseGrid& grid);
    // The same over cells [x0, x1) x [y0, y1) clipped to the grid; the fog flag stays.
    bool RebuildRect(const ORB::BaseGrid& grid, int32_t nX0, int32_t nY0, int32_t nX1, int32_t nY1);

    // Game thread. Computes the fog amount of every cell from a one-bit grid of explored cells:
    // 0 on an explored cell, else trunc((1 - e^(-18/49 x d^2)) x 255) with d^2 the smallest
    // squared distance to an explored cell within 3 cells each way (255 when none). A box
    // [x0, x1) x [y0, y1) in grid cells limits the work to a changed region (x1 <= x0: none);
    // the first build, and the first after a size change, is always whole. Only a whole build
    // sets the fog flag. The same refusals as Rebuild (false, the last mask stays).
    struct Box {
        int32_t m_nX0, m_nY0, m_nX1, m_nY1;
    };
    bool Build(const ORB::BaseGrid& grid, const Box* pBox = nullptr);
    // The fog height in metres at a world point on a terrain of nVertexWidth x nVertexHeight
    // vertices (300 units apart): the point maps to mask cells across and down by the terrain's
    // own width and height. 0 before the first build.
    float SampleFogHeight(float fX, float fY, int32_t nVertexWidth, int32_t nVertexHeight) const;
    // The handed-over mask's cell (x, y) and fog flag; 0 outside it.
    uint8_t GetValue(int32_t nX, int32_t nY) const;
    bool HasFog() const;
    int32_t GetSize() const;

    // Render thread, through GX::g_pRenderDevice: after a change, creates the texture
    // (n x n, "R8", one level, flags 0x800) when there is none of that size and, while the fog
    // flag is set, copies the whole mask into it. Size 0: no texture.
    void Upload();
    // The device texture, -1 before the first upload.
    int32_t GetTexture() const { return m_nTexture; }
    // Releases the texture (render thread).
    void ReleaseTexture();

    // The fog height at a point given in mask cells (texel centres at whole numbers), the mask
    // interpolated bilinearly: (value / 255) x 2 x H, H = "gx.ExplorationFogHeight" x 0.01.
    // Any thread.
    float GetFogHeight(float fX, float fY) const;

private:
    bool BeginBuild(const ORB::BaseGrid& grid);
    void Publish(bool bWhole);

    // The builder's copy (game thread only).
    std::vector<uint8_t> m_Build;
    std::vector<uint8_t> m_Scratch;
    std::vector<uint8_t> m_RowDistance;
    int32_t m_nBuildSize = 0;
    bool m_bBuildWhole = true;
    bool m_bBuildFog = false;
    // The handed-over copy, under g_csExploration.
    std::vector<uint8_t> m_Shared;
    int32_t m_nSharedSize = 0;
    bool m_bSharedFog = false;
    bool m_bChanged = false;
    // Render thread.
    std::vector<uint8_t> m_Upload;
    int32_t m_nTexture = -1;
    int32_t m_nTextureSize = 0;
};

// The process's exploration mask.
ExplorationMask& GetExplorationMask();

// The horizon-water patch: 240 (u, v) float pairs, one triangle strip over the unit square cut
// into 10 x 10 cells, columns joined by repeated vertices. *ppVertices comes from the process
// allocator; the caller frees it (TAV::MemFree) once uploaded.
void BuildHorizonWaterPatch(int32_t* pnCount, float** ppVertices);
constexpr int32_t kHorizonPatchVertices = 240;

// The eight squares around a map of W x D (world units x 0.01), visited in the order (-1,-1),
// (-1,0), (-1,1), (0,-1), (0,1), (1,-1), (1,0), (1,1): the "WorldOffset" each gets, (size x,
// size y, origin x, origin y), with R = "gx.HorizonWaterRange" x 0.01.
struct HorizonSquare {
    int32_t m_nDX, m_nDY;
    float m_aWorldOffset[4];
};
void GetHorizonWaterSquares(float fMapWidth, float fMapDepth, HorizonSquare aOut[8]);

// The horizon pass's device objects: made once, kept until Release.
class HorizonWaterPass {
public:
    // Render thread. The declaration and the buffer with the patch, on the first call only.
    void Create();
    void BindDeclaration() const;
    // Binds the buffer to stream 0 (stride 8).
    void BindBuffer() const;
    // One square: the whole patch as a triangle strip.
    void DrawPatch() const;
    void Release();

private:
    int32_t m_nDeclaration = -1;
    int32_t m_nBuffer = -1;
};

}  // namespace GX
