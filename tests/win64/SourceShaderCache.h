// The Windows device tests' shader cache: effects given as source text or as a compiled blob, built by the device's own program on first request.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/InertShaderCache.h"

namespace GX {

class ShaderProgram;

class SourceShaderCache : public TEST::InertShaderCache {
public:
    using ProgramFactory = ShaderProgram* (*)();
    explicit SourceShaderCache(ProgramFactory pfnFactory) : m_pfnFactory(pfnFactory) {}
    ~SourceShaderCache() override;

    // An effect compiled with each request's defines.
    void AddSource(const char* szEffect, std::string sSource) { m_Sources[szEffect] = std::move(sSource); }
    // An effect already compiled; every request of it gets a program made from these bytes.
    void AddBlob(const char* szEffect, std::vector<uint8_t> blob) { m_Blobs[szEffect] = std::move(blob); }
    // Every (effect, defines) pair that made a new shader, in order.
    const std::vector<std::pair<std::string, std::string>>& Loads() const { return m_Loads; }

    Shader* GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate) override;

private:
    ProgramFactory m_pfnFactory;
    std::map<std::string, std::string> m_Sources;
    std::map<std::string, std::vector<uint8_t>> m_Blobs;
    std::vector<std::pair<std::string, std::string>> m_Loads;
};

}  // namespace GX
