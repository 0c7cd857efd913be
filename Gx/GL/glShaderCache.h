// The OpenGL shader cache: prepared GLSL entries in the pack "ShaderCacheGL.qpk", found through its index and built into programs when a shader is first used.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Gx/Shader/gxShaderCache.h"
#include "Orb/Script/luaConfigVars.h"

namespace GX {

// 2: the error lines of failed compiles and links go to the "GX" log.
extern ORB::LuaInt g_nShowShaderCompilation;

// Render thread only. Shaders are made pending by GetShader (and OpenRelease, for every index
// line) and built by MakeReady from their entry "ShaderCache/<file>".
class GLShaderCache : public IShaderCache {
public:
    ~GLShaderCache() override;

    Shader* GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate) override;
    // Reads the entry of a pending shader and builds its program; a shader without an entry,
    // whose entry is missing or bad, or whose GLSL does not build, is left without a program.
    void MakeReady(Shader* pShader) override;
    void RefreshPlatform() override {}
    // Mounts the pack at "ShaderCache" in memory and reads the index; a missing pack or index
    // leaves the cache empty.
    void OpenRelease() override;
    void ReloadIfPathChanged() override {}
    bool PrecompileStep() override { return false; }
    // Shaders of the lookup map.
    int32_t GetProgramCount() override { return int32_t(m_Lookup.size()); }
    int32_t DumpUsedShaders(const char*) override { return 0; }
    void OpenCache(const char*, int32_t) override {}
    // Makes no program current, then marks every shader of the effect (all for null) pending
    // with no entry, so it keeps its program; answers how many.
    int32_t ReloadEffect(const char* szFilter) override;

    // The entry file name of a shader; empty when the index has none.
    const std::string& GetEntryName(const Shader* pShader) const;

private:
    int32_t m_nNextId = 0;
    bool m_bMounted = false;
    std::unordered_map<const Shader*, std::string> m_EntryNames;
};

// The cache for the OpenGL device (no file is touched before OpenRelease).
IShaderCache* CreateGLShaderCache();

// Does nothing: start-up calls it so that the linker keeps this unit, whose variables register
// by static initialisation before any cache exists to reference it.
void LinkGLShaderCache();

}  // namespace GX
