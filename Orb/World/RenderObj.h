// The renderer's per-object record as the world model sees it: something that can be detached from its object.
#pragma once

#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crStrID.h"

#include <cstddef>
#include <cstdint>

namespace ORB {
struct GameObject;
}

namespace TAV {
struct Matrix44;
}

namespace GX {

class IRenderOp;
class RenderQueue;
struct PushBatch;

constexpr int32_t kRenderObjParticles = 3;

// One frame slot's placement of the object: rotation rows, translation in metres and a uniform
// scale. Preparation writes the prepare slot while the render thread reads the draw slot.
struct RenderTransform {
    float m_Rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float m_Translation[3] = {0, 0, 0};
    float m_fScale = 1.0f;
};

// Owned by the renderer's collector once detached; the world model only detaches it.
class RenderObj {
public:
    explicit RenderObj(ORB::GameObject* pOwner = nullptr) : m_pOwner(pOwner) {}
    virtual ~RenderObj() = default;
    // Cuts the link to the owning object so the renderer frees the record. Called exactly once,
    // by whoever took the record out of the object's slot.
    virtual void Detach() { m_pOwner = nullptr; }

    // The renderer's per-frame work. Update answers true when the scene must make the object
    // again (its state or level of detail shows another mesh); PushRenderOps enters the ops into
    // one scene's queue through the collecting task's batch, with the render flags as push flags,
    // and answers whether it pushed the object at all.
    virtual bool Update(int64_t /*nTime*/, uint32_t /*uFlags*/) { return false; }
    virtual bool PushRenderOps(RenderQueue& /*queue*/, PushBatch& /*batch*/, uint32_t /*uFlags*/, float /*fFade*/)
    {
        return false;
    }
    // Skinned objects: the index of the first bone of that name (-1 none) and its model matrix
    // (null for a bad index or without a skeleton).
    virtual int32_t FindBone(TAV::StrID /*name*/) { return -1; }
    virtual const TAV::Matrix44* GetBoneMatrix(int32_t /*nBone*/) { return nullptr; }
    // The layer its ops sort by; 255 for objects that set none.
    virtual uint8_t GetLayer() const { return 255; }

    // The op array (owned by the subclass) of nCount ops nStride bytes apart; every op gets this
    // object as its owner. Defined with the ops in the renderer: only it makes them.
    void SetOps(IRenderOp* pOps, int32_t nCount, int32_t nStride);
    IRenderOp* GetOp(int32_t i) const
    {
        return reinterpret_cast<IRenderOp*>(reinterpret_cast<char*>(m_pOps) + ptrdiff_t(i) * m_nOpStride);
    }

    // The animated form of a spot of the owning object's entity: its transform through its bone
    // and the object's prepare-slot placement. Scale: each axis's length in percent; rotation:
    // the axis times 100 and the angle in arc-minutes; position: world units. False when the
    // record cannot answer (no owner or entity), and the caller falls back to the entity's data.
    virtual bool GetSpotScale(int32_t /*nSpot*/, int32_t /*out*/[3]) { return false; }
    virtual bool GetSpotRotation(int32_t /*nSpot*/, int32_t /*axis*/[3], int32_t& /*nAngle*/) { return false; }
    virtual bool GetSpotPos(int32_t /*nSpot*/, int32_t /*out*/[3]) { return false; }

    // What the scripts ask of it. Its kind (kRenderObjParticles for particle render objects).
    virtual int32_t GetKind() const { return 0; }
    // A mesh render object: the index of its owner state's level of detail whose mesh it draws,
    // 0 when none matches; other kinds 0.
    virtual int32_t GetCurrentLOD() { return 0; }
    // The renderer's frame counter when the renderer made the record.
    virtual uint32_t GetFrameMark() const { return 0; }
    // Particle render objects: the number of particle systems it runs, and ending emission.
    virtual int32_t GetParticleSystemCount() const { return 0; }
    virtual void StopEmitting() {}

    ORB::GameObject* m_pOwner = nullptr;  // null once detached
    int16_t m_nState = -1;                // the entity state the ops were made for
    // Level-of-detail switch distances (metres) between which this object's mesh is right.
    int16_t m_nLODNear = -10000;
    int16_t m_nLODFar = 10000;
    IRenderOp* m_pOps = nullptr;
    int32_t m_nOps = 0;
    int32_t m_nOpStride = 0;
    uint32_t m_uFlags = 0;
    float m_fCameraDistance = 0.0f;  // metres, set by the scene
    int32_t m_nStamp = 0;  // the frame stamp of the last update; the collector compares cycles
    uint32_t m_uColorModifier = 0x646464;  // 0x00RRGGBB, each byte a percentage
    // Read as one four-float vector by instanced draws: animation phase, inverse scale,
    // self-illumination and animation speed.
    float m_afInstanceParams[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    float m_afWorldSphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // metres: centre and radius
    RenderTransform m_Transforms[2];  // by frame slot
};

}  // namespace GX
