// The base of the tests' shader caches: every operation but making shaders does nothing.
#pragma once
#include <cstdint>

#include "Gx/Shader/gxShaderCache.h"

namespace TEST {

class InertShaderCache : public GX::IShaderCache {
public:
    void MakeReady(GX::Shader*) override {}
    void RefreshPlatform() override {}
    void OpenRelease() override {}
    void ReloadIfPathChanged() override {}
    bool PrecompileStep() override { return false; }
    int32_t GetProgramCount() override { return int32_t(m_Master.size()); }
    int32_t DumpUsedShaders(const char*) override { return 0; }
    void OpenCache(const char*, int32_t) override {}
    int32_t ReloadEffect(const char*) override { return 0; }
};

}  // namespace TEST
