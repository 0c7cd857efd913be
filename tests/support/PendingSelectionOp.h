// A render op whose shader selection was left for the render thread: it records, each time the render thread repeats the selection, the pass and how many device calls the recording device had seen by then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Gx/Render/gxRenderOp.h"
#include "support/RecordingRenderDevice.h"

namespace TEST {

class PendingSelectionOp : public GX::IRenderOp {
public:
    explicit PendingSelectionOp(const RecordingRenderDevice& device) : m_Device(device) {}
    // Queued as a worker queues a selection whose shader was not ready.
    void Queue(int32_t nPass) { GX::QueuePendingShaderRequest(this, nPass); }
    void GetDrawDesc(GX::DrawDesc& /*out*/) override {}
    void SelectShader(int32_t nPass) override { m_Selections.emplace_back(nPass, m_Device.Calls().size()); }
    // The index of the first recorded device call that begins with sCall (the count of calls
    // without one).
    size_t IndexOf(const std::string& sCall) const
    {
        const std::vector<std::string>& calls = m_Device.Calls();
        size_t i = 0;
        while (i < calls.size() && calls[i].rfind(sCall, 0) != 0)
            ++i;
        return i;
    }
    // (pass, device calls before the selection) for each repeated selection.
    std::vector<std::pair<int32_t, size_t>> m_Selections;

private:
    const RecordingRenderDevice& m_Device;
};

}  // namespace TEST
