// The renderer's per-object record as the world model sees it: something that can be detached from its object.
#pragma once

namespace GX {

// Owned by the renderer's collector once detached; the world model only detaches it.
class RenderObj {
public:
    virtual ~RenderObj() = default;
    // Cuts the link to the owning object so the renderer frees the record. Called exactly once,
    // by whoever took the record out of the object's slot.
    virtual void Detach() = 0;
};

}  // namespace GX
