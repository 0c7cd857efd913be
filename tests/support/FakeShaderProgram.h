// A shader program and a shader cache for tests: a program with a declared parameter table that records every set, and a cache that makes such programs per effect.
#pragma once
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "support/InertShaderCache.h"

namespace TEST {

// Parameters are declared by name with a register count; handles are their 1-based positions.
// Sets are recorded as "SetConstants(Name, x, y, z, w)" (the first register; "+N" more registers
// noted), "SetTexture(Name, 5)", and every value is kept by name for direct checks.
class FakeShaderProgram : public GX::ShaderProgram {
public:
    FakeShaderProgram(std::vector<std::pair<std::string, int32_t>> params = {}) : m_Params(std::move(params)) {}

    bool CreateFromData(const void*, int32_t) override { return true; }
    int32_t GetParameter(TAV::StrID name, int32_t* pnSize) override
    {
        for (size_t i = 0; i < m_Params.size(); ++i)
            if (TAV::StrID(m_Params[i].first.c_str()) == name) {
                if (pnSize)
                    *pnSize = m_Params[i].second;
                return int32_t(i + 1);
            }
        return 0;
    }
    void SetTexture(int32_t nHandle, int32_t nTexture) override
    {
        if (!nHandle)
            return;
        m_Textures[Name(nHandle)] = nTexture;
        m_Calls.push_back("SetTexture(" + Name(nHandle) + ", " + std::to_string(nTexture) + ")");
    }
    void SetConstants(int32_t nHandle, const float* p, int32_t nRegisters) override
    {
        if (!nHandle)
            return;
        m_Constants[Name(nHandle)].assign(p, p + 4 * nRegisters);
        char sz[160];
        snprintf(sz, sizeof(sz), "SetConstants(%s, %g, %g, %g, %g%s)", Name(nHandle).c_str(), p[0], p[1], p[2], p[3],
                 nRegisters > 1 ? (", +" + std::to_string(nRegisters - 1)).c_str() : "");
        m_Calls.push_back(sz);
    }
    void SetInt(int32_t nHandle, int32_t nValue) override
    {
        if (nHandle)
            m_Calls.push_back("SetInt(" + Name(nHandle) + ", " + std::to_string(nValue) + ")");
    }
    void SetBool(int32_t nHandle, bool bValue) override
    {
        if (nHandle)
            m_Calls.push_back("SetBool(" + Name(nHandle) + ", " + std::to_string(bValue) + ")");
    }
    void Bind() override { m_Calls.push_back("Bind"); }

    std::string Name(int32_t nHandle) const { return m_Params.at(size_t(nHandle - 1)).first; }
    bool Has(const std::string& name) const { return m_Constants.count(name) || m_Textures.count(name); }

    std::vector<std::pair<std::string, int32_t>> m_Params;
    std::vector<std::string> m_Calls;
    std::map<std::string, std::vector<float>> m_Constants;
    std::map<std::string, int32_t> m_Textures;
};

// Makes a shader per (name, key) on request with a FakeShaderProgram from the factory (null:
// the effect "failed" and the shader keeps no program). Counts MakeReady calls.
class FakeShaderCache : public TEST::InertShaderCache {
public:
    using Factory = std::function<FakeShaderProgram*(TAV::StrID name, const GX::ShaderKey& key)>;
    explicit FakeShaderCache(Factory factory = {}) : m_Factory(std::move(factory)) {}
    ~FakeShaderCache() override { DropAllShaders(); }

    GX::Shader* GetShader(TAV::StrID name, const GX::ShaderKey* pKey, bool bCreate) override
    {
        const GX::ShaderCacheKey key{name, *pKey};
        if (!bCreate)
            return FindPublishedShader(key);
        if (GX::Shader* p = FindShader(key))
            return p;
        auto* pShader = new GX::Shader;
        pShader->m_idEffect = name;
        pShader->m_Key = *pKey;
        FileShader(key, pShader);
        if (FakeShaderProgram* pProgram = m_Factory ? m_Factory(name, *pKey) : nullptr) {
            pShader->SetProgram(pProgram);
            if (pShader->GetShaderData())
                pShader->GetShaderData()->LookUpParameters(*pShader);
            pShader->InitParameters();
        }
        return pShader;
    }
    void MakeReady(GX::Shader*) override { ++m_nMakeReady; }

    Factory m_Factory;
    int m_nMakeReady = 0;
};

// The program of a shader as the fake it is.
inline FakeShaderProgram& ProgramOf(GX::Shader& shader) { return *static_cast<FakeShaderProgram*>(shader.m_pProgram.Get()); }

}  // namespace TEST
