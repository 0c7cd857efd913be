// What every shader cache shares: the reload requests under the cache lock, the two shader maps and Publish.
#include "Gx/Shader/gxShaderCache.h"

#include <cstring>

#include "Gx/Shader/gxShader.h"
#include "Tav/Core/crCaseFold.h"

namespace GX {

// FileShader adds new shaders to the master map, and Publish later copies that map to the one
// FindPublishedShader reads. Both maps hold the same raw pointers. Reload requests collect
// separately under the lock until TakeReloadRequests hands them over.
IShaderCache::~IShaderCache() = default;

Shader* IShaderCache::GetShaderForDefines(TAV::StrID name, TAV::StrID defines)
{
    ShaderKey key;
    key.m_idDefines = defines;
    return GetShader(name, &key, true);
}

Shader* IShaderCache::GetShaderForName(TAV::StrID name) { return GetShaderForDefines(name, TAV::StrID()); }

void IShaderCache::Publish()
{
    // Filing a new key grows only the master map, so unequal sizes reveal it; a pointer replaced
    // under an existing key would not.
    if (m_Master.size() != m_Lookup.size())
        m_Lookup = m_Master;
}

void IShaderCache::RequestReload(const char* szPath)
{
    if (!szPath)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bReloadAll)
        return;
    constexpr char kPrefix[] = "shaders/";
    // The length test keeps the comparison inside the string; "Shaders/Water.fx" is filed as
    // "Water.fx".
    if (strlen(szPath) >= 8 && TAV::EqualNoCaseAscii(szPath, 8, kPrefix, 8))
        szPath += 8;
    m_ReloadRequests.insert(szPath);
}

void IShaderCache::RequestReloadAll()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bReloadAll = true;
}

void IShaderCache::TakeReloadRequests(std::set<std::string>& names, bool& bAll)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    names.swap(m_ReloadRequests);
    // The swap moved the caller's old contents in here; without clearing they would become
    // requests.
    m_ReloadRequests.clear();
    bAll = m_bReloadAll;
    m_bReloadAll = false;
}

Shader* IShaderCache::FindShader(const ShaderCacheKey& key) const
{
    const auto it = m_Master.find(key);
    return it == m_Master.end() ? nullptr : it->second;
}

Shader* IShaderCache::FindPublishedShader(const ShaderCacheKey& key) const
{
    const auto it = m_Lookup.find(key);
    return it == m_Lookup.end() ? nullptr : it->second;
}

void IShaderCache::FileShader(const ShaderCacheKey& key, Shader* pShader) { m_Master[key] = pShader; }

void IShaderCache::DropAllShaders()
{
    // Deleting through the master map alone frees each published shader once.
    for (auto& [key, pShader] : m_Master) {
        pShader->Destroy();
        delete pShader;
    }
    m_Master.clear();
    m_Lookup.clear();
}

}  // namespace GX
