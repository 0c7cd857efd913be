// A shader cache for the OpenGL benchmarks that builds each permutation from the effect sources of
// data/shaders (ENGINE_SHADER_DIR), as the shader pack tool prepares them (with their states).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Shader/gxShader.h"
#include "support/InertShaderCache.h"

namespace BENCH {

// Builds a shader the first time its name and key are asked for and answers later requests from
// the cache. The key's defines are put in front of the effect's source text, the result is turned
// into an entry, and the entry is written to bytes and read back before a program is made from it.
// Building happens inside the call, so the shader is never marked pending.
class SourceShaderCache : public TEST::InertShaderCache {
public:
    ~SourceShaderCache() override { DropAllShaders(); }
    GX::Shader* GetShader(TAV::StrID name, const GX::ShaderKey* pKey, bool bCreate) override
    {
        const GX::ShaderCacheKey key{name, *pKey};
        if (GX::Shader* p = FindShader(key))
            return p;
        if (!bCreate)
            return nullptr;
        auto* pShader = new GX::Shader;
        pShader->m_idEffect = name;
        pShader->m_Key = *pKey;
        pShader->m_bPending = false;
        // Filed before the build, so a permutation that does not build is also found next time: it
        // stays without a program and its message is printed once.
        FileShader(key, pShader);
        std::ifstream in(std::filesystem::path(ENGINE_SHADER_DIR) / name.c_str());
        std::ostringstream text;
        text << in.rdbuf();
        struct Lines : GX::TSDefCompose {
            bool Append(const GX::ComposedDefine& d) override
            {
                // The name is taken by its length and the value may be null: FOO with value 2
                // gives "#define FOO 2", without one "#define FOO".
                m_s += "#define " + std::string(d.m_pName, d.m_uNameLength) + (d.m_szValue ? std::string(" ") + d.m_szValue : "") + "\n";
                return true;
            }
            std::string m_s;
        } lines;
        GX::ShaderKey::Compose(*pKey, lines);
        GX::GLEntryContent content;
        GX::MakeGLEntryContent(lines.m_s + text.str(), content);
        const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
        GX::GLShaderEntry entry;
        GX::ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry);
        TAV::RefPtr<GX::GLShaderProgram> pProgram = new GX::GLShaderProgram;
        if (pProgram->CreateFromData(&entry, 0)) {
            pShader->SetProgram(pProgram.Get());
            pShader->InitParameters();
        } else {
            std::printf("%s%s does not build\n", name.c_str(), pKey->m_idDefines.c_str());
        }
        return pShader;
    }
};

}  // namespace BENCH
