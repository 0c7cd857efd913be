// The Direct3D 9 render device's factory and what its tests read of it.
#pragma once
#include <cstdint>

namespace GX {

class RenderDevice;

// A new Direct3D 9 device, not yet initialised (no API call is made); null when memory is short.
RenderDevice* CreateD3D9RenderDevice();

// SetRenderState calls that reached the API since the device was made (the state cache's work).
int64_t GetD3D9RenderStateCalls();
// SetSamplerState and SetTexture calls that reached the API since the device was made.
int64_t GetD3D9SamplerCalls();
// Presents that waited for the previous frame's pacing query.
int64_t GetD3D9PacingWaits();
// The frequency last sent for a stream (SetStreamSourceFreq); all bits set (unknown) after a
// state-cache reset.
uint32_t GetD3D9StreamFrequency(int32_t nStream);

}  // namespace GX
