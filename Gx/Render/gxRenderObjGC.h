// The render-object collector: every render object the engine made, taken back one frame after no scene collected it for a cycle of views.
#pragma once

#include <cstdint>
#include <vector>

#include "Tav/Core/crStats.h"

namespace GX {

class RenderObj;

class RenderObjGC : public TAV::StatsSender {
public:
    RenderObjGC();
    ~RenderObjGC() override;
    // Reports nothing.
    uint32_t Report(float, uint32_t, int32_t, char*, uint32_t) override { return 0; }

    // Registers a render object; null does nothing. Any thread.
    void Add(RenderObj* pObj);
    // Render thread, once per frame with the stamp of the last completed cycle: deletes what the
    // previous pass detached, then detaches (and lists for deletion) every object not collected
    // in that cycle or a later one, except those of always-renderable objects.
    void Process(int32_t nStamp);
    // Deletes every registered and listed object once.
    void Collect();

    int32_t GetRegisteredCount() const;
    int32_t GetReleaseCount() const;

private:
    std::vector<RenderObj*> m_Registered;
    std::vector<RenderObj*> m_Release;
    uint32_t m_uCursor = 0;
};

}  // namespace GX
