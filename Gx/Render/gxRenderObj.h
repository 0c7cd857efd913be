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
// A material of the set is a water object (the scene needs its refraction copy) or a projected
// decal (camera-inside test).
constexpr uint32_t kRoFlagWaterObject = 0x2000;
constexpr uint32_t kRoFlagDecal = 0x4000;

// Refreshed because of a change, for prepare slot 0 and 1: the other slot recomputes at its next
// update.
constexpr uint32_t kRoFlagRefresh0 = 0x40000;
constexpr uint32_t kRoFlagRefresh1 = 0x80000;
// The owner's change bits an update consumes (placement, materials, attachment, visuals) and the
// ones that make it recompute the placement (0x80 stays set while the object moves).
constexpr uint32_t kRoRefreshOwnerBits = 0xC000140;
constexpr uint32_t kRoTransformOwnerBits = 0x460000C0;

// Push-flag bit of an indoor-mask collection.
constexpr uint32_t kPassFlagIndoorMask = 0x800000;

// The widest bone table a sub-mesh may have: 85 × 3 is the largest blend index that fits a byte.
constexpr int32_t kMaxBoneTable = 85;

// The world matrix of one frame slot: rotation rows times the scale (unless it is 1), translation
// in row 3.
TAV::Matrix44 GetWorldMatrix(const RenderTransform& t);

// Render flag: the rotation's second row is negated.
constexpr uint32_t kRoFlagMirrored = 0x10;

// An op's three state words (shadow pass, main pass, main pass with an equal depth test) from its
// material, the render flags and the owner's shadow-bias class (its faces choose the culled side
// of single-sided shadow casters).
void ComputeStateWords(IRenderOp& op, uint32_t uRenderFlags, int32_t nBiasClass);

// The level-of-detail range test of one view (metres; scale and modifier in percent): true when
// a finer level is due, or every view of the layout has seen the object beyond its far end.
// uFarViews collects the views that did. A scale or modifier of 0 or less is in range.
bool IsOutsideLODRange(float fCameraDistance, float fRadius, int32_t nScale, int32_t nModifier, int16_t nNear,
                       int16_t nFar, int32_t nView, int32_t nViewCount, int16_t& nFarViews);

// A frame slot's placement from a world matrix: the scale is the length of the first row, the
// rotation the rows divided by it (kept as they are for a scale of 0), the translation row 3.
void SetTransformMatrix(RenderTransform& t, const TAV::Matrix44& m);

// The placement of pObject at nTime into t: on its parent's spot (through the parent's bone
// nBone when the object follows one), offset, own rotation, scale and mirror; otherwise its own
// position and rotation. Then ground snapping and the class's orientation mode. The parent's
// placement is its render object's prepare slot.
void ComputeObjectTransform(ORB::GameObject* pObject, int32_t nTime, int32_t nBone, RenderTransform& t);

// The world matrix of pObject from a fresh placement at the object's time, without bone.
void ComputeWorldMatrix(ORB::GameObject* pObject, TAV::Matrix44& out);

// The bone of pParent's mesh that the parent entity's spot follows; -1 when the parent has no
// render object or its mesh lacks the bone (logged under "GameRenderObjectDbg").
int32_t FindSpotBone(int32_t nSpot, ORB::GameObject* pParent);

// The instance tables of one instanced draw (render thread only): at most 32 world matrices,
// colours (the object's colour modifier, alpha the fade) and misc vectors (the object's instance
// parameters). Further instances are ignored.
constexpr int32_t kMaxInstances = 32;
void ResetInstances();
void AddInstance(const float* pWorld, const RenderObj* pObj, float fFade);
int32_t GetInstanceCount();
// Hands the tables to the shader's "World", "ColorModifier" and "MiscInstancedParams", each only
// when the shader has it.
void FlushInstances(Shader* pShader);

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
        // The op's material and "UnpackCoef": what the instances of a run share.
        void BindMaterial(Shader* pShader);
        void PrepareInstanced(Shader* pShader) override { BindMaterial(pShader); }
        void AddInstance(const float* pWorld, Shader* pShader, float fFade) override;
        void GetDrawDesc(DrawDesc& out) override;
        void GetDebugName(char* pOut, size_t uSize) override;
        // The owner's precise-selection id.
        uint8_t GetSelectionId() const override;

        const SubMeshDev* m_pSubMesh = nullptr;
        uint32_t m_uSortKey = 0;  // upper 16 bits: the sub-mesh's serial number
        float m_fObjectValue = 0.0f;  // the owner's deposition scale, 0 without deposition
    };

    explicit GXRenderObj(ORB::GameObject* pOwner);
    ~GXRenderObj() override;

    // pSet: a material followed by its sub-materials; each op takes the entry of its sub-mesh's
    // material index (none for an index outside the set).
    virtual void SetMaterials(const Material* pSet);
    // The per-frame update from the owner's change flags: visual state, materials, animation
    // phase, the prepare slot's placement (and the other slot's at the next update after a
    // change), world sphere, camera distance, level-of-detail range and state words. uFlags 2
    // skips the camera part. True when the object is outside its level-of-detail range or its
    // state shows another mesh.
    bool Update(int64_t nTime, uint32_t uFlags) override;
    // Projected decals: the first op's main-pass words say whether a view's camera lies inside
    // the object's box grown by twice the view's near distance.
    void TestCameraInside();
    // The mesh's bounding sphere moved and scaled by the prepare slot's placement.
    void UpdateWorldBSphere();
    // The material set of the owner's material id in the state's level of detail (the first set
    // when none matches); nothing without entity, state or material manager.
    virtual void ApplyMaterialVariant(ORB::GameObject* pOwner);
    int32_t GetCurrentLOD() override;
    // gx.EnableIndoorMasks 0 pushes nothing for an indoor-mask collection, 2 pushes it as an
    // ordinary one.
    bool PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade) override;
    // Metres: centre and radius, the entity state's when it has a radius, else the mesh's; false
    // without either.
    virtual bool GetBoundingSphere(float out[4]);
    // Metres: minimum then maximum corner.
    virtual bool GetBoundingBox(float out[6]);
    uint8_t GetLayer() const override { return m_uLayer; }
    bool GetSpotScale(int32_t nSpot, int32_t out[3]) override;
    bool GetSpotRotation(int32_t nSpot, int32_t axis[3], int32_t& nAngle) override;
    bool GetSpotPos(int32_t nSpot, int32_t out[3]) override;
    // The spot's transform in the owner's entity, through its bone when the mesh has it; false
    // without owner or entity.
    bool GetSpotMatrix(int32_t nSpot, TAV::Matrix44& out);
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

    // The precise-selection id the frame's registration gave the object; 255: not selectable.
    uint8_t m_uSelectionId = 255;

protected:
    GXMesh* m_pMesh = nullptr;
    std::unique_ptr<RenderOp[]> m_pRenderOps;
    uint8_t m_uLayer = 255;
    int32_t m_nBone = -1;  // the parent's bone an attached object follows
    int16_t m_nFarViews = 0;  // views that saw the object beyond its far distance
    bool m_bStateWordsStale = true;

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
