// The camera controller base the views layout steers its cameras through, and the four embedded controllers in their minimal form.
#pragma once

#include "Tav/Persist/crPersist.h"

#include <cstdint>

namespace GX {

// A camera controller. Its owner is the view record it steers (null while inactive); the views
// layout sets and clears it under its views lock. Operations in their designed order.
class FrameController {
public:
    static constexpr uint32_t kTypeTag = TAV::ClassTag("fctl");

    virtual ~FrameController() = default;
    virtual void Activate() {}
    virtual void Deactivate() {}
    // Forgets every object the camera follows.
    virtual void DropFollowedObjects() {}
    // fTimeStep in seconds.
    virtual void Update(float) {}
    virtual bool IsLocked() const { return m_bLocked; }
    virtual void Lock() { m_bLocked = true; }
    virtual void Unlock() { m_bLocked = false; }
    virtual uint32_t GetTypeTag() const { return kTypeTag; }

    void* m_pOwner = nullptr;
    bool m_bLocked = false;
};

// Strategy camera. Its own state and persisted form come with the camera code; until then it
// stores nothing.
class RtsCam : public FrameController {
public:
    const char* Persist(TAV::IPersistStream*) { return nullptr; }
};

// Orbit camera.
class MaxCam : public FrameController {
public:
    float m_fValue = -1000;
};

// Third-person camera; stores nothing of its own yet, like the strategy camera.
class ThirdPersonCam : public FrameController {
public:
    const char* Persist(TAV::IPersistStream*) { return nullptr; }
};

// Flying camera; the views layout persists its two values.
class FlyingCam : public FrameController {
public:
    float m_fValues[2] = {150, 80};
};

}  // namespace GX
