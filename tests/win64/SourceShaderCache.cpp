// The Windows device tests' shader cache.
#include "SourceShaderCache.h"

#include <cstdlib>

#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderProgram.h"

namespace GX {

SourceShaderCache::~SourceShaderCache() { DropAllShaders(); }

// Looks a key up before building anything; with bCreate false it only returns what
// FindPublishedShader finds. A new shader is filed under its key before its program is built, so a
// failed build still returns the filed shader, without a program.
Shader* SourceShaderCache::GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate)
{
    ShaderCacheKey key;
    key.m_idName = name;
    if (pKey)
        key.m_Key = *pKey;
    if (!bCreate)
        return FindPublishedShader(key);
    if (Shader* pShader = FindShader(key))
        return pShader;
    Shader* pShader = new Shader;
    FileShader(key, pShader);
    pShader->m_idEffect = name;
    pShader->m_Key = key.m_Key;
    pShader->m_bPending = false;
    // c_str() may be null here, and a std::string cannot be built from null.
    const char* szName = name.c_str() ? name.c_str() : "";
    m_Loads.emplace_back(szName, key.m_Key.m_idDefines.c_str() ? key.m_Key.m_idDefines.c_str() : "");
    ShaderProgram* pProgram = m_pfnFactory();
    pShader->SetProgram(pProgram);
    bool bBuilt = false;
    // A blob wins when the name has both a blob and a source; with neither, bBuilt stays false.
    if (const auto it = m_Blobs.find(szName); it != m_Blobs.end()) {
        bBuilt = pProgram->CreateFromData(it->second.data(), int32_t(it->second.size()));
    } else if (const auto itSource = m_Sources.find(szName); itSource != m_Sources.end()) {
        void* pBlob = nullptr;
        int32_t nBytes = 0;
        bBuilt = pProgram->CompileEffect(itSource->second.c_str(), int32_t(itSource->second.size()), key.m_Key, &pBlob,
                                         &nBytes, szName);
        // Only the program is kept; the compiled bytes are freed, and null is harmless.
        std::free(pBlob);
    }
    if (!bBuilt)
        pShader->ReleaseProgram();
    else
        pShader->InitParameters();
    return pShader;
}

}  // namespace GX
