// The Direct3D 9 shader program: a vertex and a pixel shader compiled from an effect, the parameter table with both shaders' registers, and the blob the shader cache keeps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Shader/gxD3D9Blob.h"
#include "Gx/Shader/gxD3DShaderProgram.h"

struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;

namespace GX {

class D3D9ShaderProgram : public D3DShaderProgram {
public:
    ~D3D9ShaderProgram() override;

    // nSize: the blob's length in bytes (the shader cache knows it); the blob is never read
    // beyond it.
    bool CreateFromData(const void* pData, int32_t nSize) override;
    bool CompileEffect(const char* szSource, int32_t nLength, const ShaderKey& key, void** ppBlob,
                       int32_t* pnBlobLength, const char* szEffectName) override;
    void SetTexture(int32_t nHandle, int32_t nTexture) override;
    void SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters) override;
    void SetInt(int32_t nHandle, int32_t nValue) override;
    void SetBool(int32_t nHandle, bool bValue) override;
    void* GetVertexShader() override { return m_pVertexShader; }
    void* GetPixelShader() override { return m_pPixelShader; }
    void Bind() override;

    const D3D9ParamRecord* GetRecord(int32_t nHandle) const
    {
        return nHandle > 0 && size_t(nHandle) <= m_Params.size() ? &m_Params[size_t(nHandle - 1)] : nullptr;
    }

private:
    int32_t ParameterSize(size_t uIndex) const override { return m_Params[uIndex].m_nRegisters; }
    void Clear();

    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DPixelShader9* m_pPixelShader = nullptr;
    std::vector<D3D9ParamRecord> m_Params;
};

// The program factory of the Direct3D 9 shader cache.
ShaderProgram* CreateD3D9ShaderProgram();

}  // namespace GX
