// The renderer's per-object record as the world model sees it: something that can be detached from its object.
#pragma once

#include "Tav/Core/crGeomTypes.h"

#include <cstdint>

namespace GX {

constexpr int32_t kRenderObjParticles = 3;

// Owned by the renderer's collector once detached; the world model only detaches it.
class RenderObj {
public:
    virtual ~RenderObj() = default;
    // Cuts the link to the owning object so the renderer frees the record. Called exactly once,
    // by whoever took the record out of the object's slot.
    virtual void Detach() = 0;

    // The skeleton-posed form of a spot of the owning object; false when the record cannot
    // answer (no skeleton yet), and the caller falls back to the entity's spot data.
    virtual bool GetPosedSpotPos(int32_t /*nSpot*/, TAV::Point& /*out*/) { return false; }
    virtual bool GetPosedSpotRotation(int32_t /*nSpot*/, int32_t& /*nAngle*/, TAV::Point& /*axis*/) { return false; }
    virtual bool GetPosedSpotScale(int32_t /*nSpot*/, int32_t& /*nScale*/) { return false; }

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
};

}  // namespace GX
