// Mesh render objects: the level of detail of the owner's state, one render op per sub-mesh, queueing by pass and bucket, and the per-object shader parameters of a draw.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Gx/Render/gxRenderOp.h"
#include "Orb/World/RenderObj.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

class GXMesh;
class SubMeshDev;
class StateRenderData;

// Render-object flags of mesh objects.
constexpr uint32_t kRoFlagMesh = 0x1;
constexpr uint32_t kRoFlagAnimatedMaterial = 0x100;
constexpr uint32_t kRoFlagLODRange = 0x400;
constexpr uint32_t kRoFlagShadowCaster = 0x8000;

// Pass-flag bits of a submission.
constexpr uint32_t kPassFlagTransparent = 0x1000;
constexpr uint32_t kPassFlagIndoorMask = 0x800000;

// The widest bone table a sub-mesh may have: 85 × 3 is the largest blend index that fits a byte.
constexpr int32_t kMaxBoneTable = 85;

// The world matrix of one frame slot: rotation rows times the scale (unless it is 1), translation
// in row 3.
TAV::Matrix44 GetWorldMatrix(const RenderTransform& t);

// A static mesh's render object; GXAnimRenderObj adds the skeleton. Meshes are the caches'.
class GXRenderObj : public RenderObj {
public:
    class RenderOp : public IRenderOp {
    public:
        RenderOp();
        ~RenderOp() override;
        RenderOp(const RenderOp&) = delete;
        RenderOp& operator=(const RenderOp&) = delete;

        // World matrix, object parameters, "UnpackCoef" and, for a sub-mesh with a bone table,
        // "Skeleton" as three rows per table entry from the owner's palette.
        void BindObject(Shader* pShader, float fFade) override;
        void BindMaterial(Shader* pShader) override;
        void GetDrawDesc(DrawDesc& out) override;
        void GetDebugName(char* pOut, size_t uSize) override;

        const SubMeshDev* m_pSubMesh = nullptr;
        uint32_t m_uSortKey = 0;  // upper 16 bits: the sub-mesh's serial number
        float m_fObjectValue = 0.0f;  // the owner's deposition scale, 0 without deposition
    };

    explicit GXRenderObj(ORB::GameObject* pOwner);
    ~GXRenderObj() override;

    // pSet: a material followed by its sub-materials; each op takes the entry of its sub-mesh's
    // material index (none for an index outside the set).
    virtual void SetMaterials(const Material* pSet);
    bool Update(int64_t nTime, uint32_t uFlags) override;
    int32_t GetCurrentLOD() override;
    bool Submit(const ViewContext& context, RenderQueue& queue, uint32_t uPassFlags, float fFade) override;
    // Metres: centre and radius; false without state or mesh bounds.
    virtual bool GetBoundingSphere(float out[4]);
    // Metres: minimum then maximum corner.
    virtual bool GetBoundingBox(float out[6]);
    uint8_t GetLayer() const override { return m_uLayer; }
    // Makes one op per sub-mesh.
    virtual void SetMesh(GXMesh* pMesh);
    // Shows another state; true when its level of detail draws another mesh than the current one.
    bool SetState(int32_t nState);
    // The skinning palette, 12 floats per skeleton bone; null for static meshes.
    virtual const float* GetPalette() const { return nullptr; }
    GXMesh* GetMesh() const { return m_pMesh; }
    RenderOp* GetRenderOp(int32_t i) const { return &m_pRenderOps[i]; }

    // Live mesh render objects and render ops.
    static int32_t GetLiveCount() { return s_nLive.load(); }
    static int32_t GetLiveOpCount();

protected:
    GXMesh* m_pMesh = nullptr;
    std::unique_ptr<RenderOp[]> m_pRenderOps;
    uint8_t m_uLayer = 255;

private:
    static std::atomic<int32_t> s_nLive;
};

// The level of detail for an object at fDistance metres from the camera; 0 with fewer than two
// levels, with gx.UseObjectLOD off, or when the object's scale or gx.LODDistanceModifier is 0.
int32_t ChooseObjectLOD(const StateRenderData& data, const ORB::GameObject* pObject, float fDistance);

// The scene's factory for an object whose state shows a mesh: skinned meshes get an animated
// object, static ones (or none) a plain one; null for a mesh of another kind. Positions in metres.
RenderObj* CreateMeshRenderObj(ORB::GameObject* pObject, const TAV::Vec3f& vCamera);

}  // namespace GX
