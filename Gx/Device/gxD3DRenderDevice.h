// What the two Direct3D devices share above the device contract: the wireframe switch applied through the fill mode, sRGB writes as the settings allow them, the anisotropy presets, and the settings they read.
#pragma once
#include <algorithm>
#include <cstdint>

#include "Gx/Device/gxRenderDevice.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

// Defined with the device contract, so that every build registers them once.
extern ORB::LuaInt g_nSRGBWrite;  // "gx.SRGBWrite", 0: sRGB writes are on only above 0
extern ORB::LuaInt g_nUseCustomDepth;  // "gx.UseCustomDepth", 1: Direct3D 9 may pick a depth format it can sample

// The base of the Direct3D 9 and Direct3D 11 devices; names no API, so it sits with the contract.
class D3DRenderDevice : public RenderDevice {
public:
    void SetWireframe(bool bOn) override { m_bWireframe = bOn; }
    bool GetWireframe() override { return m_bWireframe; }
    // The wireframe fill mode while both the switch and bOn are on, else solid.
    void ApplyWireframe(bool bOn) override { SetRasterState(kRasterFillMode, bOn && m_bWireframe ? kFillWireframe : 0); }
    void SetSRGBWrite(bool bOn) override { SetRasterState(kRasterSRGBWrite, bOn && g_nSRGBWrite > 0); }
    // nLevel clamped to 0..2 selects anisotropy 1, 2 or the device's largest.
    void SetAnisotropyPreset(int32_t nSampler, int32_t nLevel) override
    {
        SetSamplerParam(nSampler, kSamplerMaxAnisotropy, &m_afAnisotropy[std::clamp(nLevel, 0, 2)]);
    }

protected:
    // The third is the device's largest where Init can ask the adapter.
    float m_afAnisotropy[3] = {1.0f, 2.0f, 16.0f};
    bool m_bWireframe = false;
};

}  // namespace GX
