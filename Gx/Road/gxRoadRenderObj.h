// Road render objects: the shared road vertex pool, index buffers and materials, and the mesh of a plain road (20 rows of 3 vertices) or a crossroad (a 3 by 3 grid) built from the road network.
#pragma once

#include <cstdint>
#include <vector>

#include "Gx/Device/gxBuffers.h"
#include "Gx/Render/gxRenderOp.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/RenderObj.h"
#include "Tav/Core/crBS3.h"

namespace ORB {
struct GameObject;
}

namespace GX {

struct Material;

// 20 bytes: position in centimetres from the object, w 1, texture coordinates × 1000 and the
// packed along and across directions ((c + 1) × 127.5 per component, x in bits 16-23).
struct RoadVertex {
    int16_t m_aPos[3];
    int16_t m_nW;
    int16_t m_nAlong;
    int16_t m_nAcross;
    uint32_t m_uAlongDir;
    uint32_t m_uAcrossDir;
};
static_assert(sizeof(RoadVertex) == 20);

constexpr int32_t kRoadRows = 20;
constexpr int32_t kRoadVertexCount = 60;
constexpr int32_t kRoadBlockBytes = kRoadVertexCount * int32_t(sizeof(RoadVertex));
constexpr int32_t kRoadStripIndexCount = 228;
constexpr int32_t kRoadGridIndexCount = 24;

// The road renderer's shared device objects as InitDevice made them.
struct RoadDeviceState {
    bool m_bReady = false;
    int32_t m_hDecl = -1;
    IndexBuffer m_Strip;
    IndexBuffer m_Grid;
    std::vector<VertexBuffer> m_Pool;
    std::vector<int32_t> m_FreeSlots;  // popped from the back
    const Material* m_pTransition = nullptr;
    const Material* m_pIdle = nullptr;
    int32_t m_nTransitionState = -1;  // global state index; none until the materials were looked up
};
RoadDeviceState& GetRoadDevice();

// Fills the render engine's road and trail hooks: the factory's road and trail render objects,
// the shared road and trail objects made after the device is adopted and released at shut-down.
void InstallRoadRenderer();

// The indices of rows 0 .. nRows - 1 of a 3-column strip: per row r (b = 3r) the triangles
// (b, b+1, b+3), (b+1, b+4, b+3), (b+1, b+2, b+4), (b+2, b+5, b+4).
void FillRoadIndices(uint16_t* pOut, int32_t nRows);

// The two corners of a crossroad (its four corners) nearest to the point half the crossroad's
// road width from its position along d, nearest first, exchanged when the first lies on the
// non-negative side of d.
void CrossroadCornersFor(const ORB::GameObject* pCrossroad, const TAV::Point (&corners)[4], const TAV::Point& d,
                         TAV::Point& first, TAV::Point& second);
// The inward direction of a spline at the end nearer pt (the start only when strictly nearer).
TAV::Point EndDirNear(const TAV::BS3Spline& s, const TAV::Point& pt);

class RoadRenderObj : public RenderObj {
public:
    class RoadRenderOp : public IRenderOp {
    public:
        // The object parameters, then {0, 0, 0, 0.01} into the per-object parameter.
        void BindObject(Shader* pShader, float fFade) override;
        // The owner's pool slot, the road declaration and the strip (60 vertices, 228 indices)
        // or, for a crossroad, the grid (9 vertices, 24 indices).
        void GetDrawDesc(DrawDesc& out) override;
        void GetDebugName(char* pOut, size_t uSize) override;
    };

    RoadRenderObj(ORB::GameObject* pOwner, int32_t nSlot);
    // Returns the pool slot under the road lock.
    ~RoadRenderObj() override;

    // The state's material: the transition material draws over the idle one (op B), any other
    // material is op A's with the idle one in op B; the mesh is rebuilt.
    void SetMeshMaterial(const Material* pMaterial);
    // A changed state picks its material; the placement follows the owner, a stale mesh is
    // rebuilt and the ops' render-state words follow their materials. False.
    bool Update(int64_t nTime, uint32_t uFlags) override;
    // Op A, and op B while it carries the transition material; nothing with gx.RenderRoads 0.
    bool PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade) override;
    bool GetBoundingSphere(float out[4]) const;
    bool GetBoundingBox(float out[6]) const;
    uint8_t GetOpByte() const { return m_uOpByte; }
    // The mesh from the road block (road lock taken to read the network), written into the slot's
    // buffer (locked on the render thread, otherwise queued as a 1200-byte update).
    void BuildMesh(ORB::GameObject* pOwner);
    // The vertices of the last build.
    const RoadVertex* GetVertices() const { return m_aVertices; }
    int32_t GetDrawOrder() const { return m_nDrawOrder; }

    int32_t m_nSlot = -1;
    bool m_bCrossroad = false;
    float m_afBox[6] = {};
    float m_afSphere[4] = {};
    RoadRenderOp m_aOps[2];
    uint8_t m_uOpByte = 255;
    // Set with the materials: the render queue applies the state words of every op it draws,
    // so a road left with none would switch off the colour writes a mesh before it turned on.
    bool m_bStateWordsStale = true;

private:
    // The end directions and positions a plain road's build leaves for its neighbours.
    struct RoadEnds {
        TAV::Point m_aDir[2], m_aPos[2];
    };
    void ApplyDrawOrder();
    // Each writes its rows into m_aVertices and grows the box (centimetres from the origin) by
    // what it wrote.
    void BuildCrossroadMesh(ORB::GameObject* pOwner, int16_t (&box)[6]);
    void BuildRoadMesh(ORB::GameObject* pOwner, int16_t (&box)[6], RoadEnds& ends);
    // Relative centimetres of a world point in metres, truncated toward zero and clamped to the
    // int16 range.
    int16_t ToCentimetres(float fMetres)
    {
        const float f = fMetres * 100.0f;
        if (f > -32769.0f && f < 32768.0f)
            return int16_t(int32_t(f));
        return ClampCentimetres(f);
    }
    int16_t ClampCentimetres(float fCentimetres);

    RoadVertex m_aVertices[kRoadVertexCount] = {};
    float m_afOrigin[3] = {};
    int32_t m_nDrawOrder = 0;
    bool m_bClampLogged = false;
    bool m_bClamped = false;
};

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nRenderRoads;  // "gx.RenderRoads", 1

}  // namespace GX
