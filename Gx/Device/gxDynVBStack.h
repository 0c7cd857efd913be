// A manager of one dynamic vertex buffer that hands out ranges in stack order and is emptied when the device resets.
#pragma once
#include <cstdint>
#include <vector>

#include "Gx/Device/gxBuffers.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crAlloc.h"

namespace GX {

class IDynVbStack : public IVBManager {
public:
    // Empties pOut (its manager told), then gives it the next nCount x nStride bytes with this
    // stack as manager; false when they do not fit.
    virtual bool Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride) = 0;
    // The range of the whole dynamic buffer.
    virtual VertexBuffer* GetVertexBuffer() = 0;
    virtual int32_t GetRangeCount() = 0;
};

// Ranges are given back in any order (Free, a pop), but their space comes back only when the
// last one goes; a device reset empties the stack, and a range handed out before it no longer
// counts when it goes. The owner registers the stack with the device's AddResetListener after
// creating it; destruction releases the buffer and removes the listener. Render thread only.
class DynVBStack final : public DeviceResetAware, public IDynVbStack {
public:
    // Creates a dynamic device buffer of nVertices x nStride bytes; when the device refuses it
    // the stack holds nothing and every allocation fails.
    DynVBStack(int32_t nVertices, int32_t nStride);
    DynVBStack(const DynVBStack&) = delete;
    DynVBStack& operator=(const DynVBStack&) = delete;
    ~DynVBStack() override;

    void OnDeviceReset() override;
    // Bytes.
    int32_t GetCapacity();
    int32_t GetFree();

    // A pop: the last range out empties the stack.
    void Free(VertexBuffer* pBuffer) override;
    bool Allocate(VertexBuffer* pOut, int32_t nCount, int32_t nStride) override;
    VertexBuffer* GetVertexBuffer() override { return &m_Buffer; }
    int32_t GetRangeCount() override { return int32_t(m_Ranges.size()); }

private:
    VertexBuffer m_Buffer{"DynVBStack"};
    int32_t m_nHandle = -1;
    int32_t m_nVertices = 0;
    int32_t m_nStride = 0;
    // The ranges out since the last reset; a count alone would let a range from before a reset
    // pop a newer one and hand its space out again.
    std::vector<VertexBuffer*, TAV::StdAlloc<VertexBuffer*>> m_Ranges;
    int32_t m_nTop = 0;  // bytes in use
};

}  // namespace GX
