// The shader cache interface every back end implements, with its reload requests and the master and lookup maps of shaders.
#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "Gx/Shader/gxShaderKey.h"
#include "Tav/Core/crStrID.h"

namespace GX {

class Shader;

// The owner of every GX::Shader of the process: exactly one exists, made by the render engine
// right after the device by device type and handed to it (RenderDevice::SetShaderCache). Shaders
// are identified by effect name and key; they stay valid until the cache is destroyed or drops
// them all. The operations keep their documented order.
//
// The shader maps are not locked: the master map changes only on the render thread, the lookup
// map only in Publish, which runs where no other thread reads it. The lock guards only the
// reload requests.
class IShaderCache {
public:
    virtual ~IShaderCache();

    // bCreate false (any thread): the published shader or null. bCreate true (render thread
    // only): the shader of the master map, else a new one filed there and loaded (or left
    // pending for MakeReady).
    virtual Shader* GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate) = 0;
    // A key whose flag words are all zero and whose rest text is the define string unchanged,
    // then GetShader(name, key, true).
    virtual Shader* GetShaderForDefines(TAV::StrID name, TAV::StrID defines);
    // As GetShaderForDefines with the empty define string.
    virtual Shader* GetShaderForName(TAV::StrID name);
    // Loads or compiles a pending shader before its program is used.
    virtual void MakeReady(Shader* pShader) = 0;
    // Run while every frame is prepared.
    virtual void RefreshPlatform() = 0;
    // Run once right after the cache is made.
    virtual void OpenRelease() = 0;
    virtual void ReloadIfPathChanged() = 0;
    // Loads up to two boot-list entries; true while entries remain.
    virtual bool PrecompileStep() = 0;
    virtual int32_t Reserved9(int32_t /*nUnused*/) { return 0; }
    virtual int32_t GetProgramCount() = 0;
    virtual int32_t Reserved11() { return 0; }
    virtual int32_t DumpUsedShaders(const char* szFile) = 0;
    // Render thread, once per frame while no frame-building task reads the lookup map: when the
    // two maps hold different numbers of shaders the lookup map becomes a copy of the master map.
    virtual void Publish();
    // nBootMode 0 none, 1 precompile the whole boot list now, 2 step by step.
    virtual void OpenCache(const char* szPackName, int32_t nBootMode) = 0;
    // Reloads every shader whose effect name equals the filter ignoring case (all for null);
    // answers how many.
    virtual int32_t ReloadEffect(const char* szFilter) = 0;

    // Any thread. Files the effect name without a leading "shaders/" (any case) unless a reload
    // of everything is already requested.
    void RequestReload(const char* szPath);
    void RequestReloadAll();
    // The requests so far, taken out under the lock (the set emptied, the flag cleared).
    void TakeReloadRequests(std::set<std::string>& names, bool& bAll);

protected:
    // The master map's shader of the pair, or null.
    Shader* FindShader(const ShaderCacheKey& key) const;
    // The lookup map's shader of the pair, or null.
    Shader* FindPublishedShader(const ShaderCacheKey& key) const;
    // Files a shader the cache made (and now owns) in the master map.
    void FileShader(const ShaderCacheKey& key, Shader* pShader);
    // Destroys and frees every shader and empties both maps.
    void DropAllShaders();

    std::unordered_map<ShaderCacheKey, Shader*, ShaderCacheKeyHash> m_Master;
    std::unordered_map<ShaderCacheKey, Shader*, ShaderCacheKeyHash> m_Lookup;

private:
    std::mutex m_Lock;
    std::set<std::string> m_ReloadRequests;  // byte-wise order
    bool m_bReloadAll = false;
};

}  // namespace GX
